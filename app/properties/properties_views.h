// The properties views in the program (the view half): the item page
// (template 3001, painted from properties_model.h) and the database page
// (dialog 7017, one read-only text box). Win32 only.
#pragma once

#include <windows.h>

// The item page for the main list's current item or its selection; ends on
// the done button or Cancel.
void ShowItemProperties(HWND owner);
// The state an open item page paints (nullptr for another window), so that
// tests can see what it counted.
const struct ItemPageState *ItemPageStateOf(HWND dlg);
// The database page of the working database.
void ShowDatabaseProperties(HWND owner);

// Command 5055 (the item list's "Properties") and 5006 (the database's).
void OnItemProperties(HWND hwnd, UINT id, UINT code, HWND control);
void OnDatabaseProperties(HWND hwnd, UINT id, UINT code, HWND control);
