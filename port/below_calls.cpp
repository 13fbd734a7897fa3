// The port's calls into the older console's layer and the special stage, through the one table
// that port/below_calls.inc makes; it starts out at the real functions.
#include "port/port.h"
#include "port/port_local.h"

#include "pelmora/pel.h"
#include "special/special.h"

#include <cstring>

namespace {

constexpr port_below_calls k_real = {
#define BELOW_CALL(ret, name, params) name,
#include "port/below_calls.inc"
#undef BELOW_CALL
};
constinit port_below_calls s_below = k_real;

} // namespace

const port_below_calls &port_below(void) {
    return s_below;
}

port_below_calls *port_below_calls_for_test(void) {
    return &s_below;
}

void port_below_reset_for_test(int real) {
    if (real)
        s_below = k_real;
    else
        std::memset(&s_below, 0, sizeof s_below);
}
