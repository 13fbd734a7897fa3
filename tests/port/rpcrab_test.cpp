// The extended edition's crab on the world kit: its descriptor image as the world's readers
// take it (frames within the image, the animation table reaching every frame from both
// halves, the older look's art of each frame), and its walk as a table of cases: the first
// turn, the bounds, one unit per two frames, the axis bit, the random cursor, the hit.
#include "tests/port/rp_rig.h"

#include "game/objects/objects.h"
#include "game/world/world.h"
#include "game/records/obj_desc.h"
#include "game/records/obj_slot.h"
#include "game/objects/sprobj.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using namespace rp_rig;

constexpr u32 IMAGE = 0x002E4000u;
constexpr u32 DESC = 0x002E4040u;
constexpr u32 ANIM = 0x002E4004u;
constexpr u32 DIVIDER = 0x0609809Cu;
constexpr u16 CODE_CRAB = 452;
constexpr u32 DMA_QUEUE_CELL = 0x060A808Cu; // the transfer queue's write position

struct art_block {
    u32 addr, length;
    const u8 *art;
};
std::vector<art_block> s_blocks;
int s_clears;
int add_art(u32 addr, u32 length, const u8 *art) {
    s_blocks.push_back({addr, length, art});
    return static_cast<int>(s_blocks.size());
}
void clear_art(void) {
    s_blocks.clear();
    s_clears++;
}

class RpCrab : public ::testing::Test {
  protected:
    void SetUp() override {
        reset(ON);
        wk_enemy_tables();
        s_blocks.clear();
        s_clears = 0;
        port_below_calls_for_test()->pel_gfx_art_add = add_art;
        port_below_calls_for_test()->pel_gfx_art_clear = clear_art;
        rpcrab_reset_for_test();
    }
    void TearDown() override {
        port_below_reset_for_test(1);
        rpcrab_reset_for_test();
    }

    // A crab in slot k as the object placement leaves it, walking along X (or Y with the axis
    // bit) between lo and hi from (x, y), direction 0, timer 0.
    static u32 crab(u32 k, s16 x, s16 y, u16 lo, u16 hi, bool along_y = false, s8 bird = 1) {
        const u32 entry = port_rp_crab_desc();
        wk_obj o;
        o.type = CODE_CRAB;
        o.x = x << 16;
        o.y = y << 16;
        o.z = 8 << 16;
        o.attr = static_cast<u16>(along_y ? 0xE8EF : 0xE0EF);
        o.cls = bird;
        o.reload = 0;
        o.params[0] = lo;
        o.params[1] = hi;
        const u32 s = wk_slot(k, o);
        mem_w32(s + OBJ_SLOT_DESC, mem_r32(entry));
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
        return s;
    }
    // One handler call on frame f (the divider word 0 on even frames), tick as given.
    static void run(u32 s, u32 f, u16 tick = 0) {
        mem_w16(DIVIDER, static_cast<u16>(f & 1u));
        reg_set_l(reg_cell_b(0), s);
        reg_set_w(reg_cell(1), tick);
        // An empty transfer queue each frame, as the vertical blank leaves it.
        gv_wr(GV_dma_words_queued, 0);
        reg_set_l(DMA_QUEUE_CELL, GT_vdp_dma_queue.addr);
        port_rp_crab();
    }
};

TEST_F(RpCrab, DescriptorImageSuitsTheWorldsReaders) {
    EXPECT_EQ(port_rp_crab_desc(), IMAGE);
    EXPECT_EQ(mem_r32(IMAGE), DESC);
    EXPECT_EQ(mem_r16(ANIM), 44);
    u32 end = DESC + OBJ_DESC_HEADER_SIZE + 4 * 12;
    std::set<u32> arts;
    for (u32 f = 0; f < 12; f++) {
        SCOPED_TRACE(f);
        const u32 rec = DESC + OBJ_DESC_FRAMES + mem_r32(DESC + OBJ_DESC_FRAMES + 4 * f);
        ASSERT_GE(rec, 0x002E4084u);
        const u32 pieces = mem_r16(rec + OBJ_FRAME_PIECES) + 1u;
        const u32 words = mem_r16(rec + static_cast<u32>(OBJ_FRAME_ART_WORDS));
        const u32 art =
            rec + static_cast<u32>(mem_rs16(rec + static_cast<u32>(OBJ_FRAME_ART_OFFSET)));
        EXPECT_GE(art, rec + OBJ_FRAME_FIRST_PIECE + SPRITE_PIECE_SIZE * pieces);
        // Each piece's cells times 64 bytes of 8-bit dots is the frame's art.
        u32 cells = 0;
        for (u32 p = 0; p < pieces; p++) {
            const u8 c =
                mem_r8(rec + OBJ_FRAME_FIRST_PIECE + SPRITE_PIECE_SIZE * p + SPRITE_PIECE_CELLS);
            cells += ((c >> 2) + 1u) * ((c & 3u) + 1u);
        }
        EXPECT_EQ(2 * words, 64 * cells);
        end = std::max(end, art + 2 * words);
        arts.insert(art);
        // The older look's art of the frame covers exactly that art, at half its length.
        ASSERT_EQ(s_blocks.size(), 12u);
        EXPECT_EQ(s_blocks[f].addr, art);
        EXPECT_EQ(s_blocks[f].length, 2 * words);
        bool drawn = false;
        for (u32 i = 0; i < s_blocks[f].length / 2; i++) drawn |= s_blocks[f].art[i] != 0;
        EXPECT_TRUE(drawn);
    }
    EXPECT_EQ(arts.size(), 12u) << "each frame has its own art";
    EXPECT_LE(end, IMAGE + 0x2000u);
    // A second placement in the act writes the image again; its art is listed once.
    mem_fill(IMAGE, 0, 0x2000);
    EXPECT_EQ(port_rp_crab_desc(), IMAGE);
    EXPECT_EQ(mem_r32(IMAGE), DESC);
    EXPECT_EQ(s_blocks.size(), 12u);
    // The next act load empties the list; the next placement fills it again.
    port_rp_level_fixups();
    EXPECT_EQ(s_clears, 1);
    EXPECT_TRUE(s_blocks.empty());
    port_rp_crab_desc();
    EXPECT_EQ(s_blocks.size(), 12u);
}

TEST_F(RpCrab, AnimationStepsThroughEveryFrameFromBothHalves) {
    const u32 s = crab(3, 715, 400, 683, 747);
    std::set<u16> seen;
    for (u16 start : {0, 50}) {
        mem_w16(s + OBJ_SLOT_ANIM_POS, start);
        for (int i = 0; i < 40; i++) {
            reg_set_l(reg_cell_b(0), s);
            reg_set_l(reg_cell(2), ANIM);
            G_Obj_AnimAdvance();
            const u16 pos = mem_r16(s + OBJ_SLOT_ANIM_POS);
            const u16 fr = mem_r16(s + OBJ_SLOT_FRAME_WANTED);
            ASSERT_TRUE(pos <= 10 || (pos >= 40 && pos <= 50)) << pos;
            ASSERT_EQ(fr % 4, 0);
            ASSERT_LE(fr, 44);
            // The turn maps the position to 50 - p, in the other half.
            const u16 turned = static_cast<u16>(50 - pos);
            ASSERT_TRUE(turned <= 10 || (turned >= 40 && turned <= 50));
            seen.insert(fr);
        }
    }
    EXPECT_EQ(seen.size(), 12u);
}

TEST_F(RpCrab, Walks) {
    struct wc {
        bool along_y;
        u8 random;
        u16 lo, hi;
        s16 start;
    };
    const std::vector<wc> cases = {
        {false, 0x05, 683, 747, 715},   {true, 0x05, 683, 747, 715},   {false, 0xFF, 683, 747, 690},
        {true, 0x3A, 3200, 3264, 3264}, {false, 0x00, 960, 1024, 960},
    };
    for (const wc &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.along_y ? "Y" : "X") << " random " << int(c.random)
                                        << " " << c.lo << ".." << c.hi << " from " << c.start);
        SetUp();
        const u32 s = crab(28, c.start, c.start, c.lo, c.hi, c.along_y);
        const u32 at = s + (c.along_y ? OBJ_SLOT_Y : OBJ_SLOT_X);
        const u32 other = s + (c.along_y ? OBJ_SLOT_X : OBJ_SLOT_Y);
        const u32 cursor = gv_rd(GV_random_cursor);
        mem_w8(cursor, c.random);
        // The first moving frame draws a timer and turns at once: toward the lower bound.
        run(s, 0);
        const u16 timer = static_cast<u16>((c.random & 0x3F) + 10);
        EXPECT_EQ(mem_r16(s + 42), timer);
        EXPECT_EQ(mem_r16(s + 40), 0xFFFF);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 50);
        EXPECT_EQ(gv_rd(GV_random_cursor), cursor + 2);
        EXPECT_EQ(mem_rs16(at), c.start);
        // Then 1200 frames: within the bounds, one unit per two frames at most, never on the
        // odd frames, the other axis still; the cursor advanced by 2 per timer drawn.
        u32 draws = 1, turns_low = 0, turns_high = 0;
        s16 prev = mem_rs16(at);
        for (u32 f = 1; f < 1200; f++) {
            const u32 before = gv_rd(GV_random_cursor);
            const u16 dir = mem_r16(s + 40);
            run(s, f);
            const s16 v = mem_rs16(at);
            ASSERT_GE(v, static_cast<s16>(c.lo)) << "frame " << f;
            ASSERT_LE(v, static_cast<s16>(c.hi)) << "frame " << f;
            if (f & 1u)
                ASSERT_EQ(v, prev) << "frame " << f;
            else
                ASSERT_LE(std::abs(v - prev), 1) << "frame " << f;
            if (dir != mem_r16(s + 40)) {
                draws++;
                ASSERT_EQ(gv_rd(GV_random_cursor), before + 2) << "frame " << f;
                if (v == static_cast<s16>(c.lo)) turns_low++;
                if (v == static_cast<s16>(c.hi)) turns_high++;
            } else {
                ASSERT_EQ(gv_rd(GV_random_cursor), before);
            }
            ASSERT_EQ(mem_r32(other), static_cast<u32>(c.start) << 16);
            prev = v;
        }
        EXPECT_EQ(gv_rd(GV_random_cursor), cursor + 2 * draws);
        EXPECT_GT(draws, 5u);
        EXPECT_GT(turns_low + turns_high, 0u) << "it reached a bound";
    }
}

TEST_F(RpCrab, StepsOneUnitPerTwoFramesUntilTheTimerRunsOut) {
    const u32 s = crab(28, 715, 500, 683, 747);
    mem_w8(gv_rd(GV_random_cursor), 0x05); // timer 15
    run(s, 0);
    // 14 steps down on the even frames, then the timer runs out and it turns in place.
    for (u32 f = 1; f <= 29; f++) run(s, f);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_X), 715 - 14);
    EXPECT_EQ(mem_r16(s + 40), 0xFFFF);
    run(s, 30);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_X), 715 - 14);
    EXPECT_EQ(mem_r16(s + 40), 0);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 0);
    run(s, 31);
    run(s, 32);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_X), 715 - 13);
}

TEST_F(RpCrab, FrameArtIsQueuedOnlyWhenTheStepDoesNotEndTheFrame) {
    const u32 s = crab(28, 715, 500, 683, 747);
    mem_w8(gv_rd(GV_random_cursor), 0x05);
    run(s, 0, 1); // a tick, a turn: the art is queued
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), mem_r16(s + OBJ_SLOT_FRAME_WANTED));
    run(s, 1, 1); // odd frame: queued
    const u16 shown = mem_r16(s + OBJ_SLOT_FRAME_SHOWN);
    EXPECT_EQ(shown, mem_r16(s + OBJ_SLOT_FRAME_WANTED));
    run(s, 2, 1); // a step inside the bounds ends the frame before the art
    EXPECT_NE(mem_r16(s + OBJ_SLOT_FRAME_WANTED), shown);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), shown);
}

TEST_F(RpCrab, AHitDestroysItLikeAnyEnemy) {
    for (bool along_y : {false, true}) {
        SCOPED_TRACE(along_y);
        SetUp();
        const u32 s = crab(34, 3230, 1600, 3200, 3264, along_y, 1);
        gv_wr(GV_score, 7);
        const u32 cursor = gv_rd(GV_random_cursor);
        mem_w8(s + OBJ_SLOT_HIT, 0x81);
        run(s, 0);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_TYPE), 44) << "an explosion in its slot";
        EXPECT_EQ(mem_r32(s + OBJ_SLOT_DESC), gv_rd(GV_explosion_desc_a));
        EXPECT_EQ(mem_r8(s + OBJ_SLOT_HIT), 0x80);
        EXPECT_EQ(gv_rd(GV_score), 8);
        EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)), 0x3D);
        EXPECT_EQ(gv_rd(GV_random_cursor), cursor) << "no walk that frame";
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_X), 3230);
        u32 birds = 0;
        for (u32 k = 0; k < SPROBJ_COUNT; k++) {
            const u32 b = gt_at(GT_sprobj, k);
            const u8 kind = mem_r8(b + SPROBJ_KIND);
            if (mem_r16(b + SPROBJ_X) != 0 && kind >= 1 && kind <= 4) birds++;
        }
        EXPECT_EQ(birds, 1u) << "its bird freed";
    }
}

} // namespace
