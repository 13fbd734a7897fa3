// The cutscenes' palettes and fades: the fade-table lookups (on tables of zeros with one marker
// word, so a wrong address reads nothing), the shape of fades in and out, the white fades on
// inverted colours, and the loads, copies and blackout.
#include "host/mem.h"
#include "host/options.h"
#include "host/overlay.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_seq_local.h"
#include "tests/support/pel_cart.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 FADE = 0x262FF4;
constexpr u32 PAL_ROM = 0x1000; // a palette line in the cartridge

// One lookup case: a target colour, the level it is looked up at and the index it must use.
struct lookup {
    u16 target;
    u32 level; // within its half
    u32 index;
    int green; // the green-and-red half
    u16 marker;
};
const lookup LOOKUPS[] = {
    {0x0800, 0x0700, 0x010, 0, 0x0A00}, {0x07EE, 0x0E00, 0x7EE, 0, 0x0600},
    {0x07F0, 0x1500, 0x000, 0, 0x0C00}, {0x0EEE, 0x2A00, 0x6FE, 0, 0x0200},
    {0x07EE, 0x0700, 0x7EE, 1, 0x00CA}, {0x0800, 0x2300, 0x010, 1, 0x0046},
    {0x0224, 0x1C00, 0x224, 1, 0x0088},
};

const pel_cart_bytes &cart(void) {
    static const pel_cart_bytes img = [] {
        pel_cart_bytes c = pel_cart_image(0);
        // Both halves look up the same tables by their level within the half.
        for (const lookup &l : LOOKUPS) pel_cart_put16(&c, FADE + l.level + l.index, l.marker);
        for (u32 i = 0; i < 64; i++) pel_cart_put16(&c, PAL_ROM + 2 * i, (i * 0x246) & 0x0EEE);
        return c;
    }();
    return img;
}

std::vector<std::vector<u16>> g_cram; // colour RAM at each frame wait
void record_wait(void) {
    g_cram.emplace_back(g_pel_cutscene->vdp.cram, g_pel_cutscene->vdp.cram + 64);
}

u32 target(int i) {
    return pel_ram_r16(&g_pel_cutscene->ram, GS_PAL_TARGET + 2 * u32(i));
}
u32 current(int i) {
    return pel_ram_r16(&g_pel_cutscene->ram, GS_PAL_CURRENT + 2 * u32(i));
}
void set_target(int i, u32 v) {
    pel_ram_w16(&g_pel_cutscene->ram, GS_PAL_TARGET + 2 * u32(i), v);
}
void set_current(int i, u32 v) {
    pel_ram_w16(&g_pel_cutscene->ram, GS_PAL_CURRENT + 2 * u32(i), v);
}

class PelSeqPal : public ::testing::Test {
  protected:
    settings_rec rec;
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        pel_rom_reset_for_test();
        pel_mode_reset_for_test();
        pel_seq_reset_for_test();
        options_reset_for_test();
        platform_set_pelmora_locked(0);
        settings_defaults(&rec);
        rec.pelmora_graphics = 1;
        settings_set_live_for_test(&rec);
        ASSERT_TRUE(pel_cart_install(cart()));
        g_cram.clear();
        ASSERT_EQ(gs_begin(record_wait), 1);
        gs_reg(0x8124); // display off: the pictures drawn at each frame stay quick
    }
    void TearDown() override {
        gs_end();
        pel_seq_reset_for_test();
        pel_rom_reset_for_test();
        pel_mode_reset_for_test();
        settings_reset_for_test();
        platform_set_pelmora_locked(0);
    }
};

TEST_F(PelSeqPal, LevelsLookUpTheTableByTheTargetColour) {
    for (const lookup &l : LOOKUPS) {
        SCOPED_TRACE(l.target);
        for (int i = 0; i < 64; i++) {
            set_target(i, l.target);
            set_current(i, 0x0555);
        }
        gs_pal_level(l.level + (l.green ? 0x3800 : 0));
        // The half's channels from the marker, the others kept.
        const u32 want = l.green ? (l.marker & 0x00FF) | 0x0500 : (l.marker & 0x0F00) | 0x0055;
        for (int i = 0; i < 64; i++) ASSERT_EQ(current(i), want) << i;
    }
    // The first and last level of each half need no table.
    const struct {
        u32 level;
        u32 want;
    } ends[] = {{0x0000, 0x0000}, {0x3100, 0x0A55}, {0x3800, 0x0500}, {0x6900, 0x05CC}};
    for (const auto &e : ends) {
        for (int i = 0; i < 64; i++) {
            set_target(i, 0x0ACC);
            set_current(i, 0x0555);
        }
        gs_pal_level(e.level);
        EXPECT_EQ(current(17), e.want) << std::hex << e.level;
    }
}

TEST_F(PelSeqPal, FadeInBringsUpBlueThenGreenAndRed) {
    for (int i = 0; i < 64; i++) set_target(i, 0x0CCC); // looks up no marker
    gs_pal_fade_in();
    ASSERT_EQ(g_cram.size(), 16u);
    EXPECT_EQ(g_pel_cutscene->frames, 16);
    // At wait k colour RAM shows level k - 1: black on a table of zeros, then the eighth level's
    // blue alone, green and red only at the last.
    for (int k = 1; k < 16; k++) {
        const u16 want = k - 1 < 7 ? 0x0000 : k - 1 < 15 ? 0x0C00 : 0x0CCC;
        EXPECT_EQ(g_cram[k][5], want) << k;
    }
    for (int i = 0; i < 64; i++) {
        EXPECT_EQ(current(i), 0x0CCCu);
        EXPECT_EQ(g_pel_cutscene->vdp.cram[i], 0x0CCC);
    }
}

TEST_F(PelSeqPal, FadeOutSetsGreenAndRedFirstAndEndsBlack) {
    for (int i = 0; i < 64; i++) {
        set_target(i, 0x0468);
        set_current(i, 0x0A24);
    }
    gs_pal_fade_out();
    ASSERT_EQ(g_cram.size(), 16u);
    // The first level's colours reach colour RAM after the first wait.
    EXPECT_EQ(g_cram[1][0], 0x0A68);
    for (int i = 0; i < 64; i++) {
        EXPECT_EQ(current(i), 0u);
        EXPECT_EQ(g_pel_cutscene->vdp.cram[i], 0);
    }
}

TEST_F(PelSeqPal, WhiteFadesRunOnInvertedColoursAndRestoreTheTargets) {
    gs_pal_load(2, PAL_ROM);
    gs_pal_load(0, PAL_ROM + 32);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(target(32 + i), pel_r16(PAL_ROM + 2 * u32(i)));
        EXPECT_EQ(target(i), pel_r16(PAL_ROM + 32 + 2 * u32(i)));
    }
    std::vector<u32> before(64);
    for (int i = 0; i < 64; i++) before[i] = target(i);
    gs_pal_copy();
    for (int i = 0; i < 64; i++) EXPECT_EQ(current(i), before[i]);

    gs_pal_fade_to_white();
    EXPECT_EQ(g_cram.size(), 16u);
    EXPECT_EQ(g_pel_cutscene->cycles_left,
              126040.0 - 3014.0); // a white step spends 3,014, not 4,014
    for (int i = 0; i < 64; i++) {
        EXPECT_EQ(target(i), before[i]) << i;
        EXPECT_EQ(current(i), 0u) << i;
        EXPECT_EQ(pel_ram_r16(&g_pel_cutscene->ram, GS_PAL_SHOWN + 2 * u32(i)), 0x0EEEu) << i;
        EXPECT_EQ(g_pel_cutscene->vdp.cram[i], 0x0EEE) << i;
    }
    g_cram.clear();
    gs_pal_fade_from_white();
    EXPECT_EQ(g_cram.size(), 16u);
    // Colour RAM shows white after the first step, then the true targets at the end.
    EXPECT_EQ(g_cram[1][40], 0x0EEE);
    for (int i = 0; i < 64; i++) {
        EXPECT_EQ(target(i), before[i]) << i;
        EXPECT_EQ(current(i), 0x0EEE - before[i]) << i;
        EXPECT_EQ(g_pel_cutscene->vdp.cram[i], before[i] & 0x0EEE) << i;
    }
}

TEST_F(PelSeqPal, BlackoutClearsTheCurrentPaletteOverOneFrame) {
    for (int i = 0; i < 64; i++) {
        set_current(i, 0x0222);
        set_target(i, 0x0444);
    }
    gs_pal_dma();
    gs_reg(0x8C00);
    gs_pal_blackout();
    ASSERT_EQ(g_cram.size(), 1u);
    EXPECT_EQ(g_cram[0][9], 0x0222); // the colours go out after the wait
    EXPECT_EQ(g_pel_cutscene->vdp.regs[12], 0x81);
    for (int i = 0; i < 64; i++) {
        EXPECT_EQ(current(i), 0u);
        EXPECT_EQ(target(i), 0x0444u);
        EXPECT_EQ(g_pel_cutscene->vdp.cram[i], 0);
    }
}

} // namespace
