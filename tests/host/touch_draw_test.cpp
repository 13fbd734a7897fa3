// Touch controls' drawing without a window: the painted atlas (sizes, packing, the settling of
// a new unit, the texture-size limits), sample pixels against a reference computed here, and
// the quads for each state of the controls.
#include "host/touch.h"

#include "host/options.h"
#include "host/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class TouchDraw : public ::testing::Test {
  protected:
    int aw = 0, ah = 0;
    std::vector<u8> atlas;

    void SetUp() override {
        options_reset_for_test();
        settings_reset_for_test();
        touch_reset_for_test();
    }
    void TearDown() override { touch_reset_for_test(); }

    // 1280 x 720 at an unknown DPI (u = 6.4), controls on, polled once, atlas painted.
    void paint(int max_tex = 4096, int pot = 0) {
        touch_set_window(1280, 720, 0);
        touch_set_enabled(1);
        touch_report r;
        touch_poll(0, &r);
        const u8 *px = touch_atlas(max_tex, pot, 0, &aw, &ah);
        ASSERT_NE(px, nullptr);
        atlas.assign(px, px + static_cast<size_t>(aw) * ah * 4);
        touch_atlas_done();
    }
    const u8 *at(int x, int y) const { return &atlas[(static_cast<size_t>(y) * aw + x) * 4]; }
};

TEST_F(TouchDraw, SpriteSizesAndArmOffsetAtUnit6Point4) {
    paint();
    int x, y, w, h;
    ASSERT_TRUE(touch_sprite_rect(0, &x, &y, &w, &h));
    EXPECT_EQ(w, 198);
    EXPECT_EQ(h, 198);
    EXPECT_EQ(touch_arm_offset(), 42);
    EXPECT_FLOAT_EQ(touch_atlas_scale(), 6.4f);
    struct {
        int sprite, w, h;
    } const cases[] = {
        {1, 2 * 42, 2 * 46}, {2, 2 * 86, 2 * 86},  {5, 2 * 57, 2 * 57},   {7, 2 * 48, 2 * 48},
        {9, 2 * 77, 2 * 43}, {11, 2 * 77, 2 * 40}, {13, 2 * 150, 2 * 43},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(touch_sprite_rect(c.sprite, nullptr, nullptr, &w, &h));
        EXPECT_EQ(w, c.w) << c.sprite;
        EXPECT_EQ(h, c.h) << c.sprite;
    }
    // Label "A" at size 5: half height 2.5 + 0.15 * 5 + 0.65 = 3.9 units.
    ASSERT_TRUE(touch_sprite_rect(14, nullptr, nullptr, &w, &h));
    EXPECT_EQ(h, 2 * static_cast<int>(std::ceil(3.9f * 6.4f)));
    EXPECT_EQ(aw % 128, 0);
    EXPECT_EQ(ah % 4, 0);
}

TEST_F(TouchDraw, SpritesArePackedApartInsideTheAtlas) {
    for (int pot = 0; pot <= 1; ++pot) {
        touch_reset_for_test();
        paint(4096, pot);
        if (pot) {
            EXPECT_EQ(ah & (ah - 1), 0) << ah;
        }
        struct rect {
            int x, y, w, h;
        } r[24];
        for (int s = 0; s < 24; ++s) {
            ASSERT_TRUE(touch_sprite_rect(s, &r[s].x, &r[s].y, &r[s].w, &r[s].h));
            EXPECT_GE(r[s].x, 2);
            EXPECT_GE(r[s].y, 2);
            EXPECT_LE(r[s].x + r[s].w, aw - 2) << s;
            EXPECT_LE(r[s].y + r[s].h, ah - 2) << s;
        }
        for (int a = 0; a < 24; ++a)
            for (int b = a + 1; b < 24; ++b) {
                bool apart = r[a].x + r[a].w + 2 <= r[b].x || r[b].x + r[b].w + 2 <= r[a].x ||
                             r[a].y + r[a].h + 2 <= r[b].y || r[b].y + r[b].h + 2 <= r[a].y;
                EXPECT_TRUE(apart) << a << " and " << b;
            }
    }
    // Too narrow for the widest sprite: unusable.
    EXPECT_EQ(sprites_pack(128), 0);
}

TEST_F(TouchDraw, TextureLimitsShrinkTheArt) {
    // A largest texture below 128 is taken as 128: the art shrinks until it fits.
    paint(64);
    EXPECT_LE(aw, 128);
    EXPECT_LE(ah, 128);
    EXPECT_LT(touch_atlas_scale(), 6.4f);
    EXPECT_GE(touch_atlas_scale(), 0.5f);
    // Above 2048 is taken as 2048: a huge unit cannot ask for more.
    touch_reset_for_test();
    touch_set_window(40000, 18000, 0);
    touch_set_enabled(1);
    int w = 0, h = 0;
    const u8 *px = touch_atlas(1 << 20, 0, 0, &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_LE(w, 2048);
    EXPECT_LE(h, 2048);
    touch_atlas_done();
}

TEST_F(TouchDraw, ANewUnitIsPaintedOnlyOnceItHasSettled) {
    paint();
    int w, h;
    EXPECT_EQ(touch_atlas(4096, 0, 10, &w, &h), nullptr); // same unit
    touch_set_window(1000, 600, 0);
    EXPECT_EQ(touch_atlas(4096, 0, 100, &w, &h), nullptr); // first seen at 100
    EXPECT_EQ(touch_atlas(4096, 0, 249, &w, &h), nullptr);
    const u8 *px = touch_atlas(4096, 0, 250, &w, &h);
    ASSERT_NE(px, nullptr);
    touch_atlas_done();
    EXPECT_FLOAT_EQ(touch_atlas_scale(), touch_unit());
    // Lost: painted again at once.
    touch_atlas_lost();
    EXPECT_TRUE(touch_atlas_wanted());
    px = touch_atlas(4096, 0, 251, &w, &h);
    EXPECT_NE(px, nullptr);
    touch_atlas_done();
}

// The reference for one pixel deep inside the small idle face button: no rim, no highlight,
// no shadow; the fill alone, its gradient at the pixel's height.
TEST_F(TouchDraw, PixelsMatchTheMaterialsFormulas) {
    paint();
    const float scale = 6.4f, p = 1 / scale;
    int x, y, w, h;
    ASSERT_TRUE(touch_sprite_rect(7, &x, &y, &w, &h));
    // Pixel (i, j) of the sprite: sampled at its centre, in units from the sprite's centre.
    const int i = w / 2 + 12, j = h / 2 + 12;
    float ux = (i + 0.5f - w / 2.0f) * p, uy = (j + 0.5f - h / 2.0f) * p;
    ASSERT_LT(std::sqrt(ux * ux + uy * uy), 5 - 0.5f - 2 * p); // well inside the rim
    float g = (uy + 5) / 10;
    const float top[3] = {62, 66, 78}, bottom[3] = {22, 24, 31};
    const u8 *px = at(x + i, y + j);
    for (int c = 0; c < 3; ++c) {
        float want = (top[c] + (bottom[c] - top[c]) * g) * 0.6f;
        EXPECT_NEAR(px[c], want, 0.6f) << c;
    }
    EXPECT_EQ(px[3], 153); // round(0.6 * 255)
    // Outside the shadow's reach everything is transparent: the sprite's corner.
    const u8 *corner = at(x, y);
    EXPECT_EQ(corner[0] | corner[1] | corner[2] | corner[3], 0);
    // Premultiplied: no channel above alpha anywhere.
    for (size_t k = 0; k < atlas.size(); k += 4)
        ASSERT_LE(std::max({atlas[k], atlas[k + 1], atlas[k + 2]}), atlas[k + 3] + 1) << k / 4;
    // The held button's fill comes from the pressed material: blue above red.
    ASSERT_TRUE(touch_sprite_rect(8, &x, &y, &w, &h));
    const u8 *held = at(x + i, y + j);
    EXPECT_GT(held[2], held[0] + 60);
    // The label's stroke is near-white and opaque at its middle; "A" has its crossbar there.
    ASSERT_TRUE(touch_sprite_rect(14, &x, &y, &w, &h));
    int best = 0;
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx)
            best = std::max(best, static_cast<int>(at(x + xx, y + yy)[0]));
    EXPECT_GE(best, 235);
}

TEST_F(TouchDraw, QuadsFollowTheState) {
    touch_quad q[32];
    float a = 0;
    // No atlas: nothing.
    touch_set_window(1280, 720, 0);
    EXPECT_EQ(touch_quads(q, 32, &a), 0);
    paint();
    EXPECT_EQ(touch_quads(q, 32, &a), 1 + 2 + 12 + 8);
    EXPECT_EQ(a, 1);
    // The d-pad base first, centred on its place rounded to whole pixels, at its pixel size.
    float cx, cy;
    touch_place(TOUCH_DPAD, &cx, &cy, nullptr, nullptr);
    EXPECT_FLOAT_EQ(q[0].v[0][0], std::floor(cx + 0.5f) - 99);
    EXPECT_FLOAT_EQ(q[0].v[0][1], std::floor(cy + 0.5f) - 99);
    EXPECT_FLOAT_EQ(q[0].v[2][0], std::floor(cx + 0.5f) + 99);
    // Up and right held: two lit arms, up first, then right turned a quarter.
    touch_place(TOUCH_DPAD, &cx, &cy, nullptr, nullptr);
    const float u = touch_unit();
    touch_finger(1, 1, TOUCH_DOWN, cx + 8 * u, cy - 8 * u, 0);
    touch_report r;
    touch_poll(1, &r);
    ASSERT_EQ(r.held, 0x9000);
    int n = touch_quads(q, 32, &a);
    EXPECT_EQ(n, 1 + 2 + 2 + 12 + 8);
    int x, y, w, h;
    touch_sprite_rect(1, &x, &y, &w, &h);
    float up_cx = (q[1].v[0][0] + q[1].v[2][0]) / 2, up_cy = (q[1].v[0][1] + q[1].v[2][1]) / 2;
    EXPECT_NEAR(up_cx, std::floor(cx + 0.5f), 0.01);
    EXPECT_NEAR(up_cy, std::floor(cy - 42 + 0.5f), 0.01);
    EXPECT_NEAR(q[1].v[1][0] - q[1].v[0][0], w, 0.01); // upright: as wide as the sprite
    float rt_cx = (q[2].v[0][0] + q[2].v[2][0]) / 2;
    EXPECT_NEAR(rt_cx, std::floor(cx + 42 + 0.5f), 0.01);
    EXPECT_NEAR(q[2].v[1][0] - q[2].v[0][0], h, 0.01); // turned: as wide as the sprite is high
    // Its top-left corner on screen shows the sprite's bottom-left texel corner.
    EXPECT_FLOAT_EQ(q[2].v[0][2], static_cast<float>(x) / aw);
    EXPECT_FLOAT_EQ(q[2].v[0][3], static_cast<float>(y + h) / ah);
    touch_finger(1, 1, TOUCH_UP, 0, 0, 2);
    touch_poll(2, &r);
    // Menu mode: no L, R, START, SELECT.
    touch_set_menu(1);
    touch_poll(3, &r);
    EXPECT_EQ(touch_quads(q, 32, &a), 1 + 2 + 12);
    touch_set_menu(0);
    touch_poll(4, &r);
    // R is mirrored: its u values swapped.
    n = touch_quads(q, 32, &a);
    ASSERT_EQ(n, 23);
    const touch_quad &rq = q[1 + 2 + 12 + 2];
    EXPECT_GT(rq.v[0][2], rq.v[1][2]);
    // Room runs out: the rest is dropped.
    EXPECT_EQ(touch_quads(q, 5, &a), 5);
    // Off with the prompt: its sprite alone, at its opacity.
    touch_set_enabled(0);
    touch_finger(1, 1, TOUCH_DOWN, 10, 10, 1000);
    touch_poll(1000 + 4250, &r);
    EXPECT_EQ(touch_quads(q, 32, &a), 1);
    EXPECT_NEAR(a, 0.5f, 1e-3);
    touch_poll(1000 + 4500, &r);
    EXPECT_EQ(touch_quads(q, 32, &a), 0);
}

} // namespace
