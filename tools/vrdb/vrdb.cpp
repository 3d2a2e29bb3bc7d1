// vrdb's entry point, the command groups and the shared helpers.
#include "tools/vrdb/vrdb.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#endif

#include <deque>

#include "app/tree/item_model.h"
#include "platform/report.h"
#include "store/notedb.h"

// Every command group, in the order `vrdb help` lists them.
static const VrdbCommand *const kGroups[] = {
    kStoreCommands,
    kTreeCommands,
    kMaintenanceCommands,
    kEventCommands,
    kCryptCommands,
    kSearchCommands,
    kPropertiesCommands,
    kBeamCommands,  // ---- exchange: beam ----
};

bool VrdbArgs::Has(const char *name) const {
  std::string n = std::string("--") + name;
  for (const std::string &o : opts)
    if (o == n || o.rfind(n + "=", 0) == 0) return true;
  return false;
}

std::string VrdbArgs::Value(const char *name) const {
  std::vector<std::string> v = Values(name);
  return v.empty() ? std::string() : v.back();
}

std::vector<std::string> VrdbArgs::Values(const char *name) const {
  std::vector<std::string> out;
  std::string n = std::string("--") + name + "=";
  for (const std::string &o : opts)
    if (o.rfind(n, 0) == 0) out.push_back(o.substr(n.size()));
  return out;
}

int UsageError(const char *usage) {
  fprintf(stderr, "usage: vrdb %s\n", usage);
  return 2;
}

int Fail(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs("vrdb: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
  return 1;
}

WideString PathArg(const std::string &arg) {
  WideString w = Utf8ToWide(arg);
#ifdef _WIN32
  for (WideChar &c : w)
    if (c == '/') c = '\\';
#endif
  return w;
}

WideString FolderArg(const std::string &arg) {
  WideString w = PathArg(arg);
  if (w.empty() || w.back() != kPathSep) w.push_back(kPathSep);
  return w;
}

bool OpenExistingDb(NoteDatabase *db, const std::string &dirArg) {
  WideString dir = FolderArg(dirArg);
  WideString bare = dir.substr(0, dir.size() - 1);
  if (!PathExists(bare.c_str())) {
    Fail("no such folder: %s", dirArg.c_str());
    return false;
  }
  static const WideChar *const names[3] = {DB_TABLE_FILE, DB_BLOB_FILE, DB_INDEX_FILE};
  int present = 0;
  for (const WideChar *n : names) present += PathExists((dir + n).c_str()) ? 1 : 0;
  if (present == 0) {
    Fail("no database in %s (vrdb create makes one)", dirArg.c_str());
    return false;
  }
  return OpenDatabase(db, dir.c_str(), false);
}

bool ParseId(const std::string &text, uint32_t *id) {
  if (text.empty()) return false;
  char *end = nullptr;
  unsigned long long v = strtoull(text.c_str(), &end, text.rfind("0x", 0) == 0 ? 16 : 10);
  if (*end || v == 0 || v > 0xFFFFFFFFull || text[0] == '-') return false;
  *id = (uint32_t)v;
  return true;
}

bool ReadItem(NoteDatabase *db, uint32_t id, ItemRecord *rec, bool withBody) {
  return LookUpItem(db, id, rec, withBody);
}

std::string ToUtf8(const WideChar *s) { return WideToUtf8(s, WideLen(s)); }

std::string ItemPathText(NoteDatabase *db, uint32_t id) {
  std::vector<std::string> parts;
  for (uint32_t cur = id; cur && parts.size() < 100000;) {
    ItemRecord r;
    if (!ReadItem(db, cur, &r, false)) break;
    parts.push_back(WideToUtf8(r.szTitle, WideLenBounded(r.szTitle, kTitleChars)));
    if (cur == kRootFolderID) break;
    cur = r.dwParentID;
  }
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) out += (out.empty() ? "" : "/") + *it;
  return out;
}

std::string ReadAllStdin() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

void PrintUtf8(const WideString &s) { fputs(WideToUtf8(s).c_str(), stdout); }

// The reporter of the tool: errors and notices on stderr; questions get
// the answer of --yes (Yes) or else No.
static bool g_bYes = false;
static std::deque<int> g_Answers;
void ScriptAnswer(int answer) { g_Answers.push_back(answer); }
static void ToolError(void *, const WideChar *text) { fprintf(stderr, "%s\n", ToUtf8(text).c_str()); }
static int ToolAsk(void *, const WideChar *text, uint32_t style) {
  uint32_t kind = style & 0x0F;
  bool question = kind == kAskYesNo || kind == kAskYesNoCancel || kind == kAskOkCancel;
  const char *note = !question ? "" : !g_Answers.empty() ? (g_Answers.front() == kAnswerYes ? " [yes]" : " [no]")
                                 : g_bYes ? " [yes]" : " [no: use --yes]";
  fprintf(stderr, "%s%s\n", ToUtf8(text).c_str(), note);
  if (!question) return kAnswerOk;
  if (!g_Answers.empty()) {
    int answer = g_Answers.front();
    g_Answers.pop_front();
    return answer;
  }
  if (g_bYes) return kind == kAskOkCancel ? kAnswerOk : kAnswerYes;
  return kind == kAskYesNo ? kAnswerNo : kAnswerCancel;
}

static void PrintHelp() {
  printf("vrdb: work on a Velmorin database folder from the command line\n\ncommands:\n");
  for (const VrdbCommand *g : kGroups)
    for (const VrdbCommand *c = g; c->name; c++) printf("  vrdb %-44s %s\n", c->usage, c->summary);
  printf("\noptions valid everywhere: --yes (answer Yes to the program's questions)\n");
}

static int Run(std::vector<std::string> argv) {
  if (argv.size() < 2 || argv[1] == "help" || argv[1] == "--help" || argv[1] == "-h") {
    PrintHelp();
    return argv.size() < 2 ? 2 : 0;
  }
  const VrdbCommand *cmd = nullptr;
  for (const VrdbCommand *g : kGroups)
    for (const VrdbCommand *c = g; c->name && !cmd; c++)
      if (argv[1] == c->name) cmd = c;
  if (!cmd) {
    fprintf(stderr, "vrdb: unknown command '%s' (vrdb help lists them)\n", argv[1].c_str());
    return 2;
  }
  VrdbArgs args;
  for (size_t i = 2; i < argv.size(); i++) {
    const std::string &a = argv[i];
    if (a.size() > 2 && a.rfind("--", 0) == 0) {
      bool takesValue = false;
      for (const char *const *v = cmd->valueOptions; v && *v; v++)
        if (a == std::string("--") + *v) takesValue = true;
      if (takesValue) {
        if (i + 1 >= argv.size()) return UsageError(cmd->usage);
        args.opts.push_back(a + "=" + argv[++i]);
      } else {
        args.opts.push_back(a);
      }
    } else if (a == "-o" && i + 1 < argv.size()) {
      args.opts.push_back("--output=" + argv[++i]);
    } else {
      args.words.push_back(a);
    }
  }
  g_bYes = args.Has("yes");
  return cmd->run(args);
}

int main(int argc, char **argv) {
  // The tool writes nothing to the registry: it is not the program.
  g_StoreHost.bWriteRegistry = false;
  g_StoreHost.bShowProgress = false;
  ReportHooks hooks{};
  hooks.Error = ToolError;
  hooks.Ask = ToolAsk;
  SetReportHooks(&hooks);
  std::vector<std::string> words;
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  int wargc = 0;
  LPWSTR *wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
  for (int i = 0; i < wargc; i++) words.push_back(WideToUtf8(wargv[i], wcslen(wargv[i])));
  LocalFree(wargv);
#else
  words.assign(argv, argv + argc);
#endif
  return Run(words);
}
