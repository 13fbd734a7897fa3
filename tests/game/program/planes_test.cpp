// The background planes: a random camera walk over a random act map against a slow reference
// that draws the kept part of the window whole from the map at every position (with 0 and 2
// extra blocks a side), the strips named by the update, refills, the block matrix of raised
// and flat cells, the raised cells, the map clears, builders and the colour-mix level.
#include "tests/game/program/act_rig.h"

#include "game/records/program_records.h"
#include "video/bge.h"

#include <random>

namespace {

using namespace act_rig;

constexpr u32 UPPER_MAP = 0x00240000u;
constexpr u32 LOWER_MAP = 0x00250000u;
constexpr u32 BLOCK_TABLE = 0x00260000u;
constexpr u32 COPY_A = 0x060E6D80u;
constexpr u32 COPY_B = 0x060EAD80u;
constexpr u32 VRAM_A = 0x05E60000u;
constexpr u32 VRAM_B = 0x05E64000u;
constexpr u32 VRAM_THIRD = 0x05E68000u;
constexpr u32 MAP_BYTES = 0x4000;
constexpr u32 MAP_ROWS = 64;     // of the act map, 256 blocks each
constexpr u32 BLOCKS = 100;      // in the block table
constexpr u32 LOWER_BASE = 7;    // plane_block_base
constexpr s32 CELL_BASE = 0x155; // plane_cell_base

// The pattern names of one block-table cell pair, written from the rule: (plane A, plane B).
struct names {
    u32 a, b;
};
names ref_cell(u16 h, u16 l) {
    auto name = [](u32 w) { return ((w & 0xE000u) << 16) | ((w & 0xFFFu) * 2); };
    const bool h_raised = h & 0x2000, l_raised = l & 0x2000;
    if (h_raised && !l_raised)
        return {(name(h) - 0x20000000u) | 0x200000u, name(l) + 2 * CELL_BASE};
    return {name(l) + 2 * CELL_BASE, name(h) | 0x200000u};
}

class Planes : public ActRig {
  protected:
    std::mt19937 rng{12345};
    void SetUp() override {
        ActRig::SetUp();
        mem_w32(gt_at(GT_plane_map_src, 0), COPY_A);
        mem_w32(gt_at(GT_plane_map_src, 1), COPY_B);
        reg_set_l(0x060A80E0u, UPPER_MAP);
        reg_set_l(0x060A80ECu, LOWER_MAP);
        reg_set_l(0x060A80FCu, BLOCK_TABLE);
        gv_wr(GV_plane_block_base, LOWER_BASE);
        gv_wr(GV_plane_cell_base, CELL_BASE);
        for (u32 i = 0; i < 256 * MAP_ROWS; i++) {
            // Bits 12-15 of a map word are not part of the block number.
            mem_w16(UPPER_MAP + 2 * i, static_cast<u16>((rng() & 0xF000u) | rng() % BLOCKS));
            mem_w16(LOWER_MAP + 2 * i,
                    static_cast<u16>((rng() & 0xF000u) | rng() % (BLOCKS - LOWER_BASE)));
        }
        for (u32 i = 0; i < 16 * BLOCKS; i++) mem_w16(BLOCK_TABLE + 2 * i, static_cast<u16>(rng()));
    }
    void place(s32 x, s32 y) {
        mem_w16(GT_camera_rec.addr + CAMERA_X, static_cast<u16>(x));
        mem_w16(GT_camera_rec.addr + CAMERA_Y, static_cast<u16>(y));
    }
    // The expected names of map block (r, c) at cell (i, j).
    names ref_block_cell(s32 r, s32 c, u32 i, u32 j) {
        const u32 at = 2 * static_cast<u32>(r * 256 + c);
        const u32 up = mem_r16(UPPER_MAP + at) & 0xFFF,
                  lo = (mem_r16(LOWER_MAP + at) & 0xFFF) + LOWER_BASE;
        return ref_cell(mem_r16(BLOCK_TABLE + 2 * (16 * up + 4 * i + j)),
                        mem_r16(BLOCK_TABLE + 2 * (16 * lo + 4 * i + j)));
    }
    // Compares the part of both work copies that the strips keep: map rows cy - 5 .. cy + 3
    // and columns cx - 6 - w .. cx + 4 + w (rows to cy + 5 after a refill).
    void expect_kept(s32 cam_x, s32 cam_y, s32 w, s32 last_row, const char *what) {
        const s32 cx = (cam_x + 192) >> 5, cy = (cam_y + 160) >> 5;
        int bad = 0;
        for (s32 r = cy - 5; r <= cy + last_row; r++) {
            for (s32 c = cx - 6 - w; c <= cx + 4 + w; c++) {
                const u32 brow = static_cast<u32>(r + 5) & 15, bcol = static_cast<u32>(c + 6) & 15;
                for (u32 i = 0; i < 4; i++) {
                    for (u32 j = 0; j < 4; j++) {
                        const names want = ref_block_cell(r, c, i, j);
                        const u32 off = brow * 1024 + bcol * 16 + i * 256 + j * 4;
                        if (mem_r32(COPY_A + off) != want.a || mem_r32(COPY_B + off) != want.b) {
                            if (bad++ < 3)
                                ADD_FAILURE()
                                    << what << ": block (" << r << ", " << c << ") cell " << i
                                    << "," << j << " at camera " << cam_x << "," << cam_y;
                        }
                    }
                }
            }
        }
        EXPECT_EQ(bad, 0) << what;
    }
};

TEST_F(Planes, BlockMatrixOfRaisedAndFlatCells) {
    struct {
        u16 h, l;
        u32 a, b;
    } rows[] = {
        {0x0005, 0x0007, 0x0000000Eu + 2 * CELL_BASE, 0x0020000Au}, // flat over flat
        {0x2005, 0x0007, 0x0020000Au, 0x0000000Eu + 2 * CELL_BASE}, // raised over flat: swapped
        {0x2005, 0x2007, 0x2000000Eu + 2 * CELL_BASE, 0x2020000Au}, // raised over raised: B, bit 29
        {0x0005, 0x2007, 0x2000000Eu + 2 * CELL_BASE, 0x0020000Au}, // flat over raised
        {0xE005, 0x0007, 0xC020000Au, 0x0000000Eu + 2 * CELL_BASE}, // other high bits go along
        {0x1FFF, 0xDFFF, 0xC0001FFEu + 2 * CELL_BASE, 0x00201FFEu}, // bit 12 is not taken
    };
    for (auto &r : rows) {
        for (u32 k = 0; k < 16; k++) {
            mem_w16(BLOCK_TABLE + 2 * (16 + k), r.h);
            mem_w16(BLOCK_TABLE + 2 * (48 + k), r.l);
        }
        mem_fill(COPY_A, 0xCC, MAP_BYTES);
        mem_fill(COPY_B, 0xCC, MAP_BYTES);
        G_Plane_DrawBlock(16, 48, 0, 0, COPY_A + 1024 + 16, COPY_B + 1024 + 16);
        for (u32 i = 0; i < 8; i++) {
            for (u32 j = 0; j < 8; j++) {
                const u32 off = 1024 + 16 + i * 256 + j * 4;
                const bool inside = i < 4 && j < 4;
                EXPECT_EQ(mem_r32(COPY_A + off), inside ? r.a : 0xCCCCCCCCu) << std::hex << r.h;
                EXPECT_EQ(mem_r32(COPY_B + off), inside ? r.b : 0xCCCCCCCCu) << std::hex << r.h;
            }
        }
    }
}

TEST_F(Planes, RandomWalkKeepsTheWindowEqualToTheMap) {
    for (s32 w : {0, 2}) {
        SCOPED_TRACE(w);
        port_calls_set_answer_for_test("port_wide_blocks", w);
        s32 x = 3000, y = 700;
        place(x, y);
        port_calls_set_answer_for_test("port_planes_refill", 1);
        G_Planes_UpdateForCamera();
        expect_kept(x, y, w, 5, "refill");
        port_calls_set_answer_for_test("port_planes_refill", 0);
        std::vector<u8> before_a(MAP_BYTES), before_b(MAP_BYTES), after_a(MAP_BYTES),
            after_b(MAP_BYTES);
        for (int f = 0; f < 300; f++) {
            const s32 old_sx = gv_rd(GV_plane_scroll_x), old_sy = gv_rd(GV_plane_scroll_y);
            mem_read(before_a.data(), COPY_A, MAP_BYTES);
            mem_read(before_b.data(), COPY_B, MAP_BYTES);
            // At most one block a frame, now and then standing still in one axis.
            const s32 dx = static_cast<s32>(rng() % 3) == 0 ? 0 : static_cast<s32>(rng() % 65) - 32;
            const s32 dy = static_cast<s32>(rng() % 3) == 0 ? 0 : static_cast<s32>(rng() % 65) - 32;
            x = std::clamp(x + dx, 600, 7000);
            y = std::clamp(y + dy, 300, 1200);
            place(x, y);
            G_Planes_UpdateForCamera();
            const s32 sx = (x + 192) << 11, sy = (y + 160) << 11;
            ASSERT_EQ(gv_rd(GV_plane_scroll_x), sx);
            ASSERT_EQ(gv_rd(GV_plane_scroll_y), sy);
            EXPECT_EQ(gv_rd(GV_plane_scroll_x_prev), old_sx);
            EXPECT_EQ(gv_rd(GV_plane_scroll_y_prev), old_sy);
            EXPECT_EQ(gv_rd(GV_plane_delta_x), sx - old_sx);
            EXPECT_EQ(gv_rd(GV_plane_delta_y), sy - old_sy);
            const s32 bx = (sx >> 16) & 15, by = (sy >> 16) & 15;
            const s32 want_row = sy < old_sy ? by : sy > old_sy ? (by + 8) & 15 : -1;
            const s32 want_col = sx < old_sx   ? (bx - w) & 15
                                 : sx > old_sx ? (bx + 10 + w) & 15
                                               : -1;
            ASSERT_EQ(gv_rd(GV_plane_strip_row), want_row) << f;
            ASSERT_EQ(gv_rd(GV_plane_strip_col), want_col) << f;
            // Whatever changed lies in the named row or column of blocks.
            mem_read(after_a.data(), COPY_A, MAP_BYTES);
            mem_read(after_b.data(), COPY_B, MAP_BYTES);
            for (u32 off = 0; off < MAP_BYTES; off += 4) {
                if (!memcmp(&before_a[off], &after_a[off], 4) &&
                    !memcmp(&before_b[off], &after_b[off], 4))
                    continue;
                const s32 brow = static_cast<s32>(off / 1024),
                          bcol = static_cast<s32>(off % 256 / 16);
                ASSERT_TRUE(brow == want_row || bcol == want_col)
                    << "frame " << f << " offset " << off;
            }
            expect_kept(x, y, w, 3, "walk");
            if (HasFailure()) return;
        }
        // A refill at the end of the walk equals the reference at once, and is copied to VRAM.
        port_calls_set_answer_for_test("port_planes_refill", 1);
        x += 900;
        place(x, y);
        G_Planes_UpdateForCamera();
        expect_kept(x, y, w, 5, "late refill");
        EXPECT_EQ(memcmp(mem_wptr(COPY_A, MAP_BYTES), mem_wptr(VRAM_A, MAP_BYTES), MAP_BYTES), 0);
        EXPECT_EQ(memcmp(mem_wptr(COPY_B, MAP_BYTES), mem_wptr(VRAM_B, MAP_BYTES), MAP_BYTES), 0);
    }
}

TEST_F(Planes, StripWidthsAndTheFinalStageRefill) {
    struct {
        s32 w, kind, blocks;
    } rows[] = {{0, 1, 12}, {2, 1, 16}, {1, 1, 14}, {0, 2, 11}, {2, 2, 11}, {0, 3, 0}};
    for (auto &r : rows) {
        port_calls_set_answer_for_test("port_wide_blocks", r.w);
        mem_fill(COPY_A, 0xCC, MAP_BYTES);
        G_Plane_DrawStrip(40u << 16, 20u << 16, 3, 9, static_cast<u32>(r.kind));
        s32 drawn = 0;
        for (u32 b = 0; b < 256; b++)
            drawn += mem_r32(COPY_A + (b / 16) * 1024 + (b % 16) * 16) != 0xCCCCCCCCu;
        EXPECT_EQ(drawn, r.blocks) << "kind " << r.kind << " w " << r.w;
    }
    // On the final stage plane B's VRAM map holds the underlay: a refill leaves it.
    gv_wr(GV_map_layout, 0x8A);
    mem_fill(VRAM_B, 0x5A, MAP_BYTES);
    port_calls_set_answer_for_test("port_planes_refill", 1);
    place(2000, 600);
    G_Planes_UpdateForCamera();
    EXPECT_EQ(memcmp(mem_wptr(COPY_A, MAP_BYTES), mem_wptr(VRAM_A, MAP_BYTES), MAP_BYTES), 0);
    EXPECT_EQ(mem_r32(VRAM_B), 0x5A5A5A5Au);
    EXPECT_EQ(mem_r32(VRAM_B + MAP_BYTES - 4), 0x5A5A5A5Au);
}

void log_raise(void) {
    log_name("port_pel_raise");
}

TEST_F(Planes, RaiseCellsMarksNineCellsOfBothMapsWrappingAtTheRow) {
    g_port_calls.port_pel_raise = log_raise;
    struct {
        s32 cam_x, cam_y, x, y;
        s32 scroll_x, scroll_y;
        u32 row, col;
    } rows[] = {
        // col ((x - cx) >> 3) + (sx >> 14), row ((y - cy) >> 3) + ((sy >> 14) & 63), both & 63.
        {100, 50, 180, 90, 10 << 14, 3 << 14, 8, 20},
        {100, 50, 92, 42, 60 << 14, 70 << 14, 5, 59}, // negative differences, row wraps
        {0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (auto &r : rows) {
        mem_fill(VRAM_A, 0x01, MAP_BYTES);
        mem_fill(VRAM_B, 0x02, MAP_BYTES);
        g_log.clear();
        mem_w16(GT_camera_rec.addr + CAMERA_X, static_cast<u16>(r.cam_x));
        mem_w16(GT_camera_rec.addr + CAMERA_Y, static_cast<u16>(r.cam_y));
        mem_w16(0x06097996u, static_cast<u16>(r.x));
        mem_w16(0x06097992u, static_cast<u16>(r.y));
        gv_wr(GV_plane_scroll_x, r.scroll_x);
        gv_wr(GV_plane_scroll_y, r.scroll_y);
        G_Plane_RaiseCells();
        EXPECT_EQ(g_log, std::vector<std::string>{"port_pel_raise"});
        for (u32 row = 0; row < 64; row++) {
            for (u32 col = 0; col < 64; col++) {
                const bool raised = row == r.row && ((col - r.col) & 63) < 9;
                const u32 off = row * 256 + col * 4;
                EXPECT_EQ(mem_r32(VRAM_A + off), raised ? 0x21010101u : 0x01010101u)
                    << row << "," << col;
                EXPECT_EQ(mem_r32(VRAM_B + off), raised ? 0x22020202u : 0x02020202u)
                    << row << "," << col;
            }
        }
    }
}

TEST_F(Planes, ClearMapsLeavesTheLowerRowsAndTheLeftHalfOfRow32) {
    for (u16 layout : {u16{0x1A}, u16{0x8A}}) {
        gv_wr(GV_map_layout, layout);
        mem_fill(VRAM_B, 0xAB, MAP_BYTES);
        mem_fill(VRAM_THIRD, 0xAB, MAP_BYTES);
        G_Bg_ClearMaps();
        for (u32 off = 0; off < MAP_BYTES; off += 4) {
            const u32 row = off / 256, col = off % 256 / 4;
            const bool cleared = row < 32 || (row == 32 && col >= 32);
            EXPECT_EQ(mem_r32(VRAM_THIRD + off), cleared ? 0u : 0xABABABABu) << row << "," << col;
            EXPECT_EQ(mem_r32(VRAM_B + off), cleared && layout == 0x8A ? 0u : 0xABABABABu)
                << row << "," << col;
        }
    }
}

TEST_F(Planes, BuildersWriteNamesFromTheCellMap) {
    for (u32 i = 0; i < 64 * 64; i++) mem_w16(UPPER_MAP + 2 * i, static_cast<u16>(i * 7));
    G_Bg_BuildMap(UPPER_MAP);
    G_Bg_BuildUnderlayMap(UPPER_MAP);
    for (u32 i = 0; i < 64 * 64; i++) {
        const u32 cell = (i * 7) & 0xFFFF;
        ASSERT_EQ(mem_r32(VRAM_THIRD + 4 * i), (cell * 2 + 0x2800) | 0x600000u) << i;
        ASSERT_EQ(mem_r32(VRAM_B + 4 * i), (cell * 2 + 0x2000) | 0x200000u) << i;
    }
}

TEST_F(Planes, BlendLevelGoesToTheUpperOrLowerScreen) {
    struct {
        s32 level;
        u16 layout;
        u32 ratio; // 32 and above: the mix is off on that screen
    } rows[] = {{255, 0x1A, 31},   {8, 0x1A, 1},    {0, 0x2B, 0},    {-1800, 0x1A, 31},
                {-100, 0x1A, 243}, {255, 0x8A, 31}, {-2048, 0x8A, 0}};
    for (auto &r : rows) {
        std::memset(&g_rklib, 0, sizeof g_rklib);
        gv_wr(GV_blend_level, r.level);
        gv_wr(GV_map_layout, r.layout);
        G_Bg_ApplyBlendLevel();
        // SCL_SetColMixRate flag 4 is screen 0, flag 16 screen 2.
        const int mixed = r.layout == 0x8A ? 0 : 2, plain = r.layout == 0x8A ? 2 : 0;
        EXPECT_EQ(g_rklib.screen_ratio[plain], 0u) << r.level;
        EXPECT_TRUE(g_rklib.cc_enable & (1u << plain)) << r.level;
        if (r.ratio < 32) {
            EXPECT_EQ(g_rklib.screen_ratio[mixed], r.ratio) << r.level;
            EXPECT_TRUE(g_rklib.cc_enable & (1u << mixed)) << r.level;
        } else {
            EXPECT_FALSE(g_rklib.cc_enable & (1u << mixed)) << r.level;
        }
    }
}

} // namespace
