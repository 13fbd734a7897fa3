// The game world's routines that other game folders call.
#pragma once

#include "host/types.h"

// Resets the sprite table of the older console's video set-up.
void G_Sprites_InitTable(void);
