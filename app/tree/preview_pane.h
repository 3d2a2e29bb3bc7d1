// The panes below the item list: the read-only preview box (1015) with the
// editor font, the placeholder (1026) that stands in for an encrypted note,
// the input-panel hint window and the splitter the user drags; their layout
// from PaneLayout (pane_layout.h). The event panel's strip has its place in
// the layout; its window belongs to the events module.
#pragma once

#include <windows.h>

#include <cstdint>

struct PreviewPaneState {
  HWND hPreview;      // the preview box (1015)
  HWND hPlaceholder;  // "Note is crypted. Click to read" (1026)
  HWND hSipHint;      // the input-panel hint window
  HWND hSplitter;
  HWND hEventPanel;   // the event panel (null until the events module creates it)
  WNDPROC pfnSplitterProc;
};
extern PreviewPaneState Panes;

// Creates the preview box, the placeholder, the hint window and the
// splitter, and links them and MainList's current item to the editor ("Failed to create editor control: %ld" when the preview box
// cannot be made; then nothing else is made). False on that failure.
bool CreatePanes(HWND hMain);
// Places the splitter, the item list, the event panel while shown and the
// preview with the placeholder, in one deferred batch. With bResize (every
// size message) the splitter follows the split ratio and the list's columns
// are laid out again.
void LayoutPanes(bool bResize, int W, int H);
// Shows the placeholder instead of the preview box, or the reverse.
void ShowPlaceholder(bool bShow);
// Empties the preview box (shown in place of a placeholder, without the
// event panel) and forgets the loaded note (CurNoteInfo's dwID 0): for when
// no row of the list is current.
void ClearPreview();
// The preview box takes the editor font.
void SetPreviewFont(HFONT font);

// Loads the current item of MainList into the preview box through the
// editor's LoadNoteToEditor (without asking for a password: an encrypted
// note whose password is not remembered shows the placeholder). Returns true
// when the text was placed.
bool LoadCurrentNoteToPreview();
