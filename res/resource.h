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
// ---- Events: the event dialog, the reminders window, the calendar ----
// Event dialog 3013 ("Set Event")
#define IDD_EVENT 3013
#define IDC_EV_TITLE 2127            // the item's title
#define IDC_EV_TABS 2104             // "Once", "Yearly", "Monthly", "Weekly"
#define IDC_EV_DATE_LABEL 2099       // Once: "Date:"
#define IDC_EV_DATE 2098             //   the date picker
#define IDC_EV_YEARLY_BYDAY 2142     // Yearly, form 1: "Each", day, month
#define IDC_EV_YEARLY_DAY 2143
#define IDC_EV_YEARLY_MONTH 2144
#define IDC_EV_YEARLY_BYORD 2145     // Yearly, form 2: "Each", ordinal, weekday, month
#define IDC_EV_YEARLY_ORDINAL 2148
#define IDC_EV_YEARLY_WEEKDAY 2147
#define IDC_EV_YEARLY_ORDMONTH 2146
#define IDC_EV_MONTHLY_BYDAY 2090    // Monthly, form 1: "Each", day, "Day"
#define IDC_EV_MONTHLY_DAY 2091
#define IDC_EV_MONTHLY_DAY_LABEL 2044
#define IDC_EV_MONTHLY_BYORD 2092    // Monthly, form 2: "Each", ordinal, weekday
#define IDC_EV_MONTHLY_ORDINAL 2094
#define IDC_EV_MONTHLY_WEEKDAY 2093
#define IDC_EV_SUN 2131              // Weekly: "Sun" .. "Sat" are 2131 .. 2137
#define IDC_EV_MON 2132
#define IDC_EV_TUE 2133
#define IDC_EV_WED 2134
#define IDC_EV_THU 2135
#define IDC_EV_FRI 2136
#define IDC_EV_SAT 2137
#define IDC_EV_TIME_GROUP 2122       // "Event Time"
#define IDC_EV_FROM_LABEL 2124
#define IDC_EV_FROM_HOUR 2123
#define IDC_EV_FROM_COLON 9001
#define IDC_EV_FROM_MINUTE 2128
#define IDC_EV_FROM_ARROWS 2007
#define IDC_EV_TO_LABEL 2126
#define IDC_EV_TO_HOUR 2129
#define IDC_EV_TO_COLON 9004
#define IDC_EV_TO_MINUTE 2130
#define IDC_EV_TO_ARROWS 2008
#define IDC_EV_ALL_DAY 2012
#define IDC_EV_REMIND_GROUP 2001     // "Remind"
#define IDC_EV_REMIND 2115           // "Remind before"
#define IDC_EV_COUNT 2003
#define IDC_EV_COUNT_ARROWS 2004
#define IDC_EV_UNIT 2005             // "Min", "Hour(s)", "Day(s)"
#define IDC_EV_REMOVE 2111           // "Remove Event Attribute"
// Reminders window 3014 ("Velmorin Reminders"); "Jump" is 1, "Close" 2
#define IDD_REMINDERS 3014
#define IDC_REM_LIST 2077
#define IDC_REM_TITLE 2151           // "Title:" or the current row's title
#define IDC_REM_START 2152           // "Start:" or its event time
#define IDC_REM_LEFT 2153            // "Time left:" or its time left
#define IDC_REM_FINISH 2049
#define IDC_REM_FINISH_ALL 2050
// Calendar 3000 ("Calendar")
#define IDD_CALENDAR 3000
#define IDC_CAL_MONTH 2027           // the month calendar
#define IDC_CAL_LIST 2077            // the day list
#define IDC_CAL_PATH 2117            // the path of the current row's item
// ---- end of events ----

// ---------------------------------------------------------------------------
// Timers, hot keys and application messages of the main window
#define IDT_EVENT_DUE 1070           // every 10 s: event due check
#define IDT_SCROLL_FOCUSED 1072      // one 100 ms shot; also the options sample redraw
#define IDT_POWER_OFF 1074           // 30 s after a reminder woke the device
#define IDT_EVENT_PANEL 1076         // every 4 s: event panel texts
#define IDT_REMINDERS_REFRESH 1078   // reminders window, every 10 s
#define IDT_SAVE_INDEXES 1080        // one 2 s shot after an index save was put off
#define IDT_PREPARE_CHANGES 1082     // one 1 s shot after an open put off the first change's work
#define IDH_RIGHT 1904               // hot key: Right arrow
#define IDH_LEFT 1903                // hot key: Left arrow

// The reminder messages; the synchronisation messages (WM_APP_SYNC,
// WM_APP_REPLACEDB, WM_APP_SYNCFILE, WM_APP_SYNCRESET, WM_APP_SYNCDONE) are
// in sync/sync_files.h, which the two libraries share.
#define WM_APP_SHOWREMINDER 0x800C
#define WM_APP_RECALCREMINDER 0x800D
#define WM_APP_REMINDERS_CHANGED 0x800E

// ---- Item appearance: the icon and font dialog ----
#define IDD_ICON_FONT 3011           // "Icon and Font", full screen
#define IDC_AP_FONT_LABEL 2051       // "Title Font:"
#define IDC_AP_ICON_LABEL 2072       // "Icon:" or "User Icon: %s"
#define IDC_AP_GRID 2074             // the icon grid, drawn by the program
#define IDC_AP_GRID_SCROLL 2075      // its vertical scroll bar
#define IDC_AP_BOLD 2021             // "B"
#define IDC_AP_COLOUR 2022           // "C": shows or hides the palette
#define IDC_AP_ITALIC 2023           // "I"
#define IDC_AP_STRIKE 2024           // "S"
#define IDC_AP_UNDERLINE 2025        // "U"
#define IDC_AP_PALETTE 2032          // the 40-colour palette (hidden at first)
// ---- end of item appearance ----

// ---- Database placement: the device dialog ----
#define IDD_DEVICES 3003             // "Devices"
#define IDC_DEV_PROMPT 2141          // "Move database to device:" ...
#define IDC_DEV_LIST 2077            // the device list: "Device", "Free Memory"
#define IDC_DEV_REQUIRED 2150        // "Required For Database: %s"
// ---- end of database placement ----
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
