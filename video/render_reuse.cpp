// In-between pictures from kept background lines: the screens composed without the sprite
// layer are kept per picture line under a key of everything that decides the line, and an
// in-between picture lays only its sprite layer over the kept lines that match.
#include "video/bge_local.h"
#include "video/render_local.h"

#include "host/env.h"
#include "host/log.h"
#include "host/platform.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int ROWS_MAX = 512;
constexpr int HASH_SLOTS = 1024; // a power of two, twice the rows

// What decides a background line besides the inputs of the whole picture: per normal screen
// its horizontal position (in whole dots at step 1.0) and the map line it shows there, and
// the back colour word of the line. Lines of equal keys under one picture key are the same.
struct row_key {
    s32 x[4];
    s32 y[4];
    u32 back;
};

// The inputs of every line of a picture: the live state without the scroll positions of the
// normal screens, the picture's geometry, the view's scroll clip and the version of the
// background memory swapped in.
struct picture_key {
    bge_live live;
    s32 rows, w, cw, clip;
    u32 content;
};

// The row keys of one picture under its picture key (valid_row[r] 0 for a row without), with
// an index from a key's hash to the row that has it.
struct key_set {
    int valid; // key holds a picture key
    picture_key key;
    row_key rk[ROWS_MAX];
    u8 valid_row[ROWS_MAX];
    s16 index[HASH_SLOTS];
};

// The kept lines (w dots each) under their keys, and the keys of the last picture whether or
// not its lines were kept.
struct reuse_store {
    u32 *lines;
    int alloc_failed;
    key_set kept;
    key_set last;
    u16 *blank_fb; // a sprite framebuffer of transparent dots, for the screens alone
};
reuse_store s_st;

// Kept across pictures: the switch (-1 until read), whether each of the last two pictures
// found most of its lines among the keys of the one before (bit 0 the last), and the last
// picture's counts. V3D_REUSE=0 turns the kept lines off; V3D_REUSE_VERIFY=1 composes every
// picture they made again and logs the first 40 that differ.
int s_mode = -1;
int s_verify;
int s_verify_logs;
u32 *s_verify_px;
u32 s_shared;
reuse_facts s_facts;

// This picture's keys and plan.
row_key s_want[ROWS_MAX];
s16 s_src[ROWS_MAX]; // the kept line of each row, -1 for none
u8 s_full[ROWS_MAX]; // 1: the sprite layer cannot be laid over the line

u64 fnv(u64 h, const void *p, size_t n) {
    const u8 *b = static_cast<const u8 *>(p);
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001B3ull;
    return h;
}

u32 slot_of(const row_key &k) {
    const u64 h = fnv(0xCBF29CE484222325ull, &k, sizeof k);
    return u32(h ^ (h >> 29)) & (HASH_SLOTS - 1);
}

// Starts the set over for picture key pk unless it holds it.
void set_key(key_set *ks, const picture_key &pk) {
    if (ks->valid && std::memcmp(&pk, &ks->key, sizeof pk) == 0) return;
    std::memset(ks->valid_row, 0, sizeof ks->valid_row);
    std::memset(ks->index, 0xFF, sizeof ks->index);
    std::memcpy(&ks->key, &pk, sizeof pk);
    ks->valid = 1;
}

void index_rebuild(key_set *ks, int rows) {
    std::memset(ks->index, 0xFF, sizeof ks->index);
    for (int r = 0; r < rows; r++) {
        if (!ks->valid_row[r]) continue;
        u32 h = slot_of(ks->rk[r]);
        while (ks->index[h] >= 0) h = (h + 1) & (HASH_SLOTS - 1);
        ks->index[h] = s16(r);
    }
}

// The row of the set with key k, its own row r first; -1 for none.
int find_row(const key_set &ks, const row_key &k, int r) {
    if (ks.valid_row[r] && std::memcmp(&ks.rk[r], &k, sizeof k) == 0) return r;
    for (u32 h = slot_of(k);; h = (h + 1) & (HASH_SLOTS - 1)) {
        const int q = ks.index[h];
        if (q < 0) return -1;
        if (std::memcmp(&ks.rk[q], &k, sizeof k) == 0) return q;
    }
}

int ensure_buffers(void) {
    if (s_st.lines) return 1;
    if (s_st.alloc_failed) return 0;
    s_st.lines = static_cast<u32 *>(std::calloc(size_t(ROWS_MAX) * BGE_LINE_DOTS, sizeof(u32)));
    s_st.blank_fb = static_cast<u16 *>(std::calloc(R_FB_DOTS, sizeof(u16)));
    if (!s_st.lines || !s_st.blank_fb) {
        std::free(s_st.lines);
        std::free(s_st.blank_fb);
        s_st.lines = nullptr;
        s_st.blank_fb = nullptr;
        s_st.alloc_failed = 1;
        return 0;
    }
    return 1;
}

void read_env(void) {
    s_mode = env_int("V3D_REUSE", 1) != 0;
    s_verify = env_int("V3D_REUSE_VERIFY", 0) != 0;
}

// --- Kept decoded lines ----------------------------------------------------------------------

constexpr int KEEP_SCREENS = 4;
constexpr int KEEP_PAD_MAX = 64; // dots a line is kept wider on one side at most

// Where a kept line lies in its screen's map: the frame that kept it, whether it holds no
// opaque dot, the map x of its first dot, its map line and its width.
struct kept_line {
    u32 serial;
    s32 clear;
    s64 x, y;
    s32 w;
};

// The decoded lines of the last frame that kept them, with the state they were decoded in.
struct kept_lines {
    bge_layer *lines; // KEEP_SCREENS x ROWS_MAX records
    int alloc_failed;
    kept_line at[KEEP_SCREENS][ROWS_MAX];
    u32 serial;              // advanced by every frame that keeps lines
    int keeping;             // the compositions keep their lines
    int taking;              // the compositions take their lines from the kept ones
    s32 pad_l[KEEP_SCREENS]; // dots kept left and right of the picture's, -1: none kept
    s32 pad_r[KEEP_SCREENS];
    s64 y0[KEEP_SCREENS]; // map line of picture row 0
    bge_live live;        // the live state without the normal screens' scroll positions
    u32 seq, wraps;       // writes from generation seq on make the lines stale
    int bound;            // the lines show the background memory of version content
    u32 content;
    u8 asked[KEEP_SCREENS][ROWS_MAX]; // the last in-between: 1 line taken, 2 decoded
    u8 same_flags[KEEP_SCREENS];      // the records hold the screen's flags and ratios
    u8 ratio[KEEP_SCREENS];           // the ratio of every dot of the screen
};
kept_lines s_kl;

void live_without_scroll(const bge_live &l, bge_live *out) {
    std::memcpy(out, &l, sizeof l);
    for (int i = 0; i < KEEP_SCREENS; i++) out->screen[i].scroll_x = out->screen[i].scroll_y = 0;
}

bge_layer *kept_record(int screen, int row) {
    return s_kl.lines + size_t(screen) * ROWS_MAX + size_t(row);
}

// Copies n dots from dot at of a decoded line into a composition's record: the priorities
// and colours alone for a screen whose flags and ratios are the same at every dot, set in the
// record beforehand (again where background true alpha may have changed them).
void put_dots(int L, bge_layer *to, const bge_layer *from, int at, int n) {
    std::memcpy(to->prio, from->prio + at, size_t(n));
    std::memcpy(to->rgb, from->rgb + at, size_t(n) * sizeof(u32));
    if (!s_kl.same_flags[L]) {
        std::memcpy(to->flags, from->flags + at, size_t(n));
        std::memcpy(to->ratio, from->ratio + at, size_t(n));
    } else if (g_bge_comp.pa_option) {
        std::memset(to->flags, 0, size_t(n));
        std::memset(to->ratio, s_kl.ratio[L], size_t(n));
    }
}

// Keeps n dots of a decoded line: the flags and ratios only where they differ by dot.
void keep_dots(int L, bge_layer *to, const bge_layer *from, int n) {
    std::memcpy(to->prio, from->prio, size_t(n));
    std::memcpy(to->rgb, from->rgb, size_t(n) * sizeof(u32));
    if (s_kl.same_flags[L]) return;
    std::memcpy(to->flags, from->flags, size_t(n));
    std::memcpy(to->ratio, from->ratio, size_t(n));
}

// A line decoded wider than the picture's, on this thread.
thread_local constinit bge_layer t_wide{};

// Without colour calculation a screen's dots have flag 0 and the screen's ratio: they are
// set in this thread's records once, for every dot, and the bands of a composition start
// from a copy of them.
void flags_fill(void) {
    for (int L = 0; L < KEEP_SCREENS; L++) {
        screen_setup su;
        r_bge_setup_screen(&su, L);
        s_kl.same_flags[L] = su.cc_enable == 0;
        s_kl.ratio[L] = su.ratio;
        if (!s_kl.same_flags[L]) continue;
        std::memset(g_bge_line.lay[L].flags, 0, sizeof g_bge_line.lay[L].flags);
        std::memset(g_bge_line.lay[L].ratio, su.ratio, sizeof g_bge_line.lay[L].ratio);
    }
}

// The frame's decode of a line: decoded wider into its kept record, the picture's dots copied
// into the composition's.
int keep_line(int L, int r, int n, int margin, s64 x, s64 y, bge_layer *rec) {
    const int pl = s_kl.pad_l[L], pr = s_kl.pad_r[L];
    if (pl < 0 || n + pl + pr > BGE_LINE_DOTS) return 0;
    // Decoded from the picture's first dot on into the composition's record itself (the dots
    // right of the picture's are not read there), else on this thread's own record.
    bge_layer *d = pl ? &t_wide : rec;
    const int w = n + pl + pr;
    r_bge_nbg_line(L, r, w, margin + pl, d);
    kept_line &e = s_kl.at[L][r];
    e.clear = g_bge_line.clear[L];
    e.x = x - pl;
    e.y = y;
    e.w = w;
    e.serial = s_kl.serial;
    if (e.clear) return 1;
    keep_dots(L, kept_record(L, r), d, w);
    if (pl) put_dots(L, rec, d, pl, n);
    return 1;
}

// An in-between's line from the kept line of the same map line that holds its dots.
int take_line(int L, int r, int n, s64 x, s64 y, bge_layer *rec) {
    const s64 from = y - s_kl.y0[L];
    s_kl.asked[L][r] = 2;
    if (from < 0 || from >= ROWS_MAX) return 0;
    const kept_line &e = s_kl.at[L][from];
    const s64 at = x - e.x;
    if (e.serial != s_kl.serial || e.y != y || at < 0 || at + n > e.w) return 0;
    g_bge_line.clear[L] = u8(e.clear);
    if (!e.clear) put_dots(L, rec, kept_record(L, int(from)), int(at), n);
    s_kl.asked[L][r] = 1;
    return 1;
}

// The compositions' line source while lines are kept or taken: cell screens at step 1.0,
// whose dots lie a whole number of map dots from the line's first.
int line_source(int L, int r, int n, int margin, bge_layer *rec) {
    if (L < 0 || L >= KEEP_SCREENS || r < 0 || r >= ROWS_MAX || n <= 0) return 0;
    const bge_screen &b = g_rlive.screen[L];
    if (b.bitmap || (L <= 1 && (b.step_x != 0x10000 || b.step_y != 0x10000))) return 0;
    const s64 x = (s64(b.scroll_x) - s64(margin) * 65536) >> 16;
    const s64 y = (s64(b.scroll_y) >> 16) + r;
    if (s_kl.taking) return take_line(L, r, n, x, y, rec);
    return keep_line(L, r, n, margin, x, y, rec);
}

int kept_lines_ready(void) {
    if (s_kl.lines) return 1;
    if (s_kl.alloc_failed) return 0;
    s_kl.lines =
        static_cast<bge_layer *>(std::calloc(size_t(KEEP_SCREENS) * ROWS_MAX, sizeof(bge_layer)));
    s_kl.alloc_failed = s_kl.lines == nullptr;
    return s_kl.lines != nullptr;
}

// Composes the picture just made again, whole, and compares.
void verify_picture(const u32 *px, const u16 *fb, int xoff, int w, int h) {
    if (s_verify_logs >= 40) return;
    if (!s_verify_px) s_verify_px = static_cast<u32 *>(std::calloc(R_OUT_DOTS, sizeof(u32)));
    if (!s_verify_px) return;
    int vw = 0, vh = 0;
    r_bge_line_source(nullptr);
    r_compose_into(s_verify_px, nullptr, fb, xoff, &vw, &vh);
    if (s_kl.taking) r_bge_line_source(line_source);
    int rows = 0, first = -1;
    for (int y = 0; y < h && vw == w && vh == h; y++) {
        const size_t o = size_t(y) * size_t(w);
        if (std::memcmp(px + o, s_verify_px + o, size_t(w) * sizeof(u32)) == 0) continue;
        rows++;
        if (first < 0) first = y;
    }
    if (!rows && vw == w && vh == h) return;
    s_verify_logs++;
    v3d_log("reuse-verify: frame %u: the in-between picture from kept lines differs in %d rows "
            "(first %d; %d x %d against %d x %d)",
            platform_frame_count(), rows, first, w, h, vw, vh);
}

// The highest priority a dot of a listed screen can have (special priority may set bit 0);
// -1 when a screen makes the lines depend on more than their keys (rotation screens, the
// sprite window).
int background_top(const bge_live &l) {
    if (l.screen[BGE_RBG0].on || l.screen[BGE_RBG1].on || l.sprite_window) return -1;
    int top = 0;
    for (int i = 0; i < 4; i++) {
        if (!l.screen[i].on || !l.screen_prio[i]) continue;
        int p = l.screen_prio[i] & 7;
        if (l.special_prio[i]) p |= 1;
        if (p > top) top = p;
    }
    return top;
}

void row_key_of(const bge_live &l, const u8 *vram, int r, row_key *k) {
    std::memset(k, 0, sizeof *k);
    for (int i = 0; i < 4; i++) {
        const bge_screen &b = l.screen[i];
        if (!b.on) continue;
        const s32 step_x = i <= 1 ? b.step_x : 0x10000, step_y = i <= 1 ? b.step_y : 0x10000;
        // At step 1.0 every dot lies a whole number of dots from the line's first.
        k->x[i] = step_x == 0x10000 ? b.scroll_x >> 16 : b.scroll_x;
        k->y[i] = s32((s64(b.scroll_y) + s64(r) * step_y) >> 16);
    }
    k->back = r_bge_vr16(vram, u32(l.back_addr) + (l.back_per_line ? 2u * u32(r) : 0u));
}

// A colour offset register triple widened from 9 bits.
s16 widen9(s16 v) {
    const u32 u = u32(u16(v)) & 0x1FF;
    return s16(u & 0x100 ? s32(u) - 512 : s32(u));
}

// What the bands of the sprite pass share.
struct overlay_job {
    u32 *out;
    const u16 *fb;
    fb_spans spans;
    int w, rows, sprite_x, top;
    int bands;
    int rgb_direct; // RGB dots lie above every screen without colour calculation
    int fbn;        // picture dots the framebuffer shows
    int offset;     // the sprite layer's colour offset applies
    s16 off[3];
};

// A row whose drawn dots are all RGB dots, shown as the sprite layer shows them (picture dot x
// from framebuffer column x - sprite_x, none right of the framebuffer's width): 1 when it was
// laid over the background, 0 (nothing written) when it holds another dot.
int rgb_row(const overlay_job &J, int r) {
    const int lo = J.sprite_x < 0 ? 0 : J.sprite_x > J.fbn ? J.fbn : J.sprite_x;
    int hi = SPE_FB_PITCH + J.sprite_x < J.fbn ? SPE_FB_PITCH + J.sprite_x : J.fbn;
    if (hi < lo) hi = lo;
    const u16 *row = J.fb + size_t(r) * SPE_FB_PITCH;
    const int c0 = lo - J.sprite_x, c1 = hi - J.sprite_x;
    u32 other = 0;
    for (int c = c0; c < c1; c++) other |= u32(row[c] != 0 && !(row[c] & 0x8000));
    if (other) return 0;
    u32 *o = J.out + size_t(r) * size_t(J.w);
    for (int c = c0; c < c1; c++) {
        const u16 d = row[c];
        if (!d) continue;
        const u32 v = r_bge_rgb555(d);
        o[c + J.sprite_x] = 0xFF000000u | (J.offset ? r_bge_offset_by(v, J.off) : v);
    }
    return 1;
}

// Lays the sprite layer of rows [a, b) over the background lines already in the picture: a
// dot above every screen without colour calculation or shadow shows its colour with the
// layer's offset, as the composition shows it; a row with any other dot is marked for a full
// composition.
void overlay_rows(const overlay_job &J, int a, int b) {
    const bge_layer &S = g_bge_line.lay[BGE_LAYER_SPRITE];
    const int n = J.w;
    const u8 top = u8(J.top);
    for (int r = a; r < b; r++) {
        if (s_full[r]) continue;
        if (J.rgb_direct && rgb_row(J, r)) continue;
        r_bge_sprite_dots(J.fb, SPE_FB_PITCH, &J.spans, r, n, J.sprite_x, 0, n);
        // Branch-free passes the compiler vectorises: the test of every dot, then the colours.
        u8 bad = 0, any = 0;
        for (int x = 0; x < n; x++) {
            const u8 p = S.prio[x];
            any |= p;
            bad |= u8(p != 0) & u8(u8(p < top) | (S.flags[x] & 3));
        }
        if (bad) {
            s_full[r] = 1;
            continue;
        }
        if (!any) continue;
        u32 *o = J.out + size_t(r) * size_t(n);
        if (!J.offset) {
            for (int x = 0; x < n; x++)
                o[x] = S.prio[x] ? 0xFF000000u | (S.rgb[x] & 0xFFFFFF) : o[x];
            continue;
        }
        for (int x = 0; x < n; x++)
            if (S.prio[x]) o[x] = 0xFF000000u | r_bge_offset_by(S.rgb[x] & 0xFFFFFF, J.off);
    }
}

void overlay_band(void *arg, int band) {
    const overlay_job &J = *static_cast<const overlay_job *>(arg);
    overlay_rows(J, J.rows * band / J.bands, J.rows * (band + 1) / J.bands);
}

} // namespace

int r_reuse_compose(u32 *out32, const u16 *fb, int xoff, u32 content, int *w, int *h) {
    s_facts = reuse_facts{};
    if (s_mode < 0) read_env();
    if (!s_mode || !out32 || !ensure_buffers()) return 0;
    const bge_live &l = g_rlive;
    int rows = 0, W = 0, cw = 0;
    r_wide_geometry(&rows, &W, &cw);
    const int top = background_top(l);
    // True alpha reads what lies under a sprite; a row range leaves rows as they were.
    if (!r_picture_is_wide() || top < 0 || r_spe_alpha_on() || rows > ROWS_MAX ||
        W > BGE_LINE_DOTS || g_render_own.rows0 != 0 || g_render_own.rows1 != R_ROWS_ALL)
        return 0;
    int sprite_top = 0;
    for (int k = 0; k < 8; k++)
        if (l.sprite_prio[k] > sprite_top) sprite_top = l.sprite_prio[k];
    if (sprite_top < top) return 0;

    picture_key pk;
    std::memset(&pk, 0, sizeof pk);
    std::memcpy(&pk.live, &l, sizeof l);
    for (int i = 0; i < 4; i++) pk.live.screen[i].scroll_x = pk.live.screen[i].scroll_y = 0;
    pk.rows = rows;
    pk.w = W;
    pk.cw = cw;
    pk.clip = g_render_view.planes_pending && W - cw > 1;
    pk.content = content;
    set_key(&s_st.kept, pk);
    set_key(&s_st.last, pk);

    // Which rows have their line kept, at their own row or another, and how many the last
    // picture had.
    const u8 *vram = r_bge_vram();
    int missing = 0, shared = 0;
    for (int r = 0; r < rows; r++) {
        row_key_of(l, vram, r, &s_want[r]);
        s_src[r] = s16(find_row(s_st.kept, s_want[r], r));
        missing += s_src[r] < 0;
        shared += find_row(s_st.last, s_want[r], r) >= 0;
    }
    s_shared = (s_shared << 1 | (4 * shared >= 3 * rows)) & 3;
    for (int r = 0; r < rows; r++) {
        s_st.last.rk[r] = s_want[r];
        s_st.last.valid_row[r] = 1;
    }
    for (int r = rows; r < ROWS_MAX; r++) s_st.last.valid_row[r] = 0;
    index_rebuild(&s_st.last, rows);
    // Composing the screens alone costs about a whole picture: worth it when most lines are
    // kept, or when the last two pictures each shared most of their lines with the one before
    // (more are likely to); otherwise the picture is composed whole and nothing is kept.
    if (4 * missing > rows && s_shared != 3 && s_mode != 2) return 0;

    // The kept lines become this picture's: those found at another row are moved to their own
    // (through the picture, as a line may be the source of another row), the rest composed.
    const int half = (W - cw) / 2;
    for (int r = 0; r < rows; r++) {
        s_full[r] = 0;
        if (s_src[r] >= 0)
            std::memcpy(out32 + size_t(r) * size_t(W), s_st.lines + size_t(s_src[r]) * size_t(W),
                        size_t(W) * sizeof(u32));
    }
    int moved = 0;
    for (int r = 0; r < rows; r++) {
        if (s_src[r] < 0 || s_src[r] == r) continue;
        std::memcpy(s_st.lines + size_t(r) * size_t(W), out32 + size_t(r) * size_t(W),
                    size_t(W) * sizeof(u32));
        s_st.kept.rk[r] = s_want[r];
        s_st.kept.valid_row[r] = 1;
        moved = 1;
    }
    if (missing) {
        // Rows are composed as a run from its first (rows passed over within a composition
        // would leave its line state other than the rows composed before them do): the kept
        // lines inside the run are composed again, with the same dots.
        int r0 = rows, r1 = 0;
        for (int r = 0; r < rows; r++)
            if (s_src[r] < 0) r0 = r < r0 ? r : r0, r1 = r + 1;
        int bw = 0, bh = 0;
        r_compose_rows_into(s_st.lines, nullptr, s_st.blank_fb, 0, r0, r1, &bw, &bh);
        for (int r = r0; r < r1; r++) {
            std::memcpy(out32 + size_t(r) * size_t(W), s_st.lines + size_t(r) * size_t(W),
                        size_t(W) * sizeof(u32));
            s_st.kept.rk[r] = s_want[r];
            s_st.kept.valid_row[r] = 1;
        }
    } else {
        // The sprite dots read the colour RAM tables of the memory swapped in.
        r_bge_compose_begin();
    }

    if (missing || moved) index_rebuild(&s_st.kept, rows);

    overlay_job J{};
    J.out = out32;
    J.fb = fb;
    r_spe_fb_spans(&J.spans, fb);
    J.w = W;
    J.rows = rows;
    J.sprite_x = half - xoff;
    J.top = top;
    J.offset = 0;
    if ((l.offset_enable >> 6) & 1) {
        const s16 *o = ((l.offset_select >> 6) & 1) ? l.offset_b : l.offset_a;
        for (int c = 0; c < 3; c++) J.off[c] = widen9(o[c]);
        J.offset = J.off[0] || J.off[1] || J.off[2];
    }
    J.fbn = W < (g_rspe.fb8 ? 1024 : 512) ? W : (g_rspe.fb8 ? 1024 : 512);
    J.rgb_direct = l.sprite_type < 8 && l.sprite_rgb && !((l.cc_enable >> 6) & 1) &&
                   l.sprite_prio[0] && l.sprite_prio[0] >= top;
    const int threads = platform_band_threads();
    J.bands = threads * 2 < 16 ? threads * 2 : 16;
    if (threads > 1 && rows >= 64)
        platform_bands_run(overlay_band, &J, J.bands);
    else
        overlay_rows(J, 0, rows);

    // The rows the sprite layer cannot be laid over, composed whole as one run.
    int full = 0, f0 = rows, f1 = 0;
    for (int r = 0; r < rows; r++) {
        full += s_full[r];
        if (s_full[r]) f0 = r < f0 ? r : f0, f1 = r + 1;
    }
    if (full) {
        int fw = 0, fh = 0;
        r_compose_rows_into(out32, nullptr, fb, xoff, f0, f1, &fw, &fh);
    }
    if (s_verify) verify_picture(out32, fb, xoff, W, rows);
    s_facts.used = 1;
    s_facts.rows_kept = rows - missing;
    s_facts.rows_composed = missing;
    s_facts.rows_full = full;
    *w = W;
    *h = rows;
    return 1;
}

void r_reuse_frame_begin(void) {
    s_kl.keeping = 0;
    s_kl.seq = 0;
    s_kl.bound = 0;
    if (s_mode < 0) read_env();
    // While the in-between pictures are made from kept composed lines (the screens stay, or
    // move together), their few new rows are decoded: keeping would cost the frame for little.
    if (!s_mode || s_facts.used || !r_snapshots_wanted() || !g_render_view.act_view ||
        !kept_lines_ready())
        return;
    const bge_live &l = g_rlive;
    for (int i = 0; i < KEEP_SCREENS; i++) {
        // The in-between pictures move each screen back towards where it was a frame before:
        // its dots come from that side (a dot more for the rounding of a fraction).
        s64 dx = 0, dy = 0;
        r_inbetween_motion(i, &dx, &dy);
        const s64 dots = ((dx < 0 ? -dx : dx) >> 16) + 2;
        s_kl.pad_l[i] = dx > 0 ? s32(dots) : 0;
        s_kl.pad_r[i] = dx < 0 ? s32(dots) : 0;
        if (dots > KEEP_PAD_MAX) s_kl.pad_l[i] = s_kl.pad_r[i] = -1;
        s_kl.y0[i] = s64(l.screen[i].scroll_y) >> 16;
    }
    live_without_scroll(l, &s_kl.live);
    s_kl.serial++;
    // The composition starts a new write generation; what is written from it on is newer.
    s_kl.seq = g_memw_seq + 1;
    s_kl.wraps = g_memw_wraps;
    s_kl.keeping = 1;
    flags_fill();
    r_bge_line_source(line_source);
}

void r_reuse_frame_end(void) {
    if (s_kl.keeping) r_bge_line_source(nullptr);
}

u32 r_reuse_frame_seq(void) {
    return s_kl.keeping ? s_kl.seq : 0;
}

u32 r_reuse_frame_wraps(void) {
    return s_kl.wraps;
}

void r_reuse_frame_bind(u32 content, int unchanged) {
    s_kl.bound = s_kl.keeping && unchanged;
    s_kl.content = content;
}

int r_reuse_lines_begin(u32 content) {
    std::memset(s_kl.asked, 0, sizeof s_kl.asked);
    if (s_mode < 0) read_env();
    if (!s_mode || !s_kl.bound || s_kl.content != content) return 0;
    bge_live now;
    live_without_scroll(g_rlive, &now);
    if (std::memcmp(&now, &s_kl.live, sizeof now) != 0) return 0;
    s_kl.taking = 1;
    flags_fill();
    r_bge_line_source(line_source);
    return 1;
}

void r_reuse_lines_end(void) {
    if (!s_kl.taking) return;
    s_kl.taking = 0;
    r_bge_line_source(nullptr);
}

void r_reuse_lines_verify(const u32 *px, const u16 *fb, int xoff, int w, int h) {
    if (s_verify) verify_picture(px, fb, xoff, w, h);
}

void r_reuse_get_line_facts(reuse_line_facts *out) {
    *out = reuse_line_facts{};
    for (int i = 0; i < KEEP_SCREENS; i++)
        for (int r = 0; r < ROWS_MAX; r++) {
            out->taken += s_kl.asked[i][r] == 1;
            out->decoded += s_kl.asked[i][r] == 2;
        }
}

void r_reuse_forget(void) {
    // Nothing kept before serves a frame after it, also through frames that compose nothing.
    s_kl.bound = 0;
    s_kl.keeping = 0;
    s_st.kept.valid = 0;
    s_st.last.valid = 0;
    s_shared = 0;
}

void r_reuse_set_for_test(int mode) {
    s_mode = mode;
    s_verify = 0;
}

void r_reuse_get_facts(reuse_facts *out) {
    *out = s_facts;
}
