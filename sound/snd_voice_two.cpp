// Two-pass voice renderers for slots that play sound RAM without modulating themselves: the
// envelope, modulation offsets, LFO values, read positions and sample pairs of the whole block
// are gathered in plain loops of their own, then one straight pass computes the outputs.
#include "sound/snd_chip_local.h"

#include <cstring>

namespace {

int s_force_passes;

// The sign-control mask of a slot's bit_invert: bit 0 XORs 0x7FFF, bit 1 0x8000.
u32 sign_mask(u32 bits) {
    return (bits & 1u ? 0x7FFFu : 0u) ^ (bits & 2u ? 0x8000u : 0u);
}

// The interpolated value of one fetched pair (see fetch_pass) at position pos after the sign
// control mask.
template <bool E8>
inline float pair_value(u32 w, u32 pos, u32 mask) {
    const u32 lo = ((w & 0xFFu) << 8 | (E8 ? 0u : w >> 8 & 0xFFu)) ^ mask;
    const u32 hi = (E8 ? (w >> 8 & 0xFF00u) : (w >> 8 & 0xFF00u) | w >> 24) ^ mask;
    return snd_interp(s16(u16(lo)), s16(u16(hi)), pos);
}

// The fetched pair of the sample at position pos read without the wrap from base; with WRAP1
// the second sample of the last one before the loop end is the loop start's.
template <bool E8, bool WRAP1>
inline u32 pair_flat(const u8 *base, u32 pos, u32 ls, u32 le) {
    const u32 j = pos >> 16;
    if (WRAP1 && SND_RARE(j + 1 >= le)) {
        const u32 j2 = ls + j + 1 - le;
        return E8 ? u32(base[j]) | u32(base[j2]) << 16
                  : u32(le16_load(base + 2 * j)) | u32(le16_load(base + 2 * j2)) << 16;
    }
    return E8 ? u32(base[j]) | u32(base[j + 1]) << 16 : le32_load(base + 2 * j);
}

// What one output sample takes besides its pair: gains, sign mask and where the rows go.
struct mix_setup {
    float *out, *stk;
    float tl;
    bool direct, twice; // no gains; the stack holds twice the output
    u32 mask;
    float eg;  // the envelope gain of every sample, where it is one for the block (EGC)
    float amp; // the amplitude LFO factor of every sample, where it is one for a run (AMPC)
};

mix_setup mix_setup_of(const snd_voice *v, int s) {
    return {g_snd_block.vout[s], g_snd_block.vstack[s],    v->gain_tl, v->direct_out != 0,
            !v->ring_inhibit,    sign_mask(v->bit_invert), 0.0f,       1.0f};
}

// Output and stack value of sample i from its pair w at position pos; with EGC the envelope
// gain is m.eg rather than the row's, with AMPC the amplitude factor m.amp.
template <bool E8, bool AMP, bool EGC = false, bool AMPC = false>
inline void mix_one_sample(const mix_setup &m, int i, u32 w, u32 pos) {
    float y = pair_value<E8>(w, pos, m.mask);
    if (!m.direct) {
        y = y * (EGC ? m.eg : g_snd_rows.egv[i]);
        if (AMP) y = y * (AMPC ? m.amp : g_snd_rows.agv[i]);
        y = y * m.tl;
    }
    m.out[i] = y;
    if (m.twice) m.stk[i] = y + y;
}

// A slot that leaves its ring place alone repeats the two values found there at the block start.
void inhibited_stack(const mix_setup &m, int s, int r, int played) {
    for (int i = 0; i < played; i++)
        m.stk[i] = i < 2 ? g_snd_block.stack0[(r + s + 32 * i) & 63] : m.stk[i - 2];
}

#ifdef SND_SSE2
// Four samples i to i + 3 at once from their pairs w and positions p, each lane doing exactly
// what mix_one_sample does.
template <bool E8, bool AMP, bool EGC = false, bool AMPC = false>
inline void mix_quad(const mix_setup &m, int i, __m128i w, __m128i p) {
    // Both samples' 16-bit words side by side in each lane: an 8-bit sample's byte is the top
    // byte of its word, a 16-bit sample's two bytes change places.
    w = E8 ? _mm_slli_epi16(w, 8) : _mm_or_si128(_mm_slli_epi16(w, 8), _mm_srli_epi16(w, 8));
    w = _mm_xor_si128(w, _mm_set1_epi32(s32(m.mask * 0x10001u)));
    __m128i a = _mm_srai_epi32(_mm_slli_epi32(w, 16), 16), b = _mm_srai_epi32(w, 16);
    __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(p, _mm_set1_epi32(0xFFFF))),
                          _mm_set1_ps(1.0f / 65536.0f));
    __m128 y = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(b, a)), f), _mm_cvtepi32_ps(a));
    if (!m.direct) {
        y = _mm_mul_ps(y, EGC ? _mm_set1_ps(m.eg) : _mm_loadu_ps(g_snd_rows.egv + i));
        if (AMP) y = _mm_mul_ps(y, AMPC ? _mm_set1_ps(m.amp) : _mm_loadu_ps(g_snd_rows.agv + i));
        y = _mm_mul_ps(y, _mm_set1_ps(m.tl));
    }
    _mm_storeu_ps(m.out + i, y);
    if (m.twice) _mm_storeu_ps(m.stk + i, _mm_add_ps(y, y));
}
#endif

// Fetch pass: the bytes of the two samples each output interpolates between, as they lie in
// sound RAM (the first sample's two big-endian bytes, then the second's; an 8-bit sample is
// its byte and a zero), four to a word in raw; mix_pass turns them into values.
template <bool E8, bool FWD, bool MOD, bool FITS>
void fetch_pass(const u8 *ram, const snd_voice *v, int played, u32 *raw) {
    const u32 start = v->start_addr, ls = v->loop_start, le = v->loop_end;
    const bool wrap1 = FWD && ls < le;
    bool flat = FITS;
    if (!FITS && !MOD && start < MEM_SND_RAM_SIZE) {
        // A block whose reads all stay below the end of sound RAM reads the same bytes
        // without the wrap; the OR of the positions bounds the largest from above.
        u32 any = 0;
        int i = 0;
#ifdef SND_SSE2
        __m128i acc = _mm_setzero_si128();
        for (; i + 4 <= played; i += 4)
            acc = _mm_or_si128(
                acc, _mm_loadu_si128(reinterpret_cast<const __m128i *>(g_snd_rows.rpos + i)));
        alignas(16) u32 lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), acc);
        any = lanes[0] | lanes[1] | lanes[2] | lanes[3];
#endif
        for (; i < played; i++) any |= g_snd_rows.rpos[i];
        u32 top = (any >> 16) + 2; // the second sample of the last pair, and one past it
        flat = u64(start) + (E8 ? 1u : 2u) * u64(top) <= MEM_SND_RAM_SIZE;
    }
    if (flat) {
        // Unwrapped addresses: the pair usually is one load.
        const u8 *base = ram + start;
        if (!wrap1) {
            SND_UNROLL4
            for (int i = 0; i < played; i++)
                raw[i] = pair_flat<E8, false>(base, g_snd_rows.rpos[i], ls, le);
        } else {
            SND_UNROLL4
            for (int i = 0; i < played; i++)
                raw[i] = pair_flat<E8, true>(base, g_snd_rows.rpos[i], ls, le);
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

// Mix pass: from the fetched bytes the two samples after the sign control, the interpolated
// value, the output after envelope, amplitude LFO and level (none of them for a direct slot)
// and the stack value, four samples at a time where the host has 128-bit vectors.
template <bool E8, bool AMP, bool EGC>
void mix_pass(const snd_voice *v, int s, int r, int played, const u32 *raw, float eg) {
    mix_setup m = mix_setup_of(v, s);
    m.eg = eg;
    int i = 0;
#ifdef SND_SSE2
    if (!snd_synth_portable())
        for (; i + 4 <= played; i += 4)
            mix_quad<E8, AMP, EGC>(
                m, i, _mm_load_si128(reinterpret_cast<const __m128i *>(raw + i)),
                _mm_load_si128(reinterpret_cast<const __m128i *>(g_snd_rows.rpos + i)));
#endif
    for (; i < played; i++) mix_one_sample<E8, AMP, EGC>(m, i, raw[i], g_snd_rows.rpos[i]);
    if (!m.twice) inhibited_stack(m, s, r, played);
}

// Writes p, p + e, p + 2e, ... (p, p - e, ... when down) into n entries of dst; returns the
// position that follows them.
u32 arith_fill(u32 *dst, u32 p, u32 e, int n, bool down) {
    const u32 de = down ? 0u - e : e;
    int i = 0;
#ifdef SND_SSE2
    __m128i x = _mm_set_epi32(s32(p + 3 * de), s32(p + 2 * de), s32(p + de), s32(p));
    const __m128i four = _mm_set1_epi32(s32(4 * de));
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), x);
        x = _mm_add_epi32(x, four);
    }
#endif
    for (u32 q = p + u32(i) * de; i < n; i++, q += de) dst[i] = q;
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
// its end).
template <bool PITCH, bool FWD>
int positions(const snd_voice *v, int m, const int *ends, u32 *pp, u8 *pd, int *ended) {
    const u32 mode = FWD ? 1u : v->loop_mode & 3u, ls = v->loop_start, le = v->loop_end;
    u32 p = *pp;
    u8 d = *pd;
    int i = 0, run = 0, played = m;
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
    return played;
}

// The LFO's runs over a block: samples that share the top byte of the phase, and so one step
// and one amplitude factor.
struct lfo_runs {
    int count;
    int end[SND_BLOCK];  // the sample after each run
    u32 step[SND_BLOCK]; // the step after the pitch LFO
    float amp[SND_BLOCK];
};

// The runs of a block of m for a slot whose LFO does not change its index every few samples
// (at most 0x400000 a sample); returns 0 for a faster one.
int lfo_runs_of(const snd_voice *v, int m, lfo_runs *o) {
    const u32 step = v->step, lstep = v->lfo_step;
    if (lstep > 0x400000u) return 0;
    const u32 pd = v->pitch_lfo_depth & 7u, ad = v->amp_lfo_depth & 7u;
    const s8 *pwave = g_snd_plfo_wave[v->pitch_lfo_wave & 3];
    const u8 *awave = g_snd_alfo_wave[v->amp_lfo_wave & 3];
    u32 phase = v->lfo_phase;
    int i = 0, n = 0;
    while (i < m) {
        u32 first = phase + lstep; // the phase of sample i
        u32 k = first >> 24;
        int run = m - i;
        if (lstep) {
            u32 left = ((k << 24) | 0xFFFFFFu) - first; // phases left in this index
            // Fewer than run phases left in the index (left / lstep + 1 < run) needs the
            // division.
            if (left < u64(run - 1) * lstep) run = int(left / lstep + 1);
        }
        o->step[n] = pd ? snd_lfo_step_of(step, g_snd_pscale[pd][pwave[k] + 128]) : step;
        o->amp[n] = ad ? g_snd_ascale[ad][awave[k]] : 1.0f;
        phase = first + u32(run - 1) * lstep;
        i += run;
        o->end[n++] = i;
    }
    o->count = n;
    return 1;
}

// LFO pass: the effective step and amplitude factor of each sample. Both depend on the top
// byte of the phase alone, so they are looked up once per run of samples that share it; the
// ends of the runs go to ends.
void lfo_pass(const snd_voice *v, int m, int *ends) {
    const u32 pd = v->pitch_lfo_depth & 7u, ad = v->amp_lfo_depth & 7u;
    lfo_runs lr;
    if (lfo_runs_of(v, m, &lr)) {
        for (int k = 0, i = 0; k < lr.count; i = lr.end[k++]) {
            if (pd) g_snd_rows.rstep[i] = lr.step[k]; // the positions read it at a run's start
            if (ad) snd_fill(g_snd_rows.agv + i, lr.amp[k], lr.end[k] - i);
            ends[k] = lr.end[k];
        }
        return;
    }
    // Fast LFOs change their index every few samples.
    const u32 step = v->step, lstep = v->lfo_step;
    const s8 *pwave = g_snd_plfo_wave[v->pitch_lfo_wave & 3];
    const u8 *awave = g_snd_alfo_wave[v->amp_lfo_wave & 3];
    u32 phase = v->lfo_phase;
    u32 last = 0x100, e = step;
    float a = 1.0f;
    int runs = 0;
    for (int i = 0; i < m; i++) {
        phase += lstep;
        u32 k = phase >> 24;
        if (k != last) {
            if (i) ends[runs++] = i;
            last = k;
            if (pd) e = snd_lfo_step_of(step, g_snd_pscale[pd][pwave[k] + 128]);
            if (ad) a = g_snd_ascale[ad][awave[k]];
        }
        g_snd_rows.rstep[i] = e;
        g_snd_rows.agv[i] = a;
    }
    ends[runs] = m;
}

// The fused form of the position, fetch and mix passes for a slot that keeps its step, plays
// forward without wrapped reads and has no loop or a forward one (FWD): each stretch on which
// the loop rule does not act is read and mixed four samples at a time as its positions are
// counted, with no rows in between; the samples where the rule acts go one at a time. Each of
// the LFO's runs lr keeps its step and amplitude factor (AMP: one applies); with EGC the
// envelope gain is eg throughout. Returns the samples produced, like positions.
template <bool E8, bool FWD, bool AMP, bool EGC>
int fused_pass(const u8 *ram, const snd_voice *v, int s, int r, int m, const lfo_runs &lr, float eg,
               u32 *pp, int *ended) {
    mix_setup mx = mix_setup_of(v, s);
    mx.eg = eg;
    const u32 mode = FWD ? 1u : 0u, ls = v->loop_start, le = v->loop_end;
    const u8 *base = ram + v->start_addr;
    const bool wrap1 = FWD && ls < le;
    auto pair = [&](u32 pos) {
        return wrap1 ? pair_flat<E8, true>(base, pos, ls, le)
                     : pair_flat<E8, false>(base, pos, ls, le);
    };
    // Below this position the second sample of a pair cannot be the loop start's.
    const u32 unwrapped = wrap1 ? (le - 1u) << 16 : 0xFFFFFFFFu;
#ifdef SND_SSE2
    const bool vec = !snd_synth_portable();
#endif
    u32 p = *pp;
    u8 d = 0;
    int i = 0, played = m;
    for (int run = 0; run < lr.count; run++) {
        const int run_end = lr.end[run];
        const u32 e = lr.step[run];
        mx.amp = lr.amp[run];
        while (i < run_end) {
            const int c = free_steps(p, d, e, mode, ls, le, run_end - i);
            if (c > 0) {
                const int end = i + c;
#ifdef SND_SSE2
                if (vec)
                    for (; i + 4 <= end; i += 4) {
                        const u32 p1 = p + e, p2 = p1 + e, p3 = p2 + e;
                        __m128i w;
                        if (p3 < unwrapped) // a stretch's positions rise without wrapping
                            w = _mm_set_epi32(s32(pair_flat<E8, false>(base, p3, ls, le)),
                                              s32(pair_flat<E8, false>(base, p2, ls, le)),
                                              s32(pair_flat<E8, false>(base, p1, ls, le)),
                                              s32(pair_flat<E8, false>(base, p, ls, le)));
                        else
                            w = _mm_set_epi32(s32(pair(p3)), s32(pair(p2)), s32(pair(p1)),
                                              s32(pair(p)));
                        mix_quad<E8, AMP, EGC, true>(
                            mx, i, w, _mm_set_epi32(s32(p3), s32(p2), s32(p1), s32(p)));
                        p = p3 + e;
                    }
#endif
                for (; i < end; i++, p += e) mix_one_sample<E8, AMP, EGC, true>(mx, i, pair(p), p);
                continue;
            }
            mix_one_sample<E8, AMP, EGC, true>(mx, i++, pair(p), p);
            if (snd_pos_advance(&p, &d, e, mode, ls, le)) {
                played = i;
                *ended = 1;
                goto done;
            }
        }
    }
done:
    if (!mx.twice) inhibited_stack(mx, s, r, played);
    *pp = p;
    return played;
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
    // Only a pitch LFO changes the step, only an amplitude LFO the gain.
    const bool pitch = LFO && v->pitch_lfo_depth != 0, amp = LFO && v->amp_lfo_depth != 0;
    // Slots that read forward without the wrap and whose LFO, if any, changes the step and the
    // amplitude in runs take the fused pass.
    const bool fused = FITS && !MOD && !s_force_passes && (!LFO || v->lfo_step <= 0x400000u);
    u8 st = v->eg_state;
    s32 lvl;
    int env_ended = 0, m = n;
    float eg = 0.0f;
    const bool steady = !s_force_passes && snd_env_steady(v, n, &eg, &lvl);
    if (!steady) m = snd_env_pass(v, n, g_snd_rows.egv, &st, &lvl, &env_ended);

    if (MOD) mod_pass(v, s, m, r);
    int ends[SND_BLOCK];
    lfo_runs lr;
    if (!fused) {
        if (LFO) lfo_pass(v, m, ends);
    } else if (!LFO || !lfo_runs_of(v, m, &lr)) {
        lr.count = 1; // one run with the slot's own step
        lr.end[0] = m;
        lr.step[0] = v->step;
        lr.amp[0] = 1.0f;
    }

    u32 p = v->pos;
    u8 d = v->backward;
    int pos_ended = 0;
    int played;
    if (fused) {
        // A block that fits reads forward only, so d stays 0.
        const int k = amp * 2 + steady;
        if (k == 0)
            played = fused_pass<E8, FWD, false, false>(ram, v, s, r, m, lr, eg, &p, &pos_ended);
        if (k == 1)
            played = fused_pass<E8, FWD, false, true>(ram, v, s, r, m, lr, eg, &p, &pos_ended);
        if (k == 2)
            played = fused_pass<E8, FWD, true, false>(ram, v, s, r, m, lr, eg, &p, &pos_ended);
        if (k == 3)
            played = fused_pass<E8, FWD, true, true>(ram, v, s, r, m, lr, eg, &p, &pos_ended);
    } else {
        played = pitch ? positions<true, FWD>(v, m, ends, &p, &d, &pos_ended)
                       : positions<false, FWD>(v, m, ends, &p, &d, &pos_ended);
        u32 *raw = g_snd_rows.raw;
        fetch_pass<E8, FWD, MOD, FITS>(ram, v, played, raw);
        const int k = amp * 2 + steady;
        if (k == 0) mix_pass<E8, false, false>(v, s, r, played, raw, eg);
        if (k == 1) mix_pass<E8, false, true>(v, s, r, played, raw, eg);
        if (k == 2) mix_pass<E8, true, false>(v, s, r, played, raw, eg);
        if (k == 3) mix_pass<E8, true, true>(v, s, r, played, raw, eg);
    }

    v->pos = p;
    v->backward = d;
    if (LFO) v->lfo_phase += u32(played) * v->lfo_step;
    snd_voice_finish(v, s, n, played, m, st, lvl, env_ended, pos_ended);
}

} // namespace

void snd_voice_force_passes(int on) {
    s_force_passes = on != 0;
}

#define SND_TWO_PASS_BODY(f, d)                                                                    \
    void snd_run_voice##f##_##d(snd_voice *v, int s, int n, int r) {                               \
        two_pass<snd_digit(#d, 0), snd_digit(#d, 1), snd_digit(#d, 2), snd_digit(#d, 3),           \
                 snd_digit(#d, 4)>(v, s, n, r);                                                    \
    }
SND_TWO_PASS(SND_TWO_PASS_BODY)
#undef SND_TWO_PASS_BODY
