// Bad input: truncated and corrupted images and ISO file systems give their messages and
// zero-read sectors, never a crash.
#include "disc/disc_local.h"
#include "tests/support/chd_writer.h"
#include "tests/support/fuzz_seed.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_args.h"

#include "tests/support/corpus_scale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void write_bytes(const std::string &path, const std::string &bytes) {
    std::ofstream o(path, std::ios::binary);
    o.write(bytes.data(), std::streamsize(bytes.size()));
}

// Reads every file of the tree (their contents are not checked: only that reading is safe).
void read_everything(const std::string &dir_path, int depth = 0) {
    struct ent {
        std::string name;
        int is_dir;
    };
    std::vector<ent> kids;
    auto fn = [](const char *name, u32, u32, int is_dir, void *user) {
        static_cast<std::vector<ent> *>(user)->push_back({name, is_dir});
    };
    if (!disc_list_dir(dir_path.c_str(), fn, &kids)) return;
    for (const ent &e : kids) {
        std::string p = dir_path.empty() ? e.name : dir_path + "/" + e.name;
        if (e.is_dir) {
            if (depth < 16) read_everything(p, depth + 1);
            continue;
        }
        u32 len = 0;
        // A damaged record can claim a huge size; reading it whole is only tried when small.
        s64 size = disc_file_size(p.c_str());
        if (size >= 0 && size < (64 << 20)) std::free(disc_read_file(p.c_str(), &len));
        u8 part[100];
        disc_read_file_part(p.c_str(), 1000, part, sizeof part);
    }
}

class DiscBad : public ::testing::Test {
  protected:
    scratch_dir dir{"disc-bad"};
    std::string chd, bytes;
    std::string big = disc_fixture_bytes(200000, 5);
    void SetUp() override {
        if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";
        ASSERT_TRUE(
            disc_fixture_write_tree(dir / "src", {{"DATA/BIG.BIN", big}, {"A.TXT", "hello"}}));
        std::string err;
        chd = disc_fixture_make(dir / "t.chd", dir / "src", {"--tone", "1"}, &err);
        ASSERT_FALSE(chd.empty()) << err;
        bytes = read_text_file(chd);
        ASSERT_GT(bytes.size(), 1000u);
    }
    void TearDown() override { disc_close(); }
};

TEST_F(DiscBad, TruncatedImages) {
    const size_t n = bytes.size();
    const size_t cuts[] = {0, 8, 60, 123, 124, 200, n / 4, n / 2, n - 1000, n - 1};
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        std::string p = dir / ("cut" + std::to_string(cut) + ".chd");
        write_bytes(p, bytes.substr(0, cut));
        testing::internal::CaptureStderr();
        int ok = disc_open(p.c_str());
        std::string log = testing::internal::GetCapturedStderr();
        if (!ok) {
            EXPECT_EQ(g_disc_img, nullptr);
            // A cut image is named as damaged or incomplete, or with the reader's reason.
            EXPECT_TRUE(log.find("disc: " + shown_path(p) + ": ") != std::string::npos ||
                        log.find("disc: " + shown_path(p) + " is damaged or incomplete (") !=
                            std::string::npos)
                << log;
            continue;
        }
        read_everything("");
        u8 sec[2352];
        for (u32 f = 0; f < 600; f += 7) disc_read_audio(f, sec, 1);
    }
}

// Damaged hunks: files keep their sizes and reading them stays safe.
TEST_F(DiscBad, CorruptedHunks) {
    std::string damaged = bytes;
    for (size_t at = damaged.size() / 3; at < damaged.size() * 2 / 3; at += 977)
        damaged[at] = char(damaged[at] ^ 0x5A);
    std::string p = dir / "damaged.chd";
    write_bytes(p, damaged);
    testing::internal::CaptureStderr();
    int ok = disc_open(p.c_str());
    testing::internal::GetCapturedStderr();
    if (!ok) GTEST_SKIP() << "the damage hit the directory";
    u32 len = 0;
    u8 *got = disc_read_file("DATA/BIG.BIN", &len);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(len, big.size());
    // Blocks in undamaged hunks still read right; the damaged ones read as something else
    // (zeros where a hunk no longer decodes).
    int same = 0, blocks = 0;
    for (u32 at = 0; at < len; at += 2048, blocks++) {
        u32 k = len - at < 2048 ? len - at : 2048;
        same += !std::memcmp(got + at, big.data() + at, k);
    }
    EXPECT_GT(same, 0);
    EXPECT_LT(same, blocks);
    std::free(got);
    read_everything("");
}

// A data track whose volume descriptor is damaged: the disc is refused with its message.
TEST_F(DiscBad, NoIsoFileSystem) {
    std::string iso = dir / "data.iso";
    std::string err;
    ASSERT_FALSE(disc_fixture_make(dir / "u.chd", dir / "src", {"--iso-out", iso}, &err).empty())
        << err;
    std::string raw = read_text_file(iso);
    raw[16 * 2048 + 1] = 'X';
    write_bytes(iso, raw);
    std::string p = disc_fixture_make(dir / "noiso.chd", "", {"--iso", iso}, &err);
    ASSERT_FALSE(p.empty()) << err;
    // The search of start-up keeps the problem text.
    fs::create_directories(dir / "f");
    fs::copy_file(p, dir / "f/velko3d-korvix-us.chd");
    test_args args;
    args.set({"--disc=" + (dir / "f")});
    testing::internal::CaptureStderr();
    EXPECT_EQ(disc_open(nullptr), 0);
    args.set({});
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("disc: no ISO 9660 volume descriptor"), std::string::npos) << log;
    EXPECT_EQ(log.find(" - US release"), std::string::npos) << log;
    EXPECT_EQ(std::string(disc_open_problem()),
              dir / "f/velko3d-korvix-us.chd" + ": no ISO 9660 file system on its data track");
    EXPECT_EQ(g_disc_img, nullptr);
    EXPECT_EQ(disc_region(), 0);
    EXPECT_EQ(disc_file_exists("A.TXT"), 0);
}

// Random damage to the directory sectors of a real ISO image: the tree builds or fails, and
// lookups of every original path stay safe. BV_CORPUS_SCALE multiplies the rounds.
TEST_F(DiscBad, DamagedDirectoryRecords) {
    std::string iso = dir / "d.iso";
    std::string err;
    ASSERT_FALSE(disc_fixture_make(dir / "v.chd", dir / "src", {"--iso-out", iso}, &err).empty());
    const std::string text = read_text_file(iso);
    const std::vector<u8> clean(text.begin(), text.end());
    // The ISO reader's fuzz input: the image from the root's directory record on.
    const size_t root_record = 16 * 2048 + 156;
    if (clean.size() > root_record)
        fuzz_seed_write("iso", "mkdisc", clean.data() + root_record,
                        std::min(clean.size() - root_record, size_t(48 * 2048)), 48 * 2048);
    // The directory tables' target takes the same form.
    if (clean.size() > root_record)
        fuzz_seed_write("gfs", "mkdisc", clean.data() + root_record,
                        std::min(clean.size() - root_record, size_t(40 * 2048)), 40 * 2048);
    // The directory sectors follow the descriptors; damage sectors 17 to 30.
    u32 seed = 99;
    const int rounds = 200 * test_corpus_scale();
    const char *paths[] = {"A.TXT", "DATA/BIG.BIN", "DATA", "", "DATA/../A.TXT"};
    for (int r = 0; r < rounds; r++) {
        std::vector<u8> m = clean;
        int flips = 1 + r % 16;
        for (int k = 0; k < flips; k++) {
            seed = seed * 1664525u + 1013904223u;
            size_t at = 17 * 2048 + (seed >> 8) % (14 * 2048);
            m[at] = u8(seed & 0xFF);
        }
        testing::internal::CaptureStderr();
        int ok = iso_build_with(disc_fixture_iso_read, &m, u32(m.size() / 2048));
        testing::internal::GetCapturedStderr();
        if (ok) {
            ASSERT_GT(iso_node_count(), 0u);
            for (const char *p : paths) iso_lookup(p);
            for (u32 i = 0; i < iso_node_count(); i++) {
                const iso_node *n = iso_node_at(int(i));
                ASSERT_LT(std::strlen(n->name), 40u);
                if (n->is_dir) {
                    ASSERT_LE(u64(n->first_child) + n->child_count, iso_node_count());
                }
            }
        }
    }
    iso_free();
}

// A directory record that claims a huge file is held to what the disc has from the file's
// first block to the lead-out: reading it whole buys no more than the disc could give.
TEST_F(DiscBad, AFileIsNoLargerThanTheRestOfTheDisc) {
    const std::string iso_path = dir / "h.iso";
    std::string err;
    ASSERT_FALSE(
        disc_fixture_make(dir / "h0.chd", dir / "src", {"--iso-out", iso_path}, &err).empty())
        << err;
    std::string iso = read_text_file(iso_path);
    ASSERT_EQ(iso.size() % 2048, 0u);
    const size_t name = iso.find("BIG.BIN;1");
    ASSERT_NE(name, std::string::npos);
    const size_t rec = name - 33;
    const u32 first = u32(u8(iso[rec + 2])) | u32(u8(iso[rec + 3])) << 8 |
                      u32(u8(iso[rec + 4])) << 16 | u32(u8(iso[rec + 5])) << 24;
    const u32 claim = 0xFFFFF000u;
    for (int i = 0; i < 4; i++) {
        iso[rec + 10 + size_t(i)] = char(u8(claim >> (8 * i)));
        iso[rec + 17 - size_t(i)] = char(u8(claim >> (8 * i)));
    }
    const u32 frames = u32(iso.size() / 2048);
    chdw_image img;
    chdt_make_tracks({{"MODE1", frames}}, 3, &img);
    for (u32 f = 0; f < frames; f++)
        std::memcpy(&img.data[size_t(f) * CHD_FRAME_BYTES], &iso[size_t(f) * 2048], 2048);
    const std::string path = dir / "huge.chd";
    ASSERT_TRUE(chdt_write_file(path, chdw_build(img)));
    ASSERT_EQ(disc_open(path.c_str()), 1);
    // The disc's blocks from the file's first on: the track of `frames` blocks, its lead-out
    // right after it.
    const s64 room = s64(frames - first) * 2048;
    EXPECT_EQ(disc_file_size("DATA/BIG.BIN"), room);
    u32 len = 0;
    u8 *p = disc_read_file("DATA/BIG.BIN", &len);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(s64(len), room);
    EXPECT_EQ(std::memcmp(p, big.data(), big.size()), 0);
    std::free(p);
    u8 part[16];
    EXPECT_EQ(disc_read_file_part("DATA/BIG.BIN", u32(room) - 8, part, sizeof part), 8u);
}

} // namespace
