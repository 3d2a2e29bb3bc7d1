// Text export: writes items, and on request everything inside the selected
// folders, into one 8-bit text file, one block per item:
//
//   "[<title>]\n\n", then "<text>\n\n", "Note is crypted...\n\n" (encrypted
//   notes are never decrypted) or "Note is empty...\n\n" (folders, empty
//   notes), then "************\n\n\n\n".
//
// Titles are written in the 8-bit code page of note bodies. The infrared
// beam sends the file this writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/tree/item_model.h"
#include "platform/platform.h"

// The output file, written through a buffer.
struct ExportFile {
  FileHandle hFile = nullptr;
  uint64_t qwWritten = 0;          // bytes already in the file
  std::string Buffer;              // bytes still to write
  std::vector<char> BodyScratch;   // a body the store cannot show in place
  bool bFailed = false;            // a write failed; nothing more is written
};
// Creates (or empties) the file; false when it cannot be opened.
bool OpenExportFile(ExportFile *f, const WideChar *path);
// Writes what is buffered and closes; false when any write failed.
bool CloseExportFile(ExportFile *f);

// Writes the block of the record under the cursor of index bIndex, read
// with all its fields; false, with nothing written, when the record cannot
// be read (the caller reports it). *pbFolder (when given) tells whether the
// item was a folder.
bool ExportTableItem(NoteDatabase *db, int bIndex, ExportFile *f, uint8_t *pbFolder = nullptr);

// Exports the selected rows of the current folder to path. When a folder is
// selected, asks "Export contents of selected folder(s) as well?" (Yes, No,
// Cancel). Progress "Exporting notes" with Cancel when bShowProgress. True on
// success; false on failure, on Cancel in the question (the file is then
// untouched) and when the user cancelled the export.
bool ExportItemsToFile(ItemTree *t, const ListRows &rows, const WideChar *path, bool bShowProgress);
