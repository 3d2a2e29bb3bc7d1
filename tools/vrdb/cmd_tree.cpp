// vrdb commands over the item tree: mv, cp, rm (into the basket or for
// good), export and set. Each works as the program's item list does: the
// given items are its selection (all in one folder, in the order given),
// their folder the current folder, and the program's own operations do the
// work, with its questions answered by --yes (or No) and its texts on stderr.
#include <algorithm>
#include <cstdio>

#include "app/appearance/appearance_model.h"
#include "app/exchange/export_text.h"
#include "app/tree/item_ops.h"
#include "platform/report.h"
#include "store/notedb.h"
#include "tools/vrdb/vrdb.h"

bool LoadSelection(NoteDatabase *db, const std::vector<std::string> &words, size_t first, Selection *sel) {
  InitItemTree(&sel->tree, db);
  for (size_t i = first; i < words.size(); i++) {
    uint32_t id;
    if (!ParseId(words[i], &id)) {
      Fail("not an id: %s", words[i].c_str());
      return false;
    }
    if (std::any_of(sel->items.begin(), sel->items.end(), [&](const ItemSummary &s) { return s.dwID == id; })) continue;
    ItemSummary s;
    if (!ReadItemSummary(db, id, &s)) {
      Fail("no item %u", id);
      return false;
    }
    if (!sel->items.empty() && s.dwParentID != sel->items[0].dwParentID) {
      Fail("items %u and %u are in different folders; select items of one folder, as in the program's list",
           sel->items[0].dwID, id);
      return false;
    }
    sel->items.push_back(s);
  }
  if (sel->items.empty()) return false;
  for (ItemSummary &s : sel->items) sel->rows.Items.push_back(&s);
  sel->rows.Selected.assign(sel->items.size(), 1);
  sel->rows.iFocused = 0;
  SetCurrentFolder(&sel->tree, sel->items[0].dwParentID);
  return true;
}

namespace {

// The children of folder placed at or after position `from`, by position:
// the items an operation has just appended.
std::vector<uint32_t> AppendedSince(NoteDatabase *db, uint32_t folder, int32_t from) {
  std::vector<ItemSummary> kids;
  ReadFolderItems(db, folder, &kids);
  std::stable_sort(kids.begin(), kids.end(),
                   [](const ItemSummary &a, const ItemSummary &b) { return a.dwPosition < b.dwPosition; });
  std::vector<uint32_t> ids;
  for (const ItemSummary &k : kids)
    if (k.dwPosition >= from) ids.push_back(k.dwID);
  return ids;
}

void PrintMoves(const Selection &sel, const std::vector<uint32_t> &newIds, const char *where) {
  for (size_t i = 0; i < newIds.size() && i < sel.items.size(); i++)
    printf("%u -> %u%s\n", sel.items[i].dwID, newIds[i], where);
}

// mv and cp: the program's Cut or Copy, then Paste in the target folder.
int MoveOrCopy(const VrdbArgs &a, bool cut, const char *usage) {
  if (a.words.size() < 2 || a.Value("to").empty()) return UsageError(usage);
  NoteDatabase db;
  if (!OpenExistingDb(&db, a.words[0])) return 1;
  uint32_t target;
  if (!ParseId(a.Value("to"), &target)) return Fail("not an id: %s", a.Value("to").c_str());
  ItemSummary t;
  if (!ReadItemSummary(&db, target, &t) || !t.bFolder) return Fail("%u is not a folder", target);
  Selection sel;
  if (!LoadSelection(&db, a.words, 1, &sel)) return 1;
  ItemClipboard clip;
  if (!CopySelectedItems(sel.rows, cut, &clip)) return 1;
  SetCurrentFolder(&sel.tree, target);
  const int32_t base = AppendPosition(&db, target);
  ItemOpResult res;
  if (!PasteClipboard(&sel.tree, &clip, &res)) return 1;
  PrintMoves(sel, AppendedSince(&db, target, base), "");
  return 0;
}

int CmdMv(const VrdbArgs &a) { return MoveOrCopy(a, true, "mv DIR ID... --to FOLDER"); }
int CmdCp(const VrdbArgs &a) { return MoveOrCopy(a, false, "cp DIR ID... --to FOLDER"); }

int CmdRm(const VrdbArgs &a) {
  if (a.words.size() < 2) return UsageError("rm DIR ID... [--purge]");
  NoteDatabase db;
  if (!OpenExistingDb(&db, a.words[0])) return 1;
  Selection sel;
  if (!LoadSelection(&db, a.words, 1, &sel)) return 1;
  const bool toBasket = !a.Has("purge") && !CurrentFolderInBasket(&sel.tree);
  const int32_t base = AppendPosition(&db, kBasketID);
  const uint32_t before = db.dwRecNum;
  ItemOpResult res;
  if (!DeleteSelection(&sel.tree, sel.rows, toBasket, &res)) return 1;
  if (toBasket)
    PrintMoves(sel, AppendedSince(&db, kBasketID, base), " (in the basket)");
  else
    printf("deleted %u item(s)\n", before - db.dwRecNum);
  return 0;
}

int CmdExport(const VrdbArgs &a) {
  const char *usage = "export DIR ID... [--contents] -o FILE";
  if (a.words.size() < 2 || a.Value("output").empty()) return UsageError(usage);
  NoteDatabase db;
  if (!OpenExistingDb(&db, a.words[0])) return 1;
  Selection sel;
  if (!LoadSelection(&db, a.words, 1, &sel)) return 1;
  // The program asks about folder contents; the option answers.
  ScriptAnswer(a.Has("contents") ? kAnswerYes : kAnswerNo);
  WideString path = PathArg(a.Value("output"));
  if (!ExportItemsToFile(&sel.tree, sel.rows, path.c_str(), false)) return 1;
  printf("exported to %s\n", a.Value("output").c_str());
  return 0;
}

// ---- Item appearance: set --icon, --style, --colour ----

// The icon and font dialog's OK over the items: --icon N (0..98 built in,
// 1000 + n user icon n), --style with names to set and "no-" names to clear
// (styles not named keep each item's own, as the dialog's untouched or
// mixed buttons do; "plain" clears all four), --colour RRGGBB.
int SetAppearance(Selection *sel, const VrdbArgs &a, const char *usage) {
  AppearanceSummary s;
  SummariseAppearance(sel->rows, &s);
  AppearanceChoice c = ChoiceFromSummary(s);
  if (a.Has("icon")) {
    uint32_t icon;
    if (!ParseId(a.Value("icon"), &icon) ||
        !(icon < (uint32_t)kBuiltInIconCount || (icon >= kUserIconBase && icon <= kUserIconBase + kUserIconMax)))
      return UsageError(usage);
    c.dwIcon = icon;
  }
  if (a.Has("style")) {
    static const char *const kNames[kStyleButtons] = {"bold", "italic", "underline", "strike"};
    std::string list = a.Value("style") + ",";
    for (size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1) {
      std::string word = list.substr(at, comma - at);
      bool clear = word.rfind("no-", 0) == 0;
      if (clear) word = word.substr(3);
      bool known = word == "plain" && !clear;
      for (int b = 0; b < kStyleButtons; b++) {
        if (word == "plain") c.abStyle[b] = STYLE_CLEAR;
        if (word != kNames[b]) continue;
        c.abStyle[b] = clear ? STYLE_CLEAR : STYLE_SET;
        known = true;
      }
      if (!known) return UsageError(usage);
    }
  }
  if (a.Has("colour")) {
    std::string hex = a.Value("colour");
    if (!hex.empty() && hex[0] == '#') hex = hex.substr(1);
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return UsageError(usage);
    c.dwColor = Rgb24To565((uint32_t)std::stoul(hex, nullptr, 16));
  }
  int changed = ApplyAppearance(&sel->tree, &sel->rows, s, c) == 1 ? (int)s.dwCount : 0;
  printf("%d item(s) changed\n", changed);
  return 0;
}

// ---- end of item appearance ----

int CmdSet(const VrdbArgs &a) {
  const char *usage =
      "set DIR ID... --flag red|yellow|green|anchor [--clear] | --clear | [--icon N] [--style LIST] [--colour RRGGBB]";
  const bool look = a.Has("icon") || a.Has("style") || a.Has("colour");
  static const struct {
    const char *name;
    int row;
  } kFlags[] = {{"red", ATTR_ROW_RED}, {"yellow", ATTR_ROW_YELLOW}, {"green", ATTR_ROW_GREEN}, {"anchor", ATTR_ROW_ANCHOR}};
  const bool clear = a.Has("clear");
  std::vector<int> attrRows;
  std::string flag = a.Value("flag");
  for (auto &f : kFlags)
    if (flag.empty() ? clear : flag == f.name) attrRows.push_back(f.row);
  if (a.words.size() < 2 || attrRows.empty() == !look || (!flag.empty() && attrRows.size() != 1))
    return UsageError(usage);
  NoteDatabase db;
  if (!OpenExistingDb(&db, a.words[0])) return 1;
  Selection sel;
  if (!LoadSelection(&db, a.words, 1, &sel)) return 1;
  if (look) return SetAppearance(&sel, a, usage);
  // The program's toggle on the items that need it: with only those
  // selected, it sets (or clears) the attribute on all of them.
  int changed = 0;
  for (int row : attrRows) {
    for (size_t i = 0; i < sel.items.size(); i++)
      sel.rows.Selected[i] = HasAttributeRow(sel.items[i].dwAttributes, row) == clear;
    sel.rows.iFocused = -1;
    for (size_t i = 0; i < sel.items.size() && sel.rows.iFocused < 0; i++)
      if (sel.rows.Selected[i]) sel.rows.iFocused = (int)i;
    if (sel.rows.iFocused < 0) continue;
    ItemRecord info;
    ClearRecord(&info);
    if (ToggleAttribute(&sel.tree, &sel.rows, row, &info) != TOGGLE_DONE) {
      Fail("item %u could not be read to change it", sel.items[sel.rows.iFocused].dwID);
      return 1;
    }
    changed += (int)std::count(sel.rows.Selected.begin(), sel.rows.Selected.end(), 1);
  }
  printf("%d item(s) changed\n", changed);
  return 0;
}

const char *const kToOption[] = {"to", nullptr};
const char *const kFlagOption[] = {"flag", "icon", "style", "colour", nullptr};

}  // namespace

const VrdbCommand kTreeCommands[] = {
    {"mv", "mv DIR ID... --to FOLDER", "move items (cut and paste): new ids, New for both partners", CmdMv, kToOption},
    {"cp", "cp DIR ID... --to FOLDER", "copy items with their contents into FOLDER", CmdCp, kToOption},
    {"rm", "rm DIR ID... [--purge]", "move items into the basket, or delete them for good", CmdRm, nullptr},
    {"export", "export DIR ID... [--contents] -o FILE", "write items (and folder contents) as a text file", CmdExport,
     nullptr},
    {"set", "set DIR ID... --flag red|yellow|green|anchor [--clear] | --icon N --style LIST --colour RRGGBB",
     "set or clear a flag or the anchor (--clear alone: all); an item's icon, title style and colour",
     CmdSet, kFlagOption},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
