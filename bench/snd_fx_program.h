// A made-up DSP effect program for the sound benchmarks: an echo with feedback and, when asked,
// the multi-tap reverb section, recognised by the digests of its own step bytes (the game's
// programs come from the disc). Loading it runs the effect as the game's programs do.
#pragma once

#include "host/mem.h"
#include "sound/snd_chip.h"

namespace bench {

inline u32 fx_digest(u32 area, u32 from, u32 to) {
    u32 h = 0x811C9DC5u;
    for (u32 o = from; o < to; o++) h = (h ^ mem_r8(MEM_SND_RAM + area + o)) * 16777619u;
    return h;
}

// Writes the program at sound RAM offset area (0x540 bytes), makes its digests the recognised
// ones, loads it and routes the four effect returns to the mix. Returns the kind loaded.
inline int fx_program_load(u32 area, int reverb) {
    auto w8 = [&](u32 o, u32 v) { mem_w8(MEM_SND_RAM + area + o, u8(v)); };
    auto w16 = [&](u32 o, u32 v) { mem_w16(MEM_SND_RAM + area + o, u16(v)); };
    auto coef = [&](int k, double x) { w16(0x40 + 2 * u32(k), u16(s16(x * 4096) * 8)); };
    for (u32 o = 0; o < 0x540; o++) w8(o, 0);
    w8(0x20, 3); // a ring of 65,536 samples
    const double c[31] = {0.9,  0,   0,    0,    0,   0.8, 0.5, 0.2,  0.3, 0.35, 0.7,
                          0.5,  0.9, 0.9,  0.5,  0.5, 0.6, 0.2, 0.15, 0.3, -0.2, 0.25,
                          -0.1, 0.2, 0.15, -0.1, 0.4, 0.6, 0.3, 0.8,  0.8};
    for (int k = 0; k < 31; k++) coef(k, c[k]);
    const u32 taps[19] = {0,    11025, 13230, 300,  4410, 1021, 2063, 3089, 4111, 5153,
                          6151, 7177,  1543,  2579, 3617, 4637, 5669, 6709, 7741};
    for (int k = 0; k < 19; k++) w16(0xC0 + 2 * u32(k), taps[k]);
    for (u32 o = 0x140; o < 0x210; o++) w8(o, o * 7 + 1);
    if (reverb)
        for (u32 o = 0x210; o < 0x380; o++) w8(o, o * 13 + 1);
    snd_fx_set_digests(fx_digest(area, 0x140, 0x210), fx_digest(area, 0x210, 0x380));
    for (int i = 0; i < 4; i++) snd_synth_set_efmix(i, 0xA0 | (i & 1 ? 0x1F : 0x0F));
    return snd_fx_load(area);
}

} // namespace bench
