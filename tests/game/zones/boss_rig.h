// A rig for the boss fights' object handlers: a fresh image with the kit's sine table, one
// slot made the current object with a type of many frames, and one frame of a handler with the
// two-frame divider and the tick word set.
#pragma once

#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "host/regs.h"
#include "tests/support/world_kit.h"

#include <cmath>

inline constexpr u32 BOSS_RIG_DIVIDER_2 = 0x0609809Cu;
inline constexpr u32 BOSS_RIG_FRAMES = 40; // frames 0, 4, ... 156 of every type

inline void boss_rig_reset(void) {
    wk_reset();
    gv_wr(GV_sine_table_ptr, WK_SINE);
}
// The kit's sine entry k (1024 a turn), from its rule.
inline s16 boss_rig_sine(u32 k) {
    return static_cast<s16>(std::lround(16384.0 * std::sin(k * M_PI / 512.0)));
}
// Slot k of type code as placed by o, with its descriptor; its address.
inline u32 boss_rig_slot(u32 k, u16 code, wk_obj o = {}) {
    wk_desc d;
    d.frames.assign(BOSS_RIG_FRAMES, wk_frame{});
    o.type = code;
    const u32 desc = wk_type(code, d);
    const u32 s = wk_slot(k, o);
    mem_w32(s + OBJ_SLOT_DESC, desc);
    return s;
}
// One run of handler fn on the slot at s.
inline void boss_rig_run(void (*fn)(void), u32 s, int divider, int tick) {
    mem_w16(BOSS_RIG_DIVIDER_2, static_cast<u16>(divider));
    reg_set_w(reg_cell(1), static_cast<u16>(tick));
    reg_set_l(reg_cell_b(7), GT_vdp_dma_queue.addr);
    gv_wr(GV_vdp_queue_offset, 0);
    gv_wr(GV_dma_words_queued, 0);
    reg_set_l(reg_cell_b(0), s);
    fn();
}
