// vrdb: the command-line tool over a database folder. Each command group
// lives in its own file and exports a table of VrdbCommand rows; vrdb.cpp
// lists the groups. Commands print UTF-8, report the store's errors on
// stderr (the reporter), and return the process exit code: 0 success,
// 1 failure or problems found, 2 bad usage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/tree/item_model.h"  // ---- the shared selection (beam) ----
#include "platform/text.h"

struct NoteDatabase;

struct VrdbArgs {
  std::vector<std::string> words;  // positional arguments after the command
  std::vector<std::string> opts;   // "--name" or "--name=value", in order

  bool Has(const char *name) const;
  // The value of --name=value or of "--name value" (taken from the option
  // list as given); empty when missing.
  std::string Value(const char *name) const;
  std::vector<std::string> Values(const char *name) const;
};

struct VrdbCommand {
  const char *name;
  const char *usage;    // e.g. "ls DIR"
  const char *summary;  // one line
  int (*run)(const VrdbArgs &args);
  const char *const *valueOptions;  // options that take the next word as value (nullptr-terminated), or nullptr
};

// Command groups (each file defines one, ended by a row with name nullptr).
extern const VrdbCommand kStoreCommands[];
extern const VrdbCommand kTreeCommands[];
extern const VrdbCommand kMaintenanceCommands[];
extern const VrdbCommand kEventCommands[];
extern const VrdbCommand kCryptCommands[];

// Encrypted notes (cmd_crypt.cpp): the value option that names the file
// descriptor a password is read from, and cat's branch for an encrypted
// note (asks for the password, prints the plaintext; frees r's body).
extern const char *const kPasswordOptions[];
int CatEncryptedNote(NoteDatabase *db, struct ItemRecord *r, const VrdbArgs &args);
extern const VrdbCommand kSearchCommands[];
// ---- Properties views ----
extern const VrdbCommand kPropertiesCommands[];
// ---- end of the properties views ----
// ---- Exchange: beam (cmd_beam.cpp) ----
extern const VrdbCommand kBeamCommands[];
// ---- end of exchange ----

// --- helpers shared by the commands -----------------------------------------

int UsageError(const char *usage);
// Prints "vrdb: <message>" on stderr; returns 1.
int Fail(const char *fmt, ...);
// A folder argument as a store folder (ending with the path separator).
WideString FolderArg(const std::string &arg);
// A file argument as a path of this build.
WideString PathArg(const std::string &arg);
// Opens the database in an existing folder that holds all three files;
// says what is wrong otherwise. Never creates a database.
bool OpenExistingDb(NoteDatabase *db, const std::string &dirArg);
// Converts the database in the folder when one of its files has the old
// format (opening it does), as every command does before its work.
bool ConvertIfOld(const std::string &dirArg);
// Parses a decimal id (or 0x-prefixed hexadecimal).
bool ParseId(const std::string &text, uint32_t *id);
// Positions index 0 on id and reads the record (with its body when asked).
bool ReadItem(NoteDatabase *db, uint32_t id, struct ItemRecord *rec, bool withBody);
// "Root Folder/Sub/Item" for an item.
std::string ItemPathText(NoteDatabase *db, uint32_t id);
std::string ReadAllStdin();
void PrintUtf8(const WideString &s);
std::string ToUtf8(const WideChar *s);
// Queues the answer to the program's next question, ahead of --yes (for a
// question that an option of the command answers).
void ScriptAnswer(int answer);

// ---- The selection of the tree commands (cmd_tree.cpp), shared with beam ----
// The items named on the command line as the rows of a list.
struct Selection {
  ItemTree tree;
  std::vector<ItemSummary> items;
  ListRows rows;
};
// Opens nothing; reads the ids (words from `first` on), refuses duplicates'
// second mention, missing items and items of different folders, and makes
// their folder current. Returns false after saying what is wrong.
bool LoadSelection(NoteDatabase *db, const std::vector<std::string> &words, size_t first, Selection *sel);
// ---- end of the selection ----
