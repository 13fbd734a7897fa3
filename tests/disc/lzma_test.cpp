// LZMA decoder: against liblzma on many inputs, hand-built streams for each fault, corruptions.
#include "disc/chd_codec.h"
#include "tests/support/codec_corpus.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <cstring>
#include <string>
#include <vector>

using namespace codec_corpus;

namespace {

// Checks chd_lzma in two ways. Streams made by liblzma from generated data must decode to the
// source bytes, and streams assembled one operation at a time by lzma_writer must give the
// writer's own record of the output. liblzma also acts as second judge: xz_decode for complete
// streams of known size, xz_prefix for damaged ones that need not end where the output does.
// Nearly all decodes go through ours(), which makes a new decoder state unless a test passes a
// shared one. Many of the streams are also handed to fuzz_seed.
typedef std::vector<u8> bytes;

// The dictionary size CHD's compressor picks for a hunk: the smallest 2^n or 3 * 2^n (at least
// 4 KiB) that holds the hunk.
u32 chd_dict(u32 hunk) {
    // Tries 4096, 6144, 8192, 12288 and so on, in rising order, so the first fit is the smallest.
    // A hunk of 19584 bytes passes over 16384 and gets 3 << 13 = 24576.
    for (u32 i = 11; i <= 30; i++) {
        if (hunk <= (2u << i)) return 2u << i;
        if (hunk <= (3u << i)) return 3u << i;
    }
    return 3u << 30;
}

// Options of CHD's streams: lc 3, lp 0, pb 2. ext_flags and ext_size only count for
// LZMA_FILTER_LZMA1EXT: the flag allows (encoder: writes) the end marker, the size is the
// decoder's known output size (encoder: ignored).
lzma_options_lzma chd_options(u32 preset, u32 dict, u32 ext_flags, u64 ext_size) {
    lzma_options_lzma opt;
    // The preset fills in the whole set of options and returns true on failure. It has to come
    // first, or it would overwrite the fields set below.
    EXPECT_FALSE(lzma_lzma_preset(&opt, preset));
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    opt.dict_size = dict;
    opt.ext_flags = ext_flags;
    opt.ext_size_low = u32(ext_size);
    opt.ext_size_high = u32(ext_size >> 32);
    return opt;
}

u32 dict_for(size_t out_len) {
    return chd_dict(u32(out_len > 4096 ? out_len : 4096));
}

// Raw LZMA as CHD stores it; with_marker adds the end marker after the data.
bytes xz_raw(const bytes &src, u32 preset, bool with_marker, u32 dict) {
    // LZMA1EXT is used because liblzma's raw encoder for plain LZMA1 writes the end marker
    // regardless, and CHD's streams have none.
    lzma_options_lzma opt =
        chd_options(preset, dict, with_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0, 0);
    lzma_filter f[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_raw_encoder(&s, f), LZMA_OK);
    // Room for data that does not compress, so that one LZMA_FINISH call can reach the end of the
    // stream: 19584 source bytes get 30400.
    bytes out(src.size() + src.size() / 2 + 1024);
    s.next_in = src.data();
    s.avail_in = src.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    EXPECT_EQ(lzma_code(&s, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(s.total_out);
    lzma_end(&s);
    return out;
}

// liblzma's verdict on a raw stream of known size: true when out_len bytes came out.
bool xz_decode(const bytes &in, size_t out_len, bytes &out) {
    lzma_options_lzma opt = chd_options(0, dict_for(out_len), LZMA_LZMA1EXT_ALLOW_EOPM, out_len);
    lzma_filter f[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&s, f) != LZMA_OK) return false;
    // One byte to spare, so that a full buffer is not what stops the decoder. The resize at the
    // end drops it.
    out.assign(out_len + 1, 0);
    s.next_in = in.data();
    s.avail_in = in.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    lzma_ret r = lzma_code(&s, LZMA_FINISH);
    bool ok = r == LZMA_STREAM_END && s.total_out == out_len;
    lzma_end(&s);
    out.resize(out_len);
    return ok;
}

// liblzma run until out_len bytes came out, as a decoder that knows no size: the same rule as
// ours, except that a match may run past the last byte.
bool xz_prefix(const bytes &in, size_t out_len, bytes &out) {
    lzma_options_lzma opt = chd_options(0, dict_for(out_len), 0, 0);
    lzma_filter f[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&s, f) != LZMA_OK) return false;
    out.assign(out_len, 0);
    s.next_in = in.data();
    s.avail_in = in.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    lzma_ret r = LZMA_OK;
    // Stops at a full output, at an error or end of stream, or when a call neither reads nor
    // writes. The last case is input that ran out: with LZMA_RUN liblzma would at first report it
    // as LZMA_OK.
    while (r == LZMA_OK && s.avail_out) {
        size_t before = s.total_out + s.total_in;
        r = lzma_code(&s, LZMA_RUN);
        if (s.total_out + s.total_in == before) break;
    }
    // It decodes ahead of its output, so a fault just after the last byte may be reported
    // with the output already full: the bytes before it count.
    bool ok = s.total_out == out_len;
    lzma_end(&s);
    return ok;
}

// Owns one decoder state and frees it on scope exit, also when a failed ASSERT leaves the test
// early. It must not be copied, since both copies would free the same state.
struct state_holder {
    chd_lzma_state *s = chd_lzma_state_new();
    ~state_holder() { chd_lzma_state_free(s); }
};

// Returns chd_lzma's result, nonzero for success. got is filled after a failure too, so its bytes
// mean something only when the result is nonzero.
int ours(const bytes &in, size_t out_len, bytes *got = nullptr, chd_lzma_state *st = nullptr) {
    state_holder h;
    exact_buf i(in), o(out_len);
    int r = chd_lzma(i.data(), u32(in.size()), o.data(), u32(out_len), st ? st : h.s);
    if (got) got->assign(o.data(), o.data() + out_len);
    return r;
}

// A small LZMA encoder that writes exactly the operations it is given, valid or not, so that
// each fault can be put in a stream.
struct lzma_writer {
    // Codes a length in three ranges: low for 2 to 9, mid for 10 to 17, high for 18 to 273. The
    // first two have a tree for each output position modulo 4. Probabilities are in 2048ths, so
    // 1024 is an even chance, the start value a decoder assumes too.
    struct len_model {
        u16 choice = 1024, choice2 = 1024, low[4][8], mid[4][8], high[256];
        len_model() {
            for (auto &a : low)
                for (u16 &p : a) p = 1024;
            for (auto &a : mid)
                for (u16 &p : a) p = 1024;
            for (u16 &p : high) p = 1024;
        }
    };
    // The first index of 12 is the state, the second of 4 the output position modulo 4. With lc 3
    // and lp 0 there are 8 literal sets, each of 0x100 plain entries and 0x200 for literals after
    // a match. spec needs 114 entries because slot 13 reaches index 96 - 13 - 1 + 31 = 113.
    u16 is_match[12][4], is_rep[12], g0[12], g1[12], g2[12], rep0_long[12][4], slot[4][64],
        spec[114], align[16], lit[8][0x300];
    len_model len, rep_len;
    // The low end of the coding interval. Bit 32 holds a carry that has still to be added to bytes
    // held back, hence 64 bits.
    u64 low = 0;
    u32 range = 0xFFFFFFFFu;
    u8 cache = 0;
    // Starting at 1 with a zero cache makes the first byte written 0, which the decoder demands of
    // a stream's first byte.
    u64 cache_size = 1;
    bytes enc;
    // Distances here count from 1, so the starting value 1 means the byte just before, and 0
    // appears only after an end marker.
    u32 state = 0, rep[4] = {1, 1, 1, 1};
    bytes out; // what a decoder produces (zeros where an invalid match would have copied)

    lzma_writer() {
        for (u16 *a : {&is_match[0][0], &rep0_long[0][0]})
            for (u32 i = 0; i < 48; i++) a[i] = 1024;
        for (u16 *a : {is_rep, g0, g1, g2})
            for (u32 i = 0; i < 12; i++) a[i] = 1024;
        for (u32 i = 0; i < 256; i++) slot[i / 64][i % 64] = 1024;
        for (u16 &p : spec) p = 1024;
        for (u16 &p : align) p = 1024;
        for (u32 i = 0; i < 8 * 0x300; i++) lit[i / 0x300][i % 0x300] = 1024;
    }
    // Moves the top byte of low towards the output. A byte of 0xFF without a carry cannot be
    // settled yet, as a later carry would turn it into 0x00, so it is only counted in cache_size.
    // With cache 0x12, cache_size 3 and a carry, the bytes written are 0x13, 0x00, 0x00.
    void shift_low() {
        if (u32(low) < 0xFF000000u || (low >> 32) != 0) {
            u8 carry = u8(low >> 32), t = cache;
            do {
                enc.push_back(u8(t + carry));
                t = 0xFF;
            } while (--cache_size);
            cache = u8(low >> 24);
        }
        cache_size++;
        low = (low & 0x00FFFFFFu) << 8;
    }
    // p is the chance of a 0 bit, and the lower part of the range stands for 0. From 1024 a 0
    // moves p to 1056 and a 1 moves it to 992. The shifts by 5 keep p between 31 and 2017, so
    // neither part becomes empty.
    void bit(u16 &p, u32 b) {
        u32 bound = (range >> 11) * p;
        if (!b) {
            range = bound;
            p = u16(p + ((2048 - p) >> 5));
        } else {
            low += bound;
            range -= bound;
            p = u16(p - (p >> 5));
        }
        // Keeps the range at 2^24 or more, so that range >> 11 has enough precision for the next
        // bit. The decoder takes in a byte at the same points.
        while (range < (1u << 24)) {
            range <<= 8;
            shift_low();
        }
    }
    // Writes n bits, highest first, at even odds and without a model: a 1 takes the upper half of
    // the range.
    void direct(u32 v, u32 n) {
        for (u32 i = n; i-- > 0;) {
            range >>= 1;
            if ((v >> i) & 1) low += range;
            while (range < (1u << 24)) {
                range <<= 8;
                shift_low();
            }
        }
    }
    void tree(u16 *p, u32 nbits, u32 v) {
        // m is the node in the tree: a leading 1 followed by the bits so far. Value 5 in three
        // bits uses p[1], p[3] and p[6]; p[0] stays unused.
        u32 m = 1;
        for (u32 i = nbits; i-- > 0;) {
            u32 b = (v >> i) & 1;
            bit(p[m], b);
            m = (m << 1) | b;
        }
    }
    // Like tree, but lowest bit first, the order LZMA uses for the low bits of a distance.
    void rev_tree(u16 *p, u32 nbits, u32 v) {
        u32 m = 1;
        for (u32 i = 0; i < nbits; i++) {
            u32 b = (v >> i) & 1;
            bit(p[m], b);
            m = (m << 1) | b;
        }
    }
    // n must be 2 to 273. The longest leaves 273 - 2 - 16 = 255 for the 8-bit tree.
    void length(len_model &l, u32 n, u32 ps) {
        n -= 2;
        if (n < 8) {
            bit(l.choice, 0);
            tree(l.low[ps], 3, n);
        } else if (n < 16) {
            bit(l.choice, 1);
            bit(l.choice2, 0);
            tree(l.mid[ps], 3, n - 8);
        } else {
            bit(l.choice, 1);
            bit(l.choice2, 1);
            tree(l.high, 8, n - 16);
        }
    }
    // Has to be read before an operation adds its bytes to out, because a decoder picks its models
    // by the position where the operation starts.
    u32 ps() const { return u32(out.size() & 3); }
    // dist must be at least 1. A distance beyond the start gives 0, so an invalid match can still
    // be written and its length counted.
    u8 back(u32 dist) const { return dist <= out.size() ? out[out.size() - dist] : 0; }
    void copy(u32 dist, u32 n) {
        // One byte at a time, since source and target may overlap: after 'A', distance 1 and
        // length 10 give eleven times 'A'.
        for (u32 i = 0; i < n; i++) out.push_back(back(dist));
    }

    void literal(u8 b) {
        bit(is_match[state][ps()], 0);
        u16 *lp = lit[(out.empty() ? 0 : out.back()) >> 5];
        // States 0 to 6 follow a literal, 7 to 11 a match or rep. After a match in state 7,
        // literals lead through 4 and 1 to 0.
        if (state < 7) {
            tree(lp, 8, b);
            state = state < 4 ? 0 : state - 3;
        } else {
            // After a match the byte at the last distance predicts the literal. While the bits
            // agree, offs stays 0x100 and the predicted bit selects one of two tables, so the
            // first bit uses entry 0x101 or 0x201. The first bit that differs clears offs, and the
            // rest use the plain tree.
            u32 mb = back(rep[0]), offs = 0x100, sym = 1;
            for (u32 i = 8; i-- > 0;) {
                u32 b1 = (b >> i) & 1;
                mb <<= 1;
                u32 mbit = mb & offs;
                bit(lp[offs + mbit + sym], b1);
                sym = (sym << 1) | b1;
                offs &= b1 ? mbit : ~mbit;
            }
            state = state < 10 ? state - 3 : state - 6;
        }
        out.push_back(b);
    }
    // A match at distance d0 + 1 (d0 = 0xFFFFFFFF is the end marker).
    void match0(u32 d0, u32 n) {
        u32 p = ps();
        bit(is_match[state][p], 1);
        bit(is_rep[state], 0);
        length(len, n, p);
        state = state < 7 ? 7 : 10;
        // The slot is twice the position of the highest set bit, plus the bit below it. For
        // distance 300, d0 is 299, its top bit is bit 8 and bit 7 is clear, so the slot is 16.
        u32 s = d0 < 4 ? d0
                       : 2 * (31 - u32(__builtin_clz(d0))) + ((d0 >> (30 - __builtin_clz(d0))) & 1);
        // Lengths 2, 3 and 4 have their own slot trees; 5 and above share the fourth.
        tree(slot[n - 2 < 3 ? n - 2 : 3], 6, s);
        if (s >= 4) {
            // nd is the number of bits the slot leaves open. Slot 16 gives nd 7, base 256 and rem
            // 43 for d0 299: three direct bits with value 2, then 11 through align.
            u32 nd = (s >> 1) - 1, base = (2 | (s & 1)) << nd, rem = d0 - base;
            if (s < 14) {
                // Slots 4 to 13 share one array, each using its own stretch. The offset allows for
                // tree nodes counting from 1: slot 4 uses just spec[0].
                rev_tree(spec + base - s - 1, nd, rem);
            } else {
                direct(rem >> 4, nd - 4);
                rev_tree(align, 4, rem & 15);
            }
        }
        rep[3] = rep[2];
        rep[2] = rep[1];
        rep[1] = rep[0];
        rep[0] = d0 + 1;
        // The end marker's d0 + 1 wraps to 0, and nothing is copied. No operation that looks back
        // may follow it.
        if (rep[0]) copy(rep[0], n);
    }
    void match(u32 dist, u32 n) { match0(dist - 1, n); }
    void end_marker() { match0(0xFFFFFFFFu, 2); }
    void rep_match(u32 k, u32 n) {
        u32 p = ps();
        bit(is_match[state][p], 1);
        bit(is_rep[state], 1);
        // Codes k as 0, 10, 110 or 111. For k = 0 one more bit tells a rep match (1) from a short
        // rep (0).
        if (k == 0) {
            bit(g0[state], 0);
            bit(rep0_long[state][p], 1);
        } else {
            bit(g0[state], 1);
            if (k == 1) {
                bit(g1[state], 0);
            } else {
                bit(g1[state], 1);
                bit(g2[state], k == 3);
            }
            u32 d = rep[k];
            // Moves the chosen distance to the front and keeps the order of the others: 11, 7, 3,
            // 16 with k = 3 becomes 16, 11, 7, 3.
            for (u32 i = k; i > 0; i--) rep[i] = rep[i - 1];
            rep[0] = d;
        }
        length(rep_len, n, p);
        state = state < 7 ? 8 : 11;
        copy(rep[0], n);
    }
    // Copies a single byte from the last distance. No length is coded, and the list of distances
    // stays as it was.
    void short_rep() {
        u32 p = ps();
        bit(is_match[state][p], 1);
        bit(is_rep[state], 1);
        bit(g0[state], 0);
        bit(rep0_long[state][p], 0);
        state = state < 7 ? 9 : 11;
        copy(rep[0], 1);
    }
    bytes finish() {
        // Five shifts push out the cached byte and the four bytes of low. Call it once, after the
        // last operation. A writer without operations gives five zero bytes, just a header.
        for (int i = 0; i < 5; i++) shift_low();
        return enc;
    }
};

TEST(Lzma, MatchesLiblzmaOnEveryKindSizeAndPreset) {
    const size_t sizes[] = {1, 2, 17, 300, 2352, 19584};
    const u32 presets[] = {0, 6, 9 | LZMA_PRESET_EXTREME};
    for (int k = 0; k < K_COUNT; k++) {
        for (size_t n : sizes) {
            bytes src = make(kind(k), n, n + 3);
            for (u32 pr : presets) {
                for (bool marker : {false, true}) {
                    // The dictionary is that of a 19584-byte hunk for the shorter sources too.
                    bytes z = xz_raw(src, pr, marker, chd_dict(19584));
                    bytes got;
                    SCOPED_TRACE(std::string(kind_name(kind(k))) + " " + std::to_string(n) +
                                 " preset " + std::to_string(pr & 15) + (marker ? " marker" : ""));
                    ASSERT_EQ(ours(z, n, &got), 1);
                    ASSERT_EQ(got, src);
                    // pr & 15 in the names drops LZMA_PRESET_EXTREME, which is a high flag bit.
                    if (n >= 300 && !marker)
                        fuzz_seed("lzma",
                                  std::string(kind_name(kind(k))) + "-" + std::to_string(n) + "-" +
                                      std::to_string(pr & 15),
                                  u32(n), z);
                }
            }
        }
    }
}

TEST(Lzma, DecodesLargeStreams) {
    struct {
        const char *name;
        bytes src;
        u32 preset;
    } cases[] = {
        {"sectors", make(K_SECTORS, 4u << 20, 3), 6},
        {"text", make(K_TEXT, 2u << 20, 4), 1},
        {"audio", make(K_AUDIO, 1u << 20, 5), 6},
        {"runs", make(K_RUNS, 2u << 20, 6), 9},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        bytes z = xz_raw(c.src, c.preset, false, chd_dict(u32(c.src.size())));
        bytes got;
        ASSERT_EQ(ours(z, c.src.size(), &got), 1);
        ASSERT_TRUE(got == c.src);
    }
}

// A stream starts with a zero byte and four bytes of initial code, which must be below the
// starting range 0xFFFFFFFF. In the last case one literal takes nine bits at even odds; eight of
// them bring the range below 2^24, so a sixth byte is needed.
TEST(Lzma, HeaderChecksAndEmptyOutput) {
    const bytes ok5 = {0, 0x12, 0x34, 0x56, 0x78};
    struct {
        const char *name;
        bytes in;
        u32 out_len;
        int result;
    } cases[] = {
        {"empty input", {}, 0, 0},
        {"four bytes", {0, 0, 0, 0}, 0, 0},
        {"nonzero first byte", {1, 0, 0, 0, 0}, 0, 0},
        {"initial code all ones", {0, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0},
        {"nothing to decode", ok5, 0, 1},
        {"header only, one byte wanted", {0, 0, 0, 0, 0}, 1, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ours(c.in, c.out_len), c.result);
    }
}

struct op_case {
    const char *name;
    void (*build)(lzma_writer &w);
    u32 out_len; // 0: the writer's own output length
    int result;
};

const op_case k_op_cases[] = {
    {"first match at distance 1 repeats the first byte",
     [](lzma_writer &w) {
         w.literal('A');
         w.match(1, 10);
     },
     0, 1},
    {"match reaching one byte before the first",
     [](lzma_writer &w) {
         w.literal('A');
         w.literal('B');
         w.match(3, 4);
     },
     6, 0},
    {"rep match before the first byte", [](lzma_writer &w) { w.rep_match(0, 3); }, 3, 0},
    {"short rep before the first byte", [](lzma_writer &w) { w.short_rep(); }, 1, 0},
    {"rep matches 0 to 3 and short reps",
     [](lzma_writer &w) {
         // Sixteen literals make distance 16 valid. The four matches leave the distances 11, 7, 3,
         // 16, and the rep matches then use 16, 7, 16, 16 and finally 11.
         for (u8 c : std::string("abcdefghijklmnop")) w.literal(c);
         w.match(16, 5);
         w.match(3, 4);
         w.match(7, 2);
         w.match(11, 3);
         w.rep_match(3, 6);
         w.rep_match(2, 2);
         w.rep_match(1, 9);
         w.rep_match(0, 3);
         w.short_rep();
         w.literal('z');
         w.short_rep();
         w.rep_match(2, 273);
     },
     0, 1},
    {"long distances use the direct bits",
     [](lzma_writer &w) {
         rng r{5};
         // 70000 literals put both distances beyond 65536 inside the data. Distance 65537 has slot
         // 32, with 11 direct bits and 4 align bits.
         for (u32 i = 0; i < 70000; i++) w.literal(u8(r.next()));
         w.match(65537, 273);
         w.match(69999, 200);
         w.match(300, 20);
         w.literal('q');
     },
     0, 1},
    {"end marker before the last byte",
     [](lzma_writer &w) {
         w.literal('A');
         w.literal('B');
         w.end_marker();
     },
     3, 0},
    {"end marker after the last byte is not read",
     [](lzma_writer &w) {
         w.literal('A');
         w.literal('B');
         w.end_marker();
     },
     2, 1},
    {"match running past the last byte",
     [](lzma_writer &w) {
         w.literal('A');
         w.match(1, 20);
     },
     15, 0},
    {"data after the match that completes the output is ignored",
     [](lzma_writer &w) {
         // The first match completes 21 bytes, while the writer goes on to 52.
         w.literal('A');
         w.match(1, 20);
         w.literal('B');
         w.match(2, 30);
     },
     21, 1},
};

TEST(Lzma, HandBuiltStreams) {
    for (size_t i = 0; i < sizeof(k_op_cases) / sizeof(k_op_cases[0]); i++) {
        const op_case &c = k_op_cases[i];
        SCOPED_TRACE(c.name);
        lzma_writer w;
        c.build(w);
        bytes s = w.finish();
        u32 n = c.out_len ? c.out_len : u32(w.out.size());
        bytes got;
        ASSERT_EQ(ours(s, n, &got), c.result);
        if (c.result) {
            ASSERT_EQ(got, bytes(w.out.begin(), w.out.begin() + n));
            // The writer's valid streams are valid for liblzma too.
            bytes ref;
            // Checked at the writer's full length, not at n, because liblzma's known-size decoder
            // expects the stream to end with the data.
            ASSERT_TRUE(xz_decode(s, w.out.size(), ref));
            ASSERT_EQ(ref, w.out);
        }
        fuzz_seed("lzma", "edge-" + std::to_string(i), n, s);
    }
}

// Random valid operation lists through the writer: every kind of literal, match and rep in
// every state, checked against liblzma and the writer's own output.
TEST(Lzma, RandomOperationStreams) {
    rng r{17};
    for (int round = 0; round < 40 * scale(); round++) {
        lzma_writer w;
        u32 target = 2000 + r.below(20000);
        while (w.out.size() < target) {
            u32 op = r.below(10), have = u32(w.out.size());
            // The first operation must be a literal, since there is nothing to copy yet. From then
            // on the initial distances of 1 are valid, and a distance once valid remains so as the
            // output grows, so rep matches need no check.
            if (have == 0 || op < 4) {
                w.literal(u8(r.below(3) ? 'a' + r.below(6) : r.next()));
            } else if (op < 7) {
                w.match(1 + r.below(have), 2 + r.below(r.below(4) ? 16 : 272));
            } else if (op < 9) {
                w.rep_match(r.below(4), 2 + r.below(30));
            } else {
                w.short_rep();
            }
        }
        // The last operation may run past target, so the comparisons below use the real output
        // size.
        bytes s = w.finish();
        bytes got, ref;
        ASSERT_EQ(ours(s, w.out.size(), &got), 1) << "round " << round;
        ASSERT_EQ(got, w.out);
        ASSERT_TRUE(xz_decode(s, w.out.size(), ref));
        ASSERT_EQ(ref, w.out);
    }
}

TEST(Lzma, WrongExpectedLengthFails) {
    for (int k = 0; k < K_COUNT; k++) {
        bytes src = make(kind(k), 19584, 21);
        SCOPED_TRACE(kind_name(kind(k)));
        // With the end marker right after the data, one byte more meets the marker.
        EXPECT_EQ(ours(xz_raw(src, 6, true, chd_dict(19584)), src.size() + 1), 0);
        // Without it, decoding well past the data needs input the stream does not have.
        EXPECT_EQ(ours(xz_raw(src, 6, false, chd_dict(19584)), src.size() + 4096), 0);
    }
    // All zeros are one literal and long matches: one byte short cuts a match.
    bytes zeros(19584, 0);
    EXPECT_EQ(ours(xz_raw(zeros, 6, false, chd_dict(19584)), zeros.size() - 1), 0);
}

// A truncated stream either fails or, when the decoder never needed the missing bytes,
// still gives exactly the original data.
TEST(Lzma, TruncatedStreamsFailOrNeedNoMissingByte) {
    for (int k = 0; k < K_COUNT; k++) {
        bytes src = make(kind(k), 4000, 8);
        bytes z = xz_raw(src, 6, false, chd_dict(19584));
        SCOPED_TRACE(kind_name(kind(k)));
        int whole = 0;
        for (size_t cut = 0; cut < z.size(); cut++) {
            bytes t(z.begin(), z.begin() + long(cut)), got;
            if (ours(t, src.size(), &got)) {
                ASSERT_EQ(got, src) << "cut at " << cut;
                whole++;
            }
        }
        // At most one shortened length may still decode in full; more would mean the decoder
        // accepts input that ends too early.
        EXPECT_LE(whole, 1);
    }
}

TEST(Lzma, OneStateServesHunksInTurn) {
    state_holder shared;
    bytes a = make(K_TEXT, 19584, 1), b = make(K_SECTORS, 19584, 2), c = make(K_RUNS, 7000, 3);
    bytes za = xz_raw(a, 6, false, chd_dict(19584)), zb = xz_raw(b, 0, false, chd_dict(19584)),
          zc = xz_raw(c, 9, false, chd_dict(19584));
    bytes bad = zb;
    // One flipped bit may or may not be noticed, so the result of decoding bad is ignored. What
    // counts is that zb decodes correctly right after it with the same state.
    bad[bad.size() / 2] ^= 0x40;
    // The second pass also covers going from the short hunk c back to a.
    for (int pass = 0; pass < 2; pass++) {
        bytes got;
        ASSERT_EQ(ours(za, a.size(), &got, shared.s), 1);
        EXPECT_EQ(got, a);
        ours(bad, b.size(), nullptr, shared.s); // a failed decode leaves nothing behind
        ASSERT_EQ(ours(zb, b.size(), &got, shared.s), 1);
        EXPECT_EQ(got, b);
        ASSERT_EQ(ours(zc, c.size(), &got, shared.s), 1);
        EXPECT_EQ(got, c);
    }
}

// Random damage: only the buffers are touched, and whatever we take to the full length
// liblzma decodes to the same bytes.
TEST(Lzma, CorruptedStreamsStayInsideTheirBuffers) {
    rng r{123};
    const int rounds = 500 * scale();
    std::vector<std::pair<bytes, size_t>> base;
    for (int k = 0; k < K_COUNT; k++) {
        bytes src = make(kind(k), 19584 / 4, u64(k) + 40);
        // Kinds with an odd number get an end marker, so damage also falls on streams that have
        // one.
        for (u32 pr : {0u, 6u})
            base.push_back({xz_raw(src, pr, k & 1, chd_dict(19584)), src.size()});
    }
    int accepted = 0;
    for (int i = 0; i < rounds; i++) {
        const auto &[orig, n] = base[r.below(u32(base.size()))];
        bytes s = damage(orig, r, 1);
        // One time in eight the wanted length is off by -32 to +31: 4864 to 4927 instead of 4896.
        size_t want = r.below(8) ? n : n + r.below(64) - 32;
        bytes got, ref;
        int ok = ours(s, want, &got);
        // A refusal is not compared with liblzma, since xz_prefix accepts a final match that runs
        // past the output and ours does not.
        if (ok) {
            accepted++;
            ASSERT_TRUE(xz_prefix(s, want, ref)) << "round " << i;
            ASSERT_EQ(got, ref) << "round " << i;
        }
    }
    // At least one damaged stream must be refused, so a decoder that accepts everything fails
    // here.
    EXPECT_LT(accepted, rounds);
}

} // namespace
