// One program's share of work on a shared database (see peer_workload.h).
#include "tests/support/peer_workload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/report.h"
#include "store/maintenance.h"
#include "tests/support/dbops.h"

namespace {

uint64_t Next(uint64_t *s) {
  *s ^= *s << 13;
  *s ^= *s >> 7;
  *s ^= *s << 17;
  return *s;
}

// Reports of the store while the workload runs: each one is a failure.
struct Reports {
  std::string text;
};
void CollectError(void *ctx, const WideChar *t) {
  std::string text = WideToUtf8(t, WideLen(t));
  // An optimisation's closing notices are no failures.
  if (text == "Optimization finished!" || text == "Database does not need to be optimized!") return;
  static_cast<Reports *>(ctx)->text += text + "\n";
}

}  // namespace

std::string PeerSetLine(uint32_t id, uint32_t parent, const std::string &body) {
  return "S " + std::to_string(id) + " " + std::to_string(parent) + " " + body + "\n";
}

std::string PeerDeleteLine(uint32_t id) { return "D " + std::to_string(id) + "\n"; }

std::string PeerBody(uint64_t *state) {
  static const uint32_t kLengths[] = {0, 7, 120, 247, 248, 249, 500, 505, 1000, 2100, 4000};
  uint32_t len = kLengths[Next(state) % (sizeof kLengths / sizeof *kLengths)];
  std::string s(len, 'a');
  for (char &c : s) c = (char)('a' + Next(state) % 26);
  return s;
}

std::string RunPeerWorkload(NoteDatabase *db, uint64_t seed, int ops, std::string *log) {
  Reports reports;
  ReportHooks hooks{};
  hooks.ctx = &reports;
  hooks.Error = CollectError;
  SetReportHooks(&hooks);
  uint64_t rng = seed * 0x9E3779B97F4A7C15ull + 1;
  PeerModel mine;
  std::vector<uint32_t> folders{kRootFolderID, kSharedFolderID};
  std::string failure;
  auto fail = [&](const std::string &what) {
    failure = what;
    return false;
  };
  auto pickNote = [&]() -> uint32_t {
    std::vector<uint32_t> notes;
    for (auto &kv : mine.items)
      if (std::find(folders.begin(), folders.end(), kv.first) == folders.end()) notes.push_back(kv.first);
    return notes.empty() ? 0 : notes[Next(&rng) % notes.size()];
  };
  auto step = [&]() -> bool {
    unsigned kind = (unsigned)(Next(&rng) % 100);
    uint32_t note = pickNote();
    if (kind < 30 || !note) {  // a new note, now and then a folder
      bool folder = Next(&rng) % 8 == 0;
      uint32_t parent = folders[Next(&rng) % folders.size()];
      std::string body = folder ? "folder" : PeerBody(&rng);
      uint32_t id = AddItem(db, parent, body, folder);
      if (!id) return fail("could not add an item");
      mine.items[id] = {parent, body};
      if (folder) folders.push_back(id);
      *log += PeerSetLine(id, parent, body);
    } else if (kind < 62) {  // the body grows or shrinks
      std::string body = PeerBody(&rng);
      if (!SetItemBody(db, note, body)) return fail("could not rewrite " + std::to_string(note));
      mine.items[note].body = body;
      *log += PeerSetLine(note, mine.items[note].dwParentID, body);
    } else if (kind < 74) {  // a note goes, or an empty folder of mine
      uint32_t victim = note;
      if (folders.size() > 2 && Next(&rng) % 3 == 0) {
        uint32_t f = folders[2 + Next(&rng) % (folders.size() - 2)];
        bool empty = true;
        for (auto &kv : mine.items) empty = empty && kv.second.dwParentID != f;
        if (empty) victim = f;
      }
      if (!DeleteItem(db, victim, Next(&rng) % 2 == 0)) return fail("could not delete " + std::to_string(victim));
      mine.items.erase(victim);
      folders.erase(std::remove(folders.begin(), folders.end(), victim), folders.end());
      *log += PeerDeleteLine(victim);
    } else if (kind < 79) {
      if (!SaveIndexes(db)) return fail("could not save the indexes");
    } else if (kind < 80) {  // a rebuild puts new files in place of the old
      if (!OptimizeDatabase(db, db->szFolder)) return fail("could not optimise");
    } else if (kind < 92) {  // my own notes hold what I wrote last
      for (int i = 0; i < 3; i++) {
        uint32_t id = pickNote();
        if (!id) break;
        std::string body = BodyOf(db, id);
        if (body != mine.items[id].body)
          return fail("note " + std::to_string(id) + " holds " + std::to_string(body.size()) + " bytes, not the " +
                      std::to_string(mine.items[id].body.size()) + " written last");
      }
    } else {  // everyone's notes in the shared folder can be read
      int n = 0;
      for (uint32_t id = FindRecord(db, IDX_PARENT, FindOp::FirstWithKey, kSharedFolderID); id && n < 40;
           id = FindRecord(db, IDX_PARENT, FindOp::NextWithKey, kSharedFolderID), n++) {
        ItemRecord r;
        // A note the other program deleted a moment ago may be gone: the
        // read then fails quietly. One that is there must read whole.
        if (ReadRecordInfo(db, IDX_PARENT, &r, FieldMaskAll())) FreeRecordBody(&r);
      }
    }
    return true;
  };
  for (int i = 0; i < ops && failure.empty(); i++) {
    if (!step() && failure.empty()) failure = "a step failed";
    if (!reports.text.empty()) failure += (failure.empty() ? "" : "; ") + std::string("the store reported: ") + reports.text;
  }
  SetReportHooks(nullptr);
  return failure;
}

bool ReplayPeerLog(const std::string &log, PeerModel *model) {
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream f(line);
    std::string kind;
    uint32_t id = 0, parent = 0;
    f >> kind >> id;
    if (kind == "S") {
      f >> parent;
      std::string body;
      if (f.peek() == ' ') f.get();
      std::getline(f, body);
      model->items[id] = {parent, body};
      model->gone.erase(id);
    } else if (kind == "D") {
      model->items.erase(id);
      model->gone.insert(id);
    } else {
      return false;
    }
  }
  return true;
}

std::string CompareWithPeers(NoteDatabase *db, const PeerModel *models, size_t count) {
  std::string out;
  std::set<uint32_t> known{kSharedFolderID};
  for (size_t m = 0; m < count; m++) {
    for (auto &kv : models[m].items) {
      known.insert(kv.first);
      ItemRecord r;
      if (!ReadItemRec(db, kv.first, &r, false)) {
        out += "lost " + std::to_string(kv.first) + "\n";
        continue;
      }
      if (r.dwParentID != kv.second.dwParentID) out += "moved " + std::to_string(kv.first) + "\n";
      std::string body = BodyOf(db, kv.first);
      if (body != kv.second.body)
        out += "body of " + std::to_string(kv.first) + " differs (" + std::to_string(body.size()) + " bytes, " +
               std::to_string(kv.second.body.size()) + " written)\n";
    }
    for (uint32_t id : models[m].gone) {
      known.insert(id);
      if (FindRecord(db, IDX_SLOTS, FindOp::ById, id) == id && !models[m].items.count(id))
        out += "still there " + std::to_string(id) + "\n";
    }
  }
  uint32_t id = FindRecord(db, IDX_SLOTS, FindOp::First, 0);
  if (!id) id = FindRecord(db, IDX_SLOTS, FindOp::Next, 0);
  for (; id; id = FindRecord(db, IDX_SLOTS, FindOp::Next, 0))
    if (!IsSystemItem(id) && !known.count(id)) out += "unexpected " + std::to_string(id) + "\n";
  return out;
}
