// What the port's files share among themselves: the save slots' binary file layout and the
// region and homing-sound answers that the hooks layer hands to the game.
#pragma once

#include "host/types.h"

// The binary slot file (`slot_file`): 52 bytes, every multi-byte field little-endian.
inline constexpr u32 SLOT_FILE_SIZE = 52;
inline constexpr u8 SLOT_FILE_VERSION = 1;
inline constexpr char SLOT_FILE_MAGIC[4] = {'B', 'R', 'S', 'V'};
inline constexpr u32 SLOT_OFF_MAGIC = 0;     // 4 bytes
inline constexpr u32 SLOT_OFF_VERSION = 4;   // byte
inline constexpr u32 SLOT_OFF_FLAGS = 5;     // byte: SLOT_FLAG_*
inline constexpr u32 SLOT_OFF_PROGRESS = 6;  // byte, clamped 0..255 when written
inline constexpr u32 SLOT_OFF_EMERALDS = 7;  // byte, clamped
inline constexpr u32 SLOT_OFF_LIVES = 8;     // byte, clamped
inline constexpr u32 SLOT_OFF_CONTINUES = 9; // byte, clamped
inline constexpr u32 SLOT_OFF_MEDALS = 10;   // byte, clamped; byte 11 is 0
inline constexpr u32 SLOT_OFF_SCORE = 12;    // u32
inline constexpr u32 SLOT_OFF_PRIZE = 16;    // u32
inline constexpr u32 SLOT_OFF_SAVED = 20;    // s64
inline constexpr u32 SLOT_OFF_TICKS = 28;    // u64
// The extended edition's run state, all 0 for a slot of the normal game:
inline constexpr u32 SLOT_OFF_MEDAL_BITS = 36; // u32: bit i, act index i has all its medals
inline constexpr u32 SLOT_OFF_GEM_BITS = 40;   // byte: bit z, zone z's gem is won
inline constexpr u32 SLOT_OFF_DONE = 41;       // byte
inline constexpr u32 SLOT_OFF_FRONTIER = 42;   // byte, clamped 0..255
inline constexpr u32 SLOT_OFF_CHALLENGES = 43; // byte, clamped 0..255
inline constexpr u32 SLOT_OFF_RUN = 44;        // signed byte, clamped -128..127; byte 45 is 0
inline constexpr u32 SLOT_OFF_BEST = 46;       // u16
inline constexpr u32 SLOT_OFF_CRC = 48;        // u32: CRC-32 of bytes 0..47

inline constexpr u8 SLOT_FLAG_CLEARED = 0x01;
inline constexpr u8 SLOT_FLAG_RP = 0x02;

// --- The region hooks' answers (region.cpp) ------------------------------------------------
int region_level_loaded(void);
void region_set_level_loaded(int v);
int region_quor_logo(int set);
int region_demo_time(int step);
int region_results_abort(int set);
// The title-code step (0..3) of the Japanese release: the step unchanged without a new press
// or for a step above 3; the next step while a code still matches, 10 x the code's number
// when one is complete, else 0.
int region_jp_title_cheat(int step);
// The start zone chosen by a title code (Japanese release, outside the extended edition).
void region_start_zone(void);
void region_menu_abandon(void);

// --- The region sound hooks' answers (region_sound.cpp) ------------------------------------
int region_mono(void);
int region_cd_jingle(void);
void region_set_cd_jingle(int on);
void region_sound_request(int n);
// At the vertical blank: starts the waiting sprite-script request.
void region_sound_request_start(void);

// --- The homing sound's answers (homing_sound.cpp) -----------------------------------------
// The homing attack (1) and the floor zapper (0) play request 66.
void homing_sfx(int on);
// For the code in the first sound request word: bank x 256 + sequence to play instead, or -1.
int homing_pair(int code);
// After zone 2's sound set is loaded: zone 5's homing sound is copied into free sound memory.
void homing_ashen_keep_sounds(void);
