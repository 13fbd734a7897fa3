// The per-frame object update: ages the moving surfaces, culls the slots far from the camera,
// projects the others into camera-relative screen positions with their view-box test, counts
// their animation timers and runs their handlers.
#include "game/records/program_records.h"
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/records/gvars.h"
#include "game/records/move_surface.h"
#include "game/records/obj_desc.h"
#include "host/regs.h"

namespace {

// GT_camera_rec.addr: camera_rec X word
// The long before the tick word: a timer run-out leaves 1 in the whole long.
// reg_cell(1): tick long
// The alive mark of a handled slot's projected X (the game's bit-mask table entry 0x8000).
constexpr u16 ALIVE_MARK = 0x8000;

// Moves each written surface's position into its previous one and marks it unwritten.
void age_surfaces(void) {
    reg_set_w(reg_cell_b(18), MOVE_SURFACE_COUNT - 1);
    for (u32 k = 0; k < MOVE_SURFACE_COUNT; k++) {
        const u32 r = gt_at(GT_move_surface, k);
        reg_set_l(reg_cell_b(0), r);
        const u16 x = mem_r16(r + MOVE_SURFACE_X);
        reg_set_w(reg_cell(1), x);
        if (x != 0) {
            mem_w16(r + MOVE_SURFACE_PREV_X, x);
            mem_w16(r + MOVE_SURFACE_PREV_Z, mem_r16(r + MOVE_SURFACE_Z));
            mem_w16(r + MOVE_SURFACE_PREV_Y, mem_r16(r + MOVE_SURFACE_Y));
            mem_w16(r + MOVE_SURFACE_X, 0);
        }
        reg_set_w(reg_cell_b(18), static_cast<u16>(reg_w(reg_cell_b(18)) - 1));
    }
}

// The keep-alive and view-box test and the handler call of the live slot s (descriptor d).
// 1 when the handler ran (the walk then moves on from the current-object cell).
int update_slot(u32 s, u16 camera_x, u16 camera_y) {
    const u32 d = mem_r32(s + OBJ_SLOT_DESC);
    reg_set_l(reg_cell_b(1), d);
    const u16 rel_x = static_cast<u16>(mem_r16(s + OBJ_SLOT_SCREEN_X) - camera_x);
    reg_set_w(reg_cell(1), rel_x);
    int cull = port_wide_cull(static_cast<s16>(rel_x), mem_rs16(d + OBJ_DESC_KEEP_X),
                              s + OBJ_SLOT_SCREEN_X, OBJ_FIRST_SCREEN_X);
    u16 rel_y = 0;
    if (!cull) {
        rel_y = static_cast<u16>(mem_r16(s + OBJ_SLOT_SCREEN_Y) - camera_y);
        reg_set_w(reg_cell(0), rel_y);
        reg_set_l(reg_cell_b(1), d + 4);
        cull = rel_y > mem_r16(d + OBJ_DESC_KEEP_Y);
    }
    if (cull) {
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
        mem_w16(s + OBJ_SLOT_DEPTH, 0xFFFF);
        return 0;
    }

    // View box: the X edge lies inside, the Y edge outside.
    reg_set_w(reg_cell_b(3), rel_y);
    reg_set_w(reg_cell_b(2), rel_x);
    reg_set_l(reg_cell_b(1), d + 8);
    const u16 screen_x = static_cast<u16>(rel_x - mem_r16(d + OBJ_DESC_PROJ_X) + 128);
    reg_set_w(reg_cell(1), screen_x);
    u16 screen_y = static_cast<u16>(rel_y - mem_r16(d + OBJ_DESC_PROJ_Y) + 128);
    reg_set_w(reg_cell(0), screen_y);
    const u16 box_x = static_cast<u16>(rel_x - mem_r16(d + OBJ_DESC_VIEW_X));
    reg_set_w(reg_cell_b(2), box_x);
    reg_set_l(reg_cell_b(1), d + 12);
    if (box_x > mem_r16(d + OBJ_DESC_VIEW_W)) {
        screen_y = static_cast<u16>(-screen_y);
    } else {
        const u16 box_y = static_cast<u16>(rel_y - mem_r16(d + OBJ_DESC_VIEW_Y));
        reg_set_w(reg_cell_b(3), box_y);
        reg_set_l(reg_cell_b(1), d + 16);
        if (box_y >= mem_r16(d + OBJ_DESC_VIEW_H)) screen_y = static_cast<u16>(-screen_y);
    }
    mem_w16(s + OBJ_SLOT_SCREEN_X, screen_x | ALIVE_MARK);
    mem_w16(s + OBJ_SLOT_SCREEN_Y, screen_y);

    // Animation timer: with reload r the handler is told to step on every (r + 1)-th frame.
    reg_set_w(reg_cell(1), 0);
    const s8 timer = static_cast<s8>(mem_rs8(s + OBJ_SLOT_ANIM_TIMER) - 1);
    mem_w8(s + OBJ_SLOT_ANIM_TIMER, static_cast<u8>(timer));
    if (timer < 0) {
        mem_w8(s + OBJ_SLOT_ANIM_TIMER, mem_r8(s + OBJ_SLOT_ANIM_RELOAD));
        reg_set_l(reg_cell(1), 1);
    }

    // The handler, with the camera words kept on the game's stack around it.
    const u16 type = mem_r16(s + OBJ_SLOT_TYPE);
    reg_set_w(reg_cell(0), type);
    reg_push16(reg_w(reg_cell_b(9)));
    reg_push16(reg_w(reg_cell_b(13)));
    reg_set_l(reg_cell_b(0), s);
    reg_set_w(reg_cell(5), type);
    G_ObjTypeJumpTable();
    reg_set_w(reg_cell_b(13), reg_pop16());
    reg_set_w(reg_cell_b(9), reg_pop16());
    port_obj_done();
    return 1;
}

} // namespace

void G_Obj_UpdateAll(void) {
    age_surfaces();

    reg_set_l(reg_cell_b(7), GT_vdp_dma_queue.addr +
                                 static_cast<u32>(static_cast<s16>(gv_rd(GV_vdp_queue_offset))));
    const u16 camera_x = mem_r16(GT_camera_rec.addr);
    const u16 camera_y = mem_r16(GT_camera_rec.addr + CAMERA_Y);
    reg_set_w(reg_cell_b(9), camera_x);
    reg_set_w(reg_cell_b(13), camera_y);
    reg_set_l(reg_cell_b(0), OBJ_FIRST_SCREEN_X);
    reg_set_w(reg_cell_b(18), OBJ_SLOT_COUNT - 1);
    port_wide_art_scan(OBJ_FIRST_SCREEN_X, static_cast<s16>(camera_x), static_cast<s16>(camera_y));

    // The walk's down-counter word is kept as the console kept it. Unlike the console, the
    // walk ends after the 80 slots whatever a handler leaves in that word.
    for (u32 k = 0; k < OBJ_SLOT_COUNT; k++) {
        reg_set_w(reg_cell_b(18), static_cast<u16>(OBJ_SLOT_COUNT - 1 - k));
        const u32 s = reg_l(reg_cell_b(0)) - OBJ_SLOT_SCREEN_X;
        const u16 screen_x = mem_r16(s + OBJ_SLOT_SCREEN_X);
        reg_set_w(reg_cell(1), screen_x);
        // The camera words were restored after the last handler.
        if (screen_x != 0 && update_slot(s, reg_w(reg_cell_b(9)), reg_w(reg_cell_b(13))))
            reg_set_l(reg_cell_b(0), reg_l(reg_cell_b(0)) + OBJ_SLOT_SCREEN_X + OBJ_SLOT_SIZE);
        else
            reg_set_l(reg_cell_b(0), s + OBJ_SLOT_SCREEN_X + OBJ_SLOT_SIZE);
    }
    reg_set_w(reg_cell_b(18), 0xFFFF);
}
