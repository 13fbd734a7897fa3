// The attract demo's frozen margin objects: the splice against a slow reference, the ring
// window, frozen slots and pool copies put back byte for byte, and the playable level run as
// a demo playing the same at 4:3 and 16:9.
#include "tests/port/render_rig.h"
#include "tests/support/test_util.h"

#include "game/runtime/runtime.h"
#include "game/world/world.h"
#include "game/records/obj_desc.h"
#include "game/records/player_rec.h"
#include "game/records/ring_rec.h"
#include "game/world/sprite_table.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"
#include "game/records/gvars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

namespace {

constexpr u32 TABLE = GT_sprite_table.addr;
constexpr u32 CAMERA_Y = 0x06097E02u;
constexpr u16 TYPE_RESIDENT = 176; // shows frame 0 of its own

u8 link_of(u32 e) {
    return mem_r8(TABLE + SPRITE_ENTRY_SIZE * e + SPRITE_ENTRY_LINK);
}
void set_link(u32 e, u32 to) {
    mem_w8(TABLE + SPRITE_ENTRY_SIZE * e + SPRITE_ENTRY_LINK, static_cast<u8>(to));
}

// The chain from entry 0 as the sprite walk reads it.
std::vector<u32> chain(void) {
    std::vector<u32> out{0};
    std::set<u32> seen{0};
    u32 i = 0;
    while (out.size() < 127) {
        const u32 l = link_of(i);
        if (l < 1 || l > 126 || seen.count(l)) break;
        seen.insert(l);
        out.push_back(l);
        i = l;
    }
    return out;
}

// --- The splice from the rules ---------------------------------------------------------------

struct ref_owner {
    u32 entry;
    s16 depth;
};

std::vector<u32> ref_splice(const std::vector<u32> &old_chain, std::vector<rport_run> runs,
                            const std::vector<ref_owner> &owners, u32 lead, u32 ent_end) {
    std::stable_sort(runs.begin(), runs.end(),
                     [](const rport_run &a, const rport_run &b) { return a.depth > b.depth; });
    std::vector<int> owner_of(127, -1);
    std::vector<s16> owner_depth(127, 0);
    for (const ref_owner &o : owners)
        if (o.entry <= 126 && owner_of[o.entry] < 0) {
            owner_of[o.entry] = 1;
            owner_depth[o.entry] = o.depth;
        }
    std::vector<u32> out;
    std::set<u32> placed;
    auto put = [&](u32 e) {
        if (e <= 126 && !placed.count(e) && out.size() < 127) {
            placed.insert(e);
            out.push_back(e);
        }
    };
    std::vector<bool> done(runs.size(), false);
    auto put_run = [&](size_t r) {
        done[r] = true;
        for (u32 k = 0; k < runs[r].count; k++) put(runs[r].first + k);
    };
    size_t c = 0;
    while (c < old_chain.size() && old_chain[c] <= lead) put(old_chain[c++]);
    for (; c < old_chain.size() && old_chain[c] < ent_end; c++) {
        const u32 e = old_chain[c];
        if (owner_of[e] >= 0)
            for (size_t r = 0; r < runs.size(); r++)
                if (!done[r] && runs[r].depth >= owner_depth[e]) put_run(r);
        put(e);
    }
    for (size_t r = 0; r < runs.size(); r++)
        if (!done[r]) put_run(r);
    for (; c < old_chain.size(); c++) put(old_chain[c]);
    return out;
}

class RenderFreeze : public ::testing::Test {
  protected:
    void SetUp() override {
        wk_reset();
        rr_args({});
        rr_act(RR_ASPECT_169);
        mem_w16(GT_camera_rec.addr, 0);
        mem_w16(CAMERA_Y, 0);
        g_rr_uploads = 0;
    }
    void TearDown() override { rr_done(); }

    // A random chain through n of the table's entries, owners (object slots) beginning some of
    // its entries, and runs over other entries; the splice's result against the reference.
    void splice_case(std::mt19937 &rng, u32 runs_wanted) {
        std::vector<u32> pool;
        for (u32 e = 1; e <= 126; e++) pool.push_back(e);
        std::shuffle(pool.begin(), pool.end(), rng);
        const u32 n = 1 + rng() % 60;
        std::vector<u32> order(pool.begin(), pool.begin() + n);
        for (u32 e = 0; e <= 126; e++) set_link(e, 0);
        u32 prev = 0;
        for (u32 e : order) {
            set_link(prev, e);
            prev = e;
        }
        set_link(prev, rng() % 4 == 0 ? order[rng() % n] : 0); // now and then a loop
        const u32 lead = rng() % 8;
        gv_wr(GV_sprite_count, lead);
        const u32 ent_end = 1 + rng() % 127;

        std::vector<ref_owner> owners;
        const u32 nowners = rng() % 20;
        gv_wr(GV_draw_order_ptr, GT_draw_order.addr);
        gv_wr(GV_draw_order_last, static_cast<u16>(nowners - 1));
        for (u32 k = 0; k < nowners; k++) {
            const u32 e = order[rng() % n];
            const s16 depth = static_cast<s16>(rng() % 200 - 20);
            const u32 s = rr_slot_addr(k);
            mem_w16(s + OBJ_SLOT_DEPTH, static_cast<u16>(depth));
            mem_w16(s + OBJ_SLOT_SPRITE_OFFSET, static_cast<u16>(8 * e));
            mem_w16(GT_draw_order.addr + 2 * k, static_cast<u16>(0x8000 | OBJ_SLOT_SIZE * k));
            owners.push_back({e, depth});
        }
        std::vector<rport_run> runs;
        for (u32 r = 0; r < runs_wanted; r++) {
            const u32 first = pool[n + rng() % (126 - n)];
            const u32 count = 1 + rng() % 3;
            runs.push_back({static_cast<u8>(first),
                            static_cast<u8>(first + count > 127 ? 127 - first : count),
                            static_cast<s16>(rng() % 200 - 20)});
        }
        const std::vector<u32> before = chain();
        const std::vector<u32> want = ref_splice(before, runs, owners, lead, ent_end);
        rport_set_runs_for_test(runs.data(), static_cast<u32>(runs.size()), ent_end);
        rport_splice();
        const std::vector<u32> got = chain();
        ASSERT_EQ(got, want);
        EXPECT_LE(got.size(), 127u);
        if (!runs.empty()) {
            EXPECT_EQ(link_of(got.back()), 0);
        }
    }

    u32 desc(u16 code, u16 keep_x, u16 keep_y) {
        wk_desc d;
        d.keep_x = keep_x;
        d.keep_y = keep_y;
        d.frames = {wk_frame{16, {wk_piece{}}}};
        return wk_type(code, d);
    }
    // The demo with the margins: the art scan has turned frozen-copy mode on.
    void demo_scan(void) {
        gv_wr(GV_demo_mode, 1);
        port_wide_art_scan(rr_first_x(), mem_rs16(GT_camera_rec.addr), mem_rs16(CAMERA_Y));
        ASSERT_EQ(rport_freeze_on(), 1);
    }
    // An empty frame's sprite building: the chain holds entry 0 alone, nothing in order.
    void empty_building(void) {
        for (u32 e = 0; e <= 126; e++) set_link(e, 0);
        reg_set_l(reg_cell_b(11), TABLE + SPRITE_ENTRY_SIZE);
        reg_set_l(reg_cell_b(6), GT_depth_list.addr);
        gv_wr(GV_draw_order_ptr, GT_draw_order.addr);
        gv_wr(GV_draw_order_last, 0xFFFF);
        gv_wr(GV_sprite_count, 0);
    }
};

TEST_F(RenderFreeze, SpliceMatchesTheRulesOverRandomChainsAndRuns) {
    std::mt19937 rng(83);
    for (int i = 0; i < 300; i++) {
        SCOPED_TRACE(i);
        splice_case(rng, rng() % 12);
    }
}

TEST_F(RenderFreeze, SpliceOfManyRunsKeepsTheChainWithin127Entries) {
    std::mt19937 rng(127);
    for (int i = 0; i < 40; i++) {
        SCOPED_TRACE(i);
        splice_case(rng, 100 + rng() % 27);
    }
}

TEST_F(RenderFreeze, MoreThan127RunsAreDropped) {
    // Ten sprite objects in the right-hand margin drawn as entry 1, then 126 rings in the
    // right-hand margin column fill the table: 136 runs, of which the first 127 are kept.
    demo_scan();
    empty_building();
    for (u32 j = 0; j < 10; j++) {
        const u32 o = GT_sprobj.addr + SPROBJ_SIZE * j;
        mem_w32(o + SPROBJ_X, 1u << 16);
        mem_w32(o + SPROBJ_Y, static_cast<u32>(3740 + 1) << 16); // screen X 365
        mem_w16(o + SPROBJ_DEPTH, 500);
        mem_w16(o + SPROBJ_SPRITE_OFFSET, 8);
    }
    const u32 col = 11; // camera X 0: base 0, offset 0, so columns 11 and 12 on the right
    mem_w8(GT_ring_column_index.addr + col, 1);
    for (u32 n = 1; n <= 140; n++) {
        const u32 r = ring_rec_addr(n);
        mem_w16(r + RING_REC_KEY, static_cast<u16>(n));
        mem_w16(r + RING_REC_Y, static_cast<u16>(n == 140 ? -static_cast<s32>(n) : n));
    }
    render_wide_begin(rr_upload);
    port_sprites_drawn();
    EXPECT_EQ(reg_l(reg_cell_b(11)), SPRITE_TABLE_END); // the table stops at 126
    EXPECT_EQ(mem_r16(TABLE + 8 * 1 + SPRITE_ENTRY_X), 32 * 11 + 120);
    render_wide_end();
    const std::vector<u32> c = chain();
    // Entry 1 (the sprite objects' depth 500) first, then the rings that got a run, deepest
    // key first: rings 117 down to 2 (ring 1 is entry 1, placed already).
    ASSERT_EQ(c.size(), 118u);
    EXPECT_EQ(c[1], 1u);
    EXPECT_EQ(c[2], 117u);
    EXPECT_EQ(c.back(), 2u);
    EXPECT_EQ(link_of(c.back()), 0);
}

TEST_F(RenderFreeze, RingWindowIsWidenedForTheFrameAndRestored) {
    struct Case {
        u16 camera_x;
        s16 x;
        u32 first;
        u16 count;
    };
    // (cx + 24) & 31 decides: off = ((cx + 24) & ~31) - cx.
    const Case cases[] = {
        {0, 56, GT_ring_column_index.addr - 2, 14},             // offset 0
        {0x1001, 55, GT_ring_column_index.addr + 0x80 - 2, 14}, // offset -1
        {0x1010, 72, GT_ring_column_index.addr + 0x81 - 2, 13}, // offset 16
        {0x1008, 80, GT_ring_column_index.addr + 0x81 - 2, 13}, // offset 24
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.camera_x);
        mem_w16(GT_camera_rec.addr, c.camera_x);
        demo_scan();
        empty_building();
        gv_wr(GV_ring_view_x, 123);
        gv_wr(GV_ring_view_cursor, 0x01020304u);
        gv_wr(GV_ring_view_count, 9);
        render_wide_begin(rr_upload);
        port_sprites_drawn();
        EXPECT_EQ(gv_rd(GV_ring_view_x), c.x);
        EXPECT_EQ(gv_rd(GV_ring_view_cursor), c.first);
        EXPECT_EQ(gv_rd(GV_ring_view_count), c.count);
        render_wide_end();
        EXPECT_EQ(gv_rd(GV_ring_view_x), 123);
        EXPECT_EQ(gv_rd(GV_ring_view_cursor), 0x01020304u);
        EXPECT_EQ(gv_rd(GV_ring_view_count), 9);
        EXPECT_EQ(chain(), std::vector<u32>{0});
    }
}

TEST_F(RenderFreeze, OutsideTheDemoNothingIsFrozen) {
    const u32 d = desc(TYPE_RESIDENT, 200, 0x200);
    const u32 s = rr_slot(7, TYPE_RESIDENT, d, 230, 40, 0x0100);
    for (int demo : {0, 1}) {
        SCOPED_TRACE(demo);
        rr_act(demo ? RR_ASPECT_43 : RR_ASPECT_169);
        gv_wr(GV_demo_mode, static_cast<u32>(demo));
        port_wide_art_scan(rr_first_x(), 0, 0);
        u8 before[OBJ_SLOT_SIZE];
        mem_read(before, s, OBJ_SLOT_SIZE);
        render_wide_begin(rr_upload);
        EXPECT_TRUE(mem_equal(s, before, OBJ_SLOT_SIZE));
        port_demo_narrow(1);
        EXPECT_EQ(port_wide_extra(), demo ? 0 : RR_MARGIN_169); // 4:3 demo: no margin anyway
        port_demo_narrow(0);
        render_wide_end();
    }
    EXPECT_EQ(g_rr_uploads, 0);
}

TEST_F(RenderFreeze, FrozenSlotIsDrawnAndPutBackByteForByte) {
    const u32 d = desc(TYPE_RESIDENT, 200, 0x200);
    const u32 s = rr_slot(7, TYPE_RESIDENT, d, 230, 40, 0x0100);
    demo_scan();
    EXPECT_EQ(rport_art_at(7)->state, RPORT_ART_SHOWN);
    empty_building();
    u8 before[OBJ_SLOT_SIZE];
    mem_read(before, s, OBJ_SLOT_SIZE);
    render_wide_begin(rr_upload);
    // Placed at its drawing position (marked drawn), given frame 0 and its art.
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), (230 + 128) | 0x8000);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_Y), 40 + 128);
    EXPECT_EQ(mem_rs16(s + OBJ_SLOT_FRAME_SHOWN), 0);
    EXPECT_EQ(g_rr_uploads, 1);
    const u32 rec = wk_frame_record(d, 0);
    const u32 src = rec + static_cast<u32>(mem_rs16(rec - 4));
    const u32 dst = gv_rd(GV_vram_image_base) + 2u * (0x0100 << 5);
    EXPECT_EQ(std::memcmp(mem_rptr(src, 64), mem_rptr(dst, 64), 64), 0);
    EXPECT_EQ(port_obj_margin(s, rr_slot_addr(0)), 1);
    // The demo narrows the birds' and rings' building within the frame only.
    port_demo_narrow(1);
    EXPECT_EQ(port_wide_extra(), 0);
    port_demo_narrow(0);
    EXPECT_EQ(port_wide_extra(), RR_MARGIN_169);

    // The game's building drew it as entry 1 and entered it in the depth list.
    world_sprite_append(0x100, 0x05, 0xFF, 0x0100, 230 + 128);
    mem_w16(s + OBJ_SLOT_DEPTH, 50);
    mem_w16(s + OBJ_SLOT_SPRITE_OFFSET, 8);
    world_depth_append(static_cast<u16>(0x8000 | (s - rr_slot_addr(0))), 50);
    world_depth_append(0x8000, 10);
    port_sprites_drawn();
    EXPECT_TRUE(mem_equal(s, before, OBJ_SLOT_SIZE));
    // Its depth-list entry is gone; the other one moved down.
    EXPECT_EQ(reg_l(reg_cell_b(6)), GT_depth_list.addr + 4);
    EXPECT_EQ(mem_r16(GT_depth_list.addr), 0x8000);
    render_wide_end();
    EXPECT_EQ(chain(), (std::vector<u32>{0, 1}));
    EXPECT_TRUE(mem_equal(s, before, OBJ_SLOT_SIZE));
}

// A pool owned by slot 5 with one block in the right-hand margin; its copy (of slot 6, the row
// position of block 0) goes into the first free slot (0) and is accepted or refused by the
// type's keep Y range.
TEST_F(RenderFreeze, PoolCopiesAreDrawnAndTheFreeSlotEmptiedAgain) {
    constexpr u32 POOL = 0x00260000u;
    constexpr u32 CELL = 0x00261000u;
    for (int refused : {0, 1}) {
        SCOPED_TRACE(refused);
        wk_reset();
        rr_act(RR_ASPECT_169);
        g_rr_uploads = 0;
        const u32 d = desc(TYPE_RESIDENT, 200, refused ? 10 : 0x200);
        // The copy projects to X 0x1100, Y 128: 230 right of the camera.
        mem_w16(GT_camera_rec.addr, 0x1100 - 230);
        mem_w16(CAMERA_Y, 0);
        // The pool's row: slots 5 to 8 show its blocks in view; block 0 is slot 6's.
        u32 owner = 0;
        for (u32 k = 5; k < 9; k++) {
            const u32 s = rr_slot(k, TYPE_RESIDENT, d, 0x1100 - 100, 40, 0x0200);
            if (k == 5) owner = s;
        }
        mem_w16(POOL, 0x1100 - 230 + 380); // block X: outside 360, inside 360 + 108
        mem_w16(POOL + 2, 100);
        mem_w16(POOL + 4, 0x0100); // the copy's X, Z and Y words
        mem_w16(POOL + 6, 0);
        mem_w16(POOL + 8, 0);
        mem_w16(POOL + 10, 0);
        mem_w16(POOL + 12, 0x1234);
        mem_w16(CELL, 0x1234);
        gv_wr(GV_demo_mode, 1);
        port_wide_art_scan(rr_first_x(), mem_rs16(GT_camera_rec.addr), 0);
        reg_set_l(reg_cell_b(11), owner);
        reg_set_l(reg_cell_b(6), CELL);
        port_pool_scan(POOL, 1, 14, mem_rs16(GT_camera_rec.addr), 0, 360, 284, 4);
        empty_building();
        const u32 free_slot = rr_slot_addr(0);
        u8 before[OBJ_SLOT_SIZE];
        mem_read(before, free_slot, OBJ_SLOT_SIZE);
        render_wide_begin(rr_upload);
        if (refused) {
            EXPECT_TRUE(mem_equal(free_slot, before, OBJ_SLOT_SIZE));
            EXPECT_EQ(g_rr_uploads, 0);
        } else {
            EXPECT_EQ(mem_r16(free_slot + OBJ_SLOT_SCREEN_X), (230 + 128) | 0x8000);
            EXPECT_EQ(mem_r16(free_slot + OBJ_SLOT_X), 0x0100);
            EXPECT_EQ(mem_r16(free_slot + OBJ_SLOT_TYPE), TYPE_RESIDENT);
            EXPECT_EQ(port_obj_margin(free_slot, rr_slot_addr(0)), 1);
            EXPECT_EQ(g_rr_uploads, 1);
        }
        port_sprites_drawn();
        EXPECT_TRUE(mem_equal(free_slot, before, OBJ_SLOT_SIZE));
        render_wide_end();
        EXPECT_EQ(port_obj_margin(free_slot, rr_slot_addr(0)), 0);
        EXPECT_TRUE(mem_equal(free_slot, before, OBJ_SLOT_SIZE));
    }
}

TEST_F(RenderFreeze, SpriteObjectInTheMarginIsCutOutAndPutBack) {
    demo_scan();
    empty_building();
    const u32 o = GT_sprobj.addr + SPROBJ_SIZE * 3;
    // Screen X ((X - Y) >> 16) - camera X + 4104 = 360: right of 336, within 336 + 54.
    mem_w32(o + SPROBJ_X, static_cast<u32>(256) << 16);
    mem_w32(o + SPROBJ_Y, 0);
    mem_w8(o + SPROBJ_FLAGS, 0);
    mem_w16(GT_camera_rec.addr, static_cast<u16>(256 + 4104 - 360));
    u8 before[SPROBJ_SIZE];
    mem_read(before, o, SPROBJ_SIZE);
    render_wide_begin(rr_upload);
    // The game's building drew it as entry 1.
    world_sprite_append(0x100, 0x05, 0xFF, 0x0100, 400);
    mem_w16(o + SPROBJ_DEPTH, 30);
    mem_w16(o + SPROBJ_SPRITE_OFFSET, 8);
    mem_w16(o + SPROBJ_SCREEN_X, 0x5555);
    world_depth_append(static_cast<u16>(0xC000 | (o - GT_sprobj.addr)), 30);
    port_sprites_drawn();
    EXPECT_EQ(reg_l(reg_cell_b(6)), GT_depth_list.addr);
    EXPECT_EQ(mem_r16(o + SPROBJ_DEPTH), 0xFFFF);
    EXPECT_TRUE(mem_equal(o + 2, before + 2, SPROBJ_SIZE - 2));
    render_wide_end();
    EXPECT_EQ(chain(), (std::vector<u32>{0, 1}));
}

// --- The playable level as a demo ----------------------------------------------------------

// The state the demo must reproduce: game variables, the player record, and each slot's
// position, state and timer fields.
u64 state_hash(void) {
    u64 h = TU_FNV64_SEED;
    auto add = [&](u32 a, u32 n) { h = tu_fnv_mem(h, a, n); };
    add(GT_player_rec.addr, PLAYER_REC_SIZE);
    for (u32 a : {GV_lives.addr, GV_score.addr, GV_ring_count.addr, GV_act_time.addr,
                  GV_act_done.addr, GV_ring_view_x.addr, GV_ring_view_count.addr})
        add(a, 2);
    for (u32 a :
         {GV_random_cursor.addr, GV_demo_cursor.addr, GV_demo_hold.addr, GV_ring_view_cursor.addr})
        add(a, 4);
    add(GT_camera_rec.addr, 4);
    for (u32 k = 0; k < OBJ_SLOT_COUNT; k++) {
        const u32 s = rr_slot_addr(k);
        add(s + OBJ_SLOT_X, 12);           // X, Z, Y
        add(s + OBJ_SLOT_FRAME_WANTED, 8); // frame wanted, animation state, reload, timer, type
        add(s + OBJ_SLOT_PARAMS, 12);
    }
    add(GT_ring_column_index.addr, RING_COLUMNS);
    return h;
}

// The route's pads as the hero plays it at 4:3, packed as a demo stream of {pad, frames - 1}
// pairs after the unused first pair.
std::vector<u8> record_stream(u32 frames) {
    wk_playable();
    rr_act(RR_ASPECT_43);
    u32 index = 0;
    std::vector<u8> pads;
    for (u32 f = 0; f < frames; f++) {
        const u8 pad = wk_play_pad(&index);
        pads.push_back(pad);
        wk_play_frame(pad);
    }
    std::vector<u8> stream{0xFF, 0};
    for (size_t i = 0; i < pads.size();) {
        size_t n = 1;
        while (i + n < pads.size() && pads[i + n] == pads[i] && n < 256) n++;
        stream.push_back(pads[i]);
        stream.push_back(static_cast<u8>(n - 1));
        i += n;
    }
    stream.push_back(0xFF);
    stream.push_back(0xFF);
    return stream;
}

struct demo_run {
    std::vector<u64> hashes;
    u32 margin_entries = 0; // sprite entries of the chains wholly outside the old view
    s32 moved = 0;          // how far the hero went (X and Y units)
};

demo_run play_demo(int aspect, const std::vector<u8> &stream, u32 frames) {
    constexpr u32 STREAM = 0x00250000u;
    wk_playable();
    rr_act(aspect);
    rr_hub();
    for (size_t i = 0; i < stream.size(); i++) mem_w8(STREAM + static_cast<u32>(i), stream[i]);
    mem_w32(gt_at(GT_demo_streams, 0), STREAM);
    gv_wr(GV_demo_number, 0);
    gv_wr(GV_demo_cursor, 0);
    gv_wr(GV_demo_hold, 0);
    gv_wr(GV_demo_mode, 1);
    demo_run run;
    const u32 p = GT_player_rec.addr;
    const s32 x0 = mem_rs16(p + PLAYER_REC_X), y0 = mem_rs16(p + PLAYER_REC_Y);
    for (u32 f = 0; f < frames; f++) {
        wk_play_frame(0xFF);
        run.hashes.push_back(state_hash());
        for (u32 e : chain()) {
            const u32 at = TABLE + SPRITE_ENTRY_SIZE * e;
            const s32 x = mem_r16(at + SPRITE_ENTRY_X);
            const s32 w = (mem_r8(at + SPRITE_ENTRY_CELLS) >> 2) & 3;
            if (e != 0 && (x > 447 || x + 8 * w <= 120)) run.margin_entries++;
        }
    }
    run.moved =
        std::abs(mem_rs16(p + PLAYER_REC_X) - x0) + std::abs(mem_rs16(p + PLAYER_REC_Y) - y0);
    return run;
}

TEST(RenderFreezeDemo, TheDemoPlaysTheSameAt43And169AndShowsTheMargins) {
    constexpr u32 FRAMES = 420;
    const std::vector<u8> stream = record_stream(FRAMES);
    const demo_run narrow = play_demo(RR_ASPECT_43, stream, FRAMES);
    const demo_run wide = play_demo(RR_ASPECT_169, stream, FRAMES);
    rr_done();
    ASSERT_EQ(narrow.hashes.size(), wide.hashes.size());
    for (u32 f = 0; f < FRAMES; f++) ASSERT_EQ(narrow.hashes[f], wide.hashes[f]) << "frame " << f;
    // The hero went along the route in the demo, and the margins were drawn at 16:9.
    EXPECT_GT(narrow.moved, 200);
    EXPECT_GT(wide.margin_entries, narrow.margin_entries + 100);
}

} // namespace
