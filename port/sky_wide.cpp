// Widescreen margins of the loading, continue, game-over, try-again and end pictures: the
// painted sky of PICTURES/LOADING.PIC copied by a plan, relit by the picture's vignette,
// tapered into its edge, levelled for the darker set and dithered to 5-bit colour.
#include "port/port.h"
#include "port/wide_local.h"

#include "host/log.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

#include "port/wide_plans_sky.inc"

constexpr bool sw_shapes_ok() {
    for (int s = 0; s < 2; s++) {
        const wide_side &d = SW_PLAN_BUILT.side[s];
        if (d.run_count && (d.shift_count != SW_SHAPES[s][0] || d.run_count != SW_SHAPES[s][1]))
            return false;
    }
    return true;
}
static_assert(sw_shapes_ok(), "the loading pictures' plan tables have other counts than the plan");

// The pictures by the hash of their edge columns; the value is the set.
constexpr wide_picture SW_PICTURES_BUILT[5] = {
    {"LOADING.PIC", 0x0EB05E1Du, 0},  {"CONTINUE.PIC", 0x665AC21Cu, 0},
    {"GAMEOVER.PIC", 0xC67169D6u, 0}, {"TRYAGAIN.PIC", 0x3EF19570u, 1},
    {"THEEND.PIC", 0x9F6D5BB9u, 1},
};

constexpr int MW = 56;
constexpr int MDOTS = MW * WIDE_H;
constexpr u32 BLOCK = 0xC400;
constexpr u32 LEFT_OFF = 0x40000, RIGHT_OFF = 0x46200;
constexpr u16 SRC_LEFT = LEFT_OFF / 8, SRC_RIGHT = RIGHT_OFF / 8;
constexpr u32 PIC_BYTES = WIDE_W * WIDE_H * 2;
constexpr const char *SKY_FILE = "PICTURES/LOADING.PIC";
constexpr int FINE_MAX = 1984; // 31 x 64

constexpr int sw_vig[22] = {2106, 2002, 1908, 1825, 1750, 1683, 1622, 1567, 1515, 1467, 1421,
                            1375, 1329, 1281, 1234, 1186, 1139, 1091, 1044, 996,  949,  901};
constexpr int sw_taper[21] = {256, 256, 254, 249, 240, 229, 216, 201, 184, 166, 147,
                              128, 109, 90,  72,  55,  40,  27,  16,  7,   2};
constexpr int s_tap[5] = {1, 4, 6, 4, 1};
constexpr int s_rows[5] = {1, 2, 3, 2, 1};

// This disc's own five pictures by the hash of their edge columns, read once, for a disc whose
// pictures the table does not know.
struct sw_disc {
    int read;
    u32 hash[5];
    int present[5];
};

struct sw_state {
    sw_disc disc;
    int state[2]; // -1 not made, 0 none, 1 made
    u8 *margins[2];
    wide_keep own; // margins planned from other discs' pictures, by their edge hash
    wide_borrow vram;
    int shown;
    int visible;
    u32 shown_frame;
};
sw_state s_sw = {{}, {-1, -1}, {nullptr, nullptr}, {}, {LEFT_OFF, BLOCK, nullptr, nullptr}, 0,
                 0,  0};

const wide_plan *s_plan = &SW_PLAN_BUILT;
const u32 *s_set_hashes = SW_SET_HASHES_BUILT;
const wide_picture *s_pics = SW_PICTURES_BUILT;
int s_pic_count = 5;

// The taper's row record of one shift entry: the sums of the differences and of their first
// moments per channel, and whether all eight inner copies exist (-1: not worked out yet; a
// record is worked out the first time a dot within five rows needs it).
struct sw_row {
    s32 f[3];
    s32 o[3];
    s32 valid;
};

struct sw_canvas {
    const u16 *pic;  // native dots
    const u16 *blur; // three sums per dot, 1/16 steps
    int side;
    int cx2;
    const s16 *shifts;
    int count;
    u16 src[MDOTS];
    sw_row **rows;                       // per shift entry, built on first use
    s32 light_pic[WIDE_W * WIDE_H];      // the light of every picture position, this side's centre
    s32 light_margin[(MW + 8) * WIDE_H]; // and of margin columns -56..7
};

int pic_channel(const sw_canvas *cv, int x, int y, int c) {
    if (cv->side) x = WIDE_W - 1 - x;
    return (cv->pic[y * WIDE_W + x] >> (5 * c)) & 31;
}

s64 light_at(const sw_canvas *cv, int x, int y) {
    const s64 u = 2 * x - cv->cx2, v = 2 * y - 227;
    const s64 s = 16 * (u * u + v * v);
    if (s == 0) return 134784;
    // Exact for these sizes (s far below 2^50): the root is correctly rounded.
    s64 m = static_cast<s64>(std::sqrt(static_cast<double>(s)));
    if (m * m > s) m--;
    const s64 mp = m - 704 < 0 ? 0 : m - 704 > 1344 ? 1344 : m - 704;
    const s64 i = mp / 64 < 20 ? mp / 64 : 20;
    return (mp - 64 * i) * sw_vig[i + 1] + (64 * i + 64 - mp) * sw_vig[i];
}

// The light from the side's tables (every position a copy or its destination can take).
s64 light(const sw_canvas *cv, int x, int y) {
    return x >= 0 ? cv->light_pic[y * WIDE_W + x] : cv->light_margin[y * (MW + 8) + x + MW];
}

void light_tables(sw_canvas *cv) {
    for (int y = 0; y < WIDE_H; y++) {
        for (int x = 0; x < WIDE_W; x++)
            cv->light_pic[y * WIDE_W + x] = static_cast<s32>(light_at(cv, x, y));
        for (int a = -MW; a < 8; a++)
            cv->light_margin[y * (MW + 8) + a + MW] = static_cast<s32>(light_at(cv, a, y));
    }
}

// The blurred source dot of entry n rescaled to the light at (a, row), in 1/64 steps; 0 when
// the entry points off the picture.
int relit(const sw_canvas *cv, int n, int a, int row, s32 out[3]) {
    const s16 *e = cv->shifts + 3 * (n - 1);
    const int x = (e[0] & 1) ? e[1] - a : e[1] + a;
    const int y = (e[0] & 2) ? e[2] - row : e[2] + row;
    if (x < 0 || x >= WIDE_W || y < 0 || y >= WIDE_H) return 0;
    const s64 h = light(cv, a, row), l = light(cv, x, y);
    const int px = cv->side ? WIDE_W - 1 - x : x;
    const s64 den = 16 * l;
    const double rden = 1.0 / static_cast<double>(den);
    for (int c = 0; c < 3; c++) {
        const s64 B = cv->blur[3 * (y * WIDE_W + px) + c];
        const s64 num = 8 * (8 * h * B + l);
        // The quotient by a reciprocal, then set exact (both are positive and far below 2^53).
        s64 q = static_cast<s64>(static_cast<double>(num) * rden);
        if (q * den > num)
            q--;
        else if ((q + 1) * den <= num)
            q++;
        out[c] = static_cast<s32>(q);
    }
    return 1;
}

// Entry n's row record of row r, worked out on first use.
const sw_row &row_record(sw_row *t, const sw_canvas *cv, int n, int r) {
    sw_row &rec = t[r];
    if (rec.valid >= 0) return rec;
    rec = {};
    for (int j = 0; j < 8; j++) {
        s32 v[3];
        if (!relit(cv, n, j, r, v)) {
            rec = {};
            return rec;
        }
        for (int c = 0; c < 3; c++) {
            const s32 d = 64 * pic_channel(cv, j, r, c) - v[c];
            rec.f[c] += d;
            rec.o[c] += (2 * j - 7) * d;
        }
    }
    rec.valid = 1;
    return rec;
}

// Entry n's table of row records, made on first use; null when out of memory.
sw_row *row_table(sw_canvas *cv, int n) {
    if (cv->rows[n - 1]) return cv->rows[n - 1];
    sw_row *t = static_cast<sw_row *>(std::malloc(WIDE_H * sizeof(sw_row)));
    if (!t) return nullptr;
    for (int r = 0; r < WIDE_H; r++) t[r].valid = -1;
    cv->rows[n - 1] = t;
    return t;
}

int tinted(sw_canvas *cv, int n, int a, int row, s32 out[3]) {
    if (!relit(cv, n, a, row, out)) return 0;
    if (-a <= 20) {
        sw_row *t = row_table(cv, n);
        if (!t) return 0;
        s64 tt = 0, F[3] = {0, 0, 0}, O[3] = {0, 0, 0};
        for (int i = 0; i < 5; i++) {
            const sw_row &rec = row_record(t, cv, n, wide_clamp(row - 2 + i, 0, WIDE_H - 1));
            if (!rec.valid) continue;
            tt += s_rows[i];
            for (int c = 0; c < 3; c++) {
                F[c] += s_rows[i] * rec.f[c];
                O[c] += s_rows[i] * rec.o[c];
            }
        }
        if (tt) {
            const s64 w = sw_taper[-a];
            for (int c = 0; c < 3; c++) {
                const s64 oc = O[c] < -1344 * tt ? -1344 * tt : O[c] > 1344 * tt ? 1344 * tt : O[c];
                out[c] += static_cast<s32>(wide_floor_div(
                    2 * w * (168 * F[c] - 64 * O[c] + oc * (16 * a + 8)) + 344064 * tt,
                    688128 * tt));
            }
        }
    }
    for (int c = 0; c < 3; c++) out[c] = wide_clamp(out[c], 0, FINE_MAX);
    return 1;
}

// The fine colour of margin dot (col, row): its source's tapered colour, blended with the
// other sources of its 5 x 5 window where they meet.
int margin_fine(sw_canvas *cv, int col, int row, s32 out[3]) {
    const int a = col - MW;
    const int own = cv->src[row * MW + col];
    int win[25], same = 1;
    for (int i = 0; i < 25; i++) {
        win[i] = cv->src[wide_clamp(row - 2 + i / 5, 0, WIDE_H - 1) * MW +
                         wide_clamp(col - 2 + i % 5, 0, MW - 1)];
        same &= win[i] == own;
    }
    if (same) return tinted(cv, own, a, row, out);
    // Each distinct source once, weighed by the taps of all its cells.
    int ids[25], weight[25], n = 0;
    for (int i = 0; i < 25; i++) {
        int k = 0;
        while (k < n && ids[k] != win[i]) k++;
        if (k == n) {
            ids[n] = win[i];
            weight[n++] = 0;
        }
        weight[k] += s_tap[i % 5] * s_tap[i / 5];
    }
    s64 sum[3] = {0, 0, 0};
    for (int k = 0; k < n; k++) {
        s32 v[3];
        if (!tinted(cv, ids[k], a, row, v)) return 0;
        for (int c = 0; c < 3; c++) sum[c] += static_cast<s64>(weight[k]) * v[c];
    }
    for (int c = 0; c < 3; c++) out[c] = static_cast<s32>((sum[c] + 128) / 256);
    return 1;
}

u32 noise_of(u32 z) {
    z ^= z >> 15;
    z *= 0x2C1B3C6Du;
    z ^= z >> 12;
    z *= 0x297A2D39u;
    z ^= z >> 15;
    return ((z & 0xFFFFu) * 25) >> 16;
}

// Reduces the fine colours of one side to 16-bit dots by error diffusion with hashed noise.
void dither(const s32 *fine, int side, u16 *out) {
    static s32 err[2][MW + 2][3];
    std::memset(err, 0, sizeof err);
    constexpr u32 CH_SALT[3] = {0, 0xC2B2AE3Du, 0x85655C7Au};
    u32 row_seed = static_cast<u32>(side) + 12345u;
    for (int row = 0; row < WIDE_H; row++, row_seed += 0x85EBCA77u) {
        s32(*cur)[3] = err[row & 1];
        s32(*nxt)[3] = err[(row + 1) & 1];
        std::memset(nxt, 0, sizeof err[0]);
        u32 dot_seed = row_seed;
        for (int col = 0; col < MW; col++, dot_seed += 0x9E3779B1u) {
            int lv[3];
            for (int c = 0; c < 3; c++) {
                const s32 e = fine[3 * (row * MW + col) + c] + cur[col + 1][c];
                const s32 noise = static_cast<s32>(noise_of(dot_seed + CH_SALT[c]));
                lv[c] = wide_clamp(static_cast<int>(wide_floor_div(e + 20 + noise, 64)), 0, 31);
                const s32 er = e - 64 * lv[c];
                const s32 s11 = static_cast<s32>(wide_floor_div(11 * er, 32));
                const s32 s7 = static_cast<s32>(wide_floor_div(7 * er, 32));
                const s32 s9 = static_cast<s32>(wide_floor_div(9 * er, 32));
                cur[col + 2][c] += s11;
                nxt[col][c] += s7;
                nxt[col + 1][c] += s9;
                nxt[col + 2][c] += er - s11 - s7 - s9;
            }
            const int at = side ? MW - 1 - col : col;
            out[row * MW + at] = static_cast<u16>(0x8000 | lv[2] << 10 | lv[1] << 5 | lv[0]);
        }
    }
}

const char *set_names(int set) {
    return set ? "TRY AGAIN and THE END" : "LOADING, CONTINUE and GAME OVER";
}
void warn(int set) {
    v3d_warn_once(
        set ? "sky-wide-none-end" : "sky-wide-none",
        "sky: no widescreen margins from this disc's PICTURES/LOADING.PIC (%s shown 320 wide)",
        set_names(set));
}

// Makes one side by the plan into out, at set 1's level when set is 1; 1 on success.
int make_side(sw_canvas *cv, const wide_plan *plan, int set, u16 *out, s32 *fine) {
    const wide_side &sd = plan->side[cv->side];
    cv->shifts = sd.shifts;
    cv->count = static_cast<int>(sd.shift_count);
    if (!wide_runs_decode(sd.runs, sd.run_count, MW, 1, cv->count, -1, 0, cv->src)) return 0;
    cv->rows = static_cast<sw_row **>(std::calloc(cv->count ? cv->count : 1, sizeof(sw_row *)));
    if (!cv->rows) return 0;
    int ok = 1;
    for (int row = 0; row < WIDE_H && ok; row++)
        for (int col = 0; col < MW && ok; col++) {
            s32 *f = fine + 3 * (row * MW + col);
            ok = margin_fine(cv, col, row, f);
            if (ok && set == 1)
                for (int c = 0; c < 3; c++)
                    f[c] = wide_clamp(((f[c] * 3931 + 2048) >> 12) - 104, 0, FINE_MAX);
        }
    if (ok) dither(fine, cv->side, out);
    for (int i = 0; i < cv->count; i++) std::free(cv->rows[i]);
    std::free(cv->rows);
    cv->rows = nullptr;
    return ok;
}

// Makes both sides by the plan from the picture (host dots) into dots, at set 1's level when
// level is set; 1 on success.
int sky_make(const wide_plan *plan, const u16 *pic, int level, u16 *dots) {
    u16 *blur = static_cast<u16 *>(std::malloc(3 * WIDE_W * WIDE_H * sizeof(u16)));
    sw_canvas *cv = static_cast<sw_canvas *>(std::calloc(1, sizeof(sw_canvas)));
    s32 *fine = static_cast<s32 *>(std::malloc(3 * MDOTS * sizeof(s32)));
    int ok = blur && cv && fine;
    if (ok) {
        // The 1 2 1 kernel in two passes, neighbours clamped at the borders.
        for (int c = 0; c < 3; c++) {
            u16 row[WIDE_W];
            for (int y = 0; y < WIDE_H; y++) {
                const u16 *p = pic + y * WIDE_W;
                for (int x = 0; x < WIDE_W; x++) {
                    const int l = x ? x - 1 : 0, r = x < WIDE_W - 1 ? x + 1 : x;
                    row[x] =
                        static_cast<u16>(((p[l] >> (5 * c)) & 31) + 2 * ((p[x] >> (5 * c)) & 31) +
                                         ((p[r] >> (5 * c)) & 31));
                }
                for (int x = 0; x < WIDE_W; x++) blur[3 * (y * WIDE_W + x) + c] = row[x];
            }
            for (int x = 0; x < WIDE_W; x++) {
                u16 prev = blur[3 * x + c], cur = prev;
                for (int y = 0; y < WIDE_H; y++) {
                    const u16 next = y < WIDE_H - 1 ? blur[3 * ((y + 1) * WIDE_W + x) + c] : cur;
                    blur[3 * (y * WIDE_W + x) + c] = static_cast<u16>(prev + 2 * cur + next);
                    prev = cur;
                    cur = next;
                }
            }
        }
        cv->pic = pic;
        cv->blur = blur;
        for (int s = 0; s < 2 && ok; s++) {
            cv->side = s;
            cv->cx2 = s ? 317 : 321;
            light_tables(cv);
            ok = make_side(cv, plan, level, dots + s * MDOTS, fine);
        }
    }
    std::free(fine);
    std::free(cv);
    std::free(blur);
    return ok;
}

u8 *margins_keep(const u16 *dots) {
    u8 *m = static_cast<u8 *>(std::malloc(BLOCK));
    if (m)
        for (int i = 0; i < 2 * MDOTS; i++) {
            m[2 * i] = static_cast<u8>(dots[i] >> 8);
            m[2 * i + 1] = static_cast<u8>(dots[i]);
        }
    return m;
}

// The margins by a plan made from the picture (host dots) itself; null when they cannot be
// made.
u8 *planned_make(const u16 *pic, int level) {
    constexpr wide_planner_kind k = {MW, 3, 1, 1, -1, 0, WIDE_PLANNED_ENTRIES, 0};
    u8 *rgb = static_cast<u8 *>(std::malloc(WIDE_W * WIDE_H * 3));
    wide_planned *pl = static_cast<wide_planned *>(std::malloc(sizeof(wide_planned)));
    u16 *dots = static_cast<u16 *>(std::malloc(2 * MDOTS * sizeof(u16)));
    u8 *m = nullptr;
    if (rgb && pl && dots) {
        wide_planner_rgb555(pic, rgb);
        const wide_planner_pic p = {rgb, rgb, nullptr};
        if (wide_planner_make(&k, &p, pl) && sky_make(&pl->plan, pic, level, dots))
            m = margins_keep(dots);
    }
    std::free(dots);
    std::free(pl);
    std::free(rgb);
    return m;
}

void set_make(int set) {
    s_sw.state[set] = 0;
    const int carried = !wide_plan_empty(s_plan);
    if (!carried && !g_wide_planning) {
        v3d_warn_once("sky-wide-none", WIDE_NO_PLAN_TEXT, "sky");
        return;
    }
    u8 *raw = static_cast<u8 *>(std::malloc(PIC_BYTES));
    u16 *pic = static_cast<u16 *>(std::malloc(PIC_BYTES));
    u16 *dots = static_cast<u16 *>(std::malloc(2 * MDOTS * sizeof(u16)));
    const int read =
        raw && pic && dots && g_wide_svc.read_file_part(SKY_FILE, 0, raw, PIC_BYTES) == PIC_BYTES;
    if (read) {
        for (int i = 0; i < WIDE_W * WIDE_H; i++)
            pic[i] = static_cast<u16>(raw[2 * i] << 8 | raw[2 * i + 1]);
        // The carried plan first; then, as it has no result hash, one made from the sky itself.
        if (carried && sky_make(s_plan, pic, set, dots) &&
            wide_fnv_dots(WIDE_FNV_BASIS, dots, 2 * MDOTS) == s_set_hashes[set])
            s_sw.margins[set] = margins_keep(dots);
        const int by_plan = s_sw.margins[set] != nullptr;
        if (!by_plan && carried) warn(set);
        if (!by_plan && g_wide_planning) s_sw.margins[set] = planned_make(pic, set);
        if (s_sw.margins[set]) {
            s_sw.state[set] = 1;
            const char *how = by_plan ? "" : ", " WIDE_PLANNED_TEXT;
            if (set)
                v3d_log("sky: the widescreen margins of TRY AGAIN and THE END made of "
                        "PICTURES/LOADING.PIC's sky, at their levels%s",
                        how);
            else
                v3d_log("sky: the widescreen margins of LOADING, CONTINUE and GAME OVER made of "
                        "PICTURES/LOADING.PIC's sky%s",
                        how);
        }
    }
    if (s_sw.state[set] != 1 && !(read && carried)) warn(set);
    std::free(dots);
    std::free(pic);
    std::free(raw);
}

// A picture of another disc (name: its file): margins planned from the picture itself, once,
// and kept by the hash of its edge columns. Null when they cannot be made (not tried again).
const u8 *own_margins(u32 h, u32 off, const char *name) {
    if (const wide_kept *e = wide_keep_find(&s_sw.own, h)) return e->margins;
    u8 *m = nullptr;
    u16 *pic = static_cast<u16 *>(std::malloc(PIC_BYTES));
    if (pic) {
        wide_read_picture(off, pic);
        m = planned_make(pic, 0);
    }
    std::free(pic);
    wide_keep_store(&s_sw.own, h, m, &s_sw.vram);
    if (m)
        v3d_log(
            "sky: the widescreen margins of this disc's %s made of its own sky, " WIDE_PLANNED_TEXT,
            name);
    else
        v3d_warn_once("sky-wide-none-own", WIDE_UNPLANNED_TEXT, "sky");
    return m;
}

// The picture command of a fresh three-command list: its VRAM offset, or 0 when the list has
// another shape.
u32 picture_command(void) {
    const u32 a = GT_spe_cmd_list.addr + 2 * 32;
    const u16 src = mem_r16(a + WIDE_CMD_SRCA);
    if (wide_list_count() != 3 || mem_r16(a + WIDE_CMD_CTRL) != 0 ||
        mem_r16(a + WIDE_CMD_PMOD) != WIDE_PMOD || (src != 0x1000 && src != 0x9C00) ||
        mem_r16(a + WIDE_CMD_SIZE) != WIDE_SIZE_320 || mem_r16(a + WIDE_CMD_XA) != 0 ||
        mem_r16(a + WIDE_CMD_YA) != 0)
        return 0;
    return u32{src} * 8;
}

// The hash of a picture's edge columns: the 8 leftmost dots of every row, then the 8 rightmost
// (pic: its bytes in memory order).
u32 edge_hash_of(const u8 *pic) {
    u32 h = WIDE_FNV_BASIS;
    for (int side = 0; side < 2; side++)
        for (int r = 0; r < WIDE_H; r++)
            h = wide_fnv(h, pic + r * WIDE_W * 2 + (side ? (WIDE_W - 8) * 2 : 0), 16);
    return h;
}

u32 edge_hash(u32 off) {
    const u8 *p = mem_rptr(MEM_SPE_VRAM + off, PIC_BYTES);
    return p ? edge_hash_of(p) : 0;
}

constexpr const char *DISC_NAMES[5] = {"LOADING.PIC", "CONTINUE.PIC", "GAMEOVER.PIC",
                                       "TRYAGAIN.PIC", "THEEND.PIC"};

// The name of this disc's picture of the edge hash among the five, or null when the picture is
// none of them (an island map shown in the same place is the island maker's). The files are
// read once.
const char *disc_picture(u32 h) {
    sw_disc &d = s_sw.disc;
    if (!d.read) {
        d.read = 1;
        u8 *b = static_cast<u8 *>(std::malloc(PIC_BYTES));
        char path[32];
        for (int i = 0; i < 5 && b; i++) {
            std::snprintf(path, sizeof path, "PICTURES/%s", DISC_NAMES[i]);
            d.present[i] = g_wide_svc.read_file_part(path, 0, b, PIC_BYTES) == PIC_BYTES;
            if (d.present[i]) d.hash[i] = edge_hash_of(b);
        }
        std::free(b);
    }
    for (int i = 0; i < 5; i++)
        if (d.present[i] && d.hash[i] == h) return DISC_NAMES[i];
    return nullptr;
}

int margin_shows(int m) {
    return m >= 1 && m <= WIDE_MARGIN_MAX;
}

void show_both(int mode) {
    wide_list_pair(WIDE_SPE_LIST, mode, SRC_LEFT, SRC_RIGHT, WIDE_SIZE_56);
    wide_list_pair(GT_spe_cmd_list.addr, mode, SRC_LEFT, SRC_RIGHT, WIDE_SIZE_56);
    s_sw.visible = mode == 0;
}

void end_showing(void) {
    g_wide_svc.title_view(0);
    show_both(1);
    wide_borrow_restore(&s_sw.vram);
    s_sw.shown = 0;
}

} // namespace

int sw_sky_view(int on) {
    if (!on) {
        if (s_sw.shown) end_showing();
        return 0;
    }
    const u32 off = picture_command();
    if (!off) return 0;
    g_wide_svc.title_view(1);
    if (!margin_shows(g_wide_svc.title_extra())) {
        g_wide_svc.title_view(0);
        return 0;
    }
    const u32 h = edge_hash(off);
    int set = -1;
    for (int i = 0; i < s_pic_count; i++)
        if (s_pics[i].hash == h) set = static_cast<int>(s_pics[i].value) & 1;
    const u8 *margins = nullptr;
    if (set >= 0) {
        if (s_sw.state[set] == -1) set_make(set);
        if (s_sw.state[set] == 1) margins = s_sw.margins[set];
    } else if (g_wide_planning) {
        // Another disc's loading, continue, game-over, try-again and end pictures are planned
        // for; any other picture is not this maker's.
        if (const char *name = disc_picture(h)) margins = own_margins(h, off, name);
    }
    if (!margins) {
        g_wide_svc.title_view(0);
        return 0;
    }
    wide_borrow_place(&s_sw.vram, margins);
    wide_sprite(LEFT_OFF, -56, WIDE_SIZE_56);
    wide_sprite(RIGHT_OFF, WIDE_W, WIDE_SIZE_56);
    s_sw.shown = s_sw.visible = 1;
    s_sw.shown_frame = g_wide_svc.frame_count();
    return 0;
}

void sky_wide_frame(void) {
    if (!s_sw.shown) return;
    if (wide_list_pair(WIDE_SPE_LIST, -1, SRC_LEFT, SRC_RIGHT, WIDE_SIZE_56) != 2 &&
        wide_list_pair(GT_spe_cmd_list.addr, -1, SRC_LEFT, SRC_RIGHT, WIDE_SIZE_56) != 2) {
        wide_borrow_restore(&s_sw.vram);
        s_sw.shown = 0;
        return;
    }
    if (g_wide_svc.frame_count() - s_sw.shown_frame >= 2 && wide_fade_rest(1)) {
        end_showing();
        return;
    }
    const int want = margin_shows(g_wide_svc.title_extra());
    if (want != s_sw.visible) show_both(want ? 0 : 1);
}

void sw_set_plan_for_test(const wide_plan *plan, const u32 *set_hashes) {
    s_plan = plan ? plan : &SW_PLAN_BUILT;
    s_set_hashes = set_hashes ? set_hashes : SW_SET_HASHES_BUILT;
}
void sw_set_pictures_for_test(const wide_picture *pics, int count) {
    s_pics = pics ? pics : SW_PICTURES_BUILT;
    s_pic_count = pics ? count : 5;
}
void sw_reset_for_test(void) {
    std::free(s_sw.margins[0]);
    std::free(s_sw.margins[1]);
    wide_keep_free(&s_sw.own);
    std::free(s_sw.vram.copy);
    s_sw = {{}, {-1, -1}, {nullptr, nullptr}, {}, {LEFT_OFF, BLOCK, nullptr, nullptr}, 0, 0, 0};
}
const u8 *sw_margins_for_test(int set) {
    return s_sw.margins[set & 1];
}
