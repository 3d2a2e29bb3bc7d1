// The planning half of `vrdesk sync` (see folder_plan.h).
#include "tools/vrdesk/folder_plan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "app/crypto/hash.h"
#include "platform/text.h"

const char kDeskStateFileName[] = ".vrdesk-state";
// NoteBodyOfFile compares this text byte for byte with the start of a file, so after a change of
// wording the files already in a folder no longer count as intact encrypted notes.
const char kEncryptedFileLine[] =
    "Encrypted note: the text below is the note as the handheld stores it (hexadecimal); it is decrypted only on the "
    "handheld.";

namespace {

// These two are parents by number only: a node under the root gets parent index -1, and a move to
// the basket is how a deletion reaches the handheld.
constexpr uint32_t kRoot = 1, kBasket = 2;
constexpr size_t kMaxTitle = 100;
constexpr uint8_t kStateSync = 2;
const char kStateHeader[] = "velmorin desktop folder 1";
// Plain ASCII, so its strlen is also its length in UTF-16 units; BuildBaseNodes relies on that
// when it shortens a title to make room.
const char kConflictMark[] = " (conflict)";

// Decides whether a file's bytes are read as UTF-8 or as 8-bit text. An empty string passes.
bool IsUtf8(const std::string &s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = (unsigned char)s[i];
    // The top bits of the lead byte give the length: 0xE2 >> 4 is 14, so three bytes. A
    // continuation byte in lead position gives 0 and fails, as does a sequence cut off by the end.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!len || i + len > n) return false;
    for (size_t k = 1; k < len; k++)
      if (((unsigned char)s[i + k] >> 6) != 2) return false;
    // Leads 0xC0 and 0xC1 could only encode values below 0x80, which have a one-byte form.
    if (len == 2 && c < 0xC2) return false;  // overlong
    i += len;
  }
  return true;
}

// Strict on purpose of comparison: lowercase digits, spaces or a trailing line break make it
// false. An empty string passes, so an encrypted note with no stored text still counts as intact.
bool IsUpperHex(const std::string &s) {
  if (s.size() % 2) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::string Leaf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Empty for a top-level entry, which stands for the synchronised folder itself; JoinPath takes the
// same empty string back.
std::string ParentPath(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Counts slashes, so "a" is 0 and "a/b" is 1. Sorting by it puts a directory before or after what
// it contains.
size_t Depth(const std::string &path) { return (size_t)std::count(path.begin(), path.end(), '/'); }

std::string JoinPath(const std::string &dir, const std::string &leaf) { return dir.empty() ? leaf : dir + "/" + leaf; }

// A title cut to the 100 UTF-16 units a record holds.
std::string CutTitle(const std::string &title, size_t units = kMaxTitle) {
  WideString w = Utf8ToWide(title);
  if (w.size() <= units) return title;
  w.resize(units);
  // The cut can fall between the halves of a surrogate pair. A title with a pair in units 100 and
  // 101 comes out with 99 units rather than a broken character.
  if (!w.empty() && w.back() >= 0xD800 && w.back() <= 0xDBFF) w.pop_back();  // half a pair
  return WideToUtf8(w);
}

// Tabs separate the fields of a state line and line feeds end it, so neither may appear raw in a
// path or title. The backslash is doubled so that Unescape can tell a real one from an escape.
std::string Escape(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string Unescape(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    // A backslash at the very end has nothing to escape and is kept. After other backslashes an
    // unknown letter stands for itself, which also handles the doubled backslash.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

// Gives one field more than there are tabs: an empty line yields one empty field, and a trailing
// tab yields an empty last field. ParseDeskState counts on this when it checks the field count.
std::vector<std::string> SplitTabs(const std::string &line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Note text and names

std::string NoteFileBytes(const std::string &body, bool bEncrypted) {
  // The stored text of an encrypted note is hexadecimal, hence ASCII already, and must come back
  // unchanged, so it skips the code page conversion.
  if (bEncrypted) return std::string(kEncryptedFileLine) + "\r\n" + body;
  return WideToUtf8(Cp1252ToWide(body));
}

std::string NoteBodyOfFile(const std::string &bytes, bool bEncrypted, bool *pbIntact, bool *pbLossy) {
  *pbIntact = false;
  *pbLossy = false;
  // Both line endings are tried, so an editor that only turns CR LF into LF leaves the note
  // intact. Any other change falls through, and the whole file, first line included, is read as
  // ordinary text.
  if (bEncrypted) {
    std::string line = kEncryptedFileLine;
    for (const char *eol : {"\r\n", "\n"}) {
      std::string head = line + eol;
      if (bytes.compare(0, head.size(), head) == 0 && IsUpperHex(bytes.substr(head.size()))) {
        *pbIntact = true;
        return bytes.substr(head.size());
      }
    }
  }
  std::string text = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
  if (!IsUtf8(text)) {  // an 8-bit file of an older editor
    *pbLossy = text.find('\0') != std::string::npos;
    // The bytes are used as they stand. A NUL is replaced because a body is kept without one.
    std::replace(text.begin(), text.end(), '\0', '?');
    return text;
  }
  WideString w = Utf8ToWide(text);
  std::string body;
  body.reserve(w.size());
  for (WideChar c : w) {
    int b = WideCharToCp1252(c);
    // For a character outside the BMP such as D83D DE00, the first half adds '?' and sets
    // *pbLossy; the second half then finds that '?' at the end of the body and adds nothing.
    if (b < 0 || c == 0) {
      // A pair of surrogates is one character: one '?'.
      if (c >= 0xDC00 && c <= 0xDFFF && !body.empty() && *pbLossy && body.back() == '?') continue;
      *pbLossy = true;
      b = '?';
    }
    body += (char)b;
  }
  return body;
}

std::string BodyHash(const std::string &body) {
  HashContext ctx;
  HashReset(&ctx);
  HashStart(&ctx);
  // HashUpdate takes its length as an int, so the body goes in by pieces of at most 1 MiB. An
  // empty body skips the loop and gets the hash of no data.
  for (size_t off = 0; off < body.size(); off += 1 << 20)
    HashUpdate(&ctx, body.data() + off, (int)std::min(body.size() - off, (size_t)1 << 20));
  HashFinish(&ctx);
  uint8_t d[16];
  HashGetDigest(&ctx, d);
  char hex[33];
  // Each call writes two digits and a NUL, and the next call overwrites that NUL; the last one
  // lands in hex[32].
  for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02X", d[i]);
  return hex;
}

// Works on the title without an extension; the caller adds ".txt" afterwards. Different titles can
// give the same name ("a/b" and "a:b" both become "a_b"), so Planner::Name has to settle
// collisions.
std::string SafeFileName(const std::string &title) {
  WideString w = Utf8ToWide(title);
  for (WideChar &c : w)
    if (c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' || c == '|' || c == '?' ||
        c == '*' || c == 0x7F)
      c = '_';
  // Runs backwards until it meets another character, so "Etc..." becomes "Etc___" and the length
  // stays the same.
  for (size_t i = w.size(); i > 0 && (w[i - 1] == '.' || w[i - 1] == ' '); i--) w[i - 1] = '_';
  if (w.empty()) w.push_back('_');
  std::string name = WideToUtf8(w);
  // Folded to upper case to match the table below: a title "con" gives "con_", and the note's file
  // is "con_.txt".
  std::string stem = FoldName(name.substr(0, name.find('.')));
  static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
                                         "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6",
                                         "LPT7", "LPT8", "LPT9"};
  for (const char *d : kDevices)
    if (stem == d) return name + "_";
  return name;
}

std::string TitleOfName(const std::string &leaf, bool bNote) {
  std::string t = leaf;
  // The suffix is compared folded, so "Plan.TXT" gives "Plan". A file named just ".txt" gives an
  // empty title.
  if (bNote && t.size() >= 4 && FoldName(t.substr(t.size() - 4)) == ".TXT") t.resize(t.size() - 4);
  return CutTitle(t);
}

// Upper-cases the name. The result serves for comparison, and code that compares it with a literal
// needs that literal in capitals, as ".TXT" and the device names are.
std::string FoldName(const std::string &name) {
  WideString w = Utf8ToWide(name);
  WideUpperInPlace(&w[0], w.size());
  return WideToUtf8(w);
}

// ---------------------------------------------------------------------------
// The state file

std::string FormatDeskState(const DeskState &s) {
  // Four header lines, which ParseDeskState expects in this order, then one line for each entry:
  // id, parent, kind, hash, path, title and stamp, separated by tabs.
  char head[160];
  snprintf(head, sizeof head, "%s\ndatabase %08X\ndesktop %08X\ncomplete %d\n", kStateHeader, s.dwDatabaseID,
           s.dwDesktopID, s.bComplete ? 1 : 0);
  std::string out = head;
  for (const DeskBaseEntry &e : s.entries) {
    char ids[64];
    snprintf(ids, sizeof ids, "%u\t%u\t%s\t", e.dwID, e.dwParentID, e.bFolder ? "F" : e.bEncrypted ? "E" : "N");
    // The stamp is written as the 64 bits of the double, not as a decimal number, because
    // UnchangedSince compares for exact equality and rounding would make records look modified. A
    // stamp of 1.0 is written as 3FF0000000000000.
    uint64_t bits;
    memcpy(&bits, &e.dtModified, 8);
    char stamp[24];
    snprintf(stamp, sizeof stamp, "\t%016llX", (unsigned long long)bits);
    out += ids + (e.bFolder ? std::string("-") : e.hash) + "\t" + Escape(e.path) + "\t" + Escape(e.title) + stamp + "\n";
  }
  return out;
}

// *out is reset first and filled while reading, so after a false return it may hold part of the
// entries and must not be used.
bool ParseDeskState(const std::string &text, DeskState *out) {
  *out = DeskState();
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    // A last line without a line feed is still read, and a final line feed adds no empty line,
    // which would otherwise fail the field count below.
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  unsigned complete = 0;
  if (lines.size() < 4 || lines[0] != kStateHeader || sscanf(lines[1].c_str(), "database %8X", &out->dwDatabaseID) != 1 ||
      sscanf(lines[2].c_str(), "desktop %8X", &out->dwDesktopID) != 1 ||
      sscanf(lines[3].c_str(), "complete %u", &complete) != 1)
    return false;
  out->bComplete = complete == 1;
  for (size_t i = 4; i < lines.size(); i++) {
    std::vector<std::string> f = SplitTabs(lines[i]);
    // A line of six fields has no stamp. dtModified then stays 0, which UnchangedSince takes as
    // unknown, so the record's body is fetched and compared instead.
    if ((f.size() != 6 && f.size() != 7) || f[2].size() != 1 || std::string("FEN").find(f[2][0]) == std::string::npos) return false;
    DeskBaseEntry e;
    e.dwID = (uint32_t)strtoul(f[0].c_str(), nullptr, 10);
    e.dwParentID = (uint32_t)strtoul(f[1].c_str(), nullptr, 10);
    e.bFolder = f[2] == "F";
    e.bEncrypted = f[2] == "E";
    if (!e.bFolder) e.hash = f[3];
    e.path = Unescape(f[4]);
    e.title = Unescape(f[5]);
    if (f.size() == 7) {
      uint64_t bits = strtoull(f[6].c_str(), nullptr, 16);
      memcpy(&e.dtModified, &bits, 8);
    }
    // strtoul gives 0 for a field that is not a number, so this test refuses such lines as well.
    // FreshID keeps to the same lower limit of 10000.
    if (e.dwID < 10000 || e.path.empty()) return false;
    out->entries.push_back(e);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Planning

namespace {

// Whether a record is as the last synchronisation left it, without a look
// at its body: its partner state says Sync and its modification moment is
// the one recorded then. The state alone is not enough: a change that came
// through the other partner leaves this partner's state as it was.
bool UnchangedSince(const DeskInputs &in, const HandheldItem &h, const DeskBaseEntry *base) {
  // Each condition must hold. A false answer merely costs a body fetch and a hash comparison,
  // while a wrong true would hide an edit made on the handheld.
  return in.bTrusted && h.bState == kStateSync && base && base->dtModified != 0 && base->dtModified == h.dtModified;
}

// One item as seen from up to three sides: the last synchronisation, the handheld and the folder.
// A null pointer means absent on that side. The pointers lead into DeskInputs, whose vectors must
// not change while the plan is made. title and body hold the merged outcome that both sides shall
// end up with.
struct Node {
  uint32_t id = 0;  // handheld id; 0 until made
  bool folder = false, encrypted = false;
  const DeskBaseEntry *base = nullptr;
  const HandheldItem *hh = nullptr;  // present on the handheld, outside the basket
  const DesktopEntry *dk = nullptr;  // present in the folder
  std::string deskBody;              // notes: what the file says
  bool deskIntact = false;           // an encrypted note's file as written
  std::string title, body;
  bool deleted = false;
  bool hhParent = true;   // the parent comes from the handheld's record (else from the folder)
  int parent = -1;        // node index, -1 the root
  int conflictOf = -1;    // a conflict copy: the node it sits beside
  std::string leaf, path;
  double dtModified = 0;  // the record's modification moment once this synchronisation is done
};

// Made for a single Run. Each step reads what the earlier ones left in the members, and in_ is a
// reference, so the inputs must outlive the planner.
class Planner {
 public:
  Planner(const DeskInputs &in, const std::function<uint32_t()> &newId) : in_(in), newId_(newId) {}
  DeskPlan Run();

 private:
  void IndexInputs();
  void PairDesktop();
  void BuildBaseNodes();
  void LinkParents();
  void Resurrect();
  void Name();
  void Emit();
  uint32_t FreshID();
  uint32_t AppendPosition(uint32_t parent);
  std::string DeskBodyOf(const DesktopEntry &d, bool encrypted, bool *intact);

  const DeskInputs &in_;
  std::function<uint32_t()> newId_;
  DeskPlan plan_;
  std::map<uint32_t, const HandheldItem *> hhById_;
  // inTree_ holds the records that count as present on the handheld. usedIds_ holds ids that a new
  // record may not get, those of the last synchronisation included.
  std::set<uint32_t> inTree_, usedIds_;
  std::map<std::string, const DesktopEntry *> deskByPath_;
  std::map<std::string, std::set<std::string>> deskChildren_;  // dir path -> folded leaves
  std::map<std::string, std::set<std::string>> baseChildren_;  // base dir path -> folded leaves
  // Keyed by the address of the entry within in_.base.entries. Together with pairedDesk_ it keeps
  // the pairing one to one.
  std::map<const DeskBaseEntry *, const DesktopEntry *> paired_;
  std::set<const DesktopEntry *> pairedDesk_;
  std::map<uint32_t, uint32_t> nextPosition_;
  std::vector<Node> nodes_;
};

// Meant for the one reading whose text goes into a node, since it adds to the report. Trial
// readings, as in PairDesktop, call NoteBodyOfFile directly so that the user sees no repeated
// warnings.
std::string Planner::DeskBodyOf(const DesktopEntry &d, bool encrypted, bool *intact) {
  bool lossy = false;
  std::string body = NoteBodyOfFile(d.bytes, encrypted, intact, &lossy);
  if (lossy) plan_.report.push_back("\"" + d.path + "\": characters the handheld cannot hold became '?' there");
  return body;
}

void Planner::IndexInputs() {
  for (const HandheldItem &h : in_.handheld) {
    hhById_[h.dwID] = &h;
    usedIds_.insert(h.dwID);
  }
  // Outside the basket: the parent chain reaches the root.
  for (const HandheldItem &h : in_.handheld) {
    // Collects the ids on the way up and accepts them together. With 10005 in 10002 in the root,
    // both enter inTree_; a later child of 10002 then stops as soon as it meets that id.
    std::vector<uint32_t> chain;
    uint32_t id = h.dwID;
    bool ok = false;
    while (true) {
      if (id == kRoot || inTree_.count(id)) {
        ok = true;
        break;
      }
      auto it = hhById_.find(id);
      // The walk fails at the basket or at a parent that was not listed. The length test ends it
      // when records name each other as parents in a ring.
      if (id == kBasket || it == hhById_.end() || chain.size() > hhById_.size()) break;
      chain.push_back(id);
      if (!hhById_[id]->bFolder && id != h.dwID) break;  // a note holds nothing
      id = it->second->dwParentID;
    }
    if (ok) inTree_.insert(chain.begin(), chain.end());
  }
  for (const DeskBaseEntry &e : in_.base.entries) {
    // Reserved even if the record is gone from the handheld, so that a new record does not take
    // the id of an item the state file still describes.
    usedIds_.insert(e.dwID);
    baseChildren_[ParentPath(e.path)].insert(FoldName(Leaf(e.path)));
  }
  for (const DesktopEntry &d : in_.desktop) {
    deskByPath_[d.path] = &d;
    // Entries of other kinds are left out because the state file does not list them either;
    // otherwise a stray picture would stop a renamed directory from matching its old contents.
    if (d.kind != DESK_OTHER) deskChildren_[ParentPath(d.path)].insert(FoldName(Leaf(d.path)));
  }
}

// Which folder entry each item of the last synchronisation is now: the same
// path; a directory renamed or moved (the same contents by name, or, when
// empty, the same name); a file below such a directory; a file renamed or
// moved (the same content).
void Planner::PairDesktop() {
  std::map<std::string, std::string> moved;  // old directory path -> new
  // Rewrites a path by the longest moved directory above it. With "a" now "b" and "a/c" now "d",
  // "a/c/x.txt" becomes "d/x.txt". The added slash keeps "a" from matching "ab/x.txt". A path
  // under no moved directory comes back unchanged, which the callers test for.
  auto translate = [&](const std::string &path) {
    std::string best, to;
    for (const auto &m : moved)
      if (path.compare(0, m.first.size() + 1, m.first + "/") == 0 && m.first.size() > best.size()) {
        best = m.first;
        to = m.second;
      }
    return best.empty() ? path : to + path.substr(best.size());
  };
  std::set<std::string> basePaths;
  for (const DeskBaseEntry &e : in_.base.entries) basePaths.insert(e.path);
  // Claims an entry for a base item if it exists, has the right kind and is still free. On false
  // nothing has changed, so callers can go on to their next guess.
  auto take = [&](const DeskBaseEntry &e, const std::string &path, DesktopKind kind) {
    auto it = deskByPath_.find(path);
    if (it == deskByPath_.end() || it->second->kind != kind || pairedDesk_.count(it->second)) return false;
    paired_[&e] = it->second;
    pairedDesk_.insert(it->second);
    return true;
  };
  // Items still in their place are claimed first, so that a search by content further down cannot
  // take a file that belongs to another item.
  for (const DeskBaseEntry &e : in_.base.entries) take(e, e.path, e.bFolder ? DESK_DIR : DESK_NOTE);

  std::vector<const DeskBaseEntry *> dirs, notes;
  for (const DeskBaseEntry &e : in_.base.entries)
    if (!paired_.count(&e)) (e.bFolder ? dirs : notes).push_back(&e);
  // Outer directories come first, so that moved already knows the new place of a parent when its
  // subdirectories are translated. If "a" became "b", then "a/sub" is looked for at "b/sub".
  std::stable_sort(dirs.begin(), dirs.end(),
                   [](const DeskBaseEntry *a, const DeskBaseEntry *b) { return Depth(a->path) < Depth(b->path); });
  for (const DeskBaseEntry *e : dirs) {
    std::string to = translate(e->path);
    if (to != e->path && take(*e, to, DESK_DIR)) {
      moved[e->path] = to;
      continue;
    }
    const std::set<std::string> &kids = baseChildren_[e->path];
    const DesktopEntry *found = nullptr;
    int candidates = 0;
    for (const DesktopEntry &d : in_.desktop) {
      if (d.kind != DESK_DIR || pairedDesk_.count(&d) || basePaths.count(d.path)) continue;
      // A directory with contents is recognised by its set of folded child names, whatever its own
      // name. Empty directories all look alike, so for them the name must agree too.
      bool same = kids.empty() ? FoldName(Leaf(d.path)) == FoldName(Leaf(e->path)) && deskChildren_[d.path].empty()
                               : deskChildren_[d.path] == kids;
      if (same) {
        found = &d;
        candidates++;
      }
    }
    // With two or more equal candidates none is taken: the old directory counts as gone and the
    // others as new, rather than pairing by chance.
    if (candidates == 1 && take(*e, found->path, DESK_DIR)) moved[e->path] = found->path;
  }
  for (const DeskBaseEntry *e : notes) {
    std::string to = translate(e->path);
    if (to != e->path && take(*e, to, DESK_NOTE)) continue;
    const DesktopEntry *found = nullptr;
    for (const DesktopEntry &d : in_.desktop) {
      if (d.kind != DESK_NOTE || pairedDesk_.count(&d) || basePaths.count(d.path)) continue;
      bool intact, lossy;
      // The file is read the way this base note was stored, encrypted or not, because the hash
      // covers the body and not the file's bytes.
      if (BodyHash(NoteBodyOfFile(d.bytes, e->bEncrypted, &intact, &lossy)) != e->hash) continue;
      // The first file with the right content is kept unless a later one also has the old name.
      // For "a.txt", a match at "y/a.txt" displaces an earlier one at "x/b.txt".
      if (!found || FoldName(Leaf(d.path)) == FoldName(Leaf(e->path))) found = &d;
    }
    if (found) take(*e, found->path, DESK_NOTE);
  }
}

// Compares each side with the last synchronisation and not with the other side; that is how a
// deletion on one side is told from an addition on the other. An entry gives one node, two on a
// conflict, none when it is gone from both sides.
void Planner::BuildBaseNodes() {
  for (const DeskBaseEntry &e : in_.base.entries) {
    Node n;
    n.base = &e;
    n.folder = e.bFolder;
    n.encrypted = e.bEncrypted;
    auto hit = hhById_.find(e.dwID);
    // A record in the basket counts as gone from the handheld, and so does one whose id now
    // belongs to the other kind of item.
    if (hit != hhById_.end() && inTree_.count(e.dwID) && hit->second->bFolder == e.bFolder) n.hh = hit->second;
    auto dit = paired_.find(&e);
    if (dit != paired_.end()) n.dk = dit->second;
    if (n.dk && !n.folder) n.deskBody = DeskBodyOf(*n.dk, e.bEncrypted, &n.deskIntact);

    // What changed on each side since the last synchronisation.
    bool hMoved = false, hTitle = false, hEdited = false;
    if (n.hh) {
      hMoved = n.hh->dwParentID != e.dwParentID;
      hTitle = n.hh->title != e.title;
      bool stateSaysSame = UnchangedSince(in_, *n.hh, &e);
      // Without a fetched body the note is taken as unedited, so the caller must have fetched what
      // BodiesNeeded asked for. A change of the encrypted flag counts as an edit even when the
      // text is equal.
      if (!n.folder && !stateSaysSame && n.hh->bHasBody)
        hEdited = BodyHash(n.hh->body) != e.hash || n.hh->bEncrypted != e.bEncrypted;
    }
    bool dMoved = false, dRenamed = false, dEdited = false;
    if (n.dk) {
      dRenamed = Leaf(n.dk->path) != Leaf(e.path);
      dMoved = ParentPath(n.dk->path) != ParentPath(e.path);
      // An encrypted note's file that lost its first line or its exact hexadecimal form counts as
      // edited.
      if (!n.folder) dEdited = BodyHash(n.deskBody) != e.hash || (e.bEncrypted && !n.deskIntact);
    }
    bool hChanged = hMoved || hTitle || hEdited, dChanged = dMoved || dRenamed || dEdited;

    if (n.hh) {
      n.id = e.dwID;
      n.encrypted = n.hh->bEncrypted;
    }
    if (n.hh && n.dk) {
      // The folder decides the place or the title if it alone changed it; if both sides did, the
      // handheld wins. With no rename the handheld's title is used, so a title "a/b" does not turn
      // into "a_b" just because its file is called that.
      n.hhParent = !(dMoved && !hMoved);
      n.title = dRenamed && !hTitle ? TitleOfName(Leaf(n.dk->path), !n.folder) : n.hh->title;
      if (!n.folder) {
        // A body not fetched is unchanged on both sides: the file says it.
        std::string hhBody = n.hh->bHasBody ? n.hh->body : n.deskBody;
        // Text typed into an encrypted note's file cannot be stored as that note. It is treated
        // like a conflict even if the handheld's note did not change.
        bool encryptedEdit = dEdited && n.encrypted;
        if (dEdited && !hEdited && !encryptedEdit) {
          n.body = n.deskBody;
        } else if (dEdited && (hEdited || encryptedEdit) && n.deskBody != hhBody) {
          n.body = hhBody;  // the handheld's text stays; the desktop's becomes a note of its own
          Node copy;
          // The index the original is about to get, so the original must be pushed right before
          // its copy.
          copy.conflictOf = (int)nodes_.size();
          // The mark takes 11 units, so the title is cut to 89 and the whole stays within 100.
          copy.title = CutTitle(n.title, kMaxTitle - strlen(kConflictMark)) + kConflictMark;
          copy.body = n.deskBody;
          // The copy has neither a record nor a file of its own yet, so Emit makes a new plain
          // note and a new file from it.
          copy.encrypted = false;
          nodes_.push_back(n);
          nodes_.push_back(copy);
          plan_.nConflicts++;
          plan_.report.push_back("conflict: \"" + n.dk->path + "\" changed on both sides; the handheld's text stays, " +
                                 "the desktop's is kept as \"" + copy.title + "\"");
          continue;
        } else {
          n.body = hhBody;
        }
      }
    } else if (n.hh) {
      // Gone from the folder: deleted there unless changed here since.
      n.title = n.hh->title;
      n.body = n.hh->body;
      // An edit wins over a deletion: a record moved, renamed or edited since stays, and with no
      // folder entry its file or directory is made again.
      n.deleted = !hChanged;
    } else if (n.dk) {
      // Gone from the handheld: deleted here unless changed here since.
      n.title = dRenamed ? TitleOfName(Leaf(n.dk->path), !n.folder) : e.title;
      // n.id stays 0 here, so if the item survives, Emit makes a new record with a fresh id rather
      // than reusing the old one.
      n.body = n.deskBody;
      n.hhParent = false;
      n.deleted = !dChanged;
      if (n.encrypted) {
        // A record with the stored text of an encrypted note cannot be
        // made again without its password check: the file that stays goes
        // back as a plain note with the text it holds.
        n.encrypted = false;
        bool intact = false, lossy = false;
        // Read again as plain text, explanatory first line included. body and deskBody are set
        // alike so that Emit finds nothing to write and leaves the file as it is.
        n.body = n.deskBody = NoteBodyOfFile(n.dk->bytes, false, &intact, &lossy);
        n.deskIntact = true;
        if (!n.deleted)
          plan_.report.push_back("\"" + n.dk->path + "\": its encrypted note was deleted on the handheld; the file " +
                                 "goes back as a plain note");
      }
    } else {
      continue;  // gone from both
    }
    nodes_.push_back(n);
  }
}

// Adds the items that the last synchronisation did not know, then turns parent ids and paths into
// node indexes. From here on nodes_ must not grow, shrink or be reordered, since parent and
// conflictOf are positions in it.
void Planner::LinkParents() {
  // Items new on either side.
  std::set<uint32_t> known;
  for (const Node &n : nodes_)
    if (n.base) known.insert(n.base->dwID);
  for (const HandheldItem &h : in_.handheld) {
    if (!inTree_.count(h.dwID) || known.count(h.dwID)) continue;
    Node n;
    n.id = h.dwID;
    n.hh = &h;
    n.folder = h.bFolder;
    n.encrypted = h.bEncrypted;
    n.title = h.title;
    n.body = h.body;
    nodes_.push_back(n);
  }
  for (const DesktopEntry &d : in_.desktop) {
    // What PairDesktop could not match to an old item is new, and becomes a plain note or a
    // folder.
    if (d.kind == DESK_OTHER || pairedDesk_.count(&d)) continue;
    Node n;
    n.dk = &d;
    n.folder = d.kind == DESK_DIR;
    n.hhParent = false;
    n.title = TitleOfName(Leaf(d.path), !n.folder);
    if (!n.folder) n.body = n.deskBody = DeskBodyOf(d, false, &n.deskIntact);
    nodes_.push_back(n);
  }
  std::map<uint32_t, int> byId;
  std::map<std::string, int> byPath;
  for (size_t i = 0; i < nodes_.size(); i++) {
    if (nodes_[i].hh) byId[nodes_[i].hh->dwID] = (int)i;
    if (nodes_[i].dk && nodes_[i].conflictOf < 0) byPath[nodes_[i].dk->path] = (int)i;
  }
  for (size_t i = 0; i < nodes_.size(); i++) {
    Node &n = nodes_[i];
    if (n.conflictOf >= 0) continue;
    if (n.hhParent && n.hh) {
      // A parent without a node falls back to the root, so the item stays reachable. Paths are
      // treated the same way below.
      n.parent = n.hh->dwParentID == kRoot ? -1 : byId.count(n.hh->dwParentID) ? byId[n.hh->dwParentID] : -1;
    } else if (n.dk) {
      std::string p = ParentPath(n.dk->path);
      n.parent = p.empty() ? -1 : byPath.count(p) ? byPath[p] : -1;
    }
  }
  // Copies follow once the originals have their parents, so that both land in the same directory.
  for (Node &n : nodes_)
    if (n.conflictOf >= 0) n.parent = nodes_[n.conflictOf].parent;
}

// A folder deleted on one side stays while anything below it stays.
void Planner::Resurrect() {
  // Walks up from each surviving item. If a folder was deleted on the PC while the handheld got a
  // new note in it, the note brings the folder back on both sides. seen ends the walk should the
  // parents form a ring.
  for (size_t i = 0; i < nodes_.size(); i++) {
    if (nodes_[i].deleted) continue;
    std::set<int> seen;
    for (int p = nodes_[i].parent; p >= 0 && !seen.count(p); p = nodes_[p].parent) {
      seen.insert(p);
      if (nodes_[p].deleted) {
        nodes_[p].deleted = false;
        if (!nodes_[p].hh) nodes_[p].id = 0;  // made again on the handheld
      }
    }
  }
  // Id 0 tells Emit to fetch a new id for the record it creates.
  for (Node &n : nodes_)
    if (!n.hh && !n.deleted) n.id = 0;
}

void Planner::Name() {
  // Per directory: the names that stay first, then the others in order.
  std::map<int, std::set<std::string>> taken;
  for (const DesktopEntry &d : in_.desktop) {
    if (d.kind != DESK_OTHER) continue;
    // Files of other kinds stay where they are, and so do their names.
    std::string p = ParentPath(d.path);
    int owner = -1;
    for (size_t i = 0; i < nodes_.size(); i++)
      if (nodes_[i].dk && nodes_[i].conflictOf < 0 && nodes_[i].dk->path == p) owner = (int)i;
    // owner is -1 both for the top level and for a directory without a node, so the empty path is
    // tested to tell them apart.
    if (p.empty() || owner >= 0) taken[owner].insert(FoldName(Leaf(d.path)));
  }
  std::vector<int> order;
  for (size_t i = 0; i < nodes_.size(); i++)
    if (!nodes_[i].deleted) order.push_back((int)i);
  // An item keeps its file name if it stays in its directory and that name still stands for its
  // final title. An unchanged name stands for the recorded title: of two notes titled "Plan", the
  // one in "Plan (2).txt" is still "Plan" and is not renamed at each synchronisation.
  auto keepsLeaf = [&](const Node &n) {
    if (!n.dk || n.conflictOf >= 0) return false;
    std::string p = ParentPath(n.dk->path);
    bool sameDir = n.parent < 0 ? p.empty() : nodes_[n.parent].dk && nodes_[n.parent].dk->path == p;
    std::string deskTitle = n.base && Leaf(n.dk->path) == Leaf(n.base->path) ? n.base->title
                                                                                : TitleOfName(Leaf(n.dk->path), !n.folder);
    return sameDir && deskTitle == n.title;
  };
  // Items that keep their names reserve them first, so a newcomer with the same title gets the
  // number and existing files stay put.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return keepsLeaf(nodes_[a]) && !keepsLeaf(nodes_[b]); });
  for (int i : order) {
    Node &n = nodes_[i];
    std::set<std::string> &names = taken[n.parent];
    if (keepsLeaf(n)) {
      n.leaf = Leaf(n.dk->path);
    } else {
      std::string stem = SafeFileName(n.title), ext = n.folder ? "" : ".txt";
      n.leaf = stem + ext;
      // Names are compared folded, so "plan" beside "Plan.txt" becomes "plan (2).txt", and the
      // next one gets 3.
      for (int k = 2; names.count(FoldName(n.leaf)); k++) n.leaf = stem + " (" + std::to_string(k) + ")" + ext;
    }
    names.insert(FoldName(n.leaf));
  }
  // Paths, parents before children.
  std::vector<bool> done(nodes_.size(), false);
  std::function<void(int)> pathOf = [&](int i) {
    if (done[i]) return;
    // Marked before the parent is visited, so the recursion ends even if parents form a ring.
    done[i] = true;
    Node &n = nodes_[i];
    if (n.parent >= 0) pathOf(n.parent);
    n.path = JoinPath(n.parent >= 0 ? nodes_[n.parent].path : std::string(), n.leaf);
  };
  for (int i : order) pathOf(i);
}

// The insert both tests and reserves the id, so two new records cannot share one. The loop has no
// other end, so newId_ must sooner or later give an unused id of 10000 or more.
uint32_t Planner::FreshID() {
  for (;;) {
    uint32_t id = newId_();
    if (id >= 10000 && usedIds_.insert(id).second) return id;
  }
}

// The first call for a parent scans the records: positions 0 and 3 give 4, later calls 5, 6 and so
// on; an empty parent starts at 0. Records about to leave the parent still count, which can leave
// gaps but no duplicates.
uint32_t Planner::AppendPosition(uint32_t parent) {
  if (!nextPosition_.count(parent)) {
    uint32_t next = 0;
    for (const HandheldItem &h : in_.handheld)
      if (h.dwParentID == parent) next = std::max(next, h.dwPosition + 1);
    nextPosition_[parent] = next;
  }
  return nextPosition_[parent]++;
}

void Planner::Emit() {
  // New handheld records get their ids first, so that children name them.
  std::vector<int> order;
  for (size_t i = 0; i < nodes_.size(); i++)
    if (!nodes_[i].deleted) order.push_back((int)i);
  // Resurrect left no deleted parent above a surviving item, so sorting by depth puts each new
  // folder's record ahead of what goes into it.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return Depth(nodes_[a].path) < Depth(nodes_[b].path); });
  for (int i : order)
    if (nodes_[i].id == 0) nodes_[i].id = FreshID();
  // Valid only after the loop above has given every surviving node its id.
  auto parentId = [&](const Node &n) { return n.parent < 0 ? kRoot : nodes_[n.parent].id; };

  std::vector<HandheldWrite> updates;
  for (int i : order) {
    Node &n = nodes_[i];
    HandheldWrite w;
    w.dwID = n.id;
    w.dwParentID = parentId(n);
    w.bFolder = n.folder;
    w.title = CutTitle(n.title);
    w.body = n.body;
    if (!n.hh) {
      n.dtModified = in_.dtNow;
      w.bNew = true;
      w.bBody = !n.folder;
      w.dwPosition = AppendPosition(w.dwParentID);
      plan_.handheld.push_back(w);
      plan_.nToHandheldNew++;
      continue;
    }
    w.bMove = w.dwParentID != n.hh->dwParentID;
    w.bTitle = w.title != n.hh->title;
    // A body that was not fetched is unchanged and must not be compared, since the record's empty
    // string would look like a difference.
    w.bBody = !n.folder && n.hh->bHasBody && n.body != n.hh->body;
    // Must equal the stamp the record carries afterwards, because the next synchronisation
    // compares the two exactly. A title or body write sets it to dtNow; a mere move keeps the old
    // one.
    n.dtModified = w.bTitle || w.bBody ? in_.dtNow : n.hh->dtModified;
    if (w.bMove || w.bTitle || w.bBody) {
      w.dwPosition = w.bMove ? AppendPosition(w.dwParentID) : n.hh->dwPosition;
      updates.push_back(w);
      plan_.nToHandheldChanged++;
    }
  }
  // Deleted on the folder's side: into the basket, the topmost item of
  // each deleted subtree only (its contents go with it).
  for (size_t i = 0; i < nodes_.size(); i++) {
    const Node &n = nodes_[i];
    if (!n.deleted || !n.hh) continue;
    // An item whose parent record goes to the basket as well is skipped. If the deleted parent has
    // no record on the handheld, the item has to be moved by itself.
    if (n.parent >= 0 && nodes_[n.parent].deleted && nodes_[n.parent].hh) continue;
    HandheldWrite w;
    w.dwID = n.id;
    w.dwParentID = kBasket;
    w.dwPosition = AppendPosition(kBasket);
    w.bFolder = n.folder;
    w.title = n.hh->title;
    w.bMove = true;
    updates.push_back(w);
    plan_.nToHandheldDeleted++;
  }
  // Updates come after the creations because a record may move into a folder that this same plan
  // creates.
  plan_.handheld.insert(plan_.handheld.end(), updates.begin(), updates.end());

  // The folder: deletions, then every item where it belongs.
  std::vector<std::string> dirs;
  for (const Node &n : nodes_) {
    if (!n.deleted || !n.dk) continue;
    if (n.folder)
      dirs.push_back(n.dk->path);
    else
      plan_.deleteFiles.push_back(n.dk->path);
    plan_.nToDesktopDeleted++;
  }
  // Inner directories come before the ones that hold them.
  std::stable_sort(dirs.begin(), dirs.end(), [](const std::string &a, const std::string &b) { return Depth(a) > Depth(b); });
  plan_.deleteDirs = dirs;
  std::vector<int> folders, notes;
  for (int i : order) (nodes_[i].folder ? folders : notes).push_back(i);
  // Directories first, each group outermost first, so that the target directory of an item is
  // listed ahead of it.
  for (const std::vector<int> *group : {&folders, &notes}) {
    for (int i : *group) {
      const Node &n = nodes_[i];
      DesktopItem d;
      d.dwID = n.id;
      d.bFolder = n.folder;
      if (n.dk && n.conflictOf < 0) d.from = n.dk->path;
      d.to = n.path;
      if (!n.folder) {
        // Compares 8-bit bodies, not file bytes. A file that differs only by a byte order mark or
        // by characters that became '?' on the handheld is therefore left alone and keeps its
        // original text.
        bool same = n.dk && n.conflictOf < 0 && n.deskBody == n.body && (!n.encrypted || n.deskIntact);
        d.bWrite = !same;
        if (d.bWrite) d.bytes = NoteFileBytes(n.body, n.encrypted);
      }
      // A file can count as both changed and moved, but one that is new counts only as new.
      if (d.from.empty())
        plan_.nToDesktopNew++;
      else if (d.bWrite)
        plan_.nToDesktopChanged++;
      if (!d.from.empty() && d.from != d.to) plan_.nToDesktopMoved++;
      plan_.desktop.push_back(d);

      // The merged result becomes the base of the next synchronisation, so it must describe both
      // sides as they are once the plan is carried out. The hash is of the merged body, which
      // makes it comparable with the handheld's record and with the file read back.
      DeskBaseEntry e;
      e.dwID = n.id;
      e.dwParentID = parentId(n);
      e.bFolder = n.folder;
      e.bEncrypted = n.encrypted;
      if (!n.folder) e.hash = BodyHash(n.body);
      e.path = n.path;
      e.title = CutTitle(n.title);
      e.dtModified = n.dtModified;
      plan_.state.entries.push_back(e);
    }
  }
  // The ids are passed through from the base, so the caller has to fill them in even for a first
  // synchronisation with no entries.
  plan_.state.dwDatabaseID = in_.base.dwDatabaseID;
  plan_.state.dwDesktopID = in_.base.dwDesktopID;
  plan_.state.bComplete = true;
}

// The order matters: pairing needs the indexes, nodes need the pairs, parents need all nodes,
// deletions are settled before names are given out, and Emit needs the final paths.
DeskPlan Planner::Run() {
  IndexInputs();
  PairDesktop();
  BuildBaseNodes();
  LinkParents();
  Resurrect();
  Name();
  Emit();
  return plan_;
}

}  // namespace

// Runs on the same inputs before the bodies are there, and may ask for more than the plan will
// use. Leaving out a changed note would make BuildBaseNodes take it as unedited.
std::vector<uint32_t> BodiesNeeded(const DeskInputs &in) {
  std::map<uint32_t, const DeskBaseEntry *> base;
  for (const DeskBaseEntry &e : in.base.entries) base[e.dwID] = &e;
  std::map<std::string, const DesktopEntry *> desk;
  for (const DesktopEntry &d : in.desktop) desk[d.path] = &d;
  std::map<uint32_t, const HandheldItem *> byId;
  for (const HandheldItem &h : in.handheld) byId[h.dwID] = &h;
  std::vector<uint32_t> out;
  for (const HandheldItem &h : in.handheld) {
    // Outside the basket only.
    uint32_t id = h.dwParentID;
    // Counting the steps ends the walk when parents form a ring. A walk that stops anywhere but at
    // the root leaves the record out.
    size_t steps = 0;
    while (id != kRoot && id != kBasket && byId.count(id) && steps++ < byId.size()) id = byId[id]->dwParentID;
    if (id != kRoot) continue;
    auto b = base.find(h.dwID);
    bool need = b == base.end() || !UnchangedSince(in, h, b->second);
    if (!need) {
      auto d = desk.find(b->second->path);
      bool intact = false, lossy = false;
      // Looks only at the old path, so a renamed or moved file counts as missing and its body is
      // fetched. Folders can be listed too, though they have no text.
      need = d == desk.end() || d->second->kind != (h.bFolder ? DESK_DIR : DESK_NOTE) ||
             (!h.bFolder && BodyHash(NoteBodyOfFile(d->second->bytes, b->second->bEncrypted, &intact, &lossy)) != b->second->hash);
    }
    if (need) out.push_back(h.dwID);
  }
  return out;
}

// The planner refers to `in` only during this call; the returned plan holds its own copies, so the
// inputs may be released afterwards.
DeskPlan PlanFolderSync(const DeskInputs &in, const std::function<uint32_t()> &newId) {
  return Planner(in, newId).Run();
}
