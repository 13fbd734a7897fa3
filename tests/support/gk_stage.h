// The whole game's special stage on the made disc: its courses, whose rings lie off the runner's
// line so that only steering gets them (bombs on the other side), and the pilot's pad in the
// stage, read from the stage's state as a player reads the screen: where the runner is and where
// the rings and bombs ahead of him are. None of it is the game's own data.
#pragma once

#include "host/types.h"

#include <string>
#include <vector>

// How far across the course from its centre line the rings and bombs lie (units), and how far
// the rings can be reached from (the stage's own reach, 32): a runner left on the line gets none.
inline constexpr s32 GK_STAGE_SIDE = 40;
// The rings of a course: before its first checkpoint and between the two.
inline constexpr u32 GK_STAGE_RINGS_FIRST = 100, GK_STAGE_RINGS_BETWEEN = 100;
// The course's nodes: straight nodes along +Z as the stage fixtures' (ss_fixture::nodes_file),
// with the second checkpoint further on: the runner, held in his pose for a while after the
// first quota is met, has room to steer for the second section's rings before it.
inline constexpr u32 GK_STAGE_NODES = 50;
inline constexpr u32 GK_STAGE_CHECKPOINTS[2] = {6, 22};
// SDRDATn.BIN of every stage: the nodes and the end node.
std::string gk_stage_nodes(void);
// COURSEn.BIN of a stage of the made disc (the same course for every stage): groups of rings on
// alternate sides of the line, a line of bombs beside each group on the other side.
std::string gk_stage_course(int stage);

// The stage's sprite patterns (RDn.BIN, loaded into sprite VRAM from GK_STAGE_PATTERNS_AT):
// the ring's eight turning frames where the made stage image's sprite table names them (16 x 16
// direct-colour dots from GK_STAGE_RING_AT, 0x200 bytes apart), a yellow ring outlined in
// dark amber (not black: far rings, drawn whole and piled on one another, would show as black
// blots beside the shadows), narrower frame by frame as it turns; and the bomb (its entry
// GK_STAGE_BOMB_SPRITE, its dots from GK_STAGE_BOMB_AT), a grey ball with a red rim, a light grey
// glint (the sparkle's white is none of the ring's and the bomb's colours) and an orange fuse; the
// rest clear.
inline constexpr u32 GK_STAGE_PATTERNS_AT = 0xD040, GK_STAGE_RING_AT = 0x10200;
inline constexpr u32 GK_STAGE_RING_FRAMES = 8;
inline constexpr u16 GK_STAGE_RING_YELLOW = 0x83FF, GK_STAGE_RING_LINE = 0x8000 | 8 << 5 | 16;
inline constexpr u32 GK_STAGE_BOMB_SPRITE = 22, GK_STAGE_BOMB_AT = 0x11200;
inline constexpr u16 GK_STAGE_BOMB_BODY = 0x8000 | 14 << 10 | 12 << 5 | 12;
inline constexpr u16 GK_STAGE_BOMB_RIM = 0x801F, GK_STAGE_BOMB_FUSE = 0x8000 | 18 << 5 | 31;
inline constexpr u16 GK_STAGE_BOMB_GLINT = 0x8000 | 25 << 10 | 25 << 5 | 25;
// The sparkle a taken ring leaves (its twelve frames where the image's sparkle definition names
// them, from GK_STAGE_SPARKLE_AT, 0x200 bytes apart): a small white star, growing to frame 5
// and shrinking after it; and the shadow the stage draws under an object near the course's
// floor (from GK_STAGE_SHADOW_AT): a dark ellipse.
inline constexpr u32 GK_STAGE_SPARKLE_AT = 0x11400, GK_STAGE_SPARKLE_FRAMES = 12;
inline constexpr u32 GK_STAGE_SHADOW_AT = 0x12C00;
inline constexpr u16 GK_STAGE_SPARKLE_WHITE = 0xFFFF,
                     GK_STAGE_SHADOW_DARK = 0x8000 | 3 << 10 | 3 << 5 | 3;
std::string gk_stage_patterns(void);
// The textures of the ring's frame f, of the bomb, of the sparkle's frame f and of the shadow
// (16 x 16 words).
std::vector<u16> gk_stage_ring(u32 f);
std::vector<u16> gk_stage_bomb(void);
std::vector<u16> gk_stage_sparkle(u32 f);
std::vector<u16> gk_stage_shadow(void);
// The course's surface, the model the stage's course pieces draw for every node of the made
// courses (the piece table's entries of their node types name it): the lower part of the tube
// the runner runs in (about the course line, on the circle he keeps to, which the made floor
// profile gives too; the bombs sit on it, the rings float above it), from GK_STAGE_ROAD_DEGREES
// left of the bottom to as far right, four lanes of tiles in two teals by turns (sixteen tiles
// along a node), between two pale edges GK_STAGE_ROAD_EDGE_DEGREES wide.
inline constexpr u32 GK_STAGE_ROAD_MODEL = 0x06076400u;
inline constexpr s32 GK_STAGE_ROAD_DEGREES = 44, GK_STAGE_ROAD_EDGE_DEGREES = 8;
inline constexpr u32 GK_STAGE_ROAD_LANES = 4, GK_STAGE_ROAD_ROWS = 16;
inline constexpr u16 GK_STAGE_ROAD_TILE_A = 0x8000 | 26 << 10 | 22 << 5 | 6;
inline constexpr u16 GK_STAGE_ROAD_TILE_B = 0x8000 | 16 << 10 | 12 << 5 | 2;
inline constexpr u16 GK_STAGE_ROAD_EDGE_COLOUR = 0x8000 | 16 << 10 | 28 << 5 | 28;
// The made stage image's sprite table (the source and length the stage copies its table from,
// an empty list of entries to give colour banks) with the ring's frames as entries 1 to 8, the
// bomb's, the sparkle's and the shadow's where their definitions name them (their parts in direct
// colours), the course's surface model behind the made nodes' piece-table entries, the floor
// profile of that tube and the secants of the pitches, and the background loaders' words; im
// holds the image from console 0x06040000 on.
void gk_stage_image_art(std::vector<u8> &im);
// A stage's background file (RDnSCR.BIN, n 1 to 4) laid out as its background loader copies
// it: plane maps of two kinds of cell in squares by turns, their characters plain cells outlined
// along two edges, the colours a dark line and two of the file's own (RD1SCR.BIN a dark blue
// and a purple).
std::string gk_stage_screen(int file);
// Replaces *bytes with the made disc's own picture of a stage file that has one (RDn.BIN);
// other files are left as they are.
void gk_stage_art_file(const std::string &path, std::string *bytes);

// What the pilot does in a stage: steers for every ring, or steers for the first group's rings
// only and then keeps to the line (a stage lost with some rings).
enum gk_stage_plan : u8 { GK_STAGE_EVERY_RING, GK_STAGE_FIRST_GROUP };
struct gk_stage_pilot {
    gk_stage_plan plan = GK_STAGE_EVERY_RING;
    bool steer = true; // false: the pad stays off (the stage's check that steering counts)
    s32 target = 0;    // the X the pilot steers for
    bool plan_done = false;
    double last_x = 0, v = 0; // the runner's X and its change in the last stage tick
    bool in_stage = false;
    u32 played = 0; // stages the pilot has played in this game
};
// Holding left moves the running runner toward rising X (1) or falling X (-1).
inline constexpr s32 GK_STAGE_LEFT_X = -1;
// Outside a stage: the next stage's pilot starts afresh with this plan.
void gk_stage_between(gk_stage_pilot &p, gk_stage_plan plan);
// The pad word (PAD_* of host/input.h) for a frame of the stage.
u16 gk_stage_pad(gk_stage_pilot &p);
// The stage's ring count and the runner's X and Z (whole units), for the pilot's notes.
u32 gk_stage_rings(void);
s32 gk_stage_runner_x(void);
s32 gk_stage_runner_z(void);
