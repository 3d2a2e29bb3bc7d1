// DatabaseBusy: set while a long database operation, a synchronisation or
// the reminder scheduler runs. Commands, requests and timers that would
// change the database do nothing while it is set; the scheduler also uses it
// as its own re-entrancy guard.
#pragma once

extern bool DatabaseBusy;
