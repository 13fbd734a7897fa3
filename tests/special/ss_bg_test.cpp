// The stage's background loaders: every piece of each loader checked with a screen file whose
// words name their own places, the rectangles' row pitch, the adds' wrap, stage 5's map source
// and the register words by stage.
#include "special/ss_bg.h"
#include "special/ss_bge.h"
#include "special/ss_registry.h"
#include "special/ss_vars.h"

#include "host/mem.h"
#include "tests/special/ss_floor_image.h"
#include "tests/special/ss_stage_image.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

constexpr u32 SCR = 0x00208000u;
constexpr u32 REGS = 0x060FFCE0u;
constexpr u32 VRAM = 0x05E00000u; // BGE VRAM, 512 KB
constexpr u32 VRAM_SIZE = 0x80000u;
constexpr u32 CRAM_TABLE = 0x060CF000u;
constexpr u32 SCREEN_BYTES = 0x22000u;

// One piece: n words (or rows x n for a rectangle) from a screen file place (or a value).
enum Kind { COPY, FILL, RECT };
struct Piece {
    Kind kind;
    u32 src; // screen file address, or the fill value
    u32 dst;
    u32 n;
    u32 rows;
    u16 add;
};

// What the pieces put where, applied in order (later pieces win), by masked address.
std::map<u32, u16> expected(const std::vector<Piece> &pieces) {
    std::map<u32, u16> m;
    for (const Piece &p : pieces) {
        const u32 rows = p.kind == RECT ? p.rows : 1;
        for (u32 r = 0; r < rows; r++)
            for (u32 i = 0; i < p.n; i++) {
                u32 at = (p.dst + (p.kind == RECT ? 64 * r : 0) + 2 * i) & 0x07FFFFFFu;
                u16 v = p.kind == FILL ? static_cast<u16>(p.src)
                                       : static_cast<u16>((p.src - SCR) / 2 + r * p.n + i);
                m[at] = static_cast<u16>(v + p.add);
            }
    }
    return m;
}

struct Loader {
    int stage;
    std::vector<Piece> pieces; // into VRAM and the colour table
};

const Loader k_loaders[] = {
    {0,
     {{COPY, 0x00208008, 0x25E00000, 2048, 0, 0x2000},
      {FILL, 0x2000, 0x25E01000, 1024, 0, 0},
      {FILL, 0x2080, 0x25E01800, 1024, 0, 0},
      {COPY, 0x00209008, 0x25E20000, 18816, 0, 0},
      {COPY, 0x00212308, 0x060CF400, 256, 0, 0},
      {COPY, 0x00212510, 0x25E60000, 2048, 0, 0},
      {COPY, 0x00213510, 0x25E40000, 3840, 0, 0},
      {COPY, 0x00215310, 0x060CF600, 16, 0, 0},
      {RECT, 0x00215344, 0x25E60440, 16, 5, 0x103C},
      {COPY, 0x002153E4, 0x25E41E00, 3136, 0, 0},
      {COPY, 0x00216C64, 0x060CF620, 16, 0, 0},
      {RECT, 0x00216C88, 0x25E605C0, 24, 5, 0x206D},
      {RECT, 0x00216C88, 0x25E60DC0, 24, 5, 0x206D},
      {COPY, 0x00216D78, 0x25E43680, 6080, 0, 0},
      {COPY, 0x00219CF8, 0x060CF640, 16, 0, 0}}},
    {2,
     {{COPY, 0x00208008, 0x25E00000, 2048, 0, 0x2000},
      {FILL, 0x2000, 0x25E01000, 1024, 0, 0},
      {FILL, 0x238E, 0x25E01800, 1024, 0, 0},
      {COPY, 0x00209008, 0x25E20000, 58368, 0, 0},
      {COPY, 0x00225808, 0x060CF400, 256, 0, 0},
      {RECT, 0x00225A1C, 0x25E60200, 10, 10, 0},
      {COPY, 0x00225AE4, 0x25E40000, 5568, 0, 0},
      {COPY, 0x00228664, 0x060CF600, 16, 0, 0}}},
    {4,
     {{COPY, 0x00208008, 0x25E00000, 4096, 0, 0x2000},
      {COPY, 0x0020A008, 0x25E20000, 22784, 0, 0},
      {COPY, 0x00215208, 0x060CF400, 256, 0, 0},
      {COPY, 0x00215420, 0x25E60000, 4096, 0, 0x3000},
      {COPY, 0x00217420, 0x25E40000, 22656, 0, 0},
      {COPY, 0x00222520, 0x060CF600, 256, 0, 0}}},
    {5,
     {{COPY, 0x00208008, 0x25E00000, 4096, 0, 0x2000},
      {COPY, 0x0020A008, 0x25E20000, 22784, 0, 0},
      {COPY, 0x00215208, 0x060CF400, 256, 0, 0}}},
    {6,
     {{COPY, 0x00208008, 0x25E00000, 4096, 0, 0x2000},
      {COPY, 0x0020A008, 0x25E20000, 25216, 0, 0},
      {COPY, 0x00216508, 0x060CF400, 256, 0, 0}}},
};

class SsBg : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_image::reset();
        ss_image::put_bge_defaults();
        ss_floor_image::put_floor();
        ss_floor_image::put_bg();
        ss_floor_image::put_self_offset_screen(SCREEN_BYTES);
        ss_dispatch_set_modules_for_test(nullptr, 0);
    }
    // The stage's background set-up, through the registry as the stage does it.
    static void set_up_stage(int stage) {
        mem_w8(SV_ss_stage_no.addr, static_cast<u8>(stage));
        ss_Bge_SetupStage(0);
    }
};

TEST_F(SsBg, EveryPieceLandsFromItsPlaceAndNothingElseIsWritten) {
    for (const Loader &l : k_loaders) {
        SCOPED_TRACE(l.stage);
        SetUp();
        set_up_stage(l.stage);
        const std::map<u32, u16> want = expected(l.pieces);
        size_t in_vram = 0;
        for (const auto &[at, v] : want) {
            ASSERT_EQ(mem_r16(at), v) << std::hex << at;
            if (at >= VRAM && at < VRAM + VRAM_SIZE) in_vram++;
        }
        size_t nonzero = 0;
        for (u32 a = VRAM; a < VRAM + VRAM_SIZE; a += 2)
            if (mem_r16(a) != 0 && !want.count(a)) nonzero++;
        EXPECT_EQ(nonzero, 0u);
        // The colour table below 0x400 and past the pieces stays as it was.
        for (u32 a = CRAM_TABLE; a < CRAM_TABLE + 0x400; a += 2) ASSERT_EQ(mem_r16(a), 0u);
        EXPECT_GT(in_vram, 0u);
    }
}

TEST_F(SsBg, RegisterWordsByStage) {
    struct Case {
        int stage;
        u16 display;
        bool maps_a, maps_b4;
        u8 char_ctrl; // the byte at register 0x29
        u16 calc0, calc1;
    };
    const Case cases[] = {
        {0, 0x1030, false, false, 0x01, 0x0110, 0x0300},
        {1, 0x1030, false, false, 0x01, 0x0110, 0x0300},
        {2, 0x1030, false, false, 0x01, 0x0110, 0x0300},
        {3, 0x1030, false, false, 0x01, 0x0110, 0x0300},
        {4, 0x1130, true, true, 0x11, 0x0110, 0x0300},
        {5, 0x1010, true, false, 0x01, 0x0040, 0x0000},
        {6, 0x1010, true, false, 0x01, 0x0040, 0x0000},
    };
    const u16 template_a[8] = {0x0202, 0x0202, 0, 0, 0x0101, 0x0101, 0x0303, 0x0303};
    const u16 template_b[8] = {0x0101, 0x0101, 0x0100, 0x0100, 0x0302, 0x0302, 0x0403, 0x0403};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stage);
        SetUp();
        set_up_stage(c.stage);
        EXPECT_EQ(mem_r16(REGS + 0x20), c.display);
        EXPECT_EQ(mem_r8(REGS + 0x29), c.char_ctrl);
        EXPECT_EQ(mem_r8(REGS + 0x28), 0x00u);
        EXPECT_EQ(mem_r16(REGS + 0xEC), c.calc0);
        EXPECT_EQ(mem_r16(REGS + 0xEE), c.calc1);
        for (u32 k = 0; k < 8; k++) {
            EXPECT_EQ(mem_r16(REGS + 0x50 + 2 * k),
                      c.maps_a ? ss_floor_image::k_maps_a[k] : template_a[k])
                << k;
            EXPECT_EQ(mem_r16(REGS + 0x60 + 2 * k),
                      c.maps_b4 ? ss_floor_image::k_maps_b4[k] : template_b[k])
                << k;
        }
    }
}

TEST_F(SsBg, MapWordsGetTheirAddsWrappingAtSixteenBits) {
    // Plane maps of stages 0 and 1 add 0x2000; stage 4's second map adds 0x3000.
    mem_w16(0x00208008, 0x0012);
    mem_w16(0x0020800A, 0xF000);
    mem_w16(0x00215420, 0xE123);
    set_up_stage(1);
    EXPECT_EQ(mem_r16(0x05E00000), 0x2012u);
    EXPECT_EQ(mem_r16(0x05E00002), 0x1000u);
    SetUp();
    mem_w16(0x00215420, 0xE123);
    set_up_stage(4);
    EXPECT_EQ(mem_r16(0x05E60000), 0x1123u);
}

TEST_F(SsBg, StageFiveFindsItsMapThroughTheImage) {
    const u32 other = 0x00220000u;
    for (u32 i = 0; i < 4096; i++) mem_w16(other + 2 * i, static_cast<u16>(0x0500 + i));
    mem_w32(SV_ss_bg5_map_src.addr, other);
    set_up_stage(5);
    for (u32 i = 0; i < 4096; i += 97)
        ASSERT_EQ(mem_r16(0x05E00000 + 2 * i), static_cast<u16>(0x2500 + i)) << i;
}

TEST_F(SsBg, RectangleRowsLieSixtyFourBytesApart) {
    const u32 dst = 0x05E70000u;
    // Rows of 3 words, 4 rows, from consecutive source words; the gaps stay untouched.
    for (u32 a = dst; a < dst + 0x200; a += 2) mem_w16(a, 0xAAAA);
    ss_Bg_CopyMapRect(0x00208000u, dst, 3, 4, 0x0100);
    for (u32 r = 0; r < 4; r++) {
        for (u32 i = 0; i < 32; i++) {
            u16 want = i < 3 ? static_cast<u16>(0x0100 + 3 * r + i) : 0xAAAA;
            ASSERT_EQ(mem_r16(dst + 64 * r + 2 * i), want) << r << " " << i;
        }
    }
    EXPECT_EQ(mem_r16(dst + 64 * 4), 0xAAAAu);
    // No words per row: nothing, whatever the rows.
    ss_Bg_CopyMapRect(0x00208000u, dst + 0x100, 0, 5, 0);
    EXPECT_EQ(mem_r16(dst + 0x100), 0xAAAAu);
}

} // namespace
