// The improved homing attack: the hero picks the nearest target in reach below him whose way
// the floor does not block (enemies, monitors, springs and launch pads, bumper cells, the
// boss), flies there in a computed number of frames, steering each frame, bounces off what he
// broke, and a spring just after landing does not carry his old speed on.
#include "port/port.h"
#include "port/port_local.h"

#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "host/settings.h"

namespace {

constexpr s32 BEST_NONE = 0x7FFFFFFF;
constexpr s32 REACH2 = 128 * 128; // the reach on the ground, squared
constexpr s32 BOSS_NEAR2 = 31 * 31;
constexpr s32 BOX_NEAR2 = 32 * 32;
constexpr int FRAMES_MAX = 16, FRAMES_MIN = 4;
constexpr s32 LANDED_FRAMES = 4;
constexpr s32 DASH_FRAME_BASE = 120; // the dash's frame counter starts here
constexpr u16 TYPE_LAUNCH_PAD = 24, TYPE_POPUP_SPRING = 140, TYPE_MONITOR = 60;
constexpr u16 MONITOR_LAST_STATE = 9;
constexpr u32 SLOT_CELL = OBJ_SLOT_PARAMS;       // word +36: the map cell of a spring
constexpr u32 SLOT_BROKEN = OBJ_SLOT_PARAMS + 6; // word +42: a monitor's broken mark
constexpr u8 BUMPER_CELL = 0x55;
constexpr int BUMPER_REACH = 4; // rows and columns around the hero's cell
constexpr u16 MAP_MASK = 0x7FFF;
constexpr s16 FLOOR_WALL = 0x7FFF;

// The boss's level-work words.
constexpr u32 LW_BUSY = 56, LW_HEALTH = 60, LW_GONE = 62;

struct target {
    s32 kind;
    u32 obj;
    s16 x, z, y;
};

// Per attack.
s32 s_best = BEST_NONE;
target s_pick;
target s_aim;
u32 s_obj;
s32 s_kind;
s32 s_frames;
// Per frame.
s32 s_box;
s32 s_box_vx, s_box_vz;
s32 s_landed;

int active(void) {
    return platform_settings()->homing_improved != 0 && gv_rd(GV_demo_mode) == 0;
}

s16 p16(u32 f) {
    return mem_rs16(GT_player_rec.addr + f);
}
s32 p32(u32 f) {
    return static_cast<s32>(mem_r32(GT_player_rec.addr + f));
}
void p32w(u32 f, s32 v) {
    mem_w32(GT_player_rec.addr + f, static_cast<u32>(v));
}
s16 lw16(u32 off) {
    return mem_rs16(GT_level_work.addr + off);
}

s32 abs32(s32 v) {
    return v < 0 ? -v : v;
}
s32 diff16(s16 a, s16 b) {
    return static_cast<s16>(static_cast<u16>(a) - static_cast<u16>(b));
}

// The map word at a cell offset with this frame's pending height changes applied as the
// player's update applies them (a positive entry lowers the cell, a negative one raises it).
u16 map_word(u32 offset) {
    offset &= MAP_MASK & ~1u;
    u16 w = mem_r16(GT_height_map.addr + offset);
    u32 n = gv_rd(GV_height_change_len) / 2u;
    if (n > GT_height_change_list.count - 1) n = GT_height_change_list.count - 1;
    for (u32 i = 0; i < n; i++) {
        const s16 e = mem_rs16(gt_at(GT_height_change_list, i));
        if (e == 0) break;
        const u32 at = static_cast<u32>(e > 0 ? e : -static_cast<s32>(e));
        if (at == offset) w = static_cast<u16>(e > 0 ? w - 0x2000 : w + 0x2000);
    }
    return w;
}

u32 cell_of(s16 x, s16 y) {
    const u32 ux = static_cast<u16>(x), uy = static_cast<u16>(y);
    return ((ux >> 5) * 2 + ((uy >> 5) & 0x7FF) * 256) & MAP_MASK;
}

} // namespace

// The floor the hero's movement meets at (x, y); 0x7FFF on an empty cell (a wall).
s16 homing_floor_at(s16 x, s16 y) {
    const u16 w = map_word(cell_of(x, y));
    if (w == 0) return FLOOR_WALL;
    return plr_floor_h(w, static_cast<u32>(x & 31), static_cast<u32>(y & 31));
}

namespace {

// 1 and the boss's aim point when the act has a boss that may be aimed at now.
int boss_aim(s16 *x, s16 *z, s16 *y) {
    const u16 level = gv_rd(GV_level_index);
    switch (level) {
    case 3:
    case 8:
    case 11:
    case 14:
    case 17:
    case 18:
    case 22: break;
    default: return 0;
    }
    if (lw16(LW_BUSY) != 0 || lw16(LW_HEALTH) <= 0 || lw16(LW_GONE) != 0) return 0;
    const u32 slot0 = gt_at(GT_obj_slot, 0);
    switch (level) {
    case 14:
        if (mem_rs16(slot0 + OBJ_SLOT_Z) != 88) return 0;
        *x = 2064, *z = 104, *y = 2064;
        return 1;
    case 3: *x = lw16(0), *z = static_cast<s16>(lw16(2) + 8), *y = lw16(4); return 1;
    case 8:
        *x = mem_rs16(slot0 + OBJ_SLOT_X), *z = static_cast<s16>(lw16(14) - 24);
        *y = mem_rs16(slot0 + OBJ_SLOT_Y);
        return 1;
    case 22:
        if ((mem_r8(GT_level_work.addr + 33) & 1) != 0 || lw16(34) != 0) return 0;
        if (lw16(12) + 64 < p16(PLAYER_REC_FLOOR_Z)) return 0;
        *x = lw16(8), *z = static_cast<s16>(lw16(12) + 32), *y = lw16(16);
        return 1;
    default: // 11, 17, 18
        *x = lw16(0), *z = static_cast<s16>(lw16(4) + 8), *y = lw16(6);
        return 1;
    }
}

// Takes c as the best candidate when it is at least 4 below the hero, nearer than the best so
// far, within reach and, past plain targets, not behind the floor on the way there.
void consider(const target &c) {
    const s16 px = p16(PLAYER_REC_X), pz = p16(PLAYER_REC_Z), py = p16(PLAYER_REC_Y);
    if (diff16(pz, c.z) <= 3) return;
    const s32 dx = diff16(c.x, px), dy = diff16(c.y, py), dz = diff16(c.z, pz);
    const s32 d = dx * dx + dy * dy;
    if (d >= s_best || d > REACH2) return;
    if (c.kind != 1) {
        const s32 ax = abs32(dx), ay = abs32(dy);
        const s32 n = ((ax > ay ? ax : ay) + 7) / 8;
        for (s32 k = 1; k <= n; k++) {
            if (c.kind == 4 &&
                static_cast<s64>(n - k) * (n - k) * d <= static_cast<s64>(BOSS_NEAR2) * n * n)
                break;
            const s16 sx = static_cast<s16>(px + k * dx / n);
            const s16 sy = static_cast<s16>(py + k * dy / n);
            const s32 sz = pz + k * dz / n;
            if (sz < homing_floor_at(sx, sy)) return;
        }
    }
    s_best = d;
    s_pick = c;
}

// The list entry's record and whether it is an object slot.
u32 entry_record(u16 e, int *is_slot) {
    *is_slot = 0;
    if (e & 1) return GT_player_rec.addr + (e & 0xFFFEu);
    const u32 o = e & 0x3FFFu;
    switch (e & 0xC000u) {
    case 0x4000: return GT_bird_records.addr + o;
    case 0xC000: return GT_sprobj.addr + o;
    case 0x8000: *is_slot = 1; return GT_obj_slot.addr + o;
    default: return 0;
    }
}

int monitor_whole(u32 slot) {
    return mem_r16(slot + OBJ_SLOT_TYPE) == TYPE_MONITOR &&
           mem_r16(slot + OBJ_SLOT_ANIM_POS) <= MONITOR_LAST_STATE &&
           mem_r16(slot + SLOT_BROKEN) == 0;
}

void list_candidates(void) {
    const s32 n = static_cast<s16>(gv_rd(GV_draw_order_last));
    const u32 list = gv_rd(GV_draw_order_ptr);
    for (s32 i = 0; i <= n; i++) {
        const u16 e = mem_r16(list + 2u * static_cast<u32>(i));
        int is_slot;
        const u32 r = entry_record(e, &is_slot);
        if (r == 0) continue;
        if (mem_r8(r + 4) != 0 && mem_r8(r + 5) != 0 && mem_r8(r + 25) != 0) {
            consider({1, r, mem_rs16(r + 6), mem_rs16(r + 10), mem_rs16(r + 14)});
            continue;
        }
        if (!is_slot) continue;
        const u16 type = mem_r16(r + OBJ_SLOT_TYPE);
        if (type == TYPE_LAUNCH_PAD || type == TYPE_POPUP_SPRING) {
            const u16 cell = mem_r16(r + SLOT_CELL);
            if (cell == mem_r16(GT_player_rec.addr + PLAYER_REC_CELL)) continue;
            const u32 c = cell & MAP_MASK;
            const u16 w = map_word(c);
            const s16 x = static_cast<s16>(((c & 0xFF) >> 1) * 32 + 16);
            const s16 y = static_cast<s16>((c >> 8) * 32 + 16);
            const s16 z = (w & 0xFF) != 0 ? mem_rs16(r + OBJ_SLOT_Z)
                                          : static_cast<s16>(static_cast<s8>(w >> 8) * 8 - 8);
            consider({3, r, x, z, y});
        } else if (monitor_whole(r)) {
            consider({2, r, static_cast<s16>(mem_rs16(r + OBJ_SLOT_X) - 1),
                      mem_rs16(r + OBJ_SLOT_Z), static_cast<s16>(mem_rs16(r + OBJ_SLOT_Y) + 4)});
        }
    }
}

void bumper_candidates(void) {
    const u16 level = gv_rd(GV_level_index);
    if (level < 15 || level > 17) return;
    const u32 own = mem_r16(GT_player_rec.addr + PLAYER_REC_CELL) & MAP_MASK;
    const s32 row = static_cast<s32>(own >> 8), col = static_cast<s32>((own & 0xFF) >> 1);
    for (s32 r = row - BUMPER_REACH; r <= row + BUMPER_REACH; r++) {
        for (s32 c = col - BUMPER_REACH; c <= col + BUMPER_REACH; c++) {
            if (r < 0 || r > 127 || c < 0 || c > 127 || (r == row && c == col)) continue;
            const u32 at = static_cast<u32>(r * 256 + c * 2);
            if ((map_word(at) & 0xFF) != BUMPER_CELL) continue;
            const s16 x = static_cast<s16>(c * 32 + 16), y = static_cast<s16>(r * 32 + 16);
            consider({3, 0, x, homing_floor_at(x, y), y});
        }
    }
}

s32 isqrt(u32 v) {
    u32 r = 0, bit = 1u << 30;
    while (bit > v) bit >>= 2;
    while (bit != 0) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return static_cast<s32>(r);
}

// Velocities that bring the hero from his position to t in f frames.
void aim_velocities(const target &t, s32 f) {
    const s64 x = p32(PLAYER_REC_X), z = p32(PLAYER_REC_Z), y = p32(PLAYER_REC_Y);
    p32w(PLAYER_REC_VX, static_cast<s32>((static_cast<s64>(t.x) * 65536 - x) / f));
    p32w(PLAYER_REC_VY, static_cast<s32>((static_cast<s64>(t.y) * 65536 - y) / f));
    p32w(PLAYER_REC_VZ, static_cast<s32>((z - static_cast<s64>(t.z) * 65536) / f));
}

} // namespace

// The flight's frames towards t from the hero's position p (kind 3; others fly 16 frames).
int homing_flight_frames(s16 px, s16 pz, s16 py, s16 tx, s16 tz, s16 ty) {
    const s32 dx = diff16(tx, px), dz = diff16(tz, pz), dy = diff16(ty, py);
    const s32 h = isqrt(static_cast<u32>(dx * dx + dz * dz + dy * dy));
    const s32 ax = abs32(dx), ay = abs32(dy);
    const s32 a = (ax > ay ? ax : ay) / 8 + 1;
    s32 b = FRAMES_MIN;
    if (h > 32) {
        b = ((h - 32) * 16 + h / 2) / h - 1;
        if (b < FRAMES_MIN) b = FRAMES_MIN;
    }
    const s32 f = a > b ? a : b;
    return f < FRAMES_MAX ? f : FRAMES_MAX;
}

int homing_plus(void) {
    return active();
}

int homing_aim(void) {
    if (!active()) return 0;
    s_kind = 0;
    s_best = BEST_NONE;
    list_candidates();
    bumper_candidates();
    target b{4, 0, 0, 0, 0};
    if (boss_aim(&b.x, &b.z, &b.y)) consider(b);
    if (s_best > REACH2) return 0;
    const target t = s_pick;
    if (t.kind == 3)
        s_frames = homing_flight_frames(p16(PLAYER_REC_X), p16(PLAYER_REC_Z), p16(PLAYER_REC_Y),
                                        t.x, t.z, t.y);
    else
        s_frames = FRAMES_MAX;
    if (t.kind == 1) {
        p32w(PLAYER_REC_VX, diff16(t.x, p16(PLAYER_REC_X)) * 4096);
        p32w(PLAYER_REC_VY, diff16(t.y, p16(PLAYER_REC_Y)) * 4096);
        p32w(PLAYER_REC_VZ, diff16(p16(PLAYER_REC_Z), t.z) * 4096);
    } else {
        aim_velocities(t, s_frames);
    }
    s_kind = t.kind;
    s_aim = t;
    s_obj = t.obj;
    return 1;
}

void homing_steer(void) {
    if (!active() || s_kind < 2 || mem_r16(GT_player_rec.addr + PLAYER_REC_HOMING) == 0) return;
    const s32 f = s_frames + p16(PLAYER_REC_HOMING_FRAMES) - DASH_FRAME_BASE;
    if (f <= 0) return;
    if (s_kind == 4 && !boss_aim(&s_aim.x, &s_aim.z, &s_aim.y)) return;
    if (static_cast<s64>(p32(PLAYER_REC_Z)) - static_cast<s64>(s_aim.z) * 65536 < 0) return;
    aim_velocities(s_aim, f);
}

void homing_box(void) {
    if (!active() || s_kind != 2 || mem_r16(GT_player_rec.addr + PLAYER_REC_HOMING) == 0) return;
    if (monitor_whole(s_obj)) {
        const s32 dx = diff16(p16(PLAYER_REC_X), s_aim.x), dz = diff16(p16(PLAYER_REC_Z), s_aim.z);
        const s32 dy = diff16(p16(PLAYER_REC_Y), s_aim.y);
        if (dx * dx + dz * dz + dy * dy > BOX_NEAR2) return;
        mem_w32(GT_player_rec.addr + PLAYER_REC_HOMING, 0);
        s_box_vx = p32(PLAYER_REC_VX);
        s_box_vz = p32(PLAYER_REC_VY);
        mem_w16(GT_player_rec.addr + PLAYER_REC_BUSY, 0);
        mem_w8(s_obj + SLOT_BROKEN, 0xFF);
        s_box = 1;
    }
    s_kind = 0;
}

void homing_frame(void) {
    if (!active()) return;
    if (s_landed > 0) s_landed--;
    s_box = 0;
    if (mem_r16(GT_player_rec.addr + PLAYER_REC_HOMING) == 0) s_kind = 0;
}

void homing_bounce(int hit) {
    if (active() && hit) mem_w16(GT_player_rec.addr + PLAYER_REC_BOUNCE, 1);
}

void homing_box_hit(int hit) {
    if (!active() || !hit) return;
    s_box = 1;
    s_box_vx = p32(PLAYER_REC_VX);
    s_box_vz = p32(PLAYER_REC_VY);
}

void homing_box_bounce(int reverse) {
    if (!active()) return;
    if (s_box) {
        mem_w16(GT_player_rec.addr + PLAYER_REC_BOUNCE, 1);
        if (reverse) {
            p32w(PLAYER_REC_VX, -(s_box_vx >> 1));
            p32w(PLAYER_REC_VY, -(s_box_vz >> 1));
        }
    }
    s_box = 0;
}

void homing_landed(void) {
    s_landed = LANDED_FRAMES;
}

void homing_spring(void) {
    if (!active()) return;
    if (s_landed) {
        p32w(PLAYER_REC_VX, 0);
        p32w(PLAYER_REC_VY, 0);
    }
    s_landed = 0;
}

void homing_boss_bounce(void) {
    if (active() && mem_r16(GT_player_rec.addr + PLAYER_REC_HOMING) != 0)
        mem_w16(GT_player_rec.addr + PLAYER_REC_BOUNCE, 1);
}

int homing_target_kind(void) {
    return s_kind;
}

void homing_plus_reset_for_test(void) {
    s_best = BEST_NONE;
    s_pick = s_aim = target{};
    s_obj = 0;
    s_kind = 0;
    s_frames = 0;
    s_box = 0;
    s_box_vx = s_box_vz = 0;
    s_landed = 0;
}
