// Locating the game program among a disc's files by its content, on discs made by mkdisc with
// synthetic program files: where it may lie, what refuses a file, the unknown table bytes laid
// into the console image at every start of the game program, and how much the search reads.
#include "disc/prog_locate.h"

#include "disc/chd.h"
#include "disc/disc.h"
#include "disc/disc_local.h"
#include "app/runner.h"
#include "game/program/program_restore.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "tests/support/chd_writer.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_util.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace {

const char NOT_FOUND[] =
    "game: the game program's own tables were not found on this disc; acts cannot be played\n";

constexpr u32 PROGRAM_AREA_END = 0x060F87FCu;

// The value a synthetic program file holds in an unknown table byte; another variant is
// another program.
u8 gap_byte(u32 addr, u32 variant = 0) {
    return static_cast<u8>(((addr * 2654435761u) >> 13) ^ 0xA5u ^ (variant * 0x3Bu));
}

// Whether a byte of the console range is one of the known ones (the slow way, span by span).
bool known(u32 addr) {
    for (u32 i = 0; i < xlat_c_given_count; i++)
        if (addr >= xlat_c_given[i].addr && addr - xlat_c_given[i].addr < xlat_c_given[i].len)
            return true;
    return false;
}

// The run of the three large tables holding the address, or -1.
int table_of(u32 addr) {
    for (u32 t = 0; t < INIT_DATA_TABLE_COUNT; t++) {
        for (u32 i = 0; i < xlat_c_data_count; i++) {
            const mem_run &r = xlat_c_data[i];
            if (r.addr == init_data_tables[t] && addr >= r.addr && addr - r.addr < r.len)
                return static_cast<int>(t);
        }
    }
    return -1;
}

// A synthetic game program file whose byte i belongs at base + i: the filler's bytes, the known
// runs of the program area where they fall inside it, and gap_byte in the tables' unknown bytes.
std::string program_over(std::string f, u32 base, u32 variant = 0) {
    const u32 size = u32(f.size());
    for (u32 i = 0; i < xlat_c_given_count; i++) {
        const mem_span &g = xlat_c_given[i];
        if (g.addr < base || g.addr >= PROGRAM_AREA_END) continue; // not the string pool
        if (g.addr - base + g.len > size) continue;
        std::memcpy(&f[g.addr - base], init_data_bytes_at(g.addr, g.len), g.len);
    }
    for (u32 a = GT_per_decoder_table.addr; a < INIT_DATA_TABLES_END; a++)
        if (a - base < size && table_of(a) >= 0 && !known(a))
            f[a - base] = char(gap_byte(a, variant));
    return f;
}

// The same over random bytes.
std::string program_file(u32 base, u32 size, u32 seed, u32 variant = 0) {
    return program_over(disc_fixture_bytes(size, seed), base, variant);
}

// A file that reaches a little past the tables.
constexpr u32 BASE_A = 0x06010000u;
constexpr u32 BASE_B = 0x06004000u;
u32 program_size(u32 base) {
    return INIT_DATA_TABLES_END - base + 0x400;
}
std::string program_at(u32 base, u32 seed = 7, u32 variant = 0) {
    return program_file(base, program_size(base), seed, variant);
}

// The same program with the byte at a console address changed.
std::string changed(std::string f, u32 base, u32 addr) {
    f[addr - base] = static_cast<char>(f[addr - base] ^ 0x40);
    return f;
}

// n random files of a size, named prefix0.BIN ...
void decoys(std::vector<disc_fixture_file> *files, const char *prefix, int n, u32 size) {
    for (int i = 0; i < n; i++)
        files->push_back({std::string(prefix) + std::to_string(i) + ".BIN",
                          disc_fixture_bytes(size, 1000u + u32(i) * 7u + size)});
}

// One disc of files, made and opened; closed and removed with the object.
struct test_disc {
    std::unique_ptr<chdt_tmpdir> dir;
    std::string problem, chd;
    // codecs: chdman's, as mkdisc's --codec takes them.
    bool open(const std::vector<disc_fixture_file> &files, const char *codecs = "none") {
        disc_close();
        if (!disc_fixture_have_tools()) {
            problem = "genisoimage, sox or chdman missing";
            return false;
        }
        dir = std::make_unique<chdt_tmpdir>();
        if (!disc_fixture_write_tree(dir->file("src"), files)) {
            problem = "cannot write the disc's files";
            return false;
        }
        chd = disc_fixture_make(dir->file("disc.chd"), dir->file("src"), {"--codec", codecs},
                                &problem);
        return !chd.empty() && disc_open(chd.c_str()) == 1;
    }
    ~test_disc() { disc_close(); }
};

#define OPEN_DISC(d, files)                                                                        \
    do {                                                                                           \
        if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";      \
        ASSERT_TRUE((d).open(files)) << (d).problem;                                               \
    } while (0)

// The locator with the game program's anchors, as the game asks for it; its standard error.
std::string find_game(int *found) {
    testing::internal::CaptureStderr();
    *found = init_data_find_game();
    return testing::internal::GetCapturedStderr();
}

// How many bytes of the restored image differ from what it must hold: the file's bytes in
// every unknown table byte (or zero without a program), the known values everywhere else. The
// first such address in *first. Allocates nothing (the hub's jumps abandon its callers).
u32 count_faults(bool with_program, u32 *first, u32 variant = 0) {
    u32 n = 0;
    *first = 0;
    for (u32 i = 0; i < xlat_c_data_count; i++) {
        const mem_run &r = xlat_c_data[i];
        for (u32 k = 0; k < r.len; k++) {
            u32 a = r.addr + k;
            u8 want = r.bytes[k];
            if (table_of(a) >= 0 && !known(a)) want = with_program ? gap_byte(a, variant) : 0;
            if (mem_r8(a) != want && n++ == 0) *first = a;
        }
    }
    return n;
}

std::string restore_faults(bool with_program, u32 variant = 0) {
    u32 first = 0;
    u32 n = count_faults(with_program, &first, variant);
    if (n == 0) return "";
    char line[80];
    std::snprintf(line, sizeof line, "%u bytes differ, the first at 0x%08X", n, first);
    return line;
}

class ProgLocate : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        v3d_warn_reset();
        init_data_program_forget();
        disc_prog_reset_counts();
    }
    void TearDown() override {
        disc_close();
        init_data_program_forget();
    }
};

// ---- where the program may lie ---------------------------------------------------------------

// The next search anew (nothing kept, its counts at 0), on the threads "--threads" gives. (The
// options keep the arguments' pointers until they are set again: the arguments stay here.)
void search_anew_on(const char *threads) {
    static char arg0[] = "test", arg1[32];
    static char *argv[] = {arg0, arg1, nullptr};
    std::snprintf(arg1, sizeof arg1, "--threads=%s", threads);
    options_set_args(2, argv);
    init_data_program_forget();
    disc_prog_reset_counts();
}

TEST_F(ProgLocate, TheProgramAtTheRootBehindFilesOfTheSameSizeFillsTheTables) {
    const u32 size = program_size(BASE_A);
    std::vector<disc_fixture_file> files;
    decoys(&files, "A", 3, size); // read before it, in the directory's order
    files.push_back({"SMALL.BIN", disc_fixture_bytes(4000, 3)});
    files.push_back({"KORVIX.PRG", program_at(BASE_A)});
    test_disc d;
    OPEN_DISC(d, files);

    int found = 0;
    std::string err = find_game(&found);
    ASSERT_EQ(found, 1) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(init_data_program_found(), 1);
    EXPECT_EQ(disc_prog_files_read(), 4u) << "the three decoys and the program, once each";
    EXPECT_EQ(disc_prog_bytes_read(), 4ull * size);

    ASSERT_EQ(init_data_restore(), 1);
    EXPECT_EQ(restore_faults(true), "");
    // Nothing of the file outside the tables comes in: the program area stays zero there.
    EXPECT_EQ(mem_r32(0x06040000u), 0u);
    EXPECT_EQ(mem_r32(0x06089734u), 1u << 31) << "the last word of the bit table";
    EXPECT_EQ(init_data_act_may_start(), 1);
}

TEST_F(ProgLocate, TheMatchGivesThePathAndBase) {
    std::vector<disc_fixture_file> files = {{"A/B/C/SYS.BIN", program_at(BASE_B)},
                                            {"ZZ.BIN", disc_fixture_bytes(70000, 9)}};
    test_disc d;
    OPEN_DISC(d, files);
    const u8 words[8] = {0, 0, 0, 1, 0, 0, 0, 2};
    const u8 tail[4] = {0x80, 0, 0, 0};
    const disc_prog_anchor anchors[] = {{0x060896B8u, words, 8, 1},
                                        {0x060896B8u + 124, tail, 4, 1}};
    disc_prog_want want = {"the word table", anchors,           2,
                           0x060896B8u,      0x060896B8u + 128, 0x060896B8u + 128};
    disc_prog_match m;
    ASSERT_EQ(disc_prog_locate(&want, &m), DISC_PROG_FOUND);
    EXPECT_STREQ(m.path, "A/B/C/SYS.BIN");
    EXPECT_EQ(m.base, BASE_B);
    EXPECT_EQ(m.len, program_size(BASE_B));
    ASSERT_NE(m.bytes, nullptr);
    EXPECT_EQ(m.bytes[0x060896B8u - BASE_B + 3], 1);
    disc_prog_match_free(&m);
    EXPECT_EQ(m.bytes, nullptr);
    EXPECT_EQ(disc_prog_files_read(), 2u);
}

// ---- what refuses a disc, and what does not --------------------------------------------------

// The same file with n bytes from a console address on changed.
std::string changed_run(std::string f, u32 base, u32 addr, u32 n) {
    for (u32 i = 0; i < n; i++) f = changed(f, base, addr + i);
    return f;
}

// A random file of a candidate's size holding the word table at a place (nothing else).
std::string word_table_decoy(u32 size, u32 at) {
    std::string f = disc_fixture_bytes(size, 31);
    std::memcpy(&f[at], init_data_bytes_at(0x060896B8u, 128), 128);
    return f;
}

// A random file holding the BCD tables seventeen times.
std::string repeated_bcd(u32 size) {
    std::string f = disc_fixture_bytes(size, 33);
    for (u32 k = 0; k < 17; k++)
        std::memcpy(&f[0x1000 + 0x400 * k], init_data_bytes_at(0x06089738u, 360), 360);
    return f;
}

struct locate_case {
    const char *name;
    std::vector<disc_fixture_file> files;
    int found;                      // init_data_find_game's answer
    u32 variant;                    // the program variant whose tables a restore lays
    std::vector<std::string> lines; // standard error, line by line
};

std::vector<locate_case> locate_cases(void) {
    // The fill after each text is random in every file: only the texts themselves are anchors.
    const u32 sa = program_size(BASE_A);
    const std::string a = program_at(BASE_A), b = program_at(BASE_B, 8);
    const std::string other = program_at(BASE_B, 8, 1); // the same anchors, other tables
    const std::string header = disc_fixture_bytes(0x1235, 12);
    const std::string NF(NOT_FOUND, sizeof NOT_FOUND - 2); // without its newline
    const u32 text = 0x0602E140u + 12 * 14 + 8;            // in "DATA2.015" (at 0x0602E1E8)
    const u32 bcd = 0x06089738u + 199;                     // in the BCD form of i mod 100
    return {
        {"at another base, behind a header of odd length", {{"P.BIN", header + a}}, 1, 0, {}},
        {"one text anchor changed",
         {{"P.BIN", changed(a, BASE_A, text)}},
         1,
         0,
         {"disc: the game program in P.BIN differs from the known runs at 0x0602E1E8 (1 byte); "
          "it is used"}},
        {"one byte of one numeric table changed",
         {{"P.BIN", changed(a, BASE_A, bcd)}},
         1,
         0,
         {"disc: the game program in P.BIN differs from the known runs at 0x06089738 (1 byte); "
          "it is used"}},
        {"an eighth of the word table and two texts changed",
         {{"P.BIN", changed(changed_run(changed(a, BASE_A, text), BASE_A, 0x060896B8u + 64, 16),
                            BASE_A, 0x0602D500u)}},
         1,
         0,
         {"disc: the game program in P.BIN differs from the known runs at 0x060896B8 (16 "
          "bytes), 0x0602D500 (1 byte), 0x0602E1E8 (1 byte); it is used"}},
        {"more than an eighth of the word table changed",
         {{"P.BIN", changed_run(a, BASE_A, 0x060896B8u + 64, 17)}},
         0,
         0,
         {NF}},
        {"the BCD tables broken",
         {{"P.BIN", changed_run(a, BASE_A, 0x06089738u, 360)}},
         0,
         0,
         {NF}},
        {"truncated before the tables' end",
         {{"P.BIN", a.substr(0, INIT_DATA_TABLES_END - BASE_A - 1)}},
         0,
         0,
         {"disc: P.BIN holds the game program but ends before 0x0608AC00; it cannot be used", NF}},
        {"starting after the tables' start",
         {{"P.BIN", a.substr(GT_per_decoder_table.addr + 4 - BASE_A) + disc_fixture_bytes(sa, 5)}},
         0,
         0,
         {"disc: P.BIN holds the game program but starts after 0x06087F50; it cannot be used", NF}},
        {"two files with the same program at different places",
         {{"P1.BIN", a}, {"D/P2.BIN", b}, {"D/P3.BIN", header + a}},
         1,
         0,
         {}},
        {"of two copies of one program the better is named",
         {{"P1.BIN", changed(a, BASE_A, text)}, {"P2.BIN", b}},
         1,
         0,
         {}},
        {"of two different programs the better one",
         {{"P1.BIN", changed(other, BASE_B, text)}, {"P2.BIN", a}},
         1,
         0,
         {}},
        {"of two different programs the better one, found first",
         {{"P1.BIN", other}, {"P2.BIN", changed(a, BASE_A, bcd)}},
         1,
         1,
         {}},
        {"two different programs of one score",
         {{"P1.BIN", a}, {"P2.BIN", other}},
         0,
         0,
         {"disc: P1.BIN and P2.BIN hold two different copies of the game program that fit it "
          "equally well; neither is used",
          NF}},
        {"a decoy that holds only the word table",
         {{"A.BIN", word_table_decoy(sa, 0x5000)}},
         0,
         0,
         {NF}},
        {"a decoy beside the program",
         {{"A.BIN", word_table_decoy(sa, 0x5000)}, {"P.BIN", changed(a, BASE_A, bcd)}},
         1,
         0,
         {"disc: the game program in P.BIN differs from the known runs at 0x06089738 (1 byte); "
          "it is used"}},
        {"pieces at more than 16 places",
         {{"R.BIN", repeated_bcd(sa)}},
         0,
         0,
         {"disc: R.BIN holds pieces of the game program at more than 16 places; it is passed "
          "over",
          NF}},
        {"a changed text, at another base, beside a decoy",
         {{"A.BIN", word_table_decoy(sa, 0x7003)}, {"D/P.BIN", header + changed(a, BASE_A, text)}},
         1,
         0,
         {"disc: the game program in D/P.BIN differs from the known runs at 0x0602E1E8 (1 "
          "byte); it is used"}},
        {"no program file", {{"X.BIN", disc_fixture_bytes(sa, 4)}}, 0, 0, {NF}},
        {"deeper than three folders", {{"A/B/C/D/P.BIN", b}}, 0, 0, {NF}},
        {"larger than 2 MiB",
         {{"P.BIN", a + std::string(2u * 1024 * 1024 - sa + 1, '\0')}},
         0,
         0,
         {NF}},
        {"a known table value differs",
         {{"P.BIN", changed(b, BASE_B, 0x06087F50u + 5)}},
         1,
         0,
         {"warning: game: the game program on the disc differs from the known table values "
          "at 0x06087F55 (1 bytes in all); the known values are kept"}},
    };
}

std::string joined(const std::vector<std::string> &lines) {
    std::string s;
    for (const std::string &l : lines) s += l + "\n";
    return s;
}

TEST_F(ProgLocate, WhatIsFoundAndWhatIsRefused) {
    for (const locate_case &c : locate_cases()) {
        SCOPED_TRACE(c.name);
        SetUp();
        test_disc d;
        OPEN_DISC(d, c.files);
        int found = -1;
        std::string err = find_game(&found);
        EXPECT_EQ(found, c.found) << err;
        EXPECT_EQ(init_data_program_found(), c.found);
        EXPECT_EQ(err, joined(c.lines));
        ASSERT_EQ(init_data_restore(), 1);
        if (c.found) {
            // The found program's tables; known values stay known, whatever the file holds.
            EXPECT_EQ(restore_faults(true, c.variant), "");
        } else {
            EXPECT_EQ(restore_faults(false), "") << "the printed runs only";
        }
    }
}

// ---- evidence that no rule makes ------------------------------------------------------------

// The three tables that follow from their rule, at their places for a base in a file of the
// given fill: the word table and the two BCD tables, nothing else of the program.
constexpr u32 RULE_TABLES = 0x060896B8u, RULE_TABLES_LEN = 128 + 360;
std::string rule_tables_only(u32 base, const std::string &fill) {
    std::string f = fill;
    std::memcpy(&f[RULE_TABLES - base], init_data_bytes_at(RULE_TABLES, 128), 128);
    std::memcpy(&f[RULE_TABLES + 128 - base], init_data_bytes_at(RULE_TABLES + 128, 360), 360);
    return f;
}

// The program with every known byte in the given console range changed.
std::string known_changed(std::string f, u32 base, u32 from, u32 to) {
    for (u32 a = from; a < to; a++)
        if (known(a) && a - base < f.size()) f = changed(f, base, a);
    return f;
}

// A file whose numeric tables all lie in place but which holds too little of what no rule
// makes is refused with its own line; the printed values of the tables carry a program whose
// texts all differ.
TEST_F(ProgLocate, TablesThatFollowFromARuleAreNoEvidenceOfTheProgram) {
    const u32 sa = program_size(BASE_A);
    const std::string a = program_at(BASE_A);
    const std::string NF(NOT_FOUND, sizeof NOT_FOUND - 2);
    const struct {
        const char *name;
        std::string file;
        int found;
        const char *line; // the refusal's start ("" none)
    } rows[] = {
        {"the rule tables in random bytes", rule_tables_only(BASE_A, disc_fixture_bytes(sa, 41)), 0,
         "disc: P.BIN holds tables of the game program that follow from a rule but too little "
         "else of it ("},
        {"the rule tables in a file of zeros", rule_tables_only(BASE_A, std::string(sa, '\0')), 0,
         "disc: P.BIN holds tables of the game program that follow from a rule but too little "
         "else of it ("},
        // The texts are in place, but no value printed inside the three large tables is.
        {"the rule tables and the texts",
         known_changed(known_changed(a, BASE_A, GT_per_decoder_table.addr, RULE_TABLES), BASE_A,
                       RULE_TABLES + RULE_TABLES_LEN, INIT_DATA_TABLES_END),
         0,
         "disc: P.BIN holds tables of the game program that follow from a rule but too little "
         "else of it ("},
        {"every text changed, the printed table values in place",
         known_changed(known_changed(a, BASE_A, 0x0602D500u, 0x0602D638u), BASE_A, 0x0602E140u,
                       0x0602E1F4u),
         1, ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        test_disc d;
        OPEN_DISC(d, (std::vector<disc_fixture_file>{{"P.BIN", r.file}}));
        int found = -1;
        std::string err = find_game(&found);
        EXPECT_EQ(found, r.found) << err;
        EXPECT_EQ(init_data_program_found(), r.found);
        if (r.found) {
            EXPECT_EQ(tu_count_of(err, NF), 0u) << err;
            EXPECT_EQ(tu_count_of(err, "differs from the known runs at 0x0602D500 (10 bytes)"), 1u)
                << "the texts are named: " << err;
            EXPECT_EQ(tu_count_of(err, "known table values"), 0u) << err;
        } else {
            EXPECT_EQ(tu_count_of(err, r.line), 1u) << err;
            EXPECT_EQ(tu_count_of(err, NF + "\n"), 1u) << err;
            // The search's line and the game's line that acts cannot be played.
            EXPECT_EQ(tu_count_of(err, "disc: "), 1u) << "the two lines only: " << err;
            EXPECT_EQ(tu_count_of(err, "game: "), 1u) << "the two lines only: " << err;
            ASSERT_EQ(init_data_restore(), 1);
            EXPECT_EQ(restore_faults(false), "") << "the printed runs only";
        }
    }
}

// The program with n bytes of a table changed at places a seed picks (distinct places).
std::string scattered_changes(std::string f, u32 base, u32 addr, u32 len, u32 n, u32 seed) {
    std::vector<u32> at(len);
    for (u32 i = 0; i < len; i++) at[i] = i;
    chdt_rng r{seed};
    for (u32 i = 0; i < n; i++) {
        const u32 k = i + r.next() % (len - i);
        std::swap(at[i], at[k]);
        f = changed(f, base, addr + at[i]);
    }
    return f;
}

// Every change the slack allows leaves the file found: one byte in eight of each numeric table,
// wherever those bytes lie, and one byte past it refuses.
TEST_F(ProgLocate, ChangesWithinTheSlackNeverHideTheProgram) {
    const std::string a = program_at(BASE_A);
    struct row {
        std::string name, file;
        int found;
        std::string line;
    };
    std::vector<row> rows;
    // One byte at the start of the first BCD table and ten in the second, one in every 16
    // bytes, so that no run of 32 bytes of the second is whole.
    {
        std::string f = changed(a, BASE_A, 0x06089738u + 5);
        for (u32 i = 0; i < 10; i++) f = changed(f, BASE_A, 0x06089800u + 16 * i);
        rows.push_back({"1 + 10 bytes", f, 1,
                        "disc: the game program in P.BIN differs from the known runs at 0x06089738 "
                        "(1 byte), 0x06089800 (10 bytes); it is used\n"});
    }
    // The most the slack allows in all three tables: every eighth byte, from the first or the
    // last of each eight.
    for (u32 phase : {0u, 7u}) {
        std::string f = a;
        for (u32 i = phase; i < 128; i += 8) f = changed(f, BASE_A, 0x060896B8u + i);
        for (u32 i = phase; i < 200; i += 8) f = changed(f, BASE_A, 0x06089738u + i);
        for (u32 i = phase; i < 160; i += 8) f = changed(f, BASE_A, 0x06089800u + i);
        rows.push_back({"every eighth byte from " + std::to_string(phase), f, 1,
                        "disc: the game program in P.BIN differs from the known runs at 0x060896B8 "
                        "(16 bytes), 0x06089738 (25 bytes), 0x06089800 (20 bytes); it is used\n"});
    }
    for (u32 seed = 1; seed <= 6; seed++) {
        std::string f = scattered_changes(a, BASE_A, 0x060896B8u, 128, 16, seed);
        f = scattered_changes(f, BASE_A, 0x06089738u, 200, 25, seed + 100);
        f = scattered_changes(f, BASE_A, 0x06089800u, 160, 20, seed + 200);
        rows.push_back({"scattered, seed " + std::to_string(seed), f, 1,
                        "disc: the game program in P.BIN differs from the known runs at 0x060896B8 "
                        "(16 bytes), 0x06089738 (25 bytes), 0x06089800 (20 bytes); it is used\n"});
    }
    rows.push_back({"one byte past the slack of the first BCD table",
                    scattered_changes(a, BASE_A, 0x06089738u, 200, 26, 9), 0, NOT_FOUND});
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        test_disc d;
        OPEN_DISC(d, (std::vector<disc_fixture_file>{{"P.BIN", r.file}}));
        int found = -1;
        std::string err = find_game(&found);
        EXPECT_EQ(found, r.found) << err;
        EXPECT_EQ(err, r.line);
        if (r.found) {
            ASSERT_EQ(init_data_restore(), 1);
            EXPECT_EQ(restore_faults(true), "");
        }
    }
}

// Damages the image's hunk that holds the middle of a file of the open disc (its stored bytes,
// so that its CRC no longer matches) and opens the disc again. "" or what went wrong.
std::string damage_hunk_of(test_disc *d, const char *path) {
    u32 lba = 0, size = 0;
    if (!disc_file_location(path, &lba, &size)) return "no such file";
    const u32 fad = disc_data_start_fad() + lba + size / DISC_SECTOR_BYTES / 2;
    s64 frame = -1;
    for (u32 i = 0; i < g_disc_img->nsegs; i++) {
        const disc_segment &sg = g_disc_img->segs[i];
        if (sg.first_frame >= 0 && fad >= sg.first_fad && fad - sg.first_fad < sg.count)
            frame = sg.first_frame + (fad - sg.first_fad);
    }
    if (frame < 0) return "the file's middle is not stored";
    chd_track_list list;
    char msg[200];
    const int n = chd_open(d->chd.c_str(), &list, msg, sizeof msg);
    if (n < 0) return msg;
    char name[8] = "";
    u64 off = 0;
    u32 len = 0;
    chd_hunk_info(n, static_cast<u32>(frame / list.frames_per_hunk), name, sizeof name, &off, &len);
    chd_close(n);
    disc_close();
    std::vector<u8> bytes;
    if (len == 0 || !chdt_read_file(d->chd, &bytes) || off + len > bytes.size())
        return std::string("no stored hunk (") + name + ")";
    for (u32 k = len / 4; k < len; k += 97) bytes[off + k] ^= 0x5A;
    if (!chdt_write_file(d->chd, bytes)) return "cannot write the image";
    return disc_open(d->chd.c_str()) == 1 ? "" : "the damaged image does not open";
}

// A program file with a hunk that no longer decodes is not looked at, with its own line; an
// intact copy elsewhere is still found, and the damaged one alone is not.
TEST_F(ProgLocate, AFileThatCannotBeReadWholeIsPassedOverWithItsOwnLine) {
    const std::string p = program_at(BASE_A);
    const struct {
        const char *name;
        bool copy;
    } rows[] = {{"alone", false}, {"beside an intact copy", true}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        std::vector<disc_fixture_file> files = {{"A/DAMAGED.BIN", p}};
        if (r.copy) files.push_back({"Z/GOOD.BIN", program_at(BASE_B, 9)});
        test_disc d;
        if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";
        ASSERT_TRUE(d.open(files, "cdzl")) << d.problem;
        ASSERT_EQ(damage_hunk_of(&d, "A/DAMAGED.BIN"), "");
        int found = -1;
        std::string err = find_game(&found);
        EXPECT_EQ(found, r.copy ? 1 : 0) << err;
        EXPECT_EQ(tu_count_of(err, "disc: A/DAMAGED.BIN could not be read whole (a damaged part of "
                                   "the image); it was not searched for the game program\n"),
                  1u)
            << err;
        EXPECT_EQ(tu_count_of(err, NOT_FOUND), r.copy ? 0u : 1u) << err;
        EXPECT_EQ(disc_prog_files_read(), r.copy ? 2u : 1u);
        ASSERT_EQ(init_data_restore(), 1);
        EXPECT_EQ(restore_faults(r.copy), "");
    }
}

// The search with files read and scanned ahead on threads (and hunks decoded ahead) against the
// search on one: the same result, lines, files and bytes read, on a packed disc with a damaged
// candidate among good ones, and more candidates than the threads hold at once.
TEST_F(ProgLocate, TheSearchOnThreadsFindsAndSaysWhatTheSerialSearchDoes) {
    std::vector<disc_fixture_file> files = {{"A/DAMAGED.BIN", program_at(BASE_A)},
                                            {"Z/GOOD.BIN", program_at(BASE_B, 9)}};
    // Files that pack, of sizes that start and end inside hunks.
    for (u32 i = 0; i < 18; i++) {
        std::string f(70000 + 4099 * i, 0);
        for (size_t k = 0; k < f.size(); k++) f[k] = char((k * (i + 3)) % 251 ^ (k >> 9));
        files.push_back({"M/F" + std::to_string(i) + ".BIN", f});
    }
    test_disc d;
    if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";
    ASSERT_TRUE(d.open(files, "cdlz,cdzl")) << d.problem;
    ASSERT_EQ(damage_hunk_of(&d, "A/DAMAGED.BIN"), "");
    struct run {
        int found;
        std::string err;
        u32 files;
        u64 bytes;
        u32 failures;
    };
    auto search = [](const char *threads) {
        search_anew_on(threads);
        img_damage_reset_for_test();
        chd_failures_reset_for_test();
        run r;
        r.err = find_game(&r.found);
        options_set_args(0, nullptr);
        r.files = disc_prog_files_read();
        r.bytes = disc_prog_bytes_read();
        r.failures = chd_failures();
        return r;
    };
    const run serial = search("1");
    EXPECT_EQ(serial.found, 1);
    EXPECT_EQ(tu_count_of(serial.err, "A/DAMAGED.BIN could not be read whole"), 1u) << serial.err;
    EXPECT_EQ(serial.files, 20u);
    for (const char *t : {"2", "4", "8", "16"}) {
        SCOPED_TRACE(std::string("threads ") + t);
        const run r = search(t);
        EXPECT_EQ(r.found, serial.found);
        EXPECT_EQ(r.err, serial.err);
        EXPECT_EQ(r.files, serial.files);
        EXPECT_EQ(r.bytes, serial.bytes);
        EXPECT_EQ(r.failures, serial.failures);
        EXPECT_FALSE(chd_reader_ahead_running(&disc_game_reader()->chd));
        ASSERT_EQ(init_data_restore(), 1);
        EXPECT_EQ(restore_faults(true), "");
    }
}

// Bytes that pack (LZMA hunks), different for each seed.
std::string packing_bytes(u32 size, u32 seed) {
    std::string f(size, 0);
    for (u32 k = 0; k < size; k++) f[k] = char((k * (seed + 3)) % 251 ^ (k >> 9));
    return f;
}

// The program may start anywhere in a candidate: every place of it in a large file of bytes that
// pack is found, with the same base and line on one thread and on several, between files that
// pack and hold no program. A search that looked at some hunks of a file only (its first, a
// place of the tables fixed from its start or its end) misses rows of this table.
TEST_F(ProgLocate, TheProgramAnywhereInAFileThatPacksIsFound) {
    if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";
    constexpr u32 SIZE = 1200000;
    const u32 need = INIT_DATA_TABLES_END - GT_per_decoder_table.addr;
    const struct {
        const char *name;
        u32 at; // the file offset of the tables' start
    } rows[] = {
        {"the tables at the file's start", 0},
        {"in the middle, off the sectors", 600001},
        {"ending at the file's end", SIZE - need},
        {"20,000 bytes before the end", SIZE - need - 20000},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        const u32 base = GT_per_decoder_table.addr - row.at;
        std::vector<disc_fixture_file> files = {
            {"M/A.BIN", packing_bytes(900000, 1)},
            {"M/P.BIN", program_over(packing_bytes(SIZE, 2), base)},
            {"M/Z.BIN", packing_bytes(1500000, 3)}};
        test_disc d;
        ASSERT_TRUE(d.open(files, "cdlz")) << d.problem;
        std::string serial;
        for (const char *t : {"1", "8"}) {
            SCOPED_TRACE(std::string("threads ") + t);
            search_anew_on(t);
            const u8 words[8] = {0, 0, 0, 1, 0, 0, 0, 2};
            const disc_prog_anchor anchors[] = {{0x060896B8u, words, 8, 1}};
            disc_prog_want want = {"the word table", anchors,           1,
                                   0x060896B8u,      0x060896B8u + 128, 0x060896B8u + 128};
            disc_prog_match m;
            const int r = disc_prog_locate(&want, &m);
            EXPECT_EQ(r, DISC_PROG_FOUND);
            EXPECT_STREQ(m.path, "M/P.BIN");
            EXPECT_EQ(m.base, base);
            disc_prog_match_free(&m);
            int found = 0;
            const std::string err = find_game(&found);
            options_set_args(0, nullptr);
            EXPECT_EQ(found, 1) << err;
            // The texts below the tables lie in the file unless it starts with the tables.
            EXPECT_EQ(err.empty(), row.at != 0) << err;
            if (t[0] == '1') serial = err;
            EXPECT_EQ(err, serial);
            EXPECT_EQ(disc_prog_files_read(), 6u) << "three candidates, two searches";
            ASSERT_EQ(init_data_restore(), 1);
            EXPECT_EQ(restore_faults(true), "");
        }
    }
}

// Every file of the table of what is found and refused on one disc (a folder each), between
// files that pack in which nothing is found: the readers run ahead of the weighing past the
// files they find nothing in, and hand over the others, which are weighed as on one thread.
TEST_F(ProgLocate, ReadersAheadOfTheWeighingSayWhatOneThreadSays) {
    if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";
    std::vector<disc_fixture_file> files;
    u32 folder = 0;
    for (const locate_case &c : locate_cases()) {
        char dir[8];
        std::snprintf(dir, sizeof dir, "C%02u/", folder++);
        for (const disc_fixture_file &f : c.files) files.push_back({dir + f.path, f.bytes});
        for (u32 i = 0; i < 2; i++)
            files.push_back({dir + std::string("PACK") + std::to_string(i) + ".BIN",
                             packing_bytes(70000 + 30011 * i + 977 * folder, folder + i)});
    }
    files.push_back(
        {"RULE/R.BIN", rule_tables_only(BASE_A, disc_fixture_bytes(program_size(BASE_A), 40))});
    test_disc d;
    ASSERT_TRUE(d.open(files, "cdlz")) << d.problem;
    auto search = [](const char *threads, std::string *err) {
        search_anew_on(threads);
        int found = -1;
        *err = find_game(&found);
        options_set_args(0, nullptr);
        return found;
    };
    std::string serial;
    const int found = search("1", &serial);
    const u32 files_read = disc_prog_files_read();
    EXPECT_NE(serial.find("holds tables of the game program that follow from a rule"),
              std::string::npos)
        << serial;
    EXPECT_NE(serial.find("holds the game program but ends before"), std::string::npos) << serial;
    EXPECT_NE(serial.find("at more than 16 places"), std::string::npos) << serial;
    for (const char *t : {"2", "4", "16"}) {
        SCOPED_TRACE(std::string("threads ") + t);
        std::string err;
        EXPECT_EQ(search(t, &err), found);
        EXPECT_EQ(err, serial);
        EXPECT_EQ(disc_prog_files_read(), files_read);
    }
}

TEST_F(ProgLocate, WithoutAProgramTheActStartIsRefusedAndTheRestIsTheKnownRuns) {
    std::vector<disc_fixture_file> files = {{"TITLE.PIC", disc_fixture_bytes(90000, 1)}};
    test_disc d;
    OPEN_DISC(d, files);
    int found = -1;
    std::string err = find_game(&found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(err, NOT_FOUND) << "the one message";
    ASSERT_EQ(init_data_restore(), 1);
    EXPECT_EQ(restore_faults(false), "");
    EXPECT_EQ(mem_r32(0x060896B8u + 4), 2u);
    EXPECT_EQ(mem_r8(0x06089800u + 0x42), 42);

    testing::internal::CaptureStderr();
    EXPECT_EQ(init_data_act_may_start(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(INIT_DATA_ACT_REFUSED) + "\n");
}

TEST_F(ProgLocate, WithoutADiscTheSameMessageAndRefusal) {
    disc_close();
    int found = -1;
    std::string err = find_game(&found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(err, NOT_FOUND);
    EXPECT_EQ(disc_prog_files_read(), 0u);
    EXPECT_EQ(init_data_act_may_start(), 0);
}

TEST_F(ProgLocate, ANewDiscReplacesTheKeptTables) {
    {
        test_disc d;
        OPEN_DISC(d, (std::vector<disc_fixture_file>{{"P.BIN", program_at(BASE_A)}}));
        int found = 0;
        find_game(&found);
        ASSERT_EQ(found, 1);
    }
    test_disc d2;
    OPEN_DISC(d2, (std::vector<disc_fixture_file>{{"Q.BIN", disc_fixture_bytes(70000, 2)}}));
    int found = -1;
    find_game(&found);
    EXPECT_EQ(found, 0);
    ASSERT_EQ(init_data_restore(), 1);
    EXPECT_EQ(restore_faults(false), "") << "nothing of the first disc's program is left";
}

// ---- the restore at every start of the game program -----------------------------------------

std::jmp_buf s_leave;
int s_entries;
u32 s_reads_at_start;

// Every start of the fake game program finds the tables filled, then spoils them.
void checking_game_main(void) {
    s_entries++;
    u32 first = 0;
    EXPECT_EQ(count_faults(true, &first), 0u) << "start " << s_entries << " at " << first;
    EXPECT_EQ(disc_prog_files_read(), s_reads_at_start) << "the disc is not read again";
    for (u32 t : init_data_tables) mem_fill(t, 0xEE, 64);
    mem_fill(0x06089FF8u, 0xEE, 256);
    switch (s_entries) {
    case 1:
        mem_write(HUB_MARKER, "BonusLev", 8);
        hub_alt_entry(); // the special stage (none installed: played to its end), then again
        break;
    case 2: exit_to_title(); break;
    default: std::longjmp(s_leave, 1);
    }
}

TEST_F(ProgLocate, TablesAreRestoredAfterASpecialStageAndAnExitToTheTitle) {
    std::vector<disc_fixture_file> files = {{"0.BIN", program_at(BASE_B)}};
    test_disc d;
    OPEN_DISC(d, files);
    int found = 0;
    find_game(&found);
    ASSERT_EQ(found, 1);
    s_reads_at_start = disc_prog_files_read();
    EXPECT_EQ(s_reads_at_start, 1u);

    xlat_reset_for_test();
    xlat_reset_stack();
    runner_reset_for_test(0);
    runner_calls_for_test()->G_game_main = checking_game_main;
    s_entries = 0;
    testing::internal::CaptureStderr();
    if (setjmp(s_leave) == 0) runner_run();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s_entries, 3) << err;
    runner_reset_for_test(0);
    xlat_reset_for_test();
}

// ---- the cost of the search -----------------------------------------------------------------

TEST_F(ProgLocate, ADiscOfTwoThousandFilesReadsEachCandidateOnce) {
    std::vector<disc_fixture_file> files;
    for (int i = 0; i < 2000 - 21; i++) {
        char name[40];
        std::snprintf(name, sizeof name, "D%02d/F%04d.BIN", i % 40, i);
        files.push_back({name, disc_fixture_bytes(200 + u32(i % 7), u32(i))});
    }
    decoys(&files, "D07/C", 10, 64 * 1024);         // the smallest candidates
    decoys(&files, "D13/E/C", 10, 2 * 1024 * 1024); // the largest
    files.push_back({"D39/KORVIX.PRG", program_at(BASE_A)});
    files.push_back({"D00/JUST.BIN", disc_fixture_bytes(64 * 1024 - 1, 77)});
    ASSERT_EQ(files.size(), 2001u);
    test_disc d;
    OPEN_DISC(d, files);
    int found = 0;
    std::string err = find_game(&found);
    ASSERT_EQ(found, 1) << err;
    EXPECT_EQ(disc_prog_files_read(), 21u) << "twenty decoys and the program, once each";
    EXPECT_EQ(disc_prog_bytes_read(),
              10ull * 64 * 1024 + 10ull * 2 * 1024 * 1024 + program_size(BASE_A));
}

TEST_F(ProgLocate, TheSearchStopsAtItsLimitOfEntries) {
    // A program first in the root, 4,100 small files after it and a second program (another
    // base) past the limit, which would make the answer ambiguous if it were looked at.
    std::vector<disc_fixture_file> files = {{"A.BIN", program_at(BASE_A)},
                                            {"Z.BIN", program_at(BASE_B, 9)}};
    for (int i = 0; i < 4100; i++) {
        char name[24];
        std::snprintf(name, sizeof name, "F%04d.BIN", i);
        files.push_back({name, disc_fixture_bytes(16, u32(i))});
    }
    test_disc d;
    OPEN_DISC(d, files);
    int found = 0;
    std::string err = find_game(&found);
    EXPECT_EQ(found, 1) << err;
    EXPECT_NE(err.find("disc: more than 4096 files and folders; the search for a console program "
                       "looked at the first 4096\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(disc_prog_files_read(), 1u);
}

} // namespace
