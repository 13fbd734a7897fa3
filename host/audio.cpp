// The audio device, the six-source mixer and the WAV writer of headless runs.
#include "host/audio.h"

#include "host/file.h"
#include "host/le_bytes.h"
#include "host/log.h"
#include "host/options.h"
#include "host/settings.h"

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <dlfcn.h>
#endif

namespace {

constexpr u32 WAV_HEADER = 44;
constexpr u32 WAV_TICK_MAX = 800; // frames of one tick (735 or 736) with room to spare
// The header's sizes are 32-bit: the RIFF size 36 + data bytes must still fit.
constexpr u32 WAV_FRAMES_MAX = (0xFFFFFFFFu - 36u) / 4u;
// 44,100 frames a second at 60 / 1.001 ticks a second: 735.735 frames a tick, kept exactly as
// 44,144,100 / 60,000.
constexpr u32 WAV_TICK_NUM = 44144100;
constexpr u32 WAV_TICK_DEN = 60000;

SDL_AudioDeviceID s_dev;

// The slot table. Changed under the audio lock; read by the mixer, which runs under it.
audio_source_fn s_src_fn[AUDIO_SOURCES];
void *s_src_user[AUDIO_SOURCES];

// The accumulator: 2 samples a frame, grown to the largest block asked for, never shrunk.
s32 *s_acc;
u32 s_acc_cap;

std::atomic<int> s_lock_depth{0};

#ifdef __linux__
// The system's sound library (the one SDL's driver loads) writes its own complaints on
// standard error, seven lines of configuration errors when there is no sound card, which a
// player would take for a fault. They are taken instead: counted, the first kept for the one
// line said about them once the device is opened.
std::atomic<int> s_alsa_said{0};
char s_alsa_first[160];

extern "C" void alsa_quiet(const char *file, int line, const char *function, int err,
                           const char *fmt, ...) {
    (void)file;
    (void)line;
    (void)function;
    (void)err;
    if (s_alsa_said.fetch_add(1) != 0 || !fmt) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_alsa_first, sizeof s_alsa_first, fmt, ap);
    va_end(ap);
}
typedef void (*alsa_handler_fn)(const char *, int, const char *, int, const char *, ...);
typedef int (*alsa_set_handler_fn)(alsa_handler_fn);
#endif

FILE *s_wav;
char s_wav_path[1024];
u32 s_wav_frames;
u32 s_wav_rem;
int s_wav_stopped; // full, or a write failed: nothing more is written

// Writes the canonical 44-byte header for the frames written so far at the start of the file
// and returns to its end.
void wav_header(void) {
    u8 h[WAV_HEADER];
    u32 data = s_wav_frames * 4u;
    std::memcpy(h, "RIFF", 4);
    le32_store(h + 4, 36u + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    le32_store(h + 16, 16);
    le16_store(h + 20, 1);
    le16_store(h + 22, 2);
    le32_store(h + 24, AUDIO_RATE);
    le32_store(h + 28, AUDIO_RATE * 4);
    le16_store(h + 32, 4);
    le16_store(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    le32_store(h + 40, data);
    std::fseek(s_wav, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, s_wav);
    std::fseek(s_wav, 0, SEEK_END);
}

// 1 when the accumulator holds at least n samples.
int acc_reserve(u32 n) {
    if (n <= s_acc_cap) return 1;
    void *p = std::realloc(s_acc, size_t(n) * sizeof(s32));
    if (!p) return 0;
    s_acc = static_cast<s32 *>(p);
    s_acc_cap = n;
    return 1;
}

s16 clamp16(s32 v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<s16>(v);
}

} // namespace

void platform_audio_lock(void) {
    s_lock_depth.fetch_add(1, std::memory_order_relaxed);
    if (s_dev) SDL_LockAudioDevice(s_dev);
}

void platform_audio_unlock(void) {
    if (s_dev) SDL_UnlockAudioDevice(s_dev);
    s_lock_depth.fetch_sub(1, std::memory_order_relaxed);
}

void platform_audio_set_source(u32 slot, audio_source_fn fn, void *user) {
    if (slot >= AUDIO_SOURCES) return;
    platform_audio_lock();
    s_src_fn[slot] = fn;
    s_src_user[slot] = fn ? user : nullptr;
    platform_audio_unlock();
}

void audio_callback(void *, u8 *out, int bytes) {
    if (!out || bytes <= 0) return;
    u32 frames = static_cast<u32>(bytes) / 4u;
    u32 n = frames * 2u;
    // The block's odd tail bytes (never asked for by the device) stay silent.
    std::memset(out + n * 2u, 0, static_cast<u32>(bytes) - n * 2u);
    if (!acc_reserve(n)) {
        v3d_warn_once("audio-mix", "audio: no memory to mix %u frames (silence instead)", frames);
        std::memset(out, 0, size_t(n) * 2u);
        return;
    }
    std::memset(s_acc, 0, size_t(n) * sizeof(s32));
    for (u32 i = 0; i < AUDIO_SOURCES; i++)
        if (s_src_fn[i]) s_src_fn[i](s_acc, frames, s_src_user[i]);
    if (platform_settings()->audio_channels) {
        for (u32 f = 0; f < n; f += 2) {
            // Summed in 64 bits so that loud sources cannot overflow; halved towards zero.
            s32 m = static_cast<s32>((s64(s_acc[f]) + s64(s_acc[f + 1])) / 2);
            s_acc[f] = m;
            s_acc[f + 1] = m;
        }
    }
    for (u32 i = 0; i < n; i++) le16_store(out + 2 * i, static_cast<u16>(clamp16(s_acc[i])));
}

u32 audio_volume_gain(int setting) {
    if (setting < 0) return 0;
    if (setting > 10) return 0x10000;
    float f = static_cast<float>(setting) / 10.0f;
    return static_cast<u32>(f * f * 65536.0f + 0.5f);
}

int audio_wav_open(const char *path) {
    if (!path || s_wav) return 1;
    s_wav = file_open(path, "wb");
    // Unlike the console, a sound file that was asked for and cannot be had stops the run:
    // a test run would otherwise go on and look as if it had written one.
    if (!s_wav) {
        v3d_log("error: cannot write the WAV file %s: %s", path, std::strerror(errno));
        return 0;
    }
    std::snprintf(s_wav_path, sizeof s_wav_path, "%s", path);
    s_wav_frames = 0;
    s_wav_rem = 0;
    s_wav_stopped = 0;
    wav_header();
    return 1;
}

void wav_tick(void) {
    if (!s_wav || s_wav_stopped) return;
    u32 sum = s_wav_rem + WAV_TICK_NUM;
    u32 n = sum / WAV_TICK_DEN;
    // The header's sizes are 32-bit: the file stops growing before they would wrap, so that
    // its header always describes what it holds.
    if (n > WAV_FRAMES_MAX - s_wav_frames) {
        v3d_warn_once("wav-full",
                      "audio: %s has reached the largest size a WAV header can describe; no more "
                      "sound is written to it",
                      s_wav_path);
        s_wav_stopped = 1;
        return;
    }
    s_wav_rem = sum % WAV_TICK_DEN;
    u8 buf[WAV_TICK_MAX * 4];
    // With "audio" as well, the device's thread mixes too: the lock keeps the two apart.
    platform_audio_lock();
    audio_callback(nullptr, buf, static_cast<int>(n * 4));
    platform_audio_unlock();
    size_t done = std::fwrite(buf, 4, n, s_wav);
    s_wav_frames += static_cast<u32>(done);
    if (done != n) {
        v3d_warn_once("wav-write", "audio: cannot write %s; no more sound is written to it",
                      s_wav_path);
        s_wav_stopped = 1;
    }
}

void audio_quiet_library(void) {
#ifdef __linux__
    // Loaded here first, it is the same library SDL's driver loads later, and it stays loaded.
    void *lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    void *set = dlsym(lib, "snd_lib_error_set_handler");
    if (set) reinterpret_cast<alsa_set_handler_fn>(set)(alsa_quiet);
#endif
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
#ifdef __linux__
    const int said = s_alsa_said.load();
    if (said)
        v3d_log("audio: %d %s of the sound library %s not shown%s", said,
                said == 1 ? "message" : "messages", said == 1 ? "is" : "are",
                std::strstr(s_alsa_first, "card") ? ": it found no sound card" : "");
#endif
    if (!s_dev) {
        v3d_log("warning: no audio device: %s", SDL_GetError());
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

int audio_lock_depth_for_test(void) {
    return s_lock_depth.load(std::memory_order_relaxed);
}

void audio_wav_set_frames_for_test(u32 frames) {
    s_wav_frames = frames;
}

void audio_reset_for_test(void) {
    platform_audio_lock();
    for (u32 i = 0; i < AUDIO_SOURCES; i++) {
        s_src_fn[i] = nullptr;
        s_src_user[i] = nullptr;
    }
    platform_audio_unlock();
    s_wav_frames = 0;
    s_wav_rem = 0;
    s_wav_stopped = 0;
}
