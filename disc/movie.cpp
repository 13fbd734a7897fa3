// Stand-in for movie playback until it is built: no movie is shown.
#include "disc/movie.h"

#include "host/log.h"

int movie_play(int n) {
    if (n < 0 || n > 2) return 0;
    v3d_warn_once("standin:movie_play", "movie: playback is not built yet (movies are skipped)");
    return 0;
}
