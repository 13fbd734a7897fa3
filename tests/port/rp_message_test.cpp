// The extended edition's message screens on a synthetic game disc: the commands each screen
// prints every frame, the CD track it plays and stops, when it leaves (a button after 16
// frames, a soft reset at once, TIME OVER on its own after 120 more), the video memory it
// clears and marks taken.
#include "port/port.h"
#include "port/port_local.h"

#include "disc/cdda.h"
#include "video/spe.h"

#include "tests/game/act_disc.h"

#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace act_disc;

constexpr u32 BGE_VRAM = 0x05E00000u;
constexpr u8 JOY_START = 0x80;

using glyph = std::tuple<char, int, int>; // character, x, y

struct frame_seen {
    std::set<glyph> glyphs;
    int cd_status, cd_track;
};

std::vector<frame_seen> s_seen;
int s_first = -1;      // the first frame that printed (the loads before it wait frames too)
int s_start_from = -1; // the screen's frame from which Start is held, -1 never
int s_reset_from = -1; // the screen's frame from which a soft reset is asked, -1 never

// At each frame waited for: the printed glyphs of the frame's command list, the CD player.
void on_frame(void) {
    frame_seen f;
    const u32 count = gv_rd(GV_spe_cmd_count);
    for (u32 k = 2; k < count && k < 500; k++) {
        const u32 c = gt_at(GT_spe_cmd_list, k);
        if (mem_r16(c + SPE_OFF_CTRL) != 0x0C00) continue; // the text printer's commands
        const char ch = static_cast<char>((mem_r16(c + SPE_OFF_SRCA) + 0x5B0) / 16);
        f.glyphs.insert({ch, mem_rs16(c + SPE_OFF_XA), mem_rs16(c + SPE_OFF_YA)});
    }
    cdda_status st;
    cdda_get_status(&st);
    f.cd_status = st.status;
    f.cd_track = st.track;
    if (s_first < 0 && !f.glyphs.empty()) s_first = static_cast<int>(s_seen.size());
    s_seen.push_back(f);
    const int n = s_first < 0 ? -1 : static_cast<int>(s_seen.size()) - s_first;
    const bool start = s_start_from >= 0 && n >= s_start_from;
    mem_w8(GV_pad_joypad.addr + 3, start ? static_cast<u8>(0xFF & ~JOY_START) : 0xFF);
    if (s_reset_from >= 0 && n >= s_reset_from) gv_wr(GV_soft_reset, 1);
}

// The frames from the screen's first printed one on.
std::vector<frame_seen> screen(void) {
    if (s_first < 0) return {};
    return std::vector<frame_seen>(s_seen.begin() + s_first, s_seen.end());
}
// Forgets the frames seen and the list's commands of the last screen.
void forget(void) {
    s_seen.clear();
    s_first = -1;
    gv_wr(GV_spe_cmd_count, 2);
}

// The glyphs of lines printed at x = 8 x their leading blanks, y = 8 x their rows.
std::set<glyph> glyphs_of(const std::vector<std::pair<std::string, int>> &lines) {
    std::set<glyph> out;
    for (const auto &[text, row] : lines)
        for (size_t i = 0; i < text.size(); i++)
            if (text[i] != ' ') out.insert({text[i], 8 * static_cast<int>(i), 8 * row});
    return out;
}

const std::set<glyph> SUPER = glyphs_of({{"      C O N G R A T U L A T I O N S", 6},
                                         {"      YOU HAVE UNLOCKED SUPER VELKO", 11},
                                         {"   COLLECT 50 RINGS AND THEN JUMP AND", 16},
                                         {"  PRESS COILRUSH TO TOGGLE SUPER VELKO", 19}});
const std::set<glyph> HUNDRED = glyphs_of({{"      C O N G R A T U L A T I O N S", 7},
                                           {"            YOU HAVE REACHED", 11},
                                           {"           ONE HUNDRED PERCENT", 14},
                                           {"       SCORE RUN MODE NOW AVAILABLE", 18}});

class RpMessage : public ActDisc {
  protected:
    void SetUp() override {
        ActDisc::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        rp_reset_for_test();
        rp_progress_reset_for_test();
        rp_set_game(1);
        region_load();
        forget();
        s_start_from = -1;
        s_reset_from = -1;
        mem_w8(GV_pad_joypad.addr + 3, 0xFF);
        gv_wr(GV_soft_reset, 0);
        g_frame_extra = on_frame;
        mem_fill(BGE_VRAM, 0x5A, 0x1000);
    }
    void TearDown() override {
        rp_progress_reset_for_test();
        rp_reset_for_test();
        ActDisc::TearDown();
    }
};

// The super-form message after the sixth gem's special stage, left with Start.
TEST_F(RpMessage, SuperFormScreenPlaysTrack24UntilAButton) {
    gv_wr(GV_emerald_count, 5);
    rp_super_message(1);
    EXPECT_TRUE(s_seen.empty()); // five gems: no screen
    gv_wr(GV_emerald_count, 6);
    rp_super_message(0);
    EXPECT_TRUE(s_seen.empty()); // no gem won
    s_start_from = 5;            // held long before the screen may be left
    rp_super_message(1);
    // 17 frames of the screen, then 16 of the fade out.
    const std::vector<frame_seen> shown = screen();
    ASSERT_EQ(shown.size(), 17u + 16u);
    for (size_t f = 0; f < 17; f++) {
        EXPECT_EQ(shown[f].glyphs, SUPER) << f;
        EXPECT_EQ(shown[f].cd_status, CDDA_PLAY) << f;
        EXPECT_EQ(shown[f].cd_track, 24) << f;
    }
    EXPECT_NE(shown.back().cd_status, CDDA_PLAY);
    EXPECT_EQ(region_level_loaded(), -1);
    for (u32 i = 0; i < 0x1000; i++) ASSERT_EQ(mem_r8(BGE_VRAM + i), 0) << i;
    // A button pressed only later leaves at that frame.
    forget();
    s_start_from = 40;
    rp_super_message(1);
    EXPECT_EQ(screen().size(), 40u + 16u);
}

TEST_F(RpMessage, HundredPercentScreenIsShownOnceWhenPending) {
    rp_run_complete(&g_rp);
    g_rp.done = 1;
    gv_wr(GV_score, 50000);
    rp_menu_entry();
    ASSERT_EQ(g_rp.run, RP_RUN_COMPLETE);
    s_start_from = 1;
    EXPECT_EQ(rp_message_pending(), 1);
    const std::vector<frame_seen> shown = screen();
    ASSERT_EQ(shown.size(), 17u + 16u);
    EXPECT_EQ(shown[0].glyphs, HUNDRED);
    EXPECT_EQ(shown[16].glyphs, HUNDRED);
    EXPECT_EQ(shown[0].cd_track, 24);
    forget();
    EXPECT_EQ(rp_message_pending(), 0);
    EXPECT_TRUE(s_seen.empty());
}

TEST_F(RpMessage, ASoftResetLeavesAtOnce) {
    gv_wr(GV_soft_reset, 1);
    gv_wr(GV_emerald_count, 6);
    rp_super_message(1);
    // One frame shown; the fade out's wait is cut short too.
    const std::vector<frame_seen> shown = screen();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].glyphs, SUPER);
    // Asked in the middle of the screen.
    forget();
    gv_wr(GV_soft_reset, 0);
    s_reset_from = 8;
    rp_super_message(1);
    EXPECT_EQ(screen().size(), 8u);
}

TEST_F(RpMessage, TimeOverEndsAChallengesLifeWithoutMusic) {
    const std::set<glyph> time_over = glyphs_of({{"                TIME OVER", 12}});
    rp_set_challenge(1);
    EXPECT_EQ(rp_death(), 1);
    // 16 + 120 frames and the one that passes them, then the fade out.
    const std::vector<frame_seen> shown = screen();
    ASSERT_EQ(shown.size(), 137u + 16u);
    for (size_t f = 0; f < 137; f++) ASSERT_EQ(shown[f].glyphs, time_over) << f;
    for (const frame_seen &f : s_seen) EXPECT_NE(f.cd_status, CDDA_PLAY);
    EXPECT_EQ(region_level_loaded(), -1);
    // Left with Start after the first 16 frames.
    forget();
    s_start_from = 3;
    EXPECT_EQ(rp_death(), 1);
    EXPECT_EQ(screen().size(), 17u + 16u);
    // Outside a challenge a life is lost as in the console game.
    forget();
    rp_set_challenge(0);
    EXPECT_EQ(rp_death(), 0);
    EXPECT_TRUE(s_seen.empty());
}

} // namespace
