// The Korvix goal jingles of the older console's special stage against a slow 64-bit
// reference that plays the voices one frame at a time on ramp PCM: the gains of the sound
// volume, the decay and its end, fades and their shortening, the hold, the hand-over of the
// recordings and mixer slot 5.
#include "host/audio.h"
#include "host/settings.h"
#include "pelmora/pel_ss_local.h"
#include "pelmora/pel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The rules, frame by frame.
struct ref_voice {
    s64 pos = -1;
    bool decaying = false;
    s64 level = 0;
    s64 fade_left = 0, fade_len = 0;
};
struct ref_jingles {
    const std::vector<s16> *pcm[3] = {};
    ref_voice v[3];
    bool held = false;

    s64 frames_of(int i) const { return pcm[i] ? s64(pcm[i]->size() / 2) : 0; }
    void idle(int i) { v[i] = ref_voice{}; }
    void start(int i) {
        idle(i);
        if (frames_of(i) > 0) v[i].pos = 0;
    }
    void part(int p) {
        if (p == 1) {
            start(0);
            idle(1);
            idle(2);
        } else if (p == 2) {
            if (v[0].pos >= 0 && !v[0].decaying) {
                v[0].decaying = true;
                v[0].level = s64(1) << 30;
            }
            start(1);
        } else {
            start(2);
        }
        held = false;
    }
    void end(bool slow) {
        const s64 n = slow ? 22050 : 441;
        for (int i = 0; i < 3; i++) {
            ref_voice &x = v[i];
            if (x.pos < 0) continue;
            if (held) {
                idle(i);
            } else if (!x.fade_len) {
                x.fade_len = x.fade_left = n;
            } else if (x.fade_len > n) {
                x.fade_left = x.fade_left * n / x.fade_len;
                x.fade_len = n;
                if (x.fade_left == 0) idle(i);
            }
        }
        held = false;
    }
    void mix(int volume, s32 *acc, u32 frames) {
        if (held) return;
        const s64 e = volume < 0 ? 0 : volume > 10 ? 65536 : std::llround(volume * volume * 655.36);
        for (int i = 0; i < 3; i++) {
            ref_voice &x = v[i];
            if (x.pos < 0) continue;
            for (u32 k = 0; k < frames && x.pos < frames_of(i); k++) {
                if (x.fade_len && x.fade_left <= 0) break;
                s64 g = e;
                if (x.decaying) {
                    g = e * x.level / (s64(1) << 30);
                    x.level = x.level * 0x3FFF2FF5 / (s64(1) << 30);
                }
                if (x.fade_len) g = g * x.fade_left / x.fade_len;
                for (int c = 0; c < 2; c++) {
                    const s64 p = g * (*pcm[i])[size_t(2 * x.pos + c)];
                    acc[2 * k + c] += s32(p >= 0 ? p / 65536 : -((-p + 65535) / 65536));
                }
                x.pos++;
                if (x.fade_len) x.fade_left--;
            }
            if ((x.fade_len && x.fade_left <= 0) || x.pos >= frames_of(i) ||
                (x.decaying && x.level <= 0xFFFFF))
                idle(i);
        }
    }
};

// A ramp over the whole 16-bit range, the right channel falling where the left rises.
std::vector<s16> ramp(u32 frames, int step) {
    std::vector<s16> p(2 * size_t(frames));
    for (u32 k = 0; k < frames; k++) {
        p[2 * k] = s16(s32(k * u32(step)) % 65536 - 32768);
        p[2 * k + 1] = s16(32767 - s32(k * u32(step)) % 65536);
    }
    return p;
}

class PelSsJingle : public ::testing::Test {
  protected:
    settings_rec rec;
    std::vector<s16> pcm[3];
    ref_jingles ref;
    void SetUp() override {
        audio_reset_for_test();
        pel_ss_jingle_reset_for_test();
        settings_defaults(&rec);
        settings_set_live_for_test(&rec);
    }
    void TearDown() override {
        pel_ss_jingle_reset_for_test();
        audio_reset_for_test();
        settings_reset_for_test();
    }
    void volume(int v) {
        rec.sfx_volume = v;
        settings_set_live_for_test(&rec);
    }
    void hand_over(u32 f0, u32 f1, u32 f2) {
        const u32 n[3] = {f0, f1, f2};
        const s16 *p[3];
        for (int i = 0; i < 3; i++) {
            pcm[i] = ramp(n[i], 7 + 5 * i);
            p[i] = n[i] ? pcm[i].data() : nullptr;
            ref.pcm[i] = n[i] ? &pcm[i] : nullptr;
        }
        pel_special_korvix_jingle(p, n);
    }
    // Mixes a block both ways and compares the sums and the voices.
    void mix_both(u32 frames) {
        std::vector<s32> a(2 * frames, 0), b(2 * frames, 0);
        pel_ss_jingle_mix(a.data(), frames, nullptr);
        ref.mix(rec.sfx_volume, b.data(), frames);
        ASSERT_EQ(a, b);
        for (int i = 0; i < 3; i++) {
            pel_ss_voice_probe p;
            pel_ss_jingle_probe_for_test(i, &p);
            ASSERT_EQ(p.pos, ref.v[i].pos) << "voice " << i;
            if (p.pos < 0) continue;
            ASSERT_EQ(p.decaying != 0, ref.v[i].decaying) << "voice " << i;
            ASSERT_EQ(p.fade_left, ref.v[i].fade_left) << "voice " << i;
            ASSERT_EQ(p.fade_len, ref.v[i].fade_len) << "voice " << i;
            if (p.decaying) {
                ASSERT_EQ(p.level, ref.v[i].level) << "voice " << i;
            }
        }
    }
    void part(int p) {
        pel_ss_jingle_part(p);
        ref.part(p);
    }
    void end(int slow) {
        pel_special_jingle_end(slow);
        ref.end(slow != 0);
    }
    bool idle(int i) {
        pel_ss_voice_probe p;
        pel_ss_jingle_probe_for_test(i, &p);
        return p.pos < 0;
    }
};

TEST_F(PelSsJingle, GainsOfTheSoundVolume) {
    struct gain_case {
        int volume;
        s64 gain;
    };
    const gain_case cases[] = {{-1, 0}, {0, 0}, {5, 16384}, {10, 65536}, {11, 65536}, {3, 5898}};
    for (const gain_case &c : cases) {
        SCOPED_TRACE(c.volume);
        volume(c.volume);
        ref = ref_jingles{};
        hand_over(3000, 3000, 3000);
        part(1);
        std::vector<s32> acc(2, 0);
        pel_ss_jingle_mix(acc.data(), 1, nullptr);
        const s64 first = pcm[0][0];
        EXPECT_EQ(acc[0], s32((c.gain * first) >> 16));
        part(1);
        for (int b = 0; b < 5; b++) mix_both(700);
        EXPECT_TRUE(idle(0)) << "played to its end, silent or not";
    }
}

// The three parts and the slow and quick ends, block after block.
TEST_F(PelSsJingle, PartsAndEndsAgainstTheReference) {
    std::mt19937 rng(5);
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE(round);
        ref = ref_jingles{};
        volume(int(rng() % 12) - 1);
        hand_over(40000 + rng() % 5000, 30000, 20000 + rng() % 100);
        part(1);
        for (int b = 0; b < 9; b++) mix_both(1 + rng() % 1500);
        part(2);
        for (int b = 0; b < 9; b++) mix_both(1 + rng() % 1500);
        part(3);
        for (int b = 0; b < 5; b++) mix_both(1 + rng() % 1500);
        end(round % 2);
        for (int b = 0; b < 6; b++) mix_both(1 + rng() % 1500);
        end(0); // a slow fade running: shortened in proportion
        for (int b = 0; b < 3; b++) mix_both(1 + rng() % 300);
        end(1); // a quick fade running: left as it is
        for (int b = 0; b < 40 && !(idle(0) && idle(1) && idle(2)); b++) mix_both(1 + rng() % 1500);
        EXPECT_TRUE(idle(0) && idle(1) && idle(2));
    }
}

// A decaying voice sinks to 0xFFFFF and stops; at full level its gain is 65,536, not a value
// wrapped in 32 bits.
TEST_F(PelSsJingle, DecayToItsEnd) {
    volume(10);
    hand_over(200000, 0, 0);
    for (auto &s : pcm[0]) s = 32767;
    part(1);
    part(2);
    std::vector<s32> one(2, 0);
    pel_ss_jingle_mix(one.data(), 1, nullptr);
    EXPECT_EQ(one[0], 32767);
    ref.mix(10, std::vector<s32>(2, 0).data(), 1);
    u32 blocks = 0;
    while (!idle(0) && blocks < 1000) {
        mix_both(1024);
        blocks++;
    }
    EXPECT_TRUE(idle(0));
    EXPECT_GT(blocks, 100u) << "about 138,600 frames";
    EXPECT_LT(blocks, 150u);
}

// Ending a slow fade quickly shortens it in proportion, and one shortened to nothing stops.
TEST_F(PelSsJingle, FadesAndTheirShortening) {
    volume(10);
    hand_over(60000, 60000, 60000);
    part(1);
    end(1);
    mix_both(10000);
    pel_ss_voice_probe p;
    pel_ss_jingle_probe_for_test(0, &p);
    EXPECT_EQ(p.fade_len, 22050);
    EXPECT_EQ(p.fade_left, 12050);
    end(0);
    pel_ss_jingle_probe_for_test(0, &p);
    EXPECT_EQ(p.fade_len, 441);
    EXPECT_EQ(p.fade_left, 12050 * 441 / 22050);
    end(1);
    pel_ss_jingle_probe_for_test(0, &p);
    EXPECT_EQ(p.fade_len, 441) << "a slow end leaves a quick fade";
    mix_both(300);
    EXPECT_TRUE(idle(0));
    // 40 frames left of a slow fade: 40 x 441 / 22,050 rounds to 0.
    part(1);
    end(1);
    mix_both(22010);
    end(0);
    EXPECT_TRUE(idle(0));
}

// Held: nothing is added and the voices stay; an end while held silences them at once.
TEST_F(PelSsJingle, HeldVoices) {
    volume(10);
    hand_over(5000, 5000, 5000);
    part(1);
    part(2);
    mix_both(100);
    pel_ss_jingle_hold(1);
    ref.held = true;
    std::vector<s32> acc(2 * 500, 0);
    pel_ss_jingle_mix(acc.data(), 500, nullptr);
    EXPECT_EQ(acc, std::vector<s32>(2 * 500, 0));
    mix_both(500);
    pel_ss_voice_probe p;
    pel_ss_jingle_probe_for_test(1, &p);
    EXPECT_EQ(p.pos, 100) << "frozen";
    pel_ss_jingle_hold(0);
    ref.held = false;
    mix_both(100);
    pel_ss_jingle_hold(1);
    ref.held = true;
    end(1);
    EXPECT_TRUE(idle(0) && idle(1) && idle(2));
    EXPECT_EQ(pel_ss_jingle_held_for_test(), 0);
}

// Recordings without frames or PCM are dropped; with none kept, slot 5 is empty and nothing
// sounds. With one, the mixer plays it through slot 5.
TEST_F(PelSsJingle, HandOverAndSlotFive) {
    volume(10);
    std::vector<s16> out(2 * 256, 0);
    hand_over(0, 0, 0);
    part(1);
    EXPECT_TRUE(idle(0));
    audio_callback(nullptr, reinterpret_cast<u8 *>(out.data()), int(out.size() * 2));
    EXPECT_EQ(out, std::vector<s16>(out.size(), 0));
    const std::vector<s16> one = ramp(4000, 3);
    const s16 *p[3] = {nullptr, one.data(), one.data()};
    const u32 n[3] = {4000, 0, 4000};
    pel_special_korvix_jingle(p, n);
    pel_ss_jingle_part(1);
    EXPECT_TRUE(idle(0)) << "no PCM";
    pel_ss_jingle_part(2);
    EXPECT_TRUE(idle(1)) << "no frames";
    pel_ss_jingle_part(3);
    EXPECT_FALSE(idle(2));
    audio_callback(nullptr, reinterpret_cast<u8 *>(out.data()), int(out.size() * 2));
    EXPECT_EQ(out[0], one[0]);
    EXPECT_EQ(out[2 * 255 + 1], one[2 * 255 + 1]);
}

} // namespace
