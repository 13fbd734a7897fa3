// The sprite table's chain as SPE normal-sprite commands in spe_cmd_list, and the two older
// conversions that the game never calls.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/world/world_local.h"
#include "game/records/clists.h"
#include "game/records/gvars.h"
#include "game/world/sprite_table.h"
#include "video/spe.h"

namespace {

constexpr u32 CHAIN_WORDS = GT_sprite_chain.count; // 127

constexpr u16 CTRL_VFLIP = 0x0020;
constexpr u16 CTRL_HFLIP = 0x0010;
constexpr u16 PMOD = 0x08A0;
constexpr u16 COLR_FRONT = 0x4000;
constexpr u16 COLR_TOP = 0x7000;
constexpr u16 COLR_FLASH_BANK = 0x0700;
constexpr u16 FLASH_WHITE = 0x0FFF;
constexpr u16 FINAL_STAGE = 0x008A;
constexpr u32 ART_BASE = 0x10000; // SPE VRAM byte of tile 0
constexpr u32 TILE_BYTES = 64;

constexpr u16 ATTR_PRIORITY = 0x8000;
constexpr u16 ATTR_VFLIP = 0x1000;
constexpr u16 ATTR_HFLIP = 0x0800;
constexpr u16 ATTR_TILE = 0x07FF;

// The colour bank of each palette in the main conversion.
constexpr u16 BANK[4] = {0x0000, 0x0200, 0x0100, 0x0300};

// The fields every conversion writes the same way: ctrl, srca, size, xa and ya.
struct entry_fields {
    u16 y, attr, x;
    u8 size;
};
entry_fields entry_at(u32 index) {
    const u32 e = GT_sprite_table.addr + SPRITE_ENTRY_SIZE * index;
    return {mem_r16(e + SPRITE_ENTRY_Y), mem_r16(e + SPRITE_ENTRY_ATTR),
            mem_r16(e + SPRITE_ENTRY_X), mem_r8(e + SPRITE_ENTRY_CELLS)};
}

void put_common(u32 cmd, const entry_fields &f, u16 x_off, u16 y_off) {
    u16 ctrl = 0;
    if (f.attr & ATTR_VFLIP) ctrl |= CTRL_VFLIP;
    if (f.attr & ATTR_HFLIP) ctrl |= CTRL_HFLIP;
    mem_w16(cmd + SPE_OFF_CTRL, ctrl);
    mem_w16(cmd + SPE_OFF_SRCA,
            static_cast<u16>((ART_BASE + TILE_BYTES * (f.attr & ATTR_TILE)) / 8));
    const u32 w = ((f.size >> 2) & 3u) + 1, h = (f.size & 3u) + 1;
    mem_w16(cmd + SPE_OFF_SIZE, static_cast<u16>((w << 8) + 8 * h));
    mem_w16(cmd + SPE_OFF_XA, static_cast<u16>(f.x - x_off));
    mem_w16(cmd + SPE_OFF_YA, static_cast<u16>(f.y - y_off));
}

// The HUD entries mode 1 draws: sprite_count, within the chain's words.
u32 hud_entries(void) {
    const s32 hud = static_cast<s32>(gv_rd(GV_sprite_count));
    return hud < 0 ? 0 : hud > static_cast<s32>(CHAIN_WORDS) ? CHAIN_WORDS : static_cast<u32>(hud);
}

// The main conversion's command for entry index; top: mode 1's colour priority, and the
// places kept for the HUD.
void chain_cmd(u32 index, int top) {
    const u32 cmd = top ? spe_list_append_kept() : spe_list_append();
    if (!cmd) return;
    const entry_fields f = entry_at(index);
    put_common(cmd, f, 128, 128);
    mem_w16(cmd + SPE_OFF_PMOD,
            static_cast<u16>(PMOD + world_sprite_mesh(SPRITE_ENTRY_SIZE * index)));
    const u32 palette = (f.attr >> 13) & 3u;
    u16 colr = BANK[palette];
    // boss_flash_cram: the colour-RAM command word, then the colour word that says the flash.
    if (palette == 3 && mem_r16(gt_at(GT_boss_flash_cram, 1)) == FLASH_WHITE)
        colr = COLR_FLASH_BANK;
    const int prio = (f.attr & ATTR_PRIORITY) != 0;
    if (top)
        colr |= COLR_TOP;
    else if (gv_rd(GV_map_layout) == FINAL_STAGE)
        colr |= prio ? COLR_TOP : COLR_FRONT;
    else if (prio)
        colr |= COLR_FRONT;
    mem_w16(cmd + SPE_OFF_COLR, colr);
}

// The chain from entry 0 into sprite_chain (4 x each index, the closing 0 included); the
// index of the element holding that 0.
u32 walk_chain(void) {
    u32 b = 0;
    for (u32 k = 0; k < CHAIN_WORDS; k++) {
        b = mem_r8(GT_sprite_table.addr + SPRITE_ENTRY_SIZE * b + SPRITE_ENTRY_LINK);
        // Unlike the console, a link past entry 126 (only a broken table has one) ends the
        // chain there.
        if (b >= SPRITE_TABLE_USED) b = 0;
        mem_w16(gt_at(GT_sprite_chain, k), static_cast<u16>(4 * b));
        if (b == 0) return k;
    }
    // Unlike the console, a chain that loops is cut at the table's size.
    mem_w16(gt_at(GT_sprite_chain, CHAIN_WORDS - 1), 0);
    return CHAIN_WORDS - 1;
}

} // namespace

void G_Kor_SpriteChainToSpe(u32 mode) {
    if (mode == 0) port_pel_sprites();
    const u32 last = walk_chain();
    if (mode == 0) {
        for (u32 k = last + 1; k-- > 0;) chain_cmd(mem_r16(gt_at(GT_sprite_chain, k)) / 4, 0);
        return;
    }
    for (u32 k = hud_entries(); k-- > 0;) chain_cmd(mem_r16(gt_at(GT_sprite_chain, k)) / 4, 1);
    const u32 cmd = spe_list_append_kept();
    if (!cmd) return;
    mem_w16(cmd + SPE_OFF_CTRL, 0);
    mem_w16(cmd + SPE_OFF_PMOD, PMOD);
    mem_w16(cmd + SPE_OFF_COLR, 0x7100);
    mem_w16(cmd + SPE_OFF_SRCA, 0x5540); // tile 0x6A8, the lives face
    mem_w16(cmd + SPE_OFF_SIZE, 0x0310); // 24 x 16
    mem_w16(cmd + SPE_OFF_XA, static_cast<u16>(0x10 - port_wide_extra()));
    mem_w16(cmd + SPE_OFF_YA, 0x00C8);
}

u32 world_hud_command_count(void) {
    return hud_entries() + 1;
}

void G_Kor_SpriteChainToSpeCentred(void) {
    u32 b = 0;
    for (u32 k = 0; k < CHAIN_WORDS; k++) {
        const u32 cmd = spe_list_append();
        if (!cmd) return;
        const entry_fields f = entry_at(b);
        put_common(cmd, f, 288, 256);
        mem_w16(cmd + SPE_OFF_PMOD, PMOD);
        const u32 palette = (f.attr >> 13) & 3u;
        if (palette == 1 || palette == 2)
            mem_w16(cmd + SPE_OFF_COLR,
                    static_cast<u16>(BANK[palette] | ((f.attr & ATTR_PRIORITY) ? COLR_FRONT : 0)));
        const u8 link = mem_r8(GT_sprite_table.addr + SPRITE_ENTRY_SIZE * b + SPRITE_ENTRY_LINK);
        if (link == 0xFF) return;
        // Unlike the console, a link past the table leads back to entry 0.
        b = link < SPRITE_TABLE_USED ? link : 0;
    }
}

void G_Kor_SpriteTableToSpe(void) {
    static constexpr u16 TABLE_BANK[4] = {0x0300, 0x0200, 0x0100, 0x0300};
    for (u32 i = 0; i < SPRITE_TABLE_USED; i++) {
        const u32 cmd = spe_list_append();
        if (!cmd) break;
        const entry_fields f = entry_at(i);
        put_common(cmd, f, 128, 128);
        mem_w16(cmd + SPE_OFF_PMOD, PMOD);
        mem_w16(cmd + SPE_OFF_COLR, static_cast<u16>(TABLE_BANK[(f.attr >> 13) & 3u] |
                                                     ((f.attr & ATTR_PRIORITY) ? COLR_FRONT : 0)));
    }
    mem_fill(GT_sprite_table.addr, 0, SPRITE_ENTRY_SIZE * (SPRITE_TABLE_USED - 1));
}
