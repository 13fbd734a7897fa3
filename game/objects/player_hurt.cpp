// The hero's hurt word: what a hurt request costs (shoes, shield, rings, birds or his life),
// the knockback and the death fall, and the blinking invulnerable frames after a hurt.
#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"

namespace {

// The hurt word is 0 when idle, one of these two markers, or else the count of blinking frames
// left. Both markers are negative as s16, which stops the collision scan; while blinking, only
// harm() refuses.
constexpr u16 HURT_REQUEST = 0xFFFF;
constexpr u16 HURT_RUNNING = 0xFFFE;
constexpr u16 HURT_FRAMES = 100;
// The death timer runs from 34 down to 1 and holds there, since 0 would mean an ordinary hurt.
constexpr u16 DEATH_FRAMES = 34;
constexpr u16 DEATH_OVER = 1;
constexpr u16 ANIM_HURT = 8, ANIM_DEATH = 17;
constexpr u16 DEATH_FACING = 0x0700;
constexpr u32 HURT_VZ = 0xFFFB0000u;  // -5.0
constexpr u32 DEATH_VZ = 0xFFF80000u; // -8.0
constexpr s16 RINGS_THROWN_MAX = 30;
constexpr u16 SOUND_HURT = 53, SOUND_RINGS = 185;
constexpr u32 SHIELD_LOST = 0x80000000u; // shield_anim 0x8000, shield 0
constexpr u32 HOLD_PAD_2_FRAMES = (2u << 16) | 0x00FF;
constexpr u8 VISIBILITY_HIDDEN = 0x02;

// The frozen hero's place, for the act's ice block.
constexpr u32 LW_ICE_STATE = 10, LW_ICE_X = 12, LW_ICE_Z = 14, LW_ICE_Y = 16, LW_ICE_STEP = 18;
constexpr u16 ICE_BROKEN_BY_HURT = 5;
constexpr s16 ICE_Z_ABOVE = 16;

// Replaces HURT_RUNNING with the number of frames blink() will count down; 0 leaves the hero idle
// at once.
void sequence_end(void) {
    plr_w16(PLAYER_REC_HURT, static_cast<u16>(port_rp_hurt_recover()));
    plr_w32(PLAYER_REC_VX, 0);
    plr_w32(PLAYER_REC_VY, 0);
}

// Airborne hurt or death: the pad held, the knockback or the fall without horizontal motion.
void airborne_step(void) {
    // Written again on every airborne step, so the hold is renewed for as long as he is in the
    // air.
    mem_w32(GV_forced_input_frames.addr, HOLD_PAD_2_FRAMES);
    const u16 death = plr_r16(PLAYER_REC_DEATH_TIMER);
    if (death != 0) {
        plr_w32(PLAYER_REC_VX, 0);
        plr_w32(PLAYER_REC_VY, 0);
        if (death > DEATH_OVER) plr_w16(PLAYER_REC_DEATH_TIMER, death - 1);
        return;
    }
    // Only an ordinary hurt uses this timer. It ends the knockback after 100 steps even if he has
    // not landed.
    const u16 left = static_cast<u16>(plr_r16(PLAYER_REC_HURT_TIMER) - 1);
    plr_w16(PLAYER_REC_HURT_TIMER, left);
    if (left == 0) {
        sequence_end();
        return;
    }
    const u32 table = obj_data_ptr(GT_knockback_table_ptr.addr);
    // The facing's high byte picks one of 256 four-byte pairs: 0x4000 gives entry 64, byte offset
    // 256.
    const u32 pair = table + 4u * (plr_r16(PLAYER_REC_FACING) >> 8);
    // Times 4 turns the table's word into a 16.16 speed: 0x4000 becomes 0x10000, or 1.0.
    plr_w32(PLAYER_REC_VX, 4u * static_cast<u32>(static_cast<s32>(mem_rs16(pair))));
    plr_w32(PLAYER_REC_VY, 4u * static_cast<u32>(static_cast<s32>(mem_rs16(pair + 2))));
}

// Landing ends a hurt early. A death only has its timer set to 1: the hurt word stays at
// HURT_RUNNING, so no blinking follows.
void sequence_step(void) {
    if (plr_r16(PLAYER_REC_GROUND) == 0) {
        airborne_step();
    } else if (plr_r16(PLAYER_REC_DEATH_TIMER) != 0) {
        plr_w16(PLAYER_REC_DEATH_TIMER, DEATH_OVER);
    } else {
        sequence_end();
    }
}

// Hands the hero's current place to the level work record, with the height raised by 16.
void ice_broken(void) {
    const u32 lw = mem_r32(PTR_CELL_LEVEL_WORK);
    mem_w16(lw + LW_ICE_X, plr_r16(PLAYER_REC_X));
    mem_w16(lw + LW_ICE_Y, plr_r16(PLAYER_REC_Y));
    mem_w16(lw + LW_ICE_Z, static_cast<u16>(plr_r16(PLAYER_REC_Z) + ICE_Z_ABOVE));
    mem_w16(lw + LW_ICE_STATE, ICE_BROKEN_BY_HURT);
    mem_w16(lw + LW_ICE_STEP, 0);
}

// Callers set the animation, facing, VZ and, for a death, the death timer first, because the first
// airborne step runs from here and reads the timer and the facing.
void sequence_start(void) {
    plr_w16(PLAYER_REC_HURT, HURT_RUNNING);
    plr_w16(PLAYER_REC_HURT_TIMER, HURT_FRAMES);
    // GROUND has to be among these: left set, the next sequence_step() would take him as landed
    // and end the hurt at once.
    static constexpr u32 cleared[] = {
        PLAYER_REC_GROUND,   PLAYER_REC_JUMP_HELD,     PLAYER_REC_AIR_READY,
        PLAYER_REC_SLIPPERY, PLAYER_REC_ACTION,        PLAYER_REC_BUSY,
        PLAYER_REC_HOMING,   PLAYER_REC_HOMING_FRAMES, PLAYER_REC_FLOAT_HEIGHT};
    for (u32 f : cleared) plr_w16(f, 0);
    if (plr_r16(PLAYER_REC_FROZEN) != 0) {
        ice_broken();
        plr_w16(PLAYER_REC_FROZEN, 0);
    }
    airborne_step();
}

void death_start(void) {
    plr_w16(PLAYER_REC_ANIM, ANIM_DEATH);
    plr_w16(PLAYER_REC_FACING, DEATH_FACING);
    plr_w16(PLAYER_REC_FACING_TARGET, DEATH_FACING);
    plr_w32(PLAYER_REC_VZ, DEATH_VZ);
    port_rp_hurt_sound();
    plr_sound(SOUND_HURT);
    sequence_start();
}

void death(void) {
    // Set before the start, so that its first airborne step takes the death branch and not the
    // knockback.
    plr_w16(PLAYER_REC_DEATH_TIMER, DEATH_FRAMES);
    death_start();
}

void hurt_start(void) {
    plr_w16(PLAYER_REC_ANIM, ANIM_HURT);
    // Dropping the low byte leaves the knockback entry unchanged, and the equal target leaves no
    // turn pending: 0x47A3 becomes 0x4700 in both.
    plr_w16(PLAYER_REC_FACING, plr_r16(PLAYER_REC_FACING) & 0xFF00u);
    plr_w16(PLAYER_REC_FACING_TARGET, plr_r16(PLAYER_REC_FACING));
    plr_w32(PLAYER_REC_VZ, HURT_VZ);
    sequence_start();
}

// A hurt request: the first of shoes, shield, rings and birds pays for it, else the hero dies.
void settle_request(void) {
    if (port_rp_shoes_hit() != 0) {
        hurt_start();
        return;
    }
    if (gv_rd(GV_shield) != 0) {
        // One long write sets two neighbouring words; with the shield word at 0, the next request
        // goes on to the rings.
        mem_w32(GV_shield_anim.addr, SHIELD_LOST);
        port_rp_hurt_sound();
        plr_sound(SOUND_HURT);
        hurt_start();
        return;
    }
    const s16 rings = gv_rd(GV_ring_count);
    const u16 birds = gv_rd(GV_bird_count);
    if (rings != 0) {
        // All rings are lost, but at most 30 are thrown: 45 gives 30, 12 gives 12.
        gv_wr(GV_lost_ring_count,
              static_cast<u16>(rings > RINGS_THROWN_MAX ? RINGS_THROWN_MAX : rings));
        gv_wr(GV_ring_count_bcd, 0);
        gv_wr(GV_ring_count, 0);
        // Birds leave along with the rings, just one of them when port_rp_on() is nonzero.
        if (birds != 0) gv_wr(GV_birds_to_release, port_rp_on() != 0 ? u16(1) : birds);
        plr_sound(SOUND_RINGS);
        hurt_start();
        return;
    }
    if (birds != 0) {
        // Without rings the whole flock goes, and port_rp_twibbo_hit() decides whether that saves
        // him.
        gv_wr(GV_birds_to_release, birds);
        if (port_rp_twibbo_hit() != 0)
            hurt_start();
        else
            death();
        return;
    }
    death();
}

// Invulnerable frames: counted down, the hero hidden on 2 of every 5 (never on the last).
void blink(u16 h) {
    plr_w16(PLAYER_REC_HURT, static_cast<u16>(h - 1));
    const u32 vis = GT_player_rec.addr + PLAYER_REC_VISIBILITY;
    u8 b = mem_r8(vis);
    // At h = 1 the word has just become 0 and blink() won't run next frame, so the hidden bit must
    // be cleared now or it would stay set.
    if (h != 1 && mem_rs16(FRAME_DIVIDER_5) > 2)
        b = static_cast<u8>(b | VISIBILITY_HIDDEN);
    else
        b = static_cast<u8>(b & ~VISIBILITY_HIDDEN);
    mem_w8(vis, b);
}

} // namespace

void G_Player_HurtDeath(void) {
    // Tested before the hurt word, so neither invincibility nor blinking holds off this death.
    if (port_rp_time_over() != 0) {
        death();
        return;
    }
    const u16 h = plr_r16(PLAYER_REC_HURT);
    if (h == 0) return;
    if (h == HURT_REQUEST) {
        // An invincible hero drops the request at no cost.
        if (plr_r16(PLAYER_REC_INVINCIBLE) != 0)
            plr_w16(PLAYER_REC_HURT, 0);
        else
            settle_request();
        return;
    }
    if (h == HURT_RUNNING)
        sequence_step();
    else
        blink(h);
}
