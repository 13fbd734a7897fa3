// The special stage's runner as the rest of the program starts it, and its options.
#pragma once

// Nonzero when the option "ss-trace" asks for the stage's trace lines.
extern int ss_trace;
