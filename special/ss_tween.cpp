// The in-between tick's substitutes: half steps of the course objects, colour cycles and
// figure poses.
#include "special/ss_course.h"
#include "special/ss_figure.h"
#include "special/ss_goal.h"
#include "special/ss_items.h"
#include "special/ss_math.h"
#include "special/ss_obj.h"
#include "special/ss_registry.h"
#include "special/ss_store.h"
#include "special/ss_tween.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

#include <cstring>

// Computes the state half-way between two stage ticks. ss_tween_begin empties the lists of stepped
// colour cycles and recorded figures, then ss_tween_object picks a half step by an object's
// routine address and writes it straight into the object's data or the colour blocks. Figures take
// two stages: ss_tween_object only records their present pose, and ss_tween_figure later steps the
// animation on trial, restores it and writes the average. State writes made here go through the
// tracked store.
int ss_tween;

namespace {

// The colour cycles the objects step in their logic ticks: record, phase, colour block, groups.
struct tw_cycle {
    // A group is four 16-bit colours, so 16 groups cover 64 words of the colour block.
    u32 record, phase, colours, groups;
};
// Both wheel cycles share one phase and one colour block; only the record of colours differs.
constexpr tw_cycle TW_CC_WHEEL_SHORT = {ST_ss_cc_wheel_short.addr, SV_ss_cc_wheel_phase.addr,
                                        0x25C0D738u, 16};
constexpr tw_cycle TW_CC_WHEEL_MET = {ST_ss_cc_wheel_met.addr, SV_ss_cc_wheel_phase.addr,
                                      0x25C0D738u, 16};
constexpr tw_cycle TW_CC_GLOW = {ST_ss_cc_glow.addr, SV_ss_cc_glow_phase.addr, 0x25C0D948u, 48};
constexpr tw_cycle TW_CC_SPINNER = {ST_ss_cc_spinner.addr, SV_ss_cc_spinner_phase.addr, 0x25C0DFB0u,
                                    48};
constexpr tw_cycle TW_CC_GOAL = {ST_ss_goal_cycle.addr, SV_ss_goal_cycle_phase.addr, 0x25C0D638u,
                                 14};
constexpr u32 TW_CC_MAX_GROUPS = 48;

// Half of each object's own step per stage frame.
constexpr u16 TW_BOBBER_PHASE = 256;
// Not a step but a scale: the sine times this is the bobber's height offset from its base.
constexpr s32 TW_BOBBER_SWING = 384;
constexpr u16 TW_BOBBER_TURN = 512;
constexpr u16 TW_WHEEL_TURN = 512;
constexpr u16 TW_TUMBLE = 128;
constexpr u16 TW_SPINNER_TURN = 256;
constexpr u16 TW_GOAL_SPIN = 256;
// The full step; half_sign halves it after applying the limit.
constexpr s32 TW_SIGN_GROW = 4;
constexpr s32 TW_SIGN_FULL = 256;
constexpr u32 TW_SCATTER_OFFSET = 0;  // i32 sideways offset
constexpr u32 TW_SCATTER_HEIGHT = 4;  // i32 height
constexpr u32 TW_SCATTER_LAG = 8;     // i32 distance fallen behind
constexpr u32 TW_SCATTER_SIDE_V = 32; // i32 sideways speed
constexpr u32 TW_SCATTER_VERT_V = 36; // i32 vertical speed
constexpr u32 TW_SCATTER_HALF_LAG = 0x28000u;
// Added whole to the vertical speed before that sum is halved.
constexpr u32 TW_SCATTER_GRAVITY = 0x20000u;
constexpr u32 TW_FLASH_FRAME = 64; // i32
constexpr s32 TW_FLASH_LAST = 15;
constexpr u32 TW_COURSE_BYTES_AT =
    SV_ss_course_pitch.addr; // where the course place leaves its results
constexpr u32 TW_COURSE_BYTES = 18;

constexpr u32 TW_MAX_CYCLES = 8;
constexpr u32 TW_MAX_FIGURES = 4;
constexpr u32 TW_POSE_BYTES = 102;

// --- In-between bookkeeping, for the present in-between tick ---
u32 s_ccyc[TW_MAX_CYCLES];
u32 s_nccyc;
struct tw_figure {
    u32 data;
    u32 variant;
    u8 pose[TW_POSE_BYTES];
};
tw_figure s_fig[TW_MAX_FIGURES];
u32 s_nfig;

void add16(u32 a, u16 v) {
    ss_w16(a, static_cast<u16>(mem_r16(a) + v));
}

void half_cycle(const tw_cycle &c) {
    ss_ccyc_half(c.record, c.phase, c.colours, c.groups);
}

// Keeps the pose as it stands now, with the pose kind less its top bit, under the object's data
// address. A fifth figure in one tick is dropped and so gets no half pose.
void record_figure(u32 data) {
    if (s_nfig >= TW_MAX_FIGURES) return;
    tw_figure &f = s_fig[s_nfig++];
    f.data = data;
    f.variant = mem_r8(mem_r32(data + SS_FD_FIGURE) + SS_FIG_POSE_KIND) & 0x7Fu;
    mem_read(f.pose, mem_r32(data + SS_FD_POSE), TW_POSE_BYTES);
}

void half_bobber(u32 data) {
    add16(data + SS_OD_PHASE, TW_BOBBER_PHASE);
    const s32 s = ss_Math_SinTable(mem_r16(data + SS_OD_PHASE));
    ss_w32(data + SS_OD_Y, mem_r32(data + SS_OD_KIND_WORD) +
                               static_cast<u32>(s) * static_cast<u32>(TW_BOBBER_SWING));
    // Adding 0 - 512 in 16 bits turns the angle backwards, wrapping at a full turn.
    add16(data + SS_OD_ANGLE_Y, static_cast<u16>(0u - TW_BOBBER_TURN));
}

void half_tumble(u32 data) {
    add16(data + SS_OD_ANGLE_X, TW_TUMBLE);
    add16(data + SS_OD_ANGLE_Y, TW_TUMBLE);
    add16(data + SS_OD_ANGLE_Z, TW_TUMBLE);
}

// Placed anew from the player's course place and moved half-way there; the course results in
// ss_work are put back, the sparkle's own course place stays.
void half_sparkle(u32 data) {
    if (mem_rs16(data + SS_TSPARKLE_LIFE) < static_cast<s16>(ss_rd(SV_ss_sparkle_speed))) return;
    // ss_tsparkle_place leaves its results in these shared bytes, so they are saved before the
    // call and written back after it.
    u8 course[TW_COURSE_BYTES];
    mem_read(course, TW_COURSE_BYTES_AT, TW_COURSE_BYTES);
    u32 old[3];
    for (u32 k = 0; k < 3; k++) old[k] = mem_r32(data + SS_OD_X + 4 * k);
    ss_tsparkle_place(data);
    for (u32 k = 0; k < 3; k++) {
        const u32 now = mem_r32(data + SS_OD_X + 4 * k);
        // The difference is signed and its shift rounds down: from 100 to 105 gives 102, from 100
        // to 95 gives 97.
        const s32 d = static_cast<s32>(now - old[k]) >> 1;
        ss_w32(data + SS_OD_X + 4 * k, old[k] + static_cast<u32>(d));
    }
    ss_write(TW_COURSE_BYTES_AT, course, TW_COURSE_BYTES);
}

void half_sign(u32 data) {
    if (mem_r32(data + SS_SIGN_WAIT) != 1) return;
    const s32 s = mem_rs16(data + SS_OD_ANGLE_X);
    // Limiting before halving keeps the sign from passing full size: 254 aims at 256 and lands on
    // 255.
    const s32 next = s + TW_SIGN_GROW < TW_SIGN_FULL ? s + TW_SIGN_GROW : TW_SIGN_FULL;
    ss_ws16(data + SS_OD_ANGLE_X, s + ((next - s) >> 1));
}

// Half a step back, so that the draw tick's own full step ends half-way.
void half_scatter(u32 data) {
    ss_w32(data + TW_SCATTER_LAG, mem_r32(data + TW_SCATTER_LAG) - TW_SCATTER_HALF_LAG);
    const s32 side = mem_rs32(data + TW_SCATTER_SIDE_V) >> 1;
    ss_w32(data + TW_SCATTER_OFFSET, mem_r32(data + TW_SCATTER_OFFSET) - static_cast<u32>(side));
    // The speed fields are only read, so the object's own step still finds them unchanged.
    const s32 vert = static_cast<s32>(mem_r32(data + TW_SCATTER_VERT_V) + TW_SCATTER_GRAVITY) >> 1;
    ss_w32(data + TW_SCATTER_HEIGHT, mem_r32(data + TW_SCATTER_HEIGHT) - static_cast<u32>(vert));
}

int half_flash(u32 data) {
    const s32 frame = mem_rs32(data + TW_FLASH_FRAME);
    if (frame > TW_FLASH_LAST) return 0;
    // Doubled numbering puts the in-between pictures on odd numbers: frame 0 draws 1 and frame 15
    // draws 31.
    ss_hitflash_draw(data, 2 * frame + 1);
    return 1;
}

} // namespace

// Must run before the first ss_tween_object of each in-between tick, or cycles stepped last time
// would be skipped and old poses reused.
void ss_tween_begin(void) {
    s_nfig = 0;
    s_nccyc = 0;
}

// Returns 1 only when a hit flash was drawn here; every other case returns 0.
int ss_tween_object(u32 routine, u32 data) {
    switch (routine & MEM_MASK) {
    case SS_ADDR_Ss_ObjPlayer:
    case SS_ADDR_Ss_ObjPartnerWexly:
    case SS_ADDR_Ss_ObjPartnerDrummlet: record_figure(data); return 0;
    case SS_ADDR_Ss_ObjBobber: half_bobber(data); return 0;
    case SS_ADDR_Ss_ObjWheel:
        // The kind word differs by object: a 16-bit turn for wheel and spinner, the 32-bit base
        // height for the bobber.
        add16(data + SS_OD_KIND_WORD, TW_WHEEL_TURN);
        half_cycle(ss_rd(SV_ss_rings) < static_cast<u16>(ss_rd(SV_ss_quota_first))
                       ? TW_CC_WHEEL_SHORT
                       : TW_CC_WHEEL_MET);
        return 0;
    case SS_ADDR_Ss_ObjTumbler:
    case SS_ADDR_Ss_ObjTumblerB: half_tumble(data); return 0;
    case SS_ADDR_Ss_ObjGlowTumbler:
        half_tumble(data);
        half_cycle(TW_CC_GLOW);
        return 0;
    case SS_ADDR_Ss_ObjSpinner:
        add16(data + SS_OD_KIND_WORD, TW_SPINNER_TURN);
        half_cycle(TW_CC_SPINNER);
        return 0;
    case SS_ADDR_Ss_TrailSparkle: half_sparkle(data); return 0;
    case SS_ADDR_Ss_ObjSign: half_sign(data); return 0;
    case SS_ADDR_Ss_ObjGoal:
        add16(data + SS_GOAL_SPIN, TW_GOAL_SPIN);
        half_cycle(TW_CC_GOAL);
        return 0;
    case SS_ADDR_RingScatter: half_scatter(data); return 0;
    case SS_ADDR_HitFlash: return half_flash(data);
    default: return 0;
    }
}

// Averages each 5-bit field apart, so no carry reaches its neighbour: 10 and 13 give 11. Bit 15
// comes from the blended colour.
u16 ss_tween_half_colour(u16 kept, u16 blended) {
    u32 out = blended & 0x8000u;
    for (u32 shift = 0; shift < 15; shift += 5) {
        const u32 a = (kept >> shift) & 0x1Fu, b = (blended >> shift) & 0x1Fu;
        out |= ((a + b) >> 1) << shift;
    }
    return static_cast<u16>(out);
}

void ss_ccyc_half(u32 record, u32 phase, u32 colours, u32 groups) {
    // A cycle already stamped with the present vertical blank count is left alone.
    if (mem_r32(record + SS_CC_STAMP) == ss_rd(SV_ss_vblank_count)) return;
    // Several objects can share a record; averaging again would carry the colours past half-way.
    for (u32 i = 0; i < s_nccyc; i++)
        if (s_ccyc[i] == record) return;
    if (s_nccyc < TW_MAX_CYCLES) s_ccyc[s_nccyc++] = record;
    // Keeps the copy below within its 192 words.
    if (groups > TW_CC_MAX_GROUPS) groups = TW_CC_MAX_GROUPS;
    const u32 words = 4 * groups;
    u16 kept[4 * TW_CC_MAX_GROUPS];
    for (u32 i = 0; i < words; i++) kept[i] = mem_r16(colours + 2 * i);
    const u32 ph = mem_r32(phase);
    // The high half of the phase picks the entry and the next three bits the weight: 0x0002A000
    // gives entry 2, weight 5. Entry k + 1 is read too, so it must exist. The phase itself is not
    // advanced.
    const u32 k = ph >> 16, w = (ph >> 13) & 7u;
    const u32 entry = record + 8 + SS_CC_ENTRY_SIZE * k;
    ss_Pal_Blend(groups, colours, mem_r32(entry + SS_CC_ENTRY_SIZE + SS_CC_ENTRY_BLOCK),
                 mem_r32(entry + SS_CC_ENTRY_BLOCK), w);
    // The blend has overwritten the colours in place, so each is read back and averaged with its
    // kept value.
    for (u32 i = 0; i < words; i++)
        ss_w16(colours + 2 * i, ss_tween_half_colour(kept[i], mem_r16(colours + 2 * i)));
}

void ss_tween_half_pose(const u8 *p0, const u8 *p2, u8 *out) {
    for (u32 k = 0; k < 3; k++) {
        const u32 a = be32_load(p0 + 4 * k), b = be32_load(p2 + 4 * k);
        const s32 d = static_cast<s32>(b - a) >> 1;
        be32_store(out + 4 * k, a + static_cast<u32>(d));
    }
    for (u32 i = 0; i < SS_POSE_WORDS; i++) {
        const u32 o = SS_POSE_ANGLES + 2 * i;
        const u16 a = be16_load(p0 + o), b = be16_load(p2 + o);
        // Taking the difference as signed 16 bits goes the short way round: 0xFF00 to 0x0100
        // differs by 0x200 and gives 0x0000.
        const s32 d = static_cast<s16>(static_cast<u16>(b - a)) >> 1;
        be16_store(out + o, static_cast<u16>(a + static_cast<u16>(d)));
    }
}

// Leaves the setup untouched unless a half pose is written.
void ss_tween_figure(u32 data, u32 figure, ss_figure_lists *setup) {
    const tw_figure *f = nullptr;
    for (u32 i = 0; i < s_nfig && !f; i++)
        if (s_fig[i].data == data) f = &s_fig[i];
    if (!f) return;
    // Poses of different kinds are not averaged.
    if ((mem_r8(figure + SS_FIG_POSE_KIND) & 0x7Fu) != f->variant) return;
    static const u8 zero[TW_POSE_BYTES] = {};
    if (std::memcmp(f->pose, zero, TW_POSE_BYTES) == 0) return;
    const u32 pose = mem_r32(data + SS_FD_POSE);
    u8 fig_keep[SS_FIG_SIZE], pose_keep[SS_POSE_SIZE];
    // Ss_AnimPoseStep works on the live figure, pose and flags, so all three are saved first and
    // restored once its result is copied out.
    mem_read(fig_keep, figure, SS_FIG_SIZE);
    mem_read(pose_keep, pose, SS_POSE_SIZE);
    const u8 flags_keep = ss_rd(SV_ss_pose_flags);
    Ss_AnimPoseStep(data, figure);
    u8 p2[TW_POSE_BYTES], half[TW_POSE_BYTES];
    mem_read(p2, pose, TW_POSE_BYTES);
    ss_write(figure, fig_keep, SS_FIG_SIZE);
    ss_write(pose, pose_keep, SS_POSE_SIZE);
    ss_wr(SV_ss_pose_flags, flags_keep);
    ss_tween_half_pose(f->pose, p2, half);
    if (std::memcmp(half, pose_keep, TW_POSE_BYTES) == 0) return;
    ss_write(pose, half, TW_POSE_BYTES);
    ss_wr(SV_ss_pose_flags, 0);
    setup->angles = pose + SS_POSE_ANGLES;
}
