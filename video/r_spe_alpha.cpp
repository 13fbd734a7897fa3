// True alpha for sprite lists: the walk that draws a list in up to five passes (scan, the
// alternative pictures inside a few rectangles, the main picture), its step for the drawing
// passes, the framebuffer records the compositor reads and their erase.
#include "video/spe_local.h"

#include <cstdlib>
#include <cstring>

// Draws a sprite list so that dithered and mesh areas also get a second picture without them,
// which the compositor can mix with the main one. r_spe_walk_alpha first scans the list to key its
// commands and collect rectangles, then draws the alternative pictures (passes 3, 4 and 5) and
// last the main one (pass 2). r_spe_alpha_step answers for each command by the current pass and
// the key left by the scan. Rectangles and alternative buffers stay in a record per framebuffer,
// which r_spe_alpha_info hands out and r_spe_alpha_erase trims.
spe_alpha_walk g_spe_alpha;

namespace {

constexpr int LIST1 = 64, LIST2 = 16, WORK_LIST = 256;
constexpr int ADDS = 16384;
constexpr size_t PATCH_BYTES = SPE_VRAM_SIZE + 64;
constexpr size_t ALT_DOTS = size_t(SPE_FB_PITCH) * SPE_FB_ROWS;

// The alternative framebuffers and rectangle lists of one framebuffer drawn with true alpha.
struct alpha_fb {
    // Only the address counts: record_of compares it, and nothing reads dots through it.
    const u16 *fb;
    // Allocated at first need and kept when the record passes to another framebuffer, so its old
    // dots mean nothing outside list1.
    u16 *alt;
    // Zero means there is no alternative picture, whatever the buffers hold.
    s32 count1;
    alpha_box list1[LIST1];
    u16 *alt_a, *alt_b;
    s32 count2;
    alpha_box list2[LIST2];
    // Value of s_afb_clock at the last true alpha walk; the record with the smallest is the one
    // given up.
    u32 clock;
};

// One patch of a command's texture.
struct alpha_add {
    u16 texel;
    // 1 for a texel put into the filled plane, 0 for one put into the solid plane.
    u8 kind;
    u32 color;
};

int s_alpha_on;
alpha_fb s_afb[4];
u32 s_afb_clock;
u8 *s_apatch;      // stands for VRAM while a patched command is drawn
dither_join *s_rj; // the join's scratch record
dither_add s_dpadd[ADDS];
alpha_add s_dadd[ADDS]; // the join's adds grouped by piece
alpha_box s_dpbox[ALPHA_PIECES];

alpha_fb *record_of(const u16 *fb) {
    if (!fb) return nullptr;
    for (alpha_fb &r : s_afb)
        if (r.fb == fb) return &r;
    return nullptr;
}

// A box cut to the framebuffer's dots.
alpha_box in_fb(const alpha_box &b) {
    return r_spe_alpha_box_meet(b, alpha_box{0, 0, SPE_FB_PITCH - 1, SPE_FB_ROWS - 1});
}

// Both ends are included, and x0 above x1 copies nothing; prepare_alt relies on that for gaps of
// no width.
void copy_row(u16 *dst, const u16 *src, s32 y, s32 x0, s32 x1) {
    if (x0 > x1) return;
    const size_t at = static_cast<size_t>(y) * SPE_FB_PITCH + static_cast<size_t>(x0);
    std::memcpy(dst + at, src + at, sizeof(u16) * static_cast<size_t>(x1 - x0 + 1));
}

void fill_box(u16 *dst, const alpha_box &b, u16 v) {
    if (!dst) return;
    const alpha_box c = in_fb(b);
    for (s32 y = c.y0; y <= c.y1; y++) {
        u16 *row = dst + static_cast<size_t>(y) * SPE_FB_PITCH;
        for (s32 x = c.x0; x <= c.x1; x++) row[x] = v;
    }
}

u16 *alt_alloc(void) {
    return static_cast<u16 *>(std::calloc(ALT_DOTS, sizeof(u16)));
}

// The plain walk that stands in when a buffer is missing or nothing is see-through.
int plain(spe_walk *w, const u8 *vr, u16 *fb, int xoff, const s16 *sx, const s16 *sy, alpha_fb *r) {
    // Clearing the counts keeps r_spe_alpha_info from handing out rectangles that no longer fit
    // the new drawing.
    if (r) r->count1 = r->count2 = 0;
    return r_spe_walk(w, vr, fb, xoff, sx, sy, -1, nullptr);
}

// Groups the join's adds by piece, sets the keys of the patched pieces and reports their boxes.
void spread_adds(int n) {
    int count[ALPHA_PIECES] = {};
    int first[ALPHA_PIECES];
    for (int i = 0; i < n; i++) count[s_dpadd[i].piece]++;
    int at = 0;
    for (int i = 0; i < g_spe_alpha.dp_n; i++) {
        first[i] = at;
        at += count[i];
        // Inverted corners, so the first dot joined sets the box; pieces without adds keep them
        // and are passed over below.
        s_dpbox[i] = {0x7FFFFFFF, 0x7FFFFFFF, -0x7FFFFFFF - 1, -0x7FFFFFFF - 1};
    }
    int fill[ALPHA_PIECES];
    std::memcpy(fill, first, sizeof(int) * static_cast<size_t>(g_spe_alpha.dp_n));
    for (int i = 0; i < n; i++) {
        const dither_add &a = s_dpadd[i];
        const dither_piece &p = g_spe_alpha.dp[a.piece];
        s_dadd[fill[a.piece]++] = {a.texel, a.kind, a.color};
        // For w 16, texel 35 is column 3 of row 2; with hflip it lands at p.x + 12.
        const s32 tx = a.texel % p.w, ty = a.texel / p.w;
        const s32 X = p.x + (p.hflip ? p.w - 1 - tx : tx);
        const s32 Y = p.y + (p.vflip ? p.h - 1 - ty : ty);
        alpha_box &b = s_dpbox[a.piece];
        b = r_spe_alpha_box_union(b, alpha_box{X, Y, X, Y});
    }
    for (int i = 0; i < g_spe_alpha.dp_n; i++) {
        if (!count[i]) continue;
        alpha_key &k = g_spe_cache.ak[(g_spe_alpha.dp_cmd[i] >> 5) & (ALPHA_KEYS - 1)];
        // A command the scan met twice has one key for two placings, so adds worked out for one of
        // them are not applied.
        if (k.twice || k.stamp != g_spe_cache.ak_serial) continue;
        k.add_first = static_cast<u16>(first[i]);
        k.add_count = static_cast<u16>(count[i]);
        // This also turns a candidate, which the scan left plain, into a patched command; its
        // entry was already stored by the scan.
        k.kind = ALPHA_KIND_PATCHED;
        r_spe_scan_put(&s_dpbox[i], 2);
    }
}

// Copies from fb into alt the dots of box that none of the old rectangles covers (those keep the
// alternative drawing left from before).
void prepare_alt(u16 *alt, const u16 *fb, const alpha_box &box, const alpha_box *old, int n_old) {
    const alpha_box b = in_fb(box);
    for (s32 y = b.y0; y <= b.y1; y++) {
        int order[LIST1];
        int k = 0;
        for (int i = 0; i < n_old; i++) {
            if (old[i].y0 > y || old[i].y1 < y) continue;
            int j = k++;
            while (j > 0 && old[order[j - 1]].x0 > old[i].x0) {
                order[j] = order[j - 1];
                j--;
            }
            order[j] = i;
        }
        s32 cursor = b.x0;
        for (int i = 0; i < k && cursor <= b.x1; i++) {
            const alpha_box &o = old[order[i]];
            copy_row(alt, fb, y, cursor, o.x0 - 1 < b.x1 ? o.x0 - 1 : b.x1);
            // The cursor moves only to the right, so an old rectangle starting left of the box or
            // nested in another causes no second copy.
            if (o.x1 + 1 > cursor) cursor = o.x1 + 1;
        }
        copy_row(alt, fb, y, cursor, b.x1);
    }
}

// Needs at least one box.
alpha_box bounds(const alpha_box *b, int n) {
    alpha_box all = b[0];
    for (int i = 1; i < n; i++) all = r_spe_alpha_box_union(all, b[i]);
    return all;
}

// The second list: overlaps of mesh and see-through areas, merged down to LIST2 boxes.
int second_list(alpha_box *out) {
    alpha_box work[WORK_LIST];
    int n = 0;
    for (int i = 0; i < g_spe_alpha.scan_n; i++) {
        // Bit 2 marks a mesh area and bit 4 a see-through one. A rectangle that merging gave both
        // bits also meets itself, so its whole area counts as overlap.
        if (!(g_spe_alpha.scan_kind[i] & 2)) continue;
        for (int j = 0; j < g_spe_alpha.scan_n; j++) {
            if (!(g_spe_alpha.scan_kind[j] & 4)) continue;
            const alpha_box c = r_spe_alpha_box_meet(g_spe_alpha.scan[i], g_spe_alpha.scan[j]);
            if (r_spe_alpha_box_empty(c)) continue;
            if (n < WORK_LIST) {
                work[n++] = c;
                continue;
            }
            s64 cost;
            // With the work list full the overlap widens an existing box, so coverage can grow but
            // no area is lost.
            const int best = r_spe_alpha_box_cheapest(work, n, c, &cost);
            work[best] = r_spe_alpha_box_union(work[best], c);
        }
    }
    n = r_spe_boxes_disjoint(work, n, LIST2);
    std::memcpy(out, work, sizeof(alpha_box) * static_cast<size_t>(n));
    return n;
}

// Builds the command's texture in s_apatch at its own VRAM address, so that only tex->vr has to
// change. Passes 2 and 5 start from the filled plane and 3 and 4 from the solid one; then the
// join's adds of the same kind go on top.
void patch_texture(const alpha_key &k, spe_tex *tex) {
    const alpha_tex &e = g_spe_cache.dc[k.entry];
    const bool fill = g_spe_alpha.pass == 2 || g_spe_alpha.pass == 5;
    u8 *dst = s_apatch + e.addr;
    std::memcpy(dst, fill ? e.filled : e.solid, static_cast<size_t>(e.size));
    const u8 want = fill ? 1 : 0;
    const u32 dots = static_cast<u32>(e.width) * e.height;
    for (int i = 0; i < k.add_count; i++) {
        const alpha_add &a = s_dadd[k.add_first + i];
        if (a.kind == want && a.texel < dots) r_spe_alpha_texel_put(dst, e.mode, a.texel, a.color);
    }
    // Mode 1 also reads its 32-byte table through tex->vr, so the table must be copied before the
    // pointer is switched.
    if (e.mode == 1) {
        for (u32 i = 0; i < 32; i++) {
            const u32 o = (static_cast<u32>(tex->lut) + i) & SPE_VRAM_MASK;
            s_apatch[o] = tex->vr[o];
        }
    }
    tex->vr = s_apatch;
}

} // namespace

void r_spe_alpha(int on) {
    s_alpha_on = on ? 1 : 0;
}

int r_spe_alpha_on(void) {
    return s_alpha_on;
}

// The pointers lead into the record itself, so a later walk or erase on that framebuffer changes
// what they show. With no alternative picture the result is all zero.
alpha_info *r_spe_alpha_info(alpha_info *out, const u16 *fb) {
    std::memset(out, 0, sizeof *out);
    const alpha_fb *r = record_of(fb);
    if (!r || r->count1 == 0 || !r->alt) return out;
    out->alt = r->alt;
    out->count1 = r->count1;
    out->list1 = r->list1;
    if (r->count2 != 0) {
        out->alt_a = r->alt_a;
        out->alt_b = r->alt_b;
        out->count2 = r->count2;
        out->list2 = r->list2;
    }
    return out;
}

// Merges overlapping boxes until none overlap, then, while more than max remain, joins the
// cheapest pair and checks again, since the joined box may touch others. Each join removes one
// box, so the loop ends. max must be at least 1.
int r_spe_boxes_disjoint(alpha_box *b, int n, int max) {
    for (;;) {
        bool merged;
        do {
            merged = false;
            for (int i = 0; i < n; i++) {
                for (int j = i + 1; j < n;) {
                    if (r_spe_alpha_box_overlap(b[i], b[j])) {
                        b[i] = r_spe_alpha_box_union(b[i], b[j]);
                        // The last box moves into the gap and j stays, so the moved box is tested
                        // next.
                        b[j] = b[n - 1];
                        n--;
                        merged = true;
                    } else {
                        j++;
                    }
                }
            }
        } while (merged);
        if (n <= max) return n;
        // The cheapest pair, the first in order among equals.
        int bi = 0, bj = 1;
        s64 best = 0;
        for (int i = 0; i + 1 < n; i++) {
            s64 cost;
            // The search starts at b[i + 1], so its index is shifted back: for i 2 a result of 1
            // means box 4.
            const int j = i + 1 + r_spe_alpha_box_cheapest(b + i + 1, n - i - 1, b[i], &cost);
            if (i == 0 || cost < best) {
                best = cost;
                bi = i;
                bj = j;
            }
        }
        b[bi] = r_spe_alpha_box_union(b[bi], b[bj]);
        b[bj] = b[n - 1];
        n--;
    }
}

// The order matters: the alternatives start from the dots fb holds before this list is drawn, so
// the main pass must come last. When a needed buffer cannot be allocated the list is still drawn,
// by the plain walk.
int r_spe_walk_alpha(spe_walk *w, const u8 *vr, u16 *fb, int xoff, const s16 *sx, const s16 *sy) {
    alpha_fb *r = record_of(fb);
    if (!s_apatch) s_apatch = static_cast<u8 *>(std::calloc(PATCH_BYTES, 1));
    if (s_apatch && !r_spe_alpha_keys_ready()) {
        std::free(s_apatch);
        s_apatch = nullptr;
    }
    if (!s_apatch) return plain(w, vr, fb, xoff, sx, sy, r);

    // Serial 0 is kept for cleared stamps. On wrapping round, the stamps are cleared so that an
    // old one cannot match a new walk.
    if (++g_spe_cache.ak_serial == 0) {
        r_spe_alpha_keys_wrap();
        g_spe_cache.ak_serial = 1;
    }

    // Scan: classify, key and report; nothing is drawn and no work counted.
    const u32 work0 = g_spe_chip.work;
    g_spe_alpha.scan_n = 0;
    g_spe_alpha.dp_n = 0;
    g_spe_alpha.pass = 1;
    // The extra passes run on copies of the walk state, so each starts at the same command and
    // only the main pass advances w.
    spe_walk scan = *w;
    r_spe_walk(&scan, vr, nullptr, xoff, sx, sy, -1, nullptr);
    g_spe_chip.work = work0;
    g_spe_alpha.pass = 0;

    if (g_spe_alpha.dp_n >= 2) {
        if (!s_rj) s_rj = render_dither_join_new();
        if (s_rj) {
            const int n = render_dither_join(s_rj, g_spe_alpha.dp, g_spe_alpha.dp_n, r_spe_dp_get,
                                             s_dpadd, ADDS);
            if (n > 0) spread_adds(n);
        }
    }

    // Rectangles left from an earlier walk keep this path going even if the scan found nothing,
    // because this list has to be drawn into their alternative too.
    const int p = r ? r->count1 : 0;
    if (g_spe_alpha.scan_n == 0 && p <= 0) return plain(w, vr, fb, xoff, sx, sy, r);
    alpha_box cand[LIST1 + ALPHA_SCAN];
    if (p > 0) std::memcpy(cand, r->list1, sizeof(alpha_box) * static_cast<size_t>(p));
    std::memcpy(cand + p, g_spe_alpha.scan,
                sizeof(alpha_box) * static_cast<size_t>(g_spe_alpha.scan_n));
    if (!r) {
        // Unused records have clock 0 and go first, then the one drawn longest ago. Its counts are
        // dropped but its buffers are reused.
        r = &s_afb[0];
        for (alpha_fb &o : s_afb)
            if (o.clock < r->clock) r = &o;
        r->fb = fb;
        r->count1 = r->count2 = 0;
    }
    if (!r->alt) r->alt = alt_alloc();
    if (!r->alt) return plain(w, vr, fb, xoff, sx, sy, r);
    r->clock = ++s_afb_clock;

    const int n1 = r_spe_boxes_disjoint(cand, p + g_spe_alpha.scan_n, LIST1);
    // The old list must stay in place until every new box is prepared, as it tells which
    // alternative dots to keep.
    for (int i = 0; i < n1; i++) prepare_alt(r->alt, fb, cand[i], r->list1, r->count1);
    std::memcpy(r->list1, cand, sizeof(alpha_box) * static_cast<size_t>(n1));
    r->count1 = n1;

    int n2 = 0;
    // The second pair of pictures is made only when no rectangle is left from before. If either
    // buffer is missing, the walk goes on with the first alternative alone.
    if (p == 0) {
        n2 = second_list(r->list2);
        if (n2 > 0) {
            if (!r->alt_a) r->alt_a = alt_alloc();
            if (!r->alt_b) r->alt_b = alt_alloc();
            if (!r->alt_a || !r->alt_b) n2 = 0;
        }
    }
    // Stays 0 until the drawing is done, so half-made second pictures are not handed out.
    r->count2 = 0;

    const u32 work1 = g_spe_chip.work;
    g_spe_alpha.ab = r->list1;
    g_spe_alpha.ab_n = n1;
    g_spe_alpha.ab_all = bounds(r->list1, n1);
    g_spe_alpha.pass = 3;
    spe_walk alt = *w;
    r_spe_walk(&alt, vr, r->alt, xoff, sx, sy, -1, nullptr);
    if (n2 > 0) {
        for (int i = 0; i < n2; i++) {
            const alpha_box b = in_fb(r->list2[i]);
            for (s32 y = b.y0; y <= b.y1; y++) {
                // Unlike alt, these two carry nothing over and start from fb on each walk.
                copy_row(r->alt_a, fb, y, b.x0, b.x1);
                copy_row(r->alt_b, fb, y, b.x0, b.x1);
            }
        }
        g_spe_alpha.ab = r->list2;
        g_spe_alpha.ab_n = n2;
        g_spe_alpha.ab_all = bounds(r->list2, n2);
        g_spe_alpha.pass = 4;
        alt = *w;
        r_spe_walk(&alt, vr, r->alt_a, xoff, sx, sy, -1, nullptr);
        g_spe_alpha.pass = 5;
        alt = *w;
        r_spe_walk(&alt, vr, r->alt_b, xoff, sx, sy, -1, nullptr);
    }
    // Only the main pass may count towards the work total.
    g_spe_chip.work = work1;

    g_spe_alpha.pass = 2;
    const int res = r_spe_walk(w, vr, fb, xoff, sx, sy, -1, nullptr);
    g_spe_alpha.pass = 0;
    r->count2 = n2;
    return res;
}

int r_spe_alpha_step(u32 p, const spe_cmd *cmd, spe_draw *ctx, spe_tex *tex, const alpha_box *box) {
    if (g_spe_alpha.pass == 1) {
        r_spe_alpha_scan_step(p, cmd, ctx, tex, box);
        return SPE_ALPHA_SKIP;
    }
    if (!g_spe_cache.ak) return SPE_ALPHA_DRAW;
    const alpha_key &k = g_spe_cache.ak[(p >> 5) & (ALPHA_KEYS - 1)];
    if (k.stamp != g_spe_cache.ak_serial) return SPE_ALPHA_DRAW;
    // Mesh commands are left out of passes 3 and 5 and drawn without the mesh pattern in 2 and 4.
    // Where mesh and dither overlap, alt_a thus holds the mesh alone and alt_b the filled dither
    // alone.
    if (k.kind == ALPHA_KIND_MESH)
        return (g_spe_alpha.pass == 3 || g_spe_alpha.pass == 5) ? SPE_ALPHA_SKIP
                                                                : SPE_ALPHA_NO_MESH;
    if (k.kind == ALPHA_KIND_PATCHED && tex && s_apatch) {
        const alpha_tex &e = g_spe_cache.dc[k.entry];
        // Keys are found by command address under a mask, so the entry is checked against the
        // texture at hand, and a mismatch draws it as it stands.
        if (!e.valid || e.addr != tex->addr || e.mode != tex->mode) return SPE_ALPHA_DRAW;
        // A texture with every dot see-through draws nothing in the passes that clear them
        // (their patches only clear more), and those passes count no work: leave it out.
        if ((g_spe_alpha.pass == 3 || g_spe_alpha.pass == 4) && e.solid_empty)
            return SPE_ALPHA_SKIP;
        patch_texture(k, tex);
    }
    return SPE_ALPHA_DRAW;
}

// Returns 1 when the command has no key from the current walk or a plain one, so that its drawing
// is neither patched nor handled as mesh.
int r_spe_alpha_unchanged(u32 p) {
    if (!g_spe_cache.ak) return 1;
    const alpha_key &k = g_spe_cache.ak[(p >> 5) & (ALPHA_KEYS - 1)];
    return k.stamp != g_spe_cache.ak_serial || k.kind == ALPHA_KIND_PLAIN;
}

void r_spe_alpha_forget(const u16 *fb) {
    alpha_fb *r = record_of(fb);
    if (r) r->count1 = r->count2 = 0;
}

namespace {

// Drops the rectangles inside the window and fills the overlap of the others in the alternatives.
s32 erase_list(alpha_box *list, s32 n, const alpha_box &win, u16 *a, u16 *b, u16 v) {
    for (s32 i = 0; i < n;) {
        const alpha_box &r = list[i];
        if (win.x0 <= r.x0 && r.x1 <= win.x1 && win.y0 <= r.y0 && r.y1 <= win.y1) {
            // The last rectangle takes the place of the dropped one and i stays, so it is tested
            // in turn.
            list[i] = list[n - 1];
            n--;
            continue;
        }
        const alpha_box o = r_spe_alpha_box_meet(r, win);
        // A partly covered rectangle keeps its full size; only the erased dots in its alternatives
        // take v.
        if (!r_spe_alpha_box_empty(o)) {
            fill_box(a, o, v);
            fill_box(b, o, v);
        }
        i++;
    }
    return n;
}

} // namespace

// The corners are included in the window, as in the boxes.
void r_spe_alpha_erase(const u16 *fb, s32 x1, s32 y1, s32 x2, s32 y2, u16 v) {
    alpha_fb *r = record_of(fb);
    if (!r || r->count1 == 0) return;
    const alpha_box win = {x1, y1, x2, y2};
    r->count1 = erase_list(r->list1, r->count1, win, r->alt, nullptr, v);
    r->count2 = erase_list(r->list2, r->count2, win, r->alt_a, r->alt_b, v);
    if (r->count1 == 0) r->count2 = 0;
}

void r_spe_alpha_reset_for_test(void) {
    for (alpha_fb &r : s_afb) {
        std::free(r.alt);
        std::free(r.alt_a);
        std::free(r.alt_b);
        // Clearing the record after the frees leaves null pointers, so the next walk allocates
        // again.
        std::memset(&r, 0, sizeof r);
    }
    s_afb_clock = 0;
    std::free(s_apatch);
    s_apatch = nullptr;
    std::free(s_rj);
    s_rj = nullptr;
    r_spe_alpha_cache_reset_for_test();
}
