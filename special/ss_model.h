// The special stage's model and sprite records, work buffers and second-CPU job, and model drawing.
#pragma once

#include "special/ss_vars.h"

#include "host/types.h"

// The special stage's model and sprite records in the console image (big-endian), the work
// buffers of the two processors and the second CPU's job: offsets and sizes shared by the model
// drawing, the sprite drawing and the shading.

// --- Model (24 bytes) --------------------------------------------------------------------------
// For the scaled and culled kinds the vertex address names a 12-byte bounding record (its first
// long the 16.16 radius) with the vertices behind it.
constexpr u32 SS_MODEL_VERTS = 0;    // u32 vertex array (three i32 a vertex)
constexpr u32 SS_MODEL_NVERTS = 4;   // u32
constexpr u32 SS_MODEL_POLYS = 8;    // u32 ss_poly array
constexpr u32 SS_MODEL_NPOLYS = 12;  // u32
constexpr u32 SS_MODEL_ATTRS = 16;   // u32 ss_poly_attr array, one per polygon
constexpr u32 SS_MODEL_NORMALS = 20; // u32 normal array (three i32 a vertex)
constexpr u32 SS_MODEL_SIZE = 24;
constexpr u32 SS_VERTEX_SIZE = 12;
constexpr u32 SS_BOUND_SIZE = 12;

// --- Polygon (8 bytes): four i16 vertex offsets A, B, C, D (vertex number * 8) -----------------
// A negative C stands for the vertex at -C - 8 (the winding then uses A, C, D); a negative A
// with a negative attribute flag byte is a sprite polygon placed at B.
constexpr u32 SS_POLY_SIZE = 8;

// --- Polygon attribute (16 bytes) --------------------------------------------------------------
constexpr u32 SS_ATTR_FLAGS = 0;   // i8: <0 no winding test (and sprite polygon), 0 back culled,
                                   // >0 back drawn with the back colours
constexpr u32 SS_ATTR_DMODE = 1;   // bits 0..1: 0 average, 1 nearest, 2 farthest, 3 previous
constexpr u32 SS_ATTR_TEX = 2;     // i16: 0 none, >0 sprite-table number, <0 slot -tex - 1
constexpr u32 SS_ATTR_PMOD = 4;    // u16
constexpr u32 SS_ATTR_COLOUR = 6;  // u16 front colour
constexpr u32 SS_ATTR_GOURAUD = 8; // u16 added to the object's gouraud base
constexpr u32 SS_ATTR_CTRL = 10;   // u16
constexpr u32 SS_ATTR_BACK = 12;   // u32: back pmod in the high word, back colour in the low
constexpr u32 SS_ATTR_SIZE = 16;

// --- Work buffers --------------------------------------------------------------------------------
// Transformed vertex (8 bytes): i32 depth word, i16 screen x, i16 screen y. Polygon entry (8
// bytes): i32 depth, byte side marker, i8 vertices outside - 2, u16 polygon number * 8; the list
// ends with depth 0xFFFFFFFF.
constexpr u32 SS_TVERT_SIZE = 8;
constexpr u32 SS_TVERT_MAX = 512;
constexpr u32 SS_PENTRY_SIZE = 8;
constexpr u32 SS_PENTRY_MAX = 256; // the terminator included
constexpr u32 SS_PENTRY_SIDE = 4;
constexpr u32 SS_PENTRY_OUT = 5;
constexpr u32 SS_PENTRY_POLY = 6;
constexpr u32 SS_PENTRY_END = 0xFFFFFFFFu;
// Clip codes of a transformed vertex outside the view.
constexpr u32 SS_CLIP_RIGHT = 8, SS_CLIP_LEFT = 4, SS_CLIP_BELOW = 2, SS_CLIP_ABOVE = 1;
constexpr u32 SS_CLIP_FAR = 15;

// --- Second-CPU job (72 bytes at 0x060F6AC0) and its mailbox (the job from +4, 68 bytes)
// ----------
constexpr u32 SS_JOB_ROUTINE = 0;
constexpr u32 SS_JOB_DATA = 4;
constexpr u32 SS_JOB_MODEL = 8;
constexpr u32 SS_JOB_SCALE = 12;
constexpr u32 SS_JOB_BIAS = 16;
constexpr u32 SS_JOB_FACING = 20;
constexpr u32 SS_JOB_MATRIX = 24;
constexpr u32 SS_JOB_SIZE = 72;
constexpr u32 SS_MAILBOX_SIZE = SS_JOB_SIZE - 4;

// Facing bytes: 0x8B draws polygons of negative screen winding, 0x89 (mirrored) the others.
constexpr u8 SS_FACING_NORMAL = 0x8B;
constexpr u8 SS_FACING_MIRRORED = 0x89;

// --- Sprites -------------------------------------------------------------------------------------
// A sprite definition is a table of i16 offsets, one per frame, from the definition to the
// frame's part list: 20-byte parts up to one whose sprite number is 0 or negative.
constexpr u32 SS_PART_SPRITE = 0; // i16 ss_sprite_table number, from 1
constexpr u32 SS_PART_X = 2;      // i16 (rotated parts: pivot x)
constexpr u32 SS_PART_Y = 4;      // i16 (rotated parts: pivot y)
constexpr u32 SS_PART_PMOD = 6;   // u16; bit 11 takes the colour from the sprite table
constexpr u32 SS_PART_BANK = 8;   // byte: nonzero adds the palette number * 32
constexpr u32 SS_PART_CTRL = 9;   // byte, sign-extended into ctrl; bits 0..3 the part type
constexpr u32 SS_PART_ANGLE = 10; // i16 (rotated parts)
constexpr u32 SS_PART_RECT = 12;  // four i16: left, top, right, bottom (rotated parts)
constexpr u32 SS_PART_SIZE = 20;
constexpr u32 SS_PART_MAX = 768; // parts one draw reads at most (the master's half)
// A corner-stream record of distorted parts: i16 ox, i16 oy, i16 scale (8.8).
constexpr u32 SS_CORNER_SIZE = 6;

// A sprite-table entry (8 bytes, numbered from 1): u16 texture / 8, u16 size, u16 colour,
// u16 texture again.
constexpr u32 SS_SPRITE_ENTRY_SIZE = 8;
constexpr u32 SS_SPRITE_COLOUR = 4;
inline u32 ss_sprite_entry(s32 n) {
    return ST_ss_sprite_table.addr + static_cast<u32>(n - 1) * SS_SPRITE_ENTRY_SIZE;
}

// A texture slot (4 bytes): u16 sprite-table number, u16 ctrl bits.
constexpr u32 SS_TEX_SLOT_SIZE = 4;

// The special stage's model drawing: draw kinds 0 to 7. A model's vertices are turned by the
// current matrix and projected, its polygons culled by clip codes, depth and screen winding,
// and every polygon left becomes one SPE command sorted into its processor's z-sort buckets.
//
// Every other model of the alternating kinds is handed to the second CPU as a job, which is
// filled in and run at once on this thread with the second CPU's buffers, list half, buckets
// and budget; inside a bucket its commands draw under the master's.

// Kinds 0 to 7 (object data address, model address).
void Ss_DrawModel(u32 data, u32 model);
void Ss_DrawModelBias(u32 data, u32 model, s32 bias);
void Ss_DrawModelMirrored(u32 data, u32 model);
void Ss_DrawModelMaster(u32 data, u32 model);
void Ss_DrawModelScaled(u32 data, u32 model);
void Ss_DrawModelScaledMirrored(u32 data, u32 model);
void Ss_DrawModelCulled(u32 data, u32 model);
void ss_DrawModel_Culled(u32 data, u32 model);

// The second CPU's job routines (mailbox address), registered at 0x060457B8 and 0x060456CE.
void Ss_SlaveDrawModel(u32 mailbox);
void Ss_SlaveDrawModelScaled(u32 mailbox);

// Nonzero when the sphere at view position (x, y, z) with radius r may be seen (16.16).
int ss_frustum_visible(s32 x, s32 y, s32 z, s32 r);
// The depth cue of a textured command: its colr from the sprite-table entry and the depth.
void ss_dm_fog_textured(u32 cmd, u16 pmod, s32 depth, u32 entry);
// An untextured front colour blended toward the fog colour by the depth (16.16).
u16 ss_dm_fog_colour(u16 colour, s32 depth);
// The depth-cue level 0..7 of a 16.16 depth (negative before the fog starts).
s32 ss_dm_fog_level(s32 depth);
// The alternation state and its reset at picture start are with the picture list, above.
