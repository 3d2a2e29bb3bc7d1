// Database placement, the portable half: the device table the device dialog
// fills, which folders hold a complete database, the target folder of a
// device, and the file work of moving, copying or opening the database there
// (RunPlacement). The device dialog and PlaceDatabase (device_dialog.h) are
// the window side.
//
// Moving never loses the database: the working database's files are deleted
// only after their copies were read back equal to them and the database was
// opened from the copies; a target that is the working folder under another
// spelling is found by a probe file and refused; any failure before that
// reopens the working database where it was.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text.h"
#include "store/notedb.h"

enum PlacementAction : int { PLACE_MOVE = 0, PLACE_COPY = 1, PLACE_OPEN = 2 };

constexpr int kMaxDevices = 10;
constexpr int kDevicePathChars = 50;  // with the terminator
// The folder of the database on a storage card, below the card's root.
#define PLACEMENT_CARD_FOLDER WSTR("Velmorin")
// Main memory's root path and its name in the list.
#define PLACEMENT_MAIN_MEMORY_PATH WSTR("\\")
#define PLACEMENT_MAIN_MEMORY_NAME WSTR("Pocket PC")

struct DeviceEntry {
  WideChar szPath[kDevicePathChars];  // the device's root path: "\" (main memory) or "\<card>\"
  WideString szName;                  // shown in the list: "Pocket PC" or the card's folder name
  WideString szRoot;                  // the folder that root path stands for here (ends with the separator)
  WideString szFree;                  // free space, as FormatSize gives it
};

struct DeviceTableBlock {
  DeviceEntry Entries[kMaxDevices];
  int nCount = 0;
  int iChosen = -1;  // -1 while none is chosen
};
extern DeviceTableBlock DeviceTable;

// Empties the table (count 0, none chosen).
void ResetDeviceTable(DeviceTableBlock *t);
// The free-space text: FormatSize up to 4 GiB less a byte, beyond that the
// same "%d.%02d Gb" form over the whole 64-bit count.
WideString FreeSpaceText(uint64_t bytes);
// Appends a device: its root path (cut to 49 units), name, folder and free
// byte count. False when the table is full.
bool AddDevice(DeviceTableBlock *t, const WideString &path, const WideString &name, const WideString &root,
               uint64_t freeBytes);
bool DeviceTableFull(const DeviceTableBlock *t);

// True when a search for each of the three database files in `folder`
// (ending with the separator) finds it. A lock file beside them does not count.
bool HoldsCompleteDatabase(const WideString &folder);
// The sum of the sizes of the three files of an open database (0 when none
// is open).
uint64_t DatabaseFilesSize(NoteDatabase *db);
// Whether the device is listed for the action: for opening, only when its
// database folder holds a complete database.
bool DeviceListed(int action, const WideString &databaseFolder);
// The database folder of a device: the home folder for main memory ("\"),
// otherwise "Velmorin" below the card's root.
WideString DeviceDatabaseFolder(const DeviceEntry &e, const WideString &homeFolder);
// Compares two folders ignoring letter case and a missing final separator.
bool SameFolderName(const WideString &a, const WideString &b);

// The file work of PlaceDatabase once the target folder is known (steps 3
// to 13): refuses a target that is the working folder ("Database is already
// on this device!"), shows the progress window, creates the target folder
// (move, copy), closes the database (move, open), copies the three files
// and reads each copy back (move, copy), opens the database in the target
// (move, open), deletes the old files (move) and reports the outcome. After
// a failure the working database is open again in its folder (when it can
// be opened) and false is returned; every failure is reported at its place.
bool RunPlacement(NoteDatabase *db, int action, const WideString &target);
