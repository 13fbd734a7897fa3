// The hero's record set up for a new act.
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"
#include "host/regs.h"

namespace {

// reg_cell(0): ; its low word is what the clear stores
// reg_w(reg_cell(1)): passes left - 1
constexpr u32 FRAME_LATCHED_START = 452;
constexpr u16 SPRITE_ATTR_START = 0xC680;

} // namespace

void G_Player_InitVars(void) {
    const u32 p = GT_player_rec.addr;
    // The record is cleared a word at a time through the cells, as the game's fill does; the
    // cells keep what the loop leaves (count 0xFFFF, address past the record).
    reg_set_l(reg_cell(0), 0);
    reg_set_w(reg_cell(1), PLAYER_REC_SIZE / 2 - 1);
    reg_set_l(reg_cell_b(1), p);
    for (;;) {
        const u32 a = reg_l(reg_cell_b(1));
        mem_w16(a, reg_w(reg_cell(0)));
        reg_set_l(reg_cell_b(1), a + 2);
        const u16 n = reg_w(reg_cell(1));
        reg_set_w(reg_cell(1), static_cast<u16>(n - 1));
        if (n == 0) break;
    }
    plr_w16(PLAYER_REC_GROUND, 1);
    // The depth list holds the hero's own entry only.
    const u32 list = gv_rd(GV_draw_order_ptr);
    reg_set_l(reg_cell_b(11), list);
    mem_w16(list, 1);
    plr_w16(PLAYER_REC_SPRITE_ATTR, SPRITE_ATTR_START);
    gv_wr(GV_draw_order_last, 0);
    gv_wr(GV_lives_shown, 0xFFFF);
    // ring_count_bcd := 0 and ring_count_shown := 0xFFFF in one store: the digits redraw.
    mem_w32(GV_ring_count_bcd.addr, 0x0000FFFFu);
    gv_wr(GV_ring_count, 0);
    plr_w16(PLAYER_REC_FRAME_LATCHED, FRAME_LATCHED_START);
    gv_wr(GV_shadow_frame_shown, 0);
    mem_w32(GV_forced_input_frames.addr, 0); // no forced input pending
    plr_override_reset();
    port_rp_player_init();
}
