// Presentation rules that need no window: window sizes from scale and aspect, the display
// width, the output rectangle, texel offsets, texture sizes, the CRT chain's choices, and the
// picture formats and source registry of a headless run.
#include "host/present.h"

#include "host/options.h"
#include "host/settings.h"

#include "tests/support/test_args.h"

#include <gtest/gtest.h>

namespace {

// Options and settings are global, so both go back to their defaults before each test; otherwise
// an aspect or a command line from one test would reach the next.
class PresentGeom : public ::testing::Test {
  protected:
    test_args cmdline;
    void SetUp() override {
        options_reset_for_test();
        settings_reset_for_test();
    }
    // Changes one field of a copy of the live record, which leaves the other settings as they are.
    void set_aspect(int aspect) {
        settings_rec rec = *platform_settings();
        rec.aspect = aspect;
        settings_set_live_for_test(&rec);
    }
};

// Widths are the exact ones rounded up to an even number: at 16:9, scale 1 needs 426.7 and gets
// 428, and scale 2 needs 853.3 and gets 854. The height may be null when the caller only wants the
// width.
TEST_F(PresentGeom, WindowSizesForEveryScaleAndAspect) {
    const int w43[10] = {320, 640, 960, 1280, 1600, 1920, 2240, 2560, 2880, 3200};
    const int w169[10] = {428, 854, 1280, 1708, 2134, 2560, 2988, 3414, 3840, 4268};
    const int w1610[10] = {384, 768, 1152, 1536, 1920, 2304, 2688, 3072, 3456, 3840};
    for (int k = 1; k <= 10; ++k) {
        int w, h;
        window_size_for(k, 0, &w, &h);
        EXPECT_EQ(w, w43[k - 1]) << k;
        EXPECT_EQ(h, 240 * k);
        window_size_for(k, 1, &w, nullptr);
        EXPECT_EQ(w, w169[k - 1]) << k;
        window_size_for(k, 2, &w, nullptr);
        EXPECT_EQ(w, w1610[k - 1]) << k;
        window_size_for(k, 7, &w, nullptr); // any other aspect is 4:3
        EXPECT_EQ(w, w43[k - 1]) << k;
    }
}

// The width grows with the number of lines and is rounded to the nearest even number: 428 x 240 /
// 224 = 458.6 gives 458, and 384 x 240 / 224 = 411.4 gives 412. At 4:3 it stays 320 for any of
// these line counts.
TEST_F(PresentGeom, DisplayWidthFollowsTheAspect) {
    struct {
        int aspect, lines, width;
    } const cases[] = {{0, 224, 320}, {1, 224, 428}, {2, 224, 384}, {1, 240, 458},
                       {2, 240, 412}, {5, 224, 320}, {0, 480, 320}};
    for (const auto &c : cases) {
        set_aspect(c.aspect);
        EXPECT_EQ(platform_display_width(c.lines), c.width) << c.aspect << " " << c.lines;
    }
}

// A dot is 14/15 as wide as it is high, which makes 320 x 224 a 4:3 picture. For 704 x 512 the
// shape is 704 / 512 x 14 / 15 = 1.283, so a height of 720 gives a width of 924 and a left edge at
// (1280 - 924) / 2 = 178. Odd margins are rounded down: 1080 - 1077 leaves 3, and y0 is 1.
TEST_F(PresentGeom, OutputRectangleKeepsThePicturesShape) {
    struct {
        int w, h, dw, dh, x0, y0, ow, oh;
    } const cases[] = {
        {320, 224, 1280, 960, 0, 0, 1280, 960},   {320, 224, 1920, 1080, 240, 0, 1440, 1080},
        {428, 224, 1920, 1080, 0, 1, 1920, 1077}, {320, 224, 640, 448, 21, 0, 597, 448},
        {320, 224, 640, 427, 35, 0, 569, 427},    {320, 224, 100, 1000, 0, 462, 100, 75},
        {704, 512, 1280, 720, 178, 0, 924, 720},
    };
    for (const auto &c : cases) {
        int x0, y0, ow, oh;
        present_output_rect(c.w, c.h, c.dw, c.dh, &x0, &y0, &ow, &oh);
        EXPECT_EQ(x0, c.x0) << c.w << "x" << c.h << " in " << c.dw << "x" << c.dh;
        EXPECT_EQ(y0, c.y0) << c.w << "x" << c.h << " in " << c.dw << "x" << c.dh;
        EXPECT_EQ(ow, c.ow) << c.w << "x" << c.h << " in " << c.dw << "x" << c.dh;
        EXPECT_EQ(oh, c.oh) << c.w << "x" << c.h << " in " << c.dw << "x" << c.dh;
    }
}

// The sizes are divided by their greatest common divisor. If the picture's share is even, some
// samples fall exactly on the edge between two texels, where rounding could pick either; a shift
// of divisor / (2 x output) moves them off it without reaching another edge. If it is odd, no
// sample meets an edge and the offset is 0.
TEST_F(PresentGeom, TexelOffsetsAndTextureSizes) {
    EXPECT_DOUBLE_EQ(present_texel_offset(224, 960), 0.0);           // 224 / 32 = 7 is odd
    EXPECT_DOUBLE_EQ(present_texel_offset(224, 1080), 8.0 / 2160);   // 224 / 8 = 28 is even
    EXPECT_DOUBLE_EQ(present_texel_offset(320, 640), 0.0);           // 320 / 320 = 1
    EXPECT_DOUBLE_EQ(present_texel_offset(320, 1440), 160.0 / 2880); // 320 / 160 = 2
    EXPECT_DOUBLE_EQ(present_texel_offset(0, 100), 0.0);
    EXPECT_EQ(present_pot_size(321), 512);
    EXPECT_EQ(present_pot_size(225), 256);
    EXPECT_EQ(present_pot_size(513), 1024);
    EXPECT_EQ(present_pot_size(1), 1);
}

TEST_F(PresentGeom, CrtChainChoices) {
    EXPECT_EQ(gpufx_oversampling(320, 1279, 8192), 1);
    EXPECT_EQ(gpufx_oversampling(320, 1280, 8192), 2);
    EXPECT_EQ(gpufx_oversampling(320, 1920, 8192), 3);
    EXPECT_EQ(gpufx_oversampling(320, 2560, 8192), 4);
    EXPECT_EQ(gpufx_oversampling(320, 9000, 8192), 4);
    EXPECT_EQ(gpufx_oversampling(704, 4000, 2048), 2); // 3 x 704 exceeds the largest texture
    // Even when a single copy of the picture is wider than the largest texture, the factor does
    // not go below 1.
    EXPECT_EQ(gpufx_oversampling(704, 4000, 700), 1);
    EXPECT_EQ(gpufx_grille_scale(1079), 1);
    EXPECT_EQ(gpufx_grille_scale(1080), 1);
    EXPECT_EQ(gpufx_grille_scale(2160), 2);
    // 1620 / 1080 is 1.5, which rounds up to 2.
    EXPECT_EQ(gpufx_grille_scale(1620), 2);
    EXPECT_EQ(gpufx_band_count(224), 8);
    EXPECT_EQ(gpufx_band_count(359), 8);
    EXPECT_EQ(gpufx_band_count(360), 8);
    EXPECT_EQ(gpufx_band_count(1080), 23);
    EXPECT_EQ(gpufx_band_count(4320), 64);
    // Every boundary lies an even number of rows from the reference edge.
    for (int parity = 0; parity <= 1; ++parity)
        for (int H : {224, 479, 1080, 2161}) {
            // Only the m - 1 inner boundaries are asked for; rows 0 and H are the ends. They must
            // rise strictly and stay below H, or a band would have no height.
            int m = gpufx_band_count(H), prev = 0;
            for (int k = 1; k < m; ++k) {
                int row = gpufx_band_row(k, m, H, parity);
                EXPECT_EQ((row + parity) % 2, 0) << H << " " << k;
                EXPECT_GT(row, prev);
                prev = row;
            }
            EXPECT_LT(prev, H);
        }
}

// The formats are a set of bits. Screenshots or a frame hash ask for 1, a hash at an alpha below 1
// adds 4, and a set value replaces the computed one until -1 removes it.
TEST_F(PresentGeom, HeadlessFormatsAndSources) {
    EXPECT_FALSE(present_has_window());
    EXPECT_EQ(platform_pictures_wanted(), 0);
    EXPECT_EQ(platform_picture_formats(), 0);
    cmdline.set({"--shots=/tmp/x"});
    EXPECT_NE(platform_pictures_wanted(), 0);
    EXPECT_EQ(platform_picture_formats(), 1);
    cmdline.set({"--frame-hash=/tmp/x", "--frame-hash-alpha=0.5"});
    EXPECT_EQ(platform_picture_formats(), 5);
    cmdline.set({"--frame-hash=/tmp/x", "--frame-hash-alpha=1"});
    EXPECT_EQ(platform_picture_formats(), 1);
    platform_set_picture_formats(3);
    EXPECT_EQ(platform_picture_formats(), 3);
    platform_set_picture_formats(-1);
    EXPECT_EQ(platform_picture_formats(), 1);
    // Sources: an installed one replaces the renderer's; null brings it back.
    platform_set_renderer(nullptr, present_pattern_source);
    EXPECT_EQ(present_source(), present_pattern_source);
    frame_source_fn other = [](float, int *w, int *h) -> const u32 * {
        *w = *h = 0;
        return nullptr;
    };
    platform_set_frame_source(other);
    EXPECT_EQ(present_source(), other);
    platform_set_frame_source(nullptr);
    EXPECT_EQ(present_source(), present_pattern_source);
    platform_set_renderer(nullptr, nullptr);
    // Without a window presenting does nothing and does not count.
    u64 before = present_count();
    present_px(nullptr, nullptr, 320, 224);
    present_from_source(1, 0);
    EXPECT_EQ(present_count(), before);
    // Both start at values that are not the expected results, so the test also notices a call that
    // leaves them unwritten.
    float cpu = -5, gpu = 0;
    platform_picture_timing(&cpu, &gpu);
    EXPECT_EQ(cpu, 0);
    EXPECT_EQ(gpu, -1);
    EXPECT_EQ(platform_captured(nullptr, nullptr), nullptr);
}

// The pattern has eight bands, each 224 / 8 = 28 rows high, so band n starts at word n x 28 x 320.
// Sizes are held to 704 at most and 1 at least. The pattern is shared state, so the usual size is
// put back at the end.
TEST_F(PresentGeom, ThePatternHasSharpEdgesAndRamps) {
    present_pattern_set(320, 224, 0);
    int w = 0, h = 0;
    const u32 *px = present_pattern_source(1, &w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 224);
    EXPECT_EQ(px[0], 0xFFFFFFFFu);
    EXPECT_EQ(px[319], 0xFF000000u);
    EXPECT_EQ(px[3 * 28 * 320 + 0] & 0xFFFFFF, 0u);    // the green ramp starts black
    EXPECT_EQ(px[3 * 28 * 320 + 319], 0xFF00FF00u);    // and ends full
    EXPECT_NE(px[6 * 28 * 320], px[6 * 28 * 320 + 1]); // one-dot checkerboard
    const u16 *p565 = present_pattern_source565(1, &w, &h);
    EXPECT_EQ(p565[0], 0xFFFF);
    EXPECT_EQ(p565[3 * 28 * 320 + 319], 0x07E0);
    present_pattern_set(5000, 0, 1);
    present_pattern_source(1, &w, &h);
    EXPECT_EQ(w, 704);
    EXPECT_EQ(h, 1);
    present_pattern_set(320, 224, 0);
}

} // namespace
