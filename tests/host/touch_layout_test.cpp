// Touch controls without a window: the layout for window sizes and densities, the choice of
// what a landing finger holds, sliding between face buttons, the stick, the once-a-frame poll,
// menu mode, the prompt while the controls are off, and the redraw answer.
#include "host/touch.h"

#include "host/options.h"
#include "host/settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class Touch : public ::testing::Test {
  protected:
    void SetUp() override {
        options_reset_for_test();
        settings_reset_for_test();
        touch_reset_for_test();
    }
    void TearDown() override { touch_reset_for_test(); }

    // Lays out 1280 x 720 at an unknown DPI (u = 6.4 px) and turns the controls on.
    void on_1280(void) {
        touch_set_window(1280, 720, 0);
        touch_set_enabled(1);
    }
    static void centre(int place, float *x, float *y) {
        ASSERT_TRUE(touch_place(place, x, y, nullptr, nullptr));
    }
    // Polls and returns the report.
    static touch_report poll(u32 t = 0) {
        touch_report r{};
        touch_poll(t, &r);
        return r;
    }
};

TEST_F(Touch, UnitFollowsTheWindowAndTheDisplayDensity) {
    struct {
        int w, h;
        float dpi, unit;
    } const cases[] = {
        {1280, 720, 0, 6.4f},       // unknown: 0.75 of fit (8.533)
        {1280, 720, 39.9f, 6.4f},   // implausible
        {1280, 720, 1201, 6.4f},    // implausible
        {1280, 720, 96, 4.26667f},  // 1.1 mm is below fit / 2
        {1280, 720, 160, 6.92913f}, // 1.1 mm
        {1280, 720, 300, 8.53333f}, // 1.1 mm is above fit
        {680, 1000, 0, 3.4f},       // fit by width: 680 / 150 = 4.533
        {3000, 340, 0, 3.75f},      // fit by height: 340 / 68 = 5
    };
    for (const auto &c : cases) {
        touch_reset_for_test();
        touch_set_window(c.w, c.h, c.dpi);
        EXPECT_NEAR(touch_unit(), c.unit, 1e-3) << c.w << "x" << c.h << " at " << c.dpi;
    }
}

TEST_F(Touch, PlacesAtAUnitOf6Point4) {
    touch_set_window(1280, 720, 0);
    const float u = 6.4f, W = 200, H = 112.5f;
    struct {
        int place;
        float cx, cy, hw, hh;
    } const cases[] = {
        {TOUCH_DPAD, 38, H - 17.5f, 13, 13},        {TOUCH_STICK, 15.5f, H - 38, 11, 11},
        {TOUCH_A, W - 46, H - 13, 6.5f, 6.5f},      {TOUCH_B, W - 30, H - 17, 6.5f, 6.5f},
        {TOUCH_C, W - 14, H - 23, 6.5f, 6.5f},      {TOUCH_X, W - 49, H - 28, 5, 5},
        {TOUCH_Y, W - 34.5f, H - 32, 5, 5},         {TOUCH_Z, W - 20, H - 37.5f, 5, 5},
        {TOUCH_L, 14.5f, H - 57.25f, 9.5f, 4.25f},  {TOUCH_R, W - 14.5f, H - 50.25f, 9.5f, 4.25f},
        {TOUCH_START, W - 14.5f, 7.2f, 9.5f, 3.7f}, {TOUCH_SELECT, W - 36.5f, 7.2f, 9.5f, 3.7f},
        {TOUCH_PROMPT, W / 2, H - 9.5f, 21, 4.3f},
    };
    for (const auto &c : cases) {
        float cx, cy, hw, hh;
        ASSERT_TRUE(touch_place(c.place, &cx, &cy, &hw, &hh));
        EXPECT_NEAR(cx, c.cx * u, 1e-2) << c.place;
        EXPECT_NEAR(cy, c.cy * u, 1e-2) << c.place;
        EXPECT_NEAR(hw, c.hw * u, 1e-3) << c.place;
        EXPECT_NEAR(hh, c.hh * u, 1e-3) << c.place;
    }
    float ax, ay, ar;
    touch_place(TOUCH_A, &ax, &ay, &ar, nullptr);
    EXPECT_NEAR(ax, 985.6f, 1e-3);
    EXPECT_NEAR(ay, 636.8f, 1e-3);
    EXPECT_NEAR(ar, 41.6f, 1e-3);
    EXPECT_FALSE(touch_place(13, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(Touch, NoLayoutMeansFingersAreIgnored) {
    EXPECT_FALSE(touch_place(0, nullptr, nullptr, nullptr, nullptr));
    touch_set_window(0, 720, 0);
    touch_set_window(1280, -1, 0);
    EXPECT_EQ(touch_unit(), 0.0f);
    touch_set_enabled(1);
    touch_finger(1, 1, TOUCH_DOWN, 985, 636, 0);
    touch_report r = poll();
    EXPECT_EQ(r.held, 0);
    EXPECT_EQ(r.landed, 0);
}

TEST_F(Touch, LandingFingersHoldTheirControls) {
    on_1280();
    const float u = 6.4f;
    struct {
        int place;
        float dx, dy; // units from the place's centre
        u16 bits;
    } const cases[] = {
        {TOUCH_A, 0, 0, 0x0400},      {TOUCH_B, 0, 0, 0x0100},
        {TOUCH_C, 0, 0, 0x0200},      {TOUCH_X, 0, 0, 0x0040},
        {TOUCH_Y, 0, 0, 0x0020},      {TOUCH_Z, 0, 0, 0x0010},
        {TOUCH_L, 0, 0, 0x0008},      {TOUCH_R, 0, 0, 0x0080},
        {TOUCH_START, 0, 0, 0x0800},  {TOUCH_SELECT, 0, 0, 0x0001},
        {TOUCH_L, 11.6f, 0, 0x0008}, // inside the 2.2 u margin
        {TOUCH_DPAD, 10, 0, 0x8000},  {TOUCH_DPAD, 10, 10, 0xA000},
        {TOUCH_DPAD, 0, 10, 0x2000},  {TOUCH_DPAD, -10, 10, 0x6000},
        {TOUCH_DPAD, -10, 0, 0x4000}, {TOUCH_DPAD, -10, -10, 0x5000},
        {TOUCH_DPAD, 0, -10, 0x1000}, {TOUCH_DPAD, 10, -10, 0x9000},
        {TOUCH_DPAD, 2, 1, 0}, // dead centre
        {TOUCH_STICK, 0, 0, 0},
    };
    for (const auto &c : cases) {
        touch_release();
        poll();
        float x, y;
        centre(c.place, &x, &y);
        touch_finger(7, 1, TOUCH_DOWN, x + c.dx * u, y + c.dy * u, 0);
        touch_report r = poll();
        EXPECT_EQ(r.held, c.bits) << c.place << " " << c.dx << "," << c.dy;
        EXPECT_EQ(r.landed, 1) << c.place;
        touch_finger(7, 1, TOUCH_UP, 0, 0, 0);
    }
    // Far from everything: tracked, holds nothing, did not land on a control.
    touch_release();
    poll();
    touch_finger(7, 2, TOUCH_DOWN, 640, 300, 0);
    touch_report r = poll();
    EXPECT_EQ(r.held, 0);
    EXPECT_EQ(r.landed, 0);
}

TEST_F(Touch, AFingerSlidesAcrossFaceButtonsButNeverToTheDpad) {
    on_1280();
    float ax, ay, bx, by, dx, dy;
    centre(TOUCH_A, &ax, &ay);
    centre(TOUCH_B, &bx, &by);
    centre(TOUCH_DPAD, &dx, &dy);
    // Between A and B, a little nearer to B.
    touch_finger(1, 5, TOUCH_DOWN, ax + (bx - ax) * 0.55f, ay + (by - ay) * 0.55f, 0);
    EXPECT_EQ(poll().held, 0x0100);
    touch_finger(1, 5, TOUCH_MOVE, ax, ay, 0);
    touch_report r = poll();
    EXPECT_EQ(r.held, 0x0400);
    EXPECT_EQ(r.pressed, 0x0400);
    touch_finger(1, 5, TOUCH_MOVE, dx, dy, 0); // onto the d-pad: nothing
    EXPECT_EQ(poll().held, 0);
    touch_finger(1, 5, TOUCH_UP, dx, dy, 0);
    EXPECT_EQ(poll().held, 0);
}

TEST_F(Touch, StickAnchorsAndDeflection) {
    on_1280();
    const float u = 6.4f;
    float sx, sy;
    centre(TOUCH_STICK, &sx, &sy);
    // Landing 5 units from the centre anchors there: no deflection at first.
    touch_finger(1, 1, TOUCH_DOWN, sx + 5 * u, sy, 0);
    touch_report r = poll();
    EXPECT_EQ(r.stick_x, 0);
    EXPECT_EQ(r.stick_y, 0);
    touch_finger(1, 1, TOUCH_MOVE, sx + 5 * u + 3.5f * u, sy, 0);
    EXPECT_NEAR(poll().stick_x, 16383, 1);
    touch_finger(1, 1, TOUCH_UP, 0, 0, 0);
    // Landing 10 units out anchors at the centre and deflects at once.
    touch_finger(1, 2, TOUCH_DOWN, sx, sy + 10 * u, 0);
    r = poll();
    EXPECT_EQ(r.stick_x, 0);
    EXPECT_EQ(r.stick_y, 32767);
    // Dragged 14 units away: full deflection, not more.
    touch_finger(1, 2, TOUCH_MOVE, sx - 14 * u, sy, 0);
    r = poll();
    EXPECT_EQ(r.stick_x, -32767);
    EXPECT_EQ(r.stick_y, 0);
    touch_finger(1, 2, TOUCH_UP, 0, 0, 0);
    r = poll();
    EXPECT_EQ(r.stick_x, 0);
    EXPECT_EQ(r.held, 0);
}

TEST_F(Touch, ATapBetweenPollsIsSeenOnce) {
    on_1280();
    float x, y;
    centre(TOUCH_START, &x, &y);
    touch_finger(3, 1, TOUCH_DOWN, x, y, 0);
    touch_finger(3, 1, TOUCH_UP, x, y, 0);
    touch_report r = poll();
    EXPECT_EQ(r.held, 0x0800);
    EXPECT_EQ(r.pressed, 0x0800);
    EXPECT_EQ(r.landed, 1);
    r = poll();
    EXPECT_EQ(r.held, 0);
    EXPECT_EQ(r.pressed, 0);
    EXPECT_EQ(r.landed, 0);
}

TEST_F(Touch, FingersAreTrackedByDeviceAndIdUpToTen) {
    on_1280();
    float ax, ay, bx, by;
    centre(TOUCH_A, &ax, &ay);
    centre(TOUCH_B, &bx, &by);
    // The same finger id on two devices is two fingers.
    touch_finger(1, 1, TOUCH_DOWN, ax, ay, 0);
    touch_finger(2, 1, TOUCH_DOWN, bx, by, 0);
    EXPECT_EQ(poll().held, 0x0500);
    touch_finger(2, 1, TOUCH_UP, bx, by, 0);
    EXPECT_EQ(poll().held, 0x0400);
    // A down of a finger already down starts it again where it is now.
    touch_finger(1, 1, TOUCH_DOWN, bx, by, 0);
    EXPECT_EQ(poll().held, 0x0100);
    // A move of an unknown finger is ignored.
    touch_finger(9, 9, TOUCH_MOVE, ax, ay, 0);
    EXPECT_EQ(poll().held, 0x0100);
    touch_release();
    EXPECT_EQ(poll().held, 0);
    // Ten far-away fingers fill every record; the eleventh, on A, is ignored.
    for (int i = 0; i < 10; ++i) touch_finger(4, i, TOUCH_DOWN, 640, 300, 0);
    touch_finger(4, 10, TOUCH_DOWN, ax, ay, 0);
    EXPECT_EQ(poll().held, 0);
    touch_finger(4, 0, TOUCH_UP, 640, 300, 0);
    touch_finger(4, 10, TOUCH_DOWN, ax, ay, 0);
    EXPECT_EQ(poll().held, 0x0400);
}

TEST_F(Touch, MenuModeDropsTheSystemButtons) {
    on_1280();
    float x, y, ax, ay;
    centre(TOUCH_START, &x, &y);
    centre(TOUCH_A, &ax, &ay);
    touch_finger(1, 1, TOUCH_DOWN, x, y, 0);
    touch_finger(1, 2, TOUCH_DOWN, ax, ay, 0);
    EXPECT_EQ(poll().held, 0x0C00);
    touch_set_menu(1);
    EXPECT_EQ(poll().held, 0x0400);
    // In menu mode START cannot be pressed; the finger left holding nothing stays so.
    touch_finger(1, 3, TOUCH_DOWN, x, y, 0);
    touch_report r = poll();
    EXPECT_EQ(r.held, 0x0400);
    EXPECT_EQ(r.landed, 0);
    touch_set_menu(0);
    touch_finger(1, 1, TOUCH_MOVE, x, y, 0);
    EXPECT_EQ(poll().held, 0x0400);
}

TEST_F(Touch, PromptWhileTheControlsAreOff) {
    touch_set_window(1280, 720, 0);
    float px, py;
    centre(TOUCH_PROMPT, &px, &py);
    touch_report r = poll(0);
    EXPECT_FALSE(touch_shown());
    // A tap anywhere shows the prompt.
    touch_finger(1, 1, TOUCH_DOWN, 100, 100, 1000);
    touch_poll(1000, &r);
    EXPECT_TRUE(touch_shown());
    EXPECT_EQ(r.enable, 0);
    // A tap elsewhere restarts its time; at 4.5 s from that tap it is gone.
    touch_finger(1, 2, TOUCH_DOWN, 100, 100, 3000);
    touch_poll(7000, &r);
    EXPECT_TRUE(touch_shown());
    touch_poll(7500, &r);
    EXPECT_FALSE(touch_shown());
    // The mouse's finger never shows it.
    touch_finger(TOUCH_MOUSE_DEVICE, 0, TOUCH_DOWN, 100, 100, 8000);
    touch_poll(8000, &r);
    EXPECT_FALSE(touch_shown());
    // A second tap on the prompt within 4.5 s asks for the controls.
    touch_finger(1, 3, TOUCH_DOWN, 100, 100, 9000);
    touch_finger(1, 4, TOUCH_DOWN, px + 20, py, 10000);
    touch_poll(10000, &r);
    EXPECT_EQ(r.enable, 1);
    EXPECT_FALSE(touch_shown());
    touch_poll(10001, &r);
    EXPECT_EQ(r.enable, 0);
    // Turned on: fingers count, the held bits never include anything from before.
    touch_set_enabled(1);
    touch_poll(10002, &r);
    EXPECT_TRUE(touch_shown());
    EXPECT_EQ(r.held, 0);
}

TEST_F(Touch, PromptOpacityFadesInItsLastHalfSecond) {
    touch_set_window(1280, 720, 0);
    touch_finger(1, 1, TOUCH_DOWN, 100, 100, 0);
    struct {
        u32 t;
        float opacity;
    } const cases[] = {{0, 1}, {3999, 1}, {4000, 1}, {4250, 0.5f}, {4499, 0.002f}, {4500, 0}};
    for (const auto &c : cases) {
        touch_report r;
        touch_poll(c.t, &r);
        int on, menu, stick;
        u16 held;
        float sx, sy, prompt;
        touch_pic_state(&on, &menu, &held, &stick, &sx, &sy, &prompt);
        EXPECT_NEAR(prompt, c.opacity, 1e-3) << c.t;
        EXPECT_EQ(touch_shown(), c.opacity > 0) << c.t;
    }
}

TEST_F(Touch, EnablingDropsFingersAndLatches) {
    on_1280();
    float ax, ay;
    centre(TOUCH_A, &ax, &ay);
    touch_finger(1, 1, TOUCH_DOWN, ax, ay, 0);
    touch_set_enabled(0);
    touch_report r = poll();
    EXPECT_EQ(r.held, 0);
    EXPECT_EQ(r.pressed, 0);
    EXPECT_EQ(r.landed, 0);
    touch_set_enabled(1);
    touch_finger(1, 1, TOUCH_MOVE, ax, ay, 0); // the dropped finger is unknown now
    EXPECT_EQ(poll().held, 0);
}

TEST_F(Touch, PollAsksForARedrawWhenWhatIsShownChanges) {
    on_1280();
    touch_report r;
    EXPECT_EQ(touch_poll(0, &r), 1); // on differs from the start
    // No atlas yet: drawing will paint one.
    EXPECT_EQ(touch_poll(1, &r), 1);
    float ax, ay;
    centre(TOUCH_A, &ax, &ay);
    touch_finger(1, 1, TOUCH_DOWN, ax, ay, 2);
    EXPECT_EQ(touch_poll(2, &r), 1);
    touch_set_window(1000, 600, 0);
    EXPECT_EQ(touch_poll(3, &r), 1);
    touch_set_enabled(0);
    EXPECT_EQ(touch_poll(4, &r), 1);
    // Off without a prompt: nothing to draw.
    EXPECT_EQ(touch_poll(5, &r), 0);
    touch_set_window(1280, 720, 0);
    EXPECT_EQ(touch_poll(6, &r), 0);
}

} // namespace
