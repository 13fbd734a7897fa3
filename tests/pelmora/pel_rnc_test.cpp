// RNC unpacking: the CRC, tiny blocks spelled out bit by bit, round trips through the test's
// own packer for both methods, every structural failure, and blocks read out of the cartridge
// image with their one warning.
#include "host/log.h"
#include "pelmora/pel_cart_local.h"
#include "tests/support/pel_cart.h"
#include "tests/support/pel_rnc_pack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Unpacks into a heap block of exactly cap bytes, so that a stray write shows.
u32 unpack(const rnc_bytes &block, u32 cap, rnc_bytes *out = nullptr) {
    u8 *dst = static_cast<u8 *>(std::malloc(cap ? cap : 1));
    u32 got = pel_rnc_unpack(block.data(), u32(block.size()), dst, cap);
    if (out) out->assign(dst, dst + (got ? got : 0));
    std::free(dst);
    return got;
}

int raw2(const rnc_bytes &stream, u32 want, rnc_bytes *out = nullptr) {
    u8 *dst = static_cast<u8 *>(std::malloc(want ? want : 1));
    int ok = pel_rnc2_raw(stream.data(), u32(stream.size()), dst, want);
    if (out) out->assign(dst, dst + (ok ? want : 0));
    std::free(dst);
    return ok;
}

rnc_bytes text(const char *s) {
    return rnc_bytes(s, s + std::strlen(s));
}

// A block around hand-made packed data whose CRC is that of the expected output.
rnc_bytes hand_block(int method, const rnc_bytes &packed, const char *want, u32 size = 0) {
    rnc_bytes w = text(want);
    return rnc_block_of(method, size ? size : u32(w.size()), rnc_crc_ref(w.data(), w.size()),
                        packed);
}

TEST(PelRnc, Crc16Arc) {
    const rnc_bytes check = text("123456789");
    EXPECT_EQ(pel_crc16(check.data(), check.size()), 0xBB3D);
    EXPECT_EQ(rnc_crc_ref(check.data(), check.size()), 0xBB3D);
    EXPECT_EQ(pel_crc16(nullptr, 0), 0);
    for (u32 seed = 1; seed < 20; seed++) {
        rnc_bytes b = pel_cart_random(seed * 37, seed);
        EXPECT_EQ(pel_crc16(b.data(), b.size()), rnc_crc_ref(b.data(), b.size())) << seed;
    }
}

// Method 1, "xyxyxy": a literal run of 2, a match 2 back of length 4, a closing run of 0.
// Bits in stream order (each number lowest bit first), packed into little-endian words:
//   00                       the two bits dropped at the start
//   11000 1000 0000 1000     literal-run table: 3 symbols, lengths 1, 0, 1 (codes 0 and 1)
//   01000 0000 1000          distance table: 2 symbols, symbol 1 has the 1-bit code 0
//   11000 0000 0000 1000     length table: 3 symbols, symbol 2 has the 1-bit code 0
//   0100000000000000         2 steps
//   1 0                      run: symbol 2 (code 1) and its extra bit 0 = 2, then "xy"
//   0                        distance: symbol 1 = 1, so 2 back
//   0 0                      length: symbol 2, extra bit 0 = 2, so 4
//   0                        run: symbol 0
// The first 67 bits fill words 0 to 4; the literal bytes follow word 4, whose last 13 bits
// carry the rest.
const rnc_bytes k_m1_xy = {0x8C, 0x80, 0x10, 0x10, 0x03, 0x20, 0x04, 0x00, 0x02, 0x00, 'x', 'y'};

// Method 2, "AAAAA": bit byte 0x10 = 00 (dropped) 0 (literal) 1000 (length 4) 0 (offset high
// 0); then 'A', the offset byte 0 (1 back), the bit byte 0xF0 = 1111 (end of chunk) 0 (the
// end), and the end marker's byte 0.
const rnc_bytes k_m2_a5 = {0x10, 'A', 0x00, 0xF0, 0x00};
// Method 2, "AB" with a go-on bit: 0x1F = 00 0 (literal 'A') 1111 (chunk end, byte 0) 1 (go
// on); 0x78 = 0 (literal 'B') 1111 (chunk end, byte 0) 0 (the end).
const rnc_bytes k_m2_ab = {0x1F, 'A', 0x00, 0x78, 'B', 0x00};

TEST(PelRnc, HandSpelledBlocks) {
    rnc_bytes out;
    EXPECT_EQ(unpack(hand_block(1, k_m1_xy, "xyxyxy"), 6, &out), 6u);
    EXPECT_EQ(out, text("xyxyxy"));
    EXPECT_EQ(unpack(hand_block(2, k_m2_a5, "AAAAA"), 5, &out), 5u);
    EXPECT_EQ(out, text("AAAAA"));
    EXPECT_EQ(unpack(hand_block(2, k_m2_ab, "AB"), 2, &out), 2u);
    EXPECT_EQ(out, text("AB"));
    // Bytes after the end marker and its 0 bit are not read.
    rnc_bytes trailing = k_m2_a5;
    trailing.resize(trailing.size() + 3, 0xFF);
    EXPECT_EQ(unpack(hand_block(2, trailing, "AAAAA"), 5), 5u);
    // The same streams without a header.
    EXPECT_EQ(raw2(rnc2_stream_of(rnc_crc_ref(out.data(), 2), k_m2_ab), 2), 1);

    // Method 1 with 3 steps: after the output is full a third step still wants a match.
    rnc_bytes three = k_m1_xy;
    three[6] = 0x06;
    EXPECT_EQ(unpack(hand_block(1, three, "xyxyxy"), 6), 0u);
    // Method 2 filling its output with "A" and then holding the literal 'B'.
    EXPECT_EQ(unpack(hand_block(2, k_m2_ab, "A", 1), 1), 0u);
    // The packer writes the same bits for these.
    EXPECT_EQ(rnc_pack2(text("AAAAA")), k_m2_a5);
}

// A corpus of shapes the two methods treat differently.
std::vector<rnc_bytes> corpus() {
    std::vector<rnc_bytes> c;
    c.push_back(text("Q"));
    c.push_back(rnc_bytes(70000, 0));
    c.push_back(pel_cart_random(5000, 3));
    c.push_back(pel_cart_random(200000, 4)); // long literal runs
    rnc_bytes reps;
    for (int i = 0; i < 30000; i++) reps.push_back(u8("abababcabcdab"[i % 13] + (i % 997 == 0)));
    c.push_back(reps); // short overlapping repeats
    rnc_bytes mixed(0x100000);
    rnc_bytes noise = pel_cart_random(mixed.size(), 9);
    for (size_t i = 0; i < mixed.size(); i++)
        mixed[i] = (i / 300) % 3 == 0 ? noise[i] : u8((i * 7 / 5) & 0x3F);
    c.push_back(mixed); // exactly 0x100000 bytes
    return c;
}

TEST(PelRnc, RoundTripsBothMethods) {
    std::vector<rnc_bytes> c = corpus();
    struct form {
        int method;
        rnc_pack_opts o;
    };
    std::vector<form> forms = {{1, {}}, {2, {}}};
    forms.push_back({1, {}});
    forms.back().o.max_steps = 2; // a chunk per match
    forms.push_back({1, {}});
    forms.back().o.matches = false;
    forms.push_back({2, {}});
    forms.back().o.go_on_every = 7;
    forms.push_back({2, {}});
    forms.back().o.matches = false;
    for (size_t i = 0; i < c.size(); i++)
        for (size_t f = 0; f < forms.size(); f++) {
            SCOPED_TRACE(testing::Message() << "item " << i << " form " << f);
            const rnc_bytes &in = c[i];
            rnc_bytes block = rnc_block(forms[f].method, in, forms[f].o);
            EXPECT_EQ(pel_rnc_size(block.data(), u32(block.size())), in.size());
            rnc_bytes out;
            ASSERT_EQ(unpack(block, u32(in.size()), &out), in.size());
            EXPECT_TRUE(out == in);
            if (forms[f].method == 2) {
                EXPECT_EQ(raw2(rnc2_stream(in, forms[f].o), u32(in.size()), &out), 1);
                EXPECT_TRUE(out == in);
            }
        }
    // A roomier destination is fine; the result is still the block's size.
    rnc_bytes block = rnc_block(1, c[2]);
    EXPECT_EQ(unpack(block, u32(c[2].size()) + 100), c[2].size());
}

TEST(PelRnc, StructuralFailuresGiveZeroSilently) {
    const rnc_bytes in = pel_cart_random(3000, 5);
    const rnc_bytes b1 = rnc_block(1, in), b2 = rnc_block(2, in);
    const u32 n = u32(in.size());
    auto with = [](rnc_bytes b, size_t at, std::initializer_list<u8> v) {
        for (u8 x : v) b[at++] = x;
        return b;
    };
    auto packed_size = [&](const rnc_bytes &b, u32 size) {
        rnc_bytes r(b);
        r[8] = u8(size >> 24), r[9] = u8(size >> 16), r[10] = u8(size >> 8), r[11] = u8(size);
        r.resize(18 + size);
        return r;
    };
    auto unpacked_size = [&](const rnc_bytes &b, u32 size) {
        return with(b, 4, {u8(size >> 24), u8(size >> 16), u8(size >> 8), u8(size)});
    };
    struct row {
        const char *what;
        rnc_bytes block;
        u32 cap;
    };
    const rnc_bytes empty_tables = rnc_block_of(1, 4, 0, rnc_bytes(16, 0));
    const rnc_bytes early_match = hand_block(2, {0x30, 0x00, 0x00}, "xx"); // 110: 1 back at 0
    std::vector<row> rows = {
        {"shorter than a header", rnc_bytes(b1.begin(), b1.begin() + 17), n},
        {"magic", with(b1, 0, {'R', 'N', 'D'}), n},
        {"method 0", with(b1, 3, {0}), n},
        {"method 3", with(b2, 3, {3}), n},
        {"size 0", unpacked_size(b1, 0), n},
        {"capacity one short", b1, n - 1},
        {"packed size past the block", rnc_bytes(b2.begin(), b2.end() - 1), n},
        {"method 1 cut short", packed_size(b1, u32(b1.size()) - 18 - 40), n},
        {"method 2 cut short", packed_size(b2, u32(b2.size()) - 18 - 1), n},
        {"method 1 asked for more", unpacked_size(b1, n + 1), n + 1},
        {"method 2 asked for more", unpacked_size(b2, n + 1), n + 1},
        {"method 2 asked for less", unpacked_size(b2, n - 1), n},
        {"method 1 CRC", with(b1, 12, {u8(~b1[12])}), n},
        {"method 2 CRC", with(b2, 13, {u8(~b2[13])}), n},
        {"method 1 empty code table", empty_tables, 4},
        {"method 2 match before the start", early_match, 2},
        {"method 2 no end marker", hand_block(2, {0x00, 'A'}, "A"), 1},
    };
    v3d_warn_reset();
    testing::internal::CaptureStderr();
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(unpack(r.block, r.cap), 0u);
    }
    // Every cut of both blocks, with the packed size fixed to the cut.
    for (const rnc_bytes *b : {&b1, &b2})
        for (u32 len = 0; len + 18 < b->size(); len += 1 + len / 16) {
            SCOPED_TRACE(len);
            EXPECT_EQ(unpack(packed_size(*b, len), n), 0u);
        }
    EXPECT_EQ(pel_rnc_unpack(nullptr, 100, nullptr, 100), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PelRnc, SizeOfABlock) {
    const rnc_bytes b = rnc_block(2, text("hello"));
    EXPECT_EQ(pel_rnc_size(b.data(), 8), 5u);
    EXPECT_EQ(pel_rnc_size(b.data(), 7), 0u); // too short to hold the size
    EXPECT_EQ(pel_rnc_size(nullptr, 8), 0u);
    for (u8 m : {0, 3, 0x81}) {
        rnc_bytes c(b);
        c[3] = m;
        EXPECT_EQ(pel_rnc_size(c.data(), u32(c.size())), 0u) << int(m);
    }
    rnc_bytes c(b);
    c[0] = 'r';
    EXPECT_EQ(pel_rnc_size(c.data(), u32(c.size())), 0u);
}

TEST(PelRnc, HeaderlessMethod2Streams) {
    const rnc_bytes in = pel_cart_random(777, 6);
    const rnc_bytes s = rnc2_stream(in);
    rnc_bytes out;
    EXPECT_EQ(raw2(s, 777, &out), 1);
    EXPECT_TRUE(out == in);
    rnc_bytes bad_crc(s);
    bad_crc[5] ^= 1;
    rnc_bytes long_len(s);
    long_len[3]++;
    const rnc_bytes empty = rnc2_stream(rnc_bytes());
    const rnc_bytes junk_empty = rnc2_stream_of(0, {0x00}); // a literal with no byte
    EXPECT_EQ(raw2(bad_crc, 777), 0);
    EXPECT_EQ(raw2(long_len, 777), 0);                          // past the stream
    EXPECT_EQ(raw2(rnc_bytes(s.begin(), s.begin() + 9), 0), 0); // shorter than 10
    EXPECT_EQ(raw2(s, 776), 0);                                 // more than wanted
    EXPECT_EQ(raw2(s, 778), 0);                                 // less than wanted
    EXPECT_EQ(raw2(empty, 0), 1);                               // just the end marker
    EXPECT_EQ(raw2(junk_empty, 0), 0);
}

// Blocks out of the cartridge image.
class PelRncRom : public ::testing::Test {
  protected:
    pel_cart_bytes img = pel_cart_image(11);
    void SetUp() override {
        pel_rom_reset_for_test();
        v3d_warn_reset();
    }
    void TearDown() override { pel_rom_reset_for_test(); }
};

TEST_F(PelRncRom, UnpacksWithOneWarningAtMost) {
    const rnc_bytes small = pel_cart_random(4000, 1);
    rnc_bytes big(0x100000);
    for (size_t i = 0; i < big.size(); i++) big[i] = u8(i >> 9);
    const rnc_bytes b_small = rnc_block(1, small), b_big = rnc_block(2, big);
    pel_cart_put(&img, 0x1000, b_small);
    pel_cart_put(&img, 0x20000, b_big);
    rnc_bytes too_big = b_small;
    too_big[5] = 0x10, too_big[6] = 0, too_big[7] = 1; // 0x100001
    pel_cart_put(&img, 0x10000, too_big);
    rnc_bytes bad_crc = b_small;
    bad_crc[12] ^= 0x40;
    pel_cart_put(&img, 0x18000, bad_crc);
    // Packed data that would run 1 byte past the end, and a header 16 bytes before it.
    rnc_bytes past = rnc_block_of(2, 10, 0, rnc_bytes());
    const u32 past_at = PEL_CART_BYTES - 18 - 0x100;
    pel_cart_put32(&past, 8, 0x101);
    pel_cart_put(&img, past_at, past);
    pel_cart_put(&img, PEL_CART_BYTES - 16, {'R', 'N', 'C', 1, 0, 0, 0, 1});
    pel_cart_put(&img, 0x30000, {'R', 'N', 'C', 1, 0, 0, 0, 0}); // size 0
    pel_cart_put(&img, 0x30100, {'R', 'N', 'C', 7, 0, 0, 0, 8}); // method 7

    EXPECT_EQ(pel_rnc_rom(0x1000, nullptr), nullptr); // no image yet
    ASSERT_TRUE(pel_cart_install(img));

    testing::internal::CaptureStderr();
    u32 size = 0;
    u8 *p = pel_rnc_rom(0x1000, &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, small.size());
    EXPECT_EQ(std::memcmp(p, small.data(), size), 0);
    std::free(p);
    p = pel_rnc_rom(0x20000, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, big.data(), big.size()), 0);
    std::free(p);
    for (u32 at : {0x10000u, PEL_CART_BYTES - 16, 0x30000u, 0x30100u, 0x1001u, 0xFFFFFFF0u})
        EXPECT_EQ(pel_rnc_rom(at, &size), nullptr) << at;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    EXPECT_EQ(pel_rnc_rom(past_at, &size), nullptr);
    EXPECT_EQ(pel_rnc_rom(0x18000, &size), nullptr); // reported once a run: silent now
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: pelmora: the packed data at $3FFEEE does not unpack\n");
    v3d_warn_reset();
    testing::internal::CaptureStderr();
    EXPECT_EQ(pel_rnc_rom(0x18000, &size), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: pelmora: the packed data at $018000 does not unpack\n");
    // One byte less of packed data fits.
    pel_cart_put32(&img, past_at + 8, 0x100);
    ASSERT_TRUE(pel_cart_install(img));
    v3d_warn_reset();
    testing::internal::CaptureStderr();
    EXPECT_EQ(pel_rnc_rom(past_at, &size), nullptr); // its data does not unpack, though
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: pelmora: the packed data at $3FFEEE does not unpack\n");
}

// Valid inputs for the fuzzer's seed corpus: a selector byte (even: a whole block, odd: a
// header-less method-2 stream), the destination size as 4 bytes little-endian, the input.
TEST(PelRnc, WritesFuzzSeeds) {
    const char *dir = std::getenv("BV_FUZZ_CORPUS_DIR");
    if (!dir || !*dir) GTEST_SKIP() << "BV_FUZZ_CORPUS_DIR not set: no seed corpus written";
    std::string out = std::string(dir) + "/pel_rnc";
    std::filesystem::create_directories(out);
    int k = 0;
    auto seed = [&](u8 sel, const rnc_bytes &in, const rnc_bytes &data) {
        rnc_bytes s(5 + data.size());
        s[0] = sel, s[1] = u8(in.size()), s[2] = u8(in.size() >> 8), s[3] = u8(in.size() >> 16);
        std::memcpy(s.data() + 5, data.data(), data.size());
        std::ofstream(out + "/seed" + std::to_string(k++), std::ios::binary)
            .write(reinterpret_cast<const char *>(s.data()), std::streamsize(s.size()));
    };
    for (u32 i = 0; i < 6; i++) {
        rnc_bytes in = pel_cart_random(50 + 300 * i, i);
        for (size_t j = 0; j < in.size(); j++)
            if ((j / 40) % 2) in[j] = u8(j % 5);
        seed(0, in, rnc_block(1, in));
        seed(2, in, rnc_block(2, in));
        seed(1, in, rnc2_stream(in));
    }
    seed(0, text("xyxyxy"), hand_block(1, k_m1_xy, "xyxyxy"));
    seed(1, text("AB"), rnc2_stream_of(rnc_crc_ref(text("AB").data(), 2), k_m2_ab));
}

} // namespace
