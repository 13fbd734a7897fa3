// The movie's sound: audio chunks decoded to 16-bit stereo, resampled to 44,100 Hz into the ring
// shared with the mixer, and the mixer source that plays the ring with the fade-out.
#include "disc/movie_local.h"

#include "disc/dk3.h"
#include "host/audio.h"
#include "host/log.h"
#include "host/platform.h"
#include "host/settings.h"

#include <cstdlib>

namespace {

constexpr u32 SILENCE_MAX = 2048;
constexpr u16 FMT_PCM = 1;
constexpr u16 FMT_DK3 = 0x62;

// Frames written but not yet taken by the mixer, and the write position.
u32 buffered_locked(movie_audio *a, u32 *write) {
    platform_audio_lock();
    *write = a->write_pos;
    const u32 n = a->write_pos - a->read_pos;
    platform_audio_unlock();
    return n;
}

void publish(movie_audio *a, u32 write_pos) {
    platform_audio_lock();
    a->write_pos = write_pos;
    platform_audio_unlock();
}

// Writes n frames of silence after the write position (n <= free).
void silence(movie_player *p, u32 write, u32 n) {
    for (u32 i = 0; i < n; i++) {
        u32 at = ((write + i) & (MOVIE_RING_FRAMES - 1)) * 2;
        p->audio->ring[at] = 0;
        p->audio->ring[at + 1] = 0;
    }
    publish(p->audio, write + n);
}

bool format_ok(const avi_stream *s) {
    if (s->format_tag == FMT_DK3) return s->channels == 2;
    if (s->format_tag == FMT_PCM)
        return (s->bits == 8 || s->bits == 16) && (s->channels == 1 || s->channels == 2);
    return false;
}

// PCM bytes as 16-bit stereo frames: 16-bit little-endian as is, 8-bit unsigned as
// (byte - 128) * 256; a mono sample goes to both channels.
void decode_pcm(const u8 *in, u32 frames, int bits, int channels, s16 *out) {
    for (u32 f = 0; f < frames; f++) {
        s16 v[2] = {0, 0};
        for (int c = 0; c < channels; c++) {
            if (bits == 16) {
                const u8 *b = in + (size_t(f) * channels + c) * 2;
                v[c] = s16(u16(b[0] | b[1] << 8));
            } else {
                v[c] = s16(u16(u16(in[size_t(f) * channels + c]) - 128u) << 8);
            }
        }
        out[f * 2] = v[0];
        out[f * 2 + 1] = channels == 2 ? v[1] : v[0];
    }
}

s16 lerp(s16 prev, s16 cur, u64 frac) {
    const s64 d = s64(cur) - s64(prev);
    return s16(s64(prev) + ((d * s64(frac)) >> 16));
}

// One chunk's decoded frames into the ring at write; the frames written.
u32 resample(movie_player *p, u32 frames, u32 write) {
    s16 *ring = p->audio->ring;
    const s16 *src = p->adec;
    u32 out = 0;
    if (p->step == 0x10000) {
        for (u32 f = 0; f < frames; f++, out++) {
            u32 at = ((write + out) & (MOVIE_RING_FRAMES - 1)) * 2;
            ring[at] = src[f * 2];
            ring[at + 1] = src[f * 2 + 1];
        }
    } else {
        u64 ph = p->phase;
        for (u64 j = ph >> 16; j < frames; j = ph >> 16, out++) {
            s16 pl = j ? src[(j - 1) * 2] : p->prev_l;
            s16 pr = j ? src[(j - 1) * 2 + 1] : p->prev_r;
            u32 at = ((write + out) & (MOVIE_RING_FRAMES - 1)) * 2;
            ring[at] = lerp(pl, src[j * 2], ph & 0xFFFF);
            ring[at + 1] = lerp(pr, src[j * 2 + 1], ph & 0xFFFF);
            ph += p->step;
        }
        p->phase = ph - (u64(frames) << 16);
    }
    p->prev_l = src[(frames - 1) * 2];
    p->prev_r = src[(frames - 1) * 2 + 1];
    return out;
}

// Decodes the next audio chunk into the ring; 0 when it gave nothing (silence is due).
int play_chunk(movie_player *p, u32 write, u32 free) {
    const avi_stream *s = p->astream;
    if (!s || p->next_audio >= p->avi.audio_count) return 0;
    // A chunk that cannot be played is passed over (silence in its place), so that one bad
    // chunk cannot hold up the rest of the movie's sound.
    const avi_entry *e = &p->avi.audio_chunks[p->next_audio++];
    if (avi_read(&p->avi, e, p->chunk) != e->size) return 0;
    if (!format_ok(s)) {
        v3d_warn_once("movie-afmt", "movie: audio format 0x%x (%d ch, %d bits) not supported",
                      unsigned(s->format_tag), int(s->channels), int(s->bits));
        return 0;
    }
    const bool dk3 = s->format_tag == FMT_DK3;
    u32 frames =
        dk3 ? dk3_chunk_frames(p->chunk, e->size) : e->size / (u32(s->bits / 8) * s->channels);
    if (frames == 0) return 0;
    if (frames > p->adec_cap) {
        void *grown = std::realloc(p->adec, size_t(frames) * 2 * sizeof(s16));
        if (!grown) return 0;
        p->adec = static_cast<s16 *>(grown);
        p->adec_cap = frames;
    }
    if (dk3)
        frames = dk3_decode_chunk(p->chunk, e->size, p->adec, frames, nullptr);
    else
        decode_pcm(p->chunk, frames, s->bits, s->channels, p->adec);
    if (frames == 0) return 0;
    if (u64(free) < u64(frames) * 65536 / p->step + 2) return 0; // dropped
    publish(p->audio, write + resample(p, frames, write));
    return 1;
}

} // namespace

u64 movie_resample_step(u32 rate) {
    if (rate == AUDIO_RATE || rate == 0) return 0x10000;
    u64 step = u64(rate) * 65536 / AUDIO_RATE;
    return step ? step : 0x10000;
}

void movie_fill_audio(movie_player *p) {
    for (;;) {
        u32 write;
        const u32 buffered = buffered_locked(p->audio, &write);
        if (buffered >= MOVIE_AHEAD) return;
        const u32 free = MOVIE_RING_FRAMES - buffered;
        if (!play_chunk(p, write, free)) silence(p, write, free < SILENCE_MAX ? free : SILENCE_MAX);
    }
}

void movie_audio_callback(s32 *acc, u32 frames, void *user) {
    movie_audio *a = static_cast<movie_audio *>(user);
    const u32 gain = audio_volume_gain(platform_settings()->music_volume);
    a->last_start = a->read_pos;
    a->last_time = platform_ticks_us();
    a->calls++;
    u32 taken = 0;
    if (a->fade != 0) {
        const u32 avail = a->write_pos - a->read_pos;
        const u32 n = frames < avail ? frames : avail;
        for (; taken < n;) {
            const u32 at = ((a->read_pos + taken) & (MOVIE_RING_FRAMES - 1)) * 2;
            s32 l = a->ring[at], r = a->ring[at + 1];
            if (gain != 65536) {
                l = (l * s32(gain)) >> 16;
                r = (r * s32(gain)) >> 16;
            }
            if (a->fade > 0) {
                l = a->fade * l / MOVIE_FADE;
                r = a->fade * r / MOVIE_FADE;
                a->fade--;
            }
            acc[taken * 2] += l;
            acc[taken * 2 + 1] += r;
            taken++;
            if (a->fade == 0) break;
        }
    }
    a->read_pos += taken;
    a->last_count = taken;
}
