// The hero against the height map's walls: cells cut by a diagonal wall, the frame's cell
// override, the one-unit nudge, the crossing from the old cell to the new position and the
// wall responses, ending with the floor height to land on.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"
#include "host/regs.h"
#include "host/wrap.h"

namespace {

constexpr s32 BOUNCE_LOSS = 0x4000;
constexpr u8 DIAG_D5 = 0xD5, DIAG_5D = 0x5D, DIAG_57 = 0x57, DIAG_75 = 0x75;
constexpr s32 STEP_HEIGHT = -8; // a floor may be at most 8 units above the hero
constexpr s32 ROW = 256;

// Set when this frame's override went into the map and its address onto the game stack.
int s_override_pushed;

s32 unit(s32 v) {
    return static_cast<s32>(static_cast<u32>(v) << 16);
}

// The map word at offset from the old cell. Unlike the console, which added the neighbour
// offsets without a mask, a cell beyond the 32 KiB map reads as 0, a wall.
u16 neighbour(s32 cell, s32 offset) {
    return obj_height_word(cell + offset);
}
u8 shape_at(s32 cell, s32 offset) {
    return static_cast<u8>(neighbour(cell, offset));
}

struct frame_pos {
    s32 cell;   // the old cell's offset
    s32 xc, yc; // the old cell's low corner
    s16 prev_x, prev_y;
};

int rolling(void) {
    return plr_r16(PLAYER_REC_ACTION) == PLR_ACTION_ROLL;
}

// A push out of a diagonal wall cell and what it does to the velocity.
void diagonal_push(int along_sum, s32 e) {
    s32 x = plr_rs32(PLAYER_REC_X), y = plr_rs32(PLAYER_REC_Y);
    x = wrap_add(x, e);
    y = along_sum ? wrap_add(y, e) : wrap_sub(y, e);
    plr_w32(PLAYER_REC_X, static_cast<u32>(x));
    plr_w32(PLAYER_REC_Y, static_cast<u32>(y));
    const s32 vx = plr_rs32(PLAYER_REC_VX), vy = plr_rs32(PLAYER_REC_VY);
    const u16 facing = plr_r16(PLAYER_REC_FACING);
    if (rolling()) {
        if (along_sum) {
            plr_w32(PLAYER_REC_VX, static_cast<u32>(-vy));
            plr_w32(PLAYER_REC_VY, static_cast<u32>(-vx));
            plr_w16(PLAYER_REC_FACING, (512u - facing) & 2047u);
        } else {
            plr_w32(PLAYER_REC_VX, static_cast<u32>(vy));
            plr_w32(PLAYER_REC_VY, static_cast<u32>(vx));
            plr_w16(PLAYER_REC_FACING, (1536u - facing) & 2047u);
        }
        return;
    }
    if (port_rp_wall_slide()) return;
    // Only the part along the wall stays (181/256 is about 1/sqrt 2).
    const s32 p = static_cast<s16>(vx >> 4), q = static_cast<s16>(vy >> 4);
    if (along_sum) {
        const s32 s = static_cast<s16>((181 * q - 181 * p) >> 8);
        const s32 d = (s * 181) >> 4;
        plr_w32(PLAYER_REC_VX, static_cast<u32>(-d));
        plr_w32(PLAYER_REC_VY, static_cast<u32>(d));
    } else {
        const s32 s = static_cast<s16>(-((-181 * q - 181 * p) >> 8));
        const s32 d = (s * 181) >> 4;
        plr_w32(PLAYER_REC_VX, static_cast<u32>(d));
        plr_w32(PLAYER_REC_VY, static_cast<u32>(d));
    }
}

void diagonal_cells(const frame_pos &f) {
    const s32 x = plr_rs32(PLAYER_REC_X), y = plr_rs32(PLAYER_REC_Y);
    const s32 sum = wrap_add(x, y);
    const u8 own = shape_at(f.cell, 0);
    // A wall along x + y falling towards low X and Y.
    if (own == DIAG_D5 || shape_at(f.cell, -2) == DIAG_D5 || shape_at(f.cell, -ROW) == DIAG_D5) {
        const s32 k = own == DIAG_D5 ? 32 : 0;
        const s32 t = wrap_sub(unit(f.xc + f.yc + k), sum);
        if (t > 0) diagonal_push(1, (t >> 1) + 1);
        return;
    }
    if (own == DIAG_5D || shape_at(f.cell, 2) == DIAG_5D || shape_at(f.cell, ROW) == DIAG_5D) {
        const s32 k = own == DIAG_5D ? 0 : 32;
        const s32 t = wrap_sub(unit(f.xc + k + f.yc + 31), sum);
        if (t < 0) diagonal_push(1, (t >> 1) + 1);
        return;
    }
    // Walls along x = y.
    if (own == DIAG_57 || shape_at(f.cell, -2) == DIAG_57 || shape_at(f.cell, ROW) == DIAG_57) {
        const s32 k = own == DIAG_57 ? 0 : -32;
        const s32 a = wrap_sub(wrap_sub(y, unit(f.yc)), wrap_sub(x, unit(f.xc + k)));
        if (a > 0) diagonal_push(0, (a >> 1) + 1);
        return;
    }
    if (own == DIAG_75 || shape_at(f.cell, 2) == DIAG_75 || shape_at(f.cell, -ROW) == DIAG_75) {
        const s32 k = own == DIAG_75 ? 0 : 32;
        const s32 a = wrap_sub(wrap_sub(y, unit(f.yc)), wrap_sub(x, unit(f.xc + k)));
        if (a < 0) diagonal_push(0, (a >> 1) + 1);
    }
}

void apply_override(const frame_pos &f) {
    const u16 over = plr_r16(PLAYER_REC_CELL_OVERRIDE);
    if (!over) return;
    const u32 a = GT_height_map.addr + static_cast<u32>(f.cell);
    plr_w16(PLAYER_REC_CELL_OVERRIDE, mem_r16(a));
    mem_w16(a, over);
    reg_push32(a);
    s_override_pushed = 1;
}

void nudge(const frame_pos &f) {
    const s32 n = (plr_rs16(PLAYER_REC_X) - f.prev_x) + (f.prev_y - plr_rs16(PLAYER_REC_Y));
    s32 dx = 0;
    if (n > 8) dx = -1;
    if (n < -8) dx = 1;
    if (!dx) return;
    plr_w16(PLAYER_REC_X, static_cast<u16>(plr_r16(PLAYER_REC_X) + dx));
    plr_w16(PLAYER_REC_Y, static_cast<u16>(plr_r16(PLAYER_REC_Y) - dx));
}

// The crossing code of the step from the old cell: 4 dX + 16 dY + 20 for steps of one cell.
s16 crossing_code(const frame_pos &f) {
    const s16 a = static_cast<s16>((static_cast<s16>(plr_r16(PLAYER_REC_X) & 0xFFE0) - f.xc) >> 2);
    const s16 b = static_cast<s16>(static_cast<s16>(plr_r16(PLAYER_REC_Y) & 0xFFE0) - f.yc);
    return static_cast<s16>(((a + b) >> 1) + 20);
}

int passable(u16 word, s16 h) {
    return word != 0 && static_cast<s16>(plr_rs16(PLAYER_REC_Z) - h) >= STEP_HEIGHT;
}

s32 bounce(s32 v) {
    if (v > 0) {
        const s32 r = BOUNCE_LOSS - v;
        return r <= 0 ? r : 0;
    }
    if (v < 0) {
        const s32 r = -BOUNCE_LOSS - v;
        return r >= 0 ? r : 0;
    }
    return 0;
}

s32 low_edge(s32 c) {
    return unit(c);
}
s32 high_edge(s16 prev) {
    return wrap_add(unit(prev | 31), 0xFFFF);
}

// A wall on one side: the position onto the edge, then the velocity by the wall rule.
void wall(int y_axis, int high, const frame_pos &f) {
    const u32 pos = y_axis ? PLAYER_REC_Y : PLAYER_REC_X;
    const s32 edge =
        high ? high_edge(y_axis ? f.prev_y : f.prev_x) : low_edge(y_axis ? f.yc : f.xc);
    plr_w32(pos, static_cast<u32>(edge));
    const u32 vel = y_axis ? PLAYER_REC_VY : PLAYER_REC_VX;
    if (rolling()) {
        plr_wall_bounce(vel, y_axis ? PLAYER_REC_VX : PLAYER_REC_VY, y_axis ? 1024 : 0);
    } else if (!port_rp_wall_slide()) {
        plr_w32(vel, 0);
    }
}

// Both walls of a corner: the hero stops at the corner point of his old cell.
s16 corner_stop(s32 dx, s32 dy, u32 shift, const frame_pos &f) {
    plr_w32(PLAYER_REC_X, static_cast<u32>(dx > 0 ? high_edge(f.prev_x) : low_edge(f.xc)));
    plr_w32(PLAYER_REC_Y, static_cast<u32>(dy > 0 ? high_edge(f.prev_y) : low_edge(f.yc)));
    const s32 vx = plr_rs32(PLAYER_REC_VX), vy = plr_rs32(PLAYER_REC_VY);
    if (rolling()) {
        const s32 nvx = bounce(vx), nvy = bounce(vy);
        plr_w32(PLAYER_REC_VX, static_cast<u32>(nvx));
        plr_w32(PLAYER_REC_VY, static_cast<u32>(nvy));
        plr_w16(PLAYER_REC_FACING, (plr_r16(PLAYER_REC_FACING) + 1024u) & 2047u);
        if (vy != 0 && nvy == 0 && nvx == 0) {
            plr_w16(PLAYER_REC_ACTION, 0);
            plr_w16(PLAYER_REC_CHARGE, 0);
        }
    } else {
        plr_w32(PLAYER_REC_VX, 0);
        plr_w32(PLAYER_REC_VY, 0);
    }
    return plr_corner_h(obj_height_word(f.cell), shift);
}

void set_cell(s32 cell) {
    plr_w16(PLAYER_REC_CELL, static_cast<u32>(cell) & 0x7FFFu);
}

// The corner fields of a diagonal step, as shifts: the cell beside in Y, beside in X, and the
// old cell's own corner at the corner point.
struct corner_fields {
    u32 beside_y, beside_x, own;
};

} // namespace

void plr_wall_bounce(u32 vel, u32 other_vel, u16 facing_base) {
    const s32 v = plr_rs32(vel);
    const s32 r = bounce(v);
    plr_w32(vel, static_cast<u32>(r));
    if (r != 0 || v == 0)
        plr_w16(PLAYER_REC_FACING,
                static_cast<u32>(facing_base - plr_r16(PLAYER_REC_FACING)) & 2047u);
    if (v != 0 && r == 0 && plr_rs32(other_vel) == 0) {
        plr_w16(PLAYER_REC_ACTION, 0);
        plr_w16(PLAYER_REC_CHARGE, 0);
    }
}

void plr_override_reset(void) {
    s_override_pushed = 0;
}

// Unlike the console, the override comes off only when this frame put it in: the console
// popped whenever the override word was non-zero, also on frames that never pushed (paths,
// the automatic walk, a top landing), which moved the game stack and wrote a stale word into
// some cell.
void plr_override_undo(void) {
    if (!s_override_pushed) return;
    s_override_pushed = 0;
    const u32 a = reg_pop32();
    const u16 map_word = plr_r16(PLAYER_REC_CELL_OVERRIDE);
    plr_w16(PLAYER_REC_CELL_OVERRIDE, mem_r16(a));
    mem_w16(a, map_word);
}

s16 plr_walls_frame(void) {
    frame_pos f;
    f.cell = plr_rs16(PLAYER_REC_CELL) & 0x7FFF;
    f.prev_x = plr_rs16(PLAYER_REC_PREV_X);
    f.prev_y = plr_rs16(PLAYER_REC_PREV_Y);
    f.xc = static_cast<s16>(f.prev_x & 0xFFE0);
    f.yc = static_cast<s16>(f.prev_y & 0xFFE0);

    diagonal_cells(f);
    apply_override(f);
    nudge(f);

    s16 code = crossing_code(f);
    if (code == 12 || code == 28) code = 20;
    if (code < 0 || code > 40 || (code & 3)) {
        G_Debug_BadSwitch();
        code = 0;
    }
    const s32 dx = (code % 16) / 4 - 1, dy = code / 16 - 1;
    const u32 x = plr_r16(PLAYER_REC_X) & 31, y = plr_r16(PLAYER_REC_Y) & 31;
    if (code != 20) {
        const s32 target = f.cell + 2 * dx + ROW * dy;
        const u16 tw = obj_height_word(target);
        if (dx == 0 || dy == 0) {
            if (passable(tw, plr_floor_h(tw, x, y)))
                set_cell(target);
            else
                wall(dy != 0, dx + dy > 0, f);
        } else if (passable(tw, plr_floor_h(tw, x, y))) {
            set_cell(target);
        } else {
            static const corner_fields FIELDS[4] = {
                {0, 4, 6}, // (-1, -1)
                {2, 6, 4}, // (+1, -1)
                {6, 2, 0}, // (-1, +1)
                {4, 0, 2}, // (+1, +1)
            };
            const corner_fields &c = FIELDS[(dx > 0 ? 1 : 0) + (dy > 0 ? 2 : 0)];
            const s32 by = f.cell + ROW * dy, bx = f.cell + 2 * dx;
            const u16 wy = obj_height_word(by), wx = obj_height_word(bx);
            if (passable(wy, plr_corner_h(wy, c.beside_y))) {
                set_cell(by);
                wall(0, dx > 0, f);
            } else if (passable(wx, plr_corner_h(wx, c.beside_x))) {
                set_cell(bx);
                wall(1, dy > 0, f);
            } else {
                return corner_stop(dx, dy, c.own, f);
            }
        }
    }
    const u16 word = obj_height_word(plr_rs16(PLAYER_REC_CELL) & 0x7FFF);
    return plr_floor_h(word, plr_r16(PLAYER_REC_X) & 31, plr_r16(PLAYER_REC_Y) & 31);
}
