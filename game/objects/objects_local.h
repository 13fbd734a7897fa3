// What the level-object files share: the slot-field helpers of the current object.
#pragma once

#include "game/objects/objects.h"
#include "host/mem.h"
#include "host/records/obj_slot.h"

// The current object's slot (cell 0x060A8070).
inline u32 obj_current(void) {
    return mem_r32(OBJ_CURRENT);
}
// The tick word: non-zero when the slot's animation timer ran out this frame.
inline u16 obj_tick(void) {
    return mem_r16(OBJ_TICK);
}
// One animation step of the current object through the table at pointer long ptr_cell, when
// the tick word asks for one.
void obj_step_anim_on_tick(u32 ptr_cell);
