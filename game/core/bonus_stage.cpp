// Stand-in for the special stage until it is built: a stage counts as played and lost at once.
#include "game/core/bonus_stage.h"

#include "host/log.h"

#include <cstring>

namespace {
void (*s_pause)(int);
int (*s_goal)(int, int, int);
} // namespace

int special_stage_run(int partner, u32 stage, int prize, ss_result *out) {
    if (stage > 6) {
        v3d_log("special stage: no stage %d", static_cast<int>(stage));
        return 1;
    }
    v3d_warn_once("standin:special_stage_run",
                  "special stage: not built yet (every stage counts as lost)");
    if (out) {
        std::memset(out, 0, sizeof *out);
        out->prize = prize ? 1 : 0;
        out->stage = static_cast<u8>(stage);
        out->partner = partner ? 1 : 0;
    }
    return 1;
}

void special_set_music_hooks(void (*pause)(int on), int (*goal)(int part, int prize, int quota)) {
    s_pause = pause;
    s_goal = goal;
}
