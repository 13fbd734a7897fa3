// The stage program's data image taken from a disc by its content: which files are taken and
// which refused, the release by the disc's region, and the install into high work RAM.
#include "special/ss_frames.h"
#include "special/ss_image.h"

#include "disc/disc.h"
#include "host/log.h"
#include "host/mem.h"
#include "tests/support/ss_fixture.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string &disc_dir(void) {
    static scratch_dir dir("ss-image");
    return dir.path;
}

const char REFUSED[] =
    "special stage: the stage program is not on this disc; special stages count as lost";

class SsImage : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        ss_frames_reset_for_test();
        v3d_warn_reset();
        ss_image_set_for_test(nullptr, 0);
    }
    void TearDown() override {
        disc_close();
        ss_image_set_for_test(nullptr, 0);
    }
    // Opens a disc of these options and searches it; standard error of the search.
    std::string search(const std::string &name, const ss_fixture::disc_options &o, int *found) {
        std::string err;
        std::string path = ss_fixture::make_disc(disc_dir(), name, o, &err);
        if (path.empty()) {
            ADD_FAILURE() << err;
            return "";
        }
        if (disc_open(path.c_str()) != 1) ADD_FAILURE() << "cannot open " << path;
        testing::internal::CaptureStderr();
        *found = ss_image_find();
        return testing::internal::GetCapturedStderr();
    }
};

#define NEED_TOOLS()                                                                               \
    do {                                                                                           \
        if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";      \
    } while (0)

ss_fixture::disc_options opts(void) {
    ss_fixture::disc_options o;
    o.bonus = false;
    o.tones = 0;
    return o;
}

// ---- The runs the search looks for, written here from the stage program's printed tables ----

void be32(std::vector<u8> *v, u32 x) {
    for (int i = 24; i >= 0; i -= 8) v->push_back(static_cast<u8>(x >> i));
}
void be16(std::vector<u8> *v, int x) {
    v->push_back(static_cast<u8>(static_cast<u32>(x) >> 8));
    v->push_back(static_cast<u8>(x));
}

struct printed_run {
    u32 addr;
    std::vector<u8> bytes;
    u8 numeric;
};

std::vector<printed_run> printed_runs(void) {
    std::vector<printed_run> runs;
    std::vector<u8> b;
    // The mode table: Ss_Mode0Start, Ss_Mode1Main.
    be32(&b, 0x06046724u);
    be32(&b, 0x06046732u);
    runs.push_back({0x06040168u, b, 1});
    // The player's handler tables, by state 0..18: motion offsets, then input offsets.
    const int motion[19] = {0x0614, 0x06BE, 0x078C, 0x0908, 0x09F0, 0x0AF0, 0x0BA0,
                            0x0BE0, 0x0992, 0x0A94, 0x0820, 0x0820, 0x087E, 0x087E,
                            0x087E, 0x0ADC, 0x0AE6, 0x08BC, 0x087E};
    const int input[19] = {0x0026, 0x0074, 0x008E, 0x018C, 0x01C4, 0x022C, 0x02BC,
                           0x02DA, 0x0304, 0x0304, 0x036C, 0x0382, 0x0398, 0x03A0,
                           0x0388, 0x03C2, 0x03C2, 0x03A6, 0x03A6};
    b.clear();
    for (int v : motion) be16(&b, v);
    runs.push_back({0x0604CC58u, b, 1});
    b.clear();
    for (int v : input) be16(&b, v);
    runs.push_back({0x0604CCC4u, b, 1});
    // The curve tables a turn or bend names: T0, T1, T0, T2, T3, T4.
    b.clear();
    for (u32 t : {0x06054C08u, 0x06055010u, 0x06054C08u, 0x06055220u, 0x060552E0u, 0x060553A0u})
        be32(&b, t);
    runs.push_back({0x06053EB4u, b, 0});
    // The shape routines of types 0..54 (S straight, T turn, P spiral, B bend), then the shape
    // table of types 0..55: flags, angle, bank start, bank rate, length.
    const char kinds[] = "SSTBBSSBBTSSBBBBSPSSPSSSSSSSSSSTTBBSSBBSSTTTTSPSSPSSSSS";
    static_assert(sizeof kinds == 56);
    struct shape {
        int flags, angle, bank, rate;
        u32 length;
    };
    const u32 LONG = 0x03552E44u, TURN = 0x053C38DCu, BEND = 0x00D851EBu, HALF = 0x01AAAAAAu,
              SPIRAL = 0x02B5D91Fu, TURN_B = 0x029E34B2u, TURN_C = 0x029E3462u;
    const shape shapes[56] = {
        {0, 0, 0, 0, 0},
        {0, 0, 0, 0, LONG},
        {0, 0, 0, 0, TURN},
        {0x0001, 0, 0, 0, BEND},
        {0x0011, 2730, 0, 0, BEND},
        {0, 2730, 0, 0, LONG},
        {0, -2730, 0, 0, LONG},
        {0, 0, 0, 0, BEND},
        {0x0010, -2730, 0, 0, BEND},
        {0x0001, 0, 0, 0, TURN},
        {0, -5461, 0, 0, LONG},
        {0, 5461, 0, 0, LONG},
        {0x0021, 2730, 0, 0, BEND},
        {0x0031, 5461, 0, 0, BEND},
        {0x0020, -2730, 0, 0, BEND},
        {0x0030, -5461, 0, 0, BEND},
        {0, -2730, 0, 6563, HALF},
        {0, -2730, 10922, 0, SPIRAL},
        {0, 0, 0, 0, 0},
        {0, -2730, 0, -6563, HALF},
        {0x0001, -2730, -10922, 0, SPIRAL},
        {0, 0, 0, 0, 0},
        {0, -2730, 10922, -6563, HALF},
        {0, -2730, -10922, 6563, HALF},
        {0, 0, 0, 9845, HALF},
        {0, 0, 16384, 9845, HALF},
        {0, 0, -32768, 9845, HALF},
        {0, 0, -16384, 9845, HALF},
        {0x0200, 0, 0, 0, HALF},
        {0x0300, 0, 0, 0, HALF},
        {0x0100, 0, 0, 0, HALF},
        {0x0110, 0, 0, 0, TURN_B},
        {0x0111, 0, 0, 0, TURN_B},
        {0x0101, 0, 0, 0, BEND},
        {0x0111, 2730, 0, 0, BEND},
        {0x0100, 2730, 0, 0, HALF},
        {0x0100, -2730, 0, 0, HALF},
        {0x0100, 0, 0, 0, BEND},
        {0x0110, -2730, 0, 0, BEND},
        {0, 0, 0, 0, LONG},
        {0, 0, 0, 0, LONG},
        {0, 0, 0, 0, TURN_C},
        {0x0001, 0, 0, 0, TURN_C},
        {0x0100, 0, 0, 0, TURN_C},
        {0x0101, 0, 0, 0, TURN_C},
        {0, 2730, 0, 6563, HALF},
        {0x0010, 2730, 10922, 0, SPIRAL},
        {0, 2730, 10922, -6563, HALF},
        {0, 2730, 0, -6563, HALF},
        {0x0011, 2730, -10922, 0, SPIRAL},
        {0, 2730, -10922, 6563, HALF},
        {0, 0, 0, 0, HALF},
        {0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0},
    };
    b.clear();
    for (int t = 0; t < 55; t++)
        be32(&b, kinds[t] == 'S'   ? 0x06053B9Cu
                 : kinds[t] == 'T' ? 0x06053C00u
                 : kinds[t] == 'P' ? 0x06053D94u
                                   : 0x06053CD0u);
    for (const shape &sh : shapes) {
        be16(&b, sh.flags);
        be16(&b, sh.angle);
        be16(&b, sh.bank);
        be16(&b, sh.rate);
        be32(&b, sh.length);
    }
    runs.push_back({0x060545F8u, b, 1});
    // Ring quotas by stage (first, final).
    b.clear();
    for (int q : {50, 100, 50, 110, 70, 120, 50, 100, 70, 120, 70, 150, 80, 160}) be16(&b, q);
    runs.push_back({0x06056168u, b, 0});
    // The four checkpoint triggers' scripts.
    b.clear();
    for (u32 t : {0x060561A4u, 0x060561B0u, 0x060561BCu, 0x060561C8u}) be32(&b, t);
    runs.push_back({0x06056188u, b, 0});
    // The event scripts from 0x06056198, {time, routine} entries each script ended by a time of
    // -1, up to the last script's third entry.
    const u32 RINGS = 0x06055F68u, TOGO = 0x06055F84u, NOTENOUGH = 0x06055FA0u,
              BANNER_A = 0x06055FBCu, BANNER_B = 0x06055FD8u, JUDGE = 0x06055FF4u,
              FINISH = 0x060560F8u, SPARKLES = 0x0604F6FCu, DIRECTOR = 0x0604F570u, END = ~0u;
    b.clear();
    for (u32 v :
         {480u,   RINGS,    END,  0u,       TOGO, END,      0u,       JUDGE,    END,      0u,
          TOGO,   END,      0u,   JUDGE,    END,  0u,       BANNER_A, 360u,     RINGS,    END,
          0u,     BANNER_B, 120u, FINISH,   END,  0u,       SPARKLES, 0u,       DIRECTOR, 720u,
          FINISH, END,      0u,   SPARKLES, 0u,   DIRECTOR, 360u,     NOTENOUGH})
        be32(&b, v);
    runs.push_back({0x06056198u, b, 0});
    // The course item kinds: set-up routine (all ones: none), gouraud base, a zero word.
    const struct {
        u32 routine;
        int gouraud;
    } items[21] = {{0x0604EA64u, 0x0000}, {0x0604EC92u, 0x1A2C}, {0x0604EBD0u, 0x1A08},
                   {0x0604EDE8u, 0x1A5E}, {0x0604F300u, 0x1B29}, {0x0604EEE2u, 0x1AAF},
                   {0x0604EFBCu, 0x1AD5}, {0x06050E98u, 0x1A88}, {0x0605102Cu, 0x1A88},
                   {0x06050A40u, 0x0000}, {0xFFFFFFFFu, 0x0000}, {0x0604F120u, 0x1AF7},
                   {0x0604F1BCu, 0x1B15}, {0x0604F3D8u, 0x1B59}, {0xFFFFFFFFu, 0x0000},
                   {0x0604EC7Au, 0x1A2C}, {0x0604EC86u, 0x1A2C}, {0x0604EEF4u, 0x1BBF},
                   {0x0604EF10u, 0x1B8F}, {0x0604F3ECu, 0x1BF6}, {0x06050EA8u, 0x1A88}};
    b.clear();
    for (const auto &k : items) {
        be32(&b, k.routine);
        be16(&b, k.gouraud);
        be16(&b, 0);
    }
    runs.push_back({0x0605633Cu, b, 0});
    return runs;
}

// The search's runs are the printed tables, byte for byte, with the mode, handler and shape
// tables the numeric ones (a typo in the program's own copy would refuse every real disc).
TEST_F(SsImage, TheRunsSearchedForAreThePrintedTables) {
    u32 n = 0;
    const ss_image_anchor *a = ss_image_anchors(&n);
    const std::vector<printed_run> want = printed_runs();
    ASSERT_EQ(n, want.size());
    for (const printed_run &w : want) {
        SCOPED_TRACE(testing::Message() << std::hex << w.addr);
        const ss_image_anchor *got = nullptr;
        for (u32 i = 0; i < n; i++)
            if (a[i].addr == w.addr) got = &a[i];
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(got->len, w.bytes.size());
        EXPECT_EQ(std::memcmp(got->bytes, w.bytes.data(), got->len), 0);
        EXPECT_EQ(got->numeric, w.numeric);
    }
    EXPECT_EQ(a[0].addr, ST_ss_mode_table.addr) << "the mode table first";
}

// Files that must be taken and files that must be refused, each on a disc of its own. A file
// that differs from a known run in a byte is taken, naming the run; one whose numeric tables
// are broken is not.
TEST_F(SsImage, TakesTheStageProgramByItsContentAndRefusesNearMisses) {
    NEED_TOOLS();
    struct row {
        std::string name;
        ss_fixture::disc_options o;
        int found;
        u32 header;      // where console 0x06040000 lies in the file
        std::string say; // a line the search must give once ("" none)
    };
    std::vector<row> rows;
    rows.push_back({"plain", opts(), 1, 0, ""});
    {
        ss_fixture::disc_options o = opts();
        o.header = 0x800;
        rows.push_back({"header", o, 1, 0x800, ""});
    }
    {
        ss_fixture::disc_options o = opts();
        o.image_path = "STAGE.BIN"; // in the root
        rows.push_back({"root", o, 1, 0, ""});
    }
    {
        ss_fixture::disc_options o = opts();
        o.image_path = "DATA/DEEP/ER/STAGE.BIN"; // three folders down
        rows.push_back({"deep", o, 1, 0, ""});
    }
    {
        ss_fixture::disc_options o = opts();
        o.image_len = SS_IMAGE_DATA_END - SS_IMAGE_START - 4; // ends before the last data
        rows.push_back({"short", o, 0, 0,
                        "disc: BONUS/SSTASK.BIN holds the stage program but ends before "
                        "0x060A55C0; it cannot be used\n"});
    }
    // One byte of each run changed: the run's start is named.
    const struct {
        u32 run, at;
    } one_byte_each[] = {{0x06040168u, 3},  {0x0604CC58u, 37},  {0x0604CCC4u, 0},
                         {0x06053EB4u, 5},  {0x060545F8u, 891}, {0x06056168u, 1},
                         {0x06056188u, 15}, {0x06056198u, 151}, {0x0605633Cu, 160}};
    for (const auto &b : one_byte_each) {
        ss_fixture::disc_options o = opts();
        o.pokes.push_back({b.run + b.at, static_cast<u8>(0x5A ^ (b.at & 1))});
        char name[32], say[160];
        std::snprintf(name, sizeof name, "anchor-%08X", b.run + b.at);
        std::snprintf(say, sizeof say,
                      "disc: the stage program in BONUS/SSTASK.BIN differs from the known runs at "
                      "0x%08X (1 byte); it is used\n",
                      b.run);
        rows.push_back({name, o, 1, 0, say});
    }
    // A numeric table with more than one byte in eight changed: the mode table, a handler
    // table, the shape tables.
    const struct {
        u32 run, bytes;
    } broken[] = {{0x06040168u, 2}, {0x0604CC58u, 5}, {0x060545F8u, 112}};
    for (const auto &b : broken) {
        ss_fixture::disc_options o = opts();
        const std::string image = ss_fixture::image_file(o);
        for (u32 a = b.run; a < b.run + b.bytes; a++)
            o.pokes.push_back({a, static_cast<u8>(image[a - SS_IMAGE_START] ^ 0x81)});
        char name[32];
        std::snprintf(name, sizeof name, "broken-%08X", b.run);
        rows.push_back({name, o, 0, 0, ""});
    }
    {
        ss_fixture::disc_options o = opts();
        o.image_path = "";
        rows.push_back({"none", o, 0, 0, ""});
    }
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        ss_image_set_for_test(nullptr, 0);
        int found = -1;
        std::string log = search(r.name, r.o, &found);
        EXPECT_EQ(found, r.found);
        EXPECT_EQ(tu_count_of(log, REFUSED), r.found ? 0u : 1u) << log;
        if (!r.say.empty()) {
            EXPECT_EQ(tu_count_of(log, r.say), 1u) << log;
        }
        EXPECT_EQ(tu_count_of(log, "disc: "), r.say.empty() ? 0u : 1u) << log;
        if (r.found) {
            u32 len = 0;
            const u8 *b = ss_image_bytes(&len);
            std::string file = ss_fixture::image_file(r.o);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(len, file.size() - r.header);
            EXPECT_EQ(std::memcmp(b, file.data() + r.header, len), 0);
        } else {
            EXPECT_EQ(ss_image_bytes(nullptr), nullptr);
        }
        // The answer is kept: asking again neither searches nor logs.
        testing::internal::CaptureStderr();
        EXPECT_EQ(ss_image_find(), r.found);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        disc_close();
    }
}

// A sine or arctangent table that is not its formula only warns, naming where it first
// differs; the image is still taken.
TEST_F(SsImage, FormulaTablesThatDifferOnlyWarn) {
    NEED_TOOLS();
    ss_fixture::disc_options o = opts();
    o.pokes.push_back({0x0606414Cu + 2 * 1000 + 1, 0x00});
    o.pokes.push_back({0x0606694Cu + 2 * 4096, 0x00});
    int found = 0;
    std::string log = search("tables", o, &found);
    EXPECT_EQ(found, 1);
    EXPECT_NE(log.find("sine table differs from its formula from 0x0606491C on"), std::string::npos)
        << log;
    EXPECT_NE(log.find("arctangent table differs from its formula from 0x0606894C on"),
              std::string::npos)
        << log;
}

// The release follows the disc's region; a disc's own program is taken as it is.
TEST_F(SsImage, ReleaseFollowsTheDiscRegion) {
    NEED_TOOLS();
    const struct {
        const char *release;
        int want;
    } rows[] = {{"us", 0}, {"eu", 1}, {"jp", 2}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.release);
        ss_image_set_for_test(nullptr, 0);
        ss_fixture::disc_options o = opts();
        o.release = r.release;
        int found = 0;
        search(std::string("region-") + r.release, o, &found);
        ASSERT_EQ(found, 1);
        ss_release = -1;
        ss_data_install();
        EXPECT_EQ(ss_release, r.want);
        EXPECT_EQ(mem_r16(0x060A5602u), 0u) << "no differences laid over the disc's program";
        disc_close();
    }
}

// The area holds the file's bytes and zeros past them, whatever it held; nothing beyond the
// area is touched.
TEST_F(SsImage, InstallCopiesTheFileAndZeroesTheRest) {
    std::vector<u8> file(0x1234);
    for (size_t i = 0; i < file.size(); i++) file[i] = ss_fixture::coded_byte(7, u32(i));
    const struct {
        const char *what;
        bool have;
    } rows[] = {{"image", true}, {"no image", false}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        if (r.have)
            ss_image_set_for_test(file.data(), u32(file.size()));
        else
            ss_image_set_for_test(nullptr, 0);
        mem_fill(SS_IMAGE_START - 16, 0xAA, SS_IMAGE_END - SS_IMAGE_START + 32);
        ss_data_install();
        std::vector<u8> area(SS_IMAGE_END - SS_IMAGE_START);
        mem_read(area.data(), SS_IMAGE_START, u32(area.size()));
        u32 n = r.have ? u32(file.size()) : 0;
        EXPECT_EQ(std::memcmp(area.data(), file.data(), n), 0);
        u32 nonzero = 0;
        for (u32 i = n; i < area.size(); i++) nonzero += area[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        EXPECT_EQ(mem_r8(SS_IMAGE_START - 1), 0xAA);
        EXPECT_EQ(mem_r8(SS_IMAGE_END), 0xAA);
    }
}

// An image longer than the area is cut at its end.
TEST_F(SsImage, InstallStopsAtTheAreaEnd) {
    std::vector<u8> file(SS_IMAGE_END - SS_IMAGE_START + 0x100, 0x5C);
    ss_image_set_for_test(file.data(), u32(file.size()));
    mem_fill(SS_IMAGE_END, 0xAA, 0x100);
    ss_data_install();
    EXPECT_EQ(mem_r8(SS_IMAGE_END - 1), 0x5C);
    EXPECT_EQ(mem_r8(SS_IMAGE_END), 0xAA);
}

} // namespace
