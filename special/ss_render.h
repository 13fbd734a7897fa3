// The special stage's picture list: the sprite chip, the wide view, the command list and colours.
#pragma once

#include "special/ss_vars.h"

#include "host/types.h"

// The special stage's picture list: the sprite chip's start-up for the stage, the widened view,
// the command list in high work RAM with its two halves and z-sort buckets, the colour table
// and its upload, the gouraud and sprite tables, the sprite animation step and the switches of
// the drawing families.
//
// A drawing routine writes its 32-byte command at its half's cursor, hands it with its 16.16
// depth to the half's insertion routine and sets the cursor to the result + 32 (a dropped
// command leaves the cursor where it was). At the picture's end the buckets are chained far to
// near behind the three header commands, and the vertical blank copies the whole list area to
// the start of SPE VRAM, where every link is the chip's own.

// --- Layout ----------------------------------------------------------------------------------
// (ST_ss_cmd_list, 0x060DC000: the header commands first.)
constexpr u32 SS_LIST_HALF = 0x6000u; // bytes of one half (768 commands)
constexpr u32 SS_LIST_SLAVE = ST_ss_cmd_list.addr + SS_LIST_HALF; // 0x060E2000
constexpr u32 SS_LIST_HEADER = 96;                                // three header commands
constexpr u32 SS_CMD_KEY = 30; // the sort key word of a sorted command
constexpr u32 SS_ZBUCKETS = 512;
constexpr u32 SS_GOURAUD_TABLE = 0x05C0C000u; // in SPE VRAM, just behind the copied list area
constexpr u32 SS_SPRITE_FIRST_BANKED = 468;   // the first sprite entry converted to a bank
constexpr u32 SS_COLOUR_BANKS = 32;           // lookup tables the sprite conversion caches

// --- View ------------------------------------------------------------------------------------

// The stage's wide view: the display width for a 224-line picture clamped to 320..512 and made
// even, the margin beside the 320 game dots on each side, and width * 65536 / 320.
struct ss_view_rec {
    s32 width;
    s32 margin;
    u32 scale;
};
extern ss_view_rec ss_view;
void ss_view_update(void);

// --- Drawing families --------------------------------------------------------------------------

// One byte per drawing family, 1 = draws; a zero byte makes the families that test it draw
// nothing.
extern u8 ss_render_switch[8];
void Ss_RendererSwitchesOn(void);

// Every drawing entry reports itself here first when it is set (draw kind 0..12, object data
// address, model address, extra word); null in normal play.
typedef void (*ss_draw_hook_fn)(u32 kind, u32 data, u32 model, u32 extra);
extern ss_draw_hook_fn ss_draw_hook;

// --- Sprite chip and list --------------------------------------------------------------------

// Start-up of the chip for the stage; flags bit 2 chooses the 8-bit TV mode.
void Ss_SpeInit(u32 flags);
// The list size, its base and both halves' starts and cursors.
void Ss_SpeSetBufferSize(void);
// Begins a picture: the second CPU's half, both bucket tables, the view, the header commands,
// the master's cursor and budget.
void Ss_SpeFrameStart(void);
// Begins the second CPU's half; registered at 0x06044A5C (the argument is not used).
void Ss_SpeSlaveFrameStart(u32 unused);

// Links a finished command of the given 16.16 depth into a bucket of the table, charging the
// budget word at ss_work + budget_off. Returns cmd when it was taken, cmd - 32 when dropped.
u32 ss_zsort(u32 cmd, s32 depth, u32 budget_off, u32 table);
// ss_zsort for the master's and the second CPU's half.
u32 ss_zsort_insert(u32 cmd, s32 depth);
u32 Ss_ZSortInsertSlave(u32 cmd, s32 depth);
// Chains the buckets far to near behind the header (in each bucket the second CPU's commands
// first) and ends the list at the second CPU's cursor.
void Ss_SpeLinkBuckets(void);

// --- Colours, sprites, animation -------------------------------------------------------------

// The base palette into the colour table, the gouraud table into SPE VRAM.
void Ss_InitColours(void);
// The colour table to colour RAM: 4096 bytes in 2048-colour mode, else 2048.
void Ss_UploadColourRam(void);
// Copies the stage's sprite table and converts the listed entries to colour banks.
void Ss_SetupSpriteTable(void);
// One step of the {frame, delay} byte-pair animation of the object data: the new delay, or on a
// frame change the new frame.
s32 Ss_AnimStep(u32 data, u32 table);

// --- Services of neighbouring stage modules ----------------------------------------------------

// The model drawing's processor alternation back to its start (the first model of a picture
// goes to the second CPU).
void ss_render_jobs_frame_start(void);
// The alternation's state, saved and restored around replayed ticks (0: the next alternating
// model goes to the second CPU, 1: to the master).
int ss_render_claim_state(void);
void ss_render_set_claim_state(int claim);
// The lights' shade tables, built once at the drawing set-up.
void ss_load_colour_table(void);
