// The DatabaseBusy flag (see busy_state.h).
#include "store/busy_state.h"

bool DatabaseBusy = false;
