// The disc loader on a disc made by mkgamedisc: directory switching, the frames a load takes
// and the loading flag at each of them, the early returns; the boot loads (random table, data
// images, the art file's copy list and its kept copy) and the restore from the kept copy; an
// art file with a bad copy list stays bounded.
#include "tests/game/act_disc.h"
#include "tests/game/core_test_env.h"
#include "tests/support/fuzz_seed.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/subprocess.h"

#include "game/world/world.h"
#include "game/records/gvars.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using namespace core_test;

constexpr u32 SUB_TABLE_ENTRIES = 0x0608E178u;

using CdLoad = CoreDisc;

u32 be32(const std::string &s, size_t at) {
    return u32(u8(s[at])) << 24 | u32(u8(s[at + 1])) << 16 | u32(u8(s[at + 2])) << 8 |
           u8(s[at + 3]);
}

TEST_F(CdLoad, TwoFramesALoadWithTheFlagUpOnlyForTheFirst) {
    u32 data = text("DATA", 0), pal = text("PALETTE.BIN", 1);
    EXPECT_EQ(G_Cd_LoadFile(data, pal, 0x002E0000u), 0x002E0000);
    ASSERT_EQ(frames(), 2u);
    EXPECT_EQ(g_blanks[0].loading_file, 1u);
    EXPECT_EQ(g_blanks[1].loading_file, 0u);
    EXPECT_EQ(mem_r32(GV_cd_in_subdir.addr), 1u);
    std::string want = gamedisc_file("DATA/PALETTE.BIN");
    EXPECT_TRUE(mem_equal(0x002E0000u, want.data(), static_cast<u32>(want.size())));
    EXPECT_EQ(G_Cd_LoadFileThunk(data, pal, 0x002F0000u), 0x002F0000);
    EXPECT_EQ(G_Cd_LoadToLowRam(data, pal), 0x00200000);
    EXPECT_TRUE(mem_equal(0x00200000u, want.data(), static_cast<u32>(want.size())));
    EXPECT_EQ(frames(), 6u);
}

TEST_F(CdLoad, EveryEarlyReturnClearsTheFlagAndTakesOneFrame) {
    u32 data = text("DATA", 0), pal = text("PALETTE.BIN", 1), none = text("NONE.BIN", 2);
    testing::internal::CaptureStderr();
    // A name not found: the file system's negative error, warned once per file.
    EXPECT_LT(G_Cd_LoadFile(data, none, 0x002E0000u), 0);
    EXPECT_EQ(mem_r32(GV_loading_file.addr), 0u);
    EXPECT_LT(G_Cd_LoadFile(data, none, 0x002E0000u), 0);
    // A destination of 0.
    EXPECT_EQ(G_Cd_LoadFile(data, pal, 0), 0);
    EXPECT_EQ(mem_r32(GV_loading_file.addr), 0u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "warning: game: DATA/NONE.BIN is not on the disc (not loaded)\n");
    ASSERT_EQ(frames(), 3u);
    for (const blank &b : g_blanks) EXPECT_EQ(b.loading_file, 1u);
}

TEST_F(CdLoad, RootAndNamedDirectoriesSwitch) {
    u32 data = text("DATA", 0), root = text("", 1), random = text("RANDOM.BIN", 2);
    EXPECT_EQ(G_Cd_LoadFile(data, random, 0x00200000u), 0x00200000);
    EXPECT_EQ(mem_r32(GV_cd_in_subdir.addr), 1u);
    // A second load from DATA reads the directory again: its table is filled anew.
    mem_fill(SUB_TABLE_ENTRIES, 0xEE, 24 * 4);
    EXPECT_EQ(G_Cd_LoadFile(data, random, 0x00200000u), 0x00200000);
    EXPECT_NE(mem_r32(SUB_TABLE_ENTRIES), 0xEEEEEEEEu);
    // From the root the name is looked up in the root table, where DATA's files are not.
    EXPECT_EQ(G_Cd_LoadFile(root, random, 0x00200000u), GFS_ERR_NOTFOUND);
    EXPECT_EQ(mem_r32(GV_cd_in_subdir.addr), 0u);
    // A directory is found from the root again.
    EXPECT_GE(GFS_NameToId(text("PICTURES", 3)), 0);
    EXPECT_EQ(G_Cd_LoadFile(data, random, 0x00200000u), 0x00200000);
    EXPECT_EQ(mem_r32(GV_cd_in_subdir.addr), 1u);
}

TEST_F(CdLoad, ALoadStopsAtTheEndOfItsRegion) {
    // The 32 KiB random file loaded 8 KiB below the top of low work RAM: only what fits.
    u32 data = text("DATA", 0), random = text("RANDOM.BIN", 1);
    const u32 at = 0x002FE000u;
    mem_fill(0x00300000u, 0x77, 16);
    testing::internal::CaptureStderr();
    EXPECT_EQ(G_Cd_LoadFile(data, random, at), static_cast<s32>(at));
    G_Cd_LoadFile(data, random, at);
    std::string err = testing::internal::GetCapturedStderr();
    std::string want = gamedisc_file("DATA/RANDOM.BIN");
    EXPECT_TRUE(mem_equal(at, want.data(), 0x2000));
    EXPECT_EQ(mem_r8(0x00300000u), 0x77) << "written past low work RAM";
    EXPECT_EQ(err, "warning: game: DATA/RANDOM.BIN (32768 bytes) is cut to the 8192 bytes left at "
                   "0x002FE000\n");
}

TEST_F(CdLoad, Data2PartsByNumber) {
    testing::internal::CaptureStderr();
    G_Cd_LoadData2Part(15); // nothing, not even a frame
    EXPECT_EQ(frames(), 0u);
    G_Cd_LoadData2Part(14);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "warning: game: DATA/DATA2.015 is not on the disc (not loaded)\n");
    EXPECT_EQ(frames(), 1u);
}

// The art file's copy list as the test reads it.
struct copy_entry {
    u32 source, length, offset;
};
std::vector<copy_entry> copy_list(const std::string &file) {
    std::vector<copy_entry> l;
    for (size_t at = 0; at + 12 <= file.size(); at += 12) {
        copy_entry e = {be32(file, at), be32(file, at + 4), be32(file, at + 8)};
        if (!e.source) break;
        l.push_back(e);
    }
    return l;
}

TEST_F(CdLoad, BootLoadsAndTheRestoreFromTheKeptCopy) {
    mem_fill(0x060E2170u + 0x4000, 0x33, 4);
    G_Boot_LoadDataFiles();
    EXPECT_EQ(frames(), 5u * 15 + 5 * 2);
    std::string random = gamedisc_file("DATA/RANDOM.BIN"),
                datafile = gamedisc_file("DATA/DATAFILE.BIN"),
                data2 = gamedisc_file("DATA/DATA2.BIN"), vram = gamedisc_file("DATA/VRAM.BIN");
    ASSERT_GT(random.size(), 0x4000u);
    // The random table holds the first 16 KiB; DATAFILE.BIN has replaced the file in low RAM.
    EXPECT_TRUE(mem_equal(0x060E2170u, random.data(), 0x4000));
    EXPECT_EQ(mem_r8(0x060E2170u + 0x4000), 0x33);
    EXPECT_TRUE(mem_equal(0x00200000u, datafile.data(), 0x8000));
    EXPECT_TRUE(mem_equal(0x00208000u, data2.data(), static_cast<u32>(data2.size())));
    EXPECT_TRUE(mem_equal(0x060AC600u, vram.data(), static_cast<u32>(vram.size())));
    EXPECT_EQ(mem_r32(0x0608A03Cu), 0x060AC644u); // the work buffers inside the kept copy

    std::vector<copy_entry> list = copy_list(vram);
    ASSERT_GE(list.size(), 2u);
    for (const copy_entry &e : list) {
        u32 from = e.source - 0x00270000u;
        EXPECT_TRUE(mem_equal(0x05C10000u + e.offset, vram.data() + from, e.length)) << e.offset;
    }
    // The restore puts back every entry but the first.
    mem_fill(SPE, 0, 0x80000);
    G_Vram_Restore();
    const copy_entry &first = list[0];
    for (u32 i = 0; i < first.length; i += 64) EXPECT_EQ(mem_r8(0x05C10000u + first.offset + i), 0);
    for (size_t k = 1; k < list.size(); k++) {
        const copy_entry &e = list[k];
        EXPECT_TRUE(
            mem_equal(0x05C10000u + e.offset, vram.data() + (e.source - 0x00270000u), e.length))
            << k;
    }
    // A kept copy whose first source is 0 restores nothing.
    mem_fill(SPE, 0, 0x80000);
    mem_w32(0x060AC600u, 0);
    G_Vram_Restore();
    EXPECT_EQ(mem_r32(0x05C10000u + list[1].offset), 0u);
}

// An art file whose list has no end, a copy of length 0xFFFFFFFF and one past sprite VRAM.
std::string bad_vram_file() {
    std::string f(0xBC0, 0);
    auto put = [&f](size_t at, u32 v) {
        for (int i = 0; i < 4; i++) f[at + size_t(i)] = char(v >> (24 - 8 * i));
    };
    put(0, 0x00270100u);
    put(4, 0xFFFFFFFFu);
    put(8, 0x60000u); // sprite VRAM 0x70000: cut at its end
    put(12, 0x00270000u);
    put(16, 0x100u);
    put(20, 0x80000u); // sprite VRAM + 0x90000: outside, skipped
    for (u32 k = 2; k < 0xBC0 / 12; k++) {
        put(12 * k, 0x00270000u);
        put(12 * k + 4, 4);
        put(12 * k + 8, 0x100u + 4 * k);
    }
    for (size_t i = 3000; i < f.size(); i++) f[i] = char(0x55);
    return f;
}

TEST(CdLoadBad, ACopyListFromTheDiscStaysInsideItsRoomAndSpriteVram) {
    std::string dir = BV_BINARY_DIR "/test-discs";
    std::filesystem::create_directories(dir);
    std::string file = dir + "/bad-vram.bin";
    {
        std::ofstream o(file, std::ios::binary);
        std::string b = bad_vram_file();
        o.write(b.data(), std::streamsize(b.size()));
    }
    std::string problem;
    std::string chd = gamedisc_path({"--tracks", "0", "--vram", file}, &problem);
    if (chd.empty()) GTEST_SKIP() << problem;
    ASSERT_EQ(mem_init(), 1);
    mem_reset_for_test();
    ASSERT_EQ(init_data_restore(), 1);
    xlat_reset_for_test();
    xlat_install_game_table();
    frame_reset_for_test();
    platform_set_modes_for_test(1, 1);
    v3d_warn_reset();
    mem_w32(GV_spe_vram.addr, 0x25C00000u);
    mem_w32(GV_vram_image_base.addr, 0x25C10000u);
    disc_close();
    ASSERT_EQ(disc_open(chd.c_str()), 1);
    gfs_reset_for_test();
    ASSERT_GT(G_Cd_InitFileSystem(), 0);

    testing::internal::CaptureStderr();
    G_Boot_LoadDataFiles();
    std::string err = testing::internal::GetCapturedStderr();
    disc_close();
    platform_set_modes_for_test(0, 0);

    // The long copy ends with sprite VRAM; nothing lands beyond it.
    EXPECT_EQ(mem_r8(SPE + 0x7FFFF), mem_r8(0x00270100u + 0xFFFF));
    for (u32 a = 0x05C80000u; a < 0x05CA0000u; a += 4) ASSERT_EQ(mem_r32(a), 0u) << std::hex << a;
    // The last entry that fits in the list's room was applied; the bytes after it are no entry.
    EXPECT_EQ(mem_r32(0x05C10000u + 0x100 + 4 * 249), 0x00270100u);
    EXPECT_NE(err.find("warning: game: VRAM.BIN copies 4294967295 bytes to 0x05C70000, past "
                       "sprite VRAM (cut)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("warning: game: VRAM.BIN copies to 0x05C90000, outside sprite VRAM "
                       "(skipped)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("warning: game: VRAM.BIN's copy list has no end in its 250 entries\n"),
              std::string::npos)
        << err;
    // Each warned once, though both the boot and the restore walked the list.
    EXPECT_EQ(err.find("(cut)"), err.rfind("(cut)"));
    EXPECT_EQ(err.find("has no end"), err.rfind("has no end"));
}

using ActFiles = act_disc::ActDisc;

// Each act's MAP, OVL and GFX files load whole at the act files' load address, as the disc's
// own reader reads them, with zeros to the end of the last sector. The files are the first
// inputs of the act-load fuzz target (level index, file kind, the file's bytes).
TEST_F(ActFiles, LoadWholeAtTheLoadAddress) {
    static const char *const k_kind[] = {"MAP", "OVL", "GFX"};
    int seen = 0;
    for (u32 level = 0; level < GT_act_table.count; level++) {
        const u32 layout = mem_r8(GT_act_table.addr + level);
        if (layout < 1 || layout > LEVEL_LAYOUTS) continue;
        const std::string folder = "LEV" + std::to_string((layout - 1) / 3 + 1);
        for (u32 k = 0; k < 3; k++) {
            const std::string name =
                std::string(k_kind[k]) + folder[3] + char('A' + (layout - 1) % 3) + ".BIN";
            const std::vector<u8> file = act_disc::act_file(folder + "/" + name);
            if (file.empty()) continue;
            const u32 names = 0x060C0000u;
            mem_write(names, folder.c_str(), u32(folder.size() + 1));
            mem_write(names + 8, name.c_str(), u32(name.size() + 1));
            const u32 whole = u32((file.size() + 2047) / 2048 * 2048);
            mem_fill(LEVEL_FILE_LOAD, 0xA5, whole);
            test_stderr_of([&] {
                EXPECT_EQ(G_Cd_LoadFile(names, names + 8, LEVEL_FILE_LOAD), s32(LEVEL_FILE_LOAD));
            });
            EXPECT_TRUE(act_disc::same_as_file(LEVEL_FILE_LOAD, file, 0, u32(file.size()))) << name;
            for (u32 i = u32(file.size()); i < whole; i++)
                ASSERT_EQ(mem_r8(LEVEL_FILE_LOAD + i), 0u) << name << " byte " << i;
            std::vector<u8> seed = {u8(level), u8(k)};
            seed.insert(seed.end(), file.begin(), file.end());
            fuzz_seed_write("act_load", name, seed, 1 << 20);
            seen++;
        }
    }
    EXPECT_GT(seen, 0) << "no act file on the act disc";
}

// An act disc whose LEV1/OVL1B.BIN (act 1B's sprite script file) is empty.
class EmptyActFile : public act_disc::ActDisc {
  protected:
    static inline std::unique_ptr<scratch_dir> s_act;
    static void SetUpTestSuite() {
        s_act = std::make_unique<scratch_dir>("empty-act");
        std::filesystem::create_directories(*s_act / "act/LEV1");
        if (!write_text_file(*s_act / "act/LEV1/OVL1B.BIN", "")) {
            s_problem = "the act folder could not be written";
            return;
        }
        s_disc = gamedisc_path({"--act", *s_act / "act"}, &s_problem);
    }
    static void TearDownTestSuite() {
        disc_close();
        s_act.reset();
    }
};

// An empty act file reads as zeros, not as what the act's map file left where it lands: the
// script part it installs is empty, so neither the load nor a frame's sprite programs walk
// anything of it (the map file's bytes once read as a script part of 1.9 GB, whose art list
// took seconds to walk in the act's loading frame).
TEST_F(EmptyActFile, ReadsAsZerosAndFeedsNoStaleScript) {
    ASSERT_TRUE(act_disc::act_file("LEV1/OVL1B.BIN").empty());
    ASSERT_FALSE(act_disc::act_file("LEV1/MAP1B.BIN").empty());
    gv_wr(GV_level_index, 2);
    const sprscript_work at_start = sprscript_work_for_test();
    const std::string err = test_stderr_of([] { G_Level_LoadAssets_Entry(); });
    ASSERT_EQ(gv_rd(GV_map_layout), 0x1Bu);
    EXPECT_NE(err.find("game: LEV1/OVL1B.BIN is empty (read as zeros)\n"), std::string::npos)
        << err;
    const sprscript_work loaded = sprscript_work_for_test();
    EXPECT_EQ(loaded.pairs - at_start.pairs, 0u) << "no art block of the file";
    EXPECT_EQ(loaded.art_bytes - at_start.art_bytes, 0u);
    // A frame's three lists.
    test_stderr_of([] {
        G_SprScript_RunList(2);
        G_SprScript_RunList(3);
        G_SprScript_RunList(5);
    });
    EXPECT_EQ(sprscript_work_for_test().words - loaded.words, 0u);
}

// The bytes a load does not fill up to the end of its last sector read as zeros: a file of the
// disc fills whole sectors itself; an empty one leaves one sector cleared.
TEST_F(EmptyActFile, AnEmptyFileLeavesOneSectorOfZeros) {
    const u32 names = 0x060C0000u;
    mem_write(names, "LEV1", 5);
    mem_write(names + 8, "OVL1B.BIN", 10);
    mem_fill(LEVEL_FILE_LOAD, 0xA5, 3 * 2048);
    const std::string err = test_stderr_of(
        [&] { EXPECT_EQ(G_Cd_LoadFile(names, names + 8, LEVEL_FILE_LOAD), s32(LEVEL_FILE_LOAD)); });
    std::vector<u8> zeros(2048, 0);
    EXPECT_EQ(mem_equal(LEVEL_FILE_LOAD, zeros.data(), 2048), 1);
    EXPECT_EQ(mem_r8(LEVEL_FILE_LOAD + 2048), 0xA5) << "only the sector it would have filled";
    // A file that is not empty: exactly its sectors, its own bytes up to their end.
    mem_write(names + 8, "MAP1B.BIN", 10);
    const std::vector<u8> map = act_disc::act_file("LEV1/MAP1B.BIN");
    const u32 sectors = u32((map.size() + 2047) / 2048);
    mem_fill(LEVEL_FILE_LOAD, 0xA5, sectors * 2048 + 16);
    test_stderr_of([&] { G_Cd_LoadFile(names, names + 8, LEVEL_FILE_LOAD); });
    EXPECT_TRUE(act_disc::same_as_file(LEVEL_FILE_LOAD, map, 0, u32(map.size())));
    EXPECT_EQ(mem_r8(LEVEL_FILE_LOAD + sectors * 2048), 0xA5);
    EXPECT_EQ(err.find("MAP1B"), std::string::npos);
}

} // namespace
