// Zone 5's lava floor: the crust pieces shown through a pool of five slots and broken when the
// hero lands on one, and the lava's streamed art.
#include "game/zones/emberdeep_local.h"
#include "game/zones/zones.h"
#include "host/records/obj_slot.h"
#include "host/records/player_rec.h"

namespace {

constexpr u32 CELL_LIST = 0x060A8074u;
constexpr u32 CELL_COUNT = 0x060A80A6u;    // word: records - 1
constexpr u32 CELL_HERO_CELL = 0x060A80BAu; // word
constexpr u32 CELL_PENDING = 0x060A8078u;
constexpr u16 ACTION_JUMP = 1;
constexpr u32 BREAK_BOUNCE = 0xFFFB8000u; // -4.5
constexpr u16 BREAK_FRAMES = 5;
constexpr u16 SOUND_BREAK = 0x59;

bool unbroken(u16 w) {
    const u8 form = static_cast<u8>(w);
    return form == LAVA_CRUST_LOW || form == LAVA_CRUST_HIGH;
}

// The crust's broken form: 0xFF rises to a plain cell, 0xAA falls to open lava.
u16 broken(u16 w) {
    return static_cast<u8>(w) == LAVA_CRUST_HIGH ? static_cast<u16>(w + 1)
                                                 : static_cast<u16>(w - LAVA_STEP_AND_FORM);
}

void crust_break(u32 slot, u16 cell, u16 w) {
    zone_cell_write(cell, broken(w));
    zone_set_w16(ED_BREAK, BREAK_FRAMES);
    zone_set_w16(ED_BREAK_X, mem_r16(slot + OBJ_SLOT_X));
    zone_set_w16(ED_BREAK_Z, mem_r16(slot + OBJ_SLOT_Z));
    zone_set_w16(ED_BREAK_Y, mem_r16(slot + OBJ_SLOT_Y));
    const u32 p = reg_l(OBJ_CURRENT);
    mem_w32(p + PLAYER_REC_VZ, BREAK_BOUNCE);
    mem_w32(p + PLAYER_REC_LAUNCH_VZ, BREAK_BOUNCE);
    mem_w16(p + PLAYER_REC_GROUND, 0);
    mem_w16(p + PLAYER_REC_JUMP_HELD, 0);
    mem_w16(p + PLAYER_REC_AIR_READY, 0);
    mem_w16(slot + OBJ_SLOT_SCREEN_X, 0);
    mem_w16(slot + OBJ_SLOT_DEPTH, 0xFFFF);
    mem_w16(gt_at(GT_sound_request, 0), SOUND_BREAK);
}

} // namespace

void G_Emberdeep_UpdateLavaCrust(void) {
    const u32 list = reg_l(CELL_LIST);
    const u32 records = static_cast<u32>(mem_r16(CELL_COUNT)) + 1;
    const s16 cam_x = mem_rs16(GT_camera_rec.addr), cam_y = mem_rs16(GT_camera_rec.addr + 2);
    port_pool_scan(list, static_cast<int>(records), LAVA_CRUST_SIZE, cam_x, cam_y, ED_VIEW_W,
                   ED_VIEW_H, ED_CRUST_SLOTS);
    u32 k = ED_CRUST_SLOT_FIRST;
    for (u32 i = 0; i < records; i++) {
        k = k + 1 < ED_CRUST_SLOT_FIRST + ED_CRUST_SLOTS ? k + 1 : ED_CRUST_SLOT_FIRST;
        const u32 r = list + i * LAVA_CRUST_SIZE;
        const s16 dx = static_cast<s16>(mem_r16(r + LAVA_CRUST_VIEW_X) - cam_x);
        const u16 dy = static_cast<u16>(mem_r16(r + LAVA_CRUST_VIEW_Y) - cam_y);
        if (port_pool_miss_x(dx, ED_VIEW_W) != 0 || dy > ED_VIEW_H) continue;
        const u32 slot = zone_slot(k);
        const u16 id = static_cast<u16>(r + 2 - ED_CRUST_ID_BASE);
        const u16 cell = mem_r16(r + LAVA_CRUST_CELL);
        const u16 w = zone_cell(cell);
        if (mem_r16(slot + ZONE_SLOT_PARAM0) != id) {
            mem_w16(slot + ZONE_SLOT_PARAM0, id);
            mem_w16(slot + OBJ_SLOT_X, mem_r16(r + LAVA_CRUST_X));
            mem_w16(slot + OBJ_SLOT_Z, mem_r16(r + LAVA_CRUST_Z));
            mem_w16(slot + OBJ_SLOT_Y, mem_r16(r + LAVA_CRUST_Y));
            mem_w16(slot + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
            if (!unbroken(w)) mem_w16(slot + OBJ_SLOT_Y, static_cast<u16>(ED_FAR_Y));
            reg_set_l(OBJ_RECORD, slot);
            G_World_ToScreen();
            continue;
        }
        if (!unbroken(w)) {
            mem_w16(slot + OBJ_SLOT_Y, static_cast<u16>(ED_FAR_Y));
            continue;
        }
        const u32 p = reg_l(OBJ_CURRENT);
        if (mem_r16(CELL_HERO_CELL) == cell && mem_r16(p + PLAYER_REC_GROUND) != 0 &&
            mem_r16(p + PLAYER_REC_ACTION) == ACTION_JUMP)
            crust_break(slot, cell, w);
    }
}

void G_Emberdeep_AnimateLavaArt(void) {
    // One request a frame, alternating between the two streams by the two-frame divider.
    const u32 offset = static_cast<u32>(static_cast<s32>(gv_rd(GV_art_anim_offset)));
    const bool first = zone_divider(1) == 0;
    const u32 source =
        first ? zone_table_long(zone_level_ptr(LEVEL_PTR_ED_LAVA_A)) + (offset & 0x03FF)
              : zone_table_long(zone_level_ptr(LEVEL_PTR_ED_LAVA_B)) + offset;
    mem_w32(ZONE_DMA_LENGTH, ED_LAVA_WORDS);
    mem_w32(ZONE_DMA_DEST, first ? ED_LAVA_DEST_A : ED_LAVA_DEST_B);
    mem_w32(CELL_PENDING, 0);
    mem_w32(ZONE_DMA_SOURCE, source);
    G_DMA_Request();
}
