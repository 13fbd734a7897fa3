// The type dispatch of the level objects: the 114 type codes and the console routines that
// handle them, resolved once through the console-address table.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "host/log.h"
#include "host/xlat.h"
#include "game/records/xlat_addrs.h"

#include <cstdio>

namespace {

// Routes a level object's type code to the routine that runs it. Codes are multiples of four, so a
// code divided by four indexes a constant table of console addresses, and obj_dispatch_resolve
// turns that table into host function pointers kept for the whole process. The jump routine takes
// the code from register cell 5, which the per-frame update loads with the slot's type just before
// the call, and it resolves the table itself if nothing has done so yet. Two codes have no address
// and go to port hooks instead. A small helper reads pointer longs from game memory and reports
// unset ones.
constexpr u32 TYPE_CODE_LAST = 452;
// Code 0 has an entry too, hence the + 1: 452 / 4 = 113 is the last index.
constexpr u32 TYPE_CODE_COUNT = TYPE_CODE_LAST / 4 + 1; // 114
constexpr u32 CODE_SHADOW_CELL = 292;
constexpr u32 CODE_CRAB = 452;

// The handler's console address by type code / 4; 0 where the dispatch calls a port hook.
constexpr u32 k_handler_addr[TYPE_CODE_COUNT] = {
    ADDR_G_Obj_DrawOnly,                  //   0
    ADDR_G_Obj_ChaserMekkit,              //   4
    ADDR_G_Obj_LissajousMover,            //   8
    ADDR_G_Obj_OrbitMekkit,               //  12
    ADDR_G_Obj_SegmentedMekkit_Head,      //  16
    ADDR_G_Obj_SegmentedMekkit_Body,      //  20
    ADDR_G_Obj_LaunchPad,                 //  24
    ADDR_G_Obj_RideLauncher,              //  28
    ADDR_G_Obj_DrawOnly,                  //  32
    ADDR_G_Obj_GrabRide,                  //  36
    ADDR_G_Obj_DrawOnly,                  //  40
    ADDR_G_Obj_Explosion,                 //  44
    ADDR_G_Obj_Explosion2,                //  48
    ADDR_G_Obj_Mekkit_Simple,             //  52
    ADDR_G_Obj_SortBehindScenery,         //  56
    ADDR_G_Obj_Monitor,                   //  60
    ADDR_G_Obj_GoalRing_Main,             //  64
    ADDR_G_Obj_VelkoMedal,                //  68
    ADDR_G_Obj_GravlockPod,               //  72
    ADDR_G_Boss_FernhollowClaw,           //  76
    ADDR_G_Boss_FernhollowBall,           //  80
    ADDR_G_Obj_RotatingCannonPlatform,    //  84
    ADDR_G_Obj_ProximityBurst,            //  88
    ADDR_G_Obj_Mekkit_Fish,               //  92
    ADDR_G_Obj_Mekkit_Charger,            //  96
    ADDR_G_Obj_Mekkit_Octopus,            // 100
    ADDR_G_Obj_FloorZapper,               // 104
    ADDR_G_Obj_SceneryGroup,              // 108
    ADDR_G_Obj_CogworksDecor,             // 112
    ADDR_G_Obj_CogworksMachine,           // 116
    ADDR_G_Obj_MovingPlatform,            // 120
    ADDR_G_Obj_SpinPlatform,              // 124
    ADDR_G_Obj_DrawOnly,                  // 128
    ADDR_G_Obj_AshenkeepSpinArmTip,       // 132
    ADDR_G_Obj_AshenkeepSpinArmLink,      // 136
    ADDR_G_Obj_PopUpSpring,               // 140
    ADDR_G_Obj_RideLauncher2,             // 144
    ADDR_G_Obj_Mekkit_Flitter,            // 148
    ADDR_G_Obj_SinkingPlatform,           // 152
    ADDR_G_Obj_Mekkit_Crock,              // 156
    ADDR_G_Obj_AshenkeepFireball,         // 160
    ADDR_G_Obj_DrawOnly,                  // 164
    ADDR_G_Obj_Effect_OneShot,            // 168
    ADDR_G_Obj_AshenkeepPatroller,        // 172
    ADDR_G_Obj_StaticFrame0,              // 176
    ADDR_G_Obj_StaticFrame0,              // 180
    ADDR_G_Obj_AshenkeepBossTurret,       // 184
    ADDR_G_Obj_StaticFrame0,              // 188
    ADDR_G_Obj_AshenkeepBossBlock,        // 192
    ADDR_G_Obj_FrostreachCharger,         // 196
    ADDR_G_Obj_FrostreachGunner,          // 200
    ADDR_G_Obj_RideLauncher3,             // 204
    ADDR_G_Obj_Effect_OneShot,            // 208
    ADDR_G_Obj_SolidBlock,                // 212
    ADDR_G_Obj_DrawOnly,                  // 216
    ADDR_G_Obj_DrawOnly,                  // 220
    ADDR_G_Obj_Snowbomb,                  // 224
    ADDR_G_Obj_FrostreachProjectile,      // 228
    ADDR_G_Obj_DrawOnly,                  // 232
    ADDR_G_Obj_FrostreachPatrolMekkit,    // 236
    ADDR_G_Obj_Snowball,                  // 240
    ADDR_G_Obj_StaticFrame0,              // 244
    ADDR_G_Boss_FrostreachRingArm,        // 248
    ADDR_G_Boss_FrostreachIceBall,        // 252
    ADDR_G_Obj_EmberPatrolMekkit,         // 256
    ADDR_G_Obj_Mekkit_Charger,            // 260
    ADDR_G_Obj_PatrolMekkit,              // 264
    ADDR_G_Obj_Mekkit_Flitter,            // 268
    ADDR_G_Obj_RideLauncher4,             // 272
    ADDR_G_Obj_EmberFireball,             // 276
    ADDR_G_Obj_EmberWaveSegment,          // 280
    ADDR_G_Obj_DrawOnly,                  // 284
    ADDR_G_Obj_LavaFountainSegment,       // 288
    0,                                    // 292: the shadow cell, then G_Obj_DrawOnly
    ADDR_G_Obj_SinkingPlatform,           // 296
    ADDR_G_Obj_CoilRushLift,              // 300
    ADDR_G_Obj_StaticFrame0,              // 304
    ADDR_G_Boss_EmberdeepEruption,        // 308
    ADDR_G_Obj_BossBomb,                  // 312
    ADDR_G_Obj_Effect_OneShot2,           // 316
    ADDR_G_Obj_Effect_OneShot,            // 320
    ADDR_G_Obj_Mekkit_Flitter,            // 324
    ADDR_G_Obj_PatrolMekkit,              // 328
    ADDR_G_Obj_Mekkit_Charger,            // 332
    ADDR_G_Obj_Balloon,                   // 336
    ADDR_G_Obj_BumperdomeCoil,            // 340
    ADDR_G_Obj_Cannon,                    // 344
    ADDR_G_Obj_SpecialStageRing_Wexly,    // 348
    ADDR_G_Obj_SpecialStageRing_Drummlet, // 352
    ADDR_G_Boss_CogworksSparkBall,        // 356
    ADDR_G_Obj_StaticFrame0,              // 360
    ADDR_G_Obj_StaticFrame0,              // 364
    ADDR_G_Obj_StaticFrame0,              // 368
    ADDR_G_Obj_StaticFrameFromState,      // 372
    ADDR_G_Obj_ClockyardWalker,           // 376
    ADDR_G_Obj_Mekkit_Flitter,            // 380
    ADDR_G_Obj_ClockyardShooterPost,      // 384
    ADDR_G_Obj_ClockyardDecor,            // 388
    ADDR_G_Obj_DrawOnly,                  // 392
    ADDR_G_Obj_RisingPlatform,            // 396
    ADDR_G_Obj_ClockyardPipe,             // 400
    ADDR_G_Obj_ClockyardDoor,             // 404
    ADDR_G_Obj_DrawOnly,                  // 408
    ADDR_G_Obj_TwibboContainer,           // 412
    ADDR_G_Boss_ClockyardFist,            // 416
    ADDR_G_Obj_ClockyardFlame,            // 420
    ADDR_G_Obj_DrawOnly,                  // 424
    ADDR_G_Obj_LastboutFloorPad,          // 428
    ADDR_G_Obj_StaticFrameFromState,      // 432
    ADDR_G_Obj_LastboutPylon,             // 436
    ADDR_G_Obj_LastboutGantry,            // 440
    ADDR_G_Boss_LastboutSparkBall,        // 444
    ADDR_G_Boss_LastboutGun,              // 448
    0,                                    // 452: port_rp_crab
};
static_assert(sizeof k_handler_addr / sizeof k_handler_addr[0] == TYPE_CODE_COUNT);

// Per process: the host functions standing for the addresses above.
xlat_host_fn s_handler[TYPE_CODE_COUNT];
// Stays 0 until the first resolve and is not cleared here afterwards, so later dispatches go
// straight to the filled table.
int s_resolved;

} // namespace

// Fills every entry of s_handler from the address table. An address of 0 becomes a null pointer,
// so a code with such an entry needs its own branch in G_ObjTypeJumpTable ahead of the table call.
// Repeated calls are expected, since G_Obj_InitScreenPos makes one at each set-up, and they
// rewrite the entries in place.
void obj_dispatch_resolve(void) {
    for (u32 i = 0; i < TYPE_CODE_COUNT; i++)
        s_handler[i] = k_handler_addr[i] ? xlat_fn(k_handler_addr[i]) : nullptr;
    s_resolved = 1;
}

// Runs the handler for the code in the low word of cell 5. The handler gets no arguments: it finds
// its object through the register cells that the caller set beforehand.
void G_ObjTypeJumpTable(void) {
    const u16 code = reg_w(reg_cell(5));
    // The division below would hide a misaligned code: 6 / 4 gives entry 1, the handler of code 4.
    // The upper bound stops 456, which would index entry 114, one past the end. Because the code
    // is unsigned, a negative word reads as a large value and fails the same test.
    if ((code & 3) != 0 || code > TYPE_CODE_LAST) {
        G_Debug_BadSwitch();
        return;
    }
    // Covers a dispatch that comes before the act-start set-up has filled the table.
    if (!s_resolved) obj_dispatch_resolve();
    // Entry 73 (292 / 4) is null, so this code must be caught before the table call.
    if (code == CODE_SHADOW_CELL) {
        port_rp_shadow_cell();
        // Calls entry 0 directly, so cell 5 still holds 292 while the handler runs, unlike
        // G_ObjTypeJumpTable_Index0, which overwrites the code.
        s_handler[0](); // the draw-only handler of code 0
        return;
    }
    // Entry 113, the last one, is null as well, so the hook does all the work for this code.
    if (code == CODE_CRAB) {
        port_rp_crab();
        return;
    }
    // Code 60, for example, runs entry 15, the monitor handler.
    s_handler[code / 4]();
}

// Replaces whatever code the caller had in cell 5 with 0 and dispatches that, which ends in the
// draw-only handler.
void G_ObjTypeJumpTable_Index0(void) {
    reg_set_w(reg_cell(5), 0);
    G_ObjTypeJumpTable();
}

// Returns the pointer long stored at the given cell. An unset pointer is only reported: the 0 is
// still returned, and callers such as obj_step_anim_on_tick pass it on without a test of their
// own.
u32 obj_data_ptr(u32 cell) {
    const u32 v = mem_r32(cell);
    if (v == 0) {
        char key[32];
        // The cell address is part of the key, so a warning about one unset pointer does not
        // silence the warning about another. The text takes 16 characters plus the terminator,
        // well within the buffer.
        std::snprintf(key, sizeof key, "obj-ptr:%08X", cell);
        v3d_warn_once(key, "game: data pointer 0x%08X is not set", cell);
    }
    return v;
}
