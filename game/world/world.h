// The world's drawing that the other game folders call: the sprite table and the frame's sprite
// building, the world-to-screen projection, the objects' animation and frame art, large frames,
// the HUD, sprite scripts and weather.
#pragma once

#include "host/types.h"

// Resets the sprite table of the older console's video set-up.
void G_Sprites_InitTable(void);
// Builds the frame's sprites into the sprite table and the sprite command list.
void G_Sprites_BuildFrame(void);

// --- World-to-screen projection (records laid out as level-object slots) ------------------
// Projects the record at cell reg_cell_b(11) into its +18 and +20.
void G_World_ToScreen(void);
// Projects word reg_cell_b(13) + 1 records from cell reg_cell_b(11), integer parts only.
void G_World_ToScreenList16(void);
// The same run with the full 16.16 sums.
void G_World_ToScreenList32(void);

// --- Object animation and frame art -------------------------------------------------------
// One step of the current object through the animation table in cell reg_cell(2).
void G_Obj_AnimAdvance(void);
// Queues the art of the current object's wanted frame when it differs from the shown one and
// the frame's transfer budget allows it.
void G_Obj_UploadFrameArt(void);

// --- Sprite table, depth order, HUD, effect sprites, large frames and their SPE commands -----
// Does nothing: the table is read where it lies.
void G_Sprites_UploadTable(void);
// The effect sprites and then the player's and the rings' shadows, at the write position in
// cell reg_cell_b(11) with the entry count in the word reg_cell(1); ages every effect entry.
void G_EffectSprites_Build(void);
// One large frame (record in cell reg_cell_b(1), position words reg_cell(1) and reg_w(reg_cell(0)),
// selector reg_w(reg_cell_b(2)), attribute base reg_w(reg_cell_b(14))) into extra_sprites at cell
// reg_cell(2).
void G_Sprites_AddObjectFrame(void);
// The sprite chain as normal-sprite commands: mode 0 the whole chain back to front, mode 1
// the HUD entries again on top and the lives face.
void G_Kor_SpriteChainToSpe(u32 mode);
// The commands mode 1 of G_Kor_SpriteChainToSpe writes now: the HUD entries and the lives face.
u32 world_hud_command_count(void);
// Two older conversions that only the console-address table reaches.
void G_Kor_SpriteChainToSpeCentred(void);
void G_Kor_SpriteTableToSpe(void);
// Unpacks the art of the hero's frame offset in word reg_cell_b(14) into the art buffer.
void G_Player_UnpackFrameArt(void);

// The record a draw_ref word names (its class number left in depth_entry_kind).
u32 world_draw_ref_record(u16 ref);
// Writes the sprite_table entry at console address at; 0 and nothing written when at is not
// the address of one of the entries 0 to 126.
int world_sprite_entry(u32 at, u16 y, u8 size, u8 link, u16 attr, u16 x);
// The same at the write position of cell reg_cell_b(11), which then advances by one entry.
int world_sprite_append(u16 y, u8 size, u8 link, u16 attr, u16 x);
// Queues an entry (link 0) in extra_sprites at the position in cell reg_cell(2), which then
// advances by one entry; 0 when the queue is full (the entry is dropped, warned once).
int world_extra_sprite_append(u16 y, u8 size, u16 attr, u16 x);
// The sprite_table entries drawn as meshes this frame (the hero's after-images, which the
// objects append): byte offsets from lo up to hi; (0, 0) for none.
void world_mesh_range(u32 lo, u32 hi);
// 0x100 (mesh drawing) for a sprite_table byte offset inside that range, else 0.
int world_sprite_mesh(u32 offset);
// Enters {ref, key} in depth_list at the position in cell reg_cell_b(6), which then advances;
// 0 when the list is full.
int world_depth_append(u16 ref, s16 key);

// --- Sprite scripts -----------------------------------------------------------------------
// Installs the script file image at console address file: its script part into sprscript_area
// and its art blocks into SPE VRAM.
void G_SprScript_Load(u32 file);
// Runs list 2 or 3 (following the camera) or 5 (fixed to the screen); other values do nothing.
void G_SprScript_RunList(u32 list);
void G_SprScript_DrawList2(void);
void G_SprScript_DrawList3(void);
// The entry's next script word; a negative word also skips the one after it when the entry's
// skip flag is set.
u16 G_SprScript_NextWord(u32 entry);
// The entry's next script word as an argument (no skip).
u16 G_SprScript_ReadArg(u32 entry);
// The next script word plus the frame group of the player's place within its block.
s16 G_SprScript_PlayerCellFrame(u32 entry);
// The sprite scripts' work since start: script words the programs fetched, art blocks walked
// and art bytes copied by the loads (tests count a frame's work).
struct sprscript_work {
    u64 words, pairs, art_bytes;
};
sprscript_work sprscript_work_for_test(void);

// --- Weather particles and splashes -------------------------------------------------------
// Frees every raindrop, snowflake and splash and resets their cursors.
void G_Weather_ClearParticles(void);
// n spawn attempts around the player (nothing when n < 1).
void G_Weather_SpawnParticles(s32 n);
// Moves every live particle one frame and draws it, or lets it land as a splash.
void G_Weather_UpdateRain(void);
void G_Weather_UpdateSnow(void);
// Ages and draws every live splash.
void G_Weather_UpdateSplashes(void);
