// The act frame end: the drawing passes in frame_flags' order (re-read after each pass), the
// pause screen's entries (digits, hidden places, time limit, map markers), the Start release
// it waits for, the ways it closes, and the cheat shortcuts.
#include "tests/game/program/act_rig.h"
#include "game/program/program.h"

#include "game/objects/sprobj.h"
#include "game/world/sprscript.h"
#include "game/world/world.h"
#include "video/spe.h"
#include "game/records/gvars.h"

#include <functional>

namespace {

using namespace act_rig;

constexpr u32 LIST5 = 0x200; // byte offset of list 5 in the fixture's script image
constexpr u16 DIGIT_BASE = 100;
constexpr u16 START = 0x0800;

u32 entry(u32 k) {
    return GT_sprscript_area.addr + LIST5 + SPRSCRIPT_ENTRY_SIZE * k;
}
bool hidden(u32 k) {
    return (mem_r16(entry(k) + SPRSCRIPT_ENTRY_X) & 0x1000) != 0;
}
s32 digit(u32 k) {
    return (static_cast<s32>(mem_r16(entry(k) + SPRSCRIPT_ENTRY_FRAME)) - DIGIT_BASE) / 24;
}

// What pad_buttons holds at each blank: a function of the blank's number.
std::function<u16(u32)> g_pad;
void blank_with_pad(void) {
    g_blanks++;
    gv_wr(GV_vblank_done, 1);
    if (g_pad) gv_wr(GV_pad_buttons, g_pad(g_blanks));
}

class ActFrame : public ActRig {
  protected:
    void SetUp() override {
        ActRig::SetUp();
        // These acts have no hero in the draw order: his collision walk is held off, as in a
        // frozen challenge run (it would stop the game for want of his entry).
        g_port_calls.port_rp_challenge_frozen = [] { return 1; };
        mem_w32(gt_at(GT_plane_map_src, 0), 0x060E6D80u);
        mem_w32(gt_at(GT_plane_map_src, 1), 0x060EAD80u);
        G_InitFrameVars();
        // Sprite-script list 5: an odd offset (made even by the reader), the score digit's
        // frame giving the digit base, every entry starting hidden with bits 0xF007 set.
        mem_w16(GT_sprscript_area.addr + SPRSCRIPT_FILE_LIST5, LIST5 | 1);
        for (u32 k = 0; k < 20; k++) mem_w16(entry(k) + SPRSCRIPT_ENTRY_X, 0xF00F);
        mem_w16(entry(2) + SPRSCRIPT_ENTRY_FRAME, DIGIT_BASE);
        mem_w16(entry(14) + SPRSCRIPT_ENTRY_FRAME, 777);
        gv_wr(GV_map_layout, 0x1A);
        gv_wr(GV_pause_layout_seen, 0);
        gv_wr(GV_frame_flags, 0);
        g_pad = nullptr;
        platform_set_vblank_in(blank_with_pad);
        for (u16 &m : g_act_pause_cheat_masks) m = 0;
        g_log.clear();
    }
    void TearDown() override {
        g_pad = nullptr;
        for (u16 &m : g_act_pause_cheat_masks) m = 0;
        ActRig::TearDown();
    }
    // Opens the pause with Start, holds it for held frames, releases, presses again: one
    // whole pause; the frames it took.
    u32 pause_once(u32 held = 3, u32 released = 4) {
        const u32 from = g_blanks;
        g_pad = [=](u32 b) -> u16 {
            const u32 i = b - from;
            // The opening fade's 30 frames come first.
            return i <= 30 + held || i > 30 + held + released ? START : 0;
        };
        gv_wr(GV_pad_buttons, START);
        gv_wr(GV_pause_start_prev, 0);
        G_Kor_FrameEnd();
        return g_blanks - from;
    }
};

TEST_F(ActFrame, PassesFollowTheFlagsReReadAfterEachPass) {
    install_table_logging({{0x06066430u, "logic"},
                           {0x06034700u, "water"},
                           {0x060375B8u, "list3"},
                           {0x06035C0Cu, "bridges"},
                           {0x060340E0u, "scenery"},
                           {0x060331B8u, "sprites"},
                           {0x060375A0u, "list2"},
                           {0x060357C4u, "effects"}});
    struct pass_case {
        u32 flags;
        u32 cleared_by_water; // bits the water pass clears from frame_flags
        std::vector<std::string> want;
    };
    const pass_case cases[] = {
        {0xFFFFFFFFu,
         0,
         {"logic", "water", "list3", "bridges", "scenery", "sprites", "list2", "effects", "scenery",
          "sprites"}},
        {0, 0, {}},
        {0x04, 0, {"water", "scenery", "effects", "scenery"}},
        {0x48, 0, {"list3", "sprites", "list2", "sprites"}},
        {0x90, 0, {"bridges"}},
        // A pass that changes the word changes the passes after it.
        {0x4C, 0x08, {"water", "scenery", "sprites", "effects", "scenery", "sprites"}},
        {0x44, 0x40, {"water", "scenery", "effects", "scenery"}},
    };
    for (const pass_case &c : cases) {
        gv_wr(GV_frame_flags, c.flags);
        static u32 s_clear;
        s_clear = c.cleared_by_water;
        g_routine_seen = [](const char *name) {
            if (std::string(name) == "water")
                gv_wr(GV_frame_flags, gv_rd(GV_frame_flags) & ~s_clear);
        };
        g_log.clear();
        G_Kor_FrameEnd();
        EXPECT_EQ(g_log, c.want) << std::hex << c.flags;
    }
}

// A frame whose rain wants more commands than the list has room for (every one of the 1024
// drops in view): the HUD, drawn last over everything, still gets all its commands, the lives
// face last before the end command, and the rain takes what is left.
TEST_F(ActFrame, AFullFrameKeepsItsHud) {
    install_table_logging({{0x06034700u, "water"}, {0x060340E0u, "scenery"}});
    constexpr u32 ROOM = 512; // commands below 0x060AC5F0, the end command's place among them
    // The HUD: entry 0 and entries 1 to 10 (sprite_count 10), then one world sprite.
    for (u32 i = 0; i <= 11; i++)
        ASSERT_EQ(world_sprite_entry(GT_sprite_table.addr + 8 * i, static_cast<u16>(0x100 + i),
                                     0x05, static_cast<u8>(i < 11 ? i + 1 : 0), 0xC6A0,
                                     static_cast<u16>(0x100 + 8 * i)),
                  1);
    gv_wr(GV_sprite_count, 10);
    // Rain that never ends, no new drops, 1024 live drops in view.
    gv_wr(GV_weather_mode, 1);
    gv_wr(GV_weather_total, -1);
    gv_wr(GV_weather_buildup, 0);
    gv_wr(GV_weather_count, 0);
    gv_wr(GV_plane_scroll_x, 0);
    gv_wr(GV_plane_scroll_y, 0);
    for (u32 i = 0; i < GT_weather_particle.count; i++) {
        const u32 d = gt_at(GT_weather_particle, i);
        mem_w16(d + 0, 20);
        mem_w16(d + 2, 0);
        mem_w16(d + 4, 0);
        mem_w16(d + 6, 8);
        mem_w32(d + 8, 60 + i % 200);
        mem_w32(d + 12, 40 + i % 100);
    }
    gv_wr(GV_frame_flags, 0x44); // water and scenery (logged), effects, both sprite passes
    v3d_warn_reset();
    G_Kor_FrameEnd();
    G_Spe_EndCommandList();
    const u32 n = gv_rd(GV_spe_cmd_count);
    ASSERT_EQ(n, ROOM);
    auto cmd = [&](u32 k) { return GT_spe_cmd_list.addr + 32 * k; };
    EXPECT_EQ(mem_r16(cmd(n - 1) + SPE_OFF_CTRL), SPE_CTRL_END);
    // The lives face, then the ten HUD entries before it, last first, every one on top.
    EXPECT_EQ(mem_r16(cmd(n - 2) + SPE_OFF_SRCA), 0x5540);
    EXPECT_EQ(mem_r16(cmd(n - 2) + SPE_OFF_COLR), 0x7100);
    for (u32 k = 0; k < 10; k++) {
        const u32 c = cmd(n - 12 + k);
        EXPECT_EQ(mem_rs16(c + SPE_OFF_YA), static_cast<s16>(0x100 + 10 - k - 128)) << k;
        EXPECT_EQ(mem_r16(c + SPE_OFF_COLR) & 0x7000, 0x7000) << k;
    }
    // Before the HUD: the chain's twelve commands (mode 0), then raindrops up to the room.
    EXPECT_EQ(mem_r16(cmd(n - 13) + SPE_OFF_SIZE), 0x0108) << "a raindrop";
}

TEST_F(ActFrame, SceneryHalvesFollowTheFrameCounter) {
    gv_wr(GV_vram_image_base, 0x25C10000u);
    gv_wr(GV_frame_flags, 0x20);
    for (u32 frames : {4u, 7u}) {
        gv_wr(GV_screen_frames, frames);
        G_Kor_FrameEnd();
        const bool odd = frames & 1;
        EXPECT_EQ(mem_r32(0x060F6DA0u), odd ? 2048u : 0u);
        EXPECT_EQ(mem_r32(0x060F6DA4u), 0x25C10000u - (odd ? 0x4000u : 0x8000u));
    }
}

TEST_F(ActFrame, ScoreDigitsHideTheirLeadingPlaces) {
    struct score_case {
        u16 score;
        std::vector<bool> hidden_2_to_7;
        std::vector<s32> digits_2_to_6;
    };
    const score_case cases[] = {
        {0, {true, true, true, true, true, true}, {0, 0, 0, 0, 0}},
        {5, {true, true, true, true, false, false}, {0, 0, 0, 0, 5}},
        {10, {true, true, true, false, false, false}, {0, 0, 0, 1, 0}},
        {9999, {true, false, false, false, false, false}, {0, 9, 9, 9, 9}},
        {12345, {false, false, false, false, false, false}, {1, 2, 3, 4, 5}},
    };
    for (const score_case &c : cases) {
        gv_wr(GV_score, c.score);
        pause_once();
        for (u32 k = 2; k <= 7; k++)
            EXPECT_EQ(hidden(k), c.hidden_2_to_7[k - 2]) << c.score << " entry " << k;
        for (u32 k = 2; k <= 6; k++)
            EXPECT_EQ(digit(k), c.digits_2_to_6[k - 2]) << c.score << " entry " << k;
        // Shown entries lose the bits 0xF007; the others keep the hide bit.
        for (u32 k = 2; k <= 7; k++)
            if (!hidden(k)) {
                EXPECT_EQ(mem_r16(entry(k)) & 0xF007, 0) << k;
            }
    }
}

TEST_F(ActFrame, TimeShowsUpToTheLimitThenNineFiftyNineWithTheMark) {
    struct time_case {
        u16 frames;
        s32 m, tens, units;
        bool mark;
    };
    const time_case cases[] = {
        {0, 0, 0, 0, false},     {3599, 0, 5, 9, false}, {3600, 1, 0, 0, false},
        {35940, 9, 5, 9, false}, {35941, 9, 5, 9, true}, {65535, 9, 5, 9, true},
    };
    for (const time_case &c : cases) {
        gv_wr(GV_act_time, c.frames);
        pause_once();
        EXPECT_EQ(digit(9), c.m) << c.frames;
        EXPECT_EQ(digit(10), 10) << c.frames;
        EXPECT_EQ(digit(11), c.tens) << c.frames;
        EXPECT_EQ(digit(12), c.units) << c.frames;
        EXPECT_EQ(hidden(13), !c.mark) << c.frames;
        if (c.mark) {
            EXPECT_EQ(digit(13), 11);
        }
    }
}

TEST_F(ActFrame, ContinuesAndMedalsAndTheDigitBaseOfTheLayout) {
    gv_wr(GV_continues, 0);
    gv_wr(GV_medal_count, 7);
    pause_once();
    EXPECT_TRUE(hidden(0));
    EXPECT_EQ(digit(1), 7);
    gv_wr(GV_continues, 3);
    pause_once();
    EXPECT_FALSE(hidden(0));
    EXPECT_EQ(digit(0), 3);
    // The base is taken once per layout: a changed frame word counts only after a new layout.
    mem_w16(entry(2) + SPRSCRIPT_ENTRY_FRAME, 200);
    gv_wr(GV_continues, 1);
    pause_once();
    EXPECT_EQ(gv_rd(GV_pause_digit_frame), DIGIT_BASE);
    gv_wr(GV_map_layout, 0x2A);
    mem_w16(entry(2) + SPRSCRIPT_ENTRY_FRAME, 200);
    pause_once();
    EXPECT_EQ(gv_rd(GV_pause_digit_frame), 200u);
    EXPECT_EQ(gv_rd(GV_pause_layout_seen), 0x2Au);
}

TEST_F(ActFrame, MapMarkersTakeTheFirstFiveQualifyingSlots) {
    // Slots: a free one (X 0), a shot (kind 5), then six birds; the sixth is left out.
    struct slot_case {
        u32 slot;
        s16 x, y;
        u8 kind;
    };
    const slot_case slots[] = {{0, 0, 40, 1},    {1, 400, 40, 5}, {2, 400, 80, 1}, {5, -8, 12, 4},
                               {9, 100, 100, 2}, {20, 36, 4, 3},  {40, 800, 8, 1}, {86, 12, 12, 2}};
    for (const slot_case &s : slots) {
        const u32 a = gt_at(GT_sprobj, s.slot);
        mem_w16(a + SPROBJ_X, static_cast<u16>(s.x));
        mem_w16(a + SPROBJ_Y, static_cast<u16>(s.y));
        mem_w8(a + SPROBJ_KIND, s.kind);
    }
    mem_w16(GT_player_rec.addr + 8, 1000);
    mem_w16(GT_player_rec.addr + 16, static_cast<u16>(-40));
    pause_once();
    const s16 want[5][2] = {{400 / 4 + 984, 80 / 4 + 320},
                            {-8 / 4 + 984, 12 / 4 + 320},
                            {100 / 4 + 984, 100 / 4 + 320},
                            {36 / 4 + 984, 4 / 4 + 320},
                            {800 / 4 + 984, 8 / 4 + 320}};
    for (u32 i = 0; i < 5; i++) {
        EXPECT_EQ(mem_rs16(entry(14 + i)), want[i][0]) << i;
        EXPECT_EQ(mem_rs16(entry(14 + i) + 2), want[i][1]) << i;
        EXPECT_EQ(mem_r16(entry(14 + i) + SPRSCRIPT_ENTRY_FRAME), 777) << i;
    }
    EXPECT_EQ(mem_rs16(entry(19)), 1000 / 4 + 984);
    EXPECT_EQ(mem_rs16(entry(19) + 2), -40 / 4 + 320);

    // Two birds: the three entries left over are hidden.
    for (const slot_case &s : slots) mem_w16(gt_at(GT_sprobj, s.slot) + SPROBJ_X, 0);
    mem_w16(gt_at(GT_sprobj, 3) + SPROBJ_X, 40);
    mem_w8(gt_at(GT_sprobj, 3) + SPROBJ_KIND, 1);
    mem_w16(gt_at(GT_sprobj, 4) + SPROBJ_X, 44);
    mem_w8(gt_at(GT_sprobj, 4) + SPROBJ_KIND, 1);
    pause_once();
    EXPECT_FALSE(hidden(14));
    EXPECT_FALSE(hidden(15));
    for (u32 k = 16; k <= 18; k++) EXPECT_TRUE(hidden(k)) << k;

    // Boss acts and the final stage show none, and no player marker.
    for (u16 layout : {0x1C, 0x6C, 0x8A}) {
        gv_wr(GV_map_layout, layout);
        for (u32 k = 14; k <= 19; k++) mem_w16(entry(k), 0);
        pause_once();
        for (u32 k = 14; k <= 19; k++) EXPECT_TRUE(hidden(k)) << std::hex << layout << " " << k;
    }
}

TEST_F(ActFrame, PauseWaitsForStartToBeReleasedAndDoesNotReopenWhileHeld) {
    // 30 frames of fade, then one frame per pass: the held frames, the released ones, and the
    // closing press's 25-frame fade.
    EXPECT_EQ(pause_once(3, 4), 30u + 3 + 4 + 1 + 25);
    EXPECT_EQ(gv_rd(GV_pause_state), -10);
    EXPECT_EQ(pause_once(10, 1), 30u + 10 + 1 + 1 + 25);
    // Start still held at the next step: no new pause.
    const u32 before = g_blanks;
    g_pad = [](u32) -> u16 { return START; };
    G_Kor_FrameEnd();
    EXPECT_EQ(g_blanks, before);
    EXPECT_EQ(gv_rd(GV_pause_state), -10);
    // Released for one step, then pressed: it opens again.
    gv_wr(GV_pad_buttons, 0);
    G_Kor_FrameEnd();
    EXPECT_EQ(pause_once(), 30u + 3 + 4 + 1 + 25);
}

TEST_F(ActFrame, NoPauseInTheDemoAndTheBlendLevelComesBack) {
    gv_wr(GV_demo_mode, 1);
    gv_wr(GV_pad_buttons, START);
    G_Kor_FrameEnd();
    EXPECT_EQ(g_blanks, 0u);
    EXPECT_EQ(gv_rd(GV_pause_state), 0);
    gv_wr(GV_demo_mode, 0);
    gv_wr(GV_title_demo, 1);
    gv_wr(GV_blend_level, 77);
    static s32 s_blend_seen;
    s_blend_seen = 0;
    g_pad = [](u32 b) -> u16 {
        if (b == 40) s_blend_seen = gv_rd(GV_blend_level);
        return b <= 33 || b > 37 ? START : 0;
    };
    gv_wr(GV_pause_start_prev, 0);
    G_Kor_FrameEnd();
    EXPECT_EQ(s_blend_seen, 255);
    EXPECT_EQ(gv_rd(GV_blend_level), 77);
    EXPECT_EQ(gv_rd(GV_title_demo), 0u);
}

TEST_F(ActFrame, PauseFrameDrawsThePicture) {
    static u16 s_texture;
    static u32 s_from;
    g_pad = [](u32 b) -> u16 {
        b -= s_from;
        if (b == 32) s_texture = mem_r16(gt_at(GT_spe_cmd_list, 2) + SPE_OFF_SRCA);
        return b <= 33 || b > 37 ? START : 0;
    };
    for (u16 layout : {0x1A, 0x8A}) {
        s_texture = 0;
        s_from = g_blanks;
        gv_wr(GV_map_layout, layout);
        gv_wr(GV_pad_buttons, START);
        gv_wr(GV_pause_start_prev, 0);
        G_Kor_FrameEnd();
        EXPECT_EQ(s_texture, layout == 0x8A ? 0x61A8 : 0x2AD8);
    }
    const u32 cmd = gt_at(GT_spe_cmd_list, 2);
    EXPECT_EQ(mem_r16(cmd + SPE_OFF_CTRL), 0);
    EXPECT_EQ(mem_r16(cmd + SPE_OFF_PMOD), 0x08A0);
    EXPECT_EQ(mem_r16(cmd + SPE_OFF_COLR), 0x4500);
    EXPECT_EQ(mem_r16(cmd + SPE_OFF_SIZE), 0x28E0);
}

TEST_F(ActFrame, SoftResetWhilePausedSkipsTheDrawingPasses) {
    install_table_logging({{0x06034700u, "water"}});
    gv_wr(GV_frame_flags, 0xFFFFFFFFu);
    g_pad = [](u32 b) -> u16 {
        if (b == 35) gv_wr(GV_soft_reset, 1);
        return START;
    };
    gv_wr(GV_pad_buttons, START);
    G_Kor_FrameEnd();
    EXPECT_EQ(gv_rd(GV_pause_state), -10);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(g_blanks, 35u);
}

TEST_F(ActFrame, CheatShortcutsCloseThePauseAfterTheirEffect) {
    const u16 masks[6] = {0x0010, 0x0020, 0x0040, 0x0080, 0x0008, 0x1000};
    struct cheat_case {
        int region;
        u32 cheat_mode;
        int which; // -1 none held
        u16 step, lives;
        s16 medals;
        // after
        u16 act_done, step_after, lives_after, gems_after;
        s16 medals_after;
    };
    const cheat_case cases[] = {
        {0, 10, 0, 5, 3, 0, 1, 5, 3, 0, 0},   // end the act
        {0, 10, 1, 5, 3, 0, 1, 7, 3, 0, 0},   // two steps on
        {0, 10, 1, 20, 3, 0, 1, 21, 3, 0, 0}, // at most 21
        {2, 10, 1, 20, 3, 0, 0, 20, 3, 0, 0}, // JP: only up to step 19
        {2, 10, 2, 19, 3, 0, 1, 20, 3, 0, 0}, // step 20
        {0, 10, 3, 5, 8, 0, 0, 5, 9, 0, 0},   // a life while at most 8
        {0, 10, 3, 5, 9, 0, 0, 5, 9, 0, 0},
        {0, 10, 4, 5, 3, 8, 0, 5, 3, 0, 9}, // a medal while at most 8
        {0, 10, 5, 5, 3, 0, 0, 5, 3, 7, 0}, // all gems
        {0, 9, 0, 5, 3, 0, 0, 5, 3, 0, 0},  // the sequence not complete: nothing
        {2, 20, 0, 5, 3, 0, 0, 5, 3, 0, 0}, // JP: another code result
    };
    for (u32 i = 0; i < 6; i++) g_act_pause_cheat_masks[i] = masks[i];
    for (const cheat_case &c : cases) {
        port_answer_region(c.region);
        gv_wr(GV_cheat_mode, c.cheat_mode);
        gv_wr(GV_progress_step, c.step);
        gv_wr(GV_lives, static_cast<s16>(c.lives));
        gv_wr(GV_medal_count, c.medals);
        gv_wr(GV_act_done, 0);
        gv_wr(GV_emerald_count, 0);
        static u16 s_mask;
        s_mask = masks[c.which];
        const u32 from = g_blanks;
        static u32 s_from;
        s_from = from;
        // Opened, Start released, then the cheat button held until the pause closes (or a
        // second Start closes it when no shortcut is on).
        g_pad = [](u32 b) -> u16 {
            const u32 k = b - s_from;
            if (k <= 31) return START;
            if (k <= 33) return 0;
            return k <= 36 ? s_mask : START;
        };
        gv_wr(GV_pad_buttons, START);
        gv_wr(GV_pause_start_prev, 0);
        G_Kor_FrameEnd();
        EXPECT_EQ(gv_rd(GV_pause_state), -10);
        EXPECT_EQ(gv_rd(GV_act_done), c.act_done) << c.which;
        EXPECT_EQ(gv_rd(GV_progress_step), c.step_after) << c.which;
        EXPECT_EQ(gv_rd(GV_lives), static_cast<s16>(c.lives_after)) << c.which;
        EXPECT_EQ(gv_rd(GV_emerald_count), c.gems_after) << c.which;
        EXPECT_EQ(gv_rd(GV_medal_count), c.medals_after) << c.which;
        if (c.which == 5) {
            EXPECT_EQ(gv_rd(GV_special_prize_mode), 1u);
        }
    }
}

TEST_F(ActFrame, GiveUpClearsTheClockAndCloses) {
    port_calls_set_answer_for_test("port_rp_give_up", 1);
    gv_wr(GV_act_time, 500);
    gv_wr(GV_pad_buttons, START);
    G_Kor_FrameEnd();
    EXPECT_EQ(gv_rd(GV_act_time), 0);
    EXPECT_EQ(gv_rd(GV_pause_state), -10);
    EXPECT_EQ(g_blanks, 30u); // the opening fade only
}

} // namespace
