// A note's text between the store and the text boxes (see note_store.h).
#include "app/editor/note_store.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/crypto/encrypted_note.h"
#include "app/editor/note_text.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "sync/partner.h"

NoteLoad ReadNoteText(NoteDatabase *db, uint32_t *pCurID, ItemRecord *info, WideString *text) {
  text->clear();
  info->dwID = 0;
  uint32_t id = *pCurID;
  if (id == 0) {
    ReportError(WSTR("No note was selected!"));
    return NoteLoad::NoSelection;
  }
  if (FindRecord(db, IDX_SLOTS, FindOp::ById, id) != id) {
    ReportErrorF("LoadNoteToEditor: cannot find MainList.dwCurID = %X", id);
    *pCurID = 0;
    return NoteLoad::Missing;
  }
  ItemRecord rec;
  ClearRecord(&rec);
  if (!ReadRecordInfo(db, IDX_SLOTS, &rec, FieldMaskAll())) {
    FreeRecordBody(&rec);
    ClearRecord(info);
    return NoteLoad::ReadFailed;
  }
  *info = rec;
  if (info->dwNoteLen == 0) {
    FreeRecordBody(info);
    ReportError(WSTR("!!! CurNoteInfo.dwNoteLen = 0"));
    return NoteLoad::Empty;
  }
  if (IsEncrypted(info->dwAttributes)) return NoteLoad::Encrypted;
  // The stored length is outside input: the text ends at its first NUL.
  const char *body = info->pcNoteBuf ? info->pcNoteBuf : "";
  size_t len = info->pcNoteBuf ? strnlen(body, info->dwNoteLen) : 0;
  *text = Cp1252ToWide(body, len);
  FreeRecordBody(info);
  return NoteLoad::Plain;
}

// The body of a save: the 8-bit text with its NUL, or for an encrypted note
// the hexadecimal ciphertext under the remembered password. False when an
// encrypted note cannot be encrypted under its own password.
static bool MakeSavedBody(const ItemRecord &info, const WideChar *text, size_t n, char **ppcBody,
                          uint32_t *pdwNoteLen) {
  std::string plain = WideToCp1252(text, n);
  bool ok;
  if (IsEncrypted(info.dwAttributes)) {
    ok = HasRememberedPassword() && PasswordCheckEquals(RememberedPassword.szCheck, info.szPasswordHash) &&
         EncryptNoteBody(RememberedPassword.szPassword8, plain.data(), plain.size(), ppcBody, pdwNoteLen);
  } else {
    *ppcBody = (char *)malloc(plain.size() + 1);
    ok = *ppcBody != nullptr;
    if (ok) {
      memcpy(*ppcBody, plain.data(), plain.size());
      (*ppcBody)[plain.size()] = 0;
      *pdwNoteLen = (uint32_t)(plain.size() + 1);
    }
  }
  SecureWipe(plain.data(), plain.size());
  return ok;
}

bool SaveNoteText(ItemTree *t, uint32_t id, ItemRecord *info, const WideChar *text, size_t n, NoteSaved *out) {
  if (id == 0) {
    ReportError(WSTR("! DbP.dwCurID"));
    return false;
  }
  NoteDatabase *db = t->pDb;
  if (info->dwID != id) {
    // The note last loaded is another one (or none): its state and its
    // encryption bit are not this note's.
    ItemRecord head;
    if (!LookUpItem(db, id, &head)) {
      ReportError(WSTR("Cannot save record!"));
      return false;
    }
    *info = head;
  }

  ItemRecord rec;
  ClearRecord(&rec);
  rec.dwID = id;
  if (!MakeSavedBody(*info, text, n, &rec.pcNoteBuf, &rec.dwNoteLen)) {
    ReportError(WSTR("Cannot save record!"));
    return false;
  }
  rec.dtModified = ClockNow();
  rec.wSyncState = MarkItemChanged(info->wSyncState);
  if (n == 0)
    WideCopy(rec.szTitle, kTitleChars, NOTE_NO_TITLE);
  else
    MakeNoteTitle(text, n, rec.szTitle);

  bool written = WriteRecordInfo(db, IDX_SLOTS, &rec, MakeFieldMask({F_TITLE, F_MODIFIED, F_SYNC_STATE, F_NOTE_BUF}),
                                 WRF_FREE_BODY);
  FreeRecordBody(&rec);  // when the write failed before taking it
  if (!written) {
    ReportError(WSTR("Cannot save record!"));
    return false;
  }
  info->wSyncState = rec.wSyncState;
  MarkPathChanged(t);
  WideCopy(out->szTitle, kTitleChars, rec.szTitle);
  out->dtModified = rec.dtModified;
  return true;
}
