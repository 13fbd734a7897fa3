// Sprite looks and see-through drawing: sharing and keys of the look cache, its replacement
// order, dithered sprites averaged with what lies behind, and the preparation's scope.
#include "pelmora/pel_vdp_local.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

void put16(pel_vdp &v, u32 a, u32 value) {
    v.vram[a & 0xFFFF] = u8(value >> 8);
    v.vram[(a + 1) & 0xFFFF] = u8(value);
}

// Pattern n as a checkerboard of colour c (dots where x + y is even).
void checker(u8 *vram, int n, int c) {
    for (int row = 0; row < 8; row++)
        for (int b = 0; b < 4; b++) vram[n * 32 + row * 4 + b] = u8(row % 2 ? c : c << 4);
}

u32 avg(u32 a, u32 b) {
    u32 out = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) out |= ((((a >> s) & 255) + ((b >> s) & 255)) / 2) << s;
    return out;
}

// Display on, 320 wide, plane A at 0xC000 all pattern 1 (solid colour 1), plane B empty at
// 0xE000, sprites at 0xF000; patterns 8.. checkerboards of colour 5.
struct scene {
    std::unique_ptr<pel_vdp> v = std::make_unique<pel_vdp>();
    scene() {
        pel_vdp_reset(v.get());
        pel_vdp_set_reg(v.get(), 0x0144);
        pel_vdp_set_reg(v.get(), 0x0230);
        pel_vdp_set_reg(v.get(), 0x0407);
        pel_vdp_set_reg(v.get(), 0x0578);
        std::memset(v->vram + 32, 0x11, 32);
        std::memset(v->vram + 64, 0x22, 32);
        for (int n = 8; n < 12; n++) checker(v->vram, n, 5);
        for (int i = 0; i < 64 * 32; i++) put16(*v, 0xC000 + i * 2, 1);
        for (int i = 0; i < 64; i++) v->cram[i] = u16((i * 0x0246) & 0x0EEE);
        v->cram[1] = 0x000E;
        v->cram[5] = 0x0E00;
    }
    void sprite(int n, int x, int y, u8 size, u16 entry, int link) {
        const u32 e = 0xF000 + n * 8;
        put16(*v, e, u32(y + 128));
        v->vram[e + 2] = size;
        v->vram[e + 3] = u8(link);
        put16(*v, e + 4, entry);
        put16(*v, e + 6, u32(x + 128));
    }
    std::vector<u32> frame() {
        std::vector<u32> d(320 * 224);
        pel_vdp_render(v.get(), d.data(), 320, nullptr, nullptr);
        return d;
    }
};

class PelVdpLook : public ::testing::Test {
  protected:
    void SetUp() override { pel_vdp_looks_reset_for_test(); }
    void TearDown() override { pel_vdp_looks_reset_for_test(); }
};

TEST_F(PelVdpLook, SharedAcrossPaletteFlipsAndPositionAndKeyedByTheBytes) {
    scene s;
    const pel_sprite_look *a = pel_vdp_sprite_look(s.v->vram, 8, 0x05);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->dithered, 1);
    EXPECT_EQ(pel_vdp_sprite_look(s.v->vram, 0xF808, 0xF5), a); // priority, palette, flips
    EXPECT_EQ(pel_vdp_dither_look(s.v->vram, 0x6008, 0x05), a);
    // A copy of the memory with the same bytes finds the same look.
    std::vector<u8> copy(s.v->vram, s.v->vram + 0x10000);
    EXPECT_EQ(pel_vdp_sprite_look(copy.data(), 8, 0x05), a);
    const u64 hash = a->hash;
    copy[11 * 32 + 31] ^= 0x50; // one byte of the last cell
    const pel_sprite_look *b = pel_vdp_sprite_look(copy.data(), 8, 0x05);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    EXPECT_NE(b->hash, hash);
    // The first look is still there for the unchanged bytes.
    EXPECT_EQ(pel_vdp_sprite_look(s.v->vram, 8, 0x05), a);
    // Another size of the same first pattern is another look; a solid pattern has none.
    EXPECT_NE(pel_vdp_sprite_look(s.v->vram, 8, 0x00), a);
    EXPECT_EQ(pel_vdp_sprite_look(s.v->vram, 1, 0x00), nullptr);
    EXPECT_EQ(pel_vdp_dither_look(s.v->vram, 1, 0x00), nullptr);
}

TEST_F(PelVdpLook, TheLeastRecentlyUsedIsReplaced) {
    std::vector<u8> vram(0x10000);
    for (int n = 0; n < 2048; n++) checker(vram.data(), n, 1 + n % 15);
    std::vector<const pel_sprite_look *> looks;
    for (int n = 0; n < PEL_VDP_LOOKS; n++) {
        looks.push_back(pel_vdp_sprite_look(vram.data(), u16(n), 0));
        ASSERT_NE(looks.back(), nullptr);
    }
    for (int n = 0; n < PEL_VDP_LOOKS; n++)
        ASSERT_EQ(pel_vdp_sprite_look(vram.data(), u16(n), 0), looks[n]) << n;
    EXPECT_EQ(pel_vdp_sprite_look(vram.data(), 0, 0), looks[0]); // 1 is now the oldest
    const pel_sprite_look *fresh = pel_vdp_sprite_look(vram.data(), 500, 0);
    EXPECT_EQ(fresh, looks[1]);
    EXPECT_EQ(pel_vdp_sprite_look(vram.data(), 0, 0), looks[0]);
    EXPECT_EQ(pel_vdp_sprite_look(vram.data(), 2, 0), looks[2]);
}

TEST_F(PelVdpLook, CheckerboardShadowAveragesWithThePlane) {
    for (int sh = 0; sh < 2; sh++) {
        scene s;
        if (sh) pel_vdp_set_reg(s.v.get(), 0x0C89);
        s.sprite(0, 40, 20, 0x05, 0x8008, 0); // 16 x 16 checkerboard, priority
        const std::vector<u32> plain = s.frame();
        pel_vdp_alpha(s.v.get(), 1);
        const std::vector<u32> see = s.frame();
        // Holes of the dither filled in its solid form (the classifier leaves border holes).
        const pel_sprite_look *look = pel_vdp_dither_look(s.v->vram, 8, 0x05);
        ASSERT_NE(look, nullptr);
        int mixed = 0, filled = 0;
        for (int i = 0; i < 256; i++) filled += look->solid[i] != 0;
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < 320; x++) {
                const u32 got = see[y * 320 + x];
                if (y >= 20 && y < 36 && x >= 40 && x < 56 && look->solid[(y - 20) * 16 + x - 40]) {
                    const u32 shadow = plain[20 * 320 + 40]; // a drawn dot of the sprite
                    const u32 behind = plain[0];
                    ASSERT_EQ(got, avg(shadow, behind)) << sh << " " << x << "," << y;
                    mixed++;
                } else {
                    // Lines and dots without the sprite are the plain picture.
                    ASSERT_EQ(got, plain[y * 320 + x]) << sh << " " << x << "," << y;
                }
            }
        EXPECT_EQ(mixed, filled);
        EXPECT_GE(filled, 200);
        pel_vdp_alpha(nullptr, 0);
    }
}

// Sprites without a dither on the lines of a see-through one stay solid: both layers that are
// averaged hold their dots, whole cells and the cells cut by the screen's left edge alike.
TEST_F(PelVdpLook, PlainSpritesBesideASeeThroughOneStaySolid) {
    scene s;
    std::memset(s.v->vram + 2 * 32, 0x22, 4 * 32); // patterns 2 to 5 solid colour 2
    s.sprite(0, 40, 20, 0x05, 0x8008, 1);          // 16 x 16 checkerboard
    s.sprite(1, -3, 24, 0x05, 0x8002, 2);          // 16 x 16 solid, cut at the left
    s.sprite(2, 101, 18, 0x05, 0x0802, 0);         // 16 x 16 solid, mirrored
    const std::vector<u32> plain = s.frame();
    pel_vdp_alpha(s.v.get(), 1);
    const std::vector<u32> see = s.frame();
    pel_vdp_alpha(nullptr, 0);
    const u32 two = plain[24 * 320]; // sprite 1's dot at the left edge
    EXPECT_NE(two, plain[0]);
    int solid = 0;
    for (int y = 18; y < 42; y++)
        for (int x = 0; x < 320; x++) {
            if (x >= 40 && x < 56) continue;
            ASSERT_EQ(see[y * 320 + x], plain[y * 320 + x]) << x << "," << y;
            solid += plain[y * 320 + x] == two;
        }
    EXPECT_EQ(solid, 13 * 16 + 16 * 16);
}

TEST_F(PelVdpLook, PreparationBelongsToOneRecordAndCanBeTurnedOff) {
    scene a, b;
    a.sprite(0, 40, 20, 0x05, 0x8008, 0);
    b.sprite(0, 40, 20, 0x05, 0x8008, 0);
    const std::vector<u32> plain = b.frame();
    pel_vdp_alpha(a.v.get(), 1);
    EXPECT_EQ(b.frame(), plain);
    EXPECT_NE(a.frame(), plain);
    pel_vdp_alpha(a.v.get(), 0);
    EXPECT_EQ(a.frame(), plain);
    // A record whose sprites are not dithered draws plainly even when prepared.
    scene c;
    c.sprite(0, 40, 20, 0x05, 0x8002, 0);
    const std::vector<u32> solid = c.frame();
    pel_vdp_alpha(c.v.get(), 1);
    EXPECT_EQ(c.frame(), solid);
}

TEST_F(PelVdpLook, PreparationFollowsLinksAndEnds) {
    // A loop between sprites 1 and 2 ends; the dithered sprite 2 on it is still prepared.
    scene s;
    s.sprite(0, 200, 100, 0x00, 0x0002, 1);
    s.sprite(1, 0, 100, 0x00, 0x0002, 2);
    s.sprite(2, 40, 20, 0x05, 0x8008, 1);
    const std::vector<u32> plain = s.frame();
    pel_vdp_alpha(s.v.get(), 1);
    EXPECT_NE(s.frame(), plain);
    // At 256 dots a link to 70 is past the table: the dithered sprite there is not reached.
    scene n;
    pel_vdp_set_reg(n.v.get(), 0x0C00);
    n.sprite(0, 200, 100, 0x00, 0x0002, 70);
    n.sprite(70, 40, 20, 0x05, 0x8008, 0);
    n.sprite(1, 40, 20, 0x05, 0x8002, 0);
    const std::vector<u32> narrow = n.frame();
    pel_vdp_alpha(n.v.get(), 1);
    EXPECT_EQ(n.frame(), narrow);
    // Every sprite of the table linked in a ring: the walk ends after 80.
    scene r;
    for (int i = 0; i < 80; i++) r.sprite(i, 8 * i, 100, 0x00, 0x0008, (i + 1) % 80 ? i + 1 : 1);
    pel_vdp_alpha(r.v.get(), 1);
    r.frame();
    pel_vdp_alpha(nullptr, 0);
}

} // namespace
