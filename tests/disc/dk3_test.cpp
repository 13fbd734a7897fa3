// DK3 ADPCM decoder: samples against ffmpeg's decoder, block layout and nibble order.
#include "disc/dk3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/fuzz_seed.h"
#include "tests/support/avi_writer.h"
#include "tests/support/subprocess.h"
#include "tests/support/tm1_enc.h"

namespace {

const char *const k_ffmpeg = "/usr/bin/ffmpeg";

// A two-tone stereo signal well inside 16 bits, so no predictor leaves its range.
std::vector<s16> signal(u32 frames, u32 seed) {
    std::vector<s16> s(2 * size_t(frames));
    for (u32 i = 0; i < frames; i++) {
        double t = double(i + seed * 1000);
        s[2 * i] = s16(9000 * std::sin(t * 0.031) + 3000 * std::sin(t * 0.27));
        s[2 * i + 1] = s16(8000 * std::sin(t * 0.019 + 1.0) - 2500 * std::sin(t * 0.41));
    }
    return s;
}

TEST(Dk3, SamplesMatchFfmpeg) {
    ASSERT_EQ(access(k_ffmpeg, X_OK), 0)
        << "ffmpeg is needed as the reference decoder (tools/setup.sh installs it)";
    const u32 block_frames = 256, blocks_per_chunk = 3, chunks = 4;
    const u32 block_bytes = 17 + dk3_block_data_bytes(block_frames);
    std::vector<s16> pcm = signal(block_frames * blocks_per_chunk * chunks, 1);
    avi_layout lay;
    lay.width = 16;
    lay.height = 16;
    lay.audio = true;
    lay.format_tag = 0x62;
    lay.channels = 2;
    lay.sample_rate = 22050;
    lay.bits = 4;
    lay.block_align = u16(block_bytes);
    lay.bytes_per_sec = 22050 * block_bytes / block_frames;
    std::vector<avi_chunk> list;
    std::vector<std::vector<u8>> audio;
    for (u32 c = 0; c < chunks; c++) {
        avi_chunk a;
        a.audio = true;
        for (u32 b = 0; b < blocks_per_chunk; b++) {
            size_t at = 2 * size_t(block_frames) * (c * blocks_per_chunk + b);
            std::vector<u8> blk = dk3_encode_block(&pcm[at], block_frames);
            a.data.insert(a.data.end(), blk.begin(), blk.end());
        }
        audio.push_back(a.data);
        if (c < 3) fuzz_seed_write("dk3", "chunk" + std::to_string(c), a.data);
        avi_chunk v;
        tm1_encoder enc;
        tm1_enc_params p;
        p.width = 16;
        p.height = 16;
        v.data = enc.frame(p);
        list.push_back(v);
        list.push_back(a);
    }
    scratch_dir dir("dk3");
    ASSERT_TRUE(avi_write_file(dir / "x.avi", lay, list));
    subprocess_result r = subprocess_run(
        k_ffmpeg, {"-v", "error", "-i", dir / "x.avi", "-map", "0:a", "-f", "s16le", "-"},
        {"PATH=/usr/bin:/bin"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;

    std::vector<s16> ours;
    for (const auto &a : audio) {
        u32 n = dk3_chunk_frames(a.data(), u32(a.size()));
        EXPECT_EQ(n, block_frames * blocks_per_chunk);
        std::vector<s16> out(2 * size_t(n));
        dk3_stats st{};
        EXPECT_EQ(dk3_decode_chunk(a.data(), u32(a.size()), out.data(), n, &st), n);
        EXPECT_EQ(st.blocks, blocks_per_chunk);
        EXPECT_EQ(st.clipped, 0u);
        ours.insert(ours.end(), out.begin(), out.end());
    }
    ASSERT_EQ(r.out.size(), ours.size() * 2);
    const u8 *q = reinterpret_cast<const u8 *>(r.out.data());
    // ffmpeg gives an even frame the new difference where we give the average of the old and
    // the new one; the new one is what the odd frame after it uses. Everything else is equal.
    int bad = 0;
    for (size_t f = 0; f < ours.size() / 2 && bad < 5; f++) {
        int l = ours[2 * f], rr = ours[2 * f + 1];
        if (f % 2 == 0) {
            int sum = (l + rr) / 2, d = (ours[2 * f + 2] - ours[2 * f + 3]) / 2;
            l = s16(u16(sum + d));
            rr = s16(u16(sum - d));
        }
        int wl = s16(u16(q[4 * f] | q[4 * f + 1] << 8));
        int wr = s16(u16(q[4 * f + 2] | q[4 * f + 3] << 8));
        if (l != wl || rr != wr) {
            ADD_FAILURE() << "frame " << f << ": ours " << l << " " << rr << ", ffmpeg " << wl
                          << " " << wr;
            bad++;
        }
    }
    // The encoder follows the signal closely: a decoder that put nibbles in the wrong order
    // would not.
    double err = 0;
    for (size_t i = 0; i < ours.size(); i++) err += std::fabs(double(ours[i]) - pcm[i]);
    EXPECT_LT(err / double(ours.size()), 1500.0);
}

// A block header: frames, initial sum and difference predictors, their step indices.
std::vector<u8> block(u32 frames, s16 sum, s16 diff, u8 sum_index, u8 diff_index,
                      std::vector<u8> data) {
    std::vector<u8> b(16, 0);
    for (int i = 0; i < 4; i++) b[size_t(6 + i)] = u8(frames >> (8 * i));
    b[10] = u8(u16(sum)), b[11] = u8(u16(sum) >> 8);
    b[12] = u8(u16(diff)), b[13] = u8(u16(diff) >> 8);
    b[14] = sum_index, b[15] = diff_index;
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

std::vector<s16> decode(const std::vector<u8> &chunk, u32 capacity, dk3_stats *st = nullptr) {
    std::vector<s16> out(2 * size_t(capacity) + 2, 0x5555);
    u32 n = dk3_decode_chunk(chunk.data(), u32(chunk.size()), out.data(), capacity, st);
    EXPECT_EQ(out[2 * size_t(capacity)], 0x5555) << "written past the capacity";
    out.resize(2 * size_t(n));
    return out;
}

TEST(Dk3, NibbleOrderAndDifferenceAverage) {
    // Step 7 throughout (nibbles 0..3 and 8..11 lower the index, which stays 0): deltas 2, 6,
    // 4, -2, -4, 6 for the nibbles sum0 1, diff0 3, sum1 2, sum2 9, diff2 10, sum3 3.
    std::vector<u8> c = block(4, 1000, 100, 0, 0, {0x31, 0x92, 0x3A, 0});
    // sum 1002, 1006, 1004, 1010; diff 106 after frame 0 (frame 0 uses (100 + 106) / 2), 102
    // after frame 2 (frame 2 uses 104); odd frames use it as it is.
    const std::vector<s16> want = {1105, 899, 1112, 900, 1108, 900, 1112, 908};
    EXPECT_EQ(decode(c, 4), want);
    EXPECT_EQ(dk3_chunk_frames(c.data(), u32(c.size())), 4u);
    // Cut to the capacity.
    EXPECT_EQ(decode(c, 2), std::vector<s16>(want.begin(), want.begin() + 4));
}

TEST(Dk3, BlockLayoutAndLimits) {
    // A 1-frame block uses one data byte; the next block starts 18 bytes after it.
    std::vector<u8> one = block(1, 10, 0, 0, 0, {0x00, 0xEE});
    std::vector<u8> two = block(2, -300, 20, 5, 5, {0x11, 0x01, 0});
    std::vector<u8> chunk = one;
    chunk.insert(chunk.end(), two.begin(), two.end());
    EXPECT_EQ(dk3_chunk_frames(chunk.data(), u32(chunk.size())), 3u);
    std::vector<s16> all = decode(chunk, 8);
    std::vector<s16> first = decode(one, 8), second = decode(two, 8);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(std::vector<s16>(all.begin(), all.begin() + 2), first);
    EXPECT_EQ(std::vector<s16>(all.begin() + 2, all.end()), second);

    struct count_case {
        const char *name;
        std::vector<u8> chunk;
        u32 frames;
    };
    std::vector<u8> huge = block(4, 0, 0, 0, 0, {0, 0, 0, 0});
    std::vector<u8> h2 = block(0x100001, 0, 0, 0, 0, {});
    huge.insert(huge.end(), h2.begin(), h2.end());
    const count_case counts[] = {
        {"15 bytes", std::vector<u8>(15, 0), 0},
        {"a header only", block(8, 0, 0, 0, 0, {}), 8},
        {"a block over 0x100000 frames ends the count", huge, 4},
        {"exactly 0x100000", block(0x100000, 0, 0, 0, 0, {}), 0x100000},
    };
    for (const count_case &c : counts) {
        EXPECT_EQ(dk3_chunk_frames(c.chunk.data(), u32(c.chunk.size())), c.frames) << c.name;
    }
    std::vector<s16> out(64);
    EXPECT_EQ(dk3_decode_chunk(counts[0].chunk.data(), 15, out.data(), 32, nullptr), 0u);

    // Bytes past the chunk read as 0.
    std::vector<u8> header_only = block(8, 500, -40, 30, 12, {});
    std::vector<u8> padded = block(8, 500, -40, 30, 12, std::vector<u8>(7, 0));
    EXPECT_EQ(decode(header_only, 8), decode(padded, 8));
}

TEST(Dk3, StepIndexClampAndWideningPredictors) {
    struct index_case {
        u8 sum_index, diff_index;
    };
    const std::vector<u8> data = {0x7F, 0x3C, 0xA5, 0x0F, 0x61, 0x2E};
    std::vector<s16> at88 = decode(block(8, 0, 0, 88, 88, data), 8);
    const index_case cases[] = {{89, 88}, {88, 200}, {255, 255}};
    for (const index_case &c : cases) {
        EXPECT_EQ(decode(block(8, 0, 0, c.sum_index, c.diff_index, data), 8), at88)
            << int(c.sum_index) << " " << int(c.diff_index);
    }
    // The sum predictor is not clamped: 32767 + (32767 * 15 >> 3) = 94205 plays as its low 16
    // bits, 28669, and counts as out of range.
    dk3_stats st{};
    std::vector<s16> w = decode(block(1, 32767, 0, 88, 0, {0x07}), 1, &st);
    EXPECT_EQ(w, (std::vector<s16>{28669, 28669}));
    EXPECT_EQ(st.clipped, 1u);
    EXPECT_EQ(st.blocks, 1u);
    EXPECT_EQ(st.frames, 1u);
}

} // namespace
