// Test outputs: the picture hash against an FNV-1a written here, the hash lines of both forms
// (and the late form), BMP screenshots read back by ImageMagick and by the test, the
// screenshot period and the memory dumps.
#include "host/shots.h"

#include "host/file.h"
#include "host/frame.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"

#include "tests/support/subprocess.h"
#include "tests/support/test_args.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// FNV-1a over 32-bit units, written the long way: the prime is 2^40 + 0x1b3.
u64 fnv_units(const std::vector<u32> &px) {
    u64 h = 14695981039346656037ull;
    for (u32 p : px) {
        h ^= static_cast<u64>(p);
        h = (h << 40) + h * 0x1b3u;
    }
    return h;
}

std::string hex16(u64 v) {
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

// Pictures of 7 x 3 dots: one for whole frames, another for in-between ones, both changing
// with the frame number.
std::vector<u32> s_full, s_between;
const u32 *test_source(float alpha, int *w, int *h) {
    std::vector<u32> &v = alpha < 1.0f ? s_between : s_full;
    v.assign(21, 0);
    for (u32 i = 0; i < 21; i++)
        v[i] = 0xFF000000u | (platform_frame_count() << 16) | (i << 8) | (alpha < 1.0f ? 0x55 : 0);
    *w = 7;
    *h = 3;
    return v.data();
}

std::vector<u32> picture_at(u32 frame, bool between) {
    std::vector<u32> v(21);
    for (u32 i = 0; i < 21; i++)
        v[i] = 0xFF000000u | (frame << 16) | (i << 8) | (between ? 0x55 : 0);
    return v;
}

class Shots : public ::testing::Test {
  protected:
    test_args cmdline;
    void SetUp() override {
        frame_reset_for_test();
        shots_reset_for_test();
        options_reset_for_test();
        platform_set_modes_for_test(1, 0);
        platform_set_renderer(nullptr, test_source);
    }
    void TearDown() override {
        shots_reset_for_test();
        platform_set_renderer(nullptr, nullptr);
        platform_set_modes_for_test(0, 0);
        frame_reset_for_test();
        options_reset_for_test();
    }
    void use_args(std::vector<std::string> a) { cmdline.set(std::move(a)); }
};

// "frames" N ends the run at the Nth frame wait, before that frame is drawn: the hash file
// holds the N - 1 frames drawn, and platform_shutdown has closed it complete.
[[noreturn]] void run_hashed_frames(const std::string &path) {
    static test_args a;
    a.set({"--frames=4", "--frame-hash=" + path});
    frame_hash_open();
    for (;;) platform_vsync();
}

TEST_F(Shots, FramesLimitHashesTheFramesDrawnBeforeIt) {
    // A forked child, so that it writes into this process's scratch folder. Where the child is
    // this program started again (Windows), it runs this test from its start: it is given the
    // parent's file through the environment.
    GTEST_FLAG_SET(death_test_style, "fast");
    scratch_dir dir("shots-frames");
    const char *given = std::getenv("BV_SHOTS_HASH_FILE");
    const std::string path = given ? given : dir / "h.txt";
    setenv("BV_SHOTS_HASH_FILE", path.c_str(), 1);
    EXPECT_EXIT(run_hashed_frames(path), testing::ExitedWithCode(0), "");
    unsetenv("BV_SHOTS_HASH_FILE");
    std::string want;
    for (u32 f = 1; f <= 3; f++)
        want += std::to_string(f) + " 7 3 " + hex16(fnv_units(picture_at(f, false))) + "\n";
    EXPECT_EQ(read_text_file(path), want);
}

TEST_F(Shots, PictureHashIsFnv1aOverWholeDots) {
    const u32 black = 0x00000000u, opaque = 0xFF000000u;
    EXPECT_EQ(frame_hash(&black, 1), 0xaf63bd4c8601b7dfull);
    EXPECT_EQ(frame_hash(&opaque, 1), 0xaf63bd3d3b01b7dfull);
    EXPECT_EQ(frame_hash(nullptr, 0), 0xcbf29ce484222325ull);
    std::vector<u32> px(704 * 512);
    u32 x = 12345;
    for (u32 &p : px) p = x = x * 1103515245u + 12345u;
    EXPECT_EQ(frame_hash(px.data(), static_cast<u32>(px.size())), fnv_units(px));
}

TEST_F(Shots, HashLinesForEveryFrameAndItsInBetweenPicture) {
    struct hash_case {
        const char *alpha; // null: not given
        bool late;
        bool between_lines;
    };
    const hash_case cases[] = {
        {"0.5", false, true}, {"0.5", true, true},     {"1.0", false, false},
        {"0", false, false},  {nullptr, false, false},
    };
    for (const hash_case &c : cases) {
        SCOPED_TRACE(std::string(c.alpha ? c.alpha : "none") + (c.late ? " late" : ""));
        scratch_dir dir("shots-hash");
        std::vector<std::string> a = {"--frame-hash=" + (dir / "h.txt")};
        if (c.alpha) a.push_back(std::string("--frame-hash-alpha=") + c.alpha);
        if (c.late) a.push_back("--frame-hash-late");
        use_args(a);
        frame_reset_for_test();
        shots_reset_for_test();
        frame_hash_open();
        for (int i = 0; i < 3; i++) platform_vsync();
        frame_hash_close();
        std::string want;
        for (u32 f = 1; f <= 3; f++) {
            std::string between =
                std::to_string(f) + " a 7 3 " + hex16(fnv_units(picture_at(f, true))) + "\n";
            // The late form asks for the in-between picture at the start of the next frame,
            // still under the frame's number: after frame 3 there is none yet.
            if (c.between_lines && c.late && f > 1)
                want += std::to_string(f - 1) + " a 7 3 " +
                        hex16(fnv_units(picture_at(f - 1, true))) + "\n";
            want += std::to_string(f) + " 7 3 " + hex16(fnv_units(picture_at(f, false))) + "\n";
            if (c.between_lines && !c.late) want += between;
        }
        EXPECT_EQ(read_text_file(dir / "h.txt"), want);
    }
}

std::string run_tool(const std::string &prog, const std::vector<std::string> &a) {
    subprocess_result r = subprocess_run(prog, a, {"PATH=/usr/bin:/bin"}, "/");
    EXPECT_EQ(r.status, 0) << prog << ": " << r.err;
    return r.out;
}

TEST_F(Shots, BmpIsReadBackByImageMagickAndByTheTest) {
    if (!file_exists("/usr/bin/identify")) GTEST_SKIP() << "ImageMagick is not installed";
    scratch_dir dir("shots-bmp");
    struct size_case {
        int w, h;
        u32 row; // bytes a row, padded
    };
    const size_case sizes[] = {{318, 3, 956}, {320, 224, 960}, {1, 1, 4}, {5, 2, 16}};
    for (const size_case &c : sizes) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::vector<u32> px(static_cast<size_t>(c.w) * c.h);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
                px[static_cast<size_t>(y) * c.w + x] = 0xAB000000u | (u32(x * 7 + 1) & 0xFF) << 16 |
                                                       (u32(y * 13 + 2) & 0xFF) << 8 |
                                                       (u32(x + y) & 0xFF);
        const std::string path = dir / "p.bmp";
        ASSERT_EQ(write_bmp(path.c_str(), px.data(), c.w, c.h), 1);
        std::string bmp = read_text_file(path);
        ASSERT_EQ(bmp.size(), 54u + c.row * c.h);
        if (c.w == 320) {
            EXPECT_EQ(bmp.size(), 215094u);
        }
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        // Rows bottom up, blue green red, zero padding.
        for (int y = 0; y < c.h; y++) {
            const u8 *row = reinterpret_cast<const u8 *>(bmp.data()) + 54 + c.row * (c.h - 1 - y);
            for (int x = 0; x < c.w; x++) {
                u32 p = px[static_cast<size_t>(y) * c.w + x];
                ASSERT_EQ(row[3 * x], p & 0xFF);
                ASSERT_EQ(row[3 * x + 1], (p >> 8) & 0xFF);
                ASSERT_EQ(row[3 * x + 2], (p >> 16) & 0xFF);
            }
            for (u32 k = 3 * c.w; k < c.row; k++) ASSERT_EQ(row[k], 0);
        }
        // A 40-byte information header is the Windows 3 form.
        EXPECT_EQ(run_tool("/usr/bin/identify", {"-format", "%m %w %h %z", path}),
                  "BMP3 " + std::to_string(c.w) + " " + std::to_string(c.h) + " 8");
        // ImageMagick's own decoding, as raw RGB rows from the top.
        std::string rgb = run_tool("/usr/bin/convert", {path, "-depth", "8", "rgb:-"});
        ASSERT_EQ(rgb.size(), px.size() * 3);
        for (size_t i = 0; i < px.size(); i++) {
            ASSERT_EQ(u8(rgb[3 * i]), (px[i] >> 16) & 0xFF) << i;
            ASSERT_EQ(u8(rgb[3 * i + 1]), (px[i] >> 8) & 0xFF) << i;
            ASSERT_EQ(u8(rgb[3 * i + 2]), px[i] & 0xFF) << i;
        }
    }
    const u32 one = 0;
    EXPECT_EQ(write_bmp((dir / "zero.bmp").c_str(), &one, 0, 1), 0);
    EXPECT_FALSE(file_exists((dir / "zero.bmp").c_str()));
    EXPECT_EQ(write_bmp((dir / "no/such/folder.bmp").c_str(), &one, 1, 1), 0);
}

TEST_F(Shots, ScreenshotsEveryPeriodNamedByFrame) {
    struct period_case {
        const char *every; // null: not given
        std::vector<std::string> files;
    };
    const period_case cases[] = {
        {nullptr, {"f000060.bmp", "f000120.bmp"}},
        {"0", {"f000060.bmp", "f000120.bmp"}},
        {"-5", {"f000060.bmp", "f000120.bmp"}},
        {"50", {"f000050.bmp", "f000100.bmp"}},
    };
    for (const period_case &c : cases) {
        SCOPED_TRACE(c.every ? c.every : "none");
        scratch_dir dir("shots-period");
        std::vector<std::string> a = {"--shots=" + dir.path};
        if (c.every) a.push_back(std::string("--shot-every=") + c.every);
        use_args(a);
        frame_reset_for_test();
        shots_reset_for_test();
        for (int i = 0; i < 125; i++) platform_vsync();
        for (int f = 1; f <= 125; f++) {
            char name[32];
            std::snprintf(name, sizeof name, "f%06d.bmp", f);
            bool want = false;
            for (const auto &n : c.files) want |= n == name;
            EXPECT_EQ(file_exists((dir / name).c_str()), want ? 1 : 0) << name;
        }
        std::string bmp = read_text_file(dir / c.files[0]);
        ASSERT_EQ(bmp.size(), 54u + 24u * 3u);
        EXPECT_EQ(u8(bmp[54 + 24 * 2 + 2]), std::stoi(c.files[0].substr(1, 6)) & 0xFF)
            << "the picture of that frame";
    }
    // Without "shots" there is no path.
    use_args({});
    shots_reset_for_test();
    EXPECT_EQ(shot_path(), nullptr);
}

TEST_F(Shots, MemoryDumpsOnceAtTheirFrame) {
    ASSERT_EQ(mem_init(), 1);
    mem_reset_for_test();
    struct region {
        const char *name;
        u32 addr, len;
    };
    const region regions[] = {
        {"lwram", 0x00200000, 1048576}, {"hwram", 0x06000000, 1048576},
        {"spe", 0x05C00000, 524288},    {"bge", 0x05E00000, 524288},
        {"cram", 0x05F00000, 4096},     {"bgeregs", 0x05F80000, 512},
    };
    for (const region &r : regions) {
        mem_w32(r.addr, 0x11223344u);
        mem_w8(r.addr + r.len - 1, 0x99);
        mem_w8(r.addr + r.len, 0x77); // just past the region: not dumped
    }
    scratch_dir dir("shots-dump");
    use_args({"--dumpram=3," + dir.path});
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; i++) platform_vsync();
    EXPECT_FALSE(file_exists((dir / "lwram.bin").c_str()));
    platform_vsync();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "RAM dumped at frame 3\n");
    for (const region &r : regions) {
        SCOPED_TRACE(r.name);
        std::string b = read_text_file(dir / (std::string(r.name) + ".bin"));
        ASSERT_EQ(b.size(), r.len);
        EXPECT_EQ(b.substr(0, 4), std::string("\x11\x22\x33\x44", 4)) << "big-endian as stored";
        EXPECT_EQ(u8(b[r.len - 1]), 0x99);
        file_remove((dir / (std::string(r.name) + ".bin")).c_str());
    }
    for (int i = 0; i < 3; i++) platform_vsync();
    EXPECT_FALSE(file_exists((dir / "hwram.bin").c_str())) << "one dump a run";

    // Frame 0 never comes; a folder that does not exist is skipped silently.
    for (const std::string &v :
         {std::string("0,") + dir.path, std::string("2,") + dir.path + "/no"}) {
        SCOPED_TRACE(v);
        use_args({"--dumpram=" + v});
        frame_reset_for_test();
        shots_reset_for_test();
        testing::internal::CaptureStderr();
        for (int i = 0; i < 3; i++) platform_vsync();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(file_exists((dir / "lwram.bin").c_str()));
        EXPECT_EQ(err, v[0] == '0' ? "" : "RAM dumped at frame 2\n");
    }
}

// Several frames, in rising order: each dump is named by its frame, and a frame not after the
// one before it is named once and left out.
TEST_F(Shots, MemoryDumpsAtEachOfSeveralFramesNamedByFrame) {
    ASSERT_EQ(mem_init(), 1);
    mem_reset_for_test();
    scratch_dir dir("shots-dumps");
    use_args({"--dumpram=2:5:4:7," + dir.path});
    frame_reset_for_test();
    shots_reset_for_test();
    testing::internal::CaptureStderr();
    for (u32 f = 1; f <= 8; f++) {
        mem_w32(0x06000000u, 0xA0000000u + f); // the frame's own mark, seen by that frame's dump
        platform_vsync();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "options: dumpram frame 4 is not after the one before or past 256 frames (left "
              "out)\nRAM dumped at frame 2\nRAM dumped at frame 5\nRAM dumped at frame 7\n");
    for (u32 f = 1; f <= 8; f++) {
        SCOPED_TRACE(f);
        const std::string hw = read_text_file(dir / ("hwram-" + std::to_string(f) + ".bin"));
        if (f != 2 && f != 5 && f != 7) {
            EXPECT_TRUE(hw.empty());
            continue;
        }
        ASSERT_EQ(hw.size(), 1048576u);
        EXPECT_EQ(hw.substr(0, 4), std::string("\xA0\x00\x00", 3) + static_cast<char>(f));
        EXPECT_EQ(read_text_file(dir / ("bgeregs-" + std::to_string(f) + ".bin")).size(), 512u);
    }
    EXPECT_FALSE(file_exists((dir / "hwram.bin").c_str())) << "one frame's names only";
}

} // namespace
