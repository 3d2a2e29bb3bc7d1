// vrdesk.exe: the desktop companion's side of a synchronisation, for trying
// and testing the two handheld libraries beside it.
//
//   vrdesk session rapi|sp [--db FOLDER] [--partner N] [--desk-id HEX] [--standin]
//       runs a whole two-way session through vrrapidev.dll or vrspdev.dll
//       and prints what moved. --db writes the handheld's registry values
//       for that database folder first ("Path", "DbPath", "AppFile" naming
//       vrstandin.exe, "VerDev", partner --partner, default 1); --partner
//       alone sets the current partner ("PCur"). --standin
//       starts vrstandin.exe for the session when no main window is there
//       and closes it afterwards; otherwise whatever window of class
//       "VELMORIN" titled "Velmorin" runs answers.
//   vrdesk sync FOLDER [--via rapi|sp] [--partner N] [--desktop NAME]
//       keeps the handheld's notes in FOLDER as text files, both ways,
//       through vrrapidev.dll (default) or vrspdev.dll; --partner sets the
//       current partner ("PCur") first, which is 1 when none is set;
//       --desktop looks for the main window on that Wine desktop (the run
//       command's is "Velmorin").
//   vrdesk seed FOLDER
//       creates a database in FOLDER with a folder and a few notes.
//   vrdesk exports
//       lists whether each export of both libraries is there by name.
//   vrdesk close
//       closes the main window (the stand-in, or the main program).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "store/notedb.h"
#include "sync/partner.h"
#include "tools/vrdesk/desk.h"
#include "tools/vrdesk/folder_sync.h"

namespace {

const char *const kRapiExports[] = {
    "SendDevDatabaseInfo", "MarkDevRecordsAsNew",        "DelOldDevDatabase",     "CallDevAppToUpdate",
    "CheckRapiInvoke",     "UpdateDevSyncData",          "WriteShortInfoRecs",    "ReceiveSyncFileFromDesktop",
    "SendSyncFileToDesktop", "TestFillDevSyncFile",      "ReadDevRecords",        "WriteDevRecords",
    "DeleteDevRecords"};

int Usage() {
  fprintf(stderr,
          "usage: vrdesk sync FOLDER [--via rapi|sp] [--partner N] [--desktop NAME]\n"
          "       vrdesk session rapi|sp [--db FOLDER] [--partner N] [--desk-id HEX] [--standin]\n"
          "       vrdesk seed FOLDER\n"
          "       vrdesk exports\n"
          "       vrdesk close\n");
  return 2;
}

std::wstring WithSlash(std::wstring s) {
  if (!s.empty() && s.back() != L'\\' && s.back() != L'/') s += L'\\';
  return s;
}

bool AddNote(NoteDatabase *db, uint32_t parent, bool folder, const char *title, const std::string &body, uint32_t *id) {
  ItemRecord r;
  ClearRecord(&r);
  r.dwID = *id = NewItemID(db);
  r.dwParentID = parent;
  r.bFolder = folder;
  WideCopy(r.szTitle, kTitleChars, Utf8ToWide(title));
  r.dtCreated = r.dtModified = ClockNow();
  std::string b = body + '\0';
  r.dwNoteLen = (uint32_t)b.size();
  r.pcNoteBuf = (char *)malloc(b.size());
  memcpy(r.pcNoteBuf, b.data(), b.size());
  return WriteRecordInfo(db, IDX_SLOTS, &r, FieldMaskAll(), WRF_NEW | WRF_FREE_BODY);
}

int Seed(const std::wstring &folder) {
  g_StoreHost.bWriteRegistry = false;
  g_StoreHost.bShowProgress = false;
  NoteDatabase db;
  if (!OpenDatabase(&db, WithSlash(folder).c_str(), false)) return 1;
  uint32_t f, id;
  bool ok = AddNote(&db, kRootFolderID, true, "Projects", "", &f) &&
            AddNote(&db, f, false, "Garden plan", "Garden plan\r\nBeans, peas and a row of leeks.", &id) &&
            AddNote(&db, f, false, "Reading list", "Reading list\r\nThree books for the summer.", &id) &&
            AddNote(&db, kRootFolderID, false, "Shopping", "Shopping\r\nBread, milk, apples.", &id) &&
            AddNote(&db, kBasketID, false, "Old note", "Old note\r\nDeleted last week.", &id) && SaveIndexes(&db);
  printf("seed: %u records in %ls\n", db.dwRecNum, folder.c_str());
  return ok ? 0 : 1;
}

int FolderSyncCommand(const std::vector<std::wstring> &args) {
  std::wstring folder;
  std::string library = "rapi";
  uint32_t partner = 0;
  std::wstring desktop;
  for (size_t i = 1; i < args.size(); i++) {
    if (args[i] == L"--via" && i + 1 < args.size())
      library = WideToUtf8(WideString(args[i + 1].begin(), args[i + 1].end())), i++;
    else if (args[i] == L"--partner" && i + 1 < args.size())
      partner = (uint32_t)wcstoul(args[++i].c_str(), nullptr, 10);
    else if (args[i] == L"--desktop" && i + 1 < args.size())
      desktop = args[++i];
    else if (folder.empty() && args[i].compare(0, 2, L"--") != 0)
      folder = args[i];
    else
      return Usage();
  }
  if (folder.empty() || (library != "rapi" && library != "sp") || (partner != 0 && partner != 1 && partner != 2))
    return Usage();
  if (!desktop.empty()) {
    // The libraries find the main window on the calling thread's desktop.
    HDESK d = OpenDesktopW(desktop.c_str(), 0, FALSE, GENERIC_ALL);
    if (!d || !SetThreadDesktop(d)) {
      fprintf(stderr, "vrdesk: cannot open the desktop %ls\n", desktop.c_str());
      return 1;
    }
  }
  // The connection names the current partner, as ActiveSync does.
  uint32_t current = 0;
  if (partner)
    RegistrySetDword(REG_KEY_PARTNERS, L"PCur", partner);
  else if (!RegistryGetDword(REG_KEY_PARTNERS, L"PCur", &current) || current == 0)
    RegistrySetDword(REG_KEY_PARTNERS, L"PCur", 1);
  wchar_t full[MAX_PATH];
  DWORD n = GetFullPathNameW(folder.c_str(), MAX_PATH, full, nullptr);
  if (n == 0 || n >= MAX_PATH) {
    fprintf(stderr, "vrdesk: bad folder name\n");
    return 2;
  }
  printf("sync %ls through %s\n", full, library == "rapi" ? "vrrapidev.dll" : "vrspdev.dll");
  fflush(stdout);
  FolderSyncResult r = SyncFolder(full, library);
  for (const std::string &line : r.lines) printf("%s\n", line.c_str());
  printf("sync: %s\n", r.ok ? "complete" : "FAILED");
  return r.ok ? 0 : 1;
}

int Exports() {
  RapiClient r;
  SpHostClient sp;
  bool ok = r.Load();
  printf("vrrapidev.dll: %s\n", ok ? "loaded" : "missing");
  for (const char *name : kRapiExports) {
    bool there = r.Export(name) != nullptr;
    ok = ok && there;
    printf("  %-28s %s\n", name, there ? "ok" : "MISSING");
  }
  bool spOk = sp.Load();
  printf("vrspdev.dll: %s\n", spOk ? "loaded, InitObjType ObjectNotify GetObjTypeInfo ReportStatus SyncData" : "MISSING");
  return ok && spOk ? 0 : 1;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::wstring> args(argv + 1, argv + argc);
  LocalFree(argv);
  if (args.empty()) return Usage();
  if (args[0] == L"seed") return args.size() == 2 ? Seed(args[1]) : Usage();
  if (args[0] == L"exports") return Exports();
  if (args[0] == L"sync") return FolderSyncCommand(args);
  if (args[0] == L"close") {
    bool was = FindMainWindow() != nullptr;
    StopMainWindow();
    printf("%s\n", was ? "main window closed" : "no main window");
    return FindMainWindow() ? 1 : 0;
  }
  if (args[0] != L"session" || args.size() < 2) return Usage();

  std::string library = WideToUtf8(WideString(args[1].begin(), args[1].end()));
  DeviceSetup setup;
  bool standIn = false, partnerGiven = false;
  uint32_t deskId = 0x4445534B;
  for (size_t i = 2; i < args.size(); i++) {
    if (args[i] == L"--db" && i + 1 < args.size())
      setup.szDbFolder = WithSlash(args[++i]);
    else if (args[i] == L"--partner" && i + 1 < args.size()) {
      setup.dwPartner = (uint32_t)wcstoul(args[++i].c_str(), nullptr, 10);
      partnerGiven = true;
    }
    else if (args[i] == L"--desk-id" && i + 1 < args.size())
      deskId = (uint32_t)wcstoul(args[++i].c_str(), nullptr, 16);
    else if (args[i] == L"--standin")
      standIn = true;
    else
      return Usage();
  }
  if (!setup.szDbFolder.empty() && !WriteDeviceSetup(setup)) {
    fprintf(stderr, "vrdesk: cannot write the registry values\n");
    return 1;
  }
  if (setup.szDbFolder.empty() && partnerGiven) RegistrySetDword(REG_KEY_PARTNERS, L"PCur", setup.dwPartner);
  HANDLE standInProcess = nullptr;
  if (standIn && !FindMainWindow()) {
    standInProcess = StartStandIn();
    if (!standInProcess) {
      fprintf(stderr, "vrdesk: cannot start vrstandin.exe\n");
      return 1;
    }
    printf("vrstandin.exe started\n");
  }
  SessionReport rep = RunSession(library, deskId);
  for (const std::string &line : rep.lines) printf("%s\n", line.c_str());
  if (standInProcess) {
    StopMainWindow(standInProcess);
    printf("vrstandin.exe closed\n");
  }
  printf("session through %s: %s\n", library.c_str(), rep.ok ? "complete" : "FAILED");
  return rep.ok ? 0 : 1;
}
