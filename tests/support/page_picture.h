// Pictures of the port's title-screen pages: a frame's command list begun as the game begins it
// (system clip and local origin), then shown by the renderer and hashed.
#pragma once

#include "host/types.h"

// Empties the game's command list and appends the system clip (319 x 223) and the local origin.
void page_list_begin(void);
// Copies the game's command list into SPE VRAM with an end command, runs two vertical blanks
// and returns the picture's hash (scene_hash).
u64 page_picture(void);
