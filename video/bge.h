// The background chip's state as the renderer keeps it: the live and the staged records
// (host order, decoded from the scroll library calls or the chip registers) and the layer
// record that the line decoders fill for one picture line.
#pragma once

#include "host/types.h"

// Byte offsets from MEM_BGE_REGS of the registers the vertical blank writes from the library's
// state and the frame renderer reads back, as the game also writes them directly.
constexpr u32 BGE_REG_SPECIAL_PRIO = 0xEA;   // special priority, 2 bits a layer (5 layers)
constexpr u32 BGE_REG_OFFSET_ENABLE = 0x110; // colour-offset enable, one bit a layer
constexpr u32 BGE_REG_OFFSET_SELECT = 0x112; // colour-offset select: 0 offset A, 1 offset B
constexpr u32 BGE_REG_OFFSET_A = 0x114;      // offset A red, green, blue (9-bit words)
constexpr u32 BGE_REG_OFFSET_B = 0x11A;      // offset B red, green, blue

// Dots of the widest picture line (320 console dots widened by the margins).
constexpr int BGE_LINE_DOTS = 704;

// Screen numbers, in the order of the screen records and of the layer records.
enum {
    BGE_NBG0 = 0,
    BGE_NBG1 = 1,
    BGE_NBG2 = 2,
    BGE_NBG3 = 3,
    BGE_RBG0 = 4,
    BGE_RBG1 = 5,
    BGE_SCREENS = 6,
};

// One background screen.
struct bge_screen {
    u8 on;
    u8 trans_off;   // colour code 0 is drawn instead of being transparent
    u8 bitmap;      // bitmap screen instead of cells
    u8 bitmap_size; // 0: 512 x 256, 1: 512 x 512, 2: 1024 x 256, 3: 1024 x 512
    u8 bitmap_pal;  // bitmap palette number, in units of 16 colours
    u8 char2x2;     // characters of 2 x 2 cells (16 x 16 dots)
    u8 colour_mode; // 0: 16 colours, 1: 256, 2: 2048, 3: RGB555, 4: RGB888
    u8 one_word;    // one-word pattern names
    u8 char_mode;   // character-number supplement mode of one-word names
    u8 plane_size;  // bit 0: two pages across, bit 1: two pages down
    u8 over_mode;   // rotation screens: what lies outside the map (0-3)
    u16 supplement; // pattern-name supplement (10 bits)
    s32 plane[16];  // BGE VRAM byte offsets of planes A to P (normal screens use A to D)
    s32 scroll_x;   // 16.16
    s32 scroll_y;
    s32 step_x; // 16.16 map dots per output dot (0x10000 = 1.0)
    s32 step_y;
    u32 param_b; // rotation screens: bit 0 selects parameter set B
};

// One rotation parameter set, all values 16.16 (the viewpoint and centre are whole numbers).
struct rot_params {
    s32 xst, yst, zst;      // screen start
    s32 xst_line, yst_line; // start change per line
    s32 x_dot, y_dot;       // change per dot
    s32 a, b, c, d, e, f;   // rotation matrix
    s32 px, py, pz;         // viewpoint
    s32 cx, cy, cz;         // centre of rotation
    s32 mx, my;             // parallel move
    s32 kx, ky;             // scale
};
// The special stage's name for the same record.
typedef rot_params bge_rotparam;

// The live state the compositor reads (also the first part of the staged state).
struct bge_live {
    // Screen state, latched whole when the latch mark is set.
    s32 width;    // 320, 352, 640 or 704
    s32 height;   // 224, 240, 256, or 448, 480 ... when interlaced
    u8 interlace; // 0 none, 2 single density, 3 double density
    u8 cram_mode; // 0: 1024 RGB555 colours, 1: 2048 RGB555, 2: 1024 RGB888
    bge_screen screen[BGE_SCREENS];
    rot_params rot[2]; // filled only by the special stage's register decoding
    s32 back_addr;     // BGE VRAM byte offset (even) of the back-screen colour table
    u8 back_per_line;  // one back colour per line

    // Sprite control group (sprite_type through shadow_enable).
    u8 sprite_type;    // 0-15
    u8 sprite_rgb;     // 1: palette and RGB sprite dots
    u8 sprite_window;  // sprite window on
    u8 sprite_cc_cond; // 0 priority <= N, 1 priority == N, 2 priority >= N, 3 colour MSB
    u8 sprite_cc_num;  // N, 0-7
    u8 cc_enable;      // colour calculation: bits 0-3 NBG0-NBG3, 4 RBG0, 6 sprite
    u8 cc_ratio_mode;  // ratio taken from the second layer
    u8 cc_add_mode;    // the two layers are added
    u8 special_cc[5];  // special colour-calculation modes, NBG0-NBG3, RBG0
    u8 cram_offset[6]; // NBG0-NBG3, RBG0, sprite; in units of 256 colours
    u8 special_prio[5];
    u8 shadow_enable; // bits 0-5 per screen

    u8 sprite_prio[8];  // priority registers 0-7
    u8 screen_prio[5];  // NBG0-NBG3, RBG0
    u8 sprite_ratio[8]; // colour-calculation ratio registers 0-7 (0-31)
    u8 screen_ratio[5];
    u8 line_ratio;
    u8 back_ratio;

    // Colour offsets.
    u8 offset_enable; // bits 0-3 NBG0-NBG3, 4 RBG0, 5 back, 6 sprite
    u8 offset_select; // same bits; 1 selects offset B
    s16 offset_a[3];  // red, green, blue; 9-bit two's complement
    s16 offset_b[3];
};

// The staged state the scroll library calls write; the vertical-blank latch copies it into
// the live one.
struct bge_klib : bge_live {
    u16 latch;          // 1: copy the screen state at the next vertical blank
    u8 groups;          // BGE_GRP_* groups to copy at the next vertical blank
    s32 open_screen;    // the screen flag given to SCL_Open
    u32 block_owner[8]; // screen flags owning each colour RAM block (0 = free)
    u32 whole_owner;    // screen flags owning the whole colour RAM
    s32 line_colour_addr;
    u16 stored_width, stored_height;
    u16 change_mode;      // sprite framebuffer change: 0 every frame, 1 every n, 2 manual,
                          // 3 manual with erase
    s32 erase_flag;       // every-n-frames mode erases at the change
    s32 interval;         // n; 0xFFFF or 0xFFFE in the manual modes
    s32 blank_count;      // vertical blanks since the last change
    s32 change_requested; // set by SCL_DisplayFrame, cleared once acknowledged
    s32 pending_change;   // the change about to be armed (1 every n, 2, 3, 4 every frame)
    u16 double_interlace; // 8 under an interlaced sprite TV mode, else 0
};

// Register groups of the staged state copied at the next vertical blank.
enum {
    BGE_GRP_SPRITE_CTRL = 0x80,   // sprite type through shadow enables
    BGE_GRP_SPRITE_PRIO = 0x40,   // the 8 sprite priorities
    BGE_GRP_SCREEN_PRIO = 0x20,   // the 5 screen priorities
    BGE_GRP_SPRITE_RATIO = 0x10,  // the 8 sprite ratios
    BGE_GRP_SCREEN_RATIO = 0x08,  // the 5 screen ratios, line-colour and back ratios
    BGE_GRP_COLOUR_OFFSET = 0x04, // enables, select, offsets A and B
};

extern bge_live g_rlive;
extern bge_klib g_rklib;

// One layer of the current picture line. Priority 0 is transparent, and of a transparent dot
// only the priority is significant.
struct bge_layer {
    u8 prio[BGE_LINE_DOTS];
    u8 flags[BGE_LINE_DOTS]; // bit 0: colour calculation applies on top; bit 1: shadow dot
    u8 ratio[BGE_LINE_DOTS]; // 0-31
    u32 rgb[BGE_LINE_DOTS];  // 0x00RRGGBB
};

// Layer record numbers: the six screens in screen order, then these.
enum {
    BGE_LAYER_SPRITE = 6,
    BGE_LAYER_BACK = 7,
    BGE_LAYERS = 8,
};

// --- Picture composition -------------------------------------------------------------------

// Whether the next compositions apply background true alpha.
void r_bge_alpha(int on);
// The next compositions compose only rows first (at least 0) to end - 1.
void r_bge_rows(int first, int end);
// Rows whose entry is non-zero (512 entries, the caller's array) are left untouched; null for
// none.
void r_bge_rows_same(const u8 *same);
// Threads the rows of the next compositions may be spread over (1 or less: the calling thread
// alone); the pictures are the same for every count.
void r_bge_threads(int threads);
// The screens of mask (bit n for screen n) show nothing outside dots [x0, x1).
void r_bge_scroll_clip(u32 mask, int x0, int x1);
// Composes a picture of width x height dots (row stride min(width, 704)) from the live state
// and the sprite framebuffer fb (pitch dots a row), margin dots of plane on each side, the
// framebuffer's column 0 at picture x sprite_x.
void r_bge_compose(u32 *out, int width, int height, const u16 *fb, int pitch, int margin,
                   int sprite_x);
void r_bge_compose_rgb565(u16 *out, int width, int height, const u16 *fb, int pitch, int margin,
                          int sprite_x);
