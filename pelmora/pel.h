// The older console's cartridge, sound and video as the rest of the system sees them: the
// cartridge image, the choice between the two versions' graphics, music and sound effects, and
// the lock of the user's swap between them.
#pragma once

#include "host/types.h"

// --- Cartridge image ---------------------------------------------------------------------

// Remembers the disc's region (0 unknown, 1 US, 2 EU, 3 JP).
void pel_set_region(int region);
// Finds, loads and verifies the cartridge image: the option "pelmora_rom", the program's and
// working folder's "assets", then each folder of the null-ended list and its "assets".
// 1 when a cartridge image was loaded.
int pel_rom_open(const char *const *folders);
// 1 while a verified cartridge image is loaded: every feature of the older console asks first.
int pel_rom_present(void);
// The accepted file's path ("" before one is accepted).
const char *pel_rom_path(void);
// 1 when the disc is the EU or JP release: the title screen shows its other-region variant.
int pel_title_pal(void);

// --- Which version plays what (every answer is 0, the Korvix version, without an image) ----

constexpr int PEL_MUSIC_PIECES = 25; // music pieces 0 (title) to 24 (credits)

int pel_graphics(void);
int pel_sfx(void);
// Whether music piece 0..24 plays in the older console's version: its override when set, else
// the music setting (also for a piece outside 0..24).
int pel_music_of(int piece);

// --- The swap lock: a count of the screens that exist in one version only ----------------

// Counts a lock (on non-zero) or an unlock (never below 0) and locks the user's swap exactly
// while the count is above 0, telling the platform on every call. Returns the platform's
// answer (1 locked, 0 unlocked).
int pel_lock(int on);
// A special stage of either version starts (1) or ends (0): the count moves once per change.
void pel_set_special_stage(int on);
int pel_in_special_stage(void);
// The exit to the title: no lock, no special stage, the swap unlocked.
void pel_lock_reset(void);

// The game's hooks for these: the lock around its boot logos (the same as pel_lock), and
// whether to leave out a step of its own because the older console's version does it (kind 1
// a bridge-drawing step, 3 a background fade at the frame end: the graphics; kind 2 starting
// a Korvix sound effect: the sound effects; any other kind 0). The game reaches them through
// its hooks port_pel_lock and port_pel_skip, which pel_hooks_install points here.
int pel_port_lock(int on);
int pel_port_skip(int kind);

// --- Sound and video set-up ----------------------------------------------------------------

// With a cartridge image loaded: its sound (mixer source 3) and its frame renderer; without
// one they do nothing.
void pel_audio_init(void);
void pel_gfx_init(void);

// --- The older look of the running game --------------------------------------------------

// The runner's query whether the extended edition's rules apply (null: never).
void pel_gfx_rp(int (*query)(void));
// The exit to the title: no picture-load wait, no act-out hold, no pending height-map swap.
void pel_gfx_reset(void);
// Once a frame from the frame hook: swaps the act's changed floor cells when the look changed.
void pel_gfx_frame(void);
// A VRAM transfer of the port's wide-screen sprite pass (object slot, words, source, VRAM
// destination), matched to cartridge art like the game's own.
void pel_gfx_upload(u32 slot, u32 words, u32 src, u32 dst);
// Art of the port's own objects: game address, length of the game's data in bytes, host art
// in the older console's tile form (length / 2 bytes). Returns the count after the call (at
// most 16; a zero length or a full list adds nothing).
int pel_gfx_art_add(u32 addr, u32 length, const u8 *art);
void pel_gfx_art_clear(void);
// The results screen's state at a new act (a stand-in until that screen exists).
void pel_results_reset(void);
