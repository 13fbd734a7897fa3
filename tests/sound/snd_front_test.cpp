// Sound front end: pieces cut at the driver's timers under a fake mixer, the live gain,
// offline mode, driver boot, output control, and a note sent as a command heard in a WAV.
#include "sound/sound_local.h"

#include "host/audio.h"
#include "host/mem.h"
#include "host/settings.h"
#include "tests/support/subprocess.h"
#include "tests/support/wav_measure.h"

#include "tests/support/sound_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 SND = MEM_SND_RAM;

struct event {
    int what;
    u32 n;
};
std::vector<event> s_events;

void trace(int what, u32 n) {
    s_events.push_back({what, n});
}

void set_sfx_volume(int v) {
    settings_rec r;
    settings_defaults(&r);
    r.sfx_volume = v;
    settings_set_live_for_test(&r);
}

class Front : public sound_fixture {
  protected:
    void SetUp() override {
        sound_fixture::SetUp();
        set_sfx_volume(10);
        s_events.clear();
    }
    void TearDown() override {
        sound_fixture::TearDown();
        audio_reset_for_test();
        settings_reset_for_test();
    }
};

// Pulls one block through the mixer as the device would.
std::vector<s16> pull(u32 frames) {
    std::vector<u8> out(frames * 4);
    audio_callback(nullptr, out.data(), int(out.size()));
    std::vector<s16> s(frames * 2);
    for (u32 i = 0; i < frames * 2; i++) s[i] = s16(u16(out[2 * i] | (out[2 * i + 1] << 8)));
    return s;
}

TEST_F(Front, BlocksAreCutAtBothTimersAcrossBlocks) {
    sound_init();
    sound_set_trace_for_test(trace);
    const u32 blocks = 9; // 9,216 frames: past 7,832, where both timers fall due together
    for (u32 b = 0; b < blocks; b++) pull(AUDIO_BLOCK);
    // Every piece ends at a block end or a tick; every tick lies at a multiple of its period.
    u32 at = 0, ticks_b = 0, ticks_a = 0, pieces = 0;
    int last = -1;
    for (const event &e : s_events) {
        if (e.what == 0) {
            EXPECT_GT(e.n, 0u);
            at += e.n;
            pieces++;
            EXPECT_TRUE(at % 88 == 0 || at % 178 == 0 || at % AUDIO_BLOCK == 0) << at;
        } else if (e.what == 1) {
            EXPECT_EQ(at % 88, 0u) << at;
            ticks_b++;
        } else {
            EXPECT_EQ(at % 178, 0u) << at;
            ticks_a++;
            if (at % 88 == 0) {
                EXPECT_EQ(last, 1) << "timer B runs first at " << at;
            }
        }
        last = e.what;
    }
    EXPECT_EQ(at, blocks * AUDIO_BLOCK);
    EXPECT_EQ(ticks_b, blocks * AUDIO_BLOCK / 88);
    EXPECT_EQ(ticks_a, blocks * AUDIO_BLOCK / 178);
    // Only the cuts the timers and the blocks force.
    u32 cuts = 0;
    for (u32 f = 1; f <= blocks * AUDIO_BLOCK; f++)
        cuts += (f % 88 == 0 || f % 178 == 0 || f % AUDIO_BLOCK == 0) ? 1 : 0;
    EXPECT_EQ(pieces, cuts);
    int tb = 0, ta = 0;
    sound_timers_for_test(&tb, &ta);
    EXPECT_EQ(tb, int(88 - blocks * AUDIO_BLOCK % 88));
    EXPECT_EQ(ta, int(178 - blocks * AUDIO_BLOCK % 178));
}

TEST_F(Front, SmallBlocksAndTheFirstTick) {
    sound_init();
    sound_set_trace_for_test(trace);
    s32 acc[2 * 88] = {};
    audio_source(acc, 0, nullptr);
    EXPECT_TRUE(s_events.empty());
    audio_source(acc, 88, nullptr);
    ASSERT_EQ(s_events.size(), 2u);
    EXPECT_EQ(s_events[0].n, 88u);
    EXPECT_EQ(s_events[1].what, 1);
    int tb = 0, ta = 0;
    sound_timers_for_test(&tb, &ta);
    EXPECT_EQ(tb, 88);
    EXPECT_EQ(ta, 90);
}

TEST_F(Front, NothingBeforeTheStart) {
    sound_set_trace_for_test(trace);
    s32 acc[2 * 64];
    for (s32 &v : acc) v = 7;
    audio_source(acc, 64, nullptr);
    sound_render_raw(acc, 64);
    sound_shutdown();
    EXPECT_TRUE(s_events.empty());
    for (s32 v : acc) EXPECT_EQ(v, 7);
    EXPECT_EQ(sound_started(), 0);
    EXPECT_EQ(sound_seq_mode(3), 0);
    EXPECT_EQ(sound_voices_active(), 0);
}

// A looped 100-sample sine at 0x20000 on slot 0, keyed on through the chip's operations.
void start_sine(void) {
    for (int k = 0; k < 100; k++)
        mem_w16(SND + 0x20000 + 2 * k, u16(s16(std::lround(12000 * std::sin(k * 0.0628318)))));
    snd_voice *v = snd_voice_get(0);
    v->start_addr = 0x20000;
    v->loop_mode = 1;
    v->loop_end = 100;
    v->attack_rate = 31;
    v->key_scale = 15;
    snd_voice_set_tl(0, 0);
    snd_voice_set_dipan(0, 0xE0);
    snd_voice_set_pitch(0, 0, 0);
    v->key_on = 1;
    snd_key_exec();
}

// 512 frames of the sine from a fresh start at the effects volume and master gain.
std::vector<s32> sine_block(int sfx, float master, bool raw) {
    sound_reset_for_test();
    set_sfx_volume(sfx);
    sound_init();
    sound_set_master_gain(master);
    start_sine();
    std::vector<s32> acc(1024, 0);
    if (raw)
        sound_render_raw(acc.data(), 512);
    else
        audio_source(acc.data(), 512, nullptr);
    return acc;
}

TEST_F(Front, LiveGainIsEffectsVolumeSquaredTimesMasterGain) {
    const std::vector<s32> full = sine_block(10, 1.0f, false);
    s32 peak = 0;
    for (s32 v : full) peak = std::max(peak, std::abs(v));
    ASSERT_GT(peak, 5000);
    struct row {
        int sfx;
        float master;
        double ratio;
    };
    const row rows[] = {{5, 1.0f, 0.25},  {0, 1.0f, 0.0},  {-3, 1.0f, 0.0}, {14, 1.0f, 1.0},
                        {10, -1.0f, 0.0}, {10, 0.5f, 0.5}, {5, 2.0f, 0.5}};
    for (const row &r : rows) {
        const std::vector<s32> got = sine_block(r.sfx, r.master, false);
        for (size_t i = 0; i < full.size(); i++)
            ASSERT_LE(std::fabs(got[i] - full[i] * r.ratio), 1.0) << r.sfx << " " << r.master;
    }
    // The raw render ignores both.
    EXPECT_EQ(sine_block(0, 0.0f, true), full);
    // Silent, the driver's timers still run.
    int tb = 0;
    sound_timers_for_test(&tb, nullptr);
    EXPECT_EQ(tb, 88 - 512 % 88);
}

TEST_F(Front, OfflineModeRoundTripsSoundRamAndTimerPhase) {
    sound_init();
    for (u32 a = 0; a < 0x80000; a += 0x1000) mem_w8(SND + a, u8(a >> 12));
    mem_write(SND + 0x1040, "Mon Jun  3 1996", 15);
    s32 acc[2 * 300] = {};
    audio_source(acc, 100, nullptr); // timer phase 76 / 78
    platform_audio_lock();
    g_drv.err = 0x20;
    g_drv.seq[1].mode = 1;
    platform_audio_unlock();
    sound_offline(1);
    EXPECT_EQ(sound_output_on(), 0);
    sound_offline(1); // a second "on" keeps the first copy
    mem_fill(SND, 0x55, 0x80000);
    sound_render_raw(acc, 300);
    int tb = 0, ta = 0;
    sound_timers_for_test(&tb, &ta);
    EXPECT_NE(tb, 76);
    sound_offline(0);
    for (u32 a = 0; a < 0x80000; a += 0x1000) ASSERT_EQ(mem_r8(SND + a), u8(a >> 12)) << a;
    EXPECT_EQ(mem_r8(SND + 0x1001), 0);
    sound_timers_for_test(&tb, &ta);
    EXPECT_EQ(tb, 76);
    EXPECT_EQ(ta, 78);
    EXPECT_EQ(snd_drv_profile(), 1);
    EXPECT_EQ(sound_take_errors(), 0u);
    EXPECT_EQ(sound_seq_mode(1), 0);
    EXPECT_EQ(sound_output_on(), 1);
    // Off without on does nothing.
    mem_w8(SND + 5, 9);
    sound_offline(0);
    EXPECT_EQ(mem_r8(SND + 5), 9);
}

TEST_F(Front, OutputStateSurvivesShutdownAndOffline) {
    sound_init();
    EXPECT_EQ(sound_output_on(), 1);
    sound_shutdown();
    EXPECT_EQ(sound_output_on(), 0);
    EXPECT_EQ(sound_started(), 1);
    sound_offline(1);
    sound_offline(0);
    EXPECT_EQ(sound_output_on(), 0);
    sound_set_output(1);
    EXPECT_EQ(sound_output_on(), 1);
    sound_command(nullptr); // a null command is ignored
    EXPECT_EQ(audio_lock_depth_for_test(), 0);
}

TEST_F(Front, BootCopiesAtMostTheDriverAndTableSizes) {
    sound_init();
    mem_fill(SND, 0x77, 0x80000);
    std::vector<u8> image(60000), maps(5000);
    for (size_t i = 0; i < image.size(); i++) image[i] = u8(i * 3 + 1);
    for (size_t i = 0; i < maps.size(); i++) maps[i] = u8(i * 5 + 2);
    std::memcpy(image.data() + 0x1040, "Mon Jun  3 1996", 15);
    sound_boot(image.data(), u32(image.size()), maps.data(), u32(maps.size()));
    EXPECT_TRUE(mem_equal(SND, image.data(), 40960));
    EXPECT_TRUE(mem_equal(SND + 0xA000, maps.data(), 4096));
    EXPECT_EQ(mem_r8(SND + 0xB000), 0x77);
    EXPECT_EQ(snd_drv_profile(), 1);
    // No image: the driver's part is cleared and the earlier profile chosen.
    sound_boot(nullptr, 0, maps.data(), 0);
    for (u32 a : {0u, 0x1040u, 0x9FFFu, 0xA000u, 0xAFFFu}) EXPECT_EQ(mem_r8(SND + a), 0) << a;
    EXPECT_EQ(mem_r8(SND + 0xB000), 0x77);
    EXPECT_EQ(snd_drv_profile(), 0);
}

TEST_F(Front, ErrorsAreTakenOnce) {
    sound_change_map(200); // past the tables: error 0x80
    EXPECT_EQ(sound_take_errors() & SND_ERR_MAP, SND_ERR_MAP);
    EXPECT_EQ(sound_take_errors(), 0u);
}

// --- A note sent as a command, heard in a WAV --------------------------------------------------

// Tone bank at 0x10000: one program of one layer for every key, base key 60, a looped
// 100-sample sine (441 Hz at the base key), level through velocity curve 0 (level = velocity).
std::vector<u8> tone_bank(void) {
    std::vector<u8> t(0x100 + 200, 0);
    auto w16 = [&](u32 o, u32 v) {
        t[o] = u8(v >> 8);
        t[o + 1] = u8(v);
    };
    w16(0, 0x0A);   // mixer table (empty) from 0x0A; voice table 8..0x09: one program
    w16(2, 0x0A);   // velocity curves at 0x0A
    w16(8, 0x20);   // program 0 at 0x20
    t[0x0A] = 0x02; // curve 0: segment 0 "base + d" up to breakpoint 127
    t[0x0B] = 127;
    t[0x20] = 0x02; // bend range 2
    t[0x22] = 0;    // one layer
    const u32 l = 0x24;
    t[l + 0] = 0;
    t[l + 1] = 127;
    w16(l + 2, 0x0020);  // forward loop
    w16(l + 4, 0x0100);  // samples at bank + 0x100
    w16(l + 8, 100);     // loop end
    w16(l + 10, 0x001F); // attack 31
    w16(l + 12, 0x3C14); // key scaling off, release 20
    t[l + 0x18] = 0xE0;  // direct level 7, centre
    t[l + 0x19] = 60;    // base key
    for (int k = 0; k < 100; k++)
        w16(0x100 + 2 * k, u16(s16(std::lround(16000 * std::sin(k * 0.0628318530718)))));
    return t;
}

void put_one_tone_map(void) {
    const u8 maps[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0xFF};
    mem_write(SND + 0xA000, maps, sizeof maps);
}

#ifndef _WIN32
double sox_stat(const std::string &out, const char *label) {
    size_t at = out.find(label);
    return at == std::string::npos ? NAN
                                   : std::strtod(out.c_str() + at + std::strlen(label), nullptr);
}
#endif

// A note a command starts is heard at its key's pitch: measured here on every host, and by sox
// too where it runs (Linux), which also holds the measures to its own.
TEST_F(Front, NoteOnThroughACommandIsHeard) {
#ifndef _WIN32
    ASSERT_EQ(std::system("sox --version >/dev/null 2>&1"), 0)
        << "sox is needed (tools/setup.sh installs it)";
#endif
    scratch_dir dir("snd_front");
    sound_init();
    put_one_tone_map();
    sound_change_map(0);
    const std::vector<u8> bank = tone_bank();
    ASSERT_EQ(sound_upload(SND_AREA_TONE, 0, bank.data(), u32(bank.size())), 1);
    struct row {
        int key;
        double hz;
    };
    for (const row r : {row{60, 441.0}, row{72, 882.0}}) {
        const std::string wav = dir / ("key" + std::to_string(r.key) + ".wav");
        audio_wav_open(wav.c_str());
        sound_midi(7, 1, 0, r.key, 100); // player 7 plays the map's first tone bank
        for (int f = 0; f < 30; f++) wav_tick();
        sound_midi(7, 0, 0, r.key, 0);
        audio_close();
        EXPECT_EQ(sound_take_errors(), 0u);
        const test_wav w = test_wav_read(wav);
        ASSERT_EQ(w.rate, 44100u);
        const double rms = test_wav_rms(w, 0, 0, 1e9), hz = test_wav_frequency(w, 0);
        EXPECT_GT(rms, 0.01);
        EXPECT_NEAR(hz, r.hz, r.hz * 0.03);
#ifndef _WIN32
        subprocess_result s =
            subprocess_run("/usr/bin/sox", {wav, "-n", "remix", "1", "stat"}, {}, dir.path);
        ASSERT_EQ(s.status, 0) << s.err;
        EXPECT_GT(sox_stat(s.err, "RMS     amplitude:"), 0.01) << s.err;
        EXPECT_NEAR(sox_stat(s.err, "Rough   frequency:"), r.hz, r.hz * 0.03) << s.err;
        EXPECT_NEAR(rms, sox_stat(s.err, "RMS     amplitude:"), 0.001) << s.err;
        EXPECT_NEAR(hz, sox_stat(s.err, "Rough   frequency:"), r.hz * 0.01) << s.err;
#endif
    }
}

} // namespace
