// Stand-in for the audio device and mixer until sound sources exist: the device plays
// silence, and the WAV file holds a header with no sound.
#include "host/audio.h"

#include "host/file.h"
#include "host/options.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int AUDIO_RATE = 44100;
constexpr int AUDIO_BLOCK = 1024;

SDL_AudioDeviceID s_dev;
FILE *s_wav;
u32 s_wav_frames;

void le16(u8 *p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
void le32(u8 *p, u32 v) {
    le16(p, v);
    le16(p + 2, v >> 16);
}

// Writes the canonical 44-byte header for the frames written so far at the start of the file
// and returns to its end.
void wav_header(void) {
    u8 h[44];
    u32 data = s_wav_frames * 4u;
    std::memcpy(h, "RIFF", 4);
    le32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    le32(h + 16, 16);
    le16(h + 20, 1);
    le16(h + 22, 2);
    le32(h + 24, AUDIO_RATE);
    le32(h + 28, AUDIO_RATE * 4);
    le16(h + 32, 4);
    le16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    le32(h + 40, data);
    std::fseek(s_wav, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, s_wav);
    std::fseek(s_wav, 0, SEEK_END);
}

} // namespace

void audio_wav_open(const char *path) {
    if (!path || s_wav) return;
    s_wav = file_open(path, "wb");
    if (!s_wav) return;
    s_wav_frames = 0;
    wav_header();
}

void audio_callback(void *, u8 *out, int bytes) {
    if (bytes > 0) std::memset(out, 0, static_cast<size_t>(bytes));
}

void audio_open_device(void) {
    if (!SDL_WasInit(SDL_INIT_AUDIO) || platform_arg("mute")) return;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = AUDIO_RATE;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = AUDIO_BLOCK;
    want.callback = audio_callback;
    s_dev = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!s_dev) {
        std::fprintf(stderr, "warning: no audio device: %s\n", SDL_GetError());
        return;
    }
    SDL_PauseAudioDevice(s_dev, 0);
}

void audio_close(void) {
    if (s_wav) {
        wav_header();
        std::fclose(s_wav);
        s_wav = nullptr;
    }
    if (s_dev) {
        SDL_CloseAudioDevice(s_dev);
        s_dev = 0;
    }
}
