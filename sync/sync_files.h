// The exchange formats between the handheld and the desktop companion: the
// exchange file names, the request and answer headers, ShortInfoRec, the
// record stream element, the database information block, the "SyncProc"
// handshake values and the window messages by which the two libraries
// drive the main program. Everything here is little-endian and packed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "store/dbformat.h"

// Exchange files in the handheld's temporary folder.
#define SYNC_DATA_FILE WSTR("vrsp_data.snc")
#define SYNC_WORK_FILE WSTR("vrsp_work.snc")
#define RAPI_DATA_FILE WSTR("vrrapi_data.snc")

constexpr uint16_t kSyncRequestMagic = 0xAB01;
constexpr uint16_t kSyncAnswerMagic = 0xAB02;
constexpr uint16_t kSyncBusyAnswer = 0xFFFF;  // the command of a refused request's answer

enum SyncCommand : uint16_t {
  SYNC_CMD_INFO = 1,      // database information
  SYNC_CMD_LIST = 2,      // ShortInfoRec of every record
  SYNC_CMD_SEND = 3,      // send the listed records to the desktop
  SYNC_CMD_RECEIVE = 4,   // take records from the desktop
  SYNC_CMD_MARK_NEW = 5,  // mark every record New for the current partner
  SYNC_CMD_NEW_DB = 6,    // recreate the database
  SYNC_CMD_DELETE = 7,    // delete the listed records
  SYNC_CMD_FINISH = 8,    // record the synchronisation and reopen
};

// "SyncProc" values (a DWORD under the program's registry key).
enum : uint32_t {
  SYNCPROC_IDLE = 0,          // the main program runs and is idle
  SYNCPROC_ANSWER_READY = 1,  // an answer is in "vrsp_data.snc"
  SYNCPROC_REQUEST = 2,       // a request has been handed to the main program
  SYNCPROC_STARTING = 3,      // the provider waits for the main program to start
};

// Application messages of the main window (class "VELMORIN").
constexpr uint32_t WM_APP_SYNC = 0x800B;       // reopen the database
constexpr uint32_t WM_APP_REPLACEDB = 0x8010;  // recreate the database
constexpr uint32_t WM_APP_SYNCFILE = 0x8064;   // process "vrsp_data.snc"
constexpr uint32_t WM_APP_SYNCRESET = 0x8065;  // set "SyncProc" to 0
constexpr uint32_t WM_APP_SYNCDONE = 0x8066;   // record the sync and reopen

#pragma pack(push, 1)

struct SyncRequestHeader {
  uint16_t wMagic;    // kSyncRequestMagic
  uint16_t wCommand;  // SyncCommand
  double dtDesk;      // filled by the desktop, not interpreted
};
static_assert(sizeof(SyncRequestHeader) == 12, "request header is 12 bytes");

struct SyncAnswerHeader {
  uint16_t wMagic;    // kSyncAnswerMagic
  uint16_t wCommand;  // the command answered, or kSyncBusyAnswer
  uint8_t abZero[8];
};
static_assert(sizeof(SyncAnswerHeader) == 12, "answer header is 12 bytes");

// The summary of one record.
struct ShortInfoRec {
  uint32_t dwReserved0;  // zero
  uint32_t dwID;
  uint16_t wDeskState;   // the desktop's state; the handheld sends 0xFFFF
  uint16_t wDevState;    // the handheld's state for the current partner
  uint32_t dwReserved12; // zero
  uint32_t dwNoteLen;
};
static_assert(sizeof(ShortInfoRec) == 20, "ShortInfoRec is 20 bytes");

// The answer to command 1. Texts are UTF-16, NUL-terminated.
struct DbInfoBlock {
  uint16_t szVersion[50];         // "VER301"
  uint16_t szPartner1Name[256];   // at most 255 characters
  uint16_t szPartner2Name[256];
  uint32_t dwDatabaseID;
  uint32_t dwDesktopDbID;         // the current partner's desktop database id
  uint32_t dwRecordCount;         // dwRecNum - 2
};
static_assert(sizeof(DbInfoBlock) == 1136, "DbInfoBlock is 1136 bytes");
static_assert(offsetof(DbInfoBlock, dwDatabaseID) == 1124, "layout");

#pragma pack(pop)

// The size of the tail of DbInfoBlock that command 6 answers with.
constexpr size_t kDbInfoTailSize = 12;

// Copies a text into a fixed UTF-16 field of `cap` units, cut to cap - 1
// characters and NUL-terminated; the rest of the field is zeroed.
void PutSyncText(uint16_t *field, size_t cap, const WideString &text);

// A record stream element: the 528 stored bytes of the record, then its
// dwNoteLen body bytes unless withBody is false (dwNoteLen keeps its value),
// handed to `append` in two pieces; false when append fails.
bool AppendRecordElement(const ItemRecord &rec, bool withBody, const std::function<bool(const void *, size_t)> &append);
