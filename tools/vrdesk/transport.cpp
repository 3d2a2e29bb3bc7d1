// The two ways of reaching the handheld (see transport.h).
#include "tools/vrdesk/transport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "sync/sp_core.h"
#include "tools/vrdesk/desk.h"

namespace {

// Each class here turns one step of a synchronisation into calls on a loaded library, and answers
// false with a text in *err when a call fails. This one hands data over in separate calls:
// SendToDevice for the input, then the export that works on it, then ReceiveFromDevice for the
// result. The other class puts command and payload into one request and checks the header of the
// answer. Open comes first in both, since it loads the library that the later steps use.
class RapiTransport : public Transport {
 public:
  bool Open(std::string *err) override {
    if (!r_.Load()) return Fail(err, "cannot load vrrapidev.dll");
    int rc = r_.Call("CheckRapiInvoke").rc;
    return rc == 0 || Fail(err, Format("CheckRapiInvoke returned %d", rc));
  }
  bool Info(uint32_t, uint32_t info[3], std::string *err) override {
    RapiResult res = r_.Call("SendDevDatabaseInfo");
    // The reply must be exactly 12 bytes, as the memcpy below fills all three 32-bit values of
    // info.
    if (res.rc || res.output.size() != 12) return Fail(err, Format("SendDevDatabaseInfo returned %d", res.rc));
    memcpy(info, res.output.data(), 12);
    return true;
  }
  bool List(std::string *list, std::string *err) override {
    // The export has to run before its result is fetched; && stops at the first failure, so *err
    // names the call that failed.
    return Rc(r_.Call("WriteShortInfoRecs").rc, "WriteShortInfoRecs", err) &&
           Rc(r_.ReceiveFromDevice(list), "SendSyncFileToDesktop", err);
  }
  bool Send(const std::string &entries, std::string *stream, std::string *err) override {
    return Rc(r_.SendToDevice(entries), "ReceiveSyncFileFromDesktop", err) &&
           Rc(r_.Call("WriteDevRecords").rc, "WriteDevRecords", err) &&
           Rc(r_.ReceiveFromDevice(stream), "SendSyncFileToDesktop", err);
  }
  bool Receive(const std::string &countedStream, std::string *err) override {
    return Rc(r_.SendToDevice(countedStream), "ReceiveSyncFileFromDesktop", err) &&
           Rc(r_.Call("ReadDevRecords").rc, "ReadDevRecords", err);
  }
  bool Delete(const std::string &entries, std::string *err) override {
    return Rc(r_.SendToDevice(entries), "ReceiveSyncFileFromDesktop", err) &&
           Rc(r_.Call("DeleteDevRecords").rc, "DeleteDevRecords", err);
  }
  bool Finish(uint32_t deskDbID, std::string *err) override {
    return Rc(r_.Call("UpdateDevSyncData", Bytes(&deskDbID, 4)).rc, "UpdateDevSyncData", err) &&
           Rc(r_.Call("CallDevAppToUpdate").rc, "CallDevAppToUpdate", err);
  }

 private:
  static bool Fail(std::string *err, const std::string &s) {
    *err = s;
    return false;
  }
  // Zero is success and leaves *err alone; a code of 5 from ReadDevRecords gives "ReadDevRecords
  // returned 5".
  static bool Rc(int rc, const char *what, std::string *err) {
    return rc == 0 || Fail(err, Format("%s returned %d", what, rc));
  }
  RapiClient r_;
};

// Open stores handler_ before its later checks, so Close is needed even after an Open that failed;
// no destructor here calls it.
class SpTransport : public Transport {
 public:
  bool Open(std::string *err) override {
    if (!h_.Load()) return Fail(err, "cannot load vrspdev.dll");
    if (!h_.InitObjType((LPWSTR)L"Velmorin", &handler_, 2) || !handler_) return Fail(err, "InitObjType refused");
    SpObjTypeInfo info;
    memset(&info, 0, sizeof info);
    // Set after the memset, which would otherwise wipe the size.
    info.cbStruct = sizeof info;
    wcscpy(info.szObjType, L"Velmorin");
    if (!h_.GetObjTypeInfo(&info)) return Fail(err, "GetObjTypeInfo refused");
    uint32_t version = h_.Code(0);
    if (version != kSpInterfaceVersion) return Fail(err, Format("code 0 answered %u", version));
    uint32_t rc = h_.Code(6);  // make sure the main program runs and is idle
    return rc == 0 || Fail(err, Format("code 6 answered 0x%08X", rc));
  }
  bool Info(uint32_t deskDbID, uint32_t info[3], std::string *err) override {
    std::string answer;
    // The payload is 104 bytes: 100 zeros, then the desktop id at offset 100.
    if (!Ask(SYNC_CMD_INFO, std::string(100, '\0') + Bytes(&deskDbID, 4), &answer, err)) return false;
    if (answer.size() != sizeof(DbInfoBlock)) return Fail(err, "information block of the wrong size");
    DbInfoBlock b;
    memcpy(&b, answer.data(), sizeof b);
    info[0] = b.dwDatabaseID;
    info[1] = b.dwDesktopDbID;
    info[2] = b.dwRecordCount;
    return true;
  }
  bool List(std::string *list, std::string *err) override { return Ask(SYNC_CMD_LIST, "", list, err); }
  bool Send(const std::string &entries, std::string *stream, std::string *err) override {
    return Ask(SYNC_CMD_SEND, entries, stream, err);
  }
  bool Receive(const std::string &countedStream, std::string *err) override {
    std::string answer;
    return Ask(SYNC_CMD_RECEIVE, countedStream, &answer, err);
  }
  bool Delete(const std::string &entries, std::string *err) override {
    std::string answer;
    return Ask(SYNC_CMD_DELETE, entries, &answer, err);
  }
  bool Finish(uint32_t deskDbID, std::string *err) override {
    std::string answer;
    if (!Ask(SYNC_CMD_FINISH, Bytes(&deskDbID, 4), &answer, err)) return false;
    // Reached only when the finish request succeeded; its own result is not looked at, so it
    // cannot make Finish fail.
    h_.Code(4, true);  // the end of the exchange, sending form
    return true;
  }
  void Close() override {
    // Clearing handler_ afterwards keeps a second Close from releasing it twice.
    if (handler_) handler_->Release();
    handler_ = nullptr;
    // The pointer is tested because Close may follow an Open that could not load the library.
    if (h_.InitObjType) h_.InitObjType(nullptr, nullptr, 0);
  }

 private:
  static bool Fail(std::string *err, const std::string &s) {
    *err = s;
    return false;
  }
  // One request; the answer's payload in *payload.
  bool Ask(uint16_t command, const std::string &payload, std::string *out, std::string *err) {
    std::string answer;
    uint32_t rc = h_.Request(command, payload, &answer);
    if (rc) return Fail(err, Format("command %u: code 3 answered 0x%08X", command, rc));
    SyncAnswerHeader h;
    // An answer of just the header is valid and gives an empty payload; a shorter one would make
    // the memcpy read past its end.
    if (answer.size() < sizeof h) return Fail(err, Format("command %u: no answer", command));
    memcpy(&h, answer.data(), sizeof h);
    if (h.wMagic != kSyncAnswerMagic || h.wCommand != command)
      return Fail(err, Format("command %u: answer 0x%04X for command %u", command, h.wMagic, h.wCommand));
    *out = answer.substr(sizeof h);
    return true;
  }
  SpHostClient h_;
  ISpObjHandler *handler_ = nullptr;
};

}  // namespace

// Names match exactly, so "RAPI" gives nullptr. The caller owns the object and still has to call
// Open.
std::unique_ptr<Transport> MakeTransport(const std::string &library) {
  if (library == "rapi") return std::unique_ptr<Transport>(new RapiTransport());
  if (library == "sp") return std::unique_ptr<Transport>(new SpTransport());
  return nullptr;
}

// The explicit length keeps zero bytes: the four bytes of a uint32_t 1 all survive, zeros
// included.
std::string Bytes(const void *p, size_t n) { return std::string((const char *)p, n); }

std::string Format(const char *fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  // Longer text is cut: 2000 characters come back as the first 1023, the last byte holding the
  // ending zero.
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}
