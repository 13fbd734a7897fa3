// The older console's cartridge, sound and video as start-up sets them up.
#pragma once

// Remembers the disc's region (0..3).
void pel_set_region(int region);
// Finds, loads and verifies the cartridge image: the option "pelmora_rom", the program's and
// working folder's "assets", then each folder of the null-ended list and its "assets".
// 1 when a cartridge image was loaded.
int pel_rom_open(const char *const *folders);
// With a cartridge image loaded: its sound (mixer source 3) and its frame renderer; without
// one they do nothing.
void pel_audio_init(void);
void pel_gfx_init(void);
