// The note editor: LoadNoteToEditor, the one place where a stored note
// becomes visible text (in the editor and in the main window's preview
// pane), and the full-screen editor dialog 3004 with its menu bar of eleven
// buttons, its layout and SaveEditorNote. Win32 only; the data half is
// note_store.h, the formula button's text half formula.h, the find bar
// find_bar.h.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/ce/ce_shell.h"
#include "platform/text.h"

struct EditorStateBlock {
  HWND hEdit;             // the text box (2000) while the editor is open
  HWND hMenuBar;          // the editor's menu bar
  bool bLayoutReady;      // set at the end of the dialog's initialisation
  int cxDialog, cyDialog; // the dialog's size at initialisation and at the last rotation
  bool bSelectAllOnOpen;  // set by the item operations before they open a new note; used once
  uint32_t dwID;          // the note being edited
  SHACTIVATEINFO sai;
};
extern EditorStateBlock EditorState;

// The main window's item list and preview pane as the editor sees them. The
// item tree's view fills this block when it creates them; members it leaves
// empty are skipped.
struct NotePaneLinks {
  uint32_t *pCurID;  // the item list's current item (MainList.dwCurID)
  HWND hPreview;     // the preview box (1015)
  void (*ShowPlaceholder)(bool bShow);     // swap the preview for its placeholder, or back
  void (*SetEventPanelShown)(bool bShown); // the event panel follows the loaded note
  // A save changed the item's title and modification time: the list's copy
  // of the item takes them, so that its row shows them without a refill.
  void (*NoteSaved)(uint32_t id, const WideChar *title, double dtModified);
};
extern NotePaneLinks NotePanes;

// Loads the note *pCurID into the multi-line text box `target` and the
// record into CurNoteInfo (all fields; its dwID stays 0 unless the read
// succeeded). Returns true when the note's text was placed in the target,
// which an empty body (dwNoteLen 0, reported) also counts as. bPreview is set
// when the target is the preview pane: the pane is shown in place of its
// placeholder and the event panel follows the note's event attribute.
// bMayAsk allows the password dialog for an encrypted note. Reports "No
// note was selected!" for id 0 and the missing item's message, after which
// *pCurID is 0.
bool LoadNoteToEditor(HWND target, uint32_t *pCurID, bool bPreview, bool bMayAsk);

// Opens the editor on note `id` as a modal dialog owned by `owner`. Returns 1
// when the note was saved (command 1 or 2015; a save that fails keeps the
// editor open), 2 when the user closed the
// editor without saving (2020) or when the note could not be loaded, in
// which case the dialog ends at once and nothing is written.
int EditNoteDialog(HWND owner, uint32_t id);

// Writes the text of the open editor into its note (note_store.h's
// SaveNoteText), then shows the text in the preview pane and passes the new
// title and time to the item list. False when nothing was saved (reported):
// the editor then stays open with the text, and the list and the preview
// keep what the files hold.
bool SaveEditorNote();

// Places the editor's text box below the find strip (when open) and above
// the menu bar, over the visible part of the screen.
void LayoutEditor(HWND hDlg);
