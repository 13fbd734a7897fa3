// What the tests of one act frame share: a zeroed console image with the game's table of
// routines, the normal game's port answers, and one call log that the stand-ins, chosen port
// hooks and chosen routines of the table write their names into.
#pragma once

#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/program/xlat_table.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/regs.h"
#include "host/xlat.h"

#include "tests/game/port_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace act_rig {

inline std::vector<std::string> g_log;
inline void log_name(const char *name) {
    g_log.emplace_back(name);
}

// A table routine replaced by one that logs its name (at most 8 at a time).
struct logged_routine {
    u32 addr;
    const char *name;
};
inline const char *g_routine_names[8];
// Called after a logged routine's name is logged (to look at its register cells, say).
inline void (*g_routine_seen)(const char *name);
template <int K>
void logged(void) {
    log_name(g_routine_names[K]);
    if (g_routine_seen) g_routine_seen(g_routine_names[K]);
}
inline xlat_host_fn const k_logged_fns[8] = {logged<0>, logged<1>, logged<2>, logged<3>,
                                             logged<4>, logged<5>, logged<6>, logged<7>};

// The game's table with the given routines logging instead of running.
inline void install_table_logging(std::initializer_list<logged_routine> routines) {
    static std::vector<xlat_entry> table;
    table.assign(g_xlat_game_table, g_xlat_game_table + g_xlat_game_table_count);
    int k = 0;
    for (const logged_routine &r : routines) {
        g_routine_names[k] = r.name;
        for (xlat_entry &e : table)
            if (e.addr == r.addr) e = {r.addr, k_logged_fns[k], nullptr};
        k++;
    }
    xlat_set_table(table.data(), static_cast<u32>(table.size()));
}

// Every vertical blank counts and sets vblank_done, as the game's handler does.
inline u32 g_blanks;
inline void blank_sets_done(void) {
    g_blanks++;
    gv_wr(GV_vblank_done, 1);
}

class ActRig : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        v3d_warn_reset();
        xlat_reset_for_test();
        xlat_install_game_table();
        xlat_reset_stack();
        port_answers_reset();
        g_log.clear();
        g_routine_seen = nullptr;
        frame_reset_for_test();
        platform_set_modes_for_test(1, 1);
        g_blanks = 0;
        platform_set_vblank_in(blank_sets_done);
    }
    void TearDown() override {
        platform_set_vblank_in(nullptr);
        frame_reset_for_test();
        platform_set_modes_for_test(0, 0);
        port_calls_reset_for_test();
        port_region_set_release_for_test(0);
        xlat_reset_for_test();
    }
};

} // namespace act_rig
