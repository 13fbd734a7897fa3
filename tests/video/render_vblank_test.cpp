// The vertical-blank latch, the framebuffer-change handshake in each change mode (through the
// platform's frame cycle, as the game waits in SCL_DisplayFrame), and the sprite library calls.
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "video/bge.h"
#include "video/render.h"
#include "video/spe.h"

#include "tests/support/scene.h"
#include "tests/support/test_args.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The displayed framebuffer's dot at (x, y).
u16 shown_dot(int x, int y) {
    u16 *fb = render_spe_display_fb(nullptr, nullptr);
    return fb[size_t(y) * SPE_FB_PITCH + size_t(x)];
}

class Handshake : public ::testing::Test {
  protected:
    void SetUp() override {
        scene_reset(0);
        scene_use_platform(1);
    }
    void TearDown() override { scene_use_platform(0); }
    // One game frame: a list with one rectangle at column x, then the wait for the blank.
    u32 game_frame(int x) {
        scene_rect(x, 10, x + 7, 17, 0xFFFF);
        const u32 f0 = platform_frame_count();
        SCL_DisplayFrame();
        return platform_frame_count() - f0;
    }
};

struct mode_case {
    u32 interval;
    u32 blanks;  // vertical blanks one game frame takes
    bool erases; // a change clears what the framebuffer held before
    u8 change_mode;
};

TEST_F(Handshake, ChangeModesTakeTheirBlanksAndEraseAsAsked) {
    const mode_case cases[] = {
        {1, 1, true, 0}, {2, 2, true, 1}, {0x8002, 2, false, 1}, {3, 3, true, 1}};
    for (const mode_case &c : cases) {
        SCOPED_TRACE(c.interval);
        scene_reset(0);
        SCL_SetFrameInterval(c.interval);
        EXPECT_EQ(g_rspe.change_mode, c.change_mode);
        // Frames draw the rectangle at 40, 80, 120, 160: each list is shown one change after
        // it was drawn.
        for (int i = 0; i < 4; i++) EXPECT_EQ(game_frame(40 * (i + 1)), c.blanks);
        // Make sure the last change has been made (one more blank shows the list of frame 4).
        game_frame(200);
        EXPECT_EQ(shown_dot(161, 12), 0xFFFF);
        // The framebuffer now shown last held the list of frame 2 (x 80): without erase it
        // is still there under the new one.
        EXPECT_EQ(shown_dot(81, 12) == 0xFFFF, !c.erases);
        EXPECT_NE(shown_dot(121, 12), 0xFFFF); // frame 3's list is in the other framebuffer
    }
}

// The displayed framebuffer index after one more blank.
int disp_after(void (*blank)(void)) {
    blank();
    render_frame_facts f;
    render_facts(&f);
    return f.disp;
}

TEST_F(Handshake, ManualModesChangeOnlyWhenTheGameEndsItsFrame) {
    for (u32 iv : {0xFFFFu, 0xFFFEu}) {
        SCOPED_TRACE(iv);
        scene_reset(0);
        SCL_SetFrameInterval(iv);
        EXPECT_EQ(g_rspe.change_mode, iv == 0xFFFF ? 2 : 3);
        // Each game frame takes one blank; its change is armed there and made at the next
        // blank, drawing the list then in SPE VRAM.
        EXPECT_EQ(game_frame(40), 1u);
        render_frame_facts f;
        render_facts(&f);
        const int d0 = f.disp;
        EXPECT_EQ(game_frame(80), 1u);
        render_facts(&f);
        EXPECT_NE(f.disp, d0);
        const int d1 = disp_after(platform_vsync); // the change armed by frame 2
        EXPECT_NE(d1, f.disp);
        // Blanks while the game does not wait change nothing.
        EXPECT_EQ(disp_after(platform_vsync), d1);
        EXPECT_EQ(disp_after(platform_vsync), d1);
        EXPECT_EQ(game_frame(120), 1u);
        EXPECT_EQ(game_frame(160), 1u); // draws 160 over the back framebuffer's 80
        platform_vsync();               // shows it
        EXPECT_EQ(shown_dot(161, 12), 0xFFFF);
        EXPECT_EQ(shown_dot(81, 12) == 0xFFFF, iv == 0xFFFF);
    }
}

TEST_F(Handshake, AChangeArmedAtOneBlankIsMadeAtTheNext) {
    SCL_SetFrameInterval(0xFFFF);
    scene_rect(40, 10, 47, 17, 0xFFFF);
    g_rklib.change_requested = 1;
    SCL_VblankEnd(); // arms
    EXPECT_EQ(g_rklib.change_requested, 0);
    render_frame(); // the request becomes armed; nothing changes yet
    render_frame_facts f0;
    render_facts(&f0);
    render_frame(); // the change: the list is drawn into the back framebuffer
    render_frame_facts f1;
    render_facts(&f1);
    EXPECT_NE(f0.disp, f1.disp);
}

TEST_F(Handshake, AnUnacknowledgedChangeGivesUpAfter257BlanksWithOneWarning) {
    SCL_SetFrameInterval(1);
    platform_set_vblank_out(nullptr);
    testing::internal::CaptureStderr();
    const u32 f0 = platform_frame_count();
    SCL_DisplayFrame();
    const u32 n = platform_frame_count() - f0;
    SCL_DisplayFrame();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(n, 257u);
    EXPECT_EQ(g_rklib.change_requested, 0);
    const std::string msg = "SCL_DisplayFrame: frame change never acknowledged";
    const size_t at = err.find(msg);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(msg, at + 1), std::string::npos);
}

TEST(Latch, EveryNthBlankLatchesTheStagedStateAndItsRegisters) {
    scene_reset(0);
    SCL_SetFrameInterval(2);
    g_rklib.blank_count = 0;
    g_rklib.width = 352;
    g_rklib.latch = 1;
    g_rklib.special_prio[0] = 1;
    g_rklib.special_prio[4] = 3;
    g_rklib.offset_enable = 0x21;
    g_rklib.offset_select = 0x20;
    g_rklib.offset_a[0] = 0x1F0; // negative 9-bit red
    g_rklib.offset_b[2] = 0x40;
    g_rklib.screen_prio[2] = 7;
    g_rklib.groups = BGE_GRP_SPRITE_CTRL | BGE_GRP_COLOUR_OFFSET | BGE_GRP_SCREEN_PRIO;
    SCL_VblankStart(); // first blank of two: nothing
    EXPECT_NE(g_rlive.width, 352);
    EXPECT_NE(g_rlive.screen_prio[2], 7);
    SCL_VblankStart();
    EXPECT_EQ(g_rlive.width, 352);
    EXPECT_EQ(g_rklib.latch, 0);
    EXPECT_EQ(g_rklib.groups, 0);
    EXPECT_EQ(g_rlive.screen_prio[2], 7);
    EXPECT_EQ(g_rlive.offset_b[2], 0x40);
    EXPECT_EQ(mem_r16(MEM_BGE_REGS + BGE_REG_SPECIAL_PRIO), 0x301);
    EXPECT_EQ(mem_r16(MEM_BGE_REGS + BGE_REG_OFFSET_ENABLE), 0x21);
    EXPECT_EQ(mem_r16(MEM_BGE_REGS + BGE_REG_OFFSET_SELECT), 0x20);
    EXPECT_EQ(mem_r16(MEM_BGE_REGS + BGE_REG_OFFSET_A), 0x1F0);
    EXPECT_EQ(mem_r16(MEM_BGE_REGS + BGE_REG_OFFSET_B + 4), 0x40);
    // The registers the game writes directly win at the next frame.
    mem_w16(MEM_BGE_REGS + BGE_REG_OFFSET_A + 2, 0x0123);
    mem_w16(MEM_BGE_REGS + BGE_REG_SPECIAL_PRIO, 0x0002);
    render_frame();
    EXPECT_EQ(g_rlive.offset_a[1], 0x123);
    EXPECT_EQ(g_rlive.special_prio[0], 2);
    EXPECT_EQ(g_rlive.special_prio[4], 0);
}

TEST(Latch, EveryNModeRequestsTheEraseOneBlankBeforeTheChange) {
    scene_reset(0);
    SCL_SetFrameInterval(2);
    g_rklib.change_requested = 1;
    g_rklib.blank_count = 1; // as after the first blank's latch
    SCL_VblankEnd();         // count 1 >= interval - 1: erase requested, no change yet
    EXPECT_EQ(g_rklib.change_requested, 1);
    g_rklib.blank_count = 2;
    SCL_VblankEnd();
    EXPECT_EQ(g_rklib.change_requested, 0);
    EXPECT_EQ(g_rklib.blank_count, 0);
}

TEST(SpriteCalls, InitialTvModeAndEraseWindow) {
    scene_reset(0);
    mem_w16(MEM_SPE_VRAM, 0x1234);
    g_rspe.interval = 7;
    SPR_Initial(MEM_HWRAM + 0x2000);
    EXPECT_EQ(mem_r32(MEM_HWRAM + 0x2000), 0x25C00000u);
    EXPECT_EQ(mem_r16(MEM_SPE_VRAM), 0x8000);
    EXPECT_EQ(g_rspe.erase_color, 0x8000);
    EXPECT_EQ(g_rspe.interval, 7);
    EXPECT_EQ(g_rspe.erase_at_change, 1);

    struct tv {
        u32 mode, res, il;
        int w, h, fb8, interlace;
    };
    const tv tvs[] = {{1, 2, 0, 352, 224, 1, 0},
                      {0, 7, 0, 704, 240, 0, 0},
                      {3, 4, 1, 640, 448, 1, 1},
                      {2, 9, 2, 320, 224, 0, 1},
                      {0x10005, 1, 0, 320, 240, 0, 0}};
    for (const tv &t : tvs) {
        SCOPED_TRACE(t.mode * 100 + t.res);
        SPR_SetTvMode(t.mode, t.res, t.il);
        EXPECT_EQ(g_rspe.width, t.w);
        EXPECT_EQ(g_rspe.height, t.h);
        EXPECT_EQ(g_rspe.fb8, t.fb8);
        EXPECT_EQ(g_rspe.interlace, t.interlace);
        EXPECT_EQ(g_rklib.double_interlace, t.il ? 8 : 0);
    }

    SPR_SetTvMode(0, 0, 0);
    SPR_SetEraseData(0x8000, 5, 0, 330, 223);
    EXPECT_EQ(g_rspe.erase_x1, 0);
    EXPECT_EQ(g_rspe.erase_x2, 327);
    EXPECT_EQ(g_rspe.erase_y2, 223);
    SPR_SetTvMode(1, 0, 1); // 8-bit, double interlace
    SPR_SetEraseData(0x12, 20, 10, 639, 447);
    EXPECT_EQ(g_rspe.erase_x1, 16);
    EXPECT_EQ(g_rspe.erase_x2, 639);
    EXPECT_EQ(g_rspe.erase_y1, 5);
    EXPECT_EQ(g_rspe.erase_y2, 223);
    EXPECT_EQ(render_spe_live(), &g_rspe);
    EXPECT_EQ(render_bge_live(), &g_rlive);
}

TEST(SpriteCalls, FrameIntervalSetsBothStates) {
    scene_reset(0);
    struct fi {
        u32 v;
        int mode, erase_flag, interval, erase_at_change;
    };
    const fi cases[] = {{1, 0, 1, 1, 1},           {0x8001, 0, 0, 1, 1},
                        {2, 1, 1, 2, 1},           {0x8002, 1, 0, 2, 0},
                        {0xFFFF, 2, 0, 0xFFFF, 0}, {0xFFFE, 3, 0, 0xFFFE, 0},
                        {0x1FFFF, 2, 0, 0xFFFF, 0}};
    for (const fi &c : cases) {
        SCOPED_TRACE(c.v);
        SCL_SetFrameInterval(c.v);
        EXPECT_EQ(g_rklib.change_mode, c.mode);
        EXPECT_EQ(g_rspe.change_mode, c.mode);
        EXPECT_EQ(g_rklib.erase_flag, c.erase_flag);
        EXPECT_EQ(g_rklib.interval, c.interval);
        EXPECT_EQ(g_rspe.interval, c.interval);
        EXPECT_EQ(g_rspe.erase_at_change, c.erase_at_change);
    }
}

} // namespace
