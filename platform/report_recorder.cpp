// The recording reporter for tests and tools (see report_recorder.h).
#include "platform/report_recorder.h"

static std::string Utf8(const WideChar *s) { return s ? WideToUtf8(s, WideLen(s)) : std::string(); }

static void Shown(ReportRecorder *r) {
  if (r->pfnOnShown) r->pfnOnShown(r->pOnShownCtx);
}

static void RecError(void *ctx, const WideChar *text) {
  Shown((ReportRecorder *)ctx);
  ((ReportRecorder *)ctx)->errors.push_back(Utf8(text));
}

static int RecAsk(void *ctx, const WideChar *text, uint32_t style) {
  ReportRecorder *r = (ReportRecorder *)ctx;
  Shown(r);
  int answer = r->defaultAnswer;
  if (!r->answers.empty()) {
    answer = r->answers.front();
    r->answers.pop_front();
  }
  r->questions.push_back({Utf8(text), style, answer});
  return answer;
}

static void RecProgressStart(void *ctx, uint32_t total, const WideChar *title, const WideChar *info,
                             bool bCancelShown, bool bDeferred) {
  ReportRecorder *r = (ReportRecorder *)ctx;
  r->progressSteps = 0;
  r->progress.push_back("start " + std::to_string(total) + " " + Utf8(title) +
                        (info && *info ? " | " + Utf8(info) : std::string()) +
                        (bCancelShown ? " cancel" : "") + (bDeferred ? " deferred" : ""));
}

static void RecProgressStep(void *ctx, bool) { ((ReportRecorder *)ctx)->progressSteps++; }

static void RecProgressUpdate(void *ctx, int percent, const WideChar *info, bool) {
  ((ReportRecorder *)ctx)->progress.push_back("update " + std::to_string(percent) + " " + Utf8(info));
}

static bool RecProgressCancelled(void *ctx) {
  ReportRecorder *r = (ReportRecorder *)ctx;
  return r->cancelAfterSteps >= 0 && r->progressSteps >= r->cancelAfterSteps;
}

static void RecProgressEnd(void *ctx) {
  ReportRecorder *r = (ReportRecorder *)ctx;
  r->progress.push_back("end after " + std::to_string(r->progressSteps));
}

static void RecSetUiEnabled(void *ctx, bool bEnabled) {
  ReportRecorder *r = (ReportRecorder *)ctx;
  r->uiEnabled = bEnabled;
  if (!bEnabled) r->uiDisableCount++;
}

ReportRecorder::ReportRecorder() { Install(); }

ReportRecorder::~ReportRecorder() { Uninstall(); }

void ReportRecorder::Install() {
  if (installed_) return;
  const ReportHooks *prev = CurrentReportHooks();
  hadPrevious_ = prev != nullptr;
  if (prev) previous_ = *prev;
  ReportHooks h{};
  h.ctx = this;
  h.Error = RecError;
  h.Ask = RecAsk;
  h.ProgressStart = RecProgressStart;
  h.ProgressStep = RecProgressStep;
  h.ProgressUpdate = RecProgressUpdate;
  h.ProgressCancelled = RecProgressCancelled;
  h.ProgressEnd = RecProgressEnd;
  h.SetUiEnabled = RecSetUiEnabled;
  SetReportHooks(&h);
  installed_ = true;
}

void ReportRecorder::Uninstall() {
  if (!installed_) return;
  SetReportHooks(hadPrevious_ ? &previous_ : nullptr);
  installed_ = false;
}

void ReportRecorder::Clear() {
  errors.clear();
  questions.clear();
  answers.clear();
  progress.clear();
  progressSteps = 0;
}

std::string ReportRecorder::Errors() const {
  std::string s;
  for (size_t i = 0; i < errors.size(); i++) {
    if (i) s += "|";
    s += errors[i];
  }
  return s;
}

bool ReportRecorder::HasError(const std::string &text) const {
  for (const std::string &e : errors)
    if (e == text) return true;
  return false;
}
