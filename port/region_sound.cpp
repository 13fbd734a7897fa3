// The region sound hooks: the Japanese release's mono mode and lower levels, its CD-jingle
// flag, and the sounds that sprite scripts request through a table of their own.
#include "port/port.h"
#include "port/port_local.h"

#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "game/runtime/runtime.h"
#include "host/settings.h"
#include "sound/snd_lib.h"
#include "sound/sound.h"

namespace {

constexpr int REGION_JP = 2;
constexpr u8 NO_BANK = 9;
constexpr u32 LAST_PLAYER = 6;
constexpr s32 MUSIC_LEVEL_FULL = 63;

struct request_sound {
    u8 bank; // NO_BANK: no sound
    u8 seq;
};
// By the sprite script's request 0..11.
constexpr request_sound k_requests[] = {
    {9, 0}, {9, 3}, {9, 23}, {9, 8},  {1, 5}, {9, 6},
    {1, 6}, {1, 2}, {1, 5},  {1, 11}, {0, 4}, {0, 0},
};
constexpr int REQUESTS = sizeof k_requests / sizeof k_requests[0];

// Set at every start of the game program.
int s_mono;      // the Japanese release with the mono setting
int s_cd_jingle; // a CD jingle plays (Japanese release)
int s_request;   // the sprite script's request for the next vertical blank, 0 none

bool is_jp(void) {
    return port_region() == REGION_JP;
}

// Only the Japanese release has a mono mode.
int mono_of_setting(void) {
    return is_jp() && platform_settings()->audio_channels != 0;
}

} // namespace

void region_sound_reset(void) {
    s_request = 0;
    s_cd_jingle = 0;
    s_mono = mono_of_setting();
    if (!is_jp()) return;
    sound_set_cd_total(1, region_total_volume());
    gv_wr(GV_music_level, MUSIC_LEVEL_FULL);
}

int region_mono(void) {
    return s_mono;
}

int region_cd_level(void) {
    return s_mono ? 6 : 7;
}

int region_total_volume(void) {
    if (!is_jp()) return 15;
    return s_mono ? 13 : 14;
}

int region_cd_jingle(void) {
    return s_cd_jingle;
}

void region_set_cd_jingle(int on) {
    s_cd_jingle = on != 0;
}

void region_sound_request(int n) {
    s_request = n;
}

void region_sound_request_start(void) {
    if (s_request >= 1 && s_request < REQUESTS && k_requests[s_request].bank != NO_BANK &&
        !port_pel_skip(2)) {
        const u32 player = gv_rd(GV_sound_player_next);
        gv_wr(GV_sound_player_next, player + 1);
        SND_StartSeq(player, k_requests[s_request].bank, k_requests[s_request].seq, 0);
    }
    s_request = 0;
    if (gv_rd(GV_sound_player_next) > LAST_PLAYER) gv_wr(GV_sound_player_next, 0);
}

void region_sound_mono_for_test(void) {
    s_mono = mono_of_setting();
}

void region_sound_reset_for_test(void) {
    s_request = 0;
    s_cd_jingle = 0;
    s_mono = 0;
}
