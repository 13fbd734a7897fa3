// Movie playback: the disc's opening and ending movies, played in the window with their sound.
#pragma once

#include "disc/avi.h"
#include "host/types.h"

// The picture a movie is placed in.
constexpr int MOVIE_PIC_W = 320;
constexpr int MOVIE_PIC_H = 224;

// Plays movie 0 (the opening), 1 or 2 (the endings) and returns when it ends, START is pressed,
// the program is to quit or an exit to the title is requested. Numbers above 2 give 0 at once;
// a movie not on the disc gives 0 with a message. Otherwise movie_play_io's result.
int movie_play(int n);
// Plays the AVI that rd reads; name is for messages (null shows as "?"). 1 when it ran to its
// end, 0 when stopped early or not playable.
int movie_play_io(const movie_reader *rd, const char *name);
// The disc file of movie n ("SOP.AVI", "SEA.AVI", "SEB.AVI"); null outside 0..2.
const char *movie_file_name(int n);
// Where a frame of w x h is placed in the 320 x 224 picture (may lie partly outside it).
void movie_frame_origin(int w, int h, int *x, int *y);
