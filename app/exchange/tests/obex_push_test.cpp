// OBEX object push against a scripted receiver in memory: the exact packets
// (CONNECT, the name packet, data packets split by the receiver's largest
// packet), the object the receiver puts together, answers arriving in pieces
// or with headers behind them, and every way the push stops.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/exchange/obex_push.h"
#include "platform/platform.h"

namespace {

// A receiver played in memory. It reads the requests from what the push
// sends, answers each one (Continue, or Success for CONNECT and for a final
// PUT, unless the script says otherwise) and collects the object. Its
// answers reach the push through Receive, `piece` bytes at a time.
struct ScriptedReceiver {
  // Script
  uint16_t wMaxPacket = 0x2000;       // CONNECT answer's largest packet (0: a 3-byte answer)
  std::vector<int> answers;           // answer code for request k (-1: the usual one)
  int closeAtRequest = -1;            // close the stream instead of answering request k
  int failAtRequest = -1;             // the link fails while waiting for the answer to k
  size_t piece = 4096;                // bytes per receive
  size_t padding = 0;                 // extra header bytes behind every answer
  bool malformed = false;             // answers with a length below 3

  // What happened
  std::vector<std::vector<uint8_t>> requests;
  std::string object;                 // Body and End of Body bytes
  std::u16string name;

  std::vector<uint8_t> pending;       // the answer still to be received
  bool closed = false;

  static bool Send(void *ctx, const uint8_t *data, size_t len) {
    auto *r = (ScriptedReceiver *)ctx;
    if (r->closed) return false;
    // Each send is one whole request: the push sends packet by packet.
    r->requests.emplace_back(data, data + len);
    r->Answer(r->requests.back());
    return true;
  }
  static int64_t Receive(void *ctx, uint8_t *buf, size_t cap) {
    auto *r = (ScriptedReceiver *)ctx;
    if ((int)r->requests.size() - 1 == r->failAtRequest) return -1;
    if (r->pending.empty()) return 0;
    size_t n = std::min({cap, r->piece, r->pending.size()});
    memcpy(buf, r->pending.data(), n);
    r->pending.erase(r->pending.begin(), r->pending.begin() + n);
    return (int64_t)n;
  }

  void Answer(const std::vector<uint8_t> &req) {
    int k = (int)requests.size() - 1;
    if (k == closeAtRequest) {
      closed = true;
      return;
    }
    Collect(req);
    uint8_t code = (req[0] == OBEX_OP_CONNECT || req[0] == OBEX_OP_PUT_FINAL) ? OBEX_RSP_SUCCESS : OBEX_RSP_CONTINUE;
    if (k < (int)answers.size() && answers[k] >= 0) code = (uint8_t)answers[k];
    std::vector<uint8_t> a{code, 0, 0};
    if (req[0] == OBEX_OP_CONNECT && wMaxPacket) a.insert(a.end(), {0x10, 0, (uint8_t)(wMaxPacket >> 8), (uint8_t)wMaxPacket});
    if (padding) {
      // An unknown header the push must read past (byte sequence, id 0x4F).
      a.push_back(0x4F);
      a.push_back((uint8_t)((padding + 3) >> 8));
      a.push_back((uint8_t)(padding + 3));
      a.insert(a.end(), padding, 0x5A);
    }
    size_t len = malformed ? 2 : a.size();
    a[1] = (uint8_t)(len >> 8);
    a[2] = (uint8_t)len;
    pending.insert(pending.end(), a.begin(), a.end());
  }

  void Collect(const std::vector<uint8_t> &req) {
    if (req[0] == OBEX_OP_CONNECT) return;
    for (size_t p = 3; p + 3 <= req.size();) {
      uint8_t hi = req[p];
      size_t hl = (size_t)req[p + 1] << 8 | req[p + 2];
      if (hi == OBEX_HI_NAME)
        for (size_t i = p + 3; i + 1 < p + hl; i += 2)
          if (req[i] || req[i + 1]) name.push_back((char16_t)(req[i] << 8 | req[i + 1]));
      if (hi == OBEX_HI_BODY || hi == OBEX_HI_END_OF_BODY) object.append((const char *)&req[p + 3], hl - 3);
      p += hl;
    }
  }

  ObexLink Link() { return ObexLink{this, Send, Receive, nullptr}; }
};

class ObexPush : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFileSystem(MemoryFileSystem());
    MemFsReset();
  }
  void TearDown() override {
    MemFsReset();
    SetFileSystem(nullptr);
  }
  // A file of n bytes, each different from its neighbours.
  std::string File(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = (char)(i * 7 + i / 251);
    MemFsSetFile(path, s);
    return s;
  }
  bool Push(ScriptedReceiver &r, ObexPushResult *res) {
    ObexLink link = r.Link();
    return ObexPushFile(&link, WSTR("vr_notes.txt"), path.c_str(), res);
  }
  const WideString path = WSTR("tempfile.tmp");
};

uint32_t Len(const std::vector<uint8_t> &p) { return (uint32_t)p[1] << 8 | p[2]; }

TEST_F(ObexPush, ConnectAndNamePacketsAreExact) {
  File(10);
  ScriptedReceiver r;
  ObexPushResult res;
  ASSERT_TRUE(Push(r, &res));
  ASSERT_GE(r.requests.size(), 3u);
  EXPECT_EQ(r.requests[0], (std::vector<uint8_t>{0x80, 0x00, 0x07, 0x10, 0x00, 0x08, 0x00}));
  std::vector<uint8_t> name{0x02, 0x00, 32, 0x01, 0x00, 29};
  for (char c : std::string("vr_notes.txt")) name.insert(name.end(), {0x00, (uint8_t)c});
  name.insert(name.end(), {0x00, 0x00});
  EXPECT_EQ(r.requests[1], name);
  EXPECT_EQ(r.name, u"vr_notes.txt");
  EXPECT_TRUE(res.bNameAccepted);
  EXPECT_EQ(res.wPeerMaxPacket, 0x2000);
}

TEST_F(ObexPush, DataPacketsFollowTheReceiversLargestPacket) {
  struct Packet {
    uint32_t length;
    uint8_t op, hi;
  };
  struct Case {
    const char *what;
    size_t size;
    uint16_t peerMax;
    std::vector<Packet> packets;
  } cases[] = {
      {"1500 bytes to a receiver of large packets: 1024 + 476",
       1500, 0x2000, {{1030, 0x02, 0x48}, {482, 0x82, 0x49}}},
      {"exactly 2048: two full packets, the second final",
       2048, 0x2000, {{1030, 0x02, 0x48}, {1030, 0x82, 0x49}}},
      {"a receiver of 1024-byte packets (OBEX over TCP): 1018 bytes a packet",
       1500, 1024, {{1024, 0x02, 0x48}, {488, 0x82, 0x49}}},
      {"a receiver that takes exactly our largest data packet",
       1025, 1030, {{1030, 0x02, 0x48}, {7, 0x82, 0x49}}},
      {"a receiver claiming less than OBEX allows is taken as 255",
       500, 100, {{255, 0x02, 0x48}, {255, 0x02, 0x48}, {8, 0x82, 0x49}}},
      {"a CONNECT answer without its fields: 1024 a packet",
       1025, 0, {{1030, 0x02, 0x48}, {7, 0x82, 0x49}}},
      {"one byte", 1, 0x2000, {{7, 0x82, 0x49}}},
      {"an empty file: one final packet with an empty End of Body", 0, 0x2000, {{6, 0x82, 0x49}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = File(c.size);
    ScriptedReceiver r;
    r.wMaxPacket = c.peerMax;
    ObexPushResult res;
    ASSERT_TRUE(Push(r, &res));
    ASSERT_EQ(r.requests.size(), 2 + c.packets.size());
    for (size_t i = 0; i < c.packets.size(); i++) {
      const std::vector<uint8_t> &p = r.requests[2 + i];
      EXPECT_EQ(Len(p), c.packets[i].length) << "packet " << i;
      EXPECT_EQ(p.size(), c.packets[i].length) << "packet " << i;
      EXPECT_EQ(p[0], c.packets[i].op) << "packet " << i;
      EXPECT_EQ(p[3], c.packets[i].hi) << "packet " << i;
      EXPECT_EQ((uint32_t)p[4] << 8 | p[5], c.packets[i].length - 3) << "header length " << i;
    }
    EXPECT_EQ(r.object, file);
    EXPECT_EQ(res.qwBytesSent, c.size);
    EXPECT_EQ(res.dwDataPackets, c.packets.size());
  }
}

TEST_F(ObexPush, AnswersInPiecesAndWithHeadersBehindThem) {
  std::string file = File(5000);
  for (size_t piece : {1, 2, 5}) {
    for (size_t padding : {0, 300, 5000}) {
      SCOPED_TRACE(testing::Message() << "piece " << piece << ", padding " << padding);
      ScriptedReceiver r;
      r.piece = piece;
      r.padding = padding;
      ObexPushResult res;
      ASSERT_TRUE(Push(r, &res));
      EXPECT_EQ(r.object, file);
      EXPECT_TRUE(r.pending.empty());  // every answer read whole, nothing left over
    }
  }
  // The largest packet is read from a CONNECT answer with headers behind it.
  ScriptedReceiver r;
  r.wMaxPacket = 1024;
  r.padding = 40;
  r.piece = 3;
  ObexPushResult res;
  ASSERT_TRUE(Push(r, &res));
  EXPECT_EQ(res.wPeerMaxPacket, 1024);
  EXPECT_EQ(Len(r.requests[2]), 1024u);
}

TEST_F(ObexPush, EveryWayItStops) {
  struct Case {
    const char *what;
    ScriptedReceiver r;
    ObexFailure failure;
    ObexStage stage;
    uint8_t answer;
    size_t requests;  // packets the receiver got
    bool nameAccepted;
  };
  auto with = [](auto set) {
    ScriptedReceiver r;
    set(r);
    return r;
  };
  Case cases[] = {
      {"CONNECT refused: no PUT follows", with([](ScriptedReceiver &r) { r.answers = {0xC3}; }),
       ObexFailure::Answer, ObexStage::Connect, 0xC3, 1, false},
      {"CONNECT answered with Continue", with([](ScriptedReceiver &r) { r.answers = {0x90}; }),
       ObexFailure::Answer, ObexStage::Connect, 0x90, 1, false},
      {"the name packet answered with Success instead of Continue",
       with([](ScriptedReceiver &r) { r.answers = {-1, 0xA0}; }), ObexFailure::Answer, ObexStage::Name, 0xA0, 2,
       false},
      {"the name refused (Forbidden)", with([](ScriptedReceiver &r) { r.answers = {-1, 0xC3}; }),
       ObexFailure::Answer, ObexStage::Name, 0xC3, 2, false},
      {"the receiver closes before answering CONNECT", with([](ScriptedReceiver &r) { r.closeAtRequest = 0; }),
       ObexFailure::Closed, ObexStage::Connect, 0, 1, false},
      {"the receiver closes during the data", with([](ScriptedReceiver &r) { r.closeAtRequest = 3; }),
       ObexFailure::Closed, ObexStage::Data, 0, 4, true},
      {"the link fails while the name's answer is awaited", with([](ScriptedReceiver &r) { r.failAtRequest = 1; }),
       ObexFailure::Receive, ObexStage::Name, 0, 2, false},
      {"an answer too short to be one", with([](ScriptedReceiver &r) { r.malformed = true; }),
       ObexFailure::Malformed, ObexStage::Connect, 0, 1, false},
      {"a data packet refused", with([](ScriptedReceiver &r) { r.answers = {-1, -1, 0xCB}; }),
       ObexFailure::Answer, ObexStage::Data, 0xCB, 3, true},
      {"the last packet answered with Continue", with([](ScriptedReceiver &r) { r.answers = {-1, -1, -1, 0x90}; }),
       ObexFailure::Answer, ObexStage::Data, 0x90, 4, true},
  };
  File(1500);  // two data packets
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    ObexPushResult res;
    EXPECT_FALSE(Push(c.r, &res));
    EXPECT_EQ(res.eFailure, c.failure);
    EXPECT_EQ(res.eStage, c.stage);
    EXPECT_EQ(res.bAnswer, c.answer);
    EXPECT_EQ(c.r.requests.size(), c.requests);
    EXPECT_EQ(res.bNameAccepted, c.nameAccepted);
  }
  // A file that cannot be opened: found out after the name was accepted.
  MemFsReset();
  ScriptedReceiver r;
  ObexPushResult res;
  EXPECT_FALSE(Push(r, &res));
  EXPECT_EQ(res.eFailure, ObexFailure::File);
  EXPECT_TRUE(res.bNameAccepted);
  EXPECT_EQ(r.requests.size(), 2u);
}

TEST_F(ObexPush, ProgressAfterEachAcceptedPacket) {
  File(3000);
  ScriptedReceiver r;
  r.wMaxPacket = 1024;
  std::vector<uint64_t> seen;
  struct Ctx {
    ScriptedReceiver *r;
    std::vector<uint64_t> *seen;
  } ctx{&r, &seen};
  ObexLink link{&ctx, [](void *c, const uint8_t *d, size_t n) { return ScriptedReceiver::Send(((Ctx *)c)->r, d, n); },
                [](void *c, uint8_t *b, size_t n) { return ScriptedReceiver::Receive(((Ctx *)c)->r, b, n); },
                [](void *c, uint64_t sent, uint64_t total) {
                  EXPECT_EQ(total, 3000u);
                  ((Ctx *)c)->seen->push_back(sent);
                }};
  ObexPushResult res;
  ASSERT_TRUE(ObexPushFile(&link, WSTR("vr_notes.txt"), path.c_str(), &res));
  EXPECT_EQ(seen, (std::vector<uint64_t>{1018, 2036, 3000}));
}

}  // namespace
