// A rig for the gimmicks, the goal ring and the items: the enemies' rig (fresh image, logged
// destructions, templates) with the hero's record at hand, every frame divider chosen per
// frame, and flat animation tables (frame 0 everywhere) behind the gimmicks' longs.
#pragma once

#include "game/records/move_surface.h"
#include "game/records/player_rec.h"
#include "game/records/gvars.h"
#include "tests/game/program/enemy_rig.h"

#include <initializer_list>

namespace gimmick_rig {

using namespace enemy_rig;

// The hero at (x, z, y), standing (fractions 0).
inline void hero_at(s16 x, s16 z, s16 y) {
    wk_pw32(PLAYER_REC_X, static_cast<u32>(static_cast<u16>(x)) << 16);
    wk_pw32(PLAYER_REC_Z, static_cast<u32>(static_cast<u16>(z)) << 16);
    wk_pw32(PLAYER_REC_Y, static_cast<u32>(static_cast<u16>(y)) << 16);
    wk_pw16(PLAYER_REC_GROUND, 1);
}
inline u32 surface(u32 k) {
    return GT_move_surface.addr + MOVE_SURFACE_SIZE * k;
}

class GimmickRig : public EnemyRig {
  public:
    void SetUp() override {
        EnemyRig::SetUp();
        mem_fill(GT_player_rec.addr, 0, PLAYER_REC_SIZE);
        // Far off, so that no platform lies beyond him (no depth-bias requests).
        hero_at(0x7000, 0x7000, 0x7000);
        // Flat animation tables for the gimmicks' longs.
        std::vector<u16> flat(0x200, 0);
        for (u32 index : {16u, 18u, 19u, 21u, 52u, 53u, 54u, 56u, 59u, 63u, 64u, 65u, 69u, 70u, 73u,
                          74u, 75u, 76u})
            wk_anim(obj_table_ptr(index), flat);
        dividers_all(1);
    }
    // Every divider word at v (0: each is on its frame).
    static void dividers_all(u16 v) {
        for (u32 k = 1; k < GT_frame_dividers.count; k++) mem_w16(gt_at(GT_frame_dividers, k), v);
    }
    // One frame of fn with the tick word as given, the sound request cleared first.
    static void step(void (*fn)(void), int tick = 0) {
        mem_w16(TICK, static_cast<u16>(tick));
        reg_set_l(reg_cell_b(7), GT_vdp_dma_queue.addr);
        gv_wr(GV_vdp_queue_offset, 0);
        gv_wr(GV_dma_words_queued, 0);
        mem_w16(GT_sound_request.addr, 0);
        fn();
    }
    // The slot of slot k as the current object again.
    static u32 again(u32 k) {
        const u32 s = gt_at(GT_obj_slot, k);
        mem_w32(CUR, s);
        return s;
    }
};

} // namespace gimmick_rig
