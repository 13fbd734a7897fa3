// Zone 4: the steps both act scripts share: sections and the exit, the ice blocks, the icy
// slopes, the animated art and the hero's bounce with its debris.
#include "game/zones/frostreach_local.h"
#include "game/zones/zones.h"
#include "game/records/player_rec.h"

namespace {

constexpr u32 ICE_BOUNCE = 0xFFFB8000u; // -4.5
constexpr u16 ICE_DEBRIS_ART = 0x06DC;
constexpr s32 SLOPE_PUSH = 0x6000;

} // namespace

void fr_sections(u32 slot_a, u32 slot_b, u16 exit_x, u16 exit_y) {
    if (gv_rd(GV_goal_reached) == 0) return;
    // Clearing the flag before the progress call makes each goal reached count once, not again on
    // the next frame.
    gv_wr(GV_goal_reached, 0);
    const u16 section = gv_rd(GV_act_section);
    reg_set_w(reg_cell(1), section);
    const u32 slots[] = {slot_a, slot_b};
    zone_section_progress(section, slots, 2, 0x00FA, exit_x, exit_y);
}

bool fr_slide(u16 cell, u16 path, u16 frames) {
    if (zone_p16(PLAYER_REC_PATH) != 0 || reg_w(reg_cell_b(18)) != cell) return false;
    zone_path_start(path);
    zone_force_input(frames, 0x00FF);
    return true;
}

void fr_slot_clear(u32 k) {
    zone_slot_remove(k);
    zone_slot_w16(k, OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
}

// Overwrites any burst still pending, since one set of words holds position, count and art. The
// unsigned add wraps, so a negative dz lowers the value: Z 100 with dz -16 stores 84.
void fr_debris_at_hero(s16 dz, u16 count, u16 art) {
    zone_set_w16(lw4_debris_pos, zone_p16(PLAYER_REC_X));
    zone_set_w16(lw4_debris_pos + 2,
                 static_cast<u16>(zone_p16(PLAYER_REC_Z) + static_cast<u16>(dz)));
    zone_set_w16(lw4_debris_pos + 4, zone_p16(PLAYER_REC_Y));
    zone_set_w16(lw4_debris_count, count);
    zone_set_w16(lw4_debris_art, art);
    mem_w16(gt_at(GT_sound_request, 0), FR_SOUND_BREAK);
}

void fr_ice_blocks(const fr_ice_block *blocks, u32 n) {
    if (zone_p16(PLAYER_REC_GROUND) == 0) return;
    const u16 cell = reg_w(reg_cell_b(18));
    for (u32 i = 0; i < n; i++) {
        const fr_ice_block &b = blocks[i];
        if (cell != b.cell) continue;
        // A set sign bit means the block is already gone. Without this test, standing on the cell
        // again would repeat the bounce, debris and sound.
        if (zone_slot_r16(b.block, ZONE_SLOT_DEPTH) & 0x8000u) return;
        zone_slot_w16(b.moved, OBJ_SLOT_X, b.moved_x);
        zone_hero_bounce(ICE_BOUNCE);
        fr_slot_clear(b.block);
        // G_World_ToScreen takes its object from this cell, so the moved object must be loaded
        // first.
        reg_set_l(reg_cell_b(11), zone_slot(b.moved));
        G_World_ToScreen();
        fr_debris_at_hero(0, 5, ICE_DEBRIS_ART);
        return;
    }
}

void fr_slope_row(void) {
    mem_w8(reg_cell(1) + 2 + 1, static_cast<u8>(zone_p16(PLAYER_REC_CELL) >> 8));
}

// Bounds are inclusive, and outside them neither the speed nor the flag changes. The flag
// remembers ground contact, so the leave speed is applied on the first airborne call only.
void fr_slope(const fr_slope_area &a) {
    const u16 cell = reg_w(reg_cell_b(18));
    const u8 row = static_cast<u8>(cell >> 8), col = static_cast<u8>(cell);
    if (col < a.col_lo || col > a.col_hi || row < a.row_lo || row > a.row_hi) return;
    const s32 v = mem_rs32(GT_player_rec.addr + a.field);
    if (zone_p16(PLAYER_REC_GROUND) != 0) {
        zone_flag_set(lw4_slope_flag);
        // The limit is tested before the push, so the speed can end up to 0x6000 above it: at a
        // limit of 0x30000, a speed of exactly 0x30000 becomes 0x36000.
        if (v <= a.limit) zone_pw32(a.field, static_cast<u32>(v + SLOPE_PUSH));
    } else if (zone_flag(lw4_slope_flag)) {
        zone_set_w16(lw4_slope_flag, 0);
        if (v <= a.leave_limit) zone_pw32(a.field, static_cast<u32>(a.leave_speed));
    }
}

// size must not be zero, as it divides the step. With size 4 and last 28, successive calls give
// frames 0 to 7; the next step, 32, exceeds 28 and returns to 0.
void fr_art_step(u16 size, u16 last) {
    gv_wr(GV_art_anim_request, 1u);
    const s16 step = zone_ws16(lw4_art_step);
    gv_wr(GV_art_anim_frame, static_cast<u32>(static_cast<s32>(step / static_cast<s16>(size))));
    const u16 next = static_cast<u16>(step + size);
    zone_set_w16(lw4_art_step, static_cast<s16>(next) > static_cast<s16>(last) ? 0 : next);
}
