// The older console's sound source: its timing against the chips' rates, block sizes and the
// silence shortcuts leaving the output unchanged, the command queue and mailbox, the song
// bookkeeping, fades, seek, the filter ramp, offline rendering, and sox measuring a rendered
// tone.
#include "host/audio.h"
#include "tests/pelmora/pel_sound_kit.h"
#include "tests/support/pel_cart.h"
#include "tests/support/subprocess.h"
#include "tests/support/wav_sox.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_chips_local.h"
#include "pelmora/pel_sound_local.h"
#include "pelmora/pel.h"

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using PelAudio = PelSoundTest;

// Renders single frames until the source has made a tick; the frames it took.
u32 frames_to_tick(PelAudio *t, u64 ticks) {
    s32 acc[2];
    u32 n = 0;
    while (true) {
        pel_audio_probe p;
        pel_audio_probe_get(&p);
        if (p.ticks >= ticks) return n;
        acc[0] = acc[1] = 0;
        pel_audio_render(acc, 1);
        n++;
        if (n > 100000) {
            ADD_FAILURE() << "no tick";
            return n;
        }
    }
    (void)t;
}

TEST_F(PelAudio, TimingFollowsTheChipRates) {
    s32 acc[2] = {0, 0};
    pel_audio_render(acc, 1);
    pel_audio_probe p = probe();
    // The first frame reads taps 13 to 36 around position 24.
    EXPECT_EQ(p.in_count, 37u);
    EXPECT_EQ(p.ticks, 0u);
    frames_to_tick(this, 1);
    p = probe();
    // The tick fell on chip sample 889, 0.0714 of a sample (4.8 cycles) after its point.
    double behind = PEL_AUDIO_TICK - p.frame_left - (p.in_count - 889);
    EXPECT_NEAR(behind, 889 - PEL_AUDIO_TICK, 1e-9);
    EXPECT_NEAR(67.2 * behind, 4.8, 0.01);
    // A second of output: 53,267 chip samples and 59.92 ticks.
    pel_audio_reset();
    render(AUDIO_RATE);
    pel_audio_probe a = probe();
    render(AUDIO_RATE);
    pel_audio_probe b = probe();
    EXPECT_NEAR(static_cast<double>(b.in_count - a.in_count), 53267.0, 1.0);
    EXPECT_EQ(b.ticks, static_cast<u64>((b.in_count - 1) / PEL_AUDIO_TICK));
    double per_second = static_cast<double>(b.ticks) / 2.0;
    EXPECT_NEAR(per_second, 59.92, 0.5);
}

// One scripted session: songs, effects, silences, a fade, filter and volume switches, a seek.
std::vector<s32> session(PelAudio *t, std::vector<u32> blocks, u64 *chip_samples) {
    std::vector<s32> out;
    size_t bi = 0;
    auto play = [&](u32 frames) {
        while (frames) {
            u32 n = blocks[bi++ % blocks.size()];
            if (n > frames) n = frames;
            std::vector<s32> b = t->render(n, n);
            out.insert(out.end(), b.begin(), b.end());
            frames -= n;
        }
    };
    pel_audio_command(1);
    play(30000);
    pel_audio_command(60);
    play(8000);
    t->set.rec.pelmora_audio_filter = 0;
    t->set.apply();
    play(5000);
    pel_audio_command(61);
    t->set.rec.music_volume = 6;
    t->set.apply();
    play(9000);
    pel_audio_fade(0.0f, 10000, 1);
    play(60000); // the song stops, the output settles
    pel_audio_command(3);
    play(50000); // a song that ends by itself
    t->set.rec.pelmora_audio_filter = 1;
    t->set.apply();
    play(30000);
    pel_audio_command(9);
    pel_audio_seek(100);
    play(20000);
    pel_audio_command(226);
    pel_audio_command(60);
    play(70000);
    pel_audio_jingle(27 + 0); // a song sent as a jingle: effect channels at the music volume
    pel_audio_command(7);
    play(20000);
    pel_audio_command(224);
    play(40000);
    *chip_samples = t->probe().chip_samples;
    return out;
}

TEST_F(PelAudio, ShortcutsAndBlockSizesLeaveTheOutputUnchanged) {
    u64 fast = 0, full = 0, odd = 0;
    std::vector<s32> a = session(this, {1024}, &fast);
    pel_audio_forget_for_test();
    set.defaults();
    ASSERT_TRUE(musq_asm_install(&kit));
    pel_audio_init();
    pel_audio_shortcuts_for_test(0);
    std::vector<s32> b = session(this, {1024}, &full);
    ASSERT_EQ(a.size(), b.size());
    size_t first = a.size();
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) {
            first = i;
            break;
        }
    EXPECT_EQ(first, a.size()) << "first difference at frame " << first / 2;
    EXPECT_LT(fast, full / 2) << "the shortcuts skipped little of the silences";
    // Random block sizes, the shortcuts on.
    pel_audio_forget_for_test();
    set.defaults();
    ASSERT_TRUE(musq_asm_install(&kit));
    pel_audio_init();
    std::mt19937 rng(7);
    std::vector<u32> sizes;
    for (int i = 0; i < 97; i++) sizes.push_back(1 + rng() % 1500);
    std::vector<s32> c = session(this, sizes, &odd);
    ASSERT_EQ(a.size(), c.size());
    first = a.size();
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != c[i]) {
            first = i;
            break;
        }
    EXPECT_EQ(first, a.size()) << "random blocks: first difference at frame " << first / 2;
    // Not everything was silence.
    int loud = 0;
    for (s32 v : a) loud += std::abs(v) > 100;
    EXPECT_GT(loud, 10000);
}

// A random script of songs (one with drums on the DAC), effects, stops, fades that start and
// end inside blocks, pauses, speed-ups, volume and filter switches and seeks, rendered in
// random block sizes; the output, with the counters at the end.
std::vector<s32> random_script(PelAudio *t, u32 seed, pel_audio_probe *end) {
    std::mt19937 rng(seed);
    std::vector<s32> out;
    auto play = [&](u32 frames) {
        while (frames) {
            u32 n = rng() % 4 == 0 ? 1 + rng() % 8 : 1 + rng() % 1500;
            if (n > frames) n = frames;
            std::vector<s32> b = t->render(n, n);
            out.insert(out.end(), b.begin(), b.end());
            frames -= n;
        }
    };
    const int songs[] = {1, 3, 7, 9, 12, 25};
    const int effects[] = {60, 61, 60, 61, 226, 224};
    for (int step = 0; step < 40; step++) {
        switch (rng() % 10) {
        case 0:
        case 1: pel_audio_command(songs[rng() % 6]); break;
        case 2:
        case 3: pel_audio_command(effects[rng() % 6]); break;
        case 4:
            pel_audio_fade(rng() % 2 ? 0.0f : 1.0f, rng() % 6000, static_cast<int>(rng() % 2));
            break;
        case 5: pel_audio_pause(static_cast<int>(rng() % 2)); break;
        case 6: pel_audio_speed_up(static_cast<int>(rng() % 2)); break;
        case 7:
            t->set.rec.music_volume = static_cast<s32>(rng() % 11);
            t->set.rec.sfx_volume = static_cast<s32>(rng() % 11);
            t->set.rec.pelmora_audio_filter = static_cast<int>(rng() % 2);
            t->set.apply();
            break;
        case 8: pel_audio_seek(static_cast<int>(rng() % 40)); break;
        default: pel_audio_stop_music(); break;
        }
        play(rng() % 3 == 0 ? 20000 : 1 + rng() % 4000);
    }
    *end = t->probe();
    return out;
}

// The chips rendered in blocks between the driver's writes and the resampler's windows worked
// out four at a time (with SSE2, then in their portable form) against one sample at a time
// after each driver step and one window at a time.
TEST_F(PelAudio, ChipBlocksMatchTheOneSamplePath) {
    // Song 12: drums on the DAC (a DPCM sample every eight ticks) under an FM tune.
    musq_asm_dpcm(&kit, 1, 40, 0x9000, 10, 0xA000, pel_cart_random(300, 5));
    pel_sound_kit::song(&kit, 11,
                        {pel_sound_kit::tune(pel_sound_kit::song_seq(11, 0), 0x81, 0x81, 8),
                         musq_asm_cat({{0xEF, 0x00},
                                       pel_sound_kit::tune(pel_sound_kit::song_seq(11, 1) + 2,
                                                           0x81 + 40, 0x81 + 47, 5)})},
                        {});
    // Seed 0 is the scripted session (a silence that outlasts the ring after a batch ran
    // ahead into it); the others random scripts.
    for (u32 seed : {0u, 1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        for (int mode : {1, 2}) {
            SCOPED_TRACE(mode);
            std::vector<s32> want, got;
            pel_audio_probe a{}, b{};
            for (int blocks : {0, mode}) {
                pel_audio_forget_for_test();
                set.defaults();
                ASSERT_TRUE(musq_asm_install(&kit));
                pel_audio_init();
                pel_audio_blocks_for_test(blocks);
                u64 samples = 0;
                (blocks ? got : want) = seed ? random_script(this, seed, blocks ? &b : &a)
                                             : session(this, {1024}, &samples);
                if (!seed) (blocks ? b : a) = probe();
            }
            ASSERT_EQ(want.size(), got.size());
            size_t first = want.size();
            for (size_t i = 0; i < want.size(); i++)
                if (want[i] != got[i]) {
                    first = i;
                    break;
                }
            EXPECT_EQ(first, want.size()) << "first difference at frame " << first / 2;
            EXPECT_EQ(a.in_count, b.in_count);
            EXPECT_EQ(a.in_pos, b.in_pos);
            EXPECT_EQ(a.frame_left, b.frame_left);
            EXPECT_EQ(a.flat, b.flat);
            EXPECT_EQ(a.ticks, b.ticks);
            EXPECT_EQ(a.chip_samples, b.chip_samples);
            int loud = 0;
            for (s32 v : want) loud += std::abs(v) > 100;
            EXPECT_GT(loud, 10000);
        }
    }
}

TEST_F(PelAudio, SilenceSettlesToZeroAndSkipsTheChips) {
    pel_audio_command(1);
    render(20000);
    pel_audio_command(226);
    render(30000);
    std::vector<s32> tail = render(20000);
    for (s32 v : tail) ASSERT_EQ(v, 0);
    // The chips run only while the driver works out a tick (about 52 of its 889 samples),
    // until a tick brings a command.
    pel_audio_probe a = probe();
    render(20000);
    pel_audio_probe b = probe();
    u64 ticks = b.ticks - a.ticks;
    EXPECT_GE(ticks, 26u);
    EXPECT_LE(b.chip_samples - a.chip_samples, ticks * 60);
    u64 before = b.chip_samples;
    pel_audio_command(1);
    render(3000);
    EXPECT_GT(probe().chip_samples - before, 2000u);
}

TEST_F(PelAudio, QueueHoldsThirtyTwoAndDeliversThreeATick) {
    for (int i = 0; i < 33; i++) pel_audio_command(51 + i % 2);
    EXPECT_EQ(probe().fifo_n, PEL_AUDIO_QUEUE);
    pel_audio_reset();
    // Four before a tick: three enter the mailbox at it, the fourth at the next.
    for (int c : {60, 61, 60, 61}) pel_audio_command(c);
    pel_audio_command(0); // nothing at all
    EXPECT_EQ(probe().fifo_n, 4);
    frames_to_tick(this, 1);
    EXPECT_EQ(probe().fifo_n, 1);
    frames_to_tick(this, 2);
    EXPECT_EQ(probe().fifo_n, 0);
    // A slot the driver has not cleared is passed over.
    for (int c : {60, 61, 60}) pel_audio_command(c);
    musq_ram_set(pel_audio_driver_for_test(), MUSQ_V_MAILBOX, 0x60);
    frames_to_tick(this, 3);
    EXPECT_EQ(probe().fifo_n, 1);
}

TEST_F(PelAudio, SongBookkeeping) {
    struct row {
        const char *what;
        std::vector<int> cmds;
        int music, saved;
    };
    const row rows[] = {
        {"25 while song 7 plays", {7, 25}, 25, 7},
        {"25 twice", {7, 25, 25}, 25, 7},
        {"25 with no song", {25}, 25, 0},
        {"a stop", {7, 226}, 0, 0},
        {"220 is a song", {7, 220}, 220, 0},
        {"an effect keeps the song", {7, 60, 227, 228}, 7, 0},
    };
    for (const row &r : rows) {
        pel_audio_reset();
        for (int c : r.cmds) pel_audio_command(c);
        pel_audio_probe p = probe();
        EXPECT_EQ(p.music, r.music) << r.what;
        EXPECT_EQ(p.music_saved, r.saved) << r.what;
    }
    // The jingle over song 7 ends: song 7 again.
    pel_audio_reset();
    pel_audio_command(7);
    render(2000);
    pel_audio_command(25);
    render(3000);
    EXPECT_EQ(probe().music, 25);
    EXPECT_EQ(ram(MUSQ_V_JINGLE), 0x29u);
    EXPECT_EQ(pel_audio_music(), 25);
    render(20000);
    EXPECT_NE(ram(MUSQ_V_JINGLE), 0x29u);
    EXPECT_EQ(probe().music, 7);
    EXPECT_EQ(pel_audio_music(), 7);
    // Song 3 ends by itself: the bookkeeping still names it, the answer is 0.
    pel_audio_command(3);
    EXPECT_EQ(pel_audio_music(), 3);
    render(30000);
    EXPECT_EQ(probe().music, 3);
    EXPECT_EQ(pel_audio_music(), 0);
    // The jingle mark: only a mark for 0, cleared by the next command.
    pel_audio_jingle(0);
    EXPECT_EQ(probe().jingle, 1);
    EXPECT_EQ(probe().fifo_n, 0);
    pel_audio_command(60);
    EXPECT_EQ(probe().jingle, 0);
}

// Each channel gets the effect key when an effect keyed it last, else the music key; with the
// jingle mark the effects are heard at the music volume; a fade moves only the music key.
TEST_F(PelAudio, GainsFollowTheOwnersAndTheVolumes) {
    set.rec.music_volume = 5; // (5 / 10)^2: key 8,192
    set.rec.sfx_volume = 10;
    set.apply();
    const pel_musq *d = pel_audio_driver_for_test();
    struct row {
        bool jingle;
        s32 effect_key;
    };
    for (const row &r : {row{false, 0x8000}, row{true, 8192}}) {
        SCOPED_TRACE(r.jingle);
        pel_audio_reset();
        pel_audio_command(1);
        if (r.jingle)
            pel_audio_jingle(61);
        else
            pel_audio_command(61);
        render(2500);
        const int owners = pel_musq_owners(d);
        ASSERT_TRUE(owners & (1 << 8)) << "the effect keyed PSG tone 3";
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(d->psg->gain[c], owners & (1 << (6 + c)) ? r.effect_key : 8192) << c;
        for (int c = 0; c < 6; c++)
            EXPECT_EQ(d->ym->gain[c], owners & (1 << c) ? r.effect_key : 8192) << c;
    }
    pel_audio_fade(0.5f, 0, 0);
    render(10);
    EXPECT_EQ(d->ym->gain[0], 4096);
    pel_audio_fade(1.0f, 0, 0);
    set.rec.music_volume = 11; // above 10 counts as 10
    set.apply();
    render(10);
    EXPECT_EQ(d->ym->gain[0], 0x8000);
    set.rec.music_volume = -3;
    set.apply();
    render(10);
    EXPECT_EQ(d->ym->gain[0], 0);
}

TEST_F(PelAudio, StopKeepsOnlyEffectsQueued) {
    for (int c : {1, 60, 220, 225, 227, 228, 229, 254, 255, 7}) pel_audio_command(c);
    pel_audio_stop_music();
    // 60, 227, 228, 254, 255 stay; delivered three a tick.
    EXPECT_EQ(probe().fifo_n, 5);
    EXPECT_EQ(probe().music, 0);
}

TEST_F(PelAudio, FadesAndStops) {
    pel_audio_command(7);
    render(2000);
    pel_audio_fade(0.0f, 29400, 1);
    EXPECT_EQ(pel_audio_fading_out(), 1);
    render(14700);
    EXPECT_NEAR(probe().vol, 0.5f, 0.001f);
    // Single-precision steps: the end falls within a few frames of 29,400.
    render(14690);
    EXPECT_EQ(pel_audio_fading_out(), 1);
    EXPECT_EQ(probe().music, 7);
    render(20);
    pel_audio_probe p = probe();
    EXPECT_EQ(p.vol, 1.0f);
    EXPECT_EQ(p.vol_stop, 0);
    EXPECT_EQ(p.music, 0);
    EXPECT_EQ(pel_audio_fading_out(), 0);
    // At once.
    pel_audio_command(7);
    pel_audio_fade(0.0f, 0, 1);
    p = probe();
    EXPECT_EQ(p.music, 0);
    EXPECT_EQ(p.vol, 1.0f);
    EXPECT_EQ(p.fifo_n, 0);
    // A fade in, no stop.
    pel_audio_fade(0.0f, 0, 0);
    EXPECT_EQ(probe().vol, 0.0f);
    pel_audio_fade(1.0f, 100, 0);
    render(101);
    EXPECT_EQ(probe().vol, 1.0f);
    EXPECT_EQ(probe().vol_step, 0.0f);
}

TEST_F(PelAudio, SeekRunsFastTicksAndRendersTheLastFour) {
    struct row {
        int ticks;
        u64 fast, rendered;
    };
    for (const row &r : {row{0, 0, 0}, row{1, 0, 0}, row{5, 0, 4}, row{100, 95, 4}}) {
        pel_audio_reset();
        pel_audio_command(1);
        pel_audio_seek(r.ticks);
        pel_audio_probe p = probe();
        EXPECT_EQ(p.fast_ticks, r.fast) << r.ticks;
        EXPECT_EQ(p.ticks, r.rendered) << r.ticks;
    }
}

TEST_F(PelAudio, FilterRampsBothWays) {
    set.rec.pelmora_audio_filter = 0;
    set.apply();
    pel_audio_reset();
    EXPECT_EQ(probe().lp, 0);
    pel_audio_command(1);
    render(5000);
    set.rec.pelmora_audio_filter = 1;
    set.apply();
    render(1);
    EXPECT_EQ(probe().lp, 64);
    render(613);
    EXPECT_EQ(probe().lp, 39321 - 39321 % 64);
    render(1);
    EXPECT_EQ(probe().lp, 39321);
    set.rec.pelmora_audio_filter = 0;
    set.apply();
    render(614);
    EXPECT_EQ(probe().lp, 39321 % 64);
    render(1);
    EXPECT_EQ(probe().lp, 0);
}

TEST_F(PelAudio, OfflineRendersSingleEffects) {
    pel_audio_offline(1);
    pel_audio_command(61);
    EXPECT_EQ(pel_audio_sfx_playing(), 1);
    std::vector<s32> acc(2 * 1024);
    int loud = 0;
    for (int b = 0; b < 40 && pel_audio_sfx_playing(); b++) {
        std::fill(acc.begin(), acc.end(), 0);
        pel_audio_render_raw(acc.data(), 1024);
        for (s32 v : acc) loud += std::abs(v) > 16;
    }
    EXPECT_EQ(pel_audio_sfx_playing(), 0);
    EXPECT_GT(loud, 100);
    EXPECT_EQ(probe().lp, 0);
    pel_audio_offline(0);
    EXPECT_EQ(probe().fifo_n, 0);
}

// A PSG tone rendered at 44.1 kHz into a WAV: sox finds the chip's pitch; and a filter switch
// and a fade make no step above the music's own.
TEST_F(PelAudio, RenderedToneHasItsPitchAndSwitchesDoNotClick) {
    ASSERT_TRUE(test_have_sox()) << "sox is needed (tools/setup.sh installs it)";
    scratch_dir dir("pel_audio");
    set.rec.pelmora_audio_filter = 0;
    set.apply();
    pel_audio_command(9);
    render(4000);
    std::vector<s32> v = render(AUDIO_RATE);
    const pel_psg *psg = pel_audio_driver_for_test()->psg;
    ASSERT_GT(psg->period[0], 0);
    ASSERT_LT(psg->att[0], 15);
    const double hz = 3579545.0 / (32.0 * psg->period[0]);
    std::string wav = dir / "tone.wav";
    ASSERT_TRUE(test_wav_write(wav, v, 2, AUDIO_RATE));
    std::string out =
        test_sox(wav + " -n remix 1 sinc -" + std::to_string(int(hz * 1.5)) + " stat");
    EXPECT_NEAR(test_sox_value(out, "Rough   frequency:"), hz, hz * 0.005) << out;
    // The largest step between frames in steady play, then across the switches.
    auto max_step = [](const std::vector<s32> &x) {
        s32 m = 0;
        for (size_t i = 2; i < x.size(); i++) m = std::max(m, std::abs(x[i] - x[i - 2]));
        return m;
    };
    s32 steady = max_step(v);
    ASSERT_GT(steady, 0);
    set.rec.pelmora_audio_filter = !set.rec.pelmora_audio_filter;
    set.apply();
    EXPECT_LE(max_step(render(2000)), steady);
    set.rec.pelmora_audio_filter = !set.rec.pelmora_audio_filter;
    set.apply();
    EXPECT_LE(max_step(render(2000)), steady);
    pel_audio_fade(0.0f, PEL_MUSIC_XFADE, 1);
    EXPECT_LE(max_step(render(PEL_MUSIC_XFADE + 100)), steady);
}

// The position's advance over a skip against the additions one by one, from starts at the
// source's first position, just under and over powers of two (where the unit of the sum
// changes), up to the size at which the source moves its counters back, and at random.
TEST(PelAudioAdvance, RunsOfAdditionsMatchTheAdditionsOneByOne) {
    std::vector<double> starts = {0.0,
                                  1.5,
                                  3.99,
                                  4.0,
                                  24.0,
                                  1024.0 - 0.5,
                                  65536.0 - 3.0,
                                  std::ldexp(1.0, 30) - 1.0,
                                  std::ldexp(1.0, 30) + 7.25};
    std::mt19937 rng(17);
    for (int i = 0; i < 12; i++) {
        const int e = 3 + int(rng() % 28);
        starts.push_back(std::ldexp(1.0, e) - double(rng() % 64) - double(rng() % 1000) / 1000);
        starts.push_back(std::ldexp(double(rng() % 1000000) + 1.0, int(rng() % 12)) / 3.0);
    }
    for (double x0 : starts) {
        for (u32 k : {0u, 1u, 2u, 3u, 977u, 40000u, 2500000u}) {
            double x = x0, last = x0;
            for (u32 i = 0; i < k; i++) {
                last = x;
                x += PEL_AUDIO_STEP;
            }
            double got_last = -1.0;
            const double got = pel_audio_advance(x0, k, &got_last);
            ASSERT_EQ(got, x) << x0 << " " << k;
            ASSERT_EQ(got_last, last) << x0 << " " << k;
        }
    }
}

TEST(PelAudioNoImage, EverythingIsInert) {
    pel_audio_forget_for_test();
    pel_rom_reset_for_test();
    pel_audio_init();
    EXPECT_EQ(pel_audio_driver_for_test(), nullptr);
    pel_audio_command(1);
    pel_audio_seek(100);
    s32 acc[4] = {5, 5, 5, 5};
    pel_audio_render(acc, 2);
    pel_audio_render_raw(acc, 2);
    for (s32 v : acc) EXPECT_EQ(v, 5);
    EXPECT_EQ(pel_audio_music(), 0);
    EXPECT_EQ(pel_audio_sfx_playing(), 0);
    EXPECT_EQ(pel_audio_fading_out(), 0);
}

} // namespace
