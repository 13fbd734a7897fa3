// The boot logos, the hand-over of a movie to the runner, and the loading and level choice of
// the five attract demos.
#include "game/runtime/runtime.h"
#include "game/program/program.h"

#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/hub.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/xlat.h"

namespace {

// Shows full-screen pictures in a timed, skippable loop, passes a movie number to the runner
// through fixed memory cells, and sets up recorded-input demos. The demo load fills the stream
// pointers and clears the demo mode. The level choice acts only once that mode is set again, and
// it needs those pointers and the loaded file in place.
constexpr u32 STR_QUORLOGO = 0x0606E2C0u; // "QUORLOGO.PIC"
constexpr u32 STR_PWLOGO = 0x0606E2D0u;   // "PWLOGO.PIC"
constexpr u32 STR_TRUEMOT = 0x0606E2DCu;  // "TRUEMOT.PIC"
constexpr u32 STR_DEMO_BIN = 0x06038F60u; // "DEMO.BIN"
constexpr u32 STR_DATA = 0x06038F6Cu;     // "DATA"

constexpr u32 LOGO_FRAMES = 240;
constexpr u32 LOGO_LOCKED = 120; // Start is ignored for these first frames
// Active low: the bit reads 0 while Start is held.
constexpr u8 JOYPAD_START = 0x80;

constexpr u32 DEMO_LOAD = 0x06097210u;
constexpr u32 DEMO_STREAM_STARTS[5] = {0x06097210u, 0x0609735Cu, 0x06097524u, 0x06097742u,
                                       0x060978D8u};

struct demo_start {
    u16 level;
    u16 section;
    u32 position;
};
// The section is a byte offset into the act's start records of three words each, so 6 picks the
// second record and 0 the first.
constexpr demo_start DEMO_STARTS[5] = {{1, 0, 2}, {6, 6, 0}, {9, 0, 2}, {4, 6, 0}, {14, 0, 0}};
constexpr u32 DEMO_PATCHED = 3;

void show_logo(void) {
    for (u32 i = 0; i < LOGO_FRAMES; i++) {
        // Tested before drawing, so a held Start ends the logo after 120 drawn frames at the
        // earliest.
        if (i >= LOGO_LOCKED && !(mem_r8(GV_pad_joypad.addr + 3) & JOYPAD_START)) break;
        gv_wr(GV_spe_cmd_count, 2);
        G_Pic_Show0();
        G_Fade_InFromBlack(1024);
        G_Spe_EndCommandList();
        G_Sys_WaitFrame();
    }
}

} // namespace

void G_Kor_BootLogos(void) {
    port_pel_lock(1);
    // A non-zero answer skips the whole sequence below, but the view reset and the unlock at the
    // end still run.
    if (!port_pel_logos()) {
        const bool jp = port_region() == 2;
        port_set_logo_view(1);
        if (!jp || port_quor_logo(0)) {
            G_Pic_Load0(STR_QUORLOGO);
            port_pel_music(8, 0);
            show_logo();
            if (!jp) {
                G_Fade_OutToBlack(8192);
            } else {
                G_Fade_OutToBlack(1024);
                sys_wait_frames(60);
            }
        }
        G_Pic_Load0(STR_PWLOGO);
        show_logo();
        if (jp) {
            G_Fade_OutToBlack(1024);
            sys_wait_frames(60);
        } else {
            G_Fade_OutToBlack(8192);
            sys_wait_frames(10);
            G_Pic_Load0(STR_TRUEMOT);
            show_logo();
            G_Fade_OutToBlack(8192);
            sys_wait_frames(10);
        }
    }
    port_set_logo_view(0);
    port_pel_lock(0);
}

void G_Kor_PlayMovie(u32 number) {
    // The number is unsigned, so a negative value passed in also becomes 2.
    const u32 movie = number > 2 ? 2 : number;
    const u32 block = HUB_MARKER;
    static const char k_marker[8] = {'T', 'R', 'U', 'E', 'P', 'L', 'A', 'Y'};
    for (u32 i = 0; i < 8; i++) mem_w8(block + i, static_cast<u8>(k_marker[i]));
    for (u32 i = 0; i < 3; i++) mem_w32(HUB_ARG0 + 4 * i, movie);
    // Must come before the jump, because control does not come back here and the program is
    // started afresh afterwards.
    G_Kor_SaveGameState();
    gv_wr(GV_spe_cmd_count, 2);
    G_Spe_EndCommandList();
    G_Sys_WaitFrame();
    xlat_call(HUB_ALT_ENTRY);
    v3d_fatal("game: the runner did not take the movie hand-over");
}

s32 G_Demo_LoadInputs(void) {
    gv_wr(GV_demo_hold, 0);
    gv_wr(GV_demo_cursor, 0);
    gv_wr(GV_demo_mode, 0);
    for (u32 i = 0; i < 5; i++) mem_w32(gt_at(GT_demo_streams, i), DEMO_STREAM_STARTS[i]);
    return G_Cd_LoadFile(STR_DATA, STR_DEMO_BIN, DEMO_LOAD);
}

void G_Demo_SelectLevel(void) {
    if (!gv_rd(GV_demo_mode)) return;
    gv_wr(GV_demo_hold, 0);
    gv_wr(GV_demo_cursor, 0);
    const u32 n = gv_rd(GV_demo_number);
    // The hold and cursor are already cleared here, but level and section keep their old values.
    if (n >= 5) return;
    gv_wr(GV_level_index, DEMO_STARTS[n].level);
    gv_wr(GV_act_section, DEMO_STARTS[n].section);
    gv_wr(GV_demo_cursor, DEMO_STARTS[n].position);
    if (n == DEMO_PATCHED) {
        // Demo 3 starts with seven frames of no buttons whatever its file holds there.
        const u32 stream = mem_r32(gt_at(GT_demo_streams, DEMO_PATCHED));
        // With the stream at 0x06097742 this writes 0x06097744 and the next byte. Loading the file
        // again overwrites both, so the patch is repeated at each selection.
        mem_w8(stream + 2, 0xFF);
        mem_w8(stream + 3, 6);
    }
}
