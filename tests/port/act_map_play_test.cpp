// Scripted sessions of the act map on a synthetic game disc: a pad policy answers each frame
// from the map's state, and the outcomes (the answer, the act to play, the challenge flag, the
// run state, the frames the map went through) are checked; and the pictures are the same on
// two runs at 4:3 and 16:9.
#include "port/port.h"
#include "port/port_local.h"

#include "disc/cdda.h"
#include "host/input.h"
#include "tests/game/act_disc.h"
#include "tests/port/render_rig.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/test_util.h"
#include "video/spe.h"

#include <functional>
#include <vector>

namespace {

using namespace act_disc;

// One frame as the map left it.
struct seen {
    rpmap_state mp;
    u32 cmds;
    int cd_status, cd_track;
    int margin;
    u64 hash;
};

std::vector<seen> s_seen;
std::function<u16(const rpmap_state &)> s_pad; // the buttons held for the next frame
std::function<int(const seen &)> s_reset;      // 1: ask for a soft reset now
int s_hash_every;                              // hash the commands every n frames, 0 never
std::vector<u64> s_pictures;                   // rasterised pictures of chosen frames
int s_picture_every;

void on_frame(void) {
    seen f;
    f.mp = *rpmap_now();
    f.cmds = gv_rd(GV_spe_cmd_count);
    cdda_status st;
    cdda_get_status(&st);
    f.cd_status = st.status;
    f.cd_track = st.track;
    f.margin = rport_wide_extra();
    f.hash = 0;
    const size_t k = s_seen.size();
    const int on_map = f.mp.mode != RPMAP_CLOSED;
    if (s_hash_every && on_map && k % static_cast<size_t>(s_hash_every) == 0) {
        u64 h = TU_FNV64_SEED;
        // The commands before the end command (which keeps stale bytes past its control word).
        const u32 n = f.cmds > 0 ? f.cmds - 1 : 0;
        h = tu_fnv_bytes(h, mem_rptr(GT_spe_cmd_list.addr, 32 * n), 32 * n);
        h = tu_fnv_bytes(h, mem_rptr(0x05C4E000u, 0x17000), 0x17000);
        f.hash = h;
    }
    if (s_picture_every && f.mp.mode == RPMAP_MAP && f.mp.frame % s_picture_every == 0 &&
        f.cmds > 2 && f.cmds <= 512) {
        // The blank's copy of the list, then the sprite chip's picture of it.
        mem_copy(0x05C00000u, GT_spe_cmd_list.addr, 32 * f.cmds);
        std::vector<u16> fb(static_cast<size_t>(SPE_FB_PITCH) * SPE_FB_ROWS, 0);
        r_spe_reset();
        r_spe_draw(fb.data());
        s_pictures.push_back(
            tu_fnv_bytes(TU_FNV64_SEED, reinterpret_cast<const u8 *>(fb.data()), 2 * fb.size()));
    }
    s_seen.push_back(f);
    gv_wr(GV_pad_buttons, s_pad ? s_pad(f.mp) : 0);
    if (s_reset && s_reset(f)) gv_wr(GV_soft_reset, 1);
}

// A confirm pressed on one browsing frame of each pass (and nothing else).
auto confirm_at(int frame) {
    return [frame](const rpmap_state &m) -> u16 {
        return m.mode == RPMAP_MAP && m.frame == frame - 1 && !m.leaving ? PAD_A : 0;
    };
}

// The menu choice: moves down n times, then confirms; the map is confirmed at frame 20.
auto choose(int downs, int browse_at = 20) {
    return [downs, browse_at](const rpmap_state &m) -> u16 {
        if (m.mode == RPMAP_MAP) return m.frame == browse_at - 1 && !m.leaving ? PAD_A : 0;
        if (m.mode != RPMAP_CHOICE || m.fade_step) return 0;
        const int t = m.menu_frame;
        if (t >= 4 && t < 4 + 2 * downs && (t % 2) == 0) return PAD_DOWN;
        if (t == 6 + 2 * downs) return PAD_B;
        return 0;
    };
}

class RpMapPlay : public ActDisc {
  protected:
    void SetUp() override {
        ActDisc::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        rp_reset_for_test();
        rp_progress_reset_for_test();
        rpmap_reset_for_test();
        save_reset_for_test();
        title_music_reset_for_test();
        rp_set_game(1);
        region_load();
        rp_run_reset(&g_rp);
        gv_wr(GV_soft_reset, 0);
        gv_wr(GV_score, 0);
        gv_wr(GV_pad_buttons, 0);
        gv_wr(GV_spe_cmd_count, 2);
        s_seen.clear();
        s_pictures.clear();
        s_pad = nullptr;
        s_reset = nullptr;
        s_hash_every = 0;
        s_picture_every = 0;
        g_frame_extra = on_frame;
    }
    void TearDown() override {
        g_frame_extra = nullptr;
        rpmap_reset_for_test();
        rp_progress_reset_for_test();
        rp_reset_for_test();
        r_set_act_view(0);
        ActDisc::TearDown();
    }
    // The frames of browsing, in order.
    std::vector<seen> browsing() const {
        std::vector<seen> out;
        for (const seen &f : s_seen)
            if (f.mp.mode == RPMAP_MAP && !f.mp.leaving) out.push_back(f);
        return out;
    }
    // How many passes the map began (its frame counter back at 1).
    int passes() const {
        int n = 0;
        for (const seen &f : s_seen) n += f.mp.mode == RPMAP_MAP && f.mp.frame == 1;
        return n;
    }
};

TEST_F(RpMapPlay, ANewActOpensOneBehindAndWalksThere) {
    // Act 1 cleared: the results counted the next act, the frontier moves on and asks for the
    // walk.
    gv_wr(GV_progress_step, 2);
    rp_act_clear();
    ASSERT_EQ(g_rp.frontier, 1);
    ASSERT_EQ(rpmap_wanted(), 1);
    s_pad = confirm_at(150);
    EXPECT_EQ(port_rp_map(), 1);
    EXPECT_EQ(static_cast<s16>(gv_rd(GV_progress_step)), 2);
    EXPECT_EQ(rp_challenge(), 0);
    EXPECT_EQ(rpmap_now()->mode, RPMAP_CLOSED);
    const std::vector<seen> b = browsing();
    ASSERT_GE(b.size(), 149u);
    // Frame 1 stands on act 1's stone; the walk presses right at its 30th frame.
    EXPECT_EQ(b[0].mp.frame, 1);
    EXPECT_EQ(b[0].mp.hero_x, 3456);
    for (const seen &f : b) {
        EXPECT_EQ(f.mp.cursor, f.mp.frame <= 30 ? 0 : 1) << f.mp.frame;
        EXPECT_EQ(f.mp.facing, 1);
    }
    // It walks right (x never falls) through the walk frames and stands on the new stone.
    for (size_t i = 1; i < b.size(); i++) EXPECT_GE(b[i].mp.hero_x, b[i - 1].mp.hero_x) << i;
    bool walked = false;
    for (const seen &f : b)
        walked |= f.mp.idle == 0 && f.mp.hero_frame >= 212 && f.mp.hero_frame <= 256;
    EXPECT_TRUE(walked);
    EXPECT_EQ(b.back().mp.hero_x, 4608);
    EXPECT_GE(b.back().mp.idle, 1);
    // The map's music played (the title music's mode on the map) and the CD stopped at the end.
    EXPECT_EQ(title_music_mode_for_test(nullptr, nullptr, nullptr), 0);
    EXPECT_NE(s_seen.back().cd_status, CDDA_PLAY);
    // The confirm's fade: 16 drawn frames with the step counted.
    int fading = 0;
    for (const seen &f : s_seen) fading += f.mp.fade_step != 0;
    EXPECT_EQ(fading, 16);
}

TEST_F(RpMapPlay, CompleteRunWithoutScoreOffersFiveChoices) {
    rp_run_complete(&g_rp);
    g_rp.run = RP_RUN_COMPLETE;
    g_rp.best = 0;
    gv_wr(GV_progress_step, 9);
    struct c {
        int downs;
        int ret, step, challenge, run;
    };
    // SCORE RUN MODE, TIME CHALLENGE, REPLAY LEVEL, QUIT GAME.
    for (const c &k : {c{0, 1, 1, 0, RP_RUN_SCORE}, c{1, 1, 1, 1, RP_RUN_COMPLETE},
                       c{2, 1, 1, 0, RP_RUN_COMPLETE}, c{4, 0, -1, 0, RP_RUN_COMPLETE}}) {
        rp_run_complete(&g_rp);
        g_rp.run = RP_RUN_COMPLETE;
        g_rp.best = 0;
        gv_wr(GV_progress_step, 9);
        gv_wr(GV_score, 0);
        s_seen.clear();
        s_pad = choose(k.downs);
        EXPECT_EQ(port_rp_map(), k.ret) << k.downs;
        if (k.step > 0) {
            EXPECT_EQ(static_cast<s16>(gv_rd(GV_progress_step)), k.step) << k.downs;
        }
        EXPECT_EQ(rp_challenge(), k.challenge) << k.downs;
        EXPECT_EQ(g_rp.run, k.run) << k.downs;
        EXPECT_EQ(rpmap_now()->mode, RPMAP_CLOSED);
        bool menu = false;
        for (const seen &f : s_seen) {
            if (f.mp.mode == RPMAP_MAP) {
                EXPECT_EQ(f.mp.cursor, 0);
            }
            if (f.mp.mode == RPMAP_CHOICE) {
                menu = true;
                EXPECT_EQ(f.mp.first_label, 0);
                EXPECT_EQ(f.mp.arrows, f.mp.menu_frame > 16 && (f.mp.menu_frame - 17) % 32 < 16);
            }
        }
        EXPECT_TRUE(menu);
    }
}

TEST_F(RpMapPlay, FinalStageWithoutTheGemsShowsTryAgainThenAct21) {
    rp_run_reset(&g_rp);
    g_rp.frontier = 21;
    gv_wr(GV_progress_step, 22);
    // The picture is left with Start; the second pass replays act 21 from its menu.
    int pass = 0;
    s_pad = [&pass](const rpmap_state &m) -> u16 {
        if (m.mode == RPMAP_MAP && m.frame == 1) pass++;
        if (m.mode == RPMAP_CLOSED) return PAD_START;
        if (m.mode == RPMAP_MAP) return m.frame == 19 && !m.leaving ? PAD_A : 0;
        if (m.mode == RPMAP_CHOICE && !m.fade_step && m.menu_frame == 8) return PAD_B;
        return 0;
    };
    EXPECT_EQ(port_rp_map(), 1);
    EXPECT_EQ(passes(), 2);
    EXPECT_EQ(static_cast<s16>(gv_rd(GV_progress_step)), 21);
    EXPECT_EQ(rp_challenge(), 0);
    // The first pass was on the final stage, the second on act 21 with the three-choice menu.
    int first = -1, second = -1, kind = -1;
    bool track24 = false;
    for (const seen &f : s_seen) {
        if (f.mp.mode == RPMAP_MAP && f.mp.frame == 2) (first < 0 ? first : second) = f.mp.cursor;
        if (f.mp.mode == RPMAP_CHOICE) kind = f.mp.first_label;
        track24 |= f.mp.mode == RPMAP_CLOSED && f.cd_status == CDDA_PLAY && f.cd_track == 24;
    }
    EXPECT_EQ(first, 21);
    EXPECT_EQ(second, 20);
    EXPECT_EQ(kind, 2);
    EXPECT_TRUE(track24);
}

TEST_F(RpMapPlay, BackReopensTheMapFromItsEntry) {
    rp_run_reset(&g_rp);
    g_rp.frontier = 5;
    gv_wr(GV_progress_step, 3); // act 3 (index 2), not the frontier: the three choices
    gv_wr(GV_score, 40);
    int pass = 0;
    s_pad = [&pass](const rpmap_state &m) -> u16 {
        if (m.mode == RPMAP_MAP && m.frame == 1) pass++;
        if (m.mode == RPMAP_MAP) return m.frame == 19 && !m.leaving ? PAD_A : 0;
        if (m.mode != RPMAP_CHOICE || m.fade_step) return 0;
        if (pass == 1) return m.menu_frame == 4 ? PAD_DOWN : m.menu_frame == 8 ? PAD_C : 0;
        return m.menu_frame == 8 ? PAD_C : 0;
    };
    EXPECT_EQ(port_rp_map(), 1);
    EXPECT_EQ(passes(), 2);
    EXPECT_EQ(static_cast<s16>(gv_rd(GV_progress_step)), 3);
    // Each pass ran the entry again: the normal run keeps the score as its best.
    EXPECT_EQ(g_rp.best, 40);
}

TEST_F(RpMapPlay, SoftResetsLeaveWithZero) {
    rp_run_reset(&g_rp);
    g_rp.frontier = 5;
    gv_wr(GV_progress_step, 3);
    struct c {
        const char *what;
        std::function<int(const seen &)> when;
        int cd_stopped;
    };
    const c cases[] = {
        {"browsing", [](const seen &f) { return f.mp.mode == RPMAP_MAP && f.mp.frame == 30; }, 0},
        {"fading", [](const seen &f) { return f.mp.fade_step == 5; }, 0},
        {"menu", [](const seen &f) { return f.mp.mode == RPMAP_CHOICE && f.mp.menu_frame == 30; },
         1},
    };
    for (const c &k : cases) {
        gv_wr(GV_soft_reset, 0);
        s_seen.clear();
        s_pad = [](const rpmap_state &m) -> u16 {
            return m.mode == RPMAP_MAP && m.frame == 19 && !m.leaving ? PAD_A : 0;
        };
        s_reset = k.when;
        EXPECT_EQ(port_rp_map(), 0) << k.what;
        EXPECT_EQ(rpmap_now()->mode, RPMAP_CLOSED) << k.what;
        if (k.cd_stopped) {
            cdda_status st;
            cdda_get_status(&st);
            EXPECT_NE(st.status, CDDA_PLAY) << k.what;
        }
    }
    gv_wr(GV_soft_reset, 0);
}

TEST_F(RpMapPlay, PicturesRepeatOnTwoRunsAtBothAspects) {
    for (int aspect : {RR_ASPECT_43, RR_ASPECT_169}) {
        std::vector<u64> runs[2], pics[2];
        for (int run = 0; run < 2; run++) {
            rr_act(aspect);
            rpmap_reset_for_test();
            rp_progress_reset_for_test();
            rp_run_reset(&g_rp);
            g_rp.frontier = 4;
            g_rp.challenges = 2;
            gv_wr(GV_progress_step, 2);
            gv_wr(GV_score, 77);
            s_seen.clear();
            s_pictures.clear();
            s_hash_every = 1;
            s_picture_every = 25;
            s_pad = [](const rpmap_state &m) -> u16 {
                if (m.mode != RPMAP_MAP || m.leaving) return 0;
                if (m.frame == 20 || m.frame == 40) return PAD_RIGHT;
                if (m.frame == 90) return PAD_LEFT;
                return m.frame == 119 ? PAD_A : 0;
            };
            s_reset = [](const seen &f) {
                return f.mp.mode == RPMAP_CHOICE && f.mp.menu_frame == 10;
            };
            gv_wr(GV_soft_reset, 0);
            EXPECT_EQ(port_rp_map(), 0);
            gv_wr(GV_soft_reset, 0);
            for (const seen &f : s_seen)
                if (f.mp.mode != RPMAP_CLOSED) runs[run].push_back(f.hash);
            pics[run] = s_pictures;
            s_reset = nullptr;
            // Every frame's list stayed within the pages' limit.
            int wide = 0;
            for (const seen &f : s_seen) {
                EXPECT_LE(f.cmds, 501u);
                wide |= f.mp.mode == RPMAP_MAP && f.margin == RR_MARGIN_169;
            }
            EXPECT_EQ(wide, aspect == RR_ASPECT_169);
        }
        EXPECT_EQ(runs[0], runs[1]) << aspect;
        EXPECT_EQ(pics[0], pics[1]) << aspect;
        EXPECT_GE(pics[0].size(), 4u) << aspect;
    }
    rr_aspect(RR_ASPECT_43);
}

// The disc's files, but for one panel that cannot be read.
u8 *read_without_ak(const char *path, u32 *len) {
    if (std::string(path) == "PANEL/AK.BIN") return nullptr;
    return disc_read_file(path, len);
}

TEST_F(RpMapPlay, AnUnreadablePanelWarnsOnceAndStaysEmpty) {
    rp_run_reset(&g_rp);
    g_rp.frontier = 4;
    gv_wr(GV_progress_step, 5);
    rpmap_set_reader_for_test(read_without_ak);
    s_pad = confirm_at(20);
    const std::string err = test_stderr_of([] { EXPECT_EQ(port_rp_map(), 1); });
    EXPECT_NE(err.find("warning: act map: cannot read PANEL/AK.BIN"), std::string::npos) << err;
    EXPECT_EQ(err.find("cannot read PANEL/FEHO.BIN"), std::string::npos) << err;
    // Zone 2's panel is all zeros in sprite memory, zone 1's holds the file's bytes.
    const std::vector<u8> feho = act_file("PANEL/FEHO.BIN");
    ASSERT_GE(feho.size(), 8192u);
    EXPECT_TRUE(same_as_file(0x05C55000u, feho, 0, 8192));
    for (u32 i = 0; i < 8192; i++) ASSERT_EQ(mem_r8(0x05C57000u + i), 0) << i;
    // The map still ran: act 5 played.
    EXPECT_EQ(static_cast<s16>(gv_rd(GV_progress_step)), 5);
}

} // namespace
