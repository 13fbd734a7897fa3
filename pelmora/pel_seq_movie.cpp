// The older look's boot logos: the opening movie (packed pictures whose four bit planes are four
// one-bit frames, paced by their unpacking) and the logo still in shadow-and-highlight mode.
#include "game/runtime/runtime.h"
#include "host/log.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_seq_local.h"

#include <cstring>

namespace {

// Cartridge data.
constexpr u32 MOVIE_TABLE = 0x184AEE; // offsets of the packed pictures, relative to itself
constexpr u32 TIMELINE = 0x22656;     // background and foreground words, with wait marks
constexpr u32 MOVIE_PAL = 0x25102;
constexpr u32 LOGO_BLOCK = 0x1A7EB4; // 176 x 224 dots of one byte, then 96 bytes of palette
constexpr u32 LOGO_PAL2 = 0x250C2;

// The movie's work-RAM cells.
constexpr u32 MV_HALF = 0xFF0B6C; // VRAM half being filled: 0 or 0x7000
constexpr u32 MV_SENT = 0xFF0B6E; // bytes of the picture uploaded so far
constexpr u32 MV_BUF = 0xFF0B70;  // RAM buffer being uploaded
constexpr u32 MV_STEP = 0xFF0B74; // table offset of the next picture to unpack
constexpr u32 MV_DONE = 0xFF0B76; // a finished picture the program has not taken yet
constexpr u32 MV_FG = 0xFF0B78;   // and 0xFF0B7A
constexpr u32 MV_BG = 0xFF0B7C;   // and 0xFF0B7E
constexpr u32 MV_POS = 0xFF0B80;  // timeline read position
constexpr u32 BUF0 = 0xFFFF0D64, BUF1 = 0xFFFF7D64;
constexpr u32 PICTURE = 0x7000;         // bytes of one unpacked picture
constexpr u32 PLANE = 0x1C00;           // bytes of one bit plane's share of the upload
constexpr u32 STRIP = 0xE00;            // bytes uploaded a frame
constexpr u32 STEP_END = 0x90;          // the script step that ends the movie
constexpr u32 STEP_PAUSE = 0x60;        // the pause with its jingle
constexpr double TAKEN_WAIT = 124448.0; // a frame while a finished picture is not taken
constexpr double UPLOAD_FRAME = 113900.0;

// The logo's work-RAM cells.
constexpr u32 LOGO_PIC = 0xFF0B6C;    // the picture, later the sprite list
constexpr u32 LOGO_PALS = 0xFFA56C;   // 64 bytes: lines 0 and 1; 32 bytes: line 3
constexpr u32 LOGO_MAP = 0xFFAB6C;    // 32 x 56 map words
constexpr u32 LOGO_LAYERS = 0xFFF9EC; // 106 entries of plane A, plane B and sprite colour
constexpr u32 LOGO_COUNT = 0xFFFBCC;
constexpr int LOGO_W = 176;
constexpr double LOGO_BLACK = 11637000.0; // cycles of black before the logo shows

// Per movie.
int s_mv_picture = -1;       // 4 x picture + bit plane shown, -1 for none
int s_mv_half[2] = {-1, -1}; // picture number in VRAM half 0 and 1
int s_mv_buf[2] = {0, -1};   // picture number in RAM buffer 0xFF0D64 and 0xFF7D64
void (*s_wait)(void) = G_Sys_WaitFrame;

u32 rd16(u32 a) {
    return pel_ram_r16(&g_pel_cutscene->ram, a);
}
void wr16(u32 a, u32 v) {
    pel_ram_w16(&g_pel_cutscene->ram, a, v);
}

u32 picture_at(u32 step) {
    return MOVIE_TABLE + pel_r32(MOVIE_TABLE + step);
}

// Unpacks the picture at a table step into a RAM buffer; its time plus extra is spent.
void unpack(u32 step, u32 buf, double extra) {
    gs_run(gs_rnc2(picture_at(step), buf, PICTURE, 0) + extra);
}

// Colour i shows the foreground when bit `plane` of i is set, else the background.
void plane_palette(u32 plane) {
    const u32 fg = rd16(MV_FG), bg = rd16(MV_BG);
    for (u32 i = 0; i < 16; i++) wr16(GS_PAL_CURRENT + 2 * i, (i >> plane & 1) ? fg : bg);
}

// The colour timeline once per bit plane: a wait mark holds the colours while its negated
// value is at least the script step.
void timeline_step(void) {
    u32 p = rd16(MV_POS);
    u32 w = gs_bus_w(TIMELINE + p);
    if (w & 0x8000) {
        if (s32(s16(u16(0x10000u - w))) >= s32(rd16(MV_STEP))) return;
        p += 2;
        w = gs_bus_w(TIMELINE + p);
    }
    const u32 fg = gs_bus_w(TIMELINE + p + 2);
    wr16(MV_BG, w);
    wr16(MV_BG + 2, w);
    wr16(MV_FG, fg);
    wr16(MV_FG + 2, fg);
    wr16(MV_POS, p + 4);
}

// The frame-start handler: one strip of the last picture into the VRAM half not shown.
double vint_movie(void) {
    if (rd16(MV_DONE)) return TAKEN_WAIT;
    const u32 half = rd16(MV_HALF);
    u32 sent = rd16(MV_SENT);
    gs_vram_l(0xFC00, half == 0x7000 ? 0 : 0x01000100u); // the half not being filled
    const int m = s_mv_half[half == 0x7000 ? 0 : 1];
    const u32 plane = sent / PLANE;
    if (sent == plane * PLANE) plane_palette(plane);
    s_mv_picture = m < 0 ? -1 : 4 * m + int(plane);
    const u32 buf = pel_ram_r32(&g_pel_cutscene->ram, MV_BUF);
    gs_dma(STRIP / 2, buf + sent, half + sent);
    sent += STRIP;
    gs_cram_dma(16, GS_PAL_CURRENT, 0);
    if (sent > PICTURE - 1) {
        s_mv_half[half == 0 ? 0 : 1] = s_mv_buf[buf == BUF0 ? 0 : 1];
        wr16(MV_DONE, 1);
        pel_ram_w32(&g_pel_cutscene->ram, MV_BUF, buf == BUF0 ? BUF1 : BUF0);
        wr16(MV_HALF, buf == BUF0 ? 0x7000 : 0);
        sent = 0;
    }
    wr16(MV_SENT, sent);
    if (sent & 0x200) timeline_step();
    return UPLOAD_FRAME;
}

u32 margin_colour(const pel_vdp *v, int index) {
    return pel_vdp_rgb(v->cram[index & 63]);
}

// The margin filler: the margins made for the movie frame shown, one frame's work ahead.
void movie_sides(int line, u32 *dots, int n) {
    const pel_vdp *v = &g_pel_cutscene->vdp;
    int frame = -1;
    u32 bg;
    if (v->regs[1] & 0x40) {
        if (pel_vdp_width(v) == PEL_NARROW_DOTS) frame = s_mv_picture;
        bg = margin_colour(v, 0);
    } else {
        bg = margin_colour(v, v->regs[7] & 63);
    }
    const u32 fg = margin_colour(v, 15);
    if (line == 0) {
        pel_movie_wide_view(n);
        pel_movie_wide_ahead();
    }
    const u64 *left = pel_movie_wide(frame, 0);
    const u64 *right = pel_movie_wide(frame, 1);
    const u64 *l = left ? left + line * PEL_MW_WORDS : nullptr;
    const u64 *r = right ? right + line * PEL_MW_WORDS : nullptr;
    // A carried plan's 44 columns show their last one beyond them; planned sides are as wide as
    // the view.
    const int f = pel_movie_wide_columns(frame);
    const auto bit = [](const u64 *row, int k) { return row && (row[k / 64] >> (k % 64) & 1); };
    for (int i = 1; i <= n; i++) {
        int li = (4 * i + 4) / 5 - 1, ri = 4 * (i - 1) / 5;
        if (li > f - 1) li = f - 1;
        if (ri > f - 1) ri = f - 1;
        dots[-i] = bit(l, li) ? fg : bg;
        dots[319 + i] = bit(r, ri) ? fg : bg;
    }
}

// The pause at step 0x60: no uploads while three pictures unpack, then the jingle.
void movie_pause(void) {
    g_pel_cutscene->vint = nullptr;
    gs_sound(0xFF);
    unpack(22 * 4, BUF0, 1750.0);
    unpack(23 * 4, BUF1, 0.0);
    for (int i = 0; i < 40; i++) gs_vsync();
    gs_sound(0xFE);
    gs_run(377000.0);
    for (u32 j = 0; j < 4; j++) gs_dma(PLANE / 2, BUF0 + PLANE * j, PLANE * j);
    s_mv_half[0] = 22;
    unpack(24 * 4, BUF0, 0.0);
    s_mv_buf[0] = 24;
    s_mv_buf[1] = 23;
    g_pel_cutscene->vint = vint_movie;
    gs_sound(0xB8);
}

void movie(void) {
    s_mv_picture = -1;
    s_mv_half[0] = s_mv_half[1] = -1;
    s_mv_buf[0] = 0;
    s_mv_buf[1] = -1;
    g_pel_cutscene->wide = 1;
    g_pel_cutscene->sides = movie_sides;
    gs_sound(0xE2);
    gs_clear(0xFF0678, 0xFFF008 - 0xFF0678);
    gs_run(1076256.0);
    gs_reset_screen();
    gs_reg(0x8C00); // 256 dots wide
    gs_reg(0x8238); // both plane maps at 0xE000
    gs_reg(0x8407);
    gs_vram_l(0xFC00, 0x01000100u); // both planes scrolled by 256 dots
    gs_vram_clear(0x7000, 0x7000);
    unpack(0, BUF0, 631000.0);
    // Pattern r + 28 k: columns 0-31 show VRAM half 0, 32-63 half 1. Rows 32 to 55 land over
    // the sprite table at 0xF800, as on the console.
    for (u32 r = 0; r < 56; r++)
        for (u32 k = 0; k < 64; k++) gs_vram_w(0xE000 + 128 * r + 2 * k, r + 28 * k);
    gs_pal_load(0, MOVIE_PAL);
    wr16(MV_HALF, 0);
    wr16(MV_SENT, 0);
    pel_ram_w32(&g_pel_cutscene->ram, MV_BUF, BUF0);
    wr16(MV_STEP, 4);
    wr16(MV_DONE, 1);
    for (u32 i = 0; i < 4; i++) wr16(MV_FG + 2 * i, 0);
    wr16(MV_POS, 0);
    g_pel_cutscene->vint = vint_movie;
    for (;;) {
        gs_vsync();
        gs_joypad(); // read, but nothing skips the movie
        if (!rd16(MV_DONE)) continue;
        wr16(MV_DONE, 0);
        const u32 f = rd16(MV_STEP);
        if (f == STEP_END) break;
        if (f == STEP_PAUSE) {
            movie_pause();
        } else if (f != 0x58 && f != 0x5C && f != 0x8C) {
            const int i =
                pel_ram_r32(&g_pel_cutscene->ram, MV_BUF) == BUF0 ? 1 : 0; // the free buffer
            s_mv_buf[i] = int(f / 4);
            unpack(f, i ? BUF1 : BUF0, 1750.0);
        }
        wr16(MV_STEP, f + 4);
    }
    g_pel_cutscene->vint = nullptr;
    gs_pal_blackout();
    g_pel_cutscene->sides = nullptr;
    pel_movie_wide_end();
}

// The logo's three 4-bit layers of one band of 32 lines: plane A, plane B and the sprites
// (their patterns column by column), each 88 patterns.
void logo_band(int band) {
    static u8 sets[3][88 * 32];
    std::memset(sets, 0, sizeof sets);
    for (int row = 0; row < 4; row++) {
        for (int col = 0; col < 22; col++) {
            const int at[3] = {row * 22 + col, row * 22 + col, col * 4 + row};
            for (int yy = 0; yy < 8; yy++) {
                const int y = 32 * band + 8 * row + yy;
                for (int xx = 0; xx < 8; xx++) {
                    const u32 v =
                        pel_ram_r8(&g_pel_cutscene->ram, LOGO_PIC + u32(y * LOGO_W + col * 8 + xx));
                    for (int s = 0; s < 3; s++) {
                        const u32 c =
                            pel_ram_r8(&g_pel_cutscene->ram, LOGO_LAYERS + 3 * v + u32(s)) & 15;
                        u8 *b = &sets[s][at[s] * 32 + yy * 4 + xx / 2];
                        *b = u8(*b | (xx & 1 ? c : c << 4));
                    }
                }
            }
        }
    }
    static const u32 dest[3] = {0x1040, 0x5D40, 0xAA40};
    for (int s = 0; s < 3; s++) {
        const u32 to = dest[s] + 0xB00u * u32(band);
        for (u32 i = 0; i < 88 * 32; i += 2)
            gs_vram_w(to + i, u32(sets[s][i]) << 8 | sets[s][i + 1]);
    }
}

// The layer table: seven runs, each naming the byte its entries count up in.
void logo_layers(void) {
    static const struct {
        int count, named, first, sprite;
    } k_runs[7] = {{16, 0, 0, 0},  {15, 1, 1, 0},  {13, 2, 1, 0}, {16, 0, 0, 15},
                   {15, 1, 1, 15}, {16, 0, 0, 14}, {15, 1, 1, 14}};
    u32 at = LOGO_LAYERS;
    for (const auto &run : k_runs) {
        for (int n = 0; n < run.count; n++, at += 3) {
            u8 e[3] = {0, 0, u8(run.sprite)};
            e[run.named] = u8(run.first + n);
            for (u32 b = 0; b < 3; b++) pel_ram_w8(&g_pel_cutscene->ram, at + b, e[b]);
        }
    }
}

void logo(void) {
    g_pel_cutscene->wide = 1;
    gs_clear_vars();
    gs_reset_screen();
    static const u16 regs[6] = {0x8B00, 0x9010, 0x8200, 0x8400, 0x8507, 0x8D04};
    for (u16 w : regs) gs_reg(w);
    gs_vram_l(0x1000, 0x00280028u); // both planes scrolled 40 dots
    gs_vsram_w(0, 0);
    gs_vsram_w(1, 224);
    gs_clear(0xFF0B6C, 0xFFFBCE - 0xFF0B6C);
    gs_vram_clear(0xF780, 0x2C0 * 2);
    gs_vram_clear(0x1020, 0x10 * 2); // pattern 0x81: blank
    // Plane A shows rows 0-27, plane B (scrolled 224 lines) rows 28-55; the rest blank.
    for (u32 r = 0; r < 56; r++) {
        for (u32 k = 0; k < 32; k++) {
            u32 w = 0xC081;
            if (k < 22) w = r < 28 ? 0x8082 + 22 * r + k : 0xA2EA + 22 * (r - 28) + k;
            wr16(LOGO_MAP + 2 * (32 * r + k), w);
        }
    }
    gs_dma(0x700, LOGO_MAP, 0x0000);
    gs_rnc1(LOGO_BLOCK, 0xFFFF0B6C, 0xF000);
    for (u32 i = 0; i < 96; i++) {
        const u32 to = GS_PAL_TARGET + (i < 64 ? i : i + 32);
        pel_ram_w8(&g_pel_cutscene->ram, to, pel_ram_r8(&g_pel_cutscene->ram, LOGO_PALS + i));
    }
    gs_pal_load(2, LOGO_PAL2);
    logo_layers();
    for (int band = 0; band < 7; band++) logo_band(band);
    // The sprite layer: 7 rows of five 4 x 4 and one 2 x 4 sprite, then an empty entry.
    for (u32 i = 0; i < 7; i++) {
        for (u32 k = 0; k < 6; k++) {
            const u32 e = LOGO_PIC + 8 * (6 * i + k);
            wr16(e, 128 + 32 * i);
            wr16(e + 2, (k < 5 ? 0x0F00 : 0x0700) | (6 * i + k + 1));
            wr16(e + 4, 0xE552 + 0x58 * i + 16 * k);
            wr16(e + 6, 168 + 32 * k);
        }
    }
    for (u32 b = 0; b < 8; b += 2) wr16(LOGO_PIC + 8 * 42 + b, 0);
    gs_run(LOGO_BLACK);
    gs_pal_copy();
    gs_frame_wait();
    gs_pal_dma();   // shown at once, without a fade
    gs_reg(0x8C08); // 256 dots wide, shadow and highlight
    gs_dma(0x100, LOGO_PIC, 0x0E00);
    wr16(LOGO_COUNT, 160);
    gs_sound(0x14);
    for (;;) {
        gs_vsync();
        gs_dma(16, LOGO_PIC, 0x0E00);
        gs_joypad(); // nothing skips the logo
        const s32 left = s32(s16(u16(rd16(LOGO_COUNT)))) - 1;
        wr16(LOGO_COUNT, u32(left));
        if (left < 0) break;
    }
    gs_pal_blackout();
    g_pel_cutscene->wide = 0;
}

} // namespace

int pel_port_logos(void) {
    if (!gs_begin(s_wait)) return 0;
    v3d_log("pelmora cutscene: the opening movie and the logo still");
    movie();
    logo();
    gs_end();
    return 1;
}

void pel_movie_set_wait_for_test(void (*wait)(void)) {
    s_wait = wait ? wait : G_Sys_WaitFrame;
}

int pel_movie_picture_for_test(void) {
    return s_mv_picture;
}
