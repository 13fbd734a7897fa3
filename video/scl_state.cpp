// The staged and live background-chip records and the resets of the staged one.
#include "video/bge_local.h"
#include "video/scl.h"

#include <cstring>

// Owns both records and puts the staged one, g_rklib, into its starting state. The two resets
// share scl_priority_init and screen_defaults but end differently. r_klib_reset clears the whole
// record and leaves latch and groups at 0, while SCL_BgeInit resets chosen fields and leaves its
// changes marked in both.
bge_live g_rlive;
bge_klib g_rklib;

void scl_mark_latch(void) {
    // Only 0 is raised, so any other latch value survives.
    if (g_rklib.latch == 0) g_rklib.latch = 1;
}

namespace {

// The screen state both resets start from: 320 x 224, 1024 RGB888 colours, steps 1.0.
void screen_defaults(void) {
    g_rklib.width = 320;
    g_rklib.height = 224;
    g_rklib.cram_mode = 2;
    // Just the steps are set here; both callers clear the other screen fields beforehand.
    for (bge_screen &s : g_rklib.screen) {
        s.step_x = 0x10000;
        s.step_y = 0x10000;
    }
}

} // namespace

void scl_priority_init(void) {
    bge_klib &k = g_rklib;
    // ORed in, so groups already raised stay raised.
    k.groups |= 0xFC;
    k.sprite_type = 7;
    k.sprite_rgb = 1;
    k.sprite_window = 0;
    k.sprite_cc_cond = 3;
    k.sprite_cc_num = 0;
    k.cc_enable = 0;
    k.cc_ratio_mode = 0;
    k.cc_add_mode = 1;
    std::memset(k.special_cc, 0, sizeof k.special_cc);
    std::memset(k.cram_offset, 0, sizeof k.cram_offset);
    std::memset(k.special_prio, 0, sizeof k.special_prio);
    k.shadow_enable = 0;
    std::memset(k.sprite_prio, 0, sizeof k.sprite_prio);
    static const u8 screen_prio[5] = {3, 2, 1, 0, 4};
    // The copy length comes from the destination, so the table must keep one entry per screen
    // register, NBG0-NBG3 and then RBG0.
    std::memcpy(k.screen_prio, screen_prio, sizeof k.screen_prio);
    std::memset(k.sprite_ratio, 0, sizeof k.sprite_ratio);
    std::memset(k.screen_ratio, 0, sizeof k.screen_ratio);
    k.line_ratio = 0;
    k.back_ratio = 0;
    k.offset_select = 0;
    std::memset(k.offset_a, 0, sizeof k.offset_a);
    std::memset(k.offset_b, 0, sizeof k.offset_b);
    // Drops every colour RAM claim, so SCL_AllocColRam starts again from the first block.
    std::memset(k.block_owner, 0, sizeof k.block_owner);
    k.whole_owner = 0;
}

void r_klib_reset(void) {
    g_rklib = bge_klib{};
    g_rklib.change_requested = 0;
    g_rklib.stored_width = 320;
    g_rklib.stored_height = 224;
    g_rklib.erase_flag = 1;
    scl_priority_init();
    screen_defaults();
    g_rklib.latch = 0;
    // Must come after scl_priority_init, which raises group bits.
    g_rklib.groups = 0;
}

void SCL_BgeInit(void) {
    bge_klib &k = g_rklib;
    k.change_mode = 0;
    k.change_requested = 0;
    k.erase_flag = 1;
    k.interval = 0;
    k.blank_count = 0;
    k.pending_change = 0;
    scl_priority_init();
    // The screen state: width through the per-line back flag.
    k.width = 0;
    k.height = 0;
    k.interlace = 0;
    k.cram_mode = 0;
    for (bge_screen &s : k.screen) s = bge_screen{};
    for (rot_params &r : k.rot) r = rot_params{};
    k.back_addr = 0;
    k.back_per_line = 0;
    // Has to follow the clearing above, or width, height, cram_mode and the steps would end at
    // their cleared values. stored_width and stored_height keep what the last display mode call
    // left.
    screen_defaults();
    scl_mark_latch();
}
