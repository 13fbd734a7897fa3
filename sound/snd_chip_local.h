// Internals shared by the sound chip's slot model, block mixer and voice renderers: the slot
// array, the modulation ring and block buffers, and the per-sample voice model.
#pragma once

#include "sound/snd_chip.h"

#include "host/mem.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define SND_SSE2 1
#endif

// Hints for the hot loops of the renderers: unroll a loop four or seven times; a rare branch; a
// helper always inlined.
#if defined(__GNUC__)
#define SND_UNROLL4 _Pragma("GCC unroll 4")
#define SND_UNROLL7 _Pragma("GCC unroll 7")
#define SND_RARE(x) __builtin_expect(!!(x), 0)
#define SND_INLINE  inline __attribute__((always_inline))
#else
#define SND_UNROLL4
#define SND_UNROLL7
#define SND_RARE(x) (x)
#define SND_INLINE  inline
#endif

// --- State of the chip model -------------------------------------------------------------------

// What the slots and the mixer keep between blocks; snd_synth_reset (snd_chip_slot.cpp, beside
// the record) puts it back to the power-on state.
struct snd_chip_state {
    snd_voice voice[SND_SLOTS];
    float ring[64];            // modulation ring: the last two samples of every slot
    int bufptr;                // ring position of slot 0 at the next sample
    float efl[SND_FX_RETURNS]; // effect-return gains, left
    float efr[SND_FX_RETURNS]; // effect-return gains, right
    float mvol_gain = 1.0f;
};
extern snd_chip_state g_snd_chip;

// The block buffers (snd_chip_mix.cpp): valid during one block, filled afresh for each.
struct snd_block_rows {
    float stack0[64];                               // the ring as it was at the block start
    alignas(16) float vout[SND_SLOTS][SND_BLOCK];   // each slot's output samples
    alignas(16) float vstack[SND_SLOTS][SND_BLOCK]; // what each slot leaves in its ring place
    int vplayed[SND_SLOTS];                         // samples each slot produced
    // The slots whose stack rows the block reads (bit n for slot n): the modulation sources of
    // its modulating slots. Every row is read outside the block mixer.
    u32 stack_rows = 0xFFFFFFFFu;
};
extern snd_block_rows g_snd_block;

// Whether slot s's stack row is read in this block; a row that is not read needs only its last
// two samples (the ring's next block).
inline bool snd_stack_row_read(int s) {
    return (g_snd_block.stack_rows >> (s & 31)) & 1u;
}

// Ends slot s's stack row after its played samples in out: the ring-inhibited slot's row from
// the ring before the block, and a row not read only its last two samples.
inline void snd_stack_row_end(float *stk, const float *out, int s, int r, int played, bool twice,
                              bool keep) {
    if (keep) {
        if (!twice)
            for (int i = 0; i < played; i++)
                stk[i] = i < 2 ? g_snd_block.stack0[(r + s + 32 * i) & 63] : stk[i - 2];
        return;
    }
    for (int i = played >= 2 ? played - 2 : 0; i < played; i++)
        stk[i] = twice ? out[i] + out[i] : g_snd_block.stack0[(r + s + 32 * (i & 1)) & 63];
}

// The renderers' scratch rows (snd_voice.cpp): valid during one renderer call.
struct snd_voice_rows {
    // The gain rows have room for four more entries: their fills store whole quads
    // (snd_fill_quads).
    alignas(16) float egv[SND_BLOCK + 4]; // envelope gain
    alignas(16) float agv[SND_BLOCK + 4]; // amplitude LFO gain
    alignas(16) s32 roff[SND_BLOCK];      // modulation offset in samples
    alignas(16) u32 rstep[SND_BLOCK];     // step after the pitch LFO, at least at each run start
    // The position row has room for four more entries: its fills store whole quads.
    alignas(16) u32 rpos[SND_BLOCK + 4]; // position each sample is read at
    alignas(16) u32 raw[SND_BLOCK];      // the bytes of both interpolation samples
};
extern snd_voice_rows g_snd_rows;

constexpr u32 SND_RAM_MASK = 0x7FFFFu;
// Sound RAM addresses in the slot registers and the area map are 20 bits wide.
constexpr u32 SND_ADDR_MASK = 0xFFFFFu;
constexpr s32 SND_EG_TOP = 0x3FF0000;  // full level
constexpr s32 SND_EG_OVER = 0x3FEFFFF; // an attack above this has reached the top

// The sound RAM as one read view (the whole 512 KiB).
inline const u8 *snd_ram_view(void) {
    return mem_rptr(MEM_SND_RAM, MEM_SND_RAM_SIZE);
}

// Stores v into n floats; four at a time where the host has 128-bit vectors.
inline void snd_fill(float *p, float v, int n) {
    int i = 0;
#ifdef SND_SSE2
    const __m128 x = _mm_set1_ps(v);
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(p + i, x);
#endif
    for (; i < n; i++) p[i] = v;
}

// snd_fill in whole quads: may store up to three entries past n, for rows that have the room and
// are filled from the front (a later fill or store puts what belongs there).
inline void snd_fill_quads(float *p, float v, int n) {
#ifdef SND_SSE2
    const __m128 x = _mm_set1_ps(v);
    for (int i = 0; i < n; i += 4) _mm_storeu_ps(p + i, x);
#else
    for (int i = 0; i < n; i++) p[i] = v;
#endif
}

inline void snd_fill_u32(u32 *p, u32 v, int n) {
    int i = 0;
#ifdef SND_SSE2
    const __m128i x = _mm_set1_epi32(s32(v));
    for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i), x);
#endif
    for (; i < n; i++) p[i] = v;
}

// --- The per-sample voice model, shared by every renderer ------------------------------------

// Sample idx (counted from start, wrapping at 512 KiB byte by byte) after the sign control, as
// a signed 16-bit value.
template <bool E8>
inline s32 snd_sample_wrap(const u8 *ram, u32 start, u32 idx, u32 bits) {
    u32 w;
    if (E8) {
        w = u32(ram[(start + idx) & SND_RAM_MASK]) << 8;
    } else {
        u32 a = start + 2u * idx;
        w = (u32(ram[a & SND_RAM_MASK]) << 8) | ram[(a + 1u) & SND_RAM_MASK];
    }
    if (bits & 1u) w ^= 0x7FFFu;
    if (bits & 2u) w ^= 0x8000u;
    return s16(u16(w));
}

// The same without the wrap, for blocks known to stay below the end of sound RAM.
template <bool E8>
inline s32 snd_sample_flat(const u8 *ram, u32 start, u32 idx, u32 bits) {
    u32 w;
    if (E8) {
        w = u32(ram[start + idx]) << 8;
    } else {
        u16 raw;
        std::memcpy(&raw, ram + start + 2u * idx, 2);
        w = bswap16(raw);
    }
    if (bits & 1u) w ^= 0x7FFFu;
    if (bits & 2u) w ^= 0x8000u;
    return s16(u16(w));
}

// Linear interpolation between two samples at the position's fraction.
inline float snd_interp(s32 s0, s32 s1, u32 pos) {
    float f = float(pos & 0xFFFFu) * (1.0f / 65536.0f);
    return float(s1 - s0) * f + float(s0);
}

// The step after the pitch LFO: the product truncated toward zero, low 32 bits kept. The
// product is clamped into the 64-bit range first so that the conversion is always defined.
inline u32 snd_lfo_step_of(u32 step, float factor) {
    float x = float(step) * factor;
    if (!(x > -9.2233715e18f)) x = -9.2233715e18f; // also takes NaN
    if (x > 9.2233715e18f) x = 9.2233715e18f;
    return u32(u64(s64(x)));
}

// The modulation offset in samples of two ring values: floor of ((x + y) / 2) x 2^level / 2^16.
inline s32 snd_mod_offset(float x, float y, u32 level) {
    float t = (((x + y) * 0.5f) * float(1u << level)) * (1.0f / 65536.0f);
    if (!(t > -2147483648.0f)) t = -2147483648.0f;
    if (t > 2147483520.0f) t = 2147483520.0f;
    s32 k = s32(t);
    if (float(k) > t) k--;
    return k;
}

// Noise generator: one LCG step on the unsigned form of the state.
inline s32 snd_noise_next(s32 n) {
    return s32(u32(n) * 1103515245u + 12345u);
}
inline float snd_noise_value(s32 n) {
    return float(n >> 16);
}

// Moves a position by one sample's step e under the loop rules of mode; returns 1 when a voice
// without loop has passed its end (the sample still sounds).
inline int snd_pos_advance(u32 *pos, u8 *back, u32 e, u32 mode, u32 ls, u32 le) {
    const bool down = *back != 0;
    u32 p = down ? *pos - e : *pos + e;
    const u32 x = p >> 16;
    int end = 0;
    switch (mode) {
    case 0: end = x >= ls && x >= le; break; // either direction
    case 1:
        if (x >= le) p = ls < le ? p - ((le - ls) << 16) : ls << 16; // either direction
        break;
    case 2:
        if (!down && x >= ls) {
            p = ((ls + le) << 16) - p;
            *back = 1;
        } else if (down && (s32(p) < 0 || x < ls)) {
            p += (le - ls) << 16;
        }
        break;
    default:
        if (!down && x >= le) {
            p = (le << 17) - p;
            *back = 1;
        } else if (down && (s32(p) < 0 || x < ls)) {
            p = (ls << 17) - p;
            *back = 0;
        }
        break;
    }
    *pos = p;
    return end;
}

// One sample of the envelope from state *st and level *lvl; returns the gain and sets *ended
// when the release reaches the bottom.
inline float snd_env_advance(const snd_voice &v, u8 *st, s32 *lvl, int *ended) {
    s32 l = *lvl;
    switch (*st) {
    case 0: {
        s32 n = s32(u32(l) + u32(v.attack_step));
        if (n > SND_EG_OVER) {
            *lvl = SND_EG_TOP;
            *st = 1;
            return 1.0f;
        }
        *lvl = n;
        return v.attack_hold ? 1.0f : float(n) / 67043328.0f;
    }
    case 1: {
        s32 n = s32(u32(l) - u32(v.decay1_step));
        if (n < 0) n = 0;
        *lvl = n;
        if ((n >> 21) <= v.decay_limit) *st = 2;
        return g_snd_eg_table[n >> 16];
    }
    case 2: {
        s32 n = s32(u32(l) - u32(v.decay2_step));
        if (n < 0) n = 0;
        *lvl = n;
        return g_snd_eg_table[n >> 16];
    }
    default: {
        s32 n = s32(u32(l) - u32(v.release_step));
        if (n < 1) {
            *lvl = 0;
            *ended = 1;
            return g_snd_eg_table[0];
        }
        *lvl = n;
        return g_snd_eg_table[n >> 16];
    }
    }
}

// One output sample of slot v with modulation offset d, every setting tested as it goes: the
// reference that all renderers reproduce. Advances the LFO, noise, position and envelope;
// sets *ended when the slot stops after this sample.
inline float snd_model_sample(snd_voice &v, const u8 *ram, s32 d, int *ended) {
    u32 e = v.step;
    float a = 1.0f;
    if (v.pitch_lfo_depth | v.amp_lfo_depth) {
        v.lfo_phase += v.lfo_step;
        u32 w = v.lfo_phase >> 24;
        u32 pd = v.pitch_lfo_depth & 7u, ad = v.amp_lfo_depth & 7u;
        if (pd)
            e = snd_lfo_step_of(v.step,
                                g_snd_pscale[pd][g_snd_plfo_wave[v.pitch_lfo_wave & 3][w] + 128]);
        if (ad) a = g_snd_ascale[ad][g_snd_alfo_wave[v.amp_lfo_wave & 3][w]];
    }
    float val = 0.0f;
    if (v.source_sel == 0) {
        u32 ls = v.loop_start, le = v.loop_end;
        u32 j = v.pos >> 16, j2 = j + 1;
        if (v.loop_mode == 1 && ls < le && j2 >= le) j2 = ls + j2 - le;
        s32 s0, s1;
        if (v.pcm_8bit) {
            s0 = snd_sample_wrap<true>(ram, v.start_addr, j + u32(d), v.bit_invert);
            s1 = snd_sample_wrap<true>(ram, v.start_addr, j2 + u32(d), v.bit_invert);
        } else {
            s0 = snd_sample_wrap<false>(ram, v.start_addr, j + u32(d), v.bit_invert);
            s1 = snd_sample_wrap<false>(ram, v.start_addr, j2 + u32(d), v.bit_invert);
        }
        val = snd_interp(s0, s1, v.pos);
    } else if (v.source_sel == 1) {
        v.noise = snd_noise_next(v.noise);
        val = snd_noise_value(v.noise);
    }
    int end = 0;
    if (!v.backward && v.loop_link && v.eg_state == 0 && ((v.pos + e) >> 16) >= v.loop_start)
        v.eg_state = 1;
    end |= snd_pos_advance(&v.pos, &v.backward, e, v.loop_mode & 3, v.loop_start, v.loop_end);
    float g = snd_env_advance(v, &v.eg_state, &v.eg_level, &end);
    if (end) v.sounding = 0;
    *ended = end;
    if (v.direct_out) return val;
    return ((val * g) * a) * v.gain_tl;
}

// The stack position of slot s at sample i with ring offset in (0-63) read through the block
// rows: before the block it is the copy of the ring, inside it the source slot's row.
inline float snd_stack_read(int s, int i, u32 in, int r) {
    int q = 32 * i + s + int(in) - 64;
    if (q < 0) return g_snd_block.stack0[(r + q) & 63];
    return g_snd_block.vstack[q & 31][q >> 5];
}

// --- Renderers --------------------------------------------------------------------------------

typedef void (*snd_voice_fn)(snd_voice *v, int s, int n, int r);

struct snd_voice_renderer {
    const char *name; // "run_voice2_01010" and so on
    snd_voice_fn fn;
};

constexpr int SND_RENDERERS = 40;
// The 16 one-pass renderers first, then the 24 two-pass ones, each family in name order.
extern const snd_voice_renderer snd_voice_renderers[SND_RENDERERS];

// The renderer snd_run_voice_m would choose for slot s and a block of n: an index into
// snd_voice_renderers, or -1 for the general path.
int snd_voice_pick(const snd_voice *v, int s, int n);
// The general per-sample path, valid for any voice state.
void snd_voice_general(snd_voice *v, int s, int n, int r);
// With on set, snd_run_voice_m always takes the general path (for measurements and checks).
void snd_voice_force_general(int on);
// With on set, the mixer renders every block sample by sample with the slots interleaved, as
// it does when modulation sources form a cycle (for checks).
void snd_synth_force_by_sample(int on);
// With on set, the mixer's output and the renderers take their portable scalar loops instead
// of the 128-bit vector ones (for checks).
void snd_synth_force_portable(int on);
// Read inline: the renderers ask once a block for each slot.
extern int g_snd_force_portable;
inline int snd_synth_portable(void) {
    return g_snd_force_portable;
}

// snd_fx_process_n with the returns in rows: return e of sample i at rows[e][i]; the rows are
// 16-byte aligned and the entries past n up to a multiple of four may be written too.
int snd_fx_process_rows(const float *input, float (*rows)[SND_BLOCK], int n);

// The envelope of a whole block: from the voice's eg_state and eg_level, stores the gains of up
// to n samples in egv and returns how many (fewer when the release ends); the state reached goes
// to *st and *lvl and *ended tells whether the release ended. egv needs room for n + 3 entries.
int snd_env_pass(const snd_voice *v, int n, float *egv, u8 *st, s32 *lvl, int *ended);
// 1 when snd_env_pass would give the block of n one gain throughout, its state unchanged and
// nothing ended: the gain in *gain and the level reached in *lvl (egv is not filled).
int snd_env_flat(const snd_voice *v, int n, float *gain, s32 *lvl);

// Ends a renderer's block: re-runs the envelope when a sample end cut the block short, clears
// the stack row past the samples produced and writes the state back.
void snd_voice_finish(snd_voice *v, int s, int n, int played, int m, u8 st, s32 lvl, int env_ended,
                      int pos_ended);

// The specialised renderers; the digits name the properties fixed in each (see snd_voice.cpp).
// One renderer a line:
// clang-format off
#define SND_ONE_PASS(X)                                                                            \
    X(2, 00000)                                                                                    \
    X(2, 00001)                                                                                    \
    X(2, 00010)                                                                                    \
    X(2, 00100)                                                                                    \
    X(2, 00101)                                                                                    \
    X(2, 00110)                                                                                    \
    X(2, 01010)                                                                                    \
    X(2, 01110)                                                                                    \
    X(2, 10000)                                                                                    \
    X(2, 10001)                                                                                    \
    X(2, 10010)                                                                                    \
    X(2, 10100)                                                                                    \
    X(2, 10101)                                                                                    \
    X(2, 10110)                                                                                    \
    X(2, 11010)                                                                                    \
    X(2, 11110)
#define SND_TWO_PASS(X)                                                                            \
    X(3, 00000)                                                                                    \
    X(3, 00001)                                                                                    \
    X(3, 00010)                                                                                    \
    X(3, 00100)                                                                                    \
    X(3, 00101)                                                                                    \
    X(3, 00110)                                                                                    \
    X(3, 01000)                                                                                    \
    X(3, 01001)                                                                                    \
    X(3, 01010)                                                                                    \
    X(3, 01100)                                                                                    \
    X(3, 01101)                                                                                    \
    X(3, 01110)                                                                                    \
    X(3, 10000)                                                                                    \
    X(3, 10001)                                                                                    \
    X(3, 10010)                                                                                    \
    X(3, 10100)                                                                                    \
    X(3, 10101)                                                                                    \
    X(3, 10110)                                                                                    \
    X(3, 11000)                                                                                    \
    X(3, 11001)                                                                                    \
    X(3, 11010)                                                                                    \
    X(3, 11100)                                                                                    \
    X(3, 11101)                                                                                    \
    X(3, 11110)
// clang-format on
// Digit i of a renderer's digit text, as a template flag.
constexpr bool snd_digit(const char *digits, int i) {
    return digits[i] == '1';
}

#define SND_DECLARE_RENDERER(f, d) void snd_run_voice##f##_##d(snd_voice *v, int s, int n, int r);
SND_ONE_PASS(SND_DECLARE_RENDERER)
SND_TWO_PASS(SND_DECLARE_RENDERER)
#undef SND_DECLARE_RENDERER
