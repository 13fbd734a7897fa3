// The sprite list drawn by rows on the band threads against one walk of it: mixed lists of
// every drawing command, draw mode, clip and jump, whose commands cross every band edge and
// overlap under colour calculation, give the same dots, drawn spans, walk state and work at
// 2, 3, 8 and 16 threads.
#include "host/platform.h"
#include "tests/support/test_args.h"
#include "tests/video/spe_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr u32 TEX = 0x40000;     // textures: 16 of 32 x 32 RGB dots
constexpr u32 GOURAUD = 0x60000; // gouraud tables, 8 bytes each
constexpr u32 TEX_BYTES = 32 * 32 * 2;

void textures(spe_rng &r) {
    for (u32 i = 0; i < 16 * TEX_BYTES; i += 2) {
        // Empty texels and end codes (0x7FFF; 0xFF and 0xF in the other modes) now and then.
        const u32 k = r.below(100);
        const u16 v = k < 8 ? 0 : (k < 11 ? 0x7FFF : (k < 13 ? 0xFFFF : u16(r.next())));
        spe_vram_w16(TEX + i, v);
    }
    for (u32 i = 0; i < 64 * 8; i += 2) spe_vram_w16(GOURAUD + i, u16(r.next() & 0x7FFF));
}

s32 coord(spe_rng &r) {
    return r.chance(90) ? r.range(-40, 360) : r.range(-300, 700);
}

// A list of n commands: mostly drawing commands of every code under random draw modes, with
// user clips, local origins, skips, a call and a jump among them.
void mixed_list(spe_rng &r, int n) {
    u32 off = 0;
    spe_cmd c = spe_make(SPE_SYSTEM_CLIP);
    c.xc = u16(r.chance(80) ? 319 : r.range(100, 500));
    c.yc = u16(r.chance(80) ? 223 : r.range(100, 500));
    spe_put_cmd(off, c);
    off += SPE_CMD_SIZE;
    for (int i = 0; i < n; i++) {
        const u32 k = r.below(100);
        if (k < 4) {
            c = spe_make(r.chance(50) ? SPE_USER_CLIP : 11);
            c.xa = u16(r.range(0, 200)), c.ya = u16(r.range(0, 150));
            c.xc = u16(c.xa + r.range(0, 300)), c.yc = u16(c.ya + r.range(0, 200));
        } else if (k < 7) {
            c = spe_make(SPE_LOCAL_COORD);
            c.xa = u16(r.range(-60, 60)), c.ya = u16(r.range(-60, 60));
        } else {
            static const u16 codes[] = {0, 0, 0, 0, 1, 1, 2, 3, 4, 4, 5, 6, 7};
            const u16 code = codes[r.below(sizeof codes / sizeof codes[0])];
            u16 ctrl = code;
            if (r.chance(30)) ctrl |= SPE_CTRL_HFLIP;
            if (r.chance(30)) ctrl |= SPE_CTRL_VFLIP;
            if (code == SPE_SCALED_SPRITE && r.chance(50)) ctrl |= u16(r.range(5, 15) << 8);
            if (r.chance(3)) ctrl |= SPE_CTRL_SKIP;
            c = spe_make(ctrl);
            u16 pmod = u16(r.below(6) << 3);
            pmod |= u16(r.below(4)); // colour calculation
            if (r.chance(15)) pmod |= SPE_PMOD_GOURAUD;
            if (r.chance(10)) pmod |= SPE_PMOD_MESH;
            if (r.chance(5)) pmod |= SPE_PMOD_MSB_ON;
            if (r.chance(20)) pmod |= SPE_PMOD_USER_CLIP;
            if (r.chance(8)) pmod |= SPE_PMOD_CLIP_OUTSIDE;
            if (r.chance(40)) pmod |= SPE_PMOD_END_OFF;
            if (r.chance(20)) pmod |= SPE_PMOD_TRANS_OFF;
            if (r.chance(10)) pmod |= SPE_PMOD_EVEN_TEXELS;
            if (r.chance(10)) pmod |= SPE_PMOD_NO_PRECLIP;
            // Plain RGB sprites now and then, for the lane that skips the general set-up.
            if (code == 0 && r.chance(30)) pmod = (5 << 3) | SPE_PMOD_END_OFF;
            c.pmod = pmod;
            c.colr = u16(r.next());
            c.srca = u16((TEX + r.below(16) * TEX_BYTES) / 8);
            c.size = u16((r.range(1, 4) << 8) | r.range(1, 32));
            c.grda = u16((GOURAUD + r.below(64) * 8) / 8);
            c.xa = u16(coord(r)), c.ya = u16(coord(r));
            if (code == SPE_SCALED_SPRITE) {
                c.xb = u16(r.range(-20, 120)), c.yb = u16(r.range(-20, 160));
                c.xc = u16(s32(s16(c.xa)) + r.range(-30, 150));
                c.yc = u16(s32(s16(c.ya)) + r.range(-30, 200));
            } else {
                c.xb = u16(coord(r)), c.yb = u16(coord(r));
                c.xc = u16(coord(r)), c.yc = u16(coord(r));
                c.xd = u16(coord(r)), c.yd = u16(coord(r));
            }
        }
        spe_put_cmd(off, c);
        off += SPE_CMD_SIZE;
    }
    // A call of a piece further on that returns, then a jump over a command that is never
    // drawn, then the end.
    const u32 sub = 0x30000, after = off + 3 * SPE_CMD_SIZE;
    c = spe_make(u16(SPE_CTRL_CALL) | u16(SPE_POLYGON));
    c.link = u16(sub / 8);
    spe_put_cmd(off, c);
    spe_put_cmd(sub, spe_rect(10, 5, 300, 215, 0x801F, 3));
    c = spe_make(SPE_CTRL_RETURN | SPE_CTRL_SKIP);
    spe_put_cmd(sub + SPE_CMD_SIZE, c);
    c = spe_make(SPE_CTRL_JUMP | SPE_CTRL_SKIP);
    c.link = u16(after / 8);
    spe_put_cmd(off + SPE_CMD_SIZE, c);
    spe_put_cmd(off + 2 * SPE_CMD_SIZE, spe_rect(0, 0, 319, 223, 0x8000, 0));
    spe_put_end(after);
}

struct walk_result {
    spe_walk w;
    spe_walk_state state;
    u32 work;
    std::vector<s16> first, last; // the drawn spans
};

// Tracks g afresh, erases it and draws the list into it by one walk or by rows. Every draw
// starts from the same dots: a list may draw beyond the erase window.
walk_result draw(guarded_fb &g, int rows, int xoff, bool by_rows) {
    r_spe_entry_reset_for_test();
    r_spe_fb_track(g.fb());
    r_spe_reset();
    r_spe_erase(g.fb(), 2 * xoff);
    walk_result out;
    r_spe_walk_start(&out.w);
    const u32 work0 = g_spe_chip.work;
    if (by_rows)
        r_spe_walk_draw_rows(&out.w, g.fb(), nullptr, xoff, rows);
    else
        r_spe_walk_draw(&out.w, g.fb(), nullptr, xoff, -1);
    out.work = g_spe_chip.work - work0;
    out.state = *r_spe_state(nullptr);
    fb_spans sp;
    r_spe_fb_spans(&sp, g.fb());
    EXPECT_TRUE(sp.valid);
    if (sp.valid) {
        out.first.assign(sp.first, sp.first + SPE_FB_ROWS);
        out.last.assign(sp.last, sp.last + SPE_FB_ROWS);
    }
    return out;
}

// Draws the list in SPE VRAM by one walk on one thread, then by rows at 2, 3, 8 and 16 threads,
// and expects the same dots, drawn spans, walk state and work each time.
void expect_rows_as_one_walk(test_args &a, int rows, int xoff, u32 min_run) {
    g_rspe.fb8 = 0;
    guarded_fb one;
    a.set({"--threads=1"});
    platform_job_reset_for_test();
    const walk_result want = draw(one, rows, xoff, false);
    ASSERT_GT(want.w.run, min_run);
    for (int threads : {2, 3, 8, 16}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        a.set({"--threads=" + std::to_string(threads)});
        platform_job_reset_for_test();
        ASSERT_GE(platform_band_threads(), 2);
        guarded_fb many;
        const walk_result got = draw(many, rows, xoff, true);
        EXPECT_TRUE(many.same_dots(one));
        EXPECT_TRUE(many.guard_intact());
        EXPECT_EQ(got.w.run, want.w.run);
        EXPECT_EQ(got.w.visited, want.w.visited);
        EXPECT_EQ(got.w.next, want.w.next);
        EXPECT_EQ(got.w.done, want.w.done);
        EXPECT_EQ(got.w.work, want.w.work);
        EXPECT_EQ(got.work, want.work);
        EXPECT_EQ(std::memcmp(&got.state, &want.state, sizeof got.state), 0);
        EXPECT_EQ(std::memcmp(&got.w.state, &want.w.state, sizeof got.w.state), 0);
        EXPECT_EQ(got.first, want.first);
        EXPECT_EQ(got.last, want.last);
    }
}

TEST(SpeRows, BandsOfRowsDrawWhatOneWalkDraws) {
    test_args a;
    const int lists = 12 * spe_corpus_scale();
    for (int seed = 1; seed <= lists; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        spe_test_reset();
        spe_rng r{u64(seed)};
        textures(r);
        mixed_list(r, 150 + int(r.below(150)));
        expect_rows_as_one_walk(a, seed % 4 == 0 ? 240 : 224, seed % 3 == 0 ? 54 : 0, 100);
    }
    a.set({});
    platform_job_reset_for_test();
}

// The bands are cut by the list's cost a row: a list whose dots nearly all lie in a row or two
// leaves bands of one row and bands of none, and every command still drawn once in each row.
TEST(SpeRows, BandsOfVeryUnequalRowsDrawWhatOneWalkDraws) {
    test_args a;
    for (int seed = 1; seed <= 4; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        spe_test_reset();
        spe_rng r{u64(100 + seed)};
        textures(r);
        const s32 crowded[2] = {seed == 1 ? 0 : r.range(1, 100), r.range(150, 223)};
        u32 off = 0;
        for (int i = 0; i < 400; i++) {
            spe_cmd c;
            if (i % 40 == 39) {
                // Now and then a thin polygon down many bands, half-transparent over the rest.
                const s32 x = r.range(0, 300), y = r.range(-20, 100);
                c = spe_rect(x, y, x + r.range(0, 4), y + r.range(0, 150), u16(r.next() | 0x8000),
                             3);
            } else {
                // Wide sprites one row high on the crowded rows, some of them plain
                // (the lane that skips the general set-up), some half-transparent.
                c = spe_make(r.chance(30) ? u16(SPE_CTRL_HFLIP) : u16(0));
                c.pmod = r.chance(50) ? u16((5 << 3) | SPE_PMOD_END_OFF) : u16((5 << 3) | 3);
                c.srca = u16((TEX + r.below(16) * TEX_BYTES) / 8);
                c.size = u16((4 << 8) | 1);
                c.xa = u16(r.range(-8, 300));
                c.ya = u16(crowded[i & 1]);
            }
            spe_put_cmd(off, c);
            off += SPE_CMD_SIZE;
        }
        spe_put_end(off);
        expect_rows_as_one_walk(a, 224, 0, 399);
    }
    a.set({});
    platform_job_reset_for_test();
}

} // namespace
