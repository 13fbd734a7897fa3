// The whole-game test's special stage: what the pilot saw of a stage it played, the result the
// runner wrote back for it, and what the program's log says of the stage program it ran.
#pragma once

#include "host/hub.h"
#include "host/types.h"
#include "tests/support/gk_stage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

// The lines of a run's log that say the stage ran on a part of its program image the made disc
// lacks: a call to a routine address 0, a copy to address 0, a fog cycle without its list;
// "" when there are none.
inline std::string wgs_stage_faults(const std::string &log) {
    static const char *const k_faults[] = {
        "special stage: no host function for the routine at",
        "special stage: a copy to 00000000",
        "special stage: the fog cycle's number of row blocks",
    };
    std::istringstream in(log);
    std::string out;
    for (std::string line; std::getline(in, line);)
        for (const char *f : k_faults)
            if (line.find(f) != std::string::npos) {
                out += line + "\n";
                break;
            }
    return out;
}

// What the pilot saw of the stage being played: its ring count as last shown.
struct wgs_seen {
    u32 rings = 0;
};
// Once a frame in the stage: the ring count noted, and a line of the per-frame trace when one
// is kept.
inline void wgs_watch(wgs_seen &s, const gk_stage_pilot &p, u32 frame, FILE *trace) {
    s.rings = gk_stage_rings();
    if (trace)
        std::fprintf(trace, "%u stage runner %d,%d rings %u target %d%s\n", frame,
                     gk_stage_runner_x(), gk_stage_runner_z(), s.rings, p.target,
                     p.plan_done ? " (on the line)" : "");
}

// The result the runner wrote back for a stage (the first frame after it, a dump of brisvane's):
// its hand-over marker, won or lost, and the rings the pilot saw counted at its end, which lie
// within [least, most].
template <class Dump>
void wgs_expect_result(const Dump &back, bool won, u32 seen_rings, u32 least, u32 most) {
    EXPECT_TRUE(back.marker("GAMEREST"));
    EXPECT_EQ(back.r32(HUB_WON), won ? 1u : 0u);
    EXPECT_EQ(back.r32(HUB_RINGS), seen_rings) << "the rings the stage showed at its end";
    EXPECT_GE(back.r32(HUB_RINGS), least);
    EXPECT_LE(back.r32(HUB_RINGS), most);
}
