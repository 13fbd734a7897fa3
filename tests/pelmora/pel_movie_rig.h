// What the opening movie's, the margins' and the intro's tests share: the older look on with a
// cartridge from the movie kit, recording fakes for the pad, the renderer and the sound, a frame
// recorder, and a slow margin maker written from the rules (brute-force distances).
#pragma once

#include "host/mem.h"
#include "host/overlay.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel_seq_local.h"
#include "tests/support/pel_cart.h"
#include "tests/support/pel_movie_kit.h"
#include "tests/support/test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace movie_rig {

inline std::string g_sound; // the driver commands sent, "c<n> " and "j<n> "
inline u16 g_pad;
inline const u32 *g_shown;
inline std::function<void(void)> g_on_frame; // called at every frame wait
inline int g_frames;

inline u16 fake_pad(u32 port) {
    return port == 0 ? g_pad : 0;
}
inline void fake_show(const u32 *buf) {
    g_shown = buf;
}
inline const u32 *fake_shown(void) {
    return g_shown;
}
inline void record_command(int cmd) {
    g_sound += "c" + std::to_string(cmd) + " ";
}
inline void record_jingle(int cmd) {
    g_sound += "j" + std::to_string(cmd) + " ";
}
inline void frame_wait(void) {
    g_frames++;
    if (g_on_frame) g_on_frame();
}

// The last drawn picture's hash (its width included).
inline u64 field_hash(void) {
    int w = 0;
    const u32 *f = pel_seq_field_for_test(&w);
    return tu_fnv_bytes(u64(w), f, size_t(w) * 224 * 4);
}

class MovieRig : public ::testing::Test {
  protected:
    settings_rec settings;
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        pel_rom_reset_for_test();
        pel_mode_reset_for_test();
        pel_front_reset_for_test();
        pel_seq_reset_for_test();
        pel_movie_wide_set_plan_for_test(nullptr);
        // The movie's tests hold it to its carried plan; sides planned from the picture are
        // tested on their own.
        pel_movie_wide_set_planning_for_test(0);
        options_reset_for_test();
        platform_set_pelmora_locked(0);
        settings_defaults(&settings);
        settings.pelmora_graphics = 1;
        settings.pelmora_music = 1;
        settings.pelmora_sfx = 1;
        settings_set_live_for_test(&settings);
        g_sound.clear();
        g_pad = 0;
        g_shown = nullptr;
        g_on_frame = nullptr;
        g_frames = 0;
        pel_seq_set_calls_for_test(fake_pad, fake_show, fake_shown);
        pel_front_set_audio_for_test(record_command, record_jingle);
        pel_front_set_width_for_test(320);
        pel_movie_set_wait_for_test(frame_wait);
        pel_intro_set_wait_for_test(frame_wait);
    }
    void TearDown() override {
        g_on_frame = nullptr;
        pel_movie_set_wait_for_test(nullptr);
        pel_intro_set_wait_for_test(nullptr);
        pel_movie_wide_set_plan_for_test(nullptr);
        pel_movie_wide_set_planning_for_test(1);
        pel_seq_reset_for_test();
        pel_front_set_audio_for_test(nullptr, nullptr);
        pel_front_set_width_for_test(0);
        pel_front_reset_for_test();
        pel_gfx_reset_for_test();
        pel_rom_reset_for_test();
        pel_mode_reset_for_test();
        options_reset_for_test();
        settings_reset_for_test();
        platform_set_pelmora_locked(0);
    }
};

// The kit's movie, logo and intro in one image (made once per test program).
inline const pel_cart_bytes &kit_cart(void) {
    static const pel_cart_bytes img = [] {
        pel_cart_bytes c = pel_cart_image(0);
        pel_movie_kit_movie(&c);
        pel_movie_kit_logo(&c);
        pel_intro_kit(&c, 6, 5);
        return c;
    }();
    return img;
}

// ---- the margins from the rules, slowly ----------------------------------------------------

// Bit `plane` of picture n's dot, from the kit's picture as unpacked.
inline int ref_bit(int kind, int x, int y) {
    return pel_movie_kit_bit(kind / 4, kind % 4, x, y);
}

// The field value at a dot: the least squared distance to a dot of the other value within
// three dots either way, through the distance table; 48 beyond; signed by the dot's value.
inline int ref_field(const u8 *dist, int kind, int x, int y) {
    const int v = ref_bit(kind, x, y);
    int best = 100;
    for (int dy = -3; dy <= 3; dy++)
        for (int dx = -3; dx <= 3; dx++) {
            const int xx = x + dx, yy = y + dy;
            if (xx < 0 || xx > 255 || yy < 0 || yy > 223) continue;
            if (ref_bit(kind, xx, yy) != v && dx * dx + dy * dy < best) best = dx * dx + dy * dy;
        }
    const int mag = best <= 9 ? dist[best] : 48;
    return v ? mag : -mag;
}

struct ref_margins {
    u64 left[224] = {}, right[224] = {};
};

// Picture p's margins by the plan's rules, every field value made afresh.
inline ref_margins ref_make(const pel_mw_plan &plan, int p) {
    ref_margins m;
    for (int n = 0; n < plan.entry_count; n++) {
        const pel_mw_entry &e = plan.entries[n];
        if (e.picture != p) continue;
        for (int side = 0; side < 2; side++) {
            const int c0 = side ? e.r_c0 : e.l_c0, c1 = side ? e.r_c1 : e.l_c1;
            const int r0 = side ? e.r_r0 : e.l_r0, r1 = side ? e.r_r1 : e.l_r1;
            for (int r = r0; r <= r1; r++)
                for (int c = c0; c <= c1; c++) {
                    long long sum = 0;
                    int used = 0;
                    for (int i = 0; i < e.count && used < 4; i++) {
                        const pel_mw_source &s = plan.sources[e.first + i];
                        const long long w = 2 * c + 1, u = 2 * r + 1;
                        const long long X = s.a * w - s.b * u + s.cx - 0x8000;
                        const long long Y = s.a * u + s.b * w + s.cy - 0x8000;
                        if (X < 0 || Y < 0) continue;
                        const int x = int(X >> 16), y = int(Y >> 16);
                        if (x < s.x0 || x >= s.x1 || y < s.y0 || y >= s.y1) continue;
                        const long long fx = (X >> 8) & 255, fy = (Y >> 8) & 255;
                        auto F = [&](int xx, int yy) {
                            return ref_field(plan.dist, s.kind, xx, yy);
                        };
                        const long long top = F(x, y) * (256 - fx) + F(x + 1, y) * fx;
                        const long long bottom = F(x, y + 1) * (256 - fx) + F(x + 1, y + 1) * fx;
                        sum += s.weight * (top * (256 - fy) + bottom * fy);
                        used++;
                    }
                    if (sum > 0) {
                        const int k = side ? c - 256 : -1 - c;
                        (side ? m.right : m.left)[r] |= u64(1) << k;
                    }
                }
        }
    }
    return m;
}

// The check: FNV-1a over the bits one at a time, left side outwards-in, right side inwards-out.
inline u32 ref_hash(const ref_margins &m) {
    u32 h = 0x811C9DC5u;
    for (int r = 0; r < 224; r++)
        for (int k = 43; k >= 0; k--) h = (h ^ u32(m.left[r] >> k & 1)) * 16777619u;
    for (int r = 0; r < 224; r++)
        for (int k = 0; k < 44; k++) h = (h ^ u32(m.right[r] >> k & 1)) * 16777619u;
    return h;
}

inline const u8 k_dist[16] = {0, 8, 15, 0, 24, 28, 0, 0, 37, 40, 0, 0, 0, 0, 0, 0};

// A test plan: a few pictures with known mappings, checks from the slow maker.
struct test_plan {
    std::vector<pel_mw_entry> entries;
    std::vector<pel_mw_source> sources;
    u32 check[35] = {};
    pel_mw_plan plan{};
    // Checks from the slow maker for every picture (pictures without entries: empty margins).
    void finish(void) {
        plan = {entries.data(), int(entries.size()), sources.data(), int(sources.size()), k_dist,
                check};
        for (int p = 101; p <= 135; p++) check[p - 101] = ref_hash(ref_make(plan, p));
    }
};

// A mapping source: dot (c, r) of the margin reads source dot (c * scale + dx, r * scale + dy)
// in 16.16, turned by b.
inline pel_mw_source mapping(int kind, int weight, s32 a, s32 b, s32 cx, s32 cy, u8 x0 = 0,
                             u8 y0 = 0, u8 x1 = 255, u8 y1 = 223) {
    pel_mw_source s{};
    s.kind = u8(kind);
    s.weight = u8(weight);
    s.x0 = x0;
    s.y0 = y0;
    s.x1 = x1;
    s.y1 = y1;
    s.a = a;
    s.b = b;
    s.cx = cx;
    s.cy = cy;
    return s;
}

// The plan most tests use: pictures 101 (two sources, left), 104 (three, both sides turned),
// 128 (one, right), 130 (four plus one never looked at).
inline test_plan &standard_plan(void) {
    static test_plan t = [] {
        test_plan p;
        const auto left = [](int pic, int first, int count, int c0, int r0, int r1) {
            return pel_mw_entry{u8(pic), u8(first), u8(count), s16(c0), -1, s16(r0),
                                s16(r1), 1,         0,         1,       0};
        };
        p.entries.push_back(left(101, 0, 2, -44, 10, 120));
        p.sources.push_back(mapping(100, 61, 0x8000, 0, 100 << 16, 5 << 16));
        p.sources.push_back(mapping(99, 40, 0x7400, 0x0900, (90 << 16) + 0x3A00, 0x1C00));
        pel_mw_entry both{104, 2, 3, -30, -1, 0, 223, 256, 299, 50, 200};
        p.entries.push_back(both);
        p.sources.push_back(mapping(105, 30, 0x6000, -0x1800, (180 << 16) + 0x4000, 20 << 16));
        p.sources.push_back(mapping(106, 20, 0x9000, 0x0400, -(40 << 16), 3 << 16, 0, 0, 200, 200));
        p.sources.push_back(mapping(107, 25, 0x8800, 0x1200, 10 << 16, 0x2000));
        pel_mw_entry right{128, 5, 1, 1, 0, 1, 0, 256, 299, 0, 223};
        p.entries.push_back(right);
        p.sources.push_back(mapping(112, 50, 0x7000, -0x0C00, -(120 << 16), 30 << 16));
        pel_mw_entry four{130, 6, 5, -44, -1, 30, 190, 256, 280, 60, 170};
        p.entries.push_back(four);
        for (int i = 0; i < 5; i++)
            p.sources.push_back(mapping(116 + i, 20 + 7 * i, 0x7000 + 0x400 * i, 0x300 * i,
                                        (60 << 16) + 0x1111 * i, (10 + i) << 16));
        p.finish();
        return p;
    }();
    return t;
}

} // namespace movie_rig
