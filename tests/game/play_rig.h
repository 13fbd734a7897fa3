// What the scripted runs on the playable level share: the pad that steers the hero to a point
// and jumps near it, the frame hash, the free birds, and the crock that frees a bird of kind 1.
#pragma once

#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/bird_records.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "tests/support/world_kit.h"
#include "tests/support/test_util.h"

#include <cstdlib>
#include <vector>

namespace play_rig {

inline constexpr u8 PAD_NONE = 0xFF;
inline constexpr u8 PAD_JUMP = 0x20;
inline constexpr s32 JUMP_REACH = 28;

inline s32 centre(s32 cell) {
    return 32 * cell + 16;
}

// The frame's hash: the kit's regions, the sprite objects, the birds and the hero.
inline u64 frame_hash(void) {
    u64 h = TU_FNV64_SEED;
    for (const wk_region &g : wk_default_regions()) h = tu_fnv_mem(h, g.addr, g.len);
    h = tu_fnv_mem(h, GT_sprobj.addr, SPROBJ_SIZE * SPROBJ_COUNT);
    h = tu_fnv_mem(h, GT_bird_records.addr, 5 * BIRD_REC_SIZE);
    return tu_fnv_mem(h, GT_player_rec.addr, 168);
}

// The directions toward (x, y), none within 3 units on an axis.
inline u8 toward(s32 x, s32 y) {
    const s32 dx = x - mem_rs16(GT_player_rec.addr + PLAYER_REC_X),
              dy = y - mem_rs16(GT_player_rec.addr + PLAYER_REC_Y);
    u8 pad = PAD_NONE;
    if (dx > 3) pad &= 0xF7;
    if (dx < -3) pad &= 0xFB;
    if (dy > 3) pad &= 0xFD;
    if (dy < -3) pad &= 0xFE;
    return pad;
}

// Runs toward (x, y) and jumps when he is within reach and on the ground (the jump released
// between presses).
inline u8 chase(s32 x, s32 y, bool *jump_held, s32 reach = JUMP_REACH) {
    u8 pad = toward(x, y);
    const s32 dx = x - mem_rs16(GT_player_rec.addr + PLAYER_REC_X),
              dy = y - mem_rs16(GT_player_rec.addr + PLAYER_REC_Y);
    const bool near = std::abs(dx) <= reach && std::abs(dy) <= reach;
    if (near && !*jump_held && mem_r16(GT_player_rec.addr + PLAYER_REC_ACTION) == 0) {
        pad &= static_cast<u8>(~PAD_JUMP);
        *jump_held = true;
    } else {
        *jump_held = false;
    }
    return pad;
}

// The first live freed bird of kind k, 0 when none.
inline u32 free_bird(u8 k) {
    for (u32 i = 0; i < SPROBJ_COUNT; i++) {
        const u32 s = gt_at(GT_sprobj, i);
        if (mem_r16(s + SPROBJ_X) != 0 && mem_r8(s + SPROBJ_KIND) == k) return s;
    }
    return 0;
}

// The crock in slot k walking along X on row 7 between columns 9 and 12, carrying a bird of
// kind 1; its slot.
inline u32 play_crock(u32 k) {
    wk_obj c;
    c.x = centre(10) << 16;
    c.y = centre(7) << 16;
    c.z = 32 << 16;
    c.params[0] = static_cast<u16>(centre(9));
    c.params[1] = static_cast<u16>(centre(12));
    c.attr = 0x0A00;
    c.reload = 3;
    c.extent_a = 8;
    c.extent_b = 20;
    c.cls = 1;
    return wk_enemy(156, k, c);
}

} // namespace play_rig
