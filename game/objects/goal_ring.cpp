// The goal ring: it holds the hero, takes in the birds following him, completes the section
// with five birds (or the challenge run) and moves to the next section's place.
#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/bird_records.h"
#include "game/records/effect_sprite.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"

namespace {

// Runs the ring through free, holding and thrown out, one step a frame, from a counter kept in its
// slot. While the animation position is 7 or less, G_Obj_GoalRing_Main sets the height and calls
// G_Obj_GoalRing, which tests for the catch and gives a caught hero to held. That counts down,
// passes birds to deliver and ends in throw_out; with the section done it also sets the animation
// to position 8. From there only the animation runs, until position 24 calls complete. The bird
// step and bird score are globals, restarted at each catch.
constexpr u32 PTR_GOAL = 69; // obj_table_ptrs long 0x06089C38
static_assert(obj_table_ptr(PTR_GOAL) == 0x06089C38u);
constexpr u32 TEMPLATE_BIRD = 9; // sprobj_template_ptrs long 0x06089A18
static_assert(gt_at(GT_sprobj_template_ptrs, TEMPLATE_BIRD) == 0x06089A18u);

static_assert(FRAME_DIVIDER_2 == gt_at(GT_frame_dividers, 1));
static_assert(FRAME_DIVIDER_5 == gt_at(GT_frame_dividers, 4));

constexpr u32 G_COUNTER = OBJ_SLOT_PARAMS; // 0 free, 60..3 birds, 2 and 1 button, -1 out
constexpr u32 G_REST = OBJ_SLOT_PARAMS + 2;
constexpr u32 G_HEIGHT = OBJ_SLOT_PARAMS + 4;
constexpr u32 G_BOB = OBJ_SLOT_PARAMS + 6;
// Coordinate along the ring's axis (X, or Y when mirrored) that held writes into the birds' path.
constexpr u32 G_TRAIL = OBJ_SLOT_PARAMS + 8;
constexpr u32 G_SPARKLE = OBJ_SLOT_PARAMS + 10;

constexpr u16 POS_ACTIVE_LAST = 7;
constexpr u16 POS_COMPLETE = 8;
constexpr u16 POS_DONE = 24;
constexpr s16 HOLD_FRAMES = 60;
constexpr u16 PAD_NONE = 0x00FF;
constexpr u8 PAD_LEAVE = 0x20; // clear = pressed
constexpr u16 BIRD_STEP = 128;
constexpr u16 FIFTH_BIRD_STEP = 4 * BIRD_STEP;
constexpr s16 FIFTH_BIRD_BONUS = 50;
constexpr u16 SOUND_CAPTURE = 182;
constexpr u16 SOUND_BIRD = 59;
constexpr u16 SOUND_COMPLETE = 179;
constexpr u16 SOUND_LEAVE = 98;
constexpr u32 LAST_SECTION = 17;
constexpr u32 BIRD_KIND_COUNTS_BEFORE = 0x06097C4Bu; // + kind 1..4
static_assert(BIRD_KIND_COUNTS_BEFORE + 1 == GT_bird_kind_counts.addr);

u32 player(void) {
    return GT_player_rec.addr;
}
bool side4(u32 s) {
    return (mem_r16(s + OBJ_SLOT_ATTR) & OBJ_ATTR_MIRROR) != 0;
}
s16 sine_at(u16 offset) {
    return mem_rs16(obj_data_ptr(GV_sine_table_ptr.addr) + offset);
}
// The negation is done in int, so even -32768 gives a valid result, 32768.
u16 abs16(s16 v) {
    return static_cast<u16>(v < 0 ? -v : v);
}

// Replaces one following bird with a free sprite at the same spot. The bird score doubles after
// each bird, so five birds add 1 + 2 + 4 + 8 + 16 = 31, and the step runs 0, 128, 256, 384, 512.
// The bonus tests the step as it was before the increase, so 512 marks the fifth bird.
void deliver(u32 bird) {
    const u32 o =
        obj_spawn_from(gt_at(GT_sprobj_template_ptrs, TEMPLATE_BIRD), mem_r16(bird + BIRD_X),
                       mem_r16(bird + BIRD_Z), mem_r16(bird + BIRD_Y));
    mem_w32(o + SPROBJ_VEL_X, 0);
    mem_w32(o + SPROBJ_VEL_Y, 0);
    mem_w32(o + SPROBJ_VEL_Z, 0xFFFC0000u);
    const u16 step = gv_rd(GV_goal_bird_step);
    mem_w16(o + SPROBJ_ANIM_FRAME, step);
    // Takes the low 11 bits from the bird's sprite word, so it has to run before that word is
    // cleared below.
    mem_w16(o + SPROBJ_ATTR, static_cast<u16>((mem_r16(bird + BIRD_ATTR) & 0x07FF) | 0xC000));
    reg_set_l(reg_cell_b(1), player());
    gv_wr(GV_score, static_cast<u16>(gv_rd(GV_score) + gv_rd(GV_goal_bird_score)));
    gv_wr(GV_goal_bird_score, static_cast<u16>(gv_rd(GV_goal_bird_score) * 2));
    // Unlike the console, only the four kinds' counts are lowered, never below 0: another
    // kind byte would lower a byte of the palette buffers, and 0 would wrap to 255.
    const u8 kind = mem_r8(bird + BIRD_KIND);
    if (kind >= 1 && kind <= 4) {
        const u32 c = BIRD_KIND_COUNTS_BEFORE + kind;
        const u8 n = mem_r8(c);
        if (n != 0) mem_w8(c, static_cast<u8>(n - 1));
    }
    mem_w16(bird + BIRD_ATTR, 0);
    gv_wr(GV_birds_delivered, static_cast<u16>(gv_rd(GV_birds_delivered) + 1));
    gv_wr(GV_goal_bird_step, static_cast<u16>(step + BIRD_STEP));
    if (step == FIFTH_BIRD_STEP)
        gv_wr(GV_goal_bonus, static_cast<s16>(gv_rd(GV_goal_bonus) + FIFTH_BIRD_BONUS));
    obj_sound(SOUND_BIRD);
}

// Ends the hold. The ground flag must be cleared along with the counter going to -1:
// G_Obj_GoalRing resets the counter as soon as the hero is grounded, and until then -1 keeps the
// ring from catching him again on his way out.
void throw_out(u32 s, bool along_y) {
    plr_w32(along_y ? PLAYER_REC_VY : PLAYER_REC_VX, 0x00040000u);
    plr_w32(PLAYER_REC_VZ, 0xFFFB0000u);
    plr_w32(PLAYER_REC_LAUNCH_VZ, 0xFFFB0000u);
    plr_w16(PLAYER_REC_GROUND, 0);
    plr_w16(PLAYER_REC_JUMP_HELD, 0);
    plr_w16(PLAYER_REC_AIR_READY, 0);
    plr_w16(PLAYER_REC_ANIM, 2);
    plr_w16(PLAYER_REC_ACTION, 1);
    mem_w16(s + G_COUNTER, 0xFFFF);
    plr_w16(PLAYER_REC_WALK_X, 0);
    gv_wr(GV_bird_count, 0);
    gv_wr(GV_bird_trail_offset, 0);
}

// The held frame: the birds' path pulled into the ring, the bird due this frame delivered, then
// the count down, the completion or the wait for the button.
void held(u32 s, bool along_y) {
    // Steps back one record from the current path offset; below 0 it wraps to the last record of
    // the ring buffer.
    s16 off = static_cast<s16>(gv_rd(GV_follow_path_offset) - FOLLOW_PATH_SIZE);
    if (off < 0) off = static_cast<s16>(FOLLOW_PATH_BYTES - FOLLOW_PATH_SIZE);
    const u32 path = GT_follow_path.addr + static_cast<u32>(off);
    const s16 trail = mem_rs16(s + G_TRAIL);
    const s16 hold_x = plr_rs16(PLAYER_REC_WALK_X), hold_y = plr_rs16(PLAYER_REC_WALK_Y);
    if (!along_y) {
        mem_w16(path + FOLLOW_X, static_cast<u16>(trail));
        mem_w16(path + FOLLOW_Y, static_cast<u16>(hold_y + 4));
    } else {
        mem_w16(path + FOLLOW_X, static_cast<u16>(hold_x + 4));
        mem_w16(path + FOLLOW_Y, static_cast<u16>(trail));
    }
    // The trail point starts at the hold point and moves one unit a frame until it is 22 below it,
    // drawing the birds through the ring.
    if (trail > (along_y ? hold_y : hold_x) - 22) mem_w16(s + G_TRAIL, static_cast<u16>(trail - 1));

    const s16 counter = mem_rs16(s + G_COUNTER);
    const u16 birds = gv_rd(GV_bird_count);
    // Bird 0 is due at counter 24, then 19, 14, 9 and 4 for birds 1 to 4. The thresholds fall with
    // i, so the first one under the counter ends the search. The counter drops by one each frame
    // in this range, so each bird is delivered once.
    for (u32 i = 0; i < birds; i++) {
        const s32 threshold = 24 - 5 * static_cast<s32>(i);
        if (threshold < counter) break;
        if (threshold == counter) deliver(GT_bird_records.addr + BIRD_REC_SIZE * i);
    }
    if (counter > 2) {
        mem_w16(s + G_COUNTER, static_cast<u16>(counter - 1));
        obj_force_input(2, PAD_NONE);
        return;
    }
    // Reached only at counter 2 or 1, after the last bird's turn at 4, so the delivered count is
    // final here.
    if (gv_rd(GV_birds_delivered) == 5 || port_rp_challenge() != 0) {
        obj_sound(SOUND_COMPLETE);
        mem_w16(s + OBJ_SLOT_ANIM_POS, POS_COMPLETE);
        obj_force_input(30, PAD_NONE);
        throw_out(s, along_y);
        return;
    }
    obj_force_input(2, PAD_NONE);
    const bool pressed = (gv_rd(GV_pad_byte_real) & PAD_LEAVE) == 0;
    // At 2 the button must first be seen released; only then, at 1, does a press throw the hero
    // out. A button held down since the catch therefore does not end the wait at once.
    if (counter == 2) {
        if (!pressed) mem_w16(s + G_COUNTER, 1);
    } else if (pressed) {
        obj_sound(SOUND_LEAVE);
        throw_out(s, along_y);
    }
}

void sparkle(u32 s) {
    if (mem_r16(FRAME_DIVIDER_2) != 0) return;
    G_EffectSprite_Alloc();
    const u32 e = reg_l(reg_cell_b(1));
    const u16 phase = mem_r16(s + G_SPARKLE);
    // The offsets count bytes: 512 is a quarter of the 2048-byte turn. The sum is not masked, so
    // the table must continue a quarter turn past its end. The larger shift makes the vertical
    // radius a quarter of the horizontal one.
    const s16 sine = sine_at(phase), cosine = sine_at(static_cast<u16>(phase + 512));
    const u32 cam = GT_camera_rec.addr;
    mem_w16(e + EFFECT_SPRITE_X, static_cast<u16>(mem_r16(cam) + mem_r16(s + OBJ_SLOT_SCREEN_X) +
                                                  0x7F84 + (sine >> 11)));
    mem_w16(e + EFFECT_SPRITE_Y,
            static_cast<u16>(mem_r16(cam + 2) + abs16(mem_rs16(s + OBJ_SLOT_SCREEN_Y)) - 122 +
                             (cosine >> 13)));
    mem_w16(e + EFFECT_SPRITE_ATTR_HI, 0xC7DF);
    mem_w8(e + EFFECT_SPRITE_COUNTER, 4);
    mem_w8(e + EFFECT_SPRITE_RELOAD, 3);
    mem_w8(e + EFFECT_SPRITE_DIV_VALUE, mem_r8(FRAME_DIVIDER_5 + 1));
    mem_w8(e + EFFECT_SPRITE_DIV_SEL, 10);
    mem_w16(e + EFFECT_SPRITE_LIFE, 20);
    // Adds a little over half a turn, so successive sparkles fall on nearly opposite sides: 0,
    // 1158, then 2316 wrapped to 268.
    mem_w16(s + G_SPARKLE, static_cast<u16>((phase + 1158) & 0x07FE));
    // The allocator returned its sprite in this cell, so the player record is put back.
    reg_set_l(reg_cell_b(1), player());
}

// The section is complete: the act script is told, the flock is emptied and the ring moves to
// the next section's place, or the slot is emptied after the last one.
void complete(u32 s) {
    mem_w16(s + OBJ_SLOT_DEPTH, 0xFFFF);
    mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
    gv_wr(GV_goal_reached, 1);
    for (u32 k = 0; k < 5; k++) mem_w16(gt_at(GT_creature_list, k), 0);
    gv_wr(GV_creature_list_len, 0);
    // One long store clears the byte counts of all four kinds.
    mem_w32(GT_bird_kind_counts.addr, 0);
    gv_wr(GV_goal_time, gv_rd(GV_act_time));
    // The section is a byte offset into 6-byte markers of X, height and Y. From 0 the next is 6,
    // from 6 it is 12, and from 12 it is 18, past the last byte, 17.
    const u32 next = gv_rd(GV_act_section) + 6u;
    if (next <= LAST_SECTION) {
        const u32 entry = gv_rd(GV_act_start_table_ptr) + ACT_START_MARKERS + next;
        const u16 x = mem_r16(entry);
        mem_w16(s + OBJ_SLOT_X, x);
        // An X of 0 means there is no marker, and the slot is emptied just as after the last
        // section.
        if (x != 0) {
            s16 z = mem_rs16(entry + 2);
            u16 attr = static_cast<u16>(mem_r16(s + OBJ_SLOT_ATTR) & ~OBJ_ATTR_MIRROR);
            if (z < 0) {
                // A negative height: the ring stands mirrored there.
                z = static_cast<s16>(-z);
                attr |= OBJ_ATTR_MIRROR;
            }
            mem_w16(s + OBJ_SLOT_ATTR, attr);
            mem_w16(s + OBJ_SLOT_Z, static_cast<u16>(z));
            mem_w16(s + G_REST, static_cast<u16>(z));
            mem_w16(s + OBJ_SLOT_Y, mem_r16(entry + 4));
            // G_World_ToScreen takes the slot from cell 11, so the new position must already be
            // stored.
            reg_set_l(reg_cell_b(11), s);
            G_World_ToScreen();
            mem_w16(s + OBJ_SLOT_ANIM_POS, 0);
            gv_wr(GV_bird_spawn_offset, 0);
            return;
        }
    }
    mem_w16(s + OBJ_SLOT_SCREEN_X, 0);
}

} // namespace

void G_Obj_GoalRing_Main(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_GOAL));
    const u32 s = obj_current();
    if (mem_r16(s + OBJ_SLOT_ANIM_POS) <= POS_ACTIVE_LAST) {
        if (mem_rs16(s + G_COUNTER) > 0) {
            // Held: the ring settles to its rest height.
            u16 h = static_cast<u16>(mem_r16(s + G_HEIGHT) & ~1u);
            // The bobbing height is at least the rest height, so steps of 2 come down onto it. The
            // test is for equality, which relies on an even rest height.
            if (h != mem_r16(s + G_REST)) h = static_cast<u16>(h - 2);
            mem_w16(s + G_HEIGHT, h);
            mem_w16(s + OBJ_SLOT_Z, h);
            // Three quarters of a turn, the sine's lowest point: when the hold ends, the bobbing
            // starts again from near the rest height without a jump.
            mem_w16(s + G_BOB, 0x600);
        } else {
            const u16 bob = mem_r16(s + G_BOB);
            // The shifted sine lies within -8 to 7, so the ring floats 0 to 15 above its rest
            // height. At 32 bytes a frame one cycle takes 64 frames.
            const u16 h = static_cast<u16>(mem_r16(s + G_REST) + 8 + (sine_at(bob) >> 12));
            mem_w16(s + G_HEIGHT, h);
            mem_w16(s + OBJ_SLOT_Z, h);
            mem_w16(s + G_BOB, static_cast<u16>((bob + 32) & 0x07FE));
        }
        G_Obj_GoalRing();
    }
    // The position is read again because G_Obj_GoalRing may have changed it. The test is for
    // equality, so the animation has to land on 24 exactly.
    if (mem_r16(s + OBJ_SLOT_ANIM_POS) == POS_DONE) {
        complete(s);
        return;
    }
    G_Obj_UploadFrameArt();
}

void G_Obj_GoalRing(void) {
    const u32 s = obj_current();
    reg_set_l(reg_cell_b(1), player());
    const bool along_y = side4(s);
    const u16 side = along_y ? 4 : 2;
    s16 counter = mem_rs16(s + G_COUNTER);
    // Only an airborne hero can be caught. These tests come before the hold, so being busy or hurt
    // also ends one in progress, without throw_out.
    if (plr_r16(PLAYER_REC_GROUND) != 0 || plr_r16(PLAYER_REC_BUSY) != 0 ||
        plr_rs16(PLAYER_REC_HURT) < 0) {
        mem_w16(s + G_COUNTER, 0);
        sparkle(s);
        return;
    }
    if (counter < 0) {
        sparkle(s);
        return;
    }
    if (counter == 0) {
        // The box turns with the ring. At X 100, Y 200 a plain ring catches X 100 to 131 and Y 184
        // to 215, a mirrored one X 84 to 115 and Y 200 to 231. The hold points are then (124, 200)
        // and (100, 224).
        const s32 rx = mem_rs16(s + OBJ_SLOT_X) - (along_y ? 16 : 0);
        const s32 ry = mem_rs16(s + OBJ_SLOT_Y) + (along_y ? 16 : 0);
        const s32 rest = mem_rs16(s + G_REST);
        const s32 px = plr_rs16(PLAYER_REC_X), py = plr_rs16(PLAYER_REC_Y);
        const s32 pz = plr_rs16(PLAYER_REC_Z);
        // The challenge run's box is 16 wider on every side; each bound asks anew.
        const auto e = [] { return port_rp_on() != 0 ? 16 : 0; };
        const bool caught = px >= rx - e() && px < rx + 32 + e() && py >= ry - 16 - e() &&
                            py < ry + 16 + e() && pz >= rest - 15 && pz < rest + 9;
        if (!caught) {
            sparkle(s);
            return;
        }
        counter = HOLD_FRAMES;
        mem_w16(s + G_COUNTER, static_cast<u16>(counter));
        s32 hx = rx + 24, hy = ry;
        if (along_y) {
            hx -= 8;
            hy += 8;
        }
        plr_w16(PLAYER_REC_WALK_X, static_cast<u16>(hx));
        plr_w16(PLAYER_REC_WALK_Z, static_cast<u16>(rest - 15));
        plr_w16(PLAYER_REC_WALK_Y, static_cast<u16>(hy));
        plr_w16(PLAYER_REC_ANIM, 9);
        plr_w16(PLAYER_REC_FACING, side);
        plr_w16(PLAYER_REC_FACING_TARGET, side);
        mem_w16(s + G_TRAIL, static_cast<u16>(along_y ? hy : hx));
        plr_w32(PLAYER_REC_LAUNCH_VZ, 0xFFFBFF01u);
        obj_sound(SOUND_CAPTURE);
        // One long store: the bird step 0 and the bird score 1.
        mem_w32(GV_goal_bird_step.addr, 1);
    }
    // Also runs on the frame of the catch. It reads the counter, the trail and the hold point back
    // from memory, so all of them must be stored by now.
    held(s, along_y);
    sparkle(s);
}
