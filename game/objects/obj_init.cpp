// The act-start set-up of the level objects: each placed object gets its type's descriptor and
// its first world projection; slots without an object (or with a medal already taken) empty.
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "game/records/obj_desc.h"

namespace {

// Walks all object slots once, storing each placed object's descriptor and projected position for
// the per-frame update to start from. The handler table and the medal scan come before the walk.
// Slots that hold nothing to show get a zero screen position instead.
constexpr u16 CODE_CRAB = 452;
// The slots whose first projected X the zone-6 act-2 routines keep aside.
constexpr u32 ITEM_SLOT_A = 61;
constexpr u32 ITEM_SLOT_B = 62;

// G_Obj_UpdateAll skips a slot whose screen X is 0, so its handler does not run.
void empty_slot(u32 s) {
    mem_w16(s + OBJ_SLOT_SCREEN_X, 0);
    mem_w16(s + OBJ_SLOT_SCREEN_Y, 0);
}

} // namespace

void G_Obj_InitScreenPos(void) {
    obj_dispatch_resolve();
    port_rp_medal_scan();
    reg_set_w(reg_cell_b(18), OBJ_SLOT_COUNT - 1);
    reg_set_l(reg_cell_b(11), obj_slot_addr(0));
    for (u32 k = 0; k < OBJ_SLOT_COUNT; k++) {
        const u32 s = obj_slot_addr(k);
        reg_set_l(reg_cell_b(11), s);
        reg_set_w(reg_cell_b(18), static_cast<u16>(OBJ_SLOT_COUNT - 1 - k));
        const u32 x = mem_r32(s + OBJ_SLOT_X);
        if (x == 0) {
            empty_slot(s);
            continue;
        }
        const u32 y = mem_r32(s + OBJ_SLOT_Y);
        // The high words hold whole units: X 512, Y 256 and Z 32 give u = 256, h = 384 and v =
        // 352.
        const u16 u = static_cast<u16>((x - y) >> 16);
        const s16 h = static_cast<s16>(static_cast<s16>((x + y) >> 16) >> 1);
        const u16 v = static_cast<u16>(h - mem_rs16(s + OBJ_SLOT_Z));
        if (port_rp_medal_init() != 0) {
            empty_slot(s);
            continue;
        }
        const u16 code = mem_r16(s + OBJ_SLOT_TYPE);
        // The code serves as a byte offset into a table of longs, so code 60 picks the sixteenth.
        const u32 entry = code == CODE_CRAB ? port_rp_crab_desc()
                                            : obj_data_ptr(GV_obj_type_table_ptr.addr) +
                                                  static_cast<u32>(static_cast<s16>(code));
        const u32 d = mem_r32(entry);
        if (d == 0)
            v3d_warn_once("obj-no-desc", "game: object type %u of slot %u has no descriptor", code,
                          k);
        mem_w32(s + OBJ_SLOT_DESC, d);
        // build_object adds the same 4096 when it projects again, so both must change together.
        mem_w16(s + OBJ_SLOT_SCREEN_X, static_cast<u16>(mem_r16(d + OBJ_DESC_PROJ_X) + u + 4096));
        mem_w16(s + OBJ_SLOT_SCREEN_Y, static_cast<u16>(mem_r16(d + OBJ_DESC_PROJ_Y) + v));
        // A negative frame makes build_object draw nothing until a handler picks one.
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
    }
    reg_set_l(reg_cell_b(11), obj_slot_addr(OBJ_SLOT_COUNT));
    // Must follow the walk, which writes these values.
    mem_w16(gt_at(GT_item_slots_saved, 0), mem_r16(obj_slot_addr(ITEM_SLOT_A) + OBJ_SLOT_SCREEN_X));
    mem_w16(gt_at(GT_item_slots_saved, 1), mem_r16(obj_slot_addr(ITEM_SLOT_B) + OBJ_SLOT_SCREEN_X));
}
