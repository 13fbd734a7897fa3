// The special stage's goal sequence: the director, the goal object, the sparkles and the sign.
#pragma once

#include "host/types.h"

// The special stage's goal sequence: the stage director and its three goal events, the goal
// object with its phases, the sparkle spawner and its sparkles, and the prize sign.
//
// Every routine takes the console address of its object's data (record + 16) and is reached
// by console address through the registry (ss_fn_list.inc); the director, the spawner, the
// goal and its phases count every tick, the sparkles and the sign move in the logic tick and
// draw in the draw tick.

// The two set-ups that ss_sparkle_setups names (not routines: the spawner tells them apart).
constexpr u32 SS_SPARKLE_SETUP_TRAIL = 0x0604F804u;
constexpr u32 SS_SPARKLE_SETUP_SCREEN = 0x0604F820u;

// Director data: the tick count and the next event entry.
constexpr u32 SS_DIR_COUNT = 0;
constexpr u32 SS_DIR_NEXT = 8;
// An event entry: {u32 tick, u32 routine}; the tick 0xFFFFFFFF ends the list.
constexpr u32 SS_GOAL_EVENT_SIZE = 8;
constexpr u32 SS_GOAL_EVENTS_END = 0xFFFFFFFFu;

// Goal data beyond the common fields.
constexpr u32 SS_GOAL_AHEAD = 0;    // s32 16.16 course distance ahead of the player
constexpr u32 SS_GOAL_RISE = 4;     // s32 16.16 added to the course point's Y
constexpr u32 SS_GOAL_PHASE = 8;    // u32 byte offset into ss_goal_phases
constexpr u32 SS_GOAL_COUNTER = 12; // u32 phase counter
constexpr u32 SS_GOAL_SPIN = 22;    // u16 spin about Y
constexpr u32 SS_GOAL_SCALE = 32;   // s32 16.16 model scale
// The phase offsets.
constexpr u32 SS_GPH_WAIT = 0;
constexpr u32 SS_GPH_DECIDE = 4;
constexpr u32 SS_GPH_IDLE = 8;
constexpr u32 SS_GPH_FLY_AWAY = 12;
constexpr u32 SS_GPH_APPROACH = 16;
constexpr u32 SS_GPH_GROW = 20;

// Spawner data: the countdown to the next spawn, the next trail heading, the set-up index.
constexpr u32 SS_SPAWNER_COUNTDOWN = 2;
constexpr u32 SS_SPAWNER_HEADING = 4;
constexpr u32 SS_SPAWNER_INDEX = 12;
// Trail sparkle data: its own heading, its lifetime and its back distance.
constexpr u32 SS_TSPARKLE_HEADING = 0;
constexpr u32 SS_TSPARKLE_LIFE = 2;
constexpr u32 SS_TSPARKLE_BACK = 32;
// Sign data: the wait counter (the X scale is the sprite scale at +22).
constexpr u32 SS_SIGN_WAIT = 0;

// The sparkles' colours in SPE VRAM (eight copies of the stage's 16 colours) and the goal's
// gouraud tables there.
constexpr u32 SS_SPARKLE_VRAM = 0x25C17100u;
constexpr u32 SS_GOAL_GOURAUD_VRAM = 0x25C0D638u;
constexpr u32 SS_GOAL_GOURAUD_GROUPS = 14;

// ---- Director and events -------------------------------------------------------------------
void Ss_StageDirectorInit(u32 data);
void Ss_StageDirector(u32 data);
void Ss_EvSpawnGoal(u32 data);
void Ss_EvStart(u32 data);
void Ss_EvCamera(u32 data);

// ---- The goal ------------------------------------------------------------------------------
void Ss_ObjGoalInit(u32 data);
void Ss_ObjGoal(u32 data);
void Ss_ObjGoalStill(u32 data);
void Ss_ObjGoalFollow(u32 data);
void Ss_GoalPhaseWait(u32 data);
void Ss_GoalPhaseGrow(u32 data);
void Ss_GoalPhaseDecide(u32 data);
void Ss_GoalPhaseApproach(u32 data);
void Ss_GoalPhaseIdle(u32 data);
void Ss_GoalPhaseFlyAway(u32 data);
// Puts the object at the player's course place plus d (16.16) and leaves the course point in
// ss_work; ss_CoursePosition's answer (0 at the course's ends).
u32 ss_goal_on_player(u32 data, s32 d);
// Places the goal its distance ahead of the player and its rise above the course point, facing
// along the course.
void Ss_GoalTrack(u32 data);

// ---- Sparkles and the sign -----------------------------------------------------------------
void Ss_ObjSparkleSpawnerInit(u32 data);
void Ss_ObjSparkleSpawner(u32 data);
// The spawner's two set-ups of a new record (its data's record address + 16 = data).
void Ss_SpawnTrailSparkle(u32 rec, u32 spawner);
void Ss_SpawnScreenSparkle(u32 rec);
void Ss_TrailSparkleInit(u32 data);
void Ss_TrailSparkle(u32 data);
// Puts a trail sparkle on the course its back distance from 128.0 ahead of the goal, at the
// goal's height where the goal is above the course line. The in-between drawing calls it too.
void ss_tsparkle_place(u32 data);
void Ss_ScreenSparkleInit(u32 data);
void Ss_ScreenSparkle(u32 data);
void Ss_GoalSparkleInit(u32 data);
void Ss_GoalSparkle(u32 data);
void Ss_ObjSignInit(u32 data);
void Ss_ObjSign(u32 data);
void Ss_ObjSignShown(u32 data);
