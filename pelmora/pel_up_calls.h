// The older look's calls up to the port features: ordinary functions named for what they ask,
// dispatched through one table of function pointers that the port fills once at start-up
// (port_pel_calls_install). pelmora never includes port/; the list is pelmora/pel_up_calls.inc.
//
// Before the table is filled (a test of pelmora alone) every call does nothing and answers 0
// (null for a pointer); the first such call warns once. Where the older look has its own stand-in
// for a missing port (the save page's frame rules, a new game on a new slot) it asks
// pel_up_call_ready first. Tests fill the table with their fakes or set answers with
// pel_up_calls_set_answer_for_test.
#pragma once

#include "game/port_state/rp_state.h"
#include "game/port_state/rpmap_state.h"
#include "host/types.h"

struct save_card_view;
struct save_craft_view;
struct save_menu_view;
struct sound_test_view;

// The source a quilted board is grown from (the port's quilting source, field for field).
struct pel_quilt_source {
    const u8 *pixels;
    s32 width, height;
    const u32 *palette; // 0x00RRGGBB
    s32 margin_l, margin_r, margin_t, margin_b;
    s32 patch, overlap, tolerance, repeat_penalty;
};

// The title menu's margins planned from its picture (the port's shared planner): per side (0
// left, 1 right) at most ten shifts as (x, y) pairs, plane column k of row r copying picture dot
// (x + k, y + r), and the runs over the 56 plane columns of each row in column order (bits 0-5
// length - 1, bits 6-15 the shift's number from 1).
constexpr int PEL_WIDE_MENU_SHIFTS = 10;
constexpr int PEL_WIDE_MENU_SIDE = 56;
constexpr int PEL_WIDE_MENU_ROWS = 224;
struct pel_wide_menu_plan {
    s16 shifts[2][PEL_WIDE_MENU_SHIFTS * 2];
    u16 runs[2][PEL_WIDE_MENU_ROWS * PEL_WIDE_MENU_SIDE];
    s32 shift_count[2], run_count[2];
};

// The opening movie's margins planned from one of its one-bit pictures (256 x 224 bytes of 0 or
// 1, row by row; the port's shared planner), one side a call: per side (0 left, 1 right) tiles of
// the margin's
// columns c0..c1 (-columns..-1 left, 256..255 + columns right) and rows r0..r1, each showing the
// picture's dot (c + dx, r + dy), which always lies in columns 0..254 and rows 0..222.
constexpr int PEL_WIDE_MOVIE_W = 256;
constexpr int PEL_WIDE_MOVIE_H = 224;
constexpr int PEL_WIDE_MOVIE_COLUMNS = 154; // a side of the widest view (704 dots) in movie dots
constexpr int PEL_WIDE_MOVIE_TILES = 70;    // 14 bands of 16 rows, 5 column strips of 32
struct pel_wide_movie_tile {
    s16 c0, c1, r0, r1;
    s16 dx, dy;
};
struct pel_wide_movie_plan {
    s32 count[2];
    pel_wide_movie_tile tile[2][PEL_WIDE_MOVIE_TILES];
};

// The calls, their table (g_pel_up_calls), their ids (PEL_UP_CALL_<name>), pel_up_call_name,
// pel_up_call_installed, pel_up_call_ready and the test seams pel_up_calls_set_answer_for_test
// and pel_up_calls_reset_for_test: host/call_list.h says what each does.
#define CALL_LIST_FILE     "pelmora/pel_up_calls.inc"
#define CALL_LIST_STEM     pel_up_call
#define CALL_LIST_ID(name) PEL_UP_CALL_##name
#define PEL_UP_CALL        CALL_UP
#include "host/call_list.h"
#undef PEL_UP_CALL
