// Sprite objects: the allocator, spawning from a template, and the per-frame move with its
// walls, landings and the birds' turn toward the player.
#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

namespace {

// Drives the sprite-object routines the way the game does: a test writes slot records and scratch
// cells by address, calls one routine, then reads results back from the same memory, since the
// routines return nothing. The place helper builds live slots for update, animation and drawing,
// while draw_once sets up the output tables and measures what was written. The fixture supplies a
// player and a uniform map, which tests override where walls or empty cells matter. Scratch cells
// are both inputs and outputs, so they must be loaded again before a routine that reads them is
// called.
constexpr u32 CELL_SLOT = 0x060A8074u;
constexpr u32 TEMPLATE = 0x060F0000u;
constexpr u32 DIR_TABLE = 0x060F0100u;

u32 slot(u32 k) {
    return GT_sprobj.addr + SPROBJ_SIZE * k;
}

// A live slot k at integer (x, z, y) with the given kind, flags and speeds; gravity 0.
u32 place(u32 k, u16 x, s16 z, u16 y, u8 kind, s32 vx = 0, s32 vz = 0, s32 vy = 0,
          u8 flags = SPROBJ_F_KEEP) {
    const u32 s = slot(k);
    // Clears the whole record first, so gravity, lifetime, stored floor and direction left by an
    // earlier case cannot leak into this one.
    mem_fill(s, 0, SPROBJ_SIZE);
    // Positions are 16.16 fixed point with the integer in the high word, which is why tests can
    // read whole units with a 16-bit read at the field's address. A zero X marks a free slot, so x
    // must not be 0 here.
    mem_w32(s + SPROBJ_X, static_cast<u32>(x) << 16);
    mem_w32(s + SPROBJ_Z, static_cast<u32>(static_cast<u16>(z)) << 16);
    mem_w32(s + SPROBJ_Y, static_cast<u32>(y) << 16);
    mem_w32(s + SPROBJ_VEL_X, static_cast<u32>(vx));
    mem_w32(s + SPROBJ_VEL_Z, static_cast<u32>(vz));
    mem_w32(s + SPROBJ_VEL_Y, static_cast<u32>(vy));
    // Byte offset into the map: 256 per row of 32 units and 2 per column. For x 63, y 40 that is
    // 32 * 8 + (32 >> 4) = 258, row 1, column 1.
    mem_w16(s + SPROBJ_MAP_CELL, static_cast<u16>((y & 0xFFE0) * 8 + ((x & 0xFFE0) >> 4)));
    mem_w8(s + SPROBJ_KIND, kind);
    mem_w8(s + SPROBJ_FLAGS, flags);
    return s;
}

class SprObj : public ::testing::Test {
  protected:
    void SetUp() override {
        wk_player(0x400, 0x400);
        // The same word in every cell lets the landing tests work out the floor from 0x0400 >> 5 =
        // 32 wherever the object stands.
        wk_map_fill(0x0400);
    }
};

TEST_F(SprObj, AllocatorWrapsSkipsKeptSlotsAndStaysBounded) {
    // After the last slot the search starts again at slot 0.
    gv_wr(GV_sprobj_cursor, SPROBJ_LAST_OFFSET);
    G_SprObj_Alloc();
    EXPECT_EQ(reg_l(CELL_SLOT), slot(0));
    EXPECT_EQ(mem_r16(0x06097996u), 0u);
    // Live kept slots are passed over; a live slot without the keep flag is taken over.
    place(1, 100, 0, 100, 0);
    // The last argument clears the keep flag. The search resumes after slot 0, so it meets kept
    // slot 1 before this one.
    place(2, 100, 0, 100, 0, 0, 0, 0, 0);
    G_SprObj_Alloc();
    EXPECT_EQ(reg_l(CELL_SLOT), slot(2));
    // The cursor is a byte offset into the slot array, not an index.
    EXPECT_EQ(gv_rd(GV_sprobj_cursor), 2 * SPROBJ_SIZE);
    // Every slot live and kept: one round, then the slot after the cursor.
    for (u32 k = 0; k < SPROBJ_COUNT; k++) place(k, 100, 0, 100, 0);
    gv_wr(GV_sprobj_cursor, 10 * SPROBJ_SIZE);
    G_SprObj_Alloc();
    // Slot 11 is handed out although it is live and kept: a full table still yields a slot, at the
    // cost of the object in it.
    EXPECT_EQ(reg_l(CELL_SLOT), slot(11));
}

TEST_F(SprObj, SpawnCopiesTheTemplateAndLeavesItsResults) {
    const u16 words[9] = {0x1111, 0x2000, 0x0123, 0x0456, 0x0789, 0x0103, 0x0005, 0x0204, 0x0701};
    for (u32 i = 0; i < 9; i++) mem_w16(TEMPLATE + 2 * i, words[i]);
    // The search begins after the cursor, so slot 1 is the one expected below.
    gv_wr(GV_sprobj_cursor, 0);
    reg_set_l(0x060A809Cu, TEMPLATE);
    // The caller passes X, Z and Y as whole units in three separate scratch words.
    mem_w16(0x06097992u, 0x0345);
    mem_w16(0x060A80AAu, 0x0010);
    mem_w16(0x060A807Au, 0x0567);
    const u32 s = slot(1);
    mem_w32(s + SPROBJ_VEL_X, 0x12345678u); // speeds are the caller's
    G_SprObj_Spawn();
    EXPECT_EQ(reg_l(CELL_SLOT), s);
    EXPECT_EQ(mem_r32(s + SPROBJ_X), 0x03450000u);
    EXPECT_EQ(mem_r32(s + SPROBJ_Z), 0x00100000u);
    EXPECT_EQ(mem_r32(s + SPROBJ_Y), 0x05670000u);
    EXPECT_EQ(mem_r32(s + SPROBJ_VEL_X), 0x12345678u);
    EXPECT_EQ(mem_r32(s + SPROBJ_GRAVITY), 0x2000u);
    EXPECT_EQ(mem_r16(s + SPROBJ_ATTR), 0x0123u);
    EXPECT_EQ(mem_r32(s + SPROBJ_SHADOW), 0x04560789u);
    // Template word 0x0103 splits into two bytes: flags 1 in the high one, kind 3 in the low one.
    EXPECT_EQ(mem_r8(s + SPROBJ_FLAGS), 1u);
    EXPECT_EQ(mem_r8(s + SPROBJ_KIND), 3u);
    EXPECT_EQ(mem_r16(s + SPROBJ_LIFETIME), 5u);
    EXPECT_EQ(mem_r16(s + SPROBJ_ANIM_FRAME), 0x0204u);
    EXPECT_EQ(mem_r16(s + SPROBJ_DIR), 0x0701u);
    // 0x0560 * 8 = 0x2B00 for the row, plus 0x0340 >> 4 = 0x34 for the column, gives 0x2B34.
    const u16 cell = (0x0567 & 0xFFE0) * 8 + ((0x0345 & 0xFFE0) >> 4);
    EXPECT_EQ(mem_r16(s + SPROBJ_MAP_CELL), cell);
    // Spawning overwrites its X and Y inputs with the cell and its row part, so a caller must load
    // both again before the next placement.
    EXPECT_EQ(mem_r16(0x06097992u), cell);
    EXPECT_EQ(mem_r16(0x060A807Au), static_cast<u16>((0x0567 & 0xFFE0) * 8));
    // The template pointer ends just past the nine words read.
    EXPECT_EQ(reg_l(0x060A809Cu), TEMPLATE + 18);
    EXPECT_EQ(mem_r16(0x060A80ACu), 0x0204u);
    EXPECT_EQ(mem_r16(0x060A80AEu), 0x0701u);

    // Moved again later: speeds and floor cleared, the cell recomputed.
    reg_set_l(0x060A809Cu, s);
    mem_w16(0x06097992u, 0x0040);
    mem_w16(0x060A807Au, 0x0020);
    G_SprObj_SetPos();
    EXPECT_EQ(mem_r16(s + SPROBJ_X), 0x40u);
    EXPECT_EQ(mem_r32(s + SPROBJ_VEL_X), 0u);
    EXPECT_EQ(mem_r16(s + SPROBJ_MAP_CELL), 256u + 4u);
}

TEST_F(SprObj, LifetimeOneIsFreedByTheFirstUpdate) {
    const u32 s = place(0, 0x200, 100, 0x200, 9);
    // One is the last frame of life. The zero that place leaves sets no limit, as the surviving
    // objects of other tests show.
    mem_w16(s + SPROBJ_LIFETIME, 1);
    G_SprObj_UpdateAll(0);
    EXPECT_EQ(mem_r32(s + SPROBJ_X), 0u);
    EXPECT_EQ(mem_r16(s + SPROBJ_DEPTH), 0xFFFFu);
    EXPECT_EQ(mem_r8(s + SPROBJ_FLAGS), 0u);
}

TEST_F(SprObj, DebrisLandingBouncesAndSlows) {
    // The two eights are the position inside the cell: 0x208 & 31 = 8 on both axes.
    const s16 floor = obj_floor_in_cell(0, 8, 8, 0x0400 >> 5);
    // Landing at Z speed 0x8000 with ground speed: rises again at 0x6000.
    u32 s = place(0, 0x208, floor, 0x208, 0, 0x1800, 0x8000, -0x800);
    G_SprObj_UpdateAll(0);
    EXPECT_EQ(mem_rs16(s + SPROBJ_Z), floor);
    // A negative Z speed rises: Z grows upward, and the speed is subtracted from it.
    EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_Z), -0x6000);
    // Ground speed drops by 0x1000 on this axis. The Y speed of -0x800 is smaller than that, so it
    // stops at zero instead of changing sign.
    EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_X), 0x800);
    EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_Y), 0);
    // Landing without ground speed: freed that frame.
    s = place(0, 0x208, floor, 0x208, 0, 0, 0x8000, 0);
    G_SprObj_UpdateAll(0);
    EXPECT_EQ(mem_r32(s + SPROBJ_X), 0u);
    // At rest on a stored floor: a slow final bounce frees it, a fast one loses 0x4000.
    struct {
        s32 speed;
        bool freed;
        s32 after;
    } const rest[] = {{0x4000, true, 0}, {0x10000, false, 0x4000 - 0x10000}};
    for (const auto &c : rest) {
        s = place(0, 0x208, floor, 0x208, 0, 0, c.speed, 0);
        // The stored floor is what separates these cases from the landing above, where place left
        // it zero.
        mem_w16(s + SPROBJ_FLOOR, static_cast<u16>(floor));
        G_SprObj_UpdateAll(0);
        EXPECT_EQ(mem_r32(s + SPROBJ_X) == 0, c.freed) << c.speed;
        if (!c.freed) {
            EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_Z), c.after);
        }
    }
}

TEST_F(SprObj, WallsByCornerFieldAndKind) {
    // Cell (2, 1) has word 0x0040: edge height 2 entering toward +X.
    wk_map_rect(2, 1, 2, 1, 0x0040);
    struct {
        s16 z;
        u8 kind;
        bool blocked;
        bool freed;
    } const cases[] = {
        {0, 9, false, false},  {-6, 9, false, false}, {-7, 9, true, false},
        {-11, 9, true, false}, {-11, 2, true, false}, {-11, 5, true, true},
    };
    // One unit of X speed carries the object from 63 to 64, out of column 1 into the raised cell.
    // Against edge height 2, Z -6 is 8 below and passes, while -7 is 9 below and is blocked.
    for (const auto &c : cases) {
        const u32 s = place(0, 63, c.z, 40, c.kind, 0x10000, 0, 0);
        mem_w8(s + SPROBJ_DIR, 1);
        G_SprObj_UpdateAll(0);
        SCOPED_TRACE(testing::Message() << "z " << c.z << " kind " << int(c.kind));
        if (c.freed) {
            EXPECT_EQ(mem_r32(s + SPROBJ_X), 0u);
            EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)), 0x9Au);
            // The slot has been freed, so its position and speed say nothing more about the wall.
            continue;
        }
        EXPECT_EQ(mem_r16(s + SPROBJ_X), c.blocked ? 63u : 64u);
        EXPECT_EQ(mem_r16(s + SPROBJ_MAP_CELL), c.blocked ? 256u + 2u : 256u + 4u);
        if (c.kind == 2) continue; // keeps its speed into the wall, then lands and hops on
        const bool bounce = c.blocked;
        EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_X), bounce ? -0x10000 : 0x10000);
        // Mirroring in X maps direction d to (4 - d) & 15, so 1 becomes 3. Mirroring in Y maps it
        // to (12 - d) & 15, which gives the 11 below.
        EXPECT_EQ(mem_r8(s + SPROBJ_DIR), bounce ? 3u : 1u);
    }
    // A zero cell is a wall toward -Y too: Y back to the row's first unit, direction mirrored.
    wk_map_rect(1, 0, 1, 0, 0);
    // Z 100 is far above the edge heights tried before, so the block comes from the zero word and
    // not from height.
    const u32 s = place(0, 40, 100, 32, 9, 0, 0, -0x10000);
    mem_w8(s + SPROBJ_DIR, 1);
    G_SprObj_UpdateAll(0);
    EXPECT_EQ(mem_r16(s + SPROBJ_Y), 32u);
    EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_Y), 0x10000);
    EXPECT_EQ(mem_r8(s + SPROBJ_DIR), 11u);
}

TEST_F(SprObj, BirdTurnsTowardThePlayerOneStep) {
    for (u32 i = 0; i < 32; i++) mem_w8(DIR_TABLE + i, 0xFF); // every target 6
    gv_wr(GV_direction_table_ptr, DIR_TABLE);
    struct {
        // The turn takes the shorter way round the 16 directions: from 15 to 6 is 7 steps up
        // through 0 against 9 down, so 15 wraps to 0.
        u8 dir, want;
    } const turns[] = {{3, 4}, {6, 6}, {9, 8}, {15, 0}};
    for (const auto &c : turns) {
        const u32 s = place(0, 0x300, 0, 0x300, 1);
        mem_w8(s + SPROBJ_DIR, c.dir);
        // With argument 1 the bird is handed over in this cell; the calls with 0 in these tests do
        // not set it.
        reg_set_l(CELL_SLOT, s);
        G_SprObj_UpdateAll(1);
        EXPECT_EQ(mem_r8(s + SPROBJ_DIR), c.want) << int(c.dir);
    }
    // The table index from the player's offset.
    struct {
        s16 qx, qy;
        // In these cases the index adds 16 for a negative X offset, 8 for a negative Y offset, and
        // 0, 2, 4 or 6 as the line swings from the Y axis to the X axis. So (-10, -3) gives 16 + 8
        // + 6 = 30. Ties take the lower step: (10, 5) stays at 4, and (-5, 5) gives 16 + 2 = 18.
        u16 index;
    } const idx[] = {{10, 3, 6}, {-10, -3, 30}, {3, 10, 0}, {6, 10, 2}, {-5, 5, 18}, {10, 5, 4}};
    for (const auto &c : idx) {
        const u32 s = place(0, 0x300, 0, 0x300, 1);
        mem_w16(GT_player_rec.addr + PLAYER_REC_X, static_cast<u16>(0x300 + c.qx));
        mem_w16(GT_player_rec.addr + PLAYER_REC_Y, static_cast<u16>(0x300 + c.qy));
        reg_set_l(CELL_SLOT, s);
        G_SprObj_UpdateAll(1);
        EXPECT_EQ(mem_r16(0x060A80A6u), c.index) << c.qx << "," << c.qy;
    }
}

TEST_F(SprObj, BirdLandingHopsOnAlongItsDirection) {
    const s16 floor = obj_floor_in_cell(0, 8, 8, 0x0400 >> 5);
    // No ground speed, which would free landing debris of kind 0; this kind hops on instead.
    const u32 s = place(0, 0x208, floor, 0x208, 4, 0, 0x100, 0);
    mem_w8(s + SPROBJ_DIR, 6);
    gv_wr(GV_direction_table_ptr, DIR_TABLE);
    for (u32 i = 0; i < 32; i++) mem_w8(DIR_TABLE + i, 0xFF); // target 6: no turn
    G_SprObj_UpdateAll(0);
    // Sixteen directions of 64 entries make a circle of 1024. Direction 6 gives 12 * 64 = 768.
    const u32 k = ((18 - 6) & 15) * 64;
    const u32 sine = gv_rd(GV_sine_table_ptr);
    EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_Z), -0x8000);
    EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_X), 2 * mem_rs16(sine + 2 * k));
    // A quarter turn further on, 256 entries, gives the cosine. Here the index is 1024, so the
    // table has to run past one full circle.
    EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_Y), 2 * mem_rs16(sine + 2 * (k + 256)));
}

TEST_F(SprObj, FreeFlightIgnoresFloorAndWalls) {
    // Zero cells are walls to ordinary objects, so movement here shows that the wall check is
    // skipped.
    wk_map_fill(0);
    const u32 s = place(0, 0x200, -50, 0x200, 0, 0x28000, -0x10000, 0x8000,
                        SPROBJ_F_KEEP | SPROBJ_F_FREE_FLIGHT);
    mem_w32(s + SPROBJ_GRAVITY, 0x4000);
    G_SprObj_UpdateAll(0);
    EXPECT_EQ(mem_r32(s + SPROBJ_X), 0x02028000u);
    EXPECT_EQ(mem_r32(s + SPROBJ_Y), 0x02008000u);
    EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_Z), -0xC000);
    // Gravity is added before the move: -0x10000 + 0x4000 = -0xC000, and Z rises by that much.
    // Moving first would have raised it by 0x10000.
    EXPECT_EQ(mem_rs32(s + SPROBJ_Z), (-50 << 16) + 0xC000);
}

TEST_F(SprObj, AnimationArtOffsetsByDirection) {
    constexpr u32 BASE = 0x00300000u;
    mem_w32(0x06089FF8u, BASE);
    struct {
        u8 dir;
        u32 offset;
        bool flip;
    } const dirs[] = {{8, 8 * 512, false}, {9, 7 * 512, true}, {12, 4 * 512, true}, {0, 0, false}};
    for (const auto &c : dirs) {
        const u32 s = place(0, 0x300, 0, 0x300, 9, 0, 0, 0,
                            SPROBJ_F_KEEP | SPROBJ_F_ANIMATED | SPROBJ_F_ART_PENDING);
        mem_w8(s + SPROBJ_DIR, c.dir);
        mem_w8(s + SPROBJ_ANIM_FRAME, 5); // 640 -> 128: frame 1 again on the way back
        // Starts with the flip bit opposite to the expected result, so both setting and clearing
        // it are exercised.
        mem_w16(s + SPROBJ_ATTR, c.flip ? 0x0012 : 0x0812);
        reg_set_l(0x060A808Cu, 0x060F0400u);
        G_SprObj_Animate();
        // Offsets count words, hence the doubling. Direction 9 gives 2 * (128 + 3584) = 0x1D00
        // past the base.
        EXPECT_EQ(reg_l(0x06097990u), BASE + 2 * (128 + c.offset)) << int(c.dir);
        EXPECT_EQ(mem_r16(s + SPROBJ_ATTR), c.flip ? 0x0812u : 0x0012u) << int(c.dir);
        EXPECT_EQ(mem_r16(0x06097996u), 64u);
        EXPECT_EQ(mem_r16(0x060A80AAu), static_cast<u16>(0x0012 << 5));
        // A pending transfer leaves the address of the slot's flag byte here; without one the cell
        // ends as 0, as checked at the end of the test.
        EXPECT_EQ(reg_l(0x060A8078u), s + SPROBJ_FLAGS);
    }
    // Without a pending transfer the counter steps on its divider frame only, and wraps.
    const u32 s = place(0, 0x300, 0, 0x300, 9, 0, 0, 0, SPROBJ_F_KEEP | SPROBJ_F_ANIMATED);
    mem_w8(s + SPROBJ_ANIM_FRAME, 3);
    mem_w8(s + SPROBJ_ANIM_COUNT, 4);
    mem_w8(s + SPROBJ_PHASE, 1);
    mem_w8(0x0609809Fu, 2);
    reg_set_l(0x060A808Cu, 0x060F0400u);
    G_SprObj_Animate();
    EXPECT_EQ(mem_r8(s + SPROBJ_ANIM_FRAME), 3u);
    mem_w8(0x0609809Fu, 1);
    G_SprObj_Animate();
    // The count is 4, so the step from frame 3 wraps to 0.
    EXPECT_EQ(mem_r8(s + SPROBJ_ANIM_FRAME), 0u);
    EXPECT_EQ(reg_l(0x060A8078u), 0u);
}

// Draws slot 0 alone into scratch tables; the entries written.
struct drawn {
    u32 sprites, shadows, depths;
};
drawn draw_once(void) {
    constexpr u32 SHD = 0x060F0800u, DEP = 0x060F0A00u;
    // All three output pointers are rewound on each call, so the distances they advance count this
    // draw alone: 8 bytes per sprite or shadow entry, 4 per depth entry. Other live slots would be
    // counted too, so callers need them free.
    reg_set_l(0x060A809Cu, GT_sprite_table.addr);
    reg_set_l(0x06097998u, SHD);
    reg_set_l(0x060A8088u, DEP);
    G_SprObj_Draw();
    return {(reg_l(0x060A809Cu) - GT_sprite_table.addr) / 8, (reg_l(0x06097998u) - SHD) / 8,
            (reg_l(0x060A8088u) - DEP) / 4};
}

TEST_F(SprObj, DrawingCullsByMarginAndScreenY) {
    wk_camera(0x1000, 0x0100);
    // sx = X - Y - (0x1000 - 4104): X = Y - 8 + sx.
    struct {
        s32 sx;
        s32 sy;
        u32 sprites;
    } const cases[] = {{0, 100, 1},   {336, 100, 1}, {337, 100, 0}, {-1, 100, 0},
                       {100, 240, 1}, {100, 241, 0}, {100, 0, 1}};
    for (const auto &c : cases) {
        // Frees every slot, so the counts below belong to the single object placed next.
        for (u32 k = 0; k < SPROBJ_COUNT; k++) mem_w32(slot(k) + SPROBJ_X, 0);
        const u16 y = 0x400;
        const u16 x = static_cast<u16>(y - 8 + c.sx);
        const s16 hy = static_cast<s16>((x + y) >> 1);
        // Solves the projection sy = (X + Y) / 2 - 0x100 - Z for Z. With sx 0 and sy 100, x is
        // 1016, hy is 1020 and Z is 664.
        const s16 z = static_cast<s16>(hy - 0x100 - c.sy);
        const u32 s = place(0, x, z, y, 9);
        // 0xFFFF means no depth entered yet; a culled object must still hold it afterwards. In the
        // shadow field below, the same value gives no shadow.
        mem_w16(s + SPROBJ_DEPTH, 0xFFFF);
        mem_w16(s + SPROBJ_SHADOW, 0xFFFF);
        const drawn d = draw_once();
        SCOPED_TRACE(testing::Message() << "sx " << c.sx << " sy " << c.sy);
        EXPECT_EQ(d.sprites, c.sprites);
        EXPECT_EQ(d.shadows, 0u);
        if (c.sprites == 0) {
            EXPECT_EQ(mem_r16(s + SPROBJ_DEPTH), 0xFFFFu);
            continue;
        }
        EXPECT_EQ(mem_r16(0x0609A34Cu), static_cast<u16>(c.sy + 112));
        EXPECT_EQ(mem_r16(0x0609A34Cu + 2), 0x05FFu);
        EXPECT_EQ(mem_r16(0x0609A34Cu + 6), static_cast<u16>(c.sx + 112));
        EXPECT_EQ(mem_rs16(s + SPROBJ_DEPTH), hy);
        EXPECT_EQ(d.depths, 1u);
        // Drawn again the next frame: no second depth entry.
        EXPECT_EQ(draw_once().depths, 0u);
    }
}

TEST_F(SprObj, ShadowKeepsAnOffScreenSpriteAndRunMarginFrees) {
    wk_camera(0x1000, 0x0100);
    const u16 y = 0x400, x = static_cast<u16>(y - 8 + 50);
    const s16 hy = static_cast<s16>((x + y) >> 1);
    // Sprite far above the screen, floor near the view: only the shadow.
    u32 s = place(0, x, static_cast<s16>(hy - 0x100 + 500), y, 9, 0, 0, 0,
                  SPROBJ_F_KEEP | SPROBJ_F_SHADOW_RIGHT | SPROBJ_F_RUN_MARGIN);
    // hy is 1045, so the floor is 693 while the sprite is at Z 1289, far above it.
    mem_w16(s + SPROBJ_FLOOR, static_cast<u16>(hy + 4 - 0x100 - 100));
    mem_w16(s + SPROBJ_SHADOW, 0x0102);
    drawn d = draw_once();
    EXPECT_EQ(d.sprites, 0u);
    EXPECT_EQ(d.shadows, 1u);
    EXPECT_EQ(mem_r16(0x060F0800u), 220u);
    EXPECT_EQ(mem_r16(0x060F0806u), static_cast<u16>(50 + 112 + 4));
    // place left this field zero, so the draw itself wrote the mark for a sprite without a depth
    // entry.
    EXPECT_EQ(mem_r16(s + SPROBJ_DEPTH), 0xFFFFu);
    // The running margin flag is set, yet the visible shadow keeps the object alive.
    EXPECT_NE(mem_r32(s + SPROBJ_X), 0u);
    // Without a visible shadow it is off screen, and the running margin frees it.
    mem_w16(s + SPROBJ_FLOOR, static_cast<u16>(hy + 4 - 0x100 - 300));
    d = draw_once();
    EXPECT_EQ(d.shadows, 0u);
    EXPECT_EQ(mem_r32(s + SPROBJ_X), 0u);
}

} // namespace
