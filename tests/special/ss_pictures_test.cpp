// The stage's own pictures for every tick, through whole runs of the synthetic stage: exact
// under the replay checks in both modes, undisturbed by a write that escapes tracking, and the
// same hash lines, in-between ones included, from two runs.
#include "disc/disc.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/present.h"
#include "host/settings.h"
#include "host/shots.h"
#include "special/ss_dispatch.h"
#include "special/ss_frames.h"
#include "special/ss_hw.h"
#include "special/ss_image.h"
#include "special/ss_main.h"
#include "special/ss_vars.h"
#include "video/render.h"
#include "tests/special/ss_test_kit.h"
#include "tests/support/ss_fixture.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_args.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::string &disc_dir(void) {
    static scratch_dir dir("ss-pictures");
    return dir.path;
}

#define NEED_TOOLS()                                                                               \
    do {                                                                                           \
        if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";      \
    } while (0)

u32 count_of(const std::string &s, const std::string &what) {
    u32 n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

std::string read_file(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The passes of the stage loop seen, the pass after which the stage is ended (phase 5) and the
// pass at which one byte of the stage state is written past the tracked store.
int s_pass, s_finish_at, s_bypass_at;
constexpr u32 UNUSED_STATE_BYTE = 0x0020FFF0u; // past the course files, read by nothing

void watch(void) {
    s_pass++;
    if (s_pass == s_bypass_at) mem_w8(UNUSED_STATE_BYTE, 0x5A);
    if (s_pass == s_finish_at) ss_w8(SV_ss_stage_phase.addr, 5);
}

class SsPictures : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ss_test_kit::runtime_reset(), 1);
        settings_reset_for_test();
        settings_rec rec = *platform_settings();
        rec.ss_unlocked = 1;
        settings_set_live_for_test(&rec);
        s_pass = s_finish_at = s_bypass_at = 0;
    }
    void TearDown() override {
        disc_close();
        platform_set_picture_formats(-1);
        shots_reset_for_test();
        settings_reset_for_test();
        unsetenv("V3D_SS_VERIFY");
        unsetenv("V3D_SS_TWEEN");
        ss_frames_reset_for_test();
        ss_image_set_for_test(nullptr, 0);
        ss_hw_reset_for_test();
        special_set_music_hooks(nullptr, nullptr);
        ss_dispatch_set_modules_for_test(nullptr, 0);
    }
    bool open_stage_disc(void) {
        std::string err;
        std::string path = ss_fixture::make_disc(disc_dir(), "stage", {}, &err);
        if (path.empty()) {
            ADD_FAILURE() << err;
            return false;
        }
        return disc_open(path.c_str()) == 1;
    }
    // One run of stage 1 with the host's picture formats, ended after `passes` passes; the
    // hash lines (every picture, and at t = 0.5 when alpha) in *hashes.
    ss_fixture::run_result run(int formats, int passes, bool alpha, std::string *hashes) {
        scratch_dir dir("ss-pictures-hash");
        const std::string path = dir.path + "/h.txt";
        test_args args;
        std::vector<std::string> a = {"--frame-hash=" + path};
        if (alpha) a.push_back("--frame-hash-alpha=0.5");
        args.set(a);
        shots_reset_for_test();
        frame_hash_open();
        platform_set_picture_formats(formats);
        ss_frames_reset_for_test();
        s_pass = 0;
        s_finish_at = passes;
        ss_fixture::install_figures_above_image();
        ss_fixture::run_result r = ss_fixture::run_stage(0, 1, 0, watch);
        frame_hash_close();
        if (hashes) *hashes = read_file(path);
        return r;
    }
};

// With every check on, pictures made as the ticks ran equal their replays from the mirror and
// every session leaves the state byte for byte as it found it: for 32-bit and RGB565 pictures
// made as the ticks run, and for pictures made on demand.
TEST_F(SsPictures, RunsSilentUnderTheChecksInBothModes) {
    NEED_TOOLS();
    ASSERT_TRUE(open_stage_disc());
    setenv("V3D_SS_VERIFY", "3", 1);
    for (int formats : {1, 2, 1 | 4}) {
        SCOPED_TRACE(formats);
        std::string hashes;
        ss_fixture::run_result r = run(formats, 200, false, &hashes);
        ASSERT_EQ(r.marker, "GAMEREST") << r.log;
        EXPECT_EQ(count_of(r.log, "ss-verify"), 0u) << r.log;
        EXPECT_EQ(count_of(r.log, "was not tracked"), 0u) << r.log;
        EXPECT_EQ(count_of(r.log, "pictures made as their ticks ran"), 1u) << r.log;
        // Made as the ticks ran, each picture was compared; on demand none is.
        const std::string counted = (formats & 4) ? "special stage: 0 pictures" : "special stage: 0 ";
        EXPECT_EQ(count_of(r.log, counted), (formats & 4) ? 1u : 0u) << r.log;
        EXPECT_GE(count_of(hashes, "\n"), 2u * 200u) << "one hash line a picture";
    }
}

// The hash lines of one picture per frame and the in-between picture at t = 0.5.
struct hash_lines {
    std::vector<std::string> shown, between; // by frame number, "" for none
};
hash_lines parse(const std::string &text) {
    hash_lines out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        u32 frame = 0;
        std::string a, b, c, d;
        l >> frame >> a >> b >> c >> d;
        const bool alpha = a == "a";
        std::vector<std::string> &v = alpha ? out.between : out.shown;
        if (v.size() <= frame) v.resize(frame + 1);
        v[frame] = alpha ? d : c;
    }
    return out;
}

// On demand, with in-between pictures asked for at t = 0.5 after every picture: two runs give
// the same hash lines, in-between ones included, and a write into the stage state that escapes
// the tracked store is found once and changes no picture.
TEST_F(SsPictures, OnDemandRunsRepeatAndShrugOffAnUntrackedWrite) {
    NEED_TOOLS();
    ASSERT_TRUE(open_stage_disc());
    std::string first, second, bypassed;
    ss_fixture::run_result r1 = run(1 | 4, 200, true, &first);
    ss_fixture::run_result r2 = run(1 | 4, 200, true, &second);
    s_bypass_at = 60;
    ss_fixture::run_result r3 = run(1 | 4, 200, true, &bypassed);
    for (const ss_fixture::run_result *r : {&r1, &r2, &r3}) ASSERT_EQ(r->marker, "GAMEREST") << r->log;
    EXPECT_EQ(count_of(r1.log, "was not tracked"), 0u) << r1.log;
    EXPECT_EQ(count_of(r3.log, "was not tracked"), 1u) << r3.log;
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, bypassed);
    const hash_lines h = parse(first);
    u32 between = 0;
    for (const std::string &b : h.between) between += !b.empty();
    EXPECT_GT(between, 300u);
}

} // namespace
