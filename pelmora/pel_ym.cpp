// The older console's FM chip (YM2612) at one output sample per 144 chip clocks: six
// four-operator channels with the 8-bit DAC in place of channel 6. No LFO, SSG-EG, timers,
// status or channel-3 mode: those registers are taken and ignored.
#include "pelmora/pel_chips_local.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Shared tables, built once on the main thread; the audio thread only reads them.
int s_tables;
u16 s_logsin[256];  // -log2(sin) of a quarter wave, 8 fraction bits
u16 s_exp[256];     // (2^(i/256) - 1) * 1,024
u16 s_logsin2[512]; // a half wave in the log domain
u16 s_exp2[256];    // (exp reversed | 0x400) * 4: 8,168 down to 4,096
// exp2 with its shift applied, by total attenuation plus logsin: a total is at most
// (1,023 + 8 * 127) * 4 = 8,156 and logsin at most 2,137, so 44 * 256 entries cover every sum;
// from 15 * 256 on they are 0 (exp2 is below 2^13).
constexpr int YM_EXPV = 44 * 256;
u16 s_expv[YM_EXPV];
// The block renderer's pair: s_lsign by a 10-bit phase index gives logsin2 plus YM_NEG for the
// negative half wave, and s_sexp by a total attenuation (held at most YM_TOT_CAP, where every
// output is already 0) plus that gives the signed output.
constexpr s32 YM_TOT_CAP = 15 * 256;
constexpr s32 YM_NEG = YM_TOT_CAP + 2138;
u16 s_lsign[1024];
// s_lsign by a feedback operator's index unmasked, from YM_FB_LOW: the phase index (0 to 1,023)
// plus a modulation of at most 2 * 8,168 >> 3 = 2,042 either way.
constexpr s32 YM_FB_LOW = 2048;
u16 s_lsign_fb[YM_FB_LOW + 1024 + 2048];
s16 s_sexp[2 * YM_NEG];

// Envelope increments per row and timer phase; row 17 is the instant attack, 18 a rate of 0.
const u8 s_eg_inc[19][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2},
    {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 2, 2},
    {2, 2, 2, 4, 2, 2, 2, 4}, {2, 4, 2, 4, 2, 4, 2, 4}, {2, 4, 4, 4, 2, 4, 4, 4},
    {4, 4, 4, 4, 4, 4, 4, 4}, {4, 4, 4, 8, 4, 4, 4, 8}, {4, 8, 4, 8, 4, 8, 4, 8},
    {4, 8, 8, 8, 4, 8, 8, 8}, {8, 8, 8, 8, 8, 8, 8, 8}, {16, 16, 16, 16, 16, 16, 16, 16},
    {0, 0, 0, 0, 0, 0, 0, 0},
};

// Note bits of the key code, by F-number bits 10 to 7.
const u8 s_fn_note[16] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3};

// Detune amounts by DT bits 0-1 and key code.
const u8 s_dt[4][32] = {
    {0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
     2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2,  2,  3,  3,  3,  4,  4,  4,  5,
     5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2,  2,  3,  3,  3,  4,  4,  4,  5,  5,  6,  6,  7,
     8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

constexpr s32 YM_LEVEL_OFF = 1023;
constexpr s32 YM_TOT_SILENT = 4092;
constexpr u32 YM_TIMER_MAX = 4095;

u16 ym_round(double x) {
    return static_cast<u16>(std::floor(x + 0.5));
}

void ym_build_tables(void) {
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 256; i++) {
        s_logsin[i] = ym_round(-std::log2(std::sin((i + 0.5) * pi / 512.0)) * 256.0);
        s_exp[i] = ym_round((std::pow(2.0, i / 256.0) - 1.0) * 1024.0);
    }
    for (int i = 0; i < 256; i++) {
        s_logsin2[i] = s_logsin[i];
        s_logsin2[256 + i] = s_logsin[i ^ 255];
        s_exp2[i] = static_cast<u16>((s_exp[i ^ 255] | 0x400) * 4);
    }
    for (int v = 0; v < YM_EXPV; v++)
        s_expv[v] = static_cast<u16>(v < 15 * 256 ? s_exp2[v & 0xFF] >> (v >> 8) : 0);
    for (int i = 0; i < 1024; i++)
        s_lsign[i] = static_cast<u16>(s_logsin2[i & 0x1FF] + (i & 0x200 ? YM_NEG : 0));
    for (int i = 0; i < YM_FB_LOW + 1024 + 2048; i++)
        s_lsign_fb[i] = s_lsign[(i - YM_FB_LOW) & 0x3FF];
    for (int v = 0; v < YM_NEG; v++) {
        s_sexp[v] = static_cast<s16>(s_expv[v]);
        s_sexp[YM_NEG + v] = static_cast<s16>(-s_expv[v]);
    }
    s_tables = 1;
}

void ym_update_tot(pel_ym_op *op) {
    op->tot = (op->level + 8 * op->tl) * 4;
}

u32 ym_mask_of(const pel_ym_op *op) {
    if (op->state == PEL_EG_OFF) return ~0u;
    return (1u << op->eg_shift[op->state]) - 1u;
}

// Row and shift of an effective rate (0 to 63).
void ym_rate(u32 rate, u8 *row, u8 *shift) {
    if (rate < 48) {
        *row = static_cast<u8>(rate & 3);
        *shift = static_cast<u8>(11 - (rate >> 2));
    } else if (rate < 60) {
        *row = static_cast<u8>(rate - 44);
        *shift = 0;
    } else {
        *row = 16;
        *shift = 0;
    }
}

void ym_update_rates(pel_ym_op *op) {
    const u8 regs[3] = {op->ar, op->d1r, op->d2r};
    const u8 states[3] = {PEL_EG_ATTACK, PEL_EG_DECAY, PEL_EG_SUSTAIN};
    for (int k = 0; k < 3; k++) {
        u8 *row = &op->eg_row[states[k]];
        u8 *shift = &op->eg_shift[states[k]];
        if (regs[k] == 0) {
            *row = 18;
            *shift = 11;
            continue;
        }
        u32 rate = 2u * regs[k] + op->ksr;
        if (rate > 63) rate = 63;
        ym_rate(rate, row, shift);
        if (k == 0 && rate >= 62) {
            *row = 17;
            *shift = 0;
        }
    }
    u32 rate = 4u * op->rr + 2 + op->ksr;
    if (rate > 63) rate = 63;
    ym_rate(rate, &op->eg_row[PEL_EG_RELEASE], &op->eg_shift[PEL_EG_RELEASE]);
    op->mask = ym_mask_of(op);
}

void ym_update_inc(const pel_ym_ch *ch, pel_ym_op *op) {
    const u32 base = (static_cast<u32>(ch->fnum) << ch->block) >> 1;
    const u32 d = s_dt[op->dt & 3][ch->kc];
    const u32 inc17 = ((op->dt & 4) ? base - d : base + d) & 0x1FFFFu;
    op->inc = op->mul ? (inc17 * op->mul) & 0xFFFFFu : inc17 >> 1;
}

// Recomputes the key-scale rate and, when it changed, the rates.
void ym_update_ksr(const pel_ym_ch *ch, pel_ym_op *op) {
    const u8 ksr = static_cast<u8>(ch->kc >> (3 - op->ks));
    if (ksr == op->ksr) return;
    op->ksr = ksr;
    ym_update_rates(op);
}

// The state an operator takes when its level reaches 0.
u8 ym_after_attack(const pel_ym_op *op) {
    return static_cast<u8>(op->sus == 0 ? PEL_EG_SUSTAIN : PEL_EG_DECAY);
}

void ym_key_on(pel_ym_op *op) {
    op->key = 1;
    op->phase = 0;
    if (op->ar != 0 && op->ksr + 2u * op->ar > 61) {
        op->level = 0;
        ym_update_tot(op);
        op->state = ym_after_attack(op);
    } else {
        op->state = op->level > 0 ? static_cast<u8>(PEL_EG_ATTACK) : ym_after_attack(op);
    }
    op->mask = ym_mask_of(op);
}

void ym_key_off(pel_ym_op *op) {
    op->key = 0;
    if (op->state >= PEL_EG_SUSTAIN) op->state = PEL_EG_RELEASE;
    op->mask = ym_mask_of(op);
}

// One operator's output for a phase index (10 bits plus modulation); exactly 0 when silent.
inline s32 ym_op_out(const pel_ym_op *op, u32 p) {
    const s32 mag = s_expv[static_cast<u32>(op->tot) + s_logsin2[p & 0x1FF]];
    return (p & 0x200) ? -mag : mag;
}

// An operator's output at its phase plus mod; with ADV its phase then steps on (as ym_advance
// would after the sample).
template <bool ADV>
inline s32 ym_run(pel_ym_op *op, s32 mod) {
    const u32 phase = op->phase;
    if (ADV) op->phase = (phase + op->inc) & 0xFFFFFu;
    return ym_op_out(op, (phase >> 10) + static_cast<u32>(mod));
}

inline s32 ym_carrier(s32 out) {
    return out & ~31;
}

// Runs operator 1 and the algorithm; gives the channel value. With C all four operators run
// and step on; without, only the modulators run, as for the DAC channel, and the value is 0.
template <bool C>
inline s32 ym_channel(pel_ym_ch *ch) {
    pel_ym_op *op = ch->op;
    const s32 fbmod = ch->fb ? (ch->out1[0] + ch->out1[1]) >> (10 - ch->fb) : 0;
    const s32 o1 = ch->out1[0];
    const s32 mem = ch->mem;
    ch->out1[1] = o1;
    ch->out1[0] = ym_run<C>(&op[0], fbmod);
    // Operators by number: 2 is op[2], 3 is op[1], 4 is op[3].
    pel_ym_op *op2 = &op[2], *op3 = &op[1], *op4 = &op[3];
    s32 out2, out3, out4, sum = 0;
    switch (ch->alg) {
    case 0:
        out2 = ym_run<C>(op2, o1 >> 1);
        ch->mem = out2;
        if (!C) break;
        out3 = ym_run<C>(op3, mem >> 1);
        out4 = ym_run<C>(op4, out3 >> 1);
        sum = ym_carrier(out4);
        break;
    case 1:
        out2 = ym_run<C>(op2, 0);
        ch->mem = o1 + out2;
        if (!C) break;
        out3 = ym_run<C>(op3, mem >> 1);
        out4 = ym_run<C>(op4, out3 >> 1);
        sum = ym_carrier(out4);
        break;
    case 2:
        out2 = ym_run<C>(op2, 0);
        ch->mem = out2;
        if (!C) break;
        out3 = ym_run<C>(op3, mem >> 1);
        out4 = ym_run<C>(op4, (o1 + out3) >> 1);
        sum = ym_carrier(out4);
        break;
    case 3:
        out2 = ym_run<C>(op2, o1 >> 1);
        ch->mem = out2;
        if (!C) break;
        out3 = ym_run<C>(op3, 0);
        out4 = ym_run<C>(op4, (mem + out3) >> 1);
        sum = ym_carrier(out4);
        break;
    case 4:
        ch->mem = 0;
        if (!C) break;
        out2 = ym_run<C>(op2, o1 >> 1);
        out3 = ym_run<C>(op3, 0);
        out4 = ym_run<C>(op4, out3 >> 1);
        sum = ym_carrier(out2) + ym_carrier(out4);
        break;
    case 5:
        ch->mem = o1;
        if (!C) break;
        out2 = ym_run<C>(op2, o1 >> 1);
        out3 = ym_run<C>(op3, mem >> 1);
        out4 = ym_run<C>(op4, o1 >> 1);
        sum = ym_carrier(out2) + ym_carrier(out3) + ym_carrier(out4);
        break;
    case 6:
        ch->mem = 0;
        if (!C) break;
        out2 = ym_run<C>(op2, o1 >> 1);
        out3 = ym_run<C>(op3, 0);
        out4 = ym_run<C>(op4, 0);
        sum = ym_carrier(out2) + ym_carrier(out3) + ym_carrier(out4);
        break;
    default:
        ch->mem = 0;
        if (!C) break;
        out2 = ym_run<C>(op2, 0);
        out3 = ym_run<C>(op3, 0);
        out4 = ym_run<C>(op4, 0);
        sum = ym_carrier(o1) + ym_carrier(out2) + ym_carrier(out3) + ym_carrier(out4);
        break;
    }
    if (sum < -8192) sum = -8192;
    if (sum > 8192) sum = 8192;
    return sum;
}

inline void ym_advance(pel_ym_ch *ch) {
    for (int k = 0; k < 4; k++) ch->op[k].phase = (ch->op[k].phase + ch->op[k].inc) & 0xFFFFFu;
}

// One side's share of a channel value through the output ladder: a side that is switched off
// still adds +128 or -128.
inline s32 ym_ladder(s32 c, s32 e) {
    // (e ? c : 0) + (c < 0 ? 32 * e - 128 : 128) without a branch on the sign of the sound.
    return (c & -e) + 128 + ((c >> 31) & (32 * e - 256));
}

inline s32 ym_gain(s32 value, s32 gain) {
    return 128 + static_cast<s32>((static_cast<s64>(gain) * (value - 128)) >> 15);
}

inline u32 ym_next_timer(u32 timer) {
    return timer >= YM_TIMER_MAX ? 1 : timer + 1;
}

// One envelope step of an operator whose turn it is at this timer value.
void ym_eg_op(pel_ym_op *op, u32 timer) {
    const u32 shift = op->eg_shift[op->state];
    const s32 inc = s_eg_inc[op->eg_row[op->state]][(timer >> shift) & 7];
    switch (op->state) {
    case PEL_EG_ATTACK:
        op->level += (inc * (-op->level - 1)) >> 4;
        if (op->level <= 0) {
            op->level = 0;
            op->state = ym_after_attack(op);
        }
        break;
    case PEL_EG_DECAY:
        op->level += inc;
        if (op->level >= op->sus) op->state = PEL_EG_SUSTAIN;
        break;
    case PEL_EG_SUSTAIN:
        op->level += inc;
        if (op->level > YM_LEVEL_OFF) op->level = YM_LEVEL_OFF;
        break;
    case PEL_EG_RELEASE:
        op->level += inc;
        if (op->level >= YM_LEVEL_OFF) {
            op->level = YM_LEVEL_OFF;
            op->state = PEL_EG_OFF;
        }
        break;
    default: break;
    }
    ym_update_tot(op);
    op->mask = ym_mask_of(op);
}

// A channel's silent and idle flags as an envelope step sets them, from whether its outputs
// are all 0 (still); gives 1 when the channel is done: still and every operator finished.
inline s32 ym_ch_flags(pel_ym_ch *ch, s32 still) {
    // A sounding channel is neither silent nor idle, whatever its operators' levels: they
    // are looked at only when its outputs are all 0.
    if (!still) {
        ch->silent = ch->idle = 0;
        return 0;
    }
    s32 all_silent = 1, all_done = 1;
    for (int k = 0; k < 4; k++) {
        const pel_ym_op *op = &ch->op[k];
        all_silent &= op->tot >= YM_TOT_SILENT;
        all_done &= (op->level >= YM_LEVEL_OFF) & (op->state != PEL_EG_ATTACK);
    }
    ch->silent = all_silent;
    ch->idle = all_silent && all_done;
    return all_done;
}

// One envelope step of a channel's operators at the new timer value, then its flags; gives
// its done flag.
inline s32 ym_eg_ch(pel_ym_ch *ch, u32 timer) {
    pel_ym_op *op = ch->op;
    // The masks are 2^shift - 1 or all ones, so their AND is the smallest: when it leaves a
    // bit of the timer set, no operator steps.
    if ((op[0].mask & op[1].mask & op[2].mask & op[3].mask & timer) == 0)
        for (int k = 0; k < 4; k++)
            if ((op[k].mask & timer) == 0) ym_eg_op(&op[k], timer);
    return ym_ch_flags(ch, ch->out1[0] == 0 && ch->out1[1] == 0 && ch->mem == 0);
}

void ym_eg_step(pel_ym *ym) {
    ym->timer = ym_next_timer(ym->timer);
    s32 quiet = 1;
    for (int c = 0; c < 6; c++) quiet &= ym_eg_ch(&ym->ch[c], ym->timer);
    ym->quiet = quiet;
}

// --- Block rendering ------------------------------------------------------------------------
// A chunk of samples at a time, in passes. The envelopes first: their steps depend only
// on the timer, so each channel's are run for the chunk and the attenuations after each step
// kept. Then operator 1 of every sounding channel, whose feedback makes each sample wait for
// the one before: the six chains run side by side. Then each channel's other operators and its
// values, by algorithm, and those through the ladder into the sums. A silent channel that is not
// idle is computed like the others: its outputs are exactly 0 then, as pel_ym_sample takes them.
// The DAC channel runs a sample at a time as pel_ym_sample runs it.

constexpr u32 YM_CHUNK = 256;
constexpr u32 YM_STEPS = YM_CHUNK / 3 + 1; // envelope steps in a chunk at most

// A channel's share of one sample on both sides, added to out.
struct ym_side {
    s32 left, right, gain, unity;
};
inline void ym_add(const ym_side &sd, s32 value, s32 *out) {
    s32 l = ym_ladder(value, sd.left);
    if (!sd.unity) l = ym_gain(l, sd.gain);
    out[0] += l;
    if (sd.left == sd.right) {
        out[1] += l;
        return;
    }
    s32 r = ym_ladder(value, sd.right);
    if (!sd.unity) r = ym_gain(r, sd.gain);
    out[1] += r;
}

inline s32 ym_cap(s32 tot) {
    return tot < YM_TOT_CAP ? tot : YM_TOT_CAP;
}

// The exp table from a held total attenuation on, and an operator's output from it by a phase
// index: the attenuation is added once per envelope step instead of once a sample, off the
// feedback's chain.
inline const s16 *ym_exp_at(s32 tot) {
    return s_sexp + ym_cap(tot);
}
inline s32 ym_out_at(const s16 *ex, u32 p) {
    return ex[s_lsign[p & 0x3FF]];
}

// A chunk's envelope steps: after sample first, first + 3, ... (count of them), the timer
// before the first at timer.
struct ym_steps {
    u32 first, count, timer;
};

// One channel's chunk as the passes share it.
struct ym_lane {
    pel_ym_ch *ch;
    s32 tot[YM_STEPS + 1][4]; // attenuations before the chunk and after each step
    s32 o1[YM_CHUNK];         // operator 1's output at each sample
    s32 val[YM_CHUNK];        // the channel value at each sample
    s32 f0, f1;               // operator 1's last two outputs before the chunk
};

// Runs the chunk's envelope steps of a channel's operators, keeping the attenuations.
void ym_eg_chunk(pel_ym_ch *ch, const ym_steps &st, s32 (*tot)[4]) {
    pel_ym_op *op = ch->op;
    // The row held in a local and stored at each step, rather than copied from the row
    // before: a copy would wait for the store before it.
    s32 cur[4] = {op[0].tot, op[1].tot, op[2].tot, op[3].tot};
    std::memcpy(tot[0], cur, sizeof cur);
    // As in ym_eg_ch: no operator steps while the AND of the masks leaves a bit of the timer.
    u32 any = op[0].mask & op[1].mask & op[2].mask & op[3].mask;
    u32 timer = st.timer;
    for (u32 s = 0; s < st.count; s++) {
        timer = ym_next_timer(timer);
        if ((any & timer) == 0) {
            for (int k = 0; k < 4; k++) {
                if ((op[k].mask & timer) == 0) ym_eg_op(&op[k], timer);
                cur[k] = op[k].tot;
            }
            any = op[0].mask & op[1].mask & op[2].mask & op[3].mask;
        }
        std::memcpy(tot[s + 1], cur, sizeof cur);
    }
}

// Operator 1 of N channels side by side over m samples: N chains in one loop, each in
// registers. With feedback (FB) the modulation (f0 + f1) >> k, k = 10 - FB, plus the phase index
// p is taken as (f0 + g) >> k with g = f1 + ((p + YM_FB_LOW) << k), made a sample ahead, off the
// chain; the sum is never negative and the wide table takes it unmasked, so the chain waits on
// an add and a shift only. Without, operator 1 is unmodulated and no sample waits for the one
// before.
template <int N, bool FB>
void ym_op1_group(ym_lane *const *lane, const ym_steps &st, u32 m) {
    u32 ph[N], inc[N];
    s32 f0[N], k[N];
    u32 g[N];
    const s16 *t[N];
    s32 *o1[N];
    for (int j = 0; j < N; j++) {
        const pel_ym_ch *ch = lane[j]->ch;
        ph[j] = ch->op[0].phase << 12; // in the top 20 bits, so that it wraps by itself
        inc[j] = ch->op[0].inc << 12;
        k[j] = 10 - ch->fb;
        f0[j] = lane[j]->f0;
        g[j] = static_cast<u32>(lane[j]->f1) + (((ph[j] >> 22) + YM_FB_LOW) << k[j]);
        t[j] = ym_exp_at(lane[j]->tot[0][0]);
        o1[j] = lane[j]->o1;
    }
    u32 at = st.first, e = 0;
    for (u32 i = 0; i < m; i++) {
        // Unrolled, so that each chain's state stays in registers.
#pragma GCC unroll 4
        for (int j = 0; j < N; j++) {
            s32 v;
            if (FB) {
                v = t[j][s_lsign_fb[(static_cast<u32>(f0[j]) + g[j]) >> k[j]]];
                ph[j] += inc[j];
                g[j] = static_cast<u32>(f0[j]) + (((ph[j] >> 22) + YM_FB_LOW) << k[j]);
                f0[j] = v;
            } else {
                v = ym_out_at(t[j], ph[j] >> 22);
                ph[j] += inc[j];
            }
            o1[j][i] = v;
        }
        if (i == at) {
            e++;
            at += 3;
            for (int j = 0; j < N; j++) t[j] = ym_exp_at(lane[j]->tot[e][0]);
        }
    }
    for (int j = 0; j < N; j++) lane[j]->ch->op[0].phase = ph[j] >> 12;
}

// Operator 1 of n channels, three at a time.
template <bool FB>
void ym_op1_groups(ym_lane *const *lane, int n, const ym_steps &st, u32 m) {
    for (; n >= 3; n -= 3, lane += 3) ym_op1_group<3, FB>(lane, st, m);
    if (n == 2) ym_op1_group<2, FB>(lane, st, m);
    if (n == 1) ym_op1_group<1, FB>(lane, st, m);
}

// Operator 1 of n channels, those with feedback three at a time, then those without.
void ym_op1_chunk(ym_lane *const *lane, int n, const ym_steps &st, u32 m) {
    ym_lane *fb[6], *plain[6];
    int nf = 0, np = 0;
    for (int j = 0; j < n; j++) {
        if (lane[j]->ch->fb)
            fb[nf++] = lane[j];
        else
            plain[np++] = lane[j];
    }
    ym_op1_groups<true>(fb, nf, st, m);
    ym_op1_groups<false>(plain, np, st, m);
}

// Operators 2 to 4 of a channel by algorithm ALG over m samples, from operator 1's outputs,
// into the channel values. Leaves the channel's outputs and phases as the samples do and gives
// its delayed modulation after sample last (the last envelope step's).
template <int ALG>
s32 ym_ops_chunk(ym_lane *lane, const ym_steps &st, u32 m, u32 last) {
    // By number: 2 is op[2], 3 is op[1], 4 is op[3]; one variable each, for the registers.
    pel_ym_ch *ch = lane->ch;
    pel_ym_op *op = ch->op;
    u32 ph2 = op[2].phase << 12, ph3 = op[1].phase << 12, ph4 = op[3].phase << 12;
    const u32 in2 = op[2].inc << 12, in3 = op[1].inc << 12, in4 = op[3].inc << 12;
    const s16 *t2 = ym_exp_at(lane->tot[0][2]), *t3 = ym_exp_at(lane->tot[0][1]),
              *t4 = ym_exp_at(lane->tot[0][3]);
    const s32 *o1s = lane->o1;
    s32 *val = lane->val;
    s32 mem = ch->mem, mem_last = 0, o1 = lane->f0;
    u32 at = st.first, k = 0;
    auto run = [](u32 ph, const s16 *t, s32 mod) {
        return ym_out_at(t, (ph >> 22) + static_cast<u32>(mod));
    };
    for (u32 i = 0; i < m; i++) {
        const s32 pm = mem;
        s32 out2, out3, out4, sum;
        if (ALG == 0) {
            out2 = run(ph2, t2, o1 >> 1);
            mem = out2;
            out3 = run(ph3, t3, pm >> 1);
            out4 = run(ph4, t4, out3 >> 1);
            sum = ym_carrier(out4);
        } else if (ALG == 1) {
            out2 = run(ph2, t2, 0);
            mem = o1 + out2;
            out3 = run(ph3, t3, pm >> 1);
            out4 = run(ph4, t4, out3 >> 1);
            sum = ym_carrier(out4);
        } else if (ALG == 2) {
            out2 = run(ph2, t2, 0);
            mem = out2;
            out3 = run(ph3, t3, pm >> 1);
            out4 = run(ph4, t4, (o1 + out3) >> 1);
            sum = ym_carrier(out4);
        } else if (ALG == 3) {
            out2 = run(ph2, t2, o1 >> 1);
            mem = out2;
            out3 = run(ph3, t3, 0);
            out4 = run(ph4, t4, (pm + out3) >> 1);
            sum = ym_carrier(out4);
        } else if (ALG == 4) {
            mem = 0;
            out2 = run(ph2, t2, o1 >> 1);
            out3 = run(ph3, t3, 0);
            out4 = run(ph4, t4, out3 >> 1);
            sum = ym_carrier(out2) + ym_carrier(out4);
        } else if (ALG == 5) {
            mem = o1;
            out2 = run(ph2, t2, o1 >> 1);
            out3 = run(ph3, t3, pm >> 1);
            out4 = run(ph4, t4, o1 >> 1);
            sum = ym_carrier(out2) + ym_carrier(out3) + ym_carrier(out4);
        } else if (ALG == 6) {
            mem = 0;
            out2 = run(ph2, t2, o1 >> 1);
            out3 = run(ph3, t3, 0);
            out4 = run(ph4, t4, 0);
            sum = ym_carrier(out2) + ym_carrier(out3) + ym_carrier(out4);
        } else {
            mem = 0;
            out2 = run(ph2, t2, 0);
            out3 = run(ph3, t3, 0);
            out4 = run(ph4, t4, 0);
            sum = ym_carrier(o1) + ym_carrier(out2) + ym_carrier(out3) + ym_carrier(out4);
        }
        ph2 += in2;
        ph3 += in3;
        ph4 += in4;
        if (ALG >= 4) { // one carrier stays inside the range by itself
            if (sum < -8192) sum = -8192;
            if (sum > 8192) sum = 8192;
        }
        val[i] = sum;
        o1 = o1s[i];
        if (i == at) {
            k++;
            at += 3;
            t2 = ym_exp_at(lane->tot[k][2]);
            t3 = ym_exp_at(lane->tot[k][1]);
            t4 = ym_exp_at(lane->tot[k][3]);
            if (i == last) mem_last = mem;
        }
    }
    op[2].phase = ph2 >> 12;
    op[1].phase = ph3 >> 12;
    op[3].phase = ph4 >> 12;
    ch->mem = mem;
    ch->out1[0] = o1s[m - 1];
    ch->out1[1] = m >= 2 ? o1s[m - 2] : lane->f0;
    return mem_last;
}

using ym_ops_fn = s32 (*)(ym_lane *, const ym_steps &, u32, u32);
const ym_ops_fn s_ops[8] = {ym_ops_chunk<0>, ym_ops_chunk<1>, ym_ops_chunk<2>, ym_ops_chunk<3>,
                            ym_ops_chunk<4>, ym_ops_chunk<5>, ym_ops_chunk<6>, ym_ops_chunk<7>};

// A channel's m values through the ladder and its gain, added to out.
void ym_mix(const s32 *val, const ym_side &sd, s32 *out, u32 m) {
    const s32 gain = sd.unity ? PEL_GAIN_UNITY : sd.gain;
    if (sd.left == sd.right) { // both sides alike
        const s32 e = sd.left;
        u32 i = 0;
#ifdef __SSE2__
        // Four at a time. A gain below unity fits 16 bits and the ladder's value less 128 does
        // too, so one multiply-add of 16-bit halves gives their exact product.
        if (gain == PEL_GAIN_UNITY || (gain >= 0 && gain < PEL_GAIN_UNITY)) {
            const __m128i me = _mm_set1_epi32(-e), ne = _mm_set1_epi32(32 * e - 256);
            const __m128i k128 = _mm_set1_epi32(128), g = _mm_set1_epi32(gain & 0xFFFF);
            for (; i + 4 <= m; i += 4) {
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(val + i));
                __m128i d =
                    _mm_add_epi32(_mm_and_si128(c, me), _mm_and_si128(_mm_srai_epi32(c, 31), ne));
                if (gain != PEL_GAIN_UNITY) d = _mm_srai_epi32(_mm_madd_epi16(d, g), 15);
                const __m128i v = _mm_add_epi32(d, k128);
                __m128i *o = reinterpret_cast<__m128i *>(out + 2 * i);
                _mm_storeu_si128(o, _mm_add_epi32(_mm_loadu_si128(o), _mm_unpacklo_epi32(v, v)));
                _mm_storeu_si128(o + 1,
                                 _mm_add_epi32(_mm_loadu_si128(o + 1), _mm_unpackhi_epi32(v, v)));
            }
        }
#endif
        for (; i < m; i++) {
            s32 v = ym_ladder(val[i], e);
            if (gain != PEL_GAIN_UNITY) v = ym_gain(v, gain);
            out[2 * i] += v;
            out[2 * i + 1] += v;
        }
        return;
    }
    if (gain == PEL_GAIN_UNITY) {
        for (u32 i = 0; i < m; i++) {
            out[2 * i] += ym_ladder(val[i], sd.left);
            out[2 * i + 1] += ym_ladder(val[i], sd.right);
        }
        return;
    }
    for (u32 i = 0; i < m; i++) {
        out[2 * i] += ym_gain(ym_ladder(val[i], sd.left), sd.gain);
        out[2 * i + 1] += ym_gain(ym_ladder(val[i], sd.right), sd.gain);
    }
}

// DAC data writes within a chunk: value[k] written before sample at[k] (ascending) of it.
struct ym_dac_writes {
    const u32 *at;
    const u8 *value;
    u32 count;
};

inline void ym_dac_data(pel_ym *ym, u32 value) {
    ym->dac = (static_cast<s32>(value & 0xFF) - 128) * 64;
}

// The DAC channel's m samples added to out, a sample at a time as pel_ym_sample runs it, with
// the chunk's DAC data writes; gives its done flag at the chunk's last envelope step (1 when
// there is none).
s32 ym_dac_chunk(pel_ym *ym, s32 *out, u32 m, const ym_steps &st, const ym_dac_writes &dw) {
    pel_ym_ch *ch = &ym->ch[5];
    const ym_side sd = {ch->left, ch->right, ym->dac_gain, ym->unity};
    u32 at = st.first, timer = st.timer, w = 0;
    s32 done = 1;
    for (u32 i = 0; i < m; i++) {
        for (; w < dw.count && dw.at[w] == i; w++) ym_dac_data(ym, dw.value[w]);
        if (!ch->silent) ym_channel<false>(ch);
        if (!ch->idle) ym_advance(ch);
        ym_add(sd, ym->dac, out + 2 * i);
        if (i == at) {
            timer = ym_next_timer(timer);
            done = ym_eg_ch(ch, timer);
            at += 3;
        }
    }
    return done;
}

// One chunk of at most YM_CHUNK samples into out (both sides, interleaved).
void ym_render_chunk(pel_ym *ym, s32 *out, u32 m, const ym_dac_writes &dw) {
    // A quiet chip with DAC writes to come runs the full path: every channel is idle then,
    // and the full path gives what the quiet one would.
    if (ym->quiet && dw.count == 0) {
        // Every sample of a quiet chip is alike; the first also fills the cache.
        pel_ym_sample(ym, &out[0], &out[1]);
        for (u32 i = 1; i < m; i++) {
            out[2 * i] = out[0];
            out[2 * i + 1] = out[1];
        }
        pel_ym_skip(ym, m - 1);
        return;
    }
    for (u32 i = 0; i < 2 * m; i++) out[i] = 0;
    ym_steps st = {2 - ym->div, 0, ym->timer};
    st.count = st.first < m ? (m - 1 - st.first) / 3 + 1 : 0;
    const u32 last = st.count ? st.first + 3 * (st.count - 1) : m; // sample of the last step
    ym_lane lanes[6];
    ym_lane *busy[6];
    int n = 0;
    s32 quiet = 1;
    for (int c = 0; c < 6; c++) {
        pel_ym_ch *ch = &ym->ch[c];
        if (c == 5 && ym->dac_on) {
            quiet &= ym_dac_chunk(ym, out, m, st, dw);
            continue;
        }
        ym_lane *lane = &lanes[c];
        lane->ch = ch;
        ym_eg_chunk(ch, st, lane->tot);
        if (ch->idle) {
            // Stays idle to the end of the chunk: nothing but a write wakes it.
            for (u32 i = 0; i < 2 * m; i++) out[i] += 128;
            continue;
        }
        lane->f0 = ch->out1[0];
        lane->f1 = ch->out1[1];
        busy[n++] = lane;
    }
    if (n) ym_op1_chunk(busy, n, st, m);
    for (int j = 0; j < n; j++) {
        ym_lane *lane = busy[j];
        pel_ym_ch *ch = lane->ch;
        const int c = static_cast<int>(ch - ym->ch);
        const ym_side sd = {ch->left, ch->right, ym->gain[c], ym->unity};
        const s32 mem = s_ops[ch->alg](lane, st, m, last);
        ym_mix(lane->val, sd, out, m);
        if (st.count) {
            const s32 o1 = lane->o1[last], o1b = last ? lane->o1[last - 1] : lane->f0;
            quiet &= ym_ch_flags(ch, o1 == 0 && o1b == 0 && mem == 0);
        }
    }
    // The divider and timer as m samples move them; quiet as the last step left it.
    if (st.count) {
        u32 timer = ym->timer;
        for (u32 k = 0; k < st.count; k++) timer = ym_next_timer(timer);
        ym->timer = timer;
        ym->quiet = quiet;
    }
    // A write clears quiet until the next step.
    if (dw.count && (!st.count || dw.at[dw.count - 1] > last)) ym->quiet = 0;
    if (dw.count) ym->dac_cache_valid = 0;
    if (!ym->dac_on)
        for (u32 w = 0; w < dw.count; w++) ym_dac_data(ym, dw.value[w]);
    ym->div = (ym->div + m) % 3;
}

void ym_clear_flags(pel_ym_ch *ch) {
    ch->silent = ch->idle = 0;
}

} // namespace

pel_ym *pel_ym_create(void) {
    if (!s_tables) ym_build_tables();
    pel_ym *ym = static_cast<pel_ym *>(std::calloc(1, sizeof(pel_ym)));
    if (ym) pel_ym_reset(ym);
    return ym;
}

void pel_ym_reset(pel_ym *ym) {
    *ym = pel_ym{};
    for (int c = 0; c < 6; c++) {
        pel_ym_ch *ch = &ym->ch[c];
        for (int k = 0; k < 4; k++) {
            pel_ym_op *op = &ch->op[k];
            op->level = YM_LEVEL_OFF;
            op->state = PEL_EG_OFF;
            ym_update_tot(op);
            ym_update_rates(op);
            ym_update_inc(ch, op);
        }
        ch->left = ch->right = 1;
        ym->gain[c] = PEL_GAIN_UNITY;
    }
    ym->dac_gain = PEL_GAIN_UNITY;
    ym->unity = 1;
}

void pel_ym_write(pel_ym *ym, u32 port, u32 reg, u32 value) {
    port &= 1;
    reg &= 0xFF;
    value &= 0xFF;
    ym->quiet = 0;
    ym->dac_cache_valid = 0;
    if (reg < 0x30) {
        if (port != 0) return;
        if (reg == 0x28) {
            if ((value & 3) == 3) return;
            pel_ym_ch *ch = &ym->ch[(value & 3) + ((value & 4) ? 3 : 0)];
            static const int bit_op[4] = {0, 2, 1, 3}; // bits 4-7 key operators 1, 2, 3, 4
            for (int b = 0; b < 4; b++) {
                pel_ym_op *op = &ch->op[bit_op[b]];
                const u32 on = (value >> (4 + b)) & 1;
                if (on && !op->key)
                    ym_key_on(op);
                else if (!on && op->key)
                    ym_key_off(op);
            }
            ym_clear_flags(ch);
        } else if (reg == 0x2A) {
            ym_dac_data(ym, value);
        } else if (reg == 0x2B) {
            ym->dac_on = (value >> 7) & 1;
        }
        return;
    }
    if ((reg & 3) == 3) return;
    pel_ym_ch *ch = &ym->ch[(reg & 3) + 3 * port];
    ym_clear_flags(ch);
    if (reg < 0xA0) {
        pel_ym_op *op = &ch->op[(reg >> 2) & 3];
        switch (reg & 0xF0) {
        case 0x30:
            op->mul = static_cast<u8>(value & 15);
            op->dt = static_cast<u8>((value >> 4) & 7);
            ym_update_inc(ch, op);
            break;
        case 0x40:
            op->tl = static_cast<u8>(value & 0x7F);
            ym_update_tot(op);
            break;
        case 0x50:
            op->ar = static_cast<u8>(value & 31);
            op->ks = static_cast<u8>(value >> 6);
            op->ksr = static_cast<u8>(ch->kc >> (3 - op->ks));
            ym_update_rates(op);
            break;
        case 0x60:
            op->d1r = static_cast<u8>(value & 31);
            ym_update_rates(op);
            break;
        case 0x70:
            op->d2r = static_cast<u8>(value & 31);
            ym_update_rates(op);
            break;
        case 0x80:
            op->rr = static_cast<u8>(value & 15);
            op->sl = static_cast<u8>(value >> 4);
            op->sus = op->sl == 15 ? 992 : op->sl * 32;
            ym_update_rates(op);
            break;
        default: // no SSG-EG
            break;
        }
        return;
    }
    switch (reg & 0xFC) {
    case 0xA0:
        ch->fnum = static_cast<u16>((ym->latch[port] & 7) * 256 + value);
        ch->block = static_cast<u8>((ym->latch[port] >> 3) & 7);
        ch->kc = static_cast<u8>(ch->block * 4 + s_fn_note[ch->fnum >> 7]);
        for (int k = 0; k < 4; k++) {
            ym_update_inc(ch, &ch->op[k]);
            ym_update_ksr(ch, &ch->op[k]);
        }
        break;
    case 0xA4: ym->latch[port] = static_cast<u8>(value & 0x3F); break;
    case 0xB0:
        ch->alg = static_cast<u8>(value & 7);
        ch->fb = static_cast<u8>((value >> 3) & 7);
        break;
    case 0xB4:
        ch->left = (value >> 7) & 1;
        ch->right = (value >> 6) & 1;
        break;
    default: // no channel-3 mode
        break;
    }
}

void pel_ym_skip(pel_ym *ym, u32 n) {
    const u64 a = static_cast<u64>(ym->div) + n;
    ym->div = static_cast<u32>(a % 3);
    const u64 steps = a / 3;
    // A timer still at 0 has not stepped yet: its first step gives 1, not a wrap.
    if (steps == 0) return;
    if (ym->timer == 0)
        ym->timer = static_cast<u32>((steps - 1) % YM_TIMER_MAX + 1);
    else
        ym->timer = static_cast<u32>((ym->timer - 1 + steps) % YM_TIMER_MAX + 1);
}

void pel_ym_sample(pel_ym *ym, s32 *left, s32 *right) {
    if (ym->quiet) {
        // pel_ym_skip(ym, 1) without its divisions: the envelope timer as ym_eg_step moves it.
        if (ym->div == 2) {
            ym->div = 0;
            ym->timer = ym->timer >= YM_TIMER_MAX ? 1 : ym->timer + 1;
        } else {
            ym->div++;
        }
        if (!ym->dac_on) {
            *left = *right = 768;
            return;
        }
        if (!ym->dac_cache_valid) {
            const pel_ym_ch *ch = &ym->ch[5];
            s32 l = ym_ladder(ym->dac, ch->left), r = ym_ladder(ym->dac, ch->right);
            if (!ym->unity) {
                l = ym_gain(l, ym->dac_gain);
                r = ym_gain(r, ym->dac_gain);
            }
            ym->dac_cache_l = 640 + l;
            ym->dac_cache_r = 640 + r;
            ym->dac_cache_valid = 1;
        }
        *left = ym->dac_cache_l;
        *right = ym->dac_cache_r;
        return;
    }
    s32 sum_l = 0, sum_r = 0;
    for (int c = 0; c < 6; c++) {
        pel_ym_ch *ch = &ym->ch[c];
        const int dac = c == 5 && ym->dac_on;
        s32 value;
        s32 gain = ym->gain[c];
        if (dac) {
            if (!ch->silent) ym_channel<false>(ch);
            if (!ch->idle) ym_advance(ch);
            value = ym->dac;
            gain = ym->dac_gain;
        } else if (ch->silent) {
            if (!ch->idle) ym_advance(ch);
            sum_l += 128;
            sum_r += 128;
            continue;
        } else {
            value = ym_channel<true>(ch);
        }
        s32 l = ym_ladder(value, ch->left);
        if (!ym->unity) l = ym_gain(l, gain);
        sum_l += l;
        if (ch->right != ch->left) {
            s32 r = ym_ladder(value, ch->right);
            if (!ym->unity) r = ym_gain(r, gain);
            sum_r += r;
        } else {
            sum_r += l; // both sides alike
        }
    }
    *left = sum_l;
    *right = sum_r;
    if (ym->div == 2) {
        ym->div = 0;
        ym_eg_step(ym);
    } else {
        ym->div++;
    }
}

void pel_ym_render(pel_ym *ym, s32 *out, u32 n) {
    pel_ym_render_dac(ym, out, n, nullptr, nullptr, 0);
}

void pel_ym_render_dac(pel_ym *ym, s32 *out, u32 n, const u32 *at, const u8 *values, u32 count) {
    u32 base = 0, k = 0;
    while (n > 0) {
        const u32 m = n < YM_CHUNK ? n : YM_CHUNK;
        // The writes within this chunk, at samples counted from its start.
        u32 rel[YM_CHUNK], w = 0;
        while (k + w < count && at[k + w] < base + m && w < YM_CHUNK) {
            rel[w] = at[k + w] - base;
            w++;
        }
        const ym_dac_writes dw = {rel, values + k, w};
        ym_render_chunk(ym, out, m, dw);
        k += w;
        base += m;
        out += 2 * m;
        n -= m;
    }
}

void pel_ym_set_gains(pel_ym *ym, const s32 gains[6], s32 dac_gain) {
    s32 unity = dac_gain == PEL_GAIN_UNITY;
    for (int c = 0; c < 6; c++) {
        ym->gain[c] = gains[c];
        if (gains[c] != PEL_GAIN_UNITY) unity = 0;
    }
    ym->dac_gain = dac_gain;
    ym->unity = unity;
    ym->dac_cache_valid = 0;
}

s32 pel_ym_quiet(const pel_ym *ym) {
    return ym->quiet;
}
s32 pel_ym_dac_on(const pel_ym *ym) {
    return ym->dac_on;
}

const u16 *pel_ym_table_for_test(int which) {
    if (!s_tables) ym_build_tables();
    switch (which) {
    case 0: return s_logsin;
    case 1: return s_exp;
    case 2: return s_logsin2;
    case 3: return s_exp2;
    default: return nullptr;
    }
}
