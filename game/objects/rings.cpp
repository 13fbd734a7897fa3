// The level's rings: drawn straight from the act's ring map column by column, collected when
// the player touches one, their floor shadows, and the rings the player loses thrown out as
// sprite objects one a frame.
#include "game/records/program_records.h"
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"
#include "game/records/ring_rec.h"
#include "game/world/sprite_table.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"

namespace {

// reg_cell_b(1): slot
// reg_cell_b(11): template
// reg_w(reg_cell(0)): spawn x
// reg_w(reg_cell_b(14)): spawn z
// reg_w(reg_cell_b(2)): spawn y
constexpr u16 LOST_RING_LIFETIME = 60;
constexpr u16 ANGLE_STEP = 0x480; // byte offset: 202.5 degrees
constexpr u16 ANGLE_MASK = 0x7FF;
constexpr u32 COSINE_OFFSET = 0x200; // bytes from a sine entry to its cosine

// The camera record's words.
constexpr u32 CAMERA_X_PREV = 0x06097E04u;

// The words of a pass: the entries' attribute and size/link words, the column's first record.
// reg_cell(0): pass attr
// reg_w(reg_cell(1)): pass size link
// reg_b(reg_cell(1)): the effect sprites' running entry count
// reg_cell(2): first record
// The player's cell offset for the pass (0 once a ring was collected) and the ring collected.
// reg_w(reg_cell_b(2)): player cell copy
// reg_cell_b(4): ring
constexpr u32 PLAYER_X_LOW = 0x060A4475u; // low bytes of the player's X and Y integer words
constexpr u32 PLAYER_Y_LOW = 0x060A447Du;
// reg_w(reg_cell(3)): bcd carry
constexpr u32 RING_COUNT_BCD_LOW = 0x06098009u;

constexpr u16 RING_ATTR = 0x47D4;
constexpr u8 RING_SIZE = 0x05; // 2 x 2 cells
constexpr u8 RING_LINK = 0xFF;
constexpr u16 SHADOW_ATTR = 0x67E2;
constexpr u8 SHADOW_SIZE = 0x04;
constexpr u16 SOUND_RING = 0x33;
constexpr s32 WINDOW_H = 240;      // rings drawn from camY to camY + 240
constexpr s32 SPRITE_Y_BASE = 112; // ring sprite Y: Y - camY + 112
constexpr s32 SHADOW_Y_BASE = 124; // shadow sprite Y: V - camY + 124
constexpr s32 SHADOW_ABOVE = 4;    // shadows start at camY - 4
constexpr s32 SHADOW_BELOW = 228;  // and end at camY + 228
constexpr u32 SHADOW_STOP = 80;    // the pass ends when the count reaches this
constexpr u32 TABLE_LAST = SPRITE_TABLE_END - 1;

// The column being drawn: its index byte's address and its screen X (for the collection).
u32 s_column;
s32 s_column_x;

u32 column_first(u32 column) {
    return static_cast<u32>(port_ring_column(column, GT_ring_column_index.addr)) & 0xFF;
}

void mark(u32 r) {
    mem_w16(r + RING_REC_KEY, static_cast<u16>(mem_r16(r + RING_REC_KEY) | RING_REC_HIDDEN));
}

// Marks every record of a column that leaves the range, through its end mark.
void mark_column(u32 column) {
    for (u32 n = column_first(column); n != 0 && n <= RING_REC_LAST; n++) {
        const u32 r = ring_rec_addr(n);
        mark(r);
        if (mem_rs16(r + RING_REC_Y) < 0) return;
    }
}

// Marks the records below the window from record n on, through the end mark or up to a record
// marked already.
void mark_below(u32 n) {
    for (; n <= RING_REC_LAST; n++) {
        const u32 r = ring_rec_addr(n);
        if (mem_r16(r + RING_REC_KEY) & RING_REC_HIDDEN) return;
        mark(r);
        if (mem_rs16(r + RING_REC_Y) < 0) return;
    }
}

bool touches(u32 r, s32 y) {
    const u16 cell = reg_w(reg_cell_b(2));
    if (cell == 0 || cell != mem_r16(r + RING_REC_CELL)) return false;
    const s32 dy = mem_rs16(GT_player_rec.addr + PLAYER_REC_SCREEN_Y) - y + 16;
    if (dy < 0 || dy > 40) return false;
    const s32 px = mem_r8(PLAYER_X_LOW) & 31;
    const s32 py = mem_r8(PLAYER_Y_LOW) & 31;
    return px - 16 <= py && py <= px + 16;
}

// The draw list's end mark moves back to the live record before r (the first record is n0).
void move_end_mark_back(u32 n0, u32 n) {
    if (column_first(s_column) == 0) return;
    while (n > n0) {
        n--;
        const u32 r = ring_rec_addr(n);
        const s16 y = mem_rs16(r + RING_REC_Y);
        if (y != 0) {
            mem_w16(r + RING_REC_Y, static_cast<u16>(-y));
            return;
        }
    }
}

void draw_column(u32 column, s32 x, s32 cam_y) {
    const u32 n0 = column_first(column);
    if (n0 == 0) return;
    reg_set_l(reg_cell(2), ring_rec_addr(n0));
    s_column = column;
    s_column_x = x;
    // Unlike the console, the walk ends at record 255 (the end of the act-start image) when a
    // column has no end mark.
    for (u32 n = n0; n <= RING_REC_LAST; n++) {
        const u32 r = ring_rec_addr(n);
        const s16 w = mem_rs16(r + RING_REC_Y);
        if (w == 0) continue;
        const bool last = w < 0;
        const s32 y = last ? -w : w;
        if (y > cam_y + WINDOW_H) {
            mark_below(n);
            return;
        }
        if (y < cam_y) {
            mark(r);
        } else if (reg_l(reg_cell_b(11)) > TABLE_LAST) {
            mark(r);
        } else {
            const u32 at = reg_l(reg_cell_b(11));
            world_sprite_append(static_cast<u16>(y - cam_y + SPRITE_Y_BASE), RING_SIZE, RING_LINK,
                                RING_ATTR, static_cast<u16>(x));
            mem_w16(r + RING_REC_SPRITE_OFFSET, static_cast<u16>(at - GT_sprite_table.addr));
            if (touches(r, y)) {
                reg_set_l(reg_cell_b(4), r);
                G_Rings_BuildSprites(1);
                if (last) move_end_mark_back(n0, n);
            } else {
                const u16 key = mem_r16(r + RING_REC_KEY);
                if (key & RING_REC_HIDDEN) {
                    const u16 shown = static_cast<u16>(key & ~RING_REC_HIDDEN);
                    mem_w16(r + RING_REC_KEY, shown);
                    world_depth_append(static_cast<u16>(r - GT_ring_column_index.addr),
                                       static_cast<s16>(shown));
                }
            }
        }
        if (last) return;
    }
}

void draw_rings(void) {
    reg_push32(reg_l(reg_cell(2)));
    mem_w16(reg_cell(0), RING_ATTR);
    reg_set_w(reg_cell(1), static_cast<u16>(RING_SIZE << 8 | RING_LINK));
    reg_set_w(reg_cell_b(2), mem_r16(GT_player_rec.addr + PLAYER_REC_CELL));

    const s32 m = port_ring_cols();
    const s32 cam_x = mem_rs16(GT_camera_rec.addr);
    const s32 cam_y = mem_rs16(GT_camera_rec.addr + CAMERA_Y);
    const s32 left = cam_x - 32 * m + 24;
    const s32 first_x = (left & ~31) - cam_x + 120;
    const s32 edge = 127 - 32 * m;
    const s32 count = 2 * m + 9 + (first_x <= edge ? 1 : 0);
    const u32 cursor = GT_ring_column_index.addr + static_cast<u32>(left >> 5);

    const s32 prev_cam_x = mem_rs16(CAMERA_X_PREV);
    const s32 prev_first_x = gv_rd(GV_ring_view_x);
    if (cam_x < prev_cam_x) {
        if (first_x < prev_first_x)
            mark_column(cursor + static_cast<u32>(2 * m + 11));
        else if (first_x > edge && prev_first_x <= edge)
            mark_column(cursor + static_cast<u32>(2 * m + 10));
    } else if (cam_x > prev_cam_x && prev_first_x < first_x) {
        mark_column(cursor - 1);
    }
    gv_wr(GV_ring_view_x, static_cast<s16>(first_x));
    gv_wr(GV_ring_view_cursor, cursor);
    gv_wr(GV_ring_view_count, static_cast<u16>(count));

    // The columns right of the margins first, then the left margin's.
    for (s32 k = 0; k <= count - m; k++)
        draw_column(cursor + static_cast<u32>(m + k), first_x + 32 * (m + k), cam_y);
    for (s32 k = 0; k < m; k++) draw_column(cursor + static_cast<u32>(k), first_x + 32 * k, cam_y);
    reg_set_l(reg_cell(2), reg_pop32());
}

// The floor height under a ring's cell: the height byte's steps and the shape's part.
s32 ring_floor(u32 r) {
    const u16 word = obj_height_word(mem_rs16(r + RING_REC_CELL));
    const s32 steps = static_cast<s8>(word >> 8);
    return steps * 8 + mem_r8(gv_rd(GV_shape_height_ptr) + (word & 0xFF));
}

// Takes the collected ring's shadow out of its column's shadow list (found by its value).
void drop_shadow(u32 r) {
    const s32 key =
        static_cast<s16>((mem_r16(r + RING_REC_KEY) & ~RING_REC_HIDDEN) + 8 - ring_floor(r));
    const u32 first = reg_l(reg_cell(2));
    if (first < ring_rec_addr(1) || first > ring_rec_addr(RING_REC_LAST)) return;
    u32 before = 0;
    for (u32 n = (first - GT_ring_rec.addr) / RING_REC_SIZE; n <= RING_REC_LAST; n++) {
        const u32 q = ring_rec_addr(n);
        const s16 v = mem_rs16(q + RING_REC_SHADOW_Y);
        if (v == 0) continue;
        if (v > 0) {
            if (v == key) {
                mem_w16(q + RING_REC_SHADOW_Y, 0);
                return;
            }
            before = q;
            continue;
        }
        if (-v == key) {
            if (before)
                mem_w16(before + RING_REC_SHADOW_Y,
                        static_cast<u16>(-mem_rs16(before + RING_REC_SHADOW_Y)));
            else
                mem_w8(s_column, 0);
        }
        return;
    }
}

void collect_ring(void) {
    const u32 r = reg_l(reg_cell_b(4));
    mem_w16(gt_at(GT_sound_request, 0), SOUND_RING);
    drop_shadow(r);
    reg_set_w(reg_cell(3), 0);
    mem_w8(RING_COUNT_BCD_LOW, static_cast<u8>(G_Conv_Abcd(1, mem_r8(RING_COUNT_BCD_LOW))));
    const u32 high = GV_ring_count_bcd.addr;
    mem_w8(high, static_cast<u8>(G_Conv_Abcd(0, mem_r8(high))));
    gv_wr(GV_ring_count, static_cast<s16>(gv_rd(GV_ring_count) + 1));
    const s32 y = mem_rs16(r + RING_REC_Y);
    mem_w16(gt_at(GT_ring_sparkle_request, 0), 4);
    mem_w16(gt_at(GT_ring_sparkle_request, 1),
            static_cast<u16>(mem_rs16(GT_camera_rec.addr) + s_column_x - 124));
    mem_w16(gt_at(GT_ring_sparkle_request, 2), static_cast<u16>((y < 0 ? -y : y) - 12));
    mem_w16(r + RING_REC_Y, 0);
    mark(r);
    reg_set_l(reg_cell_b(11), reg_l(reg_cell_b(11)) - SPRITE_ENTRY_SIZE);
    reg_set_w(reg_cell_b(2), 0);
}

} // namespace

void G_Rings_BuildSprites(u32 mode) {
    if (mode == 0)
        draw_rings();
    else if (mode == 1)
        collect_ring();
}

void G_Rings_BuildShadows(void) {
    u32 count = reg_b(reg_cell(1));
    mem_w16(reg_cell(0), SHADOW_ATTR);
    reg_set_w(reg_cell(1), static_cast<u16>(SHADOW_SIZE << 8 | count));
    const s32 cam_y = mem_rs16(GT_camera_rec.addr + CAMERA_Y);
    const u32 cursor = gv_rd(GV_ring_view_cursor);
    const u32 columns = static_cast<u32>(gv_rd(GV_ring_view_count)) + 1;
    s32 x = gv_rd(GV_ring_view_x);
    bool done = count >= SPRITE_TABLE_USED;
    for (u32 c = 0; c < columns && !done; c++, x += 32) {
        bool started = false;
        for (u32 n = column_first(cursor + c); n != 0 && n <= RING_REC_LAST; n++) {
            const u32 r = ring_rec_addr(n);
            const s16 w = mem_rs16(r + RING_REC_SHADOW_Y);
            if (w == 0) continue;
            const bool last = w < 0;
            const s32 v = last ? -w : w;
            if (!started && v < cam_y - SHADOW_ABOVE) {
                if (last) break;
                continue;
            }
            started = true;
            if (v > cam_y + SHADOW_BELOW) break;
            world_sprite_append(static_cast<u16>(v - cam_y + SHADOW_Y_BASE), SHADOW_SIZE,
                                static_cast<u8>(count + 1), SHADOW_ATTR, static_cast<u16>(x));
            count++;
            // The pass also ends at entry 127, which bounds one entered above the stop count.
            if (count == SHADOW_STOP || count >= SPRITE_TABLE_USED) {
                done = true;
                break;
            }
            if (last) break;
        }
    }
    reg_set_w(reg_cell(1), static_cast<u16>(count));
}
void G_Rings_ScatterSpawn(void) {
    const u16 left = gv_rd(GV_lost_ring_count);
    if (left == 0) return;
    gv_wr(GV_lost_ring_count, static_cast<u16>(left - 1));
    const u32 p = GT_player_rec.addr;
    reg_set_w(reg_cell(0), mem_r16(p + PLAYER_REC_X));
    reg_set_w(reg_cell_b(14), mem_r16(p + PLAYER_REC_Z));
    reg_set_w(reg_cell_b(2), mem_r16(p + PLAYER_REC_Y));
    reg_set_l(reg_cell_b(11), mem_r32(gt_at(GT_sprobj_template_ptrs, 0)));
    G_SprObj_Spawn();
    const u32 s = reg_l(reg_cell_b(1));
    if (mem_r16(FRAME_DIVIDER_2) != 0) {
        mem_w16(s + SPROBJ_LIFETIME, LOST_RING_LIFETIME);
        mem_w8(s + SPROBJ_ATTR, static_cast<u8>(mem_r8(s + SPROBJ_ATTR) | 0x08));
    }
    const u16 a = gv_rd(GV_release_angle);
    const u32 sine = gv_rd(GV_sine_table_ptr);
    mem_w32(s + SPROBJ_VEL_X, static_cast<u32>(2 * mem_rs16(sine + a)));
    mem_w32(s + SPROBJ_VEL_Y, static_cast<u32>(2 * mem_rs16(sine + a + COSINE_OFFSET)));
    mem_w32(s + SPROBJ_VEL_Z, 0xFFFD0000u);
    gv_wr(GV_release_angle, static_cast<u16>((a + ANGLE_STEP) & ANGLE_MASK));
}
