// The main program's side of a synchronisation: processing one request
// file of the desktop companion into an answer file (ProcessSyncRequest and
// its eight commands), the list of records (ListRecords, shared with the
// remote-access library), recreating and reopening the working database,
// the "SyncProc" handshake and the handlers of the application messages.
//
// The steps that belong to the user interface (show a folder, select an
// item, recalculate the reminders, the basket icon) are hooks that the main
// program fills; with no hook set they are skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/notedb.h"
#include "sync/sync_files.h"

struct SyncUiHooks {
  void *ctx = nullptr;
  // The folder shown and the item selected now (0 when none).
  void (*GetCurrent)(void *ctx, uint32_t *pFolder, uint32_t *pItem) = nullptr;
  void (*ShowFolder)(void *ctx, uint32_t folder) = nullptr;
  void (*SelectItem)(void *ctx, uint32_t item) = nullptr;
  void (*RecalcReminders)(void *ctx) = nullptr;
  void (*UpdateBasketIcon)(void *ctx) = nullptr;
};

// What the processing works on: the working database, the exchange files
// and whether it answers through the registry handshake.
struct SyncHost {
  NoteDatabase *pDb = nullptr;
  WideString szDataPath;      // the request, then the answer ("vrsp_data.snc")
  WideString szWorkPath;      // the answer while it is built ("vrsp_work.snc")
  bool bSetSyncProc = true;   // write "SyncProc" (the tool does not)
  SyncUiHooks Ui;
  bool bAnswered = false;     // set when the last request got an answer
};

// The exchange files in the temporary folder, for `db`.
void InitSyncHost(SyncHost *host, NoteDatabase *db);

// The desktop database id of the last command 1 or 8.
extern uint32_t dwLastDesktopDbID;

// Sets "SyncProc" (when the host answers through the registry).
void SetSyncProc(const SyncHost *host, uint32_t value);

// Processes "vrsp_data.snc" for the current partner (Partners.dwCurPartner).
// Returns true when the request was carried out without a failure and
// answered; false when it was refused, ignored (missing file, wrong magic,
// unknown command) or a step failed (each failure is reported where it
// happens; the commands go on past a record the store could not handle).
bool ProcessSyncRequest(SyncHost *host);

// Writes an answer: "vrsp_work.snc" anew with the header and payload, copied
// over "vrsp_data.snc", then "SyncProc" 1. False when it could not.
bool WriteAnswer(SyncHost *host, uint16_t command, const void *payload, size_t len);

// The summaries of every record with an id of 10000 or more, depth first
// from the root folder, a folder before its contents (the basket included).
// wDevState is the state for `partner`. False when a record could not be
// read (the walk goes on past it).
bool ListRecords(NoteDatabase *db, uint32_t partner, std::vector<ShortInfoRec> *out);

// Deletes the database files and creates a new, empty database in the same
// folder under the busy flag, then shows the root folder.
bool RecreateDatabase(SyncHost *host);
// Closes and reopens the working database, then recalculates the reminders,
// shows the folder shown before (or the root folder), selects the item
// selected before when it still exists and updates the basket icon. Does
// nothing while a reopening is already running.
bool ReopenDatabase(SyncHost *host);

// The handlers of the application messages that are not a plain call.
void OnReplaceDatabaseMessage(SyncHost *host);  // WM_APP_REPLACEDB
void OnSyncResetMessage(SyncHost *host);        // WM_APP_SYNCRESET
void OnSyncDoneMessage(SyncHost *host);         // WM_APP_SYNCDONE

// ---------------------------------------------------------------------------
// The record operations of commands 3, 4 and 7, shared with the
// remote-access library, which runs them on its own exchange file.

// An exchange file open for reading, and its size.
struct SyncInput {
  FileHandle hFile = nullptr;
  uint64_t qwSize = 0;
  // Exactly len bytes at off, all within the size; false otherwise.
  bool Read(uint64_t off, void *buf, uint32_t len) const;
};

// Results of the shared record operations.
enum : int {
  SYNC_REC_OK = 0,
  SYNC_REC_READ_FAILED,    // the store could not read a record
  SYNC_REC_WRITE_FAILED,   // the store could not write a record (or save the indexes)
  SYNC_REC_MISSING,        // a listed record does not exist
  SYNC_REC_OUTPUT_FAILED,  // the output refused an element
  SYNC_REC_TRUNCATED,      // the record stream ends inside an element
};

// The ShortInfoRec list from `off` to the end of the file (a partial
// entry at the end is ignored). False when the file cannot be read.
bool ReadShortInfoList(const SyncInput &in, uint64_t off, std::vector<ShortInfoRec> *out);

struct SendRecordsOptions {
  bool bReportMissing = false;  // report "GetDevRecs: could not find rec ..."
  bool bStopOnFailure = false;  // stop at a record the store cannot read or write
};
// Hands each listed record as a record stream element to `append` (in
// pieces, which follow one another in the stream: the body is handed from
// where the store keeps it, not copied first), without
// its body when SyncAction gives 6, otherwise with its body, after which the
// partner's byte becomes Sync. Stops at a missing record (SYNC_REC_MISSING)
// and when `append` fails; otherwise goes on past store failures unless told
// to stop, and returns the last failure.
int SendListedRecords(NoteDatabase *db, uint32_t partner, const std::vector<ShortInfoRec> &entries,
                      const SendRecordsOptions &opt, const std::function<bool(const void *, size_t)> &append);

// Stores the record stream at `off` (u32 count, then the elements): an
// existing id is updated with every field and keeps the other partner's
// byte, a new id is added with the other partner's byte New; the partner's
// byte becomes Sync. Records left outside the tree go to the basket; the
// indexes are saved at the end. Returns SYNC_REC_OK, SYNC_REC_WRITE_FAILED
// (with bStopOnFailure the records after the failing one are skipped) or
// SYNC_REC_TRUNCATED (the records before the cut are kept).
int StoreRecordStream(NoteDatabase *db, uint32_t partner, const SyncInput &in, uint64_t off, bool bStopOnFailure);

// Deletes every listed record that exists (never the root folder or the
// basket); the contents of a deleted folder go to the basket; saves the
// indexes. False when the store failed somewhere.
bool DeleteListedRecords(NoteDatabase *db, const std::vector<ShortInfoRec> &entries);
