// The act's head-up display as the first entries of the sprite table: lives, rings, the bird
// icons of the section, and the extended edition's entries through its hooks.
#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/world/world_local.h"
#include "game/records/gvars.h"
#include "game/world/sprite_table.h"
#include "host/regs.h"

namespace {

// The register cells the edition's hooks read while the icons are built.
// reg_w(reg_cell_b(14)): icon x
// reg_w(reg_cell_b(3)): icon attr
// reg_w(reg_cell_b(2)): icon size link
// reg_w(reg_cell(1)): icons to come

// The ring icon's blink: the 16-frame divider word; hidden on its values 0 to 8.
constexpr u16 BLINK_SHOWN_ABOVE = 8;
constexpr u16 OFF_SCREEN_X = 0x0010;

constexpr u16 ICON_ROW_HIDDEN = 0x0160; // at or below: not drawn
constexpr u16 ICON_ROW_SHOWN = 0x0148;  // where a new section's icons settle
constexpr u16 ICON_FULL = 0xC6BC;
constexpr u16 ICON_EMPTY = 0xC6B8;
constexpr u32 ICONS = 5;

struct hud_entry {
    u16 y;
    u8 size;
    u16 attr;
    u16 x; // less the margin
};
constexpr hud_entry HUD_FIXED[6] = {
    {0x0148, 0x09, 0xC6A8, 0x90}, // lives face
    {0x0088, 0x0D, 0xC6B0, 0x90}, // ring icon
    {0x0088, 0x01, 0xC6A0, 0xB2}, // ring count: hundreds
    {0x0088, 0x01, 0xC6A2, 0xBA}, // tens
    {0x0088, 0x01, 0xC6A4, 0xC2}, // units
    {0x0148, 0x01, 0xC6AE, 0xA8}, // lives count
};

// One bird icon at the current X, attributes and size-and-link word; the word steps on when
// the icon is drawn. Height h is the icon's row; bounce, asked only of a drawn icon of a
// released bird, is added to it.
void icon(u16 h, int ask_bounce) {
    if (h < ICON_ROW_HIDDEN) {
        const u16 bounce = ask_bounce ? static_cast<u16>(port_rp_twibbo_bounce()) : 0;
        const u16 sl = reg_w(reg_cell_b(2));
        world_sprite_append(static_cast<u16>(h + bounce), static_cast<u8>(sl >> 8),
                            static_cast<u8>(sl), reg_w(reg_cell_b(3)), reg_w(reg_cell_b(14)));
        reg_set_w(reg_cell_b(2), static_cast<u16>(sl + 1));
    }
    reg_set_w(reg_cell_b(14), static_cast<u16>(reg_w(reg_cell_b(14)) + 16));
}

void bird_icons(u32 own_entries) {
    reg_set_w(reg_cell_b(14), static_cast<u16>(0x0160 + port_wide_extra()));
    reg_set_w(reg_cell_b(3), ICON_FULL);
    reg_set_w(reg_cell_b(2), static_cast<u16>(0x0507 + own_entries));
    s32 n = static_cast<s16>(gv_rd(GV_bird_spawn_offset)) >> 2;
    // Unlike the console, which read past the five heights for a larger count, at most five
    // icons are counted as released.
    if (n < 0) n = 0;
    if (n > static_cast<s32>(ICONS)) n = ICONS;
    const u32 released = static_cast<u32>(n);
    reg_set_w(reg_cell(1), static_cast<u16>(released - 1));
    port_rp_twibbo_locate();
    u32 i = 0;
    for (; i < released; i++) {
        reg_set_w(reg_cell(1), static_cast<u16>(released - 1 - i));
        icon(mem_r16(gt_at(GT_hud_bird_heights, i)), 1);
    }
    reg_set_w(reg_cell_b(3), ICON_EMPTY);
    for (; i < ICONS; i++) icon(mem_r16(gt_at(GT_hud_bird_heights, i)), 0);

    // Delivered birds' icons slide down out of view; the others rise to their row.
    const u32 delivered = gv_rd(GV_birds_delivered);
    for (u32 k = 0; k < ICONS; k++) {
        const u32 a = gt_at(GT_hud_bird_heights, k);
        const u16 h = mem_r16(a);
        if (k < delivered) {
            if (h != ICON_ROW_HIDDEN)
                mem_w16(a, static_cast<u16>(h < ICON_ROW_HIDDEN ? h + 1 : h - 1));
        } else if (h != ICON_ROW_SHOWN) {
            mem_w16(a, static_cast<u16>(h - 1));
        }
    }
}

} // namespace

void world_hud_build(void) {
    const int blink =
        gv_rd(GV_ring_count_bcd) == 0 && mem_r16(FRAME_DIVIDER_16) <= BLINK_SHOWN_ABOVE;
    for (u32 k = 0; k < 6; k++) {
        const hud_entry &h = HUD_FIXED[k];
        u16 x = static_cast<u16>(h.x - port_wide_extra());
        if (k == 1 && blink) x = OFF_SCREEN_X;
        world_sprite_append(h.y, h.size, static_cast<u8>(k + 1), h.attr, x);
    }
    const int own = port_rp_hud();
    if (!port_rp_no_twibbo_hud()) bird_icons(static_cast<u32>(own));
    port_rp_twibbo_arrow();
    const u32 pos = reg_l(reg_cell_b(11));
    gv_wr(GV_sprite_count, (pos - GT_sprite_table.addr) / SPRITE_ENTRY_SIZE - 1);
}
