// The special stage's runner: its options.
#include "special/ss_main.h"

int ss_trace;
