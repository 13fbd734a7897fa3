// The margin makers' shared machinery: the hash, run decoding, the margin sprites in both
// lists, borrowed sprite VRAM and the colour-fade rest tests.
#include "tests/port/wide_rig.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace wide_rig;

class WideMaker : public ::testing::Test {
  protected:
    void SetUp() override { setup(); }
    void TearDown() override { wide_set_services_for_test(nullptr); }
};

TEST_F(WideMaker, HashVectors) {
    EXPECT_EQ(wide_fnv(WIDE_FNV_BASIS, "", 0), 0x811C9DC5u);
    EXPECT_EQ(wide_fnv(WIDE_FNV_BASIS, "a", 1), 0xE40C292Cu);
    EXPECT_EQ(wide_fnv(WIDE_FNV_BASIS, "foobar", 6), 0xBF9CF968u);
    // A 16-bit dot hashes high byte first, as it lies in console memory.
    const u16 dots[3] = {0x1234, 0x8000, 0x00FF};
    const u8 bytes[6] = {0x12, 0x34, 0x80, 0x00, 0x00, 0xFF};
    EXPECT_EQ(wide_fnv_dots(WIDE_FNV_BASIS, dots, 3), wide_fnv(WIDE_FNV_BASIS, bytes, 6));
    EXPECT_NE(wide_fnv_dots(WIDE_FNV_BASIS, dots, 1), wide_fnv(WIDE_FNV_BASIS, "\x34\x12", 2));
    // Chaining over two pieces equals hashing the whole.
    EXPECT_EQ(wide_fnv(wide_fnv(WIDE_FNV_BASIS, bytes, 2), bytes + 2, 4),
              wide_fnv(WIDE_FNV_BASIS, bytes, 6));
}

TEST_F(WideMaker, HashOverABlockMatchesTheRuleWrittenOut) {
    // The FNV-1a reference written out the long way, over a picture-sized block.
    std::vector<u8> b(0xE000);
    for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<u8>(i * 131 + (i >> 7));
    u64 h = 2166136261u;
    for (u8 c : b) h = ((h ^ c) * 16777619u) & 0xFFFFFFFFu;
    EXPECT_EQ(wide_fnv(WIDE_FNV_BASIS, b.data(), b.size()), static_cast<u32>(h));
}

// The decoder on a full 224-row grid of width 8 from the plan writer, then broken one way
// at a time.
TEST_F(WideMaker, RunDecodingRefusesEveryViolation) {
    constexpr int W = 8;
    std::vector<int> grid(W * WIDE_H);
    for (int r = 0; r < WIDE_H; r++)
        for (int c = 0; c < W; c++) grid[r * W + c] = c < 6 ? 1 + (r / 30) % 3 : 0;
    const std::vector<u16> good = runs_of(grid, W);
    struct row {
        const char *what;
        std::vector<u16> runs;
        int min_source, max_source, late, late_from, ok;
    };
    std::vector<u16> past_row = good;
    past_row[0] = static_cast<u16>((past_row[0] & ~63u) | 8); // 9 dots in a row of 8
    std::vector<u16> too_few(good.begin(), good.end() - 1);
    std::vector<u16> too_many = good;
    too_many.push_back(1 << 6);
    std::vector<u16> beyond = good;
    beyond[5] = static_cast<u16>((4 << 6) | (beyond[5] & 63));
    const row rows[] = {
        {"the plan as written", good, 0, 3, -1, 0, 1},
        {"a run past the row end", past_row, 0, 3, -1, 0, 0},
        {"runs not used up", too_few, 0, 3, -1, 0, 0},
        {"runs left over", too_many, 0, 3, -1, 0, 0},
        {"a source beyond the entries", beyond, 0, 3, -1, 0, 0},
        {"source 0 where refused", good, 1, 3, -1, 0, 0},
        {"source 0 allowed from column 6", good, 0, 3, 0, 6, 1},
        {"source 0 starting before column 7", good, 0, 3, 0, 7, 0},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.what);
        std::vector<u16> out(W * WIDE_H, 0xFFFF);
        const int ok =
            wide_runs_decode(t.runs.data(), static_cast<u32>(t.runs.size()), W, t.min_source,
                             t.max_source, t.late, t.late_from, out.data());
        EXPECT_EQ(ok, t.ok);
        if (t.ok) {
            for (int i = 0; i < W * WIDE_H; i++) ASSERT_EQ(out[i], grid[i]) << i;
        }
    }
}

TEST_F(WideMaker, SpritesAreAppendedAndFoundInBothLists) {
    list_with_picture(3, 0x4E000);
    wide_sprite(0x40000, -56, WIDE_SIZE_64);
    wide_sprite(0x47000, 312, WIDE_SIZE_64);
    ASSERT_EQ(list_count(), 5u);
    const u32 a = cmd_at(GT_spe_cmd_list.addr, 3);
    EXPECT_EQ(mem_r16(a + WIDE_CMD_CTRL), 0);
    EXPECT_EQ(mem_r16(a + WIDE_CMD_PMOD), 0x08A8);
    EXPECT_EQ(mem_r16(a + WIDE_CMD_SRCA), 0x8000);
    EXPECT_EQ(mem_r16(a + WIDE_CMD_SIZE), 0x08E0);
    EXPECT_EQ(mem_rs16(a + WIDE_CMD_XA), -56);
    EXPECT_EQ(mem_r16(a + WIDE_CMD_YA), 0);
    EXPECT_EQ(mem_r16(cmd_at(GT_spe_cmd_list.addr, 4) + WIDE_CMD_XA), 312);
    for (u32 off = 16; off < 32; off += 2) EXPECT_EQ(mem_r16(a + off), 0) << off;

    vblank_copy();
    EXPECT_EQ(wide_list_pair(WIDE_SPE_LIST, -1, 0x8000, 0x8E00, WIDE_SIZE_64), 2);
    // Hiding in sprite VRAM is a noted write.
    memw_bump();
    const u32 seq = g_memw_seq;
    EXPECT_EQ(wide_list_pair(WIDE_SPE_LIST, 1, 0x8000, 0x8E00, WIDE_SIZE_64), 2);
    EXPECT_EQ(g_memw_chunk[(cmd_at(WIDE_SPE_LIST, 3) - MEMW_BASE) >> 8], seq);
    EXPECT_EQ(mem_r16(cmd_at(WIDE_SPE_LIST, 3)), WIDE_SKIP);
    EXPECT_EQ(mem_r16(cmd_at(WIDE_SPE_LIST, 4)), WIDE_SKIP);
    EXPECT_EQ(mem_r16(cmd_at(GT_spe_cmd_list.addr, 3)), 0); // the game's list is its own
    EXPECT_EQ(wide_list_pair(WIDE_SPE_LIST, 0, 0x8000, 0x8E00, WIDE_SIZE_64), 2);
    EXPECT_EQ(mem_r16(cmd_at(WIDE_SPE_LIST, 3)), 0);
    // Another size, source or control word is not a margin sprite and is left alone.
    mem_w16(cmd_at(GT_spe_cmd_list.addr, 4) + WIDE_CMD_SIZE, WIDE_SIZE_56);
    mem_w16(cmd_at(GT_spe_cmd_list.addr, 3) + WIDE_CMD_CTRL, 0x1000);
    EXPECT_EQ(wide_list_pair(GT_spe_cmd_list.addr, 1, 0x8000, 0x8E00, WIDE_SIZE_64), 0);
    EXPECT_EQ(mem_r16(cmd_at(GT_spe_cmd_list.addr, 3)), 0x1000);
    EXPECT_EQ(mem_r16(cmd_at(GT_spe_cmd_list.addr, 4)), 0);
}

TEST_F(WideMaker, BorrowedVramComesBackOnlyWhileUnchanged) {
    constexpr u32 OFF = 0x40000, LEN = 0x400;
    std::vector<u8> under(LEN), m1(LEN), m2(LEN);
    for (u32 i = 0; i < LEN; i++) {
        under[i] = static_cast<u8>(i * 7);
        m1[i] = static_cast<u8>(0x80 | i);
        m2[i] = static_cast<u8>(0x40 ^ i);
    }
    mem_write(MEM_SPE_VRAM + OFF, under.data(), LEN);
    wide_borrow b = {OFF, LEN, nullptr, nullptr};

    wide_borrow_place(&b, m1.data());
    EXPECT_EQ(vram_bytes(OFF, LEN), m1);
    wide_borrow_restore(&b);
    EXPECT_EQ(vram_bytes(OFF, LEN), under);
    EXPECT_EQ(b.copy, nullptr);

    // Placed twice: the second finds its margins and neither rewrites nor saves them.
    wide_borrow_place(&b, m1.data());
    memw_bump();
    const u32 seq = g_memw_seq;
    wide_borrow_place(&b, m1.data());
    EXPECT_NE(g_memw_chunk[(MEM_SPE_VRAM + OFF - MEMW_BASE) >> 8], seq);
    // Other margins over placed ones: the copy keeps what lay under the first.
    wide_borrow_place(&b, m2.data());
    EXPECT_EQ(vram_bytes(OFF, LEN), m2);
    wide_borrow_restore(&b);
    EXPECT_EQ(vram_bytes(OFF, LEN), under);

    // The game reused the VRAM meanwhile: nothing is put back, and the copy is gone.
    wide_borrow_place(&b, m1.data());
    mem_w8(MEM_SPE_VRAM + OFF + 17, 0x5A);
    wide_borrow_restore(&b);
    EXPECT_EQ(mem_r8(MEM_SPE_VRAM + OFF + 17), 0x5A);
    EXPECT_EQ(mem_r8(MEM_SPE_VRAM + OFF), m1[0]);
    EXPECT_EQ(b.copy, nullptr);
    EXPECT_EQ(b.placed, nullptr);
}

TEST_F(WideMaker, FadeRestTests) {
    constexpr s32 BLACK = -255 * 256, WHITE = 255 * 256;
    struct row {
        const char *what;
        s32 cur[3], tgt[3];
        int black, white;
    };
    const row rows[] = {
        {"at rest at black", {BLACK, BLACK, BLACK}, {BLACK, BLACK, BLACK}, 1, 1},
        {"at rest at white", {WHITE, WHITE, WHITE}, {WHITE, WHITE, WHITE}, 0, 1},
        {"still fading to black", {BLACK + 256, BLACK, BLACK}, {BLACK, BLACK, BLACK}, 0, 0},
        {"at rest, one channel short of black",
         {BLACK, -65279, BLACK},
         {BLACK, -65279, BLACK},
         0,
         0},
        {"at rest, one channel short of white", {WHITE, 65279, WHITE}, {WHITE, 65279, WHITE}, 0, 0},
        {"at rest half black, half white", {BLACK, WHITE, BLACK}, {BLACK, WHITE, BLACK}, 0, 0},
        {"at rest at normal colour", {0, 0, 0}, {0, 0, 0}, 0, 0},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.what);
        for (u32 c = 0; c < 3; c++) {
            mem_w32(GT_color_fade.addr + 4 * c, static_cast<u32>(t.cur[c]));
            mem_w32(GT_color_fade.addr + 12 + 4 * c, static_cast<u32>(t.tgt[c]));
        }
        EXPECT_EQ(wide_fade_rest(0), t.black);
        EXPECT_EQ(wide_fade_rest(1), t.white);
    }
}

} // namespace
