// The game program's own table bytes kept from an image of its file: which bytes they fill at a
// restore, what a file must cover, the known values that win over the file's, and the act
// start's refusal without them.
#include "game/program/program_restore.h"

#include "host/log.h"
#include "host/mem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const mem_run *run_at(u32 addr) {
    for (u32 i = 0; i < xlat_c_data_count; i++)
        if (xlat_c_data[i].addr == addr) return &xlat_c_data[i];
    return nullptr;
}

// Per byte of [GT_per_decoder_table.addr, INIT_DATA_TABLES_END): 1 where the value is known.
std::vector<u8> known_map(void) {
    std::vector<u8> m(INIT_DATA_TABLES_END - GT_per_decoder_table.addr, 0);
    for (u32 i = 0; i < xlat_c_given_count; i++) {
        const mem_span &g = xlat_c_given[i];
        for (u32 k = 0; k < g.len; k++) {
            u32 a = g.addr + k;
            if (a >= GT_per_decoder_table.addr && a < INIT_DATA_TABLES_END)
                m[a - GT_per_decoder_table.addr] = 1;
        }
    }
    return m;
}

// An image of a program file over the tables' range with a margin each side, every byte a
// function of its address.
constexpr u32 MARGIN = 0x100;
constexpr u32 IMAGE_BASE = GT_per_decoder_table.addr - MARGIN;
u8 file_byte(u32 addr) {
    return static_cast<u8>((addr * 40503u) >> 7 | 1u); // never zero
}
std::vector<u8> image(u32 len = INIT_DATA_TABLES_END - IMAGE_BASE + MARGIN) {
    std::vector<u8> b(len);
    for (u32 i = 0; i < len; i++) b[i] = file_byte(IMAGE_BASE + i);
    return b;
}

class InitDataProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        v3d_warn_reset();
        init_data_program_forget();
    }
    void TearDown() override { init_data_program_forget(); }
};

TEST_F(InitDataProgram, KnownSpansAreSortedAndEachLiesInOneRun) {
    ASSERT_GT(xlat_c_given_count, 0u);
    for (u32 i = 0; i < xlat_c_given_count; i++) {
        const mem_span &g = xlat_c_given[i];
        EXPECT_GT(g.len, 0u);
        EXPECT_NE(init_data_bytes_at(g.addr, g.len), nullptr) << std::hex << g.addr;
        if (i) {
            EXPECT_GE(g.addr, xlat_c_given[i - 1].addr + xlat_c_given[i - 1].len) << i;
        }
    }
    // The tables lie in the range the locator asks a file to cover.
    for (u32 t : init_data_tables) {
        const mem_run *r = run_at(t);
        ASSERT_NE(r, nullptr);
        EXPECT_GE(r->addr, GT_per_decoder_table.addr);
        EXPECT_LE(r->addr + r->len, INIT_DATA_TABLES_END);
    }
    EXPECT_EQ(init_data_bytes_at(0x060896B8u, 129), nullptr) << "past the end of its run";
}

TEST_F(InitDataProgram, TheFileFillsTheUnknownTableBytesAndNothingElse) {
    std::vector<u8> f = image();
    ASSERT_EQ(init_data_program_take(f.data(), u32(f.size()), IMAGE_BASE), 1);
    EXPECT_EQ(init_data_program_found(), 1);
    ASSERT_EQ(init_data_restore(), 1);
    std::vector<u8> known = known_map();
    u32 filled[INIT_DATA_TABLE_COUNT] = {};
    for (u32 t = 0; t < INIT_DATA_TABLE_COUNT; t++) {
        const mem_run *r = run_at(init_data_tables[t]);
        for (u32 k = 0; k < r->len; k++) {
            u32 a = r->addr + k;
            bool is_known = known[a - GT_per_decoder_table.addr];
            u8 want = is_known ? r->bytes[k] : file_byte(a);
            ASSERT_EQ(mem_r8(a), want) << std::hex << a;
            filled[t] += !is_known;
        }
    }
    // Each table has bytes of unknown value (the table block about eighty longs and more).
    EXPECT_GT(filled[0], 0u);
    EXPECT_GT(filled[1], 0u);
    EXPECT_GT(filled[2], 320u);
    // The small tables between them and everything outside them are the known runs alone.
    EXPECT_EQ(mem_r32(0x060896B8u + 4), 2u);
    EXPECT_EQ(mem_r8(0x06089800u + 0x42), 42);
    EXPECT_EQ(mem_r8(GT_per_decoder_table.addr - 1), 0);
    EXPECT_EQ(mem_r8(INIT_DATA_TABLES_END), 0);

    // Forgotten: the unknown bytes are zero again.
    init_data_program_forget();
    EXPECT_EQ(init_data_program_found(), 0);
    ASSERT_EQ(init_data_restore(), 1);
    for (u32 a = GT_per_decoder_table.addr; a < INIT_DATA_TABLES_END; a++)
        if (!known[a - GT_per_decoder_table.addr] && mem_r8(a) != 0) {
            ADD_FAILURE() << std::hex << a;
            break;
        }
}

// Values no user of the tables gives are the program's own: none of their bytes is known, so
// a restore lays the file's bytes there, or zeros without a file.
TEST_F(InitDataProgram, ValuesNoUserGivesAreTheProgramsOwn) {
    const struct {
        const char *what;
        u32 addr, len;
    } own[] = {
        {"the CD directory flag", 0x06088380u, 4},
        {"the high word of each layout code", 0x0608839Cu, 2},
        {"the high word of layout 22's code", 0x0608839Cu + 4 * 22, 2},
        {"the water animation frame", 0x06088964u, 4},
        {"the wave phases", 0x06088B7Cu, 8},
        {"the title's ten button masks", 0x06088BE8u, 40},
        {"the shape-height table's long", 0x06089FECu, 4},
        {"the second act tables", 0x0608A644u, 23},
        {"the second layout codes", 0x0608A65Cu, 4 * 23},
    };
    const std::vector<u8> known = known_map();
    std::vector<u8> f = image();
    ASSERT_EQ(init_data_program_take(f.data(), u32(f.size()), IMAGE_BASE), 1);
    for (const auto &o : own) {
        SCOPED_TRACE(o.what);
        u32 given = 0;
        for (u32 k = 0; k < o.len; k++) given += known[o.addr + k - GT_per_decoder_table.addr];
        EXPECT_EQ(given, 0u);
        ASSERT_EQ(init_data_restore(), 1);
        for (u32 k = 0; k < o.len; k++)
            ASSERT_EQ(mem_r8(o.addr + k), file_byte(o.addr + k)) << std::hex << o.addr + k;
    }
    init_data_program_forget();
    ASSERT_EQ(init_data_restore(), 1);
    for (const auto &o : own)
        for (u32 k = 0; k < o.len; k++) ASSERT_EQ(mem_r8(o.addr + k), 0) << o.what;
    // Their neighbours that the users give stay known: the layout codes' low words, the sine
    // table's long after the shape-height table's.
    EXPECT_EQ(mem_r16(0x0608839Eu + 4 * 22), 0x8Au);
    EXPECT_EQ(mem_r32(0x06089FF0u), 0x0020723Au);
}

TEST_F(InitDataProgram, AFileMustCoverTheWholeRange) {
    std::vector<u8> f = image();
    const u32 exact = INIT_DATA_TABLES_END - IMAGE_BASE;
    struct {
        const char *name;
        u32 len, base;
        int taken;
    } cases[] = {
        {"ends exactly at the range's end", exact, IMAGE_BASE, 1},
        {"one byte short", exact - 1, IMAGE_BASE, 0},
        {"starts exactly at the range", exact - MARGIN, GT_per_decoder_table.addr, 1},
        {"starts one byte into the range", u32(f.size()), GT_per_decoder_table.addr + 1, 0},
        {"a base whose offset wraps", u32(f.size()), 0xFFFFFF00u, 0},
        {"empty", 0, IMAGE_BASE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        init_data_program_forget();
        const u8 *bytes = c.base == GT_per_decoder_table.addr ? f.data() + MARGIN : f.data();
        EXPECT_EQ(init_data_program_take(bytes, c.len, c.base), c.taken);
        EXPECT_EQ(init_data_program_found(), c.taken);
    }
    EXPECT_EQ(init_data_program_take(nullptr, 100, IMAGE_BASE), 0);
}

TEST_F(InitDataProgram, KnownValuesWinWithOneWarningNamingTheFirstAddress) {
    std::vector<u8> f = image();
    // Known values of the file kept as they are, except two: the frame flags and a decoder.
    std::vector<u8> known = known_map();
    for (u32 a = GT_per_decoder_table.addr; a < INIT_DATA_TABLES_END; a++) {
        const u8 *k = init_data_bytes_at(a, 1);
        if (known[a - GT_per_decoder_table.addr] && k) f[a - IMAGE_BASE] = *k;
    }
    f[0x0608A620u - IMAGE_BASE] ^= 0xFF;
    f[0x06087F60u - IMAGE_BASE] ^= 0x01;
    testing::internal::CaptureStderr();
    ASSERT_EQ(init_data_program_take(f.data(), u32(f.size()), IMAGE_BASE), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("0x06087F60"), std::string::npos) << err;
    EXPECT_EQ(err.find("0x0608A620"), std::string::npos) << "only the first is named: " << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    ASSERT_EQ(init_data_restore(), 1);
    EXPECT_EQ(mem_r32(0x0608A620u), 0xFFFFFFFFu);
    EXPECT_EQ(mem_r32(0x06087F60u), 0x0602C144u);
}

// The small tables between the three (the word and BCD tables) are what the program was found
// by: a file that differs there is the search's to name, not the take's.
TEST_F(InitDataProgram, DifferencesOutsideTheThreeTablesAreNotTheTakesToName) {
    std::vector<u8> f = image();
    std::vector<u8> known = known_map();
    for (u32 a = GT_per_decoder_table.addr; a < INIT_DATA_TABLES_END; a++) {
        const u8 *k = init_data_bytes_at(a, 1);
        if (known[a - GT_per_decoder_table.addr] && k) f[a - IMAGE_BASE] = *k;
    }
    f[0x060896B8u + 5 - IMAGE_BASE] ^= 0x10;
    f[0x06089800u + 7 - IMAGE_BASE] ^= 0x10;
    testing::internal::CaptureStderr();
    ASSERT_EQ(init_data_program_take(f.data(), u32(f.size()), IMAGE_BASE), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(init_data_restore(), 1);
    EXPECT_EQ(mem_r32(0x060896B8u + 4), 2u) << "the known words are laid";
}

TEST_F(InitDataProgram, TheActStartIsRefusedWithoutTheTables) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(init_data_act_may_start(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(INIT_DATA_ACT_REFUSED) + "\n");
    // Refused again (the attract demo, the next new game): said once only.
    testing::internal::CaptureStderr();
    EXPECT_EQ(init_data_act_may_start(), 0);
    EXPECT_EQ(init_data_act_may_start(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Forgotten again (another disc without them): said once more.
    init_data_program_forget();
    testing::internal::CaptureStderr();
    EXPECT_EQ(init_data_act_may_start(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(INIT_DATA_ACT_REFUSED) + "\n");
    std::vector<u8> f = image();
    ASSERT_EQ(init_data_program_take(f.data(), u32(f.size()), IMAGE_BASE), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(init_data_act_may_start(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
