// Zone 6's set-up scripts through the per-level dispatch: on sentinel memory only the act's
// gate cells, bird count, slots 8 and 61 and its own level_work words change, for every act,
// section, attract demo and edition; the zone art lands at the act's destination, noted; a
// re-dispatch over a scrambled level_work starts the act's words again.
#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "port/port.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

constexpr u16 SENTINEL_CELL = 0x1111, SENTINEL_SLOT = 0x7777;
constexpr u16 BIRDS_BEFORE = 2;
constexpr u16 ACT1 = 4, ACT2 = 5, BOSS = 18; // level indexes (codes 16, 20, 72)
constexpr u32 ART = 0x00207DFEu, ART_BYTES = 1024;

const std::vector<u16> ACT1_CELLS = {0x7074, 0x7076, 0x5988, 0x598A, 0x466C, 0x7574,
                                     0x7576, 0x7578, 0x757A, 0x5DEA, 0x5EEA};
const std::vector<u16> ACT2_CELLS = {0x613E, 0x4088, 0x4562, 0x4564, 0x4566, 0x4568};

struct setup_case {
    u16 level, section;
    bool demo, edition;
    u8 flags;
};

std::ostream &operator<<(std::ostream &o, const setup_case &c) {
    return o << "level " << c.level << " section " << c.section << (c.demo ? " demo" : "")
             << (c.edition ? " edition" : "") << " flags " << int(c.flags);
}

// What each set-up writes, as address -> word, from the listed values.
std::map<u32, u16> expected(const setup_case &c) {
    std::map<u32, u16> w;
    auto cells = [&](std::vector<u16> offs, u16 v) {
        for (u16 off : offs) w[zk_cell_addr(off)] = v;
    };
    if (c.level == ACT1) {
        cells({0x7074, 0x7076}, 0x2D00);
        cells({0x5988, 0x598A}, 0x4900);
        cells({0x466C}, 0x5100);
        if (c.section == 0) cells({0x7574, 0x7576, 0x7578, 0x757A}, 0x2D00);
        if (c.section == 0 || c.section == 6) cells({0x5DEA, 0x5EEA}, 0x4500);
        if (c.section != 0) w[GV_birds_delivered.addr] = 5;
        if (c.demo) {
            w[zk_slot(8, 0)] = 0xFFFF;
            w[zk_slot(8, 18)] = 0;
        }
    } else if (c.level == ACT2) {
        cells({0x613E}, 0x8500);
        cells({0x4088}, 0x8900);
        if (c.section == 0) cells({0x4562, 0x4564, 0x4566, 0x4568}, 0x6500);
        if (c.section != 0) w[GV_birds_delivered.addr] = 5;
        if (c.edition && !c.demo && !(c.flags & 1)) w[zk_slot(61, 18)] = 0;
    } else {
        const std::pair<u32, u16> boss[] = {{0, 3588}, {4, 464}, {6, 576},
                                            {20, 64},  {26, 16}, {60, 8}};
        for (auto [off, v] : boss) w[GT_level_work.addr + off] = v;
        w[GV_birds_delivered.addr] = 5;
    }
    return w;
}

class CogworksSetup : public ::testing::TestWithParam<setup_case> {
  protected:
    void SetUp() override { zk_reset(); }
    void TearDown() override { rp_set_game(0); }
    static void sentinels(void) {
        for (const auto *cells : {&ACT1_CELLS, &ACT2_CELLS})
            for (u16 off : *cells) mem_w16(zk_cell_addr(off), SENTINEL_CELL);
        for (u32 k : {8u, 61u})
            for (u32 f : {0u, 18u, 36u}) mem_w16(zk_slot(k, f), SENTINEL_SLOT);
        mem_fill(GT_level_work.addr, 0xA5, GT_level_work.size);
        gv_wr(GV_birds_delivered, BIRDS_BEFORE);
        for (u32 i = 0; i < ART_BYTES; i++) mem_w8(ART + i, static_cast<u8>(i * 13u + 5u));
    }
};

TEST_P(CogworksSetup, OnlyTheActsCellsSlotsAndWordsChange) {
    const setup_case c = GetParam();
    zk_prepare(c.level, c.section, c.flags);
    sentinels();
    gv_wr(GV_demo_mode, c.demo ? 1u : 0u);
    rp_set_game(c.edition ? 1 : 0);
    const std::vector<u8> before = zk_ram();
    memw_bump();
    const std::string err = test_stderr_of([] { G_Level_InitPerLevel(0); });

    zk_expect_ram(before, expected(c));
    if (c.level != BOSS) {
        // act_section is left in the scratch word, where the transfer's length was.
        EXPECT_EQ(mem_r16(0x06097996u), c.section);
        const u16 dest = c.level == ACT1 ? 0x0860 : 0x1140;
        const u32 at = gv_rd(GV_vram_image_base) + 2u * dest;
        for (u32 i = 0; i < ART_BYTES; i++) ASSERT_EQ(mem_r8(at + i), mem_r8(ART + i)) << i;
        const u32 chunk = ((at & 0x07FFFFFFu) - MEMW_BASE) >> 8;
        EXPECT_EQ(g_memw_chunk[chunk], g_memw_seq);
        EXPECT_EQ(g_memw_chunk[chunk + 3], g_memw_seq);
    }
    EXPECT_EQ(err.find("warning:"), std::string::npos) << err;
}

std::vector<setup_case> cases(void) {
    std::vector<setup_case> v;
    for (u16 level : {ACT1, ACT2})
        for (u16 section : {0, 6, 12})
            for (bool demo : {false, true})
                for (bool edition : {false, true}) v.push_back({level, section, demo, edition, 0});
    v.push_back({ACT2, 0, false, true, 1}); // the item already revealed once: stays as loaded
    v.push_back({ACT2, 6, false, true, 3});
    v.push_back({BOSS, 0, false, false, 0});
    v.push_back({BOSS, 0, true, true, 0});
    return v;
}

INSTANTIATE_TEST_SUITE_P(ActsSectionsDemoEdition, CogworksSetup, ::testing::ValuesIn(cases()));

// Act 2's edition hook runs after the art and before the section's cells; the others call no
// act hook.
u32 s_hook_calls, s_hook_art_src;
u16 s_hook_cell;
void note_cw2_init(void) {
    s_hook_calls++;
    s_hook_art_src = mem_r32(0x06097990u);
    s_hook_cell = mem_r16(zk_cell_addr(0x4562));
}

TEST(CogworksSetupOrder, ActTwosHookAfterItsArt) {
    for (u16 level : {ACT1, ACT2, BOSS}) {
        zk_reset();
        zk_prepare(level, 0, 0);
        mem_w16(zk_cell_addr(0x4562), SENTINEL_CELL);
        s_hook_calls = s_hook_art_src = 0;
        s_hook_cell = 0;
        g_port_calls.port_rp_cw2_init = note_cw2_init;
        G_Level_InitPerLevel(0);
        EXPECT_EQ(s_hook_calls, level == ACT2 ? 1u : 0u) << level;
        if (level == ACT2) {
            EXPECT_EQ(s_hook_art_src, ART);
            EXPECT_EQ(s_hook_cell, SENTINEL_CELL);
            EXPECT_EQ(mem_r16(zk_cell_addr(0x4562)), 0x6500);
        }
    }
}

// A re-dispatch (argument 1) does not clear level_work: the set-up itself starts the words its
// act's per-frame script reads, and leaves the rest.
TEST(CogworksSetupRedispatch, StartsTheActsWordsOverAScrambledWorkArea) {
    struct act_words {
        u16 level;
        u32 cleared_end; // words +0 .. below this are 0
        u32 untouched;   // the first word not written
    };
    for (const act_words &a : {act_words{ACT1, 22, 22}, act_words{ACT2, 28, 28}}) {
        zk_reset();
        mem_fill(GT_level_work.addr, 0x5A, GT_level_work.size);
        zk_act(a.level, 0, 0, 1);
        for (u32 off = 0; off < a.cleared_end; off += 2)
            EXPECT_EQ(mem_r16(GT_level_work.addr + off), 0) << a.level << " +" << off;
        EXPECT_EQ(mem_r16(GT_level_work.addr + a.untouched), 0x5A5A) << a.level;
    }
    zk_reset();
    mem_fill(GT_level_work.addr, 0x5A, GT_level_work.size);
    zk_act(BOSS, 0, 0, 1);
    const std::map<u32, u16> seeded = {{0, 3588}, {2, 0},   {4, 464}, {6, 576}, {8, 0},   {10, 0},
                                       {12, 0},   {14, 0},  {16, 0},  {18, 0},  {20, 64}, {22, 0},
                                       {24, 0},   {26, 16}, {56, 0},  {58, 0},  {60, 8},  {62, 0}};
    for (u32 off = 0; off < 64; off += 2) {
        auto it = seeded.find(off);
        EXPECT_EQ(mem_r16(GT_level_work.addr + off), it != seeded.end() ? it->second : 0x5A5A)
            << "+" << off;
    }
}

} // namespace
