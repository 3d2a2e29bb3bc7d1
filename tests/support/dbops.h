// Test support: short forms of the record operations that tests repeat
// (add an item with a body, read one by id, change or read its body, delete
// it), each through the store's own operations.
#pragma once

#include <cstdint>
#include <string>

#include "store/notedb.h"

// Adds a note (or folder) under `parent` whose body is `body` and whose
// title is the body's first 20 characters; `id` 0 draws one. Returns the id,
// 0 on failure.
uint32_t AddItem(NoteDatabase *db, uint32_t parent, const std::string &body, bool folder = false,
                 uint32_t id = 0, uint32_t flags = 0);
// Reads all fields (and the body when asked; the caller frees it).
bool ReadItemRec(NoteDatabase *db, uint32_t id, ItemRecord *rec, bool body = true);
// The body without its NUL, or "<unreadable>".
std::string BodyOf(NoteDatabase *db, uint32_t id);
bool SetItemBody(NoteDatabase *db, uint32_t id, const std::string &body);
// Writes the partner states word of the item alone.
bool SetItemState(NoteDatabase *db, uint32_t id, uint16_t state);
bool DeleteItem(NoteDatabase *db, uint32_t id, bool save = false);
