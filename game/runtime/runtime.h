// The game core's routines that other files and folders call: translated console routines
// (their console names, u32/s32 arguments as the console passed them) and a few helpers.
#pragma once

#include "host/types.h"

// --- The release --------------------------------------------------------------------------

// The game's region index from the disc's release: 1 EU, 2 JP, 0 US or unknown.
int port_region(void);
// From now on the release is release (1 US, 2 EU, 3 JP, else unknown) instead of the open
// disc's; -1 asks the disc again (for tests).
void port_region_set_release_for_test(int release);

// --- Sprite command list, VRAM clears, memory copy, start-up set-up ---------------------

// Copies count bytes from source to destination one at a time from the lowest address up, as
// the console routine did: with the destination inside the source range above it, the
// source's first (destination - source) bytes repeat. Stores into chip memory are noted.
void G_Mem_Copy(u32 destination, u32 source, u32 count);
// Closes the sprite command list with the end command.
void G_Spe_EndCommandList(void);
// Appends the full-screen backdrop polygon (320 x 224) to the sprite command list.
void G_Spe_AddBackdropPolygon(void);
// Zeroes the 512 KiB of sprite VRAM at the address in spe_vram.
void G_Spe_ClearVram(void);
// Zeroes background VRAM (only the two plane maps outside the US release when the current
// act's assets are still loaded).
void G_Bge_ClearVram(void);
// Sets the fixed work-area pointer cells.
void G_Kor_InitBufferPtrs(void);
// The start-up set-up of the controllers and of the two vertical-blank handlers.
void G_Sys_InitInterrupts(void);

// --- Frame wait, fatal halt, CD-audio steps, directory change ---------------------------

// Waits for the next displayed frame (the vertical-blank handlers run inside).
void G_Sys_WaitFrame(void);
// The game's fixed wait: wait_counter := 0, then n frame waits, each counted in wait_counter.
void core_wait_frames(u32 n);
// Prints the console text at text into the sprite command list and presents frames for ever.
[[noreturn]] void G_Kor_FatalError(u32 text);
void G_Snd_StopCd(void);
void G_Snd_VolumeFull(void);
void G_Snd_VolumeOff(void);
// Fades the CD music out over 112 frames (96 in mono), then pauses the drive.
void G_Snd_FadeOutCd(void);
// Makes the directory called name (console text) the current one of the file system; the
// result of GFS_SetDir.
s32 G_Cd_ChangeDir(u32 name);

// --- CD music ----------------------------------------------------------------------------

void G_Cd_PlayTrackOnce(u32 track, u32 index);
void G_Cd_PlayTrackLoop(u32 track, u32 index);
void G_Cd_PlayTrackLoopAlt(u32 track);
// A jingle (track non-zero) or a mute (track 0) over the zone music.
void G_Cd_PlayMusicTrack(u32 track);
// Once per act frame: ends jingles and mutes and fades the zone music back in.
void G_Cd_UpdateMusic(void);
void G_Cd_ResumeSavedMusic(void);
void G_Snd_PauseCd(void);
void G_Snd_ResumeCd(void);
void G_Cd_SetMusicLevel(u32 level);
// 1 when the drive reports pause, else 0.
u32 G_Cd_IsPaused(void);
void G_Snd_TestTone(u32 program);
void G_Snd_TestTonesAndHalt(void);

// --- Video transfers of the older console (inputs and results in the register cells) -----

// Files a transfer request (source 0x06097990, words 0x06097996, VRAM destination 0x060A80AA,
// pending-flag address 0x060A8078) in dma_request_table: the entry of the same destination,
// else the first free one; dropped when all 16 are taken.
void G_DMA_Request(void);
// Queues the pending requests that fit in the frame's word budget (2250, or 32766 while
// dma_unlimited is set); the others wait for a later frame.
void G_DMA_ProcessRequests(void);
// Appends one 14-byte entry to vdp_dma_queue at the address in cell 0x060A808C and advances it;
// leaves 14 in 0x06097996 (0 when the queue is full and nothing was written), the source cell
// halved and the command long in the destination cell.
void G_QueueDMA(void);
void G_QueueDMA_Quick(void);
void G_QueueDMA_QuickNoCheck(void);
// Copies every queued entry into the VRAM image now, then empties the queue.
void G_Kor_FlushVDPQueue(void);
// Copies every queued source to the staging area and lists it in vdp_transfer_list for the
// vertical blank, then empties the queue.
void G_Kor_StageVDPQueue(void);
// Copies at once from low work RAM (0x00200001..0x002EFFFF) into the VRAM image.
void G_DMA_Transfer(void);
void G_InitVDPRamCode(void);
void G_VDP_SetupPlanes(void);
void G_VDP_InitRegs(void);
void G_VDP_ClearVRAM(void);
void G_VDP_ClearVRAMRange(void);
void G_VDP_ClearCRAM(void);
void G_VDP_ClearVSRAM(void);
void G_EmptyStub_06065F10(void);
// Priority by character for NBG0 and NBG1.
void G_Bge_SetCharPriority(void);
void G_Decompress_Dispatch(void);
// The console program's writers to the older console's control port (nothing calls them).
void G_RAMC_DMATrigger(void);
void G_RAMC_FlushVDPQueue(void);
void G_RAMC_WriteVDPRegs(void);

// --- Controllers -------------------------------------------------------------------------

// The peripheral library: the record area and status block in the port heap, both ports read
// from the host pad state; 1.
s32 PER_LInit(u32 kind, u32 count, u32 size, u32 work, u32 zero);
s32 PER_LGetPer(u32 records_cell, u32 status_cell);
// Forgets the library's record area and the fill below (the port heap was reset; for tests).
void per_reset_for_test(void);
// After each host fill of PER_LGetPer, fill may rewrite the records (14 bytes) and the status
// block (4 bytes) at those console addresses; null: the host's alone (for tests).
void per_set_fill_for_test(void (*fill)(u32 records, u32 status));
// Decoders by device id: a record's button word (pad_word layout, 1 = pressed).
u32 G_Per_DecodeDigital(u32 record);
u32 G_Per_DecodeAnalog(u32 record);
u32 G_Per_DecodePointer(u32 record);
u32 G_Per_DecodeKeyboard(u32 record);
u32 G_Per_DecodePm3Button(u32 record);
u32 G_Per_DecodePm6Button(u32 record);
u32 G_Per_DecodePmMouse(u32 record);
u32 G_Per_DecodeNone(u32 record);
void G_Per_SetDecoder(u32 id, u32 routine);
u32 G_Per_GetDecoder(u32 id);
// The record's button word through per_decoder_table; 0 for no record or no decoder.
u32 G_Per_ReadButtons(u32 record);
u32 G_Per_ButtonsChanged(u32 old_buttons, u32 new_buttons);
u32 G_Per_ButtonsPressed(u32 old_buttons, u32 new_buttons);
u32 G_Per_ButtonsReleased(u32 old_buttons, u32 new_buttons);
// Axis bytes 4, 5, 6 as value - 127 (0 for 0xFF) into the cells that are not 0.
void G_Per_GetAxes(u32 record, u32 x_cell, u32 y_cell, u32 z_cell);
// Device id of a record: byte 0 OR byte 1 (0xFF: none).
u32 G_Per_RecordId(u32 record);
u32 G_Per_RecordId2(u32 record);
// Sets up the controller library; the controller block's console address.
u32 G_Per_Init(void);
// Reads both ports and fills the two port entries of the block.
void G_Per_Update(u32 block);
// The n-th record of a port entry with a device, or 0.
u32 G_Per_GetConnected(u32 entry, u32 n);
// The n-th record of a port entry when it exists and has a device, or 0.
u32 G_Per_GetRecord(u32 entry, u32 n);
void G_Joypad_ApplyOptions(void);
void G_Joypad_ReadPort(void);
void G_InitControllers(void);
// The frame's pad_byte from the joypad, forced input or the attract demo.
void G_Joypad_Update(void);
void G_Demo_ReadInput(void);
// Ends a finished attract demo and steps demo_number; act_done while a demo runs, else 0.
u32 G_Demo_CheckEnd(void);
// Waits frame by frame until B is pressed.
void G_Kor_WaitForButtonB(void);

// --- Vertical-blank handlers -------------------------------------------------------------

// Registers a vertical-blank handler by console address (code 0x40 in, 0x41 out; routine 0
// removes it); other codes warn once. 0.
s32 INT_SetQmxFunc(u32 code, u32 routine);
// Removes both handlers (the runner calls it before each start of the game).
void klib_int_reset(void);
void G_Sys_VBlankIn(void);
void G_Sys_VBlankOut(void);
// Flushes the transfer queue, reads the pad and clears the frame's queue counters.
void G_VInt_UpdateVDP(void);
// Waits the count in 0x06097996 plus one vertical blanks (0xFFFF left there).
void G_WaitVBlank(void);

// --- Console library helpers and arithmetic ---------------------------------------------

// Copies like memmove and marks the destination written; the destination.
u32 kor_memcpy(u32 destination, u32 source, u32 length);
// Fills length bytes with the low byte of fill and marks them written; the destination.
u32 kor_memset(u32 destination, u32 fill, u32 length);
// The number of bytes of the console text at address before its first zero byte.
u32 kor_strlen(u32 address);
// Formats into console memory: integers as 32-bit values, floating values as doubles, "%s"
// taking a console address. Writes the text and its zero and returns the text's length (at
// most 1023).
s32 kor_sprintf(u32 destination, u32 format, ...);
// Where kor_sprintf_from takes its values: the next integer, the next floating value.
struct kor_args {
    s32 (*next_int)(void *user);
    double (*next_double)(void *user);
    void *user;
};
// kor_sprintf with the values drawn from args as the conversions ask for them.
s32 kor_sprintf_from(u32 destination, u32 format, const kor_args *args);
// The DMA copy of the console library, done at once (note the source-first order).
void klDMACopy(u32 source, u32 destination, u32 length);
void klDMAWait(void);
// Two-digit BCD add of a, b and bcd_carry: the BCD of the sum modulo 100; sets bcd_carry.
u32 G_Conv_Abcd(u32 a, u32 b);
// Square root of the unsigned scratch word 0x06097996 into the word 0x06097992.
void G_Math_Sqrt16(void);
// Routines that do nothing in this system.
void G_Debug_BadSwitch(void);
void G_Kor_InterruptsOn(void);
void G_Kor_InterruptsOff(void);
void G_RNC1_Decompress(void);
void G_RNC2_Decompress(void);
void G_RNC2_Read32BE(void);
void G_RNC2_DecompressRaw300(void);
void G_EmptyStub_0606D2E8(void);
void G_IntIgnore(void);

// --- Fades, full-screen pictures and text ------------------------------------------------

void G_Fade_ToRed(s32 speed);
void G_Fade_OutToBlack(s32 speed);
void G_Fade_ToWhite(s32 speed);
void G_Fade_InFromBlack(s32 speed);
// One vertical blank of the colour fade: moves color_fade towards its target and writes the
// current offsets to colour offset A. The vertical-blank-in handler calls it.
void G_Fade_Step(void);
void G_ColorOffset_Init(void);
// Loads the picture file called name (console text) of "PICTURES" into picture slot 0, 1, 2.
void G_Pic_Load0(u32 name);
void G_Pic_Load1(u32 name);
void G_Pic_Load2(u32 name);
// Appends the picture of slot 0, 1, 2 to the sprite command list.
void G_Pic_Show0(void);
void G_Pic_Show1(void);
void G_Pic_Show2(void);
void G_Text_LoadFont(void);
// Appends one sprite per character of the console text at text (blanks only advance x).
void G_Text_PrintString(u32 text, u32 x, u32 y);
void G_Text_PrintDec(s32 value, u32 x, u32 y);
void G_Text_PrintHex(u32 value, u32 x, u32 y);
void G_Text_PrintStringColor(u32 text, u32 x, u32 y, u32 bank);
void G_Text_PrintDecColor(s32 value, u32 x, u32 y, u32 bank);
void G_Pal_LoadDefault(void);
// Converts 2048 colours of red, green, blue bytes at source into colour RAM, one block of 256
// a frame.
void G_Pal_UploadCram(u32 ignored, u32 source);

// --- Boot data loading and disc file loads -----------------------------------------------

s32 G_Cd_InitFileSystem(void);
// Bytes from console address a up to the end of its memory region (outside every region, up to
// the next one or the end of the image): the most a load at a may fill.
u32 core_room_at(u32 a);
// Loads the file called name (console text) of the directory called directory (an empty
// text: the root) to destination: the destination, 0 when it is 0 or the open fails, or the
// file system's negative error when the name is not found. What the load leaves unfilled up to
// the end of the file's last sector (a whole sector for an empty file) is cleared to zeros.
s32 G_Cd_LoadFile(u32 directory, u32 name, u32 destination);
s32 G_Cd_LoadFileThunk(u32 directory, u32 name, u32 destination);
s32 G_Cd_LoadToLowRam(u32 directory, u32 name);
void G_Cd_LoadData2Part(u32 n);
void G_Boot_LoadDataFiles(void);
void G_Vram_Restore(void);

// --- Stand-ins of routines not built yet --------------------------------------------------

// Where a stand-in reports its call by the routine's name: null in the program; a test sets it
// to see which stand-ins a routine reached and in what order.
extern void (*g_core_trace)(const char *name);
// What every stand-in does: warns once by name that the routine is not built yet and reports
// the call to g_core_trace.
void core_standin(const char *name);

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

// --- Camera and background planes ---------------------------------------------------------

void G_Camera_Update(void);
// One camera move of the record in cell 0x060A8074 after the record in cell 0x060A808C.
void G_Camera_Track(void);
void G_Planes_UpdateForCamera_Entry(void);
// The per-frame window update of the two plane work copies.
void G_Planes_UpdateForCamera(void);
// One strip of blocks (kind 1 a row, 2 a column) into both work copies; x and y in 16.16
// blocks, column and row the window position of the map position.
void G_Plane_DrawStrip(u32 x, u32 y, u32 column, u32 row, u32 kind);
// One block: upper and lower are word indexes into the block table; pa and pb the cells in
// the plane A and plane B work copies.
void G_Plane_DrawBlock(u32 upper, u32 lower, u32 unused1, u32 unused2, u32 pa, u32 pb);
// Marks nine cells of both plane maps raised from the screen position in the scratch words.
void G_Plane_RaiseCells(void);
void G_Bg_ApplyBlendLevel(void);
void G_Bg_BuildMap(u32 source);
void G_Bg_BuildUnderlayMap(u32 source);
void G_Bg_ClearMaps(void);
void G_Planes_BuildInitial(void);

// --- Game state reset, save and restore ---------------------------------------------------

// Stores the four work-buffer addresses inside the kept copy of VRAM.BIN.
void G_Kor_InitWorkBufferPtrs(void);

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

// --- Act exit, per-level frame and end fades ----------------------------------------------

// The act's per-frame script by level_index.
void G_Level_UpdatePerLevel(void);
// The exit sequence of act_exit for the player in pointer cell 0x060A8070.
void G_Level_UpdateActExit(void);
void G_Level_EndFadeOut(void);
void G_SpecialStage_EnterFlash(void);

// --- The older console's palette ----------------------------------------------------------

void G_PalLoad_Line0(void);
void G_PalLoad_Line1(void);
void G_PalLoad_Line2(void);
void G_PalLoad_Line3(void);
void G_Pal_Commit(void);
void G_Pal_ApplyFadeLevel(void);
void G_Pal_ApplyFadeLevel_Buf(void);
void G_Pal_ApplyFadeLevel_NoSplit(void);
void G_PalFadeIn(void);
void G_PalFadeIn_Partial(void);
void G_PalFadeOut(void);
void G_PalDMA_Full(void);
void G_PalDMA_Partial(void);
void G_PalDMA_Line3Part(void);
void G_PalFadeToWhite(void);
void G_PalFadeFromWhite(void);
void G_Pal_BlackOut(void);

// --- Sound set and level music -------------------------------------------------------------

void G_Sound_LoadDefaultSet(void);
void G_LoadSoundDriver(void);
void G_PlayLevelMusic(void);
void G_ProcessSoundQueue(void);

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
void core_level_layout_ptrs(u32 layout);
// The layout's map_layout code (0x1A .. 0x8A); 0 outside 1..22.
u32 core_level_layout_code(u32 layout);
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
s16 core_level_floor_height(u16 x, u16 y);

// Loads the sound set of map_layout into sound memory.
void G_Sound_LoadLevelSet(void);

// --- Main function, act frame end and pause screen, logos, movies, demo, title card ------

// The game program from its entry (display set-up, re-entry markers, logos, title, menu, acts
// and everything that ends them). Never returns: leaving the program goes to the runner.
void G_game_main(void);
// The title screen's hidden button sequence: the next step from step (10 once complete).
u32 G_Kor_TitleCheatStep(u32 step);
// One act frame: the pause screen when Start is newly pressed, then the drawing passes that
// frame_flags selects.
void G_Kor_FrameEnd(void);
// plane_scroll_x and plane_scroll_y from the camera: (X + 192) << 11, (Y + 160) << 11.
void core_plane_scroll_from_camera(void);
// The cheat step that completes the title sequence, and the JP sequence's one code result
// that turns the pause-screen shortcuts on.
constexpr u32 CORE_CHEAT_DONE = 10;
constexpr u32 CORE_CHEAT_JP_MODE = 10;
// The pause screen's six shortcut buttons (pad_word layout) in the order they are tested: end
// the act, two steps on, step 20, a life, a medal, all gems. 0 leaves a shortcut off; no
// buttons are known for them, so all are 0 unless a test fills them.
constexpr u32 CORE_PAUSE_CHEATS = 6;
extern u16 g_core_pause_cheat_masks[CORE_PAUSE_CHEATS];

// The three boot logos (or the older look's own opening).
void G_Kor_BootLogos(void);
// Hands movie number (above 2 taken as 2) to the runner; does not return.
void G_Kor_PlayMovie(u32 number);
// The demo streams' pointers and DEMO.BIN; the loader's result.
s32 G_Demo_LoadInputs(void);
// During a demo: the level, section and stream position of demo_number.
void G_Demo_SelectLevel(void);

// The act title card's piece positions, kept by the main function across an act start.
struct core_title_card {
    s32 e;      // left end of the strip
    s32 v;      // bottom of the banner
    s32 xa, xb; // X of the two name sprites
    s32 ya, yb; // Y of the two small sprites
    s32 k;      // the backdrop's exit counter
};
// Start positions and title_card_timer for an act start.
void core_card_start(core_title_card *card);
// One card frame before the act: steps the positions for title_card_timer and rebuilds the
// sprite command list from entry 2 with the card (the caller counts the timer down, closes the
// list and waits).
void core_card_frame(core_title_card *card);
// One frame of the card leaving during the act, while title_card_timer is non-zero: appends
// the card to the frame's list and steps the positions and the timer.
void core_card_exit_frame(core_title_card *card);

// --- Title menu, results screens and staff credits ----------------------------------------

// Appends one command to the sprite command list at spe_cmd_count: its address, or 0 when the
// list is full (511 commands, the end command's place kept) or only the places kept for
// core_spe_append_kept are left.
u32 core_spe_append(void);
// Keeps the last n places of the list's room for the commands core_spe_append_kept appends
// (the act frame's HUD, drawn last); 0 keeps none.
void core_spe_keep(u32 n);
// core_spe_append that may take the kept places.
u32 core_spe_append_kept(void);
// Appends a normal or distorted sprite's first 16 bytes: control, link 0, draw mode, colour,
// texture, size and position A. 0 when the list is full.
u32 core_spe_sprite(u16 control, u16 draw_mode, u16 colour, u16 texture, u16 size, s32 x, s32 y);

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
