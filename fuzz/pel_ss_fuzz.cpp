// Fuzz target of the older console's special stage's frame program: a stage of the test kit
// loaded, then the input laid over its work RAM (pel_ss_fuzz.h gives the layout: the frames'
// pad bytes, the state cells, the cursors and camera, the course and object lists) and run
// through 32 frames of the logic as the runner makes them (each stage is loaded once, before
// the first input; an input starts from a copy). Every frame must end; the sanitizer
// sees any access outside the stage's own memory.
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_ss_local.h"
#include "tests/pelmora/pel_ss_fuzz.h"
#include "tests/support/pel_cart.h"
#include "tests/support/pel_ss_kit.h"

#include <cstdlib>
#include <cstring>

namespace {

void no_wait(void) {}

// The frames run of an input: the first half of the pad bytes the layout has room for (the
// state cells come from the input, so a short run reaches what a long one does, at twice the
// inputs a second).
constexpr u32 FRAMES = PEL_SS_FUZZ_FRAMES / 2;

// The run as each stage's load leaves it: the load reads only the cartridge, so the same stage
// loads the same every time.
constexpr u32 STAGES = 14;
pel_ss_state *s_loaded[STAGES];

} // namespace

// The cartridge and the stages' loads are made before the first input, outside the time an
// input is given (its digest and the loads are slow under the fuzzing build's counters).
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!pel_cart_install(pel_ss_kit_image())) std::abort();
    pel_ss_calls c{};
    c.vsync = no_wait;
    pel_ss_set_calls_for_test(&c);
    for (u32 stage = 0; stage < STAGES; stage++) {
        pel_ss_state *q = static_cast<pel_ss_state *>(std::calloc(1, sizeof(pel_ss_state)));
        if (!q) std::abort();
        g_pel_ss = q;
        pel_vdp_reset(&q->vdp);
        pel_ss_load(PEL_SS_KIT_RECORDS + 24 * stage, 0);
        g_pel_ss = nullptr;
        s_loaded[stage] = q;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    pel_ss_state *q = static_cast<pel_ss_state *>(std::malloc(sizeof(pel_ss_state)));
    if (!q) return 0;
    std::memcpy(q, s_loaded[data && size ? data[0] % STAGES : 7], sizeof *q);
    g_pel_ss = q;
    u8 pads[PEL_SS_FUZZ_FRAMES];
    std::memset(pads, 0xFF, sizeof pads);
    pel_ss_fuzz_lay(data, size, q->ram.b, pads);
    for (u32 f = 0; f < FRAMES; f++) {
        if (const u32 n = pel_ss_r16(0xFFA146)) pel_ss_w16(0xFFA146, n - 1);
        if (const u32 n = pel_ss_r16(0xFFA144)) pel_ss_w16(0xFFA144, n - 1);
        pel_ss_w32(0xFF94FA, pel_ss_r32(0xFF94FA) == 0xFFFF6E7Eu ? 0xFFFF7A7Eu : 0xFFFF6E7Eu);
        pel_ss_w8(0xFF06B8, pads[f]);
        pel_ss_update();
        if (f % 16 == 15) pel_ss_vblank_block();
    }
    g_pel_ss = nullptr;
    std::free(q);
    return 0;
}
