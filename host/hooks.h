// The runner's game hooks: the points of the translated game that touch the runner's own state
// (whether a game is being played), test options and the port's wide sprites.
#pragma once

#include "host/types.h"

// The title screen is up: no game is being played; a pending exit to the title is honoured.
void port_title_reached(void);
// A new game starts: the options "act" and "emeralds" may set the progress step and the gems;
// returns what the save slot's start gives.
int port_start_progress(void);
// Around the act's sprite building: the objects standing in the widescreen margins.
void port_sprites_begin(void);
void port_sprites_end(void);
