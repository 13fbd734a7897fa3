// Stand-in for event polling until the keyboard, controllers and touch are read: there is no
// event to handle, and the flags the game and its modules set are only kept.
#include "host/input.h"

namespace {

constexpr int STICK_DEAD_DEFAULT = 16384;

int s_in_game;
int s_rush;
int s_exit_to_title;
long long s_stick_dead = STICK_DEAD_DEFAULT; // in stick units of 32,768

} // namespace

void platform_poll_events(void) {}

void platform_set_in_game(int flag) {
    s_in_game = flag != 0;
}
int platform_in_game(void) {
    return s_in_game;
}

int platform_set_rush(int flag) {
    s_rush = flag != 0;
    return s_rush;
}
int platform_rush(void) {
    return s_rush;
}

void platform_request_exit_to_title(void) {
    s_exit_to_title = 1;
}
int platform_exit_to_title_pending(void) {
    return s_exit_to_title;
}
void platform_exit_to_title_clear(void) {
    s_exit_to_title = 0;
}

void platform_set_stick_threshold(int percent) {
    s_stick_dead = percent > 0 ? static_cast<long long>(percent) * 32768 / 100 : STICK_DEAD_DEFAULT;
}

int platform_last_device(void) {
    return -1;
}
int platform_controller_connected(void) {
    return 0;
}

void input_reset_for_test(void) {
    s_in_game = 0;
    s_rush = 0;
    s_exit_to_title = 0;
    s_stick_dead = STICK_DEAD_DEFAULT;
}
