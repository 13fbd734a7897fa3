// What the act-loading tests share: the console image with the program's initial data, the
// act disc made by mkgamedisc --acts opened with the file system started and the data files
// loaded and patched as the game's start-up leaves them, the normal game's port answers, and a
// vertical-blank probe that counts frames and sets vblank_done as the game's handler does.
#pragma once

#include "disc/disc.h"
#include "disc/gfs.h"
#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/program/xlat_table.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "game/program/program_restore.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "sound/sound.h"
#include "tests/game/core_test_env.h"
#include "tests/game/port_answers.h"
#include "tests/support/gamedisc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace act_disc {

constexpr u32 VRAM_IMAGE = 0x25C10000u;

inline u32 g_frames;
inline void (*g_frame_extra)(void);
inline void frame_probe(void) {
    g_frames++;
    gv_wr(GV_vblank_done, 1);
    if (g_frame_extra) g_frame_extra();
}

// A whole file of the disc ("LEV1/MAP1A.BIN"); empty when absent.
inline std::vector<u8> act_file(const std::string &path) {
    u32 len = 0;
    u8 *p = disc_read_file(path.c_str(), &len);
    std::vector<u8> out;
    if (p) out.assign(p, p + len);
    std::free(p);
    return out;
}

// 1 when the console bytes at a equal n bytes of the file from offset on.
inline bool same_as_file(u32 a, const std::vector<u8> &file, u32 offset, u32 n) {
    if (offset + n > file.size()) return false;
    return mem_equal(a, file.data() + offset, n) == 1;
}

class ActDisc : public ::testing::Test {
  protected:
    static std::string s_disc, s_problem;
    static void SetUpTestSuite() { s_disc = gamedisc_path({"--acts"}, &s_problem); }
    static void TearDownTestSuite() { disc_close(); }

    void SetUp() override {
        core_test::image_setup();
        if (HasFatalFailure()) return;
        port_answers_reset();
        sound_reset_for_test();
        g_frames = 0;
        g_frame_extra = nullptr;
        platform_set_vblank_in(frame_probe);
        gv_wr(GV_spe_vram, 0x25C00000u);
        gv_wr(GV_vram_image_base, VRAM_IMAGE);
        if (s_disc.empty()) GTEST_SKIP() << s_problem;
        const char *open = disc_image_path();
        if (!open || s_disc != open) {
            ASSERT_TRUE(disc_open(s_disc.c_str()));
        }
        gfs_reset_for_test();
        ASSERT_GT(G_Cd_InitFileSystem(), 0);
        G_Boot_LoadDataFiles();
        G_Level_GfxPtrs_1A();
        G_Level_CommonPtrs();
        G_Kor_InitBufferPtrs();
        G_DataFile_PatchPointers();
        g_frames = 0;
    }
    void TearDown() override {
        platform_set_vblank_in(nullptr);
        frame_reset_for_test();
        platform_set_modes_for_test(0, 0);
        port_calls_reset_for_test();
        port_region_set_release_for_test(0);
        sound_reset_for_test();
        xlat_reset_for_test();
    }
};
inline std::string ActDisc::s_disc, ActDisc::s_problem;

// The disc folder and act name of a layout code ("LEV6", "6A").
inline std::string act_folder(u32 code) {
    return "LEV" + std::to_string(code >> 4);
}
inline std::string act_name(u32 code) {
    char b[12];
    std::snprintf(b, sizeof b, "%X", code);
    return b;
}

} // namespace act_disc
