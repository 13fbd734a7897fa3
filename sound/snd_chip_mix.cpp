// The sound chip's block mixer: runs the 32 slots over blocks of at most 128 frames, lets them
// modulate each other through the ring, feeds the DSP effect and adds the mix to the output.
#include "sound/snd_chip_local.h"

#include <bit>
#include <cmath>
#include <cstring>

snd_block_rows g_snd_block;
int g_snd_force_portable;

namespace {

int s_force_by_sample;

struct block_sums {
    alignas(16) float l[SND_BLOCK];
    alignas(16) float r[SND_BLOCK];
    alignas(16) float fx[SND_BLOCK];
};

// Zeroes the first h entries of the sums (in whole quads: the rows hold SND_BLOCK entries).
void clear_sums(block_sums *b, int h) {
#ifdef SND_SSE2
    __m128 z = _mm_setzero_ps();
#if defined(__GNUC__)
    // Hidden from the compiler, the zero keeps this a loop of vector stores: as a memset it
    // becomes a string store whose start-up costs more than these short rows.
    __asm__("" : "+x"(z));
#endif
    for (int i = 0; i < h; i += 4) {
        _mm_store_ps(b->l + i, z);
        _mm_store_ps(b->r + i, z);
        _mm_store_ps(b->fx + i, z);
    }
#else
    std::memset(b->l, 0, sizeof(float) * h);
    std::memset(b->r, 0, sizeof(float) * h);
    std::memset(b->fx, 0, sizeof(float) * h);
#endif
}

// Nearest integer, ties to even, held inside the 32-bit range.
s32 round_sample(float x) {
    // Below 2^22 adding and taking away 1.5 x 2^23 rounds in the default rounding mode.
    if (std::fabs(x) < 4194304.0f) return s32((x + 12582912.0f) - 12582912.0f);
    float k = std::nearbyint(x);
    if (!(k > -2147483648.0f)) return k != k ? 0 : s32(-2147483647 - 1);
    if (k >= 2147483648.0f) return 2147483647;
    return s32(k);
}

// The host mixer clamps the sums; one that leaves the 32-bit range wraps here rather than
// overflowing.
void add_wrapping(s32 *acc, s32 v) {
    *acc = s32(u32(*acc) + u32(v));
}

// The slots in an order in which every modulation source comes before the slots that read
// it; returns how many could be placed (32 unless the sources form a cycle). The stack rows the
// modulating slots read go to *read (bit n for slot n's row).
int order_slots(int *order, u32 *read) {
    u32 ready = 0; // bit n: slot n placed
    int count = 0;
    u32 rows = 0;
    for (int n = 0; n < SND_SLOTS; n++) {
        const snd_voice &v = g_snd_chip.voice[n];
        if (!v.sounding || v.mod_level <= 4) {
            ready |= 1u << n;
            order[count++] = n;
        } else {
            rows |= 1u << ((n + v.mod_in_x) & 31) | 1u << ((n + v.mod_in_y) & 31);
        }
    }
    *read = rows;
    // The rest in rounds, each in slot order, a slot placed as soon as its sources are (within
    // the round too), until a round places none.
    u32 pending = ~ready;
    while (pending) {
        const u32 before = pending;
        for (u32 left = pending; left; left &= left - 1) {
            const int n = std::countr_zero(left);
            const snd_voice &v = g_snd_chip.voice[n];
            const u32 need = (1u << ((n + v.mod_in_x) & 31) | 1u << ((n + v.mod_in_y) & 31)) &
                             ~(1u << n); // a slot reading itself needs only its own last samples
            if ((need & ready) == need) {
                ready |= 1u << n;
                pending &= ~(1u << n);
                order[count++] = n;
            }
        }
        if (pending == before) break;
    }
    return count;
}

// Slot gains for the block sums; fx is 0.0 for a slot that does not reach the effect.
struct slot_gains {
    float l, r, fx;
};

// Adds cnt samples of one slot into the sums.
void mix_one(block_sums *b, const float *o, slot_gains g, int cnt) {
    int i = 0;
#ifdef SND_SSE2
    const __m128 vl = _mm_set1_ps(g.l), vr = _mm_set1_ps(g.r), vf = _mm_set1_ps(g.fx);
    for (; i + 4 <= cnt; i += 4) {
        __m128 x = _mm_load_ps(o + i);
        _mm_store_ps(b->l + i, _mm_add_ps(_mm_load_ps(b->l + i), _mm_mul_ps(vl, x)));
        _mm_store_ps(b->r + i, _mm_add_ps(_mm_load_ps(b->r + i), _mm_mul_ps(vr, x)));
        if (g.fx != 0.0f)
            _mm_store_ps(b->fx + i, _mm_add_ps(_mm_load_ps(b->fx + i), _mm_mul_ps(vf, x)));
    }
#endif
    for (; i < cnt; i++) {
        b->l[i] += g.l * o[i];
        b->r[i] += g.r * o[i];
        if (g.fx != 0.0f) b->fx[i] += g.fx * o[i];
    }
}

#ifdef SND_SSE2
// Adds two slots of the same length, the first before the second, in one sweep over the sums.
template <bool FX0, bool FX1>
void mix_two(block_sums *b, const float *o0, const float *o1, slot_gains g0, slot_gains g1,
             int cnt) {
    const __m128 l0 = _mm_set1_ps(g0.l), r0 = _mm_set1_ps(g0.r), f0 = _mm_set1_ps(g0.fx);
    const __m128 l1 = _mm_set1_ps(g1.l), r1 = _mm_set1_ps(g1.r), f1 = _mm_set1_ps(g1.fx);
    int i = 0;
    for (; i + 4 <= cnt; i += 4) {
        __m128 x0 = _mm_load_ps(o0 + i), x1 = _mm_load_ps(o1 + i);
        __m128 l = _mm_add_ps(_mm_load_ps(b->l + i), _mm_mul_ps(l0, x0));
        __m128 r = _mm_add_ps(_mm_load_ps(b->r + i), _mm_mul_ps(r0, x0));
        _mm_store_ps(b->l + i, _mm_add_ps(l, _mm_mul_ps(l1, x1)));
        _mm_store_ps(b->r + i, _mm_add_ps(r, _mm_mul_ps(r1, x1)));
        if (FX0 || FX1) {
            __m128 f = _mm_load_ps(b->fx + i);
            if (FX0) f = _mm_add_ps(f, _mm_mul_ps(f0, x0));
            if (FX1) f = _mm_add_ps(f, _mm_mul_ps(f1, x1));
            _mm_store_ps(b->fx + i, f);
        }
    }
    for (; i < cnt; i++) {
        b->l[i] = (b->l[i] + g0.l * o0[i]) + g1.l * o1[i];
        b->r[i] = (b->r[i] + g0.r * o0[i]) + g1.r * o1[i];
        if (FX0) b->fx[i] += g0.fx * o0[i];
        if (FX1) b->fx[i] += g1.fx * o1[i];
    }
}

// Adds four slots of the same length, in slot order, in one sweep over the sums; bit k of FX
// tells whether slot k reaches the effect.
template <int FX>
void mix_four(block_sums *b, const float *const *o, const slot_gains *g, int cnt) {
    __m128 gl[4], gr[4], gf[4];
    for (int k = 0; k < 4; k++) {
        gl[k] = _mm_set1_ps(g[k].l);
        gr[k] = _mm_set1_ps(g[k].r);
        gf[k] = _mm_set1_ps(g[k].fx);
    }
    int i = 0;
    for (; i + 4 <= cnt; i += 4) {
        const __m128 x0 = _mm_load_ps(o[0] + i), x1 = _mm_load_ps(o[1] + i);
        const __m128 x2 = _mm_load_ps(o[2] + i), x3 = _mm_load_ps(o[3] + i);
        __m128 l = _mm_load_ps(b->l + i), r = _mm_load_ps(b->r + i);
        l = _mm_add_ps(l, _mm_mul_ps(gl[0], x0));
        r = _mm_add_ps(r, _mm_mul_ps(gr[0], x0));
        l = _mm_add_ps(l, _mm_mul_ps(gl[1], x1));
        r = _mm_add_ps(r, _mm_mul_ps(gr[1], x1));
        l = _mm_add_ps(l, _mm_mul_ps(gl[2], x2));
        r = _mm_add_ps(r, _mm_mul_ps(gr[2], x2));
        _mm_store_ps(b->l + i, _mm_add_ps(l, _mm_mul_ps(gl[3], x3)));
        _mm_store_ps(b->r + i, _mm_add_ps(r, _mm_mul_ps(gr[3], x3)));
        if (FX) {
            __m128 f = _mm_load_ps(b->fx + i);
            if (FX & 1) f = _mm_add_ps(f, _mm_mul_ps(gf[0], x0));
            if (FX & 2) f = _mm_add_ps(f, _mm_mul_ps(gf[1], x1));
            if (FX & 4) f = _mm_add_ps(f, _mm_mul_ps(gf[2], x2));
            if (FX & 8) f = _mm_add_ps(f, _mm_mul_ps(gf[3], x3));
            _mm_store_ps(b->fx + i, f);
        }
    }
    for (; i < cnt; i++)
        for (int k = 0; k < 4; k++) {
            b->l[i] += g[k].l * o[k][i];
            b->r[i] += g[k].r * o[k][i];
            if (FX >> k & 1) b->fx[i] += g[k].fx * o[k][i];
        }
}

typedef void (*mix_four_fn)(block_sums *, const float *const *, const slot_gains *, int);
const mix_four_fn s_mix_four[16] = {mix_four<0>,  mix_four<1>,  mix_four<2>,  mix_four<3>,
                                    mix_four<4>,  mix_four<5>,  mix_four<6>,  mix_four<7>,
                                    mix_four<8>,  mix_four<9>,  mix_four<10>, mix_four<11>,
                                    mix_four<12>, mix_four<13>, mix_four<14>, mix_four<15>};
#endif

// Adds each slot's samples into the block sums, slot 0 first, as dry left, dry right and (for
// slots that send to effect input 0) effect input. Neighbouring slots of the same length go
// through the sums together, four or two at a time (one at a time on the portable loops).
void mix_slots(block_sums *b, int h) {
    clear_sums(b, h);
    // The slots that produced samples, in slot order, with their gains, lengths and rows: the
    // silent ones between them add nothing, so neighbours in this list go through the sums
    // together. Bit k of fx tells whether the k-th of them reaches the effect.
    slot_gains g[SND_SLOTS];
    int cnt[SND_SLOTS];
    const float *o[SND_SLOTS];
    u32 fx = 0;
    int nlive = 0;
    for (int n = 0; n < SND_SLOTS; n++) {
        if (g_snd_block.vplayed[n] == 0) continue;
        const snd_voice &v = g_snd_chip.voice[n];
        const bool send = v.gain_fx != 0.0f && v.fx_select == 0;
        g[nlive] = {v.gain_l, v.gain_r, send ? v.gain_fx : 0.0f};
        fx |= u32(send) << nlive;
        cnt[nlive] = g_snd_block.vplayed[n];
        o[nlive++] = g_snd_block.vout[n];
    }
    for (int k = 0; k < nlive; k++) {
        const int c = cnt[k];
#ifdef SND_SSE2
        const bool vec = !g_snd_force_portable;
        if (vec && k + 3 < nlive && cnt[k + 1] == c && cnt[k + 2] == c && cnt[k + 3] == c) {
            s_mix_four[fx >> k & 15](b, o + k, g + k, c);
            k += 3;
            continue;
        }
        if (vec && k + 1 < nlive && cnt[k + 1] == c) {
            const u32 f = fx >> k & 3;
            if (f == 0) mix_two<false, false>(b, o[k], o[k + 1], g[k], g[k + 1], c);
            if (f == 1) mix_two<true, false>(b, o[k], o[k + 1], g[k], g[k + 1], c);
            if (f == 2) mix_two<false, true>(b, o[k], o[k + 1], g[k], g[k + 1], c);
            if (f == 3) mix_two<true, true>(b, o[k], o[k + 1], g[k], g[k + 1], c);
            k++;
            continue;
        }
#endif
        mix_one(b, o[k], g[k], c);
    }
}

// Slot by slot: each slot's whole block through its renderer, then the mix in slot order.
// read: the stack rows the block reads (order_slots).
void render_by_slot(const int *order, u32 read, int h, int p, block_sums *b) {
    std::memcpy(g_snd_block.stack0, g_snd_chip.ring, sizeof g_snd_chip.ring);
    g_snd_block.stack_rows = read;
    for (int k = 0; k < SND_SLOTS; k++) {
        int n = order[k];
        snd_voice *v = &g_snd_chip.voice[n];
        if (v->sounding) {
            snd_run_voice_m(v, n, h, p);
        } else {
            g_snd_block.vplayed[n] = 0;
            // A row not read needs only the ring's two samples.
            float *row = g_snd_block.vstack[n];
            if (snd_stack_row_read(n) || h < 2)
                std::memset(row, 0, sizeof(float) * size_t(h));
            else
                row[h - 2] = row[h - 1] = 0.0f;
        }
    }
    g_snd_block.stack_rows = 0xFFFFFFFFu;
    mix_slots(b, h);
    // The ring keeps the last two samples of every slot: 32 places from (p + 32 i) & 63 on,
    // wrapping at 64.
    for (int i = h >= 2 ? h - 2 : 0; i < h; i++) {
        const int at = (p + 32 * i) & 63, first = at <= 32 ? 32 : 64 - at;
        for (int k = 0; k < first; k++) g_snd_chip.ring[at + k] = g_snd_block.vstack[k][i];
        for (int k = first; k < SND_SLOTS; k++)
            g_snd_chip.ring[at + k - 64] = g_snd_block.vstack[k][i];
    }
}

// Sample by sample, slots interleaved, straight on the ring: for slots whose modulation
// sources form a cycle.
void render_by_sample(int h, int p, block_sums *b) {
    const u8 *ram = snd_ram_view();
    clear_sums(b, h);
    for (int i = 0; i < h; i++) {
        for (int k = 0; k < SND_SLOTS; k++) {
            int q = (p + 32 * i + k) & 63;
            snd_voice &v = g_snd_chip.voice[k];
            if (!v.sounding) {
                g_snd_chip.ring[q] = 0.0f;
                continue;
            }
            s32 d = 0;
            if (v.mod_level > 4)
                d = snd_mod_offset(g_snd_chip.ring[(q + v.mod_in_x) & 63],
                                   g_snd_chip.ring[(q + v.mod_in_y) & 63], v.mod_level & 15u);
            int ended;
            float y = snd_model_sample(v, ram, d, &ended);
            if (!v.ring_inhibit) g_snd_chip.ring[q] = y + y;
            b->l[i] += v.gain_l * y;
            b->r[i] += v.gain_r * y;
            if (v.gain_fx != 0.0f && v.fx_select == 0) b->fx[i] += v.gain_fx * y;
        }
    }
}

// One frame of the output from sample i: the dry sums, the effect returns that are not zero
// (none without ret; return e of sample i at ret[e][i]) and the rounded, gained pair added into
// out.
void out_frame(s32 *out, const block_sums *b, const float (*ret)[SND_BLOCK], int i, float g) {
    float l = b->l[i], r = b->r[i];
    if (ret)
        for (int e = 0; e < 4; e++) {
            float x = ret[e][i];
            if (x != 0.0f) {
                l += g_snd_chip.efl[e] * x;
                r += x * g_snd_chip.efr[e];
            }
        }
    add_wrapping(&out[2 * i], round_sample(l * g));
    add_wrapping(&out[2 * i + 1], round_sample(r * g));
}

// The block's output frames added into out: four frames at a time where the host has 128-bit
// vectors, each lane doing what out_frame does (a quad with a value at or beyond 2^22 takes
// out_frame for its rounding). A return of zero adds c x 0, a zero, where out_frame adds
// nothing: that can only turn a sum of -0.0 into +0.0, which rounds to the same output, so
// the lanes add every return whose gains are finite (the echo's last two returns are always
// zero and are left out).
void out_pass(s32 *out, const block_sums *b, const float (*ret)[SND_BLOCK], int h, float g) {
    int i = 0;
#ifdef SND_SSE2
    int nret = !ret ? 0 : snd_fx_kind() == 1 ? 2 : 4;
    for (int e = 0; e < nret; e++)
        if (!std::isfinite(g_snd_chip.efl[e]) || !std::isfinite(g_snd_chip.efr[e])) nret = -1;
    if (!g_snd_force_portable && nret >= 0) {
        const __m128 gv = _mm_set1_ps(g), big = _mm_set1_ps(4194304.0f);
        const __m128 magic = _mm_set1_ps(12582912.0f);
        const __m128 sign = _mm_set1_ps(-0.0f);
        __m128 el[4], er[4];
        for (int e = 0; e < 4; e++) {
            el[e] = _mm_set1_ps(g_snd_chip.efl[e]);
            er[e] = _mm_set1_ps(g_snd_chip.efr[e]);
        }
        for (; i + 4 <= h; i += 4) {
            __m128 l = _mm_load_ps(b->l + i), r = _mm_load_ps(b->r + i);
            for (int e = 0; e < nret; e++) {
                const __m128 x = _mm_load_ps(ret[e] + i);
                l = _mm_add_ps(l, _mm_mul_ps(el[e], x));
                r = _mm_add_ps(r, _mm_mul_ps(x, er[e]));
            }
            l = _mm_mul_ps(l, gv);
            r = _mm_mul_ps(r, gv);
            const __m128 small = _mm_and_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, l), big),
                                            _mm_cmplt_ps(_mm_andnot_ps(sign, r), big));
            if (SND_RARE(_mm_movemask_ps(small) != 15)) {
                for (int k = i; k < i + 4; k++) out_frame(out, b, ret, k, g);
                continue;
            }
            // Below 2^22 the sum with 1.5 x 2^23 rounds to an integer; the difference is exact.
            __m128i li = _mm_cvttps_epi32(_mm_sub_ps(_mm_add_ps(l, magic), magic));
            __m128i ri = _mm_cvttps_epi32(_mm_sub_ps(_mm_add_ps(r, magic), magic));
            __m128i *o = reinterpret_cast<__m128i *>(out + 2 * i);
            _mm_storeu_si128(o, _mm_add_epi32(_mm_loadu_si128(o), _mm_unpacklo_epi32(li, ri)));
            _mm_storeu_si128(o + 1,
                             _mm_add_epi32(_mm_loadu_si128(o + 1), _mm_unpackhi_epi32(li, ri)));
        }
    }
#endif
    for (; i < h; i++) out_frame(out, b, ret, i, g);
}

void render_block(s32 *out, int h, float g) {
    const int p = g_snd_chip.bufptr;
    block_sums b;
    bool any = false;
    for (int n = 0; n < SND_SLOTS; n++) any |= g_snd_chip.voice[n].sounding != 0;
    bool run_fx = true;
    if (!any) {
        for (int i = h >= 2 ? h - 2 : 0; i < h; i++)
            for (int k = 0; k < SND_SLOTS; k++) g_snd_chip.ring[(p + 32 * i + k) & 63] = 0.0f;
        g_snd_chip.bufptr = (p + 32 * h) & 63;
        if (snd_fx_quiet()) {
            snd_fx_skip(h);
            return;
        }
        clear_sums(&b, h);
    } else {
        int order[SND_SLOTS];
        u32 read;
        if (!s_force_by_sample && order_slots(order, &read) == SND_SLOTS)
            render_by_slot(order, read, h, p, &b);
        else
            render_by_sample(h, p, &b);
        g_snd_chip.bufptr = (p + 32 * h) & 63;
        if (snd_fx_kind() == 0) {
            run_fx = false; // no effect: its returns would all be zero
        } else if (snd_fx_quiet()) {
            u32 bits = 0;
            for (int i = 0; i < h; i++) {
                u32 w;
                std::memcpy(&w, &b.fx[i], 4);
                bits |= w & 0x7FFFFFFFu; // -0.0 counts as silent
            }
            run_fx = bits != 0;
        }
    }
    if (!run_fx) {
        snd_fx_skip(h);
        out_pass(out, &b, nullptr, h, g);
        return;
    }
    alignas(16) float ret[4][SND_BLOCK];
    snd_fx_process_rows(b.fx, ret, h);
    out_pass(out, &b, ret, h, g);
}

} // namespace

void snd_synth_force_by_sample(int on) {
    s_force_by_sample = on != 0;
}

void snd_synth_force_portable(int on) {
    g_snd_force_portable = on != 0;
}

void snd_synth_render(s32 *out, int frames, float gain) {
    if (!out || frames <= 0) return;
    const float g = gain * g_snd_chip.mvol_gain;
    while (frames > 0) {
        int h = frames < SND_BLOCK ? frames : SND_BLOCK;
        render_block(out, h, g);
        out += 2 * h;
        frames -= h;
    }
}

void snd_synth_source(s32 *acc, u32 frames, void *user) {
    float gain = user ? *static_cast<const float *>(user) : 1.0f;
    while (frames > 0) {
        int n = frames > 0x10000u ? 0x10000 : int(frames);
        snd_synth_render(acc, n, gain);
        acc += 2 * n;
        frames -= u32(n);
    }
}
