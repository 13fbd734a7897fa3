// Zone 7's set-up scripts through the per-level dispatch: on sentinel memory only each act's
// cells, bird count, door slots and the boss's words change; the edition's door hook runs with
// the door closed and before act 1's art, and may open it; the boss parks all 37 ring entries,
// locks the pad with one long and keeps each chain slot's palette before setting its bits.
#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "port/port.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

constexpr u16 ACT1 = 20, ACT2 = 19, BOSS = 21; // level indexes (codes 80, 76, 84)
// None of these values is one the set-ups write, so a cell, slot or count that was touched can be
// told from one left alone.
constexpr u16 SENTINEL_CELL = 0x1111, SENTINEL_SLOT = 0x7777, BIRDS_BEFORE = 2;
// ART_LONG is where the set-up finds the address of the art. ART_DEST counts words, so it is
// doubled to reach a byte address in the video memory image.
constexpr u32 ART_LONG = 0x0608A2B0u, ART_BYTES = 1024;
constexpr u16 ART_DEST = 0x0FA0;

// The cells of both acts and of the boss act together, so that an act writing a cell that belongs
// to another is caught.
const std::vector<u16> CELLS = {0x6188, 0x6288, 0x3E50, 0x3060, 0x3F86, 0x2C5A};

struct door_case {
    u16 level;
    bool edition;
    u16 request;
};

std::ostream &operator<<(std::ostream &o, const door_case &c) {
    return o << "level " << c.level << (c.edition ? " edition" : "") << " request " << c.request;
}

// What each act's set-up writes, address -> word.
std::map<u32, u16> expected(const door_case &c) {
    std::map<u32, u16> w;
    // The request counts only with the edition on; a request in the plain game must leave the door
    // closed.
    const bool open = c.edition && c.request != 0;
    // A door slot is taken away by zeroing its screen X and setting its depth to 0xFFFF; nothing
    // else in the slot may change.
    auto remove = [&](u32 k) {
        w[zk_slot(k, OBJ_SLOT_SCREEN_X)] = 0;
        w[zk_slot(k, OBJ_SLOT_DEPTH)] = 0xFFFF;
    };
    if (c.level == ACT1) {
        w[zk_cell_addr(0x6188)] = 0x4100;
        w[zk_cell_addr(0x6288)] = 0x4100;
        w[zk_cell_addr(0x3E50)] = 0x6100;
        // An open door's cell is 0x2000 lower than a closed one, here 0x6900 to 0x4900 and in act
        // 2 0x5D00 to 0x3D00.
        w[zk_cell_addr(0x3060)] = open ? 0x4900 : 0x6900;
        if (open) remove(19), remove(20);
    } else {
        w[zk_cell_addr(0x3F86)] = open ? 0x3D00 : 0x5D00;
        // Act 1 has no such entry, so there the count must stay at BIRDS_BEFORE.
        w[GV_birds_delivered.addr] = 5;
        if (open) remove(38), remove(39);
    }
    return w;
}

class ClockyardDoors : public ::testing::TestWithParam<door_case> {
  protected:
    void SetUp() override { zk_reset(); }
    // The edition is a global setting, so it is put back for the tests that follow.
    void TearDown() override { rp_set_game(0); }
};

// Everything is seeded before the snapshot, so a difference found afterwards was made by the
// set-up alone. The expected map then has to name each changed word.
TEST_P(ClockyardDoors, OnlyTheActsCellsAndDoorSlotsChange) {
    const door_case c = GetParam();
    zk_prepare(c.level, 0, 0);
    for (u16 off : CELLS) mem_w16(zk_cell_addr(off), SENTINEL_CELL);
    for (u32 k : {19u, 20u, 38u, 39u})
        for (u32 f : {OBJ_SLOT_DEPTH, OBJ_SLOT_SCREEN_X}) mem_w16(zk_slot(k, f), SENTINEL_SLOT);
    // The acts must not touch the level's work area, and a fill that is not zero would show even a
    // write of zeros.
    mem_fill(GT_level_work.addr, 0xA5, GT_level_work.size);
    gv_wr(GV_birds_delivered, BIRDS_BEFORE);
    gv_wr(GV_special_stage_request, c.request);
    mem_w32(ART_LONG, ZK_ART_B);
    rp_set_game(c.edition ? 1 : 0);
    const std::vector<u8> before = zk_ram();
    const std::string err = test_stderr_of([] { G_Level_InitPerLevel(0); });
    zk_expect_ram(before, expected(c));
    if (c.level == ACT1) {
        const u32 at = gv_rd(GV_vram_image_base) + 2u * ART_DEST;
        u32 wrong = 0;
        // Counts the differing bytes so that a bad copy gives one failure with a total instead of
        // up to 1024 of them.
        for (u32 i = 0; i < ART_BYTES; i++) wrong += mem_r8(at + i) != mem_r8(ZK_ART_B + i);
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(mem_r8(at + ART_BYTES), 0); // 256 longs, no more
    }
    EXPECT_EQ(err.find("warning:"), std::string::npos) << err;
}

// Two levels, two editions and two requests give eight cases; the door opens in two of them, one
// for each act.
std::vector<door_case> door_cases(void) {
    std::vector<door_case> v;
    for (u16 level : {ACT1, ACT2})
        for (bool edition : {false, true})
            for (u16 request : {0, 1}) v.push_back({level, edition, request});
    return v;
}

INSTANTIATE_TEST_SUITE_P(ActsEditionRequest, ClockyardDoors, ::testing::ValuesIn(door_cases()));

// The hook sees the door closed and act 1's art not yet copied; the boss act calls no door hook.
TEST(ClockyardSetupOrder, DoorHookAfterTheClosedCellAndBeforeTheArt) {
    // What the hook saw at the moment it was called: its arguments, the door's cell and the art
    // source long. Checking memory after the set-up could not show the order.
    struct seen {
        std::vector<s64> args;
        u16 cell;
        u32 source;
    };
    // Static because the answer below captures nothing and still has to reach them; the list is
    // cleared for each level.
    static std::vector<seen> s_seen;
    static u16 s_cell;
    for (u16 level : {ACT1, ACT2, BOSS}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        zk_reset();
        zk_prepare(level, 0, 0);
        mem_w32(ART_LONG, ZK_ART_B);
        // Cleared first, so a zero seen by the hook means the art step has not yet stored its
        // source here. Act 1 is checked afterwards to hold ZK_ART_B, which proves that the step
        // does write it.
        mem_w32(0x06097990u, 0);
        s_seen.clear();
        s_cell = level == ACT1 ? 0x3060 : 0x3F86;
        zk_trace_start();
        zk_trace_answer("port_rp_wall_open", [](const std::vector<s64> &a) {
            s_seen.push_back({a, mem_r16(zk_cell_addr(s_cell)), mem_r32(0x06097990u)});
            return 0;
        });
        G_Level_InitPerLevel(0);
        zk_trace_stop();
        if (level == BOSS) {
            EXPECT_TRUE(s_seen.empty());
            continue;
        }
        ASSERT_EQ(s_seen.size(), 1u);
        EXPECT_EQ(s_seen[0].args, (std::vector<s64>{level == ACT1 ? 1 : 2}));
        EXPECT_EQ(s_seen[0].cell, level == ACT1 ? 0x6900 : 0x5D00);
        EXPECT_EQ(s_seen[0].source, 0u);
        if (level == ACT1) {
            EXPECT_EQ(mem_r32(0x06097990u), ZK_ART_B);
        }
    }
    port_calls_reset_for_test();
}

TEST(ClockyardSetup, ActTwosBirdsAreCompleteOnTheFirstFrame) {
    zk_reset();
    zk_prepare(ACT2, 0, 0);
    gv_wr(GV_birds_delivered, 0);
    G_Level_InitPerLevel(0);
    EXPECT_EQ(gv_rd(GV_birds_delivered), 5);
}

// Records each palette call together with the attribute word as it stood then, and afterwards
// compares memory with the full list of expected words.
TEST(ClockyardBossSetup, SeedsParksLocksAndKeepsEachPaletteFirst) {
    zk_reset();
    zk_prepare(BOSS, 0, 0);
    // Slots 17 and 24 lie just outside the chain of 18 to 23 and act as guards: a loop running one
    // too far at either end would change them.
    for (u32 k = 17; k <= 24; k++) mem_w16(zk_slot(k, OBJ_SLOT_ATTR), static_cast<u16>(0x0100 + k));
    // The 37 entries of 10 bytes take 370 bytes; the 10 bytes after them show whether the ring is
    // overrun.
    for (u32 b = 0; b < 380; b++) mem_w8(GT_height_map.addr + b, 0xEE);
    mem_w16(zk_cell_addr(0x2C5A), SENTINEL_CELL);
    gv_wr(GV_birds_delivered, BIRDS_BEFORE);
    static std::vector<std::pair<u32, u16>> s_keeps; // slot attribute address, its word then
    s_keeps.clear();
    zk_trace_start();
    zk_trace_answer("port_pel_pal_keep", [](const std::vector<s64> &a) {
        // The word is read during the call, since after the set-up it already has its new bits.
        s_keeps.push_back({static_cast<u32>(a[0]), mem_r16(static_cast<u32>(a[0]))});
        return 0;
    });
    const std::vector<u8> before = zk_ram();
    G_Level_InitPerLevel(0);
    const std::vector<zk_call> keeps = zk_trace_of("port_pel_pal_keep");
    zk_trace_stop();
    port_calls_reset_for_test();

    ASSERT_EQ(keeps.size(), 6u);
    for (u32 i = 0; i < 6; i++) {
        const u32 k = 18 + i;
        EXPECT_EQ(keeps[i].args, (std::vector<s64>{zk_slot(k, OBJ_SLOT_ATTR), 0xE000})) << k;
        EXPECT_EQ(s_keeps[i].second, 0x0100 + k) << k; // kept before the bits were set
    }
    std::map<u32, u16> want;
    const std::pair<u32, u16> words[] = {{0, 0x0561},  {4, 0x0390},  {6, 0x0540}, {10, 0x0590},
                                         {14, 0x0220}, {16, 0x0590}, {22, 4},     {28, 0x05B0},
                                         {32, 0x0220}, {34, 0x0570}, {40, 4},     {46, 0x0190},
                                         {50, 0x0200}, {58, 1},      {90, 0x0258}};
    for (auto [off, v] : words) want[GT_level_work.addr + off] = v;
    for (u32 e = 0; e < 37; e++) {
        const u32 at = GT_height_map.addr + 10 * e;
        // Each ring entry is five words, and all 37 get the same parked values.
        const u16 entry[5] = {1, 0, 96, 1, 0};
        for (u32 i = 0; i < 5; i++) want[at + 2 * i] = entry[i];
    }
    want[zk_cell_addr(0x2C5A)] = 0x3D00;
    want[GT_player_rec.addr + 150] = 2;
    want[GT_player_rec.addr + 88] = 1;
    want[GV_forced_input_frames.addr] = 0x0032;
    want[GV_forced_input.addr] = 0x00FF;
    want[GV_birds_delivered.addr] = 5;
    // The mask 0xE000 is set over the seeded word, so slot 18 goes from 0x0112 to 0xE112 with its
    // low bits kept.
    for (u32 k = 18; k <= 23; k++) want[zk_slot(k, OBJ_SLOT_ATTR)] = static_cast<u16>(0xE100 + k);
    zk_expect_ram(before, want);
    // The ring ends at 370 bytes; the chain's record words (+60 .. +89) and the defeat
    // countdown (+62) are 0.
    EXPECT_EQ(mem_r16(GT_height_map.addr + 370), 0xEEEE);
    for (u32 off = 60; off < 90; off += 2) EXPECT_EQ(zk_lw(off), 0) << off;
    // The two words lie side by side and read as one long: 0x32, or 50 frames, in the high half
    // and the input 0xFF in the low half.
    EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x003200FFu);
}

} // namespace
