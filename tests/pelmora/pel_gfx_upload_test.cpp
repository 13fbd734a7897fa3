// The upload mapper: which cartridge art each kind of VRAM transfer finds, the admission of
// transfers, the copy primitives' wrap, line bytes and recolouring, and the hero's frames.
#include "game/records/gvars.h"
#include "game/records/obj_slot.h"
#include "host/mem.h"
#include "host/options.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel.h"
#include "tests/support/pel_act_kit.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>
#include <string>
#include <vector>

namespace {

constexpr u32 HERO_BUF = 0x060C0000;
constexpr u32 SHARED = 0x00207DFE;

class PelUpload : public ::testing::Test {
  protected:
    pel_act_kit kit;
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        pel_rom_reset_for_test();
        pel_gfx_reset_for_test();
        options_reset_for_test();
        kit.img = pel_cart_image(7);
        pel_kit_game_cells(HERO_BUF);
    }
    void TearDown() override {
        pel_rom_reset_for_test();
        pel_gfx_reset_for_test();
        options_reset_for_test();
    }
    void install() {
        ASSERT_TRUE(pel_cart_install(kit.img));
        g_pel_act.level = 1;
    }
    std::vector<u8> cart(u32 at, u32 n) const {
        return std::vector<u8>(kit.img.begin() + at, kit.img.begin() + at + n);
    }
    static std::vector<u8> vram(u32 at, u32 n) {
        return std::vector<u8>(g_pel_vram + at, g_pel_vram + at + n);
    }
    static bool vram_clear() {
        for (u8 b : g_pel_vram)
            if (b) return false;
        return true;
    }
};

// One transfer for each rule and zone kind; the VRAM then holds the named cartridge bytes.
TEST_F(PelUpload, EachRuleFindsItsArt) {
    const u32 GAME_DESC = 0x00270000, CART_DESC = 0x320000, CART_ART = 0x320400;
    pel_kit_object(&kit, 5, GAME_DESC, CART_DESC, CART_ART, {0x20, 0x30});
    install();
    pel_desc_frames_set(5, 2);
    const u32 slot = gt_at(GT_obj_slot, 3);
    pel_blob_add(0x00400000, 0x1000, 0x310000);
    pel_blob_add(0x00600000, 0x100, 0x318000);
    pel_blobs_sort();

    struct row {
        const char *what;
        u32 zone;
        u32 cell_value; // of the zone's pointer cell 0x0608A2B8 (zone 2)
        u32 slot, frame;
        u32 words, src, dst;
        u32 want; // cartridge offset, 0: nothing copied
    };
    const row rows[] = {
        {"range below its least offset goes on", 1, SHARED, 0, 0, 8, SHARED + 0x2FFF, 0x1300,
         0xDCCFE + 0x2FFF},
        {"range from its least offset", 1, SHARED, 0, 0, 8, SHARED + 0x3000, 0x1300,
         0xD84FE + 0x3000},
        {"range past the shared area", 1, SHARED, 0, 0, 8, SHARED + 0x10000, 0x1100, 0},
        {"pointer cell set", 2, 0x00300000, 0, 0, 8, 0x00300100, 0x0720, 0xDEAFE + 0x80},
        {"pointer cell unset, inside the area", 2, SHARED, 0, 0, 8, SHARED + 0x40, 0x0720,
         0xDEAFE + 0x40},
        {"pointer cell unset, outside the area", 2, SHARED, 0, 0, 8, 0x00300100, 0x0720, 0},
        {"fixed", 5, SHARED, 0, 0, 8, 0x00123456, 0x0C60, 0xDFDFE},
        {"art block", 3, SHARED, 0, 0, 8, 0x00400010, 0x4000, 0x310008},
        {"past a block's length", 3, SHARED, 0, 0, 8, 0x00601000, 0x4000, 0},
        {"object frame 1", 3, SHARED, slot, 4, 0x30, pel_kit_object_art(GAME_DESC, 1), 0x5000,
         CART_ART + 0x100},
        {"object frame with other words", 3, SHARED, slot, 4, 0x20,
         pel_kit_object_art(GAME_DESC, 1), 0x5000, 0},
        {"object slot not a slot", 3, SHARED, slot + 2, 4, 0x30, pel_kit_object_art(GAME_DESC, 1),
         0x5000, 0},
        {"object frame past the count", 3, SHARED, slot, 8, 0x30, pel_kit_object_art(GAME_DESC, 1),
         0x5000, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        std::memset(g_pel_vram, 0, sizeof g_pel_vram);
        mem_w16(GV_map_layout.addr, static_cast<u16>(r.zone << 12));
        mem_w32(0x0608A2B8, r.cell_value);
        mem_w16(slot + 0x22, 5 * 4);
        mem_w16(slot + 0x1A, static_cast<u16>(r.frame));
        mem_w32(slot + 0x30, GAME_DESC);
        pel_gfx_upload(r.slot, r.words, r.src, r.dst);
        if (r.want)
            EXPECT_EQ(vram(r.dst, 2 * r.words), cart(r.want, 2 * r.words));
        else
            EXPECT_TRUE(vram_clear());
    }
}

TEST_F(PelUpload, AnimatedArtFollowsTheCounter) {
    install();
    mem_w16(GV_map_layout.addr, 0x1000);
    mem_w16(GV_art_anim_offset.addr, 0x0806); // (0x0806 >> 1) & 0x3FF = 3
    pel_gfx_upload(0, 4, 0x00111111, 0xDB80);
    EXPECT_EQ(vram(0xDB80, 8), cart(0xA147C + 3, 8));
}

// The last entry of each zone in the zone art table answers for its destination: animated
// ones by the counter, pointer cell ones from the cell's value.
TEST_F(PelUpload, EachZonesLastEntryAnswers) {
    install();
    mem_w16(GV_art_anim_offset.addr, 0x0806); // (0x0806 >> 1) & 0x3FF = 3, & 0x1FE = 2
    struct row {
        u32 zone, dst, cell, want;
    };
    const row rows[] = {
        {1, 0xDB00, 0x0608A1B4, 0x0A187C + 0x20},
        {2, 0xDB00, 0x0608A1B8, 0x0A207C + 0x20},
        {3, 0x1880, 0, 0x0A4A7C + 3},
        {4, 0xDB80, 0, 0x0A3E7C + 3},
        {5, 0xDB00, 0x0608A1C4, 0x0A367C + 0x20},
        {6, 0xDB80, 0x0608A1BC, 0x0A287C + 0x20},
        {7, 0xDB00, 0, 0x0A4E7C + 2},
    };
    for (const row &r : rows) {
        mem_w16(GV_map_layout.addr, static_cast<u16>(r.zone << 12));
        std::memset(g_pel_vram, 0, PEL_GFX_VRAM);
        u32 src = 0x00111111;
        if (r.cell) {
            mem_w32(r.cell, 0x06100000);
            src = 0x06100040; // 0x40 bytes of game data past the cell's value
        }
        pel_gfx_upload(0, 4, src, r.dst);
        EXPECT_EQ(vram(r.dst, 8), cart(r.want, 8)) << "zone " << r.zone;
    }
}

TEST_F(PelUpload, AdmissionLeavesTransfersOut) {
    install();
    mem_w16(GV_map_layout.addr, 0x5000);
    struct row {
        const char *what;
        int level, demo, card;
        u32 words, dst;
        bool copied;
    };
    const row rows[] = {
        {"no act prepared", 0, 0, 0, 8, 0x0C60, false},
        {"no words", 1, 0, 0, 0, 0x0C60, false},
        {"plain", 1, 0, 0, 8, 0x0C60, true},
        {"demo art tiles", 1, 1, 0, 8, 0xD400, false},
        {"ending into the demo art", 1, 1, 0, 8, 0xD3F2, false},
        {"just below the demo art", 1, 1, 0, 8, 0xD3F0, true},
        {"between the demo art", 1, 1, 0, 8, 0xD4C0, true},
        {"second demo art", 1, 1, 0, 8, 0xD6FE, false},
        {"card and zone 5's 0xDB80", 1, 0, 1, 8, 0xDB80, false},
        {"zone 5's 0xDB80 without the card", 1, 0, 0, 8, 0xDB80, true},
    };
    mem_w32(0x0608A1C0, SHARED);
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        std::memset(g_pel_vram, 0, sizeof g_pel_vram);
        g_pel_act.level = r.level;
        mem_w32(GV_demo_mode.addr, static_cast<u32>(r.demo));
        g_pel_look.card.countdown = r.card ? 50 : 0;
        // Zone 5's fixed art at 0x0C60 and its cell-kind entry at 0xDB80; elsewhere no art, so
        // a block covering every source stands in.
        pel_blobs_clear();
        pel_blob_add(0x00100000, 0x00100000, 0x330000);
        pel_gfx_upload(0, r.words, 0x00100000, r.dst);
        EXPECT_EQ(!vram_clear(), r.copied);
    }
}

TEST_F(PelUpload, ExtraBlocksStopAtSixteenAndCopyTheirHalf) {
    install();
    std::vector<u8> art(0x80);
    for (size_t i = 0; i < art.size(); i++) art[i] = static_cast<u8>(i + 1);
    EXPECT_EQ(pel_gfx_art_add(0x00500000, 0, art.data()), 0);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(pel_gfx_art_add(0x00500000 + 0x1000 * static_cast<u32>(i), 0x100, art.data()),
                  i + 1);
    EXPECT_EQ(pel_gfx_art_add(0x00600000, 0x100, art.data()), 16);
    // 0x40 words from game offset 0x20 would pass the block: only its remaining 0x70 bytes.
    pel_gfx_upload(0, 0x40, 0x00500020, 0x200);
    EXPECT_EQ(vram(0x200, 0x70), std::vector<u8>(art.begin() + 0x10, art.end()));
    EXPECT_EQ(g_pel_vram[0x270], 0);
    pel_gfx_art_clear();
    std::memset(g_pel_vram, 0, sizeof g_pel_vram);
    pel_gfx_upload(0, 0x10, 0x00500020, 0x200);
    EXPECT_TRUE(vram_clear());
}

TEST_F(PelUpload, NoArtIsLoggedAtLevelOne) {
    install();
    const char *argv[] = {"brisvane", "--pel-log=1"};
    options_set_args(2, const_cast<char **>(argv));
    const std::string err = test_stderr_of([] { pel_gfx_upload(0, 8, 0x00777770, 0x0400); });
    EXPECT_NE(err.find("no Pelmora art for an upload of 8 words from 00777770 to $0400 (level 1)"),
              std::string::npos)
        << err;
    EXPECT_TRUE(vram_clear());
}

// The same with the blocks hashed, where the short way answers that no block holds the source:
// a source past a block in its bucket, and one in no bucket.
TEST_F(PelUpload, NoArtIsLoggedAtLevelOneWithTheBlocksHashed) {
    install();
    const char *argv[] = {"brisvane", "--pel-log=1"};
    options_set_args(2, const_cast<char **>(argv));
    pel_blob_add(0x00777000, 0x10, 0x1000);
    pel_blobs_sort();
    ASSERT_TRUE(pel_blobs_hashed());
    for (const u32 src : {0x00777770u, 0x00888880u}) {
        const std::string err = test_stderr_of([src] { pel_gfx_upload(0, 8, src, 0x0400); });
        char want[96];
        std::snprintf(want, sizeof want,
                      "no Pelmora art for an upload of 8 words from %08X to $0400 (level 1)", src);
        EXPECT_NE(err.find(want), std::string::npos) << err;
    }
    EXPECT_TRUE(vram_clear());
}

TEST_F(PelUpload, CopiesWrapAndMarkTheirTiles) {
    install();
    std::memset(g_pel_line, 0x11, sizeof g_pel_line);
    pel_vram_from_rom(0xFFF1, 0x1000, 16); // rounded down to 0xFFF0, 32 bytes
    EXPECT_EQ(vram(0xFFF0, 16), cart(0x1000, 16));
    EXPECT_EQ(vram(0, 16), cart(0x1010, 16));
    EXPECT_EQ(g_pel_line[2047], 0xFF);
    EXPECT_EQ(g_pel_line[0], 0xFF);
    EXPECT_EQ(g_pel_line[1], 0x11);
    EXPECT_EQ(g_pel_line[2046], 0x11);
    // Past the image's end nothing happens, not even a count.
    const u32 v = g_pel_vram_version;
    pel_vram_from_rom(0x100, 0x3FFFFE, 2);
    EXPECT_EQ(g_pel_vram_version, v);
    EXPECT_EQ(g_pel_vram[0x100], 0);
}

// Every tile that a copy's bytes touch is marked, and no other: short and long copies, on and
// off tile edges, up to the end of the video memory and across it.
TEST_F(PelUpload, CopiesMarkExactlyTheTilesTheyTouch) {
    install();
    struct copy_case {
        u32 vram, bytes;
    };
    const copy_case cases[] = {
        {0x0100, 0},      {0x0100, 2},       {0x011E, 4},       {0x0100, 7 * 32},  {0x0100, 8 * 32},
        {0x0104, 8 * 32}, {0x0100, 16 * 32}, {0x0102, 16 * 32}, {0x0102, 17 * 32}, {0xFE00, 0x200},
        {0xFFE0, 32},     {0xFFFE, 4},       {0x2001, 64},      {0x0000, 0x10000},
    };
    std::vector<u8> src(0x10000, 0x5A);
    for (const copy_case &c : cases) {
        std::memset(g_pel_line, 0x11, sizeof g_pel_line);
        pel_vram_put(c.vram, src.data(), c.bytes);
        const u32 at = c.vram & 0xFFFE; // copies start at an even address
        std::vector<u8> want(2048, 0x11);
        for (u32 i = 0; i < c.bytes; i++) want[((at + i) & 0xFFFF) / 32] = PEL_GFX_LINE_USER;
        for (u32 t = 0; t < 2048; t++)
            ASSERT_EQ(g_pel_line[t], want[t])
                << "copy of " << c.bytes << " bytes to " << std::hex << c.vram << ", tile " << t;
    }
}

// Transfers through pel_gfx_upload (with its short way for the common art block copy) against
// the same transfers through pel_upload's full rules from the same state: the video memory,
// the line bytes and the write count agree. The blocks lead into the recoloured and the bird
// art and past the image's end; the transfers include the hero's sources, object slots, zone
// art destinations, crowded and empty buckets.
TEST_F(PelUpload, TheShortWayMatchesTheFullRules) {
    const u32 GAME_DESC = 0x00270000, CART_DESC = 0x320000, CART_ART = 0x320400;
    pel_kit_object(&kit, 5, GAME_DESC, CART_DESC, CART_ART, {0x20, 0x30});
    install();
    pel_desc_frames_set(5, 2);
    const u32 object = gt_at(GT_obj_slot, 3), object_art = pel_kit_object_art(GAME_DESC, 1);
    mem_w16(object + OBJ_SLOT_TYPE, 5 * 4);
    mem_w16(object + OBJ_SLOT_FRAME_SHOWN, 4);
    mem_w32(object + OBJ_SLOT_DESC, GAME_DESC);
    mem_w16(GV_map_layout.addr, 0x3000); // zone 3: zone art at 0x0BA0, 0x0BE0, 0x0540
    // Blocks over the object's art and the shared area too: there the earlier rules answer.
    pel_blob_add(object_art & ~0xFFFu, 0x1000, 0x100000);
    pel_blob_add(SHARED, 0x10000, 0x110000);
    u32 seed = 11;
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // Offsets: plain art, the recoloured art, the bird art, the image's last bytes.
    const u32 offsets[] = {0x100000, 0xD8400, 0xDCC00, 0x135B00, 0x13A900, 0x3FFF00};
    for (int i = 0; i < 600; i++) {
        // Mostly apart, some crowded together into one 4 KiB bucket.
        const u32 addr = i % 10 == 0 ? 0x00400000 + 0x20 * u32(i) : 0x00300000 + 0x800 * u32(i);
        pel_blob_add(addr, 0x400, offsets[rnd() % 6] + 2 * (rnd() % 0x80));
    }
    pel_blobs_sort();
    ASSERT_TRUE(pel_blobs_hashed());
    const u32 slots = gt_at(GT_obj_slot, 0);
    std::vector<u8> vram_before(PEL_GFX_VRAM), line_before(PEL_GFX_TILES);
    std::vector<u8> vram_short(PEL_GFX_VRAM), line_short(PEL_GFX_TILES);
    int copied = 0;
    for (int k = 0; k < 4000; k++) {
        u32 src = 0x00300000 + 0x800 * (rnd() % 600) + 2 * (rnd() % 0x300); // in or after a block
        if (k % 13 == 0) src = 0x00400000 + 2 * (rnd() % 0x800);            // crowded
        if (k % 17 == 0) src = HERO_BUF + (k % 2 ? 0x600 : 0);
        if (k % 19 == 0) src = 0x00600000 + 2 * rnd(); // no bucket
        u32 dst = 2 * (rnd() % 0x8000);
        if (k % 7 == 0) {
            dst = k % 3 == 0 ? 0x0BA0 : k % 3 == 1 ? 0x0540 : 0x0BC0;
            src = SHARED + 2 * (rnd() % 0x8000);
        }
        u32 words = 1 + rnd() % (k % 50 == 0 ? 0x2000 : 300);
        u32 slot = k % 11 == 0 ? slots + OBJ_SLOT_SIZE * (rnd() % 4) + (k % 2) : 0;
        if (k % 23 == 0) {
            slot = object;
            words = 0x30;
            src = object_art;
        }
        g_pel_act.recolour = k % 5 == 0;
        for (u32 i = 0; i < 64; i++) g_pel_vram[rnd() % PEL_GFX_VRAM] = static_cast<u8>(rnd());
        std::memcpy(vram_before.data(), g_pel_vram, PEL_GFX_VRAM);
        std::memcpy(line_before.data(), g_pel_line, PEL_GFX_TILES);
        const u32 version = g_pel_vram_version;

        pel_gfx_upload(slot, words, src, dst);
        std::memcpy(vram_short.data(), g_pel_vram, PEL_GFX_VRAM);
        std::memcpy(line_short.data(), g_pel_line, PEL_GFX_TILES);
        const u32 version_short = g_pel_vram_version;
        copied += version_short != version;

        std::memcpy(g_pel_vram, vram_before.data(), PEL_GFX_VRAM);
        std::memcpy(g_pel_line, line_before.data(), PEL_GFX_TILES);
        g_pel_vram_version = version;
        pel_upload(slot, words, src, dst);
        SCOPED_TRACE(testing::Message() << "transfer " << k << ": " << words << " words from "
                                        << std::hex << src << " to " << dst);
        ASSERT_TRUE(std::memcmp(vram_short.data(), g_pel_vram, PEL_GFX_VRAM) == 0);
        ASSERT_TRUE(std::memcmp(line_short.data(), g_pel_line, PEL_GFX_TILES) == 0);
        ASSERT_EQ(version_short, g_pel_vram_version);
    }
    g_pel_act.recolour = 0;
    EXPECT_GT(copied, 2000);
}

TEST_F(PelUpload, BirdArtForcesItsLineAndRecolouringMapsNibbles) {
    pel_cart_put8(&kit.img, 0xD84FE, 0x17);
    pel_cart_put8(&kit.img, 0xD84FD, 0x17);
    pel_cart_put8(&kit.img, 0xDCCFE, 0x21);
    install();
    pel_vram_from_rom(0x100, 0x138F74, 16);
    EXPECT_EQ(g_pel_line[8], 3);
    pel_vram_from_rom(0x200, 0x135B74, 16);
    EXPECT_EQ(g_pel_line[16], 2);
    pel_vram_from_rom(0x300, 0x13A974, 16);
    EXPECT_EQ(g_pel_line[24], 1);

    g_pel_act.recolour = 1;
    pel_vram_from_rom(0x400, 0xD84FC, 2);
    EXPECT_EQ(g_pel_vram[0x401], 0x17); // before the recoloured art
    EXPECT_EQ(g_pel_vram[0x402], 0x5F); // 1 -> 5, 7 -> 15
    pel_vram_from_rom(0x500, 0xDCCFE, 1);
    EXPECT_EQ(g_pel_vram[0x500], 0x45); // 2 -> 4, 1 -> 5
    g_pel_act.recolour = 0;
    pel_vram_from_rom(0x600, 0xD84FE, 1);
    EXPECT_EQ(g_pel_vram[0x600], 0x17);
}

TEST_F(PelUpload, HeroFrameCommands) {
    // g 39 repeats a long twice, g 60 (bit 0 set) writes three zero longs, g 41 nothing, g 126
    // copies two longs, 0 ends.
    pel_kit_hero(&kit, 8, {78, 121, 82, 252, 0}, {0x11223344, 0x55667788, 0x99AABBCC}, 14);
    install();
    u8 out[64];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(pel_player_frame(8, out, 64), 14u);
    const u8 want[28] = {0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0, 0,
                         0,    0,    0,    0,    0,    0,    0,    0,    0, 0,
                         0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
    EXPECT_EQ(0, std::memcmp(out, want, 28));
    EXPECT_EQ(out[28], 0xEE);
    // A capacity that ends inside the output stops at the last whole long that fits.
    std::memset(out, 0xEE, sizeof out);
    pel_player_frame(8, out, 10);
    EXPECT_EQ(out[7], 0x44);
    EXPECT_EQ(out[8], 0xEE);
}

TEST_F(PelUpload, HeroFrameLongerThanTheBufferStaysInside) {
    // 40 copy commands of 64 longs: 10,240 bytes for a header claiming 65,535 words.
    std::vector<u8> cmds(40, 128);
    cmds.push_back(0);
    std::vector<u32> data(40 * 64);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<u32>(i * 0x01010101u + 1);
    pel_kit_hero(&kit, 0, cmds, data, 0xFFFF);
    install();
    mem_w16(gt_at(GT_player_rec, 0) + 0x94, 0);
    pel_gfx_upload(0, 0xFFFF, HERO_BUF, 0x0000);
    for (u32 i = 0; i < 8192; i += 4) {
        const u32 got = u32{g_pel_vram[i]} << 24 | u32{g_pel_vram[i + 1]} << 16 |
                        u32{g_pel_vram[i + 2]} << 8 | g_pel_vram[i + 3];
        ASSERT_EQ(got, data[i / 4]) << i;
    }
    EXPECT_EQ(g_pel_vram[8192], 0);
}

TEST_F(PelUpload, ShadowUnitsComeFromTheirTable) {
    // Frame 6: the index word at 0x127650 + 3 is 0x10; units 0..31 from 0x1255C0.
    pel_cart_put16(&kit.img, 0x127653, 0x10);
    for (u32 i = 0; i < 32; i++) pel_cart_put8(&kit.img, 0x1255C0 + i, 31 - i);
    install();
    mem_w16(gt_at(GT_player_rec, 0) + 0x92, 6);
    pel_gfx_upload(0, 0x80, HERO_BUF + 0x600, 0x2000);
    for (u32 i = 0; i < 32; i++)
        EXPECT_EQ(vram(0x2000 + 8 * i, 8), cart(0x2660F4 + 8 * (31 - i), 8));
}

} // namespace

namespace {

// The shared art of the cell at 0x0608A010 (0x13AAA bytes of the cartridge, twice that of game
// data) as the act start lists it, with a short block inside its far part: a source anywhere in
// it, also more than 64 KiB past its start and past the short block, finds its art.
TEST_F(PelUpload, TheLongSharedArtIsFoundFromItsFarEnd) {
    install();
    mem_w16(GV_map_layout.addr, 0x8000); // a zone without art
    const u32 s = 0x06080000u, art = 0x0BE26E, len = 2 * 0x13AAA;
    const u32 inner = s + 0x18000, inner_art = 0x200000;
    pel_blob_add(s, len, art);
    pel_blob_add(inner, 0x40, inner_art);
    pel_blobs_sort();
    struct source_case {
        u32 src;
        u32 want; // cartridge offset, 0 for none
    };
    const source_case cases[] = {
        {s, art},
        {s + 0xFFFE, art + 0x7FFF},
        {s + 0x10000, art + 0x8000},
        {inner + 0x20, inner_art + 0x10},
        {inner + 0x40, art + 0xC020},
        {s + len - 2, art + 0x13AA9},
        {s + len, 0},
    };
    for (const source_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << std::hex << c.src);
        std::memset(g_pel_vram, 0, 64);
        pel_gfx_upload(0, 16, c.src, 0);
        if (c.want) {
            ASSERT_NE(cart(c.want, 32), std::vector<u8>(32, 0));
            EXPECT_EQ(vram(0, 32), cart(c.want, 32));
        } else {
            EXPECT_EQ(vram(0, 32), std::vector<u8>(32, 0));
        }
    }
}

// The art block search against the rule applied one block at a time: sorted blocks, the last
// one at or below the source and back from there, the first that holds it.
TEST_F(PelUpload, ArtBlockSearchMatchesTheRuleBlockByBlock) {
    install();
    mem_w16(GV_map_layout.addr, 0x8000); // a zone without art
    u32 seed = 3;
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<pel_gfx_blob> blocks;
    for (int i = 0; i < 700; i++) {
        // Clustered around page edges and in two far regions, some of them long.
        const u32 base = (i % 3 == 0 ? 0x06000000u : 0x00200000u) + 0x10000 * (rnd() % 6);
        const u32 addr = base + (rnd() % 0x14000) - 0x2000;
        const u32 length = i % 7 == 0 ? 0x18000 : 2 + 2 * (rnd() % 0x800);
        blocks.push_back({addr, length, 0x100000 + 2 * (rnd() % 0x100000)});
        pel_blob_add(blocks.back().addr, blocks.back().length, blocks.back().offset);
    }
    pel_blobs_sort();
    for (int i = 0; i < pel_blob_count(); i++) blocks[static_cast<size_t>(i)] = *pel_blob_at(i);
    for (int k = 0; k < 3000; k++) {
        // Near a block's start, or (every fourth) anywhere in a block, long ones included.
        const pel_gfx_blob &near = blocks[rnd() % blocks.size()];
        const u32 src = k % 4 == 3 ? near.addr + 2 * (rnd() % (near.length / 2))
                                   : near.addr + (rnd() % 0x3000) - 0x800;
        u32 want = 0;
        int last = -1;
        for (size_t i = 0; i < blocks.size(); i++)
            if (blocks[i].addr <= src) last = static_cast<int>(i);
        for (int i = last; i >= 0; i--) {
            const pel_gfx_blob &b = blocks[static_cast<size_t>(i)];
            if (src - b.addr < b.length) {
                want = b.offset + (src - b.addr) / 2;
                break;
            }
        }
        std::memset(g_pel_vram, 0, 64);
        pel_gfx_upload(0, 16, src, 0);
        SCOPED_TRACE(src);
        if (want)
            ASSERT_EQ(vram(0, 32), cart(want, 32));
        else
            ASSERT_EQ(vram(0, 32), std::vector<u8>(32, 0));
    }
}

// The art block rule as the mapper answers it, against the rule applied block by block, for
// layouts of every kind: blocks apart (one bucket each), packed small blocks (more pieces in
// a bucket than the index holds), nested and long blocks, blocks that end at the top of the
// address space, and one block too long to index. Sources at and around every block's start
// and end, and at random within them.
TEST(PelBlobIndex, EveryLayoutFindsTheRulesBlock) {
    struct layout {
        const char *name;
        int count;
        u32 base, spread; // block addresses: base + random below spread, or evenly apart
        u32 apart;        // evenly apart when not 0
        u32 len_min, len_span;
        u32 long_every; // every n-th block 0x18000 bytes long (0: none)
        int hashed;     // whether the index takes them
    };
    const layout layouts[] = {
        {"apart", 6144, 0x00300000u, 0, 0x800, 0x400, 1, 0, 1},
        {"packed", 2000, 0x06000000u, 0x8000, 0, 2, 0x40, 0, 1},
        {"nested and long", 700, 0x00200000u, 0x60000, 0, 0, 0x1000, 7, 1},
        {"at the top", 300, 0xFFFF0000u, 0xFFF0, 0, 2, 0x100, 0, 1},
        {"too long", 20, 0x00100000u, 0x100000, 0, 0x1000000, 1, 0, 0},
        {"zero lengths", 400, 0x00400000u, 0x4000, 0, 0, 4, 0, 1},
    };
    u32 seed = 9;
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (const layout &l : layouts) {
        SCOPED_TRACE(l.name);
        pel_gfx_reset_for_test();
        for (int i = 0; i < l.count; i++) {
            const u32 addr = l.apart ? l.base + l.apart * u32(i) : l.base + rnd() % l.spread;
            u32 length = l.len_min + rnd() % l.len_span;
            if (l.long_every && i % int(l.long_every) == 0) length = 0x18000;
            if (u64{addr} + length > 0x100000000ull) length = u32(0x100000000ull - addr);
            ASSERT_EQ(pel_blob_add(addr, length, 0x100000 + 2 * (rnd() % 0x100000)), 1);
        }
        pel_blobs_sort();
        EXPECT_EQ(pel_blobs_hashed(), l.hashed);
        std::vector<pel_gfx_blob> blocks;
        for (int i = 0; i < pel_blob_count(); i++) blocks.push_back(*pel_blob_at(i));
        auto rule = [&](u32 src) {
            for (size_t i = blocks.size(); i-- > 0;)
                if (blocks[i].addr <= src && src - blocks[i].addr < blocks[i].length)
                    return blocks[i].offset + (src - blocks[i].addr) / 2;
            return 0u;
        };
        std::vector<u32> sources;
        for (const pel_gfx_blob &b : blocks) {
            for (u32 d = 0; d < 4; d++) {
                sources.push_back(b.addr + d);
                sources.push_back(b.addr - 1 - d);
                sources.push_back(b.addr + b.length + d);
                sources.push_back(b.addr + b.length - 1 - d);
            }
            if (b.length) sources.push_back(b.addr + rnd() % b.length);
        }
        for (int k = 0; k < 2000; k++) sources.push_back(l.base + rnd() % (l.spread + 0x10000));
        int found = 0;
        for (u32 src : sources) {
            const u32 want = rule(src);
            found += want != 0;
            ASSERT_EQ(pel_blob_offset(src), want) << std::hex << "source " << src;
        }
        EXPECT_GT(found, 0);
    }
    pel_gfx_reset_for_test();
}

} // namespace
