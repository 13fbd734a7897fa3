// The program's top that the other folders call: the main function and its outer flow, the
// act frame and its game-logic step, the game state's clears, save and restore, act loading and
// the act start, the screens (title card, title menu, results, credits), the boot logos and
// the attract demo.
#pragma once

#include "host/types.h"

// --- Game frame step and the act frame ----------------------------------------------------

// One frame of game logic while an act runs, its housekeeping and the divider step.
void G_GameFrame_Update(void);
void G_VInt_Housekeeping(void);
void G_Timers_Update(void);
// Pushes status_word on the game's own stack.
void G_VInt(void);
void G_VInt_Main(void);
// One act frame: the pad, the empty transfer queue, G_GameFrame_Update, vblank_done := 1.
void G_VInt_GameFrame(void);

// --- Game state reset, save and restore ---------------------------------------------------

void G_ClearGameRAM(void);
void G_ClearGameVars(void);
void G_InitFrameVars(void);
void G_ResetGameState(void);
void G_ResetScreen(void);
void G_ResetScreen_KeepVInt(void);
// The state kept in saved_game_state across a hand-over to the hub, and its return.
void G_Kor_SaveGameState(void);
void G_Kor_RestoreGameState(void);
// The console program's start-up chain: nothing calls it; the act loop returns after its
// last call instead of waiting for ever.
void G_GameStartup(void);
void G_GameStartup_Restart(void);
void G_MainLoop_ActLoop(void);
void G_EmptyStub_0604CBE0(void);
void G_EmptyStub_0604CBEC(void);
void G_game_alt(void);

// --- Level set-up: pointer tables, data-file patch, act loading and act start ---------------

// One layout's constants (layout 1 = 1A .. 22 = 8A) into level_ptr_table and ptr_cells: the
// MAP file's and the GFX file's.
void G_Level_MapPtrs_1A(void);
void G_Level_GfxPtrs_1A(void);
void G_Level_MapPtrs_1B(void);
void G_Level_GfxPtrs_1B(void);
void G_Level_MapPtrs_1C(void);
void G_Level_GfxPtrs_1C(void);
void G_Level_MapPtrs_2A(void);
void G_Level_GfxPtrs_2A(void);
void G_Level_MapPtrs_2B(void);
void G_Level_GfxPtrs_2B(void);
void G_Level_MapPtrs_2C(void);
void G_Level_GfxPtrs_2C(void);
void G_Level_MapPtrs_3A(void);
void G_Level_GfxPtrs_3A(void);
void G_Level_MapPtrs_3B(void);
void G_Level_GfxPtrs_3B(void);
void G_Level_MapPtrs_3C(void);
void G_Level_GfxPtrs_3C(void);
void G_Level_MapPtrs_4A(void);
void G_Level_GfxPtrs_4A(void);
void G_Level_MapPtrs_4B(void);
void G_Level_GfxPtrs_4B(void);
void G_Level_MapPtrs_4C(void);
void G_Level_GfxPtrs_4C(void);
void G_Level_MapPtrs_5A(void);
void G_Level_GfxPtrs_5A(void);
void G_Level_MapPtrs_5B(void);
void G_Level_GfxPtrs_5B(void);
void G_Level_MapPtrs_5C(void);
void G_Level_GfxPtrs_5C(void);
void G_Level_MapPtrs_6A(void);
void G_Level_GfxPtrs_6A(void);
void G_Level_MapPtrs_6B(void);
void G_Level_GfxPtrs_6B(void);
void G_Level_MapPtrs_6C(void);
void G_Level_GfxPtrs_6C(void);
void G_Level_MapPtrs_7A(void);
void G_Level_GfxPtrs_7A(void);
void G_Level_MapPtrs_7B(void);
void G_Level_GfxPtrs_7B(void);
void G_Level_MapPtrs_7C(void);
void G_Level_GfxPtrs_7C(void);
void G_Level_MapPtrs_8A(void);
void G_Level_GfxPtrs_8A(void);
// The layout's MapPtrs then GfxPtrs routine; nothing for a layout outside 1..22.
void level_layout_ptrs(u32 layout);
// The layout's map_layout code (0x1A .. 0x8A); 0 outside 1..22.
u32 level_layout_code(u32 layout);
// The act-independent slots (the second data image's art), once at start-up.
void G_Level_CommonPtrs(void);
// The older loaders of the first act, reachable by console address only.
void G_Level1_LoadGfx(void);
void G_Level1_LoadData(void);
// Writes the act's addresses and three program entry points into the loaded data file.
void G_DataFile_PatchPointers(void);

void G_Level_LoadAssets_Entry(void);
// Loads the act of level_index's layout (n picks the layout, level_index the record).
void G_Level_LoadAssets(s32 n);
// The layout's pointer routines (layout 1..22 as an unsigned 16-bit number), then the patch.
void G_Level_SetMapLayout(u32 layout);
void G_Level_LoadBackground(void);
void G_Level_LoadOverlaySprites(void);
void G_Level_LoadPanelArt(void);

// The whole act start: assets, objects, set-up script, act clock and two game frames.
void G_Level_PrepareStart(void);
// 0: objects, player, camera and the birds after a special stage; 1: one kind of birds.
void G_Level_InitStartState(u32 mode);
void G_Level_InitPlayerAndCamera(void);
// 0: clears level_work and runs the act's set-up script; 1: repeats the last dispatch.
void G_Level_InitPerLevel(u32 mode);
void G_Level_PrimePlayerShadow(void);
// The floor height under world point (x, y) from the height map and the slope tables, as the
// act start places the player.
s16 level_floor_height(u16 x, u16 y);

// --- Main function, act frame end and pause screen, logos, movies, demo, title card ------

// The game program from its entry (display set-up, re-entry markers, logos, title, menu, acts
// and everything that ends them). Never returns: leaving the program goes to the runner, which
// starts it again after every hand-over.
void G_game_main(void);
// The title screen's hidden button sequence: the next step from step (10 once complete).
u32 G_Kor_TitleCheatStep(u32 step);
// One act frame: the pause screen when Start is newly pressed, then the drawing passes that
// frame_flags selects.
void G_Kor_FrameEnd(void);
// plane_scroll_x and plane_scroll_y from the camera: (X + 192) << 11, (Y + 160) << 11.
void act_frame_plane_scroll_from_camera(void);
// The cheat step that completes the title sequence, and the JP sequence's one code result
// that turns the pause-screen shortcuts on.
constexpr u32 ACT_CHEAT_DONE = 10;
constexpr u32 ACT_CHEAT_JP_MODE = 10;
// The pause screen's six shortcut buttons (pad_word layout) in the order they are tested: end
// the act, two steps on, step 20, a life, a medal, all gems. 0 leaves a shortcut off; no
// buttons are known for them, so all are 0 unless a test fills them.
constexpr u32 ACT_PAUSE_CHEATS = 6;
extern u16 g_act_pause_cheat_masks[ACT_PAUSE_CHEATS];

// The three boot logos (or the older look's own opening).
void G_Kor_BootLogos(void);
// Hands movie number (above 2 taken as 2) to the runner; does not return.
void G_Kor_PlayMovie(u32 number);
// The demo streams' pointers and DEMO.BIN; the loader's result.
s32 G_Demo_LoadInputs(void);
// During a demo: the level, section and stream position of demo_number.
void G_Demo_SelectLevel(void);

// The act title card's piece positions, kept by the main function across an act start.
struct title_card_pos {
    s32 e;      // left end of the strip
    s32 v;      // bottom of the banner
    s32 xa, xb; // X of the two name sprites
    s32 ya, yb; // Y of the two small sprites
    s32 k;      // the backdrop's exit counter
};
// Start positions and title_card_timer for an act start.
void title_card_start(title_card_pos *card);
// One card frame before the act: steps the positions for title_card_timer and rebuilds the
// sprite command list from entry 2 with the card (the caller counts the timer down, closes the
// list and waits).
void title_card_frame(title_card_pos *card);
// One frame of the card leaving during the act, while title_card_timer is non-zero: appends
// the card to the frame's list and steps the positions and the timer.
void title_card_exit_frame(title_card_pos *card);

// --- Title menu, results screens and staff credits ----------------------------------------

// The title menu after Start on the title: 1 to start a game, 0 when left by soft_reset
// (tested outside region 0 only).
u32 G_Kor_TitleMenu(void);
// The chosen box opening (direction +1) or closing (-1) over 32 frames; texture is the option
// picture of the kind-0 faces.
void G_Kor_TitleMenuFold(u32 texture, s32 direction);
// One call of a page (1 sound, 2 help, 3 the port's save page): mode -2 slides it in and 2
// out (43 frames each), 0 shows it for 2 frames.
void G_Kor_TitleMenuPage(u32 texture, s32 mode, u32 page);

// The results tally and its drawing: bonuses in units of 100 points.
u32 G_Results_TimeBonus(void);
void G_Results_InitTally(void);
void G_Results_TallyStep(void);
// value as "%d00" ("0" for 0), right-aligned in 7 places of step dots from x.
void G_Results_DrawNumber(s32 value, s32 x, s32 y, s32 step);
void G_Results_DrawTime(s32 x, s32 y);
// The sheet as command 2 (spe_cmd_count := 3); port_results_view(1)'s answer.
s32 G_Results_DrawBackdrop(void);
// The act results by map_layout (nothing for layouts without a sheet) and its three screens.
void G_Screen_ActResults(void);
void G_Screen_ActResults_Full(void);
void G_Screen_ActResults_Boss(void);
void G_Screen_ActResults_Twibbo(void);
// The special stage's results: the prize won (non-zero) and the stage's rings.
void G_SpecialStage_Results(s32 life_won, s32 gem_won, s32 rings);

// The staff credits: seven pages and the roll (in region 2 a soft_reset ends them).
void G_StaffCredits(void);
// Sets credits_base and copies the credits file's art blocks into sprite VRAM.
void G_Credits_LoadSprites(u32 file);
// The next script word of the record (unsigned), stepping over a move word.
u32 G_Credits_NextScriptWord(u32 record);
// The next script word as a signed argument.
s32 G_Credits_ReadScriptArg(u32 record);
// One command per visible record of list n (2 the pages, 3 the roll).
void G_Credits_DrawSprites(u32 list);
void G_Credits_ShowPage(s32 position);
void G_Credits_ScrollFrame(void);
