// What the world-drawing files share: the register cells they leave their scratch values in.
#pragma once

#include "game/records/obj_slot.h"
#include "game/world/world.h"
#include "host/mem.h"

// reg_cell(0): X / transfer source
// reg_w(reg_cell(1)): projected X / transfer length
// reg_cell(2): descriptor / frame record
// reg_cell_b(10): frame-table entry
// reg_w(reg_cell_b(14)): projected Y / VRAM destination

// --- The frame's sprite building ------------------------------------------------------------
// The HUD entries at the write position of cell reg_cell_b(11); sprite_count then names the last.
void world_hud_build(void);
// Sorts depth_list (up to its write position) by key, nearest first, equal keys in order.
void world_depth_sort(void);
// Merges the sorted depth_list into last frame's draw_order, in the other buffer.
void world_draw_order_merge(void);
