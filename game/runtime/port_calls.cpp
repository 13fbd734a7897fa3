// Dispatch of the port's hooks through the one table that start-up fills.
#include "game/runtime/port_calls.h"

#define CALL_LIST_FILE     "game/runtime/port_calls.inc"
#define CALL_LIST_STEM     port_call
#define CALL_LIST_ID(name) PORT_CALL_##name
#define CALL_LIST_DEFINE
#define CALL_LIST_WARN_KEY "port-uninstalled"
#define CALL_LIST_WARNING  "port: %s was called before the port's hooks were installed (answered 0)"
#define PORT_HOOK          CALL_UP
#define PEL_HOOK           CALL_UP
#define APP_HOOK           CALL_UP
#include "host/call_list.h"
#undef PORT_HOOK
#undef PEL_HOOK
#undef APP_HOOK
