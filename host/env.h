// Integer settings read from the process environment (debug switches and statistics periods).
#pragma once

// The value of the environment variable `name` read as a decimal integer, or `absent` when it
// is unset or empty. Leading white space and a sign are accepted and reading stops at the first
// character that is not a digit, so "12ms" gives 12 and a text with no leading number ("on",
// "x1") gives 0. Values beyond the int range are held at INT_MIN or INT_MAX.
int env_int(const char *name, int absent);
