// The special stage's follow camera: one tick of the camera object (course points, the state
// routine, smoothing, publishing and the view), the placements its states share, the follow
// states and the opening and checkpoint shots.
#include "special/ss_camera.h"
#include "special/ss_course.h"
#include "special/ss_math.h"
#include "special/ss_obj.h"
#include "special/ss_registry.h"
#include "special/ss_store.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/wrap.h"

namespace {

// Moves the special stage's camera once a tick. Ss_CameraObject takes the player as target, finds
// the course point at the player and one 168.0 behind, runs the routine of the state byte, smooths
// the resulting pose and publishes it with the view matrix. The states work on the camera record
// and share the placements, the trail of target positions and the course points, which therefore
// have to be fresh before a state runs. A state can hand over through go, which runs the next one
// within the same tick.
constexpr s32 U = 0x10000;
constexpr s32 BEHIND = 0xA80000;     // the behind point lies 168.0 back along the course
constexpr s32 TRAIL_LIFT = 0x140000; // trail entries keep the target's Y less 20.0
constexpr s32 FAR_BELOW = 0x73FFFF;  // "more than 116.0 below" in the image's comparisons
constexpr s32 FOLLOW_NEAR = 0xFFFFF; // the follow height counts as reached within 16.0
constexpr u32 TRAIL_BACK = 116;      // (index + 116) & 127: the entry 12 records back

// Ss_CameraObject points this at the player's record on entry, so during a tick it equals
// player(). The states read the heading at offset 24, the node at 31, the position at 48 to 56 and
// the course distance at 60.
u32 target(void) {
    return ss_rd(SV_ss_cam_target);
}
u32 player(void) {
    return ss_rd(SV_ss_player_data);
}
// The flags sit in a second record, reached through the pointer at offset 8 of the player's data.
// ss_cam_st15_quota_met clears FLAG_EVENT in the same byte.
u32 player_flags(void) {
    return mem_r8(mem_r32(player() + 8) + 1);
}
constexpr u32 FLAG_LANDED = 0x01;
constexpr u32 FLAG_EVENT = 0x20;
constexpr u32 FLAG_PLATFORM = 0x40;

ss_cam_course_point here(void) {
    return ss_cam_course_point_at(ST_cam_point_here.addr);
}
ss_cam_course_point behind(void) {
    return ss_cam_course_point_at(ST_cam_point_behind.addr);
}

s32 cam_y(u32 d) {
    return mem_rs32(d + SS_CAM_Y);
}
void set_y(u32 d, s32 v) {
    ss_ws32(d + SS_CAM_Y, v);
}
s32 pitch_of(u32 d) {
    return mem_rs16(d + SS_CAM_PITCH);
}
void set_pitch(u32 d, s32 v) {
    ss_ws16(d + SS_CAM_PITCH, v);
}
void set_heading(u32 d, s32 v) {
    ss_ws16(d + SS_CAM_HEADING, v);
}
void set_roll(u32 d, s32 v) {
    ss_ws16(d + SS_CAM_ROLL, v);
}
s32 ticks_of(u32 d) {
    return mem_rs32(d + SS_CAM_TICKS);
}
s32 vert_speed(void) {
    return mem_rs32(target() + 36);
}

// v moved toward g by at most s.
s32 step_toward(s32 v, s32 g, s32 s) {
    // Lands exactly on g once the gap is s or less: from 0 toward 1000 by 192 gives 192, from 900
    // it gives 1000. Pitches pass through here as plain numbers, so the way from 32000 to -32000
    // runs down through 0, not across the half turn. s must not be negative.
    const s32 diff = wrap_sub(g, v);
    if (diff > s) return wrap_add(v, s);
    if (diff < -s) return wrap_sub(v, s);
    return g;
}
// Keeps pitches within a quarter turn either side of level, ends included, with one unsigned
// comparison: 0x4000 passes, 0x4001 gives 0.
s32 windowed(s32 p) {
    return static_cast<u32>(p + 0x4000) <= 0x8000u ? p : 0;
}
// Half of the player's height over the course carries over: with the behind point at Y 100.0 and
// the player 40.0 above the here point, the difference is -40.0 and the result 80.0.
s32 follow_height(void) {
    return wrap_add(behind().y, wrap_sub(mem_rs32(target() + 52), here().y) >> 1);
}
// Sets X, Z and heading, and leaves height, pitch and roll to the calling state.
void place_behind(u32 d) {
    const ss_cam_course_point b = behind();
    ss_ws32(d + SS_CAM_X, b.x);
    ss_ws32(d + SS_CAM_Z, b.z);
    set_heading(d, b.heading);
}
// With the newest entry at 7, (7 + 116) & 127 is 123, twelve places back round the ring. The delay
// counts records, not ticks, so a state that records several times in one tick shortens it.
s32 trail_back_y(u32 d) {
    return ss_cam_trail_entry_at((mem_r16(d + SS_CAM_TRAIL) + TRAIL_BACK) & 127).y;
}
// The heading from the camera toward its target.
s32 look_at_heading(u32 d) {
    const u32 t = target();
    // The Z difference goes first because heading 0 lies along Z, as in ss_cam_place_polar, where
    // X takes the sine and Z the cosine.
    return static_cast<s32>(ss_Math_Atan2(wrap_sub(mem_rs32(t + 56), mem_rs32(d + SS_CAM_Z)),
                                          wrap_sub(mem_rs32(t + 48), mem_rs32(d + SS_CAM_X))));
}
// The mask lets negative angles and sums beyond a turn through. Callers that need the full value
// in 16.16 multiply the result by 4.
s32 sin_of(u32 angle) {
    return ss_Math_SinTable(angle & 0xFFFFu);
}
s32 cos_of(u32 angle) {
    return ss_Math_CosTable(angle & 0xFFFFu);
}

// --- Hand-overs -------------------------------------------------------------------------------

u32 s_handovers; // hand-overs nested in the running one: the length of the tick's chain

typedef void (*cam_state_fn)(u32 data);
void st0_start(u32 d);
void st12_pad_orbit(u32 d);
void st16_side_shot(u32 d);
// Drops the result of ss_cam_st7_flag6 to fit the table's signature; the loop in
// ss_cam_st2_offtrack is what uses it.
void st7_entry(u32 d) {
    ss_cam_st7_flag6(d);
}

// The routines of the state table, by state.
constexpr cam_state_fn k_states[SS_CAM_STATES] = {
    st0_start,         ss_cam_st1_follow,   ss_cam_st2_offtrack, ss_cam_st3_trail,
    ss_cam_st4_rising, ss_cam_st5_falling,  ss_cam_st6_climb,    st7_entry,
    ss_cam_st8_seg52,  ss_cam_st9_airborne, ss_cam_st10_return,  ss_cam_st11_orbit,
    st12_pad_orbit,    ss_cam_st13_spiral,  ss_cam_st14_flyby,   ss_cam_st15_quota_met,
    st16_side_shot,    Ss_CamGateMissed};
// Their console addresses, which the offsets of cam_state_table lead to.
constexpr u32 k_state_addrs[SS_CAM_STATES] = {
    SS_ADDR_CamState0Start,     SS_ADDR_CamState1Follow,    SS_ADDR_CamState2OffTrack,
    SS_ADDR_CamState3Trail,     SS_ADDR_CamState4Rising,    SS_ADDR_CamState5Falling,
    SS_ADDR_CamState6Climb,     SS_ADDR_CamState7Entry,     SS_ADDR_CamState8Seg52,
    SS_ADDR_CamState9Airborne,  SS_ADDR_CamState10Return,   SS_ADDR_CamState11Orbit,
    SS_ADDR_CamState12PadOrbit, SS_ADDR_CamState13Spiral,   SS_ADDR_CamState14Flyby,
    SS_ADDR_CamState15QuotaMet, SS_ADDR_CamState16SideShot, SS_ADDR_Ss_CamGateMissed};

// Writes the new state and runs its routine now.
void go(u32 d, s32 state) {
    // Unlike the console, the hand-overs of one tick are bounded: the chain 1 -> 8 -> 10 -> 1 can
    // otherwise repeat without end. At the bound the tick ends with the pose as it stands and the
    // state byte at the last state that ran.
    if (s_handovers >= SS_CAM_HANDOVER_LIMIT) {
        v3d_warn_once("ss-camera-handovers",
                      "special stage: the camera handed over between states %u times in one "
                      "tick; the tick ends in state %d",
                      SS_CAM_HANDOVER_LIMIT, mem_rs8(d + SS_CAM_STATE));
        return;
    }
    s_handovers++;
    // Written before the run because the routine may hand over again; writing it afterwards would
    // bring back a state already left.
    ss_ws8(d + SS_CAM_STATE, static_cast<u32>(state));
    ss_cam_run_state(d, state);
    // Taken back on return, so the count is the depth of the running chain and is 0 again once the
    // chain has unwound.
    s_handovers--;
}

// Copies the work variables that ss_CoursePosition fills, so it has to run before the next query
// overwrites them.
void store_course_point(u32 a) {
    ss_ws32(a + SS_CCP_X, ss_rd(SV_ss_course_x));
    ss_ws32(a + SS_CCP_Y, ss_rd(SV_ss_course_y));
    ss_ws32(a + SS_CCP_Z, ss_rd(SV_ss_course_z));
    ss_ws16(a + SS_CCP_PITCH, ss_rd(SV_ss_course_pitch));
    ss_ws16(a + SS_CCP_HEADING, ss_rd(SV_ss_course_heading));
    ss_ws16(a + SS_CCP_BANK, ss_rd(SV_ss_floor_roll));
}

void build_view(u32 d) {
    const s32 pitch = pitch_of(d), heading = mem_rs16(d + SS_CAM_HEADING),
              roll = mem_rs16(d + SS_CAM_ROLL);
    ss_wr(SV_ss_cam_x, mem_rs32(d + SS_CAM_X));
    ss_wr(SV_ss_cam_y, mem_rs32(d + SS_CAM_Y));
    ss_wr(SV_ss_cam_z, mem_rs32(d + SS_CAM_Z));
    ss_wr(SV_ss_cam_pitch, static_cast<s16>(pitch));
    ss_wr(SV_ss_cam_heading, static_cast<u16>(heading));
    ss_wr(SV_ss_cam_roll, static_cast<s16>(roll));
    // Pop and push replace the top matrix with the unit one and keep the stack's depth, so a level
    // has to be on the stack on entry.
    ss_Mtx_Pop();
    ss_Mtx_PushUnit();
    // The view undoes the camera's placement: the rotations first, then the negated position. The
    // order of these four calls matters, since matrix products do not commute.
    ss_Mtx_RotZ(static_cast<u32>(-roll));
    ss_Mtx_RotX(static_cast<u32>(pitch));
    ss_Mtx_RotY(static_cast<u32>(-heading));
    ss_Mtx_Translate(wrap_sub(0, mem_rs32(d + SS_CAM_X)), wrap_sub(0, mem_rs32(d + SS_CAM_Y)),
                     wrap_sub(0, mem_rs32(d + SS_CAM_Z)));
}

// --- Inline states: start, pad orbit, side shot ----------------------------------------------

void st0_start(u32 d) {
    ss_wr(SV_cam_checkpoint_done, 0);
    // Both opening shots set themselves up when the counter is 0, so it is cleared before the
    // hand-over.
    ss_ws32(d + SS_CAM_TICKS, 0);
    go(d, ss_rd(SV_ss_partner) ? 14 : 13);
}

// Nothing is adjusted unless bit 0x0100 is held. The switch takes the low four bits as one value,
// so two of them held together match no case. A step of 128 makes a full turn in 512 ticks. The
// offset is computed after the changes, so they show in the same tick.
void st12_pad_orbit(u32 d) {
    const u32 pad = ss_rd(SV_ss_pad1_held);
    if (pad & 0x0100) {
        switch (pad & 0xF) {
        case 1: set_pitch(d, pitch_of(d) + 128); break;
        case 2: set_pitch(d, pitch_of(d) - 128); break;
        case 4: set_heading(d, mem_rs16(d + SS_CAM_HEADING) + 128); break;
        case 8: set_heading(d, mem_rs16(d + SS_CAM_HEADING) - 128); break;
        default: break;
        }
        // 0x0040 wins when both distance bits are held.
        if (pad & 0x0040)
            ss_ws16(d + SS_CAM_DIST, mem_rs16(d + SS_CAM_DIST) + 4);
        else if (pad & 0x0010)
            ss_ws16(d + SS_CAM_DIST, mem_rs16(d + SS_CAM_DIST) - 4);
    }
    s32 o[3];
    ss_camera_orbit_offset(d, o);
    const u32 t = target();
    for (u32 k = 0; k < 3; k++)
        ss_ws32(d + SS_CAM_X + 4 * k, wrap_add(mem_rs32(t + 48 + 4 * k), o[k]));
}

void st16_side_shot(u32 d) {
    ss_cam_trail_record(d);
    const s32 n = ticks_of(d) + 1;
    ss_ws32(d + SS_CAM_TICKS, n);
    // Ticks 1 to 89 place the camera level at distance 168 with no heading offset; ticks 90 to 329
    // place it at 90, turned by -0x7400. At 330 the state byte is set without go, so the pose
    // stands for this tick and state 1 starts on the next.
    if (n <= 89)
        ss_cam_place_polar(d, 168, 0, 0, -60 * U);
    else if (n >= 330)
        ss_ws8(d + SS_CAM_STATE, 1);
    else
        ss_cam_place_polar(d, 90, -0x7400, -3072, -50 * U);
}

} // namespace

// --- Creation and the tick --------------------------------------------------------------------

void ss_camera_create(void) {
    // The camera routines take the address of the object's data, not of the object; the last line
    // steps back by the same SS_OBJ_DATA to set the object's routine.
    const u32 d = ss_Obj_Alloc(ss_run_list(0), nullptr) + SS_OBJ_DATA;
    ss_wr(SV_ss_camera_data, d);
    // The camera is its own target until the first tick of Ss_CameraObject, so target() has a
    // record to read before then.
    ss_wr(SV_ss_cam_target, d);
    for (u32 k = 0; k < 3; k++) ss_ws32(d + SS_CAM_X + 4 * k, 0);
    ss_wr(SV_ss_cam_x, 0);
    ss_wr(SV_ss_cam_y, 0);
    ss_wr(SV_ss_cam_z, 0);
    ss_ws16(d + SS_CAM_DIST, 256);
    set_pitch(d, 0);
    set_heading(d, 0);
    set_roll(d, 0);
    ss_wr(SV_ss_cam_pitch, 0);
    ss_wr(SV_ss_cam_heading, 0);
    ss_wr(SV_ss_cam_roll, 0);
    ss_wr(SV_ss_focal, 256);
    ss_w32(d - SS_OBJ_DATA + SS_OBJ_ROUTINE, SS_ADDR_Ss_CameraObject);
}

// A state outside 0 to 17 is ignored, which leaves the pose as it is.
void ss_cam_run_state(u32 d, s32 state) {
    if (state >= 0 && state < static_cast<s32>(SS_CAM_STATES)) k_states[state](d);
}

void Ss_CameraObject(u32 d) {
    ss_wr(SV_ss_cam_target, ss_rd(SV_ss_player_data));
    Ss_CamUpdateCoursePoints(d);
    const s32 state = mem_rs8(d + SS_CAM_STATE);
    // The table holds signed 16-bit offsets from its own start, so an entry of 0x40 leads to the
    // table's address plus 0x40. The state byte has to lie in 0 to 17 for the read to stay inside
    // the table.
    const u32 routine =
        ST_cam_state_table.addr +
        static_cast<u32>(mem_rs16(ST_cam_state_table.addr + static_cast<u32>(2 * state)));
    // The address decides, not the state number: if a table entry leads to another state's
    // routine, that one runs. An address that is not in k_state_addrs goes through ss_call.
    u32 k = 0;
    while (k < SS_CAM_STATES && k_state_addrs[k] != routine) k++;
    if (k < SS_CAM_STATES)
        k_states[k](d);
    else
        ss_call(routine, d);
    // Has to stand between the state and build_view, since it changes the pose in the camera
    // record that build_view publishes.
    Ss_CamSmooth(d);
    build_view(d);
}

// The camera's own node and distance are the input of both queries. They start as the target's,
// and the second query runs with 168.0 less. The node left afterwards belongs to the behind point,
// which is why ss_cam_st1_follow can compare it with the target's.
void Ss_CamUpdateCoursePoints(u32 d) {
    const u32 t = target();
    ss_ws8(d + SS_CAM_NODE, mem_r8(t + 31));
    ss_ws32(d + SS_CAM_COURSE_DIST, mem_rs32(t + 60));
    // The results are not checked: at the course's ends the query leaves the work block as it
    // was, so the point repeats the one before.
    ss_CoursePosition(d);
    store_course_point(ST_cam_point_here.addr);
    ss_ws32(d + SS_CAM_COURSE_DIST, wrap_sub(mem_rs32(d + SS_CAM_COURSE_DIST), BEHIND));
    ss_CoursePosition(d);
    store_course_point(ST_cam_point_behind.addr);
}

// Goes a quarter of the way from the saved pose to the new one and writes the result to both: from
// 0 toward 64.0 the camera reaches 16.0, then 28.0. As the record itself changes, states that step
// from their last height or pitch continue from the smoothed value. Roll is not smoothed. The
// saved pose is the starting point, so it should be seeded when a run begins.
void Ss_CamSmooth(u32 d) {
    const s32 count = ss_rd(SV_cam_smooth_count);
    if (count == 0) return;
    // A negative count is not counted down, so smoothing then goes on until the count is written
    // anew.
    if (count > 0) ss_wr(SV_cam_smooth_count, static_cast<s16>(count - 1));
    const u32 pose = ST_cam_smooth_pose.addr;
    for (u32 k = 0; k < 3; k++) {
        const s32 saved = mem_rs32(pose + 4 * k), cur = mem_rs32(d + SS_CAM_X + 4 * k);
        const s32 v = wrap_add(saved, wrap_sub(cur, saved) >> 2);
        ss_ws32(d + SS_CAM_X + 4 * k, v);
        ss_ws32(pose + 4 * k, v);
    }
    // The pitch moves by the plain difference of the words, the heading by the wrapped one.
    const s32 sp = mem_rs16(pose + SS_CSP_PITCH);
    const s32 p = sp + ((pitch_of(d) - sp) >> 2);
    set_pitch(d, p);
    ss_ws16(pose + SS_CSP_PITCH, p);
    const s32 sh = mem_rs16(pose + SS_CSP_HEADING);
    const s32 h =
        sh +
        (ss_Angle_Diff(static_cast<u32>(sh), static_cast<u32>(mem_rs16(d + SS_CAM_HEADING))) >> 2);
    set_heading(d, h);
    ss_ws16(pose + SS_CSP_HEADING, h);
}

// --- Shared placements ------------------------------------------------------------------------

void ss_cam_trail_record(u32 d) {
    // Advances first, so the index names the newest entry. The mask wraps 127 to 0, and the oldest
    // entry is overwritten.
    const u32 i = (mem_r16(d + SS_CAM_TRAIL) + 1u) & 127u;
    ss_ws16(d + SS_CAM_TRAIL, static_cast<s32>(i));
    const u32 e = ss_at(ST_cam_trail, i), t = target();
    ss_ws32(e + SS_CTE_X, mem_rs32(t + 48));
    ss_ws32(e + SS_CTE_Y, wrap_sub(mem_rs32(t + 52), TRAIL_LIFT));
    ss_ws32(e + SS_CTE_Z, mem_rs32(t + 56));
    ss_ws32(e + SS_CTE_DIST, mem_rs32(t + 60));
    ss_ws16(e + SS_CTE_ROLL, mem_rs16(t + 26));
    ss_ws16(e + SS_CTE_HEADING, mem_rs16(t + 24));
    ss_ws16(e + SS_CTE_PITCH, mem_rs16(t + 22));
}

u32 ss_cam_player_near_centre(void) {
    const u32 t = target();
    const ss_cam_course_point h = here();
    const s32 ex = wrap_sub(mem_rs32(t + 48), h.x) >> 16,
              ey = wrap_sub(mem_rs32(t + 52), h.y) >> 16,
              ez = wrap_sub(mem_rs32(t + 56), h.z) >> 16;
    // The fractions are gone before squaring, so the three squares, at most 2^30 apiece, fit
    // together in 32 unsigned bits.
    const u32 sq = static_cast<u32>(wrap_mul(ex, ex)) + static_cast<u32>(wrap_mul(ey, ey)) +
                   static_cast<u32>(wrap_mul(ez, ez));
    // 115 << 16 is 0x730000 and passes, 116 << 16 is 0x740000 and fails, so near means under 116
    // whole units in a straight line, height included.
    return (ss_Math_Isqrt(sq) << 16) <= static_cast<u32>(FAR_BELOW) ? 1u : 0u;
}

s32 ss_cam_pitch_to_player(u32 d) {
    const u32 t = target();
    const s64 ex = wrap_sub(mem_rs32(t + 48), mem_rs32(d + SS_CAM_X)),
              ez = wrap_sub(mem_rs32(t + 56), mem_rs32(d + SS_CAM_Z));
    // The product of two 16.16 values has 32 fraction bits, so its upper half is the square in
    // whole units.
    const u32 hsq = static_cast<u32>(static_cast<u64>(ex * ex) >> 32) +
                    static_cast<u32>(static_cast<u64>(ez * ez) >> 32);
    const s32 h = static_cast<s32>(ss_Math_Isqrt(hsq) << 16);
    const s32 ey = wrap_sub(mem_rs32(t + 52), cam_y(d));
    // Both branches give the arctangent a height difference of zero or more and settle the sign
    // outside it: a target 100.0 away and 100.0 below gives 0x2000, one as far above gives
    // -0x2000. A positive pitch therefore looks down.
    if (ey > 0) return static_cast<s32>(ss_Math_Atan2(h, ey));
    return -static_cast<s32>(ss_Math_Atan2(h, wrap_sub(cam_y(d), mem_rs32(t + 52))));
}

// Gives the pose ss_cam_st1_follow heads for, but with the pitch set at once instead of by 192 a
// tick. States 5 and 9 use it while FLAG_LANDED is clear.
void ss_cam_place_behind_half(u32 d) {
    ss_cam_trail_record(d);
    const ss_cam_course_point b = behind();
    ss_ws32(d + SS_CAM_X, b.x);
    ss_ws32(d + SS_CAM_Z, b.z);
    set_y(d, follow_height());
    set_pitch(d, (-s32{b.pitch}) >> 1);
    set_heading(d, b.heading);
    set_roll(d, ss_CorkscrewRoll());
}

// Puts the camera distance units back along its own line of sight, so the point at the target's
// position plus height in Y stays in the centre of view. A positive pitch looks down and so raises
// the camera, which means a smaller Y.
void ss_cam_place_polar(u32 d, s32 distance, s32 heading_offset, s32 pitch, s32 height) {
    const u32 t = target();
    set_pitch(d, pitch);
    const s32 heading = static_cast<s16>(mem_rs16(t + 24) + heading_offset + 0x4000);
    set_heading(d, heading);
    const s32 sp = sin_of(static_cast<u32>(pitch)), cp = cos_of(static_cast<u32>(pitch));
    const s32 sh = sin_of(static_cast<u32>(heading)), ch = cos_of(static_cast<u32>(heading));
    set_y(d, wrap_sub(wrap_add(mem_rs32(t + 52), height), wrap_mul(wrap_mul(4, sp), distance)));
    // The horizontal share of the distance in whole units, shortened by the cosine of the pitch:
    // 168 stays 168 at pitch 0.
    const s32 k = static_cast<s16>(wrap_mul(wrap_mul(4, cp), distance) >> 16);
    ss_ws32(d + SS_CAM_X, wrap_sub(mem_rs32(t + 48), wrap_mul(wrap_mul(4, sh), k)));
    ss_ws32(d + SS_CAM_Z, wrap_sub(mem_rs32(t + 56), wrap_mul(k, wrap_mul(4, ch))));
}

// Radius and angle add up in the camera record, so a shot sets them once and then passes steps.
// The products below are the sum-of-angles form of sine and cosine of the swing angle plus f:
// angle 0 lies from the player along f, and 0x8000 on the opposite side.
void ss_cam_swing(u32 d, s32 radius_step, s32 angle_step, s32 height_step) {
    const s32 radius = wrap_add(mem_rs32(d + SS_CAM_SWING_R), radius_step);
    const s32 angle = wrap_add(mem_rs32(d + SS_CAM_SWING_A), angle_step);
    ss_ws32(d + SS_CAM_SWING_R, radius);
    ss_ws32(d + SS_CAM_SWING_A, angle);
    // The fraction is dropped, so radius steps below 1.0 show once they have added up to a whole
    // unit.
    const s32 r = radius >> 16;
    const s32 u = wrap_mul(wrap_mul(sin_of(static_cast<u32>(angle)), r), 4) >> 16;
    const s32 v = wrap_mul(wrap_mul(cos_of(static_cast<u32>(angle)), r), 4) >> 16;
    const u32 p = player();
    const u32 f = static_cast<u32>(mem_rs16(p + 24) + 0x4000);
    const s32 sf = sin_of(f), cf = cos_of(f);
    ss_ws32(d + SS_CAM_X,
            wrap_add(mem_rs32(p + 48), wrap_mul(wrap_add(wrap_mul(u, cf), wrap_mul(v, sf)), 4)));
    ss_ws32(d + SS_CAM_Z,
            wrap_add(mem_rs32(p + 56), wrap_mul(wrap_sub(wrap_mul(v, cf), wrap_mul(u, sf)), 4)));
    set_y(d, wrap_add(cam_y(d), height_step));
}

// Makes the present pose the start of a smoothing run, so it has to be called before the pose is
// changed. Roll is left out because Ss_CamSmooth does not use it.
void ss_cam_save_pose(u32 d) {
    const u32 pose = ST_cam_smooth_pose.addr;
    for (u32 k = 0; k < 3; k++) ss_ws32(pose + 4 * k, mem_rs32(d + SS_CAM_X + 4 * k));
    ss_ws16(pose + SS_CSP_PITCH, pitch_of(d));
    ss_ws16(pose + SS_CSP_HEADING, mem_rs16(d + SS_CAM_HEADING));
}

void ss_camera_orbit_offset(u32 d, s32 out[3]) {
    ss_Mtx_PushUnit();
    // Heading comes before pitch and both have the opposite sign to build_view, which turns a
    // vector along the camera's axes into stage directions.
    ss_Mtx_RotY(static_cast<u32>(mem_rs16(d + SS_CAM_HEADING)));
    ss_Mtx_RotX(static_cast<u32>(-pitch_of(d)));
    ss_Mtx_RotZ(static_cast<u32>(-mem_rs16(d + SS_CAM_ROLL)));
    const s32 in[3] = {
        0, 0, wrap_sub(0, static_cast<s32>(static_cast<u32>(mem_rs16(d + SS_CAM_DIST)) << 16))};
    ss_Mtx_TransformPoint(in, out);
    ss_Mtx_Pop();
}

// --- States 1 to 11 ---------------------------------------------------------------------------

void ss_cam_st1_follow(u32 d) {
    // The done flag is set before the hand-over, so a shot that returns to state 1 is not started
    // again. Result bit 0x02 picks state 15, otherwise 17; both set up at tick 0, hence the
    // cleared counter.
    if (ss_rd(SV_ss_stage_phase) == 2 && ss_rd(SV_cam_checkpoint_done) <= 0) {
        ss_wr(SV_cam_checkpoint_done, 1);
        const s32 shot = (ss_rd(SV_ss_result_flags) & 0x02) ? 15 : 17;
        ss_ws32(d + SS_CAM_TICKS, 0);
        go(d, shot);
        return;
    }
    // States 1 and 5 cannot bounce between each other here: state 5 comes back when FLAG_LANDED is
    // set, and this test needs it clear.
    if (!(player_flags() & FLAG_LANDED) && vert_speed() <= 0) return go(d, 5);
    const u32 tn = mem_r8(target() + 31);
    if (tn != mem_r8(d + SS_CAM_NODE)) {
        // Reached while the target and the behind point are in different nodes, and looks at the
        // node before the target's. The mask turns node 0 into 255.
        const s32 type = ss_NodeType((tn - 1) & 0xFF);
        if (type >= 52 && type <= 54) return go(d, 8);
    }
    ss_cam_trail_record(d);
    place_behind(d);
    set_y(d, follow_height());
    // The height is taken at once, but the pitch moves by at most 192 a tick, about one degree.
    set_pitch(d, step_toward(pitch_of(d), (-s32{behind().pitch}) >> 1, 192));
    set_roll(d, ss_CorkscrewRoll());
}

void ss_cam_st2_offtrack(u32 d) {
    if (player_flags() & FLAG_PLATFORM) {
        // Runs until the pitch settles; each run moves the pitch 192 toward 2880..3264.
        do ss_ws8(d + SS_CAM_STATE, 7);
        while (ss_cam_st7_flag6(d));
    }
    if (ss_cam_player_near_centre()) return go(d, 4);
    ss_cam_trail_record(d);
    const s32 e = trail_back_y(d), v = vert_speed(), cy = cam_y(d);
    const s32 diff = wrap_sub(e, cy);
    s32 y = diff > v ? wrap_add(cy, v) : diff < -v ? wrap_sub(cy, v) : e;
    const s32 ty = mem_rs32(target() + 52);
    // Y grows down, so these limits keep the camera at most 65.0 below and 100.0 above the target:
    // with the target at 0, a height of 80.0 becomes 65.0 and -120.0 becomes -100.0.
    const s32 hi = wrap_add(ty, 65 * U), lo = wrap_sub(ty, 100 * U);
    y = y >= hi ? hi : (y > lo ? y : lo);
    set_y(d, y);
    place_behind(d);
    set_pitch(d, step_toward(pitch_of(d), windowed(ss_cam_pitch_to_player(d)), 256));
    set_roll(d, 0);
}

void ss_cam_st3_trail(u32 d) {
    if (ss_cam_player_near_centre()) return go(d, 5);
    // Y grows down, so this asks whether the course behind lies more than 116.0 below the camera.
    // The trail height, followed by at most 3.0 a tick, would be too slow for such a gap.
    if (wrap_sub(behind().y, cam_y(d)) > FAR_BELOW) return go(d, 2);
    ss_cam_trail_record(d);
    set_y(d, step_toward(cam_y(d), trail_back_y(d), 3 * U));
    place_behind(d);
    set_pitch(d, step_toward(pitch_of(d), windowed(ss_cam_pitch_to_player(d)), 192));
    set_roll(d, 0);
}

void ss_cam_st4_rising(u32 d) {
    if (!ss_cam_player_near_centre()) return go(d, 2);
    const s32 by = behind().y;
    if (wrap_sub(by, cam_y(d)) <= FAR_BELOW) return go(d, 6);
    ss_cam_trail_record(d);
    // The goal lies past the behind point by half the remaining gap. That gap is above 116.0 here,
    // so the camera sinks by the full 8.0 a tick until state 6 takes over.
    set_y(d, step_toward(cam_y(d), wrap_add(by, wrap_sub(by, cam_y(d)) >> 1), 8 * U));
    place_behind(d);
    set_pitch(d, step_toward(pitch_of(d), windowed(ss_cam_pitch_to_player(d)), 3072));
    set_roll(d, 0);
}

// Holds the follow pose while the player is off the ground but near the course point, and passes
// to state 2 once the distance reaches 116 units.
void ss_cam_st5_falling(u32 d) {
    if (player_flags() & FLAG_LANDED) return go(d, 1);
    if (ss_cam_player_near_centre()) return ss_cam_place_behind_half(d);
    go(d, 2);
}

void ss_cam_st6_climb(u32 d) {
    s32 t = ss_NodeType(mem_r8(target() + 31));
    // Types from 60 up are handled as the type 60 lower, so 65 counts as 5 and goes to the orbit.
    if (t >= 60) t -= 60;
    if (t == 5 || t == 11) return go(d, 11);
    // Also true when the camera is already below the follow height, since the difference is then
    // negative.
    if (wrap_sub(follow_height(), cam_y(d)) <= FOLLOW_NEAR)
        return go(d, (player_flags() & FLAG_LANDED) ? 1 : 9);
    ss_cam_trail_record(d);
    const ss_cam_course_point b = behind();
    const s32 dy = wrap_sub(b.y, cam_y(d));
    // The descent grows with the gap, and the pitch of the course behind corrects it: a gap of
    // 70.0 with pitch -5000 gives 8.0 + 6.0 = 14.0 down, a gap of 30.0 with pitch 5000 gives 4.0 -
    // 6.0, so 2.0 up.
    const s32 rise = dy > 65 * U ? 8 * U : dy > 45 * U ? 6 * U : 4 * U;
    const s32 slope = b.pitch < -4096  ? -6 * U
                      : b.pitch < 0    ? -3 * U
                      : b.pitch > 4096 ? 6 * U
                      : b.pitch > 0    ? 3 * U
                                       : 0;
    set_y(d, wrap_add(cam_y(d), rise - slope));
    place_behind(d);
    set_roll(d, 0);
    const s32 q = step_toward(pitch_of(d), here().pitch, 224);
    const s32 p = ss_cam_pitch_to_player(d) - 4096;
    // The larger pitch looks further down, so the camera does not aim more than 4096, a sixteenth
    // of a turn, above the player.
    set_pitch(d, q > p ? q : p);
}

// Returns 1 while the pitch is still on its way and 0 once it has settled or the state was left,
// which ends the loop in ss_cam_st2_offtrack. A run also records a trail entry and moves the
// height by up to 4.0, so that loop can do both several times in one tick.
u32 ss_cam_st7_flag6(u32 d) {
    if (!(player_flags() & FLAG_PLATFORM)) {
        go(d, 2);
        return 0;
    }
    ss_cam_trail_record(d);
    set_y(d, step_toward(cam_y(d), wrap_sub(mem_rs32(target() + 52), 100 * U), 4 * U));
    place_behind(d);
    const s32 p = pitch_of(d);
    u32 moving = 1;
    // The band reaches one step either side of 3072, so steps of 192 cannot jump over it: 2700
    // goes to 2892, then to 3072.
    if (p < 2880)
        set_pitch(d, p + 192);
    else if (p <= 3264) {
        set_pitch(d, 3072);
        moving = 0;
    } else
        set_pitch(d, p - 192);
    set_roll(d, 0);
    return moving;
}

void ss_cam_st8_seg52(u32 d) {
    // The camera's node is that of the behind point, so the type tested belongs to the node before
    // it. Without a hand-over, height, pitch and roll stay as they are and the camera just slides
    // along the course.
    if (wrap_sub(behind().y, cam_y(d)) > FAR_BELOW)
        return go(d, ss_NodeType((mem_r8(d + SS_CAM_NODE) - 1u) & 0xFF) == 52 ? 10 : 2);
    ss_cam_trail_record(d);
    place_behind(d);
}

// States 6 and 11 come here when they reach the follow height with FLAG_LANDED clear. The follow
// pose holds while the vertical speed is zero or more; a negative one leads to the trail state.
void ss_cam_st9_airborne(u32 d) {
    if (player_flags() & FLAG_LANDED) return go(d, 1);
    if (vert_speed() >= 0) return ss_cam_place_behind_half(d);
    go(d, 3);
}

void ss_cam_st10_return(u32 d) {
    const s32 w = follow_height();
    if (wrap_sub(w, cam_y(d)) <= FOLLOW_NEAR) return go(d, 1);
    ss_cam_trail_record(d);
    // The gap is at least 16.0 after the test above, so this is a full step of 8.0 down.
    set_y(d, step_toward(cam_y(d), w, 8 * U));
    place_behind(d);
    set_roll(d, 0);
    const s32 q = step_toward(pitch_of(d), here().pitch, 256);
    const s32 p = ss_cam_pitch_to_player(d) - 4096;
    set_pitch(d, q > p ? q : p);
}

void ss_cam_st11_orbit(u32 d) {
    if (wrap_sub(follow_height(), cam_y(d)) <= FOLLOW_NEAR)
        return go(d, (player_flags() & FLAG_LANDED) ? 1 : 9);
    ss_cam_trail_record(d);
    const s32 m = -s32{behind().pitch};
    const s32 p = ss_cam_pitch_to_player(d);
    // The wanted pitch is held within 256 of the direct line to the player: p = 1000 and m = 5000
    // give 1256.
    const s32 pitch = m - p > 256 ? p + 256 : m - p < -256 ? p - 256 : m;
    set_pitch(d, pitch);
    const s32 sp = sin_of(static_cast<u32>(pitch));
    // 168 is the distance of the behind point, so this is the height from which the chosen pitch
    // looks toward the player; the last term lifts the camera 5.0 more.
    set_y(d, wrap_sub(wrap_sub(mem_rs32(target() + 52), wrap_mul(168 * 4, sp)), 5 * U));
    place_behind(d);
    set_roll(d, 0);
}

// --- Shots ------------------------------------------------------------------------------------

void ss_cam_st13_spiral(u32 d) {
    ss_cam_trail_record(d);
    const s32 k = ticks_of(d);
    const u32 p = player();
    if (k == 0) {
        // Seeding the saved position with the player's makes the smoothed camera start at the
        // player and draw outward. The count of 360 outlasts the shot's 192 ticks, so the easing
        // can go on in the states that follow.
        for (u32 i = 0; i < 3; i++)
            ss_ws32(ST_cam_smooth_pose.addr + 4 * i, mem_rs32(p + 48 + 4 * i));
        ss_ws16(d + SS_CAM_DIST, 80);
        ss_ws32(d + SS_CAM_WORK, 0x320000);
        ss_wr(SV_cam_smooth_count, 360);
    }
    ss_ws32(d + SS_CAM_TICKS, k + 1);
    if (k + 1 > 192) {
        set_pitch(d, 0);
        return go(d, 2);
    }
    // 256 a tick makes three quarters of a turn over the 192 ticks, with angle 0 at k = 63.
    const u32 a = static_cast<u32>((k - 63) * 256) & 0xFFFFu;
    const s32 dist = mem_rs16(d + SS_CAM_DIST);
    // There is no factor 4 here, unlike in ss_cam_swing, so the radius is a quarter of the
    // distance word: 80 is 20.0, and adding 4 a tick widens it by 1.0.
    ss_ws32(d + SS_CAM_X, wrap_add(mem_rs32(p + 48), wrap_mul(sin_of(a), dist)));
    ss_ws32(d + SS_CAM_Z, wrap_add(mem_rs32(p + 56), wrap_mul(cos_of(a), dist)));
    // The camera starts about 50.0 below the player and rises 0.625 a tick: it is level after 80
    // ticks and above from then on.
    const s32 lift = wrap_sub(mem_rs32(d + SS_CAM_WORK), 0xA000);
    ss_ws32(d + SS_CAM_WORK, lift);
    set_y(d, wrap_add(mem_rs32(p + 52), lift));
    ss_ws16(d + SS_CAM_DIST, dist + 4);
    // Heading and pitch are worked out from the position just written, so they have to come after
    // it.
    set_heading(d, look_at_heading(d));
    set_pitch(d, ss_cam_pitch_to_player(d) - 3072);
    set_roll(d, 0);
}

void ss_cam_st14_flyby(u32 d) {
    ss_cam_trail_record(d);
    const s32 k = ticks_of(d);
    if (k == 0) {
        ss_ws32(d + SS_CAM_X, static_cast<s32>(0xFFC00001u));
        ss_ws32(d + SS_CAM_Z, 0x027FFFF6);
        // With smoothing off, the shot starts with a cut to this position instead of a glide.
        ss_wr(SV_cam_smooth_count, 0);
    }
    ss_ws32(d + SS_CAM_TICKS, k + 1);
    const s32 ofs = mem_rs16(d + SS_CAM_PITCH_OFS);
    // During the straight run the swing's radius and angle are rewritten to their starting values,
    // ready for the first ss_cam_swing at tick 150.
    if (k <= 149) {
        ss_ws32(d + SS_CAM_X, wrap_add(mem_rs32(d + SS_CAM_X), 0x6D3A));
        set_y(d, static_cast<s32>(0xFED5555Au));
        ss_ws16(d + SS_CAM_PITCH_OFS, 0);
        ss_ws32(d + SS_CAM_SWING_R, 0x01AAAAA4);
        ss_ws32(d + SS_CAM_SWING_A, 0x8000);
    } else if (k <= 239) {
        // The pose is saved before ss_cam_swing moves the camera, so the glide begins where the
        // straight run ended. Its 210 ticks reach 30 past the end of the shot at tick 330.
        if (k == 150) {
            ss_cam_save_pose(d);
            ss_wr(SV_cam_smooth_count, 210);
        }
        // Ninety of these steps bring the radius from about 426.7 to about 64 and the angle round
        // by nearly half a turn. The next phase widens it to about 170.7 over another half.
        ss_cam_swing(d, static_cast<s32>(0xFFFBF86Bu), -364, 0);
        ss_ws16(d + SS_CAM_PITCH_OFS, ofs - 80);
    } else if (k >= 330) {
        set_pitch(d, 0);
        return go(d, 2);
    } else {
        ss_cam_swing(d, 0x00012F68, -364, 0);
        ss_ws16(d + SS_CAM_PITCH_OFS, ofs + 48);
    }
    set_heading(d, look_at_heading(d));
    set_pitch(d, ss_cam_pitch_to_player(d) + mem_rs16(d + SS_CAM_PITCH_OFS));
    set_roll(d, 0);
}

void ss_cam_st15_quota_met(u32 d) {
    ss_cam_trail_record(d);
    const s32 k = ticks_of(d);
    if (k == 0) {
        ss_ws16(d + SS_CAM_PITCH_OFS, 0);
        ss_ws32(d + SS_CAM_AIM_Y, wrap_sub(here().y, 0x3FFFFF));
        ss_ws32(d + SS_CAM_SWING_R, 0x7FFFFE);
        const s32 rings = static_cast<s16>(ss_rd(SV_ss_rings));
        // Twenty rings or more above the quota count as a surplus. That puts the swing's starting
        // angle on the other side, an eighth of a turn either way, and makes the shot 20 ticks
        // longer.
        const u32 surplus = rings >= ss_rd(SV_ss_quota_first) + 20 ? 1u : 0u;
        ss_ws8(d + SS_CAM_SURPLUS, surplus);
        ss_ws32(d + SS_CAM_SWING_A, surplus ? 0x2000 : -0x2000);
    }
    ss_ws32(d + SS_CAM_TICKS, k + 1);
    const s32 ofs = mem_rs16(d + SS_CAM_PITCH_OFS);
    const u32 surplus = mem_r8(d + SS_CAM_SURPLUS);
    if (k <= 59) {
        // Eases an eighth of the way a tick toward 1.25 times the swing offset from the here point.
        const s32 r = mem_rs32(d + SS_CAM_SWING_R) >> 16;
        const u32 a = static_cast<u32>(mem_rs32(d + SS_CAM_SWING_A));
        const s32 u = wrap_mul(wrap_mul(sin_of(a), r), 4) >> 16,
                  v = wrap_mul(wrap_mul(cos_of(a), r), 4) >> 16;
        const u32 f = static_cast<u32>(mem_rs16(player() + 24) + 0x4000);
        const s32 sf = sin_of(f), cf = cos_of(f);
        const s32 xo = wrap_mul(wrap_add(wrap_mul(u, cf), wrap_mul(v, sf)), 4),
                  zo = wrap_mul(wrap_sub(wrap_mul(v, cf), wrap_mul(u, sf)), 4);
        const ss_cam_course_point h = here();
        const s32 x = mem_rs32(d + SS_CAM_X), z = mem_rs32(d + SS_CAM_Z);
        // xo + (xo >> 2) is the factor 1.25. With a fixed goal 80.0 away the first tick covers
        // 10.0 and the next 8.75.
        ss_ws32(d + SS_CAM_X, wrap_add(x, wrap_sub(wrap_add(wrap_add(h.x, xo), xo >> 2), x) >> 3));
        ss_ws32(d + SS_CAM_Z, wrap_add(z, wrap_sub(wrap_add(wrap_add(h.z, zo), zo >> 2), z) >> 3));
        set_y(d, wrap_add(cam_y(d), wrap_sub(mem_rs32(d + SS_CAM_AIM_Y), cam_y(d)) >> 3));
    } else if (k <= 129) {
        // The centre changes from the here point to the player, around whom ss_cam_swing turns.
        // Over these 70 ticks the radius shrinks from about 128 to about 85.3 and the camera sinks
        // by about 166.4.
        ss_cam_swing(d, static_cast<s32>(0xFFFF63F7u), surplus ? -263 : 179, 0x0002608C);
        ss_ws16(d + SS_CAM_PITCH_OFS, ofs - 68);
    } else if (k <= (surplus ? 379 : 359)) {
        if (surplus)
            ss_cam_swing(d, static_cast<s32>(0xFFFFE5CAu), 18, static_cast<s32>(0xFFFFFBA2u));
        else
            ss_cam_swing(d, static_cast<s32>(0xFFFFE382u), 0, static_cast<s32>(0xFFFFFB41u));
    } else {
        // Saved before the pitch is cleared and state 1 places the camera, so the 15 ticks of
        // smoothing start from the shot's last view.
        ss_cam_save_pose(d);
        const u32 fig = mem_r32(player() + 8);
        ss_ws8(fig + 1, mem_r8(fig + 1) & ~FLAG_EVENT);
        ss_wr(SV_cam_smooth_count, 15);
        set_pitch(d, 0);
        return go(d, 1);
    }
    set_heading(d, look_at_heading(d));
    set_pitch(d, ss_cam_pitch_to_player(d) + mem_rs16(d + SS_CAM_PITCH_OFS) - 2048);
    set_roll(d, 0);
}

void Ss_CamGateMissed(u32 d) {
    const s32 k = ticks_of(d);
    if (k == 0) {
        // The drift runs along the player's heading plus a quarter turn, where the cosine serves X
        // and the negated sine Z. Its full speed of 64.0 a tick less a quarter is 48.0, with 10.0
        // upward.
        const u32 h = static_cast<u32>(mem_rs16(player() + 24));
        const s32 c = wrap_mul(cos_of(h), 256), s = wrap_mul(-sin_of(h), 256);
        ss_ws32(d + SS_CAM_WORK, wrap_sub(c, c >> 2));
        ss_ws32(d + SS_CAM_WORK + 4, -10 * U);
        ss_ws32(d + SS_CAM_WORK + 8, wrap_sub(s, s >> 2));
    }
    ss_ws32(d + SS_CAM_TICKS, k + 1);
    for (u32 i = 0; i < 3; i++) {
        s32 vel = mem_rs32(d + SS_CAM_WORK + 4 * i);
        // The speed loses 1/32 before it is added, and Y gets a further 2.1875 down: on the first
        // tick -10.0 becomes -9.6875 and the camera moves by -7.5. The upward drift thus turns
        // into a fall, and nothing in this routine changes the state.
        vel = wrap_sub(vel, vel >> 5);
        ss_ws32(d + SS_CAM_WORK + 4 * i, vel);
        s32 pos = wrap_add(mem_rs32(d + SS_CAM_X + 4 * i), vel);
        if (i == 1) pos = wrap_add(pos, 0x23000);
        ss_ws32(d + SS_CAM_X + 4 * i, pos);
    }
    set_heading(d, look_at_heading(d));
    set_pitch(d, ss_cam_pitch_to_player(d) - 2560);
    set_roll(d, 0);
}
