// The player's after-images under homing_always on a fixture of his frame table, including
// the end of the sprite table.
#include "game/objects/objects.h"

#include "game/records/gvars.h"
#include "host/input.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/regs.h"
#include "host/settings.h"

#include "tests/support/test_args.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test starts from clean memory and an empty trail, writes a small frame table with
// set_frame, then runs the sprite code and reads back the sprite entries, the write cell and the
// mesh marks. Input, options and settings are process-wide, so they are reset on both sides of a
// test.
class PlayerTrail : public ::testing::Test {
  protected:
    test_args cmdline;
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        player_trail_reset_for_test();
        input_reset_for_test();
        options_reset_for_test();
        settings_reset_for_test();
    }
    void TearDown() override {
        options_reset_for_test();
        settings_reset_for_test();
        input_reset_for_test();
    }
    void use_args(std::vector<std::string> a) { cmdline.set(std::move(a)); }
};

// --- After-images ---------------------------------------------------------------------------

constexpr u32 TABLE = 0x00210000u; // the player's frame table in the loaded data
constexpr u32 RECORD = TABLE + 0x100u;
// Holds the address of the next free sprite entry. The trail starts writing there and moves it
// past what it wrote.
constexpr u32 WRITE_CELL = 0x060A809Cu;

// One six-byte piece of a frame record, in memory order. Offsets and cell steps add up from piece
// to piece instead of counting from the frame's origin; dx_mirrored replaces dx when the frame is
// mirrored.
struct piece {
    s8 dx, dx_mirrored;
    u16 dy;
    u8 size, cell_step;
};

void set_frame(const std::vector<piece> &pieces) {
    mem_w32(0x0608A04Cu, TABLE);
    mem_w16(GT_player_rec.addr + 146, 8);
    // The record's offset from the table is in the low 24 bits. The 0xAB above it must be ignored
    // by the reader.
    mem_w32(TABLE + 8, 0xAB000000u | (RECORD - TABLE));
    // The count word is one less than the number of pieces, so two pieces store 1.
    mem_w16(RECORD, static_cast<u16>(pieces.size() - 1));
    for (u32 k = 0; k < pieces.size(); k++) {
        u32 p = RECORD + 2 + 6 * k;
        mem_w8(p, static_cast<u8>(pieces[k].dx));
        mem_w8(p + 1, static_cast<u8>(pieces[k].dx_mirrored));
        mem_w16(p + 2, pieces[k].dy);
        mem_w8(p + 4, pieces[k].size);
        mem_w8(p + 5, pieces[k].cell_step);
    }
}

// An eight-byte sprite table entry, decoded so that a whole entry can be compared at once.
struct entry {
    u16 y;
    u8 size, link;
    u16 attr, x;
    bool operator==(const entry &o) const {
        return y == o.y && size == o.size && link == o.link && attr == o.attr && x == o.x;
    }
};
entry entry_at(u32 a) {
    return {mem_r16(a), mem_r8(a + 2), mem_r8(a + 3), mem_r16(a + 4), mem_r16(a + 6)};
}

// 0xFFF0 is -16 in 16 bits. With attribute 0x2100 the pieces get 0x2104 and then 0x2105, as the
// steps 4 and 1 add up.
const std::vector<piece> TWO = {{3, -5, 2, 0x05, 4}, {-8, 8, 0xFFF0, 0x0A, 1}};

// One frame of the player's sprite building, at screen position (sx, sy).
u32 trail_frame(u16 sx, u16 sy) {
    // The sprite call comes first because it clears the last frame's mesh marks, which the trail
    // call then sets for its images. The result is the byte offset in the sprite table just past
    // the last image.
    mem_w16(GT_player_rec.addr + 58, sx);
    mem_w16(GT_player_rec.addr + 60, sy);
    port_player_sprites();
    return port_player_trail();
}

TEST_F(PlayerTrail, AfterImagesFollowTwoAndFourFramesBehind) {
    set_frame(TWO);
    mem_w16(GT_player_rec.addr + 62, 0x2100);
    mem_w16(0x06097E00u, 1000); // camera x, y
    mem_w16(0x06097E02u, 500);
    const u32 start = GT_sprite_table.addr + 8 * 5;
    const u16 xs[] = {1100, 1110, 1120, 1130, 1140, 1150};
    const u16 ys[] = {600, 601, 602, 603, 604, 605};
    const u32 images[] = {0, 0, 1, 1, 2, 2}; // frames 1 and 2 have nothing two frames back
    for (int f = 0; f < 6; f++) {
        SCOPED_TRACE(f + 1);
        // Put back each frame, so the images land in the same entries and can be checked at fixed
        // places.
        mem_w32(WRITE_CELL, start);
        u32 hi = trail_frame(xs[f], ys[f]);
        // The trail offset steps by 4 and wraps at 16: 4, 8, 12, 0, 4, 8.
        EXPECT_EQ(mem_r16(0x06098034u), ((f + 1) * 4) & 15);
        EXPECT_EQ(hi, start - GT_sprite_table.addr + 16 * images[f]);
        EXPECT_EQ(mem_r32(WRITE_CELL), start + 16 * images[f]);
        EXPECT_EQ(port_sprite_mesh(start - GT_sprite_table.addr), images[f] ? 0x100 : 0);
        EXPECT_EQ(port_sprite_mesh(start - GT_sprite_table.addr - 8), 0);
        EXPECT_EQ(port_sprite_mesh(hi), 0);
        if (images[f]) {
            EXPECT_EQ(port_sprite_mesh(hi - 8), 0x100);
        }
        if (f < 2) continue;
        // The first image is the position of two frames ago, the second of four frames ago.
        for (u32 i = 0; i < images[f]; i++) {
            // At f = 4 the first image uses xs[2]: 1120 - 1000 + 0x80 = 248, so its first piece is
            // at 251. The second uses xs[0] and starts from 228.
            int back = i == 0 ? 2 : 4;
            u16 x = static_cast<u16>(xs[f - back] - 1000 + 0x80);
            u16 y = static_cast<u16>(ys[f - back] - 500 + 0x80);
            EXPECT_EQ(entry_at(start + 16 * i), (entry{u16(y + 2), 0x05, 0, 0x2104, u16(x + 3)}));
            EXPECT_EQ(entry_at(start + 16 * i + 8),
                      (entry{u16(y + 2 - 16), 0x0A, 0, 0x2105, u16(x + 3 - 8)}));
        }
    }
    // The newest trail entry holds this frame's screen position.
    EXPECT_EQ(mem_r16(GT_player_trail.addr + 8), 1150);
    EXPECT_EQ(mem_r16(GT_player_trail.addr + 10), 605);
    port_player_sprites();
    EXPECT_EQ(port_sprite_mesh(start - GT_sprite_table.addr), 0);
}

TEST_F(PlayerTrail, AfterImagesLeftOutButTheTrailStillAdvances) {
    mem_w16(0x06097E00u, 0);
    mem_w16(0x06097E02u, 0);
    struct skip_case {
        const char *what;
        std::vector<piece> pieces;
        u16 state;
    };
    const skip_case cases[] = {
        {"five pieces", std::vector<piece>(5, piece{1, 1, 1, 0, 0}), 0},
        {"the player's state word set", TWO, 1},
    };
    for (const skip_case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fill also returns the trail offset to 0, so five frames end at 20 & 15 = 4 in both
        // cases.
        mem_fill(GT_player_trail.addr, 0, 0x22);
        set_frame(c.pieces);
        mem_w16(GT_player_rec.addr + 120, c.state);
        for (int f = 0; f < 5; f++) {
            // Starting at entry 1 makes the expected result 8, the unchanged offset.
            mem_w32(WRITE_CELL, GT_sprite_table.addr + 8);
            EXPECT_EQ(trail_frame(static_cast<u16>(10 + f), 20), 8u);
            EXPECT_EQ(port_sprite_mesh(8), 0);
        }
        EXPECT_EQ(mem_r16(0x06098034u), 4);
        EXPECT_EQ(mem_r16(GT_player_trail.addr + 4), 14) << "the trail advanced";
    }
}

TEST_F(PlayerTrail, MirroredFramesAndTheEndOfTheSpriteTable) {
    set_frame(TWO);
    // Bit 0x0800 selects the mirrored offsets: 100 - 5 = 95, then 95 + 8 = 103.
    mem_w16(GT_player_rec.addr + 62, 0x0800 | 0x10);
    u32 end = player_frame_sprites(GT_sprite_table.addr, 100, 50);
    EXPECT_EQ(end, GT_sprite_table.addr + 16);
    EXPECT_EQ(entry_at(GT_sprite_table.addr), (entry{52, 0x05, 0, 0x0814, 95}));
    EXPECT_EQ(entry_at(GT_sprite_table.addr + 8), (entry{36, 0x0A, 0, 0x0815, 103}));

    // Two entries left before entry 127: the copies stop there instead of running past it.
    const u32 last = GT_sprite_table.addr + 8 * 125;
    mem_write(GT_sprite_table.addr + 8 * 127, "\x77\x77\x77\x77\x77\x77\x77\x77", 8);
    // Starting at entry 126, the first piece fits and the second is dropped. Starting at 127,
    // nothing is written and the start address comes back.
    EXPECT_EQ(player_frame_sprites(last + 8, 100, 50), last + 16);
    EXPECT_EQ(player_frame_sprites(last + 16, 100, 50), last + 16);
    EXPECT_TRUE(mem_equal(GT_sprite_table.addr + 8 * 127, "\x77\x77\x77\x77\x77\x77\x77\x77", 8));
    // In a trail frame with both images due, only what fits is written.
    mem_fill(GT_player_trail.addr, 0, 0x22);
    mem_w16(GT_player_trail.addr + 0, 300);
    mem_w16(GT_player_trail.addr + 8, 300);
    // The next step wraps to 0, so the images two and four frames back come from offsets 8 and 0,
    // the two filled above. They need four entries and only 125 and 126 are free.
    mem_w16(0x06098034u, 12);
    mem_w32(WRITE_CELL, last);
    EXPECT_EQ(trail_frame(1, 1), last + 16 - GT_sprite_table.addr);
    EXPECT_EQ(mem_r32(WRITE_CELL), last + 16);
    EXPECT_TRUE(mem_equal(GT_sprite_table.addr + 8 * 127, "\x77\x77\x77\x77\x77\x77\x77\x77", 8));

    // A frame record whose count word says nothing (or less) writes nothing.
    for (u16 count : {u16(0xFFFF), u16(0x8000)}) {
        // 0xFFFF is the count word for no pieces, and 0x8000 is negative as a signed word; both
        // must return the start address unchanged.
        mem_w16(RECORD, count);
        EXPECT_EQ(player_frame_sprites(GT_sprite_table.addr, 1, 1), GT_sprite_table.addr);
    }
}

} // namespace
