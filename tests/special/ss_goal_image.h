// A test-side writer of the stage image's goal-sequence data: the goal event list, the goal's
// phase table, its colour-cycle record with six colour tables, the goal tints, the sparkles'
// colour tables, set-ups and animation, the goal model and the sparkle and sign sprites. The
// lists and tables hold the values the goal sequence is built around; the colours are the
// test's own, made so that one table can be told from another. Plain functions over the image
// accessors, on top of ss_course_image::install_play (sprite tables, sparkle sprite, models).
#pragma once

#include "host/mem.h"
#include "special/ss_goal.h"
#include "special/ss_vars.h"
#include "tests/special/ss_course_image.h"
#include "tests/special/ss_model_image.h"

namespace ss_goal_image {

struct goal_event {
    u32 tick, routine;
};
inline constexpr goal_event k_events[4] = {{0, SS_ADDR_EV_SPAWN_GOAL},
                                           {90, SS_ADDR_EV_START},
                                           {215, SS_ADDR_EV_CAMERA},
                                           {SS_GOAL_EVENTS_END, 0}};

inline constexpr u32 k_phases[6] = {SS_ADDR_PHASE_WAIT,     SS_ADDR_PHASE_DECIDE,
                                    SS_ADDR_PHASE_IDLE,     SS_ADDR_PHASE_FLY_AWAY,
                                    SS_ADDR_PHASE_APPROACH, SS_ADDR_PHASE_GROW};

// The stage's goal tint (red, green, blue).
inline constexpr u16 k_tints[7][3] = {{127, 255, 127}, {191, 255, 255}, {255, 127, 127},
                                      {127, 127, 255}, {255, 127, 255}, {255, 127, 191},
                                      {127, 255, 255}};

// The goal's colour cycle: {table, step}, the last entry only the blend target of the one
// before it.
struct cycle_entry {
    u32 table, step;
};
inline constexpr cycle_entry k_cycle[8] = {{0x06056618u, 0x00004000u}, {0x060565A8u, 0x00004000u},
                                           {0x06056538u, 0x00004000u}, {0x060564C8u, 0x00004000u},
                                           {0x06056458u, 0x00004000u}, {0x060563E8u, 0x00004000u},
                                           {0x06056618u, 0xFFFA1000u}, {0x060565A8u, 0}};

// Colour i of goal colour table k (0..5 from 0x060563E8): the test's own, RGB555.
inline u16 goal_colour(u32 k, u32 i) {
    return static_cast<u16>((k * 0x0421u + i * 0x0107u) & 0x7FFFu);
}
// Colour i of stage s's sparkle table: 0x8000, white, eight steps from white toward the stage's
// tint, then 0x8000.
inline u16 sparkle_colour(u32 s, u32 i) {
    if (i == 1) return 0xFFFF;
    if (i < 2 || i > 9) return 0x8000;
    const u32 k = i - 1; // 1..8 eighths
    u16 c = 0x8000;
    for (u32 ch = 0; ch < 3; ch++) {
        const u32 t = k_tints[s][ch] >> 3;
        c = static_cast<u16>(c | (31 - (31 - t) * k / 8) << (5 * ch));
    }
    return c;
}

// Sprite numbers of the sign (the sparkle's are ss_course_image's).
constexpr s16 SPR_SIGN = 22;

inline void put_goal_model(void) {
    namespace mi = ss_model_image;
    const u16 colours[6] = {0x8210, 0x8421, 0x8631, 0x8842, 0x8A52, 0x8C63};
    mi::put_model(ST_ss_goal_model.addr, mi::cube(12, colours));
}

inline void install(void) {
    for (u32 k = 0; k < 4; k++) {
        mem_w32(st_at(ST_ss_goal_events, k), k_events[k].tick);
        mem_w32(st_at(ST_ss_goal_events, k) + 4, k_events[k].routine);
    }
    for (u32 k = 0; k < 6; k++) mem_w32(st_at(ST_ss_goal_phases, k), k_phases[k]);
    for (u32 s = 0; s < 7; s++) {
        const u32 e = st_at(ST_ss_goal_fade_colours, s);
        for (u32 ch = 0; ch < 3; ch++) mem_w16(e + 2 * ch, k_tints[s][ch]);
        mem_w16(e + 6, 0);
        const u32 t = st_at(ST_ss_sparkle_colour_tables, s);
        mem_w32(st_at(ST_ss_sparkle_colours, s), t);
        for (u32 i = 0; i < 16; i++) mem_w16(t + 2 * i, sparkle_colour(s, i));
    }
    const u32 cc = ST_ss_goal_cycle.addr;
    mem_w32(cc, 0);
    mem_w32(cc + 4, 0);
    for (u32 k = 0; k < 8; k++) {
        mem_w32(cc + 8 + 8 * k, k_cycle[k].table);
        mem_w32(cc + 12 + 8 * k, k_cycle[k].step);
    }
    mem_w32(SV_ss_goal_cycle_phase.addr, 0);
    for (u32 k = 0; k < 6; k++)
        for (u32 i = 0; i < 56; i++)
            mem_w16(st_at(ST_ss_goal_colours, k) + 2 * i, goal_colour(k, i));
    mem_w32(st_at(ST_ss_sparkle_setups, 0), SS_SPARKLE_SETUP_TRAIL);
    mem_w32(st_at(ST_ss_sparkle_setups, 1), SS_SPARKLE_SETUP_SCREEN);
    for (u32 f = 0; f < 12; f++) {
        mem_w8(st_at(ST_ss_tsparkle_anim, f), static_cast<u8>(f));
        mem_w8(st_at(ST_ss_tsparkle_anim, f) + 1, 1);
    }
    mem_w8(st_at(ST_ss_tsparkle_anim, 12), 0x80);
    mem_w8(st_at(ST_ss_tsparkle_anim, 12) + 1, 1);
    ss_model_image::put_sprite_entry(SPR_SIGN, 0x14000u, 64, 32, 0x0070);
    ss_course_image::put_compact_sprite(ST_ss_sign_sprite.addr, 1, SPR_SIGN, 16);
    put_goal_model();
}

} // namespace ss_goal_image
