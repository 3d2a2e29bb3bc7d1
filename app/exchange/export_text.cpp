// Text export (see export_text.h).
#include "app/exchange/export_text.h"

#include <cstring>
#include <optional>
#include <vector>

#include "app/tree/item_ops.h"
#include "platform/report.h"

namespace {

constexpr size_t kFlushBytes = 256 * 1024;

void Flush(ExportFile *f) {
  if (f->bFailed || f->Buffer.empty()) return;
  // The platform writes at most 4 GB a call; the buffer stays far below.
  if (!FileWriteAt(f->hFile, f->qwWritten, f->Buffer.data(), (uint32_t)f->Buffer.size())) f->bFailed = true;
  f->qwWritten += f->Buffer.size();
  f->Buffer.clear();
}

void Put(ExportFile *f, const char *bytes, size_t len) {
  f->Buffer.append(bytes, len);
  if (f->Buffer.size() >= kFlushBytes) Flush(f);
}

void Put(ExportFile *f, const char *text) { Put(f, text, strlen(text)); }

}  // namespace

bool OpenExportFile(ExportFile *f, const WideChar *path) {
  *f = ExportFile{};
  f->hFile = FileOpen(path, FileMode::CreateAlways);
  return f->hFile != nullptr;
}

bool CloseExportFile(ExportFile *f) {
  Flush(f);
  FileClose(f->hFile);
  f->hFile = nullptr;
  return !f->bFailed;
}

bool ExportTableItem(NoteDatabase *db, int bIndex, ExportFile *f, uint8_t *pbFolder) {
  ItemRecord rec;
  ClearRecord(&rec);
  if (pbFolder) *pbFolder = 0;
  FieldMask fields = FieldMaskAll();
  fields.abField[F_NOTE_BUF] = 0;
  if (!ReadRecordInfo(db, bIndex, &rec, fields)) return false;
  // The body, where one is written, is looked at where the store has it:
  // an export copies it once, into the file's buffer.
  const bool crypted = !rec.bFolder && (rec.dwAttributes & ATTR_ENCRYPTED);
  const char *body = nullptr;
  size_t textLen = 0;
  if (!rec.bFolder && !crypted && rec.dwNoteLen > 0) {
    if (!PeekRecordBody(db, &rec, &f->BodyScratch, &body)) return false;
    textLen = strnlen(body, rec.dwNoteLen);  // 8-bit text up to its NUL, which dwNoteLen counts
  }
  std::string title = WideToCp1252(rec.szTitle, WideLenBounded(rec.szTitle, kTitleChars));
  Put(f, "[");
  Put(f, title.data(), title.size());
  Put(f, "]\n\n");
  if (crypted) {
    Put(f, "Note is crypted...\n\n");
  } else if (textLen == 0) {
    Put(f, "Note is empty...\n\n");
  } else {
    Put(f, body, textLen);
    Put(f, "\n\n");
  }
  Put(f, "************\n\n\n\n");
  if (pbFolder) *pbFolder = rec.bFolder;
  return true;
}

bool ExportItemsToFile(ItemTree *t, const ListRows &rows, const WideChar *path, bool bShowProgress) {
  NoteDatabase *db = t->pDb;
  std::vector<ClipEntry> entries;
  bool anyFolder = false;
  for (size_t i = 0; i < rows.Items.size(); i++) {
    if (i >= rows.Selected.size() || !rows.Selected[i]) continue;
    const ItemSummary *item = rows.Items[i];
    if (!item) {
      ReportError(WSTR("ExportItemsToFile: Cannot find item!"));
      return false;
    }
    entries.push_back(ClipEntry{item->dwID, 0, item->dwParentID, 0, item->bFolder, 0});
    anyFolder = anyFolder || item->bFolder;
  }
  bool contents = false;
  if (anyFolder) {
    int answer = AskQuestion(WSTR("Export contents of selected folder(s) as well?"), kAskYesNoCancel | kAskIconQuestion);
    if (answer == kAnswerCancel) return false;
    contents = answer == kAnswerYes;
  }
  ExportFile file;
  if (!OpenExportFile(&file, path)) {
    ReportError(WSTR("ExportItemsToFile: cannot open file!"));
    return false;
  }
  int64_t count = CountItemsForClipAction(db, t->dwCurFolder, CLIP_COUNT, entries, nullptr, nullptr);
  if (count < 0) {
    CloseExportFile(&file);
    return false;
  }
  if (bShowProgress) ProgressStart((uint32_t)count, WSTR("Exporting notes"), WSTR(""), true, false);
  // The walk reads under one hold of the folder lock rather than one per
  // item (two system calls each), and with it the bodies through the views;
  // it lets go before anything is reported, so that no message on the
  // screen keeps another program waiting.
  std::optional<DbLockScope> walk(std::in_place, db);
  auto exportItem = [&](uint8_t *pbFolder) {
    if (ExportTableItem(db, IDX_PARENT, &file, pbFolder)) return;
    walk.reset();
    ReportError(WSTR("ExportTableItem: Cannot read src record!"));
    walk.emplace(db);
  };
  bool cancelled = false;
  auto step = [&]() {
    if (bShowProgress) {
      ProgressStep(true);
      cancelled = ProgressCancelled();
    }
    return !cancelled;
  };
  // One list of children per open folder level: the walk has no depth limit.
  struct Level {
    std::vector<uint32_t> kids;
    size_t next;
  };
  std::vector<Level> levels;
  for (const ClipEntry &e : entries) {
    if (cancelled) break;
    if (FindRecord(db, IDX_PARENT, FindOp::ById, e.dwID) != e.dwID) continue;
    exportItem(nullptr);
    if (!step() || !e.bFolder || !contents) continue;
    levels.assign(1, Level{});
    ListChildIDs(db, e.dwID, &levels[0].kids);
    levels[0].next = 0;
    while (!levels.empty() && !cancelled) {
      Level &top = levels.back();
      if (top.next >= top.kids.size()) {
        levels.pop_back();
        continue;
      }
      uint32_t id = top.kids[top.next++];
      if (FindRecord(db, IDX_PARENT, FindOp::ById, id) != id) continue;
      uint8_t isFolder = 0;
      exportItem(&isFolder);
      if (!step()) break;
      if (isFolder) {
        levels.push_back(Level{});
        ListChildIDs(db, id, &levels.back().kids);
        levels.back().next = 0;
      }
    }
  }
  walk.reset();
  bool written = CloseExportFile(&file);
  if (bShowProgress) ProgressEnd();
  if (!written) {
    ReportError(WSTR("ExportItemsToFile: cannot write file!"));
    return false;
  }
  return !cancelled;
}
