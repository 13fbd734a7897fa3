// Dispatch of the special stage's calls up to the runner through the one table that start-up
// fills.
#include "special/special.h"

#define CALL_LIST_FILE     "special/ss_up_calls.inc"
#define CALL_LIST_STEM     ss_up_call
#define CALL_LIST_ID(name) SS_UP_CALL_##name
#define CALL_LIST_DEFINE
#define CALL_LIST_WARN_KEY "ss_up_uninstalled"
#define CALL_LIST_WARNING                                                                          \
    "special stage: %s was called before the runner's answers were installed (answered 0)"
#define SS_UP_CALL CALL_UP
#include "host/call_list.h"
#undef SS_UP_CALL
