// Store maintenance: conversion of the old file format, repair of a damaged
// database and optimisation (giving back free space), plus the completion
// of a replacement by the temporary twins that a crash interrupted.
//
// Conversion and the optimising rebuild write a whole second database under
// the temporary twin names beside the working one, then move the old files
// aside ("vr_tab_old.dat" ...), move the twins to the plain names and delete
// the old files. Until the old files move a failure leaves the working
// database as it was and removes the twins.
//
// Each operation takes the working database structure and its folder; it
// reports every failure (and the closing notices) through the error
// reporter, returns false on failure, and leaves `db` open on success.
#pragma once

#include "store/notedb.h"

// Converts the old-format database in `folder` (OpenDatabase calls it when a
// file carries the old magic; `db` is the half-open working database). Ends
// with `db` reopened on the converted files.
bool ConvertDatabase(NoteDatabase *db, const WideChar *folder);

// Rebuilds the index file of the database in `folder` from its table file
// and reopens it into `db`, then reports "Finish repairing database!".
// Before that it mends what an interrupted write can leave behind (a
// partial slot, a broken blob file tiling, a wrong record count, duplicate
// ids, titles without a terminator). A record whose block does not match
// it keeps its note when a block that names it can be found: at its own
// place with another size (a body rewritten in place whose new length
// never reached the slot) or elsewhere (a body moved to a new block before
// the slot followed); only a record with no such block is removed. After reopening it puts
// records whose folder is missing into the basket and recreates a missing
// root folder or basket.
bool RepairDatabase(NoteDatabase *db, const WideChar *folder);
// The same without the closing notice: what an open does to files that an
// interrupted change left unsound.
bool RepairDatabaseFiles(NoteDatabase *db, const WideChar *folder);

// Gives back the free space of the open database `db` in `folder`: cuts free
// space off the ends of the table and blob files, and rebuilds the database
// under the twin names when free space remains inside them.
bool OptimizeDatabase(NoteDatabase *db, const WideChar *folder);

// Finishes putting the temporary twins in place of the plain files when a
// completed rebuild was cut short after it began moving the old files
// aside (some plain files missing, and a twin for each of them): every
// plain file that still has a twin is old and is moved aside, every twin
// moves to its plain name, the old files are deleted. Failed when that
// cannot be done (reported): the folder would hold a mix of old and new
// files, which must not be opened. OpenDatabase and RepairDatabase call it
// first, under the folder lock, so it never runs while another program is
// still making its replacement.
enum class Replacement { None, Finished, Failed };
Replacement FinishInterruptedReplacement(const WideChar *folder);
