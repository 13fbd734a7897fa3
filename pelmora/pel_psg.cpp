// The older console's PSG: three square tones and a noise channel, run in whole PSG steps
// (4.2 per chip sample) and averaged into one mono sample.
#include "pelmora/pel_chips_local.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 PSG_CHUNK = 256;

// The steps of each sample of a chunk from a0 on (sample i runs five steps when a0 + i + 1 is a
// multiple of 5, four otherwise), and 2^34 over them rounded up: for any 32-bit x, x * recip >> 34
// is x over the steps.
struct psg_step_row {
    s32 n[PSG_CHUNK + 5];
    u64 recip[PSG_CHUNK + 5];
};
constexpr psg_step_row psg_make_steps() {
    psg_step_row r{};
    for (u32 k = 0; k < PSG_CHUNK + 5; k++) {
        r.n[k] = (k + 1) % 5 == 0 ? 5 : 4;
        r.recip[k] = r.n[k] == 5 ? 0xCCCCCCCDu : 1ull << 32;
    }
    return r;
}
constexpr psg_step_row s_steps = psg_make_steps();

// Level of each attenuation value (2 dB steps, 15 = off).
const s32 s_vol[16] = {2048, 1627, 1292, 1026, 815, 647, 514, 408,
                       324,  258,  205,  163,  129, 103, 81,  0};

void psg_noise_control(pel_psg *psg, u32 bits) {
    psg->noise = static_cast<u8>(bits & 7);
    psg->shift = 0x8000;
}

// The noise counter's reload: 16, 32 or 64, or tone 3's period (at least 1).
s32 psg_noise_period(const pel_psg *psg) {
    const u32 rate = psg->noise & 3;
    if (rate < 3) return 16 << rate;
    return psg->period[2] ? psg->period[2] : 1;
}

// One tone's sum of levels over n steps, its counter and flip-flop in count and ff.
inline s32 psg_tone(s32 period, s32 *count_io, s32 *ff_io, s32 level, s32 n) {
    if (period <= 1) {
        *ff_io = 1;
        return level * n;
    }
    s32 count = *count_io, ff = *ff_io, left = n, high = 0;
    // Whole runs up to each flip: the flip comes on step max(count, 1) and then every period.
    for (s32 k = count < 1 ? 1 : count; k <= left; k = period) {
        high += ff > 0 ? k - 1 : 0;
        ff = -ff;
        high += ff > 0;
        left -= k;
        count = period;
    }
    high += ff > 0 ? left : 0;
    *count_io = count - left;
    *ff_io = ff;
    return level * high;
}

// The noise channel's sum of levels over n steps, its counter, flip-flop and shift register in
// count, ff and shift.
inline s32 psg_noise(const pel_psg *psg, s32 *count_io, s32 *ff_io, u16 *shift_io, s32 level,
                     s32 n) {
    if (*count_io > n) {
        *count_io -= n;
        return (*shift_io & 1) ? level * n : 0;
    }
    const s32 period = psg_noise_period(psg);
    s32 count = *count_io, ff = *ff_io, left = n, high = 0;
    u32 s = *shift_io;
    // As for the tones; the register shifts on every second flip.
    for (s32 k = count < 1 ? 1 : count; k <= left; k = period) {
        high += (s & 1) ? k - 1 : 0;
        ff = -ff;
        if (ff > 0) {
            const u32 in = (psg->noise & 4) ? ((s ^ (s >> 3)) & 1) : (s & 1);
            s = ((s >> 1) | (in << 15)) & 0xFFFFu;
        }
        high += static_cast<s32>(s & 1);
        left -= k;
        count = period;
    }
    high += (s & 1) ? left : 0;
    *count_io = count - left;
    *ff_io = ff;
    *shift_io = static_cast<u16>(s);
    return level * high;
}

// The noise channel moved on d steps (fewer than those to the flip that changes its output)
// from counter c (1 or more): the flips in them only toggle ff and shift the register.
inline void psg_noise_skip(const pel_psg *psg, s32 c, s32 period, s32 d, s32 *count_io, s32 *ff_io,
                           u16 *shift_io) {
    if (d < c) {
        *count_io = c - d;
        return;
    }
    const s32 flips = (d - c) / period + 1;
    // Every second flip shifts, the first of them when ff is -1.
    s32 shifts = *ff_io < 0 ? (flips + 1) / 2 : flips / 2;
    u32 s = *shift_io;
    for (; shifts > 0; shifts--) {
        const u32 in = (psg->noise & 4) ? ((s ^ (s >> 3)) & 1) : (s & 1);
        s = ((s >> 1) | (in << 15)) & 0xFFFFu;
    }
    *count_io = c + flips * period - d;
    if (flips & 1) *ff_io = -*ff_io;
    *shift_io = static_cast<u16>(s);
}

// Steps of the next sample (4, or 5 every fifth sample) from the accumulator, moved on.
inline s32 psg_steps(s32 *acc) {
    *acc += 2;
    if (*acc < 10) return 4;
    *acc -= 10;
    return 5;
}

// The PSG steps of a chunk's samples before sample i, the accumulator at the chunk's start
// 2 a0: sample k runs five steps when a0 + k + 1 is a multiple of 5, four otherwise.
inline s32 psg_steps_before(u32 i, s32 a0) {
    return 4 * static_cast<s32>(i) + (a0 + static_cast<s32>(i)) / 5;
}

// The sample of the chunk (m when none) that holds step due (1 or more) counted from the start
// of sample i: between them a channel's counter runs down without a flip.
inline u32 psg_run_end(u32 i, s32 due, s32 a0, u32 m) {
    const s32 t = psg_steps_before(i, a0) + due;
    // The first x with steps_before(x) >= t lies at ceil((5 t - a0) / 21) or one after.
    s32 x = (5 * t - a0 + 20) / 21;
    if (psg_steps_before(static_cast<u32>(x), a0) < t) x++;
    const u32 j = static_cast<u32>(x - 1);
    return j < m ? j : m;
}

// A channel's level for every step of samples i to j - 1, added to out.
inline void psg_add_run(s32 *out, const s32 *steps, u32 i, u32 j, s32 level) {
    if (level == 0) return;
    for (u32 k = i; k < j; k++) out[k] += level * steps[k];
}

// The per-step levels: the attenuation's level through the channel's gain.
void psg_update_levels(pel_psg *psg) {
    for (int c = 0; c < 4; c++) {
        s32 level = s_vol[psg->att[c]];
        if (!psg->unity) level = static_cast<s32>((static_cast<s64>(level) * psg->gain[c]) >> 15);
        psg->level[c] = level;
    }
}

} // namespace

pel_psg *pel_psg_create(void) {
    pel_psg *psg = static_cast<pel_psg *>(std::calloc(1, sizeof(pel_psg)));
    if (psg) pel_psg_reset(psg);
    return psg;
}

void pel_psg_reset(pel_psg *psg) {
    *psg = pel_psg{};
    for (int c = 0; c < 4; c++) {
        psg->att[c] = 15;
        psg->ff[c] = 1;
        psg->gain[c] = PEL_GAIN_UNITY;
    }
    psg->shift = 0x8000;
    psg->unity = 1;
    psg_update_levels(psg);
}

void pel_psg_write(pel_psg *psg, u32 byte) {
    byte &= 0xFF;
    if (byte & 0x80) {
        psg->latched = static_cast<s32>(((byte >> 5) & 3) * 2 + ((byte >> 4) & 1));
        const int c = psg->latched >> 1;
        if (psg->latched & 1) {
            psg->att[c] = static_cast<u8>(byte & 15);
            psg_update_levels(psg);
        } else if (c == 3) {
            psg_noise_control(psg, byte);
        } else {
            psg->period[c] = static_cast<u16>((psg->period[c] & 0x3F0) | (byte & 15));
        }
        return;
    }
    const int c = psg->latched >> 1;
    if (psg->latched & 1) {
        psg->att[c] = static_cast<u8>(byte & 15);
        psg_update_levels(psg);
    } else if (c == 3) {
        psg_noise_control(psg, byte);
    } else {
        psg->period[c] = static_cast<u16>((psg->period[c] & 15) | ((byte & 0x3F) << 4));
    }
}

s32 pel_psg_sample(pel_psg *psg) {
    if (pel_psg_quiet(psg)) return 0;
    const s32 n = psg_steps(&psg->acc);
    const s32 *level = psg->level;
    const s32 sum = psg_tone(psg->period[0], &psg->count[0], &psg->ff[0], level[0], n) +
                    psg_tone(psg->period[1], &psg->count[1], &psg->ff[1], level[1], n) +
                    psg_tone(psg->period[2], &psg->count[2], &psg->ff[2], level[2], n) +
                    psg_noise(psg, &psg->count[3], &psg->ff[3], &psg->shift, level[3], n);
    return n == 4 ? sum / 4 : sum / 5;
}

void pel_psg_render(pel_psg *psg, s32 *out, u32 n) {
    while (n > 0) {
        const u32 m = n < PSG_CHUNK ? n : PSG_CHUNK;
        if (pel_psg_quiet(psg)) {
            for (u32 i = 0; i < m; i++) out[i] = 0;
        } else {
            const s32 a0 = psg->acc / 2;
            const s32 *steps = s_steps.n + a0;
            std::memset(out, 0, m * sizeof *out);
            psg->acc = 2 * ((a0 + static_cast<s32>(m)) % 5);
            const s32 *level = psg->level;
            for (int c = 0; c < 3; c++) {
                const s32 period = psg->period[c];
                if (period <= 1) {
                    psg->ff[c] = 1;
                    psg_add_run(out, steps, 0, m, level[c]);
                    continue;
                }
                s32 count = psg->count[c], ff = psg->ff[c];
                for (u32 i = 0; i < m;) {
                    const u32 j = psg_run_end(i, count < 1 ? 1 : count, a0, m);
                    if (ff > 0) psg_add_run(out, steps, i, j, level[c]);
                    count -= psg_steps_before(j, a0) - psg_steps_before(i, a0);
                    if (j == m) break;
                    out[j] += psg_tone(period, &count, &ff, level[c], steps[j]);
                    i = j + 1;
                }
                psg->count[c] = count;
                psg->ff[c] = ff;
            }
            s32 count = psg->count[3], ff = psg->ff[3];
            u16 shift = psg->shift;
            const s32 period = psg_noise_period(psg);
            for (u32 i = 0; i < m;) {
                // A run lasts to the flip that shifts in an output other than the present one:
                // the register's bits are its next 16 outputs, so that is the r-th shift.
                const u32 s = shift, diff = (s & 1 ? ~s : s) & 0xFFFEu;
                const s32 r = diff ? std::countr_zero(diff) : 16;
                const s32 c = count < 1 ? 1 : count;
                const s32 first = ff < 0 ? c : c + period; // the first flip that shifts
                const u32 j = psg_run_end(i, first + (r - 1) * 2 * period, a0, m);
                if (shift & 1) psg_add_run(out, steps, i, j, level[3]);
                const s32 d = psg_steps_before(j, a0) - psg_steps_before(i, a0);
                psg_noise_skip(psg, c, period, d, &count, &ff, &shift);
                if (j == m) break;
                out[j] += psg_noise(psg, &count, &ff, &shift, level[3], steps[j]);
                i = j + 1;
            }
            psg->count[3] = count;
            psg->ff[3] = ff;
            psg->shift = shift;
            if ((level[0] | level[1] | level[2] | level[3]) >= 0) {
                // No sum is negative: a multiply and a shift divide by 4 or 5 exactly, with no
                // branch on the sample's steps.
                for (u32 i = 0; i < m; i++)
                    out[i] = static_cast<s32>(
                        (static_cast<u64>(static_cast<u32>(out[i])) * s_steps.recip[a0 + i]) >> 34);
            } else {
                for (u32 i = 0; i < m; i++) out[i] = steps[i] == 4 ? out[i] / 4 : out[i] / 5;
            }
        }
        out += m;
        n -= m;
    }
}

void pel_psg_set_gains(pel_psg *psg, const s32 gains[4]) {
    s32 unity = 1;
    for (int c = 0; c < 4; c++) {
        psg->gain[c] = gains[c];
        if (gains[c] != PEL_GAIN_UNITY) unity = 0;
    }
    psg->unity = unity;
    psg_update_levels(psg);
}
