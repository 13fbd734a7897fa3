// The hero medal: taken by the hero or a following bird in its cell; every tenth is a
// continue.
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/bird_records.h"
#include "game/records/player_rec.h"

namespace {

// Waits for the hero or a following bird to enter the medal's cell at a matching height, then asks
// for a sparkle, empties the slot and counts the medal. G_Obj_VelkoMedal does this each frame
// through taken, which only tests and changes nothing. The medal count and the continues are
// globals that outlast the slot.
constexpr u32 PTR_MEDAL = 63; // obj_table_ptrs long 0x06089C20
static_assert(obj_table_ptr(PTR_MEDAL) == 0x06089C20u);
constexpr u32 MEDAL_CELL = OBJ_SLOT_PARAMS;
constexpr u16 PLAYER_REACH = 46; // from 40 below to 6 above
// From 28 below to 6 above.
constexpr u16 BIRD_REACH = 34;
constexpr s16 MEDALS_A_CONTINUE = 10;
constexpr s16 CONTINUES_MAX = 9;
constexpr u16 SOUND_MEDAL = 104;
constexpr u32 SOUND_CONTINUE_BOTH = 0x00AC00AC; // 172 in both request words

bool taken(u32 s) {
    const u16 cell = mem_r16(s + MEDAL_CELL);
    // One unsigned comparison checks both limits. With the medal at 100, h is 106: a hero at 60
    // gives 46 and takes it, one at 107 wraps to 65535 and does not.
    const u16 h = static_cast<u16>(mem_r16(s + OBJ_SLOT_Z) + 6);
    if (plr_r16(PLAYER_REC_CELL) == cell &&
        static_cast<u16>(h - plr_r16(PLAYER_REC_Z)) <= PLAYER_REACH)
        return true;
    const u16 birds = gv_rd(GV_bird_count);
    for (u32 i = 0; i < birds; i++) {
        const u32 b = GT_bird_records.addr + BIRD_REC_SIZE * i;
        if (mem_r16(b + BIRD_CELL) == cell &&
            static_cast<u16>(h - mem_r16(b + BIRD_Z)) <= BIRD_REACH)
            return true;
    }
    return false;
}

} // namespace

void G_Obj_VelkoMedal(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_MEDAL));
    const u32 s = obj_current();
    if (taken(s)) {
        const u32 cam = GT_camera_rec.addr;
        const s16 sy = mem_rs16(s + OBJ_SLOT_SCREEN_Y);
        mem_w16(gt_at(GT_ring_sparkle_request, 0), 12);
        mem_w16(gt_at(GT_ring_sparkle_request, 1),
                static_cast<u16>(mem_r16(cam) + mem_r16(s + OBJ_SLOT_SCREEN_X) + 0x7F7C));
        mem_w16(gt_at(GT_ring_sparkle_request, 2),
                static_cast<u16>(mem_r16(cam + 2) + (sy < 0 ? -sy : sy) - 136));
        // Empties the slot, so it must follow the sparkle request, which reads this coordinate.
        mem_w16(s + OBJ_SLOT_SCREEN_X, 0);
        mem_w16(s + OBJ_SLOT_DEPTH, 0xFFFF);
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
        obj_sound(SOUND_MEDAL);
        // The extended edition counts its medals itself.
        if (port_rp_medal() == 0) {
            const s16 n = static_cast<s16>(gv_rd(GV_medal_count) + 1);
            gv_wr(GV_medal_count, n);
            if (n >= MEDALS_A_CONTINUE) {
                gv_wr(GV_medal_count, 0);
                const s16 c = static_cast<s16>(gv_rd(GV_continues) + 1);
                // The tenth medal sets the count back to 0 even when the continues already stand
                // at 9.
                gv_wr(GV_continues, c < 10 ? c : CONTINUES_MAX);
                // Written last, so it replaces whatever the medal's own sound left in either
                // request word.
                mem_w32(GT_sound_request.addr, SOUND_CONTINUE_BOTH);
            }
        }
    }
    G_Obj_UploadFrameArt();
}
