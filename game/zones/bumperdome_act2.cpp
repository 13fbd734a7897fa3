// Zone 3 act 2's per-frame script: act 1's structure with three sections and the act's own
// cells and gates, plus the pop-up post, the hurting fence and slot 44's streamed art.
#include "game/zones/bumperdome_local.h"

namespace {

constexpr s16 GATE_CELLS[] = {0x6880, 0x6980, 0x6698, 0x6798, 0x4EA8, 0x4EAA, 0x47AC, 0x47AE};
constexpr u16 PAD_NONE = 0x00FF;
constexpr u16 FACING_DOWN = 0x0400;
constexpr u32 DIVIDER_TWO = 1;

constexpr u32 POSTS = 16;
constexpr u16 POST_DOWN = 28;
constexpr u32 POST_RAISE = 0x001C002Au; // frame 28, animation position 42
constexpr u32 POST_EDGE = 23;           // the hero's X inside the cell past which it rises
constexpr u16 SOUND_POST = 0x8C;

constexpr u16 FENCE_X = 3904;
constexpr s16 FENCE_TOP = 895;

bool facing_down(void) {
    return zone_p16(PLAYER_REC_FACING) == FACING_DOWN;
}
// A path with 84 frames of no button.
void path_move(u16 path, u16 frames) {
    zone_path_start(path);
    bd_force(frames, PAD_NONE);
}
void stop_roll_if_forced(void) {
    if (gv_rd(GV_forced_input_frames) != 0) zone_pw16(PLAYER_REC_ACTION, 0);
}

constexpr bd_slot_word CLOSE_A[] = {{2, BD_P36, 1}, {3, BD_A30, 52}};
constexpr bd_slot_word OPEN_A[] = {{2, BD_P36, 0}, {2, BD_A30, 0}, {3, BD_A30, 38}};
constexpr bd_slot_word CLOSE_B[] = {{13, BD_P36, 0}, {14, BD_A30, 52}};
constexpr bd_slot_word OPEN_B[] = {{13, BD_P36, 1}, {13, BD_A30, 0}, {14, BD_A30, 38}};
constexpr bd_slot_word CLOSE_C[] = {{13, BD_A30, 52}};
constexpr bd_slot_word OPEN_C[] = {{14, BD_A30, 0}, {13, BD_A30, 38}};

// The trigger cells and gates as their step list; each step answers the next step's index.
enum : u32 {
    S_GATE_A,
    S_OPEN_A,
    S_STRETCH,
    S_PATH_1,
    S_CLOSE_B,
    S_OPEN_B,
    S_PATH_2,
    S_SLOW_1,
    S_CLOSE_C,
    S_OPEN_C,
    S_PATH_3,
    S_SLOW_2,
    S_DONE
};
// Gate A's cell: closes it when open (and takes back the birds of the second section); when
// shut, straight on to gate B unless its switch is on.
u32 gate_a(u32 at) {
    if (bd_cell() != 0x679A) return at + 1;
    if (zone_flag(BD_GATE)) {
        bd_close(CLOSE_A);
        if (gv_rd(GV_act_section) == 6 && gv_rd(GV_birds_delivered) == 5)
            gv_wr(GV_birds_delivered, 0);
        return at + 1;
    }
    return bd_switch_on(1) ? at + 1 : S_CLOSE_B;
}
u32 open_a(u32 at) {
    if (bd_switch_on(1)) bd_open(OPEN_A);
    return at + 1;
}
// The forced move's count stretched to 100 (its pad stays).
u32 stretch(u32 at) {
    if (bd_cell() == 0x6988) bd_force_frames(100);
    return at + 1;
}
u32 path_1(u32 at) {
    if (bd_cell() == 0x6992 && !bd_path_running()) {
        zone_path_start(4);
        bd_force(70, PAD_NONE);
    }
    return at + 1;
}
u32 close_b(u32 at) {
    if (facing_down() && bd_cell() == 0x46AE && zone_flag(BD_GATE)) bd_close(CLOSE_B);
    return at + 1;
}
u32 open_b(u32 at) {
    if (bd_switch_on(4)) bd_open(OPEN_B);
    return at + 1;
}
u32 path_2(u32 at) {
    if (bd_cell() == 0x4CAA && !bd_path_running()) path_move(0x8004, 84);
    return at + 1;
}
u32 slow_1(u32 at) {
    if (bd_cell() == 0x44AE) stop_roll_if_forced();
    return at + 1;
}
u32 close_c(u32 at) {
    if (!facing_down() && bd_cell() == 0x4FAA && zone_flag(BD_GATE)) bd_close(CLOSE_C);
    return at + 1;
}
u32 open_c(u32 at) {
    if (bd_switch_on(5)) bd_open(OPEN_C);
    return at + 1;
}
u32 path_3(u32 at) {
    if (bd_cell() == 0x4AAE && !bd_path_running() && !facing_down()) path_move(0x8044, 84);
    return at + 1;
}
u32 slow_2(u32 at) {
    if (bd_cell() == 0x52AA) stop_roll_if_forced();
    return at + 1;
}
constexpr bd_step GATE_STEPS[S_DONE] = {gate_a, open_a, stretch, path_1, close_b, open_b,
                                        path_2, slow_1, close_c, open_c, path_3,  slow_2};

void sections(void) {
    if (!bd_goal()) return;
    const u16 section = gv_rd(GV_act_section);
    if (section == 0) {
        gv_wr(GV_act_section, 6);
        bd_markers(30);
        zone_cell_write(0x6E7A, 0x2100);
        zone_cell_write(0x6E7C, 0x2100);
    } else if (section == 6) {
        gv_wr(GV_act_section, 12);
        bd_markers(33);
        zone_cell_write(0x33F6, 0x4500);
        zone_cell_write(0x33F8, 0x4500);
    } else {
        bd_last_goal(3956, 564);
    }
}

// The pop-up post at the high-X edge of a listed cell: raised as the hero nears the edge,
// hurting him there while it is up.
void post(void) {
    reg_set_w(reg_cell_b(13), POSTS - 1);
    const u32 list = zone_table_long(bd_ptr(BD_PTR_POSTS_2));
    // Unlike the console, a missing post list (long 0) leaves the posts off.
    if (list == 0) return;
    const u16 cell = bd_cell();
    bool listed = false;
    for (u32 i = 0; i < POSTS && !listed; i++) listed = mem_r16(list + 2 * i) == cell;
    if (!listed) {
        zone_set_w16(BD_POST_CELL, 0);
        return;
    }
    if ((zone_p16(PLAYER_REC_X) & 31u) <= POST_EDGE) return;
    const u32 s = zone_slot(BD_SLOT_POST);
    const s16 h = bd_cell_height();
    if (cell == zone_w16(BD_POST_CELL)) {
        const s16 f = mem_rs16(s + BD_OBJ_SPRITE_FRAME);
        if (f == POST_DOWN) return;
        const s32 top = h - 16 + 2 * (POST_DOWN - f);
        if (zone_ps16(PLAYER_REC_Z) <= top) bd_hurt();
        return;
    }
    if (mem_rs16(s + ZONE_SLOT_DEPTH) >= 0 && mem_r16(s + BD_OBJ_SPRITE_FRAME) != POST_DOWN) return;
    mem_w32(s + BD_OBJ_FRAME, POST_RAISE);
    mem_w16(s + BD_OBJ_SPRITE_FRAME, 0xFFFF);
    const u16 dy = (zone_p16(PLAYER_REC_Y) & 16u) ? 23 : 7;
    bd_place(s, static_cast<u16>(bd_cell_x() + 31), static_cast<u16>(h - 8),
             static_cast<u16>(bd_cell_y() + dy));
    zone_set_w16(BD_POST_CELL, cell);
    bd_sound(SOUND_POST);
}

void fence(void) {
    if (zone_p16(PLAYER_REC_X) != FENCE_X || zone_ps16(PLAYER_REC_Z) > FENCE_TOP) return;
    const s16 c = static_cast<s16>(bd_cell());
    if (c == 0x16F4 || c == 0x18F4 || (c >= 0x1BF4 && c <= 0x1EF4)) bd_hurt();
}

} // namespace

void G_LevelMain_Bumperdome2(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    sections();
    G_Level_UpdateActExit();
    bd_tubes(BD_PTR_TUBES_2);
    if (zone_w16(BD_TUBE_2) == 10 && gv_rd(GV_act_section) == 12 && gv_rd(GV_birds_delivered) == 5)
        gv_wr(GV_birds_delivered, 0);
    bd_run_steps(GATE_STEPS, S_DONE);
    bd_gate_walls(GATE_CELLS, sizeof GATE_CELLS / sizeof GATE_CELLS[0]);
    bd_overlays(BD_PTR_OVERLAYS_2, 8);
    post();
    fence();
    bd_kickers_act2();
    bd_bumpers(BD_PTR_BUMPERS_2, 29);
    if (zone_divider(DIVIDER_TWO) == 0) bd_scenery_art();
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    G_Bumperdome_UpdateFloorPanelArt();
}
