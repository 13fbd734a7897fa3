// Test-side encoders of TrueMotion 1 frames and DK3 ADPCM blocks.
#include "tests/support/tm1_enc.h"

#include "disc/dk3.h"

#include <cstdlib>

namespace {

#include "disc/tm1_tables.inc"

struct rng {
    u32 s;
    u32 next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    u32 below(u32 n) { return next() % n; }
};

// A code book as vectors of delta-pair bytes.
struct book {
    int pairs[256];
    u8 pair[256][4];
};

void read_book(int table, book &b) {
    const u8 *v = table == 1 ? s_tm1_vectors_1 : table == 2 ? s_tm1_vectors_2 : s_tm1_vectors_3;
    u32 at = 0;
    for (int i = 0; i < 256; i++) {
        int n = v[at++] / 2;
        b.pairs[i] = n;
        for (int k = 0; k < n; k++) b.pair[i][k] = v[at++];
    }
}

// The delta sets: luma (halved when used), chroma, fat luma, fat chroma.
const int s_luma[4][8] = {{0, -2, 2, -6, 6, -12, 12, -12},
                          {0, -2, 4, -6, 8, -12, 12, -12},
                          {4, -6, 20, -20, 46, -46, 94, -94},
                          {0, -4, 4, -16, 16, -36, 36, -80}};
const int s_chroma[4][8] = {{0, -1, 1, -2, 3, -4, 5, -4},
                            {0, -1, 1, -2, 3, -4, 5, -4},
                            {0, -4, 3, -16, 20, -32, 36, -32},
                            {0, -2, 2, -8, 8, -18, 18, -40}};
const int s_fat_luma[4][8] = {{0, -15, 50, -50, 115, -115, 235, -235},
                              {0, -15, 50, -50, 115, -115, 235, -235},
                              {0, -15, 50, -50, 115, -115, 235, -235},
                              {0, 40, 80, -76, 160, -154, 236, -236}};
const int s_fat_chroma[4][8] = {{0, -20, 15, -80, 100, -160, 180, -160},
                                {0, -20, 15, -80, 100, -160, 180, -160},
                                {0, -20, 15, -80, 100, -160, 180, -160},
                                {0, 40, 80, -76, 160, -154, 236, -236}};

int floor_half(int v) {
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

// One step of the frame's walk: a row start, a kept group, or a read of a delta.
enum { EV_ROW, EV_KEEP, EV_CHROMA, EV_LUMA1, EV_LUMA2 };
struct event {
    u8 kind;
    u8 s0; // the row is the first of its block
    int row, j, c, crow;
};

// The running predictors of the walk.
struct walk_state {
    int hh, hl, cb, cr;
};

struct undo_rec {
    int *at;
    int old;
};

struct model {
    int w;
    std::vector<int> *luma, *cb, *cr;
    int cstride;
    int set;
    std::vector<undo_rec> undo;
    long bad; // how far values left the comfortable range

    void put(int *at, int v) {
        undo.push_back({at, *at});
        *at = v;
    }
    // Distance outside the comfortable range, and a heavy cost for leaving the byte.
    static int cost(int v, int lo, int hi, int hard_lo, int hard_hi) {
        int c = v < lo ? lo - v : v > hi ? v - hi : 0;
        return c + (v < hard_lo || v > hard_hi ? 100000 : 0);
    }
    // Applies one event with the pair byte's deltas (plus a fat pair's, when fat >= 0).
    void apply(const event &e, walk_state &st, int pair, int fat) {
        int *L = luma->data();
        int *above = L + size_t(e.row) * size_t(w), *cur = above + w;
        switch (e.kind) {
        case EV_ROW: st = {0, 0, 0, 0}; return;
        case EV_KEEP:
            st.hh = cur[4 * e.j + 2] - above[4 * e.j + 2];
            st.hl = cur[4 * e.j + 3] - above[4 * e.j + 3];
            if (e.s0) {
                size_t a = size_t(e.crow) * size_t(cstride) + size_t(e.c);
                st.cb = (*cb)[a + size_t(cstride)] - (*cb)[a];
                st.cr = (*cr)[a + size_t(cstride)] - (*cr)[a];
            }
            return;
        case EV_CHROMA: {
            int lo = pair & 7, hi = pair >> 4 & 7;
            st.cb += s_chroma[set][hi] + (fat >= 0 ? s_fat_chroma[set][fat >> 4 & 7] : 0);
            st.cr += s_chroma[set][lo] + (fat >= 0 ? s_fat_chroma[set][fat & 7] : 0);
            size_t a = size_t(e.crow) * size_t(cstride) + size_t(e.c);
            put(&(*cb)[a + size_t(cstride)], (*cb)[a] + st.cb);
            put(&(*cr)[a + size_t(cstride)], (*cr)[a] + st.cr);
            bad += cost((*cb)[a + size_t(cstride)], -24, 24, -60, 60) +
                   cost((*cr)[a + size_t(cstride)], -24, 24, -60, 60);
            return;
        }
        default: {
            int lo = pair & 7, hi = pair >> 4 & 7;
            st.hh += floor_half(s_luma[set][hi]) + (fat >= 0 ? s_fat_luma[set][fat >> 4 & 7] : 0);
            st.hl += floor_half(s_luma[set][lo]) + (fat >= 0 ? s_fat_luma[set][fat & 7] : 0);
            int x = 4 * e.j + (e.kind == EV_LUMA2 ? 2 : 0);
            put(&cur[x], above[x] + st.hh);
            put(&cur[x + 1], above[x + 1] + st.hl);
            size_t a = size_t(e.crow + 1) * size_t(cstride) +
                       size_t(cstride == w / 2 ? 2 * e.j + (e.kind == EV_LUMA2) : e.j);
            for (int k = 0; k < 2; k++) {
                int v = cur[x + k];
                bad += cost(v, 64, 191, 0, 255) + cost(v + (*cb)[a], 0, 255, 0, 255) +
                       cost(v + (*cr)[a], 0, 255, 0, 255);
            }
            return;
        }
        }
    }
    void rollback(size_t mark) {
        while (undo.size() > mark) {
            *undo.back().at = undo.back().old;
            undo.pop_back();
        }
    }
};

// A continuation at the end of a vector: the next vector, or an escape to fat vector e
// (followed by the vector next when e's fat vector ends at once).
struct choice {
    int escape, e, next;
};

} // namespace

std::vector<u8> tm1_header(int compression, int delta_set, int vector_table, int width, int height,
                           int version, int header_type, int flags, int header_size, u8 next_byte) {
    u8 h[22] = {};
    h[0] = u8(compression);
    h[1] = u8(delta_set);
    h[2] = u8(vector_table);
    h[3] = u8(height);
    h[4] = u8(height >> 8);
    h[5] = u8(width);
    h[6] = u8(width >> 8);
    h[9] = u8(version);
    h[10] = u8(header_type);
    h[11] = u8(flags);
    int hs = header_size;
    std::vector<u8> out(size_t(hs > 1 ? hs : 1), 0);
    out[0] = u8(((hs >> 3) | (hs << 5)) & 0xFF);
    // h[i - 1] = byte[i] ^ byte[i + 1]: chained back from the first byte after the header.
    if (hs > 1) {
        out[size_t(hs - 1)] = u8(h[hs - 2] ^ next_byte);
        for (int i = hs - 2; i >= 1; i--) out[size_t(i)] = u8(h[i - 1] ^ out[size_t(i + 1)]);
    }
    return out;
}

std::vector<u8> tm1_encoder::frame(const tm1_enc_params &p) {
    book b;
    read_book(p.vector_table, b);
    rng r{p.seed * 2654435761u + 1};
    const int block_h = (p.compression == 10 || p.compression == 14) ? 4 : 2;
    const int narrow = p.compression >= 14;
    const int mask = block_h - 1;
    const int groups = p.width / 4;
    const int bits_row = (groups + 7) / 8;
    const bool inter = p.inter && !(p.extra_flags & 0x10);
    if (w_ != p.width || h_ != p.height) {
        w_ = p.width;
        h_ = p.height;
        luma_.assign(size_t(h_ + 1) * size_t(w_), 128);
        cb_.assign(size_t(h_ / 2 + 1) * size_t(w_ / 2), 0);
        cr_ = cb_;
        // The row above the picture is 0; a key frame's first row starts from it.
        for (int x = 0; x < w_; x++) luma_[size_t(x)] = 0;
    }
    std::vector<u8> bits;
    if (inter) {
        bits.resize(size_t(bits_row) * size_t(p.height / 4));
        for (size_t i = 0; i < bits.size(); i++) {
            u8 v = 0;
            for (int k = 0; k < 8; k++)
                if (int(r.below(1000)) < p.keep_per_mille) v = u8(v | (1 << k));
            bits[i] = v;
        }
    }
    // The walk of the frame, in the decoder's order.
    std::vector<event> ev;
    int bit_row = -1;
    for (int n = p.height; n >= 1; n--) {
        int s = n & mask, row = p.height - n, crow = row / block_h;
        if (inter && s == 0 && (mask != 1 || (n & 2) == 0)) bit_row++;
        ev.push_back({EV_ROW, 0, row, 0, 0, crow});
        for (int j = 0; j < groups; j++) {
            u8 s0 = s == 0;
            if (inter && bit_row >= 0 &&
                (bits[size_t(bit_row * bits_row + j / 8)] >> (j % 8) & 1)) {
                ev.push_back({EV_KEEP, s0, row, j, narrow ? 2 * j + 1 : j, crow});
                continue;
            }
            if (s0) {
                ev.push_back({EV_CHROMA, 1, row, j, narrow ? 2 * j : j, crow});
                ev.push_back({EV_LUMA1, 1, row, j, 0, crow});
                if (narrow) ev.push_back({EV_CHROMA, 1, row, j, 2 * j + 1, crow});
            } else {
                ev.push_back({EV_LUMA1, 0, row, j, 0, crow});
            }
            ev.push_back({EV_LUMA2, u8(s0), row, j, 0, crow});
        }
    }
    // Key frames start from a black row above; the row above is always 0.
    model m{w_, &luma_, &cb_, &cr_, narrow ? w_ / 2 : groups, p.delta_set, {}, 0};
    const int guard = p.in_range;
    walk_state st{0, 0, 0, 0};
    size_t at = 0;    // next event
    int pending = -1; // pair byte of the read that ends the current vector (not applied yet)
    const size_t nev = ev.size();
    bool tail = false;
    // Runs vector v from entry k: applies its reads until the one that ends it, which is left
    // pending (or applied too when it is the frame's last read). Returns the new at.
    auto run_vector = [&](int v, int k, size_t from, walk_state &s, int &pend) {
        size_t i = from;
        for (; i < nev; i++) {
            if (ev[i].kind <= EV_KEEP) {
                m.apply(ev[i], s, 0, -1);
                continue;
            }
            int pair = k < b.pairs[v] ? b.pair[v][k] : 0;
            bool ends = k == b.pairs[v] - 1;
            k++;
            if (ends) {
                pend = pair;
                size_t t = i + 1;
                while (t < nev && ev[t].kind <= EV_KEEP) t++;
                if (t == nev) {
                    // The frame's last read ends a vector: the decoder still reads the byte
                    // after it.
                    m.apply(ev[i], s, pair, -1);
                    pend = -1;
                    tail = true;
                    return nev;
                }
                return i;
            }
            m.apply(ev[i], s, pair, -1);
        }
        pend = -1;
        return i;
    };
    // Tries a continuation from the pending read; returns the values it put out of range and
    // leaves it applied (the caller rolls back).
    auto attempt = [&](const choice &c, walk_state &s, size_t &pos, int &pend, bool look) {
        long before = m.bad;
        size_t i = pos;
        if (pend >= 0 && i < nev) {
            int fat = c.escape ? b.pair[c.e][0] : -1;
            m.apply(ev[i], s, pend, fat);
            i++;
        }
        if (c.escape) {
            if (b.pairs[c.e] == 1)
                pos = run_vector(c.next, 0, i, s, pend);
            else
                pos = run_vector(c.e, 1, i, s, pend);
        } else {
            pos = run_vector(c.next, 0, i, s, pend);
        }
        // The read left pending counts too, at its value without an escape.
        if (look && pend >= 0 && pos < nev) {
            walk_state t = s;
            m.apply(ev[pos], t, pend, -1);
        }
        return long(m.bad - before);
    };
    auto random_choice = [&](bool first) {
        choice c{0, 0, 0};
        if (!first && int(r.below(1000)) < p.escape_per_mille) {
            c.escape = 1;
            c.e = int(r.below(256));
            c.next = int(r.below(256));
        } else {
            c.next = first ? int(r.below(256)) : 1 + int(r.below(255));
        }
        return c;
    };
    std::vector<u8> idx;
    bool first = true;
    while (at < nev || first) {
        choice best{0, 0, 1};
        long long best_bad = 1LL << 40;
        // Random candidates first; then every vector, and while a value would still leave its
        // byte, every escape.
        for (int tries = 0; tries < 60 + 255 + 256; tries++) {
            if (best_bad == 0 || (tries >= 60 + 255 && (best_bad < 100000 || first))) break;
            choice c = tries < 60 || !guard ? random_choice(first)
                       : tries < 60 + 255   ? choice{0, 0, tries - 60 + 1}
                                            : choice{1, tries - 60 - 255, 1};
            walk_state s = st;
            size_t pos = at, mark = m.undo.size();
            int pend = pending;
            long bad = attempt(c, s, pos, pend, true);
            m.rollback(mark);
            if (bad < best_bad) best = c, best_bad = bad;
            if (!guard) break;
        }
        size_t mark = m.undo.size();
        attempt(best, st, at, pending, false);
        m.undo.resize(mark);
        if (first) {
            idx.push_back(u8(best.next));
        } else if (best.escape) {
            idx.push_back(0);
            idx.push_back(u8(best.e));
            if (b.pairs[best.e] == 1) idx.push_back(u8(best.next));
        } else {
            idx.push_back(u8(best.next));
        }
        first = false;
        if (pending < 0) break;
    }
    if (tail) idx.push_back(1);
    std::vector<u8> body = bits;
    body.insert(body.end(), idx.begin(), idx.end());
    std::vector<u8> out =
        tm1_header(p.compression, p.delta_set, p.vector_table, p.width, p.height, 2, p.header_type,
                   (p.inter ? 0x08 : 0) | p.extra_flags, 21, body[0]);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

u32 dk3_block_data_bytes(u32 frames) {
    return ((frames * 3 + 1) / 2 + 1) / 2;
}

namespace {

const int s_change[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Picks the nibble that brings the predictor closest to target, and applies it.
u32 ima_encode(int &pred, int &index, int target) {
    int step = dk3_step_sizes[index];
    u32 best = 0;
    int best_err = 1 << 30, best_pred = pred;
    for (u32 nib = 0; nib < 16; nib++) {
        int mag = (step * int(2 * (nib & 7) + 1)) >> 3;
        int v = pred + ((nib & 8) ? -mag : mag);
        int err = abs(v - target);
        if (err < best_err) best_err = err, best = nib, best_pred = v;
    }
    pred = best_pred;
    index += s_change[best & 7];
    index = index < 0 ? 0 : index > 88 ? 88 : index;
    return best;
}

} // namespace

std::vector<u8> dk3_encode_block(const s16 *stereo, u32 frames) {
    std::vector<u8> out(16 + dk3_block_data_bytes(frames) + 1, 0);
    int sum = frames ? (stereo[0] + stereo[1]) / 2 : 0;
    int diff = frames ? (stereo[0] - stereo[1]) / 2 : 0;
    int si = 20, di = 20;
    out[6] = u8(frames);
    out[7] = u8(frames >> 8);
    out[8] = u8(frames >> 16);
    out[9] = u8(frames >> 24);
    out[10] = u8(sum), out[11] = u8(sum >> 8);
    out[12] = u8(diff), out[13] = u8(diff >> 8);
    out[14] = u8(si), out[15] = u8(di);
    u32 k = 0;
    auto put = [&](u32 nib) {
        out[16 + k / 2] = u8(out[16 + k / 2] | (k & 1 ? nib << 4 : nib));
        k++;
    };
    for (u32 i = 0; i < frames; i++) {
        int l = stereo[2 * i], rr = stereo[2 * i + 1];
        put(ima_encode(sum, si, (l + rr) / 2));
        if ((i & 1) == 0) put(ima_encode(diff, di, (l - rr) / 2));
    }
    return out;
}
