// One-pass voice renderers: after the envelope of the block, one loop computes each sample
// completely before the next. They serve noise and silence and every slot that modulates
// itself (it reads its own output of one or two samples before).
#include "sound/snd_chip_local.h"

namespace {

// Renders one slot's block sample by sample: the envelope fills a row of gains, then each turn of
// the loop moves the LFO, fetches or generates a value, scales it, stores output and stack value,
// and steps the position. The stack value must be stored before the next turn, since a slot's own
// input may read it there. Position, direction, LFO phase and noise state live in locals and go
// back to the voice before snd_voice_finish closes the block.
template <bool E8, bool PLAIN, bool LFO, bool MOD, bool FITS>
void one_pass(snd_voice *v, int s, int n, int r) {
    const u8 *ram = snd_ram_view();
    u8 st;
    s32 lvl;
    int env_ended;
    const int m = snd_env_pass(v, n, g_snd_rows.egv, &st, &lvl, &env_ended);

    const u32 step = v->step, ls = v->loop_start, le = v->loop_end, mode = v->loop_mode & 3u;
    const u32 start = v->start_addr;
    // PLAIN fixes these three at zero without reading the voice, so it only suits slots whose
    // fields are zero.
    const u32 bits = PLAIN ? 0 : v->bit_invert;
    const u32 src = PLAIN ? 0 : v->source_sel;
    const bool direct = PLAIN ? false : v->direct_out != 0;
    const bool inhibit = v->ring_inhibit != 0;
    const bool wrap1 = mode == 1 && ls < le;
    const float tl = v->gain_tl;
    const u32 mx = v->mod_in_x & 63u, my = v->mod_in_y & 63u, ml = v->mod_level & 15u;
    const u32 pd = v->pitch_lfo_depth & 7u, ad = v->amp_lfo_depth & 7u;
    const s8 *pwave = g_snd_plfo_wave[v->pitch_lfo_wave & 3];
    const u8 *awave = g_snd_alfo_wave[v->amp_lfo_wave & 3];
    const u32 lstep = v->lfo_step;

    u32 pos = v->pos;
    u8 back = v->backward;
    u32 phase = v->lfo_phase;
    s32 noise = v->noise;
    u32 e = step;
    float a = 1.0f;
    u32 last = 0x100; // no LFO index yet
    float *out = g_snd_block.vout[s], *stk = g_snd_block.vstack[s];
    int played = m, pos_ended = 0;

    for (int i = 0; i < m; i++) {
        if (LFO) {
            phase += lstep;
            u32 k = phase >> 24;
            // The index is at most 0xFF, so the initial 0x100 forces a lookup on the first sample.
            if (k != last) {
                last = k;
                // Scales the voice's own step, not the previous e, so modulation never
                // accumulates; adding 128 maps -128..127 to 0..255.
                if (pd) e = snd_lfo_step_of(step, g_snd_pscale[pd][pwave[k] + 128]);
                if (ad) a = g_snd_ascale[ad][awave[k]];
            }
        }
        float val;
        if (src == 0) {
            s32 d = 0;
            if (MOD)
                d = snd_mod_offset(snd_stack_read(s, i, mx, r), snd_stack_read(s, i, my, r), ml);
            u32 j = pos >> 16, j2 = j + 1;
            // With a loop from 100 to 200, sample 199 interpolates towards 100, not 200.
            if (wrap1 && j2 >= le) j2 = ls + j2 - le;
            s32 s0, s1;
            if (FITS) {
                s0 = snd_sample_flat<E8>(ram, start, j, bits);
                s1 = snd_sample_flat<E8>(ram, start, j2, bits);
            } else {
                // A negative offset works through unsigned wraparound: j = 10 and d = -3 give 7.
                s0 = snd_sample_wrap<E8>(ram, start, j + u32(d), bits);
                s1 = snd_sample_wrap<E8>(ram, start, j2 + u32(d), bits);
            }
            val = snd_interp(s0, s1, pos);
        } else if (src == 1) {
            noise = snd_noise_next(noise);
            val = snd_noise_value(noise);
        } else {
            val = 0.0f;
        }
        float y;
        if (direct)
            y = val;
        else if (LFO)
            y = ((val * g_snd_rows.egv[i]) * a) * tl;
        else
            y = (val * g_snd_rows.egv[i]) * tl;
        out[i] = y;
        // When inhibited, the two values from before the block repeat alternately through the row.
        if (!inhibit)
            stk[i] = y + y;
        else
            stk[i] = i < 2 ? g_snd_block.stack0[(r + s + 32 * i) & 63] : stk[i - 2];
        // Stepping follows the output, so the sample that ends the voice still counts in played.
        if (snd_pos_advance(&pos, &back, e, mode, ls, le)) {
            played = i + 1;
            pos_ended = 1;
            break;
        }
    }
    v->pos = pos;
    v->backward = back;
    if (LFO) v->lfo_phase = phase;
    v->noise = noise;
    snd_voice_finish(v, s, n, played, m, st, lvl, env_ended, pos_ended);
}

} // namespace

// The five digits of d set E8, PLAIN, LFO, MOD and FITS in that order.
#define SND_ONE_PASS_BODY(f, d)                                                                    \
    void snd_run_voice##f##_##d(snd_voice *v, int s, int n, int r) {                               \
        one_pass<snd_digit(#d, 0), snd_digit(#d, 1), snd_digit(#d, 2), snd_digit(#d, 3),           \
                 snd_digit(#d, 4)>(v, s, n, r);                                                    \
    }
SND_ONE_PASS(SND_ONE_PASS_BODY)
#undef SND_ONE_PASS_BODY
