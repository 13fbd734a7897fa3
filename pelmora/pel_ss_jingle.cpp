// The recorded Korvix goal jingles of the older console's special stage: three voices on
// mixer slot 5, started, decayed, held and let go by the runner, ended slowly or quickly.
#include "host/audio.h"
#include "host/settings.h"
#include "pelmora/pel_ss_local.h"
#include "pelmora/pel.h"

namespace {

constexpr int VOICES = 3;
constexpr s64 LEVEL_FULL = s64(1) << 30;
constexpr s64 DECAY_STEP = 0x3FFF2FF5; // about 0.99995 a frame
constexpr s64 LEVEL_GONE = 0xFFFFF;    // about 1/1024 of full
constexpr s32 FADE_SLOW = 22050;
constexpr s32 FADE_QUICK = 441;

struct recording {
    const s16 *pcm; // interleaved stereo
    u32 frames;
};
struct voice {
    s64 pos; // -1 idle
    int decaying;
    s32 fade_left, fade_len; // fading while fade_len is non-zero
    s64 level;
};

// For the process; written on the main thread only under the audio lock.
recording s_rec[VOICES];
voice s_voice[VOICES] = {{-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}};
int s_jingle_held;

void idle(voice *v) {
    v->pos = -1;
    v->decaying = 0;
    v->fade_left = 0;
    v->fade_len = 0;
}

// Frame 0 with no decay or fade; idle without a recording.
void start(int i) {
    voice *v = &s_voice[i];
    idle(v);
    if (s_rec[i].pcm && s_rec[i].frames > 0) v->pos = 0;
}

void clear_decay_fade(voice *v) {
    v->decaying = 0;
    v->fade_left = 0;
    v->fade_len = 0;
}

} // namespace

void pel_ss_jingle_mix(s32 *acc, u32 frames, void *) {
    if (s_jingle_held) return;
    if (s_voice[0].pos < 0 && s_voice[1].pos < 0 && s_voice[2].pos < 0) return;
    const s64 e = audio_volume_gain(platform_settings()->sfx_volume);
    for (int i = 0; i < VOICES; i++) {
        voice *v = &s_voice[i];
        if (v->pos < 0) continue;
        const recording *r = &s_rec[i];
        if (!r->pcm || v->pos >= s64(r->frames)) {
            idle(v);
            continue;
        }
        s64 n = s64(r->frames) - v->pos;
        if (n > s64(frames)) n = frames;
        if (v->fade_len && n > v->fade_left) n = v->fade_left;
        const s16 *p = r->pcm + 2 * v->pos;
        // Unlike the console, both products are taken in 64 bits: a full gain times a level
        // of 2^30, and a level times the decay step, do not fit 32.
        for (s64 k = 0; k < n; k++) {
            s64 g = e;
            if (v->decaying) {
                g = (e * v->level) >> 30;
                v->level = (v->level * DECAY_STEP) >> 30;
            }
            if (v->fade_len) g = g * (v->fade_left - k) / v->fade_len;
            acc[2 * k] += s32((g * p[2 * k]) >> 16);
            acc[2 * k + 1] += s32((g * p[2 * k + 1]) >> 16);
        }
        v->pos += n;
        if (v->fade_len) {
            v->fade_left -= s32(n);
            if (v->fade_left <= 0) {
                idle(v);
                continue;
            }
        }
        if (v->pos >= s64(r->frames) || (v->decaying && v->level <= LEVEL_GONE)) idle(v);
    }
}

void pel_special_korvix_jingle(const s16 *const pcm[3], const u32 frames[3]) {
    int kept = 0;
    platform_audio_lock();
    for (int i = 0; i < VOICES; i++) {
        const bool keep = pcm && frames && pcm[i] && frames[i] > 0;
        s_rec[i].pcm = keep ? pcm[i] : nullptr;
        s_rec[i].frames = keep ? frames[i] : 0;
        kept += keep;
        idle(&s_voice[i]);
    }
    platform_audio_unlock();
    platform_audio_set_source(AUDIO_SRC_JINGLE, kept ? pel_ss_jingle_mix : nullptr, nullptr);
}

void pel_special_jingle_end(int slow) {
    const s32 n = slow ? FADE_SLOW : FADE_QUICK;
    platform_audio_lock();
    for (voice &v : s_voice) {
        if (v.pos < 0) continue;
        if (s_jingle_held) {
            idle(&v);
        } else if (!v.fade_len) {
            v.fade_len = v.fade_left = n;
        } else if (v.fade_len > n) {
            v.fade_left = s32(s64(v.fade_left) * n / v.fade_len);
            v.fade_len = n;
            if (v.fade_left <= 0) idle(&v);
        }
    }
    s_jingle_held = 0;
    platform_audio_unlock();
}

void pel_ss_jingle_part(int part) {
    platform_audio_lock();
    if (part == 1) {
        start(0);
        idle(&s_voice[1]);
        idle(&s_voice[2]);
    } else if (part == 2) {
        voice *v0 = &s_voice[0];
        if (v0->pos >= 0 && !v0->decaying) {
            v0->decaying = 1;
            v0->level = LEVEL_FULL;
        }
        clear_decay_fade(&s_voice[1]);
        start(1);
    } else if (part == 3) {
        start(2);
    }
    s_jingle_held = 0;
    platform_audio_unlock();
}

void pel_ss_jingle_hold(int on) {
    platform_audio_lock();
    s_jingle_held = on != 0;
    platform_audio_unlock();
}

void pel_ss_jingle_probe_for_test(int i, pel_ss_voice_probe *out) {
    const voice &v = s_voice[i % VOICES];
    out->pos = v.pos;
    out->decaying = v.decaying;
    out->fade_left = v.fade_left;
    out->fade_len = v.fade_len;
    out->level = v.level;
}

int pel_ss_jingle_held_for_test(void) {
    return s_jingle_held;
}

void pel_ss_jingle_reset_for_test(void) {
    platform_audio_lock();
    for (int i = 0; i < VOICES; i++) {
        s_rec[i] = {nullptr, 0};
        idle(&s_voice[i]);
        s_voice[i].level = 0;
    }
    s_jingle_held = 0;
    platform_audio_unlock();
    platform_audio_set_source(AUDIO_SRC_JINGLE, nullptr, nullptr);
}
