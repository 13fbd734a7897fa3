// The sound test: its lists from the disc's request maps, sequence banks and audio tracks
// (with and without a cartridge image), its page through the older console's pad byte, and
// the sound sets it loads and gives back.
#include "port/port.h"
#include "port/port_local.h"

#include "disc/cdda.h"
#include "disc/disc.h"
#include "host/mem.h"
#include "game/port_state/port_views.h"
#include "sound/sound.h"

#include "tests/port/sound_rig.h"
#include "tests/port/sound_tap.h"
#include "tests/support/gamedisc.h"
#include "tests/support/stderr_capture.h"

#include <string>
#include <vector>

namespace {

using namespace sound_rig;
using sound_tap::s_cmds;

constexpr u32 PAD = 0x0608A5A3u;
constexpr u32 REQUESTS = 0x060D6010u;
constexpr u8 UP = 0x01, DOWN = 0x02, LEFT = 0x04, RIGHT = 0x08, STOP = 0x10, A = 0x20, B = 0x40;

std::string s_disc, s_problem;

struct piece {
    std::string label;
    int type = -1, code = 0, set = 0, bank = 0, seq = 0;
};

std::vector<piece> list(int which) {
    std::vector<piece> out;
    for (int i = 0; i < sound_test_count_for_test(which); i++) {
        piece p;
        p.label = sound_test_piece_for_test(which, i, &p.type, &p.code, &p.set, &p.bank, &p.seq);
        out.push_back(p);
    }
    return out;
}

piece find(int which, const std::string &label) {
    for (const piece &p : list(which))
        if (p.label == label) return p;
    return piece{};
}

// Tracks 2..11 are audio tracks of the disc; 12 and later do not exist.
class SoundTest : public SoundRig {
  protected:
    static void SetUpTestSuite() { s_disc = gamedisc_path({"--tracks", "10"}, &s_problem); }
    static void TearDownTestSuite() { disc_close(); }
    void SetUp() override {
        SoundRig::SetUp();
        if (s_disc.empty()) {
            GTEST_SKIP() << s_problem;
        }
        const char *open = disc_image_path();
        if (!open || s_disc != open) {
            ASSERT_TRUE(disc_open(s_disc.c_str()));
        }
        // Set 1 has code 51 (RING) in its own bank; EXTRA LIFE's 64 is valid only in set 2;
        // BOSS LAUNCH (78) lies in sets 1 and 8, and its hint names 8.
        g_files["SNDCORE/LEV1.MAP"] = request_map({{51, 1, 0}, {64, 1, 9}, {78, 0, 1}});
        g_files["SNDCORE/LEV2.MAP"] = request_map({{64, 1, 3}, {81, 0, 2}});
        g_files["SNDCORE/LEV8.MAP"] = request_map({{78, 0, 3}, {81, 1, 0}});
        s_cmds.clear();
        sound_set_command_tap_for_test(sound_tap::tap);
    }
    void TearDown() override {
        sound_set_command_tap_for_test(nullptr);
        SoundRig::TearDown();
    }
    // One frame of the page with the pad byte's held buttons (active low).
    static void frame(u8 held, int mode = 0) {
        mem_w8(PAD, static_cast<u8>(~held));
        EXPECT_EQ(sound_test_page(40, mode), 1);
    }
};

TEST_F(SoundTest, ListsWithoutACartridgeHoldOnlyTheConsolesPieces) {
    std::string out = test_stderr_of([] { sound_test_open(); });
    // 10 tracks: TITLE SCREEN(2), FERN 1/2(5,6), ASHEN(8,7), BUMPER(9,10), BOSS(4),
    // GAME OVER(3), EMBER DEEP ACT 2(11); EXTRA LIFE from set 2.
    const std::vector<piece> bgm = list(0);
    std::vector<std::string> labels;
    for (const piece &p : bgm) labels.push_back(p.label);
    const std::vector<std::string> want = {
        "TITLE SCREEN (KORVIX)",      "FERN HOLLOW ACT 1 (KORVIX)", "FERN HOLLOW ACT 2 (KORVIX)",
        "ASHEN KEEP ACT 1 (KORVIX)",  "ASHEN KEEP ACT 2 (KORVIX)",  "BUMPER DOME ACT 1 (KORVIX)",
        "BUMPER DOME ACT 2 (KORVIX)", "EMBER DEEP ACT 2 (KORVIX)",  "BOSS (KORVIX)",
        "EXTRA LIFE (KORVIX)",        "GAME OVER (KORVIX)",
    };
    EXPECT_EQ(labels, want);
    EXPECT_EQ(bgm[0].type, 0);
    EXPECT_EQ(bgm[0].code, 2);
    const piece life = find(0, "EXTRA LIFE (KORVIX)");
    EXPECT_EQ(life.type, 1);
    EXPECT_EQ(life.set, 2);
    EXPECT_EQ(life.bank, 1);
    EXPECT_EQ(life.seq, 3);
    for (const char *gone : {"MAIN MENU (KORVIX)", "BOSS 1 (KORVIX)", "TITLE FMV (KORVIX)",
                             "COG WORKS ACT 1 (KORVIX)"})
        EXPECT_EQ(find(0, gone).type, -1) << gone;
    // Effects: RING from set 1, BOSS LAUNCH only from its hinted set 8, BOSS DROP from set 2
    // (set 1 has none); no older pieces, no SCORE TALLY.
    int cmd = -1, set = 0, bank = 0, seq = 0;
    ASSERT_EQ(sound_test_sfx("RING (KORVIX)", &cmd, &set, &bank, &seq), 1);
    EXPECT_EQ(std::vector<int>({cmd, set, bank, seq}), std::vector<int>({0, 1, 1, 0}));
    ASSERT_EQ(sound_test_sfx("BOSS LAUNCH (KORVIX)", &cmd, &set, &bank, &seq), 1);
    EXPECT_EQ(std::vector<int>({set, bank, seq}), std::vector<int>({8, 0, 3}));
    ASSERT_EQ(sound_test_sfx("BOSS DROP (KORVIX)", &cmd, &set, &bank, &seq), 1);
    EXPECT_EQ(std::vector<int>({set, bank, seq}), std::vector<int>({2, 0, 2}));
    EXPECT_EQ(sound_test_sfx("SCORE TALLY (KORVIX)", &cmd, &set, &bank, &seq), 0);
    EXPECT_EQ(sound_test_sfx("RING (PELMORA)", &cmd, &set, &bank, &seq), 0);
    EXPECT_EQ(sound_test_sfx("RING", &cmd, &set, &bank, &seq), 0);
    for (const piece &p : list(1)) EXPECT_EQ(p.label.find("PELMORA"), std::string::npos);
    // BRIDGE CREAK needs ten sequences in set 1's own bank: the rig gives four.
    EXPECT_EQ(find(1, "BRIDGE CREAK (KORVIX)").type, -1);
    EXPECT_NE(out.find("sound test: 11 pieces of music, 3 sound effects"), std::string::npos)
        << out;
    sound_test_view view;
    ASSERT_EQ(sound_test_view_get(&view), 1);
    EXPECT_STREQ(view.bgm, "TITLE SCREEN (KORVIX)");
    EXPECT_STREQ(view.sfx, "RING (KORVIX)");
    EXPECT_STREQ(view.bgm_label, "BGM");
    EXPECT_EQ(view.widest, static_cast<s32>(std::string("BUMPER DOME ACT 1 (KORVIX)").size()));
}

TEST_F(SoundTest, TheCartridgeAddsTheOlderPiecesAfterEachRow) {
    g_cart = 1;
    g_files["SOUND/LEV1SEQ"] = note_bank(10);
    sound_test_open();
    const std::vector<piece> bgm = list(0);
    ASSERT_GE(bgm.size(), 3u);
    EXPECT_EQ(bgm[0].label, "TITLE SCREEN (KORVIX)");
    EXPECT_EQ(bgm[1].label, "TITLE SCREEN (PELMORA)");
    EXPECT_EQ(bgm[1].type, 3); // song 184 plays as a jingle
    EXPECT_EQ(bgm[1].code, 184);
    EXPECT_EQ(bgm[2].label, "MAIN MENU (PELMORA)");
    EXPECT_EQ(bgm[2].type, 2);
    EXPECT_EQ(find(0, "BOSS (PELMORA)").type, -1); // no older song
    EXPECT_EQ(find(0, "SPEED SHOES (PELMORA)").type, -1);
    // 31 rows: 11 console pieces and 29 older ones.
    EXPECT_EQ(bgm.size(), 40u);
    int cmd = 0, set = 0, bank = 0, seq = 0;
    ASSERT_EQ(sound_test_sfx("SCORE TALLY (PELMORA)", &cmd, &set, &bank, &seq), 1);
    EXPECT_EQ(cmd, 52);
    ASSERT_EQ(sound_test_sfx("QUOR (PELMORA)", &cmd, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(cmd, 255);
    // Ten sequences in set 1's own bank: BRIDGE CREAK is its tenth, with no older piece.
    const piece creak = find(1, "BRIDGE CREAK (KORVIX)");
    EXPECT_EQ(std::vector<int>({creak.type, creak.set, creak.bank, creak.seq}),
              std::vector<int>({1, 1, 1, 9}));
    EXPECT_EQ(find(1, "BRIDGE CREAK (PELMORA)").type, -1);
    // 79 older effects and four console ones.
    EXPECT_EQ(list(1).size(), 83u);
}

TEST_F(SoundTest, ShortFilesLeaveTheirSetsWithoutValidCodes) {
    // Set 1's map is one byte short; set 2's own bank is one byte long: its count is 0, so
    // EXTRA LIFE (bank 1) finds no set; BOSS DROP stays valid in set 2's core bank.
    g_files["SNDCORE/LEV1.MAP"] = request_map({{51, 1, 0}}, 329);
    g_files["SOUND/LEV2SEQ"] = {1};
    sound_test_open();
    EXPECT_EQ(find(1, "RING (KORVIX)").type, -1);
    EXPECT_EQ(find(0, "EXTRA LIFE (KORVIX)").type, -1);
    EXPECT_EQ(find(1, "BOSS DROP (KORVIX)").set, 2);
    // A code whose sequence is the bank's count is out of it.
    sound_test_reset_for_test();
    g_files["SNDCORE/LEV1.MAP"] = request_map({{51, 1, 4}, {53, 1, 3}, {54, 2, 0}});
    sound_test_open();
    EXPECT_EQ(find(1, "RING (KORVIX)").type, -1);
    EXPECT_EQ(find(1, "HURT (KORVIX)").seq, 3);
    EXPECT_EQ(find(1, "SKID (KORVIX)").type, -1); // bank 2 is none
}

TEST_F(SoundTest, RowsStepRepeatAndWrap) {
    g_cart = 1;
    g_sfx = 1;
    frame(0, -1); // opening: no input
    int open = 0;
    sound_test_loaded_for_test(&open);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(g_hold, 1);
    g_pel.clear();
    sound_test_view v;
    frame(DOWN);
    sound_test_view_get(&v);
    EXPECT_EQ(v.row, 1);
    EXPECT_EQ(g_pel, std::vector<int>{91});
    frame(DOWN); // held, and already on the last row
    frame(0);
    frame(DOWN);
    sound_test_view_get(&v);
    EXPECT_EQ(v.row, 1);
    EXPECT_EQ(g_pel, std::vector<int>{91});
    // Left from the first effect wraps to the last.
    frame(LEFT);
    sound_test_view_get(&v);
    EXPECT_STREQ(v.sfx, list(1).back().label.c_str());
    frame(0);
    frame(RIGHT);
    sound_test_view_get(&v);
    EXPECT_STREQ(v.sfx, list(1).front().label.c_str());
    // Held right: steps at the press and at the 20th, 24th and 28th frame after it.
    std::vector<int> steps;
    std::string before = v.sfx;
    frame(0);
    for (int f = 0; f <= 30; f++) {
        frame(RIGHT);
        sound_test_view_get(&v);
        if (before != v.sfx) steps.push_back(f);
        before = v.sfx;
    }
    EXPECT_EQ(steps, std::vector<int>({0, 20, 24, 28}));
    // Up goes back to the music row; with any nonzero mode the page is only drawn.
    frame(0);
    frame(UP, 1);
    sound_test_view_get(&v);
    EXPECT_EQ(v.row, 1);
    frame(0);
    frame(UP);
    sound_test_view_get(&v);
    EXPECT_EQ(v.row, 0);
}

TEST_F(SoundTest, PlayingStoppingAndClosingGiveSetOneBack) {
    frame(0, -1);
    ASSERT_EQ(sound_test_loaded_for_test(nullptr), 1);
    // The effects row: RING (set 1), then BOSS DROP (set 2, loaded and installed first).
    frame(DOWN);
    frame(0);
    s_cmds.clear();
    std::string out = test_stderr_of([] { frame(A); });
    EXPECT_NE(out.find("sound test: RING (KORVIX) at frame"), std::string::npos) << out;
    EXPECT_EQ(sound_tap::starts(), std::vector<std::vector<int>>({{0, 1, 0, 0}}));
    frame(A | B); // still held: no second start
    frame(A);
    EXPECT_EQ(sound_tap::starts().size(), 1u);
    for (int k = 0; k < 2; k++) {
        frame(0);
        frame(RIGHT);
    }
    frame(0);
    s_cmds.clear();
    out = test_stderr_of([] { frame(B); });
    EXPECT_NE(out.find("sound test: sound set 2 loaded"), std::string::npos) << out;
    EXPECT_EQ(sound_test_loaded_for_test(nullptr), 2);
    EXPECT_EQ(sound_tap::starts(), std::vector<std::vector<int>>({{0, 0, 2, 0}}));
    EXPECT_EQ(mem_equal(REQUESTS, g_files["SNDCORE/LEV2.MAP"].data(), 330), 1);
    // The last command of the load is the direct controller event.
    bool midi = false;
    for (const snd_cmd &c : s_cmds)
        if (c.code == SND_CMD_DIRECT_MIDI) midi = true;
    EXPECT_TRUE(midi);
    // Stop: CD audio, the older console's stop-all and both players.
    frame(0);
    s_cmds.clear();
    g_pel.clear();
    out = test_stderr_of([] { frame(STOP); });
    EXPECT_NE(out.find("sound test: stopped at frame"), std::string::npos) << out;
    EXPECT_EQ(g_pel, std::vector<int>{226});
    std::vector<int> stopped;
    for (const snd_cmd &c : s_cmds)
        if (c.code == SND_CMD_STOP_SEQ) stopped.push_back(c.p[0]);
    EXPECT_EQ(stopped, std::vector<int>({0, 1}));
    // Closing reloads set 1 and its request map, and lets the music mapping go.
    out = test_stderr_of([] { sound_test_close(); });
    EXPECT_NE(out.find("sound test: sound set 1 loaded"), std::string::npos) << out;
    EXPECT_EQ(mem_equal(REQUESTS, g_files["SNDCORE/LEV1.MAP"].data(), 330), 1);
    EXPECT_EQ(sound_test_loaded_for_test(nullptr), 1);
    EXPECT_EQ(g_hold, 0);
}

TEST_F(SoundTest, MusicChangesStopBothConsolesFirst) {
    g_cart = 1;
    frame(0, -1);
    frame(A); // TITLE SCREEN (KORVIX): track 2 for ever
    cdda_status st;
    cdda_get_status(&st);
    EXPECT_EQ(st.status, CDDA_PLAY);
    EXPECT_EQ(st.repeat_count, 15);
    EXPECT_EQ(st.range_start_fad, disc_track_start_fad(2));
    EXPECT_EQ(g_stops, 1);
    frame(0);
    frame(RIGHT);
    frame(0);
    g_pel.clear();
    s_cmds.clear();
    frame(A); // TITLE SCREEN (PELMORA): the older jingle
    cdda_get_status(&st);
    EXPECT_NE(st.status, CDDA_PLAY);
    EXPECT_EQ(g_stops, 2);
    EXPECT_EQ(g_pel, std::vector<int>{1000 + 184});
    bool stop1 = false;
    for (const snd_cmd &c : s_cmds)
        if (c.code == SND_CMD_STOP_SEQ && c.p[0] == 1) stop1 = true;
    EXPECT_TRUE(stop1);
    // Closing fades the older piece out; set 1 was never left, so nothing reloads.
    const std::string out = test_stderr_of([] { sound_test_close(); });
    EXPECT_EQ(g_fades, 1);
    EXPECT_EQ(out.find("loaded"), std::string::npos) << out;
}

TEST_F(SoundTest, AMissingSetWarnsOnceAndStaysSilent) {
    g_files.erase("SOUND/LEV2MAP.BIN");
    frame(0, -1);
    frame(DOWN);
    frame(RIGHT);
    frame(0);
    frame(RIGHT); // BOSS DROP of set 2
    frame(0);
    s_cmds.clear();
    std::string out = test_stderr_of([] {
        frame(A);
        frame(0);
        frame(A);
    });
    EXPECT_NE(out.find("sound test: sound set 2 is missing from the disc"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("warning", out.find("warning") + 1), std::string::npos) << out;
    EXPECT_TRUE(sound_tap::starts().empty());
    EXPECT_EQ(sound_test_loaded_for_test(nullptr), 1);
    EXPECT_EQ(sound_test_load_sounds(2), 0);
    g_files.erase("SNDCORE/SDDRVS.BIN");
    EXPECT_EQ(sound_test_load_sounds(1), 0);
}

TEST_F(SoundTest, ThePageDrawsAPanelWithoutItsBoard) {
    const std::string out = test_stderr_of([] { frame(0, -1); });
    EXPECT_NE(out.find("sound test: the sound test's board is not where it was expected"),
              std::string::npos)
        << out;
    sound_test_reset();
    int open = 1;
    sound_test_loaded_for_test(&open);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(g_hold, 0);
}

} // namespace
