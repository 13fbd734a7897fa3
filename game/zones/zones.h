// The act scripts' per-frame routines, as the per-level dispatch calls them. The boss scripts
// that take a state argument get 0 from it.
#pragma once

#include "host/types.h"

void G_LevelMain_Fernhollow1(void);
void G_LevelMain_Fernhollow2(void);
void G_LevelMain_Fernhollow3_Boss(void);
void G_LevelMain_Ashenkeep2(void);
void G_LevelMain_Ashenkeep1(void);
void G_LevelMain_Ashenkeep3_Boss(u32 state);
void G_LevelMain_Frostreach1(void);
void G_LevelMain_Frostreach2(void);
void G_LevelMain_Frostreach3_Boss(void);
void G_LevelMain_Bumperdome1(void);
void G_LevelMain_Bumperdome2(void);
void G_LevelMain_Bumperdome3_Boss(u32 state);
void G_LevelMain_Cogworks1(void);
void G_LevelMain_Cogworks2(void);
void G_LevelMain_Cogworks3_Boss(u32 state);
void G_LevelMain_Emberdeep2(void);
void G_LevelMain_Emberdeep1(void);
void G_LevelMain_Emberdeep3_Boss(void);
void G_LevelMain_Clockyard2(void);
void G_LevelMain_Clockyard1(void);
void G_LevelMain_Clockyard3_Boss(u32 state);
void G_LevelMain_Lastbout(void);

// Zone 1 (Fernhollow): set-up scripts and the routines of its acts.
void G_LevelInit_Fernhollow1(void);
void G_LevelInit_Fernhollow2(void);
void G_LevelInit_Fernhollow3_Boss(void);
// One ride launcher, its inputs in the register cells the act scripts set.
void G_Fernhollow_RideLauncher(void);
// The water splash at the hero's feet, and one swinging chain (its first slot in cell
// 0x060A809C, the sine table in cell 0x060A8088).
void G_Fernhollow_WaterSplash(void);
void G_Fernhollow_SwingChain(void);
// Every other frame: slot 0's frame art and the two cycling scenery strips.
void G_Fernhollow_StreamArt(void);

// The segment trail: steers the head in the record at cell 0x060A8080 toward its target and
// lays the segments; or only records the head and lays the segments (first slot in cell
// 0x060A809C, count - 1 in word 0x060A807E).
void G_SegmentTrail_SteerHead(void);
void G_SegmentTrail_LaySegments(void);

// Zone 2 (Ashenkeep): the boss act's set-up script.
void G_LevelInit_Ashenkeep3_Boss(void);

// The final stage: the set-up script, the fight's shared routines (the stomp check, one
// explosion at the words of cells 0x06097994, 0x06097990 and 0x060A80A8, and the frame's last
// act: body, camera and floor pads) and its five attack steps.
void G_LevelInit_Lastbout(void);
void G_Lastbout_CheckStomp(void);
void G_Lastbout_Explode(void);
void G_Lastbout_UpdateWeapon(void);
void G_Lastbout_Step0(void);
void G_Lastbout_Step2(void);
void G_Lastbout_Step4(void);
void G_Lastbout_Step6(void);
void G_Lastbout_Step8(void);
