// `vrdesk sync FOLDER` (see folder_sync.h).
#include "tools/vrdesk/folder_sync.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "platform/platform.h"
#include "store/dbformat.h"
#include "sync/partner.h"
#include "sync/sync_files.h"
#include "tools/vrdesk/folder_plan.h"
#include "tools/vrdesk/transport.h"

namespace {

// Brings a folder of text files and the handheld's records into step in both directions.
// FolderSync::Steps runs the whole course: it loads the state file, scans the folder, lists the
// records, fetches the bodies the plan needs, has the plan made, and then writes the handheld
// first and the folder second. Fetch fills recs_ and bodies_, from which ApplyHandheld later
// builds its updates, while ApplyDesktop and Now share the list of moves already made. The state
// file is marked incomplete before the handheld's states move and gets its final contents after
// both sides are written, so an interrupted run can be recognised.
constexpr uint32_t kRoot = 1, kBasket = 2;
// ScanFolder skips every name that begins with this, so a temporary file left by an interrupted
// run is not taken for a note.
const wchar_t kTempPrefix[] = L".vrdesk-";

std::wstring W(const std::string &utf8) {
  WideString w = Utf8ToWide(utf8);
  return std::wstring(w.begin(), w.end());
}
std::string U(const std::wstring &w) { return WideToUtf8(WideString(w.begin(), w.end())); }

// A path of the plan ('/' separated, relative) in the folder.
std::wstring Full(const std::wstring &root, const std::string &rel) {
  std::wstring p = root + W(rel);
  for (wchar_t &c : p)
    if (c == L'/') c = L'\\';
  return p;
}

bool ReadFileBytes(const std::wstring &path, std::string *out) {
  // Sharing for writing lets a note be read while another program has it open for writing.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  // The limit of 1 GiB keeps the size within the DWORD that ReadFile takes. A larger file counts
  // as unreadable.
  bool ok = GetFileSizeEx(h, &size) && size.QuadPart < 0x40000000;
  if (ok) {
    out->assign((size_t)size.QuadPart, '\0');
    DWORD got = 0;
    // An empty file succeeds without a read, and a short read is a failure. After a failure *out
    // may hold zeros or part of the file, so callers must go by the result.
    ok = out->empty() || (ReadFile(h, &(*out)[0], (DWORD)out->size(), &got, nullptr) && got == out->size());
  }
  CloseHandle(h);
  return ok;
}

// Written beside the target and moved over it, so that a file is either
// the old one or the new one.
bool WriteFileBytes(const std::wstring &root, const std::wstring &path, const std::string &bytes) {
  // The name is fixed and lies in the root whatever directory the target is in, so one write must
  // end before the next begins. The move has no leave to copy, so it works only within one volume.
  std::wstring tmp = root + kTempPrefix + L"write.tmp";
  HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  bool ok = bytes.empty() || (WriteFile(h, bytes.data(), (DWORD)bytes.size(), &put, nullptr) && put == bytes.size());
  // The flush stands on the left of && so that it runs even after a failed write. The bytes must
  // reach the disk before the new name does.
  ok = FlushFileBuffers(h) && ok;
  // The handle was opened without sharing, so it has to be closed before the file can be moved.
  CloseHandle(h);
  ok = ok && MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(tmp.c_str());
  return ok;
}

// True for files and directories alike. Any failure to read the attributes counts as absent.
bool Exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Every directory, ".txt" file and other file below the folder, parents
// first; the state file and this program's own files left out.
bool ScanFolder(const std::wstring &root, const std::string &rel, std::vector<DesktopEntry> *out, std::string *err) {
  std::wstring dir = rel.empty() ? root : Full(root, rel) + L"\\";
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileW((dir + L"*").c_str(), &fd);
  if (f == INVALID_HANDLE_VALUE) {
    *err = "cannot read the folder " + U(dir);
    return false;
  }
  // Subdirectories are gathered and entered after the search handle is closed. One search is open
  // at a time, and a directory's own entry comes before those of its contents.
  std::vector<std::string> subdirs;
  do {
    std::wstring name = fd.cFileName;
    if (name == L"." || name == L".." || name.compare(0, wcslen(kTempPrefix), kTempPrefix) == 0) continue;
    // The state file is known by name in the root alone. The same name further down is an ordinary
    // entry.
    if (rel.empty() && U(name) == kDeskStateFileName) continue;
    DesktopEntry e;
    e.path = rel.empty() ? U(name) : rel + "/" + U(name);
    // Tested before the directory attribute because a junction carries both, and following one
    // could lead out of the folder or round in a circle.
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      e.kind = DESK_OTHER;  // links are not followed
    } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      e.kind = DESK_DIR;
      subdirs.push_back(e.path);
    } else if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".txt") == 0) {
      // The length test means that a file named just ".txt" is not a note.
      e.kind = DESK_NOTE;
      // One unreadable note ends the whole scan, so the plan is not made from an incomplete
      // picture of the folder.
      if (!ReadFileBytes(dir + name, &e.bytes)) {
        FindClose(f);
        *err = "cannot read " + e.path;
        return false;
      }
    }
    out->push_back(e);
  } while (FindNextFileW(f, &fd));
  FindClose(f);
  for (const std::string &d : subdirs)
    if (!ScanFolder(root, d, out, err)) return false;
  return true;
}

// The record stream of a send: records with the bodies asked for.
bool ParseRecords(const std::string &stream, const std::vector<bool> &withBody, std::vector<ItemRecord> *recs,
                  std::vector<std::string> *bodies) {
  // Nothing in the stream marks where a body follows, so withBody must match the request entry by
  // entry. Two records with bodies of 5 and 0 bytes need exactly 2 * kRecordSize + 5 bytes, and
  // anything over or short gives false. recs and bodies grow together, with an empty string for a
  // record without a body.
  size_t off = 0;
  for (bool body : withBody) {
    if (off + kRecordSize > stream.size()) return false;
    ItemRecord r;
    memcpy(&r, stream.data() + off, kRecordSize);
    // The pointer value came with the record's bytes and means nothing in this process.
    r.pcNoteBuf = nullptr;
    off += kRecordSize;
    std::string b;
    if (body) {
      if (off + r.dwNoteLen > stream.size()) return false;
      b = stream.substr(off, r.dwNoteLen);
      off += r.dwNoteLen;
    }
    recs->push_back(r);
    bodies->push_back(b);
  }
  return off == stream.size();
}

std::string TitleOf(const ItemRecord &r) {
  return WideToUtf8(WideString(r.szTitle, r.szTitle + WideLenBounded(r.szTitle, kTitleChars)));
}

// A stored body without its NUL.
std::string BodyText(const std::string &stored) {
  // Stored "abc" plus NUL is 4 bytes and gives 3. A body without a NUL comes back whole.
  // ApplyHandheld puts the NUL back when it writes.
  size_t nul = stored.find('\0');
  return nul == std::string::npos ? stored : stored.substr(0, nul);
}

class FolderSync {
 public:
  FolderSync(const std::wstring &folder, const std::string &library) : library_(library) {
    root_ = folder;
    // Full, Rel and WriteFileBytes append to root_ or cut it off without a check, so it must end
    // in a separator.
    if (!root_.empty() && root_.back() != L'\\' && root_.back() != L'/') root_ += L'\\';
  }
  FolderSyncResult Run();

 private:
  // Always returns false, so a caller can stop with "return Fail(...)" or note the failure with
  // "ok = Fail(...)" and go on.
  bool Fail(const std::string &what) {
    res_.lines.push_back("FAILED: " + what);
    return false;
  }
  bool Steps();
  bool Fetch(const std::vector<uint32_t> &ids, bool bodies);
  bool WriteState(const DeskState &s);
  bool ApplyHandheld(const DeskPlan &plan, double now);
  bool ApplyDesktop(const DeskPlan &plan);
  std::wstring Now(const std::string &rel);
  std::string Rel(const std::wstring &full);
  bool MoveAside(const std::string &rel);

  std::wstring root_;
  std::string library_;
  std::unique_ptr<Transport> t_;
  FolderSyncResult res_;
  std::map<uint32_t, ItemRecord> recs_;       // every record listed, as sent
  std::map<uint32_t, std::string> bodies_;    // the bodies fetched, as stored
  std::map<uint32_t, uint16_t> states_;       // the partner's state when listed
  // Pairs of old and new relative path in the order of the moves. Now replays them in that order,
  // so entries must be appended and not sorted.
  std::vector<std::pair<std::string, std::string>> moved_;  // folder moves done so far
  int aside_ = 0;
};

bool FolderSync::Fetch(const std::vector<uint32_t> &ids, bool bodies) {
  if (ids.empty()) return true;
  // With the desktop saying "no record" and the handheld "Sync", a record
  // comes without its body and keeps its state; with both "Sync" it comes
  // with its body and becomes Sync.
  std::string request;
  for (uint32_t id : ids) {
    ShortInfoRec e{0, id, bodies ? (uint16_t)SYNC_SYNC : kNoRecordState, SYNC_SYNC, 0, 0};
    request += Bytes(&e, sizeof e);
  }
  std::string stream, err;
  if (!t_->Send(request, &stream, &err)) return Fail("send: " + err);
  std::vector<bool> withBody(ids.size(), bodies);
  std::vector<ItemRecord> recs;
  std::vector<std::string> got;
  // The maps are touched only after the whole stream has parsed, so a bad answer leaves them as
  // they were. A fetch with bodies replaces the record as well, which keeps record and body of the
  // same moment.
  if (!ParseRecords(stream, withBody, &recs, &got)) return Fail("send: the records that came back do not add up");
  for (size_t i = 0; i < recs.size(); i++) {
    recs_[recs[i].dwID] = recs[i];
    if (bodies) bodies_[recs[i].dwID] = got[i];
  }
  return true;
}

bool FolderSync::WriteState(const DeskState &s) {
  std::wstring path = root_ + W(kDeskStateFileName);
  std::string text = FormatDeskState(s), old;
  // Unchanged text is not written again, which also makes repeated calls with the same state
  // cheap.
  if (ReadFileBytes(path, &old) && old == text) return true;
  if (!WriteFileBytes(root_, path, text)) return Fail("cannot write " + U(path));
  // WriteFileBytes replaces the file with a new one of normal attributes, so the hidden attribute
  // has to be set after each write.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
  return true;
}

bool FolderSync::ApplyHandheld(const DeskPlan &plan, double now) {
  // Updates need the whole record with its body.
  std::vector<uint32_t> missing;
  // The first listing brought records without bodies. An update sends the record whole, so a mere
  // move needs the old body too.
  for (const HandheldWrite &w : plan.handheld)
    if (!w.bNew && !bodies_.count(w.dwID)) missing.push_back(w.dwID);
  if (!Fetch(missing, true)) return false;
  std::string stream;
  uint32_t count = 0;
  for (const HandheldWrite &w : plan.handheld) {
    ItemRecord r;
    std::string body;
    if (w.bNew) {
      memset(&r, 0, sizeof r);
      r.dwID = w.dwID;
      r.bFolder = w.bFolder;
      r.dtCreated = r.dtModified = now;
      r.dwIcon = w.bFolder ? ICON_FOLDER : ICON_NOTE;
      WideCopy(r.szTitle, kTitleChars, Utf8ToWide(w.title));
      // The NUL counts in dwNoteLen: "abc" gives 4 and an empty note 1, while a new folder has
      // length 0.
      if (!w.bFolder) body = w.body + '\0';
    } else {
      // Starting from the fetched record keeps the fields that the plan does not change, such as
      // the creation time and the icon.
      r = recs_.at(w.dwID);
      body = bodies_.at(w.dwID);
      if (w.bTitle) WideCopy(r.szTitle, kTitleChars, Utf8ToWide(w.title));
      if (w.bBody) body = w.body + '\0';
      // A move or a new position alone leaves the modification time as it was.
      if (w.bTitle || w.bBody) r.dtModified = now;
    }
    r.dwParentID = w.dwParentID;
    r.dwPosition = w.dwPosition;
    r.dwNoteLen = (uint32_t)body.size();
    r.pcNoteBuf = nullptr;
    stream += Bytes(&r, kRecordSize) + body;
    count++;
  }
  if (!count) return true;
  std::string err;
  // The handheld gets one block: a 4-byte count, then each record followed directly by its body.
  if (!t_->Receive(Bytes(&count, 4) + stream, &err)) return Fail("receive: " + err);
  return true;
}

std::string FolderSync::Rel(const std::wstring &full) {
  std::string rel = U(full.substr(root_.size()));
  for (char &c : rel)
    if (c == '\\') c = '/';
  return rel;
}

// Where an item of the scan is now, after the folder moves made so far.
std::wstring FolderSync::Now(const std::string &rel) {
  // Each move applies to the result of the ones before. After a to b and b/x to c, "a/x/n.txt"
  // becomes "b/x/n.txt" and then "c/n.txt". The added "/" keeps a move of "a" from catching "ab".
  std::string path = rel;
  for (const auto &m : moved_)
    if (path == m.first || path.compare(0, m.first.size() + 1, m.first + "/") == 0)
      path = m.second + path.substr(m.first.size());
  return Full(root_, path);
}

// Something stands where an item goes and moves away later: it waits under
// a name of this program meanwhile.
bool FolderSync::MoveAside(const std::string &rel) {
  std::string aside = U(kTempPrefix) + "aside-" + std::to_string(++aside_);
  if (!MoveFileW(Full(root_, rel).c_str(), Full(root_, aside).c_str())) return false;
  // Recorded so that Now finds the item, and whatever lies below it, when its own turn in the plan
  // comes.
  moved_.emplace_back(rel, aside);
  return true;
}

bool FolderSync::ApplyDesktop(const DeskPlan &plan) {
  bool ok = true;
  // Deletions come first to free names for the items that follow. A failure here or below is noted
  // and the rest still goes on.
  for (const std::string &f : plan.deleteFiles)
    if (!DeleteFileW(Full(root_, f).c_str())) ok = Fail("cannot delete " + f);
  for (const DesktopItem &d : plan.desktop) {
    std::wstring to = Full(root_, d.to);
    std::wstring from = d.from.empty() ? std::wstring() : Now(d.from);
    // The comparison ignores case because in a rename from Note.txt to note.txt the file found at
    // the target is the item itself and must not be set aside. The exact comparison below still
    // lets that rename happen.
    if (!from.empty() && _wcsicmp(from.c_str(), to.c_str()) != 0 && Exists(to) && !MoveAside(d.to)) {
      ok = Fail("cannot make room for " + d.to);
      continue;
    }
    if (!from.empty() && from != to) {
      if (!MoveFileW(from.c_str(), to.c_str())) {
        ok = Fail("cannot move " + d.from + " to " + d.to);
        continue;
      }
      // The first half is where the folder stood just before this move, not its path in the scan,
      // because Now applies the moves one after another. A moved file changes no other item's path
      // and needs no entry.
      if (d.bFolder) moved_.emplace_back(Rel(from), d.to);
    }
    if (d.bFolder) {
      // CreateDirectoryW makes one level, so the plan must list a parent before its children.
      if (!Exists(to) && !CreateDirectoryW(to.c_str(), nullptr)) ok = Fail("cannot create " + d.to);
    } else if (d.bWrite && !WriteFileBytes(root_, to, d.bytes)) {
      ok = Fail("cannot write " + d.to);
    }
  }
  // Directories go last, once items have moved out of them. RemoveDirectoryW refuses one that is
  // not empty, and that is reported without counting as a failure.
  for (const std::string &dir : plan.deleteDirs)
    if (!RemoveDirectoryW(Now(dir).c_str()))
      res_.lines.push_back("kept the directory " + dir + ": it holds files other than notes");
  return ok;
}

bool FolderSync::Steps() {
  if (!Exists(root_) && !CreateDirectoryW(root_.c_str(), nullptr)) return Fail("cannot create the folder " + U(root_));
  DeskState state;
  std::string text;
  bool haveState = ReadFileBytes(root_ + W(kDeskStateFileName), &text);
  if (haveState && !ParseDeskState(text, &state))
    return Fail(std::string(kDeskStateFileName) + " in the folder is damaged; move it away to start afresh");
  if (!haveState) {
    // Zero is drawn again, so a new folder's ID is never 0.
    do state.dwDesktopID = RandomU32();
    while (!state.dwDesktopID);
  }

  DeskInputs in;
  std::string err;
  // The scan comes before the connection, so an unreadable folder ends the run before the handheld
  // is approached.
  if (!ScanFolder(root_, "", &in.desktop, &err)) return Fail(err);

  t_ = MakeTransport(library_);
  if (!t_) return Fail("unknown library " + library_ + " (rapi or sp)");
  if (!t_->Open(&err)) return Fail("open: " + err);
  uint32_t info[3];
  if (!t_->Info(state.dwDesktopID, info, &err)) return Fail("information: " + err);
  if (haveState && state.dwDatabaseID != info[0] && !state.entries.empty()) {
    res_.lines.push_back(Format("the folder was last synchronised with handheld database %08X, this is %08X: "
                                "everything counts as new on both sides",
                                state.dwDatabaseID, info[0]));
    state.entries.clear();
  }
  // The old base is trusted only if the last run finished, the database is the same and the
  // handheld's last recorded partner was this folder. This must be worked out before the next line
  // overwrites the stored database ID.
  in.bTrusted = haveState && state.bComplete && state.dwDatabaseID == info[0] && info[1] == state.dwDesktopID;
  state.dwDatabaseID = info[0];
  in.base = state;

  std::string list;
  if (!t_->List(&list, &err)) return Fail("list: " + err);
  std::vector<uint32_t> ids;
  for (size_t off = 0; off + sizeof(ShortInfoRec) <= list.size(); off += sizeof(ShortInfoRec)) {
    ShortInfoRec e;
    memcpy(&e, list.data() + off, sizeof e);
    ids.push_back(e.dwID);
    // Taken from the list, since a later fetch with bodies changes the state on the handheld.
    states_[e.dwID] = e.wDevState;
  }
  if (!Fetch(ids, false)) return false;
  for (uint32_t id : ids) {
    const ItemRecord &r = recs_.at(id);
    HandheldItem h;
    h.dwID = id;
    h.dwParentID = r.dwParentID;
    h.bFolder = r.bFolder != 0;
    h.bEncrypted = (r.dwAttributes & ATTR_ENCRYPTED) != 0;
    h.title = TitleOf(r);
    h.bState = (uint8_t)states_[id];
    h.dwPosition = r.dwPosition;
    h.dtModified = r.dtModified;
    in.handheld.push_back(h);
  }

  // From here on the handheld's states move: until the end the state file
  // says that this synchronisation did not finish.
  std::vector<uint32_t> need = BodiesNeeded(in);
  if (!need.empty()) {
    DeskState running = state;
    running.bComplete = false;
    // The state file is written first. Should the fetch break off, some records may already be
    // marked Sync, and the incomplete mark keeps the next run from trusting those states.
    if (!WriteState(running) || !Fetch(need, true)) return false;
    for (HandheldItem &h : in.handheld)
      if (bodies_.count(h.dwID)) {
        h.bHasBody = true;
        h.body = BodyText(bodies_[h.dwID]);
      }
  }
  // The moment the records written below carry, known to the plan so that
  // the state file holds it.
  in.dtNow = ClockNow();
  // New IDs run from 10000 to 0x7FFF270F, so the top bit stays clear.
  DeskPlan plan = PlanFolderSync(in, [] { return 10000 + RandomU32() % 0x7FFF0000u; });
  if (!plan.handheld.empty()) {
    DeskState running = state;
    running.bComplete = false;
    // Covers a plan that writes to the handheld without having needed bodies. If the mark is
    // already there, WriteState finds the same text and does nothing.
    if (!WriteState(running)) return false;
  }
  for (const std::string &line : plan.report) res_.lines.push_back(line);
  // If the handheld does not take the records, the folder is left untouched.
  if (!ApplyHandheld(plan, in.dtNow)) return false;
  bool deskOk = ApplyDesktop(plan);
  plan.state.dwDesktopID = state.dwDesktopID;
  plan.state.dwDatabaseID = info[0];
  // A failure in the folder still lets the state be saved and the session finished, but the next
  // run will not trust the base.
  plan.state.bComplete = deskOk;
  if (!WriteState(plan.state)) return false;
  // Comes after the state file is written. The ID given here is what the next run compares with
  // info[1].
  if (!t_->Finish(state.dwDesktopID, &err)) return Fail("finish: " + err);
  res_.lines.push_back(Format("to the handheld: %u new, %u changed, %u deleted (into the basket)",
                              plan.nToHandheldNew, plan.nToHandheldChanged, plan.nToHandheldDeleted));
  res_.lines.push_back(Format("to the folder: %u new, %u changed, %u moved or renamed, %u deleted",
                              plan.nToDesktopNew, plan.nToDesktopChanged, plan.nToDesktopMoved, plan.nToDesktopDeleted));
  if (plan.nConflicts) res_.lines.push_back(Format("%u conflicts: both texts kept", plan.nConflicts));
  res_.lines.push_back(Format("%u items in sync with handheld database %08X", (unsigned)plan.state.entries.size(), info[0]));
  return deskOk;
}

FolderSyncResult FolderSync::Run() {
  res_.ok = Steps();
  // Reached after success and failure alike. t_ is null when Steps ended before a transport was
  // made.
  if (t_) t_->Close();
  return res_;
}

}  // namespace

FolderSyncResult SyncFolder(const std::wstring &folder, const std::string &library) {
  return FolderSync(folder, library).Run();
}
