// The act picture of the older look through its frame end: the game's sprite list becomes the
// scene, full and in-between pictures are drawn from it, a wipe draws only the rows its older
// part needs, and a short scripted run keeps a hash per picture.
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/regs.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_gfx_local.h"
#include "tests/support/pel_cart.h"
#include "video/render.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int H = 224;
constexpr u32 SPRITES = 0x0609A34C;
constexpr u32 ART = 0x200000;
constexpr u32 TABLE_A = 0x300000;
constexpr u32 TABLE_B = 0x310000;

u32 g_out[704 * 512];

pel_cart_bytes image(void) {
    pel_cart_bytes img(PEL_CART_BYTES, 0);
    std::mt19937 g(4242);
    // Sparse art: every other nibble of a tile empty, so that layers and sprites mix.
    for (u32 i = 0; i < 0x20000; i++) img[ART + i] = u8(g() & 0xF0);
    for (u32 i = 0; i < 0x20000; i += 2) {
        pel_cart_put16(&img, TABLE_A + i, (g() & 0xB800) | (g() % 256));
        pel_cart_put16(&img, TABLE_B + i, (g() & 0xF800) | (g() % 256));
    }
    return img;
}

void game_sprite(u32 e, int x, int y, u8 size, u8 link, u16 attr) {
    const u32 at = SPRITES + 8 * e;
    mem_w16(at, u16(y + 128));
    mem_w8(at + 2, size);
    mem_w8(at + 3, link);
    mem_w16(at + 4, attr);
    mem_w16(at + 6, u16(x + 128));
}

void camera(int x, int y) {
    mem_w16(gt_at(GT_camera_rec, 0), u16(x));
    mem_w16(gt_at(GT_camera_rec, 0) + 2, u16(y));
}

u64 fnv(const u32 *p, size_t n) {
    u64 h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; i++)
        for (int k = 0; k < 32; k += 8) {
            h ^= (p[i] >> k) & 0xFF;
            h *= 0x100000001B3ull;
        }
    return h;
}

// A level drawing that draws into a buffer first filled with a mark, and counts the rows it
// changed.
int g_rows_drawn;
void counting_draw(u32 *dst, int w) {
    for (int i = 0; i < w * H; i++) dst[i] = 0x00ABCDEFu;
    int sx, sy;
    pel_gfx_scene_cam(&sx, &sy);
    pel_gfx_draw(dst, w, g_pel_look.frame.cam_x, g_pel_look.frame.cam_y);
    g_rows_drawn = 0;
    for (int y = 0; y < H; y++)
        if (dst[y * w] != 0x00ABCDEFu) g_rows_drawn = y + 1;
}

int no_screen(u32 *, int *, int *, float, int) {
    return 0;
}
int no_run(u32 *, int *, int *) {
    return 0;
}
int korvix_rows(u32 *out, int *w, int *h, int, int) {
    *w = 320;
    *h = H;
    for (int i = 0; i < 320 * H; i++) out[i] = 0xFF102030u;
    return 1;
}

class PelPicture : public ::testing::Test {
  protected:
    settings_rec rec;
    static void SetUpTestSuite() {
        ASSERT_EQ(mem_init(), 1);
        pel_rom_reset_for_test();
        ASSERT_TRUE(pel_cart_install(image()));
    }
    void SetUp() override {
        mem_reset_for_test();
        pel_gfx_reset_for_test();
        pel_vdp_looks_reset_for_test();
        pel_mode_reset_for_test();
        options_reset_for_test();
        frame_reset_for_test();
        platform_set_modes_for_test(1, 1);
        settings_defaults(&rec);
        rec.aspect = 0; // 320 dots
        rec.pelmora_graphics = 1;
        settings_set_live_for_test(&rec);
        static const pel_gfx_sources src = {no_run,    no_run,    no_screen,
                                            no_screen, no_screen, no_screen};
        pel_gfx_set_sources_for_test(&src);
        pel_gfx_set_korvix_rows_for_test(korvix_rows);
        r_set_act_view(1);
        g_pel_act.level = 3;
        g_pel_act.art_base = ART;
        g_pel_act.table_a = TABLE_A;
        g_pel_act.table_b = TABLE_B;
        std::mt19937 g(99);
        for (auto &row : g_pel_act.map)
            for (u8 &b : row) b = u8(g() & 0x1F);
        for (u32 i = 0; i < PEL_GFX_VRAM; i++) g_pel_vram[i] = u8(g() & 0x0F);
        for (int i = 0; i < 64; i++) g_pel_look.cram[i] = u16((i * 0x0135 + 0x0202) & 0x0EEE);
        std::memset(g_pel_line, PEL_GFX_LINE_USER, sizeof g_pel_line);
        g_pel_look.fade = 16;
        g_pel_look.fade_offset = 0;
        gv_wr(GV_sprite_count, 0); // entry 0 is screen-fixed
    }
    void TearDown() override {
        pel_gfx_set_sources_for_test(nullptr);
        pel_gfx_set_korvix_rows_for_test(nullptr);
        pel_gfx_set_draw_for_test(nullptr);
        pel_gfx_reset_for_test();
        settings_reset_for_test();
        r_set_act_view(0);
    }
    std::vector<u32> picture(float t = 1.0f) {
        int w = 0, h = 0;
        EXPECT_EQ(pel_gfx_picture(g_out, &w, &h, t), 1);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, H);
        return std::vector<u32>(g_out, g_out + 320 * H);
    }
};

TEST_F(PelPicture, InBetweenMovesTheLevelAndWorldSpritesTogether) {
    std::memset(g_pel_vram + 0x40 * 32, 0x11, 4 * 32); // solid, with priority: always in front
    game_sprite(0, 20, 20, 0x05, 1, 0x8040);           // screen-fixed
    game_sprite(1, 150, 100, 0x0F, 0, 0x0080);
    camera(1000, 600);
    pel_port_sprites();
    picture();
    camera(1010, 600);
    pel_port_sprites();
    const std::vector<u32> full = picture();
    // The game's colour offset changes after the full picture: in-betweens keep its values.
    mem_w8(0x05F80111, 1);
    mem_w16(0x05F80114, 40);
    const std::vector<u32> mid = picture(0.5f);
    // The drawing camera is 5 dots left of the scene's: the level and the world sprite move
    // 5 dots right, the screen-fixed sprite stays.
    for (int y = 0; y < H; y++)
        for (int x = 0; x + 5 < 320; x++) {
            const bool fixed = x >= 20 && x < 36 && y >= 20 && y < 36;
            const bool fixed_dest = x + 5 >= 20 && x + 5 < 36 && y >= 20 && y < 36;
            if (fixed || fixed_dest) continue;
            ASSERT_EQ(mid[size_t(y * 320 + x + 5)], full[size_t(y * 320 + x)])
                << "dot (" << x << ", " << y << ")";
        }
    for (int y = 20; y < 36; y++)
        for (int x = 20; x < 36; x++)
            ASSERT_EQ(mid[size_t(y * 320 + x)], full[size_t(y * 320 + x)]) << x << "," << y;
    // The next full picture sees the offset.
    const std::vector<u32> next = picture();
    EXPECT_NE(next, full);
}

TEST_F(PelPicture, AWipeDrawsOnlyTheRowsOfItsOlderPart) {
    game_sprite(0, 0, 0, 0, 0, 0x0040);
    camera(1000, 600);
    pel_port_sprites();
    pel_gfx_set_draw_for_test(counting_draw);
    rec.pelmora_graphics = 0;
    settings_set_live_for_test(&rec);
    int w = 0, h = 0;
    pel_gfx_picture(g_out, &w, &h, 1.0f);
    rec.pelmora_graphics = 1;
    settings_set_live_for_test(&rec);
    // Wiping towards the older look: rows above u = truncate((3 - 2t) t^2 (W + 248)).
    for (int step = 0; step < 40; step++) {
        g_rows_drawn = -1;
        pel_gfx_picture(g_out, &w, &h, 1.0f);
        if (step == 0) continue; // the switch's own picture is drawn whole
        const float t = static_cast<float>(step + 1) / 40;
        int u = static_cast<int>(t * t * (3.0f - 2.0f * t) * static_cast<float>(320 + 248));
        if (u > H) u = H;
        EXPECT_EQ(g_rows_drawn, u < 0 ? 0 : u) << "step " << step;
    }
}

// A scripted run: camera moves, sprites come and go, a raised row, true alpha switched on half
// way; the hash of every full and every in-between picture.
TEST_F(PelPicture, ScriptedRunKeepsItsPictures) {
    static const u64 WANT[] = {
#include "pel_gfx_picture_hashes.inc"
    };
    std::vector<u64> got;
    for (int frame = 0; frame < 12; frame++) {
        if (frame == 6) {
            rec.true_alpha = 1;
            settings_set_live_for_test(&rec);
        }
        const int n = 3 + frame % 5;
        for (int e = 0; e < n; e++)
            game_sprite(u32(e), 30 * e + 3 * frame, 20 + 25 * e - frame, u8((e * 5) & 15),
                        u8(e + 1 < n ? e + 1 : 0),
                        u16(((e & 3) << 13) | (e == 2 ? 0x8000 : 0) | (0x40 + 16 * e + frame)));
        camera(1200 + 7 * frame, 700 - 3 * frame);
        if (frame == 3) {
            reg_set_w(reg_cell(1), u16(1240));
            reg_set_w(reg_cell(0), u16(780));
            pel_port_raise();
        }
        pel_port_sprites();
        std::vector<u32> p = picture();
        got.push_back(fnv(p.data(), p.size()));
        p = picture(0.5f);
        got.push_back(fnv(p.data(), p.size()));
        platform_vsync();
    }
    ASSERT_EQ(got.size(), sizeof WANT / sizeof WANT[0]);
    bool same = true;
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i], WANT[i]) << "picture " << i;
        same = same && got[i] == WANT[i];
    }
    // The list to keep when a change of the pictures is intended.
    if (!same)
        for (u64 v : got) std::printf("0x%016llXull,\n", static_cast<unsigned long long>(v));
}

} // namespace
