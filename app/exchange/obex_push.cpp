// OBEX object push (see obex_push.h).
#include "app/exchange/obex_push.h"

#include <algorithm>

#include "platform/platform.h"

namespace {

void PutU16(std::vector<uint8_t> *out, uint32_t v) {
  out->push_back((uint8_t)(v >> 8));
  out->push_back((uint8_t)v);
}

bool Send(const ObexLink *link, const std::vector<uint8_t> &packet) {
  return link->Send(link->ctx, packet.data(), packet.size());
}

// Reads exactly `len` bytes (len > 0); the failure kind on false.
bool ReceiveExact(const ObexLink *link, uint8_t *buf, size_t len, ObexFailure *why) {
  while (len > 0) {
    int64_t n = link->Receive(link->ctx, buf, len);
    if (n <= 0) {
      *why = n == 0 ? ObexFailure::Closed : ObexFailure::Receive;
      return false;
    }
    if ((uint64_t)n > len) n = (int64_t)len;  // a link may not give more than asked
    buf += n;
    len -= (size_t)n;
  }
  return true;
}

struct Answer {
  uint8_t bCode;
  uint16_t wMaxPacket;  // CONNECT answers of 7 bytes or more; else 0
};

// One whole answer: its head, then the rest of the length it gives, of
// which only the CONNECT fields are kept.
bool ReceiveAnswer(const ObexLink *link, bool bConnect, Answer *out, ObexFailure *why) {
  uint8_t head[7];
  if (!ReceiveExact(link, head, 3, why)) return false;
  uint32_t length = (uint32_t)head[1] << 8 | head[2];
  if (length < 3) {
    *why = ObexFailure::Malformed;
    return false;
  }
  uint32_t have = 3;
  out->bCode = head[0];
  out->wMaxPacket = 0;
  if (bConnect && length >= 7) {
    if (!ReceiveExact(link, head + 3, 4, why)) return false;
    have = 7;
    out->wMaxPacket = (uint16_t)(head[5] << 8 | head[6]);
  }
  uint8_t rest[256];
  while (have < length) {
    uint32_t n = std::min<uint32_t>(length - have, sizeof rest);
    if (!ReceiveExact(link, rest, n, why)) return false;
    have += n;
  }
  return true;
}

// Sends a packet and checks its answer; fills the failure on false.
bool Exchange(const ObexLink *link, const std::vector<uint8_t> &packet, bool bConnect, uint8_t expected,
              Answer *answer, ObexPushResult *res) {
  if (!Send(link, packet)) {
    res->eFailure = ObexFailure::Send;
    return false;
  }
  if (!ReceiveAnswer(link, bConnect, answer, &res->eFailure)) return false;
  if (answer->bCode != expected) {
    res->eFailure = ObexFailure::Answer;
    res->bAnswer = answer->bCode;
    return false;
  }
  return true;
}

}  // namespace

void BuildObexConnect(std::vector<uint8_t> *out) {
  out->assign({OBEX_OP_CONNECT, 0, 7, kObexVersion, 0});
  PutU16(out, kObexOwnMaxPacket);
}

void BuildObexNamePut(const WideChar *name, std::vector<uint8_t> *out) {
  size_t units = WideLen(name) + 1;  // with the closing 0 unit
  uint32_t headerLen = 3 + 2 * (uint32_t)units;
  out->clear();
  out->push_back(OBEX_OP_PUT);
  PutU16(out, 3 + headerLen);
  out->push_back(OBEX_HI_NAME);
  PutU16(out, headerLen);
  for (size_t i = 0; i + 1 < units; i++) PutU16(out, (uint16_t)name[i]);
  PutU16(out, 0);
}

void BuildObexDataPut(const uint8_t *data, size_t len, bool bFinal, std::vector<uint8_t> *out) {
  out->clear();
  out->push_back(bFinal ? OBEX_OP_PUT_FINAL : OBEX_OP_PUT);
  PutU16(out, kObexPutHead + (uint32_t)len);
  out->push_back(bFinal ? OBEX_HI_END_OF_BODY : OBEX_HI_BODY);
  PutU16(out, 3 + (uint32_t)len);
  out->insert(out->end(), data, data + len);
}

uint32_t ObexDataPerPacket(uint16_t peerMaxPacket) {
  if (peerMaxPacket == 0) return kObexMaxData;
  uint32_t peer = std::max(peerMaxPacket, kObexSmallestMax);
  return std::min(kObexMaxData, peer - kObexPutHead);
}

bool ObexPushFile(const ObexLink *link, const WideChar *name, const WideChar *path, ObexPushResult *out) {
  *out = ObexPushResult{};
  std::vector<uint8_t> packet;
  Answer answer{};

  out->eStage = ObexStage::Connect;
  BuildObexConnect(&packet);
  if (!Exchange(link, packet, true, OBEX_RSP_SUCCESS, &answer, out)) return false;
  out->wPeerMaxPacket = answer.wMaxPacket;

  out->eStage = ObexStage::Name;
  BuildObexNamePut(name, &packet);
  if (!Exchange(link, packet, false, OBEX_RSP_CONTINUE, &answer, out)) return false;
  out->bNameAccepted = true;

  out->eStage = ObexStage::Data;
  FileHandle file = FileOpen(path, FileMode::OpenRead);
  int64_t size = file ? FileSize(file) : -1;
  if (size < 0) {
    FileClose(file);
    out->eFailure = ObexFailure::File;
    return false;
  }
  const uint32_t chunk = ObexDataPerPacket(out->wPeerMaxPacket);
  std::vector<uint8_t> data(chunk);
  uint64_t offset = 0;
  bool ok = true;
  do {
    uint32_t len = (uint32_t)std::min<uint64_t>(chunk, (uint64_t)size - offset);
    bool last = offset + len == (uint64_t)size;
    if (len && !FileReadExact(file, offset, data.data(), len)) {
      out->eFailure = ObexFailure::File;
      ok = false;
      break;
    }
    BuildObexDataPut(data.data(), len, last, &packet);
    out->dwDataPackets++;
    if (!Exchange(link, packet, false, last ? OBEX_RSP_SUCCESS : OBEX_RSP_CONTINUE, &answer, out)) {
      ok = false;
      break;
    }
    offset += len;
    out->qwBytesSent = offset;
    if (link->AfterPacket) link->AfterPacket(link->ctx, offset, (uint64_t)size);
  } while (offset < (uint64_t)size);
  FileClose(file);
  return ok;
}
