// The FM chip and the PSG against hashes of their output recorded once from the plain models:
// long varied register scripts (every algorithm and feedback, detune, multiple, key scaling,
// every envelope rate, the DAC, panning, gains, quiet rests and skips) hashed in blocks, so a
// faster model that changes a single sample fails and names the block.
#include "pelmora/pel_chips_local.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace {

// Each scene is cut into this many runs of events, each with its own hash. The chip is not reset
// between blocks, so the first failing block shows where the output parts from the recording, and
// later ones may fail just because state carries over. Changing the count means recording every
// hash again.
constexpr int k_blocks = 8;

// Folds each sample in byte by byte, low byte first by shifting, so the result does not depend on
// the host's byte order. The multiply after each byte makes the order of the samples count, not
// just their values.
struct hash64 {
    u64 h = 1469598103934665603ull;
    void add(s32 v) {
        for (int i = 0; i < 4; i++) {
            h ^= (static_cast<u32>(v) >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
};

// The source of every random choice in a scene. The C++ standard fixes mt19937's sequence, and a
// plain remainder avoids the library distributions, whose results may differ between
// implementations. Adding, dropping or moving a draw shifts all later ones and so changes the
// recorded hashes.
struct script {
    std::mt19937 rng;
    explicit script(u32 seed) : rng(seed) {}
    // n must not be zero, as it is the divisor.
    u32 pick(u32 n) { return rng() % n; }
    // Favours the ends of the range, where envelope code has its special cases: a quarter of the
    // draws give 0, a quarter max, a quarter max to max - 2 (31, 30 or 29 for 31), and the rest
    // anything from 0 to max. max must be at least 2, or the unsigned subtraction could wrap.
    u32 rate(u32 max) {
        const u32 k = pick(4);
        return k == 0 ? 0 : k == 1 ? max : k == 2 ? max - pick(3) : pick(max + 1);
    }
};

// One scene of the FM chip: events, each followed by a run of samples; the hash of each eighth.
void ym_scene(u32 seed, int events, u64 out[k_blocks]) {
    pel_ym *ym = pel_ym_create();
    // ASSERT_NE returns from the function on failure, which works only in a void function; that is
    // why the hashes go back through out.
    ASSERT_NE(ym, nullptr);
    script s(seed);
    hash64 h[k_blocks];
    for (int e = 0; e < events; e++) {
        // With 1,500 events, event 187 gives 1496 / 1500 = block 0 and event 188 gives 1504 / 1500
        // = block 1.
        hash64 &hb = h[e * k_blocks / events];
        const u32 kind = s.pick(16);
        // Channels 0 to 5 lie three to a port: channel 4 is port 1, c 1.
        const u32 ch = s.pick(6), port = ch / 3, c = ch % 3;
        if (kind < 4) { // a whole voice, then keyed
            // The algorithm follows the event number instead of a draw; the feedback in the bits
            // above it is drawn.
            pel_ym_write(ym, port, 0xB0 + c, (s.pick(8) << 3) | (e % 8));
            pel_ym_write(ym, port, 0xB4 + c, s.pick(256));
            for (u32 k = 0; k < 4; k++) {
                pel_ym_write(ym, port, 0x30 + c + 4 * k, s.pick(128));
                // Half the operators get a level below 48, which is little attenuation, so that
                // many voices are loud enough to show a difference.
                pel_ym_write(ym, port, 0x40 + c + 4 * k, s.pick(2) ? s.pick(48) : s.pick(128));
                pel_ym_write(ym, port, 0x50 + c + 4 * k, (s.pick(4) << 6) | s.rate(31));
                pel_ym_write(ym, port, 0x60 + c + 4 * k, s.rate(31));
                pel_ym_write(ym, port, 0x70 + c + 4 * k, s.rate(31));
                pel_ym_write(ym, port, 0x80 + c + 4 * k, (s.pick(16) << 4) | s.rate(15));
                pel_ym_write(ym, port, 0x90 + c + 4 * k, s.pick(16)); // SSG-EG
            }
            // The high byte goes first because the chip holds it until the low byte is written.
            pel_ym_write(ym, port, 0xA4 + c, s.pick(64));
            pel_ym_write(ym, port, 0xA0 + c, s.pick(256));
            // Key writes go through port 0 for both banks, with the port in bit 2: channel 4 is
            // keyed by 0xF5.
            pel_ym_write(ym, 0, 0x28, 0xF0 | (port << 2) | c);
        } else if (kind < 7) { // key patterns
            pel_ym_write(ym, 0, 0x28, (s.pick(16) << 4) | (port << 2) | c);
        } else if (kind == 7) { // a pitch change or a glide of F-numbers
            for (int k = 0, n = 1 + int(s.pick(8)); k < n; k++) {
                pel_ym_write(ym, port, 0xA4 + c, s.pick(64));
                pel_ym_write(ym, port, 0xA0 + c, s.pick(256));
                for (int i = 0; i < 50; i++) {
                    s32 l, r;
                    pel_ym_sample(ym, &l, &r);
                    hb.add(l);
                    hb.add(r);
                }
            }
        } else if (kind == 8) { // everything off with a fast release, a long rest and a skip
            for (u32 k = 0; k < 6; k++) pel_ym_write(ym, 0, 0x28, ((k / 3) << 2) | (k % 3));
            // k & 3 picks the operator and k / 4 the channel: k = 5 writes 0x85. Together the
            // twelve values reach every operator of a port.
            for (u32 k = 0; k < 12; k++) {
                pel_ym_write(ym, 0, 0x80 + (k & 3) * 4 + k / 4, 0xFF);
                pel_ym_write(ym, 1, 0x80 + (k & 3) * 4 + k / 4, 0xFF);
            }
            for (int i = 0; i < 12000; i++) {
                s32 l, r;
                pel_ym_sample(ym, &l, &r);
                hb.add(l);
                hb.add(r);
            }
            // The answer is hashed too, so a model that falls quiet at another time fails even if
            // its samples agree. It also decides whether the next line draws a number, and so
            // steers the rest of the script.
            hb.add(pel_ym_quiet(ym));
            if (pel_ym_quiet(ym)) pel_ym_skip(ym, s.pick(100000));
        } else if (kind == 9) { // the DAC: on or off and a run of bytes
            pel_ym_write(ym, 0, 0x2B, s.pick(3) ? 0x80 : 0);
            // A new byte before every sample, so the DAC's value can change at each one.
            for (int i = 0, n = int(s.pick(400)); i < n; i++) {
                pel_ym_write(ym, 0, 0x2A, s.pick(256));
                s32 l, r;
                pel_ym_sample(ym, &l, &r);
                hb.add(l);
                hb.add(r);
            }
        } else if (kind == 10) { // gains, now and then back to unity
            s32 g[6], dg = s.pick(2) ? PEL_GAIN_UNITY : s32(s.pick(0x10000));
            for (s32 &x : g) x = s.pick(2) ? PEL_GAIN_UNITY : s32(s.pick(0x10000));
            // The gains above are drawn even when they are then replaced.
            if (s.pick(3) == 0) {
                for (s32 &x : g) x = PEL_GAIN_UNITY;
                dg = PEL_GAIN_UNITY;
            }
            pel_ym_set_gains(ym, g, dg);
        } else if (kind == 11) { // the LFO, timers and channel-3 mode: taken and ignored
            pel_ym_write(ym, 0, 0x22, s.pick(16));
            pel_ym_write(ym, 0, 0x24 + s.pick(4), s.pick(256));
            pel_ym_write(ym, 0, 0x27, s.pick(256));
            pel_ym_write(ym, port, 0xA8 + s.pick(8), s.pick(256));
        } else { // any register at all
            pel_ym_write(ym, s.pick(2), s.pick(256), s.pick(256));
        }
        // Mostly short runs, with one in twelve up to 19,999 samples so that slow envelopes can
        // play out. A run of 0 is possible and puts two events' writes back to back.
        const int n = s.pick(12) == 0 ? int(s.pick(20000)) : int(s.pick(600));
        for (int i = 0; i < n; i++) {
            s32 l, r;
            pel_ym_sample(ym, &l, &r);
            hb.add(l);
            hb.add(r);
        }
        // Checks the chip's inner timing as well, which could drift during silence without
        // changing a sample.
        hb.add(static_cast<s32>(ym->timer));
    }
    for (int b = 0; b < k_blocks; b++) out[b] = h[b].h;
    std::free(ym);
}

void psg_scene(u32 seed, int events, u64 out[k_blocks]) {
    pel_psg *psg = pel_psg_create();
    ASSERT_NE(psg, nullptr);
    script s(seed);
    hash64 h[k_blocks];
    for (int e = 0; e < events; e++) {
        hash64 &hb = h[e * k_blocks / events];
        const u32 kind = s.pick(10);
        if (kind < 3) { // a tone: its period in two bytes and a volume
            // A quarter of the periods are 0 to 3, the shortest ones; the others span all ten
            // bits.
            const u32 c = s.pick(3), p = s.pick(4) == 0 ? s.pick(4) : s.pick(1024);
            // The low four bits go with the channel and the upper six follow: channel 1 with
            // period 0x2A5 sends 0xA5, then 0x2A.
            pel_psg_write(psg, 0x80 | (c << 5) | (p & 15));
            pel_psg_write(psg, p >> 4);
            pel_psg_write(psg, 0x90 | (c << 5) | (s.pick(3) == 0 ? 15 : s.pick(16)));
        } else if (kind < 5) { // noise: control and volume
            pel_psg_write(psg, 0xE0 | s.pick(8));
            pel_psg_write(psg, 0xF0 | s.pick(16));
        } else if (kind == 5) { // all off
            // Attenuation 15, which is silence, for the three tones and the noise.
            for (u32 b : {0x9Fu, 0xBFu, 0xDFu, 0xFFu}) pel_psg_write(psg, b);
        } else if (kind == 6) {
            s32 g[4];
            for (s32 &x : g) x = s.pick(2) ? PEL_GAIN_UNITY : s32(s.pick(0x10000));
            if (s.pick(3) == 0)
                for (s32 &x : g) x = PEL_GAIN_UNITY;
            pel_psg_set_gains(psg, g);
        } else { // any byte
            // A byte below 0x80 goes to the register latched last, so its effect depends on
            // earlier events.
            pel_psg_write(psg, s.pick(256));
        }
        const int n = s.pick(10) == 0 ? int(s.pick(20000)) : int(s.pick(500));
        for (int i = 0; i < n; i++) hb.add(pel_psg_sample(psg));
    }
    for (int b = 0; b < k_blocks; b++) out[b] = h[b].h;
    std::free(psg);
}

// The hashes hold only for this seed together with the event count its test passes.
struct golden {
    u32 seed;
    u64 hash[k_blocks];
};

// Recorded from the plain models.
const golden k_ym[] = {
    {1,
     {0x0098269689bcd7c8ull, 0xe640dc4388c9daeeull, 0xc2afc47182bc7123ull, 0xe3309951e3bb9d74ull,
      0x215989e56cabb8b9ull, 0xe2d9f9bb401c7ac9ull, 0xd581e0383bef6e9dull, 0x500ecb4ad7116c7dull}},
    {2,
     {0x4c92b4ed06052f91ull, 0x7c343459085a11aaull, 0xefd8b484d1caa2f9ull, 0x15da4d5cb1c3d2cdull,
      0x9b001756d330ab3aull, 0x6e949ea32dce4087ull, 0xd52960f77986e98cull, 0x92272ecda39f9c0full}},
    {3,
     {0x81feebad0ffc7fb6ull, 0x815dfd6c90ec20feull, 0x97ea4512b483d19dull, 0xdf750cc7dcdb7588ull,
      0x56bbeb7b857d813eull, 0x210cce7b8f194100ull, 0x032a251c539a2bdeull, 0xf0f644b651872b79ull}},
    {4,
     {0x39a983398042193eull, 0x4d2db3be9644dd74ull, 0x5cf178e61f365a37ull, 0xb5d8b148f1c897bdull,
      0xb500b7fb117541dfull, 0xfa157b69b43c2009ull, 0x44c0e2ab9c7206a3ull, 0x14924266dfc36f61ull}},
    {5,
     {0x0cb28b119eec9f66ull, 0xb00a45727c10ea81ull, 0x39679cbc613d9dacull, 0x0cde8f377d7c82b4ull,
      0xc47096517d4f93b5ull, 0xcaa7b6b195967e5bull, 0xb8e269bd7c48aec0ull, 0xcd891d7acb37f530ull}},
    {6,
     {0x353b8c6cc6f4f002ull, 0x9383453566eaf130ull, 0xc3c3048b774fbc89ull, 0xc0f389c4901ac5d4ull,
      0x10c0281f76f9d96cull, 0x5607fc616a42e088ull, 0x295446e6b4d9e73bull, 0x2f57fce5427dad4full}},
};
const golden k_psg[] = {
    {1,
     {0x6b5cde5273afa526ull, 0x3f053faed3586765ull, 0xcbc823d60159a1b4ull, 0x9eb6fce266201e58ull,
      0x1c206b6fbd18faa7ull, 0x121a7bf1677ad96aull, 0xb7ac5a953efbb3aeull, 0x18775b9478cd287aull}},
    {2,
     {0xde0aab2d934975afull, 0x9d16247bf528ff91ull, 0xd774997f252d89d5ull, 0xb27ac77d62d2e107ull,
      0x5c178de99e9d522cull, 0xadd8138012b7145eull, 0x2604d4cf3ae56008ull, 0x9ebccddb481c3f7full}},
    {3,
     {0x9287ec24c5dd5641ull, 0x4771c150c3226889ull, 0x69a74a2d64c21357ull, 0xa81093d01153512eull,
      0xf0448045c217d2ecull, 0x58601ec42804e431ull, 0x99ee086aded34573ull, 0x6cd69d6659b1fa62ull}},
    {4,
     {0x4b2113bb5571d1c6ull, 0x5e2e3e1840b43691ull, 0x3f32eff9fa43098eull, 0x8b635022a3f8415dull,
      0x073213dbe7e49d98ull, 0x908e54820bcb00e5ull, 0x68b2e6272c125939ull, 0x8bf8e5a403333e12ull}},
};

TEST(ChipGolden, FmScenesHashAsRecorded) {
    for (const golden &g : k_ym) {
        u64 got[k_blocks];
        ym_scene(g.seed, 1500, got);
        // EXPECT rather than ASSERT, so every differing block is reported.
        for (int b = 0; b < k_blocks; b++)
            EXPECT_EQ(got[b], g.hash[b]) << "seed " << g.seed << " block " << b;
    }
}

TEST(ChipGolden, PsgScenesHashAsRecorded) {
    for (const golden &g : k_psg) {
        u64 got[k_blocks];
        // 3,000 events make 375 to a block.
        psg_scene(g.seed, 3000, got);
        for (int b = 0; b < k_blocks; b++)
            EXPECT_EQ(got[b], g.hash[b]) << "seed " << g.seed << " block " << b;
    }
}

} // namespace
