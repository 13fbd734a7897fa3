// The audio device, its six sound sources and the mixer, and the WAV writer of headless runs.
// All sound leaves as one stereo 16-bit stream at 44,100 Hz.
#pragma once

#include "host/types.h"

constexpr u32 AUDIO_RATE = 44100;
constexpr u32 AUDIO_BLOCK = 1024; // frames the device asks for at a time
constexpr u32 AUDIO_SOURCES = 6;

// The mixer slots, called in this order.
enum audio_slot : u32 {
    AUDIO_SRC_CDDA = 0,    // CD audio
    AUDIO_SRC_SOUND = 1,   // the console's sound chip and driver
    AUDIO_SRC_MOVIE = 2,   // a movie's sound while it plays
    AUDIO_SRC_PELMORA = 3, // the older console's sound chips
    AUDIO_SRC_SWAP = 4,    // the sounds played when the user switches between the two versions
    AUDIO_SRC_JINGLE = 5,  // the console jingles of the older console's special stage
};

// A source adds frames stereo frames (left, right interleaved, 16-bit sample scale) of its
// sound into the accumulator, never overwriting what the others added. It runs with the audio
// lock held, on the device's thread (or on the main thread for the WAV writer).
typedef void (*audio_source_fn)(s32 *accumulator, u32 frames, void *user);

// Installs a source in a slot, or removes it with a null fn; a slot above 5 is ignored. Made
// under the audio lock, so a source is never half installed while a block is mixed.
void platform_audio_set_source(u32 slot, audio_source_fn fn, void *user);

// The audio lock: the device's own lock, held by its thread while it mixes. A source's owner
// takes it around every change of state its source reads. Without a device it does nothing.
// Lock order: never take it while holding the disc lock (release that first, for example
// before a data read moves the CD-audio pickup); one fixed order keeps the two from deadlocking.
void platform_audio_lock(void);
void platform_audio_unlock(void);

// The mixer, as the device calls it: fills bytes of 16-bit little-endian stereo output with
// the sum of the sources, folded to mono when the setting asks for it, clamped to 16 bits.
void audio_callback(void *user, u8 *out, int bytes);

// The gain of a volume setting 0..10 in 16.16: (v / 10)^2, rounded; 0 below 0, 1.0 above 10.
// The music and sound sources scale by it.
u32 audio_volume_gain(int setting);

// Opens path for the mixed sound of a headless run and writes a WAV header with no data. 0
// (after "error: cannot write the WAV file PATH: REASON" on standard error) when the file cannot
// be opened, else 1.
int audio_wav_open(const char *path);
// Writes one console frame of sound (735 or 736 frames) to the WAV file, if one is open.
void wav_tick(void);

// Opens and starts the default output device (44,100 Hz, signed 16-bit, stereo, 1,024-frame
// blocks) when SDL's audio is up and "mute" is not given; a failure is a warning and the run
// goes on without a device.
void audio_open_device(void);
// Keeps the system's sound library's own complaints (Linux: "ALSA lib ..." lines when there is
// no sound card) off standard error: audio_open_device says in one line that there were some.
// Called before SDL's audio starts.
void audio_quiet_library(void);
// Shutdown: rewrites the WAV header with the final length, closes the file and the device.
void audio_close(void);

// --- Test seams --------------------------------------------------------------------------
// How often the main thread holds the audio lock now (lock minus unlock calls).
int audio_lock_depth_for_test(void);
// Pretends that many frames are already in the open WAV file.
void audio_wav_set_frames_for_test(u32 frames);
// Removes every source and forgets the WAV writer's state (the file must be closed).
void audio_reset_for_test(void);
