// The credits line in the staff credits' roll: a credits image with every letter, rolled by
// the game's scroll frames with the port's hook and with the hook answering the end alone;
// the sprite list of every frame hashed. The pictures are the same until the added lines come
// into view, then hold their 26 letters more, and the roll runs on to show them.
#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/runtime/port_calls.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/platform.h"

#include "tests/game/core_test_env.h"
#include "tests/game/port_answers.h"
#include "tests/support/credits_kit.h"
#include "tests/support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace credits_kit;

constexpr s32 ROLL_START = 2346, ROLL_END = 5134; // the US release's end
constexpr u32 LAST_LINE = 5100;                   // dots: within 64 of the end

// What each vertical blank shows: the sprite list's command count and the hash of its commands
// before the end (the end command writes only its control word).
struct picture {
    u32 commands;
    u64 hash;
    bool operator==(const picture &o) const { return commands == o.commands && hash == o.hash; }
};
std::vector<picture> s_pictures;

void blank(void) {
    const u32 n = mem_r32(GV_spe_cmd_count.addr);
    // The commands before the end command, at most 1024 commands' bytes.
    const u32 all = 32 * n;
    const u64 h = tu_fnv_mem(TU_FNV64_SEED, GT_spe_cmd_list.addr,
                             all > 32 ? std::min(all - 32, 32u * 1024) : 0);
    s_pictures.push_back({n, h});
}

class CreditsRoll : public ::testing::Test {
  protected:
    void SetUp() override {
        core_test::image_setup();
        if (HasFatalFailure()) return;
        platform_set_vblank_in(blank);
        mem_w32(GV_spe_vram.addr, 0x25C00000u);
        mem_w32(GV_vram_image_base.addr, 0x25C10000u);
        mem_w32(GV_spe_cmd_count.addr, 2);
        port_answers_reset();
        s_pictures.clear();
    }
    void TearDown() override {
        port_answers_reset();
        platform_set_vblank_in(nullptr);
        frame_reset_for_test();
        platform_set_modes_for_test(0, 0);
        xlat_reset_for_test();
    }

    // The image: every letter and '.' on a line of its own every 40 dots from 2400, and the
    // last line ("W" and "Q" from x 300 to 420) at LAST_LINE.
    static void image(void) {
        mem_fill(FILE_AT, 0, 0x10000);
        credits_image img;
        img.head();
        gv_wr(GV_credits_base, FILE_AT);
        const std::string all = "ABCDEFGHIJKLMNOPQRSTUVWXYZ.";
        for (size_t i = 0; i < all.size(); i++)
            img.letter(all[i], static_cast<u16>(300 + 4 * i), static_cast<u16>(2400 + 40 * i));
        img.letter('W', 300, LAST_LINE);
        img.letter('Q', 420, LAST_LINE);
    }

    // The roll as the staff credits run it after their pages: the end through the hook, then
    // one scroll frame a line down to it. The pictures of every blank.
    static std::vector<picture> roll(void) {
        image();
        s_pictures.clear();
        gv_wr(GV_plane_scroll_x, 180);
        const s32 end = port_credits_roll(ROLL_END);
        gv_wr(GV_plane_scroll_y, ROLL_START);
        while (static_cast<s32>(gv_rd(GV_plane_scroll_y)) <= end) {
            G_Credits_ScrollFrame();
            gv_wr(GV_plane_scroll_y, gv_rd(GV_plane_scroll_y) + 1);
        }
        return s_pictures;
    }
};

TEST_F(CreditsRoll, TheAddedLinesShowInTheRollsPictures) {
    port_calls_set_answer_for_test("port_credits_roll", ROLL_END);
    const std::vector<picture> plain = roll();
    port_answers_reset();
    const std::vector<picture> lined = roll();
    EXPECT_EQ(mem_r32(GV_plane_scroll_x.addr), 180u);
    EXPECT_EQ(mem_r32(GV_plane_scroll_y.addr), LAST_LINE + 64 + 1);
    // Three blanks a line: the hook's roll runs on to 64 below the last line.
    ASSERT_EQ(plain.size(), 3u * (ROLL_END - ROLL_START + 1));
    ASSERT_EQ(lined.size(), 3u * (LAST_LINE + 64 - ROLL_START + 1));
    // The same pictures until the first line comes into view, then the added letters on top
    // of the image's own: "PRESERVED BY" 11, "THE BRISVANE TEAM" 15.
    size_t first = 0;
    while (first < plain.size() && plain[first] == lined[first]) first++;
    ASSERT_LT(first, plain.size()) << "the lines are seen before the plain roll ends";
    EXPECT_GT(first, plain.size() / 2) << "not at the start";
    u32 most = 0;
    for (size_t f = first; f < plain.size(); f++) {
        ASSERT_GE(lined[f].commands, plain[f].commands) << f;
        most = std::max(most, lined[f].commands - plain[f].commands);
    }
    EXPECT_EQ(most, 26u);
    EXPECT_GT(lined[first].commands, plain[first].commands);
    // At the plain roll's end the last line has scrolled out of view (the picture's command
    // and the end are left); the hook's roll still shows the 26 added letters there.
    EXPECT_EQ(plain.back().commands, 4u);
    EXPECT_EQ(lined[plain.size() - 1].commands, 4u + 26u);
}

} // namespace
