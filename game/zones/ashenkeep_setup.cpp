// Zone 2 (Ashenkeep): the set-up scripts of acts 1 and 2. Each clears the act's level_work
// words, stands every crumbling block again, patches what act_flags remembers (and rebuilds
// what it does not), marks the sections a restart skips, and copies zone art at once.
#include "game/zones/ashenkeep_local.h"
#include "game/zones/zones.h"

namespace {

constexpr u16 ACT1_CLEARED[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20};
constexpr u16 ACT2_CLEARED[] = {0, 2, 4, 6, 8, 10, 12, 20, 22}; // +14..+18 survive
constexpr u32 ART_LONGS = 0x100;
constexpr u16 ART_DEST_1 = 0x0720, ART_DEST_2 = 0x0FA0;
constexpr u8 FLAG_A = 1, FLAG_B = 2;

// Stands every block of the table at the address in the long table_cell, in table order (a
// later entry naming the same cell wins), the loop's state in the register cells.
void restore_blocks(u32 table_cell) {
    const u32 table = zone_table_long(table_cell);
    reg_set_l(reg_cell_b(6), GT_height_map.addr);
    u32 at = table + CRUMBLE_CELL;
    for (u32 i = 0; i < AK_BLOCKS; i++, at += CRUMBLE_SIZE) {
        reg_set_w(reg_cell_b(13), static_cast<u16>(AK_BLOCKS - 1 - i));
        reg_set_l(reg_cell_b(11), at);
        const s16 off = mem_rs16(at);
        reg_set_w(reg_cell(1), static_cast<u16>(off));
        ak_block_cell_write(off, mem_r16(at + 2));
    }
    reg_set_w(reg_cell_b(13), 0xFFFF);
    reg_set_l(reg_cell_b(11), at);
}

} // namespace

void G_LevelInit_Ashenkeep1(void) {
    zone_clear_words(ACT1_CLEARED, sizeof ACT1_CLEARED / sizeof ACT1_CLEARED[0]);
    zone_art_now(zone_level_ptr(LEVEL_PTR_AK_SETUP_ART), ART_DEST_1, ART_LONGS);
    restore_blocks(ak_ptr(AK_PTR_BLOCKS_1));
    const u8 flags = gv_rd(GV_act_flags);
    if (flags & FLAG_A) {
        zone_cell_write(0x416E, 0x1A00);
        zone_cell_write(0x4170, 0x1A00);
    }
    if (flags & FLAG_B) {
        zone_slot_remove(39);
        zone_cell_write(0x40A4, 0x1A00);
        zone_cell_write(0x41A4, 0x1A00);
    } else {
        zone_cell_write(0x3EB0, 0x3600);
    }
    // The second wall has no flag: it stands again at every set-up.
    zone_cell_write(0x0FC8, 0x4600);
    zone_cell_write(0x29C8, 0x3600);
    zone_passed_sections(19, 0, 17);
}

void G_LevelInit_Ashenkeep2(void) {
    zone_clear_words(ACT2_CLEARED, sizeof ACT2_CLEARED / sizeof ACT2_CLEARED[0]);
    restore_blocks(ak_ptr(AK_PTR_BLOCKS_2));
    const u8 flags = gv_rd(GV_act_flags);
    if (flags & FLAG_A) {
        zone_cell_write(0x65AA, 0x0500);
        zone_cell_write(0x60C6, 0x0200);
        zone_slot_remove(70);
    } else {
        zone_cell_write(0x60C6, 0x2200);
        zone_slot_w16(61, ZONE_SLOT_SCREEN_X, 0); // the one-time item is not out yet
    }
    if (flags & FLAG_B) {
        zone_slot_remove(71);
        zone_cell_write(0x3BD2, 0x0A00);
        zone_cell_write(0x3CD2, 0x0A00);
    } else {
        zone_cell_write(0x3CCA, 0x2A00);
    }
    zone_art_now(zone_level_ptr(LEVEL_PTR_AK_SETUP_ART), ART_DEST_2, ART_LONGS);
    zone_passed_sections(27, 25, 23);
}
