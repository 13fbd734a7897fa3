// Movie playback: opens a movie's AVI, runs the playback loop at the 59.94 Hz tick with the
// pictures following the sound the mixer has played, and closes it with a short fade-out.
#include "disc/movie.h"
#include "disc/movie_local.h"

#include "disc/disc.h"
#include "disc/disc_local.h"
#include "host/audio.h"
#include "host/input.h"
#include "host/log.h"
#include "host/platform.h"

#include <SDL.h>

#include <cstdlib>

namespace {

constexpr int DECODES_PER_PASS = 8;
constexpr u64 VBLANK_AFTER_US = 250000; // no mixer call for this long: the ticks drive
constexpr u64 FADE_WAIT_US = 100000;
constexpr u64 TICK_FRAMES = 735; // 1/60 s at 44,100 Hz

const char *const k_files[3] = {"SOP.AVI", "SEA.AVI", "SEB.AVI"};

movie_read_watch s_read_watch;

// A movie file of the disc as the player reads it. Once the AVI's lists are read, the movie
// data is read ahead on the disc's threads (disc_read_ahead): the video and sound chunks are
// read in file order, the one stream a little behind the other, whose hunks the reader still
// holds. A read outside the movie data (a seek elsewhere) ends the read ahead, its threads
// joined; what every read returns and logs is that of the serial reader.
struct disc_movie {
    disc_file *f;
    u32 from, to; // the movie data's bytes while it is read ahead
    int ahead;
};

void stream_stop(void *user) {
    disc_movie *m = static_cast<disc_movie *>(user);
    if (!m->ahead) return;
    disc_read_ahead_stop();
    m->ahead = 0;
}

// The reads that follow take bytes [from, to) of the file, in order but for the lag between
// the streams.
void stream_start(void *user, u32 from, u32 to) {
    disc_movie *m = static_cast<disc_movie *>(user);
    stream_stop(m);
    const u32 size = disc_fsize(m->f);
    if (to > size) to = size;
    if (m->f->bytes || from >= to) return;
    const u32 first = m->f->first_sector + from / DISC_SECTOR_BYTES;
    const u32 last = m->f->first_sector + (to - 1) / DISC_SECTOR_BYTES;
    disc_read_ahead(first, last - first + 1);
    m->from = from;
    m->to = to;
    m->ahead = 1;
}

u32 disc_read_at(void *user, u32 offset, void *buf, u32 len) {
    disc_movie *m = static_cast<disc_movie *>(user);
    if (m->ahead && (offset < m->from || offset - m->from >= m->to - m->from)) stream_stop(m);
    const u64 t0 = s_read_watch ? SDL_GetPerformanceCounter() : 0;
    disc_fseek(m->f, offset);
    const u32 n = disc_fread(m->f, buf, len);
    if (s_read_watch) {
        const u64 ticks = SDL_GetPerformanceCounter() - t0;
        s_read_watch(offset, static_cast<const u8 *>(buf), len, n,
                     ticks * 1000000000ull / SDL_GetPerformanceFrequency());
    }
    return n;
}

// What a player reading from the disc does around its reads.
struct stream_calls {
    void (*start)(void *user, u32 from, u32 to);
    void (*stop)(void *user);
};
const stream_calls k_disc_stream = {stream_start, stream_stop};

void player_free(movie_player *p) {
    avi_close(&p->avi);
    tm1_destroy(p->dec);
    std::free(p->chunk);
    std::free(p->picture);
    std::free(p->frame);
    std::free(p->wide);
    movie_scale_release();
    std::free(p->adec);
    std::free(p->audio);
    std::free(p);
}

// The video frame due at clock position R (44,100 Hz frames).
u64 frame_at(const movie_player *p, u64 R) {
    const avi_stream &v = p->avi.streams[p->avi.video];
    if (v.rate && v.scale) return R * v.rate / (u64(v.scale) * AUDIO_RATE);
    return R * u64(p->avi.fps) / AUDIO_RATE;
}

// The clock from the mixer's figures: the read position at its last call plus the part of that
// call's frames that the time since then accounts for.
void audio_estimate(movie_player *p, u32 calls, u32 start, u32 count, u64 t, u64 now) {
    if (calls == 0) return;
    u64 played = t < now ? (now - t) * AUDIO_RATE / 1000000 : 0;
    if (played > count) played = count;
    const u64 c = u64(start) + played;
    if (c > p->clock) p->clock = c;
}

void advance_clock(movie_player *p) {
    platform_audio_lock();
    const u32 start = p->audio->last_start, count = p->audio->last_count;
    const u64 t = p->audio->last_time;
    const u32 calls = p->audio->calls;
    platform_audio_unlock();
    const u64 now = platform_ticks_us();
    if (calls != p->calls_seen) {
        p->calls_seen = calls;
        p->vblank = 0;
        p->change_time = now;
        audio_estimate(p, calls, start, count, t, now);
    } else if (p->vblank || now - p->change_time > VBLANK_AFTER_US) {
        p->vblank = 1;
        p->clock += TICK_FRAMES;
    } else {
        audio_estimate(p, calls, start, count, t, now);
    }
}

// Reads video chunk k; 1 with its bytes in the chunk buffer, 0 when empty or cut short.
int read_video(movie_player *p, u32 k) {
    const avi_entry *e = &p->avi.video_chunks[k];
    return e->size != 0 && avi_read(&p->avi, e, p->chunk) == e->size;
}

int fade_left(movie_audio *a) {
    platform_audio_lock();
    int f = a->fade;
    platform_audio_unlock();
    return f;
}

int play(const movie_reader *rd, const char *name, const stream_calls *stream);

} // namespace

const char *movie_file_name(int n) {
    return n >= 0 && n <= 2 ? k_files[n] : nullptr;
}

int movie_play(int n) {
    const char *name = movie_file_name(n);
    if (!name) return 0;
    disc_file *f = disc_fopen(name);
    if (!f) {
        v3d_log("movie: %s is not on the disc", name);
        return 0;
    }
    disc_movie m = {f, 0, 0, 0};
    movie_reader rd = {&m, disc_read_at, disc_fsize(f)};
    int r = play(&rd, name, &k_disc_stream);
    stream_stop(&m);
    disc_fclose(f);
    return r;
}

int movie_play_io(const movie_reader *rd, const char *name) {
    return play(rd, name, nullptr);
}

void movie_read_watch_for_test(movie_read_watch fn) {
    s_read_watch = fn;
}

namespace {

// Plays the AVI that rd reads; stream, when given, hears where the movie data lies once the
// lists are read, and that the reads are over before the player's end.
int play(const movie_reader *rd, const char *name, const stream_calls *stream) {
    if (!name) name = "?";
    movie_player *p = static_cast<movie_player *>(std::calloc(1, sizeof(movie_player)));
    movie_audio *a = static_cast<movie_audio *>(std::calloc(1, sizeof(movie_audio)));
    if (!p || !a) {
        std::free(p);
        std::free(a);
        return 0;
    }
    p->name = name;
    p->audio = a;
    a->fade = -1;
    const int code = avi_open(&p->avi, rd);
    if (code != AVI_OK || p->avi.video < 0 || p->avi.video_count == 0) {
        v3d_log("movie: %s: not a playable AVI (%d)", name, code);
        player_free(p);
        return 0;
    }
    if (p->avi.audio >= 0 && p->avi.audio_count > 0) p->astream = &p->avi.streams[p->avi.audio];
    p->dec = tm1_create();
    p->chunk = static_cast<u8 *>(std::malloc(size_t(p->avi.largest) + 64));
    p->picture = static_cast<u32 *>(std::malloc(size_t(MOVIE_PIC_W) * MOVIE_PIC_H * sizeof(u32)));
    if (!p->dec || !p->chunk || !p->picture) {
        player_free(p);
        return 0;
    }
    p->step = movie_resample_step(p->astream ? p->astream->sample_rate : AUDIO_RATE);

    const avi_stream &vs = p->avi.streams[p->avi.video];
    const u32 nchunks = p->avi.video_count;
    v3d_log("movie: %s: %dx%d %d fps, %d frames, audio %s %u Hz", name, vs.width, vs.height,
            p->avi.fps, int(nchunks), p->astream ? "on" : "off",
            p->astream ? p->astream->sample_rate : 0u);

    if (stream) stream->start(rd->user, p->avi.movi_offset, p->avi.movi_end);
    movie_clear_picture(p);
    movie_present(p);
    movie_fill_audio(p);
    if (read_video(p, 0) && tm1_decode(p->dec, p->chunk, p->avi.video_chunks[0].size) > 0)
        movie_draw_frame(p);
    platform_audio_set_source(AUDIO_SRC_MOVIE, movie_audio_callback, a);
    movie_present(p);
    const u64 t0 = platform_ticks_us();
    p->change_time = t0;

    u32 i = 0, k = 1, drawn = 0, late = 0, bad = 0;
    int result = 0;
    for (;;) {
        platform_poll_events();
        if (platform_should_quit() || platform_exit_to_title_pending()) break;
        if (platform_pad_buttons(0) & PAD_START) break;
        movie_fill_audio(p);
        advance_clock(p);
        const u64 n = frame_at(p, p->clock);
        // A chunk is taken once the clock reaches the frame before it.
        for (int d = 0; d < DECODES_PER_PASS && k < nchunks && n >= i; d++, i++, k++) {
            if (!read_video(p, k)) continue;
            const int rc = tm1_decode(p->dec, p->chunk, p->avi.video_chunks[k].size);
            if (rc > 0) {
                if (n < u64(i) + 2) {
                    movie_draw_frame(p);
                    drawn++;
                } else {
                    late++;
                }
            } else if (rc < 0) {
                if (bad++ == 0)
                    v3d_warn_once("movie-tm1", "movie: %s: frame %d: TrueMotion error %d", name,
                                  int(k), rc);
            }
        }
        if (n < i || k < nchunks) {
            movie_present(p);
            platform_pace();
            continue;
        }
        result = 1;
        break;
    }

    platform_audio_lock();
    if (a->calls > 0) a->fade = MOVIE_FADE;
    platform_audio_unlock();
    const u64 fade_t = platform_ticks_us();
    while (fade_left(a) > 0 && platform_ticks_us() - fade_t < FADE_WAIT_US) {
        platform_pace();
        platform_poll_events();
    }
    platform_audio_set_source(AUDIO_SRC_MOVIE, nullptr, nullptr);
    if (stream) stream->stop(rd->user);
    v3d_log("movie: %s %s after %.2f s: %u of %d chunks, %u pictures drawn, %u late, %u bad; %s "
            "clock",
            name, result ? "ended" : "stopped", double(platform_ticks_us() - t0) / 1e6, i + 1,
            int(nchunks), drawn, late, bad, p->vblank ? "V-blank" : "audio");
    movie_clear_picture(p);
    movie_present(p);
    player_free(p);
    return result;
}

} // namespace
