// The patrolling enemies (crock, fish, patrol Mekkit, Ashenkeep patroller) by member, the
// fish's harmful frame, and the flitter's drift from set random words inside its square.
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "game/objects/sprobj.h"
#include "host/xlat.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 DIVIDER_2 = 0x0609809Cu;
constexpr u32 SLOT = 10;

class EnemyPatrol : public ::testing::Test {
  protected:
    void SetUp() override { wk_reset(); }
    void TearDown() override {
        port_calls_reset_for_test();
        frame_reset_for_test();
        xlat_reset_for_test();
    }
    // One frame of the handler on slot s.
    static void frame(void (*fn)(void), u32 s, int divider, int tick) {
        mem_w16(DIVIDER_2, static_cast<u16>(divider));
        reg_set_w(reg_cell(1), static_cast<u16>(tick));
        reg_set_l(reg_cell_b(0), s);
        reg_set_l(reg_cell_b(7), GT_vdp_dma_queue.addr);
        gv_wr(GV_vdp_queue_offset, 0);
        gv_wr(GV_dma_words_queued, 0);
        fn();
    }
};

struct member {
    const char *name;
    void (*fn)(void);
    u16 type;
    int every_frame;
    int mirror_walks_x; // the mirror bit set walks along X
    u16 reflect;        // 0: the animation position is kept at a turn
    int breakable;
};
const member MEMBERS[] = {
    {"crock", G_Obj_Mekkit_Crock, 156, 0, 1, 66, 1},
    {"fish", G_Obj_Mekkit_Fish, 92, 0, 1, 0, 1},
    {"patrol", G_Obj_PatrolMekkit, 264, 0, 1, 50, 1},
    {"patrol 328", G_Obj_PatrolMekkit, 328, 0, 1, 50, 1},
    {"ashenkeep", G_Obj_AshenkeepPatroller, 172, 1, 0, 34, 0},
};

// Each member over the scenarios: a divider frame from on a bound, past it and back, both
// axes, the off-divider frame, and the hit.
TEST_F(EnemyPatrol, MembersTable) {
    struct scenario {
        const char *name;
        int mirror;
        s16 start;
        u16 dir;
        int divider;
        s16 expect; // the patrolled coordinate afterwards (when it moves)
        u16 expect_dir;
        int turned;
    };
    const scenario scenarios[] = {
        {"on the upper bound, rising", 1, 500, 0, 0, 500, 0xFFFF, 1},
        {"inside, rising", 1, 450, 0, 0, 451, 0, 0},
        {"inside, falling", 0, 450, 0xFFFF, 0, 449, 0xFFFF, 0},
        {"on the lower bound, falling", 0, 400, 0xFFFF, 0, 400, 0, 1},
        {"other direction value, falling", 1, 400, 0x0001, 0, 400, 0xFFFE, 1},
        {"off the divider", 1, 450, 0, 1, 451, 0, 0},
    };
    for (const member &m : MEMBERS)
        for (const scenario &c : scenarios) {
            SCOPED_TRACE(testing::Message() << m.name << ": " << c.name);
            wk_reset();
            wk_obj o;
            o.params[0] = 400;
            o.params[1] = 500;
            o.params[2] = c.dir;
            o.attr = c.mirror ? 0x0800 : 0;
            o.anim_pos = 10;
            o.cls = 1;
            const bool on_x = (c.mirror != 0) == (m.mirror_walks_x != 0);
            o.x = ((on_x ? c.start : 1000) << 16) | 0x1234;
            o.y = ((on_x ? 1000 : c.start) << 16) | 0x5678;
            const u32 s = wk_enemy(m.type, SLOT, o);
            frame(m.fn, s, c.divider, 0);
            const bool moves = c.divider == 0 || m.every_frame;
            const u32 axis = on_x ? OBJ_SLOT_X : OBJ_SLOT_Y, other = on_x ? OBJ_SLOT_Y : OBJ_SLOT_X;
            EXPECT_EQ(mem_rs16(s + axis), moves ? c.expect : c.start);
            EXPECT_EQ(mem_rs16(s + other), 1000);
            EXPECT_EQ(mem_r16(s + axis + 2), on_x ? 0x1234 : 0x5678); // fractions stay
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 4), moves ? c.expect_dir : c.dir);
            const u16 pos = moves && c.turned && m.reflect ? u16(m.reflect - 10) : 10;
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), pos);
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_TYPE), m.type);
        }
}

// A struck patroller explodes (type 44) and frees its bird in that frame without moving; the
// Ashenkeep patroller ignores the hit and leaves the hit byte alone.
TEST_F(EnemyPatrol, HitByMember) {
    for (const member &m : MEMBERS) {
        SCOPED_TRACE(m.name);
        wk_reset();
        wk_obj o;
        o.params[0] = 400;
        o.params[1] = 500;
        o.attr = 0x0800;
        o.x = 450 << 16;
        o.y = 450 << 16;
        o.cls = 2;
        const u32 s = wk_enemy(m.type, SLOT, o);
        mem_w8(s + OBJ_SLOT_HIT, 1);
        frame(m.fn, s, 0, 0);
        if (m.breakable) {
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_TYPE), 44);
            EXPECT_EQ(mem_r8(s + OBJ_SLOT_HIT), 0);
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_X), 450);
            EXPECT_EQ(gv_rd(GV_bird_spawn_offset), 4);
            // The fish always frees a bird of kind 1.
            EXPECT_EQ(mem_r8(gt_at(GT_bird_kind_counts, m.type == 92 ? 0 : 1)), 1);
        } else {
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_TYPE), m.type);
            EXPECT_EQ(mem_r8(s + OBJ_SLOT_HIT), 1);
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_Y), 451); // with the mirror bit set it walks along Y
            EXPECT_EQ(gv_rd(GV_bird_spawn_offset), 0);
        }
    }
}

// The crock takes palette 3 every frame; a patroller walks to the bound, is held, turns and
// comes back, every second frame.
TEST_F(EnemyPatrol, CrockPaletteAndRoundTrip) {
    wk_obj o;
    o.params[0] = 100;
    o.params[1] = 104;
    o.attr = 0x0A40;
    o.x = 102 << 16;
    o.y = 300 << 16;
    const u32 s = wk_enemy(156, SLOT, o);
    std::vector<s16> xs;
    for (int f = 0; f < 24; f++) {
        frame(G_Obj_Mekkit_Crock, s, f & 1, 0);
        xs.push_back(mem_rs16(s + OBJ_SLOT_X));
    }
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ATTR), 0x6A40);
    const std::vector<s16> want = {103, 103, 104, 104, 104, 104, 103, 103, 102, 102, 101, 101,
                                   100, 100, 100, 100, 101, 101, 102, 102, 103, 103, 104, 104};
    EXPECT_EQ(xs, want);
}

// The fish hurts while its wanted frame is 60 (class 0) and carries a bird otherwise; a fish
// struck while harmful still frees a bird of kind 1.
TEST_F(EnemyPatrol, FishHarmfulFrame) {
    wk_obj o;
    o.params[0] = 0;
    o.params[1] = 900;
    o.x = 300 << 16;
    o.y = 300 << 16;
    o.cls = 1;
    const u32 s = wk_enemy(92, SLOT, o);
    wk_anim(0x06089C18u, {4, 60, 8, 0x8000, 6});
    struct step {
        int tick;
        s16 frame;
        s8 cls;
    };
    const step steps[] = {{1, 60, 0}, {0, 60, 0}, {1, 8, 1}, {1, 4, 1}, {1, 60, 0}};
    for (const step &st : steps) {
        frame(G_Obj_Mekkit_Fish, s, 0, st.tick);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_FRAME_WANTED), st.frame);
        EXPECT_EQ(static_cast<s8>(mem_r8(s + OBJ_SLOT_CLASS)), st.cls);
    }
    mem_w8(s + OBJ_SLOT_HIT, 1);
    frame(G_Obj_Mekkit_Fish, s, 0, 0);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_TYPE), 44);
    EXPECT_EQ(mem_r8(gt_at(GT_bird_kind_counts, 0)), 1);
}

// The flitter draws a drift from the random words at the cursor plus its offset, keeps it for
// the drawn count of frames, and stays inside its 64 x 64 square.
TEST_F(EnemyPatrol, FlitterDrift) {
    struct row {
        const char *name;
        s16 x, y;    // start
        u16 timer;   // +36 at the start
        u8 dx, dy;   // drift bytes at the start
        u16 w0, w1;  // random words at cursor + offset and the word after
        s16 ex, ey;  // after the frame
        u16 et;      // +36 after
        u8 edx, edy; // drift bytes after
    };
    const row rows[] = {
        {"new drift: X up, Y down", 532, 332, 0, 3, 3, 0xFFF7, 0xFD00, 533, 331, 7, 1, 0},
        {"new drift: both still", 532, 332, 0, 0, 1, 0x0010, 0x0302, 532, 332, 0, 3, 2},
        {"held drift counts down", 532, 332, 5, 0, 1, 0x000F, 0x0000, 531, 333, 4, 0, 1},
        {"outside low corner: pulled onto it", 400, 250, 3, 2, 2, 0, 0, 500, 300, 2, 2, 2},
        {"outside high corner: pulled onto it", 900, 900, 3, 1, 1, 0, 0, 564, 364, 2, 1, 1},
        {"on the low edge: held", 501, 301, 3, 0, 0, 0, 0, 500, 300, 2, 0, 0},
        {"just inside the high edge", 562, 362, 3, 1, 1, 0, 0, 563, 363, 2, 1, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        wk_reset();
        wk_obj o;
        o.x = (r.x << 16) | 0x0800;
        o.y = (r.y << 16) | 0x0400;
        o.params[0] = r.timer;
        o.params[1] = static_cast<u16>(r.dx << 8 | r.dy);
        o.params[2] = 500;
        o.params[3] = 300;
        o.params[5] = 6; // its random words start 6 bytes after the cursor
        const u32 s = wk_enemy(148, SLOT, o);
        const u32 cursor = gv_rd(GV_random_cursor);
        wk_random_words({0xAAAA, 0xAAAA, 0xAAAA, r.w0, r.w1});
        frame(G_Obj_Mekkit_Flitter, s, 0, 0);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_X), r.ex);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_Y), r.ey);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_X + 2), 0x0800);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS), r.et);
        EXPECT_EQ(mem_r8(s + OBJ_SLOT_PARAMS + 2), r.edx);
        EXPECT_EQ(mem_r8(s + OBJ_SLOT_PARAMS + 3), r.edy);
        EXPECT_EQ(gv_rd(GV_random_cursor), cursor);
    }
}

// A struck flitter explodes by its choice word: 0 the first explosion, else the second.
TEST_F(EnemyPatrol, FlitterExplosionChoice) {
    for (u16 choice : {0, 1, 0x8000}) {
        SCOPED_TRACE(choice);
        wk_reset();
        wk_obj o;
        o.x = 520 << 16;
        o.y = 320 << 16;
        o.params[2] = 500;
        o.params[3] = 300;
        o.params[4] = choice;
        const u32 s = wk_enemy(324, SLOT, o);
        mem_w8(s + OBJ_SLOT_HIT, 1);
        frame(G_Obj_Mekkit_Flitter, s, 0, 0);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_TYPE), choice ? 48 : 44);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_X), 520);
    }
}

} // namespace
