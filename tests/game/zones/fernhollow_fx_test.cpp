// Zone 1's water splash (start on landing or moving in water, seven emits on third frames,
// the sprites' fields, leaving and jumping) and swinging chains (against a slow reference over
// random angles and pivots, speed 0x40, the hidden side, an empty first slot, shadow culling
// with the widescreen margin).
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/effect_sprite.h"
#include "game/records/player_rec.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// T counts a splash down. It reads -1 once the hero is airborne, 0 when idle, and 7 down to 1
// while emits remain. SX and SY hold the screen position the splash was last given.
constexpr u32 P = GT_player_rec.addr;
constexpr u32 T = GT_level_work.addr + 0x18, SX = GT_level_work.addr + 0x1A,
              SY = GT_level_work.addr + 0x1C;
// Cells are byte offsets into the height map, so these two are neighbouring words. SetUp gives
// them different values, and only WATER_CELL's 0x0455 lets a splash start.
constexpr u16 WATER_CELL = 0x2040, DRY_CELL = 0x2042;

// Each test sets the hero's cell, ground flag and speed with at(), then makes one call per
// frame(). The state carried between calls is T, SX and SY in level_work.
class FernhollowSplash : public ::testing::Test {
  protected:
    void SetUp() override {
        zk_reset();
        mem_w32(0x060A8080u, GT_level_work.addr);
        mem_w16(GT_height_map.addr + WATER_CELL, 0x0455);
        mem_w16(GT_height_map.addr + DRY_CELL, 0x0400);
        mem_w16(P + PLAYER_REC_SCREEN_X, 300);
        mem_w16(P + PLAYER_REC_SCREEN_Y, 200);
    }
    // One frame with the three-frame divider word at div; the sound word before it cleared.
    static void frame(u16 div) {
        // Emits happen only when this word is 0, so a test passes 1 to see a start without an
        // emit. Clearing the sound word means a later 0x6C can only come from this call.
        zk_divider(div, 2);
        mem_w16(gt_at(GT_sound_request, 0), 0);
        G_Fernhollow_WaterSplash();
    }
    static void at(u16 cell, u16 ground, s16 speed = 0) {
        mem_w16(P + PLAYER_REC_CELL, cell);
        mem_w16(P + PLAYER_REC_GROUND, ground);
        mem_w16(P + PLAYER_REC_SPEED, static_cast<u16>(speed));
    }
};

TEST_F(FernhollowSplash, LandingStartsOneStandingStillDoesNot) {
    // The airborne frame has to come first: it puts T at -1, and only from there does touching
    // water at speed 0 start a splash. From 0, standing still starts nothing, as the end of this
    // test checks.
    at(WATER_CELL, 0);
    frame(1);
    EXPECT_EQ(mem_rs16(T), -1);
    at(WATER_CELL, 1); // lands, standing still
    frame(1);
    EXPECT_EQ(zk_sound(), 0x6C);
    EXPECT_EQ(mem_rs16(T), 7);
    EXPECT_EQ(mem_r16(SX), 300);
    EXPECT_EQ(mem_r16(SY), 200);
    // Seven emits on the frames the divider is 0, following the hero while he stays in water.
    u32 emits = 0;
    // The divider is 0 at f = 0, 3, ... 18, which makes seven emits and takes T from 7 to 0. SX is
    // checked on those frames only, so at f = 18 it must read 318.
    for (u32 f = 0; f < 21; f++) {
        mem_w16(P + PLAYER_REC_SCREEN_X, static_cast<u16>(300 + f));
        const u32 before = mem_r32(0x060A8074u);
        frame(static_cast<u16>(f % 3));
        if (f % 3 == 0) {
            emits++;
            EXPECT_EQ(mem_rs16(T), 7 - static_cast<s16>(emits));
            EXPECT_EQ(mem_r16(SX), 300 + f);
            // The long at 0x060A8074 points at the sprite entry handed out last, so a change in it
            // shows that an entry was really taken.
            EXPECT_NE(mem_r32(0x060A8074u), before);
        }
    }
    EXPECT_EQ(emits, 7u);
    EXPECT_EQ(mem_rs16(T), 0);
    // Standing still in water afterwards starts none.
    frame(0);
    EXPECT_EQ(mem_rs16(T), 0);
    EXPECT_EQ(zk_sound(), 0);
    // Moving restarts it, with its sound.
    at(WATER_CELL, 1, 0x100);
    frame(1);
    EXPECT_EQ(mem_rs16(T), 7);
    EXPECT_EQ(zk_sound(), 0x6C);
}

TEST_F(FernhollowSplash, SpritesFieldsFromTheRandomWordsAndTheFourFrameDivider) {
    const u32 cursor = gv_rd(GV_random_cursor);
    mem_w32(cursor, 0x00FD00F3u); // r1 = 0xFD (& 7 = 5), r2 = 0xF3 (& 7 = 3)
    // Index 3 is the four-frame divider, while frame() writes index 2. The 2 stored here must come
    // back in the sprite's EFFECT_SPRITE_DIV_VALUE.
    zk_divider(0x0002, 3);
    at(WATER_CELL, 1, 0x40);
    frame(0);
    // The entry handed out last is the second sprite.
    const u32 second = mem_r32(0x060A8074u);
    // r1 gives the X offset and r2 the Y offset, each cut to 0-7: X = 300 + 5 + 4 - 8 = 301 and Y
    // = 200 + 3 = 203.
    EXPECT_EQ(mem_r16(second + EFFECT_SPRITE_X), 300 + 5 + 4 - 8);
    EXPECT_EQ(mem_r16(second + EFFECT_SPRITE_Y), 200 + 3);
    EXPECT_EQ(mem_r16(second + 4), 0xCEEC);
    EXPECT_EQ(mem_r8(second + EFFECT_SPRITE_COUNTER), 3);
    EXPECT_EQ(mem_r8(second + EFFECT_SPRITE_RELOAD), 2);
    EXPECT_EQ(mem_r8(second + EFFECT_SPRITE_DIV_VALUE), 2);
    EXPECT_EQ(mem_r8(second + EFFECT_SPRITE_DIV_SEL), 8);
    EXPECT_EQ(mem_r16(second + EFFECT_SPRITE_LIFE), 12);
    // The random words are read in place. The splash must leave the cursor where it was.
    EXPECT_EQ(gv_rd(GV_random_cursor), cursor);
    // A splash that starts on a frame with divider 0 also emits on that frame, so T is already 6
    // after one call.
    EXPECT_EQ(mem_rs16(T), 6);
}

TEST_F(FernhollowSplash, LeavingTheWaterOrJumpingFromIdle) {
    at(WATER_CELL, 1, 0x40);
    frame(1);
    EXPECT_EQ(mem_rs16(T), 7);
    // T is forced to idle so the next two calls show the dry-cell rules alone: on the ground it
    // stays 0 even while moving, and in the air it drops to -1.
    mem_w16(T, 0);
    at(DRY_CELL, 1, 0x40);
    frame(0);
    EXPECT_EQ(mem_rs16(T), 0);
    at(DRY_CELL, 0, 0x40);
    frame(0);
    EXPECT_EQ(mem_rs16(T), -1);
    // A running splash keeps counting while he is out of the water, no longer following.
    at(WATER_CELL, 1, 0x40);
    frame(1);
    at(DRY_CELL, 1, 0x40);
    mem_w16(P + PLAYER_REC_SCREEN_X, 999);
    frame(0);
    EXPECT_EQ(mem_rs16(T), 6);
    EXPECT_EQ(mem_r16(SX), 300);
}

// --- Chains ---------------------------------------------------------------------------------

constexpr u32 CHAIN = 10;

// Expected state of one link: its slot's Y, height and frame, whether a shadow is drawn, and the
// shadow's screen position. For a hidden link only y and frame are meaningful.
struct link_ref {
    u16 y, z, frame;
    bool shadow;
    u16 sx, sy;
};

// Works out the five links with plain division, modulo and floor. Angles are byte offsets into the
// sine table, 0x800 to a turn. Each link trails the one before by 0x40, and m widens the shadow's
// horizontal window on both sides.
std::vector<link_ref> ref_chain(u16 angle, s16 x, s16 py, s16 pz, s16 cx, s16 cy, s32 m) {
    std::vector<link_ref> out;
    u32 run = angle;
    for (u32 i = 0; i < 5; i++) {
        const u32 a = (run + 0x200) % 0x800;
        link_ref r{};
        // Half of the turn is hidden: the link is parked at Y 20000 with frame 60 and has no
        // shadow. Its height is not compared, so the 0 is a filler.
        if (a >= 0x400) {
            r = {20000, 0, 60, false, 0, 0};
        } else {
            // A quarter turn is 0x200 bytes, so the same table read that much further on gives the
            // cosine.
            const s32 sn = mem_rs16(WK_SINE + a), cs = mem_rs16(WK_SINE + a + 0x200);
            // floor matters for negative products: a sine word of -1 gives -1 here, where integer
            // division would give 0.
            const s32 y = py + static_cast<s32>(std::floor(sn * 128.0 / 65536.0));
            const s32 z = pz + static_cast<s32>(std::floor(cs * 128.0 / 65536.0)) - 24;
            const s32 ys = static_cast<s16>(y);
            const s32 sx = x + 0x107A - ys - cx;
            // The shadow uses the pivot's height pz and not the link's z, so it moves with the
            // link's Y but ignores its rise and fall.
            const s32 sy = static_cast<s32>(std::floor((x + ys) / 2.0)) - (cy + pz) + 0x7C;
            r = {static_cast<u16>(y),
                 static_cast<u16>(z),
                 static_cast<u16>((a / 64 % 16) * 4),
                 sx > 111 - m && sx <= 448 + m && sy >= 112 && sy <= 352,
                 static_cast<u16>(sx),
                 static_cast<u16>(sy)};
        }
        out.push_back(r);
        // Adding a full turn before subtracting keeps the unsigned value from wrapping: 0 becomes
        // 0x7C0.
        run = (run + 0x800 - 0x40) % 0x800;
    }
    return out;
}

class FernhollowChain : public ::testing::Test {
  protected:
    void SetUp() override { zk_reset(); }
    // Drops the port_wide_extra answer that the random test installs, so it cannot reach later
    // tests.
    void TearDown() override { port_calls_reset_for_test(); }
    static void chain(u16 angle, u16 speed, s16 x, s16 py, s16 pz) {
        zk_fh_chain(CHAIN, angle, speed, x, py, pz);
    }
    static void camera(s16 x, s16 y) {
        mem_w16(GT_camera_rec.addr, static_cast<u16>(x));
        mem_w16(GT_camera_rec.addr + 2, static_cast<u16>(y));
    }
    static void call(void) {
        // Set again before each call, because G_Fernhollow_SwingChain leaves this pointer five
        // slots further on.
        mem_w32(0x060A809Cu, zk_slot(CHAIN));
        mem_w32(0x060A8088u, WK_SINE);
        G_Fernhollow_SwingChain();
    }
};

TEST_F(FernhollowChain, MatchesASlowReferenceOverRandomAnglesAndPivots) {
    std::mt19937 rng(64);
    u32 shown = 0, culled = 0;
    for (int n = 0; n < 300; n++) {
        // The mask keeps angles even, as they index 16-bit words. A speed of 0 is replaced by 2
        // below, since a chain without speed does not move at all.
        const u16 angle = static_cast<u16>(rng() & 0x7FE), speed = static_cast<u16>(rng() & 0x7FE);
        const s16 x = static_cast<s16>(rng() % 3000 + 200), py = static_cast<s16>(rng() % 3000);
        const s16 pz = static_cast<s16>(rng() % 600);
        // A camera that puts the chain near the view's edges.
        const s16 cx = static_cast<s16>(x + 0x107A - py - static_cast<s32>(rng() % 460));
        const s16 cy = static_cast<s16>((x + py) / 2 - pz + 0x7C - static_cast<s32>(rng() % 360));
        const int m = static_cast<int>(rng() % 3) * 32;
        port_calls_set_answer_for_test("port_wide_extra", m);
        chain(angle, speed == 0 ? 2 : speed, x, py, pz);
        camera(cx, cy);
        // The list length is in bytes, so 16 stands for two entries already present. New shadows
        // must be appended after them.
        gv_wr(GV_extra_sprites_len, 16);
        call();
        const u16 now = static_cast<u16>((angle + (speed == 0 ? 2 : speed)) & 0x7FE);
        ASSERT_EQ(mem_r16(zk_slot(CHAIN) + 36), now);
        const std::vector<link_ref> want = ref_chain(now, x, py, pz, cx, cy, m);
        u32 shadows = 0;
        for (u32 i = 0; i < 5; i++) {
            SCOPED_TRACE(testing::Message() << "case " << n << " link " << i);
            const u32 s = zk_slot(CHAIN + i);
            ASSERT_EQ(mem_r16(s + 14), want[i].y);
            ASSERT_EQ(mem_r16(s + 28), want[i].frame);
            // Frame 60 alone does not mean hidden: a visible link at a = 0x3C0 also gets 0x3C0 /
            // 16 = 60. Only together with Y 20000 is the height check skipped.
            if (want[i].frame != 60 || want[i].y != 20000) {
                ASSERT_EQ(mem_r16(s + 10), want[i].z);
            }
            if (!want[i].shadow) {
                culled++;
                continue;
            }
            shown++;
            // The index moves on only for links with a shadow, so the entries must be packed in
            // link order with no gaps for culled ones.
            const u32 e = 0x06098308u + 16 + 8 * shadows++;
            ASSERT_EQ(mem_r16(e + 0), want[i].sy);
            ASSERT_EQ(mem_r16(e + 2), 0x0400);
            ASSERT_EQ(mem_r16(e + 4), 0xE6E0);
            ASSERT_EQ(mem_r16(e + 6), want[i].sx);
        }
        ASSERT_EQ(gv_rd(GV_extra_sprites_len), 16 + 8 * shadows);
        ASSERT_EQ(mem_r32(0x06097994u), 16 + 8 * shadows);
        ASSERT_EQ(mem_r32(0x060A809Cu), zk_slot(CHAIN + 5));
    }
    // Guards the test itself: if the random cameras put nearly every shadow on one side of the
    // limits, the comparisons above would prove little. Hidden links count as culled too.
    EXPECT_GT(shown, 100u);
    EXPECT_GT(culled, 100u);
}

TEST_F(FernhollowChain, SpeedStepsHiddenLinkAndEmptyFirstSlot) {
    // Angle 0x1C0 + 0x40 = 0x200: the links' a are 0x400, 0x3C0, 0x380, 0x340, 0x300.
    chain(0x1C0, 0x40, 1000, 500, 100);
    camera(3000, 500);
    call();
    EXPECT_EQ(mem_r16(zk_slot(CHAIN) + 36), 0x200);
    EXPECT_EQ(mem_r16(zk_slot(CHAIN) + 14), 20000); // a = 0x400: hidden
    EXPECT_EQ(mem_r16(zk_slot(CHAIN) + 28), 60);
    // The expected frames are 60, 56, 52 and 48. Link 1 is visible although its frame equals the
    // hidden one's.
    for (u32 i = 1; i < 5; i++) {
        const u32 a = 0x400 - 0x40 * i;
        EXPECT_EQ(mem_r16(zk_slot(CHAIN + i) + 28), (a & 0x3C0) / 16) << i;
    }
    // X long 0: nothing moves, even with a speed.
    zk_reset();
    chain(0x100, 0x40, 0, 500, 100);
    call();
    EXPECT_EQ(mem_r16(zk_slot(CHAIN) + 36), 0x100);
    EXPECT_EQ(mem_r16(zk_slot(CHAIN) + 14), 0);
    // Speed 0: nothing either.
    chain(0x100, 0, 1000, 500, 100);
    call();
    EXPECT_EQ(mem_r16(zk_slot(CHAIN) + 36), 0x100);
}

TEST_F(FernhollowChain, AFullShadowListRefusesAndKeepsItsEntries) {
    chain(0x600, 0x40, 1000, 1000, 0);
    camera(1000, 700);
    gv_wr(GV_extra_sprites_len, 120 * 8);
    const u32 last = 0x06098308u + 119 * 8;
    mem_w32(last, 0x12345678u);
    call();
    EXPECT_EQ(gv_rd(GV_extra_sprites_len), 120 * 8);
    EXPECT_EQ(mem_r32(last), 0x12345678u);
}

// --- Streamed art ---------------------------------------------------------------------------

class FernhollowStream : public ::testing::Test {
  protected:
    void SetUp() override {
        zk_reset();
        zk_zone_longs();
        wk_desc d;
        d.frames = {wk_frame{16, {wk_piece{}}}, wk_frame{32, {wk_piece{}}},
                    wk_frame{48, {wk_piece{}}}};
        desc_ = wk_type(8, d);
        wk_obj o;
        o.type = 8;
        s0_ = wk_slot(0, o);
        mem_w32(s0_ + 48, desc_);
        mem_w16(s0_ + 30, 0);
        // Frame offsets by animation position (position 2 onwards), then back to the start.
        wk_anim(0x06089A5Cu, {0, 0, 4, 4, 8, 8, 0x8000, 10});
        // No frame offset equals 0xFFFF, so the first animation step always counts as a change.
        gv_wr(GV_scenery_anim_frame, 0xFFFF);
        gv_wr(GV_dma_words_queued, 0);
        gv_wr(GV_vdp_queue_offset, 0);
        // With the table zeroed, a length of 0 in its first word shows that no strip was
        // requested.
        mem_fill(GT_dma_request_table.addr, 0, 16 * 12);
        mem_w32(0x060A80F0u, GT_dma_request_table.addr);
    }
    u32 desc_ = 0, s0_ = 0;
    static void frame(u16 two) {
        // Art is streamed only when this two-frame divider word is 0; with 1 the call queues
        // nothing.
        zk_divider(two, 1);
        G_Fernhollow_StreamArt();
    }
    // The queue offset is in bytes, 14 to an entry.
    static u32 queued(void) { return gv_rd(GV_vdp_queue_offset) / 14u; }
};

TEST_F(FernhollowStream, AChangedFrameIsQueuedOnceAndTheStripsEveryOtherFrame) {
    gv_wr(GV_art_anim_offset, 0x0440);
    frame(1);
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(mem_r16(GT_dma_request_table.addr), 0);
    frame(0); // position 2: frame 0
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(gv_rd(GV_scenery_anim_frame), 0);
    // Only the frame's 16 words are counted here; the two 64-word strips do not go into this
    // total.
    EXPECT_EQ(gv_rd(GV_dma_words_queued), 16);
    // The strips: 64 words each, the first from its long plus the offset & 0x3FF.
    struct req {
        u16 len;
        u32 src;
        u16 dest;
    };
    auto at = [](u32 k) {
        const u32 e = GT_dma_request_table.addr + 12 * k;
        return req{mem_r16(e), mem_r32(e + 2), mem_r16(e + 6)};
    };
    EXPECT_EQ(at(0).len, 64);
    // Only the first strip wraps its offset: 0x0440 & 0x3FF = 0x040, while the second uses 0x440
    // whole.
    EXPECT_EQ(at(0).src, ZK_STRIP_A + 0x040u);
    EXPECT_EQ(at(0).dest, 0xDB80);
    EXPECT_EQ(at(1).len, 64);
    EXPECT_EQ(at(1).src, ZK_STRIP_B + 0x440u);
    EXPECT_EQ(at(1).dest, 0xDB00);
    frame(0); // position 4: frame 4
    EXPECT_EQ(queued(), 2u);
    EXPECT_EQ(gv_rd(GV_scenery_anim_frame), 4);
    frame(0); // position 6: still frame 4, not queued again
    EXPECT_EQ(queued(), 2u);
    EXPECT_EQ(gv_rd(GV_dma_words_queued), 16 + 32);
}

TEST_F(FernhollowStream, TheBudgetEdgeAndAFrameThatNeverFits) {
    mem_w16(s0_ + 30, 2); // the next step reads position 4: frame 4, 32 words
    // 2218 + 32 = 2250 is one word over the limit and is refused; 2217 + 32 = 2249 just fits.
    // After a refusal the remembered frame stays 0xFFFF, so the frame is still seen as new.
    gv_wr(GV_dma_words_queued, 2249 - 31);
    frame(0);
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(gv_rd(GV_scenery_anim_frame), 0xFFFF);
    mem_w16(s0_ + 30, 2);
    gv_wr(GV_dma_words_queued, 2249 - 32);
    frame(0);
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(gv_rd(GV_scenery_anim_frame), 4);
    // A frame of 0xFFFF words is never queued, and nothing hangs.
    const u32 rec = wk_frame_record(desc_, 2);
    // The word before a frame's record holds its length. 65535 exceeds the limit even with nothing
    // queued, so each of the six tries must be refused and frame 4 stays the remembered one.
    mem_w16(rec - 2, 0xFFFF);
    gv_wr(GV_dma_words_queued, 0);
    for (int f = 0; f < 6; f++) {
        mem_w16(s0_ + 30, 6); // position 8: frame 8
        frame(0);
    }
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(gv_rd(GV_scenery_anim_frame), 4);
}

TEST_F(FernhollowStream, OtherTypesInSlotZeroStreamOnlyTheStrips) {
    // Word 34 of the slot is the object's type; SetUp made it 8, the type whose frames are
    // streamed.
    mem_w16(s0_ + 34, 12);
    frame(0);
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(mem_r16(GT_dma_request_table.addr), 64);
}

} // namespace
