// The port hooks the game core calls (interim: the few the CD-music and screen-clear routines
// need, answering as the normal game; the full hook table replaces this file).
#pragma once

#include "host/hooks.h"

// 1 when the sound output is set to mono.
int port_mono(void);
// The game's CD-music events for the older console's music mode (off here: nothing).
void port_pel_music(int kind, int arg);
// The JP jingle flag, a stored flag.
int port_cd_jingle(void);
void port_set_cd_jingle(int flag);
// The map layout whose act assets were loaded last (a stored value; 0 at first).
int port_level_loaded(void);
void port_set_level_loaded(int layout);
