// The special stage as the runner starts it: the stage run, its mode machine, music and loads.
#pragma once

#include "host/types.h"

// The special stage as the runner starts it: the stage run from its loading to its result,
// its mode machine, its music calls up to the runner, and the loads of the stage's files and
// sound set.

// Nonzero when the option "ss-trace" asks for the stage's trace lines (set at a stage start,
// never cleared).
extern int ss_trace;

// Tells the runner the stage pauses (1) or resumes (0), through the stage's calls up
// (special/ss_up_calls.inc); nothing during a replay.
void ss_hook_music_pause(int on);
// Asks the runner about goal event kind (1 start, 2 arrival, 3 finish), through the stage's
// calls up: its answer (bit 0: the runner played the jingle; bit 1: leave CD audio playing), 0
// during a replay.
int ss_hook_goal_jingle(int kind);

// The stage program's two modes: mode 0 starts mode 1; mode 1 runs the sub-modes (fade in,
// create, warm-up, play, wind-down, restart, end) and answers 1 to go on, 0 at the end.
void Ss_Mode0Start(void);
int Ss_Mode1Main(void);
// The pause overlay, drawn when the pause begins.
void Ss_CallDrawOverlay9F(void);

// Installs the data image and loads the stage's four files; ss_bonus_load_course's answer.
int ss_load_stage(int stage);
// Loads the stage's course, course nodes, background and sprite patterns: 1 when all four
// files were found.
int ss_bonus_load_course(int stage);
// Loads the stage's sound set into the sound chip, with the CD-audio level and pan when flag
// is nonzero: 1 when all six files were found.
int ss_bonus_load_sound(int flag);

// Test seam: called after each pass of the main loop (null: none).
void ss_main_set_pass_hook_for_test(void (*hook)(void));
