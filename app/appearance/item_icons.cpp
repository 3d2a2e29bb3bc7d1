// Item icons (see item_icons.h). User icons are not loaded yet, so every
// value of 1000 and more draws the plain folder or note icon.
#include "app/appearance/item_icons.h"

#include "app/shell/drawing.h"
#include "res/art/art_layout.h"
#include "store/dbformat.h"

constexpr uint32_t kUserIconBase = 1000;

void DrawItemIcon(HDC dc, int x, int y, uint32_t iconValue, bool bFolder) {
  uint32_t cell = iconValue;
  if (iconValue >= kUserIconBase || iconValue >= (uint32_t)kBuiltInIconCount) cell = bFolder ? ICON_FOLDER : ICON_NOTE;
  DrawMaskedCell(dc, x, y, &IconStrip, (int)cell * kIconCellSize, kIconCellSize, kIconCellSize, kIconCellSize, 1, 0);
}
