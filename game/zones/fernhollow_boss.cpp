// Zone 1's boss act once a frame: the flying claw and its ball kept in level_work, the claw
// steered by the command script of the act data, the hit cooldown with its flash, the contact
// with the hero, the defeat, the ball's flight and bounces, both shadows and the act art. Slots
// 0 and 1 (the claw) and 2 (the ball) are placed from level_work every frame.
#include "game/zones/boss_local.h"
#include "game/zones/fernhollow_local.h"
#include "game/zones/zones.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"

namespace {

// level_work words of the boss act.
constexpr u32 FB_X = 0x00, FB_Z = 0x02, FB_Y = 0x04;
constexpr u32 FB_ART = 0x06;
constexpr u32 FB_COUNTER = 0x08; // chase frames; grab pause
constexpr u32 FB_SCRIPT_OFF = 0x0E;
constexpr u32 FB_COMMAND = 0x10;
constexpr u32 FB_FETCH = 0x12; // its low byte 0xFF requests a fetch
constexpr u32 FB_BALL_STATE = 0x14;
constexpr u32 FB_BALL_X = 0x16, FB_BALL_Z = 0x1A, FB_BALL_Y = 0x1E; // longs
constexpr u32 FB_BALL_VX = 0x22, FB_BALL_VZ = 0x26, FB_BALL_VY = 0x2A;
constexpr u32 FB_BOUNCES = 0x2E;
constexpr u32 FB_PICKUP = 0x32;
constexpr u32 FB_COOLDOWN = 0x38;
constexpr u32 FB_FLASH = 0x3A;
constexpr u32 FB_HITS = 0x3C;
constexpr u32 FB_DEFEAT = 0x3E;

constexpr u16 BALL_FLYING = 0, BALL_HELD = 1, BALL_RESTING = 2;
constexpr u32 SLOT_CLAW = 0, SLOT_CLAW2 = 1, SLOT_BALL = 2, SLOT_BLAST_FIRST = 3, BLASTS = 4;
constexpr u16 DIR_NONE = 0, DIR_UP = 0xFFFF, DIR_DOWN = 1; // slot 0's +36 along X

constexpr u16 SOUND_DROP = 0x51, SOUND_GRAB = 0x76, SOUND_HIT = 0x59, SOUND_SIDE = 0xB4;
constexpr u16 SOUND_BOUNCE = 0x96;
constexpr s16 ARENA_LO = 800, ARENA_HI = 1375;
constexpr s16 BALL_LO = 800, BALL_HI = 1374;
constexpr s16 DESCEND_TO = 160, RISE_ABOVE = 159, GRAB_ABOVE = 40, HANG_BELOW = 40;
constexpr u16 GRAB_FRAMES = 60, GRAB_AT = 30;
constexpr s64 CHASE_CLOSE_SQ = 9216, TOUCH_SQ = 1024;
constexpr u16 COOLDOWN = 60, DEFEAT_COOLDOWN = 8000, DEFEAT_FRAMES = 240, DEFEAT_SCORE = 10;
constexpr u32 GRAVITY = 0x2000, BOUNCE_VZ = 0xFFFE0000u, THROW_VZ = 0xFFFB0000u;
constexpr u16 RESTING_FRAMES = 36, BOUNCES_TO_REST = 5;

// Cells and words.
// reg_cell(1): dx2 cell; reg_cell(0): sum cell
// reg_w(reg_cell(0)): the height G_Obj_SnapToGroundHeight leaves
// reg_w(reg_cell(1)): screen position words of a large frame
// reg_w(reg_cell(0)): shadow y
// reg_cell(2): extra_sprites write pointer
// reg_w(reg_cell_b(2)): frame offset
// reg_w(reg_cell_b(14)): attr
// reg_cell_b(15): saved
// reg_w(reg_cell_b(13)): the bounce's direction code
// reg_cell_b(6): random
constexpr u32 TWO_FRAME = 1, FOUR_FRAME = 3;        // frame divider words
constexpr u32 CLAW_SHADOW = 122, BALL_SHADOW = 125; // level_ptr_table: their frame records
constexpr u16 CLAW_SHADOW_ATTR = 0x60AF, BALL_SHADOW_ATTR = 0x60DE;
constexpr u16 ART_WORDS = 256;

u32 lw(u32 off) {
    return mem_r32(zone_work(off));
}
void set_l(u32 off, u32 v) {
    mem_w32(zone_work(off), v);
}
u32 slot_f(u32 k, u32 f) {
    return zone_slot(k) + f;
}
void request_next(void) {
    mem_w8(zone_work(FB_FETCH + 1), 0xFF);
}
void project(u32 k) {
    reg_set_l(reg_cell_b(11), zone_slot(k));
    G_World_ToScreen();
}

// Contact with the hero while the cooldown is 0: any contact throws him back; one from above
// costs a hit.
void contact(void) {
    if (zone_ps16(PLAYER_REC_HURT) < 0) return;
    const s32 h = zone_boss_ws(FB_Z), pz = zone_ps16(PLAYER_REC_Z);
    if (pz < h - 32 || pz > h + 64) return;
    const s16 dx = static_cast<s16>(mem_r16(GT_player_rec.addr + PLAYER_REC_X) - zone_boss_w(FB_X));
    const s16 dy = static_cast<s16>(mem_r16(GT_player_rec.addr + PLAYER_REC_Y) - zone_boss_w(FB_Y));
    if (!zone_boss_within(dx, dy, TOUCH_SQ, reg_cell(1), reg_cell(0))) return;
    zone_force_input(30, 0x00FF);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VZ, THROW_VZ);
    mem_w16(GT_player_rec.addr + PLAYER_REC_GROUND, 0);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VX, 0u - mem_r32(GT_player_rec.addr + PLAYER_REC_VX));
    mem_w16(GT_player_rec.addr + PLAYER_REC_JUMP_HELD, 0);
    mem_w16(GT_player_rec.addr + PLAYER_REC_AIR_READY, 0);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VY, 0u - mem_r32(GT_player_rec.addr + PLAYER_REC_VY));
    port_homing_boss_bounce();
    if (h + 8 > pz) {
        zone_boss_set(FB_FLASH, 0);
        zone_boss_sound(SOUND_SIDE);
        zone_boss_set(FB_COOLDOWN, COOLDOWN);
        return;
    }
    zone_boss_set(FB_FLASH, 1);
    zone_boss_sound(SOUND_HIT);
    zone_boss_add(FB_HITS, -1);
    const s16 hits = zone_boss_ws(FB_HITS);
    if (hits == 3) zone_slot_w16(SLOT_CLAW, ZONE_SLOT_ANIM_POS, 52);
    if (hits == 2) zone_slot_w16(SLOT_CLAW, ZONE_SLOT_ANIM_POS, 58);
    if (hits == 1) zone_slot_w16(SLOT_CLAW, ZONE_SLOT_ANIM_POS, 64);
    if (hits > 0) {
        zone_boss_set(FB_COOLDOWN, COOLDOWN);
        return;
    }
    zone_boss_set(FB_COOLDOWN, DEFEAT_COOLDOWN);
    mem_w8(slot_f(SLOT_BALL, OBJ_SLOT_EXTENT_A), 0);
    zone_boss_set(FB_DEFEAT, DEFEAT_FRAMES);
    gv_wr(GV_score, static_cast<u16>(gv_rd(GV_score) + DEFEAT_SCORE));
}

void cooldown(void) {
    if (zone_boss_w(FB_COOLDOWN) == 0) contact();
    const u16 v = zone_boss_w(FB_COOLDOWN);
    if (v == 0) return;
    zone_boss_set(FB_COOLDOWN, static_cast<u16>(v - 1));
    if (zone_boss_w(FB_FLASH) != 0) zone_boss_flash(v);
}

// An explosion one frame in eight near the floor under the claw, the claw rising, the act's end.
void defeat(void) {
    const u32 cursor = gv_rd(GV_random_cursor);
    reg_set_l(reg_cell_b(6), cursor + 2);
    if ((mem_r8(cursor + 1) & 7) == 0) {
        for (u32 k = SLOT_BLAST_FIRST; k < SLOT_BLAST_FIRST + BLASTS; k++) {
            if (zone_slot_r16(k, OBJ_SLOT_DEPTH) < 0x8000) continue;
            zone_slot_w16(k, OBJ_SLOT_ANIM_POS, 0);
            zone_slot_w16(k, OBJ_SLOT_FRAME_WANTED, 0);
            const u32 claw = zone_slot(SLOT_CLAW);
            zone_slot_w16(k, OBJ_SLOT_X,
                          static_cast<u16>(mem_r16(claw + OBJ_SLOT_X) + (mem_r8(cursor + 3) & 31)));
            zone_slot_w16(
                k, OBJ_SLOT_Z,
                static_cast<u16>(mem_r16(claw + OBJ_SLOT_Z) + (mem_r8(cursor + 5) & 31) - 16));
            zone_slot_w16(k, OBJ_SLOT_Y,
                          static_cast<u16>(mem_r16(claw + OBJ_SLOT_Y) + (mem_r8(cursor + 7) & 31)));
            project(k);
            zone_boss_sound(SOUND_HIT);
            break;
        }
    }
    zone_boss_add(FB_Z, 1);
    zone_boss_add(FB_DEFEAT, -1);
    if (zone_boss_ws(FB_DEFEAT) <= 0) gv_wr(GV_act_done, 1);
}

void fetch(void) {
    zone_boss_set(FB_FETCH, 0);
    const u32 script = zone_table_long(fh_ptr(FH_PTR_BOSS_SCRIPT));
    u16 off = zone_boss_w(FB_SCRIPT_OFF);
    const int found = zone_boss_follow_jumps(script, &off);
    zone_boss_set(FB_SCRIPT_OFF, off);
    const u32 p = script + static_cast<u32>(static_cast<s32>(static_cast<s16>(off)));
    reg_set_w(reg_cell(1), mem_r16(p));
    if (!found) {
        request_next(); // the previous command runs; the next frame tries again
        return;
    }
    const u16 c = mem_r16(p);
    zone_boss_set(FB_COMMAND, c);
    if (c == 1) {
        zone_boss_set(FB_COUNTER, mem_r16(p + 2));
        zone_boss_add(FB_SCRIPT_OFF, 4);
        return;
    }
    zone_boss_add(FB_SCRIPT_OFF, 2);
    if (c != 2) return;
    zone_boss_set(FB_BALL_STATE, BALL_FLYING);
    zone_slot_w16(SLOT_CLAW2, ZONE_SLOT_ANIM_POS, 14);
    zone_slot_w16(SLOT_BALL, ZONE_SLOT_ANIM_POS, 6);
    zone_slot_w16(SLOT_CLAW, ZONE_SLOT_PARAM0, DIR_NONE);
    zone_boss_sound(SOUND_DROP);
    for (u32 off2 = FB_BALL_VX; off2 <= FB_BALL_VY; off2 += 4) set_l(off2, 0);
    zone_boss_set(FB_BOUNCES, 0);
    request_next();
}

// One step of up to step units from the word at off toward target, never past it; the sign of
// the move (-1 toward larger, 1 toward smaller, 0 none) as the claw's direction word.
u16 step_toward(u32 off, s16 target, s16 step) {
    const s16 v = zone_boss_ws(off);
    if (v == target) return DIR_NONE;
    if (v < target) {
        zone_boss_set(off, static_cast<u16>(v + step > target ? target : v + step));
        return DIR_UP;
    }
    zone_boss_set(off, static_cast<u16>(v - step < target ? target : v - step));
    return DIR_DOWN;
}

void chase(void) {
    const s16 px = zone_ps16(PLAYER_REC_X), py = zone_ps16(PLAYER_REC_Y);
    zone_slot_w16(SLOT_CLAW, ZONE_SLOT_PARAM0, step_toward(FB_X, static_cast<s16>(px + 4), 2));
    step_toward(FB_Y, static_cast<s16>(py + 4), 2);
    zone_boss_add(FB_COUNTER, -1);
    if (zone_boss_w(FB_COUNTER) != 0) return;
    zone_boss_set(FB_COUNTER, 1);
    if (zone_boss_within(static_cast<s16>(px - zone_boss_ws(FB_X)),
                         static_cast<s16>(py - zone_boss_ws(FB_Y)), CHASE_CLOSE_SQ))
        request_next();
}

void above_ball(void) {
    if (zone_boss_w(FB_BALL_STATE) != BALL_RESTING) return;
    const u16 dir = step_toward(FB_X, zone_boss_ws(FB_BALL_X), 1);
    zone_slot_w16(SLOT_CLAW, ZONE_SLOT_PARAM0, dir);
    const u16 ydir = step_toward(FB_Y, zone_boss_ws(FB_BALL_Y), 1);
    if (dir != DIR_NONE || ydir != DIR_NONE) return;
    request_next();
    zone_boss_set(FB_PICKUP, 0);
    zone_slot_w16(SLOT_CLAW, ZONE_SLOT_PARAM0, DIR_NONE);
}

void pick_up(void) {
    switch (zone_boss_w(FB_PICKUP)) {
    case 0:
        zone_boss_add(FB_Z, -1);
        if (zone_boss_ws(FB_Z) == static_cast<s16>(zone_boss_ws(FB_BALL_Z) + GRAB_ABOVE)) {
            zone_boss_set(FB_PICKUP, 1);
            zone_boss_set(FB_COUNTER, GRAB_FRAMES);
        }
        return;
    case 1:
        if (zone_boss_w(FB_COUNTER) == GRAB_AT) {
            zone_slot_w16(SLOT_CLAW2, ZONE_SLOT_ANIM_POS, 0);
            zone_slot_w16(SLOT_BALL, ZONE_SLOT_ANIM_POS, 0);
            zone_boss_sound(SOUND_GRAB);
            zone_boss_set(FB_BALL_STATE, BALL_HELD);
        }
        zone_boss_add(FB_COUNTER, -1);
        if (zone_boss_w(FB_COUNTER) == 0) zone_boss_set(FB_PICKUP, 2);
        return;
    default:
        zone_boss_add(FB_Z, 1);
        if (zone_boss_ws(FB_Z) > RISE_ABOVE) request_next();
        return;
    }
}

void command(void) {
    switch (zone_boss_w(FB_COMMAND)) {
    case 1: chase(); return;
    case 2: return;
    case 3: above_ball(); return;
    case 4: pick_up(); return;
    default: // 0 and 5 or more: descend one unit every other frame
        zone_slot_w16(SLOT_CLAW, ZONE_SLOT_PARAM0, DIR_NONE);
        zone_boss_add(FB_Z, -static_cast<s32>(zone_divider(TWO_FRAME)));
        if (zone_boss_ws(FB_Z) == DESCEND_TO) request_next();
        return;
    }
}

void arena(void) {
    if (zone_boss_ws(FB_X) <= ARENA_LO - 1) {
        zone_boss_set(FB_X, ARENA_LO);
        zone_slot_w16(SLOT_CLAW, ZONE_SLOT_PARAM0, DIR_NONE);
    }
    if (zone_boss_ws(FB_X) > ARENA_HI) {
        zone_boss_set(FB_X, ARENA_HI);
        zone_slot_w16(SLOT_CLAW, ZONE_SLOT_PARAM0, DIR_NONE);
    }
    if (zone_boss_ws(FB_Y) <= ARENA_LO - 1) zone_boss_set(FB_Y, ARENA_LO);
    if (zone_boss_ws(FB_Y) > ARENA_HI) zone_boss_set(FB_Y, ARENA_HI);
}

void place_claw(void) {
    const u16 x = zone_boss_w(FB_X), z = zone_boss_w(FB_Z), y = zone_boss_w(FB_Y);
    zone_slot_w16(SLOT_CLAW, OBJ_SLOT_X, x);
    zone_slot_w16(SLOT_CLAW, OBJ_SLOT_Z, z);
    zone_slot_w16(SLOT_CLAW, OBJ_SLOT_Y, y);
    project(SLOT_CLAW);
    zone_slot_w16(SLOT_CLAW2, OBJ_SLOT_X, static_cast<u16>(x - 2));
    zone_slot_w16(SLOT_CLAW2, OBJ_SLOT_Z, z);
    zone_slot_w16(SLOT_CLAW2, OBJ_SLOT_Y, static_cast<u16>(y - 2));
    project(SLOT_CLAW2);
}

// A wall of the arena along one axis: at most lo goes to lo + 1, above hi to hi, the speed
// reversed.
void ball_wall(u32 pos, u32 speed) {
    const s16 v = zone_boss_ws(pos);
    if (v > BALL_LO && v <= BALL_HI) return;
    zone_boss_set(pos, static_cast<u16>(v <= BALL_LO ? BALL_LO + 1 : BALL_HI));
    set_l(speed, 0u - lw(speed));
}

void ball_move(void) {
    switch (zone_boss_w(FB_BALL_STATE)) {
    case BALL_FLYING:
        set_l(FB_BALL_X, lw(FB_BALL_X) + lw(FB_BALL_VX));
        set_l(FB_BALL_VZ, lw(FB_BALL_VZ) + GRAVITY);
        set_l(FB_BALL_Z, lw(FB_BALL_Z) - lw(FB_BALL_VZ));
        set_l(FB_BALL_Y, lw(FB_BALL_Y) + lw(FB_BALL_VY));
        ball_wall(FB_BALL_X, FB_BALL_VX);
        ball_wall(FB_BALL_Y, FB_BALL_VY);
        return;
    case BALL_HELD:
        set_l(FB_BALL_X, static_cast<u32>(zone_boss_w(FB_X)) << 16);
        set_l(FB_BALL_Z, static_cast<u32>(static_cast<u16>(zone_boss_w(FB_Z) - HANG_BELOW)) << 16);
        set_l(FB_BALL_Y, static_cast<u32>(zone_boss_w(FB_Y)) << 16);
        return;
    default: return;
    }
}

// The floor height under slot k (G_Obj_SnapToGroundHeight writes it into the slot's height).
s16 floor_under(u32 k) {
    reg_set_l(reg_cell_b(0), zone_slot(k));
    G_Obj_SnapToGroundHeight();
    return reg_sw(reg_cell(0));
}

void shadow(u16 x, u16 y, s16 floor, u32 record_index, u16 attr) {
    reg_set_w(reg_cell(1), static_cast<u16>(x - y + 0x1000));
    reg_set_w(reg_cell(0), static_cast<u16>((static_cast<s16>(x + y) >> 1) - floor));
    reg_set_l(reg_cell_b(1), mem_r32(zone_level_ptr(record_index)));
    reg_set_w(reg_cell_b(2), 0);
    reg_set_w(reg_cell_b(14), attr);
    G_Sprites_AddObjectFrame();
}

// The bounce's direction code from the ball to the hero (p, q the differences along X and Y):
// bit 4 p negative, bit 3 q negative, bit 2 X the major axis, bit 1 near the X axis (X major)
// or near the diagonal (Y major).
u16 direction_code(s16 p, s16 q) {
    u16 code = 0;
    if (p < 0) {
        code |= 0x10;
        p = static_cast<s16>(-p);
    }
    if (q < 0) {
        code |= 0x08;
        q = static_cast<s16>(-q);
    }
    if (p > q) {
        code |= 0x04;
        if (q < (p >> 1)) code |= 0x02;
    } else if ((q >> 1) < p) {
        code |= 0x02;
    }
    return code;
}

void ball_and_shadows(void) {
    ball_move();
    const u32 ball = zone_slot(SLOT_BALL);
    mem_w32(ball + OBJ_SLOT_X, lw(FB_BALL_X));
    mem_w32(ball + OBJ_SLOT_Z, lw(FB_BALL_Z));
    mem_w32(ball + OBJ_SLOT_Y, lw(FB_BALL_Y));
    mem_w16(ball + OBJ_SLOT_X, static_cast<u16>(zone_boss_w(FB_BALL_X) - 4));
    mem_w16(ball + OBJ_SLOT_Y, static_cast<u16>(zone_boss_w(FB_BALL_Y) - 4));
    project(SLOT_BALL);

    reg_set_l(reg_cell(2), GT_extra_sprites.addr + gv_rd(GV_extra_sprites_len));
    // The claw's shadow: the floor stays in slot 0's height until the next placement.
    const u32 work = reg_l(reg_cell_b(4)), writer = reg_l(reg_cell(2));
    const u32 saved = reg_l(reg_cell_b(15));
    const s16 g = floor_under(SLOT_CLAW);
    reg_set_l(reg_cell_b(4), work);
    reg_set_l(reg_cell(2), writer);
    reg_set_l(reg_cell_b(15), saved);
    shadow(zone_boss_w(FB_X), zone_boss_w(FB_Y), g, CLAW_SHADOW, CLAW_SHADOW_ATTR);

    // The ball's floor; its slot keeps its own height.
    reg_push32(mem_r32(ball + OBJ_SLOT_Z));
    reg_push32(reg_l(reg_cell_b(4)));
    reg_push32(reg_l(reg_cell(2)));
    const s16 gb = floor_under(SLOT_BALL);
    reg_set_l(reg_cell(2), reg_pop32());
    reg_set_l(reg_cell_b(4), reg_pop32());
    mem_w32(ball + OBJ_SLOT_Z, reg_pop32());

    if (zone_boss_w(FB_BALL_STATE) == BALL_FLYING && mem_rs16(ball + OBJ_SLOT_Z) <= gb &&
        static_cast<s32>(lw(FB_BALL_VZ)) >= 0) {
        set_l(FB_BALL_VZ, BOUNCE_VZ);
        mem_w32(ball + OBJ_SLOT_Z, static_cast<u32>(static_cast<u16>(gb)) << 16);
        zone_boss_add(FB_BOUNCES, 1);
        zone_boss_sound(SOUND_BOUNCE);
        const s16 p = static_cast<s16>(mem_r16(GT_player_rec.addr + PLAYER_REC_X) -
                                       mem_r16(ball + OBJ_SLOT_X));
        const s16 q = static_cast<s16>(mem_r16(GT_player_rec.addr + PLAYER_REC_Y) -
                                       mem_r16(ball + OBJ_SLOT_Y));
        const u16 code = direction_code(p, q);
        reg_set_w(reg_cell_b(13), code);
        const u32 dirs = zone_table_long(fh_ptr(FH_PTR_BOUNCE_DIRS));
        const u32 speeds = zone_table_long(fh_ptr(FH_PTR_BOUNCE_SPEEDS));
        const u32 pair = speeds + static_cast<u32>(static_cast<s32>(mem_rs16(dirs + code)));
        const s16 sx = static_cast<s16>(2 * mem_r16(pair)),
                  sy = static_cast<s16>(2 * mem_r16(pair + 2));
        set_l(FB_BALL_VX, static_cast<u32>(static_cast<s32>(sx)) * 16u);
        set_l(FB_BALL_VY, static_cast<u32>(static_cast<s32>(sy)) * 16u);
        if (zone_boss_w(FB_BOUNCES) == BOUNCES_TO_REST) {
            zone_boss_set(FB_BALL_STATE, BALL_RESTING);
            zone_slot_w16(
                SLOT_BALL, ZONE_SLOT_ANIM_POS,
                static_cast<u16>(zone_slot_r16(SLOT_BALL, ZONE_SLOT_ANIM_POS) + RESTING_FRAMES));
        }
    }
    if (zone_boss_w(FB_BALL_STATE) != BALL_HELD)
        shadow(zone_boss_w(FB_BALL_X), zone_boss_w(FB_BALL_Y), gb, BALL_SHADOW, BALL_SHADOW_ATTR);
    gv_wr(GV_extra_sprites_len, static_cast<u16>(reg_l(reg_cell(2)) - GT_extra_sprites.addr));
}

void act_art(void) {
    if (zone_divider(FOUR_FRAME) != 0) return;
    zone_dma_request(zone_table_long(zone_level_ptr(LEVEL_PTR_ZONE_ART)) + zone_boss_w(FB_ART),
                     FH_ART_DEST_BOSS, ART_WORDS);
    u16 off = static_cast<u16>(zone_boss_w(FB_ART) + 0x200);
    if (off > 0x17FF) off = 0;
    zone_boss_set(FB_ART, off);
}

} // namespace

void G_LevelMain_Fernhollow3_Boss(void) {
    gv_wr(GV_rest_timer, 0);
    cooldown();
    if (zone_boss_w(FB_DEFEAT) != 0) {
        defeat();
    } else {
        if (zone_boss_w(FB_FETCH) != 0) fetch();
        command();
        arena();
    }
    place_claw();
    ball_and_shadows();
    act_art();
}
