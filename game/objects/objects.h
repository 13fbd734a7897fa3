// The objects that the program's top, the world drawing's frame and the zones call: the player,
// the level objects and their handlers, the sprite objects, rings, items and the following
// birds, and the steps the zones' own objects share with them.
#pragma once

#include "game/records/obj_slot.h"
#include "host/mem.h"
#include "host/regs.h"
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
// mode 2 the item test of the record in cell reg_cell_b(0) (the hero's in cell reg_cell(2)), 1 when
// the touch ends the frame's check.
s32 G_Player_CheckCollisions(s32 mode);
// Settles a hurt request, runs the knockback or the death fall, counts the blinking frames.
void G_Player_HurtDeath(void);
void G_Rings_ScatterSpawn(void);
// The level rings: mode 0 draws the visible columns into the sprite table (write positions in
// cells reg_cell_b(11) and reg_cell_b(6)) and collects the ring the player touches; mode 1 collects
// the ring in cell reg_cell_b(4) (mode 0 uses it).
void G_Rings_BuildSprites(u32 mode);
// The rings' floor shadows over this frame's columns, the running count in byte reg_cell(1).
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
// Sprite objects: 0 moves every live slot a frame; 1 turns the slot in cell reg_cell_b(1) one
// step toward the player (the birds' landing).
void G_SprObj_UpdateAll(u32 arg);
// Takes a slot: its address in cell reg_cell_b(1), its byte offset in word reg_cell(1).
void G_SprObj_Alloc(void);
// A new slot at X, Z, Y words reg_cell(0), reg_w(reg_cell_b(14)), reg_w(reg_cell_b(2)) from the
// template at cell reg_cell_b(11) (which advances past it).
void G_SprObj_Spawn(void);
// A new slot from the template, speeds cleared, position left as it was.
void G_SprObj_InitNoPos(void);
// Places the slot in cell reg_cell_b(11) at the X, Z, Y words (speeds and floor cleared).
void G_SprObj_SetPos(void);
// Steps the animated sprite objects and requests their frame art.
void G_SprObj_Animate(void);
// Puts the sprite objects and their shadows into the frame's sprite table (write positions in
// cells reg_cell_b(11), reg_cell(2) and reg_cell_b(6)).
void G_SprObj_Draw(void);

// --- Level-object slots: act-start set-up, update, dispatch -------------------------------
// Every routine below works through the register cells and the console image (cell reg_cell_b(0)
// holds the current object's slot while its handler runs).

// Gives every placed object its descriptor and first projection; empties the slots without one.
void G_Obj_InitScreenPos(void);
// Runs the handler that the object-type word reg_cell(5) selects (G_Debug_BadSwitch for a code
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
// reg_cell(2) (a pattern word, then six X, Y offset pairs).
void G_Obj_DrawSparkle(void);

// --- Multi-slot enemies ---------------------------------------------------------------------
// The orbiting enemy moves its satellite in the next slot; the segmented enemy's head strikes
// its four segments in the slots after it when it is destroyed.
void G_Obj_OrbitMekkit(void);
void G_Obj_SegmentedMekkit_Head(void);
void G_Obj_SegmentedMekkit_Body(void);

// --- Ground height and facing -------------------------------------------------------------
// Sets the current object's Z to the floor under its X and Y (fraction 0; the height also in
// word reg_cell(0)).
void G_Obj_SnapToGroundHeight(void);
// The sector code (0 to 30, even) of the direction from the position in words reg_cell_b(2) and
// reg_w(reg_cell_b(3)) to the player into word reg_cell_b(13), its direction-table entry into
// reg_w(reg_cell(1)).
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
// reg_cell_b(1).
void G_EffectSprite_Alloc(void);

// --- The level objects' shared steps, which the zones' own objects use too -----------------
// The current object's slot (cell reg_cell_b(0)).
inline u32 obj_current(void) {
    return reg_l(reg_cell_b(0));
}
// The tick word: non-zero when the slot's animation timer ran out this frame.
inline u16 obj_tick(void) {
    return reg_w(reg_cell(1));
}
// One animation step of the current object through the table at pointer long ptr_cell, when
// the tick word asks for one.
void obj_step_anim_on_tick(u32 ptr_cell);

inline constexpr u16 OBJ_ATTR_MIRROR = 0x0800; // bit 11 of +22: the horizontal mirror
// The enemies' hit test: clears bit 0 of the slot's hit byte; 1 when it was set (the enemy is
// struck).
int obj_enemy_struck(u32 s);
// The sine and the cosine of an angle (an even byte offset, masked to the turn) from the data
// file's sine_table, sign-extended into a 16.16 velocity.
s32 obj_enemy_sine(u16 angle);
s32 obj_enemy_cosine(u16 angle);

// Queues one sprite_table-form entry (link 0) in extra_sprites at extra_sprites_len, which
// then grows by 8; 0 when the queue is full (the entry is left out, warned once).
int obj_extra_sprite_queue(u16 y, u8 cells, u16 attr, u16 x);

// Patrolling between two bounds (the patrollers, the Clockyard walker, Frostreach's).
inline constexpr u32 OBJ_PATROL_LOW = OBJ_SLOT_PARAMS;      // s16: lower bound
inline constexpr u32 OBJ_PATROL_HIGH = OBJ_SLOT_PARAMS + 2; // s16: upper bound
inline constexpr u32 OBJ_PATROL_DIR = OBJ_SLOT_PARAMS + 4;  // u16: 0 up, otherwise down
// One unit along the slot's field axis (+6 or +14, the integer word only) in the direction
// word's sense; past a bound it is put back on the bound, the direction word inverted and the
// animation position reflected to turn minus the position (a turn of 0 leaves it).
void obj_patrol_walk(u32 s, u32 axis, u16 turn);
// A wanted frame of 400 or more is a mirrored frame as the tables write it: 400 is taken off
// and the mirror bit set; any other frame clears the mirror bit.
void obj_enemy_mirror_from_frame(u32 s);

// --- The game's table block ----------------------------------------------------------------
// A pointer long of the game's table block (an animation table, a descriptor): its value, after
// one warning naming the long when it is 0 (the reader then reads the zero address).
u32 obj_data_ptr(u32 cell);

// --- Sprite building of the player and the level objects ----------------------------------
// The player's sprites at the sprite_table write position (cell reg_cell_b(11)): argument 0 his
// group, its last entry linked 0xFF; 1 one ring at the position words reg_cell(1) (X) and
// reg_w(reg_cell(0)) (Y) with the ring word reg_cell_b(9).
void G_Player_BuildSprites(u32 arg);
// The player's shadow entry, its link the count word reg_cell(1) plus 1 (the word keeps it);
// the effect pass's entry, which writes the place-holder when the shadow is in his group; and
// that place-holder, an off-screen entry counted the same way.
void G_Player_BuildShadow(void);
void G_Player_BuildShadow_Checked(void);
void G_Player_BuildShadow_Hidden(void);
// The latched frame's pieces as sprite commands from an older table layout; reached only
// through its console address.
void G_Kor_DrawPlayerFramePieces(void);
// The level objects kept alive this frame into sprite_table and the new ones into depth_list
// (write positions in cells reg_cell_b(11) and reg_cell_b(6)).
void G_Obj_BuildSprites(void);

// --- Enemies --------------------------------------------------------------------------------
// The bird release of a destroyed enemy (the slot in cell reg_cell_b(0)): frees the bird of its
// kind byte +25 as a sprite object (cell reg_cell_b(1)), counts it and lists the enemy.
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
// The boss as one body, with the player record in cell reg_cell_b(0) and the boss record in cell
// reg_cell_b(4). The stomp test leaves 0x00FF in word reg_cell_b(13) after a stomp (0 otherwise)
// and always ends in the flash step; the defeat's frame places its explosions in the four slots
// from the one in cell reg_cell_b(11), which it moves on while searching.
void G_Boss_CheckStomp(void);
void G_Boss_FlashHit(void);
void G_Boss_DeathThroes(void);
// Handlers: zone 4's ring arm and ice ball, the final boss's gun, the two spark balls.
void G_Boss_FrostreachRingArm(void);
void G_Boss_FrostreachIceBall(void);
void G_Boss_LastboutGun(void);
void G_Boss_LastboutSparkBall(void);
void G_Boss_CogworksSparkBall(void);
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
// object update: cell reg_cell_b(0) the player record, cell reg_cell_b(11) the launcher_transfer
// record (game/records/launcher_transfer.h). On the catching launcher's last catch frame the
// hero, his cell and the camera move to the partner, which starts its launch; while the
// partner launches the pad is held released. Cell reg_cell_b(0) is left as it was.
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

// --- The following birds and the enemies' destruction ------------------------------------
// The per-frame update, collision check and release of the following birds.
void G_Twibbo_UpdateAll(void);
void G_Twibbo_CheckCollisions(u32 arg);
void G_Twibbo_ReleaseOne(void);
// A freed bird that does not follow: word reg_cell(1) 1 and its sprite object in cell
// reg_cell_b(11), else 0.
void G_Twibbo_FindStray(void);
// The following birds and their shadows into the frame's sprite table (write positions in
// cells reg_cell_b(11), reg_cell(2) and reg_cell_b(6)).
void G_Twibbo_BuildSprites(void);

// Turns the enemy in cell reg_cell_b(0) into an explosion in its own slot (type 44 with the first
// explosion art, type 48 with the second), requests sound 0x3D, adds 1 to the score and frees
// its bird; the slot is left in cell reg_cell_b(11).
void G_Obj_DestroyMekkit(void);
void G_Obj_DestroyMekkit2(void);
