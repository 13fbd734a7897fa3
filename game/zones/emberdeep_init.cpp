// Zone 5 (Emberdeep): the three acts' set-up scripts. Acts 1 and 2 copy the zone art, put the
// walls and the hidden item into the state act_flags records, turn every crust cell into its
// unbroken form and restore the passed sections; the boss act parks the chain and fills its
// ring.
#include "game/zones/emberdeep_local.h"
#include "game/zones/zones.h"
#include "game/records/obj_slot.h"

namespace {

constexpr u32 FIRST_WORDS = 14; // +0 to +26

// Slots and cells of the progress bits and section restores.
constexpr u32 ED1_SLOT_WALL_A = 32, ED1_SLOT_WALL_B = 1;
constexpr s32 ED1_CELL_WALL_A = 0x3F82, ED1_CELL_WALL_B = 0x3776;
constexpr u16 ED1_WALL_A = 0x4900, ED1_WALL_B = 0x5500;
constexpr u32 ED2_SLOT_WALL = 16, ED2_SLOT_ITEM = 62;
constexpr s32 ED2_CELL_WALL = 0x3D6E, ED2_CELL_WALL_15 = 0x72BC;
constexpr u16 ED2_WALL = 0x5D00, ED2_WALL_15 = 0x3500;
constexpr u32 ED_SLOT_GOAL_A = 2, ED1_SLOT_GOAL_B = 15, ED1_SLOT_SECTION_B = 4;
constexpr u8 FLAG_0 = 1, FLAG_1 = 2;

// Boss act: the trail record parked at +0, the chain phase, the opening countdown, the hits.
constexpr u16 BOSS_PHASE_START = 120, BOSS_OPENING_FRAMES = 500, BOSS_HITS_START = 8;
constexpr u16 BOSS_CLEARED[] = {0, 2, 4, 8, 14, 16, 18, 20, 22, 24, 26, 56, 58, 62};
constexpr u16 BOSS_BODY_HEIGHT = 488;
constexpr u16 BOSS_BODY_PALETTE = 0x4000;

void art_from(u32 source, u16 dest) {
    reg_set_l(reg_cell(0), source);
    reg_set_l(reg_cell(1), ED_ART_LONGS);
    reg_set_l(reg_cell_b(14), dest);
    G_DMA_Transfer();
}

void first_words(void) {
    for (u32 i = 0; i < FIRST_WORDS; i++) zone_set_w16(2 * i, 0);
}

// Every crust cell of the act's list into its unbroken form: 0x55 rises to 0xAA one step up,
// anything else falls by one (0x00 to 0xFF one step down).
void form_crust(u32 ptr, u32 records) {
    const u32 list = zone_table_long(ed_ptr(ptr));
    for (u32 i = 0; i < records; i++) {
        const s32 off = mem_r16(list + i * LAVA_CRUST_SIZE + LAVA_CRUST_CELL);
        const u16 w = zone_cell(off);
        // Unlike the console, an offset from the list outside the map is skipped (one warning)
        // rather than written into the records after the map.
        zone_cell_write(off, (w & 0xFF) == LAVA_OPEN ? static_cast<u16>(w + LAVA_STEP_AND_FORM)
                                                     : static_cast<u16>(w - 1));
    }
}

void section_words(bool act1) {
    const u16 section = gv_rd(GV_act_section);
    if (section == 0) return;
    if (act1 && section != 6) {
        zone_mark_passed(ED1_SLOT_GOAL_B);
        zone_slot_w16(ED1_SLOT_SECTION_B, ZONE_SLOT_PARAM0, ZONE_GOAL_DONE);
    }
    zone_mark_passed(ED_SLOT_GOAL_A);
    gv_wr(GV_birds_delivered, 5);
}

} // namespace

void G_LevelInit_Emberdeep1(void) {
    first_words();
    zone_art_now(zone_level_ptr(LEVEL_PTR_ED_ART), ED_ART_DEST_1, ED_ART_LONGS);
    gv_wr(GV_hit_effect_pattern, ED_EFFECT_PATTERN);
    const u8 flags = gv_rd(GV_act_flags);
    if (flags & FLAG_0)
        zone_slot_remove(ED1_SLOT_WALL_A);
    else
        zone_cell_write(ED1_CELL_WALL_A, ED1_WALL_A);
    if (flags & FLAG_1)
        zone_slot_remove(ED1_SLOT_WALL_B);
    else
        zone_cell_write(ED1_CELL_WALL_B, ED1_WALL_B);
    form_crust(ED_PTR_CRUST_1, ED_CRUST_RECORDS_1);
    section_words(true);
}

void G_LevelInit_Emberdeep2(void) {
    first_words();
    art_from(ED_ART_SOURCE_2, ED_ART_DEST_2);
    gv_wr(GV_hit_effect_pattern, ED_EFFECT_PATTERN);
    const u8 flags = gv_rd(GV_act_flags);
    if (flags & FLAG_0)
        zone_slot_remove(ED2_SLOT_WALL);
    else
        zone_cell_write(ED2_CELL_WALL, ED2_WALL);
    if (!(flags & FLAG_1)) zone_slot_w16(ED2_SLOT_ITEM, ZONE_SLOT_SCREEN_X, 0);
    // Slot 15's wall has no progress bit: it stands again after every restart.
    zone_cell_write(ED2_CELL_WALL_15, ED2_WALL_15);
    form_crust(ED_PTR_CRUST_2, ED_CRUST_RECORDS_2);
    section_words(false);
}

void G_LevelInit_Emberdeep3_Boss(void) {
    zone_clear_words(BOSS_CLEARED, sizeof BOSS_CLEARED / sizeof BOSS_CLEARED[0]);
    zone_set_w16(TRAIL_HEAD_X, static_cast<u16>(TRAIL_PARK_X));
    zone_set_w16(TRAIL_HEAD_Z, static_cast<u16>(TRAIL_PARK_Z));
    zone_set_w16(TRAIL_HEAD_Y, static_cast<u16>(TRAIL_PARK_Y));
    zone_set_w16(EB_CHAIN_PHASE, BOSS_PHASE_START);
    zone_set_w16(EB_OPENING, BOSS_OPENING_FRAMES);
    zone_set_w16(BOSS_REC_HITS, BOSS_HITS_START);
    zone_trail_park_ring();
    zone_slot_w16(0, OBJ_SLOT_Z, BOSS_BODY_HEIGHT);
    const u32 attr = zone_slot(0) + OBJ_SLOT_ATTR;
    port_pel_pal_keep(attr, BOSS_BODY_PALETTE);
    mem_w16(attr, static_cast<u16>(mem_r16(attr) | BOSS_BODY_PALETTE));
    zone_art_now(zone_level_ptr(LEVEL_PTR_ED_ART), ED_ART_DEST_BOSS, ED_ART_LONGS);
    gv_wr(GV_hit_effect_pattern, ED_EFFECT_PATTERN);
    gv_wr(GV_birds_delivered, 5);
}
