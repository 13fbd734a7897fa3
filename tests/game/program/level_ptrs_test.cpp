// The per-layout pointer routines reached by their console addresses on a sentinel-filled
// table, the common slots, and the older first-act loader's copies.
#include "tests/game/program/act_rig.h"
#include "game/program/program.h"

#include "game/records/program_records.h"
#include "game/program/program_restore.h"
#include "game/records/gvars.h"

#include <set>

namespace {

using namespace act_rig;

constexpr u32 SLOTS_END = 0x0608A4C4u;
constexpr u32 CELLS_END = 0x060A8114u;
// A store shows up only as a difference from this value, so the tables must be refilled before
// each routine whose stores are to be told apart.
constexpr u32 SENTINEL = 0xDEADBEEFu;

// The row of layout number L is k_rows[L - 1]. The two addresses are the console entry points of
// its MAP and GFX routines, which the test calls through xlat_fn.
struct layout_row {
    u16 code;
    u32 map_addr, gfx_addr;
};
// The layouts in number order with their routines' console addresses.
constexpr layout_row k_rows[22] = {
    {0x1A, 0x06030520u, 0x0603039Cu}, {0x1B, 0x0603071Cu, 0x06030598u},
    {0x1C, 0x06030854u, 0x06030794u}, {0x2A, 0x06030A50u, 0x060308DCu},
    {0x2B, 0x06030C4Cu, 0x06030AC8u}, {0x2C, 0x06030DC4u, 0x06030CC4u},
    {0x3A, 0x06031008u, 0x06030E84u}, {0x3B, 0x06031214u, 0x06031090u},
    {0x3C, 0x0603133Cu, 0x0603128Cu}, {0x4A, 0x06031548u, 0x060313C4u},
    {0x4B, 0x06031760u, 0x060315DCu}, {0x4C, 0x060318A4u, 0x060317F4u},
    {0x5A, 0x06031AE8u, 0x06031948u}, {0x5B, 0x06031D24u, 0x06031B70u},
    {0x5C, 0x06031E78u, 0x06031DACu}, {0x6A, 0x06032084u, 0x06031F1Cu},
    {0x6B, 0x06032264u, 0x060320FCu}, {0x6C, 0x06032380u, 0x060322DCu},
    {0x7A, 0x06032598u, 0x06032408u}, {0x7B, 0x060327A0u, 0x06032610u},
    {0x7C, 0x06032904u, 0x06032828u}, {0x8A, 0x06032AE4u, 0x06032998u},
};

void fill_sentinel(void) {
    for (u32 a = GT_level_ptr_table.addr; a < SLOTS_END; a += 4) mem_w32(a, SENTINEL);
    for (u32 a = GT_ptr_cells.addr; a < CELLS_END; a += 4) mem_w32(a, SENTINEL);
}
// Addresses of the longs of the slots and cells that no longer hold the sentinel.
std::set<u32> changed(void) {
    std::set<u32> out;
    for (u32 a = GT_level_ptr_table.addr; a < SLOTS_END; a += 4)
        if (mem_r32(a) != SENTINEL) out.insert(a);
    for (u32 a = GT_ptr_cells.addr; a < CELLS_END; a += 4)
        if (mem_r32(a) != SENTINEL) out.insert(a);
    return out;
}
// Both bounds count as inside, unlike SLOTS_END and CELLS_END, which the sweeps stop short of.
bool in(u32 a, u32 lo, u32 hi) {
    return a >= lo && a <= hi;
}

class LevelPtrs : public ActRig {};

TEST_F(LevelPtrs, EachLayoutsPairStoresOnlyItsOwnSlotsAndCellsInsideItsFiles) {
    const std::set<u32> map_cells = {LEVEL_CELL_HEIGHT_MAP, LEVEL_CELL_COUNT_A,
                                     LEVEL_CELL_SPE_ART,    LEVEL_CELL_BGE_IMAGE,
                                     LEVEL_CELL_COUNT_B,    LEVEL_CELL_START_IMAGE};
    const std::set<u32> gfx_cells = {LEVEL_CELL_BLOCKS_A, LEVEL_CELL_BLOCKS_B, LEVEL_CELL_BLOCKS_C,
                                     LEVEL_CELL_PALETTE};
    for (u32 L = 1; L <= 22; L++) {
        const layout_row &row = k_rows[L - 1];
        SCOPED_TRACE(testing::Message() << "layout 0x" << std::hex << row.code);
        EXPECT_EQ(level_layout_code(L), row.code);

        fill_sentinel();
        xlat_fn(row.map_addr)();
        u32 map_slots = 0;
        for (u32 a : changed()) {
            // The file's own cells are checked by name after the loop. A different cell of the
            // sweep that changed lies outside both slot ranges, so it fails the check below.
            if (map_cells.count(a)) continue;
            EXPECT_TRUE(in(a, 0x0608A260u, 0x0608A29Cu) || in(a, 0x0608A330u, 0x0608A358u))
                << std::hex << a;
            map_slots++;
        }
        EXPECT_GE(map_slots, 1u);
        for (u32 c : map_cells) EXPECT_NE(mem_r32(c), SENTINEL) << std::hex << c;
        // The height map takes the first 0x8000 bytes of the MAP file, which puts the start image
        // at 0x00278000. The act loading test finds the same split when it compares the copied
        // areas.
        EXPECT_EQ(mem_r32(LEVEL_CELL_HEIGHT_MAP), 0x00270000u);
        EXPECT_EQ(mem_r32(LEVEL_CELL_START_IMAGE), 0x00278000u);
        EXPECT_EQ(mem_r32(LEVEL_CELL_COUNT_B), mem_r32(LEVEL_CELL_COUNT_A) + 2);
        // The MAP file's pieces lie inside low work RAM (the copies' fixed lengths may run
        // over the next piece).
        const u32 map_end = 0x00300000u;
        EXPECT_GE(mem_r32(LEVEL_CELL_COUNT_A), 0x00278000u + LEVEL_START_IMAGE_BYTES);
        EXPECT_LE(mem_r32(LEVEL_CELL_SPE_ART) + LEVEL_SPE_ART_BYTES, map_end);
        EXPECT_LE(mem_r32(LEVEL_CELL_BGE_IMAGE) + LEVEL_BGE_IMAGE_BYTES, map_end);
        EXPECT_GT(mem_r32(LEVEL_CELL_BGE_IMAGE), 0x00278000u);

        // The second fill wipes the MAP routine's stores; otherwise they would be counted as the
        // GFX routine's and fail its range check.
        fill_sentinel();
        xlat_fn(row.gfx_addr)();
        // The first block table doubles as the upper limit for the art pieces. The three tables
        // are 0x10000 apart and the palette comes after the start of the third.
        const u32 blocks = mem_r32(LEVEL_CELL_BLOCKS_A);
        for (u32 a : changed()) {
            if (gfx_cells.count(a)) continue;
            EXPECT_TRUE(in(a, 0x0608A064u, 0x0608A2C0u)) << std::hex << a;
            // Art pieces lie between the object type table and the block tables.
            EXPECT_GE(mem_r32(a), 0x00270000u) << std::hex << a;
            EXPECT_LE(mem_r32(a), blocks) << std::hex << a;
        }
        for (u32 c : gfx_cells) EXPECT_NE(mem_r32(c), SENTINEL) << std::hex << c;
        // This is also the height map's address: both files are staged at 0x00270000, so a pointer
        // into either one is good only while that file is the one loaded there.
        EXPECT_EQ(gv_rd(GV_obj_type_table_ptr), 0x00270000u);
        EXPECT_EQ(mem_r32(LEVEL_CELL_BLOCKS_B), blocks + 0x10000);
        EXPECT_EQ(mem_r32(LEVEL_CELL_BLOCKS_C), blocks + 0x20000);
        EXPECT_GT(mem_r32(LEVEL_CELL_PALETTE), blocks + 0x20000);
        EXPECT_LE(mem_r32(LEVEL_CELL_PALETTE) + LEVEL_PALETTE_BYTES, 0x00300000u);
    }
}

TEST_F(LevelPtrs, SlotsALaterLayoutDoesNotStoreKeepTheEarlierValues) {
    ASSERT_EQ(init_data_restore(), 1);
    G_Level_MapPtrs_1B();
    G_Level_GfxPtrs_1B();
    // Number 3 is layout 1C, and this one call stores both its MAP and its GFX pointers over those
    // of 1B. A slot that 1C does not store, such as 0x0608A06C, keeps pointing where 1B's files
    // had their data.
    level_layout_ptrs(3);
    EXPECT_EQ(mem_r32(0x0608A068u), 0x002701C4u);
    EXPECT_EQ(mem_r32(0x0608A090u), 0x002701C4u) << "1C's own value";
    EXPECT_EQ(mem_r32(0x0608A278u), 0x0029411Cu);
    EXPECT_EQ(mem_r32(0x0608A330u), 0x00293DDCu) << "1C's own MAP slot";
    EXPECT_EQ(mem_r32(0x0608A06Cu), 0x002749C6u) << "1B's";
    EXPECT_EQ(mem_r32(0x0608A184u), 0x002ADB88u) << "1B's";
    EXPECT_EQ(mem_r32(0x0608A2D8u), LEVEL_SLOT_INIT_ACT) << "no routine stores here";
    EXPECT_EQ(mem_r32(0x0608A058u), LEVEL_SLOT_INIT_COMMON);
    // Nothing outside 1..22 is stored.
    fill_sentinel();
    level_layout_ptrs(0);
    level_layout_ptrs(23);
    EXPECT_TRUE(changed().empty());
}

TEST_F(LevelPtrs, StartUpGfxOfTheFirstActLeavesTheMapCellsZero) {
    ASSERT_EQ(init_data_restore(), 1);
    G_Level_GfxPtrs_1A();
    G_Level_CommonPtrs();
    // Only a GFX routine and the common one have run since the restore, so the cells that a MAP
    // routine fills must still be zero.
    for (u32 c : {LEVEL_CELL_HEIGHT_MAP, LEVEL_CELL_COUNT_A, LEVEL_CELL_SPE_ART,
                  LEVEL_CELL_BGE_IMAGE, LEVEL_CELL_COUNT_B, LEVEL_CELL_START_IMAGE})
        EXPECT_EQ(mem_r32(c), 0u) << std::hex << c;
    EXPECT_EQ(mem_r32(0x0608A0ACu), 0x002A4534u);
    EXPECT_EQ(mem_r32(LEVEL_CELL_PALETTE), 0x002E55A4u);
    EXPECT_EQ(mem_r32(0x0608A0B0u), LEVEL_SLOT_INIT_ACT);
    // The common slots point into the second data image; the four work-buffer slots and
    // 0x0608A058 are not stored here.
    EXPECT_EQ(mem_r32(0x06089FF8u), 0x0024E4FCu);
    EXPECT_EQ(mem_r32(0x0608A038u), 0x0026AF7Cu);
    EXPECT_EQ(mem_r32(0x0608A04Cu), 0x002093E6u);
    EXPECT_EQ(mem_r32(0x0608A060u), 0x00209180u);
    for (u32 a : {0x0608A03Cu, 0x0608A048u, 0x0608A058u})
        EXPECT_EQ(mem_r32(a), LEVEL_SLOT_INIT_COMMON) << std::hex << a;
}

TEST_F(LevelPtrs, OlderFirstActLoaderCopiesItsStagedCellsIntoBackgroundVram) {
    // Without a disc every load fails and leaves its destination: the staged bytes are the
    // sentinel pattern, so both copies show their lengths.
    for (u32 i = 0; i < 0x40000; i += 4) mem_w32(0x060ADDE0u + i, 0xA5000000u + i);
    mem_fill(0x25E00000u, 0, 0x60000);
    xlat_fn(0x0602E604u)();
    EXPECT_EQ(gv_rd(GV_plane_cell_base), 1332);
    EXPECT_EQ(gv_rd(GV_plane_block_base), 601);
    // The first copy's length is the cell base times 64 bytes: 1332 x 64 = 85248, or 0x14D00.
    const u32 first = 1332 * 64;
    EXPECT_EQ(mem_r32(0x25E00000u), 0xA5000000u);
    EXPECT_EQ(mem_r32(0x25E00000u + first - 4), 0xA5000000u + first - 4);
    // The second copy reads from the start of the staged bytes again. One copy running straight on
    // would have left 0xA5014D00 here instead.
    EXPECT_EQ(mem_r32(0x25E00000u + first), 0xA5000000u) << "the second copy starts after";
    EXPECT_EQ(mem_r32(0x25E00000u + first + 0x3FFFC), 0xA5000000u + 0x3FFFC);
    // The second copy is 0x40000 bytes and ends at 0x14D00 + 0x40000 = 0x54D00. That is still
    // inside the 0x60000 bytes cleared above, so a zero here shows that it stopped on time.
    EXPECT_EQ(mem_r32(0x25E00000u + first + 0x40000), 0u);
}

} // namespace
