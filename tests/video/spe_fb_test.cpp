// Tests of the sprite framebuffer erase, the drawn-span tracking and the clip guarantee of the
// sprite-chip walk.
#include "tests/video/spe_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The drawing code works on global state such as g_rspe and sprite memory, so every test starts
// from a reset. The tests that set no window of their own rely on the state it leaves: erase
// colour 0x8000 and a window from (0, 0) to (319, 223).
class SpeFb : public ::testing::Test {
  protected:
    void SetUp() override { spe_test_reset(); }
};

// An opaque RGB sprite of w x h dots of colour c at (x, y), texture at 0x10000.
void one_sprite(int x, int y, int w, int h, u16 c) {
    // Each dot is one 16-bit word, hence the step of two bytes; a 16 x 16 sprite fills 0x10000 to
    // 0x101FF.
    for (int i = 0; i < w * h; i++) spe_vram_w16(0x10000 + 2 * i, c);
    spe_put_cmd(0, spe_sprite(0x00E8, 0, 0x10000, w, h, x, y));
    // A command takes 32 bytes, so the end mark sits right behind the single sprite and cuts off
    // whatever an earlier list left there.
    spe_put_end(32);
}

// Both corners are inclusive, so a whole 320 x 224 window is 0, 0, 319, 223.
int count_dots(guarded_fb &g, u16 v, int x1, int y1, int x2, int y2) {
    int n = 0;
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++) n += g.at(x, y) == v;
    return n;
}

TEST_F(SpeFb, FullThenFastErase) {
    guarded_fb g(0x1111);
    r_spe_fb_track(g.fb());
    fb_spans sp;
    EXPECT_EQ(r_spe_fb_spans(&sp, g.fb())->valid, 0); // registered, never erased
    r_spe_erase(g.fb(), 0);
    EXPECT_EQ(count_dots(g, 0x8000, 0, 0, 319, 223), 320 * 224);
    EXPECT_EQ(g.at(320, 0), 0x1111);
    EXPECT_EQ(g.at(0, 224), 0x1111);
    r_spe_fb_spans(&sp, g.fb());
    EXPECT_EQ(sp.valid, 1);
    EXPECT_EQ(sp.erase, 0x8000);
    EXPECT_EQ(sp.win_x2, 319);
    EXPECT_EQ(sp.win_y2, 223);

    // Nothing drawn: the second erase writes nothing.
    g.at(5, 5) = 0x2222;
    // The 0x2222 dot was stored directly, without the drawing code, so the record knows nothing of
    // it. Its survival is the proof that this erase took the fast path.
    r_spe_erase(g.fb(), 0);
    EXPECT_EQ(g.at(5, 5), 0x2222);

    // Another colour makes a full erase even though nothing was drawn.
    g_rspe.erase_color = 0x8001;
    r_spe_erase(g.fb(), 0);
    EXPECT_EQ(g.at(5, 5), 0x8001);
    // So does another window, and a reset of the record.
    g.at(5, 5) = 0x2222;
    // The extra of 2 moves the right edge from 319 to 321, which counts as a changed window and
    // forces a full erase.
    r_spe_erase(g.fb(), 2);
    EXPECT_EQ(g.at(5, 5), 0x8001);
    EXPECT_EQ(g.at(321, 5), 0x8001);
    g.at(5, 5) = 0x2222;
    r_spe_fb_reset(g.fb());
    EXPECT_EQ(r_spe_fb_spans(&sp, g.fb())->valid, 0);
    r_spe_erase(g.fb(), 2);
    EXPECT_EQ(g.at(5, 5), 0x8001);
}

TEST_F(SpeFb, SpansOfOneSprite) {
    guarded_fb g(0x1111);
    r_spe_fb_track(g.fb());
    // Spans are valid only once a full erase has given the rows a known content, so track, erase
    // and draw must come in this order.
    r_spe_erase(g.fb(), 0);
    one_sprite(100, 50, 16, 16, 0x801F);
    r_spe_draw(g.fb());
    fb_spans sp;
    r_spe_fb_spans(&sp, g.fb());
    ASSERT_EQ(sp.valid, 1);
    for (int y = 0; y < SPE_FB_ROWS; y++) {
        SCOPED_TRACE(y);
        if (y >= 50 && y <= 65) {
            // Spans are inclusive: 100 + 16 - 1 = 115, and the last row is 50 + 16 - 1 = 65.
            EXPECT_EQ(sp.first[y], 100);
            EXPECT_EQ(sp.last[y], 115);
        } else {
            // An untouched row has first above last, so a loop from first to last does nothing and
            // every x counts as outside the span.
            EXPECT_EQ(sp.first[y], 0x7FFF);
            EXPECT_EQ(sp.last[y], -1);
        }
    }
    // The fast erase clears exactly the drawn spans.
    g.at(99, 50) = 0x3333;
    // The three 0x3333 markers lie directly left of, right of and below the sprite. An erase that
    // is one dot too wide or one row too long would remove one of them.
    g.at(116, 65) = 0x3333;
    g.at(100, 66) = 0x3333;
    r_spe_erase(g.fb(), 0);
    EXPECT_EQ(count_dots(g, 0x801F, 0, 0, 1039, 511), 0);
    EXPECT_EQ(count_dots(g, 0x3333, 0, 0, 1039, 511), 3);
    r_spe_fb_spans(&sp, g.fb());
    EXPECT_EQ(sp.last[50], -1);
}

TEST_F(SpeFb, SpansStopAtTheEraseWindow) {
    g_rspe.erase_x1 = 16;
    g_rspe.erase_y1 = 8;
    guarded_fb g(0);
    r_spe_fb_track(g.fb());
    r_spe_erase(g.fb(), 0);
    // The sprite covers x 310 to 325 and y 220 to 235, but the window ends at (319, 223). Only the
    // part inside is recorded, since the erase never touches the rest.
    one_sprite(310, 220, 16, 16, 0x801F);
    r_spe_draw(g.fb());
    fb_spans sp;
    r_spe_fb_spans(&sp, g.fb());
    EXPECT_EQ(sp.first[220], 310);
    EXPECT_EQ(sp.last[220], 319);
    EXPECT_EQ(sp.last[223], 319);
    EXPECT_EQ(sp.last[224], -1);
    // The clip rectangle bounds the spans too.
    spe_cmd sc = spe_make(9);
    sc.xc = 200;
    sc.yc = 100;
    spe_put_cmd(0, sc);
    // Without the clip this would reach x 210 and y 105; the corner (200, 100) cuts both. There is
    // no erase since the last draw, so rows are chosen that the first sprite did not touch.
    spe_put_cmd(32, spe_sprite(0x00E8, 0, 0x10000, 16, 16, 195, 90));
    spe_put_end(64);
    r_spe_draw(g.fb());
    r_spe_fb_spans(&sp, g.fb());
    EXPECT_EQ(sp.first[90], 195);
    EXPECT_EQ(sp.last[90], 200);
    EXPECT_EQ(sp.last[100], 200);
    EXPECT_EQ(sp.last[101], -1);
    // The next sprite lies beyond the system clip corner (200, 100) set above, so the walk state
    // is reset before it is drawn.
    r_spe_reset();
    spe_cmd uc = spe_make(8);
    uc.xa = 250, uc.ya = 0, uc.xc = 300, uc.yc = 223;
    spe_put_cmd(0, uc);
    // No new end mark is needed, as the one put at 64 for the previous list still closes this one.
    // The sprite spans x 240 to 255 and the user clip starts at 250, which leaves 250 to 255.
    spe_put_cmd(32, spe_sprite(SPE_PMOD_USER_CLIP | 0x00E8, 0, 0x10000, 16, 1, 240, 120));
    r_spe_draw(g.fb());
    r_spe_fb_spans(&sp, g.fb());
    EXPECT_EQ(sp.first[120], 250);
    EXPECT_EQ(sp.last[120], 255);
    r_spe_reset();
    // Left and top of the window.
    one_sprite(8, 0, 16, 16, 0x801F);
    r_spe_draw(g.fb());
    r_spe_fb_spans(&sp, g.fb());
    // The sprite covers x 8 to 23 and y 0 to 15, while the window starts at (16, 8): row 7 stays
    // empty and row 8 begins at 16.
    EXPECT_EQ(sp.last[7], -1);
    EXPECT_EQ(sp.first[8], 16);
    EXPECT_EQ(sp.last[8], 23);
    EXPECT_EQ(sp.first[15], 16);
}

TEST_F(SpeFb, EraseWindowAndValue) {
    struct erase_case {
        const char *name;
        int fb8;
        u16 colour;
        s32 x1, y1, x2, y2;
        int extra;
        s32 wx1, wy1, wx2, wy2; // expected window; wx1 > wx2 for none
        u16 v;
    };
    // The extra is added before clamping: 319 + 108 gives 427, while 1020 + 40 = 1060 is cut to
    // 1023. Negative corners become 0 and rows stop at 511. The narrow windows exercise widths
    // that are not a multiple of a wide store.
    const erase_case cases[] = {
        {"plain", 0, 0x8123, 0, 0, 319, 223, 0, 0, 0, 319, 223, 0x8123},
        {"8-bit mode keeps the low byte", 1, 0x8123, 0, 0, 639, 223, 0, 0, 0, 639, 223, 0x0023},
        {"extra widens the right edge", 0, 0x0001, 8, 4, 319, 223, 108, 8, 4, 427, 223, 1},
        {"clamped to the framebuffer", 0, 0x0002, -5, -9, 1020, 700, 40, 0, 0, 1023, 511, 2},
        {"empty window", 0, 0x0003, 100, 10, 99, 20, 0, 1, 0, 0, 0, 3},
        {"window below the framebuffer", 0, 0x0004, 0, 600, 10, 700, 0, 1, 0, 0, 0, 4},
        {"both bytes alike: zero", 0, 0x0000, 3, 2, 12, 5, 0, 3, 2, 12, 5, 0},
        {"both bytes alike", 0, 0x4141, 1, 0, 6, 3, 0, 1, 0, 6, 3, 0x4141},
        {"seven dots: whole stores and a tail", 0, 0x8005, 3, 1, 9, 2, 0, 3, 1, 9, 2, 0x8005},
        {"one dot", 0, 0x8006, 5, 7, 5, 7, 0, 5, 7, 5, 7, 0x8006},
        {"three dots at the right edge", 0, 0x8007, 1021, 0, 1023, 1, 0, 1021, 0, 1023, 1, 0x8007},
    };
    for (const erase_case &ec : cases) {
        SCOPED_TRACE(ec.name);
        spe_test_reset();
        g_rspe.fb8 = static_cast<u8>(ec.fb8);
        g_rspe.erase_color = ec.colour;
        g_rspe.erase_x1 = ec.x1;
        g_rspe.erase_y1 = ec.y1;
        g_rspe.erase_x2 = ec.x2;
        g_rspe.erase_y2 = ec.y2;
        guarded_fb g(0x7E7E);
        r_spe_fb_track(g.fb());
        r_spe_erase(g.fb(), ec.extra);
        if (ec.wx1 > ec.wx2) {
            EXPECT_EQ(count_dots(g, 0x7E7E, 0, 0, 1039, 511), 1040 * 512);
            fb_spans sp;
            // An erase that covers nothing must not leave a valid record, or a later fast erase
            // would trust spans of a window that was never cleared.
            EXPECT_EQ(r_spe_fb_spans(&sp, g.fb())->valid, 0);
        } else {
            const int area = (ec.wx2 - ec.wx1 + 1) * (ec.wy2 - ec.wy1 + 1);
            EXPECT_EQ(count_dots(g, ec.v, ec.wx1, ec.wy1, ec.wx2, ec.wy2), area);
            // Together the two counts pin down the result: every dot in the window has the value
            // and every other dot, up to column 1039, keeps the fill. This needs a fill of 0x7E7E
            // that no case uses as its colour.
            EXPECT_EQ(count_dots(g, 0x7E7E, 0, 0, 1039, 511), 1040 * 512 - area);
            fb_spans sp;
            r_spe_fb_spans(&sp, g.fb());
            EXPECT_EQ(sp.erase, ec.v);
            EXPECT_EQ(sp.win_x1, ec.wx1);
            EXPECT_EQ(sp.win_y1, ec.wy1);
            EXPECT_EQ(sp.win_x2, ec.wx2);
            EXPECT_EQ(sp.win_y2, ec.wy2);
        }
        EXPECT_TRUE(g.guard_intact());
    }
}

TEST_F(SpeFb, FourFramebuffersAreTracked) {
    guarded_fb g[5];
    for (guarded_fb &f : g) r_spe_fb_track(f.fb());
    r_spe_fb_track(g[0].fb()); // already registered: no second slot
    fb_spans sp;
    for (int i = 0; i < 5; i++) {
        r_spe_erase(g[i].fb(), 0);
        EXPECT_EQ(g[i].at(10, 10), 0x8000);
        // The fifth framebuffer finds no free slot. Its erase still works, but always as a full
        // one, and its spans are never valid.
        EXPECT_EQ(r_spe_fb_spans(&sp, g[i].fb())->valid, i < 4 ? 1 : 0) << i;
    }
    // The untracked one is still drawn and erased correctly.
    one_sprite(10, 10, 8, 1, 0x801F);
    r_spe_draw(g[4].fb());
    EXPECT_EQ(g[4].at(10, 10), 0x801F);
    r_spe_erase(g[4].fb(), 0);
    EXPECT_EQ(g[4].at(10, 10), 0x8000);
    EXPECT_EQ(r_spe_fb_spans(&sp, nullptr)->valid, 0);
}

TEST_F(SpeFb, TrackingCanBeSwitchedOff) {
    // The variable must be set before the framebuffer is registered.
    setenv("V3D_FBT", "0", 1);
    guarded_fb g(0);
    r_spe_fb_track(g.fb());
    r_spe_erase(g.fb(), 0);
    fb_spans sp;
    EXPECT_EQ(r_spe_fb_spans(&sp, g.fb())->valid, 0);
    // With tracking on, this directly stored dot would survive the second erase, as it does in
    // FullThenFastErase.
    g.at(3, 3) = 0x1234;
    r_spe_erase(g.fb(), 0); // every erase is a full one
    EXPECT_EQ(g.at(3, 3), 0x8000);
    // The environment belongs to the whole process and would leak into later tests. The checks
    // above are EXPECT and not ASSERT, so a failure still reaches this line.
    unsetenv("V3D_FBT");

    r_spe_entry_reset_for_test();
    setenv("V3D_FBT", "1", 1);
    r_spe_fb_track(g.fb());
    r_spe_erase(g.fb(), 0);
    EXPECT_EQ(r_spe_fb_spans(&sp, g.fb())->valid, 1);
    unsetenv("V3D_FBT");
}

// A random list of sprites and clip commands that touches every drawing path of normal sprites.
void random_sprites(spe_rng &r, int n) {
    // Textures fill 0x8000 to 0x2FFFF. The highest start is 0x27FF8 and the largest sprite, 96 x
    // 90 at two bytes a dot, needs 0x4380 bytes, so reads stay in this range. Callers pass at most
    // 64 commands, 2048 bytes, so the list stays below the textures.
    for (u32 off = 0x8000; off < 0x30000; off += 2)
        spe_vram_w16(off, r.chance(30) ? 0 : static_cast<u16>(r.next()));
    u32 off = 0;
    for (int i = 0; i < n; i++, off += 32) {
        spe_cmd c;
        const u32 k = r.below(100);
        if (k < 80) {
            const u16 pmod = static_cast<u16>(r.next() & 0x87FB);
            c = spe_sprite(pmod, static_cast<u16>(r.next()), 0x8000 + 8 * r.below(0x4000),
                           8 * r.range(1, 12), r.range(1, 90), r.range(-100, 1100),
                           r.range(-100, 600), static_cast<u16>(r.next() & 0x30));
        } else if (k < 90) {
            c = spe_make(9);
            c.xc = static_cast<u16>(r.next());
            c.yc = static_cast<u16>(r.next());
        } else {
            c = spe_make(8);
            // Negative corners wrap when stored as 16 bits, and the second corner may come before
            // the first, so empty and off-screen user clips occur too.
            c.xa = static_cast<u16>(r.range(-50, 700));
            c.ya = static_cast<u16>(r.range(-50, 500));
            c.xc = static_cast<u16>(r.range(-50, 1100));
            c.yc = static_cast<u16>(r.range(-50, 600));
            if (r.chance(30)) c.grda = 0x5744;
        }
        spe_put_cmd(off, c);
    }
    spe_put_end(off);
}

TEST_F(SpeFb, DrawnSpanInvariantAfterRandomLists) {
    spe_rng r(77);
    const int rounds = 25 * spe_corpus_scale();
    guarded_fb g(0);
    r_spe_fb_track(g.fb());
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE(round);
        g_rspe.fb8 = static_cast<u8>(r.chance(20));
        g_rspe.erase_color = static_cast<u16>(r.chance(50) ? 0x8000 : r.next());
        // The ranges never cross (left at most 100, right at least 200, top at most 100, bottom at
        // least 150), so the window is never empty and the record must be valid.
        g_rspe.erase_x1 = r.range(-10, 100);
        g_rspe.erase_y1 = r.range(-10, 100);
        g_rspe.erase_x2 = r.range(200, 1100);
        g_rspe.erase_y2 = r.range(150, 600);
        const int extra = r.range(0, 120);
        r_spe_erase(g.fb(), extra);
        random_sprites(r, 5 + r.below(60));
        r_spe_reset();
        r_spe_draw_ex(g.fb(), nullptr, r.range(0, 100), nullptr, nullptr);
        fb_spans sp;
        r_spe_fb_spans(&sp, g.fb());
        ASSERT_EQ(sp.valid, 1);
        for (int y = sp.win_y1; y <= sp.win_y2; y++) {
            for (int x = sp.win_x1; x <= sp.win_x2; x++) {
                // This is the invariant the fast erase rests on: inside the window, a dot outside
                // its row's span still holds the erase colour. Spans may be wider than what was
                // drawn, but never narrower.
                if (x < sp.first[y] || x > sp.last[y]) {
                    ASSERT_EQ(g.at(x, y), sp.erase) << x << "," << y;
                }
            }
        }
        // The erase that follows (fast when nothing changed) leaves the whole window erased.
        r_spe_erase(g.fb(), extra);
        EXPECT_EQ(count_dots(g, sp.erase, sp.win_x1, sp.win_y1, sp.win_x2, sp.win_y2),
                  (sp.win_x2 - sp.win_x1 + 1) * (sp.win_y2 - sp.win_y1 + 1));
        ASSERT_TRUE(g.guard_intact());
    }
}

TEST_F(SpeFb, NoDotOutsideTheClip) {
    spe_rng r(99);
    const int rounds = 300 * spe_corpus_scale();
    guarded_fb g(0xFEFE);
    // Setting the low bit of both bytes keeps a copied texel word from equalling the 0xFEFE fill,
    // which would hide a drawn dot from the scan below.
    for (u32 off = 0x8000; off < 0x30000; off += 2)
        spe_vram_w16(off, r.chance(30) ? 0 : static_cast<u16>(r.next() | 0x0101));
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE(round);
        spe_walk_state st;
        st.sys_x2 = r.range(0, 1023);
        st.sys_y2 = r.range(0, 511);
        st.user_x1 = r.range(-600, 1100);
        st.user_y1 = r.range(-600, 700);
        st.user_x2 = r.range(-600, 1100);
        st.user_y2 = r.range(-600, 700);
        st.local_x = r.range(-100, 100);
        st.local_y = r.range(-100, 100);
        st.command_count = 0;
        // Installing the state directly lets the list hold just the sprite, and allows user clips
        // that are inverted or wholly off the framebuffer.
        r_spe_set_state(&st, 36);
        g_rspe.fb8 = static_cast<u8>(r.chance(20));
        const int xoff = r.range(0, 192);
        u16 pmod = static_cast<u16>(r.next() & 0x87FB);
        if (r.chance(50)) pmod |= SPE_PMOD_USER_CLIP;
        spe_cmd c = spe_sprite(pmod, static_cast<u16>(r.next()), 0x8000 + 8 * r.below(0x4000),
                               8 * r.range(1, 63), r.range(1, 255), r.range(-600, 1200),
                               r.range(-300, 700), static_cast<u16>(r.next() & 0x30));
        spe_put_cmd(0, c);
        spe_put_end(32);
        r_spe_draw_ex(g.fb(), nullptr, xoff, nullptr, nullptr);

        // The clip the command was drawn under, worked out here from the walk state.
        const int wmax = g_rspe.fb8 ? 1023 : 511;
        // The right edge grows by twice the offset, while user clip and sprites move by it once,
        // so the margin appears on both sides. With sys_x2 = 319 and xoff = 50 the edge is 419;
        // with 500 it would be 600, cut to 511 unless fb8 is set.
        int cx1 = 0, cy1 = 0, cx2 = std::min(st.sys_x2 + 2 * xoff, wmax),
            cy2 = std::min(st.sys_y2, 511);
        bool outside = false;
        // An empty box by default, with right below left.
        int ox1 = 0, oy1 = 0, ox2 = -1, oy2 = -1;
        if (pmod & SPE_PMOD_USER_CLIP) {
            // The outside bit counts only together with the user clip bit. It then forbids the
            // rectangle's inside, while the system clip still applies.
            if (pmod & SPE_PMOD_CLIP_OUTSIDE) {
                outside = true;
                ox1 = st.user_x1 + xoff, oy1 = st.user_y1, ox2 = st.user_x2 + xoff,
                oy2 = st.user_y2;
            } else {
                cx1 = std::max(st.user_x1 + xoff, 0);
                cy1 = std::max(st.user_y1, 0);
                cx2 = std::min(st.user_x2 + xoff, cx2);
                cy2 = std::min(st.user_y2, cy2);
            }
        }
        for (int y = 0; y < SPE_FB_ROWS; y++) {
            // The scan runs over the full pitch, so a stray dot in the columns past the visible
            // width is found as well.
            for (int x = 0; x < SPE_FB_PITCH; x++) {
                if (g.at(x, y) == 0xFEFE) continue;
                const bool in = x >= cx1 && x <= cx2 && y >= cy1 && y <= cy2 &&
                                !(outside && x >= ox1 && x <= ox2 && y >= oy1 && y <= oy2);
                // The check goes one way only: a drawn dot must be inside the clip, but an undrawn
                // dot inside it is no error, as texels can be transparent.
                ASSERT_TRUE(in) << "dot " << x << "," << y << " pmod " << pmod;
                // Putting the fill back dot by dot readies the buffer for the next round, as this
                // test never erases.
                g.at(x, y) = 0xFEFE;
            }
        }
        ASSERT_TRUE(g.guard_intact());
    }
}

} // namespace
