// The act start of the older look on a synthetic act: video memory, palettes, block rows, the
// title card, the art blocks and frame counts for the mapper, the hero's first frame, the card
// hold; and act records pointing anywhere.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel_up_calls.h"
#include "tests/support/pel_act_kit.h"
#include "tests/support/pel_rnc_pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr u32 HERO_BUF = 0x060C0000;
constexpr int LEVEL = 2;
constexpr u32 GAME_DESC = 0x00270000, CART_DESC = 0x320000, CART_ART = 0x320400;

int rp_yes(void) {
    return 1;
}

class PelAct : public ::testing::Test {
  protected:
    pel_act_kit kit;
    pel_act_spec spec;
    settings_rec rec;
    std::vector<u8> card_block = pel_kit_pattern(0xF00, 5);

    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        pel_rom_reset_for_test();
        pel_gfx_reset_for_test();
        settings_defaults(&rec);
        settings_set_live_for_test(&rec);
        pel_kit_game_cells(HERO_BUF);
        spec.art = pel_cart_random(0x800, 11);
        spec.art_base = 0x123456;
        spec.table_b = 0x234567;
        spec.table_a = 0x345678;
        for (int i = 0; i < 3; i++) spec.rows.push_back(pel_cart_random(PEL_GFX_MAP_ROW, 20 + i));
        spec.palettes[0] = 4;
        spec.palettes[1] = 12;
        spec.palettes[2] = 6;
        spec.palettes[3] = 7;
        for (int p = 0; p < 16; p++) {
            u16 c[16];
            for (int i = 0; i < 16; i++) c[i] = static_cast<u16>(p << 8 | i);
            pel_kit_palette(&kit, p, c);
        }
        // The card: art offset 0x100, list {0x9000 <- 0x20, 8 words}, {0x9100 <- past the
        // block}, end.
        pel_kit_rnc_at(&kit, PEL_KIT_CARD_BLOCK, card_block);
        pel_cart_put16(&kit.img, 0x1A5CE + 4 * LEVEL, 0x100);
        pel_cart_put16(&kit.img, 0x1A5D0 + 4 * LEVEL, 0x10);
        pel_cart_put16(&kit.img, 0x1A62A + 0x10, 0x40);
        const u32 list = 0x1A62A + 0x40;
        const u16 entries[] = {0x9000, 0x20, 8, 0x9100, 0xEF8, 8, 0, 0, 0};
        for (u32 i = 0; i < 9; i++) pel_cart_put16(&kit.img, list + 2 * i, entries[i]);
        // Fixed art read as it lies.
        pel_cart_put(&kit.img, 0x143BD8, pel_cart_random(512, 3));
        pel_cart_put(&kit.img, 0x143DD8, pel_cart_random(256, 4));
        // Hero frame 0x20: two longs.
        pel_kit_hero(&kit, 0x20, {252, 0}, {0xA1B2C3D4, 0x01020304}, 4);
        mem_w16(gt_at(GT_player_rec, 0) + 0x94, 0x20);
        // Shared art: the second cell lies inside the first's range, which ends there.
        mem_w32(0x0608A028, 0x00600000);
        mem_w32(0x0608A02C, 0x00600400);
        pel_kit_object(&kit, 3, GAME_DESC, CART_DESC, CART_ART, {0x10, 0x18});
        mem_w16(GV_level_index.addr, LEVEL);
    }
    void TearDown() override {
        pel_rom_reset_for_test();
        pel_gfx_reset_for_test();
        settings_reset_for_test();
    }
    void start() {
        ASSERT_TRUE(pel_cart_install(kit.img));
        pel_act_start();
    }
    std::vector<u8> cart(u32 at, u32 n) const {
        return std::vector<u8>(kit.img.begin() + at, kit.img.begin() + at + n);
    }
    static std::vector<u8> vram(u32 at, u32 n) {
        return std::vector<u8>(g_pel_vram + at, g_pel_vram + at + n);
    }
    u32 record() const { return PEL_KIT_ACTS + 42 * (LEVEL - 1); }
};

TEST_F(PelAct, PreparesTheActWithTheLookOff) {
    pel_kit_extra_entry(&spec.extra, pel_kit_rnc(&kit, pel_kit_pattern(64, 9)), 0x3000, 16);
    spec.extra.insert(spec.extra.end(), {0, 0});
    pel_kit_act(&kit, LEVEL, spec);
    // Row 1's stream fails its check.
    const u32 table = static_cast<u32>(kit.img[record() + 24] << 24 | kit.img[record() + 25] << 16 |
                                       kit.img[record() + 26] << 8 | kit.img[record() + 27]);
    const u32 row1 = table + static_cast<u32>(kit.img[table + 2] << 8 | kit.img[table + 3]);
    kit.img[row1 + 4] ^= 0x5A; // the unpacked data's CRC
    const u32 version = g_pel_vram_version;
    start();

    EXPECT_EQ(g_pel_act.level, LEVEL);
    EXPECT_EQ(g_pel_act_version, 1u);
    EXPECT_GT(g_pel_vram_version, version);
    EXPECT_EQ(vram(0, 0x800), spec.art);
    EXPECT_EQ(vram(0x3000, 32), pel_kit_pattern(32, 9));
    EXPECT_EQ(vram(0xD500, 512), cart(0x143BD8, 512));
    EXPECT_EQ(vram(0xD700, 256), cart(0x143DD8, 256));
    EXPECT_EQ(g_pel_act.art_base, 0x123456u);
    EXPECT_EQ(g_pel_act.table_b, 0x234567u);
    EXPECT_EQ(g_pel_act.table_a, 0x345678u);
    EXPECT_EQ(0, std::memcmp(g_pel_act.map[0], spec.rows[0].data(), PEL_GFX_MAP_ROW));
    EXPECT_EQ(std::vector<u8>(g_pel_act.map[1], g_pel_act.map[1] + PEL_GFX_MAP_ROW),
              std::vector<u8>(PEL_GFX_MAP_ROW, 0));
    EXPECT_EQ(0, std::memcmp(g_pel_act.map[2], spec.rows[2].data(), PEL_GFX_MAP_ROW));
    // Palette numbers 4, 12, 6, 7 as they are (no extended edition).
    for (int k = 0; k < 4; k++)
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(g_pel_look.cram[16 * k + i], spec.palettes[k] << 8 | i) << k << " " << i;
    // The card.
    EXPECT_EQ(vram(0xD800, 256),
              std::vector<u8>(card_block.begin() + 0xE00, card_block.begin() + 0xF00));
    EXPECT_EQ(vram(0x9000, 16),
              std::vector<u8>(card_block.begin() + 0x20, card_block.begin() + 0x30));
    EXPECT_EQ(vram(0x9100, 16), std::vector<u8>(16, 0));
    EXPECT_EQ(g_pel_look.card.countdown, 100);
    EXPECT_EQ(g_pel_look.card.curve, 160);
    EXPECT_EQ(g_pel_look.fade_card, 1);
    EXPECT_EQ(g_pel_look.fade, 0);
    EXPECT_EQ(g_pel_look.fade_offset, 1);
    // The hero's first frame.
    const std::vector<u8> hero = {0xA1, 0xB2, 0xC3, 0xD4, 1, 2, 3, 4};
    EXPECT_EQ(vram(0xD000, 8), hero);
    // Art blocks: the two shared cells and the object's two frames, sorted.
    ASSERT_EQ(pel_blob_count(), 4);
    EXPECT_EQ(pel_desc_frames(3), 2);
    const pel_gfx_blob want[] = {
        {pel_kit_object_art(GAME_DESC, 0), 4 * 0x10, CART_ART},
        {pel_kit_object_art(GAME_DESC, 1), 4 * 0x18, CART_ART + 0x100},
        {0x00600000, 0x400, 0x14401E},
        {0x00600400, 0x800, 0x14481E},
    };
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pel_blob_at(i)->addr, want[i].addr);
        EXPECT_EQ(pel_blob_at(i)->length, want[i].length);
        EXPECT_EQ(pel_blob_at(i)->offset, want[i].offset);
    }
}

TEST_F(PelAct, PalettesFollowTheExtendedEdition) {
    struct row {
        int level, rp;
        int line1_12; // colour 12 of line 1 (palette number 12)
        u16 line0_1, line2_1, line3_1;
    };
    const row rows[] = {
        {5, 0, 0x0C0C, 0x0401, 0x0601, 0x0701},
        {5, 1, 0x0CCC, 0x0401, 0x0EEE, 0x0701},
        {1, 1, 0x004A, 0x0020, 0x0EEE, 0x0620},
        {3, 1, 0x004A, 0x0020, 0x0EEE, 0x0620},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.level * 10 + r.rp);
        pel_kit_act(&kit, r.level, spec);
        mem_w16(GV_level_index.addr, static_cast<u16>(r.level));
        g_pel_up_calls.pel_up_rp_on = r.rp ? rp_yes : nullptr;
        start();
        EXPECT_EQ(g_pel_look.cram[16 + 12], r.line1_12);
        EXPECT_EQ(g_pel_look.cram[16 + 11], r.level <= 3 && r.rp ? 0x0026 : 0x0C0B);
        EXPECT_EQ(g_pel_look.cram[1], r.line0_1);
        EXPECT_EQ(g_pel_look.cram[33], r.line2_1);
        EXPECT_EQ(g_pel_look.cram[49], r.line3_1);
        EXPECT_EQ(g_pel_act.recolour, r.level <= 3 && r.rp);
        pel_rom_reset_for_test();
    }
    // Act 3's line 3 has its own row.
    EXPECT_EQ(g_pel_look.cram[48 + 6], 0x0CCC);
}

TEST_F(PelAct, OutsideTheActsNothingIsPrepared) {
    pel_kit_act(&kit, LEVEL, spec);
    start();
    ASSERT_EQ(g_pel_act.level, LEVEL);
    for (u16 level : {0, 23}) {
        mem_w16(GV_level_index.addr, level);
        pel_act_start();
        EXPECT_EQ(g_pel_act.level, 0);
        EXPECT_EQ(g_pel_act.recolour, 0);
    }
}

// Kept object palettes live for one act: every act start forgets them, also one that prepares
// nothing (a level outside the acts).
TEST_F(PelAct, EveryActStartForgetsTheKeptPalettes) {
    pel_kit_act(&kit, LEVEL, spec);
    start();
    const u32 attr = 0x060A5D38 + 52 * 7 + 0x16; // object slot 7's attribute word
    mem_w16(attr, 0x2000);
    for (u16 level : {u16{LEVEL}, u16{0}, u16{23}}) {
        SCOPED_TRACE(level);
        u16 kept = 0, seen = 0;
        pel_port_pal_keep(attr, 0x6000);
        ASSERT_EQ(pel_scene_keep_for_test(7, &kept, &seen), 0x6000);
        EXPECT_EQ(kept, 0x2000);
        mem_w16(GV_level_index.addr, level);
        pel_act_start();
        EXPECT_EQ(pel_scene_keep_for_test(7, &kept, &seen), 0);
        EXPECT_EQ(kept, 0);
    }
}

TEST_F(PelAct, ReturningFromASpecialStageGivesNoCard) {
    pel_kit_act(&kit, LEVEL, spec);
    mem_w32(GV_special_return.addr, 1);
    start();
    EXPECT_EQ(g_pel_look.card.countdown, 0);
    EXPECT_EQ(g_pel_look.fade_card, 0);
    EXPECT_EQ(vram(0xD800, 16), std::vector<u8>(16, 0));
}

TEST_F(PelAct, ArtBlocksStopAtTheirLimit) {
    // 113 types of 55 frames are more blocks than the list holds.
    for (int t = 0; t < PEL_GFX_TYPES; t++)
        pel_kit_object(&kit, t, 0x00270000 + 0x800 * static_cast<u32>(t),
                       0x330000 + 0x800 * static_cast<u32>(t),
                       0x330000 + 0x800 * static_cast<u32>(t), std::vector<u16>(55, 1));
    pel_kit_act(&kit, LEVEL, spec);
    start();
    EXPECT_EQ(pel_blob_count(), PEL_GFX_BLOBS);
    EXPECT_EQ(pel_desc_frames(112), 55);
    for (int i = 1; i < pel_blob_count(); i++)
        ASSERT_LE(pel_blob_at(i - 1)->addr, pel_blob_at(i)->addr);
}

TEST_F(PelAct, CardHoldsTheGamesCard) {
    pel_kit_act(&kit, 3, spec);
    pel_kit_act(&kit, 1, spec);
    struct row {
        int level, demo, title_demo, frames;
        int want; // for the game's answer 7
    };
    const row rows[] =
        {
            {3, 0, 0, 32, 1}, {3, 0, 0, 33, 0}, {3, 0, 1, 34, 1}, {3, 0, 1, 35, 0},
            {1, 0, 0, 49, 1}, {1, 0, 0, 50, 0}, {1, 1, 0, 50, 1}, {1, 1, 0, 51, 0},
            {1, 0, 0, 0, 7}, // no act-view frame yet: the game's answer
        };
    rec.pelmora_graphics = 1;
    settings_set_live_for_test(&rec);
    ASSERT_TRUE(pel_cart_install(kit.img));
    for (const row &r : rows) {
        SCOPED_TRACE(r.level * 1000 + r.demo * 100 + r.title_demo * 10000 + r.frames);
        mem_w16(GV_level_index.addr, static_cast<u16>(r.level));
        pel_act_start();
        mem_w32(GV_demo_mode.addr, static_cast<u32>(r.demo));
        mem_w32(GV_title_demo.addr, static_cast<u32>(r.title_demo));
        g_pel_look.card.view_frames = r.frames;
        EXPECT_EQ(pel_port_card_wait(7), r.want);
    }
    // With the look off, or a scene up, the game's answer stands.
    g_pel_look.card.view_frames = 1;
    g_pel_look.frame.present = 1;
    EXPECT_EQ(pel_port_card_wait(7), 7);
    g_pel_look.frame.present = 0;
    rec.pelmora_graphics = 0;
    settings_set_live_for_test(&rec);
    EXPECT_EQ(pel_port_card_wait(7), 7);
}

TEST_F(PelAct, CardStepsSlideInHoldAndRestore) {
    pel_kit_act(&kit, LEVEL, spec);
    // Name words of the level, all nonzero, a flat curve.
    pel_cart_put16(&kit.img, 0x1A9C2 + 2 * LEVEL, 0x40);
    for (u32 k = 0; k < 20; k++) pel_cart_put16(&kit.img, 0x1A9C2 + 0x40 + 2 * k, 0x8000 + k);
    start();
    ASSERT_EQ(g_pel_look.card.countdown, 100);
    int last_count = -1;
    for (int i = 0; i < 99; i++) {
        pel_card_step();
        ASSERT_LE(g_pel_look.card.count, PEL_GFX_CARD_ITEMS);
        last_count = g_pel_look.card.count;
    }
    EXPECT_GE(last_count, 0);
    EXPECT_EQ(g_pel_look.card.countdown, 1);
    // The curve advanced on the 22 slide-in and 22 slide-out steps of 99.
    EXPECT_EQ(g_pel_look.card.curve, 160 + 16 * (22 + 22));
    std::memset(g_pel_vram + 0xD700, 0, 256);
    pel_card_step();
    EXPECT_EQ(g_pel_look.card.countdown, 0);
    EXPECT_EQ(vram(0xD700, 256), cart(0x143DD8, 256));
}

// Act records, descriptors and frame indexes pointing anywhere: nothing is read outside the
// image or the buffers (the sanitizer build checks).
TEST_F(PelAct, RecordsPointingAnywhere) {
    for (u32 seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE(seed);
        pel_act_kit junk;
        junk.img = pel_cart_image(seed);
        // Some records point at real blocks, the rest at random places.
        pel_kit_act(&junk, 1 + static_cast<int>(seed % 3), spec);
        const pel_cart_bytes noise = pel_cart_random(0x10000, seed + 100);
        for (u32 i = 0; i < noise.size(); i += 4)
            mem_w32(0x00270000 + i, u32{noise[i]} << 16 | noise[i + 1]);
        mem_w32(0x0608A064, 0x00270000 + 0x40 * seed);
        mem_w16(gt_at(GT_player_rec, 0) + 0x94, static_cast<u16>(seed * 0x1234));
        ASSERT_TRUE(pel_cart_install(junk.img));
        for (u16 level = 1; level <= PEL_GFX_LEVELS; level++) {
            mem_w16(GV_level_index.addr, level);
            pel_act_start();
            for (int i = 0; i < 10; i++) pel_card_step();
            pel_upload(gt_at(GT_obj_slot, seed), 0x100, 0x00270000 + 0x10 * level, 0x1000);
        }
        pel_rom_reset_for_test();
    }
}

} // namespace
