// Stand-ins for the special stage's routines that later modules supply; each goes when its
// module lands.
#include "special/ss_pending.h"

namespace {
int s_claim;
} // namespace

int ss_tween;

int ss_render_claim_state(void) {
    return s_claim;
}
void ss_render_set_claim_state(int claim) {
    s_claim = claim;
}
void ss_bge_apply(void) {}
void Cd_PauseAudio(void) {}
int ss_tween_object(u32, u32) {
    return 0;
}
