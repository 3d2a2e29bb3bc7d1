// The note editor and LoadNoteToEditor (see note_editor.h).
#include "app/editor/note_editor.h"

#include <commctrl.h>

#include <cstring>
#include <string>

#include "app/editor/find_bar.h"
#include "app/editor/formula.h"
#include "app/editor/note_store.h"
#include "app/editor/note_text.h"
#include "app/editor/password_dialog.h"
#include "app/crypto/encrypted_note.h"
#include "app/shell/drawing.h"
#include "app/shell/shell_state.h"
#include "app/tree/item_model.h"
#include "platform/report.h"
#include "res/resource.h"

EditorStateBlock EditorState;
NotePaneLinks NotePanes;

static void ShowPreviewPlaceholder(bool bShow) {
  if (NotePanes.ShowPlaceholder) NotePanes.ShowPlaceholder(bShow);
}

bool LoadNoteToEditor(HWND target, uint32_t *pCurID, bool bPreview, bool bMayAsk) {
  SetWindowTextW(target, L"");
  uint32_t none = 0;
  WideString text;
  switch (ReadNoteText(&WorkDb, pCurID ? pCurID : &none, &CurNoteInfo, &text)) {
    case NoteLoad::NoSelection:
    case NoteLoad::Missing:
    case NoteLoad::ReadFailed:
      return false;
    case NoteLoad::Encrypted: {
      // Opened at once with the remembered password when it is the note's;
      // otherwise the preview gives way to its placeholder and, when asking
      // is allowed, the password dialog verifies the note's password and
      // remembers it.
      if (!HasRememberedPassword() || !PasswordCheckEquals(CurNoteInfo.szPasswordHash, RememberedPassword.szCheck)) {
        ShowPreviewPlaceholder(true);
        if (!bMayAsk || !AskPassword(PASSWORD_MODE_READ, CurNoteInfo.szPasswordHash)) {
          FreeRecordBody(&CurNoteInfo);
          return false;
        }
      }
      char *plain = nullptr;
      uint32_t plainLen = 0;
      bool ok = DecryptNoteBody(RememberedPassword.szPassword8, CurNoteInfo.pcNoteBuf, CurNoteInfo.dwNoteLen, &plain,
                                &plainLen);
      FreeRecordBody(&CurNoteInfo);
      if (!ok) return false;
      text = NormalizeLineBreaks(Cp1252ToWide(plain, strnlen(plain, plainLen)));
      FreeNoteText(plain, plainLen);
      SetWindowTextW(target, text.c_str());
      SecureWipe(text.data(), text.size() * sizeof(WideChar));
      break;
    }
    case NoteLoad::Empty:
      break;
    case NoteLoad::Plain:
      SetWindowTextW(target, text.c_str());
      SecureWipe(text.data(), text.size() * sizeof(WideChar));
      break;
  }
  // Also for an empty body: a placeholder left from an encrypted note
  // before must not stand over this one.
  if (bPreview) {
    ShowPreviewPlaceholder(false);
    if (NotePanes.SetEventPanelShown) NotePanes.SetEventPanelShown((CurNoteInfo.dwAttributes & ATTR_EVENT) != 0);
  }
  return true;
}

// ---------------------------------------------------------------------------
// The editor dialog

namespace {

constexpr int kEditorImages[] = {IDB_EDIT_7003, IDB_EDIT_7004, IDB_EDIT_7005, IDB_EDIT_7006,
                                 IDB_EDIT_7007, IDB_EDIT_7010, IDB_EDIT_7008, IDB_MB_FIND};
struct EditorButton {
  int image;  // -1: a separator
  int command;
};
constexpr EditorButton kEditorButtons[] = {
    {0, IDC_ED_SAVE}, {1, IDC_ED_CLOSE},  {-1, 0},           {2, IDC_ED_CUT}, {3, IDC_ED_COPY}, {4, IDC_ED_PASTE},
    {-1, 0},          {5, IDC_ED_UNDO},   {-1, 0},           {6, IDC_ED_FORMULA}, {7, IDC_ED_FIND},
};
constexpr int kEditorButtonCount = sizeof kEditorButtons / sizeof kEditorButtons[0];

void CreateEditorMenuBar(HWND hDlg) {
  SHMENUBARINFO mb = {};
  mb.cbSize = sizeof mb;
  mb.hwndParent = hDlg;
  mb.nToolBarId = IDM_EDITOR_MENUBAR;
  mb.hInstRes = MainWnd.hInst;
  if (!SHCreateMenuBar(&mb)) {
    ReportErrorF("Create command bar error: %ld", (long)GetLastError());
    return;
  }
  EditorState.hMenuBar = mb.hwndMB;
  for (int id : kEditorImages) CommandBar_AddBitmap(mb.hwndMB, MainWnd.hInst, id, 1, 16, 16);
  TBBUTTON buttons[kEditorButtonCount] = {};
  for (int i = 0; i < kEditorButtonCount; i++) {
    bool sep = kEditorButtons[i].image < 0;
    buttons[i].iBitmap = sep ? 4 : kEditorButtons[i].image;  // a separator's width
    buttons[i].idCommand = kEditorButtons[i].command;
    buttons[i].fsState = sep ? 0 : TBSTATE_ENABLED;
    buttons[i].fsStyle = sep ? BTNS_SEP : BTNS_BUTTON | BTNS_AUTOSIZE;
    buttons[i].iString = -1;
  }
  CommandBar_AddButtons(mb.hwndMB, kEditorButtonCount, buttons);
}

// False when the note could not be loaded: there is nothing to edit, and a
// save would put an empty text over the note.
bool OnInit(HWND hDlg) {
  EditorState.bLayoutReady = false;
  EditorState.cxDialog = EditorState.cyDialog = 0;
  EditorState.sai = SHACTIVATEINFO{sizeof(SHACTIVATEINFO)};
  ShellInitFullScreenDialog(hDlg, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLG | SHIDIF_EMPTYMENU);
  CreateEditorMenuBar(hDlg);

  HWND edit = CreateWindowExW(0, WC_EDITW, L"",
                              WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN |
                                  ES_AUTOVSCROLL,
                              0, 24, 50, 26, hDlg, (HMENU)(INT_PTR)IDC_EDITOR_TEXT, MainWnd.hInst, nullptr);
  EditorState.hEdit = edit;
  if (!edit) {
    WideString text = FormatText("Failed create editor: %ld", (long)GetLastError());
    MessageBoxW(hDlg, text.c_str(), L"", MB_OK);
  } else {
    // No limit of the text box's own: a note may be longer than what it
    // lets a user type by default.
    SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
    SendMessageW(edit, WM_SETFONT, (WPARAM)EditorFont.hFont, FALSE);
    uint32_t id = EditorState.dwID;
    if (!LoadNoteToEditor(edit, &id, false, false)) return false;
    SendMessageW(edit, EM_SETMODIFY, FALSE, 0);
    if (EditorState.bSelectAllOnOpen) {
      SendMessageW(edit, EM_SETSEL, 0, -1);
      EditorState.bSelectAllOnOpen = false;
    }
    SetFocus(edit);
  }

  CreateWindowExW(0, WC_SIPPREF, L"", WS_CHILD, -10, -10, 5, 5, hDlg, (HMENU)(INT_PTR)-1, MainWnd.hInst,
                  nullptr);
  SipShowIM(SIPF_ON);
  if (edit) SetFocus(edit);
  SIZE size = WindowSize(hDlg);
  EditorState.cxDialog = size.cx;
  EditorState.cyDialog = size.cy;
  EditorState.bLayoutReady = true;
  LayoutEditor(hDlg);
  return true;
}

void ToggleFindStrip(HWND hDlg) {
  if (FindStripOpenIn(hDlg)) {
    CloseFindBar();
    if (EditorState.hEdit) SetFocus(EditorState.hEdit);
  } else {
    OpenFindBar(hDlg, EditorState.hEdit);
  }
  if (EditorState.hMenuBar)
    SendMessageW(EditorState.hMenuBar, TB_PRESSBUTTON, IDC_ED_FIND, MAKELONG(FindStripOpenIn(hDlg), 0));
  LayoutEditor(hDlg);
}

// The formula button: evaluate and insert as one undoable replacement.
void RunFormula(HWND edit) {
  DWORD selStart = 0, selEnd = 0;
  SendMessageW(edit, EM_GETSEL, (WPARAM)&selStart, (LPARAM)&selEnd);
  int len = GetWindowTextLengthW(edit);
  std::wstring text(len + 1, L'\0');
  len = GetWindowTextW(edit, text.data(), len + 1);
  FormulaEdit change;
  bool act = FormulaCommand(text.c_str(), (size_t)len, (int)selStart, (int)selEnd, &change);
  SecureWipe(text.data(), text.size() * sizeof(wchar_t));
  if (!act) return;
  if (change.bMoveCaret || change.bInsert) SendMessageW(edit, EM_SETSEL, change.nCaret, change.nCaret);
  if (change.bInsert) SendMessageW(edit, EM_REPLACESEL, TRUE, (LPARAM)change.szInsert.c_str());
  SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

bool OnCommand(HWND hDlg, int id) {
  HWND edit = EditorState.hEdit;
  switch (id) {
    case IDOK:
    case IDC_ED_SAVE:
      // A failed save keeps the editor open with the text, so that the
      // user can try again or copy it; the message has been shown.
      if (SaveEditorNote())
        EndDialog(hDlg, 1);
      else if (edit)
        SetFocus(edit);
      return true;
    case IDC_ED_CLOSE:
      EndDialog(hDlg, 2);
      return true;
    case IDCANCEL:
      // Escape does not throw the user's text away: only the buttons close
      // the editor. In the find strip it closes the strip.
      if (FindStripOpenIn(hDlg) && IsChild(FindBar.hWnd, GetFocus())) ToggleFindStrip(hDlg);
      return true;
    case IDC_FIND_NEXT:
      // Enter in the find strip (the editor's message loop hands the strip's
      // default button to the editor).
      if (FindStripOpenIn(hDlg))
        SendMessageW(FindBar.hWnd, WM_COMMAND, MAKEWPARAM(IDC_FIND_NEXT, BN_CLICKED),
                     (LPARAM)GetDlgItem(FindBar.hWnd, IDC_FIND_NEXT));
      return true;
    case IDC_ED_CUT:
      if (edit) SendMessageW(edit, WM_CUT, 0, 0);
      return true;
    case IDC_ED_COPY:
      if (edit) SendMessageW(edit, WM_COPY, 0, 0);
      return true;
    case IDC_ED_PASTE:
      if (edit) SendMessageW(edit, WM_PASTE, 0, 0);
      return true;
    case IDC_ED_UNDO:
      if (edit) SendMessageW(edit, EM_UNDO, 0, 0);
      return true;
    case IDC_ED_FORMULA:
      if (edit) RunFormula(edit);
      return true;
    case IDC_ED_FIND:
      ToggleFindStrip(hDlg);
      return true;
  }
  return false;
}

INT_PTR CALLBACK EditNoteDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      if (!OnInit(hDlg)) EndDialog(hDlg, 2);
      return FALSE;  // the focus is set
    case WM_SIZE:
      LayoutEditor(hDlg);
      return TRUE;
    case WM_SETTINGCHANGE:
      SHHandleWMSettingChange(hDlg, wParam, lParam, &EditorState.sai);
      // After a rotation the size message only hid the text box (see
      // LayoutEditor); the setting change that follows it lays it out.
      if (wParam == SPI_SETSIPINFO || wParam == SETTINGCHANGE_RESET) LayoutEditor(hDlg);
      return TRUE;
    case DM_GETDEFID:
      // Enter in the find strip finds; elsewhere it is the done button.
      if (FindStripOpenIn(hDlg) && IsChild(FindBar.hWnd, GetFocus())) {
        SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, MAKELONG(IDC_FIND_NEXT, DC_HASDEFID));
        return TRUE;
      }
      break;
    case WM_APP_FINDBAR_CLOSED:
      if (EditorState.hMenuBar) SendMessageW(EditorState.hMenuBar, TB_PRESSBUTTON, IDC_ED_FIND, MAKELONG(FALSE, 0));
      LayoutEditor(hDlg);
      return TRUE;
    case WM_COMMAND:
      if (OnCommand(hDlg, LOWORD(wParam))) return TRUE;
      break;
    case WM_DESTROY:
      SipShowIM(SIPF_OFF);
      EditorState.bLayoutReady = false;
      CloseFindBar();
      EditorState.hEdit = nullptr;
      EditorState.hMenuBar = nullptr;
      return TRUE;
  }
  return FALSE;
}

}  // namespace

void LayoutEditor(HWND hDlg) {
  HWND edit = EditorState.hEdit;
  if (!EditorState.bLayoutReady || !edit) return;
  SIZE size = WindowSize(hDlg);
  if (EditorState.cxDialog && size.cx != EditorState.cxDialog) {
    // The screen turned: wait for the next size message.
    EditorState.cxDialog = size.cx;
    EditorState.cyDialog = size.cy;
    ShowWindow(edit, SW_HIDE);
    return;
  }
  SIPINFO si = {};
  si.cbSize = sizeof si;
  SHSipInfo(SPI_GETSIPINFO, 0, &si, 0);
  bool sipUp = (si.fdwFlags & SIPF_ON) != 0;
  const RECT &vis = si.rcVisibleDesktop;
  int top = 0;
  if (FindStripOpenIn(hDlg)) {
    FindBarOwnerResized(hDlg);
    top = FindBar.Rect.height - 1;
  }
  int height = (vis.bottom - vis.top) - top + 1 - (sipUp ? 0 : kMenuBarHeight);
  SetWindowPos(edit, nullptr, vis.left, top, vis.right - vis.left, height > 0 ? height : 0,
               SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(edit, SW_SHOW);
}

int EditNoteDialog(HWND owner, uint32_t id) {
  EditorState.dwID = id;
  INT_PTR r = DialogBoxParamW(MainWnd.hInst, MAKEINTRESOURCEW(IDD_EDIT_NOTE), owner, EditNoteDlgProc, 0);
  EditorState.dwID = 0;
  return r == 1 ? 1 : 2;
}

bool SaveEditorNote() {
  HWND edit = EditorState.hEdit;
  if (!edit) return false;
  int n = GetWindowTextLengthW(edit);
  std::wstring text(n + 1, L'\0');
  n = GetWindowTextW(edit, text.data(), n + 1);
  NoteSaved saved;
  uint32_t id = EditorState.dwID;
  bool ok = SaveNoteText(&Tree, id, &CurNoteInfo, text.c_str(), (size_t)n, &saved);
  if (ok) {
    if (NotePanes.hPreview) SetWindowTextW(NotePanes.hPreview, text.c_str());
    if (NotePanes.NoteSaved) NotePanes.NoteSaved(id, saved.szTitle, saved.dtModified);
  }
  SecureWipe(text.data(), text.size() * sizeof(wchar_t));
  return ok;
}
