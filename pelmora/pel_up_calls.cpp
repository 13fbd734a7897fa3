// Dispatch of the older look's calls up to the port through the one table that start-up fills.
#include "pelmora/pel_up_calls.h"

#define CALL_LIST_FILE     "pelmora/pel_up_calls.inc"
#define CALL_LIST_STEM     pel_up_call
#define CALL_LIST_ID(name) PEL_UP_CALL_##name
#define CALL_LIST_DEFINE
#define CALL_LIST_WARN_KEY "pelmora:uninstalled"
#define CALL_LIST_WARNING                                                                          \
    "pelmora: %s was called before the port's answers were installed (answered 0)"
#define PEL_UP_CALL CALL_UP
#include "host/call_list.h"
#undef PEL_UP_CALL
