// The desktop side of the two handheld libraries (see desk.h).
#include "tools/vrdesk/desk.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "platform/platform.h"
#include "store/notedb.h"
#include "sync/app_link.h"
#include "sync/partner.h"
#include "sync/rapi_core.h"
#include "tools/vrdesk/transport.h"

namespace {

// The library's end of an in-process pipe as the remote API's stream. The
// library releases it when it is done; the harness owns the object.
class DeskStream final : public IRapiStream {
 public:
  explicit DeskStream(SyncStream *end) : end_(end) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    long n = --refs_;
    if (n == 0) end_->Release(end_->ctx);  // the desktop's reads end here
    return (ULONG)(n < 0 ? 0 : n);
  }
  HRESULT STDMETHODCALLTYPE Read(void *pv, ULONG cb, ULONG *pcbRead) override {
    bool ok = end_->Read(end_->ctx, pv, cb);
    if (pcbRead) *pcbRead = ok ? cb : 0;
    return ok ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void *pv, ULONG cb, ULONG *pcbWritten) override {
    bool ok = end_->Write(end_->ctx, pv, cb);
    if (pcbWritten) *pcbWritten = ok ? cb : 0;
    return ok ? S_OK : STG_E_CANTSAVE;
  }
  bool Released() const { return refs_ <= 0; }

 private:
  SyncStream *end_;
  std::atomic<long> refs_{1};
};

void ReleaseEnd(SyncStream *s) { s->Release(s->ctx); }

}  // namespace

std::wstring DeskProgramFolder() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring p(buf, n);
  size_t slash = p.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L".\\" : p.substr(0, slash + 1);
}

// ---------------------------------------------------------------------------
// RapiClient

RapiClient::~RapiClient() {
  if (mod_) FreeLibrary(mod_);
}

bool RapiClient::Load(const std::wstring &path) {
  mod_ = LoadLibraryW((path.empty() ? DeskProgramFolder() + L"vrrapidev.dll" : path).c_str());
  return mod_ != nullptr;
}

RapiExportFn RapiClient::Export(const char *name) const {
  return mod_ ? (RapiExportFn)(void *)GetProcAddress(mod_, name) : nullptr;
}

RapiResult RapiClient::Call(const char *name, const std::string &input) {
  RapiResult r;
  RapiExportFn fn = Export(name);
  if (!fn) {
    r.rc = 1;
    return r;
  }
  DWORD outLen = 0xDDDD;
  BYTE *out = (BYTE *)(uintptr_t)1;  // the export must clear what it does not fill
  std::string in = input;
  r.rc = fn((DWORD)in.size(), in.empty() ? nullptr : (BYTE *)&in[0], &outLen, &out, nullptr);
  if (out && out != (BYTE *)(uintptr_t)1) {
    r.output.assign((const char *)out, outLen);
    r.bLocalHeap = LocalSize(out) == outLen;
    LocalFree(out);
  } else if (out) {
    r.rc = 2;  // left untouched: a fault of the export
  }
  return r;
}

int RapiClient::CallWithoutStream(const char *name) {
  RapiExportFn fn = Export(name);
  return fn ? fn(0, nullptr, nullptr, nullptr, nullptr) : 1;
}

int RapiClient::SendToDevice(const std::string &data, std::vector<StreamPieceTrace> *trace) {
  RapiExportFn fn = Export("ReceiveSyncFileFromDesktop");
  if (!fn) return 1;
  StreamPipe pipe;
  DeskStream stream(pipe.EndA());
  std::thread desk([&] {
    SendFramedBytes(pipe.EndB(), data, trace);
    ReleaseEnd(pipe.EndB());
  });
  int rc = fn(0, nullptr, nullptr, nullptr, &stream);
  desk.join();
  bLastStreamReleased = stream.Released();
  return rc;
}

int RapiClient::SendRawToDevice(const std::string &raw, std::string *acks) {
  RapiExportFn fn = Export("ReceiveSyncFileFromDesktop");
  if (!fn) return 1;
  StreamPipe pipe;
  DeskStream stream(pipe.EndA());
  std::string got;
  std::thread desk([&] {
    SyncStream *b = pipe.EndB();
    b->Write(b->ctx, raw.data(), (uint32_t)raw.size());
    uint32_t ack;
    while (b->Read(b->ctx, &ack, 4)) got += Bytes(&ack, 4);  // until the library lets go
    ReleaseEnd(b);
  });
  int rc = fn(0, nullptr, nullptr, nullptr, &stream);
  desk.join();
  bLastStreamReleased = stream.Released();
  if (acks) *acks = got;
  return rc;
}

int RapiClient::ReceiveFromDevice(std::string *data, std::vector<StreamPieceTrace> *trace) {
  RapiExportFn fn = Export("SendSyncFileToDesktop");
  if (!fn) return 1;
  StreamPipe pipe;
  DeskStream stream(pipe.EndA());
  std::thread desk([&] {
    ReceiveFramedBytes(pipe.EndB(), 0, data, trace);  // the handheld ignores the value
    ReleaseEnd(pipe.EndB());
  });
  int rc = fn(0, nullptr, nullptr, nullptr, &stream);
  desk.join();
  bLastStreamReleased = stream.Released();
  return rc;
}

// ---------------------------------------------------------------------------
// SpHostClient

SpHostClient::~SpHostClient() {
  if (mod_) FreeLibrary(mod_);
}

bool SpHostClient::Load(const std::wstring &path) {
  mod_ = LoadLibraryW((path.empty() ? DeskProgramFolder() + L"vrspdev.dll" : path).c_str());
  if (!mod_) return false;
  InitObjType = (SpInitObjTypeFn)(void *)GetProcAddress(mod_, "InitObjType");
  ObjectNotify = (SpObjectNotifyFn)(void *)GetProcAddress(mod_, "ObjectNotify");
  GetObjTypeInfo = (SpGetObjTypeInfoFn)(void *)GetProcAddress(mod_, "GetObjTypeInfo");
  ReportStatus = (SpReportStatusFn)(void *)GetProcAddress(mod_, "ReportStatus");
  SyncData = (SpSyncDataFn)(void *)GetProcAddress(mod_, "SyncData");
  return InitObjType && ObjectNotify && GetObjTypeInfo && ReportStatus && SyncData;
}

namespace {
SpSyncRequest MakeRequest(uint32_t code, bool set, void *data, uint32_t size) {
  SpSyncRequest r;
  memset(&r, 0, sizeof r);
  wcscpy(r.szObjType, L"Velmorin");
  r.fSet = set;
  r.uCode = code;
  r.lpData = data;
  r.cbData = size;
  return r;
}
}  // namespace

uint32_t SpHostClient::Code(uint32_t code, bool set) {
  uint32_t v = 0xDDDDDDDD;
  SpSyncRequest r = MakeRequest(code, set, &v, 0);
  SyncData(&r);
  return r.cbData == 4 ? v : 0xDDDDDDDD;
}

void SpHostClient::Upload(const std::string &data, uint32_t chunk) {
  uint32_t total = (uint32_t)data.size();
  SpSyncRequest r = MakeRequest(1, true, &total, 4);
  SyncData(&r);
  std::string part;
  for (size_t off = 0; off < data.size(); off += chunk) {
    part = data.substr(off, chunk);
    r = MakeRequest(2, true, &part[0], (uint32_t)part.size());
    SyncData(&r);
  }
}

std::string SpHostClient::Download(uint32_t *announced) {
  uint32_t total = 0;
  SpSyncRequest r = MakeRequest(1, false, &total, 0);
  SyncData(&r);
  if (announced) *announced = r.cbData == 4 ? total : 0xDDDDDDDD;
  std::string out;
  std::vector<char> buf(4000);
  while (out.size() < total) {
    r = MakeRequest(2, false, buf.data(), (uint32_t)buf.size());
    SyncData(&r);
    if (r.cbData == 0 || r.cbData > buf.size()) break;
    out.append(buf.data(), r.cbData);
  }
  return out;
}

uint32_t SpHostClient::Request(uint16_t command, const std::string &payload, std::string *answer) {
  SyncRequestHeader h{kSyncRequestMagic, command, ClockNow()};
  Upload(Bytes(&h, sizeof h) + payload);
  uint32_t rc = Code(3);
  if (rc == 0 && answer) *answer = Download();
  return rc;
}

// ---------------------------------------------------------------------------
// The stand-in and the main window

HWND FindMainWindow() { return FindWindowW(APP_WINDOW_CLASS, APP_WINDOW_TITLE); }

HANDLE StartStandIn(const std::wstring &args) {
  std::wstring exe = DeskProgramFolder() + L"vrstandin.exe";
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  STARTUPINFOW si;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
  CloseHandle(pi.hThread);
  for (int i = 0; i < 200 && !FindMainWindow(); i++) {
    if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) break;
  }
  if (!FindMainWindow()) {
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    return nullptr;
  }
  return pi.hProcess;
}

void StopMainWindow(HANDLE process) {
  HWND w = FindMainWindow();
  if (w) PostMessageW(w, WM_CLOSE, 0, 0);
  if (process) {
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
  }
  for (int i = 0; i < 200 && FindMainWindow(); i++) Sleep(50);
}

// ---------------------------------------------------------------------------
// Message boxes of this process

namespace {
std::mutex g_BoxLock;
std::vector<ShownBox> g_Boxes;
std::atomic<bool> g_Watching{false};
std::thread g_Watcher;

BOOL CALLBACK CloseOurBoxes(HWND w, LPARAM) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  wchar_t cls[32] = {0};
  GetClassNameW(w, cls, 32);
  if (pid != GetCurrentProcessId() || wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(w)) return TRUE;
  ShownBox box;
  wchar_t text[1024] = {0}, caption[256] = {0};
  GetDlgItemTextW(w, 0xFFFF, text, 1024);  // the message box's text control
  GetWindowTextW(w, caption, 256);
  box.text = text;
  box.caption = caption;
  box.bOwned = GetWindow(w, GW_OWNER) != nullptr;
  {
    std::lock_guard<std::mutex> lock(g_BoxLock);
    g_Boxes.push_back(box);
  }
  // Pressing OK ends the box; wait until it has gone so it is read once.
  PostMessageW(w, WM_COMMAND, IDOK, 0);
  for (int i = 0; i < 100 && IsWindow(w) && IsWindowVisible(w); i++) Sleep(20);
  return TRUE;
}
}  // namespace

void StartBoxWatcher() {
  {
    std::lock_guard<std::mutex> lock(g_BoxLock);
    g_Boxes.clear();
  }
  g_Watching = true;
  g_Watcher = std::thread([] {
    while (g_Watching) {
      EnumWindows(CloseOurBoxes, 0);
      Sleep(50);
    }
  });
}

std::vector<ShownBox> StopBoxWatcher() {
  g_Watching = false;
  if (g_Watcher.joinable()) g_Watcher.join();
  std::lock_guard<std::mutex> lock(g_BoxLock);
  return g_Boxes;
}

// ---------------------------------------------------------------------------
// Registry

bool WriteDeviceSetup(const DeviceSetup &s) {
  std::wstring app = s.szAppFile.empty() ? DeskProgramFolder() + L"vrstandin.exe" : s.szAppFile;
  bool ok = RegistrySetString(REG_KEY_VELMORIN, REG_PATH, s.szDbFolder.c_str()) &&
            RegistrySetString(REG_KEY_VELMORIN, REG_DB_PATH, s.szDbFolder.c_str()) &&
            RegistrySetString(REG_KEY_VELMORIN, REG_APP_FILE, app.c_str()) &&
            RegistrySetString(REG_KEY_VELMORIN, REG_VER_DEV, s.szVersion.c_str());
  if (s.dwPartner)
    ok = RegistrySetDword(REG_KEY_PARTNERS, L"PCur", s.dwPartner) && ok;
  else
    RegistryDeleteValue(REG_KEY_PARTNERS, L"PCur");
  ok = RegistrySetString(REG_KEY_PARTNERS L"\\P1", L"PName", L"Office desktop") && ok;
  ok = RegistrySetString(REG_KEY_PARTNERS L"\\P2", L"PName", L"Home desktop") && ok;
  return ok;
}
