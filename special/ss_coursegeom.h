// The special stage's course geometry: a course place (node and distance) to a world point,
// the node queries, distances along the course, the tests of course objects against the player,
// the tube's floor under an object, the ceiling clamp and the search that finds an object's
// place from its world position.
//
// An object's place is its node byte (data +31) and its 16.16 distance into the node (data
// +60); the world results land in ss_work (ss_course_* and the floor values) and describe the
// object handled last. Walks and searches over the course are bounded: a course file without an
// end, or with nodes of length 0, leaves the object off the course instead of hanging the tick.
#pragma once

#include "host/types.h"
#include "special/ss_stage.h"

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
void curve_sample(u32 table, s32 d, ss_curve_pt *out);
// The world X and Z (in ss_course_x and ss_course_z) of the point `across` to the side of and
// `forward` along the node's heading from its start.
void ss_curve_place_xz(u32 node, s32 across, s32 forward);

// Brings the object's place into range across node ends (storing it back at every step) and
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
