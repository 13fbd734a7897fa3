// The special stage's drawing set-up, floor plane, colour fades, fog rows and the light object.
#pragma once

#include "special/ss_vars.h"

#include "host/types.h"

// The special stage's drawing set-up at stage creation and the picture bracket around every
// frame's draw tick (and every replayed one).

// The drawing set-up: an empty first picture, the matrix stack with a unit matrix on the
// bottom one, the model drawing's depth limits and fog, the light directions, every drawing
// family on, the sprite table and the shade tables.
void ss_render_setup(void);
// Opens a picture (command list and z-sort buckets reset).
void ss_frame_start_wrap(void);
// Closes it: the buckets linked into the list, which is then marked ready for the vertical
// blank.
void ss_frame_end_wrap(void);

// --- Floor plane, colour fades and fog rows ------------------------------------------------------

// The colour-offset words of the register image (chip registers 0x110..0x11E); they lie inside
// ss_bge_regs, so they are named here by their register offset.
constexpr u32 SS_COLOUR_ENABLE = ST_ss_bge_regs.addr + 0x110; // one bit a layer
constexpr u32 SS_COLOUR_SELECT = ST_ss_bge_regs.addr + 0x112; // 0: every layer uses offset A
constexpr u32 SS_COLOUR_A = ST_ss_bge_regs.addr + 0x114;      // red, green, blue (s16 each)
constexpr u32 SS_COLOUR_B = ST_ss_bge_regs.addr + 0x11A;

// Bits of the floor flag long: skip one rebuild of the rotation tables; a fader is running.
constexpr u32 SS_FLOOR_SKIP = 0x10;
constexpr u32 SS_FADER_LOCK = 0x08;

// The floor object's data: the drift of stages 4 and 5, the stage's base height (16.16), the
// turn offsets of tables A and B, and table B's start Y offset from table A's (16.16).
constexpr u32 SS_FLOOR_DRIFT = 0;
constexpr u32 SS_FLOOR_BASE = 4;
constexpr u32 SS_FLOOR_SPARE = 8;
constexpr u32 SS_FLOOR_TURN_A = 16;
constexpr u32 SS_FLOOR_TURN_B = 18;
constexpr u32 SS_FLOOR_B_OFFSET = 32;

// The floor object in run list 2 and the item-stream object in run list 0.
void Ss_CreateFloor(void);
// The floor's first routine (flags cleared, the stage's set-up) and its routine from then on:
// rotation tables A and B from the camera's heading, pitch, height and roll, the time word and
// the spring lock counted down, and on logic ticks the fog-row cycle.
void Ss_FloorInit(u32 data);
void Ss_FloorUpdate(u32 data);
// The long written at +0x34 and +0x3C of a rotation table for a screen start (x, y): the
// halves (whole x + 160, whole y + 112), a carry out of either sum landing in the other's low
// bit.
u32 ss_floor_view_pair(u32 x, u32 y);

// A fader toward the colour offsets (r, g, b) (-255 black .. +255 white) in 2^speed runs in
// run list 2: Ss_FadeStart also sets the enable word to the layers of bits 0 and 4, the other
// keeps it. Both return the fader's data address. Faders wait for each other in list order.
u32 Ss_FadeStart(s32 r, s32 g, s32 b, s32 speed);
u32 Ss_FadeStartKeepEnable(s32 r, s32 g, s32 b, s32 speed);
void Ss_ObjFaderInit(u32 data);
void Ss_ObjFader(u32 data);
// Every layer's offsets A and B white, the fade state cleared.
void Ss_ResetColourOffsets(void);
// The whole-picture fade in from white and fade out to white (objects in run list 1).
void ss_fade_in_start(void);
void ss_fade_out_start(void);
void Ss_FadeInObject(u32 data);
void Ss_FadeOutObject(u32 data);
// Rows 1..7 of every fog row block of the list, toward the stage's fog colour.
void ss_bg_build_fog_rows(void);

// The last fader starts, kept for tests (host state).
struct ss_fade_call {
    s32 r, g, b;
    u32 n;
};
// Copies up to max of the calls since the last reset (oldest first); returns how many there were.
u32 ss_fade_calls_for_test(ss_fade_call *out, u32 max);
void ss_fade_calls_reset_for_test(void);
// --- The light -------------------------------------------------------------------------------
// The light object in run list 0 (routine 0x06048734): its point drifts toward a target chosen
// by the player's course node (once the stage is won, a wander target around the player), and
// the direction from it toward the camera's target, turned by the camera's pitch and heading,
// goes into all eight light slots.
void ss_light_create(void);
void Ss_LightUpdate(u32 data);
// The modes of the mode table (by the player's node flags 0..3).
void ss_Light_ModeFixed(u32 data);
void ss_Light_ModeAhead(u32 data);
void ss_Light_ModeSegStart(u32 data);
void ss_Light_ModeNextSeg(u32 data);
// Moves the point a quarter of the way to the target and writes the direction.
void ss_light_aim(u32 data, s32 x, s32 y, s32 z);
// ss_load_colour_table (the shade tables) is with the picture list, below.
