// Stand-ins for the special stage's routines that later modules supply; each goes when its
// module lands.
#include "special/ss_pending.h"

int ss_tween;

int ss_tween_object(u32, u32) {
    return 0;
}
void ss_tween_figure(u32, u32, ss_figure_lists *) {}
void ss_frames_vblank_out(void) {}

int ss_frames_framed;

void ss_frames_pre_pass(void) {}
void ss_frames_post_draw(void) {}
