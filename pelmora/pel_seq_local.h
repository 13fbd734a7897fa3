// The older look's cutscene runtime: the machine, palettes and fades, timed unpacking (pel_seq,
// pel_seq_pal, pel_seq_rnc2), and the opening movie with its margins and the intro animation
// (pel_seq_movie, pel_movie_wide, pel_seq_intro).
#pragma once

#include "host/types.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_vdp_local.h"

constexpr double PEL_SEQ_FRAME = 126040.0;    // the older processor's cycles in a frame
constexpr double PEL_SEQ_WAIT_SPENT = 4014.0; // spent of the new frame by a frame wait
constexpr int PEL_SEQ_W_MAX = 704;            // widest cutscene picture

// Fixed cells of the cutscene work RAM (console addresses).
constexpr u32 GS_VARS = 0xFF06B4; // to 0xFFF007, cleared by gs_clear_vars
constexpr u32 GS_VARS_BYTES = 59732;
constexpr u32 GS_PAD = 0xFF06B8;      // this frame's joypad byte, active low
constexpr u32 GS_PAD_PREV = 0xFF06BB; // the previous frame's
constexpr u32 GS_PAL_TARGET = 0xFF06BE;
constexpr u32 GS_PAL_CURRENT = 0xFF073E;
constexpr u32 GS_PAL_SHOWN = 0xFF07BE; // what colour RAM shows during a white fade
constexpr u32 GS_REG10 = 0xFF0AEE;     // copy of the last register 10 write
constexpr u32 GS_SPRITES = 0xFFBEC6;   // 80 entries of 8 bytes, copied to VRAM 0xF800

// The frame-start handler: the cutscene's vertical-interrupt work; the cycles of the frame.
typedef double (*pel_seq_vint_fn)(void);
// The margin filler: (line, the line's 320 dots, margin width) fills n dots either side.
typedef void (*pel_seq_sides_fn)(int line, u32 *dots, int n);

// The machine a cutscene runs in.
struct pel_seq_state {
    pel_vdp vdp;
    pel_ram ram;
    pel_seq_vint_fn vint;   // null: 126,040 cycles a frame
    pel_vdp_line_fn hint;   // before each drawn line, with (chip, line, null)
    double cycles_left;     // of the current frame
    void (*wait)(void);     // the host's frame wait
    s32 frames;             // begun since gs_begin
    s32 wide;               // nonzero: pictures widened to the front width
    pel_seq_sides_fn sides; // null: gs_line_sides
    s32 aborted;            // set by the endings' frame wait: frame changes neither draw nor wait
};
// The runtime record: null until the first cutscene begins.
extern pel_seq_state *g_pel_cutscene;

// 0 (nothing done) with the older look off or "pel-seq" read as 0; else opens the cutscene
// (colour RAM black, time at a fresh frame, handlers off, the look swap locked) and answers 1.
int gs_begin(void (*wait)(void));
void gs_end(void);
// Ends the frame now: draws, waits, starts the next frame.
void gs_vsync(void);
// Spends t cycles, starting a frame each time the current one runs out before t is spent.
void gs_run(double t);
// The cutscene routines' frame wait: gs_vsync, then 4,014 cycles of the new frame.
void gs_frame_wait(void);

// Memory and chip operations. RAM addresses (bit 22 or 23 set) reach the work RAM at their low
// 16 bits, other addresses the cartridge; RAM and VRAM addresses wrap at 0x10000. VRAM writes do
// not count as changes of the chip (the picture is drawn anew every frame anyway).
u32 gs_bus_w(u32 address);
void gs_clear(u32 ram, u32 count);
void gs_from_rom(u32 ram, u32 offset, u32 count);
void gs_reg(u32 word);
void gs_vram_w(u32 vram, u32 word);
void gs_vram_l(u32 vram, u32 value);
void gs_vram_clear(u32 vram, u32 count);
void gs_vsram_w(int entry, u32 value);
void gs_dma(u32 words, u32 source, u32 vram);
void gs_cram_dma(u32 words, u32 source, int first);

// Screen set-up.
void gs_sprites_init(void);
void gs_setup_planes(void);
void gs_reset_screen(void);
void gs_clear_vars(void);

// Builds this frame's joypad byte from port 0.
void gs_joypad(void);
// One sound command byte to the older console's music or effects, or dropped.
void gs_sound(int cmd);
// The RNC block at a cartridge offset into RAM, at most limit bytes; the unpacked size, or 0
// (nothing written) when there is no valid block.
u32 gs_rnc1(u32 offset, u32 ram, u32 limit);

// The margin filler used without a cutscene's own: the first and the 320th dot repeated.
void gs_line_sides(int line, u32 *dots, int n);
// The picture source of the older look's frame: 1 and the picture while a cutscene runs.
int pel_seq_picture(u32 *dst, int *w, int *h);

// Palettes and fades (pel_seq_pal.cpp); every fade takes 16 frames.
void gs_pal_load(int line, u32 offset);
void gs_pal_copy(void);
void gs_pal_dma(void);
void gs_pal_blackout(void);
void gs_pal_level(u32 level);
void gs_pal_fade_in(void);
void gs_pal_fade_out(void);
void gs_pal_fade_to_white(void);
void gs_pal_fade_from_white(void);

// Timed unpacking (pel_seq_rnc2.cpp): the bare method-2 stream of the block at a cartridge
// offset (its first byte at offset + 10) into RAM from an address, no byte at or past limit
// written; the time the cartridge's own routine takes, match copies costed by variant 0 or 1.
double gs_rnc2(u32 offset, u32 ram, u32 limit, int variant);
// The same into any work-RAM image.
double pel_seq_rnc2_into(pel_ram *ram, u32 offset, u32 address, u32 limit, int variant);

// Test seams: the pad read, the renderer's show and shown calls (null: the real ones again);
// the buffer and width of the last picture drawn; everything forgotten (the dump file closed).
void pel_seq_set_calls_for_test(u16 (*pad)(u32), void (*show)(const u32 *),
                                const u32 *(*shown)(void));
const u32 *pel_seq_field_for_test(int *w);
void pel_seq_reset_for_test(void);

// The boot logos in the older look: the opening movie and the logo still; 1 when played, 0 when
// the cutscene runtime did not start (the game then shows its own logos).
int pel_port_logos(void);

constexpr int PEL_MW_FIRST = 101; // movie frames with margins: 101..135
constexpr int PEL_MW_LAST = 135;
constexpr int PEL_MW_COLUMNS = 44;             // margin dots a side
constexpr int PEL_MW_SOURCES = 8;              // most sources of one plan entry
constexpr u32 PEL_MW_EMPTY_HASH = 0x8A8D41C5u; // the check of margins with no dot set

// One plan entry: a picture's sources and the columns (-44..-1 left, 256..299 right) and rows
// of its sides; a side whose first value is above its last has no dots.
struct pel_mw_entry {
    u8 picture, first, count;
    s16 l_c0, l_c1, l_r0, l_r1;
    s16 r_c0, r_c1, r_r0, r_r1;
};
// One source: the one-bit picture (cartridge block kind / 4, bit plane kind % 4), its weight,
// the rectangle it covers and the 16.16 mapping from margin half-dots into it.
struct pel_mw_source {
    u8 kind, weight;
    u8 x0, y0, x1, y1;
    s32 a, b, cx, cy;
};
// The margin plan: entries (sorted by picture), sources (null when absent), the distance
// values by squared distance 0..15, and a check per picture 101..135 (null when absent:
// only pictures without entries can then be accepted, against PEL_MW_EMPTY_HASH).
struct pel_mw_plan {
    const pel_mw_entry *entries;
    int entry_count;
    const pel_mw_source *sources;
    int source_count;
    const u8 *dist;
    const u32 *check;
};

// The 224 row masks of a movie frame's side (0 left, else right), PEL_MW_WORDS words a row:
// bit k % 64 of word k / 64 the dot k + 1 away from the picture; null outside 101..135, when
// refused, or without a work record. A frame not made yet is made now.
constexpr int PEL_MW_WORDS = 3;
const u64 *pel_movie_wide(int frame, int side);
// The columns a side of the frame's margins holds: 44 for a carried plan's (and before the
// frame is made), the view's own for margins planned from the picture.
int pel_movie_wide_columns(int frame);
// The side the view shows, in 320-dot dots: margins planned from a picture take as many of the
// picture's columns as it needs (up to 154); sides planned for another width are planned again.
void pel_movie_wide_view(int dots);
// One unit of margin work ahead (a distance field or a picture made); non-null when it did
// work or had none left, null only without a work record.
const void *pel_movie_wide_ahead(void);
// Forgets every margin and status and frees the work record.
void pel_movie_wide_end(void);
// The margin check: FNV-1a taken bit by bit over the left side's rows (bits 43 down to 0 of each
// row's first word), then the right side's (bits 0 up to 43).
u32 pel_movie_wide_hash(const u64 *left, const u64 *right);
// A frame's status: 0 not made, 1 accepted, 2 refused (-1 without a work record).
int pel_movie_wide_status_for_test(int frame);
// Installs a plan (null: the one shipped) and forgets the work record.
void pel_movie_wide_set_plan_for_test(const pel_mw_plan *plan);
// 0: the carried plan alone, as before sides were planned from the picture; forgets the work
// record.
void pel_movie_wide_set_planning_for_test(int on);

// Test seams: the frame waits of the movie and the intro (null: the real ones again); the
// movie frame shown (4 x picture + bit plane, -1 for none).
void pel_movie_set_wait_for_test(void (*wait)(void));
void pel_intro_set_wait_for_test(void (*wait)(void));
int pel_movie_picture_for_test(void);
