// The game's named variables: the list's order and shape, and the typed accessors.
#include "game/records/gvars.h"
#include "game/records/program_records.h"

#include "host/regs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A width of 0 bits marks a table. A one-entry record such as player_rec is a table too, so the
// count cannot tell the two apart.
bool is_table(const gvar_info &v) {
    return v.bits == 0;
}
// Bytes a variable covers; 0 when a table's extent is not fixed.
u32 extent(const gvar_info &v) {
    // Either factor may be 0. sound_request_table has an entry size of 2 but a count of 0, so its
    // extent is 0 and the range tests skip it.
    return v.count * v.size;
}
// Half-open range test: base is inside, base + n is not. Checking a >= base first keeps the
// unsigned subtraction from wrapping, and no sum base + n is formed that could overflow.
bool inside(u32 a, u32 base, u32 n) {
    return a >= base && a - base < n;
}

TEST(Gvars, ListIsSortedUniqueAndWellFormed) {
    ASSERT_GT(GVAR_LIST_COUNT, 200u);
    for (u32 i = 0; i < GVAR_LIST_COUNT; i++) {
        const gvar_info &v = GVAR_LIST[i];
        SCOPED_TRACE(v.name);
        // Strictly rising addresses also rule out two entries at one address. The overlap test
        // below and the search for a list's neighbour in the console list tests both depend on
        // this order.
        if (i > 0) {
            EXPECT_LT(GVAR_LIST[i - 1].addr, v.addr);
        }
        // Wrapping one side in std::string compares the text; two bare char pointers would compare
        // addresses and let a repeated name through.
        for (u32 j = 0; j < i; j++) EXPECT_NE(std::string(GVAR_LIST[j].name), v.name);
        // Game variables live in work RAM: the program area of high work RAM, or the hand-over
        // block of low work RAM.
        EXPECT_TRUE(inside(v.addr, MEM_HWRAM, MEM_HWRAM_SIZE) ||
                    inside(v.addr, MEM_LWRAM, MEM_LWRAM_SIZE));
        // The register cells have their own header.
        EXPECT_FALSE(inside(v.addr, REG_CELLS, 4 * REG_CELLS_COUNT));
        // Each cell takes 4 bytes, hence the factor on the count. This looks at start addresses
        // alone; a table that starts below the cells and runs into them is caught by
        // FixedExtentsStayInsideTheirRegion.
        EXPECT_FALSE(inside(v.addr, REG_CELLS_B, 4 * REG_CELLS_B_COUNT));
        // A table has no value width, so the width and alignment rules below do not apply to it.
        if (is_table(v)) continue;
        EXPECT_TRUE(v.bits == 8 || v.bits == 16 || v.bits == 32);
        // Words and longs of the game sit on even addresses (the older processor's rule).
        if (v.bits > 8) {
            EXPECT_EQ(v.addr & 1, 0u);
        }
    }
}

TEST(Gvars, VariablesDoNotOverlap) {
    // A value may sit inside a table whose extent is not fixed (a pointer of the pointer
    // block); otherwise no two named things share a byte.
    for (u32 i = 0; i + 1 < GVAR_LIST_COUNT; i++) {
        const gvar_info &v = GVAR_LIST[i];
        u32 n = extent(v);
        if (n == 0) continue;
        SCOPED_TRACE(v.name);
        // With sorted addresses the subtraction cannot wrap, and comparing neighbours is enough
        // where extents are fixed. Touching is allowed: camera_limits covers 2 * 2 = 4 bytes from
        // 0x06097DF0 and ends exactly where camera_bounds starts, at 0x06097DF4.
        EXPECT_LE(n, GVAR_LIST[i + 1].addr - v.addr) << "runs into " << GVAR_LIST[i + 1].name;
    }
}

TEST(Gvars, KnownVariables) {
    struct Case {
        const char *name;
        u32 addr;
        u32 bits;
        // Signedness decides what a read gives back: the halfword 0xFFFE in lives reads as -2,
        // while an unsigned variable of the same width would give 65534.
        u32 is_signed;
    };
    static const Case cases[] = {
        {"lives", 0x06097C2E, 16, 1},          {"level_index", 0x06097C24, 16, 0},
        {"progress_step", 0x06097C2C, 16, 0},  {"score", 0x06097C58, 16, 0},
        {"pad_byte", 0x06097C68, 8, 0},        {"frame_flags", 0x0608A620, 32, 0},
        {"plane_scroll_x", 0x060A85D8, 32, 1}, {"map_layout", 0x060F6DAC, 16, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const gvar_info *found = nullptr;
        for (const gvar_info &v : GVAR_LIST)
            if (std::string(v.name) == c.name) found = &v;
        // This has to be an assertion, because the checks after it go through the pointer and
        // would crash on a missing name.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->addr, c.addr);
        EXPECT_EQ(found->bits, c.bits);
        EXPECT_EQ(found->is_signed, c.is_signed);
    }
    EXPECT_EQ(GT_obj_slot.addr, 0x060A5D38u);
    // Entry addresses are base plus index times entry size: 79 * 52 = 4108 = 0x100C, which puts
    // slot 79 at 0x060A6D44.
    EXPECT_EQ(gt_at(GT_obj_slot, 79), 0x060A5D38u + 79 * 52);
    // The start of entry 86 plus one entry size is the end of an 87-entry table: 87 * 60 = 5220
    // bytes after the base.
    EXPECT_EQ(gt_at(GT_sprobj, 86) + GT_sprobj.size, 0x060A4514u + 87 * 60);
    EXPECT_EQ(GT_player_rec.addr, 0x060A446Cu);
}

// Returns a pointer into GVAR_LIST, or null when the name is absent. Both results are used below:
// settled names must be found and dropped names must not.
const gvar_info *find(const char *name) {
    for (const gvar_info &v : GVAR_LIST)
        if (std::string(v.name) == name) return &v;
    return nullptr;
}

TEST(Gvars, FixedExtentsStayInsideTheirRegion) {
    // A table that ran off the end of its work RAM would let an entry index reach other memory.
    for (const gvar_info &v : GVAR_LIST) {
        u32 n = extent(v);
        if (n == 0) continue;
        SCOPED_TRACE(v.name);
        // A start outside high work RAM is taken to be in low work RAM.
        // ListIsSortedUniqueAndWellFormed is what establishes that there is no third place.
        u32 base = inside(v.addr, MEM_HWRAM, MEM_HWRAM_SIZE) ? MEM_HWRAM : MEM_LWRAM;
        u32 size = base == MEM_HWRAM ? MEM_HWRAM_SIZE : MEM_LWRAM_SIZE;
        // Taking the offset into the region first lets a table end exactly at the region's last
        // byte and still pass.
        EXPECT_LE(v.addr - base + n, size);
        // Nor does a table reach the register cells.
        EXPECT_FALSE(v.addr < REG_CELLS && v.addr + n > REG_CELLS);
        // A table ending exactly where the cells begin passes; one byte more fails. Starts inside
        // the cells are already refused by the list test.
        EXPECT_FALSE(v.addr < REG_CELLS_B && v.addr + n > REG_CELLS_B);
    }
}

TEST(Gvars, NamesSettledWhereSeveralWereInUse) {
    // One name per address, as settled for the core; bits 0 for a table, then count x size.
    struct Case {
        const char *name;
        u32 addr;
        u32 bits;
        // A count of 0 stands for an extent that is not fixed. Single values have a count of 1 and
        // a size of bits / 8, as weather_rand_c does with 16 bits and 2 bytes.
        u32 count;
        u32 size;
    };
    // For some console lists the named count includes the slot of the end marker: spe_cmd_list has
    // 512 entries here but hands out 511, and height_change_list has 32 but hands out 31. Keep the
    // two tests in step when a size changes.
    static const Case cases[] = {
        {"wait_counter", 0x0608A600, 32, 1, 4},
        {"loading_file", 0x0608A63C, 32, 1, 4},
        {"load_screen_hold", 0x0608A640, 32, 1, 4},
        {"reset_quits", 0x0608A634, 32, 1, 4},
        {"screen_frames", 0x0608A5FC, 32, 1, 4},
        {"plane_strip_row", 0x0608A5AC, 32, 1, 4},
        {"plane_strip_col", 0x0608A5A8, 32, 1, 4},
        {"vdp_transfer_count", 0x0608A5BC, 32, 1, 4},
        {"vdp_transfer_list", 0x060AD1C0, 0, 255, 12},
        {"blend_level", 0x0608A5EC, 32, 1, 4},
        {"blend_target", 0x0608A5E8, 32, 1, 4},
        {"weather_total", 0x0608A5D0, 32, 1, 4},
        {"weather_buildup", 0x0608A5D4, 32, 1, 4},
        {"weather_ramp", 0x0608A5D8, 32, 1, 4},
        {"weather_count", 0x0608A5DC, 32, 1, 4},
        {"weather_rand_c", 0x0608A5F0, 16, 1, 2},
        {"sprscript_y_offset", 0x060971E4, 32, 1, 4},
        {"act_start_table_ptr", 0x06097C28, 32, 1, 4},
        {"camera_limits", 0x06097DF0, 0, 2, 2},
        {"camera_bounds", 0x06097DF4, 0, 4, 2},
        {"sine_table_ptr", 0x06089FF0, 32, 1, 4},
        {"bridge_sink", 0x0609808E, 0, 2, 2},
        {"draw_order_ptr", 0x06097FBC, 32, 1, 4},
        {"hit_effect_pattern", 0x06098002, 16, 1, 2},
        {"low_traction", 0x06098084, 16, 1, 2},
        {"scenery_anim_frame", 0x06098078, 16, 1, 2},
        {"item_slots_saved", 0x06097FF8, 0, 2, 2},
        {"stereo_option", 0x0608A630, 32, 1, 4},
        {"sound_request_table", 0x060D5FAA, 0, 0, 2},
        {"vdp_staging", 0x060ADDE0, 0, 0, 0},
        {"pad1_held", 0x0608A564, 16, 1, 2},
        {"pad1_pressed", 0x0608A566, 16, 1, 2},
        {"pad2_held", 0x0608A568, 16, 1, 2},
        {"pad2_pressed", 0x0608A56A, 16, 1, 2},
        {"game_options", 0x060979B4, 0, 5, 2},
        {"spe_cmd_list", 0x060A85F0, 0, 512, 32},
        {"vdp_dma_queue", 0x060988CC, 0, 372, 14},
        {"height_change_list", 0x060A5CF8, 0, 32, 2},
        {"extra_sprites", 0x06098308, 0, 120, 8},
        {"player_rec", 0x060A446C, 0, 1, 168},
        {"player_trail", 0x06098014, 0, 8, 4},
        {"system_vector", 0x0600026C, 32, 1, 4},
        {"bit_masks", 0x060896B8, 0, 32, 4},
        {"cd_dir_table", 0x0608E168, 0, 1, 16},
        {"art_anim_frames_b", 0x060DA170, 0, 1, 2048},
        {"art_anim_frames", 0x060DA970, 0, 0, 0},
        {"ptr_cells", 0x060A80C0, 0, 21, 4},
        {"frame_dividers", 0x0609809A, 0, 11, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const gvar_info *v = find(c.name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->addr, c.addr);
        EXPECT_EQ(v->bits, c.bits);
        EXPECT_EQ(v->count, c.count);
        EXPECT_EQ(v->size, c.size);
    }
    // Names that lost: each address has one name.
    for (const char *gone : {"camera_look_table", "camera_max_step", "loading_flag", "vblank_count",
                             "bg_blend_level", "staged_transfers", "indoor_flag", "homing_list"}) {
        // Bringing an old name back fails here even if it is given an address of its own.
        EXPECT_EQ(find(gone), nullptr) << gone;
    }
}

TEST(Gvars, NamedEntriesOfTheCellTablesSitWhereTheGameKeepsThem) {
    // The one name of each pointer cell, frame divider and byte the code reads, at the address
    // the game program keeps it.
    struct Case {
        const char *name;
        // named is the constant that code uses, addr the literal it must equal. The constants are
        // checked directly and are not looked up in GVAR_LIST.
        u32 named, addr;
    };
    // The addresses fall inside tables of the list above. ptr_cells has 21 cells of 4 bytes from
    // 0x060A80C0, so LEVEL_CELL_START_IMAGE at 0x060A8110 is cell 20, the last. frame_dividers
    // holds halfwords, and a LOW name is the second byte of one: FRAME_DIVIDER_3 is at 0x0609809E
    // and its low byte at 0x0609809F, because memory is big-endian.
    static const Case cases[] = {
        {"PTR_CELL_PLAYER_ART", PTR_CELL_PLAYER_ART, 0x060A80C0},
        {"PTR_CELL_DRAW_BEHIND", PTR_CELL_DRAW_BEHIND, 0x060A80C4},
        {"PTR_CELL_CREATURES", PTR_CELL_CREATURES, 0x060A80CC},
        {"PTR_CELL_LEVEL_WORK", PTR_CELL_LEVEL_WORK, 0x060A80D0},
        {"LEVEL_CELL_HEIGHT_MAP", LEVEL_CELL_HEIGHT_MAP, 0x060A80D4},
        {"LEVEL_CELL_BLOCKS_A", LEVEL_CELL_BLOCKS_A, 0x060A80E0},
        {"PTR_CELL_PLAYER_ART_B", PTR_CELL_PLAYER_ART_B, 0x060A80E4},
        {"PTR_CELL_TRAIL", PTR_CELL_TRAIL, 0x060A80E8},
        {"LEVEL_CELL_BLOCKS_B", LEVEL_CELL_BLOCKS_B, 0x060A80EC},
        {"PTR_CELL_DMA_TABLE", PTR_CELL_DMA_TABLE, 0x060A80F0},
        {"PTR_CELL_SPRITE_TABLE", PTR_CELL_SPRITE_TABLE, 0x060A80F4},
        {"PTR_CELL_HEIGHT_MAP", PTR_CELL_HEIGHT_MAP, 0x060A80F8},
        {"LEVEL_CELL_BLOCKS_C", LEVEL_CELL_BLOCKS_C, 0x060A80FC},
        {"LEVEL_CELL_BGE_IMAGE", LEVEL_CELL_BGE_IMAGE, 0x060A8100},
        {"PTR_CELL_HEIGHT_MAP_B", PTR_CELL_HEIGHT_MAP_B, 0x060A8108},
        {"LEVEL_CELL_PALETTE", LEVEL_CELL_PALETTE, 0x060A810C},
        {"LEVEL_CELL_START_IMAGE", LEVEL_CELL_START_IMAGE, 0x060A8110},
        {"FRAME_DIVIDER_2", FRAME_DIVIDER_2, 0x0609809C},
        {"FRAME_DIVIDER_3", FRAME_DIVIDER_3, 0x0609809E},
        {"FRAME_DIVIDER_3_LOW", FRAME_DIVIDER_3_LOW, 0x0609809F},
        {"FRAME_DIVIDER_4", FRAME_DIVIDER_4, 0x060980A0},
        {"FRAME_DIVIDER_4_LOW", FRAME_DIVIDER_4_LOW, 0x060980A1},
        {"FRAME_DIVIDER_5", FRAME_DIVIDER_5, 0x060980A2},
        {"FRAME_DIVIDER_8", FRAME_DIVIDER_8, 0x060980A6},
        {"FRAME_DIVIDER_10", FRAME_DIVIDER_10, 0x060980A8},
        {"FRAME_DIVIDER_16", FRAME_DIVIDER_16, 0x060980AA},
        {"FRAME_DIVIDER_32", FRAME_DIVIDER_32, 0x060980AC},
        {"FRAME_DIVIDER_60", FRAME_DIVIDER_60, 0x060980AE},
        {"PAD_JOYPAD_LOW", PAD_JOYPAD_LOW, 0x0608A5A3},
        {"SOUND_SET_REQUESTS", SOUND_SET_REQUESTS, 0x060D6010},
        {"LEVEL_SLOT_ART_KIND3", LEVEL_SLOT_ART_KIND3, 0x06089FFC},
        {"LEVEL_SLOT_ART_KIND1", LEVEL_SLOT_ART_KIND1, 0x0608A000},
        {"LEVEL_SLOT_ART_KIND2", LEVEL_SLOT_ART_KIND2, 0x0608A004},
        {"LEVEL_SLOT_ART_KIND6", LEVEL_SLOT_ART_KIND6, 0x0608A008},
        {"LEVEL_SLOT_ART_KIND7", LEVEL_SLOT_ART_KIND7, 0x0608A00C},
    };
    for (const Case &c : cases) EXPECT_EQ(c.named, c.addr) << c.name;
}

TEST(Gvars, AccessorsAreBigEndianAndKeepTheSign) {
    ASSERT_EQ(mem_init(), 1);
    // The neighbour checks below expect zeros, so whatever an earlier test left in memory has to
    // go first.
    mem_reset_for_test();
    gv_wr(GV_lives, s16(-2));
    EXPECT_EQ(mem_r16(0x06097C2E), 0xFFFEu);
    EXPECT_EQ(gv_rd(GV_lives), -2);
    // A read, a decrement and a write back: the signed read gives -2, and -3 must survive being
    // narrowed to 16 bits again.
    gv_wr(GV_lives, gv_rd(GV_lives) - 1);
    EXPECT_EQ(gv_rd(GV_lives), -3);
    // Neighbours are left alone.
    EXPECT_EQ(mem_r16(0x06097C2C), 0u);
    // The halfwords on both sides of lives are read, so a write that was too wide or landed 2
    // bytes off would show.
    EXPECT_EQ(mem_r16(0x06097C30), 0u);

    gv_wr(GV_frame_flags, 0x12345678u);
    // The most significant byte sits at the lowest address: 0x12 at the variable's own address and
    // 0x78 three bytes later.
    EXPECT_EQ(mem_r8(0x0608A620), 0x12u);
    EXPECT_EQ(mem_r8(0x0608A623), 0x78u);
    // -65536 is 0xFFFF0000 as a 32-bit pattern. The raw read below checks the stored bits, the
    // typed read the sign.
    gv_wr(GV_plane_scroll_x, s32(-65536));
    EXPECT_EQ(gv_rd(GV_plane_scroll_x), -65536);
    EXPECT_EQ(mem_r32(0x060A85D8), 0xFFFF0000u);

    mem_w8(0x06097C68, 0xF7);
    // An unsigned byte must come back as 247; sign extension would turn 0xF7 into -9.
    EXPECT_EQ(gv_rd(GV_pad_byte), 0xF7u);
    gv_wr(GV_pad_byte_prev, u8(0x80));
    EXPECT_EQ(mem_r8(0x06097C6B), 0x80u);
    EXPECT_EQ(mem_r8(0x06097C6A), 0u);
}

} // namespace
