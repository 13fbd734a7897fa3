// special/ is the 3D special stage program, the console's second program beside the game. It
// calls up to the runner only through its list of calls up (special/ss_up_calls.inc).
// This header is what other folders may call; the stage's own files share headers by subject
// (special/ss_*.h).
#pragma once

#include "host/hub.h"
#include "host/types.h"

// --- Running a stage -----------------------------------------------------------------------------

// Plays one special stage (partner 0 Wexly, else Drummlet; stage 0..6; prize nonzero a life,
// 0 an emerald) and fills out with the 8 result bytes. 1 when the stage ran to its end (also
// for a stage above 6 and when the disc has no stage program), 0 when it was abandoned: the
// reset buttons, a quit or an exit to the title.
int ss_special_stage_run(int partner, u32 stage, int prize, ss_result *out);
// The sound set without the CD-audio settings (for the music-swap feature).
int ss_load_sound(void);
// Start-up's one search of the open disc for both console programs, each candidate file read
// once: the game program's tables go to the restore of the game program (as
// init_data_find_game), the stage program's image is kept for the special stages, which then
// search nothing. Call once after the disc is opened. 1 when the game program was found.
int ss_programs_find(void);

// --- Calls up to the runner ----------------------------------------------------------------------
// The special stage's calls up to the runner: ordinary functions dispatched through one table
// of function pointers that app/ fills once at start-up (runner_hooks_install). special/ never
// includes app/; the list is special/ss_up_calls.inc. ss_hook_music_pause and
// ss_hook_goal_jingle (special/ss_runner.h) are the stage's own way to them.
//
// Before the table is filled (a test of the stage alone) every call does nothing and answers 0;
// the first such call warns once. Tests fill the table with their fakes or set answers with
// ss_up_calls_set_answer_for_test.

// The calls, their table (g_ss_up_calls), their ids (SS_UP_CALL_<name>), ss_up_call_name,
// ss_up_call_installed, ss_up_call_ready and the test seams ss_up_calls_set_answer_for_test and
// ss_up_calls_reset_for_test: host/call_list.h says what each does.
#define CALL_LIST_FILE     "special/ss_up_calls.inc"
#define CALL_LIST_STEM     ss_up_call
#define CALL_LIST_ID(name) SS_UP_CALL_##name
#define SS_UP_CALL         CALL_UP
#include "host/call_list.h"
#undef SS_UP_CALL
