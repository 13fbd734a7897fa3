// Zone 6 (Cogworks), act 1's per-frame script: three bird sections and the exit, the liquid,
// hazard cells and push pads, bounce blocks, the switch and its gate, route starts and the
// route watch, gate 2, pop-up cells and the streamed art.
#include "game/zones/cogworks_local.h"
#include "game/zones/zones.h"
#include "game/records/player_rec.h"

#include <initializer_list>

namespace {

constexpr u32 SLOT_SWITCH = 1, SLOT_GATE1_A = 2, SLOT_GATE1_B = 7, SLOT_SPLASH = 23,
              SLOT_GATE2 = 33;
constexpr u16 ART_DEST = 0x0860;
constexpr u16 SOUND_FEW_BIRDS = 0xB2;
constexpr u32 P_LIQUID = PLAYER_REC_FLOAT_HEIGHT;

constexpr cw_hazard_def HAZARD_1 = {0x7676, 0x7678, PLAYER_REC_Y, 3792, 27, 0x0400};
constexpr cw_hazard_def HAZARD_2 = {0x5EEC, 0x5FEC, PLAYER_REC_X, 3792, 30, 0x0200};

// Bounce: back out of the face at 5.5, rising with the speed the hero ran in with.
constexpr u32 BOUNCE_OUT = 0x00058000u, BOUNCE_BACK = 0xFFFA8000u;
// bounce_blocks counts this down before it looks for a hit, so 2 holds off just the next frame:
// that one counts to 1 and refuses, the one after reaches 0 and may bounce.
constexpr u16 BOUNCE_COOLDOWN = 2;
constexpr u16 BLOCK_SIZE = 64;
constexpr s32 BLOCK_TOP = 63;

void sections(void) {
    // The goal flag is consumed at once, so one goal advances one section. The section word steps
    // 0, 6, 12, and a value other than 0 or 6 arms the exit.
    if (gv_rd(GV_goal_reached) == 0) return;
    gv_wr(GV_goal_reached, 0);
    const u16 section = gv_rd(GV_act_section);
    if (section == 0) {
        for (s32 c : {0x7574, 0x7576, 0x7578, 0x757A}) zone_cell_write(c, 0x0D00);
        cw_remove_slots(27, 29);
        gv_wr(GV_act_section, 6);
    } else if (section == 6) {
        for (s32 c : {0x5DEA, 0x5EEA}) zone_cell_write(c, 0x2500);
        cw_remove_slots(30, 32);
        gv_wr(GV_act_section, 12);
    } else {
        zone_force_input(90, 0x00FA);
        zone_arm_exit(1908, 2132);
    }
}

void hazards_and_pushes(void) {
    const s16 cell = cw_cell();
    // The order is a priority: the first hazard to return true skips the rest, pushes included.
    if (cw_hazard(HAZARD_1) || cw_hazard(HAZARD_2)) return;
    if (cell == 0x6582 || cell == 0x6682) {
        cw_push(PLAYER_REC_VX, 0x0600);
    } else if (cell == 0x5E94 || cell == 0x5E96) {
        cw_push(PLAYER_REC_VY, 0);
    }
}

void bounce(u32 e) {
    const u16 ox = static_cast<u16>(zone_p16(PLAYER_REC_X) - mem_r16(e));
    const u16 oy = static_cast<u16>(zone_p16(PLAYER_REC_Y) - mem_r16(e + 2));
    // The block's two diagonals split it into four triangles, and h is the distance to the face
    // the hero is nearest. With ox 50 and oy 20, ox <= oy fails and 20 >= 63 - 50 adds 2, so q is
    // 2, the high X face, and h is 13.
    u32 q = 0;
    if (ox <= oy) q += 1;
    if (static_cast<s32>(oy) >= BLOCK_TOP - static_cast<s32>(ox)) q += 2;
    const s32 h = q == 0 ? oy : q == 1 ? ox : q == 2 ? BLOCK_TOP - ox : BLOCK_TOP - oy;
    const bool along_x = q == 1 || q == 2;
    const u32 axis = along_x ? PLAYER_REC_VX : PLAYER_REC_VY;
    // Read before the next line replaces it, as the height test below needs the old floor. That
    // store precedes the cooldown check, so it happens even on frames that do not bounce.
    const s16 floor = mem_rs16(GT_player_rec.addr + PLAYER_REC_FLOOR_Z);
    zone_pw16(PLAYER_REC_FLOOR_Z, q < 2 ? 0xFFFF : static_cast<u16>(floor + h));
    if (zone_w16(CW1_BOUNCE_COOLDOWN) != 0) return;
    if (mem_rs16(GT_player_rec.addr + PLAYER_REC_Z) > floor + h) return;
    zone_set_w16(CW1_BOUNCE_COOLDOWN, BOUNCE_COOLDOWN);
    // Must be read before its axis is overwritten. Rising is negative Z: a run at +3.0 into a low
    // face (q below 2) gives VZ -3.0 and -5.5 back out, while -3.0 into a high face gives the same
    // VZ and +5.5.
    const u32 speed = mem_r32(GT_player_rec.addr + axis);
    zone_pw32(PLAYER_REC_VZ, q < 2 ? 0u - speed : speed);
    zone_pw32(axis, q < 2 ? BOUNCE_BACK : BOUNCE_OUT);
    zone_hero_off_ground();
    zone_pw16(PLAYER_REC_ANIM, 2);
    zone_pw16(PLAYER_REC_ACTION, 1);
    zone_pw16(P_LIQUID, 0);
    zone_pw16(PLAYER_REC_BUSY, 0);
    zone_force_input(10, 0x00FF);
    cw_sound(CW_SOUND_PUSH);
}

void bounce_blocks(void) {
    const u16 cooldown = zone_w16(CW1_BOUNCE_COOLDOWN);
    if (cooldown != 0) zone_set_w16(CW1_BOUNCE_COOLDOWN, static_cast<u16>(cooldown - 1));
    const u32 blocks = zone_table_long(cw_ptr(CW_PTR_BOUNCE));
    for (u32 i = 0; i < CW_BOUNCE_BLOCKS; i++) {
        const u32 e = blocks + CW_BOUNCE_ENTRY * i;
        const u16 ox = static_cast<u16>(zone_p16(PLAYER_REC_X) - mem_r16(e));
        const u16 oy = static_cast<u16>(zone_p16(PLAYER_REC_Y) - mem_r16(e + 2));
        // The offsets are unsigned, so one test covers both sides: a hero 5 units before the
        // block's origin gives 65531, well over 64. The first block that matches is the only one
        // handled.
        if (ox > BLOCK_SIZE || oy > BLOCK_SIZE) continue;
        bounce(e);
        return;
    }
}

void switch_and_triggers(void) {
    if (zone_slot_r16(SLOT_SWITCH, ZONE_SLOT_PARAM0) == 15) {
        zone_flag_set(CW1_GATE1);
        zone_slot_w16(SLOT_GATE1_A, ZONE_SLOT_PARAM0, 1);
        zone_slot_w16(SLOT_GATE1_A, ZONE_SLOT_ANIM_POS, 0);
        zone_slot_w16(SLOT_GATE1_B, ZONE_SLOT_ANIM_POS, 38);
    }
    const s16 cell = cw_cell();
    if (cell == 0x5A88 && zone_flag(CW1_GATE1)) {
        zone_set_w16(CW1_GATE1, 0);
        zone_slot_w16(SLOT_GATE1_A, ZONE_SLOT_PARAM0, 0);
        zone_slot_w16(SLOT_GATE1_B, ZONE_SLOT_ANIM_POS, 52);
        if (gv_rd(GV_act_section) == 6 && gv_rd(GV_birds_delivered) == 5)
            gv_wr(GV_birds_delivered, 0);
    }
    if (cell == 0x7076 && zone_p16(PLAYER_REC_PATH) == 0) cw_route_in_place(24, 340);
    if (cell == 0x5DE8 && gv_rd(GV_act_section) == 12 && gv_rd(GV_birds_delivered) == 5)
        gv_wr(GV_birds_delivered, 0);
    // Unlike the console, the held gate's entries go through the bounded list: a full list
    // refuses them instead of running past its end.
    if (mem_r8(zone_work(CW1_GATE1)) != 0)
        for (s16 c : {0x7074, 0x7076, 0x5988, 0x598A}) zone_height_change(c);
}

void gate2_opened(u16 cell) {
    // cw_route_starts gets this function as its callback. It runs ahead of gate2, so a flag raised
    // here already takes effect in the same frame.
    if (cell != 0x439C) return;
    zone_flag_set(CW1_GATE2);
    zone_slot_w16(SLOT_GATE2, ZONE_SLOT_ANIM_POS, 0);
}

void route_watch(void) {
    const s16 route = mem_rs16(GT_player_rec.addr + PLAYER_REC_PATH);
    if (route < 6 || route > 28) return;
    cw_route_watch_common();
    // Testing for one frame count keeps the sound from repeating all through a segment. Route 24
    // has had the common watch by now but gets no step sound.
    if (route == 24 || zone_p16(PLAYER_REC_PATH_FRAMES) != 1) return;
    if (route == 6 && zone_p16(PLAYER_REC_PATH_SEGMENT) == 16) {
        if (gv_rd(GV_bird_count) == 5 || port_rp_challenge()) {
            zone_pw16(PLAYER_REC_PATH, 26);
            cw_sound(CW_SOUND_ROUTE_STEP);
        } else {
            cw_sound(SOUND_FEW_BIRDS);
        }
        return;
    }
    cw_sound(CW_SOUND_ROUTE_STEP);
}

// Unlike the console, the held gate's entry goes through the bounded list.
void gate2(void) {
    if (cw_cell() == 0x476C && zone_flag(CW1_GATE2)) {
        zone_set_w16(CW1_GATE2, 0);
        zone_slot_w16(SLOT_GATE2, ZONE_SLOT_ANIM_POS, 6);
    }
    if (mem_r8(zone_work(CW1_GATE2)) != 0) zone_height_change(0x466C);
}

} // namespace

// The order matters: sections can arm the exit before the exit update runs, and the register cells
// are loaded before the liquid update and the steps after it.
void G_LevelMain_Cogworks1(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    sections();
    G_Level_UpdateActExit();
    reg_set_l(reg_cell_b(6), GT_height_map.addr);
    reg_set_l(reg_cell_b(11), zone_slot(SLOT_SPLASH));
    reg_set_w(reg_cell_b(18), zone_p16(PLAYER_REC_CELL));
    G_Cogworks_UpdateLiquid();
    hazards_and_pushes();
    bounce_blocks();
    switch_and_triggers();
    if (zone_p16(PLAYER_REC_PATH) != 0)
        route_watch();
    else
        cw_route_starts(cw_ptr(CW_PTR_ROUTES_1), 10, gate2_opened);
    gate2();
    if (zone_p16(PLAYER_REC_GROUND) == 0)
        cw_pop_cells(cw_ptr(CW_PTR_POP_CELLS_1), "act 1 pop-cell");
    // Loaded right before the call because reg_cell_b(14) is shared: object spawns use the same
    // cell for their z.
    reg_set_w(reg_cell_b(14), ART_DEST);
    G_Cogworks_StreamArt();
}
