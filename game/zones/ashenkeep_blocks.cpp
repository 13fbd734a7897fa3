// Zone 2's crumbling blocks: 23 height-map cells of an act shown through the four pool slots 5
// to 8 near the camera; a shown standing block falls under the hero, and while he is slippery
// every shown standing block is 32 units lower for his next step.
#include "game/zones/ashenkeep_local.h"
#include "game/zones/zones.h"
#include "game/records/player_rec.h"

namespace {

constexpr u32 POOL_FIRST = 5, POOL_SLOTS = 4;
constexpr u16 WIDTH = 360, HEIGHT = 284;
constexpr u16 FALL_DROP = 0x2000;
// reg_cell_b(7): borrowed as the list write position

bool standing(u32 entry) {
    return zone_cell(mem_rs16(entry + CRUMBLE_CELL)) == mem_r16(entry + CRUMBLE_STANDING);
}

// The projection's operand words stay as they were around the call.
void project(void) {
    reg_push16(reg_w(reg_cell_b(14)));
    reg_push16(reg_w(reg_cell(0)));
    reg_push16(reg_w(reg_cell(1)));
    G_World_ToScreen();
    reg_set_w(reg_cell(1), reg_pop16());
    reg_set_w(reg_cell(0), reg_pop16());
    reg_set_w(reg_cell_b(14), reg_pop16());
}

void claim(u32 entry, u32 slot) {
    mem_w16(slot + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
    if (!standing(entry)) mem_w16(slot + OBJ_SLOT_Y, AK_PARKED_Y);
    project();
}

void shown(u32 entry, u32 slot) {
    if (!standing(entry)) {
        mem_w16(slot + OBJ_SLOT_Y, AK_PARKED_Y);
        return;
    }
    const s16 off = mem_rs16(entry + CRUMBLE_CELL);
    if (!ak_block_cell_ok(off)) return;
    if (static_cast<u16>(off) == reg_w(reg_cell_b(18))) {
        ak_block_cell_write(off, static_cast<u16>(mem_r16(entry + CRUMBLE_STANDING) - FALL_DROP));
        zone_set_w16(lw_debris_pos, mem_r16(slot + OBJ_SLOT_X));
        zone_set_w16(lw_debris_pos + 2, mem_r16(slot + OBJ_SLOT_Z));
        zone_set_w16(lw_debris_pos + 4, mem_r16(slot + OBJ_SLOT_Y));
        zone_set_w16(lw_debris_left, 5);
        mem_w16(gt_at(GT_sound_request, 0), AK_SOUND_BREAK);
        return;
    }
    if (zone_p16(PLAYER_REC_SLIPPERY) != 0 && zone_height_change(off))
        reg_set_l(reg_cell_b(7), GT_height_change_list.addr + gv_rd(GV_height_change_len));
}

} // namespace

void G_Ashenkeep_UpdateCrumblingBlocks(void) {
    reg_push32(reg_l(reg_cell_b(7)));
    reg_set_l(reg_cell_b(7), GT_height_change_list.addr + gv_rd(GV_height_change_len));
    const zone_pool pool = {reg_l(reg_cell_b(1)),
                            static_cast<u32>(reg_w(reg_cell_b(13))) + 1u,
                            CRUMBLE_SIZE,
                            POOL_FIRST,
                            POOL_SLOTS,
                            WIDTH,
                            HEIGHT,
                            CRUMBLE_TEST_Y - AK_BLOCK_TAG_BASE,
                            false,
                            claim,
                            shown};
    zone_pool_walk(pool);
    reg_set_l(reg_cell_b(7), reg_pop32());
}
