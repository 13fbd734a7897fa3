// The HUD over a small run-list rig, checked as the screen sprites it queues (frame, X, Y):
// the quota messages' digit slots, slide, rest and burst, their lifetimes and end steps, the
// rings-to-go text and its blink, the counter's digits and leave, the banners' bob and life, and
// the pause overlay.
#include "special/ss_hud.h"
#include "special/ss_math.h"
#include "special/ss_obj.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_vars.h"

#include "host/mem.h"
#include "tests/special/ss_course_image.h"
#include "tests/special/ss_hud_image.h"
#include "tests/special/ss_stage_image.h"
#include "tests/special/ss_test_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

namespace ci = ss_course_image;
namespace hi = ss_hud_image;

// One whole dot in the records' positions, which carry 16 fraction bits: 260 * U is X 260.
constexpr s32 U = 0x10000;
// Routine addresses as they stand in a live record. The tests find an object by them and see it
// end when its record no longer holds them.
constexpr u32 GET_RINGS = 0x06052A68u, TO_GO = 0x06052B74u, NOT_ENOUGH = 0x06052D54u,
              COUNTER = 0x06052F5Cu;

// A screen sprite as queued: its record, definition, frame, whole X and Y, scale and depth.
struct spr {
    // `data` is the address of the record the sprite was queued from, so draws from a fixed record
    // can be told from draws by a run-list object.
    u32 data, sprite;
    s16 frame;
    s32 x, y;
    u16 scale;
    s32 depth;
};
std::vector<spr> s_draws;
// Stands in ss_draw_hook and keeps kind 8 calls alone. The fields are copied during the call
// because a text draws its characters one after another through the same record, so reading it
// later would give the last character's values for all. The shift by 16 drops the fraction.
void record_draw(u32 kind, u32 data, u32, u32) {
    if (kind != 8) return;
    s_draws.push_back({data, mem_r32(data + 44), mem_rs16(data + 20), mem_rs32(data + 48) >> 16,
                       mem_rs32(data + 52) >> 16, mem_r16(data + 22), mem_rs32(data + 56)});
}

// (frame, X, Y) of every drawn sprite.
using fxy = std::tuple<s16, s32, s32>;
// Keeps the queue order, so comparing two lists also checks the order of drawing. Definition,
// scale and depth are left out, and tests that care read s_draws.
std::vector<fxy> fxys(void) {
    std::vector<fxy> out;
    for (const spr &s : s_draws) out.emplace_back(s.frame, s.x, s.y);
    return out;
}

using ss_test_kit::live;
using ss_test_kit::routine_of;
using ss_test_kit::seq;
using ss_test_kit::seqs;

// Builds a fresh image with course, play state and HUD data, and routes screen draws into s_draws.
// Tests with a table of rows call SetUp and TearDown themselves around each row, on top of the
// calls gtest makes, so both must stand being run twice in a row. s_draws is emptied by SetUp but
// not by tick: a test that looks at single runs has to clear it first.
class SsHud : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_image::reset();
        ci::install();
        ci::install_play();
        hi::install();
        ss_test_kit::frame_start(false);
        s_draws.clear();
        ss_draw_hook = record_draw;
    }
    // The hook is a global and would outlive the fixture, recording the draws of whatever test
    // runs next.
    void TearDown() override { ss_draw_hook = nullptr; }
    // Sets the kind before any object runs, then walks run lists 0 to 3 in order. Kind 1 is the
    // tick in which the HUD objects draw; after kind 0 the tests expect no sprites.
    void tick(u8 kind) {
        ss_wr(SV_ss_tick_kind, kind);
        for (u32 k = 0; k < 4; k++) ss_Obj_RunList(ss_run_list(k));
    }
    // A message made by its spawn; its data address.
    u32 spawn(u32 spawn_addr, u32 routine) {
        // Gives the last live record with that routine, or 0 when the spawn made none. Most
        // callers use the result unchecked.
        ss_call(spawn_addr, 0);
        const std::vector<u32> l = live(routine);
        return l.empty() ? 0 : l.back();
    }
    void quotas(s16 first, s16 final) {
        ss_wr(SV_ss_quota_first, first);
        ss_wr(SV_ss_quota_final, final);
    }
};

// The get-rings text at rest with the given digit slots (frame, X) and every other character
// as printed; blanks left out.
std::vector<fxy> get_rings_rest(const std::vector<std::pair<s16, s32>> &digits) {
    std::vector<fxy> out;
    const auto &t = hi::get_rings_text();
    for (u32 i = 0; i < t.size(); i++) {
        s16 f = t[i].frame;
        s32 x = t[i].x;
        if (i >= 4 && i <= 6) f = digits[i - 4].first, x = digits[i - 4].second;
        if (f >= 0) out.emplace_back(f, x, 160);
    }
    return out;
}

// Frame 28 + d shows digit d. The units stay at X 155 and each further digit steps left by the
// large advance of the digit on its right. For 161: the units 1 advances -8, giving 147 for the 6,
// whose -12 gives 135 for the hundreds. Slots left blank keep their printed X.
TEST_F(SsHud, GetRingsSpawnRightAlignsTheQuotaOnItsUnits) {
    struct row {
        u8 phase;
        s16 first, final;
        std::vector<std::pair<s16, s32>> digits; // hundreds, tens, units slots
    };
    const row rows[] = {
        {0, 100, 150, {{29, 129}, {28, 142}, {28, 155}}}, // the 0 tens drawn under hundreds
        {1, 50, 150, {{-1, 132}, {33, 142}, {28, 155}}},  // two digits, hundreds blank
        {0, 7, 150, {{-1, 132}, {-1, 142}, {35, 155}}},
        {2, 50, 110, {{29, 134}, {29, 142}, {28, 155}}}, // from phase 2 on: the final quota
        {3, 50, 161, {{29, 135}, {34, 147}, {29, 155}}},
    };
    for (const row &r : rows) {
        SetUp();
        ss_wr(SV_ss_stage_phase, r.phase);
        quotas(r.first, r.final);
        const u32 m = spawn(0x0605295C, GET_RINGS);
        ASSERT_NE(m, 0u);
        EXPECT_EQ(mem_r32(m + 44), ST_hud_font.addr);
        EXPECT_EQ(mem_rs16(m + 20), 2);
        EXPECT_EQ(mem_r16(m + 22), 0x0100);
        mem_w32(m + 64, 295); // at rest in the next draw tick
        tick(1);
        EXPECT_EQ(fxys(), get_rings_rest(r.digits)) << r.first << " " << r.final;
        TearDown();
    }
}

// Calls ss_msg_phases directly with a chosen count instead of ticking, so the position at any
// moment can be compared with a separate calculation.
TEST_F(SsHud, MovingTextSlidesInRestsAndBurstsOut) {
    const u32 d = spawn(0x06052CE8, NOT_ENOUGH);
    const auto &t = hi::not_enough_text();
    // Reference: slide by speed x (200 - k); burst along speed x 2048 by k - 500 dots with the
    // table's sine and cosine, fractions toward minus infinity.
    auto expect = [&](s32 k) {
        std::vector<fxy> out;
        for (const auto &c : t) {
            if (c.frame < 0) continue;
            s32 x = c.x, y = 160;
            // At k = 0 the last character, speed 8, stands 1600 dots right of its place, at 1860;
            // at k = 200 the offset is 0. Speeds differ in sign, so the text closes in from both
            // sides.
            if (k <= 200) {
                x += c.speed * (200 - k);
            } else if (k > 500) {
                // Speed 8 gives 16384, a quarter turn, so that character flies straight to the
                // right. A negative speed wraps as unsigned, which leaves the two's complement of
                // its angle.
                const u32 e = ss_sine_entry(static_cast<u32>(c.speed) * 2048u);
                // Table entries are scaled by 16384, hence the shift by 14 below, and the cosine
                // is the sine a quarter turn, 1024 entries, further on.
                const s32 s = ss_image::sine_entry(static_cast<int>(e));
                const s32 co = ss_image::sine_entry(static_cast<int>(e) + 1024);
                x += (s * (k - 500)) >> 14;
                // Subtracted because screen Y grows downwards: a positive cosine sends the
                // character up.
                y -= (co * (k - 500)) >> 14;
            }
            out.emplace_back(c.frame, x, y);
        }
        return out;
    };
    // The counts sit on both sides of the phase borders: 200 still slides with offset 0, 500 still
    // rests, 501 is the first dot of the burst and 700 the last count drawn.
    for (s32 k : {0, 5, 100, 199, 200, 201, 350, 500, 501, 650, 700}) {
        s_draws.clear();
        EXPECT_EQ(
            ss_msg_phases(d, k, ST_hud_ne_frames.addr, ST_hud_ne_speeds.addr, ST_hud_ne_xs.addr),
            0);
        EXPECT_EQ(fxys(), expect(k)) << k;
    }
    // The corner cases at 700: speed 8 (S at 260), 1 (G at 168) and -1 (U at 153).
    s_draws.clear();
    ss_msg_phases(d, 700, ST_hud_ne_frames.addr, ST_hud_ne_speeds.addr, ST_hud_ne_xs.addr);
    const std::vector<fxy> got = fxys();
    // A quarter turn over 200 dots: 260 + 200 = 460, with Y unchanged.
    EXPECT_EQ(got.back(), fxy(18, 460, 160));
    EXPECT_NE(std::find(got.begin(), got.end(), fxy(6, 207, -36)), got.end());
    // Speed -1 moves X by -39.01 dots, which rounds down to -40: 153 - 40 = 113. Rounding toward
    // zero would give 114.
    EXPECT_NE(std::find(got.begin(), got.end(), fxy(20, 113, -36)), got.end());
    // Past 700 nothing is drawn; a first speed of 0 draws nothing in any phase.
    s_draws.clear();
    EXPECT_EQ(
        ss_msg_phases(d, 701, ST_hud_ne_frames.addr, ST_hud_ne_speeds.addr, ST_hud_ne_xs.addr), 1);
    // A speed of 0 is the end mark of a text, so putting it first makes the text empty.
    mem_w16(ST_hud_ne_speeds.addr, 0);
    for (s32 k : {0, 300, 600})
        ss_msg_phases(d, k, ST_hud_ne_frames.addr, ST_hud_ne_speeds.addr, ST_hud_ne_xs.addr);
    EXPECT_TRUE(s_draws.empty());
}

TEST_F(SsHud, BlanksKeepTheirPlaceAndNeverDraw) {
    const u32 d = spawn(0x06052CE8, NOT_ENOUGH);
    // The last character is a blank at rest: its X is stored, nothing drawn for it.
    mem_w16(ss_at(ST_hud_ne_frames, 15), 0xFFFF);
    ss_TextStatic(d, ST_hud_ne_frames.addr, ST_hud_ne_speeds.addr, ST_hud_ne_xs.addr);
    EXPECT_EQ(s_draws.size(), 13u); // 16 characters, 3 blanks
    for (const spr &s : s_draws) EXPECT_GE(s.frame, 0);
    // The character before stands at 245, so 260 in the record can come only from the blank.
    EXPECT_EQ(mem_rs32(d + 48), 260 * U);
    EXPECT_EQ(s_draws.back().frame, 6);
}

// Both starting kinds end the message on its 71st draw tick: begun with kind 0 that is run 142,
// begun with kind 1 it is run 141. Phases 0 and 1 show the first quota and bring up the counter;
// phases 2 and 3 show the final one and make none.
TEST_F(SsHud, GetRingsLifetimeAndEndStepByPhase) {
    struct row {
        u8 phase;
        u8 first_kind; // the tick kind of the message's first run
        int runs;
        bool counter;
        s16 shown;
    };
    const row rows[] = {
        {0, 0, 142, true, 50},
        {1, 1, 141, true, 50},
        {2, 0, 142, false, 110},
        {3, 0, 142, false, 110}, // ends in phase 3: the final quota, no second counter
    };
    for (const row &r : rows) {
        SetUp();
        quotas(50, 110);
        ss_wr(SV_ss_stage_phase, r.phase);
        const u32 m = spawn(0x0605295C, GET_RINGS);
        u8 kind = r.first_kind;
        int runs = 0;
        // The limit turns a message that never ends into a failed count instead of a hang.
        while (routine_of(m) == GET_RINGS && runs < 400) {
            s_draws.clear();
            tick(kind);
            kind ^= 1;
            runs++;
        }
        EXPECT_EQ(runs, r.runs) << int(r.phase);
        EXPECT_EQ(ss_rd(SV_hud_quota_shown), r.shown) << int(r.phase);
        EXPECT_EQ(live(COUNTER).size(), r.counter ? 1u : 0u) << int(r.phase);
        if (r.counter) {
            EXPECT_EQ(mem_rs32(live(COUNTER)[0] + 64), 0);
        }
        TearDown();
    }
}

TEST_F(SsHud, NotEnoughQueuesItsJingleAndEndsAlone) {
    const u32 m = spawn(0x06052CE8, NOT_ENOUGH);
    EXPECT_EQ(seqs(), std::vector<seq>{seq(7, 0, 8)});
    // Starts with kind 0, so run 142 is a draw tick, the same life as the other message.
    for (int i = 0; i < 142; i++) tick(static_cast<u8>(i & 1));
    EXPECT_EQ(routine_of(m), SS_OBJ_DELETED);
    EXPECT_TRUE(live(COUNTER).empty());
    // Unlike the get-rings message, this one leaves the shown quota alone.
    EXPECT_EQ(ss_rd(SV_hud_quota_shown), 0);
}

// The count is the phase's quota less the rings: 50 - 49 = 1 in phase 1, 160 - 55 = 105 in phase
// 3. Digits go leftwards from X 89: for 105 the 5 is at 89, the 0 at 89 - 12 = 77 and the 1 at 77
// - 13 = 64.
TEST_F(SsHud, RingsToGoTextFollowsTheCount) {
    struct row {
        u8 phase;
        s16 rings;
        std::vector<fxy> digits_and_s; // the digits and the plural S as drawn, in text order
    };
    const row rows[] = {
        {1, 49, {{29, 89, 160}}},                 // 1 RING TO GO: no S
        {1, 48, {{30, 89, 160}, {18, 168, 160}}}, // 2 RINGS TO GO
        {3, 55, {{29, 64, 160}, {28, 77, 160}, {33, 89, 160}, {18, 168, 160}}}, // 105
        {3, 150, {{29, 76, 160}, {28, 89, 160}, {18, 168, 160}}},               // 10
    };
    for (const row &r : rows) {
        SetUp();
        quotas(50, 160);
        ss_wr(SV_ss_stage_phase, r.phase);
        ss_wr(SV_ss_rings, static_cast<u16>(r.rings));
        spawn(0x06052B2C, TO_GO);
        tick(1);
        std::vector<fxy> got;
        // Frames from 28 up are the digits, and X 168 belongs to the plural S alone in this text.
        for (const fxy &f : fxys())
            if (std::get<0>(f) >= 28 || std::get<1>(f) == 168) got.push_back(f);
        EXPECT_EQ(got, r.digits_and_s) << r.rings;
        // The nine others are the letters of RING TO GO and the closing mark; the three blanks are
        // not drawn.
        EXPECT_EQ(s_draws.size(), 9u + r.digits_and_s.size()) << r.rings;
        TearDown();
    }
}

TEST_F(SsHud, RingsToGoBlinksDrawsNothingWhenMetAndLeavesAtTheCheckpoint) {
    quotas(50, 100);
    ss_wr(SV_ss_stage_phase, 1);
    ss_wr(SV_ss_rings, 10);
    const u32 m = spawn(0x06052B2C, TO_GO);
    std::vector<int> drawn;
    for (int run = 1; run <= 32; run++) {
        s_draws.clear();
        tick(1);
        if (!s_draws.empty()) drawn.push_back(run);
    }
    // Bit 3 of the run number hides the text: runs 1 to 7 draw, 8 to 15 do not, 16 to 23 draw
    // again.
    std::vector<int> want;
    for (int run = 1; run <= 32; run++)
        if (!(run & 8)) want.push_back(run);
    EXPECT_EQ(drawn, want);
    // Quota reached: nothing drawn, still alive.
    ss_wr(SV_ss_rings, 50);
    s_draws.clear();
    // Sixteen runs span a whole blink, so the hidden half alone cannot explain an empty list.
    for (int i = 0; i < 16; i++) tick(1);
    EXPECT_TRUE(s_draws.empty());
    EXPECT_EQ(routine_of(m), TO_GO);
    for (u8 phase : {2, 4}) {
        SetUp();
        ss_wr(SV_ss_stage_phase, phase);
        const u32 g = spawn(0x06052B2C, TO_GO);
        // A tick of kind 0 is enough: the text goes without waiting for a draw tick.
        tick(0);
        EXPECT_EQ(routine_of(g), SS_OBJ_DELETED) << int(phase);
        TearDown();
    }
}

TEST_F(SsHud, SplitDigitsAndRingsToGo) {
    struct split {
        s32 v, h, t, u;
    };
    // The hundreds are not cut to one digit, as 1234 gives 12, and a negative value splits into
    // zeros.
    for (const split &c : {split{0, 0, 0, 0}, split{9, 0, 0, 9}, split{105, 1, 0, 5},
                           split{1234, 12, 3, 4}, split{-5, 0, 0, 0}}) {
        // Starting from -1 shows that each output is written, even where the answer is 0.
        s32 h = -1, t = -1, u = -1;
        EXPECT_EQ(ss_SplitDigits(c.v, &h, &t, &u), c.u);
        EXPECT_EQ(std::make_tuple(h, t, u), std::make_tuple(c.h, c.t, c.u)) << c.v;
    }
    quotas(50, 100);
    ss_wr(SV_ss_rings, 52);
    // With 52 rings phase 1 gives 50 - 52 = -2, which stays distinct from the -1 of the phases
    // that ask for no rings. Phase 3 gives 100 - 52 = 48.
    const s32 want[6] = {-1, -2, -1, 48, -1, -1};
    for (u8 p = 0; p < 6; p++) {
        ss_wr(SV_ss_stage_phase, p);
        EXPECT_EQ(ss_RingsToGo(), want[p]) << int(p);
    }
}

// --- The ring counter --------------------------------------------------------------------------

TEST_F(SsHud, CounterDrawsPanelCountAndShownQuota) {
    struct row {
        s16 rings;
        std::vector<std::pair<s16, s32>> digits; // (frame, X) from the units leftwards
    };
    // The units stand at X 150 and the large advances lead left: for 105, 150 - 12 = 138 under the
    // 0, then 138 - 13 = 125 for the 1.
    const row rows[] = {
        {0, {{0, 150}}},
        {9, {{9, 150}}},
        {10, {{0, 150}, {1, 137}}},
        {111, {{1, 150}, {1, 142}, {1, 134}}},
        {105, {{5, 150}, {0, 138}, {1, 125}}},
        {1234, {{9, 150}, {9, 138}, {9, 126}}}, // beyond 999: 999
    };
    for (const row &r : rows) {
        SetUp();
        ss_wr(SV_ss_rings, static_cast<u16>(r.rings));
        ss_wr(SV_hud_quota_shown, 100);
        // The counter is put into list 2 by hand, so the test does not depend on a message having
        // ended.
        const u32 rec = ss_Obj_Alloc(ss_run_list(2), nullptr);
        mem_w32(rec + SS_OBJ_ROUTINE, COUNTER);
        tick(0);
        EXPECT_TRUE(s_draws.empty());
        tick(1);
        // One panel, the count's digits without leading zeros, then the three digits of the quota
        // 100, queued in that order.
        ASSERT_EQ(s_draws.size(), 1 + r.digits.size() + 3) << r.rings;
        const spr &panel = s_draws[0];
        EXPECT_EQ(
            std::make_tuple(panel.sprite, panel.frame, panel.x, panel.y, panel.depth, panel.scale),
            std::make_tuple(ST_hud_panel_sprite.addr, s16{0}, 160, 30, 5, u16{0x0100}));
        for (size_t i = 0; i < r.digits.size(); i++) {
            const spr &s = s_draws[1 + i];
            EXPECT_EQ(std::make_tuple(s.sprite, s.frame, s.x, s.y, s.depth, s.scale),
                      std::make_tuple(ST_hud_count_digits.addr, r.digits[i].first,
                                      r.digits[i].second, 24, 0, u16{0x0100}))
                << r.rings << " digit " << i;
        }
        // The quota runs from its units at 185 leftwards by the small advance, 10 for a 0, at
        // seven eighths of the count's scale.
        const std::pair<s16, s32> quota[3] = {{0, 185}, {0, 175}, {1, 165}};
        for (size_t i = 0; i < 3; i++) {
            const spr &s = s_draws[1 + r.digits.size() + i];
            EXPECT_EQ(std::make_tuple(s.sprite, s.frame, s.x, s.y, s.scale),
                      std::make_tuple(ST_hud_quota_digits.addr, quota[i].first, quota[i].second, 38,
                                      u16{0x00E0}));
        }
        TearDown();
    }
}

TEST_F(SsHud, CounterLeavesThirtyDrawTicksAfterTheFinalCheckpoint) {
    const u32 rec = ss_Obj_Alloc(ss_run_list(2), nullptr);
    mem_w32(rec + SS_OBJ_ROUTINE, COUNTER);
    ss_wr(SV_ss_stage_phase, 4);
    int drawn = 0;
    // Thirty draw ticks take 60 alternating runs; the other 20 show that nothing more is drawn.
    for (int t = 0; t < 80; t++) {
        s_draws.clear();
        tick(static_cast<u8>(t & 1));
        if (!s_draws.empty()) drawn++;
    }
    EXPECT_EQ(drawn, 30);
    EXPECT_TRUE(live(COUNTER).empty());
}

// --- Banners and the pause overlay ---------------------------------------------------------------

TEST_F(SsHud, BannerBobsItsMiddleFrame) {
    struct row {
        s32 life;
        s32 y1;
    };
    // The middle frame is at 90 for 14, 95 for 18, 90 for 22 and 85 for 26: five dots either way
    // in a bob of 16 counts. 13 and 79 lie just outside the bobbing span. 79 is four whole bobs
    // after 15 and would otherwise give 91 as well.
    for (const row &r : {row{18, 95}, row{22, 90}, row{26, 85}, row{15, 91}, row{79, 90},
                         row{13, 90}, row{78, 90}, row{14, 90}}) {
        SetUp();
        ss_call(0x0605320E, 0);
        const u32 b = live(0x06053270u)[0];
        mem_w32(b + 64, static_cast<u32>(r.life));
        tick(1);
        ASSERT_EQ(s_draws.size(), 3u);
        EXPECT_EQ(fxys(), (std::vector<fxy>{{0, 160, 90}, {1, 160, r.y1}, {2, 160, 90}})) << r.life;
        for (const spr &s : s_draws) {
            EXPECT_EQ(s.sprite, ST_hud_banner_a.addr);
            EXPECT_EQ(s.depth, 5);
        }
        // The bob must not stay in the record: Y is back at 90 after the draw, so offsets cannot
        // add up from tick to tick.
        EXPECT_EQ(mem_rs32(b + 52), 90 * U);
        TearDown();
    }
}

TEST_F(SsHud, BannerLivesNinetyRunsAndTheLastDrawsNothing) {
    for (u8 first : {0, 1}) {
        SetUp();
        ss_call(0x0605330C, 0);
        const u32 b = live(0x0605336Cu)[0];
        EXPECT_EQ(mem_r32(b + 44), ST_hud_banner_b.addr);
        int runs = 0, drawn = 0;
        u8 kind = first;
        while (routine_of(b) == 0x0605336Cu && runs < 200) {
            s_draws.clear();
            tick(kind);
            if (!s_draws.empty()) drawn++;
            if (routine_of(b) != 0x0605336Cu) {
                EXPECT_TRUE(s_draws.empty());
            }
            kind ^= 1;
            runs++;
        }
        EXPECT_EQ(runs, 90) << int(first);
        // Begun with kind 1, the draw ticks are runs 1, 3 to 89, which makes 45. Begun with kind 0
        // they are runs 2 to 90, and the 90th only ends the banner, which leaves 44.
        EXPECT_EQ(drawn, first ? 45 : 44) << int(first);
        TearDown();
    }
}

// No tick is run: the call itself queues the sprite, and from a fixed record rather than from a
// run-list object.
TEST_F(SsHud, PauseOverlayIsOneSpriteAtTheCentre) {
    ss_call(0x06053408, 0);
    ASSERT_EQ(s_draws.size(), 1u);
    const spr &s = s_draws[0];
    EXPECT_EQ(std::make_tuple(s.data, s.sprite, s.frame, s.x, s.y, s.depth, s.scale),
              std::make_tuple(ST_hud_overlay_rec.addr, ST_hud_overlay_sprite.addr, s16{0}, 160, 112,
                              0, u16{0x0100}));
}

} // namespace
