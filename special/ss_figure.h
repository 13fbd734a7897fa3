// The special stage's figures: the figure record, poses, animation, skeletons, morphs and faces.
#pragma once

#include "host/types.h"

// The figure record the special stage's figures share: 64 big-endian bytes in the stage image,
// one for the player (ss_player_figure) and one for the partner. The runner logic keeps the
// state, flags and requests in it; the figure code keeps the animation and face-sequence state.

// --- ss_figure_rec: offsets -------------------------------------------------------------------
constexpr u32 SS_FIG_STATE = 0;       // s8 state number of the figure's runner
constexpr u32 SS_FIG_FLAGS = 1;       // u8 state flags (below)
constexpr u32 SS_FIG_RESULTS = 2;     // u8 the stage's result flags as last seen (player)
constexpr u32 SS_FIG_POSE_KIND = 9;   // u8 pose kind / model set (bit 7: applied)
constexpr u32 SS_FIG_MORPH = 10;      // u8 morph countdown
constexpr u32 SS_FIG_BLEND = 11;      // u8 blend countdown, nonzero while a blend runs
constexpr u32 SS_FIG_JUMP = 20;       // s16 jump word: 0 grounded, then ticks of the jump hold
constexpr u32 SS_FIG_ANIM_REQ = 22;   // s16 requested animation
constexpr u32 SS_FIG_ANIM_CUR = 24;   // s16 animation playing; -1 none
constexpr u32 SS_FIG_ANIM_TICK = 26;  // s16 tick index into the animation's key table
constexpr u32 SS_FIG_ANIM_QUEUE = 28; // s16 queued animation; -1 none
constexpr u32 SS_FIG_FACE_REQ = 32;   // s8 requested face sequence
constexpr u32 SS_FIG_FACE_CUR = 33;   // s8 face sequence playing
constexpr u32 SS_FIG_FACE_STEP = 34;  // s8 step of the face sequence
constexpr u32 SS_FIG_FACE_WAIT = 36;  // s16 wait timer (face 0 while it runs)
constexpr u32 SS_FIG_FACE_TICKS = 38; // s16 ticks spent on the current step
constexpr u32 SS_FIG_ONE_PIECE = 60;  // s32 one-piece counter (player only)
constexpr u32 SS_FIG_SIZE = 64;

// --- State flags (SS_FIG_FLAGS) -----------------------------------------------------------------
constexpr u8 SS_FIGF_STANDING = 0x01; // set by every landing
constexpr u8 SS_FIGF_TOUCHING = 0x02; // on the course surface, or inside the tube not standing
constexpr u8 SS_FIGF_BOMB = 0x04;     // bomb hit, taken by the next input step
constexpr u8 SS_FIGF_THRUST = 0x08;   // bumper or spring thrust pending
constexpr u8 SS_FIGF_HELD_START = 0x10;
constexpr u8 SS_FIGF_HELD = 0x20; // also switches steering off
constexpr u8 SS_FIGF_PLATFORM = 0x40;
// What every placement that lands the player keeps: standing, touching and platform cleared.
constexpr u8 SS_FIGF_LAND_KEEP = 0xBC;

// --- ss_pose_buf: the pose last produced, and the deltas of a running blend (206 bytes) -----
constexpr u32 SS_POSE_ROOT = 0;          // s32 X, Y, Z root offset (16.16)
constexpr u32 SS_POSE_ANGLES = 12;       // 45 s16: parts 0..14, each Z, Y, X
constexpr u32 SS_POSE_ROOT_DELTA = 104;  // s32 X, Y, Z
constexpr u32 SS_POSE_ANGLE_DELTA = 116; // 45 s16
constexpr u32 SS_POSE_SIZE = 206;
constexpr u32 SS_FIG_PARTS = 15;
constexpr u32 SS_POSE_WORDS = 3 * SS_FIG_PARTS;

// --- ss_anim_entry (16 bytes) of a figure kind's animation table -----------------------------
constexpr u32 SS_ANIM_KEYS = 0;  // u32 key table: s16 offsets of the frames, 0 ends it
constexpr u32 SS_ANIM_BLEND = 8; // u16 blend length in ticks, 0 none
constexpr u32 SS_ANIM_END = 10;  // u16 end mode (below)
constexpr u32 SS_ANIM_NEXT = 12; // s16 next animation of the chain
constexpr u32 SS_ANIM_SIZE = 16;
constexpr u16 SS_ANIM_END_LOOP = 2;
constexpr u16 SS_ANIM_END_CHAIN = 4; // any other value holds the last key

// --- ss_pose_frame: root flags, angle mode, the root offsets present, the angle words --------
constexpr u32 SS_FRAME_ROOT_FLAGS = 0; // bit k: root offset k (X, Y, Z) follows
constexpr u32 SS_FRAME_MODE = 1;       // 0 three angles a part; 0x01..0x7F two (Z, Y);
                                       // 0x80..0xFF three for part 0, two for the others
constexpr u32 SS_FRAME_DATA = 2;

// --- ss_model_set (8 bytes) of a kind's drawing table: the part models and their pivots -------
constexpr u32 SS_MSET_MODELS = 0; // u32 15 model addresses
constexpr u32 SS_MSET_PIVOTS = 4; // u32 15 pivots of three s32 (16.16)
constexpr u32 SS_MSET_SIZE = 8;

// --- ss_morph_set (8 bytes) of a kind's model-set table ---------------------------------------
constexpr u32 SS_MORPH_LIST = 0;     // u32 model list
constexpr u32 SS_MORPH_LENGTH = 4;   // u8 morph length, 0 at once
constexpr u32 SS_MORPH_MODE = 5;     // u8 SS_MORPH_MODE_NEXT: go on to the next set
constexpr u32 SS_MORPH_NEXT = 6;     // u8 next set
constexpr u32 SS_MORPH_NEXT_LEN = 7; // u8 morph length toward it
constexpr u32 SS_MORPH_SIZE = 8;
constexpr u8 SS_MORPH_MODE_NEXT = 4;
constexpr u8 SS_POSE_KIND_APPLIED = 0x80; // SS_FIG_POSE_KIND: the set has been applied
constexpr u32 SS_MORPH_ROOM = 350;        // vertices the morph buffers hold

// The figure kinds (object data +6) and the figure's object data fields.
constexpr u32 SS_FD_KIND = 6;     // s8: 0 player, 1 Wexly, 2 Drummlet
constexpr u32 SS_FD_FIGURE = 8;   // u32 ss_figure_rec
constexpr u32 SS_FD_MOTION = 12;  // u32 motion record; its s16 at +16 is the motion angle
constexpr u32 SS_FD_POSE = 16;    // u32 ss_pose_buf
constexpr u32 SS_FD_GOURAUD = 28; // u16 gouraud slot
constexpr u32 SS_FD_FLAGS = 30;   // u8; SS_FD_UNSHADED: drawn without shading
constexpr u32 SS_FD_NODE = 31;
constexpr u32 SS_FD_SPEED = 32; // u32 the player's speed
constexpr u32 SS_FD_SCALE = 44; // s32 16.16
constexpr u8 SS_FD_UNSHADED = 0x20;
constexpr u32 SS_MOTION_ANGLE = 16;
constexpr s8 SS_KIND_PLAYER = 0, SS_KIND_WEXLY = 1, SS_KIND_DRUMMLET = 2;

// The model lists of the image's sets: player sets 0..3, the partners'; each with its pivot list
// 60 bytes behind it.
constexpr u32 SS_LIST_PLAYER0 = 0x0606B6ECu;
constexpr u32 SS_LIST_WEXLY = 0x06079704u;
constexpr u32 SS_LIST_DRUMMLET = 0x0607CB0Cu;
// The drawing table of the player (the face patches find the head model through it).
constexpr u32 SS_DRAW_TABLE_PLAYER = 0x0604B028u;
// The gouraud tables start at SPE VRAM console address SS_SPE_VRAM + 8 x slot.

// ss_figure_lists: what Ss_ObjModelSetup hands the skeleton drawers (console addresses).
struct ss_figure_lists {
    u32 angles; // the pose's angle words
    u32 models; // 15 part models
    u32 pivots; // 15 pivots
};

// --- Poses and animation --------------------------------------------------------------------
// Each tick before drawing: the light by the node type and stage, the pose step, the gouraud
// pointer and the part lists; in an in-between tick the figure goes to ss_tween_figure.
void Ss_ObjModelSetup(u32 data, u32 figure, ss_figure_lists *lists);
// One tick of the figure's animation; returns the console address of the angle list.
u32 Ss_AnimPoseStep(u32 data, u32 figure);
// Starts a blend toward the key of the tick index in keys / steps a running one; both return
// pose buffer + 12.
u32 Ss_AnimBlendStart(u32 data, u32 figure, u32 keys, u32 length);
u32 Ss_AnimBlendStep(u32 data, u32 figure);
// Drops the queued animation when it is the requested one.
void Ss_AnimClearQueued(u32 figure);

// --- Skeletons (draw tick only; the matrix depth is the same after as before) -----------------
void Ss_ObjDrawSkeleton(u32 data, const ss_figure_lists *lists);  // the player
void Ss_ObjDrawSkeletonB(u32 data, const ss_figure_lists *lists); // a partner, raise 22.0
void Ss_ObjDrawSkeletonC(u32 data, const ss_figure_lists *lists); // a partner, raise 26.0
void ss_skel_pivot(u32 data, s32 x, s32 y, s32 z);
void ss_skel_player_root(u32 data, s32 x, s32 y, s32 z);
void ss_skel_bc(u32 data, const ss_figure_lists *lists, s32 raise);
void ss_skel_parts15(u32 data, u32 angles, u32 models, u32 pivots);

// --- Model sets, morphs and faces -----------------------------------------------------------
// Applies a newly written model set, steps a running morph, or keeps the current-model list.
void Ss_ObjPoseUpdate(u32 data, u32 figure);
// Starts a morph of the current shape toward the list's models over length ticks. Unlike the
// console, a list of more than 350 vertices is refused (one warning): the buffers hold no more.
void Ss_ObjMorphStart(u32 data, u32 list, u32 length);
void ss_pose_set_kind0(u32 data, u32 figure, u32 set, u32 length);
void ss_pose_copy(u32 list);
// One tick of the figure's face sequence; Restart asks for sequence 0 anew and runs one tick.
void Ss_ObjFaceSeqUpdate(u32 data, u32 figure);
void Ss_ObjFaceSeqRestart(u32 data, u32 figure);
void ss_face_show(u32 figure, u32 face);

// Test seam: forget the once-per-process log of a negative animation request.
void ss_figure_reset_for_test(void);
