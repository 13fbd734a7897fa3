// Stand-ins for routines of later stage modules that the drawing calls directly; each goes when
// its module lands.
#include "host/log.h"
#include "host/mem.h"
#include "special/ss_coursegeom.h"
#include "special/ss_pending.h"
#include "special/ss_render.h"
#include "special/ss_stage.h"
#include "special/ss_trk.h"

// The colour fades are not built yet: a fade start is announced once and changes nothing. The
// last calls are kept for tests.
namespace {
constexpr u32 SS_FADE_LOG = 16;
ss_fade_call s_fade_log[SS_FADE_LOG];
u32 s_fade_calls;
} // namespace

void Ss_FadeStart(s32 r, s32 g, s32 b, u32 n) {
    v3d_warn_once("Ss_FadeStart", "special stage: %s is not built yet", "Ss_FadeStart");
    s_fade_log[s_fade_calls % SS_FADE_LOG] = {r, g, b, n};
    s_fade_calls++;
}

u32 ss_fade_calls_for_test(ss_fade_call *out, u32 max) {
    const u32 kept = s_fade_calls < SS_FADE_LOG ? s_fade_calls : SS_FADE_LOG;
    for (u32 i = 0; i < kept && i < max; i++)
        out[i] = s_fade_log[(s_fade_calls - kept + i) % SS_FADE_LOG];
    return s_fade_calls;
}

void ss_fade_calls_reset_for_test(void) {
    s_fade_calls = 0;
}
