// The game's CD-music calls and sound requests as the older console's songs and effects.
#include "pelmora/pel_local.h"

void pel_port_music(int, int) {}
int pel_music_play(int) {
    return 0;
}
int pel_music_piece(int) {
    return -1;
}
int pel_music_goal(int, int, int) {
    return 0;
}
void pel_music_hold(int) {}
void pel_music_vblank(void) {}
void pel_music_set_calls_for_test(const pel_music_calls *) {}
void pel_music_reset_for_test(void) {}
