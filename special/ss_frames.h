// The stage state's write tracking, copy-on-write sessions and mirrors: what lets the system
// run extra ticks of the stage and put the state back afterwards.
//
// The state is seven console ranges cut into 5,396 chunks of at most 256 bytes (the stage
// image 0x06040000..0x060FFFFF, the course files 0x00200000..0x0020FFFF, SPE VRAM, the SPE
// registers' first 32 bytes, the 256 bytes of BGE VRAM holding the rotation tables, colour
// RAM and the BGE registers). Every chunk and 4 KB page carries the generation of its last
// write: the stage's own words (g_ss_trk) for the two work-RAM ranges, the host's chip write
// stamps (g_memw_chunk, g_memw_page) for the rest. Game thread only.
#pragma once

#include "special/ss_trk.h"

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
// At each stage start: the tables built, mode 0, mirrors invalid, whole comparisons again.
void ss_frames_begin(void);
// At the stage's end: mode 0.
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

// --- Test seams --------------------------------------------------------------------------

// Turns verification on or off.
void ss_frames_set_verify_for_test(int on);
// Sets the stage generation and the session number (to reach their wraps).
void ss_frames_set_gen_for_test(u32 gen);
void ss_frames_set_session_for_test(u32 session);
u32 ss_frames_session_for_test(void);
// The chunks saved in the open session, in the order saved.
const u32 *ss_frames_saved_for_test(u32 *count);
// Back to the state at process start (tables and buffers kept; generation words, counters,
// log limits and mirrors cleared).
void ss_frames_reset_for_test(void);
