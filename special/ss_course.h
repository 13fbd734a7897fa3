// The special stage's course records and geometry: nodes, shapes, curves, the tube and places.
#pragma once

#include "special/ss_registry.h"
#include "special/ss_vars.h"

#include "host/types.h"

// The special stage's course records in the console image: the nodes of the course file, the
// shape table and its kinds, the curve tables, the tube's cross-section and secant tables, and
// the hit box of course objects. Offsets are of big-endian fields.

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
constexpr u32 SS_SHAPE_STRAIGHT =
    SS_ADDR_ShapeStraight;                           // a straight line pitched by the shape's angle
constexpr u32 SS_SHAPE_TURN = SS_ADDR_ShapeTurn;     // a level curve from a turn table
constexpr u32 SS_SHAPE_BEND = SS_ADDR_ShapeBend;     // a vertical curve from a bend table
constexpr u32 SS_SHAPE_SPIRAL = SS_ADDR_ShapeSpiral; // the spiral table, rising at a fixed rate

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

// The special stage's course geometry: a course place (node and distance) to a world point,
// the node queries, distances along the course, the tests of course objects against the player,
// the tube's floor under an object, the ceiling clamp and the search that finds an object's
// place from its world position.
//
// An object's place is its node byte (data +31) and its 16.16 distance into the node (data
// +60); the world results land in ss_work (ss_course_* and the floor values) and describe the
// object handled last. Walks and searches over the course are bounded: a course file without an
// end, or with nodes of length 0, leaves the object off the course instead of hanging the tick.

// One sample of a curve table at distance d: the entry index i = d >> 20 (one entry per 16
// units), the fraction f in 256ths of the way to the next entry, the console address of entry i
// and the interpolated a and b.
struct ss_curve_pt {
    u32 i;
    u32 f;
    u32 entry;
    s32 a;
    s32 b;
};
void ss_curve_sample(u32 table, s32 d, ss_curve_pt *out);
// The world X and Z (in *x and *z) of the point `across` to the side of and `forward` along the
// node's heading from its start.
void ss_curve_place_xz(u32 node, s32 across, s32 forward, s32 *x, s32 *z);

// Brings the object's place into range across node ends (storing it back when it moved) and
// leaves its world point, heading and pitch in ss_work. 1 on the course; 0 at either end (a type
// 0 node, before node 0, a node whose type names no shape, or a walk past 256 nodes), the place
// then as the walk left it and the outputs unchanged.
u32 ss_CoursePosition(u32 data);
// The same walk on host values. Returns the length of the node it ends on; off the course both
// outputs are -1 and so is the result.
s32 ss_NodeWalk(s32 *node, s32 *distance);
// The raw signed type byte of node n (low byte), unfolded.
s32 ss_NodeType(u32 n);
// The first node whose type is 39 (folded), searching up to the course's end; 0xFF when none.
u32 ss_FindNode39(void);

// The player's queries (the player's data through ss_player_data).
// The roll on a corkscrew node (types 24 to 27), else 0; callers use its low 16 bits.
s32 ss_CorkscrewRoll(void);
// The bank angle of the player's node at the player's distance, 0..0xFFFF.
u32 ss_NodeAngle(void);
// The node flags (0..15) of the player's node's shape.
u32 ss_NodeFlags(void);

// From place A to place B along the course in 1/256 units; negative when B lies behind A.
s32 ss_CourseDistance(u32 node_a, u32 dist_a, u32 node_b, u32 dist_b);
// ss_CourseDistance from the object's place to the player's.
s32 ss_PlayerDistance(u32 data);
// 1 when the player is within the squared whole-unit limit of the object.
u32 ss_PlayerNear(u32 data, s32 limit);
// 2 when the player lies in the object's box 42 units above its height band, 1 in the band,
// else 0.
u32 ss_PlayerInBox(u32 data, u32 box);

// The floor under the object at its across offset from the course point that ss_CoursePosition
// computed last: ss_floor_roll, ss_ceiling_y and ss_floor_y.
void ss_FloorHeight(u32 data);
// ss_CoursePosition, and ss_FloorHeight when it is on the course; ss_CoursePosition's result.
u32 ss_CourseFloor(u32 data);
// Finds the object's place from its world position, starting near the player's node. 1 when it
// lies on the course (the floor values then set), else 0. The place is written once a start is
// chosen, even when the result is 0.
u32 ss_SnapToCourse(u32 data);
// Puts the object on its place's course point, 42 units below the line, facing along it.
void ss_PlaceOnCourse_Unused(u32 data);

// Object routines (registered by console address): the ceiling clamp of the airborne player,
// and the colour fades started by the player's node.
void ss_FloorClamp(u32 data);
void ss_FadeTrigger(u32 data);
