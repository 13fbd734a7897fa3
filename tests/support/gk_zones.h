// The zones' own things on the road of the game kit: one goal act of each of zones 1 to 7 lays,
// on its arena and on the start's line of rings the pilot runs down, a gimmick of that zone's
// own act script, written as the zone kits write it: zone 1's water (act 2), zone 2's warp
// cell (act 1), zone 3's spring tile (act 1), zone 4's indoor cells (act 1), zone 5's vent
// (act 2), zone 6's route start (act 2) and zone 7's route start (act 1); zone 3's first act
// also a tube entrance further down the line, and zone 6's act the bursts of its emitter,
// which its route start sets off where he stood, each placed by an entry of the act's emitter
// table, a marker cell of its act's list on the line past the route and a push cell of each
// of its act's push lists after it (along X, then along Y); zone 1's act also a ride launcher
// pair past the water, whose hand-over record (the act's first) carries him down the line from
// one launcher to the other; zone 5's act a ride launcher pair of its act's hand-over records
// on the line (caught, he is handed over to its partner further down, which launches him) and
// a pipe mouth of its act's pipe list after it. The tables are the
// zone kits' (the entries the acts do not meet as the kits lay them),
// with the records of the things and objects below in them. None of it is the game's data.
#pragma once

#include "host/types.h"
#include "game/records/gvars.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "game/records/launcher_transfer.h"

#include <vector>

struct gk_act;

// What an act of the road meets of its zone's own.
enum gz_kind : u8 {
    GZ_WATER,  // a pool of water cells: the splash starts under him
    GZ_WARP,   // a warp cell of the act's warp table: he is put on its target cell
    GZ_SPRING, // a spring tile: it throws him up (his spring animation)
    GZ_INDOOR, // an indoor entry cell of the act's list: low traction on, off at a leave cell
    GZ_VENT,   // a vent of the act's list: it throws a sprite object while he is near
    GZ_ROUTE,  // a route start of the act's table: he rides the route from the path block
    GZ_TUBE,   // a tube entrance of the act's tube record: held, then he rides the tube's path
    GZ_BURST,  // the route start's emitter bursts: an effect of the act's emitter table's entry
    GZ_PUSH,   // a push cell of the act's push list: it drives him on along X
    GZ_MARKER, // a marker cell of the act's list: his shadow is drawn in his own group
    GZ_PUSH_Y, // a push cell of the act's push-Y list: it drives him on along Y
    GZ_BUMPER, // a listed bumper of the act's list: landing in its far corner knocks him on,
               // its object shown there
    // A ride launcher pair of the act's hand-over record: the launcher on the line catches him,
    // and as its catch ends the record puts him on its partner further down the line (the
    // target cell), whose launch it starts.
    GZ_HANDOVER,
    GZ_LAUNCH, // a ride launcher of the act's hand-over record: its catch hands him over to
               // its partner on the target cell, which launches him
    GZ_PIPE,   // a pipe mouth of the act's pipe list: he is put on its destination cell, then
               // thrown out
};

// One act's thing: the level, its zone, the kind, the cell (in the arena: columns and rows
// from its origin, on the start's line), the cell it takes him to or the leave cell (warp,
// indoor, route), the table-block long whose table holds it (0: a kind of cell of the map),
// the route.
struct gz_thing {
    u16 level;
    u8 zone;
    gz_kind kind;
    s32 cx, cy;
    s32 to_cx, to_cy;
    u32 table_long;
    u16 route;
};
inline constexpr u32 GZ_THINGS = 16;
extern const gz_thing GZ_THING[GZ_THINGS];
// The first thing of a level; null for none.
const gz_thing *gz_thing_of(u16 level);
// The things of a level in the order the hero meets them, and a thing's place among them.
std::vector<const gz_thing *> gz_things_of(u16 level);
u32 gz_thing_index(const gz_thing &t);
// Its cell's height-map byte offset, its target's, and the centre of its cell in world units.
u16 gz_cell(const gz_thing &t);
u16 gz_to_cell(const gz_thing &t);
s32 gz_x(const gz_thing &t);
s32 gz_y(const gz_thing &t);

// Zone 3's first act also lists a spring overlay at the spring tile's place on the screen
// (the camera's plane), shown while a word of the zone's object (a parameter it keeps 0) says
// so: an extra sprite of the entry below, at the overlay less the camera.
inline constexpr u16 GZ_OVERLAY_DY = 112, GZ_OVERLAY_SIZE = 0x0D00, GZ_OVERLAY_ATTR = 0x40BC;
inline constexpr u16 GZ_OVERLAY_DX = 96;
s32 gz_overlay_x(const gz_thing &t);
s32 gz_overlay_y(const gz_thing &t);

// In the common world (the data images every act shares): the routes' paths in the path block.
void gz_common_world(void);
// The zone's tables of an act of zone 1 to 7 (every act of the zone, bosses too, as their
// tables are shared on the disc): the zone kit's set with the things' entries.
void gz_zone_tables(u8 zone);
// The zone's tables that its boss act carries too (the boss arenas of zones 1 to 4 lay their
// own; these go over them): zone 1's slot-0 animation table.
void gz_shared_tables(u8 zone);
// The thing of goal act a laid on its arena (its cells), after the arena.
void gz_lay(const gk_act &a);

// --- What the hero meets, from console words (the pilot's memory or a dump) --------------------
// Whether the thing is met now: r16 reads the console word at an address.
inline constexpr u32 GZ_SPLASH = 0x18;    // zone 1's splash word in level_work
inline constexpr s16 GZ_SPLASH_START = 7; // its value as a splash starts
inline constexpr u32 GZ_EMITTER_X = 0;    // zone 6's emitter's X in level_work (0: off)
inline constexpr u16 GZ_SPRING_ANIM = 13; // the spring tile's animation
inline constexpr u32 GZ_SPRING_SLOT = 6;  // zone 3's spring object, put by the tile it throws
inline constexpr s32 GZ_SPRING_BACK = 11; // from, this far before the tile's corner
inline constexpr u32 GZ_BUMPER_SLOT = 7;  // zone 3's bumper object, put by a knock
inline constexpr s32 GZ_BUMPER_BACK = 4;  // from, this far before a listed bumper's corner
inline constexpr u32 GZ_WARP_PUSH = 20;   // zone 2's push pending after a warp (level_work)
inline constexpr s32 GZ_VENT_REACH = 12;  // a thrown object this near the vent
inline constexpr s16 GZ_VENT_Z = 40;      // the vent's height
inline constexpr u32 GZ_TUBE_LEFT = 6;    // zone 3's tube ride's countdown (level_work)
inline constexpr u32 GZ_PUSH_SPEED = 0x00060000u; // zone 6's push: his X speed (16.16)
// Zone 6's emitter table: entry k's Y offset of the burst from where he stood (the bursts
// take the entries in turn; none of the kit's quiet table's 0).
inline constexpr s16 gz_burst_dy(u32 k) {
    return static_cast<s16>(-12 * static_cast<s32>(k + 1));
}
// Zone 1's ride launcher pair: the catching launcher's slot (on the thing's cell) and its
// partner's (on the target cell); the launchers' type (zone 5's too), the words the hand-over
// record names (the catcher's catch timer, the partner's state) and the partner's state once handed
// over; a launcher stands this far before its cell's centre (its catch walks him to the centre).
inline constexpr u32 GZ_CATCHER_SLOT = 44, GZ_PARTNER_SLOT = 45;
inline constexpr u16 GZ_LAUNCHER_TYPE = 28;
inline constexpr u32 GZ_LAUNCHER_STATE = OBJ_SLOT_PARAMS, GZ_CATCH_TIMER = OBJ_SLOT_PARAMS + 2;
inline constexpr u16 GZ_LAUNCHER_CATCH = 1, GZ_LAUNCHER_LAUNCH = 2;
inline constexpr s32 GZ_LAUNCHER_BACK_X = 15, GZ_LAUNCHER_BACK_Y = 5;
// The word the hand-over puts in his own cell: his cell's word 7 height steps lower.
inline constexpr u16 GZ_LAUNCHER_SINK = 0x0700;
// The camera's step limits the hand-over sets (the launch sets them back to 8).
inline constexpr u16 GZ_HANDOVER_LIMIT = 6;
// The tube entrance's area (33 along X, 9 across) from this far before the cell's centre.
inline constexpr s32 GZ_TUBE_BACK_X = 20, GZ_TUBE_BACK_Y = 4;
// Zone 5's second act: its pipe warp's countdown in level_work, its value while he waits on
// the destination for the camera and as he is thrown out; its ride launchers' slots (the one
// that catches him, its partner; their words and places as zone 1's), their launch timer, and
// its value as the launch throws him up.
inline constexpr u32 GZ_PIPE_TIMER = 0x14;
inline constexpr u16 GZ_PIPE_PLACED = 199, GZ_PIPE_THROWN = 200;
inline constexpr u32 GZ_LAUNCH_SLOT = 40, GZ_LAUNCH_PARTNER_SLOT = 41;
inline constexpr u32 GZ_LAUNCH_TIMER = OBJ_SLOT_PARAMS + 8;
inline constexpr u16 GZ_LAUNCH_FIRE = 30;
// The camera's steps a frame (X and Y) as both records have it follow him to the target.
inline constexpr u16 GZ_CAMERA_STEP = 8;
// The centre of a thing's target cell in world units.
s32 gz_to_x(const gz_thing &t);
s32 gz_to_y(const gz_thing &t);
template <class R>
bool gz_met(const gz_thing &t, R r16) {
    const u32 p = GT_player_rec.addr;
    switch (t.kind) {
    case GZ_WATER: {
        // A splash under way (it counts down from its start) with him in the pool.
        const s16 splash = static_cast<s16>(r16(GT_level_work.addr + GZ_SPLASH));
        return splash > 0 && splash <= GZ_SPLASH_START &&
               (r16(GT_height_map.addr + r16(p + PLAYER_REC_CELL)) & 0xFF) == 0x55;
    }
    case GZ_WARP:
        // Put on the target's centre, the warp's push pending (it waits for the camera).
        return r16(p + PLAYER_REC_CELL) == gz_to_cell(t) &&
               static_cast<s16>(r16(p + PLAYER_REC_X)) == gz_x(t) + 32 * (t.to_cx - t.cx) &&
               static_cast<s16>(r16(p + PLAYER_REC_Y)) == gz_y(t) + 32 * (t.to_cy - t.cy) &&
               r16(GT_level_work.addr + GZ_WARP_PUSH) != 0;
    case GZ_SPRING: {
        // Thrown: his spring animation, and the zone's spring object put on the tile's corner.
        const u32 spring = gt_at(GT_obj_slot, GZ_SPRING_SLOT);
        return r16(p + PLAYER_REC_ANIM) == GZ_SPRING_ANIM &&
               static_cast<s16>(r16(spring + OBJ_SLOT_X)) == (gz_x(t) & ~31) - GZ_SPRING_BACK &&
               static_cast<s16>(r16(spring + OBJ_SLOT_Y)) == (gz_y(t) & ~31) - GZ_SPRING_BACK;
    }
    case GZ_INDOOR: return r16(GV_low_traction.addr) == 1;
    case GZ_VENT:
        for (u32 i = 0; i < GT_sprobj.count; i++) {
            const u32 s = gt_at(GT_sprobj, i);
            const s32 x = static_cast<s16>(r16(s + SPROBJ_X)),
                      y = static_cast<s16>(r16(s + SPROBJ_Y));
            if (x != 0 && x - gz_x(t) <= GZ_VENT_REACH && gz_x(t) - x <= GZ_VENT_REACH &&
                y - gz_y(t) <= GZ_VENT_REACH && gz_y(t) - y <= GZ_VENT_REACH)
                return true;
        }
        return false;
    case GZ_ROUTE:
        // Riding it; zone 6's start also sets its emitter bursting where he stood.
        return r16(p + PLAYER_REC_PATH) == t.route &&
               (t.zone != 6 || static_cast<s16>(r16(GT_level_work.addr + GZ_EMITTER_X)) == gz_x(t));
    case GZ_TUBE:
        // Riding the tube's path, its countdown running.
        return r16(p + PLAYER_REC_PATH) == t.route && r16(GT_level_work.addr + GZ_TUBE_LEFT) != 0;
    case GZ_PUSH:
        // On the cell, driven along X at the push's speed.
        return r16(p + PLAYER_REC_CELL) == gz_cell(t) &&
               (static_cast<u32>(r16(p + PLAYER_REC_VX)) << 16 | r16(p + PLAYER_REC_VX + 2)) ==
                   GZ_PUSH_SPEED;
    case GZ_BUMPER: {
        // Knocked: the zone's bumper object put on the cell's corner, his low-traction spell
        // on.
        const u32 bumper = gt_at(GT_obj_slot, GZ_BUMPER_SLOT);
        return r16(GV_low_traction.addr) == 1 &&
               static_cast<s16>(r16(bumper + OBJ_SLOT_X)) == (gz_x(t) & ~31) - GZ_BUMPER_BACK &&
               static_cast<s16>(r16(bumper + OBJ_SLOT_Y)) == (gz_y(t) & ~31) - GZ_BUMPER_BACK;
    }
    case GZ_PUSH_Y:
        // On the cell, driven along Y at the push's speed.
        return r16(p + PLAYER_REC_CELL) == gz_cell(t) &&
               (static_cast<u32>(r16(p + PLAYER_REC_VY)) << 16 | r16(p + PLAYER_REC_VY + 2)) ==
                   GZ_PUSH_SPEED;
    case GZ_HANDOVER: {
        // Put on the target's centre (the partner's catch place), the partner launching.
        const u32 partner = gt_at(GT_obj_slot, GZ_PARTNER_SLOT);
        return r16(p + PLAYER_REC_CELL) == gz_to_cell(t) &&
               static_cast<s16>(r16(p + PLAYER_REC_X)) == gz_x(t) + 32 * (t.to_cx - t.cx) &&
               static_cast<s16>(r16(p + PLAYER_REC_Y)) == gz_y(t) + 32 * (t.to_cy - t.cy) &&
               r16(partner + GZ_LAUNCHER_STATE) == GZ_LAUNCHER_LAUNCH;
    }
    case GZ_MARKER:
        // On the cell, his shadow put in his own sprite group.
        return r16(p + PLAYER_REC_CELL) == gz_cell(t) && r16(p + PLAYER_REC_SHADOW_IN_GROUP) == 1;
    case GZ_BURST:
        // The first burst's effect where he stood, its Y offset the table's first entry's.
        for (u32 i = 0; i < GT_effect_sprite.count; i++) {
            const u32 e = gt_at(GT_effect_sprite, i);
            if (static_cast<s16>(r16(e)) == gz_x(t) &&
                static_cast<s16>(r16(e + 2)) == gz_y(t) + gz_burst_dy(0))
                return true;
        }
        return false;
    case GZ_LAUNCH:
    case GZ_PIPE: {
        // Put on the target's centre: handed over to the partner, which is launching, or out
        // of the pipe on its destination, waiting there for the camera.
        const bool on = r16(p + PLAYER_REC_CELL) == gz_to_cell(t) &&
                        static_cast<s16>(r16(p + PLAYER_REC_X)) == gz_to_x(t) &&
                        static_cast<s16>(r16(p + PLAYER_REC_Y)) == gz_to_y(t);
        if (t.kind == GZ_PIPE)
            return on && r16(GT_level_work.addr + GZ_PIPE_TIMER) == GZ_PIPE_PLACED;
        return on && r16(gt_at(GT_obj_slot, GZ_LAUNCH_PARTNER_SLOT) + GZ_LAUNCHER_STATE) ==
                         GZ_LAUNCHER_LAUNCH;
    }
    }
    return false;
}
// Whether the thing's own entry is where the act reads it: the act's table (behind its long)
// holds it as its first entry, or the map's cell has the zone's kind. r16 as above.
template <class R>
bool gz_laid(const gz_thing &t, R r16) {
    const auto r32 = [&](u32 a) { return static_cast<u32>(r16(a)) << 16 | r16(a + 2); };
    const u16 kind = r16(GT_height_map.addr + gz_cell(t)) & 0xFF;
    const u32 table = t.table_long ? r32(t.table_long) : 0;
    switch (t.kind) {
    case GZ_WATER:
    case GZ_SPRING: return kind == 0x55;
    case GZ_WARP: return r16(table) == gz_cell(t) && r16(table + 18) == gz_to_cell(t);
    case GZ_INDOOR: return r16(table) == gz_cell(t);
    case GZ_VENT:
        return static_cast<s16>(r16(table)) == gz_x(t) &&
               static_cast<s16>(r16(table + 2)) == gz_y(t);
    case GZ_ROUTE: return r16(table) == gz_cell(t) && r16(table + 6) == t.route;
    case GZ_TUBE:
        return static_cast<s16>(r16(table)) == gz_x(t) - GZ_TUBE_BACK_X &&
               static_cast<s16>(r16(table + 2)) == gz_y(t) - GZ_TUBE_BACK_Y;
    case GZ_PUSH:
    case GZ_PUSH_Y:
    case GZ_BUMPER:
    case GZ_MARKER: return r16(table) == gz_cell(t);
    case GZ_BURST:
        for (u32 k = 0; k < 6; k++)
            if (static_cast<s16>(r16(table + 4 * k)) != gz_burst_dy(k)) return false;
        return true;
    case GZ_HANDOVER:
        // The catcher's timer and the partner's state, the target cell.
        return r32(table + LAUNCHER_TRANSFER_TRIGGER) ==
                   GZ_CATCHER_SLOT * OBJ_SLOT_SIZE + GZ_CATCH_TIMER &&
               r32(table + LAUNCHER_TRANSFER_PARTNER) ==
                   GZ_PARTNER_SLOT * OBJ_SLOT_SIZE + GZ_LAUNCHER_STATE &&
               r16(table + LAUNCHER_TRANSFER_CELL) == gz_to_cell(t);
    case GZ_LAUNCH:
        // The hand-over record: the catching launcher's timer, the partner's state, his cell.
        return r32(table + LAUNCHER_TRANSFER_TRIGGER) ==
                   GZ_LAUNCH_SLOT * OBJ_SLOT_SIZE + GZ_CATCH_TIMER &&
               r32(table + LAUNCHER_TRANSFER_PARTNER) ==
                   GZ_LAUNCH_PARTNER_SLOT * OBJ_SLOT_SIZE + GZ_LAUNCHER_STATE &&
               r16(table + LAUNCHER_TRANSFER_CELL) == gz_to_cell(t);
    case GZ_PIPE: return r16(table) == gz_cell(t) && r16(table + 20) == gz_to_cell(t);
    }
    return false;
}

// --- The zones' pop-up cells -------------------------------------------------------------------
// Zone 6's second act and zone 7's first act list a pair of pop-up cells in their acts' pop-up
// tables, beside the arena (its column before the origin, rows 2 and 3): while the hero is off
// the floor (riding the route from its start) the act script raises both for his next step
// (their negated offsets in the frame's height-change list). Zone 2's first act and zone 4's
// first act list a raised pair in their acts' pair tables at the same place, and zone 5's
// second act a pair in its act's airborne cell list, which their act scripts raise alike while
// he is in the air (seen on his first jump of the act).
struct gz_pops {
    u16 level;
    u8 zone;
    u32 table_long;
    bool jump; // seen on his first jump (else as he rides off from the route's start)
};
inline constexpr u32 GZ_POPS = 5;
extern const gz_pops GZ_POP[GZ_POPS];
// The pair's i-th cell (0 or 1), a height-map byte offset.
u16 gz_pop_cell(const gz_pops &p, u32 i);

// --- The zones' own objects on the road --------------------------------------------------------
// The same goal acts also hold one object of their zone's own in a slot beside the start's line
// (out of the hero's touch: its collision extents are 0), its animation table behind its type's
// long: zone 1's swinging chain of act 2 (five links from slot 10, swung by the act script),
// zone 2's patroller, zone 3's coil, zone 4's and zone 5's patrol enemies, zone 6's machine and
// zone 7's door (asked open from the start, so that its routine opens it); zone 2's act also
// has a flail of its act's flail list, whose arm (three links and a tip, from slot 9) the act
// script turns about its hub, and a crumbling block of its act's block list; zone 4's act a
// snow block of its act's list and zone 5's act a lava crust of its act's list: the act scripts
// show the blocks and the crust through their pools' slots (from slot 5, slot 32 and slot 23,
// the first entry's the second). Zone 2's act also has a fireball launch point of its act's
// list and zone 4's act a launcher box of its act's list, each firing the act's first shot slot
// (slot 1 and slot 28, with the three after them as the act's) while the hero is in its box on
// the start's line; zone 5's act a lava fountain of its act's list, whose six blobs (from slot
// 17) the act script arches while the camera is in its rectangle, and a volley zone of its act's
// list holding the start, whose shot the act's schedule fires into its first shot slot (slot 6).
// Zone 1's act also has a swaying mover in slot 0, which its own routine sways about its centre and
// the act script animates on the act's slot-0 animation table (streaming its frame's art).
enum gz_obj_kind : u8 {
    GZO_CHAIN,     // the act script swings it: its angle runs on, its links move
    GZO_PATROL,    // it walks along X between bounds 24 either side of its cell's centre
    GZO_ANIM,      // it only animates
    GZO_DOOR,      // it opens: its state last seen takes the state asked for
    GZO_FLAIL,     // the act script turns its arm about the hub of the act's flail
    GZO_POOL,      // the act script puts a pool's slot on the act's block or crust in view
    GZO_SHOT,      // a launch point of the act's list fires its first free shot slot at the hero
    GZO_BLOBS,     // the act script arches a fountain's blobs of the act's list in view
    GZO_LISSAJOUS, // it sways about its centre; the act script animates it on the act's table
};
// One act's object: the level, its zone, the kind, its type and slot (the chain's first), its
// type's animation table long (0: none), the turn of its animation position at a bound (the
// position becomes turn minus it; 0: none), its cell in the arena (columns and rows from the
// origin), its attribute word.
struct gz_object {
    u16 level;
    u8 zone;
    gz_obj_kind kind;
    u16 type;
    u32 slot;
    u32 anim_long;
    u16 turn;
    s32 cx, cy;
    u16 attr;
};
inline constexpr u32 GZ_OBJECTS = 16;
extern const gz_object GZ_OBJECT[GZ_OBJECTS];
inline constexpr u32 GZ_CHAIN_LINKS = 5;
inline constexpr u32 GZ_FLAIL_ARM = 4;              // its arm's slots: links, then the tip
inline constexpr u16 GZ_FLAIL_TIP = 132;            // the tip's type (the links': the object's)
inline constexpr u16 GZ_FLAIL_STEP = 8;             // its angle units a frame
inline constexpr u16 GZ_FLAIL_HUB_Z = 48;           // its hub's height
inline constexpr u32 GZ_POOL_TAG = OBJ_SLOT_PARAMS; // the pool's slot: the block's tag (0: none)
inline constexpr u16 GZ_POOL_STANDING = 0x04FF;     // its cell once the act's set-up formed it
inline constexpr s32 GZ_PATROL_REACH = 24;
inline constexpr u16 GZ_CHAIN_SPEED = 0x10;              // the chain's angle units a frame
inline constexpr u32 GZ_CHAIN_ANGLE = OBJ_SLOT_PARAMS;   // its first slot's angle word
inline constexpr u32 GZ_DOOR_SEEN = OBJ_SLOT_PARAMS + 2; // the door's state last seen
inline constexpr u32 GZ_SHOT_SLOTS = 4;                  // the act's shot slots
// Where a launch point fires its shot from, against the shot's place: zone 2's fireball and
// zone 5's volley shot at the point itself, zone 4's shot 16 further on in X and Y.
inline constexpr s32 gz_shot_from(u8 zone) {
    return zone == 4 ? 16 : 0;
}
// The swaying mover: its phase word, its step a frame (and 0x7FE), the shift of its sine
// and cosine words (their upper words after it are its offsets from the centre).
inline constexpr u32 GZ_SWAY_PHASE = OBJ_SLOT_PARAMS;
inline constexpr u16 GZ_SWAY_STEP = 0x20;
inline constexpr u32 GZ_SWAY_SHIFT = 6;
inline constexpr u16 GZ_SWAY_COSINE = 0x200; // the cosine's offset in the sine table
inline constexpr u32 GZ_BLOBS = 6;
inline constexpr s32 GZ_BLOB_STEP_X = 17;            // each blob this far on in X from the last
inline constexpr s16 GZ_FOUNTAIN_Z = 15;             // the fountain's height (below his feet)
inline constexpr u32 GZ_FOUNTAIN_PHASE = 0x10;       // its arch's phase in level_work
inline constexpr u16 GZ_FOUNTAIN_PHASE_STEP = 0x7E0; // added each frame (and 0x7FE)
// The objects of a level.
std::vector<const gz_object *> gz_objects_of(u16 level);
// The centre of its cell in world units.
s32 gz_object_x(const gz_object &o);
s32 gz_object_y(const gz_object &o);
// The cell of the snow block or the crust (beside the arena, on its row).
u16 gz_pool_cell(const gz_object &o);
// The table-block long whose list holds the object's record first (the flail's, the pools',
// the launch points', the fountain's; 0 for none), and the byte offsets of its X and Y words in
// the record. The record's place is the object's (a shot's less gz_shot_from).
struct gz_list {
    u32 table_long = 0, x_off = 0, y_off = 0;
};
gz_list gz_object_list(const gz_object &o);
// The objects laid on goal act a's arena, after the arena (and zone 1's ride launcher pair).
void gz_lay_objects(const gk_act &a);
// Its slots: one, the chain's links or the flail's arm; and the type of its i-th.
inline u32 gz_object_slots(const gz_object &o) {
    return o.kind == GZO_CHAIN   ? GZ_CHAIN_LINKS
           : o.kind == GZO_FLAIL ? GZ_FLAIL_ARM
           : o.kind == GZO_BLOBS ? GZ_BLOBS
                                 : 1;
}
inline u16 gz_object_type(const gz_object &o, u32 i) {
    return o.kind == GZO_FLAIL && i + 1 == GZ_FLAIL_ARM ? GZ_FLAIL_TIP : o.type;
}
// Whether its slots hold it (its type, placed). r16 as above.
template <class R>
bool gz_object_present(const gz_object &o, R r16) {
    for (u32 i = 0; i < gz_object_slots(o); i++) {
        const u32 s = gt_at(GT_obj_slot, o.slot + i);
        if (r16(s + OBJ_SLOT_TYPE) != gz_object_type(o, i) || r16(s + OBJ_SLOT_X) == 0)
            return false;
    }
    return true;
}
// What its own routine changes as it runs: the places, the animation positions and the
// parameter words of its slots.
template <class R>
std::vector<u16> gz_object_state(const gz_object &o, R r16) {
    std::vector<u16> v;
    for (u32 i = 0; i < gz_object_slots(o); i++) {
        const u32 s = gt_at(GT_obj_slot, o.slot + i);
        for (u32 f : {OBJ_SLOT_X, OBJ_SLOT_Z, OBJ_SLOT_Y, OBJ_SLOT_FRAME_WANTED, OBJ_SLOT_ANIM_POS})
            v.push_back(r16(s + f));
        for (u32 p = 0; p < 4; p++) v.push_back(r16(s + OBJ_SLOT_PARAMS + 2 * p));
    }
    return v;
}
