// vrdb commands over the properties views: info (the database page's text)
// and stat (what the item page shows for one item or several).
#include <cstdio>

#include "app/properties/properties_model.h"
#include "app/tree/item_model.h"
#include "store/notedb.h"
#include "sync/partner.h"
#include "tools/vrdb/vrdb.h"

namespace {

const char kInfoUsage[] = "info DIR";
const char kStatUsage[] = "stat DIR ID...";

// The page's CR LF line breaks as the terminal's.
void PrintLines(const WideString &text) {
  std::string out;
  for (char c : WideToUtf8(text))
    if (c != '\r') out += c;
  fputs(out.c_str(), stdout);
}

int CmdInfo(const VrdbArgs &a) {
  if (a.words.size() != 1) return UsageError(kInfoUsage);
  NoteDatabase db;
  if (!OpenExistingDb(&db, a.words[0])) return 1;
  ReadPartners();
  DatabaseFigures fig;
  bool measured = MeasureDatabase(&db, &fig);
  PrintLines(FormatDatabaseProperties(db.szFolder, db.dwRecNum, db.Header, fig, Partners));
  return measured ? 0 : 1;  // a record could not be read (reported)
}

// The pictures of the page as words: the set ones, in page order.
WideString AttributeWords(const ItemPageContent &c) {
  static const char *const kNames[kAttributeRows] = {"Anchor", "Security", "Red Flag", "Yellow Flag",
                                                    "Green Flag", "Event", "Event with reminder"};
  WideString out;
  for (int i = 0; i < 6; i++)
    if (c.abAttrSet[i]) out += (out.empty() ? WideString() : WSTR(", ")) + Utf8ToWide(kNames[c.aAttrRows[i]]);
  return out.empty() ? WSTR("none") : out;
}

int CmdStat(const VrdbArgs &a) {
  if (a.words.size() < 2) return UsageError(kStatUsage);
  NoteDatabase db;
  if (!OpenExistingDb(&db, a.words[0])) return 1;
  std::vector<ItemSummary> items(a.words.size() - 1);
  for (size_t i = 1; i < a.words.size(); i++) {
    uint32_t id;
    if (!ParseId(a.words[i], &id)) return Fail("not an id: %s", a.words[i].c_str());
    if (!ReadItemSummary(&db, id, &items[i - 1])) return Fail("no item %u", id);
  }
  std::vector<const ItemSummary *> selected;
  for (const ItemSummary &s : items) selected.push_back(&s);
  ItemPageState st;
  PrepareItemPage(&db, items[0].dwID, selected, &st);
  if (!st.bReady) return Fail("item %u cannot be read", items[0].dwID);
  ItemPageContent c;
  ItemPageTexts(st, &c);
  WideString text = c.szTitle + WSTR("\n");
  for (const ItemPageField &f : c.Fields) text += WideString(f.szLabel) + WSTR(" ") + f.szValue + WSTR("\n");
  text += WSTR("Attributes: ") + AttributeWords(c) + WSTR("\n");
  if (!st.bMultiple) text += WSTR("Sync: ") + c.szSync[0] + WSTR(", ") + c.szSync[1] + WSTR("\n");
  PrintUtf8(text);
  return 0;
}

}  // namespace

const VrdbCommand kPropertiesCommands[] = {
    {"info", kInfoUsage, "the database's properties: place, sizes, free space, counts, partners", CmdInfo, nullptr},
    {"stat", kStatUsage, "an item's properties (several ids: the summary of a selection)", CmdStat, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
