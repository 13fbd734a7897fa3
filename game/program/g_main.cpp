// The game program's entry and its whole outer flow, as one loop over named states: display
// set-up, the re-entry markers, logos and the opening movie, the title screen and its attract
// demo, the title menu, a new game, and the act sequence with everything that ends an act.
// Leaving the program (a movie, the special stage) writes the hand-over block and calls the
// runner's entry, which restarts the program from its initial data; nothing here returns.
#include "game/program/program.h"

#include "game/runtime/runtime.h"
#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "game/records/xlat_addrs.h"
#include "host/hub.h"
#include "game/program/program_restore.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "video/render.h"
#include "video/scl.h"

#include <cstring>

namespace {

// Routines reached by console address: the other screens, the world's stand-ins, the scroll
// library calls the act start makes through their addresses, the runner's entry.

// Console texts of the program's initial data.
constexpr u32 STR_THEEND = 0x0606E47Cu;
constexpr u32 STR_TRYAGAIN = 0x0606E488u;
constexpr u32 STR_TITLE = 0x0606E498u;
constexpr u32 STR_OPTIONS = 0x0606E4A4u;
constexpr u32 STR_PRESS_START = 0x0606E4B0u;
constexpr u32 STR_PRESS_START_DOT = 0x0606E4BCu;
constexpr u32 STR_ISLANDS = 0x0606E4CCu; // "ISLAND1.PIC" .. by zone, 12 bytes apart
constexpr u32 STR_LOADING = 0x0606E520u;
constexpr u32 STR_UNRECOGNISED = 0x0606E52Cu;
constexpr u32 STR_PRESS_START_BUTTON = 0x0606E548u;
constexpr u32 STR_CONTINUE = 0x0606E55Cu;
constexpr u32 STR_YES_NO = 0x0606E56Cu;
constexpr u32 STR_GAMEOVER = 0x0606E580u;

// The hand-over block and the runner's answer after a special stage.
constexpr u32 HANDOFF = HUB_MARKER;
constexpr u32 HANDOFF_ARG0 = HUB_ARG0;
constexpr u32 HANDOFF_ARG1 = HUB_ARG1;
constexpr u32 HANDOFF_ARG2 = HUB_ARG2;
constexpr u32 HANDOFF_WON = HUB_WON;
constexpr u32 HANDOFF_RINGS = HUB_RINGS;
constexpr u32 HANDOFF_PRIZE = HUB_PRIZE;

// pad_buttons bits and the active-low joypad byte's.
constexpr u16 PAD_START = 0x0800, PAD_A = 0x0400, PAD_C = 0x0200, PAD_B = 0x0100;
// Works out to 0x0F00. all_four_held compares against the whole mask, so three of the four buttons
// are not enough, while further buttons held at the same time do no harm.
constexpr u16 PAD_ABC_START = PAD_A | PAD_B | PAD_C | PAD_START;
// In this byte a clear bit means pressed, so the tests read !(joy & JOY_START), the reverse of the
// pad_buttons tests.
constexpr u8 JOY_START = 0x80, JOY_AC = 0x20, JOY_B = 0x10;

constexpr u32 SCREEN_CONFIG = 0x060A8540u; // the 76-byte screen configuration table
constexpr u32 VRAM_CONFIG = 0x060F6D90u;
constexpr u32 SCREEN_SELECT = 0x060F6D84u; // the screen the next scroll call works on
constexpr u32 PLAYER_DEATH = 0x060A44B0u;  // 1 once the death sequence has ended
// reg_cell_b(0): current object cell
// reg_w(reg_cell_b(14)): scratch frame
constexpr u32 GAME_STACK = 0x060A8528u;
constexpr u16 LAYOUT_FINAL = 0x8A;
// do_act_clear reaches 23 by adding 1 to step 22, the final act. do_act_choice plays movie 1 on
// that step, and do_after_movie reads the same number back from the saved state to pick the
// ending.
constexpr u32 STEP_FINAL_BEATEN = 23;
constexpr u32 STEP_FINAL_REFUSED = 22;

// Each do_ function below handles one state and returns the next one, so the return statements are
// the whole transition table. A new state needs an entry here, a do_ function and a case in
// G_game_main.
enum class st {
    setup,        // display set-up and the re-entry markers
    first_entry,  // no marker: logos and the opening movie
    after_movie,  // the endings after a movie
    title_setup,  // A
    logos,        // B
    title_loop,   // L
    title_screen, // the title with its prompt and the demo countdown
    new_game,     // a new game, a demo or the return from a special stage
    act_choice,   // M
    act_picture,  // the island or loading picture
    act_restart,  // the act's (re)start; a death with lives left comes back here
    act_card,
    act_loads,
    act_warm_up,
    act_loop,
    act_over,  // what ended the act loop
    act_clear, // the act was cleared
    death,     // the player died
    no_lives,  // the continue screen
    game_over,
};

// The few values the flow keeps on the host.
struct main_locals {
    // Kept outside the states because do_act_card starts the card and do_act_loop is still running
    // it off the screen after the act has begun.
    title_card_pos card;
    u32 life_won; // outcome of the last special stage
    u32 gem_won;
};

// The flow tells three values apart: 0, 1 and 2. Value 2 is the JP release, as do_after_movie and
// end_picture name it; where only r != 0 is tested, 1 and 2 share the path.
int region(void) {
    return port_region();
}

void wait_n(u32 n) {
    sys_wait_frames(n);
}

// One frame wait, then 1 when a soft reset asks for the title loop.
bool wait_reset(void) {
    G_Sys_WaitFrame();
    return gv_rd(GV_soft_reset) != 0;
}

void print_at(u32 text, u32 x, u32 y) {
    xlat_call<void, u32, u32, u32>(ADDR_G_Text_PrintString, text, x, y);
}

// A text the program's data does not hold, printed from the translated stack.
void print_host_text(const char *s, u32 x, u32 y) {
    // The count includes the closing zero, so "PRESS START BUTTON." takes 19 + 1 = 20 bytes. The
    // text exists only between the lowering and the raising of the stack, which must use the same
    // n, and so it has to be printed before the raise.
    const u32 n = static_cast<u32>(std::strlen(s)) + 1;
    const u32 a = xlat_sp_lower(n);
    mem_write_str(a, s);
    print_at(a, x, y);
    xlat_sp_raise(n);
}

u8 joypad_byte(void) {
    return mem_r8(GV_pad_joypad.addr + 3);
}

bool all_four_held(void) {
    return (gv_rd(GV_pad_buttons) & PAD_ABC_START) == PAD_ABC_START;
}

// Compares exactly eight bytes and expects no closing zero in the block, so m must have at least
// eight characters. The three markers asked for in do_setup have exactly eight.
bool marker_is(const char *m) {
    for (u32 i = 0; i < 8; i++)
        if (mem_r8(HANDOFF + i) != static_cast<u8>(m[i])) return false;
    return true;
}

u32 vram_image(void) {
    return gv_rd(GV_vram_image_base);
}

// Two lookups: a signed byte per level gives the act, then the act picks a four-byte entry of
// which only the first word is read. Act 3, for instance, reads the word at offset 12.
u16 layout_of_level(u16 level) {
    const s8 act = static_cast<s8>(mem_r8(GT_level_act_table.addr + level));
    return mem_r16(GT_act_layout_table.addr + static_cast<u32>(4 * act));
}

void layout_from_level(void) {
    gv_wr(GV_map_layout, layout_of_level(gv_rd(GV_level_index)));
}

// Steps count from 1, so step 1 reads word 0 of the order list and step 5 the word at offset 8.
// Step 0 must not get here: the subtraction would wrap to 65535. do_new_game writes 1 before the
// first use.
u16 level_of_step(u16 step) {
    return mem_r16(gv_rd(GV_level_order_ptr) + 2u * static_cast<u16>(step - 1));
}

void zone_music(void) {
    static const u16 k_tracks[][2] = {{0x1A, 5},  {0x1B, 6},  {0x2A, 7},  {0x2B, 8},  {0x3A, 9},
                                      {0x3B, 10}, {0x4A, 11}, {0x4B, 12}, {0x5A, 13}, {0x5B, 14},
                                      {0x6A, 15}, {0x6B, 16}, {0x7A, 17}, {0x7B, 18}, {0x8A, 20}};
    // The high digit of a layout is the zone and the low digit the act, so 0x3B is the second act
    // of zone 3 and gets track 10. A layout missing from the table keeps track 4. Each layout is
    // listed once, so it makes no difference that the loop runs on after a match.
    const u16 layout = gv_rd(GV_map_layout);
    u32 track = 4; // the boss acts
    for (const auto &t : k_tracks)
        if (t[0] == layout) track = t[1];
    G_Snd_VolumeFull();
    G_Cd_PlayTrackLoop(track, 0);
}

void game_options_new(void) {
    // The second word is the base for the lives after a continue: take_continue gives 2 + 1 = 3.
    // The fourth, at offset 6, is the one the title cheat sets to 1, and this puts it back to 0.
    static const u16 k_options[4] = {0, 2, 0, 0};
    for (u32 i = 0; i < 4; i++) mem_w16(GT_game_options.addr + 2 * i, k_options[i]);
}

void clear_vram_image(void) {
    mem_fill(vram_image(), 0, 0x1FFFC);
}

void sound_stop_all(void) {
    G_Snd_FadeOutCd();
    G_Snd_VolumeOff();
    G_Snd_StopCd();
}

void scl_open(u32 screen) {
    // scl_move names no screen and acts on the one opened last, so every move has to follow its
    // own scl_open.
    mem_w32(SCREEN_SELECT, screen);
    xlat_call<void, u32>(ADDR_SCL_Open, screen);
}

void scl_move(u32 x, u32 y) {
    xlat_call<void, u32, u32, u32>(ADDR_SCL_MoveTo, x, y, 0u);
}

// The three screens placed for the plane scroll (the act start, and frames that ask again).
void move_screens(void) {
    // Leaves the last screen open: both callers follow with SCL_Close, and a new caller must do
    // the same.
    const s32 px = gv_rd(GV_plane_scroll_x);
    const s32 py = gv_rd(GV_plane_scroll_y);
    // The plane scroll carries 11 fraction bits and the shift by 5 makes them 16. The mask keeps
    // 20 bits, that is 9 bits of whole pixels, so the position wraps every 512 pixels. A scroll of
    // 292 pixels is 292 << 11 and comes out as 292 << 16; 804 pixels gives the same result.
    const u32 near_x = (static_cast<u32>(px) & 0xFFFFFu) << 5;
    const u32 near_y = (static_cast<u32>(py) & 0xFFFFFu) << 5;
    scl_open(4);
    scl_move(near_x, near_y);
    mem_w32(SCREEN_SELECT, 8);
    if (gv_rd(GV_map_layout) == LAYOUT_FINAL) {
        scl_open(8);
        // In the final layout the three screens move at different speeds: screen 4 at the full
        // scroll, 8 at half and 16 at three quarters. The mask 0x1FFFFE0 is 0xFFFFF shifted left
        // by 5, so the wrap at 512 pixels is the same as for near_x.
        scl_move(static_cast<u32>(px / 2) * 32u & 0x1FFFFE0u,
                 static_cast<u32>(py / 2) * 32u & 0x1FFFFE0u);
        scl_open(16);
        // The product with 3 is formed unsigned, where overflow wraps in a defined way, and is
        // turned back to signed before the division so that a negative scroll stays negative.
        scl_move(
            static_cast<u32>(static_cast<s32>(3u * static_cast<u32>(px)) / 4) * 32u & 0x1FFFFE0u,
            static_cast<u32>(static_cast<s32>(3u * static_cast<u32>(py)) / 4) * 32u & 0x1FFFFE0u);
    } else {
        scl_open(8);
        scl_move(near_x, near_y);
        scl_open(16);
        // The mask is two bits wider than for the near screens, so this position wraps four times
        // as late. The added 0x8FFFF is one unit short of 9 << 16, a shift of just under nine
        // pixels, on x only.
        scl_move((static_cast<u32>(gv_rd(GV_parallax_x)) & 0x3FFFFFu) * 32u + 0x8FFFFu,
                 (static_cast<u32>(gv_rd(GV_parallax_y)) & 0x3FFFFFu) * 32u);
    }
}

// --- States -------------------------------------------------------------------------------

void screen_config(u32 flag, u8 pattern_size, u8 colour_type, u32 plate) {
    // The one table at SCREEN_CONFIG is filled with defaults again on each call, so nothing
    // carries over from the screen before. A pattern_size of 0 keeps the default. All four plane
    // addresses get the same plate, so the four planes show the same map.
    SCL_InitConfigTb(SCREEN_CONFIG);
    mem_w8(SCREEN_CONFIG + 0, 1);
    if (pattern_size) mem_w8(SCREEN_CONFIG + 2, pattern_size);
    mem_w8(SCREEN_CONFIG + 5, colour_type);
    for (u32 i = 0; i < 4; i++) mem_w32(SCREEN_CONFIG + 12 + 4 * i, plate);
    SCL_SetConfig(flag, SCREEN_CONFIG);
}

st do_setup(void) {
    xlat_sp_lower(28);
    SCL_BgeInit();
    SCL_SetPriority(0x100, 4);
    SCL_SetPriority(0x200, 4);
    SCL_SetPriority(0x400, 4);
    SCL_SetPriority(0xF800, 7);
    SCL_SetSpriteMode(1, 1, 1);
    SCL_SetColRamMode(1);
    G_Sys_InitInterrupts();
    // The library call is handed the cell itself, and the two addresses set next are worked out
    // from that cell, so they must come after it. The image base lies 0x10000 bytes into sprite
    // memory.
    SPR_Initial(GV_spe_vram.addr);
    mem_w32(0x060AC5F0u, gv_rd(GV_spe_vram) + 0xF800u);
    gv_wr(GV_vram_image_base, gv_rd(GV_spe_vram) + 0x10000u);
    SCL_SetFrameInterval(0xFFFF);
    SCL_DisplayFrame();
    SCL_DisplayFrame();
    for (u32 i = 0; i < 2; i++) {
        SCL_AllocColRam(0x100, 512, 0);
        SCL_SetColRam(0x100, 0, 512, 0x060D5DE0u);
        SCL_SetColRam(0x100, 512, 512, 0x060D5DE0u);
    }
    SCL_SetPriority(0x20, 7);
    SCL_SetPriority(0x10, 7);
    SCL_SetPriority(8, 2);
    SCL_SetPriority(4, 2);
    SCL_SetPriority(0x100, 2);
    SCL_SetBack(0x25E7FFFEu, 1, 0x0608A580u);
    SCL_InitVramConfigTb(VRAM_CONFIG);
    mem_w16(VRAM_CONFIG + 8, 0x0101);
    SCL_SetVramConfig(VRAM_CONFIG);
    screen_config(4, 0, 1, 0x25E60000u);
    screen_config(8, 0, 1, 0x25E64000u);
    screen_config(16, 0, 1, 0x25E68000u);
    screen_config(0x20, 1, 0, 0x25E6C000u);
    SCL_SetCycleTable(0x0608A570u);
    SCL_SetDisplayMode(0, 0, 0);
    SPR_SetTvMode(0, 0, 0);
    SPR_SetEraseData(0, 0, 0, 319, 223);
    SCL_SetFrameInterval(1);
    G_ColorOffset_Init();
    G_Cd_InitFileSystem();
    mem_w32(GT_plane_map_src.addr, 0x060E6D80u);
    mem_w32(0x060ADDC4u, 0x060EAD80u);
    mem_w32(0x060AC5F4u, 0x060EED80u);
    gv_wr(GV_load_screen_hold, 1);

    // All three tests read the same eight bytes, so at most one can match. The soft-reset marker
    // clears both return flags after its restore, so whatever the restore put in them, the flow
    // goes on to first_entry.
    if (marker_is("GAMEREST")) gv_wr(GV_special_return, 1);
    if (marker_is("TRUEREST")) gv_wr(GV_movie_return, 1);
    if (region() == 2 && marker_is("SFTRESET")) {
        G_Kor_RestoreGameState();
        gv_wr(GV_movie_return, 0);
        gv_wr(GV_special_return, 0);
    }
    gv_wr(GV_reset_quits, 0);
    G_Spe_ClearVram();
    G_Fade_OutToBlack(8192);
    wait_n(10);
    gv_wr(GV_vblank_hold, 1);
    port_set_act_view(0);
    // With neither flag set this is a plain start. A movie return is looked at before a
    // special-stage return, which goes through title_setup, logos and title_loop to new_game with
    // the flag still set.
    if (!gv_rd(GV_movie_return) && !gv_rd(GV_special_return)) return st::first_entry;
    return gv_rd(GV_movie_return) ? st::after_movie : st::title_setup;
}

st do_first_entry(void) {
    // The JP release does nothing here: its logos and movie come from do_logos, which follows
    // title_setup in every case.
    if (region() != 2) {
        gv_wr(GV_reset_quits, 1);
        G_Kor_BootLogos();
        G_Kor_PlayMovie(0);
    }
    return st::title_setup;
}

// The end picture (THEEND or TRYAGAIN) for up to frames frames; Start ends it once fewer than
// 480 are left, and in the JP release a soft reset at once.
void end_picture(u32 name, u32 frames) {
    const bool jp = region() == 2;
    if (jp && gv_rd(GV_soft_reset)) return;
    G_Pic_Load0(name);
    for (u32 left = frames; left > 0; left--) {
        if (jp && gv_rd(GV_soft_reset)) break;
        // With 1200 frames, Start is ignored while left runs from 1200 to 480, so the picture
        // stands for at least 721 frames; with 960 frames it is 481.
        if (left < 480 && (gv_rd(GV_pad_buttons) & PAD_START)) break;
        // The command count goes back to 2 before each frame's drawing, then the list is ended and
        // the frame wait follows. The picture loops further down repeat this order; without the
        // reset each frame would add its commands to those of the frame before.
        gv_wr(GV_spe_cmd_count, 2);
        G_Pic_Show0();
        port_sky_view(1);
        G_Fade_InFromBlack(1024);
        G_Spe_EndCommandList();
        G_Sys_WaitFrame();
    }
}

st do_after_movie(void) {
    // The step and the emerald count read below belong to the saved game, so the restore has to
    // come first.
    G_Kor_RestoreGameState();
    const u16 step = gv_rd(GV_progress_step);
    const bool jp = region() == 2;
    const bool beaten = step == STEP_FINAL_BEATEN;
    // Step 22 means the final act was not opened. In the JP release seven emeralds rule this
    // ending out; elsewhere the step alone decides. Any other step goes to the title with
    // GV_movie_return left as it is, whereas the endings clear it, so that do_logos shows the
    // logos again.
    const bool refused = step == STEP_FINAL_REFUSED && !(jp && gv_rd(GV_emerald_count) > 6);
    if (!beaten && !refused) return st::title_setup;
    gv_wr(GV_reset_quits, jp ? 0 : 1);
    if (!port_pel_ending()) {
        G_Sound_LoadLevelSet();
        G_Snd_VolumeFull();
        G_Text_LoadFont();
        G_Pal_LoadDefault();
        G_Level_GfxPtrs_1A();
        // Both endings show the staff credits; the JP release's refused one goes straight on.
        if ((beaten || !jp) && !(jp && gv_rd(GV_soft_reset))) xlat_call(ADDR_G_StaffCredits);
        G_Snd_FadeOutCd();
        G_Fade_OutToBlack(1024);
        if (beaten)
            end_picture(STR_THEEND, 1200);
        else
            end_picture(STR_TRYAGAIN, jp ? 960 : 1200);
        G_Fade_OutToBlack(1024);
        wait_n(30);
    }
    port_rp_ending_done();
    if (jp) port_quor_logo(1);
    gv_wr(GV_movie_return, 0);
    gv_wr(GV_progress_step, 0);
    return st::title_setup;
}

bool no_marker(void) {
    return !gv_rd(GV_movie_return) && !gv_rd(GV_special_return);
}

st do_title_setup(void) {
    gv_wr(GV_reset_quits, 1);
    gv_wr(GV_load_screen_hold, 1);
    gv_wr(GV_vblank_hold, 1);
    port_set_act_view(0);
    G_Spe_ClearVram();
    gv_wr(GV_spe_cmd_count, 2);
    G_Spe_EndCommandList();
    G_Bge_ClearVram();
    // This option word survives a return from a movie or a special stage, where the game in
    // progress may still depend on it.
    if (no_marker()) mem_w16(GT_game_options.addr + 6, 0);
    G_Sound_LoadLevelSet();
    return st::logos;
}

st do_logos(void) {
    gv_wr(GV_load_screen_hold, 1);
    G_Fade_OutToBlack(8192);
    wait_n(10);
    gv_wr(GV_vblank_hold, 1);
    port_set_act_view(0);
    G_Spe_ClearVram();
    G_Bge_ClearVram();
    // On a return the logos and movies are passed over. A special-stage return then leaves
    // do_title_loop for new_game without showing the title.
    if (no_marker()) {
        gv_wr(GV_reset_quits, 1);
        G_Kor_BootLogos();
        if (region() == 1) G_Kor_PlayMovie(0);
        if (region() == 2) {
            port_quor_logo(1);
            G_Kor_PlayMovie(0);
        }
    }
    return st::title_loop;
}

st do_title_loop(void) {
    const int r = region();
    if (r == 2) {
        gv_wr(GV_cheat_mode, 0);
        port_quor_logo(1);
        // A soft reset drops both return flags here. Otherwise a reset during the way back from a
        // special stage would be led to the results again instead of to the title.
        if (gv_rd(GV_soft_reset)) {
            gv_wr(GV_movie_return, 0);
            gv_wr(GV_special_return, 0);
            gv_wr(GV_soft_reset, 0);
        }
    }
    gv_wr(GV_load_screen_hold, 1);
    G_Snd_VolumeFull();
    gv_wr(GV_map_layout, 0);
    gv_wr(GV_vblank_hold, 1);
    port_set_act_view(0);
    // Region 0 clears the whole of scroll memory each time. The others do so only when a level has
    // been loaded, and otherwise clear just 32 KB from offset 0x60000; they set the flag back to 0
    // at the title, after a special stage and when the lives run out.
    if (r == 0 || port_level_loaded())
        mem_fill(MEM_BGE_VRAM, 0, 0x7FFFC); // all but the last long, the back colour
    else
        mem_fill(MEM_BGE_VRAM + 0x60000, 0, 0x8000);
    clear_vram_image();
    // A special-stage return skips this fade because the results come next, not the title.
    if (!gv_rd(GV_special_return)) {
        G_Fade_OutToBlack(8192);
        G_Sys_WaitFrame();
    }
    if (r == 2) G_Sound_LoadLevelSet();
    G_Text_LoadFont();
    G_Pal_LoadDefault();
    G_Level_GfxPtrs_1A();
    G_Level_CommonPtrs();
    G_Kor_InitBufferPtrs();
    G_Demo_LoadInputs();
    return gv_rd(GV_special_return) ? st::new_game : st::title_screen;
}

st do_title_screen(void) {
    const int r = region();
    gv_wr(GV_screen_frames, 0);
    gv_wr(GV_demo_mode, 0);
    G_Pic_Load1(STR_TITLE);
    G_Pic_Load0(STR_OPTIONS);
    gv_wr(GV_screen_frames, 0);
    gv_wr(GV_demo_mode, 0);
    if (r != 0) port_set_level_loaded(0);
    port_title_reached();
    G_Fade_InFromBlack(2048);
    G_Snd_VolumeFull();
    G_Cd_PlayTrackLoop(2, 0);
    gv_wr(GV_title_demo, 0);
    // Start is ignored until this has run down to 0, one per pass: 130 frames, or 60 in the JP
    // release, where the prompt also waits for it.
    u32 countdown = 130;
    if (r == 2) {
        port_demo_time(0);
        G_Sys_WaitFrame();
        countdown = 60;
    }
    const u32 demo_after = r == 1 ? 1500 : r == 2 ? 1800 : 1200;
    for (;;) {
        const u16 held = gv_rd(GV_pad_buttons);
        if (((held & PAD_START) && countdown == 0) || port_rp_resume()) break;
        if (countdown > 0) countdown--;
        if (held) {
            // Outside the JP release a held button restarts the idle count, so the demo starts
            // only after an unbroken pause. In the JP release the count runs on while buttons are
            // held.
            if (r != 2) gv_wr(GV_screen_frames, 0);
            gv_wr(GV_cheat_mode, G_Kor_TitleCheatStep(gv_rd(GV_cheat_mode)));
        }
        if (gv_rd(GV_cheat_mode) == ACT_CHEAT_DONE) mem_w16(GT_game_options.addr + 6, 1);
        gv_wr(GV_spe_cmd_count, 2);
        G_Pic_Show1();
        const u32 frames = gv_rd(GV_screen_frames);
        if (frames > demo_after) {
            // demo_after is never below 1200, so both comparisons hold here and both flags become
            // 1. GV_demo_mode skips the menu below, and GV_title_demo is what do_act_over checks
            // to send the flow back to the title or the logos.
            gv_wr(GV_title_demo, frames > 1200);
            gv_wr(GV_demo_mode, frames > 1200);
            break;
        }
        int printed = 0;
        // Bit 5 changes every 32 frames, so the prompt shows for frames 0 to 31, is gone for 32 to
        // 63, and so on.
        if (!(frames & 0x20)) {
            if (r != 2) {
                print_at(gv_rd(GV_cheat_mode) == ACT_CHEAT_DONE ? STR_PRESS_START_DOT
                                                                : STR_PRESS_START,
                         116, 120);
                printed = 1;
            } else if (countdown == 0) {
                if (gv_rd(GV_cheat_mode) > 9)
                    print_host_text("PRESS START BUTTON.", 88, 120);
                else
                    print_at(STR_PRESS_START_BUTTON, 88, 120);
                printed = 1;
            }
        }
        port_pel_title(printed);
        port_title_view(1);
        G_Spe_EndCommandList();
        // A soft reset out of an act arrives here with the flag at 0. It goes back to 1 only once
        // the four buttons are no longer all held, so it stays 0 for as long as the press that
        // caused the reset lasts.
        if (gv_rd(GV_reset_quits) == 0 && !all_four_held()) gv_wr(GV_reset_quits, 1);
        G_Sys_WaitFrame();
        G_Fade_InFromBlack(1024);
    }
    port_pel_title(-1);
    G_Fade_OutToBlack(1024);
    G_Snd_FadeOutCd();
    G_Snd_StopCd();
    port_title_view(0);
    gv_wr(GV_reset_quits, 0);
    if (gv_rd(GV_demo_number) > 4) {
        gv_wr(GV_demo_number, 0);
        return st::logos;
    }
    // Cleared before the menu runs, so that the test after it sees only a reset made in the menu
    // itself.
    gv_wr(GV_soft_reset, 0);
    if (gv_rd(GV_demo_mode)) {
        gv_wr(GV_demo_end_reason, 0);
    } else {
        // A taken resume request stands in for the menu. Every way out of this branch other than a
        // reset goes on to new_game.
        if (!port_rp_resume_take()) xlat_call<u32>(ADDR_G_Kor_TitleMenu);
        G_Sys_WaitFrame();
        if (gv_rd(GV_soft_reset)) {
            if (r != 0) port_menu_abandon();
            if (r == 2) G_Fade_OutToBlack(8192);
            return st::title_loop;
        }
        G_Fade_OutToBlack(2048);
        if (port_title_music_carry(1) == 0) {
            G_Snd_FadeOutCd();
            G_Snd_StopCd();
        }
        port_menu_view(0);
    }
    if (port_title_music_carry(0) == 0) G_Snd_StopCd();
    return st::new_game;
}

st do_new_game(main_locals &m) {
    const int r = region();
    if (r != 0) gv_wr(GV_movie_return, 0);
    gv_wr(GV_special_prize_mode, 0);
    port_rp_act_start(1);
    gv_wr(GV_special_score_kept, 0);
    if (gv_rd(GV_special_return)) {
        const u32 won = mem_r32(HANDOFF_WON);
        const u32 rings = mem_r32(HANDOFF_RINGS);
        const u32 prize = mem_r32(HANDOFF_PRIZE);
        G_Kor_RestoreGameState();
        if (r != 0) port_set_level_loaded(0);
        // The runner gives one outcome word, and the prize word says what it was played for. Won 1
        // with prize 1 is an extra life, won 1 with prize 0 an emerald, so the two can never both
        // be set.
        m.life_won = prize ? won : 0;
        m.gem_won = prize ? 0 : won;
        xlat_call<void, s32, s32, s32>(ADDR_G_SpecialStage_Results, static_cast<s32>(m.life_won),
                                       static_cast<s32>(m.gem_won), static_cast<s32>(rings));
        // The score as it stands after the results screen is put aside, because the clearing below
        // and the second restore in do_act_restart would bring back the older one. A kept score of
        // 0 counts as nothing kept.
        gv_wr(GV_special_score_kept, gv_rd(GV_score));
        G_Fade_OutToBlack(8192);
        gv_wr(GV_spe_cmd_count, 2);
        wait_n(75);
        port_pel_results(0, 0);
        port_results_view(0);
        port_rp_super_message(static_cast<int>(m.gem_won));
    }
    gv_wr(GV_vblank_hold, 0);
    clear_vram_image();
    gv_wr(GV_vdp_transfer_count, 0);
    // The long start-up is cut into pieces with a reset check between them, so a soft reset is
    // noticed without waiting for all the loads.
    if (wait_reset()) return st::title_loop;
    // Without the game program's own tables no act can start: the game goes back to the title
    // before the save page's choice is applied, so that no slot is written for a game that
    // cannot start.
    if (!init_data_act_may_start()) return st::title_loop;
    G_Boot_LoadDataFiles();
    if (wait_reset()) return st::title_loop;
    G_ClearGameRAM();
    // The options have to be written after the RAM clear and the step after G_ResetGameState. The
    // two start calls come last, so a zone or step they choose is not overwritten by step 1.
    game_options_new();
    G_DataFile_PatchPointers();
    gv_wr(GV_spe_cmd_count, 2);
    mem_w32(REG_CELLS_SP, GAME_STACK);
    if (wait_reset()) return st::title_loop;
    G_ResetGameState();
    gv_wr(GV_progress_step, 1);
    port_start_zone();
    port_start_progress();
    port_pel_story();
    return st::act_choice;
}

st do_act_choice(void) {
    // Every act starts here (a new game, a continue, a saved slot, the act option, the next
    // act): without the game program's own tables, taken from the disc at start-up, it does
    // not start and the game goes back to the title.
    if (!init_data_act_may_start()) return st::title_loop;
    const int r = region();
    port_title_music(5);
    if (port_rp_map_wanted() && port_rp_map() == 0) return st::title_loop;
    gv_wr(GV_load_screen_hold, 1);
    // A special-stage return resumes an act that was already chosen, so neither the closing movie
    // nor the check on the final act applies to it.
    const bool special = gv_rd(GV_special_return) != 0;
    if (!special && gv_rd(GV_progress_step) == STEP_FINAL_BEATEN) {
        G_Fade_OutToBlack(1024);
        G_Snd_FadeOutCd();
        if (r == 2) {
            G_Spe_ClearVram();
            G_Bge_ClearVram();
            wait_n(20);
        }
        G_Kor_PlayMovie(1);
    }
    gv_wr(GV_level_index, level_of_step(gv_rd(GV_progress_step)));
    gv_wr(GV_act_section, 0);
    G_Demo_SelectLevel();
    if (wait_reset()) return st::title_loop;
    // Derived after G_Demo_SelectLevel, so that the layout follows any level index set there.
    layout_from_level();
    if (!special && gv_rd(GV_map_layout) == LAYOUT_FINAL) {
        // With six emeralds or fewer the final act does not open and movie 2 plays while the step
        // is still 22, which do_after_movie takes as the refused ending.
        if (gv_rd(GV_emerald_count) <= 6) {
            if (r == 2) {
                G_Spe_ClearVram();
                G_Bge_ClearVram();
                wait_n(20);
            }
            G_Kor_PlayMovie(2);
        } else {
            // With all seven emeralds the state is saved around a full clear and reset, so the
            // final act starts from fresh memory but with the player's progress. The save must
            // come before the clear and the restore after the reset.
            G_Kor_SaveGameState();
            G_ClearGameRAM();
            mem_w32(REG_CELLS_SP, GAME_STACK);
            game_options_new();
            G_ResetGameState();
            G_Kor_RestoreGameState();
        }
    }
    return st::act_picture;
}

st do_act_picture(void) {
    if (wait_reset()) return st::title_loop;
    const u16 layout = gv_rd(GV_map_layout);
    if (gv_rd(GV_special_return)) {
        if (!port_pel_load_picture(0)) G_Pic_Load2(STR_LOADING);
    } else {
        gv_wr(GV_load_screen_hold, 0);
        // Layout 0x3B gives zone 3, so the third name is loaded, 24 bytes into the list. The list
        // holds seven names; zone 8, the final one, has no picture and is kept out by the range
        // check.
        const u32 zone = layout >> 4;
        if (!port_pel_load_picture(0) && zone >= 1 && zone <= 7)
            G_Pic_Load2(STR_ISLANDS + 12 * (zone - 1));
    }
    gv_wr(GV_load_screen_hold, 1);
    if (wait_reset()) return st::title_loop;
    gv_wr(GV_spe_cmd_count, 2);
    // port_pel_load_picture stands in for the disc picture when it returns nonzero: argument 0
    // replaces the load, argument 1 the display.
    if (layout != LAYOUT_FINAL && !port_pel_load_picture(1)) {
        G_Pic_Show2();
        port_island_view(1);
        port_sky_view(1);
    }
    G_Fade_InFromBlack(1024);
    G_Spe_EndCommandList();
    G_Sys_WaitFrame();
    gv_wr(GV_load_screen_hold, 1);
    return st::act_restart;
}

st do_act_restart(main_locals &m) {
    const int r = region();
    if (wait_reset()) return st::title_loop;
    gv_wr(GV_art_anim_request, 0);
    gv_wr(GV_art_anim_length, 0);
    if (r != 0) gv_wr(GV_art_anim_length_b, 0);
    if (gv_rd(GV_special_return)) {
        // Needed a second time: do_new_game restored the state for the results screen and then
        // cleared the RAM for a new game. The prizes are added after this, or the restore would
        // undo them.
        G_Kor_RestoreGameState();
        layout_from_level();
        if (m.gem_won) {
            port_rp_ss_emerald();
            // With the prize mode set, a further special stage in this act plays for a life, as
            // special_stage_handover shows. do_act_clear sets it back to 0, so an act yields at
            // most one emerald.
            gv_wr(GV_special_prize_mode, 1);
            gv_wr(GV_emerald_count, static_cast<u16>(gv_rd(GV_emerald_count) + 1));
        }
        if (m.life_won) {
            if (gv_rd(GV_lives) < port_rp_lives_max())
                gv_wr(GV_lives, static_cast<s16>(gv_rd(GV_lives) + 1));
            gv_wr(GV_special_prize_mode, 2);
            if (gv_rd(GV_special_score_kept)) gv_wr(GV_score, gv_rd(GV_special_score_kept));
            port_rp_extra_life();
        } else if (gv_rd(GV_special_score_kept)) {
            gv_wr(GV_score, gv_rd(GV_special_score_kept));
        }
        port_save_special(m.gem_won || m.life_won ? 1 : 0);
        // Clears 16 bytes from the marker on. Were the marker left in place, do_setup would take
        // the next restart for another return.
        mem_fill(HANDOFF, 0, 16);
    } else if (gv_rd(GV_movie_return)) {
        mem_fill(HANDOFF, 0, 16);
    }
    gv_wr(GV_load_screen_hold, 0);
    if (wait_reset()) return st::title_loop;
    G_Level_PrepareStart();
    port_island_view(0);
    port_sky_view(0);
    gv_wr(GV_load_screen_hold, 1);
    // From seven emeralds on there is none left to win, so every special stage plays for a life.
    // The count is held at 7.
    if (gv_rd(GV_emerald_count) > 6) {
        gv_wr(GV_special_prize_mode, 1);
        gv_wr(GV_emerald_count, 7);
    }
    gv_wr(GV_vblank_hold, 1);
    gv_wr(GV_special_stage_request, 0);
    port_set_act_view(0);
    gv_wr(GV_load_screen_hold, 0);
    // Region 0 loads the background and overlay sprites and starts the music before the title
    // card; the other regions do all of this after it, in do_act_loads.
    if (r == 0) G_Level_LoadBackground();
    if (wait_reset()) return st::title_loop;
    if (r == 0) G_Level_LoadOverlaySprites();
    if (wait_reset()) return st::title_loop;
    gv_wr(GV_load_screen_hold, 1);
    gv_wr(GV_gouraud_count, 0);
    if (gv_rd(GV_map_layout) != LAYOUT_FINAL) G_Level_LoadPanelArt();
    gv_wr(GV_vblank_hold, 0);
    port_set_act_view(1);
    if (r == 0) zone_music();
    if (wait_reset()) return st::title_loop;
    G_Fade_InFromBlack(1024);
    layout_from_level();
    gv_wr(GV_title_card_timer, 0);
    return st::act_card;
}

st do_act_card(main_locals &m) {
    const int r = region();
    // These two cases have no title card. One frame with only the backdrop is shown, then
    // port_pel_card_wait may hold the flow, with a reset still able to break out.
    if (gv_rd(GV_special_return) || gv_rd(GV_map_layout) == LAYOUT_FINAL) {
        gv_wr(GV_spe_cmd_count, 2);
        G_Spe_AddBackdropPolygon();
        G_Spe_EndCommandList();
        G_Sys_WaitFrame();
        while (port_pel_card_wait(0))
            if (wait_reset()) return st::title_loop;
        return st::act_loads;
    }
    // The timer counts down, and the loop stops while this much is still left on it. do_act_loop
    // spends the rest through title_card_exit_frame, so the card leaves the screen over the
    // running act.
    const u32 end = r == 1 ? 249 : r == 2 ? 299 : 300;
    title_card_start(&m.card);
    while (gv_rd(GV_title_card_timer) > end) {
        title_card_frame(&m.card);
        gv_wr(GV_title_card_timer, gv_rd(GV_title_card_timer) - 1);
        G_Spe_EndCommandList();
        if (port_pel_card_wait(1)) G_Sys_WaitFrame();
    }
    return st::act_loads;
}

st do_act_loads(void) {
    const int r = region();
    if (r != 0) {
        G_Level_LoadBackground();
        if (r == 2 && gv_rd(GV_map_layout) != LAYOUT_FINAL) gv_wr(GV_blend_level, 255);
        if (wait_reset()) return st::title_loop;
        G_Level_LoadOverlaySprites();
        if (wait_reset()) return st::title_loop;
        zone_music();
    }
    return st::act_warm_up;
}

void warm_frame(bool stage) {
    // One frame of game logic run outside the act loop. The queue it filled is flushed, and
    // optionally staged, before the frame wait.
    G_VInt_GameFrame();
    G_Kor_FlushVDPQueue();
    if (stage) G_Kor_StageVDPQueue();
    G_Sys_WaitFrame();
}

st do_act_warm_up(void) {
    warm_frame(false);
    warm_frame(false);
    xlat_call(ADDR_G_Weather_ClearParticles);
    gv_wr(GV_load_screen_hold, 0);
    gv_wr(GV_art_anim_request, 1);
    gv_wr(GV_art_anim_request_b, 1);
    // The unpack routine is called by address and takes its frame number from the scratch cell,
    // not as an argument. It has to run before the copy, which moves 1536 bytes from the art
    // buffer into the image.
    const u32 object = reg_l(reg_cell_b(0));
    reg_set_w(reg_cell_b(14), mem_r16(object + 146));
    xlat_call(ADDR_G_Player_UnpackFrameArt);
    G_Mem_Copy(vram_image() + 0x1A000u, gv_rd(GV_player_art_buffer), 1536);
    G_Level_PrimePlayerShadow();
    if (!gv_rd(GV_title_demo)) {
        // What the word means is not known; the two values are the program's.
        mem_w16(object + 148, 0);
        warm_frame(true);
        mem_w16(object + 148, 452);
        warm_frame(true);
    }

    // The camera sweeps in from the right over twelve frames.
    gv_wr(GV_load_screen_hold, 1);
    const u32 cam = GT_camera_rec.addr;
    // Twelve steps of 32 take back exactly the 384 added here, so the camera ends where it began.
    // Each scroll value is made before its step, so the last one is still 32 pixels off, and the
    // call after the loop sets the true position.
    mem_w16(cam, static_cast<u16>(mem_r16(cam) + 384));
    for (u32 i = 0; i < 12; i++) {
        gv_wr(GV_plane_scroll_x, static_cast<s32>(static_cast<u32>(mem_rs16(cam) + 192) << 11));
        mem_w16(cam, static_cast<u16>(mem_r16(cam) - 32));
        G_Planes_UpdateForCamera();
        G_Sys_WaitFrame();
    }
    act_frame_plane_scroll_from_camera();
    move_screens();
    SCL_Close();
    port_planes_shown();
    G_Sys_WaitFrame();
    // The return flags may fall only now: the picture, the restart and the card all test them.
    // From here on, a death restarts the act as an ordinary one.
    gv_wr(GV_movie_return, 0);
    gv_wr(GV_special_return, 0);
    gv_wr(GV_spe_cmd_count, 2);
    G_Vram_Restore();
    return st::act_loop;
}

bool player_dead(void) {
    return mem_r16(PLAYER_DEATH) == 1;
}

st do_act_loop(main_locals &m) {
    const int r = region();
    for (;;) {
        act_frame_plane_scroll_from_camera();
        if (gv_rd(GV_frame_flags) & FRAME_PLANES_AGAIN) {
            move_screens();
            SCL_Close();
        }
        // Only notes that the act has ended. do_act_over reads the same cells again to find the
        // reason, in its own order of priority.
        if (gv_rd(GV_special_stage_request) || gv_rd(GV_act_done) || player_dead()) break;
        if (all_four_held()) {
            // A JP demo calls the routine whose address is held in the system vector cell. In all
            // other cases the press is turned into a soft reset, which do_act_over handles first.
            if (r == 2 && gv_rd(GV_demo_mode))
                xlat_fn(mem_r32(GV_system_vector.addr))();
            else
                gv_wr(GV_soft_reset, 1);
            break;
        }
        G_Kor_FrameEnd();
        if (gv_rd(GV_soft_reset)) {
            G_Fade_OutToBlack(8192);
            gv_wr(GV_reset_quits, 0);
            return st::title_loop;
        }
        if (!gv_rd(GV_demo_mode)) {
            // The act loop stands still here until the status changes. The list is built afresh
            // each frame with just the backdrop and the message. Demos are not held up by this.
            while (gv_rd(GV_pad_status) == 2) {
                gv_wr(GV_spe_cmd_count, 2);
                G_Spe_AddBackdropPolygon();
                if (r == 2)
                    print_host_text("INSERT SUPPORTED GAME DEVICE", 48, 96);
                else
                    print_at(STR_UNRECOGNISED, 64, 96);
                G_Spe_EndCommandList();
                G_Sys_WaitFrame();
            }
        }
        if (gv_rd(GV_title_card_timer)) title_card_exit_frame(&m.card);
        if (gv_rd(GV_demo_mode) && !(gv_rd(GV_screen_frames) & 0x20))
            print_at(STR_PRESS_START_BUTTON, 88, 120);
        G_Cd_UpdateMusic();
        G_Spe_EndCommandList();
        G_Sys_WaitFrame();
    }
    return st::act_over;
}

// The special-stage hand-over: the program is left here.
void special_stage_handover(void) {
    const u32 partner = gv_rd(GV_special_stage_request) == 2 ? 1 : 0;
    G_Fade_OutToBlack(4096);
    sound_stop_all();
    G_Bge_ClearVram();
    G_Spe_ClearVram();
    static const char k_marker[8] = {'B', 'o', 'n', 'u', 's', 'L', 'e', 'v'};
    for (u32 i = 0; i < 8; i++) mem_w8(HANDOFF + i, static_cast<u8>(k_marker[i]));
    // An emerald stage is numbered by the emeralds held: with 3 the stage is 3. A stage for a life
    // goes back one, so 3 gives 2, and is capped at 5, so 5 or 7 gives 5. In that case at least
    // one emerald must be held, since 0 - 1 would wrap.
    const u32 gems = gv_rd(GV_emerald_count);
    u32 stage = gems, prize = 0;
    if (gv_rd(GV_special_prize_mode) != 0) {
        prize = 1;
        stage = gems > 4 ? 5 : gems - 1;
    }
    mem_w32(HANDOFF_ARG0, partner);
    mem_w32(HANDOFF_ARG1, stage);
    mem_w32(HANDOFF_ARG2, prize);
    port_rp_special_stage();
    // The saved state is all that lasts through the restart. do_new_game and do_act_restart read
    // it back, so every change meant to last must be made before this call.
    G_Kor_SaveGameState();
    gv_wr(GV_spe_cmd_count, 2);
    G_Spe_EndCommandList();
    G_Sys_WaitFrame();
    xlat_call(HUB_ALT_ENTRY);
    v3d_fatal("game: the runner did not take the special-stage hand-over");
}

st do_act_over(void) {
    const int r = region();
    if (gv_rd(GV_soft_reset)) {
        G_Fade_OutToBlack(8192);
        gv_wr(GV_reset_quits, 0);
        return st::title_loop;
    }
    if (gv_rd(GV_title_demo)) {
        G_Fade_OutToBlack(4096);
        sound_stop_all();
    }
    gv_wr(GV_vblank_hold, 1);
    port_set_act_view(0);
    G_Sys_WaitFrame();
    const u16 request = gv_rd(GV_special_stage_request);
    // The handover does not come back, so a request for a special stage wins over a cleared act or
    // a death in the same frame.
    if (request == 1 || request == 2) special_stage_handover();
    G_Snd_VolumeOff();
    G_Snd_StopCd();
    for (u32 i = 0; i < GT_vdp_transfer_list.count; i++)
        mem_w16(gt_at(GT_vdp_transfer_list, i) + 8, 0);
    if (gv_rd(GV_soft_reset)) return st::title_loop;
    if (gv_rd(GV_title_demo)) {
        gv_wr(GV_demo_hold, 0);
        gv_wr(GV_demo_cursor, 0);
        gv_wr(GV_demo_mode, 0);
        const u32 n = gv_rd(GV_demo_number);
        // The number runs 0, 1, 2, 3, 4 and then 0 again, so each run of the attract mode shows
        // the next demo.
        gv_wr(GV_demo_number, n >= 4 ? 0 : n + 1);
        const u16 done = gv_rd(GV_act_done);
        // The regions differ here: region 0 goes to the title after any finished demo and to the
        // logos otherwise, the others to the logos on exactly 1 and to the title on everything
        // else.
        if (r == 0) return done ? st::title_loop : st::logos;
        return done == 1 ? st::logos : st::title_loop;
    }
    if (gv_rd(GV_act_done)) return st::act_clear;
    if (player_dead()) return st::death;
    return st::title_loop;
}

st do_act_clear(void) {
    gv_wr(GV_act_section, 0);
    port_pel_results(1, 0);
    G_Fade_ToWhite(1024);
    G_Snd_FadeOutCd();
    G_Bge_ClearVram();
    gv_wr(GV_special_prize_mode, 0);
    gv_wr(GV_goal_time, gv_rd(GV_act_time));
    // Raised before the results screen and the save, so port_save_act_clear already finds the step
    // of the next act.
    gv_wr(GV_progress_step, static_cast<u16>(gv_rd(GV_progress_step) + 1));
    port_rp_act_start(0);
    port_rp_challenge_results();
    xlat_call(ADDR_G_Screen_ActResults);
    port_rp_act_clear();
    port_save_act_clear();
    if (region() == 2 && port_results_abort(0)) {
        port_pel_results(0, 0);
        port_results_view(0);
        G_Fade_OutToBlack(8192);
        gv_wr(GV_reset_quits, 0);
        return st::title_loop;
    }
    G_Fade_OutToBlack(2048);
    G_Snd_FadeOutCd();
    port_pel_results(0, 0);
    port_results_view(0);
    port_pel_pre_finale();
    return st::act_choice;
}

st do_death(void) {
    const int r = region();
    act_frame_plane_scroll_from_camera();
    G_Fade_ToRed(1024);
    wait_n(25);
    G_Fade_OutToBlack(1024);
    G_Snd_FadeOutCd();
    if (r == 2) gv_wr(GV_blend_level, 255);
    G_Bge_ClearVram();
    // A nonzero answer takes the place of the normal handling: no life is lost and the act is
    // chosen anew.
    if (port_rp_death()) return st::act_choice;
    gv_wr(GV_lives, static_cast<s16>(gv_rd(GV_lives) - 1));
    // Zero lives is still a playable state. Going from 1 to 0 restarts the act; only the next
    // death, at -1, leads to the continue screen, which is why the count must stay signed.
    if (gv_rd(GV_lives) < 0) return st::no_lives;
    gv_wr(GV_load_screen_hold, 0);
    if (r == 0 && !port_pel_load_picture(0)) G_Pic_Load2(STR_LOADING);
    gv_wr(GV_load_screen_hold, 1);
    gv_wr(GV_spe_cmd_count, 2);
    if (r == 0 && !port_pel_load_picture(1)) {
        G_Pic_Show2();
        port_sky_view(1);
    }
    if (r == 0) G_Fade_InFromBlack(1024);
    G_Spe_EndCommandList();
    G_Sys_WaitFrame();
    return st::act_restart;
}

void take_continue(void) {
    // The progress step is left alone, so do_act_choice picks the same act again, and act section
    // 0 starts it from its beginning.
    gv_wr(GV_continues, static_cast<s16>(gv_rd(GV_continues) - 1));
    G_Fade_ToWhite(1024);
    G_Snd_FadeOutCd();
    port_sky_view(0);
    G_Bge_ClearVram();
    G_ResetScreen();
    gv_wr(GV_act_section, 0);
    mem_fill(GV_special_stage_request.addr, 0, 8);
    gv_wr(GV_birds_delivered_kept, 0);
    mem_fill(GT_creature_list.addr, 0, 8);
    gv_wr(GV_lives, static_cast<s16>(mem_r16(GT_game_options.addr + 2) + 1));
    mem_w16(mem_r32(PTR_CELL_CREATURES) + 8, 0);
    mem_fill(GV_creature_list_len.addr, 0, 8);
    mem_w32(GV_partner_ring_count_a.addr, 0);
    gv_wr(GV_goal_time, 0);
    gv_wr(GV_goal_bonus, 0);
}

st do_no_lives(void) {
    const int r = region();
    if (r != 0) port_set_level_loaded(0);
    G_Fade_OutToBlack(4096);
    wait_n(20);
    if (gv_rd(GV_continues) != 0) {
        G_Pic_Load2(STR_CONTINUE);
        G_Cd_PlayTrackOnce(24, 0);
        // 540 frames show as a digit from 9 down to 0, since countdown / 60 drops by one every 60
        // frames.
        s32 countdown = 540;
        bool taken = false, declined = false;
        while (countdown > 0) {
            gv_wr(GV_spe_cmd_count, 2);
            G_Pic_Show2();
            port_sky_view(1);
            const u8 joy = joypad_byte();
            if (r != 2) {
                // Accepting is tested first, so it wins when both are pressed at once.
                if (!(joy & JOY_AC)) {
                    taken = true;
                } else if (!(joy & JOY_B)) {
                    declined = true;
                } else {
                    print_at(STR_YES_NO, 92, 130);
                    G_Text_PrintDec(countdown / 60, 156, 160);
                }
            } else {
                if (!(joy & JOY_START))
                    taken = true;
                else if (gv_rd(GV_pad_buttons))
                    countdown -= 2;
                if (!taken) {
                    print_at(STR_PRESS_START_BUTTON, 88, 130);
                    G_Text_PrintDec(countdown / 60, 156, 160);
                }
            }
            if (taken || declined) break;
            G_Spe_EndCommandList();
            G_Sys_WaitFrame();
            G_Fade_InFromBlack(1024);
            countdown--;
        }
        if (taken) {
            take_continue();
            return st::act_choice;
        }
        // Declining and letting the time run out end alike, in the game-over picture.
        G_Snd_FadeOutCd();
    }
    return st::game_over;
}

st do_game_over(void) {
    G_Fade_OutToBlack(4096);
    wait_n(20);
    G_Bge_ClearVram();
    G_Pic_Load0(STR_GAMEOVER);
    G_Cd_PlayTrackOnce(3, 0);
    for (u32 i = 0; i < 540; i++) {
        gv_wr(GV_spe_cmd_count, 2);
        G_Pic_Show0();
        port_sky_view(1);
        G_Spe_EndCommandList();
        G_Sys_WaitFrame();
        G_Fade_InFromBlack(1024);
    }
    G_Fade_OutToBlack(1024);
    G_Snd_FadeOutCd();
    port_sky_view(0);
    // A nonzero answer lets the player go on with an act. Otherwise region 0 goes back to the
    // title and the others to the logos.
    if (port_rp_game_over()) return st::act_choice;
    return region() == 0 ? st::title_loop : st::logos;
}

} // namespace

u32 G_Kor_TitleCheatStep(u32 step) {
    if (port_region() == 2) return static_cast<u32>(port_jp_title_cheat(static_cast<int>(step)));
    if (step >= ACT_CHEAT_DONE) return step;
    const u16 held = gv_rd(GV_pad_buttons);
    // Called only while something is held, so letting go never loses progress. At step 2, a button
    // from mask 2 gives 3, the unchanged buttons of the last frame keep 2, and any other new press
    // falls back to 0. Without the middle test, a right button held for a second frame would count
    // as a wrong one.
    if (held & mem_r32(gt_at(GT_title_masks, step))) return step + 1;
    if (held == gv_rd(GV_pad_buttons_prev)) return step;
    return 0;
}

void G_game_main(void) {
    // Zeroed at the start, so no prize is pending before a special stage has been played, and kept
    // for the whole run because several states share it.
    main_locals m{};
    st s = st::setup;
    for (;;) {
        switch (s) {
        // No state returns setup, so it runs once per entry into the program.
        case st::setup: s = do_setup(); break;
        case st::first_entry: s = do_first_entry(); break;
        case st::after_movie: s = do_after_movie(); break;
        case st::title_setup: s = do_title_setup(); break;
        case st::logos: s = do_logos(); break;
        case st::title_loop: s = do_title_loop(); break;
        case st::title_screen: s = do_title_screen(); break;
        case st::new_game: s = do_new_game(m); break;
        case st::act_choice: s = do_act_choice(); break;
        case st::act_picture: s = do_act_picture(); break;
        case st::act_restart: s = do_act_restart(m); break;
        case st::act_card: s = do_act_card(m); break;
        case st::act_loads: s = do_act_loads(); break;
        case st::act_warm_up: s = do_act_warm_up(); break;
        case st::act_loop: s = do_act_loop(m); break;
        case st::act_over: s = do_act_over(); break;
        case st::act_clear: s = do_act_clear(); break;
        case st::death: s = do_death(); break;
        case st::no_lives: s = do_no_lives(); break;
        case st::game_over: s = do_game_over(); break;
        }
    }
}
