// The level-object runtime: the type dispatch, the per-frame update's keep-alive and view-box
// tests, timers and protocol cells, the act-start set-up, the effect-sprite hand-out, and a
// whole synthetic act run twice.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/program/xlat_table.h"
#include "game/objects/objects.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "game/records/move_surface.h"
#include "game/records/obj_slot.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <utility>
#include <vector>

namespace {

// --- A table whose chosen routines log their address and the protocol state -------------

struct call {
    u32 addr;
    u32 slot;
    u16 tick, entry_type, type_word;
};
std::vector<call> g_calls;
std::vector<u32> g_logged_addrs;
void (*g_on_call)(u32 addr);

template <std::size_t K>
void logged(void) {
    const u32 a = g_logged_addrs[K];
    g_calls.push_back(
        {a, reg_l(reg_cell_b(0)), reg_w(reg_cell(1)), reg_w(reg_cell(0)), reg_w(reg_cell(5))});
    if (g_on_call) g_on_call(a);
}
template <std::size_t... K>
constexpr std::array<xlat_host_fn, sizeof...(K)> logged_fns(std::index_sequence<K...>) {
    return {logged<K>...};
}
constexpr auto k_logged = logged_fns(std::make_index_sequence<128>());

// Port hooks the dispatch calls, logged under pseudo addresses.
constexpr u32 LOG_SHADOW_CELL = 1, LOG_CRAB = 2;
void log_shadow_cell(void) {
    g_calls.push_back({LOG_SHADOW_CELL, 0, 0, 0, 0});
}
void log_crab(void) {
    g_calls.push_back({LOG_CRAB, 0, 0, 0, 0});
}

void install_logging(const std::vector<u32> &addrs) {
    static std::vector<xlat_entry> table;
    table.assign(g_xlat_game_table, g_xlat_game_table + g_xlat_game_table_count);
    g_logged_addrs = addrs;
    ASSERT_LE(addrs.size(), k_logged.size());
    for (u32 k = 0; k < addrs.size(); k++) {
        bool found = false;
        for (xlat_entry &e : table)
            if (e.addr == addrs[k]) {
                e = {addrs[k], k_logged[k], nullptr};
                found = true;
            }
        ASSERT_TRUE(found) << std::hex << addrs[k];
    }
    xlat_set_table(table.data(), static_cast<u32>(table.size()));
    obj_dispatch_resolve();
}

// The handlers by type code, as the game's dispatch table lists them.
struct handler_row {
    u32 addr;
    std::vector<u16> codes;
};
const std::vector<handler_row> &dispatch_rows(void) {
    static const std::vector<handler_row> rows = {
        {0x0604284C, {0, 32, 40, 128, 164, 216, 220, 232, 284, 392, 408, 424}}, // draw only
        {0x060432BC, {4}},
        {0x06043A4C, {8}},
        {0x06043048, {12}},
        {0x06042DDC, {16}},
        {0x06042EAC, {20}},
        {0x060428E0, {24}},
        {0x06042B5C, {28}},
        {0x06042898, {36}},
        {0x0604277C, {44}},
        {0x060427E4, {48}},
        {0x06043BDC, {52}},
        {0x06041AC8, {56}},
        {0x060424A4, {60}},
        {0x06042240, {64}},
        {0x06041B44, {68}},
        {0x06042EF0, {72}},
        {0x06042FC8, {76}},
        {0x06043008, {80}},
        {0x06041D90, {84}},
        {0x06042020, {88}},
        {0x060419A0, {92}},
        {0x06041458, {96, 260, 332}},
        {0x060411B0, {100}},
        {0x060410F8, {104}},
        {0x06040F4C, {108}},
        {0x06041078, {112}},
        {0x06040FCC, {116}},
        {0x06040C1C, {120}},
        {0x06040230, {124}},
        {0x060401B0, {132}},
        {0x060400BC, {136}},
        {0x060429C4, {140}},
        {0x06042D04, {144}},
        {0x0603FE90, {148, 268, 324, 380}},
        {0x06040700, {152, 296}},
        {0x0603FD70, {156}},
        {0x0603FBA4, {160}},
        {0x0603F904, {168, 208, 320}},
        {0x0603F828, {172}},
        {0x06042864, {176, 180, 188, 244, 304, 360, 364, 368}},
        {0x0603F660, {184}},
        {0x0603F57C, {192}},
        {0x0603F1C8, {196}},
        {0x0603F224, {200}},
        {0x06042D4C, {204}},
        {0x06041D08, {212}},
        {0x0603EF98, {224}},
        {0x0603F9D4, {228}},
        {0x0603EE88, {236}},
        {0x0603EBD8, {240}},
        {0x0603E924, {248}},
        {0x0603E730, {252}},
        {0x06041898, {256}},
        {0x0603E620, {264, 328}},
        {0x06042D94, {272}},
        {0x0603FAD4, {276}},
        {0x06040214, {280}},
        {0x0603FA84, {288}},
        {0x06040A34, {300}},
        {0x0603E9AC, {308}},
        {0x0603EA10, {312}},
        {0x0603F970, {316}},
        {0x0603E504, {336}},
        {0x0603DFF0, {340}},
        {0x0603E25C, {344}},
        {0x0603E0E8, {348}},
        {0x0603E198, {352}},
        {0x0603DED4, {356}},
        {0x0604287C, {372, 432}},
        {0x0603DAFC, {376}},
        {0x0603DD28, {384}},
        {0x060410B8, {388}},
        {0x06040578, {396}},
        {0x0603E0A8, {400}},
        {0x0603E030, {404}},
        {0x0603ECC0, {412}},
        {0x0603DA3C, {416}},
        {0x0603DABC, {420}},
        {0x0603DA7C, {428}},
        {0x0603D9FC, {436}},
        {0x0603D9BC, {440}},
        {0x0603D890, {444}},
        {0x0603D6F4, {448}},
    };
    return rows;
}

class ObjRuntime : public ::testing::Test {
  protected:
    void SetUp() override {
        wk_reset();
        g_calls.clear();
        g_on_call = nullptr;
    }
    void TearDown() override {
        g_on_call = nullptr;
        port_calls_reset_for_test();
        frame_reset_for_test();
        xlat_reset_for_test();
    }
    void dispatch(u16 code) {
        reg_set_w(reg_cell(5), code);
        G_ObjTypeJumpTable();
    }
};

TEST_F(ObjRuntime, DispatchFollowsTheCodeTable) {
    std::vector<u32> addrs;
    std::vector<u32> expected(464, 0); // by code: the routine, 0 for none
    for (const handler_row &r : dispatch_rows()) {
        addrs.push_back(r.addr);
        for (u16 c : r.codes) {
            ASSERT_EQ(expected[c], 0u) << c;
            expected[c] = r.addr;
        }
    }
    install_logging(addrs);
    g_port_calls.port_rp_shadow_cell = log_shadow_cell;
    g_port_calls.port_rp_crab = log_crab;

    u32 handled = 0;
    for (u32 code = 0; code < 464; code++) {
        SCOPED_TRACE(code);
        g_calls.clear();
        dispatch(static_cast<u16>(code));
        std::vector<u32> got;
        for (const call &c : g_calls) got.push_back(c.addr);
        std::vector<u32> want;
        if (code == 292)
            want = {LOG_SHADOW_CELL, 0x0604284C};
        else if (code == 452)
            want = {LOG_CRAB};
        else if (expected[code])
            want = {expected[code]};
        EXPECT_EQ(got, want);
        handled += !want.empty();
    }
    EXPECT_EQ(handled, 114u);
    // Codes off the table do nothing, whatever their neighbours are.
    for (u16 code : {2, 358, 460, 0xFFFC, 0x8000}) {
        g_calls.clear();
        dispatch(code);
        EXPECT_TRUE(g_calls.empty()) << code;
    }
    // Index0 dispatches the draw-only handler whatever the type word held.
    g_calls.clear();
    reg_set_w(reg_cell(5), 96);
    G_ObjTypeJumpTable_Index0();
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].addr, 0x0604284Cu);
    EXPECT_EQ(reg_w(reg_cell(5)), 0);
}

// A descriptor for the update's tests: keep-alive 100 x 80, projection offsets (10, 20), a
// view box from (5, 6) of 50 x 40.
wk_desc box_desc(void) {
    wk_desc d;
    d.keep_x = 100;
    d.keep_y = 80;
    d.proj_x = 10;
    d.proj_y = 20;
    d.view_x = 5;
    d.view_w = 50;
    d.view_y = 6;
    d.view_h = 40;
    return d;
}

constexpr u16 CAM_X = 1000, CAM_Y = 500;
constexpr u16 CODE_LOGGED = 2 * 4; // a type whose handler the tests log

// Slot k placed at camera-relative (rel_x, rel_y) with descriptor d, everything else empty.
u32 place(u32 k, u32 d, s16 rel_x, s16 rel_y, u8 reload = 0, s8 timer = 0) {
    wk_obj o;
    o.type = CODE_LOGGED;
    o.reload = reload;
    o.timer = timer;
    const u32 s = wk_slot(k, o);
    mem_w32(s + OBJ_SLOT_DESC, d);
    mem_w16(s + OBJ_SLOT_SCREEN_X, static_cast<u16>(CAM_X + rel_x));
    mem_w16(s + OBJ_SLOT_SCREEN_Y, static_cast<u16>(CAM_Y + rel_y));
    return s;
}

TEST_F(ObjRuntime, KeepAliveAndViewBoxEdges) {
    const u32 d = wk_type(CODE_LOGGED, box_desc());
    install_logging({0x06043A4C}); // code 8's handler
    wk_camera(CAM_X, CAM_Y);
    struct edge {
        s16 rel_x, rel_y;
        bool kept, inside;
    };
    const edge cases[] = {
        {20, 20, true, true},    // well inside
        {0, 20, true, false},    // kept, left of the box (0 - 5 wraps above the width)
        {100, 20, true, false},  // the X keep-alive edge keeps
        {101, 20, false, false}, // one past it culls
        {-1, 20, false, false},  // 65535 unsigned culls
        {20, 0, true, false},    // above the box
        {20, 80, true, false},   // the Y keep-alive edge keeps
        {20, 81, false, false},  {20, -1, false, false},
        {55, 20, true, true},  // the box's X edge (5 + 50) is inside
        {56, 20, true, false}, // one past it is outside
        {20, 45, true, true},  // the last line inside the box
        {20, 46, true, false}, // the box's Y edge (6 + 40) is outside
    };
    for (u32 i = 0; i < std::size(cases); i++) place(i, d, cases[i].rel_x, cases[i].rel_y);
    G_Obj_UpdateAll();
    u32 handled = 0;
    for (u32 i = 0; i < std::size(cases); i++) {
        const edge &c = cases[i];
        SCOPED_TRACE(testing::Message() << "relX " << c.rel_x << " relY " << c.rel_y);
        const u32 s = gt_at(GT_obj_slot, i);
        if (!c.kept) {
            EXPECT_EQ(mem_rs16(s + OBJ_SLOT_DEPTH), -1);
            EXPECT_EQ(mem_rs16(s + OBJ_SLOT_FRAME_SHOWN), -1);
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), static_cast<u16>(CAM_X + c.rel_x));
            continue;
        }
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), static_cast<u16>((c.rel_x - 10 + 128) | 0x8000));
        const s16 y = static_cast<s16>(c.rel_y - 20 + 128);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_SCREEN_Y), c.inside ? y : -y);
        ASSERT_LT(handled, g_calls.size());
        EXPECT_EQ(g_calls[handled].slot, s);
        handled++;
    }
    EXPECT_EQ(handled, g_calls.size());
}

TEST_F(ObjRuntime, TimerTicksEveryReloadPlusOneKeptFrames) {
    const u32 d = wk_type(CODE_LOGGED, box_desc());
    install_logging({0x06043A4C});
    wk_camera(CAM_X, CAM_Y);
    struct timer_case {
        u8 reload;
        s8 timer;
        const char *ticks; // per frame
    };
    const timer_case cases[] = {
        {0, 0, "111111"}, {2, 0, "100100"}, {2, 2, "001001"}, {1, 5, "000001"}};
    for (u32 i = 0; i < std::size(cases); i++) place(i, d, 20, 20, cases[i].reload, cases[i].timer);
    std::vector<std::string> ticks(std::size(cases));
    for (int f = 0; f < 6; f++) {
        g_calls.clear();
        G_Obj_UpdateAll();
        ASSERT_EQ(g_calls.size(), std::size(cases));
        for (u32 i = 0; i < std::size(cases); i++) {
            EXPECT_EQ(g_calls[i].entry_type, CODE_LOGGED);
            EXPECT_EQ(g_calls[i].type_word, CODE_LOGGED);
            ticks[i] += g_calls[i].tick ? '1' : '0';
            // Back to the world position for the next frame, as the sprite building does.
            place(i, d, 20, 20, cases[i].reload,
                  mem_rs8(gt_at(GT_obj_slot, i) + OBJ_SLOT_ANIM_TIMER));
        }
    }
    for (u32 i = 0; i < std::size(cases); i++) EXPECT_EQ(ticks[i], cases[i].ticks) << i;

    // A culled slot's timer stands still.
    const u32 s = place(0, d, 200, 20, 3, 2);
    G_Obj_UpdateAll();
    EXPECT_EQ(mem_rs8(s + OBJ_SLOT_ANIM_TIMER), 2);
}

TEST_F(ObjRuntime, HandlersSeeTheProtocolAndGetTheCameraBack) {
    const u32 d = wk_type(CODE_LOGGED, box_desc());
    install_logging({0x06043A4C});
    wk_camera(CAM_X, CAM_Y);
    const u32 a = place(3, d, 20, 30);
    const u32 b = place(40, d, 30, 40);
    const u32 sp = mem_r32(REG_CELLS_SP);
    g_on_call = [](u32) {
        reg_set_w(reg_cell_b(9), 0x1234); // a handler may overwrite the camera words
        reg_set_w(reg_cell_b(13), 0x5678);
    };
    G_Obj_UpdateAll();
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].slot, a);
    EXPECT_EQ(g_calls[1].slot, b);
    // The second slot still saw the right camera: its position came out right.
    EXPECT_EQ(mem_r16(b + OBJ_SLOT_SCREEN_X), static_cast<u16>((30 - 10 + 128) | 0x8000));
    EXPECT_EQ(reg_w(reg_cell_b(9)), CAM_X);
    EXPECT_EQ(reg_w(reg_cell_b(13)), CAM_Y);
    EXPECT_EQ(mem_r32(REG_CELLS_SP), sp);
    // The view-box words of the last slot: relative position less the box offsets.
    EXPECT_EQ(reg_sw(reg_cell_b(2)), 30 - 5);
    EXPECT_EQ(reg_sw(reg_cell_b(3)), 40 - 6);
    EXPECT_EQ(reg_l(reg_cell_b(1)), d + 16);
    EXPECT_EQ(reg_l(reg_cell_b(7)), GT_vdp_dma_queue.addr);
}

TEST_F(ObjRuntime, SlotEmptiedByItsHandlerIsSkippedFromTheNextFrame) {
    const u32 d = wk_type(CODE_LOGGED, box_desc());
    install_logging({0x06043A4C});
    wk_camera(CAM_X, CAM_Y);
    place(0, d, 20, 20);
    const u32 b = place(1, d, 20, 20);
    g_on_call = [](u32) {
        const u32 s = reg_l(reg_cell_b(0));
        if (s == gt_at(GT_obj_slot, 0)) mem_w16(s + OBJ_SLOT_SCREEN_X, 0);
    };
    G_Obj_UpdateAll();
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].slot, b);
    g_calls.clear();
    place(1, d, 20, 20);
    G_Obj_UpdateAll();
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].slot, b);
}

TEST_F(ObjRuntime, SurfacesAge) {
    const u32 r0 = gt_at(GT_move_surface, 0), r5 = gt_at(GT_move_surface, 5);
    mem_w16(r0 + MOVE_SURFACE_X, 300);
    mem_w16(r0 + MOVE_SURFACE_Z, 40);
    mem_w16(r0 + MOVE_SURFACE_Y, 500);
    mem_w16(r5 + MOVE_SURFACE_PREV_X, 7); // a culled platform's last position stays
    mem_w16(r5 + MOVE_SURFACE_PREV_Z, 8);
    mem_w16(r5 + MOVE_SURFACE_PREV_Y, 9);
    G_Obj_UpdateAll();
    EXPECT_EQ(mem_r16(r0 + MOVE_SURFACE_X), 0);
    EXPECT_EQ(mem_r16(r0 + MOVE_SURFACE_PREV_X), 300);
    EXPECT_EQ(mem_r16(r0 + MOVE_SURFACE_PREV_Z), 40);
    EXPECT_EQ(mem_r16(r0 + MOVE_SURFACE_PREV_Y), 500);
    EXPECT_EQ(mem_r16(r5 + MOVE_SURFACE_PREV_X), 7);
    EXPECT_EQ(mem_r16(r5 + MOVE_SURFACE_PREV_Z), 8);
    EXPECT_EQ(mem_r16(r5 + MOVE_SURFACE_PREV_Y), 9);
}

// --- Act start ---------------------------------------------------------------------------

TEST_F(ObjRuntime, ActStartSetsDescriptorsAndProjections) {
    wk_desc dd;
    dd.proj_x = -12;
    dd.proj_y = 7;
    const u32 d = wk_type(60, dd);
    const u32 crab_desc = wk_type(0, wk_desc{});
    wk_obj o;
    o.type = 60;
    o.x = 0x00118000; // 17.5
    o.y = 0x00108000; // 16.5
    o.z = 0x00050000;
    const u32 placed = wk_slot(0, o);
    wk_obj empty = o;
    empty.x = 0; // a type code but no X: empty
    const u32 hollow = wk_slot(1, empty);
    mem_w16(hollow + OBJ_SLOT_SCREEN_X, 0x4444);
    wk_obj crab = o;
    crab.type = 452;
    const u32 c = wk_slot(2, crab);
    wk_obj medal = o;
    medal.type = 68;
    const u32 m = wk_slot(3, medal);
    wk_type(68, dd);
    const u32 s61 = wk_slot(61, o), s62 = wk_slot(62, o);
    mem_w16(s62 + OBJ_SLOT_TYPE, 60);

    // The extended edition's answers: the crab's descriptor long, medal 3 already taken.
    static u32 s_crab_long;
    s_crab_long = 0x00260000u;
    mem_w32(s_crab_long, crab_desc);
    g_port_calls.port_rp_crab_desc = []() -> u32 { return s_crab_long; };
    g_port_calls.port_rp_medal_init = []() -> int {
        const u32 s = reg_l(reg_cell_b(11));
        if (mem_r16(s + OBJ_SLOT_TYPE) != 68) return 0;
        mem_w32(s + OBJ_SLOT_X, 0);
        return 1;
    };
    G_Obj_InitScreenPos();

    EXPECT_EQ(mem_r32(placed + OBJ_SLOT_DESC), d);
    // X - Y = 1.0; (X + Y) = 34.0, halved 17; less Z 5, plus the offsets.
    EXPECT_EQ(mem_r16(placed + OBJ_SLOT_SCREEN_X), static_cast<u16>(1 - 12 + 4096));
    EXPECT_EQ(mem_r16(placed + OBJ_SLOT_SCREEN_Y), 17 - 5 + 7);
    EXPECT_EQ(mem_rs16(placed + OBJ_SLOT_FRAME_SHOWN), -1);
    EXPECT_EQ(mem_r16(hollow + OBJ_SLOT_SCREEN_X), 0);
    EXPECT_EQ(mem_r16(hollow + OBJ_SLOT_SCREEN_Y), 0);
    EXPECT_EQ(mem_r32(hollow + OBJ_SLOT_DESC), 0u);
    EXPECT_EQ(mem_r32(c + OBJ_SLOT_DESC), crab_desc);
    EXPECT_EQ(mem_r16(m + OBJ_SLOT_SCREEN_X), 0);
    EXPECT_EQ(mem_r32(m + OBJ_SLOT_X), 0u);
    EXPECT_EQ(mem_r16(gt_at(GT_item_slots_saved, 0)), mem_r16(s61 + OBJ_SLOT_SCREEN_X));
    EXPECT_EQ(mem_r16(gt_at(GT_item_slots_saved, 1)), mem_r16(s62 + OBJ_SLOT_SCREEN_X));
    EXPECT_NE(mem_r16(s61 + OBJ_SLOT_SCREEN_X), 0);
}

TEST_F(ObjRuntime, ActStartWithMissingDataWarnsOnceEach) {
    wk_obj o;
    o.type = 40;
    o.x = 0x00400000;
    for (u32 k = 0; k < 4; k++) wk_slot(k, o);
    // No descriptor for type 40: the entry is 0.
    std::string err = test_stderr_of([] { G_Obj_InitScreenPos(); });
    EXPECT_NE(err.find("has no descriptor"), std::string::npos) << err;
    EXPECT_EQ(err.find("has no descriptor"), err.rfind("has no descriptor"));
    // No type table at all.
    gv_wr(GV_obj_type_table_ptr, 0);
    err = test_stderr_of([] {
        G_Obj_InitScreenPos();
        G_Obj_InitScreenPos();
    });
    EXPECT_NE(err.find("game: data pointer 0x0608A064 is not set"), std::string::npos) << err;
    EXPECT_EQ(err.find("0x0608A064"), err.rfind("0x0608A064"));
    // The objects still run without crashing.
    wk_camera(0, 0);
    G_Obj_UpdateAll();
}

// --- Effect sprites -------------------------------------------------------------------------

TEST_F(ObjRuntime, EffectSpritesAreHandedOutRoundRobin) {
    struct alloc_case {
        u16 cursor;
        u32 offset;
    };
    for (const alloc_case c : {alloc_case{180, 0}, {0, 12}, {168, 180}, {12, 24}}) {
        gv_wr(GV_effect_cursor, c.cursor);
        G_EffectSprite_Alloc();
        EXPECT_EQ(reg_l(reg_cell_b(1)), GT_effect_sprite.addr + c.offset) << c.cursor;
        EXPECT_EQ(gv_rd(GV_effect_cursor), c.offset);
    }
    gv_wr(GV_effect_cursor, 36);
    G_EffectSprite_Alloc();
    const u32 first = reg_l(reg_cell_b(1));
    for (int i = 0; i < 15; i++) {
        G_EffectSprite_Alloc();
        EXPECT_NE(reg_l(reg_cell_b(1)), first);
    }
    G_EffectSprite_Alloc();
    EXPECT_EQ(reg_l(reg_cell_b(1)), first);
}

// --- A whole synthetic act ----------------------------------------------------------------

// 80 slots of the kit's small families over a floor, animated, projected and uploading art.
void build_act(void) {
    // The hero in the world (a positive depth key) and in the draw order as his set-up leaves
    // it (his entry alone), so that the order keeps him and his collision walk finds him.
    mem_w16(GT_player_rec.addr + PLAYER_REC_X, 0x0100);
    mem_w16(GT_player_rec.addr + PLAYER_REC_Y, 0x0100);
    gv_wr(GV_draw_order_ptr, GT_draw_order.addr);
    mem_w16(GT_draw_order.addr, 1);
    gv_wr(GV_draw_order_last, 0);
    mem_w16(GT_player_rec.addr + PLAYER_REC_DEPTH, 0x0100);
    const u16 codes[] = {0, 76, 80, 112, 168, 44, 72, 108, 56, 176, 372, 340, 416};
    const std::vector<u16> loop = {0, 4, 8, 4, 0x8000, 8};
    for (u32 cell : {0x06089C6Cu, 0x06089C70u, 0x06089C08u, 0x06089B58u, 0x06089B38u, 0x06089C58u,
                     0x06089C00u, 0x06089C1Cu})
        wk_anim(cell, loop);
    wk_anim(0x06089BBCu, {0, 4, 8, 0, 4, 0, 8});   // ends at position 10
    wk_anim(0x06089C40u, std::vector<u16>(20, 4)); // ends at 34
    for (u16 code : codes) {
        wk_desc d;
        d.keep_x = 0x300;
        d.keep_y = 0x300;
        d.proj_x = static_cast<s16>(code % 16);
        d.frames.assign(3, wk_frame{});
        d.frames[1].art_words = 64;
        d.frames[2].art_words = 200;
        wk_type(code, d);
    }
    for (u32 cy = 0; cy < 32; cy++)
        for (u32 cx = 0; cx < 32; cx++) wk_floor(cx, cy, static_cast<u8>(cx + cy), (cx * 7) & 0xFF);
    for (u32 k = 0; k < 80; k++) {
        wk_obj o;
        o.type = codes[k % std::size(codes)];
        o.x = static_cast<s32>((200 + 37 * k) << 16);
        o.y = static_cast<s32>((180 + 23 * (k % 9)) << 16);
        o.z = static_cast<s32>((k % 5) << 16);
        o.reload = static_cast<u8>(k % 4);
        o.attr = static_cast<u16>(0x100 + 8 * k);
        // Scenery groups: slot 7 leads, the later ones follow it.
        o.params[0] = o.type == 108 ? (k > 20 ? 52 * 7 : 0) : static_cast<u16>(k & 1);
        wk_slot(k, o);
    }
    G_Obj_InitScreenPos();
}

// The slots, surfaces and effect sprites, and the older console's video memory image where
// the objects' art lands.
std::vector<wk_region> act_regions(void) {
    std::vector<wk_region> r = wk_default_regions();
    r.push_back({0x05C10000u, 0x8000});
    return r;
}

TEST_F(ObjRuntime, SyntheticActRunsTheSameTwice) {
    build_act();
    std::vector<u64> first;
    // The camera sweeps across the act so objects leave and come back.
    for (u32 f = 0; f < 600; f += 50) {
        wk_camera(static_cast<u16>(4096 - 400 + f * 2), static_cast<u16>(f / 4));
        const std::vector<u64> h = wk_run(50, static_cast<u16>(f), act_regions());
        first.insert(first.end(), h.begin(), h.end());
    }
    wk_reset();
    build_act();
    std::vector<u64> second;
    for (u32 f = 0; f < 600; f += 50) {
        wk_camera(static_cast<u16>(4096 - 400 + f * 2), static_cast<u16>(f / 4));
        const std::vector<u64> h = wk_run(50, static_cast<u16>(f), act_regions());
        second.insert(second.end(), h.begin(), h.end());
    }
    ASSERT_EQ(first.size(), 600u);
    EXPECT_EQ(first, second);
    // Objects were handled and their art reached video memory.
    u32 shown = 0;
    for (u32 k = 0; k < 80; k++)
        shown += mem_rs16(gt_at(GT_obj_slot, k) + OBJ_SLOT_FRAME_SHOWN) > 0;
    EXPECT_GT(shown, 0u);
    u32 art = 0;
    for (u32 a = 0; a < 0x8000; a += 2) art += mem_r16(0x05C10000u + a) != 0;
    EXPECT_GT(art, 0u);
    // The act moved: not every frame looks the same.
    EXPECT_NE(first.front(), first.back());
}

TEST_F(ObjRuntime, ActFilesAreWritten) {
    build_act();
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "wk_act_files";
    ASSERT_EQ(wk_write_files(dir.string(), 2, 'B'), 1);
    EXPECT_EQ(std::filesystem::file_size(dir / "LEV2" / "INI2B.BIN"), 0x8000u + 9014u);
    EXPECT_EQ(std::filesystem::file_size(dir / "LEV2" / "MAP2B.BIN"), 0x8000u + 9014u);
    EXPECT_GT(std::filesystem::file_size(dir / "LEV2" / "GFX2B.BIN"), 0x200u);
    std::filesystem::remove_all(dir);
}

} // namespace
