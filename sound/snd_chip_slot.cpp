// The sound chip's slots: their tables, their reset and the operations the driver programs
// them with.
#include "sound/snd_chip_local.h"

#include <cmath>
#include <cstring>

// --- Tables ------------------------------------------------------------------------------------

float g_snd_eg_table[1024];
// Both rate tables hold 16.16 envelope steps per sample, indexed by the 0-63 rate that rate_step
// works out. Entries 0 and 1 are zero, so an envelope on them stands still.
s32 g_snd_ar_rate[64];
s32 g_snd_dr_rate[64];
// Linear gain for an attenuation byte: 0 is full level and 255 is 95.7 dB down.
float g_snd_tl_table[256];
float g_snd_sdl_table[8];
float g_snd_pan_l[32];
float g_snd_pan_r[32];
u8 g_snd_alfo_wave[4][256];
s8 g_snd_plfo_wave[4][256];
float g_snd_pscale[8][256];
float g_snd_ascale[8][256];

const u32 g_snd_lfo_step[32] = {
    16556,  18504,   22400,   26295,   33113,   37982,   43826,   53565,   66226,   75965,   89600,
    107130, 135374,  155826,  182122,  221078,  279513,  322366,  381774,  466505,  598958,  699271,
    837567, 1051828, 1402438, 1675134, 2093918, 2795137, 4197575, 5590275, 8385412, 16780564};

// Rates 0 and 1 are never looked up; they hold 100000 like the chip's own table.
const double g_snd_ar_times[64] = {
    100000, 100000, 8100, 6900, 6000, 4800, 4000, 3400, 3000, 2400, 2000, 1700, 1500,
    1200,   1000,   860,  760,  600,  500,  430,  380,  300,  250,  220,  190,  150,
    130,    110,    95,   76,   63,   55,   47,   38,   31,   27,   24,   19,   15,
    13,     12,     9.4,  7.9,  6.8,  6.0,  4.7,  3.8,  3.4,  3.0,  2.4,  2.0,  1.8,
    1.6,    1.3,    1.1,  0.93, 0.85, 0.65, 0.53, 0.44, 0.4,  0.35, 0,    0};
const double g_snd_dr_times[64] = {
    100000, 100000, 118200, 101300, 88600, 70900, 59100, 50700, 44300, 35500, 29600, 25300, 22200,
    17700,  14800,  12700,  11100,  8900,  7400,  6300,  5500,  4400,  3700,  3200,  2800,  2200,
    1800,   1600,   1400,   1100,   920,   790,   690,   550,   460,   390,   340,   270,   230,
    200,    170,    140,    110,    98,    85,    68,    57,    49,    43,    34,    28,    25,
    22,     18,     14,     12,     11,    8.5,   7.1,   6.1,   5.4,   4.3,   3.6,   3.1};

const float g_snd_pscale_cents[8] = {0.0f, 7.0f, 13.5f, 27.0f, 55.0f, 112.0f, 230.0f, 494.0f};
const float g_snd_ascale_db[8] = {0.0f, 0.4f, 0.8f, 1.5f, 3.0f, 6.0f, 12.0f, 24.0f};

// --- State -------------------------------------------------------------------------------------

snd_chip_state g_snd_chip; // reset by snd_synth_reset below

namespace {

int s_tables_ready;

double db_gain(double db) {
    return std::pow(10.0, -db / 20.0);
}

// 16.16 per-sample step that covers the 1023 envelope units in t milliseconds.
s32 rate_of(double t) {
    // A time of 0 takes the cap directly, which avoids a division by zero. The cap, 0x4000000, is
    // 1024 units in 16.16, enough to cross the envelope in one sample. The comparison is made in
    // double before the cast, so an oversized step cannot overflow s32.
    double step = t == 0.0 ? 0x4000000 : 1023000.0 / (t * 44100.0) * 65536.0;
    return s32(step < 0x4000000 ? step : 0x4000000);
}

void build_tables(void) {
    // Envelope units are 3/32 dB apart: 1023 gives a gain of 1.0 and 0 is about 95.9 dB down.
    for (int i = 0; i < 1024; i++)
        g_snd_eg_table[i] = float(std::pow(10.0, ((i - 1023) * 3 * 0.03125) / 20.0));
    for (int r = 0; r < 64; r++) {
        g_snd_ar_rate[r] = r < 2 ? 0 : rate_of(g_snd_ar_times[r]);
        g_snd_dr_rate[r] = r < 2 ? 0 : rate_of(g_snd_dr_times[r]);
    }
    static const double tl_db[8] = {0.4, 0.8, 1.5, 3, 6, 12, 24, 48};
    for (int i = 0; i < 256; i++) {
        double a = 0.0;
        // Bit b of the index adds its own attenuation, so 0x05 gives 0.4 + 1.5 = 1.9 dB.
        for (int b = 0; b < 8; b++)
            if (i & (1 << b)) a += tl_db[b];
        g_snd_tl_table[i] = float(db_gain(a));
    }
    // Send level 0 is true silence, not one more 6 dB step. Level 7 is full and level 1 is 36 dB
    // down.
    g_snd_sdl_table[0] = 0.0f;
    for (int k = 1; k < 8; k++) g_snd_sdl_table[k] = float(db_gain(6.0 * (7 - k)));
    // Values 0-15 attenuate the left side and 16-31 the right, by 3 dB a step, while the other
    // side stays at 1.0. Value 5 puts the left 15 dB down. The last value of each half cuts its
    // side off completely, and 0 and 16 are both centre.
    for (int p = 0; p < 32; p++) {
        float g = float(db_gain(3.0 * (p & 15)));
        if (p < 15) {
            g_snd_pan_l[p] = g;
            g_snd_pan_r[p] = 1.0f;
        } else if (p == 15) {
            g_snd_pan_l[p] = 0.0f;
            g_snd_pan_r[p] = 1.0f;
        } else if (p < 31) {
            g_snd_pan_l[p] = 1.0f;
            g_snd_pan_r[p] = g;
        } else {
            g_snd_pan_l[p] = 1.0f;
            g_snd_pan_r[p] = 0.0f;
        }
    }
    // The seed is fixed, so the noise waves come out the same on each run.
    u32 x = 0x12345678u;
    for (int i = 0; i < 256; i++) {
        x = x * 1103515245u + 12345u;
        int noise = int((x >> 16) & 0xFF);
        g_snd_alfo_wave[0][i] = u8(255 - i);
        g_snd_alfo_wave[1][i] = i < 128 ? 255 : 0;
        g_snd_alfo_wave[2][i] = u8(i < 128 ? 255 - 2 * i : 2 * (i - 128));
        g_snd_alfo_wave[3][i] = u8(noise);
        g_snd_plfo_wave[0][i] = s8(i < 128 ? i : i - 256);
        g_snd_plfo_wave[1][i] = s8(i < 128 ? 127 : -128);
        // The triangle climbs to 127 at i = 64, is back at 0 at 128, falls to -127 at 192 and ends
        // on -1, so it joins up with the next cycle and stays inside s8.
        int tri = i < 64 ? 2 * i : i < 128 ? 255 - 2 * i : i < 192 ? -2 * (i - 128) : 2 * i - 511;
        g_snd_plfo_wave[2][i] = s8(tri);
        // A noise byte of 0 would give 128, which does not fit s8, so it becomes 127.
        g_snd_plfo_wave[3][i] = s8(noise == 0 ? 127 : 128 - noise);
    }
    for (int d = 0; d < 8; d++) {
        for (int m = 0; m < 256; m++) {
            // The middle entry, m = 128, gives a ratio of exactly 1.0. At depth 7, m = 0 lowers
            // the pitch by the full 494 cents, a ratio of about 0.75.
            float pc = float(m - 128) * g_snd_pscale_cents[d];
            g_snd_pscale[d][m] = float(std::pow(2.0, double(pc) / 128.0 / 1200.0));
            float ad = -g_snd_ascale_db[d] * float(m);
            g_snd_ascale[d][m] = float(std::pow(10.0, double(ad) / 256.0 / 20.0));
        }
    }
}

// Caches the linear gains of the slot's level and pan fields. It has to run after a change to tl,
// dipan, direct_level or fx_level, or the slot keeps its old gains.
void gain_update(snd_voice *v) {
    v->gain_tl = g_snd_tl_table[v->tl];
    v->gain_l = g_snd_pan_l[v->dipan & 31] * g_snd_sdl_table[v->direct_level & 7];
    v->gain_r = g_snd_pan_r[v->dipan & 31] * g_snd_sdl_table[v->direct_level & 7];
    v->gain_fx = g_snd_sdl_table[v->fx_level & 7];
}

// The per-sample envelope step of rate r (0-31) with the slot's key scaling.
s32 rate_step(const snd_voice *v, int r, const s32 *table) {
    if (r == 0) return 0;
    // A key_scale of 15 switches scaling off. Otherwise octave 1, key_scale 2 and a freq_number of
    // 0x200 add 1 + 4 + 1 = 6, so rate 10 reads entry 26.
    int k = v->key_scale == 15 ? 0 : v->octave + 2 * v->key_scale + ((v->freq_number >> 9) & 1);
    int i = k + 2 * r;
    // A low octave can take the index below 0: octave -8 with key_scale 0 and rate 2 gives -4.
    // Rate 31 with scaling can pass 63.
    if (i < 0) i = 0;
    if (i > 63) i = 63;
    return table[i];
}

u8 ram8(u32 a) {
    return mem_r8(MEM_SND_RAM + (a & SND_RAM_MASK));
}
// Words are big-endian. The address mask is applied to each byte, so a word at the end of sound
// RAM wraps to the start.
u32 ram16(u32 a) {
    return (u32(ram8(a)) << 8) | ram8(a + 1);
}

void decode_lfo(snd_voice *v, u32 w) {
    // Without bit 15 the LFO runs on from its current phase when the other fields change.
    if (w & 0x8000u) v->lfo_phase = 0;
    v->lfo_freq = u8((w >> 10) & 31);
    v->pitch_lfo_wave = u8((w >> 8) & 3);
    v->pitch_lfo_depth = u8((w >> 5) & 7);
    v->amp_lfo_wave = u8((w >> 3) & 3);
    v->amp_lfo_depth = u8(w & 7);
    v->lfo_step = g_snd_lfo_step[v->lfo_freq];
}

} // namespace

snd_voice *snd_voice_get(int n) {
    return &g_snd_chip.voice[n & SND_SLOT_MASK];
}

void snd_synth_reset(void) {
    // The tables are built once, on the first reset, and must exist before the gain lookup below.
    if (!s_tables_ready) {
        build_tables();
        s_tables_ready = 1;
    }
    for (int n = 0; n < SND_SLOTS; n++) {
        snd_voice *v = &g_snd_chip.voice[n];
        std::memset(v, 0, sizeof *v);
        // State 3 is release, the one state from which snd_key_exec starts a note. The zero left
        // by memset would be attack, and a key-on would be ignored.
        v->eg_state = 3;
        v->tl = 255;
        v->step = 0x10000;
        v->noise = 0x1234 + n;
        v->gain_tl = g_snd_tl_table[255];
    }
    std::memset(g_snd_chip.ring, 0, sizeof g_snd_chip.ring);
    g_snd_chip.bufptr = 0;
    std::memset(g_snd_chip.efl, 0, sizeof g_snd_chip.efl);
    std::memset(g_snd_chip.efr, 0, sizeof g_snd_chip.efr);
    g_snd_chip.mvol_gain = 1.0f;
}

void snd_voice_program(int slot, u32 layer, u32 base) {
    snd_voice *v = snd_voice_get(slot);
    // The base is added before the fields are split, so a sum that carries past bit 19 would alter
    // the format and loop bits above it.
    u32 a = (ram16(layer + 2) << 16 | ram16(layer + 4)) + base;
    v->start_addr = a & SND_ADDR_MASK;
    v->pcm_8bit = u8((a >> 20) & 1);
    v->loop_mode = u8((a >> 21) & 3);
    v->source_sel = u8((a >> 23) & 3);
    v->bit_invert = u8((a >> 25) & 3);
    v->loop_start = u16(ram16(layer + 6));
    v->loop_end = u16(ram16(layer + 8));
    u32 w = ram16(layer + 10);
    v->decay2_rate = u8((w >> 11) & 31);
    v->decay1_rate = u8((w >> 6) & 31);
    v->attack_hold = u8((w >> 5) & 1);
    v->attack_rate = u8(w & 31);
    w = ram16(layer + 12);
    v->loop_link = u8((w >> 14) & 1);
    v->key_scale = u8((w >> 10) & 15);
    v->decay_level = u8((w >> 5) & 31);
    v->release_rate = u8(w & 31);
    u32 b = ram8(layer + 14);
    v->direct_out = u8(b & 1);
    v->ring_inhibit = u8((b >> 1) & 1);
    w = ram16(layer + 16);
    v->mod_level = u8((w >> 12) & 15);
    v->mod_in_x = u8((w >> 6) & 63);
    v->mod_in_y = u8(w & 63);
    decode_lfo(v, ram16(layer + 20));
    // This must follow decode_lfo, which has just written both depths from the layer.
    if (b & 0x80u) {
        v->pitch_lfo_depth = 0;
        v->amp_lfo_depth = 0;
    }
    u32 fx = ram8(layer + 23);
    v->fx_select = u8((fx >> 3) & 15);
    v->fx_level = u8(fx & 7);
    // Brings in the new effect send. The total level, pan and pitch have their own setters and are
    // kept.
    gain_update(v);
}

void snd_voice_set_tl(int slot, int tl) {
    snd_voice *v = snd_voice_get(slot);
    // The cast wraps, so 256 would become 0, full level. Callers clamp first.
    v->tl = u8(tl);
    gain_update(v);
}

void snd_voice_set_dipan(int slot, int value) {
    snd_voice *v = snd_voice_get(slot);
    v->direct_level = u8((value >> 5) & 7);
    v->dipan = u8(value & 31);
    gain_update(v);
}

void snd_voice_set_pitch(int slot, int octave, int number) {
    snd_voice *v = snd_voice_get(slot);
    int o = octave & 15;
    // The octave is a signed 4-bit value: 15 means -1 and 8 means -8.
    if (o >= 8) o -= 16;
    v->octave = s8(o);
    v->freq_number = u16(number & 0x3FF);
    // Octave 0 with number 0 gives 0x10000, one source sample per output sample. Octave 1 with
    // number 0x200 gives 0x18000 << 1 = 0x30000, three samples.
    u32 base = (0x400u + v->freq_number) * 64u;
    v->step = o >= 0 ? base << o : base >> -o;
}

void snd_voice_set_fm(int slot, int level, int input_x, int input_y) {
    snd_voice *v = snd_voice_get(slot);
    v->mod_level = u8(level & 15);
    v->mod_in_x = u8(input_x & 63);
    v->mod_in_y = u8(input_y & 63);
}

void snd_voice_set_lfo(int slot, int word) {
    // The word is applied as it stands, so it can bring back depths that snd_voice_program had
    // zeroed.
    decode_lfo(snd_voice_get(slot), u32(word) & 0xFFFFu);
}

void snd_voice_fast_release(int slot) {
    snd_voice *v = snd_voice_get(slot);
    v->release_rate = 31;
    // A slot already in release needs its running step replaced here. In another state the new
    // rate is picked up when snd_key_exec moves the slot to release; key_on is not touched.
    if (v->eg_state == 3) v->release_step = rate_step(v, 31, g_snd_dr_rate);
}

// Compares each slot's key_on with its envelope state and acts where they disagree. A slot keyed
// on while still in attack or decay is left alone, so a retrigger needs a key-off pass first.
// Steps are fixed here from the current octave and number, so pitch and rates must be set before
// the call.
void snd_key_exec(void) {
    for (int n = 0; n < SND_SLOTS; n++) {
        snd_voice *v = &g_snd_chip.voice[n];
        if (v->key_on && v->eg_state == 3) {
            v->attack_step = rate_step(v, v->attack_rate & 31, g_snd_ar_rate);
            v->decay1_step = rate_step(v, v->decay1_rate & 31, g_snd_dr_rate);
            v->decay2_step = rate_step(v, v->decay2_rate & 31, g_snd_dr_rate);
            v->release_step = rate_step(v, v->release_rate & 31, g_snd_dr_rate);
            v->eg_level = 0;
            v->pos = 0;
            // The decay level counts downwards from the top: 0 gives a limit of 31 and 31 gives 0.
            v->decay_limit = 31 - (v->decay_level & 31);
            v->backward = 0;
            v->eg_state = 0;
            v->sounding = 1;
        } else if (!v->key_on && v->eg_state != 3) {
            v->release_step = rate_step(v, v->release_rate & 31, g_snd_dr_rate);
            v->eg_state = 3;
        }
    }
}

void snd_synth_set_efmix(int index, int value) {
    if (index < 0 || index >= SND_FX_RETURNS) return;
    // Same byte layout as a slot's direct send: 0xE0 is level 7 at centre, both gains 1.0.
    int level = (value >> 5) & 7, pan = value & 31;
    g_snd_chip.efl[index] = g_snd_pan_l[pan] * g_snd_sdl_table[level];
    g_snd_chip.efr[index] = g_snd_pan_r[pan] * g_snd_sdl_table[level];
}

float snd_mvol_gain(int level) {
    level &= 15;
    if (level == 0) return 0.0f;
    // Odd levels are powers of two and even ones three quarters of the next: 15 gives 1.0, 14
    // gives 0.75, 13 gives 0.5 and 1 gives 1/128.
    float g = (level & 1) ? 1.0f : 0.75f;
    return g / float(1 << (7 - ((level >> 1) & 7)));
}

void snd_synth_set_mvol(int level) {
    g_snd_chip.mvol_gain = snd_mvol_gain(level);
}
