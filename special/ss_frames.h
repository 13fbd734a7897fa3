// The stage state's write tracking, copy-on-write sessions, mirrors and pictures for every tick.
#pragma once

#include "host/types.h"

// The stage state's write tracking, copy-on-write sessions and mirrors: what lets the system
// run extra ticks of the stage and put the state back afterwards.
//
// The state is seven console ranges cut into 5,396 chunks of at most 256 bytes (the stage
// image 0x06040000..0x060FFFFF, the course files 0x00200000..0x0020FFFF, SPE VRAM, the SPE
// registers' first 32 bytes, the 256 bytes of BGE VRAM holding the rotation tables, colour
// RAM and the BGE registers). Every chunk and 4 KB page carries the generation of its last
// write: the stage's own words (g_ss_trk) for the two work-RAM ranges, the host's chip write
// stamps (g_memw_chunk, g_memw_page) for the rest. Game thread only.
//
// On that ground the stage gives the host a picture of its own for every tick: made as the
// ticks run (an extra in-between draw tick before each logic tick, the real draw tick's list
// composed after it), or on demand by replaying the last tick from a mirror of the state taken
// before it, recording every drawing call, and redrawing the recorded calls with their
// transforms interpolated for pictures between two ticks. V3D_SS_VERIFY turns on checks that
// all of this leaves the state and the pictures exact; V3D_SS_TWEEN=0 makes the extra ticks
// plain draw ticks.

constexpr u32 SS_TRK_REGIONS = 7;
constexpr u32 SS_TRK_CHUNKS = 5396;
constexpr u32 SS_TRK_BYTES = 1381152; // a whole copy of the state, chunks end to end
constexpr u32 SS_TRK_LOG_MAX = 40;    // lines of each verification message per process

// One chunk of the state.
struct ss_chunk {
    u32 addr; // masked console address of its first byte
    u32 off;  // its offset in a state copy
    u32 len;  // 256, or what is left of its region
    u32 *gw;  // its generation word
    u32 *pw;  // its page's generation word
    u32 kind; // 0 stage generations (work RAM), 1 host generations (chip memory)
};

// A run of consecutive chunks of one region under one page word.
struct ss_chunk_group {
    u32 first;
    u32 count;
    u32 *pw;
    u32 kind;
};

// A whole copy of the state, brought up to date from the chunks written since its marks.
struct ss_mirror {
    u8 *copy;     // SS_TRK_BYTES, allocated at its first update
    int valid;    //
    u32 marks[2]; // the stage generation and g_memw_seq at the last update
    u32 wraps;    // g_memw_wraps at the last update
    int claim;    // the model-drawing claim state at the last update
};

// 1 while a session is open: code with effects outside the image leaves them out.
extern int ss_replaying;

// Builds the chunk and group tables once (later calls do nothing).
void ss_trk_build(void);
// At each stage start: the tables built, the options read (once per process), mode 0, mirrors
// invalid, whole comparisons again, the stage's picture sources registered.
void ss_frames_begin(void);
// At the stage's end: mode 0, the renderer's pictures again.
void ss_frames_end(void);
// Sets the mode outside sessions (0 or 1); a session ends back in it.
void ss_trk_set_mode(u32 mode);

// The tables (built by ss_trk_build).
const ss_chunk *ss_trk_chunks(void);
const ss_chunk_group *ss_trk_groups(u32 *count);
// The first chunk number of region r (0..6).
u32 ss_trk_region_first(u32 r);

// Saves every chunk of [a, a+n) in the open session (a store outside the state is logged
// under verification and survives the session).
void ss_cow_save(u32 a, u32 n);
// Advances the stage's generation and the host's; a wrap clears the stage words, invalidates
// both mirrors and keeps an open session's saves counted once.
void ss_bump(void);
// Stamps a chunk as written now.
void ss_note_written(u32 chunk);

// Opens a session (mode 2); closing it copies every saved chunk back and returns to the mode
// outside. Sessions do not nest.
void ss_session_begin(void);
void ss_session_end(void);
// Brings a mirror up to date with the image.
void ss_mirror_sync(ss_mirror *m);
// With a session open: puts the mirror's state into the image.
void ss_session_load(ss_mirror *m);
// Verification: compares the image with a state copy and logs the chunks that differ.
void ss_verify_against(const u8 *copy, const char *text);

// The two mirrors of the in-between pictures: 0 the state before the last tick, 1 the scene.
ss_mirror *ss_frames_mirror(int which);

// --- Pictures for every tick ------------------------------------------------------------

constexpr u32 SS_REC_MAX = 1024; // drawing calls recorded per replayed tick

// One recorded drawing call of a replayed tick (host byte order but the data bytes).
struct ss_draw_rec {
    u8 kind;      // draw kind 0..12
    u8 pad[3];    //
    u32 data;     // object data address as the routine received it
    u32 model;    // model address (0 for the sprite kinds)
    u32 extra;    // the depth bias of kind 1, else 0
    u32 mtx_addr; // console address of the current matrix
    s32 mtx[12];  // the current matrix: rows of three 16.16 turns and a translation
    u8 bytes[80]; // the object's first 80 data bytes, big-endian as stored
    s32 match;    // the matching record of the tick before, -1 for none
};
static_assert(sizeof(ss_draw_rec) == 152);

// 1 while the stage's main loop frames its draw tick itself (the list begun and ended around
// it, ss_frames_post_draw after it), 0 in its paused loop.
extern int ss_frames_framed;
// Before each tick, after the tick kind byte is set: the live test, the host's formats, the
// tracking mode, the tick's serial, and in eager mode the in-between picture of a logic tick.
void ss_frames_pre_pass(void);
// After the main loop's draw tick and the list's end: that tick's picture, in eager mode.
void ss_frames_post_draw(void);
// At the end of every vertical-blank-out: which picture is shown from now on, the stage's own
// or the renderer's. Returns the flag passed to render_skip_frame, 1 when the renderer's own
// drawing is skipped.
int ss_frames_vblank_out(void);
// The picture sources: the picture at fraction t of the tick (t >= 0.999 the tick's own), or
// the renderer's when the stage has none. The RGB565 source has no in-between pictures and
// gives null when it has no picture.
const u32 *ss_frame_at(float t, int *width, int *height);
const u16 *ss_frame_rgb565(float t, int *width, int *height);
// Matches each of the n records of a tick with the one of the np records of the tick before
// that has the same data, model and kind and stands at the same place among those (-1: none).
void ss_frames_match(ss_draw_rec *cur, s32 n, const ss_draw_rec *prev, s32 np);
// RGB565 dots widened to 0xFFRRGGBB (red and blue by three bits, green by two, low bits 0).
void ss_frames_widen_565(const u16 *in, u32 *out, u32 n);

// --- Test seams --------------------------------------------------------------------------

// Turns verification on or off.
void ss_frames_set_verify_for_test(int on);
// Sets the stage generation and the session number (to reach their wraps).
void ss_frames_set_gen_for_test(u32 gen);
void ss_frames_set_session_for_test(u32 session);
u32 ss_frames_session_for_test(void);
// The chunks saved in the open session, in the order saved.
const u32 *ss_frames_saved_for_test(u32 *count);
// The records of the latest replayed tick (latest nonzero) or of the one before, their count
// and their tick's serial.
ss_draw_rec *ss_frames_records_for_test(int latest, int *count, u32 *serial);
// Composes every RGB565 picture as one that needs side pillars (refused by the renderer), as
// the stage's own wide view never does.
void ss_frames_pillars_for_test(int on);
// Pictures compared with their replays since the stage began.
u32 ss_frames_verified_for_test(void);
// Back to the state at process start (tables and buffers kept; generation words, counters,
// log limits and mirrors cleared).
void ss_frames_reset_for_test(void);
