// The level rings: drawing and depth entries while the camera pans, collection, end marks,
// shadows, and the rings the player loses (one sprite object a frame, each 0x480 further round).
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "game/records/ring_rec.h"
#include "game/world/sprite_table.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {

constexpr u32 TEMPLATE = 0x060F0000u;

// Seven calls against five lost rings. Each of the first five must take one off the count, leave
// the new object's address in register cell 0x060A8074 and turn the release angle; the last two
// must spawn nothing.
TEST(LostRings, OneRingAFrameEachTurnedOn) {
    wk_player(0x400, 0x500);
    wk_map_fill(0x0400);
    const u16 words[9] = {0, 0x2000, 0x0100, 0xFFFF, 0, 0x0100, 0, 0, 0};
    for (u32 i = 0; i < 9; i++) mem_w16(TEMPLATE + 2 * i, words[i]);
    mem_w32(gt_at(GT_sprobj_template_ptrs, 0), TEMPLATE);
    gv_wr(GV_lost_ring_count, 5);
    // 0x7FE is the last even offset below 0x800, so the very first turn has to wrap: 0x7FE + 0x480
    // = 0xC7E, masked to 0x47E. The next angles are 0x0FE, 0x57E, 0x1FE and 0x67E.
    gv_wr(GV_release_angle, 0x7FE);
    const u32 sine = gv_rd(GV_sine_table_ptr);
    std::vector<u32> slots;
    u16 a = 0x7FE;
    for (u32 frame = 0; frame < 7; frame++) {
        mem_w16(0x0609809Cu, static_cast<u16>(frame & 1));
        // Cleared before the call, so a nonzero value afterwards must come from this call. Without
        // it, the address left by frame 4 would still be there in frames 5 and 6.
        reg_set_l(0x060A8074u, 0);
        G_Rings_ScatterSpawn();
        if (frame >= 5) {
            EXPECT_EQ(reg_l(0x060A8074u), 0u) << "nothing left to throw";
            continue;
        }
        const u32 s = reg_l(0x060A8074u);
        slots.push_back(s);
        // The count goes down with the spawn: 4 after frame 0, 0 after frame 4.
        EXPECT_EQ(gv_rd(GV_lost_ring_count), 4 - frame);
        EXPECT_EQ(mem_r16(s + SPROBJ_X), 0x400u);
        EXPECT_EQ(mem_r16(s + SPROBJ_Y), 0x500u);
        EXPECT_EQ(mem_r16(s + SPROBJ_Z), mem_r16(GT_player_rec.addr + PLAYER_REC_Z));
        EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_X), 2 * mem_rs16(sine + a));
        // The angle is a byte offset into a table of 16-bit values with a full turn of 0x800, so +
        // 0x200 is a quarter turn on. That sum is not wrapped: for 0x7FE it reads at 0x9FE, past
        // the first full turn.
        EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_Y), 2 * mem_rs16(sine + a + 0x200));
        // Read as signed this is -0x30000. It is the same for all five rings, as the angle sets
        // the X and Y speeds alone.
        EXPECT_EQ(mem_r32(s + SPROBJ_VEL_Z), 0xFFFD0000u);
        // A limited life and the art bit on divider frames only.
        EXPECT_EQ(mem_r16(s + SPROBJ_LIFETIME), (frame & 1) ? 60u : 0u);
        EXPECT_EQ(mem_r8(s + SPROBJ_ATTR), (frame & 1) ? 0x09u : 0x01u);
        a = static_cast<u16>((a + 0x480) & 0x7FF);
        EXPECT_EQ(gv_rd(GV_release_angle), a);
    }
    EXPECT_EQ(gv_rd(GV_release_angle), 0x67Eu); // 0x7FE + 5 x 0x480, wrapped
    // Compares neighbours only: two rings thrown on consecutive frames must not share a slot.
    for (u32 i = 1; i < slots.size(); i++) EXPECT_NE(slots[i], slots[i - 1]);
}

// Twelve calls for ten rings, so the last two must add nothing. No object update runs in between,
// so what was spawned is still in the table when it is counted.
TEST(LostRings, TenLostRingsBecomeTenObjects) {
    wk_player(0x400, 0x500);
    wk_map_fill(0x0400);
    const u16 words[9] = {0, 0x2000, 0x0100, 0xFFFF, 0, 0x0100, 0, 0, 0};
    for (u32 i = 0; i < 9; i++) mem_w16(TEMPLATE + 2 * i, words[i]);
    mem_w32(gt_at(GT_sprobj_template_ptrs, 0), TEMPLATE);
    gv_wr(GV_lost_ring_count, 10);
    for (u32 f = 0; f < 12; f++) G_Rings_ScatterSpawn();
    u32 live = 0;
    // A slot counts as live when its X word is nonzero. That works here because the rings start at
    // the player's X, 0x400.
    for (u32 k = 0; k < SPROBJ_COUNT; k++)
        live += mem_r16(GT_sprobj.addr + SPROBJ_SIZE * k + SPROBJ_X) != 0;
    EXPECT_EQ(live, 10u);
}

// --- Drawing and collecting ---------------------------------------------------------------

constexpr u32 CAM_Y = 0x06097E02u, CAM_X_PREV = 0x06097E04u;
// Number of sprite entries in use. The shadow pass starts from it and writes back the new total.
// Its low byte is at the next address, 0x06097997, which some tests below write on its own.
constexpr u32 COUNT_WORD = 0x06097996u;

// Places a ring at the centre of its 32-unit cell: cell (50, 40) gives X 1616, Y 1296.
wk_ring ring_at(s32 cx, s32 cy, s16 z = 0) {
    return wk_ring{static_cast<s16>(32 * cx + 16), static_cast<s16>(32 * cy + 16), z};
}
// A ring's column and its screen Y, from its cell and height.
u32 col_of(s32 cx, s32 cy) {
    // Moving one cell on in both X and Y keeps the column, which is how the tests below stack
    // rings in one. The 128 keeps the index from going negative: (50, 40) is column 138, (9, 101)
    // is column 36.
    return static_cast<u32>(cx - cy + 128);
}
s32 screen_y_of(s32 cx, s32 cy, s32 z) {
    // This is (X + Y) / 2 less the height, taken at the cell centre: cell (50, 40) at height 0
    // gives 16 x 90 + 16 = 1456. One step down the diagonal adds 32.
    return 16 * (cx + cy) + 16 - z;
}

// One drawing pass with the camera at (x, y), last frame's X prev_x; every record's sprite
// offset word is set to 0xFFFF first, so the drawn records are the ones it was written on.
void draw_pass(s16 x, s16 y, s16 prev_x) {
    mem_w16(GT_camera_rec.addr, static_cast<u16>(x));
    mem_w16(CAM_Y, static_cast<u16>(y));
    mem_w16(CAM_X_PREV, static_cast<u16>(prev_x));
    for (u32 n = 1; n <= RING_REC_LAST; n++)
        mem_w16(ring_rec_addr(n) + RING_REC_SPRITE_OFFSET, 0xFFFF);
    reg_set_l(reg_cell_b(11), GT_sprite_table.addr);
    reg_set_l(reg_cell_b(6), GT_depth_list.addr);
    G_Rings_BuildSprites(0);
}
// Valid only after draw_pass, which sets the 0xFFFF this looks for. A real offset cannot equal it,
// since the table holds 127 entries of 8 bytes.
std::set<u32> drawn_records(void) {
    std::set<u32> out;
    for (u32 n = 1; n <= RING_REC_LAST; n++)
        if (mem_r16(ring_rec_addr(n) + RING_REC_SPRITE_OFFSET) != 0xFFFF) out.insert(n);
    return out;
}
// Reads from the start of the depth list to the cursor in cell 6: four bytes an entry, a record
// reference and then a signed key. The next pass rewinds the cursor, so call it before that.
std::vector<std::pair<u16, s16>> depth_entries(void) {
    std::vector<std::pair<u16, s16>> out;
    for (u32 a = GT_depth_list.addr; a < reg_l(reg_cell_b(6)); a += 4)
        out.emplace_back(mem_r16(a), mem_rs16(a + 2));
    return out;
}

// What the pan test expects of a ring: its column, its screen Y without the end mark's sign, and
// its depth key without the top bit.
struct placed {
    u32 col;
    s32 y, key;
};

// The player far from every ring, so nothing is collected.
void quiet_player(void) {
    wk_player(0x0F00, 0x0100);
}

// Models the expected picture independently for 200 camera positions and compares it with the
// sprite entries and the depth list. The ring records live through the whole pan, so a mark
// wrongly kept or lost shows up in a later frame.
TEST(LevelRings, PanningDrawsTheVisibleRingsAndEntersEachOncePerReappearance) {
    quiet_player();
    // Columns 36 to 90, one to three rings each at varied heights, all near screen Y 1700.
    std::map<u32, placed> rings;
    u32 next = 1;
    // At camera X 1280 the window shows columns 40 to 50, and at the far end, X 2384, columns 75
    // to 84. So there are ring columns beyond the window on both sides throughout the pan.
    for (u32 c = 36; c <= 90; c++) {
        // S is the sum cx + cy. It needs the parity of the column for the halving to be exact:
        // column 37 takes S = 111, giving cx = 10 and cy = 101, whose sum is 111 and whose
        // difference leads back to 37.
        const s32 S = 110 + static_cast<s32>(c & 1);
        const s32 cx = (S + static_cast<s32>(c) - 128) / 2, cy = cx - static_cast<s32>(c) + 128;
        std::vector<wk_ring> col;
        const u32 count = 1 + c % 3;
        for (u32 k = 0; k < count; k++) {
            // From one ring to the next the height rises by 11 at most, or drops when the
            // remainder wraps, while the cell adds 32 to the screen Y. The rings of a column
            // therefore stay in ascending screen Y, at least 21 apart.
            const s16 z = static_cast<s16>((c * 37 + k * 11) % 200);
            col.push_back(ring_at(cx + static_cast<s32>(k), cy + static_cast<s32>(k), z));
        }
        ASSERT_EQ(wk_ring_column(col[0].x, col[0].y), c);
        const u32 first = next;
        // The return value is the next free record number, so records are numbered without gaps
        // from column 36 upwards.
        next = wk_rings(c, col, first);
        for (u32 n = first; n < next; n++) {
            // A negative Y word marks the last ring of a column; its size is still the screen Y.
            // The top bit of the record's first word is a state mark, not part of the key.
            const s16 w = mem_rs16(ring_rec_addr(n) + RING_REC_Y);
            rings[n] = {c, w < 0 ? -w : w, mem_r16(ring_rec_addr(n)) & 0x7FFF};
        }
    }
    // Right for 100 frames with mixed speeds and the window drifting down, then back.
    std::vector<std::pair<s16, s16>> cams;
    s16 x = 1280, y = 1600;
    const s16 speeds[] = {3, 8, 13, 24, 1, 17};
    for (u32 f = 0; f < 100; f++) {
        cams.emplace_back(x, y);
        x = static_cast<s16>(x + speeds[f % 6]);
        y = static_cast<s16>(y + 1);
    }
    for (u32 f = 0; f < 100; f++) {
        cams.emplace_back(x, y);
        // The speeds are taken three places on, so the way back uses them in another order.
        x = static_cast<s16>(x - speeds[(f + 3) % 6]);
        y = static_cast<s16>(y - 1);
    }
    std::set<u32> before;
    // Starting from the first camera X makes the first pass one without movement.
    s16 prev = cams[0].first;
    u32 reappearances = 0;
    for (size_t f = 0; f < cams.size(); f++) {
        const auto [cx, cy] = cams[f];
        draw_pass(cx, cy, prev);
        prev = cx;
        // Drawn: a column whose sprite X lies within 113..447, a ring within camY..camY+240.
        std::set<u32> want;
        for (const auto &[n, p] : rings) {
            // At camera X 1280, column 40 lands at 120 and column 50 at 440, both drawn; columns
            // 39 at 88 and 51 at 472 are out.
            const s32 sx = 32 * static_cast<s32>(p.col) - cx + 120;
            if (sx >= 113 && sx <= 447 && p.y >= cy && p.y <= cy + 240) want.insert(n);
        }
        const std::set<u32> got = drawn_records();
        ASSERT_EQ(got, want) << "frame " << f;
        for (u32 n : got) {
            const u32 e = GT_sprite_table.addr + mem_r16(ring_rec_addr(n) + RING_REC_SPRITE_OFFSET);
            EXPECT_EQ(mem_r16(e), static_cast<u16>(rings[n].y - cy + 112));
            // The low byte, at offset 3 of the entry, is 0xFF here. In the entries of the shadow
            // pass that byte holds the number of the next entry.
            EXPECT_EQ(mem_r16(e + 2), 0x05FFu);
            EXPECT_EQ(mem_r16(e + 4), 0x47D4u);
            EXPECT_EQ(mem_r16(e + 6), static_cast<u16>(32 * rings[n].col - cx + 120));
        }
        std::set<u32> entered;
        for (const auto &[ref, key] : depth_entries()) {
            // References are offsets from the column index table, not from the records, so the
            // base has to be changed before dividing by the record size.
            const u32 n = (ref + GT_ring_column_index.addr - GT_ring_rec.addr) / RING_REC_SIZE;
            EXPECT_TRUE(entered.insert(n).second) << "entered twice, frame " << f;
            EXPECT_EQ(key, rings[n].key);
        }
        std::set<u32> fresh;
        for (u32 n : got)
            if (!before.count(n)) fresh.insert(n);
        // A ring that stays in view is drawn again but not entered again. Once it has left the
        // window its mark is set, and coming back it must be entered anew.
        ASSERT_EQ(entered, fresh) << "frame " << f;
        // Frame 0 is left out, as everything in view there is fresh without having reappeared.
        if (f > 0) reappearances += static_cast<u32>(fresh.size());
        before = got;
    }
    EXPECT_GT(reappearances, 60u) << "the pan brings many rings in and out";
}

// First the four rows around the window's limits, both of which are inclusive, then a sprite table
// with one entry free. The second half shows that a ring left out for lack of room keeps its mark
// and so is not lost to the depth order.
TEST(LevelRings, WindowEdgesAndAFullSpriteTable) {
    quiet_player();
    // One column of four rings at screen Y camY - 1, camY, camY + 240 and camY + 241.
    const s32 cx = 40, cy = 30;
    std::vector<wk_ring> col;
    for (s32 k = 0; k < 4; k++) col.push_back(ring_at(cx + k, cy + k, static_cast<s16>(k)));
    wk_rings(col_of(cx, cy), col);
    const s32 y0 = screen_y_of(cx, cy, 0);
    // Puts the column at sprite X 320, well inside 113..447, so that only the rows decide.
    const s16 cam_x = static_cast<s16>(32 * col_of(cx, cy) - 200);
    // The screen Y words set straight, 200 below the first ring's.
    for (s32 k = 0; k < 4; k++) {
        const s32 want[4] = {-1, 0, 240, 241};
        const u32 r = ring_rec_addr(static_cast<u32>(k + 1));
        const s32 y = y0 + want[k] + 200;
        // The fourth ring keeps the negative sign of the end mark, or the walk would go on into
        // the next record.
        const s16 stored = static_cast<s16>(k == 3 ? -y : y);
        mem_w16(r + RING_REC_Y, static_cast<u16>(stored));
    }
    draw_pass(cam_x, static_cast<s16>(y0 + 200), cam_x);
    EXPECT_EQ(drawn_records(), (std::set<u32>{2, 3}));
    for (u32 n = 1; n <= 4; n++)
        EXPECT_EQ((mem_r16(ring_rec_addr(n)) & 0x8000) != 0, n == 1 || n == 4) << n;
    EXPECT_EQ(depth_entries().size(), 2u);

    // Room for one entry only: the second is marked and enters the order when drawn later.
    for (u32 n = 1; n <= 4; n++) mem_w16(ring_rec_addr(n), mem_r16(ring_rec_addr(n)) | 0x8000);
    mem_w16(GT_camera_rec.addr, static_cast<u16>(cam_x));
    // Entry 126 is the last of the table, so after one ring the cursor stands at SPRITE_TABLE_END.
    // The pass is called directly because draw_pass would rewind the cursor.
    reg_set_l(reg_cell_b(11), GT_sprite_table.addr + 8 * 126);
    reg_set_l(reg_cell_b(6), GT_depth_list.addr);
    G_Rings_BuildSprites(0);
    EXPECT_EQ(reg_l(reg_cell_b(11)), SPRITE_TABLE_END);
    ASSERT_EQ(depth_entries().size(), 1u);
    EXPECT_NE(mem_r16(ring_rec_addr(3)) & 0x8000, 0);
    // Ring 2 was entered by the pass before and its mark is now clear, so ring 3 is the one new
    // entry although both are drawn.
    draw_pass(cam_x, static_cast<s16>(y0 + 200), cam_x);
    ASSERT_EQ(depth_entries().size(), 1u);
    EXPECT_EQ(depth_entries()[0].first, ring_rec_addr(3) - GT_ring_column_index.addr);
}

// The port hook asks for two extra columns on either side. Their rings must come after the normal
// ones on the left, so that they are the first to go without when the table fills up.
TEST(LevelRings, MarginColumnsAreDrawnLast) {
    quiet_player();
    g_port_calls.port_ring_cols = [] { return 2; };
    const s16 cam_x = 1280;
    // (1280 - 64 + 24) >> 5 = 38. Fifteen columns from there are 38 to 52: the normal eleven, 40
    // to 50, and two margin columns on each side.
    const u32 first_col = static_cast<u32>((cam_x - 64 + 24) >> 5);
    u32 next = 1;
    for (u32 c = first_col; c < first_col + 15; c++) {
        const s32 S = 110 + static_cast<s32>(c & 1);
        const s32 cx = (S + static_cast<s32>(c) - 128) / 2, cy = cx - static_cast<s32>(c) + 128;
        next = wk_rings(c, {ring_at(cx, cy)}, next);
    }
    draw_pass(cam_x, 1700, cam_x);
    std::vector<u32> order;
    for (const auto &[ref, key] : depth_entries())
        order.push_back((ref + GT_ring_column_index.addr - GT_ring_rec.addr) / RING_REC_SIZE);
    // Records are numbered by column: the two left margin columns come after the rest.
    ASSERT_GE(order.size(), 5u);
    EXPECT_EQ(order[order.size() - 2], 1u);
    EXPECT_EQ(order[order.size() - 1], 2u);
    // Leaves out the last two entries, which are the left margin. What remains has to run 3, 4, 5
    // and on without a gap.
    for (size_t i = 1; i + 2 < order.size(); i++) EXPECT_EQ(order[i], order[i - 1] + 1);
    EXPECT_EQ(order[0], 3u);
}

// A column of three rings on a flat floor, the camera over it, the player placed in the middle
// ring's cell at (px, py) within it, his screen Y so that his Y - ring Y + 16 = d.
struct collect_case {
    bool same_cell;
    s32 px, py, d;
    bool collected;
};

constexpr s32 CCX = 50, CCY = 40;

// The rings become records 1 to 3 of column 138, at screen Y 1456, 1488 and 1520. The third
// carries the end mark.
void column_of_three(void) {
    wk_rings(col_of(CCX, CCY),
             {ring_at(CCX, CCY), ring_at(CCX + 1, CCY + 1), ring_at(CCX + 2, CCY + 2)});
}
s16 camera_x_over(u32 col) {
    return static_cast<s16>(32 * col - 200);
}
// The cell word is a byte offset into a map of 128 cells a row, two bytes each: cell (51, 41)
// gives 41 x 256 + 102 = 0x2966. Screen Y is passed in separately, so a test can move it without
// changing the cell.
void put_player(s32 cx, s32 cy, s32 px, s32 py, s32 screen_y) {
    const u32 p = GT_player_rec.addr;
    mem_w16(p + PLAYER_REC_X, static_cast<u16>(32 * cx + px));
    mem_w16(p + PLAYER_REC_Y, static_cast<u16>(32 * cy + py));
    mem_w16(p + PLAYER_REC_CELL, static_cast<u16>((cy * 32 * 8 + cx * 2) & 0x7FFF));
    mem_w16(p + PLAYER_REC_SCREEN_Y, static_cast<u16>(screen_y));
}

// The cases pin the limits: px and py may differ by 16 but not 17, in either direction, and d runs
// from 0 to 40 with both ends included. The last case meets both but stands in another cell.
TEST(LevelRings, CollectionNeedsTheCellTheScreenYAndTheDiagonalBand) {
    const collect_case cases[] = {
        {true, 10, 10, 16, true},  {true, 0, 16, 16, true},    {true, 16, 0, 16, true},
        {true, 0, 17, 16, false},  {true, 20, 3, 16, false},   {true, 31, 15, 16, true},
        {true, 10, 10, 0, true},   {true, 10, 10, 40, true},   {true, 10, 10, -1, false},
        {true, 10, 10, 41, false}, {false, 10, 10, 16, false},
    };
    for (const collect_case &c : cases) {
        wk_player(0x0F00, 0x0100);
        column_of_three();
        gv_wr(GV_ring_count, 41);
        // The two counters start from unrelated values on purpose: 41 must become 42, while the
        // decimal one must carry through two digits, 0x0099 to 0x0100.
        gv_wr(GV_ring_count_bcd, 0x0099);
        mem_w16(gt_at(GT_sound_request, 0), 0);
        const s32 ry = screen_y_of(CCX + 1, CCY + 1, 0);
        // Solves d = player Y - ring Y + 16 for the player: with the ring at 1488 and d = 40 he is
        // put at 1512.
        put_player(c.same_cell ? CCX + 1 : CCX + 3, CCY + 1, c.px, c.py, ry + c.d - 16);
        const s16 cam_x = camera_x_over(col_of(CCX, CCY));
        const s16 cam_y = static_cast<s16>(ry - 100);
        draw_pass(cam_x, cam_y, cam_x);
        const u32 mid = ring_rec_addr(2);
        const std::string what = "px " + std::to_string(c.px) + " py " + std::to_string(c.py) +
                                 " d " + std::to_string(c.d) + " cell " +
                                 std::to_string(c.same_cell);
        EXPECT_EQ(mem_r16(mid + RING_REC_Y) == 0, c.collected) << what;
        // A collected ring takes no sprite entry in the very pass that collects it, so two entries
        // of 8 bytes are written instead of three.
        EXPECT_EQ(reg_l(reg_cell_b(11)), GT_sprite_table.addr + 8 * (c.collected ? 2 : 3)) << what;
        EXPECT_EQ(depth_entries().size(), c.collected ? 2u : 3u) << what;
        if (!c.collected) {
            EXPECT_EQ(gv_rd(GV_ring_count), 41) << what;
            continue;
        }
        EXPECT_EQ(gv_rd(GV_ring_count), 42);
        EXPECT_EQ(gv_rd(GV_ring_count_bcd), 0x0100u);
        EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)), 0x33u);
        EXPECT_EQ(mem_r16(gt_at(GT_ring_sparkle_request, 0)), 4u);
        // The camera cancels out, leaving 32 x column - 4. For column 138 that is 4412.
        EXPECT_EQ(mem_r16(gt_at(GT_ring_sparkle_request, 1)),
                  static_cast<u16>(cam_x + (32 * static_cast<s32>(col_of(CCX, CCY)) - cam_x + 120) -
                                   124));
        EXPECT_EQ(mem_r16(gt_at(GT_ring_sparkle_request, 2)), static_cast<u16>(ry - 12));
        EXPECT_NE(mem_r16(mid) & 0x8000, 0);
        EXPECT_EQ(mem_r16(mid + RING_REC_SHADOW_Y), 0u);
        EXPECT_LT(mem_rs16(ring_rec_addr(3) + RING_REC_Y), 0) << "the end mark stays";
    }
}

// Takes the rings in the order last, first, middle. The end mark has to move back to a ring that
// still exists, since the walk down a column stops at it.
TEST(LevelRings, CollectingMovesTheEndMarksAndEmptiesTheColumn) {
    wk_player(0x0F00, 0x0100);
    column_of_three();
    const u32 col = col_of(CCX, CCY);
    const s16 cam_x = camera_x_over(col);
    const s16 cam_y = static_cast<s16>(screen_y_of(CCX, CCY, 0) - 50);
    // The last ring first: the middle one takes both end marks.
    const s32 y[3] = {screen_y_of(CCX, CCY, 0), screen_y_of(CCX + 1, CCY + 1, 0),
                      screen_y_of(CCX + 2, CCY + 2, 0)};
    // Read before any collection, while the middle ring's shadow word is still unmarked, so that
    // its negation can be expected afterwards.
    const s16 shadow1 = mem_rs16(ring_rec_addr(2) + RING_REC_SHADOW_Y);
    put_player(CCX + 2, CCY + 2, 5, 5, y[2]);
    draw_pass(cam_x, cam_y, cam_x);
    EXPECT_EQ(mem_r16(ring_rec_addr(3) + RING_REC_Y), 0u);
    EXPECT_EQ(mem_rs16(ring_rec_addr(2) + RING_REC_Y), -y[1]);
    EXPECT_EQ(mem_rs16(ring_rec_addr(2) + RING_REC_SHADOW_Y), -shadow1);
    EXPECT_EQ(mem_rs16(ring_rec_addr(1) + RING_REC_Y), y[0]);
    EXPECT_EQ(gv_rd(GV_ring_count), 1);
    // Then the first: the middle one stays the end mark.
    put_player(CCX, CCY, 5, 5, y[0]);
    draw_pass(cam_x, cam_y, cam_x);
    EXPECT_EQ(mem_r16(ring_rec_addr(1) + RING_REC_Y), 0u);
    EXPECT_EQ(mem_rs16(ring_rec_addr(2) + RING_REC_Y), -y[1]);
    // The byte still names record 1 although that ring is gone: the walk starts at the emptied
    // record and passes over it to reach record 2.
    EXPECT_EQ(mem_r8(GT_ring_column_index.addr + col), 1u);
    // The last one left: the column's index byte becomes 0 and both passes skip it.
    put_player(CCX + 1, CCY + 1, 5, 5, y[1]);
    draw_pass(cam_x, cam_y, cam_x);
    EXPECT_EQ(mem_r16(ring_rec_addr(2) + RING_REC_Y), 0u);
    EXPECT_EQ(mem_r8(GT_ring_column_index.addr + col), 0u);
    EXPECT_EQ(gv_rd(GV_ring_count), 3);
    EXPECT_EQ(gv_rd(GV_ring_count_bcd), 0x0003u);
    // The records as they are now would still be walked, were the index byte set.
    for (u32 n = 1; n <= 3; n++) mem_w16(ring_rec_addr(n) + RING_REC_SHADOW_Y, 0xFF00);
    draw_pass(cam_x, cam_y, cam_x);
    EXPECT_TRUE(drawn_records().empty());
    mem_w8(0x06097997u, 0);
    G_Rings_BuildShadows();
    EXPECT_EQ(reg_l(reg_cell_b(11)), GT_sprite_table.addr);
    EXPECT_EQ(mem_r16(COUNT_WORD), 0u);
}

TEST(LevelRings, OneRingCollectedAFrame) {
    wk_player(0x0F00, 0x0100);
    // Two rings in the same cell, 8 apart in height: the higher one (smaller Y) is drawn first.
    wk_rings(col_of(CCX, CCY), {ring_at(CCX, CCY, 0), ring_at(CCX, CCY, 8)});
    // Halfway between the two, so both are within reach: at 1452, d is 12 for the ring at 1456 and
    // 20 for the one at 1448. Only the limit of one a pass can hold the second back.
    const s32 y = screen_y_of(CCX, CCY, 4);
    put_player(CCX, CCY, 5, 5, y);
    const s16 cam_x = camera_x_over(col_of(CCX, CCY));
    const s16 cam_y = static_cast<s16>(y - 50);
    draw_pass(cam_x, cam_y, cam_x);
    EXPECT_EQ(mem_r16(ring_rec_addr(1) + RING_REC_Y), 0u);
    EXPECT_NE(mem_r16(ring_rec_addr(2) + RING_REC_Y), 0u);
    EXPECT_EQ(gv_rd(GV_ring_count), 1);
    EXPECT_EQ(mem_r16(0x060A807Au), 0u) << "no second ring this pass";
    draw_pass(cam_x, cam_y, cam_x);
    EXPECT_EQ(mem_r16(ring_rec_addr(2) + RING_REC_Y), 0u);
    EXPECT_EQ(gv_rd(GV_ring_count), 2);
    EXPECT_EQ(mem_r8(GT_ring_column_index.addr + col_of(CCX, CCY)), 0u);
}

// Keeps collecting from a column that grows emptier from its start, right down to the last ring.
TEST(LevelRings, WalkingAColumnOfThirtyCollectsEveryRing) {
    wk_player(0x0F00, 0x0100);
    std::vector<wk_ring> col;
    for (s32 k = 0; k < 30; k++) col.push_back(ring_at(20 + k, 10 + k));
    wk_rings(col_of(20, 10), col);
    const s16 cam_x = camera_x_over(col_of(20, 10));
    // The player walks the diagonal two dots a frame (X - Y unchanged), the camera keeping
    // him at screen row 112.
    for (s32 t = 0; t < 30 * 16; t++) {
        // Two units a step make 16 steps a cell. On entering the first cell he is at screen Y 480
        // and its ring at 496, so d = 0; by the last step there d = 30. He is therefore within
        // reach for the whole of the cell, and px equals py throughout.
        const s32 x = 20 * 32 + 2 * t, y = 10 * 32 + 2 * t;
        const s32 sy = (x + y) / 2;
        put_player(x >> 5, y >> 5, x & 31, y & 31, sy);
        draw_pass(cam_x, static_cast<s16>(sy - 112), cam_x);
    }
    EXPECT_EQ(gv_rd(GV_ring_count), 30);
    EXPECT_EQ(gv_rd(GV_ring_count_bcd), 0x0030u);
    EXPECT_EQ(mem_r8(GT_ring_column_index.addr + col_of(20, 10)), 0u);
}

TEST(LevelRings, AColumnWithoutEndMarksStopsAtTheLastRecord) {
    quiet_player();
    // Records 250 to 255 live and unmarked at their ends; the register cells after record 255
    // look like a further live ring in the window.
    const u32 col = 100;
    // The index byte holds the number of the column's first record, so this walk starts at 250 and
    // has six records before the end of the table.
    mem_w8(GT_ring_column_index.addr + col, 250);
    const s16 cam_y = 1000;
    for (u32 n = 250; n <= 255; n++) {
        const u32 r = ring_rec_addr(n);
        mem_w16(r, 0x8000 | 1100);
        mem_w16(r + RING_REC_Y, static_cast<u16>(1050 + n - 250));
        mem_w16(r + RING_REC_SHADOW_Y, static_cast<u16>(1060 + n - 250));
        mem_w16(r + RING_REC_CELL, 0x0102);
    }
    const u32 beyond = ring_rec_addr(256);
    // Copied before the passes run: if either walked on past record 255, its writes would change
    // these cells.
    const u32 cells[3] = {mem_r32(beyond), mem_r32(beyond + 4), mem_r32(beyond + 8)};
    const s16 cam_x = static_cast<s16>(32 * col - 200);
    draw_pass(cam_x, cam_y, cam_x);
    EXPECT_EQ(drawn_records().size(), 6u);
    EXPECT_EQ(reg_l(reg_cell_b(11)), GT_sprite_table.addr + 6 * 8);
    mem_w8(0x06097997u, 6);
    G_Rings_BuildShadows();
    // Six entries from the rings plus six shadows.
    EXPECT_EQ(mem_r16(COUNT_WORD), 12u);
    EXPECT_EQ(mem_r32(beyond), cells[0]);
    EXPECT_EQ(mem_r32(beyond + 4), cells[1]);
    EXPECT_EQ(mem_r32(beyond + 8), cells[2]);
}

// --- Shadows ------------------------------------------------------------------------------

// Eleven columns of five rings each, all shadows within the window; the drawing pass run.
void shadow_field(s16 *cam_x, s16 *cam_y) {
    quiet_player();
    *cam_x = 1280;
    *cam_y = 1600;
    // (1280 + 24) >> 5 = 40, the first column in the window; eleven columns from there reach 50.
    const u32 c0 = static_cast<u32>((*cam_x + 24) >> 5);
    u32 next = 1;
    for (u32 c = c0; c < c0 + 11; c++) {
        const s32 S = 104 + static_cast<s32>(c & 1);
        const s32 cx = (S + static_cast<s32>(c) - 128) / 2, cy = cx - static_cast<s32>(c) + 128;
        std::vector<wk_ring> col;
        // X and Y step in turn, so the rings are 16 rows apart: 1680 to 1744 in an even column, 16
        // more in an odd one.
        for (s32 k = 0; k < 5; k++) col.push_back(ring_at(cx + k / 2, cy + (k + 1) / 2));
        next = wk_rings(c, col, next);
    }
    draw_pass(*cam_x, *cam_y, *cam_x);
}

// There are 55 shadows to write. From 30 the pass stops at 80, after 50 of them. A start already
// past 80 is not held by that limit and runs to the table's end: 85 + 42 = 127.
TEST(RingShadows, StopAtEightyOrAtTheTablesEnd) {
    struct {
        u32 start, written;
    } rows[] = {{0, 55}, {30, 50}, {79, 1}, {85, 42}, {126, 1}, {127, 0}};
    for (const auto &r : rows) {
        s16 cam_x, cam_y;
        shadow_field(&cam_x, &cam_y);
        reg_set_l(reg_cell_b(11), GT_sprite_table.addr + 8 * r.start);
        // The count has to agree with the cursor set above, as the pass uses both: one to write
        // at, one for its limit and the links.
        mem_w16(COUNT_WORD, static_cast<u16>(r.start));
        G_Rings_BuildShadows();
        EXPECT_EQ(mem_r16(COUNT_WORD), r.start + r.written) << r.start;
        EXPECT_EQ(reg_l(reg_cell_b(11)), GT_sprite_table.addr + 8 * (r.start + r.written))
            << r.start;
        for (u32 i = r.start; i < r.start + r.written; i++) {
            const u32 e = GT_sprite_table.addr + 8 * i;
            EXPECT_EQ(mem_r8(e + 2), 0x04u);
            EXPECT_EQ(mem_r8(e + 3), i + 1) << "linked to the next";
            EXPECT_EQ(mem_r16(e + 4), 0x67E2u);
        }
    }
}

TEST(RingShadows, EntriesFollowTheFloorAndTheWindow) {
    quiet_player();
    // One column of nine rings; floors moved so that the shadow words fall on the window's
    // edges: camY - 4 drawn (camY - 6 not), camY + 228 drawn, camY + 230 ends the column
    // (the ninth, raised back into the window, then stays out).
    const s32 cx = 60, cy = 50;
    struct {
        u8 height0, shape0, height7, shape7;
        std::vector<u32> drawn; // ring numbers k
    } rows[] = {
        {4, 0, 3, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {4, 1, 3, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {4, 0, 2, 3, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const auto &row : rows) {
        quiet_player();
        wk_floor(cx, cy, row.height0, row.shape0);
        wk_floor(cx + 7, cy + 7, row.height7, row.shape7);
        // The ninth ring is drawn in the first two rows, so in the third it is the eighth ring's
        // shadow that keeps it out and not its own.
        wk_floor(cx + 8, cy + 8, 8, 0);
        std::vector<wk_ring> col;
        for (s32 k = 0; k < 9; k++) col.push_back(ring_at(cx + k, cy + k));
        wk_rings(col_of(cx, cy), col);
        const s32 key0 = 16 * (cx + cy) + 16;
        // Ring 0 has key 1776, so the camera is at 1756 and the upper edge, camY - 4, at 1752.
        const s16 cam_y = static_cast<s16>(key0 - 24 + 4);
        const s16 cam_x = camera_x_over(col_of(cx, cy));
        draw_pass(cam_x, cam_y, cam_x);
        // The ring entries end here. The shadows are appended after them, so the loop below sees
        // shadow entries alone.
        const u32 at = reg_l(reg_cell_b(11));
        mem_w16(COUNT_WORD, static_cast<u16>((at - GT_sprite_table.addr) / 8));
        G_Rings_BuildShadows();
        std::vector<u32> got;
        for (u32 e = at; e < reg_l(reg_cell_b(11)); e += 8) {
            // Turns the sprite Y back into the record's shadow word, which is then looked up to
            // find the ring. The sign is dropped in the comparison because it is the end mark.
            const s32 v = mem_r16(e) + cam_y - 124;
            EXPECT_EQ(mem_r16(e + 6), static_cast<u16>(32 * col_of(cx, cy) - cam_x + 120));
            for (u32 k = 0; k < 9; k++) {
                const s16 w = mem_rs16(ring_rec_addr(k + 1) + RING_REC_SHADOW_Y);
                if ((w < 0 ? -w : w) == v) {
                    got.push_back(k);
                    break;
                }
            }
        }
        EXPECT_EQ(got, row.drawn) << int(row.shape0) << " " << int(row.height7);
    }
}

} // namespace
