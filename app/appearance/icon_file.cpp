// Icon file parsing (see icon_file.h).
#include "app/appearance/icon_file.h"

#include <cstring>

namespace {

// Takes one picture out of an icon file in memory and rebuilds it as a bitmap file plus a separate
// transparency mask. ParseIconFile clears the result, lets PickEntry choose a directory entry,
// checks the picture's header and sizes, and only then fills the result, so a refused file leaves
// it empty. IconMaskBit reads the mask it stored, and ApplyIconMask uses that for each pixel.
constexpr size_t kIconHeader = 6;
constexpr size_t kDirEntry = 16;
constexpr size_t kFileHeader = 14;
constexpr uint32_t kInfoHeader = 40;    // the plain bitmap header
constexpr uint32_t kLargestHeader = 124;  // the fifth version's
constexpr uint32_t kUncompressed = 0;

// Puts the value together byte by byte, low byte first, so the data needs no alignment.
uint16_t U16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
void Put16(uint8_t *p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void Put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// The directory entry of the w x h image: the first with colour count 0,
// else the last with a colour count; -1 when there is none.
long PickEntry(const uint8_t *data, size_t size, int w, int h) {
  uint16_t count = U16(data + 4);
  long picked = -1;
  for (uint16_t i = 0; i < count; i++) {
    size_t at = kIconHeader + (size_t)i * kDirEntry;
    // A directory that ends early refuses the file, even when an earlier entry already matched.
    if (at + kDirEntry > size) return -1;  // the directory is cut short
    const uint8_t *e = data + at;
    // One byte can't hold 256, so a stored 0 stands for it.
    int ew = e[0] ? e[0] : 256, eh = e[1] ? e[1] : 256;
    if (ew != w || eh != h) continue;
    if (e[2] == 0) return (long)at;
    picked = (long)at;
  }
  return picked;
}

}  // namespace

bool ParseIconFile(const uint8_t *data, size_t size, int w, int h, IconImage *out) {
  *out = IconImage();
  if (!data || size < kIconHeader || U16(data + 2) != 1 || w <= 0 || h <= 0 || w > 256 || h > 256) return false;
  long entry = PickEntry(data, size, w, h);
  if (entry < 0) return false;
  uint32_t bytes = U32(data + entry + 8), offset = U32(data + entry + 12);
  // The offset is tested first so that size - offset can't wrap. The minimum of 40 bytes covers
  // the header fields read below.
  if (offset > size || bytes > size - offset || bytes < kInfoHeader) return false;
  const uint8_t *img = data + offset;

  // The bitmap header of the picture and its mask.
  uint32_t headerSize = U32(img);
  int32_t width = (int32_t)U32(img + 4), height = (int32_t)U32(img + 8);
  uint16_t bits = U16(img + 14);
  uint32_t compression = U32(img + 16), used = U32(img + 32);
  if (headerSize < kInfoHeader || headerSize > kLargestHeader || headerSize > bytes) return false;
  if (bits >= 32 || compression != kUncompressed) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24) return false;
  height /= 2;  // picture and mask
  if (width != w || height != h) return false;

  uint32_t palette = 0;
  if (bits <= 8) palette = used ? used : 1u << bits;
  // Refuses more colours than the bit depth can address, which also keeps palette * 4 small.
  if (palette > (bits <= 8 ? 1u << bits : 0u)) return false;
  // Rows are padded to whole 4-byte units: 17 pixels of 4 bits are 68 bits, (68 + 31) / 32 * 4 =
  // 12 bytes.
  uint32_t stride = ((uint32_t)w * bits + 31) / 32 * 4;
  uint32_t maskStride = ((uint32_t)w + 31) / 32 * 4;
  uint32_t maskBytes = maskStride * (uint32_t)h;
  uint32_t headerEnd = (uint32_t)kFileHeader + headerSize;
  uint32_t pixelsAt = headerSize + palette * 4;
  uint32_t pixelBytes = stride * (uint32_t)h;
  // Everything fits within 256 x 256 x 24 bits, so no sum overflows.
  if (pixelsAt + pixelBytes + maskBytes > bytes) return false;

  out->iWidth = w;
  out->iHeight = h;
  out->iBitCount = bits;
  out->dwMaskStride = maskStride;
  out->Mask.assign(img + bytes - maskBytes, img + bytes);
  uint32_t dataBytes = bytes - maskBytes;
  out->Bitmap.resize(kFileHeader + dataBytes);
  uint8_t *f = out->Bitmap.data();
  Put16(f, 0x4D42);
  Put32(f + 2, pixelBytes + palette * 4 + headerEnd);
  Put32(f + 6, 0);
  Put32(f + 10, palette * 4 + headerEnd);
  memcpy(f + kFileHeader, img, dataBytes);
  // Must follow the memcpy, which brings in the doubled height of picture and mask.
  Put32(f + kFileHeader + 8, (uint32_t)h);
  return true;
}

bool IconMaskBit(const IconImage &img, int x, int y) {
  if (x < 0 || y < 0 || x >= img.iWidth || y >= img.iHeight) return false;
  // The bottom line is stored first: in a 32-pixel-high image with stride 4, y = 0 starts at byte
  // 124.
  size_t row = (size_t)(img.iHeight - 1 - y) * img.dwMaskStride;
  size_t at = row + (size_t)x / 8;
  if (at >= img.Mask.size()) return false;
  // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
  return (img.Mask[at] >> (7 - x % 8)) & 1;
}

void ApplyIconMask(const IconImage &img, uint8_t *pixels, int stride) {
  for (int y = 0; y < img.iHeight; y++)
    for (int x = 0; x < img.iWidth; x++)
      if (IconMaskBit(img, x, y)) {
        uint8_t *p = pixels + (size_t)y * stride + (size_t)x * 3;
        p[0] = 255;  // blue
        p[1] = 0;
        p[2] = 255;  // red
      }
}
