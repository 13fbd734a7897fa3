// The title menu's test rig: a synthetic cartridge from the menu kit, the driver commands and
// the port's menu calls recorded, the picture source called as the look's frame would.
#pragma once

#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"
#include "game/port_state/save_menu_view.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel_up_calls.h"
#include "tests/support/pel_menu_kit.h"
#include "video/render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace menu_rig {

// Surrounds the menu with recorders and fixed answers, so a test can drive it and compare what it
// asked for. Operations go in through pel_port_menu, sounds come back as words in g_sent and hint
// operations as digits in g_hints, and picture() draws into g_pic. Tests fill g_view to choose
// what the save page sees. SetUp installs no cartridge, so a test installs one before open() if it
// needs a picture.
inline u32 g_pic[704 * 224];
inline std::string g_sent;
inline std::string g_hints;
inline save_menu_view g_view;

inline void record_command(int cmd) {
    g_sent += "c" + std::to_string(cmd) + " ";
}
inline void record_jingle(int cmd) {
    g_sent += "j" + std::to_string(cmd) + " ";
}
inline void hint(int op) {
    g_hints += std::to_string(op);
}
inline int view_get(save_menu_view *out) {
    *out = g_view;
    return 1;
}
// Gives fixed slide ends by direction; the -172 for which 0 is the page position at which the
// operations test expects a slide's starting sound.
inline int slide(int which, int direction) {
    if (which == 0) return direction < 0 ? 0 : -172;
    if (which == 1) return direction < 0 ? 260 : 2;
    return direction;
}

inline const pel_vdp *vdp(void) {
    return pel_menu_vdp_for_test();
}

class MenuRig : public ::testing::Test {
  protected:
    settings_rec rec;
    pel_menu_kit_opts opts;
    void install(void) {
        pel_rom_reset_for_test();
        ASSERT_TRUE(pel_cart_install(pel_menu_kit_image(opts)));
    }
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        platform_set_modes_for_test(1, 1);
        pel_menu_reset_for_test();
        pel_front_reset_for_test();
        unsetenv("V3D_STATIC");
        unsetenv("V3D_STATIC_VERIFY");
        g_sent.clear();
        g_hints.clear();
        std::memset(&g_view, 0, sizeof g_view);
        pel_front_set_audio_for_test(record_command, record_jingle);
        // Reset before the three entries are set, as the other order would drop them.
        pel_up_calls_reset_for_test();
        g_pel_up_calls.pel_up_menu_hint_frame = hint;
        g_pel_up_calls.pel_up_save_menu_view = view_get;
        g_pel_up_calls.pel_up_save_menu_slide = slide;
        pel_front_set_width_for_test(320);
        settings_defaults(&rec);
        // With this setting off the menu queues no sounds and g_sent would stay empty.
        rec.pelmora_sfx = 1;
        settings_set_live_for_test(&rec);
        r_set_act_view(0);
        v3d_warn_reset();
        // The menu's tests hold it to its stored plan; plans made from the picture are tested
        // on their own.
        pel_menu_set_planning_for_test(0);
    }
    void TearDown() override {
        // SetUp turned planning off outside this object, so it must be turned on again for later
        // tests.
        pel_menu_set_planning_for_test(1);
        pel_front_set_audio_for_test(nullptr, nullptr);
        pel_up_calls_reset_for_test();
        pel_menu_reset_for_test();
        pel_front_reset_for_test();
        pel_rom_reset_for_test();
        settings_reset_for_test();
        r_set_act_view(0);
        unsetenv("V3D_STATIC");
        unsetenv("V3D_STATIC_VERIFY");
    }
    void open(void) { pel_port_menu(0, 0, 0, 0); }
    int picture(int draw = 1) {
        // Cleared so that a size read afterwards can only come from this call.
        w = h = 0;
        return pel_menu_picture(g_pic, &w, &h, 1.0f, draw);
    }
    pel_menu_mirror mirror(void) {
        pel_menu_mirror m;
        pel_menu_mirror_for_test(&m);
        return m;
    }
    int w = 0, h = 0;
};

} // namespace menu_rig
