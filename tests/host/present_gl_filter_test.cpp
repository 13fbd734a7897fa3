// Presentation in a real window (an X display; skipped without one): the test pattern is
// presented through every screen filter and drawing path, read back from the window, and
// compared with a CPU reference of the same filter computed here. Also the window's size
// rules, full screen, the identical-picture skip and the touch controls drawn over a picture.
#include "host/present.h"

#include "host/gl.h"
#include "host/options.h"
#include "host/overlay.h"
#include "host/settings.h"
#include "host/touch.h"

#include "tests/support/scene.h"
#include "tests/support/test_args.h"
#include "video/render.h"

#include <SDL.h>
#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Leak checking comes with the address sanitizer, which Clang reports through __has_feature and
// GCC through __SANITIZE_ADDRESS__. Without either, BV_LSAN stays undefined, and #if takes that as
// 0.
#define BV_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BV_LSAN 1
#endif
#if BV_LSAN
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The CPU references and the pictures read back share this type. Pictures and windows hold 0..255,
// while the targets inside crt_reference() hold 0..1, so the two must not be mixed without
// scaling.
struct image {
    int w = 0, h = 0;
    std::vector<double> px; // r, g, b in 0..255 per dot
    // Coordinates outside the picture read the nearest edge dot, as a texture clamped to its edge
    // does; the filters below rely on it for their neighbours. The image must not be empty, since
    // there is no edge dot then. set() does not clamp, so its caller stays inside.
    double at(int x, int y, int c) const {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return px[(static_cast<size_t>(y) * w + x) * 3 + c];
    }
    void set(int x, int y, int c, double v) { px[(static_cast<size_t>(y) * w + x) * 3 + c] = v; }
    void make(int W, int H) {
        w = W;
        h = H;
        px.assign(static_cast<size_t>(W) * H * 3, 0.0);
    }
};

// Words are laid out as alpha, red, green, blue from the top byte down, and alpha is dropped:
// 0xFF00FF00 becomes 0, 255, 0.
image from_words(const u32 *p, int w, int h) {
    image im;
    im.make(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            u32 c = p[y * w + x];
            im.set(x, y, 0, (c >> 16) & 0xFF);
            im.set(x, y, 1, (c >> 8) & 0xFF);
            im.set(x, y, 2, c & 0xFF);
        }
    return im;
}

// Values are clamped and rounded to the nearest of 256 levels: 0.5 becomes 128 / 255, about 0.502.
// Leaving this out between passes would let the reference drift away from what the targets can
// hold.
double q8(double v) { // an 8-bit render target
    v = std::clamp(v, 0.0, 1.0);
    return std::floor(v * 255.0 + 0.5) / 255.0;
}

// Linear filtering with clamp to edge at texel coordinates (u, v) (texel centres at +0.5).
double bilinear(const image &im, double u, double v, int c) {
    // Taking off a half puts texel centres on whole numbers. At u = 0.5, x is 0 and the first dot
    // counts alone; at u = 0, i is -1 and both neighbours clamp to dot 0, so the edge stays flat.
    double x = u - 0.5, y = v - 0.5;
    int i = static_cast<int>(std::floor(x)), j = static_cast<int>(std::floor(y));
    double fx = x - i, fy = y - j;
    double a = im.at(i, j, c) * (1 - fx) + im.at(i + 1, j, c) * fx;
    double b = im.at(i, j + 1, c) * (1 - fx) + im.at(i + 1, j + 1, c) * fx;
    return a * (1 - fy) + b * fy;
}

struct out_rect {
    int x0, y0, ow, oh;
};

// The expected window: black outside the output rectangle, fn(x, y) (picture 0..1 coordinates
// of the output dot's centre) inside.
template <typename F>
image expect_window(int dw, int dh, out_rect r, F fn) {
    image out;
    out.make(dw, dh);
    for (int y = r.y0; y < r.y0 + r.oh; ++y)
        for (int x = r.x0; x < r.x0 + r.ow; ++x) {
            double u = (x - r.x0 + 0.5) / r.ow, v = (y - r.y0 + 0.5) / r.oh;
            double rgb[3];
            fn(u, v, rgb);
            for (int c = 0; c < 3; ++c) out.set(x, y, c, rgb[c]);
        }
    return out;
}

struct diff_stats {
    double max = 0, mean = 0;
    double over = 0; // share of dots off by more than the tolerance
};

// Each channel counts on its own, so over is a share of channels. The loop runs over want, and
// reads beyond a smaller got would clamp without notice, so callers check the size of got first.
diff_stats compare(const image &got, const image &want, double tol) {
    diff_stats d;
    size_t n = 0, bad = 0;
    for (int y = 0; y < want.h; ++y)
        for (int x = 0; x < want.w; ++x)
            for (int c = 0; c < 3; ++c) {
                double e = std::fabs(got.at(x, y, c) - want.at(x, y, c));
                d.max = std::max(d.max, e);
                d.mean += e;
                if (e > tol) bad++;
                n++;
            }
    d.mean /= static_cast<double>(n);
    d.over = static_cast<double>(bad) / static_cast<double>(n);
    return d;
}

// --- CRT TV reference ---------------------------------------------------------------------------

double mitchell(double x) {
    x = std::fabs(x);
    // This is the Mitchell-Netravali cubic. The weights of dots one apart add up to 1: at 0 it
    // gives 5.6 / 6 = 0.933 and at 1 it gives 0.2 / 6 = 0.033 on each side. Beyond 2 it is 0, so
    // four dots are enough.
    const double B = 0.2, C = 0.4;
    if (x < 1)
        return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) /
               6;
    if (x < 2)
        return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x +
                (8 * B + 24 * C)) /
               6;
    return 0;
}

// The weights add up to 1, so a grey keeps its level.
double luma(const double *c) {
    return c[0] * 0.299 + c[1] * 0.587 + c[2] * 0.114;
}

// Linear interpolation of a per-vertex value f(g) within the bands of a height-H rectangle
// (boundaries as the presenter lays them), at row position yr (pixels from the reference edge).
template <typename F>
double banded(F f, double yr, int H, int parity) {
    // The presenter works a curve out only at the band boundaries and the GPU draws straight lines
    // between them. Using f directly would give a smoother curve than the window shows, so the
    // same rows are asked for here. The last band ends at H, which gpufx_band_row() is not asked
    // for.
    int m = gpufx_band_count(H);
    int prev = 0;
    for (int k = 1; k <= m; ++k) {
        int row = k == m ? H : gpufx_band_row(k, m, H, parity);
        if (yr <= row || k == m) {
            double g0 = static_cast<double>(prev) / H, g1 = static_cast<double>(row) / H;
            double t = row > prev ? (yr - prev) / (row - prev) : 0;
            return f(g0) * (1 - t) + f(g1) * t;
        }
        prev = row;
    }
    return f(yr / H);
}

// The whole CRT chain on the CPU, with the 8-bit targets between the passes.
image crt_reference(const image &pic, int dw, int dh, out_rect r, int flat, int max_tex) {
    const int w = pic.w, h = pic.h, ow = r.ow, oh = r.oh;
    // The presenter's own function gives the factor, so the reference resamples to the same width
    // as the window's chain.
    const int k = gpufx_oversampling(w, ow, max_tex);
    // Pass 1.
    image t0;
    t0.make(w, h);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            // The colour carrier advances 1/30 of a turn per dot and 1/4 per line, so it repeats
            // every 30 dots and 4 lines. Only the fraction of a turn is kept before it is changed
            // to radians.
            double a = j / 30.0 + i / 4.0;
            a = (a - std::floor(a)) * 2 * M_PI;
            // The sign flips from dot to dot like a checkerboard. Sine and cosine are cut to whole
            // levels 0..255, as in an 8-bit texture, and then mapped to -0.25..0.25.
            double amp = ((i + j) & 1) ? -127.5 : 127.5;
            double pr = static_cast<int>(std::cos(a) * amp + 128.0) / 255.0;
            double pg = static_cast<int>(std::sin(a) * amp + 128.0) / 255.0;
            double rx = pr * 0.5 - 0.25, ry = pg * 0.5 - 0.25;
            double t[3], m[5][3], p[5][3];
            for (int c = 0; c < 3; ++c) {
                t[c] = pic.at(j, i, c) / 255;
                // Four neighbours are read on each side. Near the left and right edges at()
                // repeats the last dot, as the texture does.
                for (int s = 1; s <= 4; ++s) {
                    m[s][c] = pic.at(j - s, i, c) / 255;
                    p[s][c] = pic.at(j + s, i, c) / 255;
                }
            }
            double y = luma(t), ys[5], yd[5], sum[5][3];
            for (int s = 1; s <= 4; ++s) {
                // Sums of the two sides feed the symmetric filters and differences feed the
                // antisymmetric ones. In a flat area the differences are 0.
                ys[s] = luma(m[s]) + luma(p[s]);
                yd[s] = luma(m[s]) - luma(p[s]);
                for (int c = 0; c < 3; ++c) sum[s][c] = m[s][c] + p[s][c];
            }
            // The weights add up to 1 with both sides counted: (44 + 2 x 15 - 2 x 6 + 2 x 1) / 64.
            // The two colour filters below do the same over 256 and 25, so flat areas keep their
            // brightness and colour.
            double lu = y * 44 / 64 + ys[1] * 15 / 64 - ys[2] * 6 / 64 + ys[3] / 64;
            double ci[3], cq[3];
            for (int c = 0; c < 3; ++c) {
                ci[c] = t[c] * 70 / 256 + sum[1][c] * 56 / 256 + sum[2][c] * 28 / 256 +
                        sum[3][c] * 8 / 256 + sum[4][c] / 256;
                cq[c] = t[c] * 5 / 25 + sum[1][c] * 4 / 25 + sum[2][c] * 3 / 25 +
                        sum[3][c] * 2 / 25 + sum[4][c] / 25;
            }
            // These weights add up to 0 with both sides counted, as do those of cry apart from
            // rounding. Brightness therefore leaks into colour only where it changes along the
            // line.
            double crx = y * 0.2437036 + ys[1] * -0.200324 + ys[2] * 0.1097724 +
                         ys[3] * -0.0382741 + ys[4] * 0.0069739;
            double cry = y * 0.1782518 + ys[1] * -0.1556582 + ys[2] * 0.110119 +
                         ys[3] * -0.0664583 + ys[4] * 0.0228717;
            double cmx =
                yd[1] * 0.033862 + yd[2] * -0.0382057 + yd[3] * 0.0210316 + yd[4] * -0.0060435;
            double cmy =
                yd[1] * 0.028835 + yd[2] * -0.0444764 + yd[3] * 0.043145 + yd[4] * -0.0266186;
            double I = ci[0] * 0.596 - ci[1] * 0.274 - ci[2] * 0.322 + rx * crx - ry * cmx;
            double Q = cq[0] * 0.211 - cq[1] * 0.523 + cq[2] * 0.312 + ry * cry + rx * cmy;
            t0.set(j, i, 0, q8(lu + 0.9561707 * I + 0.6214326 * Q));
            t0.set(j, i, 1, q8(lu - 0.2726886 * I - 0.6468132 * Q));
            t0.set(j, i, 2, q8(lu - 1.1037441 * I + 1.7006231 * Q));
        }
    // Pass 2: rows 1..h hold lines 0..h-1; rows 0 and h+1 are clear (alpha 0).
    const int kw = k * w;
    image t1;
    t1.make(kw, h + 2);
    std::vector<double> a1(static_cast<size_t>(kw) * (h + 2), 0.0);
    double hh = static_cast<double>(h) / oh;
    // This is the variance of a box one output row high, measured in picture lines: 224 lines on
    // 480 rows give 0.467 squared / 12 = 0.018. It is added to the beam's own variance below.
    hh = hh * hh / 12;
    for (int row = 1; row <= h; ++row)
        for (int X = 0; X < kw; ++X) {
            double c[3];
            double u = (X + 0.5) / kw;
            // At one sample per dot the positions match the dots, so three fixed weights do: 1.04
            // - 2 x 0.02 = 1.
            if (k == 1) {
                for (int ch = 0; ch < 3; ++ch)
                    c[ch] = t0.at(X, row - 1, ch) * 1.04 +
                            (t0.at(X - 1, row - 1, ch) + t0.at(X + 1, row - 1, ch)) * -0.02;
            } else {
                // Position x lies between dots i0 and i0 + 1. The four dots from i0 - 1 to i0 + 2
                // are weighted by their distance from it, which is t - s.
                double x = u * w - 0.5, i0 = std::floor(x), t = x - i0;
                for (int ch = 0; ch < 3; ++ch) {
                    c[ch] = 0;
                    for (int s = -1; s <= 2; ++s)
                        c[ch] += t0.at(static_cast<int>(i0) + s, row - 1, ch) * mitchell(t - s);
                }
            }
            for (double &v : c) v = std::clamp(v, 0.0, 1.0);
            // A brighter dot gets a wider beam, from 0.21 line when black to 0.42 when full. The
            // alpha channel carries the inverse width, with 1.5..5 mapped to 0..1: before hh is
            // added, black gives about 0.93 and full brightness about 0.25.
            double s = 0.21 + 0.21 * std::max({c[0], c[1], c[2]});
            double al = (1 / std::sqrt(s * s + hh) - 1.5) / 3.5;
            for (int ch = 0; ch < 3; ++ch) t1.set(X, row, ch, q8(c[ch]));
            a1[static_cast<size_t>(row) * kw + X] = q8(al);
        }
    // Pass 3: beams for every output row.
    const double cv = flat ? 0 : 0.045;
    // A flat screen sets cv to 0, which clears the second and fourth terms. The bend pz is then 0
    // and the beams run straight.
    const double bar[4] = {0.5, cv / 2, h / 2.0, cv * h / 2};
    image t2;
    t2.make(kw, oh);
    for (int Y = 0; Y < oh; ++Y) {
        double gy = (Y + 0.5) / oh;
        // The bend is a per-vertex value, so it goes through the bands too. The parity is 0
        // because this pass fills a target of its own, while the final pass depends on where the
        // picture lies in the window.
        double pz = banded(
            [&](double g) {
                double ny = 2 * g - 1, d = bar[0] + bar[1] * ny * ny;
                return ny * bar[3] / (d * d);
            },
            Y + 0.5, oh, 0);
        // This equals gy x h + 1: the 1 skips the clear row at the top of the previous target, so
        // the first line is found in row 1.
        double py = (2 * gy - 1) * bar[2] + h / 2.0 + 1;
        for (int X = 0; X < kw; ++X) {
            double px = (X + 0.5) / kw, e = px - 0.5;
            double v = py + pz * e * e, l = std::floor(v), d = v - l - 0.5;
            double acc[3] = {0, 0, 0};
            // Three lines are added up: the one under the sample and its two neighbours. At the
            // top and bottom the clamp lands on the clear rows 0 and h + 1, which add no light.
            for (int s = -1; s <= 1; ++s) {
                int row = std::clamp(static_cast<int>(l) + s, 0, h + 1);
                double al = a1[static_cast<size_t>(row) * kw + X];
                // Alpha turns back into the inverse width: al x 3.5 + 1.5, times 0.849322. That
                // factor makes 2 to the power of -a squared equal to a normal curve of that width.
                // The weight also grows with kk, so a narrow beam peaks higher and gives the same
                // light overall.
                double kk = al * 2.972627 + 1.273983, a = (d - s) * kk;
                double wgt = kk * std::exp2(-1.184425 - a * a);
                for (int ch = 0; ch < 3; ++ch)
                    acc[ch] += wgt * t1.at(X, row, ch) * t1.at(X, row, ch);
            }
            for (int ch = 0; ch < 3; ++ch) t2.set(X, Y, ch, q8(std::sqrt(acc[ch])));
        }
    }
    // The frame texture and the final pass.
    const int S = gpufx_grille_scale(oh);
    // Mask stripes are S dots wide and come in threes. At 640 wide, a 160-dot picture needs 480
    // dots and gets the strong mask of 0.62; a 320-dot one needs 960 and gets the weaker 0.8.
    const int fine = ow >= 3 * w * S;
    const double other = fine ? 0.62 : 0.8;
    // The first factor makes up for the light the mask takes: 3 / (1 + 2 x 0.62) = 1.339, or 3 /
    // (1 + 2 x 0.8) = 1.154. The second brings the beam weight, whose constant is 0.44, up to that
    // of a normal curve. The root is taken because the gain applies to levels and not to light.
    const double gain = std::sqrt((fine ? 1.3392857 : 1.1538461) * 0.4697184 / 0.44);
    const double tbar = flat ? 0 : 0.0225;
    // The band boundaries in the window shift by one row when this distance is odd, so the
    // reference has to pass on the same parity as the presenter.
    const int parity = (dh - r.y0) & 1;
    image out;
    out.make(dw, dh);
    for (int Y = 0; Y < oh; ++Y) {
        double uy = (Y + 0.5) / oh;
        double uby = banded(
            [&](double g) {
                double ny = 2 * g - 1;
                return 0.5 + tbar * ny * ny;
            },
            Y + 0.5, oh, parity);
        for (int X = 0; X < ow; ++X) {
            double ux = (X + 0.5) / ow;
            // Frame.
            double nx = 2 * ux - 1, ny = 2 * uy - 1;
            // Each axis is stretched by the square of the other. At a corner both are 1.045,
            // outside the screen and therefore black, while the middle of each side still reaches
            // exactly 1.
            double sx = nx * (1 + cv * ny * ny), sy = ny * (1 + cv * nx * nx);
            double edge = 1;
            if (!flat) {
                double tx = static_cast<double>(ow) / oh;
                double qx = std::fabs(sx) * tx - (tx - 0.07), qy = std::fabs(sy) - (1 - 0.07);
                // The signed distance to a rectangle with rounded corners, in half heights:
                // negative inside and positive outside. Multiplied by oh / 2 it is in output dots,
                // and the clamp below makes the edge fade over one dot.
                double dist = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) +
                              std::min(std::max(qx, qy), 0.0) - 0.07;
                edge = std::clamp(0.5 - dist * oh * 0.5, 0.0, 1.0);
            }
            double tx = std::clamp((sx + 1) / 2, 0.0, 1.0), ty = std::clamp((sy + 1) / 2, 0.0, 1.0);
            // The product is 1 in the centre and 0 at the edges. The small power keeps most of the
            // picture bright and darkens only a strip near the border.
            double vig = std::pow(16 * tx * (1 - tx) * ty * (1 - ty), 0.16);
            // Counting from the window's left edge, stripes take the fractions 0, 1/3 and 2/3 in
            // turn, which choose red, green and blue. The limits 0.16 and 0.5 lie well between
            // these values, so rounding can't pick the wrong channel.
            double f = std::floor((r.x0 + ux * ow) * (1.0 / S)) / 3;
            f -= std::floor(f);
            double m[3] = {other, other, other};
            m[f <= 0.16 ? 0 : f >= 0.5 ? 2 : 1] = 1.0;
            double fr[3];
            // Mask, edge and darkening are kept together in an 8-bit texture as levels, hence the
            // square root and the rounding here.
            for (int ch = 0; ch < 3; ++ch) fr[ch] = q8(std::sqrt(m[ch] * edge * vig));
            // Beams, read across through the horizontal barrel with linear filtering.
            double bs = (2 * ux - 1) * uby + 0.5;
            for (int ch = 0; ch < 3; ++ch) {
                // Y + 0.5 is the centre of a row, so the filter blends sideways only. On a flat
                // screen uby is 0.5, and bs is then simply ux.
                double b = bilinear(t2, bs * kw, Y + 0.5, ch);
                out.set(r.x0 + X, r.y0 + Y, ch, std::clamp(b * fr[ch] * gain, 0.0, 1.0) * 255);
            }
        }
    }
    return out;
}

// --- The window -----------------------------------------------------------------------------

class PresentGL : public ::testing::Test {
  protected:
    // One window serves the whole suite, so its options carry over from test to test. A test that
    // opens it with other options has to open it again with none before it ends. If no window
    // could be made, s_why holds the reason, and SetUp() skips each test with it.
    static inline bool s_ready = false;
    static inline std::string s_why;
    static inline test_args *s_args = nullptr;

    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY")) {
            s_why = "no X display (run under xvfb-run)";
            return;
        }
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // Software drawing is only the default: a value already in the environment is kept, so the
        // tests can also run on a real driver.
        if (!std::getenv("LIBGL_ALWAYS_SOFTWARE")) setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            // SDL's X11 video start-up leaves allocations of the system's message bus behind.
#if BV_LSAN
        __lsan_disable();
#endif
        int sdl = SDL_Init(SDL_INIT_VIDEO);
#if BV_LSAN
        __lsan_enable();
#endif
        // The result is looked at only after leak tracking is on again, so that this return can't
        // leave it off for the rest of the program. open() does the same with its window.
        if (sdl != 0) {
            s_why = std::string("SDL cannot open the display: ") + SDL_GetError();
            return;
        }
        s_args = new test_args;
        s_ready = open({});
        if (!s_ready) s_why = "no OpenGL window could be made";
    }
    static void TearDownTestSuite() {
        present_close_window();
        // SDL may be running even when no window could be made, so it is shut down in both cases,
        // after the window has gone.
        if (s_ready || SDL_WasInit(SDL_INIT_VIDEO)) SDL_Quit();
        delete s_args;
        s_args = nullptr;
        s_ready = false;
    }
    // (Re)opens the window at 640 x 480 with these options.
    static bool open(std::vector<std::string> opts) {
        // The old window goes first, then options and settings return to their defaults, and only
        // then are the new options set; in another order the reset would wipe them.
        present_close_window();
        options_reset_for_test();
        settings_reset_for_test();
        s_args->set(opts);
        // The settings that change what is drawn or when are fixed here: 4:3 in a window, no
        // vsync, the plain filter and no touch controls. The references count on these values.
        settings_rec rec = *platform_settings();
        rec.scale = 2;
        rec.aspect = 0;
        rec.fullscreen = 0;
        rec.vsync = 0;
        rec.fps = 0;
        rec.filter = 0;
        rec.touch_controls = 0;
        settings_set_live_for_test(&rec);
        touch_reset_for_test();
        // The driver's own start-up allocations are kept until it is unloaded: not ours.
#if BV_LSAN
        __lsan_disable();
#endif
        int ok = present_open_window();
#if BV_LSAN
        __lsan_enable();
#endif
        if (!ok) return false;
        return resize(640, 480);
    }
    // The window system answers a size request later, so events are pumped until the drawable has
    // the size, for at most 50 x 10 ms. The result must be checked, since a window manager may
    // refuse.
    static bool resize(int w, int h) {
        SDL_SetWindowSize(present_window(), w, h);
        for (int i = 0; i < 50; ++i) {
            SDL_PumpEvents();
            int dw, dh;
            SDL_GL_GetDrawableSize(present_window(), &dw, &dh);
            if (dw == w && dh == h) return true;
            SDL_Delay(10);
        }
        return false;
    }
    void SetUp() override {
        if (!s_ready) GTEST_SKIP() << s_why;
    }

    // Presents (a 32-bit picture, or RGB565 when p565 is given) through a filter and reads the
    // window back.
    static image shot(int filter, const u32 *px, const u16 *p565, int w, int h) {
        // The override and the capture request have to come before the presentation they are meant
        // for. The override stays in force afterwards, so a test that goes on to use the settings'
        // filter must set it back to -1. Without a capture the image is empty and its width 0.
        present_set_filter_override(filter);
        platform_capture_next();
        present_px(p565 ? nullptr : px, p565, w, h);
        int cw = 0, ch = 0;
        const u32 *cap = platform_captured(&cw, &ch);
        image im;
        if (cap) im = from_words(cap, cw, ch);
        return im;
    }
    static out_rect rect_for(int w, int h, int dw, int dh) {
        out_rect r;
        present_output_rect(w, h, dw, dh, &r.x0, &r.y0, &r.ow, &r.oh);
        return r;
    }
};

TEST_F(PresentGL, NearestIsExact) {
    for (int size : {0, 1}) {
        int w = size ? 160 : 320, h = size ? 112 : 224;
        present_pattern_set(w, h, 3);
        const u32 *px = present_pattern_source(1, &w, &h);
        image pic = from_words(px, w, h);
        image got = shot(0, px, nullptr, w, h);
        ASSERT_EQ(got.w, 640);
        ASSERT_EQ(got.h, 480);
        out_rect r = rect_for(w, h, 640, 480);
        // Both offsets are 0 for these sizes: 640 / 320 is whole, and 224 and 480 share 32, which
        // leaves an odd 7. They are still applied, so that the reference follows the presenter's
        // rule and not this one case.
        double os = present_texel_offset(w, r.ow), ot = present_texel_offset(h, r.oh);
        image want = expect_window(640, 480, r, [&](double u, double v, double *rgb) {
            int x = static_cast<int>(std::floor(u * w + os)),
                y = static_cast<int>(std::floor(v * h + ot));
            for (int c = 0; c < 3; ++c) rgb[c] = pic.at(x, y, c);
        });
        diff_stats d = compare(got, want, 0);
        EXPECT_EQ(d.max, 0) << w << "x" << h << ": " << d.over * 100 << "% of channels differ";
    }
    present_pattern_set(320, 224, 0);
}

TEST_F(PresentGL, BilinearAndCleanMatchTheirReferences) {
    int w, h;
    present_pattern_set(320, 224, 5);
    const u32 *px = present_pattern_source(1, &w, &h);
    image pic = from_words(px, w, h);
    out_rect r = rect_for(w, h, 640, 480);
    image bil = expect_window(640, 480, r, [&](double u, double v, double *rgb) {
        for (int c = 0; c < 3; ++c) rgb[c] = bilinear(pic, u * w, v * h, c);
    });
    diff_stats d = compare(shot(2, px, nullptr, w, h), bil, 2);
    EXPECT_LE(d.max, 2) << d.over;
    // Clean: flat inside a dot, a one-output-pixel blend across its edge.
    double sx = std::clamp(static_cast<double>(r.ow) / w, 1.0, 2.0);
    double sy = std::clamp(static_cast<double>(r.oh) / h, 1.0, 2.0);
    image clean = expect_window(640, 480, r, [&](double u, double v, double *rgb) {
        double t[2] = {u * w, v * h}, sc[2] = {sx, sy}, p[2];
        for (int a = 0; a < 2; ++a) {
            // With a scale of 2 the inner part reaches 0.25 from the centre. A point 0.1 away
            // reads the centre exactly, while one 0.45 away moves to (0.45 - 0.25) x 2 = 0.4, so
            // the whole blend is squeezed into the last quarter of the dot.
            double i = std::floor(t[a]), dd = t[a] - i - 0.5, inner = 0.5 - 0.5 / sc[a];
            p[a] = i + 0.5 + (dd - std::clamp(dd, -inner, inner)) * sc[a];
        }
        for (int c = 0; c < 3; ++c) rgb[c] = bilinear(pic, p[0], p[1], c);
    });
    d = compare(shot(1, px, nullptr, w, h), clean, 3);
    EXPECT_LE(d.max, 3) << d.over;
    // Clean is not bilinear: the two differ on the pattern's sharp edges.
    EXPECT_GT(compare(clean, bil, 0).max, 20);
}

TEST_F(PresentGL, CrtFiltersMatchTheirReference) {
    for (int small : {0, 1}) { // 320 wide: one-point resampling; 160 wide: the cubic (k = 2)
        int w = small ? 160 : 320, h = small ? 112 : 224;
        present_pattern_set(w, h, 7);
        const u32 *px = present_pattern_source(1, &w, &h);
        image pic = from_words(px, w, h);
        out_rect r = rect_for(w, h, 640, 480);
        ASSERT_EQ(gpufx_oversampling(w, r.ow, present_max_tex()), small ? 2 : 1);
        for (int filter : {3, 4}) {
            ASSERT_TRUE(gpufx_available(filter));
            // Filter 4 is the flat screen and filter 3 the curved one.
            image want = crt_reference(pic, 640, 480, r, filter == 4, present_max_tex());
            image got = shot(filter, px, nullptr, w, h);
            ASSERT_EQ(got.w, 640);
            diff_stats d = compare(got, want, 4);
            // The GPU's arithmetic differs a little from doubles, so single dots may be off. The
            // mean catches a small error everywhere, and the share catches larger errors in a few
            // places.
            EXPECT_LT(d.mean, 0.6) << "filter " << filter << " width " << w;
            EXPECT_LT(d.over, 0.002) << "filter " << filter << " width " << w << " max " << d.max;
            // A second presentation of the same geometry reuses the frame texture.
            image again = shot(filter, px, nullptr, w, h);
            // Nothing may differ here: a kept texture that went stale or was bound wrongly would
            // show at once.
            EXPECT_EQ(compare(again, got, 0).max, 0);
        }
    }
    present_pattern_set(320, 224, 0);
}

TEST_F(PresentGL, Rgb565PicturesShowTheSameLevelsAsFullPictures) {
    int w, h;
    present_pattern_set(320, 224, 9);
    const u32 *px = present_pattern_source(1, &w, &h);
    const u16 *p565 = present_pattern_source565(1, &w, &h);
    std::vector<u32> masked(px, px + w * h);
    // Drops the low 3, 2 and 3 bits that RGB565 can't hold, so both pictures start from the same
    // levels.
    for (u32 &c : masked) c &= 0xFFF8FCF8u;
    image a = shot(0, masked.data(), nullptr, w, h);
    image b = shot(0, nullptr, p565, w, h);
    EXPECT_LE(compare(b, a, 1).max, 1);
    // The levels snap also holds through linear filtering's flat parts.
    // Linear filtering blends the 5- and 6-bit levels before they are scaled: a few levels.
    image c = shot(2, masked.data(), nullptr, w, h);
    image d = shot(2, nullptr, p565, w, h);
    EXPECT_LE(compare(d, c, 4).max, 4);
}

// The hooks are plain function pointers without a context argument, so what they record lies in
// file-level variables. The count shows that the buffer is handed over once per switch and not
// once per picture.
u16 *s_r565_buf;
int s_r565_sets;
std::vector<u16> s_red565(320 * 224, 0xF800);
void fake_set_buf(u16 *buf) {
    s_r565_buf = buf;
    s_r565_sets++;
}
const u16 *fake_get(int *w, int *h) {
    *w = 320;
    *h = 224;
    return s_red565.data();
}

TEST_F(PresentGL, Rgb565CompositionFollowsTheFilterAndFormats) {
    ASSERT_TRUE(open({"--rgb565=1"}));
    ASSERT_TRUE(present_low565());
    platform_set_rgb565_hooks(fake_set_buf, fake_get);
    platform_set_renderer(nullptr, present_pattern_source);
    present_set_filter_override(0);
    present_pattern_set(320, 224, 0);
    s_r565_sets = 0;
    testing::internal::CaptureStderr();
    present_from_source(1, 0); // a 32-bit picture; then RGB565 composition starts
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("display: RGB565 pictures"), std::string::npos) << log;
    ASSERT_EQ(s_r565_sets, 1);
    EXPECT_NE(s_r565_buf, nullptr);
    // Value 2 alone means that the renderer need not make the 32-bit picture while RGB565 is in
    // use.
    EXPECT_EQ(platform_picture_formats(), 2);
    // From now on the renderer's RGB565 picture is shown.
    platform_capture_next();
    present_from_source(1, 0);
    int cw, ch;
    const u32 *cap = platform_captured(&cw, &ch);
    ASSERT_NE(cap, nullptr);
    // Full red in RGB565 is 31, shown as 0xF8 and not 0xFF. The source still registered is the
    // 32-bit pattern, so this colour can only have come from fake_get().
    EXPECT_EQ(cap[(ch / 2) * cw + cw / 2] & 0xFFFFFF, 0xF80000u);
    // The CRT TV needs exact colours: back to 32-bit pictures.
    present_set_filter_override(3);
    testing::internal::CaptureStderr();
    present_from_source(1, 0);
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("display: 8-bit pictures"), std::string::npos) << log;
    EXPECT_EQ(s_r565_sets, 2);
    // A null buffer tells the renderer to stop composing in RGB565.
    EXPECT_EQ(s_r565_buf, nullptr);
    EXPECT_EQ(platform_picture_formats(), 1);
    platform_set_rgb565_hooks(nullptr, nullptr);
    platform_set_renderer(nullptr, nullptr);
    // The hooks, the source and the override outlive the window, so they are cleared before it is
    // opened again for the next test.
    present_set_filter_override(-1);
    ASSERT_TRUE(open({}));
}

TEST_F(PresentGL, FixedFunctionPathsWithoutShaders) {
    // Power-of-two textures, RGB565 and no shaders: every filter falls back to one quad.
    ASSERT_TRUE(open({"--no-shaders", "--gl-pot=1", "--rgb565=1"}));
    // A 320 x 224 picture has to sit in a 512 x 256 texture here, so filtering at its right and
    // bottom edges would reach into the padding unless the edge is repeated there.
    EXPECT_TRUE(present_pot());
    EXPECT_TRUE(present_low565());
    for (int f = 0; f <= 4; ++f) EXPECT_FALSE(gpufx_available(f)) << f;
    int w, h;
    present_pattern_set(320, 224, 11);
    const u32 *px = present_pattern_source(1, &w, &h);
    image pic = from_words(px, w, h);
    out_rect r = rect_for(w, h, 640, 480);
    double os = present_texel_offset(w, r.ow), ot = present_texel_offset(h, r.oh);
    image nearest = expect_window(640, 480, r, [&](double u, double v, double *rgb) {
        int x = static_cast<int>(std::floor(u * w + os)),
            y = static_cast<int>(std::floor(v * h + ot));
        for (int c = 0; c < 3; ++c) rgb[c] = pic.at(x, y, c);
    });
    EXPECT_EQ(compare(shot(0, px, nullptr, w, h), nearest, 0).max, 0);
    image bil = expect_window(640, 480, r, [&](double u, double v, double *rgb) {
        for (int c = 0; c < 3; ++c) rgb[c] = bilinear(pic, u * w, v * h, c);
    });
    // The repeated last column and row keep the edge as clamp-to-edge would.
    for (int f : {1, 2, 3, 4}) EXPECT_LE(compare(shot(f, px, nullptr, w, h), bil, 2).max, 2) << f;
    // RGB565 through the fixed-function colour: the 32-bit levels.
    const u16 *p565 = present_pattern_source565(1, &w, &h);
    std::vector<u32> masked(px, px + w * h);
    for (u32 &c : masked) c &= 0xFFF8FCF8u;
    EXPECT_LE(compare(shot(0, nullptr, p565, w, h), shot(0, masked.data(), nullptr, w, h), 1).max,
              1);
    ASSERT_TRUE(open({}));
    EXPECT_FALSE(present_pot());
}

TEST_F(PresentGL, IdenticalInBetweenPicturesAreSkipped) {
    // In-between pictures exist only at a frame rate above the game's own, so the setting is
    // raised for this test and put back at the end.
    settings_rec rec = *platform_settings();
    rec.fps = 1; // 120 pictures a second: in-between pictures in use
    settings_set_live_for_test(&rec);
    platform_set_frame_source(present_pattern_source);
    present_pattern_set(320, 224, 1);
    // The counters run on through the whole suite, so only differences from here are compared.
    u64 shown = present_count(), skipped = present_skipped();
    present_from_source(1, 0); // a new frame: always shown
    present_from_source(0.5f, 1);
    present_from_source(0.75f, 1);
    EXPECT_EQ(present_count() - shown, 1u);
    EXPECT_EQ(present_skipped() - skipped, 2u);
    EXPECT_TRUE(present_get_timing()->last_same);
    present_pattern_set(320, 224, 2); // a different picture is shown
    present_from_source(0.5f, 1);
    EXPECT_EQ(present_count() - shown, 2u);
    EXPECT_FALSE(present_get_timing()->last_same);
    present_from_source(1, 0); // the picture of a new frame, even when identical
    EXPECT_EQ(present_count() - shown, 3u);
    present_mark_dirty(); // a setting changed: shown whole
    present_from_source(0.5f, 1);
    EXPECT_EQ(present_count() - shown, 4u);
    // Format 4 joins the usual 1 while in-between pictures are in use.
    EXPECT_EQ(platform_picture_formats(), 5);
    platform_set_frame_source(nullptr);
    rec.fps = 0;
    settings_set_live_for_test(&rec);
}

TEST_F(PresentGL, WindowFitsTheAspectAndTogglesFullScreen) {
    SDL_Window *win = present_window();
    ASSERT_TRUE(resize(640, 480));
    SDL_Rect area;
    ASSERT_EQ(SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(win), &area), 0);
    // Fit: the largest scale with its window and default borders inside the usable area.
    int want = 1;
    // Borders are taken as 16 dots across and 48 down. In an area of 1280 x 1024, scale 4 would
    // fit in height, 960 + 48, but not in width, 1280 + 16, so the answer is 3. If nothing from 2
    // up fits, it is 1.
    for (int k = 10; k >= 2 && want == 1; --k) {
        int w, h;
        window_size_for(k, 0, &w, &h);
        if (area.w >= w + 16 && area.h >= h + 48) want = k;
    }
    EXPECT_EQ(scale_fit(), want);
    if (area.w == 1280 && area.h == 1024) {
        EXPECT_EQ(scale_fit(), 3);
    }
    // 16:9 at the same height: 854 wide, moved left by half the growth.
    settings_rec before = *platform_settings();
    settings_rec rec = before;
    rec.aspect = 1;
    settings_set_live_for_test(&rec);
    int x0, y0;
    SDL_GetWindowPosition(win, &x0, &y0);
    window_fit_aspect();
    int w = 0, h = 0;
    for (int i = 0; i < 50 && w != 854; ++i) {
        SDL_PumpEvents();
        SDL_GetWindowSize(win, &w, &h);
        SDL_Delay(10);
    }
    EXPECT_EQ(w, 854);
    EXPECT_EQ(h, 480);
    // Full screen on and off through a settings change.
    rec.fullscreen = 1;
    settings_set_live_for_test(&rec);
    // The new record must be live before this call, which is given the old one to find out what
    // changed.
    settings_changed(&before);
    for (int i = 0; i < 50 && w != area.w; ++i) {
        SDL_PumpEvents();
        SDL_GL_GetDrawableSize(win, &w, &h);
        SDL_Delay(10);
    }
    EXPECT_TRUE(SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN);
    int top, left, bottom, right;
    window_frame(&top, &left, &bottom, &right);
    // The frame is asked for in full screen, where the window has no borders, and default sizes
    // come back; the left 8 is half of the 16 allowed for above.
    EXPECT_EQ(top, 40);
    EXPECT_EQ(left, 8);
    settings_rec full = rec;
    rec.fullscreen = 0;
    settings_set_live_for_test(&rec);
    settings_changed(&full);
    for (int i = 0; i < 50 && (SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN); ++i) {
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    EXPECT_FALSE(SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN);
    // Back in a window: a picture shows, centred at 4:3, black beside it.
    ASSERT_TRUE(resize(854, 480));
    present_pattern_set(320, 224, 0);
    int pw, ph;
    const u32 *px = present_pattern_source(1, &pw, &ph);
    image got = shot(0, px, nullptr, pw, ph);
    ASSERT_EQ(got.w, 854);
    out_rect r = rect_for(pw, ph, got.w, got.h);
    // The 4:3 picture is 640 wide in a window of 854, so each side has (854 - 640) / 2 = 107 black
    // columns. The next checks read just inside and just outside that edge.
    EXPECT_EQ(r.x0, 107);
    EXPECT_EQ(got.at(r.x0 + 1, r.y0 + 1, 0), 255); // the white bar's corner
    EXPECT_EQ(got.at(r.x0 - 1, r.y0 + 1, 0), 0);
    EXPECT_EQ(got.at(r.x0 + r.ow, r.y0 + 1, 0), 0);
    settings_set_live_for_test(&before);
    ASSERT_TRUE(resize(640, 480));
}

TEST_F(PresentGL, TouchControlsAreDrawnFromTheAtlas) {
    ASSERT_TRUE(resize(640, 480));
    settings_rec rec = *platform_settings();
    rec.touch_controls = 1;
    settings_set_live_for_test(&rec);
    touch_set_enabled(1);
    touch_layout(640, 480);
    touch_report rep;
    // The poll brings the touch state up to date after enabling and layout; the picture is taken
    // only after that.
    touch_poll(SDL_GetTicks(), &rep);
    std::vector<u32> black(320 * 224, 0xFF000000u);
    image got = shot(0, black.data(), nullptr, 320, 224);
    ASSERT_EQ(got.w, 640);
    // Paint the same atlas again for the reference (painting is deterministic).
    touch_atlas_lost();
    int aw = 0, ah = 0;
    const u8 *atlas = touch_atlas(present_max_tex(), present_pot(), 0, &aw, &ah);
    ASSERT_NE(atlas, nullptr);
    std::vector<u8> a(atlas, atlas + static_cast<size_t>(aw) * ah * 4);
    touch_atlas_done();
    // The A button (sprite 5) and its label (14) drawn over black, one atlas texel a dot.
    float cx, cy;
    ASSERT_TRUE(touch_place(TOUCH_A, &cx, &cy, nullptr, nullptr));
    int sx, sy, sw, sh, lx, ly, lw, lh;
    ASSERT_TRUE(touch_sprite_rect(5, &sx, &sy, &sw, &sh));
    ASSERT_TRUE(touch_sprite_rect(14, &lx, &ly, &lw, &lh));
    // The centre is rounded to a whole dot first and half the sprite is taken off after that, so
    // texels and dots line up one to one and no filtering comes in.
    int left = static_cast<int>(std::floor(cx + 0.5f)) - sw / 2;
    int top = static_cast<int>(std::floor(cy + 0.5f)) - sh / 2;
    int l_left = static_cast<int>(std::floor(cx + 0.5f)) - lw / 2;
    int l_top = static_cast<int>(std::floor(cy + 0.5f)) - lh / 2;
    double worst = 0;
    for (int j = 0; j < sh; ++j)
        for (int i = 0; i < sw; ++i) {
            int X = left + i, Y = top + j;
            if (X < 0 || Y < 0 || X >= 640 || Y >= 480) continue;
            const u8 *b = &a[(static_cast<size_t>(sy + j) * aw + sx + i) * 4];
            double rgb[3] = {b[0] / 255.0, b[1] / 255.0, b[2] / 255.0}, al = b[3] / 255.0;
            int li = X - l_left, lj = Y - l_top;
            if (li >= 0 && lj >= 0 && li < lw && lj < lh) {
                const u8 *t = &a[(static_cast<size_t>(ly + lj) * aw + lx + li) * 4];
                double ta = t[3] / 255.0;
                // Atlas colours are already multiplied by their alpha, so the label is added as it
                // is and only what lies under it is weakened. For the same reason the button over
                // black is just its own colour.
                for (int c = 0; c < 3; ++c) rgb[c] = rgb[c] * (1 - ta) + t[c] / 255.0;
            }
            (void)al;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::fabs(got.at(X, Y, c) - rgb[c] * 255));
        }
    EXPECT_LE(worst, 2);
    // The picture itself stays black away from the controls.
    EXPECT_EQ(got.at(320, 100, 0) + got.at(320, 100, 1) + got.at(320, 100, 2), 0);
    touch_set_enabled(0);
    touch_poll(SDL_GetTicks(), &rep);
    image none = shot(0, black.data(), nullptr, 320, 224);
    // The same dot that showed the button must be black again once touch is off and has been
    // polled.
    EXPECT_EQ(none.at(static_cast<int>(cx), static_cast<int>(cy), 0), 0);
    rec.touch_controls = 0;
    settings_set_live_for_test(&rec);
}

// With the SETTINGS overlay open over the touch controls, every opaque dot of the overlay's
// panel (its border, title and hint) shows in the window as it is: no button covers it.
TEST_F(PresentGL, OpenOverlayIsDrawnAboveTheTouchControls) {
    ASSERT_TRUE(resize(640, 480));
    settings_rec rec = *platform_settings();
    rec.touch_controls = 1;
    settings_set_live_for_test(&rec);
    // The overlay keeps its page between tests, so it is reset before it opens, and again at the
    // end.
    overlay_reset_for_test();
    platform_overlay_set(1, 0);
    touch_set_enabled(1);
    touch_layout(640, 480);
    touch_report rep;
    touch_poll(SDL_GetTicks(), &rep);
    std::vector<u32> black(320 * 224, 0xFF000000u);
    image got = shot(0, black.data(), nullptr, 320, 224);
    ASSERT_EQ(got.w, 640);
    // The picture shown: the one made for this room (320 dots less 8, at most 312).
    int ow = 0, oh = 0;
    const u32 *ovl = overlay_image(312, &ow, &oh);
    ASSERT_NE(ovl, nullptr);
    // Placed as the presenter places a quad of its own: a whole scale that fits, centred.
    int m = (480 + 120) / 300;
    while (m > 1 && (ow * m > 640 * 19 / 20 || oh * m > 480 * 9 / 10)) --m;
    // At 640 x 480, m starts at 600 / 300 = 2 and drops to 1 if the doubled overlay would be wider
    // than 608 or higher than 432. The rest is split evenly on both sides.
    int x0 = (640 - ow * m) / 2, y0 = (480 - oh * m) / 2;
    float bx[2], by[2], bw[2], bh[2];
    ASSERT_TRUE(touch_place(TOUCH_A, &bx[0], &by[0], &bw[0], &bh[0]));
    ASSERT_TRUE(touch_place(TOUCH_X, &bx[1], &by[1], &bw[1], &bh[1]));
    int opaque = 0, under_buttons = 0, wrong = 0;
    for (int j = 0; j < oh * m; ++j)
        for (int i = 0; i < ow * m; ++i) {
            u32 d = ovl[(j / m) * ow + i / m];
            // Only fully opaque dots have a known colour; the others mix with whatever lies below
            // them.
            if ((d >> 24) != 0xFF) continue;
            int X = x0 + i, Y = y0 + j;
            opaque++;
            // Counts opaque dots that lie inside the two buttons, where bw and bh are half sizes.
            // If there were none, the comparison would prove nothing about the order of drawing.
            for (int b = 0; b < 2; ++b)
                under_buttons += std::fabs(X - bx[b]) <= bw[b] && std::fabs(Y - by[b]) <= bh[b];
            int diff = 0;
            for (int c = 0; c < 3; ++c)
                diff += std::fabs(got.at(X, Y, c) - ((d >> (16 - 8 * c)) & 0xFF)) > 1;
            wrong += diff != 0;
        }
    EXPECT_GT(opaque, 0);
    EXPECT_GT(under_buttons, 0) << "the buttons lie over the panel at this size";
    EXPECT_EQ(wrong, 0) << "of " << opaque << " opaque overlay dots";
    platform_overlay_set(0, 0);
    overlay_reset_for_test();
    touch_set_enabled(0);
    touch_poll(SDL_GetTicks(), &rep);
    rec.touch_controls = 0;
    settings_set_live_for_test(&rec);
}

// The frame renderer's pictures of a scripted scene, shown in the window: each one read back
// is the renderer's picture scaled with the nearest filter.
TEST_F(PresentGL, RendererScenePicturesAreShown) {
    ASSERT_TRUE(resize(640, 480));
    scene_reset(1); // registers the renderer as the picture source; 16:9, 428 dots wide
    scene_bge(4, 7);
    present_set_filter_override(0);
    for (int f = 0; f < 4; f++) {
        scene_demo_frame(f, 60);
        scene_blank();
        int w = 0, h = 0;
        // The frame is fetched after scene_blank() has ended it and before it is presented, so the
        // reference is the picture that the registered source gives to present_from_source().
        const u32 *px = render_get_frame(&w, &h);
        ASSERT_NE(px, nullptr);
        image pic = from_words(px, w, h);
        platform_capture_next();
        present_from_source(1, 0);
        int cw = 0, ch = 0;
        const u32 *cap = platform_captured(&cw, &ch);
        ASSERT_NE(cap, nullptr);
        ASSERT_EQ(cw, 640);
        image got = from_words(cap, cw, ch);
        out_rect r = rect_for(w, h, 640, 480);
        // A 428 x 224 picture takes 640 x 359 here, at y = 60. Since 224 and 359 share no divisor
        // and 224 is even, the vertical offset is 1 / 718; without it a row that falls on a texel
        // edge could differ from the window.
        double os = present_texel_offset(w, r.ow), ot = present_texel_offset(h, r.oh);
        image want = expect_window(640, 480, r, [&](double u, double v, double *rgb) {
            int x = static_cast<int>(std::floor(u * w + os)),
                y = static_cast<int>(std::floor(v * h + ot));
            for (int c = 0; c < 3; ++c) rgb[c] = pic.at(x, y, c);
        });
        EXPECT_EQ(compare(got, want, 0).max, 0) << "frame " << f << ", " << w << "x" << h;
    }
    // The scene registered its renderer for the whole program, so it is removed along with the
    // override before the window is opened afresh.
    platform_set_renderer(nullptr, nullptr);
    present_set_filter_override(-1);
    ASSERT_TRUE(open({}));
}

} // namespace
