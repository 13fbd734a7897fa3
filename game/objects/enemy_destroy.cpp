// A struck enemy becomes an explosion in its own slot: the sound, the score, the slot fields,
// the new projection and the bird it carried.
#include "game/objects/objects.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "host/regs.h"

namespace {

constexpr u16 SOUND_DESTROYED = 0x3D;
constexpr u16 TYPE_EXPLOSION = 44;
constexpr u16 TYPE_EXPLOSION2 = 48;
// Reload 0 and timer 1 in one word: no animation step on the first frame, one on each after.
constexpr u16 ANIM_START = 0x0001;

void destroy(u32 desc_cell, u16 type) {
    mem_w16(gt_at(GT_sound_request, 0), SOUND_DESTROYED);
    gv_wr(GV_score, static_cast<u16>(gv_rd(GV_score) + 1));
    const u32 s = reg_l(reg_cell_b(0));
    const u32 desc = obj_data_ptr(desc_cell);
    // The collision margin and class go first: the slot is no longer a collision candidate.
    mem_w16(s + OBJ_SLOT_EXTENT_A, 0);
    mem_w16(s + OBJ_SLOT_DEPTH, 0xFFFF);
    // No frame shown: the explosion's first upload sends its art.
    mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
    mem_w16(s + OBJ_SLOT_DESC, static_cast<u16>(desc >> 16));
    mem_w16(s + OBJ_SLOT_DESC + 2, static_cast<u16>(desc));
    mem_w16(s + OBJ_SLOT_ANIM_POS, 0);
    mem_w16(s + OBJ_SLOT_FRAME_WANTED, 0);
    mem_w16(s + OBJ_SLOT_ANIM_RELOAD, ANIM_START);
    mem_w16(s + OBJ_SLOT_TYPE, type);
    reg_set_l(reg_cell_b(11), s);
    G_World_ToScreen();
    G_Obj_DestroyMekkit_SpawnTwibbo();
}

} // namespace

void G_Obj_DestroyMekkit(void) {
    destroy(GV_explosion_desc_a.addr, TYPE_EXPLOSION);
}

void G_Obj_DestroyMekkit2(void) {
    destroy(GV_explosion_desc_b.addr, TYPE_EXPLOSION2);
}
