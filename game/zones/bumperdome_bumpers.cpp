// Zone 3's height-map gimmicks: bumper cells knock the hero out through the nearest side of
// the cell once per entry and start a short low-traction spell; spring tiles throw him high.
#include "game/zones/bumperdome_local.h"

namespace {

constexpr u16 ATTR_BUMPER = 0x86EE;
constexpr u16 ATTR_MIRRORED = 0x0800;
constexpr u16 KIND_LISTED = 16, KIND_CELL = 0;
constexpr s16 KNOCK_HEIGHT = 12;
// Velocities are 16.16 fixed point, so these are -5 and +5 units a frame.
constexpr u32 KNOCK_MINUS = 0xFFFB0000u, KNOCK_PLUS = 0x00050000u;
constexpr u16 SOUND_LISTED = 0xB7, SOUND_CELL = 0xAA, SOUND_SPRING = 0xB1;
constexpr u32 SPRING_VZ = 0xFFF82000u;
constexpr u16 SPRING_LOOK = 50;
constexpr u32 CAMERA_SPRING_LOOK = 28;
constexpr u16 ANIM_SPRING = 13;

// The listed bumper search: true on a match, the attribute mirrored for a negative entry.
bool listed(u16 cell) {
    // The caller leaves the list address in this cell. It has to be read before knock(), whose
    // bd_place puts an object there instead.
    const u32 list = reg_l(reg_cell_b(11));
    // Unlike the console, a list at 0 (missing from the loaded data) lists nothing.
    if (list == 0) return false;
    // The cell holds the entry count less one: act 1 passes 7 for 8 entries.
    const u32 n = static_cast<u32>(reg_w(reg_cell_b(13))) + 1;
    for (u32 i = 0; i < n; i++) {
        const s16 e = mem_rs16(list + 2 * i);
        if (e >= 0 && static_cast<u16>(e) == cell) return true;
        // The sign is only a mirror flag: an entry of -0x1234 matches cell 0x1234 and makes the
        // attribute 0x86EE + 0x0800 = 0x8EEE.
        if (e < 0 && static_cast<u16>(-static_cast<s32>(e)) == cell) {
            reg_set_w(reg_cell_b(9), ATTR_BUMPER + ATTR_MIRRORED);
            return true;
        }
    }
    return false;
}

void knock(void) {
    const u32 fx = zone_p16(PLAYER_REC_X) & 31u, fy = zone_p16(PLAYER_REC_Y) & 31u;
    reg_set_w(reg_cell(0), static_cast<u16>(fx));
    reg_set_w(reg_cell(1), static_cast<u16>(fy));
    // Quarters 0 to 3 push toward -Y, -X, +X and +Y. Only that one velocity component is replaced;
    // the other carries on.
    const u32 side = zone_cell_quarter(fx, fy);
    reg_set_w(reg_cell_b(13), static_cast<u16>(side));
    switch (side) {
    case 0: zone_pw32(PLAYER_REC_VY, KNOCK_MINUS); break;
    case 1: zone_pw32(PLAYER_REC_VX, KNOCK_MINUS); break;
    case 2: zone_pw32(PLAYER_REC_VX, KNOCK_PLUS); break;
    default: zone_pw32(PLAYER_REC_VY, KNOCK_PLUS); break;
    }
    bd_low_traction();
    const u16 kind = reg_w(reg_cell_b(2));
    const u32 s7 = zone_slot(BD_SLOT_BUMPER);
    mem_w16(s7 + ZONE_SLOT_ANIM_POS, kind);
    mem_w16(s7 + BD_OBJ_ATTR, reg_w(reg_cell_b(9)));
    mem_w16(s7 + BD_OBJ_SPRITE_FRAME, 0xFFFF);
    const s16 h = bd_cell_height();
    reg_set_w(reg_cell_b(14), static_cast<u16>(h));
    if (kind == KIND_LISTED) {
        mem_w16(s7 + BD_OBJ_FRAME, 16);
        bd_place(s7, static_cast<u16>(bd_cell_x() - 4), static_cast<u16>(h),
                 static_cast<u16>(bd_cell_y() - 4));
    } else {
        mem_w16(s7 + BD_OBJ_FRAME, 0);
        bd_place(s7, static_cast<u16>(bd_cell_x() - 2), static_cast<u16>(h + 16),
                 static_cast<u16>(bd_cell_y() - 2));
    }
    bd_sound(bd_cell_kind() == BD_KIND_BUMPER ? SOUND_CELL : SOUND_LISTED);
}

// A knock when the hero, near his floor, has just come into a bumper cell.
void bumper(void) {
    // Leaving before the cell is recorded means flying over a bumper at more than 12 units does
    // not use up the entry, so coming down on it still knocks.
    if (bd_above_floor() > KNOCK_HEIGHT) return;
    const u16 cell = bd_cell();
    if (cell == zone_w16(BD_LAST_CELL)) return;
    // Plain cells are recorded too, which is what re-arms a bumper once the hero has stepped off
    // it.
    zone_set_w16(BD_LAST_CELL, cell);
    if (bd_cell_kind() == BD_KIND_BUMPER) {
        reg_set_w(reg_cell_b(2), KIND_CELL);
    } else {
        reg_set_w(reg_cell_b(2), KIND_LISTED);
        if (!listed(cell)) return;
    }
    knock();
}

} // namespace

void G_Bumperdome_BounceOffBumper(void) {
    // The plain attribute must be in place first, since listed() writes the cell only for mirrored
    // entries.
    reg_set_w(reg_cell_b(9), ATTR_BUMPER);
    bumper();
    // Kicks load this same countdown, so it runs down here for both. A knock in this call sets 20
    // and leaves 19; the step from 1 to 0 restores normal traction.
    const u16 left = zone_w16(BD_TRACTION);
    if (left != 0) {
        zone_set_w16(BD_TRACTION, static_cast<u16>(left - 1));
        if (left == 1) gv_wr(GV_low_traction, 0);
    }
    // Set only after bumper(), which needs the list address in this cell and may overwrite it.
    reg_set_l(reg_cell_b(11), zone_slot(BD_SLOT_SPRING));
    G_Bumperdome_SpringFloorTile();
}

// The caller chooses the object shown through reg_cell_b(11): slot 6 here, slot 19 in the boss
// act.
void G_Bumperdome_SpringFloorTile(void) {
    if (zone_p16(PLAYER_REC_GROUND) == 0 || bd_cell_kind() != BD_KIND_SPRING) return;
    zone_pw32(PLAYER_REC_VZ, SPRING_VZ);
    zone_pw32(PLAYER_REC_LAUNCH_VZ, SPRING_VZ);
    mem_w16(GT_camera_rec.addr + CAMERA_SPRING_LOOK, SPRING_LOOK);
    zone_hero_off_ground();
    zone_pw16(PLAYER_REC_ANIM, ANIM_SPRING);
    zone_pw16(PLAYER_REC_ACTION, 0);
    bd_sound(SOUND_SPRING);
    port_homing_spring();
    const u32 obj = reg_l(reg_cell_b(11));
    mem_w16(obj + ZONE_SLOT_ANIM_POS, 0);
    mem_w16(obj + BD_OBJ_FRAME, 0);
    mem_w16(obj + BD_OBJ_SPRITE_FRAME, 0xFFFF);
    bd_place(obj, static_cast<u16>(bd_cell_x() - 11), zone_p16(PLAYER_REC_FLOOR_Z),
             static_cast<u16>(bd_cell_y() - 11));
}
