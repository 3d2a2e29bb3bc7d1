// A note's text between the store and the text boxes: reading the current
// note into CurNoteInfo and UTF-16 text (the data half of LoadNoteToEditor),
// and writing edited text back with its title, modification time and the
// partner change marks of the note and of the folders above it (the data
// half of SaveEditorNote). Portable; the editor and the preview pane show
// what these give.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/tree/item_model.h"
#include "platform/text.h"

enum class NoteLoad {
  NoSelection,  // the id was 0: "No note was selected!" reported
  Missing,      // not in the store: reported, the id set to 0
  ReadFailed,   // the record could not be read (the store reported why)
  Empty,        // dwNoteLen 0: "!!! CurNoteInfo.dwNoteLen = 0" reported; empty text
  Plain,        // the text of a plain note
  Encrypted,    // an encrypted note: info->pcNoteBuf still holds the stored
                // body, which the caller decrypts or releases
};

// Reads the item *pCurID with all its fields into *info (whose dwID is 0
// until the read succeeded) and gives a plain note's body as UTF-16 text:
// the 8-bit bytes up to the first NUL within dwNoteLen, line breaks as
// stored. Reports "No note was selected!" for id 0 and
// "LoadNoteToEditor: cannot find MainList.dwCurID = %X" for a missing item,
// which also sets *pCurID to 0. Except for Encrypted, the body buffer is
// released before the call returns.
NoteLoad ReadNoteText(NoteDatabase *db, uint32_t *pCurID, ItemRecord *info, WideString *text);

// What a save wrote.
struct NoteSaved {
  WideChar szTitle[kTitleChars];  // the note's new title
  double dtModified;              // its new modification time
};

// Writes text[0, n) into note `id` of t's database: the 8-bit text with its
// NUL as the body (for a note with the encryption bit, its hexadecimal
// ciphertext under the remembered password), the title from the first line
// ("???" for an empty text), now as dtModified, and info->wSyncState marked
// changed for both partners; only these fields are written. info is the
// note as last loaded; when it holds another item its head is read again
// first, so that another note's state and attributes never reach this one.
// After the write the folders of t's navigation path are marked as holding
// a change and the marked state is stored back into *info; returns true and
// fills *out.
//
// Returns false after reporting, with nothing marked and *info's state not
// marked either: "! DbP.dwCurID" for id 0; "Cannot save record!" when the note cannot
// be found, when an encrypted note cannot be encrypted (no remembered
// password, or one that is not the note's, so that its text is never stored
// in the clear nor under a password it does not know), and when the write
// itself failed. The caller keeps the text, so that the user can try again
// or copy it; the list and the preview keep what the files hold.
bool SaveNoteText(ItemTree *t, uint32_t id, ItemRecord *info, const WideChar *text, size_t n, NoteSaved *out);
