// The older look's sound: the audio source, the music mapping and the dispatch (pel_audio,
// pel_music, pel_dispatch).
#pragma once

#include "host/types.h"

constexpr double PEL_AUDIO_TICK = 12445.0 / 14.0;                // chip samples per driver tick
constexpr double PEL_AUDIO_CHIP_RATE = 53693175.0 / 7.0 / 144.0; // chip samples a second
constexpr double PEL_AUDIO_STEP = 1.2078693580606845;            // chip samples per output frame
constexpr int PEL_AUDIO_QUEUE = 32;                              // commands held
constexpr int PEL_LOWPASS_ON = 39321;                            // 0x9999 of 65,536
constexpr u32 PEL_MUSIC_XFADE = 29400;                           // a switch's cross-fade

// x after k additions of PEL_AUDIO_STEP, each rounded as the source rounds its position, and
// in last the value before the last of them (x when k is 0).
double pel_audio_advance(double x, u32 k, double *last);

// The source's counters, for tests.
struct pel_audio_probe {
    u32 in_count;      // chip samples produced
    double in_pos;     // position of the next output frame
    double frame_left; // chip samples to the next tick
    int flat;          // equal chip samples in a row
    int fifo_n;        // commands queued
    int music, music_saved, oneup, jingle;
    float vol, vol_step;
    int vol_stop;
    int lp, lp_want;
    u64 ticks;        // ticks rendered since the reset
    u64 fast_ticks;   // ticks run without sound (seek) since the reset
    u64 chip_samples; // chip samples the chips really rendered since the reset
};
void pel_audio_probe_get(pel_audio_probe *out);
// The driver and chips the source owns (null until ready), for tests under the audio lock.
struct pel_musq;
pel_musq *pel_audio_driver_for_test(void);
// 0 turns the silent mode and the whole-frame skip off (every chip sample rendered), 1 back on.
void pel_audio_shortcuts_for_test(int on);
// 0 makes the chips render one sample at a time after each driver step and the resampler work
// out one window at a time; 1 (the default) lets the chips render in blocks between the
// driver's writes and the resampler work out windows four at a time (with SSE2); 2 as 1 with
// the windows' portable form.
void pel_audio_blocks_for_test(int mode);
// Removes the source, frees the chips and the driver and forgets every state, as at start.
void pel_audio_forget_for_test(void);

// The calls the music mapping makes of CD audio and of the audio source, through a table so
// that tests can record them (null entries: the real functions).
struct pel_music_calls {
    void (*cdda_set_mute)(int flag);
    void (*cdda_fade_mute)(int flag, u32 frames);
    void (*cdda_pause)(void);
    int (*cdda_playing)(void); // 1 while CD audio plays
    void (*command)(int cmd);
    void (*jingle)(int cmd);
    void (*stop_music)(void);
    void (*fade)(float target, u32 frames, int stop);
    int (*fading_out)(void);
    void (*seek)(int ticks);
    void (*pause)(int on);
    void (*speed_up)(int on);
    int (*music)(void);
};
// The older console's special stage's form of pel_music_goal: where the goal silences the
// music, a playing CD track (that stage's own music) pauses too.
int pel_music_goal_pause_cd(int part, int life, int met);
// Replaces the calls (null: all real again).
void pel_music_set_calls_for_test(const pel_music_calls *calls);
// Forgets the mapping's state, as at start.
void pel_music_reset_for_test(void);
// Forgets the dispatch's next sound-driver player.
void pel_dispatch_reset_for_test(void);
