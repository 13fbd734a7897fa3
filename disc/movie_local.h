// Internals shared by the movie player's files: the player record, the sound ring shared with
// the mixer, the frame placement and the wide picture.
#pragma once

#include "disc/avi.h"
#include "disc/tm1.h"
#include "host/types.h"

constexpr u32 MOVIE_RING_FRAMES = 65536;
constexpr u32 MOVIE_AHEAD = 22050; // the filler keeps fewer than this many frames buffered
constexpr int MOVIE_FADE = 441;    // frames of the fade-out (10 ms)

// Shared with the mixer thread: positions, call figures and fade only under the audio lock;
// the ring between read and write belongs to the mixer.
struct movie_audio {
    s16 ring[MOVIE_RING_FRAMES * 2];
    u32 write_pos; // frames written so far (wrapping)
    u32 read_pos;  // frames consumed by the mixer so far
    u32 last_start;
    u32 last_count;
    u64 last_time; // µs
    u32 calls;
    int fade; // -1 playing, 441..1 fading out, 0 silent
};

// One playback's state.
struct movie_player {
    const char *name;
    avi_reader avi;
    tm1_decoder *dec;
    u8 *chunk;    // largest chunk + 64 bytes
    u32 *picture; // 320 x 224
    u32 *frame;   // the decoded frame at the movie's size
    int frame_w, frame_h;
    u32 *wide; // display width x 224
    int wide_w;
    int have_frame;
    int rebuild;
    // sound
    movie_audio *audio;
    const avi_stream *astream; // null when the movie plays without sound
    s16 *adec;                 // decoded 16-bit stereo frames
    u32 adec_cap;
    u64 step;  // 16.16 source frames per output frame
    u64 phase; // 16.16
    s16 prev_l, prev_r;
    u32 next_audio;
    // clock
    u64 clock; // 44,100 Hz output frames
    u32 calls_seen;
    u64 change_time;
    int vblank;
};

// --- sound (movie_audio.cpp) ---
// The resampling step for a source rate: 0x10000 for 44,100 Hz or 0.
u64 movie_resample_step(u32 rate);
// Tops the ring up to MOVIE_AHEAD frames from the next audio chunks (silence when there are
// none or they cannot be played).
void movie_fill_audio(movie_player *p);
// The mixer slot 2 source; user is the movie_audio record.
void movie_audio_callback(s32 *acc, u32 frames, void *user);

// --- pictures (movie_picture.cpp) ---
// Renders the decoder's frame and places it in the picture; 0 when nothing was drawn.
int movie_draw_frame(movie_player *p);
// Presents the picture, or the wide picture when the display is wider than 320.
void movie_present(movie_player *p);
// Scales a w x h frame to cover a dw x dh picture (the excess cut equally at both sides) with a
// Catmull-Rom cubic; 0 when a work buffer cannot be had (dst untouched).
// The column and row weights are kept for the last sizes until movie_scale_release.
int movie_scale_cover(const u32 *src, int w, int h, u32 *dst, int dw, int dh);
// Frees what movie_scale_cover keeps between calls.
void movie_scale_release(void);
// Fills the picture black and forgets the drawn frame.
void movie_clear_picture(movie_player *p);

// --- test seam (movie.cpp) ---
// Called after every read of a movie played from the disc: the offset and length asked for, the
// bytes read and how many, and the time the read took in ns. Null: none.
typedef void (*movie_read_watch)(u32 offset, const u8 *buf, u32 len, u32 got, u64 ns);
void movie_read_watch_for_test(movie_read_watch fn);
