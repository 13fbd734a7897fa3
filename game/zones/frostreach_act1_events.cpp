// Zone 4's act 1: the breakable floor over the shaft, the shaft's warps and the burst out of it
// once the camera rests, and the freeze cannon with the frozen hero's slide and his thaw.
#include "game/records/program_records.h"
#include "game/zones/frostreach_local.h"
#include "game/zones/zones.h"
#include "game/records/player_rec.h"

namespace {

constexpr u16 CELL_FLOOR = 0x3272, CELL_BELOW = 0x4876;
constexpr u32 SLOT_SHAFT_ICE = 36, SLOT_FLOOR_ICE = 37, SLOT_PROJECTILES = 28;
constexpr u32 BOUNCE = 0xFFFB8000u; // -4.5
constexpr u32 BEHIND_A = 807, BEHIND_B = 1159;
constexpr u8 BEHIND_A_BITS = 2, BEHIND_B_BITS = 8;

// One way through the shaft: the cell it starts in, the greatest height at which it still fires,
// and where it leads.
struct warp {
    u16 from;
    s16 top;
    zone_placement to;
};
// The two entries lead to each other's cells. Each arrival height is 32 above the limit of the
// cell arrived in (480 over 448, 832 over 800), so arriving does not fire the way back. The cell
// given must match the position: X 1904 and Y 2320 are column 59 and row 72, which is 0x4876.
constexpr warp WARPS[] = {
    {CELL_FLOOR, 800, {1904, 480, 2320, CELL_BELOW, 3680, 1632, 2112}},
    {CELL_BELOW, 448, {1840, 832, 1616, CELL_FLOOR, 4320, 896, 1728}},
};
constexpr u16 SHAFT_PATH = 2, SHAFT_HOLD = 30;
// In 16.16 fixed point: -2 in X, -8.5 in Z and -2 in Y.
constexpr u32 BURST_VX = 0xFFFE0000u, BURST_VZ = 0xFFF78000u, BURST_VY = 0xFFFE0000u;
constexpr u16 BURST_FACING = 768;
constexpr s16 BURST_DEBRIS_RISE = 48;

constexpr u16 CELL_CANNON_LO = 0x429C, CELL_CANNON_HI = 0x429E, CELL_SLIDE_END = 0x51AC;
constexpr u16 CELL_THAW = 0x4AAC;
constexpr u16 SPOT_X = 2528, SPOT_Z = 672, SPOT_Y = 2128, SPOT_FACING = 0xF800;
constexpr u16 SLIDE_END_PATH = 60, SLIDE_FRAMES = 300;
constexpr u32 SLIDE_PUSH = 0x1000;
constexpr u16 THAW_X = 2800, THAW_Z = 464, THAW_Y = 2384, THAW_FACING = 1024;

u16 cell(void) {
    return reg_w(reg_cell_b(18));
}

void add32(u32 field, u32 delta) {
    zone_pw32(field, mem_r32(GT_player_rec.addr + field) + delta);
}

// Raising lw4_shaft is what makes fr1_shaft_hold take over from the next frame.
void warp_to(const warp &w) {
    zone_place(w.to);
    zone_path_start(SHAFT_PATH);
    zone_flag_set(lw4_shaft);
    zone_force_input(2, 0x00FF);
}

// One frame of the frozen slide. While a path runs it leaves the speed alone, and in the end cell
// it starts the closing path and ends the slide. Elsewhere it speeds him up by a sixteenth of a
// pixel per frame along his facing.
void slide(void) {
    if (zone_p16(PLAYER_REC_PATH) != 0) {
        zone_pw16(PLAYER_REC_FLOOR_Z, 0xFFFF);
        return;
    }
    if (cell() == CELL_SLIDE_END) {
        zone_path_start(SLIDE_END_PATH);
        zone_set_w16(lw4_freeze_slide, 0);
        zone_pw16(PLAYER_REC_FLOOR_Z, 0xFFFF);
        return;
    }
    zone_force_input(SLIDE_FRAMES, 0x00FF);
    const u16 facing = zone_p16(PLAYER_REC_FACING);
    reg_set_w(reg_cell(1), facing);
    switch (facing) {
    case 0: add32(PLAYER_REC_VY, SLIDE_PUSH); break;
    case 512: add32(PLAYER_REC_VX, static_cast<u32>(-SLIDE_PUSH)); break;
    case 1024: add32(PLAYER_REC_VY, static_cast<u32>(-SLIDE_PUSH)); break;
    // Catches facing 1536, which points along +X, but also any value that is not one of the other
    // three.
    default: add32(PLAYER_REC_VX, SLIDE_PUSH); break;
    }
}

} // namespace

// The floor breaks under a landing, not under a walk. Being off the ground over the cell arms it,
// touching down while armed breaks it, and leaving the cell disarms it, so a jump that ends
// elsewhere has no effect.
void fr1_breakable_floor(void) {
    if (cell() != CELL_FLOOR) {
        zone_set_w16(lw4_floor_armed, 0);
        return;
    }
    if (zone_p16(PLAYER_REC_GROUND) == 0) {
        zone_flag_set(lw4_floor_armed);
        return;
    }
    if (!zone_flag(lw4_floor_armed)) return;
    zone_flag_set(lw4_floor_broken);
    zone_hero_bounce(BOUNCE);
    fr_debris_at_hero(0, 5, FR_DEBRIS_ART);
    fr_slot_clear(SLOT_FLOOR_ICE);
    const u32 behind = mem_r32(PTR_CELL_DRAW_BEHIND);
    // Both bytes are overwritten whole, so any other bits they held are lost.
    mem_w8(behind + BEHIND_A, BEHIND_A_BITS);
    mem_w8(behind + BEHIND_B, BEHIND_B_BITS);
    zone_flag_set(lw4_floor_armed);
}

// Keeps the hero held until the camera's X and Y both equal the second pair of words in its
// record. X is tested first, and Y is looked at only once X agrees. Then the flag and path are
// cleared and he is thrown out.
void fr1_shaft_hold(void) {
    zone_force_input(SHAFT_HOLD, 0x00FF);
    zone_pw16(PLAYER_REC_FLOOR_Z, 0xFFFF);
    const u32 cam = GT_camera_rec.addr;
    const u16 x = mem_r16(cam), y = mem_r16(cam + 2);
    if (x != mem_r16(cam + 4)) {
        reg_set_w(reg_cell(1), x);
        return;
    }
    reg_set_w(reg_cell(1), y);
    if (y != mem_r16(cam + 6)) return;
    zone_set_w16(lw4_shaft, 0);
    zone_pw16(PLAYER_REC_PATH, 0);
    zone_pw32(PLAYER_REC_VX, BURST_VX);
    zone_pw32(PLAYER_REC_VZ, BURST_VZ);
    zone_pw32(PLAYER_REC_VY, BURST_VY);
    zone_pw16(PLAYER_REC_JUMP_HELD, 0);
    zone_pw16(PLAYER_REC_AIR_READY, 0);
    zone_pw16(PLAYER_REC_ACTION, 1);
    // 768 lies halfway between 512, which faces -X, and 1024, which faces -Y, and so matches the
    // equal X and Y speeds of the burst.
    zone_pw16(PLAYER_REC_FACING, BURST_FACING);
    fr_slot_clear(SLOT_SHAFT_ICE);
    fr_debris_at_hero(BURST_DEBRIS_RISE, 5, FR_DEBRIS_ART);
}

void fr1_shaft_cells(void) {
    // The cell word stays the frame's first: a warp down does not lead back up this frame.
    for (const warp &w : WARPS) {
        if (cell() != w.from) continue;
        // Set for being in the cell at all, even when he is still too high for the warp.
        zone_pw16(PLAYER_REC_SHADOW_IN_GROUP, 1);
        if (zone_ps16(PLAYER_REC_Z) <= w.top) warp_to(w);
    }
}

// Runs in stages over many frames: walk him to the spot, fire until he is frozen, then slide.
// lw4_freeze_slide is tested first because the slide carries him out of the two cannon cells,
// where the later tests would drop him.
void fr1_freeze(void) {
    if (zone_flag(lw4_freeze_slide)) {
        slide();
        return;
    }
    if (cell() < CELL_CANNON_LO || cell() > CELL_CANNON_HI) return;
    if (zone_p16(PLAYER_REC_FROZEN) != 0) {
        zone_pw16(PLAYER_REC_WALK_X, 0);
        zone_set_w16(lw4_freeze_slide, 1);
        // The passage cells join the height changes from the next frame, as this frame's list was
        // filled earlier.
        zone_flag_set(lw4_freeze_passage);
        port_rp_act_exit();
        slide();
        return;
    }
    if (zone_p16(PLAYER_REC_GROUND) == 0) return;
    // A walk target of 0 means none has been set, so the target and cooldown are not written again
    // while he is on his way.
    if (zone_p16(PLAYER_REC_WALK_X) == 0) {
        zone_pw16(PLAYER_REC_WALK_X, SPOT_X);
        zone_pw16(PLAYER_REC_WALK_Z, SPOT_Z);
        zone_pw16(PLAYER_REC_WALK_Y, SPOT_Y);
        zone_pw16(PLAYER_REC_FACING_TARGET, SPOT_FACING);
        zone_set_w16(lw4_fire_cooldown, 1);
    }
    zone_force_input(2, 0x00FF);
    // Needs the exact whole-pixel spot and facing 0. The launcher is then called each frame until
    // PLAYER_REC_FROZEN is seen above.
    if (zone_p16(PLAYER_REC_X) != SPOT_X || zone_p16(PLAYER_REC_Y) != SPOT_Y ||
        zone_p16(PLAYER_REC_FACING) != 0)
        return;
    reg_set_l(reg_cell_b(11), zone_slot(SLOT_PROJECTILES));
    gv_wr(GV_rest_timer, 0); // the birds hold still while he is shot at
    reg_set_l(reg_cell_b(1), zone_table_long(fr_ptr(FR_PTR_LAUNCH_1_DIRECT)) + 4);
    G_Frostreach_FireLauncher();
}

void fr1_thaw(void) {
    if (!zone_flag(lw4_freeze_passage) || cell() != CELL_THAW) return;
    // The flag limits the thaw to one run per freeze, and clearing it also stops the passage cells
    // from being listed.
    zone_set_w16(lw4_freeze_passage, 0);
    gv_wr(GV_low_traction, 0);
    zone_pw16(PLAYER_REC_FROZEN, 0);
    zone_set_w16(lw4_debris_pos, THAW_X);
    zone_set_w16(lw4_debris_pos + 2, THAW_Z);
    zone_set_w16(lw4_debris_pos + 4, THAW_Y);
    zone_set_w16(lw4_debris_count, 10);
    zone_set_w16(lw4_debris_art, FR_DEBRIS_ART);
    mem_w16(gt_at(GT_sound_request, 0), FR_SOUND_BREAK);
    zone_pw16(PLAYER_REC_ANIM, 0);
    zone_pw16(PLAYER_REC_ACTION, 0);
    zone_pw16(PLAYER_REC_BUSY, 0);
    zone_pw16(PLAYER_REC_FACING, THAW_FACING);
    // The target is set along with the facing, so no older target is left for him to turn towards.
    zone_pw16(PLAYER_REC_FACING_TARGET, THAW_FACING);
    gv_wr(GV_forced_input_frames, static_cast<s16>(0));
    if (gv_rd(GV_act_section) == 6 && gv_rd(GV_birds_delivered) == ZONE_BIRDS_ALL)
        gv_wr(GV_birds_delivered, 0);
}
