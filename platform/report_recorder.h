// A recording implementation of the reporting hooks, for tests and tools.
//
// Installing a ReportRecorder captures every error text and question (as
// UTF-8), answers questions from a script (then from a default) and logs the
// progress calls. Uninstall (or destroy) it to restore the previous table.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/report.h"

struct ReportRecorder {
  struct Question {
    std::string text;
    uint32_t style;
    int answer;
  };
  std::vector<std::string> errors;        // every reported error, in order
  std::vector<Question> questions;        // every question asked
  std::deque<int> answers;                // scripted answers, taken in order
  int defaultAnswer = kAnswerYes;         // when the script is exhausted
  std::vector<std::string> progress;      // "start N title", "step", "end", ...
  int progressSteps = 0;                  // steps since the last start
  int cancelAfterSteps = -1;              // report Cancel after this many steps
  bool uiEnabled = true;
  int uiDisableCount = 0;
  // Called before every error or question is recorded (nullptr: none).
  void (*pfnOnShown)(void *ctx) = nullptr;
  void *pOnShownCtx = nullptr;

  ReportRecorder();
  ~ReportRecorder();
  void Install();
  void Uninstall();
  void Clear();
  // All errors joined by '|' (convenient in assertions).
  std::string Errors() const;
  bool HasError(const std::string &text) const;

 private:
  bool installed_ = false;
  ReportHooks previous_{};
  bool hadPrevious_ = false;
};
