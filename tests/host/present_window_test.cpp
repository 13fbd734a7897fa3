// The window under a window manager, on an X display of its own (a virtual one with openbox,
// both started here; skipped when either program is missing): leaving full screen gives the
// window back its place and size, and the DISPLAY page shows the vertical sync in force and the
// pacing the measured swaps chose.
#include "host/present.h"

#include "host/frame.h"
#include "host/input.h"
#include "host/options.h"
#include "host/overlay.h"
#include "host/settings.h"
#include "host/touch.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_args.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#ifndef _WIN32
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BV_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BV_LSAN 1
#endif
#if BV_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

#ifndef _WIN32
bool on_path(const char *program) {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        std::string p = dirs.substr(at, end - at) + "/" + program;
        if (access(p.c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// A virtual X display of 1280 x 800 with openbox managing it; the two processes are ended
// by their ids when the object goes.
struct wm_display {
    pid_t xvfb = -1, wm = -1;
    std::string name, why;

    bool start(const std::string &scratch) {
        if (!on_path("Xvfb") || !on_path("openbox")) {
            why = "Xvfb or openbox missing";
            return false;
        }
        int fds[2];
        if (pipe(fds) != 0) return false;
        xvfb = fork();
        if (xvfb == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24",
                   "-nolisten", "tcp", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (xvfb < 0 || number.empty()) {
            why = "Xvfb did not start";
            return false;
        }
        name = ":" + number;
        const std::string ready = scratch + "/wm-ready";
        wm = fork();
        if (wm == 0) {
            setenv("DISPLAY", name.c_str(), 1);
            const std::string startup = "touch " + ready;
            execlp("openbox", "openbox", "--sm-disable", "--startup", startup.c_str(),
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        struct stat st;
        for (int i = 0; i < 500 && stat(ready.c_str(), &st) != 0; i++) usleep(10000);
        if (stat(ready.c_str(), &st) != 0) {
            why = "openbox did not start";
            return false;
        }
        return true;
    }
    static void end(pid_t *pid) {
        if (*pid <= 0) return;
        kill(*pid, SIGTERM);
        waitpid(*pid, nullptr, 0);
        *pid = -1;
    }
    ~wm_display() {
        end(&wm);
        end(&xvfb);
    }
};
#else
// Windows has no X display to start.
struct wm_display {
    std::string name, why = "an X display with a window manager is a Linux test";
    bool start(const std::string &) { return false; }
};
#endif

struct place {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const place &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

std::string text(const place &p) {
    return std::to_string(p.w) + "x" + std::to_string(p.h) + " at " + std::to_string(p.x) + "," +
           std::to_string(p.y);
}

place place_now(void) {
    place p;
    SDL_GetWindowPosition(present_window(), &p.x, &p.y);
    SDL_GetWindowSize(present_window(), &p.w, &p.h);
    return p;
}

// Polls events (through the program's own polling) until the window's place has stayed the
// same for a quarter of a second, or about three seconds have passed.
place settle(void) {
    place last = place_now();
    int same = 0;
    for (int i = 0; i < 300 && same < 25; i++) {
        SDL_Delay(10);
        platform_poll_events();
        place now = place_now();
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

void press_f11(void) {
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = SDLK_F11;
        e.key.keysym.scancode = SDL_SCANCODE_F11;
        e.key.windowID = SDL_GetWindowID(present_window());
        SDL_PushEvent(&e);
    }
    platform_poll_events();
}

class PresentWindow : public ::testing::Test {
  protected:
    static inline scratch_dir *s_dir = nullptr;
    static inline wm_display *s_x = nullptr;
    static inline test_args *s_args = nullptr;
    static inline std::string s_why;
    static inline bool s_sdl = false;
    // The variables the suite changes, as they were (null when unset), given back at its end
    // for the program's later tests.
    static inline const char *const k_vars[] = {"DISPLAY", "SDL_VIDEODRIVER",
                                                "LIBGL_ALWAYS_SOFTWARE"};
    static inline std::string *s_was[3] = {};

    static void SetUpTestSuite() {
        s_dir = new scratch_dir("window");
        for (int i = 0; i < 3; i++) {
            const char *v = std::getenv(k_vars[i]);
            s_was[i] = v ? new std::string(v) : nullptr;
        }
        s_x = new wm_display;
        if (!s_x->start(s_dir->path)) {
            s_why = s_x->why;
            return;
        }
        setenv("DISPLAY", s_x->name.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // An earlier test of the program may have started SDL's video on another driver.
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
#if BV_LSAN
        __lsan_disable();
#endif
        s_sdl = SDL_Init(SDL_INIT_VIDEO) == 0;
#if BV_LSAN
        __lsan_enable();
#endif
        if (!s_sdl) s_why = std::string("SDL cannot open the display: ") + SDL_GetError();
        s_args = new test_args;
    }
    static void TearDownTestSuite() {
        present_close_window();
        if (s_sdl) SDL_Quit();
        s_sdl = false;
        delete s_args;
        s_args = nullptr;
        delete s_x;
        s_x = nullptr;
        delete s_dir;
        s_dir = nullptr;
        for (int i = 0; i < 3; i++) {
            if (s_was[i])
                setenv(k_vars[i], s_was[i]->c_str(), 1);
            else
                unsetenv(k_vars[i]);
            delete s_was[i];
            s_was[i] = nullptr;
        }
    }

    // Opens the window with these settings (windowed unless full says otherwise).
    bool open(int scale, int aspect, int full) {
        present_close_window();
        options_reset_for_test();
        settings_reset_for_test();
        input_reset_for_test();
        s_args->set({"--savedir=" + s_dir->path});
        settings_rec rec = *platform_settings();
        rec.scale = scale;
        rec.aspect = aspect;
        rec.fullscreen = full;
        rec.vsync = 1;
        rec.touch_controls = 0;
        settings_set_live_for_test(&rec);
        touch_reset_for_test();
#if BV_LSAN
        __lsan_disable();
#endif
        int ok = present_open_window();
#if BV_LSAN
        __lsan_enable();
#endif
        return ok != 0;
    }

    void SetUp() override {
        if (!s_sdl) GTEST_SKIP() << s_why;
    }
    void TearDown() override {
        present_close_window();
    }
};

// F11 twice gives the window back as it was, wherever it was put, also after an aspect change
// made in full screen (then at the new aspect, its height and top-left corner kept).
TEST_F(PresentWindow, LeavingFullScreenGivesBackThePlaceAndSize) {
    ASSERT_TRUE(open(2, 1, 0));
    place before = settle();
    ASSERT_EQ(before.w, 854) << text(before);
    ASSERT_EQ(before.h, 480) << text(before);
    // Somewhere other than where the window manager put it.
    SDL_SetWindowPosition(present_window(), 100, 90);
    before = settle();
    ASSERT_EQ(before.x, 100) << text(before);

    press_f11();
    place full = settle();
    EXPECT_TRUE(SDL_GetWindowFlags(present_window()) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(full, (place{0, 0, 1280, 800})) << text(full);
    press_f11();
    place after = settle();
    EXPECT_FALSE(SDL_GetWindowFlags(present_window()) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(after, before) << text(after) << ", before " << text(before);
    EXPECT_EQ(platform_settings()->fullscreen, 0);

    // Again, with the aspect changed to 4:3 while in full screen: 640 x 480 at the same corner.
    press_f11();
    settle();
    settings_set(SKEY_ASPECT, 0);
    settle();
    press_f11();
    after = settle();
    EXPECT_EQ(after, (place{before.x, before.y, 640, 480})) << text(after);
}

// A window that starts in full screen and leaves it comes out at its scale's size, whole on
// the screen.
TEST_F(PresentWindow, LeavingAFullScreenStartGivesTheScalesWindowOnTheScreen) {
    ASSERT_TRUE(open(2, 1, 1));
    place full = settle();
    EXPECT_EQ(full, (place{0, 0, 1280, 800})) << text(full);
    press_f11();
    place after = settle();
    EXPECT_EQ(after.w, 854) << text(after);
    EXPECT_EQ(after.h, 480) << text(after);
    int top = 0, left = 0, bottom = 0, right = 0;
    window_frame(&top, &left, &bottom, &right);
    EXPECT_GE(after.x - left, 0) << text(after);
    EXPECT_GE(after.y - top, 0) << text(after);
    EXPECT_LE(after.x + after.w + right, 1280) << text(after);
    EXPECT_LE(after.y + after.h + bottom, 800) << text(after);
}

// The DISPLAY page's VSYNC row shows what is in force: SDL's swap interval is the witness.
TEST_F(PresentWindow, DisplayPageShowsTheVsyncInForce) {
    ASSERT_TRUE(open(2, 1, 0));
    settle();
    platform_overlay_set(1, SKEY_VSYNC);
    overlay_model m;
    overlay_fill_model(&m, 312);
    int row = -1;
    for (int r = 0; r < m.rows; r++)
        if (std::strcmp(m.label[r], "VSYNC") == 0) row = r;
    ASSERT_GE(row, 0);
    ASSERT_NE(m.value[row], nullptr);
    const bool in_force = SDL_GL_GetSwapInterval() != 0;
    EXPECT_EQ(platform_settings()->vsync, 1);
    if (in_force)
        EXPECT_STREQ(m.value[row], "ON");
    else
        EXPECT_STRNE(m.value[row], "ON") << "the driver refused vertical sync";
    // Fast mode never waits, whatever the driver can do.
    platform_set_modes_for_test(0, 1);
    update_swap();
    overlay_fill_model(&m, 312);
    EXPECT_STREQ(m.value[row], "OFF (FAST)");
    platform_set_modes_for_test(0, 0);
    update_swap();
    // Frames with pictures measure the swap; the row and its hint then say what was found
    // (this display's swaps may or may not wait: the answer is the driver's).
    if (in_force) {
        frame_reset_for_test();
        present_pattern_set(320, 224, 0);
        platform_set_renderer(nullptr, present_pattern_source);
        EXPECT_EQ(frame_pacing(), PACING_MEASURING);
        for (u32 f = 0; f < 40; f++) {
            present_pattern_set(320, 224, f);
            platform_vsync();
        }
        platform_set_renderer(nullptr, nullptr);
        const int pacing = frame_pacing();
        EXPECT_NE(pacing, PACING_MEASURING) << "measured over 40 frames";
        overlay_fill_model(&m, 312);
        EXPECT_STREQ(m.value[row], pacing == PACING_NOT_WAITING ? "NOT WAITING" : "ON");
        std::string words = frame_pacing_words();
        for (char &c : words) c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(std::string(m.hint).rfind(words + "   ", 0), 0u) << m.hint;
        frame_reset_for_test();
    }
    // Off is off whatever the driver says.
    settings_set(SKEY_VSYNC, 0);
    overlay_fill_model(&m, 312);
    EXPECT_STREQ(m.value[row], "OFF");
    EXPECT_EQ(std::string(m.hint).find("PACED"), std::string::npos) << m.hint;
    platform_overlay_set(0, ~0u);
}

} // namespace
