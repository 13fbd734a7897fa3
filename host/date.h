// Dates for the screens: a time in seconds since 1970 as the local calendar shows it.
#pragma once

#include "host/types.h"

#include <cstddef>

// The time as "MM/DD/YY H:MM" in local time into buf; 0 (buf left alone) when the host cannot
// convert it.
int date_local_text(s64 seconds, char *buf, size_t size);
