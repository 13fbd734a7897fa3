// Zstandard decoder for the streams of "cdzs" CHD hunks: whole input into an exact-size buffer.
#include "disc/chd_codec.h"

#include "host/le_bytes.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 BLOCK_MAX = 131072;
constexpr u32 LIT_SLACK = 32; // wide literal copies may read this far past the last literal

constexpr u32 LL_MAX = 35, OF_MAX = 31, ML_MAX = 52;
constexpr u32 LL_LOG_MAX = 9, OF_LOG_MAX = 8, ML_LOG_MAX = 9;

constexpr s16 k_pre_ll[36] = {4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1,  1,  2,  2,
                              2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
constexpr s16 k_pre_ml[53] = {1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1,  1,  1,  1,  1,  1,  1, 1,
                              1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1,  1,  1,  1, 1,
                              1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};
constexpr s16 k_pre_of[29] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1,  1,  1,  1,  1, 1,
                              1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};
constexpr u32 k_ll_base[36] = {0,  1,  2,   3,   4,   5,    6,    7,    8,    9,     10,    11,
                               12, 13, 14,  15,  16,  18,   20,   22,   24,   28,    32,    40,
                               48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
constexpr u8 k_ll_bits[36] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  1,  1,
                              1, 1, 2, 2, 3, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr u32 k_ml_base[53] = {
    3,  4,  5,  6,  7,  8,  9,  10,  11,  12,  13,   14,   15,   16,   17,    18,    19,   20,
    21, 22, 23, 24, 25, 26, 27, 28,  29,  30,  31,   32,   33,   34,   35,    37,    39,   41,
    43, 47, 51, 59, 67, 83, 99, 131, 259, 515, 1027, 2051, 4099, 8195, 16387, 32771, 65539};
constexpr u8 k_ml_bits[53] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0, 0,
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  1,  1,  1, 1,
                              2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr u32 k_did_size[4] = {0, 1, 2, 4};

// Sequence decoding table entry: the next state is next + (nbits bits); the value is
// base + (extra bits).
struct seq_entry {
    u16 next;
    u8 nbits;
    u8 extra;
    u32 base;
};

struct seq_table {
    seq_entry e[512];
};

enum seq_kind { SK_LL, SK_OF, SK_ML };

inline u32 highbit(u32 v) {
    return 31 - u32(__builtin_clz(v));
}

// Reader of a bit stream read backward from its last byte, whose highest set bit marks the
// start. The next bit is the top bit of c; k counts the valid bits in c and goes negative once
// bits past the start of the stream (read as zeros) have been taken.
struct back_bits {
    u64 c;
    s32 k;
    const u8 *p; // bytes [start, p) are not yet in c
    const u8 *start;
};

inline void bb_reload(back_bits &b) {
    if (b.k > 56) return;
    if (b.p - b.start >= 8) {
        b.c |= le64_load(b.p - 8) >> b.k;
        u32 n = u32(63 - b.k) >> 3;
        b.p -= n;
        b.k += s32(n * 8);
        return;
    }
    while (b.k >= 0 && b.k <= 56 && b.p > b.start) {
        b.p--;
        b.c |= u64(*b.p) << (56 - b.k);
        b.k += 8;
    }
}

// Reload with 8 bytes known to be left before p.
inline void bb_reload_fast(back_bits &b) {
    b.c |= le64_load(b.p - 8) >> b.k;
    u32 n = u32(63 - b.k) >> 3;
    b.p -= n;
    b.k += s32(n * 8);
}

inline u32 bb_read(back_bits &b, u32 n) {
    u32 v = u32((b.c >> 1) >> (63 - n));
    b.c <<= n;
    b.k -= s32(n);
    return v;
}

// 1 when the stream is usable: not empty and its last byte holds the start mark.
inline int bb_init(back_bits &b, const u8 *start, u32 len) {
    if (len == 0 || start[len - 1] == 0) return 0;
    b.c = 0;
    b.k = 0;
    b.p = start + len;
    b.start = start;
    bb_reload(b);
    u32 pad = 8 - highbit(start[len - 1]);
    b.c <<= pad;
    b.k -= s32(pad);
    return 1;
}

inline bool bb_overrun(const back_bits &b) {
    return b.p == b.start && b.k < 0;
}
inline bool bb_done(const back_bits &b) {
    return b.p == b.start && b.k == 0;
}

// Reads an FSE distribution (forward, LSB-first). Returns the bytes used, 0 on a fault.
u32 read_dist(const u8 *p, u32 avail, s16 *norm, u32 max_sym, u32 max_log, u32 &log_out,
              u32 &nsym_out) {
    if (avail == 0) return 0;
    u64 bitpos = 0;
    auto peek = [&](u32 n) -> u32 {
        u32 v = 0;
        for (u32 i = 0; i < n; i++) {
            u64 at = bitpos + i;
            if ((at >> 3) < avail) v |= u32((p[at >> 3] >> (at & 7)) & 1) << i;
        }
        return v;
    };
    u32 log = peek(4) + 5;
    bitpos += 4;
    if (log > max_log) return 0;
    s32 remaining = s32(1u << log) + 1;
    s32 threshold = s32(1u << log);
    u32 nb = log + 1;
    u32 sym = 0;
    while (remaining > 1) {
        if (sym > max_sym) return 0;
        s32 max = 2 * threshold - 1 - remaining;
        s32 v = s32(peek(nb));
        s32 val;
        if ((v & (threshold - 1)) < max) {
            val = v & (threshold - 1);
            bitpos += nb - 1;
        } else {
            val = v & (2 * threshold - 1);
            if (val >= threshold) val -= max;
            bitpos += nb;
        }
        s32 prob = val - 1;
        norm[sym++] = s16(prob);
        remaining -= prob < 0 ? 1 : prob;
        if (prob == 0) {
            for (;;) {
                u32 rep = peek(2);
                bitpos += 2;
                for (u32 i = 0; i < rep; i++) {
                    if (sym > max_sym) return 0;
                    norm[sym++] = 0;
                }
                if (rep != 3) break;
            }
        }
        while (remaining < threshold) {
            nb--;
            threshold >>= 1;
        }
    }
    if (remaining != 1 || bitpos > u64(avail) * 8) return 0;
    for (u32 i = sym; i <= max_sym; i++) norm[i] = 0;
    log_out = log;
    nsym_out = sym;
    return u32((bitpos + 7) >> 3);
}

// Spreads a distribution over its decoding table: symbols of each cell and the state numbers.
// Returns 0 when the distribution does not fill the table.
int spread(const s16 *norm, u32 nsym, u32 log, u8 *cell_sym, u16 *cell_x) {
    u32 size = 1u << log;
    s32 high = s32(size) - 1;
    u16 next[256];
    for (u32 s = 0; s < nsym; s++) {
        if (norm[s] == -1) {
            if (high < 0) return 0;
            cell_sym[high--] = u8(s);
            next[s] = 1;
        } else {
            next[s] = u16(norm[s]);
        }
    }
    u32 pos = 0, step = (size >> 1) + (size >> 3) + 3, mask = size - 1;
    for (u32 s = 0; s < nsym; s++) {
        for (s32 i = 0; i < norm[s]; i++) {
            cell_sym[pos] = u8(s);
            do pos = (pos + step) & mask;
            while (s32(pos) > high);
        }
    }
    if (pos != 0) return 0;
    for (u32 u = 0; u < size; u++) cell_x[u] = next[cell_sym[u]]++;
    return 1;
}

// The value part of a table entry for a symbol.
inline void set_value(seq_entry &e, seq_kind kind, u32 s) {
    if (kind == SK_LL) {
        e.extra = k_ll_bits[s];
        e.base = k_ll_base[s];
    } else if (kind == SK_ML) {
        e.extra = k_ml_bits[s];
        e.base = k_ml_base[s];
    } else {
        e.extra = u8(s);
        e.base = 1u << s;
    }
}

int build_seq(seq_entry *t, const s16 *norm, u32 nsym, u32 log, seq_kind kind) {
    u8 cell_sym[512];
    u16 cell_x[512];
    if (!spread(norm, nsym, log, cell_sym, cell_x)) return 0;
    u32 size = 1u << log;
    for (u32 u = 0; u < size; u++) {
        u32 x = cell_x[u];
        u32 nb = log - highbit(x);
        t[u].nbits = u8(nb);
        t[u].next = u16((x << nb) - size);
        set_value(t[u], kind, cell_sym[u]);
    }
    return 1;
}

// Huffman decoding table entry: code length << 8 | symbol.
typedef u16 huf_entry;

} // namespace

struct chd_zstd_dec {
    seq_table ll, of, ml;                // tables set by this frame's blocks
    seq_table pre_ll, pre_of, pre_ml;    // the predefined tables
    const seq_entry *t_ll, *t_of, *t_ml; // current tables (null: none yet in this frame)
    u32 log_ll, log_of, log_ml;
    huf_entry huf[2048];
    u32 huf_log; // 0: no table yet in this frame
    u32 rep[3];
    u8 lit[BLOCK_MAX + LIT_SLACK];
};

namespace {

// Reads the Huffman description at p; returns the bytes used, 0 on a fault.
u32 read_huffman(chd_zstd_dec *d, const u8 *p, u32 avail) {
    if (avail == 0) return 0;
    u8 w[256];
    u32 n = 0;
    u32 used;
    u32 hb = p[0];
    if (hb >= 128) {
        n = hb - 127;
        used = 1 + (n + 1) / 2;
        if (used > avail) return 0;
        for (u32 i = 0; i < n; i++) w[i] = u8(i & 1 ? p[1 + i / 2] & 15 : p[1 + i / 2] >> 4);
    } else {
        used = 1 + hb;
        if (used > avail) return 0;
        s16 norm[256];
        u32 log, nsym;
        u32 dl = read_dist(p + 1, hb, norm, 255, 6, log, nsym);
        if (!dl) return 0;
        u8 cell_sym[64];
        u16 cell_x[64];
        if (!spread(norm, nsym, log, cell_sym, cell_x)) return 0;
        u8 t_sym[64], t_nb[64];
        u16 t_next[64];
        for (u32 u = 0; u < (1u << log); u++) {
            u32 nb = log - highbit(cell_x[u]);
            t_sym[u] = cell_sym[u];
            t_nb[u] = u8(nb);
            t_next[u] = u16((u32(cell_x[u]) << nb) - (1u << log));
        }
        back_bits b;
        if (!bb_init(b, p + 1 + dl, hb - dl)) return 0;
        bb_reload(b);
        u32 st[2];
        st[0] = bb_read(b, log);
        bb_reload(b);
        st[1] = bb_read(b, log);
        // Two states take turns; once an update reads past the start, the other state's
        // symbol is the last weight.
        for (u32 turn = 0;; turn ^= 1) {
            if (n >= 255) return 0;
            w[n++] = t_sym[st[turn]];
            bb_reload(b);
            st[turn] = t_next[st[turn]] + bb_read(b, t_nb[st[turn]]);
            if (bb_overrun(b)) {
                if (n >= 255) return 0;
                w[n++] = t_sym[st[turn ^ 1]];
                break;
            }
        }
    }
    // Symbols per weight. FSE-coded weights may be any byte: above 11 they are refused.
    u32 count[12] = {}, big = 0;
    for (u32 i = 0; i < n; i++) {
        big |= (u32(w[i]) + 4) >> 4;
        count[w[i] < 12 ? w[i] : 0]++;
    }
    u32 total = 0;
    for (u32 wt = 1; wt <= 11; wt++) total += count[wt] << (wt - 1);
    if (big || total == 0) return 0;
    u32 log = highbit(total) + 1;
    if (log > 11) return 0;
    u32 rest = (1u << log) - total;
    if (rest & (rest - 1)) return 0;
    u32 last = highbit(rest) + 1;
    w[n++] = u8(last);
    count[last]++;
    // Symbols sorted by weight, then symbol; the cells go in that order (longest codes first).
    u32 pos[12];
    pos[0] = 0;
    for (u32 wt = 0; wt < 11; wt++) pos[wt + 1] = pos[wt] + count[wt];
    u8 sorted[256];
    for (u32 i = 0; i < n; i++) sorted[pos[w[i]]++] = u8(i);
    huf_entry *cell = d->huf;
    u32 k = count[0];
    for (u32 wt = 1; wt <= log; wt++) {
        u32 cells = 1u << (wt - 1);
        u32 len = log + 1 - wt;
        for (u32 end = k + count[wt]; k < end; k++) {
            huf_entry e = huf_entry((len << 8) | sorted[k]);
            if (cells == 1) {
                cell[0] = e;
            } else if (cells == 2) {
                cell[0] = cell[1] = e;
            } else {
                u64 four = e * 0x0001000100010001ull;
                for (u32 j = 0; j < cells; j += 4) memcpy(cell + j, &four, 8);
            }
            cell += cells;
        }
    }
    d->huf_log = log;
    return used;
}

inline u32 huf_decode(back_bits &b, const huf_entry *t, u32 log) {
    huf_entry e = t[b.c >> (64 - log)];
    u32 nb = e >> 8;
    b.c <<= nb;
    b.k -= s32(nb);
    return e & 0xFF;
}

// Decodes one Huffman stream into out[0 .. n); it must end exactly at its start mark.
int huf_stream(const huf_entry *t, u32 log, const u8 *src, u32 len, u8 *out, u32 n) {
    back_bits b;
    if (!bb_init(b, src, len)) return 0;
    u32 i = 0;
    // Five codes of at most 11 bits fit in the 57 bits a reload leaves.
    while (n - i >= 5 && b.p - b.start >= 8) {
        bb_reload(b);
        out[i] = u8(huf_decode(b, t, log));
        out[i + 1] = u8(huf_decode(b, t, log));
        out[i + 2] = u8(huf_decode(b, t, log));
        out[i + 3] = u8(huf_decode(b, t, log));
        out[i + 4] = u8(huf_decode(b, t, log));
        i += 5;
    }
    for (; i < n; i++) {
        bb_reload(b);
        out[i] = u8(huf_decode(b, t, log));
    }
    return bb_done(b);
}

int huf_4streams(const huf_entry *t, u32 log, const u8 *src, u32 len, u8 *out, u32 n) {
    if (len < 6) return 0;
    u32 s1 = le16_load(src), s2 = le16_load(src + 2), s3 = le16_load(src + 4);
    u32 used = 6 + s1 + s2 + s3;
    if (used >= len) return 0;
    u32 s4 = len - used;
    u32 seg = (n + 3) / 4;
    if (3 * seg > n) return 0;
    const u8 *p = src + 6;
    back_bits b[4];
    if (!bb_init(b[0], p, s1) || !bb_init(b[1], p + s1, s2) || !bb_init(b[2], p + s1 + s2, s3) ||
        !bb_init(b[3], p + s1 + s2 + s3, s4))
        return 0;
    u8 *o[4] = {out, out + seg, out + 2 * seg, out + 3 * seg};
    u32 cnt[4] = {seg, seg, seg, n - 3 * seg};
    // All four streams in step, five codes each per reload, for as many rounds as every
    // stream surely has 8 bytes left for a reload (a round takes at most 7).
    u32 i = 0;
    for (;;) {
        u32 rounds = (cnt[3] - i) / 5; // the last segment is the shortest
        for (u32 s = 0; s < 4; s++) {
            ptrdiff_t left = b[s].p - b[s].start;
            u32 r = left < 8 ? 0 : u32(left - 8) / 7 + 1;
            if (r < rounds) rounds = r;
        }
        if (!rounds) break;
        // Local copies stay in registers: the byte stores could otherwise alias them.
        back_bits b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3];
        u8 *o0 = o[0] + i, *o1 = o[1] + i, *o2 = o[2] + i, *o3 = o[3] + i;
        i += 5 * rounds;
        do {
            bb_reload_fast(b0);
            bb_reload_fast(b1);
            bb_reload_fast(b2);
            bb_reload_fast(b3);
            for (u32 r = 0; r < 5; r++) {
                o0[r] = u8(huf_decode(b0, t, log));
                o1[r] = u8(huf_decode(b1, t, log));
                o2[r] = u8(huf_decode(b2, t, log));
                o3[r] = u8(huf_decode(b3, t, log));
            }
            o0 += 5;
            o1 += 5;
            o2 += 5;
            o3 += 5;
        } while (--rounds);
        b[0] = b0;
        b[1] = b1;
        b[2] = b2;
        b[3] = b3;
    }
    for (u32 s = 0; s < 4; s++) {
        for (u32 j = i; j < cnt[s]; j++) {
            bb_reload(b[s]);
            o[s][j] = u8(huf_decode(b[s], t, log));
        }
        if (!bb_done(b[s])) return 0;
    }
    return 1;
}

// Reads the literals section of a compressed block into d->lit. Returns the bytes used, 0 on
// a fault; lit_n receives the number of literals.
u32 read_literals(chd_zstd_dec *d, const u8 *p, u32 avail, u32 &lit_n) {
    if (avail == 0) return 0;
    u32 type = p[0] & 3, sf = (p[0] >> 2) & 3;
    if (type < 2) {
        u32 hdr, size;
        if (sf == 0 || sf == 2) {
            hdr = 1;
            size = p[0] >> 3;
        } else if (sf == 1) {
            hdr = 2;
            if (avail < 2) return 0;
            size = (p[0] >> 4) | (u32(p[1]) << 4);
        } else {
            hdr = 3;
            if (avail < 3) return 0;
            size = (p[0] >> 4) | (u32(p[1]) << 4) | (u32(p[2]) << 12);
        }
        if (size > BLOCK_MAX) return 0;
        lit_n = size;
        if (type == 0) {
            if (size > avail - hdr) return 0;
            memcpy(d->lit, p + hdr, size);
            return hdr + size;
        }
        if (avail - hdr < 1) return 0;
        memset(d->lit, p[hdr], size);
        return hdr + 1;
    }
    u32 hdr, regen, comp, streams;
    if (sf < 2) {
        hdr = 3;
        if (avail < 3) return 0;
        u32 h = u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16);
        regen = (h >> 4) & 0x3FF;
        comp = (h >> 14) & 0x3FF;
        streams = sf == 0 ? 1 : 4;
    } else if (sf == 2) {
        hdr = 4;
        if (avail < 4) return 0;
        u32 h = le32_load(p);
        regen = (h >> 4) & 0x3FFF;
        comp = h >> 18;
        streams = 4;
    } else {
        hdr = 5;
        if (avail < 5) return 0;
        u32 h = le32_load(p);
        regen = (h >> 4) & 0x3FFFF;
        comp = (h >> 22) | (u32(p[4]) << 10);
        streams = 4;
    }
    if (regen > BLOCK_MAX || comp > avail - hdr) return 0;
    const u8 *src = p + hdr;
    u32 len = comp;
    if (type == 2) {
        u32 h = read_huffman(d, src, len);
        if (!h) return 0;
        src += h;
        len -= h;
    } else if (!d->huf_log) {
        return 0; // treeless literals need a table from an earlier block of this frame
    }
    int ok = streams == 1 ? huf_stream(d->huf, d->huf_log, src, len, d->lit, regen)
                          : huf_4streams(d->huf, d->huf_log, src, len, d->lit, regen);
    if (!ok) return 0;
    lit_n = regen;
    return hdr + comp;
}

// Sets one sequence table from its mode; returns the bytes used (possibly 0), -1 on a fault.
s32 read_seq_table(chd_zstd_dec *d, u32 mode, seq_kind kind, const u8 *p, u32 avail) {
    const seq_entry **cur = kind == SK_LL ? &d->t_ll : kind == SK_OF ? &d->t_of : &d->t_ml;
    u32 *log = kind == SK_LL ? &d->log_ll : kind == SK_OF ? &d->log_of : &d->log_ml;
    seq_table &own = kind == SK_LL ? d->ll : kind == SK_OF ? d->of : d->ml;
    u32 max_sym = kind == SK_LL ? LL_MAX : kind == SK_OF ? OF_MAX : ML_MAX;
    u32 max_log = kind == SK_LL ? LL_LOG_MAX : kind == SK_OF ? OF_LOG_MAX : ML_LOG_MAX;
    switch (mode) {
    case 0:
        *cur = kind == SK_LL ? d->pre_ll.e : kind == SK_OF ? d->pre_of.e : d->pre_ml.e;
        *log = kind == SK_OF ? 5 : 6;
        return 0;
    case 1: {
        if (avail < 1 || p[0] > max_sym) return -1;
        // A one-cell table of log 0: the state never changes.
        own.e[0].nbits = 0;
        own.e[0].next = 0;
        set_value(own.e[0], kind, p[0]);
        *cur = own.e;
        *log = 0;
        return 1;
    }
    case 2: {
        s16 norm[64];
        u32 lg, nsym;
        u32 used = read_dist(p, avail, norm, max_sym, max_log, lg, nsym);
        if (!used || !build_seq(own.e, norm, nsym, lg, kind)) return -1;
        *cur = own.e;
        *log = lg;
        return s32(used);
    }
    default:
        if (!*cur) return -1; // repeat needs a table from an earlier block of this frame
        return 0;
    }
}

inline void copy16(u8 *d, const u8 *s) {
    memcpy(d, s, 16);
}

struct seq {
    u32 ll, ml, offset;
};

// Sequence decoding state: the bit stream, the three states and the repeat offsets.
struct seq_reader {
    back_bits b;
    const seq_entry *tll, *tof, *tml;
    u32 sll, sof, sml;
    u32 rep0, rep1, rep2;
};

// Decodes the next sequence; last: no state update follows. An offset of 0 is a fault left
// for the caller to see.
inline __attribute__((always_inline)) seq next_seq(seq_reader &r, bool last) {
    bb_reload(r.b);
    const seq_entry eo = r.tof[r.sof], em = r.tml[r.sml], el = r.tll[r.sll];
    u32 offval = eo.base + bb_read(r.b, eo.extra);
    u32 ml = em.base + bb_read(r.b, em.extra);
    if (eo.extra + em.extra + el.extra > 30) bb_reload(r.b);
    u32 ll = el.base + bb_read(r.b, el.extra);
    u32 offset;
    if (offval > 3) {
        offset = offval - 3;
        r.rep2 = r.rep1;
        r.rep1 = r.rep0;
        r.rep0 = offset;
    } else {
        u32 idx = offval - 1 + (ll == 0);
        if (idx == 0) {
            offset = r.rep0;
        } else if (idx == 1) {
            offset = r.rep1;
            r.rep1 = r.rep0;
            r.rep0 = offset;
        } else {
            offset = idx == 2 ? r.rep2 : r.rep0 - 1;
            r.rep2 = r.rep1;
            r.rep1 = r.rep0;
            r.rep0 = offset;
        }
    }
    if (!last) {
        r.sll = el.next + bb_read(r.b, el.nbits);
        r.sml = em.next + bb_read(r.b, em.nbits);
        r.sof = eo.next + bb_read(r.b, eo.nbits);
    }
    return seq{ll, ml, offset};
}

// Copies a sequence's literals and match into the output after checking every bound.
inline __attribute__((always_inline)) int
exec_seq(const seq &q, u8 *&op, u8 *oend, const u8 *fstart, const u8 *&lp, const u8 *lend) {
    u32 ll = q.ll, ml = q.ml, offset = q.offset;
    if (offset == 0 || ll > size_t(lend - lp)) return 0;
    size_t room = size_t(oend - op);
    if (size_t(ll) + ml > room) return 0;
    if (offset > size_t(op - fstart) + ll) return 0;
    if (room - ll - ml >= 32) {
        // Wide copies: up to 15 bytes past the sequence's end, which later writes cover; the
        // literal buffer has slack past its last literal.
        copy16(op, lp);
        for (u32 j = 16; j < ll; j += 16) copy16(op + j, lp + j);
        op += ll;
        lp += ll;
        u8 *m = op;
        const u8 *s = op - offset;
        if (offset >= 16) {
            copy16(m, s);
            for (u32 j = 16; j < ml; j += 16) copy16(m + j, s + j);
        } else if (offset >= 8) {
            for (u32 j = 0; j < ml; j += 8) memcpy(m + j, s + j, 8);
        } else {
            // Short period: lay down the first whole periods of at least 8 bytes one by one,
            // then copy 8 bytes at a time from that far back.
            static constexpr u8 k_span[8] = {0, 8, 8, 9, 8, 10, 12, 14};
            u32 span = k_span[offset], head = ml < span ? ml : span;
            for (u32 j = 0; j < head; j++) m[j] = s[j];
            for (u32 j = head; j < ml; j += 8) memcpy(m + j, m + j - span, 8);
        }
        op += ml;
    } else {
        memcpy(op, lp, ll);
        op += ll;
        lp += ll;
        const u8 *s = op - offset;
        for (u32 j = 0; j < ml; j++) op[j] = s[j];
        op += ml;
    }
    return 1;
}

// Decodes and executes the sequences of a block. Returns 1 on success.
int run_sequences(chd_zstd_dec *d, const u8 *p, u32 avail, u32 nseq, u32 lit_n, u8 *out, u32 &op_io,
                  u32 out_len, u32 frame_start) {
    seq_reader r;
    if (!bb_init(r.b, p, avail)) return 0;
    r.tll = d->t_ll;
    r.tof = d->t_of;
    r.tml = d->t_ml;
    bb_reload(r.b);
    r.sll = bb_read(r.b, d->log_ll);
    r.sof = bb_read(r.b, d->log_of);
    r.sml = bb_read(r.b, d->log_ml);
    r.rep0 = d->rep[0];
    r.rep1 = d->rep[1];
    r.rep2 = d->rep[2];
    const u8 *lp = d->lit;
    const u8 *lend = d->lit + lit_n;
    u8 *op = out + op_io;
    u8 *const oend = out + out_len;
    const u8 *const fstart = out + frame_start;
    for (u32 i = 0; i < nseq; i++) {
        seq q = next_seq(r, i + 1 == nseq);
        if (!exec_seq(q, op, oend, fstart, lp, lend)) return 0;
    }
    if (!bb_done(r.b)) return 0;
    size_t rest = size_t(lend - lp);
    if (rest > size_t(oend - op)) return 0;
    memcpy(op, lp, rest);
    op += rest;
    d->rep[0] = r.rep0;
    d->rep[1] = r.rep1;
    d->rep[2] = r.rep2;
    op_io = u32(op - out);
    return 1;
}

int compressed_block(chd_zstd_dec *d, const u8 *p, u32 size, u8 *out, u32 &op, u32 out_len,
                     u32 frame_start) {
    u32 lit_n = 0;
    u32 used = read_literals(d, p, size, lit_n);
    if (!used) return 0;
    p += used;
    size -= used;
    if (size == 0) return 0;
    u32 nseq = p[0];
    u32 n = 1;
    if (nseq == 0) {
        if (size != 1) return 0;
        if (lit_n > out_len - op) return 0;
        memcpy(out + op, d->lit, lit_n);
        op += lit_n;
        return 1;
    }
    if (nseq >= 128) {
        if (nseq < 255) {
            if (size < 2) return 0;
            nseq = ((nseq - 128) << 8) + p[1];
            n = 2;
        } else {
            if (size < 3) return 0;
            nseq = p[1] + (u32(p[2]) << 8) + 0x7F00;
            n = 3;
        }
    }
    if (size - n < 1) return 0;
    u32 modes = p[n++];
    if (modes & 3) return 0;
    static constexpr seq_kind order[3] = {SK_LL, SK_OF, SK_ML};
    for (u32 k = 0; k < 3; k++) {
        u32 mode = (modes >> (6 - 2 * k)) & 3;
        s32 r = read_seq_table(d, mode, order[k], p + n, size - n);
        if (r < 0) return 0;
        n += u32(r);
    }
    return run_sequences(d, p + n, size - n, nseq, lit_n, out, op, out_len, frame_start);
}

// Decodes one frame starting at in[ip]. Returns 1 and moves ip and op past it.
int decode_frame(chd_zstd_dec *d, const u8 *in, u32 in_len, u32 &ip, u8 *out, u32 &op,
                 u32 out_len) {
    u32 left = in_len - ip;
    const u8 *p = in + ip;
    u32 magic = le32_load(p);
    if (magic >= 0x184D2A50u && magic <= 0x184D2A5Fu) {
        if (left < 8) return 0;
        u32 size = le32_load(p + 4);
        if (size > left - 8) return 0;
        ip += 8 + size;
        return 1;
    }
    if (magic != 0xFD2FB528u || left < 5) return 0;
    u32 fhd = p[4];
    if (fhd & 8) return 0;
    u32 single = (fhd >> 5) & 1;
    u32 fcs_flag = fhd >> 6;
    u32 fcs_size = fcs_flag == 0 ? single : 1u << fcs_flag;
    u32 did_size = k_did_size[fhd & 3];
    u32 hdr = 5 + (single ? 0 : 1);
    if (left < hdr + did_size + fcs_size) return 0;
    for (u32 i = 0; i < did_size; i++)
        if (p[hdr + i]) return 0; // a frame that needs a dictionary
    u32 at = hdr + did_size + fcs_size;

    d->t_ll = d->t_of = d->t_ml = nullptr;
    d->huf_log = 0;
    d->rep[0] = 1;
    d->rep[1] = 4;
    d->rep[2] = 8;
    u32 frame_start = op;
    for (;;) {
        if (left - at < 3) return 0;
        u32 bh = u32(p[at]) | (u32(p[at + 1]) << 8) | (u32(p[at + 2]) << 16);
        at += 3;
        u32 last = bh & 1, type = (bh >> 1) & 3, size = bh >> 3;
        if (type == 0) {
            if (size > left - at || size > out_len - op) return 0;
            memcpy(out + op, p + at, size);
            op += size;
            at += size;
        } else if (type == 1) {
            if (left - at < 1 || size > out_len - op) return 0;
            memset(out + op, p[at], size);
            op += size;
            at += 1;
        } else if (type == 2) {
            if (size == 0 || size > BLOCK_MAX || size > left - at) return 0;
            if (!compressed_block(d, p + at, size, out, op, out_len, frame_start)) return 0;
            at += size;
        } else {
            return 0;
        }
        if (last) break;
    }
    if (fhd & 4) {
        if (left - at < 4) return 0;
        at += 4; // the content checksum is not checked
    }
    ip += at;
    return 1;
}

} // namespace

chd_zstd_dec *chd_zstd_new(void) {
    chd_zstd_dec *d = static_cast<chd_zstd_dec *>(calloc(1, sizeof(chd_zstd_dec)));
    if (!d) return nullptr;
    if (!build_seq(d->pre_ll.e, k_pre_ll, 36, 6, SK_LL) ||
        !build_seq(d->pre_of.e, k_pre_of, 29, 5, SK_OF) ||
        !build_seq(d->pre_ml.e, k_pre_ml, 53, 6, SK_ML)) {
        free(d);
        return nullptr;
    }
    return d;
}

void chd_zstd_free(chd_zstd_dec *d) {
    free(d);
}

int chd_zstd(chd_zstd_dec *d, const u8 *in, u32 in_len, u8 *out, u32 out_len) {
    if (!d) return 0;
    u32 ip = 0, op = 0;
    // Once the output is full the rest of the input is ignored.
    while (op < out_len) {
        if (in_len - ip < 4) return 0;
        if (!decode_frame(d, in, in_len, ip, out, op, out_len)) return 0;
    }
    return 1;
}
