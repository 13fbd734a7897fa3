// The game kit: the whole game's synthetic acts, on the zone and world kits, written as the act
// folder of tools/mkgamedisc (the default disc, through tools/mkgameacts): every act a small
// level a scripted pad can play from its start to its goal, its exit or its boss, with one
// common world (the hero, his tables, the enemies, the goal ring and the birds) in the data
// images and the program file, the special stage's program image and the seven stages' files;
// one goal act of each of zones 1 to 7 also holds a thing of its zone's own on its route, in
// the zone's tables or its map, and an object of its zone's own beside it (gk_zones.h). None of it
// is the game's own data. The road's facts (the play order, each act's kind, where its exit is) are
// here too, for the pilot that plays the disc.
#pragma once

#include "host/types.h"
#include "tests/support/gk_stage.h"

#include <string>
#include <vector>

// How an act ends.
enum gk_kind : u8 {
    GK_GOALS,   // goal rings (five birds for the first), then the act's exit
    GK_STATION, // into the launch station (Clockyard act 2)
    GK_BOSS,    // a boss fought by the pad
    GK_FINAL,   // the final stage
};

// One act of the road.
struct gk_act {
    u16 level; // level index
    u8 zone;   // the kits' zone (1 Fernhollow ... 7 Clockyard, 8 the final stage)
    gk_kind kind;
    u8 sections;        // goal rings the act script counts (GK_GOALS)
    s16 exit_x, exit_y; // the exit's corner the act script arms after the last ring
};

// The acts in the disc's play order: progress step i + 1 plays GK_ROAD[i].
inline constexpr u32 GK_ACTS = 22;
extern const gk_act GK_ROAD[GK_ACTS];
// The act of a level index; null for none.
const gk_act *gk_act_of(u16 level);
// The cell (column and row of the height map) of the top-left corner of a goal act's arena.
void gk_arena_origin(const gk_act &a, s32 *cx, s32 *cy);

// The kit's object slots and types in the acts.
inline constexpr u32 GK_ENEMIES = 5; // the first section's enemies
inline constexpr u32 GK_ENEMY_SLOTS[GK_ENEMIES] = {72, 73, 74, 75, 76};
inline constexpr u32 GK_RING_SLOT = 77;    // the goal ring, moved on by its sections
inline constexpr u32 GK_PARTNER_SLOT = 78; // the special stage's partner (level 1)
inline constexpr u32 GK_HAZARD_SLOT = 71;  // a harmful post off the route (level 1)
inline constexpr u32 GK_MEDALS = 10;       // ten medals: a continue (level 1)
inline constexpr u32 GK_MEDAL_SLOTS[GK_MEDALS] = {50, 51, 53, 54, 55, 56, 57, 58, 59, 60};
inline constexpr u16 GK_ENEMY_TYPE = 52, GK_RING_TYPE = 64, GK_MEDAL_TYPE = 68;
inline constexpr u16 GK_PARTNER_TYPE = 348, GK_HAZARD_TYPE = 40;
// The level whose act holds the partner, the medals and the hazard, and its rings.
inline constexpr u16 GK_SPECIAL_LEVEL = 1;
inline constexpr u32 GK_SPECIAL_RINGS = 56;
// Rings at the start of every other act with goals.
inline constexpr u32 GK_START_RINGS = 10;

// The special stage's program image the made disc carries (bytes from console 0x06040000): the
// stage fixtures' image with its pictures' set-up, the goal sequence's data and every table the
// stage calls through (tests/special/ss_road_image.h).
std::vector<u8> gk_special_image(void);

// Writes the whole game's act folder into dir (tools/mkgamedisc --act input, files and patches):
// 1 on success, else 0 with a message.
int gk_write_game(const std::string &dir);

// --- The pilot: the pad that plays the disc -------------------------------------------------
// Which road the pilot plays: the whole game, or a game lost (its special stage lost, the
// continue taken, then game over: the first act's medals give the continue, its hazard the
// deaths).
enum gk_road : u8 { GK_ROAD_WHOLE, GK_ROAD_GAME_OVER };
// A store into the console image the pilot may ask for: address, value, bytes (1, 2 or 4), and
// why. The road asks for none: every fight on it is won by the pad.
struct gk_poke {
    u32 addr, value, bytes;
    const char *why;
};
// The pilot's memory between frames.
struct gk_pilot {
    gk_road road = GK_ROAD_WHOLE;
    u16 step = 0, level = 0; // the act being played
    u16 last_time = 0;       // its clock, to see a restart
    u32 waypoint = 0;        // the rings' or medals' route, from the act's start
    bool jump_held = false;
    bool medals_done = false;  // level 1's medals taken in this game
    bool route_medals = false; // and this life's route goes through them
    u32 act_frames = 0;        // frames of the act's play since its start or restart
    u32 ticks = 0;             // frames the act clock moved on since then
    u32 continue_frames = 0;   // frames on the continue screen
    u32 continues_taken = 0;
    gk_stage_pilot stage; // in the special stage
};
// The pad word (the console pad's bits: PAD_* of host/input.h) for this frame, from the console
// state alone; pokes the pilot asks for this frame are appended to *pokes. frame: the frame the
// input is read at (platform_frame_count before its step).
u16 gk_pilot_pad(gk_pilot &p, u32 frame, std::vector<gk_poke> *pokes);
