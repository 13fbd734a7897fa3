// The cached line driver: the class of each 8-dot group, the lines it declines, its dots
// against a full composition, and the verification reporting a stale cached dot.
#include "host/mem.h"
#include "video/bge_local.h"
#include "video/spe.h"

#include "tests/video/bge_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Length of the lines the fixture composes by hand. line() keeps its two results in arrays of this
// size, so the n passed to it must not exceed 64.
constexpr int N = 64;

class CacheLine : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        r_bge_load_cram_reset_for_test();
        r_bge_cbc_forget_for_test();
        r_bge_cbc_set_for_test(1, 0, 0);
        r_bge_scroll_clip(0, 0, BGE_LINE_DOTS);
        Rng r(99);
        // Fills the memory with random contents; the black back colour has to be written after
        // this or it would be overwritten.
        random_bge_memory(r, 4);
        bge_live &l = g_rlive;
        l = bge_live{};
        for (int s = 0; s < 4; s++) {
            bge_screen &b = l.screen[s];
            b.one_word = 1;
            b.step_x = b.step_y = 0x10000;
            // All four planes of a screen share one page, 0x2000 for NBG0 up to 0x8000 for screen
            // 3, so the screens differ in picture as well as in scroll.
            for (int p = 0; p < 4; p++) b.plane[p] = 0x2000 * (s + 1);
            b.scroll_x = s32(u32(s) * 40) << 16; // each screen outside the group of NBG0
            b.trans_off = s == 0;
            // The tables below are built around this 3: sprite priorities 4, 3 and 2 lie above,
            // level with and below NBG0.
            l.screen_prio[s] = 3;
        }
        l.screen[0].on = 1;
        l.cc_enable = 0x7F;
        l.back_addr = 0x7FFF0; // a black back screen
        mem_w16(MEM_BGE_VRAM + 0x7FFF0, 0);
    }
    // The switches are global and outlive the test, so the caches are left on, with verification
    // and statistics off.
    void TearDown() override { r_bge_cbc_set_for_test(1, 0, 0); }

    // Sets the composition up for the list; 1 when the cbc is on.
    int frame(const int *list, int count) {
        // Does by hand the set-up a line needs before r_bge_cbc_line can be called: no offsets, a
        // black back layer and the layer codes of the same list that line() will get.
        r_bge_compose_begin();
        std::memset(g_bge_comp.offsel, 0, sizeof g_bge_comp.offsel);
        r_bge_set_layer_codes(list, count);
        bge_layer &back = g_bge_line.lay[BGE_LAYER_BACK];
        for (int x = 0; x < N; x++) back.flags[x] = 0, back.ratio[x] = 0, back.rgb[x] = 0;
        s16 off[6] = {};
        r_bge_caches_frame(list, count, N, 0, 8, 0, off);
        // The tests fill the layer buffers themselves, so no screen may stay marked as pending.
        for (int s = 0; s < 4; s++) g_bge_line.olc_pend[s] = 0;
        return g_bge_cbc.on;
    }
    // Sprite dots of [0, N): priority prio, flags flags, except dot odd (if >= 0) gets
    // oprio and oflags.
    void sprite(u8 prio, u8 flags, int odd = -1, u8 oprio = 0, u8 oflags = 0) {
        bge_layer &s = g_bge_line.lay[BGE_LAYER_SPRITE];
        for (int x = 0; x < N; x++) {
            s.prio[x] = x == odd ? oprio : prio;
            s.flags[x] = x == odd ? oflags : flags;
            s.ratio[x] = 9;
            // A different colour for each dot (0x123456 at dot 0, 0x2468AC at dot 1), so that a
            // dot taken from the wrong place shows up in the comparison.
            s.rgb[x] = 0x123456u * u32(x + 1) & 0xFFFFFF;
        }
        // The layer counts as present even when all its priorities are 0, so the empty-sprite case
        // is decided from the dots and not from this flag.
        g_bge_line.clear[BGE_LAYER_SPRITE] = 0;
    }
    // The line from the cache, checked against decoding and composing it in full.
    int line(const int *list, int count, int n, int ratio_mode) {
        // The cached line is made first; NBG0 is decoded and the keys are rebuilt afterwards for
        // the reference. A declined line returns 0 before any comparison, so callers must check
        // the result.
        u32 out[N], ref[N];
        int ok = r_bge_cbc_line(list, count, 0, n, 0, out, nullptr, ratio_mode, 0, 0);
        if (!ok) return 0;
        r_bge_nbg_line(0, 0, n, 0, &g_bge_line.lay[0]);
        for (int x = 0; x < n; x++) g_bge_line.key_top[x] = g_bge_line.key_sec[x] = 0;
        for (int i = 0; i < count; i++)
            if (!g_bge_line.clear[list[i]])
                r_bge_merge_keys(g_bge_line.lay[list[i]].prio, 7 - i, 0, n);
        r_bge_compose_line(list, count, 0, ref, nullptr, n, ratio_mode, 0, 0);
        for (int x = 0; x < n; x++) EXPECT_EQ(out[x], ref[x]) << "dot " << x;
        return 1;
    }
};

// Each row gives the sprite dots of one group over NBG0 and the path expected for it. Dot 5 is the
// odd one out: a single transparent or colour-calculated dot turns a group of the sprite's into a
// merged one, a visible shadow dot into a composed one. A group of 4 dots is merged even where 8
// such dots would be the sprite's.
TEST_F(CacheLine, GroupClasses) {
    const int list[2] = {BGE_LAYER_SPRITE, BGE_NBG0};
    struct row {
        const char *what;
        u8 prio, flags;
        int odd;
        u8 oprio, oflags;
        int ratio_mode;
        int n;   // dots of the line: one group
        int cls; // 0 cached, 1 merged, 2 composed, 3 the sprite's
    } rows[] = {
        {"no sprite dot", 0, 0, -1, 0, 0, 0, 8, 0},
        {"sprite above everything", 4, 0, -1, 0, 0, 0, 8, 3},
        {"sprite at the top priority", 3, 0, -1, 0, 0, 0, 8, 3},
        {"one transparent dot", 4, 0, 5, 0, 0, 0, 8, 1},
        {"one colour-calculated dot", 4, 0, 5, 4, 1, 0, 8, 1},
        {"sprite below the screen", 2, 1, -1, 0, 0, 0, 8, 1},
        {"one shadow dot", 4, 0, 5, 4, 2, 0, 8, 2},
        {"a transparent shadow dot", 4, 0, 5, 0, 2, 0, 8, 1},
        {"ratio from the second layer", 2, 0, -1, 0, 0, 1, 8, 2},
        {"a short last group", 4, 0, -1, 0, 0, 0, 4, 1},
        {"one dot below the top priority", 4, 0, 5, 2, 0, 0, 8, 1},
        {"a colour-calculated dot below the screen", 4, 0, 5, 1, 1, 0, 8, 1},
        {"a shadow dot under the second-layer ratio", 4, 0, 5, 4, 2, 1, 8, 2},
        {"two groups, the second one empty", 4, 0, -1, 0, 0, 0, 16, -1},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        // The ratio mode is needed twice, in the live state and as an argument of line(), and the
        // two must agree.
        g_rlive.cc_ratio_mode = u8(c.ratio_mode);
        ASSERT_EQ(frame(list, 2), 1);
        sprite(c.prio, c.flags, c.odd, c.oprio, c.oflags);
        if (c.cls < 0)
            for (int x = 8; x < 16; x++) g_bge_line.lay[BGE_LAYER_SPRITE].prio[x] = 0;
        // The counters stand in the order of the cls codes, so that index k below can be compared
        // with cls directly.
        u32 before[4] = {g_bge_cbc.dots_cached, g_bge_cbc.dots_merged, g_bge_cbc.dots_composed,
                         g_bge_cbc.dots_sprite};
        ASSERT_EQ(line(list, 2, c.n, c.ratio_mode), 1);
        u32 after[4] = {g_bge_cbc.dots_cached, g_bge_cbc.dots_merged, g_bge_cbc.dots_composed,
                        g_bge_cbc.dots_sprite};
        if (c.cls < 0) { // the sprite's group, then a cached one
            EXPECT_EQ(after[3] - before[3], 8u);
            EXPECT_EQ(after[0] - before[0], 8u);
            continue;
        }
        // Also checks that the other three counters stand still: each dot is counted under one
        // path.
        for (int k = 0; k < 4; k++) EXPECT_EQ(after[k] - before[k], k == c.cls ? u32(c.n) : 0u);
    }
}

// The cached line can take in one screen from outside NBG0's group, provided it stays above the
// group's priority 3. NBG1 and NBG2 scroll by 40 and 80 dots, so both are outside it.
TEST_F(CacheLine, DeclinedLines) {
    const int list[4] = {BGE_LAYER_SPRITE, BGE_NBG0, BGE_NBG1, BGE_NBG2};
    struct row {
        const char *what;
        u8 p1, sp1, on2, p2;
        int clear2;
        int served;
    } rows[] = {
        {"other screen above the group", 5, 0, 0, 0, 0, 1},
        {"other screen at the group's priority", 3, 0, 0, 0, 0, 0},
        {"per-character priority still above", 5, 1, 0, 0, 0, 1},
        {"per-character priority may fall to it", 3, 1, 0, 0, 0, 0},
        {"two screens outside the group", 5, 0, 1, 6, 0, 0},
        {"the second one clear on the line", 5, 0, 1, 6, 1, 1},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        bge_live &l = g_rlive;
        l.screen[1].on = 1;
        l.screen_prio[1] = c.p1;
        l.special_prio[1] = c.sp1;
        l.screen[2].on = c.on2;
        l.screen_prio[2] = c.p2;
        int count = c.on2 ? 4 : 3;
        ASSERT_EQ(frame(list, count), 1);
        sprite(0, 0);
        for (int s = 1; s <= 2; s++) {
            // line() decodes NBG0 alone, so the other screens' dots must be in their layers before
            // it is called.
            r_bge_nbg_line(s, 0, N, 0, &g_bge_line.lay[s]);
            g_bge_line.clear[s] = 0;
        }
        // Must follow the loop, which resets the flag. With NBG2 clear, one outside screen is left
        // and the line is served again.
        g_bge_line.clear[2] = u8(c.clear2);
        u32 declined = g_bge_cbc.lines_not;
        EXPECT_EQ(line(list, count, N, 0), c.served);
        EXPECT_EQ(g_bge_cbc.lines_not - declined, u32(!c.served));
    }
}

TEST_F(CacheLine, VerificationReportsAStaleDot) {
    r_bge_cbc_set_for_test(1, 1, 0);
    static u32 pic[320 * 64];
    static u16 fb[SPE_FB_PITCH * 64];
    // Fills the cache. Memory and scroll then stay as they are, so the next composition must
    // verify silently and a later report can come from the poisoned dots alone.
    r_bge_compose(pic, 320, 64, fb, SPE_FB_PITCH, 0, 0);
    ASSERT_EQ(g_bge_cbc.on, 1);
    u32 before = r_bge_cbc_verify_count();
    testing::internal::CaptureStderr();
    r_bge_compose(pic, 320, 64, fb, SPE_FB_PITCH, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    r_bge_cbc_poison_for_test(5, 10); // picture dot 5 of line 10
    testing::internal::CaptureStderr();
    r_bge_compose(pic, 320, 64, fb, SPE_FB_PITCH, 0, 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r_bge_cbc_verify_count() - before, 1u);
    EXPECT_NE(log.find("cbc-verify: frame "), std::string::npos) << log;
    EXPECT_NE(log.find(" line 10 dot 5: cache ff"), std::string::npos) << log;

    // Forty messages in all, then silence while the count goes on.
    for (u32 y = 11; y < 60; y++) r_bge_cbc_poison_for_test(7, y);
    testing::internal::CaptureStderr();
    r_bge_compose(pic, 320, 64, fb, SPE_FB_PITCH, 0, 0);
    r_bge_compose(pic, 320, 64, fb, SPE_FB_PITCH, 0, 0);
    log = testing::internal::GetCapturedStderr();
    u32 total = r_bge_cbc_verify_count() - before;
    EXPECT_EQ(total, 1u + 2u * (1u + 49u));
    size_t lines = 0;
    for (size_t p = log.find("cbc-verify:"); p != std::string::npos;
         p = log.find("cbc-verify:", p + 1))
        lines++;
    // The message limit is shared by the whole process. One of the forty was used above, leaving
    // 39, but this holds only if no earlier test had reported anything.
    if (before == 0) {
        EXPECT_EQ(lines, 39u);
    }
}

} // namespace

namespace {

TEST_F(CacheLine, OlcVerificationReportsAStaleDot) {
    // NBG1 on its own scroll, in front of NBG0: an olc screen.
    g_rlive.screen[1].on = 1;
    g_rlive.screen[1].trans_off = 1;
    g_rlive.screen_prio[1] = 5;
    r_bge_cbc_set_for_test(1, 1, 0);
    static u32 pic[320 * 64];
    static u16 fb[SPE_FB_PITCH * 64];
    r_bge_compose(pic, 320, 64, fb, SPE_FB_PITCH, 0, 0);
    // Without this the poisoned dot might not be read at all, and the failure below would be
    // misleading.
    ASSERT_TRUE(r_bge_olc_enabled(1));
    u32 before = r_bge_olc_verify_count();
    testing::internal::CaptureStderr();
    r_bge_compose(pic, 320, 64, fb, SPE_FB_PITCH, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The picture shows plane dots 40 to 359, so plane dot 43 appears once, at picture dot 3, and
    // the count rises by exactly 1.
    r_bge_olc_poison_for_test(1, 40 + 3, 20); // NBG1 shows plane x 40 at picture dot 0
    testing::internal::CaptureStderr();
    r_bge_compose(pic, 320, 64, fb, SPE_FB_PITCH, 0, 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r_bge_olc_verify_count() - before, 1u);
    EXPECT_NE(log.find("olc-verify: frame "), std::string::npos) << log;
    EXPECT_NE(log.find(" screen 1 line 20 dot 3: cache 5/"), std::string::npos) << log;
}

TEST_F(CacheLine, StatisticsLineEveryPeriod) {
    static u32 pic[320 * 64];
    static u16 fb[SPE_FB_PITCH * 64];
    // Twice: the second composition sees the first one's settling as a change.
    r_bge_compose(pic, 320, 64, fb, SPE_FB_PITCH, 0, 0);
    r_bge_compose(pic, 320, 64, fb, SPE_FB_PITCH, 0, 0);
    r_bge_cbc_set_for_test(1, 0, 2); // the counts start afresh with the period
    testing::internal::CaptureStderr();
    r_bge_compose(pic, 320, 64, fb, SPE_FB_PITCH, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    r_bge_compose(pic, 320, 64, fb, SPE_FB_PITCH, 0, 0);
    std::string log = testing::internal::GetCapturedStderr();
    // Logged before the second composition: the first one's counts, then zeroed.
    EXPECT_EQ(log.rfind("cbc: frame ", 0), 0u) << log;
    // 64 lines of 320 dots make 20480. The second composition is already in the total of 2 but not
    // yet among those that are on; no cell is checked or made because nothing was written in
    // between.
    EXPECT_NE(log.find(": 1 of 2 compositions on; lines 64 cached, 0 not; dots 20480 cached, 0 "
                       "merged, 0 the sprites', 0 composed; cells 0 checked, 0 made (0 copied); "
                       "other screens' lines 0 cached, 0 of them clear, 0 cells made\n"),
              std::string::npos)
        << log;
    // The counters were zeroed when the line was logged, so these 64 lines are the second
    // composition's own.
    EXPECT_EQ(g_bge_cbc.lines_cached, 64u);
}

} // namespace
