// The older console's special stage's per-frame logic, a stand-in that does nothing until the
// stage program's logic exists; tests script the work RAM through its seam.
#include "pelmora/pel_local.h"

namespace {

void (*s_script)(u32 call);
u32 s_calls;

} // namespace

void pel_ss_update(void) {
    if (s_script) s_script(s_calls);
    s_calls++;
}

void pel_ss_set_update_for_test(void (*fn)(u32 call)) {
    s_script = fn;
    s_calls = 0;
}
