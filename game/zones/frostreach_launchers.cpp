// Zone 4's launcher boxes: the first launch point whose trigger box holds the hero fires one of
// four projectile objects from it, one shot and then six frames of cooldown.
#include "game/zones/frostreach_local.h"
#include "game/zones/zones.h"
#include "game/records/player_rec.h"

namespace {

constexpr u32 BOX_SIZE = 8;
constexpr u32 BOX_X = 0, BOX_Y = 2, BOX_ATTR = 6; // +4 the launch height
constexpr u16 BOX_TURNED = 0x0800;
constexpr u16 BOX_LONG = 128, BOX_SHORT = 64, BOX_SIDE = 16;
constexpr u32 PROJECTILES = 4;
constexpr u16 COOLDOWN = 6;
constexpr u16 NEAR_SIDE = 16, FAR_SIDE = 112;
constexpr u16 ATTR_KEPT = 0x77FF;
constexpr u16 SOUND_SHOT = 0x7F;
// reg_w(reg_cell(1)): long; reg_w(reg_cell(0)): short
// reg_w(reg_cell_b(3)): hero x; reg_w(reg_cell_b(9)): hero y; reg_w(reg_cell_b(14)): diff

// Whether the unsigned difference a - b is at most limit; the difference is left in the
// operand word.
bool within(u16 a, u16 b, u16 limit) {
    const u16 d = static_cast<u16>(a - b);
    reg_set_w(reg_cell_b(14), d);
    return d <= limit;
}

bool holds_hero(u32 entry, u16 x, u16 y) {
    const u16 lx = mem_r16(entry + BOX_X), ly = mem_r16(entry + BOX_Y);
    if (mem_r16(entry + BOX_ATTR) & BOX_TURNED)
        return within(static_cast<u16>(x + BOX_SIDE), lx, BOX_SHORT) && within(y, ly, BOX_LONG);
    return within(x, lx, BOX_LONG) && within(static_cast<u16>(y + BOX_SIDE), ly, BOX_SHORT);
}

} // namespace

void G_Frostreach_LauncherBox(void) {
    const u16 x = zone_p16(PLAYER_REC_X), y = zone_p16(PLAYER_REC_Y);
    reg_set_w(reg_cell(1), BOX_LONG);
    reg_set_w(reg_cell(0), BOX_SHORT);
    reg_set_w(reg_cell_b(3), x);
    reg_set_w(reg_cell_b(9), static_cast<u16>(y + BOX_SIDE));
    for (;;) {
        const u32 entry = reg_l(reg_cell_b(1));
        if (holds_hero(entry, x, y)) {
            reg_set_l(reg_cell_b(1), entry + 4);
            G_Frostreach_FireLauncher();
            return;
        }
        reg_set_l(reg_cell_b(1), entry + BOX_SIZE);
        const u16 n = reg_w(reg_cell_b(13));
        reg_set_w(reg_cell_b(13), static_cast<u16>(n - 1));
        if (n == 0) return;
    }
}

void G_Frostreach_FireLauncher(void) {
    const u16 wait = zone_w16(lw4_fire_cooldown);
    if (wait != 0) {
        zone_set_w16(lw4_fire_cooldown, static_cast<u16>(wait - 1));
        return;
    }
    u32 s = 0;
    for (u32 i = 0; i < PROJECTILES; i++) {
        reg_set_w(reg_cell_b(13), static_cast<u16>(PROJECTILES - 1 - i));
        const u32 at = reg_l(reg_cell_b(11));
        if (mem_rs16(at + OBJ_SLOT_DEPTH) < 0) {
            s = at;
            break;
        }
        reg_set_l(reg_cell_b(11), at + OBJ_SLOT_SIZE);
    }
    if (s == 0) return;
    const u32 e = reg_l(reg_cell_b(1)); // the launch point's height word
    zone_set_w16(lw4_fire_cooldown, COOLDOWN);
    mem_w16(s + OBJ_SLOT_ANIM_POS, 0);
    mem_w16(s + OBJ_SLOT_FRAME_WANTED, 0);
    mem_w16(s + OBJ_SLOT_Z, mem_r16(e));
    u16 a = mem_r16(e + 2);
    u16 x = mem_r16(e - 4);
    if ((a & 0xFFu) == 0) {
        mem_w16(s + OBJ_SLOT_PARAMS, 0);
        x = static_cast<u16>(x + NEAR_SIDE);
    } else {
        a = static_cast<u16>(a & 0xFF00u);
        x = static_cast<u16>(x + FAR_SIDE);
        mem_w8(s + OBJ_SLOT_PARAMS, 0xFF);
    }
    mem_w16(s + OBJ_SLOT_X, x);
    mem_w16(s + OBJ_SLOT_Y, static_cast<u16>(mem_r16(e - 2) + NEAR_SIDE));
    mem_w16(s + OBJ_SLOT_ATTR, static_cast<u16>((mem_r16(s + OBJ_SLOT_ATTR) & ATTR_KEPT) | a));
    G_World_ToScreen();
    mem_w16(gt_at(GT_sound_request, 0), SOUND_SHOT);
}
