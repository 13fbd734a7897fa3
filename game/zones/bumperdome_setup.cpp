// Zone 3 (Bumperdome): the two acts' set-up scripts. Each clears the act's level_work words,
// raises the gate walls, copies zone art at once and puts the act into its starting section:
// the way on raised from the first, the passed sections' goal markers shown on a restart.
#include "game/zones/bumperdome_local.h"

namespace {

struct cell_patch {
    u16 off, value;
};

constexpr u32 ART_LONGS = 0x100;
constexpr u16 ART_DEST_1 = 0x0BA0, ART_DEST_2 = 0x0BE0;
// Act 1 copies from this fixed address of the loaded data.
constexpr u32 ACT1_ART = 0x00207DFEu;

constexpr u16 ACT1_CLEARED[] = {0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C};
constexpr cell_patch ACT1_WALLS[] = {
    {0x7442, 0x4500}, {0x7542, 0x4500}, {0x7252, 0x4500}, {0x7352, 0x4500}, {0x7268, 0x4F82},
    {0x7368, 0x4F82}, {0x267C, 0x9100}, {0x277C, 0x9100}, {0x2864, 0x9782}, {0x2964, 0x9782},
};
constexpr cell_patch ACT1_WAY_ON[] = {{0x4E42, 0x8500}, {0x4E44, 0x8500}};

constexpr u16 ACT2_CLEARED[] = {0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0E};
constexpr cell_patch ACT2_WALLS[] = {
    {0x6880, 0x3F82}, {0x6980, 0x3F82}, {0x6698, 0x3900}, {0x6798, 0x3900},
    {0x4EA8, 0x6900}, {0x4EAA, 0x6900}, {0x47AC, 0x6900}, {0x47AE, 0x6900},
};
constexpr cell_patch ACT2_WAY_ON[] = {{0x6E7A, 0x4100}, {0x6E7C, 0x4100}};
constexpr cell_patch ACT2_LEDGE[] = {{0x33F6, 0x6500}, {0x33F8, 0x6500}};

void patch(const cell_patch *p, u32 n) {
    for (u32 i = 0; i < n; i++) zone_cell_write(p[i].off, p[i].value);
}

// The art transfer: 256 longs from source to dest (source and length as one 8-byte store).
void art(u32 source, u16 dest) {
    reg_set_l(reg_cell(0), source);
    reg_set_l(reg_cell(1), ART_LONGS);
    reg_set_l(reg_cell_b(14), dest);
    G_DMA_Transfer();
}

} // namespace

// The three goal markers of a passed section, from slot first on.
void bd_markers(u32 first) {
    zone_slot_w16(first, ZONE_SLOT_ANIM_POS, 6);
    zone_slot_w16(first + 1, ZONE_SLOT_ANIM_POS, 14);
    zone_slot_w16(first + 2, ZONE_SLOT_ANIM_POS, 22);
}

void G_LevelInit_Bumperdome1(void) {
    zone_clear_words(ACT1_CLEARED, sizeof ACT1_CLEARED / sizeof ACT1_CLEARED[0]);
    patch(ACT1_WALLS, sizeof ACT1_WALLS / sizeof ACT1_WALLS[0]);
    art(ACT1_ART, ART_DEST_1);
    const u16 section = gv_rd(GV_act_section);
    reg_set_w(reg_cell(1), section);
    if (section == 0) {
        patch(ACT1_WAY_ON, 2);
        return;
    }
    gv_wr(GV_birds_delivered, 5);
    bd_markers(52);
}

void G_LevelInit_Bumperdome2(void) {
    zone_clear_words(ACT2_CLEARED, sizeof ACT2_CLEARED / sizeof ACT2_CLEARED[0]);
    art(zone_table_long(zone_level_ptr(LEVEL_PTR_BD2_ART)), ART_DEST_2);
    patch(ACT2_WALLS, sizeof ACT2_WALLS / sizeof ACT2_WALLS[0]);
    const u16 section = gv_rd(GV_act_section);
    reg_set_w(reg_cell(1), section);
    if (section == 0) {
        patch(ACT2_WAY_ON, 2);
        patch(ACT2_LEDGE, 2);
    } else if (section == 6) {
        bd_markers(30);
        gv_wr(GV_birds_delivered, 5);
        patch(ACT2_LEDGE, 2);
    } else {
        bd_markers(33);
        gv_wr(GV_birds_delivered, 5);
    }
}
