// Zone 4's floor rules: the indoor lists that switch the low-grip moves, raised cell pairs while
// the hero is in the air, hazard cells, bounce cells with their burst, and the debris thrower
// the snow blocks and breakable floors start.
#include "game/zones/frostreach_local.h"
#include "game/zones/zones.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"

namespace {

constexpr u32 BURST_SLOT = 13;
constexpr u16 SOUND_BOUNCE = 0xAA;
constexpr s16 HAZARD_REACH = 24;
// 5.0 in 16.16 fixed point. It is unsigned, so negating it wraps to 0xFFFB0000, the bit pattern of
// -5.0.
constexpr u32 BOUNCE_SPEED = 0x00050000u;
constexpr u32 TEMPLATE_DEBRIS = 1; // sprobj_template_ptrs slot (0x060899F8)
constexpr u16 DEBRIS_MIRROR = 0x0800;
constexpr u32 DEBRIS_RISE = 0xFFFD0000u;

// Walks count_cell + 1 cell offsets from the list at list_cell for the hero's cell; 1 on a
// match. The list cell advances past each cell read and the count word runs down.
bool list_has_hero(u32 list_cell, u32 count_cell) {
    const u16 cell = reg_w(reg_cell_b(18));
    for (;;) {
        const u32 at = reg_l(list_cell);
        reg_set_l(list_cell, at + 2);
        if (mem_r16(at) == cell) return true;
        // The count is tested before its decrement, so a word of 20 allows 21 reads and is left at
        // 0xFFFF when nothing matches.
        const u16 n = mem_r16(count_cell);
        mem_w16(count_cell, static_cast<u16>(n - 1));
        if (n == 0) return false;
    }
}

void hazard(void) {
    const s16 off = reg_sw(reg_cell_b(18));
    const u16 w = zone_cell(off);
    reg_set_l(reg_cell_b(10), reg_l(reg_cell_b(6)) + static_cast<u32>(static_cast<s32>(off)));
    if (static_cast<u8>(w) != FR_KIND_HAZARD) return;
    // The high byte is the cell's height in steps of 8. For 0x05FF that is 40, so the hero is hit
    // at any Z up to and including 64.
    if (zone_ps16(PLAYER_REC_Z) > static_cast<s32>((w >> 8) * 8u) + HAZARD_REACH) return;
    // A nonzero hurt word blocks a second hit while the first is still in effect.
    if (zone_p16(PLAYER_REC_HURT) != 0) return;
    zone_pw16(PLAYER_REC_HURT, 0xFFFF);
    port_rp_shoes_hazard();
}

// Fires once per landing on a cell. The last cell is stored before its kind is tested, so staying
// put does nothing more until the hero changes cell or leaves the ground, which resets the word to
// 0.
void bounce(void) {
    if (zone_p16(PLAYER_REC_GROUND) == 0) {
        zone_set_w16(lw4_bounce_cell, 0);
        return;
    }
    const u16 cell = reg_w(reg_cell_b(18));
    if (zone_w16(lw4_bounce_cell) == cell) return;
    zone_set_w16(lw4_bounce_cell, cell);
    if (static_cast<u8>(zone_cell(static_cast<s16>(cell))) != FR_KIND_BOUNCE) return;
    // The quarter of the cell under the hero picks one axis and sign; the other axis keeps its
    // speed.
    switch (zone_cell_quarter(zone_p16(PLAYER_REC_X), zone_p16(PLAYER_REC_Y))) {
    case 0: zone_pw32(PLAYER_REC_VY, static_cast<u32>(-BOUNCE_SPEED)); break;
    case 1: zone_pw32(PLAYER_REC_VX, static_cast<u32>(-BOUNCE_SPEED)); break;
    case 2: zone_pw32(PLAYER_REC_VX, BOUNCE_SPEED); break;
    default: zone_pw32(PLAYER_REC_VY, BOUNCE_SPEED); break;
    }
    const u32 s = zone_slot(BURST_SLOT);
    mem_w16(s + OBJ_SLOT_ANIM_POS, 0);
    mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
    mem_w16(s + OBJ_SLOT_FRAME_WANTED, 0);
    // Offsets count two bytes per 32-unit cell, hence 16 per byte: column byte 6 gives 96 - 5 =
    // 91. The row byte counts whole rows, hence 32 below.
    mem_w16(s + OBJ_SLOT_X, static_cast<u16>((cell & 0xFFu) * 16u - 5u));
    mem_w16(s + OBJ_SLOT_Y, static_cast<u16>((zone_p16(PLAYER_REC_CELL) >> 8) * 32u - 4u));
    mem_w16(s + OBJ_SLOT_Z, zone_p16(PLAYER_REC_FLOOR_Z));
    mem_w16(s + OBJ_SLOT_X + 2, 0);
    mem_w16(s + OBJ_SLOT_Z + 2, 0);
    mem_w16(s + OBJ_SLOT_Y + 2, 0);
    reg_set_l(reg_cell_b(11), s);
    G_World_ToScreen();
    mem_w16(gt_at(GT_sound_request, 0), SOUND_BOUNCE);
}

} // namespace

// Walks one list per call, chosen by the current state, so a cell on neither list leaves the state
// as it is. The walk uses up the list pointer and count, so the caller must load both again before
// each call.
void G_Frostreach_ToggleIndoor(void) {
    if (gv_rd(GV_low_traction) == 0) {
        if (list_has_hero(reg_cell_b(11), reg_cell_b(13) + 2)) gv_wr(GV_low_traction, 1);
    } else if (list_has_hero(reg_cell(2), reg_cell_b(9) + 2)) {
        gv_wr(GV_low_traction, 0);
    }
}

void G_Frostreach_UpdateFloor(void) {
    if (zone_p16(PLAYER_REC_GROUND) == 0) zone_raised_pairs(GT_player_rec.addr);
    hazard();
    bounce();
    G_Frostreach_EmitDebris();
}

// Throws one piece per call while the count lasts, so a count of 5 is spread over five calls.
void G_Frostreach_EmitDebris(void) {
    const u16 left = zone_w16(lw4_debris_count);
    if (left == 0) return;
    zone_set_w16(lw4_debris_count, static_cast<u16>(left - 1));
    u32 r = gv_rd(GV_random_cursor);
    u16 x = zone_w16(lw4_debris_pos), y = zone_w16(lw4_debris_pos + 4);
    u16 a = zone_w16(lw4_debris_art);
    // Art 0 selects the default art and keeps the exact position; other values also scatter the
    // piece.
    if (a != 0) {
        // Spread over the 32 x 32 cell that holds the position.
        x = static_cast<u16>((x & 0xFFE0u) | (mem_r8(r + 1) & 31u));
        y = static_cast<u16>((y & 0xFFE0u) | (mem_r8(r + 3) & 31u));
        // Steps past the bytes used for the position, so the speeds below come from different
        // random data. Only the local copy moves here.
        r += 4;
    } else {
        a = FR_DEBRIS_ART;
    }
    reg_set_w(reg_cell(0), x);
    reg_set_w(reg_cell_b(14), zone_w16(lw4_debris_pos + 2));
    reg_set_w(reg_cell_b(2), y);
    reg_set_l(reg_cell_b(11), zone_table_long(gt_at(GT_sprobj_template_ptrs, TEMPLATE_DEBRIS)));
    G_SprObj_Spawn();
    // The spawn leaves the new object's address in this cell, so it is read after the call and
    // before the fields are filled.
    const u32 s = reg_l(reg_cell_b(1));
    if (zone_divider(FR_DIVIDER_TWO) == 0) a = static_cast<u16>(a | DEBRIS_MIRROR);
    mem_w16(s + SPROBJ_ATTR, a);
    mem_w32(s + SPROBJ_VEL_Z, DEBRIS_RISE);
    // A signed random word doubled is a 16.16 speed between -1.0 and just under 1.0.
    mem_w32(s + SPROBJ_VEL_X, static_cast<u32>(2 * static_cast<s32>(mem_rs16(r))));
    mem_w32(s + SPROBJ_VEL_Y, static_cast<u32>(2 * static_cast<s32>(mem_rs16(r + 2))));
}
