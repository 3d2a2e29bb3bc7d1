// The icon and font dialog (template 3011): a grid of the built-in and the
// user icons, the four style buttons B, I, U, S (set, clear or mixed), the
// colour button C with its bar and the 40-colour palette it shows. OK saves
// through ApplyAppearance into the selected items of the item list. Win32.
#pragma once

#include <windows.h>

#include "app/appearance/appearance_model.h"
#include "app/shell/dialog_layout.h"

// Runs the dialog over the rows of a list (their selection is what it
// changes) and the tree they belong to. Returns 1 when it saved something,
// 2 otherwise (also when nothing was changed, and after "pIconItems malloc
// failed!").
int IconFontDialog(HWND owner, ItemTree *tree, ListRows *rows);
INT_PTR CALLBACK IconFontDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

// The "Icon and Font" command of the item list's context menu (8006).
void OnIconFont(HWND hwnd, UINT id, UINT code, HWND control);

extern const LayoutRow kIconFontLayout[];
extern const int kIconFontLayoutRows;

// The dialog's state, kept on its window (tests read it through
// IconFontDialogState).
struct IconGridEntry {
  uint32_t dwValue;  // the dwIcon this entry gives
  int iBuiltIn;      // built-in cell, or -1
  int iUser;         // user icon table index, or -1
};
struct IconFontState {
  ItemTree *pTree;
  ListRows *pRows;
  AppearanceSummary Summary;
  AppearanceChoice Choice;
  IconGridEntry *pIconItems;  // built-in icons first, then the user icons
  int nIconItems;
  int iSelected;              // -1: none
  int iScrollPos;             // pixels, a multiple of 3
  bool bPaletteShown;
  bool bReady;                // size messages lay out
  HFONT hStyleFonts[kStyleButtons];
};
IconFontState *IconFontDialogState(HWND hDlg);
