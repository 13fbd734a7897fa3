// The older console's special stage played whole through the runner with its real frame
// program on the stage kit: won by a pad script (steering, jumps, rings, a hazard, a
// checkpoint, the goal) with the same per-frame hashes of the work RAM and the picture on every
// run, and lost by the quota at the first checkpoint when its count passes 60.
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel_ss_local.h"
#include "pelmora/pel.h"
#include "tests/pelmora/pel_ss_fuzz.h"
#include "tests/support/fuzz_seed.h"
#include "tests/support/pel_cart.h"
#include "tests/support/pel_ss_kit.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int STAGE = 7; // Wexly's first stage: partner 0, stage 0
constexpr u32 FRAMES = 1200;

u32 g_vsyncs;
const u32 *g_shown;
std::vector<u64> g_hashes;
std::vector<int> g_sounds;
u32 g_quota_from, g_ended_at, g_last_count;

// The pad script: steering both ways, two jumps before the rings, then straight on.
u16 script_pad(u32) {
    const u32 f = g_vsyncs;
    if (f >= FRAMES) return 0;
    if (f >= 110 && f < 118) return 0x8000;
    if (f >= 130 && f < 138) return 0x4000;
    if ((f >= 150 && f < 160) || (f >= 200 && f < 206)) return 0x0100;
    if (f >= 240 && f < 246) return 0x8000;
    if (f >= 252 && f < 258) return 0x4000;
    return 0;
}

// Each frame waited: the hash of the work RAM and of the picture last drawn.
void hash_vsync(void) {
    g_vsyncs++;
    pel_ss_state *q = g_pel_ss;
    if (!q) return;
    // The count restarts at 1 (2 once the runner has counted it) while the sign still shows.
    if (pel_ss_r16(0xFFA150) == 2) g_quota_from = g_vsyncs;
    g_last_count = pel_ss_r16(0xFFA150);
    g_ended_at = g_vsyncs;
    int w = 0, h = 0;
    static u32 pic[320 * 224];
    u64 hash = tu_fnv_bytes(TU_FNV64_BASIS, q->ram.b, PEL_RAM_BYTES);
    if (pel_special_picture(pic, &w, &h) && g_shown)
        hash = tu_fnv_bytes(hash, g_shown, 320 * 224 * 4);
    g_hashes.push_back(hash);
    if (g_vsyncs % 150 == 0) {
        // The fuzz target's first inputs: the stage's RAM as it stands, with the next pads.
        u8 pads[PEL_SS_FUZZ_FRAMES];
        for (u32 i = 0; i < PEL_SS_FUZZ_FRAMES; i++) {
            const u32 keep = g_vsyncs;
            g_vsyncs += i;
            const u16 pad = script_pad(0);
            g_vsyncs = keep;
            pads[i] = u8(~((pad & 0x8000 ? 0x08 : 0) | (pad & 0x4000 ? 0x04 : 0) |
                           (pad & 0x0100 ? 0x10 : 0)));
        }
        std::vector<u8> in(PEL_SS_FUZZ_INPUT_MAX);
        in.resize(pel_ss_fuzz_input(STAGE, pads, q->ram.b, in.data()));
        fuzz_seed_write("pel_ss", "frame" + std::to_string(g_vsyncs), in);
    }
}
void fake_show(const u32 *b) {
    g_shown = b;
}
const u32 *fake_shown(void) {
    return g_shown;
}
void fake_sound(int c) {
    g_sounds.push_back(c);
}
int fake_goal(int, int, int) {
    return 1;
}
void fake_port_music(int, int) {}
void fake_command(int) {}
void fake_pause(int) {}
void fake_cd(void) {}
void fake_jingle_end(int) {}

const pel_cart_bytes &played_kit(void) {
    static const pel_cart_bytes img = [] {
        pel_cart_bytes i = pel_ss_kit_image();
        pel_ss_kit_bytes objects;
        for (int z = 0; z < 0x1F8; z += 6) pel_ss_kit_put4(&objects, s16(z), 32, 0, 1);
        pel_ss_kit_put4(&objects, 0x0200, 32, 0, 0); // a hazard: 10 rings lost
        pel_ss_kit_put4(&objects, 0x0240, 12, 0, 2); // a checkpoint sign
        pel_ss_kit_put4(&objects, 0x0300, 32, 0, 7); // the goal
        pel_ss_kit_put_lists(&i, STAGE, pel_ss_kit_straight(0x0700, -0x0240, 0, 0), objects);
        return i;
    }();
    return img;
}

struct play {
    int result;
    ss_result r;
    std::string err;
    std::vector<u64> hashes;
    u32 rings() const { return u32(r.rings_be[0]) << 8 | r.rings_be[1]; }
};

class PelSsPlay : public ::testing::Test {
  protected:
    settings_rec rec;
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        pel_rom_reset_for_test();
        pel_mode_reset_for_test();
        pel_ss_reset_for_test();
        pel_ss_jingle_reset_for_test();
        options_reset_for_test();
        v3d_warn_reset();
        settings_defaults(&rec);
        rec.pelmora_graphics = 1;
        rec.pelmora_music = 1;
        rec.pelmora_sfx = 1;
        settings_set_live_for_test(&rec);
        pel_ss_calls c{};
        c.vsync = hash_vsync;
        c.pad = script_pad;
        c.show = fake_show;
        c.shown = fake_shown;
        c.sound = fake_sound;
        c.music_goal = fake_goal;
        c.port_music = fake_port_music;
        c.audio_command = fake_command;
        c.audio_pause = fake_pause;
        c.cdda_pause = fake_cd;
        c.cdda_resume = fake_cd;
        c.cdda_stop = fake_cd;
        c.jingle_end = fake_jingle_end;
        pel_ss_set_calls_for_test(&c);
        pel_ss_set_update_for_test(nullptr);
    }
    void TearDown() override {
        pel_ss_reset_for_test();
        pel_ss_jingle_reset_for_test();
        pel_rom_reset_for_test();
        pel_mode_reset_for_test();
        options_reset_for_test();
        settings_reset_for_test();
    }
    play run(const pel_cart_bytes &img) {
        EXPECT_TRUE(pel_cart_install(img));
        g_vsyncs = 0;
        g_shown = nullptr;
        g_hashes.clear();
        g_sounds.clear();
        g_quota_from = g_ended_at = g_last_count = 0;
        pel_ss_set_drawing_for_test(1);
        play p{};
        p.err = test_stderr_of([&] { p.result = pel_special_stage_run(0, 0, 0, &p.r); });
        p.hashes = g_hashes;
        pel_rom_reset_for_test();
        return p;
    }
};

bool heard(int c) {
    for (int s : g_sounds)
        if (s == c) return true;
    return false;
}

// Every 100th frame's hash of the won run.
const u64 WON_HASHES[] = {
    0x297B43162E2C97E9ull, 0xDA01D5DB19744223ull, 0x15C38E89C224B5C9ull,
    0x759DB23C3A43741Dull, 0x264E11FDDC94926Full, 0x2F94A4341CF81ADFull,
    0xBF319291A84E090Cull, 0x125FA3030AB3B059ull, 0x3B439E9422BE6D77ull,
};

TEST_F(PelSsPlay, WonByAPadScriptWithTheSameHashesEachRun) {
    const play a = run(played_kit());
    EXPECT_EQ(a.result, 1) << a.err;
    EXPECT_EQ(a.r.won, 1) << a.err;
    EXPECT_GE(a.rings(), 50u) << a.err;
    EXPECT_NE(a.err.find("pelmora special stage over: won"), std::string::npos) << a.err;
    for (int c : {51, 98, 185, 99}) EXPECT_TRUE(heard(c)) << c;
    EXPECT_GT(a.hashes.size(), 600u);
    EXPECT_LT(a.hashes.size(), size_t(FRAMES));
    const play b = run(played_kit());
    EXPECT_EQ(a.hashes, b.hashes);
    std::string list;
    for (size_t i = 99; i < a.hashes.size(); i += 100) {
        char s[32];
        std::snprintf(s, sizeof s, "0x%016llXull,\n", static_cast<unsigned long long>(a.hashes[i]));
        list += s;
    }
    std::vector<u64> want(std::begin(WON_HASHES), std::end(WON_HASHES));
    std::vector<u64> got;
    for (size_t i = 99; i < a.hashes.size(); i += 100) got.push_back(a.hashes[i]);
    EXPECT_EQ(got, want) << list;
}

TEST_F(PelSsPlay, LostByTheQuotaWhenItsCountPassesSixty) {
    const play a = run(pel_ss_kit_image());
    EXPECT_EQ(a.result, 1) << a.err;
    EXPECT_EQ(a.r.won, 0) << a.err;
    EXPECT_NE(a.err.find("pelmora special stage over: lost"), std::string::npos) << a.err;
    ASSERT_NE(g_quota_from, 0u);
    // Started at 1 in the frame that passed the sign (counted to 2 before its wait), it ends
    // the stage in the frame it passes 60, and the last picture is the blackout's.
    EXPECT_EQ(g_ended_at - g_quota_from, 59u);
    EXPECT_EQ(g_last_count, 61u);
    EXPECT_TRUE(heard(178)) << "the run winds down with the quota's sound";
}

} // namespace
