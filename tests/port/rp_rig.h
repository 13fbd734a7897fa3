// What the extended edition's rule and super-form tests share: a fresh image with the port's
// hooks (the world kit's), the edition on, off or in the attract demo, the player record's
// words, and a signed-byte sine table of 2048 steps a turn.
#pragma once

#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "game/records/player_rec.h"
#include "host/regs.h"
#include "port/port.h"
#include "port/port_local.h"
#include "tests/support/world_kit.h"

#include <cmath>
#include <string>

namespace rp_rig {

constexpr u32 P = GT_player_rec.addr;
constexpr u32 SINE = 0x00260000u; // the rig's sine bytes (2048 + 512 of them)

// Headless, with the options holding only "savedir" for a folder of the test's own (the
// texts live in the record, as the options want).
struct savedir_args {
    std::string arg;
    char *argv[3] = {};
};
inline void use_savedir(savedir_args &a, const std::string &folder) {
    platform_set_modes_for_test(1, 0);
    a.arg = "--savedir=" + folder;
    a.argv[0] = const_cast<char *>("brisvane");
    a.argv[1] = a.arg.data();
    options_set_args(2, a.argv);
}

// The modes every hook is tried in: the edition, the normal game, the edition's attract demo.
enum mode { ON, OFF, DEMO };
inline const char *mode_name(mode m) {
    return m == ON ? "on" : m == OFF ? "off" : "demo";
}

// The sine byte of step i (2048 a turn) as the rig writes it.
inline s8 sine_byte(u32 i) {
    return static_cast<s8>(std::lround(127.0 * std::sin(static_cast<double>(i) * M_PI / 1024.0)));
}

// A fresh image in mode m, the hook state reset by a player set-up, the sine table in place.
inline void reset(mode m, u32 seed = 1) {
    wk_reset(seed);
    options_reset_for_test();
    rp_reset_for_test();
    if (m != OFF) rp_set_game(1);
    if (m == DEMO) gv_wr(GV_demo_mode, 1);
    for (u32 i = 0; i < 2048 + 512; i++) mem_w8(SINE + i, static_cast<u8>(sine_byte(i)));
    gv_wr(GV_sine_table_ptr, SINE);
    rp_act_start(0);
    port_rp_player_init();
}

inline u16 sound_a(void) {
    return mem_r16(GT_sound_request.addr);
}
inline u16 sound_b(void) {
    return mem_r16(GT_sound_request.addr + 2);
}

// The kit's hero has 12 frames; the super form's animation shows frames 278 and 292 to 299.
// A frame table of 1024 frames in front of the kit's records, frame f drawn as the kit's frame
// f mod 12, is put in its place.
constexpr u32 WIDE_FRAMES = 0x0022C000u;
inline void hero_frames_wide(void) {
    const u32 kit = gv_rd(GV_player_art_ptr);
    for (u32 f = 0; f < 1024; f++) {
        const u32 e = mem_r32(kit + 4 * (f % WK_HERO_FRAME_COUNT));
        const u32 record = kit + (e & 0x00FFFFFFu);
        mem_w32(WIDE_FRAMES + 4 * f, (e & 0xFF000000u) | (record - WIDE_FRAMES));
    }
    gv_wr(GV_player_art_ptr, WIDE_FRAMES);
}

} // namespace rp_rig
