// FLAC frame decoder for the sector data of "cdfl" hunks: stereo, 16 bits, one shot from memory.
#include "disc/chd_flac.h"

#include "disc/chd_local.h"

#include <cstring>
#include <utility>

namespace {

// GCC vectorizes only the simplest loops at -O2; these element-wise loops are worth it.
#if defined(__GNUC__) && !defined(__clang__)
#define CHD_VECTORIZE __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define CHD_VECTORIZE
#endif

// ---- checksums ----------------------------------------------------------------------------

struct crc8_table {
    u8 t[256];
};

constexpr crc8_table make_crc8() {
    crc8_table c{};
    for (u32 i = 0; i < 256; i++) {
        u32 v = i;
        for (int b = 0; b < 8; b++) v = (v & 0x80) ? (v << 1) ^ 0x07 : v << 1;
        c.t[i] = u8(v);
    }
    return c;
}

constexpr chd_crc16_tables k_crc16 = chd_crc16_make(0x8005);
constexpr crc8_table k_crc8 = make_crc8();

u16 crc16(const u8 *p, size_t n) {
    return chd_crc16_run(k_crc16, 0, p, n);
}

// ---- bit reading --------------------------------------------------------------------------

// Most significant bit first, by bit position; bytes at or past the end read as zeros.
struct bits {
    const u8 *p;
    u64 len;
    u64 pos; // in bits
};

[[gnu::noinline]] u64 load_tail(const bits &b, u64 byte) {
    u64 w = 0;
    for (int i = 0; i < 8; i++) w = (w << 8) | (byte + i < b.len ? b.p[byte + i] : 0u);
    return w;
}

// Eight bytes at a byte offset, as a big-endian number.
inline u64 load64(const bits &b, u64 byte) {
    if (byte + 8 <= b.len) [[likely]]
        return be64_load(b.p + byte);
    return load_tail(b, byte);
}

// The next 64 bits at the position, at least 57 of them from the stream.
inline u64 window(const bits &b) {
    return load64(b, b.pos >> 3) << (b.pos & 7);
}

// n in 0..32.
inline u32 get(bits &b, u32 n) {
    if (!n) return 0;
    u64 w = window(b);
    b.pos += n;
    return u32(w >> (64 - n));
}

// n in 1..32, sign-extended.
inline s32 get_signed(bits &b, u32 n) {
    u64 w = window(b);
    b.pos += n;
    return s32(s64(w) >> (64 - n));
}

// Zero bits before the next one bit, which is consumed. Fails (returns 0) once the run goes more
// than 8 bytes past the end of the input.
[[gnu::noinline]] int unary(bits &b, u64 *count) {
    u64 q = 0;
    for (;;) {
        u64 w = window(b);
        if (w) {
            u32 z = u32(__builtin_clzll(w));
            if (z < 57) {
                q += z;
                b.pos += z + 1;
                *count = q;
                return 1;
            }
        }
        q += 57;
        b.pos += 57;
        if ((b.pos >> 3) > b.len + 8) return 0;
    }
}

// ---- residual -----------------------------------------------------------------------------

// Rice-coded residuals with parameter k into r[0 .. count). 0 on a value past 32 bits or a
// run past the input.
//
// The bits sit left-aligned in a 64-bit buffer whose valid bits always end at a byte boundary,
// so the next load's address is known one residual ahead and stays off the chain that finds
// each residual's end.
[[gnu::always_inline]] inline int rice_body(bits &b, s32 *r, u32 count, u32 k) {
    u64 ptr = b.pos >> 3;
    u64 buf = load64(b, ptr) << (b.pos & 7);
    u32 cnt = 56 - u32(b.pos & 7);
    ptr += 7;
    const u64 kk = u64(1) << k;
    for (u32 i = 0; i < count; i++) {
        u32 q = u32(__builtin_clzll(buf | 1));
        u32 n = q + 1 + k;
        u64 v;
        if (n <= cnt) [[likely]] {
            u64 x = buf >> (64 - n); // the one bit and the k low bits
            buf <<= n;
            cnt -= n;
            v = (u64(q) << k) ^ x ^ kk;
        } else {
            b.pos = ptr * 8 - cnt;
            u64 qq;
            if (!unary(b, &qq) || qq > 0xFFFFFFFFu) return 0;
            v = (qq << k) | get(b, k);
            ptr = b.pos >> 3;
            buf = load64(b, ptr) << (b.pos & 7);
            cnt = 56 - u32(b.pos & 7);
            ptr += 7;
        }
        // Residuals of a valid stream fit in 32 bits.
        if (v > 0xFFFFFFFFu) return 0;
        u32 u = u32(v);
        r[i] = s32((u >> 1) ^ (0u - (u & 1)));
        buf |= load64(b, ptr) >> cnt;
        ptr += (63 - cnt) >> 3;
        cnt |= 56;
    }
    b.pos = ptr * 8 - cnt;
    return 1;
}

int rice_plain(bits &b, s32 *r, u32 count, u32 k) {
    return rice_body(b, r, count, k);
}

// The hot loops come twice: as built, and for processors with BMI2 and LZCNT (single-instruction
// leading-zero counts and flag-free shifts, which shorten the chain from one value to the next).
// The choice is made at run time; every processor with BMI2 also has LZCNT.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CHD_FLAC_BMI2 1
#define CHD_BMI2      [[gnu::target("bmi2,lzcnt")]]

int s_portable_only; // test seam: the loops for any processor even where BMI2 is there

inline bool has_bmi2() {
    static const bool s_bmi2 = __builtin_cpu_supports("bmi2");
    return s_bmi2 && !s_portable_only;
}

CHD_BMI2 int rice_bmi2(bits &b, s32 *r, u32 count, u32 k) {
    return rice_body(b, r, count, k);
}

inline int rice(bits &b, s32 *r, u32 count, u32 k) {
    return has_bmi2() ? rice_bmi2(b, r, count, k) : rice_plain(b, r, count, k);
}
#else
int s_portable_only;

inline int rice(bits &b, s32 *r, u32 count, u32 k) {
    return rice_plain(b, r, count, k);
}
#endif

// The residual of a predictor of that order over a block of bs samples into s[order .. bs).
int residual(bits &b, s32 *s, u32 bs, u32 order) {
    u32 method = get(b, 2);
    if (method > 1) return 0;
    u32 pbits = method ? 5 : 4, esc = method ? 31 : 15;
    u32 porder = get(b, 4);
    u32 parts = 1u << porder;
    if (bs & (parts - 1)) return 0;
    u32 psize = bs >> porder;
    if (psize < order) return 0;
    s32 *r = s + order;
    for (u32 part = 0; part < parts; part++) {
        u32 count = part ? psize : psize - order;
        u32 k = get(b, pbits);
        if (k == esc) {
            u32 w = get(b, 5);
            if (!w) {
                std::memset(r, 0, count * sizeof *r);
            } else {
                for (u32 i = 0; i < count; i++) r[i] = get_signed(b, w);
            }
        } else if (!rice(b, r, count, k)) {
            return 0;
        }
        r += count;
    }
    return 1;
}

// ---- predictors ---------------------------------------------------------------------------

// Any subframe sample outside 17 bits makes the whole decode fail (no stereo mode can bring it
// back into 16 bits), so past that range the predictors only need to notice, not be exact.
// Checking it everywhere also keeps the stereo arithmetic within 32 bits.
inline u64 out_of_17(s64 v) {
    return u64(v + 0x10000) >> 17;
}

int fixed_restore(s32 *s, u32 n, u32 order) {
    u64 bad = 0;
    switch (order) {
    case 0:
        for (u32 i = 0; i < n; i++) bad |= out_of_17(s[i]);
        break;
    case 1:
        for (u32 i = 1; i < n; i++) {
            s64 v = s64(s[i]) + s[i - 1];
            bad |= out_of_17(v);
            s[i] = s32(v);
        }
        break;
    case 2:
        for (u32 i = 2; i < n; i++) {
            s64 v = s64(s[i]) + 2 * s64(s[i - 1]) - s[i - 2];
            bad |= out_of_17(v);
            s[i] = s32(v);
        }
        break;
    case 3:
        for (u32 i = 3; i < n; i++) {
            s64 v = s64(s[i]) + 3 * (s64(s[i - 1]) - s[i - 2]) + s[i - 3];
            bad |= out_of_17(v);
            s[i] = s32(v);
        }
        break;
    default:
        for (u32 i = 4; i < n; i++) {
            s64 v = s64(s[i]) + 4 * (s64(s[i - 1]) + s[i - 3]) - 6 * s64(s[i - 2]) - s[i - 4];
            bad |= out_of_17(v);
            s[i] = s32(v);
        }
        break;
    }
    return !bad;
}

// Linear prediction with 32-bit sums, exact while every sample stays within 17 bits and the
// coefficients' magnitudes add up to less than 2^15 (the usual case for CD audio).
template <int O>
[[gnu::always_inline]] inline int lpc_restore_32(s32 *s, u32 n, const s32 *c, u32 shift) {
    u32 cu[O];
    for (int j = 0; j < O; j++) cu[j] = u32(c[j]);
    u64 bad = 0;
    for (u32 i = 0; i < O; i++) bad |= out_of_17(s[i]);
    for (u32 i = O; i < n; i++) {
        u32 sum = 0;
#pragma GCC unroll 32
        for (int j = O - 1; j >= 0; j--) sum += cu[j] * u32(s[i - 1 - j]);
        s64 v = s64(s[i]) + (s32(sum) >> shift);
        bad |= out_of_17(v);
        s[i] = s32(v);
    }
    return !bad;
}

// The general form with 64-bit sums.
template <int O>
[[gnu::always_inline]] inline int lpc_restore_64(s32 *s, u32 n, const s32 *c, u32 shift) {
    u64 bad = 0;
    for (u32 i = O; i < n; i++) {
        s64 sum = 0;
#pragma GCC unroll 32
        for (int j = O - 1; j >= 0; j--) sum += s64(c[j]) * s[i - 1 - j];
        s64 v = s64(s[i]) + (sum >> shift);
        bad |= out_of_17(v);
        s[i] = s32(v);
    }
    return !bad;
}

typedef int (*lpc_fn)(s32 *, u32, const s32 *, u32);

template <int O>
int lpc32_plain(s32 *s, u32 n, const s32 *c, u32 shift) {
    return lpc_restore_32<O>(s, n, c, shift);
}
template <int O>
int lpc64_plain(s32 *s, u32 n, const s32 *c, u32 shift) {
    return lpc_restore_64<O>(s, n, c, shift);
}
#ifdef CHD_FLAC_BMI2
template <int O>
CHD_BMI2 int lpc32_bmi2(s32 *s, u32 n, const s32 *c, u32 shift) {
    return lpc_restore_32<O>(s, n, c, shift);
}
template <int O>
CHD_BMI2 int lpc64_bmi2(s32 *s, u32 n, const s32 *c, u32 shift) {
    return lpc_restore_64<O>(s, n, c, shift);
}
#endif

// Per order 1 to 32: [0] 32-bit sums, [1] 64-bit sums; as built, and for BMI2.
struct lpc_table {
    lpc_fn plain[2][32], bmi2[2][32];
    template <int... O>
    constexpr void fill(std::integer_sequence<int, O...>) {
        ((plain[0][O] = lpc32_plain<O + 1>, plain[1][O] = lpc64_plain<O + 1>), ...);
#ifdef CHD_FLAC_BMI2
        ((bmi2[0][O] = lpc32_bmi2<O + 1>, bmi2[1][O] = lpc64_bmi2<O + 1>), ...);
#else
        ((bmi2[0][O] = lpc32_plain<O + 1>, bmi2[1][O] = lpc64_plain<O + 1>), ...);
#endif
    }
    constexpr lpc_table() : plain(), bmi2() {
        fill(std::make_integer_sequence<int, 32>());
    }
};

constexpr lpc_table k_lpc;

int lpc_restore(s32 *s, u32 n, const s32 *c, u32 order, u32 shift) {
    u32 mag = 0;
    for (u32 j = 0; j < order; j++) mag += c[j] < 0 ? u32(-s64(c[j])) : u32(c[j]);
#ifdef CHD_FLAC_BMI2
    const auto &t = has_bmi2() ? k_lpc.bmi2 : k_lpc.plain;
#else
    const auto &t = k_lpc.plain;
#endif
    return t[mag < 32768 ? 0 : 1][order - 1](s, n, c, shift);
}

// ---- subframes and frames -----------------------------------------------------------------

// One subframe of bs samples at width bps into s.
int subframe(bits &b, s32 *s, u32 bs, u32 bps) {
    u32 head = get(b, 8);
    if (head & 0x80) return 0;
    u32 type = (head >> 1) & 63;
    u32 wasted = 0;
    if (head & 1) {
        u64 k1;
        if (!unary(b, &k1) || k1 + 1 >= bps) return 0;
        wasted = u32(k1) + 1;
        bps -= wasted;
    }
    if (type == 0) {
        s32 v = get_signed(b, bps);
        for (u32 i = 0; i < bs; i++) s[i] = v;
    } else if (type == 1) {
        for (u32 i = 0; i < bs; i++) s[i] = get_signed(b, bps);
    } else if (type >= 8 && type <= 12) {
        u32 order = type - 8;
        if (order > bs) return 0;
        for (u32 i = 0; i < order; i++) s[i] = get_signed(b, bps);
        if (!residual(b, s, bs, order) || !fixed_restore(s, bs, order)) return 0;
    } else if (type >= 32) {
        u32 order = type - 31;
        if (order > bs) return 0;
        for (u32 i = 0; i < order; i++) s[i] = get_signed(b, bps);
        u32 prec = get(b, 4);
        if (prec == 15) return 0;
        prec++;
        s32 shift = get_signed(b, 5);
        if (shift < 0) return 0;
        s32 coef[32];
        for (u32 i = 0; i < order; i++) coef[i] = get_signed(b, prec);
        if (!residual(b, s, bs, order) || !lpc_restore(s, bs, coef, order, u32(shift))) return 0;
    } else {
        return 0;
    }
    if (wasted) {
        u64 bad = 0;
        for (u32 i = 0; i < bs; i++) {
            s64 v = s64(u64(s64(s[i])) << wasted);
            bad |= out_of_17(v);
            s[i] = s32(v);
        }
        if (bad) return 0;
    }
    return 1;
}

// Undoes the stereo decorrelation of one block in place; 0 when a sample leaves 16 bits. The
// samples are within 17 bits here, so 32-bit arithmetic is exact.
CHD_VECTORIZE int decorrelate(s32 *__restrict a, s32 *__restrict c, u32 bs, u32 assign) {
    u32 bad = 0;
    switch (assign) {
    case 1:
        for (u32 i = 0; i < bs; i++) bad |= ((u32(a[i]) + 0x8000u) | (u32(c[i]) + 0x8000u)) >> 16;
        break;
    case 8: // left, side
        for (u32 i = 0; i < bs; i++) {
            s32 r = a[i] - c[i];
            bad |= ((u32(a[i]) + 0x8000u) | (u32(r) + 0x8000u)) >> 16;
            c[i] = r;
        }
        break;
    case 9: // side, right
        for (u32 i = 0; i < bs; i++) {
            s32 l = a[i] + c[i];
            bad |= ((u32(l) + 0x8000u) | (u32(c[i]) + 0x8000u)) >> 16;
            a[i] = l;
        }
        break;
    default: // mid, side
        for (u32 i = 0; i < bs; i++) {
            s32 side = c[i];
            s32 mid = s32(u32(a[i]) << 1) | (side & 1);
            s32 l = (mid + side) >> 1, r = (mid - side) >> 1;
            bad |= ((u32(l) + 0x8000u) | (u32(r) + 0x8000u)) >> 16;
            a[i] = l;
            c[i] = r;
        }
        break;
    }
    return !bad;
}

// Decodes one frame at b.pos (a byte boundary) into ch0 / ch1; returns its block size, 0 on a
// fault. At most `room` sample pairs may be produced.
u32 frame(bits &b, s32 *ch0, s32 *ch1, u32 room) {
    u64 start = b.pos >> 3;
    if (start + 6 > b.len) return 0;
    const u8 *h = b.p + start;
    if (h[0] != 0xFF || (h[1] & 0xFE) != 0xF8) return 0;
    u32 bs_code = h[2] >> 4, rate_code = h[2] & 15;
    u32 assign = h[3] >> 4, size_code = (h[3] >> 1) & 7;
    if (bs_code == 0 || rate_code == 15 || (h[3] & 1)) return 0;
    if (assign != 1 && assign != 8 && assign != 9 && assign != 10) return 0;
    if (size_code != 0 && size_code != 4) return 0;
    // Coded frame or sample number: 1 to 7 bytes.
    u32 lead = h[4], extra;
    if (lead < 0x80)
        extra = 0;
    else if (lead < 0xC0 || lead == 0xFF)
        return 0;
    else if (lead < 0xE0)
        extra = 1;
    else if (lead < 0xF0)
        extra = 2;
    else if (lead < 0xF8)
        extra = 3;
    else if (lead < 0xFC)
        extra = 4;
    else if (lead < 0xFE)
        extra = 5;
    else
        extra = 6;
    u64 at = start + 5;
    if (at + extra > b.len) return 0;
    for (u32 i = 0; i < extra; i++)
        if ((b.p[at + i] & 0xC0) != 0x80) return 0;
    at += extra;
    u32 bs;
    u32 more = (bs_code == 6 ? 1 : bs_code == 7 ? 2 : 0);
    more += (rate_code == 12 ? 1 : (rate_code == 13 || rate_code == 14) ? 2 : 0);
    if (at + more + 1 > b.len) return 0;
    const u8 *q = b.p + at;
    if (bs_code == 1)
        bs = 192;
    else if (bs_code <= 5)
        bs = 576u << (bs_code - 2);
    else if (bs_code == 6)
        bs = u32(q[0]) + 1;
    else if (bs_code == 7)
        bs = ((u32(q[0]) << 8) | q[1]) + 1;
    else
        bs = 256u << (bs_code - 8);
    at += more;
    u8 crc = 0;
    for (const u8 *p = h; p < b.p + at; p++) crc = k_crc8.t[crc ^ *p];
    if (crc != b.p[at]) return 0;
    at++;
    if (bs > room) return 0;
    b.pos = at * 8;

    u32 bps0 = assign == 9 ? 17 : 16, bps1 = (assign == 8 || assign == 10) ? 17 : 16;
    if (!subframe(b, ch0, bs, bps0) || !subframe(b, ch1, bs, bps1)) return 0;
    u64 end = (b.pos + 7) >> 3;
    if (end + 2 > b.len) return 0;
    if (crc16(h, size_t(end - start)) != ((u32(b.p[end]) << 8) | b.p[end + 1])) return 0;
    b.pos = (end + 2) * 8;
    if (!decorrelate(ch0, ch1, bs, assign)) return 0;
    return bs;
}

void write_pairs(u8 *__restrict out, const s32 *__restrict left, const s32 *__restrict right,
                 u32 n) {
    for (u32 i = 0; i < n; i++)
        be32_store(out + 4 * i, (u32(left[i]) << 16) | (u32(right[i]) & 0xFFFF));
}

} // namespace

void chd_flac_portable_only(int on) {
    s_portable_only = on;
}

u32 chd_flac(const u8 *in, u32 in_len, u8 *out, u32 n, s32 *samples) {
    if (!n) return 0;
    bits b = {in, in_len, 0};
    s32 *left = samples, *right = samples + n;
    for (u32 done = 0; done < n;) {
        u32 bs = frame(b, left + done, right + done, n - done);
        if (!bs) return 0;
        done += bs;
    }
    u64 used = b.pos >> 3;
    if (used > in_len) return 0;
    // Every sample was checked against 16 bits as its frame was decorrelated.
    write_pairs(out, left, right, n);
    return u32(used);
}
