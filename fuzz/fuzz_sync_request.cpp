// Fuzz target: a sync request file through ProcessSyncRequest on a small
// database in memory. The first byte picks the command (1 to 8, or the raw
// header from the input) and the partner; the rest is the payload. No
// input may crash, hang or leave the database unsound by the checker.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/report.h"
#include "store/checker.h"
#include "store/busy_state.h"
#include "store/maintenance.h"
#include "sync/device_sync.h"
#include "sync/partner.h"
#include "tests/support/dbops.h"

namespace {

const WideString kFolder = Utf8ToWide(std::string("/db") + (char)kPathSep);
const WideChar *const kFiles[3] = {DB_TABLE_FILE, DB_BLOB_FILE, DB_INDEX_FILE};
std::map<WideString, std::string> g_Start;

void Quiet(void *, const WideChar *) {}

void Setup() {
  SetFileSystem(MemoryFileSystem());
  g_StoreHost = StoreHost();
  g_StoreHost.bWriteRegistry = false;
  g_StoreHost.bShowProgress = false;
  ReportHooks hooks{};
  hooks.Error = Quiet;
  SetReportHooks(&hooks);
  ClockSetFake(46369.5, 0);
  RandomSeed(5);
  NoteDatabase db;
  OpenDatabase(&db, kFolder.c_str(), false);
  uint32_t f = AddItem(&db, kRootFolderID, "folder", true, 20001);
  AddItem(&db, f, "inside", false, 20002);
  AddItem(&db, kRootFolderID, std::string(300, 'x'), false, 20003);
  AddItem(&db, kBasketID, "binned", false, 20004);
  AddItem(&db, f, "sub", true, 20005);
  SaveIndexes(&db);
  CloseDatabase(&db);
  for (const WideChar *n : kFiles) MemFsGetFile(kFolder + n, &g_Start[kFolder + n]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size < 1) return 0;
  MemFsReset();
  for (auto &kv : g_Start) MemFsSetFile(kv.first, kv.second);
  uint8_t pick = data[0];
  std::string request;
  if ((pick & 0x0F) == 0) {
    request.assign((const char *)data + 1, size - 1);  // the header as given
  } else {
    SyncRequestHeader h{kSyncRequestMagic, (uint16_t)(1 + (pick & 0x0F) % 8), 0};
    request.assign((const char *)&h, sizeof h);
    request.append((const char *)data + 1, size - 1);
  }
  Partners.dwCurPartner = (pick >> 4) % 3;
  DatabaseBusy = false;
  NoteDatabase db;
  if (!OpenDatabase(&db, kFolder.c_str(), false)) abort();
  SyncHost host;
  host.pDb = &db;
  host.szDataPath = WSTR("/vrsp_data.snc");
  host.szWorkPath = WSTR("/vrsp_work.snc");
  host.bSetSyncProc = false;
  MemFsSetFile(host.szDataPath, request);
  ProcessSyncRequest(&host);
  CloseDatabase(&db);
  CheckReport report;
  if (!CheckDatabase(kFolder.c_str(), &report)) {
    for (auto &p : report.problems) fprintf(stderr, "%s\n", p.c_str());
    abort();
  }
  return 0;
}
