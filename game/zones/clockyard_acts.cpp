// Zone 7 (Clockyard): the per-frame scripts of acts 1 and 2. Each runs the zone's mechanisms in
// its own order with its own numbers; act 1 also has the liquid, the floor drop, the switches
// that turn its belts and the act exit, act 2 its step cells and the launch station that ends it.
#include "game/zones/clockyard_local.h"
#include "game/zones/zones.h"
#include "game/records/player_rec.h"

namespace {

// Two views of one 16.16 value: the word at 120 holds the whole part and the word at 122 the
// fraction. Writing 1 and then 0x8000, as act 1 does, gives the same 0x00018000 (1.5) that act 2
// stores as one long.
constexpr u32 P_SPEED_LONG = 120, P_SPEED_FRAC = 122;
constexpr u16 SPEED_HALF = 0x8000;
constexpr u16 SOUND_ROUTE_STEP = 0x3C;

// --- Act 1 ---------------------------------------------------------------------------------
constexpr u16 A1_EXIT_X = 0x0A94, A1_EXIT_Y = 0x0634, A1_GOAL_PAD = 0x00F6, A1_GOAL_FRAMES = 90;
constexpr u16 A1_WATCH_FIRST = 0x58, A1_WATCH_LAST = 0x5E, A1_WATCH_DROP = 0x5A;
constexpr u32 A1_WATCH_DROP_SLOT = 6;
constexpr u16 A1_WATCH_DROP_ANIM = 0x18;
constexpr u16 A1_LAUNCH_ROUTE = 0x56;
constexpr u32 A1_SPLASH_SLOT = 1;

// In both acts the belt whose end is CY_END_LAUNCH is the one stepped with a cy_launch record, and
// the other belt gets nullptr. Keep the end kind here and the call in the act's script in
// agreement.
constexpr cy_belt A1_BELT_A = {CY_BELT_A, false,         0,      0x480,  0x51F,  0xB60,
                               0xB9F,     false,         0x0B80, 0xFA00, 0xFA00, true,
                               true,      CY_END_LAUNCH, 0x477,  0x51F,  0,      0};
constexpr cy_belt A1_BELT_B = {CY_BELT_B, true,   0x00E0, 0x7C0,  0xABF, 0x9A0, 0x9DF,
                               false,     0x09C0, 0xFA00, 0xFE00, true,  true,  CY_END_SPEED_ZONE,
                               0x7B8,     0xAC7,  0x920,  0xA7F};
constexpr cy_launch A1_LAUNCH = {A1_LAUNCH_ROUTE, 220, true};
// Route 0x56 puts the hero down on the far side at its step 0x10.
constexpr zone_placement A1_PUT_DOWN = {0x0860, 0x0100, 0x0C40, 0x6286, 0x0C20, 0x0950, 0x0A50};
constexpr u16 A1_PUT_DOWN_SEGMENT = 0x10;

constexpr cy_panels A1_PANELS = {0xF0, 0xC3, 0x960, false, -1};
constexpr cy_wall A1_WALL = {true, 0x3060, 0x3160, 0x630, 19, 20, 0x4900};

// The floor drop: three cells lowered for the hero while the flag is up, ended on two cells.
constexpr s16 A1_DROP_CELLS[] = {0x6188, 0x6288, 0x3E50};
// The two end cells leave different selections behind: A picks the switch pair for the belt
// direction, B picks switch A.
constexpr u16 A1_DROP_END_A = 0x628A, A1_DROP_END_B = 0x3F50;
constexpr u32 A1_DROP_SLOT_A = 5, A1_DROP_SLOT_B = 6;
constexpr u16 A1_DROP_ANIM_A = 0x34, A1_DROP_ANIM_B = 6, A1_DROP_SOUND_B = 0x64;

// The switches: switch A (slot 7) and the pair B (slots 8 and 9), by the cell stepped on.
struct switch_cell {
    u16 cell;
    u32 slot;  // gets +36 (and +38 and +30 when it is of the pair)
    // Since 0 means "no partner", slot 0 can't serve as the second slot of a pair.
    u32 other; // the pair's other slot (+36 only); 0 for switch A
    u16 state;
};
// The cells come in twos, 0x100 apart, the higher one giving state 0 and the lower one state 1:
// 0x5C3E sets 0 and 0x5B3E sets 1.
constexpr switch_cell A1_SWITCHES[] = {
    {0x5C3E, 7, 0, 0}, {0x5B3E, 7, 0, 1}, {0x4E58, 9, 8, 0},
    {0x4D58, 9, 8, 1}, {0x3FAC, 8, 9, 0}, {0x3EAC, 8, 9, 1},
};
constexpr u16 SWITCH_ANIM_ON = 0x0E, SWITCH_ANIM_OFF = 0x22;
// Slot 8 alone can speak for the pair, because stepping on any of its four cells writes the same
// state to slots 8 and 9.
constexpr u32 SWITCH_A_SLOT = 7, SWITCH_B_SLOT = 8;
constexpr u16 BELT_ART_BACK = 0x80, BELT_ART_MASK = 0x01FE;

// --- Act 2 ---------------------------------------------------------------------------------
constexpr u16 A2_WATCH_FIRST = 0x46, A2_WATCH_LAST = 0x50;
constexpr u32 A2_WATCH_SPEED = 0x00018000u;
constexpr u16 A2_LAUNCH_ROUTE = 0x52;
constexpr cy_belt A2_BELT_A = {CY_BELT_A, false,         0,      0x6A0,  0x73F,  0xB00,
                               0xB3F,     false,         0x0B20, 0xFA00, 0xFA00, false,
                               false,     CY_END_LAUNCH, 0,      0x73F,  0,      0};
constexpr cy_belt A2_BELT_B = {CY_BELT_B, false,       0,      0xA20,  0xA5F,  0x720,
                               0x79F,     true,        0x0A40, 0xF800, 0xF800, false,
                               false,     CY_END_STOP, 0,      0x79F,  0,      0};
constexpr cy_launch A2_LAUNCH = {A2_LAUNCH_ROUTE, 120, false};
constexpr cy_panels A2_PANELS = {0xF0, 0, 0, true, 0x05FF};
constexpr u8 A2_NO_PANEL_COL_A = 0xAA, A2_NO_PANEL_COL_B = 0xAC; // columns 85 and 86
constexpr cy_wall A2_WALL = {false, 0x3F86, 0x4086, 0x810, 38, 39, 0x3D00};

// The number after each braced list is that list's length, so change the two together when adding
// or removing cells or slots.
constexpr cy_step_cell A2_STEPS[] = {
    {0x5784, 0x5784, 0x5782, 0x5500, false, {0x5682, 0x5782}, 2, 0x5500, {72}, 1, 0x34, 0, true},
    {0x227E,
     0x2280,
     0x217E,
     0x9100,
     false,
     {0x217E, 0x2180},
     2,
     0x9100,
     {74, 75},
     2,
     6,
     0xC9,
     false},
    {0x2E84,
     0x2E90,
     0x2D86,
     0x9100,
     false,
     {0x2D86, 0x2D88, 0x2D8E, 0x2D90},
     4,
     0x9100,
     {76, 77, 78, 79},
     4,
     6,
     0xC9,
     false},
};
constexpr cy_step_cell A2_STEP_LAST = {0x2EB2, 0x2EB2, 0x2DB2, 0x2D00, true, {0x2DB2}, 1,
                                       0x4D00, {40},   1,      6,      0x64, false};

// The launch station: caught standing in its box, carried for 30 frames, thrown onto route
// 0x54, and the act ends 110 frames after the catch.
constexpr s16 STATION_X_LO = 0x810, STATION_X_HI = 0x830, STATION_Y_LO = 0x620,
              STATION_Y_HI = 0x628;
constexpr u16 STATION_X = 0x0820, STATION_Z = 0x0390, STATION_Y = 0x0628;
// The catch frame is already the first of the 110: it stores 109, the 30th call reaches 0x50 (80)
// and the 110th reaches 0. The 120 frames of forced input outlast the whole count, so the hero
// gets no control back before the act ends.
constexpr u16 STATION_FRAMES = 110, STATION_LOCK = 120, STATION_LET_GO = 0x50, STATION_ROUTE = 0x54;
constexpr u16 STATION_FACING = 0xFC00, STATION_ANIM = 2;
constexpr u16 STATION_SOUND_CATCH = 0x3C, STATION_SOUND_THROW = 0xB6;

bool in_range(u16 v, u16 lo, u16 hi) {
    return v >= lo && v <= hi;
}

// A route marks the hero in front and leaves him no shadow.
void launch_route_marks(void) {
    // Only the fraction is written here; the whole part of the speed stays as it was.
    zone_pw16(P_SPEED_FRAC, SPEED_HALF);
    zone_pw16(PLAYER_REC_FLOOR_Z, 0xFFFF);
}

void route_step_sound(void) {
    if (zone_p16(PLAYER_REC_PATH_FRAMES) == 1) cy_sound(SOUND_ROUTE_STEP);
}

// --- Act 1's steps -------------------------------------------------------------------------
void a1_goal(void) {
    if (gv_rd(GV_goal_reached) == 0) return;
    zone_force_input(A1_GOAL_FRAMES, A1_GOAL_PAD);
    // Clearing the flag makes this a single event: left up, it would restart the forced input and
    // arm the exit again on every frame.
    gv_wr(GV_goal_reached, 0);
    zone_arm_exit(A1_EXIT_X, A1_EXIT_Y);
}

void a1_routes(void) {
    const u16 route = cy_route();
    // With no route running, this only looks for a start. A route that begins here is first
    // watched on the next call.
    if (route == 0) {
        cy_route_starts(cy_ptr(CY_PTR_ROUTES_1), CY_ROUTES_1);
        return;
    }
    if (!in_range(route, A1_WATCH_FIRST, A1_WATCH_LAST)) return;
    // Testing the flag first keeps the slot's animation from being set back to 0x18 on each frame
    // of the route. The flag outlives the route and stays up until a1_floor_drop meets an end
    // cell.
    if (route == A1_WATCH_DROP && !zone_flag(CY1_FLOOR_DROP)) {
        zone_flag_set(CY1_FLOOR_DROP);
        zone_slot_w16(A1_WATCH_DROP_SLOT, ZONE_SLOT_ANIM_POS, A1_WATCH_DROP_ANIM);
    }
    // The speed is forced to 1.5 on each frame of a watched route except in segment 4, where it is
    // left alone.
    if (zone_p16(PLAYER_REC_PATH_SEGMENT) != 4) {
        zone_pw16(P_SPEED_LONG, 1);
        zone_pw16(P_SPEED_FRAC, SPEED_HALF);
    }
    route_step_sound();
}

void a1_liquid(void) {
    reg_set_l(reg_cell_b(11), zone_slot(A1_SPLASH_SLOT));
    zone_liquid_splash(zone_slot(A1_SPLASH_SLOT), CY1_SPLASH_POOL, CY1_SPLASH_CELL);
    zone_liquid_birds_float();
    // The route is this frame's, but the belt word is still the one left by the previous frame, as
    // belt B steps after the liquid.
    zone_liquid_contact(cy_route() != 0 || zone_w16(CY_BELT_B) != 0);
    zone_liquid_state();
}

// The byte is 0xFF for backward and 0 for forward. a1_switches writes it late in the frame, so
// both belts move by the previous frame's direction while the belt art correction after it already
// uses the new one.
bool a1_backward(void) {
    return mem_r8(zone_work(CY1_BELT_DIR)) != 0;
}

void a1_launch_route(void) {
    if (cy_route() != A1_LAUNCH_ROUTE) return;
    launch_route_marks();
    // Both tests are needed: the segment alone would place the hero again on each of its frames.
    if (zone_p16(PLAYER_REC_PATH_SEGMENT) == A1_PUT_DOWN_SEGMENT &&
        zone_p16(PLAYER_REC_PATH_FRAMES) == 1)
        zone_place(A1_PUT_DOWN);
}

void a1_floor_drop(void) {
    if (!zone_flag(CY1_FLOOR_DROP)) return;
    const u16 cell = cy_cell();
    if (cell == A1_DROP_END_A) {
        zone_set_w16(CY1_FLOOR_DROP, 0);
        zone_slot_w16(A1_DROP_SLOT_A, ZONE_SLOT_ANIM_POS, A1_DROP_ANIM_A);
        zone_pw16(PLAYER_REC_ACTION, 0);
        // Any nonzero value selects the pair. a1_switches runs next in the script, so the belt
        // direction follows the new selection within the same frame.
        mem_w8(zone_work(CY1_SWITCH_SELECT), 0xFF);
    } else if (cell == A1_DROP_END_B) {
        zone_set_w16(CY1_FLOOR_DROP, 0);
        zone_slot_w16(A1_DROP_SLOT_B, ZONE_SLOT_ANIM_POS, A1_DROP_ANIM_B);
        cy_sound(A1_DROP_SOUND_B);
        mem_w8(zone_work(CY1_SWITCH_SELECT), 0);
    } else {
        // Unlike the console, the three entries go through the bounded list: a full list
        // refuses them with its one warning instead of running past its end.
        for (s16 c : A1_DROP_CELLS) zone_height_change(c);
    }
}

void a1_switches(void) {
    // Standing matters only for pressing a switch. The direction below is worked out on every
    // frame, even in the air, because a1_floor_drop may have changed the selection.
    if (cy_standing()) {
        const u16 cell = cy_cell();
        for (const switch_cell &s : A1_SWITCHES) {
            if (s.cell != cell) continue;
            zone_slot_w16(s.slot, ZONE_SLOT_PARAM0, s.state);
            if (s.other) {
                zone_slot_w16(s.slot, ZONE_SLOT_PARAM1, s.state);
                zone_slot_w16(s.other, ZONE_SLOT_PARAM0, s.state);
                zone_slot_w16(s.slot, ZONE_SLOT_ANIM_POS,
                              s.state ? SWITCH_ANIM_ON : SWITCH_ANIM_OFF);
            }
            break;
        }
    }
    const u32 selected = mem_r8(zone_work(CY1_SWITCH_SELECT)) != 0 ? SWITCH_B_SLOT : SWITCH_A_SLOT;
    // The sense is inverted: state 1 gives 0, forward, and state 0 gives 0xFF, backward.
    mem_w8(zone_work(CY1_BELT_DIR), zone_slot_r16(selected, ZONE_SLOT_PARAM0) != 0 ? 0 : 0xFF);
}

// --- Act 2's steps -------------------------------------------------------------------------
void a2_routes(void) {
    const u16 route = cy_route();
    if (route == 0) {
        cy_route_starts(cy_ptr(CY_PTR_ROUTES_2), CY_ROUTES_2);
        return;
    }
    if (!in_range(route, A2_WATCH_FIRST, A2_WATCH_LAST)) return;
    zone_pw32(P_SPEED_LONG, A2_WATCH_SPEED);
    route_step_sound();
}

void a2_station(void) {
    u16 t = zone_w16(CY2_STATION);
    // The box is tested only while the count is 0. Once caught, the hero is carried on wherever he
    // is, and the catch falls through into the first countdown step.
    if (t == 0) {
        const s16 x = zone_ps16(PLAYER_REC_X), y = zone_ps16(PLAYER_REC_Y);
        if (!cy_standing() || x < STATION_X_LO || x > STATION_X_HI || y < STATION_Y_LO ||
            y > STATION_Y_HI)
            return;
        zone_pw16(PLAYER_REC_WALK_X, STATION_X);
        zone_pw16(PLAYER_REC_WALK_Z, STATION_Z);
        zone_pw16(PLAYER_REC_WALK_Y, STATION_Y);
        zone_force_input(STATION_LOCK, CY_NO_BUTTONS);
        zone_pw16(PLAYER_REC_FACING_TARGET, STATION_FACING);
        zone_pw16(PLAYER_REC_ANIM, STATION_ANIM);
        t = STATION_FRAMES;
        cy_sound(STATION_SOUND_CATCH);
    }
    t = static_cast<u16>(t - 1);
    zone_set_w16(CY2_STATION, t);
    if (t == 0) gv_wr(GV_act_done, 1);
    zone_pw16(PLAYER_REC_ACTION, 1);
    if (t == STATION_LET_GO) {
        zone_pw16(PLAYER_REC_WALK_X, 0);
        zone_path_start(STATION_ROUTE);
        cy_sound(STATION_SOUND_THROW);
    }
    // The let-go frame is included, so the marks are set from the throw through to the end of the
    // count.
    if (t <= STATION_LET_GO) launch_route_marks();
}

void a2_panels(void) {
    // The cast keeps the column byte and drops the row, so cells 0x3FAA and 0x47AA are both left
    // out.
    const u8 column = static_cast<u8>(cy_cell());
    if (column == A2_NO_PANEL_COL_A || column == A2_NO_PANEL_COL_B) return;
    cy_panel_step(A2_PANELS);
}

} // namespace

// The order carries data: a1_goal arms the exit before the exit update, a1_floor_drop sets the
// selection that a1_switches reads, and the belt art is corrected once the direction is settled.
void G_LevelMain_Clockyard1(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    a1_goal();
    G_Level_UpdateActExit();
    cy_frame_cells();
    a1_routes();
    a1_liquid();
    cy_belt_step(A1_BELT_A, a1_backward(), &A1_LAUNCH);
    a1_launch_route();
    cy_belt_step(A1_BELT_B, a1_backward(), nullptr);
    cy_panel_step(A1_PANELS);
    a1_floor_drop();
    a1_switches();
    cy_wall_step(A1_WALL);
    // a1_liquid puts the splash slot in this same register cell, so the table has to be loaded
    // after it and before the call.
    reg_set_l(reg_cell_b(11), zone_table_long(cy_ptr(CY_PTR_POPS_1)));
    G_Clockyard_PatchAndFX();
    G_Clockyard_StreamArt();
    if (a1_backward()) {
        // The step back wraps within 512 bytes and keeps the offset even: 0x100 becomes 0x80, and
        // 0x40 becomes 0xFFC0, masked to 0x1C0.
        const u16 c = zone_w16(CY_BELT_ART);
        zone_set_w16(CY_BELT_ART, static_cast<u16>((c - BELT_ART_BACK) & BELT_ART_MASK));
    }
    zone_liquid_art(CY1_LIQUID_ART);
}

void G_LevelMain_Clockyard2(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    cy_frame_cells();
    a2_routes();
    cy_belt_step(A2_BELT_A, false, &A2_LAUNCH);
    // The route is read afresh after belt A's step, not carried over from a2_routes, so a change
    // made in between counts on this frame.
    if (cy_route() == A2_LAUNCH_ROUTE) launch_route_marks();
    cy_belt_step(A2_BELT_B, false, nullptr);
    for (const cy_step_cell &s : A2_STEPS) cy_step_cell_step(s);
    a2_station();
    a2_panels();
    // Kept out of the A2_STEPS loop so that it runs after the station and the panels.
    cy_step_cell_step(A2_STEP_LAST);
    cy_wall_step(A2_WALL);
    reg_set_l(reg_cell_b(11), zone_table_long(cy_ptr(CY_PTR_POPS_2)));
    G_Clockyard_PatchAndFX();
    G_Clockyard_StreamArt();
}
