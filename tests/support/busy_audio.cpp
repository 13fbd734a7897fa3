// A busy audio device for tests.
#include "tests/support/busy_audio.h"

#include <SDL.h>

#include <cstdlib>

int busy_audio_init(void) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
#ifdef _WIN32
    setenv("SDL_DISKAUDIOFILE", "NUL", 1);
#else
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
#endif
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void busy_audio_quit(void) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
