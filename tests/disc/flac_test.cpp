// FLAC frames of "cdfl" hunks: against libFLAC's decoder, hand-built frames, damaged input.
#include "disc/chd_flac.h"
#include "tests/support/chd_writer.h"

#include "tests/support/corpus_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Scale from the test support code: it adds encoder cases in DecodesLikeLibflac and multiplies the
// rounds of the damaged-input test.
u32 corpus_scale() {
    return u32(test_corpus_scale());
}

// Our decode of bare frames: the bytes used, and the samples in native order.
u32 ours(const std::vector<u8> &in, u32 pairs, std::vector<s16> *lr) {
    // The buffer is one byte longer than the four bytes a pair takes, and the 0xA5 in that last
    // byte is the guard checked after the call. scratch has a spare element too, so with pairs at
    // 0 both vectors still have storage behind data().
    std::vector<u8> out(size_t(pairs) * 4 + 1, 0xA5);
    std::vector<s32> scratch(size_t(pairs) * 2 + 1);
    u32 used = chd_flac(in.data(), u32(in.size()), out.data(), pairs, scratch.data());
    EXPECT_EQ(out[size_t(pairs) * 4], 0xA5) << "wrote past the output";
    if (lr) {
        lr->resize(size_t(pairs) * 2);
        // The decoder writes big-endian 16-bit samples, left before right. lr is filled even when
        // the decode returned 0, so a caller has to look at the count before it trusts the
        // samples.
        for (size_t i = 0; i < lr->size(); i++) (*lr)[i] = s16(be16_load(&out[2 * i]));
    }
    return used;
}

// ---- signals -----------------------------------------------------------------------------

enum signal {
    // Order matters: make_signal picks a kind modulo SIG_MIXED, so a new plain signal has to stand
    // before SIG_MIXED, and the loops up to SIG_COUNT then pick it up as well.
    SIG_NOISE,
    SIG_SILENCE,
    SIG_SINE,
    SIG_SAME,      // both channels equal
    SIG_OPPOSITE,  // right = -left
    SIG_CLOSE,     // right = left plus a little noise
    SIG_LOUD_LEFT, // a loud left, a quiet right
    SIG_EXTREMES,  // full-scale square waves
    SIG_WASTED,    // samples that are multiples of 8
    SIG_DC,        // constants
    SIG_MIXED,     // every 588 pairs another of the above
    SIG_COUNT
};

// Fills lr with interleaved left/right samples. The generator is seeded from the argument, so the
// same sig, pairs and seed give the same samples again and a failing case can be repeated.
void make_signal(int sig, u32 pairs, u32 seed, std::vector<s16> *lr) {
    chdt_rng r{seed};
    lr->resize(size_t(pairs) * 2);
    for (u32 i = 0; i < pairs; i++) {
        // A mixed signal moves to the next kind after 588 pairs, starting at the seed. With seed
        // 11, pair 1176 is in block 2, and (2 + 11) % 10 = 3 selects SIG_SAME.
        int s = sig == SIG_MIXED ? int((i / 588 + seed) % (SIG_MIXED)) : sig;
        double t = i;
        int l = 0, rr = 0;
        switch (s) {
        case SIG_NOISE: l = s16(r.next()), rr = s16(r.next()); break;
        case SIG_SILENCE: break;
        case SIG_SINE:
            l = int(30000 * std::sin(t * 0.01));
            rr = int(20000 * std::sin(t * 0.037 + 2));
            break;
        case SIG_SAME: l = rr = int(25000 * std::sin(t * 0.02)) + int(r.next() % 64); break;
        case SIG_OPPOSITE:
            l = int(25000 * std::sin(t * 0.015));
            rr = -l;
            break;
        case SIG_CLOSE:
            l = int(20000 * std::sin(t * 0.004)) + int(r.next() % 2000);
            // Right stays within -8 to +7 of left, so the side channel is tiny next to either
            // channel.
            rr = l + int(r.next() % 16) - 8;
            break;
        case SIG_LOUD_LEFT:
            l = int(32000 * std::sin(t * 0.05)) + int(r.next() % 256);
            rr = int(r.next() % 5) - 2;
            break;
        case SIG_EXTREMES:
            // Left flips after 7 pairs and right after 3, so they drift in and out of step. At
            // pair 9 left is 32767 and right is -32768: their difference, 65535, needs the 17th
            // bit of a side channel.
            l = (i / 7) % 2 ? 32767 : -32768;
            rr = (i / 3) % 2 ? -32768 : 32767;
            break;
        case SIG_WASTED:
            // Clearing the low three bits here and multiplying by 8 on the right leaves three zero
            // bits at the bottom of both channels, which an encoder can drop as wasted bits.
            l = int(s16(r.next())) & ~7;
            rr = int(3000 * std::sin(t * 0.03)) * 8;
            break;
        case SIG_DC: l = -1234, rr = 32767; break;
        }
        // With the amplitudes above no sum goes past the limits (the loudest is 32000 + 255 =
        // 32255). The clamp matters once someone raises one, as the s16 casts below would
        // otherwise wrap.
        if (l > 32767) l = 32767;
        if (l < -32768) l = -32768;
        if (rr > 32767) rr = 32767;
        if (rr < -32768) rr = -32768;
        (*lr)[2 * i] = s16(l);
        (*lr)[2 * i + 1] = s16(rr);
    }
}

// ---- against the reference decoder --------------------------------------------------------

struct ref_case {
    // mid_side and max_lpc are -1 where a case forces neither. The forced cases pass 0 or 1 for
    // the stereo mode, and a max_lpc of 0 for fixed predictors or 32 for long orders.
    int sig;
    u32 pairs, blocksize;
    int level, mid_side, max_lpc;
};

// Each case is encoded by the support code and decoded by the reference first. Only when that
// gives the source back is our decoder compared, so a mismatch further down points at our side and
// not at the encoder.
TEST(Flac, DecodesLikeLibflac) {
    std::vector<ref_case> cases;
    // Several of these do not divide the 4704 pairs of a case, which leaves a short last block:
    // 4608 leaves 96 pairs and 1000 leaves 704.
    const u32 sizes[] = {192, 576, 1152, 2304, 4608, 256, 4096, 588, 2352, 1470, 16, 255, 1000};
    const u32 scale = corpus_scale();
    u32 k = 0;
    for (int sig = 0; sig < SIG_COUNT; sig++)
        for (u32 bs : sizes)
            for (int level = 0; level <= 8; level += 4) {
                ref_case c = {sig, 4704, bs, level, -1, -1};
                // k is already incremented when the body uses it. The first case, with k going
                // from 0 to 1, gets 588 * 2 + 37 = 1213 pairs. The odd 37s give totals that are
                // not whole CD sectors.
                if ((k++ % 3) == 0) c.pairs = 588 * (1 + k % 7) + (k % 5) * 37;
                cases.push_back(c);
            }
    // Stereo modes forced, fixed predictors only, long LPC orders.
    for (int sig : {int(SIG_SINE), int(SIG_CLOSE), int(SIG_OPPOSITE), int(SIG_LOUD_LEFT)})
        for (int ms = 0; ms <= 1; ms++) {
            cases.push_back({sig, 4704, 2352, 8, ms, -1});
            cases.push_back({sig, 4704, 2352, 5, ms, 0});
            cases.push_back({sig, 4704, 4096, 8, ms, 32});
        }
    // A scale of 1 adds nothing here. Each step above it adds one case per signal: i = 1 gives
    // 1176 pairs in blocks of 1176 at level 1.
    for (u32 i = 1; i < scale; i++)
        for (int sig = 0; sig < SIG_COUNT; sig++)
            cases.push_back({sig, 588 * (1 + i % 16), 2352u >> (i % 3), int(i % 9), -1, -1});

    // Indexed by the four-bit channel assignment of a frame header, hence 16 slots.
    int assign_seen[16] = {};
    for (size_t ci = 0; ci < cases.size(); ci++) {
        const ref_case &c = cases[ci];
        SCOPED_TRACE("case " + std::to_string(ci) + " signal " + std::to_string(c.sig) +
                     " blocksize " + std::to_string(c.blocksize) + " level " +
                     std::to_string(c.level));
        std::vector<s16> src, want, got;
        make_signal(c.sig, c.pairs, u32(ci) + 1, &src);
        chdt_flac_opts o;
        o.blocksize = c.blocksize;
        o.level = c.level;
        o.mid_side = c.mid_side;
        o.max_lpc = c.max_lpc;
        std::vector<u8> bare, full;
        std::vector<u32> starts;
        // The encoder fills three outputs: the frames alone in bare, the form the reference
        // decoder reads in full, and in starts the offset in bare at which each frame begins.
        ASSERT_TRUE(chdt_flac_encode(src.data(), c.pairs, o, &bare, &full, &starts));
        ASSERT_TRUE(chdt_flac_decode(full, c.pairs, &want));
        ASSERT_EQ(want, src);
        // The fourth byte of a frame header holds the channel assignment in its high nibble, so
        // 0xA8 counts as assignment 10.
        for (u32 s : starts) assign_seen[bare[s + 3] >> 4] = 1;
        // Whatever follows the frames (the subcode stream of a hunk) is not taken. Both forms
        // of the hot loops, for any processor and for those with BMI2, decode alike.
        std::vector<u8> padded = bare;
        for (int i = 0; i < 40; i++) padded.push_back(u8(0x78 + i));
        // The checks inside are EXPECTs, which carry on after a failure, so the reset below the
        // loop is still reached. The choice of loops outlasts a call and would otherwise leak into
        // later cases.
        for (int portable = 0; portable <= 1; portable++) {
            chd_flac_portable_only(portable);
            EXPECT_EQ(ours(bare, c.pairs, &got), bare.size());
            EXPECT_EQ(got, want);
            EXPECT_EQ(ours(padded, c.pairs, &got), bare.size());
            EXPECT_EQ(got, want);
        }
        chd_flac_portable_only(0);
    }
    // The corpus exercised every stereo mode.
    EXPECT_TRUE(assign_seen[1] && assign_seen[8] && assign_seen[9] && assign_seen[10])
        << assign_seen[1] << assign_seen[8] << assign_seen[9] << assign_seen[10];
}

// The return value is all or nothing: bytes used when the frames give exactly the pairs asked for,
// otherwise 0. With 4000 pairs asked for, the first frame leaves 1648 wanted while the second
// carries 2352.
TEST(Flac, TwoFramesOfAHunk) {
    std::vector<s16> src, got;
    make_signal(SIG_SINE, 4704, 7, &src);
    // The block size is left at its default, and the test depends on that splitting 4704 pairs
    // into two frames of 2352.
    chdt_flac_opts o;
    std::vector<u8> bare;
    std::vector<u32> starts;
    ASSERT_TRUE(chdt_flac_encode(src.data(), 4704, o, &bare, nullptr, &starts));
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(ours(bare, 4704, &got), bare.size());
    EXPECT_EQ(got, src);
    // One frame short: the input runs out before the second.
    std::vector<u8> first(bare.begin(), bare.begin() + starts[1]);
    // The first frame is intact, yet the result is 0 and not its length: a partial decode counts
    // as a failure.
    EXPECT_EQ(ours(first, 4704, nullptr), 0u);
    EXPECT_EQ(ours(first, 2352, &got), starts[1]);
    // Asking for fewer pairs than the second frame carries.
    EXPECT_EQ(ours(bare, 4000, nullptr), 0u);
    // No pairs asked for means no bytes used, even with valid frames at hand.
    EXPECT_EQ(ours(bare, 0, nullptr), 0u);
}

// ---- hand-built frames --------------------------------------------------------------------

u8 crc8(const u8 *p, size_t n) {
    // Bit-by-bit CRC-8 with polynomial 0x07, starting at 0, top bit first. The single byte 0x01
    // shifts up to 0x80 and then folds to 0x07. It is computed here so that the frames do not lean
    // on the decoder's own checksum code.
    u32 c = 0;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        // c is 32 bits wide, so the mask is what drops the bit shifted out of the eight-bit
        // register.
        for (int k = 0; k < 8; k++) c = (c & 0x80) ? ((c << 1) ^ 0x07) & 0xFF : (c << 1) & 0xFF;
    }
    return u8(c);
}

u16 crc16(const u8 *p, size_t n) {
    // The same scheme at 16 bits with polynomial 0x8005: the single byte 0x01 gives 0x8005.
    u32 c = 0;
    for (size_t i = 0; i < n; i++) {
        // A byte enters at the top of the register because the bits are taken from the top down.
        c ^= u32(p[i]) << 8;
        for (int k = 0; k < 8; k++)
            c = (c & 0x8000) ? ((c << 1) ^ 0x8005) & 0xFFFF : (c << 1) & 0xFFFF;
    }
    return u16(c);
}

// How a subframe stores its samples: one repeated value, raw samples, or residuals against a fixed
// or a transmitted predictor.
enum { SF_CONST, SF_VERBATIM, SF_FIXED, SF_LPC };

// Recipe for one subframe. The defaults give a valid verbatim one. The override fields change only
// the bits written for that field, and the body still follows kind, so a test can put a wrong code
// into an otherwise regular layout.
struct subf {
    int kind = SF_VERBATIM;
    int order = 0;
    // prec is the width of a coefficient in bits, and shift is how far the weighted sum is moved
    // right.
    int prec = 12, shift = 10;
    std::vector<s32> coef;
    int wasted = 0;
    // Method 0 has 4-bit Rice parameters and method 1 has 5-bit ones. The block is cut into
    // 2^porder partitions.
    int method = 0, porder = 0;
    int param = 4;          // Rice parameter of every partition
    int escape = -1;        // >= 0: every partition escaped with this width
    int type_bits = -1;     // >= 0: write this 6-bit type instead
    int first_bit = 0;      // the bit that must be zero
    int raw_prec = -1;      // >= 0: write this precision code
    std::vector<s64> resid; // when given, these residuals are written (index by sample)
};

// Recipe for the frame header. The defaults describe a good 16-bit stereo frame with independent
// channels, so a case sets just what it wants to differ.
struct frame_opts {
    int bs_code = -1; // -1: 6 or 7 from the block size
    int rate_code = 9;
    int assign = 1;
    int size_code = 4;
    int reserved1 = 0, reserved2 = 0;
    // Bytes of the coded frame number, written exactly as given, so malformed sequences can be
    // built too.
    std::vector<u8> number = {0};
    int bad_crc8 = 0, bad_crc16 = 0;
};

// Prediction of sample i from the ones before it, newest first. i must be at least s.order, or the
// index runs below zero. With fixed order 2 and previous samples 10 and 13, the result is 2 * 13 -
// 10 = 16.
s64 predict(const subf &s, const std::vector<s32> &x, u32 i) {
    if (s.kind == SF_FIXED) {
        static const int k[5][4] = {{0}, {1}, {2, -1}, {3, -3, 1}, {4, -6, 4, -1}};
        s64 p = 0;
        for (int j = 0; j < s.order; j++) p += s64(k[s.order][j]) * x[i - 1 - j];
        return p;
    }
    s64 p = 0;
    for (int j = 0; j < s.order; j++) p += s64(s.coef[j]) * x[i - 1 - j];
    // The shift rounds downwards, so a sum of -1401 with shift 10 gives -2, not -1. A negative
    // shift counts as 0 here, because shifting by it is undefined in C++ and the negative-shift
    // case still has to be built.
    return p >> (s.shift < 0 ? 0 : s.shift);
}

// A given resid replaces the computed residuals entirely. It is indexed by sample, so its first
// order entries, the warm-up, are not written.
s64 residual_of(const subf &s, const std::vector<s32> &x, u32 i) {
    return s.resid.empty() ? x[i] - predict(s, x, i) : s.resid[i];
}

void put_residual(chdt_bitw &w, const subf &s, const std::vector<s32> &x) {
    const u32 bs = u32(x.size());
    w.put(u32(s.method), 2);
    w.put(u32(s.porder), 4);
    // If the partition count does not divide the block, the remainder is left out: 250 samples at
    // order 2 make four partitions of 62, covering 248.
    const u32 parts = 1u << s.porder, psize = bs >> s.porder;
    // i runs on across the partitions. Starting at the predictor order makes the first partition
    // shorter by the warm-up samples, or empty when the order reaches its end.
    u32 i = u32(s.order);
    for (u32 p = 0; p < parts; p++) {
        u32 end = (p + 1) * psize;
        const int pbits = s.method ? 5 : 4;
        if (s.escape >= 0) {
            // A parameter field of all ones is the escape code. A five-bit width follows, and the
            // residuals are then plain signed numbers of that width.
            w.put(s.method ? 31 : 15, pbits);
            w.put(u32(s.escape), 5);
            for (; i < end; i++) w.put(u64(residual_of(s, x, i)), s.escape);
            continue;
        }
        w.put(u32(s.param), pbits);
        for (; i < end; i++) {
            s64 r = residual_of(s, x, i);
            // Signed values are folded so that small ones stay small: 0, -1, 1, -2 become 0, 1, 2,
            // 3. A residual of -3 becomes 5, and with parameter 1 that is two zero bits, the
            // closing 1, then the low bit 1.
            u64 u = r >= 0 ? u64(r) * 2 : u64(-r) * 2 - 1;
            u64 q = u >> s.param;
            // Written one bit at a time because a quotient can be far longer than one put could
            // hold; RunawayValues builds some of over a hundred thousand bits.
            for (u64 z = 0; z < q; z++) w.put(0, 1);
            w.put(1, 1);
            w.put(u & ((u64(1) << s.param) - 1), s.param);
        }
    }
}

// Writes the subframe header, then the body for its kind. x is taken by value because the
// wasted-bits step shifts the samples in place.
void put_subframe(chdt_bitw &w, const subf &s, std::vector<s32> x, int bps) {
    // Orders are folded into the type number: fixed order 2 is type 10, LPC order 3 is type 34.
    int type = s.kind == SF_CONST      ? 0
               : s.kind == SF_VERBATIM ? 1
               : s.kind == SF_FIXED    ? 8 + s.order
                                       : 31 + s.order;
    if (s.type_bits >= 0) type = s.type_bits;
    w.put(u32(s.first_bit), 1);
    w.put(u32(type), 6);
    w.put(s.wasted ? 1 : 0, 1);
    if (s.wasted) {
        // The count is unary, one less than the number in zeros and then a 1, so three wasted bits
        // are written as 001.
        for (int i = 0; i < s.wasted - 1; i++) w.put(0, 1);
        w.put(1, 1);
        bps -= s.wasted;
        // The shift loses whatever is in the low bits, so frames meant to decode need samples with
        // that many zero bits at the bottom. Sixteen-bit samples with three wasted bits are then
        // stored in 13.
        for (s32 &v : x) v >>= s.wasted;
    }
    // Has to stay below the wasted-bits step: it reads bps by reference when called and so writes
    // the reduced width.
    auto sample = [&](s32 v) { w.put(u64(s64(v)), bps); };
    if (s.kind == SF_CONST) {
        sample(x[0]);
    } else if (s.kind == SF_VERBATIM) {
        for (s32 v : x) sample(v);
    } else {
        for (int i = 0; i < s.order; i++) sample(x[i]);
        if (s.kind == SF_LPC) {
            // The precision is stored less one. raw_prec puts a chosen code in its place while the
            // coefficients keep their s.prec width.
            w.put(u32(s.raw_prec >= 0 ? s.raw_prec : s.prec - 1), 4);
            // A signed five-bit field, so a shift of -1 goes out as 31.
            w.put(u64(s64(s.shift)), 5);
            for (int i = 0; i < s.order; i++) w.put(u64(s64(s.coef[i])), s.prec);
        }
        put_residual(w, s, x);
    }
}

// One frame of the given subframe values (already decorrelated for the assignment).
std::vector<u8> make_frame(const frame_opts &o, const std::vector<s32> &c0,
                           const std::vector<s32> &c1, const subf &s0, const subf &s1) {
    // The block size is taken from c0, and c1 has to be as long.
    const u32 bs = u32(c0.size());
    chdt_bitw w;
    // Fourteen sync bits, the reserved bit and a 0 for fixed block size: with defaults the frame
    // starts with the bytes 0xFF 0xF8.
    w.put(0x3FFE, 14);
    w.put(u32(o.reserved1), 1);
    w.put(0, 1);
    // Sizes up to 256 fit the one-byte form, which stores the size less one (256 is written as
    // 255); larger ones take the two-byte form. A forced bs_code has no effect on how many samples
    // are written.
    int code = o.bs_code >= 0 ? o.bs_code : bs <= 256 ? 6 : 7;
    w.put(u32(code), 4);
    w.put(u32(o.rate_code), 4);
    w.put(u32(o.assign), 4);
    w.put(u32(o.size_code), 3);
    w.put(u32(o.reserved2), 1);
    for (u8 b : o.number) w.put(b, 8);
    if (code == 6) w.put(bs - 1, 8);
    if (code == 7) w.put(bs - 1, 16);
    // These rate codes put the rate itself behind the frame number: one byte for 12, two for 13
    // and 14. The decoder has to step over them to find the CRC-8.
    if (o.rate_code == 12) w.put(44, 8);
    if (o.rate_code == 13 || o.rate_code == 14) w.put(4410, 16);
    // The header fields add up to whole bytes at this point, so w.bytes holds the complete header.
    u8 c8 = crc8(w.bytes.data(), w.bytes.size());
    // The spoilt CRC-8 goes in before the CRC-16 is taken, so the frame checksum still matches and
    // the header check alone can turn the frame down.
    w.put(u8(c8 ^ (o.bad_crc8 ? 1 : 0)), 8);
    // A side channel is a difference of two 16-bit values and is stored with 17 bits.
    int side0 = o.assign == 9, side1 = o.assign == 8 || o.assign == 10;
    put_subframe(w, s0, c0, 16 + side0);
    put_subframe(w, s1, c1, 16 + side1);
    // The padding comes first because the CRC-16 covers everything before it, padding bits and
    // CRC-8 included.
    w.align();
    u16 c16 = crc16(w.bytes.data(), w.bytes.size());
    w.put(u16(c16 ^ (o.bad_crc16 ? 0x100 : 0)), 16);
    return w.bytes;
}

std::vector<s32> ramp(u32 n, s32 from, s32 step) {
    std::vector<s32> v(n);
    for (u32 i = 0; i < n; i++) v[i] = from + s32(i) * step;
    return v;
}

// A sine with noise of -15 to 15 on top, so residuals are small but not zero. The same arguments
// give the same samples.
std::vector<s32> wave(u32 n, double amp, double f, u32 seed) {
    chdt_rng r{seed};
    std::vector<s32> v(n);
    for (u32 i = 0; i < n; i++) v[i] = s32(amp * std::sin(i * f)) + s32(r.next() % 31) - 15;
    return v;
}

struct built_case {
    const char *name;
    frame_opts f;
    // Kept wider than 16 bits because some cases need a sample just outside the range.
    std::vector<s32> left, right; // the samples the frame should give
    subf s0, s1;
    int ok; // whether it decodes
};

// Channels as stored for the assignment.
void channels(int assign, const std::vector<s32> &l, const std::vector<s32> &r, std::vector<s32> *a,
              std::vector<s32> *b) {
    *a = l;
    *b = r;
    // Other assignments, among them the invalid 0 and 11, keep plain left and right.
    for (size_t i = 0; i < l.size(); i++) {
        if (assign == 8) (*b)[i] = l[i] - r[i];
        if (assign == 9) (*a)[i] = l[i] - r[i];
        // The halving drops the low bit of the sum, but the side value has the same parity and
        // gives it back. Left 5 and right 2 store 3 and 3; then 3 * 2 + 1 = 7, and (7 + 3) / 2 =
        // 5, (7 - 3) / 2 = 2.
        if (assign == 10) {
            (*a)[i] = s32((s64(l[i]) + r[i]) >> 1);
            (*b)[i] = l[i] - r[i];
        }
    }
}

// Frames are assembled field by field, so forms an encoder may not choose are covered too. Valid
// ones must return their samples and full length, altered ones must return 0.
TEST(Flac, HandBuiltFrames) {
    const std::vector<s32> sine = wave(256, 20000, 0.05, 1), sine2 = wave(256, 9000, 0.11, 2);
    subf verb, cst, fx2, fx4, lpc;
    cst.kind = SF_CONST;
    fx2.kind = SF_FIXED, fx2.order = 2, fx2.param = 5;
    fx4.kind = SF_FIXED, fx4.order = 4, fx4.param = 6;
    lpc.kind = SF_LPC, lpc.order = 3, lpc.prec = 12, lpc.shift = 10, lpc.coef = {2000, -1400, 400},
    lpc.param = 7;
    subf esc = fx2;
    esc.escape = 16;
    subf esc5 = fx4;
    esc5.escape = 17, esc5.method = 1, esc5.porder = 1;
    subf esc0 = verb;
    // With width 0 the residuals take no bits and read as 0, and with order 0 the residual is the
    // sample, so this form can hold nothing but silence.
    esc0.kind = SF_FIXED, esc0.order = 0, esc0.escape = 0;
    subf rice2 = fx4;
    // Parameter 17 exists only in the five-bit form; four bits stop at 14, with 15 as the escape.
    rice2.method = 1, rice2.param = 17, rice2.porder = 3;
    subf parts = lpc;
    parts.porder = 2;
    subf fx4_64 = fx4;
    fx4_64.porder = 6; // partitions of 4 samples, the first holding only warm-up
    subf wasted = verb;
    wasted.wasted = 3;
    subf wasted_lpc = lpc;
    wasted_lpc.wasted = 1;
    // The low three bits are cleared to match wasted = 3, since put_subframe would otherwise shift
    // real data away.
    const std::vector<s32> w8 = [&] {
        std::vector<s32> v = sine;
        for (s32 &x : v) x &= ~7;
        return v;
    }();
    const std::vector<s32> even = [&] {
        std::vector<s32> v = sine2;
        for (s32 &x : v) x &= ~1;
        return v;
    }();
    const std::vector<s32> zeros(256, 0), extremes = [] {
        std::vector<s32> v(64);
        for (int i = 0; i < 64; i++) v[i] = i % 2 ? 32767 : -32768;
        return v;
    }();
    frame_opts base, ls, sr, ms;
    ls.assign = 8, sr.assign = 9, ms.assign = 10;

    std::vector<built_case> cases = {
        {"verbatim, code 6 value 255", base, sine, sine2, verb, verb, 1},
        {"constant", base, std::vector<s32>(256, -77), std::vector<s32>(256, 32767), cst, cst, 1},
        {"fixed 2 and 4", base, sine, sine2, fx2, fx4, 1},
        {"lpc order 3", base, sine, sine2, lpc, lpc, 1},
        {"escaped partitions", base, sine, sine2, esc, esc, 1},
        {"escaped, 5-bit parameters", ls, sine, sine2, esc5, esc5, 1},
        {"escaped with width 0", base, zeros, zeros, esc0, esc0, 1},
        {"5-bit parameters, 8 partitions", base, sine, sine2, rice2, rice2, 1},
        {"lpc with 4 partitions", base, sine, sine2, parts, parts, 1},
        {"first partition all warm-up", base, sine, sine2, fx4_64, fx4_64, 1},
        {"wasted bits", base, w8, w8, wasted, wasted, 1},
        {"wasted bits under lpc", base, even, even, wasted_lpc, wasted_lpc, 1},
        {"left/side", ls, sine, sine2, verb, fx2, 1},
        {"side/right", sr, sine, sine2, fx2, verb, 1},
        {"mid/side", ms, sine, sine2, fx2, fx2, 1},
        {"mid/side odd sums", ms, ramp(256, -300, 3), ramp(256, 1000, -2), verb, verb, 1},
        {"extremes verbatim", base, extremes, extremes, verb, verb, 1},
        {"extremes left/side", ls, extremes, extremes, verb, verb, 1},
    };
    // Starts from a frame that would decode (fixed order 2 on the left, verbatim on the right) and
    // lets fn spoil it. make_frame takes the checksums after the change, so apart from the two CRC
    // cases it is the altered field that has to be noticed, not a checksum.
    auto add_bad = [&](const char *name, const std::function<void(built_case &)> &fn) {
        built_case c = {name, base, sine, sine2, fx2, verb, 0};
        fn(c);
        cases.push_back(c);
    };
    add_bad("mono", [](built_case &c) { c.f.assign = 0; });
    add_bad("assignment 11", [](built_case &c) { c.f.assign = 11; });
    add_bad("8-bit samples", [](built_case &c) { c.f.size_code = 1; });
    add_bad("24-bit samples", [](built_case &c) { c.f.size_code = 6; });
    add_bad("reserved bit after sync", [](built_case &c) { c.f.reserved1 = 1; });
    add_bad("reserved bit after size", [](built_case &c) { c.f.reserved2 = 1; });
    add_bad("sample rate code 15", [](built_case &c) { c.f.rate_code = 15; });
    add_bad("block size code 0", [](built_case &c) { c.f.bs_code = 0; });
    add_bad("header CRC-8", [](built_case &c) { c.f.bad_crc8 = 1; });
    add_bad("frame CRC-16", [](built_case &c) { c.f.bad_crc16 = 1; });
    add_bad("number lead 0xFF",
            [](built_case &c) { c.f.number = {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}; });
    add_bad("number lead 10xxxxxx", [](built_case &c) { c.f.number = {0x80}; });
    // 0xC2 announces one more byte of the form 10xxxxxx, and 0x41 is not one.
    add_bad("number continuation", [](built_case &c) { c.f.number = {0xC2, 0x41}; });
    add_bad("subframe first bit", [](built_case &c) { c.s1.first_bit = 1; });
    add_bad("subframe type 2", [](built_case &c) { c.s1.type_bits = 2; });
    // Type 13 would be fixed order 5, one above the highest order there is. Type 31 below lies
    // just under the first LPC type.
    add_bad("subframe type 13", [](built_case &c) { c.s0.type_bits = 13; });
    add_bad("subframe type 31", [](built_case &c) { c.s0.type_bits = 31; });
    add_bad("lpc precision code 15", [](built_case &c) {
        c.s0 = subf();
        c.s0.kind = SF_LPC, c.s0.order = 1, c.s0.coef = {1}, c.s0.raw_prec = 15;
    });
    add_bad("lpc negative shift", [](built_case &c) {
        c.s0 = subf();
        c.s0.kind = SF_LPC, c.s0.order = 1, c.s0.coef = {1}, c.s0.shift = -1;
    });
    add_bad("residual method 2", [](built_case &c) { c.s0.method = 2; });
    // 250 samples cannot be cut into four equal partitions.
    add_bad("partitions not dividing",
            [](built_case &c) { c.left.resize(250), c.right.resize(250), c.s0.porder = 2; });
    add_bad("first partition shorter than order", [](built_case &c) {
        c.s0 = subf();
        c.left.resize(192), c.right.resize(192); // partitions of 3 samples
        c.s0.kind = SF_FIXED, c.s0.order = 4, c.s0.porder = 6;
    });
    // Sixteen wasted bits out of sixteen leave no bits for the sample itself.
    add_bad("wasted bits as many as the sample bits", [](built_case &c) {
        c.left.assign(256, 0), c.s0 = subf(), c.s0.kind = SF_CONST, c.s0.wasted = 16;
    });
    add_bad("left/side with right out of range", [&](built_case &c) {
        c.f = ls, c.s0 = verb, c.s1 = verb;
        c.left.assign(64, 32767), c.right.assign(64, -32768); // side 65535 fits 17 bits
        // The side value becomes 32767 + 32769 = 65536, which 17 bits read back as -65536. Right
        // then comes out as 32767 + 65536 = 98303.
        c.right[5] = -32769;                                  // right = left - side
    });
    add_bad("side/right with left out of range", [&](built_case &c) {
        c.f = sr, c.s0 = verb, c.s1 = verb;
        // The side value 32768 fits its 17 bits, but left is side plus right, 32768, one above the
        // largest sample.
        c.left.assign(64, 32768), c.right.assign(64, 0);
    });

    for (int portable = 0; portable <= 1; portable++)
        for (const built_case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (portable ? " (portable loops)" : ""));
            chd_flac_portable_only(portable);
            std::vector<s32> a, b;
            channels(c.f.assign, c.left, c.right, &a, &b);
            std::vector<u8> fr = make_frame(c.f, a, b, c.s0, c.s1);
            std::vector<s16> got;
            u32 used = ours(fr, u32(c.left.size()), &got);
            if (!c.ok) {
                EXPECT_EQ(used, 0u);
                continue;
            }
            // The count has to take in the closing CRC-16, so it equals the whole frame.
            ASSERT_EQ(used, fr.size());
            for (size_t i = 0; i < c.left.size(); i++) {
                ASSERT_EQ(got[2 * i], c.left[i]) << "left " << i;
                ASSERT_EQ(got[2 * i + 1], c.right[i]) << "right " << i;
            }
        }
    chd_flac_portable_only(0);
}

TEST(Flac, HeaderForms) {
    // Block size codes with fixed sizes, the rate codes that carry a value, long frame numbers.
    struct hf {
        int bs_code;
        u32 bs;
        int rate;
        std::vector<u8> number;
        int size_code;
    };
    // A block size code with a fixed size carries no number, so bs must be the size that code
    // means: 5 stands for 4608 and 12 for 4096. The frame numbers go through every length from one
    // to seven bytes.
    const std::vector<hf> forms = {
        {1, 192, 9, {0}, 4},
        {2, 576, 12, {0x7F}, 0},
        {3, 1152, 13, {0xC2, 0x80}, 4},
        {5, 4608, 14, {0xE1, 0x80, 0x80}, 4},
        {8, 256, 0, {0xF7, 0xBF, 0xBF, 0xBF}, 4},
        {9, 512, 11, {0xFB, 0x80, 0x80, 0x80, 0x80}, 4},
        {12, 4096, 3, {0xFD, 0x80, 0x80, 0x80, 0x80, 0x80}, 4},
        {7, 1000, 9, {0xFE, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, 4},
        {6, 1, 9, {0}, 4},
    };
    for (const hf &h : forms) {
        SCOPED_TRACE("block size code " + std::to_string(h.bs_code));
        frame_opts f;
        f.bs_code = h.bs_code;
        f.rate_code = h.rate;
        f.number = h.number;
        f.size_code = h.size_code;
        std::vector<s32> l = wave(h.bs, 15000, 0.01, h.bs), r = wave(h.bs, 5000, 0.02, 3);
        subf s;
        s.kind = SF_FIXED;
        // A block of one sample has no room for two warm-up samples.
        s.order = h.bs >= 2 ? 2 : 0;
        s.param = 6;
        std::vector<u8> fr = make_frame(f, l, r, s, s);
        std::vector<s16> got;
        ASSERT_EQ(ours(fr, h.bs, &got), fr.size());
        // Checking the last pair goes a long way, because with order 2 a sample builds on the two
        // before it and an earlier error would carry on to the end.
        EXPECT_EQ(got[2 * (h.bs - 1)], l[h.bs - 1]);
        EXPECT_EQ(got[2 * (h.bs - 1) + 1], r[h.bs - 1]);
        // The same frame where fewer pairs are missing does not fit.
        if (h.bs > 1) {
            EXPECT_EQ(ours(fr, h.bs - 1, nullptr), 0u);
        }
    }
}

// Rice quotients that run on to the end of the input, long quotients, and residuals or
// predictions past 32 bits.
TEST(Flac, RunawayValues) {
    std::vector<s32> l(64, 0);
    subf s;
    s.kind = SF_FIXED, s.order = 0, s.param = 0;
    std::vector<u8> fr = make_frame(frame_opts(), l, l, s, s);
    // Zero bits from the first residual on: a unary run to the end and beyond.
    std::vector<u8> cut(fr.begin(), fr.begin() + 8);
    // The eight bytes kept are the seven of the frame header and the first subframe's own header
    // byte. The zeros then read as method 0, one partition and parameter 0, followed by a quotient
    // whose closing 1 bit does not come.
    cut.resize(4000, 0);
    EXPECT_EQ(ours(cut, 64, nullptr), 0u);

    // Large coefficients: residuals near -2^30 with parameter 14 give quotients of 2^16 bits.
    subf wide;
    wide.kind = SF_LPC, wide.order = 2, wide.prec = 15, wide.shift = 0, wide.coef = {16383, 16383},
    wide.param = 14;
    // After two samples of 32767 the prediction is 16383 * 65534 = 1073643522. The residual
    // -1073610755 folds to 2147221509, and its quotient by 2^14 is 131056 zero bits.
    std::vector<s32> x(16, 32767);
    // One sample of the other sign nearly cancels the sum for the next two predictions, so short
    // quotients are mixed in with the long ones.
    x[3] = -32768;
    subf verb;
    std::vector<u8> f2 = make_frame(frame_opts(), x, x, wide, verb);
    std::vector<s16> got;
    ASSERT_EQ(ours(f2, 16, &got), f2.size());
    for (int i = 0; i < 16; i++) EXPECT_EQ(got[2 * i], x[i]);

    // A residual of 2^32 (quotient 8 with parameter 29 of the 5-bit form).
    subf huge;
    huge.kind = SF_FIXED, huge.order = 0, huge.method = 1, huge.param = 29;
    huge.resid.assign(64, 0);
    huge.resid[7] = s64(1) << 32;
    EXPECT_EQ(ours(make_frame(frame_opts(), l, l, huge, verb), 64, nullptr), 0u);
    // Folded, this is 2^32 - 2 and still fits 32 bits. With order 0 it is also the sample, far
    // beyond 16 bits.
    huge.resid[7] = (s64(1) << 31) - 1; // fits, but the sample is then out of range
    EXPECT_EQ(ours(make_frame(frame_opts(), l, l, huge, verb), 64, nullptr), 0u);
    // Samples that leave 32 bits through the predictor.
    subf climb;
    climb.kind = SF_FIXED, climb.order = 1, climb.method = 1, climb.param = 29;
    climb.resid.assign(64, 0);
    // The running sum goes to 2^31 - 1 and then 2^32 - 2, which would read as a harmless -2 if it
    // wrapped at 32 bits. The two negative residuals bring it back to 0, so the end of the block
    // looks normal.
    climb.resid[1] = climb.resid[2] = 0x7FFFFFFF;
    climb.resid[3] = climb.resid[4] = -0x7FFFFFFF;
    EXPECT_EQ(ours(make_frame(frame_opts(), l, l, climb, verb), 64, nullptr), 0u);
}

// ---- damaged input ------------------------------------------------------------------------

TEST(Flac, TruncatedAndFlippedInputFails) {
    std::vector<s16> src;
    // Seed 11 starts the mix at silence, then sine, equal and opposite channels. With blocks of
    // 1176 pairs, each of the two frames holds two kinds.
    make_signal(SIG_MIXED, 2352, 11, &src);
    chdt_flac_opts o;
    o.blocksize = 1176;
    std::vector<u8> bare;
    ASSERT_TRUE(chdt_flac_encode(src.data(), 2352, o, &bare));
    // Long encodings are cut at every third length to save time. The loop starts with empty input,
    // which has to fail as well.
    const u32 step = bare.size() > 3000 ? 3 : 1;
    for (size_t n = 0; n < bare.size(); n += step) {
        std::vector<u8> cut(bare.begin(), bare.begin() + n);
        ASSERT_EQ(ours(cut, 2352, nullptr), 0u) << "cut to " << n;
    }
    chdt_rng r{5};
    const u32 flips = 3000 * corpus_scale();
    for (u32 i = 0; i < flips; i++) {
        std::vector<u8> bad = bare;
        u32 bit = r.next() % u32(bad.size() * 8);
        // Bits are counted from the top of a byte: bit 10 is mask 0x20 in byte 1. The checksums
        // should catch a single flipped bit wherever it lands.
        bad[bit / 8] ^= u8(0x80 >> (bit % 8));
        ASSERT_EQ(ours(bad, 2352, nullptr), 0u) << "bit " << bit;
    }
    // Random bytes: no crash, no read or write outside the buffers.
    for (u32 i = 0; i < 2000 * corpus_scale(); i++) {
        std::vector<u8> junk(r.next() % 300);
        for (u8 &b : junk) b = u8(r.next());
        // With the sync bytes in place, the decoder gets past its first test and into the header
        // fields.
        if (junk.size() >= 2) junk[0] = 0xFF, junk[1] = 0xF8;
        // The result is ignored on purpose, since what matters is how memory is treated; ours
        // still checks its guard byte.
        ours(junk, 1 + r.next() % 600, nullptr);
    }
}

// Small valid inputs for the fuzzer's seed corpus: a byte of pair count (in units of 588),
// then the frames.
TEST(Flac, WritesFuzzSeeds) {
    const char *dir = std::getenv("BV_FUZZ_CORPUS_DIR");
    // Without the variable nothing is written and the test counts as skipped, not failed.
    if (!dir || !*dir) GTEST_SKIP() << "BV_FUZZ_CORPUS_DIR not set: no seed corpus written";
    std::string out = std::string(dir) + "/flac";
    std::filesystem::create_directories(out);
    for (int sig = 0; sig < SIG_COUNT; sig++) {
        std::vector<s16> src;
        make_signal(sig, 1176, u32(sig), &src);
        chdt_flac_opts o;
        o.blocksize = 588;
        std::vector<u8> bare;
        ASSERT_TRUE(chdt_flac_encode(src.data(), 1176, o, &bare));
        bare.insert(bare.begin(), u8(1));
        ASSERT_TRUE(chdt_write_file(out + "/seed" + std::to_string(sig), bare));
    }
}

} // namespace
