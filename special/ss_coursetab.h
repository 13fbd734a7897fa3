// The special stage's course tables in play: the item stream that spawns the course's items
// ahead of the player and keeps the pass mark behind it, the course pieces that draw the nodes
// near the player, and the checkpoints with their event scripts, ring quotas and the finish.
#pragma once

#include "host/types.h"

// Stage creation: the piece spawner (run list 1); the checkpoint watcher, the stage script, the
// quotas and result flags, the ceiling clamp and the fade trigger.
void CourseObjects_Init(void);
void Checkpoints_Init(void);
// Nonzero once the stage is over (phase 5).
int StageOver_Test(void);
// Copies the item list from the course file to its working place.
void ItemStream_Copy(void);

// Object routines, reached by console address through the registry.
void ItemStream_Init(u32 data);
void ItemStream_Run(u32 data);
void CourseObjects_Spawn(u32 data);
void CoursePiece_Draw(u32 data);
void Checkpoint_Watch(u32 data);
void EventScript_Run(u32 data);
void Evt_GetRingsMsg(u32 data);
void Evt_ToGoMsg(u32 data);
void Evt_NotEnoughMsg(u32 data);
void Evt_BannerA(u32 data);
void Evt_BannerB(u32 data);
void Checkpoint_Judge(u32 data);
void Stage_Finish(u32 data);
