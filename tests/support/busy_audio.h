// An audio device for tests whose thread asks for blocks as fast as it can: SDL's disk driver
// writing to /dev/null (NUL on Windows, held by one test program at a time) without a delay.
#pragma once

// Points SDL's audio at that driver and starts SDL's audio; 0 when it cannot be started.
int busy_audio_init(void);
// Stops SDL's audio again (after the device was closed).
void busy_audio_quit(void);
