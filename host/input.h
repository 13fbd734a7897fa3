// Event polling and the console pad word: keys, up to eight game controllers, the mouse and
// touch turned into the pad bits of port 0, the SETTINGS overlay's actions and the hot keys;
// and the small flags the game and its modules set for the platform.
#pragma once

#include "host/types.h"

struct _SDL_GameController;
struct SDL_Window;

// The console pad word: 1 = pressed.
enum : u16 {
    PAD_RIGHT = 0x8000,
    PAD_LEFT = 0x4000,
    PAD_DOWN = 0x2000,
    PAD_UP = 0x1000,
    PAD_START = 0x0800,
    PAD_A = 0x0400,
    PAD_C = 0x0200,
    PAD_B = 0x0100,
    PAD_R = 0x0080,
    PAD_X = 0x0040,
    PAD_Y = 0x0020,
    PAD_Z = 0x0010,
    PAD_L = 0x0008,
    PAD_DIRS = 0xF000,
};

constexpr int INPUT_PADS = 8;          // controller slots
constexpr int INPUT_HELD_MAX = 16;     // keys recorded as held
constexpr int SCRIPT_MAX = 4096;       // pairs of the input script
constexpr int SCRIPT_LINE_BYTES = 256; // a longer line of the script is a damaged one
// The largest input script read: SCRIPT_MAX lines of the longest whole line.
constexpr u64 SCRIPT_FILE_BYTES_MAX = u64(SCRIPT_MAX) * SCRIPT_LINE_BYTES;

// Once a frame, on the main thread: handles every pending event, then the per-poll work.
void platform_poll_events(void);

// The pad word of a port: port 0 from keys, controllers, touch and the script; port 1 is never
// connected. 0 while the overlay is open; buttons held when it closed stay hidden until released.
u16 platform_pad_buttons(u32 port);
int platform_pad_connected(int port);
// The raw bits of port 0 (0 for any other port), before the overlay and the hold-off.
u16 pad_raw(u32 port);
// The overlay's four directions held now: bit 0 up, 1 down, 2 left, 3 right.
u32 pad_nav_bits(void);
// The input script's bits for the current frame (option "input").
u16 script_buttons(void);

// A game is being played (set when a game starts, cleared at the title).
void platform_set_in_game(int flag);
int platform_in_game(void);

// Rush mode: while set, pacing and presentation skip their work. Returns flag != 0.
int platform_set_rush(int flag);
int platform_rush(void);

// The exit to the title: requested by the overlay or a test option, honoured by the runner.
void platform_request_exit_to_title(void);
int platform_exit_to_title_pending(void);
void platform_exit_to_title_clear(void);

// The analog dead zone as a percentage of full deflection; 0 or below restores 16384.
void platform_set_stick_threshold(int percent);
int input_stick_dead(void);

// The kind of input used last: -1 none yet, 0 keyboard, 1 controller, 2 touch.
int platform_last_device(void);
// 1 when a game controller is connected.
int platform_controller_connected(void);
// The number of version switches made with L+R.
int platform_pelmora_swaps(void);

// The open controller of a slot (0..7), null when empty.
_SDL_GameController *input_pad(int slot);

// The clock of the capture countdown, the notes and the directional repeat (ns).
u64 input_now_ns(void);

// For the overlay: the directions held now become the held ones (no new press), and the
// buttons held now are hidden from the game until released (the overlay closed).
void input_nav_refresh(void);
void input_hold_now(void);

// --- Test seams --------------------------------------------------------------------------

// The clock of the capture countdown and the directional repeat (ns); null: the real one.
void input_set_clock_for_test(u64 (*now_ns)(void));
// The frame number the input script is read at (null: the platform's frame count).
void input_set_frame_for_test(u32 (*frame)(void));
// The window finger events and the cursor are handled for (null: the presentation's).
void input_set_window_for_test(SDL_Window *win);
// Clears every flag and held key, closes the controllers and forgets the script.
void input_reset_for_test(void);
