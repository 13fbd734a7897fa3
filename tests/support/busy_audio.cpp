// A busy audio device for tests.
#include "tests/support/busy_audio.h"

#include <SDL.h>

#include <cstdlib>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// SDL's disk driver opens NUL for writing without sharing, so two test programs that both
// hold a busy device at once (the Windows stage runs several) would see the second open fail.
// One named mutex over the programs of the session hands NUL to one at a time.
HANDLE s_nul_lock;

void lock_nul(void) {
    if (!s_nul_lock) s_nul_lock = CreateMutexA(nullptr, FALSE, "Local\\brisvane_tests_busy_audio");
    // An abandoned mutex (a program that ended holding it) is ours as well.
    if (s_nul_lock) (void)WaitForSingleObject(s_nul_lock, 120000);
}

void unlock_nul(void) {
    if (s_nul_lock) ReleaseMutex(s_nul_lock);
}

} // namespace
#endif

int busy_audio_init(void) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
#ifdef _WIN32
    lock_nul();
    setenv("SDL_DISKAUDIOFILE", "NUL", 1);
#else
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
#endif
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    const int ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
#ifdef _WIN32
    if (!ok) unlock_nul();
#endif
    return ok;
}

void busy_audio_quit(void) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
#ifdef _WIN32
    unlock_nul();
#endif
}
