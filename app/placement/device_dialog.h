// Database placement in the program: the device dialog (template 3003),
// which lists main memory ("Pocket PC") and the storage cards with their free
// space, and PlaceDatabase, which moves, copies or opens the working
// database on the chosen device (the file work is RunPlacement,
// placement_model.h). Win32 only.
#pragma once

#include <windows.h>

#include "app/placement/placement_model.h"
#include "app/shell/dialog_layout.h"

// Runs the device dialog for an action over `owner`; fills DeviceTable.
// Returns 1 with DeviceTable.iChosen set, or 2 (Cancel).
int DeviceDialog(HWND owner, int action);
INT_PTR CALLBACK DeviceDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

// The whole placement: the dialog, the target folder, the file work; after
// an open the reminders are scheduled again and the item list shows the
// root. True when the database was moved, copied or opened.
bool PlaceDatabase(int action);

// The "Database" menu's commands: Move To (5003), Copy To (5002), Open On (5004).
void OnPlaceDatabase(HWND hwnd, UINT id, UINT code, HWND control);

// The dialog's layout for its size (the list's height and the second line's
// place follow the orientation; the columns share the list's width).
void LayoutDeviceDialog(HWND hDlg);
constexpr int kDeviceRowHeight = 32;
