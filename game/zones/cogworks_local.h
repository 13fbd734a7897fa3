// Zone 6 (Cogworks): the gimmicks both acts (and the boss act's pop-up cells) share, on the
// hero in player_rec and his cell in word reg_cell_b(18).
#pragma once

#include "game/zones/zones_local.h"

// reg_w(reg_cell_b(18)): player cell
// reg_w(reg_cell_b(14)): art dest
inline constexpr u16 CW_SOUND_PUSH = 0xAE, CW_SOUND_ROUTE_STEP = 0x3C;
// The longest pop-cell or push list a walk reads.
inline constexpr u32 CW_LIST_MAX = 64;

inline s16 cw_cell(void) {
    return reg_sw(reg_cell_b(18));
}
inline void cw_sound(u16 id) {
    mem_w16(gt_at(GT_sound_request, 0), id);
}
// Removes the slots first .. last.
inline void cw_remove_slots(u32 first, u32 last) {
    for (u32 k = first; k <= last; k++) zone_slot_remove(k);
}

// A hazard pair of cells: hurts the hero (facing both direction words to facing) when his
// coordinate word at field is at most limit, nothing hurts him yet, he is not in the super form
// and the arming slot is present. 1 when it hurt.
struct cw_hazard_def {
    u16 cell_a, cell_b;
    u32 field;
    s16 limit;
    u32 slot;
    u16 facing;
};
int cw_hazard(const cw_hazard_def &h);
// A push pad: the speed long at speed_field := 6.0, both direction words := facing, sound.
void cw_push(u32 speed_field, u16 facing);
// The first cell of the 0-ended list behind table_cell equal to the hero's cell pushes. A list
// without its end is read for CW_LIST_MAX cells, with one warning under key.
void cw_push_list(u32 table_cell, u32 speed_field, u16 facing, const char *key);
// The pop-cell pass over the list behind table_cell: the entry holding the hero ends it
// (holding him from its height up), every earlier entry raises its two cells for the next
// movement step. A list without its end is read for CW_LIST_MAX entries, one warning under key.
void cw_pop_cells(u32 table_cell, const char *key);
// The same pass over the list at list (zone 7 passes its table's address), its warning naming
// area; the bytes read: past the entry under the hero, or up to the end word or the bound.
u32 cw_pop_cells_at(u32 list, const char *key, const char *area);
// The same pass over exactly entries entries behind table_cell, without an end marker (a
// negative first word is a cell like any other): the boss act's table of two.
void cw_pop_cells_fixed(u32 table_cell, u32 entries);
// The route start scan over entries entries behind table_cell, while the hero stands with +144
// 0 and no forced input: every entry on his cell starts its route and the emitter; opened(cell)
// is the act's hook for the entries that open a gate.
void cw_route_starts(u32 table_cell, u32 entries, void (*opened)(u16 cell));
// The route watch's common part: route marks and no shadow.
void cw_route_watch_common(void);
// Route route starts in place: step and countdown 0, forced input for frames with no buttons.
void cw_route_in_place(u16 route, u16 frames);
// A launch into route route: 40 frames of forced input, the ground speeds 0, rising at 5.5,
// off the floor, jump state 1.
void cw_launch(u16 route);
