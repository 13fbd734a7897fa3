// What the zone 6 and 7 act discs share: each act's route start entry on the hero's start
// cell, and what a program run on the disc leaves of it.
#pragma once

#include "game/records/player_rec.h"
#include "game/records/gvars.h"
#include "tests/game/flow_rig.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

namespace route_disc {

// The route's frames, each of (ROUTE_DX, 0), and how far the hero may settle on the floor
// after it ends.
constexpr u16 ROUTE_FRAMES = 40;
constexpr s16 ROUTE_DX = 2;
constexpr s32 SETTLE = 8;

// The hero's start cell of level on the made disc.
inline u16 start_cell(u16 level) {
    return zk_cell_of(zk_disc_start_x(level), ZK_DISC_START_Y);
}

// Expects the act's route start list, where the program's own long at list_long puts it, to
// hold the kit's entry on the start cell (place x, y and route), and the hero to have been put
// there and carried along the route, read through the carried path block, until it ended.
inline void expect_route_ran(const flow_rig::run_result &a, u16 level, u32 list_long, s16 x, s16 y,
                             u16 route) {
    const u32 list = a.r32(list_long);
    EXPECT_EQ(a.r16(list), start_cell(level));
    EXPECT_EQ(a.r16(list + 2), static_cast<u16>(x));
    EXPECT_EQ(a.r16(list + 4), static_cast<u16>(y));
    EXPECT_EQ(a.r16(list + 6), route);
    const u32 p = GT_player_rec.addr;
    EXPECT_NEAR(a.rs16(p + PLAYER_REC_X), x + ROUTE_FRAMES * ROUTE_DX, SETTLE);
    EXPECT_NEAR(a.rs16(p + PLAYER_REC_Y), y, SETTLE);
    EXPECT_EQ(a.rs16(p + PLAYER_REC_PATH), 0);
}

} // namespace route_disc
