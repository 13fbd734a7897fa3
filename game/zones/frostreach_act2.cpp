// Zone 4's act 2 per-frame script: sections and the exit, the door, the slide, the indoor
// switches and bird counts, three ice blocks, the icy slope, the hand-overs, the snow cannon,
// then the zone's launcher boxes, snow blocks, indoor lists, floor rules and art.
#include "game/zones/frostreach_local.h"
#include "game/zones/zones.h"
#include "game/records/player_rec.h"

namespace {

constexpr u32 SLOT_GOAL_A = 1, SLOT_GOAL_B = 5, SLOT_OUTDOOR = 7, SLOT_SWITCH = 9, SLOT_DOOR_A = 10,
              SLOT_DOOR_B = 11, SLOT_PROJECTILES = 15;
constexpr u16 EXIT_X = 3476, EXIT_Y = 2164;
constexpr fr_ice_block ICE[] = {
    {0x50DA, 26, 23, 3508}, {0x52CE, 27, 24, 3316}, {0x48DE, 28, 25, 3572}};
constexpr fr_slope_area SLOPE = {PLAYER_REC_VX, 192, 234, 88, 95, 0x38000, 0x37FFF, 0x38000};
constexpr u16 ART_STEP = 512, ART_LAST = 6143;
constexpr u16 CELL_DOOR_CLOSE = 0x6BB6, CELL_SLIDE = 0x5F9C, CELL_CANNON = 0x2D64;
constexpr u16 DOOR_CELLS[] = {0x5F9A, 0x5F9C, 0x6AB6, 0x6AB8};
constexpr u16 SWITCH_OPEN = 15;
// Animation positions for door slot B; door() jumps straight to them.
constexpr u16 DOOR_B_OPEN = 38, DOOR_B_CLOSED = 52;
constexpr u16 SLIDE_PATH = 0x803E, SLIDE_FRAMES = 400;
constexpr u32 HANDOVERS = 4, LAUNCH_POINTS = 7;
constexpr u32 ENTER_CELLS = 39, LEAVE_CELLS = 40;

constexpr s16 CANNON_TOP = 608;
constexpr u32 CANNON_SPEED = 0x00078000u;
constexpr u16 CANNON_FACING = 1536, CANNON_FRAMES = 10, SOUND_CANNON = 0xB1;

u16 cell(void) {
    return reg_w(reg_cell_b(18));
}

// The close cell acts only while the door is open, so standing there does not restart the closing.
// The switch is read last and wins if both apply. No bird count is touched here, as switches()
// does that in this act.
void door(void) {
    if (cell() == CELL_DOOR_CLOSE && zone_flag(lw4_door_open)) {
        zone_set_w16(lw4_door_open, 0);
        zone_slot_w16(SLOT_DOOR_A, ZONE_SLOT_PARAM0, 0);
        zone_slot_w16(SLOT_DOOR_B, ZONE_SLOT_ANIM_POS, DOOR_B_CLOSED);
    }
    if (zone_slot_r16(SLOT_SWITCH, ZONE_SLOT_PARAM0) == SWITCH_OPEN) {
        zone_flag_set(lw4_door_open);
        zone_slot_w16(SLOT_DOOR_A, ZONE_SLOT_PARAM0, 1);
        zone_slot_w16(SLOT_DOOR_A, ZONE_SLOT_ANIM_POS, 0);
        zone_slot_w16(SLOT_DOOR_B, ZONE_SLOT_ANIM_POS, DOOR_B_OPEN);
    }
}

// Register 11 is moved to the end of the list even when the door is shut. The four cells are
// listed anew each frame while it is open, so clearing the flag in door() is enough to stop them.
void door_cells(void) {
    reg_set_l(reg_cell_b(11), GT_height_change_list.addr + gv_rd(GV_height_change_len));
    if (!zone_flag(lw4_door_open)) return;
    fr_height_changes(DOOR_CELLS, sizeof DOOR_CELLS / sizeof DOOR_CELLS[0]);
}

// Slot B's switch is read after the outdoor one, so low traction stays on if both read 1. It also
// returns early, which leaves slot A's switch unread in that frame. The bird count is cleared only
// when full and only in the matching section, 12 for B and 6 for A.
void switches(void) {
    if (zone_slot_r16(SLOT_OUTDOOR, ZONE_SLOT_PARAM1) == 1) gv_wr(GV_low_traction, 0);
    if (zone_slot_r16(SLOT_GOAL_B, ZONE_SLOT_PARAM1) == 1) {
        gv_wr(GV_low_traction, 1);
        if (gv_rd(GV_act_section) == 12 && gv_rd(GV_birds_delivered) == ZONE_BIRDS_ALL)
            gv_wr(GV_birds_delivered, 0);
        return;
    }
    if (zone_slot_r16(SLOT_GOAL_A, ZONE_SLOT_PARAM1) == 1 && gv_rd(GV_act_section) == 6 &&
        gv_rd(GV_birds_delivered) == ZONE_BIRDS_ALL)
        gv_wr(GV_birds_delivered, 0);
}

// Unlike act 1's cannon this one keeps no timer: for each frame he is in the cell at height 608 or
// lower, the speed, the sound and the 10 forced frames are set afresh. After he leaves the cell,
// only the forced input is left to run out.
void cannon(void) {
    if (cell() != CELL_CANNON || zone_ps16(PLAYER_REC_Z) > CANNON_TOP) return;
    zone_pw32(PLAYER_REC_VX, CANNON_SPEED);
    zone_pw16(PLAYER_REC_FACING, CANNON_FACING);
    zone_pw16(PLAYER_REC_FACING_TARGET, CANNON_FACING);
    zone_pw16(PLAYER_REC_ACTION, 2);
    gv_wr(GV_forced_input_frames, static_cast<s16>(CANNON_FRAMES));
    mem_w16(gt_at(GT_sound_request, 0), SOUND_CANNON);
}

} // namespace

// The cell word is read once here, and door(), cannon() and the zone's shared steps work from that
// register. Several calls take their arguments in registers 1, 9, 11 and 13, reused with different
// meanings, so each group of loads has to stay directly before its call.
void G_LevelMain_Frostreach2(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    fr_sections(SLOT_GOAL_A, SLOT_GOAL_B, EXIT_X, EXIT_Y);
    G_Level_UpdateActExit();
    reg_set_l(reg_cell_b(6), GT_height_map.addr);
    reg_set_w(reg_cell_b(18), zone_p16(PLAYER_REC_CELL));
    door();
    // The result is not used in this act; low traction follows the indoor switches instead.
    fr_slide(CELL_SLIDE, SLIDE_PATH, SLIDE_FRAMES);
    door_cells();
    switches();
    fr_ice_blocks(ICE, sizeof ICE / sizeof ICE[0]);
    fr_slope_row();
    fr_slope(SLOPE);
    for (u32 i = 0; i < HANDOVERS; i++) {
        // The four hand-over tables have consecutive pointer numbers, starting at
        // FR_PTR_TRANSFER_2A.
        reg_set_l(reg_cell_b(11), zone_table_long(fr_ptr(FR_PTR_TRANSFER_2A + i)));
        G_RideLauncher_TransferToPartner();
    }
    cannon();
    reg_set_l(reg_cell_b(11), zone_slot(SLOT_PROJECTILES));
    reg_set_l(reg_cell_b(1), zone_table_long(fr_ptr(FR_PTR_LAUNCH_2)));
    reg_set_w(reg_cell_b(13), LAUNCH_POINTS - 1);
    G_Frostreach_LauncherBox();
    reg_set_w(reg_cell_b(13), FR_SNOW_2 - 1);
    reg_set_l(reg_cell_b(1), zone_table_long(fr_ptr(FR_PTR_SNOW_2)));
    G_Frostreach_SnowBlocks();
    reg_set_w(reg_cell_b(13), ENTER_CELLS - 1);
    reg_set_w(reg_cell_b(9), LEAVE_CELLS - 1);
    reg_set_l(reg_cell_b(11), zone_table_long(fr_ptr(FR_PTR_ENTER_2)));
    reg_set_l(reg_cell(2), zone_table_long(fr_ptr(FR_PTR_LEAVE_2)));
    G_Frostreach_ToggleIndoor();
    reg_set_l(reg_cell_b(11), zone_table_long(fr_ptr(FR_PTR_PAIRS_2)));
    G_Frostreach_UpdateFloor();
    // No position test as in act 1: the art steps wherever the hero is, whenever the divider reads
    // 0. 6143 is twelve steps of 512, less one.
    if (zone_divider(FR_DIVIDER_TWO) == 0) fr_art_step(ART_STEP, ART_LAST);
    G_Frostreach_StreamArt();
}
