// Zone 1 (Fernhollow): the three acts' set-up scripts. Each puts level_work, the height map's
// patched cells, the one-time items and obstacles (from act_flags) and the passed sections'
// goal objects (from act_section) into the act's starting state, and copies zone art at once.
#include "game/zones/fernhollow_local.h"
#include "game/zones/zones.h"

namespace {

struct cell_patch {
    u16 off, value;
};

constexpr u16 ACT1_CLEARED[] = {0x00, 0x02, 0x04, 0x06, 0x08, 0x18, 0x1A, 0x1C};
constexpr cell_patch ACT1_CELLS[] = {
    {0x3DB6, 0x3800}, {0x3DB8, 0x3800}, {0x2CC2, 0x3800}, {0x2DC2, 0x3800},
    {0x0FE8, 0x1B57}, {0x10E8, 0x3C00}, {0x21E8, 0x2800},
};

// Word +0x06 is not written.
constexpr u16 ACT2_CLEARED[] = {0x00, 0x02, 0x04, 0x08, 0x0A, 0x0C, 0x0E,
                                0x10, 0x12, 0x14, 0x16, 0x18, 0x1A, 0x1C};
constexpr cell_patch ACT2_CELLS[] = {{0x3F2A, 0x5E00}, {0x5676, 0x2E00}, {0x5776, 0x2E00}};
constexpr u32 ACT2_WALL_CELLS = 0x29D8; // two words, one long store
constexpr u16 ACT2_WALL_WORD = 0x5650;

// The boss act's first 32 level_work words (+0x30 is not written): the boss at X 1152,
// height 350, Y 1152, a command fetch due, the ball held at X 1088, height 160, Y 1088, five
// hits left.
constexpr u16 BOSS_WORDS[32] = {
    1152, 350, 1152, 0, 0, 0, 0, 0, 0, 1, 1, 1088, 0, 160, 0, 1088,
    0,    0,   0,    0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0,   5, 0,
};
constexpr u32 BOSS_SKIPPED = 0x30;

void patch_cells(const cell_patch *p, u32 n) {
    for (u32 i = 0; i < n; i++) zone_cell_write(p[i].off, p[i].value);
}

// act_section into the scratch word; true when the act restarts in a later section.
bool note_section(void) {
    const u16 section = gv_rd(GV_act_section);
    reg_set_w(reg_cell(1), section);
    return section != 0;
}

} // namespace

void G_LevelInit_Fernhollow1(void) {
    zone_clear_words(ACT1_CLEARED, sizeof ACT1_CLEARED / sizeof ACT1_CLEARED[0]);
    patch_cells(ACT1_CELLS, sizeof ACT1_CELLS / sizeof ACT1_CELLS[0]);
    zone_art_now(zone_level_ptr(LEVEL_PTR_ZONE_ART), FH_ART_DEST_1, FH_ART_LONGS);
    zone_art_now(zone_level_ptr(LEVEL_PTR_ZONE_ART2), FH_ART_DEST_2, FH_ART_LONGS);
    const u8 flags = gv_rd(GV_act_flags);
    if (!(flags & FH1_FLAG_ITEM_A)) zone_slot_w16(FH1_SLOT_ITEM_A, ZONE_SLOT_SCREEN_X, 0);
    if (!(flags & FH1_FLAG_ITEM_B)) zone_slot_w16(FH1_SLOT_ITEM_B, ZONE_SLOT_SCREEN_X, 0);
    if (note_section()) {
        zone_mark_passed(FH1_SLOT_GOAL);
        gv_wr(GV_birds_delivered, 5);
    }
}

void G_LevelInit_Fernhollow2(void) {
    zone_clear_words(ACT2_CLEARED, sizeof ACT2_CLEARED / sizeof ACT2_CLEARED[0]);
    patch_cells(ACT2_CELLS, sizeof ACT2_CELLS / sizeof ACT2_CELLS[0]);
    if (gv_rd(GV_act_flags) & FH2_FLAG_WALL_B) {
        zone_slot_remove(FH2_SLOT_WALL_B);
    } else {
        mem_w32(GT_height_map.addr + ACT2_WALL_CELLS,
                static_cast<u32>(ACT2_WALL_WORD) << 16 | ACT2_WALL_WORD);
    }
    if (!note_section()) return;
    if (gv_rd(GV_act_section) != 6) zone_mark_passed(FH2_SLOT_GOAL_B);
    zone_mark_passed(FH2_SLOT_GOAL_A);
    gv_wr(GV_birds_delivered, 5);
}

void G_LevelInit_Fernhollow3_Boss(void) {
    for (u32 i = 0; i < 32; i++)
        if (2 * i != BOSS_SKIPPED) zone_set_w16(2 * i, BOSS_WORDS[i]);
    zone_art_now(zone_level_ptr(LEVEL_PTR_ZONE_ART), FH_ART_DEST_BOSS, FH_ART_LONGS);
    gv_wr(GV_birds_delivered, 5);
}
