// Zone 4's act 1 per-frame script: sections and the exit, the ice chute, a one-time cell patch,
// the door, the slide, the door and passage cells, the breakable floor, shaft and freeze, two
// icy slopes, three ice blocks, the snow cannon, then the zone's indoor lists, hand-overs, snow
// blocks, launcher boxes, floor rules and art.
#include "game/zones/frostreach_local.h"
#include "game/zones/zones.h"
#include "game/records/player_rec.h"

namespace {

constexpr u32 SLOT_GOAL_A = 1, SLOT_GOAL_B = 5, SLOT_PATCH = 9, SLOT_DOOR_A = 10, SLOT_SWITCH = 11,
              SLOT_DOOR_B = 12, SLOT_PROJECTILES = 28;
constexpr u16 EXIT_X = 1972, EXIT_Y = 1236;

// These bounds apply to the two bytes of a cell word: the high byte is the row, Y / 32, and the
// low byte is twice the column, X / 32. Low bytes 78 to 80 are therefore columns 39 and 40, X 1248
// to 1311.
constexpr u8 CHUTE_COL_LO = 78, CHUTE_COL_HI = 80, CHUTE_ROW_LO = 52, CHUTE_ROW_HI = 70;
constexpr u16 CHUTE_X = 1280, CHUTE_LAUNCH_CELL = 0x4650, CHUTE_PATH = 58;
// Speeds are 16.16 fixed point: the steer is a quarter pixel a frame, the drop 7.5.
constexpr u32 CHUTE_STEER = 0x4000, CHUTE_DROP = 0x00078000u;
constexpr u16 SOUND_CHUTE = 0x82;

constexpr u16 CELL_PATCH = 0x4C4C, PATCH_A = 0x4B4A, PATCH_B = 0x4B4C, PATCH_VALUE = 0x7D00;
constexpr u16 CELL_DOOR_CLOSE = 0x2EB6, SWITCH_OPEN = 15, DOOR_OPEN = 38, DOOR_CLOSED = 52;
constexpr u16 CELL_SLIDE = 0x32B2, SLIDE_PATH = 0x8004, SLIDE_FRAMES = 80;
constexpr u16 DOOR_CELLS[] = {0x36B0, 0x36B2, 0x2FB4, 0x2FB6};
constexpr u16 PASSAGE_CELLS[] = {0x4BAC, 0x4BAE, 0x439C, 0x439E};
constexpr u16 SHAFT_CELLS[] = {0x3272, 0x4876};

constexpr fr_slope_area SLOPES[] = {{PLAYER_REC_VY, 100, 106, 83, 99, 0x30000, 0x3FFFF, 0x40000},
                                    {PLAYER_REC_VY, 220, 226, 55, 89, 0x20000, 0x27FFF, 0x28000}};
constexpr fr_ice_block ICE[] = {
    {0x27BC, 25, 22, 3028}, {0x27B4, 26, 23, 2900}, {0x27A0, 27, 24, 2580}};

constexpr u16 CELL_CANNON = 0x416C, CANNON_FRAMES = 24, CANNON_JUMP = 10, CANNON_FACING = 1536;
constexpr s16 CANNON_TOP = 704;
constexpr u32 CANNON_SPEED = 0x00078000u, CANNON_VZ = 0xFFFA0000u;
constexpr u16 SOUND_CANNON = 0xB1;

constexpr u32 HANDOVERS = 4, LAUNCH_POINTS = 7, ENTER_CELLS = 21, LEAVE_CELLS = 25;
constexpr s16 ART_BELOW_Y = 1823;
constexpr u16 ART_CAMERA_X = 3232, ART_STEP = 1280, ART_LAST = 15359;
constexpr u32 FR_DIVIDER_THREE = 2; // frame_dividers word 0x0609809E

// The frame's cell word, loaded by G_LevelMain_Frostreach1 before the first step. chute_catch can
// replace it, and the steps after the chute then see the new cell.
u16 cell(void) {
    return reg_w(reg_cell_b(18));
}

// Adds modulo 2^32, so a negated delta such as -CHUTE_STEER subtracts.
void add32(u32 field, u32 delta) {
    zone_pw32(field, mem_r32(GT_player_rec.addr + field) + delta);
}

// Puts the hero exactly on X 1280, stops his sideways speed and works out his cell again, since
// the move may have changed it. In the launch cell it also hands him over to the path and ends the
// chute.
void chute_catch(void) {
    zone_pw32(PLAYER_REC_X, static_cast<u32>(CHUTE_X) << 16);
    zone_pw32(PLAYER_REC_VX, 0);
    const u16 x = zone_p16(PLAYER_REC_X), y = zone_p16(PLAYER_REC_Y);
    // Masking Y to a multiple of 32 and multiplying by 8 puts the row in the high byte. Y 2240
    // gives 0x4600, and X 1280 adds 0x50, which makes the launch cell 0x4650.
    const u16 row = static_cast<u16>((y & 0xFFE0u) * 8u);
    reg_set_w(reg_cell(0), row);
    const u16 c = static_cast<u16>((row + ((x & 0xFFE0u) >> 4)) & 0x7FFFu);
    reg_set_w(reg_cell_b(18), c);
    zone_pw16(PLAYER_REC_CELL, c);
    // A catch elsewhere keeps the chute running: it steers on about X 1280 the next frame.
    if (c != CHUTE_LAUNCH_CELL) return;
    zone_path_start(CHUTE_PATH);
    zone_force_input(80, 0x00FF);
    zone_pw32(PLAYER_REC_VX, 0);
    zone_pw32(PLAYER_REC_VY, CHUTE_DROP);
    zone_pw32(PLAYER_REC_VZ, 0);
    zone_hero_off_ground();
    zone_pw16(PLAYER_REC_ACTION, 2);
    zone_pw16(PLAYER_REC_ANIM, 2);
    zone_set_w16(lw4_chute, 0);
}

// lw4_chute is 0 when idle, 1 on entry, 2 while steering left from beyond X 1280 and 3 while
// steering right from before it. Finding him on the other side of the line from the one his state
// stands for means he crossed it between frames, and that counts as a catch: steered left from
// 1283, he may next be seen at 1279.
void chute(void) {
    const u8 row = static_cast<u8>(cell() >> 8), col = static_cast<u8>(cell());
    if (zone_w16(lw4_chute) == 0 && zone_p16(PLAYER_REC_PATH) == 0 &&
        zone_p16(PLAYER_REC_GROUND) != 0 && col >= CHUTE_COL_LO && col <= CHUTE_COL_HI &&
        row >= CHUTE_ROW_LO && row <= CHUTE_ROW_HI) {
        zone_set_w16(lw4_chute, 1);
        mem_w16(gt_at(GT_sound_request, 0), SOUND_CHUTE);
    }
    const u16 state = zone_w16(lw4_chute);
    if (state == 0) return;
    // Renewed each frame while the chute runs, so the player does not get control back halfway
    // down.
    zone_force_input(200, 0x00FF);
    zone_pw16(PLAYER_REC_ACTION, 2);
    zone_pw16(PLAYER_REC_ANIM, 15);
    zone_pw16(PLAYER_REC_FACING, 0);
    zone_pw16(PLAYER_REC_FACING_TARGET, 0);
    add32(PLAYER_REC_VY, CHUTE_STEER);
    // Only the whole-pixel half of X is compared, so 1280.75 already counts as on the line.
    const s16 x = zone_ps16(PLAYER_REC_X);
    if (x == static_cast<s16>(CHUTE_X)) {
        chute_catch();
    } else if (x < static_cast<s16>(CHUTE_X)) {
        if (state == 2) {
            chute_catch();
        } else {
            add32(PLAYER_REC_VX, CHUTE_STEER);
            zone_set_w16(lw4_chute, 3);
        }
    } else if (state == 3) {
        chute_catch();
    } else {
        add32(PLAYER_REC_VX, static_cast<u32>(-CHUTE_STEER));
        zone_set_w16(lw4_chute, 2);
    }
}

void patch(void) {
    // The patched cell is its own record that this is done: once PATCH_A holds the value, the
    // slot's animation is not restarted.
    if (cell() != CELL_PATCH || zone_cell(PATCH_A) == PATCH_VALUE) return;
    zone_slot_w16(SLOT_PATCH, ZONE_SLOT_ANIM_POS, 52);
    zone_cell_write(PATCH_A, PATCH_VALUE);
    zone_cell_write(PATCH_B, PATCH_VALUE);
}

// Closing is handled before opening, so if both apply in one frame the door ends up open. The
// opening part repeats for as long as the switch slot reads 15, which holds the animation at its
// start position.
void door(void) {
    if (cell() == CELL_DOOR_CLOSE && zone_flag(lw4_door_open)) {
        zone_set_w16(lw4_door_open, 0);
        zone_slot_w16(SLOT_DOOR_A, ZONE_SLOT_PARAM0, 0);
        zone_slot_w16(SLOT_DOOR_B, ZONE_SLOT_PARAM0, 1);
        zone_slot_w16(SLOT_DOOR_B, ZONE_SLOT_ANIM_POS, DOOR_CLOSED);
        // Only a full count in section 12 is cleared; a partial count, or one in another section,
        // survives the door closing.
        if (gv_rd(GV_act_section) == 12 && gv_rd(GV_birds_delivered) == ZONE_BIRDS_ALL)
            gv_wr(GV_birds_delivered, 0);
    }
    if (zone_slot_r16(SLOT_SWITCH, ZONE_SLOT_PARAM0) == SWITCH_OPEN) {
        zone_flag_set(lw4_door_open);
        zone_slot_w16(SLOT_DOOR_A, ZONE_SLOT_PARAM0, 1);
        zone_slot_w16(SLOT_DOOR_A, ZONE_SLOT_ANIM_POS, 0);
        zone_slot_w16(SLOT_DOOR_B, ZONE_SLOT_PARAM0, 0);
        zone_slot_w16(SLOT_DOOR_B, ZONE_SLOT_ANIM_POS, DOOR_OPEN);
    }
}

void slide(void) {
    if (fr_slide(CELL_SLIDE, SLIDE_PATH, SLIDE_FRAMES)) gv_wr(GV_low_traction, 1);
}

// The door's, the passage's and the broken floor's cells; 1 when the floor is broken.
bool height_changes(void) {
    // Register 11 is set to the current end of the change list before any group is added. The
    // groups are added again each frame while their flags stand, so clearing a flag is what ends
    // its changes. The returned true also keeps G_LevelMain_Frostreach1 from testing the broken
    // floor for another break.
    reg_set_l(reg_cell_b(11), GT_height_change_list.addr + gv_rd(GV_height_change_len));
    if (zone_flag(lw4_door_open)) fr_height_changes(DOOR_CELLS, 4);
    if (zone_flag(lw4_freeze_passage)) fr_height_changes(PASSAGE_CELLS, 4);
    if (!zone_flag(lw4_floor_broken)) return false;
    fr_height_changes(SHAFT_CELLS, 2);
    return true;
}

// A shot lasts 24 frames, counted from the one that fires it. The first pass takes the timer from
// 24 to 23, and the bounce comes on the fourteenth, when it goes from 11 to 10. Nothing can fire
// again until the timer is back at 0.
void cannon(void) {
    if (zone_w16(lw4_cannon_timer) == 0 && cell() == CELL_CANNON &&
        zone_ps16(PLAYER_REC_Z) <= CANNON_TOP) {
        zone_pw32(PLAYER_REC_VY, 0);
        zone_pw32(PLAYER_REC_VX, CANNON_SPEED);
        zone_pw16(PLAYER_REC_FACING, CANNON_FACING);
        zone_pw16(PLAYER_REC_FACING_TARGET, CANNON_FACING);
        zone_pw16(PLAYER_REC_ACTION, 2);
        zone_set_w16(lw4_cannon_timer, CANNON_FRAMES);
        mem_w16(gt_at(GT_sound_request, 0), SOUND_CANNON);
    }
    const u16 t = zone_w16(lw4_cannon_timer);
    if (t == 0) return;
    zone_force_input(2, 0x00F5);
    zone_pw16(PLAYER_REC_ACTION, 2);
    zone_set_w16(lw4_cannon_timer, static_cast<u16>(t - 1));
    if (t - 1 == CANNON_JUMP) zone_hero_bounce(CANNON_VZ);
}

void art(void) {
    if (zone_ps16(PLAYER_REC_Y) <= ART_BELOW_Y) return;
    const bool wide = mem_rs16(GT_camera_rec.addr) > static_cast<s16>(ART_CAMERA_X);
    if (zone_divider(wide ? FR_DIVIDER_THREE : FR_DIVIDER_TWO) != 0) return;
    // 15359 is twelve steps of 1280, less one.
    fr_art_step(ART_STEP, ART_LAST);
}

} // namespace

// Control runs as a fixed list of steps sharing numbered register cells. Registers 0, 6 and 18 are
// set up for the whole frame, while 1, 9, 11 and 13 and scratch 2 are loaded again just before the
// calls they serve, so a load must stay with its call.
void G_LevelMain_Frostreach1(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    fr_sections(SLOT_GOAL_A, SLOT_GOAL_B, EXIT_X, EXIT_Y);
    G_Level_UpdateActExit();
    reg_set_l(reg_cell_b(6), GT_height_map.addr);
    reg_set_w(reg_cell_b(18), zone_p16(PLAYER_REC_CELL));
    chute();
    patch();
    door();
    slide();
    if (!height_changes()) fr1_breakable_floor();
    // Held before the shaft cells are tested, so a warp made in this frame gets its first camera
    // check in the next one.
    if (zone_flag(lw4_shaft)) fr1_shaft_hold();
    fr1_shaft_cells();
    fr1_freeze();
    fr1_thaw();
    fr_slope_row();
    for (const fr_slope_area &a : SLOPES) fr_slope(a);
    fr_ice_blocks(ICE, sizeof ICE / sizeof ICE[0]);
    cannon();
    // Counts are passed less one: 20 stands for 21 cells.
    reg_set_w(reg_cell_b(13), ENTER_CELLS - 1);
    reg_set_w(reg_cell_b(9), LEAVE_CELLS - 1);
    reg_set_l(reg_cell_b(11), zone_table_long(fr_ptr(FR_PTR_ENTER_1)));
    reg_set_l(reg_cell(2), zone_table_long(fr_ptr(FR_PTR_LEAVE_1)));
    G_Frostreach_ToggleIndoor();
    for (u32 i = 0; i < HANDOVERS; i++) {
        reg_set_l(reg_cell_b(11), zone_table_long(fr_ptr(FR_PTR_TRANSFER_1A + i)));
        G_RideLauncher_TransferToPartner();
    }
    reg_set_w(reg_cell_b(13), FR_SNOW_1 - 1);
    reg_set_l(reg_cell_b(1), zone_table_long(fr_ptr(FR_PTR_SNOW_1)));
    G_Frostreach_SnowBlocks();
    reg_set_l(reg_cell_b(11), zone_slot(SLOT_PROJECTILES));
    reg_set_l(reg_cell_b(1), zone_table_long(fr_ptr(FR_PTR_LAUNCH_1)));
    reg_set_w(reg_cell_b(13), LAUNCH_POINTS - 1);
    G_Frostreach_LauncherBox();
    reg_set_l(reg_cell_b(11), zone_table_long(fr_ptr(FR_PTR_PAIRS_1)));
    G_Frostreach_UpdateFloor();
    art();
    G_Frostreach_StreamArt();
}
