// The stage's own pictures for every tick, through whole runs of the synthetic stage: exact
// under the replay checks in both modes, undisturbed by a write that escapes tracking, and the
// same hash lines, in-between ones included, from two runs.
#include "disc/disc.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/present.h"
#include "host/settings.h"
#include "host/shots.h"
#include "special/ss_course.h"
#include "special/ss_frames.h"
#include "special/ss_image.h"
#include "special/ss_pad.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"
#include "video/render.h"
#include "tests/special/ss_goal_image.h"
#include "tests/special/ss_test_kit.h"
#include "tests/support/ss_fixture.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_args.h"
#include "tests/support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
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

// The frames at which the stage's colour offsets changed (its fades).
std::set<u32> s_fading;

void watch(void) {
    s_pass++;
    static u8 s_offsets[14]; // the colour offset enables, selects and six values
    if (mem_equal(ST_ss_bge_regs.addr + 0x110, s_offsets, sizeof s_offsets) == 0) {
        mem_read(s_offsets, ST_ss_bge_regs.addr + 0x110, sizeof s_offsets);
        s_fading.insert(platform_frame_count());
    }
    if (s_pass == s_bypass_at) mem_w8(UNUSED_STATE_BYTE, 0x5A);
    if (s_pass == s_finish_at) ss_w8(SV_ss_stage_phase.addr, 5);
}

// Counts the passes from the final checkpoint on.
u32 *s_goal_passes;
void watch_goal(void) {
    watch();
    if (s_goal_passes && ss_rd(SV_ss_stage_phase) >= SS_PH_FINAL_REACHED) (*s_goal_passes)++;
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
        ss_test_kit::runner_calls(nullptr, nullptr);
        ss_dispatch_set_modules_for_test(nullptr, 0);
    }
    bool open_stage_disc(void) {
        std::string err;
        ss_fixture::disc_options o;
        o.screens = true;
        std::string path = ss_fixture::make_disc(disc_dir(), "stage", o, &err);
        if (path.empty()) {
            ADD_FAILURE() << err;
            return false;
        }
        return disc_open(path.c_str()) == 1;
    }
    // One run of stage 1 with the host's picture formats, ended after `passes` passes, `hook`
    // called after each pass; the hash lines (every picture, and at t = 0.5 when alpha) in
    // *hashes.
    ss_fixture::run_result run(int formats, int passes, bool alpha, std::string *hashes,
                               void (*hook)(void) = watch) {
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
        ss_fixture::run_result r = ss_fixture::run_stage(0, 1, 0, hook);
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
        ss_fixture::run_result r = run(formats, 130, false, &hashes);
        ASSERT_EQ(r.marker, "GAMEREST") << r.log;
        EXPECT_EQ(tu_count_of(r.log, "special stage: verify"), 0u) << r.log;
        EXPECT_EQ(tu_count_of(r.log, "was not tracked"), 0u) << r.log;
        EXPECT_EQ(tu_count_of(r.log, "pictures made as their ticks ran"), 1u) << r.log;
        // Made as the ticks ran, each picture was compared; on demand none is.
        const std::string counted =
            (formats & 4) ? "special stage: 0 pictures" : "special stage: 0 ";
        EXPECT_EQ(tu_count_of(r.log, counted), (formats & 4) ? 1u : 0u) << r.log;
        EXPECT_GE(tu_count_of(hashes, "\n"), 2u * 130u) << "one hash line a picture";
    }
}

// The stage played to its finish through the goal sequence (its data written over the image)
// runs silent under every check, made as the ticks run and on demand.
TEST_F(SsPictures, TheGoalSequenceRunsSilentUnderTheChecks) {
    NEED_TOOLS();
    ASSERT_TRUE(open_stage_disc());
    const std::vector<u8> image = ss_goal_image::over(ss_fixture::make_image(true).bytes);
    setenv("V3D_SS_VERIFY", "3", 1);
    for (int formats : {1, 1 | 4}) {
        SCOPED_TRACE(formats);
        ss_image_set_for_test(image.data(), static_cast<u32>(image.size()));
        u32 goal_passes = 0;
        s_goal_passes = &goal_passes;
        ss_fixture::run_result r = run(formats, 1 << 30, false, nullptr, watch_goal);
        s_goal_passes = nullptr;
        ASSERT_EQ(r.marker, "GAMEREST") << r.log;
        EXPECT_EQ(r.won, 1u);
        EXPECT_GT(goal_passes, 300u) << "passes after the final checkpoint";
        EXPECT_EQ(tu_count_of(r.log, "special stage: verify"), 0u) << r.log;
        EXPECT_EQ(tu_count_of(r.log, "was not tracked"), 0u) << r.log;
        EXPECT_EQ(tu_count_of(r.log, "pictures made as their ticks ran"), 1u) << r.log;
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
    s_fading.clear();
    ss_fixture::run_result r1 = run(1 | 4, 130, true, &first);
    ss_fixture::run_result r2 = run(1 | 4, 130, true, &second);
    s_bypass_at = 60;
    ss_fixture::run_result r3 = run(1 | 4, 130, true, &bypassed);
    for (const ss_fixture::run_result *r : {&r1, &r2, &r3})
        ASSERT_EQ(r->marker, "GAMEREST") << r->log;
    EXPECT_EQ(tu_count_of(r1.log, "was not tracked"), 0u) << r1.log;
    EXPECT_EQ(tu_count_of(r3.log, "was not tracked"), 1u) << r3.log;
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, bypassed);
    const hash_lines h = parse(first);
    u32 between = 0;
    for (const std::string &b : h.between) between += !b.empty();
    EXPECT_GT(between, 200u);
    // Where the picture changed from one frame to the next, the picture half-way between the
    // two is neither of them (fades change the colour offsets, which the in-between picture
    // takes from its tick: those frames are left out).
    u32 moved = 0, apart = 0;
    for (size_t f = 1; f < h.shown.size() && f < h.between.size(); f++) {
        const std::string &was = h.shown[f - 1], &now = h.shown[f], &mid = h.between[f];
        if (was.empty() || now.empty() || mid.empty() || was == now) continue;
        const u32 fr = static_cast<u32>(f);
        if (s_fading.count(fr - 1) || s_fading.count(fr) || s_fading.count(fr + 1)) continue;
        moved++;
        apart += mid != was && mid != now;
        if (mid == was || mid == now)
            ADD_FAILURE() << "frame " << f << ": the in-between picture repeats a neighbour";
    }
    EXPECT_GT(moved, 150u);
    EXPECT_EQ(apart, moved);
}

// What a drawing routine sees when it is called again for an in-between picture.
struct seen_call {
    u32 kind, data;
    s32 m[12];
    s32 x, y; // data +48 and +52
};
std::vector<seen_call> s_seen;
void see(u32 kind, u32 data, u32, u32) {
    seen_call c{kind, data, {}, mem_rs32(data + 48), mem_rs32(data + 52)};
    const u32 at = ss_rd(SV_ss_mtx_ptr);
    for (u32 k = 0; k < 12; k++) c.m[k] = mem_rs32(at + 4 * k);
    s_seen.push_back(c);
}

// The in-between redraw at t through the frame source, the calls it makes seen.
std::vector<seen_call> redraw_at(float t) {
    s_seen.clear();
    ss_draw_hook = see;
    int w = 0, h = 0;
    const u32 *px = ss_frame_at(t, &w, &h);
    ss_draw_hook = nullptr;
    EXPECT_NE(px, nullptr);
    EXPECT_GT(w, 0);
    return s_seen;
}

s64 gap(s32 a, s32 b) {
    const s64 d = static_cast<s64>(a) - b;
    return d < 0 ? -d : d;
}
s32 lerp(s32 q, s32 r, s32 f) {
    return static_cast<s32>(q + ((static_cast<s64>(r) - q) * f >> 16));
}

// The matches as the rule has them, call by call: the k-th call with a data, model and kind
// goes with the k-th call of the tick before with the same three.
std::vector<s32> reference_matches(const ss_draw_rec *cur, int n, const ss_draw_rec *prev, int np) {
    std::vector<s32> out(static_cast<size_t>(n), -1);
    auto same = [](const ss_draw_rec &a, const ss_draw_rec &b) {
        return a.data == b.data && a.model == b.model && a.kind == b.kind;
    };
    for (int i = 0; i < n; i++) {
        int k = 0;
        for (int j = 0; j < i; j++) k += same(cur[j], cur[i]);
        for (int j = 0; j < np; j++)
            if (same(prev[j], cur[i]) && k-- == 0) {
                out[static_cast<size_t>(i)] = j;
                break;
            }
    }
    return out;
}

// The whole stage state, to see that a frame-source call leaves it as it found it.
std::vector<u8> state_now(void) {
    std::vector<u8> out(SS_TRK_BYTES);
    const ss_chunk *ck = ss_trk_chunks();
    for (u32 c = 0; c < SS_TRK_CHUNKS; c++) mem_read(out.data() + ck[c].off, ck[c].addr, ck[c].len);
    return out;
}

struct redraw_findings {
    int checked = 0;    // the pass's checks ran
    int records = 0;    // records of the latest tick
    int matched = 0;    // with a match in the tick before
    int sprites = 0;    // matched sprite records (kinds 8 to 10)
    int state_kept = 0; // the state after the calls equals the state before
    std::vector<std::string> faults;
};
redraw_findings s_found;
int s_check_at;

void fault(const std::string &what) {
    if (s_found.faults.size() < 20) s_found.faults.push_back(what);
}

// At the chosen pass: the records of the last two ticks, their matches, and the in-between
// redraws at t = 0.5 and t = 0 and the tick's own picture at t >= 0.999.
void check_redraws(void) {
    watch();
    if (s_pass != s_check_at) return;
    s_found.checked = 1;
    int n = 0, np = 0;
    u32 serial = 0, pserial = 0;
    ss_draw_rec *cur = ss_frames_records_for_test(1, &n, &serial);
    const ss_draw_rec *prev = ss_frames_records_for_test(0, &np, &pserial);
    if (pserial + 1 != serial) fault("the last two record sets are not of consecutive ticks");
    s_found.records = n;
    const std::vector<s32> want = reference_matches(cur, n, prev, np);
    for (int i = 0; i < n; i++) {
        if (cur[i].match != want[static_cast<size_t>(i)])
            fault("match of record " + std::to_string(i));
        s_found.matched += cur[i].match >= 0;
    }
    // The stage draws its rings as scaled billboards: one matched pair is drawn again as layer
    // sprites, whose places are interpolated apart from their matrices.
    for (int i = 0; i < n; i++)
        if (cur[i].kind == 12 && cur[i].match >= 0) {
            cur[i].kind = 10;
            const_cast<ss_draw_rec *>(prev)[cur[i].match].kind = 10;
            break;
        }
    const std::vector<u8> before = state_now();
    int w = 0, h = 0;
    const u32 *own = ss_frame_at(1.0f, &w, &h);
    for (float t : {0.5f, 0.0f, -0.25f}) {
        const s32 f = t > 0 ? 32768 : 0;
        const std::vector<seen_call> calls = redraw_at(t);
        if (static_cast<int>(calls.size()) != n) {
            fault("redraw calls " + std::to_string(calls.size()) + " of " + std::to_string(n));
            continue;
        }
        for (int i = 0; i < n; i++) {
            const ss_draw_rec &r = cur[i];
            const seen_call &c = calls[static_cast<size_t>(i)];
            if (c.kind != r.kind || c.data != r.data) fault("redraw order at " + std::to_string(i));
            s32 m[12];
            std::memcpy(m, r.mtx, sizeof m);
            if (r.match >= 0) {
                const ss_draw_rec &q = prev[r.match];
                bool steady = true;
                for (u32 k = 0; k < 12; k++)
                    steady = steady && gap(r.mtx[k], q.mtx[k]) <= (k % 4 == 3 ? 0xC80000 : 0x8000);
                if (steady)
                    for (u32 k = 0; k < 12; k++) m[k] = lerp(q.mtx[k], r.mtx[k], f);
                if (r.kind >= 8 && r.kind <= 10) {
                    s_found.sprites += t == 0.5f;
                    const s32 rx = static_cast<s32>(be32_load(r.bytes + 48));
                    const s32 ry = static_cast<s32>(be32_load(r.bytes + 52));
                    const s32 qx = static_cast<s32>(be32_load(q.bytes + 48));
                    const s32 qy = static_cast<s32>(be32_load(q.bytes + 52));
                    const bool near = gap(rx, qx) <= 0x3FFFFF && gap(ry, qy) <= 0x3FFFFF;
                    if (c.x != (near ? lerp(qx, rx, f) : rx) ||
                        c.y != (near ? lerp(qy, ry, f) : ry))
                        fault("sprite place of record " + std::to_string(i));
                }
            }
            if (std::memcmp(m, c.m, sizeof m) != 0) fault("matrix of record " + std::to_string(i));
        }
    }
    // At t >= 0.999 the tick's own picture, nothing drawn again.
    for (float t : {0.999f, 1.0f}) {
        s_seen.clear();
        ss_draw_hook = see;
        int w2 = 0, h2 = 0;
        if (ss_frame_at(t, &w2, &h2) != own || w2 != w || h2 != h) fault("the own picture");
        ss_draw_hook = nullptr;
        if (!s_seen.empty()) fault("drew again at t >= 0.999");
    }
    // A turn entry that jumps by 0x8001 keeps the record's own matrix; a sprite that moved by
    // 0x400000 keeps its own place.
    int turned = -1, moved = -1;
    for (int i = 0; i < n; i++) {
        if (cur[i].match < 0) continue;
        const bool sprite = cur[i].kind >= 8 && cur[i].kind <= 10;
        if (!sprite && turned < 0) turned = i;
        if (sprite && moved < 0) moved = i;
    }
    if (turned < 0) fault("no matched model record");
    if (moved < 0) fault("no matched sprite record");
    if (turned >= 0) cur[turned].mtx[5] = prev[cur[turned].match].mtx[5] + 0x8001;
    if (moved >= 0)
        be32_store(cur[moved].bytes + 48, be32_load(prev[cur[moved].match].bytes + 48) + 0x400000u);
    const std::vector<seen_call> calls = redraw_at(0.5f);
    if (static_cast<int>(calls.size()) == n) {
        if (turned >= 0 && std::memcmp(calls[static_cast<size_t>(turned)].m, cur[turned].mtx,
                                       sizeof cur[turned].mtx) != 0)
            fault("a jumping turn was smoothed");
        if (moved >= 0 && calls[static_cast<size_t>(moved)].x !=
                              static_cast<s32>(be32_load(cur[moved].bytes + 48)))
            fault("a jumping sprite was smoothed");
    }
    s_found.state_kept = state_now() == before;
}

// RGB565 dots widened to 32 bits: each channel moved to its byte, its low bits zero.
TEST(SsPictureDots, Rgb565WidensToThirtyTwoBits) {
    const u16 in[] = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8410};
    const u32 want[] = {0xFF000000u, 0xFFF8FCF8u, 0xFFF80000u,
                        0xFF00FC00u, 0xFF0000F8u, 0xFF808080u};
    u32 out[6] = {};
    ss_frames_widen_565(in, out, 6);
    for (int i = 0; i < 6; i++) EXPECT_EQ(out[i], want[i]) << i;
}

// What the frame sources give as the host's formats change during a run.
struct format_findings {
    int renderer_at_0 = 0;   // formats 0: the renderer's own picture, no serial taken
    int rgb565_made = 0;     // formats 2: an RGB565 picture of the tick, none in between
    int widened_right = 0;   // its 32-bit form dot for dot
    int pillars_refused = 0; // a picture with side pillars: none in RGB565, a 32-bit one made
};
format_findings s_formats;

u32 widened(u16 v) {
    const u32 r = (v >> 11) & 31u, g = (v >> 5) & 63u, b = v & 31u;
    return 0xFF000000u | (r << 19) | (g << 10) | (b << 3);
}

void switch_formats(void) {
    watch();
    if (s_pass == 40) platform_set_picture_formats(0);
    if (s_pass == 45) {
        int w = 0, h = 0, rw = 0, rh = 0;
        const u32 *px = ss_frame_at(1.0f, &w, &h);
        s_formats.renderer_at_0 = px && px == render_get_frame(&rw, &rh) && w == rw && h == rh;
        platform_set_picture_formats(2);
    }
    if (s_pass == 50) {
        int w = 0, h = 0;
        const u16 *p = ss_frame_rgb565(1.0f, &w, &h);
        s_formats.rgb565_made = p && w >= 320 && h == 224 && !ss_frame_rgb565(0.5f, &w, &h);
        if (p) {
            std::vector<u16> copy(p, p + w * h);
            int w2 = 0, h2 = 0;
            const u32 *px = ss_frame_at(1.0f, &w2, &h2);
            int same = px && w2 == w && h2 == h;
            for (int i = 0; same && i < w * h; i++)
                same = px[i] == widened(copy[static_cast<size_t>(i)]);
            s_formats.widened_right = same;
        }
        ss_frames_pillars_for_test(1);
    }
    if (s_pass == 54) {
        int w = 0, h = 0, rw = 0, rh = 0;
        const u16 *p = ss_frame_rgb565(1.0f, &w, &h);
        const u32 *px = ss_frame_at(1.0f, &w, &h);
        s_formats.pillars_refused =
            !p && px && px != render_get_frame(&rw, &rh) && w >= 320 && h == 224;
        ss_frames_pillars_for_test(0);
    }
}

// Formats 0: the renderer's picture; formats 2: the tick's RGB565 picture, none in between,
// and the 32-bit source widens it; a picture that needs side pillars is made in 32 bits and the
// RGB565 source has none.
TEST_F(SsPictures, FormatsChooseThePicturesMade) {
    NEED_TOOLS();
    ASSERT_TRUE(open_stage_disc());
    s_formats = format_findings{};
    ss_fixture::run_result r = run(1, 60, false, nullptr, switch_formats);
    ASSERT_EQ(r.marker, "GAMEREST") << r.log;
    EXPECT_EQ(s_formats.renderer_at_0, 1);
    EXPECT_EQ(s_formats.rgb565_made, 1);
    EXPECT_EQ(s_formats.widened_right, 1);
    EXPECT_EQ(s_formats.pillars_refused, 1);
}

// Matching by order: a table of ticks with repeated, missing and extra calls against the rule
// kept here.
TEST(SsPictureRecords, CallsMatchByDataModelKindInTheirOrder) {
    struct call {
        u8 kind;
        u32 data, model;
    };
    struct match_case {
        std::vector<call> prev, cur;
        std::vector<s32> want;
    };
    const match_case cases[] = {
        // The same object drawn twice with the same model: first to first, second to second.
        {{{0, 0x100, 0xA}, {0, 0x100, 0xA}}, {{0, 0x100, 0xA}, {0, 0x100, 0xA}}, {0, 1}},
        // One call fewer before: the second call has no match.
        {{{0, 0x100, 0xA}}, {{0, 0x100, 0xA}, {0, 0x100, 0xA}}, {0, -1}},
        // Model, kind and data each tell calls apart; other calls between do not count.
        {{{0, 0x100, 0xB}, {4, 0x100, 0xA}, {0, 0x200, 0xA}, {0, 0x100, 0xA}, {11, 0x100, 0}},
         {{0, 0x100, 0xA}, {11, 0x100, 0}, {0, 0x100, 0xB}, {0, 0x300, 0xA}, {4, 0x100, 0xA}},
         {3, 4, 0, -1, 1}},
        // A new object first, then three calls where two were.
        {{{8, 0x40, 0}, {8, 0x40, 0}},
         {{8, 0x80, 0}, {8, 0x40, 0}, {8, 0x40, 0}, {8, 0x40, 0}},
         {-1, 0, 1, -1}},
        {{}, {{1, 0x10, 0x20}}, {-1}},
    };
    for (const match_case &c : cases) {
        std::vector<ss_draw_rec> prev(c.prev.size()), cur(c.cur.size());
        auto fill = [](std::vector<ss_draw_rec> &out, const std::vector<call> &in) {
            for (size_t i = 0; i < in.size(); i++) {
                out[i] = ss_draw_rec{};
                out[i].kind = in[i].kind;
                out[i].data = in[i].data;
                out[i].model = in[i].model;
                out[i].match = 77;
            }
        };
        fill(prev, c.prev);
        fill(cur, c.cur);
        ss_frames_match(cur.data(), static_cast<s32>(cur.size()), prev.data(),
                        static_cast<s32>(prev.size()));
        std::vector<s32> got;
        for (const ss_draw_rec &r : cur) got.push_back(r.match);
        EXPECT_EQ(got, c.want);
    }
}

// The records of a replayed tick match those of the tick before by data, model and kind in
// their order; an in-between picture draws every record again with its matrix (and a sprite's
// place) f of the way from the tick before, f = 32768 at t = 0.5 and 0 at t <= 0, and with its
// own where the two are too far apart; t >= 0.999 gives the tick's own picture; none of it
// changes the stage state.
TEST_F(SsPictures, InBetweenPicturesRedrawTheRecordsInterpolated) {
    NEED_TOOLS();
    ASSERT_TRUE(open_stage_disc());
    s_found = redraw_findings{};
    s_check_at = 150;
    ss_fixture::run_result r = run(1 | 4, 160, false, nullptr, check_redraws);
    ASSERT_EQ(r.marker, "GAMEREST") << r.log;
    ASSERT_EQ(s_found.checked, 1);
    EXPECT_GT(s_found.records, 20);
    EXPECT_GT(s_found.matched, s_found.records / 2);
    EXPECT_GT(s_found.sprites, 0);
    EXPECT_EQ(s_found.state_kept, 1);
    for (const std::string &f : s_found.faults) ADD_FAILURE() << f;
}

} // namespace

namespace {

// Where a ring's billboard lies in an in-between picture: the box of the dots that change when
// the ring's record is moved behind the view (in both ticks, so it is still interpolated).
struct dot_box {
    int dots = 0, x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    double cx() const { return (x0 + x1) / 2.0; }
    double cy() const { return (y0 + y1) / 2.0; }
};
std::vector<u32> picture_at(float t, int *w, int *h) {
    const u32 *px = ss_frame_at(t, w, h);
    if (!px) return {};
    return std::vector<u32>(px, px + *w * *h);
}
dot_box ring_box(ss_draw_rec *cur, ss_draw_rec *prev, float t) {
    int w = 0, h = 0, w2 = 0, h2 = 0;
    const std::vector<u32> with = picture_at(t, &w, &h);
    const s32 keep[2] = {cur->mtx[11], prev->mtx[11]};
    cur->mtx[11] = prev->mtx[11] = -0x100000;
    const std::vector<u32> without = picture_at(t, &w2, &h2);
    cur->mtx[11] = keep[0];
    prev->mtx[11] = keep[1];
    dot_box b;
    if (with.empty() || w != w2 || h != h2) return b;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            if (with[static_cast<size_t>(y * w + x)] == without[static_cast<size_t>(y * w + x)])
                continue;
            b.dots++;
            b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
            b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
        }
    return b;
}

struct ring_findings {
    int checked = 0, rings = 0, moving = 0;
    double fastest = 0; // dots a tick
    std::vector<std::string> faults;
};
ring_findings s_rings;

// At three passes from s_check_at: each matched ring billboard's box at t = 0, 0.5 and 0.998.
void check_ring_places(void) {
    ss_fixture::put_ring_textures();
    watch();
    if (s_pass < s_check_at || s_pass > s_check_at + 20 || s_pass % 10 != 0) return;
    s_rings.checked = 1;
    int n = 0, np = 0;
    u32 serial = 0, pserial = 0;
    ss_draw_rec *cur = ss_frames_records_for_test(1, &n, &serial);
    ss_draw_rec *prev = ss_frames_records_for_test(0, &np, &pserial);
    for (int i = 0; i < n; i++) {
        if (cur[i].kind != 12 || cur[i].match < 0) continue;
        s_rings.rings++;
        ss_draw_rec *q = &prev[cur[i].match];
        // t = 0 draws the tick before's place; just short of 1 the tick's own.
        const dot_box a = ring_box(&cur[i], q, 0.0f);
        const dot_box m = ring_box(&cur[i], q, 0.5f);
        const dot_box b = ring_box(&cur[i], q, 0.998f);
        if (!a.dots || !b.dots || !m.dots) continue;
        if (std::abs(a.cx() - b.cx()) + std::abs(a.cy() - b.cy()) < 2.0) continue;
        s_rings.moving++;
        s_rings.fastest =
            std::max(s_rings.fastest, std::abs(a.cx() - b.cx()) + std::abs(a.cy() - b.cy()));
        const double mx = (a.cx() + b.cx()) / 2, my = (a.cy() + b.cy()) / 2;
        if (std::abs(m.cx() - mx) > 1.0 || std::abs(m.cy() - my) > 1.0)
            s_rings.faults.push_back("ring " + std::to_string(i) + " at (" +
                                     std::to_string(m.cx()) + ", " + std::to_string(m.cy()) +
                                     "), half-way is (" + std::to_string(mx) + ", " +
                                     std::to_string(my) + ")");
    }
}

// With the rings drawn, a ring that moves across the view lies in the picture half-way between
// two ticks half-way between its places in the pictures of those ticks, to a dot.
TEST_F(SsPictures, ARingInBetweenLiesHalfWayBetweenItsPlaces) {
    NEED_TOOLS();
    ASSERT_TRUE(open_stage_disc());
    s_rings = ring_findings{};
    s_check_at = 300; // the rings pass the runners by then, many dots a tick
    ss_fixture::run_result r = run(1 | 4, 325, false, nullptr, check_ring_places);
    ASSERT_EQ(r.marker, "GAMEREST") << r.log;
    ASSERT_EQ(s_rings.checked, 1);
    EXPECT_GT(s_rings.moving, 0);
    EXPECT_GE(s_rings.fastest, 8.0);
    for (const std::string &f : s_rings.faults) ADD_FAILURE() << f;
}

} // namespace
