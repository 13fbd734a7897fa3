// The port's calls into the older console's layer and the special stage, through the one table
// that port/below_calls.inc makes; it starts out at the real functions.
#include "port/port.h"
#include "port/port_local.h"

#include "pelmora/pel.h"
#include "special/special.h"

#define CALL_LIST_FILE  "port/below_calls.inc"
#define CALL_LIST_TABLE port_below_calls
#define CALL_LIST_VAR   s_below
#define CALL_LIST_DEFINE
#define BELOW_CALL CALL_DOWN
#include "host/call_list.h"
#undef BELOW_CALL

const port_below_calls &port_below(void) {
    return s_below;
}

void port_below_reset_for_test(int real) {
    port_below_calls_restore(real);
}
