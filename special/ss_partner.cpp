// The special stage's partner runner.
#include "special/ss_course.h"
#include "special/ss_figure.h"
#include "special/ss_math.h"
#include "special/ss_obj.h"
#include "special/ss_partner.h"
#include "special/ss_registry.h"
#include "special/ss_runner.h"
#include "special/ss_store.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/wrap.h"

namespace {

// Over the 360 carrying runs this comes to 2160.0 of course distance, and SINK to about 220 of
// height.
constexpr s32 FORWARD = 0x00060000; // 6.0 a run
constexpr s32 SINK = 0x00009C40;    // about 0.61 a run
constexpr u16 PARTNER_GOURAUD = 0x18EB;
constexpr s32 REACH2 = 0x00240000; // 1536.0 squared, in whole units
constexpr s32 BOB_STEP = 1024;
constexpr s32 BOB_SCALE = 8; // the 2.14 sine times 8: at most 2.0 a run
constexpr u8 HELD_BITS = SS_FIGF_HELD_START | SS_FIGF_HELD;

// The states are 0 for carrying, 1 for rising away and 2 for gone; ss_partner_body deletes the
// object on 2.
void set_state(u32 figure, s32 s) {
    ss_w8(figure + SS_FIG_STATE, static_cast<u8>(s));
}

// One run of the countdown while the partner carries the player.
void carry_countdown(u32 figure) {
    const s32 n = static_cast<s16>(mem_rs16(figure + SS_PTF_COUNTDOWN) - 1);
    ss_w16(figure + SS_PTF_COUNTDOWN, static_cast<u16>(n));
    // Testing for exactly 0 makes the release happen in a single run: 360 counts down to 0 on the
    // 360th.
    if (n != 0) return;
    const u32 player = ST_ss_player_figure.addr;
    // Clears the held bits in the player's figure, not the partner's, and keeps its other flags.
    ss_w8(player + SS_FIG_FLAGS, mem_r8(player + SS_FIG_FLAGS) & static_cast<u8>(~HELD_BITS));
    set_state(figure, 1);
}

} // namespace

void Ss_SpawnPartner(void) {
    // The ok result is dropped: with the pool empty, the partner is set up in the scratch record
    // and does not run.
    const u32 data = ss_Obj_Alloc(ss_run_list(1), nullptr) + SS_OBJ_DATA;
    const bool drummlet = ss_rd(SV_ss_partner) != 0;
    if (drummlet)
        ss_init_partner(data, SS_KIND_DRUMMLET, SS_LIST_DRUMMLET, SS_ADDR_Ss_ObjPartnerDrummlet);
    else
        ss_init_partner(data, SS_KIND_WEXLY, SS_LIST_WEXLY, SS_ADDR_Ss_ObjPartnerWexly);
    if (ss_trace)
        v3d_log("special stage: partner %s at %08X", drummlet ? "Drummlet" : "Wexly", data);
}

void ss_init_partner(u32 data, u32 kind, u32 figure_list, u32 routine) {
    ss_w8(data + SS_FD_KIND, static_cast<u8>(kind));
    Ss_ObjMorphStart(data, figure_list, 2);
    ss_w32(data + SS_FD_FIGURE, ST_ss_partner_figure.addr);
    ss_w32(data + SS_FD_MOTION, ST_ss_partner_motion.addr);
    ss_w32(data + SS_FD_POSE, ST_ss_partner_pose.addr);
    // The figure block is wiped before its fields are set, so the writes to it below must stay
    // after this line. The fill also covers the 64 bytes behind the figure.
    ss_fill(ST_ss_partner_figure.addr, 0, SS_FIG_SIZE + 64);
    ss_w32(data + SS_PTD_FORWARD, FORWARD);
    ss_w32(data + SS_PTD_VERT, SINK);
    ss_w32(data + SS_PTD_SIDE, 0);
    // A start entry is two signed whole numbers, distance and then Y, shifted up to 16.16.
    const u32 start = ss_at(ST_ss_partner_starts, ss_stage_entry());
    ss_w32(data + SS_OD_DIST, static_cast<u32>(mem_rs16(start)) << 16);
    ss_w32(data + SS_OD_Y, static_cast<u32>(mem_rs16(start + 2)) << 16);
    // This is heading 0 less a quarter turn, the same offset ss_partner_body applies to the course
    // heading in each run.
    ss_w16(data + SS_OD_ANGLE_Y, 0xC000);
    ss_w16(data + 4, 0);
    ss_w32(data + SS_FD_SCALE, 0x10000);
    ss_w8(ST_ss_partner_figure.addr + SS_FIG_POSE_KIND, 0);
    ss_w8(ST_ss_partner_figure.addr + SS_FIG_MORPH, 0);
    ss_w8(ST_ss_partner_figure.addr + SS_FIG_BLEND, 0);
    ss_w16(ST_ss_partner_figure.addr + SS_FIG_ANIM_QUEUE, 0xFFFF);
    ss_w16(ST_ss_partner_figure.addr + SS_PTF_COUNTDOWN, static_cast<u16>(SS_PARTNER_CARRY_RUNS));
    ss_wr(SV_ss_partner_data, data);
    ss_w16(data + SS_FD_GOURAUD, PARTNER_GOURAUD);
    ss_w8(ST_ss_partner_figure.addr + SS_FIG_FLAGS,
          mem_r8(ST_ss_partner_figure.addr + SS_FIG_FLAGS) | HELD_BITS);
    set_state(ST_ss_partner_figure.addr, 0);
    ss_w16(ST_ss_partner_figure.addr + SS_FIG_ANIM_REQ, 0);
    Ss_ObjFaceSeqRestart(data, ST_ss_partner_figure.addr);
    ss_w32(data - SS_OBJ_DATA + SS_OBJ_ROUTINE, routine);
}

// back reverses the vertical part alone; the distance grows either way. The Y sum is made in 64
// bits and cut to 32, so it wraps without signed overflow.
void ss_partner_advance(u32 data, int back) {
    const s32 v = mem_rs32(data + SS_PTD_VERT);
    const s32 y = mem_rs32(data + SS_OD_Y);
    ss_w32(data + SS_OD_Y,
           static_cast<u32>(back ? y - static_cast<s64>(v) : y + static_cast<s64>(v)));
    ss_w32(data + SS_OD_DIST, static_cast<u32>(wrap_add(mem_rs32(data + SS_OD_DIST),
                                                        mem_rs32(data + SS_PTD_FORWARD))));
}

void ss_partner_body(u32 data, u32 table, ss_skeleton_fn draw) {
    const u32 figure = mem_r32(data + SS_FD_FIGURE);
    const s32 s = static_cast<s8>(mem_r8(figure + SS_FIG_STATE));
    // The table holds signed offsets from its own start, two bytes a state: state 1 reads the word
    // at table + 2. The resulting address is not called but serves as the key of the switch.
    const u32 routine = table + static_cast<u32>(mem_rs16(table + static_cast<u32>(2 * s)));
    switch (routine) {
    case SS_PARTNER_WEXLY_CARRY: {
        ss_partner_advance(data, 0);
        const u32 motion = mem_r32(data + SS_FD_MOTION);
        const u16 phase = static_cast<u16>(mem_r16(motion + SS_PTM_BOB) + BOB_STEP);
        ss_w16(motion + SS_PTM_BOB, phase);
        // The bob is added on top of the steady sinking. A step of 1024 completes a cycle in 64
        // runs, over which the sine's ups and downs cancel.
        ss_w32(data + SS_OD_Y, static_cast<u32>(wrap_add(mem_rs32(data + SS_OD_Y),
                                                         BOB_SCALE * ss_Math_SinTable(phase))));
        carry_countdown(figure);
        break;
    }
    case SS_PARTNER_DRUMMLET_CARRY:
        ss_partner_advance(data, 0);
        carry_countdown(figure);
        break;
    case SS_PARTNER_WEXLY_RISE:
    case SS_PARTNER_DRUMMLET_RISE:
        ss_partner_advance(data, 1);
        // The range is measured against the player; leaving it sets state 2, which is acted on in
        // this same run.
        if (!ss_Obj_WithinRange(data, ss_rd(SV_ss_player_data), REACH2)) set_state(figure, 2);
        break;
    case SS_PARTNER_WEXLY_GONE:
    case SS_PARTNER_DRUMMLET_GONE: set_state(figure, 2); break;
    default:
        if (ss_trace) v3d_log("special stage: partner state %d: no routine at %08X", s, routine);
        break;
    }
    // The state is read again because the switch may just have changed it. A deleted partner must
    // return here, before it is placed and drawn.
    if (static_cast<s8>(mem_r8(figure + SS_FIG_STATE)) == 2) {
        ss_Obj_Delete(data);
        return;
    }
    // Distance is turned into a place on the course, from which X, Z and the heading are taken. Y
    // stays the partner's own, as the states above steer it.
    ss_CoursePosition(data);
    ss_w32(data + SS_OD_X, static_cast<u32>(ss_rd(SV_ss_course_x)));
    ss_w32(data + SS_OD_Z, static_cast<u32>(ss_rd(SV_ss_course_z)));
    ss_w16(data + SS_OD_ANGLE_Y, static_cast<u16>(ss_rd(SV_ss_course_heading) - 0x4000));
    // The lists are local: the setup fills them for this run's pose and the draw uses them before
    // the function returns.
    ss_figure_lists lists{};
    Ss_ObjModelSetup(data, figure, &lists);
    draw(data, &lists);
}

// The two partners differ just in their state table and skeleton routine; the table in turn
// decides whether the carry bobs.
void Ss_ObjPartnerWexly(u32 data) {
    ss_partner_body(data, ST_ss_partner_states_wexly.addr, Ss_ObjDrawSkeletonB);
}

void Ss_ObjPartnerDrummlet(u32 data) {
    ss_partner_body(data, ST_ss_partner_states_drummlet.addr, Ss_ObjDrawSkeletonC);
}
