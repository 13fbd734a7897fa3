// Movie playback: the disc's opening and ending movies.
#pragma once

// Plays movie 0 (the opening), 1 or 2 (the endings) and returns when it ends, START is pressed,
// the program is to quit or an exit to the title is requested. Numbers above 2 give 0 at once.
int movie_play(int n);
