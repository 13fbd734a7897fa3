// Stand-ins for the special stage's routines that later modules supply; each goes when its
// module lands.
#include "special/ss_pending.h"

#include "host/log.h"
#include "special/ss_vars.h"

int ss_tween;

int ss_tween_object(u32, u32) {
    return 0;
}
void ss_frames_vblank_out(void) {}

namespace {
void ss_pending_warn(const char *name) {
    v3d_warn_once(name, "special stage: %s is not built yet", name);
}
} // namespace

int ss_frames_framed;

void ss_player_create(void) {
    ss_pending_warn("ss_player_create");
}
void Ss_SpawnPartner(void) {
    ss_pending_warn("Ss_SpawnPartner");
}
void ss_frames_pre_pass(void) {}
void ss_frames_post_draw(void) {}
