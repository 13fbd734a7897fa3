// The hero's frame art unpacking: each command byte's run, a packer round trip on random
// art, and streams that would run past their frame or lack their end byte.
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

constexpr u32 TABLE = 0x00240000u;
constexpr u32 BUFFER = 0x00250000u;
constexpr u32 RECORD_OFFSET = 0x1000u;

// Frame offset 8 of the table: command area of n_words words, then the data words.
void frame(const std::vector<u8> &cmds, const std::vector<u16> &data, u16 n_words, u16 art_words) {
    const u32 record = TABLE + RECORD_OFFSET;
    mem_w32(TABLE + 8, static_cast<u32>(n_words) << 24 | RECORD_OFFSET);
    mem_w16(record - 4, 0x20);
    mem_w16(record - 2, art_words);
    const u32 k = record + 0x20;
    mem_fill(k, 0xAA, 2u * n_words);
    for (size_t i = 0; i < cmds.size(); i++) mem_w8(k + static_cast<u32>(i), cmds[i]);
    for (size_t i = 0; i < data.size(); i++)
        mem_w16(k + 2u * n_words + 2 * static_cast<u32>(i), data[i]);
}

void unpack() {
    gv_wr(GV_player_art_ptr, TABLE);
    mem_w32(0x060A80C0u, BUFFER);
    mem_w16(0x060A80AAu, 8);
    G_Player_UnpackFrameArt();
}

std::vector<u16> buffer(size_t words) {
    std::vector<u16> v(words);
    for (size_t i = 0; i < words; i++) v[i] = mem_r16(BUFFER + 2 * static_cast<u32>(i));
    return v;
}

class PlayerArt : public ::testing::Test {
  protected:
    void SetUp() override {
        wk_reset(1);
        mem_fill(BUFFER, 0xEE, 0x800);
    }
};

TEST_F(PlayerArt, EachCommandWritesItsRun) {
    struct Case {
        u8 cmd;
        u16 written, consumed;
        char kind; // 'p' pattern, 'z' zeros, 'l' literal, '-' nothing
    } cases[] = {
        {0x80, 128, 128, 'l'}, {0x81, 128, 128, 'l'}, {0xFE, 2, 2, 'l'}, {0xFF, 2, 2, 'l'},
        {0x02, 80, 2, 'p'},    {0x50, 2, 2, 'p'},     {0x51, 2, 2, 'p'}, {0x54, 42, 0, 'z'},
        {0x7C, 2, 0, 'z'},     {0x52, 0, 0, '-'},     {0x53, 0, 0, '-'}, {0x7E, 0, 0, '-'},
        {0x7F, 0, 0, '-'},
    };
    for (const Case &c : cases) {
        SetUp();
        std::vector<u16> data;
        for (u16 i = 0; i < 130; i++) data.push_back(static_cast<u16>(0x1000 + i));
        // The second command after the run: a literal of the next two data words.
        frame({c.cmd, 0xFE, 0x00}, data, 3, 0x300);
        unpack();
        const std::vector<u16> got = buffer(c.written + 3);
        for (u16 i = 0; i < c.written; i++) {
            const u16 want = c.kind == 'z'   ? 0
                             : c.kind == 'p' ? static_cast<u16>(0x1000 + (i & 1))
                                             : static_cast<u16>(0x1000 + i);
            ASSERT_EQ(got[i], want) << std::hex << int(c.cmd) << " word " << i;
        }
        EXPECT_EQ(got[c.written], 0x1000 + c.consumed) << std::hex << int(c.cmd);
        EXPECT_EQ(got[c.written + 1], 0x1001 + c.consumed) << std::hex << int(c.cmd);
        EXPECT_EQ(got[c.written + 2], 0xEEEEu) << std::hex << int(c.cmd);
    }
}

TEST_F(PlayerArt, AnEndByteFirstLeavesTheBufferAndSetsTheCells) {
    for (u8 end : {u8{0}, u8{1}}) {
        SetUp();
        frame({end, 0x80}, {1, 2}, 3, 16);
        unpack();
        EXPECT_EQ(buffer(1)[0], 0xEEEEu);
        const u32 record = TABLE + RECORD_OFFSET;
        EXPECT_EQ(mem_r32(0x06097990u), 0u);
        EXPECT_EQ(mem_r32(0x06097994u), 0u);
        EXPECT_EQ(mem_r32(0x06097998u), record + 0x21);
        EXPECT_EQ(mem_r32(0x060A8088u), BUFFER);
        EXPECT_EQ(mem_r32(0x060A809Cu), record + 0x20 + 6) << "data after the 3-word area";
        EXPECT_EQ(mem_r32(0x060A8098u), TABLE + 8);
        EXPECT_EQ(mem_r16(0x060A80AAu), 0x20u);
    }
}

TEST_F(PlayerArt, PackedRandomArtUnpacksToItself) {
    std::mt19937 rng(37);
    for (int round = 0; round < 20; round++) {
        SetUp();
        std::vector<u16> art;
        const size_t words = 2 * (1 + rng() % 384);
        while (art.size() < words) {
            // Runs of zeros, of one repeated pair and of noise, as tile art has.
            const u32 kind = rng() % 3, len = 1 + rng() % 50;
            const u16 a = static_cast<u16>(rng()), b = static_cast<u16>(rng());
            for (u32 i = 0; i < len && art.size() < words; i++) {
                art.push_back(kind == 0 ? 0 : kind == 1 ? a : static_cast<u16>(rng()));
                art.push_back(kind == 0 ? 0 : kind == 1 ? b : static_cast<u16>(rng()));
            }
        }
        std::vector<u8> cmds;
        std::vector<u16> data;
        wk_pack_art(art, cmds, data);
        cmds.push_back(0);
        frame(cmds, data, static_cast<u16>((cmds.size() + 1) / 2), static_cast<u16>(words));
        unpack();
        ASSERT_EQ(buffer(words), art) << round;
        EXPECT_EQ(buffer(words + 1)[words], 0xEEEEu) << round;
    }
}

// A run past the frame's unpacked length, or past the buffer, is cut there; a stream without
// its end byte stops at the end of its command area.
TEST_F(PlayerArt, BadStreamsStayInsideTheBuffer) {
    frame({0x80, 0x80}, std::vector<u16>(256, 0x1111), 1, 100);
    unpack();
    EXPECT_EQ(buffer(100), std::vector<u16>(100, 0x1111));
    EXPECT_EQ(buffer(101)[100], 0xEEEEu);
    EXPECT_EQ(mem_r32(0x06097998u), TABLE + RECORD_OFFSET + 0x22);

    SetUp();
    std::vector<u16> pairs;
    for (int i = 0; i < 40; i++) pairs.insert(pairs.end(), {0x2222, 0x3333});
    frame(std::vector<u8>(40, 0x02), pairs, 20, 0xFFFF);
    unpack();
    EXPECT_EQ(buffer(0x301)[0x2FF], 0x3333u);
    EXPECT_EQ(buffer(0x301)[0x300], 0xEEEEu) << "the buffer holds 0x600 bytes";
}

} // namespace
