// The runner: starts the translated game program, runs the special stage or the movie it asks
// for through the hand-over block, and starts the game program again, which resumes from its
// saved state; the same re-entry serves the exit to the title. It sits at the top, so it calls
// every layer itself (through the table app/runner_calls.inc makes, which tests may change).
#pragma once

#include "host/hub.h"
#include "host/types.h"

// The runner's calls, one pointer per line of app/runner_calls.inc, and the test seam
// runner_calls_for_test: the table, to change (a null call does nothing and answers 0; a
// missing stage runner counts as a stage played to its end).
#define CALL_LIST_FILE  "app/runner_calls.inc"
#define CALL_LIST_TABLE runner_calls
#define RUN_CALL        CALL_DOWN
#include "host/call_list.h"
#undef RUN_CALL

// The analog dead zone, in percent of full deflection, while the console's special stage runs.
constexpr int RUNNER_SS_STICK_THRESHOLD = 25;

// Installs the runner's answers to the game's calls up (port_calls.inc's APP_HOOK lines) and to
// the special stage's (special/ss_up_calls.inc).
void runner_hooks_install(void);

// The last step of start-up; never returns.
[[noreturn]] void runner_run(void);

// Resets the port's extras and starts the game program again from its beginning.
[[noreturn]] void exit_to_title(void);
// Once a frame, from platform_vsync: the exit to the title, the port features' frame work and
// the test options "threads-cycle" (first), "special-at" and "pokes" (frame,address,value[,bytes]
// entries).
void frame_hook(void);

// The runner's answers to the special stage's calls up: pause or resume the older console's
// music, and the goal jingle (its low two bits tell the stage how the music goes on).
void ss_music_pause(int on);
int ss_goal_jingle(int part, int prize, int quota);

// A game is being played: set at a new game, cleared at the title and the exit to the title.
void runner_set_in_game(int flag);
int runner_in_game(void);
// The extended-edition query as the runner hands it on (0 without the port features).
int runner_rp_on(void);

// The game's calls up that the runner answers: the title is up (no game is being played, a
// pending exit to the title is honoured); a new game starts (the options "act" and "emeralds"
// may set the progress step and the gems; returns what the save slot's start gives); around
// the act's sprite building (the objects standing in the widescreen margins).
void runner_title_reached(void);
int runner_start_progress(void);
void runner_sprites_begin(void);
void runner_sprites_end(void);

// --- Test seams --------------------------------------------------------------------------
// Empties the call table (real: 0) or puts the real functions back (real: 1), and forgets the
// re-entry point, the flags and the options read once.
void runner_reset_for_test(int real);
