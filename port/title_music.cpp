// The title music: CD-audio track 15 looped between two points on the title screens, paused
// around the sound test and carried on into the extended edition's act map.
#include "port/port.h"
#include "port/port_local.h"

#include "disc/cdda.h"
#include "disc/disc.h"
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "host/hub.h"
#include "host/options.h"
#include "sound/snd_lib.h"

#include <cmath>
#include <cstdio>

namespace {

enum : int {
    MODE_OFF = 0,
    MODE_TITLE = 1,  // playing on the title screens
    MODE_PAUSED = 2, // paused for the sound test
    MODE_CARRY = 3,  // carried from the title menu towards the act map
    MODE_MAP = 4,    // playing on the act map
};

constexpr int TRACK = 15;
constexpr double LOOP_START_S = 32.847, LOOP_END_S = 156.2595;
constexpr double RATE = 44100.0;
constexpr u32 FADE_IN = 220500;
constexpr u32 FADE_PAUSE = 22050;
constexpr u32 FADE_STOP = 10290;
constexpr int FOREVER = 15;
constexpr int OLD_MENU_VOLUME = 100;
constexpr int CARRY_WAIT = 40;

// For the process.
int s_mode;
u32 s_loop_start, s_loop_end, s_start;

// Seconds from the track's start as a sample count: negative counts as 0, and (unlike the
// console, which converted any value) the seconds are cut to the track's length first, so
// a huge value cannot overflow the conversion.
u32 samples_of(double seconds, u32 track_samples) {
    if (seconds < 0) seconds = 0;
    const double most = track_samples / RATE;
    if (seconds > most) seconds = most;
    return static_cast<u32>(std::llround(seconds * RATE));
}

// Unlike the console, a value that is not finite ("inf", "nan") counts as not given.
int read_pair(const char *text, double *a, double *b) {
    return text && std::sscanf(text, "%lf,%lf", a, b) == 2 && std::isfinite(*a) &&
           std::isfinite(*b);
}

int read_one(const char *text, double *a) {
    return text && std::sscanf(text, "%lf", a) == 1 && std::isfinite(*a);
}

int setup(void) {
    if (!disc_track_is_audio(TRACK)) return 0;
    const u32 base = disc_track_start_fad(TRACK) * CDDA_FRAMES_PER_SECTOR;
    const u32 end = disc_track_end_fad(TRACK) * CDDA_FRAMES_PER_SECTOR;
    const u32 length = end - base;
    double a = LOOP_START_S, b = LOOP_END_S;
    if (!read_pair(platform_arg("menu-loop"), &a, &b)) {
        a = LOOP_START_S;
        b = LOOP_END_S;
    }
    s_loop_start = samples_of(a, length) + base;
    s_loop_end = samples_of(b, length) + base;
    if (s_loop_end > end) s_loop_end = end;
    if (s_loop_start >= s_loop_end) return 0;
    double at = 0;
    if (read_one(platform_arg("menu-music-at"), &at))
        s_start = samples_of(at, length) + base;
    else
        s_start = s_loop_start;
    return 1;
}

void start_loop(void) {
    const u32 level = static_cast<u32>(region_cd_level());
    SND_SetCdDaLev(level, level);
    cdda_play_loop(s_start, s_loop_start, s_loop_end, FADE_IN);
    port_pel_music(PEL_MUSIC_PLAY, OLD_MENU_VOLUME);
}

int is_loop(const cdda_status &st) {
    return st.status == CDDA_PLAY && st.repeat_count == FOREVER &&
           st.range_start_fad == s_loop_start / CDDA_FRAMES_PER_SECTOR &&
           st.range_end_fad == s_loop_end / CDDA_FRAMES_PER_SECTOR;
}

int loop_playing(void) {
    cdda_status st;
    cdda_get_status(&st);
    return is_loop(st);
}

// Each frame of the title menu: the position followed while the loop plays; other CD audio
// (a jingle) left alone; the loop started again once the CD is idle.
void keep(void) {
    cdda_status first, second;
    cdda_get_status(&first);
    cdda_get_status(&second);
    if (is_loop(second)) {
        s_start = first.fad * CDDA_FRAMES_PER_SECTOR + static_cast<u32>(first.frame);
        return;
    }
    if (first.status == CDDA_PLAY) return;
    start_loop();
}

void fade_both(u32 frames) {
    cdda_fade_out(frames);
    port_pel_music(PEL_MUSIC_FADE_OUT, 0);
}

} // namespace

void title_music_hook(int type) {
    switch (type) {
    case 0:
        if (setup()) {
            s_mode = MODE_TITLE;
            start_loop();
        } else {
            s_mode = MODE_OFF;
        }
        break;
    case 1:
        if (s_mode == MODE_TITLE) keep();
        break;
    case 2: s_mode = s_mode == MODE_TITLE && rp_on() ? MODE_CARRY : MODE_OFF; break;
    case 3:
        if (s_mode == MODE_TITLE) {
            fade_both(FADE_PAUSE);
            s_mode = MODE_PAUSED;
            s_start = s_loop_start;
        }
        sound_test_open();
        break;
    case 4:
        sound_test_close();
        if (s_mode == MODE_PAUSED) {
            fade_both(FADE_PAUSE);
            s_mode = MODE_TITLE;
        }
        break;
    case 5:
        if (s_mode == MODE_CARRY && !port_rp_map_wanted()) {
            s_mode = MODE_OFF;
            G_Snd_FadeOutCd();
            G_Snd_StopCd();
        }
        break;
    case 6:
        sound_test_close();
        if (s_mode != MODE_OFF && s_mode != MODE_MAP) fade_both(FADE_STOP);
        s_mode = MODE_OFF;
        break;
    default: break;
    }
}

int title_music_carry(int wait) {
    if (s_mode != MODE_CARRY) return 0;
    if (wait)
        for (int k = 0; k < CARRY_WAIT; k++) G_Sys_WaitFrame();
    SND_SetTlVl(0);
    return 1;
}

void title_music_map(int on) {
    if (on) {
        if (s_mode == MODE_CARRY && loop_playing()) {
            s_mode = MODE_MAP;
        } else if (!setup()) {
            s_mode = MODE_OFF;
        } else {
            s_mode = MODE_MAP;
            if (!loop_playing()) {
                s_start = s_loop_start;
                start_loop();
            }
        }
    } else if (s_mode == MODE_MAP) {
        s_mode = MODE_OFF;
        fade_both(FADE_STOP);
    }
}

int title_music_mode_for_test(u32 *loop_start, u32 *loop_end, u32 *start_pos) {
    if (loop_start) *loop_start = s_loop_start;
    if (loop_end) *loop_end = s_loop_end;
    if (start_pos) *start_pos = s_start;
    return s_mode;
}

void title_music_reset_for_test(void) {
    s_mode = MODE_OFF;
    s_loop_start = s_loop_end = s_start = 0;
}
