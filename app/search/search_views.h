// Search and history in the program (the view half): the global search
// dialog (3005) with its two pages over the portable search
// (search_model.h), the history dialog (3006) over the visit history
// (history_model.h), their item lists and the commands that open them.
// Win32 only.
#pragma once

#include <windows.h>

#include "app/tree/item_list.h"

// The search dialog's result list (control 2113): its entries live for the
// program run and show again, with their current row, when the dialog opens
// next. Sorted by title unless a header tap chose another order.
extern ItemList SearchResults;
// Called after each hit the search walk adds to the result list (tests let
// time pass there); nullptr normally.
extern void (*SearchHitObserver)();
// The history dialog's list (control 2077): the visits, latest first.
extern ItemList HistoryView;

// Start-up: both lists in their first state (no window, no entries), the
// search options reset.
void InitSearchViews();
// Shutdown: the entries of both lists freed.
void ReleaseSearchViews();

// The global search dialog. Returns 1 when the user chose a hit (the
// current row of SearchResults), 2 otherwise.
int SearchDialog(HWND owner);
// The history dialog. Returns 1 when the user chose an entry (the current
// row of HistoryView), 2 otherwise.
int HistoryDialog(HWND owner);

// Commands 1050 and 5012: the search dialog, then the jump to the chosen
// hit (its folder opens with the hit selected).
void OnGlobalSearch(HWND hwnd, UINT id, UINT code, HWND control);
// Command 5014: the history dialog, then the jump to the chosen entry (a
// folder that was opened opens again).
void OnHistory(HWND hwnd, UINT id, UINT code, HWND control);

