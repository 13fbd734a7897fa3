// The final fight played by the pad: the kit's road arena (a floor at the boss's height) and the
// pilot that stomps the boss in each step from the floor.
#include "tests/support/zone_kit.h"

#include "game/records/gvars.h"
#include "game/records/lastbout_work.h"
#include "game/records/player_rec.h"
#include "host/mem.h"

#include <algorithm>
#include <cstdlib>

void zk_lastbout_road_image(bool fresh) {
    if (fresh) zk_reset();
    zk_lastbout_arena(ZK_LASTBOUT_ROAD_FLOOR);
    zk_lastbout_late({{600, 8, -40, 20 * 52}, {640, -20, 30, 21 * 52}});
    mem_w32(gt_at(GT_sprobj_template_ptrs, 16), ZK_TEMPLATE);
}

namespace {

constexpr u32 P = GT_player_rec.addr, LW = GT_level_work.addr;
constexpr u8 UP = 0x01, DOWN = 0x02, LEFT = 0x04, RIGHT = 0x08, JUMP = 0x20;
// The stomp's reach (a radius of 31) and heights over the boss (32 to 64 above it).
constexpr s32 REACH = 31, ABOVE_LOW = 32, ABOVE_HIGH = 64;
// He waits this far from the boss's centre, enters its reach only while at least IN_ABOVE over
// it, and steps back out to OUT while lower; on the way to where he waits he goes round the
// boss this far from it.
constexpr s32 STAND = 42, IN_ABOVE = 34, OUT = 38, ROUND = 60;
// The jump off the flat floor: 5.25 a frame up, 0.25 less each frame (57 units high, 43 frames).
constexpr s32 JUMP_V = 0x54000, JUMP_G = 0x4000, JUMP_FRAMES = 43;
// Frames from the jump until he is in reach from where he stands, as the air steering takes him;
// the stomp comes before his last LATE frames in the air.
constexpr s32 ENTRY_FRAMES = 15, LATE = 8;
// The hero's slow-down a frame when no direction is held (16.16): on the floor, in the air.
// He is driven at most at RUN (beyond his top speed: pushed all the way) and AIR, and no faster
// than lets him stop where he is sent, within NEAR of it.
constexpr s32 FLOOR_DRAG = 608 << 4, AIR_DRAG = 352 << 4, RUN = 0x60000, AIR = 0x18000;
constexpr s32 NEAR = 4, STILL = 0x8000, TURN = 32, AGAIN = 0x8000;

// Where he stands for each step and where he comes down over the boss, from the boss's centre
// (off the closed gates' cells beside it), and the places he goes to during its hit reaction
// and walk on: past the threshold to the next step's part of the arena, clear of the gates'
// cells and of the boss's reach.
struct step_plan {
    s16 stand_dx, stand_dy, over_dx, over_dy;
    s16 route[3][2];
    u32 legs;
};
constexpr step_plan STEPS[5] = {
    {0, -STAND, 0, -10, {{2300, 1740}}, 1},
    {0, STAND, -6, 10, {{2330, 1665}, {2250, 1575}}, 2},
    {30, 30, 0, 0, {{2130, 1660}, {1690, 1690}}, 2},
    {0, STAND, 0, 0, {{1760, 1980}}, 1},
    {-30, -30, 0, 0, {{2420, 1990}}, 1},
};

s32 hero(u32 f) {
    return mem_rs16(P + f);
}

s64 isqrt(s64 v) {
    if (v <= 0) return 0;
    s64 r = 1;
    while (r * r <= v) r <<= 1;
    s64 lo = r >> 1, hi = r;
    while (hi - lo > 1) {
        const s64 m = (lo + hi) / 2;
        (m * m <= v ? lo : hi) = m;
    }
    return lo;
}

// The eight pad directions as unit steps, and their bits.
constexpr s32 DIRS[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
u8 dir_bits(u32 i) {
    u8 pad = 0xFF;
    if (DIRS[i][0] > 0) pad &= ~RIGHT;
    if (DIRS[i][0] < 0) pad &= ~LEFT;
    if (DIRS[i][1] > 0) pad &= ~DOWN;
    if (DIRS[i][1] < 0) pad &= ~UP;
    return pad;
}
// The hero turns toward the direction held a little each frame: the one nearest to (dx, dy),
// or the last one while it stays within about 35 degrees of it (so that he does not swing
// between two).
u32 dir_of(s32 dx, s32 dy, u32 last) {
    const s64 len = isqrt(static_cast<s64>(dx) * dx + static_cast<s64>(dy) * dy);
    const auto cos1000 = [&](u32 i) {
        const s64 dot = static_cast<s64>(DIRS[i][0]) * dx + static_cast<s64>(DIRS[i][1]) * dy;
        return dot * 1000 * (DIRS[i][0] && DIRS[i][1] ? 707 : 1000) / 1000 / std::max<s64>(1, len);
    };
    if (last < 8 && cos1000(last) >= 819) return last;
    u32 best = 0;
    for (u32 i = 1; i < 8; i++)
        if (cos1000(i) > cos1000(best)) best = i;
    return best;
}

// Toward (dx, dy) off him: the direction held while his speed toward it is below what lets him
// stop there by letting go (drag a frame, at most top), nothing held otherwise.
u8 drive(zk_lastbout_pad &s, s32 dx, s32 dy, s32 drag, s32 top, bool stop = true) {
    const s64 dist = isqrt(static_cast<s64>(dx) * dx + static_cast<s64>(dy) * dy);
    if (dist <= NEAR) return 0xFF;
    const s64 vt = (static_cast<s64>(mem_rs32(P + PLAYER_REC_VX)) * dx +
                    static_cast<s64>(mem_rs32(P + PLAYER_REC_VY)) * dy) /
                   dist;
    const s64 want = stop ? std::min<s64>(top, isqrt(3 * drag * (dist - NEAR) / 2 * 0x10000)) : top;
    // Pushed on up to that speed, and pushed again only once well below it: the pad changes
    // seldom (a replay's input script holds a limited number of changes).
    const bool pushing = (gv_rd(GV_pad_byte) & 0x0F) != 0x0F;
    if (vt >= want - (pushing ? 0 : AGAIN)) return 0xFF;
    s.dir = dir_of(dx, dy, s.dir);
    return dir_bits(s.dir);
}

// To (x, y) on the floor, round the boss at (bx, by) when it stands in the way.
u8 walk_to(zk_lastbout_pad &s, s32 x, s32 y, s32 bx, s32 by, bool stop = true) {
    const s32 hx = hero(PLAYER_REC_X), hy = hero(PLAYER_REC_Y);
    const s64 ax = hx - bx, ay = hy - by, tx = x - bx, ty = y - by;
    const s64 ha = isqrt(ax * ax + ay * ay), ta = isqrt(tx * tx + ty * ty);
    // More than 45 degrees round it from here: a point ROUND from it, 45 degrees on.
    if (ha > 0 && ta > 0 && (ax * tx + ay * ty) * 1000 < 707 * ha * ta) {
        const s64 cross = ax * ty - ay * tx, c = 707, sn = cross >= 0 ? 707 : -707;
        const s64 rx = (ax * c - ay * sn) / 1000, ry = (ax * sn + ay * c) / 1000;
        x = static_cast<s32>(bx + rx * ROUND / ha);
        y = static_cast<s32>(by + ry * ROUND / ha);
    }
    return drive(s, x - hx, y - hy, FLOOR_DRAG, RUN, stop);
}

// His height over the floor k frames into a jump held while he rises.
s32 jump_height(s32 k) {
    return (JUMP_V * k - JUMP_G * k * (k - 1) / 2) >> 16;
}

// Whether a jump now, with the boss's height going on as it moves now, takes him into its
// reach high enough and brings him down through its stomp heights before he lands.
bool jump_now(s32 over, s32 rate) {
    const auto above = [&](s32 k) { return over + jump_height(k) - rate * k; };
    if (above(ENTRY_FRAMES) < IN_ABOVE + 4) return false;
    for (s32 k = ENTRY_FRAMES; k < JUMP_FRAMES - LATE; k++)
        if (above(k) <= ABOVE_HIGH - 2 && above(k) >= ABOVE_LOW + 2) return true;
    return false;
}

} // namespace

u8 zk_lastbout_pilot(zk_lastbout_pad &s) {
    const s32 bx = mem_rs16(LW + LASTBOUT_X), by = mem_rs16(LW + LASTBOUT_Y);
    const s32 bz = mem_rs16(LW + LASTBOUT_Z);
    const s32 rate = s.seen ? bz - s.last_z : 0;
    s.last_z = static_cast<s16>(bz);
    s.seen = true;
    const u16 state = mem_r16(LW + LASTBOUT_STATE);
    if (mem_r16(LW + LASTBOUT_DEFEAT) != 0 || state > 9) return 0xFF;
    const step_plan &plan = STEPS[state / 2];
    const s32 hx = hero(PLAYER_REC_X), hy = hero(PLAYER_REC_Y), hz = hero(PLAYER_REC_Z);
    const s32 dx = bx - hx, dy = by - hy, dist2 = dx * dx + dy * dy;
    const bool ground = mem_r16(P + PLAYER_REC_GROUND) != 0;
    const bool held = (gv_rd(GV_pad_byte) & JUMP) == 0;
    const s32 over = hz - bz;
    // The hit reaction and the walk on: to the next part of the arena.
    if ((state & 1) || mem_r16(LW + LASTBOUT_REACTION) != 0) {
        // (through the route's turns at a run)
        while (s.leg + 1 < plan.legs && std::abs(plan.route[s.leg][0] - hx) <= TURN &&
               std::abs(plan.route[s.leg][1] - hy) <= TURN)
            s.leg++;
        return walk_to(s, plan.route[s.leg][0], plan.route[s.leg][1], bx, by,
                       s.leg + 1 == plan.legs);
    }
    s.leg = 0;
    if (!ground) {
        // In the air: in over the boss while high enough, out of its reach while not.
        u8 pad = 0xFF;
        if (over >= IN_ABOVE) {
            pad = drive(s, dx + plan.over_dx, dy + plan.over_dy, AIR_DRAG, AIR);
        } else if (dist2 < OUT * OUT) {
            // Back out along the line from the boss's centre.
            const s32 d = std::max<s32>(1, static_cast<s32>(isqrt(dist2)));
            pad = drive(s, -dx + dx * OUT / d, -dy + dy * OUT / d, AIR_DRAG, AIR);
        }
        if (mem_rs32(P + PLAYER_REC_VZ) < 0 && held) pad &= static_cast<u8>(~JUMP);
        return pad;
    }
    // On the floor inside its reach (after a jump that missed): out at once.
    if (dist2 <= (REACH + 4) * (REACH + 4)) {
        s.dir = dir_of(-dx, -dy, 8);
        return dir_bits(s.dir);
    }
    const s32 sx = bx + plan.stand_dx, sy = by + plan.stand_dy;
    const s32 speed =
        std::max(std::abs(mem_rs32(P + PLAYER_REC_VX)), std::abs(mem_rs32(P + PLAYER_REC_VY)));
    const bool there =
        std::abs(sx - hx) <= 2 * NEAR && std::abs(sy - hy) <= 2 * NEAR && speed < STILL;
    const bool open = mem_r16(LW + LASTBOUT_FLASH) == 0;
    if (there && open && !held && jump_now(over, rate)) return static_cast<u8>(0xFF & ~JUMP);
    return walk_to(s, sx, sy, bx, by);
}
