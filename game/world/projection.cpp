// The isometric world-to-screen projection of records laid out as level-object slots: X - Y
// across, (X + Y) / 2 - Z down, plus the type's offsets; world values, no camera.
#include "game/world/world_local.h"
#include "game/records/obj_desc.h"
#include "game/records/obj_slot.h"
#include "host/regs.h"

namespace {

constexpr u16 PROJECTION_X_BIAS = 0x1000;

// Stores the projection of record r; full: from the 16.16 sums, else the integer words alone.
void project(u32 r, int full) {
    const u32 d = mem_r32(r + OBJ_SLOT_DESC);
    reg_set_l(reg_cell(2), d);
    const u32 x = mem_r32(r + OBJ_SLOT_X);
    const u32 y = mem_r32(r + OBJ_SLOT_Y);
    u16 across, sum;
    if (full) {
        reg_set_l(reg_cell(0), x);
        across = static_cast<u16>((x - y) >> 16);
        sum = static_cast<u16>((x + y) >> 16);
    } else {
        across = static_cast<u16>((x >> 16) - (y >> 16));
        sum = static_cast<u16>((x >> 16) + (y >> 16));
    }
    const u16 px = static_cast<u16>(across + mem_r16(d + OBJ_DESC_PROJ_X) + PROJECTION_X_BIAS);
    const u16 py = static_cast<u16>((static_cast<s16>(sum) >> 1) - mem_r16(r + OBJ_SLOT_Z) +
                                    mem_r16(d + OBJ_DESC_PROJ_Y));
    reg_set_w(reg_cell(1), px);
    reg_set_w(reg_cell_b(14), py);
    mem_w16(r + OBJ_SLOT_SCREEN_X, px);
    mem_w16(r + OBJ_SLOT_SCREEN_Y, py);
}

// Word reg_w(reg_cell_b(13)) + 1 records from cell reg_cell_b(11); the cell ends past the last
// record and the word at 0xFFFF.
void project_run(int full) {
    for (;;) {
        const u32 r = reg_l(reg_cell_b(11));
        project(r, full);
        reg_set_l(reg_cell_b(11), r + OBJ_SLOT_SIZE);
        const u16 left = reg_w(reg_cell_b(13));
        reg_set_w(reg_cell_b(13), static_cast<u16>(left - 1));
        if (left == 0) break;
    }
    reg_set_w(reg_cell_b(9), PROJECTION_X_BIAS);
}

} // namespace

void G_World_ToScreen(void) {
    project(reg_l(reg_cell_b(11)), 1);
}
void G_World_ToScreenList16(void) {
    project_run(0);
}
void G_World_ToScreenList32(void) {
    project_run(1);
}
