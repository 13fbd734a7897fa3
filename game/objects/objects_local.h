// What the level-object files share beyond objects.h: the player's frame update steps, the
// enemies' turning and facing rules and the gimmicks' helpers.
#pragma once

#include "game/objects/objects.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"

// --- The player's frame update, shared by its stage files (player_*.cpp) -----------------
// Each stage works on player_rec through these accessors; field offsets come from
// game/records/player_rec.h.

// reg_b(reg_cell_b(18)): this frame's pad, active low
// reg_cell_b(1): the player cell
inline constexpr u8 PLR_PAD_DIRS = 0x0F; // all four direction bits: none held
inline constexpr u8 PLR_PAD_ROLL = 0x10;
inline constexpr u8 PLR_PAD_JUMP = 0x20;
inline constexpr u16 PLR_JUMP_HELD = 0xFFFF; // jump_button: held or used up
inline constexpr u16 PLR_ACTION_JUMP = 1;
inline constexpr u16 PLR_ACTION_ROLL = 2;
inline constexpr u16 PLR_ACTION_CHARGE = 3;
inline constexpr s32 PLR_VEL_LIMIT = 0x7FFFF;

u16 plr_r16(u32 field);
s16 plr_rs16(u32 field);
s32 plr_rs32(u32 field);
void plr_w16(u32 field, u32 v);
void plr_w32(u32 field, u32 v);
void plr_sound(u16 id);
// The height-map cell offset of the hero's integer X and Y (masked to the map).
u16 plr_cell_of(u16 x, u16 y);
// Puts the cell offset of the hero's own position into `cell`.
void plr_update_cell(void);
// Files a video transfer with G_DMA_Request: words (in the transfer's units) from source to
// the older console's video address dest; flag the pending-flag byte's address, 0 for none.
void obj_dma_request(u32 source, u16 words, u16 dest, u32 flag);

// Floor height over a cell word at (x, y) inside it (0 to 31 each), and the height of the
// corner whose 2-bit field starts at bit shift (6, 4, 2 or 0).
s16 plr_floor_h(u16 word, u32 x, u32 y);
s16 plr_corner_h(u16 word, u32 shift);
// The shape byte and its inside coordinates chosen by the cell's split: the rotation in
// quarter turns left (0, 1 = left by 2 bits, 2 = half turn, 3 = right by 2 bits).
u32 plr_shape_half(u8 shape, u32 x, u32 y);
// Lands the hero on floor height h, follows it down or starts a fall.
void plr_land(s16 h);

// Steering, ground actions, move constants, then the move: what the frame does next.
enum plr_move_result : int {
    PLR_MOVED,  // moved: surfaces, walls, floor and landing follow
    PLR_STILL,  // held in place this frame: surfaces, walls, floor and landing still follow
    PLR_WALKING // the automatic walk replaces the move and the floor this frame
};
int plr_move_frame(void);

// The moving surfaces: carry, scan, sides, top landing, crush. 1 when the hero landed on a
// top (walls and floor are skipped this frame).
int plr_surface_frame(void);
// The rolling bounce off a wall for the velocity at field vel; facing_base 0 for an X wall
// (facing := -facing), 1024 for a Y wall; other_vel the other planar velocity field.
void plr_wall_bounce(u32 vel, u32 other_vel, u16 facing_base);

// Diagonal cells, the cell override, nudge, crossing and walls; the floor height to land on.
s16 plr_walls_frame(void);
// Undoes the cell override this frame applied (none applied: nothing).
void plr_override_undo(void);
void plr_override_reset(void);

// --- The enemies' shared steps (enemy.cpp) -------------------------------------------------
// The word `offset` bytes after the random cursor (the cursor itself is not moved).
u16 obj_enemy_random(s32 offset);
// The turning rule: angle one step toward target (the shorter way; from the half turn on, the
// rising way), masked to 0x7FE; the angle unchanged when it already equals the target.
u16 obj_enemy_turn(u16 angle, u16 target, u16 step);
// The facing frame of an angle into the slot's wanted frame (+28) and its mirror bit, by the
// three rules that differ in which half turn is mirrored: A mirrors the half whose sector is up
// to 64, B the other half, C the other half and sector 64 itself.
void obj_enemy_face_a(u32 s, u16 angle);
void obj_enemy_face_b(u32 s, u16 angle);
void obj_enemy_face_c(u32 s, u16 angle);

// --- Gimmicks, goal and items (platforms.cpp and the files after it) -----------------------
// reg_w(reg_cell(0)): a new sprite object's X
// reg_w(reg_cell_b(14)): its height
// reg_w(reg_cell_b(2)): its Y
inline constexpr u32 OBJ_SURFACE_OFFSET = OBJ_SLOT_PARAMS + 8; // s16: record offset (18 k)
inline constexpr u32 OBJ_DEPTH_BIAS = OBJ_SLOT_PARAMS + 10;    // s16: the sort's bias word

// Requests sound id (the first sound_request word).
void obj_sound(u16 id);
// Writes the moving-surface record at byte offset `offset` from the first (the slot's +44 as
// the layout gives it): corner, sizes and state word.
void obj_surface_write(s32 offset, s16 x, s16 z, s16 y, s16 size_x, s16 size_y, u16 state);
// 1 when the hero stands on the surface whose record offset the slot keeps in +44.
int obj_ridden(u32 s);
// The one-frame depth-bias request of a platform beyond the hero and above his feet (margins
// mx, my): +46 := -32 and the height word negated.
void obj_depth_bias_request(u32 s, s16 mx, s16 my);
// Holds the pad at value pad for frames frames (forced_input_frames and forced_input as one
// long).
void obj_force_input(u16 frames, u16 pad);
// A sprite object from the template whose address is the long at template_cell, at (x, z, y);
// its address (cell reg_cell_b(1)).
u32 obj_spawn_from(u32 template_cell, u16 x, u16 z, u16 y);
// The height-map word at byte offset `offset` := word; nothing outside the map's 32 KiB.
void obj_height_word_set(s32 offset, u16 word);
