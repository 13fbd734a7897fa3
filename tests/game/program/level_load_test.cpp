// Act loading on an act disc: every layout's files in place, the EU/JP restart from the INI
// file, the art chunk list, the background rows, the overlay sprites and the panel art.
#include "tests/game/act_disc.h"
#include "tests/game/program/act_rig.h"

#include "tests/support/stderr_capture.h"

namespace {

using namespace act_disc;

class LevelLoad : public ActDisc {};

TEST_F(LevelLoad, EveryLayoutPutsItsActFilesInPlace) {
    // The act table is read at byte n with no subtraction, since level indices count from 1. The
    // byte is a layout number, which is a separate numbering: index 4 gives the number whose code
    // is 0x6A, number 16 in the pointer test's k_rows.
    for (u16 n = 1; n <= 22; n++) {
        const u32 L = mem_r8(GT_act_table.addr + n);
        const u32 code = level_layout_code(L);
        SCOPED_TRACE(testing::Message() << "level " << n << " layout " << act_name(code));
        gv_wr(GV_level_index, n);
        const std::string err = test_stderr_of([] { G_Level_LoadAssets_Entry(); });
        EXPECT_EQ(err.find("sprite script"), std::string::npos) << err;
        EXPECT_EQ(gv_rd(GV_map_layout), code);
        if (n == 4) {
            EXPECT_EQ(code, 0x6Au) << "level 4 plays act 6A";
        }

        const std::vector<u8> map = act_file(act_folder(code) + "/MAP" + act_name(code) + ".BIN");
        const std::vector<u8> gfx = act_file(act_folder(code) + "/GFX" + act_name(code) + ".BIN");
        const std::vector<u8> ovl = act_file(act_folder(code) + "/OVL" + act_name(code) + ".BIN");
        ASSERT_FALSE(map.empty());
        ASSERT_FALSE(gfx.empty());
        ASSERT_GE(ovl.size(), 12u);
        // The OVL file is the act's sprite script: its script part installed, its art block
        // (the first pair of its block list) in SPE VRAM.
        const u32 script_bytes = be32_load(ovl.data()) - LEVEL_FILE_LOAD;
        // The file's first long is an address that holds once the file lies at LEVEL_FILE_LOAD.
        // Less that base it serves twice: as the length of the script part and as the file offset
        // where the art block starts.
        EXPECT_TRUE(same_as_file(GT_sprscript_area.addr, ovl, 0, script_bytes));
        // The word at byte 8 is the file offset of a pair of words, destination and length, both
        // in units of 16 bytes. A pair of 0x0010 and 0x0020 would mean 0x200 bytes at SPE VRAM +
        // 0x100.
        const u32 pair = be16_load(ovl.data() + 8);
        const u32 block = 16u * be16_load(ovl.data() + pair),
                  block_bytes = 16u * be16_load(ovl.data() + pair + 2);
        EXPECT_TRUE(same_as_file(MEM_SPE_VRAM + block, ovl, script_bytes, block_bytes));
        EXPECT_TRUE(same_as_file(GT_height_map.addr, map, 0, 0x8000));
        EXPECT_TRUE(same_as_file(GT_obj_slot.addr, map, 0x8000, 9014));
        // The cells hold addresses within the MAP file as staged at LEVEL_FILE_LOAD, so taking the
        // base off gives offsets into the copy read here. The BGE image below is found the same
        // way.
        const u32 art = mem_r32(LEVEL_CELL_SPE_ART) - LEVEL_FILE_LOAD;
        const u32 art_at = VRAM_IMAGE + (code == 0x8A ? 0x20D40u : 0x56C0u);
        EXPECT_TRUE(same_as_file(art_at, map, art, 0x11800));
        const u32 bge = mem_r32(LEVEL_CELL_BGE_IMAGE) - LEVEL_FILE_LOAD;
        EXPECT_TRUE(same_as_file(0x25E00000u, map, bge, 0x60000));
        // Both expected bases depend on the code (0x1A gives 0x11A and 0x5A), so a value left over
        // from the previous level fails.
        EXPECT_EQ(gv_rd(GV_plane_cell_base), s32(0x100 + code));
        EXPECT_EQ(gv_rd(GV_plane_block_base), s32(0x40 + code));
        // MAP and GFX are staged at the same address, so GFX overwrites what MAP left there. The
        // loader must therefore finish copying the MAP pieces before it reads GFX, and the checks
        // above look at their destinations.
        EXPECT_TRUE(same_as_file(LEVEL_FILE_LOAD, gfx, 0, u32(gfx.size()))) << "GFX last";
        // A record is 42 bytes and the first belongs to level 1, hence n - 1: level 3 has
        // LEVEL_RECORDS + 84. The long at byte 32 of the record must end up in the start table
        // pointer.
        EXPECT_EQ(reg_l(0x060A8070u), LEVEL_RECORDS + 42u * (n - 1));
        EXPECT_EQ(gv_rd(GV_act_start_table_ptr), mem_r32(LEVEL_RECORDS + 42u * (n - 1) + 32));
        // The chunk list's transfer: 16 longs of the data file into the VRAM image at 0x0800.
        EXPECT_EQ(mem_equal(VRAM_IMAGE + 0x1000, mem_rptr(0x00206000u, 64), 64), 1);
        EXPECT_EQ(xlat_sp(), 0x07800000u) << "the name block is given back";
    }
}

TEST_F(LevelLoad, ArtChunkEntriesByType) {
    using act_rig::install_table_logging;
    std::vector<std::vector<u32>> seen;
    act_rig::g_log.clear();
    static std::vector<std::vector<u32>> *s_seen;
    s_seen = &seen;
    act_rig::g_routine_seen = [](const char *name) {
        // A row is the routine's tag and five argument cells, sampled at the call because a later
        // step may overwrite them. Columns 1 and 2 are checked for RNC1, columns 3 to 5 for DMA.
        s_seen->push_back({name[0] == 'R' ? 1u : 2u, reg_l(0x060A809Cu), reg_l(0x06097998u),
                           reg_l(0x06097990u), reg_l(0x06097994u), reg_l(0x060A80A8u)});
    };
    install_table_logging({{0x0606D318u, "RNC1"}, {0x06065AE8u, "DMA"}});
    gv_wr(GV_level_index, 1);
    G_Level_LoadAssets_Entry();
    // Cleared before the first assertion that can leave the test, since the hook writes through
    // s_seen into a vector that dies with this function.
    act_rig::g_routine_seen = nullptr;
    ASSERT_EQ(act_rig::g_log, (std::vector<std::string>{"RNC1", "DMA"}));
    EXPECT_EQ(seen[0][1], 0x00206000u);
    EXPECT_EQ(seen[0][2], 0x00206100u);
    EXPECT_EQ(seen[1][3], 0x00206000u);
    // The length is the low word of a cell read here as a long, so 16 appears alone only while the
    // high word is zero. It counts longs: 16 x 4 = 64 bytes, the size compared in the first test.
    EXPECT_EQ(seen[1][4], 16u) << "the length word in a cleared cell";
    // The destination counts 16-bit units: 0x0800 x 2 = 0x1000, the VRAM image offset compared in
    // the first test.
    EXPECT_EQ(seen[1][5], 0x0800u) << "the destination word in a cleared cell";
}

// The scratch word 0x06097996 (the word view of the cell at 0x06097994): the level index from
// the entry stub, then each chunk type word of the list; the long at 0x06097998 beside it keeps
// the last two-address entry's B.
TEST_F(LevelLoad, TheScratchWordHoldsTheLevelIndexThenTheChunkTypes) {
    using act_rig::install_table_logging;
    static std::vector<std::pair<u32, u32>> s_seen; // the word and the long beside it
    s_seen.clear();
    act_rig::g_log.clear();
    act_rig::g_routine_seen = [](const char *) {
        s_seen.push_back({mem_r16(0x06097996u), mem_r32(0x06097998u)});
    };
    install_table_logging({{0x0606D318u, "RNC1"}, {0x06065AE8u, "DMA"}, {0x06037000u, "OVL"}});
    // The pattern fills both halves of the cell, so a zero end word can be told from a word that
    // was not written.
    mem_w32(0x06097994u, 0xEEEEEEEEu);
    gv_wr(GV_level_index, 1);
    G_Level_LoadAssets_Entry();
    ASSERT_EQ(act_rig::g_log, (std::vector<std::string>{"RNC1", "DMA", "OVL"}));
    EXPECT_EQ(s_seen[0].first, 1u) << "the type word of the entry being handled";
    EXPECT_EQ(s_seen[1].first, 16u) << "the transfer's length word, in the same place";
    // The sprite script's load follows the walk.
    EXPECT_EQ(s_seen[2].first, 0u) << "the list's end word";
    EXPECT_EQ(s_seen[2].second, 0x00206300u) << "B of the list's last two-address entry, whole";

    // On the EU restart of the loaded act no list is walked: the entry stub's level index stays.
    port_answer_region(1);
    gv_wr(GV_level_index, 2);
    // The restart needs both the region answer and the act recorded as in place, so a first load
    // and the overlay sprites step come before the call being tested.
    G_Level_LoadAssets_Entry();
    G_Level_LoadOverlaySprites(); // tells the port the act is in place
    mem_w32(0x06097994u, 0xEEEEEEEEu);
    s_seen.clear();
    // The hook set above is still active; logging this routine gives it one point in the restart
    // at which to sample the cells.
    install_table_logging({{0x0603C320u, "InitScreenPos"}});
    G_Level_LoadAssets_Entry();
    act_rig::g_routine_seen = nullptr;
    ASSERT_EQ(s_seen.size(), 1u);
    EXPECT_EQ(s_seen[0].first, 2u) << "the level index, written by the entry stub";
    EXPECT_EQ(mem_r16(0x06097994u), 0xEEEEu) << "the cell's high word is not touched";
}

TEST_F(LevelLoad, ChunkListWithoutEndStopsAtTheDataFileEnd) {
    // Every level's list: type words of an unknown kind up to the end of the data file.
    const u32 list = mem_r32(LEVEL_RECORDS + LEVEL_RECORD_ART_CHUNKS);
    // The fill leaves no zero end word between the list's start and 0x00208000, so only the
    // loader's own bound can end the walk. The message on stderr shows that it did.
    for (u32 a = list; a < 0x00208000u; a += 2) mem_w16(a, 7);
    gv_wr(GV_level_index, 1);
    const std::string err = test_stderr_of([] { G_Level_LoadAssets_Entry(); });
    EXPECT_NE(err.find("art chunk list"), std::string::npos);
}

TEST_F(LevelLoad, EuRestartOfTheLoadedActReadsOnlyItsIniFile) {
    for (int region : {1, 2}) {
        SCOPED_TRACE(region);
        port_answer_region(region);
        gv_wr(GV_level_index, 2);
        G_Level_LoadAssets_Entry();
        G_Level_LoadOverlaySprites(); // tells the port the act is in place
        // The short path depends on this record; without it the counts below would say nothing
        // about a restart.
        ASSERT_EQ(port_level_loaded(), 0x1B);
        // Marks the staging area, so that an act file read there by the second call would replace
        // the marker byte checked below.
        mem_fill(LEVEL_FILE_LOAD, 0xE7, 64);
        static int s_commands;
        s_commands = 0;
        sound_set_command_tap_for_test([](const snd_cmd *) { s_commands++; });
        g_frames = 0;
        G_Level_LoadAssets_Entry();
        sound_set_command_tap_for_test(nullptr);
        EXPECT_EQ(g_frames, 2u) << "only the INI file's load";
        EXPECT_EQ(s_commands, 0) << "no sound set";
        EXPECT_EQ(mem_r8(LEVEL_FILE_LOAD), 0xE7) << "no act file read";
        const std::vector<u8> ini = act_file("LEV1/INI1B.BIN");
        // The INI file is laid out like the start of the MAP file, 0x8000 bytes of height map and
        // then 9014 bytes of object slots, so a restart can put both areas back from one load.
        EXPECT_TRUE(same_as_file(GT_height_map.addr, ini, 0, 0x8000));
        EXPECT_TRUE(same_as_file(GT_obj_slot.addr, ini, 0x8000, 9014));
        EXPECT_EQ(reg_l(0x060A8070u), LEVEL_RECORDS + 42u);
        EXPECT_EQ(xlat_sp(), 0x07800000u);
    }
}

// One background row: what it leaves and the files it copies.
struct bg_case {
    u16 layout;
    u32 anim_dest, anim_length;
    const char *chr; // the file whose start lies in the anim A frames
    u32 chr_bytes;
    u32 anim_b_dest;
    const char *chr_b;
    // total and buildup are compared only when weather is above 0; their zeros in the other rows
    // are not expectations. blend is the expected value of both the blend target and the blend
    // level.
    s32 weather, blend, total, buildup;
    const char *plane;
    const char *underlay;
    u32 frames; // 10 a wait, 2 a load
};
// The frame counts follow from the loads and waits: 0x5B loads CHR5B and SCR5 and waits twice, 2 x
// 2 + 2 x 10 = 24, while 0x6C loads one file and waits once, 2 + 10 = 12.
const bg_case k_bg[] = {
    {0x1A, 0, 0, nullptr, 0, 0, nullptr, 0, 255, 0, 0, nullptr, nullptr, 0},
    {0x2A, 0x25E0C980u, 1024, "LEV2/CHR2A.BIN", 0x2000, 0, nullptr, 1, 128, 7200, 3600,
     "LEV2/SCR2.BIN", nullptr, 14},
    {0x2B, 0x25E0A740u, 1024, "LEV2/CHR2B.BIN", 0x2000, 0, nullptr, 0, 255, 0, 0, "LEV2/SCR2.BIN",
     nullptr, 14},
    {0x2C, 0, 0, nullptr, 0, 0, nullptr, 1, 128, 10800, 7200, "LEV2/SCR2.BIN", nullptr, 2},
    {0x3A, 0x25E0E280u, 1024, "LEV3/CHR3A.BIN", 0x1800, 0, nullptr, 0, 255, 0, 0, nullptr, nullptr,
     2},
    {0x3C, 0x25E05940u, 1024, "LEV3/CHR3C.BIN", 0x1800, 0, nullptr, 0, 255, 0, 0, nullptr, nullptr,
     2},
    {0x4C, 0x25E01040u, 2304, "LEV4/CHR4C.BIN", 0x7800, 0, nullptr, -1, 160, 0, 0, "LEV4/SCR4.BIN",
     nullptr, 14},
    {0x5A, 0x25E0C980u, 2560, "LEV5/CHR5A.BIN", 0x7800, 0, nullptr, 2, 160, 6000000, 6003600,
     "LEV5/SCR5.BIN", nullptr, 14},
    {0x5B, 0x25E06B80u, 1024, "LEV5/CHR5B.BIN", 0x7800, 0, nullptr, 2, 160, 6000000, 6003600,
     "LEV5/SCR5.BIN", nullptr, 24},
    {0x5C, 0, 0, nullptr, 0, 0, nullptr, 2, 160, 6000000, 6003600, "LEV5/SCR5.BIN", nullptr, 12},
    {0x6B, 0x25E15980u, 1024, "LEV6/CHR6B.BIN", 0x7800, 0, nullptr, 0, 255, 0, 0, nullptr, nullptr,
     12},
    {0x6C, 0, 0, nullptr, 0, 0x25E00040u, "LEV6/CHR6CA.BIN", 0, 255, 0, 0, nullptr, nullptr, 12},
    {0x7A, 0x25E0E0C0u, 1024, "LEV7/CHR7A.BIN", 0x7800, 0x25E0E7C0u, "LEV7/CHR7AA.BIN", 0, 255, 0,
     0, nullptr, nullptr, 14},
    {0x7B, 0, 0, nullptr, 0, 0x25E0C9C0u, "LEV7/CHR7BA.BIN", 0, 255, 0, 0, nullptr, nullptr, 2},
    {0x7C, 0, 0, nullptr, 0, 0, nullptr, 0, 255, 0, 0, nullptr, nullptr, 0},
    {0x8A, 0, 0, nullptr, 0, 0, nullptr, -1, 130, 0, 0, "LEV8/SCR8.BIN", "LEV8/UNDERLAY.BIN", 14},
};

TEST_F(LevelLoad, BackgroundRowsLoadAndSetTheirCells) {
    for (const bg_case &c : k_bg) {
        SCOPED_TRACE(testing::Message() << "layout " << act_name(c.layout));
        // The destinations are cleared for each row, so a match must come from this row's own
        // load, and a row without a plane must leave the first long at zero.
        mem_fill(0x25E50000u, 0, 0x10000);
        mem_fill(0x060DA970u, 0, 0x7800);
        mem_fill(0x060DA170u, 0, 0x800);
        gv_wr(GV_weather_total, -5);
        gv_wr(GV_weather_count, -5);
        gv_wr(GV_art_anim_dest, 0);
        gv_wr(GV_art_anim_dest_b, 0);
        gv_wr(GV_map_layout, c.layout);
        g_frames = 0;
        G_Level_LoadBackground();
        EXPECT_EQ(g_frames, c.frames);
        EXPECT_EQ(gv_rd(GV_weather_mode), c.weather);
        EXPECT_EQ(gv_rd(GV_blend_target), c.blend);
        EXPECT_EQ(gv_rd(GV_blend_level), c.blend);
        if (c.weather > 0) {
            EXPECT_EQ(gv_rd(GV_weather_total), c.total);
            EXPECT_EQ(gv_rd(GV_weather_buildup), c.buildup);
            EXPECT_EQ(gv_rd(GV_weather_count), 0);
        }
        EXPECT_EQ(gv_rd(GV_art_anim_dest), c.anim_dest);
        EXPECT_EQ(gv_rd(GV_art_anim_length), c.anim_length);
        EXPECT_EQ(gv_rd(GV_art_anim_dest_b), c.anim_b_dest);
        // Unlike the destinations, the length cells are not cleared before the call. 7C follows
        // 7B, which leaves 128 here, so its expected 0 requires the routine to clear the cell
        // itself.
        EXPECT_EQ(gv_rd(GV_art_anim_length_b), c.chr_b ? 128u : 0u);
        if (c.chr) {
            EXPECT_TRUE(same_as_file(0x060DA970u, act_file(c.chr), 0, c.chr_bytes));
        }
        if (c.chr_b) {
            EXPECT_TRUE(same_as_file(0x060DA170u, act_file(c.chr_b), 0, 0x800));
        }
        if (c.plane) {
            const std::vector<u8> scr = act_file(c.plane);
            EXPECT_TRUE(same_as_file(0x25E50000u, scr, 0x2000, 0x10000));
            const u32 cell = u32(scr[0]) << 8 | scr[1];
            // The cell word at the file's start is widened to a long with a new base: a word of 5
            // gives 5 x 2 + 0x2800 = 0x280A, then 0x0060280A with 0x600000 set. Only the first
            // cell is checked.
            EXPECT_EQ(mem_r32(0x25E68000u), ((cell * 2 + 0x2800) | 0x600000u) & 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(mem_r32(0x25E50000u), 0u);
        }
        if (c.underlay) {
            EXPECT_TRUE(same_as_file(0x25E40000u, act_file(c.underlay), 0x2000, 0x10000));
        }
    }
}

TEST_F(LevelLoad, BackgroundOfTheLoadedActInEuSetsOnlyItsCells) {
    port_answer_region(1);
    // 0x2A covers the weather and the A animation, 0x6C the B animation, so between them both
    // kinds of animation cell are seen to be set without a load.
    for (u16 layout : {u16(0x2A), u16(0x6C)}) {
        gv_wr(GV_map_layout, layout);
        port_set_level_loaded(layout);
        mem_fill(0x25E50000u, 0xE7, 16);
        g_frames = 0;
        G_Level_LoadBackground();
        EXPECT_EQ(g_frames, 0u);
        EXPECT_EQ(mem_r8(0x25E50000u), 0xE7) << "no plane cells copied";
        if (layout == 0x2A) {
            EXPECT_EQ(gv_rd(GV_weather_mode), 1);
            EXPECT_EQ(gv_rd(GV_art_anim_dest), 0x25E0C980u);
            EXPECT_EQ(gv_rd(GV_art_anim_length), 1024u);
        } else {
            EXPECT_EQ(gv_rd(GV_art_anim_dest_b), 0x25E00040u);
            EXPECT_EQ(gv_rd(GV_art_anim_length_b), 128u);
        }
    }
    // The final stage runs its whole row even so.
    gv_wr(GV_map_layout, 0x8A);
    port_set_level_loaded(0x8A);
    g_frames = 0;
    G_Level_LoadBackground();
    EXPECT_EQ(g_frames, 14u);
}

TEST_F(LevelLoad, OverlaySpritesAndPanelArt) {
    struct ovl {
        u16 layout;
        // The offsets count from VRAM_IMAGE. The three files of 0x1B lie end to end: WATER fills
        // 0x20000 up to 0x22000, BRDGESPR goes on to 0x24280, and WATRBLOK starts there.
        std::vector<std::pair<const char *, std::pair<u32, u32>>> files; // name, (at, bytes)
        u32 frames;
    } cases[] = {
        {0x1B,
         {{"OVLSPRS/BRDGESPR.BIN", {0x22000, 0x2280}},
          {"OVLSPRS/WATER.BIN", {0x20000, 0x2000}},
          {"OVLSPRS/WATRBLOK.BIN", {0x24280, 0x3C00}}},
         51},
        {0x2C, {{"OVLSPRS/RAIN.BIN", {0x20000, 0x10C0}}}, 2},
        {0x5A, {{"OVLSPRS/SNOW.BIN", {0x20000, 0x10C0}}}, 2},
        {0x3A, {}, 0},
    };
    for (const ovl &c : cases) {
        SCOPED_TRACE(act_name(c.layout));
        gv_wr(GV_map_layout, c.layout);
        g_frames = 0;
        G_Level_LoadOverlaySprites();
        EXPECT_EQ(g_frames, c.frames);
        for (const auto &f : c.files)
            EXPECT_TRUE(
                same_as_file(VRAM_IMAGE + f.second.first, act_file(f.first), 0, f.second.second))
                << f.first;
    }
    EXPECT_EQ(port_level_loaded(), 0) << "the US release tells the port nothing";

    struct panel {
        u16 layout;
        const char *file;
        // File offset of the act's own 0x300 bytes, which follow the 0x2300 shared ones. The
        // pieces are 0x300 apart by act letter: A at 0x2300, B at 0x2600, C at 0x2900. They land
        // at 0x1C300, right after the shared 0x300 bytes at 0x1C000.
        u32 own;
    } panels[] = {{0x1A, "PANEL/FEHO.BIN", 0x2300},
                  {0x4B, "PANEL/ED.BIN", 0x2600},
                  {0x7C, "PANEL/CY.BIN", 0x2900},
                  {0x8A, "PANEL/LB.BIN", 0x2300}};
    for (const panel &p : panels) {
        SCOPED_TRACE(p.file);
        gv_wr(GV_map_layout, p.layout);
        G_Level_LoadPanelArt();
        const std::vector<u8> f = act_file(p.file);
        EXPECT_TRUE(same_as_file(VRAM_IMAGE + 0x18000, f, 0, 0x2000));
        EXPECT_TRUE(same_as_file(VRAM_IMAGE + 0x1C000, f, 0x2000, 0x300));
        EXPECT_TRUE(same_as_file(VRAM_IMAGE + 0x1C300, f, p.own, 0x300));
    }
}

} // namespace
