// What the world-drawing files share: the register cells they leave their scratch values in.
#pragma once

#include "game/records/obj_slot.h"
#include "game/world/world.h"
#include "host/mem.h"

inline constexpr u32 WORLD_SCRATCH_X = 0x06097990u;     // long: X / transfer source
inline constexpr u32 WORLD_SCRATCH_WORD = 0x06097996u;  // u16: projected X / transfer length
inline constexpr u32 WORLD_SCRATCH_TABLE = 0x06097998u; // long: descriptor / frame record
inline constexpr u32 WORLD_SCRATCH_ENTRY = 0x060A8098u; // long: frame-table entry
inline constexpr u32 WORLD_SCRATCH_DEST = 0x060A80AAu;  // u16: projected Y / VRAM destination

// --- The frame's sprite building ------------------------------------------------------------
// The HUD entries at the write position of cell 0x060A809C; sprite_count then names the last.
void world_hud_build(void);
// Sorts depth_list (up to its write position) by key, nearest first, equal keys in order.
void world_depth_sort(void);
// Merges the sorted depth_list into last frame's draw_order, in the other buffer.
void world_draw_order_merge(void);
