// The sound system's lazy start, its live output, and the command and query entries that run
// the driver under the audio lock.
#include "sound/sound_local.h"

#include "disc/disc.h"
#include "host/audio.h"

#include <cstdlib>
#include <cstring>

namespace {

int s_ready;  // the lazy start has run (never cleared but by the test reset)
int s_output; // audio_source is installed in mixer slot 1
void (*s_tap)(const snd_cmd *cmd);

// FNV-1a over bytes [from, to) of a host block (zero past its end).
u32 fnv1a(const u8 *p, u32 len, u32 from, u32 to) {
    u32 h = 0x811C9DC5u;
    for (u32 o = from; o < to; o++) h = (h ^ (o < len ? p[o] : 0u)) * 16777619u;
    return h;
}

// The effect stage recognises the two DSP programs by digests of their step lists, taken here
// from the disc's own program files: the echo program's steps 0-25 and the special stage's
// program's steps 26-71. Without the files no program is recognised.
void take_effect_digests(void) {
    u32 echo_len = 0, bonus_len = 0;
    u8 *echo = disc_read_file("SNDCORE/VELKOKOR.EXB", &echo_len);
    if (!echo) return;
    u8 *bonus = disc_read_file("BONUS/BONUSDSP.EXB", &bonus_len);
    u32 reverb;
    if (bonus) {
        reverb = fnv1a(bonus, bonus_len, 0x210, 0x380);
    } else {
        // The digest of all-zero steps: such a step list is taken as the echo before the
        // reverb test, so this value never matches.
        reverb = fnv1a(nullptr, 0, 0x210, 0x380);
    }
    snd_fx_set_digests(fnv1a(echo, echo_len, 0x140, 0x210), reverb);
    std::free(bonus);
    std::free(echo);
}

void run_locked(const snd_cmd *cmd) {
    platform_audio_lock();
    snd_drv_command(cmd);
    platform_audio_unlock();
}

// A command of up to four parameters, each taken as its low byte.
void wrap(int code, int p1, int p2, int p3, int p4) {
    snd_cmd c = snd_cmd_of(u32(code), u32(p1), u32(p2), u32(p3), u32(p4));
    sound_command(&c);
}

} // namespace

snd_cmd snd_cmd_of(u32 code, u32 p1, u32 p2, u32 p3, u32 p4, u32 p5) {
    snd_cmd c;
    std::memset(&c, 0, sizeof c);
    c.code = u8(code);
    c.p[0] = u8(p1);
    c.p[1] = u8(p2);
    c.p[2] = u8(p3);
    c.p[3] = u8(p4);
    c.p[4] = u8(p5);
    return c;
}

int sound_init(void) {
    if (s_ready) return 1;
    s_ready = 1;
    platform_audio_lock();
    snd_drv_reset();
    platform_audio_unlock();
    disc_add_virtual_resolver(sound_disc_resolver);
    take_effect_digests();
    if (s_output != 1) {
        s_output = 1;
        platform_audio_set_source(AUDIO_SRC_SOUND, audio_source, nullptr);
    }
    return 1;
}

int sound_started(void) {
    return s_ready;
}

int sound_output_on(void) {
    return s_output;
}

void sound_set_output(int on) {
    int want = on ? 1 : 0;
    if (want == s_output) return;
    s_output = want;
    platform_audio_set_source(AUDIO_SRC_SOUND, want ? audio_source : nullptr, nullptr);
}

void sound_shutdown(void) {
    if (!s_ready) return;
    sound_set_output(0);
    platform_audio_lock();
    snd_drv_reset();
    platform_audio_unlock();
}

void sound_command(const snd_cmd *cmd) {
    sound_init();
    if (!cmd) return;
    if (s_tap) s_tap(cmd);
    run_locked(cmd);
}

void sound_set_command_tap_for_test(void (*fn)(const snd_cmd *cmd)) {
    s_tap = fn;
}

void sound_start_seq(int player, int bank, int song, int priority) {
    wrap(SND_CMD_START_SEQ, player, bank, song, priority);
}
void sound_stop_seq(int player) {
    wrap(SND_CMD_STOP_SEQ, player, 0, 0, 0);
}
void sound_pause_seq(int player) {
    wrap(SND_CMD_PAUSE_SEQ, player, 0, 0, 0);
}
void sound_continue_seq(int player) {
    wrap(SND_CMD_CONTINUE_SEQ, player, 0, 0, 0);
}
void sound_seq_volume(int player, int volume, int fade_time) {
    wrap(SND_CMD_SEQ_VOLUME, player, volume, fade_time, 0);
}
void sound_stop_all(void) {
    wrap(SND_CMD_STOP_ALL, 0, 0, 0, 0);
}
void sound_change_map(int n) {
    wrap(SND_CMD_CHANGE_MAP, n, 0, 0, 0);
}
void sound_midi(int player, int kind, int channel, int data1, int data2) {
    wrap(SND_CMD_DIRECT_MIDI, kind & 7, int((u32(player) << 5) | (u32(channel) & 0x1Fu)), data1,
         data2);
}
void sound_total_volume(int level) {
    wrap(SND_CMD_TOTAL_VOLUME, level, 0, 0, 0);
}
void sound_change_effect(int id) {
    wrap(SND_CMD_CHANGE_EFFECT, id, 0, 0, 0);
}
void sound_change_mixer(int bank, int mixer) {
    wrap(SND_CMD_CHANGE_MIXER, bank, mixer, 0, 0);
}

void sound_set_cd_total(int on, int own_level) {
    sound_init();
    platform_audio_lock();
    snd_drv_cd_total(on, own_level);
    platform_audio_unlock();
}

int sound_seq_mode(int player) {
    platform_audio_lock();
    int m = snd_drv_seq_mode(player);
    platform_audio_unlock();
    return m;
}

int sound_voices_active(void) {
    platform_audio_lock();
    int n = snd_drv_active_voices();
    platform_audio_unlock();
    return n;
}

u32 sound_take_errors(void) {
    platform_audio_lock();
    u32 e = snd_drv_errors();
    snd_drv_clear_errors();
    platform_audio_unlock();
    return e;
}

const char *sound_effect_name(void) {
    return snd_fx_name();
}

// The front end's part of the test reset; snd_front.cpp adds the rendering state.
void sound_core_reset_for_test(void) {
    sound_set_output(0);
    s_ready = 0;
    s_tap = nullptr;
}
