// The stage's sprites and billboards: each writer's corners (the scaled writers' inclusive and
// exclusive corner, the corner stream carried across distorted parts and left alone by a rotated
// part, rotated parts against a double rotation), the layer fold, the billboard's view test and
// projection, colours and the depth cue, the five entries through the registry, and a part list
// without its end.
#include "special/ss_math.h"
#include "special/ss_model.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_runner.h"
#include "special/ss_sprite.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/settings.h"
#include "tests/special/ss_model_image.h"
#include "tests/special/ss_stage_image.h"
#include "tests/support/stderr_capture.h"
#include "video/spe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace ss_model_image;

constexpr u32 FIRST = 0x060DC000u + 96; // the master's first command of a picture
constexpr u32 DEF = SPRITE_AREA;
constexpr u32 STREAM = SPRITE_AREA + 0x1000;
constexpr s32 U = 0x10000;

class SsSprite : public ::testing::Test {
  protected:
    void SetUp() override {
        // The 4:3 view: no side margin widens the billboards' view test (the settings an
        // earlier test made live may be 16:9).
        settings_rec rec;
        settings_defaults(&rec);
        rec.aspect = 0;
        settings_set_live_for_test(&rec);
        ss_image::reset();
        Ss_SpeSetBufferSize();
        ss_Mtx_Init();
        ss_Mtx_PushUnit();
        ss_wr(SV_ss_far_limit, 0x06800000);
        ss_wr(SV_ss_fog_start, 0x130);
        ss_wr(SV_ss_fog_scale, 0x200);
        ss_wr(SV_ss_focal, 256);
        Ss_RendererSwitchesOn();
        Ss_SpeFrameStart();
        put_sprite_tables();
        put_sprite_entry(1, 0x10000, 32, 16, 0x0040);
        put_sprite_entry(2, 0x20000, 8, 8, 0x0050);
        mem_fill(OBJ_DATA, 0, 80);
        mem_w32(OBJ_DATA + 44, DEF);
        mem_w16(OBJ_DATA + 22, 0x100);
        mem_w32(OBJ_DATA + 60, STREAM);
    }
    void TearDown() override {
        ss_draw_hook = nullptr;
        ss_trace = 0;
    }
};

void at_screen(s32 x, s32 y, s32 z) {
    mem_w32(OBJ_DATA + 48, static_cast<u32>(x * U));
    mem_w32(OBJ_DATA + 52, static_cast<u32>(y * U));
    mem_w32(OBJ_DATA + 56, static_cast<u32>(z));
}

s16 cw(u32 cmd, u32 off) {
    return mem_rs16(cmd + off);
}

u32 drawn(void) {
    return (ss_rd(SV_ss_cursor_master) - FIRST) / 32;
}

TEST_F(SsSprite, ScaledCornersScreenInclusiveLayerExclusive) {
    part p;
    p.x = -16, p.y = -16, p.ctrl = 1;
    put_sprite_def(DEF, {{p}});
    at_screen(100, 50, 0x00400000);
    struct {
        const char *what;
        void (*draw)(u32);
        s16 h, v; // horizontal (data +22) and vertical (data +24) scales
        s16 xa, ya, xc, yc;
    } cases[] = {
        {"screen sprite, inclusive", Ss_DrawScreenSprite, 0x100, 0x200, 84, 34, 115, 49},
        {"layer sprite, exclusive", Ss_DrawLayerSprite, 0x100, 0x200, 84, 34, 116, 50},
        {"screen sprite at 2.0", Ss_DrawScreenSprite, 0x200, 0x100, 68, 18, 130, 48},
        {"vertically scaled by 2.0", Ss_DrawScreenSpriteYScaled, 0x100, 0x200, 84, 18, 115, 48},
        {"both at 2.0: the vertical factor is the product", Ss_DrawScreenSpriteYScaled, 0x200,
         0x200, 68, -14, 130, 46},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Ss_SpeFrameStart();
        mem_w16(OBJ_DATA + 22, static_cast<u16>(c.h));
        mem_w16(OBJ_DATA + 24, static_cast<u16>(c.v));
        c.draw(OBJ_DATA);
        ASSERT_EQ(drawn(), 1u);
        EXPECT_EQ(cw(FIRST, SPE_OFF_XA), c.xa);
        EXPECT_EQ(cw(FIRST, SPE_OFF_YA), c.ya);
        EXPECT_EQ(cw(FIRST, SPE_OFF_XC), c.xc);
        EXPECT_EQ(cw(FIRST, SPE_OFF_YC), c.yc);
        EXPECT_EQ(mem_r16(FIRST + SPE_OFF_CTRL), 0x1001);
        EXPECT_EQ(mem_r32(FIRST + SPE_OFF_SRCA), mem_r32(ss_sprite_entry(1)));
        EXPECT_EQ(mem_r16(FIRST + 30), static_cast<u16>(0x00400000 >> 3)); // at the object's Z
    }
}

TEST_F(SsSprite, TheLayerFoldsXIntoTheLayerAndTakesItsOrigin) {
    part p;
    put_sprite_def(DEF, {{p}});
    struct {
        s32 x, y, ox, oy;
        s16 sx, sy;
    } cases[] = {
        {1500, 7, 0, 0, -548, 7},  {1023, 0, 0, 0, 1023, 0},  {1024, 0, 0, 0, -1024, 0},
        {-1025, 0, 0, 0, 1023, 0}, {100, 60, 40, 50, 60, 10}, {0, 0, 2048, 0, 0, 0},
    };
    for (const auto &c : cases) {
        Ss_SpeFrameStart();
        at_screen(c.x, c.y, 0x00400000);
        mem_w32(ST_ss_bge_regs.addr + 0x80, static_cast<u32>(c.ox * U));
        mem_w32(ST_ss_bge_regs.addr + 0x84, static_cast<u32>(c.oy * U));
        Ss_DrawLayerSprite(OBJ_DATA);
        ASSERT_EQ(drawn(), 1u);
        EXPECT_EQ(cw(FIRST, SPE_OFF_XA), c.sx) << c.x;
        EXPECT_EQ(cw(FIRST, SPE_OFF_YA), c.sy) << c.y;
    }
}

// Distorted parts take four stream records each, carried on across the draw; a rotated part in
// between leaves the stream where it was.
TEST_F(SsSprite, DistortedPartsShareTheCornerStreamAndARotatedPartLeavesIt) {
    std::vector<corner> cs;
    for (int i = 0; i < 12; i++)
        cs.push_back({static_cast<s16>(10 * i), static_cast<s16>(-i), 0x200});
    put_corners(STREAM, cs);
    part d1, rot, d2, plain;
    d1.ctrl = 2, d1.x = 5, d1.y = 6;
    rot.ctrl = 3;
    rot.rect[0] = -4, rot.rect[1] = -4, rot.rect[2] = 4, rot.rect[3] = 4;
    d2.ctrl = 4;
    put_sprite_def(DEF, {{d1, rot, d2, plain}});
    at_screen(100, 50, 0x00400000);
    Ss_DrawScreenSprite(OBJ_DATA);
    ASSERT_EQ(drawn(), 4u);
    for (u32 k = 0; k < 4; k++) {
        EXPECT_EQ(cw(FIRST, SPE_OFF_XA + 4 * k), 20 * static_cast<s32>(k) + 105) << k;
        EXPECT_EQ(cw(FIRST, SPE_OFF_YA + 4 * k), -2 * static_cast<s32>(k) + 56) << k;
        EXPECT_EQ(cw(FIRST + 64, SPE_OFF_XA + 4 * k), 20 * static_cast<s32>(k + 4) + 100) << k;
    }
    EXPECT_EQ(mem_r16(FIRST + 32 + SPE_OFF_CTRL), 0x1002); // a rotated part draws distorted
    EXPECT_EQ(mem_r16(FIRST + 96 + SPE_OFF_CTRL), 0x1000);
    EXPECT_EQ(cw(FIRST + 96, SPE_OFF_XA), 100);
    // The stream starts over at every draw.
    Ss_SpeFrameStart();
    Ss_DrawScreenSprite(OBJ_DATA);
    EXPECT_EQ(cw(FIRST, SPE_OFF_XA), 105);
}

TEST_F(SsSprite, RotatedPartsLieWithinADotOfADoubleRotation) {
    std::mt19937 rng(103);
    std::uniform_int_distribution<int> ang(0, 65535), off(-40, 40), sc(0x80, 0x280), bit(0, 1);
    const double PI = 3.14159265358979323846;
    double worst = 0, sum = 0;
    int n = 0;
    for (int round = 0; round < 400; round++) {
        part p;
        p.ctrl = 3;
        p.x = static_cast<s16>(off(rng)), p.y = static_cast<s16>(off(rng));
        p.angle = static_cast<s16>(ang(rng));
        p.rect[0] = static_cast<s16>(-std::abs(off(rng))),
        p.rect[1] = static_cast<s16>(-std::abs(off(rng)));
        p.rect[2] = static_cast<s16>(std::abs(off(rng))),
        p.rect[3] = static_cast<s16>(std::abs(off(rng)));
        put_sprite_def(DEF, {{p}});
        const s16 h = static_cast<s16>(sc(rng)), oa = static_cast<s16>(ang(rng));
        const bool mirror = bit(rng);
        mem_w16(OBJ_DATA + 22, static_cast<u16>(h));
        mem_w16(OBJ_DATA + 26, static_cast<u16>(oa));
        mem_w8(OBJ_DATA + 30, mirror ? 0x40 : 0);
        at_screen(160, 112, 0x00400000);
        Ss_SpeFrameStart();
        Ss_DrawScreenSprite(OBJ_DATA);
        ASSERT_EQ(drawn(), 1u);
        const double a = -p.angle * 2 * PI / 65536, o = -oa * 2 * PI / 65536, H = h / 256.0;
        const int corners[4][2] = {{0, 1}, {2, 1}, {2, 3}, {0, 3}};
        for (int k = 0; k < 4; k++) {
            double X = p.rect[corners[k][0]], Y = p.rect[corners[k][1]];
            double rx = (X * std::cos(a) + Y * std::sin(a) + p.x) * H;
            double ry = (Y * std::cos(a) - X * std::sin(a) + p.y) * H;
            if (mirror) rx = -rx;
            double cx = std::sin(o) * ry + std::cos(o) * rx + 160;
            double cy = std::cos(o) * ry - std::sin(o) * rx + 112;
            const s16 gx = cw(FIRST, SPE_OFF_XA + 4 * static_cast<u32>(k)),
                      gy = cw(FIRST, SPE_OFF_YA + 4 * static_cast<u32>(k));
            double ex = std::abs(gx - cx), ey = std::abs(gy - cy);
            // Each 2.14 product is rounded down before the scale: up to 2 H + 1 in rx and ry,
            // turned again and rounded down once more.
            const double bound = std::sqrt(2.0) * (2 * H + 1) + 1;
            EXPECT_LE(ex, bound) << round << " corner " << k;
            EXPECT_LE(ey, bound) << round << " corner " << k;
            sum += ex + ey;
            n += 2;
            worst = std::max(worst, std::max(ex, ey));
        }
    }
    EXPECT_LE(sum / n, 2.0) << "worst " << worst;
}

TEST_F(SsSprite, ColoursBanksAndTheDepthCue) {
    mem_w16(OBJ_DATA + 18, 3);
    mem_w16(OBJ_DATA + 28, 0x1805);
    struct {
        u16 pmod;
        u8 bank;
        s32 depth; // whole units
        u16 colr;
    } cases[] = {
        {0x0088, 0, 1300, 3},                    // bit 11 clear: the object's colour, no cue
        {0x0888, 0, 300, 0x0040},                // the sprite table's colour before the fog
        {0x0888, 0, 304, 0x0040},                // level 0 where the fog starts
        {0x0888, 0, 700, 0x0040 + 4 * 3},        // level 3
        {0x0888, 0, 1300, 0x0040 + 4 * 7},       // level 7
        {0x0888, 1, 1300, 0x0040 + 28 + 32 * 3}, // and the palette bank
    };
    for (const auto &c : cases) {
        part p;
        p.pmod = c.pmod;
        p.bank = c.bank;
        put_sprite_def(DEF, {{p}});
        at_screen(0, 0, c.depth * U);
        Ss_SpeFrameStart();
        Ss_DrawScreenSprite(OBJ_DATA);
        ASSERT_EQ(drawn(), 1u);
        EXPECT_EQ(mem_r16(FIRST + SPE_OFF_COLR), c.colr) << c.pmod << " at " << c.depth;
        EXPECT_EQ(mem_r16(FIRST + SPE_OFF_PMOD), c.pmod);
        EXPECT_EQ(mem_r16(FIRST + SPE_OFF_GRDA), 0x1805);
    }
}

TEST_F(SsSprite, BillboardsViewTestProjectionAndPhaseMarks) {
    part p;
    put_sprite_def(DEF, {{p}});
    const s32 FAR = 0x06800000;
    struct {
        const char *what;
        s32 tx, ty, tz;
        s16 scale;
        bool scaled;
        bool drawn;
        s16 x, y;
        s16 hscale;
    } cases[] = {
        {"tz 31.99", 0, 0, 0x1FFFFF, 0x100, false, false, 0, 0, 0},
        {"tz 32.0", 0, 0, 0x200000, 0x100, false, true, 160, 112, 0x800},
        {"at the far limit", 0, 0, FAR, 0x100, false, false, 0, 0, 0},
        {"just before it", 0, 0, FAR - 1, 0x100, false, true, 160, 112, 39},
        {"k = 1.0 at 256.0", 10 * U, 20 * U, 256 * U, 0x100, false, true, 170, 132, 0x100},
        {"scaled by 2.0", 10 * U, 20 * U, 256 * U, 0x200, true, true, 170, 132, 0x200},
        {"scaled by 2.0 at 512.0", 0, 0, 512 * U, 0x200, true, true, 160, 112, 0x100},
        {"x at 2 w + 128.0", 304 * U, 0, 256 * U, 0x100, false, true, 464, 112, 0x100},
        {"x beyond", 305 * U, 0, 256 * U, 0x100, false, false, 0, 0, 0},
        {"y at h + 128.0", 0, -255 * U, 256 * U, 0x100, false, true, 160, -143, 0x100},
        {"y beyond", 0, -257 * U, 256 * U, 0x100, false, false, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Ss_SpeFrameStart();
        put_translation(c.tx, c.ty, c.tz);
        mem_w16(OBJ_DATA + 22, static_cast<u16>(c.scale));
        mem_w8(OBJ_DATA + 30, 0xC0);
        ss_wr(SV_ss_phase_toggle, 0);
        (c.scaled ? Ss_DrawBillboardScaled : Ss_DrawBillboard)(OBJ_DATA);
        ASSERT_EQ(drawn(), c.drawn ? 1u : 0u);
        if (!c.drawn) {
            EXPECT_EQ(mem_r8(OBJ_DATA + 30), 0xC1); // out of view, phase = the new toggle
            EXPECT_EQ(ss_rd(SV_ss_phase_toggle), 1);
            continue;
        }
        EXPECT_EQ(mem_r8(OBJ_DATA + 30), 0x40);
        EXPECT_EQ(ss_rd(SV_ss_phase_toggle), 0);
        EXPECT_EQ(cw(FIRST, SPE_OFF_XA), c.x);
        EXPECT_EQ(cw(FIRST, SPE_OFF_YA), c.y);
        EXPECT_EQ(ss_rd(SV_ss_spr_hscale), c.hscale);
        EXPECT_EQ(ss_rd(SV_ss_bb_depth), c.tz);
        EXPECT_EQ(mem_r16(FIRST + 30), static_cast<u16>(c.tz >> 3));
    }
    // Twice out of view: the phase follows the toggle.
    Ss_SpeFrameStart();
    put_translation(0, 0, 0x100000);
    ss_wr(SV_ss_phase_toggle, 0);
    Ss_DrawBillboard(OBJ_DATA);
    Ss_DrawBillboard(OBJ_DATA);
    EXPECT_EQ(mem_r8(OBJ_DATA + 30) & 0x81, 0x80);
    EXPECT_EQ(ss_rd(SV_ss_phase_toggle), 0);
}

TEST_F(SsSprite, EntriesByAddressHooksSwitchesAndPartsWithoutAWriter) {
    part a, b, none;
    b.sprite = 2;
    none.ctrl = 10; // no writer on either table
    put_sprite_def(DEF, {{a}, {b, none}});
    at_screen(10, 20, 0x00400000);
    put_translation(0, 0, 256 * U);
    std::vector<u32> kinds;
    static std::vector<u32> *s_kinds;
    s_kinds = &kinds;
    ss_draw_hook = [](u32 k, u32 d, u32 m, u32 e) {
        EXPECT_EQ(d, OBJ_DATA);
        EXPECT_EQ(m | e, 0u);
        s_kinds->push_back(k);
    };
    const u32 addrs[5] = {0x06045E1Eu, 0x06045E14u, 0x06045EA8u, 0x0604622Au, 0x06046236u};
    const int switches[5] = {5, -1, 4, 6, 7};
    for (int i = 0; i < 5; i++) {
        Ss_SpeFrameStart();
        ss_call(addrs[i], OBJ_DATA);
        EXPECT_EQ(drawn(), 1u) << i;
        if (switches[i] < 0) continue;
        Ss_SpeFrameStart();
        ss_render_switch[switches[i]] = 0;
        ss_call(addrs[i], OBJ_DATA);
        EXPECT_EQ(drawn(), 0u) << i;
        Ss_RendererSwitchesOn();
    }
    EXPECT_EQ(kinds, (std::vector<u32>{8, 8, 9, 10, 10, 11, 11, 12, 12}));
    EXPECT_STREQ(ss_fn_name(0x06045E14u), "spr2d_yscaled");
    // Frame 1: its second part has no writer and keeps the slot's corners; "ss-trace" names it.
    ss_draw_hook = nullptr;
    mem_w16(OBJ_DATA + 20, 1);
    Ss_SpeFrameStart();
    mem_w32(FIRST + 32 + SPE_OFF_XA, 0x12345678u);
    ss_trace = 1;
    std::string err = test_stderr_of([] { Ss_DrawScreenSprite(OBJ_DATA); });
    ASSERT_EQ(drawn(), 2u);
    EXPECT_EQ(mem_r32(FIRST + SPE_OFF_SRCA), mem_r32(ss_sprite_entry(2)));
    EXPECT_EQ(mem_r32(FIRST + 32 + SPE_OFF_XA), 0x12345678u);
    EXPECT_NE(err.find("special stage: sprite part type 10 has no vertex writer (0x2F862FA0)"),
              std::string::npos)
        << err;
    ss_trace = 0;
    err = test_stderr_of([] { Ss_DrawScreenSprite(OBJ_DATA); });
    EXPECT_EQ(err.find("no vertex writer"), std::string::npos) << err;
}

// A part list without its end: one draw reads 768 parts at most and writes nothing outside the
// list and the master's buckets.
TEST_F(SsSprite, APartListWithoutItsEndStopsAt768PartsWithOneWarning) {
    for (u32 i = 0; i < 900; i++) {
        u32 p = DEF + 2 + SS_PART_SIZE * i;
        mem_w16(p, 1);
        mem_w16(p + 2, static_cast<u16>(i));
        mem_w16(p + 6, 0x0088);
    }
    mem_w16(DEF, 2);
    at_screen(0, 0, 0x00400000);
    mem_fill(0x060DC000u + 96, 0x5A, 0x060F0000u - 0x060DC000u - 96);
    ss_wr(SV_ss_budget_master, 2000); // room for every part, to see where the loop stops
    std::vector<u8> before(0x10000);
    mem_read(before.data(), 0x060E2000u, 0x10000); // from the second CPU's half on
    std::string err = test_stderr_of([] { Ss_DrawScreenSprite(OBJ_DATA); });
    std::vector<u8> after(0x10000);
    mem_read(after.data(), 0x060E2000u, 0x10000);
    EXPECT_EQ(drawn(), 768u);
    // With the usual budget the commands past it are dropped; the warning is not repeated.
    Ss_SpeFrameStart();
    err += test_stderr_of([] { Ss_DrawScreenSprite(OBJ_DATA); });
    EXPECT_EQ(drawn(), 757u);
    size_t warn = err.find("do not end within 768 parts");
    EXPECT_NE(warn, std::string::npos) << err;
    EXPECT_EQ(err.find("do not end within 768 parts", warn + 1), std::string::npos) << err;
    // Beyond the list area (into which the last three commands ran over) only the master's
    // buckets changed.
    for (u32 a = 0x060E8000u; a < 0x060F0000u; a++) {
        if (a >= ST_ss_zbuckets_master.addr && a < ST_ss_zbuckets_master.addr + 4096) continue;
        ASSERT_EQ(after[a - 0x060E2000u], before[a - 0x060E2000u]) << std::hex << a;
    }
}

} // namespace
