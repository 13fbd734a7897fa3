// In-between pictures from kept background lines against the same pictures composed whole:
// scenes whose scroll changes on some lines and not on others, moving sprites, rewritten
// colours and pattern names, and layer setups under which the kept lines may not serve.
#include "host/mem.h"
#include "host/platform.h"
#include "host/present.h"
#include "video/bge.h"
#include "video/render.h"
#include "video/render_local.h"
#include "video/scl.h"

#include "tests/support/codec_corpus.h"
#include "tests/support/scene.h"
#include "tests/support/test_args.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int KL_SPRITES = 60;

// The staged state changes at the next blank, every group with it.
void kl_stage(void) {
    g_rklib.latch = 1;
    g_rklib.groups |= BGE_GRP_SPRITE_CTRL | BGE_GRP_SPRITE_PRIO | BGE_GRP_SCREEN_PRIO |
                      BGE_GRP_SPRITE_RATIO | BGE_GRP_SCREEN_RATIO | BGE_GRP_COLOUR_OFFSET;
}

void kl_scroll_all(int x, int y) {
    for (int s = 0; s < 4; s++) scene_scroll(s, x, y);
}

// What a scene changes before the blank of frame f (f counts from 0).
typedef void (*scene_step)(int f);

void still(int) {
    kl_scroll_all(12, 30);
}
void down_together(int f) {
    kl_scroll_all(12, 3 * f);
}
void up_together(int f) {
    kl_scroll_all(40, 200 - 5 * f);
}
void one_screen_across(int f) {
    kl_scroll_all(12, 30);
    scene_scroll(1, 2 * f, 30);
}
void camera(int f) {
    scene_demo_scroll(f);
}
void colours_rewritten(int f) {
    still(f);
    if (f % 2) {
        codec_corpus::rng r{u32(f) * 77u};
        std::vector<u8> b(MEM_CRAM_SIZE);
        for (u8 &x : b) x = u8(r.next());
        mem_write(MEM_CRAM, b.data(), MEM_CRAM_SIZE);
    }
}
void names_rewritten(int f) {
    down_together(f);
    if (f % 3 == 1) {
        codec_corpus::rng r{u32(f) * 91u};
        std::vector<u8> b(0x800);
        for (u8 &x : b) x = u8(r.next() & 0x0F);
        mem_write(MEM_BGE_VRAM + 0x400 * u32(f), b.data(), u32(b.size()));
    }
}
// Two screens over a back screen of a colour per line, moving down.
void back_per_line(int f) {
    if (f == 0) {
        g_rklib.screen[2].on = g_rklib.screen[3].on = 0;
        g_rklib.back_addr = 0x7E000;
        g_rklib.back_per_line = 1;
        std::vector<u8> b(1024);
        for (u32 i = 0; i < 512; i++) be16_store(&b[2 * i], u16(0x8000 | ((i % 7) * 0x0C63)));
        mem_write(MEM_BGE_VRAM + 0x7E000, b.data(), 1024);
        kl_stage();
    }
    kl_scroll_all(8, 2 * f);
}
void screen_over_sprites(int f) {
    still(f);
    if (f == 3) {
        g_rklib.screen_prio[0] = 7;
        kl_stage();
    }
}
void screen_level_with_sprites(int f) {
    down_together(f);
    if (f == 0) {
        g_rklib.screen_prio[0] = 6;
        kl_stage();
    }
}
void special_priority_to_sprites(int f) {
    still(f);
    if (f == 0) {
        for (u8 &p : g_rklib.sprite_prio) p = 7;
        g_rklib.screen_prio[0] = 6;
        g_rklib.special_prio[0] = 1;
        kl_stage();
    }
}
// Cells of NBG0 with the special priority bit lie above the sprites, the others below them.
void special_priority_over_sprites(int f) {
    still(f);
    if (f == 0) {
        std::vector<u8> b(0x4000);
        mem_read(b.data(), MEM_BGE_VRAM, u32(b.size()));
        for (size_t a = 0; a < b.size(); a += 16) b[a] |= 0x20;
        mem_write(MEM_BGE_VRAM, b.data(), u32(b.size()));
        g_rklib.screen_prio[0] = 6;
        g_rklib.special_prio[0] = 1;
        kl_stage();
    }
}
// RGB dots take priority register 0, under NBG0; the others could lie above every screen.
void rgb_sprites_under_a_screen(int f) {
    down_together(f);
    if (f == 0) {
        for (u8 &p : g_rklib.sprite_prio) p = 7;
        g_rklib.sprite_prio[0] = 3;
        kl_stage();
    }
}
void sprite_colour_calculation(int f) {
    still(f);
    if (f == 2) {
        g_rklib.cc_enable |= 0x40;
        g_rklib.sprite_cc_cond = 2;
        g_rklib.sprite_cc_num = 0;
        kl_stage();
    }
}
void sprite_colour_offset(int f) {
    down_together(f);
    if (f == 1) {
        g_rklib.offset_enable = 0x41;
        g_rklib.offset_select = 0;
        g_rklib.offset_a[0] = 40;
        g_rklib.offset_a[1] = 0x1E2; // -30
        g_rklib.offset_a[2] = 0x100; // -256
        kl_stage();
    }
}
// Without RGB dots the textures' words are palette dots of sprite type 0, of every priority,
// ratio and colour (shadow codes among them).
void palette_sprites(int f) {
    down_together(f);
    if (f == 0) {
        g_rklib.sprite_rgb = 0;
        for (int k = 0; k < 8; k++) g_rklib.sprite_prio[k] = u8(k);
        kl_stage();
    }
}
void palette_sprites_with_offset(int f) {
    palette_sprites(f);
    if (f == 0) {
        g_rklib.offset_enable = 0x40;
        g_rklib.offset_select = 0x40;
        g_rklib.offset_b[0] = 0x1F0; // -16
        g_rklib.offset_b[1] = 100;
        g_rklib.offset_b[2] = 3;
        kl_stage();
    }
}
void screen_toggled(int f) {
    still(f);
    g_rklib.screen[2].on = u8((f / 2) % 2);
    g_rklib.latch = 1;
}
void sprite_window(int f) {
    still(f);
    if (f == 2) {
        g_rklib.sprite_window = 1;
        kl_stage();
    }
}

// From which frame on the kept lines may not serve a picture (the whole picture is composed),
// from which frame on some rows must be composed whole (NEVER for none, ANY when the dots
// decide), and whether some later picture finds lines kept by an earlier one.
constexpr int NEVER = 99;
constexpr int ANY = -1;

struct reuse_case {
    const char *name;
    scene_step step;
    int declined_from, whole_rows_from;
    int keeps;
};

const reuse_case KL_CASES[] = {
    {"still camera, sprites move", still, NEVER, NEVER, 1},
    {"screens move down together", down_together, NEVER, NEVER, 1},
    {"screens move up together", up_together, NEVER, NEVER, 1},
    {"one screen scrolls across", one_screen_across, NEVER, NEVER, 1},
    {"the camera scrolls every screen", camera, NEVER, NEVER, 0},
    {"colour RAM rewritten", colours_rewritten, NEVER, NEVER, 1},
    {"pattern names rewritten", names_rewritten, NEVER, NEVER, 1},
    {"a back colour per line", back_per_line, NEVER, NEVER, 1},
    {"a screen above the sprites", screen_over_sprites, 3, NEVER, 1},
    {"a screen level with the sprites", screen_level_with_sprites, NEVER, NEVER, 1},
    {"special priority up to the sprites", special_priority_to_sprites, NEVER, NEVER, 1},
    {"special priority over the sprites", special_priority_over_sprites, 0, NEVER, 0},
    {"RGB sprite dots under a screen", rgb_sprites_under_a_screen, NEVER, 2, 1},
    {"colour calculation on the sprites", sprite_colour_calculation, NEVER, 2, 1},
    {"a colour offset on the sprites", sprite_colour_offset, NEVER, NEVER, 1},
    {"palette sprite dots", palette_sprites, NEVER, ANY, 1},
    {"palette sprite dots with an offset", palette_sprites_with_offset, NEVER, ANY, 1},
    {"a screen switched off and on", screen_toggled, NEVER, NEVER, 1},
    {"the sprite window", sprite_window, 2, NEVER, 0},
};

std::vector<u32> kl_picture_at(float t) {
    int w = 0, h = 0;
    const u32 *px = render_frame_at(t, &w, &h);
    return std::vector<u32>(px, px + size_t(w) * size_t(h));
}

size_t kl_differing(const std::vector<u32> &a, const std::vector<u32> &b) {
    if (a.size() != b.size()) return size_t(-1);
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
    return n;
}

void kl_start_scene(u32 seed) {
    platform_set_picture_formats(5);
    scene_reset(1);
    r_inbetween_reset_for_test();
    scene_bge(4, seed);
    r_set_act_view(1);
    r_planes_drawn();
}

struct kl_mode_guard {
    ~kl_mode_guard() {
        r_reuse_set_for_test(-1);
        platform_set_picture_formats(-1);
    }
};

const float KL_TIMES[] = {0.25f, 0.5f, 0.75f, 0.5f, 0.0f};

// Runs a scene of frames frames; calls each(f, k) after each in-between picture k of frame f
// (frames 0 and 1 make none).
template <typename F>
void kl_run_scene(const reuse_case &c, int frames, F each) {
    kl_start_scene(31);
    for (int f = 0; f < frames; f++) {
        scene_demo_sprites(f, KL_SPRITES);
        c.step(f);
        scene_blank();
        if (f < 2) continue;
        for (int k = 0; k < int(sizeof KL_TIMES / sizeof KL_TIMES[0]); k++) each(f, k);
    }
}

// A scene's name as a test's: its letters and digits, '_' for the others.
std::string kl_test_name(const char *name) {
    std::string n;
    for (const char *p = name; *p; p++)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

// Each scene is a test of its own, so that the scenes run at the same time.
class KeptLinesScenes : public ::testing::TestWithParam<reuse_case> {};

TEST_P(KeptLinesScenes, InBetweenPicturesAreThoseComposedWhole) {
    kl_mode_guard g;
    const reuse_case &c = GetParam();
    int mismatches = 0, kept = 0, composed = 0;
    kl_run_scene(c, 9, [&](int f, int k) {
        r_reuse_set_for_test(0);
        const std::vector<u32> whole = kl_picture_at(KL_TIMES[k]);
        for (int mode = 2; mode >= 1; mode--) {
            r_reuse_set_for_test(mode);
            const std::vector<u32> pic = kl_picture_at(KL_TIMES[k]);
            reuse_facts fx;
            r_reuse_get_facts(&fx);
            const size_t d = kl_differing(pic, whole);
            if (d && mismatches++ < 4)
                ADD_FAILURE() << "frame " << f << " t " << KL_TIMES[k] << " mode " << mode << ": "
                              << d << " dots differ (kept " << fx.rows_kept << ", composed "
                              << fx.rows_composed << ", whole " << fx.rows_full << ")";
            if (mode != 2) continue;
            // Always keeping, the kept lines serve every picture they may serve.
            EXPECT_EQ(fx.used, f < c.declined_from) << "frame " << f << " t " << KL_TIMES[k];
            if (fx.used && c.whole_rows_from != ANY) {
                EXPECT_EQ(fx.rows_full > 0, f >= c.whole_rows_from)
                    << "frame " << f << " t " << KL_TIMES[k];
            }
            kept += fx.rows_kept;
            composed += fx.rows_composed;
        }
    });
    EXPECT_EQ(kept > 0, c.keeps != 0);
    EXPECT_EQ(composed > 0, c.declined_from > 2);
}

INSTANTIATE_TEST_SUITE_P(Scenes, KeptLinesScenes, ::testing::ValuesIn(KL_CASES),
                         [](const ::testing::TestParamInfo<reuse_case> &i) {
                             return kl_test_name(i.param.name);
                         });

// In play, one in-between picture a frame: a scene whose background stays keeps its lines
// once two pictures in a row found most of theirs in the one before; a camera that moves every
// screen its own way composes every picture whole and keeps nothing.
TEST(KeptLines, InPlayTheyAreKeptWhereLaterPicturesFindThem) {
    kl_mode_guard g;
    struct play_case {
        const char *name;
        scene_step step;
        int from;     // the first in-between picture made from kept lines, 0 for none
        int new_rows; // rows a picture after that composes: the rows the screens moved
    };
    const play_case cases[] = {
        {"still camera", still, 3, 0},
        {"screens move down together", down_together, 3, 3},
        {"the camera scrolls every screen", camera, 0, 0},
    };
    for (const play_case &c : cases) {
        SCOPED_TRACE(c.name);
        r_reuse_set_for_test(1);
        kl_start_scene(31);
        for (int f = 0; f < 10; f++) {
            scene_demo_sprites(f, KL_SPRITES);
            c.step(f);
            scene_blank();
            if (f < 2) continue;
            r_reuse_set_for_test(0);
            const std::vector<u32> whole = kl_picture_at(0.5f);
            r_reuse_set_for_test(1);
            EXPECT_EQ(kl_differing(kl_picture_at(0.5f), whole), 0u) << "frame " << f;
            reuse_facts fx;
            r_reuse_get_facts(&fx);
            const int picture = f - 1; // 1 for the first
            EXPECT_EQ(fx.used, c.from && picture >= c.from) << "frame " << f;
            if (c.from && picture > c.from) {
                EXPECT_EQ(fx.rows_composed, c.new_rows) << "frame " << f;
            }
        }
    }
}

// --- Decoded lines kept from the frame --------------------------------------------------------

// Screen s (0-3) at the 16.16 position (x, y).
void kd_move(int s, s32 x, s32 y) {
    static const u32 flags[4] = {4, 8, 0x10, 0x20};
    SCL_Open(flags[s & 3]);
    SCL_MoveTo(u32(x), u32(y), 0);
    SCL_Close();
}

// Every screen its own way: across and down, left and up, at whole and fractional speeds.
void kd_each_own_way(int f) {
    static const s32 vx[4] = {3 << 16, -(5 << 16), 0x18000, -0x8000};
    static const s32 vy[4] = {-(2 << 16), 1 << 16, 0x28000, -0x14000};
    for (int s = 0; s < 4; s++) kd_move(s, (40 << 16) + vx[s] * f, (60 << 16) + vy[s] * f);
}
void kd_across_opposite(int f) {
    for (int s = 0; s < 4; s++) scene_scroll(s, (s % 2 ? -1 : 1) * (s + 1) * 3 * f, 30);
}
void kd_down_and_up(int f) {
    for (int s = 0; s < 4; s++) scene_scroll(s, 12, 100 + (s % 2 ? -1 : 1) * (s + 1) * 2 * f);
}
// One screen jumps further a frame than a line is kept wider.
void kd_one_jumps(int f) {
    camera(f);
    scene_scroll(2, 150 * f, 7 * f);
}
void kd_names_rewritten(int f) {
    camera(f);
    codec_corpus::rng r{u32(f) * 53u};
    std::vector<u8> b(0x1000);
    for (u8 &x : b) x = u8(r.next() & 0x0F);
    mem_write(MEM_BGE_VRAM + 0x1000 * u32(f % 8), b.data(), u32(b.size()));
}
void kd_colours_rewritten(int f) {
    kd_each_own_way(f);
    codec_corpus::rng r{u32(f) * 29u};
    std::vector<u8> b(MEM_CRAM_SIZE);
    for (u8 &x : b) x = u8(r.next());
    mem_write(MEM_CRAM, b.data(), MEM_CRAM_SIZE);
}
void kd_back_per_line(int f) {
    back_per_line(f);
    for (int s = 0; s < 2; s++) scene_scroll(s, (s ? -4 : 6) * f, (s ? 3 : -1) * f);
}
void kd_zoomed(int f) {
    camera(f);
    if (f == 0) {
        SCL_Open(4);
        SCL_Scale(0x18000, 0x10000);
        SCL_Close();
    }
}

// Colour calculation on two screens (one of them by the cells' own bit, the other with the
// ratio of the layer beneath), and per-cell priorities on a third.
void kd_screen_colour_calculation(int f) {
    kd_each_own_way(f);
    if (f == 0) {
        g_rklib.cc_enable |= 0x03;
        g_rklib.special_cc[0] = 1;
        g_rklib.special_cc[1] = 0;
        g_rklib.screen_ratio[0] = 9;
        g_rklib.screen_ratio[1] = 22;
        g_rklib.special_prio[2] = 1;
        kl_stage();
    }
    if (f == 4) {
        g_rklib.cc_ratio_mode = 1;
        kl_stage();
    }
}

// What the game writes after a frame, before the in-between pictures: new pattern names and
// colours (the pictures show the frame's).
void kd_game_writes(int f) {
    codec_corpus::rng r{u32(f) * 7u + 1u};
    std::vector<u8> b(0x2000);
    for (u8 &x : b) x = u8(r.next());
    mem_write(MEM_BGE_VRAM + 0x2000 * u32(f % 8), b.data(), u32(b.size()));
    mem_write(MEM_CRAM, b.data(), MEM_CRAM_SIZE);
}

struct kd_case {
    const char *name;
    scene_step step;
    int writes_after; // the game writes after each frame
    int all_taken;    // every line of every picture is taken from the kept ones
};

const kd_case KD_CASES[] = {
    {"the camera scrolls every screen", camera, 0, 0},
    {"every screen its own way, fractions too", kd_each_own_way, 0, 0},
    {"screens across in opposite ways", kd_across_opposite, 0, 1},
    {"screens down and up", kd_down_and_up, 0, 0},
    {"the game writes after each frame", camera, 1, 0},
    {"pattern names rewritten while scrolling", kd_names_rewritten, 1, 0},
    {"colours rewritten while scrolling", kd_colours_rewritten, 0, 0},
    {"one screen jumps further than kept", kd_one_jumps, 0, 0},
    {"a back colour per line", kd_back_per_line, 0, 0},
    {"a zoomed screen", kd_zoomed, 0, 0},
    {"colour calculation on scrolling screens", kd_screen_colour_calculation, 1, 0},
};

class KeptLinesDecoded : public ::testing::TestWithParam<kd_case> {};

TEST_P(KeptLinesDecoded, LinesFromTheFrameGiveThePicturesComposedWhole) {
    kl_mode_guard g;
    const kd_case &c = GetParam();
    int mismatches = 0, taken = 0, decoded = 0;
    r_reuse_set_for_test(1);
    kl_start_scene(43);
    for (int f = 0; f < 9; f++) {
        scene_demo_sprites(f, KL_SPRITES);
        c.step(f);
        scene_blank();
        if (c.writes_after) kd_game_writes(f);
        if (f < 2) continue;
        for (float t : KL_TIMES) {
            r_reuse_set_for_test(0);
            const std::vector<u32> whole = kl_picture_at(t);
            r_reuse_set_for_test(1);
            const std::vector<u32> pic = kl_picture_at(t);
            reuse_line_facts lf;
            r_reuse_get_line_facts(&lf);
            taken += lf.taken;
            decoded += lf.decoded;
            const size_t d = kl_differing(pic, whole);
            if (d && mismatches++ < 4)
                ADD_FAILURE() << "frame " << f << " t " << t << ": " << d
                              << " dots differ (lines taken " << lf.taken << ", decoded "
                              << lf.decoded << ")";
        }
    }
    EXPECT_GT(taken, 0);
    EXPECT_EQ(decoded == 0, c.all_taken != 0) << taken << " taken, " << decoded << " decoded";
}

INSTANTIATE_TEST_SUITE_P(Scenes, KeptLinesDecoded, ::testing::ValuesIn(KD_CASES),
                         [](const ::testing::TestParamInfo<kd_case> &i) {
                             return kl_test_name(i.param.name);
                         });

// Kept lines serve only the frame that kept them: none are taken once the frame's bytes
// changed under them, nor with the kept lines off.
TEST(KeptLines, DecodedLinesServeNoOtherBytes) {
    kl_mode_guard g;
    r_reuse_set_for_test(0);
    kl_start_scene(43);
    for (int f = 0; f < 4; f++) {
        scene_demo_sprites(f, KL_SPRITES);
        camera(f);
        scene_blank();
    }
    kl_picture_at(0.5f);
    reuse_line_facts lf;
    r_reuse_get_line_facts(&lf);
    EXPECT_EQ(lf.taken, 0);
    r_reuse_set_for_test(1);
    scene_demo_sprites(4, KL_SPRITES);
    camera(4);
    scene_blank();
    kl_picture_at(0.5f);
    r_reuse_get_line_facts(&lf);
    EXPECT_GT(lf.taken, 0);
    // A frame composed with them off keeps nothing: the lines of the frame before serve no
    // picture of its bytes.
    r_reuse_set_for_test(0);
    scene_demo_sprites(5, KL_SPRITES);
    camera(5);
    scene_blank();
    r_reuse_set_for_test(1);
    kl_picture_at(0.5f);
    r_reuse_get_line_facts(&lf);
    EXPECT_EQ(lf.taken, 0);
}

class KeptLinesThreads : public ::testing::TestWithParam<const char *> {};

TEST_P(KeptLinesThreads, GiveTheSamePicturesOnOneTwoAndEightThreads) {
    kl_mode_guard g;
    test_args a;
    const char *name = GetParam();
    const reuse_case *c = nullptr;
    for (const reuse_case &k : KL_CASES)
        if (std::string(k.name) == name) c = &k;
    ASSERT_NE(c, nullptr);
    std::vector<u64> runs[3];
    const char *opts[3] = {"--threads=1", "--threads=2", "--threads=8"};
    for (int i = 0; i < 3; i++) {
        a.set({opts[i]});
        platform_job_reset_for_test();
        for (int mode = 1; mode <= 2; mode++) {
            r_reuse_set_for_test(mode);
            kl_run_scene(*c, 7, [&](int, int k) {
                const std::vector<u32> pic = kl_picture_at(KL_TIMES[k]);
                u64 h = 0xCBF29CE484222325ull;
                for (u32 v : pic) h = (h ^ v) * 0x100000001B3ull;
                runs[i].push_back(h);
            });
        }
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0], runs[2]);
    a.set({});
    platform_job_reset_for_test();
}

const char *const KLT_SCENES[] = {"still camera, sprites move", "screens move down together",
                                  "palette sprite dots", "colour calculation on the sprites",
                                  "the camera scrolls every screen"};
INSTANTIATE_TEST_SUITE_P(Scenes, KeptLinesThreads, ::testing::ValuesIn(KLT_SCENES),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             return kl_test_name(i.param);
                         });

} // namespace
