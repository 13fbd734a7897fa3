// The mixer (sources summed in slot order, mono folding, clamping), the volume gain, the WAV
// writer of headless runs checked with sox's own reader, and the audio lock keeping the
// device's thread and the WAV writer apart.
#include "host/audio.h"

#include "host/file.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/settings.h"

#include "tests/support/busy_audio.h"
#include "tests/support/subprocess.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct level {
    s32 left, right;
};

// Adds its own constant frame to every frame of the block.
void add_level(s32 *acc, u32 frames, void *user) {
    const level *l = static_cast<const level *>(user);
    for (u32 i = 0; i < frames; i++) {
        acc[2 * i] += l->left;
        acc[2 * i + 1] += l->right;
    }
}

void set_mono(int mono) {
    settings_rec rec;
    settings_defaults(&rec);
    rec.audio_channels = mono;
    settings_set_live_for_test(&rec);
}

// Mixes one block and returns its 16-bit samples.
std::vector<s16> mix(u32 frames) {
    std::vector<u8> out(frames * 4, 0xAB);
    audio_callback(nullptr, out.data(), static_cast<int>(out.size()));
    std::vector<s16> s(frames * 2);
    for (u32 i = 0; i < frames * 2; i++)
        s[i] = static_cast<s16>(static_cast<u16>(out[2 * i] | (out[2 * i + 1] << 8)));
    return s;
}

class Audio : public ::testing::Test {
  protected:
    void SetUp() override {
        audio_reset_for_test();
        settings_reset_for_test();
        options_reset_for_test();
    }
    void TearDown() override {
        audio_close();
        audio_reset_for_test();
        settings_reset_for_test();
        options_reset_for_test();
    }
};

TEST_F(Audio, SourcesAreSummedFoldedAndClamped) {
    struct mix_case {
        const char *what;
        std::vector<level> sources; // in slots 0, 1, ...
        int mono;
        level want;
    };
    const mix_case cases[] = {
        {"no source plays silence", {}, 0, {0, 0}},
        {"one source", {{1000, -3}}, 0, {1000, -3}},
        {"mono halves the sum towards zero", {{1000, -3}}, 1, {498, 498}},
        {"mono rounds a negative sum towards zero", {{-3, 0}}, 1, {-1, -1}},
        {"sources add", {{100, 200}, {-50, 7}, {1, 1}}, 0, {51, 208}},
        {"two full-scale sources clamp instead of wrapping",
         {{30000, -30000}, {30000, -30000}},
         0,
         {32767, -32768}},
        {"six sources at full scale", std::vector<level>(6, {32767, -32768}), 0, {32767, -32768}},
        {"mono of a loud frame clamps", {{40000, 40000}}, 1, {32767, 32767}},
        {"mono folds the sum before clamping", {{30000, -5000}, {20000, -5000}}, 1, {20000, 20000}},
    };
    for (const mix_case &c : cases) {
        SCOPED_TRACE(c.what);
        audio_reset_for_test();
        std::vector<level> levels = c.sources;
        for (u32 i = 0; i < levels.size(); i++) platform_audio_set_source(i, add_level, &levels[i]);
        set_mono(c.mono);
        std::vector<s16> s = mix(AUDIO_BLOCK);
        for (u32 f = 0; f < AUDIO_BLOCK; f++) {
            ASSERT_EQ(s[2 * f], c.want.left) << "frame " << f;
            ASSERT_EQ(s[2 * f + 1], c.want.right) << "frame " << f;
        }
    }
}

std::string s_order;
void log_slot(s32 *, u32, void *user) {
    s_order += static_cast<char>('0' + *static_cast<int *>(user));
}

TEST_F(Audio, SlotsAreCalledInOrderAndSlotSixIsIgnored) {
    int ids[7] = {0, 1, 2, 3, 4, 5, 6};
    platform_audio_set_source(5, log_slot, &ids[5]);
    platform_audio_set_source(0, log_slot, &ids[0]);
    platform_audio_set_source(3, log_slot, &ids[3]);
    platform_audio_set_source(6, log_slot, &ids[6]);
    platform_audio_set_source(0xFFFFFFFFu, log_slot, &ids[6]);
    s_order.clear();
    mix(16);
    EXPECT_EQ(s_order, "035");
    // Removing one leaves the others.
    platform_audio_set_source(3, nullptr, &ids[3]);
    s_order.clear();
    mix(16);
    EXPECT_EQ(s_order, "05");
}

// Writes a ramp continuing from its own position, so that blocks can be checked for gaps.
struct ramp {
    u32 next = 0;
    std::vector<u32> blocks; // the frames asked for in each call
};
void add_ramp(s32 *acc, u32 frames, void *user) {
    ramp *r = static_cast<ramp *>(user);
    r->blocks.push_back(frames);
    for (u32 i = 0; i < frames; i++, r->next++) {
        acc[2 * i] += static_cast<s32>(r->next % 20000);
        acc[2 * i + 1] -= static_cast<s32>(r->next % 20000);
    }
}

TEST_F(Audio, AccumulatorIsClearedForEveryBlockOfAnySize) {
    ramp r;
    platform_audio_set_source(AUDIO_SRC_SOUND, add_ramp, &r);
    u32 sizes[] = {4096, 7, 1024, 1};
    u32 pos = 0;
    for (u32 n : sizes) {
        std::vector<s16> s = mix(n);
        for (u32 i = 0; i < n; i++, pos++) {
            ASSERT_EQ(s[2 * i], static_cast<s16>(pos % 20000)) << n;
            ASSERT_EQ(s[2 * i + 1], static_cast<s16>(-static_cast<s32>(pos % 20000))) << n;
        }
    }
    EXPECT_EQ(r.blocks, std::vector<u32>(std::begin(sizes), std::end(sizes)));
    // A byte count that is not whole frames leaves its tail silent.
    u8 odd[10];
    std::memset(odd, 0x55, sizeof odd);
    audio_callback(nullptr, odd, 10);
    EXPECT_EQ(odd[8], 0);
    EXPECT_EQ(odd[9], 0);
}

TEST_F(Audio, VolumeGainIsTheSquareOfTheSetting) {
    const struct {
        int setting;
        u32 gain;
    } cases[] = {{-1, 0}, {0, 0}, {1, 655}, {5, 16384}, {7, 32113}, {10, 65536}, {11, 65536}};
    for (const auto &c : cases) EXPECT_EQ(audio_volume_gain(c.setting), c.gain) << c.setting;
}

std::string soxi(const std::string &flag, const std::string &path) {
    subprocess_result r =
        subprocess_run("/usr/bin/soxi", {flag, path}, {"PATH=/usr/bin:/bin"}, "/");
    EXPECT_EQ(r.status, 0) << r.err;
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
    return r.out;
}

u32 le32_at(const std::string &s, size_t at) {
    const u8 *p = reinterpret_cast<const u8 *>(s.data() + at);
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

// The frames written after n ticks: 735.735 a tick, carried exactly.
u32 frames_after(u32 ticks) {
    return static_cast<u32>(u64(ticks) * 44144100u / 60000u);
}

TEST_F(Audio, HeadlessWavHoldsOneTickOfSoundPerFrameAndItsHeaderIsRewrittenAtShutdown) {
#ifdef _WIN32
    // sox is a Linux program here: the header is checked by its bytes alone.
    const bool have_soxi = false;
#else
    if (!file_exists("/usr/bin/soxi")) GTEST_SKIP() << "sox is not installed";
    const bool have_soxi = true;
#endif
    scratch_dir dir("audio-wav");
    const std::string path = dir / "sound.wav";
    platform_set_modes_for_test(1, 0);
    audio_wav_open(path.c_str());
    ramp r;
    platform_audio_set_source(AUDIO_SRC_CDDA, add_ramp, &r);
    const u32 ticks = 500;
    for (u32 i = 0; i < ticks; i++) pace_tick(1); // headless: no wait, one tick of sound each
    platform_set_modes_for_test(0, 0);
    for (u32 n : r.blocks) EXPECT_TRUE(n == 735 || n == 736) << n;
    ASSERT_EQ(r.blocks.size(), ticks);
    EXPECT_EQ(r.next, frames_after(ticks));
    // 200 ticks are exactly 147,147 frames, so the fraction never drifts.
    EXPECT_EQ(frames_after(200), 147147u);

    // Until shutdown the header still says there is no sound (as a fatal end leaves it).
    std::string early = read_text_file(path);
    ASSERT_GE(early.size(), 44u);
    EXPECT_EQ(le32_at(early, 40), 0u);

    audio_close();
    std::string wav = read_text_file(path);
    const u32 frames = frames_after(ticks);
    ASSERT_EQ(wav.size(), 44u + frames * 4u);
    EXPECT_EQ(le32_at(wav, 4), 36u + frames * 4u);
    EXPECT_EQ(le32_at(wav, 40), frames * 4u);
    // The format chunk of the 44-byte header: the rate, two channels of 16 bits.
    EXPECT_EQ(le32_at(wav, 24), 44100u);
    EXPECT_EQ(u8(wav[22]), 2);
    EXPECT_EQ(u8(wav[34]), 16);
    if (have_soxi) {
        EXPECT_EQ(soxi("-r", path), "44100");
        EXPECT_EQ(soxi("-c", path), "2");
        EXPECT_EQ(soxi("-b", path), "16");
        EXPECT_EQ(soxi("-s", path), std::to_string(frames));
    }
    // The samples are the ramp without a gap or a repeat.
    for (u32 f = 0; f < frames; f += 997) {
        s16 left =
            static_cast<s16>(static_cast<u16>(u8(wav[44 + 4 * f]) | (u8(wav[45 + 4 * f]) << 8)));
        ASSERT_EQ(left, static_cast<s16>(f % 20000)) << f;
    }
}

TEST_F(Audio, WavStopsBeforeItsHeaderSizesWrap) {
    scratch_dir dir("audio-full");
    const std::string path = dir / "full.wav";
    audio_wav_open(path.c_str());
    ramp r;
    platform_audio_set_source(AUDIO_SRC_SOUND, add_ramp, &r);
    const u32 max_frames = (0xFFFFFFFFu - 36u) / 4u;
    // Room for exactly one more tick of 735 frames (the first tick of a file has 735).
    audio_wav_set_frames_for_test(max_frames - 735);
    testing::internal::CaptureStderr();
    wav_tick();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(r.blocks.size(), 1u);
    testing::internal::CaptureStderr();
    wav_tick();
    wav_tick();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("warning: audio: " + path + " has reached the largest size"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("warning", 1), std::string::npos) << "warned once: " << err;
    EXPECT_EQ(r.blocks.size(), 1u) << "nothing more is mixed for the file";
    audio_close();
    std::string wav = read_text_file(path);
    ASSERT_EQ(wav.size(), 44u + 735u * 4u);
    EXPECT_EQ(le32_at(wav, 40), max_frames * 4u);
    EXPECT_EQ(le32_at(wav, 4), 36u + max_frames * 4u) << "the RIFF size does not wrap";
    EXPECT_GE(le32_at(wav, 4), le32_at(wav, 40));
}

// Counts calls and notices two mixers running at once.
struct guard_source {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> calls{0};
};
void guarded(s32 *acc, u32 frames, void *user) {
    guard_source *g = static_cast<guard_source *>(user);
    if (g->inside.fetch_add(1) != 0) g->overlaps++;
    g->calls++;
    for (u32 i = 0; i < frames * 2; i++) acc[i] += 1;
    // Stays inside a little, so that a second mixer would be caught.
    u64 t0 = SDL_GetPerformanceCounter();
    while (SDL_GetPerformanceCounter() - t0 < SDL_GetPerformanceFrequency() / 20000) {
    }
    g->inside.fetch_sub(1);
}

TEST_F(Audio, WavWriterAndDeviceThreadNeverMixAtOnce) {
    scratch_dir dir("audio-lock");
    ASSERT_TRUE(busy_audio_init()) << SDL_GetError();
    guard_source g;
    platform_audio_set_source(AUDIO_SRC_MOVIE, guarded, &g);
    audio_open_device();
    audio_wav_open((dir / "both.wav").c_str());
    while (g.calls.load() < 20) SDL_Delay(1);
    int before = g.calls.load();
    for (int i = 0; i < 400; i++) wav_tick();
    EXPECT_GT(g.calls.load(), before + 400) << "the device kept mixing";
    EXPECT_EQ(audio_lock_depth_for_test(), 0);
    audio_close();
    busy_audio_quit();
    EXPECT_EQ(g.overlaps.load(), 0);
}

} // namespace
