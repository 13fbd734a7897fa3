// Initial data of the game program: the run table, its check, and the restore step.
#include "game/program/program_restore.h"
#include "host/mem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Every test here starts from freshly reset memory, so the ones that look at restored data have to
// call init_data_restore themselves.
class InitData : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
    }
};

// The text is cut at its terminating zero and has to fit the 64-byte buffer, so expected strings
// longer than that cannot be checked through this helper.
std::string read_text(u32 a) {
    char buf[64];
    mem_read_str(buf, sizeof buf, a);
    return buf;
}

TEST_F(InitData, RunTableHasTheProgramsShape) {
    ASSERT_EQ(xlat_c_data_count, 126u);
    u32 total = 0;
    for (u32 i = 0; i < xlat_c_data_count; i++) total += xlat_c_data[i].len;
    EXPECT_EQ(total, 14709u);
    EXPECT_EQ(xlat_c_data[0].addr, 0x07000000u);
    // The pool run must point at string_pool itself; an equal copy elsewhere would fail.
    EXPECT_EQ(xlat_c_data[0].bytes, string_pool);
    EXPECT_EQ(xlat_c_data[0].len, STRING_POOL_SIZE);
    EXPECT_EQ(init_data_check(xlat_c_data, xlat_c_data_count), 1);
}

TEST_F(InitData, CheckRejectsUnusableRuns) {
    // One buffer serves all the runs. Its contents do not matter, since the cases differ in
    // address, length and whether there are bytes at all.
    static const u8 b[64] = {};
    struct Case {
        const char *what;
        mem_run runs[2];
        // One-run cases leave the second element zeroed. The count keeps that element, which would
        // be refused for its zero length, out of the check.
        u32 count;
        int ok;
    };
    // The good cases sit right on the limits: 0x06080000 + 16 touches the next run, and 0x060F87BC
    // + 64 = 0x060F87FC is the exact end of the area. The bad ones step just over: 0x0602C01C + 8
    // reaches the link word at 0x0602C020, and 0x06080000 + 0xFFFFFFF0 wraps to 0x0607FFF0, an end
    // below its own start that a plain end comparison would accept.
    const Case cases[] = {
        {"two separate runs", {{0x06080000, b, 16}, {0x06080010, b, 16}}, 2, 1},
        {"pool and program", {{0x07000000, b, 64}, {0x060F87BC, b, 64}}, 2, 1},
        {"overlap by one byte", {{0x06080000, b, 16}, {0x0608000F, b, 4}}, 2, 0},
        {"one inside another", {{0x06080000, b, 64}, {0x06080010, b, 4}}, 2, 0},
        {"zero length", {{0x06080000, b, 0}}, 1, 0},
        {"no bytes", {{0x06080000, nullptr, 4}}, 1, 0},
        {"below the area", {{0x0602BFFC, b, 8}}, 1, 0},
        {"past the area end", {{0x060F87F8, b, 8}}, 1, 0},
        {"past the pool", {{0x07000000 + STRING_POOL_SIZE - 4, b, 8}}, 1, 0},
        {"over the link words", {{0x0602C01C, b, 8}}, 1, 0},
        {"wrapping length", {{0x06080000, b, 0xFFFFFFF0u}}, 1, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(init_data_check(c.runs, c.count), c.ok) << c.what;
}

TEST_F(InitData, RestoreLaysTextsTablesAndLinkWords) {
    ASSERT_EQ(init_data_restore(), 1);
    EXPECT_EQ(mem_r32(0x060896B8 + 4), 2u);
    EXPECT_EQ(mem_r8(0x06089800 + 0x42), 42);
    EXPECT_EQ(read_text(0x07000000 + 56), "FEHO.BIN");
    EXPECT_EQ(read_text(0x07000000 + 1016), "PRESS START BUTTON.");
    EXPECT_EQ(read_text(0x07000000 + 1036), "INSERT SUPPORTED GAME DEVICE");
    EXPECT_EQ(mem_r8(0x07000000 + 34), 0) << "bytes between pool texts are zero";
    EXPECT_EQ(read_text(0x06086F78), "Heap and stack collision\n");
    EXPECT_EQ(read_text(0x06084DD4), "C");
    EXPECT_EQ(read_text(0x0602E140), "DATA2.001");
    EXPECT_EQ(read_text(0x0602E140 + 12 * 14), "DATA2.015");
    EXPECT_EQ(read_text(0x0606E52C), "UNRECOGNISED GAME DEVICE");
    // The check refuses runs over these four words, so the restore step has to write them itself.
    // The last one equals the end of the area, the first address that is not cleared.
    EXPECT_EQ(mem_r32(0x0602C020), 0x06087F50u);
    EXPECT_EQ(mem_r32(0x0602C024), 0x0608AE98u);
    EXPECT_EQ(mem_r32(0x0602C028), 0x0608AEA0u);
    EXPECT_EQ(mem_r32(0x0602C02C), 0x060F87FCu);
}

TEST_F(InitData, RestoreGivesTheTablesTheirUsersValues) {
    ASSERT_EQ(init_data_restore(), 1);
    struct Value {
        const char *what;
        u32 addr;
        int width; // 1, 2 or 4 bytes
        u32 value;
    };
    // Addresses are spelled as base plus entry size times index, plus the field offset. Some
    // tables are numbered from 1, so item 12 uses index 11: 6 * 11 + 4 = 70 bytes in. Entries can
    // also be followed from table to table: level 4 gives layout 16, whose code at 0x0608839E + 4
    // * 16 is 0x6A.
    const Value values[] = {
        {"decoder of id 0x02", 0x06087F50 + 4 * 0x02, 4, 0x0602C144},
        {"decoder of id 0x1F", 0x06087F50 + 4 * 0x1F, 4, 0x0602C1AC},
        {"decoder of id 0x22", 0x06087F50 + 4 * 0x22, 4, 0x0602C214},
        {"decoder of id 0x3F", 0x06087F50 + 4 * 0x3F, 4, 0x0602C254},
        {"decoder of id 0x40", 0x06087F50 + 4 * 0x40, 4, 0x0602C3A8},
        {"decoder of id 0xE2", 0x06087F50 + 4 * 0xE2, 4, 0x0602C300},
        {"decoder of id 0xFF", 0x06087F50 + 4 * 0xFF, 4, 0x0602C3A8},
        {"colour fade current red", 0x0608835C, 4, 0},
        {"colour fade blue speed", 0x0608837C, 4, 16},
        {"layout number of level 4", 0x06088384 + 4, 1, 16},
        {"layout number of level 20", 0x06088384 + 20, 1, 19},
        {"layout code of layout 16", 0x0608839E + 4 * 16, 2, 0x6A},
        {"layout code of layout 22", 0x0608839E + 4 * 22, 2, 0x8A},
        {"scenery item 12 kind", 0x06088478 + 6 * 11 + 4, 2, 2},
        {"bridge 2 origin Y", 0x060884C4 + 2, 2, 0x09B8},
        {"bridge point 8 y", 0x060884C8 + 80 + 2, 2, 128},
        {"layout 0x1A patch 84 X", 0x0608869C + 8 * 83, 2, 0x1380},
        {"water column wave entry 47", 0x06088968 + 2 * 47, 2, 0xFF00},
        {"water row wave entry 45", 0x060889F8 + 2 * 45, 2, 0xFFFC},
        {"water shade row 15 col 15", 0x06088A78 + 255, 1, 0},
        {"bridge sag of row 71", 0x06088AB4 + 4 * 71, 4, 12},
        {"music fade level", 0x06088C14, 4, 64},
        {"stored pause position", 0x06088C24, 4, 0x0608E7F0},
        {"snow sway entry 48", 0x06089390 + 2 * 48, 2, 0xFFFF},
        {"sound page row", 0x06089698, 4, 1},
        {"time letter spacing 3", 0x060896B0, 4, 17},
        {"patch base for 4k + 2", 0x060898A8, 4, 0x00200000},
        {"direction table", 0x06089A3C, 4, 0x002026F0},
        {"cogworks marker cells", 0x06089AEC, 4, 0x00202DF0},
        {"explosion animation", 0x06089C40, 4, 0x00203D02},
        {"level records", 0x06089C80, 4, 0x002040B0},
        {"sine table", 0x06089FF0, 4, 0x0020723A},
        {"first common level slot", 0x06089FF8, 4, 0x00207C3A},
        {"player art pointer", 0x0608A04C, 4, 0x00207C3A},
        {"first per-act level slot", 0x0608A068, 4, 0x00207DFE},
        {"last level slot", 0x0608A4C0, 4, 0x00207DFE},
        {"after the level table", 0x0608A4C4, 4, 0},
        {"register-cell stack", 0x0608A55C, 4, 0x060A852C},
        {"controllers not set up", 0x0608A56C, 4, 0},
        {"last cycle pattern", 0x0608A57E, 2, 0x23EE},
        {"frame flags", 0x0608A620, 4, 0xFFFFFFFF},
        {"stereo", 0x0608A630, 4, 1},
        {"tail of the block", 0x0608AE94, 4, 0x0608AB80},
        {"before the tail's last long", 0x0608AE90, 4, 0},
    };
    for (const Value &v : values) {
        // The reads are unsigned, so negative table values are listed as bit patterns, such as
        // 0xFFFC for -4 in a halfword.
        u32 got = v.width == 1 ? mem_r8(v.addr) : v.width == 2 ? mem_r16(v.addr) : mem_r32(v.addr);
        EXPECT_EQ(got, v.value) << v.what;
    }
}

TEST_F(InitData, DerivedTablesFollowTheirRules) {
    ASSERT_EQ(init_data_restore(), 1);
    for (u32 i = 0; i < 32; i++) EXPECT_EQ(mem_r32(0x060896B8 + 4 * i), 1u << i) << i;
    for (u32 i = 0; i < 200; i++) {
        // The table repeats after 100 entries, dropping the hundreds: index 142 gives 42, stored
        // as 0x42.
        u32 v = i % 100;
        EXPECT_EQ(mem_r8(0x06089738 + i), ((v / 10) << 4) | (v % 10)) << i;
    }
    for (u32 b = 0; b < 160; b++) {
        // The reverse direction: 0x42 gives 4 * 10 + 2 = 42. An index whose low digit is above 9,
        // such as 0x4A, is not a decimal pair and must hold 0.
        u32 want = (b & 15) > 9 ? 0 : (b >> 4) * 10 + (b & 15);
        EXPECT_EQ(mem_r8(0x06089800 + b), want) << b;
    }
}

TEST_F(InitData, RestoreClearsTheProgramAreaAndNothingElse) {
    // Marker bytes go on both sides of each limit: 0x0602BFFF and 0x060F87FC lie just outside and
    // must survive, 0x0602C000 and 0x060F87FB just inside and must be cleared.
    mem_w8(0x0602BFFF, 0x11);
    mem_w8(0x0602C000, 0x22);
    mem_w32(0x06090000, 0xDEADBEEF); // a game variable in the middle of the area
    mem_w32(0x060896BC, 0x12345678); // inside a table
    mem_w8(0x060F87FB, 0x33);
    mem_w8(0x060F87FC, 0x44);
    mem_w8(0x07000000 + 34, 0x55); // between two pool texts
    ASSERT_EQ(init_data_restore(), 1);
    EXPECT_EQ(mem_r8(0x0602BFFF), 0x11);
    EXPECT_EQ(mem_r8(0x0602C000), 0);
    EXPECT_EQ(mem_r32(0x06090000), 0u);
    // Entry 1 of the bit masks gets its value 1 << 1 back, so clearing has to come before the runs
    // are laid, not after.
    EXPECT_EQ(mem_r32(0x060896BC), 2u);
    EXPECT_EQ(mem_r8(0x060F87FB), 0);
    EXPECT_EQ(mem_r8(0x060F87FC), 0x44);
    EXPECT_EQ(mem_r8(0x07000000 + 34), 0);
}

TEST_F(InitData, RestoringTwiceGivesTheSameImage) {
    ASSERT_EQ(init_data_restore(), 1);
    const u32 n = 0x060F87FC - 0x0602C000;
    std::vector<u8> area(n), pool(STRING_POOL_SIZE);
    mem_read(area.data(), 0x0602C000, n);
    mem_read(pool.data(), 0x07000000, STRING_POOL_SIZE);
    // One byte in every 4096 is spoiled, from 0x0602C007 to 0x060F8007, so the second restore has
    // real work to do across the whole area. The pool is overwritten completely.
    for (u32 a = 0x0602C000; a < 0x060F87FC; a += 0x1000) mem_w8(a + 7, 0xA5);
    mem_fill(0x07000000, 0xEE, STRING_POOL_SIZE);
    ASSERT_EQ(init_data_restore(), 1);
    EXPECT_EQ(mem_equal(0x0602C000, area.data(), n), 1);
    EXPECT_EQ(mem_equal(0x07000000, pool.data(), STRING_POOL_SIZE), 1);
}

// The committed run table must be what the generator makes from the listing.
class InitDataGenerator : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so a machine without python3 reports
        // a skip and not a failure.
        if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    }
    // Gives the raw status of the shell command; 0 means the generator succeeded. The paths go
    // inside single quotes and so must not contain one. Error output is dropped because the broken
    // listings are expected to complain.
    static int run(const std::string &listing, const std::string &out) {
        std::string cmd = "python3 " BV_SOURCE_DIR "/game/records/gen_init_data.py '" + listing +
                          "' '" + out + "' 2>/dev/null";
        return std::system(cmd.c_str());
    }
    // A file that cannot be opened reads as an empty string, which is why the caller checks that
    // the generated text is not empty: two missing files would otherwise compare equal.
    static std::string slurp(const std::string &path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
};

TEST_F(InitDataGenerator, CommittedTableIsUpToDate) {
    std::string out = ::testing::TempDir() + "init_data_check.inc";
    ASSERT_EQ(run(BV_SOURCE_DIR "/game/records/init_data.txt", out), 0);
    std::string made = slurp(out), committed = slurp(BV_SOURCE_DIR "/game/records/init_data.inc");
    EXPECT_FALSE(made.empty());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both tables in full.
    EXPECT_TRUE(made == committed)
        << "game/records/init_data.inc is stale: remake it from the listing";
    std::remove(out.c_str());
}

TEST_F(InitDataGenerator, RejectsBrokenListings) {
    struct Case {
        const char *what;
        const char *listing;
    };
    // Each listing breaks one rule by a small margin. be32 +0 fills bytes 0 to 3, so u8 +3 sets
    // the last one again; be16 +2 with two values needs bytes 2 to 5 of a 4-byte run; and "ABCD"
    // needs a fifth byte for its terminating zero.
    const Case cases[] = {
        {"overlapping runs", "run 0x06080000 8\nrun 0x06080004 8\n"},
        {"byte set twice", "run 0x06080000 8\nbe32 +0 1\nu8 +3 2\n"},
        {"data past the run", "run 0x06080000 4\nbe16 +2 1 2\n"},
        {"text past the run", "textrun 0x06080000 4 \"ABCD\"\n"},
        {"value too wide", "run 0x06080000 4\nbe16 +0 0x10000\n"},
        {"data before a run", "u8 0x06080000 1\n"},
        {"unknown command", "run 0x06080000 4\nbe24 +0 1\n"},
    };
    std::string listing = ::testing::TempDir() + "init_data_bad.txt";
    std::string out = ::testing::TempDir() + "init_data_bad.inc";
    for (const Case &c : cases) {
        {
            // The inner block closes the stream, so the listing is fully written before the
            // generator opens it.
            std::ofstream f(listing, std::ios::binary | std::ios::trunc);
            f << c.listing;
        }
        EXPECT_NE(run(listing, out), 0) << c.what;
    }
    {
        std::ofstream f(listing, std::ios::binary | std::ios::trunc);
        // Covers a hash inside quotes, which is text, a real comment after it, and a negative
        // value: -2 becomes 0xFF, 0xFE. The bytes nobody sets, at offsets 6 and 7, come out as 0.
        f << "run 0x06080000 8\ntext +0 \"A#B\"  # a comment\nbe16 +4 -2\n";
    }
    // Success here shows that the refusals above came from the listings and not from a command
    // that fails on everything.
    ASSERT_EQ(run(listing, out), 0) << "a good listing";
    EXPECT_NE(slurp(out).find("0x41, 0x23, 0x42, 0x00, 0xFF, 0xFE, 0x00, 0x00"), std::string::npos);
    std::remove(listing.c_str());
    std::remove(out.c_str());
}

} // namespace
