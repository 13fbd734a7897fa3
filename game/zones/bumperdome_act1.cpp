// Zone 3 act 1's per-frame script: sections and the exit, the tubes, the trigger cells with
// their gates and scripted paths, the gate walls, the overlays, the kickers, the bumpers and
// springs, and the floor panels with their art.
#include "game/zones/bumperdome_local.h"

namespace {

constexpr s16 GATE_CELLS[] = {0x7442, 0x7542, 0x7252, 0x7352, 0x7268,
                              0x7368, 0x267C, 0x277C, 0x2864, 0x2964};
constexpr u16 PAD_DOWN_RIGHT = 0x00F5, PAD_NONE = 0x00FF;
constexpr u16 PATH_GATE = 4;

void path_move(u16 frames, u16 pad) {
    zone_path_start(PATH_GATE);
    bd_force(frames, pad);
}

constexpr bd_slot_word CLOSE_A[] = {{4, BD_P36, 0}, {3, BD_P36, 1}, {4, BD_A30, 52}};
constexpr bd_slot_word OPEN_A[] = {{3, BD_P36, 0}, {4, BD_P36, 1}, {3, BD_A30, 0}, {4, BD_A30, 38}};
constexpr bd_slot_word OPEN_B[] = {{5, BD_P36, 0}, {5, BD_A30, 0}};
constexpr bd_slot_word CLOSE_B[] = {{5, BD_P36, 1}};
constexpr bd_slot_word CLOSE_C[] = {{9, BD_P36, 1}, {10, BD_A30, 52}};
constexpr bd_slot_word OPEN_C[] = {{10, BD_A30, 38}, {9, BD_P36, 0}, {9, BD_A30, 0}};

// The trigger cells and gates as their step list; each step answers the next step's index.
enum : u32 {
    S_CLOSE_A,
    S_OPEN_A,
    S_PATH_1,
    S_OPEN_B,
    S_STRETCH_1,
    S_PATH_2,
    S_PATH_3,
    S_GATE_C,
    S_OPEN_C,
    S_STRETCH_2,
    S_PATH_4,
    S_DONE
};
u32 close_a(u32 at) {
    if (bd_cell() == 0x7354 && zone_flag(BD_GATE)) bd_close(CLOSE_A);
    return at + 1;
}
u32 open_a(u32 at) {
    if (bd_switch_on(1)) bd_open(OPEN_A);
    return at + 1;
}
u32 path_1(u32 at) {
    if (bd_cell() == 0x754A && !bd_path_running()) path_move(140, PAD_DOWN_RIGHT);
    return at + 1;
}
u32 open_b(u32 at) {
    if (bd_switch_on(2)) bd_open(OPEN_B);
    return at + 1;
}
// The forced move's count stretched to 100 (its pad stays).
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
        bd_close(CLOSE_B);
    }
    return at + 1;
}
// Gate C's cell: closes it when open; when shut, the rest of the list only if its switch is on.
u32 gate_c(u32 at) {
    if (bd_cell() != 0x277E) return at + 1;
    if (zone_flag(BD_GATE)) {
        bd_close(CLOSE_C);
        return at + 1;
    }
    return bd_switch_on(8) ? at + 1 : S_DONE;
}
u32 open_c(u32 at) {
    if (bd_switch_on(8)) bd_open(OPEN_C);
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
constexpr bd_step GATE_STEPS[S_DONE] = {close_a, open_a, path_1, open_b,    stretch_1, path_2,
                                        path_3,  gate_c, open_c, stretch_2, path_4};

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
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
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
