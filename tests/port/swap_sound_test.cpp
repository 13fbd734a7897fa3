// The swap sounds: effects recorded from synthetic sound sets and from a stand-in of the older
// console's sound, their mixer against slow references of its rules, the L+R bag, playing by
// name, the goal jingles, and a recorded clip measured by sox.
#include "port/port.h"

#include "host/audio.h"
#include "host/mem.h"
#include "host/settings.h"
#include "sound/sound.h"

#include "tests/port/sound_rig.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/wav_sox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace sound_rig;

// --- The older console's sound as a stand-in: a command sounds a square wave of 100-frame
// period for 2000 + 10 x command frames.
u32 s_pel_left;
u32 s_pel_phase;
int s_count;
std::vector<int> s_jingle_calls;
const s16 *s_jingle_pcm[3];
u32 s_jingle_len[3];
int s_special_ok = 1;

constexpr s32 PEL_AMP = 6000;
u32 pel_frames(int cmd) {
    return 2000u + 10u * u32(cmd);
}

void pel_render(s32 *acc, u32 n) {
    for (u32 i = 0; i < n && s_pel_left; i++, s_pel_left--, s_pel_phase++) {
        const s32 v = (s_pel_phase / 50) % 2 ? -PEL_AMP : PEL_AMP;
        acc[2 * i] += v;
        acc[2 * i + 1] += v / 2;
    }
}

int special_load(void) {
    if (!s_special_ok) return 0;
    g_files["SNDCORE/CORESEQ"] = note_bank(13);
    return sound_test_load_sounds(1);
}

// The sets of the console effects: WEAPON LIFTS, BOSS DROP and EXPLOSION in the core bank of
// set 1, THUD (never sounded) and BALLOON (a note longer than the limit) in its own bank,
// BOSS LAUNCH in the villain's set.
void console_maps(void) {
    g_files["SNDCORE/LEV1.MAP"] =
        request_map({{96, 0, 0}, {81, 0, 1}, {89, 0, 2}, {95, 1, 0}, {119, 1, 1}});
    g_files["SNDCORE/LEV8.MAP"] = request_map({{78, 0, 3}});
    snd_song silent, endless;
    silent.tempos.push_back({0xFFFFFF, 960000});
    silent.note(20, 60, 100, 100, 0).end(); // channel 20 is not sounded
    endless.tempos.push_back({0xFFFFFF, 960000});
    endless.control(0, 32, 0, 0).note(0, 72, 100, 3000, 0).end(); // 264,000 frames
    g_files["SOUND/LEV1SEQ"] = snd_seq_bank({silent, endless});
}

class SwapSound : public SoundRig {
  protected:
    void SetUp() override {
        SoundRig::SetUp();
        s_pel_left = s_pel_phase = 0;
        s_count = 0;
        s_jingle_calls.clear();
        s_special_ok = 1;
        port_below_calls c = calls();
        c.pel_audio_reset = [] { s_pel_left = 0; };
        c.pel_audio_command = [](int cmd) {
            g_pel.push_back(cmd);
            s_pel_left = pel_frames(cmd);
            s_pel_phase = 0;
        };
        c.pel_audio_render_raw = pel_render;
        c.pel_audio_sfx_playing = [] { return s_pel_left > 0 ? 1 : 0; };
        c.pel_audio_offline = [](int on) { g_pel.push_back(on ? -1 : -2); };
        c.ss_load_sound = special_load;
        c.pel_special_korvix_jingle = [](const s16 *const pcm[3], const u32 frames[3]) {
            s_jingle_calls.push_back(1);
            for (int j = 0; j < 3; j++) {
                s_jingle_pcm[j] = pcm[j];
                s_jingle_len[j] = frames[j];
            }
        };
        *port_below_calls_for_test() = c;
        swap_sound_reset_for_test();
        swap_sound_set_count_for_test([] { return s_count; });
    }
    void TearDown() override {
        swap_sound_set_count_for_test(nullptr);
        SoundRig::TearDown();
    }
    static void volume(int v) {
        settings_rec r = *platform_settings();
        r.sfx_volume = v;
        settings_set_live_for_test(&r);
    }
};

struct clip {
    std::string label;
    const s16 *pcm = nullptr;
    u32 frames = 0;
    int older = 0;
};

std::vector<clip> clips(void) {
    std::vector<clip> out;
    for (int i = 0; i < swap_sound_clips_for_test(nullptr); i++) {
        clip c;
        c.label = swap_sound_clip_for_test(i, &c.pcm, &c.frames, &c.older);
        out.push_back(c);
    }
    return out;
}

clip clip_of(const std::string &label) {
    for (const clip &c : clips())
        if (c.label == label) return c;
    return clip{};
}

bool loud(const s16 *pcm, u32 frame) {
    return std::abs(pcm[2 * frame]) > 16 || std::abs(pcm[2 * frame + 1]) > 16;
}

TEST_F(SwapSound, ConsoleClipsEndAtTheirLastLoudFrame) {
    console_maps();
    // A state of the sound chip to come back to: set 3 loaded and played a little.
    ASSERT_EQ(sound_test_load_sounds(3), 1);
    sound_start_seq(0, 0, 0, 0);
    std::vector<s32> acc(2 * 300);
    sound_render_raw(acc.data(), 300);
    std::vector<u8> ram_before(MEM_SND_RAM_SIZE);
    mem_read(ram_before.data(), MEM_SND_RAM, MEM_SND_RAM_SIZE);
    int tb = 0, ta = 0;
    sound_timers_for_test(&tb, &ta);
    const std::string out = test_stderr_of([] { swap_sound_init(); });
    std::vector<u8> ram_after(MEM_SND_RAM_SIZE);
    mem_read(ram_after.data(), MEM_SND_RAM, MEM_SND_RAM_SIZE);
    EXPECT_TRUE(ram_before == ram_after);
    int tb2 = 0, ta2 = 0;
    sound_timers_for_test(&tb2, &ta2);
    EXPECT_EQ(tb2, tb);
    EXPECT_EQ(ta2, ta);

    const std::vector<clip> got = clips();
    std::vector<std::string> labels;
    for (const clip &c : got) labels.push_back(c.label);
    EXPECT_EQ(labels, std::vector<std::string>({"BOSS LAUNCH (KORVIX)", "WEAPON LIFTS (KORVIX)",
                                                "BOSS DROP (KORVIX)", "EXPLOSION (KORVIX)",
                                                "THUD (KORVIX)", "BALLOON (KORVIX)"}));
    int swaps = -1;
    swap_sound_clips_for_test(&swaps);
    EXPECT_EQ(swaps, 0);
    for (const clip &c : got) {
        if (c.label == "THUD (KORVIX)") {
            EXPECT_EQ(c.frames, 0u);
            EXPECT_EQ(c.pcm, nullptr);
        } else if (c.label == "BALLOON (KORVIX)") {
            EXPECT_EQ(c.frames, 215u * 1024u); // stopped at the limit, still sounding
        } else {
            ASSERT_GT(c.frames, 0u) << c.label;
            EXPECT_LT(c.frames, 40000u) << c.label;
            EXPECT_TRUE(loud(c.pcm, c.frames - 1)) << c.label;
        }
    }
    EXPECT_NE(out.find("L+R: THUD (KORVIX) could not be recorded"), std::string::npos) << out;
    EXPECT_EQ(out.find("BALLOON (KORVIX) could not"), std::string::npos) << out;

    // The first clip recorded (WEAPON LIFTS, set 1) against the same rendering done again:
    // the clip is its start up to the last loud frame, and more than 11,024 quiet frames follow.
    const clip w = clip_of("WEAPON LIFTS (KORVIX)");
    sound_offline(1);
    ASSERT_EQ(sound_test_load_sounds(1), 1);
    sound_start_seq(0, 0, 0, 0);
    const u32 n = (w.frames + 11024) / 1024 * 1024 + 2048;
    std::vector<s32> ref(size_t(n) * 2, 0);
    for (u32 f = 0; f < n; f += 1024) sound_render_raw(ref.data() + size_t(f) * 2, 1024);
    sound_offline(0);
    u32 diff = 0, loud_after = 0;
    for (u32 i = 0; i < w.frames * 2; i++) diff += ref[i] != w.pcm[i];
    for (u32 i = w.frames * 2; i < (w.frames + 11024) * 2; i++)
        loud_after += ref[i] < -16 || ref[i] > 16;
    EXPECT_EQ(diff, 0u);
    EXPECT_EQ(loud_after, 0u);
}

TEST_F(SwapSound, NoMemoryLeavesEveryClipEmpty) {
    console_maps();
    swap_sound_fail_alloc_for_test(1);
    const std::string out = test_stderr_of([] { swap_sound_init(); });
    for (const clip &c : clips()) {
        EXPECT_EQ(c.frames, 0u) << c.label;
        EXPECT_NE(out.find("L+R: " + c.label + " could not be recorded"), std::string::npos);
    }
    EXPECT_EQ(swap_sound_play("EXPLOSION"), 0);
    EXPECT_EQ(swap_sound_has("EXPLOSION"), 0);
}

TEST_F(SwapSound, NamesTheSoundTestLacksAreWarnedAndSkipped) {
    const std::string out = test_stderr_of([] { swap_sound_init(); });
    EXPECT_EQ(swap_sound_clips_for_test(nullptr), 0);
    // Named in one line, once, every name the sound test lacks.
    const size_t line = out.find("L+R: the sound test has no ");
    ASSERT_NE(line, std::string::npos) << out;
    EXPECT_EQ(line, out.rfind("L+R: ")) << out;
    const std::string text = out.substr(line, out.find('\n', line) - line);
    for (const char *name : {"BOSS DROP (KORVIX)", "EXPLOSION (KORVIX)", "BALLOON (KORVIX)"})
        EXPECT_NE(text.find(name), std::string::npos) << text;
    EXPECT_NE(text.find("(the swap between the looks plays without them)"), std::string::npos)
        << text;
    swap_sound_frame();
    EXPECT_EQ(swap_sound_play("BOSS DROP"), 0);
}

// The mix of one voice by the rules, slowly: volume, gain ramp and the low-pass of older clips.
struct ref_voice {
    const s16 *pcm;
    u32 frames, pos = 0;
    s32 gain = 4096, target = 4096;
    int older = 0;
    s32 c = 0, l = 0, r = 0;
};

s32 ref_lp(s32 c, s32 &state, s32 in) {
    state = s32((s64(c) * state + s64(65536 - c) * in) / 65536);
    return state;
}

void ref_mix(ref_voice &v, std::vector<s32> &acc, u32 n, float vol, s32 want) {
    for (u32 i = 0; i < n && v.pos < v.frames; i++, v.pos++) {
        s32 l = v.pcm[2 * v.pos], r = v.pcm[2 * v.pos + 1];
        if (v.older) {
            if (v.pos == 0) {
                v.c = want;
                v.l = v.r = 0;
            } else if (v.c == 0 && want > 0) {
                v.c = std::min(want, 64);
                v.l = l;
                v.r = r;
            } else if (std::abs(want - v.c) <= 64) {
                v.c = want;
            } else {
                v.c += want > v.c ? 64 : -64;
            }
            if (v.c) {
                l = ref_lp(v.c, v.l, l);
                r = ref_lp(v.c, v.r, r);
            }
        }
        float fl = float(l) * vol, fr = float(r) * vol;
        if (!(v.gain == 4096 && v.target == 4096)) {
            fl *= float(v.gain) / 4096;
            fr *= float(v.gain) / 4096;
        }
        acc[2 * i] += s32(fl);
        acc[2 * i + 1] += s32(fr);
        const s32 d = v.target - v.gain;
        v.gain = d > 16 ? v.gain + 16 : d < -16 ? v.gain - 16 : v.target;
    }
}

TEST_F(SwapSound, VolumesAndTheGainRampFollowTheirRules) {
    console_maps();
    swap_sound_init();
    const clip e = clip_of("EXPLOSION (KORVIX)");
    ASSERT_GT(e.frames, 1000u);
    // Volume settings: below 0 silent, above 10 full, else (setting / 10) squared; at full
    // volume and unity gain the clip adds bit-exactly.
    for (int setting : {-1, 0, 5, 10, 11}) {
        volume(setting);
        ASSERT_EQ(swap_sound_play("EXPLOSION"), 1);
        std::vector<s32> acc(2 * 1000), want(2 * 1000);
        for (u32 i = 0; i < 2000; i++) acc[i] = want[i] = s32(i * 7) - 5000;
        swap_sound_mix(acc.data(), 1000, nullptr);
        const float v = setting < 0    ? 0.0f
                        : setting > 10 ? 1.0f
                                       : float(setting) / 10 * (float(setting) / 10);
        for (u32 i = 0; i < 2000; i++) want[i] += s32(float(e.pcm[i]) * v);
        EXPECT_TRUE(acc == want) << setting;
        std::vector<s32> rest(size_t(e.frames) * 2);
        swap_sound_mix(rest.data(), e.frames, nullptr);
        EXPECT_EQ(swap_sound_voice_for_test(0, nullptr, nullptr), 0) << "ended";
    }
    // Two sounds of one owner: the first fades to half by 16 a frame while the second plays.
    volume(10);
    ASSERT_EQ(swap_sound_play_after("EXPLOSION", 5), 1);
    ASSERT_EQ(swap_sound_play_after("EXPLOSION", 5), 1);
    s32 target = 0;
    EXPECT_EQ(swap_sound_voice_for_test(0, nullptr, &target), 4);
    EXPECT_EQ(target, 2048);
    ref_voice a{e.pcm, e.frames}, b{e.pcm, e.frames};
    a.target = 2048;
    std::vector<s32> acc(2 * 400, 0), want(2 * 400, 0);
    swap_sound_mix(acc.data(), 400, nullptr);
    ref_mix(a, want, 400, 1.0f, 0);
    ref_mix(b, want, 400, 1.0f, 0);
    EXPECT_TRUE(acc == want);
    // A third halves both again; another owner's sound is left alone.
    ASSERT_EQ(swap_sound_play_after("EXPLOSION", 5), 1);
    ASSERT_EQ(swap_sound_play_after("BOSS DROP", 6), 1);
    swap_sound_voice_for_test(0, nullptr, &target);
    EXPECT_EQ(target, 1024);
    swap_sound_voice_for_test(1, nullptr, &target);
    EXPECT_EQ(target, 2048);
    swap_sound_voice_for_test(3, nullptr, &target);
    EXPECT_EQ(target, 4096);
    // Twelve voices busy (THUD never sounded, so it has no clip): the 13th replaces the
    // oldest, voice 0.
    for (int k = 0; k < 8; k++)
        ASSERT_EQ(swap_sound_play("THUD") + swap_sound_play("BOSS DROP"), 1);
    u32 order[12] = {}, newest = 0;
    for (int i = 0; i < 12; i++) {
        EXPECT_NE(swap_sound_voice_for_test(i, &order[i], nullptr), 0) << i;
        newest = std::max(newest, order[i]);
        if (i) {
            EXPECT_GT(order[i], order[0]) << i;
        }
    }
    ASSERT_EQ(swap_sound_play("BOSS DROP"), 1);
    u32 now = 0, next = 0;
    swap_sound_voice_for_test(0, &now, &target);
    EXPECT_EQ(now, newest + 1);
    EXPECT_EQ(target, 4096);
    swap_sound_voice_for_test(1, &next, nullptr);
    EXPECT_EQ(next, order[1]);
}

TEST_F(SwapSound, OlderClipsLowPassAndTheBagKeepsItsRules) {
    g_cart = 1;
    const std::string out = test_stderr_of([] { swap_sound_init(); });
    int swaps = 0;
    const int n = swap_sound_clips_for_test(&swaps);
    // Only the older console's names are listed without console sound maps: 15 of the 26
    // swap names, and 5 of the boss craft's 8.
    EXPECT_EQ(swaps, 15);
    EXPECT_EQ(n, 20);
    for (const clip &c : clips()) {
        EXPECT_EQ(c.older, 1) << c.label;
        EXPECT_NE(c.label.find("(PELMORA)"), std::string::npos);
    }
    int cmd = 0;
    ASSERT_EQ(sound_test_sfx("QUOR (PELMORA)", &cmd, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(clip_of("QUOR (PELMORA)").frames, pel_frames(cmd));
    EXPECT_EQ(g_pel.front(), -1);
    EXPECT_EQ(g_pel.back(), -2);
    EXPECT_NE(out.find("L+R: the sound test has no BOSS LAUNCH (KORVIX)"), std::string::npos)
        << out;

    // The low-pass follows the filter setting by 64 a frame, from 0 with the state at the
    // current sample.
    g_sfx = 1;
    g_want = 39321;
    ASSERT_EQ(swap_sound_play("BOSS DROP"), 1); // the older console's, as its effects are on
    const clip d = clip_of("BOSS DROP (PELMORA)");
    ref_voice rv{d.pcm, d.frames};
    rv.older = 1;
    std::vector<s32> acc(2 * 256), want(2 * 256);
    for (int block = 0; block < 12; block++) {
        g_want = block < 3 ? 39321 : block < 8 ? 0 : 39321;
        std::fill(acc.begin(), acc.end(), 0);
        std::fill(want.begin(), want.end(), 0);
        swap_sound_mix(acc.data(), 256, nullptr);
        ref_mix(rv, want, 256, 1.0f, g_want);
        EXPECT_TRUE(acc == want) << block;
    }

    // A thousand swaps, one a frame: each shuffle plays every clip once, and a new shuffle
    // never starts with the clip played last.
    std::vector<int> played;
    int logged = 0;
    for (int f = 0; f < 1000; f++) {
        s_count++;
        const std::string line = test_stderr_of([] { swap_sound_frame(); });
        logged +=
            line.find("L+R: ") != std::string::npos && line.find(" at frame ") != std::string::npos;
        played.push_back(swap_sound_voice_for_test(-1, nullptr, nullptr) - 1);
    }
    EXPECT_EQ(logged, 1000);
    for (size_t w = 0; w + 15 <= played.size(); w += 15) {
        std::set<int> seen(played.begin() + long(w), played.begin() + long(w) + 15);
        EXPECT_EQ(seen.size(), 15u) << w;
        if (w) {
            EXPECT_NE(played[w], played[w - 1]) << w;
        }
    }
    // Three swaps in one frame play one effect; no change plays none.
    s_count += 3;
    std::string three = test_stderr_of([] { swap_sound_frame(); });
    size_t lines = 0;
    for (size_t p = three.find("L+R: "); p != std::string::npos; p = three.find("L+R: ", p + 1))
        lines++;
    EXPECT_EQ(lines, 1u) << three;
    three = test_stderr_of([] { swap_sound_frame(); });
    EXPECT_EQ(three.find("L+R: "), std::string::npos);
}

TEST_F(SwapSound, PlayingByNameFallsBackToTheOtherConsole) {
    g_cart = 1;
    console_maps();
    swap_sound_init();
    g_sfx = 0;
    std::string out = test_stderr_of([] { EXPECT_EQ(swap_sound_play("BOSS DROP"), 1); });
    EXPECT_NE(out.find("sound: BOSS DROP (KORVIX) at frame"), std::string::npos) << out;
    g_sfx = 1;
    out = test_stderr_of([] { EXPECT_EQ(swap_sound_play("BOSS DROP"), 1); });
    EXPECT_NE(out.find("sound: BOSS DROP (PELMORA) at frame"), std::string::npos) << out;
    g_sfx = 0;
    out = test_stderr_of([] { EXPECT_EQ(swap_sound_play("RUMBLE"), 1); });
    EXPECT_NE(out.find("sound: RUMBLE (PELMORA) at frame"), std::string::npos) << out;
    EXPECT_EQ(swap_sound_has("RUMBLE"), 1);
    EXPECT_EQ(swap_sound_has("THUD"), 1); // the console's never sounded, the older one did
    EXPECT_EQ(swap_sound_has("RING"), 0);
    EXPECT_EQ(swap_sound_play("RING"), 0);
    EXPECT_EQ(swap_sound_play(nullptr), 0);
}

TEST_F(SwapSound, GoalJinglesAreRecordedOnceAndHandedOver) {
    // Without a cartridge image nothing happens.
    swap_sound_record_jingle();
    EXPECT_TRUE(s_jingle_calls.empty());
    g_cart = 1;
    const std::string out = test_stderr_of([] { swap_sound_record_jingle(); });
    ASSERT_EQ(s_jingle_calls.size(), 1u);
    for (int j = 0; j < 3; j++) {
        ASSERT_NE(s_jingle_pcm[j], nullptr) << j;
        ASSERT_GT(s_jingle_len[j], 0u);
        EXPECT_TRUE(loud(s_jingle_pcm[j], s_jingle_len[j] - 1));
    }
    // The note bank's songs are 100 + 10 x song ticks long: song 12 outlasts song 11.
    EXPECT_GT(s_jingle_len[1], s_jingle_len[0]);
    char line[128];
    std::snprintf(line, sizeof line,
                  "special stage: the goal's jingle recorded, %.2f, %.2f and %.2f s",
                  s_jingle_len[0] / 44100.0, s_jingle_len[1] / 44100.0, s_jingle_len[2] / 44100.0);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    swap_sound_record_jingle();
    EXPECT_EQ(s_jingle_calls.size(), 1u);
}

TEST_F(SwapSound, AJingleSetThatDoesNotLoadHandsOverEmptyBuffers) {
    g_cart = 1;
    s_special_ok = 0;
    const std::string out = test_stderr_of([] { swap_sound_record_jingle(); });
    EXPECT_NE(out.find("special stage: the goal's jingle could not be recorded"), std::string::npos)
        << out;
    ASSERT_EQ(s_jingle_calls.size(), 1u);
    for (int j = 0; j < 3; j++) {
        EXPECT_EQ(s_jingle_pcm[j], nullptr);
        EXPECT_EQ(s_jingle_len[j], 0u);
    }
}

TEST_F(SwapSound, SoxMeasuresARecordedClip) {
    if (!test_have_sox()) GTEST_SKIP() << "sox missing";
    g_cart = 1;
    console_maps();
    swap_sound_init();
    // The older stand-in's 100-frame square wave, and the console's note of key 60 on the
    // kit's 100-sample sine: both 441 Hz.
    for (const char *label : {"QUOR (PELMORA)", "EXPLOSION (KORVIX)"}) {
        const clip q = clip_of(label);
        ASSERT_GT(q.frames, 0u) << label;
        std::vector<s32> pcm(q.pcm, q.pcm + size_t(q.frames) * 2);
        const std::string path = ::testing::TempDir() + "swap_clip.wav";
        ASSERT_TRUE(test_wav_write(path, pcm, 2, 44100));
        const std::string info = test_sox("--i -s " + path);
        EXPECT_EQ(std::atol(info.c_str()), long(q.frames)) << label << info;
        const std::string stat = test_sox(path + " -n remix 1 sinc -700 stat");
        EXPECT_NEAR(test_sox_value(stat, "Rough   frequency:"), 441.0, 10.0) << label << stat;
        std::remove(path.c_str());
    }
}

} // namespace

namespace {

// Through the platform's mixer: after an L+R swap the device's block carries the clip the swap
// voice started, from its first frame, on source 4.
TEST_F(SwapSound, AnLrSwapIsHeardThroughSourceFour) {
    g_cart = 1;
    swap_sound_init();
    std::vector<u8> out(4 * 512, 0xAA);
    audio_callback(nullptr, out.data(), int(out.size()));
    for (u8 b : out) ASSERT_EQ(b, 0) << "silent before the swap";
    s_count++;
    swap_sound_frame();
    const int k = swap_sound_voice_for_test(-1, nullptr, nullptr) - 1;
    ASSERT_GE(k, 0);
    const s16 *pcm = nullptr;
    u32 frames = 0;
    swap_sound_clip_for_test(k, &pcm, &frames, nullptr);
    ASSERT_GE(frames, 512u);
    audio_callback(nullptr, out.data(), int(out.size()));
    u32 diff = 0;
    for (u32 i = 0; i < 1024; i++) diff += s16(out[2 * i] | out[2 * i + 1] << 8) != pcm[i];
    EXPECT_EQ(diff, 0u);
}

} // namespace
