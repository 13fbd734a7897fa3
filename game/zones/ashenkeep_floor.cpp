// Zone 2's floor step: raised cell pairs while the hero is in the air, slide cells, hazard
// cells, and the debris thrower the walls and crumbling blocks start.
#include "game/zones/ashenkeep_local.h"
#include "game/zones/zones.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"

namespace {

// Each call reacts to the cell under the hero and throws at most one piece of debris. The slide
// and hazard tests read the cell at the offset in reg_cell_b(18), which must be set beforehand.
// Slide and debris carry their progress from call to call in level_work words.
constexpr u8 KIND_SLIDE = 0x55, KIND_HAZARD = 0xFF;
constexpr u16 SLIDE_FRAMES = 32;
constexpr u16 SOUND_SLIDE = 0xAB;
constexpr u32 DIVIDER_TWO = 1;
constexpr u32 TEMPLATE_DEBRIS = 1; // sprobj_template_ptrs slot (0x060899F8)
constexpr u8 DEBRIS_BEHIND = 0x08;

u8 cell_kind(void) {
    return static_cast<u8>(zone_cell(reg_sw(reg_cell_b(18))));
}

// The slippery flag latches the slide: a start needs it clear, and the countdown then begins in
// the same call and runs for 32 calls.
void slide(void) {
    if (zone_p16(PLAYER_REC_GROUND) != 0 && zone_p16(PLAYER_REC_SLIPPERY) == 0 &&
        cell_kind() == KIND_SLIDE) {
        zone_pw16(PLAYER_REC_SLIPPERY, 1);
        zone_pw16(PLAYER_REC_ACTION, 2);
        zone_set_w16(lw_slide_timer, SLIDE_FRAMES);
        // Aims at the middle of the 32-unit cell: X 1005 gives 992 + 16 = 1008.
        zone_pw16(PLAYER_REC_WALK_X, static_cast<u16>((zone_p16(PLAYER_REC_X) & 0xFFE0u) + 16));
        zone_pw16(PLAYER_REC_WALK_Y, static_cast<u16>((zone_p16(PLAYER_REC_Y) & 0xFFE0u) + 16));
        zone_pw16(PLAYER_REC_WALK_Z, zone_p16(PLAYER_REC_Z));
    }
    if (zone_p16(PLAYER_REC_SLIPPERY) == 0) return;
    const u16 t = zone_w16(lw_slide_timer);
    if (t == 0) {
        reg_set_w(reg_cell(1), 0);
        return;
    }
    reg_set_w(reg_cell(1), t & 7u);
    // Sounds at 32, 24, 16 and 8, four times a slide.
    if ((t & 7u) == 0) mem_w16(gt_at(GT_sound_request, 0), SOUND_SLIDE);
    zone_force_input(2, 0x00FF);
    zone_set_w16(lw_slide_timer, static_cast<u16>(t - 1));
    if (t == 1) zone_pw16(PLAYER_REC_WALK_X, 0);
}

void hazard(void) {
    // A nonzero hurt value is left alone, so staying on the cell does not overwrite it.
    if (cell_kind() == KIND_HAZARD && zone_p16(PLAYER_REC_GROUND) != 0 &&
        zone_p16(PLAYER_REC_HURT) == 0)
        zone_pw16(PLAYER_REC_HURT, 0xFFFF);
}

void debris(void) {
    const u16 left = zone_w16(lw_debris_left);
    if (left == 0) return;
    zone_set_w16(lw_debris_left, static_cast<u16>(left - 1));
    const u32 r = gv_rd(GV_random_cursor);
    // Keeps the cell and randomises the place within it: 0x1234 gives 0x1220 to 0x123F.
    reg_set_w(reg_cell(0),
              static_cast<u16>((zone_w16(lw_debris_pos) & 0xFFE0u) | (mem_r8(r + 1) & 31u)));
    reg_set_w(reg_cell_b(14), zone_w16(lw_debris_pos + 2));
    reg_set_w(reg_cell_b(2),
              static_cast<u16>((zone_w16(lw_debris_pos + 4) & 0xFFE0u) | (mem_r8(r + 3) & 31u)));
    reg_set_l(reg_cell_b(11), zone_table_long(gt_at(GT_sprobj_template_ptrs, TEMPLATE_DEBRIS)));
    G_SprObj_Spawn();
    const u32 s = reg_l(reg_cell_b(1));
    if (zone_divider(DIVIDER_TWO) == 0)
        mem_w8(s + SPROBJ_ATTR, static_cast<u8>(mem_r8(s + SPROBJ_ATTR) | DEBRIS_BEHIND));
    // The high word is -3; the doubled signed words below span -65536 to 65534, at most one unit
    // either way.
    mem_w32(s + SPROBJ_VEL_Z, 0xFFFD0000u);
    mem_w32(s + SPROBJ_VEL_X, static_cast<u32>(2 * static_cast<s32>(mem_rs16(r + 4))));
    mem_w32(s + SPROBJ_VEL_Y, static_cast<u32>(2 * static_cast<s32>(mem_rs16(r + 6))));
}

} // namespace

void G_Ashenkeep_UpdateFloorGimmicks(void) {
    if (zone_p16(PLAYER_REC_GROUND) == 0) zone_raised_pairs(GT_player_rec.addr);
    slide();
    hazard();
    debris();
}
