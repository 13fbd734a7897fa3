// Raw LZMA decoder (lc 3, lp 0, pb 2) for the sector streams of "cdlz" CHD hunks.
#include "disc/chd_codec.h"

#include <cstdlib>
#include <cstring>

namespace {

// Probability layout: the match, rep, distance, align and length models, then 8 literal coders.
constexpr u32 POS_STATES = 16; // room for every pb; pb 2 uses the first 4
constexpr u32 P_IS_MATCH = 0;
constexpr u32 P_IS_REP = P_IS_MATCH + 12 * POS_STATES;
constexpr u32 P_IS_REP_G0 = P_IS_REP + 12;
constexpr u32 P_IS_REP_G1 = P_IS_REP_G0 + 12;
constexpr u32 P_IS_REP_G2 = P_IS_REP_G1 + 12;
constexpr u32 P_IS_REP0_LONG = P_IS_REP_G2 + 12;
constexpr u32 P_POS_SLOT = P_IS_REP0_LONG + 12 * POS_STATES;
constexpr u32 P_SPEC_POS = P_POS_SLOT + 4 * 64;
constexpr u32 P_ALIGN = P_SPEC_POS + 128 - 14;
// Length coder: choice, choice 2, 3-bit low and mid trees per position state, 8-bit high tree.
constexpr u32 L_CHOICE = 0;
constexpr u32 L_CHOICE2 = 1;
constexpr u32 L_LOW = 2;
constexpr u32 L_MID = L_LOW + POS_STATES * 8;
constexpr u32 L_HIGH = L_MID + POS_STATES * 8;
constexpr u32 L_SIZE = L_HIGH + 256;
constexpr u32 P_LEN = P_ALIGN + 16;
constexpr u32 P_REP_LEN = P_LEN + L_SIZE;
constexpr u32 P_LITERAL = P_REP_LEN + L_SIZE;
constexpr u32 P_TOTAL = P_LITERAL + 8 * 0x300;
static_assert(P_LITERAL == 1846 && P_TOTAL == 7990);

constexpr u32 TOP = 1u << 24;
// Most input bytes one loop step can take: one per decoded bit, and a step decodes fewer
// than 64 bits (a match with a 26-bit direct distance is the longest).
constexpr u32 STEP_BYTES = 64;

struct rc_state {
    u32 range;
    u32 code;
    u32 ip; // input bytes taken; past the end of the input zero bytes are taken
};

// The same without a branch, for the fast path where the next input byte always exists.
inline __attribute__((always_inline)) void normalize_nb(rc_state &rc, const u8 *in) {
    u32 need = rc.range < TOP;
    u32 sh = need << 3;
    rc.range <<= sh;
    rc.code = (rc.code << sh) | (in[rc.ip] & (0u - need));
    rc.ip += need;
}

template <bool SAFE>
inline __attribute__((always_inline)) void normalize(rc_state &rc, const u8 *in, u32 in_len) {
    if (rc.range < TOP) {
        rc.range <<= 8;
        u32 b;
        if (SAFE)
            b = rc.ip < in_len ? in[rc.ip] : 0;
        else
            b = in[rc.ip];
        rc.ip++;
        rc.code = (rc.code << 8) | b;
    }
}

template <bool SAFE>
inline __attribute__((always_inline)) u32 bit(rc_state &rc, u16 *p, const u8 *in, u32 in_len) {
    normalize<SAFE>(rc, in, in_len);
    u32 v = *p;
    u32 bound = (rc.range >> 11) * v;
    if (rc.code < bound) {
        rc.range = bound;
        *p = u16(v + ((2048 - v) >> 5));
        return 0;
    }
    rc.range -= bound;
    rc.code -= bound;
    *p = u16(v - (v >> 5));
    return 1;
}

// One bit of probability v decoded without branching on it, for bits that are hard to
// predict: range and code move on, np takes the adapted probability, and the bit comes back
// as a mask (0 or all ones).
inline __attribute__((always_inline)) u32 decide_nb(rc_state &rc, u32 v, u16 &np) {
    u32 bound = (rc.range >> 11) * v;
    u32 mask = 0u - u32(rc.code >= bound);
    rc.range = (bound & ~mask) | ((rc.range - bound) & mask);
    rc.code -= bound & mask;
    u32 up0 = v + ((2048 - v) >> 5), up1 = v - (v >> 5);
    np = u16(up0 ^ ((up0 ^ up1) & mask));
    return mask;
}

template <bool SAFE>
inline __attribute__((always_inline)) u32 bit_nb(rc_state &rc, u16 *p, const u8 *in, u32 in_len) {
    normalize<SAFE>(rc, in, in_len);
    return decide_nb(rc, *p, *p) & 1;
}

template <bool SAFE>
inline __attribute__((always_inline)) u32 tree(rc_state &rc, u16 *p, u32 nbits, const u8 *in,
                                               u32 in_len) {
    u32 m = 1;
    for (u32 i = 0; i < nbits; i++) m = (m << 1) | bit<SAFE>(rc, p + m, in, in_len);
    return m - (1u << nbits);
}

template <bool SAFE>
inline __attribute__((always_inline)) u32 rev_tree(rc_state &rc, u16 *p, u32 nbits, const u8 *in,
                                                   u32 in_len) {
    u32 m = 1, v = 0;
    for (u32 i = 0; i < nbits; i++) {
        u32 b = bit<SAFE>(rc, p + m, in, in_len);
        m = (m << 1) | b;
        v |= b << i;
    }
    return v;
}

// Match length minus 2 (0 to 271).
template <bool SAFE>
inline __attribute__((always_inline)) u32 length(rc_state &rc, u16 *p, u32 pos_state, const u8 *in,
                                                 u32 in_len) {
    if (!bit<SAFE>(rc, p + L_CHOICE, in, in_len))
        return tree<SAFE>(rc, p + L_LOW + pos_state * 8, 3, in, in_len);
    if (!bit<SAFE>(rc, p + L_CHOICE2, in, in_len))
        return 8 + tree<SAFE>(rc, p + L_MID + pos_state * 8, 3, in, in_len);
    return 16 + tree<SAFE>(rc, p + L_HIGH, 8, in, in_len);
}

struct lz_state {
    rc_state rc;
    u32 op;
    u32 state;
    u32 rep0, rep1, rep2, rep3; // distances, 1 = the previous byte
};

inline void copy_match(u8 *out, u32 op, u32 dist, u32 len) {
    u8 *d = out + op;
    const u8 *s = d - dist;
    if (len <= 7 || dist < 16) {
        for (u32 i = 0; i < len; i++) d[i] = s[i];
        return;
    }
    u32 i = 0;
    for (; i + 16 <= len; i += 16) memcpy(d + i, s + i, 16);
    if (i + 8 <= len) {
        memcpy(d + i, s + i, 8);
        i += 8;
    }
    for (; i < len; i++) d[i] = s[i];
}

enum { STEP_MORE, STEP_DONE, STEP_FAIL };

// Decodes until the output is full or (unless SAFE) the input has fewer than STEP_BYTES bytes
// left; SAFE reads zeros past the end of the input.
template <bool SAFE>
int run(lz_state &z, u16 *probs, const u8 *in, u32 in_len, u8 *out, u32 out_len) {
    rc_state rc = z.rc;
    u32 op = z.op, state = z.state;
    u32 rep0 = z.rep0, rep1 = z.rep1, rep2 = z.rep2, rep3 = z.rep3;
    int result = STEP_DONE;
    while (op < out_len) {
        if (!SAFE && in_len - rc.ip < STEP_BYTES) {
            result = STEP_MORE;
            break;
        }
        u32 pos_state = op & 3;
        if (!bit<SAFE>(rc, probs + P_IS_MATCH + state * POS_STATES + pos_state, in, in_len)) {
            u32 prev = op ? out[op - 1] : 0;
            u16 *lp = probs + P_LITERAL + 0x300 * (prev >> 5);
            u32 sym = 1;
            if (state < 7) {
                // Both children's probabilities are loaded before the bit is known, which
                // takes the load off the chain from one bit to the next.
                u32 v = lp[1];
                for (u32 i = 0; i < 8; i++) {
                    if (SAFE)
                        normalize<SAFE>(rc, in, in_len);
                    else
                        normalize_nb(rc, in);
                    u32 c0 = lp[2 * sym], c1 = lp[2 * sym + 1];
                    u32 mask = decide_nb(rc, v, lp[sym]);
                    sym = 2 * sym + (mask & 1);
                    v = c0 ^ ((c0 ^ c1) & mask);
                }
                state = state < 4 ? 0 : state - 3;
            } else {
                // After a match the byte at the last distance guides the first bits.
                u32 match = out[op - rep0];
                u32 offs = 0x100;
                do {
                    match <<= 1;
                    u32 mbit = match & offs;
                    u32 b = bit_nb<SAFE>(rc, lp + offs + mbit + sym, in, in_len);
                    sym = (sym << 1) | b;
                    offs &= b ? mbit : ~mbit;
                } while (sym < 0x100);
                state = state < 10 ? state - 3 : state - 6;
            }
            out[op++] = u8(sym);
            continue;
        }
        u32 len;
        if (!bit<SAFE>(rc, probs + P_IS_REP + state, in, in_len)) {
            len = length<SAFE>(rc, probs + P_LEN, pos_state, in, in_len);
            state = state < 7 ? 7 : 10;
            u32 slot = tree<SAFE>(rc, probs + P_POS_SLOT + (len < 3 ? len : 3) * 64, 6, in, in_len);
            u32 dist;
            if (slot < 4) {
                dist = slot;
            } else {
                u32 direct = (slot >> 1) - 1;
                dist = (2 | (slot & 1)) << direct;
                if (slot < 14) {
                    dist += rev_tree<SAFE>(rc, probs + P_SPEC_POS + dist - slot - 1, direct, in,
                                           in_len);
                } else {
                    // Direct bits at probability one half, most significant first.
                    u32 d = 2 | (slot & 1);
                    for (u32 i = 0; i < direct - 4; i++) {
                        normalize<SAFE>(rc, in, in_len);
                        rc.range >>= 1;
                        u32 b = rc.code >= rc.range;
                        rc.code -= rc.range & (0u - b);
                        d = (d << 1) | b;
                    }
                    dist = d << 4;
                    dist += rev_tree<SAFE>(rc, probs + P_ALIGN, 4, in, in_len);
                }
            }
            // The end marker (all distance bits set) may only follow the last byte.
            if (dist == 0xFFFFFFFFu || dist >= op) {
                result = STEP_FAIL;
                break;
            }
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            rep0 = dist + 1;
        } else {
            if (op == 0) {
                result = STEP_FAIL;
                break;
            }
            if (!bit<SAFE>(rc, probs + P_IS_REP_G0 + state, in, in_len)) {
                if (!bit<SAFE>(rc, probs + P_IS_REP0_LONG + state * POS_STATES + pos_state, in,
                               in_len)) {
                    state = state < 7 ? 9 : 11;
                    out[op] = out[op - rep0];
                    op++;
                    continue;
                }
            } else {
                u32 d;
                if (!bit<SAFE>(rc, probs + P_IS_REP_G1 + state, in, in_len)) {
                    d = rep1;
                } else {
                    if (!bit<SAFE>(rc, probs + P_IS_REP_G2 + state, in, in_len)) {
                        d = rep2;
                    } else {
                        d = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = d;
            }
            len = length<SAFE>(rc, probs + P_REP_LEN, pos_state, in, in_len);
            state = state < 7 ? 8 : 11;
        }
        len += 2;
        if (len > out_len - op) {
            result = STEP_FAIL;
            break;
        }
        copy_match(out, op, rep0, len);
        op += len;
    }
    z.rc = rc;
    z.op = op;
    z.state = state;
    z.rep0 = rep0;
    z.rep1 = rep1;
    z.rep2 = rep2;
    z.rep3 = rep3;
    return result;
}

} // namespace

struct chd_lzma_state {
    u16 probs[P_TOTAL];
};

chd_lzma_state *chd_lzma_state_new(void) {
    return static_cast<chd_lzma_state *>(malloc(sizeof(chd_lzma_state)));
}

void chd_lzma_state_free(chd_lzma_state *state) {
    free(state);
}

int chd_lzma(const u8 *in, u32 in_len, u8 *out, u32 out_len, chd_lzma_state *state) {
    if (!state || in_len < 5 || in[0] != 0) return 0;
    u32 code = be32_load(in + 1);
    if (code == 0xFFFFFFFFu) return 0;
    if (out_len == 0) return 1;
    for (u32 i = 0; i < P_TOTAL; i++) state->probs[i] = 1024;
    lz_state z{{0xFFFFFFFFu, code, 5}, 0, 0, 1, 1, 1, 1};
    int r = run<false>(z, state->probs, in, in_len, out, out_len);
    if (r == STEP_MORE) r = run<true>(z, state->probs, in, in_len, out, out_len);
    return r == STEP_DONE && z.op == out_len && z.rc.ip <= in_len;
}
