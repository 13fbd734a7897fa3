// A test-side writer of the stage image's goal-sequence data: the goal event list, the goal's
// phase table, its colour-cycle record with six colour tables, the goal tints, the sparkles'
// colour tables, set-ups and animation, the goal model and the sparkle and sign sprites. The
// lists and tables hold the values the goal sequence is built around; the colours are the
// test's own, made so that one table can be told from another. Plain functions over the image
// accessors, on top of ss_course_image::install_play (sprite tables, sparkle sprite, models).
// Also the stage's own registry with a log of the goal sequence's calls.
#pragma once

#include "host/mem.h"
#include "special/ss_goal.h"
#include "special/ss_image.h"
#include "special/ss_registry.h"
#include "special/ss_vars.h"
#include "tests/special/ss_course_image.h"
#include "tests/special/ss_model_image.h"

#include <array>
#include <utility>
#include <vector>

namespace ss_goal_image {

struct goal_event {
    u32 tick, routine;
};
inline constexpr goal_event k_events[4] = {{0, SS_ADDR_Ss_EvSpawnGoal},
                                           {90, SS_ADDR_Ss_EvStart},
                                           {215, SS_ADDR_Ss_EvCamera},
                                           {SS_GOAL_EVENTS_END, 0}};

inline constexpr u32 k_phases[6] = {SS_ADDR_Ss_GoalPhaseWait,     SS_ADDR_Ss_GoalPhaseDecide,
                                    SS_ADDR_Ss_GoalPhaseIdle,     SS_ADDR_Ss_GoalPhaseFlyAway,
                                    SS_ADDR_Ss_GoalPhaseApproach, SS_ADDR_Ss_GoalPhaseGrow};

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
        mem_w32(ss_at(ST_ss_goal_events, k), k_events[k].tick);
        mem_w32(ss_at(ST_ss_goal_events, k) + 4, k_events[k].routine);
    }
    for (u32 k = 0; k < 6; k++) mem_w32(ss_at(ST_ss_goal_phases, k), k_phases[k]);
    for (u32 s = 0; s < 7; s++) {
        const u32 e = ss_at(ST_ss_goal_fade_colours, s);
        for (u32 ch = 0; ch < 3; ch++) mem_w16(e + 2 * ch, k_tints[s][ch]);
        mem_w16(e + 6, 0);
        const u32 t = ss_at(ST_ss_sparkle_colour_tables, s);
        mem_w32(ss_at(ST_ss_sparkle_colours, s), t);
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
            mem_w16(ss_at(ST_ss_goal_colours, k) + 2 * i, goal_colour(k, i));
    mem_w32(ss_at(ST_ss_sparkle_setups, 0), SS_SPARKLE_SETUP_TRAIL);
    mem_w32(ss_at(ST_ss_sparkle_setups, 1), SS_SPARKLE_SETUP_SCREEN);
    for (u32 f = 0; f < 12; f++) {
        mem_w8(ss_at(ST_ss_tsparkle_anim, f), static_cast<u8>(f));
        mem_w8(ss_at(ST_ss_tsparkle_anim, f) + 1, 1);
    }
    mem_w8(ss_at(ST_ss_tsparkle_anim, 12), 0x80);
    mem_w8(ss_at(ST_ss_tsparkle_anim, 12) + 1, 1);
    ss_model_image::put_sprite_entry(SPR_SIGN, 0x14000u, 64, 32, 0x0070);
    ss_course_image::put_compact_sprite(ST_ss_sign_sprite.addr, 1, SPR_SIGN, 16);
    put_goal_model();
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

// ---- The stage's registry with a log of the calls of the routines below ----------------------

inline constexpr u32 ADDR_JUDGE = 0x06055FF4u, ADDR_FINISH = 0x060560F8u,
                     ADDR_NOT_ENOUGH = 0x06055FA0u, ADDR_CAMERA_INIT = 0x0604FECAu;
inline constexpr u32 k_spied[] = {SS_ADDR_Ss_StageDirectorInit,
                                  SS_ADDR_Ss_EvSpawnGoal,
                                  SS_ADDR_Ss_EvStart,
                                  SS_ADDR_Ss_EvCamera,
                                  SS_ADDR_Ss_ObjSparkleSpawnerInit,
                                  SS_ADDR_Ss_TrailSparkleInit,
                                  SS_ADDR_Ss_ScreenSparkleInit,
                                  SS_ADDR_Ss_GoalSparkleInit,
                                  SS_ADDR_Ss_ObjSignInit,
                                  SS_ADDR_Ss_ObjSignShown,
                                  SS_ADDR_Ss_ObjGoalInit,
                                  SS_ADDR_Ss_GoalPhaseWait,
                                  SS_ADDR_Ss_GoalPhaseGrow,
                                  SS_ADDR_Ss_GoalPhaseDecide,
                                  SS_ADDR_Ss_GoalPhaseIdle,
                                  SS_ADDR_Ss_GoalPhaseFlyAway,
                                  SS_ADDR_Ss_GoalPhaseApproach,
                                  SS_ADDR_Ss_ObjGoalFollow,
                                  SS_ADDR_Ss_ObjGoalStill,
                                  ADDR_JUDGE,
                                  ADDR_FINISH,
                                  ADDR_NOT_ENOUGH,
                                  ADDR_CAMERA_INIT};
inline constexpr size_t N_SPIED = sizeof k_spied / sizeof k_spied[0];

struct call {
    int tick;
    u32 addr, arg;
};
// The log, and the clock that stamps its calls (-1 without one).
inline std::vector<call> spy_calls;
inline int (*spy_clock)(void);
inline ss_host_fn spy_real[N_SPIED];

template <size_t I>
void spy(u32 arg) {
    spy_calls.push_back({spy_clock ? spy_clock() : -1, k_spied[I], arg});
    spy_real[I](arg);
}
template <size_t... I>
constexpr std::array<ss_host_fn, N_SPIED> make_spies(std::index_sequence<I...>) {
    return {spy<I>...};
}

// Builds the registry from the program's own lists with the routines above logged, and makes
// it the registry (ss_dispatch_set_modules_for_test(nullptr, 0) goes back). The log is cleared.
inline void install_spied_registry(void) {
    static constexpr std::array<ss_host_fn, N_SPIED> spies =
        make_spies(std::make_index_sequence<N_SPIED>{});
    static std::vector<ss_fn_entry> entries;
    static const ss_fn_entry *tabs[2];
    static const ss_fn_entry *const *mods[1] = {tabs};
    entries.clear();
    for (u32 m = 0; m < SS_DISPATCH_MODULES; m++)
        for (const ss_fn_entry *const *t = ss_dispatch_module(m); *t; t++)
            for (const ss_fn_entry *e = *t; e->addr; e++) {
                ss_fn_entry c = *e;
                for (size_t j = 0; j < N_SPIED; j++)
                    if (c.addr == k_spied[j]) {
                        spy_real[j] = c.fn;
                        c.fn = spies[j];
                    }
                entries.push_back(c);
            }
    entries.push_back({});
    tabs[0] = entries.data();
    tabs[1] = nullptr;
    ss_dispatch_set_modules_for_test(mods, 1);
    spy_calls.clear();
}

// The ticks at which a routine was called, in order (on the given data only, unless 0).
inline std::vector<int> ticks_of(u32 addr, u32 arg = 0) {
    std::vector<int> out;
    for (const call &c : spy_calls)
        if (c.addr == addr && (arg == 0 || c.arg == arg)) out.push_back(c.tick);
    return out;
}
inline std::vector<int> range(int from, int to, int step = 1) {
    std::vector<int> out;
    for (int t = from; t <= to; t += step) out.push_back(t);
    return out;
}
inline std::vector<int> concat(std::vector<int> a, const std::vector<int> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace ss_goal_image
