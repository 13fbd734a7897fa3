// The zones' own things on the road's goal acts (see gk_zones.h).
#include "tests/support/gk_zones.h"

#include "host/log.h"
#include "host/mem.h"
#include "tests/support/game_kit.h"
#include "tests/support/world_kit.h"
#include "tests/support/zone_kit.h"
#include "game/records/obj_slot.h"

#include <algorithm>
#include <vector>

namespace {

constexpr u16 WATER = 0x0455, SPRING = 0x0455; // height byte 4, the zones' kind 0x55
constexpr s16 FLOOR_Z = 32;
// The routes: 32 frames of 2 along X and Y (down the line, two cells on), from lists this far
// into the path block (the playable level's paths lie before it).
constexpr u16 ROUTE_FRAMES = 32;
constexpr s16 ROUTE_STEP = 2;
constexpr u32 PATH_LISTS = 0x600, PATH_END = 0x0080;
constexpr u16 ROUTE_COGWORKS = 34, ROUTE_CLOCKYARD = 0x5C, ROUTE_TUBE = 64;
// The vent's throw (sixteenths of its 16.16 speed) and its window of the 256-frame round.
constexpr s16 VENT_VX = 4, VENT_VZ = -40, VENT_WINDOW = 128;
// The lists' filler: a cell no act has (as the kits' quiet lists).
constexpr u16 NO_CELL = 0x7FFC;
// Zone 2's flail: its arm's first slot (the act script's), the spare slot its links show their
// art in (the arm's own share it in the game's acts); the window
// about the camera its test point must lie in (576 by 416 from the camera's corner), halved.
constexpr u32 ARM_SLOT = 9, ARM_SHARE_SLOT = 65;
constexpr u16 TYPE_ARM_LINK = 136;
constexpr s32 FLAIL_WINDOW_X = 288, FLAIL_WINDOW_Y = 208;
// Zone 4's snow block: its list (act 1's), its slot of the pool (the second: the first entry's),
// a drawn-only type for the pool's slots, its cell as laid, its window about
// the camera (384 by 272), halved.
constexpr u32 SNOW_LIST = 28, POOL_SLOT = 33;
constexpr u16 TYPE_POOL = 232;
// (the act's set-up lowers a block's cell by 0x0201: from height 7 and kind 0 to height 4 and
// the standing kind 0xFF)
constexpr u16 BLOCK_LAID = 0x0700;
constexpr s32 SNOW_WINDOW_X = 192, SNOW_WINDOW_Y = 136;
// Zone 2's crumbling block: act 1's list, its slot of the pool (pool slots 5 to 8, the second
// the first entry's), its window about the camera (360 by 284), halved.
constexpr u32 CRUMBLE_LIST = 9, CRUMBLE_SLOT = 6;
constexpr s32 CRUMBLE_WINDOW_X = 180, CRUMBLE_WINDOW_Y = 142;
// Zone 5's lava crust: act 2's list (of 27), its slot of the pool (the second: the first
// entry's), its cell as laid (the set-up lowers it by one, to the unbroken kind 0xFF), the
// same window as the snow's.
constexpr u32 CRUST_LIST = 28, CRUST_RECORDS = 27, CRUST_SLOT = 24;
constexpr u16 CRUST_LAID = 0x0500;
// Zone 2's fireball launch points (act 1's list), zone 4's launcher boxes (act 1's list) and
// their first shot slots (the acts' own).
constexpr u32 FIREBALL_LIST = 2, FIREBALL_SLOT = 1, LAUNCH_LIST = 20, LAUNCH_SLOT = 28;
// Zone 5's fountains (act 2's list of 3), its first blob slot (the act's own), the camera's
// rectangle about its place while the hero meets the vent, halved.
constexpr u32 FOUNTAIN_LIST = 21, FOUNTAINS = 3, BLOB_SLOT = 17;
constexpr u16 FOUNTAIN_SPAN = 600;
// Zone 5's volley zones (act 2's list of 5) and its first shot slot (the act's own); the zone
// holds the arena's start quarter; the schedule's times of the volley's 151-frame round (its
// eight entries, each firing the zone's first shot).
constexpr u32 VOLLEY_LIST = 19, VOLLEYS = 5, VOLLEY_SLOT = 6;
constexpr u16 VOLLEY_SPAN = 320;
constexpr u16 VOLLEY_FIRST_TIME = 10, VOLLEY_EVERY = 18;
constexpr u32 VOLLEY_TIMES = 8;
// Zone 2's and zone 4's first acts' raised-pair tables, and the pairs' height threshold (he is
// never over them: it only matters over A or B).
constexpr u32 PAIRS_2 = 8, PAIRS_4 = 23;
// Zone 5's second act's airborne cell list (a pair of cells, as the raised pairs).
constexpr u32 AIR_5 = 25;
constexpr s16 PAIR_THRESHOLD = 64;
// The slot of the one-slot objects (no act script of their zones uses it).
constexpr u32 OWN_SLOT = 66;
// Zone 3's tube: act 1's record, the cell (on the start's line) of its entrance's area.
constexpr u32 TUBE_RECORD = 8;
constexpr s32 TUBE_CELL = 12;
// Zone 3's bumper list of act 1 (eight entries): the spring tile throws him down the line, and
// he lands in the far corner of the listed bumper six cells on, which knocks him on along it.
constexpr u32 BUMPERS_1 = 9, BUMPERS = 8;
// Zone 3's overlay list of act 1 and its entries.
constexpr u32 OVERLAYS_1 = 11, OVERLAYS = 23;
// The camera's corner from a hero on the floor at (x, y): his place on the screen less half
// the view.
constexpr s32 VIEW_X = 160, VIEW_Y = 124;
// Zone 1's hand-over records of act 2 (fernhollow_ptrs 5 and 6: the zone kit's third and
// fourth), a launcher's sparkle table (its attribute word, then six offsets) and the launchers'
// animation table (zone 5's too): the tables in the kit's range past the debris template's
// record (not among the kit's animation tables, whose copies the zone's other acts carry alike).
constexpr u32 HANDOVER_A = 5, HANDOVER_B = 6;
constexpr u32 SPARKLE_TABLE = 0x0025F100u, LAUNCHER_ANIM_TABLE = 0x0025F200u;
constexpr u16 SPARKLE_ATTR = 0x0200;
constexpr s16 SPARKLE[6][2] = {{-8, -24}, {8, -28}, {0, -36}, {-6, -30}, {6, -20}, {0, -26}};
// Zone 5's second act: its pipe list (of 8), its two hand-over records (the second hands him
// back from the partner, so that a catch there ends in a launch too) and their places among
// the kit's transfer records (past act 1's four).
constexpr u32 PIPES_2 = 26, PIPES = 8, HANDOVERS_2 = 17, HANDOVER_RECORD = 4;

// A record's place of the hero on the floor at (x, y): X, height and Y in 16.16, his place
// on the screen and his depth (a warp's target, a pipe's destination, a hand-over's).
template <class R>
void put_place(R &r, s32 x, s32 y) {
    r.x = static_cast<decltype(r.x)>(x) << 16;
    r.z = static_cast<decltype(r.z)>(FLOOR_Z) << 16;
    r.y = static_cast<decltype(r.y)>(y) << 16;
    r.screen_x = static_cast<u16>(x - y + 4096);
    r.screen_y = static_cast<u16>((x + y) / 2 - FLOOR_Z);
    r.depth = static_cast<u16>((x + y) / 2);
}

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

std::vector<u16> anim_words(u16 last);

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
    {15, 3, GZ_BUMPER, 11, 11, 0, 0, gt_at(GT_bumperdome_ptrs, BUMPERS_1), 0},
    {15, 3, GZ_TUBE, TUBE_CELL, TUBE_CELL, 0, 0, gt_at(GT_bumperdome_ptrs, TUBE_RECORD),
     ROUTE_TUBE},
    {5, 6, GZ_BURST, 5, 5, 0, 0, ZK_CW_EMITTER, 0},
    {5, 6, GZ_MARKER, 8, 8, 0, 0, ZK_CW_MARKERS, 0},
    {5, 6, GZ_PUSH, 9, 9, 0, 0, ZK_CW_PUSH_X, 0},
    {5, 6, GZ_PUSH_Y, 11, 11, 0, 0, ZK_CW_PUSH_Y, 0},
    {2, 1, GZ_HANDOVER, 8, 8, 11, 11, gt_at(GT_fernhollow_ptrs, HANDOVER_A), 0},
    {12, 5, GZ_LAUNCH, 3, 3, 7, 7, gt_at(GT_zone5_table_ptrs, HANDOVERS_2), 0},
    {12, 5, GZ_PIPE, 8, 8, 11, 11, gt_at(GT_zone5_table_ptrs, PIPES_2), 0},
};

std::vector<const gz_thing *> gz_things_of(u16 level) {
    std::vector<const gz_thing *> v;
    for (const gz_thing &t : GZ_THING)
        if (t.level == level) v.push_back(&t);
    return v;
}

u32 gz_thing_index(const gz_thing &t) {
    const std::vector<const gz_thing *> v = gz_things_of(t.level);
    return static_cast<u32>(std::find(v.begin(), v.end(), &t) - v.begin());
}

const gz_thing *gz_thing_of(u16 level) {
    for (const gz_thing &t : GZ_THING)
        if (t.level == level) return &t;
    return nullptr;
}

const gz_pops GZ_POP[GZ_POPS] = {{5, 6, ZK_CW_POP_2, false},
                                 {20, 7, ZK_CY_POPS_1, false},
                                 {7, 2, gt_at(GT_ashenkeep_ptrs, PAIRS_2), true},
                                 {9, 4, gt_at(GT_frostreach_ptrs, PAIRS_4), true},
                                 {12, 5, gt_at(GT_zone5_table_ptrs, AIR_5), true}};

u16 gz_pop_cell(const gz_pops &p, u32 i) {
    const gk_act *a = gk_act_of(p.level);
    if (!a) v3d_fatal("game kit: level %u is not on the road", p.level);
    s32 ox = 0, oy = 0;
    gk_arena_origin(*a, &ox, &oy);
    return cell_at(ox - 1, oy + 2 + static_cast<s32>(i));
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

s32 gz_to_x(const gz_thing &t) {
    return gz_x(t) + 32 * (t.to_cx - t.cx);
}
s32 gz_to_y(const gz_thing &t) {
    return gz_y(t) + 32 * (t.to_cy - t.cy);
}

s32 gz_overlay_x(const gz_thing &t) {
    return gz_x(t) - gz_y(t) + 4096;
}
s32 gz_overlay_y(const gz_thing &t) {
    return (gz_x(t) + gz_y(t)) / 2 - FLOOR_Z;
}

void gz_common_world(void) {
    path(ROUTE_COGWORKS, PATH_LISTS);
    path(ROUTE_CLOCKYARD, PATH_LISTS + 0x20);
    path(ROUTE_TUBE, PATH_LISTS + 0x40);
}

namespace {

// The record that puts him from the launcher on cell (cx, cy) of the act's arena on the one on
// (to_cx, to_cy), or back: the catcher's timer, the partner's state, the partner's catch place
// and its cell, the camera following him with its steps limited to limit.
wk_transfer_rec handover(const gz_thing &t, u32 catcher, u32 partner, bool back, u16 limit) {
    s32 ox = 0, oy = 0;
    origin(t, &ox, &oy);
    const s32 cx = back ? t.cx : t.to_cx, cy = back ? t.cy : t.to_cy;
    const s32 x = centre(ox + cx), y = centre(oy + cy);
    wk_transfer_rec r;
    r.trigger = catcher * OBJ_SLOT_SIZE + GZ_CATCH_TIMER;
    r.partner = partner * OBJ_SLOT_SIZE + GZ_LAUNCHER_STATE;
    put_place(r, x, y);
    r.cell = static_cast<s16>(cell_at(ox + cx, oy + cy));
    r.limit_x = r.limit_y = limit;
    return r;
}

} // namespace

void gz_zone_tables(u8 zone) {
    switch (zone) {
    case 1:
        zk_zone_longs();
        gz_shared_tables(1);
        break;
    case 2: {
        zk_ashenkeep_longs();
        // Act 1's warp cell: put on its target cell down the line, then pushed along Y.
        const gz_thing &t = thing(2);
        const s32 x = gz_x(t) + 32 * (t.to_cx - t.cx), y = gz_y(t) + 32 * (t.to_cy - t.cy);
        zk_warp w;
        w.trigger = gz_cell(t);
        put_place(w, x, y);
        w.cell = gz_to_cell(t);
        w.facing_push = 0;
        w.step_x = 8;
        w.step_y = 8;
        zk_warps(6, {w});
        // Act 1's raised pair, beside the arena, raised while he is in the air.
        for (const gz_pops &p : GZ_POP)
            if (p.zone == 2)
                zk_pairs(PAIRS_2, {{static_cast<s16>(gz_pop_cell(p, 0)), gz_pop_cell(p, 1),
                                    PAIR_THRESHOLD}});
        // Act 1's flail: in view while the hero is on the start's line, its hub off it.
        for (const gz_object *o : gz_objects_of(t.level)) {
            if (o->kind != GZO_FLAIL) continue;
            const s32 hx = gz_object_x(*o), hy = gz_object_y(*o);
            const s32 cam_x = gz_x(t) - gz_y(t) + 4096 - VIEW_X,
                      cam_y = (gz_x(t) + gz_y(t)) / 2 - FLOOR_Z - VIEW_Y;
            zk_flails(4, {{static_cast<u16>(cam_x + FLAIL_WINDOW_X),
                           static_cast<u16>(cam_y + FLAIL_WINDOW_Y), static_cast<u16>(hx),
                           GZ_FLAIL_HUB_Z, static_cast<u16>(hy), GZ_FLAIL_STEP, 0}});
        }
        // Act 1's crumbling block: in view while the hero is on the start's line, its object
        // off the line, its cell (which the act's set-up forms standing) beside the arena.
        for (const gz_object *o : gz_objects_of(t.level)) {
            if (o->kind != GZO_POOL) continue;
            zk_crumble b;
            b.test_x = static_cast<u16>(gz_x(t) - gz_y(t) + 4096 - VIEW_X + CRUMBLE_WINDOW_X);
            b.test_y =
                static_cast<u16>((gz_x(t) + gz_y(t)) / 2 - FLOOR_Z - VIEW_Y + CRUMBLE_WINDOW_Y);
            b.x = static_cast<u16>(gz_object_x(*o));
            b.z = static_cast<u16>(FLOOR_Z);
            b.y = static_cast<u16>(gz_object_y(*o));
            b.cell = static_cast<s16>(gz_pool_cell(*o));
            b.standing = GZ_POOL_STANDING;
            zk_crumbles(CRUMBLE_LIST, {b});
        }
        // Act 1's fireball launch point: its box holds the hero on the start's line as he
        // comes to the warp cell.
        for (const gz_object *o : gz_objects_of(t.level)) {
            if (o->kind != GZO_SHOT) continue;
            zk_fireballs(FIREBALL_LIST, {{static_cast<u16>(gz_object_x(*o)),
                                          static_cast<u16>(gz_object_y(*o)), FLOOR_Z, 0}});
        }
        break;
    }
    case 3: {
        zk_bd_longs();
        // Act 1's overlays: the spring tile's, its state word the zone's object's last
        // parameter (0: shown); the others far off the view.
        const gz_thing &t = thing(3);
        std::vector<zk_overlay> overlays(OVERLAYS, zk_overlay{0x7000, 0x7000, 79 * 52});
        overlays[0] = {static_cast<s16>(gz_overlay_x(t)), static_cast<s16>(gz_overlay_y(t)),
                       static_cast<s16>(OWN_SLOT * OBJ_SLOT_SIZE + OBJ_SLOT_PARAMS + 10)};
        zk_bd_overlays(OVERLAYS_1, overlays);
        // Act 1's bumper list: the bumper, the other entries on a cell no act has.
        for (const gz_thing *b : gz_things_of(t.level)) {
            if (b->kind != GZ_BUMPER) continue;
            std::vector<s16> cells(BUMPERS, static_cast<s16>(NO_CELL));
            cells[0] = static_cast<s16>(gz_cell(*b));
            zk_bd_words(BUMPERS_1, cells);
        }
        // Act 1's tube: its first entrance's area across the line down it, the hero walked to
        // his cell's centre and then carried down the line by the tube's path; its second
        // entrance far off.
        for (const gz_thing *tube : gz_things_of(t.level)) {
            if (tube->kind != GZ_TUBE) continue;
            zk_bd_tube(TUBE_RECORD, {static_cast<s16>(gz_x(*tube) - GZ_TUBE_BACK_X),
                                     static_cast<s16>(gz_y(*tube) - GZ_TUBE_BACK_Y),
                                     static_cast<s16>(gz_x(*tube)), FLOOR_Z,
                                     static_cast<s16>(gz_y(*tube)), 0x7000, 0x7000, 0, 0, 0});
        }
        break;
    }
    case 4: {
        zk_fr_longs();
        // Act 1's indoor lists: in at the thing's cell, out at the leave cell.
        const gz_thing &t = thing(4);
        std::vector<u16> enter(40, NO_CELL), leave(40, NO_CELL);
        enter[0] = gz_cell(t);
        leave[0] = gz_to_cell(t);
        zk_fr_words(24, enter);
        zk_fr_words(26, leave);
        // Act 1's raised pair, beside the arena, raised while he is in the air.
        for (const gz_pops &p : GZ_POP)
            if (p.zone == 4)
                zk_fr_words(PAIRS_4, {gz_pop_cell(p, 0), gz_pop_cell(p, 1),
                                      static_cast<u16>(PAIR_THRESHOLD), 0xFFFF});
        // Act 1's snow block: in view while the hero is on the start's line, its object off
        // the line, its cell (which only says it stands) beside the arena.
        for (const gz_object *o : gz_objects_of(t.level)) {
            if (o->kind != GZO_POOL) continue;
            zk_snow b;
            b.test_x = static_cast<u16>(gz_x(t) - gz_y(t) + 4096 - VIEW_X + SNOW_WINDOW_X);
            b.test_y = static_cast<u16>((gz_x(t) + gz_y(t)) / 2 - FLOOR_Z - VIEW_Y + SNOW_WINDOW_Y);
            b.x = static_cast<u16>(gz_object_x(*o));
            b.z = static_cast<u16>(FLOOR_Z);
            b.y = static_cast<u16>(gz_object_y(*o));
            b.cell = static_cast<s16>(gz_pool_cell(*o));
            zk_fr_snow(SNOW_LIST, {b});
        }
        // Act 1's launcher box: it holds the hero on the start's line at the indoor cell.
        for (const gz_object *o : gz_objects_of(t.level)) {
            if (o->kind != GZO_SHOT) continue;
            const s32 from = gz_shot_from(4);
            zk_fr_launch(LAUNCH_LIST, {{static_cast<u16>(gz_object_x(*o) - from),
                                        static_cast<u16>(gz_object_y(*o) - from), FLOOR_Z, 0}});
        }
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
        // Act 2's crust: in view while the hero is on the start's line near the vent, its
        // object off the line, its cell beside the arena; the other records out of view.
        for (const gz_object *o : gz_objects_of(vent.level)) {
            if (o->kind != GZO_POOL) continue;
            std::vector<zk_crust> crust(CRUST_RECORDS,
                                        zk_crust{0x4000, 0x4000, 0, 0, 20000, 0x7FFE});
            crust[0] = {
                static_cast<s16>(gz_x(vent) - gz_y(vent) + 4096 - VIEW_X + SNOW_WINDOW_X),
                static_cast<s16>((gz_x(vent) + gz_y(vent)) / 2 - FLOOR_Z - VIEW_Y + SNOW_WINDOW_Y),
                static_cast<s16>(gz_object_x(*o)),
                FLOOR_Z,
                static_cast<s16>(gz_object_y(*o)),
                gz_pool_cell(*o)};
            zk_crust_list(CRUST_LIST, crust);
        }
        // Act 2's fountain: the camera's rectangle about where it stands while the hero is on
        // the start's line near the vent; its arch below his feet (it hurts only lower); the
        // other records' rectangles off the map.
        for (const gz_object *o : gz_objects_of(vent.level)) {
            if (o->kind != GZO_BLOBS) continue;
            std::vector<zk_fountain> f(FOUNTAINS, zk_fountain{0x7000, 0, 0x7000, 0});
            const s32 cam_x = gz_x(vent) - gz_y(vent) + 4096 - VIEW_X,
                      cam_y = (gz_x(vent) + gz_y(vent)) / 2 - FLOOR_Z - VIEW_Y;
            f[0] = {static_cast<u16>(cam_x - FOUNTAIN_SPAN / 2),
                    FOUNTAIN_SPAN,
                    static_cast<u16>(cam_y - FOUNTAIN_SPAN / 2),
                    FOUNTAIN_SPAN,
                    static_cast<s16>(gz_object_x(*o)),
                    GZ_FOUNTAIN_Z,
                    static_cast<s16>(gz_object_y(*o))};
            zk_ed_fountains(FOUNTAIN_LIST, f);
        }
        // Act 2's volley zone over the arena's start quarter, its first shot at the object's
        // place; the schedule fires it every 18 frames of the round (shared by both acts, whose
        // other zones lie off the map).
        for (const gz_object *o : gz_objects_of(vent.level)) {
            if (o->kind != GZO_SHOT) continue;
            s32 ox = 0, oy = 0;
            origin(vent, &ox, &oy);
            std::vector<zk_volley> v(VOLLEYS, zk_volley{0x4000, 0, 0x4000, 0});
            v[0] = {static_cast<u16>(32 * ox), VOLLEY_SPAN, static_cast<u16>(32 * oy), VOLLEY_SPAN};
            v[0].shots[0] = {static_cast<u16>(gz_object_x(*o)), FLOOR_Z,
                             static_cast<u16>(gz_object_y(*o)), 0};
            zk_ed_volleys(VOLLEY_LIST, v);
            std::vector<std::pair<u16, u16>> times;
            for (u32 i = 0; i < VOLLEY_TIMES; i++)
                times.push_back({static_cast<u16>(VOLLEY_FIRST_TIME + VOLLEY_EVERY * i), 0});
            zk_ed_schedule(times);
        }
        // Act 2's emitter table: a Y offset per burst, the second half (the bursts of a route
        // start whose emitter X is negative) the same; no sounds.
        std::vector<u16> bursts;
        for (u32 half = 0; half < 2; half++)
            for (u32 k = 0; k < 6; k++)
                bursts.insert(bursts.end(), {static_cast<u16>(gz_burst_dy(k)), 0});
        zk_table_words(ZK_CW_EMITTER, bursts);
        // Act 2's push lists: one cell each on the line past the route.
        for (const gz_thing *push : gz_things_of(cw.level))
            if (push->kind == GZ_PUSH || push->kind == GZ_PUSH_Y)
                zk_cw_cells(push->table_long, {gz_cell(*push)}, true);
        // Act 2's markers: one cell on the line between the route and the push, the other
        // seven on no cell of the map (as the kit's quiet list).
        for (const gz_thing *mark : gz_things_of(cw.level)) {
            if (mark->kind != GZ_MARKER) continue;
            std::vector<u16> cells(8, 0xFFFE);
            cells[0] = gz_cell(*mark);
            zk_cw_cells(ZK_CW_MARKERS, cells, false);
        }
        // Act 2's airborne cells: a pair beside the arena, raised while he is in the air.
        for (const gz_pops &p : GZ_POP)
            if (p.zone == 5)
                zk_air_list(AIR_5, {{gz_pop_cell(p, 0), gz_pop_cell(p, 1), PAIR_THRESHOLD}});
        for (const gz_pops &p : GZ_POP)
            if (p.zone >= 6) zk_cw_pops(p.table_long, {{gz_pop_cell(p, 0), gz_pop_cell(p, 1), 0}});
        zk_cy_routes(
            ZK_CY_ROUTES_1,
            {{gz_cell(cy), static_cast<u16>(gz_x(cy)), static_cast<u16>(gz_y(cy)), cy.route}}, 4);
        // Act 2's pipe: its first mouth on the line, its destination further down it, the
        // camera following him there; the other mouths on a cell no act has.
        for (const gz_thing *pipe : gz_things_of(vent.level)) {
            if (pipe->kind != GZ_PIPE) continue;
            const s32 x = gz_to_x(*pipe), y = gz_to_y(*pipe);
            std::vector<zk_pipe> pipes(PIPES, zk_pipe{NO_CELL});
            zk_pipe &m = pipes[0];
            m.entrance = gz_cell(*pipe);
            put_place(m, x, y);
            m.cell = gz_to_cell(*pipe);
            m.limit_x = m.limit_y = GZ_CAMERA_STEP;
            zk_ed_pipes(PIPES_2, pipes);
        }
        // Act 2's hand-over records: the launcher on the line hands him to its partner on the
        // target cell (the camera following him there), the partner back to it.
        for (const gz_thing *l : gz_things_of(vent.level)) {
            if (l->kind != GZ_LAUNCH) continue;
            zk_ed_transfer(
                HANDOVERS_2,
                handover(*l, GZ_LAUNCH_SLOT, GZ_LAUNCH_PARTNER_SLOT, false, GZ_CAMERA_STEP),
                HANDOVER_RECORD);
            zk_ed_transfer(
                HANDOVERS_2 + 1,
                handover(*l, GZ_LAUNCH_PARTNER_SLOT, GZ_LAUNCH_SLOT, true, GZ_CAMERA_STEP),
                HANDOVER_RECORD + 1);
        }
        // (the kit's tables empty the path block's index in the act's image; the disc's path
        // block is the common world's)
        gz_common_world();
        break;
    }
    default: break;
    }
}

void gz_shared_tables(u8 zone) {
    if (zone != 1) return;
    // Act 2's hand-over records: from the launcher on the line to its partner, and back (the
    // kit's third and fourth records, where the idle ones were).
    for (const gz_thing *t : gz_things_of(thing(1).level))
        if (t->kind == GZ_HANDOVER) {
            zk_transfer(HANDOVER_A,
                        handover(*t, GZ_CATCHER_SLOT, GZ_PARTNER_SLOT, false, GZ_HANDOVER_LIMIT),
                        2);
            zk_transfer(HANDOVER_B,
                        handover(*t, GZ_PARTNER_SLOT, GZ_CATCHER_SLOT, true, GZ_HANDOVER_LIMIT), 3);
        }
    // Act 2's swaying mover's animation table: the slot-0 table every act of the zone reads, in
    // the place the zone kit gave it.
    for (const gz_object *o : gz_objects_of(thing(1).level))
        if (o->kind == GZO_LISSAJOUS) {
            // (its end marker goes back to the table's start: the act script loops it)
            std::vector<u16> t = anim_words(30);
            t.back() = static_cast<u16>(2 * (t.size() - 2));
            wk_anim(o->anim_long, t);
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

// --- The zones' own objects --------------------------------------------------------------------
namespace {

// The types' animation tables (obj_table_ptrs indexes).
constexpr u32 ANIM_ASHENKEEP_PATROLLER = 36, ANIM_COIL = 13, ANIM_FROSTREACH_PATROL = 29;
constexpr u32 ANIM_EMBER_PATROL = 60, ANIM_MACHINE = 56, ANIM_DOOR = 14;
static_assert(obj_table_ptr(ANIM_ASHENKEEP_PATROLLER) == 0x06089BB4u);
static_assert(obj_table_ptr(ANIM_COIL) == 0x06089B58u);
static_assert(obj_table_ptr(ANIM_FROSTREACH_PATROL) == 0x06089B98u);
static_assert(obj_table_ptr(ANIM_EMBER_PATROL) == 0x06089C14u);
static_assert(obj_table_ptr(ANIM_MACHINE) == 0x06089C04u);
static_assert(obj_table_ptr(ANIM_DOOR) == 0x06089B5Cu);
constexpr u16 TYPE_LINK = 32; // a drawn-only type: the act script moves the links
constexpr u16 TYPE_SWAY = 8;  // the swaying mover (its slot-0 art streamed by zone 1's acts)
constexpr u16 MIRROR = 0x0800;
// Frames: the chain's links show 0 to 15 by their angle, the flail's arm up to 63.
constexpr u16 FRAMES = 2, LINK_FRAMES = 16, ARM_FRAMES = 64;
constexpr u8 RELOAD = 1; // an animation step every second frame
// The chain's pivot's height over the floor.
constexpr s16 CHAIN_PIVOT_Z = 80;
// The coil's table: its type's long is the program's own (the disc's data file holds the table
// where it points), so it lies in the kit's table range, past zone 3's tables.
constexpr u32 COIL_TABLE = zk_bd_table(13);
// An animation table's end: back to its start.
constexpr u16 ANIM_END = 0x8000;

void object_origin(const gz_object &o, s32 *ox, s32 *oy) {
    const gk_act *a = gk_act_of(o.level);
    if (!a) v3d_fatal("game kit: level %u is not on the road", o.level);
    gk_arena_origin(*a, ox, oy);
}

// A type of one-piece 16 x 16 frames.
u32 object_type(u16 type, u32 frames) {
    wk_desc d;
    d.frames.assign(frames, wk_frame{16, {wk_piece{-8, -8, -16, 0x05, 4}}});
    return wk_type(type, d);
}

// An animation table: frames 0 and 4 by turns over positions 0 to last (a turn's reflected
// position stays among them), then back to the start.
std::vector<u16> anim_words(u16 last) {
    std::vector<u16> t;
    for (u16 p = 0; p <= last; p += 2) t.push_back(static_cast<u16>((p / 2) % 2 ? 4 : 0));
    t.push_back(ANIM_END);
    t.push_back(0);
    return t;
}
// The table behind the type's long, at at (0: in the kit's animation area).
void object_anim(u32 long_addr, u16 last, u32 at) {
    const std::vector<u16> t = anim_words(last);
    if (at == 0) {
        mem_w32(long_addr, 0);
        wk_anim(long_addr, t);
        return;
    }
    for (u32 i = 0; i < t.size(); i++) mem_w16(at + 2 * i, t[i]);
    mem_w32(long_addr, at);
}

} // namespace

// Each a little beside the start's line (three cells off it across the screen), near the
// zone's thing, where the camera has it in view while the hero meets the thing.
const gz_object GZ_OBJECT[GZ_OBJECTS] = {
    {2, 1, GZO_CHAIN, TYPE_LINK, 10, 0, 0, 7, 4, 0},
    {7, 2, GZO_PATROL, 172, OWN_SLOT, obj_table_ptr(ANIM_ASHENKEEP_PATROLLER), 34, 7, 4, 0},
    {15, 3, GZO_ANIM, 340, OWN_SLOT, obj_table_ptr(ANIM_COIL), 0, 7, 4, 0},
    {9, 4, GZO_PATROL, 236, OWN_SLOT, obj_table_ptr(ANIM_FROSTREACH_PATROL), 50, 7, 4, MIRROR},
    {12, 5, GZO_PATROL, 256, OWN_SLOT, obj_table_ptr(ANIM_EMBER_PATROL), 0, 7, 4, MIRROR},
    {5, 6, GZO_ANIM, 116, OWN_SLOT, obj_table_ptr(ANIM_MACHINE), 0, 7, 4, 0},
    {20, 7, GZO_DOOR, 404, OWN_SLOT, obj_table_ptr(ANIM_DOOR), 32, 7, 4, 0},
    {7, 2, GZO_FLAIL, TYPE_ARM_LINK, ARM_SLOT, 0, 0, 9, 6, 0},
    {7, 2, GZO_POOL, TYPE_POOL, CRUMBLE_SLOT, 0, 0, 10, 8, 0},
    {9, 4, GZO_POOL, TYPE_POOL, POOL_SLOT, 0, 0, 9, 6, 0},
    {12, 5, GZO_POOL, TYPE_POOL, CRUST_SLOT, 0, 0, 9, 7, 0},
    {7, 2, GZO_SHOT, TYPE_POOL, FIREBALL_SLOT, 0, 0, 4, 5, 0},
    {9, 4, GZO_SHOT, TYPE_POOL, LAUNCH_SLOT, 0, 0, 4, 5, 0},
    {12, 5, GZO_BLOBS, TYPE_POOL, BLOB_SLOT, 0, 0, 12, 9, 0},
    {2, 1, GZO_LISSAJOUS, TYPE_SWAY, 0, gt_at(GT_fernhollow_ptrs, 7), 0, 3, 7, 0},
    {12, 5, GZO_SHOT, TYPE_POOL, VOLLEY_SLOT, 0, 0, 3, 6, 0},
};

std::vector<const gz_object *> gz_objects_of(u16 level) {
    std::vector<const gz_object *> v;
    for (const gz_object &o : GZ_OBJECT)
        if (o.level == level) v.push_back(&o);
    return v;
}

s32 gz_object_x(const gz_object &o) {
    s32 ox = 0, oy = 0;
    object_origin(o, &ox, &oy);
    return centre(ox + o.cx);
}
s32 gz_object_y(const gz_object &o) {
    s32 ox = 0, oy = 0;
    object_origin(o, &ox, &oy);
    return centre(oy + o.cy);
}

namespace {

void lay_object(const gz_object *o) {
    const s32 x = gz_object_x(*o), y = gz_object_y(*o);
    const u32 frames = o->kind == GZO_CHAIN   ? LINK_FRAMES
                       : o->kind == GZO_FLAIL ? ARM_FRAMES
                                              : FRAMES;
    u32 desc = 0;
    const u32 slots = o->kind == GZO_SHOT ? GZ_SHOT_SLOTS : gz_object_slots(*o);
    for (u32 i = 0; i < slots; i++) {
        const u16 type = gz_object_type(*o, i);
        if (i == 0 || type != gz_object_type(*o, i - 1)) desc = object_type(type, frames);
        wk_obj w;
        w.type = type;
        // (the pool's, the shots' and the blobs' slots wait for the act script)
        if (o->kind != GZO_POOL && o->kind != GZO_SHOT && o->kind != GZO_BLOBS) {
            w.x = x << 16;
            w.y = y << 16;
            w.z = FLOOR_Z << 16;
        }
        w.attr = o->attr;
        w.reload = RELOAD;
        switch (o->kind) {
        case GZO_PATROL:
            // (the walk's bounds and its direction: 0, toward the upper one)
            w.params[0] = static_cast<u16>(x - GZ_PATROL_REACH);
            w.params[1] = static_cast<u16>(x + GZ_PATROL_REACH);
            break;
        case GZO_DOOR: w.params[0] = 1; break; // asked open; last seen shut
        case GZO_LISSAJOUS:
            // (its phase, its shifts along X and Y, its centre, its step)
            w.params[1] = static_cast<u16>(GZ_SWAY_SHIFT << 8 | GZ_SWAY_SHIFT);
            w.params[2] = static_cast<u16>(x);
            w.params[3] = static_cast<u16>(y);
            w.params[4] = GZ_SWAY_STEP;
            break;
        case GZO_FLAIL:
            w.params[2] = w.params[3] = static_cast<u16>(ARM_SHARE_SLOT * OBJ_SLOT_SIZE);
            break;
        default: break;
        }
        mem_w32(wk_slot(o->slot + i, w) + OBJ_SLOT_DESC, desc);
    }
    switch (o->kind) {
    case GZO_CHAIN:
        zk_fh_chain(o->slot, 0, GZ_CHAIN_SPEED, static_cast<s16>(x), static_cast<s16>(y),
                    static_cast<s16>(FLOOR_Z + CHAIN_PIVOT_Z));
        break;
    case GZO_PATROL: object_anim(o->anim_long, o->turn ? o->turn : 30, 0); break;
    case GZO_ANIM: object_anim(o->anim_long, 30, o->zone == 3 ? COIL_TABLE : 0); break;
    case GZO_LISSAJOUS: break; // (its table is among the zone's)
    case GZO_DOOR: object_anim(o->anim_long, o->turn, 0); break;
    case GZO_FLAIL:
    case GZO_POOL:
    case GZO_SHOT:
    case GZO_BLOBS: break; // (their lists are among the zone's tables)
    }
}

// A ride launcher pair (zone 1's hand-over, zone 5's launch): both catching, the catcher on
// the thing's cell and its partner on the target cell, each before its cell's centre, with
// their type's frames and animation table at anim_table.
constexpr u32 ANIM_LAUNCHER = 76;
static_assert(obj_table_ptr(ANIM_LAUNCHER) == 0x06089C54u);
void lay_launcher_pair(const gz_thing &t, u32 catcher, u32 partner, u32 anim_table) {
    const u32 desc = object_type(GZ_LAUNCHER_TYPE, FRAMES);
    const struct {
        u32 slot;
        s32 x, y;
    } pair[2] = {{catcher, gz_x(t), gz_y(t)}, {partner, gz_to_x(t), gz_to_y(t)}};
    for (const auto &l : pair) {
        wk_obj w;
        w.type = GZ_LAUNCHER_TYPE;
        w.x = (l.x - GZ_LAUNCHER_BACK_X) << 16;
        w.y = (l.y - GZ_LAUNCHER_BACK_Y) << 16;
        w.z = FLOOR_Z << 16;
        w.reload = RELOAD;
        w.params[0] = GZ_LAUNCHER_CATCH;
        mem_w32(wk_slot(l.slot, w) + OBJ_SLOT_DESC, desc);
    }
    object_anim(obj_table_ptr(ANIM_LAUNCHER), 30, anim_table);
}

// The launchers of the act's things (zone 1's hand-over, zone 5's launch), their animation
// table and the sparkle table of their routine: in the kit's range past the debris template's
// record, and the same in both zones' acts (the common pointer to the sparkles names one table
// on the disc).
void lay_launchers(const gk_act &a) {
    for (const gz_thing *t : gz_things_of(a.level)) {
        if (t->kind != GZ_HANDOVER && t->kind != GZ_LAUNCH) continue;
        if (t->kind == GZ_HANDOVER)
            lay_launcher_pair(*t, GZ_CATCHER_SLOT, GZ_PARTNER_SLOT, LAUNCHER_ANIM_TABLE);
        else
            lay_launcher_pair(*t, GZ_LAUNCH_SLOT, GZ_LAUNCH_PARTNER_SLOT, LAUNCHER_ANIM_TABLE);
        mem_w16(SPARKLE_TABLE, SPARKLE_ATTR);
        for (u32 k = 0; k < 6; k++) {
            mem_w16(SPARKLE_TABLE + 2 + 4 * k, static_cast<u16>(SPARKLE[k][0]));
            mem_w16(SPARKLE_TABLE + 4 + 4 * k, static_cast<u16>(SPARKLE[k][1]));
        }
        mem_w32(gt_at(GT_launcher_sparkle_ptrs, 0), SPARKLE_TABLE);
    }
}

} // namespace

void gz_lay_objects(const gk_act &a) {
    for (const gz_object *o : gz_objects_of(a.level)) {
        lay_object(o);
        if (o->kind == GZO_POOL)
            mem_w16(GT_height_map.addr + gz_pool_cell(*o), o->zone == 5 ? CRUST_LAID : BLOCK_LAID);
    }
    lay_launchers(a);
}

gz_list gz_object_list(const gz_object &o) {
    switch (o.kind) {
    case GZO_FLAIL: return {gt_at(GT_ashenkeep_ptrs, 4), 4, 8};
    case GZO_POOL:
        return {o.zone == 2   ? gt_at(GT_ashenkeep_ptrs, CRUMBLE_LIST)
                : o.zone == 4 ? gt_at(GT_frostreach_ptrs, SNOW_LIST)
                              : gt_at(GT_zone5_table_ptrs, CRUST_LIST),
                4, 8};
    case GZO_SHOT:
        if (o.zone == 5) return {gt_at(GT_zone5_table_ptrs, VOLLEY_LIST), 8, 12};
        return {o.zone == 2 ? gt_at(GT_ashenkeep_ptrs, FIREBALL_LIST)
                            : gt_at(GT_frostreach_ptrs, LAUNCH_LIST),
                0, 2};
    case GZO_BLOBS: return {gt_at(GT_zone5_table_ptrs, FOUNTAIN_LIST), 8, 12};
    default: return {};
    }
}

u16 gz_pool_cell(const gz_object &o) {
    s32 ox = 0, oy = 0;
    object_origin(o, &ox, &oy);
    return cell_at(ox - 1, oy + o.cy);
}
