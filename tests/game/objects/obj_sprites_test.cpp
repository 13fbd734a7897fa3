// The level objects' sprites: projection and depth keys, the depth list, clipping outside the
// view box, the margin pass, the clipped-piece budget and the full table; and a synthetic act
// run through the sprite building and both conversions.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/world/world.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_desc.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "game/world/sprite_table.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "tests/support/world_kit.h"
#include "tests/support/test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 WRITE_CELL = 0x060A809Cu;
constexpr u32 DEPTH_CELL = 0x060A8088u;

using entry = wk_entry;
entry entry_at(u32 i) {
    return wk_entry_at(i);
}
u32 used(void) {
    return (reg_l(WRITE_CELL) - GT_sprite_table.addr) / 8;
}
std::vector<wk_depth_entry> depth_list(void) {
    std::vector<wk_depth_entry> v;
    for (u32 a = GT_depth_list.addr; a < reg_l(DEPTH_CELL); a += 4)
        v.push_back({mem_r16(a), mem_rs16(a + 2)});
    return v;
}

// A type of one frame with the given pieces, projection offsets (3, -2).
u32 type_with(u16 code, const std::vector<wk_piece> &pieces) {
    wk_desc d;
    d.proj_x = 3;
    d.proj_y = -2;
    wk_frame f;
    f.pieces = pieces;
    d.frames = {f};
    return wk_type(code, d);
}
// Slot k kept alive this frame at camera-relative (x0, y0), world X, Y (integer) and Z.
u32 kept(u32 k, u32 desc, u16 x0, s16 y0, s16 wx, s16 wy, s16 z = 0, u16 attr = 0x0100,
         s16 depth = -1) {
    wk_obj o;
    o.x = static_cast<s32>(wx) << 16;
    o.y = static_cast<s32>(wy) << 16;
    o.z = static_cast<s32>(static_cast<u32>(static_cast<u16>(z)) << 16);
    o.attr = attr;
    o.depth = depth;
    const u32 s = wk_slot(k, o);
    mem_w16(s + OBJ_SLOT_SCREEN_X, static_cast<u16>(0x8000 | x0));
    mem_w16(s + OBJ_SLOT_SCREEN_Y, static_cast<u16>(y0));
    mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0);
    mem_w32(s + OBJ_SLOT_DESC, desc);
    return s;
}
void build(u32 first_index = 0) {
    reg_set_l(WRITE_CELL, GT_sprite_table.addr + 8 * first_index);
    reg_set_l(DEPTH_CELL, GT_depth_list.addr);
    G_Obj_BuildSprites();
}

// The margin answer by slot: slots whose number is in this mask are drawn in the margins.
u32 g_margin_slots;
int margin_of(u32 slot, u32 slots) {
    return (g_margin_slots >> ((slot - slots) / OBJ_SLOT_SIZE)) & 1;
}
std::vector<std::pair<u32, u32>> g_told;
void told(u32 slot, u32 end) {
    g_told.push_back({slot, end});
}

class ObjSprites : public ::testing::Test {
  protected:
    void SetUp() override {
        wk_reset();
        g_told.clear();
        g_port_calls.port_pel_obj_sprites = told;
    }
    void TearDown() override {
        port_calls_reset_for_test();
        frame_reset_for_test();
        xlat_reset_for_test();
    }
};

TEST_F(ObjSprites, ProjectionKeysAndTheDepthList) {
    const u32 d = type_with(4, {{0, 0, 0, 0x05, 2}, {8, -8, 16, 0x00, 4}});
    struct key_case {
        const char *what;
        s16 z, bias, depth_before;
        u16 want_y;   // projected Y (+20)
        s16 want_key; // depth word after
        bool listed;
        s16 want_z;
    };
    // World X 150, Y 50: X - Y = 100, (X + Y) / 2 = 100.
    const key_case cases[] = {
        {"on the ground, entering the order", 0, 0, -1, 100 - 2, 100, true, 0},
        {"raised, already in the order", 20, 0, 7, 80 - 2, 100, false, 20},
        {"a depth-bias request", -16, 5, -1, 84 - 2, 95, true, 16},
        {"a bias while in the order", -16, 5, 3, 84 - 2, 95, false, 16},
    };
    for (const key_case &t : cases) {
        SCOPED_TRACE(t.what);
        const u32 s = kept(0, d, 200, 150, 150, 50, t.z, 0x0100, t.depth_before);
        mem_w16(s + OBJ_SLOT_PARAMS + 10, static_cast<u16>(t.bias));
        build(6);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), 4096 + 100 + 3);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_Y), t.want_y);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_DEPTH), t.want_key);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_Z), t.want_z);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SPRITE_OFFSET), 6 * 8);
        const std::vector<wk_depth_entry> l = depth_list();
        ASSERT_EQ(l.size(), t.listed ? 1u : 0u);
        if (t.listed) {
            EXPECT_EQ(l[0].ref, 0x8000);
            EXPECT_EQ(l[0].key, t.want_key);
        }
        // Pieces from the camera-relative position, the last linked 0xFF.
        EXPECT_EQ(entry_at(6), (entry{150, 0x05, 0, 0x0102, 200}));
        EXPECT_EQ(entry_at(7), (entry{166, 0x00, 0xFF, 0x0106, 208}));
        ASSERT_EQ(g_told.size(), 1u);
        EXPECT_EQ(g_told[0], (std::pair<u32, u32>{s, 8 * 8}));
        g_told.clear();
    }
}

TEST_F(ObjSprites, NoFrameAndFirstDrawAfterACull) {
    const u32 d = type_with(4, {{0, 0, 0, 0, 0}});
    u32 s = kept(0, d, 200, 150, 150, 50);
    mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
    build();
    EXPECT_EQ(mem_rs16(s + OBJ_SLOT_DEPTH), -1);
    EXPECT_TRUE(depth_list().empty());
    EXPECT_EQ(used(), 0u);
    // Drawn once it has a frame: listed once, then kept without a new entry.
    for (int frame = 0; frame < 3; frame++) {
        mem_w16(s + OBJ_SLOT_SCREEN_X, 0x8000 | 200);
        mem_w16(s + OBJ_SLOT_SCREEN_Y, 150);
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0);
        build();
        EXPECT_EQ(depth_list().size(), frame == 0 ? 1u : 0u) << frame;
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_DEPTH), 100);
    }
    // A slot the update did not keep is left alone.
    s = kept(1, d, 200, 150, 150, 50);
    mem_w16(s + OBJ_SLOT_SCREEN_X, 200);
    build();
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), 200);
}

TEST_F(ObjSprites, ClippingOutsideTheViewBox) {
    // Four pieces of one cell; the object outside its view box (Y0 negative: Y is |Y0|).
    struct clip_case {
        const char *what;
        u16 x0;
        s16 y0;
        int margin;
        u32 want_pieces;
    };
    const std::vector<wk_piece> row{
        {0, 0, 0, 0, 1}, {8, 0, 0, 0, 1}, {8, 0, 0, 0, 1}, {8, 0, 0, 0, 1}};
    const clip_case cases[] = {
        {"inside the view", 200, -200, 0, 4},
        {"the left two wholly left of 128", 105, -200, 0, 2}, // X 105, 113, 121, 129
        {"the same with a margin of 16", 105, -200, 16, 4},
        {"right of 447", 432, -200, 0, 2}, // X 432, 440, 448, 456
        {"above 128", 200, -120, 0, 0},
        {"below 351", 200, -352, 0, 0},
        {"inside its view box: no tests", 600, 600, 0, 4},
    };
    for (const clip_case &t : cases) {
        SCOPED_TRACE(t.what);
        port_calls_set_answer_for_test("port_wide_extra", t.margin);
        const u32 s = kept(0, type_with(4, row), t.x0, t.y0, 150, 50, 0, 0x0100, 9);
        build();
        EXPECT_EQ(used(), t.want_pieces);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_DEPTH), t.want_pieces ? 100 : -1);
        if (t.want_pieces) {
            EXPECT_EQ(entry_at(t.want_pieces - 1).link, 0xFF);
        }
        // Skipped pieces still step the tiles.
        if (t.want_pieces == 2) {
            EXPECT_EQ(entry_at(1).attr, t.x0 == 105 ? 0x0104 : 0x0102);
        }
    }
}

TEST_F(ObjSprites, MirroredStepsAndTheClippedPieceBudget) {
    const std::vector<wk_piece> two{{4, -4, 0, 0, 0}, {8, -8, 0, 0, 0}};
    const u32 d = type_with(4, two);
    kept(0, d, 200, 150, 150, 50, 0, 0x0900);
    build();
    EXPECT_EQ(entry_at(0).x, 196);
    EXPECT_EQ(entry_at(1).x, 188);
    EXPECT_EQ(entry_at(1).attr, 0x0900);

    // Mirrored objects outside their view box count their pieces: past 63 the building ends,
    // and the later slots keep this frame's camera-relative position.
    const u32 wide = type_with(8, std::vector<wk_piece>(20, wk_piece{0, 0, 0, 0, 0}));
    for (u32 k = 0; k < 6; k++) kept(k, wide, 200, -200, 150, 50, 0, 0x0800);
    build();
    EXPECT_EQ(used(), 80u); // four objects: 20, 40, 60, 80 > 63 stops the fifth
    EXPECT_EQ(gv_rd(GV_obj_sprite_clipped), 80u);
    EXPECT_EQ(gv_rd(GV_obj_sprite_objects), 5u);
    EXPECT_EQ(mem_r16(gt_at(GT_obj_slot, 4) + OBJ_SLOT_SCREEN_X), 4096 + 100 + 3);
    EXPECT_EQ(mem_r16(gt_at(GT_obj_slot, 5) + OBJ_SLOT_SCREEN_X), 0x8000 | 200);
    // With margins the budget is 127.
    for (u32 k = 0; k < 6; k++) kept(k, wide, 200, -200, 150, 50, 0, 0x0800);
    port_calls_set_answer_for_test("port_wide_extra", 8);
    build();
    EXPECT_EQ(used(), 120u);
}

TEST_F(ObjSprites, MarginObjectsComeLast) {
    const u32 d = type_with(4, {{0, 0, 0, 0, 0}});
    for (u32 k = 0; k < 4; k++) kept(k, d, static_cast<u16>(200 + k), 150, 150, 50);
    g_port_calls.port_obj_margin = margin_of;
    g_margin_slots = 0b0101;
    port_calls_set_answer_for_test("port_wide_extra", 32);
    build();
    ASSERT_EQ(used(), 4u);
    const u16 want_x[4] = {201, 203, 200, 202};
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(entry_at(i).x, want_x[i]) << i;
    // Without margins one pass in slot order, whatever the margin answer.
    for (u32 k = 0; k < 4; k++) kept(k, d, static_cast<u16>(200 + k), 150, 150, 50);
    port_calls_set_answer_for_test("port_wide_extra", 0);
    build();
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(entry_at(i).x, 200 + i) << i;
}

TEST_F(ObjSprites, TheFullTable) {
    const u32 d = type_with(4, std::vector<wk_piece>(5, wk_piece{0, 0, 0, 0, 0}));
    for (u32 k = 0; k < 3; k++) kept(k, d, 200, 150, 150, 50);
    build(124);
    // The first object gets entries 124 to 126; the second starts at 127 and is not drawn.
    EXPECT_EQ(used(), 127u);
    EXPECT_EQ(entry_at(126).link, 0xFF);
    EXPECT_EQ(mem_rs16(gt_at(GT_obj_slot, 0) + OBJ_SLOT_DEPTH), 100);
    EXPECT_EQ(mem_rs16(gt_at(GT_obj_slot, 1) + OBJ_SLOT_DEPTH), -1);
    EXPECT_EQ(mem_rs16(gt_at(GT_obj_slot, 2) + OBJ_SLOT_DEPTH), -1);
    EXPECT_EQ(depth_list().size(), 1u);
}

// --- A synthetic act through the sprite building and the two conversions ------------------

void build_act(void) {
    // The hero in the world (a positive depth key) and in the draw order as his set-up leaves
    // it (his entry alone), so that the order keeps him and his collision walk finds him.
    mem_w16(GT_player_rec.addr + PLAYER_REC_X, 0x0100);
    mem_w16(GT_player_rec.addr + PLAYER_REC_Y, 0x0100);
    gv_wr(GV_draw_order_ptr, GT_draw_order.addr);
    mem_w16(GT_draw_order.addr, 1);
    gv_wr(GV_draw_order_last, 0);
    mem_w16(GT_player_rec.addr + PLAYER_REC_DEPTH, 0x0100);
    const u16 codes[] = {0, 76, 80, 112, 168, 44, 72, 56, 176};
    const std::vector<u16> loop = {0, 4, 8, 4, 0x8000, 8};
    for (u32 cell : {0x06089C6Cu, 0x06089C70u, 0x06089C08u, 0x06089B58u, 0x06089B38u, 0x06089C58u,
                     0x06089C00u, 0x06089C1Cu})
        wk_anim(cell, loop);
    wk_anim(0x06089BBCu, {0, 4, 8, 0, 4, 0, 8});
    wk_anim(0x06089C40u, std::vector<u16>(20, 4));
    for (u16 code : codes) {
        wk_desc d;
        d.keep_x = 0x300;
        d.keep_y = 0x300;
        d.proj_x = static_cast<s16>(code % 16);
        d.frames.assign(3, wk_frame{});
        d.frames[1].pieces = {{0, 0, 0, 0x05, 2}, {16, -16, 0, 0x05, 4}};
        d.frames[2].pieces = {{-8, 8, -8, 0x0F, 1}, {8, -8, 16, 0x00, 16}, {8, -8, 0, 0x01, 1}};
        wk_type(code, d);
    }
    for (u32 cy = 0; cy < 32; cy++)
        for (u32 cx = 0; cx < 32; cx++) wk_floor(cx, cy, static_cast<u8>(cx + cy), (cx * 7) & 0xFF);
    for (u32 k = 0; k < 80; k++) {
        wk_obj o;
        o.type = codes[k % std::size(codes)];
        o.x = static_cast<s32>((200 + 9 * k) << 16);
        o.y = static_cast<s32>((180 + 23 * (k % 9)) << 16);
        o.z = static_cast<s32>((k % 5) << 16);
        o.reload = static_cast<u8>(k % 4);
        o.attr = static_cast<u16>((k & 1 ? 0x0800 : 0) | (k % 4) << 13 | (0x100 + 8 * k));
        o.params[0] = static_cast<u16>(k & 1);
        wk_slot(k, o);
    }
    G_Obj_InitScreenPos();
    gv_wr(GV_draw_order_ptr, GT_draw_order.addr);
    gv_wr(GV_draw_order_last, 0);
    mem_w16(GT_draw_order.addr, DRAW_REF_PLAYER);
    mem_w16(GT_player_rec.addr + PLAYER_REC_DEPTH, 300);
    for (u32 i = 0; i < 5; i++) mem_w16(gt_at(GT_hud_bird_heights, i), 0x01AD);
    gv_wr(GV_bird_spawn_offset, 8);
}

// Each frame: the act frame (and its sprite building), then the frame end's conversions and
// the end command; the hash of the chain and the command list.
std::vector<u64> run_act(u32 frames) {
    std::vector<u64> hashes;
    for (u32 f = 0; f < frames; f++) {
        if (f % 50 == 0) wk_camera(static_cast<u16>(4096 - 250 + f), static_cast<u16>(40 + f / 8));
        wk_run(1, static_cast<u16>(f), {});
        gv_wr(GV_spe_cmd_count, 2);
        G_Kor_SpriteChainToSpe(0);
        G_Kor_SpriteChainToSpe(1);
        G_Spe_EndCommandList();
        u64 h = TU_FNV64_SEED;
        h = tu_fnv_mem(h, GT_sprite_chain.addr, GT_sprite_chain.count * 2);
        h = tu_fnv_mem(h, GT_spe_cmd_list.addr + 64, 32 * (gv_rd(GV_spe_cmd_count) - 2));
        hashes.push_back(h);
    }
    return hashes;
}

TEST_F(ObjSprites, SyntheticActIsDeterministicAndKeepsItsPicture) {
    build_act();
    const std::vector<u64> first = run_act(300);
    const u32 cmds_last = gv_rd(GV_spe_cmd_count);
    const s16 order_last = static_cast<s16>(gv_rd(GV_draw_order_last));
    wk_reset();
    g_port_calls.port_pel_obj_sprites = told;
    build_act();
    const std::vector<u64> second = run_act(300);
    ASSERT_EQ(first.size(), 300u);
    EXPECT_EQ(first, second);
    EXPECT_NE(first.front(), first.back());
    // The last frame drew objects in depth order, each record's pieces from the chain.
    EXPECT_GT(cmds_last, 40u);
    EXPECT_GT(order_last, 8);
    // The last frame's chain and commands, as recorded (the hero's entry in the order).
    EXPECT_EQ(first.back(), 0xd2808a7eae55a488ull) << std::hex << first.back();
}

} // namespace
