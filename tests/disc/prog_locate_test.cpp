// Locating the game program among a disc's files by its content, on discs made by mkdisc with
// synthetic program files: where it may lie, what refuses a file, the unknown table bytes laid
// into the console image at every start of the game program, and how much the search reads.
#include "disc/prog_locate.h"

#include "disc/disc.h"
#include "host/hub.h"
#include "host/init_data.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "tests/support/chd_writer.h"
#include "tests/support/disc_fixture.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char NOT_FOUND[] =
    "disc: the game program's own tables were not found on this disc; acts cannot be played\n";

constexpr u32 PROGRAM_AREA_END = 0x060F87FCu;

// The value a synthetic program file holds in an unknown table byte.
u8 gap_byte(u32 addr) {
    return static_cast<u8>(((addr * 2654435761u) >> 13) ^ 0xA5u);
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
            const xlat_c_run &r = xlat_c_data[i];
            if (r.addr == init_data_tables[t] && addr >= r.addr && addr - r.addr < r.len)
                return static_cast<int>(t);
        }
    }
    return -1;
}

// A synthetic game program file whose byte i belongs at base + i: random bytes, the known runs
// of the program area where they fall inside it, and gap_byte in the tables' unknown bytes.
std::string program_file(u32 base, u32 size, u32 seed) {
    std::string f = disc_fixture_bytes(size, seed);
    for (u32 i = 0; i < xlat_c_given_count; i++) {
        const xlat_c_span &g = xlat_c_given[i];
        if (g.addr < base || g.addr >= PROGRAM_AREA_END) continue; // not the string pool
        if (g.addr - base + g.len > size) continue;
        std::memcpy(&f[g.addr - base], init_data_bytes_at(g.addr, g.len), g.len);
    }
    for (u32 a = INIT_DATA_TABLES_START; a < INIT_DATA_TABLES_END; a++)
        if (a - base < size && table_of(a) >= 0 && !known(a)) f[a - base] = char(gap_byte(a));
    return f;
}

// A file that reaches a little past the tables.
constexpr u32 BASE_A = 0x06010000u;
constexpr u32 BASE_B = 0x06004000u;
u32 program_size(u32 base) {
    return INIT_DATA_TABLES_END - base + 0x400;
}
std::string program_at(u32 base, u32 seed = 7) {
    return program_file(base, program_size(base), seed);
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
    std::string problem;
    bool open(const std::vector<disc_fixture_file> &files) {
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
        std::string chd = disc_fixture_make(dir->file("disc.chd"), dir->file("src"),
                                            {"--codec", "none"}, &problem);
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
    *found = disc_prog_find_game();
    return testing::internal::GetCapturedStderr();
}

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// How many bytes of the restored image differ from what it must hold: the file's bytes in
// every unknown table byte (or zero without a program), the known values everywhere else. The
// first such address in *first. Allocates nothing (the hub's jumps abandon its callers).
u32 count_faults(bool with_program, u32 *first) {
    u32 n = 0;
    *first = 0;
    for (u32 i = 0; i < xlat_c_data_count; i++) {
        const xlat_c_run &r = xlat_c_data[i];
        for (u32 k = 0; k < r.len; k++) {
            u32 a = r.addr + k;
            u8 want = r.bytes[k];
            if (table_of(a) >= 0 && !known(a)) want = with_program ? gap_byte(a) : 0;
            if (mem_r8(a) != want && n++ == 0) *first = a;
        }
    }
    return n;
}

std::string restore_faults(bool with_program) {
    u32 first = 0;
    u32 n = count_faults(with_program, &first);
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
    const disc_prog_anchor anchors[] = {{0x060896B8u, words, 8}, {0x060896B8u + 124, tail, 4}};
    disc_prog_want want = {anchors, 2, 0, 0};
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

struct locate_case {
    const char *name;
    std::vector<disc_fixture_file> files;
    int found;       // disc_prog_find_game's answer
    u32 base;        // of the match, when found
    const char *log; // a text standard error must hold ("" none)
};

std::vector<locate_case> locate_cases(void) {
    // The fill after each text is random in every file: only the texts themselves are anchors.
    const u32 sa = program_size(BASE_A);
    std::string a = program_at(BASE_A), b = program_at(BASE_B, 8);
    return {
        {"one anchor byte changed",
         {{"P.BIN", changed(a, BASE_A, 0x0602E140u + 12 * 14 + 8)}},
         0,
         0,
         NOT_FOUND},
        {"two bases both match", {{"P1.BIN", a}, {"P2.BIN", b}}, 0, 0, NOT_FOUND},
        {"the file matching every run wins",
         {{"P1.BIN", changed(a, BASE_A, 0x06089738u + 199)}, {"P2.BIN", b}},
         1,
         BASE_B,
         ""},
        {"copies of one program count as one", {{"P1.BIN", a}, {"D/P2.BIN", a}}, 1, BASE_A, ""},
        {"too short for the tables",
         {{"P.BIN", a.substr(0, INIT_DATA_TABLES_END - BASE_A - 1)}},
         0,
         0,
         NOT_FOUND},
        {"no program file", {{"X.BIN", disc_fixture_bytes(sa, 4)}}, 0, 0, NOT_FOUND},
        {"deeper than three folders", {{"A/B/C/D/P.BIN", b}}, 0, 0, NOT_FOUND},
        {"larger than 2 MiB",
         {{"P.BIN", a + std::string(2u * 1024 * 1024 - sa + 1, '\0')}},
         0,
         0,
         NOT_FOUND},
        {"a known table value differs",
         {{"P.BIN", changed(b, BASE_B, 0x06087F50u + 5)}},
         1,
         BASE_B,
         "0x06087F55"},
    };
}

TEST_F(ProgLocate, RefusalsAndMatches) {
    for (const locate_case &c : locate_cases()) {
        SCOPED_TRACE(c.name);
        SetUp();
        test_disc d;
        OPEN_DISC(d, c.files);
        int found = -1;
        std::string err = find_game(&found);
        EXPECT_EQ(found, c.found) << err;
        EXPECT_EQ(init_data_program_found(), c.found);
        if (c.log[0]) {
            EXPECT_NE(err.find(c.log), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
        EXPECT_LE(count_of(err, NOT_FOUND), 1u);
        ASSERT_EQ(init_data_restore(), 1);
        if (c.found) {
            // Known values stay known, whatever the file holds.
            EXPECT_EQ(restore_faults(true), "");
        } else {
            EXPECT_EQ(restore_faults(false), "") << "the printed runs only";
        }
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
    hub_reset_for_test();
    hub_entries e;
    std::memset(&e, 0, sizeof e);
    e.game_main = checking_game_main;
    hub_set_entries(&e);
    s_entries = 0;
    testing::internal::CaptureStderr();
    if (setjmp(s_leave) == 0) hub_run();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s_entries, 3) << err;
    hub_reset_for_test();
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
