// Controls and bindings: the named controls, their keys and controller bindings, their text
// forms, the pad bits they give, and the capture of a new binding.
#pragma once

#include "host/options.h"
#include "host/types.h"

struct _SDL_GameController;

constexpr int CTL_COUNT = 14;  // the controls of the INPUT page
constexpr int EXTRA_COUNT = 3; // x, y, z: options and files only
constexpr int PIN_COUNT = 32;  // controller inputs 0 (none) .. 31
constexpr int KEY_SHOWN_MAX = 40;

// Control numbers, in table order (also the INPUT page's row order).
enum {
    CTL_UP = 0,
    CTL_DOWN,
    CTL_LEFT,
    CTL_RIGHT,
    CTL_ANALOG_UP,
    CTL_ANALOG_DOWN,
    CTL_ANALOG_LEFT,
    CTL_ANALOG_RIGHT,
    CTL_JUMP,
    CTL_COIL_RUSH,
    CTL_MENU_BACK,
    CTL_START,
    CTL_SETTINGS,
    CTL_PELMORA_KORVIX,
};

// Controller input numbers used by name elsewhere.
enum {
    PIN_NONE = 0,
    PIN_A = 1,
    PIN_B = 2,
    PIN_X = 3,
    PIN_Y = 4,
    PIN_BACK = 5,
    PIN_DPUP = 12,
    PIN_DPDOWN = 13,
    PIN_DPLEFT = 14,
    PIN_DPRIGHT = 15,
    PIN_LEFTX_NEG = 22,
    PIN_LEFTX_POS = 23,
    PIN_LEFTY_NEG = 24,
    PIN_LEFTY_POS = 25,
    PIN_LEFTTRIGGER = 30,
    PIN_RIGHTTRIGGER = 31,
};

// One binding: a key and a controller binding of one or two inputs pressed together.
struct ctl_binding {
    s32 key; // SDL key code; 0 no key
    u8 in1;  // controller input; 0 no controller binding
    u8 in2;  // a second input held with in1; 0 none; never equal to in1
};

struct ctl_def {
    const char *key;   // option name: "up", ..., "pelmora_korvix"
    const char *label; // "UP", ..., "PELMORA/KORVIX"
    u16 bits;          // pad bits (0 for SETTINGS and PELMORA/KORVIX)
    const char *def_key;
    const char *def_pad;
};

const ctl_def *ctl_def_of(int c);
// The live binding of control c (0..13), null outside.
const ctl_binding *ctl_binding_of(int c);
// The live binding of extra control e (0 x, 1 y, 2 z), null outside.
const ctl_binding *extra_binding_of(int e);
// The copy the settings file is written from, and the masks of what it holds (bit c).
const ctl_binding *ctl_file_binding_of(int c);
u32 ctl_saved_keys(void);
u32 ctl_saved_pads(void);

// Controller text read: 1 when valid (none included), 0 when not; the pair is cleared first.
int parse_pad(const char *text, u8 *in1, u8 *in2);
// Key text read: 1 and the code when known (empty and "none" give 0), 0 when unknown.
int parse_key(const char *text, s32 *key);
// Written text forms: "none", the SDL key name or "0x%X"; "none", "a" or "a+b".
void key_text(s32 key, char *out, u32 size);
void pad_text(u8 in1, u8 in2, char *out, u32 size);
// The SDL game-controller name of input n ("none" for 0 or above 31).
const char *pin_name(int n);

// Start-up: the defaults, the options file, the settings file (marking what it holds), the
// command line, and a log line for each control that differs from its default. Also connects
// the settings file's writer and the SETTINGS control's name to these bindings.
void controls_startup(void);
// Reads the bindings a key-value table holds (the last entry of a key counts); mark: the
// bindings read are written back whenever the settings file is written.
void bindings_from(const cfg_store *store, const char *source, int mark);
// The same keys looked up on the command line.
void bindings_from_cmdline(void);

// Pad bits of a key (0 for key code 0).
u16 key_bits(s32 key);
// 1 when input n is held on that controller (sticks against dead, triggers above 16000).
int pin_held(_SDL_GameController *pad, int n, int dead);
// 1 when control c's controller binding is held on an open controller.
int ctl_held(int c);
// Bit n - 1 for every input n held on any open controller (sticks compared with 16000).
u32 pins_held(void);

// Names on screen, fitted to a width in overlay-font pixels: a key ("-" for none), a
// controller binding ("-" for none). Both return buf.
const char *key_shown(s32 key, int width, char *buf);
const char *pad_shown(const ctl_binding *b, int width, char *buf, u32 size);
// The written text of control c's key (pad 0) or controller binding (pad 1); a buffer reused by
// every call; "none" above 13.
const char *platform_binding(int c, int pad);

// --- The INPUT page's changes ------------------------------------------------------------

// Every control back to its default, marked for the settings file, which is written.
void bindings_reset_default(void);
// Clears control c's key (pad 0) or controller binding (pad 1); 1 when there was one to clear
// (the settings file is then written), 0 when it was empty.
int binding_clear(int c, int pad);

// The capture of a new binding: kind 1 a key, 2 a controller input; 0 none.
void capture_start(int kind, int c, u64 now_ns);
int capture_kind(void);
int capture_control(void);
int capture_left(void); // whole seconds left
// Ends a capture with nothing changed; with note, "NOT CHANGED" is shown.
void capture_cancel(int note);
// A key pressed during a key capture (not a repeat).
void capture_key(s32 key);
// A controller button pressed during a controller capture (input number).
void capture_button(int n);
// Each poll: the countdown, and taking and ending a controller capture.
void capture_poll(u64 now_ns);
// The key that ended the last key capture: its repeats do nothing until it is released.
int capture_swallowed(s32 key);
void capture_key_released(s32 key);

// Forgets every binding and capture (the defaults stay unread until controls_startup).
void controls_reset_for_test(void);
