// The user's settings: one record of 43 integers that every part of the system reads.
#pragma once

#include "host/options.h"
#include "host/types.h"

constexpr int SETTINGS_KEYS = 18; // key numbers 0..17; the music keys follow
constexpr int MUSIC_PIECES = 25;
constexpr int SETTINGS_ALL_KEYS = SETTINGS_KEYS + MUSIC_PIECES;

// Fields in stored order (which is not the key-number order: see set_field).
struct settings_rec {
    s32 aspect;     // 0 4:3, 1 16:9, 2 16:10
    s32 filter;     // 0 none, 1 clean, 2 bilinear, 3 CRT TV, 4 CRT TV flat
    s32 fullscreen; // 0, 1
    s32 scale;      // 1..10: window height 240 x scale
    s32 vsync;
    s32 fps; // 0 60, 1 120, 2 unlimited pictures a second
    s32 ss_unlocked;
    s32 true_alpha;
    s32 homing_always;
    s32 homing_improved;
    s32 pelmora_graphics; // 0 korvix, 1 pelmora (likewise music and sound effects)
    s32 pelmora_music;
    s32 pelmora_sfx;
    s32 pelmora_audio_filter;
    s32 music_volume;   // 0..10
    s32 sfx_volume;     // 0..10
    s32 audio_channels; // 0 stereo, 1 mono
    s32 touch_controls;
    s32 music[MUSIC_PIECES]; // per piece: 0 unset, 1 pelmora, 2 korvix
};
static_assert(sizeof(settings_rec) == 43 * 4, "the settings record is 43 integers");

// The live record (valid for the whole run).
const settings_rec *platform_settings(void);

// Start-up's record: the defaults, the options file's setting keys, then this run's
// command-line switches and keys; logs the "settings: ..." summary line.
void settings_startup(void);

// The record with every field at its default.
void settings_defaults(settings_rec *rec);
// Applies a store's settings (the last entry of each key) to rec; unknown values are logged
// with the store's name and ignored. Returns one bit per key number that was set.
u64 settings_from(settings_rec *rec, const cfg_store *store, const char *name);
// 1 and the value when text is accepted for that key number, else 0.
int parse_setting(int key, const char *text, s32 *value);
// Truth values: "1", "on", "yes", "true" and "0", "off", "no", "false", any case.
int parse_bool(const char *text, s32 *value);
// The field a key number sets (null for a number outside 0..42).
s32 *set_field(settings_rec *rec, int key);
// The key text of a key number ("filter", ..., "music_title", ...); null outside 0..42.
const char *settings_key_name(int key);

// The music pieces: the name shown and the key; "" above 24.
const char *platform_music_name(int i);
const char *platform_music_key(int i);
