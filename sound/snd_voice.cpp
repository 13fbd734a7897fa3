// The voice renderer: snd_run_voice_m picks the specialised renderer for each sounding slot once a
// block, or renders the slot sample by sample on its general path.
//
// A renderer's name carries five digits: 1 = 8-bit samples; 2 = plain (one-pass family: no
// sign control, sound RAM source, envelope and level applied) or forward loop only (two-pass
// family); 3 = LFO on; 4 and 5 = 10 modulation, 01 no modulation and every sample the block can
// reach lies below the end of sound RAM, 00 no modulation with wrapped addresses.
#include "sound/snd_chip_local.h"

#include <cstring>

snd_voice_rows g_snd_rows;

#define SND_RENDERER_ENTRY(f, d) {"run_voice" #f "_" #d, snd_run_voice##f##_##d},
const snd_voice_renderer snd_voice_renderers[SND_RENDERERS] = {
    SND_ONE_PASS(SND_RENDERER_ENTRY) SND_TWO_PASS(SND_RENDERER_ENTRY)};
#undef SND_RENDERER_ENTRY

namespace {

int s_force_general;

// Whether every sample byte a block of n can reach lies below the end of sound RAM, so that the
// renderer may read without the 512 KiB wrap.
bool block_fits(const snd_voice *v, int n) {
    if (v->backward) return false;
    u64 m = v->pos >> 16;
    if (v->loop_start > m) m = v->loop_start;
    if (v->loop_end > m) m = v->loop_end;
    u64 k = v->pcm_8bit ? 1 : 2;
    u64 reach = u64(v->start_addr) + 2 + k * (m + 2 + u64(n) * (2 * u64(v->step >> 16) + 2));
    return reach <= MEM_SND_RAM_SIZE;
}

} // namespace

void snd_voice_force_general(int on) {
    s_force_general = on != 0;
}

namespace {

inline int pick(const snd_voice *v, int s, int n) {
    if (v->loop_link && v->eg_state == 0) return -1;
    int e8 = v->pcm_8bit != 0;
    int lfo = (v->pitch_lfo_depth | v->amp_lfo_depth) != 0;
    int mod = v->mod_level > 4;
    int self = mod && (((s + v->mod_in_x) & 31) == s || ((s + v->mod_in_y) & 31) == s);
    int plain = !v->bit_invert && !v->source_sel && !v->direct_out;
    if (self) return e8 * 8 + (plain ? 6 + lfo : lfo * 3 + 2);
    int tail; // digits 4 and 5: 0 wrapped, 1 fits, 2 modulation
    int fwd = 0;
    if (mod) {
        tail = 2;
        fwd = v->loop_mode == 1;
    } else if (v->loop_mode >= 2) {
        tail = 0;
    } else {
        tail = block_fits(v, n) ? 1 : 0;
        fwd = v->loop_mode == 1;
    }
    if (v->source_sel) return e8 * 8 + lfo * 3 + tail;
    return 16 + ((e8 * 2 + fwd) * 2 + lfo) * 3 + tail;
}

} // namespace

int snd_voice_pick(const snd_voice *v, int s, int n) {
    return pick(v, s, n);
}

void snd_run_voice_m(snd_voice *v, int s, int n, int r) {
    int k = s_force_general ? -1 : pick(v, s, n);
    if (k < 0)
        snd_voice_general(v, s, n, r);
    else
        snd_voice_renderers[k].fn(v, s, n, r);
}

void snd_voice_general(snd_voice *v, int s, int n, int r) {
    const u8 *ram = snd_ram_view();
    float *out = g_snd_block.vout[s], *stk = g_snd_block.vstack[s];
    int played = n;
    for (int i = 0; i < n; i++) {
        s32 d = 0;
        if (v->mod_level > 4)
            d = snd_mod_offset(snd_stack_read(s, i, v->mod_in_x & 63u, r),
                               snd_stack_read(s, i, v->mod_in_y & 63u, r), v->mod_level & 15u);
        int ended;
        float y = snd_model_sample(*v, ram, d, &ended);
        out[i] = y;
        if (!v->ring_inhibit)
            stk[i] = y + y;
        else
            stk[i] = i < 2 ? g_snd_block.stack0[(r + s + 32 * i) & 63] : stk[i - 2];
        if (ended) {
            played = i + 1;
            break;
        }
    }
    for (int i = played; i < n; i++) stk[i] = 0.0f;
    g_snd_block.vplayed[s] = played;
}
