// The movie's pictures: the decoded frame placed in the 320 x 224 picture, and the wide picture
// that covers a wider display with the frame scaled by a Catmull-Rom cubic.
#include "disc/movie.h"
#include "disc/movie_local.h"

#include "host/present.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 BLACK = 0xFF000000u;

void fill_black(u32 *px, size_t n) {
    for (size_t i = 0; i < n; i++) px[i] = BLACK;
}

// The Keys cubic with a = -0.5 at the four taps around a position whose fraction is t.
void cubic_weights(double t, float w[4]) {
    const double a = -0.5;
    const double d[4] = {1 + t, t, 1 - t, 2 - t};
    for (int i = 0; i < 4; i++) {
        const double x = d[i];
        w[i] = float(x <= 1 ? ((a + 2) * x - (a + 3)) * x * x + 1
                            : ((a * x - 5 * a) * x + 8 * a) * x - 4 * a);
    }
}

// The four source taps (clamped to 0..n-1) and their weights for output position o of out;
// scale is output dots per source dot, the two centred on each other.
void tap_at(int o, int out, int n, double scale, int at[4], float w[4]) {
    const double pos = (o + 0.5 - out / 2.0) / scale + n / 2.0 - 0.5;
    const double f = std::floor(pos);
    cubic_weights(pos - f, w);
    for (int k = 0; k < 4; k++) {
        const int t = int(f) - 1 + k;
        at[k] = t < 0 ? 0 : t >= n ? n - 1 : t;
    }
}

u32 channel(float v) {
    const float x = v + 0.5f;
    return x <= 0 ? 0 : x >= 255 ? 255 : u32(x);
}

// The taps and weights of every output column and row for one source and target size, and
// the work row of the vertical pass: made again only when a size changes.
struct scale_plan {
    int w, h, dw, dh; // 0 when there is no plan
    int *col_at;      // dw x 4
    float *col_w;
    int *row_at; // dh x 4
    float *row_w;
    float *row; // w x 3
};
scale_plan s_plan;

void plan_free(void) {
    std::free(s_plan.col_at);
    std::free(s_plan.col_w);
    std::free(s_plan.row_at);
    std::free(s_plan.row_w);
    std::free(s_plan.row);
    std::memset(&s_plan, 0, sizeof s_plan);
}

// Makes the plan for these sizes unless it is the one held; 0 when memory cannot be had.
int plan_for(int w, int h, int dw, int dh) {
    scale_plan &sp = s_plan;
    if (sp.w == w && sp.h == h && sp.dw == dw && sp.dh == dh && sp.w != 0) return 1;
    plan_free();
    sp.col_at = static_cast<int *>(std::malloc(size_t(dw) * 4 * sizeof(int)));
    sp.col_w = static_cast<float *>(std::malloc(size_t(dw) * 4 * sizeof(float)));
    sp.row_at = static_cast<int *>(std::malloc(size_t(dh) * 4 * sizeof(int)));
    sp.row_w = static_cast<float *>(std::malloc(size_t(dh) * 4 * sizeof(float)));
    sp.row = static_cast<float *>(std::malloc(size_t(w) * 3 * sizeof(float)));
    if (!sp.col_at || !sp.col_w || !sp.row_at || !sp.row_w || !sp.row) {
        plan_free();
        return 0;
    }
    const double sx = double(dw) / w, sy = double(dh) / h;
    const double scale = sx > sy ? sx : sy;
    for (int x = 0; x < dw; x++) tap_at(x, dw, w, scale, sp.col_at + x * 4, sp.col_w + x * 4);
    for (int y = 0; y < dh; y++) tap_at(y, dh, h, scale, sp.row_at + y * 4, sp.row_w + y * 4);
    sp.w = w;
    sp.h = h;
    sp.dw = dw;
    sp.dh = dh;
    return 1;
}

} // namespace

void movie_frame_origin(int w, int h, int *x, int *y) {
    *x = (MOVIE_PIC_W - w) / 2;
    *y = s64(w) * h > 0xF800 ? (MOVIE_PIC_H - h) / 2 : (256 - h) / 2 - 16;
}

void movie_clear_picture(movie_player *p) {
    fill_black(p->picture, size_t(MOVIE_PIC_W) * MOVIE_PIC_H);
    p->have_frame = 0;
    p->rebuild = 1;
}

int movie_draw_frame(movie_player *p) {
    const int w = tm1_width(p->dec), h = tm1_height(p->dec);
    if (w <= 0 || h <= 0) return 0;
    if (w != p->frame_w || h != p->frame_h) {
        void *grown = std::realloc(p->frame, size_t(w) * size_t(h) * sizeof(u32));
        if (!grown) return 0;
        p->frame = static_cast<u32 *>(grown);
        p->frame_w = w;
        p->frame_h = h;
    }
    fill_black(p->frame, size_t(w) * h);
    tm1_render(p->dec, p->frame, w);
    int ox, oy;
    movie_frame_origin(w, h, &ox, &oy);
    const int x0 = ox < 0 ? 0 : ox, x1 = ox + w > MOVIE_PIC_W ? MOVIE_PIC_W : ox + w;
    const int y0 = oy < 0 ? 0 : oy, y1 = oy + h > MOVIE_PIC_H ? MOVIE_PIC_H : oy + h;
    if (x0 < x1)
        for (int y = y0; y < y1; y++)
            std::memcpy(p->picture + size_t(y) * MOVIE_PIC_W + x0,
                        p->frame + size_t(y - oy) * w + (x0 - ox), size_t(x1 - x0) * sizeof(u32));
    p->have_frame = 1;
    p->rebuild = 1;
    return 1;
}

int movie_scale_cover(const u32 *src, int w, int h, u32 *dst, int dw, int dh) {
    if (!plan_for(w, h, dw, dh)) return 0;
    const scale_plan &sp = s_plan;
    float *row = sp.row;
    for (int y = 0; y < dh; y++) {
        const int *ry = sp.row_at + y * 4;
        const float *wy = sp.row_w + y * 4;
        // Vertical pass into a float row, then the horizontal pass.
        for (int x = 0; x < w; x++) {
            float c[3] = {0, 0, 0};
            for (int k = 0; k < 4; k++) {
                const u32 v = src[size_t(ry[k]) * w + x];
                c[0] += wy[k] * float((v >> 16) & 0xFF);
                c[1] += wy[k] * float((v >> 8) & 0xFF);
                c[2] += wy[k] * float(v & 0xFF);
            }
            row[x * 3] = c[0];
            row[x * 3 + 1] = c[1];
            row[x * 3 + 2] = c[2];
        }
        u32 *out = dst + size_t(y) * dw;
        for (int x = 0; x < dw; x++) {
            float c[3] = {0, 0, 0};
            for (int k = 0; k < 4; k++) {
                const float *s = row + size_t(sp.col_at[x * 4 + k]) * 3;
                const float wk = sp.col_w[x * 4 + k];
                c[0] += wk * s[0];
                c[1] += wk * s[1];
                c[2] += wk * s[2];
            }
            out[x] = BLACK | channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]);
        }
    }
    return 1;
}

void movie_scale_release(void) {
    plan_free();
}

void movie_present(movie_player *p) {
    const int dw = platform_display_width(MOVIE_PIC_H);
    if (dw <= MOVIE_PIC_W) {
        platform_present(p->picture, MOVIE_PIC_W, MOVIE_PIC_H);
        return;
    }
    if (dw != p->wide_w) {
        void *grown = std::realloc(p->wide, size_t(dw) * MOVIE_PIC_H * sizeof(u32));
        if (!grown) {
            platform_present(p->picture, MOVIE_PIC_W, MOVIE_PIC_H);
            return;
        }
        p->wide = static_cast<u32 *>(grown);
        p->wide_w = dw;
        p->rebuild = 1;
    }
    if (p->rebuild) {
        const size_t n = size_t(dw) * MOVIE_PIC_H;
        if (!p->have_frame ||
            !movie_scale_cover(p->frame, p->frame_w, p->frame_h, p->wide, dw, MOVIE_PIC_H))
            fill_black(p->wide, n);
        p->rebuild = 0;
    }
    platform_present(p->wide, dw, MOVIE_PIC_H);
}
