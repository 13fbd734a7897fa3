// Zone 6 (Cogworks), act 2's per-frame script: two bird sections and the exit with the
// edition's frame hook, hazard cells and the hazard floor, speed panels, the slide to its
// launch, route starts and the route watch, push lists, pop-up cells, the switch, the machine
// launch, marker cells, the stray bird on the slide, gates 3 and 4, the liquid and the art.
#include "game/zones/cogworks_local.h"
#include "game/zones/zones.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"

#include <initializer_list>

namespace {

// Runs one frame of the act. G_LevelMain_Cogworks2 loads the hero record, the height map and the
// hero's cell into shared cells, and the steps then run in a fixed order. They pass results on
// through player record words, those shared cells and the CW2_ work words, which carry the panel
// timer, slide state and gate flags from frame to frame. The slide can rewrite the hero's cell
// midway, so the steps after it work from the new position.
constexpr u32 SLOT_SWITCH = 1, SLOT_SPLASH = 3, SLOT_SWITCH_A = 2, SLOT_SWITCH_B = 7,
              SLOT_SLIDE_LAUNCH = 9, SLOT_GATE3 = 31, SLOT_GATE4 = 32;
constexpr u16 ART_DEST = 0x1140;
constexpr u32 P_ROUTE_LOOK = 120;
constexpr u32 P_SURFACE = PLAYER_REC_SURFACE;
constexpr u32 P_COLUMN = 143; // the cell offset's low byte

constexpr cw_hazard_def HAZARD_3 = {0x4664, 0x4666, PLAYER_REC_Y, 2256, 22, 0x0400};
constexpr u8 SHAPE_HAZARD = 0xFF, SHAPE_PANEL_X = 0xC3, SHAPE_PANEL_Y = 0xF0;
constexpr s16 PANEL_ROWS_FROM = 0x4AFF;
constexpr u16 PANEL_FRAMES = 15;
constexpr u32 PANEL_PUSH = 0x4000;
// Speeds are 16.16 fixed point: a push adds 0.25 and the limit lies just under 4.0.
constexpr s32 PANEL_TOP_SPEED = 0x3FFFF;

// The slide: to X 1664, launched at its foot.
constexpr u16 SLIDE_X = 0x0680;
constexpr u32 SLIDE_STEER = 0x4000;
// Cell 0x6B68 is row 107 and column 0x68, which is X 1664 and Y 3424 to 3455. SLIDE_FOOT is the
// last cell value of the row above.
constexpr s16 SLIDE_LAUNCH_CELL = 0x6B68, SLIDE_FOOT = 0x6AFF;
constexpr u16 SLIDE_FROM_RIGHT = 2, SLIDE_FROM_LEFT = 3;
// A stray bird on the slide goes back to the top.
constexpr u16 STRAY_X = 1664, STRAY_Z = 400, STRAY_Y = 3584;
constexpr u8 HERO_SLIDE_COLUMN_LO = 0x5C, HERO_SLIDE_COLUMN_HI = 0x6A;
constexpr u32 MARKER_CELLS = 8;

bool standing(void) {
    return zone_p16(PLAYER_REC_GROUND) != 0;
}
bool on_route(void) {
    return zone_p16(PLAYER_REC_PATH) != 0;
}
u8 shape(void) {
    return static_cast<u8>(zone_cell(cw_cell()) & 0xFFu);
}
// The high byte is the row and the low byte twice the column, 32 units to a cell, so the zone
// covers X 1600 to 1727 and Y 2656 to 3487.
bool in_slide_zone(u16 cell) {
    const u8 col = static_cast<u8>(cell), row = static_cast<u8>(cell >> 8);
    return col >= 0x64 && col <= 0x6A && row >= 0x53 && row <= 0x6C;
}

// The goal flag is cleared first so that one goal is handled once. In section 0 it lowers the four
// cells that the act's set-up raised to 0x6500 and moves on to section 6; in a later section it
// arms the exit.
void sections(void) {
    if (gv_rd(GV_goal_reached) == 0) return;
    gv_wr(GV_goal_reached, 0);
    if (gv_rd(GV_act_section) == 0) {
        for (s32 c : {0x4562, 0x4564, 0x4566, 0x4568}) zone_cell_write(c, 0x4500);
        cw_remove_slots(22, 24);
        gv_wr(GV_act_section, 6);
        return;
    }
    zone_force_input(90, 0x00F6);
    zone_arm_exit(2516, 1844);
}

void hazard_floor(void) {
    if (shape() != SHAPE_HAZARD || !standing() || zone_p16(PLAYER_REC_HURT) != 0) return;
    // The word then reads as -1, so the test above keeps the hazard from striking again until it
    // returns to 0. zone_liquid_state also stands still while it is negative.
    zone_pw16(PLAYER_REC_HURT, 0xFFFF);
    port_rp_shoes_hazard();
}

// The limit is tested before the push, not after: from rest sixteen pushes reach 0x40000, and the
// next call leaves the speed alone.
void panel_push(u32 field) {
    const s32 v = mem_rs32(GT_player_rec.addr + field);
    if (v > PANEL_TOP_SPEED) return;
    zone_pw32(field, static_cast<u32>(v) + PANEL_PUSH);
}

// A panel pushes for 15 frames, counting the one that starts it, even if the hero leaves it at
// once. The timer does not move while his cell is at or below PANEL_ROWS_FROM.
void panels(void) {
    if (cw_cell() <= PANEL_ROWS_FROM) return;
    const u8 s = shape();
    const bool panel = s == SHAPE_PANEL_X || s == SHAPE_PANEL_Y;
    u16 timer = zone_w16(CW2_PANEL_TIMER);
    if (timer != 0) {
        timer = static_cast<u16>(timer - 1);
    } else if (standing() && zone_p16(P_SURFACE) == 0 && panel) {
        // The direction is kept when the timer starts, so the later pushes go the same way
        // whatever cell he is over.
        zone_set_w16(CW2_PANEL_DIR, s == SHAPE_PANEL_Y ? 1 : 0);
        timer = PANEL_FRAMES;
    } else {
        return;
    }
    if (timer == 0) {
        if (zone_p16(P_SURFACE) != 0 || !panel) {
            zone_set_w16(CW2_PANEL_TIMER, 0);
            return;
        }
        // Still on a panel when the timer runs out: holding it at 1 brings it back to 0 next
        // frame, which repeats this test and pushes once more each time.
        timer = 1;
    }
    zone_set_w16(CW2_PANEL_TIMER, timer);
    panel_push(zone_w16(CW2_PANEL_DIR) == 1 ? PLAYER_REC_VY : PLAYER_REC_VX);
}

void slide_launch(void) {
    cw_launch(32);
    zone_pw16(PLAYER_REC_ANIM, 2);
    // Zero ends the slide; otherwise movement_gimmicks would call slide_step again next frame.
    zone_set_w16(CW2_SLIDE, 0);
    zone_slot_w16(SLOT_SLIDE_LAUNCH, ZONE_SLOT_ANIM_POS, 6);
}

// Snaps the hero onto X 1664 and recomputes his cell; 1 when he reached the launch cell.
int slide_snap(void) {
    zone_pw32(PLAYER_REC_X, static_cast<u32>(SLIDE_X) << 16);
    zone_pw32(PLAYER_REC_VX, 0);
    const u16 x = zone_p16(PLAYER_REC_X), y = zone_p16(PLAYER_REC_Y);
    // For X 1664 and Y 3424 this gives 107 * 256 + 52 * 2 = 0x6B68. The mask keeps the value
    // positive when read as signed.
    const u16 cell = static_cast<u16>(((y / 32u) * 256u + (x / 32u) * 2u) & 0x7FFFu);
    // Both copies are written so that the rest of this frame, the liquid included, and the player
    // record agree on the new cell.
    reg_set_w(reg_cell_b(18), cell);
    zone_pw16(PLAYER_REC_CELL, cell);
    return static_cast<s16>(cell) == SLIDE_LAUNCH_CELL;
}

// Adds 0.25 to the Y speed each frame and steers X toward 1664 until the hero crosses it, then
// holds him on that line until the launch cell.
void slide_step(void) {
    zone_force_input(200, 0x00FF);
    zone_pw16(PLAYER_REC_ACTION, 2);
    zone_pw16(PLAYER_REC_ANIM, 15);
    zone_pw16(PLAYER_REC_FACING, 0);
    zone_pw16(PLAYER_REC_FACING_TARGET, 0);
    zone_pw32(PLAYER_REC_VY, mem_r32(GT_player_rec.addr + PLAYER_REC_VY) + SLIDE_STEER);
    const u16 x = zone_p16(PLAYER_REC_X), state = zone_w16(CW2_SLIDE);
    // The state remembers the side he was last on, so finding him on the other side means he
    // crossed the line. At X 1670 in state 1 he is steered left and the state becomes 2; at 1660
    // in state 2 he snaps.
    bool snap = x == SLIDE_X;
    if (x < SLIDE_X) {
        snap = state == SLIDE_FROM_RIGHT;
        if (!snap) {
            zone_pw32(PLAYER_REC_VX, mem_r32(GT_player_rec.addr + PLAYER_REC_VX) + SLIDE_STEER);
            zone_set_w16(CW2_SLIDE, SLIDE_FROM_LEFT);
        }
    } else if (x > SLIDE_X) {
        snap = state == SLIDE_FROM_LEFT;
        if (!snap) {
            zone_pw32(PLAYER_REC_VX, mem_r32(GT_player_rec.addr + PLAYER_REC_VX) - SLIDE_STEER);
            zone_set_w16(CW2_SLIDE, SLIDE_FROM_RIGHT);
        }
    }
    if (snap && slide_snap()) {
        slide_launch();
        return;
    }
    if (cw_cell() > SLIDE_FOOT) {
        zone_pw16(PLAYER_REC_ANIM, 2);
        zone_pw16(PLAYER_REC_ACTION, 2);
    }
}

void route_watch(void) {
    const s16 route = mem_rs16(GT_player_rec.addr + PLAYER_REC_PATH);
    if (route < 30 || route > 44) return;
    cw_route_watch_common();
    if (route > 32 && zone_p16(PLAYER_REC_PATH_FRAMES) == 1) cw_sound(CW_SOUND_ROUTE_STEP);
}

// Callback for cw_route_starts. The flag set here stays up until gate() sees the hero at that
// gate's closing cell.
void gates_opened(u16 cell) {
    if (cell == 0x5D28) {
        zone_flag_set(CW2_GATE3);
        zone_slot_w16(SLOT_GATE3, ZONE_SLOT_ANIM_POS, 0);
    } else if (cell == 0x4EA2) {
        zone_flag_set(CW2_GATE4);
        zone_slot_w16(SLOT_GATE4, ZONE_SLOT_ANIM_POS, 0);
    }
}

// The slide, the route watch, the push lists, route starts and pop-up cells, in the act's
// branching order.
void movement_gimmicks(void) {
    bool pushes = true;
    if (zone_w16(CW2_SLIDE) != 0) {
        slide_step();
    } else if (on_route()) {
        route_watch();
        // The route watch has already run on this path; without this it would run twice in the
        // frame and could repeat its sound.
        pushes = false;
    } else if (in_slide_zone(static_cast<u16>(cw_cell()))) {
        zone_force_input(2, 0x00FF);
        if (standing()) {
            // State 1 matches neither side, so the first step can only steer, unless X is already
            // 1664.
            zone_set_w16(CW2_SLIDE, 1);
            slide_step();
        }
    }
    if (pushes) {
        if (on_route()) {
            route_watch();
        } else {
            cw_push_list(cw_ptr(CW_PTR_PUSH_Y), PLAYER_REC_VY, 0, "act 2 push-Y");
            cw_push_list(cw_ptr(CW_PTR_PUSH_X), PLAYER_REC_VX, 0x0600, "act 2 push-X");
            cw_route_starts(cw_ptr(CW_PTR_ROUTES_2), 6, gates_opened);
        }
    }
    if (!standing()) cw_pop_cells(cw_ptr(CW_PTR_POP_CELLS_2), "act 2 pop-cell");
}

void switch_and_machine(void) {
    if (zone_slot_r16(SLOT_SWITCH, ZONE_SLOT_PARAM0) == 15) {
        zone_slot_w16(SLOT_SWITCH_A, ZONE_SLOT_ANIM_POS, 0);
        zone_slot_w16(SLOT_SWITCH_B, ZONE_SLOT_ANIM_POS, 6);
    }
    if (!on_route() && cw_cell() == 0x692A && gv_rd(GV_forced_input_frames) != 0 &&
        zone_slot_r16(SLOT_SWITCH, ZONE_SLOT_ANIM_POS) == 72)
        cw_launch(30);
}

void markers_and_route44(void) {
    const u32 markers = zone_table_long(cw_ptr(CW_PTR_MARKERS));
    for (u32 i = 0; i < MARKER_CELLS; i++) {
        if (mem_rs16(markers + 2 * i) != cw_cell()) continue;
        zone_pw16(PLAYER_REC_SHADOW_IN_GROUP, 1);
        break;
    }
    if (mem_rs16(GT_player_rec.addr + PLAYER_REC_PATH) != 44) return;
    const u16 step = zone_p16(PLAYER_REC_PATH_SEGMENT);
    // The word is written at steps 28 and 40 alone and keeps its value of 1 in between.
    if (step == 28) zone_pw16(P_ROUTE_LOOK, 1);
    if (step == 40) zone_pw16(P_ROUTE_LOOK, 0);
}

// G_Twibbo_FindStray answers through cells: zero in reg_cell(1) means no bird, otherwise
// reg_cell_b(11) holds it. The bird is left alone while the hero's column is within X 1472 to
// 1727, whatever his row.
void stray_bird(void) {
    G_Twibbo_FindStray();
    if (reg_w(reg_cell(1)) == 0) return;
    const u32 bird = reg_l(reg_cell_b(11));
    if (!in_slide_zone(mem_r16(bird + SPROBJ_MAP_CELL))) return;
    const u8 col = mem_r8(GT_player_rec.addr + P_COLUMN);
    if (col >= HERO_SLIDE_COLUMN_LO && col <= HERO_SLIDE_COLUMN_HI) return;
    reg_set_w(reg_cell(0), STRAY_X);
    reg_set_w(reg_cell_b(14), STRAY_Z);
    reg_set_w(reg_cell_b(2), STRAY_Y);
    G_SprObj_SetPos();
}

// Unlike the console, a held gate's entry goes through the bounded list.
void gate(u32 flag, s16 close_cell, u32 slot, s16 held_cell) {
    // Closing comes before the hold below, so a gate that closes this frame is no longer held
    // open. For gate 3 the closing cell 0x6140 is the next column after the held cell 0x613E.
    if (cw_cell() == close_cell && zone_flag(flag)) {
        zone_set_w16(flag, 0);
        zone_slot_w16(slot, ZONE_SLOT_ANIM_POS, 6);
    }
    if (mem_r8(zone_work(flag)) != 0) zone_height_change(held_cell);
}

} // namespace

void G_LevelMain_Cogworks2(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    sections();
    G_Level_UpdateActExit();
    port_rp_cw2_frame();
    reg_set_l(reg_cell_b(6), GT_height_map.addr);
    reg_set_w(reg_cell_b(18), zone_p16(PLAYER_REC_CELL));
    cw_hazard(HAZARD_3);
    hazard_floor();
    if (cw_cell() == 0x5378 && gv_rd(GV_act_section) == 6 && gv_rd(GV_birds_delivered) == 5)
        gv_wr(GV_birds_delivered, 0);
    panels();
    movement_gimmicks();
    switch_and_machine();
    markers_and_route44();
    stray_bird();
    gate(CW2_GATE3, 0x6140, SLOT_GATE3, 0x613E);
    gate(CW2_GATE4, 0x408A, SLOT_GATE4, 0x4088);
    // Must follow stray_bird, which uses this cell for the bird; the liquid update reads it as the
    // first splash slot.
    reg_set_l(reg_cell_b(11), zone_slot(SLOT_SPLASH));
    G_Cogworks_UpdateLiquid();
    reg_set_w(reg_cell_b(14), ART_DEST);
    G_Cogworks_StreamArt();
}
