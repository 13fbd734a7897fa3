// Boards of any size grown from a small framed picture by image quilting: the four margin
// strips and corners come from the same strips of the source, the inside is filled row by row
// with square patches of the source's inside, each chosen to match what already lies where it
// overlaps and joined along the seam of least colour difference.
//
// The result depends only on the source, the board size and the seed. Growing is offered as a
// job advanced a bounded step at a time (spread over frames) and as one call. Plain host
// computation on 8-bit palette indices; main thread only.
#pragma once

#include "host/types.h"

#include <cstddef>

// A source picture, read only while a job is begun (the job keeps its own copies).
struct quilt_src {
    const u8 *pixels;   // palette indices, row-major, width x height
    s32 width, height;  // source size in pixels
    const u32 *palette; // 0x00RRGGBB of each index (up to the largest index used; at most 256)
    s32 margin_l;       // width of the left frame strip
    s32 margin_r;       // width of the right frame strip
    s32 margin_t;       // height of the top frame strip
    s32 margin_b;       // height of the bottom frame strip
    s32 patch;          // side of the square inside patches
    s32 overlap;        // width of the band in which neighbouring patches overlap
    s32 tolerance;      // percent above the best match still chosen (negative counts as 0)
    s32 repeat_penalty; // nonzero: patches from near earlier inside patches cost more
};

inline constexpr int QUILT_PLAN_MAX = 32;         // entries of a plan (30 inside patches)
inline constexpr int QUILT_RECORD_MAX = 1024;     // recorded inside positions of the penalty
inline constexpr int QUILT_PENALTY_REACH = 11;    // a recorded position counts within +-11
inline constexpr s32 QUILT_LANE_CELL_MAX = 11008; // largest cell whose sums fit 32-bit lanes
inline constexpr int QUILT_LANES = 8;             // candidates evaluated together

// Job status.
inline constexpr s32 QUILT_RUNNING = 0;
inline constexpr s32 QUILT_DONE = 1;
inline constexpr s32 QUILT_FAILED = -1; // out of work memory

// Plan kinds: the first margin strip, inside, the last margin strip.
inline constexpr s32 QUILT_KIND_FIRST = 0, QUILT_KIND_INSIDE = 1, QUILT_KIND_LAST = 2;

struct quilt_plan_entry {
    s32 pos, len, kind;
};

// One evaluated candidate: its error and its source position.
struct quilt_cand {
    u64 error;
    s32 x, y;
};

// A growing job (`quilt_job`), owned by the caller until quilt_job_free.
struct quilt_job {
    // The source as given, its pixel copy and its palette.
    quilt_src src;
    u8 *pixels;
    u32 palette[256];
    s32 palette_count; // largest pixel value + 1
    // The board and its random draw.
    s32 board_w, board_h;
    u32 seed;  // as given
    u32 state; // starts at the seed
    u8 *board; // board_w x board_h indices
    u8 *mask;  // 0 nothing placed, 1 settled; bit 1 marks what the cell being placed writes
    s32 status;
    s32 tolerance; // effective: never negative
    // The plans.
    quilt_plan_entry cols[QUILT_PLAN_MAX];
    s32 col_count;
    quilt_plan_entry rows[QUILT_PLAN_MAX];
    s32 row_count;
    s32 cell_w_max, cell_h_max;
    s32 cand_cap;
    s32 scalar; // 1: candidates summed in 64 bits one by one (cells too large for the lanes)
    // Work memory, one block sized at begin and released when the job ends.
    void *work;
    u32 *err_map;  // largest cell area
    s32 *seam;     // one entry per row or column of the largest cell
    s32 *recorded; // QUILT_RECORD_MAX pairs x, y
    s32 recorded_count;
    quilt_cand *cands;
    u8 *plane[3];      // source R, G, B, width x height each plus 16 spare bytes
    u8 *ov_plane[3];   // overlap R, G, B of the current cell plus 16 spare bytes
    u16 *ov_lanes;     // the same repeated in eight 16-bit lanes (R, G, B), for the vector path
    s32 *ov_off;       // source offset of each overlap pixel from a candidate's origin
    s32 *ov_row_start; // first overlap entry of each cell row (cell height + 1 entries)
    s32 *pen_count;    // per candidate position
    s32 ov_count;
    // The cursor.
    s32 col, row;
    s32 phase;  // 0: the next step begins a cell; 1: the cell is being evaluated
    s32 next_y; // next candidate row
    s32 cand_count;
    s32 cx, cy, cw, ch; // the current cell
    s32 record;         // the cell's choice is recorded (inside in both directions)
    s32 x_min, x_max, y_min, y_max, x_count;
    s32 penalty; // the repeat penalty applies to this cell
    u64 best, limit;
};

// A job for a board of the size given, or null when the sizes break a precondition or the job,
// the pixel copy or the board cannot be had. Without work memory the job comes back failed.
quilt_job *quilt_job_begin(const quilt_src *src, s32 board_w, s32 board_h, u32 seed);
// Runs at most `steps` steps; 1 when the job has finished (done or failed), else 0.
int quilt_job_step(quilt_job *job, s32 steps);
// When the job is done: every placed board pixel copied into dst (board_w x board_h bytes) and
// 1; else 0 with dst untouched.
int quilt_job_board(const quilt_job *job, u8 *dst);
void quilt_job_free(quilt_job *job); // null allowed
// 1 when the job was begun for this size and seed from an equal source (sizes, margins,
// parameters, pixels, and palette up to the source's palette count).
int quilt_job_of(const quilt_job *job, const quilt_src *src, s32 board_w, s32 board_h, u32 seed);
// The whole board in one call: 1 with dst filled, 0 (dst untouched) when no job could be begun
// or it failed.
int quilt_board(const quilt_src *src, u8 *dst, s32 board_w, s32 board_h, u32 seed);

// The seam of least cost through an error surface of n rows by m columns (row stride given):
// out[i] is the first column of row i that takes the new patch. Without memory for the costs
// every row's entry is m / 2.
void min_cut(const u32 *err, s32 n, s32 m, s32 stride, s32 *out);

// --- Test seams -------------------------------------------------------------------------------

// What an allocation is for.
enum quilt_alloc_kind : int {
    QUILT_ALLOC_JOB,
    QUILT_ALLOC_PIXELS,
    QUILT_ALLOC_BOARD,
    QUILT_ALLOC_WORK,
    QUILT_ALLOC_CUT,  // the seam's cumulative costs
    QUILT_ALLOC_BAND, // the transposed top band
};
// Replaces the allocator (zeroed blocks, released with std::free); null restores calloc.
void quilt_set_alloc_for_test(void *(*fn)(size_t bytes, int kind));
// Nonzero: jobs begun from now on take the 64-bit scalar path.
void quilt_set_scalar_for_test(int on);
