// Event polling and the small flags the game and its modules set for the platform: a game is
// being played, rush mode, the exit to the title, the analog dead zone, the device used last.
#pragma once

// Once a frame, on the main thread: handles every pending event.
void platform_poll_events(void);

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

// The analog dead zone as a percentage of full deflection; 0 or below restores the default.
void platform_set_stick_threshold(int percent);

// The kind of input used last: -1 none yet, 0 keyboard, 1 controller, 2 touch.
int platform_last_device(void);
// 1 when a game controller is connected.
int platform_controller_connected(void);

// Clears every flag (for tests).
void input_reset_for_test(void);
