// The user's settings: one record of 43 integers that every part of the system reads, the
// settings file "settings.cfg" in the save folder, and how a change reaches the window and the
// devices.
#pragma once

#include "host/options.h"
#include "host/types.h"

#include <cstdio>

constexpr int SETTINGS_KEYS = 18; // key numbers 0..17; the music keys follow
constexpr int MUSIC_PIECES = 25;
constexpr int SETTINGS_ALL_KEYS = SETTINGS_KEYS + MUSIC_PIECES;

// Key numbers (which index the saved mask); the music keys are SETTINGS_KEYS + piece.
enum settings_key {
    SKEY_FILTER = 0,
    SKEY_ASPECT = 1,
    SKEY_FULLSCREEN = 2,
    SKEY_SCALE = 3,
    SKEY_VSYNC = 4,
    SKEY_FPS = 5,
    SKEY_SS_UNLOCKED = 6,
    SKEY_TRUE_ALPHA = 7,
    SKEY_MUSIC_VOLUME = 8,
    SKEY_SFX_VOLUME = 9,
    SKEY_AUDIO_CHANNELS = 10,
    SKEY_HOMING_ALWAYS = 11,
    SKEY_HOMING_IMPROVED = 12,
    SKEY_PELMORA_GRAPHICS = 13,
    SKEY_PELMORA_MUSIC = 14,
    SKEY_PELMORA_SFX = 15,
    SKEY_PELMORA_AUDIO_FILTER = 16,
    SKEY_TOUCH_CONTROLS = 17,
};

// Picture rates (settings_rec::fps).
enum settings_fps {
    SETTINGS_FPS_60 = 0,        // one picture a console frame
    SETTINGS_FPS_120 = 1,       // and one in-between picture half way
    SETTINGS_FPS_UNLIMITED = 2, // in-between pictures as fast as they are shown
};

// Fields in stored order (which is not the key-number order: see set_field).
struct settings_rec {
    s32 aspect;     // 0 4:3, 1 16:9, 2 16:10
    s32 filter;     // 0 none, 1 clean, 2 bilinear, 3 CRT TV, 4 CRT TV flat
    s32 fullscreen; // 0, 1
    s32 scale;      // 1..10: window height 240 x scale
    s32 vsync;
    s32 fps; // settings_fps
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

// Start-up's record: the defaults, the options file's setting keys, unless headless the
// settings file's (remembered as the saved keys), then this run's command-line switches and
// keys; logs the "settings: ..." summary line.
void settings_startup(void);
// The save folder as start-up found it: 1 usable, 0 none (a headless run without "savedir"),
// -1 unusable (start-up's line "settings: ..." said why).
int settings_save_folder_state(void);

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
// The word the settings file holds for a key's value ("clean", "16:9", "3", "unlimited", "1",
// "korvix", ...): the list's first word for a value outside it; null for an unknown key.
const char *settings_word(int key, s32 value);

// The music pieces: the name shown and the key; "" above 24.
const char *platform_music_name(int i);
const char *platform_music_key(int i);

// --- The saved form and the settings file ----------------------------------------------

// The record as it is stored (defaults, options file, settings file and overlay changes; not
// the command line), the keys the settings file holds (one bit per key number), the file's
// path ("" when there is none) and the file's own entries (which hold the bindings too).
const settings_rec *settings_saved(void);
u64 settings_saved_mask(void);
const char *settings_path(void);
const cfg_store *settings_file_store(void);

// A change made in the SETTINGS overlay: sets the live field, applies the change, keeps it in
// the saved form, marks the key saved and writes the settings file.
void settings_set(int key, s32 value);
// The same for n keys at once: one application of the changes and one write of the file.
void settings_set_keys(const int *keys, const s32 *values, int n);
// Changes the live value of one key without applying or saving it (start-up lowering a
// window scale that does not fit the display).
void settings_set_live(int key, s32 value);
// Takes from rec each field whose value the SETTINGS overlay offers for it, leaves the other
// fields as they are, and applies the changes as a change in the overlay would, without
// saving them (the renderer's aspect-cycling test aid uses it).
void platform_apply_settings(const settings_rec *rec);
// Writes the settings file through a temporary file (nothing headless or without a path); a
// failure is warned about once and leaves the old file as it was.
void settings_write(void);
// Applies the difference between before and the live record to the window and the devices.
void settings_changed(const settings_rec *before);

// The path of a file in the save folder: "savedir", else (not headless) SDL's preference
// folder "Brisvane", taking over the older folder "Velko3DKorvixPC" once. 0 when there is no
// save folder or the path does not fit the buffer.
int platform_save_path(const char *name, char *buf, u32 size);

// --- The name of what opens the SETTINGS overlay -----------------------------------------

// The SETTINGS control's binding as the name is made from it.
struct settings_binding_view {
    s32 key;                 // SDL key code; 0 no key
    int pad_inputs;          // 0, 1 or 2 controller inputs
    const char *pad_long[2]; // their long and short labels
    const char *pad_short[2];
};
// The printable name of what opens the overlay, for the kind of input used last; null when
// nothing is bound. short_ok picks the controller inputs' short labels.
const char *platform_settings_name(int short_ok);
// The naming itself: device -1 none, 0 keyboard, 1 controller, 2 touch.
const char *settings_binding_name(const settings_binding_view *b, int short_ok, int device,
                                  int controller_connected, int touch_on);
// A key's printable name ("ENTER", "A", "KP 5", "F1", "KEY 1234" ...), upper case, at most 63
// characters; the arrow keys name themselves with the arrow glyph codes 1 to 4.
void settings_key_display_name(s32 key, char *out, u32 size);
// The same naming fitted to a width in overlay-font pixels (a short name is taken when the
// long one is wider), SDL's own names kept up to sdl_max characters (at most 47).
void key_name_fit(s32 key, int width, u32 sdl_max, char *out, u32 size);

// The controls module supplies the SETTINGS control's binding and writes the saved bindings'
// lines into the settings file. Without them the default binding (F1, the controller's SELECT)
// is named and no binding lines are written.
void settings_set_binding_source(void (*fn)(settings_binding_view *out));
void settings_set_binding_writer(void (*fn)(FILE *f));

// --- Test seams --------------------------------------------------------------------------
// Defaults everywhere, no saved keys, no path, and the save folder worked out anew.
void settings_reset_for_test(void);
// Replaces the live record.
void settings_set_live_for_test(const settings_rec *rec);
