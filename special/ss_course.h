// The special stage's course records in the console image: the nodes of the course file, the
// shape table and its kinds, the curve tables, the tube's cross-section and secant tables, and
// the hit box of course objects. Offsets are of big-endian fields.
#pragma once

#include "special/ss_vars.h"

// --- ss_course_node: 16 bytes at ss_course_nodes + 16 n --------------------------------------
constexpr u32 SS_NODE_TYPE = 0;    // s8 shape type: 0 ends the course; above 60 is type - 60
constexpr u32 SS_NODE_HEADING = 2; // s16 heading at the node's start
constexpr u32 SS_NODE_X = 4;       // s32 16.16 start
constexpr u32 SS_NODE_Y = 8;
constexpr u32 SS_NODE_Z = 12;
constexpr u32 SS_NODE_SIZE = 16;
constexpr u32 SS_NODE_COUNT = 256; // the node area holds 256 nodes; the index is a byte
// A type above this names the shape of type - 60.
constexpr s32 SS_NODE_TYPE_FOLD = 60;

constexpr u32 ss_course_node(u32 n) {
    return ST_ss_course_nodes.addr + SS_NODE_SIZE * (n & 0xFFu);
}

// --- ss_course_shape: 12 bytes a type, types 0 to 55 -----------------------------------------
constexpr u32 SS_SHAPE_FLAGS = 0;      // u16, bits below
constexpr u32 SS_SHAPE_ANGLE = 2;      // s16 pitch of a straight or a spiral
constexpr u32 SS_SHAPE_BANK_START = 4; // s16 bank angle at the node's start
constexpr u32 SS_SHAPE_BANK_RATE = 6;  // s16 bank angle added per 256 units
constexpr u32 SS_SHAPE_LENGTH = 8;     // s32 16.16 length of the node
constexpr u32 SS_SHAPE_SIZE = 12;
constexpr u32 SS_SHAPE_COUNT = 56;
// Turn and spiral: bend the other way; bend: climb (clear: descend).
constexpr u32 SS_SHAPE_MIRROR = 0x0001;
// Spiral: climb (its height change is negated). Also the low bit of the curve index.
constexpr u32 SS_SHAPE_CLIMB = 0x0010;
constexpr u32 SS_SHAPE_CURVE_SHIFT = 4; // bits 4 to 7: the curve table index
constexpr u32 SS_SHAPE_NODE_SHIFT = 8;  // bits 8 to 11: the node flags (the tube has a ceiling)

constexpr u32 ss_course_shape(s32 type) {
    return ST_ss_course_shapes.addr + SS_SHAPE_SIZE * static_cast<u32>(type);
}
constexpr u32 ss_shape_curve_index(u32 flags) {
    return (flags >> SS_SHAPE_CURVE_SHIFT) & 15u;
}
constexpr u32 ss_shape_node_flags(u32 flags) {
    return (flags >> SS_SHAPE_NODE_SHIFT) & 15u;
}

// The shape kinds, by the routine address that ss_shape_routines holds for a type.
constexpr u32 SS_SHAPE_STRAIGHT = 0x06053B9Cu; // a straight line pitched by the shape's angle
constexpr u32 SS_SHAPE_TURN = 0x06053C00u;     // a level curve from a turn table
constexpr u32 SS_SHAPE_BEND = 0x06053CD0u;     // a vertical curve from a bend table
constexpr u32 SS_SHAPE_SPIRAL = 0x06053D94u;   // the spiral table, rising at a fixed rate

// --- ss_curve_entry: 12 bytes for every 16 units along the curve -----------------------------
constexpr u32 SS_CURVE_ANGLE = 2; // s16 heading turned (turn, spiral) or pitch (bend)
constexpr u32 SS_CURVE_A = 4;     // s32 16.16 forward (turn, spiral) or horizontal (bend)
constexpr u32 SS_CURVE_B = 8;     // s32 16.16 across (turn, spiral) or height (bend), >= 0
constexpr u32 SS_CURVE_SIZE = 12;
// ss_curve_tables holds T0, T1, T0, T2, T3, T4: a turn takes entry (curve index), a bend entry
// 2 + (curve index). The spiral always takes its own table.
constexpr u32 SS_CURVE_BEND_BASE = 2;

// --- ss_tube_profile: 8 bytes for every 4 units across ---------------------------------------
constexpr u32 SS_PROFILE_TILT = 2;  // s16 floor tilt at that offset
constexpr u32 SS_PROFILE_DEPTH = 4; // s32 16.16 floor depth below the course line
constexpr u32 SS_PROFILE_SIZE = 8;

// --- ss_hit_box: a course object's box, in whole units ---------------------------------------
constexpr u32 SS_BOX_REACH = 0;       // s32 squared-distance limit
constexpr u32 SS_BOX_FORWARD_MIN = 4; // s16 pairs, least then greatest
constexpr u32 SS_BOX_FORWARD_MAX = 6;
constexpr u32 SS_BOX_ACROSS_MIN = 8;
constexpr u32 SS_BOX_ACROSS_MAX = 10;
constexpr u32 SS_BOX_HEIGHT_MIN = 12;
constexpr u32 SS_BOX_HEIGHT_MAX = 14;
constexpr u32 SS_BOX_SIZE = 16;

// --- ss_item_entry: 20 bytes of the item list, sorted by course key --------------------------
// A course key is node << 24 | (16.16 distance into the node >> 8), compared unsigned.
constexpr u32 SS_ITEM_KEY = 0;  // u32 course key
constexpr u32 SS_ITEM_KIND = 4; // s8 index into ss_item_kinds
constexpr u32 SS_ITEM_X = 6;    // s16 whole units (the object's 16.16 is this << 16)
constexpr u32 SS_ITEM_Y = 8;    // s16
constexpr u32 SS_ITEM_Z = 10;   // s16
constexpr u32 SS_ITEM_ANGLE_X = 12;
constexpr u32 SS_ITEM_ANGLE_Y = 14;
constexpr u32 SS_ITEM_ANGLE_Z = 16;
constexpr u32 SS_ITEM_SIZE = 20;
// The list is the course file's first 7155 longs, copied to ss_item_list at stage start.
constexpr u32 SS_ITEM_LIST_BYTES = 7155u * 4u; // 28,620

constexpr u32 ss_course_key(u32 node, u32 distance) {
    return node << 24 | distance >> 8;
}

// --- ss_item_kind: 8 bytes a kind in ss_item_kinds -------------------------------------------
constexpr u32 SS_KIND_SETUP = 0;   // u32 set-up routine; 0xFFFFFFFF: no object
constexpr u32 SS_KIND_GOURAUD = 4; // u16 gouraud base given to the object (data +28)
constexpr u32 SS_KIND_SIZE = 8;

// --- ss_piece: 8 bytes a node type in ss_pieces (types 1 to 111) -----------------------------
constexpr u32 SS_PIECE_ANGLE_X = 0; // s16
constexpr u32 SS_PIECE_ANGLE_Z = 2; // s16
constexpr u32 SS_PIECE_MODEL = 4;   // s32 model; negative: the model at -value, X mirrored
constexpr u32 SS_PIECE_SIZE = 8;
constexpr u32 SS_PIECE_TYPES = 112;
// ss_piece_gouraud holds one u16 a folded type (0 to 60).
constexpr u32 SS_PIECE_GOURAUD_TYPES = 61;

// --- ss_event_entry: 8 bytes of an event script ----------------------------------------------
constexpr u32 SS_EVENT_TIME = 0;    // s32 ticks from the script's start; negative ends it
constexpr u32 SS_EVENT_ROUTINE = 4; // u32 registered routine started at that tick
constexpr u32 SS_EVENT_SIZE = 8;

// --- ss_colour_cycle: a colour-cycle table ---------------------------------------------------
constexpr u32 SS_CC_STAMP = 0;       // u32 vertical-blank count of the last advance
constexpr u32 SS_CC_ENTRIES = 8;     // entry k at +8 + 8k
constexpr u32 SS_CC_ENTRY_BLOCK = 0; // u32 colour block (RGB555 words)
constexpr u32 SS_CC_ENTRY_STEP = 4;  // s32 16.16 phase step while the phase is in entry k
constexpr u32 SS_CC_ENTRY_SIZE = 8;

// --- The checkpoints -------------------------------------------------------------------------
constexpr s32 SS_CHECKPOINT_TYPE = 39; // a course node of this type, folded
// The stage's phase (ss_stage_phase) and result flags (ss_result_flags).
constexpr u8 SS_PH_START = 0;
constexpr u8 SS_PH_FIRST_REACHED = 2;
constexpr u8 SS_PH_FINAL_REACHED = 4;
constexpr u8 SS_PH_OVER = 5;
constexpr u8 SS_RES_FIRST_MISSED = 0x01;
constexpr u8 SS_RES_FIRST_MET = 0x02;
constexpr u8 SS_RES_FINAL_MISSED = 0x04;
constexpr u8 SS_RES_FINAL_MET = 0x08;
