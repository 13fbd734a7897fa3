// Zone 1's per-frame scripts of acts 1 and 2: section progress and the exit, the launcher
// hand-overs, doors, act 1's forced slide and act 2's warp, the ride launcher and what its
// launch changes, ledge cells, breakable walls and their debris, act 2's chains, the splash
// and the streamed art. Each act is its own list of the shared steps.
#include "game/zones/fernhollow_local.h"
#include "game/zones/zones.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"

namespace {

constexpr u32 DIVIDER_FOUR = 3;
constexpr u16 SOUND_BREAK = 0x59;
constexpr u16 ACT_ART_WORDS = 256;

// The per-act values of the shared steps.
struct section_step {
    u32 slots[2]; // goal objects of the sections before the last
    u32 count;    // sections before the last
    u16 pad, exit_x, exit_y;
};
struct launcher_args {
    // Offset of the launch state word in the zone's work area; launching() reads the same word
    // later in the frame.
    u32 state;
    u16 cell, height;
    // Signed longs with whole units in the high word: the 0xFFF70000 both acts pass is -9, and act
    // 1's 0x00078000 is 7.5.
    u32 vz, vy;
};
struct ledge {
    u16 a, a_height, b, b_mask, b2, b_height;
};
struct wall {
    u32 slot;
    // A cell is a byte offset of one height map word: Y / 32 in the high byte, twice X / 32 in the
    // low byte. X 3456, Y 568 gives 0x11 and 108 * 2 = 0xD8, so 0x11D8.
    u16 cell, held, broken; // cell 0: the wall holds nothing up; broken word into both cells
    u16 broken2_cell;
    // Bits clear in the mask are ignored. Wall B's 0x2AD8 with 0xFFFD accepts 0x2AD8 and its
    // neighbour along X, 0x2ADA; 0xFFFF accepts one cell only.
    u16 trigger, trigger_mask;
    u32 pos_field;
    // Each table entry is 16 units past the start of its trigger cell: row 0x12 begins at Y 576,
    // so act 1 has 592.
    s16 pos_max;
    // Start of a window 0x200 wide, both ends included: 0x300 accepts facings 0x300 to 0x500.
    u16 facing_low;
    u16 origin; // act 2: +0x10
    bool flag;
};
struct debris_origin {
    // The height sits between X and Y here, so the initialisers read X, Z, Y.
    u16 x, z, y;
};

void sections(const section_step &st) {
    if (gv_rd(GV_goal_reached) == 0) return;
    // Cleared before the section is handled, so one raised goal advances the act once.
    gv_wr(GV_goal_reached, 0);
    const u16 section = gv_rd(GV_act_section);
    reg_set_w(reg_cell(1), section);
    zone_section_progress(section, st.slots, st.count, st.pad, st.exit_x, st.exit_y);
}

void handovers(u32 a, u32 b) {
    reg_set_l(reg_cell_b(11), zone_table_long(fh_ptr(a)));
    G_RideLauncher_TransferToPartner();
    reg_set_l(reg_cell_b(11), zone_table_long(fh_ptr(b)));
    G_RideLauncher_TransferToPartner();
}

void launcher(const launcher_args &l) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    reg_set_l(reg_cell_b(6), GT_height_map.addr);
    // wall_step takes its trigger cell from this register and nothing else in these acts loads it,
    // so launcher must run before the walls in each frame.
    reg_set_w(reg_cell_b(18), zone_p16(PLAYER_REC_CELL));
    reg_set_l(reg_cell(2), zone_work(l.state));
    reg_set_w(reg_cell_b(14), l.cell);
    reg_set_w(reg_cell_b(2), l.height);
    reg_set_l(reg_cell_b(3), l.vz);
    reg_set_l(reg_cell_b(9), l.vy);
    G_Fernhollow_RideLauncher();
}

// The launch state word copied to the scratch word; true while a launch runs (1..92).
bool launching(u32 state) {
    const u16 s = zone_w16(state);
    reg_set_w(reg_cell(1), s);
    return s >= 1 && s <= 92;
}

// Works only while the hero's ground word is 0. On a ledge cell it may set his vertical speed;
// elsewhere it passes all three cells to zone_height_change. The two never happen in the same
// frame.
void ledges(const ledge &l) {
    if (zone_p16(PLAYER_REC_GROUND) != 0) return;
    const u16 cell = zone_p16(PLAYER_REC_CELL);
    const s16 z = zone_ps16(PLAYER_REC_Z);
    const bool on_a = cell == l.a;
    // The mask has to clear exactly the bit by which b and b2 differ, so that one test covers
    // both: 0x0BDC with 0xFEFF also matches 0x0CDC, and 0x1FCE with 0xFFFD also matches 0x1FD0.
    const bool on_b = (static_cast<u16>(cell - l.b) & l.b_mask) == 0;
    if (on_a || on_b) {
        if ((on_a && z > static_cast<s16>(l.a_height)) ||
            (on_b && z > static_cast<s16>(l.b_height))) {
            zone_pw32(PLAYER_REC_VZ, 0x00004000u);
            zone_pw32(PLAYER_REC_LAUNCH_VZ, 0x00004000u);
        }
        // Taken even when he is not above the ledge height, so the cells are left alone while he
        // is over one of them.
        return;
    }
    // The doors pass their cells positive, these go in negated. A ledge cell must stay below
    // 0x8000 for the result to be negative.
    zone_height_change(static_cast<s16>(-static_cast<s32>(l.a)));
    zone_height_change(static_cast<s16>(-static_cast<s32>(l.b)));
    zone_height_change(static_cast<s16>(-static_cast<s32>(l.b2)));
}

bool may_break(void) {
    if (port_rp_super()) return true;
    // The speed compare is signed: 0x4000 is the least that breaks a wall, and a negative speed
    // never does.
    return zone_p16(PLAYER_REC_ACTION) == 2 && zone_ps16(PLAYER_REC_SPEED) > 0x3FFF;
}

// One wall; true when it broke this frame.
bool wall_step(const wall &w, u32 debris_word) {
    // Leaving here also skips the write of the held word below, which would otherwise replace the
    // broken word in the cell.
    if (zone_slot_r16(w.slot, ZONE_SLOT_SCREEN_X) == 0) return false;
    // Rewritten every frame the wall stands, after ledges has had its turn with the same cell.
    if (w.cell) zone_cell_write(w.cell, w.held);
    const u16 trigger = reg_w(reg_cell_b(18));
    if ((static_cast<u16>(trigger - w.trigger) & w.trigger_mask) != 0) return false;
    if (zone_ps16(w.pos_field) > w.pos_max) return false;
    // The unsigned difference tests both ends at once: a facing below the window wraps to a large
    // number and fails.
    if (static_cast<u16>(zone_p16(PLAYER_REC_FACING) - w.facing_low) > 0x200) return false;
    if (!may_break()) return false;
    zone_slot_remove(w.slot);
    if (w.cell) {
        zone_cell_write(w.cell, w.broken);
    } else {
        // Wall B spans two cells side by side along X, 0x29D8 and 0x29DA, and both get the broken
        // word.
        zone_cell_write(w.broken2_cell, w.broken);
        zone_cell_write(w.broken2_cell + 2, w.broken);
    }
    // debris() runs later in the same frame and spawns one piece per frame, so 7 gives seven
    // pieces, the first at once.
    zone_set_w16(debris_word, 7);
    if (w.flag) gv_wr(GV_act_flags, static_cast<u8>(gv_rd(GV_act_flags) | FH2_FLAG_WALL_B));
    mem_w16(gt_at(GT_sound_request, 0), SOUND_BREAK);
    return true;
}

void debris(u32 count_word, const debris_origin &o) {
    if (zone_w16(count_word) == 0) return;
    zone_set_w16(count_word, static_cast<u16>(zone_w16(count_word) - 1));
    const u32 cursor = gv_rd(GV_random_cursor);
    reg_set_l(reg_cell_b(6), cursor);
    // Offsets of 0 to 31 keep each piece within one 32-unit cell's width of the origin: act 1's X
    // runs from 3456 to 3487. The height is not varied.
    const u16 r1 = mem_r8(cursor + 1) & 31u, r2 = mem_r8(cursor + 3) & 31u;
    reg_set_l(reg_cell_b(11), zone_table_long(gt_at(GT_sprobj_template_ptrs, 1)));
    reg_set_w(reg_cell(0), static_cast<u16>(o.x + r1));
    reg_set_w(reg_cell_b(14), o.z);
    reg_set_w(reg_cell_b(2), static_cast<u16>(o.y + r2));
    G_SprObj_Spawn();
    const u32 s = reg_l(reg_cell_b(1));
    // X speed 2 x the word, Y speed 4 x its neighbour, as the scripts do.
    mem_w32(s + SPROBJ_VEL_X, static_cast<u32>(2 * static_cast<s32>(mem_rs16(cursor + 4))));
    mem_w32(s + SPROBJ_VEL_Z, 0xFFFD0000u);
    mem_w32(s + SPROBJ_VEL_Y, static_cast<u32>(4 * static_cast<s32>(mem_rs16(cursor + 6))));
}

void effects(void) {
    G_Fernhollow_WaterSplash();
    G_Fernhollow_StreamArt();
}

// The act art's offset: on by 0x200, back to 0 past 0x17FF.
void art_offset_step(u32 word) {
    // One request is 256 words, 0x200 bytes, so the offset walks twelve blocks, 0 to 0x1600, and
    // then starts again.
    u16 off = static_cast<u16>(zone_w16(word) + 0x200);
    if (off > 0x17FF) off = 0;
    zone_set_w16(word, off);
}

void act1_art(void) {
    if (zone_divider(DIVIDER_FOUR) != 0) return;
    const u16 off = zone_w16(FH1_ART_OFFSET);
    const u32 first = zone_table_long(zone_level_ptr(LEVEL_PTR_ZONE_ART)) + off;
    zone_dma_request(first, 0x1100, ACT_ART_WORDS);
    // The three art sets lie 0x1800 bytes apart, one full cycle each, so a single offset picks the
    // matching block in all of them.
    const u32 second = first + 0x1800;
    zone_dma_request(second, 0x1500, ACT_ART_WORDS);
    const s32 cam_x = mem_rs16(GT_camera_rec.addr), cam_y = mem_rs16(GT_camera_rec.addr + 2);
    u32 third = second + 0x1800;
    // Past these camera positions the third set comes from other art with a cycle of only 0xC00
    // bytes. The offset is folded to fit, 0x0E00 becoming 0x0200, so its six blocks play twice per
    // cycle.
    if (cam_y > 2009 || cam_x - cam_y > 2634)
        third = zone_table_long(zone_level_ptr(LEVEL_PTR_ZONE_ART2)) + off -
                (off > 0xBFF ? 0xC00u : 0u);
    zone_dma_request(third, 0x1300, ACT_ART_WORDS);
    art_offset_step(FH1_ART_OFFSET);
}

void act2_art(void) {
    if (zone_divider(DIVIDER_FOUR) != 0) return;
    zone_dma_request(zone_table_long(zone_level_ptr(LEVEL_PTR_ZONE_ART)) + zone_w16(FH2_ART_OFFSET),
                     0x18A0, ACT_ART_WORDS);
    art_offset_step(FH2_ART_OFFSET);
}

constexpr section_step ACT1_SECTIONS = {{FH1_SLOT_GOAL, 0}, 1, 0x00FA, 1300, 1076};
constexpr section_step ACT2_SECTIONS = {{FH2_SLOT_GOAL_A, FH2_SLOT_GOAL_B}, 2, 0x00F6, 3700, 180};
constexpr launcher_args ACT1_LAUNCHER = {FH1_LAUNCHER, 0x0CE8, 248, 0xFFF70000u, 0x00078000u};
constexpr launcher_args ACT2_LAUNCHER = {FH2_LAUNCHER, 0x302A, 576, 0xFFF70000u, 0x00068000u};
constexpr ledge ACT1_LEDGE = {0x11D8, 223, 0x0BDC, 0xFEFF, 0x0CDC, 239};
constexpr ledge ACT2_LEDGE = {0x2F76, 527, 0x1FCE, 0xFFFD, 0x1FD0, 607};
constexpr wall ACT1_WALL = {FH1_SLOT_WALL, 0x11D8,       0x3C00, 0x1C00, 0, 0x12D8,
                            0xFFFF,        PLAYER_REC_Y, 592,    0x300,  0, false};
constexpr wall ACT2_WALL_A = {FH2_SLOT_WALL_A, 0x2F76,       0x6200, 0x4200, 0, 0x2F78,
                              0xFFFF,          PLAYER_REC_X, 1936,   0x100,  1, false};
constexpr wall ACT2_WALL_B = {FH2_SLOT_WALL_B, 0,    0,     0x3650, 0x29D8, 0x2AD8, 0xFFFD,
                              PLAYER_REC_Y,    1360, 0x300, 0,      true};

void act1_items(void) {
    if (zone_slot_r16(FH1_SLOT_GOAL, ZONE_SLOT_PARAM1) != 1) return;
    gv_wr(GV_act_flags, static_cast<u8>(gv_rd(GV_act_flags) | FH1_FLAG_ITEM_A));
    zone_slot_w16(FH1_SLOT_ITEM_A, ZONE_SLOT_SCREEN_X, mem_r16(gt_at(GT_item_slots_saved, 0)));
    if (gv_rd(GV_act_section) == 6 && gv_rd(GV_birds_delivered) == 5) gv_wr(GV_birds_delivered, 0);
}

void act1_door(void) {
    if (zone_p16(PLAYER_REC_CELL) == 0x2CC4 && zone_flag(FH1_DOOR)) {
        zone_set_w16(FH1_DOOR, 0);
        zone_slot_w16(FH1_SLOT_DOOR_A, ZONE_SLOT_PARAM0, 0);
        zone_slot_w16(FH1_SLOT_DOOR_B, ZONE_SLOT_ANIM_POS, 52);
    }
    // Tested after the closing case, so the switch wins if both apply in one frame.
    if (zone_slot_r16(FH1_SLOT_SWITCH, ZONE_SLOT_PARAM0) == 15) {
        zone_flag_set(FH1_DOOR);
        zone_slot_w16(FH1_SLOT_DOOR_A, ZONE_SLOT_PARAM0, 1);
        zone_slot_w16(FH1_SLOT_DOOR_A, ZONE_SLOT_ANIM_POS, 0);
        zone_slot_w16(FH1_SLOT_DOOR_B, ZONE_SLOT_ANIM_POS, 38);
    }
}

void act1_slide(void) {
    // The path word must be 0, or the slide would be restarted on every frame spent in this cell.
    if (zone_p16(PLAYER_REC_PATH) != 0 || zone_p16(PLAYER_REC_CELL) != 0x38B8) return;
    zone_path_start(0x8004);
    zone_force_input(120, 0x00FF);
}

void act1_launch_consequences(void) {
    if (!launching(FH1_LAUNCHER)) return;
    zone_cell_write(0x0FE8, 0x1C00);
    zone_height_change(0x10E8);
    zone_height_change(0x21E8);
    gv_wr(GV_act_flags, static_cast<u8>(gv_rd(GV_act_flags) | FH1_FLAG_ITEM_B));
    zone_slot_w16(FH1_SLOT_ITEM_B, ZONE_SLOT_SCREEN_X, mem_r16(gt_at(GT_item_slots_saved, 1)));
    // Replaces the 0x1C00 written above on the launch's first frame; from state 2 to 92 that word
    // stands.
    if (zone_w16(FH1_LAUNCHER) == 1) zone_cell_write(0x0FE8, 0x1B57);
}

void act2_chains(void) {
    reg_set_l(reg_cell_b(6), zone_table_long(GV_sine_table_ptr.addr));
    constexpr u32 chains[] = {FH2_SLOT_CHAIN_1, FH2_SLOT_CHAIN_2, FH2_SLOT_CHAIN_3};
    for (u32 k : chains) {
        reg_set_l(reg_cell_b(11), zone_slot(k));
        G_Fernhollow_SwingChain();
    }
    // The chains are done with the registers; the player record goes back where the act's entry
    // put it for the steps that follow.
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
}

void act2_birds(void) {
    if (zone_slot_r16(FH2_SLOT_GOAL_B, ZONE_SLOT_PARAM1) == 1 && gv_rd(GV_act_section) == 12 &&
        gv_rd(GV_birds_delivered) == 5)
        gv_wr(GV_birds_delivered, 0);
}

void act2_door_close(void) {
    if (zone_p16(PLAYER_REC_CELL) != 0x5778 || !zone_flag(FH2_DOOR)) return;
    zone_set_w16(FH2_DOOR, 0);
    zone_slot_w16(FH2_SLOT_DOOR, ZONE_SLOT_ANIM_POS, 52);
    if (gv_rd(GV_act_section) == 6 && gv_rd(GV_birds_delivered) == 5) gv_wr(GV_birds_delivered, 0);
}

void camera_limits(u16 x, u16 y) {
    mem_w16(gt_at(GT_camera_limits, 0), x);
    mem_w16(gt_at(GT_camera_limits, 1), y);
}

void act2_warp(void) {
    // The count doubles as the busy flag. PARAM1 must have left 1 by the time it runs out, or the
    // warp starts over.
    if (zone_w16(FH2_WARP) == 0 && zone_slot_r16(FH2_SLOT_GOAL_A, ZONE_SLOT_PARAM1) == 1) {
        zone_set_w16(FH2_WARP, 280);
        zone_pw16(PLAYER_REC_FACING, 0x0600);
        zone_pw16(PLAYER_REC_GROUND, 1);
        zone_pw32(PLAYER_REC_X, 0x03A00000u);
        zone_pw32(PLAYER_REC_Z, 0x00E80000u);
        zone_pw32(PLAYER_REC_Y, 0x0B200000u);
        zone_pw16(PLAYER_REC_CELL, 0x593A);
        // These words must agree with the position above, X 928, Z 232, Y 2848: screen X is 928 -
        // 2848 + 4096 = 2176, the depth key (928 + 2848) / 2 = 1888, and screen Y 1888 - 232 =
        // 1656. Move the warp target and they change too, as does cell 0x593A.
        zone_pw16(PLAYER_REC_SCREEN_X, 2176);
        zone_pw16(PLAYER_REC_SCREEN_Y, 1656);
        zone_pw16(PLAYER_REC_DEPTH_KEY, 1888);
        zone_pw16(PLAYER_REC_CELL_OVERRIDE, 0);
        mem_w16(gt_at(GT_camera_target, 0), 0);
    }
    if (zone_w16(FH2_WARP) == 0) return;
    const u16 left = static_cast<u16>(zone_w16(FH2_WARP) - 1);
    zone_set_w16(FH2_WARP, left);
    zone_force_input(2, 0x00FF);
    // The starting frame already counts down to 279, so this phase lasts 69 frames (279 to 211),
    // the next 21 (210 to 190) and the last 190.
    if (left >= 211) {
        camera_limits(8, 6);
    } else if (left >= 190) {
        // Has to come after zone_force_input, so that this value, with bit 4 clear, is the one
        // left in place.
        gv_wr(GV_forced_input, 0x00EF);
        zone_pw16(PLAYER_REC_CHARGE, 0);
        camera_limits(8, 6);
    } else {
        mem_w16(gt_at(GT_camera_limits, 1), 8);
        if (zone_p16(PLAYER_REC_PATH) == 0 && zone_p16(PLAYER_REC_CELL) == 0x596A) {
            zone_path_start(4);
            // Set before the act's door check, so the door cells are changed in this same frame.
            zone_flag_set(FH2_DOOR);
            zone_slot_w16(FH2_SLOT_DOOR, ZONE_SLOT_ANIM_POS, 38);
        }
    }
}

} // namespace

void G_LevelMain_Fernhollow1(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    sections(ACT1_SECTIONS);
    G_Level_UpdateActExit();
    act1_items();
    handovers(FH_PTR_TRANSFER_1A, FH_PTR_TRANSFER_1B);
    act1_door();
    act1_slide();
    constexpr s16 door_cells[] = {0x3DB6, 0x3DB8, 0x2CC2, 0x2DC2};
    if (zone_flag(FH1_DOOR))
        for (s16 c : door_cells) zone_height_change(c);
    launcher(ACT1_LAUNCHER);
    act1_launch_consequences();
    ledges(ACT1_LEDGE);
    wall_step(ACT1_WALL, FH1_DEBRIS);
    debris(FH1_DEBRIS, {3456, 224, 568});
    effects();
    act1_art();
}

void G_LevelMain_Fernhollow2(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    sections(ACT2_SECTIONS);
    G_Level_UpdateActExit();
    act2_chains();
    act2_birds();
    handovers(FH_PTR_TRANSFER_2A, FH_PTR_TRANSFER_2B);
    act2_door_close();
    act2_warp();
    constexpr s16 door_cells[] = {0x5676, 0x5776};
    if (zone_flag(FH2_DOOR))
        for (s16 c : door_cells) zone_height_change(c);
    launcher(ACT2_LAUNCHER);
    if (launching(FH2_LAUNCHER)) zone_height_change(0x3F2A);
    ledges(ACT2_LEDGE);
    // Both walls share one debris count. If the second breaks while pieces of the first remain,
    // the count returns to 7 and the rest come from the new origin.
    if (wall_step(ACT2_WALL_A, FH2_DEBRIS)) zone_set_w16(FH2_WALL_WHICH, ACT2_WALL_A.origin);
    if (wall_step(ACT2_WALL_B, FH2_DEBRIS)) zone_set_w16(FH2_WALL_WHICH, ACT2_WALL_B.origin);
    debris(FH2_DEBRIS, zone_w16(FH2_WALL_WHICH) ? debris_origin{1921, 528, 1504}
                                                : debris_origin{3472, 432, 1320});
    effects();
    act2_art();
}
