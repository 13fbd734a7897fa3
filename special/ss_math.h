// The special stage's fixed-point math: sines, arctangent, roots, lengths, matrix stack, shading.
#pragma once

#include "special/ss_vars.h"

#include "host/types.h"

// The special stage's fixed-point math: table sines and arctangent, square roots, lengths,
// normalising and the matrix stack in the stage's image.
//
// Formats: 16.16 (1.0 = 0x10000) for positions, vectors, matrix elements and lengths; 2.14
// (1.0 = 0x4000) for the sine table's values; angles of 65536 steps a turn, of which only the
// low 16 bits count. The tables and the stack live in the console image, big-endian; every
// store into it goes through the stage's tracked store.

// --- Fixed-point products --------------------------------------------------------------------
// A sum of signed 64-bit products shifted right by 16 once, after the sum, and cut to its low 32
// bits. The sum wraps in 64 bits as the console's multiply-accumulate did; the bits kept do not
// depend on that wrap.
inline s32 ss_fx_mul(s32 a, s32 b) {
    return static_cast<s32>(static_cast<u32>(static_cast<u64>(s64{a} * b) >> 16));
}
inline s32 ss_fx_dot2(s32 a0, s32 b0, s32 a1, s32 b1) {
    u64 s = static_cast<u64>(s64{a0} * b0) + static_cast<u64>(s64{a1} * b1);
    return static_cast<s32>(static_cast<u32>(s >> 16));
}
inline s32 ss_fx_dot3(s32 a0, s32 b0, s32 a1, s32 b1, s32 a2, s32 b2) {
    u64 s = static_cast<u64>(s64{a0} * b0) + static_cast<u64>(s64{a1} * b1) +
            static_cast<u64>(s64{a2} * b2);
    return static_cast<s32>(static_cast<u32>(s >> 16));
}

// --- Tables ----------------------------------------------------------------------------------

// The entry of an angle in either view of the sine table: the angle rounded to the nearest
// 1/4096 turn (halves up), wrapping at a full turn.
// The cosine view: the sine table from entry 1024 on (entries 4096..5119 repeat 0..1023).
constexpr u32 SS_COSINE_VIEW = ST_ss_sine_table.addr + 2048;

inline u32 ss_sine_entry(u32 angle) {
    return ((angle + 8) >> 4) & 0xFFFu;
}

// 2.14 sine and cosine, sign-extended.
s32 ss_Math_SinTable(u32 angle);
s32 ss_Math_CosTable(u32 angle);
// 16.16 sine and cosine (the table value shifted left by 2).
s32 ss_Math_Sin(u32 angle);
s32 ss_Math_Cos(u32 angle);
// 2.14 sine and cosine and the byte offset of the entry; a null output is skipped.
void ss_Math_SinCosTable(u32 angle, s32 *sin_out, s32 *cos_out, u32 *offset_out);
// 16.16 sine and cosine; a null output is skipped.
void ss_Math_SinCos(u32 angle, s32 *sin_out, s32 *cos_out);
// The angle (0..0xFFFF) of the vector whose component a lies along angle 0 and b along 0x4000.
u32 ss_Math_Atan2(s32 a, s32 b);
u32 ss_Math_Atan2C(s32 a, s32 b);

// --- Roots and lengths -----------------------------------------------------------------------

// floor(sqrt(v)) for v up to 0x7FFFFFFF; for v with bit 31 set, the root of its low ten bits.
u32 ss_Math_Isqrt(u32 v);
// floor(sqrt(v)) of an unsigned 32-bit value.
u32 ss_Math_Isqrt32(u32 v);
// The 16.16 root of a 16.16 value (8 fraction bits of precision).
u32 ss_Math_Fsqrt(u32 v);
// ss_Math_Isqrt of the sum of squares of the low 16 bits (signed) of the differences or values.
u32 ss_Math_Distance2D(s32 x1, s32 y1, s32 x2, s32 y2);
u32 ss_Math_Length3D(s32 x, s32 y, s32 z);
// The length of the low 16 bits of the components, or the whole limit when the length reaches
// the limit's low 16 bits.
s32 ss_Math_Length2DClamp(s32 x, s32 y, s32 limit);
s32 ss_Math_Length3DClamp(s32 x, s32 y, s32 z, s32 limit);
// Scales the 16.16 pair to unit length in place; returns the 16.16 length it divided by.
s32 ss_Math_Normalize2DLen(s32 *x, s32 *y);
s32 ss_Math_Normalize2D(s32 *x, s32 *y);
s32 ss_Math_ReturnZero(void);

// --- Matrix stack ----------------------------------------------------------------------------
// Slots of 12 longs (r00 r01 r02 tx, r10 r11 r12 ty, r20 r21 r22 tz) from ST_ss_mtx_stack.addr up;
// the long at ss_work+0x88 is the console address of the current (top) slot, the word at
// ss_work+0x3A the depth.

constexpr u32 SS_MTX_SLOT_SIZE = 48;
constexpr u32 SS_MTX_SLOT_COUNT = ST_ss_mtx_stack.count; // up to the light record at 0x06042350
constexpr u32 SS_MTX_TOP_SLOT = ST_ss_mtx_stack.addr + SS_MTX_SLOT_SIZE * (SS_MTX_SLOT_COUNT - 1);

// The console address of the current matrix, and element (row, col) of a matrix there.
u32 ss_mtx_current(void);
inline u32 ss_mtx_el(u32 m, int row, int col) {
    return m + 16u * row + 4u * col;
}

void ss_Mtx_Init(void);
void ss_Mtx_PushUnit(void);
void ss_Mtx_Push(void);
void ss_Mtx_Pop(void);
void ss_Mtx_RotX(u32 angle);
void ss_Mtx_RotY(u32 angle);
void ss_Mtx_RotZ(u32 angle);
void ss_Mtx_Translate(s32 x, s32 y, s32 z);
void ss_Mtx_Scale(s32 sx, s32 sy, s32 sz);
// n points (or vectors) of three longs from console src to console dst, which must not overlap.
void ss_Mtx_TransformPoints(u32 n, u32 src, u32 dst);
void ss_Mtx_RotateVectors(u32 n, u32 src, u32 dst);

// The console program's processor-cache calls: nothing to do here.
void ss_Cache_Enable(void);
void ss_Cache_Disable(void);
u32 ss_Cache_ReadCcr(void);

// --- Light and model shading -------------------------------------------------------------------
// The light record at 0x06042350: +0 the shade table in use, +4..+12 the light direction turned
// like the normals, +16..+24 the normal turned last, from +28 one shade word per vertex.

// Fills the light record for the next model; a length other than 1.0 divides the direction by
// it (the figure's scale), so that normals turned by a scaled matrix keep their proportion.
void ss_Light_Set(u32 table, s32 length, s32 x, s32 y, s32 z);
// Shades the model under the current matrix: one colour of the 64-entry table per vertex from
// its turned normal against the light, then four corner colours per polygon at the gouraud write
// pointer (ss_work+0x74), which moves on by 8 bytes a polygon.
void ss_Light_ShadeModel(u32 model);
