// Zone 3 act 1's per-frame script: sections and the exit, the tubes, the trigger cells with
// their gates and scripted paths, the gate walls, the overlays, the kickers, the bumpers and
// springs, and the floor panels with their art.
#include "game/zones/bumperdome_local.h"

namespace {

constexpr s16 GATE_CELLS[] = {0x7442, 0x7542, 0x7252, 0x7352, 0x7268,
                              0x7368, 0x267C, 0x277C, 0x2864, 0x2964};
constexpr u16 PAD_DOWN_RIGHT = 0x00F5, PAD_NONE = 0x00FF;
constexpr u16 PATH_GATE = 4;

u16 param(u32 k) {
    return zone_slot_r16(k, ZONE_SLOT_PARAM0);
}
void set_param(u32 k, u16 v) {
    zone_slot_w16(k, ZONE_SLOT_PARAM0, v);
}
void set_anim(u32 k, u16 v) {
    zone_slot_w16(k, ZONE_SLOT_ANIM_POS, v);
}
void path_move(u16 frames, u16 pad) {
    bd_path(PATH_GATE);
    bd_force(frames, pad);
}

// The trigger cells and gates as their step list; step n answers the next step's index.
enum : u32 {
    S_CLOSE_A, S_OPEN_A, S_PATH_1, S_OPEN_B, S_STRETCH_1, S_PATH_2, S_PATH_3,
    S_GATE_C, S_OPEN_C, S_STRETCH_2, S_PATH_4, S_DONE
};
u32 close_a(u32 at) {
    if (bd_cell() == 0x7354 && zone_flag(BD_GATE)) {
        bd_gate_close();
        set_param(4, 0);
        set_param(3, 1);
        set_anim(4, 52);
    }
    return at + 1;
}
u32 open_a(u32 at) {
    if (param(1) == 15) {
        bd_gate_open();
        set_param(3, 0);
        set_param(4, 1);
        set_anim(3, 0);
        set_anim(4, 38);
    }
    return at + 1;
}
u32 path_1(u32 at) {
    if (bd_cell() == 0x754A && !bd_path_running()) path_move(140, PAD_DOWN_RIGHT);
    return at + 1;
}
u32 open_b(u32 at) {
    if (param(2) == 15) {
        bd_gate_open();
        set_param(5, 0);
        set_anim(5, 0);
    }
    return at + 1;
}
u32 stretch_1(u32 at) {
    if (bd_cell() != 0x736E) return at + 1;
    bd_force_frames(100);
    return S_GATE_C;
}
u32 path_2(u32 at) {
    if (bd_cell() == 0x737A && !bd_path_running()) path_move(200, PAD_DOWN_RIGHT);
    return at + 1;
}
u32 path_3(u32 at) {
    if (bd_cell() == 0x719A && !bd_path_running()) {
        path_move(85, PAD_DOWN_RIGHT);
        bd_gate_close();
        set_param(5, 1);
    }
    return at + 1;
}
u32 gate_c(u32 at) {
    if (bd_cell() != 0x277E) return at + 1;
    if (zone_flag(BD_GATE)) {
        bd_gate_close();
        set_param(9, 1);
        set_anim(10, 52);
        return at + 1;
    }
    return param(8) == 15 ? at + 1 : S_DONE;
}
u32 open_c(u32 at) {
    if (param(8) == 15) {
        bd_gate_open();
        set_anim(10, 38);
        set_param(9, 0);
        set_anim(9, 0);
    }
    return at + 1;
}
u32 stretch_2(u32 at) {
    if (bd_cell() != 0x296A) return at + 1;
    bd_force_frames(100);
    return S_DONE;
}
u32 path_4(u32 at) {
    if (bd_cell() == 0x2976 && !bd_path_running()) path_move(70, PAD_NONE);
    return at + 1;
}
constexpr bd_step GATE_STEPS[S_DONE] = {close_a,   open_a, path_1, open_b,    stretch_1, path_2,
                                        path_3,    gate_c, open_c, stretch_2, path_4};

void sections(void) {
    if (!bd_goal()) return;
    if (gv_rd(GV_act_section) == 0) {
        gv_wr(GV_act_section, 6);
        bd_markers(52);
        zone_cell_write(0x4E42, 0x6500);
        zone_cell_write(0x4E44, 0x6500);
        return;
    }
    bd_last_goal(3956, 1524);
}

} // namespace

void G_LevelMain_Bumperdome1(void) {
    mem_w32(OBJ_CURRENT, BD_PLAYER);
    sections();
    G_Level_UpdateActExit();
    bd_tubes(BD_PTR_TUBES_1);
    if (zone_w16(BD_TUBE_1) == 10 && gv_rd(GV_act_section) == 6 && gv_rd(GV_birds_delivered) == 5)
        gv_wr(GV_birds_delivered, 0);
    bd_run_steps(GATE_STEPS, S_DONE);
    bd_gate_walls(GATE_CELLS, sizeof GATE_CELLS / sizeof GATE_CELLS[0]);
    bd_overlays(BD_PTR_OVERLAYS_1, 22);
    bd_kickers_act1();
    bd_bumpers(BD_PTR_BUMPERS_1, 7);
    G_Bumperdome_UpdateFloorPanelArt();
}
