// The stage program's data image taken from a disc by its content: which files are taken and
// which refused, the release by the disc's region, and the install into high work RAM.
#include "special/ss_image.h"

#include "disc/disc.h"
#include "host/log.h"
#include "host/mem.h"
#include "special/ss_frames.h"
#include "tests/support/ss_fixture.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string &disc_dir(void) {
    static scratch_dir dir("ss-image");
    return dir.path;
}

const char REFUSED[] =
    "special stage: the stage program is not on this disc; special stages count as lost";

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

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

// Files that must be taken and files that must be refused, each on a disc of its own.
TEST_F(SsImage, TakesTheStageProgramByItsContentAndRefusesNearMisses) {
    NEED_TOOLS();
    struct row {
        std::string name;
        ss_fixture::disc_options o;
        int found;
        u32 header; // where console 0x06040000 lies in the file
    };
    std::vector<row> rows;
    rows.push_back({"plain", opts(), 1, 0});
    {
        ss_fixture::disc_options o = opts();
        o.header = 0x800;
        rows.push_back({"header", o, 1, 0x800});
    }
    {
        ss_fixture::disc_options o = opts();
        o.image_path = "STAGE.BIN"; // in the root
        rows.push_back({"root", o, 1, 0});
    }
    {
        ss_fixture::disc_options o = opts();
        o.image_path = "DATA/DEEP/ER/STAGE.BIN"; // three folders down
        rows.push_back({"deep", o, 1, 0});
    }
    {
        ss_fixture::disc_options o = opts();
        o.image_len = SS_IMAGE_DATA_END - SS_IMAGE_START - 4; // ends before the last data
        rows.push_back({"short", o, 0, 0});
    }
    {
        ss_fixture::disc_options o = opts();
        o.pokes.push_back({SS_IMAGE_MODE_TABLE + 3, 0x26}); // another mode routine
        rows.push_back({"signature", o, 0, 0});
    }
    const u32 one_byte_each[] = {0x0604CC58u + 37,  0x0604CCC4u,      0x06053EB4u + 5,
                                 0x060545F8u + 891, 0x06056168u + 1,  0x06056188u + 15,
                                 0x06056198u + 151, 0x0605633Cu + 160};
    for (u32 a : one_byte_each) {
        ss_fixture::disc_options o = opts();
        o.pokes.push_back({a, 0x5A});
        char name[32];
        std::snprintf(name, sizeof name, "anchor-%08X", a);
        rows.push_back({name, o, 0, 0});
    }
    {
        ss_fixture::disc_options o = opts();
        o.image_path = "";
        rows.push_back({"none", o, 0, 0});
    }
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        ss_image_set_for_test(nullptr, 0);
        int found = -1;
        std::string log = search(r.name, r.o, &found);
        EXPECT_EQ(found, r.found);
        EXPECT_EQ(count_of(log, REFUSED), r.found ? 0u : 1u) << log;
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
