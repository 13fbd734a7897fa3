// Zone 2's act 2 per-frame script: sections and the exit, conveyor cells, the floor step,
// objects put back to their resting heights while the camera is away, the crumbling blocks and
// fireballs, the collapse of the block at cell 0x65AA, the wall, the four path cells, the
// flails, the section bird counts, the lost bird at 0x65AA, the launcher hand-overs and the art.
#include "game/zones/ashenkeep_local.h"
#include "game/zones/zones.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"

namespace {

// Steps one act each frame, with the height map and the hero's record as the state its steps
// share. Cell 0x65AA ties several of them together: collapse() runs after the crumbling blocks and
// so sees what they just wrote there, paths() then carries off a hero who is low enough in that
// cell, and lost_bird() moves a stray bird out of it. Register cells carry the operands of the G_
// routines and are reloaded between calls, since steps such as resting() overwrite them.
constexpr u8 KIND_CONVEYOR_X = 0xC3, KIND_CONVEYOR_Y = 0xF0;
constexpr u16 CONVEYOR_FRAMES = 15;
constexpr s32 CONVEYOR_TOP = 0x3FFFF, CONVEYOR_PUSH = 0x4000;
constexpr u32 SLOT_GOAL_A = 23, SLOT_GOAL_B = 27, SLOT_ITEM = 61, SLOT_FIREBALL = 64,
              SLOT_COLLAPSE = 70, SLOT_WALL = 71, SLOT_ARM_B = 19;
constexpr u32 FIREBALL_POINTS = 9, FLAILS = 6, HANDOVERS = 4;
constexpr u8 FLAG_PATH = 1, FLAG_WALL = 2;
constexpr u16 CELL_BLOCK = 0x65AA;

u8 kind(void) {
    return static_cast<u8>(zone_cell(zone_ps16(PLAYER_REC_CELL)));
}

// Touching a belt pushes for 15 frames without looking at the cell again, even in the air. When
// the hold reaches 0 the cell is tested: still on a belt, the hold becomes 1, so from then on the
// test comes every frame. The axis stays as chosen at the first touch.
void conveyor(void) {
    const u16 hold = zone_w16(lw_conveyor_hold);
    if (hold != 0) {
        zone_set_w16(lw_conveyor_hold, static_cast<u16>(hold - 1));
    } else {
        if (zone_p16(PLAYER_REC_GROUND) == 0 || zone_p16(PLAYER_REC_SURFACE) != 0) return;
        if (kind() == KIND_CONVEYOR_X) {
            zone_set_w16(lw_conveyor_axis, 0);
        } else if (kind() == KIND_CONVEYOR_Y) {
            zone_set_w16(lw_conveyor_axis, 1);
            zone_pw16(PLAYER_REC_SLIPPERY, 0);
        } else {
            return;
        }
        zone_set_w16(lw_conveyor_hold, CONVEYOR_FRAMES);
    }
    if (zone_w16(lw_conveyor_hold) == 0) {
        if (zone_p16(PLAYER_REC_SURFACE) != 0 ||
            (kind() != KIND_CONVEYOR_X && kind() != KIND_CONVEYOR_Y))
            return;
        zone_set_w16(lw_conveyor_hold, 1);
    }
    const u32 v =
        GT_player_rec.addr + (zone_w16(lw_conveyor_axis) == 0 ? PLAYER_REC_VX : PLAYER_REC_VY);
    const s32 now = mem_rs32(v);
    // Adds a quarter unit in 16.16 while the speed is at most 0x3FFFF: from rest, 16 pushes reach
    // 0x40000 and the next is withheld. A faster hero is not slowed.
    if (now <= CONVEYOR_TOP) mem_w32(v, static_cast<u32>(now + CONVEYOR_PUSH));
}

// Slots first..first+2 back at height z unless the camera is inside the area (x, y).
void resting(u16 x, u16 y, u32 first, u16 z) {
    const u16 cam_x = mem_r16(GT_camera_rec.addr), cam_y = mem_r16(GT_camera_rec.addr + 2);
    // The unsigned 16-bit difference covers both sides with one compare: for x 0x0C50, a camera at
    // 0x0C00 gives 0xFFB0 and is outside, while 0x0EA0 gives 0x250 and is the last inside.
    if (static_cast<u16>(cam_x - x) <= 0x250 && static_cast<u16>(cam_y - y) <= 0x1FF) return;
    for (u32 k = first; k < first + 3; k++) {
        zone_slot_w16(k, ZONE_SLOT_PARAM1, 0);
        if (zone_slot_r16(k, OBJ_SLOT_Z) == z) continue;
        zone_slot_w16(k, OBJ_SLOT_Z, z);
        reg_set_l(reg_cell_b(11), zone_slot(k));
        G_World_ToScreen();
    }
}

// Writing 0x0500 over the 0x1600 it waits for keeps this from running again on the next frame.
void collapse(void) {
    if (zone_cell(CELL_BLOCK) != 0x1600) return;
    zone_cell_write(CELL_BLOCK, 0x0500);
    zone_cell_write(0x60C6, 0x0200);
    reg_set_l(reg_cell_b(11), zone_slot(SLOT_COLLAPSE));
    zone_slot_remove(SLOT_COLLAPSE);
}

void wall(void) {
    const u16 facing = zone_p16(PLAYER_REC_FACING);
    // Cell 0x3CCC begins at x 0xCC * 16 = 3264, so 3280 keeps the hero close to wall cell 0x3CCA,
    // where 0x0A00 marks the wall as already broken.
    if (zone_cell(0x3CCA) == 0x0A00 || zone_p16(PLAYER_REC_CELL) != 0x3CCC || !ak_roll_test() ||
        zone_ps16(PLAYER_REC_X) > 3280 || facing < 0x0100 || facing > 0x0300)
        return;
    ak_debris_from_hero();
    reg_set_l(reg_cell_b(11), zone_slot(SLOT_WALL));
    zone_slot_w16(SLOT_WALL, ZONE_SLOT_DEPTH, 0xFFFF);
    zone_slot_w16(SLOT_WALL, ZONE_SLOT_SCREEN_X, 0);
    zone_cell_write(0x3CCA, 0x0A00);
    gv_wr(GV_act_flags, static_cast<u8>(gv_rd(GV_act_flags) | FLAG_WALL));
    mem_w16(gt_at(GT_sound_request, 0), AK_SOUND_BREAK);
}

void paths(void) {
    if (gv_rd(GV_forced_input_frames) == 0 && zone_p16(PLAYER_REC_PATH) == 0) {
        const u16 cell = zone_p16(PLAYER_REC_CELL);
        u16 path = 0;
        switch (cell) {
        case 0x60C4: path = 0x0030; break;
        case CELL_BLOCK:
            // Higher up in this cell path stays 0, and nothing below is started.
            if (zone_ps16(PLAYER_REC_Z) <= 32) {
                zone_pw16(PLAYER_REC_VISIBILITY, 1);
                path = 0x002E;
            }
            break;
        case 0x3CC8: path = 0x0032; break;
        case 0x47B6: path = 0x0034; break;
        default: break;
        }
        if (path != 0) {
            zone_path_start(path);
            // While these frames last, the test at the top also keeps another path from starting.
            zone_force_input(1000, 0x00FF);
            zone_hero_off_ground();
            zone_pw16(PLAYER_REC_SLIPPERY, 0);
            zone_pw16(PLAYER_REC_ACTION, 1);
            zone_pw16(PLAYER_REC_ANIM, 2);
            if (cell == CELL_BLOCK) {
                gv_wr(GV_act_flags, static_cast<u8>(gv_rd(GV_act_flags) | FLAG_PATH));
                zone_slot_w16(SLOT_ITEM, ZONE_SLOT_SCREEN_X,
                              mem_r16(gt_at(GT_item_slots_saved, 0)));
            }
        }
    }
    // Tested afresh instead of in an else, so a path started just above gets its overrides this
    // frame.
    if (zone_p16(PLAYER_REC_PATH) == 0) return;
    zone_pw16(PLAYER_REC_PRIORITY_OVERRIDE, 0x8000);
    zone_pw16(PLAYER_REC_FLOOR_Z, 0xFFFF);
    // Above 47 takes in paths 0x30, 0x32 and 0x34 from segment 12 on; 0x2E is 46 and had its
    // visibility set at the start.
    if (zone_ps16(PLAYER_REC_PATH) > 47 && zone_ps16(PLAYER_REC_PATH_SEGMENT) > 11)
        zone_pw16(PLAYER_REC_VISIBILITY, 1);
}

// Runs on every frame the goal word reads 1, but changes the count only when it is exactly 5.
void bird_resets(void) {
    const u16 section = gv_rd(GV_act_section), birds = gv_rd(GV_birds_delivered);
    if (zone_slot_r16(SLOT_GOAL_A, ZONE_SLOT_PARAM1) == 1 && section == 6) {
        if (birds == 5) gv_wr(GV_birds_delivered, 0);
    } else if (zone_slot_r16(SLOT_GOAL_B, ZONE_SLOT_PARAM1) == 1 && section == 12 && birds == 5) {
        gv_wr(GV_birds_delivered, 0);
    }
}

void lost_bird(void) {
    G_Twibbo_FindStray();
    // The search answers in register cells: a zero word here means no bird, otherwise cell 11 of
    // the b set holds its record.
    if (reg_w(reg_cell(1)) == 0) return;
    const u32 b = reg_l(reg_cell_b(11));
    if (mem_r16(b + SPROBJ_MAP_CELL) != CELL_BLOCK || mem_rs16(b + SPROBJ_Z) > 104) return;
    // The new place lies in cell 0x60C6, which collapse() also rewrites: 0xC6 * 16 = 3168 and 0x60
    // * 32 = 3072, with 3176 and 3088 just inside.
    reg_set_w(reg_cell(0), 3176);
    reg_set_w(reg_cell_b(14), 8);
    reg_set_w(reg_cell_b(2), 3088);
    G_SprObj_SetPos();
}

} // namespace

void G_LevelMain_Ashenkeep2(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    ak_sections(SLOT_GOAL_A, SLOT_GOAL_B, 1940, 2004);
    G_Level_UpdateActExit();
    reg_set_l(reg_cell_b(6), GT_height_map.addr);
    reg_set_w(reg_cell_b(18), zone_p16(PLAYER_REC_CELL));
    conveyor();
    reg_set_l(reg_cell_b(11), zone_table_long(ak_ptr(AK_PTR_PAIRS_2)));
    G_Ashenkeep_UpdateFloorGimmicks();
    resting(0x0C50, 0x0820, 31, 232);
    resting(0x0CA0, 0x0490, 34, 520);
    reg_set_w(reg_cell_b(13), AK_BLOCKS - 1);
    reg_set_l(reg_cell_b(1), zone_table_long(ak_ptr(AK_PTR_BLOCKS_2)));
    G_Ashenkeep_UpdateCrumblingBlocks();
    reg_set_w(reg_cell_b(13), FIREBALL_POINTS - 1);
    reg_set_l(reg_cell_b(11), zone_slot(SLOT_FIREBALL));
    reg_set_l(reg_cell_b(1), zone_table_long(ak_ptr(AK_PTR_FIREBALLS_2)));
    G_Ashenkeep_RelaunchFireball();
    collapse();
    wall();
    paths();
    ak_flail_step(ak_ptr(AK_PTR_FLAILS_2), FLAILS, SLOT_ARM_B);
    bird_resets();
    lost_bird();
    // The four pointer indexes have to stay consecutive from AK_PTR_TRANSFER_2A.
    for (u32 i = 0; i < HANDOVERS; i++) {
        reg_set_l(reg_cell_b(11), zone_table_long(ak_ptr(AK_PTR_TRANSFER_2A + i)));
        G_RideLauncher_TransferToPartner();
    }
    reg_set_w(reg_cell_b(14), 0x0FA0);
    G_Ashenkeep_AnimateScrollArt();
}
