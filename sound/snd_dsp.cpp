// The DSP effect stage: recognises the two effect programs the game loads by a digest of their
// step lists and runs a native echo (and echo with multi-tap reverb) on their coefficients.
#include "sound/snd_chip_local.h"

#include "host/log.h"
#include "host/mem.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

constexpr u32 FX_COEF = 0x40;
constexpr u32 FX_TAPS = 0xC0;
constexpr u32 FX_STEPS = 0x140;
constexpr u32 FX_STEPS_SIZE = 0x400;
constexpr u32 FX_ECHO_END = 0x210;   // steps 0-25
constexpr u32 FX_REVERB_END = 0x380; // steps 26-71

struct fx_state {
    int kind;
    float coef[64];
    u32 tap[32];
    u32 ring_mask;
    u32 ring_pos; // moves down one entry a sample; only (ring_pos + offset) & ring_mask is used
    float echo_a, echo_b;
    float loop_in, loop_out;
    u32 quiet;
};

fx_state s_fx = {0, {}, {}, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu};
float s_ring[65536]; // the delay ring

u32 s_digest_echo, s_digest_reverb;
int s_digests_set;

u8 area8(u32 area, u32 off) {
    return mem_r8(MEM_SND_RAM + ((area + off) & (MEM_SND_RAM_SIZE - 1u)));
}

u32 fnv1a(u32 area, u32 from, u32 to) {
    u32 h = 0x811C9DC5u;
    for (u32 o = from; o < to; o++) h = (h ^ area8(area, o)) * 16777619u;
    return h;
}

bool all_zero(u32 area, u32 from, u32 to) {
    for (u32 o = from; o < to; o++)
        if (area8(area, o)) return false;
    return true;
}

float clampf(float x) {
    return x > 32767.0f ? 32767.0f : (x < -32768.0f ? -32768.0f : x);
}

// Stored values this small become zero so that a decaying tail ends in exact zeros.
float flush(float x) {
    return std::fabs(x) < 0x1p-100f ? 0.0f : x;
}

u32 bits_of(float x) {
    u32 w;
    std::memcpy(&w, &x, 4);
    return w;
}

int recognise(u32 area) {
    if (all_zero(area, FX_STEPS, FX_STEPS + FX_STEPS_SIZE)) return 0;
    if (s_digests_set) {
        u32 echo = fnv1a(area, FX_STEPS, FX_ECHO_END);
        if (echo == s_digest_echo) {
            if (all_zero(area, FX_ECHO_END, FX_STEPS + FX_STEPS_SIZE)) return 1;
            if (fnv1a(area, FX_ECHO_END, FX_REVERB_END) == s_digest_reverb &&
                all_zero(area, FX_REVERB_END, FX_STEPS + FX_STEPS_SIZE))
                return 2;
        }
    }
    v3d_warn_once("snd-fx-unknown", "sound: unknown DSP effect program (hash %08X): no effect",
                  fnv1a(area, FX_STEPS, FX_STEPS + FX_STEPS_SIZE));
    return 0;
}

// Whether no multi-tap read of a block of n samples can reach a value the block stores: a read
// at tap k meets the store of tap w made d = (k - w) mod ring samples before it, so every such
// d must be n or more. Then the sums of the whole block can be made before its loop.
bool taps_clear(int n) {
    for (int k = 5; k < 19; k++)
        if (((s_fx.tap[k] - s_fx.tap[0]) & s_fx.ring_mask) < u32(n) ||
            ((s_fx.tap[k] - s_fx.tap[3]) & s_fx.ring_mask) < u32(n))
            return false;
    return true;
}

#ifdef SND_SSE2
// The ring at a - 3, a - 2, a - 1 and a (inside the ring) in lanes 0 to 3.
SND_INLINE __m128 ring_up4(u32 a, u32 mask) {
    a &= mask;
    if (SND_RARE(a < 3))
        return _mm_set_ps(s_ring[a], s_ring[(a - 1) & mask], s_ring[(a - 2) & mask],
                          s_ring[(a - 3) & mask]);
    return _mm_loadu_ps(s_ring + a - 3);
}
// The lanes of x in the other order.
SND_INLINE __m128 reversed(__m128 x) {
    return _mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 1, 2, 3));
}
// The ring at a, a - 1, a - 2 and a - 3 (inside the ring) in lanes 0 to 3.
SND_INLINE __m128 ring_down4(u32 a, u32 mask) {
    return reversed(ring_up4(a, mask));
}
#endif

// The two multi-tap sums of n samples from the ring as it is, four samples at a time where the
// host has 128-bit vectors; each lane adds in the order of the per-sample loop.
void tap_sums(int n, float *sum_p, float *sum_q) {
    const float *c = s_fx.coef + 19;
    const u32 *t = s_fx.tap;
    const u32 mask = s_fx.ring_mask;
    int i = 0;
#ifdef SND_SSE2
    if (!snd_synth_portable()) {
        // The lanes hold the samples in the other order (the ring runs down as time goes on),
        // which lane-wise sums do not mind; each sum is turned round once at the end.
        __m128 cv[7];
        for (int m = 0; m < 7; m++) cv[m] = _mm_set1_ps(c[m]);
        // When no tap's quads reach past the ring's start in this block, each tap's quads are
        // plain loads going down from where it starts.
        int at[14];
        bool straight = true;
        for (int k = 0; k < 14; k++) {
            at[k] = int((s_fx.ring_pos + t[5 + k]) & mask) - 3;
            straight = straight && at[k] >= (n & ~3) - 4;
        }
        if (straight) {
            for (; i + 4 <= n; i += 4) {
                __m128 p = _mm_setzero_ps(), q = _mm_setzero_ps();
                for (int m = 0; m < 7; m++)
                    p = _mm_add_ps(p, _mm_mul_ps(cv[m], _mm_loadu_ps(s_ring + at[m] - i)));
                for (int m = 0; m < 7; m++)
                    q = _mm_add_ps(q, _mm_mul_ps(cv[m], _mm_loadu_ps(s_ring + at[7 + m] - i)));
                _mm_storeu_ps(sum_p + i, reversed(p));
                _mm_storeu_ps(sum_q + i, reversed(q));
            }
        }
        for (; i + 4 <= n; i += 4) {
            const u32 base = s_fx.ring_pos - u32(i);
            __m128 p = _mm_setzero_ps(), q = _mm_setzero_ps();
            for (int m = 0; m < 7; m++)
                p = _mm_add_ps(p, _mm_mul_ps(cv[m], ring_up4(base + t[5 + m], mask)));
            for (int m = 0; m < 7; m++)
                q = _mm_add_ps(q, _mm_mul_ps(cv[m], ring_up4(base + t[12 + m], mask)));
            _mm_storeu_ps(sum_p + i, reversed(p));
            _mm_storeu_ps(sum_q + i, reversed(q));
        }
    }
#endif
    for (; i < n; i++) {
        const u32 base = s_fx.ring_pos - u32(i);
        float p = 0.0f, q = 0.0f;
        for (int m = 0; m < 7; m++) p = p + c[m] * s_ring[(base + t[5 + m]) & mask];
        for (int m = 0; m < 7; m++) q = q + c[m] * s_ring[(base + t[12 + m]) & mask];
        sum_p[i] = p;
        sum_q[i] = q;
    }
}

// Whether no read of a block of n samples at the echo's taps and the loop's input tap can
// reach a value the block stores (as taps_clear for the multi-tap sums).
bool reads_clear(int n, bool reverb) {
    const u32 reads[5] = {s_fx.tap[1], s_fx.tap[1] + 1, s_fx.tap[2], s_fx.tap[2] + 1, s_fx.tap[4]};
    for (int k = 0; k < (reverb ? 5 : 4); k++) {
        if (((reads[k] - s_fx.tap[0]) & s_fx.ring_mask) < u32(n)) return false;
        if (reverb && ((reads[k] - s_fx.tap[3]) & s_fx.ring_mask) < u32(n)) return false;
    }
    return true;
}

// Whether no read tap's quads of a block of n samples (the echo's taps, the samples after
// them and, with the reverb, the loop's input tap and the multi-tap taps) reach past the
// ring's start: then each is a plain load going down from where it starts.
bool straight_reads(int n, bool reverb) {
    const u32 reads[5] = {s_fx.tap[1], s_fx.tap[1] + 1, s_fx.tap[2], s_fx.tap[2] + 1, s_fx.tap[4]};
    const u32 n4 = u32(n + 3) & ~3u;
    auto straight = [&](u32 tap) { return ((s_fx.ring_pos + tap) & s_fx.ring_mask) + 1 >= n4; };
    for (int k = 0; k < (reverb ? 5 : 4); k++)
        if (!straight(reads[k])) return false;
    if (reverb)
        for (int k = 5; k < 19; k++)
            if (!straight(s_fx.tap[k])) return false;
    return true;
}

#ifdef SND_SSE2
// clampf and flush of four lanes, each as the scalar form (a NaN stays a NaN).
inline __m128 clamp4(__m128 x) {
    return _mm_max_ps(_mm_set1_ps(-32768.0f), _mm_min_ps(_mm_set1_ps(32767.0f), x));
}
inline __m128 flush4(__m128 x) {
    const __m128 keep = _mm_cmpnlt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), x), _mm_set1_ps(0x1p-100f));
    return _mm_and_ps(keep, x); // a NaN is kept, as flush keeps it
}

// A block whose reads the block's own stores cannot reach, in two passes. The first goes four
// samples at a time through everything that does not feed back (the echo's taps and returns,
// the loop's input, the multi-tap returns) and, for those four, the feedback chains sample by
// sample: the chains' latency leaves room for the next four's vector work. The second makes
// the stores and the returns into output. Each value takes exactly the operations of the
// per-sample loop (REVERB: the reverb's loop and multi-tap returns too, or the echo alone;
// STRAIGHT: no tap's quads of the block reach past the ring's start, so they are plain loads,
// and the multi-tap sums are made here, as tap_sums makes them, in place of sum_p and sum_q).
// The returns go into the rows of O, return e of sample i at O[e][i] (rows of SND_BLOCK
// entries, 16-byte aligned: the lanes past n up to a multiple of four are written too).
template <bool REVERB, bool STRAIGHT>
u32 process_split(const float *input, float (*O)[SND_BLOCK], int n, const float *sum_p,
                  const float *sum_q) {
    const float *c = s_fx.coef;
    const u32 *t = s_fx.tap;
    const u32 mask = s_fx.ring_mask;
    // The echo taps' products (PA, QA for the left chain, PB, QB for the right), the loop's
    // input K (KX[i + 1]) and the part of its feedback sum that does not feed back (JK), the
    // chains' values (A, B, LO) and the stores of the echo (W0).
    alignas(16) float IN[SND_BLOCK + 4], PA[SND_BLOCK + 4], QA[SND_BLOCK + 4], PB[SND_BLOCK + 4],
        QB[SND_BLOCK + 4], KX[SND_BLOCK + 8], JK[SND_BLOCK + 4];
    alignas(16) float A[SND_BLOCK + 4], B[SND_BLOCK + 4], LO[SND_BLOCK + 4], W0[SND_BLOCK + 4];
    alignas(16) float src[SND_BLOCK + 4];
    const int n4 = (n + 3) & ~3;
    std::memcpy(src, input, sizeof(float) * size_t(n));
    for (int i = n; i < n4; i++) src[i] = 0.0f;
    // The read taps: the echo's two and the sample after each, and the loop's input.
    const u32 rt[5] = {t[1], t[1] + 1, t[2], t[2] + 1, t[4]};
    // With STRAIGHT each tap's first quad starts at rp[k] (at[k] is at least 3 there).
    const float *rp[5];
    for (int k = 0; k < 5; k++) {
        const u32 at = (s_fx.ring_pos + rt[k]) & mask;
        rp[k] = s_ring + (STRAIGHT ? at - 3 : 0);
    }
    auto down = [&](int k, int i) -> __m128 {
        if (STRAIGHT) return reversed(_mm_loadu_ps(rp[k] - i));
        return ring_down4(s_fx.ring_pos - u32(i) + rt[k], mask);
    };
    // The coefficients in four lanes each, made once for the block.
    __m128 cq[31];
    for (int k = 0; k < (REVERB ? 31 : 14); k++) cq[k] = _mm_set1_ps(c[k]);
    auto mulc = [&](int k, __m128 x) { return _mm_mul_ps(cq[k], x); };
    // The multi-tap taps, their coefficients and the sums of four samples from i on (lane k
    // sample i + k).
    const float *mp[14];
    for (int k = 0; k < 14; k++) {
        const u32 at = (s_fx.ring_pos + t[5 + k]) & mask;
        mp[k] = s_ring + (STRAIGHT ? at - 3 : 0);
    }
    auto multi_tap = [&](int from, int i) -> __m128 {
        if (!STRAIGHT) return _mm_loadu_ps((from ? sum_q : sum_p) + i);
        __m128 x = _mm_setzero_ps();
        SND_UNROLL7
        for (int m = 0; m < 7; m++) x = _mm_add_ps(x, mulc(19 + m, _mm_loadu_ps(mp[from + m] - i)));
        return reversed(x);
    };
    float ea = s_fx.echo_a, eb = s_fx.echo_b, lo = s_fx.loop_out;
    // The loop's earlier input, li of sample i, is flush(K of sample i - 1): lane 3 of kprev
    // holds the K before the four samples.
    __m128 kprev = _mm_set1_ps(s_fx.loop_in);
    for (int i = 0; i < n4; i += 4) {
        // Lanes past n compute on ring values too; nothing of them is kept.
        const __m128 in = clamp4(mulc(5, _mm_load_ps(src + i)));
        const __m128 x1 = down(0, i), x1b = down(1, i);
        const __m128 x2 = down(2, i), x2b = down(3, i);
        _mm_store_ps(IN + i, in);
        _mm_store_ps(PA + i, mulc(6, x1));
        _mm_store_ps(QA + i, mulc(7, x1b));
        _mm_store_ps(PB + i, mulc(6, x2));
        _mm_store_ps(QB + i, mulc(7, x2b));
        const __m128 l = clamp4(_mm_add_ps(mulc(10, x1), mulc(11, in)));
        const __m128 r = clamp4(_mm_add_ps(mulc(10, x2), mulc(11, in)));
        _mm_store_ps(O[0] + i, clamp4(mulc(12, l)));
        _mm_store_ps(O[1] + i, clamp4(mulc(13, r)));
        if (REVERB) {
            const __m128 v = clamp4(_mm_add_ps(mulc(14, l), mulc(15, r)));
            const __m128 k = clamp4(_mm_add_ps(mulc(26, down(4, i)), mulc(0, v)));
            _mm_storeu_ps(KX + 1 + i, k);
            // The K of samples i - 1 to i + 2: lane 3 of kprev, then lanes 0 to 2 of k.
            const __m128 k3 = _mm_shuffle_ps(kprev, k, _MM_SHUFFLE(0, 0, 3, 3));
            const __m128 before = _mm_shuffle_ps(k3, k, _MM_SHUFFLE(2, 1, 2, 0));
            kprev = k;
            _mm_store_ps(JK + i, _mm_add_ps(mulc(16, k), mulc(17, flush4(before))));
            const __m128 p = clamp4(_mm_add_ps(mulc(27, clamp4(multi_tap(0, i))), mulc(28, v)));
            const __m128 q = clamp4(_mm_add_ps(mulc(27, clamp4(multi_tap(7, i))), mulc(28, v)));
            _mm_store_ps(O[2] + i, clamp4(mulc(29, p)));
            _mm_store_ps(O[3] + i, clamp4(mulc(30, q)));
        }
        // The two echo chains and the loop's feedback, sample by sample: only what feeds back,
        // without their clamps and flushes (see chain_kept below).
        auto chain = [&](int j) {
            A[j] = ea = (c[8] * ea + PA[j]) + QA[j];
            B[j] = eb = (c[8] * eb + PB[j]) + QB[j];
            if (REVERB) LO[j] = lo = JK[j] + c[18] * lo;
        };
        if (i + 4 <= n) {
            chain(i);
            chain(i + 1);
            chain(i + 2);
            chain(i + 3);
        } else {
            for (int j = i; j < n; j++) chain(j);
        }
    }
    for (int i = n; i < n4; i++) A[i] = B[i] = LO[i] = 0.0f;
    // The echo's stores, and what anything stored holds; with check, whether every value of the
    // chains is one that their clamp and flush leave as it is (+0.0, or a magnitude from 2^-100
    // to 32767): then the chains above, which left them out, made exactly their values.
    __m128i bits;
    auto stores = [&](auto check) {
        bits = _mm_setzero_si128();
        const __m128 sign = _mm_set1_ps(-0.0f), lo_end = _mm_set1_ps(0x1p-100f);
        const __m128 hi_end = _mm_set1_ps(32767.0f);
        // First the smallest and largest magnitude (a NaN, which both leave as it is, drops
        // out); only when they pass a bound, each value on its own.
        __m128 least = hi_end, most = _mm_setzero_ps();
        auto bounds = [&](__m128 x) {
            const __m128 m = _mm_andnot_ps(sign, x);
            least = _mm_min_ps(m, least);
            most = _mm_max_ps(m, most);
        };
        for (int i = 0; i < n4; i += 4) {
            const __m128 a = _mm_load_ps(A + i), b = _mm_load_ps(B + i);
            const __m128 w = flush4(clamp4(
                _mm_add_ps(_mm_add_ps(mulc(9, a), mulc(9, b)), mulc(0, _mm_load_ps(IN + i)))));
            _mm_store_ps(W0 + i, w);
            bits = _mm_or_si128(bits, _mm_castps_si128(w));
            if (REVERB) bits = _mm_or_si128(bits, _mm_castps_si128(_mm_load_ps(LO + i)));
            if (decltype(check)::value) {
                bounds(a);
                bounds(b);
                if (REVERB) bounds(_mm_load_ps(LO + i));
            }
        }
        if (!decltype(check)::value) return true;
        if (_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(least, lo_end), _mm_cmple_ps(most, hi_end))) ==
            15)
            return true;
        __m128 kept = _mm_castsi128_ps(_mm_set1_epi32(-1));
        auto chain_kept = [&](__m128 x) {
            const __m128 m = _mm_andnot_ps(sign, x);
            const __m128 in = _mm_and_ps(_mm_cmpge_ps(m, lo_end), _mm_cmple_ps(m, hi_end));
            const __m128 zero =
                _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(x), _mm_setzero_si128()));
            kept = _mm_and_ps(kept, _mm_or_ps(in, zero));
        };
        for (int i = 0; i < n4; i += 4) {
            chain_kept(_mm_load_ps(A + i));
            chain_kept(_mm_load_ps(B + i));
            if (REVERB) chain_kept(_mm_load_ps(LO + i));
        }
        return _mm_movemask_ps(kept) == 15;
    };
    if (SND_RARE(!stores(std::true_type{}))) {
        // A value was clamped or flushed: the chains again from the block's start, with both.
        ea = s_fx.echo_a;
        eb = s_fx.echo_b;
        lo = s_fx.loop_out;
        for (int j = 0; j < n; j++) {
            const float a = clampf((c[8] * ea + PA[j]) + QA[j]);
            const float b = clampf((c[8] * eb + PB[j]) + QB[j]);
            A[j] = a;
            B[j] = b;
            ea = flush(a);
            eb = flush(b);
            if (!REVERB) continue;
            lo = flush(clampf(JK[j] + c[18] * lo));
            LO[j] = lo;
        }
        stores(std::false_type{});
    }
    alignas(16) u32 lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), bits);
    const u32 stored = lanes[0] | lanes[1] | lanes[2] | lanes[3];
    // The stores in the order of the per-sample loop where the two taps' places may meet; else
    // each tap's stores go down the ring, four at a time where they do not pass its start.
    const u32 a0 = (s_fx.ring_pos + t[0]) & mask, a3 = (s_fx.ring_pos + t[3]) & mask;
    const u32 last = u32(n - 1);
    if (!REVERB || (((a0 - a3) & mask) > last && ((a3 - a0) & mask) > last)) {
        auto store_down = [&](u32 a, const float *w) {
            int i = 0;
            if (a >= last)
                for (; i + 4 <= n; i += 4)
                    _mm_storeu_ps(s_ring + a - u32(i) - 3, reversed(_mm_load_ps(w + i)));
            for (; i < n; i++) s_ring[(a - u32(i)) & mask] = w[i];
        };
        store_down(a0, W0);
        if (REVERB) store_down(a3, LO);
    } else {
        for (int i = 0; i < n; i++) {
            const u32 base = s_fx.ring_pos - u32(i);
            s_ring[(base + t[0]) & mask] = W0[i];
            s_ring[(base + t[3]) & mask] = LO[i];
        }
    }
    const float li = REVERB ? flush(KX[n]) : s_fx.loop_in;
    s_fx.echo_a = ea;
    s_fx.echo_b = eb;
    s_fx.loop_in = li;
    s_fx.loop_out = lo;
    if (!REVERB) {
        const __m128 z = _mm_setzero_ps();
        for (int i = 0; i < n4; i += 4) {
            _mm_store_ps(O[2] + i, z);
            _mm_store_ps(O[3] + i, z);
        }
    }
    return stored;
}

// The rows of O as output[i][e].
void rows_to_frames(const float (*O)[SND_BLOCK], float (*output)[4], int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 r0 = _mm_load_ps(O[0] + i), r1 = _mm_load_ps(O[1] + i);
        __m128 r2 = _mm_load_ps(O[2] + i), r3 = _mm_load_ps(O[3] + i);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(output[i], r0);
        _mm_storeu_ps(output[i + 1], r1);
        _mm_storeu_ps(output[i + 2], r2);
        _mm_storeu_ps(output[i + 3], r3);
    }
    for (; i < n; i++)
        for (int e = 0; e < 4; e++) output[i][e] = O[e][i];
}
#endif

} // namespace

void snd_fx_set_digests(u32 echo, u32 reverb) {
    s_digest_echo = echo;
    s_digest_reverb = reverb;
    s_digests_set = 1;
}

void snd_fx_off(void) {
    std::memset(&s_fx, 0, sizeof s_fx);
    std::memset(s_ring, 0, sizeof s_ring);
    s_fx.quiet = 0xFFFFFFFFu;
}

int snd_fx_load(u32 addr) {
    snd_fx_off();
    int kind = recognise(addr);
    for (u32 k = 0; k < 64; k++) {
        u32 w = (u32(area8(addr, FX_COEF + 2 * k)) << 8) | area8(addr, FX_COEF + 2 * k + 1);
        s_fx.coef[k] = float(s16(u16(w)) >> 3) * (1.0f / 4096.0f);
    }
    for (u32 k = 0; k < 32; k++)
        s_fx.tap[k] = (u32(area8(addr, FX_TAPS + 2 * k)) << 8) | area8(addr, FX_TAPS + 2 * k + 1);
    s_fx.ring_mask = (0x2000u << (area8(addr, 0x20) & 3)) - 1;
    s_fx.kind = kind;
    return kind;
}

namespace {

// The stage over n samples (1 to SND_BLOCK): return e of sample i goes to out[i * FS + e * ES]
// (frames: FS 4 and ES 1; rows: FS 1 and ES SND_BLOCK).
template <int FS, int ES>
int process(const float *input, float *out, int n) {
    auto put = [out](int i, int e) -> float & { return out[i * FS + e * ES]; };
    const float *c = s_fx.coef;
    const u32 *t = s_fx.tap;
    const u32 mask = s_fx.ring_mask;
    const bool reverb = s_fx.kind == 2;
    // The multi-tap sums need only the ring; when the block's stores cannot reach their reads
    // they are made first, for the whole block.
    // (With straight reads the split form makes them itself.)
    float sum_p[SND_BLOCK + 4], sum_q[SND_BLOCK + 4];
    const bool early = reverb && taps_clear(n);
    bool split = false, straight = false;
#ifdef SND_SSE2
    split = !snd_synth_portable() && (early || !reverb) && reads_clear(n, reverb);
    straight = split && straight_reads(n, reverb);
#endif
    if (early && !straight) tap_sums(n, sum_p, sum_q);
    u32 stored = 0;
    int i = 0;
#ifdef SND_SSE2
    if (split) {
        if (reverb && !straight)
            for (int k = n; k < n + 3; k++) sum_p[k] = sum_q[k] = 0.0f; // lanes past n
        float(*O)[SND_BLOCK] = reinterpret_cast<float(*)[SND_BLOCK]>(out);
        alignas(16) float rows[4][SND_BLOCK];
        if (FS != 1) O = rows;
        stored = straight ? (reverb ? process_split<true, true>(input, O, n, sum_p, sum_q)
                                    : process_split<false, true>(input, O, n, sum_p, sum_q))
                          : (reverb ? process_split<true, false>(input, O, n, sum_p, sum_q)
                                    : process_split<false, false>(input, O, n, sum_p, sum_q));
        if (FS != 1) rows_to_frames(O, reinterpret_cast<float(*)[4]>(out), n);
        i = n;
    }
#endif
    for (; i < n; i++) {
        const u32 base = s_fx.ring_pos - u32(i);
        auto at = [&](u32 a) -> float & { return s_ring[(base + a) & mask]; };
        // Echo.
        float in = clampf(input[i] * c[5]);
        float x1 = at(t[1]), x1b = at(t[1] + 1), x2 = at(t[2]), x2b = at(t[2] + 1);
        float a = clampf((c[8] * s_fx.echo_a + c[6] * x1) + c[7] * x1b);
        float b = clampf((c[8] * s_fx.echo_b + c[6] * x2) + c[7] * x2b);
        float w0 = flush(clampf((c[9] * a + c[9] * b) + c[0] * in));
        at(t[0]) = w0;
        stored |= bits_of(w0);
        float l = clampf(c[10] * x1 + c[11] * in);
        float r = clampf(c[10] * x2 + c[11] * in);
        put(i, 0) = clampf(c[12] * l);
        put(i, 1) = clampf(c[13] * r);
        s_fx.echo_a = flush(a);
        s_fx.echo_b = flush(b);
        if (!reverb) {
            put(i, 2) = 0.0f;
            put(i, 3) = 0.0f;
            continue;
        }
        // Feedback loop and the two multi-tap sums.
        float v = clampf(c[14] * l + c[15] * r);
        float k = clampf(c[26] * at(t[4]) + c[0] * v);
        float j = clampf((c[16] * k + c[17] * s_fx.loop_in) + c[18] * s_fx.loop_out);
        s_fx.loop_in = flush(k);
        s_fx.loop_out = flush(j);
        at(t[3]) = s_fx.loop_out;
        stored |= bits_of(s_fx.loop_out);
        float P = 0.0f, Q = 0.0f;
        if (early) {
            P = sum_p[i];
            Q = sum_q[i];
        } else {
            for (int m = 0; m < 7; m++) P = P + c[19 + m] * at(t[5 + m]);
            for (int m = 0; m < 7; m++) Q = Q + c[19 + m] * at(t[12 + m]);
        }
        float p = clampf(c[27] * clampf(P) + c[28] * v);
        float q = clampf(c[27] * clampf(Q) + c[28] * v);
        put(i, 2) = clampf(c[29] * p);
        put(i, 3) = clampf(c[30] * q);
    }
    s_fx.ring_pos -= u32(n);
    stored |= bits_of(s_fx.echo_a) | bits_of(s_fx.echo_b) | bits_of(s_fx.loop_in) |
              bits_of(s_fx.loop_out);
    if (stored == 0) {
        u32 q = s_fx.quiet + u32(n);
        s_fx.quiet = q < s_fx.quiet ? 0xFFFFFFFFu : q;
    } else {
        s_fx.quiet = 0;
    }
    return stored != 0;
}

} // namespace

int snd_fx_process_n(const float *input, float (*output)[4], int n) {
    if (n <= 0) return 0;
    if (n > SND_BLOCK) n = SND_BLOCK;
    if (s_fx.kind == 0) {
        std::memset(output, 0, sizeof(float) * 4 * n);
        return 0;
    }
    return process<4, 1>(input, &output[0][0], n);
}

int snd_fx_process_rows(const float *input, float (*rows)[SND_BLOCK], int n) {
    if (n <= 0) return 0;
    if (n > SND_BLOCK) n = SND_BLOCK;
    if (s_fx.kind == 0) {
        for (int e = 0; e < 4; e++) std::memset(rows[e], 0, sizeof(float) * n);
        return 0;
    }
    return process<1, SND_BLOCK>(input, &rows[0][0], n);
}

int snd_fx_quiet(void) {
    return s_fx.kind == 0 || s_fx.quiet > s_fx.ring_mask;
}

int snd_fx_skip(int n) {
    if (s_fx.kind != 0 && n > 0) s_fx.ring_pos -= u32(n);
    return s_fx.kind;
}

int snd_fx_kind(void) {
    return s_fx.kind;
}

const char *snd_fx_name(void) {
    switch (s_fx.kind) {
    case 1: return "echo (VELKOKOR)";
    case 2: return "echo + multi-tap reverb (BONUSDSP)";
    default: return "none";
    }
}
