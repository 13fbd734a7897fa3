// Zone 7 (Clockyard): what the act scripts and the shared frame routines have in common: the
// hero's cell as the frame began, the floor attribute under him, the sound word and the
// route-start, belt, panel, wall and step-cell mechanisms with each act's numbers as data.
#pragma once

#include "game/zones/zones_local.h"

// reg_w(reg_cell_b(18)): the hero's cell this frame
// reg_cell_b(6): the height map
inline constexpr u16 CY_NO_BUTTONS = 0x00FF;

inline u16 cy_cell(void) {
    return reg_w(reg_cell_b(18));
}
// The attribute byte (the low byte) of the height-map word at the hero's cell.
inline u8 cy_attr(void) {
    return static_cast<u8>(zone_cell(static_cast<s16>(cy_cell())) & 0xFFu);
}
inline void cy_sound(u16 id) {
    mem_w16(gt_at(GT_sound_request, 0), id);
}
inline bool cy_standing(void) {
    return zone_p16(PLAYER_REC_GROUND) != 0;
}
inline u16 cy_route(void) {
    return zone_p16(PLAYER_REC_PATH);
}
// The height map and the hero's cell into the scripts' cells, as each frame begins.
void cy_frame_cells(void);

// Route starts: every entry of the act's table (entries of CY_ROUTE_ENTRY bytes behind the table
// long table_cell) on the hero's cell puts him on its route, while he stands, no route runs,
// +144 is 0 and no input is forced.
void cy_route_starts(u32 table_cell, u32 entries);

// A belt: a start box, the line it carries the hero along, its direction word and its end.
enum cy_belt_end : u8 {
    CY_END_LAUNCH,    // forward past end_hi launches (the act's launch), backward at end_lo stops
    CY_END_STOP,      // past end_hi stops
    CY_END_SPEED_ZONE // 1.5 in the speed zone; outside the belt's range it stops
};
struct cy_belt {
    u32 run_word;
    bool test_height; // the start box also needs height == height
    s16 height;
    s16 x_lo, x_hi, y_lo, y_hi;    // start box, inclusive
    bool along_y;                  // the carried Y moves (else the carried X)
    s16 line;                      // the fixed coordinate: Y when along X, X when along Y
    u16 dir_forward, dir_backward; // +54 at the start, by the belt direction byte
    bool follows_dir;              // steps backward while the act's belt direction byte is set
    bool clears_flock;             // clears the flock's rest words every running frame
    cy_belt_end end;
    s16 end_lo, end_hi;   // the end test on the running coordinate
    s16 zone_lo, zone_hi; // CY_END_SPEED_ZONE: the 1.5 zone
};
// The launch at a belt's forward end.
struct cy_launch {
    u16 route;
    u16 frames;      // forced-input frames, no buttons
    bool floor_drop; // act 1: raises the floor-drop flag and sets slot 5's animation
};
// One frame of a belt: started from its box when idle, then run; backward is the act's belt
// direction (0 when the act has none). 1 when it launched.
int cy_belt_step(const cy_belt &b, bool backward, const cy_launch *launch);

// Speed panels: the push timer and the push; x_split is act 1's X above which the push is along
// Y (0: always along Y); skip_y is the Y at which act 2 does not push (-1: none).
struct cy_panels {
    u8 attr_a, attr_b; // panel attributes (attr_b 0: only one)
    s16 x_split;
    bool y_only;
    s32 skip_y;
};
void cy_panel_step(const cy_panels &p);

// The breakable wall of an act.
struct cy_wall {
    bool blocked_by_route;
    u16 wall_cell, front_cell;
    s16 y_limit;
    u32 slot_a, slot_b;
    u16 open;
};
void cy_wall_step(const cy_wall &w);

// A step cell: while the hero's cell lies in cell_lo .. cell_hi and the test cell reads (or,
// with test_equal false, does not read) test_value, the cells are set, the slots' animation
// states set, the sound made (0 none) and, when clears_action, his jump state cleared.
struct cy_step_cell {
    u16 cell_lo, cell_hi;
    u16 test_cell, test_value;
    bool test_equal;
    u16 cells[4];
    u32 n_cells;
    u16 value;
    u32 slots[4];
    u32 n_slots;
    u16 anim;
    u16 sound;
    bool clears_action;
};
void cy_step_cell_step(const cy_step_cell &s);
