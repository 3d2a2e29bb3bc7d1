// The cipher context, its chaining mode and the hexadecimal text form (see
// cipher.h).
#include "app/crypto/cipher.h"

#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/crypto/blowfish_internal.h"
#include "app/crypto/memory_stream.h"
#include "app/crypto/secure_memory.h"
#include "platform/report.h"

bool CipherCreate(CipherContext *ctx) {
  memset(ctx, 0, sizeof *ctx);
  HashReset(&ctx->Hash);
  HashSetAlgorithm(&ctx->Hash, HASH_RIPEMD256);
  ctx->dwMaxKeyLen = kBlowfishMaxKey;
  ctx->dwBlockLen = kBlowfishBlock;
  ctx->dwStateLen = sizeof(BlowfishState);
  ctx->pbScratch = (uint8_t *)SecureAlloc(kBlowfishBlock);
  ctx->pbIV = (uint8_t *)SecureAlloc(kBlowfishBlock);
  ctx->pbChain = (uint8_t *)SecureAlloc(kBlowfishBlock);
  ctx->pState = (BlowfishState *)SecureAlloc(sizeof(BlowfishState));
  if (!ctx->pbScratch || !ctx->pbIV || !ctx->pbChain || !ctx->pState) {
    CipherDestroy(ctx);
    return false;
  }
  CipherWipe(ctx);
  return true;
}

void CipherDestroy(CipherContext *ctx) {
  if (ctx->pbScratch && ctx->pbIV && ctx->pbChain && ctx->pState) CipherWipe(ctx);
  CipherReleaseResult(ctx);
  SecureFree(ctx->pbScratch, kBlowfishBlock);
  SecureFree(ctx->pbIV, kBlowfishBlock);
  SecureFree(ctx->pbChain, kBlowfishBlock);
  SecureFree(ctx->pState, sizeof(BlowfishState));
  ctx->pbScratch = ctx->pbIV = ctx->pbChain = nullptr;
  ctx->pState = nullptr;
  ctx->dwFlags = 0;
  HashWipe(&ctx->Hash);
}

// Fills a buffer through a volatile pointer so the passes are not merged
// or dropped by the compiler.
static void Fill(void *p, int value, size_t n) {
  volatile uint8_t *q = (volatile uint8_t *)p;
  while (n--) *q++ = (uint8_t)value;
}

void CipherWipe(CipherContext *ctx) {
  ctx->dwFlags = 0;
  for (int value : {0xAA, 0x55}) {
    Fill(ctx->pbIV, value, kBlowfishBlock);
    Fill(ctx->pbChain, value, kBlowfishBlock);
    Fill(ctx->pbScratch, value, kBlowfishBlock);
    Fill(ctx->pState, value, sizeof(BlowfishState));
  }
  memcpy(ctx->pbIV, kCipherSeedBlock, kBlowfishBlock);
  memcpy(ctx->pbChain, kCipherSeedBlock, kBlowfishBlock);
  SecureWipe(ctx->pbScratch, kBlowfishBlock);
  SecureWipe(ctx->pState, sizeof(BlowfishState));
}

void CipherSetKey(CipherContext *ctx, const uint8_t *key, int keyLen) {
  CipherWipe(ctx);
  if (keyLen > (int)ctx->dwMaxKeyLen) keyLen = (int)ctx->dwMaxKeyLen;
  BlowfishKeySchedule(ctx->pState, key, keyLen);
  // The wipe left the seed block in the initial vector.
  BlowfishEncryptBlock(ctx->pState, ctx->pbIV, ctx->pbIV);
  memcpy(ctx->pbChain, ctx->pbIV, kBlowfishBlock);
  ctx->dwFlags |= CIPHER_IV_SET;
  ctx->dwFlags |= CIPHER_KEY_SET;
}

void CipherSetPassword(CipherContext *ctx, const char *password) {
  if (!password || !*password) return;
  uint8_t key[32];
  HashSetAlgorithm(&ctx->Hash, HASH_RIPEMD256);
  HashStart(&ctx->Hash);
  HashUpdate(&ctx->Hash, password, (int)strlen(password));
  HashFinish(&ctx->Hash);
  HashGetDigest(&ctx->Hash, key);
  // The chaining words now are the key: do not leave them in the context.
  HashWipe(&ctx->Hash);
  HashReset(&ctx->Hash);
  HashSetAlgorithm(&ctx->Hash, HASH_RIPEMD256);
  CipherSetKey(ctx, key, (int)sizeof key);
  SecureWipe(key, sizeof key);
}

void CipherResetChain(CipherContext *ctx) {
  if (ctx->pbChain && ctx->pbIV) memcpy(ctx->pbChain, ctx->pbIV, kBlowfishBlock);
}

// The partial final block, the same both ways: the encrypted chain value
// is the key stream for the n < 8 remaining bytes, and goes into the chain.
static void PartialFinalBlock(CipherContext *ctx, uint32_t *cl, uint32_t *cr, const uint8_t *in, uint8_t *out,
                              size_t n) {
  uint32_t kl = *cl, kr = *cr;
  BlowfishEncryptInline(ctx->pState, &kl, &kr);
  StoreBE32(ctx->pbScratch, kl);
  StoreBE32(ctx->pbScratch + 4, kr);
  for (size_t i = 0; i < n; i++) out[i] = in[i] ^ ctx->pbScratch[i];
  SecureWipe(ctx->pbScratch, kBlowfishBlock);
  *cl ^= kl;
  *cr ^= kr;
}

bool CipherEncryptBuffer(CipherContext *ctx, const uint8_t *in, uint8_t *out, size_t n) {
  if (!(ctx->dwFlags & CIPHER_IV_SET)) {
    ReportError(WSTR("errNotInitialized"));
    return false;
  }
  const BlowfishState *st = ctx->pState;
  uint32_t cl = LoadBE32(ctx->pbChain), cr = LoadBE32(ctx->pbChain + 4);
  for (; n >= 8; n -= 8, in += 8, out += 8) {
    uint32_t l = LoadBE32(in) ^ cl, r = LoadBE32(in + 4) ^ cr;
    BlowfishEncryptInline(st, &l, &r);
    StoreBE32(out, l);
    StoreBE32(out + 4, r);
    cl ^= l;
    cr ^= r;
  }
  if (n) PartialFinalBlock(ctx, &cl, &cr, in, out, n);
  StoreBE32(ctx->pbChain, cl);
  StoreBE32(ctx->pbChain + 4, cr);
  return true;
}

bool CipherDecryptBuffer(CipherContext *ctx, const uint8_t *in, uint8_t *out, size_t n) {
  if (!(ctx->dwFlags & CIPHER_IV_SET)) {
    ReportError(WSTR("errNotInitialized"));
    return false;
  }
  const BlowfishState *st = ctx->pState;
  uint32_t cl = LoadBE32(ctx->pbChain), cr = LoadBE32(ctx->pbChain + 4);
  // The chain depends only on ciphertext, so two blocks can be decrypted
  // side by side.
  for (; n >= 16; n -= 16, in += 16, out += 16) {
    uint32_t a0 = LoadBE32(in), a1 = LoadBE32(in + 4), b0 = LoadBE32(in + 8), b1 = LoadBE32(in + 12);
    uint32_t al = a0, ar = a1, bl = b0, br = b1;
    BlowfishDecrypt2Inline(st, &al, &ar, &bl, &br);
    StoreBE32(out, al ^ cl);
    StoreBE32(out + 4, ar ^ cr);
    cl ^= a0;
    cr ^= a1;
    StoreBE32(out + 8, bl ^ cl);
    StoreBE32(out + 12, br ^ cr);
    cl ^= b0;
    cr ^= b1;
  }
  for (; n >= 8; n -= 8, in += 8, out += 8) {
    uint32_t c0 = LoadBE32(in), c1 = LoadBE32(in + 4);
    uint32_t l = c0, r = c1;
    BlowfishDecryptInline(st, &l, &r);
    StoreBE32(out, l ^ cl);
    StoreBE32(out + 4, r ^ cr);
    cl ^= c0;
    cr ^= c1;
  }
  if (n) PartialFinalBlock(ctx, &cl, &cr, in, out, n);
  StoreBE32(ctx->pbChain, cl);
  StoreBE32(ctx->pbChain + 4, cr);
  return true;
}

void CipherReleaseResult(CipherContext *ctx) {
  // Hexadecimal ciphertext is no secret; plaintext is wiped.
  size_t wipe = ctx->bResultPlain ? ctx->dwResultSize : 0;
  SecureFree(ctx->pcResult, wipe);
  SecureFree(ctx->pwcResult, wipe * sizeof(WideChar));
  ctx->pcResult = nullptr;
  ctx->pwcResult = nullptr;
  ctx->dwResultSize = 0;
  ctx->bResultPlain = 0;
}

// ---------------------------------------------------------------------------
// Hexadecimal text

static const char kHexDigits[] = "0123456789ABCDEF";

// Per byte value: its two digits as 8-bit and as UTF-16 text, and the digit
// value of every character (any other character counts as 0).
struct HexTables {
  char digits[256][2];
  WideChar wideDigits[256][2];
  uint8_t value[256];
  HexTables() {
    memset(value, 0, sizeof value);
    for (int i = 0; i < 256; i++) {
      digits[i][0] = kHexDigits[i >> 4];
      digits[i][1] = kHexDigits[i & 15];
      wideDigits[i][0] = (WideChar)digits[i][0];
      wideDigits[i][1] = (WideChar)digits[i][1];
    }
    for (int i = 0; i < 16; i++) value[(uint8_t)kHexDigits[i]] = (uint8_t)i;
  }
};
static const HexTables kHex;

void BytesToHex(const uint8_t *in, size_t n, char *out) {
  for (size_t i = 0; i < n; i++) memcpy(out + 2 * i, kHex.digits[in[i]], 2);
}

size_t HexToBytes(const char *in, size_t len, uint8_t *out) {
  size_t n = len / 2;
  const uint8_t *p = (const uint8_t *)in;
  for (size_t i = 0; i < n; i++) out[i] = (uint8_t)((kHex.value[p[2 * i]] << 4) | kHex.value[p[2 * i + 1]]);
  return n;
}

// The stored hexadecimal text and its UTF-16 copy of n bytes (a megabyte
// note gives two and four megabytes of them, which must not cost more than
// the cipher itself): 16 bytes at a time with SSE2 where the compiler has it.
static void BytesToHexBoth(const uint8_t *in, size_t n, char *out, WideChar *wout) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(0x0F), nine = _mm_set1_epi8(9), zero = _mm_setzero_si128();
  const __m128i ascii0 = _mm_set1_epi8('0'), gap = _mm_set1_epi8('A' - '0' - 10);
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128((const __m128i *)(in + i));
    __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), low), lo = _mm_and_si128(v, low);
    __m128i d[2] = {_mm_unpacklo_epi8(hi, lo), _mm_unpackhi_epi8(hi, lo)};
    for (int h = 0; h < 2; h++) {
      __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(d[h], nine), gap);
      __m128i c = _mm_add_epi8(_mm_add_epi8(d[h], ascii0), letters);
      _mm_storeu_si128((__m128i *)(out + 2 * i + 16 * h), c);
      _mm_storeu_si128((__m128i *)(wout + 2 * i + 16 * h), _mm_unpacklo_epi8(c, zero));
      _mm_storeu_si128((__m128i *)(wout + 2 * i + 16 * h + 8), _mm_unpackhi_epi8(c, zero));
    }
  }
#endif
  for (; i < n; i++) {
    memcpy(out + 2 * i, kHex.digits[in[i]], 2);
    memcpy(wout + 2 * i, kHex.wideDigits[in[i]], 2 * sizeof(WideChar));
  }
}

// The default code page as a table, for the UTF-16 copy of a plaintext.
struct CodePageTable {
  WideChar w[256];
  CodePageTable() {
    for (int i = 0; i < 256; i++) w[i] = Cp1252ToWideChar((unsigned char)i);
  }
};
static const CodePageTable kCodePage;

// The UTF-16 copy of n bytes of plaintext. Bytes below 0x80 and from 0xA0 on
// are their own code point; only 0x80..0x9F need the table.
static void CodePageToWide(const uint8_t *in, size_t n, WideChar *wout) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi8((char)0x80), span = _mm_set1_epi8(0x1F);
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128((const __m128i *)(in + i));
    // Bytes 0x80..0x9F: (b - 0x80) saturating-minus 0x1F is zero.
    __m128i special = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(v, bias), span), zero);
    if (_mm_movemask_epi8(special)) {
      for (size_t k = i; k < i + 16; k++) wout[k] = kCodePage.w[in[k]];
      continue;
    }
    _mm_storeu_si128((__m128i *)(wout + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128((__m128i *)(wout + i + 8), _mm_unpackhi_epi8(v, zero));
  }
#endif
  for (; i < n; i++) wout[i] = kCodePage.w[in[i]];
}

// ---------------------------------------------------------------------------
// The text operation

// Results must stay addressable by the 32-bit sizes of records and streams.
constexpr size_t kMaxTextBytes = (INT32_MAX - 1) / 2;

const char *CipherProcessText(CipherContext *ctx, const char *text, int mode) {
  return CipherProcessBytes(ctx, text, text ? strlen(text) : 0, mode);
}

const char *CipherProcessBytes(CipherContext *ctx, const char *text, size_t len, int mode) {
  if (mode != CIPHER_ENCRYPT && mode != CIPHER_DECRYPT) return nullptr;
  size_t n = mode == CIPHER_ENCRYPT ? len : len / 2;
  if (n == 0) return nullptr;
  if (!(ctx->dwFlags & CIPHER_IV_SET)) {
    ReportError(WSTR("errNotInitialized"));
    return nullptr;
  }
  CipherReleaseResult(ctx);
  if (n > kMaxTextBytes) return nullptr;

  const char *result = nullptr;
  SMemoryStream stream;
  MemoryStreamCreate(&stream);
  uint8_t *piece = nullptr;
  CipherResetChain(ctx);

  // 1. The input bytes into the stream.
  if (mode == CIPHER_ENCRYPT) {
    if (MemoryStreamWrite(&stream, text, (int32_t)n) != (int32_t)n) goto done;
  } else {
    if (!MemoryStreamSetSize(&stream, (int32_t)n)) goto done;
    HexToBytes(text, 2 * n, stream.pData);
  }

  // 2. Through the cipher a piece at a time, in place.
  piece = (uint8_t *)SecureAlloc(kCipherPiece);
  if (!piece) goto done;
  for (int32_t pos = 0; pos < (int32_t)n;) {
    MemoryStreamSeek(&stream, pos, STREAM_FROM_START);
    int32_t got = MemoryStreamRead(&stream, piece, (int32_t)kCipherPiece);
    if (got <= 0) goto done;
    bool ok = mode == CIPHER_ENCRYPT ? CipherEncryptBuffer(ctx, piece, piece, (size_t)got)
                                     : CipherDecryptBuffer(ctx, piece, piece, (size_t)got);
    if (!ok) goto done;
    MemoryStreamSeek(&stream, pos, STREAM_FROM_START);
    if (MemoryStreamWrite(&stream, piece, got) != got) goto done;
    pos += got;
  }

  // 3. The result: hexadecimal text or plaintext, each with its NUL, and the
  // UTF-16 copy.
  {
    size_t size = mode == CIPHER_ENCRYPT ? 2 * n + 1 : n + 1;
    char *out = (char *)SecureAlloc(size);
    WideChar *wout = (WideChar *)SecureAlloc(size * sizeof(WideChar));
    if (!out || !wout) {
      SecureFree(out, size);
      SecureFree(wout, size * sizeof(WideChar));
      goto done;
    }
    if (mode == CIPHER_ENCRYPT) {
      // Hexadecimal digits are the same characters in every code page.
      BytesToHexBoth(stream.pData, n, out, wout);
    } else {
      memcpy(out, stream.pData, n);
      CodePageToWide(stream.pData, n, wout);
    }
    out[size - 1] = 0;
    wout[size - 1] = 0;
    ctx->pcResult = out;
    ctx->pwcResult = wout;
    ctx->dwResultSize = (uint32_t)size;
    ctx->bResultPlain = mode == CIPHER_DECRYPT;
    result = out;
  }

done:
  SecureFree(piece, kCipherPiece);
  MemoryStreamRelease(&stream);
  CipherResetChain(ctx);
  return result;
}
