// A level-object slot (`obj_slot`, 80 records of 52 bytes from 0x060A5D38): field offsets,
// big-endian in the console image. A slot is named across the system by its byte offset from
// the first slot (a multiple of 52). Also the register cells the objects' handlers pass values
// in, and the object-table longs of the game's table block.
#pragma once

#include "game/records/gvars.h"
#include "host/types.h"

inline constexpr u32 OBJ_SLOT_SIZE = 52;
inline constexpr u32 OBJ_SLOT_COUNT = 80;

inline constexpr u32 OBJ_SLOT_DEPTH = 0;         // s16 depth key; -1 not drawn
inline constexpr u32 OBJ_SLOT_SPRITE_OFFSET = 2; // u16 offset in sprite_table of its first entry
inline constexpr u32 OBJ_SLOT_EXTENT_A = 4;      // byte: first collision extent (0: no contact)
inline constexpr u32 OBJ_SLOT_EXTENT_B = 5;      // byte: second collision extent
inline constexpr u32 OBJ_SLOT_X = 6;             // 16.16 long; integer word first
inline constexpr u32 OBJ_SLOT_Z = 10;            // 16.16 long, the height
inline constexpr u32 OBJ_SLOT_Y = 14;            // 16.16 long
inline constexpr u32 OBJ_SLOT_SCREEN_X = 18;     // u16 projected X; 0 = empty slot
inline constexpr u32 OBJ_SLOT_SCREEN_Y = 20;     // s16 projected Y
inline constexpr u32 OBJ_SLOT_ATTR = 22;         // u16 older-console sprite attribute word
inline constexpr u32 OBJ_SLOT_HIT = 24;          // byte: bit 0 struck by the player
inline constexpr u32 OBJ_SLOT_CLASS = 25;        // signed byte: collision class / bird kind
inline constexpr u32 OBJ_SLOT_FRAME_SHOWN = 26;  // s16 frame whose art is loaded; -1 none
inline constexpr u32 OBJ_SLOT_FRAME_WANTED = 28; // s16
inline constexpr u32 OBJ_SLOT_ANIM_POS = 30;     // u16 offset in the type's animation table
inline constexpr u32 OBJ_SLOT_ANIM_RELOAD = 32;  // byte
inline constexpr u32 OBJ_SLOT_ANIM_TIMER = 33;   // signed byte
inline constexpr u32 OBJ_SLOT_TYPE = 34;         // u16 type code, a multiple of 4
inline constexpr u32 OBJ_SLOT_PARAMS = 36;       // 6 words +36 to +46
inline constexpr u32 OBJ_SLOT_DESC = 48;         // u32 console address of the type's descriptor

// --- The object protocol's cells and words (console addresses), which the objects, the world
// drawing and the zones' scripts pass values in.
// reg_cell_b(0): the current object's slot
// reg_w(reg_cell(5)): the code the dispatch switches on
// reg_w(reg_cell(0)): the type code again on entry
// reg_w(reg_cell(1)): 1 when the animation timer ran out
// reg_cell(2): animation table for the step
// reg_cell_b(1): descriptor cursor / new entry
// reg_sw(reg_cell_b(2)): relative X less the view-box offset
// reg_sw(reg_cell_b(3)): relative Y less the view-box offset
// reg_cell_b(7): write position in vdp_dma_queue
// reg_sw(reg_cell_b(9)): camera X while the handlers run
// reg_cell_b(11): a record (projection, set-up)
// reg_sw(reg_cell_b(13)): camera Y / a run's count
// reg_w(reg_cell_b(18)): the slot walk's down-counter

// The console address of slot k and of its projected-X field, where the walk keeps its cursor.
inline constexpr u32 obj_slot_addr(u32 k) {
    return GT_obj_slot.addr + 52 * k;
}
inline constexpr u32 OBJ_FIRST_SCREEN_X = 0x060A5D4Au;

// The object-table longs of the game's table block (`obj_table_ptrs`, 87 longs from
// 0x06089B24): animation tables and other data of the loaded data file, by index.
inline constexpr u32 OBJ_TABLE_PTRS_COUNT = 87;
inline constexpr u32 obj_table_ptr(u32 index) {
    return GT_obj_table_ptrs.addr + 4 * index;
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
