// Message boxes on the device screen. A handheld lays its message boxes out
// for its own small screen; the desktop's message box sizes itself for the
// desktop, and three buttons make it wider than a portrait device screen
// (240 pixels), which cuts the outer buttons off. The layer watches the
// thread's message boxes as they come up: one wider than the device screen
// is narrowed to it (the text wraps onto more lines, the buttons share the
// width), and every box is centred on the device screen.
#pragma once

#include <windows.h>

// Starts the watch for the calling thread (once; later calls do nothing).
void FitMessageBoxesToScreen();
// Lays the message box `box` out for the device screen (what the watch does
// when a box comes up). Returns false when `box` is no message box.
bool FitMessageBox(HWND box);
// Puts a window in the middle of the device screen (its top left corner
// stays on the screen when the window is larger).
void CenterOnDeviceScreen(HWND hwnd);
