// The boot logos on a game disc (which pictures, in which order, how long, Start ignored at
// first), the movie hand-over block, and the demo streams' loading and level choice.
#include "tests/game/core_test_env.h"
#include "game/program/program.h"

#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "tests/game/port_answers.h"

#include <csetjmp>

namespace {

using namespace core_test;

constexpr u32 SLOT0_FROM_BASE = 0x8000; // picture slot 0 lies below vram_image_base

// Which logo picture slot 0 holds at each blank (by its first bytes), and the frames each was
// there while the joypad said what g_start says.
std::vector<std::string> g_names;
std::vector<std::string> g_files;
std::vector<std::string> g_seen; // one name per blank
bool g_start;

void logo_probe(void) {
    mem_w8(GV_pad_joypad.addr + 3, g_start ? 0x7F : 0xFF);
    const u32 slot = mem_r32(GV_vram_image_base.addr) - SLOT0_FROM_BASE;
    std::string seen = "-";
    for (size_t i = 0; i < g_files.size(); i++)
        if (g_files[i].size() >= 256 &&
            mem_equal(slot, reinterpret_cast<const u8 *>(g_files[i].data()), 256) == 1)
            seen = g_names[i];
    g_seen.push_back(seen);
}

// The runs of g_seen: each name and how many blanks it lasted.
std::vector<std::pair<std::string, u32>> runs(void) {
    std::vector<std::pair<std::string, u32>> out;
    for (const std::string &s : g_seen) {
        if (s == "-") continue;
        if (out.empty() || out.back().first != s)
            out.push_back({s, 1});
        else
            out.back().second++;
    }
    return out;
}

std::jmp_buf g_left;
void alt_entry_jumps(void) {
    std::longjmp(g_left, 1);
}

class LogosDemo : public CoreDisc {
  protected:
    void SetUp() override {
        CoreDisc::SetUp();
        port_answers_reset();
        g_names = {"QUORLOGO", "PWLOGO", "TRUEMOT"};
        g_files.clear();
        for (const std::string &n : g_names)
            g_files.push_back(gamedisc_file("PICTURES/" + n + ".PIC"));
        g_seen.clear();
        g_start = false;
        g_blank_extra = logo_probe;
    }
    void TearDown() override {
        port_calls_reset_for_test();
        port_region_set_release_for_test(0);
        CoreDisc::TearDown();
    }
};

TEST_F(LogosDemo, LogosByRegionAndTheirLength) {
    struct logo_case {
        int region;
        int quor_flag; // port_quor_logo(1) called before
        bool start;    // Start held throughout
        std::vector<std::string> order;
    };
    const logo_case cases[] = {
        {0, 0, false, {"QUORLOGO", "PWLOGO", "TRUEMOT"}},
        {1, 0, false, {"QUORLOGO", "PWLOGO", "TRUEMOT"}},
        {2, 0, false, {"PWLOGO"}},
        {2, 1, false, {"QUORLOGO", "PWLOGO"}},
        {0, 0, true, {"QUORLOGO", "PWLOGO", "TRUEMOT"}},
    };
    std::vector<u32> lengths_free, lengths_start;
    for (const logo_case &c : cases) {
        port_answers_reset();
        port_answer_region(c.region);
        if (c.quor_flag) port_quor_logo(1);
        mem_fill(mem_r32(GV_vram_image_base.addr) - SLOT0_FROM_BASE, 0, 256);
        g_seen.clear();
        g_start = c.start;
        G_Kor_BootLogos();
        const auto r = runs();
        ASSERT_EQ(r.size(), c.order.size()) << "region " << c.region;
        for (size_t i = 0; i < r.size(); i++) {
            EXPECT_EQ(r[i].first, c.order[i]) << "region " << c.region;
            if (c.region == 0) (c.start ? lengths_start : lengths_free).push_back(r[i].second);
        }
    }
    // Start ends a logo once its first 120 of at most 240 frames are over.
    ASSERT_EQ(lengths_free.size(), 3u);
    ASSERT_EQ(lengths_start.size(), 3u);
    for (u32 i = 0; i < 3; i++) EXPECT_EQ(lengths_free[i] - lengths_start[i], 120u) << i;
}

TEST_F(LogosDemo, MovieHandOverBlockAndTheRunnersEntry) {
    static std::vector<xlat_entry> table;
    table.assign(g_xlat_game_table, g_xlat_game_table + g_xlat_game_table_count);
    for (xlat_entry &e : table)
        if (e.addr == 0x0601000Au) e = {e.addr, alt_entry_jumps, nullptr};
    xlat_set_table(table.data(), static_cast<u32>(table.size()));
    for (u32 number : {0u, 1u, 2u, 5u}) {
        mem_w32(GV_spe_cmd_count.addr, 9);
        const u32 blanks = frames();
        if (setjmp(g_left) == 0) {
            G_Kor_PlayMovie(number);
            FAIL() << "the hand-over returned";
        }
        EXPECT_EQ(frames(), blanks + 1);
        EXPECT_TRUE(mem_equal(0x002FF000u, reinterpret_cast<const u8 *>("TRUEPLAY"), 8) == 1);
        const u32 want = number > 2 ? 2 : number;
        for (u32 k = 0; k < 3; k++) EXPECT_EQ(mem_r32(0x002FF008u + 4 * k), want) << number;
        EXPECT_EQ(mem_r32(GV_spe_cmd_count.addr), 3u); // an empty list closed
    }
}

TEST_F(LogosDemo, DemoStreamsAndLevels) {
    gv_wr(GV_demo_mode, 1);
    gv_wr(GV_demo_cursor, 9);
    gv_wr(GV_demo_hold, 9);
    EXPECT_EQ(G_Demo_LoadInputs(), static_cast<s32>(0x06097210u));
    EXPECT_EQ(gv_rd(GV_demo_mode), 0u);
    EXPECT_EQ(gv_rd(GV_demo_cursor), 0u);
    EXPECT_EQ(gv_rd(GV_demo_hold), 0u);
    const u32 starts[5] = {0x06097210u, 0x0609735Cu, 0x06097524u, 0x06097742u, 0x060978D8u};
    for (u32 k = 0; k < 5; k++) EXPECT_EQ(mem_r32(0x060971F0u + 4 * k), starts[k]);
    const std::string demo = gamedisc_file("DATA/DEMO.BIN");
    ASSERT_GE(demo.size(), 16u);
    EXPECT_TRUE(mem_equal(0x06097210u, reinterpret_cast<const u8 *>(demo.data()), 16) == 1);

    struct level_case {
        u32 demo;
        u16 level, section;
        u32 position;
    };
    const level_case cases[] = {
        {0, 1, 0, 2}, {1, 6, 6, 0}, {2, 9, 0, 2}, {3, 4, 6, 0}, {4, 14, 0, 0}};
    for (const level_case &c : cases) {
        gv_wr(GV_demo_mode, 1);
        gv_wr(GV_demo_number, c.demo);
        gv_wr(GV_demo_hold, 5);
        gv_wr(GV_level_index, 99);
        G_Demo_SelectLevel();
        EXPECT_EQ(gv_rd(GV_level_index), c.level) << c.demo;
        EXPECT_EQ(gv_rd(GV_act_section), c.section) << c.demo;
        EXPECT_EQ(gv_rd(GV_demo_cursor), c.position) << c.demo;
        EXPECT_EQ(gv_rd(GV_demo_hold), 0u) << c.demo;
    }
    // Demo 3 always starts with seven frames of no buttons.
    EXPECT_EQ(mem_r8(0x06097742u + 2), 0xFF);
    EXPECT_EQ(mem_r8(0x06097742u + 3), 6);
    // Outside a demo nothing changes.
    gv_wr(GV_demo_mode, 0);
    gv_wr(GV_level_index, 7);
    gv_wr(GV_demo_cursor, 3);
    G_Demo_SelectLevel();
    EXPECT_EQ(gv_rd(GV_level_index), 7);
    EXPECT_EQ(gv_rd(GV_demo_cursor), 3u);
}

} // namespace
