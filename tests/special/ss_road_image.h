// A test-side writer of the stage image's parts that the made disc's stage program needs beyond
// the stage fixtures' image and the goal sequence's data: every table of routine addresses the
// stage calls through by stage or by kind (floor set-ups, their parameter routines, the bumpers'
// pushes), the fog cycle's record and row lists, the player's steering tables, the platform's
// box and the animation tables of rings, bombs and hit flashes. The routine tables name the
// stage's own registered routines; the rest is the test's own data. None of it is the game's.
#pragma once

#include "host/mem.h"
#include "special/ss_image.h"
#include "special/ss_vars.h"
#include "tests/special/ss_course_image.h"
#include "tests/special/ss_floor_image.h"
#include "tests/special/ss_hud_image.h"
#include "tests/special/ss_player_image.h"

#include <vector>

namespace ss_road_image {

// A table of routine addresses of the stage image and its length in entries.
struct routine_table {
    const char *name;
    u32 addr, count, stride;
};
// Every table of routine addresses the stage program calls through by an index it computes (the
// stage number, a kind, a phase, a mode): each entry must name a routine the registry holds.
inline const std::vector<routine_table> &routine_tables(void) {
    static const std::vector<routine_table> t = {
        {"floor set-ups", ST_ss_floor_setups.addr, 7, 4},
        {"floor parameter A", ST_ss_floor_param_a.addr, 7, 4},
        {"floor parameter B", ST_ss_floor_param_b.addr, 7, 4},
        {"background loaders", ST_ss_bg_loaders.addr, 7, 4},
        {"light modes", ST_ss_light_modes.addr, 4, 4},
        {"goal phases", ST_ss_goal_phases.addr, 6, 4},
        {"goal events", ST_ss_goal_events.addr + 4, 3, 8},
        {"camera modes", ST_cam_mode_table.addr, 5, 4},
        {"bumper pushes", ST_ss_bumper_push.addr, 3, 4},
    };
    return t;
}

// The bomb's 31 frames and the hit flash's 16 drawn with the shadow's template (the art of the
// made disc's own is drawn elsewhere).
inline void put_bomb_sprites(void) {
    namespace hi = ss_hud_image;
    std::vector<std::vector<hi::part>> bomb(31, {{ss_course_image::SPR_SHADOW, -8, -8, 1}});
    std::vector<std::vector<hi::part>> flash(16, {{ss_course_image::SPR_SHADOW, -16, -16, 1}});
    hi::put_sprite(ST_ss_bomb_sprite.addr, bomb);
    hi::put_sprite(ST_ss_flash_sprite.addr, flash);
}

inline void install(void) {
    ss_floor_image::put_floor();
    ss_player_image::put_tables();
    ss_course_image::put_contact_tables();
    ss_hud_image::put_anims();
    put_bomb_sprites();
}

// A stage image (bytes from SS_IMAGE_START) with the data above written over it; console
// memory under it is put back as it was.
inline std::vector<u8> over(const std::vector<u8> &bytes) {
    const u32 n = static_cast<u32>(bytes.size());
    std::vector<u8> saved(n), out(n);
    mem_read(saved.data(), SS_IMAGE_START, n);
    mem_write(SS_IMAGE_START, bytes.data(), n);
    install();
    mem_read(out.data(), SS_IMAGE_START, n);
    mem_write(SS_IMAGE_START, saved.data(), n);
    return out;
}

} // namespace ss_road_image
