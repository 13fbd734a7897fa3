// The type dispatch of the level objects: the 114 type codes and the console routines that
// handle them, resolved once through the console-address table.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "host/log.h"
#include "host/xlat.h"

#include <cstdio>

namespace {

constexpr u32 TYPE_CODE_LAST = 452;
constexpr u32 TYPE_CODE_COUNT = TYPE_CODE_LAST / 4 + 1; // 114
constexpr u32 CODE_SHADOW_CELL = 292;
constexpr u32 CODE_CRAB = 452;

// The handler's console address by type code / 4; 0 where the dispatch calls a port hook.
constexpr u32 k_handler_addr[TYPE_CODE_COUNT] = {
    0x0604284Cu, //   0: G_Obj_DrawOnly
    0x060432BCu, //   4: G_Obj_ChaserMekkit
    0x06043A4Cu, //   8: G_Obj_LissajousMover
    0x06043048u, //  12: G_Obj_OrbitMekkit
    0x06042DDCu, //  16: G_Obj_SegmentedMekkit_Head
    0x06042EACu, //  20: G_Obj_SegmentedMekkit_Body
    0x060428E0u, //  24: G_Obj_LaunchPad
    0x06042B5Cu, //  28: G_Obj_RideLauncher
    0x0604284Cu, //  32: G_Obj_DrawOnly
    0x06042898u, //  36: G_Obj_GrabRide
    0x0604284Cu, //  40: G_Obj_DrawOnly
    0x0604277Cu, //  44: G_Obj_Explosion
    0x060427E4u, //  48: G_Obj_Explosion2
    0x06043BDCu, //  52: G_Obj_Mekkit_Simple
    0x06041AC8u, //  56: G_Obj_SortBehindScenery
    0x060424A4u, //  60: G_Obj_Monitor
    0x06042240u, //  64: G_Obj_GoalRing_Main
    0x06041B44u, //  68: G_Obj_VelkoMedal
    0x06042EF0u, //  72: G_Obj_GravlockPod
    0x06042FC8u, //  76: G_Boss_FernhollowClaw
    0x06043008u, //  80: G_Boss_FernhollowBall
    0x06041D90u, //  84: G_Obj_RotatingCannonPlatform
    0x06042020u, //  88: G_Obj_ProximityBurst
    0x060419A0u, //  92: G_Obj_Mekkit_Fish
    0x06041458u, //  96: G_Obj_Mekkit_Charger
    0x060411B0u, // 100: G_Obj_Mekkit_Octopus
    0x060410F8u, // 104: G_Obj_FloorZapper
    0x06040F4Cu, // 108: G_Obj_SceneryGroup
    0x06041078u, // 112: G_Obj_CogworksDecor
    0x06040FCCu, // 116: G_Obj_CogworksMachine
    0x06040C1Cu, // 120: G_Obj_MovingPlatform
    0x06040230u, // 124: G_Obj_SpinPlatform
    0x0604284Cu, // 128: G_Obj_DrawOnly
    0x060401B0u, // 132: G_Obj_AshenkeepSpinArmTip
    0x060400BCu, // 136: G_Obj_AshenkeepSpinArmLink
    0x060429C4u, // 140: G_Obj_PopUpSpring
    0x06042D04u, // 144: G_Obj_RideLauncher2
    0x0603FE90u, // 148: G_Obj_Mekkit_Flitter
    0x06040700u, // 152: G_Obj_SinkingPlatform
    0x0603FD70u, // 156: G_Obj_Mekkit_Crock
    0x0603FBA4u, // 160: G_Obj_AshenkeepFireball
    0x0604284Cu, // 164: G_Obj_DrawOnly
    0x0603F904u, // 168: G_Obj_Effect_OneShot
    0x0603F828u, // 172: G_Obj_AshenkeepPatroller
    0x06042864u, // 176: G_Obj_StaticFrame0
    0x06042864u, // 180: G_Obj_StaticFrame0
    0x0603F660u, // 184: G_Obj_AshenkeepBossTurret
    0x06042864u, // 188: G_Obj_StaticFrame0
    0x0603F57Cu, // 192: G_Obj_AshenkeepBossBlock
    0x0603F1C8u, // 196: G_Obj_FrostreachCharger
    0x0603F224u, // 200: G_Obj_FrostreachGunner
    0x06042D4Cu, // 204: G_Obj_RideLauncher3
    0x0603F904u, // 208: G_Obj_Effect_OneShot
    0x06041D08u, // 212: G_Obj_SolidBlock
    0x0604284Cu, // 216: G_Obj_DrawOnly
    0x0604284Cu, // 220: G_Obj_DrawOnly
    0x0603EF98u, // 224: G_Obj_Snowbomb
    0x0603F9D4u, // 228: G_Obj_FrostreachProjectile
    0x0604284Cu, // 232: G_Obj_DrawOnly
    0x0603EE88u, // 236: G_Obj_FrostreachPatrolMekkit
    0x0603EBD8u, // 240: G_Obj_Snowball
    0x06042864u, // 244: G_Obj_StaticFrame0
    0x0603E924u, // 248: G_Boss_FrostreachRingArm
    0x0603E730u, // 252: G_Boss_FrostreachIceBall
    0x06041898u, // 256: G_Obj_EmberPatrolMekkit
    0x06041458u, // 260: G_Obj_Mekkit_Charger
    0x0603E620u, // 264: G_Obj_PatrolMekkit
    0x0603FE90u, // 268: G_Obj_Mekkit_Flitter
    0x06042D94u, // 272: G_Obj_RideLauncher4
    0x0603FAD4u, // 276: G_Obj_EmberFireball
    0x06040214u, // 280: G_Obj_EmberWaveSegment
    0x0604284Cu, // 284: G_Obj_DrawOnly
    0x0603FA84u, // 288: G_Obj_LavaFountainSegment
    0,           // 292: the shadow cell, then G_Obj_DrawOnly
    0x06040700u, // 296: G_Obj_SinkingPlatform
    0x06040A34u, // 300: G_Obj_CoilRushLift
    0x06042864u, // 304: G_Obj_StaticFrame0
    0x0603E9ACu, // 308: G_Boss_EmberdeepEruption
    0x0603EA10u, // 312: G_Obj_BossBomb
    0x0603F970u, // 316: G_Obj_Effect_OneShot2
    0x0603F904u, // 320: G_Obj_Effect_OneShot
    0x0603FE90u, // 324: G_Obj_Mekkit_Flitter
    0x0603E620u, // 328: G_Obj_PatrolMekkit
    0x06041458u, // 332: G_Obj_Mekkit_Charger
    0x0603E504u, // 336: G_Obj_Balloon
    0x0603DFF0u, // 340: G_Obj_BumperdomeCoil
    0x0603E25Cu, // 344: G_Obj_Cannon
    0x0603E0E8u, // 348: G_Obj_SpecialStageRing_Wexly
    0x0603E198u, // 352: G_Obj_SpecialStageRing_Drummlet
    0x0603DED4u, // 356: G_Boss_CogworksSparkBall
    0x06042864u, // 360: G_Obj_StaticFrame0
    0x06042864u, // 364: G_Obj_StaticFrame0
    0x06042864u, // 368: G_Obj_StaticFrame0
    0x0604287Cu, // 372: G_Obj_StaticFrameFromState
    0x0603DAFCu, // 376: G_Obj_ClockyardWalker
    0x0603FE90u, // 380: G_Obj_Mekkit_Flitter
    0x0603DD28u, // 384: G_Obj_ClockyardShooterPost
    0x060410B8u, // 388: G_Obj_ClockyardDecor
    0x0604284Cu, // 392: G_Obj_DrawOnly
    0x06040578u, // 396: G_Obj_RisingPlatform
    0x0603E0A8u, // 400: G_Obj_ClockyardPipe
    0x0603E030u, // 404: G_Obj_ClockyardDoor
    0x0604284Cu, // 408: G_Obj_DrawOnly
    0x0603ECC0u, // 412: G_Obj_TwibboContainer
    0x0603DA3Cu, // 416: G_Boss_ClockyardFist
    0x0603DABCu, // 420: G_Obj_ClockyardFlame
    0x0604284Cu, // 424: G_Obj_DrawOnly
    0x0603DA7Cu, // 428: G_Obj_LastboutFloorPad
    0x0604287Cu, // 432: G_Obj_StaticFrameFromState
    0x0603D9FCu, // 436: G_Obj_LastboutPylon
    0x0603D9BCu, // 440: G_Obj_LastboutGantry
    0x0603D890u, // 444: G_Boss_LastboutSparkBall
    0x0603D6F4u, // 448: G_Boss_LastboutGun
    0,           // 452: port_rp_crab
};
static_assert(sizeof k_handler_addr / sizeof k_handler_addr[0] == TYPE_CODE_COUNT);

// Per process: the host functions standing for the addresses above.
xlat_host_fn s_handler[TYPE_CODE_COUNT];
int s_resolved;

} // namespace

void obj_dispatch_resolve(void) {
    for (u32 i = 0; i < TYPE_CODE_COUNT; i++)
        s_handler[i] = k_handler_addr[i] ? xlat_fn(k_handler_addr[i]) : nullptr;
    s_resolved = 1;
}

void G_ObjTypeJumpTable(void) {
    const u16 code = reg_w(reg_cell(5));
    if ((code & 3) != 0 || code > TYPE_CODE_LAST) {
        G_Debug_BadSwitch();
        return;
    }
    if (!s_resolved) obj_dispatch_resolve();
    if (code == CODE_SHADOW_CELL) {
        port_rp_shadow_cell();
        s_handler[0](); // the draw-only handler of code 0
        return;
    }
    if (code == CODE_CRAB) {
        port_rp_crab();
        return;
    }
    s_handler[code / 4]();
}

void G_ObjTypeJumpTable_Index0(void) {
    reg_set_w(reg_cell(5), 0);
    G_ObjTypeJumpTable();
}

u32 obj_data_ptr(u32 cell) {
    const u32 v = mem_r32(cell);
    if (v == 0) {
        char key[32];
        std::snprintf(key, sizeof key, "obj:ptr:%08X", cell);
        v3d_warn_once(key, "game: data pointer 0x%08X is not set", cell);
    }
    return v;
}
