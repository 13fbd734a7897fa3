// The register cells of the translated code, the game's own stack behind reg_cells_sp, and the
// translated code's stack in console memory (xlat_sp).
#pragma once

#include "host/mem.h"

// --- Register cells ----------------------------------------------------------------------
// The translated code keeps its working registers in big-endian longs of high work RAM. A
// cell is named by its console address; its long is at +0, its low word at +2 and its low
// byte at +3 (what the game's routines read as the word or byte view of a register).

constexpr u32 REG_CELLS = 0x06097990u; // reg_cells: six longs
constexpr u32 REG_CELLS_COUNT = 6;
constexpr u32 REG_CELLS_B = 0x060A8070u; // reg_cells_b: twenty longs
constexpr u32 REG_CELLS_B_COUNT = 20;
constexpr u32 REG_CELLS_SP = 0x060A80BCu; // reg_cells_sp: the last cell of reg_cells_b

// Console address of cell k of reg_cells (k < 6) and of reg_cells_b (k < 20).
constexpr u32 reg_cell(u32 k) {
    return REG_CELLS + 4 * k;
}
constexpr u32 reg_cell_b(u32 k) {
    return REG_CELLS_B + 4 * k;
}

inline u32 reg_l(u32 cell) {
    return mem_r32(cell);
}
inline u16 reg_w(u32 cell) {
    return mem_r16(cell + 2);
}
inline u8 reg_b(u32 cell) {
    return mem_r8(cell + 3);
}
inline s32 reg_sl(u32 cell) {
    return mem_rs32(cell);
}
inline s16 reg_sw(u32 cell) {
    return mem_rs16(cell + 2);
}
inline s8 reg_sb(u32 cell) {
    return mem_rs8(cell + 3);
}

// Writing a view leaves the rest of the cell as it was.
inline void reg_set_l(u32 cell, u32 v) {
    mem_w32(cell, v);
}
inline void reg_set_w(u32 cell, u16 v) {
    mem_w16(cell + 2, v);
}
inline void reg_set_b(u32 cell, u8 v) {
    mem_w8(cell + 3, v);
}

// --- The game's own stack ----------------------------------------------------------------
// reg_cells_sp holds the game's stack pointer: a push lowers it by 2 or 4 and stores there
// (big-endian), a pop reads there and raises it.

inline void reg_push32(u32 v) {
    u32 sp = mem_r32(REG_CELLS_SP) - 4;
    mem_w32(REG_CELLS_SP, sp);
    mem_w32(sp, v);
}
inline void reg_push16(u16 v) {
    u32 sp = mem_r32(REG_CELLS_SP) - 2;
    mem_w32(REG_CELLS_SP, sp);
    mem_w16(sp, v);
}
inline u32 reg_pop32(void) {
    u32 sp = mem_r32(REG_CELLS_SP);
    mem_w32(REG_CELLS_SP, sp + 4);
    return mem_r32(sp);
}
inline u16 reg_pop16(void) {
    u32 sp = mem_r32(REG_CELLS_SP);
    mem_w32(REG_CELLS_SP, sp + 2);
    return mem_r16(sp);
}

// --- The translated code's stack ---------------------------------------------------------
// Translated routines that need a local record in console memory (a status record, a file
// name) take it below xlat_sp and give it back afterwards. It starts at 0x07800000 and grows
// down; running below 0x07100000 (towards the string pool at 0x07000000) means the push and
// pop pairs no longer balance and is fatal, as is raising it above its top.

constexpr u32 XLAT_STACK_TOP = MEM_STACK_TOP;
constexpr u32 XLAT_STACK_FLOOR = 0x07100000u;

// The current stack pointer (a console address).
u32 xlat_sp(void);
// Back to 0x07800000 (before each start of the game program or of a special stage).
void xlat_reset_stack(void);
// Lowers xlat_sp by n rounded up to a multiple of 4 and returns it: the address of the block.
u32 xlat_sp_lower(u32 n);
// Gives back a block of n bytes (rounded as when it was taken).
void xlat_sp_raise(u32 n);
