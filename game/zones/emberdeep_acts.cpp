// Zone 5's act 1 and act 2 per-frame scripts: bird sections and the exit, the zone's gimmicks
// in their fixed order with the act's lists, the breakable walls, the ride launchers' hand-
// overs, act 2's hidden item and lava waves, and the lava background art.
#include "game/zones/emberdeep_local.h"
#include "game/zones/zones.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"

namespace {

// reg_cell_b(1): crust
// reg_w(reg_cell_b(13)): count
// reg_cell(2): list
// reg_cell_b(6): hmap
// reg_w(reg_cell_b(18)): hero cell

constexpr u32 SLOT_GOAL_A = 2, SLOT_GOAL_B = 15, SLOT_ITEM = 62;
constexpr u16 SOUND_BREAK = 0x59;
constexpr u16 BREAK_FRAMES = 5;
constexpr u8 FLAG_ITEM = 2;

constexpr u16 LAVA_ANIM_STEP = 1280, LAVA_ANIM_LAST = 15359;
constexpr u32 THREE_FRAME = 2; // frame_dividers word 0x0609809E
constexpr u16 WAVE_TYPE = 280;
constexpr s16 WAVE_FROM_X = 2959, WAVE_FROM_Y = 3343;
constexpr u16 WAVE_Y = 0x0E80;
constexpr s32 WAVE_SWING = 112;
constexpr u16 WAVE_ART_DEST = 0x1500;
constexpr u16 ED2_SHADOW_CELL_A = 0x5CE6, ED2_SHADOW_CELL_B = 0x5CE8;
constexpr u16 ED2_ITEM_CELL = 0x63AC, ED2_ITEM_SWITCH = 0x56A8;

// An act's gimmick lists: zone5_table_ptrs indices and record counts.
struct act_lists {
    u32 crust, crust_n, pipes, pipes_n, vents, vents_n, fountains, fountains_n, volleys, volleys_n,
        air, launch, launch_n;
};
constexpr act_lists ACT1 = {ED_PTR_CRUST_1,
                            ED_CRUST_RECORDS_1,
                            ED_PTR_PIPES_1,
                            6,
                            ED_PTR_VENTS_1,
                            10,
                            ED_PTR_FOUNTAINS_1,
                            2,
                            ED_PTR_VOLLEYS_1,
                            5,
                            ED_PTR_AIR_1,
                            ED_PTR_LAUNCH_1,
                            4};
constexpr act_lists ACT2 = {ED_PTR_CRUST_2,
                            ED_CRUST_RECORDS_2,
                            ED_PTR_PIPES_2,
                            8,
                            ED_PTR_VENTS_2,
                            16,
                            ED_PTR_FOUNTAINS_2,
                            3,
                            ED_PTR_VOLLEYS_2,
                            5,
                            ED_PTR_AIR_2,
                            ED_PTR_LAUNCH_2,
                            2};

// The hero's cell as the frame's start copied it; every routine gets its cells set anew.
u16 s_cell;

void inputs(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    reg_set_l(reg_cell_b(6), GT_height_map.addr);
    reg_set_w(reg_cell_b(18), s_cell);
}
void run(void (*fn)(void), u32 list_cell, u32 ptr, u32 records) {
    inputs();
    reg_set_l(list_cell, zone_table_long(ed_ptr(ptr)));
    reg_set_w(reg_cell_b(13), static_cast<u16>(records - 1));
    fn();
}

void crust(const act_lists &a) {
    run(G_Emberdeep_UpdateLavaCrust, reg_cell_b(1), a.crust, a.crust_n);
}
void pipes(const act_lists &a) {
    run(G_Emberdeep_PipeWarp, reg_cell_b(11), a.pipes, a.pipes_n);
}
void vents(const act_lists &a) {
    run(G_Emberdeep_VentEmitters, reg_cell(2), a.vents, a.vents_n);
}
void fountains(const act_lists &a) {
    run(G_Emberdeep_LavaFountain, reg_cell(2), a.fountains, a.fountains_n);
}
void volleys(const act_lists &a) {
    run(G_Emberdeep_FireballVolley, reg_cell(2), a.volleys, a.volleys_n);
}
void launchers(const act_lists &a) {
    for (u32 i = 0; i < a.launch_n; i++) {
        inputs();
        reg_set_l(reg_cell_b(11), zone_table_long(ed_ptr(a.launch + i)));
        G_RideLauncher_TransferToPartner();
    }
}
void floor_gimmicks(const act_lists &a) {
    inputs();
    reg_set_l(reg_cell_b(11), zone_table_long(ed_ptr(a.air)));
    G_Emberdeep_UpdateFloorGimmicks();
}

// The frame's start: the current record and the hero's cell copy.
void frame_cells(void) {
    inputs();
    s_cell = zone_p16(PLAYER_REC_CELL);
    reg_set_w(reg_cell_b(18), s_cell);
}

void arm_exit(u16 pad, u16 x, u16 y) {
    zone_force_input(90, pad);
    zone_arm_exit(x, y);
}
void section_goal(u32 slot, u16 next) {
    zone_slot_w16(slot, ZONE_SLOT_PARAM0, ZONE_GOAL_DONE);
    gv_wr(GV_act_section, next);
}

// A breakable wall: its slot standing on its cell, broken from the neighbouring cell by a hero
// rolling fast enough (or in the super form) toward it, within the bound along one axis.
struct wall {
    u32 slot;
    u16 cell, broken, from_cell;
    bool bound_x; // X <= bound, else Y <= bound
    s16 bound;
    u16 dir_low;
    u8 flag; // act_flags bit set when broken, 0 none
};
constexpr wall ED1_WALL_1 = {1, 0x3776, 0x3500, 0x3778, true, 3056, 0x0100, 2};
constexpr wall ED1_WALL_32 = {32, 0x3F82, 0x2900, 0x3F84, true, 2128, 0x0100, 1};
constexpr wall ED2_WALL_15 = {15, 0x72BC, 0x1500, 0x72BE, true, 3056, 0x0100, 0};
constexpr wall ED2_WALL_16 = {16, 0x3D6E, 0x3D00, 0x3E6E, false, 2000, 0x0300, 1};

void wall_step(const wall &w) {
    if (zone_cell(w.cell) == w.broken || s_cell != w.from_cell) return;
    if (port_rp_super() == 0 &&
        (zone_p16(PLAYER_REC_ACTION) != 2 || zone_p16(PLAYER_REC_SLIPPERY) != 0 ||
         zone_ps16(PLAYER_REC_SPEED) <= 0x3FFF))
        return;
    if (zone_ps16(w.bound_x ? PLAYER_REC_X : PLAYER_REC_Y) > w.bound) return;
    if (static_cast<u16>(zone_p16(PLAYER_REC_FACING) - w.dir_low) > 0x0200) return;
    zone_set_w16(ED_BREAK_X, zone_p16(PLAYER_REC_X));
    zone_set_w16(ED_BREAK_Z, zone_p16(PLAYER_REC_Z));
    zone_set_w16(ED_BREAK_Y, zone_p16(PLAYER_REC_Y));
    zone_set_w16(ED_BREAK, BREAK_FRAMES);
    zone_slot_remove(w.slot);
    zone_cell_write(w.cell, w.broken);
    if (w.flag) gv_wr(GV_act_flags, static_cast<u8>(gv_rd(GV_act_flags) | w.flag));
    mem_w16(gt_at(GT_sound_request, 0), SOUND_BREAK);
}

void tail(const act_lists &a) {
    launchers(a);
    floor_gimmicks(a);
    ed_lava_background();
    inputs();
    G_Emberdeep_AnimateLavaArt();
}

// Act 2's five wave segments swing about Y 3712; the first one's animation streams their art.
void lava_waves(void) {
    if (zone_ps16(PLAYER_REC_X) <= WAVE_FROM_X || zone_ps16(PLAYER_REC_Y) <= WAVE_FROM_Y) return;
    const u16 phase = zone_w16(ED_WAVE_PHASE);
    const s32 sine = mem_rs16(gv_rd(GV_sine_table_ptr) + phase);
    const s16 d = static_cast<s16>((sine * WAVE_SWING) >> 16);
    for (u32 i = 0; i < ED_WAVES; i++)
        zone_slot_w16(ED_WAVE_FIRST + i, OBJ_SLOT_Y,
                      static_cast<u16>(i % 2 == 0 ? WAVE_Y + d : WAVE_Y - d));
    zone_set_w16(ED_WAVE_PHASE, static_cast<u16>((phase + 8) & 0x07FE));
    reg_set_l(reg_cell_b(11), zone_slot(ED_WAVE_FIRST));
    reg_set_w(reg_cell_b(13), ED_WAVES - 1);
    G_World_ToScreenList16();
    if (zone_divider(1) == 0 && zone_slot_r16(ED_WAVE_FIRST, OBJ_SLOT_TYPE) == WAVE_TYPE)
        zone_slot_frame_art(zone_slot(ED_WAVE_FIRST), ed_ptr(ED_PTR_WAVE_ANIM), WAVE_ART_DEST);
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
}

void reveal_item(void) {
    gv_wr(GV_act_flags, static_cast<u8>(gv_rd(GV_act_flags) | FLAG_ITEM));
    zone_slot_w16(SLOT_ITEM, ZONE_SLOT_SCREEN_X, mem_r16(gt_at(GT_item_slots_saved, 1)));
}

} // namespace

void ed_lava_background(void) {
    if (zone_divider(THREE_FRAME) != 0) return;
    gv_wr(GV_art_anim_request, 1u);
    const s16 v = zone_ws16(ED_LAVA_ANIM);
    gv_wr(GV_art_anim_frame,
          static_cast<u32>(static_cast<s32>(v / static_cast<s16>(LAVA_ANIM_STEP))));
    const u16 next = static_cast<u16>(v + LAVA_ANIM_STEP);
    zone_set_w16(ED_LAVA_ANIM,
                 static_cast<s16>(next) > static_cast<s16>(LAVA_ANIM_LAST) ? 0 : next);
}

void G_LevelMain_Emberdeep1(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    if (gv_rd(GV_goal_reached) != 0) {
        gv_wr(GV_goal_reached, 0);
        switch (gv_rd(GV_act_section)) {
        case 0: section_goal(SLOT_GOAL_A, 6); break;
        case 6: section_goal(SLOT_GOAL_B, 12); break;
        default: arm_exit(0x00F6, 1460, 1556); break;
        }
    }
    G_Level_UpdateActExit();
    frame_cells();
    // Five birds delivered and the section's goal object done: the new section counts anew.
    // Any other state with five birds is left as it is.
    if (gv_rd(GV_birds_delivered) == ZONE_BIRDS_ALL) {
        const u16 section = gv_rd(GV_act_section);
        if (zone_slot_r16(SLOT_GOAL_A, ZONE_SLOT_PARAM1) == 1 && section == 6)
            gv_wr(GV_birds_delivered, 0);
        else if (zone_slot_r16(SLOT_GOAL_B, ZONE_SLOT_PARAM1) == 1 && section == 12)
            gv_wr(GV_birds_delivered, 0);
    }
    crust(ACT1);
    pipes(ACT1);
    vents(ACT1);
    fountains(ACT1);
    volleys(ACT1);
    wall_step(ED1_WALL_1);
    wall_step(ED1_WALL_32);
    tail(ACT1);
}

void G_LevelMain_Emberdeep2(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    if (gv_rd(GV_goal_reached) != 0) {
        gv_wr(GV_goal_reached, 0);
        if (gv_rd(GV_act_section) == 0)
            section_goal(SLOT_GOAL_A, 6);
        else
            arm_exit(0x00FA, 1684, 2740);
    }
    G_Level_UpdateActExit();
    frame_cells();
    if (zone_slot_r16(SLOT_GOAL_A, ZONE_SLOT_PARAM1) == 1 && gv_rd(GV_act_section) == 6 &&
        gv_rd(GV_birds_delivered) == ZONE_BIRDS_ALL)
        gv_wr(GV_birds_delivered, 0);
    if (s_cell == ED2_SHADOW_CELL_A || s_cell == ED2_SHADOW_CELL_B)
        zone_pw16(PLAYER_REC_SHADOW_IN_GROUP, 1);
    fountains(ACT2);
    vents(ACT2);
    volleys(ACT2);
    inputs();
    lava_waves();
    crust(ACT2);
    bool revealed = false;
    if (s_cell == ED2_ITEM_CELL && (zone_cell(ED2_ITEM_SWITCH) & 0xFF) == 0xFF) {
        revealed = true;
    } else {
        pipes(ACT2);
        revealed = s_cell == ED2_ITEM_CELL;
    }
    if (revealed) reveal_item();
    if (!revealed) wall_step(ED2_WALL_15);
    wall_step(ED2_WALL_16);
    tail(ACT2);
}
