// The special stage's course tables in play: the item stream, course pieces and checkpoints.
#pragma once

#include "host/types.h"

// The special stage's course tables in play: the item stream that spawns the course's items
// ahead of the player and keeps the pass mark behind it, the course pieces that draw the nodes
// near the player, and the checkpoints with their event scripts, ring quotas and the finish.

// Stage creation: the piece spawner (run list 1); the checkpoint watcher, the stage script, the
// quotas and result flags, the ceiling clamp and the fade trigger.
void ss_CourseObjects_Init(void);
void ss_Checkpoints_Init(void);
// Nonzero once the stage is over (phase 5).
int ss_StageOver_Test(void);
// Copies the item list from the course file to its working place.
void ss_ItemStream_Copy(void);

// Object routines, reached by console address through the registry.
void ss_ItemStream_Init(u32 data);
void ss_ItemStream_Run(u32 data);
void ss_CourseObjects_Spawn(u32 data);
void ss_CoursePiece_Draw(u32 data);
void ss_Checkpoint_Watch(u32 data);
void ss_EventScript_Run(u32 data);
void ss_Evt_GetRingsMsg(u32 data);
void ss_Evt_ToGoMsg(u32 data);
void ss_Evt_NotEnoughMsg(u32 data);
void ss_Evt_BannerA(u32 data);
void ss_Evt_BannerB(u32 data);
void ss_Checkpoint_Judge(u32 data);
void ss_Stage_Finish(u32 data);
