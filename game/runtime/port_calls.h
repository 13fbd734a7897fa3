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

#include "host/types.h"

#define PORT_HOOK(ret, name, params, args) ret name params;
#define PEL_HOOK(ret, name, params, args)  ret name params;
#define APP_HOOK(ret, name, params, args)  ret name params;
#include "game/runtime/port_calls.inc"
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

// The table: one pointer per hook, null until installed.
struct port_call_table {
#define PORT_HOOK(ret, name, params, args) ret(*name) params;
#define PEL_HOOK(ret, name, params, args)  ret(*name) params;
#define APP_HOOK(ret, name, params, args)  ret(*name) params;
#include "game/runtime/port_calls.inc"
#undef PORT_HOOK
#undef PEL_HOOK
#undef APP_HOOK
};
extern port_call_table g_port_calls;

// The hooks by number, in list order.
enum port_call_id : u32 {
#define PORT_HOOK(ret, name, params, args) PORT_CALL_##name,
#define PEL_HOOK(ret, name, params, args)  PORT_CALL_##name,
#define APP_HOOK(ret, name, params, args)  PORT_CALL_##name,
#include "game/runtime/port_calls.inc"
#undef PORT_HOOK
#undef PEL_HOOK
#undef APP_HOOK
    PORT_CALL_COUNT
};

// The hook's name, for checks and messages; null for an id past the list.
const char *port_call_name(u32 id);
// 1 when hook id has a function in the table.
int port_call_installed(u32 id);

// --- Test seams --------------------------------------------------------------------------
// From now on the hook called name answers answer (a hook without a result does nothing
// instead) whatever the table holds; 0 when no hook has that name.
int port_calls_set_answer_for_test(const char *name, int answer);
// Forgets the set answers and empties the table.
void port_calls_reset_for_test(void);
