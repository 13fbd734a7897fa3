// The special stage's sound command queue to the sound driver.
#pragma once

#include "host/types.h"

// The special stage's sound command queue: a ring of 32 sixteen-byte driver commands in the
// console image, filled by the stage's routines and handed to the sound driver once per
// vertical blank. A full ring drops the new command silently. Arguments keep their low byte.

void ss_Snd_StartSeq(int player, int bank, int song);    // 0x01, priority 0
void ss_Snd_StopSeq(int player);                         // 0x02
void ss_Snd_PauseAllSeqs(void);                          // 0x03 for players 7 down to 0
void ss_Snd_ContinueAllSeqs(void);                       // 0x04 for players 7 down to 0
void ss_Snd_SeqVolume(int player, int volume, int rate); // 0x05
void ss_Snd_StopAllSeqs(void);                           // 0x06
void ss_Snd_QueueMidiDirect(int a, int b, int c, int d); // 0x09
void ss_Snd_QueueCmd16(int player, int value);           // 0x16, value big-endian in P3-P4
void ss_Snd_QueueCmd18(int player, int level);           // 0x18
void ss_Snd_ChangeMixer(int bank, int mixer);            // 0x87

// Reserves the next entry, cleared; its console address, or 0 when the ring is full.
u32 ss_queue_slot(void);
// Hands every waiting command to the driver in queueing order and empties the ring.
void ss_Snd_FlushQueue(void);
// The driver's start sequence for the stage: all off now, the area map's loaded flags, then
// CD-audio levels and pan, stereo, area map, effect, mixer and full volumes queued.
void ss_Snd_InitDriver(void);
// Pauses CD audio (unless a replay runs) and tells the host's pause hook.
void ss_Cd_PauseAudioSaveRegs(void);
