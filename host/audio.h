// The audio device and the WAV writer of the mixed sound.
#pragma once

#include "host/types.h"

// Opens path for the mixed sound of a headless run and writes a WAV header with no data; a
// file that cannot be opened is skipped without a message.
void audio_wav_open(const char *path);
// Opens and starts the default output device (44,100 Hz, signed 16-bit, stereo, 1,024-frame
// blocks) when SDL's audio is up and "mute" is not given; a failure is a warning and the run
// goes on without a device.
void audio_open_device(void);
// Shutdown: rewrites the WAV header with the final length, closes the file and the device.
void audio_close(void);
// The device's callback: fills bytes of 16-bit stereo output.
void audio_callback(void *user, u8 *out, int bytes);
