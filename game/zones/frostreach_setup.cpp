// Zone 4 (Frostreach): the set-up scripts of acts 1 and 2. Each clears the act's level_work
// words, closes the act's doors in the height map, copies zone art at once, sets the hit
// effect's pattern, stands every snow block and marks the sections a restart skips.
#include "game/zones/frostreach_local.h"
#include "game/zones/zones.h"

namespace {

struct cell_patch {
    u16 off, value;
};

constexpr u16 ACT1_CLEARED[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34};
constexpr u16 ACT2_CLEARED[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20};
constexpr cell_patch ACT1_DOORS[] = {
    {0x36B0, 0x6D00}, {0x36B2, 0x6D00}, {0x2FB4, 0x6D00}, {0x2FB6, 0x6D00},
    {0x4BAC, 0x5900}, {0x4BAE, 0x5900}, {0x439C, 0x6500}, {0x439E, 0x6500},
};
constexpr cell_patch ACT2_DOORS[] = {
    {0x5F9A, 0x4100}, {0x5F9C, 0x4100}, {0x6AB6, 0x3900}, {0x6AB8, 0x3900}};
constexpr u32 ACT1_ART_LONGS = 640, ACT2_ART_LONGS = 256;
constexpr u32 ACT2_ART_SKIP = 0x300;
constexpr u16 ACT1_ART_DEST = 0x12C0, ACT2_ART_DEST = 0x0C60;
constexpr u16 HIT_PATTERN = 0x07DB;

void patch(const cell_patch *p, u32 n) {
    for (u32 i = 0; i < n; i++) zone_cell_write(p[i].off, p[i].value);
}

void art(u32 source, u32 longs, u16 dest) {
    reg_set_l(reg_cell(0), source);
    reg_set_l(reg_cell(1), longs);
    reg_set_l(reg_cell_b(14), dest);
    G_DMA_Transfer();
}

// Lowers every snow block's cell of the table at the address in the long table_cell by
// 0x0201, in table order, the loop's state in the register cells.
void stand_snow(u32 table_cell, u32 count) {
    reg_set_l(reg_cell_b(6), GT_height_map.addr);
    u32 at = zone_table_long(table_cell);
    for (u32 i = 0; i < count; i++, at += SNOW_SIZE) {
        reg_set_w(reg_cell_b(13), static_cast<u16>(count - 1 - i));
        reg_set_l(reg_cell_b(11), at);
        fr_cell_add(mem_rs16(at + SNOW_CELL), static_cast<u16>(-FR_SNOW_LOWER));
    }
    reg_set_w(reg_cell_b(13), 0xFFFF);
    reg_set_l(reg_cell_b(11), at);
}

} // namespace

void G_LevelInit_Frostreach1(void) {
    zone_clear_words(ACT1_CLEARED, sizeof ACT1_CLEARED / sizeof ACT1_CLEARED[0]);
    patch(ACT1_DOORS, sizeof ACT1_DOORS / sizeof ACT1_DOORS[0]);
    art(zone_table_long(zone_level_ptr(LEVEL_PTR_FR_SETUP_ART)), ACT1_ART_LONGS, ACT1_ART_DEST);
    gv_wr(GV_hit_effect_pattern, HIT_PATTERN);
    stand_snow(fr_ptr(FR_PTR_SNOW_1), FR_SNOW_1);
    zone_passed_sections(5, 0, 1);
}

void G_LevelInit_Frostreach2(void) {
    zone_clear_words(ACT2_CLEARED, sizeof ACT2_CLEARED / sizeof ACT2_CLEARED[0]);
    patch(ACT2_DOORS, sizeof ACT2_DOORS / sizeof ACT2_DOORS[0]);
    art(zone_table_long(zone_level_ptr(LEVEL_PTR_FR_SETUP_ART)) + ACT2_ART_SKIP, ACT2_ART_LONGS,
        ACT2_ART_DEST);
    gv_wr(GV_hit_effect_pattern, HIT_PATTERN);
    stand_snow(fr_ptr(FR_PTR_SNOW_2), FR_SNOW_2);
    zone_passed_sections(5, 3, 1);
}
