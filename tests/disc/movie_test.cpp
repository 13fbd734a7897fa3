// Movie player: whole movies played headless on the audio and on the V-blank clock with their
// sound checked in the mixer's output, stopping by START, quit and exit to the title, refusals,
// the mixer source and its fade, frame placement and the wide picture.
#include "disc/movie.h"
#include "disc/movie_local.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "disc/disc.h"
#include "disc/disc_local.h"
#include "disc/dk3.h"
#include "disc/chd.h"
#include "disc/tm1.h"
#include "host/audio.h"
#include "host/controls.h"
#include "host/frame.h"
#include "host/input.h"
#include "host/log.h"
#include "host/options.h"
#include "host/settings.h"
#include "tests/support/avi_writer.h"
#include "tests/support/busy_audio.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/fuzz_seed.h"
#include "tests/support/input_rig.h"
#include "tests/support/subprocess.h"
#include "tests/support/tm1_enc.h"

namespace {

typedef std::vector<u8> bytes;

// A clock that moves only when the pacing starts a tick (or sleeps), so runs are exact.
std::atomic<u64> s_now{1000000000ull};
std::atomic<int> s_passes{0};
int s_seeds;
u64 fake_now(void) {
    return s_now.load();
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
    s_passes++;
}
const frame_env k_env = {fake_now, fake_sleep, no_window, no_present, no_timing, tick};

struct frame_s16 {
    s16 l, r;
    bool operator==(const frame_s16 &o) const { return l == o.l && r == o.r; }
};

class Movie : public ::testing::Test {
  protected:
    scratch_dir dir{"movie"};
    void SetUp() override {
        input_rig_sdl();
        input_rig_reset();
        platform_set_modes_for_test(1, 0);
        testing::internal::CaptureStderr();
        settings_startup();
        controls_startup();
        testing::internal::GetCapturedStderr();
        frame_set_env_for_test(&k_env);
        audio_reset_for_test();
        v3d_warn_reset();
        s_passes = 0;
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        platform_exit_to_title_clear();
        frame_set_env_for_test(nullptr);
        input_rig_reset();
        audio_reset_for_test();
    }
    // Plays the bytes with the mixer writing to a WAV file when wav is set; the log in *log.
    int play(const bytes &file, bool wav, std::string *log, std::vector<frame_s16> *out = nullptr) {
        const std::string path = dir / "mix.wav";
        if (wav) audio_wav_open(path.c_str());
        // Every movie played is a fuzz input of the player (the small ones).
        fuzz_seed_write("movie", "movie-" + std::to_string(s_seeds++), file, 48 * 1024);
        movie_reader rd = avi_memory_reader(&file);
        testing::internal::CaptureStderr();
        int r = movie_play_io(&rd, "T.AVI");
        *log = testing::internal::GetCapturedStderr();
        if (wav) {
            audio_close();
            std::string w = read_text_file(path);
            EXPECT_GE(w.size(), 44u);
            if (out && w.size() > 44) {
                out->resize((w.size() - 44) / 4);
                std::memcpy(out->data(), w.data() + 44, out->size() * 4);
            }
        }
        return r;
    }
};

const u32 k_video_frames = 30;

bytes tm1_frame(int w = 64, int h = 48) {
    tm1_enc_params p;
    p.width = w;
    p.height = h;
    tm1_encoder e;
    return e.frame(p);
}

// The source sound of the movie as 16-bit stereo frames, after the format's own decoding.
std::vector<frame_s16> source_sound(const avi_layout &s, const std::vector<avi_chunk> &chunks) {
    std::vector<frame_s16> src;
    if (s.format_tag == 0x62) {
        for (const avi_chunk &c : chunks) {
            if (!c.audio) continue;
            u32 n = dk3_chunk_frames(c.data.data(), u32(c.data.size()));
            std::vector<s16> d(size_t(n) * 2);
            n = dk3_decode_chunk(c.data.data(), u32(c.data.size()), d.data(), n, nullptr);
            for (u32 i = 0; i < n; i++) src.push_back({d[i * 2], d[i * 2 + 1]});
        }
        return src;
    }
    u32 total = 0;
    for (const avi_chunk &c : chunks)
        if (c.audio) total += u32(c.data.size()) / (s.bits / 8u * s.channels);
    for (u32 f = 0; f < total; f++) {
        s16 l = avi_tone(f, 0), r = s.channels == 2 ? avi_tone(f, 1) : l;
        if (s.bits == 8) {
            l = s16(u16(l) & 0xFF00);
            r = s16(u16(r) & 0xFF00);
        }
        src.push_back({l, r});
    }
    return src;
}

// The whole source resampled to 44,100 Hz as one stream: output o lies between source frames
// j - 1 and j, j = (o * step) >> 16 (frame -1 is silence).
std::vector<frame_s16> resampled(const std::vector<frame_s16> &src, u32 rate) {
    const u64 step = rate == 44100 ? 0x10000 : u64(rate) * 65536 / 44100;
    std::vector<frame_s16> out;
    for (u64 o = 0;; o++) {
        const u64 pos = o * step, j = pos >> 16;
        if (j >= src.size()) break;
        if (step == 0x10000) {
            out.push_back(src[j]);
            continue;
        }
        const frame_s16 prev = j ? src[j - 1] : frame_s16{0, 0};
        const s64 f = s64(pos & 0xFFFF);
        out.push_back({s16(prev.l + (((s64(src[j].l) - prev.l) * f) >> 16)),
                       s16(prev.r + (((s64(src[j].r) - prev.r) * f) >> 16))});
    }
    return out;
}

std::vector<avi_chunk> dk3_movie(const avi_layout &s, const bytes &video, u32 per_frame) {
    std::vector<avi_chunk> chunks;
    u32 f = 0;
    for (u32 i = 0; i < k_video_frames; i++) {
        avi_chunk v;
        v.data = video;
        chunks.push_back(v);
        std::vector<s16> st;
        for (u32 k = 0; k < per_frame; k++, f++) {
            st.push_back(avi_tone(f, 0));
            st.push_back(avi_tone(f, 1));
        }
        avi_chunk a;
        a.audio = true;
        a.data = dk3_encode_block(st.data(), per_frame);
        chunks.push_back(a);
    }
    (void)s;
    return chunks;
}

TEST_F(Movie, PlaysOnTheAudioClockWithItsSoundThroughTheMixer) {
    struct fmt {
        const char *what;
        u16 tag, channels, bits;
        u32 rate;
    };
    const fmt fmts[] = {
        {"PCM 16-bit stereo 22,050 Hz", 1, 2, 16, 22050},
        {"PCM 8-bit mono 22,050 Hz", 1, 1, 8, 22050},
        {"PCM 16-bit stereo 44,100 Hz", 1, 2, 16, 44100},
        {"PCM 16-bit mono 32,000 Hz", 1, 1, 16, 32000},
        {"DK3 22,050 Hz", 0x62, 2, 4, 22050},
    };
    const bytes video = tm1_frame();
    for (const fmt &f : fmts) {
        SCOPED_TRACE(f.what);
        SetUp();
        avi_layout s;
        s.audio = true;
        s.format_tag = f.tag;
        s.channels = f.channels;
        s.bits = f.bits;
        s.sample_rate = f.rate;
        const u32 per_frame = f.rate / 15;
        std::vector<avi_chunk> chunks =
            f.tag == 0x62 ? dk3_movie(s, video, per_frame)
                          : avi_simple_movie(s, int(k_video_frames), video, per_frame);
        const std::vector<frame_s16> want = resampled(source_sound(s, chunks), f.rate);
        ASSERT_GT(want.size(), 85000u);
        std::string log;
        std::vector<frame_s16> mix;
        ASSERT_EQ(play(avi_build(s, chunks), true, &log, &mix), 1) << log;

        EXPECT_NE(log.find("movie: T.AVI: 64x48 15 fps, 30 frames, audio on " +
                           std::to_string(f.rate) + " Hz"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("movie: T.AVI ended after"), std::string::npos) << log;
        EXPECT_NE(log.find("30 of 30 chunks, 29 pictures drawn, 0 late, 0 bad; audio clock"),
                  std::string::npos)
            << log;
        // The last picture is due at frame 29 of 15 a second: 85,260 output frames; one tick of
        // the mixer is 735 frames.
        EXPECT_GE(s_passes.load(), 116);
        EXPECT_LE(s_passes.load(), 120);

        // The mixer's output is the resampled sound up to the stop, then the 441-frame fade,
        // then silence.
        size_t stop = 0;
        while (stop < mix.size() && stop < want.size() && mix[stop] == want[stop]) stop++;
        ASSERT_GE(stop, 85260u);
        ASSERT_LT(stop + 441, mix.size());
        // The fade's first frame is at full level, so the first difference is one frame later.
        const size_t fade_at = stop - 1;
        for (int t = 0; t < 441; t++) {
            const frame_s16 w = want[fade_at + size_t(t)];
            const frame_s16 g = mix[fade_at + size_t(t)];
            ASSERT_EQ(g.l, (441 - t) * w.l / 441) << t;
            ASSERT_EQ(g.r, (441 - t) * w.r / 441) << t;
        }
        for (size_t i = fade_at + 441; i < mix.size(); i++)
            ASSERT_EQ(mix[i], (frame_s16{0, 0})) << i;
    }
}

TEST_F(Movie, WithoutMixerCallsTheVblankClockTakesOverAfter250ms) {
    // Audio in the file but no device and no WAV writer: the mixer never calls.
    avi_layout s;
    s.audio = true;
    const bytes file = avi_build(s, avi_simple_movie(s, int(k_video_frames), tm1_frame(), 1470));
    std::string log;
    ASSERT_EQ(play(file, false, &log), 1) << log;
    EXPECT_NE(log.find("30 of 30 chunks, 29 pictures drawn, 0 late, 0 bad; V-blank clock"),
              std::string::npos)
        << log;
    // 15 ticks (250.2 ms) at clock 0, then 735 frames a tick up to frame 85,260: 116 passes,
    // the last of which ends the movie without a tick.
    EXPECT_EQ(s_passes.load(), 15 + 115);

    // A movie without sound runs the same way; its log says so.
    s.audio = false;
    SetUp();
    ASSERT_EQ(
        play(avi_build(s, avi_simple_movie(s, int(k_video_frames), tm1_frame(), 0)), false, &log),
        1);
    EXPECT_NE(log.find("30 frames, audio off 0 Hz"), std::string::npos) << log;
    EXPECT_NE(log.find("V-blank clock"), std::string::npos) << log;
}

TEST_F(Movie, StopsForStartQuitAndExitToTitle) {
    avi_layout s;
    s.audio = true;
    const bytes file = avi_build(s, avi_simple_movie(s, int(k_video_frames), tm1_frame(), 1470));
    struct stop_case {
        const char *what;
        void (*arrange)(void);
    };
    const stop_case cases[] = {
        {"START held",
         [] {
             SDL_Event e = {};
             e.type = SDL_KEYDOWN;
             e.key.state = SDL_PRESSED;
             e.key.keysym.sym = SDLK_RETURN;
             SDL_PushEvent(&e);
         }},
        {"quit", [] { platform_request_quit(); }},
        {"exit to title", [] { platform_request_exit_to_title(); }},
    };
    for (const stop_case &c : cases) {
        SetUp();
        c.arrange();
        std::string log;
        std::vector<frame_s16> mix;
        EXPECT_EQ(play(file, true, &log, &mix), 0) << c.what;
        EXPECT_NE(log.find("movie: T.AVI stopped after 0.00 s: 1 of 30 chunks, 0 pictures drawn"),
                  std::string::npos)
            << c.what << ": " << log;
        // Stopped before the mixer ever called: no fade is waited for.
        EXPECT_EQ(s_passes.load(), 0) << c.what;
        EXPECT_EQ(audio_lock_depth_for_test(), 0);
        TearDown();
    }
    // START pressed half way stops at once, with the fade.
    SetUp();
    std::string log;
    std::vector<frame_s16> mix;
    struct later {
        static void press(void) {
            if (s_passes.load() == 40) {
                SDL_Event e = {};
                e.type = SDL_KEYDOWN;
                e.key.state = SDL_PRESSED;
                e.key.keysym.sym = SDLK_RETURN;
                SDL_PushEvent(&e);
            }
            tick();
        }
    };
    const frame_env env = {fake_now, fake_sleep, no_window, no_present, no_timing, later::press};
    frame_set_env_for_test(&env);
    EXPECT_EQ(play(file, true, &log, &mix), 0);
    // 41 ticks played, one more for the fade: 42 x 16.683 ms.
    EXPECT_NE(log.find("stopped after 0.70 s"), std::string::npos) << log;
    EXPECT_EQ(s_passes.load(), 42);
}

TEST_F(Movie, PlaysByNumberFromTheDiscAndRefusesWhatItCannotPlay) {
    avi_layout s;
    s.audio = true;
    bytes no_video;
    {
        avi_layout a = s;
        a.video = false;
        no_video = avi_build(a, {});
    }
    const bytes no_chunks = avi_build(s, {});
    struct refusal {
        const char *what;
        bytes file;
        const char *msg;
    };
    const refusal cases[] = {
        {"not RIFF", bytes(64, 'x'), "movie: T.AVI: not a playable AVI (-5)"},
        {"empty", {}, "movie: T.AVI: not a playable AVI (-3)"},
        {"no video stream", no_video, "movie: T.AVI: not a playable AVI (0)"},
        {"no video chunks", no_chunks, "movie: T.AVI: not a playable AVI (0)"},
    };
    for (const refusal &c : cases) {
        std::string log;
        EXPECT_EQ(play(c.file, false, &log), 0) << c.what;
        EXPECT_NE(log.find(c.msg), std::string::npos) << c.what << ": " << log;
        EXPECT_EQ(s_passes.load(), 0);
    }

    // By number: above 2 nothing at all; without a disc the file is missing.
    testing::internal::CaptureStderr();
    EXPECT_EQ(movie_play(3), 0);
    EXPECT_EQ(movie_play(-1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(movie_play(1), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("movie: SEA.AVI is not on the disc"),
              std::string::npos);
    // A movie the disc holds is read through a disc file (here a virtual one).
    struct vmovie {
        static u8 *resolve(const char *path, u32 *len) {
            if (std::strcmp(path, "SEB.AVI") != 0) return nullptr;
            avi_layout a;
            a.audio = true;
            const bytes b = avi_build(a, avi_simple_movie(a, 4, tm1_frame(), 1470));
            u8 *out = static_cast<u8 *>(std::malloc(b.size()));
            std::memcpy(out, b.data(), b.size());
            *len = u32(b.size());
            return out;
        }
    };
    vfile_reset_for_test();
    disc_add_virtual_resolver(vmovie::resolve);
    testing::internal::CaptureStderr();
    EXPECT_EQ(movie_play(2), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("movie: SEB.AVI ended after"), std::string::npos) << log;
    EXPECT_NE(log.find("4 of 4 chunks, 3 pictures drawn"), std::string::npos) << log;
    vfile_reset_for_test();

    const char *names[] = {"SOP.AVI", "SEA.AVI", "SEB.AVI"};
    for (int n = 0; n < 3; n++) EXPECT_STREQ(movie_file_name(n), names[n]);
    EXPECT_EQ(movie_file_name(3), nullptr);
}

TEST_F(Movie, BadVideoAndSoundAreWarnedOnceAndPlayOn) {
    // Every third video chunk is damaged, and the sound is in a format not supported.
    avi_layout s;
    s.audio = true;
    s.format_tag = 0x55;
    std::vector<avi_chunk> chunks;
    for (u32 v = 0; v < k_video_frames; v++) {
        avi_chunk c;
        c.data = v % 3 == 2 ? bytes(4, 0x01) : tm1_frame(); // first byte below 16: an error
        chunks.push_back(c);
        avi_chunk a;
        a.audio = true;
        a.data = bytes(2940, 0x40);
        chunks.push_back(a);
    }
    std::string log;
    std::vector<frame_s16> mix;
    ASSERT_EQ(play(avi_build(s, chunks), true, &log, &mix), 1) << log;
    EXPECT_NE(log.find("warning: movie: T.AVI: frame 2: TrueMotion error -1"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("frame 5: TrueMotion"), std::string::npos) << "warned once";
    EXPECT_NE(log.find("warning: movie: audio format 0x55 (2 ch, 16 bits) not supported"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("30 of 30 chunks, 19 pictures drawn, 0 late, 10 bad; audio clock"),
              std::string::npos)
        << log;
    for (const frame_s16 &f : mix) ASSERT_EQ(f, (frame_s16{0, 0}));
    EXPECT_GT(mix.size(), 85000u) << "the clock ran on the silence the mixer took";

    // Sound that ends before the video: the rest plays on silence on the audio clock.
    SetUp();
    avi_layout p;
    p.audio = true;
    std::vector<avi_chunk> shortsound = avi_simple_movie(p, int(k_video_frames), tm1_frame(), 1470);
    for (size_t i = 20; i < shortsound.size();)
        if (shortsound[i].audio)
            shortsound.erase(shortsound.begin() + std::ptrdiff_t(i));
        else
            i++;
    ASSERT_EQ(play(avi_build(p, shortsound), true, &log, &mix), 1) << log;
    EXPECT_NE(log.find("30 of 30 chunks, 29 pictures drawn, 0 late, 0 bad; audio clock"),
              std::string::npos)
        << log;
}

// Mixer calls, counted by a source in a slot after the movie's: each one follows a call of the
// movie's source in the same block.
std::atomic<u32> s_mixes{0};
void count_mix(s32 *, u32, void *) {
    s_mixes++;
}

// The fake clock jumps a whole tick at once while the device thread runs in real time, so
// without a wait the player would see the V-blank fall-back's 250 ms pass in a few real
// milliseconds. This tick first waits for the device's next mixer call, at most 10 s in all.
std::chrono::steady_clock::duration s_mix_wait;
bool s_no_mix;
void tick_after_mix(void) {
    const u32 seen = s_mixes.load();
    const auto t0 = std::chrono::steady_clock::now();
    while (!s_no_mix && s_mixes.load() == seen) {
        if (s_mix_wait + (std::chrono::steady_clock::now() - t0) > std::chrono::seconds(10))
            s_no_mix = true;
        else
            SDL_Delay(1);
    }
    s_mix_wait += std::chrono::steady_clock::now() - t0;
    tick();
}

TEST_F(Movie, DeviceThreadDrivesTheClock) {
    // A device that asks for blocks as fast as it can: the pictures race along with the sound
    // consumed, late chunks are decoded without being drawn, and nothing is left installed.
    if (!busy_audio_init()) GTEST_SKIP() << "no SDL audio";
    platform_set_modes_for_test(0, 0);
    s_mixes = 0;
    s_mix_wait = {};
    s_no_mix = false;
    const frame_env env = {fake_now, fake_sleep, no_window, no_present, no_timing, tick_after_mix};
    frame_set_env_for_test(&env);
    platform_audio_set_source(AUDIO_SRC_PELMORA, count_mix, nullptr);
    audio_open_device();
    avi_layout s;
    s.audio = true;
    const bytes file = avi_build(s, avi_simple_movie(s, int(k_video_frames), tm1_frame(), 1470));
    // Every tick follows a mixer call, so the audio clock holds to the end.
    std::string log;
    EXPECT_EQ(play(file, false, &log), 1) << log;
    EXPECT_FALSE(s_no_mix) << "the device made no mixer call for 10 s";
    EXPECT_NE(log.find("30 of 30 chunks"), std::string::npos) << log;
    EXPECT_NE(log.find("; audio clock"), std::string::npos) << log;
    EXPECT_GT(s_passes.load(), 0);
    platform_audio_set_source(AUDIO_SRC_PELMORA, nullptr, nullptr);
    audio_close();
    busy_audio_quit();
}

// ---- movies from a compressed disc, read ahead ----

// One read of the player's: where, what it asked for and got, and its bytes' FNV-1a hash.
struct movie_read {
    u32 offset, len, got;
    u64 hash;
    bool operator==(const movie_read &o) const {
        return offset == o.offset && len == o.len && got == o.got && hash == o.hash;
    }
};
struct read_rig {
    std::vector<movie_read> reads;
    u32 stop_after = 0;        // asks for the exit to the title after this many reads (0: never)
    u32 ahead_seen = 0;        // reads during which the disc's reader decoded ahead
    std::vector<int> ahead_at; // per read: whether it did
};
read_rig *s_rig;

void watch_read(u32 offset, const u8 *buf, u32 len, u32 got, u64) {
    u64 h = 1469598103934665603ull;
    for (u32 i = 0; i < got; i++) h = (h ^ buf[i]) * 1099511628211ull;
    s_rig->reads.push_back({offset, len, got, h});
    // A mark after each read, so that the logs show at which read each message came.
    std::fprintf(stderr, "[read %u]\n", unsigned(s_rig->reads.size()));
    disc_lock();
    s_rig->ahead_at.push_back(chd_reader_ahead_running(&disc_game_reader()->chd));
    s_rig->ahead_seen += s_rig->ahead_at.back();
    disc_unlock();
    if (s_rig->reads.size() == s_rig->stop_after) platform_request_exit_to_title();
}

// A movie of 40 frames of 160 x 112, each its own, with 16-bit stereo sound at 22,050 Hz. Making
// its frames is most of a case's time, so it is no longer than the early stop after 40 reads and
// a damaged middle past that stop need.
bytes disc_movie_file(void) {
    return avi_tm1_movie(160, 112, 40);
}

// The movie with a copy of its last video chunk after the index, outside the movie data, and the
// index pointing there; where the copy's data begins in *outside.
bytes with_chunk_outside(bytes b, u32 *outside) {
    auto find = [&](const char *tag, bool last) {
        size_t at = std::string::npos;
        for (size_t i = 0; i + 4 <= b.size(); i++)
            if (!std::memcmp(&b[i], tag, 4)) {
                at = i;
                if (!last) break;
            }
        return at;
    };
    const size_t movi = find("movi", false), idx = find("idx1", true);
    size_t entry = std::string::npos;
    for (size_t e = idx + 8; e + 16 <= idx + 8 + le32_load(&b[idx + 4]); e += 16)
        if (!std::memcmp(&b[e], "00dc", 4)) entry = e;
    const u32 size = le32_load(&b[entry + 12]);
    const bytes data(b.begin() + std::ptrdiff_t(movi + le32_load(&b[entry + 8]) + 8),
                     b.begin() + std::ptrdiff_t(movi + le32_load(&b[entry + 8]) + 8 + size));
    if (b.size() & 1) b.push_back(0);
    const u32 at = u32(b.size());
    auto put32 = [&](size_t where, u32 v) {
        for (int k = 0; k < 4; k++) b[where + size_t(k)] = u8(v >> (8 * k));
    };
    b.insert(b.end(), {'0', '0', 'd', 'c', 0, 0, 0, 0});
    put32(at + 4, size);
    b.insert(b.end(), data.begin(), data.end());
    put32(entry + 8, at - u32(movi));
    *outside = at + 8;
    return b;
}

// Damages the image's hunk that holds the sector of the file at `at` of its bytes (its stored
// bytes flipped) and opens the disc again: "" or what went wrong.
std::string damage_hunk_at(const std::string &chd, const char *path, u32 at) {
    u32 lba = 0, size = 0;
    if (!disc_file_location(path, &lba, &size)) return "no such file";
    const u32 fad = disc_data_start_fad() + lba + at / DISC_SECTOR_BYTES;
    s64 frame = -1;
    for (u32 i = 0; i < g_disc_img->nsegs; i++) {
        const disc_segment &sg = g_disc_img->segs[i];
        if (sg.first_frame >= 0 && fad >= sg.first_fad && fad - sg.first_fad < sg.count)
            frame = sg.first_frame + (fad - sg.first_fad);
    }
    if (frame < 0) return "the place is not stored";
    chd_track_list list;
    char msg[200], name[8] = "";
    const int n = chd_open(chd.c_str(), &list, msg, sizeof msg);
    if (n < 0) return msg;
    u64 off = 0;
    u32 len = 0;
    chd_hunk_info(n, u32(frame / list.frames_per_hunk), name, sizeof name, &off, &len);
    chd_close(n);
    disc_close();
    std::string b = read_text_file(chd);
    if (len == 0 || off + len > b.size()) return std::string("no stored hunk (") + name + ")";
    for (u32 k = len / 4; k < len; k += 97) b[off + k] ^= 0x5A;
    if (!write_text_file(chd, b)) return "cannot write the image";
    return disc_open(chd.c_str()) == 1 ? "" : "the damaged image does not open";
}

// A movie played from a compressed disc with its data decoded ahead on 2, 4 and 8 threads
// against the serial reader: the same reads with the same bytes, the same log with every
// message at the same read (a damaged hunk in the movie data among them), whole and stopped
// early, and with a read outside the movie data; the threads run during the reads and are gone
// when the movie ends. Each part is a test of its own, on its own disc, so that the parts run at
// the same time.
struct compressed_part {
    const char *name;
    int outside;    // a read outside the movie data
    int damaged;    // a damaged hunk in the movie's middle
    u32 stop_after; // stopped after this many reads, 0 for whole
};
const compressed_part k_compressed_parts[] = {
    {"a_chunk_outside_the_movie_data", 1, 0, 0},  {"intact_whole", 0, 0, 0},
    {"intact_stopped_after_40_reads", 0, 0, 40},  {"damaged_whole", 0, 1, 0},
    {"damaged_stopped_after_40_reads", 0, 1, 40},
};
class MovieCompressed : public Movie, public ::testing::WithParamInterface<compressed_part> {};

TEST_P(MovieCompressed, DiscReadsAsTheSerialReaderDoes) {
    if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";
    const compressed_part &part = GetParam();
    const bytes movie = disc_movie_file();
    u32 outside = 0;
    const bytes wayward = with_chunk_outside(movie, &outside);
    ASSERT_TRUE(disc_fixture_write_tree(dir / "src",
                                        {{"SOP.AVI", std::string(movie.begin(), movie.end())},
                                         {"SEA.AVI", std::string(wayward.begin(), wayward.end())},
                                         {"AFTER.BIN", disc_fixture_bytes(60000, 3)}}));
    std::string err;
    const std::string chd =
        disc_fixture_make(dir / "disc.chd", dir / "src", {"--codec", "cdlz,cdzl"}, &err);
    ASSERT_FALSE(chd.empty()) << err;
    ASSERT_EQ(disc_open(chd.c_str()), 1);
    // The 320 x 224 picture alone: no wide picture to scale for every frame.
    settings_rec rec = *platform_settings();
    rec.aspect = 0;
    settings_set_live_for_test(&rec);

    struct run {
        int result;
        std::string log;
        read_rig rig;
    };
    auto play_on = [&](const char *threads, u32 stop_after, int number = 0) {
        char arg0[] = "test", arg1[32];
        std::snprintf(arg1, sizeof arg1, "--threads=%s", threads);
        char *argv[] = {arg0, arg1, nullptr};
        options_set_args(2, argv);
        img_damage_reset_for_test();
        chd_failures_reset_for_test();
        v3d_warn_reset();
        platform_exit_to_title_clear();
        run r;
        r.rig.stop_after = stop_after;
        s_rig = &r.rig;
        movie_read_watch_for_test(watch_read);
        testing::internal::CaptureStderr();
        r.result = movie_play(number);
        r.log = testing::internal::GetCapturedStderr();
        movie_read_watch_for_test(nullptr);
        s_rig = nullptr;
        options_set_args(0, nullptr);
        platform_exit_to_title_clear();
        EXPECT_FALSE(chd_reader_ahead_running(&disc_game_reader()->chd));
        return r;
    };
    // The log but for the time the movie took.
    auto steps_of = [](const std::string &log) {
        std::string out;
        for (size_t at = 0; at < log.size();) {
            size_t end = log.find('\n', at);
            if (end == std::string::npos) end = log.size();
            std::string line = log.substr(at, end - at);
            const size_t t = line.find(" after ");
            if (t != std::string::npos) line = line.substr(0, t) + line.substr(line.find(':', t));
            out += line + "\n";
            at = end + 1;
        }
        return out;
    };
    auto expect_same = [&](const run &serial, const run &ahead) {
        EXPECT_EQ(ahead.result, serial.result);
        ASSERT_EQ(ahead.rig.reads.size(), serial.rig.reads.size());
        for (size_t i = 0; i < serial.rig.reads.size(); i++)
            ASSERT_TRUE(ahead.rig.reads[i] == serial.rig.reads[i]) << "read " << i;
        EXPECT_EQ(steps_of(ahead.log), steps_of(serial.log));
    };
    // A read outside the movie data (the last picture's chunk lies past the index) ends the
    // read ahead, its threads joined: the reads from there on are serial.
    if (part.outside) {
        const run serial = play_on("1", 0, 1);
        EXPECT_EQ(serial.result, 1) << serial.log;
        const run ahead = play_on("4", 0, 1);
        expect_same(serial, ahead);
        size_t k = 0;
        while (k < ahead.rig.reads.size() && ahead.rig.reads[k].offset != outside) k++;
        ASSERT_LT(k, ahead.rig.reads.size());
        ASSERT_GT(k, 0u);
        EXPECT_EQ(ahead.rig.ahead_at[k - 1], 1);
        for (size_t j = k; j < ahead.rig.reads.size(); j++)
            EXPECT_EQ(ahead.rig.ahead_at[j], 0) << j;
    } else {
        const bool damaged = part.damaged != 0;
        if (damaged) {
            ASSERT_EQ(damage_hunk_at(chd, "SOP.AVI", u32(movie.size() / 2)), "");
        }
        const u32 stop_after = part.stop_after;
        const run serial = play_on("1", stop_after);
        EXPECT_EQ(serial.result, stop_after ? 0 : 1) << serial.log;
        EXPECT_EQ(serial.rig.ahead_seen, 0u);
        ASSERT_GE(serial.rig.reads.size(), stop_after ? stop_after : 60u);
        // The damaged hunk lies in the movie's middle, past the early stop.
        if (damaged && !stop_after) {
            EXPECT_NE(serial.log.find("damaged"), std::string::npos) << serial.log;
        }
        for (const char *t : {"2", "4", "8"}) {
            SCOPED_TRACE(std::string("threads ") + t);
            const run ahead = play_on(t, stop_after);
            expect_same(serial, ahead);
            // Up to the damaged hunk: the reads after it are serial.
            if (damaged && !stop_after) {
                EXPECT_GT(ahead.rig.ahead_seen, 10u);
                EXPECT_LT(ahead.rig.ahead_seen, ahead.rig.reads.size() - 10);
            } else {
                EXPECT_GT(ahead.rig.ahead_seen, ahead.rig.reads.size() / 2);
            }
        }
    }
    disc_close();
    settings_reset_for_test();
}

INSTANTIATE_TEST_SUITE_P(Parts, MovieCompressed, ::testing::ValuesIn(k_compressed_parts),
                         [](const ::testing::TestParamInfo<compressed_part> &i) {
                             return std::string(i.param.name);
                         });

// ---- the mixer source ----

struct ring_rig {
    movie_audio *a = static_cast<movie_audio *>(std::calloc(1, sizeof(movie_audio)));
    ~ring_rig() { std::free(a); }
    void put(u32 n, s16 l, s16 r) {
        for (u32 i = 0; i < n; i++) {
            u32 at = ((a->write_pos + i) & (MOVIE_RING_FRAMES - 1)) * 2;
            a->ring[at] = l;
            a->ring[at + 1] = r;
        }
        a->write_pos += n;
    }
};

TEST_F(Movie, MixerSourceTakesWhatIsBufferedWithGainAndFade) {
    ring_rig g;
    g.a->fade = -1;
    g.a->read_pos = g.a->write_pos = 65530; // across the ring's end
    g.put(100, 20000, -20000);
    std::vector<s32> acc(2 * 300, 7);
    movie_audio_callback(acc.data(), 300, g.a);
    EXPECT_EQ(g.a->calls, 1u);
    EXPECT_EQ(g.a->last_start, 65530u);
    EXPECT_EQ(g.a->last_count, 100u) << "no more than is buffered";
    EXPECT_EQ(g.a->read_pos, 65630u);
    EXPECT_EQ(acc[0], 20007);
    EXPECT_EQ(acc[199], -19993);
    EXPECT_EQ(acc[200], 7) << "added, never overwritten, and nothing past the buffered frames";

    // The music volume's gain: (v / 10)^2 in 16.16, arithmetic shift for negative samples.
    struct vol {
        int v;
        s32 l, r;
    };
    const vol vols[] = {
        {10, 20000, -20001}, {5, 5000, -5001}, {0, 0, 0}, {-3, 0, 0}, {11, 20000, -20001}};
    for (const vol &v : vols) {
        settings_rec rec = *platform_settings();
        rec.music_volume = v.v;
        settings_set_live_for_test(&rec);
        g.put(1, 20000, -20001);
        s32 one[2] = {0, 0};
        movie_audio_callback(one, 1, g.a);
        EXPECT_EQ(one[0], v.l) << v.v;
        EXPECT_EQ(one[1], v.r) << v.v;
    }
    settings_reset_for_test();

    // The fade: 441 frames from full level down, truncating toward zero, then nothing more.
    g.put(1000, 441, -441);
    g.a->fade = MOVIE_FADE;
    std::vector<s32> f(2 * 1000, 0);
    movie_audio_callback(f.data(), 400, g.a);
    movie_audio_callback(f.data() + 800, 600, g.a);
    EXPECT_EQ(g.a->fade, 0);
    EXPECT_EQ(g.a->last_count, 41u) << "the mixing ends where the fade reaches 0";
    for (int t = 0; t < 441; t++) {
        ASSERT_EQ(f[size_t(t) * 2], 441 - t) << t;
        ASSERT_EQ(f[size_t(t) * 2 + 1], -(441 - t)) << t;
    }
    for (size_t i = 441 * 2; i < f.size(); i++) ASSERT_EQ(f[i], 0) << i;
    const u32 read = g.a->read_pos;
    movie_audio_callback(f.data(), 100, g.a);
    EXPECT_EQ(g.a->read_pos, read) << "silent: nothing is taken";
    EXPECT_EQ(g.a->last_count, 0u);
}

TEST_F(Movie, ResampleStep) {
    const struct {
        u32 rate;
        u64 step;
    } cases[] = {{44100, 0x10000}, {0, 0x10000}, {22050, 0x8000}, {11025, 0x4000},
                 {48000, 71331},   {1, 1},       {32000, 47554}};
    for (const auto &c : cases) EXPECT_EQ(movie_resample_step(c.rate), c.step) << c.rate;
}

// ---- pictures ----

TEST_F(Movie, FrameOrigin) {
    const struct {
        int w, h, x, y;
    } cases[] = {
        {320, 224, 0, 0},    {256, 192, 32, 16},  {320, 240, 0, -8},
        {64, 48, 128, 88},   {248, 256, 36, -16}, // 63,488 dots exactly: still the small-movie rule
        {400, 160, -40, 32}, {321, 223, 0, 0},
    };
    for (const auto &c : cases) {
        int x = 99, y = 99;
        movie_frame_origin(c.w, c.h, &x, &y);
        EXPECT_EQ(x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(y, c.y) << c.w << "x" << c.h;
    }
}

struct player_rig {
    movie_player p = {};
    std::vector<u32> ref;
    player_rig() {
        p.dec = tm1_create();
        p.picture = static_cast<u32 *>(std::malloc(MOVIE_PIC_W * MOVIE_PIC_H * 4));
        movie_clear_picture(&p);
    }
    ~player_rig() {
        tm1_destroy(p.dec);
        std::free(p.picture);
        std::free(p.frame);
        std::free(p.wide);
    }
    // Decodes a frame of w x h and keeps the decoder's own rendering in ref.
    void decode(int w, int h) {
        bytes f = tm1_frame(w, h);
        ASSERT_GT(tm1_decode(p.dec, f.data(), u32(f.size())), 0);
        ref.assign(size_t(w) * h, 0xFF000000u);
        tm1_render(p.dec, ref.data(), w);
    }
};

TEST_F(Movie, FramesArePlacedAndCutToThePicture) {
    const struct { int w, h; } sizes[] = {{320, 240}, {64, 48}, {320, 224}};
    for (const auto &sz : sizes) {
        player_rig r;
        ASSERT_NO_FATAL_FAILURE(r.decode(sz.w, sz.h));
        ASSERT_EQ(movie_draw_frame(&r.p), 1);
        EXPECT_EQ(r.p.have_frame, 1);
        EXPECT_EQ(r.p.rebuild, 1);
        int ox, oy;
        movie_frame_origin(sz.w, sz.h, &ox, &oy);
        std::vector<u32> want(MOVIE_PIC_W * MOVIE_PIC_H, 0xFF000000u);
        for (int y = 0; y < MOVIE_PIC_H; y++) {
            for (int x = 0; x < MOVIE_PIC_W; x++) {
                const int fx = x - ox, fy = y - oy;
                if (fx >= 0 && fx < sz.w && fy >= 0 && fy < sz.h)
                    want[size_t(y) * MOVIE_PIC_W + x] = r.ref[size_t(fy) * sz.w + fx];
            }
        }
        EXPECT_TRUE(std::equal(want.begin(), want.end(), r.p.picture)) << sz.w << "x" << sz.h;
    }
    // Nothing decoded yet: nothing drawn.
    player_rig none;
    EXPECT_EQ(movie_draw_frame(&none.p), 0);
    EXPECT_EQ(none.p.have_frame, 0);
}

u32 grey(u32 v) {
    return 0xFF000000u | v << 16 | v << 8 | v;
}

TEST_F(Movie, WidePictureCoversTheDisplay) {
    // Same size: the cubic's taps fall on whole dots and the picture comes back unchanged.
    {
        std::vector<u32> src(40 * 30), dst(40 * 30);
        for (size_t i = 0; i < src.size(); i++) src[i] = 0xFF000000u | u32(i * 2654435761u >> 8);
        ASSERT_EQ(movie_scale_cover(src.data(), 40, 30, dst.data(), 40, 30), 1);
        EXPECT_EQ(dst, src);
    }
    // 320 x 224 into 428 x 224 (16:9): scale 1.3375 from the width. A ramp across columns maps
    // every output column to source column (x + 0.5 - 214) / 1.3375 + 159.5, and a ramp down the
    // rows maps output row y to (y + 0.5 - 112) / 1.3375 + 111.5: the middle 167.5 rows.
    const int w = 320, h = 224, dw = 428;
    std::vector<u32> cols(w * h), rows(w * h), out(size_t(dw) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            cols[size_t(y) * w + x] = grey(u32(x * 255 / 319));
            rows[size_t(y) * w + x] = grey(u32(y));
        }
    ASSERT_EQ(movie_scale_cover(cols.data(), w, h, out.data(), dw, h), 1);
    for (int x = 8; x < dw - 8; x++) {
        const double pos = (x + 0.5 - 214) / 1.3375 + 159.5;
        const double want = pos * 255.0 / 319.0;
        ASSERT_NEAR(double(out[size_t(100) * dw + x] & 0xFF), want, 1.6) << x;
    }
    ASSERT_EQ(movie_scale_cover(rows.data(), w, h, out.data(), dw, h), 1);
    for (int y = 0; y < h; y++) {
        const double want = (y + 0.5 - 112) / 1.3375 + 111.5;
        ASSERT_NEAR(double(out[size_t(y) * dw + 200] & 0xFF), want, 0.51) << y;
        ASSERT_EQ(out[size_t(y) * dw + 200] >> 24, 0xFFu);
    }
    EXPECT_EQ(out[0] & 0xFF, 28u) << "row 0 shows source row 28.1";

    // A hard edge: the cubic's overshoot is clamped, never wrapped.
    std::vector<u32> edge(16 * 8), wide(24 * 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) edge[size_t(y) * 16 + x] = x < 8 ? grey(0) : grey(255);
    ASSERT_EQ(movie_scale_cover(edge.data(), 16, 8, wide.data(), 24, 8), 1);
    for (int y = 0; y < 8; y++)
        for (int x = 1; x < 24; x++)
            ASSERT_GE(wide[size_t(y) * 24 + x] & 0xFF, wide[size_t(y) * 24 + x - 1] & 0xFF) << x;
    EXPECT_EQ(wide[0] & 0xFF, 0u);
    EXPECT_EQ(wide[23] & 0xFF, 255u);
}

// The weights are kept between calls: each size change (of any of the four sizes) must make
// them again, and a new frame at the same sizes must still be scaled from its own dots.
TEST_F(Movie, WidePictureFollowsSizeChangesAndNewFrames) {
    struct sizes {
        int w, h, dw, dh;
    };
    const sizes k_sizes[] = {
        {32, 24, 48, 24}, // the base
        {40, 24, 48, 24}, // source width
        {32, 20, 48, 24}, // source height
        {32, 24, 56, 24}, // target width
        {32, 24, 48, 30}, // target height
    };
    const int n = int(sizeof k_sizes / sizeof k_sizes[0]);
    auto frame = [](const sizes &z, u32 seed) {
        std::vector<u32> f(size_t(z.w) * z.h);
        for (size_t i = 0; i < f.size(); i++)
            f[i] = 0xFF000000u | (u32(i + 1) * 2654435761u ^ seed * 40503u) >> 8;
        return f;
    };
    auto scale = [](const std::vector<u32> &src, const sizes &z) {
        std::vector<u32> out(size_t(z.dw) * z.dh, 0x01010101u);
        EXPECT_EQ(movie_scale_cover(src.data(), z.w, z.h, out.data(), z.dw, z.dh), 1);
        return out;
    };
    // What each size and frame gives from weights made afresh for it.
    const sizes other = {3, 3, 5, 5};
    const std::vector<u32> other_src = frame(other, 9);
    std::vector<u32> want[5][2];
    for (int i = 0; i < n; i++)
        for (u32 f = 0; f < 2; f++) {
            scale(other_src, other);
            want[i][f] = scale(frame(k_sizes[i], f + 1), k_sizes[i]);
        }
    EXPECT_NE(want[0][0], want[0][1]);
    // Back and forth between the base and each change, two frames at each stop.
    for (int i = 1; i < n; i++) {
        const int order[4] = {0, i, i, 0};
        for (int step = 0; step < 4; step++) {
            const int at = order[step];
            for (u32 f = 0; f < 2; f++) {
                const u32 ff = step == 2 ? 1 - f : f;
                EXPECT_EQ(scale(frame(k_sizes[at], ff + 1), k_sizes[at]), want[at][ff])
                    << "size " << at << " after size " << (step ? order[step - 1] : 0) << ", frame "
                    << ff;
            }
        }
    }
    movie_scale_release();
    EXPECT_EQ(scale(frame(k_sizes[0], 1), k_sizes[0]), want[0][0]) << "after release";
    movie_scale_release();
}

TEST_F(Movie, PresentationUsesTheWidePictureOnlyWhenWider) {
    player_rig r;
    ASSERT_NO_FATAL_FAILURE(r.decode(320, 224));
    ASSERT_EQ(movie_draw_frame(&r.p), 1);
    // 4:3: the 320 x 224 picture itself.
    settings_rec rec = *platform_settings();
    rec.aspect = 0;
    settings_set_live_for_test(&rec);
    movie_present(&r.p);
    EXPECT_EQ(r.p.wide, nullptr);
    EXPECT_EQ(r.p.rebuild, 1);
    // 16:9: the wide picture, built once per drawn frame.
    rec.aspect = 1;
    settings_set_live_for_test(&rec);
    const int dw = platform_display_width(224);
    ASSERT_GT(dw, 320);
    movie_present(&r.p);
    ASSERT_NE(r.p.wide, nullptr);
    EXPECT_EQ(r.p.wide_w, dw);
    EXPECT_EQ(r.p.rebuild, 0);
    std::vector<u32> want(size_t(dw) * 224);
    ASSERT_EQ(movie_scale_cover(r.ref.data(), 320, 224, want.data(), dw, 224), 1);
    EXPECT_EQ(std::memcmp(r.p.wide, want.data(), want.size() * 4), 0);
    r.p.wide[0] = 0x12345678u;
    movie_present(&r.p);
    EXPECT_EQ(r.p.wide[0], 0x12345678u) << "not rebuilt without a new frame";
    // Cleared: the wide picture goes black.
    movie_clear_picture(&r.p);
    movie_present(&r.p);
    EXPECT_EQ(std::count(r.p.wide, r.p.wide + dw * 224, 0xFF000000u), dw * 224);
    settings_reset_for_test();
}

} // namespace
