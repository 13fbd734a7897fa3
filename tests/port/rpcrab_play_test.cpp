// The crab on the playable level with the extended edition on: the fix-up row of act 4 puts
// a crab in slot 28 (moved beside the hero, the kit's level being small), the act start
// places it with its own descriptor, and whole act frames make it walk, turn and, struck, turn
// into an explosion freeing a bird the locator then points at. Two runs give the same frame
// hashes, with the older look's art list filled by the real registry and with none.
#include "tests/port/rp_rig.h"
#include "tests/support/test_util.h"

#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/objects/objects.h"
#include "game/records/obj_slot.h"
#include "game/objects/sprobj.h"
#include "pelmora/pel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u32 CRAB_SLOT = 28;
constexpr s16 CRAB_X = 560;

struct run_result {
    std::vector<u64> hashes;
    std::vector<s16> ys;
    int turns = 0;
    u16 type_after = 0;
    u32 target = 0;
    int target_kind = 0;
};

run_result play(bool pel_art) {
    wk_playable();
    wk_enemy_tables();
    options_reset_for_test();
    rp_reset_for_test();
    rp_progress_reset_for_test();
    rp_set_game(1);
    port_below_calls &below = *port_below_calls_for_test();
    below.pel_gfx_art_add = pel_art ? pel_gfx_art_add : nullptr;
    below.pel_gfx_art_clear = pel_art ? pel_gfx_art_clear : nullptr;
    rpcrab_reset_for_test();
    pel_gfx_art_clear();
    // The act load of progress 4: the row fills slot 28; it is moved into the kit's level.
    gv_wr(GV_progress_step, 4);
    port_rp_level_fixups();
    const u32 s = gt_at(GT_obj_slot, CRAB_SLOT);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_TYPE), 452);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ATTR) & 0x0800, 0x0800) << "it walks along Y";
    mem_w16(s + OBJ_SLOT_X, static_cast<u16>(CRAB_X));
    mem_w16(s + OBJ_SLOT_Z, static_cast<u16>(level_floor_height(static_cast<u16>(CRAB_X),
                                                                mem_r16(s + OBJ_SLOT_Y))));
    // The hero and the camera beside it.
    const s16 hx = 470, hy = 700;
    mem_w16(P + PLAYER_REC_X, static_cast<u16>(hx));
    mem_w16(P + PLAYER_REC_Y, static_cast<u16>(hy));
    const s16 hz = level_floor_height(static_cast<u16>(hx), static_cast<u16>(hy));
    mem_w16(P + PLAYER_REC_Z, static_cast<u16>(hz));
    mem_w16(GT_camera_rec.addr, static_cast<u16>(hx - hy + 4096 - 160));
    mem_w16(GT_camera_rec.addr + 2, static_cast<u16>((hx + hy) / 2 - hz - 124));
    G_Obj_InitScreenPos();
    EXPECT_EQ(mem_r32(s + OBJ_SLOT_DESC), 0x002E4040u);
    EXPECT_EQ(pel_gfx_art_add(0, 0, nullptr), pel_art ? 12 : 0) << "its frames registered";

    run_result r;
    u16 dir = mem_r16(s + OBJ_SLOT_PARAMS + 4);
    for (int f = 0; f < 480; f++) {
        if (f == 300) mem_w8(s + OBJ_SLOT_HIT, static_cast<u8>(mem_r8(s + OBJ_SLOT_HIT) | 1u));
        const u32 n = wk_play_frame(0xFF);
        r.hashes.push_back(tu_fnv_mem(TU_FNV64_SEED, GT_spe_cmd_list.addr, 32 * n));
        if (f < 300) {
            r.ys.push_back(mem_rs16(s + OBJ_SLOT_Y));
            if (mem_r16(s + OBJ_SLOT_PARAMS + 4) != dir) r.turns++;
            dir = mem_r16(s + OBJ_SLOT_PARAMS + 4);
        }
    }
    r.type_after = mem_r16(s + OBJ_SLOT_TYPE);
    r.target = rp_locator_target();
    if (r.target) r.target_kind = mem_r8(r.target + SPROBJ_KIND);
    port_below_reset_for_test(1);
    rpcrab_reset_for_test();
    return r;
}

TEST(RpCrabPlay, WalksTurnsIsDestroyedAndTheLocatorFindsItsBird) {
    for (bool pel_art : {true, false}) {
        SCOPED_TRACE(pel_art ? "older look's art registered" : "no art list");
        const run_result a = play(pel_art);
        const run_result b = play(pel_art);
        EXPECT_EQ(a.hashes, b.hashes);
        s16 lo = 32767, hi = -32768;
        for (s16 y : a.ys) {
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
        EXPECT_GE(lo, 683);
        EXPECT_LE(hi, 747);
        EXPECT_GT(hi - lo, 10) << "it walked";
        EXPECT_GE(a.turns, 2);
        EXPECT_EQ(a.type_after, 44) << "an explosion, then whatever the explosion leaves";
        EXPECT_NE(a.target, 0u) << "the locator points at the freed bird";
        EXPECT_GE(a.target_kind, 1);
        EXPECT_LE(a.target_kind, 4);
    }
}

} // namespace
