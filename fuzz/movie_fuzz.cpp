// Fuzz target: the movie player around the AVI reader: the input is played as a movie file,
// headless on a clock that moves only when the pacing ticks, through the sound fill, the
// resampling, the picture decoding and placement and the fade. A run is cut after 20 ticks by
// a quit request (a damaged header can make a movie play for ever, as
// it would until START). One input in four (by its size) plays on a wide display, where each
// new picture is scaled to cover it: the scaling decides nothing on the input and took most of
// a run's time when every input played wide.
#include "disc/movie.h"
#include "disc/movie_local.h"

#include "host/audio.h"
#include "host/controls.h"
#include "host/frame.h"
#include "host/log.h"
#include "host/platform.h"
#include "host/settings.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A third of a second of pacing: each tick scales a picture, which made longer runs the bulk of
// an input's time; the header, the index, the first pictures and the sound fill all come
// within it, and mutated movies mostly end sooner.
constexpr int MAX_TICKS = 20;

u64 s_now = 1000000000ull;
int s_ticks;

u64 fake_now(void) {
    return s_now;
}
void fake_sleep(u32 ms) {
    s_now += u64(ms) * 1000000;
}
int no_window(void) {
    return 0;
}
void no_present(float, int) {}
const present_timing *no_timing(void) {
    static present_timing t = {};
    return &t;
}
void tick(void) {
    s_now += TICK_NS;
    if (++s_ticks == MAX_TICKS) platform_request_quit();
}
const frame_env k_env = {fake_now, fake_sleep, no_window, no_present, no_timing, tick};

// The display of this input: 16:9 for one input in four, else 4:3.
void set_display(size_t size) {
    settings_rec rec = *platform_settings();
    rec.aspect = size % 4 == 0 ? 1 : 0;
    settings_set_live_for_test(&rec);
}

struct input {
    const uint8_t *data;
    size_t size;
};

u32 read_at(void *user, u32 offset, void *buf, u32 len) {
    const input *in = static_cast<const input *>(user);
    if (offset >= in->size) return 0;
    const size_t n = in->size - offset < len ? in->size - offset : len;
    std::memcpy(buf, in->data + offset, n);
    return u32(n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int ready;
    if (!ready) {
        if (!SDL_getenv("SDL_VIDEODRIVER")) SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) std::abort();
        platform_set_modes_for_test(1, 0);
        settings_startup();
        controls_startup();
        ready = 1;
    }
    if (size > 0xFFFFFFF0u) return 0;
    frame_reset_for_test();
    frame_set_env_for_test(&k_env);
    audio_reset_for_test();
    v3d_warn_reset();
    set_display(size);
    s_ticks = 0;
    input in = {data, size};
    const movie_reader rd = {&in, read_at, u32(size)};
    const int r = movie_play_io(&rd, "F.AVI");
    if (r != 0 && r != 1) std::abort();
    if (audio_lock_depth_for_test() != 0) std::abort();
    frame_set_env_for_test(nullptr);
    return 0;
}
