// The password dialog and the commands of encrypted notes (see
// password_dialog.h).
#include "app/editor/password_dialog.h"

#include <cstring>
#include <vector>

#include "app/crypto/encrypted_note.h"
#include "app/editor/note_editor.h"
#include "app/shell/shell_state.h"
#include "app/tree/item_model.h"
#include "platform/ce/ce_shell.h"
#include "res/resource.h"
#include "store/notedb.h"

namespace {

struct PasswordDialogState {
  int iMode;
  const WideChar *pszExpected;  // the note's check (read and cancel modes)
};
PasswordDialogState PasswordDlg;

constexpr int kPasswordBoxLimit = 100;

HBRUSH DialogBrush() { return MainWnd.hbrButtonFace ? MainWnd.hbrButtonFace : GetSysColorBrush(COLOR_BTNFACE); }

void Place(HWND dlg, int id, int x, int y, int w, int h, bool bShown) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) return;
  MoveWindow(c, x, y, w, h, FALSE);
  ShowWindow(c, bShown ? SW_SHOW : SW_HIDE);
}

// The pixel layout of the mode: the second box and "Use Current Password"
// only when encrypting; the buttons below what is shown.
void LayoutPasswordDialog(HWND dlg) {
  const bool encrypt = PasswordDlg.iMode == PASSWORD_MODE_ENCRYPT;
  Place(dlg, IDC_PW_LABEL, 8, 5, 184, 14, true);
  Place(dlg, IDC_PW_TEXT, 8, 24, 184, 22, true);
  Place(dlg, IDC_PW_LABEL2, 8, 56, 184, 14, encrypt);
  Place(dlg, IDC_PW_TEXT2, 8, 75, 184, 22, encrypt);
  Place(dlg, IDC_PW_USE_CURRENT, 8, 109, 184, 20, encrypt);
  EnableWindow(GetDlgItem(dlg, IDC_PW_USE_CURRENT), HasRememberedPassword());
  const int b = encrypt ? 129 : 46;
  Place(dlg, IDC_PW_OK, 44, b + 12, 70, 20, true);
  Place(dlg, IDC_PW_CANCEL, 122, b + 12, 70, 20, true);
  HWND owner = GetWindow(dlg, GW_OWNER);
  RECT o = {0, 0, 0, 0};
  if (owner) GetWindowRect(owner, &o);
  SetWindowPos(dlg, nullptr, o.left + (o.right - o.left - 200) / 2, o.top + 24, 200, b + 64, SWP_NOZORDER);
}

void FocusPasswordBox(HWND dlg) {
  HWND box = GetDlgItem(dlg, IDC_PW_TEXT);
  SetFocus(box);
  SendMessageW(box, EM_SETSEL, 0, -1);
}

// Validates the boxes; the typed text is wiped from our buffers afterwards.
bool ValidateBoxes(HWND dlg) {
  WideChar first[kPasswordChars] = {}, second[kPasswordChars] = {};
  GetDlgItemTextW(dlg, IDC_PW_TEXT, first, kPasswordChars);
  if (PasswordDlg.iMode == PASSWORD_MODE_ENCRYPT) GetDlgItemTextW(dlg, IDC_PW_TEXT2, second, kPasswordChars);
  bool ok = ValidatePassword(PasswordDlg.iMode, first, second, PasswordDlg.pszExpected);
  SecureWipe(first, sizeof first);
  SecureWipe(second, sizeof second);
  return ok;
}

void Confirm(HWND dlg) {
  if (ValidateBoxes(dlg)) {
    SipShowIM(SIPF_OFF);
    EndDialog(dlg, 1);
  } else {
    FocusPasswordBox(dlg);
  }
}

INT_PTR CALLBACK PasswordDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      static const wchar_t *const kTitles[] = {L"Encrypt note", L"Read crypted note", L"Cancel encryption"};
      SetWindowTextW(dlg, kTitles[PasswordDlg.iMode]);
      SendDlgItemMessageW(dlg, IDC_PW_TEXT, EM_LIMITTEXT, kPasswordBoxLimit, 0);
      SendDlgItemMessageW(dlg, IDC_PW_TEXT2, EM_LIMITTEXT, kPasswordBoxLimit, 0);
      LayoutPasswordDialog(dlg);
      SipShowIM(SIPF_ON);
      SetFocus(GetDlgItem(dlg, IDC_PW_TEXT));
      return FALSE;  // the focus is set
    }
    case WM_CTLCOLORDLG:
      return (INT_PTR)DialogBrush();
    case WM_CTLCOLORSTATIC:
      if ((HWND)lParam == GetDlgItem(dlg, IDC_PW_LABEL) || (HWND)lParam == GetDlgItem(dlg, IDC_PW_LABEL2)) {
        SetBkMode((HDC)wParam, TRANSPARENT);
        return (INT_PTR)DialogBrush();
      }
      break;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_PW_USE_CURRENT:
          if (!HasRememberedPassword()) return TRUE;
          SetDlgItemTextW(dlg, IDC_PW_TEXT, RememberedPassword.szPassword);
          SetDlgItemTextW(dlg, IDC_PW_TEXT2, RememberedPassword.szPassword);
          Confirm(dlg);
          return TRUE;
        case IDOK:
        case IDC_PW_OK:
          Confirm(dlg);
          return TRUE;
        case IDCANCEL:
        case IDC_PW_CANCEL:
          SipShowIM(SIPF_OFF);
          EndDialog(dlg, 0);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

bool AskPassword(int mode, const WideChar *expectedCheck) {
  if (mode < PASSWORD_MODE_ENCRYPT || mode > PASSWORD_MODE_CANCEL) return false;
  static const WideChar kNone[] = {0};
  PasswordDlg.iMode = mode;
  PasswordDlg.pszExpected = mode == PASSWORD_MODE_ENCRYPT || !expectedCheck ? kNone : expectedCheck;
  INT_PTR r = DialogBoxParamW(MainWnd.hInst, MAKEINTRESOURCEW(IDD_PASSWORD), MainWnd.hWnd, PasswordDlgProc, 0);
  PasswordDlg = PasswordDialogState{};
  return r == 1;
}

bool ToggleNoteEncryption(uint32_t id, uint32_t *pAttributes) {
  NoteDatabase *db = Tree.pDb;
  if (!db || !id || FindRecord(db, IDX_SLOTS, FindOp::ById, id) != id) return false;
  ItemRecord rec;
  ClearRecord(&rec);
  if (!ReadRecordInfo(db, IDX_SLOTS, &rec, FieldMaskAll()) || !NoteCanSwitchEncryption(&rec)) {
    FreeRecordBody(&rec);
    return false;
  }
  const bool decrypt = IsEncrypted(rec.dwAttributes);
  if (!AskPassword(decrypt ? PASSWORD_MODE_CANCEL : PASSWORD_MODE_ENCRYPT, rec.szPasswordHash)) {
    if (rec.pcNoteBuf) SecureWipe(rec.pcNoteBuf, rec.dwNoteLen);
    FreeRecordBody(&rec);
    return false;
  }
  static const WideChar kNoCheck[] = {0};
  std::vector<uint32_t> path = NavigationPathIds(&Tree);
  bool ok = SwitchNoteEncryption(db, &rec, RememberedPassword.szPassword8,
                                 decrypt ? kNoCheck : RememberedPassword.szCheck, path.data(), path.size(),
                                 Tree.dwCurFolder);
  CurNoteInfo.dwID = rec.dwID;
  CurNoteInfo.dwAttributes = rec.dwAttributes;
  CurNoteInfo.wSyncState = rec.wSyncState;
  memcpy(CurNoteInfo.szPasswordHash, rec.szPasswordHash, sizeof CurNoteInfo.szPasswordHash);
  if (!ok) return false;
  *pAttributes = rec.dwAttributes;
  if (NotePanes.pCurID && *NotePanes.pCurID == id) {
    if (decrypt && NotePanes.hPreview)
      LoadNoteToEditor(NotePanes.hPreview, NotePanes.pCurID, true, false);
    else if (NotePanes.ShowPlaceholder)
      NotePanes.ShowPlaceholder(true);
  }
  return true;
}

void ForgetPassword() {
  ForgetRememberedPassword();
  if (NotePanes.pCurID && *NotePanes.pCurID && NotePanes.hPreview && IsEncrypted(CurNoteInfo.dwAttributes))
    LoadNoteToEditor(NotePanes.hPreview, NotePanes.pCurID, true, false);
}
