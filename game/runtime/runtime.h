// The console-side runtime that every game folder calls: the controllers, the console library's
// helpers, the sprite command list, the video transfers, palettes, fades and text, the
// background planes and the camera, the CD loads and music, the sound sets, the frame waits and
// the vertical-blank handlers: translated console routines under their console names, u32/s32
// arguments as the console passed them, and a few helpers. Their records' layouts are in
// game/records/program_records.h.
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
// Appends one command to the sprite command list at spe_cmd_count: its address, or 0 when the
// list is full (511 commands, the end command's place kept) or only the places kept for
// spe_list_append_kept are left.
u32 spe_list_append(void);
// Keeps the last n places of the list's room for the commands spe_list_append_kept appends
// (the act frame's HUD, drawn last); 0 keeps none.
void spe_list_keep(u32 n);
// spe_list_append that may take the kept places.
u32 spe_list_append_kept(void);
// Appends a normal or distorted sprite's first 16 bytes: control, link 0, draw mode, colour,
// texture, size and position A. 0 when the list is full.
u32 spe_list_sprite(u16 control, u16 draw_mode, u16 colour, u16 texture, u16 size, s32 x, s32 y);

// --- Frame wait, fatal halt, CD-audio steps, directory change ---------------------------

// Waits for the next displayed frame (the vertical-blank handlers run inside).
void G_Sys_WaitFrame(void);
// The game's fixed wait: wait_counter := 0, then n frame waits, each counted in wait_counter.
void sys_wait_frames(u32 n);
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

// Files a transfer request (source reg_cell(0), words reg_cell(1), VRAM destination
// reg_w(reg_cell_b(14)), pending-flag address reg_cell_b(2)) in dma_request_table: the entry of the
// same destination, else the first free one; dropped when all 16 are taken.
void G_DMA_Request(void);
// Queues the pending requests that fit in the frame's word budget (2250, or 32766 while
// dma_unlimited is set); the others wait for a later frame.
void G_DMA_ProcessRequests(void);
// Appends one 14-byte entry to vdp_dma_queue at the address in cell reg_cell_b(7) and advances it;
// leaves 14 in reg_w(reg_cell(1)) (0 when the queue is full and nothing was written), the source
// cell halved and the command long in the destination cell.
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
// Waits the count in reg_w(reg_cell(1)) plus one vertical blanks (0xFFFF left there).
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
// Square root of the unsigned scratch word reg_cell(1) into the word reg_cell(0).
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
u32 cd_load_room_at(u32 a);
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
// Stores the four work-buffer addresses inside the kept copy of VRAM.BIN.
void G_Kor_InitWorkBufferPtrs(void);

// --- Camera and background planes ---------------------------------------------------------

void G_Camera_Update(void);
// One camera move of the record in cell reg_cell_b(1) after the record in cell reg_cell_b(7).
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

// Loads the sound set of map_layout into sound memory.
void G_Sound_LoadLevelSet(void);
