// The port's hooks as the game calls them: ordinary functions named as the console
// program's call points, dispatched through one table of function pointers that the port
// layers above the game fill once at start-up (port_hooks_install, pel_hooks_install). The game
// never includes those layers; the list of hooks is game/runtime/port_calls.inc. The runner (app/)
// answers the few that belong to it (runner_hooks_install).
//
// Before the table is filled (a test of game code alone) every hook does nothing and answers 0;
// the first such call warns once. Game tests that need the normal game's answers install the
// port's hooks or set answers with port_calls_set_answer_for_test.
#pragma once

// The hooks, their table (g_port_calls), their ids (PORT_CALL_<name>), port_call_name,
// port_call_installed, port_call_ready and the test seams port_calls_set_answer_for_test and
// port_calls_reset_for_test: host/call_list.h says what each does.
#define CALL_LIST_FILE     "game/runtime/port_calls.inc"
#define CALL_LIST_STEM     port_call
#define CALL_LIST_ID(name) PORT_CALL_##name
#define PORT_HOOK          CALL_UP
#define PEL_HOOK           CALL_UP
#define APP_HOOK           CALL_UP
#include "host/call_list.h"
#undef PORT_HOOK
#undef PEL_HOOK
#undef APP_HOOK

// The kinds of port_pel_music: the game's CD-music events for the older console's music.
enum pel_music_kind {
    PEL_MUSIC_PLAY = 1,     // the argument is the CD track
    PEL_MUSIC_JINGLE = 2,   // the argument is the CD track
    PEL_MUSIC_PLAY_NEW = 3, // play unless that song is already on
    PEL_MUSIC_PAUSE = 4,
    PEL_MUSIC_RESUME = 5,
    PEL_MUSIC_STOP = 6,
    PEL_MUSIC_FADE_OUT = 7,
    PEL_MUSIC_STOP_EFFECTS = 8,
    PEL_MUSIC_TALLY_TICK = 9, // the results tally's tick
};
