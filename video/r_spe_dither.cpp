// Dither classification: which dots of an area form a checkerboard dither, which empty dots are
// its holes and how they are filled; the join of pieces drawn side by side; 8 x 8 cells.
#include "video/spe.h"

#include <cstdlib>
#include <cstring>

namespace {

// Flag byte of the neighbour at (x + dx, y + dy), 0 outside the area.
inline u8 at(const u8 *f, int w, int h, int x, int y) {
    // Reading 0 past the border lets the scans ask for x - 1 or y + 1 without checks of their own;
    // a missing neighbour counts as empty.
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    return f[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
}

// The four diagonal flag bytes are ORed first, so one test tells whether at least one of them has
// the bit. In a checkerboard the dots of one parity touch each other through these corners.
bool diagonal_has(const u8 *f, int w, int h, int x, int y, u8 bit) {
    return ((at(f, w, h, x - 1, y - 1) | at(f, w, h, x + 1, y - 1) | at(f, w, h, x - 1, y + 1) |
             at(f, w, h, x + 1, y + 1)) &
            bit) != 0;
}

// One hole pass over the area; returns the holes marked. A hole carries neither the opaque nor
// the dither bit, so marking during the scan changes no later decision of the same pass.
s32 hole_pass(u8 *f, int w, int h, int edge_holes) {
    s32 n = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            u8 &d = f[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
            // Any flag excludes the dot, holes of an earlier pass included, so a second pass
            // returns just the new ones and its count can be added to the first.
            if (d) continue;
            const u8 l = at(f, w, h, x - 1, y), r = at(f, w, h, x + 1, y);
            const u8 u = at(f, w, h, x, y - 1), dn = at(f, w, h, x, y + 1);
            bool hole = false;
            // Both neighbours on one axis must be opaque, but one dither dot among them is enough:
            // dither dot, empty, plain opaque dot marks the middle as a hole.
            if (x > 0 && x < w - 1 && (l & r & DITHER_OPAQUE) && ((l | r) & DITHER_DOT))
                hole = true;
            else if (y > 0 && y < h - 1 && (u & dn & DITHER_OPAQUE) && ((u | dn) & DITHER_DOT))
                hole = true;
            else if (edge_holes && (x == 0 || y == 0 || x == w - 1 || y == h - 1)) {
                // At a corner no opposite pair exists, so dither neighbours are counted instead.
                // With dots where x + y is odd, the empty corner (0, 0) has (1, 0) and (0, 1), k
                // is 2 and it becomes a hole; with edge_holes 0 it stays unmarked.
                const int k = ((l & DITHER_DOT) != 0) + ((r & DITHER_DOT) != 0) +
                              ((u & DITHER_DOT) != 0) + ((dn & DITHER_DOT) != 0);
                hole = k >= 2;
            }
            if (hole) {
                d = DITHER_HOLE;
                n++;
            }
        }
    }
    return n;
}

// Temporary bit used during growth; it must not overlap a DITHER_ flag, and it is cleared again
// before the second hole pass.
constexpr u8 GROW_MARK = 0x10;

} // namespace

// Works in stages, each reading the flags left by the one before: opaque dots, those standing
// alone, alone dots that touch diagonally (the dither dots), holes between them, then acceptance
// and one round of growth. Returns 1 when the pattern is accepted. On refusal the flags keep
// whatever the stages reached, so callers must test the result before using them. flags needs w *
// h bytes; counts may be null.
int render_dither_rules(const u32 *texels, int w, int h, int edge_holes, u8 *flags,
                        dither_counts *counts) {
    dither_counts c = {0, 0, 0, 0};
    if (w <= 0 || h <= 0) {
        if (counts) *counts = c;
        return 0;
    }
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < n; i++) flags[i] = texels[i] != 0 ? DITHER_OPAQUE : 0;
    // Summing the bytes gives a count only while DITHER_OPAQUE is 1 and no other flag has been set
    // yet.
    for (size_t i = 0; i < n; i++) c.opaque += flags[i];

    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            u8 &d = flags[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
            if (!(d & DITHER_OPAQUE)) continue;
            const u8 nb = at(flags, w, h, x - 1, y) | at(flags, w, h, x + 1, y) |
                          at(flags, w, h, x, y - 1) | at(flags, w, h, x, y + 1);
            // Just the opaque bit of the neighbours is tested, so setting the alone bit during the
            // scan cannot influence dots visited later.
            if (!(nb & DITHER_OPAQUE)) {
                d |= DITHER_ALONE;
                c.alone++;
            }
        }
    }
    int result = 0;
    // A single row has no diagonal neighbours and so can hold no dither dots.
    if (h > 1) {
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                u8 &d =
                    flags[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
                // The test reads the alone bit and the scan writes the dot bit, so the result does
                // not depend on scan order. Alone dots at (0, 0) and (1, 1) both become dither
                // dots; one at (5, 0) with empty corners does not.
                if ((d & DITHER_ALONE) && diagonal_has(flags, w, h, x, y, DITHER_ALONE)) {
                    d |= DITHER_DOT;
                    c.dither++;
                }
            }
        }
        if (c.dither >= 3) {
            c.holes = hole_pass(flags, w, h, edge_holes);
            // Either the pattern has at least four dots, two holes and one hole for every three
            // dots (9 dots pass with 3 holes, 9 >= 9, but not with 2, 6 < 9), or all opaque dots
            // stand alone, where a single hole suffices.
            const bool accepted =
                (c.holes > 1 && c.dither != 3 && 3 * static_cast<s64>(c.holes) >= c.dither) ||
                (c.opaque == c.alone && c.holes > 0);
            if (accepted) {
                // Growth: opaque dots beside the pattern that sit between holes join it.
                for (int y = 0; y < h; y++) {
                    for (int x = 0; x < w; x++) {
                        u8 &d = flags[static_cast<size_t>(y) * static_cast<size_t>(w) +
                                      static_cast<size_t>(x)];
                        if ((d & (DITHER_OPAQUE | DITHER_DOT)) != DITHER_OPAQUE) continue;
                        if (!diagonal_has(flags, w, h, x, y, DITHER_DOT)) continue;
                        // Equality works here because a hole is marked on a zero byte and carries
                        // no other flag.
                        const int k = (at(flags, w, h, x - 1, y) == DITHER_HOLE) +
                                      (at(flags, w, h, x + 1, y) == DITHER_HOLE) +
                                      (at(flags, w, h, x, y - 1) == DITHER_HOLE) +
                                      (at(flags, w, h, x, y + 1) == DITHER_HOLE);
                        // The new dot gets a mark rather than the dither bit; otherwise dots later
                        // in this scan would see it on their diagonal and the growth would run on
                        // in scan direction.
                        if (k >= 2) d |= GROW_MARK;
                    }
                }
                for (size_t i = 0; i < n; i++)
                    if (flags[i] & GROW_MARK)
                        flags[i] = static_cast<u8>((flags[i] & ~GROW_MARK) | DITHER_DOT);
                // Grown dots can complete further holes. Their number goes into the count, while
                // c.dither stays at the dots found before growth.
                c.holes += hole_pass(flags, w, h, edge_holes);
                result = 1;
            }
        }
    }
    if (counts) *counts = c;
    return result;
}

// Picks the colour for an empty dot by a vote among its direct neighbours: the dither colour
// shared by most of them wins, else the first opaque neighbour gives its colour, else 0. With
// labels, neighbours of another label have no say.
u32 render_dither_fill(const u32 *texels, const u8 *flags, int w, int h, int index,
                       const u8 *labels, int label) {
    if (w <= 0 || h <= 0 || index < 0 || static_cast<s64>(index) >= static_cast<s64>(w) * h)
        return 0;
    const int x = index % w, y = index / w;
    int cand[4];
    int n = 0;
    // The order above, below, left, right settles ties, because a later candidate must have
    // strictly more votes.
    if (y > 0) cand[n++] = index - w;
    if (y < h - 1) cand[n++] = index + w;
    if (x > 0) cand[n++] = index - 1;
    if (x < w - 1) cand[n++] = index + 1;
    if (labels) {
        int k = 0;
        // Compacts the list in place, keeping the order; k never passes i, so no unread candidate
        // is overwritten.
        for (int i = 0; i < n; i++)
            if (static_cast<int>(labels[cand[i]]) == label) cand[k++] = cand[i];
        n = k;
    }
    int best = -1, best_agree = 0;
    for (int i = 0; i < n; i++) {
        if (!(flags[cand[i]] & DITHER_DOT)) continue;
        int agree = 0;
        // A dot also counts itself, so every dither candidate has at least one vote and beats the
        // initial 0. With A above, B below, B left and C right, B wins by 2; with four different
        // colours the one above is taken.
        for (int j = 0; j < n; j++)
            if ((flags[cand[j]] & DITHER_DOT) && texels[cand[j]] == texels[cand[i]]) agree++;
        if (agree > best_agree) {
            best_agree = agree;
            best = cand[i];
        }
    }
    // Reached when no dither neighbour is left, for instance after the label filter; a hole asked
    // for without labels has at least one by the way it was marked.
    if (best < 0) {
        for (int i = 0; i < n; i++) {
            if (flags[cand[i]] & DITHER_OPAQUE) {
                best = cand[i];
                break;
            }
        }
    }
    return best < 0 ? 0 : texels[best];
}

void render_dither_see(const u32 *texels, int w, int h, const u8 *flags,
                       const dither_counts *counts, u8 *mask, u32 *filled, alpha_box *box) {
    // When all opaque dots stand alone, or at least nine in ten are dither dots, the remaining
    // opaque dots are masked too: 18 of 20 gives 180 >= 180 and passes, 17 of 20 does not.
    const bool whole = counts->opaque == counts->alone || 10 * static_cast<s64>(counts->dither) >=
                                                              9 * static_cast<s64>(counts->opaque);
    // An inverted box, so the first masked dot sets all four sides; if nothing is masked it stays
    // inverted, with x1 below x0.
    box->x0 = w;
    box->y0 = h;
    box->x1 = -1;
    box->y1 = -1;
    if (w <= 0 || h <= 0) return;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const int i = y * w + x;
            const u8 f = flags[i];
            u8 m = 0;
            filled[i] = texels[i];
            if (f == DITHER_HOLE) {
                // The vote reads the source texels, not filled, so holes filled earlier cannot
                // affect it.
                filled[i] = render_dither_fill(texels, flags, w, h, i, nullptr, 0);
                m = 1;
            } else if ((f & DITHER_DOT) || (whole && (f & DITHER_OPAQUE))) {
                m = 1;
            }
            mask[i] = m;
            if (m) {
                if (x < box->x0) box->x0 = x;
                if (x > box->x1) box->x1 = x;
                if (y < box->y0) box->y0 = y;
                if (y > box->y1) box->y1 = y;
            }
        }
    }
}

int render_dither_look(const u32 *texels, int w, int h, u8 *flags, dither_counts *counts, u8 *mask,
                       u32 *filled, alpha_box *box) {
    // Cleared before the size test, so a refused area still leaves defined counts. The mask,
    // filled and box outputs are written only after the rules accept.
    std::memset(counts, 0, sizeof *counts);
    if (w <= 0 || h <= 0 || static_cast<s64>(w) * h > 4096) return 0;
    if (!render_dither_rules(texels, w, h, 0, flags, counts)) return 0;
    render_dither_see(texels, w, h, flags, counts, mask, filled, box);
    return 1;
}

int render_dither_classify(const u32 *texels, int w, int h, u8 *mask, u32 *filled, alpha_box *box) {
    if (w <= 0 || h <= 0 || static_cast<s64>(w) * h > 4096) return 0;
    // Sized for the largest area admitted above, such as 64 x 64.
    u8 flags[4096];
    dither_counts counts;
    return render_dither_look(texels, w, h, flags, &counts, mask, filled, box);
}

// Runs the same rules on one 8 x 8 cell of byte dots, with edge holes on. see and holes take one
// byte a row, fill one byte a dot; none is touched when 0 is returned.
int render_dither_cell(const u8 *cell, u8 *see, u8 *holes, u8 *fill) {
    u32 tex[64], filled[64];
    u8 flags[64], mask[64];
    dither_counts c;
    alpha_box box;
    for (int i = 0; i < 64; i++) tex[i] = cell[i];
    if (!render_dither_rules(tex, 8, 8, 1, flags, &c)) return 0;
    render_dither_see(tex, 8, 8, flags, &c, mask, filled, &box);
    std::memset(see, 0, 8);
    std::memset(holes, 0, 8);
    std::memset(fill, 0, 64);
    // The see-through mask also covers the holes; here they are kept apart with their fills.
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            const int i = 8 * y + x;
            // Column 0 is the lowest bit, so x = 3 gives 0x08.
            const u8 bit = static_cast<u8>(1u << x);
            if (flags[i] == DITHER_HOLE) {
                holes[y] |= bit;
                // Fill colours are copies of cell bytes, so the narrowing loses nothing.
                fill[i] = static_cast<u8>(filled[i]);
            } else if (mask[i]) {
                see[y] |= bit;
            }
        }
    }
    return 1;
}

// --- Join across pieces ----------------------------------------------------------------------

namespace {

// Limits the area of a group's box, not its shape: 160 x 160 and 320 x 80 both just fit.
constexpr int CANVAS = 25600;
constexpr int GROUPS = 16;
// Larger groups are still joined, but without the cache.
constexpr int GROUP_DESC = 48;
constexpr int GROUP_ADDS = 1024;
// Keeps member positions and labels within the u8 fields that hold them.
constexpr int GROUP_MAX = 255;

// One member of a cached group, compared byte for byte (padding zero).
struct join_member {
    // Stands for the texture in the comparison. Size, texels and own_dither are not compared, so a
    // change in any of them needs a different key.
    s64 key;
    s16 x, y, clip_x0, clip_y0, clip_x1, clip_y1; // relative to the group's box
    s32 color_group;
    u8 hflip, vflip;
    u8 pad[6];
};
static_assert(sizeof(join_member) == 32, "a member descriptor is 32 bytes");

struct join_stored {
    // Position within the group, not in the caller's array, so a stored result can be replayed
    // when the pieces have other indices.
    u8 slot;
    u8 kind;
    u16 texel;
    u32 color;
};

struct join_group {
    s32 members; // 0: empty
    s32 count;
    u32 stamp;
    join_member desc[GROUP_DESC];
    join_stored adds[GROUP_ADDS];
};

} // namespace

// Scratch planes and cache that a join call writes to, so calls running at the same time need one
// each.
struct dither_join {
    u32 canvas[CANVAS];
    u8 flags[CANVAS];
    u8 slot[CANVAS];
    u8 label[CANVAS];
    join_group cache[GROUPS];
    u32 clock;
};

dither_join *render_dither_join_new(void) {
    // Zeroed memory is a valid start: members 0 marks each cache entry empty. On failure the
    // result is null, for which the join returns 0.
    return static_cast<dither_join *>(std::calloc(1, sizeof(dither_join)));
}

namespace {

int find_root(dither_piece *p, int i) {
    int r = i;
    while (p[r].group != r) r = p[r].group;
    // Second walk points the whole chain at the root: 3 -> 2 -> 0 becomes 3 -> 0 and 2 -> 0.
    while (p[i].group != r) {
        const int next = p[i].group;
        p[i].group = r;
        i = next;
    }
    return r;
}

// Whether the covered rectangle of a comes within two dots of the dither box of b.
bool near_box(const dither_piece &a, const dither_piece &b) {
    // With clip_x1 = 10, a dither box starting at 12 is near and one at 13 is not. The s64 sums
    // cannot overflow.
    return s64(a.clip_x1) + 2 >= b.sbox_x0 && s64(b.sbox_x1) + 2 >= a.clip_x0 &&
           s64(a.clip_y1) + 2 >= b.sbox_y0 && s64(b.sbox_y1) + 2 >= a.clip_y0;
}

bool covers(const dither_piece &p, s32 X, s32 Y) {
    return X >= p.clip_x0 && X <= p.clip_x1 && Y >= p.clip_y0 && Y <= p.clip_y1;
}

// Texel index of framebuffer dot (X, Y) in piece p's texture, -1 outside the texture.
int texel_of(const dither_piece &p, s32 X, s32 Y) {
    const s64 dx = s64(X) - p.x, dy = s64(Y) - p.y;
    if (dx < 0 || dy < 0 || dx >= p.w || dy >= p.h) return -1;
    // A flipped piece reads backwards: with w = 8 the leftmost dot, dx = 0, maps to column 7.
    const s64 tx = p.hflip ? p.w - 1 - dx : dx;
    const s64 ty = p.vflip ? p.h - 1 - dy : dy;
    return static_cast<int>(tx + s64(p.w) * ty);
}

// Whether texel t of p is opaque with all four neighbours inside the texture empty.
bool lone_texel(const dither_piece &p, dither_get_fn get, int t) {
    if (!get(p.user, 0, t)) return false;
    const int x = t % p.w, y = t / p.w;
    if (x > 0 && get(p.user, 0, t - 1)) return false;
    if (x < p.w - 1 && get(p.user, 0, t + 1)) return false;
    if (y > 0 && get(p.user, 0, t - p.w)) return false;
    if (y < p.h - 1 && get(p.user, 0, t + p.w)) return false;
    return true;
}

} // namespace

// Groups pieces whose dithers share a parity and lie close together, paints each group on the
// canvas and runs the dither rules over the whole, so a pattern split between pieces is found.
// Writes dots (kind 0) and filled holes (kind 1) to adds, at most max, and returns their number.
int render_dither_join(dither_join *j, dither_piece *pc, int n, dither_get_fn get, dither_add *adds,
                       int max) {
    if (!j || n <= 1 || !pc || !get) return 0;

    for (int i = 0; i < n; i++) {
        dither_piece &p = pc[i];
        p.group = i;
        // Parity of the piece's checkerboard on screen. A flip adds w - 1 or h - 1 because it
        // mirrors the texel index: x = 3, y = 0, phase 0, flipped with w = 8 gives 10, so 0.
        // Unsigned sums keep the low bit right for negative positions.
        p.screen_phase =
            static_cast<s32>((u32(p.x) + u32(p.y) + u32(p.phase) + (p.hflip ? u32(p.w) - 1 : 0) +
                              (p.vflip ? u32(p.h) - 1 : 0)) &
                             1u);
        if (p.hflip) {
            // Mirroring swaps the ends of the box: x = 100, w = 16 and texels 2 to 5 give dots 110
            // to 113.
            p.sbox_x0 = p.x + p.w - 1 - p.tbox_x1;
            p.sbox_x1 = p.x + p.w - 1 - p.tbox_x0;
        } else {
            p.sbox_x0 = p.x + p.tbox_x0;
            p.sbox_x1 = p.x + p.tbox_x1;
        }
        if (p.vflip) {
            p.sbox_y0 = p.y + p.h - 1 - p.tbox_y1;
            p.sbox_y1 = p.y + p.h - 1 - p.tbox_y0;
        } else {
            p.sbox_y0 = p.y + p.tbox_y0;
            p.sbox_y1 = p.y + p.tbox_y1;
        }
    }
    for (int a = 0; a < n; a++) {
        for (int b = a + 1; b < n; b++) {
            if (pc[a].screen_phase != pc[b].screen_phase) continue;
            if (!near_box(pc[b], pc[a]) && !near_box(pc[a], pc[b])) continue;
            const int ra = find_root(pc, a), rb = find_root(pc, b);
            if (ra == rb) continue;
            // The lower index stays root, so a group's root is its first member; the loop below
            // relies on this when it searches from k upwards.
            if (ra < rb)
                pc[rb].group = ra;
            else
                pc[ra].group = rb;
        }
    }

    int written = 0;
    int mem[GROUP_MAX];
    for (int k = 0; k < n; k++) {
        if (find_root(pc, k) != k) continue;
        int m = 0;
        // Ascending order keeps the caller's drawing order for the painting.
        for (int i = k; i < n && m < GROUP_MAX; i++)
            if (find_root(pc, i) == k) mem[m++] = i;
        if (m < 2) continue;

        s32 bx0 = pc[mem[0]].clip_x0, by0 = pc[mem[0]].clip_y0;
        s32 bx1 = pc[mem[0]].clip_x1, by1 = pc[mem[0]].clip_y1;
        for (int i = 1; i < m; i++) {
            const dither_piece &p = pc[mem[i]];
            if (p.clip_x0 < bx0) bx0 = p.clip_x0;
            if (p.clip_y0 < by0) by0 = p.clip_y0;
            if (p.clip_x1 > bx1) bx1 = p.clip_x1;
            if (p.clip_y1 > by1) by1 = p.clip_y1;
        }
        const s64 bw64 = s64(bx1) - bx0 + 1, bh64 = s64(by1) - by0 + 1;
        if (bw64 <= 0 || bh64 <= 0 || bw64 * bh64 > CANVAS) continue;
        const int bw = static_cast<int>(bw64), bh = static_cast<int>(bh64);

        // Cache lookup.
        join_group *entry = nullptr;
        join_member desc[GROUP_DESC];
        if (m <= GROUP_DESC) {
            // Clears the padding too, which the byte comparison includes.
            std::memset(desc, 0, sizeof desc);
            for (int i = 0; i < m; i++) {
                const dither_piece &p = pc[mem[i]];
                join_member &d = desc[i];
                d.key = p.key;
                // Positions relative to the box let a group that moves as a whole still match its
                // entry.
                d.x = static_cast<s16>(p.x - bx0);
                d.y = static_cast<s16>(p.y - by0);
                d.clip_x0 = static_cast<s16>(p.clip_x0 - bx0);
                d.clip_y0 = static_cast<s16>(p.clip_y0 - by0);
                d.clip_x1 = static_cast<s16>(p.clip_x1 - bx0);
                d.clip_y1 = static_cast<s16>(p.clip_y1 - by0);
                d.color_group = p.color_group;
                d.hflip = static_cast<u8>(p.hflip ? 1 : 0);
                d.vflip = static_cast<u8>(p.vflip ? 1 : 0);
            }
            const size_t bytes = sizeof(join_member) * static_cast<size_t>(m);
            join_group *hit = nullptr;
            for (join_group &g : j->cache) {
                if (g.members == m && std::memcmp(g.desc, desc, bytes) == 0) {
                    hit = &g;
                    break;
                }
            }
            if (hit) {
                hit->stamp = ++j->clock;
                for (int i = 0; i < hit->count && written < max; i++) {
                    const join_stored &s = hit->adds[i];
                    adds[written++] = {static_cast<u16>(mem[s.slot]), s.texel, s.kind, s.color};
                }
                continue;
            }
            // Takes the entry with the lowest stamp, so unused ones, still at 0, go first. It is
            // marked empty at once because its adds are overwritten before the new result is known
            // to be complete.
            entry = &j->cache[0];
            for (join_group &g : j->cache)
                if (g.stamp < entry->stamp) entry = &g;
            entry->members = 0;
        }

        // Paint the members, later ones over earlier ones.
        u8 labels[GROUP_MAX];
        int next_label = 0;
        for (int i = 0; i < m; i++) {
            // Equal color_group values share a small label: 7, 9, 7 become 0, 1, 0.
            labels[i] = static_cast<u8>(next_label);
            bool found = false;
            for (int e = 0; e < i && !found; e++) {
                if (pc[mem[e]].color_group == pc[mem[i]].color_group) {
                    labels[i] = labels[e];
                    found = true;
                }
            }
            if (!found) next_label++;
        }
        // The slot and label planes are not cleared; their old values at empty dots do no harm,
        // since a neighbour counts in the fill only with an opaque or dither flag.
        std::memset(j->canvas, 0, sizeof(u32) * static_cast<size_t>(bw) * bh);
        for (int i = 0; i < m; i++) {
            const dither_piece &p = pc[mem[i]];
            // The covered rectangle lies inside the texture for every sound piece; dots outside
            // it are passed over rather than read past the texture.
            const s64 x0 = p.clip_x0 > p.x ? p.clip_x0 : p.x;
            const s64 y0 = p.clip_y0 > p.y ? p.clip_y0 : p.y;
            const s64 x1 = p.clip_x1 < s64(p.x) + p.w - 1 ? p.clip_x1 : s64(p.x) + p.w - 1;
            const s64 y1 = p.clip_y1 < s64(p.y) + p.h - 1 ? p.clip_y1 : s64(p.y) + p.h - 1;
            for (s64 Y = y0; Y <= y1; Y++) {
                for (s64 X = x0; X <= x1; X++) {
                    const int t = texel_of(p, static_cast<s32>(X), static_cast<s32>(Y));
                    const u32 v = static_cast<u32>(get(p.user, 0, t));
                    if (!v) continue;
                    const size_t c =
                        static_cast<size_t>(Y - by0) * bw + static_cast<size_t>(X - bx0);
                    j->canvas[c] = (v & 0xFFFFFFu) | (u32(labels[i]) << 24);
                    j->slot[c] = static_cast<u8>(i);
                    j->label[c] = labels[i];
                }
            }
        }

        if (!render_dither_rules(j->canvas, bw, bh, 0, j->flags, nullptr)) {
            // A refusal is stored as a result with no adds, so the same group is not painted
            // again.
            if (entry && written < max) {
                entry->members = m;
                std::memcpy(entry->desc, desc, sizeof(join_member) * static_cast<size_t>(m));
                entry->count = 0;
                entry->stamp = ++j->clock;
            }
            continue;
        }

        int produced = 0;
        for (int cy = 0; cy < bh && written < max; cy++) {
            for (int cx = 0; cx < bw && written < max; cx++) {
                const int c = cy * bw + cx;
                const u8 f = j->flags[c];
                const s32 X = bx0 + cx, Y = by0 + cy;
                int slot = -1, t = 0;
                u8 kind = 0;
                u32 color = 0;
                if (f & DITHER_DOT) {
                    const int s = j->slot[c];
                    const dither_piece &p = pc[mem[s]];
                    t = texel_of(p, X, Y);
                    // The dot belongs to the piece painted last there. A piece without its own
                    // dither must also show the texel alone in its own texture.
                    if (t < 0 || !get(p.user, 2, t)) continue;
                    if (!p.own_dither && !lone_texel(p, get, t)) continue;
                    slot = s;
                } else if (f == DITHER_HOLE) {
                    // An empty canvas dot is no hole if some covering piece reports it through get
                    // with 1.
                    bool drawn = false;
                    for (int i = 0; i < m && !drawn; i++) {
                        const dither_piece &p = pc[mem[i]];
                        if (!covers(p, X, Y)) continue;
                        const int tt = texel_of(p, X, Y);
                        if (tt >= 0 && get(p.user, 1, tt)) drawn = true;
                    }
                    if (drawn) continue;
                    // Searches from the topmost piece down for one that covers the hole and has a
                    // neighbour of its own colour group to take the fill from.
                    for (int i = m - 1; i >= 0; i--) {
                        const dither_piece &p = pc[mem[i]];
                        if (!covers(p, X, Y)) continue;
                        const int tt = texel_of(p, X, Y);
                        if (tt < 0) continue;
                        const u32 v =
                            render_dither_fill(j->canvas, j->flags, bw, bh, c, j->label, labels[i]);
                        if (!v) continue;
                        slot = i;
                        t = tt;
                        kind = 1;
                        // Removes the label from the top byte.
                        color = v & 0xFFFFFFu;
                        break;
                    }
                    if (slot < 0) continue;
                } else {
                    continue;
                }
                adds[written++] = {static_cast<u16>(mem[slot]), static_cast<u16>(t), kind, color};
                if (entry && produced < GROUP_ADDS)
                    entry->adds[produced] = {static_cast<u8>(slot), kind, static_cast<u16>(t),
                                             color};
                // Counts past GROUP_ADDS as well, so the test below can tell that the stored list
                // is incomplete.
                produced++;
            }
        }
        // Reaching max may have cut the scan short, so such a result is not kept.
        if (entry && produced <= GROUP_ADDS && written < max) {
            entry->members = m;
            std::memcpy(entry->desc, desc, sizeof(join_member) * static_cast<size_t>(m));
            entry->count = produced;
            entry->stamp = ++j->clock;
        }
    }
    return written;
}
