// The program's "test-pattern" run on an OpenGL 1.x driver (an X display; skipped without one):
// the driver is made to report version 1.4 without non-power-of-two textures, so the window is
// drawn with power-of-two textures and fixed-function quads; the screenshots it writes for each
// filter are compared with a CPU reference.
#include "host/present.h"

#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct bmp {
    int w = 0, h = 0;
    std::vector<u8> rgb; // rows top to bottom
    // The result points at three bytes, red, green, blue, inside rgb, so it holds only until rgb
    // is resized. Nothing is range-checked: x must be below w and y below h.
    const u8 *at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

u32 le32(const std::string &s, size_t o) {
    // Each byte goes through u8 first, because a plain char may be signed and a byte such as 0xE0
    // would otherwise spread ones over the higher bits. The bytes 56 03 00 00 (hex) give 0x0356,
    // which is 854.
    return static_cast<u32>(static_cast<u8>(s[o])) |
           static_cast<u32>(static_cast<u8>(s[o + 1])) << 8 |
           static_cast<u32>(static_cast<u8>(s[o + 2])) << 16 |
           static_cast<u32>(static_cast<u8>(s[o + 3])) << 24;
}

// A 24-bit bottom-up BMP as the screenshots are written.
bool read_bmp(const std::string &path, bmp *out) {
    std::string s = read_text_file(path);
    // 54 bytes cover the file header and the basic info header, so the fixed offsets read below
    // are in range.
    if (s.size() < 54 || s[0] != 'B' || s[1] != 'M') return false;
    u32 off = le32(s, 10);
    int w = static_cast<int>(le32(s, 18)), h = static_cast<int>(le32(s, 22));
    // A top-down BMP stores a negative height and is rejected here, so the row flip below can
    // count on bottom-up rows.
    if (w <= 0 || h <= 0 || static_cast<u8>(s[28]) != 24) return false;
    // BMP rows are padded to a multiple of four bytes: 854 pixels take 2562 bytes and a stride of
    // 2564.
    size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t(3);
    if (s.size() < off + stride * h) return false;
    out->w = w;
    out->h = h;
    out->rgb.resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Row 0 of the output is the last one stored; with h = 480 it is read from stored row
            // 479.
            const char *p = &s[off + stride * (h - 1 - y) + x * 3];
            u8 *q = &out->rgb[(static_cast<size_t>(y) * w + x) * 3];
            // The file keeps blue, green, red; the swap gives the order at() promises.
            q[0] = static_cast<u8>(p[2]);
            q[1] = static_cast<u8>(p[1]);
            q[2] = static_cast<u8>(p[0]);
        }
    return true;
}

// The fallback stands in only for an unset variable; one set to an empty string comes back empty.
std::string env_or(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return v ? v : fallback;
}

TEST(PresentGLLegacy, TestPatternThroughEveryFilterOnOpenGL14) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    scratch_dir dir("gl14");
    std::vector<std::string> env = {
        "DISPLAY=" + env_or("DISPLAY", ""),
        "XAUTHORITY=" + env_or("XAUTHORITY", ""),
        "HOME=" + dir.path,
        "XDG_DATA_HOME=" + dir.path,
        "SDL_VIDEODRIVER=x11",
        "SDL_AUDIODRIVER=dummy",
        "LIBGL_ALWAYS_SOFTWARE=1",
        "MESA_GL_VERSION_OVERRIDE=1.4",
        "MESA_EXTENSION_OVERRIDE=-GL_ARB_texture_non_power_of_two",
        "ASAN_OPTIONS=detect_leaks=0",
    };
    subprocess_result r = subprocess_run(std::string(BV_BINARY_DIR) + "/brisvane",
                                         {"--test-pattern", "--test-pattern-frames=2",
                                          "--test-pattern-shots=" + dir.path, "--scale=2",
                                          "--aspect=16:9", "--vsync=0", "--fps=60"},
                                         env, dir.path, 60000);
    // This must come before the status check, so that a display unable to give such a context
    // skips the test instead of failing it. Other errors still fail.
    if (r.err.find("SDL_CreateWindow failed") != std::string::npos ||
        r.err.find("SDL_GL_CreateContext failed") != std::string::npos)
        GTEST_SKIP() << "this display gives no OpenGL 1.4 window: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    std::string log = r.out + r.err;
    // These three lines prove that the overrides took effect. Without them the pictures could
    // match while having been drawn by another path.
    EXPECT_NE(log.find("display: OpenGL 1.4"), std::string::npos) << log;
    EXPECT_NE(log.find(": power-of-two textures RGB565 frames"), std::string::npos) << log;
    EXPECT_NE(log.find("has no shaders (plain drawing)"), std::string::npos) << log;

    // The last picture of each filter: the pattern of frame 1 at 320 x 224.
    present_pattern_set(320, 224, 1);
    int w, h;
    const u32 *pic = present_pattern_source(1, &w, &h);
    for (int filter = 0; filter <= 4; ++filter) {
        bmp shot;
        ASSERT_TRUE(read_bmp(dir / ("filter" + std::to_string(filter) + ".bmp"), &shot)) << filter;
        ASSERT_EQ(shot.w, 854);
        ASSERT_EQ(shot.h, 480);
        int x0, y0, ow, oh;
        present_output_rect(w, h, shot.w, shot.h, &x0, &y0, &ow, &oh);
        double os = present_texel_offset(w, ow), ot = present_texel_offset(h, oh);
        int worst = 0;
        // The middle of the picture, clear of the touch controls.
        for (int y = 40; y < 270; ++y)
            for (int x = 200; x < 620; ++x) {
                // The half pixel samples at the centre of each output pixel, as rasterization
                // does.
                double u = (x - x0 + 0.5) / ow, v = (y - y0 + 0.5) / oh;
                double want[3];
                if (filter == 0) {
                    int tx = static_cast<int>(std::floor(u * w + os));
                    int ty = static_cast<int>(std::floor(v * h + ot));
                    u32 c = pic[ty * w + tx];
                    want[0] = (c >> 16) & 0xFF, want[1] = (c >> 8) & 0xFF, want[2] = c & 0xFF;
                } else {
                    // Every other filter draws one linear-filtered quad here.
                    double fx = u * w - 0.5, fy = v * h - 0.5;
                    // floor, not a plain cast, matters left of the first texel centre: fx = -0.5
                    // must give i = -1 and ax = 0.5, where a cast would give 0.
                    int i = static_cast<int>(std::floor(fx)), j = static_cast<int>(std::floor(fy));
                    // Texel centres lie at halves, hence the 0.5 taken off above. For u * w =
                    // 10.25, fx is 9.75, so texel 9 weighs 0.25 and texel 10 weighs 0.75.
                    double ax = fx - i, ay = fy - j;
                    for (int c = 0; c < 3; ++c) {
                        auto tex = [&](int xx, int yy) {
                            // Clamping repeats the edge texel, so the neighbours i + 1 and j + 1
                            // never read outside the picture.
                            xx = xx < 0 ? 0 : xx >= w ? w - 1 : xx;
                            yy = yy < 0 ? 0 : yy >= h ? h - 1 : yy;
                            return static_cast<double>((pic[yy * w + xx] >> (16 - 8 * c)) & 0xFF);
                        };
                        double top = tex(i, j) * (1 - ax) + tex(i + 1, j) * ax;
                        double bot = tex(i, j + 1) * (1 - ax) + tex(i + 1, j + 1) * ax;
                        want[c] = top * (1 - ay) + bot * ay;
                    }
                }
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, static_cast<int>(std::lround(
                                                std::fabs(shot.at(x, y)[c] - want[c]))));
            }
        // Filter 0 copies texels and must match exactly. The blended filters may differ by 2
        // levels per channel after rounding, as drivers interpolate with limited precision: 2.4
        // off passes, 2.6 fails.
        EXPECT_LE(worst, filter == 0 ? 0 : 2) << "filter " << filter;
    }
}

} // namespace
