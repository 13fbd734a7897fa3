// The hero's frame update: its order of work, the frame's height changes, the pad copy and
// the jump button, and the special modes (float, scripted path, freeze, automatic walk) with
// the work done at the end of every frame.
#include "game/records/program_records.h"
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"
#include "host/regs.h"

namespace {

// GV_shield_anim.addr: shield_anim and shield as one long
constexpr u16 PATH_END = 0x0080;
constexpr u16 SOUND_PATH_END = 182;
constexpr u16 SOUND_FROZEN_JUMP = 148;
constexpr u16 SOUND_BREAK_FREE = 128;
// Velocities are 16.16 fixed point, so these are a quarter and an eighth of a unit per frame. A
// negative VZ moves the hero up.
constexpr s32 FLOAT_CANCEL = 0x4000;
constexpr s32 FLOAT_STEP = 0x2000;
constexpr s32 FLOAT_BRAKE = 0x17FFF;
constexpr s32 FROZEN_JUMP_VZ = -0x20000;
// A path's segment list may only jump back this often in one frame before the path ends.
constexpr u32 PATH_JUMPS_MAX = 256;

u32 field(u32 f) {
    return GT_player_rec.addr + f;
}

// Each list word is a signed byte offset into the height map: a positive one lowers that cell's
// word by 0x2000, a negative one raises it by the same amount. Zero ends the list, so the cell at
// offset 0 can't be changed this way.
void apply_height_changes(void) {
    const u32 list = GT_height_change_list.addr;
    // Unlike the console, the end word never goes past the list's last word: a length the act
    // scripts ran beyond 62 bytes would have written it into the first object slot.
    u32 n = gv_rd(GV_height_change_len) / 2u;
    if (n > GT_height_change_list.count - 1) n = GT_height_change_list.count - 1;
    // The end word goes right behind the current entries; without it, words left from a longer
    // list would be applied again.
    mem_w16(list + 2 * n, 0);
    for (u32 i = 0; i < GT_height_change_list.count - 1; i++) {
        const s16 w = mem_rs16(list + 2 * i);
        if (w == 0) break;
        if (w > 0) {
            const u32 a = GT_height_map.addr + static_cast<u32>(w);
            mem_w16(a, static_cast<u16>(mem_r16(a) - 0x2000));
        } else {
            const u32 a = GT_height_map.addr + static_cast<u32>(-static_cast<s32>(w));
            mem_w16(a, static_cast<u16>(mem_r16(a) + 0x2000));
        }
    }
}

// The jump bit is active low. A press gives 1 on the ground and 2 in the air, then becomes held.
// State 2 is judged again each frame, so a button pressed in the air and still down after landing
// turns into 1. The ground flag is still the one left by the previous frame.
void read_jump_button(void) {
    const u8 pad = reg_b(reg_cell_b(18));
    const u16 old = plr_r16(PLAYER_REC_JUMP_BUTTON);
    u16 now = 0;
    if (!(pad & PLR_PAD_JUMP)) {
        if (old != 0 && old != 2)
            now = PLR_JUMP_HELD;
        else
            now = plr_r16(PLAYER_REC_GROUND) ? 1 : 2;
    }
    plr_w16(PLAYER_REC_JUMP_BUTTON, now);
}

void clamp_velocity(u32 f) {
    s32 v = plr_rs32(f);
    if (v > PLR_VEL_LIMIT) v = PLR_VEL_LIMIT;
    if (v < -PLR_VEL_LIMIT) v = -PLR_VEL_LIMIT;
    plr_w32(f, static_cast<u32>(v));
}

// The integer part of a 16.16 sum, without overflow.
s16 int_of_sum(s32 a, s32 b) {
    return static_cast<s16>((static_cast<u32>(a) + static_cast<u32>(b)) >> 16);
}

// Steers the hero towards FLOAT_HEIGHT above the last floor height by changing VZ alone; the
// position moves later. Below the target VZ drops by 0x6000 in all, above it by 0x2000, and
// exactly on it by 0x4000.
void float_step(void) {
    const s16 target =
        static_cast<s16>(plr_rs16(PLAYER_REC_FLOOR_Z) + plr_rs16(PLAYER_REC_FLOAT_HEIGHT));
    s32 vz = plr_rs32(PLAYER_REC_VZ) - FLOAT_CANCEL; // the frame's gravity comes back later
    plr_w16(PLAYER_REC_GROUND, 0);
    mem_w8(field(PLAYER_REC_FLOAT_MARK), 0xFF);
    const s16 z = plr_rs16(PLAYER_REC_Z);
    const s32 zl = plr_rs32(PLAYER_REC_Z);
    if (z < target) {
        vz -= FLOAT_STEP;
        if (target <= int_of_sum(zl, vz) && vz > FLOAT_BRAKE) vz >>= 1;
    } else if (z > target) {
        vz += FLOAT_STEP;
        if (target >= int_of_sum(zl, vz) && vz < -FLOAT_BRAKE) vz >>= 1;
    }
    plr_w32(PLAYER_REC_VZ, static_cast<u32>(vz));
}

// Places the hero from the words behind a final end mark: X, Z, Y, facing, then VX, VZ, VY in
// whole units. The position writes touch the integer halves alone; the fractions keep their value.
void path_final_state(u32 mark) {
    plr_w16(PLAYER_REC_X, mem_r16(mark + 4));
    plr_w16(PLAYER_REC_Z, mem_r16(mark + 6));
    plr_w16(PLAYER_REC_Y, mem_r16(mark + 8));
    plr_w16(PLAYER_REC_FACING, mem_r16(mark + 10));
    plr_w16(PLAYER_REC_FACING_TARGET, mem_r16(mark + 10));
    plr_w32(PLAYER_REC_VX, static_cast<u32>(mem_r16(mark + 12)) << 16);
    plr_w32(PLAYER_REC_VZ, static_cast<u32>(mem_r16(mark + 14)) << 16);
    plr_w32(PLAYER_REC_VY, static_cast<u32>(mem_r16(mark + 16)) << 16);
    // With PATH at zero the next frame goes back to normal control, which then uses the velocities
    // set above.
    plr_w16(PLAYER_REC_PATH, 0);
    plr_w16(PLAYER_REC_VISIBILITY, 0);
    plr_w16(PLAYER_REC_ACTION, 0);
    plr_sound(SOUND_PATH_END);
    // One long store fills two neighbouring words: 10 in the first, 0x00FF in the second.
    mem_w32(GV_forced_input_frames.addr, (10u << 16) | 0x00FF);
    plr_w32(PLAYER_REC_LAUNCH_VZ, 0x000040FFu);
    plr_update_cell();
    plr_w16(PLAYER_REC_GROUND, 0);
}

// One frame of a scripted path; 1 when the frame goes on to the automatic walk and the end,
// 0 when the path ended and normal control runs this frame.
int path_step(void) {
    const u32 block = gv_rd(GV_player_path_block_ptr);
    const s16 path = plr_rs16(PLAYER_REC_PATH);
    // The top bit marks a mirrored path and is dropped here, so 0x0004 and 0x8004 both give index
    // 2 and share one segment list.
    const u16 index = static_cast<u16>(static_cast<u16>(path - 2) & 0x7FFF);
    const u32 list = block + static_cast<u32>(static_cast<s32>(mem_rs16(block + index)));
    // A segment loaded with 3 frames moves the hero on the loading frame and the next two, then
    // the count reaches 0 and the next one loads. A count of 0 still lasts one frame.
    s16 frames = static_cast<s16>(plr_rs16(PLAYER_REC_PATH_FRAMES) - 1);
    plr_w16(PLAYER_REC_PATH_FRAMES, static_cast<u16>(frames));
    if (frames <= 0) {
        for (u32 jumps = 0;; jumps++) {
            const s16 seg = plr_rs16(PLAYER_REC_PATH_SEGMENT);
            const u32 at = list + static_cast<u32>(static_cast<s32>(seg));
            if (mem_r16(at) != PATH_END) {
                // The low byte is the frame count and the high byte the facing, turned by half of
                // the 16-bit range: 0xC0 gives 0x4000. A zero high byte keeps the current facing.
                const u16 control = mem_r16(at + 2);
                plr_w16(PLAYER_REC_PATH_SEGMENT, static_cast<u16>(seg + 4));
                plr_w16(PLAYER_REC_PATH_STEP, mem_r16(at));
                plr_w16(PLAYER_REC_PATH_FRAMES, control & 0xFF);
                if (control >> 8) {
                    const u16 facing = static_cast<u16>((control & 0xFF00) + 0x8000);
                    plr_w16(PLAYER_REC_FACING, facing);
                    plr_w16(PLAYER_REC_FACING_TARGET, facing);
                }
                break;
            }
            // The word behind an end mark decides: zero ends the path, a negative value means a
            // final state follows, and a positive one is the number of bytes to go back. From
            // segment 12, a value of 8 leads to segment 4.
            const s16 next = mem_rs16(at + 2);
            // Unlike the console, a list whose end marks keep jumping back ends the path
            // instead of looping for ever within the frame.
            if (next == 0 || jumps >= PATH_JUMPS_MAX) {
                plr_w16(PLAYER_REC_PATH, 0);
                return 0;
            }
            if (next < 0) {
                path_final_state(at);
                return 1;
            }
            plr_w16(PLAYER_REC_PATH_SEGMENT, static_cast<u16>(seg - next));
        }
    }
    u32 step = block + static_cast<u32>(static_cast<s32>(plr_rs16(PLAYER_REC_PATH_STEP)));
    // The end mark sits where dX would be, so a step can't have a dX of 0x0080. The place jumped
    // back to isn't tested again and must hold a real step.
    if (mem_r16(step) == PATH_END) {
        const s16 back = static_cast<s16>(plr_rs16(PLAYER_REC_PATH_STEP) - mem_rs16(step + 2));
        plr_w16(PLAYER_REC_PATH_STEP, static_cast<u16>(back));
        step = block + static_cast<u32>(static_cast<s32>(back));
    }
    const u16 dx = mem_r16(step), dz = mem_r16(step + 2), dy = mem_r16(step + 4);
    const u16 x = plr_r16(PLAYER_REC_X), z = plr_r16(PLAYER_REC_Z), y = plr_r16(PLAYER_REC_Y);
    plr_w16(PLAYER_REC_Z, static_cast<u16>(z + dz));
    if (path > 0) {
        plr_w16(PLAYER_REC_X, static_cast<u16>(x + dx));
        plr_w16(PLAYER_REC_Y, static_cast<u16>(y + dy));
    } else {
        // A mirrored path swaps and negates the ground axes.
        plr_w16(PLAYER_REC_Y, static_cast<u16>(y - dx));
        plr_w16(PLAYER_REC_X, static_cast<u16>(x - dy));
    }
    // Clearing the fractions keeps the hero on whole units, so no leftover from earlier movement
    // shifts the path.
    plr_w16(PLAYER_REC_X + 2, 0);
    plr_w16(PLAYER_REC_Z + 2, 0);
    plr_w16(PLAYER_REC_Y + 2, 0);
    // The field is read again because a jump back may have changed it; 6 bytes is one dX, dZ, dY
    // step.
    plr_w16(PLAYER_REC_PATH_STEP, static_cast<u16>(plr_r16(PLAYER_REC_PATH_STEP) + 6));
    plr_update_cell();
    plr_w16(PLAYER_REC_GROUND, 0);
    return 1;
}

// Runs before the movement, so walls and solids treat the frozen hero as rolling; end_of_frame
// clears the action again while FROZEN lasts. Each jump from the ground uses up one of the FROZEN
// count, and the one that brings it to zero frees him.
void frozen_step(void) {
    plr_w16(PLAYER_REC_ACTION, PLR_ACTION_ROLL);
    if (plr_r16(PLAYER_REC_GROUND) && plr_r16(PLAYER_REC_JUMP_BUTTON) == 1) {
        plr_sound(SOUND_FROZEN_JUMP);
        plr_w32(PLAYER_REC_VZ, static_cast<u32>(FROZEN_JUMP_VZ));
        plr_w32(PLAYER_REC_LAUNCH_VZ, static_cast<u32>(FROZEN_JUMP_VZ));
        plr_w16(PLAYER_REC_GROUND, 0);
        const s16 left = static_cast<s16>(plr_rs16(PLAYER_REC_FROZEN) - 1);
        plr_w16(PLAYER_REC_FROZEN, static_cast<u16>(left));
        if (left <= 0) {
            const u32 block = reg_l(PTR_CELL_LEVEL_WORK);
            mem_w16(block + 12, plr_r16(PLAYER_REC_X));
            mem_w16(block + 16, plr_r16(PLAYER_REC_Y));
            mem_w16(block + 14, static_cast<u16>(plr_r16(PLAYER_REC_Z) + 16));
            mem_w16(block + 18, 0);
            mem_w16(block + 10, 5);
            plr_w16(PLAYER_REC_ANIM, 0);
            plr_w16(PLAYER_REC_HURT, 50);
            plr_w16(PLAYER_REC_ACTION, 0);
            plr_w16(PLAYER_REC_BUSY, 0);
            plr_sound(SOUND_BREAK_FREE);
            plr_w16(PLAYER_REC_FACING, 0);
            plr_w16(PLAYER_REC_FACING_TARGET, 0);
            // Leaving here keeps the shield and the real pad byte for the frame in which he breaks
            // free.
            return;
        }
    }
    mem_w32(GV_shield_anim.addr, 0x80000000u); // the shield is lost
    // With an active-low pad, 0xFF means nothing is pressed for the movement that follows.
    reg_set_b(reg_cell_b(18), 0xFF);
    // Marking the press as held makes each hop need a fresh press on the ground; a press made in
    // the air no longer turns into 1 on landing.
    if (plr_r16(PLAYER_REC_JUMP_BUTTON)) plr_w16(PLAYER_REC_JUMP_BUTTON, PLR_JUMP_HELD);
}

u16 step_toward(u16 v, s16 target) {
    const s16 s = static_cast<s16>(v);
    if (s == target) return v;
    return static_cast<u16>(s < target ? s + 1 : s - 1);
}

// Each axis moves one unit per frame on its own, so offsets of 5 and 3 take five frames, the last
// two along one axis. WALK_X of zero means no walk, so zero can't be a target X. Arrival doesn't
// clear it: the hero is held there until WALK_X is reset elsewhere.
void auto_walk(void) {
    if (!plr_r16(PLAYER_REC_WALK_X)) return;
    plr_w16(PLAYER_REC_X, step_toward(plr_r16(PLAYER_REC_X), plr_rs16(PLAYER_REC_WALK_X)));
    plr_w16(PLAYER_REC_Y, step_toward(plr_r16(PLAYER_REC_Y), plr_rs16(PLAYER_REC_WALK_Y)));
    plr_w16(PLAYER_REC_Z, step_toward(plr_r16(PLAYER_REC_Z), plr_rs16(PLAYER_REC_WALK_Z)));
    plr_w32(PLAYER_REC_VX, 0);
    plr_w32(PLAYER_REC_VZ, 0);
    plr_w32(PLAYER_REC_VY, 0);
    plr_w16(PLAYER_REC_X + 2, 0);
    plr_w16(PLAYER_REC_Z + 2, 0);
    plr_w16(PLAYER_REC_Y + 2, 0);
    plr_update_cell();
}

void end_of_frame(void) {
    // The bridge's sink must be added before the screen position is worked out from Z below.
    plr_w16(PLAYER_REC_Z,
            static_cast<u16>(plr_r16(PLAYER_REC_Z) + mem_r16(gt_at(GT_bridge_sink, 0))));
    plr_w16(PLAYER_REC_FLOOR_Z,
            static_cast<u16>(plr_r16(PLAYER_REC_FLOOR_Z) + mem_r16(gt_at(GT_bridge_sink, 1))));
    const u32 x = static_cast<u32>(plr_rs32(PLAYER_REC_X));
    const u32 y = static_cast<u32>(plr_rs32(PLAYER_REC_Y));
    const u32 z = static_cast<u32>(plr_rs32(PLAYER_REC_Z));
    // The shift is signed, so a negative sum halves correctly. For X 100, Y 40, Z 10 the depth key
    // is 70, screen X 4156 and screen Y 60.
    const u32 half = static_cast<u32>(static_cast<s32>(x + y) >> 1);
    plr_w16(PLAYER_REC_DEPTH_KEY, half >> 16);
    plr_w16(PLAYER_REC_SCREEN_X, ((x - y) >> 16) + 4096);
    plr_w16(PLAYER_REC_SCREEN_Y, (half - (z & 0xFFFF0000u)) >> 16);

    const u16 attr = plr_r16(PLAYER_REC_SPRITE_ATTR);
    const u16 over = plr_r16(PLAYER_REC_PRIORITY_OVERRIDE);
    int in_front;
    // The override lasts one frame and its low bit picks the front. Zero means no override, so
    // asking for behind takes a non-zero even value.
    if (over) {
        plr_w16(PLAYER_REC_PRIORITY_OVERRIDE, 0);
        in_front = over & 1;
    } else {
        const s16 cell = plr_rs16(PLAYER_REC_CELL);
        // CELL is a byte offset of two bytes per cell, and the lookup holds eight cells per byte:
        // offset 42 is cell 21, so byte 2, bit 5. A set bit puts the hero behind.
        const int bits = port_pel_behind(cell >> 4);
        in_front = !(bits & (1 << ((cell / 2) & 7)));
    }
    plr_w16(PLAYER_REC_SPRITE_ATTR, in_front ? attr | 0x8000u : attr & 0x7FFFu);

    // This pops the map address that plr_walls_frame may have pushed on the game stack, so code
    // run between the two must leave that stack balanced.
    plr_override_undo();
    if (plr_r16(PLAYER_REC_FROZEN)) plr_w16(PLAYER_REC_ACTION, 0);
}

} // namespace

u16 plr_r16(u32 f) {
    return mem_r16(GT_player_rec.addr + f);
}
s16 plr_rs16(u32 f) {
    return mem_rs16(GT_player_rec.addr + f);
}
s32 plr_rs32(u32 f) {
    return mem_rs32(GT_player_rec.addr + f);
}
void plr_w16(u32 f, u32 v) {
    mem_w16(GT_player_rec.addr + f, static_cast<u16>(v));
}
void plr_w32(u32 f, u32 v) {
    mem_w32(GT_player_rec.addr + f, v);
}
// There is one request word, so a later call replaces an earlier one: on the freeing jump the
// break-free sound overwrites the jump sound.
void plr_sound(u16 id) {
    mem_w16(gt_at(GT_sound_request, 0), id);
}
// Cells are 32 units wide, two bytes each, in rows of 256 bytes: X 100, Y 40 gives 6 + 256 = 262.
// The mask wraps the result into the 32 KiB map.
u16 plr_cell_of(u16 x, u16 y) {
    return static_cast<u16>((((x & 0xFFE0u) >> 4) + ((y & 0xFFE0u) << 3)) & 0x7FFFu);
}
void plr_update_cell(void) {
    plr_w16(PLAYER_REC_CELL, plr_cell_of(plr_r16(PLAYER_REC_X), plr_r16(PLAYER_REC_Y)));
}

// Height changes come first so that the whole frame sees the new map, and the pad byte is stored
// before the jump button is read from it.
void G_Player_Update(void) {
    apply_height_changes();
    reg_set_l(reg_cell_b(1), GT_player_rec.addr);
    reg_set_b(reg_cell_b(18), gv_rd(GV_pad_byte));
    read_jump_button();
    clamp_velocity(PLAYER_REC_VX);
    clamp_velocity(PLAYER_REC_VY);
    // Must run before the walls, or a flag left set would make the undo pop an address this frame
    // didn't push.
    plr_override_reset();

    if (plr_r16(PLAYER_REC_FLOAT_HEIGHT)) float_step();
    int walk_only = plr_r16(PLAYER_REC_PATH) ? path_step() : 0;
    if (!walk_only) {
        if (plr_r16(PLAYER_REC_FROZEN)) frozen_step();
        // The order of the tests matters: walking skips both later stages, and landing on a
        // solid's top skips the wall pass and the floor landing that uses its height.
        if (plr_move_frame() != PLR_WALKING && !plr_surface_frame()) plr_land(plr_walls_frame());
    }
    auto_walk();
    end_of_frame();
}
