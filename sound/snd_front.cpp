// The sound chip as mixer source 1, rendered in pieces cut at the driver's two timers;
// offline rendering on the caller's thread; loading a driver image for the sound test.
#include "sound/sound_local.h"

#include "host/audio.h"
#include "host/log.h"
#include "host/settings.h"

#include <cstdlib>

namespace {

// Timer B (the sequencer's 2 ms tick) every 88 output frames, timer A (fades, pitch refresh,
// mono check) every 178; the two meet every 7,832 frames.
constexpr int TIMER_B = 88;
constexpr int TIMER_A = 178;

float s_gain = 1.0f; // master gain of the live source, never negative
int s_tb = TIMER_B;  // frames left to the next timer-B tick
int s_ta = TIMER_A;  // frames left to the next timer-A tick

int s_offline;
u8 *s_saved_ram; // sound RAM kept while offline; allocated once, kept for the process
int s_saved_tb, s_saved_ta;
int s_saved_output;

void (*s_trace)(int what, u32 n);

// Renders frames at gain, cutting at the timers; a timer's changes apply from the frame after
// its cut. When both fall due on the same frame timer B runs first.
void render_cut(s32 *acc, u32 frames, float gain) {
    while (frames) {
        u32 n = u32(s_tb < s_ta ? s_tb : s_ta);
        if (n > frames) n = frames;
        snd_synth_render(acc, int(n), gain);
        if (s_trace) s_trace(0, n);
        acc += 2 * n;
        frames -= n;
        s_tb -= int(n);
        s_ta -= int(n);
        if (s_tb == 0) {
            s_tb = TIMER_B;
            if (s_trace) s_trace(1, 0);
            snd_drv_timer_b();
        }
        if (s_ta == 0) {
            s_ta = TIMER_A;
            if (s_trace) s_trace(2, 0);
            snd_drv_timer_a();
        }
    }
}

// The effects volume as a gain: (v / 10) squared, 0 below 0, 1.0 above 10.
float sfx_gain(void) {
    s32 v = platform_settings()->sfx_volume;
    if (v < 0) return 0.0f;
    if (v > 10) return 1.0f;
    float f = float(v) / 10.0f;
    return f * f;
}

} // namespace

void audio_source(s32 *acc, u32 frames, void *) {
    sound_render(acc, frames);
}

void sound_render(s32 *acc, u32 frames) {
    if (!sound_started()) return;
    float g = sfx_gain() * s_gain;
    render_cut(acc, frames, g);
}

void sound_render_raw(s32 *acc, u32 frames) {
    if (!sound_started()) return;
    platform_audio_lock();
    render_cut(acc, frames, 1.0f);
    platform_audio_unlock();
}

void sound_set_master_gain(float gain) {
    platform_audio_lock();
    s_gain = gain < 0.0f ? 0.0f : gain;
    platform_audio_unlock();
}

void sound_offline(int on) {
    sound_init();
    if (on) {
        if (s_offline) return;
        s_offline = 1;
        s_saved_output = sound_output_on();
        sound_set_output(0);
        // Unlike the console, the buffer is had once and kept: a failed allocation would leave
        // nothing to restore and leaving offline mode would wipe the loaded sound set.
        if (!s_saved_ram) {
            s_saved_ram = static_cast<u8 *>(std::malloc(MEM_SND_RAM_SIZE));
            if (!s_saved_ram) v3d_fatal("sound: no memory for the offline copy of sound RAM");
        }
        mem_read(s_saved_ram, MEM_SND_RAM, MEM_SND_RAM_SIZE);
        s_saved_tb = s_tb;
        s_saved_ta = s_ta;
        return;
    }
    if (!s_offline) return;
    s_offline = 0;
    platform_audio_lock();
    mem_write(MEM_SND_RAM, s_saved_ram, MEM_SND_RAM_SIZE);
    memw_note_range(MEM_SND_RAM, MEM_SND_RAM_SIZE);
    snd_drv_detect_profile();
    snd_drv_reset();
    snd_drv_reset_channels();
    snd_drv_clear_errors();
    s_tb = s_saved_tb;
    s_ta = s_saved_ta;
    platform_audio_unlock();
    sound_set_output(s_saved_output);
}

void sound_boot(const u8 *image, u32 image_len, const u8 *maps, u32 maps_len) {
    sound_init();
    platform_audio_lock();
    mem_fill(MEM_SND_RAM, 0, SND_DRV_AREA);
    memw_note_range(MEM_SND_RAM, SND_DRV_AREA);
    if (image && image_len) {
        u32 n = image_len < 40960u ? image_len : 40960u;
        mem_write(MEM_SND_RAM, image, n);
        memw_note_range(MEM_SND_RAM, n);
    }
    if (maps && maps_len) {
        u32 n = maps_len < 4096u ? maps_len : 4096u;
        mem_write(MEM_SND_RAM + SND_MAP_TABLES, maps, n);
        memw_note_range(MEM_SND_RAM + SND_MAP_TABLES, n);
    }
    snd_drv_detect_profile();
    snd_drv_reset();
    platform_audio_unlock();
}

void sound_reset_for_test(void) {
    sound_core_reset_for_test();
    platform_audio_lock();
    snd_drv_detect_profile();
    snd_drv_reset();
    snd_drv_clear_errors();
    g_drv.cd_total = 0;
    g_drv.cd_own = 15;
    s_gain = 1.0f;
    s_tb = TIMER_B;
    s_ta = TIMER_A;
    platform_audio_unlock();
    s_offline = 0;
    s_saved_output = 0;
    s_trace = nullptr;
}

void sound_timers_for_test(int *tb, int *ta) {
    if (tb) *tb = s_tb;
    if (ta) *ta = s_ta;
}

void sound_set_trace_for_test(void (*fn)(int what, u32 n)) {
    s_trace = fn;
}
