// The frame's sprite table: the depth order against a slow reference, the table's limits and
// chain, the HUD, the effect sprites, the level objects' sprites and the large frames.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/program/xlat_table.h"
#include "game/objects/objects.h"
#include "game/world/world.h"
#include "game/world/world_local.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "game/records/effect_sprite.h"
#include "game/records/obj_desc.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "game/world/sprite_table.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Holds the address of the next free table entry. Entries take 8 bytes, so the tests get the
// number in use as the distance from the table's start divided by 8: 0x78 bytes are 15 entries.
constexpr u32 WRITE_CELL = 0x060A809Cu;
// The same word in which the level music step leaves its music number, so its value means
// something only right after the routine under test.
constexpr u32 COUNT_WORD = 0x06097996u;

using entry = wk_entry;
entry entry_at(u32 i) {
    return wk_entry_at(i);
}
// The chain from entry 0 (the indices after it), at most 130 steps.
std::vector<u32> chain(void) {
    // Each entry's link is its byte 3, and a link of 0 ends the chain. With links 1, 2 and 0 in
    // entries 0, 1 and 2 the result is {1, 2}; entry 0 itself is not listed.
    std::vector<u32> v;
    u32 b = 0;
    // The bound is above the table's 127 entries. A chain that loops therefore gives 130 indices,
    // which the size checks reject, where an open loop would hang the test.
    for (u32 k = 0; k < 130; k++) {
        b = mem_r8(GT_sprite_table.addr + 8 * b + 3);
        if (b == 0) break;
        v.push_back(b);
    }
    return v;
}

// The game's table with some routines replaced (the builders this file stands in for).
struct replaced {
    u32 addr;
    xlat_host_fn fn;
};
// Swaps routines by address. An address that the game's table does not contain changes nothing and
// raises no error.
void replace_routines(std::initializer_list<replaced> routines) {
    static std::vector<xlat_entry> table;
    // Copied afresh from the game's table on each call, so earlier replacements do not pile up.
    // The vector is static because xlat_set_table gets a pointer to its storage, which has to
    // outlive this function.
    table.assign(g_xlat_game_table, g_xlat_game_table + g_xlat_game_table_count);
    for (const replaced &r : routines)
        for (xlat_entry &e : table)
            if (e.addr == r.addr) e = {r.addr, r.fn, nullptr};
    xlat_set_table(table.data(), static_cast<u32>(table.size()));
}
constexpr u32 ADDR_PLAYER_SHADOW = 0x0606C984u;
constexpr u32 ADDR_RINGS_SHADOWS = 0x0606ABA8u;

class SpriteTable : public ::testing::Test {
  protected:
    // Also called from inside some tests, to start each case from a clean world with an order that
    // holds the player alone.
    void SetUp() override {
        wk_reset();
        gv_wr(GV_draw_order_ptr, GT_draw_order.addr);
        gv_wr(GV_draw_order_last, 0);
        mem_w16(GT_draw_order.addr, DRAW_REF_PLAYER);
        // The HUD gives an icon no entry from height 0x160 up, as the icon cases below show. At
        // 0x1AD all five are hidden, so the HUD takes exactly six entries unless a test lowers
        // one.
        for (u32 i = 0; i < 5; i++) mem_w16(gt_at(GT_hud_bird_heights, i), 0x01AD);
        mem_w16(GT_player_rec.addr + PLAYER_REC_DEPTH, 0x100);
    }
    void TearDown() override {
        port_calls_reset_for_test();
        frame_reset_for_test();
        xlat_reset_for_test();
    }
};

// --- Depth order ------------------------------------------------------------------------

// The records of the differential: the player and records of the four other classes.
std::vector<u16> pool_refs(void) {
    // A reference holds its class in the top two bits and a byte offset into that class's records
    // below them. The offsets grow by the record size: with 52-byte records, number 2 of class
    // 0x8000 is 0x8068. The largest offsets stay far below the class bits.
    std::vector<u16> refs{DRAW_REF_PLAYER};
    for (u16 k = 0; k < 5; k++) refs.push_back(static_cast<u16>(0x4000 | (48 * k)));
    for (u16 k = 0; k < 16; k++) refs.push_back(static_cast<u16>(0x8000 | (52 * k)));
    for (u16 k = 0; k < 10; k++) refs.push_back(static_cast<u16>(0xC000 | (60 * k)));
    // Class 0 has no class bits. These offsets are all even, so none can be mistaken for the
    // player's reference, 0x0001.
    for (u16 k = 0; k < 9; k++) refs.push_back(static_cast<u16>(0x00F6 + 10 * k));
    return refs;
}

TEST_F(SpriteTable, DepthOrderMatchesTheReferenceOverRandomFrames) {
    // The fixed seed gives the same frames on each run with the same standard library, so a
    // failing frame number can be found again.
    std::mt19937 rng(34);
    const std::vector<u16> refs = pool_refs();
    std::vector<wk_drawn> recs;
    for (u16 r : refs) recs.push_back({r, -1});
    std::vector<u16> order;
    for (u32 frame = 0; frame < 10000; frame++) {
        SCOPED_TRACE(frame);
        // Narrow depth ranges in some frames make many equal keys.
        const int spread = (frame % 7 == 0) ? 4 : 400;
        std::vector<wk_depth_entry> fresh;
        for (wk_drawn &r : recs) {
            // One roll decides what happens to a drawn record: below 8 it stops drawing, 8 to 11
            // gives depth 0, 12 to 59 moves it by up to 10 either way, and from 60 on it stays
            // put.
            const u32 roll = rng() % 100;
            // A record at depth 0 with a roll of 50 or more enters neither branch and keeps its 0.
            // Only records with a negative depth can therefore come in as new ones.
            if (r.depth > 0 || (r.depth == 0 && roll < 50)) {
                if (roll < 8)
                    r.depth = -1; // stops drawing
                else if (roll < 12)
                    r.depth = 0;
                else if (roll < 60)
                    r.depth = static_cast<s16>(r.depth + static_cast<int>(rng() % 21) - 10);
                // A move that lands on exactly 0 is raised to 1, so depth 0 arises from rolls 8 to
                // 11 alone. A move below 0, such as 3 - 10, is left negative and counts as no
                // longer drawn.
                if (r.depth == 0 && roll >= 12) r.depth = 1;
            } else if (roll < 30) {
                // Drawn for the first time (or again after a cull): enters with its key.
                r.depth = static_cast<s16>(1 + rng() % spread);
                fresh.push_back({r.ref, r.depth});
            }
        }
        // Equal keys keep their entry order, so the entries are shuffled to keep that order apart
        // from the order of the records. The game and the reference get the same shuffled list.
        std::shuffle(fresh.begin(), fresh.end(), rng);
        if (frame % 500 == 0) order.clear(); // an empty previous order
        const std::vector<u16> want = ref_draw_order(recs, order, fresh);
        // The order has two buffers 256 bytes apart, room for 128 two-byte references each. The
        // merge reads the one that the pointer names, writes the other and moves the pointer
        // there. Alternating the start tests both directions.
        gv_wr(GV_draw_order_ptr, frame & 1 ? GT_draw_order.addr + 256 : GT_draw_order.addr);
        wk_records(recs, order, fresh);
        const u32 before = gv_rd(GV_draw_order_ptr);
        world_depth_sort();
        world_draw_order_merge();
        EXPECT_NE(gv_rd(GV_draw_order_ptr), before);
        // The game's own result is the next frame's previous order, so a mistake would carry on.
        // That is why the comparison below stops the test at the first difference.
        order = wk_draw_order();
        ASSERT_EQ(order, want);
        // The list keeps its length and now runs nearest first, equal keys in entry order.
        for (u32 i = 1; i < fresh.size(); i++)
            EXPECT_GE(mem_rs16(GT_depth_list.addr + 4 * (i - 1) + 2),
                      mem_rs16(GT_depth_list.addr + 4 * i + 2));
        // Records the merge passes on keep positive depths.
        for (wk_drawn &r : recs) {
            // Depth 0 is passed over here, since the merge drops such a record only at the front
            // of the old order.
            if (r.depth >= 0) continue;
            for (u16 o : order) {
                ASSERT_NE(o, r.ref);
            }
        }
    }
}

TEST_F(SpriteTable, DepthOrderCasesOfEqualAndMovingDepths) {
    // References to 52-byte records: 0x8034, 0x8068 and 0x809C are records 1, 2 and 3 of the class
    // of a.
    const u16 a = 0x8000, b = 0x8034, c = 0x8068, d = 0x809C, n = 0xC000;
    struct order_case {
        const char *what;
        std::vector<wk_drawn> records;
        std::vector<u16> previous;
        std::vector<wk_depth_entry> fresh;
        std::vector<u16> want;
    };
    // The old order is not fully sorted again. A record that fell goes straight to its place: a,
    // at 10, passes 40, 30 and 20 at once. A record that rose gains one place: d, at 50, passes c
    // but stays behind a and b, though it is nearer than both. In the depth 0 case a leaves from
    // the front, while d is kept behind c.
    const order_case cases[] = {
        {"a new record of equal depth goes in front of the old one",
         {{a, 50}, {b, 40}, {n, 40}},
         {a, b},
         {{n, 40}},
         {a, n, b}},
        {"a record that fell behind several moves back past all of them in one frame",
         {{a, 10}, {b, 40}, {c, 30}, {d, 20}},
         {a, b, c, d},
         {},
         {b, c, d, a}},
        {"a record that rose moves forward one place a frame",
         {{a, 40}, {b, 30}, {c, 20}, {d, 50}},
         {a, b, c, d},
         {},
         {a, b, d, c}},
        {"records that stopped drawing leave; depth 0 is dropped only at the front",
         {{a, 0}, {b, -1}, {c, 30}, {d, 0}},
         {a, b, c, d},
         {},
         {c, d}},
        {"without a drawn old record the new entries alone, sorted",
         {{a, -1}, {n, 5}, {b, 9}},
         {a},
         {{n, 5}, {b, 9}},
         {b, n}},
        {"an empty old order", {{n, 5}}, {}, {{n, 5}}, {n}},
        {"new entries behind the last old record",
         {{a, 40}, {n, 10}, {b, 5}},
         {a},
         {{n, 10}, {b, 5}},
         {a, n, b}},
    };
    for (const order_case &t : cases) {
        SCOPED_TRACE(t.what);
        // Starting on the second buffer means the merge must write the first one, which the
        // pointer check below confirms.
        gv_wr(GV_draw_order_ptr, GT_draw_order.addr + 256);
        wk_records(t.records, t.previous, t.fresh);
        world_depth_sort();
        world_draw_order_merge();
        EXPECT_EQ(gv_rd(GV_draw_order_ptr), GT_draw_order.addr);
        EXPECT_EQ(wk_draw_order(), t.want);
        // Holds the reference itself to the orders written out by hand, since the random test is
        // only as good as the reference.
        EXPECT_EQ(ref_draw_order(t.records, t.previous, t.fresh), t.want);
    }
}

TEST_F(SpriteTable, ResolvingAReferenceNamesTheClassAndRecord) {
    struct ref_case {
        u16 ref;
        u32 record;
        u16 kind;
    };
    // The kind is the reference's top two bits, and the remaining bits are added to the class's
    // base address: 0xC03C gives kind 3 and offset 60. The exception is 0x0001, the player, which
    // has kind 4 although its class bits are 0.
    const ref_case cases[] = {
        {0x0001, 0x060A446C, 4},         {0xC03C, 0x060A4514 + 60, 3},
        {0x8068, 0x060A5D38 + 104, 2},   {0x4030, 0x060A5A38 + 48, 1},
        {0x0100, 0x060A7578 + 0x100, 0},
    };
    for (const ref_case &c : cases) {
        SCOPED_TRACE(c.ref);
        EXPECT_EQ(world_draw_ref_record(c.ref), c.record);
        EXPECT_EQ(gv_rd(GV_depth_entry_kind), c.kind);
        // The test kit's own lookup has to agree, because the chain test finds its records through
        // it.
        EXPECT_EQ(wk_ref_record(c.ref), c.record);
    }
}

TEST_F(SpriteTable, MergeWritesAtMost128References) {
    std::vector<wk_drawn> recs;
    std::vector<u16> previous;
    std::vector<wk_depth_entry> fresh;
    // Offers 160 references for 128 places. The new keys run from 600 down to 521 and the old ones
    // from 500 to 421, so all 80 new records come first and only 48 old ones still fit.
    for (u16 k = 0; k < 80; k++) {
        const u16 o = static_cast<u16>(0x8000 | (52 * k));
        recs.push_back({o, static_cast<s16>(500 - k)});
        previous.push_back(o);
        const u16 s = static_cast<u16>(0xC000 | (60 * (k % 80)));
        if (k < 80) {
            recs.push_back({s, static_cast<s16>(600 - k)});
            fresh.push_back({s, static_cast<s16>(600 - k)});
        }
    }
    // The merge fills the second buffer here, and the guard word at the start of the DMA queue
    // must survive it.
    const u16 guard = 0xBEEF;
    mem_w16(GT_vdp_dma_queue.addr, guard);
    gv_wr(GV_draw_order_ptr, GT_draw_order.addr);
    wk_records(recs, previous, fresh);
    world_depth_sort();
    world_draw_order_merge();
    // The index of the last reference and not a count: 128 references give 127, and the 0 written
    // in SetUp stands for a list of one.
    EXPECT_EQ(gv_rd(GV_draw_order_last), 127u);
    EXPECT_EQ(mem_r16(GT_vdp_dma_queue.addr), guard);
    EXPECT_EQ(wk_draw_order(), ref_draw_order(recs, previous, fresh));
}

// --- The frame's building: limits and chain ----------------------------------------------

// A kept object in slot k: n pieces of one cell a row apart, the camera-relative position
// (x0, y0) marked as the update leaves it, and world X = Y = depth (its key then is depth).
u32 kept_object(u32 k, u32 desc, u16 x0, s16 y0, s16 depth_key, s16 depth = -1) {
    // The coordinates keep their whole part in the upper 16 bits, so key 300 is stored as
    // 0x012C0000. The default depth of -1 marks an object that was not drawn before, which makes
    // it enter the order as a new record.
    wk_obj o;
    o.x = static_cast<s32>(depth_key) << 16;
    o.y = static_cast<s32>(depth_key) << 16;
    o.depth = depth;
    const u32 s = wk_slot(k, o);
    mem_w16(s + OBJ_SLOT_SCREEN_X, static_cast<u16>(0x8000 | x0));
    mem_w16(s + OBJ_SLOT_SCREEN_Y, static_cast<u16>(y0));
    mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0);
    mem_w32(s + OBJ_SLOT_DESC, desc);
    return s;
}
// Registers a type with a single frame whose pieces all use the same step, so the number of table
// entries an object needs is simply its number of pieces.
u32 type_of_pieces(u16 code, u32 pieces, s16 step_y = 8) {
    wk_desc d;
    wk_frame f;
    f.pieces.assign(pieces, wk_piece{0, 0, step_y, 0, 1});
    d.frames = {f};
    return wk_type(code, d);
}
// A nonzero X is what makes a slot live. The slot is cleared first, so its tile, counter and
// divider fields are 0 unless a test sets them, and the lifetime of 100 outlasts the frames a test
// runs.
void live_effect(u32 k, u16 x, u16 y) {
    const u32 e = GT_effect_sprite.addr + EFFECT_SPRITE_SIZE * k;
    mem_fill(e, 0, EFFECT_SPRITE_SIZE);
    mem_w16(e + EFFECT_SPRITE_X, x);
    mem_w16(e + EFFECT_SPRITE_Y, y);
    mem_w16(e + EFFECT_SPRITE_LIFE, 100);
}
void queue_extras(u32 n) {
    for (u32 i = 0; i < n; i++) {
        const u32 e = GT_extra_sprites.addr + 8 * i;
        mem_w16(e, 0x100);
        mem_w16(e + 2, 0);
        mem_w16(e + 4, static_cast<u16>(0x100 + i));
        mem_w16(e + 6, 0x100);
    }
    // The length is kept in bytes and not in entries: 90 extras are stored as 720.
    gv_wr(GV_extra_sprites_len, static_cast<u16>(8 * n));
}

TEST_F(SpriteTable, FrameLimitsAndTheChainsEnd) {
    // The totals add up in building order. In the last case 6 HUD entries, 4 pieces, the player, 2
    // effects and his shadow make 14, and 5 extras bring it to 19. In the second case 21 entries
    // are in use before the extras, so 59 of the 90 fit below the limit of 80. In the first, 6 +
    // 60 + 60 + 1 is already 127, which leaves no room even for the shadow.
    struct limit_case {
        const char *what;
        std::vector<u32> object_pieces; // one object per element
        u32 effects, extras;
        u32 want_count; // entries in use at the end
        u32 want_chain; // entries after entry 0 in the chain
    };
    // HUD 6 entries, the player's 1, and his shadow's 1 in the effect pass.
    const limit_case cases[] = {
        {"the builders fill all 127 entries: no effects, no extras", {60, 60}, 5, 20, 127, 126},
        {"extras stop at 80 entries in all", {10}, 3, 90, 80, 79},
        {"no effects and no extras: the chain ends at the player's shadow", {4, 3}, 0, 0, 15, 14},
        {"effects, then all the extras that fit", {4}, 2, 5, 19, 18},
    };
    for (const limit_case &t : cases) {
        SCOPED_TRACE(t.what);
        // The fixture's set-up ran only once for the whole test. Without this call, objects,
        // effects and extras of the previous case would be counted again.
        SetUp();
        for (u32 k = 0; k < t.object_pieces.size(); k++)
            kept_object(k, type_of_pieces(static_cast<u16>(8 + 4 * k), t.object_pieces[k]), 200,
                        200, static_cast<s16>(300 - k));
        for (u32 k = 0; k < t.effects; k++) live_effect(k, 100, 100);
        wk_camera(0, 0);
        queue_extras(t.extras);
        G_Sprites_BuildFrame();
        const u32 used = (reg_l(WRITE_CELL) - GT_sprite_table.addr) / 8;
        EXPECT_EQ(used, t.want_count);
        const std::vector<u32> c = chain();
        EXPECT_EQ(c.size(), t.want_chain);
        // The chain never passes entry 126 and ends with a 0 link.
        for (u32 i : c) EXPECT_LE(i, 126u);
        if (!c.empty()) {
            EXPECT_EQ(entry_at(c.back()).link, 0);
        }
        // Still the index of the HUD's last entry, 5 for six entries, and not the total of the
        // frame.
        EXPECT_EQ(gv_rd(GV_sprite_count), 5u);
    }
}

TEST_F(SpriteTable, ChainFollowsTheDrawOrder) {
    // Three objects entering this frame, and the player, whose entry names his chain end.
    kept_object(0, type_of_pieces(4, 2), 200, 200, 100);
    kept_object(1, type_of_pieces(8, 3), 210, 200, 300);
    kept_object(2, type_of_pieces(12, 1), 220, 200, 200);
    // Puts the player between the objects with keys 300 and 200, so the order to expect is slot 1,
    // the player, slot 2, slot 0.
    mem_w16(GT_player_rec.addr + PLAYER_REC_DEPTH, 250);
    G_Sprites_BuildFrame();
    const std::vector<u16> order = wk_draw_order();
    ASSERT_EQ(order, (std::vector<u16>{0x8034, DRAW_REF_PLAYER, 0x8068, 0x8000}));
    // The chain: the HUD's entries 1 to 5, then each record's pieces in order.
    const std::pair<u16, u32> pieces[] = {
        {0x8034, 3}, {DRAW_REF_PLAYER, 1}, {0x8068, 1}, {0x8000, 2}};
    std::vector<u32> want{1, 2, 3, 4, 5};
    for (const auto &[ref, n] : pieces) {
        // The halfword at offset 2 of a drawn record is the byte offset of its first table entry;
        // divided by 8 it gives the entry's index, from which the record's pieces follow one
        // another.
        const u32 first = mem_r16(wk_ref_record(ref) + 2) / 8;
        for (u32 i = 0; i < n; i++) want.push_back(first + i);
    }
    // Then the effect pass: the player's shadow, the last entry written.
    want.push_back((reg_l(0x060A809Cu) - GT_sprite_table.addr) / 8 - 1);
    const std::vector<u32> c = chain();
    // Stops here on a wrong length, so that back() below is not called on an empty chain.
    ASSERT_EQ(c.size(), want.size());
    EXPECT_EQ(c, want);
    EXPECT_EQ(entry_at(c.back()).link, 0);
    // The depth list held the three objects, nearest first.
    EXPECT_EQ(reg_l(0x060A8088u), GT_depth_list.addr + 12);
}

TEST_F(SpriteTable, InitTableAndBadInputs) {
    // An entry reads Y, size, link, attribute, X. The link of 0 makes entry 0 the whole chain
    // until a frame is built, and the cell at 0x06097998 is left pointing at entry 1.
    G_Sprites_InitTable();
    EXPECT_EQ(entry_at(0), (entry{1, 0, 0, 0, 1}));
    EXPECT_EQ(reg_l(0x06097998u), GT_sprite_table.addr + 8);

    // A frame of 0x10000 pieces fills the table and stops (no hang).
    const u32 d = type_of_pieces(4, 1);
    const u32 rec = wk_frame_record(d, 0);
    // The first halfword of a frame record is the number of pieces less one, so 0xFFFF asks for
    // 0x10000 pieces.
    mem_w16(rec, 0xFFFF);
    kept_object(0, d, 200, 200, 100);
    G_Sprites_BuildFrame();
    EXPECT_EQ((reg_l(WRITE_CELL) - GT_sprite_table.addr) / 8, 127u);
    EXPECT_LE(chain().size(), 126u);

    // 200 extras queued: the queue holds 120 (the depth order's buffers follow it).
    SetUp();
    reg_set_l(0x06097998u, GT_extra_sprites.addr);
    // Together with the player's reference that SetUp puts in the word before it, this shows
    // whether an append ran past the queue's 960 bytes.
    mem_w16(GT_draw_order.addr + 2, 0x1234);
    const std::string said = test_stderr_of([] {
        for (u32 i = 0; i < 200; i++) world_extra_sprite_append(1, 0, static_cast<u16>(i), 1);
    });
    // The cursor stops after 120 entries of 8 bytes. The 80 further calls must leave it there, and
    // at least one has to report the full queue.
    EXPECT_EQ(reg_l(0x06097998u), GT_extra_sprites.addr + 8 * 120);
    EXPECT_EQ(mem_r16(GT_draw_order.addr), DRAW_REF_PLAYER);
    EXPECT_EQ(mem_r16(GT_draw_order.addr + 2), 0x1234);
    EXPECT_NE(said.find("extra_sprites is full"), std::string::npos);
}

// --- HUD ---------------------------------------------------------------------------------

void hud(void) {
    // The HUD comes first in the table, so the write cell must point at entry 0 before its builder
    // runs.
    reg_set_l(WRITE_CELL, GT_sprite_table.addr);
    world_hud_build();
}

TEST_F(SpriteTable, HudFixedEntriesAndRingBlink) {
    struct blink_case {
        u16 rings, divider;
        u16 ring_icon_x;
    };
    // The ring icon blinks only at zero rings, where dividers 0 and 8 give X 0x10 and 9 and 15
    // give 0x90. With a ring count of 1 or 0x10 it stays at 0x90, even at dividers that would move
    // it with no rings.
    const blink_case cases[] = {
        {0, 0, 0x10}, {0, 8, 0x10}, {0, 9, 0x90}, {0, 15, 0x90}, {1, 0, 0x90}, {0x10, 8, 0x90},
    };
    for (const blink_case &c : cases) {
        SCOPED_TRACE(c.divider);
        gv_wr(GV_ring_count_bcd, c.rings);
        mem_w16(0x060980AAu, c.divider);
        hud();
        EXPECT_EQ(entry_at(0), (entry{0x148, 0x09, 1, 0xC6A8, 0x90}));
        EXPECT_EQ(entry_at(1), (entry{0x88, 0x0D, 2, 0xC6B0, c.ring_icon_x}));
        EXPECT_EQ(entry_at(2), (entry{0x88, 0x01, 3, 0xC6A0, 0xB2}));
        EXPECT_EQ(entry_at(4), (entry{0x88, 0x01, 5, 0xC6A4, 0xC2}));
        EXPECT_EQ(entry_at(5), (entry{0x148, 0x01, 6, 0xC6AE, 0xA8}));
        EXPECT_EQ(gv_rd(GV_sprite_count), 5u);
    }
    // The margin moves the left entries out and the icons right.
    port_calls_set_answer_for_test("port_wide_extra", 40);
    // Brings the first bird icon below 0x160 so that it gets entry 6; otherwise there would be no
    // right-hand entry to check.
    mem_w16(gt_at(GT_hud_bird_heights, 0), 0x150);
    hud();
    EXPECT_EQ(entry_at(0).x, 0x90 - 40);
    EXPECT_EQ(entry_at(3).x, 0xBA - 40);
    EXPECT_EQ(entry_at(6).x, 0x160 + 40);
}

TEST_F(SpriteTable, HudBirdIcons) {
    struct icon_case {
        const char *what;
        // Counts 4 for each released bird, so 12 means the first three. Those icons have attribute
        // 0xC6BC and the others 0xC6B8. An icon's X comes from its own number and not from its
        // entry: in the second case the last one is entry 8 but stands at 0x160 + 4 * 0x10 =
        // 0x1A0.
        u16 released_offset;
        u16 heights[5];
        // The answer set for port_rp_hud is only a number and no entries are written for it. With
        // 2 the icons therefore still begin at entry 6, while their links run two further on: the
        // first is 9, not 7.
        int own_entries;
        std::vector<entry> want; // from entry 6
    };
    const icon_case cases[] = {
        {"none released: empty icons",
         0,
         {0x148, 0x148, 0x148, 0x148, 0x148},
         0,
         {{0x148, 5, 7, 0xC6B8, 0x160},
          {0x148, 5, 8, 0xC6B8, 0x170},
          {0x148, 5, 9, 0xC6B8, 0x180},
          {0x148, 5, 10, 0xC6B8, 0x190},
          {0x148, 5, 11, 0xC6B8, 0x1A0}}},
        {"three released; a hidden icon frees its entry and link",
         12,
         {0x148, 0x160, 0x150, 0x1AD, 0x15F},
         0,
         {{0x148, 5, 7, 0xC6BC, 0x160},
          {0x150, 5, 8, 0xC6BC, 0x180},
          {0x15F, 5, 9, 0xC6B8, 0x1A0}}},
        {"all five released, the edition's own entries before them",
         20,
         {0x148, 0x148, 0x148, 0x148, 0x148},
         2,
         {{0x148, 5, 9, 0xC6BC, 0x160},
          {0x148, 5, 10, 0xC6BC, 0x170},
          {0x148, 5, 11, 0xC6BC, 0x180},
          {0x148, 5, 12, 0xC6BC, 0x190},
          {0x148, 5, 13, 0xC6BC, 0x1A0}}},
        {"a count past five takes five",
         40,
         {0x148, 0x1AD, 0x1AD, 0x1AD, 0x1AD},
         0,
         {{0x148, 5, 7, 0xC6BC, 0x160}}},
    };
    for (const icon_case &t : cases) {
        SCOPED_TRACE(t.what);
        SetUp();
        gv_wr(GV_bird_spawn_offset, t.released_offset);
        for (u32 i = 0; i < 5; i++) mem_w16(gt_at(GT_hud_bird_heights, i), t.heights[i]);
        port_calls_set_answer_for_test("port_rp_hud", t.own_entries);
        hud();
        const u32 used = (reg_l(WRITE_CELL) - GT_sprite_table.addr) / 8;
        // Must hold before the loop reads the entries, since anything past the used ones would be
        // left over from elsewhere.
        ASSERT_EQ(used, 6 + t.want.size());
        for (u32 i = 0; i < t.want.size(); i++) EXPECT_EQ(entry_at(6 + i), t.want[i]) << i;
        EXPECT_EQ(gv_rd(GV_sprite_count), used - 1);
    }
}

TEST_F(SpriteTable, HudIconHeightsStepTowardsTheirRows) {
    // With three birds delivered the first three heights go up by one and stop at 0x160, while the
    // other two go down by one: 0x148 becomes 0x149, 0x160 stays and 0x1AD becomes 0x1AC.
    const u16 start[5] = {0x148, 0x150, 0x160, 0x1AD, 0x140};
    const u16 want[5] = {0x149, 0x151, 0x160, 0x1AC, 0x13F};
    for (u32 i = 0; i < 5; i++) mem_w16(gt_at(GT_hud_bird_heights, i), start[i]);
    gv_wr(GV_birds_delivered, 3);
    hud();
    for (u32 i = 0; i < 5; i++) EXPECT_EQ(mem_r16(gt_at(GT_hud_bird_heights, i)), want[i]) << i;
    // The bird icons stay away while the edition says so, the heights too.
    port_calls_set_answer_for_test("port_rp_no_twibbo_hud", 1);
    // Nothing resets the heights before this second call, so finding the same values again shows
    // that the step was skipped along with the icons.
    hud();
    EXPECT_EQ((reg_l(WRITE_CELL) - GT_sprite_table.addr) / 8, 6u);
    for (u32 i = 0; i < 5; i++) EXPECT_EQ(mem_r16(gt_at(GT_hud_bird_heights, i)), want[i]) << i;
}

// --- Effect sprites ----------------------------------------------------------------------

struct effect_run {
    std::vector<entry> entries;
    u16 count;
};
u32 g_shadow_calls, g_ring_shadow_calls;
void count_player_shadow(void) {
    g_shadow_calls++;
}
void count_ring_shadows(void) {
    g_ring_shadow_calls++;
}
effect_run effects_from(u32 first_index) {
    g_shadow_calls = g_ring_shadow_calls = 0;
    replace_routines(
        {{ADDR_PLAYER_SHADOW, count_player_shadow}, {ADDR_RINGS_SHADOWS, count_ring_shadows}});
    // The write cell and the count word must name the same entry: for a first index of 10 the
    // address lies 80 bytes into the table.
    reg_set_l(WRITE_CELL, GT_sprite_table.addr + 8 * first_index);
    mem_w16(COUNT_WORD, static_cast<u16>(0xAB00 | first_index)); // the high byte is cleared
    G_EffectSprites_Build();
    effect_run r;
    r.count = mem_r16(COUNT_WORD);
    // After the build the count is the index of the next free entry, so a start at 10 with one
    // effect drawn gives a count of 11 and one entry.
    for (u32 i = first_index; i < r.count; i++) r.entries.push_back(entry_at(i));
    return r;
}

TEST_F(SpriteTable, EffectSpritesInViewAgeingAndTiles) {
    // A camera away from the origin shows that positions are taken relative to it: rx -65 is world
    // X 935.
    wk_camera(1000, 2000);
    struct effect_case {
        const char *what;
        s16 rx, ry;
        s16 life;
        int margin;
        bool drawn;
    };
    // The limits belong to the visible range: rows 0 to 232, and columns from minus the margin to
    // 328 plus the margin. A margin of 64 therefore allows -64 to 392.
    const effect_case cases[] = {
        {"inside", 10, 10, 5, 0, true},
        {"row 232 below the camera", 10, 232, 5, 0, true},
        {"row 233", 10, 233, 5, 0, false},
        {"a row above", 10, -1, 5, 0, false},
        {"rx 0 and 328 drawn without margins", 0, 0, 5, 0, true},
        {"rx 328", 328, 0, 5, 0, true},
        {"rx 329", 329, 0, 5, 0, false},
        {"rx -1", -1, 0, 5, 0, false},
        {"rx -64 with margins of 64", -64, 0, 5, 64, true},
        {"rx 392 with margins of 64", 392, 0, 5, 64, true},
        {"rx 393 with margins of 64", 393, 0, 5, 64, false},
        {"rx -65 with margins of 64", -65, 0, 5, 64, false},
        {"lifetime 0: freed without being drawn", 10, 10, 0, 0, false},
    };
    for (const effect_case &t : cases) {
        SCOPED_TRACE(t.what);
        port_calls_set_answer_for_test("port_wide_extra", t.margin);
        // An X of 0 marks a slot of 12 bytes as free, so only slot 0, filled below, can give an
        // entry.
        for (u32 k = 0; k < 16; k++) mem_w16(GT_effect_sprite.addr + 12 * k, 0);
        const u32 e = GT_effect_sprite.addr;
        live_effect(0, static_cast<u16>(1000 + t.rx), static_cast<u16>(2000 + t.ry));
        mem_w16(e + EFFECT_SPRITE_LIFE, static_cast<u16>(t.life));
        mem_w8(e + EFFECT_SPRITE_ATTR_HI, 0xA5);
        mem_w8(e + EFFECT_SPRITE_BASE_TILE, 0x40);
        const effect_run r = effects_from(10);
        ASSERT_EQ(r.entries.size(), t.drawn ? 1u : 0u);
        if (t.drawn) {
            // Both coordinates are the camera-relative ones plus 120, so rx 10 gives X 130. The
            // link names the following entry, 11 after entry 10, and the attribute joins the high
            // byte 0xA5 to the tile 0x40.
            EXPECT_EQ(r.entries[0], (entry{static_cast<u16>(t.ry + 120), 0, 11, 0xA540,
                                           static_cast<u16>(t.rx + 120)}));
        }
        // An effect outside the view still ages and keeps its slot. Only one whose lifetime was
        // already 0 is freed, and its lifetime still drops to -1. Both shadow routines run in
        // every case, even with nothing drawn.
        EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_X) == 0, t.life == 0);
        EXPECT_EQ(mem_rs16(e + EFFECT_SPRITE_LIFE), t.life - 1);
        EXPECT_EQ(g_shadow_calls, 1u);
        EXPECT_EQ(g_ring_shadow_calls, 1u);
    }
}

TEST_F(SpriteTable, EffectSpriteAnimationAndTheFullTable) {
    wk_camera(0, 0);
    // Frame counter 3, reload 5, stepping on divider byte value 7 (the low byte of the second
    // divider word, selector 4): base tile 2 - 3 wraps to 0xFF.
    const u32 e = GT_effect_sprite.addr;
    live_effect(0, 50, 50);
    mem_w8(e + EFFECT_SPRITE_BASE_TILE, 2);
    mem_w8(e + EFFECT_SPRITE_COUNTER, 3);
    mem_w8(e + EFFECT_SPRITE_RELOAD, 5);
    mem_w8(e + EFFECT_SPRITE_DIV_VALUE, 7);
    mem_w8(e + EFFECT_SPRITE_DIV_SEL, 4);
    mem_w8(e + EFFECT_SPRITE_ATTR_HI, 0x12);
    // The low byte is 6 and not the awaited 7, so the counter keeps its 3 during the first run and
    // the tile can be checked against it. The wrap from 2 - 3 to 0xFF stays in the low byte and
    // leaves the 0x12 above it alone.
    mem_w16(gt_at(GT_frame_dividers, 1), 0x0006);
    effect_run r = effects_from(0);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].attr, 0x12FF);
    // The counter goes from 3 down to 0 and takes the reload value on the step after that, so 0 is
    // held for a full step before 5 returns.
    const u8 counters[] = {2, 1, 0, 5, 4};
    for (u8 want : counters) {
        mem_w16(gt_at(GT_frame_dividers, 1), 0x0007);
        effects_from(0);
        EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_COUNTER), want);
    }

    // The table fills at entry 126: later entries are not aged, no shadows are built.
    for (u32 k = 0; k < 4; k++) live_effect(k, 50, 50);
    // Entries 125 and 126 go to effects 0 and 1. With the count at 127 the routine ends at once,
    // so effect 2 keeps its lifetime of 100 and neither shadow routine is called.
    r = effects_from(125);
    EXPECT_EQ(r.count, 127u);
    EXPECT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(mem_rs16(GT_effect_sprite.addr + 12 * 1 + EFFECT_SPRITE_LIFE), 99);
    EXPECT_EQ(mem_rs16(GT_effect_sprite.addr + 12 * 2 + EFFECT_SPRITE_LIFE), 100);
    EXPECT_EQ(g_shadow_calls, 0u);
    EXPECT_EQ(g_ring_shadow_calls, 0u);
}

} // namespace
