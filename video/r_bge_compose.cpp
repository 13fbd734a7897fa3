// Picture composition of the background chip: the per-picture driver that decodes every
// layer of each row, merges their order keys and composes the row into a 32-bit or RGB565
// picture, with the sprite-only shortcuts, and the setters the frame renderer calls first.
#include "video/bge_local.h"
#include "video/spe.h"

#include "host/platform.h"

#include <cstdlib>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__) || defined(_M_X64)
#include <immintrin.h>
#endif

bge_tune_state g_bge_tune;
bge_comp_state g_bge_comp;

void r_bge_tune_reset(void) {
    g_bge_tune = bge_tune_state{};
}

void r_bge_comp_reset(void) {
    g_bge_comp = bge_comp_state{};
}

namespace {

u32 s_clip_screens;
bge_line_source_fn s_line_source; // set by r_bge_line_source (end of file)
s32 s_clip_x0 = 0;
s32 s_clip_x1 = BGE_LINE_DOTS;

constexpr int TIE_ORDER[7] = {BGE_LAYER_SPRITE, BGE_RBG0, BGE_NBG0, BGE_RBG1,
                              BGE_NBG1,         BGE_NBG2, BGE_NBG3};

// Decodes screen layer L (not the sprite layer) of row r into its record, then applies the
// scroll clip.
void decode_screen(int L, int r, int n, int margin) {
    bge_layer *rec = &g_bge_line.lay[L];
    if (L == BGE_RBG0 || L == BGE_RBG1)
        r_bge_rbg_line(L, r, n, margin, rec);
    else if (r_bge_olc_enabled(L))
        r_bge_olc_line(L, r, n, margin);
    else if (!s_line_source || !s_line_source(L, r, n, margin, rec))
        r_bge_nbg_line(L, r, n, margin, rec);
    r_bge_clip_layer(L, n);
}

// Decodes the sprite layer of row r into its record and, with a maximal background priority
// key, replaces the spans by its cover spans.
void decode_sprite(int r, int n, int fbn, int sprite_x, int key, const u16 *fb, int pitch,
                   const fb_spans *spans) {
    bge_layer *rec = &g_bge_line.lay[BGE_LAYER_SPRITE];
    g_bge_line.clear[BGE_LAYER_SPRITE] = 0;
    if (r <= 511) {
        r_bge_sprite_line(fb, pitch, r, fbn, sprite_x, spans);
        for (int x = fbn; x < n; x++) rec->prio[x] = 0;
    } else {
        for (int x = 0; x < n; x++) rec->prio[x] = 0;
    }
    if (key) r_bge_cover_spans(n, key);
}

// The framebuffer's columns the sprite layer shows of n picture dots.
int fb_dots(int n) {
    const int fbw = g_rspe.fb8 ? 1024 : 512;
    return fbw < n ? fbw : n;
}

// Decodes the listed layers of row r into their records: all of them (pass 0), those outside
// the cell composition cache's group (pass 1) or those in it (pass 2).
void decode_layers(const int *list, int count, int pass, int r, int n, int fbn, int margin,
                   int sprite_x, int key, const u16 *fb, int pitch, const fb_spans *spans) {
    for (int i = 0; i < count; i++) {
        int L = list[i];
        if (pass && (g_bge_cbc.cached[L] != 0) != (pass == 2)) continue;
        if (L == BGE_LAYER_SPRITE)
            decode_sprite(r, n, fbn, sprite_x, key, fb, pitch, spans);
        else
            decode_screen(L, r, n, margin);
    }
}

// The screens of the picture in falling order of their highest possible key, for decoding
// with hidden columns left out.
struct hide_order {
    int count;
    int layer[6];
    int code[6];
    int max_key[6];
    int wait[6]; // rows left before the screen is looked at again after a line not worth it
};

// Rows a screen is decoded whole after a line whose hidden dots were not worth leaving out:
// what hides a screen mostly stays for a cell row.
constexpr int HIDE_RETRY = 7;

// Fills order for the list; 0 when a listed screen's priority does not fit 3 bits (the keys
// then would not rank the screens as the shadow scan does).
int hide_order_build(const int *list, int count, hide_order *order) {
    const bge_live &l = g_rlive;
    order->count = 0;
    for (int i = 0; i < count; i++) {
        int L = list[i];
        if (L == BGE_LAYER_SPRITE) continue;
        int reg = L == BGE_RBG1 ? 0 : L;
        int p = l.screen_prio[reg];
        if (p > 7 || order->count >= 6) return 0;
        if (l.special_prio[reg] == 1) p = (p & 6) | 1;
        int k = (p << 3) | (7 - i), j = order->count++;
        for (; j > 0 && order->max_key[j - 1] < k; j--) {
            order->layer[j] = order->layer[j - 1];
            order->code[j] = order->code[j - 1];
            order->max_key[j] = order->max_key[j - 1];
        }
        order->layer[j] = L;
        order->code[j] = 7 - i;
        order->max_key[j] = k;
        order->wait[j] = 0;
    }
    return 1;
}

// Decodes and merges the screens of row r over [0, n) in the order's sequence (the sprite
// layer decoded already): a cell column of a normal screen is left out where, at each of its
// dots, two screens decoded before it or a sprite dot without colour calculation or shadow lie
// above it, or the dot lies outside the spans (outside, bits as r_bge_keys_above takes them, or
// null); then the sprite layer's keys are merged. Without sprite_hides the sprite layer hides
// nothing (the row is composed with other sprite layers too). With in_place a pending
// other-screen cache line is not copied: the grouped composition reads it where it lies (until
// r_bge_views_reset), and its hidden dots, which no later step reads, are merged with the rest.
// An other-screen cache line pending for layer L, copied into its record but for the 64-dot
// stretches hidden (bits as r_bge_keys_above sets them) whole, whose priorities are 0.
void olc_copy_hidden(int L, int n, const u64 *hidden) {
    u8 *prio = g_bge_line.lay[L].prio;
    auto hidden_whole = [n, hidden](int x) {
        const int len = n - x < 64 ? n - x : 64;
        const u64 all = len == 64 ? ~u64(0) : (u64(1) << len) - 1;
        return (hidden[x >> 6] & all) == all;
    };
    for (int x = 0; x < n;) {
        int e = x;
        if (hidden_whole(x)) {
            while (e < n && hidden_whole(e)) e += 64;
            if (e > n) e = n;
            std::memset(prio + x, 0, size_t(e - x));
        } else {
            while (e < n && !hidden_whole(e)) e += 64;
            if (e > n) e = n;
            r_bge_olc_copy(L, x, e);
        }
        x = e;
    }
}

// Merges the keys of prio over the 64-dot stretches of [0, n) that hidden (bits as
// r_bge_keys_above sets them) does not hide whole: no later step reads a key a hidden dot gives.
void merge_shown(const u8 *prio, int code, int n, const u64 *hidden) {
    for (int x = 0; x < n;) {
        auto whole = [n, hidden](int at) {
            const int len = n - at < 64 ? n - at : 64;
            const u64 all = len == 64 ? ~u64(0) : (u64(1) << len) - 1;
            return (hidden[at >> 6] & all) == all;
        };
        if (whole(x)) {
            x += 64;
            continue;
        }
        int e = x + 64;
        while (e < n && !whole(e)) e += 64;
        r_bge_merge_keys(prio, code, x, e < n ? e : n);
        x = e;
    }
}

void decode_merge_hidden(hide_order *order, int r, int n, int margin, const u64 *outside,
                         int sprite_hides, u32 decoded, int in_place) {
    for (int x = 0; x < n; x++) g_bge_line.key_top[x] = g_bge_line.key_sec[x] = 0;
    u64 hidden[BGE_LINE_DOTS / 64];
    u8 plain[BGE_LINE_DOTS];
    int plain_top = sprite_hides ? -1 : 0; // -1: the sprite layer's plain keys not made yet
    for (int k = 0; k < order->count; k++) {
        const int L = order->layer[k];
        bge_layer *rec = &g_bge_line.lay[L];
        int look = L <= BGE_NBG3 && !r_bge_olc_enabled(L);
        if (look && order->wait[k] > 0) {
            order->wait[k]--;
            look = 0;
        }
        if (look && plain_top < 0)
            plain_top = r_bge_sprite_plain_keys(&g_bge_line.lay[BGE_LAYER_SPRITE], n, plain);
        // Below fewer than two screens only the sprite layer and the spans can hide a dot.
        if (look && (outside || k >= 2 || plain_top > order->max_key[k])) {
            // Leaving columns out pays only when a fair share of the line is hidden in long
            // runs: scattered hidden columns save about what picking the others costs.
            int runs = 0;
            const int hid = r_bge_keys_above(order->max_key[k], n, hidden, &runs,
                                             sprite_hides ? plain : nullptr, outside);
            if (hid >= n) {
                // Nothing of the line can be seen: left out without decoding.
                g_bge_line.clear[L] = 1;
                g_bge_line.hidden_lines++;
                continue;
            }
            const int min_run = g_bge_tune.hide_min_run;
            // Few dots that show are decoded alone, however scattered.
            const int few = (n - hid) * 8 <= n;
            const int worth =
                hid > 0 && (min_run <= 0 || few || (hid >= n / 4 && hid >= min_run * runs));
            if (!worth && min_run > 0) order->wait[k] = HIDE_RETRY;
            r_bge_nbg_line_hidden(L, r, n, margin, rec, worth ? hidden : nullptr);
            r_bge_clip_layer(L, n);
            if (!g_bge_line.clear[L]) merge_shown(rec->prio, order->code[k], n, hidden);
            continue;
        } else {
            if (!((decoded >> L) & 1)) decode_screen(L, r, n, margin);
            if (L <= BGE_NBG3 && g_bge_line.olc_pend[L] && in_place) {
                g_bge_line.olc_pend[L] = 0;
                bge_dots_view view;
                r_bge_olc_view(L, &view);
                r_bge_view_in_place(order->code[k], &view);
                r_bge_merge_keys(view.prio, order->code[k], 0, n);
                continue;
            }
            if (L <= BGE_NBG3 && g_bge_line.olc_pend[L]) {
                g_bge_line.olc_pend[L] = 0;
                if (plain_top < 0)
                    plain_top =
                        r_bge_sprite_plain_keys(&g_bge_line.lay[BGE_LAYER_SPRITE], n, plain);
                int runs = 0, hid = 0;
                if (outside || k >= 2 || plain_top > order->max_key[k])
                    hid = r_bge_keys_above(order->max_key[k], n, hidden, &runs,
                                           sprite_hides ? plain : nullptr, outside);
                if (hid >= n) {
                    // Nothing of the line can be seen: its copy is left out.
                    g_bge_line.clear[L] = 1;
                    continue;
                }
                if (hid > 0)
                    olc_copy_hidden(L, n, hidden);
                else
                    r_bge_olc_copy(L, 0, n);
            }
        }
        if (!g_bge_line.clear[L]) r_bge_merge_keys(rec->prio, order->code[k], 0, n);
    }
    r_bge_merge_keys(g_bge_line.lay[BGE_LAYER_SPRITE].prio, 7, 0, n);
}

// Composes the row's spans, the stretches between them by the sprite output step; with merge
// the keys of each span are cleared and merged first, else they are merged already.
void compose_spans(const int *list, int count, u32 bc, u32 *o32, u16 *o16, int n, int ratio_mode,
                   int add_mode, int offsets, int merge) {
    int prev = 0;
    for (int k = 0; k + 1 < g_bge_line.nspans; k += 2) {
        int a = g_bge_line.spans[k], b = g_bge_line.spans[k + 1];
        if (a > prev) r_bge_sprite_out(o32, o16, prev, a, offsets);
        if (merge) r_bge_merge_list_keys(list, count, a, b);
        r_bge_compose_line_r(list, count, bc, o32, o16, a, b, ratio_mode, add_mode, offsets);
        prev = b;
    }
    if (prev < n) r_bge_sprite_out(o32, o16, prev, n, offsets);
}

// Sets the bits (BGE_LINE_DOTS / 64 words) of the dots of [0, n) outside the row's spans.
void outside_spans(int n, u64 *bits) {
    for (int w = 0; w < BGE_LINE_DOTS / 64; w++) bits[w] = 0;
    int prev = 0;
    for (int k = 0; k <= g_bge_line.nspans; k += 2) {
        // The stretch before span k (the last one reaching n).
        int a = k + 1 < g_bge_line.nspans ? g_bge_line.spans[k] : n;
        if (a > n) a = n;
        for (int x = prev; x < a; x++) bits[x >> 6] |= u64(1) << (x & 63);
        if (k + 1 < g_bge_line.nspans && g_bge_line.spans[k + 1] > prev)
            prev = g_bge_line.spans[k + 1];
    }
}

inline s16 widen9(s16 v) {
    u32 u = u32(u16(v)) & 0x1FF;
    return s16(u & 0x100 ? s32(u) - 512 : s32(u));
}

// Bands a composition is cut into at most, the fewest rows a band is worth, and the fewest
// dots (rows composed x width) worth handing to other threads at all: a picture with fewer
// composes in about the time the hand-over takes.
constexpr int BANDS_MAX = 32;
constexpr int BAND_ROWS_MIN = 8;
constexpr int BANDED_DOTS_MIN = 64 * BGE_LINE_DOTS;

// The work counts a band adds to the records of its thread.
struct band_counts {
    u32 hidden_columns, hidden_lines;
    u32 cbc[12];
};

// The cell composition cache's statistics.
constexpr u32 cbc_state::*CBC_STATS[12] = {
    &cbc_state::lines_cached,  &cbc_state::lines_not,   &cbc_state::dots_cached,
    &cbc_state::dots_merged,   &cbc_state::dots_sprite, &cbc_state::dots_composed,
    &cbc_state::cells_checked, &cbc_state::cells_made,  &cbc_state::cells_copied,
    &cbc_state::olc_lines,     &cbc_state::olc_clear,   &cbc_state::olc_cells};

// What the thread's records counted since they held columns0, lines0 and the counts of cbc0.
void band_counts_take(band_counts *out, u32 columns0, u32 lines0, const cbc_state *cbc0) {
    out->hidden_columns = g_bge_line.hidden_columns - columns0;
    out->hidden_lines = g_bge_line.hidden_lines - lines0;
    for (int k = 0; k < 12; k++) out->cbc[k] = g_bge_cbc.*CBC_STATS[k] - cbc0->*CBC_STATS[k];
}

// The driver's counts: where they stood before the bands, and what every band added.
void band_counts_give(const band_counts *counts, int bands, const bge_line_state *line0,
                      const cbc_state *cbc0) {
    g_bge_line.hidden_columns = line0->hidden_columns;
    g_bge_line.hidden_lines = line0->hidden_lines;
    for (int k = 0; k < 12; k++) g_bge_cbc.*CBC_STATS[k] = cbc0->*CBC_STATS[k];
    for (int b = 0; b < bands; b++) {
        g_bge_line.hidden_columns += counts[b].hidden_columns;
        g_bge_line.hidden_lines += counts[b].hidden_lines;
        for (int k = 0; k < 12; k++) g_bge_cbc.*CBC_STATS[k] += counts[b].cbc[k];
    }
}

// The bands for rows rows of width dots, none below two threads.
int bands_for(int rows, int width) {
    const int threads = g_bge_comp.threads;
    if (threads < 2 || rows < 2 * BAND_ROWS_MIN || rows * width < BANDED_DOTS_MIN) return 1;
    // Four a thread: threads take bands as they come free, and small bands at a picture's end
    // leave fewer of them waiting for the last (on the crowded act at 8 threads 32 bands made a
    // picture about 5 % faster than 16).
    int bands = 4 * threads;
    if (bands > BANDS_MAX) bands = BANDS_MAX;
    if (bands > rows / BAND_ROWS_MIN) bands = rows / BAND_ROWS_MIN;
    return bands;
}

// Banded compositions so far, and per thread the last one it took a band of.
u32 s_bands_serial;
thread_local u32 s_band_serial;

// The copy of the line state the bands start from, made on first need; 0 without it.
bge_line_state *s_line0;
int line_snapshot(void) {
    if (!s_line0) s_line0 = static_cast<bge_line_state *>(std::malloc(sizeof(bge_line_state)));
    return s_line0 != nullptr;
}

// Copies the line state into the bands' starting copy. That copy is written here once a
// picture and then only read by the band threads, whose caches hold its lines from the last
// picture: stores past this core's cache do not wait for each of those lines to be taken back
// (at 8 threads a plain copy took 12 microseconds of the picture's 250, this one 4).
void line_state_give(bge_line_state *dst, const bge_line_state *src) {
    size_t done = 0;
#if defined(__SSE2__) || defined(_M_X64)
    if ((reinterpret_cast<uintptr_t>(dst) & 15) == 0) {
        const __m128i *from = reinterpret_cast<const __m128i *>(src);
        __m128i *to = reinterpret_cast<__m128i *>(dst);
        for (; done + 16 <= sizeof *src; done += 16)
            _mm_stream_si128(to++, _mm_loadu_si128(from++));
        // Before the bands are handed out.
        _mm_sfence();
    }
#endif
    std::memcpy(reinterpret_cast<u8 *>(dst) + done, reinterpret_cast<const u8 *>(src) + done,
                sizeof *src - done);
}

// What the rows of one composition share: set up by the driver, read by every band of rows.
struct rows_job {
    u32 *out32;
    u16 *out16;
    const u16 *fb;
    int pitch, margin, sprite_x;
    const u8 *alpha;
    int list[7], count;
    int n, fbn, key, fast, hide, cbc_on, pa_on, offsets, ratio_mode, add_mode;
    int hide_declined; // lines the cell composition cache declines leave hidden columns out

    fb_spans spans;
    hide_order order;
    int row0, row1; // rows composed: [row0, row1)
    int bands;
    s16 band_row[BANDS_MAX + 1]; // band b composes rows [band_row[b], band_row[b + 1])
    u32 serial;                  // of the banded composition, never 0
    const bge_line_state *line0; // the line state every band starts from
    cbc_state cbc0;
    band_counts counts[BANDS_MAX];
};

// Composes rows [row_a, row_b) of the job, each from the line state the driver set up (what a
// row leaves in it is not read by the next: only caches checked by key, and work hints).
void compose_rows(const rows_job &J, int row_a, int row_b) {
    const bge_live &l = g_rlive;
    u32 *const out32 = J.out32;
    u16 *const out16 = J.out16;
    const u16 *const fb = J.fb;
    const int pitch = J.pitch, margin = J.margin, sprite_x = J.sprite_x;
    const u8 *const alpha = J.alpha;
    const int *const list = J.list;
    const int count = J.count, n = J.n, fbn = J.fbn, key = J.key, fast = J.fast, hide = J.hide;
    const int cbc_on = J.cbc_on, pa_on = J.pa_on, offsets = J.offsets;
    const int ratio_mode = J.ratio_mode, add_mode = J.add_mode;
    const fb_spans &spans = J.spans;
    hide_order order = J.order;
    bge_layer &back = g_bge_line.lay[BGE_LAYER_BACK];
    u32 last_back = 0;
    int have_back = 0;
    for (int r = row_a; r < row_b; r++) {
        if (g_bge_comp.rows_same && r <= 511 && g_bge_comp.rows_same[r]) continue;
        u32 *o32 = out16 ? nullptr : out32 + size_t(n) * size_t(r);
        u16 *o16 = out16 ? out16 + size_t(n) * size_t(r) : nullptr;
        const u16 *frow = fb + size_t(pitch) * size_t(r);
        const int blend = alpha && r <= 511 && alpha[r];

        if (fast && r <= 511 && !blend) {
            int undrawn = spans.valid && spans.erase == 0 && r >= spans.win_y1 &&
                          r <= spans.win_y2 && spans.win_x1 <= 0 && spans.win_x2 >= n - 1 &&
                          (spans.first[r] > 0 || spans.last[r] < n - 1);
            if (!undrawn && n > 0 && (frow[0] & frow[n - 1] & frow[n / 2] & 0x8000) &&
                r_bge_sprite_rgb_line(frow, n, o32, o16))
                continue;
        }

        u32 v = r_bge_vr16(r_bge_vram(), u32(l.back_addr) + (l.back_per_line ? 2u * u32(r) : 0u));
        u32 bc = r_bge_rgb555(v);
        if (!have_back || bc != last_back) {
            for (int x = 0; x < n; x++) back.rgb[x] = bc;
            last_back = bc;
            have_back = 1;
        }

        for (int s = 0; s < 4; s++) g_bge_line.olc_pend[s] = 0;
        const int pa_mask = pa_on ? r_bge_palpha_line(list, count, r, n, margin) : 0;
        if (blend) {
            // Both phases of the rectangles share this row's background layers: every layer
            // decoded over the whole line (no cover spans, no cache, and no columns hidden by
            // the sprite layer, which hold only for the framebuffer's own).
            g_bge_line.spans[0] = 0, g_bge_line.spans[1] = n, g_bge_line.nspans = 2;
            if (hide && !pa_mask) {
                // Only what lies under two screens is left out: that is hidden in every phase.
                decode_sprite(r, n, fbn, sprite_x, 0, fb, pitch, &spans);
                decode_merge_hidden(&order, r, n, margin, nullptr, 0, 0, 0);
            } else {
                decode_layers(list, count, 0, r, n, fbn, margin, sprite_x, 0, fb, pitch, &spans);
                r_bge_olc_copy_pending(n);
                r_bge_merge_list_keys(list, count, 0, n);
            }
            r_bge_compose_line(list, count, bc, o32, o16, n, ratio_mode, add_mode, offsets);
            r_bge_alpha_row(list, count, r, n, margin, bc, o32, o16, ratio_mode, add_mode, offsets,
                            pa_mask);
            continue;
        }
        // The row with hidden columns left out, the layers of decoded (a bit per record)
        // decoded already.
        auto hidden_row = [&](u32 decoded) {
            const int whole =
                g_bge_line.nspans == 2 && g_bge_line.spans[0] == 0 && g_bge_line.spans[1] == n;
            u64 outside[BGE_LINE_DOTS / 64];
            if (!whole) outside_spans(n, outside);
            decode_merge_hidden(&order, r, n, margin, whole ? nullptr : outside, 1, decoded, 1);
            if (whole)
                r_bge_compose_line(list, count, bc, o32, o16, n, ratio_mode, add_mode, offsets);
            else
                compose_spans(list, count, bc, o32, o16, n, ratio_mode, add_mode, offsets, 0);
            r_bge_views_reset();
        };
        if (hide && !pa_mask) {
            // The sprite layer comes first in the list and sets the spans; dots outside them
            // show the sprite layer alone, so no screen is decoded there either.
            decode_sprite(r, n, fbn, sprite_x, key, fb, pitch, &spans);
            hidden_row(0);
            continue;
        }
        // With the cell composition cache the group's screens are decoded only when the
        // cache declines the line.
        decode_layers(list, count, cbc_on ? 1 : 0, r, n, fbn, margin, sprite_x, key, fb, pitch,
                      &spans);
        if (cbc_on) {
            if (r_bge_cbc_line(list, count, r, n, bc, o32, o16, ratio_mode, add_mode, offsets)) {
                if (g_bge_cbc.verify)
                    r_bge_cbc_verify(list, count, r, n, margin, bc, o32, o16, ratio_mode, add_mode,
                                     offsets);
                if (pa_mask)
                    r_bge_palpha_out(list, count, r, n, margin, bc, o32, o16, ratio_mode, add_mode,
                                     offsets, pa_mask, 0);
                continue;
            }
            if (J.hide_declined && !pa_mask) {
                // A line the cache declines is composed as without the cache, the layers
                // outside its group as they were decoded.
                u32 decoded = 0;
                for (int i = 0; i < count; i++)
                    if (!g_bge_cbc.cached[list[i]]) decoded |= 1u << list[i];
                hidden_row(decoded);
                continue;
            }
            decode_layers(list, count, 2, r, n, fbn, margin, sprite_x, key, fb, pitch, &spans);
        }
        r_bge_olc_copy_pending(n);

        if (g_bge_line.nspans == 2 && g_bge_line.spans[0] == 0 && g_bge_line.spans[1] == n) {
            r_bge_merge_list_keys(list, count, 0, n);
            r_bge_compose_line(list, count, bc, o32, o16, n, ratio_mode, add_mode, offsets);
        } else {
            compose_spans(list, count, bc, o32, o16, n, ratio_mode, add_mode, offsets, 1);
        }
        if (pa_mask)
            r_bge_palpha_out(list, count, r, n, margin, bc, o32, o16, ratio_mode, add_mode, offsets,
                             pa_mask, 1);
    }
}

// One band of a banded composition, on whichever thread takes it: the line state and the
// cell composition cache's record start as the driver left them (they are the thread's own),
// and the band's work counts are kept for the driver to add up.
void compose_band(void *arg, int b) {
    rows_job &J = *static_cast<rows_job *>(arg);
    if (s_band_serial != J.serial) {
        // The thread's first band of this composition: its records from the driver's. A later
        // band on the same thread starts from what the band before left, as the rows of one
        // thread do (a row reads nothing an earlier row left but caches checked by key).
        r_bge_rbg_cache_forget();
        r_bge_clear_cache_forget();
        s_band_serial = J.serial;
        std::memcpy(&g_bge_line, J.line0, sizeof g_bge_line);
        g_bge_cbc = J.cbc0;
        r_bge_set_layer_codes(J.list, J.count);
    }
    const u32 columns0 = g_bge_line.hidden_columns, lines0 = g_bge_line.hidden_lines;
    const cbc_state cbc_start = g_bge_cbc;
    compose_rows(J, J.band_row[b], J.band_row[b + 1]);
    band_counts_take(&J.counts[b], columns0, lines0, &cbc_start);
}

// The driver; alpha (the sprite true-alpha plan's row flags, or null) marks the rows whose
// rectangles' other phases are composed and blended right after the row.
void compose_picture(u32 *out32, u16 *out16, int width, int height, const u16 *fb, int pitch,
                     int margin, int sprite_x, const u8 *alpha) {
    const bge_live &l = g_rlive;
    const int ratio_mode = l.cc_ratio_mode, add_mode = l.cc_add_mode;
    const int fbw = g_rspe.fb8 ? 1024 : 512;
    fb_spans spans;
    r_spe_fb_spans(&spans, fb);
    r_bge_compose_begin();

    const int n = width < BGE_LINE_DOTS ? (width < 0 ? 0 : width) : BGE_LINE_DOTS;

    // Colour offsets.
    for (int c = 0; c < 3; c++) {
        g_bge_comp.offv[c] = widen9(l.offset_a[c]);
        g_bge_comp.offv[3 + c] = widen9(l.offset_b[c]);
    }
    int offsets = 0;
    for (int k = 0; k < 7; k++) {
        g_bge_comp.offsel[k] = 0;
        if (!((l.offset_enable >> k) & 1)) continue;
        int s = (l.offset_select >> k) & 1;
        if (g_bge_comp.offv[3 * s] || g_bge_comp.offv[3 * s + 1] || g_bge_comp.offv[3 * s + 2]) {
            g_bge_comp.offsel[k] = u8(s + 1);
            offsets = 1;
        }
    }
    g_bge_comp.offsel[7] = 0;

    // Layer list in tie order.
    int list[7], count = 0;
    const int rbg1_on = l.screen[BGE_RBG1].on != 0;
    for (int L : TIE_ORDER) {
        if (L == BGE_LAYER_SPRITE) {
            list[count++] = L;
        } else if (L == BGE_RBG1) {
            if (rbg1_on && l.screen_prio[0]) list[count++] = L;
        } else if (l.screen[L].on && l.screen_prio[L] && !(rbg1_on && (L == 0 || L == 1))) {
            list[count++] = L;
        }
    }
    r_bge_set_layer_codes(list, count);

    // Maximal background priority, used only when a rotation screen is listed.
    int key = 0, rot = 0;
    for (int i = 0; i < count; i++) {
        int L = list[i];
        if (L == BGE_LAYER_SPRITE) continue;
        int reg = L == BGE_RBG1 ? 0 : L;
        int p = l.screen_prio[reg] & 7;
        if (l.special_prio[reg] == 1) p = (p & 6) | 1;
        if (p > key) key = p;
        if (L == BGE_RBG0 || L == BGE_RBG1) rot = 1;
    }
    if (!rot) key = 0;

    g_bge_line.spans[0] = 0, g_bge_line.spans[1] = n, g_bge_line.nspans = 2;
    bge_layer &back = g_bge_line.lay[BGE_LAYER_BACK];
    for (int x = 0; x < n; x++) back.flags[x] = 0, back.ratio[x] = l.back_ratio;
    r_bge_caches_frame(list, count, n, g_bge_comp.row0,
                       height < g_bge_comp.row1 ? height : g_bge_comp.row1, margin,
                       g_bge_comp.offv);
    const int cbc_on = g_bge_cbc.on;
    const int pa_on = r_bge_palpha_frame();

    // Direct-colour sprite rows over rotation screens only.
    int fast = 1;
    {
        u8 p0 = l.sprite_prio[0];
        int cc = 0;
        if ((l.cc_enable >> 6) & 1) {
            switch (l.sprite_cc_cond & 3) {
            case 0: cc = p0 <= l.sprite_cc_num; break;
            case 1: cc = p0 == l.sprite_cc_num; break;
            case 2: cc = p0 >= l.sprite_cc_num; break;
            default: cc = 1;
            }
        }
        if (cc || key == 0 || p0 < key || cbc_on || l.sprite_type >= 8 || !l.sprite_rgb ||
            g_bge_comp.offsel[6] || sprite_x != 0 || pitch < n || n > fbw)
            fast = 0;
        for (int i = 0; i < count; i++)
            if (list[i] != BGE_LAYER_SPRITE && list[i] != BGE_RBG0 && list[i] != BGE_RBG1) fast = 0;
    }

    const int fbn = fb_dots(n);
    // Hidden columns are left out on rows the cell composition cache does not compose, and
    // only on rows without background true alpha, which reads the lower layers' records.
    rows_job J{};
    const int hide_ok =
        !g_bge_tune.general_paths && !s_line_source && hide_order_build(list, count, &J.order);
    const int hide = !cbc_on && hide_ok;
    J.hide_declined = cbc_on && hide_ok;
    J.out32 = out32;
    J.out16 = out16;
    J.fb = fb;
    J.pitch = pitch;
    J.margin = margin;
    J.sprite_x = sprite_x;
    J.alpha = alpha;
    for (int i = 0; i < count; i++) J.list[i] = list[i];
    J.count = count;
    J.n = n;
    J.fbn = fbn;
    J.key = key;
    J.fast = fast;
    J.hide = hide;
    J.cbc_on = cbc_on;
    J.pa_on = pa_on;
    J.offsets = offsets;
    J.ratio_mode = ratio_mode;
    J.add_mode = add_mode;
    J.spans = spans;
    J.row0 = g_bge_comp.row0;
    J.row1 = height < g_bge_comp.row1 ? height : g_bge_comp.row1;
    // Bands of rows on the band threads: the rows are independent, and everything a row writes
    // outside the picture is the thread's own. Background and sprite true alpha, whose tables
    // the rows fill as they go, and the caches' verification keep to this thread.
    // The bands share out the rows that are composed: rows left as they were (unchanged since
    // the last picture) cost nothing, and a picture with few changed rows is not worth the
    // threads' hand-over.
    const u8 *same = g_bge_comp.rows_same;
    auto composed = [same](int r) { return !(same && r <= 511 && same[r]); };
    int work = 0;
    for (int r = J.row0; r < J.row1; r++) work += composed(r);
    J.bands = bands_for(work, n);
    if (J.bands > 1) {
        int b = 1, seen = 0;
        J.band_row[0] = s16(J.row0);
        for (int r = J.row0; r < J.row1 && b < J.bands; r++) {
            seen += composed(r);
            if (seen * J.bands >= work * b) J.band_row[b++] = s16(r + 1);
        }
        for (; b <= J.bands; b++) J.band_row[b] = s16(J.row1);
    }
    if (J.bands > 1 && !alpha && !pa_on && !g_bge_cbc.verify && line_snapshot()) {
        line_state_give(s_line0, &g_bge_line);
        J.line0 = s_line0;
        s_bands_serial = s_bands_serial + 1 ? s_bands_serial + 1 : 1;
        J.serial = s_bands_serial;
        J.cbc0 = g_bge_cbc;
        // This thread's records are the driver's already: it needs no copy of them.
        s_band_serial = J.serial;
        platform_bands_run(compose_band, &J, J.bands);
        // This thread's records now hold its last band's state: the counts of every band are
        // put together on the driver's start.
        band_counts_give(J.counts, J.bands, J.line0, &J.cbc0);
        return;
    }
    // Rows on this thread alone: a list held for the bands is drawn beside them.
    platform_job_start();
    compose_rows(J, J.row0, J.row1);
}

} // namespace

void r_bge_compose_picture(u32 *out32, u16 *out16, int width, int height, const u16 *fb, int pitch,
                           int margin, int sprite_x) {
    compose_picture(out32, out16, width, height, fb, pitch, margin, sprite_x, nullptr);
}

void r_bge_sprite_dots(const u16 *fb, int pitch, const fb_spans *spans, int r, int n, int sprite_x,
                       int a, int b) {
    if (a <= 0 && b >= n) {
        decode_sprite(r, n, fb_dots(n), sprite_x, 0, fb, pitch, spans);
        return;
    }
    // A window of its own whose framebuffer lies a dots further left gives every dot as the
    // whole line does; it is decoded at the record's start and moved into place.
    bge_layer *rec = &g_bge_line.lay[BGE_LAYER_SPRITE];
    g_bge_line.clear[BGE_LAYER_SPRITE] = 0;
    const int fbn = r <= 511 ? fb_dots(n) : 0;
    const int d = (b < fbn ? b : fbn) - a;
    if (d > 0) {
        r_bge_sprite_line(fb, pitch, r, d, sprite_x - a, spans);
        std::memmove(rec->prio + a, rec->prio, size_t(d));
        std::memmove(rec->flags + a, rec->flags, size_t(d));
        std::memmove(rec->ratio + a, rec->ratio, size_t(d));
        std::memmove(rec->rgb + a, rec->rgb, size_t(d) * sizeof(u32));
    }
    for (int x = a + (d > 0 ? d : 0); x < b; x++) rec->prio[x] = 0;
}

void r_bge_clip_layer(int L, int n) {
    if (!((s_clip_screens >> L) & 1) || g_bge_line.clear[L] || (s_clip_x0 <= 0 && s_clip_x1 >= n))
        return;
    bge_layer *rec = &g_bge_line.lay[L];
    int a = s_clip_x0 < n ? s_clip_x0 : n;
    int b = s_clip_x1 > a ? s_clip_x1 : a;
    for (int x = 0; x < a; x++) rec->prio[x] = 0;
    for (int x = b; x < n; x++) rec->prio[x] = 0;
}

int r_bge_clip_covers(int screen, int width) {
    if (!((s_clip_screens >> screen) & 1)) return 1;
    return s_clip_x0 <= 0 && width <= s_clip_x1;
}

void r_bge_compose_begin(void) {
    g_bge_chip.epoch++;
    if (g_bge_chip.epoch == 0) g_bge_chip.epoch = 1;
    memw_bump();
    r_bge_load_cram(g_rlive.cram_mode);
}

void r_bge_alpha(int on) {
    g_bge_comp.pa_option = on ? 1 : 0;
}

void r_bge_rows(int first, int end) {
    g_bge_comp.row0 = first > 0 ? first : 0;
    g_bge_comp.row1 = end;
}

void r_bge_threads(int threads) {
    g_bge_comp.threads = threads > 1 ? threads : 1;
}

void r_bge_rows_same(const u8 *same) {
    g_bge_comp.rows_same = same;
}

void r_bge_scroll_clip(u32 mask, int x0, int x1) {
    s_clip_screens = mask & 0x3F;
    s_clip_x0 = x0 < 0 ? 0 : x0 > BGE_LINE_DOTS ? BGE_LINE_DOTS : x0;
    s_clip_x1 = x1 < s_clip_x0 ? s_clip_x0 : x1 > BGE_LINE_DOTS ? BGE_LINE_DOTS : x1;
}

void r_bge_compose(u32 *out, int width, int height, const u16 *fb, int pitch, int margin,
                   int sprite_x) {
    const u8 *alpha = r_bge_alpha_prepare(0, width, height, fb, pitch, sprite_x);
    compose_picture(out, nullptr, width, height, fb, pitch, margin, sprite_x, alpha);
}

void r_bge_compose_rgb565(u16 *out, int width, int height, const u16 *fb, int pitch, int margin,
                          int sprite_x) {
    const u8 *alpha = r_bge_alpha_prepare(1, width, height, fb, pitch, sprite_x);
    compose_picture(nullptr, out, width, height, fb, pitch, margin, sprite_x, alpha);
}

// --- Line source for the frame renderer's kept decoded lines -------------------------------
// A hook of its own: while set, every normal-screen line decoded outside the caches is asked
// of source first, and hidden columns are not left out (the source keeps whole lines).
void r_bge_line_source(bge_line_source_fn source) {
    s_line_source = source;
}
