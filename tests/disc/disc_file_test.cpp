// The disc file API on a disc made by mkdisc: whole and partial reads, open files, loads into
// the console image with their write notes, and what survives closing the disc.
#include "disc/disc_local.h"
#include "host/log.h"
#include "host/mem.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the disc file calls against bytes kept in memory. SetUp prepares the console memory,
// builds a disc from an empty file, big and mid, and opens it, so each test starts with an open
// disc. The tests then read by path, through open handles or into console memory, and compare with
// the same strings. The last one closes the disc itself to see what open handles and virtual files
// still give.
class DiscFile : public ::testing::Test {
  protected:
    scratch_dir dir{"disc-file"};
    // big fills exactly 64 blocks of 2048 bytes, while mid ends 904 bytes into its third block,
    // which gives the partial reads an uneven end.
    std::string big = disc_fixture_bytes(131072, 1), mid = disc_fixture_bytes(5000, 2);
    void SetUp() override {
        if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        // LoadIntoTheConsoleImage counts warnings, so the warning state is reset before each test.
        v3d_warn_reset();
        ASSERT_TRUE(disc_fixture_write_tree(
            dir / "src", {{"ZERO.BIN", ""}, {"DATA/BIG.BIN", big}, {"DATA/MID.BIN", mid}}));
        std::string err;
        std::string chd = disc_fixture_make(dir / "t.chd", dir / "src", {}, &err);
        ASSERT_FALSE(chd.empty()) << err;
        ASSERT_EQ(disc_open(chd.c_str()), 1);
    }
    // GoogleTest runs this even after SetUp skips or fails, so disc_close must cope with no disc
    // open; after OpenFilesAfterClose it is a second close.
    void TearDown() override {
        disc_close();
        vfile_reset_for_test();
    }
};

TEST_F(DiscFile, ZeroByteFile) {
    u32 len = 99;
    // An empty file still gives a non-null buffer for the caller to free, so null is left to mean
    // failure.
    u8 *p = disc_read_file("ZERO.BIN", &len);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(len, 0u);
    std::free(p);
    EXPECT_EQ(disc_file_size("ZERO.BIN"), 0);
    EXPECT_EQ(disc_file_exists("zero.bin"), 1);
    disc_file *f = disc_fopen("ZERO.BIN");
    ASSERT_NE(f, nullptr);
    u8 b[4];
    EXPECT_EQ(disc_fread(f, b, 4), 0u);
    EXPECT_EQ(disc_fsize(f), 0u);
    disc_fclose(f);
    EXPECT_EQ(disc_read_file("NOPE.BIN", &len), nullptr);
    EXPECT_EQ(len, 0u); // untouched on failure
    EXPECT_EQ(disc_fopen("NOPE.BIN"), nullptr);
    // The size is -1 for a missing file, which keeps it apart from an empty one with size 0.
    EXPECT_EQ(disc_file_size("NOPE.BIN"), -1);
    EXPECT_EQ(disc_file_exists(nullptr), 0);
}

TEST_F(DiscFile, PartialReads) {
    struct row {
        u32 offset, len, want;
    };
    const u32 n = u32(mid.size());
    // The row {2047, 2, 2} crosses a block border, {100, 4000, 4000} touches three blocks, and {n
    // - 1, 100, 1} is cut at the end of the file.
    const row rows[] = {{0, n, n},         {0, 100000, n}, {n, 10, 0},
                        {n - 1, 100, 1},   {2047, 2, 2},   {2048, 2048, 2048},
                        {100, 4000, 4000}, {n + 5, 1, 0},  {4095, 0, 0}};
    for (const row &r : rows) {
        // The spare byte keeps its 0xA5 unless a read runs past its count.
        std::vector<u8> buf(r.len + 1, 0xA5);
        EXPECT_EQ(disc_read_file_part("DATA/MID.BIN", r.offset, buf.data(), r.len), r.want)
            << r.offset << " " << r.len;
        EXPECT_EQ(std::memcmp(buf.data(), mid.data() + r.offset, r.want), 0);
        EXPECT_EQ(buf[r.want], 0xA5); // nothing written past the bytes read
    }
    EXPECT_EQ(disc_read_file_part("NOPE", 0, nullptr, 10), 0u);
}

// An open file read in uneven steps, with seeks, gives the file's bytes.
TEST_F(DiscFile, OpenFileReadsAndSeeks) {
    // The leading slash, lower case and version suffix must all resolve to DATA/BIG.BIN.
    disc_file *f = disc_fopen("/data/big.bin;1");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(disc_fsize(f), big.size());
    std::string got;
    u32 step = 1;
    for (;;) {
        std::vector<u8> b(step);
        u32 n = disc_fread(f, b.data(), step);
        if (!n) break;
        got.append(reinterpret_cast<char *>(b.data()), n);
        // Steps run 1, 4, 13, 40 and so on to 3280; the next, 9841, is over 9000 and falls back to
        // 7, so reads start at many different places within a block.
        step = step * 3 + 1;
        if (step > 9000) step = 7;
    }
    EXPECT_TRUE(got == big);
    EXPECT_EQ(disc_ftell(f), big.size());
    disc_fseek(f, 70000);
    u8 b[10];
    EXPECT_EQ(disc_fread(f, b, 10), 10u);
    EXPECT_EQ(std::memcmp(b, big.data() + 70000, 10), 0);
    // A seek past the end stops at the file size.
    disc_fseek(f, 0xFFFFFFFFu);
    EXPECT_EQ(disc_ftell(f), big.size());
    disc_fclose(f);
    disc_fclose(nullptr);
    EXPECT_EQ(disc_fread(nullptr, b, 1), 0u);
    EXPECT_EQ(disc_ftell(nullptr), 0u);
    EXPECT_EQ(disc_fsize(nullptr), 0u);
    disc_fseek(nullptr, 3);
}

TEST_F(DiscFile, LoadIntoTheConsoleImage) {
    // 128 KiB to 32 KiB below the top: cut to 32 KiB with one warning.
    const u32 top = 0x08000000u - 32768;
    testing::internal::CaptureStderr();
    EXPECT_EQ(disc_load_to_image("DATA/BIG.BIN", top, 0, 0xFFFFFFFFu), 32768u);
    EXPECT_EQ(disc_load_to_image("DATA/BIG.BIN", top, 0, 0xFFFFFFFFu), 32768u);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("warning: disc: DATA/BIG.BIN does not fit at 0x07FF8000"), std::string::npos)
        << log;
    // Both loads were cut, yet a second warning must not appear.
    EXPECT_EQ(log.find("warning", log.find("warning") + 1), std::string::npos) << log;
    EXPECT_EQ(mem_equal(top, big.data(), 32768), 1);

    // A console alias address loads at the masked address, and the write is noted there.
    memw_bump();
    const u32 seq = g_memw_seq;
    // 0x25C0D040 masked with 0x07FFFFFF is 0x05C0D040, where the bytes and the write note are
    // looked for.
    EXPECT_EQ(disc_load_to_image("DATA/MID.BIN", 0x25C0D040u, 100, 1000), 1000u);
    EXPECT_EQ(mem_equal(0x05C0D040u, mid.data() + 100, 1000), 1);
    EXPECT_EQ(g_memw_chunk[(0x05C0D040u - MEMW_BASE) >> 8], seq);
    // The last byte written is at 0x05C0D427, in a later 256-byte chunk than the first, so both
    // ends of the write must carry seq.
    EXPECT_EQ(g_memw_chunk[(0x05C0D040u + 999 - MEMW_BASE) >> 8], seq);

    EXPECT_EQ(disc_load_to_image("DATA/MID.BIN", 0x00200000u, u32(mid.size()), 10), 0u);
    EXPECT_EQ(disc_load_to_image("NOPE", 0x00200000u, 0, 10), 0u);
    // Only 10 of the 5000 bytes lie past offset 4990, so the request for 100 is cut to 10.
    EXPECT_EQ(disc_load_to_image("DATA/MID.BIN", 0x00200000u, 4990, 100), 10u);
    EXPECT_EQ(mem_equal(0x00200000u, mid.data() + 4990, 10), 1);
}

// The exact compare relies on the path arriving in upper case, with forward slashes and no version
// suffix, as the open of virt\a.bin;1 shows. The malloc buffer passes to the caller.
u8 *one_virtual(const char *path, u32 *len) {
    if (std::strcmp(path, "VIRT/A.BIN") != 0) return nullptr;
    *len = 3;
    u8 *p = static_cast<u8 *>(std::malloc(3));
    std::memcpy(p, "abc", 3);
    return p;
}

// Open disc files read nothing once the disc is closed; open virtual files keep their copy.
TEST_F(DiscFile, OpenFilesAfterClose) {
    disc_add_virtual_resolver(one_virtual);
    disc_file *d = disc_fopen("DATA/MID.BIN");
    disc_file *v = disc_fopen("virt\\a.bin;1");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->first_sector, 0u);
    disc_close();
    u8 b[8];
    // The handle outlives the disc: reads give 0 bytes, and it still has to be closed with
    // disc_fclose.
    EXPECT_EQ(disc_fread(d, b, 8), 0u);
    EXPECT_EQ(disc_fread(v, b, 8), 3u);
    EXPECT_EQ(std::memcmp(b, "abc", 3), 0);
    disc_fclose(d);
    disc_fclose(v);
    // Without a disc only virtual files exist.
    EXPECT_EQ(disc_file_exists("DATA/MID.BIN"), 0);
    EXPECT_EQ(disc_file_size("VIRT/A.BIN"), 3);
    EXPECT_EQ(disc_file_location("DATA", nullptr, nullptr), 0);
    EXPECT_EQ(disc_list_dir(
                  "", [](const char *, u32, u32, int, void *) {}, nullptr),
              0);
    u8 sec[2048];
    EXPECT_EQ(disc_read_sectors(16, 1, sec), 0u);
}

} // namespace
