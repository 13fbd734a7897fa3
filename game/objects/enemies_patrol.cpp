// The enemies that move without steering: the patrollers walking between two bounds on one
// axis (crock, fish, patrol Mekkit, Ashenkeep patroller) and the flitter hovering at random in
// a square.
#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/gvars.h"

namespace {

static_assert(FRAME_DIVIDER_2 == gt_at(GT_frame_dividers, 1));

constexpr u16 CROCK_PALETTE = 0x6000; // bits 14-13 of the attribute: palette 3
constexpr u16 FISH_HARMFUL_FRAME = 60;
constexpr u8 FISH_BIRD = 1;

enum patrol_kill { PATROL_UNBREAKABLE, PATROL_DESTROY };
enum patrol_extra { PATROL_PLAIN, PATROL_CROCK, PATROL_FISH };

// What the members of the family differ in.
struct patrol_member {
    u32 anim_ptr;       // obj_table_ptrs index of the animation table's long
    int every_frame;    // moves every frame, else only when the two-frame divider is 0
    int mirror_walks_x; // the mirror bit set walks along X (else along Y), or the other way
    u16 reflect;        // the animation position at a turn becomes reflect - position; 0 keeps it
    patrol_kill kill;   // what a hit does
    patrol_extra extra; // the member's own step
};

constexpr patrol_member CROCK = {49, 0, 1, 66, PATROL_DESTROY, PATROL_CROCK};
constexpr patrol_member FISH = {61, 0, 1, 0, PATROL_DESTROY, PATROL_FISH};
constexpr patrol_member PATROL = {22, 0, 1, 50, PATROL_DESTROY, PATROL_PLAIN};
constexpr patrol_member ASHENKEEP = {36, 1, 0, 34, PATROL_UNBREAKABLE, PATROL_PLAIN};
static_assert(obj_table_ptr(CROCK.anim_ptr) == 0x06089BE8u);
static_assert(obj_table_ptr(FISH.anim_ptr) == 0x06089C18u);
static_assert(obj_table_ptr(PATROL.anim_ptr) == 0x06089B7Cu);
static_assert(obj_table_ptr(ASHENKEEP.anim_ptr) == 0x06089BB4u);

// One unit along the patrol axis (the integer word; its fraction stays), held on the bound
// that it passed and turned there.
void patrol_move(u32 s, const patrol_member &m) {
    const int mirror = (mem_r16(s + OBJ_SLOT_ATTR) & OBJ_ATTR_MIRROR) != 0;
    obj_patrol_walk(s, mirror == m.mirror_walks_x ? OBJ_SLOT_X : OBJ_SLOT_Y, m.reflect);
}

void patroller(const patrol_member &m) {
    const u32 s = obj_current();
    if (m.extra == PATROL_CROCK) {
        port_pel_pal_keep(s + OBJ_SLOT_ATTR, CROCK_PALETTE);
        mem_w16(s + OBJ_SLOT_ATTR, static_cast<u16>(mem_r16(s + OBJ_SLOT_ATTR) | CROCK_PALETTE));
    }
    if (obj_tick() != 0) {
        obj_step_anim_on_tick(obj_table_ptr(m.anim_ptr));
        // The fish hurts while it shows its open frame and is an enemy with a bird otherwise.
        if (m.extra == PATROL_FISH) {
            const int open = mem_r16(s + OBJ_SLOT_FRAME_WANTED) == FISH_HARMFUL_FRAME;
            mem_w8(s + OBJ_SLOT_CLASS, open ? 0 : FISH_BIRD);
        }
    }
    if (m.kill == PATROL_DESTROY && obj_enemy_struck(s)) {
        if (m.extra == PATROL_FISH) mem_w8(s + OBJ_SLOT_CLASS, FISH_BIRD);
        G_Obj_DestroyMekkit();
        return;
    }
    if (m.every_frame || mem_r16(FRAME_DIVIDER_2) == 0) patrol_move(s, m);
    G_Obj_UploadFrameArt();
}

constexpr u32 FLITTER_ANIM = 51; // obj_table_ptrs long 0x06089BF0
static_assert(obj_table_ptr(FLITTER_ANIM) == 0x06089BF0u);
constexpr u32 FLITTER_TIMER = OBJ_SLOT_PARAMS;         // u16 frames left with the drift
constexpr u32 FLITTER_DRIFT_X = OBJ_SLOT_PARAMS + 2;   // byte: 0 down, 1 up, 2 or 3 still
constexpr u32 FLITTER_DRIFT_Y = OBJ_SLOT_PARAMS + 3;   // byte
constexpr u32 FLITTER_LOW_X = OBJ_SLOT_PARAMS + 4;     // s16 the square's low corner
constexpr u32 FLITTER_LOW_Y = OBJ_SLOT_PARAMS + 6;     // s16
constexpr u32 FLITTER_EXPLOSION = OBJ_SLOT_PARAMS + 8; // 0: the first explosion, else the second
constexpr u32 FLITTER_RANDOM = OBJ_SLOT_PARAMS + 10;   // s16 offset from the random cursor
constexpr s32 FLITTER_SQUARE = 64;

void drift(u32 s, u32 coord, u32 drift_byte) {
    const u8 d = mem_r8(s + drift_byte);
    if (d == 0) mem_w16(s + coord, static_cast<u16>(mem_r16(s + coord) - 1));
    if (d == 1) mem_w16(s + coord, static_cast<u16>(mem_r16(s + coord) + 1));
}

void clamp_square(u32 s, u32 coord, u32 low) {
    const s32 lo = mem_rs16(s + low), hi = lo + FLITTER_SQUARE;
    const s32 c = mem_rs16(s + coord);
    if (c <= lo)
        mem_w16(s + coord, static_cast<u16>(lo));
    else if (c >= hi)
        mem_w16(s + coord, static_cast<u16>(hi));
}

} // namespace

void G_Obj_Mekkit_Crock(void) {
    patroller(CROCK);
}
void G_Obj_Mekkit_Fish(void) {
    patroller(FISH);
}
void G_Obj_PatrolMekkit(void) {
    patroller(PATROL);
}
void G_Obj_AshenkeepPatroller(void) {
    patroller(ASHENKEEP);
}

void G_Obj_Mekkit_Flitter(void) {
    obj_step_anim_on_tick(obj_table_ptr(FLITTER_ANIM));
    const u32 s = obj_current();
    if (obj_enemy_struck(s)) {
        if (mem_r16(s + FLITTER_EXPLOSION) != 0)
            G_Obj_DestroyMekkit2();
        else
            G_Obj_DestroyMekkit();
        return;
    }
    const u16 left = mem_r16(s + FLITTER_TIMER);
    if (left != 0) {
        mem_w16(s + FLITTER_TIMER, static_cast<u16>(left - 1));
    } else {
        const s32 at = mem_rs16(s + FLITTER_RANDOM);
        mem_w16(s + FLITTER_TIMER, obj_enemy_random(at) & 15);
        const u16 r = obj_enemy_random(at + 2);
        mem_w8(s + FLITTER_DRIFT_X, static_cast<u8>((r >> 8) & 3));
        mem_w8(s + FLITTER_DRIFT_Y, static_cast<u8>(r & 3));
    }
    drift(s, OBJ_SLOT_X, FLITTER_DRIFT_X);
    drift(s, OBJ_SLOT_Y, FLITTER_DRIFT_Y);
    clamp_square(s, OBJ_SLOT_X, FLITTER_LOW_X);
    clamp_square(s, OBJ_SLOT_Y, FLITTER_LOW_Y);
    G_Obj_UploadFrameArt();
}
