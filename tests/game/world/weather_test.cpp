// Rain and snow particles: spawning around the player, moving, drawing and landing as
// splashes.
#include "game/runtime/port_calls.h"
#include "game/world/world.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "host/xlat.h"
#include "tests/support/world_kit.h"
#include "video/spe.h"

#include <gtest/gtest.h>

namespace {

u32 particle(u32 i) {
    return gt_at(GT_weather_particle, i);
}
u32 splash(u32 i) {
    return gt_at(GT_weather_splash, i);
}
// dy is added to y at each update: y 50 with dy 8 lands at 58. The word at byte 4 is left at 0.
void put_particle(u32 i, u16 life, u16 frame, s16 dy, s32 x, s32 y) {
    mem_w16(particle(i), life);
    mem_w16(particle(i) + 2, frame);
    mem_w16(particle(i) + 4, 0);
    mem_w16(particle(i) + 6, static_cast<u16>(dy));
    mem_w32(particle(i) + 8, static_cast<u32>(x));
    mem_w32(particle(i) + 12, static_cast<u32>(y));
}
struct drawn {
    u16 ctrl, pmod, colr, srca, size;
    s16 xa, ya;
    bool operator==(const drawn &) const = default;
};
drawn cmd_at(u32 n) {
    const u32 c = GT_spe_cmd_list.addr + 32 * n;
    return {mem_r16(c + SPE_OFF_CTRL), mem_r16(c + SPE_OFF_PMOD), mem_r16(c + SPE_OFF_COLR),
            mem_r16(c + SPE_OFF_SRCA), mem_r16(c + SPE_OFF_SIZE), mem_rs16(c + SPE_OFF_XA),
            mem_rs16(c + SPE_OFF_YA)};
}

class Weather : public ::testing::Test {
  protected:
    // Clearing also sets the particle and splash cursors to 0, so unless a test moves a cursor it
    // can be read as the number of slots written.
    void SetUp() override {
        wk_reset();
        G_Weather_ClearParticles();
        gv_wr(GV_spe_cmd_count, 0);
        gv_wr(GV_plane_scroll_x, 0);
        gv_wr(GV_plane_scroll_y, 0);
    }
    void TearDown() override {
        port_calls_reset_for_test();
        frame_reset_for_test();
        xlat_reset_for_test();
    }
};

// Slot 1023 is the last before the particle cursor wraps to 0. The random cursor keeps its 44, so
// clearing frees the pools without restarting the random sequence.
TEST_F(Weather, ClearFreesEverything) {
    put_particle(1023, 5, 8, 8, 100, 100);
    mem_w16(splash(255), 3);
    gv_wr(GV_particle_cursor, 17);
    gv_wr(GV_splash_cursor, 9);
    gv_wr(GV_weather_rand_a, 44);
    xlat_call<void>(0x0603764Cu);
    EXPECT_EQ(mem_r16(particle(1023)), 0);
    EXPECT_EQ(mem_r16(particle(1023) + 2), 0xFFFF);
    EXPECT_EQ(mem_r32(particle(1023) + 8), 0u);
    EXPECT_EQ(mem_r16(splash(255)), 0);
    EXPECT_EQ(mem_r16(splash(255) + 2), 0xFFFF);
    EXPECT_EQ(gv_rd(GV_particle_cursor), 0u);
    EXPECT_EQ(gv_rd(GV_splash_cursor), 0u);
    EXPECT_EQ(gv_rd(GV_weather_rand_a), 44);
}

// Life 1 drops to 0 in the update, so the particle moves once and becomes a splash without being
// drawn. Rain falls from y 50 to 58 and splashes there; snow falls to 52 and its splash is put 32
// higher, at 20. Landings from x -7 to 327 leave a splash.
TEST_F(Weather, RainDrawsThenLandsInView) {
    struct land_case {
        const char *what;
        int snow;
        s32 x;
        int splashes;
    };
    // Each particle has one frame left; it lands with rx = x.
    const land_case cases[] = {
        {"rain inside", 0, 100, 1},
        {"rain at -7", 0, -7, 1},
        {"rain at -8 leaves none", 0, -8, 0},
        {"rain at the right edge", 0, 327, 1},
        {"rain past the right edge", 0, 328, 0},
        {"snow inside", 1, 100, 1},
    };
    for (const land_case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // A sway entry of 0 at life 0.
        put_particle(0, 1, 8, c.snow ? 2 : 8, c.x, 50);
        if (c.snow)
            G_Weather_UpdateSnow();
        else
            G_Weather_UpdateRain();
        EXPECT_EQ(gv_rd(GV_spe_cmd_count), 0u);
        EXPECT_EQ(gv_rd(GV_splash_cursor), static_cast<u32>(c.splashes));
        if (c.splashes) {
            EXPECT_EQ(mem_r16(splash(0)), c.snow ? 30 : 15);
            EXPECT_EQ(mem_r16(splash(0) + 2), c.snow ? 2 : 0xFFFF);
            EXPECT_EQ(mem_rs32(splash(0) + 4), c.x);
            EXPECT_EQ(mem_rs32(splash(0) + 8), c.snow ? 52 - 32 : 58);
        }
        TearDown();
    }
}

// The particle moves before it is drawn, from y 60 to 68, so YA is 68 - 10 - 32 = 26. SRCA is
// 0x6000 plus 8 times the frame, 128 for frame 16. Of the two splashes, the one with life 1 is
// gone after the first update and the one with life 9 draws again.
TEST_F(Weather, DrawnParticleAndSplashCommands) {
    gv_wr(GV_plane_scroll_x, 20 << 11);
    gv_wr(GV_plane_scroll_y, 10 << 11);
    put_particle(3, 10, 16, 8, 120, 60);
    G_Weather_UpdateRain();
    ASSERT_EQ(gv_rd(GV_spe_cmd_count), 1u);
    EXPECT_EQ(cmd_at(0), (drawn{0, 0x08A0, 0x0300, 0x6000 + 128, 0x0108, 100, 68 - 10 - 32}));
    EXPECT_EQ(mem_r16(particle(3)), 9);

    // A rain splash: frame = life, drawn on its last frame and never again.
    mem_w16(splash(7), 1);
    mem_w16(splash(7) + 2, 0xFFFF);
    mem_w32(splash(7) + 4, 120);
    mem_w32(splash(7) + 8, 60);
    mem_w16(splash(8), 9);
    mem_w16(splash(8) + 2, 2);
    mem_w32(splash(8) + 4, 120);
    mem_w32(splash(8) + 8, 60);
    gv_wr(GV_spe_cmd_count, 0);
    G_Weather_UpdateSplashes();
    ASSERT_EQ(gv_rd(GV_spe_cmd_count), 2u);
    EXPECT_EQ(cmd_at(0), (drawn{0, 0x08A0, 0x0300, 0x6018, 0x0210, 100, 50 - 24}));
    EXPECT_EQ(cmd_at(1), (drawn{0, 0x08A0, 0, 0x6018 + 32 * 4, 0x0210, 100, 50 - 24}));
    gv_wr(GV_spe_cmd_count, 0);
    G_Weather_UpdateSplashes();
    EXPECT_EQ(gv_rd(GV_spe_cmd_count), 1u);
}

// The spawn rule written out plainly, for a run of attempts from the same cursors.
struct spawn_ref {
    u16 a, b, c;
    u32 cursor;
    u8 rnd(u32 i) const { return mem_r8(gt_at(GT_random_table, i & 0x3FFF)); }
    u8 next_a() {
        // The cursor moves before the byte is read and wraps from 0x3FFF to 2; b wraps to 3.
        a = a >= 0x3FFF ? 2 : a + 1;
        return rnd(a);
    }
    u8 next_b() {
        b = b >= 0x3FFF ? 3 : b + 1;
        return rnd(b);
    }
};

TEST_F(Weather, SpawnsAroundThePlayerOnFloorCells) {
    // Floor everywhere in rows 40..90 except row 64.
    for (u32 r = 40; r < 90; r++)
        for (u32 q = 0; q < 256; q += 2) mem_w8(GT_height_map.addr + 256 * r + q, r == 64 ? 0 : 3);
    const u32 row = 64, col2 = 2 * 50;
    mem_w16(GT_player_rec.addr + PLAYER_REC_CELL, static_cast<u16>(row * 256 + col2));
    gv_wr(GV_weather_mode, 1);
    // Both cursors start near the end of the table and the particle cursor four slots before its
    // wrap, so the 40 attempts cross all three: a wraps on its sixteenth step, b on its eighth.
    gv_wr(GV_weather_rand_a, 0x3FF0);
    gv_wr(GV_weather_rand_b, 0x3FF8);
    gv_wr(GV_particle_cursor, 1020);
    spawn_ref ref{0x3FF0, 0x3FF8, gv_rd(GV_weather_rand_c), 1020};
    G_Weather_SpawnParticles(40);
    u32 written = 0;
    for (int n = 0; n < 40; n++) {
        const u32 k = ref.next_a(), m = ref.next_b();
        const u32 r = row - (m & 31) + 16, q = col2 - (k & 31) + 16;
        ASSERT_LT(r, 90u);
        // A cell without floor has cost one step of a and one of b and writes nothing; further
        // steps belong to accepted cells.
        if (r == 64) continue;
        const u32 p = ref.next_a();
        // Reads the byte that already chose the row, and b moves after it. Another order would
        // shift the numbers of later attempts.
        const u32 y = 32 * r + (ref.rnd(ref.b) & 31);
        ref.next_b();
        const u32 x = 16 * q + (p & 31);
        const u32 at = particle(ref.cursor);
        SCOPED_TRACE(n);
        // Rain lives 24 updates at 8 dots each, 192 in all; snow in the next test gets 96 at 2,
        // the same fall.
        EXPECT_EQ(mem_r16(at), 24);
        EXPECT_EQ(mem_r16(at + 2), 8 * (ref.rnd(ref.c++) % 3));
        EXPECT_EQ(mem_rs16(at + 6), 8);
        EXPECT_EQ(mem_rs32(at + 8), static_cast<s32>(x - y + 4280));
        EXPECT_EQ(mem_rs32(at + 12), static_cast<s32>(((x + y) >> 1) - 24 - 16));
        ref.cursor = (ref.cursor + 1) & 0x3FF;
        written++;
    }
    EXPECT_GT(written, 20u);
    EXPECT_EQ(gv_rd(GV_particle_cursor), ref.cursor);
    EXPECT_EQ(gv_rd(GV_weather_rand_a), ref.a);
    EXPECT_EQ(gv_rd(GV_weather_rand_b), ref.b);
    // Nothing at all for n < 1.
    G_Weather_SpawnParticles(0);
    G_Weather_SpawnParticles(-3);
    EXPECT_EQ(gv_rd(GV_weather_rand_a), ref.a);
}

// Attempts cover rows 112 to 143, and the map's 0x8000 bytes hold 128 rows of 256.
TEST_F(Weather, RowsPastTheMapAreNoFloor) {
    // The player on the last row: rows 128..143 lie past the map.
    for (u32 i = 0; i < 0x8000; i += 2) mem_w8(GT_height_map.addr + i, 5);
    mem_w16(GT_player_rec.addr + PLAYER_REC_CELL, static_cast<u16>(127 * 256 + 20));
    gv_wr(GV_weather_mode, 2);
    G_Weather_SpawnParticles(200);
    for (u32 i = 0; i < gv_rd(GV_particle_cursor); i++) {
        // Twice the stored y plus 80, less x - 4280, leaves twice the map Y, which is 64 a row.
        // The added 16 can round up: row 127 with noise 31 gives 64 * 127 + 62 + 16, which divides
        // to 128, hence the bound of 129.
        const s32 x = mem_rs32(particle(i) + 8), y = mem_rs32(particle(i) + 12);
        // Back to the cell's row: X - Y = 16q - 32r + noise.
        const s32 rows = (2 * y + 16 + 80 - (x - 4280)) / 64; // about r
        EXPECT_LT(rows, 129) << i;
        EXPECT_EQ(mem_r16(particle(i)), 96);
        EXPECT_EQ(mem_rs16(particle(i) + 6), 2);
    }
    EXPECT_GT(gv_rd(GV_particle_cursor), 0u);
}

} // namespace
