// Event polling: keys and virtual controllers pushed through SDL's queue give the pad word, the
// hot keys, the L+R switch, the overlay's actions and repeat, and the captures of new
// bindings; the input script's timing, bad lines and limit.
#include "host/input.h"

#include "host/controls.h"
#include "host/frame.h"
#include "host/log.h"
#include "host/options.h"
#include "host/overlay.h"
#include "host/platform.h"
#include "host/settings.h"
#include "host/touch.h"

#include "tests/support/fuzz_seed.h"
#include "tests/support/input_rig.h"
#include "tests/support/odd_file.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_args.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts on across the tests of one process, as no set-up resets it, so "script-0", "script-1" and
// so on stay distinct names.
int s_seeds; // fuzz seeds written so far

bool contains(const std::string &hay, const std::string &needle) {
    return hay.find(needle) != std::string::npos;
}

// The frame number the input script is looked up with. SetUp hands fake_frame() to the input code,
// so a test jumps to a frame by setting this and needs no real frames to pass.
u32 s_frame;
u32 fake_frame(void) {
    return s_frame;
}

// The rig's clock counts nanoseconds, so 400 * MS is 400 ms. Time moves where a test adds to
// g_rig_clock, which lets it stop one millisecond short of a limit.
constexpr u64 MS = 1000000ull;

// A virtual game controller with SDL's button and axis numbering.
struct vpad {
    // Device index at the time of attaching. SDL renumbers devices as others go, so detach() looks
    // the device up by its instance id and not by this.
    int index = -1;
    SDL_Joystick *joy = nullptr;

    // Adds a virtual device with 6 axes, 21 buttons and no hats, and maps button N to SDL's
    // controller button N, so tests can pass SDL_CONTROLLER_BUTTON_* straight to button(). A
    // failed ASSERT leaves only this function, not the test that called it.
    void attach() {
        index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        char guid[64];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
        std::string map = std::string(guid) +
                          ",Test Pad,a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,"
                          "leftstick:b7,rightstick:b8,leftshoulder:b9,rightshoulder:b10,"
                          "dpup:b11,dpdown:b12,dpleft:b13,dpright:b14,misc1:b15,paddle1:b16,"
                          "paddle2:b17,paddle3:b18,paddle4:b19,touchpad:b20,leftx:a0,lefty:a1,"
                          "rightx:a2,righty:a3,lefttrigger:+a4,righttrigger:+a5,";
        // SDL answers 1 for a new mapping and 0 for one that replaces an entry with the same GUID,
        // as a second pad may do; only a negative answer is a failure.
        ASSERT_GE(SDL_GameControllerAddMapping(map.c_str()), 0) << SDL_GetError();
        joy = SDL_JoystickOpen(index);
        ASSERT_NE(joy, nullptr) << SDL_GetError();
        // Triggers rest at the bottom of their axis, whichever mapping SDL picks.
        trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
        trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    }
    // A trigger's axis runs over its whole range: -32768 is released and 32767 fully pressed. A
    // value of 0 would be half way, not at rest.
    void trigger(int a, int on) { axis(a, on ? 32767 : -32768); }
    // Does nothing when called again, which TearDown relies on: a test may have detached one of
    // the pads itself. The instance id is read before the close, since the handle is gone
    // afterwards.
    void detach() {
        if (!joy) return;
        SDL_JoystickID id = SDL_JoystickInstanceID(joy);
        SDL_JoystickClose(joy);
        joy = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    // Sets the virtual device's state only; SDL passes it on when it next updates its joysticks,
    // so a test polls before it looks at the result. Several changes before one poll count as made
    // together.
    void button(int b, int down) { SDL_JoystickSetVirtualButton(joy, b, down ? 1 : 0); }
    void axis(int a, int v) { SDL_JoystickSetVirtualAxis(joy, a, static_cast<s16>(v)); }
};

// Each test gets its own save directory, clock and frame number, and feeds the input code through
// SDL: keys and fingers as pushed events, controllers as virtual devices. The usual order is to
// queue changes, call poll(), then check the pad word, the overlay or the settings file.
class Input : public ::testing::Test {
  protected:
    scratch_dir dir{"input"};
    test_args cmdline;
    // Adding a pad may move the others in memory, so a reference from add_pad() holds until the
    // next add_pad() call. The test with nine pads goes through pads[2] for that reason.
    std::vector<vpad> pads;

    static void SetUpTestSuite() { input_rig_sdl(); }
    // The clock and the frame source are put in place after the rig's reset and before start(), so
    // that start-up already runs on the test's time.
    void SetUp() override {
        input_rig_reset();
        g_rig_clock = 1000 * MS;
        s_frame = 0;
        input_set_clock_for_test(rig_now);
        input_set_frame_for_test(fake_frame);
        start({});
    }
    // The pads go before the drain, because detaching them makes SDL queue removal events that
    // would otherwise reach the next test's first poll.
    void TearDown() override {
        for (vpad &p : pads) p.detach();
        pads.clear();
        drain();
        input_rig_reset();
    }
    // Pumping first brings waiting device events into the queue, where the flush can drop them; a
    // flush alone would miss those SDL has not queued yet.
    void drain() {
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // Starts the settings and controls with a fresh command line. It does not reset the input or
    // close the overlay, so a test can change a binding half way and carry on from the same row.
    // It captures stderr itself, and googletest allows one such capture at a time, so it must not
    // be called inside a test's own.
    void start(std::vector<std::string> args) {
        // The scripts the tests read are the input script's fuzz seeds.
        for (const std::string &a : args)
            if (a.rfind("--input=", 0) == 0) {
                // The 8 characters of "--input=" are cut off, which leaves the script's path.
                const std::string text = read_text_file(a.substr(8));
                fuzz_seed_write("input_script", "script-" + std::to_string(s_seeds++), text.data(),
                                text.size());
            }
        args.insert(args.begin(), "--savedir=" + dir.path);
        cmdline.set(args);
        testing::internal::CaptureStderr();
        settings_startup();
        controls_startup();
        testing::internal::GetCapturedStderr();
        // Events queued before this point are lost, so keys have to be pushed after start().
        drain();
    }
    // Queues one key event without polling, so that several can arrive in the same poll. The event
    // carries the key symbol and no scancode, so what is tested here goes by the symbol.
    void key(s32 sym, int down, u16 mod = 0, int repeat = 0) {
        SDL_Event e = {};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = static_cast<u8>(repeat);
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // Press and release arrive in one poll: enough for what acts on the press, but the key is no
    // longer down when the poll returns. Use hold() where the key must still be down at the end of
    // a poll.
    void tap(s32 sym) {
        key(sym, 1);
        key(sym, 0);
        poll();
    }
    void poll() { platform_poll_events(); }
    // Down for one poll, then up.
    void hold(s32 sym) {
        key(sym, 1);
        poll();
        key(sym, 0);
        poll();
    }
    // The poll lets the input code see the new device and open it, so the pad can be used as soon
    // as this returns.
    vpad &add_pad() {
        pads.emplace_back();
        pads.back().attach();
        poll();
        return pads.back();
    }
    // Reads the file afresh on each call, so it shows what has been saved up to that moment.
    std::string file() { return read_text_file(dir / "settings.cfg"); }
};

TEST_F(Input, KeysGiveThePadWord) {
    // Keys pushed in this order before a single poll, and the pad word they give together.
    struct chord {
        std::vector<s32> keys;
        u16 word;
    };
    // Opposite directions do not combine: up wins over down and left over right. Others add their
    // bits: right 0x8000 and down 0x2000 give 0xA000, and Return's 0x0800 joins the 0x0070 of A, S
    // and D. F1 opens the overlay and Q has no binding, so both give 0.
    const chord chords[] = {
        {{SDLK_UP, SDLK_DOWN}, 0x1000},
        {{SDLK_LEFT, SDLK_RIGHT}, 0x4000},
        {{SDLK_RIGHT, SDLK_DOWN}, 0xA000},
        {{SDLK_z}, 0x0600},
        {{SDLK_x, SDLK_c}, 0x0100},
        {{SDLK_RETURN, SDLK_a, SDLK_s, SDLK_d}, 0x0870},
        {{SDLK_F1}, 0},
        {{SDLK_q}, 0},
    };
    for (const chord &c : chords) {
        for (s32 k : c.keys) key(k, 1);
        poll();
        EXPECT_EQ(platform_pad_buttons(0), c.word) << c.keys[0];
        EXPECT_EQ(platform_pad_buttons(1), 0);
        for (s32 k : c.keys) key(k, 0);
        poll();
        EXPECT_EQ(platform_pad_buttons(0), 0);
        // The F1 row leaves the overlay open. Left so, it would keep the word at 0 and the Q row
        // after it would prove nothing.
        if (platform_overlay_is_open()) tap(SDLK_F1);
    }
    // 0 stands for the keyboard; the later tests expect 1 after a controller and 2 after a finger.
    EXPECT_EQ(platform_last_device(), 0);
    EXPECT_EQ(platform_pad_connected(0), 1);
    EXPECT_EQ(platform_pad_connected(1), 0);
    EXPECT_EQ(platform_pad_buttons(2), 0);

    platform_set_in_game(1);
    key(SDLK_c, 1);
    poll();
    EXPECT_EQ(platform_pad_buttons(0), 0) << "menu_back gives nothing in a game";
    key(SDLK_c, 0);
    poll();

    // The script and the keys combine, and up still wins.
    write_text_file(dir / "script.txt", "0 2000\n");
    // A script is read once, at the first request for its buttons, so the input is reset before
    // another one is named.
    input_reset_for_test();
    start({"--input=" + (dir / "script.txt")});
    // The script holds down, 0x2000, from frame 0. With the key's 0x1000 the sum would be 0x3000,
    // but the rule for opposite directions is applied after the two are joined and leaves 0x1000.
    key(SDLK_UP, 1);
    poll();
    EXPECT_EQ(platform_pad_buttons(0), 0x1000);
    key(SDLK_UP, 0);
    poll();
    EXPECT_EQ(platform_pad_buttons(0), 0x2000);
}

TEST_F(Input, SeventeenthKeyIsNotRecorded) {
    // Sixteen keys without a binding, enough to fill the list of held keys while the pad word
    // stays 0.
    const s32 filler[] = {SDLK_0, SDLK_1, SDLK_2, SDLK_3, SDLK_4, SDLK_5, SDLK_6, SDLK_7,
                          SDLK_8, SDLK_9, SDLK_e, SDLK_r, SDLK_t, SDLK_y, SDLK_u, SDLK_i};
    for (s32 k : filler) key(k, 1);
    key(SDLK_RETURN, 1);
    poll();
    EXPECT_EQ(platform_pad_buttons(0), 0);
    key(SDLK_0, 0);
    key(SDLK_z, 1);
    poll();
    // Return is still down here but was never recorded, so the word is 0x0600 and not 0x0E00: a
    // key that found no place is not taken up later.
    EXPECT_EQ(platform_pad_buttons(0), 0x0600) << "a freed place takes the next key";
}

TEST_F(Input, OverlayEmptiesThePadWordAndHidesHeldButtons) {
    key(SDLK_z, 1);
    poll();
    EXPECT_EQ(platform_pad_buttons(0), 0x0600);
    tap(SDLK_F1);
    ASSERT_EQ(platform_overlay_is_open(), 1);
    EXPECT_EQ(platform_pad_buttons(0), 0);
    // Pressed while the overlay is open, so at the closing both Z, held from before, and X are
    // down and have to stay hidden.
    key(SDLK_x, 1);
    poll();
    tap(SDLK_F1);
    ASSERT_EQ(platform_overlay_is_open(), 0);
    EXPECT_EQ(platform_pad_buttons(0), 0) << "buttons held when it closed stay hidden";
    key(SDLK_RETURN, 1);
    poll();
    EXPECT_EQ(platform_pad_buttons(0), 0x0800) << "other buttons pass at once";
    key(SDLK_z, 0);
    poll();
    key(SDLK_z, 1);
    poll();
    // Return's 0x0800 and the jump key's 0x0600 make 0x0E00. X would add 0x0100 but has not been
    // released since the overlay closed.
    EXPECT_EQ(platform_pad_buttons(0), 0x0E00) << "pressed again, jump passes; X still hidden";
    // Released and pressed again within one poll: the release alone lifts the hiding, even though
    // the key is down both before and after the poll.
    key(SDLK_x, 0);
    key(SDLK_x, 1);
    poll();
    EXPECT_EQ(platform_pad_buttons(0), 0x0F00);
}

TEST_F(Input, HotKeys) {
    SDL_Window *win = SDL_CreateWindow("t", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(win, nullptr) << SDL_GetError();
    input_set_window_for_test(win);
    key(SDLK_F11, 1);
    key(SDLK_F11, 1, 0, 1);
    key(SDLK_F11, 1, 0, 1);
    poll();
    EXPECT_EQ(platform_settings()->fullscreen, 1) << "repeats are ignored";
    EXPECT_TRUE(contains(file(), "fullscreen = 1\n")) << file();
    EXPECT_EQ(platform_pad_buttons(0), 0);
    key(SDLK_F11, 0);
    // Alt+Return switches fullscreen back. Without the modifier, Return would have given 0x0800 in
    // the pad word.
    key(SDLK_RETURN, 1, KMOD_LALT);
    poll();
    EXPECT_EQ(platform_settings()->fullscreen, 0);
    EXPECT_TRUE(contains(file(), "fullscreen = 0\n")) << file();
    EXPECT_EQ(platform_pad_buttons(0), 0) << "Alt+Return is not recorded as held";
    key(SDLK_RETURN, 0);

    // Shift+Escape quits and, with the overlay open, also goes back.
    tap(SDLK_F1);
    tap(SDLK_DOWN);
    tap(SDLK_RETURN);
    // Row N of the first page opens page N + 1, and the first page is 0. One step down is row 1,
    // hence page 2; the other tests' page numbers follow the same way.
    ASSERT_EQ(overlay_page(), 2);
    EXPECT_EQ(platform_should_quit(), 0);
    key(SDLK_ESCAPE, 1, KMOD_RSHIFT);
    poll();
    EXPECT_EQ(platform_should_quit(), 1);
    EXPECT_EQ(overlay_page(), 0);
    // The window is taken from the input code before it is destroyed, so that no later poll uses a
    // dead pointer.
    input_set_window_for_test(nullptr);
    SDL_DestroyWindow(win);
}

TEST_F(Input, OverlayKeysAndRepeats) {
    tap(SDLK_F1);
    ASSERT_EQ(platform_overlay_is_open(), 1);
    key(SDLK_DOWN, 1);
    key(SDLK_DOWN, 1, 0, 1);
    key(SDLK_DOWN, 1, 0, 1);
    poll();
    // The press and its two repeats, all in one poll, move from row 0 to row 3.
    EXPECT_EQ(overlay_sel(), 3) << "each repeat moves";
    key(SDLK_DOWN, 0);
    // A key bound to a direction navigates too; the jump key accepts.
    start({"--key_down=J"});
    tap(SDLK_j);
    EXPECT_EQ(overlay_sel(), 4);
    tap(SDLK_z);
    EXPECT_EQ(overlay_page(), 5) << "GAMEPLAY opened by the jump key";
    tap(SDLK_c);
    EXPECT_EQ(overlay_page(), 0) << "menu_back goes back";
    key(SDLK_RETURN, 1);
    key(SDLK_RETURN, 1, 0, 1);
    poll();
    EXPECT_EQ(overlay_page(), 5) << "a repeat only navigates";
    key(SDLK_RETURN, 0);
    // The first Escape leaves page 5 for the first page, the second closes the overlay from there.
    tap(SDLK_ESCAPE);
    tap(SDLK_ESCAPE);
    EXPECT_EQ(platform_overlay_is_open(), 0);
    // A SETTINGS key that means something inside the overlay does not close it.
    start({"--key_settings=Space"});
    tap(SDLK_SPACE);
    ASSERT_EQ(platform_overlay_is_open(), 1);
    tap(SDLK_SPACE);
    EXPECT_EQ(platform_overlay_is_open(), 1);
    // The overlay opened again on row 4, where the selection was left, so accepting it leads to
    // page 5.
    EXPECT_EQ(overlay_page(), 5) << "Space accepted the selected row";
}

TEST_F(Input, KeyCaptureRules) {
    tap(SDLK_F1);
    // Three rows down is row 3, which opens page 4, the INPUT page.
    for (int i = 0; i < 3; i++) tap(SDLK_DOWN);
    tap(SDLK_RETURN);
    ASSERT_EQ(overlay_page(), 4);
    // The INPUT page's rows: controls 0..13 in order; RIGHT is row 3.
    for (int i = 0; i < 3; i++) tap(SDLK_DOWN);
    ASSERT_EQ(overlay_sel(), CTL_RIGHT);

    // RIGHT has a key: capturing UP's key swaps the two.
    tap(SDLK_RETURN);
    // The kind is 1 while a key is awaited, 2 while controller inputs are, and 0 when no capture
    // runs.
    ASSERT_EQ(capture_kind(), 1);
    // During the capture the arrow key is taken as the new binding and does not move the
    // selection.
    tap(SDLK_UP);
    EXPECT_EQ(capture_kind(), 0);
    EXPECT_EQ(ctl_binding_of(CTL_RIGHT)->key, SDLK_UP);
    EXPECT_EQ(ctl_binding_of(CTL_UP)->key, SDLK_RIGHT);
    overlay_model m;
    overlay_fill_model(&m, 312);
    EXPECT_STREQ(m.hint, "SWAPPED WITH UP");
    EXPECT_TRUE(contains(file(), "key_up = Right\nkey_right = Up\n")) << file();

    // Cleared, then capturing a key another control has takes it from that control.
    tap(SDLK_DELETE);
    EXPECT_EQ(ctl_binding_of(CTL_RIGHT)->key, 0);
    tap(SDLK_RETURN);
    tap(SDLK_RIGHT);
    EXPECT_EQ(ctl_binding_of(CTL_RIGHT)->key, SDLK_RIGHT);
    EXPECT_EQ(ctl_binding_of(CTL_UP)->key, 0);
    overlay_fill_model(&m, 312);
    EXPECT_STREQ(m.hint, "TAKEN FROM UP");

    // Without a key, the SETTINGS key is refused; with one, it swaps.
    tap(SDLK_UP);
    tap(SDLK_UP);
    tap(SDLK_UP);
    // No control has the Up key at this point, yet the arrow keys still navigate: three steps lead
    // from RIGHT, row 3, to UP, row 0.
    ASSERT_EQ(overlay_sel(), CTL_UP);
    tap(SDLK_RETURN);
    tap(SDLK_F1);
    // UP has no key to give in exchange, so taking F1 would have left SETTINGS without one. Both
    // bindings stay as they were.
    EXPECT_EQ(ctl_binding_of(CTL_UP)->key, 0);
    EXPECT_EQ(ctl_binding_of(CTL_SETTINGS)->key, SDLK_F1);
    overlay_fill_model(&m, 312);
    EXPECT_STREQ(m.hint, "IN USE BY SETTINGS");
    EXPECT_EQ(platform_overlay_is_open(), 1) << "the captured F1 does not close the overlay";

    // Escape is captured; its repeats do nothing until it is released.
    tap(SDLK_RETURN);
    key(SDLK_ESCAPE, 1);
    key(SDLK_ESCAPE, 1, 0, 1);
    poll();
    EXPECT_EQ(ctl_binding_of(CTL_UP)->key, SDLK_ESCAPE);
    // Had the repeat been treated as a press, it would have gone back to page 0.
    EXPECT_EQ(overlay_page(), 4);
    key(SDLK_ESCAPE, 0);
    poll();

    // The same key again ends the capture with no note and no write.
    std::string before = file();
    tap(SDLK_RETURN);
    tap(SDLK_ESCAPE);
    EXPECT_EQ(file(), before);
    overlay_fill_model(&m, 312);
    EXPECT_STREQ(m.hint, "ENTER CHANGE   DEL CLEAR   ESC BACK") << "starting it cleared the note";

    // F11 keeps its meaning during a capture and is never captured; time runs out.
    tap(SDLK_RETURN);
    tap(SDLK_F11);
    EXPECT_EQ(capture_kind(), 1);
    g_rig_clock += 2100 * MS;
    poll();
    // A capture lasts 5 s and the seconds left are rounded up: 5000 - 2100 = 2900 ms reads as 3.
    // The next 3000 ms bring the total to 5100 and end it.
    EXPECT_EQ(capture_left(), 3);
    g_rig_clock += 3000 * MS;
    poll();
    EXPECT_EQ(capture_kind(), 0);
    overlay_fill_model(&m, 312);
    EXPECT_STREQ(m.hint, "NOT CHANGED");
    // The note goes 2.5 s after it was set.
    g_rig_clock += 2499 * MS;
    poll();
    overlay_fill_model(&m, 312);
    EXPECT_STREQ(m.hint, "NOT CHANGED");
    g_rig_clock += 1 * MS;
    poll();
    overlay_fill_model(&m, 312);
    EXPECT_STRNE(m.hint, "NOT CHANGED");
}

TEST_F(Input, ControllersGiveThePadWordAndFillSlots) {
    // The controller is opened and logged in the poll inside add_pad(), so the capture has to
    // start before that call.
    testing::internal::CaptureStderr();
    vpad &p = add_pad();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(log, "controller 1: ")) << log;
    EXPECT_TRUE(contains(log, "leftx:a0")) << "the mapping is logged: " << log;
    ASSERT_NE(input_pad(0), nullptr);
    EXPECT_EQ(platform_controller_connected(), 1);

    // One input at a time: -1 in button or axis means that the row does not use it.
    struct press {
        int button, axis, value;
        u16 word;
    };
    // The stick rows lie on both sides of the default dead zone of 16384: -20000 counts as left,
    // -16000 as nothing. SELECT opens the overlay and the trigger alone has no pad bit, so both
    // give 0.
    const press presses[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, -1, 0, 0x2000},
        {SDL_CONTROLLER_BUTTON_A, -1, 0, 0x0600},
        {SDL_CONTROLLER_BUTTON_X, -1, 0, 0x0100},
        {SDL_CONTROLLER_BUTTON_B, -1, 0, 0x0100},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, -1, 0, 0x0040},
        {SDL_CONTROLLER_BUTTON_Y, -1, 0, 0x0020},
        {SDL_CONTROLLER_BUTTON_BACK, -1, 0, 0},
        {-1, SDL_CONTROLLER_AXIS_LEFTX, -20000, 0x4000},
        {-1, SDL_CONTROLLER_AXIS_LEFTX, -16000, 0},
        {-1, SDL_CONTROLLER_AXIS_LEFTY, 20000, 0x2000},
        {-1, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, 0},
    };
    for (const press &q : presses) {
        if (q.button >= 0) p.button(q.button, 1);
        if (q.axis >= 0) p.axis(q.axis, q.value);
        poll();
        EXPECT_EQ(platform_pad_buttons(0), q.word) << q.button << " " << q.axis << " " << q.value;
        if (q.button >= 0) p.button(q.button, 0);
        // Back to rest, which is the bottom of the axis for a trigger and the middle for a stick.
        if (q.axis >= 0) p.axis(q.axis, q.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? -32768 : 0);
        poll();
        // The SELECT row opened the overlay, which would empty the words of the rows after it.
        if (platform_overlay_is_open()) platform_overlay_set(0, ~0u);
        poll();
    }
    EXPECT_EQ(platform_last_device(), 1);

    // The dead zone: 25 % is 8192.
    platform_set_stick_threshold(25);
    // 25 % of 32768 is 8192, so the 9000 below counts as right. A threshold of 0 brings back the
    // default of 16384, and the same 9000 is then too small.
    EXPECT_EQ(input_stick_dead(), 8192);
    p.axis(SDL_CONTROLLER_AXIS_LEFTX, 9000);
    poll();
    EXPECT_EQ(platform_pad_buttons(0), 0x8000);
    platform_set_stick_threshold(0);
    EXPECT_EQ(input_stick_dead(), 16384);
    poll();
    EXPECT_EQ(platform_pad_buttons(0), 0);
    p.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);

    // Eight slots: a ninth controller waits until a slot is freed.
    for (int i = 1; i < 9; i++) add_pad();
    for (int s = 0; s < INPUT_PADS; s++) EXPECT_NE(input_pad(s), nullptr) << s;
    // Kept for the comparison below only; once the pad is gone the pointer must not be used.
    SDL_GameController *third = input_pad(2);
    pads[2].detach();
    testing::internal::CaptureStderr();
    // One poll both frees the slot of the third pad and gives it to the waiting ninth. The log
    // counts slots from 1, so slot 2 is reported as controller 3.
    poll();
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(input_pad(2), nullptr);
    EXPECT_NE(input_pad(2), third);
    EXPECT_TRUE(contains(log, "controller 3: ")) << log;
}

TEST_F(Input, ControllerButtonsInTheOverlay) {
    vpad &p = add_pad();
    p.button(SDL_CONTROLLER_BUTTON_BACK, 1);
    poll();
    ASSERT_EQ(platform_overlay_is_open(), 1) << "SELECT opens the overlay";
    p.button(SDL_CONTROLLER_BUTTON_BACK, 0);
    poll();
    EXPECT_EQ(overlay_device(), 1);
    // Held d-pad: at once, again after 400 ms, then every 120 ms.
    p.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
    poll();
    EXPECT_EQ(overlay_sel(), 1);
    // Each limit is tried 1 ms early and then exactly: the selection goes to row 1 at the press,
    // to row 2 at 400 ms and to row 3 at 520 ms.
    g_rig_clock += 399 * MS;
    poll();
    EXPECT_EQ(overlay_sel(), 1);
    g_rig_clock += 1 * MS;
    poll();
    EXPECT_EQ(overlay_sel(), 2);
    g_rig_clock += 119 * MS;
    poll();
    EXPECT_EQ(overlay_sel(), 2);
    g_rig_clock += 1 * MS;
    poll();
    EXPECT_EQ(overlay_sel(), 3);
    p.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0);
    poll();
    // A opens the row, B goes back, and SELECT closes.
    p.button(SDL_CONTROLLER_BUTTON_A, 1);
    poll();
    EXPECT_EQ(overlay_page(), 4);
    p.button(SDL_CONTROLLER_BUTTON_A, 0);
    // A's release and B's press share a poll, and B is still acted on.
    p.button(SDL_CONTROLLER_BUTTON_B, 1);
    poll();
    EXPECT_EQ(overlay_page(), 0);
    p.button(SDL_CONTROLLER_BUTTON_B, 0);
    poll();
    p.button(SDL_CONTROLLER_BUTTON_BACK, 1);
    poll();
    EXPECT_EQ(platform_overlay_is_open(), 0);
    p.button(SDL_CONTROLLER_BUTTON_BACK, 0);
    poll();
}

TEST_F(Input, ControllerBindingsActInTheOverlay) {
    start({"--pad_jump=rightshoulder", "--pad_menu_back=leftstick", "--pad_settings=dpup"});
    vpad &p = add_pad();
    p.button(SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    poll();
    ASSERT_EQ(platform_overlay_is_open(), 1) << "a SETTINGS binding opens the overlay";
    p.button(SDL_CONTROLLER_BUTTON_DPAD_UP, 0);
    poll();
    p.button(SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    poll();
    EXPECT_EQ(platform_overlay_is_open(), 1) << "on the d-pad it navigates instead of closing";
    // Up from row 0 wraps round to the last row, 6.
    EXPECT_EQ(overlay_sel(), 6);
    p.button(SDL_CONTROLLER_BUTTON_DPAD_UP, 0);
    poll();
    // One step down wraps from row 6 to row 0, which opens page 1.
    overlay_nav(1);
    p.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);
    poll();
    EXPECT_EQ(overlay_page(), 1) << "the jump binding accepts";
    // The button is still down. Were it accepted at each poll, it would now act on the page just
    // opened.
    poll();
    EXPECT_EQ(overlay_page(), 1) << "once per press";
    p.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0);
    p.button(SDL_CONTROLLER_BUTTON_LEFTSTICK, 1);
    poll();
    EXPECT_EQ(overlay_page(), 0) << "the menu_back binding goes back";
    p.button(SDL_CONTROLLER_BUTTON_LEFTSTICK, 0);
    poll();
}

TEST_F(Input, ControllerCapture) {
    vpad &p = add_pad();
    // Held from before the capture starts, to show below that such an input is not taken as the
    // new binding.
    p.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);
    poll();
    platform_overlay_set(1, ~0u);
    for (int i = 0; i < 3; i++) overlay_nav(1);
    overlay_select();
    ASSERT_EQ(overlay_page(), 4);
    for (int i = 0; i < CTL_JUMP; i++) overlay_nav(1);
    // 3 moves right, from the key column 0 to the controller column 1, so the capture that follows
    // waits for controller inputs.
    overlay_nav(3);
    ASSERT_EQ(overlay_col(), 1);
    overlay_select();
    ASSERT_EQ(capture_kind(), 2);
    overlay_model m;
    overlay_fill_model(&m, 312);
    EXPECT_STREQ(m.hint, "PRESS A BUTTON, OR TWO TOGETHER (5)");
    poll();
    EXPECT_EQ(capture_kind(), 2) << "an input held at the start does not count";
    p.trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1);
    poll();
    p.trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1);
    poll();
    // The second input does not end the capture. It ends at the first release, and the inputs
    // pressed so far become the binding in the order they were pressed.
    EXPECT_EQ(capture_kind(), 2);
    p.trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
    poll();
    EXPECT_EQ(capture_kind(), 0);
    EXPECT_EQ(ctl_binding_of(CTL_JUMP)->in1, PIN_LEFTTRIGGER);
    EXPECT_EQ(ctl_binding_of(CTL_JUMP)->in2, PIN_RIGHTTRIGGER);
    // PELMORA/KORVIX had the pair; it gets jump's old "a".
    EXPECT_EQ(ctl_binding_of(CTL_PELMORA_KORVIX)->in1, PIN_A);
    EXPECT_EQ(ctl_binding_of(CTL_PELMORA_KORVIX)->in2, 0);
    EXPECT_TRUE(contains(file(), "pad_jump = lefttrigger+righttrigger\n")) << file();
    EXPECT_TRUE(contains(file(), "pad_pelmora_korvix = a\n")) << file();
    overlay_fill_model(&m, 312);
    EXPECT_STREQ(m.hint, "SWAPPED WITH PELMORA/KORVIX");
    p.trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    p.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0);
    poll();

    // An input held when the capture started counts only once released and pressed again.
    p.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);
    poll();
    overlay_select();
    ASSERT_EQ(capture_kind(), 2);
    p.button(SDL_CONTROLLER_BUTTON_LEFTSTICK, 1);
    poll();
    p.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0);
    poll();
    EXPECT_EQ(capture_kind(), 2) << "the ignored RB was never taken";
    p.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);
    poll();
    p.button(SDL_CONTROLLER_BUTTON_LEFTSTICK, 0);
    poll();
    EXPECT_EQ(capture_kind(), 0);
    // The stored numbers are one above SDL's: left stick 7 becomes 8 and right shoulder 10 becomes
    // 11. That keeps 0 free for "no input", as in the in2 checked above.
    EXPECT_EQ(ctl_binding_of(CTL_JUMP)->in1, 8);
    EXPECT_EQ(ctl_binding_of(CTL_JUMP)->in2, 11);
    p.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0);
    poll();

    // Pressed within one poll: the lower input comes first.
    overlay_select();
    // Y is pressed first, but within one poll the order of presses cannot be told, so the lower
    // number, X, is stored first.
    p.button(SDL_CONTROLLER_BUTTON_Y, 1);
    p.button(SDL_CONTROLLER_BUTTON_X, 1);
    poll();
    p.button(SDL_CONTROLLER_BUTTON_X, 0);
    p.button(SDL_CONTROLLER_BUTTON_Y, 0);
    poll();
    EXPECT_EQ(ctl_binding_of(CTL_JUMP)->in1, PIN_X);
    EXPECT_EQ(ctl_binding_of(CTL_JUMP)->in2, PIN_Y);

    // A key during a controller capture ends it unchanged.
    overlay_select();
    tap(SDLK_q);
    EXPECT_EQ(capture_kind(), 0);
    overlay_fill_model(&m, 312);
    EXPECT_STREQ(m.hint, "NOT CHANGED");
    // A controller button during a key capture ends it too.
    overlay_nav(2);
    overlay_select();
    ASSERT_EQ(capture_kind(), 1);
    p.button(SDL_CONTROLLER_BUTTON_X, 1);
    poll();
    EXPECT_EQ(capture_kind(), 0);
    // The controller button ended the capture without becoming a binding, and jump keeps the key
    // it had.
    EXPECT_EQ(ctl_binding_of(CTL_JUMP)->key, SDLK_z);
    p.button(SDL_CONTROLLER_BUTTON_X, 0);
    poll();
}

TEST_F(Input, LeftRightSwitch) {
    platform_set_pelmora(1);
    vpad &p = add_pad();
    testing::internal::CaptureStderr();
    // The two triggers together are the default binding of the switch. The second poll with both
    // still down must not switch again.
    p.trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1);
    p.trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1);
    poll();
    poll();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(log, "L+R: Pelmora graphics, music and sound effects")) << log;
    EXPECT_EQ(platform_pelmora_swaps(), 1) << "once per press";
    EXPECT_EQ(platform_settings()->pelmora_graphics, 1);
    EXPECT_EQ(platform_settings()->pelmora_music, 1);
    EXPECT_EQ(platform_settings()->pelmora_sfx, 1);
    // The three settings change as one, and all of them are saved.
    EXPECT_TRUE(contains(file(), "pelmora_graphics = 1\npelmora_music = 1\npelmora_sfx = 1\n"))
        << file();
    EXPECT_EQ(platform_pad_buttons(0), 0) << "controllers never give L or R";
    // Letting go of one trigger is enough to break the pair; the other stays down, so pressing the
    // left one again makes a new press of the pair.
    p.trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
    poll();

    // Locked: refused, and held through the end of the lock it does not fire.
    platform_set_pelmora_locked(1);
    p.trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1);
    poll();
    // The pair is still down when the lock ends. Its press was used up while locked, so a new one
    // is needed and the count stays at 1.
    platform_set_pelmora_locked(0);
    poll();
    EXPECT_EQ(platform_pelmora_swaps(), 1);
    p.trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
    p.trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    poll();

    // The Tab key switches back; never while the overlay is open.
    hold(SDLK_TAB);
    EXPECT_EQ(platform_pelmora_swaps(), 2);
    EXPECT_EQ(platform_settings()->pelmora_graphics, 0);
    platform_overlay_set(1, ~0u);
    hold(SDLK_TAB);
    EXPECT_EQ(platform_pelmora_swaps(), 2);
    // Without the image the switch has nothing to change to. The overlay is closed as well, so
    // that it is not what stops the key this time.
    platform_set_pelmora(0);
    platform_overlay_set(0, ~0u);
    hold(SDLK_TAB);
    EXPECT_EQ(platform_pelmora_swaps(), 2) << "no cartridge image";
}

TEST_F(Input, ScriptTimingBadLinesAndLimit) {
    write_text_file(dir / "script.txt", "0 800\n"
                                        "garbage\n"
                                        "\n"
                                        "60 10000\n"
                                        "60 1000 extra\n"
                                        "120 0\n"
                                        "300 4\n"
                                        "200 C\n");
    start({"--input=" + (dir / "script.txt")});
    testing::internal::CaptureStderr();
    // The first request reads the script, so its complaints appear inside this capture and not
    // during start().
    EXPECT_EQ(script_buttons(), 0x0800);
    std::string log = testing::internal::GetCapturedStderr();
    const std::string path = dir / "script.txt";
    EXPECT_TRUE(contains(log, "input: " + path + " line 2: not a frame and a mask (skipped)"))
        << log;
    EXPECT_TRUE(contains(log, " line 4: ")) << "more than 16 bits";
    EXPECT_TRUE(contains(log, " line 5: ")) << log;
    EXPECT_FALSE(contains(log, " line 3: ")) << "blank lines are skipped silently";
    struct at {
        u32 frame;
        u16 bits;
    };
    // A frame going down is reported and left out.
    EXPECT_TRUE(contains(log, " line 8: frame 200 comes before frame 300 of an earlier line"))
        << log;
    const at ats[] = {{0, 0x800}, {119, 0x800}, {120, 0}, {250, 0}, {300, 4}, {1000, 4}};
    for (const at &a : ats) {
        s_frame = a.frame;
        EXPECT_EQ(script_buttons(), a.bits) << a.frame;
    }
    // The frame number goes back from 1000 to 10, and the script follows it.
    s_frame = 10;
    poll();
    EXPECT_EQ(platform_pad_buttons(0), 0x0800);

    // A script that starts later gives 0 before its first frame; the limit of 4096 pairs.
    std::string many = "5 8\n";
    // Together with the first line this makes 4100 pairs, one a frame from frame 5, with 4 for odd
    // i and 8 for even.
    for (int i = 1; i < 4100; i++)
        many += std::to_string(5 + i) + " " + std::to_string(i % 2 ? 4 : 8) + "\n";
    write_text_file(dir / "many.txt", many);
    input_reset_for_test();
    start({"--input=" + (dir / "many.txt")});
    s_frame = 4;
    testing::internal::CaptureStderr();
    EXPECT_EQ(script_buttons(), 0);
    log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(log, "more than 4096 lines; the rest is ignored")) << log;
    // The 4096th pair has i = 4095, which is odd and gives 4. The next would give 8 at frame 4101,
    // so reading 4 there shows that it was dropped.
    s_frame = 5 + 4095;
    EXPECT_EQ(script_buttons(), 4);
    s_frame = 5 + 4096;
    EXPECT_EQ(script_buttons(), 4) << "the 4097th pair is not stored";

    // A missing script gives nothing, silently.
    input_reset_for_test();
    start({"--input=" + (dir / "none.txt")});
    testing::internal::CaptureStderr();
    EXPECT_EQ(script_buttons(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Damaged lines are each reported with their own number and cost nothing more: a NUL byte, a
// line longer than the reader's buffer, a frame going down; the lines after them count.
TEST_F(Input, ScriptDamagedLinesCostOnlyThemselves) {
    // A script's text, the complaints it must cause in order, and a frame whose buttons show that
    // the lines after the damage still count.
    struct script_case {
        const char *what;
        std::string text;
        std::vector<std::string> logged; // " line N: ..." parts
        u32 frame;                       // where the last good line's bits are checked
        u16 bits;
    };
    // Texts with a NUL byte are built with their length, 19 and 7 bytes, since a plain literal
    // would end at the NUL. In the last case a dropped line does not lower the bar: frame 30 is
    // compared with 60, the last frame accepted.
    const script_case cases[] = {
        {"a NUL byte",
         std::string("0 1\n5\0 2\n10 4\n20 8\n", 19),
         {" line 2: not a frame"},
         10,
         4},
        {"a NUL byte alone", std::string("\0\n10 4\n", 7), {" line 1: not a frame"}, 10, 4},
        {"a long line",
         "0 1\n" + std::string(300, ' ') + "5 2\n10 4\n",
         {" line 2: not a frame"},
         10,
         4},
        {"frames going down",
         "0 1\n50 2\n10 4\n60 8\n30 10\n",
         {" line 3: frame 10 comes before frame 50", " line 5: frame 30 comes before frame 60"},
         60,
         8},
    };
    for (const script_case &c : cases) {
        SCOPED_TRACE(c.what);
        input_reset_for_test();
        ASSERT_TRUE(write_text_file(dir / "bad.txt", c.text));
        start({"--input=" + (dir / "bad.txt")});
        s_frame = c.frame;
        testing::internal::CaptureStderr();
        EXPECT_EQ(script_buttons(), c.bits);
        std::string log = testing::internal::GetCapturedStderr();
        for (const std::string &l : c.logged) EXPECT_TRUE(contains(log, l)) << log;
        // Counting the lines shows that each damaged line is reported once and that nothing else
        // is logged.
        size_t lines = 0;
        for (char ch : log) lines += ch == '\n';
        EXPECT_EQ(lines, c.logged.size()) << log;
    }
}

#ifndef _WIN32
// A script that is not a regular file within the limit is named and not read: nothing here may
// wait (a pipe nobody writes) or read without end (a device).
TEST_F(Input, AScriptThatIsNoFileIsNamedAndNotRead) {
    const std::string path = dir / "script.txt";
    // Good lines all through, one byte past the limit.
    std::string huge;
    while (huge.size() < SCRIPT_FILE_BYTES_MAX) huge += "0 800\n";
    // Cuts or pads the text to exactly one byte over the limit, whatever length the loop stopped
    // at.
    huge.resize(SCRIPT_FILE_BYTES_MAX + 1, '\n');
    for (odd_kind k : k_odd_kinds) {
        SCOPED_TRACE(odd_name(k));
        ASSERT_TRUE(odd_make(path, k, huge));
        input_reset_for_test();
        // As start() does, without reading the script for a fuzz seed.
        cmdline.set({"--savedir=" + dir.path, "--input=" + path});
        testing::internal::CaptureStderr();
        settings_startup();
        controls_startup();
        testing::internal::GetCapturedStderr();
        // A second capture, so that the text compared below holds the script's message and nothing
        // from start-up.
        testing::internal::CaptureStderr();
        // The oversized file is full of lines that would give 0x0800, so 0 shows that none of it
        // was played. The second request must not name the file again.
        EXPECT_EQ(script_buttons(), 0);
        EXPECT_EQ(script_buttons(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "input: " + path + " " + odd_says(k, SCRIPT_FILE_BYTES_MAX, huge.size()) +
                      "; no input script is played\n")
            << "named once";
    }
}
#endif

TEST_F(Input, FingersReachTheTouchControls) {
    SDL_Window *win = SDL_CreateWindow("t", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
    ASSERT_NE(win, nullptr) << SDL_GetError();
    input_set_window_for_test(win);
    settings_set(SKEY_TOUCH_CONTROLS, 1);
    // The touch controls are laid out in drawable pixels, which may differ from the window's 640
    // by 480, so the size is asked for.
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(win, &w, &h);
    touch_layout(w, h);
    // Queues a finger event at the middle of a touch control. SDL gives finger positions as
    // fractions of the window, so the pixel position is divided by the size. The finger id stays
    // the same, which lets a release match its press.
    auto finger = [&](u32 type, SDL_TouchID dev, int place) {
        float cx = 0, cy = 0;
        ASSERT_EQ(touch_place(place, &cx, &cy, nullptr, nullptr), 1);
        SDL_Event e = {};
        e.type = type;
        e.tfinger.touchId = dev;
        e.tfinger.fingerId = 7;
        e.tfinger.x = cx / static_cast<float>(w);
        e.tfinger.y = cy / static_cast<float>(h);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    };
    finger(SDL_FINGERDOWN, 3, TOUCH_A);
    poll();
    // The touch A button gives the single bit 0x0400, while the jump key gives 0x0600.
    EXPECT_EQ(platform_pad_buttons(0), 0x0400);
    EXPECT_EQ(platform_last_device(), 2);
    finger(SDL_FINGERUP, 3, TOUCH_A);
    poll();
    poll();
    EXPECT_EQ(platform_pad_buttons(0), 0);
    // Touches SDL made from the mouse are not fingers.
    finger(SDL_FINGERDOWN, SDL_MOUSE_TOUCHID, TOUCH_A);
    poll();
    EXPECT_EQ(platform_pad_buttons(0), 0);
    finger(SDL_FINGERUP, SDL_MOUSE_TOUCHID, TOUCH_A);
    poll();
    // SELECT opens the overlay; B goes back there, in touch wording.
    finger(SDL_FINGERDOWN, 3, TOUCH_SELECT);
    poll();
    EXPECT_EQ(platform_overlay_is_open(), 1);
    EXPECT_EQ(overlay_device(), 2);
    finger(SDL_FINGERUP, 3, TOUCH_SELECT);
    poll();
    // The overlay is on its first page, so going back closes it.
    finger(SDL_FINGERDOWN, 3, TOUCH_B);
    poll();
    EXPECT_EQ(platform_overlay_is_open(), 0);
    finger(SDL_FINGERUP, 3, TOUCH_B);
    poll();
    input_set_window_for_test(nullptr);
    SDL_DestroyWindow(win);
}

} // namespace
