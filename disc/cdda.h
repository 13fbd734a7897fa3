// The CD-audio player: the drive's audio side, playing ranges of the disc's audio tracks into
// mixer source 0 with the sound chip's CD input levels and pans, fades, a mute ramp and gains.
#pragma once

#include "host/types.h"

struct disc_image;

// Player states.
constexpr s32 CDDA_NONE = 0; // before the first attach
constexpr s32 CDDA_PAUSE = 1;
constexpr s32 CDDA_STANDBY = 2;
constexpr s32 CDDA_PLAY = 3;

// Sample frames of one audio sector; a position is FAD x 588 + frame.
constexpr u32 CDDA_FRAMES_PER_SECTOR = 588;

// What cdda_get_status reports.
struct cdda_status {
    s32 status;       // CDDA_PAUSE, CDDA_STANDBY, CDDA_PLAY (0 before any attach)
    u32 fad;          // pickup, 24 bits; 0xFFFFFF when there is no position
    s32 frame;        // frame within that sector, 0..588
    s32 track;        // 0xAA in the lead-out, 0xFF when there is no position
    s32 index;        // 0xFF when there is no position
    u8 control;       // 0x01 audio, 0x41 data; 0xFF when there is no position
    u8 flags;         // bit 7 data track, bits 0-6 repeats done (at most 14); 0xFF none
    s32 repeat_count; // 0..14 extra plays, 15 for ever
    s32 repeats_done;
    u32 range_start_fad;
    u32 range_end_fad; // exclusive
};

// Binds the player to an opened disc (pause at the first data track's start) and installs
// its mixer source. Keeps the mute gain and ramp, both total gains and the clock mode.
void cdda_attach(disc_image *img);
// Removes the mixer source, releases the player's reader and goes to standby.
void cdda_detach(void);

// Starts or changes play of [start, end) with a repeat count (0..14, 15 for ever); -1 keeps
// the current value. With a new start and keep 0 play begins at the start; otherwise the
// pickup stays where it is when it lies inside the range.
void cdda_play(s32 start_fad, s32 end_fad, int repeat, int keep);
// Plays from the first track's start to the last track's end; nothing for an empty range.
void cdda_play_tracks(int first_track, int last_track, int repeat);
// Plays from pos (loop_start when pos lies outside the loop), looping [loop_start, loop_end)
// for ever, faded in over fade_in output frames (0: no fade). Positions are FAD x 588 +
// frame. Nothing when loop_start >= loop_end. Data reads do not interrupt a loop.
void cdda_play_loop(u32 pos, u32 loop_start, u32 loop_end, u32 fade_in);
// Fades the playing range out over that many output frames, then pauses; 0 pauses at once.
void cdda_fade_out(u32 frames);
// Pauses with the pickup at the FAD; -1 keeps the pickup.
void cdda_seek(s32 fad);
void cdda_pause(void);  // pause at the pickup
void cdda_resume(void); // play on from the pickup, or from the range start when outside it
void cdda_stop(void);   // standby
// Data sectors were read: the pickup moved there and the music pauses (a loop plays on).
void cdda_data_read(u32 fad, u32 count);
void cdda_get_status(cdda_status *out);

// The sound chip's CD input levels (0..7, 0 off, 6 dB a step) and pans (-15..15).
void cdda_set_level(int left, int right);
void cdda_set_pan(int left, int right);
// 16.16 gains on top of the music volume, for ordinary play and for loops.
void cdda_set_total_gain(u32 gain, u32 loop_gain);
// Mutes (flag set) or unmutes at once; the music runs on under the mute.
void cdda_set_mute(int flag);
// Ramps the mute gain to silent (flag set) or back to full over that many output frames.
void cdda_fade_mute(int flag, u32 frames);
// With the flag set, CD audio advances only with the sound actually mixed (headless WAV
// runs); otherwise it also follows wall time when the mixer stalls.
void cdda_set_manual_clock(int flag);

// Mixer source 0: adds frames stereo frames of CD audio into the accumulator.
void cdda_mix(s32 *acc, u32 frames, void *user);

// --- Test seams --------------------------------------------------------------------------
// Replaces the microsecond clock (null restores platform_ticks_us).
void cdda_set_clock_for_test(u64 (*now)(void));
// Detaches and puts every field back as at process start (status 0).
void cdda_reset_for_test(void);
