// The scene routines on RAM and VRAM fixtures (animation scripts with step-backs, timers, the
// X byte by the flip bit, pattern uploads, bobbing, texts, chunked screen loads) and the story:
// its gate, its exact length, Start and B, and the two ways of stopping the menu music.
#include "tests/pelmora/pel_story_rig.h"
#include "tests/support/pel_cart.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_seq_local.h"
#include "pelmora/pel_story_local.h"
#include "pelmora/pel.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace story_rig;

// Checks the scene routines by calling them on hand-built RAM and reading back the object record,
// the sprite list and video memory, then runs the whole story under counted frames. PelStory opens
// a scene session with gs_begin so that g_pel_cutscene exists for the word helpers; PelStoryRun
// leaves that to pel_port_story and watches from g_on_frame, which runs on the frame waits. Both
// rest on the rig's shared globals: g_frames is the clock, g_pad the buttons, g_sound and g_calls
// the recorded commands. A test that runs the story several times has to reset those it measures
// between runs.
constexpr u32 SCRIPT = 0xFF2000, TABLE = 0xFF3000;

// The three helpers go through g_pel_cutscene without a null check, so they need an open scene
// session.
u32 r16(u32 a) {
    return pel_ram_r16(&g_pel_cutscene->ram, a);
}
void w16(u32 a, u32 v) {
    pel_ram_w16(&g_pel_cutscene->ram, a, v);
}
void w32(u32 a, u32 v) {
    pel_ram_w32(&g_pel_cutscene->ram, a, v);
}

// A record at CS_OBJECTS over the RAM script and table; frames at table offsets 0x10 (Y step 1)
// and 0x20 (Y step 2) and 0x30 (Y step 3), each one piece with pattern data of 2 words.
void fixture(u32 x, u32 y, u32 base, u32 sel, u32 pos, const std::vector<u16> &script) {
    // Script words left by an earlier row would otherwise follow a shorter script and be read as
    // frames or step-backs.
    gs_clear(0xFF2000, 0x2000);
    for (size_t i = 0; i < script.size(); i++) w16(SCRIPT + 2 * u32(i), script[i]);
    for (u32 f = 0; f < 3; f++) {
        // A script word is a byte offset into the table, and the long found there is the frame's
        // own offset from the table: 0x20 leads to 0x140, so to the frame with Y step 2.
        w32(TABLE + 0x10 * (f + 1), 0x100 + 0x40 * f);
        const u32 fd = TABLE + 0x100 + 0x40 * f;
        // The two words before a frame describe its patterns: where they lie, counted from the
        // frame (0x20), and how many words to upload (2).
        w16(fd - 4, 0x20);
        w16(fd - 2, 2);
        // The piece count is stored less one, so 0 means one piece.
        w16(fd, 0);
        // Two signed X bytes for the two flip states: 0x10 is +16 and 0xF0 is -16.
        w16(fd + 2, 0x10F0);
        w16(fd + 4, f + 1);
        // The high byte becomes the sprite's size byte, 5; the low byte, 1, is added to the
        // record's pattern base.
        w16(fd + 6, 0x0501);
        w16(fd + 0x20, 0xA0A0 + f);
        w16(fd + 0x22, 0xB0B0 + f);
    }
    // The record takes 18 bytes: X, Y, pattern base, timer selector and script position as words,
    // then the script and table addresses as longs.
    w16(CS_OBJECTS, x);
    w16(CS_OBJECTS + 2, y);
    w16(CS_OBJECTS + 4, base);
    w16(CS_OBJECTS + 6, sel);
    w16(CS_OBJECTS + 8, pos);
    w32(CS_OBJECTS + 10, SCRIPT);
    w32(CS_OBJECTS + 14, TABLE);
}

class PelStory : public StoryRig {
  protected:
    void SetUp() override {
        StoryRig::SetUp();
        // The session opens after the rig has installed the cartridge, and TearDown closes it
        // before the rig drops its fakes, since frame_wait belongs to the rig.
        ASSERT_EQ(gs_begin(frame_wait), 1);
        gs_clear_vars();
    }
    void TearDown() override {
        gs_end();
        StoryRig::TearDown();
    }
};

// A draw first moves the position on by 2, then resolves step-backs, each counted from its own
// 0x8000 word. In the chain, 4 moves to 6, 6 - 4 gives 2, 2 - 2 gives 0, and frame 0x30 puts Y at
// 103.
TEST_F(PelStory, ScriptStepsAndFrames) {
    struct row {
        const char *what;
        std::vector<u16> script;
        u32 pos;
        u32 want_pos, want_y; // position after, Y of the one entry (record Y 100)
    } rows[] = {
        {"plain step", {0x10, 0x20, 0x30}, 0, 2, 102},
        {"0x8000 with 4 steps back two entries", {0x10, 0x20, 0x8000, 4}, 2, 0, 101},
        {"a chain of step-backs", {0x30, 0x8000, 2, 0x8000, 4}, 4, 0, 103},
    };
    for (const row &r : rows) {
        fixture(50, 100, 0x0100, 0, r.pos, r.script);
        u32 link = 1;
        const u32 end = cs_draw_object(CS_OBJECTS, CS_LIST, &link);
        EXPECT_EQ(end, CS_LIST + 8) << r.what;
        EXPECT_EQ(r16(CS_OBJECTS + 8), r.want_pos) << r.what;
        EXPECT_EQ(r16(CS_LIST), r.want_y) << r.what;
        EXPECT_EQ(link, 2u) << r.what;
    }
}

TEST_F(PelStory, EndlessStepBacksKeepTheFrame) {
    // A step of 0 and a two-entry cycle: bounded, the frame and its position stay.
    const std::vector<u16> scripts[2] = {{0x20, 0x8000, 0}, {0x20, 0x8000, 0xFFFC, 0x8000, 4}};
    for (const auto &s : scripts) {
        fixture(50, 100, 0x0100, 0, 0, s);
        gs_vram_clear(0x2000, 8);
        u32 link = 1;
        cs_draw_object(CS_OBJECTS, CS_LIST, &link);
        EXPECT_EQ(r16(CS_OBJECTS + 8), 0u);
        EXPECT_EQ(r16(CS_LIST), 102u) << "the frame at the position it had";
        EXPECT_EQ(pel_vram16(&g_pel_cutscene->vdp, 0x2000), 0u) << "no upload";
    }
}

TEST_F(PelStory, TimerSelectorsPaceTheObject) {
    struct row {
        u32 sel;
        int period;
    } rows[] = {{0, 1}, {2, 2}, {4, 3}, {6, 4}, {8, 5}, {10, 6}, {12, 8}, {14, 10}, {16, 16}};
    for (const row &r : rows) {
        gs_clear_vars();
        fixture(50, 100, 0x0100, r.sel, 0, {0x10, 0x20});
        // Two frames a step back to the start: positions 0, 2 alternate.
        w16(SCRIPT + 4, 0x8000);
        w16(SCRIPT + 6, 4);
        int steps = 0;
        u32 last = r16(CS_OBJECTS + 8);
        // 240 is a multiple of every period in the table, so the expected count divides exactly:
        // selector 14 gives 240 / 10 = 24 steps.
        for (int f = 0; f < 240; f++) {
            cs_draw_objects(1);
            cs_timers_update();
            if (r16(CS_OBJECTS + 8) != last) steps++;
            last = r16(CS_OBJECTS + 8);
        }
        EXPECT_EQ(steps, 240 / r.period) << "selector " << r.sel;
    }
}

TEST_F(PelStory, FlipBitAndUploads) {
    struct row {
        const char *what;
        u32 base, piece_pattern;
        s32 want_dx;
    } rows[] = {
        {"no flip: the high byte", 0x0100, 0x0501, 0x10},
        {"flip: the low byte", 0x0900, 0x0501, -0x10},
        {"flip reached by the piece itself: before it, the high byte", 0x07FF, 0x0501, 0x10},
    };
    for (const row &r : rows) {
        fixture(50, 100, r.base, 0, 0, {0x10, 0x20});
        // The draw steps from position 0 to 2, so the frame shown is the second one, at table
        // offset 0x140; its piece word is the one to change.
        w16(TABLE + 0x140 + 6, r.piece_pattern);
        gs_vram_clear(0, 0x10000 - 0x800);
        u32 link = 1;
        cs_draw_object(CS_OBJECTS, CS_LIST, &link);
        EXPECT_EQ(s32(s16(u16(r16(CS_LIST + 6)))), 50 + r.want_dx) << r.what;
        EXPECT_EQ(r16(CS_LIST + 4), (r.base + (r.piece_pattern & 0xFF)) & 0xFFFF) << r.what;
        EXPECT_EQ(pel_ram_r8(&g_pel_cutscene->ram, CS_LIST + 2), 5u) << r.what;
        EXPECT_EQ(pel_ram_r8(&g_pel_cutscene->ram, CS_LIST + 3), 1u) << r.what;
        // A pattern is 32 bytes and the address wraps at 64 KB, which drops the flip bit: 0x0900 x
        // 32 is 0x12000, so the upload lands at 0x2000, as for base 0x0100.
        const u32 at = (r.base * 32) & 0xFFE0;
        EXPECT_EQ(pel_vram16(&g_pel_cutscene->vdp, at), 0xA0A1u)
            << r.what << ": the frame's patterns at base x 32";
        EXPECT_EQ(pel_vram16(&g_pel_cutscene->vdp, at + 2), 0xB0B1u) << r.what;
    }
    // A paced object whose timer is running neither steps nor uploads.
    fixture(50, 100, 0x0100, 2, 0, {0x10, 0x20});
    // This is the timer word for selector 2; while it is not zero the object holds its position.
    w16(0xFF0AF4, 1);
    gs_vram_clear(0x2000, 8);
    u32 link = 1;
    cs_draw_object(CS_OBJECTS, CS_LIST, &link);
    EXPECT_EQ(r16(CS_OBJECTS + 8), 0u);
    EXPECT_EQ(r16(CS_LIST), 101u);
    EXPECT_EQ(pel_vram16(&g_pel_cutscene->vdp, 0x2000), 0u);
}

TEST_F(PelStory, PiecesStopAtTheListEnd) {
    // 65,535 pieces: 80 entries, nothing past the list, the link byte of the last 0.
    fixture(50, 100, 0x0100, 2, 0, {0x10});
    // A step would also change the position word in the record, which lies outside the list, and
    // fail the byte comparison below.
    w16(0xFF0AF4, 1); // no upload
    w16(TABLE + 0x100, 0xFFFE);
    std::vector<u8> before(g_pel_cutscene->ram.b, g_pel_cutscene->ram.b + 0x10000);
    cs_draw_objects(1);
    for (u32 a = 0; a < 0x10000; a++) {
        const u32 at = 0xFF0000 + a;
        if (at >= CS_LIST && at < CS_LIST + 640) continue;
        ASSERT_EQ(g_pel_cutscene->ram.b[a], before[a]) << std::hex << at;
    }
    // A link names the next entry and 0 ends the chain, so entry 78 points to 79 and entry 79, the
    // last of 80, to nothing.
    EXPECT_EQ(pel_ram_r8(&g_pel_cutscene->ram, CS_LIST + 8 * 79 + 3), 0u);
    EXPECT_EQ(pel_ram_r8(&g_pel_cutscene->ram, CS_LIST + 8 * 78 + 3), 79u);
    EXPECT_EQ(pel_vram16(&g_pel_cutscene->vdp, 0xF800 + 8 * 79), r16(CS_LIST + 8 * 79));
}

TEST_F(PelStory, BobTextAndCap) {
    for (u32 k = 0; k < 4; k++) w16(CS_OBJECTS + 18 * k + 2, 0);
    cs_bob(4, 0x246B0, 0x100, 540, 5);
    for (u32 k = 0; k < 4; k++) {
        // The phase is a byte offset into a sine table of 1,024 words, hence the even mask 0x7FE
        // and the halving for the index. Object 1 has 256 + 540 = 796, entry 398. The last
        // argument, 5, is the shift behind the factor 32.
        const u32 ph = (0x100 + k * 540) & 0x7FE;
        const s32 want = ((s32(pel_story_kit_sine(int(ph / 2))) * 32) >> 16) + s32(100 + 10 * k);
        EXPECT_EQ(r16(CS_OBJECTS + 18 * k + 2), u32(want) & 0xFFFF) << k;
    }
    // A full turn is 0x800, so a quarter turn is 0x200.
    EXPECT_EQ(cs_cosine(0), cs_sine(0x200));
    // Text: a space 0, letters from the base, other characters by (ch - 65) & 0xFF.
    gs_clear(0xFF2000, 0x200);
    cs_draw_text(0xFF2000, 0x246D0, 0xE780);
    EXPECT_EQ(r16(0xFF2000), 0xE780u + ('O' - 'A'));
    EXPECT_EQ(r16(0xFF2000 + 2 * 4), 0u);
    EXPECT_EQ(r16(0xFF2000 + 128), 0xE780u + ('T' - 'A'));
    // The cap is the number of bytes from the address to the end of work RAM: 0x1000000 - 0xFF0F7E
    // = 0xF082.
    EXPECT_EQ(cs_cap(0xFF0F7E), 0xF082u);
    EXPECT_EQ(cs_cap(0xFFFFFF), 1u);
}

TEST_F(PelStory, ScreensLoadInChunksAfterWaits) {
    // The kit's two-map screen: M = 0x2000, N = 0x300 words: one chunk.
    gs_vram_clear(0, 0x10000);
    const int f0 = g_frames;
    cs_load_screen(0x23F90);
    EXPECT_EQ(g_frames - f0, 1);
    // The unpacked block holds two maps of 0x1000 bytes, which go to 0xC000 and 0xE000, and then
    // the patterns, which go to 0.
    EXPECT_EQ(pel_vram16(&g_pel_cutscene->vdp, 0xC000), r16(CS_UNPACK));
    EXPECT_EQ(pel_vram16(&g_pel_cutscene->vdp, 0xC000 + 0x1000 - 2), r16(CS_UNPACK + 0x1000 - 2));
    EXPECT_EQ(pel_vram16(&g_pel_cutscene->vdp, 0xE000), r16(CS_UNPACK + 0x1000));
    EXPECT_EQ(pel_vram16(&g_pel_cutscene->vdp, 0), r16(CS_UNPACK + 0x2000));
    // 7,000 words: chunks of 3,200, 3,200 and 600, each after a frame change.
    std::vector<int> seen;
    g_on_frame = [&] {
        int n = 0;
        while (n < 7000 && pel_vram16(&g_pel_cutscene->vdp, u32(n) * 2) == 0x5A5Au) n++;
        seen.push_back(n);
    };
    gs_vram_clear(0, 0x10000);
    for (u32 i = 0; i < 7000; i++) w16(0xFF2000 + 2 * i, 0x5A5A);
    cs_dma_chunked(7000, 0xFF2000, 0);
    // The callback holds a reference to the local vector and must be gone before the test returns,
    // or a later frame wait would write to a dead object.
    g_on_frame = nullptr;
    EXPECT_EQ(seen, (std::vector<int>{0, 3200, 6400}));
    EXPECT_EQ(pel_vram16(&g_pel_cutscene->vdp, 6999 * 2), 0x5A5Au);
    EXPECT_EQ(pel_vram16(&g_pel_cutscene->vdp, 7000 * 2), 0u);
}

// ---- the story -------------------------------------------------------------------------

class PelStoryRun : public StoryRig {
  protected:
    std::vector<int> scenes; // object scene of each frame
    int pad_from = -1, pad_to = -1;
    u16 pad_bits = 0;
    void SetUp() override {
        StoryRig::SetUp();
        g_on_frame = [this] {
            // The hook can run while no scene session exists; such frames count as scene 0, which
            // seen() leaves out.
            scenes.push_back(g_pel_cutscene ? scene_of_objects() : 0);
            // The window is half open, so from n to n + 1 presses for a single frame; the defaults
            // of -1 press nothing.
            g_pad = g_frames >= pad_from && g_frames < pad_to ? pad_bits : 0;
        };
    }
    std::set<int> seen(void) const {
        std::set<int> s;
        for (int v : scenes)
            if (v >= 1 && v <= 5) s.insert(v);
        return s;
    }
};

TEST_F(PelStoryRun, GateOneConditionOffAtATime) {
    struct row {
        const char *what;
        int special, demo, step, act, new_game, graphics;
        bool plays;
    } rows[] = {
        {"all hold", 0, 0, 1, 0, 1, 1, true},
        {"after a special stage", 1, 0, 1, 0, 1, 1, false},
        {"the attract demo", 0, 1, 1, 0, 1, 1, false},
        {"progress step 2", 0, 0, 2, 0, 1, 1, false},
        {"option act", 0, 0, 1, 1, 1, 1, false},
        {"a loaded game", 0, 0, 1, 0, 0, 1, false},
        {"the older look off", 0, 0, 1, 0, 1, 0, false},
    };
    for (const row &r : rows) {
        g_frames = 0;
        scenes.clear();
        // Each row sets all six conditions again, because the values of the row before stay in the
        // game's variables, options and settings.
        gv_wr(GV_special_return, u32(r.special));
        gv_wr(GV_demo_mode, u32(r.demo));
        gv_wr(GV_progress_step, u16(r.step));
        const char *argv[2] = {"brisvane", "--act=1"};
        options_set_args(r.act ? 2 : 1, const_cast<char **>(argv));
        g_new_game = r.new_game;
        settings.pelmora_graphics = r.graphics;
        settings_set_live_for_test(&settings);
        pad_from = 0, pad_to = 100000, pad_bits = 0x0800; // Start at once: a short story
        pel_port_story();
        EXPECT_EQ(g_frames > 0, r.plays) << r.what;
        pel_lock(1);
        EXPECT_EQ(pel_lock(0), 0) << r.what << ": the lock is given back";
    }
}

TEST_F(PelStoryRun, LeftAloneLastsItsSteps) {
    pel_port_story();
    const int waits[5] = {49, 43, 71, 51, 78};
    int want = 50;
    // A scene lasts its own wait plus 934 frames, and 50 more fall outside the scenes: 292 + 5 x
    // 934 + 50 = 5,012.
    for (int w : waits) want += w + 2 + 16 + 900 + 16;
    EXPECT_EQ(g_frames, want);
    EXPECT_EQ(seen(), (std::set<int>{1, 2, 3, 4, 5}));
    EXPECT_NE(g_sound.find("c17 "), std::string::npos) << "the story music";
    ASSERT_GE(g_sound.size(), 10u);
    EXPECT_EQ(g_sound.substr(g_sound.size() - 10), "c225 c226 ");
}

TEST_F(PelStoryRun, StartAndB) {
    // Scene 1 lasts 49 + 934 frames; scene 2's loop starts 43 + 18 frames later.
    const int in_scene2 = 983 + 43 + 18 + 100;
    struct row {
        const char *what;
        u16 bits;
        std::set<int> want;
    } rows[] = {
        {"Start ends the story", 0x0800, {1, 2}},
        {"B goes on", 0x0100, {1, 2, 3, 4, 5}},
        {"Start with B ends", 0x0900, {1, 2}},
    };
    for (const row &r : rows) {
        g_frames = 0;
        scenes.clear();
        pad_from = in_scene2, pad_to = in_scene2 + 1, pad_bits = r.bits;
        pel_port_story();
        EXPECT_EQ(seen(), r.want) << r.what;
        if (r.want.size() == 2) {
            // Start cuts the rest of the loop but not what follows it: the scene's closing 16
            // frames and the 50 outside the scenes still run, 1,210 in all.
            EXPECT_EQ(g_frames, in_scene2 + 16 + 50) << r.what;
        }
    }
}

TEST_F(PelStoryRun, MenuMusicStops) {
    pad_from = 0, pad_to = 100000, pad_bits = 0x0800;
    pel_port_story();
    EXPECT_EQ(g_calls, "c226 ") << "the older music plays the menu: 0xE2";
    g_calls.clear();
    // With the older music off, the stop depends on the CD: a playing track is faded over 22,050
    // frames, and with none playing no call is made.
    settings.pelmora_music = 0;
    settings_set_live_for_test(&settings);
    g_cd_playing = 1;
    pel_port_story();
    EXPECT_EQ(g_calls, "fade22050 ");
    g_calls.clear();
    g_cd_playing = 0;
    pel_port_story();
    EXPECT_EQ(g_calls, "");
}

} // namespace
