// The older console's video chip: state, writes, line rendering and sprite looks (pel_vdp,
// pel_vdp_line, pel_vdp_look).
#pragma once

#include "host/types.h"

#include <bit>
#include <cstddef>
#include <cstring>

constexpr int PEL_VDP_LINES = 224;
constexpr int PEL_VDP_REGS = 24;
constexpr int PEL_VDP_VSRAM = 40;
constexpr int PEL_VDP_SPRITES = 80; // sprite table entries at 320 dots (64 at 256)
constexpr int PEL_VDP_LOOKS = 160;  // cached sprite looks

// The older console's video chip as one record per screen (plain data, reset by pel_vdp_reset).
struct pel_vdp {
    u8 vram[0x10000];         // big-endian, as on the chip
    u16 cram[64];             // 0x0BGR, always masked with 0x0EEE
    u16 vsram[PEL_VDP_VSRAM]; // masked with 0x07FF
    u8 regs[PEL_VDP_REGS];    // registers 0 to 23
    u32 changes;              // raised by every change; wraps, compared for inequality
};

// Zero-fills the record, sets the power-on registers and counts one change.
void pel_vdp_reset(pel_vdp *v);
// A register write command (register << 8) | value; registers above 23 are ignored.
void pel_vdp_set_reg(pel_vdp *v, u16 word);
// 320 or 256 dots, from register 12.
int pel_vdp_width(const pel_vdp *v);
// Writers: addresses wrap at 64 KiB, colours at 64, scroll entries outside 0..39 are dropped;
// each counts one change when anything it stored differed.
void pel_vdp_vram_write(pel_vdp *v, u32 address, const u8 *bytes, u32 length);
void pel_vdp_cram_write(pel_vdp *v, int first, const u16 *colours, int count);
void pel_vdp_vsram_write(pel_vdp *v, int first, const u16 *values, int count);
// A colour word as 0xFFRRGGBB at normal brightness.
u32 pel_vdp_rgb(u16 colour);

// Runs before each line of pel_vdp_render; may change anything in the record.
typedef void (*pel_vdp_line_fn)(pel_vdp *v, int line, void *user);

// All 224 lines into dots (stride in dots), calling fn (when given) before each line. Without
// fn, plane rows decoded for an earlier picture are used again where the video memory they
// came from is unchanged, as pel_vdp_render_320 uses them.
void pel_vdp_render(pel_vdp *v, u32 *dots, int stride, pel_vdp_line_fn fn, void *user);
// One line of pel_vdp_width dots; nothing beyond that width is written.
void pel_vdp_render_line(const pel_vdp *v, int line, u32 *dots);
// One line shown 320 dots wide: a narrow line widened as pel_widen_320 widens it.
void pel_vdp_render_line_320(const pel_vdp *v, int line, u32 *dots320);
// All 224 lines shown 320 dots wide into dots (stride in dots), calling fn (when given) before
// each line, as pel_vdp_render_line_320 draws them. Plane rows decoded for an earlier picture
// are used again where the video memory they came from is unchanged, so fn may change the
// registers, colours and scroll memory but must leave the video memory as it is.
void pel_vdp_render_320(pel_vdp *v, u32 *dots, int stride, pel_vdp_line_fn fn, void *user);
// The plain layers of a line: plane A with the window at 0, plane B at 320, sprites at 640
// (one byte a dot: colour bits 0-3, palette bits 4-5, priority bit 7; 0 for nothing).
void pel_vdp_line_layers(const pel_vdp *v, int line, u8 *layers960);
// The sprite layer of a line alone.
void pel_vdp_line_sprites(const pel_vdp *v, int line, u8 *layer);

// The cached look of one sprite: w x h dots row by row (at most 32 x 32), colours 0 to 15.
struct pel_sprite_look {
    u8 solid[1024]; // a dithered sprite's dither holes filled
    u8 open[1024];  // a dithered sprite's see-through dots cleared
    u8 plain[1024]; // the dots as the patterns hold them
    u64 hash;       // FNV-1a of the pattern bytes ^ (size nibble << 56)
    u8 dithered;    // 1 for a dither pattern
    u8 phase;       // 1 when more of the counted dots lie at odd x + y
    s8 box[4];      // left, top, right, bottom of the dithered area (empty: w, h, -1, -1)
};

// The look of the sprite with the entry word's first pattern and the size byte's low nibble in
// a 64 KiB video memory; null when nothing dithered was found (or no cache). Valid until its
// cache entry is reused.
const pel_sprite_look *pel_vdp_sprite_look(const u8 *vram, u16 entry, u8 size);
// The same, only for a dither pattern.
const pel_sprite_look *pel_vdp_dither_look(const u8 *vram, u16 entry, u8 size);
// on = 0 forgets any preparation; otherwise prepares v's dithered sprites for see-through
// drawing by pel_vdp_render_line (of v only). Called once a frame before drawing.
void pel_vdp_alpha(const pel_vdp *v, int on);

// Shared by the line and look files.
struct pel_vdp_colours {
    u32 normal[64];
    u32 levels[192]; // shadow, normal, highlight: level x 64 + colour index
};
// The colour tables for v's colours, rebuilt when they differ from the last built.
const pel_vdp_colours *pel_vdp_colours_for(const pel_vdp *v);
// Plane A with the window and plane B of a line, in the full form (a transparent plane dot
// keeps its palette and priority) when full is set, else plain.
void pel_vdp_planes(const pel_vdp *v, int line, u8 *a, u8 *b, int full);
// The same, but a plane's dots may stay where they are kept while pel_vdp_render_320 draws:
// *pa and *pb point at each plane's dots, in a and b or in a kept row (good for this line).
void pel_vdp_planes_at(const pel_vdp *v, int line, u8 *a, u8 *b, int full, const u8 **pa,
                       const u8 **pb);
// The sprites of a line into one layer, or two at once: a sprite whose number has a look in
// looks (with its size nibble in sizes) takes its dots from solid into s1 and from open into
// s2; the others draw their patterns into both. s2 and looks may be null.
void pel_vdp_sprites(const pel_vdp *v, int line, u8 *s1, u8 *s2,
                     const pel_sprite_look *const *looks, const u8 *sizes);
// Mixes the layers of a line (planes full with shadow and highlight on) into dots.
void pel_vdp_mix(const pel_vdp *v, const pel_vdp_colours *c, const u8 *a, const u8 *b, const u8 *s,
                 u32 *dots);
// 1 when see-through drawing was prepared for v and found a dithered sprite.
int pel_vdp_see_ready(const pel_vdp *v);
// One displayed line of v with its prepared sprites drawn see-through.
void pel_vdp_see_line(const pel_vdp *v, int line, u32 *dots);
// Forgets the look cache and any preparation (tests).
void pel_vdp_looks_reset_for_test(void);
// Eight dots packed one a byte into a u64, in screen order in memory: per-byte steps only, so
// the host's byte order does not matter.
constexpr u64 PEL_DOTS_ONES = 0x0101010101010101ull;
// Per byte of x: 1 where the byte is not 0, else 0.
inline u64 pel_dots_nonzero(u64 x) {
    return ((((x & PEL_DOTS_ONES * 0x7F) + PEL_DOTS_ONES * 0x7F) | x) >> 7) & PEL_DOTS_ONES;
}
// The eight colour numbers of a 4-byte pattern row (high nibble first), mirrored with flip.
inline u64 pel_dots_pattern(const u8 *row4, int flip) {
    u64 m;
    if constexpr (std::endian::native == std::endian::little) {
        // The four pattern bytes spread to one a 16-bit lane, then high nibble, low nibble.
        u32 w;
        std::memcpy(&w, row4, 4);
        u64 x = w;
        x = (x | x << 16) & 0x0000FFFF0000FFFFull;
        x = (x | x << 8) & 0x00FF00FF00FF00FFull;
        m = (x >> 4 & 0x000F000F000F000Full) | (x & 0x000F000F000F000Full) << 8;
    } else {
        const u8 d[8] = {u8(row4[0] >> 4), u8(row4[0] & 15), u8(row4[1] >> 4), u8(row4[1] & 15),
                         u8(row4[2] >> 4), u8(row4[2] & 15), u8(row4[3] >> 4), u8(row4[3] & 15)};
        std::memcpy(&m, d, 8);
    }
    return flip ? __builtin_bswap64(m) : m; // a swap reverses the bytes' order in memory
}
// A pattern row's dots with attribute bits attr, the dots of colour 0 left 0.
inline u64 pel_dots_plain(const u8 *row4, int flip, u8 attr) {
    const u64 m = pel_dots_pattern(row4, flip);
    return (m | PEL_DOTS_ONES * attr) & (pel_dots_nonzero(m) * 0xFF);
}
