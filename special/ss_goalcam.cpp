// The special stage's scripted goal camera: the set-up that picks a script, the per-tick
// routine with its five modes, the key interpolation, the placement and the view.
#include "special/ss_camera.h"
#include "special/ss_goalcam.h"
#include "special/ss_math.h"
#include "special/ss_obj.h"
#include "special/ss_registry.h"
#include "special/ss_runner.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/wrap.h"

namespace {

// Drives the camera through the goal scene by playing a script of keys. The set-up chooses a mode,
// a script and a view offset from the prize setting and the result flags, then puts the per-tick
// routine in its place. On each tick the mode's routine reads the keys, chooses what to look at
// and places the camera, and the view is built from that pose. The keyed heading is relative to a
// start heading saved by the set-up, so the set-up has to run first.
constexpr s32 U = 0x10000;
constexpr s32 LOOK_HEIGHT = -42 * U; // the fixed look offset: 42.0 above the player
constexpr u32 START_TURN = 0x0C00;   // the set-up turns the heading on by this much
constexpr u8 MODE_FLOOR_SKIP = 3;    // the mode whose ticks also hold the floor's updates
constexpr u32 FLOOR_SKIP_ONE = 0x10; // the floor's skip-one-update flag

void set_look(u32 d, s32 x, s32 y, s32 z) {
    ss_ws32(d + SS_CAM_LOOK, x);
    ss_ws32(d + SS_CAM_LOOK + 4, y);
    ss_ws32(d + SS_CAM_LOOK + 8, z);
}

} // namespace

void Ss_CameraInit(u32 d) {
    // d points past the record's header, so the routine field is reached by stepping back from it.
    ss_w32(d - SS_OBJ_DATA + SS_OBJ_ROUTINE, SS_ADDR_Ss_Camera);
    u8 mode;
    u32 script;
    s32 view_y;
    if (ss_rd(SV_ss_prize) == 1) {
        mode = 0;
        script = ST_cam_script_prize.addr;
        view_y = -5 * U;
    } else if (ss_rd(SV_ss_result_flags) & 0x04) {
        mode = 3;
        script = ST_cam_script_missed.addr;
        view_y = -22 * U;
    } else {
        // Only this branch sets the target, because only mode 4 of the three chosen here looks at
        // it.
        ss_wr(SV_ss_cam_target, ss_rd(SV_ss_goal_data));
        mode = 4;
        script = ST_cam_script_won.addr;
        view_y = 0;
    }
    ss_w8(d + SS_CAM_STATE, mode);
    ss_ws32(d + SS_CAM_SCRIPT, static_cast<s32>(script));
    ss_ws32(d + SS_CAM_VIEW, 0);
    ss_ws32(d + SS_CAM_VIEW + 4, view_y);
    ss_ws32(d + SS_CAM_VIEW + 8, 0);
    ss_ws32(d + SS_CAM_KEYPOS, 0);
    ss_ws16(d + SS_CAM_WORD0, 0);
    // The turned heading is saved as the base to which Ss_CamPlace adds each keyed heading.
    const u16 heading = static_cast<u16>(mem_rs16(d + SS_CAM_HEADING) + START_TURN);
    ss_ws16(d + SS_CAM_HEADING, heading);
    ss_ws16(d + SS_CAM_KEY_HEADING, heading);
    ss_wr(SV_cam_start_heading, heading);
    // No key is read yet, so this first view still uses the position the camera had before, with
    // the new heading and view offset.
    ss_cam_build_view(d);
}

void Ss_Camera(u32 d) {
    const u8 mode = mem_r8(d + SS_CAM_STATE);
    if (ss_rd(SV_ss_tick_kind) == 0) {
        // The player is held on the node the stage director chose (its low byte).
        ss_w8(ss_rd(SV_ss_player_data) + 31, mem_r8(SV_ss_director_node.addr + 3));
        if (mode == MODE_FLOOR_SKIP)
            ss_wr(SV_ss_floor_flags, ss_rd(SV_ss_floor_flags) | FLOOR_SKIP_ONE);
    }
    // The mode has to move the camera before the view is built, or the view would lag a tick
    // behind.
    ss_call(mem_r32(ss_at(ST_cam_mode_table, mode)), d);
    ss_cam_build_view(d);
}

void Ss_CamMode0_KeysFixed(u32 d) {
    Ss_CamKeyframes(d);
    Ss_CamOffsetFixed(d);
}
void Ss_CamMode1_Target(u32 d) {
    Ss_CamOffsetTarget(d);
}
void Ss_CamMode2_Fixed(u32 d) {
    Ss_CamOffsetFixed(d);
}
void Ss_CamMode3_KeysFixed(u32 d) {
    // Moves the camera just as mode 0 does; the mode number matters only to Ss_Camera's floor
    // flag.
    Ss_CamKeyframes(d);
    Ss_CamOffsetFixed(d);
}
void Ss_CamMode4_KeysTarget(u32 d) {
    Ss_CamKeyframes(d);
    Ss_CamOffsetTarget(d);
}

s32 ss_cam_interp(u32 a, u32 b, u32 type, u32 f, u32 *mark) {
    a &= 0xFFFFu;
    b &= 0xFFFFu;
    f &= 0xFFFFu;
    const u32 routine = mem_r32(ss_at(ST_cam_interp_table, type));
    u32 wa, wb;
    switch (routine) {
    case SS_INTERP_LINEAR:
        // The two weights add up to 1.0 (0x10000) in each case. At f = 0x4000 they are 0xC000 and
        // 0x4000, so keys 0x1000 and 0x2000 give 0x0C00 + 0x0800 = 0x1400.
        wa = 0x10000 - f;
        wb = f;
        break;
    case SS_INTERP_EASE_IN:
        wa = static_cast<u32>(4 * ss_Math_CosTable(f >> 2)) & 0xFFFFu;
        wb = 0x10000 - wa;
        break;
    case SS_INTERP_EASE_OUT:
        // A negative table value wraps under the mask into a positive weight: -0x1000 times 4
        // becomes 0xC000.
        wa = static_cast<u32>(4 * ss_Math_CosTable((f >> 2) + 0x4000)) & 0xFFFFu;
        wb = 0x10000 - wa;
        break;
    case SS_INTERP_EASE_BOTH:
        // No script uses this routine; it eases in and out by a half cosine around the middle.
        wa = static_cast<u32>(0x8000 + 2 * ss_Math_CosTable(f >> 1));
        wb = 0x10000 - wa;
        break;
    case SS_INTERP_CUT:
        // Gives the next key's value for the whole span, so the jump comes at the start of the
        // span and not at its end.
        wa = 0;
        wb = 0x10000;
        break;
    default:
        if (ss_trace)
            v3d_log("special stage: camera interpolation type %d has no routine (%08X)\n",
                    static_cast<int>(type), routine);
        wa = 0;
        wb = 0x10000;
        break;
    }
    *mark = 0x8000;
    // Going from 0xF000 to 0x1000, b becomes 0x11000 and the halfway value is 0x10000, which is 0
    // in the low 16 bits. Without the shift it would be 0x8000, the long way round.
    if (b < a && a - b > 0x7FFF) {
        b += 0x10000;
        *mark = 0x10000;
    } else if (b >= a && b - a > 0x7FFF) {
        a += 0x10000;
        *mark = 0x10000;
    }
    // A shifted value times a weight of up to 0x10000 does not fit in 32 bits, hence the 64-bit
    // products. Each is rounded down by itself.
    const u64 pa = (u64{a} * wa) >> 16, pb = (u64{b} * wb) >> 16;
    return static_cast<s32>(static_cast<u32>(pa + pb));
}

void Ss_CamKeyframes(u32 d) {
    // The high half is the key's index and the low half the fraction towards the next: 0x00028000
    // is halfway from key 2 to key 3. The following key is read even at fraction 0, so a script
    // needs one after the last key it plays.
    const u32 pos = static_cast<u32>(mem_rs32(d + SS_CAM_KEYPOS));
    const u32 key = static_cast<u32>(mem_rs32(d + SS_CAM_SCRIPT)) + SS_KEY_SIZE * (pos >> 16);
    const u32 next = key + SS_KEY_SIZE, f = pos & 0xFFFFu;
    u32 mark = ST_cam_mode_table.addr;
    auto value = [&](u32 k) {
        return ss_cam_interp(mem_r16(key + 2 * k), mem_r16(next + 2 * k),
                             mem_r8(key + SS_KEY_TYPES + k), f, &mark);
    };
    ss_ws16(d + SS_CAM_DIST, value(0));
    const s32 pitch = value(1);
    ss_ws16(d + SS_CAM_PITCH, pitch);
    ss_ws16(d + SS_CAM_KEY_PITCH, pitch);
    const s32 heading = value(2);
    ss_ws16(d + SS_CAM_HEADING, heading);
    ss_ws16(d + SS_CAM_KEY_HEADING, heading);
    const s32 roll = value(3);
    ss_ws16(d + SS_CAM_ROLL, roll);
    ss_ws16(d + SS_CAM_KEY_ROLL, roll);
    // The rate belongs to the key just used: 0x0800 takes 32 ticks to the next key, and 0 would
    // hold the camera there.
    ss_ws32(d + SS_CAM_KEYPOS, wrap_add(static_cast<s32>(pos), mem_rs32(key + SS_KEY_RATE)));
}

void Ss_CamOffsetTarget(u32 d) {
    const u32 t = ss_rd(SV_ss_cam_target), p = ss_rd(SV_ss_player_data);
    // Ss_CamPlace adds the player's position back, so the two cancel out and the camera orbits the
    // target itself.
    set_look(d, wrap_sub(mem_rs32(t + 48), mem_rs32(p + 48)),
             wrap_sub(mem_rs32(t + 52), mem_rs32(p + 52)),
             wrap_sub(mem_rs32(t + 56), mem_rs32(p + 56)));
    Ss_CamPlace(d);
}

void Ss_CamOffsetFixed(u32 d) {
    set_look(d, 0, LOOK_HEIGHT, 0);
    Ss_CamPlace(d);
}

void Ss_CamPlace(u32 d) {
    // Replaces the heading the keys have just written with the start heading plus the keyed one,
    // modulo 16 bits. It comes before the orbit offset, which is worked out from the same camera
    // data.
    ss_ws16(d + SS_CAM_HEADING, ss_rd(SV_cam_start_heading) + mem_rs16(d + SS_CAM_KEY_HEADING));
    s32 o[3];
    ss_camera_orbit_offset(d, o);
    const u32 p = ss_rd(SV_ss_player_data);
    for (u32 k = 0; k < 3; k++)
        ss_ws32(
            d + SS_CAM_X + 4 * k,
            wrap_add(wrap_add(mem_rs32(d + SS_CAM_LOOK + 4 * k), mem_rs32(p + 48 + 4 * k)), o[k]));
}

void ss_cam_build_view(u32 d) {
    const s32 pitch = mem_rs16(d + SS_CAM_PITCH), heading = mem_rs16(d + SS_CAM_HEADING),
              roll = mem_rs16(d + SS_CAM_ROLL);
    ss_wr(SV_ss_cam_x, mem_rs32(d + SS_CAM_X));
    ss_wr(SV_ss_cam_y, mem_rs32(d + SS_CAM_Y));
    ss_wr(SV_ss_cam_z, mem_rs32(d + SS_CAM_Z));
    ss_wr(SV_ss_cam_pitch, static_cast<s16>(pitch));
    ss_wr(SV_ss_cam_heading, static_cast<u16>(heading));
    ss_wr(SV_ss_cam_roll, static_cast<s16>(roll));
    // Takes off the old view before pushing a unit matrix, so the stack keeps its depth from tick
    // to tick. One matrix has to be on it already.
    ss_Mtx_Pop();
    ss_Mtx_PushUnit();
    // The steps undo the camera's pose, so positions go in negated and a point meets them from the
    // last to the first: it is moved relative to the camera, turned, then shifted by the view
    // offset.
    ss_Mtx_Translate(wrap_sub(0, mem_rs32(d + SS_CAM_VIEW)),
                     wrap_sub(0, mem_rs32(d + SS_CAM_VIEW + 4)),
                     wrap_sub(0, mem_rs32(d + SS_CAM_VIEW + 8)));
    ss_Mtx_RotZ(static_cast<u32>(-roll));
    ss_Mtx_RotX(static_cast<u32>(pitch));
    ss_Mtx_RotY(static_cast<u32>(-heading));
    ss_Mtx_Translate(wrap_sub(0, mem_rs32(d + SS_CAM_X)), wrap_sub(0, mem_rs32(d + SS_CAM_Y)),
                     wrap_sub(0, mem_rs32(d + SS_CAM_Z)));
}
