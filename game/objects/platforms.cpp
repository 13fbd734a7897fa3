// Platforms the hero stands on (moving, rising, sinking, the coil-rush lift, the solid block),
// and the helpers the gimmicks share: the moving-surface write, the riding test, the depth-bias
// request, forced input and sprite-object spawns.
#include "game/records/program_records.h"
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/move_surface.h"
#include "game/records/player_rec.h"

namespace {

constexpr u32 PTR_SINKING = 52; // obj_table_ptrs long 0x06089BF4
constexpr u32 PTR_COIL = 53;    // 0x06089BF8
constexpr u32 PTR_MOVING = 54;  // 0x06089BFC
static_assert(obj_table_ptr(PTR_SINKING) == 0x06089BF4u);
static_assert(obj_table_ptr(PTR_MOVING) == 0x06089BFCu);

static_assert(FRAME_DIVIDER_4 == gt_at(GT_frame_dividers, 3));

// The 31-unit side less 2, the same margin that the sinking platform and the lift work out from
// their own sizes.
constexpr s16 BIAS_MARGIN = 29;
constexpr u16 BIAS_BEYOND = 0xFFE0; // -32
constexpr u8 MOVING_PAUSE = 60;
constexpr u16 SOUND_MOVING_RESTART = 0x92;
constexpr u16 SOUND_RISING = 0xD2;
constexpr u16 SOUND_SHAKING = 0xD3;
constexpr u16 SOUND_SUNK = 0x96;
constexpr u16 SINK_SHAKE_END = 256;
constexpr u16 PLR_ACTION_COIL = 3; // the coil rush being charged

// Moving platform: +36/+38 ends, byte +40 direction, byte +41 pause, +42 linked slot.
constexpr u32 MP_LOW = OBJ_SLOT_PARAMS;
constexpr u32 MP_HIGH = OBJ_SLOT_PARAMS + 2;
constexpr u32 MP_DIR = OBJ_SLOT_PARAMS + 4;
constexpr u32 MP_PAUSE = OBJ_SLOT_PARAMS + 5;
// A byte offset from slot 0, not a slot number; 0 means no partner. The main piece and its
// follower each hold the other's offset here.
constexpr u32 MP_LINK = OBJ_SLOT_PARAMS + 6;
// Rising platform and coil-rush lift: +36 lowest, +38 highest Z.
constexpr u32 LIFT_LOW = OBJ_SLOT_PARAMS;
constexpr u32 LIFT_HIGH = OBJ_SLOT_PARAMS + 2;
// Sinking platform: +36 mode, +38 phase or state, +40 swing centre or bottom Z.
constexpr u32 SP_MODE = OBJ_SLOT_PARAMS;
// In mode 0 an angle from 0 to 0x7FE. Otherwise 0 is rest, values below 256 count the shaking, and
// from 256 on it is the fall speed.
constexpr u32 SP_STATE = OBJ_SLOT_PARAMS + 2;
constexpr u32 SP_CENTRE = OBJ_SLOT_PARAMS + 4;

bool mirrored(u32 s) {
    return (mem_r16(s + OBJ_SLOT_ATTR) & OBJ_ATTR_MIRROR) != 0;
}
s16 rs16(u32 a) {
    return mem_rs16(a);
}
void w16(u32 a, s32 v) {
    mem_w16(a, static_cast<u16>(v));
}

// The corner one unit in on each axis, the sizes given.
void surface_inset(u32 s, s16 sx, s16 sy) {
    obj_surface_write(rs16(s + OBJ_SURFACE_OFFSET), static_cast<s16>(rs16(s + OBJ_SLOT_X) - 1),
                      static_cast<s16>(rs16(s + OBJ_SLOT_Z) - 1),
                      static_cast<s16>(rs16(s + OBJ_SLOT_Y) - 1), sx, sy, 0);
}

} // namespace

void obj_sound(u16 id) {
    mem_w16(gt_at(GT_sound_request, 0), id);
}

void obj_surface_write(s32 offset, s16 x, s16 z, s16 y, s16 size_x, s16 size_y, u16 state) {
    // The offset counts bytes, so 18 selects the second record. It is used as given; a caller that
    // stores markers in +44 has to test for them first.
    const u32 r = GT_move_surface.addr + static_cast<u32>(offset);
    w16(r + MOVE_SURFACE_X, x);
    w16(r + MOVE_SURFACE_Z, z);
    w16(r + MOVE_SURFACE_Y, y);
    w16(r + MOVE_SURFACE_SIZE_X, size_x);
    w16(r + MOVE_SURFACE_SIZE_Y, size_y);
    mem_w16(r + MOVE_SURFACE_STATE, state);
}

int obj_ridden(u32 s) {
    // The player's word holds the record offset plus 2: the first record gives 2, the second 20.
    return plr_r16(PLAYER_REC_SURFACE) == static_cast<u16>(mem_r16(s + OBJ_SURFACE_OFFSET) + 2);
}

void obj_depth_bias_request(u32 s, s16 mx, s16 my) {
    const s16 py = plr_rs16(PLAYER_REC_Y), px = plr_rs16(PLAYER_REC_X);
    const s16 pz = plr_rs16(PLAYER_REC_Z);
    // All three tests must pass. With the hero at Y 100 and a margin of 29, the platform needs a Y
    // of at least 72.
    if (rs16(s + OBJ_SLOT_Y) <= static_cast<s16>(py - my)) return;
    if (rs16(s + OBJ_SLOT_X) <= static_cast<s16>(px - mx)) return;
    if (rs16(s + OBJ_SLOT_Z) <= static_cast<s16>(pz + 2)) return;
    mem_w16(s + OBJ_DEPTH_BIAS, BIAS_BEYOND);
    // Handlers must write their surface record before this, because the record takes its height
    // from the same word. They also read Z as a plain height on their next run, so they rely on
    // the sign being restored in between.
    w16(s + OBJ_SLOT_Z, -rs16(s + OBJ_SLOT_Z));
}

void obj_force_input(u16 frames, u16 pad) {
    // The frame count fills the high half: 8 frames of pad 0x20 write 0x00080020.
    mem_w32(GV_forced_input_frames.addr, (u32{frames} << 16) | pad);
}

u32 obj_spawn_from(u32 template_cell, u16 x, u16 z, u16 y) {
    reg_set_w(reg_cell(0), x);
    reg_set_w(reg_cell_b(14), z);
    reg_set_w(reg_cell_b(2), y);
    // The spawn advances this cell past the template, while the long at template_cell stays put.
    // Whatever the caller kept in the cell is lost.
    reg_set_l(reg_cell_b(11), obj_data_ptr(template_cell));
    G_SprObj_Spawn();
    return reg_l(reg_cell_b(1));
}

void G_Obj_MovingPlatform(void) {
    const u32 s = obj_current();
    // A negative surface offset marks the follower, which owns no record and is positioned by its
    // main piece.
    if (rs16(s + OBJ_SURFACE_OFFSET) < 0) {
        // The follower piece only shows the main piece's frame.
        const u32 main = obj_slot_addr(0) + mem_r16(s + MP_LINK);
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, mem_r16(main + OBJ_SLOT_FRAME_SHOWN));
        obj_depth_bias_request(s, BIAS_MARGIN, BIAS_MARGIN);
        return;
    }
    obj_step_anim_on_tick(obj_table_ptr(PTR_MOVING));
    const bool along_x = mirrored(s);
    const u16 link = mem_r16(s + MP_LINK);
    s16 sx = 31, sy = 31;
    if (link != 0) {
        // The follower gets this frame's position before the travel: it lags one frame.
        const u32 l = obj_slot_addr(0) + link;
        // Copies X, Z and Y as whole 16.16 longs, then sets the follower 32 units further along
        // the travel axis: a main piece at X 100 puts it at 132.
        for (u32 i = 0; i < 12; i += 4) mem_w32(l + OBJ_SLOT_X + i, mem_r32(s + OBJ_SLOT_X + i));
        const u32 axis = along_x ? OBJ_SLOT_X : OBJ_SLOT_Y;
        mem_w16(l + axis, static_cast<u16>(mem_r16(l + axis) + 32));
        reg_set_l(reg_cell_b(11), l);
        G_World_ToScreen();
        // One record covers both pieces, hence 31 + 32 = 63 along the travel axis.
        if (along_x)
            sx = 63;
        else
            sy = 63;
    }
    const u32 axis = along_x ? OBJ_SLOT_X : OBJ_SLOT_Y;
    const u8 pause = mem_r8(s + MP_PAUSE);
    if (pause != 0) {
        mem_w8(s + MP_PAUSE, static_cast<u8>(pause - 1));
        // The sound comes on the last paused frame and travel resumes on the next. With equal ends
        // the platform goes nowhere, so it stays silent.
        if (pause == 1 && mem_r16(s + MP_LOW) != mem_r16(s + MP_HIGH))
            obj_sound(SOUND_MOVING_RESTART);
    } else {
        const u8 dir = mem_r8(s + MP_DIR);
        const u32 pos = mem_r32(s + axis);
        mem_w32(s + axis, dir == 0 ? pos + 0x10000u : pos - 0x10000u);
        const s16 at = rs16(s + axis);
        bool turned = false;
        // The turn comes one unit past the end and is undone in the same frame: with a high end of
        // 200, the step to 201 is put back to 200 and the pause begins.
        if (dir == 0 && at > rs16(s + MP_HIGH)) {
            mem_w16(s + axis, mem_r16(s + MP_HIGH));
            turned = true;
        } else if (dir != 0 && at < rs16(s + MP_LOW)) {
            mem_w16(s + axis, mem_r16(s + MP_LOW));
            turned = true;
        }
        if (turned) {
            // Inverting swaps 0 and 0xFF. The byte must hold one of these two, since the inverse
            // of any other value is again non-zero and would still mean down.
            mem_w8(s + MP_DIR, static_cast<u8>(~dir));
            mem_w8(s + MP_PAUSE, MOVING_PAUSE);
        }
    }
    surface_inset(s, sx, sy);
    G_Obj_UploadFrameArt();
    obj_depth_bias_request(s, BIAS_MARGIN, BIAS_MARGIN);
}

void G_Obj_RisingPlatform(void) {
    const u32 s = obj_current();
    const s16 z = rs16(s + OBJ_SLOT_Z);
    if (obj_ridden(s)) {
        const s16 high = rs16(s + LIFT_HIGH);
        if (z < high) w16(s + OBJ_SLOT_Z, z + 1);
        // Uses the height from before this frame's step, so the sound stops near the top: with a
        // highest Z of 100, it is last requested at 87.
        if (mem_r16(FRAME_DIVIDER_4) == 0 && z + 12 < high) obj_sound(SOUND_RISING);
    } else {
        if (z > rs16(s + LIFT_LOW)) w16(s + OBJ_SLOT_Z, z - 1);
        mem_w16(s + OBJ_SLOT_ANIM_POS, 0);
    }
    surface_inset(s, 31, 31);
    obj_depth_bias_request(s, BIAS_MARGIN, BIAS_MARGIN);
    G_Obj_UploadFrameArt();
}

void G_Obj_SinkingPlatform(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_SINKING));
    const u32 s = obj_current();
    s16 sx = 31, sy = 47;
    if (mem_r16(s + SP_MODE) == 0) {
        const u16 phase = mem_r16(s + SP_STATE);
        // Multiplies by 128 and keeps the integer part: a sine of 0x4000 gives 32 units, -0x4000
        // gives -32. The left shift is done unsigned, and the cast back restores the sign for the
        // right shift.
        const s32 offset = static_cast<s32>(static_cast<u32>(obj_enemy_sine(phase)) << 7) >> 16;
        // Here the mirror bit selects Y, the reverse of the moving platform, where it selects X.
        const bool along_y = mirrored(s);
        if (along_y) {
            sx = 47;
            sy = 31;
        }
        w16(s + (along_y ? OBJ_SLOT_Y : OBJ_SLOT_X), rs16(s + SP_CENTRE) + offset);
        // The mask wraps 0x7FC + 4 to 0, so a full swing takes 512 frames.
        mem_w16(s + SP_STATE, static_cast<u16>((phase + 4) & 0x07FE));
    } else {
        u16 state = mem_r16(s + SP_STATE);
        const s16 bottom = rs16(s + SP_CENTRE);
        // Needs a rider only to start; after that the platform shakes and falls even if he leaves.
        // The bottom test keeps it from starting again once it is down.
        if (state == 0 && rs16(s + OBJ_SLOT_Z) != bottom && obj_ridden(s)) state = 4;
        if (state != 0 && state < SINK_SHAKE_END) {
            // The starting 4 becomes 8 in the same frame, so the shaking lasts 63 frames before
            // 256 is stored.
            state = static_cast<u16>(state + 4);
            const u16 div = mem_r16(FRAME_DIVIDER_4);
            if (div == 0) obj_sound(SOUND_SHAKING);
            // Only the screen position shakes; the world position and the surface under the hero
            // stay still.
            mem_w16(s + OBJ_SLOT_SCREEN_X,
                    static_cast<u16>(mem_r16(s + OBJ_SLOT_SCREEN_X) + (div & 2)));
        } else if (state >= SINK_SHAKE_END) {
            // The state is also the speed in 1/4096 units: 256 moves 1/16 unit in the first frame,
            // and each later frame adds 2.
            mem_w32(s + OBJ_SLOT_Z, mem_r32(s + OBJ_SLOT_Z) - u32{state} * 16);
            state = static_cast<u16>(state + 2);
            if (rs16(s + OBJ_SLOT_Z) <= bottom) {
                // Writing the whole long also clears the fraction left by the fall.
                mem_w32(s + OBJ_SLOT_Z, static_cast<u32>(static_cast<u16>(bottom)) << 16);
                state = 0;
                obj_sound(SOUND_SUNK);
            }
        }
        mem_w16(s + SP_STATE, state);
    }
    surface_inset(s, sx, sy);
    obj_depth_bias_request(s, static_cast<s16>(sx - 2), static_cast<s16>(sy - 2));
    G_Obj_UploadFrameArt();
}

void G_Obj_CoilRushLift(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_COIL));
    const u32 s = obj_current();
    const s16 z = rs16(s + OBJ_SLOT_Z);
    if (obj_ridden(s) && plr_r16(PLAYER_REC_ACTION) == PLR_ACTION_COIL) {
        // Runs after the animation step, so during the charge a position that falls below 6 is
        // raised to 6 again.
        if (mem_r16(s + OBJ_SLOT_ANIM_POS) <= 5) mem_w16(s + OBJ_SLOT_ANIM_POS, 6);
        if (z < rs16(s + LIFT_HIGH)) w16(s + OBJ_SLOT_Z, z + 1);
    } else {
        if (z > rs16(s + LIFT_LOW)) w16(s + OBJ_SLOT_Z, z - 1);
        mem_w16(s + OBJ_SLOT_ANIM_POS, 0);
    }
    const bool m = mirrored(s);
    const s16 sx = m ? 47 : 31, sy = m ? 31 : 47;
    surface_inset(s, sx, sy);
    obj_depth_bias_request(s, static_cast<s16>(sx - 2), static_cast<s16>(sy - 2));
    G_Obj_UploadFrameArt();
}

void G_Obj_SolidBlock(void) {
    const u32 s = obj_current();
    const s16 offset = rs16(s + OBJ_SURFACE_OFFSET);
    // For this block 0 means no surface, and only its art is uploaded. Otherwise the surface is
    // centred on the slot: X 100 gives 92 to 108.
    if (offset != 0)
        obj_surface_write(offset, static_cast<s16>(rs16(s + OBJ_SLOT_X) - 8),
                          static_cast<s16>(rs16(s + OBJ_SLOT_Z) + 40),
                          static_cast<s16>(rs16(s + OBJ_SLOT_Y) - 8), 16, 16, 0);
    G_Obj_UploadFrameArt();
}
