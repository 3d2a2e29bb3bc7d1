// Record operation helpers for tests (see dbops.h).
#include "tests/support/dbops.h"

#include <cstdlib>
#include <cstring>

uint32_t AddItem(NoteDatabase *db, uint32_t parent, const std::string &body, bool folder, uint32_t id,
                 uint32_t flags) {
  ItemRecord r;
  ClearRecord(&r);
  r.dwID = id;
  r.dwParentID = parent;
  r.bFolder = folder;
  r.dwIcon = folder ? ICON_FOLDER : ICON_NOTE;
  WideCopy(r.szTitle, kTitleChars, Cp1252ToWide(body.substr(0, 20)));
  r.dwNoteLen = (uint32_t)body.size() + 1;
  r.pcNoteBuf = (char *)malloc(r.dwNoteLen);
  memcpy(r.pcNoteBuf, body.c_str(), r.dwNoteLen);
  bool ok = WriteRecordInfo(db, IDX_SLOTS, &r, FieldMaskAll(), WRF_NEW | WRF_FREE_BODY | flags);
  FreeRecordBody(&r);
  return ok ? r.dwID : 0;
}

bool ReadItemRec(NoteDatabase *db, uint32_t id, ItemRecord *rec, bool body) {
  ClearRecord(rec);
  if (FindRecord(db, IDX_SLOTS, FindOp::ById, id) != id) return false;
  FieldMask m = FieldMaskAll();
  m.abField[F_NOTE_BUF] = body;
  return ReadRecordInfo(db, IDX_SLOTS, rec, m);
}

std::string BodyOf(NoteDatabase *db, uint32_t id) {
  ItemRecord r;
  if (!ReadItemRec(db, id, &r)) return "<unreadable>";
  std::string s(r.pcNoteBuf, r.dwNoteLen ? r.dwNoteLen - 1 : 0);
  FreeRecordBody(&r);
  return s;
}

bool SetItemBody(NoteDatabase *db, uint32_t id, const std::string &body) {
  ItemRecord r;
  if (!ReadItemRec(db, id, &r, false)) return false;
  r.dwNoteLen = (uint32_t)body.size() + 1;
  r.pcNoteBuf = (char *)malloc(r.dwNoteLen);
  memcpy(r.pcNoteBuf, body.c_str(), r.dwNoteLen);
  bool ok = WriteRecordInfo(db, IDX_SLOTS, &r, MakeFieldMask({F_NOTE_BUF}), WRF_FREE_BODY);
  FreeRecordBody(&r);
  return ok;
}

bool SetItemState(NoteDatabase *db, uint32_t id, uint16_t state) {
  ItemRecord r;
  ClearRecord(&r);
  r.dwID = id;
  r.wSyncState = state;
  return WriteRecordInfo(db, IDX_SLOTS, &r, MakeFieldMask({F_SYNC_STATE}), 0);
}

bool DeleteItem(NoteDatabase *db, uint32_t id, bool save) {
  return FindRecord(db, IDX_SLOTS, FindOp::ById, id) == id && DeleteRecord(db, IDX_SLOTS, save);
}
