// Touch controls: the procedurally painted sprite atlas, its stroke font, and the quads that
// show the controls over the picture.
#include <SDL.h>

#include <cmath>
#include <numbers>
#include <cstdlib>
#include <cstring>

#include "host/gl.h"
#include "host/overlay.h"
#include "host/present.h"
#include "host/touch.h"

namespace {

// Sprite numbers are fixed by hand across this file: 0 to 13 are shapes, 14 to 23 are the labels
// in k_label order. Among the shapes, 3, 5, 7, 9 and 11 are resting states, each followed by its
// lit state. A change here must be matched in k_half, paint_pixel, paint_sprite and touch_quads.
constexpr int SPRITES = 24;
// The letters built below use 196 segments, so there is room for more before seg starts dropping
// them.
constexpr int SEG_MAX = 360;
// Counts letters only, as spaces take no slot: "TOUCH CONTROLS" needs 13.
constexpr int TEXT_MAX = 16;

// w and h are atlas pixels set by sprite_sizes, x and y the atlas position set by sprites_pack.
// The sizes must be set before packing.
struct sprite {
    float hx, hy; // half sizes in units
    int x, y, w, h;
};

// One stroke of a letter in cap heights: y runs from 0 at the top to 1 at the baseline, x from the
// letter's left edge.
struct segment {
    float x0, y0, x1, y1;
};

// A letter is the run of count segments starting at first in s_seg; adv is its width in cap
// heights, without the gap to the next letter.
struct glyph {
    int first, count;
    float adv;
};

// How body shades a shape. Fill colour and rim opacity run from their top to their bottom value
// down the shape. rim_w and reach (how far the shadow or glow extends outside the edge) are in
// layout units, the opacities 0 to 1.
struct material {
    float top[3], bottom[3], fill, rim[3], rim_top, rim_bottom, rim_w, shadow[3], shadow_op, reach;
};

#define RGB(r, g, b)                                                                               \
    { (r) / 255.0f, (g) / 255.0f, (b) / 255.0f }
const material k_prompt = {
    RGB(62, 66, 78), RGB(22, 24, 31), 0.74f, RGB(236, 240, 250), 0.9f, 0.58f, 0.5f,
    RGB(0, 0, 0),    0.32f,           1.2f};
const material k_knob = {
    RGB(74, 78, 92), RGB(26, 28, 36), 0.8f, RGB(236, 240, 250), 0.88f, 0.54f, 0.5f,
    RGB(0, 0, 0),    0.32f,           1.2f};
const material k_cross = {
    RGB(72, 76, 90), RGB(32, 34, 43), 0.72f, RGB(236, 240, 250), 0.52f, 0.26f, 0.36f,
    RGB(0, 0, 0),    0.24f,           0.9f};
const material k_well = {
    RGB(20, 22, 28), RGB(10, 11, 15), 0.42f, RGB(236, 240, 250), 0.72f, 0.42f, 0.45f,
    RGB(0, 0, 0),    0.26f,           1.1f};
const material k_on = {RGB(132, 178, 255),
                       RGB(44, 98, 226),
                       0.86f,
                       RGB(255, 255, 255),
                       1.0f,
                       0.9f,
                       0.5f,
                       RGB(96, 156, 255),
                       0.55f,
                       2.2f};
const material k_idle = {RGB(62, 66, 78),
                         RGB(22, 24, 31),
                         0.6f,
                         RGB(236, 240, 250),
                         0.86f,
                         0.52f,
                         0.5f,
                         RGB(0, 0, 0),
                         0.3f,
                         1.1f};
const float k_white[3] = RGB(250, 252, 255);
const float k_rimcol[3] = RGB(236, 240, 250);
#undef RGB

// Half sizes of sprites 0 to 13 in units. Each must cover the shape plus the reach of its widest
// material, or the glow is cut off at the quad's edge: a large button has radius 6.5 and k_on
// reaches 2.2, giving 8.7 within 8.9.
const float k_half[14][2] = {{15.4f, 15.4f}, {6.5f, 7.1f},   {13.4f, 13.4f}, {8.9f, 8.9f},
                             {8.9f, 8.9f},   {8.9f, 8.9f},   {8.9f, 8.9f},   {7.4f, 7.4f},
                             {7.4f, 7.4f},   {11.9f, 6.65f}, {11.9f, 6.65f}, {11.9f, 6.1f},
                             {11.9f, 6.1f},  {23.4f, 6.7f}};
const char *const k_label[10] = {"A", "B", "C", "X", "Y", "Z", "L", "R", "START", "SELECT"};
// Cap heights of the labels in units, in the order of k_label.
const float k_label_size[10] = {5, 5, 5, 3.9f, 3.9f, 3.9f, 3.9f, 3.9f, 2.4f, 2.4f};

sprite s_sp[SPRITES];
// Owned here from painting until touch_atlas_done frees it; s_aw and s_ah outlive it, and s_aw of
// 0 means there is no atlas.
u8 *s_atlas;
int s_aw, s_ah;
int s_atlas_bad;
// s_art is the scale really painted, in atlas pixels per unit; s_art_for is the unit asked for.
// They differ when the sprites had to shrink to fit the texture limit.
float s_art, s_art_for;
int s_arm_off;
// The unit last seen by touch_atlas and when it changed, used to wait for a resize to settle.
float s_seen_s;
u32 s_seen_ms;

segment s_seg[SEG_MAX];
int s_nseg;
glyph s_glyph[26];
int s_font_built;

// One line of text, set by text_set and read by text for every pixel. ox holds each letter's left
// edge measured from the middle of the line; ox and width are in cap heights, size is the cap
// height in units.
struct text_layout {
    int n;
    int g[TEXT_MAX];
    float ox[TEXT_MAX];
    float size;
    float width;
};
text_layout s_txt;

// --- Stroke font ---------------------------------------------------------------------------

void seg(float x0, float y0, float x1, float y1) {
    // A full table drops further strokes silently instead of writing past its end.
    if (s_nseg >= SEG_MAX) return;
    s_seg[s_nseg++] = segment{x0, y0, x1, y1};
}

// An elliptic arc from angle a0 to a1 (degrees, y down) in n chords.
void arc(float cx, float cy, float rx, float ry, float a0, float a1, int n) {
    double px = 0, py = 0;
    for (int i = 0; i <= n; ++i) {
        double a = (a0 + (a1 - a0) * i / n) * std::numbers::pi / 180.0;
        double x = cx + rx * std::cos(a), y = cy + ry * std::sin(a);
        // The first pass only records the starting point, so n chords come from n + 1 points.
        if (i)
            seg(static_cast<float>(px), static_cast<float>(py), static_cast<float>(x),
                static_cast<float>(y));
        px = x;
        py = y;
    }
}

// Everything added up to the matching end_glyph belongs to this letter, so letters cannot be
// nested or interleaved. c must be 'A' to 'Z', as it indexes the table unchecked.
void begin_glyph(char c, float adv) {
    glyph &g = s_glyph[c - 'A'];
    g.first = s_nseg;
    g.adv = adv;
}
void end_glyph(char c) {
    glyph &g = s_glyph[c - 'A'];
    g.count = s_nseg - g.first;
}

// Defines just the letters the labels and the prompt use. Another letter, such as D, keeps zero
// strokes and zero width: it draws nothing and moves the text on by the gap alone, so new wording
// may need new glyphs here.
void build_font(void) {
    s_font_built = 1;
    s_nseg = 0;
    std::memset(s_glyph, 0, sizeof s_glyph);
    begin_glyph('A', 0.8f);
    seg(0.06f, 1, 0.4f, 0);
    seg(0.4f, 0, 0.74f, 1);
    seg(0.18f, 0.64f, 0.62f, 0.64f);
    end_glyph('A');
    begin_glyph('B', 0.62f);
    seg(0.08f, 0, 0.08f, 1);
    seg(0.08f, 0, 0.32f, 0);
    arc(0.32f, 0.24f, 0.24f, 0.24f, -90, 90, 16);
    seg(0.32f, 0.48f, 0.08f, 0.48f);
    seg(0.08f, 0.48f, 0.30f, 0.48f);
    arc(0.30f, 0.74f, 0.26f, 0.26f, -90, 90, 16);
    seg(0.30f, 1, 0.08f, 1);
    end_glyph('B');
    begin_glyph('C', 0.75f);
    // Angles grow clockwise because y points down, and -90 is the top. Sweeping from -50 back to
    // -310 passes the left side and leaves the opening on the right.
    arc(0.42f, 0.5f, 0.34f, 0.5f, -50, -310, 24);
    end_glyph('C');
    begin_glyph('E', 0.56f);
    seg(0.08f, 0, 0.08f, 1);
    seg(0.08f, 0, 0.5f, 0);
    seg(0.08f, 0.5f, 0.42f, 0.5f);
    seg(0.08f, 1, 0.5f, 1);
    end_glyph('E');
    begin_glyph('H', 0.64f);
    seg(0.08f, 0, 0.08f, 1);
    seg(0.56f, 0, 0.56f, 1);
    seg(0.08f, 0.5f, 0.56f, 0.5f);
    end_glyph('H');
    begin_glyph('L', 0.54f);
    seg(0.08f, 0, 0.08f, 1);
    seg(0.08f, 1, 0.48f, 1);
    end_glyph('L');
    begin_glyph('N', 0.64f);
    seg(0.08f, 1, 0.08f, 0);
    seg(0.08f, 0, 0.56f, 1);
    seg(0.56f, 1, 0.56f, 0);
    end_glyph('N');
    begin_glyph('O', 0.84f);
    arc(0.42f, 0.5f, 0.36f, 0.5f, 0, 360, 30);
    end_glyph('O');
    begin_glyph('R', 0.64f);
    seg(0.08f, 0, 0.08f, 1);
    seg(0.08f, 0, 0.32f, 0);
    arc(0.32f, 0.25f, 0.25f, 0.25f, -90, 90, 16);
    seg(0.32f, 0.5f, 0.08f, 0.5f);
    seg(0.30f, 0.5f, 0.58f, 1);
    end_glyph('R');
    begin_glyph('S', 0.62f);
    // The upper bowl ends at -270 degrees, the point (0.31, 0.5), which is where the lower bowl
    // starts at -90, so the two halves join.
    arc(0.31f, 0.25f, 0.24f, 0.25f, -20, -270, 20);
    arc(0.31f, 0.75f, 0.25f, 0.25f, -90, 160, 20);
    end_glyph('S');
    begin_glyph('T', 0.66f);
    seg(0.04f, 0, 0.62f, 0);
    seg(0.33f, 0, 0.33f, 1);
    end_glyph('T');
    begin_glyph('U', 0.62f);
    seg(0.08f, 0, 0.08f, 0.7f);
    arc(0.31f, 0.7f, 0.23f, 0.3f, 180, 0, 18);
    seg(0.54f, 0.7f, 0.54f, 0);
    end_glyph('U');
    begin_glyph('X', 0.66f);
    seg(0.06f, 0, 0.6f, 1);
    seg(0.6f, 0, 0.06f, 1);
    end_glyph('X');
    begin_glyph('Y', 0.66f);
    seg(0.06f, 0, 0.33f, 0.5f);
    seg(0.6f, 0, 0.33f, 0.5f);
    seg(0.33f, 0.5f, 0.33f, 1);
    end_glyph('Y');
    begin_glyph('Z', 0.62f);
    seg(0.06f, 0, 0.56f, 0);
    seg(0.56f, 0, 0.06f, 1);
    seg(0.06f, 1, 0.56f, 1);
    end_glyph('Z');
}

// Lays out text centred on 0 and replaces the line held in s_txt. Anything but a capital letter
// counts as a space of 0.76, and letters beyond TEXT_MAX are dropped.
void text_set(const char *text, float size) {
    if (!s_font_built) build_font();
    s_txt.n = 0;
    s_txt.size = size;
    float x = 0;
    for (const char *c = text; *c; ++c) {
        if (*c >= 'A' && *c <= 'Z') {
            if (s_txt.n >= TEXT_MAX) break;
            s_txt.g[s_txt.n] = *c - 'A';
            s_txt.ox[s_txt.n] = x;
            s_txt.n++;
            x += s_glyph[*c - 'A'].adv + 0.34f;
        } else {
            x += 0.76f;
        }
    }
    // Takes off the gap after the last letter, which would push the text left of centre. For "L",
    // x ends at 0.88, the width is 0.54 and the letter starts at -0.27.
    float w = x - 0.34f;
    s_txt.width = w > 0 ? w : 0;
    for (int i = 0; i < s_txt.n; ++i) s_txt.ox[i] -= s_txt.width / 2;
}

// --- Painting --------------------------------------------------------------------------------

struct rgba {
    float r, g, b, a;
};

float clamp01(float v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Puts col at opacity a on top of c, keeping c premultiplied.
void over(rgba &c, const float *col, float a) {
    c.r = c.r * (1 - a) + col[0] * a;
    c.g = c.g * (1 - a) + col[1] * a;
    c.b = c.b * (1 - a) + col[2] * a;
    c.a = c.a * (1 - a) + a;
}

// Paints shadow, fill and rim of one shape at one pixel. d is the signed distance to its edge in
// units (negative inside), g the position down the shape from 0 to 1, and p the size of a pixel in
// units.
void body(rgba &c, float d, float g, float p, const material &m) {
    if (d >= m.reach + p) return;
    // Antialiasing: coverage falls from 1 to 0 across one pixel centred on the edge, so it is 0.5
    // at d = 0.
    float cov = clamp01(0.5f - d / p);
    float f = d <= 0 ? 1.0f : 1.0f - d / m.reach;
    if (f > 0) {
        // The shadow fades with the square of the distance and is held back where the shape covers
        // the pixel, so it does not darken the translucent fill.
        float s = m.shadow_op * f * f * (1 - cov);
        over(c, m.shadow, s);
    }
    g = clamp01(g);
    if (cov > 0) {
        float fill[3];
        for (int i = 0; i < 3; ++i) fill[i] = m.top[i] + (m.bottom[i] - m.top[i]) * g;
        over(c, fill, m.fill * cov);
    }
    // The rim is at least 1.25 pixels wide so it stays visible at small scales: at 2 pixels per
    // unit p is 0.5, and a rim_w of 0.5 is widened to 0.625.
    float w = std::fmax(1.25f * p, m.rim_w);
    // Coverage of the shape minus that of the same shape shrunk by w leaves just the band along
    // the inner edge.
    float k = cov - clamp01(0.5f - (w + d) / p);
    if (k > 0) over(c, m.rim, (m.rim_top + (m.rim_bottom - m.rim_top) * g) * k);
}

// A soft highlight centred up and to the left of the disc's middle, fading out at 0.95 r. The last
// factor is the coverage of a disc half a unit smaller, which keeps the highlight off the rim.
void shine(rgba &c, float x, float y, float r, float d, float p, float strength) {
    float dx = x + 0.28f * r, dy = y + 0.34f * r;
    float s = 1 - std::sqrt(dx * dx + dy * dy) / (0.95f * r);
    if (s <= 0 || d >= 0) return;
    over(c, k_white, strength * s * s * clamp01(0.5f - (d + 0.5f) / p));
}

float seg_dist(const segment &s, float x, float y) {
    float vx = s.x1 - s.x0, vy = s.y1 - s.y0;
    float wx = x - s.x0, wy = y - s.y0;
    float l2 = vx * vx + vy * vy;
    // Clamping t to the segment gives round stroke ends; a segment of zero length is treated as a
    // point.
    float t = l2 > 0 ? clamp01((wx * vx + wy * vy) / l2) : 0;
    float ex = wx - t * vx, ey = wy - t * vy;
    return std::sqrt(ex * ex + ey * ey);
}

// Draws the line in s_txt at one pixel, centred on the origin: a dark halo first, then the white
// stroke. text_set must have run for this sprite.
void text(rgba &c, float x, float y, float p) {
    float size = s_txt.size;
    // Leaves room for the stroke, the halo of 0.45 units and one pixel of antialiasing; pixels
    // beyond that are skipped early.
    float margin = 0.15f * size + 0.45f + p;
    if (std::fabs(x) > s_txt.width * size / 2 + margin || std::fabs(y) > size / 2 + margin) return;
    float gy = 0.5f + y / size;
    float best = 1e9f;
    for (int i = 0; i < s_txt.n; ++i) {
        const glyph &g = s_glyph[s_txt.g[i]];
        float gx = x / size - s_txt.ox[i];
        // Letters too far away to matter are skipped; the slack of 0.7 cap heights leaves room for
        // the stroke and halo of a neighbour.
        if (gx < -0.7f || gx > g.adv + 0.7f) continue;
        for (int k = 0; k < g.count; ++k) {
            float d = seg_dist(s_seg[g.first + k], gx, gy);
            // Taking the nearest stroke of the whole line, instead of blending each one, keeps
            // crossings and joints from being painted twice.
            if (d < best) best = d;
        }
    }
    if (best >= 1e8f) return;
    // Half the stroke width: 0.15 of the cap height, but at least 1.3 pixels across so small
    // labels do not break up.
    float h = std::fmax(1.3f * p, 0.15f * size) / 2;
    float e = best * size - h;
    if (e < 0.45f) {
        // Black at 0.4 under the stroke, fading to nothing 0.45 units outside it: at e = 0.225 it
        // is 0.2. It keeps white text readable on a bright picture.
        float m = e <= 0 ? 0.4f : 0.4f * (1 - e / 0.45f);
        c.r *= 1 - m;
        c.g *= 1 - m;
        c.b *= 1 - m;
        c.a = c.a * (1 - m) + m;
    }
    float cov = clamp01(0.5f - e / p);
    over(c, k_white, 0.97f * cov);
}

float disc_d(float x, float y, float r) {
    return std::sqrt(x * x + y * y) - r;
}

// Signed distance to a rounded box with outer half sizes a and b. The corner radius r must not
// exceed either; r equal to b gives a pill.
float rbox_d(float x, float y, float a, float b, float r) {
    float qx = std::fabs(x) - (a - r), qy = std::fabs(y) - (b - r);
    float ox = std::fmax(qx, 0.0f), oy = std::fmax(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::fmin(std::fmax(qx, qy), 0.0f) - r;
}

// Signed distance to a triangle (a, b, c).
float tri_d(float px, float py, const float *t) {
    float d = 1e9f;
    float sgn = 0;
    int inside = 1;
    for (int i = 0; i < 3; ++i) {
        float ax = t[i * 2], ay = t[i * 2 + 1];
        // The remainder by 6 wraps the third edge back to the first corner.
        float bx = t[(i * 2 + 2) % 6], by = t[(i * 2 + 3) % 6];
        segment s{ax, ay, bx, by};
        float e = seg_dist(s, px, py);
        if (e < d) d = e;
        float cr = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        if (i == 0) sgn = cr;
        // A point is inside when it lies on the same side of all three edges, so the corners may
        // be listed in either direction.
        if (cr * sgn < 0) inside = 0;
    }
    return inside ? -d : d;
}

// The arrowhead on the upper arm, rotated by quarter turns q (0 up, 1 right, 2 down, 3 left).
float arrow_d(float x, float y, int q) {
    // Turns the point back instead of turning the arrow: for q = 1 the point (8, 0) becomes (0,
    // -8), which lies in the upper arrowhead.
    for (int i = 0; i < q; ++i) {
        float t = x;
        x = y;
        y = -t;
    }
    const float t[6] = {-1.9f, -7.4f, 1.9f, -7.4f, 0.0f, -9.7f};
    return tri_d(x, y, t);
}

void paint_dpad(rgba &c, float x, float y, float p) {
    body(c, disc_d(x, y, 13), (y + 13) / 26, p, k_well);
    // The smaller of the two distances is the union of the bars, so the cross is shaded as one
    // shape with no seam in the middle.
    float d = std::fmin(rbox_d(x, y, 4.1f, 11.2f, 1.2f), rbox_d(x, y, 11.2f, 4.1f, 1.2f));
    body(c, d, (y + 11.2f) / 22.4f, p, k_cross);
    for (int q = 0; q < 4; ++q) {
        float a = 0.8f * clamp01(0.5f - arrow_d(x, y, q) / p);
        if (a > 0) over(c, k_white, a);
    }
    float dd = disc_d(x, y, 2.4f);
    float cov = clamp01(0.5f - dd / p);
    if (cov > 0) {
        // The dimple darkens colour but leaves alpha alone; the ring below scales its colour by
        // c.a to stay premultiplied.
        float k = 1 - 0.22f * cov;
        c.r *= k;
        c.g *= k;
        c.b *= k;
        float w = std::fmax(0.3f, 1.25f * p);
        float band = cov - clamp01(0.5f - (w + dd) / p);
        if (band > 0) {
            float a = 0.22f * band;
            c.r = c.r * (1 - a) + k_rimcol[0] * c.a * a;
            c.g = c.g * (1 - a) + k_rimcol[1] * c.a * a;
            c.b = c.b * (1 - a) + k_rimcol[2] * c.a * a;
        }
    }
}

// The lit arm, pointing up; touch_quads turns it for the other directions. The rounded s_arm_off
// is used, not 6.5 units, so the art matches the offset at which the quad is placed. s_arm_off
// must therefore be set before painting.
void paint_arm(rgba &c, float x, float y, float p, float scale) {
    float dy = y - static_cast<float>(s_arm_off) / scale; // from the d-pad centre
    rgba arm = {0, 0, 0, 0};
    body(arm, rbox_d(x, dy, 4.1f, 11.2f, 1.2f), (dy + 11.2f) / 11.2f, p, k_on);
    float a = clamp01(0.5f - arrow_d(x, dy, 0) / p);
    if (a > 0) over(arm, k_white, a);
    // Keeps only the wedge between the two diagonals above the d-pad centre, so two lit neighbours
    // meet along a diagonal instead of overlapping. Dividing by the square root of 2 turns the
    // difference into a true distance from the diagonal.
    float cut = clamp01(0.5f + (-dy - std::fabs(x)) / (p * 1.41421356f));
    c.r = arm.r * cut;
    c.g = arm.g * cut;
    c.b = arm.b * cut;
    c.a = arm.a * cut;
}

// Darkens or lightens a circular band w wide around radius. Alpha does not change, so the ring
// appears only where something is already painted.
void ring(rgba &c, float x, float y, float radius, float w, float p, float amount, int darken) {
    float d = std::fabs(std::sqrt(x * x + y * y) - radius) - w / 2;
    float cov = clamp01(0.5f - d / p);
    if (cov <= 0) return;
    float a = amount * cov;
    if (darken) {
        c.r *= 1 - a;
        c.g *= 1 - a;
        c.b *= 1 - a;
    } else {
        c.r = c.r * (1 - a) + k_rimcol[0] * c.a * a;
        c.g = c.g * (1 - a) + k_rimcol[1] * c.a * a;
        c.b = c.b * (1 - a) + k_rimcol[2] * c.a * a;
    }
}

void paint_pixel(int s, rgba &c, float x, float y, float p, float scale) {
    switch (s) {
    case 0: paint_dpad(c, x, y, p); break;
    case 1: paint_arm(c, x, y, p, scale); break;
    case 2:
        body(c, disc_d(x, y, 11), (y + 11) / 22, p, k_well);
        ring(c, x, y, 7, std::fmax(0.36f, 1.25f * p), p, 0.16f, 0);
        break;
    case 3:
    case 4: {
        float d = disc_d(x, y, 6.5f);
        body(c, d, (y + 6.5f) / 13, p, s == 4 ? k_on : k_knob);
        shine(c, x, y, 6.5f, d, p, 0.1f);
        ring(c, x, y, 4.1f, std::fmax(0.5f, 1.25f * p), p, 0.26f, 1);
        break;
    }
    case 5:
    case 6: {
        float d = disc_d(x, y, 6.5f);
        body(c, d, (y + 6.5f) / 13, p, s == 6 ? k_on : k_idle);
        shine(c, x, y, 6.5f, d, p, 0.12f);
        break;
    }
    case 7:
    case 8: {
        float d = disc_d(x, y, 5);
        body(c, d, (y + 5) / 10, p, s == 8 ? k_on : k_idle);
        shine(c, x, y, 5, d, p, 0.12f);
        break;
    }
    case 9:
    case 10: {
        // Only the upper left corner gets the large radius. This is the left shoulder's shape;
        // touch_quads mirrors it for the right one.
        float r = x < 0 && y < 0 ? 4.25f : 2.4f;
        body(c, rbox_d(x, y, 9.5f, 4.25f, r), (y + 4.25f) / 8.5f, p, s == 10 ? k_on : k_idle);
        break;
    }
    case 11:
    case 12:
        body(c, rbox_d(x, y, 9.5f, 3.7f, 3.7f), (y + 3.7f) / 7.4f, p, s == 12 ? k_on : k_idle);
        break;
    case 13:
        body(c, rbox_d(x, y, 21, 4.3f, 4.3f), (y + 4.3f) / 8.6f, p, k_prompt);
        text(c, x, y, p);
        break;
    default: text(c, x, y, p); break;
    }
}

void paint_sprite(int s, u8 *buf, int aw, float scale) {
    const sprite &sp = s_sp[s];
    // text reads the shared s_txt, so the label has to be set before the first pixel of a sprite
    // that shows one.
    if (s == 13) text_set("TOUCH CONTROLS", 2.5f);
    if (s >= 14) text_set(k_label[s - 14], k_label_size[s - 14]);
    float p = 1.0f / scale;
    for (int j = 0; j < sp.h; ++j) {
        u8 *row = buf + (static_cast<size_t>(sp.y + j) * aw + sp.x) * 4;
        // Samples at pixel centres, with the origin in the middle of the sprite, converted from
        // pixels to units.
        float y = (static_cast<float>(j) + 0.5f - static_cast<float>(sp.h) / 2) * p;
        for (int i = 0; i < sp.w; ++i) {
            float x = (static_cast<float>(i) + 0.5f - static_cast<float>(sp.w) / 2) * p;
            rgba c = {0, 0, 0, 0};
            paint_pixel(s, c, x, y, p, scale);
            const float v[4] = {c.r, c.g, c.b, c.a};
            for (int k = 0; k < 4; ++k) {
                float b = std::floor(v[k] * 255.0f + 0.5f);
                row[i * 4 + k] = static_cast<u8>(b < 0 ? 0 : b > 255 ? 255 : b);
            }
        }
    }
}

// Sets the pixel sizes for a scale. Rounding up the half size makes each side even, so the centre
// falls between pixels: 15.4 units at scale 3 is 46.2, then 47, giving a width of 94. It also
// leaves s_txt holding the last label.
void sprite_sizes(float scale) {
    for (int s = 0; s < SPRITES; ++s) {
        float hx, hy;
        if (s < 14) {
            hx = k_half[s][0];
            hy = k_half[s][1];
        } else {
            float size = k_label_size[s - 14];
            text_set(k_label[s - 14], size);
            // Room around the letters for the stroke and the halo, which reach beyond the cap
            // height and width.
            float t = 0.15f * size + 0.65f;
            hx = s_txt.width * size / 2 + t;
            hy = size / 2 + t;
        }
        s_sp[s].hx = hx;
        s_sp[s].hy = hy;
        s_sp[s].w = 2 * static_cast<int>(std::ceil(hx * scale));
        s_sp[s].h = 2 * static_cast<int>(std::ceil(hy * scale));
    }
}

int round_up_pot(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

} // namespace

// Shelf packing, tallest first; the atlas height needed at that width, 0 when a sprite does
// not fit across.
int sprites_pack(int width) {
    int order[SPRITES];
    for (int i = 0; i < SPRITES; ++i) order[i] = i;
    // Insertion sort by height, descending; sprites of equal height keep their order.
    for (int i = 1; i < SPRITES; ++i) {
        int v = order[i], j = i;
        while (j > 0 && s_sp[order[j - 1]].h < s_sp[v].h) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = v;
    }
    // The 2 pixel gaps and border keep linear filtering from blending in a neighbouring sprite.
    int x = 2, y = 2, shelf_h = 0;
    for (int n = 0; n < SPRITES; ++n) {
        sprite &s = s_sp[order[n]];
        // This can return after some positions were already overwritten, so x and y are valid only
        // after a call that returned a height.
        if (s.w > width - 4) return 0;
        if (n > 0 && x + s.w > width - 2) {
            y += shelf_h + 2;
            x = 2;
            shelf_h = 0;
        }
        s.x = x;
        s.y = y;
        x += s.w + 2;
        if (s.h > shelf_h) shelf_h = s.h;
    }
    return y + shelf_h + 2;
}

const u8 *touch_atlas(int max_tex, int pot, u32 time_ms, int *w, int *h) {
    float u = touch_unit();
    if (u <= 0) return nullptr;
    // Each change of unit restarts the settling time.
    if (u != s_seen_s) {
        s_seen_s = u;
        s_seen_ms = time_ms;
    }
    if (s_aw > 0 || s_atlas_bad) {
        // With an atlas present, or after a failure, a new one is painted only for a different
        // unit that has held for 150 ms. While a window is being resized, emit stretches the old
        // atlas instead. The first atlas does not wait.
        if (u == s_art_for || time_ms - s_seen_ms < 150) return nullptr;
    }
    s_art_for = u;
    int E = max_tex < 128 ? 128 : max_tex > 2048 ? 2048 : max_tex;
    // Shrinks the art by 15% a step until it fits, for example 4, 3.4, 2.89. emit scales it back
    // up, so the controls keep their size and only lose sharpness. Below 0.5 it gives up.
    for (float scale = u; scale >= 0.5f; scale *= 0.85f) {
        sprite_sizes(scale);
        int best_w = 0, best_h = 0;
        long long best_area = 0;
        for (int aw = 128; aw <= E; aw *= 2) {
            int ah = sprites_pack(aw);
            if (ah <= 0) continue;
            // Without the power-of-two demand the height is rounded up to a multiple of 4, for
            // example 301 to 304.
            ah = pot ? round_up_pot(ah) : (ah + 3) & ~3;
            if (ah > E) continue;
            long long area = static_cast<long long>(aw) * ah;
            // The smallest area wins; on a tie the narrower atlas found first is kept.
            if (!best_w || area < best_area) {
                best_w = aw;
                best_h = ah;
                best_area = area;
            }
        }
        if (!best_w) continue;
        // Trying the other widths overwrote the sprite positions, so the chosen one is packed
        // again.
        sprites_pack(best_w);
        std::free(s_atlas);
        // Zeroed memory leaves the gaps between sprites fully transparent. If it cannot be had,
        // the next smaller scale is tried.
        s_atlas = static_cast<u8 *>(std::calloc(static_cast<size_t>(best_area), 4));
        if (!s_atlas) continue;
        s_arm_off = static_cast<int>(std::floor(6.5f * scale + 0.5f));
        for (int s = 0; s < SPRITES; ++s) paint_sprite(s, s_atlas, best_w, scale);
        s_atlas_bad = 0;
        s_art = scale;
        s_aw = best_w;
        s_ah = best_h;
        if (w) *w = best_w;
        if (h) *h = best_h;
        return s_atlas;
    }
    // Remembers the failure so that the search is not repeated each frame; a changed unit or
    // touch_atlas_lost allows another attempt.
    s_aw = s_ah = 0;
    s_atlas_bad = 1;
    return nullptr;
}

void touch_atlas_done(void) {
    std::free(s_atlas);
    s_atlas = nullptr;
}

void touch_atlas_lost(void) {
    touch_atlas_done();
    // A width of 0 stops touch_quads from using the lost texture, and clearing the failure flag
    // lets the next touch_atlas call paint without waiting.
    s_aw = s_ah = 0;
    s_atlas_bad = 0;
    s_art_for = 0;
    s_art = 0;
    s_seen_s = 0;
    s_seen_ms = 0;
}

int touch_atlas_wanted(void) {
    return s_aw == 0 && !s_atlas_bad;
}

float touch_atlas_unit(void) {
    return s_art_for;
}

int touch_sprite_rect(int s, int *x, int *y, int *w, int *h) {
    if (s < 0 || s >= SPRITES || s_aw == 0) return 0;
    if (x) *x = s_sp[s].x;
    if (y) *y = s_sp[s].y;
    if (w) *w = s_sp[s].w;
    if (h) *h = s_sp[s].h;
    return 1;
}

int touch_arm_offset(void) {
    return s_arm_off;
}

float touch_atlas_scale(void) {
    return s_art;
}

namespace {

struct quad_out {
    touch_quad *out;
    int room, n;
};

// One sprite centred at (cx, cy), turned by quarter turns (top towards up, right, down,
// left) and optionally mirrored.
void emit(quad_out &q, int s, float cx, float cy, int turn, int mirror) {
    if (q.n >= q.room) return;
    const sprite &sp = s_sp[s];
    // Screen pixels per atlas pixel: 1 when the atlas was painted at the current unit, otherwise
    // the stretch needed. s_art must not be 0, which touch_quads ensures by returning early
    // without an atlas.
    float k = touch_unit() / s_art;
    float hw = static_cast<float>(sp.w) * k / 2, hh = static_cast<float>(sp.h) * k / 2;
    // Whole-pixel centres together with even sprite sizes put atlas pixels exactly on screen
    // pixels when k is 1, which keeps the art sharp.
    cx = std::floor(cx + 0.5f);
    cy = std::floor(cy + 0.5f);
    float u0 = static_cast<float>(sp.x) / static_cast<float>(s_aw);
    float u1 = static_cast<float>(sp.x + sp.w) / static_cast<float>(s_aw);
    float v0 = static_cast<float>(sp.y) / static_cast<float>(s_ah);
    float v1 = static_cast<float>(sp.y + sp.h) / static_cast<float>(s_ah);
    if (mirror) {
        float t = u0;
        u0 = u1;
        u1 = t;
    }
    // Corners of the sprite in its own frame: top-left, top-right, bottom-right, bottom-left.
    const float ox[4] = {-hw, hw, hw, -hw}, oy[4] = {-hh, -hh, hh, hh};
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    touch_quad &o = q.out[q.n++];
    for (int i = 0; i < 4; ++i) {
        float x = ox[i], y = oy[i];
        for (int t = 0; t < turn; ++t) { // a quarter turn clockwise (y down)
            float nx = -y, ny = x;
            x = nx;
            y = ny;
        }
        // The corner that lands top-left after turning comes first.
        o.v[i][0] = cx + x;
        o.v[i][1] = cy + y;
        o.v[i][2] = us[i];
        o.v[i][3] = vs[i];
    }
    if (turn) {
        // Keep the output order top-left, top-right, bottom-right, bottom-left.
        touch_quad r = o;
        for (int i = 0; i < 4; ++i)
            for (int k2 = 0; k2 < 4; ++k2) o.v[(i + turn) % 4][k2] = r.v[i][k2];
    }
}

void emit_at(quad_out &q, int s, int place, int mirror) {
    float cx, cy;
    if (!touch_place(place, &cx, &cy, nullptr, nullptr)) return;
    emit(q, s, cx, cy, 0, mirror);
}

} // namespace

// Later quads cover earlier ones, so lit arms follow the d-pad, the knob its well and labels their
// buttons. With all held there are at most 27 quads; a smaller room drops the last ones.
int touch_quads(touch_quad *out, int room, float *opacity) {
    if (opacity) *opacity = 1;
    if (s_aw == 0 || touch_unit() <= 0 || !out || room <= 0) return 0;
    int on, menu, stick;
    u16 held;
    float sx, sy, prompt;
    touch_pic_state(&on, &menu, &held, &stick, &sx, &sy, &prompt);
    quad_out q = {out, room, 0};
    // With the controls off, only the prompt can show, at its own fading opacity.
    if (!on) {
        if (prompt <= 0) return 0;
        if (opacity) *opacity = prompt;
        emit_at(q, 13, TOUCH_PROMPT, 0);
        return q.n;
    }
    emit_at(q, 0, TOUCH_DPAD, 0);
    float cx, cy;
    touch_place(TOUCH_DPAD, &cx, &cy, nullptr, nullptr);
    // The arm offset converted from atlas to screen pixels, the same distance paint_arm built into
    // the art.
    float off = static_cast<float>(s_arm_off) * touch_unit() / s_art;
    const u16 dir_bit[4] = {0x1000, 0x8000, 0x2000, 0x4000}; // up, right, down, left
    const float dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
    for (int d = 0; d < 4; ++d)
        if (held & dir_bit[d]) emit(q, 1, cx + dx[d] * off, cy + dy[d] * off, d, 0);
    emit_at(q, 2, TOUCH_STICK, 0);
    touch_place(TOUCH_STICK, &cx, &cy, nullptr, nullptr);
    emit(q, stick ? 4 : 3, cx + sx, cy + sy, 0, 0);
    // In the order of TOUCH_A to TOUCH_Z, which is also the order of the label sprites from 14 on.
    const u16 face_bit[6] = {0x0400, 0x0100, 0x0200, 0x0040, 0x0020, 0x0010};
    for (int i = 0; i < 6; ++i) {
        int big = i < 3;
        int sp = big ? ((held & face_bit[i]) ? 6 : 5) : ((held & face_bit[i]) ? 8 : 7);
        emit_at(q, sp, TOUCH_A + i, 0);
        emit_at(q, 14 + i, TOUCH_A + i, 0);
    }
    if (!menu) {
        const u16 bit[4] = {0x0008, 0x0080, 0x0800, 0x0001};
        for (int i = 0; i < 4; ++i) {
            int shoulder = i < 2;
            int sp = shoulder ? ((held & bit[i]) ? 10 : 9) : ((held & bit[i]) ? 12 : 11);
            // Only the right shoulder is mirrored; its label is a separate quad, so the R still
            // reads correctly.
            emit_at(q, sp, TOUCH_L + i, i == 1);
            emit_at(q, 20 + i, TOUCH_L + i, 0);
        }
    }
    return q.n;
}

void touch_draw(int dw, int dh) {
    if (!touch_shown()) return;
    // The layout must come first, as touch_atlas and touch_quads take the unit from it.
    touch_layout(dw, dh);
    int w = 0, h = 0;
    const u8 *px = touch_atlas(present_max_tex(), present_pot(), SDL_GetTicks(), &w, &h);
    if (px) {
        // The texture has a single level, so the minifying filter must be one without mipmaps, or
        // OpenGL treats the texture as incomplete.
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<s32>(GL_LINEAR));
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<s32>(GL_LINEAR));
        g_gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<s32>(GL_RGBA8), w, h, 0, GL_RGBA,
                        GL_UNSIGNED_BYTE, px);
        // TexImage2D has copied the pixels by the time it returns, so they can be freed at once.
        touch_atlas_done();
    }
    touch_quad quads[32];
    float a = 1;
    int n = touch_quads(quads, 32, &a);
    // Dims the controls while the overlay is open; this multiplies with the prompt's own fading.
    if (platform_overlay_is_open()) a *= 0.5f;
    gpufx_sprites(&quads[0].v[0][0], n, a);
}
