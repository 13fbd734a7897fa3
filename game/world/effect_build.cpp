// The effect sprites (small animated one-cell effects) into the sprite table, aged once a
// frame, followed by the player's and the rings' shadows.
#include "game/runtime/port_calls.h"
#include "game/world/world_local.h"
#include "game/records/gvars.h"
#include "game/records/effect_sprite.h"
#include "game/records/xlat_addrs.h"
#include "game/world/sprite_table.h"
#include "host/regs.h"
#include "host/xlat.h"

namespace {

// The count is the cell's low byte; its high byte is cleared on entry, so the word is the count.
// reg_w(reg_cell(1)): count
constexpr u32 DIVIDER_BYTES = 0x06098099u; // + the entry's selector
constexpr u16 VIEW_W = 328;
constexpr u16 VIEW_H = 232;
constexpr u16 CENTRE = 120; // 128 less half a cell
constexpr u32 FULL = SPRITE_TABLE_USED;

// One effect entry: aged, animated, and drawn when in view. 0 once the table is full.
int effect(u32 e) {
    const u16 x = mem_r16(e + EFFECT_SPRITE_X);
    if (x == 0) return 1;
    const s16 life = static_cast<s16>(mem_r16(e + EFFECT_SPRITE_LIFE) - 1);
    mem_w16(e + EFFECT_SPRITE_LIFE, static_cast<u16>(life));
    if (life < 0) {
        mem_w16(e + EFFECT_SPRITE_X, 0);
        return 1;
    }
    if (mem_r8(DIVIDER_BYTES + mem_r8(e + EFFECT_SPRITE_DIV_SEL)) ==
        mem_r8(e + EFFECT_SPRITE_DIV_VALUE)) {
        u8 c = static_cast<u8>(mem_r8(e + EFFECT_SPRITE_COUNTER) - 1);
        if (c & 0x80) c = mem_r8(e + EFFECT_SPRITE_RELOAD);
        mem_w8(e + EFFECT_SPRITE_COUNTER, c);
    }
    const u16 rx = static_cast<u16>(x - mem_r16(GT_camera_rec.addr));
    const u16 left = static_cast<u16>(port_wide_extra());
    const u16 room = static_cast<u16>(VIEW_W + 2 * static_cast<u16>(port_wide_extra()));
    if (static_cast<u16>(rx + left) > room) return 1;
    const u16 ry = static_cast<u16>(mem_r16(e + EFFECT_SPRITE_Y) - mem_r16(GT_camera_rec.addr + 2));
    if (ry > VIEW_H) return 1;
    const u16 count = static_cast<u16>(reg_w(reg_cell(1)) + 1);
    const u8 tile =
        static_cast<u8>(mem_r8(e + EFFECT_SPRITE_BASE_TILE) - mem_r8(e + EFFECT_SPRITE_COUNTER));
    const u16 attr = static_cast<u16>((mem_r8(e + EFFECT_SPRITE_ATTR_HI) << 8) | tile);
    if (!world_sprite_append(static_cast<u16>(ry + CENTRE), 0, static_cast<u8>(count), attr,
                             static_cast<u16>(rx + CENTRE)))
        return 0;
    reg_set_w(reg_cell(1), count);
    return count < FULL;
}

} // namespace

void G_EffectSprites_Build(void) {
    mem_w8(reg_cell(1) + 2, 0);
    for (u32 k = 0; k < EFFECT_SPRITE_COUNT; k++)
        if (!effect(GT_effect_sprite.addr + EFFECT_SPRITE_SIZE * k)) return;
    xlat_call(ADDR_G_Player_BuildShadow_Checked);
    if (reg_w(reg_cell(1)) != FULL) xlat_call(ADDR_G_Rings_BuildShadows);
}
