// Resource numbers of the main program: dialogs, controls, menus, commands,
// bitmaps, icons, strings, accelerators and the main window's timers, hot
// keys and application messages. The .rc file and the code both use these
// names; no number below is spelled anywhere else.
//
// This header is read by windres as well as by the compiler, so it holds
// #defines only.
#pragma once

// ---------------------------------------------------------------------------
// Strings and the accelerator table
#define IDS_CLASS_NAME 2130          // "VELMORIN"
#define IDS_APP_TITLE 6000           // "Velmorin"
#define IDS_MENUBAR_TOOLS 6001       // "Tools", the menu bar's text button
#define IDA_MAIN 2130                // accelerators of the message loop

// ---------------------------------------------------------------------------
// Icons and bitmaps
#define IDI_VELMORIN 4002            // the program's icon (window class)
#define IDI_PLAY 9007                // play picture of the options dialog
#define IDB_HEADER_GLYPHS 1007       // item list header glyphs and sort arrows
#define IDB_ATTRIBUTES 1008          // the attribute strip: pictures in rows 0..15, masks in rows 16..31
#define IDB_ICONS 1011               // the 99 built-in 16 x 16 item icons
#define IDB_UP 1016                  // the command bar's Up button
#define IDB_EDIT_FIRST 7003          // editor and menu-bar images 7003 .. 7016
#define IDB_EDIT_7003 7003
#define IDB_EDIT_7004 7004
#define IDB_EDIT_7005 7005
#define IDB_EDIT_7006 7006
#define IDB_EDIT_7007 7007
#define IDB_EDIT_7008 7008
#define IDB_MB_FIND 7009             // menu bar: find in note
#define IDB_EDIT_7010 7010
#define IDB_MB_NEW_FOLDER 7011       // menu bar: new folder
#define IDB_MB_NEW_NOTE 7012         // menu bar: new note
#define IDB_MB_NOTE_CLIPBOARD 7013   // menu bar: new note from the clipboard
#define IDB_MB_REMINDERS 7014        // menu bar: reminders
#define IDB_MB_EDIT 7015             // menu bar: edit
#define IDB_MB_SEARCH 7016           // menu bar: global search
#define IDB_EDIT_LAST 7016

// ---------------------------------------------------------------------------
// Menus and the menu-bar table
#define IDM_MAIN_MENUBAR 5062        // menu-bar table and the "Tools" pop-up menu
#define IDM_CONTEXT 5067             // three pop-ups: item list, other lists, event panel
#define IDM_CONTEXT_LISTVIEW 0       // pop-up positions inside IDM_CONTEXT
#define IDM_CONTEXT_OTHERLIST 1
#define IDM_CONTEXT_EVENTPANEL 2

// ---------------------------------------------------------------------------
// Commands of the main window
#define IDC_OK_CLOSE 1               // title bar OK, Ctrl+Q: close the program
#define IDC_TB_UP 1020               // command bar: Up
#define IDC_NEW_NOTE 1030
#define IDC_NEW_NOTE_CLIPBOARD 1035
#define IDC_NEW_FOLDER 1040
#define IDC_EDIT 1045
#define IDC_SEARCH 1050
#define IDC_FIND 1055
#define IDC_REMINDERS 1060
#define IDM_TOOLS 5065               // the menu bar's "Tools" text button
// "Tools" pop-up
#define IDM_GLOBAL_SEARCH 5012
#define IDM_HISTORY 5014
#define IDM_CALENDAR 5009
#define IDM_REMINDERS 5008
#define IDM_FORGET_PASSWORD 5011
#define IDM_DB_OPTIMIZE 5005
#define IDM_DB_REPAIR 5007
#define IDM_DB_MOVE 5003
#define IDM_DB_COPY 5002
#define IDM_DB_OPEN_ON 5004
#define IDM_DB_PROPERTIES 5006
#define IDM_OPTIONS 5015
#define IDM_HELP 5013
#define IDM_ABOUT 5035
#define IDM_EXIT 5010
// Menu 5067, "ListView"
#define IDM_ENTER 5049
#define IDM_CUT 5046
#define IDM_COPY 5045
#define IDM_PASTE 5054
#define IDM_DELETE 5047
#define IDM_EDIT_ITEM 5048
#define IDM_EDIT_ALT 5033            // edit, from the editor's own menus
#define IDM_FIND_ALT 5034            // find in note, from the editor's own menus
#define IDM_ICON_FONT 8006
// The attribute commands, one per row of the attribute table (item tree).
#define IDM_ATTR_ANCHOR 5043
#define IDM_ATTR_SECURITY 5057
#define IDM_ATTR_RED_FLAG 5056
#define IDM_ATTR_YELLOW_FLAG 5060
#define IDM_ATTR_GREEN_FLAG 5050
#define IDM_ATTR_EVENT 5042
#define IDM_MOVE_ABOVE 5052
#define IDM_MOVE_BELOW 5053
#define IDM_BEAM 5044
#define IDM_ITEM_PROPERTIES 5055
// Menu 5067, "OtherList" and "Event Panel"
#define IDM_JUMP 5064
#define IDM_EVENT_SETTINGS 8010
#define IDM_FIND_IN_CALENDAR 8011

// ---------------------------------------------------------------------------
// Windows and controls of the main window
#define IDC_COMMANDBAR 1005          // the command bar
#define IDC_FOLDER_PATH 1010         // folder path box in the command bar
#define IDC_ITEM_LIST 1000           // the item list view

// --- Item tree: the panes below the item list and the delete dialog --------
#define IDC_PREVIEW 1015             // the preview box
#define IDC_PREVIEW_PLACEHOLDER 1026 // "Note is crypted. Click to read"
#define IDD_DELETE 3002              // "Deleting"
#define IDC_DELETE_PROMPT 2170       // "Delete selected item(s) ?"
#define IDC_DELETE_TO_BASKET 2171    // "Move to Basket"
// --- end of the item tree's numbers -----------------------------------------

// ---------------------------------------------------------------------------
// Dialogs
#define IDD_ABOUT 3001               // About box (also item properties)
#define IDD_OPTIONS 3009
#define IDD_PROGRESS 3010

// Options dialog 3009
#define IDC_OPT_TABS 2101
#define IDC_OPT_FONT_LABEL 2053
#define IDC_OPT_FONT_NAME 2054
#define IDC_OPT_FONT_SIZE 2056
#define IDC_OPT_BOLD 2052
#define IDC_OPT_SAMPLE 2055
#define IDC_OPT_DATE_LABEL 2059
#define IDC_OPT_DATE_LIST 2058
#define IDC_OPT_TIME_LABEL 2063
#define IDC_OPT_TIME_LIST 2062
#define IDC_OPT_WEEKDAY_LABEL 2061
#define IDC_OPT_WEEKDAY_LIST 2060
#define IDC_OPT_SOUND_LABEL 9006
#define IDC_OPT_SOUND_LIST 9005
#define IDC_OPT_PLAY 9008

// Progress dialog 3010
#define IDC_PROGRESS_TITLE 2106
#define IDC_PROGRESS_INFO 2076
#define IDC_PROGRESS_BAR 2107

// ---------------------------------------------------------------------------
// Note editing: the editor dialog, its menu bar and text box, the find bar
#define IDD_EDIT_NOTE 3004           // "Edit Note", full screen; its controls are made by code
#define IDM_EDITOR_MENUBAR 7001      // the editor's menu-bar table (one hidden "Menu" button)
#define IDS_EDITOR_MENU 8002         // "Menu", the caption of that button
#define IDC_EDITOR_MENU 8003         // its command
#define IDC_EDITOR_TEXT 2000         // the editor's text box
// The editor's buttons (images from IDB_EDIT_7003 .. IDB_EDIT_7010)
#define IDC_ED_SAVE 2015             // save and close
#define IDC_ED_CLOSE 2020            // close without saving
#define IDC_ED_CUT 2025
#define IDC_ED_COPY 2030
#define IDC_ED_PASTE 2035
#define IDC_ED_UNDO 2040
#define IDC_ED_FORMULA 2045          // evaluate the formula
#define IDC_ED_FIND 2050             // show or hide the find bar
// Find bar 3007, a strip in the editor or floating over the main window
#define IDD_FIND 3007
#define IDC_FIND_TEXT 2120
#define IDC_FIND_MATCH_CASE 2081
#define IDC_FIND_WHOLE_WORD 2138
#define IDC_FIND_NEXT 2096           // "Find Next"; "Find" in the strip
#define IDC_FIND_CLOSE 2031
// The find bar tells the editor that the user closed the strip from itself.
#define WM_APP_FINDBAR_CLOSED 0x8030
// Password dialog 3008 (encrypt, read, cancel encryption)
#define IDD_PASSWORD 3008
#define IDC_PW_LABEL 2103            // "Enter Password:"
#define IDC_PW_TEXT 2102
#define IDC_PW_LABEL2 2110           // "Reenter Password:"
#define IDC_PW_TEXT2 2109
#define IDC_PW_USE_CURRENT 2033      // "Use Current Password"
#define IDC_PW_OK 2097
#define IDC_PW_CANCEL 2028

// ---------------------------------------------------------------------------
// Timers, hot keys and application messages of the main window
#define IDT_EVENT_DUE 1070           // every 10 s: event due check
#define IDT_SCROLL_FOCUSED 1072      // one 100 ms shot; also the options sample redraw
#define IDT_POWER_OFF 1074           // 30 s after a reminder woke the device
#define IDT_EVENT_PANEL 1076         // every 4 s: event panel texts
#define IDT_REMINDERS_REFRESH 1078   // reminders window, every 10 s
#define IDH_RIGHT 1904               // hot key: Right arrow
#define IDH_LEFT 1903                // hot key: Left arrow

// The reminder messages; the synchronisation messages (WM_APP_SYNC,
// WM_APP_REPLACEDB, WM_APP_SYNCFILE, WM_APP_SYNCRESET, WM_APP_SYNCDONE) are
// in sync/sync_files.h, which the two libraries share.
#define WM_APP_SHOWREMINDER 0x800C
#define WM_APP_RECALCREMINDER 0x800D
#define WM_APP_REMINDERS_CHANGED 0x800E

// ---- Search and history: the search dialog, the history dialog ----------
#define IDD_SEARCH 3005              // "Global Search", full screen, two pages
#define IDC_SEARCH_TEXT_LABEL 2044   // "Search Text" (bold)
#define IDC_SEARCH_SUBTREE_LABEL 2045 // "Search In Subtree" (bold)
#define IDC_SEARCH_DATE_LABEL 2046   // "Search By Date" (bold)
#define IDC_SEARCH_ATTR_LABEL 2047   // "Search Atributes" (bold)
#define IDC_SEARCH_TEXT 2064         // the search box with its history list
#define IDC_SEARCH_STATUS 2065       // "searching...", "found %d", "Found %d"
#define IDC_SEARCH_START 2067        // "Start", "Stop" while a search runs
#define IDC_SEARCH_TABS 2068         // "Options" and "Results"
#define IDC_SEARCH_DEFAULTS 2069     // "Default Options"
#define IDC_SEARCH_CASE 2070         // "Case Sensitive"
#define IDC_SEARCH_WHOLE_WORD 2071   // "Whole Word"
#define IDC_SEARCH_ALL_WORDS 2072    // "Search All Words"
#define IDC_SEARCH_ANY_WORD 2073     // "Search Any Word"
// The six attribute buttons, in the order of the attribute table's rows.
#define IDC_SEARCH_ATTR_ANCHOR 2014
#define IDC_SEARCH_ATTR_SECURITY 2015
#define IDC_SEARCH_ATTR_RED 2016
#define IDC_SEARCH_ATTR_YELLOW 2017
#define IDC_SEARCH_ATTR_GREEN 2018
#define IDC_SEARCH_ATTR_EVENT 2019
#define IDC_SEARCH_ATTR_FIRST IDC_SEARCH_ATTR_ANCHOR
#define IDC_SEARCH_ATTR_LAST IDC_SEARCH_ATTR_EVENT
#define IDC_SEARCH_DATE_MODE 2042    // "None", "Created From", ...
#define IDC_SEARCH_DATE 2043         // the date picker
#define IDC_SEARCH_RESULTS 2113      // the result list
#define IDC_SEARCH_FOLDERS 2118      // the folders of the navigation path
#define IDC_LIST_PATH 2117           // the path label of the search and history dialogs
#define IDD_HISTORY 3006             // "History", full screen
#define IDC_HISTORY_LIST 2077        // the visits, latest first
// ---- end of search and history --------------------------------------------

// ---- Properties views: the item page and the database page ----------------
#define IDD_ITEM_PROPERTIES IDD_ABOUT // template 3001, painted
#define IDD_DB_PROPERTIES 7017       // "Database Properties"
#define IDC_DB_PROPERTIES_TEXT 9003  // the read-only text box
// ---- end of the properties views ------------------------------------------
