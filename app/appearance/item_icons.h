// Item icons: drawing the 16 x 16 icon of an item from the built-in icon
// strip (bitmap 1011, masked) or, for values of 1000 and more, the user
// icon of that number. Win32 only.
#pragma once

#include <windows.h>

#include <cstdint>

// Draws the icon of an item at (x, y): built-in icon iconValue for values
// below 1000; a user icon number that is not loaded draws the plain folder
// (bFolder) or note icon.
void DrawItemIcon(HDC dc, int x, int y, uint32_t iconValue, bool bFolder);
