// Stand-ins for the special stage's routines that later modules supply; each goes when its
// module lands.
#include "special/ss_pending.h"

namespace {
int s_claim;
} // namespace

int ss_tween;
int ss_release;

int ss_render_claim_state(void) {
    return s_claim;
}
void ss_render_set_claim_state(int claim) {
    s_claim = claim;
}
int ss_tween_object(u32, u32) {
    return 0;
}
void ss_hook_music_pause(int) {}
void ss_frames_vblank_out(void) {}
void Ss_ResetColourOffsets(void) {}
void ss_bg_build_fog_rows(void) {}
