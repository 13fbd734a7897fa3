// The translated code's stack pointer in console memory.
#include "host/regs.h"

#include "host/log.h"

namespace {

// Always a multiple of 4 between the floor and the top, so the room left on either side is a
// multiple of 4 too: n fits exactly when n rounded up to 4 does, and testing n before the
// rounding keeps a huge n from wrapping round to a small block.
u32 s_xlat_sp = XLAT_STACK_TOP;

u32 round4(u32 n) {
    return (n + 3) & ~3u;
}

} // namespace

u32 xlat_sp(void) {
    return s_xlat_sp;
}

void xlat_reset_stack(void) {
    s_xlat_sp = XLAT_STACK_TOP;
}

u32 xlat_sp_lower(u32 n) {
    if (n > s_xlat_sp - XLAT_STACK_FLOOR)
        v3d_fatal(
            "xlat: the translated code's stack would run below 0x%08X (%u bytes asked at 0x%08X)",
            XLAT_STACK_FLOOR, n, s_xlat_sp);
    s_xlat_sp -= round4(n);
    return s_xlat_sp;
}

void xlat_sp_raise(u32 n) {
    if (n > XLAT_STACK_TOP - s_xlat_sp)
        v3d_fatal("xlat: the translated code's stack would rise above 0x%08X (%u bytes given back "
                  "at 0x%08X)",
                  XLAT_STACK_TOP, n, s_xlat_sp);
    s_xlat_sp += round4(n);
}
