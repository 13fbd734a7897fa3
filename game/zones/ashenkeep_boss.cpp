// Zone 2's boss act: its set-up, and once a frame the touch hits with their flash and bounce
// hold, the defeat, the hazard cells, the command script of the act data moving two jointed
// arms, the body, the top piece and the camera, and the drawing. The same entry with argument 1
// lays out one arm: two parts of 64 units bent at an elbow between shoulder and hand.
#include "game/zones/zones.h"
#include "game/zones/boss_local.h"
#include "game/records/boss_rec.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "game/records/xlat_addrs.h"
#include "host/xlat.h"

namespace {

// ADDR_G_LevelMain_Ashenkeep3_Boss: this routine's own console address
// GT_level_work.addr: level_work +0 and +4: the arm records
constexpr u32 ARM_B = 0x06098118u;

// level_work words of the boss act (+56..+62 are the boss record's).
constexpr u32 AB_ARM_B = 4; // arm B {reach, height}; arm A at +0
static_assert(ARM_B == GT_level_work.addr + AB_ARM_B);
constexpr u32 AB_SCRIPT_OFF = 8;
constexpr u32 AB_COMMAND = 10;
constexpr u32 AB_FRAMES = 12;
constexpr u32 AB_BODY_Z = 14;
constexpr u32 AB_TOP_Z = 16;
constexpr u32 AB_ACTIVE = 18; // long: the active arm record
constexpr u32 AB_HOLD = 34;   // frames the hero's hurt is held at 10

constexpr u32 SLOT_BODY = 0, SLOT_TOP = 1, SLOT_ARM_A = 3, SLOT_ARM_B = 11, SLOT_PART = 19;
constexpr u32 SLOT_BLAST_FIRST = 20;
constexpr u32 ARM_SLOTS = 8, HAND = 4; // the hand is the fifth slot of an arm
constexpr s16 SHOULDER_Y = 2080, SHOULDER_Z = 128, HAND_LIFT = 20;

constexpr u16 SOUND_HIT = 0x59, SOUND_LOWER = 0x5F, SOUND_TOP = 0x9E;
constexpr u16 FLASH_FRAMES = 60, HOLD_FRAMES = 70, HURT_HELD = 10;
constexpr u16 DEFEAT_FLASH = 8000, DEFEAT_FRAMES = 240, DEFEAT_SCORE = 10;
constexpr s64 TOUCH_SQ = 1024;
constexpr u32 THROW_VZ = 0xFFFB0000u;
constexpr u16 HAZARD_CELL_A = 0x4172, HAZARD_CELL_B = 0x4174;
constexpr s16 HAZARD_Y = 2096, HAZARD_Z = 112;
constexpr s16 TOP_RISES_TO = 340;

// Cells and words.
// reg_cell_b(6): the arm record for the layout
// reg_w(reg_cell(1)): sqrt in; reg_w(reg_cell(0)): sqrt out
// reg_w(reg_cell_b(13)): records to project - 1
// reg_w(reg_cell(1)): pos x; reg_w(reg_cell(0)): pos y
// reg_cell(2): write cell
// reg_w(reg_cell_b(2)): frame select; reg_w(reg_cell_b(14)): attr
constexpr u32 HAND_FRAME = 131; // level_ptr_table: the hand's frame record
constexpr u16 HAND_ATTR = 0x010D;
constexpr s16 HAND_SEEN_AT = 56;
constexpr u32 TWO_FRAME = 1, TEN_FRAME = 7; // frame divider words
constexpr u32 SCRIPT_PTR = 0;               // ashenkeep_ptrs: the boss script

void add_at(u32 a, s32 d) {
    mem_w16(a, static_cast<u16>(mem_r16(a) + d));
}
void project(u32 k) {
    reg_set_l(reg_cell_b(11), zone_slot(k));
    xlat_fn(ADDR_G_World_ToScreen)();
}
u16 root(u16 v) {
    reg_set_w(reg_cell(1), v);
    G_Math_Sqrt16();
    return reg_w(reg_cell(0));
}

void hit(void) {
    zone_force_input(30, 0x00FF);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VZ, THROW_VZ);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VX, 0u - mem_r32(GT_player_rec.addr + PLAYER_REC_VX));
    mem_w32(GT_player_rec.addr + PLAYER_REC_VY, 0u - mem_r32(GT_player_rec.addr + PLAYER_REC_VY));
    mem_w16(GT_player_rec.addr + PLAYER_REC_GROUND, 0);
    mem_w32(GT_player_rec.addr + PLAYER_REC_JUMP_HELD, 0); // and air_ready, one long
    port_homing_boss_bounce();
    zone_boss_set(BOSS_REC_STOMPED, 1);
    zone_boss_sound(SOUND_HIT);
    zone_boss_add(BOSS_REC_HITS, -1);
    const s16 hits = zone_boss_ws(BOSS_REC_HITS);
    if (hits <= 0) {
        zone_boss_set(BOSS_REC_FLASH, DEFEAT_FLASH);
        zone_boss_set(BOSS_REC_DEFEAT, DEFEAT_FRAMES);
        gv_wr(GV_score, static_cast<u16>(gv_rd(GV_score) + DEFEAT_SCORE));
        return;
    }
    if (hits == 3) zone_slot_w16(SLOT_BODY, ZONE_SLOT_ANIM_POS, 52);
    if (hits == 2) zone_slot_w16(SLOT_BODY, ZONE_SLOT_ANIM_POS, 58);
    if (hits == 1) zone_slot_w16(SLOT_BODY, ZONE_SLOT_ANIM_POS, 64);
    zone_boss_set(BOSS_REC_FLASH, FLASH_FRAMES);
    zone_boss_set(AB_HOLD, HOLD_FRAMES);
}

// Any touch of the body counts, from any side, while the flash is over and the hero is not
// being hurt.
void contact(void) {
    if (zone_boss_w(BOSS_REC_FLASH) != 0 || zone_ps16(PLAYER_REC_HURT) < 0) return;
    const s16 h = zone_boss_ws(AB_BODY_Z), pz = zone_ps16(PLAYER_REC_Z);
    if (pz < static_cast<s16>(h - 32) || pz > static_cast<s16>(h + 64)) return;
    const u32 body = zone_slot(SLOT_BODY);
    const s16 dx =
        static_cast<s16>(mem_r16(GT_player_rec.addr + PLAYER_REC_X) - mem_r16(body + OBJ_SLOT_X));
    const s16 dy =
        static_cast<s16>(mem_r16(GT_player_rec.addr + PLAYER_REC_Y) - mem_r16(body + OBJ_SLOT_Y));
    if (zone_boss_within(dx, dy, TOUCH_SQ)) hit();
}

void flash(void) {
    const u16 t = zone_boss_w(BOSS_REC_FLASH);
    if (t == 0) return;
    zone_boss_set(BOSS_REC_FLASH, static_cast<u16>(t - 1));
    if (zone_boss_w(BOSS_REC_STOMPED) != 0) zone_boss_flash(t);
}

void bounce_hold(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    if (zone_boss_w(AB_HOLD) == 0) return;
    zone_boss_add(AB_HOLD, -1);
    mem_w16(GT_player_rec.addr + PLAYER_REC_HURT, zone_boss_w(AB_HOLD) != 0 ? HURT_HELD : 0);
    mem_w16(GT_player_rec.addr + PLAYER_REC_VISIBILITY, 0);
}

// One frame of the defeat: G_Boss_DeathThroes raises the boss record's height word (+4, arm
// B's reach here), so the body height goes through it and arm B's word is kept on the stack.
void defeat(void) {
    reg_push16(zone_boss_w(AB_ARM_B));
    zone_boss_set(AB_ARM_B, zone_boss_w(AB_BODY_Z));
    reg_set_l(reg_cell_b(11), zone_slot(SLOT_BLAST_FIRST));
    G_Boss_DeathThroes();
    zone_boss_set(AB_BODY_Z, zone_boss_w(AB_ARM_B));
    zone_boss_set(AB_ARM_B, reg_pop16());
    if (zone_boss_ws(AB_TOP_Z) <= TOP_RISES_TO) zone_boss_add(AB_TOP_Z, 4);
    if (zone_boss_ws(BOSS_REC_DEFEAT) <= 0) gv_wr(GV_act_done, 1);
}

void hazard(void) {
    const u16 cell = mem_r16(GT_player_rec.addr + PLAYER_REC_CELL);
    if (cell != HAZARD_CELL_A && cell != HAZARD_CELL_B) return;
    if (zone_ps16(PLAYER_REC_Y) > HAZARD_Y || zone_ps16(PLAYER_REC_Z) > HAZARD_Z) return;
    if (mem_r16(GT_player_rec.addr + PLAYER_REC_HURT) != 0) return;
    mem_w16(GT_player_rec.addr + PLAYER_REC_HURT, 0xFFFF);
}

// A script whose jumps do not end keeps the previous command; the next frame fetches again.
void fetch(void) {
    zone_boss_fetch(gt_at(GT_ashenkeep_ptrs, SCRIPT_PTR), AB_SCRIPT_OFF, AB_COMMAND, AB_FRAMES);
}

void end_command(void) {
    zone_boss_set(AB_FRAMES, 0);
}

void reach_out(u32 r) {
    const u32 step = gt_at(GT_camera_limits, 0);
    if (zone_divider(TEN_FRAME) == 0 && mem_r16(step) != 8) {
        add_at(step, 1);
        add_at(step + 2, 1);
    }
    const s16 v = static_cast<s16>(SHOULDER_Y + mem_rs16(r));
    if (v > 2143 && (v >= static_cast<s16>(zone_ps16(PLAYER_REC_Y) - 16) || v > 2189)) {
        end_command();
        return;
    }
    add_at(r, 1);
}

void command(void) {
    const u32 r = mem_r32(zone_work(AB_ACTIVE));
    const u32 other = r == GT_level_work.addr ? ARM_B : GT_level_work.addr;
    const u16 n = zone_boss_w(AB_FRAMES);
    switch (zone_boss_w(AB_COMMAND)) {
    case 0: reach_out(r); return;
    case 4:
        add_at(r, -1);
        if (mem_rs16(r) <= 31) {
            mem_w16(r, 32);
            end_command();
        }
        return;
    case 8: return;
    case 12: {
        if (n == 1) zone_boss_sound(SOUND_LOWER);
        const u32 at = zone_table_long(GV_sine_table_ptr.addr) + 992 + 32u * n;
        mem_w16(r + 2, static_cast<u16>(-64 - (mem_rs16(at) >> 9)));
        return;
    }
    case 16: add_at(r + 2, 1); return;
    case 20: mem_w32(zone_work(AB_ACTIVE), other); return;
    case 24:
        if (zone_divider(TWO_FRAME) == 0) zone_boss_add(AB_BODY_Z, -1);
        return;
    case 28:
        zone_boss_add(AB_TOP_Z, -4);
        if (n == 1) zone_boss_sound(SOUND_TOP);
        return;
    case 32:
        add_at(other, 2);
        add_at(other + 2, -1);
        return;
    case 36:
        add_at(other, -2);
        add_at(other + 2, 1);
        return;
    case 40:
        zone_slot_w16(SLOT_PART, ZONE_SLOT_ANIM_POS,
                      zone_slot_r16(SLOT_PART, ZONE_SLOT_ANIM_POS) == 54 ? 0 : 28);
        return;
    case 44: mem_w16(gt_at(GT_camera_target, 0), 0); return;
    case 48:
        mem_w16(gt_at(GT_camera_target, 0), 3656);
        mem_w16(gt_at(GT_camera_target, 1), 1739);
        mem_w16(gt_at(GT_camera_limits, 0), 2);
        mem_w16(gt_at(GT_camera_limits, 1), 2);
        return;
    default:
        G_Debug_BadSwitch();
        reach_out(r);
        return;
    }
}

void hand_frame(u32 k) {
    const u32 s = zone_slot(k);
    reg_set_l(reg_cell_b(0), s);
    reg_set_l(reg_cell_b(1), mem_r32(zone_level_ptr(HAND_FRAME)));
    reg_set_w(reg_cell_b(2), 0);
    reg_set_w(reg_cell_b(14), HAND_ATTR);
    const u16 x = mem_r16(s + OBJ_SLOT_X), y = mem_r16(s + OBJ_SLOT_Y);
    reg_set_w(reg_cell(1), static_cast<u16>(x - y + 4096));
    reg_set_w(reg_cell(0), static_cast<u16>((static_cast<s16>(x + y) >> 1) - HAND_SEEN_AT));
    G_Sprites_AddObjectFrame();
}

void draw(void) {
    reg_set_l(reg_cell_b(6), GT_level_work.addr);
    reg_set_l(reg_cell_b(11), zone_slot(SLOT_ARM_A));
    xlat_call(ADDR_G_LevelMain_Ashenkeep3_Boss, static_cast<u32>(1));
    reg_set_l(reg_cell_b(6), ARM_B);
    reg_set_l(reg_cell_b(11), zone_slot(SLOT_ARM_B));
    xlat_call(ADDR_G_LevelMain_Ashenkeep3_Boss, static_cast<u32>(1));

    const u32 body = zone_slot(SLOT_BODY), top = zone_slot(SLOT_TOP);
    mem_w16(body + OBJ_SLOT_Z, zone_boss_w(AB_BODY_Z));
    project(SLOT_BODY);
    mem_w16(top + OBJ_SLOT_X, static_cast<u16>(mem_r16(body + OBJ_SLOT_X) + 2));
    mem_w16(top + OBJ_SLOT_Z, zone_boss_w(AB_TOP_Z));
    mem_w16(top + OBJ_SLOT_Y, static_cast<u16>(mem_r16(body + OBJ_SLOT_Y) + 2));
    project(SLOT_TOP);

    reg_set_l(reg_cell(2), GT_extra_sprites.addr + gv_rd(GV_extra_sprites_len));
    hand_frame(SLOT_ARM_A + HAND);
    hand_frame(SLOT_ARM_B + HAND);
    gv_wr(GV_extra_sprites_len, static_cast<u16>(reg_l(reg_cell(2)) - GT_extra_sprites.addr));
}

// The arm of record {r0, r1} in cell reg_cell_b(6) over the eight slots from cell reg_cell_b(11).
// All sums are 16-bit, as the console's are.
void lay_out_arm(void) {
    const u32 rec = reg_l(reg_cell_b(6)), first = reg_l(reg_cell_b(11));
    const s16 r0 = mem_rs16(rec), r1 = mem_rs16(rec + 2);
    const s16 a = static_cast<s16>(2 * r0), b = static_cast<s16>(2 * r1);
    const u16 s = static_cast<u16>(static_cast<u32>(a * a) + static_cast<u32>(b * b));
    const u16 d = root(s);
    const u16 h = root(static_cast<u16>(0u - s));
    s16 qa = 0, qb = 0;
    if (d != 0) {
        qa = static_cast<s16>(static_cast<u32>(a * static_cast<s32>(h) / static_cast<s32>(d)));
        qb = static_cast<s16>(static_cast<u32>(b * static_cast<s32>(h) / static_cast<s32>(d)));
    }
    const s16 sy = static_cast<s16>(static_cast<s16>(a + qb) >> 2);
    const s16 sz = static_cast<s16>(static_cast<s16>(b - qa) >> 2);
    u16 acc_y = 0, acc_z = 0, ye = 0, ze = 0;
    for (u32 k = 0; k < 4; k++) {
        acc_y = static_cast<u16>(acc_y + sy);
        acc_z = static_cast<u16>(acc_z + sz);
        const u32 slot = first + OBJ_SLOT_SIZE * k;
        ye = static_cast<u16>(SHOULDER_Y + (static_cast<s16>(acc_y) >> 2));
        ze = static_cast<u16>(SHOULDER_Z + (static_cast<s16>(acc_z) >> 2));
        mem_w16(slot + OBJ_SLOT_Y, ye);
        mem_w16(slot + OBJ_SLOT_Z, ze);
    }
    const u16 dy = static_cast<u16>(r0 + SHOULDER_Y - ye),
              dz = static_cast<u16>(r1 + SHOULDER_Z - ze);
    for (u32 j = 0; j < 4; j++) {
        const u32 slot = first + OBJ_SLOT_SIZE * (HAND + j);
        const s16 ty = static_cast<s16>(4 * r0 - j * dy), tz = static_cast<s16>(4 * r1 - j * dz);
        mem_w16(slot + OBJ_SLOT_Y, static_cast<u16>(SHOULDER_Y + (ty >> 2)));
        mem_w16(slot + OBJ_SLOT_Z,
                static_cast<u16>(SHOULDER_Z + (tz >> 2) + (j == 0 ? HAND_LIFT : 0)));
    }
    reg_set_w(reg_cell_b(13), ARM_SLOTS - 1);
    G_World_ToScreenList16();
    reg_set_l(reg_cell_b(11), first);
}

} // namespace

void G_LevelInit_Ashenkeep3_Boss(void) {
    constexpr u16 words[] = {32, 0, 32, 0, 0, 0, 0, 322, 342};
    for (u32 i = 0; i < sizeof words / sizeof words[0]; i++) zone_boss_set(2 * i, words[i]);
    zone_boss_set(AB_ACTIVE, static_cast<u16>(GT_level_work.addr >> 16));
    zone_boss_set(AB_ACTIVE + 2, static_cast<u16>(GT_level_work.addr));
    zone_boss_set(AB_HOLD, 0);
    zone_boss_set(BOSS_REC_FLASH, 0);
    zone_boss_set(BOSS_REC_STOMPED, 0);
    zone_boss_set(BOSS_REC_HITS, 5);
    zone_boss_set(BOSS_REC_DEFEAT, 0);
    gv_wr(GV_birds_delivered, 5);
}

void G_LevelMain_Ashenkeep3_Boss(u32 state) {
    if (state == 1) {
        lay_out_arm();
        return;
    }
    gv_wr(GV_rest_timer, 0);
    contact();
    flash();
    bounce_hold();
    if (zone_boss_w(BOSS_REC_DEFEAT) != 0) {
        defeat();
    } else {
        hazard();
        fetch();
        command();
    }
    draw();
}
