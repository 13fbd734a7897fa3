// The game core's routines that other files and folders call: translated console routines
// (their console names, u32/s32 arguments as the console passed them) and a few helpers.
#pragma once

#include "host/types.h"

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

// --- Routines of later parts of the core, here in their least form -----------------------

// Registers a vertical-blank handler (code 0x40 in, 0x41 out); 0.
s32 INT_SetQmxFunc(u32 code, u32 routine);
// Sets up the controller block; its console address.
u32 G_Per_Init(void);
// Stores the four work-buffer addresses inside the kept copy of VRAM.BIN.
void G_Kor_InitWorkBufferPtrs(void);
