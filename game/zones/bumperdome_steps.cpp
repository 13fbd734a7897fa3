// Zone 3: the steps both act scripts share: section progress and the exit, the gate flag,
// forced moves, the gate walls and the gimmicks called on the act's tables.
#include "game/zones/bumperdome_local.h"

bool bd_goal(void) {
    if (gv_rd(GV_goal_reached) == 0) return false;
    gv_wr(GV_goal_reached, 0);
    reg_set_w(reg_cell(1), gv_rd(GV_act_section));
    return true;
}

void bd_last_goal(u16 exit_x, u16 exit_y) {
    zone_force_input(90, 0x00F6);
    zone_arm_exit(exit_x, exit_y);
}

// Unlike the console, a table long of 0 (its table missing from the loaded data) leaves
// that gimmick off after its one warning instead of reading low memory as the table.
void bd_tubes(u32 ptr) {
    bd_player_cells();
    const u32 record = zone_table_long(bd_ptr(ptr));
    if (record == 0) return;
    reg_set_l(reg_cell_b(11), record);
    G_Bumperdome_TubeLauncher();
}

void bd_gate_walls(const s16 *cells, u32 n) {
    reg_set_l(reg_cell_b(11), GT_height_change_list.addr + gv_rd(GV_height_change_len));
    if (!zone_flag(BD_GATE)) return;
    for (u32 i = 0; i < n; i++) zone_height_change(cells[i]);
    reg_set_l(reg_cell_b(11), GT_height_change_list.addr + gv_rd(GV_height_change_len));
}

void bd_overlays(u32 ptr, u16 count) {
    reg_set_w(reg_cell_b(13), count);
    const u32 table = zone_table_long(bd_ptr(ptr));
    if (table == 0) return;
    reg_set_l(reg_cell_b(11), table);
    G_Bumperdome_DrawSpringOverlays();
}

// A missing bumper list still runs the check: cells of kind 0xFF, the countdown and springs.
void bd_bumpers(u32 ptr, u16 count) {
    reg_set_l(reg_cell_b(11), zone_table_long(bd_ptr(ptr)));
    reg_set_w(reg_cell_b(13), count);
    G_Bumperdome_BounceOffBumper();
}

void bd_gate_open(void) {
    zone_flag_set(BD_GATE);
}
void bd_gate_close(void) {
    zone_set_w16(BD_GATE, 0);
}
void bd_force(u16 frames, u16 pad) {
    zone_force_input(frames, pad);
}
void bd_force_frames(u16 frames) {
    gv_wr(GV_forced_input_frames, static_cast<s16>(frames));
}

void bd_run_steps(const bd_step *steps, u32 n) {
    // Every jump goes forward, so the list runs at most n steps.
    for (u32 at = 0; at < n;) {
        const u32 next = steps[at](at);
        at = next > at ? next : at + 1;
    }
}
