// Zone 2's act 1 per-frame script: sections and the exit, the floor step, marked cells, the
// crumbling blocks, fireballs and flails, two breakable walls, the two section warps, the warp
// cells with the push after them, a running path's upkeep and the animated art. Also the
// steps act 2 shares: the roll test, section progress, debris from the hero and the flails.
#include "game/zones/ashenkeep_local.h"
#include "game/zones/zones.h"
#include "game/records/player_rec.h"

namespace {

// Steps one act through a fixed list of calls every frame, keeping its state between frames in
// level work words and in the height map itself. The G_ routines take operands from register
// cells, so G_LevelMain_Ashenkeep1 loads those shortly before the calls that read them. Two timed
// warps each count down a word of their own, started by a goal slot. The warp cells leave a push
// code that push() spends on a later frame, and they are tried only when neither the second warp
// nor a push held this frame.
constexpr u8 KIND_MARKED = 0xAA;
constexpr u16 SOUND_MARKED = 0xAA, SOUND_WARP = 0xB6;
constexpr u32 SLOT_GOAL_A = 17, SLOT_GOAL_B = 19, SLOT_EFFECT = 21, SLOT_WALL_B = 32,
              SLOT_WALL_B2 = 33, SLOT_WALL_A = 39;
constexpr u32 SLOT_FIREBALL = 1, SLOT_ARM_B = 13;
constexpr u32 FIREBALL_POINTS = 5, FLAILS = 5, WARP_CELLS = 4;
constexpr u8 FLAG_MARKED = 1, FLAG_WALL_A = 2;
constexpr u16 WARP1_FRAMES = 310, WARP2_FRAMES = 182;
constexpr u16 PAD_NONE = 0x00FF, PAD_ROLL = 0x00EF;

void camera_step(u16 x, u16 y) {
    mem_w16(gt_at(GT_camera_limits, 0), x);
    mem_w16(gt_at(GT_camera_limits, 1), y);
}
void flag(u8 bit) {
    gv_wr(GV_act_flags, static_cast<u8>(gv_rd(GV_act_flags) | bit));
}

void warp_start(u16 facing, const zone_placement &p) {
    zone_pw16(PLAYER_REC_FACING, facing);
    zone_pw16(PLAYER_REC_GROUND, 1);
    zone_place(p);
    zone_pw16(PLAYER_REC_CELL_OVERRIDE, 0);
    mem_w16(gt_at(GT_camera_target, 0), 0);
}

// The last cell that fired is remembered, so standing on it gives one sound and one effect.
// Leaving the ground or the marked kind zeroes the memory, and the same cell can fire again.
void marked_cells(void) {
    const u16 w = zone_p16(PLAYER_REC_CELL);
    if ((zone_cell(static_cast<s16>(w)) & 0xFFu) == KIND_MARKED &&
        zone_p16(PLAYER_REC_GROUND) != 0) {
        if (zone_w16(lw_marked_cell) != w) {
            zone_set_w16(lw_marked_cell, w);
            mem_w16(gt_at(GT_sound_request, 0), SOUND_MARKED);
            const u32 s = zone_slot(SLOT_EFFECT);
            mem_w16(s + OBJ_SLOT_ANIM_POS, 0);
            mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
            mem_w16(s + OBJ_SLOT_FRAME_WANTED, 0);
            // The cell word becomes map units in the high half of a 16.16 long: for 0x416E, X is
            // 0x6E * 16 + 4 = 1764 and Y is 0x41 * 32 + 3 = 2083.
            mem_w32(s + OBJ_SLOT_X, static_cast<u32>((w & 0xFFu) * 16u + 4u) << 16);
            mem_w32(s + OBJ_SLOT_Y, static_cast<u32>((w >> 8) * 32u + 3u) << 16);
            mem_w32(s + OBJ_SLOT_Z, static_cast<u32>(zone_p16(PLAYER_REC_FLOOR_Z)) << 16);
            reg_set_l(reg_cell_b(11), s);
            G_World_ToScreen();
        }
    } else {
        zone_set_w16(lw_marked_cell, 0);
    }
    // Rests on the cell alone, so crossing it in the air raises the flag too.
    if (w == 0x416E || w == 0x4170) flag(FLAG_MARKED);
}

// The height map records a broken wall: each test needs its cell to differ from 0x1600 and each
// break writes 0x1600 there, so a wall's debris and sound are not repeated.
void walls(void) {
    const u16 cell = zone_p16(PLAYER_REC_CELL);
    const u16 facing = zone_p16(PLAYER_REC_FACING);
    // Cell 0x3EB2 begins at x 0xB2 * 16 = 2848, so the limit 2864 admits just the strip beside
    // wall cell 0x3EB0.
    if (zone_cell(0x3EB0) != 0x1600 && cell == 0x3EB2 && ak_roll_test() &&
        zone_ps16(PLAYER_REC_X) <= 2864 && facing >= 0x0100 && facing <= 0x0300) {
        ak_debris_from_hero();
        reg_set_l(reg_cell_b(11), zone_slot(SLOT_WALL_A));
        zone_slot_remove(SLOT_WALL_A);
        zone_cell_write(0x3EB0, 0x1600);
        flag(FLAG_WALL_A);
        mem_w16(gt_at(GT_sound_request, 0), AK_SOUND_BREAK);
    }
    if (zone_cell(0x29C8) != 0x1600 && cell == 0x2AC8 && ak_roll_test() &&
        zone_ps16(PLAYER_REC_Y) <= 1360 && facing >= 0x0300 && facing <= 0x0500) {
        ak_debris_from_hero();
        reg_set_l(reg_cell_b(11), zone_slot(SLOT_WALL_B));
        constexpr u32 wall_slots[] = {SLOT_WALL_B, SLOT_WALL_B2};
        for (u32 k : wall_slots) {
            zone_slot_w16(k, ZONE_SLOT_DEPTH, 0xFFFF);
            zone_slot_w16(k, ZONE_SLOT_SCREEN_X, 0);
        }
        zone_cell_write(0x0FC8, 0x2600);
        zone_cell_write(0x29C8, 0x1600);
        mem_w16(gt_at(GT_sound_request, 0), AK_SOUND_BREAK);
    }
}

// The timer drops before it is used, so the first frame works with 309. Down to 250 only input and
// camera are handled; from 249 the code waits for the hero to reach cell 0x3078, then moves him
// and starts a path.
void first_warp(void) {
    if (zone_w16(lw_warp1_timer) == 0 && zone_slot_r16(SLOT_GOAL_A, ZONE_SLOT_PARAM1) == 1) {
        zone_set_w16(lw_warp1_timer, WARP1_FRAMES);
        warp_start(0x0600, {1696, 232, 1840, 0x396A, 3952, 1536, 1768});
    }
    if (zone_w16(lw_warp1_timer) == 0) return;
    const u16 v = static_cast<u16>(zone_w16(lw_warp1_timer) - 1);
    zone_set_w16(lw_warp1_timer, v);
    if (v == 0) camera_step(8, 8);
    if (v == 75) {
        mem_w16(gt_at(GT_sound_request, 0), SOUND_WARP);
        if (gv_rd(GV_act_section) == 6 && gv_rd(GV_birds_delivered) == 5)
            gv_wr(GV_birds_delivered, 0);
    }
    zone_force_input(2, PAD_NONE);
    if (v >= 250) {
        mem_w16(gt_at(GT_camera_limits, 1), 1);
        if (v <= 270) {
            // Must follow zone_force_input, whose pad value it replaces for the 21 frames from 270
            // down to 250.
            gv_wr(GV_forced_input, PAD_ROLL);
            zone_pw16(PLAYER_REC_CHARGE, 0);
        }
        return;
    }
    if (zone_p16(PLAYER_REC_PATH) != 0 || zone_p16(PLAYER_REC_CELL) != 0x3078) return;
    // The fourth number is the map cell and has to agree with the position: 0x76 * 16 = 1888 and
    // 0x18 * 32 = 768.
    zone_place({1888, 392, 768, 0x1876, 5216, 936, 1328});
    zone_path_start(0x0036);
    zone_pw16(PLAYER_REC_FACING, 0x0400);
    zone_pw16(PLAYER_REC_GROUND, 1);
    zone_pw32(PLAYER_REC_VX, 0);
    zone_pw32(PLAYER_REC_VZ, 0);
    zone_pw32(PLAYER_REC_VY, 0x00050000u);
    camera_step(7, 5);
}

// True while the warp ran this frame.
bool second_warp(void) {
    if (zone_w16(lw_warp2_timer) == 0 && zone_slot_r16(SLOT_GOAL_B, ZONE_SLOT_PARAM1) == 1) {
        zone_set_w16(lw_warp2_timer, WARP2_FRAMES);
        warp_start(0x0000, {2576, 200, 1216, 0x26A0, 5456, 1696, 1896});
    }
    if (zone_w16(lw_warp2_timer) == 0) return false;
    const u16 v = static_cast<u16>(zone_w16(lw_warp2_timer) - 1);
    zone_set_w16(lw_warp2_timer, v);
    if (v == 0 && gv_rd(GV_act_section) == 12 && gv_rd(GV_birds_delivered) == 5)
        gv_wr(GV_birds_delivered, 0);
    zone_force_input(2, PAD_NONE);
    // Counts 181 to 123 force no buttons, 122 to 102 the roll input, and 101 to 0 wait for cell
    // 0x32A0 to start the path.
    if (v > 122) return true;
    if (v >= 102) {
        gv_wr(GV_forced_input, PAD_ROLL);
        zone_pw16(PLAYER_REC_CHARGE, 0);
        return true;
    }
    if (zone_p16(PLAYER_REC_PATH) == 0 && zone_p16(PLAYER_REC_CELL) == 0x32A0) {
        zone_path_start(0x0038);
        zone_pw32(PLAYER_REC_VX, 0);
        zone_pw32(PLAYER_REC_VY, 0);
        zone_pw32(PLAYER_REC_VZ, 0);
    }
    return true;
}

// warp_cells gives up while forced input frames remain, so these ten also keep the arrival cell
// from firing at once.
void hold_after_warp(void) {
    zone_force_input(10, PAD_NONE);
    gv_wr(GV_rest_timer, 0);
}

// True while a push is pending (given this frame or still waiting).
bool push(void) {
    const u16 code = zone_w16(lw_push_code);
    if (code == 0) return false;
    const u32 cam = GT_camera_rec.addr;
    if (mem_r16(cam) == mem_r16(cam + 4) && mem_r16(cam + 2) == mem_r16(cam + 6)) {
        // The code is the entry's facing word plus 1, because 0 means nothing is pending. Speeds
        // are 16.16, so 0xFFFC0000 is -4.
        switch (code) {
        case 1: zone_pw32(PLAYER_REC_VY, 0x00040000u); break;
        case 3: zone_pw32(PLAYER_REC_VX, 0xFFFC0000u); break;
        case 5: zone_pw32(PLAYER_REC_VY, 0xFFFC0000u); break;
        default: zone_pw32(PLAYER_REC_VX, 0x00040000u); break;
        }
        zone_set_w16(lw_push_code, 0);
        camera_step(8, 8);
    }
    hold_after_warp();
    return true;
}

void warp_cells(void) {
    if (gv_rd(GV_forced_input_frames) != 0 || zone_p16(PLAYER_REC_GROUND) == 0) return;
    u32 e = zone_table_long(ak_ptr(AK_PTR_WARP_CELLS_1));
    // The hero's cell is read again for each entry, so the return after a match is needed: without
    // it the cell just written could match a later entry.
    for (u32 i = 0; i < WARP_CELLS; i++, e += WARP_SIZE) {
        if (mem_r16(e + WARP_TRIGGER) != zone_p16(PLAYER_REC_CELL)) continue;
        zone_place_from(e + WARP_X);
        zone_pw16(PLAYER_REC_CELL, mem_r16(e + WARP_CELL));
        zone_pw16(PLAYER_REC_DEPTH_KEY, mem_r16(e + WARP_DEPTH));
        // One word gives both values: 2 makes the facing 0x0200 and the push code 3, a push toward
        // smaller x.
        const u16 fp = mem_r16(e + WARP_FACING);
        zone_pw16(PLAYER_REC_FACING, static_cast<u16>((fp & 0xFFu) << 8));
        zone_set_w16(lw_push_code, static_cast<u16>(fp + 1));
        camera_step(mem_r16(e + WARP_STEP_X), mem_r16(e + WARP_STEP_Y));
        zone_pw32(PLAYER_REC_VX, 0);
        zone_pw32(PLAYER_REC_VZ, 0);
        zone_pw32(PLAYER_REC_VY, 0);
        hold_after_warp();
        return;
    }
}

} // namespace

// When port_rp_super answers true, action and speed are not looked at; otherwise the speed has to
// be at least 0x4000.
bool ak_roll_test(void) {
    if (port_rp_super()) return true;
    return zone_p16(PLAYER_REC_ACTION) == 2 && zone_p16(PLAYER_REC_SLIPPERY) == 0 &&
           zone_ps16(PLAYER_REC_SPEED) > 0x3FFF;
}

void ak_sections(u32 slot_a, u32 slot_b, u16 exit_x, u16 exit_y) {
    if (gv_rd(GV_goal_reached) == 0) return;
    gv_wr(GV_goal_reached, 0);
    const u32 slots[] = {slot_a, slot_b};
    zone_section_progress(gv_rd(GV_act_section), slots, 2, 0x00FA, exit_x, exit_y);
}

// The crumbling blocks fill these same words, so a new break replaces the place and count of the
// one before. The order is X, Z, Y.
void ak_debris_from_hero(void) {
    zone_set_w16(lw_debris_pos, zone_p16(PLAYER_REC_X));
    zone_set_w16(lw_debris_pos + 2, zone_p16(PLAYER_REC_Z));
    zone_set_w16(lw_debris_pos + 4, zone_p16(PLAYER_REC_Y));
    zone_set_w16(lw_debris_left, 5);
}

void G_LevelMain_Ashenkeep1(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    ak_sections(SLOT_GOAL_A, SLOT_GOAL_B, 2772, 2388);
    G_Level_UpdateActExit();
    reg_set_l(reg_cell_b(6), GT_height_map.addr);
    // The crumbling blocks compare this word with their own cells too, so it has to survive the
    // calls in between.
    reg_set_w(reg_cell_b(18), zone_p16(PLAYER_REC_CELL));
    reg_set_l(reg_cell_b(11), zone_table_long(ak_ptr(AK_PTR_PAIRS_1)));
    G_Ashenkeep_UpdateFloorGimmicks();
    marked_cells();
    reg_set_w(reg_cell_b(13), AK_BLOCKS - 1);
    reg_set_l(reg_cell_b(1), zone_table_long(ak_ptr(AK_PTR_BLOCKS_1)));
    G_Ashenkeep_UpdateCrumblingBlocks();
    reg_set_w(reg_cell_b(13), FIREBALL_POINTS - 1);
    reg_set_l(reg_cell_b(11), zone_slot(SLOT_FIREBALL));
    reg_set_l(reg_cell_b(1), zone_table_long(ak_ptr(AK_PTR_FIREBALLS_1)));
    G_Ashenkeep_RelaunchFireball();
    ak_flail_step(ak_ptr(AK_PTR_FLAILS_1), FLAILS, SLOT_ARM_B);
    walls();
    first_warp();
    // Both calls come before the test so that a waiting push is still served during the second
    // warp; joined with || it would be skipped. The first warp needs no flag, as its forced input
    // already stops warp_cells.
    const bool warping = second_warp();
    const bool pushing = push();
    if (!warping && !pushing) warp_cells();
    // Placed after the warps so that a path begun this frame gets its overrides on the same frame.
    if (zone_p16(PLAYER_REC_PATH) != 0) {
        zone_pw16(PLAYER_REC_PRIORITY_OVERRIDE, 0x8000);
        zone_pw16(PLAYER_REC_FLOOR_Z, 0xFFFF);
    }
    reg_set_w(reg_cell_b(14), 0x0720);
    G_Ashenkeep_AnimateScrollArt();
}
