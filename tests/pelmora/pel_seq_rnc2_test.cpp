// Timed method-2 unpacking: the bytes against the module's checked decoder over a packer
// corpus, the time of hand-spelled streams worked out step by step, the two copy-cost
// variants, the output limit, and the streams that end at once.
#include "host/mem.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_seq_local.h"
#include "tests/support/fuzz_seed.h"
#include "tests/support/pel_cart.h"
#include "tests/support/pel_rnc_pack.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <vector>

namespace {

constexpr u32 HAND = 0x200000;   // hand-spelled streams, 0x100 apart
constexpr u32 CORPUS = 0x280000; // packer streams
constexpr u8 UNTOUCHED = 0xC7;

// Bits in bit bytes, highest first, with whole bytes between them where the reader takes them:
// a new bit byte goes at the end of the stream when a bit finds the current one full.
struct bit_writer {
    std::vector<u8> s{0};
    size_t at = 0;
    int used = 2; // the first byte's two highest bits are skipped
    void bits(std::initializer_list<int> v) {
        for (int b : v) {
            if (used == 8) {
                at = s.size();
                s.push_back(0);
                used = 0;
            }
            if (b) s[at] |= u8(0x80 >> used);
            used++;
        }
    }
    void byte(u8 b) { s.push_back(b); }
};

double copy_v1(double l, u32 d) {
    return d ? 32 + 12 * l + 34 : 32 + 8 * l + 44;
}
double copy_v0(u32 l, u32 d) {
    const double half = l / 2;
    return 24 + (l & 1 ? 56 : 46) + 10 * (half - 1) + (d ? 24 * half + 10 : 16 * half + 16);
}

struct hand_stream {
    std::vector<u8> bytes;
    double fixed;                            // every cost but the copies
    std::vector<std::pair<u32, u32>> copies; // length, offset of each match
    double time(int variant) const {
        double t = fixed;
        for (auto [l, d] : copies) t += variant ? copy_v1(l, d) : copy_v0(l, d);
        return t;
    }
};

double sum(std::initializer_list<double> v) {
    double t = 0;
    for (double x : v) t += x;
    return t;
}

std::vector<hand_stream> hand_streams(void) {
    std::vector<hand_stream> out;
    {
        // The three bytes of the routine's shortest stream with a literal: 370 cycles.
        out.push_back({{0x1E, 0x41, 0x00}, sum({34, 36, 28, 24, 24, 40, 8, 176}), {}});
    }
    {
        // A literal, a match of 5 at distance 1 with the one-bit offset; the end mark's first
        // bit fetches its byte.
        bit_writer w;
        w.bits({0});
        w.byte('A');
        w.bits({1, 0, 1, 0, 0});
        w.byte(0x00);
        w.bits({1, 1, 1, 1});
        w.byte(0x00);
        w.bits({0});
        EXPECT_EQ(w.s, (std::vector<u8>{0x14, 'A', 0x00, 0xF0, 0x00}));
        out.push_back(
            {w.s,
             sum({34, 36, 28, 22, 16, 10, 12, 10, 8, /* end */ 14, 52, 24, 24, 40, 8, 176}),
             {{5, 0}}});
    }
    {
        // A literal run of 12 bytes (its second count bit fetches), then a match of 6 whose
        // offset's first bit fetches, with the high part 0x100.
        bit_writer w;
        w.bits({1, 0, 1, 1, 1, 0, 0, 0, 0});
        for (int i = 0; i < 12; i++) w.byte(u8(0x30 + i));
        w.bits({1, 0, 0, 1, 0, 1, 1, 0});
        w.byte(0x05);
        w.bits({1, 1, 1, 1});
        w.byte(0x00);
        w.bits({0});
        EXPECT_EQ(w.s[0], 0x2E);
        EXPECT_EQ(w.s[1], 0x12);
        EXPECT_EQ(w.s[14], 0xDE);
        out.push_back({w.s,
                       sum({34,
                            14,
                            28,
                            22,
                            16,
                            36,
                            26,
                            50,
                            26,
                            26,
                            22,
                            58 + 58 + 62 + 10,
                            /* match */ 14,
                            28,
                            22,
                            16,
                            36,
                            8,
                            36,
                            20,
                            16,
                            22,
                            22,
                            8,
                            /* end */ 14,
                            28,
                            24,
                            24,
                            40,
                            8,
                            176}),
                       {{6, 0x105}}});
    }
    {
        // Matches of 3, 11 and 9 with the three long offset forms, a literal pair, a literal
        // whose next bit fetches a byte whose top bit is a literal, a chunk end, and an end
        // whose y bit fetches.
        bit_writer w;
        w.bits({1, 1, 1, 0, 1, 0, 0, 1}); // length 3; offset p 1, q 0, s 0 (fetch), o 1
        w.byte(0x10);
        w.bits({1, 1, 1, 1});
        w.byte(0x03);            // length 11
        w.bits({1, 1, 1, 0, 1}); // p 1, q 1, s 1 (fetch), t 0, w 1
        w.byte(0x20);
        w.bits({1, 1, 1, 1});
        w.byte(0x01);               // length 9
        w.bits({1, 0, 1, 1, 0, 1}); // p 1, q 0 (fetch), s 1, t 1, w 0, z 1
        w.byte(0x30);
        w.bits({0});
        w.byte(0x61);
        w.bits({0});
        w.byte(0x62);
        w.bits({0});
        w.byte(0x63);
        w.bits({0}); // fetches: a literal
        w.byte(0x64);
        w.bits({1, 1, 1, 1});
        w.byte(0x00);
        w.bits({1}); // the end of a chunk
        w.bits({1, 1, 1, 1});
        w.byte(0x00);
        w.bits({0});
        EXPECT_EQ(w.s, (std::vector<u8>{0x3A, 0x7F, 0x10, 0x03, 0xBF, 0x20, 0x01, 0x68, 0x30, 0x61,
                                        0x62, 0x63, 0x7F, 0x64, 0x00, 0xC0, 0x00}));
        out.push_back({w.s,
                       sum({34,
                            /* 3 */ 14,
                            28,
                            24,
                            24,
                            10,
                            12,
                            20,
                            40,
                            36,
                            4,
                            22,
                            8,
                            /* 11 */ 14,
                            28,
                            24,
                            24,
                            38,
                            12,
                            20,
                            40,
                            22,
                            24,
                            32,
                            8,
                            /* 9 */ 14,
                            28,
                            24,
                            24,
                            38,
                            12,
                            44,
                            16,
                            22,
                            24,
                            30,
                            4,
                            22,
                            8,
                            /* pair */ 50,
                            /* literal, fetched literal */ 36,
                            42,
                            /* chunk end */ 14,
                            28,
                            24,
                            24,
                            40,
                            10,
                            /* end */ 14,
                            52,
                            24,
                            24,
                            40,
                            8,
                            176}),
                       {{3, 0x310}, {11, 0x620}, {9, 0xB30}}});
    }
    {
        // Three literal pairs, then a first bit that fetches a literal; no matches.
        bit_writer w;
        for (int i = 0; i < 7; i++) {
            w.bits({0});
            w.byte(u8('a' + i));
        }
        w.bits({1, 1, 1, 1});
        w.byte(0x00);
        w.bits({0});
        out.push_back({w.s, sum({34, 50, 50, 50, 14, 42, 14, 28, 24, 24, 40, 8, 176}), {}});
    }
    {
        // The end mark alone.
        out.push_back({{0x3C, 0x00}, sum({34, 14, 28, 24, 24, 40, 8, 176}), {}});
    }
    return out;
}

struct corpus_item {
    std::vector<u8> data;
    u32 offset;
    bool matches;
    int kind; // corpus_data's kind, 0 to 4
    std::vector<u8> stream;
};

std::vector<u8> corpus_data(int k) {
    std::mt19937 rng(u32(k) + 1);
    std::vector<u8> d;
    switch (k % 5) {
    case 0: // random: mostly literals
        d.resize(200 + 300 * size_t(k));
        for (u8 &b : d) b = u8(rng());
        break;
    case 1: // long runs: long matches at distance 1
        for (int i = 0; i < 40; i++) d.insert(d.end(), 10 + rng() % 200, u8(rng()));
        break;
    case 2: // a picture-like tile stream
        d.resize(0x7000);
        for (size_t i = 0; i < d.size(); i++) d[i] = u8((i / 32 + (i & 3) * (rng() % 3)) * 17);
        break;
    case 3: // words from a small vocabulary: far offsets
        for (int i = 0; i < 900; i++) {
            const u32 w = rng() % 300;
            for (int j = 0; j < 5; j++) d.push_back(u8('a' + (w * 7 + u32(j) * w) % 26));
        }
        break;
    default: // a few bytes
        d.resize(1 + size_t(k) % 7);
        for (u8 &b : d) b = u8(rng());
    }
    return d;
}

// A second reckoning of the time, from the cost table alone: its own reader over the image's
// bytes reports for every bit whether it fetched, and only the output count is kept.
struct ref_reader {
    const pel_cart_bytes *img;
    u64 pos;
    u32 buf = 0;
    int left = 0;
    u32 take(void) {
        const u32 b = pos < img->size() ? (*img)[size_t(pos)] : 0;
        pos++;
        return b;
    }
    // The bit, and in fetched whether the buffer had to be refilled for it.
    u32 bit(bool *fetched) {
        *fetched = left == 0;
        if (*fetched) {
            buf = take();
            left = 8;
        }
        return (buf >> --left) & 1;
    }
};

double ref_time(const pel_cart_bytes &img, u32 offset, int variant) {
    ref_reader r{&img, u64(offset) + 10};
    r.buf = r.take();
    if (r.pos > 0x40000F) return 210;
    r.left = 6;
    double t = 34;
    u64 out = 0;
    bool f = false;
    auto costed = [&](double c) {
        const u32 b = r.bit(&f);
        t += c + (f ? 24 : 0);
        return b;
    };
    auto offset_of = [&](void) -> u32 {
        u32 h = 0;
        if (costed(12)) {
            const u32 q = costed(20), s = costed(16);
            if (s) {
                const u32 rr = 4 + 2 * q + costed(22);
                if (costed(24)) {
                    t += 32;
                    h = rr;
                } else {
                    h = 2 * rr + costed(30);
                    t += 4 + 22;
                }
            } else if (q) {
                h = 1;
                t += 22 + 22;
            } else {
                h = 2 + costed(36);
                t += 4 + 22;
            }
        } else {
            t += 10;
        }
        t += 8;
        return h * 256 + r.take();
    };
    auto copy_of = [&](u32 l, u32 d) {
        t += variant ? copy_v1(l, d) : copy_v0(l, d);
        out += l;
    };
    while (r.pos <= 0x40000F && out <= 0xFFFFF) {
        bool fetched;
        u32 b = r.bit(&fetched);
        if (!fetched && !b) { // a literal; the next bit decides the pairing
            r.take();
            out++;
            b = r.bit(&fetched);
            if (!fetched && !b) {
                r.take();
                out++;
                t += 50;
                continue;
            }
            t += 36;
        } else {
            t += 14;
        }
        u32 x, y;
        if (fetched) { // the end mark of the buffer: the fetched byte's top bit decides
            if (!b) {
                r.take();
                out++;
                t += 42;
                continue;
            }
            x = r.bit(&f);
            y = r.bit(&f);
            t += 52;
        } else {
            bool f1, f2;
            x = r.bit(&f1);
            y = r.bit(&f2);
            t += f1 || f2 ? 52 : 28;
        }
        if (x == 0) {
            t += 22;
            if (!costed(16)) {
                t += 10;
                const u32 d = offset_of();
                copy_of(4 + y, d);
            } else if (const u32 q = costed(36); y && q) {
                u32 n = 0;
                for (int i = 0; i < 4; i++) n = 2 * n + costed(26);
                t += 22 + 58.0 * (n + 2) + 62 + 10;
                for (u32 i = 0; i < 4 * (n + 3); i++) r.take();
                out += 4 * (n + 3);
            } else {
                t += 8;
                const u32 d = offset_of();
                copy_of(6 + 2 * y + q, d);
            }
        } else if (t += 24; y == 0) {
            t += 18;
            copy_of(2, r.take());
        } else if (!costed(24)) {
            t += 10;
            const u32 d = offset_of();
            copy_of(3, d);
        } else if (const u32 k = r.take(); k) {
            t += 38;
            const u32 d = offset_of();
            copy_of(k + 8, d);
        } else {
            const u32 go_on = r.bit(&f);
            t += (f ? 50 : 40) + (go_on ? 10 : 8);
            if (!go_on) break;
        }
    }
    return t + 176;
}

class PelSeqRnc2 : public ::testing::Test {
  protected:
    static pel_cart_bytes s_img;
    static std::vector<hand_stream> s_hand;
    static std::vector<corpus_item> s_corpus;
    static void SetUpTestSuite() {
        s_img = pel_cart_image(0);
        s_hand = hand_streams();
        for (size_t i = 0; i < s_hand.size(); i++)
            pel_cart_put(&s_img, HAND + 0x100 * u32(i) + PEL_RNC2_RAW_HEADER, s_hand[i].bytes);
        u32 at = CORPUS;
        for (int k = 0; k < 20; k++) {
            rnc_pack_opts o;
            o.matches = k % 7 != 6;
            o.go_on_every = k % 3 == 1 ? 9 : 0;
            const std::vector<u8> d = corpus_data(k);
            const rnc_bytes s = rnc2_stream(d, o);
            pel_cart_put(&s_img, at, s);
            s_corpus.push_back({d, at, o.matches, k % 5, s});
            at += u32(s.size() + 16);
        }
    }
    settings_rec rec;
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        pel_rom_reset_for_test();
        ASSERT_TRUE(pel_cart_install(s_img));
    }
    void TearDown() override { pel_rom_reset_for_test(); }
};
pel_cart_bytes PelSeqRnc2::s_img;
std::vector<hand_stream> PelSeqRnc2::s_hand;
std::vector<corpus_item> PelSeqRnc2::s_corpus;

pel_ram g_ram;

TEST_F(PelSeqRnc2, BytesMatchTheCheckedDecoder) {
    for (const corpus_item &c : s_corpus) {
        SCOPED_TRACE(c.data.size());
        std::vector<u8> want(c.data.size());
        ASSERT_EQ(pel_rnc2_raw(pel_rom() + c.offset, PEL_ROM_BYTES - c.offset, want.data(),
                               u32(want.size())),
                  1);
        ASSERT_EQ(want, c.data);
        for (int variant = 0; variant < 2; variant++) {
            pel_ram_fill(&g_ram, 0, PEL_RAM_BYTES, UNTOUCHED);
            const u32 address = 0xFF8000 + u32(c.data.size() % 97);
            pel_seq_rnc2_into(&g_ram, c.offset, address, 0x10000, variant);
            for (size_t i = 0; i < want.size(); i++)
                ASSERT_EQ(pel_ram_r8(&g_ram, address + u32(i)), want[i]) << i;
            if (want.size() < 0x8000) {
                EXPECT_EQ(pel_ram_r8(&g_ram, address + u32(want.size())), UNTOUCHED);
            }
        }
    }
}

TEST_F(PelSeqRnc2, HandSpelledStreamsTakeTheirWorkedOutTime) {
    const u8 untouched = UNTOUCHED;
    for (size_t i = 0; i < s_hand.size(); i++) {
        SCOPED_TRACE(i);
        const hand_stream &h = s_hand[i];
        for (int variant = 0; variant < 2; variant++) {
            pel_ram_fill(&g_ram, 0, PEL_RAM_BYTES, untouched);
            EXPECT_EQ(pel_seq_rnc2_into(&g_ram, HAND + 0x100 * u32(i), 0xFF4000, 0x7000, variant),
                      h.time(variant))
                << variant;
        }
        if (h.copies.empty()) {
            EXPECT_EQ(h.time(0), h.time(1));
        }
    }
    EXPECT_EQ(s_hand[0].time(0), 370.0);
    // The shortest stream wrote its one literal; the end mark alone writes nothing.
    pel_ram_fill(&g_ram, 0, PEL_RAM_BYTES, untouched);
    pel_seq_rnc2_into(&g_ram, HAND, 0xFF4000, 0x7000, 0);
    EXPECT_EQ(pel_ram_r8(&g_ram, 0x4000), 0x41u);
    EXPECT_EQ(pel_ram_r8(&g_ram, 0x4001), untouched);
    pel_ram_fill(&g_ram, 0, PEL_RAM_BYTES, untouched);
    pel_seq_rnc2_into(&g_ram, HAND + 0x100 * u32(s_hand.size() - 1), 0xFF4000, 0x7000, 0);
    for (u32 a = 0; a < PEL_RAM_BYTES; a++) ASSERT_EQ(g_ram.b[a], untouched) << a;
    // The literal run's bytes and the repeated literal.
    pel_seq_rnc2_into(&g_ram, HAND + 0x100, 0xFF4000, 0x7000, 0);
    for (u32 k = 0; k < 6; k++) EXPECT_EQ(pel_ram_r8(&g_ram, 0x4000 + k), u32('A'));
    pel_seq_rnc2_into(&g_ram, HAND + 0x200, 0xFF4000, 0x7000, 0);
    for (u32 k = 0; k < 12; k++) EXPECT_EQ(pel_ram_r8(&g_ram, 0x4000 + k), 0x30 + k);
}

TEST_F(PelSeqRnc2, VariantsDifferExactlyWhenThereAreMatches) {
    for (const corpus_item &c : s_corpus) {
        SCOPED_TRACE(c.data.size());
        const double t0 = pel_seq_rnc2_into(&g_ram, c.offset, 0xFF0000, 0x10000, 0);
        const double t1 = pel_seq_rnc2_into(&g_ram, c.offset, 0xFF0000, 0x10000, 1);
        // Runs, tiles and words always hold matches; random bytes may or may not.
        if (!c.matches) {
            EXPECT_EQ(t0, t1);
        } else if (c.kind >= 1 && c.kind <= 3) {
            EXPECT_NE(t0, t1);
        }
    }
}

TEST_F(PelSeqRnc2, LimitStopsTheWritesNotTheTime) {
    const corpus_item &c = s_corpus[2]; // the 0x7000-byte tile stream
    ASSERT_EQ(c.data.size(), 0x7000u);
    for (int variant = 0; variant < 2; variant++) {
        pel_ram_fill(&g_ram, 0, PEL_RAM_BYTES, UNTOUCHED);
        const double whole = pel_seq_rnc2_into(&g_ram, c.offset, 0xFF1000, 0x7000, variant);
        pel_ram_fill(&g_ram, 0, PEL_RAM_BYTES, UNTOUCHED);
        const double cut = pel_seq_rnc2_into(&g_ram, c.offset, 0xFF1000, 0x2801, variant);
        EXPECT_EQ(cut, whole);
        for (u32 i = 0; i < 0x2801; i++) ASSERT_EQ(pel_ram_r8(&g_ram, 0x1000 + i), c.data[i]);
        for (u32 a = 0; a < PEL_RAM_BYTES; a++)
            if (a < 0x1000 || a >= 0x1000 + 0x2801) {
                ASSERT_EQ(g_ram.b[a], UNTOUCHED) << a;
            }
    }
}

TEST_F(PelSeqRnc2, StreamsPastTheImageEnd) {
    pel_ram_fill(&g_ram, 0, PEL_RAM_BYTES, UNTOUCHED);
    // The first byte's position already past the stop: nothing decoded.
    EXPECT_EQ(pel_seq_rnc2_into(&g_ram, 0x400005, 0xFF0000, 0x7000, 0), 210.0);
    EXPECT_EQ(pel_seq_rnc2_into(&g_ram, 0xFFFFFFF0u, 0xFF0000, 0x7000, 1), 210.0);
    for (u32 a = 0; a < PEL_RAM_BYTES; a++) ASSERT_EQ(g_ram.b[a], UNTOUCHED) << a;
    // One byte short of it: zeros read past the image are literals until the position passes.
    const double t = pel_seq_rnc2_into(&g_ram, 0x400004, 0xFF0000, 0x7000, 0);
    EXPECT_GT(t, 210.0);
    EXPECT_EQ(g_ram.b[0], 0);
}

TEST_F(PelSeqRnc2, TimeAgreesWithASecondReckoning) {
    for (int variant = 0; variant < 2; variant++) {
        for (const corpus_item &c : s_corpus)
            EXPECT_EQ(pel_seq_rnc2_into(&g_ram, c.offset, 0xFF0000, 0x10000, variant),
                      ref_time(s_img, c.offset, variant))
                << c.data.size() << " " << variant;
        for (size_t i = 0; i < s_hand.size(); i++)
            EXPECT_EQ(ref_time(s_img, HAND + 0x100 * u32(i), variant), s_hand[i].time(variant))
                << i;
        // Random tails of the image: whatever the bytes say, both agree.
        pel_cart_bytes img = s_img;
        std::mt19937 rng(u32(variant) + 5);
        for (u32 k = 0; k < 64; k++) {
            const u32 at = 0x3FF000 + 0x20 * k;
            for (u32 i = at; i < PEL_ROM_BYTES; i++) img[i] = u8(rng());
        }
        ASSERT_TRUE(pel_cart_install(img));
        for (u32 k = 0; k < 64; k++) {
            const u32 at = 0x3FF000 + 0x3F * k;
            EXPECT_EQ(pel_seq_rnc2_into(&g_ram, at, 0xFF0000, 0x100, variant),
                      ref_time(img, at, variant))
                << at;
        }
        ASSERT_TRUE(pel_cart_install(s_img));
    }
}

// The fuzzer's first inputs: a limit (two bytes, high first) and a variant byte, then the
// stream (the hand-spelled ones with the header bytes before them, as the image has them).
TEST_F(PelSeqRnc2, WritesFuzzSeeds) {
    auto seed = [](const std::string &name, u32 limit, int variant, const u8 *p, size_t n) {
        std::vector<u8> in = {u8(limit >> 8), u8(limit), u8(variant)};
        in.insert(in.end(), p, p + n);
        fuzz_seed_write("pel_seq_rnc2", name, in);
    };
    for (size_t i = 0; i < s_corpus.size(); i++) {
        const corpus_item &c = s_corpus[i];
        seed("corpus-" + std::to_string(i), 0xFFFF, int(i % 2), c.stream.data(), c.stream.size());
        // A limit inside the data, so the stop at the limit is met.
        seed("corpus-" + std::to_string(i) + "-cut", u32(c.data.size() / 2), int(i % 2),
             c.stream.data(), c.stream.size());
    }
    for (size_t i = 0; i < s_hand.size(); i++) {
        seed("hand-" + std::to_string(i), 0x7000, int(i % 2), pel_rom() + HAND + 0x100 * i,
             PEL_RNC2_RAW_HEADER + s_hand[i].bytes.size());
    }
}

} // namespace
