// Large frames of many sprite pieces (bosses and the act scripts' big things), culled against
// the view with its margins and queued in extra_sprites.
#include "game/runtime/port_calls.h"
#include "game/world/world_local.h"
#include "game/records/gvars.h"
#include "game/records/obj_desc.h"
#include "game/world/sprite_table.h"
#include "host/regs.h"

namespace {

// Inputs and running values (register cells).
// reg_cell_b(1): frame cell
// reg_w(reg_cell(1)): pos x
// reg_w(reg_cell(0)): pos y
// reg_w(reg_cell_b(2)): selector
// reg_w(reg_cell_b(14)): attr

// The frame record.
constexpr u32 FRAME_RANGE_X = 0;
constexpr u32 FRAME_RANGE_Y = 2;
constexpr u32 FRAME_LEFT = 4;
constexpr u32 FRAME_TOP = 6;
// Start and inclusive length, on each axis, of the corner positions for which no piece needs its
// own view test.
constexpr u32 FRAME_WHOLE_X = 8;
constexpr u32 FRAME_WHOLE_W = 10;
constexpr u32 FRAME_WHOLE_Y = 12;
constexpr u32 FRAME_WHOLE_H = 14;
constexpr u32 FRAME_TABLE = 16;

constexpr u16 ATTR_MIRROR = 0x0800;

} // namespace

// The position and attribute cells are input and output: they end at the last piece's running
// values, even if that piece was skipped, and stay untouched when the whole frame is culled.
void G_Sprites_AddObjectFrame(void) {
    const u32 f = reg_l(reg_cell_b(1));
    const u16 e = static_cast<u16>(port_wide_extra());
    const u16 rx = static_cast<u16>(reg_w(reg_cell(1)) - mem_r16(GT_camera_rec.addr));
    const u16 x0 = static_cast<u16>(rx + mem_r16(f + FRAME_LEFT));
    // The unsigned compare rejects both sides at once, since a negative sum wraps high: with e 0
    // and a range of 400, x0 of -1 becomes 65535.
    if (static_cast<u16>(x0 + e) > static_cast<u16>(mem_r16(f + FRAME_RANGE_X) + 2 * e)) return;
    const u16 ry = static_cast<u16>(reg_w(reg_cell(0)) - mem_r16(GT_camera_rec.addr + 2));
    const u16 y0 = static_cast<u16>(ry + mem_r16(f + FRAME_TOP));
    if (y0 > mem_r16(f + FRAME_RANGE_Y)) return;

    u16 x = static_cast<u16>(rx + 128);
    u16 y = static_cast<u16>(ry + 128);
    u16 attr = reg_w(reg_cell_b(14));
    const int mirror = (attr & ATTR_MIRROR) != 0;
    const int whole =
        static_cast<u16>(x0 - mem_r16(f + FRAME_WHOLE_X)) <= mem_r16(f + FRAME_WHOLE_W) &&
        static_cast<u16>(y0 - mem_r16(f + FRAME_WHOLE_Y)) <= mem_r16(f + FRAME_WHOLE_H);
    const u32 table = f + FRAME_TABLE;
    // The selector is a signed byte offset, and the 32-bit entry it reaches is again relative to
    // the table's start.
    const u32 list = table + mem_r32(table + static_cast<u32>(reg_sw(reg_cell_b(2))));
    const u32 pieces = static_cast<u32>(mem_r16(list)) + 1;
    for (u32 k = 0; k < pieces; k++) {
        const u32 p = list + OBJ_FRAME_FIRST_PIECE + SPRITE_PIECE_SIZE * k;
        // Steps are relative to the piece before, so they must be added even for a piece that is
        // then skipped.
        x = static_cast<u16>(
            x + mem_rs8(p + (mirror ? SPRITE_PIECE_STEP_X_MIRROR : SPRITE_PIECE_STEP_X)));
        y = static_cast<u16>(y + mem_r16(p + SPRITE_PIECE_STEP_Y));
        attr = static_cast<u16>(attr + mem_r8(p + SPRITE_PIECE_TILE_STEP));
        const u8 size = mem_r8(p + SPRITE_PIECE_CELLS);
        if (!whole) {
            const s16 sx = static_cast<s16>(x), sy = static_cast<s16>(y);
            const s16 se = static_cast<s16>(e);
            if (sx > 447 + se || sy > 351) continue;
            // Size fields hold cells less one, hence 120 for an edge at 128: with e 0, a piece
            // four cells wide is skipped at x 96 and kept at 97.
            if (sx + 8 * ((size >> 2) & 3) <= 120 - se || sy + 8 * (size & 3) <= 120) continue;
        }
        world_extra_sprite_append(y, size, attr, x);
    }
    reg_set_w(reg_cell(1), x);
    reg_set_w(reg_cell(0), y);
    reg_set_w(reg_cell_b(14), attr);
}
