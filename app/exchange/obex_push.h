// OBEX object push: the packets the beam sends (CONNECT, a first PUT with
// the object's name, then PUT packets carrying the file) and the reading of
// the receiver's answers, over any byte stream. The program runs it over its
// IrDA socket, vrdb over TCP; tests over a scripted peer.
//
// Answers are read whole, by the length they carry, so that a stream
// transport (TCP delivers a packet in pieces or with more behind it) never
// leaves half an answer to be taken for the next one. The receiver's largest
// packet, which its CONNECT answer gives, bounds the data packets: at most
// 1024 file bytes a packet, fewer when the receiver takes less (OBEX over TCP
// receivers take 1024-byte packets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/text.h"

// Opcodes, header ids and answer codes (final bit included where set).
enum : uint8_t {
  OBEX_OP_CONNECT = 0x80,
  OBEX_OP_PUT = 0x02,
  OBEX_OP_PUT_FINAL = 0x82,
  OBEX_HI_NAME = 0x01,
  OBEX_HI_BODY = 0x48,
  OBEX_HI_END_OF_BODY = 0x49,
  OBEX_RSP_CONTINUE = 0x90,
  OBEX_RSP_SUCCESS = 0xA0,
};
constexpr uint8_t kObexVersion = 0x10;         // OBEX 1.0
constexpr uint16_t kObexOwnMaxPacket = 0x0800;  // the largest packet we accept
constexpr uint32_t kObexMaxData = 1024;         // file bytes in one packet at most
constexpr uint32_t kObexPutHead = 6;            // opcode, length, header id, header length
constexpr uint16_t kObexSmallestMax = 255;      // no receiver may take less

// CONNECT, 7 bytes: version 1.0, no flags, our largest packet.
void BuildObexConnect(std::vector<uint8_t> *out);
// The first PUT (final bit clear) with the Name header: the name's UTF-16
// units big-endian, then a 0 unit.
void BuildObexNamePut(const WideChar *name, std::vector<uint8_t> *out);
// A PUT carrying `len` file bytes in a Body header, or with bFinal the last
// bytes in an End of Body header with the final bit set.
void BuildObexDataPut(const uint8_t *data, size_t len, bool bFinal, std::vector<uint8_t> *out);
// File bytes per data packet for a receiver whose CONNECT answer gave
// `peerMaxPacket` (0: the answer gave none).
uint32_t ObexDataPerPacket(uint16_t peerMaxPacket);

// The byte stream under the push. Send sends all `len` bytes or fails;
// Receive returns how many bytes (at most `cap`) came, 0 when the peer
// closed the stream, -1 on failure. AfterPacket (may be null) is called
// after each data packet the receiver accepted.
struct ObexLink {
  void *ctx;
  bool (*Send)(void *ctx, const uint8_t *data, size_t len);
  int64_t (*Receive)(void *ctx, uint8_t *buf, size_t cap);
  void (*AfterPacket)(void *ctx, uint64_t sent, uint64_t total);
};

enum class ObexStage : uint8_t { Connect, Name, Data };
enum class ObexFailure : uint8_t {
  None,
  Send,       // the link could not send
  Receive,    // the link failed while an answer was awaited
  Closed,     // the receiver closed the stream before it answered
  Malformed,  // an answer whose length is below 3
  Answer,     // an answer other than the one expected (bAnswer)
  File,       // the file could not be opened or read
};
struct ObexPushResult {
  ObexFailure eFailure;
  ObexStage eStage;        // where it stopped (or the last stage, on success)
  uint8_t bAnswer;         // the unexpected answer code (ObexFailure::Answer)
  bool bNameAccepted;      // the receiver answered the name packet with Continue
  uint16_t wPeerMaxPacket; // from the CONNECT answer, 0 when it gave none
  uint32_t dwDataPackets;  // data packets sent
  uint64_t qwBytesSent;    // file bytes the receiver accepted
};

// Pushes the file at `path` under `name`: CONNECT (answer Success), the name
// packet (answer Continue), then the file in data packets (Continue after
// each but the last, Success after the last). A file of no bytes goes out as
// one final packet with an empty End of Body. No DISCONNECT is sent; the
// caller closes the stream. True when the receiver took the whole file; on
// false *out says what failed where.
bool ObexPushFile(const ObexLink *link, const WideChar *name, const WideChar *path, ObexPushResult *out);
