// The planning half of the folder synchronisation, natively: a small
// handheld and folder that carry plans out the way vrdesk does, across
// several synchronisations with changes on both sides between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/text.h"
#include "tools/vrdesk/folder_plan.h"

namespace {

struct Item {
  uint32_t parent = 1;
  bool folder = false, encrypted = false;
  std::string title, body;
  uint8_t state = 0;  // the partner's state
  uint32_t position = 0;
  double modified = 0;
};

struct World {
  std::map<uint32_t, Item> hh;                 // the handheld, by id
  std::map<std::string, DesktopEntry> desk;    // the folder, by path
  DeskState state;
  bool trusted = false;
  uint32_t nextId = 50000;
  double clock = 46000;  // each change on the handheld and each synchronisation a moment later
  DeskPlan last;

  void Add(uint32_t id, uint32_t parent, const std::string &title, const std::string &body = "", bool folder = false) {
    Item i;
    i.parent = parent;
    i.folder = folder;
    i.title = title;
    i.body = body;
    i.modified = ++clock;
    hh[id] = i;
  }
  void Edit(uint32_t id, const std::string &body) {
    hh[id].body = body;
    hh[id].modified = ++clock;
    hh[id].state = hh[id].state == 2 ? 1 : hh[id].state;
  }
  void Write(const std::string &path, const std::string &bytes) {
    DesktopEntry e;
    e.path = path;
    e.kind = DESK_NOTE;
    e.bytes = bytes;
    desk[path] = e;
  }
  void Dir(const std::string &path) {
    DesktopEntry e;
    e.path = path;
    e.kind = DESK_DIR;
    desk[path] = e;
  }
  void MovePrefix(const std::string &from, const std::string &to) {
    std::map<std::string, DesktopEntry> out;
    for (auto &kv : desk) {
      DesktopEntry e = kv.second;
      if (e.path == from || e.path.compare(0, from.size() + 1, from + "/") == 0) e.path = to + e.path.substr(from.size());
      out[e.path] = e;
    }
    desk = out;
  }
  void Remove(const std::string &path) {
    for (auto it = desk.begin(); it != desk.end();)
      it = it->first == path || it->first.compare(0, path.size() + 1, path + "/") == 0 ? desk.erase(it) : ++it;
  }
  const std::string &File(const std::string &path) { return desk.at(path).bytes; }

  DeskInputs Inputs() {
    DeskInputs in;
    in.base = state;
    in.bTrusted = trusted;
    for (auto &kv : hh) {
      HandheldItem h;
      h.dwID = kv.first;
      h.dwParentID = kv.second.parent;
      h.bFolder = kv.second.folder;
      h.bEncrypted = kv.second.encrypted;
      h.title = kv.second.title;
      h.bState = kv.second.state;
      h.dwPosition = kv.second.position;
      h.dtModified = kv.second.modified;
      in.handheld.push_back(h);
    }
    for (auto &kv : desk) in.desktop.push_back(kv.second);  // map order: parents first
    return in;
  }

  // One synchronisation, carried out as vrdesk does.
  DeskPlan Sync() {
    DeskInputs in = Inputs();
    in.dtNow = ++clock;
    for (uint32_t id : BodiesNeeded(in))
      for (HandheldItem &h : in.handheld)
        if (h.dwID == id) {
          h.bHasBody = true;
          h.body = hh[id].body;
          hh[id].state = 2;  // sent with its body: Sync
        }
    DeskPlan plan = PlanFolderSync(in, [this] { return nextId++; });
    for (const HandheldWrite &w : plan.handheld) {
      Item &i = hh[w.dwID];
      if (w.bNew) {
        i = Item();
        i.folder = w.bFolder;
      }
      i.parent = w.dwParentID;
      i.position = w.dwPosition;
      if (w.bNew || w.bTitle) i.title = w.title;
      if (w.bBody) i.body = w.body;
      if (w.bNew || w.bTitle || w.bBody) i.modified = in.dtNow;
      i.state = 2;
    }
    for (const std::string &p : plan.deleteFiles) desk.erase(p);
    // `from` names where an item was before the synchronisation: a folder
    // moved earlier carries what is below it along.
    std::vector<std::pair<std::string, std::string>> moved;
    auto now = [&](std::string path) {
      for (const auto &m : moved)
        if (path == m.first || path.compare(0, m.first.size() + 1, m.first + "/") == 0)
          path = m.second + path.substr(m.first.size());
      return path;
    };
    for (const DesktopItem &d : plan.desktop) {
      std::string from = d.from.empty() ? d.from : now(d.from);
      if (d.bFolder) {
        if (!from.empty() && from != d.to && !desk.count(d.to)) {
          MovePrefix(from, d.to);
          moved.emplace_back(from, d.to);
        }
        if (!desk.count(d.to)) Dir(d.to);
        continue;
      }
      std::string bytes = from.empty() ? d.bytes : desk.at(from).bytes;
      if (!from.empty()) desk.erase(from);
      Write(d.to, d.bWrite ? d.bytes : bytes);
    }
    for (const std::string &p : plan.deleteDirs) {
      bool empty = true;
      for (auto &kv : desk)
        if (kv.first.compare(0, p.size() + 1, p + "/") == 0) empty = false;
      if (empty) desk.erase(p);
    }
    state = plan.state;
    state.dwDatabaseID = 0xDB;
    trusted = true;
    last = plan;
    return plan;
  }
  // The folder and the handheld say the same, the state file knows both.
  void ExpectMirrored() {
    std::map<std::string, std::string> fromHh;
    std::function<std::string(uint32_t)> pathOf;
    for (auto &kv : state.entries) {
      ASSERT_TRUE(hh.count(kv.dwID)) << kv.path;
      const Item &i = hh[kv.dwID];
      EXPECT_EQ(i.parent, kv.dwParentID) << kv.path;
      EXPECT_EQ(i.title, kv.title) << kv.path;
      EXPECT_EQ(i.state, 2) << kv.path;
      ASSERT_TRUE(desk.count(kv.path)) << kv.path;
      if (!i.folder) EXPECT_EQ(desk[kv.path].bytes, NoteFileBytes(i.body, i.encrypted)) << kv.path;
    }
    size_t inTree = 0;
    for (auto &kv : hh) {
      uint32_t p = kv.second.parent;
      while (p > 2) p = hh[p].parent;
      if (p == 1) inTree++;
    }
    EXPECT_EQ(inTree, state.entries.size());
    EXPECT_EQ(desk.size(), state.entries.size());
  }
};

World Seeded() {
  World w;
  w.Add(10001, 1, "Projects", "", true);
  w.Add(10002, 10001, "Garden plan", "Garden plan\r\nBeans and peas.");
  w.Add(10003, 10001, "Reading: list?", "Reading\nthree books\r");
  w.Add(10004, 1, "Shopping", "Shopping\r\nBread");
  w.Add(10005, 1, "shopping", "another shopping");
  w.Add(10006, 2, "Old note", "in the basket");
  return w;
}

TEST(FolderPlan, FirstSyncMirrorsTheTreeAndASecondChangesNothing) {
  World w = Seeded();
  w.hh[10004].encrypted = true;
  w.hh[10004].body = "0A1B2C";
  DeskPlan p = w.Sync();
  EXPECT_EQ(p.nToDesktopNew, 5u);
  EXPECT_TRUE(p.handheld.empty());
  EXPECT_EQ(w.File("Projects/Reading_ list_.txt"), "Reading\nthree books\r");
  EXPECT_EQ(w.File("Shopping.txt"), std::string(kEncryptedFileLine) + "\r\n0A1B2C");
  EXPECT_EQ(w.File("shopping (2).txt"), "another shopping");  // names differ in case only
  EXPECT_FALSE(w.desk.count("Old note.txt"));
  w.ExpectMirrored();

  std::string before = FormatDeskState(w.state);
  auto desk = w.desk;
  EXPECT_TRUE(BodiesNeeded(w.Inputs()).empty());
  p = w.Sync();
  EXPECT_TRUE(p.Empty());
  EXPECT_EQ(FormatDeskState(w.state), before);
  EXPECT_EQ(w.desk.size(), desk.size());
}

TEST(FolderPlan, ChangesOnOneSideGoToTheOther) {
  World w = Seeded();
  w.Sync();
  // The desktop edits, renames, moves, adds and deletes.
  w.Write("Projects/Garden plan.txt", "Garden plan\r\nBeans, peas, leeks.");
  w.desk["Shopping 2024.txt"] = w.desk["Shopping.txt"];
  w.desk["Shopping 2024.txt"].path = "Shopping 2024.txt";
  w.desk.erase("Shopping.txt");
  w.Dir("Archive");
  w.MovePrefix("Projects/Reading_ list_.txt", "Archive/Reading_ list_.txt");
  w.Write("Archive/New idea.txt", "caf\xC3\xA9 \xE2\x82\xAC");
  w.desk.erase("shopping (2).txt");
  // The handheld edits another note and adds one.
  w.Add(10007, 10001, "Call Ann", "Call Ann\r\ntomorrow");
  w.Sync();
  EXPECT_EQ(w.hh[10002].body, "Garden plan\r\nBeans, peas, leeks.");
  EXPECT_EQ(w.hh[10004].title, "Shopping 2024");
  EXPECT_EQ(w.hh[10005].parent, 2u);  // deleted into the basket
  uint32_t archive = 0, idea = 0;
  for (auto &kv : w.hh) {
    if (kv.second.title == "Archive") archive = kv.first;
    if (kv.second.title == "New idea") idea = kv.first;
  }
  ASSERT_NE(archive, 0u);
  ASSERT_NE(idea, 0u);
  EXPECT_TRUE(w.hh[archive].folder);
  EXPECT_EQ(w.hh[10003].parent, archive);
  EXPECT_EQ(w.hh[10003].title, "Reading: list?");  // the name it had stays the title
  EXPECT_EQ(w.hh[idea].body, "caf\xE9 \x80");
  EXPECT_EQ(w.File("Projects/Call Ann.txt"), "Call Ann\r\ntomorrow");
  w.ExpectMirrored();

  // The handheld renames a folder and edits; the folder follows.
  w.hh[10001].title = "Work";
  w.hh[10001].state = 1;
  w.Edit(10007, "Call Ann\r\non Monday");
  w.Sync();
  EXPECT_FALSE(w.desk.count("Projects"));
  EXPECT_EQ(w.File("Work/Call Ann.txt"), "Call Ann\r\non Monday");
  EXPECT_EQ(w.File("Work/Garden plan.txt"), "Garden plan\r\nBeans, peas, leeks.");
  w.ExpectMirrored();
  EXPECT_TRUE(w.Sync().Empty());
}

TEST(FolderPlan, DirectoryRenamedOrMovedOnTheDesktopKeepsItsRecords) {
  World w = Seeded();
  w.Add(10010, 1, "Inbox", "", true);
  w.Sync();
  w.MovePrefix("Projects", "Inbox/Plans");
  w.Sync();
  EXPECT_EQ(w.hh[10001].parent, 10010u);
  EXPECT_EQ(w.hh[10001].title, "Plans");
  EXPECT_EQ(w.hh[10002].parent, 10001u);
  EXPECT_EQ(w.last.nToHandheldNew, 0u);
  EXPECT_EQ(w.last.nToHandheldDeleted, 0u);
  w.ExpectMirrored();
}

TEST(FolderPlan, BothSidesChangedKeepsBoth) {
  World w = Seeded();
  w.Sync();
  w.Edit(10002, "Garden plan\r\nhandheld");
  w.Write("Projects/Garden plan.txt", "Garden plan\r\ndesktop");
  DeskPlan p = w.Sync();
  EXPECT_EQ(p.nConflicts, 1u);
  EXPECT_EQ(w.hh[10002].body, "Garden plan\r\nhandheld");
  EXPECT_EQ(w.File("Projects/Garden plan.txt"), "Garden plan\r\nhandheld");
  EXPECT_EQ(w.File("Projects/Garden plan (conflict).txt"), "Garden plan\r\ndesktop");
  ASSERT_EQ(p.report.size(), 1u);
  w.ExpectMirrored();
  // The same change on both sides is no conflict.
  w.Edit(10003, "same");
  w.Write("Projects/Reading_ list_.txt", "same");
  EXPECT_EQ(w.Sync().nConflicts, 0u);
  w.ExpectMirrored();
}

TEST(FolderPlan, DeletionsGoOnlyWhereTheOtherSideDidNotChange) {
  World w = Seeded();
  w.Sync();
  // Deleted on the desktop, changed on the handheld: the file comes back.
  w.desk.erase("Projects/Garden plan.txt");
  w.Edit(10002, "changed on the handheld");
  // Deleted on the handheld, changed on the desktop: the note comes back.
  w.hh[10004].parent = 2;
  w.Write("Shopping.txt", "changed on the desktop");
  // Deleted on the handheld, unchanged here: the file goes.
  w.hh.erase(10005);
  // A folder deleted on the desktop while the handheld added a note to it.
  w.Remove("Projects");
  w.Add(10020, 10001, "Late", "late note");
  w.Sync();
  EXPECT_EQ(w.File("Projects/Garden plan.txt"), "changed on the handheld");
  EXPECT_EQ(w.File("Projects/Late.txt"), "late note");
  EXPECT_FALSE(w.desk.count("Projects/Reading_ list_.txt"));
  EXPECT_EQ(w.hh[10003].parent, 2u);  // unchanged there: into the basket
  EXPECT_EQ(w.hh[10001].parent, 1u);
  EXPECT_FALSE(w.desk.count("shopping (2).txt"));
  EXPECT_EQ(w.File("Shopping.txt"), "changed on the desktop");
  bool again = false;
  for (auto &kv : w.hh) again |= kv.first != 10004 && kv.second.body == "changed on the desktop" && kv.second.parent == 1;
  EXPECT_TRUE(again);
  w.ExpectMirrored();

  // A whole folder deleted on the handheld, unchanged here: the directory goes.
  w.hh[10001].parent = 2;
  w.Sync();
  EXPECT_FALSE(w.desk.count("Projects"));
  w.ExpectMirrored();
}

TEST(FolderPlan, EncryptedNotesTravelAsStored) {
  World w = Seeded();
  w.hh[10002].encrypted = true;
  w.hh[10002].body = "DEADBEEF";
  w.Sync();
  std::string file = w.File("Projects/Garden plan.txt");
  EXPECT_EQ(file.substr(0, file.find("\r\n")), kEncryptedFileLine);
  // Moved on the desktop: the record moves, still encrypted.
  w.MovePrefix("Projects/Garden plan.txt", "Garden plan.txt");
  w.Sync();
  EXPECT_EQ(w.hh[10002].parent, 1u);
  EXPECT_EQ(w.hh[10002].body, "DEADBEEF");
  // Edited on the desktop: the stored text stays, the edit becomes a note.
  w.Write("Garden plan.txt", "I typed over it");
  DeskPlan p = w.Sync();
  EXPECT_EQ(p.nConflicts, 1u);
  EXPECT_EQ(w.hh[10002].body, "DEADBEEF");
  EXPECT_EQ(w.File("Garden plan.txt"), file);
  EXPECT_EQ(w.File("Garden plan (conflict).txt"), "I typed over it");
  w.ExpectMirrored();
}

TEST(FolderPlan, UntrustedStatesCompareContents) {
  World w = Seeded();
  w.Sync();
  w.trusted = false;  // another desktop synchronised in between
  w.hh[10002].body = "changed elsewhere";
  w.hh[10002].state = 2;
  EXPECT_EQ(BodiesNeeded(w.Inputs()).size(), 5u);  // every record outside the basket
  w.Sync();
  EXPECT_EQ(w.File("Projects/Garden plan.txt"), "changed elsewhere");
  w.ExpectMirrored();
}

// Another desktop, syncing as the other partner, changed a note: the
// handheld kept this partner's state at Sync, as it does for the other
// partner's byte. The modification moment shows the change.
TEST(FolderPlan, AChangeThroughTheOtherPartnerIsNotTakenForNoChange) {
  World w = Seeded();
  w.Sync();
  ASSERT_TRUE(BodiesNeeded(w.Inputs()).empty());
  w.hh[10002].body = "changed through the other partner";
  w.hh[10002].modified = ++w.clock;  // state stays 2
  EXPECT_EQ(BodiesNeeded(w.Inputs()), std::vector<uint32_t>{10002});
  w.Write("Projects/Garden plan.txt", "typed here meanwhile");
  DeskPlan p = w.Sync();
  EXPECT_EQ(p.nConflicts, 1u);  // both texts kept, neither written over
  EXPECT_EQ(w.hh[10002].body, "changed through the other partner");
  EXPECT_EQ(w.File("Projects/Garden plan (conflict).txt"), "typed here meanwhile");
  w.ExpectMirrored();
  EXPECT_TRUE(BodiesNeeded(w.Inputs()).empty());
  // A state file written before the moments were kept trusts nothing.
  DeskState old;
  std::string text = FormatDeskState(w.state), cut;
  for (size_t at = 0, nl; at < text.size(); at = nl + 1) {
    nl = text.find('\n', at);
    std::string line = text.substr(at, nl - at);
    if (std::count(line.begin(), line.end(), '\t') == 6) line = line.substr(0, line.rfind('\t'));
    cut += line + "\n";
  }
  ASSERT_TRUE(ParseDeskState(cut, &old));
  w.state = old;
  EXPECT_EQ(BodiesNeeded(w.Inputs()).size(), old.entries.size());  // every record outside the basket
  w.Sync();
  w.ExpectMirrored();
  EXPECT_TRUE(BodiesNeeded(w.Inputs()).empty());
}

TEST(FolderPlanText, EveryCodePageByteAndLineBreakRoundTrips) {
  std::string body;
  for (int c = 1; c < 256; c++) body += (char)c;
  body += "\r\n\n\r\r\n";
  bool intact, lossy;
  EXPECT_EQ(NoteBodyOfFile(NoteFileBytes(body, false), false, &intact, &lossy), body);
  EXPECT_FALSE(lossy);
  // A byte order mark is dropped; 8-bit files are read as Windows-1252;
  // characters without a code become '?'.
  EXPECT_EQ(NoteBodyOfFile("\xEF\xBB\xBFhi", false, &intact, &lossy), "hi");
  EXPECT_EQ(NoteBodyOfFile("caf\xE9", false, &intact, &lossy), "caf\xE9");
  EXPECT_EQ(NoteBodyOfFile("\xE2\x82\xAC \xE2\x86\x92", false, &intact, &lossy), "\x80 ?");
  EXPECT_TRUE(lossy);
  // An encrypted note's file, intact or not.
  std::string enc = NoteFileBytes("00FF", true);
  EXPECT_EQ(NoteBodyOfFile(enc, true, &intact, &lossy), "00FF");
  EXPECT_TRUE(intact);
  NoteBodyOfFile(enc + "x", true, &intact, &lossy);
  EXPECT_FALSE(intact);
}

TEST(FolderPlanText, FileNamesAndTheStateFile) {
  const std::pair<const char *, const char *> names[] = {
      {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"}, {"trailing. ", "trailing__"}, {"", "_"},
      {"CON", "CON_"}, {"nul.txt", "nul.txt_"}, {"Console", "Console"}, {"tab\there", "tab_here"},
      {"caf\xC3\xA9", "caf\xC3\xA9"}};
  for (const auto &n : names) EXPECT_EQ(SafeFileName(n.first), n.second) << n.first;
  EXPECT_EQ(TitleOfName("Note.TXT", true), "Note");
  EXPECT_EQ(TitleOfName(std::string(120, 'x') + ".txt", true).size(), 100u);

  DeskState s;
  s.dwDatabaseID = 0x1234ABCD;
  s.dwDesktopID = 7;
  s.bComplete = true;
  DeskBaseEntry e;
  e.dwID = 10001;
  e.dwParentID = 1;
  e.hash = BodyHash("x");
  e.path = "a/b.txt";
  e.title = "tab\there\\ and\nline";
  s.entries.push_back(e);
  e.bFolder = true;
  e.path = "a";
  s.entries.push_back(e);
  DeskState back;
  ASSERT_TRUE(ParseDeskState(FormatDeskState(s), &back));
  EXPECT_EQ(FormatDeskState(back), FormatDeskState(s));
  EXPECT_EQ(back.entries[0].title, e.title);
  EXPECT_FALSE(ParseDeskState("something else\n", &back));
}

}  // namespace
