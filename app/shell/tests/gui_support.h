// Support for the in-process tests and the screenshot helper of the main
// program: a home folder of the test's own, a main window started from the
// program's code with the recording reporter, scripted answers to dialogs,
// message pumping, and PNG captures of windows.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/report_recorder.h"
#include "tests/support/testdir.h"

// A fresh program home (with wav\ and help\), a clean registry key, the
// device screen in portrait, and the recorder installed (questions answered
// from its script) with the program's own enabling of the user interface.
class ProgramHome {
 public:
  ProgramHome();
  ~ProgramHome();
  const WideString &Home() const { return dir_.Path(); }
  WideString File(const char *name) const { return dir_.File(name); }
  ReportRecorder rec;

 private:
  TestDir dir_;
};

// Starts the main window (StartInstance with `cmdLine`); returns it or null.
HWND StartMainWindow(const wchar_t *cmdLine = L"");
// Destroys the main window if it exists and pumps until the quit message;
// returns the quit code (-1 when none came).
int StopMainWindow();
// Dispatches pending messages (and waits up to `ms` for more).
void Pump(DWORD ms = 0);

// Scripted dialogs: each step runs once, in order, on the next top-level
// dialog of the thread that appears (not the progress window). A step
// usually sets controls and ends the dialog.
typedef std::function<void(HWND dlg)> DialogStep;
void ScriptDialogs(std::vector<DialogStep> steps);
// Steps not yet run (0 when the script was used up).
size_t PendingDialogSteps();
void ClearDialogScript();

// Pop-up menus, scripted the same way: each step runs once, in order, on
// the next pop-up menu window of the thread that appears (inside the menu's
// own loop). A step usually looks at the menu and ends it with EndMenu().
typedef std::function<void(HWND menuWindow)> MenuStep;
void ScriptMenus(std::vector<MenuStep> steps);
size_t PendingMenuSteps();
void ClearMenuScript();

// The password dialog answered: each try typed into its box (and into the
// second box when given), then OK.
struct PasswordTry {
  const wchar_t *first;
  const wchar_t *second = nullptr;
};
void AnswerPasswordDialog(HWND dlg, const std::vector<PasswordTry> &tries);

// Saves what `hwnd` shows (with its frame) as a PNG file.
bool SaveWindowPng(HWND hwnd, const std::wstring &path);
// Saves a rectangle of the screen as a PNG file.
bool SaveScreenPng(const RECT &rc, const std::wstring &path);

// The screenshot helpers' output folder (the first argument, or the current
// folder), created when missing; counts the pictures saved and failed.
struct ScreenFolder {
  ScreenFolder(int argc, wchar_t **argv);
  // `name`.png of what the window shows.
  void Save(HWND hwnd, const std::wstring &name);
  // `name`.png of the window together with a pop-up that may reach beyond it.
  void SaveWithPopup(HWND hwnd, HWND popup, const std::wstring &name);
  // Prints the counts; 0 when every picture and `ok` held, else 1.
  int Finish(bool ok) const;

  std::wstring dir;
  int saved = 0, failed = 0;

 private:
  void Count(bool ok, const std::wstring &path);
};

// What a screenshot helper shows: `setUp` once in the started program, then
// `shoot` in portrait and again in landscape.
struct ScreenScript {
  std::function<void(ProgramHome &)> beforeStart;  // may be empty
  std::function<void(HWND main)> setUp;            // may be empty
  std::function<void(ScreenFolder &, HWND main, const std::wstring &turn)> shoot;
};
// A screenshot helper's main: the program's main window in a test home
// (questions answered No), the script, the pictures in the folder that the
// first argument names. Returns the exit code.
int RunScreenScript(int argc, wchar_t **argv, const ScreenScript &script);

// Text of a control; the selected text of a combo box or list box.
std::wstring ControlText(HWND control);
std::wstring SelectedText(HWND list);
// A control's rectangle in its parent's client coordinates.
RECT ChildRect(HWND control);
