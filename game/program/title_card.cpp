// The act title card: a two-colour backdrop, a banner dropping from the top, a strip sliding
// in from the right and four sprites with the zone name and act number, drawn as sprite
// commands; before the act they come in, during the act's first seconds they leave.
#include "game/runtime/runtime.h"
#include "game/program/program.h"

#include "game/runtime/port_calls.h"
#include "game/records/clists.h"
#include "game/records/gvars.h"
#include "video/spe.h"

namespace {

constexpr u16 POLY_CTRL = 0x0C04;
constexpr u16 SPRITE_CTRL = 0x0C00;
constexpr u16 DRAW_MODE = 0x08A0;
constexpr u16 SPRITE_COLOUR = 0x4100;
constexpr u16 ACT_DIGIT_TEXTURE = 0x5860; // sprite VRAM 0x2C300: the panel loader's act dots

// Per region (0 US, 1 EU, 2 JP).
constexpr u32 START_TIMER[3] = {480, 325, 390};
constexpr s32 MOVE_STEP[3] = {4, 8, 8};
constexpr u32 MOVE_FIRST[3] = {361, 251, 301}; // the sprites move while t - first <= span
constexpr u32 MOVE_SPAN[3] = {278, 49, 59};
constexpr u32 DROP_FROM[3] = {539, 449, 539}; // the banner and strip move while t <= this
constexpr s32 BANNER_END = 215;
constexpr s32 EXIT_STEP_SLOW = 1; // region 0 halves every exit step
constexpr s32 BANNER_GONE = -32;

struct point {
    s32 x, y;
};

void add_polygon(u16 colour, point a, point b, point c, point d) {
    const u32 cmd = spe_list_append();
    if (!cmd) return;
    mem_w16(cmd + SPE_OFF_CTRL, POLY_CTRL);
    mem_w16(cmd + SPE_OFF_LINK, 0);
    mem_w16(cmd + SPE_OFF_PMOD, DRAW_MODE);
    mem_w16(cmd + SPE_OFF_COLR, colour);
    const point p[4] = {a, b, c, d};
    for (u32 i = 0; i < 4; i++) {
        mem_w16(cmd + SPE_OFF_XA + 4 * i, static_cast<u16>(p[i].x));
        mem_w16(cmd + SPE_OFF_YA + 4 * i, static_cast<u16>(p[i].y));
    }
}

// A sprite of width x height dots (width a multiple of 8) from texture at (x, y).
void add_sprite(u16 texture, u32 width, u32 height, s32 x, s32 y) {
    const u32 cmd = spe_list_append();
    if (!cmd) return;
    mem_w16(cmd + SPE_OFF_CTRL, SPRITE_CTRL);
    mem_w16(cmd + SPE_OFF_LINK, 0);
    mem_w16(cmd + SPE_OFF_PMOD, DRAW_MODE);
    mem_w16(cmd + SPE_OFF_COLR, SPRITE_COLOUR);
    mem_w16(cmd + SPE_OFF_SRCA, texture);
    mem_w16(cmd + SPE_OFF_SIZE, static_cast<u16>((width / 8) << 8 | height));
    mem_w16(cmd + SPE_OFF_XA, static_cast<u16>(x));
    mem_w16(cmd + SPE_OFF_YA, static_cast<u16>(y));
}

// Every piece but the backdrop (entries 4 to 15), the banner's top at y top.
void add_banner_strip_sprites(const title_card_pos *c, s32 w, s32 top) {
    const s32 v = c->v, e = c->e;
    add_polygon(0x71B9, {40 - w, top}, {80 - w, top}, {80 - w, v}, {40 - w, v});
    add_polygon(0x71AB, {33 - w, top}, {40 - w, top}, {40 - w, v}, {33 - w, v + 7});
    add_polygon(0x71BD, {80 - w, top}, {87 - w, top}, {87 - w, v + 7}, {80 - w, v});
    add_polygon(0x71AD, {40 - w, v}, {80 - w, v}, {87 - w, v + 7}, {33 - w, v + 7});
    add_polygon(0x7139, {320 + w, 160}, {320 + w, 192}, {e, 192}, {e, 160});
    add_polygon(0x713E, {320 + w, 153}, {320 + w, 160}, {e, 160}, {e - 7, 153});
    add_polygon(0x7132, {320 + w, 192}, {320 + w, 199}, {e - 7, 199}, {e, 192});
    add_polygon(0x7131, {e, 160}, {e, 192}, {e - 7, 199}, {e - 7, 153});
    add_sprite(0x5000, 128, 32, c->xa - w, 40);
    add_sprite(0x5200, 128, 32, c->xb - w, 76);
    add_sprite(0x5800, 32, 24, 220 + w, c->ya);
    // Unlike the console, the act's digit is read where the panel loader puts the act's own 24 x
    // 32 dots (vram_image_base + 0x1C300, texture 0x5860), not at texture 0x6058 (0x5860 with
    // its bytes swapped), where no loader puts the act's art: every act showed the same dots.
    add_sprite(ACT_DIGIT_TEXTURE, 24, 32, 260 + w, c->yb);
}

u32 region_index(void) {
    const int r = port_region();
    return r == 1 || r == 2 ? static_cast<u32>(r) : 0;
}

} // namespace

void title_card_start(title_card_pos *c) {
    const u32 r = region_index();
    const s32 w = port_wide_extra();
    c->e = w + 332;
    c->v = -12;
    c->k = 0;
    if (r == 1) {
        c->xa = -320, c->xb = 520, c->ya = 561, c->yb = 557;
    } else {
        c->xa = -400, c->xb = 600, c->ya = 641, c->yb = 637;
    }
    gv_wr(GV_title_card_timer, START_TIMER[r]);
}

void title_card_frame(title_card_pos *c) {
    const u32 r = region_index();
    const s32 w = port_wide_extra();
    const u32 t = gv_rd(GV_title_card_timer);
    const s32 s = MOVE_STEP[r];
    if (t - MOVE_FIRST[r] <= MOVE_SPAN[r]) {
        c->xa += s;
        c->xb -= s;
        c->ya -= s;
        c->yb -= s;
    }
    if (t <= DROP_FROM[r]) {
        c->v = c->v + 2 * s > BANNER_END ? BANNER_END : c->v + 2 * s;
        c->e = c->e - 2 * s < 16 - w ? 16 - w : c->e - 2 * s;
    }
    gv_wr(GV_spe_cmd_count, 2);
    add_polygon(0x7114, {-w, 0}, {48 - w, 0}, {272 + w, 224}, {-w, 224});
    add_polygon(0x7119, {48 - w, 0}, {320 + w, 0}, {320 + w, 224}, {272 + w, 224});
    add_banner_strip_sprites(c, w, 0);
}

void title_card_exit_frame(title_card_pos *c) {
    const bool fast = region_index() != 0;
    const s32 w = port_wide_extra();
    const s32 k = c->k;
    if (k <= 223) {
        const s32 d = k + 2 * w * k / 224;
        add_polygon(0x7114, {-w, 0}, {48 - w, 0}, {272 + w - d, 224 - k}, {-w, 224 - k});
        add_polygon(0x7119, {48 - w + d, k}, {320 + w, k}, {320 + w, 224}, {272 + w, 224});
    }
    add_banner_strip_sprites(c, w, -1);
    c->k += fast ? 12 : 6;

    const s32 unit = fast ? 2 : EXIT_STEP_SLOW;
    // Unlike the console, the timer stops at 0: counted down by 2 from the odd values the
    // card phase leaves in two regions, it would pass 0 and the card would never leave.
    const u32 t = gv_rd(GV_title_card_timer);
    const u32 nt = t > static_cast<u32>(unit) ? t - static_cast<u32>(unit) : 0;
    gv_wr(GV_title_card_timer, nt);
    if (nt < 124) {
        const s32 s = 9 * unit;
        c->xb += s;
        c->ya += s;
        c->yb += s;
        c->xa -= s;
    }
    if (nt < 248) {
        const s32 s = 12 * unit;
        c->e = c->e + s > 2 * w + 360 ? 2 * w + 360 : c->e + s;
        c->v = c->v - s < BANNER_GONE ? BANNER_GONE : c->v - s;
    }
}
