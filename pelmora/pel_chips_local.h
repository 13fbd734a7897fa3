// The older console's sound chips: the FM and PSG models (pel_ym, pel_psg).
#pragma once

#include "host/types.h"

#include <cstring>

constexpr s32 PEL_GAIN_UNITY = 0x8000; // a chip gain of 1.0 (15 fraction bits)

// One FM operator. Levels count 0 (loudest) to 1,023 (off); the envelope states are
// PEL_EG_OFF to PEL_EG_ATTACK and index the per-state rate shift and increment row.
enum {
    PEL_EG_OFF = 0,
    PEL_EG_RELEASE = 1,
    PEL_EG_SUSTAIN = 2,
    PEL_EG_DECAY = 3,
    PEL_EG_ATTACK = 4
};
struct pel_ym_op {
    u32 phase, inc; // 20-bit phase and its increment per sample
    s32 level;      // envelope level
    s32 tot;        // (level + 8 TL) * 4; 4,092 or more is silent
    u8 state, key;  // envelope state, 1 while keyed on
    u8 dt, mul, tl, ks, ar, d1r, d2r, sl, rr;
    s32 sus;        // sustain threshold: SL * 32, 992 for SL 15
    u8 ksr;         // key-scale rate
    u8 eg_shift[5]; // per envelope state (release, sustain = D2R, decay = D1R, attack)
    u8 eg_row[5];
    u32 mask; // (1 << shift) - 1 of the current state, all ones when off
};
// One FM channel; operators in register order (1, 3, 2, 4: register offsets 0, 4, 8, 12).
struct pel_ym_ch {
    pel_ym_op op[4];
    u16 fnum;
    u8 block, kc, alg, fb;
    s32 left, right; // stereo enables, 0 or 1
    s32 out1[2];     // operator 1's last output and the one before
    s32 mem;         // delayed modulation
    s32 silent, idle;
};
struct pel_ym {
    pel_ym_ch ch[6];
    u8 latch[2]; // F-number/block latch of each port, shared by its three channels
    u32 timer;   // envelope timer, 1 to 4,095 (0 before the first step)
    u32 div;     // envelope divider, 0 to 2
    s32 dac_on, dac;
    s32 quiet;
    s32 dac_cache_valid, dac_cache_l, dac_cache_r;
    s32 gain[6], dac_gain;
    s32 unity;
};

// A new reset chip (the shared tables are built on the first call; call it on the main thread
// before the audio thread runs), or null when out of memory.
pel_ym *pel_ym_create(void);
void pel_ym_reset(pel_ym *ym);
// One register write on port 0 or 1.
void pel_ym_write(pel_ym *ym, u32 port, u32 reg, u32 value);
// Advances one chip sample (53,267.04 Hz) and gives both sides.
void pel_ym_sample(pel_ym *ym, s32 *left, s32 *right);
// n samples as n calls of pel_ym_sample would give them, into out as left, right pairs.
void pel_ym_render(pel_ym *ym, s32 *out, u32 n);
// As pel_ym_render, with DAC data writes (port 0 register 0x2A) values[k] made before sample
// at[k] of the n (ascending, below n; several at one sample in order) as pel_ym_write makes
// them. For a chip with the DAC on: a renderer behind a driver that plays samples on it renders
// a stretch in one go instead of one piece per write.
void pel_ym_render_dac(pel_ym *ym, s32 *out, u32 n, const u32 *at, const u8 *values, u32 count);
void pel_ym_set_gains(pel_ym *ym, const s32 gains[6], s32 dac_gain);
// 1 when every channel was found silent at the last envelope step and nothing was written since.
s32 pel_ym_quiet(const pel_ym *ym);
s32 pel_ym_dac_on(const pel_ym *ym);
// Advances only the envelope divider and timer, exactly as n quiet samples would.
void pel_ym_skip(pel_ym *ym, u32 n);
// The shared tables for tests: 0 logsin (256), 1 exp (256), 2 logsin2 (512), 3 exp2 (256).
const u16 *pel_ym_table_for_test(int which);

struct pel_psg {
    u16 period[3]; // tone periods, 10 bits
    u8 noise;      // bit 2 white noise, bits 0-1 rate
    u8 att[4];     // tone 1 to 3, noise; 15 is off
    s32 count[4];  // step counters
    s32 ff[4];     // output flip-flops, +1 or -1
    u16 shift;     // noise shift register
    s32 latched;   // channel * 2, + 1 for an attenuation
    s32 acc;       // step accumulator, 0 to 8, even
    s32 gain[4];
    s32 unity;
    s32 level[4]; // per-step level of each channel: its attenuation's through its gain
};

// A new reset PSG, or null when out of memory.
pel_psg *pel_psg_create(void);
void pel_psg_reset(pel_psg *psg);
void pel_psg_write(pel_psg *psg, u32 byte);
// Advances one chip sample (4 or 5 PSG steps) and gives their truncated average, 0 to 8,192.
s32 pel_psg_sample(pel_psg *psg);
// n samples as n calls of pel_psg_sample would give them.
void pel_psg_render(pel_psg *psg, s32 *out, u32 n);
void pel_psg_set_gains(pel_psg *psg, const s32 gains[4]);
// 1 when all four attenuations are 15.
inline s32 pel_psg_quiet(const pel_psg *psg) {
    // All four at once: every byte 15 in either byte order.
    u32 att;
    std::memcpy(&att, psg->att, 4);
    return att == 0x0F0F0F0Fu;
}
