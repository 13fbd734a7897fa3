// The zones' own things on the road's goal acts (see gk_zones.h).
#include "tests/support/gk_zones.h"

#include "host/log.h"
#include "host/mem.h"
#include "tests/support/game_kit.h"
#include "tests/support/world_kit.h"
#include "tests/support/zone_kit.h"

#include <vector>

namespace {

constexpr u16 WATER = 0x0455, SPRING = 0x0455; // height byte 4, the zones' kind 0x55
constexpr s16 FLOOR_Z = 32;
// The routes: 32 frames of 2 along X and Y (down the line, two cells on), from lists this far
// into the path block (the playable level's paths lie before it).
constexpr u16 ROUTE_FRAMES = 32;
constexpr s16 ROUTE_STEP = 2;
constexpr u32 PATH_LISTS = 0x600, PATH_END = 0x0080;
constexpr u16 ROUTE_COGWORKS = 34, ROUTE_CLOCKYARD = 0x5C;
// The vent's throw (sixteenths of its 16.16 speed) and its window of the 256-frame round.
constexpr s16 VENT_VX = 4, VENT_VZ = -40, VENT_WINDOW = 128;
// The lists' filler: a cell no act has (as the kits' quiet lists).
constexpr u16 NO_CELL = 0x7FFC;

s32 centre(s32 cell) {
    return 32 * cell + 16;
}

void origin(const gz_thing &t, s32 *ox, s32 *oy) {
    const gk_act *a = gk_act_of(t.level);
    if (!a) v3d_fatal("game kit: level %u is not on the road", t.level);
    gk_arena_origin(*a, ox, oy);
}

u16 cell_at(s32 cx, s32 cy) {
    return static_cast<u16>(256 * cy + 2 * cx);
}

// The route's list in the path block, as the zone kit writes one (zk_cw_path).
void path(u16 route, u32 list) {
    const u32 block = WK_PLR_PATHS, steps = list + 8;
    const u16 words[9] = {
        static_cast<u16>(steps),      ROUTE_FRAMES, PATH_END, 0, static_cast<u16>(ROUTE_STEP), 0,
        static_cast<u16>(ROUTE_STEP), PATH_END,     6};
    // Free, or this route's list already (every act's image starts from the common world).
    for (u32 i = 0; i < 9; i++) {
        const u16 w = mem_r16(block + list + 2 * i);
        if (w != 0 && w != words[i])
            v3d_fatal("game kit: the path block is not free at 0x%X", list + 2 * i);
    }
    mem_w16(block + static_cast<u32>(route - 2), static_cast<u16>(list));
    for (u32 i = 0; i < 9; i++) mem_w16(block + list + 2 * i, words[i]);
}

const gz_thing &thing(u8 zone) {
    for (const gz_thing &t : GZ_THING)
        if (t.zone == zone) return t;
    v3d_fatal("game kit: zone %u has no thing on the road", zone);
}

} // namespace

// Each on the start's line of rings (its cells (k, k) from the arena's origin, k 3 to 12),
// early, where the pilot runs down it before the enemies; the vent beside it, out of its reach
// from the start.
const gz_thing GZ_THING[GZ_THINGS] = {
    {2, 1, GZ_WATER, 5, 5, 6, 6, 0, 0},
    {7, 2, GZ_WARP, 5, 5, 8, 8, gt_at(GT_ashenkeep_ptrs, 6), 0},
    {15, 3, GZ_SPRING, 5, 5, 0, 0, 0, 0},
    {9, 4, GZ_INDOOR, 5, 5, 8, 8, gt_at(GT_frostreach_ptrs, 24), 0},
    {12, 5, GZ_VENT, 10, 5, 0, 0, gt_at(GT_zone5_table_ptrs, 23), 0},
    {5, 6, GZ_ROUTE, 5, 5, 0, 0, ZK_CW_ROUTES_2, ROUTE_COGWORKS},
    {20, 7, GZ_ROUTE, 5, 5, 0, 0, ZK_CY_ROUTES_1, ROUTE_CLOCKYARD},
};

const gz_thing *gz_thing_of(u16 level) {
    for (const gz_thing &t : GZ_THING)
        if (t.level == level) return &t;
    return nullptr;
}

u16 gz_cell(const gz_thing &t) {
    s32 ox = 0, oy = 0;
    origin(t, &ox, &oy);
    return cell_at(ox + t.cx, oy + t.cy);
}
u16 gz_to_cell(const gz_thing &t) {
    s32 ox = 0, oy = 0;
    origin(t, &ox, &oy);
    return cell_at(ox + t.to_cx, oy + t.to_cy);
}
s32 gz_x(const gz_thing &t) {
    s32 ox = 0, oy = 0;
    origin(t, &ox, &oy);
    return centre(ox + t.cx);
}
s32 gz_y(const gz_thing &t) {
    s32 ox = 0, oy = 0;
    origin(t, &ox, &oy);
    return centre(oy + t.cy);
}

void gz_common_world(void) {
    path(ROUTE_COGWORKS, PATH_LISTS);
    path(ROUTE_CLOCKYARD, PATH_LISTS + 0x20);
}

void gz_zone_tables(u8 zone) {
    switch (zone) {
    case 1: zk_zone_longs(); break;
    case 2: {
        zk_ashenkeep_longs();
        // Act 1's warp cell: put on its target cell down the line, then pushed along Y.
        const gz_thing &t = thing(2);
        const s32 x = gz_x(t) + 32 * (t.to_cx - t.cx), y = gz_y(t) + 32 * (t.to_cy - t.cy);
        zk_warp w;
        w.trigger = gz_cell(t);
        w.x = static_cast<u32>(x) << 16;
        w.z = static_cast<u32>(FLOOR_Z) << 16;
        w.y = static_cast<u32>(y) << 16;
        w.screen_x = static_cast<u16>(x - y + 4096);
        w.screen_y = static_cast<u16>((x + y) / 2 - FLOOR_Z);
        w.cell = gz_to_cell(t);
        w.depth = static_cast<u16>((x + y) / 2);
        w.facing_push = 0;
        w.step_x = 8;
        w.step_y = 8;
        zk_warps(6, {w});
        break;
    }
    case 3: zk_bd_longs(); break;
    case 4: {
        zk_fr_longs();
        // Act 1's indoor lists: in at the thing's cell, out at the leave cell.
        const gz_thing &t = thing(4);
        std::vector<u16> enter(40, NO_CELL), leave(40, NO_CELL);
        enter[0] = gz_cell(t);
        leave[0] = gz_to_cell(t);
        zk_fr_words(24, enter);
        zk_fr_words(26, leave);
        break;
    }
    case 5:
    case 6:
    case 7: {
        // The three zones' tables lie in one range, the same in each of their acts.
        zk_run_tables();
        const gz_thing &vent = thing(5);
        std::vector<zk_vent> vents(16, zk_vent{0x4000, 0x4000});
        vents[0] = {static_cast<s16>(gz_x(vent)),
                    static_cast<s16>(gz_y(vent)),
                    GZ_VENT_Z,
                    VENT_VX,
                    VENT_VZ,
                    0,
                    0,
                    VENT_WINDOW};
        zk_ed_vents(23, vents);
        const gz_thing &cw = thing(6);
        zk_cw_routes(ZK_CW_ROUTES_2,
                     {{gz_cell(cw), static_cast<u16>(gz_x(cw)), static_cast<u16>(gz_y(cw)),
                       cw.route, static_cast<s16>(gz_x(cw)), static_cast<u16>(gz_y(cw))}},
                     6);
        const gz_thing &cy = thing(7);
        zk_cy_routes(
            ZK_CY_ROUTES_1,
            {{gz_cell(cy), static_cast<u16>(gz_x(cy)), static_cast<u16>(gz_y(cy)), cy.route}}, 4);
        // (the kit's tables empty the path block's index in the act's image; the disc's path
        // block is the common world's)
        gz_common_world();
        break;
    }
    default: break;
    }
}

void gz_lay(const gk_act &a) {
    const gz_thing *t = gz_thing_of(a.level);
    if (!t) return;
    switch (t->kind) {
    case GZ_WATER:
        for (s32 k = t->cx; k <= t->to_cx; k++)
            for (s32 j = t->cy; j <= t->to_cy; j++) {
                s32 ox = 0, oy = 0;
                origin(*t, &ox, &oy);
                mem_w16(GT_height_map.addr + cell_at(ox + k, oy + j), WATER);
            }
        break;
    case GZ_SPRING: mem_w16(GT_height_map.addr + gz_cell(*t), SPRING); break;
    default: break;
    }
}
