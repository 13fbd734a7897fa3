// The act map's state and getters as both looks' map pictures read them. The map's own loop
// is not built yet, so its state stays closed (tests fill it through rpmap_now).
#include "port/port.h"

namespace {

rpmap_state s_mp;

} // namespace

const char *const rpmap_choice[RPMAP_CHOICES] = {"SCORE RUN MODE", "TIME CHALLENGE",
                                                 "REPLAY LEVEL", "BACK", "QUIT GAME"};
const s32 rpmap_choice_x[RPMAP_CHOICES] = {104, 104, 112, 144, 120};

rpmap_state *rpmap_now(void) {
    return &s_mp;
}

int rpmap_scroll_zone(s32 scroll) {
    return (256 - (scroll >> 16)) >> 9;
}

int rpmap_zone_in_sight(const rp_state *rec, int z, int centre, s32 panel_x, int margin) {
    if (static_cast<unsigned>(z) > 7u || rec->frontier < 3 * z) return 0;
    if (z == centre) return 1;
    return margin > 0 && -margin - 320 < panel_x && panel_x < margin + 320;
}

int rpmap_zone_last(const rp_state *rec, int z) {
    if (z > 6) return 21;
    const int last = 3 * z + 2;
    return rec->frontier < last ? rec->frontier : last;
}

int rpmap_challenge_mark(const rp_state *rec, int a) {
    const int done = rec->challenges;
    if (a <= 20) {
        if (a < done) return 1;
        return a == done && done < rec->frontier ? 3 : 0;
    }
    if (!rec->done || done < rec->frontier) return 0;
    return done == RP_CHALLENGES_MAX ? 1 : 3;
}
