// Item icons in the program: the user icons loaded once at start-up from
// the icons\ folder (LoadUserIcons, FreeUserIcons), reading one icon file
// through the platform's image decoder (LoadIconFile), and drawing an item's
// icon in every list (DrawItemIcon). Win32 only; the file parsing and the
// table are the portable appearance_model.h and icon_file.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "app/appearance/appearance_model.h"
#include "app/shell/drawing.h"

// The user icons: the table in name order and a strip of 16 x 16 cells in
// the same order, turned into picture and mask rows (mask in block 1).
struct UserIconSet {
  std::vector<UserIconEntry> Table;
  Canvas24 Strip;
};
extern UserIconSet UserIcons;

// Reads the icons\ folder of the home folder: every icon file whose name
// begins with four digits gets a cell (blue when it cannot be read). Reports
// "Icon file\n%swas not read correctly!" (one), "Icon files\n%swere not read
// correctly!" (two or three) or "Icon files\n%sand others\nwere not read
// correctly!" (four or more), naming the first three files.
void LoadUserIcons();
void FreeUserIcons();

// Reads the w x h image of an icon file into `out` (a new w x h canvas)
// with its transparent pixels magenta. False when the file cannot be read,
// holds no such image (or only one of 32 bits and more) or the decoder
// yields no picture; `out` is then empty.
bool LoadIconFile(const WideChar *path, int w, int h, Canvas24 *out);

// Draws the icon of an item at (x, y): a user icon for a value of 1000 and
// more whose number is loaded, the plain folder (bFolder) or note icon for
// one that is not, and built-in icon iconValue otherwise.
void DrawItemIcon(HDC dc, int x, int y, uint32_t iconValue, bool bFolder);
