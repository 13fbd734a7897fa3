// Zone 3's display jobs near the end of an act frame: the spring overlays as extra sprites,
// the hot floor panels (heat, hurt and the background art frame) with the streamed tile art,
// and act 2's slot-44 scenery art.
#include "game/zones/bumperdome_local.h"

namespace {

constexpr u16 VIEW_W = 352, VIEW_H = 240;
constexpr s16 STATE_SHOWN_MAX = 15;
constexpr u16 OVERLAY_SIZE = 0x0D00, OVERLAY_ATTR = 0x40BC;
constexpr u16 OVERLAY_DY = 112, OVERLAY_DX = 96;
// reg_cell(2): write pointer

constexpr u16 HEAT_STEP = 0x0200, HEAT_FULL = 0x0A00, HEAT_CUT = 0x0BFF;
constexpr u16 HEAT_PER_FRAME = 512;
constexpr u16 SOUND_PANEL = 0x52;
constexpr u32 DIVIDER_TWO = 1, DIVIDER_FOUR = 3;
constexpr u16 PANEL_ART_DEST = 0x1880, PANEL_ART_WORDS = 64;
constexpr u16 SCENERY_TYPE = 8, SCENERY_ART_DEST = 0x1BA0;

} // namespace

void G_Bumperdome_DrawSpringOverlays(void) {
    reg_set_w(reg_cell_b(14), VIEW_W);
    reg_set_w(reg_cell_b(2), VIEW_H);
    const u32 table = reg_l(reg_cell_b(11));
    const u32 n = static_cast<u32>(reg_w(reg_cell_b(13))) + 1;
    const u16 cam_x = mem_r16(GT_camera_rec.addr), cam_y = mem_r16(GT_camera_rec.addr + 2);
    for (u32 i = 0; i < n; i++) {
        const u32 e = table + 6 * i;
        const u16 sx = static_cast<u16>(mem_r16(e) - cam_x);
        const u16 m = static_cast<u16>(port_wide_extra());
        if (static_cast<u16>(sx + m) > static_cast<u32>(VIEW_W + 2 * m)) continue;
        const u16 sy = static_cast<u16>(mem_r16(e + 2) - cam_y);
        if (sy > VIEW_H) continue;
        // The state word is the slot-area word at the signed entry offset, whatever it is.
        const u32 state = GT_obj_slot.addr + static_cast<u32>(static_cast<s32>(mem_rs16(e + 4)));
        if (mem_rs16(state) > STATE_SHOWN_MAX) continue;
        zone_extra_sprite(static_cast<u16>(sy + OVERLAY_DY), OVERLAY_SIZE, OVERLAY_ATTR,
                          static_cast<u16>(sx + OVERLAY_DX));
    }
    reg_set_l(reg_cell(2), GT_extra_sprites.addr + gv_rd(GV_extra_sprites_len));
}

void G_Bumperdome_UpdateFloorPanelArt(void) {
    const u16 heat = zone_w16(BD_HEAT);
    u16 step;
    if (zone_p16(PLAYER_REC_GROUND) != 0 && bd_cell_kind() == BD_KIND_PANEL) {
        step = HEAT_STEP;
        if (heat == 0) bd_sound(SOUND_PANEL);
        if (heat == HEAT_FULL) bd_hurt();
    } else {
        step = static_cast<u16>(-HEAT_STEP);
        if (heat == HEAT_FULL) bd_sound(SOUND_PANEL);
    }
    if (zone_divider(DIVIDER_FOUR) == 0) {
        gv_wr(GV_art_anim_request, 1u);
        gv_wr(GV_art_anim_frame, static_cast<u32>(heat / HEAT_PER_FRAME));
        s16 next = static_cast<s16>(heat + step);
        if (next < 0) next = 0;
        if (next > HEAT_CUT) next = HEAT_FULL;
        zone_set_w16(BD_HEAT, static_cast<u16>(next));
    }
    if (zone_divider(DIVIDER_TWO) != 0) return;
    const u32 base = zone_table_long(zone_level_ptr(LEVEL_PTR_PANEL_ART));
    zone_dma_request(base + (static_cast<u16>(gv_rd(GV_art_anim_offset)) & 0x3FFu), PANEL_ART_DEST,
                     PANEL_ART_WORDS);
}

// Act 2's animated scenery in slot 44: its frame's art whenever the frame changes.
void bd_scenery_art(void) {
    const u32 s44 = zone_slot(BD_SLOT_SCENERY);
    reg_set_l(reg_cell_b(0), s44);
    reg_set_l(reg_cell(2), zone_table_long(bd_ptr(BD_PTR_SLOT44_ANIM)));
    if (mem_r16(s44 + BD_OBJ_TYPE) != SCENERY_TYPE) return;
    zone_slot_frame_art(s44, bd_ptr(BD_PTR_SLOT44_ANIM), SCENERY_ART_DEST);
}
