// Zone 3's tube launcher: an entrance holds the hero for 29 frames, then the player update
// carries him along the tube's scripted path, shot out at a fixed speed, his pad ignored.
// The two entrances count down on their own words; entrance 1's ride holds entrance 2's.
#include "game/zones/bumperdome_local.h"

namespace {

constexpr u16 RIDE_FRAMES = 110, RIDE_START = 80, RIDE_END_SOUND = 10;
constexpr u16 FORCED_FRAMES = 120;
constexpr u16 SOUND_ENTER = 0x3C, SOUND_LEAVE = 0xB6;
constexpr u16 ANIM_TUBE = 2;
constexpr u32 SHOT_SPEED = 0x00060000u;

struct entrance {
    u32 countdown;     // level_work word
    u32 first, across; // record words: the area's lowest along the long side, across it
    bool along_x;      // the long side runs along X
    u32 target;        // record words of the target X, Z, Y
    u16 facing_target; // +54 on entering
    u16 path;
    u16 facing_out; // +52 and +54 ten frames before the end
};
constexpr entrance ENTRANCES[2] = {
    {BD_TUBE_1, 0, 2, true, 4, 0xFC00, 64, 0x0600},
    {BD_TUBE_2, 10, 12, false, 14, 0xFE00, 66, 0},
};

void countdown_step(const entrance &e) {
    const u16 left = static_cast<u16>(zone_w16(e.countdown) - 1);
    zone_set_w16(e.countdown, left);
    zone_pw16(PLAYER_REC_ACTION, 1);
    if (left > RIDE_START) return;
    if (left == RIDE_START) {
        zone_pw16(PLAYER_REC_WALK_X, 0);
        zone_path_start(e.path);
        zone_pw32(PLAYER_REC_VX, e.along_x ? SHOT_SPEED : 0);
        zone_pw32(PLAYER_REC_VZ, 0);
        zone_pw32(PLAYER_REC_VY, e.along_x ? 0 : SHOT_SPEED);
    }
    zone_pw16(PLAYER_REC_FLOOR_Z, 0xFFFF);
    if (left == RIDE_END_SOUND) {
        bd_sound(SOUND_LEAVE);
        zone_pw16(PLAYER_REC_FACING, e.facing_out);
        zone_pw16(PLAYER_REC_FACING_TARGET, e.facing_out);
    }
}

// True when the hero stands in the entrance's area (33 units along, 9 across) and no other
// forced move runs.
bool in_area(const entrance &e, u32 record) {
    const u16 x = zone_p16(PLAYER_REC_X), y = zone_p16(PLAYER_REC_Y);
    const u16 along = e.along_x ? x : y, across = e.along_x ? y : x;
    if (static_cast<u16>(along - mem_r16(record + e.first)) > 32) return false;
    if (static_cast<u16>(across - mem_r16(record + e.across)) > 8) return false;
    return gv_rd(GV_forced_input_frames) == 0;
}

void start(const entrance &e, u32 record) {
    zone_pw16(PLAYER_REC_WALK_X, mem_r16(record + e.target));
    zone_pw16(PLAYER_REC_WALK_Z, mem_r16(record + e.target + 2));
    zone_pw16(PLAYER_REC_WALK_Y, mem_r16(record + e.target + 4));
    zone_force_input(FORCED_FRAMES, 0x00FF);
    zone_pw16(PLAYER_REC_FACING_TARGET, e.facing_target);
    zone_pw16(PLAYER_REC_ANIM, ANIM_TUBE);
    zone_set_w16(e.countdown, RIDE_FRAMES);
    bd_sound(SOUND_ENTER);
    countdown_step(e);
}

} // namespace

void G_Bumperdome_TubeLauncher(void) {
    const entrance &one = ENTRANCES[0], &two = ENTRANCES[1];
    if (zone_w16(one.countdown) != 0) {
        countdown_step(one);
        return;
    }
    if (zone_p16(PLAYER_REC_GROUND) == 0) {
        if (zone_w16(two.countdown) != 0) countdown_step(two);
        return;
    }
    const u32 record = reg_l(reg_cell_b(11));
    if (in_area(one, record)) {
        start(one, record);
        return;
    }
    if (zone_w16(two.countdown) != 0) {
        countdown_step(two);
        return;
    }
    if (in_area(two, record)) start(two, record);
}
