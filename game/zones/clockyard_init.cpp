// Zone 7 (Clockyard): the three acts' set-up scripts. Acts 1 and 2 close their door cells and
// let the edition's wall hook open them; act 1 sets its floor cells and copies its art; the boss
// act seeds the boss's words, parks the chain's ring and locks the pad for the fight's start.
#include "game/zones/zones.h"
#include "game/zones/zones_local.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"

namespace {

struct cell_patch {
    u16 off, value;
};
struct seeded_word {
    u32 off;
    u16 value;
};

// Act 1: the floor cells the floor drop lowers, then the door cell closed (last).
constexpr cell_patch ACT1_CELLS[] = {
    {0x6188, 0x4100}, {0x6288, 0x4100}, {0x3E50, 0x6100}, {0x3060, 0x6900}};
constexpr u16 ACT1_WORDS = 14; // +0 to +26
constexpr u32 ACT1_ART = 174;  // level_ptr_table slot 174, 0x0608A2B0
static_assert(zone_level_ptr(ACT1_ART) == 0x0608A2B0u);
constexpr u16 ACT1_ART_DEST = 0x0FA0;
constexpr u32 ACT1_ART_LONGS = 256;
// Act 2: the door cell closed.
constexpr u16 ACT2_WORDS = 9; // +0 to +16
constexpr cell_patch ACT2_DOOR = {0x3F86, 0x5D00};

// The boss's starting words; every other field starts at 0 (level_work comes cleared).
constexpr seeded_word BOSS_WORDS[] = {
    {0, 0x0561},  {4, 0x0390},  {6, 0x0540},  {10, 0x0590}, {14, 0x0220},
    {16, 0x0590}, {22, 4},      {28, 0x05B0}, {32, 0x0220}, {34, 0x0570},
    {40, 4},      {46, 0x0190}, {50, 0x0200}, {58, 1},      {90, 0x0258},
};
constexpr cell_patch BOSS_CELL = {0x2C5A, 0x3D00};
constexpr u16 BOSS_HERO_ANIM = 2, BOSS_HERO_ACTION = 1;
constexpr u16 BOSS_LOCK_FRAMES = 50, NO_BUTTONS = 0x00FF;
constexpr u32 BOSS_CHAIN_FIRST = 18, BOSS_CHAIN_LAST = 23;
constexpr u16 BOSS_CHAIN_PALETTE = 0xE000;

void clear_first_words(u16 n) {
    for (u16 i = 0; i < n; i++) zone_set_w16(2u * i, 0);
}

} // namespace

void G_LevelInit_Clockyard1(void) {
    clear_first_words(ACT1_WORDS);
    for (const cell_patch &c : ACT1_CELLS) zone_cell_write(c.off, c.value);
    port_rp_wall_open(1);
    zone_art_now(zone_level_ptr(ACT1_ART), ACT1_ART_DEST, ACT1_ART_LONGS);
}

void G_LevelInit_Clockyard2(void) {
    clear_first_words(ACT2_WORDS);
    zone_cell_write(ACT2_DOOR.off, ACT2_DOOR.value);
    port_rp_wall_open(2);
    gv_wr(GV_birds_delivered, ZONE_BIRDS_ALL);
}

void G_LevelInit_Clockyard3_Boss(void) {
    for (const seeded_word &w : BOSS_WORDS) zone_set_w16(w.off, w.value);
    zone_cell_write(BOSS_CELL.off, BOSS_CELL.value);
    zone_pw16(PLAYER_REC_ANIM, BOSS_HERO_ANIM);
    zone_pw16(PLAYER_REC_ACTION, BOSS_HERO_ACTION);
    zone_trail_park_ring();
    zone_force_input(BOSS_LOCK_FRAMES, NO_BUTTONS);
    gv_wr(GV_birds_delivered, ZONE_BIRDS_ALL);
    // The older look remembers each slot's attribute bits before they are set.
    for (u32 k = BOSS_CHAIN_FIRST; k <= BOSS_CHAIN_LAST; k++) {
        const u32 attr = zone_slot(k) + OBJ_SLOT_ATTR;
        port_pel_pal_keep(attr, BOSS_CHAIN_PALETTE);
        mem_w16(attr, static_cast<u16>(mem_r16(attr) | BOSS_CHAIN_PALETTE));
    }
}
