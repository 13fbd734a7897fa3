// The save cards' small pictures, cut once per run from the game's own art on the disc, kept
// in host memory and written into SPE VRAM whenever a page opens: zone lettering, "ACT" and
// its digits, the counters, the seven gems, the hero medal, and the hero running and idling.
#include "port/save_draw.h"

#include "disc/disc.h"
#include "host/log.h"
#include "host/mem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// --- SPE VRAM layout --------------------------------------------------------------------------

constexpr u32 V_ZONES = 0x5DB00u;     // zone and act pieces, packed in load order
constexpr u32 V_ZONES_END = 0x66E00u; // the pieces must end by here
constexpr u32 V_LIVES = 0x05C66E00u;
constexpr u32 V_SIGN = 0x05C66F80u;
constexpr u32 V_DIGITS = 0x05C67000u;
constexpr u32 V_GEMS = 0x05C67600u;
constexpr u32 V_MEDAL = 0x05C6C300u;
constexpr u32 V_RUN = 0x05C6E300u;
constexpr u32 V_IDLE = 0x05C6E900u;
constexpr u32 V_SHADOW = 0x05C6F500u;

constexpr u16 MODE_RGB_SHADOW = 0x08A9;
constexpr u16 COLOUR_BANK = 0x4100;

// --- Kept art ---------------------------------------------------------------------------------

constexpr int PIECE_MAX_PX = 88 * 21; // a 128-wide word shrinks to 86 columns, stride 88
struct piece {
    u16 px[PIECE_MAX_PX];
    s32 stride, height, width;
    u32 vram; // offset in SPE VRAM
};
constexpr int PIECES = 20; // 8 x 2 zone words, "ACT", the act digits 1..3
constexpr int P_ACT = 16, P_DIGIT1 = 17;

using hero_frame = save_hero_frame;
using hero_piece = save_art_piece;

piece s_piece[PIECES];
u16 s_gem_small[7][8][16 * 11];
u16 s_gem_full[7][8][32 * 32];
u16 s_medal_small[16][16 * 16];
u16 s_medal_fullpx[16][24 * 24];
s32 s_medal_w, s_medal_h, s_medal_ox, s_medal_oy;
u8 s_lives[24 * 16];
u8 s_sign[8 * 16];
u8 s_digits[10][8 * 16];
hero_frame s_run[12];
u8 s_shadow[12][32 * 16];
u8 s_idle[12][16 * 16];

int s_zones;  // 0 not tried, 1 loaded, -1 failed for the run
int s_loaded; // counters, gems, medals
int s_velko;  // hero frames
int s_run_shown = -1;

// --- Pixels -----------------------------------------------------------------------------------

inline u32 rd16(const u8 *p) {
    return static_cast<u32>(p[0]) << 8 | p[1];
}
inline s32 rds16(const u8 *p) {
    return static_cast<s16>(static_cast<u16>(rd16(p)));
}
inline u32 rd24(const u8 *p) {
    return static_cast<u32>(p[0]) << 16 | rd16(p + 1);
}

// A colour-RAM entry's 8-bit components (red, green, blue).
void cram_rgb(int pal, int index, u32 rgb[3]) {
    u16 c = mem_r16(MEM_CRAM + 2u * static_cast<u32>((pal + index) & 0x7FF));
    rgb[0] = (c & 31u) * 8u;
    rgb[1] = (c >> 5 & 31u) * 8u;
    rgb[2] = (c >> 10 & 31u) * 8u;
}
u16 direct(u32 r8, u32 g8, u32 b8) {
    return static_cast<u16>(0x8000u | (b8 / 8u) << 10 | (g8 / 8u) << 5 | r8 / 8u);
}

// Writes 16-bit pixels big-endian at the console address.
void put16(u32 addr, const u16 *px, u32 count) {
    u8 buf[2 * 32 * 32];
    while (count) {
        u32 n = count < 1024 ? count : 1024;
        for (u32 i = 0; i < n; i++) {
            buf[2 * i] = static_cast<u8>(px[i] >> 8);
            buf[2 * i + 1] = static_cast<u8>(px[i]);
        }
        mem_write(addr, buf, 2 * n);
        addr += 2 * n;
        px += n;
        count -= n;
    }
}

s32 round8(s32 v) {
    return (v + 7) & ~7;
}

} // namespace

// Shrinks an 8-bit picture (W x H, row stride sstride, 0 empty) onto w x h pixels of direct
// colour by covered area (see save_draw.h). All areas are counted in units of 1/(w h) source
// pixels, so the rule is exact.
void save_area_filter(const u8 *src, s32 sstride, s32 W, s32 H, u16 *dst, s32 dstride, s32 w, s32 h,
                      int pal) {
    for (s32 i = 0; i < h; i++) {
        for (s32 j = 0; j < w; j++) {
            s64 x0 = static_cast<s64>(j) * W, x1 = x0 + W; // scaled by w
            s64 y0 = static_cast<s64>(i) * H, y1 = y0 + H; // scaled by h
            u64 cover = 0, sum[3] = {0, 0, 0};
            for (s64 y = y0 / h; y < H && y * h < y1; y++) {
                s64 oy = (y1 < (y + 1) * h ? y1 : (y + 1) * h) - (y0 > y * h ? y0 : y * h);
                if (oy <= 0) continue;
                for (s64 x = x0 / w; x < W && x * w < x1; x++) {
                    u8 v = src[y * sstride + x];
                    if (!v) continue;
                    s64 ox = (x1 < (x + 1) * w ? x1 : (x + 1) * w) - (x0 > x * w ? x0 : x * w);
                    if (ox <= 0) continue;
                    u64 a = static_cast<u64>(ox) * static_cast<u64>(oy);
                    u32 rgb[3];
                    cram_rgb(pal, v, rgb);
                    cover += a;
                    for (int k = 0; k < 3; k++) sum[k] += a * rgb[k];
                }
            }
            u16 out = 0;
            if (cover && 2 * cover >= static_cast<u64>(W) * static_cast<u64>(H))
                out = direct(static_cast<u32>(sum[0] / cover), static_cast<u32>(sum[1] / cover),
                             static_cast<u32>(sum[2] / cover));
            dst[i * dstride + j] = out;
        }
    }
}

namespace {

// 1 + the rightmost column holding ink in any row (0 without ink).
s32 ink_width(const u8 *src, s32 sstride, s32 W, s32 H) {
    s32 used = 0;
    for (s32 y = 0; y < H; y++)
        for (s32 x = used; x < W; x++)
            if (src[y * sstride + x]) used = x + 1;
    return used;
}

// Cuts a piece from an 8-bit picture: its used columns shrunk to two thirds, h rows high.
int cut_piece(piece *p, const u8 *src, s32 sstride, s32 W, s32 H, s32 h, int pal, u32 *offset) {
    s32 used = ink_width(src, sstride, W, H);
    if (!used) return 0;
    p->width = (2 * used + 2) / 3;
    p->stride = round8(p->width);
    p->height = h;
    std::memset(p->px, 0, sizeof p->px);
    save_area_filter(src, sstride, used, H, p->px, p->stride, p->width, h, pal);
    p->vram = *offset;
    *offset += static_cast<u32>(p->stride * h * 2);
    return 1;
}

constexpr const char *ZONE_FILES[8] = {"FEHO", "AK", "BD", "FR", "ED", "CW", "CY", "LB"};

int load_zones(void) {
    u8 *buf = static_cast<u8 *>(std::malloc(0x2C00));
    if (!buf) return 0;
    u32 offset = V_ZONES;
    int ok = 1;
    for (int z = 0; z < 8 && ok; z++) {
        char path[32];
        std::snprintf(path, sizeof path, "PANEL/%s.BIN", ZONE_FILES[z]);
        if (disc_read_file_part(path, 0, buf, 0x2C00) != 0x2C00) {
            ok = 0;
            break;
        }
        ok = cut_piece(&s_piece[2 * z], buf, 128, 128, 31, 21, 0, &offset) &&
             cut_piece(&s_piece[2 * z + 1], buf + 4096, 128, 128, 31, 21, 0, &offset);
        if (ok && z == 0) {
            ok = cut_piece(&s_piece[P_ACT], buf + 8192, 32, 32, 24, 16, 256, &offset);
            for (int d = 0; d < 3 && ok; d++)
                ok = cut_piece(&s_piece[P_DIGIT1 + d], buf + 8960 + 768 * d + 24, 24, 24, 31, 21, 0,
                               &offset);
        }
    }
    std::free(buf);
    return ok && offset <= V_ZONES_END;
}

// The gem trim: light-grey pixels on the frame's edge or next to an empty pixel go, twice.
int light_grey(int pal, u8 v) {
    u32 c[3];
    cram_rgb(pal, v, c);
    u32 hi = c[0], lo = c[0];
    for (u32 k : c) {
        hi = k > hi ? k : hi;
        lo = k < lo ? k : lo;
    }
    return hi - lo <= 47 && c[0] + c[1] + c[2] > 300;
}

} // namespace

void save_gem_trim(u8 *f, int pal) {
    for (int pass = 0; pass < 2; pass++) {
        u8 clear[32 * 32] = {};
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                u8 v = f[y * 32 + x];
                if (!v || !light_grey(pal, v)) continue;
                bool edge = x == 0 || x == 31 || y == 0 || y == 31 || !f[y * 32 + x - 1] ||
                            !f[y * 32 + x + 1] || !f[(y - 1) * 32 + x] || !f[(y + 1) * 32 + x];
                clear[y * 32 + x] = edge;
            }
        for (int i = 0; i < 32 * 32; i++)
            if (clear[i]) f[i] = 0;
    }
}

void save_piece_step(const u8 *r, save_art_piece *p) {
    p->x += static_cast<s8>(r[0]);
    p->mx += static_cast<s8>(r[1]);
    p->y += rds16(r + 2);
    p->cell += r[5];
    p->w = ((r[4] >> 2 & 3) + 1) * 8;
    p->h = ((r[4] & 3) + 1) * 8;
}

int save_piece_paste(const u8 *src, u32 len, s64 at, const save_art_piece &p, u8 *canvas, s32 side,
                     s32 origin) {
    if (at < 0 || at + p.w * p.h > len) return 0;
    for (s32 py = 0; py < p.h; py++)
        for (s32 px = 0; px < p.w; px++) {
            u8 v = src[at + py * p.w + px];
            s32 cx = origin + p.x + px, cy = origin + p.y + py;
            if (v && cx >= 0 && cx < side && cy >= 0 && cy < side) canvas[cy * side + cx] = v;
        }
    return 1;
}

namespace {

// The medal: 16 frames of sprite pieces drawn on 48 x 48 canvases.
int load_medal(const u8 *m) {
    constexpr u32 M = 7168;
    static u8 canvas[16][48 * 48];
    std::memset(canvas, 0, sizeof canvas);
    for (int k = 0; k < 16; k++) {
        u32 F = rd24(m + 16 + 4 * k + 1);
        if (F > 7150) return 0;
        s64 data = static_cast<s64>(F) + 16 + rds16(m + F + 12);
        u32 count = rd16(m + F + 16) + 1;
        if (count > 8) return 0;
        save_art_piece p = {};
        for (u32 i = 0; i < count; i++) {
            u32 r = F + 18 + 6 * i;
            // Unlike the console, every piece record must lie within the medal's bytes.
            if (r + 6 > M) return 0;
            save_piece_step(m + r, &p);
            if (!save_piece_paste(m, M, data + 64 * static_cast<s64>(p.cell), p, canvas[k], 48, 24))
                return 0;
        }
    }
    s32 bx0 = 48, by0 = 48, bx1 = -1, by1 = -1;
    for (int k = 0; k < 16; k++)
        for (s32 y = 0; y < 48; y++)
            for (s32 x = 0; x < 48; x++)
                if (canvas[k][y * 48 + x]) {
                    bx0 = x < bx0 ? x : bx0;
                    bx1 = x > bx1 ? x : bx1;
                    by0 = y < by0 ? y : by0;
                    by1 = y > by1 ? y : by1;
                }
    if (bx1 < 0) return 0;
    s32 bw = bx1 - bx0 + 1, bh = by1 - by0 + 1;
    if (bw > 24 || bh > 24) return 0;
    s32 o = (bw - 1 + 3) / 3, q = (bh - 1 + 3) / 3;
    s32 w = round8(2 * o);
    s_medal_w = w;
    s_medal_h = 2 * q;
    s_medal_ox = bx0 - 24;
    s_medal_oy = by0 - 24;
    for (int k = 0; k < 16; k++) {
        u8 area[24 * 24] = {};
        for (s32 y = 0; y < 3 * q; y++)
            for (s32 x = 0; x < 3 * o; x++)
                if (by0 + y < 48 && bx0 + x < 48)
                    area[y * 24 + x] = canvas[k][(by0 + y) * 48 + bx0 + x];
        std::memset(s_medal_small[k], 0, sizeof s_medal_small[k]);
        save_area_filter(area, 24, 3 * o, 3 * q, s_medal_small[k] + (w - 2 * o) / 2, w, 2 * o,
                         2 * q, 256);
        std::memset(s_medal_fullpx[k], 0, sizeof s_medal_fullpx[k]);
        for (s32 y = 0; y < bh; y++)
            for (s32 x = 0; x < bw; x++) {
                u8 v = canvas[k][(by0 + y) * 48 + bx0 + x];
                if (!v) continue;
                u32 c[3];
                cram_rgb(0, v, c);
                s_medal_fullpx[k][y * 24 + x] = direct(c[0], c[1], c[2]);
            }
    }
    return 1;
}

int load_counters(void) {
    if (disc_read_file_part("DATA/VRAM.BIN", 52, s_lives, 384) != 384) return 0;
    if (disc_read_file_part("DATA/DATA2.BIN", 403964, s_digits, 1280) != 1280) return 0;
    for (int y = 0; y < 16; y++) std::memcpy(s_sign + 8 * y, s_lives + 24 * y + 16, 8);
    u8 *gems = static_cast<u8 *>(std::malloc(0xE000));
    u8 *medal = static_cast<u8 *>(std::malloc(7168));
    int ok = gems && medal &&
             disc_read_file_part("FONTS/SCORE3.BIN", 88512, gems, 0xE000) == 0xE000 &&
             disc_read_file_part("LEV1/GFX1A.BIN", 177568, medal, 7168) == 7168;
    for (int g = 0; g < 7 && ok; g++) {
        int pal = g == 5 ? 256 : 768;
        for (int k = 0; k < 8; k++) {
            u8 *f = gems + 1024 * (8 * g + k);
            save_gem_trim(f, pal);
            save_area_filter(f + 6 * 32, 32, 32, 22, s_gem_small[g][k], 16, 16, 11, pal);
            for (int i = 0; i < 32 * 32; i++) {
                u32 c[3];
                cram_rgb(pal, f[i], c);
                s_gem_full[g][k][i] = f[i] ? direct(c[0], c[1], c[2]) : 0;
            }
        }
    }
    if (ok) ok = load_medal(medal);
    std::free(gems);
    std::free(medal);
    return ok;
}

} // namespace

// --- Hero frames --------------------------------------------------------------------------------

int save_hero_unpack(const u8 *d, u32 L, int n, save_hero_frame *f) {
    u64 e = 4ull * static_cast<u32>(n);
    if (n < 0 || e + 4 > L) return 0;
    if (d[e + 1] == 0 && d[e + 2] == 0 && d[e + 3] < 4) return 0;
    u32 C = rd24(d + e + 1);
    // Unlike the console, the stream and its words may not start before the frame data.
    if (C < 4 || static_cast<u64>(C) + 2 > L) return 0;
    s64 S = static_cast<s64>(C) + rds16(d + C - 4);
    s64 wp = S + 2 * static_cast<s64>(d[e]);
    if (S < 0 || wp < 0 || S >= L) return 0;
    u32 out_n = 0;
    for (s64 p = S;; p++) {
        if (p >= L) return 0;
        u32 k = d[p] / 2u;
        if (k == 0) break;
        u32 words = 0, mode = 0; // mode 0 repeat, 1 zeros, 2 copy
        if (k <= 40)
            words = 41 - k;
        else if (k >= 42 && k <= 62)
            words = 63 - k, mode = 1;
        else if (k >= 64)
            words = 128 - k, mode = 2;
        if (out_n + 4 * words > 1536) return 0;
        if (mode == 0 && words) {
            if (wp + 4 > L) return 0;
            for (u32 i = 0; i < words; i++) std::memcpy(f->px + out_n + 4 * i, d + wp, 4);
            wp += 4;
        } else if (mode == 1) {
            std::memset(f->px + out_n, 0, 4 * words);
        } else if (mode == 2) {
            if (wp + 4 * static_cast<s64>(words) > L) return 0;
            std::memcpy(f->px + out_n, d + wp, 4 * words);
            wp += 4 * words;
        }
        out_n += 4 * words;
    }
    f->bytes = static_cast<s32>(out_n);
    u32 count = rd16(d + C) + 1;
    if (count > 8 || static_cast<u64>(C) + 2 + 6 * count > L) return 0;
    f->count = static_cast<s32>(count);
    save_art_piece p = {};
    for (u32 i = 0; i < count; i++) {
        save_piece_step(d + C + 2 + 6 * i, &p);
        f->pc[i] = p;
        if (64 * p.cell + p.w * p.h > f->bytes) return 0;
    }
    return 1;
}

namespace {

int load_velko(void) {
    u32 len = 0;
    u8 *file = disc_read_file("DATA/DATA2.BIN", &len);
    int ok = file && len > 5094;
    const u8 *d = ok ? file + 5094 : nullptr;
    u32 L = ok ? len - 5094 : 0;
    static hero_frame idle;
    for (int i = 1; i <= 12 && ok; i++) {
        ok = L >= 4u * i + 116 && save_hero_unpack(d, L, 28 + i, &s_run[i - 1]);
        if (!ok) break;
        s64 J = rds16(file + 4536 + 2 * i);
        if (J + 279676 > static_cast<s64>(len)) {
            ok = 0;
            break;
        }
        u8 *sh = s_shadow[i - 1];
        for (int k = 0; k < 32; k++) {
            const u8 *pat = file + 384 + 16 * file[J + 279644 + k];
            for (int w = 0; w < 4; w++) {
                u32 v = rd16(pat + 4 * w) << 16 | rd16(pat + 4 * w + 2);
                if (4 * k & 8) v >>= 8;
                u8 *o = sh + 16 * k + 4 * w; // row k / 2, half k % 2
                o[0] = static_cast<u8>(v >> 24);
                o[1] = static_cast<u8>(v >> 16);
                o[2] = static_cast<u8>(v >> 8);
                o[3] = static_cast<u8>(v);
            }
        }
    }
    for (int k = 0; k < 12 && ok; k++) {
        ok = save_hero_unpack(d, L, 234 + k, &idle);
        if (ok) save_hero_idle_sample(&idle, s_idle[k]);
    }
    std::free(file);
    return ok;
}

void warn_failed(int group) {
    if (group == 0)
        v3d_warn_once("save-zones", "save slots: the title cards' art is missing from the disc");
    else if (group == 1)
        v3d_warn_once("save-icons", "save slots: the icons' art is missing from the disc");
    else
        v3d_warn_once("save-velko", "save slots: Velko's frames are missing from the disc");
}

} // namespace

void save_hero_idle_sample(const save_hero_frame *f, u8 out[256]) {
    std::memset(out, 0, 256);
    for (s32 r = 0; r < 16; r++) {
        s32 fy = (180 + 450 * r) / 160 - 40;
        for (s32 c = 0; c < 9; c++) {
            s32 fx = (104 + 260 * c) / 90 - 14;
            for (s32 i = 0; i < f->count; i++) {
                const hero_piece &p = f->pc[i];
                if (fx < p.x || fx >= p.x + p.w || fy < p.y || fy >= p.y + p.h) continue;
                u8 v = f->px[64 * p.cell + (fy - p.y) * p.w + (fx - p.x)];
                if (v) out[16 * r + c] = v;
            }
        }
    }
}

// --- Loading and VRAM ---------------------------------------------------------------------------

void save_icons_load(void) {
    if (!s_zones) {
        s_zones = load_zones() ? 1 : -1;
        if (s_zones < 0) warn_failed(0);
    }
    if (!s_loaded) {
        s_loaded = load_counters() ? 1 : -1;
        if (s_loaded < 0) warn_failed(1);
    }
    if (!s_velko && s_loaded > 0) {
        s_velko = load_velko() ? 1 : -1;
        if (s_velko < 0) warn_failed(2);
    }
    if (s_zones > 0)
        for (const piece &p : s_piece)
            put16(MEM_SPE_VRAM + p.vram, p.px, static_cast<u32>(p.stride * p.height));
    if (s_loaded > 0) {
        mem_write(V_LIVES, s_lives, sizeof s_lives);
        mem_write(V_SIGN, s_sign, sizeof s_sign);
        mem_write(V_DIGITS, s_digits, sizeof s_digits);
        for (int g = 0; g < 7; g++)
            for (int k = 0; k < 8; k++)
                put16(V_GEMS + 2816u * g + 352u * k, s_gem_small[g][k], 16 * 11);
        for (int k = 0; k < 16; k++)
            put16(V_MEDAL + 512u * k, s_medal_small[k], static_cast<u32>(s_medal_w * s_medal_h));
    }
    if (s_velko > 0) {
        mem_write(V_IDLE, s_idle, sizeof s_idle);
        s_run_shown = -1;
    }
}

void save_icons_reset_for_test(void) {
    s_zones = s_loaded = s_velko = 0;
    s_run_shown = -1;
}

int save_icons_state(int group) {
    return group == 0 ? s_zones : group == 1 ? s_loaded : s_velko;
}

// --- Widths and drawing -------------------------------------------------------------------------

namespace {

void digit(int d, s32 x, s32 y) {
    save_sprite(V_DIGITS + 128u * static_cast<u32>(d), 8, 16, x, y, SAVE_MODE_BANK, COLOUR_BANK);
}
int clamp_digit(int n) {
    return n < 0 ? 0 : n > 9 ? 9 : n;
}

// The idle cycle, 252 frames of (frame, duration).
int idle_frame(u32 t) {
    static const u8 run[10][2] = {{7, 3},  {8, 3}, {9, 3}, {10, 3}, {11, 3},
                                  {10, 3}, {9, 3}, {8, 3}, {7, 3},  {7, 15}};
    static const u8 tail[18][2] = {{7, 3}, {7, 3}, {6, 3}, {5, 3},  {4, 3}, {3, 3},
                                   {2, 3}, {1, 3}, {0, 3}, {0, 60}, {0, 3}, {1, 3},
                                   {2, 3}, {3, 3}, {4, 3}, {5, 3},  {6, 3}, {7, 3}};
    u32 at = t % 252;
    if (at < 15) return 7;
    at -= 15;
    for (int r = 0; r < 3; r++)
        for (const auto &p : run) {
            if (at < p[1]) return p[0];
            at -= p[1];
        }
    for (const auto &p : tail) {
        if (at < p[1]) return p[0];
        at -= p[1];
    }
    return 7;
}

constexpr s32 RING_SIN[7] = {0, 801, 998, 444, -444, -998, -801};
constexpr s32 RING_COS[7] = {1024, 638, -228, -923, -923, -228, 638};

s32 div1024_round(s32 v) {
    return v < 0 ? -((-v + 512) / 1024) : (v + 512) / 1024;
}

void show_run_frame(int f) {
    if (s_run_shown == f) return;
    const hero_frame &h = s_run[f];
    mem_write(V_RUN, h.px, static_cast<u32>(h.bytes));
    mem_write(V_SHADOW, s_shadow[f], sizeof s_shadow[f]);
    s_run_shown = f;
}

} // namespace

int save_icon_lives_width(int n) {
    return s_loaded > 0 ? (n < 10 ? 32 : 40) : 0;
}
int save_icon_medals_width(int n) {
    return s_loaded > 0 ? s_medal_w + (n < 10 ? 14 : 22) : 0;
}
int save_icon_continues_width(int n) {
    if (s_loaded <= 0) return 0;
    int d = clamp_digit(n);
    return 17 + ink_width(s_digits[d], 8, 8, 16);
}
int save_icon_act_width(int n) {
    return s_zones > 0 && n >= 1 && n <= 3 ? s_piece[P_DIGIT1 + n - 1].width + 27 : 0;
}

int save_icon_lives(s32 x, s32 y, int n) {
    if (s_loaded <= 0) return 0;
    save_sprite(V_LIVES, 24, 16, x, y, SAVE_MODE_BANK, COLOUR_BANK);
    if (n < 10) {
        digit(n < 0 ? 0 : n, x + 24, y);
    } else {
        digit(n / 10 % 10, x + 24, y);
        digit(n % 10, x + 32, y);
    }
    return save_icon_lives_width(n);
}

void save_icon_medals(s32 x, s32 y, int n, u32 t) {
    if (s_loaded <= 0) return;
    s32 w = s_medal_w;
    save_sprite(V_MEDAL + 512u * (t / 2 % 16), w, s_medal_h, x, y - s_medal_h / 2 + 8,
                SAVE_MODE_RGB, 0);
    save_sprite(V_SIGN, 8, 16, x + w - 2, y, SAVE_MODE_BANK, COLOUR_BANK);
    if (n > 9) {
        digit(n / 10 % 10, x + w + 6, y);
        digit(n % 10, x + w + 14, y);
    } else {
        digit(n < 0 ? 0 : n, x + w + 6, y);
    }
}

void save_icon_continues(s32 x, s32 y, int n, u32 t) {
    if (s_loaded <= 0) return;
    if (s_velko > 0)
        save_sprite(V_IDLE + 256u * static_cast<u32>(idle_frame(t)), 16, 16, x, y + 1,
                    SAVE_MODE_BANK, COLOUR_BANK);
    save_sprite(V_SIGN, 8, 16, x + 9, y, SAVE_MODE_BANK, COLOUR_BANK);
    digit(clamp_digit(n), x + 17, y);
}

void save_icon_velko(s32 x, s32 y, u32 t) {
    if (s_velko <= 0) return;
    int f = static_cast<int>((t / 3 + 9) % 12);
    show_run_frame(f);
    const hero_frame &h = s_run[f];
    for (s32 i = 0; i < h.count; i++) {
        const hero_piece &p = h.pc[i];
        save_sprite_flip(V_RUN + 64u * static_cast<u32>(p.cell), p.w, p.h, x + p.mx, y + p.y,
                         SAVE_MODE_BANK, COLOUR_BANK);
    }
}

void save_icon_velko_shadow(s32 x, s32 y, u32 t) {
    if (s_velko <= 0) return;
    show_run_frame(static_cast<int>((t / 3 + 9) % 12));
    save_sprite_flip(V_SHADOW, 32, 16, x - 16, y - 8, SAVE_MODE_BANK, COLOUR_BANK);
}

void save_card_ring(int g, s32 rx, s32 ry, s32 *x, s32 *y) {
    int i = g < 0 ? 0 : g > 6 ? 6 : g;
    if (x) *x = div1024_round(rx * RING_SIN[i]);
    if (y) *y = -div1024_round(ry * RING_COS[i]);
}

void save_icon_emerald_ring(s32 x, s32 y, s32 rx, s32 ry, u32 gems, u32 t) {
    if (s_loaded <= 0) return;
    for (int g = 0; g < 7; g++) {
        if (!(gems >> g & 1)) continue;
        u32 k = (t / 2 % 128 + static_cast<u32>(g)) % 8;
        s32 gx, gy;
        save_card_ring(g, rx, ry, &gx, &gy);
        save_sprite(V_GEMS + 2816u * g + 352u * k, 16, 11, x + gx - 7, y + gy - 5, SAVE_MODE_RGB,
                    0);
    }
}

void save_icon_emerald_full(int gem, int frame, s32 x, s32 y, u32 vram_offset) {
    if (s_loaded <= 0 || gem < 0 || gem > 6) return;
    u32 a = MEM_SPE_VRAM + (vram_offset & (MEM_SPE_VRAM_SIZE - 1));
    put16(a, s_gem_full[gem][static_cast<u32>(frame) % 8], 32 * 32);
    save_sprite(a, 32, 32, x, y, SAVE_MODE_RGB, 0);
}

void save_icon_medal_full(int frame, s32 x, s32 y, int lit, u32 vram_offset) {
    if (s_loaded <= 0) return;
    u32 a = MEM_SPE_VRAM + (vram_offset & (MEM_SPE_VRAM_SIZE - 1));
    put16(a, s_medal_fullpx[static_cast<u32>(frame) % 16], 24 * 24);
    save_sprite(a, 24, 24, x + s_medal_ox, y + s_medal_oy, lit ? SAVE_MODE_RGB : MODE_RGB_SHADOW,
                0);
}

int save_icon_zone(int z, s32 x, s32 y, s32 *right) {
    if (s_zones <= 0 || z < 0 || z > 7) return 0;
    const piece &a = s_piece[2 * z], &b = s_piece[2 * z + 1];
    save_sprite(MEM_SPE_VRAM + a.vram, a.stride, a.height, x - a.width / 2, y, SAVE_MODE_RGB, 0);
    save_sprite(MEM_SPE_VRAM + b.vram, b.stride, b.height, x - b.width / 2, y + 21, SAVE_MODE_RGB,
                0);
    if (right) *right = x + b.width - b.width / 2;
    return 42;
}

void save_icon_act(int n, s32 x, s32 y) {
    if (s_zones <= 0 || n < 1 || n > 3) return;
    const piece &a = s_piece[P_ACT], &d = s_piece[P_DIGIT1 + n - 1];
    save_sprite(MEM_SPE_VRAM + a.vram, a.stride, a.height, x, y + 2, SAVE_MODE_RGB, 0);
    save_sprite(MEM_SPE_VRAM + d.vram, d.stride, d.height, x + 27, y, SAVE_MODE_RGB, 0);
}

int save_card_run_frame(u32 t) {
    return static_cast<int>((t / 3 + 9) % 12 + 29);
}
int save_card_wait_frame(u32 t) {
    return 234 + idle_frame(t);
}
