// The hero's sprites: his group in the sprite table (the exit beam or the shield ring in front,
// the pieces of his latched frame, the dash after-images, his shadow when it belongs to the
// group), his shadow in the effect pass, and an older writer of his pieces as sprite commands.
#include "game/objects/objects.h"

#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "game/records/obj_desc.h"
#include "game/records/player_rec.h"
#include "game/world/sprite_table.h"
#include "host/regs.h"
#include "video/spe.h"

namespace {

// The register words the group's building works in: the sprite position (X in the entry
// count's word, Y beside it) and the ring word the ring routine reads.
// reg_w(reg_cell(1)): also the effect pass's count
// reg_w(reg_cell(0)): pos y
// reg_w(reg_cell_b(9)): ring

constexpr u32 MIRROR_MASK_DATA = 0x060896E4u; // initial-data long 0x00000800
constexpr u32 RING_SHIFTS_PTR = 0x06089C7Cu;  // table block long: {u, v} per frame of table 198
constexpr u32 FACING_LATCHED =
    PLAYER_REC_ANIM_STATE + 8; // u16: facing table latched with the frame

constexpr u16 RING_TABLE_LOW = 44;      // this table's ring sits 6 lower
constexpr u16 RING_TABLE_SHIFTED = 198; // this table's ring follows per-frame offsets
constexpr u16 RING_SHIFT_FIRST_FRAME = 816;

constexpr u16 SHIELD_HOMING = 0x66C0;       // the homing shield
constexpr u16 SHIELD_HOMING_BLINK = 0xE6C0; // the same on its blink frame
constexpr u16 SHIELD_RING_STEP = 0x1800;    // shield word to ring word: both flip bits
constexpr u16 TRAIL_RING = 0x7EC0;
constexpr u16 ACTION_CHARGING = 3;

constexpr u8 SIZE_RING = 0x0A;      // 3 x 3 cells
constexpr u8 SIZE_BEAM_HEAD = 0x0D; // 4 x 2 cells
constexpr u8 SIZE_BEAM_ROW = 0x0C;  // 4 x 1 cells
constexpr u8 SIZE_SHADOW = 0x0D;
constexpr u16 SHADOW_ATTR = 0x47E4; // tile 0x7E4, palette 2
constexpr u16 OFF_SCREEN = 16;
constexpr u8 GROUP_END = 0xFF;

// The old pieces writer's frame limit, art base and screen origin.
constexpr u16 KOR_LAST_FRAME = 306;
constexpr u16 KOR_ART_BASE = 0x5400;
constexpr s32 KOR_ORIGIN_X = 48;
constexpr s32 KOR_ORIGIN_Y = 80;

u16 r16(u32 f) {
    return mem_r16(GT_player_rec.addr + f);
}
s16 rs16(u32 f) {
    return mem_rs16(GT_player_rec.addr + f);
}
u16 add16(u16 a, s32 b) {
    return static_cast<u16>(a + static_cast<u16>(b));
}

bool mirrored(void) {
    return (r16(PLAYER_REC_SPRITE_ATTR) & mem_r32(MIRROR_MASK_DATA)) != 0;
}

// The data of the latched frame: the piece count minus one, then the pieces.
u32 latched_frame(void) {
    const u32 table = gv_rd(GV_player_art_ptr);
    return table + (mem_r32(table + r16(PLAYER_REC_FRAME_LATCHED)) & 0x00FFFFFFu);
}

// The body's pieces from the sprite position (x, y); stops when the table is full.
void body(u16 x, u16 y) {
    const u32 d = latched_frame();
    const u32 n = static_cast<u32>(mem_r16(d + OBJ_FRAME_PIECES)) + 1;
    const u32 step_x = mirrored() ? SPRITE_PIECE_STEP_X_MIRROR : SPRITE_PIECE_STEP_X;
    const u16 attr = r16(PLAYER_REC_SPRITE_ATTR);
    for (u32 k = 0; k < n; k++) {
        const u32 piece = d + OBJ_FRAME_FIRST_PIECE + SPRITE_PIECE_SIZE * k;
        x = add16(x, mem_rs8(piece + step_x));
        y = add16(y, mem_rs16(piece + SPRITE_PIECE_STEP_Y));
        if (!world_sprite_append(y, mem_r8(piece + SPRITE_PIECE_CELLS), 0,
                                 add16(attr, mem_r8(piece + SPRITE_PIECE_TILE_STEP)), x)) {
            v3d_warn_once("player-sprites-full",
                          "game: hero frame %04X: pieces past the sprite table's end are not drawn",
                          r16(PLAYER_REC_FRAME_LATCHED));
            return;
        }
    }
}

// One ring (ring word r) at the sprite position (x, y), through the ring routine.
void ring_at(u16 x, u16 y, u16 r) {
    reg_set_w(reg_cell(1), x);
    reg_set_w(reg_cell(0), y);
    reg_set_w(reg_cell_b(9), r);
    G_Player_BuildSprites(1);
}

void ring(void) {
    const u16 r = reg_w(reg_cell_b(9));
    const u16 attr = r16(PLAYER_REC_SPRITE_ATTR);
    const u16 a = static_cast<u16>((r & 0x9FFF) + 0x4000 + (attr & 0x8000));
    u16 x = reg_w(reg_cell(1));
    u16 y = reg_w(reg_cell(0));
    const u16 table = r16(FACING_LATCHED);
    u16 y0 = static_cast<u16>(y - 19);
    if (table == RING_TABLE_LOW) {
        y0 = static_cast<u16>(y - 13);
    } else if (table == RING_TABLE_SHIFTED) {
        const u32 at = mem_r32(RING_SHIFTS_PTR) +
                       static_cast<u32>(static_cast<s32>(r16(PLAYER_REC_FRAME_LATCHED)) -
                                        RING_SHIFT_FIRST_FRAME);
        const s16 u = mem_rs16(at), v = mem_rs16(at + 2);
        x = mirrored() ? add16(x, -u) : add16(x, u);
        y = add16(y, v);
        y0 = static_cast<u16>(y - 19);
    }
    const u16 up = static_cast<u16>(y0 - 24);
    const u16 left = static_cast<u16>(x - 24);
    world_sprite_append(y0, SIZE_RING, 0, a, x);
    world_sprite_append(up, SIZE_RING, 0, a ^ 0x1000, x);
    world_sprite_append(up, SIZE_RING, 0, a ^ 0x1800, left);
    world_sprite_append(y0, SIZE_RING, 0, a ^ 0x0800, left);
}

// The act-exit beam over the hero: two heads and sixteen rows of two segments.
void exit_beam(u16 x, u16 y) {
    const s16 s = static_cast<s16>(mem_r16(gt_at(GT_act_exit, 0)));
    s32 yb;
    if (static_cast<s16>(s - 115) >= 0) {
        yb = y + 920 - 8 * s;
    } else {
        const s32 d = s - 80;
        if (d >= 0)
            yb = y;
        else if (d >= -60)
            yb = y - 2 * d;
        else
            yb = y + 8 * d + 95;
    }
    const u16 left = static_cast<u16>(x - 29);
    const u16 right = static_cast<u16>(x - 2);
    const u16 head = static_cast<u16>(yb - 3);
    world_sprite_append(head, SIZE_BEAM_HEAD, 0, 0xEEC4, right);
    world_sprite_append(head, SIZE_BEAM_HEAD, 0, 0xE6C4, left);
    for (s32 row = 0; row < 16; row++) {
        const u16 ry = static_cast<u16>(yb - 11 - 8 * row);
        world_sprite_append(ry, SIZE_BEAM_ROW, 0, 0xEEC0, right);
        world_sprite_append(ry, SIZE_BEAM_ROW, 0, 0xE6C0, left);
    }
}

// The homing dash's rings at two older trail positions (k = 8: two and four frames back,
// k = 12: one and three); then the newest position goes in at the advanced index.
void after_images(u32 k) {
    const u32 idx = (gv_rd(GV_player_trail_index) + 4u) & 15u;
    gv_wr(GV_player_trail_index, static_cast<u16>(idx));
    const u32 i1 = (idx + k) & 15u;
    const u32 i2 = (i1 + 8u) & 15u;
    const u16 cam_x = mem_r16(GT_camera_rec.addr);
    const u16 cam_y = mem_r16(GT_camera_rec.addr + 2);
    const u32 order[2] = {i1, i2};
    for (u32 i : order) {
        const u32 e = GT_player_trail.addr + i;
        const u16 tx = mem_r16(e);
        if (tx == 0) continue;
        ring_at(static_cast<u16>(tx - cam_x + 128), static_cast<u16>(mem_r16(e + 2) - cam_y + 128),
                TRAIL_RING);
    }
    mem_w16(GT_player_trail.addr + idx, r16(PLAYER_REC_SCREEN_X));
    mem_w16(GT_player_trail.addr + idx + 2, r16(PLAYER_REC_SCREEN_Y));
}

void group(void) {
    port_player_sprites();
    const u32 start = reg_l(reg_cell_b(11));
    mem_w16(GT_player_rec.addr + PLAYER_REC_SPRITE_WORD,
            static_cast<u16>(start - GT_sprite_table.addr));

    const s32 e = port_wide_extra();
    s32 x = static_cast<s16>(r16(PLAYER_REC_SCREEN_X) - mem_r16(GT_camera_rec.addr));
    const s32 y = static_cast<s16>(r16(PLAYER_REC_SCREEN_Y) - mem_r16(GT_camera_rec.addr + 2));
    if (r16(PLAYER_REC_VISIBILITY) != 0 || x < -40 - e || x > 360 + e || y < -40 || y > 288)
        x = -40 - 2 * e;
    const u16 sx = static_cast<u16>(x + 128);
    const u16 sy = static_cast<u16>(y + 128);
    reg_set_w(reg_cell(1), sx);
    reg_set_w(reg_cell(0), sy);

    const s16 shield = static_cast<s16>(gv_rd(GV_shield));
    if (gv_rd(GV_act_exit_beam) != 0) {
        exit_beam(sx, sy);
        body(sx, sy);
    } else if (shield > 0 && port_rp_super() == 0) {
        if (static_cast<s16>(gv_rd(GV_shield_anim)) < 0) {
            body(sx, sy);
        } else {
            ring_at(sx, sy, static_cast<u16>(shield + SHIELD_RING_STEP));
            // On the other shield frames the hero is not drawn: he and his ring alternate.
            if (r16(PLAYER_REC_ACTION) == ACTION_CHARGING) body(sx, sy);
        }
    } else {
        body(sx, sy);
    }

    port_rp_super_trail();

    if (r16(PLAYER_REC_HOMING) != 0) {
        const u16 s = gv_rd(GV_shield);
        if (s == SHIELD_HOMING)
            after_images(8);
        else if (s == SHIELD_HOMING_BLINK)
            after_images(12);
        else if (port_homing_always() != 0 && port_rp_super() == 0)
            port_player_trail();
    }

    if (r16(PLAYER_REC_SHADOW_IN_GROUP) != 0) {
        reg_set_w(reg_cell(1), 0xFFFF);
        G_Player_BuildShadow();
    }

    // The group's last entry, whoever wrote it, ends the group. The table keeps its limit:
    // when it is full the last entry it holds carries the end.
    const u32 end = reg_l(reg_cell_b(11));
    if (end > start && end <= SPRITE_TABLE_END)
        mem_w8(end - SPRITE_ENTRY_SIZE + SPRITE_ENTRY_LINK, GROUP_END);
}

} // namespace

void G_Player_BuildSprites(u32 arg) {
    if (arg == 0)
        group();
    else if (arg == 1)
        ring();
}

void G_Player_BuildShadow(void) {
    const s32 e = port_wide_extra();
    const s32 x = static_cast<s16>(r16(PLAYER_REC_SCREEN_X) + 112 - mem_r16(GT_camera_rec.addr));
    s32 y = static_cast<s16>(r16(PLAYER_REC_SCREEN_Y) + 120 - mem_r16(GT_camera_rec.addr + 2));
    const s16 f = rs16(PLAYER_REC_FLOOR_Z);
    if (f >= 0) y = static_cast<s16>(y + rs16(PLAYER_REC_Z) - f);
    const bool shown = r16(PLAYER_REC_VISIBILITY) == 0 && f >= 0 && 96 - e < x && x <= 447 + e &&
                       113 <= y && y <= 351;
    const u16 count = static_cast<u16>(reg_w(reg_cell(1)) + 1);
    reg_set_w(reg_cell(1), count);
    const u16 attr = static_cast<u16>((r16(PLAYER_REC_SPRITE_ATTR) & 0x8800) + SHADOW_ATTR);
    world_sprite_append(static_cast<u16>(y), SIZE_SHADOW, static_cast<u8>(count), attr,
                        shown ? static_cast<u16>(x) : OFF_SCREEN);
}

void G_Player_BuildShadow_Hidden(void) {
    const u16 count = static_cast<u16>(reg_w(reg_cell(1)) + 1);
    reg_set_w(reg_cell(1), count);
    world_sprite_append(OFF_SCREEN, static_cast<u8>(count >> 8), static_cast<u8>(count), 0,
                        OFF_SCREEN);
}

void G_Player_BuildShadow_Checked(void) {
    if (r16(PLAYER_REC_SHADOW_IN_GROUP) == 0)
        G_Player_BuildShadow();
    else
        G_Player_BuildShadow_Hidden();
}

// Its table layout differs from the frame table the game uses elsewhere (the index is taken
// times four on an offset already four times the frame, with header words before the
// pieces); nothing in the game calls it, and it is kept as it reads its data.
void G_Kor_DrawPlayerFramePieces(void) {
    const u32 t = gv_rd(GV_player_art_ptr);
    u32 a = r16(PLAYER_REC_FRAME_LATCHED);
    if (a > KOR_LAST_FRAME) a = KOR_LAST_FRAME;
    const u32 o = mem_r32(t + 4 * a - 16) & 0x00FFFFFFu;
    const s32 last = mem_rs16(t + o - 16);
    if (last < 0) return;
    u32 piece = t + 2 * o - 14 + static_cast<u32>(static_cast<s32>(mem_rs16(t + o - 20)));
    s32 tiles = 0, px = 0, py = 0;
    for (s32 k = 0; k <= last; k++, piece += SPRITE_PIECE_SIZE) {
        // Unlike the console, the commands stop where the list does.
        const u32 cmd = spe_list_append();
        if (!cmd) return;
        tiles += mem_rs8(piece + SPRITE_PIECE_TILE_STEP);
        px += mem_rs8(piece + SPRITE_PIECE_STEP_X);
        py += mem_rs16(piece + SPRITE_PIECE_STEP_Y);
        const u8 cells = mem_r8(piece + SPRITE_PIECE_CELLS);
        const u16 w = static_cast<u16>(((cells >> 2) & 3) + 1);
        const u16 h = static_cast<u16>((cells & 3) + 1);
        mem_w16(cmd + SPE_OFF_CTRL, 0);
        mem_w16(cmd + SPE_OFF_COLR, 1);
        mem_w16(cmd + SPE_OFF_SRCA, static_cast<u16>(KOR_ART_BASE + 8 * tiles));
        mem_w16(cmd + SPE_OFF_SIZE, static_cast<u16>(w << 8 | h * 8));
        mem_w16(cmd + SPE_OFF_XA, static_cast<u16>(KOR_ORIGIN_X + px));
        mem_w16(cmd + SPE_OFF_YA, static_cast<u16>(KOR_ORIGIN_Y + py));
    }
}

// --- The after-images of the homing_always setting -----------------------------------------

namespace {

// The address of the player's current frame record in the loaded data: a piece count minus
// one, then 6 bytes a piece.
u32 player_frame_record(void) {
    u32 table = gv_rd(GV_player_art_ptr);
    s16 offset = mem_rs16(GT_player_rec.addr + PLAYER_REC_FRAME_LATCHED);
    u32 entry = table + static_cast<u32>(static_cast<s32>(offset));
    return table + (mem_r32(entry) & 0x00FFFFFFu);
}

} // namespace

void port_player_sprites(void) {
    world_mesh_range(0, 0);
}

u32 port_player_trail(void) {
    const u32 trail = GT_player_trail.addr;
    u32 idx = (gv_rd(GV_player_trail_index) + 4u) & 15u;
    gv_wr(GV_player_trail_index, static_cast<u16>(idx));
    const u32 start = reg_l(reg_cell_b(11));
    u32 p = start;
    const u32 player = GT_player_rec.addr;
    if (mem_r16(player + PLAYER_REC_VISIBILITY) == 0 &&
        mem_rs16(player_frame_record() + OBJ_FRAME_PIECES) <= 3) {
        u16 cam_x = mem_r16(GT_camera_rec.addr);
        u16 cam_y = mem_r16(GT_camera_rec.addr + 2);
        // The entry written two frames ago, then the one written four frames ago.
        const u32 ages[2] = {(idx + 8u) & 15u, idx};
        for (u32 age : ages) {
            u16 ex = mem_r16(trail + age);
            u16 ey = mem_r16(trail + age + 2);
            if (ex == 0) continue;
            p = player_frame_sprites(p, (ex - cam_x + 0x80u) & 0xFFFFu,
                                     (ey - cam_y + 0x80u) & 0xFFFFu);
        }
    }
    mem_w16(trail + idx, mem_r16(player + PLAYER_REC_SCREEN_X));
    mem_w16(trail + idx + 2, mem_r16(player + PLAYER_REC_SCREEN_Y));
    const u32 hi = p - GT_sprite_table.addr;
    world_mesh_range(start - GT_sprite_table.addr, hi);
    reg_set_l(reg_cell_b(11), p);
    return hi;
}

int port_sprite_mesh(u32 offset) {
    return world_sprite_mesh(offset);
}

u32 player_frame_sprites(u32 dst, u32 x, u32 y) {
    const u32 rec = player_frame_record();
    s32 n = s32(mem_rs16(rec + OBJ_FRAME_PIECES)) + 1;
    if (n <= 0) return dst;
    u16 attr = mem_r16(GT_player_rec.addr + PLAYER_REC_SPRITE_ATTR);
    const int mirrored = (attr & 0x0800u) != 0;
    u16 px = static_cast<u16>(x);
    u16 py = static_cast<u16>(y);
    for (s32 k = 0; k < n; k++) {
        // Unlike the console, the copies stop at the table's end instead of running past it.
        if (dst + SPRITE_ENTRY_SIZE > SPRITE_TABLE_END) break;
        const u32 piece = rec + OBJ_FRAME_FIRST_PIECE + SPRITE_PIECE_SIZE * static_cast<u32>(k);
        const u32 step_x = mirrored ? SPRITE_PIECE_STEP_X_MIRROR : SPRITE_PIECE_STEP_X;
        px = static_cast<u16>(px + static_cast<u16>(mem_rs8(piece + step_x)));
        py = static_cast<u16>(py + mem_r16(piece + SPRITE_PIECE_STEP_Y));
        attr = static_cast<u16>(attr + mem_r8(piece + SPRITE_PIECE_TILE_STEP));
        mem_w16(dst + SPRITE_ENTRY_Y, py);
        mem_w8(dst + SPRITE_ENTRY_CELLS, mem_r8(piece + SPRITE_PIECE_CELLS));
        mem_w8(dst + SPRITE_ENTRY_LINK, 0);
        mem_w16(dst + SPRITE_ENTRY_ATTR, attr);
        mem_w16(dst + SPRITE_ENTRY_X, px);
        dst += SPRITE_ENTRY_SIZE;
    }
    return dst;
}

void player_trail_reset_for_test(void) {
    world_mesh_range(0, 0);
}
