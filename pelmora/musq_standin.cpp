// Stand-ins for the music driver's sequencer until it is built: no track and no song moves.
#include "pelmora/musq_local.h"

int musq_fm_track(pel_musq *) {
    return 0;
}

int musq_song_update(pel_musq *) {
    return 0;
}
