// The frame end of the older look, driven through the renderer's override as the renderer
// calls it: the picture sources in order, the wipe against a slow reference written from its
// rules, the load wait, the act picture's hold, pause art, in-between pictures and the dump.
#include "game/records/gvars.h"
#include "host/input.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/overlay.h"
#include "host/platform.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel.h"
#include "tests/support/pel_act_kit.h"
#include "video/render.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr u16 PEL_COLOUR = 0x0246; // the Pelmora backdrop
const u32 PEL = pel_vdp_rgb(PEL_COLOUR);
constexpr u32 KOR = 0xFFA0B0C0u;    // the Korvix picture
constexpr u32 STALE = 0xFF0F0F0Fu;  // Korvix rows not composed
constexpr u32 SCREEN = 0xFF445566u; // a screen source's picture
constexpr int H = 224;

u32 g_out[704 * 512];

// Fake screens and Korvix rows.
struct fakes {
    int special, title;
    int title_draws;
    int kor_w, kor_h, kor_first, kor_end, kor_calls;
    int draws;
    s16 drawn_x, drawn_y;
    u16 drawn_colour;
    u8 drawn_vram;
} g_f;

int fake_special(u32 *dst, int *w, int *h) {
    if (!g_f.special) return 0;
    dst[0] = SCREEN;
    *w = 320;
    *h = H;
    return 1;
}
int fake_none_run(u32 *, int *, int *) {
    return 0;
}
int fake_none(u32 *, int *, int *, float, int) {
    return 0;
}
int fake_title(u32 *dst, int *w, int *h, float, int draw) {
    if (!g_f.title) return 0;
    if (draw) {
        g_f.title_draws++;
        for (int i = 0; i < 320 * H; i++) dst[i] = SCREEN;
        *w = 320;
        *h = H;
    }
    return 1;
}
int fake_rows(u32 *out, int *w, int *h, int first, int end) {
    g_f.kor_calls++;
    g_f.kor_first = first;
    g_f.kor_end = end;
    *w = g_f.kor_w;
    *h = g_f.kor_h;
    for (int i = 0; i < g_f.kor_w * g_f.kor_h; i++) out[i] = STALE;
    for (int y = first; y < end; y++)
        for (int x = 0; x < g_f.kor_w; x++) out[y * g_f.kor_w + x] = KOR;
    return 1;
}
// A level drawing that notes what it saw and paints the backdrop.
void fake_draw(u32 *dst, int w) {
    g_f.draws++;
    g_f.drawn_x = g_pel_look.frame.cam_x;
    g_f.drawn_y = g_pel_look.frame.cam_y;
    g_f.drawn_colour = g_pel_look.cram[0];
    g_f.drawn_vram = g_pel_vram[0x100];
    for (int i = 0; i < w * H; i++) dst[i] = pel_vdp_rgb(g_pel_look.cram[0]);
}

constexpr u8 BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The wipe picture by its rules, one dot at a time.
u32 wipe_ref(int x, int y, int step, int to_pel, int w) {
    const float f = static_cast<float>(step + 1) / 40;
    const int u = static_cast<int>(f * f * (3.0f - 2.0f * f) * static_cast<float>(w + H + 24));
    const int v = BAYER[y & 3][x & 3];
    const int s = x + y;
    if (to_pel) {
        if (s < u - 24) return PEL;
        if (s >= u) return KOR;
        const int k = s - (u - 24);
        return 24 * v < 384 - 16 * k ? PEL : KOR;
    }
    const int edge = w + H - 1 - u;
    if (s < edge) return PEL;
    if (s >= edge + 24) return KOR;
    const int n = 23 - (s - edge);
    return 24 * v < 384 - 16 * n ? KOR : PEL;
}

class PelFrame : public ::testing::Test {
  protected:
    settings_rec rec;
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        pel_rom_reset_for_test();
        pel_gfx_reset_for_test();
        pel_mode_reset_for_test();
        options_reset_for_test();
        platform_set_pelmora_locked(0);
        platform_set_rush(0);
        settings_defaults(&rec);
        wide = rec.aspect;
        rec.aspect = 0; // 4:3, 320 dots
        look(0);
        g_f = {};
        g_f.kor_w = 320;
        g_f.kor_h = H;
        static const pel_gfx_sources src = {fake_special, fake_none_run, fake_none,
                                            fake_title,   fake_none,     fake_none};
        pel_gfx_set_sources_for_test(&src);
        pel_gfx_set_korvix_rows_for_test(fake_rows);
        pel_gfx_set_draw_for_test(fake_draw);
        ASSERT_TRUE(pel_cart_install(pel_cart_image(0)));
        // An act with its scene up.
        g_pel_act.level = 1;
        g_pel_look.frame.present = 1;
        g_pel_look.cram[0] = PEL_COLOUR;
        r_set_act_view(1);
    }
    void TearDown() override {
        pel_gfx_set_sources_for_test(nullptr);
        pel_gfx_set_korvix_rows_for_test(nullptr);
        pel_gfx_set_draw_for_test(nullptr);
        pel_rom_reset_for_test();
        pel_gfx_reset_for_test();
        pel_mode_reset_for_test();
        settings_reset_for_test();
        options_reset_for_test();
        platform_set_pelmora_locked(0);
        platform_set_rush(0);
        r_set_act_view(0);
    }
    void look(int on) {
        rec.pelmora_graphics = on;
        settings_set_live_for_test(&rec);
    }
    int picture(float t = 1.0f) {
        w = h = 0;
        return pel_gfx_picture(g_out, &w, &h, t);
    }
    bool all(u32 c) const {
        for (int i = 0; i < w * h; i++)
            if (g_out[i] != c) return false;
        return true;
    }
    int w = 0, h = 0;
    s32 wide = 0; // the default aspect, a wide one
};

TEST_F(PelFrame, FirstPictureWithTheLookOnHasNoWipe) {
    look(1);
    EXPECT_EQ(pel_gfx_keep(), 0);
    EXPECT_EQ(picture(), 1);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, H);
    EXPECT_TRUE(all(PEL));
    EXPECT_EQ(g_f.kor_calls, 0);
    EXPECT_EQ(pel_gfx_keep(), 0);
    look(0);
    EXPECT_EQ(pel_gfx_keep(), 1);
}

TEST_F(PelFrame, LookOffKeepsTheKorvixPicture) {
    EXPECT_EQ(picture(), 0);
    EXPECT_EQ(g_f.draws, 0);
    EXPECT_EQ(picture(0.5f), 0);
}

// A switch wipes over 40 pictures; each matches the reference; a switch back at step 10
// continues the other way at step 30.
TEST_F(PelFrame, WipePicturesFollowTheirRules) {
    for (s32 aspect : {s32{0}, wide}) {
        SetUp();
        rec.aspect = aspect;
        look(0);
        g_f.kor_w = pel_gfx_width();
        SCOPED_TRACE(g_f.kor_w);
        ASSERT_EQ(picture(), 0);
        look(1);
        EXPECT_EQ(pel_gfx_keep(), 1);
        auto check = [&](int step, int to_pel) {
            SCOPED_TRACE(step * 10 + to_pel);
            ASSERT_EQ(picture(), 1);
            ASSERT_EQ(w, g_f.kor_w);
            int first = H;
            for (int y = 0; y < H && first == H; y++)
                for (int x = 0; x < w; x++)
                    if (wipe_ref(x, y, step, to_pel, w) != PEL) {
                        first = y;
                        break;
                    }
            if (first < H) {
                EXPECT_LE(g_f.kor_first, first);
                EXPECT_EQ(g_f.kor_end, H);
            }
            int bad = 0;
            for (int y = 0; y < H; y++)
                for (int x = 0; x < w; x++)
                    if (g_out[y * w + x] != wipe_ref(x, y, step, to_pel, w)) bad++;
            EXPECT_EQ(bad, 0);
        };
        for (int s = 0; s < 10; s++) check(s, 1);
        look(0);
        for (int s = 30; s < 40; s++) check(s, 0);
        // Ended: the look is off and the Korvix picture is shown.
        EXPECT_EQ(picture(), 0);
        EXPECT_EQ(pel_gfx_keep(), 1);
        TearDown();
    }
}

TEST_F(PelFrame, AFullWipeToThePelmoraLookEnds) {
    ASSERT_EQ(picture(), 0);
    look(1);
    for (int s = 0; s < 40; s++) ASSERT_EQ(picture(), 1);
    const int calls = g_f.kor_calls;
    EXPECT_EQ(picture(), 1);
    EXPECT_TRUE(all(PEL));
    EXPECT_EQ(g_f.kor_calls, calls);
    EXPECT_EQ(pel_gfx_keep(), 0);
}

TEST_F(PelFrame, ASizeMismatchDropsTheWipe) {
    ASSERT_EQ(picture(), 0);
    look(1);
    g_f.kor_w = 428;
    EXPECT_EQ(picture(), 1);
    EXPECT_TRUE(all(PEL));
    g_f.kor_w = 320;
    const int calls = g_f.kor_calls;
    EXPECT_EQ(picture(), 1);
    EXPECT_EQ(g_f.kor_calls, calls);
}

TEST_F(PelFrame, SpecialStagePicturesHaveNoWipeOrInBetween) {
    ASSERT_EQ(picture(), 0);
    g_f.special = 1;
    look(1);
    g_out[0] = 0;
    EXPECT_EQ(picture(), 1);
    EXPECT_EQ(g_out[0], SCREEN);
    EXPECT_EQ(g_f.kor_calls, 0);
    EXPECT_EQ(g_f.draws, 0);
    EXPECT_EQ(picture(0.5f), 0);
}

TEST_F(PelFrame, LoadWaitShowsBlackUntilAScreenShows) {
    look(1);
    ASSERT_EQ(picture(), 1);
    EXPECT_EQ(pel_port_load_picture(0), 1);
    EXPECT_EQ(platform_rush(), 1);
    EXPECT_EQ(overlay_pel_locked(), 1);
    EXPECT_EQ(pel_port_load_picture(1), 1);
    EXPECT_EQ(pel_port_load_picture(0), 1); // a second load takes no second lock
    EXPECT_EQ(picture(), 1);
    EXPECT_EQ(w, pel_gfx_width());
    EXPECT_TRUE(all(0xFF000000u));
    g_f.title = 1;
    EXPECT_EQ(picture(), 1);
    EXPECT_TRUE(all(SCREEN));
    EXPECT_EQ(platform_rush(), 0);
    EXPECT_EQ(overlay_pel_locked(), 0);
}

TEST_F(PelFrame, LoadWaitEnds) {
    struct row {
        const char *what;
        int act_view, soft_reset, frames;
        bool ended;
    };
    const row rows[] = {
        {"act view", 1, 0, 1, true},
        {"soft reset", 0, 1, 1, true},
        {"1,800 frames", 0, 0, 1800, false},
        {"1,801 frames", 0, 0, 1801, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        pel_mode_reset_for_test();
        pel_gfx_reset();
        r_set_act_view(r.act_view);
        mem_w32(GV_soft_reset.addr, static_cast<u32>(r.soft_reset));
        EXPECT_EQ(pel_port_load_picture(0), 0); // the look is off: the game loads as usual
        EXPECT_EQ(overlay_pel_locked(), 1);
        for (int i = 0; i < r.frames; i++) pel_port_frame();
        EXPECT_EQ(overlay_pel_locked(), r.ended ? 0 : 1);
    }
}

TEST_F(PelFrame, ActOutHoldEndsOnlyWhenFadedToBlack) {
    look(1);
    ASSERT_EQ(picture(), 1);
    r_set_act_view(0);
    mem_w8(0x05F80111, 0x01);
    struct row {
        int r, g, b;
        int shown;
    };
    const row rows[] = {{0, 0, 0, 1}, {-254, -255, -255, 1}, {-255, -255, -256, 0}};
    for (const row &x : rows) {
        SCOPED_TRACE(x.r);
        mem_w16(0x05F80114, static_cast<u16>(x.r & 0x1FF));
        mem_w16(0x05F80116, static_cast<u16>(x.g & 0x1FF));
        mem_w16(0x05F80118, static_cast<u16>(x.b & 0x1FF));
        EXPECT_EQ(picture(), x.shown);
    }
    // Once released, the act picture does not come back while the act view stays off.
    mem_w16(0x05F80114, 0);
    EXPECT_EQ(picture(), 0);
}

TEST_F(PelFrame, PauseArtChangesEverySecondPictureAndIsRestored) {
    pel_cart_bytes img = pel_cart_image(9);
    pel_rom_reset_for_test();
    ASSERT_TRUE(pel_cart_install(img));
    look(1);
    mem_w32(GV_pause_state.addr, 1);
    std::vector<int> copies;
    for (int i = 0; i < 6; i++) {
        const u32 v = g_pel_vram_version;
        ASSERT_EQ(picture(), 1);
        copies.push_back(g_pel_vram_version != v);
    }
    EXPECT_EQ(copies, (std::vector<int>{1, 0, 1, 0, 1, 0}));
    // The third copy came from the third frame of the animation.
    EXPECT_EQ(0, std::memcmp(g_pel_vram + 0xD600, img.data() + 0x141BD8 + 0x200, 256));
    EXPECT_EQ(g_pel_look.paused, 1);
    mem_w32(GV_pause_state.addr, 0);
    ASSERT_EQ(picture(), 1);
    EXPECT_EQ(0, std::memcmp(g_pel_vram + 0xD600, img.data() + 0x143CD8, 256));
    EXPECT_EQ(g_pel_look.paused, 0);
    EXPECT_EQ(g_pel_line[0xD600 / 32], 0xFF);
}

TEST_F(PelFrame, InBetweenPicturesMoveOnlyTheCamera) {
    look(1);
    struct row {
        s16 x, prev_x, y, prev_y;
        float t;
        s16 want_x, want_y;
    };
    const row rows[] = {
        {100, 90, 50, 50, 0.25f, 93, 50},   // 2.5 rounds away from zero
        {90, 100, 50, 40, 0.25f, 97, 43},   // -2.5 too
        {200, 100, 0, 0, 0.5f, 200, 0},     // beyond 64: the current position
        {10, 0, 100, 35, 0.5f, 10, 100},    // Y beyond 64 too
        {164, 100, -64, 0, 0.5f, 132, -32}, // both within 64
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.x);
        g_pel_look.frame.cam_x = r.x;
        g_pel_look.frame.prev_x = r.prev_x;
        g_pel_look.frame.cam_y = r.y;
        g_pel_look.frame.prev_y = r.prev_y;
        g_pel_vram[0x100] = 7;
        g_pel_look.cram[0] = PEL_COLOUR;
        ASSERT_EQ(picture(), 1);
        // The game moves on before the next picture; the in-between shows the snapshot.
        g_pel_look.cram[0] = 0x0EEE;
        g_pel_look.fade = 9;
        g_pel_vram[0x100] = 8;
        g_pel_vram_version++;
        const pel_gfx_look live = g_pel_look;
        ASSERT_EQ(picture(r.t), 1);
        EXPECT_EQ(g_f.drawn_x, r.want_x);
        EXPECT_EQ(g_f.drawn_y, r.want_y);
        EXPECT_EQ(g_f.drawn_colour, PEL_COLOUR);
        EXPECT_EQ(g_f.drawn_vram, 7);
        EXPECT_TRUE(all(PEL));
        // And leaves the state as it was.
        EXPECT_EQ(0, std::memcmp(&live, &g_pel_look, sizeof live));
        EXPECT_EQ(g_pel_vram[0x100], 8);
    }
}

TEST_F(PelFrame, InBetweenNeedsASnapshotOfThisAct) {
    look(1);
    EXPECT_EQ(picture(0.5f), 0); // none taken yet
    ASSERT_EQ(picture(), 1);
    EXPECT_EQ(picture(0.5f), 1);
    g_pel_act_version++;
    EXPECT_EQ(picture(0.5f), 0);
    ASSERT_EQ(picture(), 1);
    mem_w32(GV_pause_state.addr, 1); // paused pictures take none
    ASSERT_EQ(picture(), 1);
    EXPECT_EQ(picture(0.5f), 0);
}

// Before an act's first scene only the title card runs, while the game sweeps its camera in:
// each full picture notes the game's camera, so the level moves with it and not from where the
// last act's scene left it. A scene's own camera is kept (its sprites were placed for it).
TEST_F(PelFrame, PicturesBeforeTheFirstSceneFollowTheGamesCamera) {
    look(1);
    const u32 cam = gt_at(GT_camera_rec, 0);
    g_pel_look.frame = {};                                   // the new act's scene is not up yet
    g_pel_look.frame.cam_x = g_pel_look.frame.prev_x = 1000; // the last act's camera
    g_pel_look.frame.cam_y = g_pel_look.frame.prev_y = 500;
    g_pel_look.card.countdown = 100;
    mem_w16(cam + 2, static_cast<u16>(-40));
    for (int k = 0; k < 12; k++) {
        const s16 x = static_cast<s16>(700 + 384 - 32 * k);
        mem_w16(cam, static_cast<u16>(x));
        ASSERT_EQ(picture(), 1) << k;
        EXPECT_EQ(g_f.drawn_x, x) << k;
        EXPECT_EQ(g_f.drawn_y, -40) << k;
        EXPECT_EQ(g_pel_look.frame.prev_x, x) << "no movement to interpolate";
    }
    // With the scene up, its camera is drawn whatever the game's camera says meanwhile.
    g_pel_look.frame.present = 1;
    g_pel_look.frame.cam_x = 321;
    g_pel_look.frame.cam_y = 123;
    mem_w16(cam, 5);
    ASSERT_EQ(picture(), 1);
    EXPECT_EQ(g_f.drawn_x, 321);
    EXPECT_EQ(g_f.drawn_y, 123);
}

TEST_F(PelFrame, TheDumpWritesBothFilesAtItsFrame) {
    const std::string dir = std::string(BV_BINARY_DIR) + "/pel-dump-test";
    std::filesystem::create_directories(dir);
    std::filesystem::remove(dir + "/pel_vram.bin");
    std::filesystem::remove(dir + "/pel_cram.bin");
    const std::string arg = "--pel-dump=" + std::to_string(platform_frame_count()) + "," + dir;
    const char *argv[] = {"brisvane", arg.c_str()};
    options_set_args(2, const_cast<char **>(argv));
    look(1);
    g_pel_vram[5] = 0x42;
    g_pel_look.cram[1] = 0x0ABC;
    ASSERT_EQ(picture(), 1);
    FILE *f = std::fopen((dir + "/pel_vram.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<u8> v(70000);
    EXPECT_EQ(std::fread(v.data(), 1, v.size(), f), 65536u);
    std::fclose(f);
    EXPECT_EQ(v[5], 0x42);
    f = std::fopen((dir + "/pel_cram.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fread(v.data(), 1, v.size(), f), 128u);
    std::fclose(f);
    EXPECT_EQ(v[2], 0x0A);
    EXPECT_EQ(v[3], 0xBC);
    options_reset_for_test();
}

TEST_F(PelFrame, FadeColourSteps) {
    pel_cart_bytes img = pel_cart_image(0);
    // Step 2's table word for colour 0x0E00 - 0x7F0 = 0x610, step 3's for 0x0246.
    pel_cart_put16(&img, 0x262FF4 + 0x700 * 2 + 0x610, 0x0ABC);
    pel_cart_put16(&img, 0x262FF4 + 0x700 * 3 + 0x246, 0x0DEF);
    pel_rom_reset_for_test();
    ASSERT_TRUE(pel_cart_install(img));
    struct row {
        u16 c;
        int step;
        u16 want;
    };
    const row rows[] = {
        {0x0E00, 0, 0},       {0x0E00, 2, 0x0A00}, {0x0E00, 8, 0x0E00},  {0x0E00, 10, 0x0EBC},
        {0x0E00, 15, 0x0E00}, {0x0246, 3, 0x0D00}, {0x0246, 11, 0x02EF}, {0x0246, -1, 0},
    };
    for (const row &r : rows)
        EXPECT_EQ(pel_fade_colour(r.c, r.step), r.want) << r.c << " " << r.step;
}

TEST_F(PelFrame, ColourOffsetAddsAndClamps) {
    u32 dots[3] = {0x00102030, 0xFFF0F0F0, 0x80000000};
    s16 key[3];
    EXPECT_EQ(pel_colour_offset_key(key), 0);
    mem_w8(0x05F80111, 0x40);
    mem_w16(0x05F80114, 0x020); // +32
    mem_w16(0x05F80116, 0x1F0); // -16
    mem_w16(0x05F80118, 0x100); // -256
    pel_colour_offset(dots, 3);
    EXPECT_EQ(dots[0], 0xFF301000u);
    EXPECT_EQ(dots[1], 0xFFFFE000u);
    EXPECT_EQ(dots[2], 0xFF200000u);
    EXPECT_EQ(pel_colour_offset_key(key), 1);
    EXPECT_EQ(key[0], 32);
    EXPECT_EQ(key[1], -16);
    EXPECT_EQ(key[2], -256);
}

} // namespace
