// The zones: each zone's act scripts, objects and drawing, and the per-level dispatch of the act
// scripts with the act exit they share, as the program's top and the console-address table
// call them. The boss scripts that take a state argument get 0 from the dispatch.
#pragma once

#include "host/types.h"

// --- Act exit, per-level frame and end fades ----------------------------------------------

// The act's per-frame script by level_index.
void G_Level_UpdatePerLevel(void);
// The exit sequence of act_exit for the player in pointer cell reg_cell_b(0).
void G_Level_UpdateActExit(void);
void G_Level_EndFadeOut(void);
void G_SpecialStage_EnterFlash(void);

// --- The act scripts ----------------------------------------------------------------------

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
// reg_cell_b(11), the sine table in cell reg_cell_b(6)).
void G_Fernhollow_WaterSplash(void);
void G_Fernhollow_SwingChain(void);
// Every other frame: slot 0's frame art and the two cycling scenery strips.
void G_Fernhollow_StreamArt(void);

// The segment trail: steers the head in the record at cell reg_cell_b(4) toward its target and
// lays the segments; or only records the head and lays the segments (first slot in cell
// reg_cell_b(11), count - 1 in word reg_cell_b(3)).
void G_SegmentTrail_SteerHead(void);
void G_SegmentTrail_LaySegments(void);

// Zone 2 (Ashenkeep): the boss act's set-up script.
void G_LevelInit_Ashenkeep3_Boss(void);

// Zone 3 (Bumperdome): set-up scripts and the gimmicks of its acts, their inputs in the
// register cells the act scripts set (the zone-3 boss reuses the spring tile).
void G_LevelInit_Bumperdome1(void);
void G_LevelInit_Bumperdome2(void);
void G_Bumperdome_BounceOffBumper(void);
void G_Bumperdome_SpringFloorTile(void);
void G_Bumperdome_TubeLauncher(void);
void G_Bumperdome_DrawSpringOverlays(void);
void G_Bumperdome_UpdateFloorPanelArt(void);

// Zone 2 (Ashenkeep): set-up scripts and the routines of its acts, their inputs in the register
// cells the act scripts set.
void G_LevelInit_Ashenkeep1(void);
void G_LevelInit_Ashenkeep2(void);
void G_Ashenkeep_UpdateFloorGimmicks(void);
void G_Ashenkeep_UpdateCrumblingBlocks(void);
void G_Ashenkeep_RelaunchFireball(void);
// The first arm: its angle (slot +36) stepped, then laid; an arm laid at the angle in word
// reg_w(reg_cell_b(13)) from the slot in cell reg_cell_b(11), the hub at cell reg_cell_b(1).
void G_Ashenkeep_SpinFlail_Advance(void);
void G_Ashenkeep_LayFlailArm(void);
void G_Ashenkeep_AnimateScrollArt(void);

// Zone 5 (Emberdeep): set-up scripts.
void G_LevelInit_Emberdeep1(void);
void G_LevelInit_Emberdeep2(void);
void G_LevelInit_Emberdeep3_Boss(void);
// Zone 5's lava floor: the crust pool and its breaks (list in cell reg_cell_b(1), records - 1 in
// word reg_cell_b(13)), and the streamed lava art.
void G_Emberdeep_UpdateLavaCrust(void);
void G_Emberdeep_AnimateLavaArt(void);
// Zone 5's floor gimmicks: airborne cells (list in cell reg_cell_b(11)), loose birds over lava,
// the open lava's splash and hurt, and the debris of a break.
void G_Emberdeep_UpdateFloorGimmicks(void);
// Zone 5's gimmicks of acts 1 and 2, records - 1 in word reg_cell_b(13): the pipe warp (list in
// cell reg_cell_b(11)), the vents, the lava fountain and the fireball volleys (list in cell
// reg_cell(2)).
void G_Emberdeep_PipeWarp(void);
void G_Emberdeep_VentEmitters(void);
void G_Emberdeep_LavaFountain(void);
void G_Emberdeep_FireballVolley(void);

// Zone 3's boss act: its set-up script (the per-frame script with argument 1 lays out a chain).
void G_LevelInit_Bumperdome3_Boss(void);
// Zone 4's boss act: its set-up script.
void G_LevelInit_Frostreach3_Boss(void);

// Zone 4 (Frostreach): set-up scripts and the routines of its acts, their inputs in the
// register cells the act scripts set (the zone-4 boss reuses the debris thrower and the art).
void G_LevelInit_Frostreach1(void);
void G_LevelInit_Frostreach2(void);
void G_Frostreach_ToggleIndoor(void);
void G_Frostreach_UpdateFloor(void);
void G_Frostreach_EmitDebris(void);
void G_Frostreach_StreamArt(void);
void G_Frostreach_SnowBlocks(void);
void G_Frostreach_LauncherBox(void);
void G_Frostreach_FireLauncher(void);

// Zone 6 (Cogworks): the set-up scripts, the liquid with the route starts' emitter (the first of
// four splash slots in cell reg_cell_b(11)), and the background art (last in the acts' frames).
void G_LevelInit_Cogworks1(void);
void G_LevelInit_Cogworks2(void);
void G_LevelInit_Cogworks3_Boss(void);
void G_Cogworks_UpdateLiquid(void);
void G_Cogworks_StreamArt(void);

// The final stage: the set-up script, the fight's shared routines (the stomp check, one
// explosion at the words of cells reg_cell(1), reg_cell(0) and reg_cell_b(14), and the frame's last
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

// Zone 7 (Clockyard): the set-up scripts, the pop-up cells with the wall's debris (the act's
// pop-up table in cell reg_cell_b(11)) and the belt art (cell reg_cell_b(0) left as scratch).
void G_LevelInit_Clockyard1(void);
void G_LevelInit_Clockyard2(void);
void G_LevelInit_Clockyard3_Boss(void);
void G_Clockyard_PatchAndFX(void);
void G_Clockyard_StreamArt(void);

// --- The zones' own objects -----------------------------------------------------------------
// Zone 5: a lava fountain's segment, a fireball, the patrolling enemy, a wave segment.
void G_Obj_LavaFountainSegment(void);
void G_Obj_EmberFireball(void);
void G_Obj_EmberPatrolMekkit(void);
void G_Obj_EmberWaveSegment(void);
// Zone 7: the door opened and closed by the act script, the post that fires along its axis,
// the walker that patrols and fires in four directions.
void G_Obj_ClockyardDoor(void);
void G_Obj_ClockyardShooterPost(void);
void G_Obj_ClockyardWalker(void);
// Zone 4: the gunner, its projectile object, the snow bomb, the patrolling enemy, the charger.
void G_Obj_FrostreachGunner(void);
void G_Obj_FrostreachProjectile(void);
void G_Obj_Snowbomb(void);
void G_Obj_FrostreachPatrolMekkit(void);
void G_Obj_FrostreachCharger(void);
// Zone 2: the fireball, and the spinning arm's links and tip, which share their art.
void G_Obj_AshenkeepFireball(void);
void G_Obj_AshenkeepSpinArmLink(void);
void G_Obj_AshenkeepSpinArmTip(void);

// --- Zone 1's water, scenery and bridges; the level effects ---------------------------------
// The splashes, then on layouts 0x1A and 0x1B the water surface (and in 0x1A the cascade and
// the bridges' planks).
void G_Kor_DrawFernhollowWater(void);
// Layout 0x1A's water blocks, second cascade and scenery patches, in pass 0 or 1 by where the
// hero is.
void G_Kor_DrawFernhollow1Scenery(u32 pass);
// The bridges' sag under the hero, his sinking, the bridge sound and the rain triggers.
void G_Kor_UpdateBridges(void);
// Bridge 2's front rail, the fast background layer's scroll and the weather driver.
void G_Kor_UpdateLevelEffects(void);
