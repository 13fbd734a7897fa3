// The act view's widescreen hooks: the margin's answers by aspect, the planes' refill, the
// ring index's bound, the keep-alive test in the margins with its art clashes, the upload
// room and the block pools' scan.
#include "tests/port/render_rig.h"

#include "game/records/obj_desc.h"
#include "game/records/ring_rec.h"
#include "host/regs.h"
#include "game/objects/objects.h"
#include "port/port.h"
#include "port/port_hooks.h"
#include "game/records/gvars.h"
#include "tests/support/scene.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

namespace {

constexpr u32 CAMERA_Y = 0x06097E02u;
constexpr u16 TYPE_A = 0x40, TYPE_B = 0x44;

class RenderPort : public ::testing::Test {
  protected:
    void SetUp() override {
        wk_reset();
        rr_args({});
        rr_act(RR_ASPECT_169);
        mem_w16(GT_camera_rec.addr, 0);
        mem_w16(CAMERA_Y, 0);
    }
    void TearDown() override { rr_done(); }

    // A type of 4 tiles (64 art words) with keep ranges kx, 0x200.
    u32 type(u16 code, u16 kx) {
        wk_desc d;
        d.keep_x = kx;
        d.keep_y = 0x200;
        d.frames = {wk_frame{64, {wk_piece{}}}};
        return wk_type(code, d);
    }
    int cull(u32 k, u16 keep) {
        const u32 s = rr_slot_addr(k);
        const u16 dist =
            static_cast<u16>(mem_r16(s + OBJ_SLOT_SCREEN_X) - mem_r16(GT_camera_rec.addr));
        return port_wide_cull(static_cast<s16>(dist), static_cast<s16>(keep), s + OBJ_SLOT_SCREEN_X,
                              rr_first_x());
    }
    void scan(void) { port_wide_art_scan(rr_first_x(), 0, 0); }
};

TEST_F(RenderPort, MarginAnswersFollowTheAspectTheDemoAndTheOption) {
    struct Case {
        const char *what;
        int aspect, demo, option;
        int extra, blocks, rings, run;
    };
    const Case cases[] = {
        {"4:3", RR_ASPECT_43, 0, 0, 0, 0, 0, 0},
        {"16:10", RR_ASPECT_1610, 0, 0, 32, 1, 2, 32},
        {"16:9", RR_ASPECT_169, 0, 0, 54, 2, 2, 54},
        {"16:9 demo", RR_ASPECT_169, 1, 0, 54, 2, 2, 0},
        {"16:9 no-wide-objects", RR_ASPECT_169, 0, 1, 54, 2, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rr_args(c.option ? std::vector<std::string>{"--no-wide-objects"}
                         : std::vector<std::string>{});
        rr_act(c.aspect);
        gv_wr(GV_demo_mode, static_cast<u32>(c.demo));
        EXPECT_EQ(port_wide_extra(), c.extra);
        EXPECT_EQ(port_wide_blocks(), c.blocks);
        EXPECT_EQ(port_ring_cols(), c.rings);
        EXPECT_EQ(port_wide_run(), c.run);
    }
    // Outside the act view nothing widens.
    r_set_act_view(0);
    EXPECT_EQ(port_wide_extra(), 0);
    EXPECT_EQ(port_wide_blocks(), 0);
}

TEST_F(RenderPort, PlanesRefillOnceForEachNewMargin) {
    EXPECT_EQ(port_planes_refill(), 1); // the act view was just turned on
    EXPECT_EQ(port_planes_refill(), 0);
    rr_aspect(RR_ASPECT_43);
    EXPECT_EQ(port_planes_refill(), 0);
    rr_aspect(RR_ASPECT_169);
    EXPECT_EQ(port_planes_refill(), 1);
    EXPECT_EQ(port_planes_refill(), 0);
    rr_aspect(RR_ASPECT_1610);
    EXPECT_EQ(port_planes_refill(), 1);
    // A new act's view refills at the same margin.
    port_set_act_view(1);
    EXPECT_EQ(port_planes_refill(), 1);
    EXPECT_EQ(port_planes_refill(), 0);
}

TEST_F(RenderPort, RingColumnIndexIsNeverReadPastItsEnd) {
    mem_fill(GT_ring_column_index.addr, 7, RING_COLUMNS + 16);
    for (int aspect : {RR_ASPECT_43, RR_ASPECT_169}) {
        SCOPED_TRACE(aspect);
        rr_act(aspect);
        EXPECT_EQ(port_ring_column(GT_ring_column_index.addr + 245, GT_ring_column_index.addr), 7);
        EXPECT_EQ(port_ring_column(GT_ring_column_index.addr + 246, GT_ring_column_index.addr), 0);
        EXPECT_EQ(port_ring_column(GT_ring_column_index.addr - 1, GT_ring_column_index.addr), 0);
        EXPECT_EQ(port_ring_column(GT_ring_column_index.addr, GT_ring_column_index.addr), 7);
    }
}

// One object of keep range 200 at distance dist from the camera, judged alone.
TEST_F(RenderPort, KeepAliveInTheMargins) {
    struct Case {
        const char *what;
        int aspect, demo, option;
        u16 keep, dist;
        int culled, margin;
    };
    const Case cases[] = {
        {"inside", RR_ASPECT_169, 0, 0, 200, 150, 0, 0},
        {"inside edge", RR_ASPECT_169, 0, 0, 200, 200, 0, 0},
        {"margin", RR_ASPECT_169, 0, 0, 200, 201, 0, 1},
        {"margin edge", RR_ASPECT_169, 0, 0, 200, 254, 0, 1},
        {"beyond", RR_ASPECT_169, 0, 0, 200, 255, 1, 0},
        {"left margin", RR_ASPECT_169, 0, 0, 200, 0xFFCA, 0, 1},
        {"left beyond", RR_ASPECT_169, 0, 0, 200, 0xFFC9, 1, 0},
        {"widened range past 0xFFFF", RR_ASPECT_169, 0, 0, 0xFFC0, 0xFFF0, 0, 1},
        {"no margin", RR_ASPECT_43, 0, 0, 200, 201, 1, 0},
        {"no-wide-objects", RR_ASPECT_169, 0, 1, 200, 201, 1, 0},
        {"no-wide-objects inside", RR_ASPECT_169, 0, 1, 200, 150, 0, 0},
        {"demo", RR_ASPECT_169, 1, 0, 200, 201, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rr_args(c.option ? std::vector<std::string>{"--no-wide-objects"}
                         : std::vector<std::string>{});
        rr_act(c.aspect);
        gv_wr(GV_demo_mode, static_cast<u32>(c.demo));
        const u32 d = type(TYPE_A, c.keep);
        rr_slot(7, TYPE_A, d, c.dist, 40, 0x0100);
        scan();
        EXPECT_EQ(cull(7, c.keep), c.culled);
        EXPECT_EQ(port_obj_margin(rr_slot_addr(7), rr_slot_addr(0)), c.margin);
        EXPECT_EQ(port_dma_reserve(), c.margin ? 768 : 0);
        port_obj_done();
        EXPECT_EQ(port_dma_reserve(), 0);
    }
}

TEST_F(RenderPort, AnAddressThatIsNotASlotIsKeptWithoutAMark) {
    const u32 d = type(TYPE_A, 200);
    rr_slot(7, TYPE_A, d, 230, 40, 0x0100);
    scan();
    // Two bytes past slot 7's word: the distance is no whole number of slots.
    const u32 odd = rr_slot_addr(7) + OBJ_SLOT_SCREEN_X + 2;
    EXPECT_EQ(port_wide_cull(230, 200, odd, rr_first_x()), 0);
    EXPECT_EQ(port_dma_reserve(), 768);
    EXPECT_EQ(port_obj_margin(rr_slot_addr(7), rr_slot_addr(0)), 0);
    // Past the 80 slots.
    EXPECT_EQ(port_wide_cull(230, 200, rr_slot_addr(80) + OBJ_SLOT_SCREEN_X, rr_first_x()), 0);
    EXPECT_EQ(port_obj_margin(rr_slot_addr(80), rr_slot_addr(0)), 0);
    // Inside the view: no room is reserved.
    port_obj_done();
    EXPECT_EQ(port_wide_cull(100, 200, rr_slot_addr(7) + OBJ_SLOT_SCREEN_X, rr_first_x()), 0);
    EXPECT_EQ(port_dma_reserve(), 0);
}

// Slot 5 in view or in the margins, slot 9 in the margins (camera X 100, keep range 200);
// whether slot 9 keeps running.
TEST_F(RenderPort, ArtClashesInTheMargins) {
    struct Case {
        const char *what;
        int same_type;
        u16 x5, tile5, x9, tile9;
        int culled9;
    };
    const Case cases[] = {
        // One type sharing its tiles: 354 - 200 > 150, so each lies outside the other's range.
        {"same type outside the keep range", 1, 150, 0x100, 354, 0x100, 1},
        {"same type within the keep range", 1, 160, 0x100, 354, 0x100, 0},
        {"same type, other tiles", 1, 150, 0x100, 354, 0x104, 0},
        {"other type on overlapping tiles", 0, 150, 0x100, 320, 0x103, 1},
        {"other type on the tiles next to them", 0, 150, 0x100, 320, 0x104, 0},
        {"other type beyond the widened range", 0, 420, 0x100, 320, 0x100, 0},
        {"other type in the margins, shown first", 0, 310, 0x100, 320, 0x100, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rr_act(RR_ASPECT_169);
        mem_w16(GT_camera_rec.addr, 100);
        const u32 da = type(TYPE_A, 200);
        const u32 db = c.same_type ? da : type(TYPE_B, 200);
        rr_slot(5, TYPE_A, da, c.x5, 40, c.tile5);
        rr_slot(9, c.same_type ? TYPE_A : TYPE_B, db, c.x9, 40, c.tile9);
        port_wide_art_scan(rr_first_x(), 100, 0);
        EXPECT_EQ(cull(9, 200), c.culled9);
    }
}

TEST_F(RenderPort, ObjectsShownLastFrameKeepTheirTiles) {
    const u32 da = type(TYPE_A, 200), db = type(TYPE_B, 200);
    // Frame 1: only slot 40 stands in the margin.
    rr_slot(40, TYPE_B, db, 230, 40, 0x100);
    scan();
    EXPECT_EQ(cull(40, 200), 0);
    // Frame 2: slot 6 of another type arrives in the margin on the same tiles. Slot 6 comes
    // first in the walk, but slot 40 was shown last frame.
    rr_slot(6, TYPE_A, da, 240, 40, 0x100);
    scan();
    EXPECT_EQ(rport_art_at(40)->state, RPORT_ART_SHOWN);
    EXPECT_EQ(rport_art_at(6)->state, RPORT_ART_CLASH);
    EXPECT_EQ(cull(6, 200), 1);
    EXPECT_EQ(cull(40, 200), 0);
}

// The art scan's states by the pairwise rule, for a crowd whose types have tiles tiles each:
// in view within the keep range, candidates within the range widened by the margin on both
// sides; those shown last frame judged first, then the others in slot order, each against
// every slot in view or shown so far: a clash on overlapping tiles with another type, or with
// the same type when either stands outside the other's keep range.
struct ArtRefSlot {
    int live;
    int resident; // in the attract demo: shows a frame of its own, needs no tiles
    u32 desc;
    s32 x, y, keep_x, keep_y, first, end;
};
void art_ref_scan(const ArtRefSlot *sl, int cam_x, int cam_y, int m, u8 *state) {
    u8 was[OBJ_SLOT_COUNT];
    for (u32 k = 0; k < OBJ_SLOT_COUNT; k++) {
        was[k] = state[k] == RPORT_ART_SHOWN;
        state[k] = RPORT_ART_NONE;
        if (!sl[k].live) continue;
        const s32 dx = static_cast<u16>(sl[k].x - cam_x), dy = static_cast<u16>(sl[k].y - cam_y);
        if (dy > sl[k].keep_y) continue;
        if (dx <= sl[k].keep_x)
            state[k] = RPORT_ART_VIEW;
        else if (static_cast<u16>(dx + m) <= sl[k].keep_x + 2 * m)
            state[k] = RPORT_ART_CANDIDATE;
    }
    auto outside = [](s32 a, s32 b, s32 keep) { return a - b > keep || b - a > keep; };
    for (int pass = 0; pass < 2; pass++) {
        for (u32 i = 0; i < OBJ_SLOT_COUNT; i++) {
            if (state[i] != RPORT_ART_CANDIDATE || was[i] != (pass == 0)) continue;
            const ArtRefSlot &a = sl[i];
            int clash = 0;
            for (u32 j = 0; j < OBJ_SLOT_COUNT && !clash && a.first < a.end && !a.resident; j++) {
                const ArtRefSlot &b = sl[j];
                if (state[j] != RPORT_ART_VIEW && state[j] != RPORT_ART_SHOWN) continue;
                if (!(a.first < b.end && b.first < a.end)) continue;
                clash =
                    a.desc != b.desc || outside(a.x, b.x, a.keep_x) || outside(a.y, b.y, a.keep_y);
            }
            state[i] = clash ? RPORT_ART_CLASH : RPORT_ART_SHOWN;
        }
    }
}

// A crowd of three types (two of them with the same keep ranges; 4 tiles each) on a few tile
// ranges, or on more ranges than the scan gathers into groups, in play or in the attract demo
// with one type that shows a frame of its own (176), over frames with the camera moving right
// and about: every slot's state as the pairwise rule gives it.
TEST_F(RenderPort, ArtScanMatchesThePairwiseRule) {
    struct Case {
        const char *what;
        u32 tile_ranges; // 3 types on 5 ranges: 15 kinds, within the scan's groups
        u32 every;       // one slot in every so many is live
        int demo;
    };
    const Case cases[] = {{"few kinds", 5, 4, 0},
                          {"more kinds than groups", 40, 2, 0},
                          {"the demo with a resident type", 5, 3, 1}};
    constexpr u16 RESIDENT_TYPE = 176;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rr_act(RR_ASPECT_169);
        gv_wr(GV_demo_mode, static_cast<u32>(c.demo));
        const u16 codes[3] = {TYPE_A, c.demo ? RESIDENT_TYPE : TYPE_B, 0x48};
        const u16 keep_x[3] = {200, 200, 150}, keep_y[3] = {0x200, 0x200, 120};
        u32 descs[3];
        for (int t = 0; t < 3; t++) {
            wk_desc d;
            d.keep_x = keep_x[t];
            d.keep_y = keep_y[t];
            d.frames = {wk_frame{64, {wk_piece{}}}};
            descs[t] = wk_type(codes[t], d);
        }
        ArtRefSlot sl[OBJ_SLOT_COUNT] = {};
        u32 seed = 12345;
        auto next = [&seed](u32 n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % n;
        };
        for (u32 k = 0; k < OBJ_SLOT_COUNT; k++) {
            if (k % c.every != 0) {
                mem_w16(rr_slot_addr(k) + OBJ_SLOT_SCREEN_X, 0); // empty
                continue;
            }
            const u32 t = next(3);
            const u16 tile = static_cast<u16>(0x100 + 2 * next(c.tile_ranges));
            const u16 x = static_cast<u16>(1 + next(520)), y = static_cast<u16>(next(400));
            rr_slot(k, codes[t], descs[t], x, y, tile);
            sl[k] = ArtRefSlot{
                1, codes[t] == RESIDENT_TYPE, descs[t], x, y, keep_x[t], keep_y[t], tile, tile + 4};
        }
        u8 want[OBJ_SLOT_COUNT] = {};
        int shown = 0, clashes = 0;
        for (int f = 0; f < 40; f++) {
            const int cam_x = 7 * f, cam_y = (13 * f) % 200;
            port_wide_art_scan(rr_first_x(), cam_x, cam_y);
            art_ref_scan(sl, cam_x, cam_y, RR_MARGIN_169, want);
            for (u32 k = 0; k < OBJ_SLOT_COUNT; k++) {
                EXPECT_EQ(rport_art_at(k)->state, want[k]) << "frame " << f << " slot " << k;
                shown += want[k] == RPORT_ART_SHOWN;
                clashes += want[k] == RPORT_ART_CLASH;
            }
        }
        // The crowd reaches both answers.
        EXPECT_GT(shown, 5);
        EXPECT_GT(clashes, 5);
        gv_wr(GV_demo_mode, 0);
    }
}

TEST_F(RenderPort, TileCountsFromTheFrameTable) {
    struct Case {
        const char *what;
        std::vector<u16> words;
        u16 end_tile;
    };
    const Case cases[] = {
        {"one frame of 17 words", {17}, 0x100 + 2},
        {"the longest frame counts", {16, 80, 32}, 0x100 + 5},
        {"4080 words", {4080}, 0x100 + 255},
        {"past 4080 words", {4081}, 0x100 + 255},
    };
    u16 code = 0x40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rr_act(RR_ASPECT_169);
        wk_desc d;
        d.keep_x = 200;
        d.frames.clear();
        for (u16 w : c.words) d.frames.push_back(wk_frame{w, {wk_piece{}}});
        const u32 desc = wk_type(code, d);
        rr_slot(7, code, desc, 230, 40, 0x100);
        scan();
        EXPECT_EQ(rport_art_at(7)->end, c.end_tile);
        code = static_cast<u16>(code + 4);
    }
}

// A pool of blocks of stride 14 at X range 360, Y range 284; the blocks' X and the answers of
// port_pool_miss_x in order.
TEST_F(RenderPort, PoolScanRows) {
    constexpr u32 POOL = 0x00260000u;
    struct Case {
        const char *what;
        int row;
        std::vector<u16> xs;
        std::vector<int> miss;
    };
    const Case cases[] = {
        // Block 0 in view takes row position 1; block 1 (position 2) is admitted in the
        // margin; block 4 (position 1 again) is refused, block 5 (position 2, taken by block
        // 1) too; block 2 lies beyond the widened range.
        {"rows of 4", 4, {100, 380, 500, 200, 390, 395}, {0, 0, 1, 0, 1, 1}},
        // Rows of 5: block 4 has position 0 and block 5 position 1 (taken by block 0).
        {"rows of 5", 5, {100, 380, 500, 200, 390, 395}, {0, 0, 1, 0, 0, 1}},
        // Outside 1..8 the scan is off: the game's own test.
        {"row length 0", 0, {100, 380, 500}, {0, 1, 1}},
        {"row length 9", 9, {100, 380, 500}, {0, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rr_act(RR_ASPECT_169);
        for (size_t i = 0; i < c.xs.size(); i++) {
            mem_w16(POOL + 14 * static_cast<u32>(i), c.xs[i]);
            mem_w16(POOL + 14 * static_cast<u32>(i) + 2, 100);
        }
        port_pool_scan(POOL, static_cast<int>(c.xs.size()), 14, 0, 0, 360, 284, c.row);
        for (size_t i = 0; i < c.xs.size(); i++)
            EXPECT_EQ(port_pool_miss_x(static_cast<s16>(c.xs[i]), 360), c.miss[i]) << i;
    }
}

TEST_F(RenderPort, PoolScanGivesTheGamesAnswersWithTheOptionOrWithoutMargin) {
    constexpr u32 POOL = 0x00260000u;
    const u16 xs[3] = {100, 380, 361};
    for (int i = 0; i < 3; i++) {
        mem_w16(POOL + 14 * static_cast<u32>(i), xs[i]);
        mem_w16(POOL + 14 * static_cast<u32>(i) + 2, 100);
    }
    struct Case {
        const char *what;
        int aspect, option;
    };
    const Case cases[] = {{"no-wide-objects", RR_ASPECT_169, 1}, {"4:3", RR_ASPECT_43, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rr_args(c.option ? std::vector<std::string>{"--no-wide-objects"}
                         : std::vector<std::string>{});
        rr_act(c.aspect);
        port_pool_scan(POOL, 3, 14, 0, 0, 360, 284, 4);
        for (int i = 0; i < 3; i++) EXPECT_EQ(port_pool_miss_x(xs[i], 360), xs[i] > 360) << i;
        // The planes and the rings widen all the same.
        EXPECT_EQ(port_ring_cols(), c.aspect == RR_ASPECT_169 ? 2 : 0);
        EXPECT_EQ(port_wide_blocks(), c.aspect == RR_ASPECT_169 ? 2 : 0);
    }
}

TEST_F(RenderPort, TheDemoRecordsOnlyThePoolsOfSlots5And32) {
    constexpr u32 POOL = 0x00260000u;
    gv_wr(GV_demo_mode, 1);
    mem_w16(POOL, 380);
    struct Case {
        u32 owner_slot;
        int record; // -1 none
    };
    const Case cases[] = {{5, 0}, {32, 1}, {6, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.owner_slot);
        rport_reset_for_test();
        reg_set_l(0x060A809Cu, rr_slot_addr(c.owner_slot));
        reg_set_l(0x060A8088u, 0x00261000u);
        port_pool_scan(POOL, 3, 12, 0, 0, 384, 272, 4);
        EXPECT_EQ(port_pool_miss_x(380, 384), 0); // the scan stays off: the game's own answer
        for (int r = 0; r < 2; r++) {
            const rport_pool *p = rport_pool_seen(r);
            if (r == c.record) {
                EXPECT_EQ(p->frame, rport_frame() + 1);
                EXPECT_EQ(p->owner, rr_slot_addr(c.owner_slot));
                EXPECT_EQ(p->pool, POOL);
                EXPECT_EQ(p->cell, 0x00261000u);
                EXPECT_EQ(p->n, 3u);
                EXPECT_EQ(p->row, 4);
            } else {
                EXPECT_EQ(p->frame, 0u);
            }
        }
    }
}

// The pictures after the act: held wide (no side pillars) only for an end that leads on.
TEST(RenderPortView, EndingTheActHoldsTheViewOnlyWhenItLeadsOn) {
    struct Case {
        const char *what;
        u16 special, leads_on, act_done;
        u32 soft_reset, demo;
        int held;
    };
    const Case cases[] = {
        {"special stage", 1, 0, 0, 0, 0, 1}, {"the player's word", 0, 1, 0, 0, 0, 1},
        {"act done", 0, 0, 1, 0, 0, 1},      {"the player's word 2", 0, 2, 0, 0, 0, 0},
        {"no reason", 0, 0, 0, 0, 0, 0},     {"soft reset", 0, 0, 1, 1, 0, 0},
        {"demo", 0, 0, 1, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        scene_reset(RR_ASPECT_169);
        scene_bge(4, 21);
        rport_reset_for_test();
        port_calls_reset_for_test();
        port_hooks_install();
        port_set_act_view(1);
        r_planes_drawn();
        for (int i = 0; i < 3; i++) scene_blank();
        gv_wr(GV_special_stage_request, c.special);
        mem_w16(GT_player_rec.addr + 68, c.leads_on);
        gv_wr(GV_act_done, c.act_done);
        gv_wr(GV_soft_reset, c.soft_reset);
        gv_wr(GV_demo_mode, c.demo);
        port_set_act_view(0);
        EXPECT_EQ(render_act_view(), 0);
        scene_blank();
        render_frame_facts f{};
        render_facts(&f);
        EXPECT_EQ(f.width, 428);
        EXPECT_EQ(f.pillar, !c.held);
    }
    r_set_act_view(0);
    rr_aspect(RR_ASPECT_43);
}

} // namespace

namespace {

struct walk_run {
    std::vector<s32> x;    // the walker's X (integer part) after each frame
    int margin_frames = 0; // frames it was kept in the margins
    // Frames on which both the walker and the object of a later slot in view (the hazard, or
    // the place's viewer) were drawn, by where the walker was and whether it was drawn after.
    int view_before = 0, view_after = 0, margin_before = 0, margin_after = 0;
};

// Where the walker goes when it is to be seen: its walk and row, its keep range, and a copy of
// the hazard standing in view in a later slot (the walker's type differs, its art does not
// overlap).
struct walk_place {
    u16 from_x, to_x, y, keep_x;
    u32 viewer_slot;
    s16 viewer_x, viewer_y;
};

// The playable level with its patrolling enemy moved to slot 1 and its walk along row 8 set
// from X 592 to 752, which takes it from 480 to 640 dots right of the standing hero's camera
// (its keep range is 512). Its art at tile attr & 0x7FF (the hazard's, in view, is at 0x200).
// With a place, the walk, the row and the keep range are the place's, and its viewer stands in
// view.
walk_run walk(int aspect, int option, u16 attr = 0x0A40, const walk_place *place = nullptr) {
    rp_reset_for_test(); // the plain game's rules, whatever an earlier test turned on
    wk_playable();
    rr_args(option ? std::vector<std::string>{"--no-wide-objects"} : std::vector<std::string>{});
    rr_act(aspect);
    const u32 from = rr_slot_addr(WK_PLAY_PATROL_SLOT), s = rr_slot_addr(1);
    mem_copy(s, from, OBJ_SLOT_SIZE);
    mem_fill(from, 0, OBJ_SLOT_SIZE);
    const u16 x0 = place ? place->from_x : 592, x1 = place ? place->to_x : 752;
    mem_w32(s + OBJ_SLOT_X, u32{x0} << 16);
    mem_w16(s + OBJ_SLOT_PARAMS, x0);
    mem_w16(s + OBJ_SLOT_PARAMS + 2, x1);
    mem_w16(s + OBJ_SLOT_ATTR, attr);
    u32 other = rr_slot_addr(WK_PLAY_HAZARD_SLOT);
    if (place) {
        mem_w32(s + OBJ_SLOT_Y, u32{place->y} << 16);
        mem_w16(mem_r32(s + OBJ_SLOT_DESC) + OBJ_DESC_KEEP_X, place->keep_x);
        const u32 viewer = rr_slot_addr(place->viewer_slot);
        mem_copy(viewer, other, OBJ_SLOT_SIZE);
        mem_w32(viewer + OBJ_SLOT_X, static_cast<u32>(static_cast<u16>(place->viewer_x)) << 16);
        mem_w32(viewer + OBJ_SLOT_Y, static_cast<u32>(static_cast<u16>(place->viewer_y)) << 16);
        other = viewer;
    }
    G_Obj_InitScreenPos();
    walk_run run;
    // The objects' sprite building reports each object drawn, in drawing order.
    zk_trace_start();
    for (int f = 0; f < 200; f++) {
        wk_play_frame(0xFF);
        run.x.push_back(mem_rs16(s + OBJ_SLOT_X));
        const bool margin = port_obj_margin(s, rr_slot_addr(0)) != 0;
        if (margin) run.margin_frames++;
        int at_walker = -1, at_hazard = -1, n = 0;
        for (const zk_call &c : zk_trace_of("port_pel_obj_sprites")) {
            if (static_cast<u32>(c.args[0]) == s) at_walker = n;
            if (static_cast<u32>(c.args[0]) == other) at_hazard = n;
            n++;
        }
        zk_trace_start(); // the next frame's calls alone
        if (at_walker < 0 || at_hazard < 0) continue;
        const bool after = at_walker > at_hazard;
        (margin ? (after ? run.margin_after : run.margin_before)
                : (after ? run.view_after : run.view_before))++;
    }
    zk_trace_stop();
    return run;
}

s32 furthest(const walk_run &r) {
    s32 m = 0;
    for (s32 x : r.x) m = x > m ? x : m;
    return m;
}

} // namespace

TEST(RenderPortPlay, AnObjectWalkingIntoTheMarginKeepsRunning) {
    const walk_run narrow = walk(RR_ASPECT_43, 0);
    const walk_run wide = walk(RR_ASPECT_169, 0);
    const walk_run opt = walk(RR_ASPECT_169, 1);
    // Its art on the hazard's tiles: the hazard stands in view, so the walker is culled.
    const walk_run clash = walk(RR_ASPECT_169, 0, 0x0A00);
    EXPECT_EQ(clash.x, narrow.x);
    // At 4:3 it stops where it passes its keep range; at 16:9 it walks on into the margin.
    EXPECT_LT(furthest(narrow), 592 + 60);
    EXPECT_GT(furthest(wide), furthest(narrow) + 40);
    EXPECT_GT(wide.margin_frames, 10);
    EXPECT_EQ(narrow.margin_frames, 0);
    // Where both can be seen (a keep range of 200, a walk from about 150 to 330 dots right of
    // the camera, a copy of the hazard standing in view in slot 5): drawn while in view, the
    // walker comes in slot order, before the viewer; kept in the margins, in the second drawing
    // pass, after it. At 4:3 it is never kept there.
    const walk_place place = {162, 342, 172, 200, 5, 150, 150};
    const walk_run seen_narrow = walk(RR_ASPECT_43, 0, 0x0A40, &place);
    const walk_run seen_wide = walk(RR_ASPECT_169, 0, 0x0A40, &place);
    EXPECT_GT(seen_narrow.view_before, 10);
    EXPECT_EQ(seen_narrow.view_after, 0);
    EXPECT_EQ(seen_narrow.margin_frames, 0);
    EXPECT_GT(seen_wide.view_before, 10);
    EXPECT_EQ(seen_wide.view_after, 0);
    EXPECT_GT(seen_wide.margin_after, 10);
    EXPECT_EQ(seen_wide.margin_before, 0);
    // "no-wide-objects": the objects run as at 4:3, the planes and the rings widen.
    EXPECT_EQ(opt.x, narrow.x);
    EXPECT_EQ(opt.margin_frames, 0);
    EXPECT_EQ(port_wide_blocks(), 2);
    EXPECT_EQ(port_ring_cols(), 2);
    rr_done();
}
