// Zone 7 (Clockyard): the two routines both act scripts end their frames with: the pop-up cells
// of the height map while the hero is in the air with the debris of a broken wall, and the belt
// art with the two streamed strips.
#include "game/zones/clockyard_local.h"
#include "game/zones/cogworks_local.h"
#include "game/zones/zones.h"
#include "game/objects/sprobj.h"

namespace {

// The debris: one piece a frame from the template behind sprobj_template_ptrs' second long,
// jittered inside its 32-unit cell by the random words, thrown up at 3.0.
constexpr u32 DEBRIS_TEMPLATE = 1;
constexpr u32 DEBRIS_RISE = 0xFFFD0000u;
constexpr u16 DEBRIS_ATTR = 0x06E0;
// reg_w(reg_cell(0)): spawn x; reg_w(reg_cell_b(14)): spawn z; reg_w(reg_cell_b(2)): spawn y

// The belt art: eight frames, 0x40 apart; the strips 0x40 words each to two fixed places.
constexpr u16 BELT_STEP = 0x40, BELT_MASK = 0x01FE;
constexpr u32 LEVEL_PTR_STRIP_SOURCE = 119; // 0x0608A1D4
static_assert(zone_level_ptr(LEVEL_PTR_STRIP_SOURCE) == 0x0608A1D4u);
constexpr u16 STRIP_WORDS = 0x0040, STRIP_A_DEST = 0xDB00, STRIP_B_DEST = 0xDB80;
constexpr u16 STRIP_STEP = 0x80;
constexpr s16 STRIP_LAST = 0x05FF;
constexpr u32 DIVIDER_TWO = 1; // word 0x0609809C

const char *pop_key(void) {
    return gv_rd(GV_level_index) == 19 ? "act 2 pop-up" : "act 1 pop-up";
}

// Unlike the console, a table without its negative end word is walked for 64 entries only (one
// warning per act's table), and the raised cells go through the bounded height-change list.
void pop_cells(void) {
    if (cy_standing()) return;
    const u32 list = reg_l(reg_cell_b(11));
    reg_set_l(reg_cell_b(11), list + cw_pop_cells_at(list, pop_key(), "clockyard"));
}

void debris(void) {
    const u16 left = zone_w16(CY_DEBRIS_LEFT);
    if (left == 0) return;
    zone_set_w16(CY_DEBRIS_LEFT, static_cast<u16>(left - 1));
    const u32 r = gv_rd(GV_random_cursor);
    reg_set_w(reg_cell(0),
              static_cast<u16>((zone_w16(CY_DEBRIS_X) & 0xFFE0u) | (mem_r8(r + 1) & 0x1Fu)));
    reg_set_w(reg_cell_b(14), zone_w16(CY_DEBRIS_Z));
    reg_set_w(reg_cell_b(2),
              static_cast<u16>((zone_w16(CY_DEBRIS_Y) & 0xFFE0u) | (mem_r8(r + 3) & 0x1Fu)));
    reg_set_l(reg_cell_b(11), zone_table_long(gt_at(GT_sprobj_template_ptrs, DEBRIS_TEMPLATE)));
    G_SprObj_Spawn();
    const u32 s = reg_l(reg_cell_b(1));
    mem_w32(s + SPROBJ_VEL_Z, DEBRIS_RISE);
    mem_w32(s + SPROBJ_VEL_X, static_cast<u32>(2 * static_cast<s32>(mem_rs16(r + 4))));
    mem_w32(s + SPROBJ_VEL_Y, static_cast<u32>(2 * static_cast<s32>(mem_rs16(r + 6))));
    mem_w16(s + SPROBJ_ATTR, DEBRIS_ATTR);
}

} // namespace

void G_Clockyard_PatchAndFX(void) {
    pop_cells();
    debris();
}

void G_Clockyard_StreamArt(void) {
    const s16 counter = zone_ws16(CY_BELT_ART);
    gv_wr(GV_art_anim_request_b, 1);
    gv_wr(GV_art_anim_frame_b,
          static_cast<u32>(static_cast<s32>(counter / static_cast<s16>(BELT_STEP))));
    zone_set_w16(CY_BELT_ART,
                 static_cast<u16>((static_cast<u16>(counter) + BELT_STEP) & BELT_MASK));
    if (zone_divider(DIVIDER_TWO) != 0) {
        const u32 off = static_cast<u16>(gv_rd(GV_art_anim_offset)) & BELT_MASK;
        zone_dma_request(zone_table_long(zone_level_ptr(LEVEL_PTR_STRIP_SOURCE)) + off,
                         STRIP_A_DEST, STRIP_WORDS);
        return;
    }
    const s16 strip = zone_ws16(CY_STRIP);
    const u32 source = zone_table_long(zone_level_ptr(LEVEL_PTR_ANIM_ART)) +
                       static_cast<u32>(2 * static_cast<s32>(strip));
    zone_dma_request(source, STRIP_B_DEST, STRIP_WORDS);
    s16 next = static_cast<s16>(static_cast<u16>(strip) + STRIP_STEP);
    if (next > STRIP_LAST) next = 0;
    zone_set_w16(CY_STRIP, static_cast<u16>(next));
}
