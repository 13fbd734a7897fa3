// The runner's game hooks: the points of the translated game that touch the runner's own state
// (whether a game is being played), test options and two settings, and the player's
// after-images.
#pragma once

#include "host/types.h"

// The title screen is up: no game is being played; a pending exit to the title is honoured.
void port_title_reached(void);
// A new game starts: the options "act" and "emeralds" may set the progress step and the gems;
// returns what the save slot's start gives.
int port_start_progress(void);
// The game's region index from the disc's release: 1 EU, 2 JP, 0 US or unknown.
int port_region(void);
// 1 when the setting homing_always is on and no attract demo plays.
int port_homing_always(void);
// The item a monitor gives: with homing_always on (and no demo), kind 384 becomes 256.
int port_monitor_item(int kind);
// Around the act's sprite building: the objects standing in the widescreen margins.
void port_sprites_begin(void);
void port_sprites_end(void);

// The player's after-images: two faded copies of his current frame at the positions of two
// and four frames ago, appended to sprite_table and drawn as meshes.
// First in the player's sprite building: forgets last frame's after-images.
void port_player_sprites(void);
// Keeps the trail of positions and appends the after-images at the sprite write position;
// returns the byte offset in sprite_table after them.
u32 port_player_trail(void);
// 0x100 (mesh drawing) for a sprite_table byte offset inside this frame's after-images, else 0.
int port_sprite_mesh(u32 offset);
// Writes the pieces of the player's current frame as sprite_table entries at dst, placed from
// (x, y); returns the address after the last one written. Entries stop at the table's end.
u32 hub_player_frame_sprites(u32 dst, u32 x, u32 y);

// Forgets the after-image range (for tests).
void hooks_reset_for_test(void);
