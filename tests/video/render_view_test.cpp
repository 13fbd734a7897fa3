// Picture geometry and the widescreen views: 428- and 384-dot pictures, console widths other
// than 320, side pillars with the pause, planes held to the centre, the logo view's pillar
// colours, the held act view, and the BMP writer with its failures.
#include "host/file.h"
#include "host/mem.h"
#include "video/bge.h"
#include "video/render.h"
#include "video/spe.h"

#include "host/platform.h"
#include "host/settings.h"

#include "tests/support/scene.h"
#include "tests/support/test_args.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const u32 *picture(int *w, int *h) {
    return render_get_frame(w, h);
}

// Whether columns x0..x1 of row y all hold one value.
bool uniform(const u32 *px, int w, int y, int x0, int x1) {
    for (int x = x0; x <= x1; x++)
        if (px[size_t(y) * size_t(w) + size_t(x)] != px[size_t(y) * size_t(w) + size_t(x0)])
            return false;
    return true;
}

// The last picture's width and whether it got side pillars.
void expect_wide(int width, int pillar) {
    int w = 0, h = 0;
    picture(&w, &h);
    EXPECT_EQ(w, width);
    render_frame_facts f{};
    render_facts(&f);
    EXPECT_EQ(f.pillar, pillar);
}

struct geo_case {
    int aspect;
    int act_view;
    int pause;
    int width;  // picture width
    int pillar; // side pillars added
    int margin; // r_wide_extra
};

TEST(Geometry, WidthsPillarsAndMarginsFollowAspectAndViews) {
    const geo_case cases[] = {
        {1, 1, 0, 428, 0, 54}, {2, 1, 0, 384, 0, 32}, {0, 1, 0, 320, 0, 0},
        {1, 0, 0, 428, 1, 0},  {1, 1, 1, 428, 1, 54}, {2, 0, 0, 384, 1, 0},
    };
    for (const geo_case &c : cases) {
        SCOPED_TRACE(c.aspect * 100 + c.act_view * 10 + c.pause);
        scene_reset(c.aspect);
        scene_bge(4, 21);
        if (c.act_view) {
            r_set_act_view(1);
            r_planes_drawn();
        }
        scene_rect(0, 10, 7, 17, 0xFFFF); // the console's first columns
        for (int i = 0; i < 3; i++) scene_blank();
        if (c.pause) {
            r_set_pause_view(1);
            scene_blank();
        }
        EXPECT_EQ(r_wide_extra(), c.margin);
        render_frame_facts f{};
        render_facts(&f);
        EXPECT_EQ(f.pillar, c.pillar);
        int w = 0, h = 0;
        const u32 *px = picture(&w, &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, 224);
        const int half = (c.width - 320) / 2;
        // The rectangle shows at the console's column 0, whether wide or between pillars.
        const u32 in = px[12 * size_t(w) + size_t(half) + 3];
        EXPECT_EQ(px[12 * size_t(w) + size_t(half)], in);
        if (half > 0) {
            EXPECT_NE(px[12 * size_t(w) + size_t(half) - 1], in);
            // Pillars are one colour; margins show the screens.
            EXPECT_EQ(uniform(px, w, 100, 0, half - 1), c.pillar == 1);
            EXPECT_EQ(uniform(px, w, 100, half + 320, w - 1), c.pillar == 1);
            if (c.pillar) {
                EXPECT_EQ(px[100 * size_t(w)], 0xFF000000u);
            }
        }
    }
}

TEST(Geometry, OtherConsoleWidthsGetNeitherMarginsNorPillars) {
    for (int cw : {352, 640, 704}) {
        SCOPED_TRACE(cw);
        scene_reset(1);
        scene_bge(2, 5);
        g_rklib.width = cw;
        g_rklib.latch = 1;
        r_set_act_view(1);
        for (int i = 0; i < 2; i++) scene_blank();
        int w = 0, h = 0;
        picture(&w, &h);
        EXPECT_EQ(w, cw);
        EXPECT_EQ(r_wide_extra(), 0);
        render_frame_facts f{};
        render_facts(&f);
        EXPECT_EQ(f.pillar, 0);
    }
}

TEST(Views, PendingPlanesShowOnlyInTheCentreUntilTheirMarginsAreDrawn) {
    scene_reset(1);
    scene_bge(1, 8); // NBG0 only, no sprites: the margins show NBG0 or the back screen
    mem_w16(MEM_SPE_VRAM, SPE_CTRL_END);
    r_set_act_view(1);
    for (int i = 0; i < 2; i++) scene_blank();
    int w = 0, h = 0;
    const u32 *px = picture(&w, &h);
    ASSERT_EQ(w, 428);
    EXPECT_TRUE(uniform(px, w, 50, 0, 53));
    EXPECT_TRUE(uniform(px, w, 50, 374, 427));
    EXPECT_FALSE(uniform(px, w, 50, 54, 373));
    r_planes_drawn();
    scene_blank();
    px = picture(&w, &h);
    EXPECT_FALSE(uniform(px, w, 50, 0, 53));
    EXPECT_FALSE(uniform(px, w, 50, 374, 427));
}

TEST(Views, LogoPillarsTakeTheEdgeColourFoundInThreeQuartersOfTheRows) {
    for (int rows : {202, 157}) { // 90 and 70 percent of 224
        SCOPED_TRACE(rows);
        scene_reset(1);
        scene_bge(0, 3);
        const int r[2][4] = {{0, 0, 3, rows - 1}, {316, 0, 319, rows - 1}};
        scene_rects(r, 2, 0xFFFF);
        r_set_logo_view(1);
        for (int i = 0; i < 3; i++) scene_blank();
        int w = 0, h = 0;
        const u32 *px = picture(&w, &h);
        ASSERT_EQ(w, 428);
        const u32 edge = px[5 * size_t(w) + 54];
        EXPECT_NE(edge, 0xFF000000u);
        const u32 want = rows == 202 ? edge : 0xFF000000u;
        EXPECT_EQ(px[220 * size_t(w) + 0], want);
        EXPECT_EQ(px[220 * size_t(w) + 427], want);
        EXPECT_EQ(px[3 * size_t(w) + 20], want);
    }
}

TEST(Views, AHeldActViewStaysWideUntilAFlatPicture) {
    scene_reset(1);
    scene_bge(4, 12);
    r_set_act_view(1);
    // Planes pending: the hold is not taken, but the margin is answered.
    EXPECT_EQ(r_hold_act_view(), 54);
    EXPECT_EQ(render_act_view(), 1);
    r_planes_drawn();
    scene_demo_frame(1, 20);
    for (int i = 0; i < 2; i++) scene_blank();
    EXPECT_EQ(r_hold_act_view(), 54);
    EXPECT_EQ(render_act_view(), 0);
    scene_blank();
    expect_wide(428, 0);
    // Everything goes black: the first flat picture ends the hold.
    for (int s = 0; s < 4; s++) g_rklib.screen[s].on = 0;
    g_rklib.latch = 1;
    mem_w16(MEM_SPE_VRAM, SPE_CTRL_END);
    mem_fill(MEM_BGE_VRAM, 0, 4); // the back colour
    for (int i = 0; i < 4; i++) scene_blank();
    expect_wide(428, 1);
}

TEST(Views, TitleViewDrawsListsWideAndTellsABlackPicture) {
    scene_reset(1);
    scene_bge(2, 4);
    render_title_view(1);
    EXPECT_EQ(render_title_extra(), 54);
    scene_rect(0, 0, 7, 7, 0xFFFF);
    for (int i = 0; i < 3; i++) scene_blank();
    expect_wide(428, 0);
    EXPECT_EQ(render_title_black(), 0);
    render_frame_facts f{};
    // The title view's lists keep their wide pictures after the view is left.
    render_title_view(0);
    scene_blank();
    render_facts(&f);
    EXPECT_EQ(f.pillar, 0);
    scene_blank();
    scene_blank();
    render_facts(&f);
    EXPECT_EQ(f.pillar, 1);
    EXPECT_EQ(r_display_width(224), 428);
}

// --- BMP writer ----------------------------------------------------------------------------

std::string temp_path(const char *name) {
    return std::string(::testing::TempDir()) + "render_bmp_" + std::to_string(getpid()) + name;
}

long file_size(const std::string &p) {
    FILE *f = std::fopen(p.c_str(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return n;
}

TEST(Bmp, RowsArePaddedAndStoredBottomUp) {
    std::vector<u32> px(321 * 2);
    for (size_t i = 0; i < px.size(); i++) px[i] = 0xFF000000u | u32(i * 0x010203u);
    px[0] = 0xFF112233u; // top-left
    const std::string p = temp_path("a.bmp");
    ASSERT_EQ(render_write_bmp(p.c_str(), px.data(), 321, 2), 1);
    EXPECT_EQ(file_size(p), 54 + 1928);
    FILE *f = std::fopen(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<u8> b(54 + 1928);
    ASSERT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
    std::fclose(f);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(le32_load(&b[2]), 54u + 1928u);
    EXPECT_EQ(le32_load(&b[18]), 321u);
    EXPECT_EQ(le32_load(&b[22]), 2u);
    EXPECT_EQ(b[28], 24);
    // The top row is the second stored row: blue, green, red.
    EXPECT_EQ(b[54 + 964 + 0], 0x33);
    EXPECT_EQ(b[54 + 964 + 1], 0x22);
    EXPECT_EQ(b[54 + 964 + 2], 0x11);
    EXPECT_EQ(b[54 + 963], 0); // padding
    std::remove(p.c_str());
}

TEST(Bmp, FailuresReturnZeroAndLeaveNoPartialFile) {
    std::vector<u32> px(64 * 64, 0xFF808080u);
    // A folder that does not exist: nothing can be opened, nothing is made.
    const std::string missing = temp_path("_no_such_dir/x.bmp");
    EXPECT_EQ(render_write_bmp(missing.c_str(), px.data(), 64, 64), 0);
    EXPECT_EQ(file_exists(missing.c_str()), 0);
    EXPECT_EQ(render_write_bmp(nullptr, px.data(), 64, 64), 0);
    EXPECT_EQ(render_write_bmp(missing.c_str(), px.data(), 0, 64), 0);
    // A device that takes no data: the write fails, the device is not removed.
    if (file_exists("/dev/full")) {
        EXPECT_EQ(render_write_bmp("/dev/full", px.data(), 64, 64), 0);
        EXPECT_EQ(file_exists("/dev/full"), 1);
    }
#ifndef _WIN32
    // A regular file cut short by the file size limit (a POSIX one; Windows has no such
    // limit): removed.
    const std::string cut = temp_path("cut.bmp");
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*prev)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    lim.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    const int r = render_write_bmp(cut.c_str(), px.data(), 64, 64); // 12,342 bytes
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, prev);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(file_exists(cut.c_str()), 0);
    std::remove(cut.c_str());
#endif
}

} // namespace

// "aspect-cycle=N" moves the aspect setting on every N frames (4:3, 16:9, 16:10 in turn), and
// the pictures follow it.
TEST(Views, AspectCycleStepsTheAspectEveryNFrames) {
    test_args a;
    a.set({"--aspect-cycle=2"});
    scene_reset(0);
    scene_bge(2, 5);
    scene_use_platform(1);
    const int widths[3] = {320, 428, 384};
    for (int i = 0; i < 12; i++) {
        platform_vsync();
        const int want = int((platform_frame_count() / 2) % 3);
        int w = 0, h = 0;
        picture(&w, &h);
        // The picture of a frame was asked for under the aspect in force when it was made.
        EXPECT_EQ(platform_settings()->aspect, want) << "frame " << platform_frame_count();
        EXPECT_EQ(r_display_width(224), widths[want]) << "frame " << platform_frame_count();
    }
    scene_use_platform(0);
    a.set({});
    scene_reset(0);
}
