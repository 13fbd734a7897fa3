// The special stage's course objects: scenery, rings, bumpers, springs, platforms, shadows, cycles.
#pragma once

#include "host/types.h"

// The special stage's course objects: the scenery (statics, tumblers, the glowing tumbler, the
// spinner, the wheel and the bobber), rings and their sparkles, bumpers, springs and platforms,
// and the two services they share: the shadow under an object and the colour cycle of a kind.
//
// Every object is set up by its kind's routine on its first run and then runs its main routine
// twice a frame: deleted once passed, contact tests in either tick, motion in the logic tick and
// drawing in the draw tick.

// The shadow height under the object (16.16 Y; 0 for none); also sets the object's node and
// distance from its pass key.
u32 Ss_ObjShadowY(u32 data);
// Draws the object's shadow billboard at the height (nothing for 0); the object's sprite,
// frame and scale are kept.
void Ss_ObjDrawShadow(u32 data, u32 height);
// Advances the colour-cycle table's phase and blends groups gouraud tables into dst, at most
// once per vertical blank for a table.
void Ss_ColourCycle(u32 table, u32 phase, u32 dst, u32 groups);

// Object routines, reached by console address through the registry.
void Ss_ObjRingInit(u32 data);
void Ss_ObjRing(u32 data);
void Ss_ObjRingSparkleInit(u32 data);
void Ss_ObjRingSparkle(u32 data);
void Ss_ObjPlatformInit(u32 data);
void Ss_ObjPlatform(u32 data);
void Ss_ObjBumperInitNeg30(u32 data);
void Ss_ObjBumperInitPos30(u32 data);
void Ss_ObjBumperInit(u32 data);
void Ss_ObjBumper(u32 data);
void Ss_BumperPush0(u32 data);
void Ss_BumperPush1(u32 data);
void Ss_BumperPush2(u32 data);
void Ss_ObjSpringInit(u32 data);
void Ss_ObjSpring(u32 data);
void Ss_ObjStaticInitA(u32 data);
void Ss_ObjStaticInitB(u32 data);
void Ss_ObjStaticInitC(u32 data);
void Ss_ObjStatic(u32 data);
void Ss_ObjBobberInit(u32 data);
void Ss_ObjBobber(u32 data);
void Ss_ObjWheelInit(u32 data);
void Ss_ObjWheel(u32 data);
void Ss_ObjTumblerInitA(u32 data);
void Ss_ObjTumbler(u32 data);
void Ss_ObjTumblerInitB(u32 data);
void Ss_ObjTumblerB(u32 data);
void Ss_ObjGlowTumblerInit(u32 data);
void Ss_ObjGlowTumbler(u32 data);
void Ss_ObjSpinnerInit(u32 data);
void Ss_ObjSpinner(u32 data);
