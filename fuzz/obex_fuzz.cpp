// The receiver's answers to an OBEX object push, from fuzz bytes: the first
// two bytes give the file's size, the next one how answers are cut into
// receives, the rest is everything the receiver says. Whatever it says, the
// push must end, send only well-formed packets no larger than the
// receiver's largest packet allows (and never more than 1030 bytes), send no
// PUT unless CONNECT succeeded, and on success have sent the file whole.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/exchange/obex_push.h"
#include "platform/platform.h"

namespace {

struct Peer {
  const uint8_t *data;
  size_t size, pos;
  size_t piece;
  std::vector<std::vector<uint8_t>> sent;
};

bool Send(void *ctx, const uint8_t *data, size_t len) {
  ((Peer *)ctx)->sent.emplace_back(data, data + len);
  return true;
}

int64_t Receive(void *ctx, uint8_t *buf, size_t cap) {
  Peer *p = (Peer *)ctx;
  if (p->pos >= p->size) return 0;
  size_t n = p->size - p->pos;
  if (n > cap) n = cap;
  if (n > p->piece) n = p->piece;
  memcpy(buf, p->data + p->pos, n);
  p->pos += n;
  return (int64_t)n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool init = false;
  if (!init) {
    SetFileSystem(MemoryFileSystem());
    init = true;
  }
  if (size < 3) return 0;
  size_t fileSize = ((size_t)data[0] << 8 | data[1]) % 6000;
  std::string file(fileSize, '\0');
  for (size_t i = 0; i < fileSize; i++) file[i] = (char)(i * 13);
  MemFsReset();
  const WideString path = WSTR("tempfile.tmp");
  MemFsSetFile(path, file);

  Peer peer{data + 3, size - 3, 0, (size_t)data[2] % 16 + 1, {}};
  ObexLink link{&peer, Send, Receive, nullptr};
  ObexPushResult res;
  bool ok = ObexPushFile(&link, WSTR("vr_notes.txt"), path.c_str(), &res);

  if (peer.sent.empty() || peer.sent[0].size() != 7 || peer.sent[0][0] != OBEX_OP_CONNECT) abort();
  uint32_t limit = ObexDataPerPacket(res.wPeerMaxPacket) + kObexPutHead;
  if (limit > kObexMaxData + kObexPutHead) abort();
  std::string object;
  for (size_t i = 1; i < peer.sent.size(); i++) {
    const std::vector<uint8_t> &p = peer.sent[i];
    if (p.size() < kObexPutHead || ((size_t)p[1] << 8 | p[2]) != p.size()) abort();
    if (((size_t)p[4] << 8 | p[5]) != p.size() - 3) abort();
    if (i >= 2) {
      if (p.size() > limit) abort();
      object.append((const char *)p.data() + kObexPutHead, p.size() - kObexPutHead);
    }
  }
  // No PUT unless CONNECT succeeded; no data unless the name was accepted.
  if (peer.sent.size() > 1 && !(res.eStage != ObexStage::Connect)) abort();
  if (peer.sent.size() > 2 && !res.bNameAccepted) abort();
  if (ok && object != file) abort();
  if (ok != (res.eFailure == ObexFailure::None)) abort();
  return 0;
}
