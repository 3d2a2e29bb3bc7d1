// Support for the events module's in-process tests and screenshots: items
// with events written straight into the working database, and the
// program's entries in the device layer's notification database.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/events/recurrence.h"
#include "platform/ce/ce_notify.h"

// The event part of an item as a test writes it (attribute bits to match).
struct TestEvent {
  double date = 0.0;
  double start = 0.0;
  double end = kDefaultEventEnd;
  EventRule rule{};
  bool remind = false;
  uint16_t count = 15, unit = REMIND_MINUTES;  // the lead as the user entered it
  double remindTime = 0.0;                     // 0: date + start - the lead
  bool reminded = false;
};
// Writes the event fields and attribute bits of item id. False on failure.
bool PutEvent(uint32_t id, const TestEvent &e);
// A note under `parent` with that event; its id (0 on failure).
uint32_t PutEventNote(uint32_t parent, const std::string &title, const TestEvent &e);

// 00:00 of a day, and a moment of it.
double Day(int y, int m, int d);
double At(int y, int m, int d, int h, int mi, int s = 0);
double TimeOfDay(int h, int m);

// The notification entries of the program's own file (FileLocations).
std::vector<CeNotificationEntry> ProgramEntries();
// An entry's moment as an OLE date.
double EntryMoment(const CeNotificationEntry &e);
