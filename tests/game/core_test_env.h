// What the game-core tests on a game disc share: the console image with the program's initial
// data, the disc made by mkgamedisc opened with the file system started as the game does, and
// a probe on every vertical blank that counts frames and notes what the loader shows.
#pragma once

#include "disc/disc.h"
#include "disc/gfs.h"
#include "game/runtime/runtime.h"
#include "game/program/xlat_table.h"
#include "host/frame.h"
#include "game/program/program_restore.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "game/records/gvars.h"
#include "tests/support/gamedisc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core_test {

constexpr u32 SPE = 0x05C00000u;

// What each vertical blank saw.
struct blank {
    u32 loading_file;
};
inline std::vector<blank> g_blanks;
inline void (*g_blank_extra)(void);
inline void probe(void) {
    g_blanks.push_back({mem_r32(GV_loading_file.addr)});
    if (g_blank_extra) g_blank_extra();
}

// A console text written at a fixed scratch place; its address.
inline u32 text(const char *s, u32 slot = 0) {
    u32 a = 0x060F0000u + 0x40 * slot;
    mem_write_str(a, s);
    return a;
}

// The console image with the program's initial data and the game's call table installed, the
// game stack reset, the frames on the test's modes and the warnings forgotten: where a run of
// the game's code on a fresh image starts.
inline void image_setup(void) {
    ASSERT_EQ(mem_init(), 1);
    mem_reset_for_test();
    ASSERT_EQ(init_data_restore(), 1);
    xlat_reset_for_test();
    xlat_install_game_table();
    xlat_reset_stack();
    frame_reset_for_test();
    platform_set_modes_for_test(1, 1);
    v3d_warn_reset();
}

class CoreDisc : public ::testing::Test {
  protected:
    static std::string s_disc, s_problem;
    static void SetUpTestSuite() { s_disc = gamedisc_path({}, &s_problem); }
    static void TearDownTestSuite() { disc_close(); }

    void SetUp() override {
        image_setup();
        if (HasFatalFailure()) return;
        g_blanks.clear();
        g_blank_extra = nullptr;
        platform_set_vblank_in(probe);
        mem_w32(GV_spe_vram.addr, 0x25C00000u);
        mem_w32(GV_vram_image_base.addr, 0x25C10000u);
        mem_w32(GV_spe_cmd_count.addr, 2);
        if (s_disc.empty()) GTEST_SKIP() << s_problem;
        ASSERT_TRUE(disc_image_path() || disc_open(s_disc.c_str()));
        gfs_reset_for_test();
        ASSERT_GT(G_Cd_InitFileSystem(), 0);
    }
    void TearDown() override {
        platform_set_vblank_in(nullptr);
        frame_reset_for_test();
        platform_set_modes_for_test(0, 0);
        xlat_reset_for_test();
    }
    u32 frames() { return static_cast<u32>(g_blanks.size()); }
};
inline std::string CoreDisc::s_disc, CoreDisc::s_problem;

} // namespace core_test
