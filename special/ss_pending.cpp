// Stand-ins for the special stage's routines that later modules supply; each goes when its
// module lands.
#include "special/ss_pending.h"

#include "host/log.h"
#include "special/ss_vars.h"

int ss_tween;

int ss_tween_object(u32, u32) {
    return 0;
}
void ss_tween_figure(u32, u32, ss_figure_lists *) {}
void ss_frames_vblank_out(void) {}

namespace {
void ss_pending_warn(const char *name) {
    v3d_warn_once(name, "special stage: %s is not built yet", name);
}
constexpr u8 SS_PHASE_FINISHED = 5;
} // namespace

int ss_frames_framed;

void CourseObjects_Init(void) {
    ss_pending_warn("CourseObjects_Init");
}
void Checkpoints_Init(void) {
    ss_pending_warn("Checkpoints_Init");
}
void ss_frames_pre_pass(void) {}
void ss_frames_post_draw(void) {}

int StageOver_Test(void) {
    return sv_rd(SV_ss_stage_phase) == SS_PHASE_FINISHED;
}
