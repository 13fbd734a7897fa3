// Two-pass voice renderers for slots that play sound RAM without modulating themselves: the
// envelope, modulation offsets, LFO values, read positions and sample pairs of the whole block
// are gathered in plain loops of their own, then one straight pass computes the outputs.
#include "sound/snd_chip_local.h"

#include <cstring>
#include <type_traits>

namespace {

// The sign-control mask of a slot's bit_invert: bit 0 XORs 0x7FFF, bit 1 0x8000.
u32 sign_mask(u32 bits) {
    return (bits & 1u ? 0x7FFFu : 0u) ^ (bits & 2u ? 0x8000u : 0u);
}

// Fetch pass: the bytes of the two samples each output interpolates between, as they lie in
// sound RAM (the first sample's two big-endian bytes, then the second's; an 8-bit sample is
// its byte and a zero), four to a word in raw; mix_pass turns them into values.
// The OR of the block's read positions: a bound from above of the largest.
u32 positions_or(int played) {
    u32 any = 0;
    int i = 0;
#ifdef SND_SSE2
    __m128i acc = _mm_setzero_si128();
    for (; i + 4 <= played; i += 4)
        acc = _mm_or_si128(acc,
                           _mm_loadu_si128(reinterpret_cast<const __m128i *>(g_snd_rows.rpos + i)));
    alignas(16) u32 lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), acc);
    any = lanes[0] | lanes[1] | lanes[2] | lanes[3];
#endif
    for (; i < played; i++) any |= g_snd_rows.rpos[i];
    return any;
}

// Whether a block without modulation must look at the loop's wrap when it reads: with FITS, or
// a start at or past the end of sound RAM, the positions' bound is not needed.
template <bool MOD, bool FITS>
bool needs_bound(const snd_voice *v, bool wrap1) {
    return !MOD && (wrap1 || (!FITS && v->start_addr < MEM_SND_RAM_SIZE));
}

// Whether every read of the block lies below the end of sound RAM, so that it may be read
// without the wrap; any is the positions' bound (positions_or) where needs_bound says so.
template <bool E8, bool MOD, bool FITS>
bool reads_flat(const snd_voice *v, u32 any) {
    const u32 start = v->start_addr;
    if (FITS || MOD || start >= MEM_SND_RAM_SIZE) return FITS;
    const u32 top = (any >> 16) + 2; // the second sample of the last pair, and one past it
    return u64(start) + (E8 ? 1u : 2u) * u64(top) <= MEM_SND_RAM_SIZE;
}

template <bool E8, bool FWD, bool MOD, bool FITS>
void fetch_pass(const u8 *ram, const snd_voice *v, int played, u32 *raw, bool flat) {
    const u32 start = v->start_addr, ls = v->loop_start, le = v->loop_end;
    const bool wrap1 = FWD && ls < le;
    if (flat) {
        // Unwrapped addresses: the pair usually is one load.
        const u8 *base = ram + start;
        if (!wrap1) {
            SND_UNROLL4
            for (int i = 0; i < played; i++) {
                u32 j = g_snd_rows.rpos[i] >> 16;
                raw[i] =
                    E8 ? u32(base[j]) | u32(base[j + 1]) << 16 : le32_load(base + 2 * size_t(j));
            }
        } else {
            SND_UNROLL4
            for (int i = 0; i < played; i++) {
                u32 j = g_snd_rows.rpos[i] >> 16, j2 = j + 1;
                if (SND_RARE(j2 >= le)) {
                    j2 = ls + j2 - le;
                    raw[i] = E8 ? u32(base[j]) | u32(base[j2]) << 16
                                : u32(le16_load(base + 2 * size_t(j))) |
                                      u32(le16_load(base + 2 * size_t(j2))) << 16;
                } else {
                    raw[i] =
                        E8 ? u32(base[j]) | u32(base[j2]) << 16 : le32_load(base + 2 * size_t(j));
                }
            }
        }
    } else if (!E8 && (start & 1) == 0) {
        // From an even start every word lies whole at its masked address (at most 0x7FFFE), and
        // the pair is one load unless the loop or the end of sound RAM comes between its words.
        SND_UNROLL4
        for (int i = 0; i < played; i++) {
            u32 j = g_snd_rows.rpos[i] >> 16, j2 = j + 1;
            u32 o = MOD ? u32(g_snd_rows.roff[i]) : 0;
            const u32 a = (start + 2u * (j + o)) & SND_RAM_MASK;
            if (SND_RARE((wrap1 && j2 >= le) || a == SND_RAM_MASK - 1)) {
                if (wrap1 && j2 >= le) j2 = ls + j2 - le;
                raw[i] = u32(le16_load(ram + a)) |
                         u32(le16_load(ram + ((start + 2u * (j2 + o)) & SND_RAM_MASK))) << 16;
            } else {
                raw[i] = le32_load(ram + a);
            }
        }
    } else {
        SND_UNROLL4
        for (int i = 0; i < played; i++) {
            u32 j = g_snd_rows.rpos[i] >> 16, j2 = j + 1;
            if (wrap1 && j2 >= le) j2 = ls + j2 - le;
            u32 o = MOD ? u32(g_snd_rows.roff[i]) : 0;
            if (E8) {
                raw[i] = u32(ram[(start + j + o) & SND_RAM_MASK]) |
                         u32(ram[(start + j2 + o) & SND_RAM_MASK]) << 16;
            } else {
                u32 a0 = start + 2u * (j + o), a1 = start + 2u * (j2 + o);
                raw[i] = u32(ram[a0 & SND_RAM_MASK]) | u32(ram[(a0 + 1) & SND_RAM_MASK]) << 8 |
                         u32(ram[a1 & SND_RAM_MASK]) << 16 |
                         u32(ram[(a1 + 1) & SND_RAM_MASK]) << 24;
            }
        }
    }
}

#ifdef SND_SSE2
// What the four-lane mix of a slot's block holds constant.
struct mix_lanes {
    __m128i frac, mk;
    __m128 unit, tlv, egc;
    const float *egv;
    float *out, *stk;
    bool stack; // the stack row is read and holds twice the output
};
// A direct slot's lanes apply a gain and a level of 1.0, which change no value: its callers
// give it no gain row and no amplitude LFO.
inline mix_lanes mix_lanes_of(u32 mask, float tl, float eg, const float *egv, float *out,
                              float *stk, bool direct, bool stack) {
    return {_mm_set1_epi32(0xFFFF),
            _mm_set1_epi32(s32(mask * 0x10001u)),
            _mm_set1_ps(1.0f / 65536.0f),
            _mm_set1_ps(direct ? 1.0f : tl),
            _mm_set1_ps(direct ? 1.0f : eg),
            egv,
            out,
            stk,
            stack};
}
// Four outputs from i on, from their samples' 16-bit words side by side in each lane of w (an
// 8-bit sample's byte the low byte of its word, a 16-bit sample's bytes as stored): the two
// samples after the sign control, the interpolated value, the output after envelope, amplitude
// LFO and level (none of them for a direct slot) and the stack value; each lane does exactly
// the scalar operations.
template <bool AMP, bool EGC, bool STACK>
inline void mix_words(const mix_lanes &m, __m128i w, __m128i p, int i);
template <bool E8, bool AMP, bool EGC, bool STACK>
inline void mix_four(const mix_lanes &m, __m128i w, int i) {
    w = E8 ? _mm_slli_epi16(w, 8) : _mm_or_si128(_mm_slli_epi16(w, 8), _mm_srli_epi16(w, 8));
    const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i *>(g_snd_rows.rpos + i));
    mix_words<AMP, EGC, STACK>(m, w, p, i);
}
// The same from the two samples' words as values (the first in the low half of each lane)
// before the sign control, and the four read positions in p. STACK: m.stack, fixed for the
// loops that call it.
template <bool AMP, bool EGC, bool STACK>
inline void mix_words(const mix_lanes &m, __m128i w, __m128i p, int i) {
    w = _mm_xor_si128(w, m.mk);
    const __m128i a = _mm_srai_epi32(_mm_slli_epi32(w, 16), 16), b = _mm_srai_epi32(w, 16);
    const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(p, m.frac)), m.unit);
    __m128 y = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(b, a)), f), _mm_cvtepi32_ps(a));
    y = _mm_mul_ps(y, EGC ? m.egc : _mm_load_ps(m.egv + i));
    if (AMP) y = _mm_mul_ps(y, _mm_load_ps(g_snd_rows.agv + i));
    y = _mm_mul_ps(y, m.tlv);
    _mm_store_ps(m.out + i, y);
    if (STACK) _mm_store_ps(m.stk + i, _mm_add_ps(y, y));
}
#endif

// Mix pass: from the fetched bytes the two samples after the sign control, the interpolated
// value, the output after envelope, amplitude LFO and level (none of them for a direct slot)
// and the stack value, four samples at a time where the host has 128-bit vectors; each lane
// does exactly the scalar operations.
template <bool E8, bool AMP, bool EGC>
void mix_pass(const snd_voice *v, int s, int r, int played, const u32 *raw, const float *egv,
              float eg) {
    float *out = g_snd_block.vout[s], *stk = g_snd_block.vstack[s];
    const float tl = v->gain_tl;
    const bool direct = v->direct_out != 0;
    const bool twice = !v->ring_inhibit; // the stack holds twice the output
    const bool keep = snd_stack_row_read(s);
    const u32 mask = sign_mask(v->bit_invert);
    int i = 0;
#ifdef SND_SSE2
    if (!snd_synth_portable()) {
        const mix_lanes m = mix_lanes_of(mask, tl, eg, egv, out, stk, direct, twice && keep);
        auto quads = [&](auto stack) {
            for (; i + 4 <= played; i += 4) {
                // Both samples' 16-bit words side by side in each lane, as fetched.
                const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i *>(raw + i));
                mix_four<E8, AMP, EGC, decltype(stack)::value>(m, w, i);
            }
        };
        m.stack ? quads(std::true_type{}) : quads(std::false_type{});
    }
#endif
    for (; i < played; i++) {
        const u32 w = raw[i];
        const u32 lo = ((w & 0xFFu) << 8 | (E8 ? 0u : w >> 8 & 0xFFu)) ^ mask;
        const u32 hi = (E8 ? (w >> 8 & 0xFF00u) : (w >> 8 & 0xFF00u) | w >> 24) ^ mask;
        float y = snd_interp(s16(u16(lo)), s16(u16(hi)), g_snd_rows.rpos[i]);
        if (!direct) {
            y = y * (EGC ? eg : egv[i]);
            if (AMP) y = y * g_snd_rows.agv[i];
            y = y * tl;
        }
        out[i] = y;
        if (twice && keep) stk[i] = y + y;
    }
    snd_stack_row_end(stk, out, s, r, played, twice, keep);
}

#ifdef SND_SSE2
// The fetch and mix passes in one for reads without the wrap or modulation: the sample pairs of
// four outputs go straight into the vector that mix_pass would load from raw (WRAP: the forward
// loop's second sample may lie back at the loop start). With ARITH the read positions are
// p0, p0 + de, p0 + 2 de, ... (a block on which the loop rule does not act), made here rather
// than read from the position row. The same operations in each lane.
template <bool E8, bool AMP, bool WRAP, bool EGC, bool ARITH>
void fetch_mix_flat(const u8 *ram, const snd_voice *v, int s, int r, int played, const float *egv,
                    float eg, u32 p0, u32 de) {
    const u8 *base = ram + v->start_addr;
    const u32 ls = v->loop_start, le = v->loop_end;
    float *out = g_snd_block.vout[s], *stk = g_snd_block.vstack[s];
    const float tl = v->gain_tl;
    const bool direct = v->direct_out != 0;
    const bool twice = !v->ring_inhibit;
    const bool keep = snd_stack_row_read(s);
    const u32 mask = sign_mask(v->bit_invert);
    const mix_lanes m = mix_lanes_of(mask, tl, eg, egv, out, stk, direct, twice && keep);
    auto pos = [&](int i) -> u32 { return ARITH ? p0 + u32(i) * de : g_snd_rows.rpos[i]; };
    // The four positions from i on; with ARITH q holds them and moves on.
    __m128i q =
        _mm_add_epi32(_mm_set1_epi32(s32(p0)), _mm_set_epi32(s32(3 * de), s32(2 * de), s32(de), 0));
    const __m128i q4 = _mm_set1_epi32(s32(4 * de));
    auto lanes = [&](int i) -> __m128i {
        if (!ARITH) return _mm_load_si128(reinterpret_cast<const __m128i *>(g_snd_rows.rpos + i));
        const __m128i x = q;
        q = _mm_add_epi32(q, q4);
        return x;
    };
    auto pair = [&](u32 at) -> u32 {
        const u32 j = at >> 16, j2 = j + 1;
        if (WRAP && SND_RARE(j2 >= le)) {
            const u32 k = ls + j2 - le;
            return E8 ? u32(base[j]) | u32(base[k]) << 16
                      : u32(le16_load(base + 2 * size_t(j))) | u32(le16_load(base + 2 * size_t(k)))
                                                                   << 16;
        }
        return E8 ? u32(base[j]) | u32(base[j2]) << 16 : le32_load(base + 2 * size_t(j));
    };
    int i = 0;
    // The quads, with the stack row's stores (m.stack) fixed in each copy of their loop.
    auto quads = [&](auto stack) {
        constexpr bool STACK = decltype(stack)::value;
        if (E8) {
            // Both bytes of a pair in one 16-bit word (the first the low byte), four words put
            // straight into the even word lanes; each lane then holds its two samples' words.
            auto bytes = [&](u32 at) -> int {
                const u32 j = at >> 16;
                if (WRAP && SND_RARE(j + 1 >= le))
                    return int(u32(base[j]) | u32(base[ls + j + 1 - le]) << 8);
                return int(le16_load(base + j));
            };
            const __m128i top = _mm_set1_epi32(s32(0xFF000000u));
            for (; i + 4 <= played; i += 4) {
                const u32 a = pos(i);
                __m128i x = _mm_cvtsi32_si128(bytes(a));
                x = _mm_insert_epi16(x, bytes(ARITH ? a + de : pos(i + 1)), 2);
                x = _mm_insert_epi16(x, bytes(ARITH ? a + 2 * de : pos(i + 2)), 4);
                x = _mm_insert_epi16(x, bytes(ARITH ? a + 3 * de : pos(i + 3)), 6);
                const __m128i w =
                    _mm_or_si128(_mm_slli_epi16(x, 8), _mm_and_si128(_mm_slli_epi32(x, 16), top));
                mix_words<AMP, EGC, STACK>(m, w, lanes(i), i);
            }
        } else {
            for (; i + 4 <= played; i += 4) {
                const u32 a = pos(i);
                const u32 w0 = pair(a), w1 = pair(ARITH ? a + de : pos(i + 1));
                const u32 w2 = pair(ARITH ? a + 2 * de : pos(i + 2));
                const u32 w3 = pair(ARITH ? a + 3 * de : pos(i + 3));
                __m128i w = _mm_unpacklo_epi64(
                    _mm_unpacklo_epi32(_mm_cvtsi32_si128(s32(w0)), _mm_cvtsi32_si128(s32(w1))),
                    _mm_unpacklo_epi32(_mm_cvtsi32_si128(s32(w2)), _mm_cvtsi32_si128(s32(w3))));
                w = _mm_or_si128(_mm_slli_epi16(w, 8), _mm_srli_epi16(w, 8));
                mix_words<AMP, EGC, STACK>(m, w, lanes(i), i);
            }
        }
    };
    m.stack ? quads(std::true_type{}) : quads(std::false_type{});
    for (; i < played; i++) {
        const u32 at = pos(i);
        const u32 w = pair(at);
        const u32 lo = ((w & 0xFFu) << 8 | (E8 ? 0u : w >> 8 & 0xFFu)) ^ mask;
        const u32 hi = (E8 ? (w >> 8 & 0xFF00u) : (w >> 8 & 0xFF00u) | w >> 24) ^ mask;
        float y = snd_interp(s16(u16(lo)), s16(u16(hi)), at);
        if (!direct) {
            y = y * (EGC ? eg : egv[i]);
            if (AMP) y = y * g_snd_rows.agv[i];
            y = y * tl;
        }
        out[i] = y;
        if (twice && keep) stk[i] = y + y;
    }
    snd_stack_row_end(stk, out, s, r, played, twice, keep);
}

// fetch_mix_flat with the gains of egv, or the one gain eg for the block when egv is null.
template <bool E8, bool AMP, bool WRAP, bool ARITH>
void fetch_mix_gains(const u8 *ram, const snd_voice *v, int s, int r, int played, const float *egv,
                     float eg, u32 p0, u32 de) {
    if (egv)
        fetch_mix_flat<E8, AMP, WRAP, false, ARITH>(ram, v, s, r, played, egv, eg, p0, de);
    else
        fetch_mix_flat<E8, AMP, WRAP, true, ARITH>(ram, v, s, r, played, egv, eg, p0, de);
}
// The same with the positions from the row, or made from p0 and de when arith.
template <bool E8, bool AMP, bool WRAP>
void fetch_mix(const u8 *ram, const snd_voice *v, int s, int r, int played, const float *egv,
               float eg, bool arith, u32 p0, u32 de) {
    if (arith)
        fetch_mix_gains<E8, AMP, WRAP, true>(ram, v, s, r, played, egv, eg, p0, de);
    else
        fetch_mix_gains<E8, AMP, WRAP, false>(ram, v, s, r, played, egv, eg, p0, de);
}
#endif

// Writes p, p + e, p + 2e, ... (p, p - e, ... when down) into n entries of the position row
// from dst on; returns the position that follows them. Where the host has 128-bit vectors it
// stores whole quads, up to three entries past n (the row has the room; what it puts there is
// overwritten by the next fill or store, or not read).
SND_INLINE u32 arith_fill(u32 *dst, u32 p, u32 e, int n, bool down) {
    const u32 de = down ? 0u - e : e;
#ifdef SND_SSE2
    __m128i x = _mm_set_epi32(s32(p + 3 * de), s32(p + 2 * de), s32(p + de), s32(p));
    const __m128i four = _mm_set1_epi32(s32(4 * de));
    for (int i = 0; i < n; i += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), x);
        x = _mm_add_epi32(x, four);
    }
#else
    for (int i = 0; i < n; i++) dst[i] = p + u32(i) * de;
#endif
    return p + u32(n) * de;
}

// How many samples from position p, moving by e, can go before the loop rule of mode acts on
// a step, at most want (1 or more). 0 when the next step may act (or it cannot be told
// cheaply): that sample goes through the rule itself. The division is needed only when the
// stretch ends before want.
int free_steps(u32 p, u8 back, u32 e, u32 mode, u32 ls, u32 le, int want) {
    u32 span; // the room before the threshold: floor(span / e) steps fit
    if (!back) {
        // Forward, every mode acts once the whole part reaches a threshold.
        u32 t = mode == 0 ? (ls > le ? ls : le) : mode == 2 ? ls : le;
        u64 lim = u64(t) << 16;
        if (p >= lim) return 0;
        if (e == 0) return want;
        if (lim + e > 0x100000000ull) return 0; // the sum could wrap past the threshold
        span = u32(lim - 1 - p);                // lim is below 2^32
    } else {
        // Backward, reverse and alternating loops act below the loop start.
        if (mode < 2) return 0;
        u32 lo = ls << 16;
        if (p >= 0x80000000u || p < lo) return 0;
        if (e == 0) return want;
        span = p - lo;
    }
    if (u64(want) * e <= span) return want;
    return int(span / e);
}

// Position pass: the read position of every sample, stretch by stretch of samples that keep
// their step and on which the loop rule does not act; the samples where it acts take the rule
// one at a time. With PITCH the steps come from the LFO pass and ends lists where each stretch
// of one step ends. Returns the samples produced (fewer than m when a slot without loop passes
// its end). When the rule acted nowhere the positions only rose or only fell, without passing
// 2^32 or 0, and *bound is the largest of them; else *bound is the OR of them all, worked out
// only when *bound is not 0 on entry.
template <bool PITCH, bool FWD>
int positions(const snd_voice *v, int m, const int *ends, u32 *pp, u8 *pd, int *ended, u32 *bound) {
    const u32 mode = FWD ? 1u : v->loop_mode & 3u, ls = v->loop_start, le = v->loop_end;
    u32 p = *pp;
    u8 d = *pd;
    int i = 0, run = 0, played = m;
    bool ruled = false;
    const u32 first = p;
    if (PITCH) {
        // A block on which the rule cannot act even at its largest step takes each run's
        // positions straight, with no look at the rule run by run.
        u32 top = 0;
        for (int k = 0, at = 0; at < m; at = ends[k++])
            if (g_snd_rows.rstep[at] > top) top = g_snd_rows.rstep[at];
        if (free_steps(p, d, top, mode, ls, le, m) == m) {
            for (int k = 0; i < m; k++) {
                p = arith_fill(g_snd_rows.rpos + i, p, g_snd_rows.rstep[i], ends[k] - i, d != 0);
                i = ends[k];
            }
            *pp = p;
            *bound = d ? first : g_snd_rows.rpos[m - 1];
            return m;
        }
    }
    while (i < m) {
        const int run_end = PITCH ? ends[run++] : m;
        const u32 e = PITCH ? g_snd_rows.rstep[i] : v->step;
        while (i < run_end) {
            int c = free_steps(p, d, e, mode, ls, le, run_end - i);
            if (c > 0) {
                p = arith_fill(g_snd_rows.rpos + i, p, e, c, d != 0);
                i += c;
                continue;
            }
            g_snd_rows.rpos[i++] = p;
            ruled = true;
            if (snd_pos_advance(&p, &d, e, mode, ls, le)) {
                played = i;
                *ended = 1;
                goto done;
            }
        }
    }
done:
    *pp = p;
    *pd = d;
    if (ruled)
        *bound = *bound ? positions_or(played) : 0;
    else
        *bound = d ? first : g_snd_rows.rpos[played - 1];
    return played;
}

// LFO pass: the effective step and amplitude factor of each sample. Both depend on the top
// byte of the phase alone, so they are looked up once per run of samples that share it; the
// ends of the runs go to ends.
void lfo_pass(const snd_voice *v, int m, int *ends) {
    const u32 step = v->step, lstep = v->lfo_step;
    const u32 pd = v->pitch_lfo_depth & 7u, ad = v->amp_lfo_depth & 7u;
    const s8 *pwave = g_snd_plfo_wave[v->pitch_lfo_wave & 3];
    const u8 *awave = g_snd_alfo_wave[v->amp_lfo_wave & 3];
    u32 phase = v->lfo_phase;
    if (lstep > 0x400000u) {
        // Fast LFOs change their index every few samples: the step is stored where a run
        // starts (all the positions read), the gain at every sample, each only when its LFO
        // is on.
        u32 last = 0x100;
        float a = 1.0f;
        int runs = 0;
        for (int i = 0; i < m; i++) {
            phase += lstep;
            u32 k = phase >> 24;
            if (k != last) {
                if (i) ends[runs++] = i;
                last = k;
                if (pd)
                    g_snd_rows.rstep[i] = snd_lfo_step_of(step, g_snd_pscale[pd][pwave[k] + 128]);
                if (ad) a = g_snd_ascale[ad][awave[k]];
            }
            if (ad) g_snd_rows.agv[i] = a;
        }
        ends[runs] = m;
        return;
    }
    int i = 0;
    // A step below 2^24 leaves each index for the next one: run r has index k0 + r, which the
    // table reads take without waiting for the runs' divisions.
    u32 k = (phase + lstep) >> 24;
    while (i < m) {
        u32 first = phase + lstep; // the phase of sample i, in index k
        u32 e = pd ? snd_lfo_step_of(step, g_snd_pscale[pd][pwave[k] + 128]) : step;
        float a = ad ? g_snd_ascale[ad][awave[k]] : 1.0f;
        int run = m - i;
        if (lstep) {
            u32 left = ((k << 24) | 0xFFFFFFu) - first; // phases left in this index
            // Fewer than run phases left in the index (left / lstep + 1 < run) needs the
            // division.
            if (left < u64(run - 1) * lstep) run = int(left / lstep + 1);
        }
        if (pd) g_snd_rows.rstep[i] = e; // the positions read it at the start of the run
        if (ad) snd_fill_quads(g_snd_rows.agv + i, a, run);
        phase = first + u32(run - 1) * lstep;
        i += run;
        *ends++ = i;
        k = (k + 1) & 0xFFu;
    }
}

// Modulation pass: the read offset of every sample. Sample i reads stack position
// 32 i + s + input - 64: before the block for the first sample or two, then the row of slot
// (s + input) & 31 at sample i + ((s + input) >> 5) - 2, a plain slice of that row, so the
// offsets are worked out four at a time from there on.
void mod_pass(const snd_voice *v, int s, int m, int r) {
    const u32 mx = v->mod_in_x & 63u, my = v->mod_in_y & 63u, ml = v->mod_level & 15u;
    int i = 0;
    while (i < m && (32 * i + s + int(mx) < 64 || 32 * i + s + int(my) < 64)) {
        g_snd_rows.roff[i] =
            snd_mod_offset(snd_stack_read(s, i, mx, r), snd_stack_read(s, i, my, r), ml);
        i++;
    }
    const float *rx = g_snd_block.vstack[(s + mx) & 31], *ry = g_snd_block.vstack[(s + my) & 31];
    const int ox = int((s + mx) >> 5) - 2, oy = int((s + my) >> 5) - 2;
#ifdef SND_SSE2
    const __m128 half = _mm_set1_ps(0.5f), scale = _mm_set1_ps(float(1u << ml));
    const __m128 unit = _mm_set1_ps(1.0f / 65536.0f);
    const __m128 lo = _mm_set1_ps(-2147483648.0f), hi = _mm_set1_ps(2147483520.0f);
    for (; i + 4 <= m; i += 4) {
        __m128 t = _mm_add_ps(_mm_loadu_ps(rx + i + ox), _mm_loadu_ps(ry + i + oy));
        t = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(t, half), scale), unit);
        t = _mm_min_ps(_mm_max_ps(t, lo), hi); // a NaN becomes the lower bound, as below
        __m128i k = _mm_cvttps_epi32(t);
        __m128i above = _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(k), t));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(g_snd_rows.roff + i), _mm_add_epi32(k, above));
    }
#endif
    for (; i < m; i++) g_snd_rows.roff[i] = snd_mod_offset(rx[i + ox], ry[i + oy], ml);
}

template <bool E8, bool FWD, bool LFO, bool MOD, bool FITS>
void two_pass(snd_voice *v, int s, int n, int r) {
    const u8 *ram = snd_ram_view();
    u8 st;
    s32 lvl;
    int env_ended;
    // A block of one envelope gain takes it as a number, with no row of gains.
    float eg = 0.0f;
    const float *egv = g_snd_rows.egv;
    int m = n;
    if (snd_env_flat(v, n, &eg, &lvl)) {
        st = v->eg_state;
        env_ended = 0;
        egv = nullptr;
    } else {
        m = snd_env_pass(v, n, g_snd_rows.egv, &st, &lvl, &env_ended);
    }

    if (MOD) mod_pass(v, s, m, r);
    int ends[SND_BLOCK];
    if (LFO) lfo_pass(v, m, ends);
    // Only a pitch LFO changes the step, only an amplitude LFO the gain; a direct slot has
    // neither gain (the lanes take it as one gain of 1.0, mix_lanes_of).
    const bool direct = v->direct_out != 0;
    const bool pitch = LFO && v->pitch_lfo_depth != 0;
    const bool amp = LFO && v->amp_lfo_depth != 0 && !direct;
    if (direct) egv = nullptr;

    u32 p = v->pos;
    u8 d = v->backward;
    int pos_ended = 0;
    const bool wrap1 = FWD && v->loop_start < v->loop_end;
    const bool bounded = needs_bound<MOD, FITS>(v, wrap1);
    u32 any = bounded; // then a bound from above of the read positions
    // A block at one step on which the loop rule does not act reads at p0, p0 + de, ...: the
    // fused fetch and mix make those positions themselves, with no row of them.
    const u32 p0 = p;
    u32 de = 0;
    bool arith = false;
    int played = m;
    if (!pitch || ends[0] == m) {
        const u32 e = pitch ? g_snd_rows.rstep[0] : v->step;
        const u32 mode = FWD ? 1u : v->loop_mode & 3u;
        if (free_steps(p, d, e, mode, v->loop_start, v->loop_end, m) == m) {
            arith = true;
            de = d ? 0u - e : e;
            p = p0 + u32(m) * de;
            any = d ? p0 : p0 + u32(m - 1) * de; // no wrap past 2^32 or below 0
        }
    }
    if (!arith)
        played = pitch ? positions<true, FWD>(v, m, ends, &p, &d, &pos_ended, &any)
                       : positions<false, FWD>(v, m, ends, &p, &d, &pos_ended, &any);
    if (!bounded) any = 0;
    const bool flat = reads_flat<E8, MOD, FITS>(v, any);
#ifdef SND_SSE2
    if (!MOD && flat && !snd_synth_portable()) {
        // No second sample of the block can pass the loop's end when the bound stays below it.
        const bool wrap = wrap1 && (any >> 16) + 1 >= v->loop_end;
        if (amp)
            wrap ? fetch_mix<E8, true, true>(ram, v, s, r, played, egv, eg, arith, p0, de)
                 : fetch_mix<E8, true, false>(ram, v, s, r, played, egv, eg, arith, p0, de);
        else
            wrap ? fetch_mix<E8, false, true>(ram, v, s, r, played, egv, eg, arith, p0, de)
                 : fetch_mix<E8, false, false>(ram, v, s, r, played, egv, eg, arith, p0, de);
        v->pos = p;
        v->backward = d;
        if (LFO) v->lfo_phase += u32(played) * v->lfo_step;
        snd_voice_finish(v, s, n, played, m, st, lvl, env_ended, pos_ended);
        return;
    }
#endif
    if (arith) arith_fill(g_snd_rows.rpos, p0, de, m, false);
    u32 *raw = g_snd_rows.raw;
    fetch_pass<E8, FWD, MOD, FITS>(ram, v, played, raw, flat);
    if (amp)
        egv ? mix_pass<E8, true, false>(v, s, r, played, raw, egv, eg)
            : mix_pass<E8, true, true>(v, s, r, played, raw, egv, eg);
    else
        egv ? mix_pass<E8, false, false>(v, s, r, played, raw, egv, eg)
            : mix_pass<E8, false, true>(v, s, r, played, raw, egv, eg);

    v->pos = p;
    v->backward = d;
    if (LFO) v->lfo_phase += u32(played) * v->lfo_step;
    snd_voice_finish(v, s, n, played, m, st, lvl, env_ended, pos_ended);
}

} // namespace

#define SND_TWO_PASS_BODY(f, d)                                                                    \
    void snd_run_voice##f##_##d(snd_voice *v, int s, int n, int r) {                               \
        two_pass<snd_digit(#d, 0), snd_digit(#d, 1), snd_digit(#d, 2), snd_digit(#d, 3),           \
                 snd_digit(#d, 4)>(v, s, n, r);                                                    \
    }
SND_TWO_PASS(SND_TWO_PASS_BODY)
#undef SND_TWO_PASS_BODY
