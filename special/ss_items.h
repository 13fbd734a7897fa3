// The special stage's items: bombs, the hit flash, scattered rings and the timed ring bonus.
#pragma once

#include "host/types.h"

// The special stage's items: bombs with the hit flash and the scattered rings they throw, and
// the timed ring bonus: timer markers, time gates, the bonus rings a gate pays out and the
// bonus count it shows on the screen.

// Item routines, reached by console address through the registry.
void ss_Item_BombInit(u32 data);
void ss_Item_Bomb(u32 data);
void ss_HitFlash(u32 data);
void ss_RingScatter(u32 data);
void ss_Item_TimerMarkerAInit(u32 data);
void ss_Item_TimerMarkerBInit(u32 data);
void ss_Item_TimerMarkerA(u32 data);
void ss_Item_TimerMarkerB(u32 data);
void ss_Item_TimeGateInit(u32 data);
void ss_Item_TimeGate(u32 data);
void ss_BonusRing(u32 data);
void ss_BonusCount(u32 data);

// Places the hit flash `distance` whole units from the player, back along the player's heading
// turned by 1024, and draws it. The in-between pictures call it with half steps.
void ss_hitflash_draw(u32 flash, s32 distance);
// Creates one scattered ring at the player's place; returns its data address.
u32 ss_RingScatter_Spawn(void);
// Pushes the matrix of a gate-shaped object (its place, Y and X turn, half a turn about Y) and
// leaves it pushed for the caller to pop.
void ss_gate_matrix(u32 data);
// Creates the bonus count of a gate where the gate is seen; returns its data address.
u32 ss_BonusCount_Spawn(u32 gate);
