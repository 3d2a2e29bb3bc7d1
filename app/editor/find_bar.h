// The find bar: one modeless dialog (3007) that searches a text box for the
// remembered search text, in two forms. In the note editor it is a strip
// without a caption along the editor's top edge, opened and closed by the
// editor's find button; in the main window it floats over the other windows
// as "Find in Note" and searches the preview pane. Both are child windows of
// their owner. Win32 only; the search
// itself is FindNext of find_text.h.
#pragma once

#include <windows.h>

#include "app/shell/drawing.h"

struct FindBarStateBlock {
  HWND hWnd;       // the bar; none while closed
  HWND hOwner;     // the editor dialog or the main window
  HWND hTarget;    // the text box searched
  RectRecord Rect; // where the bar is in its owner's client area; its height
                   // places the editor's text box
};
extern FindBarStateBlock FindBar;

// Closes an open bar, then creates the bar for `owner` over `target`: the
// floating form when owner is the main window, the strip otherwise. The
// search box shows the remembered search text and takes the focus. Returns
// false when the bar could not be made.
bool OpenFindBar(HWND owner, HWND target);
// Destroys the bar, forgets its handle and clears its rectangle. Nothing
// happens when no bar is open.
void CloseFindBar();
// The owner changed its size: the bar is placed again.
void FindBarOwnerResized(HWND owner);
// True when the bar is open as the strip of `owner`.
bool FindStripOpenIn(HWND owner);
// Places the open bar and its controls for its owner's present size.
void PlaceFindBar();
// The bar's search: the text of the search box from the caret of the target
// on; selects the occurrence found, or leaves the caret at the end of the
// selection and sets the bar's text to "Search finished!".
void FindBarFindNext();
