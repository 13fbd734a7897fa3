// The console's sound library calls: each command call becomes one 16-byte sound command run
// at once by the driver; the init, data-move and status calls work on sound RAM directly.
//
// Arguments are the 32-bit values the translated code passes; only their low bits are used.
// The command calls return 0.
#pragma once

#include "host/types.h"

// record: console address of {u32 driver address, u16 driver length, -, u32 map-table
// address, u16 map-table size}. Clears sound RAM 0x0000-0xAFFF, copies the driver and the map
// tables, detects the driver profile and resets the driver.
void SND_Init(u32 record);
// Copies length bytes of console memory at source into the first area of that type and id in
// the map in use (cut at the end of sound RAM) and marks it loaded.
void SND_MoveData(u32 source, u32 length, u32 type, u32 id);
u32 SND_ChgMap(u32 n);
u32 SND_StartSeq(u32 player, u32 bank, u32 song, u32 priority);
u32 SND_StopSeq(u32 player);
u32 SND_PauseSeq(u32 player);
u32 SND_ContSeq(u32 player);
u32 SND_SetSeqVl(u32 player, u32 volume, u32 fade);
u32 SND_SetSeqPan(u32 player, u32 mode, u32 pan);
// tempo: a signed 16-bit ratio (4096 doubles, -4096 halves).
u32 SND_ChgTempo(u32 player, u32 tempo);
// kind: 0 note off, 1 note on, 3 control change, 4 program change, 6 pitch bend.
u32 SND_CtrlDirMidi(u32 player, u32 selector, u32 kind, u32 channel, u32 data1, u32 data2);
// Write {mode, 0, status} and the big-endian play position at record (player & 7).
void SND_GetSeqStat(u32 record, u32 player);
void SND_GetSeqPlayPos(u32 record, u32 player);
u32 SND_SetTlVl(u32 level);
u32 SND_ChgEfct(u32 id);
u32 SND_ChgMix(u32 bank, u32 mixer);
// index 0-15 an effect return, 16 and 17 the CD-audio input; pan -15..15.
u32 SND_ChgMixPrm(u32 index, u32 level, u32 pan);
u32 SND_StopDsp(void);
u32 SND_OffAllSound(void);
// Levels 0-7; pans -15..15.
u32 SND_SetCdDaLev(u32 left, u32 right);
u32 SND_SetCdDaPan(u32 left, u32 right);

// Hardware the system does not model: fixed answers.
u32 SND_StartVlAnl(void);
u32 SND_StopVlAnl(void);
void SND_GetAnlTlVl(u32 left, u32 right);
void SND_GetAnlHzVl(u32 record);
u32 SND_StartPcm(void);
u32 SND_StopPcm(void);
u32 SND_ChgPcm(void);
void SND_GetPcmPlayAdr(u32 record);
u32 SND_ChkHard(u32 record);
u32 SND_Set3D_Init(void);
u32 SND_Set3D_Stat(void);
u32 SND_SetQSound(void);
