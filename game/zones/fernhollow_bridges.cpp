// The two bridges of zone 1's first act: their sag under the hero, the bridge sound, how far he
// sinks, the two rain triggers of the act's map, and their planks, posts, edges and rail.
#include "game/zones/zones.h"

#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/zones/fernhollow_local.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "sound/snd_lib.h"

namespace {

// Keeps back and front sag values at nine points that both bridges share. On each update that
// works the bridges, the hero's cell picks one, his weight pulls the point under him towards a
// target and smoothing spreads the dip; with him on neither, smoothing runs alone. The sag under
// him becomes a sink height, stored negated for both bridges. The drawing functions only read
// these points, so planks, posts and rail bend together.
constexpr s32 FIRST_ROW = 69, LAST_ROW_STEP = 6;
constexpr s32 STEP_MAX = 46, MOVE_MIN = 6;
// Within 2 to 13 both sides take a share of the load. The divisor 11 in work_bridge is the
// difference of these two and has to change with them.
constexpr s32 LATERAL_MAX = 13, LATERAL_MIN = 2;

struct bridge {
    s32 column, lateral_base;
};
constexpr bridge k_bridges[2] = {{77, -616}, {89, -712}};

struct trigger {
    s32 column, row, total, buildup, blend;
};
constexpr trigger k_triggers[2] = {{59, 24, 3600, 1800, 255}, {80, 44, 5400, 2700, 128}};

u32 point(u32 k) {
    return gt_at(GT_bridge_points, k);
}
u16 sag(u32 k, u32 side) {
    return mem_r16(point(k) + side);
}
void set_sag(u32 k, u32 side, u16 v) {
    mem_w16(point(k) + side, v);
}

// Each side: sag(k) = (sag(k) + 2 sag(k - 1) + 2 sag(k + 1)) / 5 from point 1 to 7, the sum
// an unsigned 16-bit value.
void smooth(void) {
    constexpr u32 sides[2] = {FH_BPT_BACK, FH_BPT_FRONT};
    for (u32 side : sides)
        for (u32 k = 1; k < FH_BRIDGE_POINTS - 1; k++) {
            // sag(k - 1) already holds this pass's result, so a dip of 0, 100, 0 at points 1 to 3
            // with zeros around it becomes 40, 36, 14. Points 0 and 8 are read but not written:
            // they are the fixed ends.
            const u16 sum =
                static_cast<u16>(sag(k, side) + 2 * sag(k - 1, side) + 2 * sag(k + 1, side));
            set_sag(k, side, static_cast<u16>(sum / 5));
        }
}

// Moves v by at most 46 a call and lands exactly on the target once within that distance: from 100
// to 200 it goes 146, 192, 200.
u16 towards(u16 v, s32 target) {
    const s32 now = v;
    if (now < target - STEP_MAX) return static_cast<u16>(now + STEP_MAX);
    if (now > target + STEP_MAX) return static_cast<u16>(now - STEP_MAX);
    return static_cast<u16>(target);
}

// Steps 4 to 8 for the hero on bridge b; 1 when a sag moved by more than 6.
int work_bridge(const bridge &b, s32 row) {
    u8 kept[2][FH_BRIDGE_POINTS];
    for (u32 k = 1; k < FH_BRIDGE_POINTS - 1; k++) {
        kept[0][k] = static_cast<u8>(sag(k, FH_BPT_BACK));
        kept[1][k] = static_cast<u8>(sag(k, FH_BPT_FRONT));
    }
    s32 n = (mem_rs16(GT_player_rec.addr + PLAYER_REC_X) >> 2) + b.lateral_base;
    if (n > LATERAL_MAX) n = LATERAL_MAX;
    const s32 m = n < LATERAL_MIN ? LATERAL_MIN : n;
    // The two shares add up to 16: at m = 2 the targets are 14r at the back and 2r in front, at m
    // = 13 they are 3r and 13r.
    const s32 o = 16 - m;
    // Rows 69 to 75 give points 1 to 7, so neither fixed end is loaded and p - 1 below stays at 0
    // or more.
    const u32 p = static_cast<u32>(row - (FIRST_ROW - 1));
    const s32 r = mem_rs32(gt_at(GT_bridge_sag_rows, static_cast<u32>(row - FIRST_ROW)));
    if (mem_r16(GT_player_rec.addr + PLAYER_REC_GROUND) != 0) {
        set_sag(p, FH_BPT_BACK, towards(sag(p, FH_BPT_BACK), r * o));
        set_sag(p, FH_BPT_FRONT, towards(sag(p, FH_BPT_FRONT), r * m));
    }
    smooth();

    int moved = 0;
    for (u32 k = 1; k < FH_BRIDGE_POINTS - 1; k++) {
        const s32 db = static_cast<s32>(sag(k, FH_BPT_BACK)) - kept[0][k];
        const s32 df = static_cast<s32>(sag(k, FH_BPT_FRONT)) - kept[1][k];
        if (db > MOVE_MIN || db < -MOVE_MIN || df > MOVE_MIN || df < -MOVE_MIN) moved = 1;
    }

    const s32 s = (sag(p, FH_BPT_BACK) + sag(p, FH_BPT_FRONT)) >> 3;
    const s32 u = (sag(p - 1, FH_BPT_BACK) + sag(p - 1, FH_BPT_FRONT)) >> 3;
    const s32 w = m - 2;
    // The weight on the sag runs in a straight line from o to m across the bridge: 14 at m = 2, 8
    // in the middle at m = 8, 13 at m = 13.
    const s32 x1 = u * o + u * w * (m - o) / 11;
    const s32 x2 = s * o + s * w * (m - o) / 11;
    // t counts eighths of the 32-unit cell, so the sink slides from point p - 1 to p instead of
    // jumping when the row changes.
    const s32 t = (mem_rs16(GT_player_rec.addr + PLAYER_REC_Y) >> 2) & 7;
    const s32 sink = (x1 + (x2 - x1) * t / 8) / 8;
    gv_wr(GV_bridge_height, gv_rd(GV_bridge_height) + static_cast<u32>(sink));
    return moved;
}

void run_triggers(s32 col, s32 row) {
    for (const trigger &t : k_triggers) {
        // While the mode is 1 nothing is rewritten, so standing on the cell does not restart the
        // counters.
        if (col != t.column || row != t.row || gv_rd(GV_weather_mode) == 1) continue;
        gv_wr(GV_weather_mode, 1);
        gv_wr(GV_weather_total, t.total);
        gv_wr(GV_weather_buildup, t.buildup);
        gv_wr(GV_weather_ramp, 0);
        gv_wr(GV_weather_count, 0);
        gv_wr(GV_blend_target, t.blend);
    }
}

s32 px(u32 k) {
    return mem_rs16(point(k) + FH_BPT_X);
}
s32 py(u32 k) {
    return mem_rs16(point(k) + FH_BPT_Y);
}
s32 origin_x(u32 b) {
    return mem_rs16(gt_at(GT_bridge_origins, b));
}
s32 origin_y(u32 b) {
    return mem_rs16(gt_at(GT_bridge_origins, b) + 2);
}

// A rail post between points q and p: rows of their top at tq, tp; the short post for n = 8
// and odd n, the tall one for the others.
void post(u32 n, s32 xq, s32 xp, s32 tq, s32 tp) {
    const bool short_post = n == 8 || (n & 1);
    const fh_quad q = {{xq, xp, xp, xq},
                       {tq - 32, tp - 32, short_post ? tp - 16 : tp, short_post ? tq - 16 : tq}};
    fh_distorted(0x08A0, 0, short_post ? 0x6500 : 0x6580, short_post ? 0x0410 : 0x0420, q);
}

} // namespace

void G_Kor_UpdateBridges(void) {
    gv_wr(GV_bridge_height, 0);
    const s32 col = mem_rs32(GT_player_rec.addr + PLAYER_REC_X) >> 21;
    const s32 row = mem_rs32(GT_player_rec.addr + PLAYER_REC_Y) >> 21;
    const u16 layout = gv_rd(GV_map_layout);
    if (layout != FH_LAYOUT_1A && layout != FH_LAYOUT_2B) {
        mem_w16(gt_at(GT_bridge_sink, 0), 0);
        mem_w16(gt_at(GT_bridge_sink, 1), 0);
        return;
    }
    if (layout == FH_LAYOUT_1A && !port_pel_skip(1)) {
        int moved = 0, on = 0;
        for (const bridge &b : k_bridges) {
            // The unsigned cast turns rows before 69 into huge numbers, so one comparison accepts
            // just 69 to 75.
            const bool here = (col == b.column || col == b.column + 1) &&
                              static_cast<u32>(row - FIRST_ROW) <= LAST_ROW_STEP;
            if (!here) continue;
            on = 1;
            moved |= work_bridge(b, row);
        }
        // work_bridge smooths by itself; a second pass in the same update would flatten the dip
        // faster.
        if (!on) smooth();
        if (moved && !port_pel_skip(2)) SND_StartSeq(1, 1, 9, 0);
    }
    run_triggers(col, row);
    // Negated modulo 65536: a height of 5 is stored as 0xFFFB.
    const u16 sink = static_cast<u16>(-static_cast<u16>(gv_rd(GV_bridge_height)));
    mem_w16(gt_at(GT_bridge_sink, 0), sink);
    mem_w16(gt_at(GT_bridge_sink, 1), sink);
}

void fh_bridges_draw(s32 sx, s32 sy) {
    for (u32 b = 0; b < 2; b++) {
        const s32 x0 = origin_x(b) - sx, y0 = origin_y(b) - sy;
        auto back = [&](u32 k) { return y0 + py(k) + (sag(k, FH_BPT_BACK) >> 2); };
        auto front = [&](u32 k) { return y0 + py(k) + (sag(k, FH_BPT_FRONT) >> 2); };
        for (u32 n = FH_BRIDGE_POINTS - 1; n >= 1; n--) {
            const u32 p = n, q = n - 1;
            const s32 xp = x0 + px(p), xq = x0 + px(q);
            if (!fh_fits(xp, port_wide_extra(), 99, 498) || static_cast<u32>(back(p) + 99) > 398u)
                continue;
            const s32 v = 16 + (sag(q, FH_BPT_FRONT) >> 3) - (sag(q, FH_BPT_BACK) >> 3);
            // Multiplying by 0x421 copies v into three 5-bit fields, making a grey. A level plank
            // gives 16; front sag 56 with back sag 8 gives 22 and 0xDAD6. A v outside 0 to 31
            // would spill into the next field.
            const u16 c = static_cast<u16>(0x8000u | static_cast<u32>(v * 0x421));
            const u16 colours[4] = {c, c, c, c};
            const fh_quad plank = {{xq, xp, xp + 72, xq + 72},
                                   {back(q), back(p), front(p) + 36, front(q) + 36}};
            fh_shaded(0x08AC, 0x6650, 0x0440, plank, colours);
            if (b == 1) post(n, xq, xp, back(q), back(p));
            // The edge is 20 deep on a level plank; 64 more sag in front than at the back makes it
            // 18.
            const s32 d =
                ((static_cast<s32>(sag(p, FH_BPT_BACK)) - sag(p, FH_BPT_FRONT)) >> 5) + 20;
            const fh_quad edge = {
                {xq + 72, xp + 72, xp + 72 + (d >> 2), xq + 72 + (d >> 2)},
                {front(q) + 36, front(p) + 36, front(p) + 36 + d, front(q) + 36 + d}};
            fh_distorted(0x08A0, 0, 0x6540, 0x0410, edge);
        }
    }
}

void fh_bridge_front_rail(s32 sx, s32 sy) {
    // The 36 here and the 72 below have to match the plank's front corners in fh_bridges_draw, or
    // the posts part from the planks.
    const s32 x0 = origin_x(1) - sx, y0 = origin_y(1) - sy + 36;
    auto front = [&](u32 k) { return y0 + py(k) + (sag(k, FH_BPT_FRONT) >> 2); };
    for (u32 n = FH_BRIDGE_POINTS - 1; n >= 1; n--) {
        const u32 p = n, q = n - 1;
        const s32 xp = x0 + px(p), xq = x0 + px(q);
        if (!fh_fits(xp, port_wide_extra(), 99, 498) || static_cast<u32>(front(p) + 99) > 398u)
            continue;
        post(n, xq + 72, xp + 72, front(q), front(p));
    }
}
