// The final fight's routines that every step uses: the stomp check with its bookkeeping, one
// explosion in the first free explosion slot, and the frame's last act (the floor display words
// by the camera, the body, the boss camera, the floor pads under the hero's feet).
#include "game/records/program_records.h"
#include "game/zones/lastbout_local.h"
#include "game/zones/zones.h"

namespace {

constexpr s32 STOMP_REACH_ABOVE = 64, STOMP_FROM_ABOVE = 32;
constexpr s64 STOMP_RADIUS_SQ = 961; // 31 units
constexpr u16 SOUND_HIT = 0x59, SOUND_BLAST = 0x59;
constexpr u16 FLASH_TOUCH = 60, FLASH_STOMP = 100, FLASH_DEFEAT = 8000;
constexpr u16 REACTION_FRAMES = 200, DEFEAT_FRAMES = 360, DEFEAT_SCORE = 50;
constexpr u32 THROW_VZ = 0xFFFB0000u; // -5.0
constexpr u32 TOP_ABOVE = 82u << 16;
constexpr u16 FLOOR_CAMERA = 86;
constexpr s16 CAMERA_X_FAR = 4304, CAMERA_Y_NEAR = 1123;
constexpr u32 BODY_SLOTS = 5; // 6 to 10
constexpr u8 PAD_RELOAD = 4;
constexpr u16 PAD_ANIM = 6;
constexpr u16 PAD_STEP = 52, PAD_WRAP = 312;
constexpr int FLOOR_ART_FRAME = -1;

void long_from(u32 to, u32 from, u32 add = 0) {
    mem_w32(to, mem_r32(from) + add);
}

// A display word that follows the camera: 86 on the near side, back to 0 from 86 otherwise.
void follow(u32 off, bool near) {
    if (near)
        zone_boss_set(off, FLOOR_CAMERA);
    else if (zone_boss_w(off) == FLOOR_CAMERA)
        zone_boss_set(off, 0);
}

void floor_words(void) {
    const s16 cx = mem_rs16(GT_camera_rec.addr), cy = mem_rs16(GT_camera_rec.addr + 2);
    switch (zone_boss_w(LASTBOUT_STATE)) {
    case 0:
        if (cx > CAMERA_X_FAR) zone_boss_set(LASTBOUT_FLOOR_A, FLOOR_CAMERA);
        return;
    case 1: follow(LASTBOUT_FLOOR_A, cx <= CAMERA_X_FAR - 1); return;
    case 9:
        follow(LASTBOUT_FLOOR_B, cy <= CAMERA_Y_NEAR);
        follow(LASTBOUT_FLOOR_A, cx > CAMERA_X_FAR);
        return;
    default: return;
    }
}

void body(void) {
    const u32 b = zone_work(0), s6 = lastbout_slot(LASTBOUT_SLOT_BODY);
    const u32 s7 = lastbout_slot(LASTBOUT_SLOT_TOP);
    long_from(s6 + OBJ_SLOT_X, b + LASTBOUT_X);
    long_from(s6 + OBJ_SLOT_Z, b + LASTBOUT_Z);
    long_from(s6 + OBJ_SLOT_Y, b + LASTBOUT_Y);
    long_from(s7 + OBJ_SLOT_X, b + LASTBOUT_X);
    long_from(s7 + OBJ_SLOT_Z, b + LASTBOUT_Z, TOP_ABOVE);
    long_from(s7 + OBJ_SLOT_Y, b + LASTBOUT_Y);
    reg_set_l(reg_cell_b(11), s6);
    reg_set_w(reg_cell_b(13), BODY_SLOTS - 1);
    G_World_ToScreenList32();
}

// The pad on the corner of the hero's cell: column x 32 - 1, row x 32 - 1, at his floor.
void place_pad(u32 pad, u16 cell, u32 p) {
    mem_w16(pad + OBJ_SLOT_ANIM_POS, PAD_ANIM);
    mem_w16(pad + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
    mem_w16(pad + OBJ_SLOT_FRAME_WANTED, 0);
    mem_w16(pad + OBJ_SLOT_X, static_cast<u16>((cell & 0xFF) * 16u - 1u));
    mem_w16(pad + OBJ_SLOT_Y, static_cast<u16>((cell >> 8) * 32u - 1u));
    mem_w16(pad + OBJ_SLOT_Z, mem_r16(p + PLAYER_REC_FLOOR_Z));
    mem_w16(pad + OBJ_SLOT_X + 2, 0);
    mem_w16(pad + OBJ_SLOT_Z + 2, 0);
    mem_w16(pad + OBJ_SLOT_Y + 2, 0);
    reg_set_l(reg_cell_b(11), pad);
    G_World_ToScreen();
}

// The pads take turns in slots 1, 2, 3, 4, 5, 0, one per new cell the hero stands in; leaving
// the floor forgets the cell, so landing in the same one takes the next pad.
void floor_pads(void) {
    const u32 p = lastbout_player(), pads = lastbout_slot(LASTBOUT_SLOT_PADS);
    mem_w8(pads + OBJ_SLOT_ANIM_RELOAD, PAD_RELOAD);
    if (mem_r16(p + PLAYER_REC_GROUND) == 0) {
        zone_boss_set(LASTBOUT_PAD_CELL, 0);
        return;
    }
    const u16 cell = reg_w(reg_cell_b(18));
    if (cell != zone_boss_w(LASTBOUT_PAD_CELL)) {
        zone_boss_set(LASTBOUT_PAD_CELL, cell);
        u16 off = static_cast<u16>(zone_boss_w(LASTBOUT_PAD_OFFSET) + PAD_STEP);
        if (off == PAD_WRAP) off = 0;
        zone_boss_set(LASTBOUT_PAD_OFFSET, off);
        place_pad(pads + off, cell, p);
        return;
    }
    const u32 pad = pads + zone_boss_w(LASTBOUT_PAD_OFFSET);
    mem_w16(pad + OBJ_SLOT_ANIM_POS, PAD_ANIM);
    if (mem_r16(pad + OBJ_SLOT_FRAME_SHOWN) != 0) place_pad(pad, cell, p);
}

void stomp(u32 p) {
    mem_w32(p + PLAYER_REC_VX, 0u - mem_r32(p + PLAYER_REC_VX));
    mem_w32(p + PLAYER_REC_VY, 0u - mem_r32(p + PLAYER_REC_VY));
    zone_force_input(30, 0x00FF);
    mem_w32(p + PLAYER_REC_VZ, THROW_VZ);
    mem_w16(p + PLAYER_REC_GROUND, 0);
    mem_w16(p + PLAYER_REC_JUMP_HELD, 0);
    mem_w16(p + PLAYER_REC_AIR_READY, 0);
    port_homing_boss_bounce();
    zone_boss_set(LASTBOUT_FLASHING, 1);
    zone_boss_sound(SOUND_HIT);
    zone_boss_add(LASTBOUT_STOMPS_LEFT, -1);
    if (zone_boss_ws(LASTBOUT_STOMPS_LEFT) > 0) {
        zone_boss_set(LASTBOUT_FLASH, FLASH_STOMP);
        zone_boss_set(LASTBOUT_REACTION, REACTION_FRAMES);
        return;
    }
    zone_boss_set(LASTBOUT_FLASH, FLASH_DEFEAT);
    zone_boss_set(LASTBOUT_DEFEAT, DEFEAT_FRAMES);
    gv_wr(GV_score, static_cast<u16>(gv_rd(GV_score) + DEFEAT_SCORE));
}

} // namespace

void G_Lastbout_CheckStomp(void) {
    const u32 p = lastbout_player();
    if (zone_boss_w(LASTBOUT_FLASH) != 0 || mem_rs16(p + PLAYER_REC_HURT) < 0) return;
    const s16 bz = zone_boss_ws(LASTBOUT_Z), pz = mem_rs16(p + PLAYER_REC_Z);
    if (pz > static_cast<s16>(bz + STOMP_REACH_ABOVE)) return;
    const s16 a = static_cast<s16>(mem_r16(p + PLAYER_REC_X) - zone_boss_w(LASTBOUT_X));
    const s16 b = static_cast<s16>(mem_r16(p + PLAYER_REC_Y) - zone_boss_w(LASTBOUT_Y));
    reg_set_w(reg_cell_b(14), static_cast<u16>(b));
    if (!zone_boss_within(a, b, STOMP_RADIUS_SQ, reg_cell(0), reg_cell(1))) return;
    if (pz >= static_cast<s16>(bz + STOMP_FROM_ABOVE) && mem_r16(p + PLAYER_REC_ACTION) == 1) {
        stomp(p);
        return;
    }
    // A touch hurts, unless the hero still blinks from an earlier hit.
    zone_boss_set(LASTBOUT_FLASHING, 0);
    if (mem_r16(p + PLAYER_REC_HURT) == 0) mem_w16(p + PLAYER_REC_HURT, 0xFFFF);
    zone_boss_set(LASTBOUT_FLASH, FLASH_TOUCH);
}

void G_Lastbout_Explode(void) {
    for (u32 i = 0; i < LASTBOUT_BLAST_SLOTS; i++) {
        const u32 s = lastbout_slot(LASTBOUT_SLOT_BLAST + i);
        reg_set_l(reg_cell_b(11), s);
        reg_set_w(reg_cell_b(13), static_cast<u16>(LASTBOUT_BLAST_SLOTS - 2 - i));
        if (mem_rs16(s + OBJ_SLOT_DEPTH) >= 0) continue;
        mem_w16(s + OBJ_SLOT_ANIM_POS, 0);
        mem_w16(s + OBJ_SLOT_FRAME_WANTED, 0);
        mem_w16(s + OBJ_SLOT_X, reg_w(reg_cell(1)));
        mem_w16(s + OBJ_SLOT_Z, reg_w(reg_cell(0)));
        mem_w16(s + OBJ_SLOT_Y, reg_w(reg_cell_b(14)));
        G_World_ToScreen();
        zone_boss_sound(SOUND_BLAST);
        return;
    }
}

void G_Lastbout_UpdateWeapon(void) {
    floor_words();
    body();
    port_rp_boss_camera(1);
    floor_pads();
    reg_set_w(reg_cell(1), mem_r16(FRAME_DIVIDER_4));
    port_pel_floor_art(FLOOR_ART_FRAME);
}
