// The enemies on bad input: every table long they read left at 0, parameters out of range, an
// enemy in the last slot. They run and die without leaving the console image, and each unset
// long is named once.
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "host/xlat.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct enemy {
    void (*fn)(void);
    u16 type;
    u32 slot;
    u16 params[6];
};

TEST(EnemyInput, UnsetLongsAndWildParameters) {
    wk_reset();
    const enemy enemies[] = {
        {G_Obj_Mekkit_Simple, 52, 79, {}},
        {G_Obj_Mekkit_Crock, 156, 1, {500, 100, 0x1234, 0, 0, 0}}, // bounds crossed
        {G_Obj_Mekkit_Fish, 92, 2, {0x8000, 0x7FFF, 0, 0, 0, 0}},  // the whole axis
        {G_Obj_PatrolMekkit, 264, 3, {0, 0, 0xFFFF, 0, 0, 0}},     // a bound of width 0
        {G_Obj_AshenkeepPatroller, 172, 4, {0x7FFF, 0x7FFF, 0, 0, 0, 0}},
        {G_Obj_Mekkit_Flitter, 148, 5, {0xFFFF, 0xFFFF, 0x7FF0, 0x7FF0, 0, 0x8000}},
        {G_Obj_Mekkit_Flitter, 380, 6, {0, 0, 0x8000, 0x8000, 1, 0x7FFE}},
        {G_Obj_Mekkit_Charger, 96, 7, {0xFFFF, 0x0001, 0x7FFF, 0xFFFF, 0, 0}},
        {G_Obj_ChaserMekkit, 4, 8, {0x0123, 0x0777, 0x8000, 0x7FFF, 0xFFFF, 0xFFFE}},
        {G_Obj_Mekkit_Octopus, 100, 9, {0x0FFF, 0xFFFF, 0x8000, 0, 0, 0}},
    };
    for (const enemy &e : enemies) {
        wk_obj o;
        o.x = 0x7FF00000;
        o.y = static_cast<s32>(0x80100000u);
        o.z = 0x7FFF0000;
        o.depth = -1;
        o.cls = 2;
        for (int i = 0; i < 6; i++) o.params[i] = e.params[i];
        wk_enemy(e.type, e.slot, o);
    }
    const u32 longs[] = {0x06089C78, 0x06089BE8, 0x06089C18, 0x06089B7C, 0x06089BB4,
                         0x06089BF0, 0x06089FF0, 0x06089A3C, 0x0608A090, 0x0608A094,
                         0x06089A00, 0x060899FC, 0x06089A10};
    for (u32 l : longs) mem_w32(l, 0);
    mem_w16(GT_player_rec.addr + PLAYER_REC_X, 0x7FF0);
    mem_w16(GT_player_rec.addr + PLAYER_REC_Y, 0x8010);

    const std::string err = test_stderr_of([&] {
        for (u32 f = 0; f < 300; f++) {
            for (u32 d = 0; d < 11; d++)
                mem_w16(gt_at(GT_frame_dividers, d), static_cast<u16>(f % (d + 2)));
            for (const enemy &e : enemies) {
                const u32 s = gt_at(GT_obj_slot, e.slot);
                if (mem_r16(s + OBJ_SLOT_TYPE) != e.type) continue; // exploded
                if (f == 299 || f == 150 + e.slot) mem_w8(s + OBJ_SLOT_HIT, 1);
                reg_set_w(reg_cell(1), static_cast<u16>(f & 1));
                reg_set_l(reg_cell_b(0), s);
                reg_set_l(reg_cell_b(7), GT_vdp_dma_queue.addr);
                gv_wr(GV_vdp_queue_offset, 0);
                gv_wr(GV_dma_words_queued, 0);
                e.fn();
            }
        }
    });
    for (const enemy &e : enemies) {
        const u16 t = mem_r16(gt_at(GT_obj_slot, e.slot) + OBJ_SLOT_TYPE);
        if (e.type == 172) continue; // the Ashenkeep patroller cannot be destroyed
        EXPECT_TRUE(t == 44 || t == 48) << e.type << " is " << t;
    }
    // Each long named at most once; the animation longs, the sine table's, the explosions'
    // and the bird template's at least once too.
    for (u32 l : longs) {
        char what[40];
        std::snprintf(what, sizeof what, "data pointer 0x%08X", l);
        size_t n = 0;
        for (size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) n++;
        EXPECT_LE(n, 1u) << what;
        if (l != 0x06089A3C && l != 0x060899FC && l != 0x06089A10) {
            EXPECT_EQ(n, 1u) << what;
        }
    }
    EXPECT_EQ(gv_rd(GV_bird_spawn_offset), 20);
    EXPECT_EQ(gv_rd(GV_creature_list_len), 10);
    port_calls_reset_for_test();
    frame_reset_for_test();
    xlat_reset_for_test();
}

} // namespace
