// The front-end screens' shared functions: the kept-picture mode from the environment, the
// picture width and its margins, the black-screen test on colour offset A, the change count and
// the verification log with its limit over all screens.
#include "host/mem.h"
#include "host/platform.h"
#include "host/settings.h"
#include "pelmora/pel_front_local.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr u32 OFFSET_ON = 0x05F80111;
constexpr u32 OFFSET_RGB = 0x05F80114;

class PelFront : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        pel_front_reset_for_test();
        unsetenv("V3D_STATIC");
        unsetenv("V3D_STATIC_VERIFY");
    }
    void TearDown() override {
        unsetenv("V3D_STATIC");
        unsetenv("V3D_STATIC_VERIFY");
        pel_front_reset_for_test();
        settings_reset_for_test();
    }
};

// nullptr leaves the variable unset.
TEST_F(PelFront, KeptPictureModeFromTheEnvironment) {
    struct row {
        const char *stat, *verify;
        int mode;
    } const rows[] = {
        {nullptr, nullptr, 1}, {"", nullptr, 1},    {"1", nullptr, 1}, {"7x", nullptr, 1},
        {"0", nullptr, 0},     {"off", nullptr, 0}, {"0", "1", 2},     {nullptr, "1", 2},
        {"1", "0", 1},         {"0", "", 0},        {"0", "no", 0},    {"  -3", nullptr, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.stat ? r.stat : "(unset)") + " / " +
                     (r.verify ? r.verify : "(unset)"));
        pel_front_reset_for_test();
        if (r.stat)
            setenv("V3D_STATIC", r.stat, 1);
        else
            unsetenv("V3D_STATIC");
        if (r.verify)
            setenv("V3D_STATIC_VERIFY", r.verify, 1);
        else
            unsetenv("V3D_STATIC_VERIFY");
        EXPECT_EQ(pel_front_static_mode(), r.mode);
    }
    // Read once: a later change of the environment does not count.
    pel_front_reset_for_test();
    setenv("V3D_STATIC", "0", 1);
    EXPECT_EQ(pel_front_static_mode(), 0);
    setenv("V3D_STATIC_VERIFY", "1", 1);
    EXPECT_EQ(pel_front_static_mode(), 0);
}

TEST_F(PelFront, WidthIsHeldToTheFrontEndRangeAndMarginsAreCentred) {
    struct row {
        int display, width, margin;
    } const rows[] = {{256, 320, 0}, {320, 320, 0}, {428, 428, 54}, {1000, 704, 192}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.display);
        const int w = pel_front_width_for(r.display);
        EXPECT_EQ(w, r.width);
        const u32 INSIDE = 0xFF123456u, SIDE = 0xFF00FF00u;
        std::vector<u32> dots(static_cast<size_t>(w) * 224, INSIDE);
        pel_front_sides(dots.data(), w, SIDE);
        int bad = 0;
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < w; x++) {
                const bool side = x < r.margin || x >= r.margin + 320;
                if (dots[static_cast<size_t>(y) * w + x] != (side ? SIDE : INSIDE)) bad++;
            }
        EXPECT_EQ(bad, 0);
    }
    // The platform's own widths for the aspect settings.
    settings_rec rec;
    settings_defaults(&rec);
    rec.aspect = 0;
    settings_set_live_for_test(&rec);
    EXPECT_EQ(pel_front_width(), 320);
    rec.aspect = 1;
    settings_set_live_for_test(&rec);
    EXPECT_EQ(pel_front_width(), 428);
}

TEST_F(PelFront, BlackOnlyWhenTheOffsetIsAppliedAndEveryChannelIsAtMost255Down) {
    struct row {
        u8 on;
        u16 r, g, b;
        int black;
    } const rows[] = {
        {0x00, 0x101, 0x101, 0x101, 0},   // -255 but not applied
        {0x01, 0x101, 0x101, 0x101, 1},   // 0x101 is -255
        {0x40, 0x100, 0x100, 0x100, 1},   // -256
        {0x80, 0x101, 0x101, 0x101, 0},   // bit 7 is not a layer
        {0x3F, 0x101, 0x102, 0x101, 0},   // one channel at -254
        {0x01, 0xFF01, 0x101, 0x1101, 1}, // bits above the ninth ignored
        {0x01, 0x000, 0x000, 0x000, 0},   {0x01, 0x0FF, 0x0FF, 0x0FF, 0}, // +255, a fade to white
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.on) << " " << r.r << " " << r.g << " " << r.b);
        mem_w8(OFFSET_ON, r.on);
        mem_w16(OFFSET_RGB, r.r);
        mem_w16(OFFSET_RGB + 2, r.g);
        mem_w16(OFFSET_RGB + 4, r.b);
        EXPECT_EQ(pel_front_black(), r.black);
    }
}

TEST_F(PelFront, TouchCountOnlyRises) {
    const u32 before = pel_front_touched();
    pel_front_touch();
    pel_front_touch();
    EXPECT_EQ(pel_front_touched(), before + 2);
}

// Differing lines are counted per line; a run logs its first 40 findings, whichever screens
// they come from, and agreeing pictures log nothing.
TEST_F(PelFront, VerificationLogsFortyFindingsARun) {
    const int w = 8, lines = 6;
    std::vector<u32> kept(w * lines, 1), same = kept, other = kept;
    other[0] = 2;
    other[1] = 3;         // the same line again
    other[3 * w + 7] = 9; // line 3's last dot
    other[5 * w] = 0;     // the last line
    const std::string quiet = test_stderr_of([&] {
        EXPECT_EQ(pel_front_verify_picture("title", kept.data(), same.data(), w, lines), 0);
    });
    EXPECT_EQ(quiet, "");
    char want[128];
    std::snprintf(want, sizeof want,
                  "static-verify: frame %u: the title picture kept differs in 3 lines\n",
                  platform_frame_count());
    const std::string first = test_stderr_of([&] {
        EXPECT_EQ(pel_front_verify_picture("title", kept.data(), other.data(), w, lines), 3);
    });
    EXPECT_EQ(first, want);
    std::string rest = test_stderr_of([&] {
        for (int i = 0; i < 39; i++)
            pel_front_verify_picture(i % 2 ? "menu" : "title", kept.data(), other.data(), w, lines);
    });
    int logged = 0;
    for (size_t at = rest.find("static-verify"); at != std::string::npos;
         at = rest.find("static-verify", at + 1))
        logged++;
    EXPECT_EQ(logged, 39);
    EXPECT_NE(rest.find("the menu picture kept differs in 3 lines"), std::string::npos);
    const std::string forty_first = test_stderr_of([&] {
        EXPECT_EQ(pel_front_verify_picture("menu", kept.data(), other.data(), w, lines), 3);
    });
    EXPECT_EQ(forty_first, "");
}

} // namespace
