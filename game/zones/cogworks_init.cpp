// Zone 6 (Cogworks): the three acts' set-up scripts. Acts 1 and 2 close the gates the act
// scripts hold open a frame at a time and those of the sections not cleared yet, and copy the
// zone art at once; the boss act seeds the boss's words.
#include "game/zones/zones.h"
#include "game/zones/zones_local.h"

namespace {

struct cell_patch {
    u16 off, value;
};

// Zone art: 256 longs from the loaded data file.
constexpr u32 ART_SOURCE = 0x00207DFEu;
constexpr u32 ART_LONGS = 256;
constexpr u16 ART_DEST_1 = 0x0860, ART_DEST_2 = 0x1140;

constexpr u16 ACT1_WORDS = 11, ACT2_WORDS = 14; // level_work words cleared from +0
constexpr u32 ACT1_DEMO_SLOT = 8;

constexpr cell_patch ACT1_ALWAYS[] = {
    {0x7074, 0x2D00}, {0x7076, 0x2D00}, {0x5988, 0x4900}, {0x598A, 0x4900}, {0x466C, 0x5100},
};
constexpr cell_patch ACT1_SECTION0[] = {
    {0x7574, 0x2D00}, {0x7576, 0x2D00}, {0x7578, 0x2D00}, {0x757A, 0x2D00}};
constexpr cell_patch ACT1_SECTION6[] = {{0x5DEA, 0x4500}, {0x5EEA, 0x4500}};
constexpr cell_patch ACT2_ALWAYS[] = {{0x613E, 0x8500}, {0x4088, 0x8900}};
constexpr cell_patch ACT2_SECTION0[] = {
    {0x4562, 0x6500}, {0x4564, 0x6500}, {0x4566, 0x6500}, {0x4568, 0x6500}};

struct seeded_word {
    u32 off;
    u16 value;
};
// The boss at X 3588, height 464, Y 576, aiming for height 64, the lane parked at X 16, eight
// stomps left; the other listed words start at 0.
constexpr seeded_word BOSS_WORDS[] = {
    {CWB_X, 3588},     {CWB_X_FRAC, 0},   {CWB_HEIGHT, 464},       {CWB_Y, 576},
    {CWB_Y_FRAC, 0},   {CWB_BELT_RUN, 0}, {CWB_BELT_LATCH, 0},     {CWB_BELT_STEP, 0},
    {CWB_TIMELINE, 0}, {CWB_SWING, 0},    {CWB_TARGET_HEIGHT, 64}, {CWB_SPARK_A, 0},
    {CWB_SPARK_B, 0},  {CWB_LANE_X, 16},  {CWB_FLASH, 0},          {CWB_CONTACT, 0},
    {CWB_STOMPS, 8},   {CWB_DEFEAT, 0},
};

template <u32 N>
void patch_cells(const cell_patch (&p)[N]) {
    for (const cell_patch &c : p) zone_cell_write(c.off, c.value);
}

void clear_first_words(u16 n) {
    for (u16 i = 0; i < n; i++) zone_set_w16(2u * i, 0);
}

// act_section into the scratch word, as the scripts test it from there.
u16 note_section(void) {
    const u16 section = gv_rd(GV_act_section);
    reg_set_w(reg_cell(1), section);
    return section;
}

} // namespace

void G_LevelInit_Cogworks1(void) {
    clear_first_words(ACT1_WORDS);
    patch_cells(ACT1_ALWAYS);
    zone_art_from(ART_SOURCE, ART_DEST_1, ART_LONGS);
    const u16 section = note_section();
    if (section == 0) {
        patch_cells(ACT1_SECTION0);
        patch_cells(ACT1_SECTION6);
    } else if (section == 6) {
        gv_wr(GV_birds_delivered, 5);
        patch_cells(ACT1_SECTION6);
    } else {
        gv_wr(GV_birds_delivered, 5);
    }
    if (gv_rd(GV_demo_mode) != 0) zone_slot_remove(ACT1_DEMO_SLOT);
}

void G_LevelInit_Cogworks2(void) {
    clear_first_words(ACT2_WORDS);
    patch_cells(ACT2_ALWAYS);
    zone_art_from(ART_SOURCE, ART_DEST_2, ART_LONGS);
    port_rp_cw2_init();
    if (note_section() == 0)
        patch_cells(ACT2_SECTION0);
    else
        gv_wr(GV_birds_delivered, 5);
}

void G_LevelInit_Cogworks3_Boss(void) {
    for (const seeded_word &w : BOSS_WORDS) zone_set_w16(w.off, w.value);
    gv_wr(GV_birds_delivered, 5);
}
