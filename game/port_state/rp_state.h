// The extended edition's run state (`g_rp`, 40 bytes of host memory, native integers): which
// acts are reached, which have all their medals, which zones' gems are won, the challenges
// passed, the ending and the best score of the score run. The save slots store these 40 bytes;
// both looks' act maps read them.
#pragma once

#include "host/types.h"

#include <cstddef>

inline constexpr int RP_ZONES = 7;
inline constexpr int RP_ACTS = 22; // act indexes 0..21 (progress step - 1); 21 the final stage
inline constexpr int RP_MEDAL_ACTS = 21; // acts 0..20 can have medals
inline constexpr int RP_FRONTIER_MAX = 21;
inline constexpr int RP_CHALLENGES_MAX = 22;
inline constexpr int RP_BEST_MAX = 50000; // the score cap

// Act byte values: 0 the act has no medals, 1 medals still to take, low nibble 3 all taken.
inline constexpr u8 RP_ACT_MEDALS_LEFT = 1;
inline constexpr u8 RP_ACT_MEDALS_ALL = 3;

// Run values.
inline constexpr s16 RP_RUN_SCORE = -1;   // a score run is being played
inline constexpr s16 RP_RUN_NORMAL = 0;   // normal play
inline constexpr s16 RP_RUN_COMPLETE = 1; // everything done; the score run is open

struct rp_state {
    u8 zones[28];   // zone z at 4z: {act 1, act 2, act 3, gem}
    u8 kept28[2];   // never written by the run-state operations
    u8 done;        // 0; 1 final stage cleared in normal play; 2 cleared in a score run
    u8 kept31;      // never written by the run-state operations
    s16 frontier;   // acts reached beyond the first, 0..21
    s16 challenges; // challenges passed, 0..22
    s16 run;        // RP_RUN_*
    u16 best;       // normal play: the score at the last act-map entry; complete: the best run
};
static_assert(sizeof(rp_state) == 40, "the run state is 40 bytes");
static_assert(offsetof(rp_state, done) == 30 && offsetof(rp_state, frontier) == 32 &&
                  offsetof(rp_state, challenges) == 34 && offsetof(rp_state, run) == 36 &&
                  offsetof(rp_state, best) == 38,
              "the run state's fields sit where the slot files and the act maps expect them");

// The byte of act index i (0..21) within zones[]: zone i / 3, place i % 3.
constexpr int rp_act_byte(int i) {
    return i + i / 3;
}
// The gem byte of zone z (0..6).
constexpr int rp_gem_byte(int z) {
    return 4 * z + 3;
}
