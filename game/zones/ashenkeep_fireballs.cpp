// Zone 2's fireball launchers: a hero inside a launch point's trigger area gets a free fireball
// of the act's four started there, one every seventh frame while he stays.
#include "game/zones/ashenkeep_local.h"
#include "game/zones/zones.h"
#include "game/records/player_rec.h"

namespace {

constexpr u32 FIREBALLS = 4;
constexpr u16 COOLDOWN = 6;
constexpr u16 SOUND_FIREBALL = 0x7F;
constexpr u16 ATTR_SIDEWAYS = 0x0800; // the trigger area lies along Y
constexpr u16 AREA_LONG = 128, AREA_SHORT = 64;

// 1 when the hero at (x8, y32) = (X + 8, Y + 32) is inside the entry's area.
bool inside(u32 e, u16 x8, u16 y32) {
    const u16 lx = mem_r16(e + FIREBALL_X), ly = mem_r16(e + FIREBALL_Y);
    u16 dx, dy;
    u16 wx = AREA_LONG, wy = AREA_SHORT;
    if (mem_r16(e + FIREBALL_ATTR) & ATTR_SIDEWAYS) {
        dx = static_cast<u16>(x8 + 24 - lx);  // X + 32
        dy = static_cast<u16>(y32 - 24 - ly); // Y + 8
        wx = AREA_SHORT;
        wy = AREA_LONG;
    } else {
        dx = static_cast<u16>(x8 - lx);
        dy = static_cast<u16>(y32 - ly);
    }
    reg_set_w(reg_cell_b(14), dx);
    if (dx > wx) return false;
    reg_set_w(reg_cell_b(14), dy);
    return dy <= wy;
}

} // namespace

void G_Ashenkeep_RelaunchFireball(void) {
    reg_set_w(reg_cell(1), AREA_LONG);
    reg_set_w(reg_cell(0), AREA_SHORT);
    const u16 x8 = static_cast<u16>(zone_p16(PLAYER_REC_X) + 8);
    const u16 y32 = static_cast<u16>(zone_p16(PLAYER_REC_Y) + 32);
    reg_set_w(reg_cell_b(3), x8);
    reg_set_w(reg_cell_b(9), y32);
    const u32 n = static_cast<u32>(reg_w(reg_cell_b(13))) + 1u;
    u32 e = reg_l(reg_cell_b(1));
    u32 i = 0;
    for (; i < n; i++, e += FIREBALL_SIZE) {
        reg_set_l(reg_cell_b(1), e);
        if (inside(e, x8, y32)) break;
    }
    if (i == n) return;
    const u16 cool = zone_w16(lw_launch_cooldown);
    if (cool != 0) {
        zone_set_w16(lw_launch_cooldown, static_cast<u16>(cool - 1));
        return;
    }
    u32 s = reg_l(reg_cell_b(11));
    u32 k = 0;
    for (; k < FIREBALLS; k++, s += GT_obj_slot.size)
        if (mem_rs16(s + OBJ_SLOT_DEPTH) < 0) break;
    if (k == FIREBALLS) return;
    reg_set_l(reg_cell_b(11), s);
    zone_set_w16(lw_launch_cooldown, COOLDOWN);
    mem_w16(s + OBJ_SLOT_ANIM_POS, 0);
    mem_w16(s + OBJ_SLOT_FRAME_WANTED, 0);
    mem_w16(s + OBJ_SLOT_X, mem_r16(e + FIREBALL_X));
    mem_w16(s + OBJ_SLOT_Y, mem_r16(e + FIREBALL_Y));
    mem_w16(s + OBJ_SLOT_Z, mem_r16(e + FIREBALL_Z));
    mem_w16(s + OBJ_SLOT_ATTR,
            static_cast<u16>((mem_r16(s + OBJ_SLOT_ATTR) & 0x77FFu) | mem_r16(e + FIREBALL_ATTR)));
    G_World_ToScreen();
    mem_w16(gt_at(GT_sound_request, 0), SOUND_FIREBALL);
}
