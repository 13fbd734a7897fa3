// The player, the objects and the sprite objects, as the frame step and the game state call
// them.
#pragma once

#include "host/types.h"

// Clears the 168-byte player_rec and sets its defaults.
void G_Player_InitVars(void);
void G_Player_Update(void);
// Chooses the hero's animation (skid state, idle position, dust); called by G_Player_Animate.
void G_Player_SelectAnim(void);
// Steps the hero's animation; writes the wanted frame offset and the mirror bit.
void G_Player_Animate(void);
void G_Player_QueueArtDMA(void);
void G_Player_LatchFrame(void);
// The hero against this frame's draw_order: mode 0 the whole check (0); mode 1 the box test and
// mode 2 the item test of the record in cell 0x060A8070 (the hero's in cell 0x06097998), 1 when
// the touch ends the frame's check.
s32 G_Player_CheckCollisions(s32 mode);
// Settles a hurt request, runs the knockback or the death fall, counts the blinking frames.
void G_Player_HurtDeath(void);
void G_Rings_ScatterSpawn(void);
// The level rings: mode 0 draws the visible columns into the sprite table (write positions in
// cells 0x060A809C and 0x060A8088) and collects the ring the player touches; mode 1 collects
// the ring in cell 0x060A8080 (mode 0 uses it).
void G_Rings_BuildSprites(u32 mode);
// The rings' floor shadows over this frame's columns, the running count in byte 0x06097997.
void G_Rings_BuildShadows(void);
// The end of the hero's frame: shield, monitor items, sparkles, HUD art and counters, shadow
// art, invincibility and speed shoes.
void G_Powerup_Apply(void);
// The shield's blink and art, and the homing attack once a frame when the shield or the
// port allows it.
void G_Shield_Update(void);
// Fires the homing attack on a second jump press in the air: at the nearest target drawn
// more than 3 units below within 128 units, else straight down.
void G_Shield_HomingAttack(void);
void G_Obj_UpdateAll(void);
// Sprite objects: 0 moves every live slot a frame; 1 turns the slot in cell 0x060A8074 one
// step toward the player (the birds' landing).
void G_SprObj_UpdateAll(u32 arg);
// Takes a slot: its address in cell 0x060A8074, its byte offset in word 0x06097996.
void G_SprObj_Alloc(void);
// A new slot at X, Z, Y words 0x06097992, 0x060A80AA, 0x060A807A from the template at cell
// 0x060A809C (which advances past it).
void G_SprObj_Spawn(void);
// A new slot from the template, speeds cleared, position left as it was.
void G_SprObj_InitNoPos(void);
// Places the slot in cell 0x060A809C at the X, Z, Y words (speeds and floor cleared).
void G_SprObj_SetPos(void);
// Steps the animated sprite objects and requests their frame art.
void G_SprObj_Animate(void);
// Puts the sprite objects and their shadows into the frame's sprite table (write positions in
// cells 0x060A809C, 0x06097998 and 0x060A8088).
void G_SprObj_Draw(void);

// --- Level-object slots: act-start set-up, update, dispatch -------------------------------
// Every routine below works through the register cells and the console image (cell 0x060A8070
// holds the current object's slot while its handler runs).

// Gives every placed object its descriptor and first projection; empties the slots without one.
void G_Obj_InitScreenPos(void);
// Runs the handler that the object-type word 0x060979A6 selects (G_Debug_BadSwitch for a code
// that is not a multiple of 4 up to 452).
void G_ObjTypeJumpTable(void);
// Sets the object-type word to 0 and dispatches (the draw-only handler).
void G_ObjTypeJumpTable_Index0(void);
// Resolves the type codes' handlers through the console-address table again (after a test
// installs another table); the dispatch does it once by itself on its first call.
void obj_dispatch_resolve(void);

// --- Small handler families ---------------------------------------------------------------
void G_Obj_DrawOnly(void);
void G_Obj_StaticFrame0(void);
void G_Obj_StaticFrameFromState(void);
void G_Boss_FernhollowClaw(void);
void G_Boss_FernhollowBall(void);
void G_Obj_CogworksDecor(void);
void G_Obj_BumperdomeCoil(void);
void G_Obj_ClockyardDecor(void);
void G_Obj_ClockyardPipe(void);
void G_Boss_ClockyardFist(void);
void G_Obj_ClockyardFlame(void);
void G_Obj_LastboutFloorPad(void);
void G_Obj_LastboutPylon(void);
void G_Obj_LastboutGantry(void);
void G_Obj_Effect_OneShot(void);
void G_Obj_Effect_OneShot2(void);
void G_Obj_Explosion(void);
void G_Obj_Explosion2(void);
void G_Obj_GravlockPod(void);
void G_Obj_SceneryGroup(void);
void G_Obj_SortBehindScenery(void);
// Places one sparkle effect sprite around the current object from the sparkle table in cell
// 0x06097998 (a pattern word, then six X, Y offset pairs).
void G_Obj_DrawSparkle(void);
// Zone 5: a lava fountain's segment, a fireball, the patrolling enemy, a wave segment.
void G_Obj_LavaFountainSegment(void);
void G_Obj_EmberFireball(void);
void G_Obj_EmberPatrolMekkit(void);
void G_Obj_EmberWaveSegment(void);

// --- Multi-slot enemies, Clockyard and Frostreach objects ----------------------------------
// The orbiting enemy moves its satellite in the next slot; the segmented enemy's head strikes
// its four segments in the slots after it when it is destroyed.
void G_Obj_OrbitMekkit(void);
void G_Obj_SegmentedMekkit_Head(void);
void G_Obj_SegmentedMekkit_Body(void);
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

// --- Ground height and facing -------------------------------------------------------------
// Sets the current object's Z to the floor under its X and Y (fraction 0; the height also in
// word 0x06097992).
void G_Obj_SnapToGroundHeight(void);
// The sector code (0 to 30, even) of the direction from the position in words 0x060A807A and
// 0x060A807E to the player into word 0x060A80A6, its direction-table entry into 0x06097996.
void G_Obj_FacingToPlayer(void);

// The height map as the objects, the birds and the sprite objects read it.
// Byte offset of the cell holding (x, y): (y AND ~31) x 8 + ((x AND ~31) >> 4), as a signed
// 16-bit value (a negative position reaches below the map).
s32 obj_height_cell_offset(s16 x, s16 y);
// The cell word at byte offset offset of the map; 0 (no floor) outside its 32 KiB.
u16 obj_height_word(s32 offset);
// The floor at (px, py) inside a cell (0 to 31 each) of shape byte shape, over the given base
// height, from the three slope tables of slope_table_ptrs.
s16 obj_floor_in_cell(u8 shape, u32 px, u32 py, s16 base);
// The floor height under (x, y): the cell's signed height byte times 8 plus its shape's part.
s16 obj_floor_height(s16 x, s16 y);
// The floor height the hero's movement meets inside a cell (x, y 0 to 31) of map word word.
s16 plr_floor_h(u16 word, u32 x, u32 y);

// --- Effect sprites -----------------------------------------------------------------------
// Hands out the next effect-sprite entry round-robin, live or not; its address in cell
// 0x060A8074.
void G_EffectSprite_Alloc(void);

// --- The object protocol's cells and words (console addresses) ---------------------------
inline constexpr u32 OBJ_CURRENT = 0x060A8070u;     // long: the current object's slot
inline constexpr u32 OBJ_TYPE_WORD = 0x060979A6u;   // u16: the code the dispatch switches on
inline constexpr u32 OBJ_ENTRY_TYPE = 0x06097992u;  // u16: the type code again on entry
inline constexpr u32 OBJ_TICK = 0x06097996u;        // u16: 1 when the animation timer ran out
inline constexpr u32 OBJ_ANIM_TABLE = 0x06097998u;  // long: animation table for the step
inline constexpr u32 OBJ_DESC_CURSOR = 0x060A8074u; // long: descriptor cursor / new entry
inline constexpr u32 OBJ_VIEW_X = 0x060A807Au;      // s16: relative X less the view-box offset
inline constexpr u32 OBJ_VIEW_Y = 0x060A807Eu;      // s16: relative Y less the view-box offset
inline constexpr u32 OBJ_DMA_WRITE = 0x060A808Cu;   // long: write position in vdp_dma_queue
inline constexpr u32 OBJ_CAMERA_X = 0x060A8096u;    // s16: camera X while the handlers run
inline constexpr u32 OBJ_RECORD = 0x060A809Cu;      // long: a record (projection, set-up)
inline constexpr u32 OBJ_CAMERA_Y = 0x060A80A6u;    // s16: camera Y / a run's count
inline constexpr u32 OBJ_COUNTDOWN = 0x060A80BAu;   // u16: the slot walk's down-counter

// The console address of slot k and of its projected-X field, where the walk keeps its cursor.
inline constexpr u32 obj_slot_addr(u32 k) {
    return 0x060A5D38u + 52 * k;
}
inline constexpr u32 OBJ_FIRST_SCREEN_X = 0x060A5D4Au;

// The object-table longs of the game's table block (`obj_table_ptrs`, 87 longs from
// 0x06089B24): animation tables and other data of the loaded data file, by index.
inline constexpr u32 OBJ_TABLE_PTRS_COUNT = 87;
inline constexpr u32 obj_table_ptr(u32 index) {
    return 0x06089B24u + 4 * index;
}
inline constexpr u32 OBJ_PTR_LASTBOUT_GANTRY = 3;    // 0x06089B30
inline constexpr u32 OBJ_PTR_LASTBOUT_PYLON = 4;     // 0x06089B34
inline constexpr u32 OBJ_PTR_CLOCKYARD_FIST = 5;     // 0x06089B38
inline constexpr u32 OBJ_PTR_LASTBOUT_FLOOR_PAD = 6; // 0x06089B3C
inline constexpr u32 OBJ_PTR_CLOCKYARD_FLAME = 7;    // 0x06089B40
inline constexpr u32 OBJ_PTR_BUMPERDOME_COIL = 13;   // 0x06089B58
inline constexpr u32 OBJ_PTR_CLOCKYARD_PIPE = 15;    // 0x06089B60
inline constexpr u32 OBJ_PTR_EFFECT_ONE_SHOT = 38;   // 0x06089BBC
inline constexpr u32 OBJ_PTR_EFFECT_ONE_SHOT2 = 41;  // 0x06089BC8
inline constexpr u32 OBJ_PTR_SCENERY_GROUP = 55;     // 0x06089C00
inline constexpr u32 OBJ_PTR_COGWORKS_DECOR = 57;    // 0x06089C08
inline constexpr u32 OBJ_PTR_CLOCKYARD_DECOR = 58;   // 0x06089C0C
inline constexpr u32 OBJ_PTR_SORT_BEHIND = 62;       // 0x06089C1C
inline constexpr u32 OBJ_PTR_EXPLOSION = 71;         // 0x06089C40
inline constexpr u32 OBJ_PTR_EXPLOSION2 = 72;        // 0x06089C44
inline constexpr u32 OBJ_PTR_GRAVLOCK_POD = 77;      // 0x06089C58
inline constexpr u32 OBJ_PTR_FERNHOLLOW_CLAW = 82;   // 0x06089C6C
inline constexpr u32 OBJ_PTR_FERNHOLLOW_BALL = 83;   // 0x06089C70
static_assert(obj_table_ptr(OBJ_PTR_FERNHOLLOW_BALL) == 0x06089C70u);
static_assert(obj_table_ptr(OBJ_PTR_LASTBOUT_GANTRY) == 0x06089B30u);

// A pointer long of the game's table block (an animation table, a descriptor): its value, after
// one warning naming the long when it is 0 (the reader then reads the zero address).
u32 obj_data_ptr(u32 cell);

// --- Sprite building of the player and the level objects ----------------------------------
// The player's sprites at the sprite_table write position (cell 0x060A809C): argument 0 his
// group, its last entry linked 0xFF; 1 one ring at the position words 0x06097996 (X) and
// 0x06097992 (Y) with the ring word 0x060A8096.
void G_Player_BuildSprites(u32 arg);
// The player's shadow entry, its link the count word 0x06097996 plus 1 (the word keeps it);
// the effect pass's entry, which writes the place-holder when the shadow is in his group; and
// that place-holder, an off-screen entry counted the same way.
void G_Player_BuildShadow(void);
void G_Player_BuildShadow_Checked(void);
void G_Player_BuildShadow_Hidden(void);
// The latched frame's pieces as sprite commands from an older table layout; reached only
// through its console address.
void G_Kor_DrawPlayerFramePieces(void);
// The level objects kept alive this frame into sprite_table and the new ones into depth_list
// (write positions in cells 0x060A809C and 0x060A8088).
void G_Obj_BuildSprites(void);

// --- Enemies --------------------------------------------------------------------------------
// The bird release of a destroyed enemy (the slot in cell 0x060A8070): frees the bird of its
// kind byte +25 as a sprite object (cell 0x060A8074), counts it and lists the enemy.
void G_Obj_DestroyMekkit_SpawnTwibbo(void);
void G_Obj_Mekkit_Simple(void);
// Patrolling and hovering enemies.
void G_Obj_Mekkit_Crock(void);
void G_Obj_Mekkit_Fish(void);
void G_Obj_PatrolMekkit(void);
void G_Obj_AshenkeepPatroller(void);
void G_Obj_Mekkit_Flitter(void);
// Steering enemies: the charger's facing step ends in its hit test, which ends in its walk.
void G_Obj_Mekkit_Charger(void);
void G_Obj_Mekkit_Charger_Hit(void);
void G_Obj_Mekkit_Charger_Walk(void);
void G_Obj_ChaserMekkit(void);
void G_Obj_Mekkit_Octopus(void);

// --- Bosses, boss parts and the boss fights' hazards --------------------------------------
// The boss as one body, with the player record in cell 0x060A8070 and the boss record in cell
// 0x060A8080. The stomp test leaves 0x00FF in word 0x060A80A6 after a stomp (0 otherwise) and
// always ends in the flash step; the defeat's frame places its explosions in the four slots
// from the one in cell 0x060A809C, which it moves on while searching.
void G_Boss_CheckStomp(void);
void G_Boss_FlashHit(void);
void G_Boss_DeathThroes(void);
// Handlers: zone 4's ring arm and ice ball, the final boss's gun, the two spark balls.
void G_Boss_FrostreachRingArm(void);
void G_Boss_FrostreachIceBall(void);
void G_Boss_LastboutGun(void);
void G_Boss_LastboutSparkBall(void);
void G_Boss_CogworksSparkBall(void);
// Zone 2: the fireball, and the spinning arm's links and tip, which share their art.
void G_Obj_AshenkeepFireball(void);
void G_Obj_AshenkeepSpinArmLink(void);
void G_Obj_AshenkeepSpinArmTip(void);
// Zone 2's boss block and turret, zone 5's boss eruption, and the boss bomb.
void G_Obj_AshenkeepBossBlock(void);
void G_Obj_AshenkeepBossTurret(void);
void G_Boss_EmberdeepEruption(void);
void G_Obj_BossBomb(void);

// --- Platforms, launchers, springs, cannons, movers ----------------------------------------
// Platforms the hero stands on: each writes its moving-surface record every frame.
void G_Obj_MovingPlatform(void);
void G_Obj_RisingPlatform(void);
void G_Obj_SinkingPlatform(void);
void G_Obj_CoilRushLift(void);
void G_Obj_SolidBlock(void);
// Ride launchers: four art variants over one body, which calls the state routine of the
// slot's +36 (1 catch, 2 launch, 3 wait for exit) by its console address.
void G_Obj_RideLauncher(void);
void G_Obj_RideLauncher2(void);
void G_Obj_RideLauncher3(void);
void G_Obj_RideLauncher4(void);
void G_Obj_RideLauncher_Core(void);
void G_RideLauncher_Catch(void);
void G_RideLauncher_Launch(void);
void G_RideLauncher_WaitExit(void);
void G_RideLauncher_RaiseTiles(void);
// The act scripts' hand-over of the hero between a launcher pair, once a frame before the
// object update: cell 0x060A8070 the player record, cell 0x060A809C the launcher_transfer
// record (game/records/launcher_transfer.h). On the catching launcher's last catch frame the
// hero, his cell and the camera move to the partner, which starts its launch; while the
// partner launches the pad is held released. Cell 0x060A8070 is left as it was.
void G_RideLauncher_TransferToPartner(void);
// The launch pad, the pop-up spring, the floor zapper and the grab ride (its body after the
// animation step).
void G_Obj_LaunchPad(void);
void G_Obj_PopUpSpring(void);
void G_Obj_FloorZapper(void);
void G_Obj_GrabRide(void);
void G_GrabRide_Update(void);
// The spin platform, the rotating cannon platform and the cannon (moving-surface record 1).
void G_Obj_SpinPlatform(void);
void G_Obj_RotatingCannonPlatform(void);
void G_Obj_Cannon(void);
// The proximity burst (four pieces, then an explosion of type 48), the Lissajous mover and
// zone 6's machine.
void G_Obj_ProximityBurst(void);
void G_Obj_LissajousMover(void);
void G_Obj_CogworksMachine(void);

// --- Goal and items -------------------------------------------------------------------------
// The goal ring's type handler and its capture and delivery sequence.
void G_Obj_GoalRing_Main(void);
void G_Obj_GoalRing(void);
// Monitors, the bird container, the snowball, the balloon; the hero medal.
void G_Obj_Monitor(void);
void G_Obj_TwibboContainer(void);
void G_Obj_Snowball(void);
void G_Obj_Balloon(void);
void G_Obj_VelkoMedal(void);
// The special-stage entry rings: the two partners' handlers over the shared body.
void G_Obj_SpecialStageRing_Wexly(void);
void G_Obj_SpecialStageRing_Drummlet(void);
void G_Obj_SpecialStageRing(void);

// The homing_always setting (a PC option): 1 when it is on and no attract demo plays; with it
// on, the item a monitor gives of kind 384 (the plain shield) becomes 256 (the homing shield).
int port_homing_always(void);
int port_monitor_item(int kind);

// The hero's after-images under homing_always: two faded copies of his current frame at the
// positions of two and four frames ago, appended to sprite_table and drawn as meshes.
// First in the player's sprite building: forgets last frame's after-images.
void port_player_sprites(void);
// Keeps the trail of positions and appends the after-images at the sprite write position;
// returns the byte offset in sprite_table after them.
u32 port_player_trail(void);
// 0x100 (mesh drawing) for a sprite_table byte offset inside this frame's after-images, else 0.
int port_sprite_mesh(u32 offset);
// Writes the pieces of the player's current frame as sprite_table entries at dst, placed from
// (x, y); returns the address after the last one written. Entries stop at the table's end.
u32 player_frame_sprites(u32 dst, u32 x, u32 y);
// Forgets the after-image range (for tests).
void player_trail_reset_for_test(void);
