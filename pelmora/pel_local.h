// Internals of the older console's folder: what its own files share and nothing else includes.
#pragma once

#include "pelmora/pel.h"
#include "pelmora/pel_up_calls.h"

#include <bit>
#include <cstddef>
#include <cstring>

// --- Cartridge image, SHA-1, RNC unpacking, mode switches (pel_rom, pel_sha1, pel_rnc, pel_mode)

constexpr u32 PEL_ROM_BYTES = 0x400000u;              // the 4 MiB image, offsets 0 to 0x3FFFFF
constexpr u32 PEL_ROM_HEADED_BYTES = 0x400000u + 512; // the interleaved file form
constexpr u32 PEL_SHA1_BYTES = 20;

// The image in the cartridge's own byte order (null without one), for callers that walk large
// stretches of it; read-only.
const u8 *pel_rom(void);
// Bounded big-endian reads at a cartridge offset: 0 without an image or outside it (tested on
// the true sums, never wrapped). pel_r32 keeps the half that lies inside when it straddles
// the end.
u32 pel_r8(u32 offset);
u32 pel_r16(u32 offset);
u32 pel_r32(u32 offset);

// SHA-1 (FIPS 180-4) of a whole message.
void pel_sha1(const u8 *data, size_t len, u8 out[PEL_SHA1_BYTES]);
// The digest of the one supported release, in the cartridge's own order.
const u8 *pel_rom_release_sha1(void);

// CRC-16/ARC (reflected polynomial 0xA001, start 0, no final xor), as RNC blocks carry it.
u16 pel_crc16(const u8 *data, size_t len);

constexpr u32 PEL_RNC_HEADER = 18;        // "RNC", method, sizes, CRCs
constexpr u32 PEL_RNC2_RAW_HEADER = 10;   // a header-less method-2 stream's own header
constexpr u32 PEL_RNC_ROM_MAX = 0x100000; // the largest block unpacked out of the image

// The unpacked size of an RNC block of method 1 or 2, else 0 (also when length < 8).
u32 pel_rnc_size(const u8 *block, u32 length);
// Unpacks a whole block (header included) into dst; the unpacked size, or 0 when the block is
// short, not RNC, empty, larger than cap, or does not unpack to its size with its CRC.
u32 pel_rnc_unpack(const u8 *block, u32 length, u8 *dst, u32 cap);
// Unpacks a header-less method-2 stream of exactly want bytes into dst; 1 when it unpacks to
// that size with its CRC, else 0.
int pel_rnc2_raw(const u8 *stream, u32 length, u8 *dst, u32 want);
// The block at a cartridge offset unpacked into a fresh heap block the caller frees with
// std::free (its size in *size when given), or null. A block whose packed data passes the
// image's end, does not unpack to its size or fails its CRC is warned about once a run.
u8 *pel_rnc_rom(u32 offset, u32 *size);

// Test seams of the cartridge image and the mode switches.

// The digest the check compares with (null: the release's again).
void pel_rom_set_want_sha1_for_test(const u8 *digest);
// Checks a 4 MiB image in memory against the wanted digest and, when it matches, installs a
// copy as a file would be (path "(memory)", nothing logged). 1 when installed.
int pel_rom_install_for_test(const u8 *image);
// The program folder the search looks in, copied (null or "": the platform's again).
void pel_rom_set_program_folder_for_test(const char *folder);
// Forgets the image, its path, the region, the wanted digest and the program folder.
void pel_rom_reset_for_test(void);
// Forgets the lock count and the special-stage state (the platform's lock is left as it is).
void pel_mode_reset_for_test(void);
// --- end of the cartridge block -----------------------------------------------------------

// --- FM and PSG chip models (pel_ym, pel_psg) -----------------------------------------------

constexpr s32 PEL_GAIN_UNITY = 0x8000; // a chip gain of 1.0 (15 fraction bits)

// One FM operator. Levels count 0 (loudest) to 1,023 (off); the envelope states are
// PEL_EG_OFF to PEL_EG_ATTACK and index the per-state rate shift and increment row.
enum {
    PEL_EG_OFF = 0,
    PEL_EG_RELEASE = 1,
    PEL_EG_SUSTAIN = 2,
    PEL_EG_DECAY = 3,
    PEL_EG_ATTACK = 4
};
struct pel_ym_op {
    u32 phase, inc; // 20-bit phase and its increment per sample
    s32 level;      // envelope level
    s32 tot;        // (level + 8 TL) * 4; 4,092 or more is silent
    u8 state, key;  // envelope state, 1 while keyed on
    u8 dt, mul, tl, ks, ar, d1r, d2r, sl, rr;
    s32 sus;        // sustain threshold: SL * 32, 992 for SL 15
    u8 ksr;         // key-scale rate
    u8 eg_shift[5]; // per envelope state (release, sustain = D2R, decay = D1R, attack)
    u8 eg_row[5];
    u32 mask; // (1 << shift) - 1 of the current state, all ones when off
};
// One FM channel; operators in register order (1, 3, 2, 4: register offsets 0, 4, 8, 12).
struct pel_ym_ch {
    pel_ym_op op[4];
    u16 fnum;
    u8 block, kc, alg, fb;
    s32 left, right; // stereo enables, 0 or 1
    s32 out1[2];     // operator 1's last output and the one before
    s32 mem;         // delayed modulation
    s32 silent, idle;
};
struct pel_ym {
    pel_ym_ch ch[6];
    u8 latch[2]; // F-number/block latch of each port, shared by its three channels
    u32 timer;   // envelope timer, 1 to 4,095 (0 before the first step)
    u32 div;     // envelope divider, 0 to 2
    s32 dac_on, dac;
    s32 quiet;
    s32 dac_cache_valid, dac_cache_l, dac_cache_r;
    s32 gain[6], dac_gain;
    s32 unity;
};

// A new reset chip (the shared tables are built on the first call; call it on the main thread
// before the audio thread runs), or null when out of memory.
pel_ym *pel_ym_create(void);
void pel_ym_reset(pel_ym *ym);
// One register write on port 0 or 1.
void pel_ym_write(pel_ym *ym, u32 port, u32 reg, u32 value);
// Advances one chip sample (53,267.04 Hz) and gives both sides.
void pel_ym_sample(pel_ym *ym, s32 *left, s32 *right);
void pel_ym_set_gains(pel_ym *ym, const s32 gains[6], s32 dac_gain);
// 1 when every channel was found silent at the last envelope step and nothing was written since.
s32 pel_ym_quiet(const pel_ym *ym);
s32 pel_ym_dac_on(const pel_ym *ym);
// Advances only the envelope divider and timer, exactly as n quiet samples would.
void pel_ym_skip(pel_ym *ym, u32 n);
// The shared tables for tests: 0 logsin (256), 1 exp (256), 2 logsin2 (512), 3 exp2 (256).
const u16 *pel_ym_table_for_test(int which);

struct pel_psg {
    u16 period[3]; // tone periods, 10 bits
    u8 noise;      // bit 2 white noise, bits 0-1 rate
    u8 att[4];     // tone 1 to 3, noise; 15 is off
    s32 count[4];  // step counters
    s32 ff[4];     // output flip-flops, +1 or -1
    u16 shift;     // noise shift register
    s32 latched;   // channel * 2, + 1 for an attenuation
    s32 acc;       // step accumulator, 0 to 8, even
    s32 gain[4];
    s32 unity;
    s32 level[4]; // per-step level of each channel: its attenuation's through its gain
};

// A new reset PSG, or null when out of memory.
pel_psg *pel_psg_create(void);
void pel_psg_reset(pel_psg *psg);
void pel_psg_write(pel_psg *psg, u32 byte);
// Advances one chip sample (4 or 5 PSG steps) and gives their truncated average, 0 to 8,192.
s32 pel_psg_sample(pel_psg *psg);
void pel_psg_set_gains(pel_psg *psg, const s32 gains[4]);
// 1 when all four attenuations are 15.
s32 pel_psg_quiet(const pel_psg *psg);
// --- end of the chip block ------------------------------------------------------------------

// --- Video chip: state, writes, line rendering, sprite looks (pel_vdp, pel_vdp_line, pel_vdp_look)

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

// All 224 lines into dots (stride in dots), calling fn (when given) before each line.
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
// --- end of the video chip block ----------------------------------------------------------

// --- Work RAM of the older console's programs and the narrow-mode widening (pel_ram) -------

constexpr u32 PEL_RAM_BYTES = 0x10000; // console addresses 0xFF0000 to 0xFFFFFF

// A 64 KiB big-endian image of the older console's work RAM. Host memory, not the console
// image: each runtime on it keeps its own bus rule and hands the accessors any address; only
// its low 16 bits count, and a word or long that runs past 0xFFFF wraps byte by byte.
struct pel_ram {
    u8 b[PEL_RAM_BYTES];
};
inline u32 pel_ram_r8(const pel_ram *r, u32 a) {
    return r->b[a & 0xFFFFu];
}
inline u32 pel_ram_r16(const pel_ram *r, u32 a) {
    return u32(r->b[a & 0xFFFFu]) << 8 | r->b[(a + 1) & 0xFFFFu];
}
inline u32 pel_ram_r32(const pel_ram *r, u32 a) {
    return pel_ram_r16(r, a) << 16 | pel_ram_r16(r, a + 2);
}
inline void pel_ram_w8(pel_ram *r, u32 a, u32 v) {
    r->b[a & 0xFFFFu] = u8(v);
}
inline void pel_ram_w16(pel_ram *r, u32 a, u32 v) {
    r->b[a & 0xFFFFu] = u8(v >> 8);
    r->b[(a + 1) & 0xFFFFu] = u8(v);
}
inline void pel_ram_w32(pel_ram *r, u32 a, u32 v) {
    pel_ram_w16(r, a, v >> 16);
    pel_ram_w16(r, a + 2, v);
}
// count bytes of value from a, wrapping.
void pel_ram_fill(pel_ram *r, u32 a, u32 count, u8 value);

constexpr int PEL_NARROW_DOTS = 256;
// A 256-dot line of the chip's narrow mode shown 320 dots wide: dot j shows source dot
// floor(4j / 5), so every fourth source dot is doubled, starting with dot 0.
void pel_widen_320(const u32 *src256, u32 *dst320);
// --- end of the work-RAM block ----------------------------------------------------------

// --- The older look of the running game: frame, upload mapper, act start, level differences
// (pel_gfx_frame, pel_gfx_upload, pel_gfx_act, pel_gfx_diff)

constexpr u32 PEL_GFX_VRAM = 0x10000;   // the look's copy of the older console's video memory
constexpr int PEL_GFX_TILES = 2048;     // 32-byte tiles in it
constexpr int PEL_GFX_LEVELS = 22;      // acts 1 to 21 and the final stage
constexpr int PEL_GFX_MAP_ROWS = 128;   // block rows of an act's map
constexpr int PEL_GFX_MAP_ROW = 768;    // bytes of one block row
constexpr int PEL_GFX_CARD_ITEMS = 24;  // sprites of the act title card
constexpr int PEL_GFX_RAISED = 128;     // raised cells of the level drawing
constexpr int PEL_GFX_W_MAX = 704;      // widest picture
constexpr int PEL_GFX_H = 224;          // picture height of the level and the black picture
constexpr u32 PEL_GFX_LINE_USER = 0xFF; // a tile drawn with the palette line its user asks for

constexpr int PEL_GFX_SCENE = 128; // sprites of the frame scene

// One sprite of the frame scene: picture position in the 320-dot area, size byte (bits 3-2
// width cells - 1, bits 1-0 height cells - 1), attribute (bit 15 priority, bits 14-13 palette
// line, bit 12 vertical flip, bit 11 horizontal flip, bits 10-0 tile).
struct pel_gfx_sprite {
    s16 y, x;
    u8 size, spare;
    u16 attr;
};

// The frame scene the level drawing reads (filled from the game's sprite build).
struct pel_gfx_scene {
    s32 present;        // a scene was built for this game frame
    s16 cam_x, cam_y;   // level position of the top-left dot of the 320-dot area
    s16 prev_x, prev_y; // the same one game frame earlier
    s32 count;          // sprite entries
    s32 fixed;          // sprites up to this index were built before the world's (screen-fixed)
    pel_gfx_sprite spr[PEL_GFX_SCENE];
    u8 game_index[PEL_GFX_SCENE]; // the game's entry number (0xFF for sprites the look added)
    u8 mesh[PEL_GFX_SCENE];       // 1 when the game draws the sprite as a mesh
};
static_assert(sizeof(pel_gfx_scene) == 1300);

// One sprite of the title card.
struct pel_gfx_card_item {
    s16 y, x;
    u8 size, spare;
    u16 attr;
};
// The act title card.
struct pel_gfx_card {
    s32 countdown;   // frames left, 0 when no card runs
    s32 curve;       // byte offset into the cartridge's slide curve
    s32 view_frames; // act-view pictures while the card ran without a scene
    s32 fade_count;  // scene pictures counted for the card's fade
    s32 count;       // items built by the last step
    pel_gfx_card_item items[PEL_GFX_CARD_ITEMS];
};
static_assert(sizeof(pel_gfx_card) == 212);

// Everything an in-between picture must see as the last full act picture saw it, in one block
// so that saving and restoring it is one copy each.
struct pel_gfx_look {
    pel_gfx_scene frame;
    u16 cram[64];    // four palette lines of 16 colours, 0x0BGR
    s32 super = -1;  // super-form palette step, -1 the normal palette
    s32 fade = -1;   // act fade-in step, -1 idle, 0 to 16
    s32 fade_card;   // the card's fade applies
    s32 fade_offset; // fade-offset hold
    s32 paused;      // the game's pause screen is up
    s32 pause_fade;  // pause darkening held off
    pel_gfx_card card;
    u32 raised[PEL_GFX_RAISED]; // cell column << 16 | cell row, 16 bits each
    s32 nraised;
    u16 ff[8]; // final-stage floor: cursors 0-2, spare, last A, last B, state, spare
};
static_assert(sizeof(pel_gfx_look) == 2196);

// The prepared act.
struct pel_gfx_act_rec {
    s32 level;    // 1 to 22, 0 when none is prepared (the level is not drawn)
    s32 recolour; // the extended edition's recolouring of acts 1 to 3
    u32 art_base, table_b, table_a;
    u8 map[PEL_GFX_MAP_ROWS][PEL_GFX_MAP_ROW];
};

extern u8 g_pel_vram[PEL_GFX_VRAM];
extern u32 g_pel_vram_version;       // raised by every write into g_pel_vram
extern u8 g_pel_line[PEL_GFX_TILES]; // per tile: PEL_GFX_LINE_USER or a forced line 0 to 3
extern pel_gfx_look g_pel_look;
extern pel_gfx_act_rec g_pel_act;
extern u32 g_pel_act_version; // raised at every act start

// The act's palette line 2 with the extended edition on (the other screens use it too).
extern const u16 pel_rp_velko_line[16];

// Frame (pel_gfx_frame.cpp). The picture width: the display width for 224 lines in 320..704.
int pel_gfx_width(void);
// The renderer's picture override and its keep test.
int pel_gfx_picture(u32 *dst, int *w, int *h, float t);
int pel_gfx_keep(void);
// For the level drawing: the wipe fraction while a wipe picture is drawn (else -1), and 1
// while an in-between picture is drawn.
float pel_gfx_wipe_t(void);
int pel_gfx_between(void);
// A picture source of the screens: (dst, &w, &h, t, draw) or, for the special stage and the
// cutscenes, (dst, &w, &h).
typedef int (*pel_gfx_source_fn)(u32 *dst, int *w, int *h, float t, int draw);
typedef int (*pel_gfx_run_source_fn)(u32 *dst, int *w, int *h);
// Adds the background chip's colour offset A to count dots in place.
void pel_colour_offset(u32 *dots, int count);
// The offset's red, green and blue (1 when one is in effect, else zeros and 0).
int pel_colour_offset_key(s16 out[3]);
// The cartridge's fade of a colour at a fade step.
u16 pel_fade_colour(u16 colour, int step);
// The game's hooks of this file.
int pel_port_load_picture(int flag);
void pel_port_frame(void);

// Upload mapper (pel_gfx_upload.cpp).
void pel_vram_from_rom(u32 vram, u32 offset, u32 words);
void pel_vram_from_packed(u32 vram, u32 offset, u32 skip, u32 words);
// Host bytes into the video memory copy: wraps at 64 KiB, counts a write, sets the line bytes.
void pel_vram_put(u32 vram, const u8 *src, u32 bytes);
// Unpacks hero frame f into dst, writing no long that would end past capacity bytes; the
// frame's length in words.
u32 pel_player_frame(u32 frame, u8 *dst, u32 capacity);
// The 32 shadow units (256 bytes) of hero frame f.
void pel_player_shadow(u32 frame, u8 *dst);
void pel_upload(u32 slot, u32 words, u32 src, u32 dst);
void pel_port_dma(void);
// Art blocks searched by the mapper: {game address, game length, cartridge offset}.
struct pel_gfx_blob {
    u32 addr, length, offset;
};
constexpr int PEL_GFX_BLOBS = 6144;
constexpr int PEL_GFX_TYPES = 113;
// Empties the art blocks and frame counts (act start).
void pel_blobs_clear(void);
// Appends a block; 0 when the list is full.
int pel_blob_add(u32 addr, u32 length, u32 offset);
// Sorts the blocks by game address, length and offset.
void pel_blobs_sort(void);
int pel_blob_count(void);
const pel_gfx_blob *pel_blob_at(int i);
void pel_desc_frames_set(int type, u16 frames);
u16 pel_desc_frames(int type);
// Forgets the extra blocks, the art blocks and the log level read (tests).
void pel_upload_reset_for_test(void);

// Act start (pel_gfx_act.cpp).
void pel_act_start(void);
void pel_card_step(void);
int pel_port_card_wait(int answer);
// 1 while the extended edition's rules apply (the port's answer; 0 without the port).
int pel_gfx_rp_on(void);

// Level data differences (pel_gfx_diff.cpp).
// Builds the draw-behind and height-map differences for the level (act start).
void pel_diff_build(int level);
// Clears the draw-behind difference and disarms the height-map list.
void pel_diff_clear(void);
// Drops a pending height-map swap.
void pel_diff_disarm(void);
int pel_port_behind(int cell);
// Places the player (16.16 world coordinates).
void pel_hmap_moved(u32 x, u32 z, u32 y);

// The title menu's picture source (pel_menu.cpp).
int pel_menu_picture(u32 *dst, int *w, int *h, float t, int draw);
// The act map's picture source (pel_map.cpp).
int pel_map_picture(u32 *dst, int *w, int *h, float t, int draw);
// The act map's own video model: 2048 tiles, 128 colour words, two 64 x 32 planes of cell
// words and up to 192 sprites (tile word as a cell word, colour line 0..7).
constexpr int PEL_MAP_SPRITES = 192;
struct pel_map_sprite {
    s32 x, y;
    int w, h;
    u16 tile;
    int line;
};
struct pel_map_model {
    u8 vram[0x10000];
    u16 cram[128];
    u16 plane_a[64 * 32], plane_b[64 * 32];
    pel_map_sprite spr[PEL_MAP_SPRITES];
    int nspr;
    int wrap; // the console's own sprite limits and coordinate wrap (margin 0)
};
pel_map_model *pel_map_model_get(void);
// Composes the model's 224 lines into dst (width = 320 + 2 margin dots a line).
void pel_map_compose(u32 *dst, int width, int margin, s32 scroll, s32 level, int exempt);
// The faded colour of entry i (word c) at fade level L.
u16 pel_map_faded(int i, u16 c, s32 level, int exempt);
// The special stage's picture source (pel_ss_run.cpp): 0 without a run in progress.
int pel_special_picture(u32 *dst, int *w, int *h);

// --- Scene, level drawing and final-stage floor (pel_gfx_scene, pel_gfx_draw, pel_gfx_floor)

// Frame (pel_gfx_frame.cpp): the camera the scene was built with (the snapshot's own while an
// in-between picture is drawn), and 1 while a wipe runs towards the older look.
void pel_gfx_scene_cam(int *x, int *y);
int pel_gfx_wipe_to_pel(void);

// The picture of the running act (pitch w dots, 224 rows) seen from the drawing camera.
void pel_gfx_draw(u32 *dst, int w, int cam_x, int cam_y);
// The colour table of the last drawing (64 dots 0xFFRRGGBB).
const u32 *pel_gfx_draw_colours(void);

// The game's hooks of the scene: its sprite list, kept palettes, object sprite ranges and
// raised cells.
void pel_port_sprites(void);
void pel_port_pal_keep(u32 address, int mask);
void pel_port_obj_sprites(u32 slot, u32 end);
void pel_port_raise(void);
// The act start's part of the scene: every kept palette forgotten.
void pel_scene_act_start(void);

// The final-stage floor: the script's report (kind -1 each frame, 2 and 30 at floor events).
void pel_port_floor_art(int kind);
// For a layer-B cell of level 22 at cell column col and row row with tile tile: 1 and the
// cartridge offset of its still art in *art when the cell shows still floor art, else 0.
int pel_floor_still(int tile, int col, int row, u32 *art);

// Forgets the kept palettes and the frame counter of the scene (tests).
void pel_scene_reset_for_test(void);
// The kept palette of an object slot 0..79: its mask (0 none), kept and seen bits.
int pel_scene_keep_for_test(int slot, u16 *kept, u16 *seen);
// --- end of the scene and drawing block ------------------------------------------------------

// Test seams of the look.
struct pel_gfx_sources {
    pel_gfx_run_source_fn special, seq;
    pel_gfx_source_fn results, title, menu, map;
};
// The picture sources asked (null: the screens' own again).
void pel_gfx_set_sources_for_test(const pel_gfx_sources *s);
// The Korvix picture rows a wipe composes (null: the renderer's again).
void pel_gfx_set_korvix_rows_for_test(int (*fn)(u32 *out, int *w, int *h, int first, int end));
// The level drawing (null: the look's own again).
void pel_gfx_set_draw_for_test(void (*fn)(u32 *dst, int w));
// Forgets the whole look: video memory, act, frame state, mapper, differences, options read.
void pel_gfx_reset_for_test(void);
// The height-map list: 1 while armed, with its entry count and the areas applied as bits.
int pel_diff_state_for_test(int *count, int *applied_bits);
// --- end of the look block ----------------------------------------------------------------

// --- Front-end screens: shared functions, title, results sheets (pel_front, pel_title,
// --- pel_results, pel_menu) -----------------------------------------------------------------

constexpr int PEL_FRONT_REGS = 13;
// The register words of the front-end screens, written in this order: display on, plane A at
// 0xC000, plane B at 0xE000, sprites at 0xF800, backdrop colour 0, 320 dots, 64 x 32 cells.
extern const u16 pel_front_regs[PEL_FRONT_REGS];
void pel_front_set_regs(pel_vdp *v);
// The picture width of the front-end screens: the display width for 224 lines held to 320..704.
int pel_front_width(void);
int pel_front_width_for(int display);
// Fills dots 0 to m - 1 and m + 320 to width - 1 of 224 lines of width dots with colour,
// m = (width - 320) / 2.
void pel_front_sides(u32 *dots, int width, u32 colour);
// 1 when the game's screen is fully faded to black by colour offset A (applied, and all three
// values -255 or less).
int pel_front_black(void);
// The kept-picture mode, read once from V3D_STATIC and V3D_STATIC_VERIFY: 0 off, 1 on, 2 verify.
int pel_front_static_mode(void);
// Counts a drawing of the picture buffer by something else, so no screen trusts a kept picture.
void pel_front_touch(void);
u32 pel_front_touched(void);
// Compares a kept picture with one drawn afresh, line by line; logs the first 40 findings of a
// run over all screens. The number of lines that differ.
int pel_front_verify_picture(const char *name, const u32 *kept, const u32 *rebuilt, int width,
                             int lines);
// The driver commands of the front-end screens (the audio source's, unless a test records them).
void pel_front_command(int cmd);
void pel_front_jingle(int cmd);

// The title screen (pel_title.cpp): the picture source; the hook of the game's title (1 or 0 the
// press-start visibility of a title frame, -1 Start pressed), which answers 0.
int pel_title_picture(u32 *dst, int *w, int *h, float t, int draw);
int pel_port_title(int shown);
// 300 pictures of white before the title (the intro's end); 1 with a cartridge image, else 0.
int pel_title_white(void);

// The results sheets (pel_results.cpp): the picture source; the hook of the game's results (kind
// 1 act end, 2 act results, 3 special-stage results with argument 1 gem, 2 life, else nothing,
// 0 the end), which answers 0; 1 while the act's end runs.
int pel_results_picture(u32 *dst, int *w, int *h, float t, int draw);
int pel_port_results(int kind, int arg);
int pel_results_act_end(void);

// Test seams: the recording of the driver commands (null: the audio source's again), and the
// shared state, the title's and the sheets' forgotten as at start.
void pel_front_set_audio_for_test(void (*command)(int), void (*jingle)(int));
void pel_front_reset_for_test(void);
// The display width the front end sees (0: the platform's again).
void pel_front_set_width_for_test(int display);
void pel_title_reset_for_test(void);
void pel_results_reset_for_test(void);
// The screens' video-chip records.
const pel_vdp *pel_title_vdp_for_test(void);
const pel_vdp *pel_results_vdp_for_test(void);

// The title menu (pel_menu.cpp, pel_menu_compose.cpp, pel_menu_art.cpp, pel_menu_cards.cpp,
// pel_menu_pages.cpp): the picture
// source, the hook behind the game's port_pel_menu, and what its files share.
constexpr u32 PEL_MENU_SHEET = 20074; // one unpacked sign sheet
constexpr int PEL_MENU_SIDE = 56;     // widest margin cut from the picture
constexpr int PEL_MENU_SHIFTS = 10;   // shifts per side of the margin plan
constexpr int PEL_MENU_KEY = 2048;    // room for the page and hint key
// The game's title-menu hook (port_pel_menu): 0 opened, 1 carousel frame, 2 turn finished,
// 3 page shown, 4 menu left; answers 0.
int pel_port_menu(int op, int a, int b, int c);
// The margin plan: per side (left, right) shifts as (x, y) pairs and runs (bits 0-5 length - 1,
// bits 6-15 shift number 1..), and the byte hash of the finished margins.
struct pel_menu_plan {
    u32 digest;
    const s16 *shifts[2];
    const u16 *runs[2];
    int shift_count[2];
    int run_count[2];
};
// A plan made from the menu's own picture (no digest to check), with its tables.
struct pel_menu_planned {
    pel_menu_plan plan;
    s16 shifts[2][PEL_MENU_SHIFTS * 2];
    u16 runs[2][PEL_VDP_LINES * PEL_MENU_SIDE];
};
// Plans both sides from the index picture (320 x 224 bytes: colour in bits 0-5, bit 6 normal
// brightness) and the colour table; 1 on success, 0 out of memory. Keeps no state.
int pel_menu_plan_make(const u8 *picture, const u32 *colours, pel_menu_planned *out);
// Test seam: how many plans have been made (any thread) since the process began.
u32 pel_menu_plans_made_for_test(void);
// 0: the stored plan alone, as before plans were made from the picture (tests of the cutter).
void pel_menu_set_planning_for_test(int on);
// The 32-bit byte hash of the margins (offset 0x811C9DC5 as the start h, prime 0x01000193).
u32 pel_menu_hash(const u8 *bytes, size_t n, u32 h);
// Rebuilds the 192 colours (shadow, normal, highlight) from v's colour RAM and raises the
// generation.
void pel_menu_colours_build(const pel_vdp *v);
const u32 *pel_menu_colours(void);
u32 pel_menu_colours_generation(void);
// The chip's 224 rows of 320 dots at dst (stride in dots).
void pel_menu_chip_picture(const pel_vdp *v, u32 *dst, int stride);
// Both sides of a picture width dots wide: the cut margins, or the backdrop colour.
void pel_menu_sides(const pel_vdp *v, u32 *dots, int width);
// Cuts the margins from v's picture by the plan: 1 made, 0 refused (warned once).
int pel_menu_margins_make(const pel_vdp *v);
// The margins not tried (each opening; margins planned from a picture are kept for it, so the
// next opening does not plan again); their state: 0 not tried, 1 made, -1 failed.
void pel_menu_margins_forget(void);
int pel_menu_margins_state(void);
// How far pages may draw into the sides at this width: (width - 320) / 2 when that lies in
// 1..56 and the margins exist (made on first need), else 0.
int pel_menu_wide_side(const pel_vdp *v, int width);
// Sign geometry: drum rotation (0..2047), front selector (0..2), base y and push.
struct pel_menu_geom {
    int rotation, front, base_y, push;
};
// The geometry of state (1 turning, 2 turn finished, 3 page) from the carousel position p,
// direction b and frames left c, the choice k, fold value v and page x.
void pel_menu_geometry(int state, int p, int b, int c, int k, int v, int x, pel_menu_geom *g);

// The help sign's lettering (pel_help_sign.cpp): rewrites sheet c so the third sign carries
// the help word, from the letters of sheets b and c over the board of all three.
// Sets up the job ahead on private copies (a held one is dropped first): 1 set up, 0 when an
// allocation failed. Only the first 16 palette words are read.
int pel_menu_help_ahead(const u8 *c, u32 size, const u8 *a, const u8 *b, const u16 *palette);
// Runs the job ahead on a budget: 1 when there is none or it has finished, 0 while work remains.
int pel_menu_help_ahead_step(int budget);
// Rewrites c (taking over the job ahead when it was given the same sheets and palette, else
// working at once): 1 rewritten, 0 left as it was.
int pel_menu_help_sign(u8 *c, u32 size, const u8 *a, const u8 *b, const u16 *palette);

// The menu's added pages (pel_menu_pages.cpp): a page of kind 1 sound test, 2 help, 3 save
// cards at a row into dst (the 320-dot area's column, stride in dots), drawing up to side dots
// into each margin; the hint; their keys for the kept picture (bytes written, or -1 when they
// do not fit in room); whether the help page shows its item icons.
void pel_menu_page(u32 *dst, int stride, int kind, int position, int side);
int pel_menu_page_key(int kind, int position, u8 *key, int room);
void pel_menu_hint(u32 *dst, int stride, int side);
int pel_menu_hint_key(u8 *key, int room, int length);
int pel_menu_help_lit(void);
// The help page's medal frame (0..14) from the help script.
int pel_menu_help_medal(void);

// The pages' art kit (pel_menu_art.cpp): pictures cut once from the cartridge, drawn with
// their origin at a point, one byte a dot (0 transparent).
constexpr int PEL_ART_ROOM = 48 * 56; // the hero's running canvas, the largest record
constexpr int PEL_ART_MEDAL_ROOM = 1280;
struct pel_art {
    s32 w, h, ox, oy;
    u8 px[PEL_ART_ROOM];
};
enum pel_art_set {
    PEL_ART_BIG,        // 26 letters A..Z
    PEL_ART_ACT,        // 1
    PEL_ART_ACT_NUMBER, // 3: 1, 2, 3
    PEL_ART_ICON,       // 7
    PEL_ART_MONITOR,    // 8, the last empty
    PEL_ART_GEM,        // 16: set s frame f at 8s + f
    PEL_ART_LIFE,       // 1
    PEL_ART_TIMES,      // 1
    PEL_ART_MEDAL,      // 16
    PEL_ART_RUN,        // 12
    PEL_ART_SHADOW,     // 12
    PEL_ART_WAIT,       // 12
    PEL_ART_FONT,       // 46 glyphs
    PEL_ART_SETS
};
// A record of a set (null outside it).
const pel_art *pel_menu_art_get(int set, int index);
// The boss craft's sheets 0..3: frame count, size, origin and the frames' dots.
struct pel_craft_sheet {
    s32 frames, w, h, ox, oy;
    u8 *px; // frames x w x h
};
// The craft's sheet (null when the craft is off) and its palette's cartridge offset.
const pel_craft_sheet *pel_menu_craft(int sheet);
u32 pel_menu_craft_palette(void);
// Builds the art once: 1 ready, -1 failed for good (everything freed); later calls answer the
// same. The state without building: 0 not built.
int pel_menu_art_setup(void);
int pel_menu_art_state(void);
// The small font, made on first call: 1 ready, 0 (for good) when it cannot be made.
int pel_menu_font_load(void);
// The drawing target: dots land at dst[y * stride + x] for x in -side..319 + side, y in
// top..223, and only where the picture's dot is not 0.
void pel_menu_target(u32 *dst, int stride, int top, int side);
void pel_menu_target_top(int top);
int pel_menu_target_side(void);
// 16 colours from cartridge words at an offset (or from words), channel v * 510 / (14 << dim).
void pel_menu_pal(u32 *out, u32 offset, int dim);
void pel_menu_pal_words(u32 *out, const u16 *words, int dim);
// A record at (x - origin x, y - origin y); dots index pal.
void pel_menu_draw(const pel_art *a, int x, int y, const u32 *pal);
// w x h dots at (x, y).
void pel_menu_draw_dots(const u8 *px, int w, int h, int x, int y, const u32 *pal);
// Small-font text (8 dots a character; characters without a glyph draw nothing) and big-letter
// words (A..Z only, 16 dots a character).
void pel_menu_text(const char *s, int x, int y, const u32 *pal);
void pel_menu_big(const char *s, int x, int y, const u32 *pal);
// The page board: quilted at w x h when such a board exists, else the 112 x 56 board stretched.
void pel_menu_board(int x, int y, int w, int h, int dim);
// The quilted board of a size (w x h bytes), or null.
const u8 *pel_menu_grown(int w, int h);
// The 112 x 56 board.
const u8 *pel_menu_board_art(void);
// The hero's colours: the extended edition's line when rp is set, else the cartridge's.
void pel_menu_velko_pal(u32 *out, int rp, int dim);
void pel_menu_velko_shadow(int x, int y, const u32 *pal, u32 t);
void pel_menu_velko_running(int x, int y, const u32 *pal, u32 t);
// The port's services through the list of calls up; without the port the save page's own
// rules for the hero's frames and the gems' ring stand in, and there is no hint.
int pel_menu_save_view(save_menu_view *out); // zeroed first; the page's frame counter
int pel_menu_card(int row, save_card_view *out);
void pel_menu_craft_view(save_craft_view *out);
int pel_menu_run_frame(u32 t);
int pel_menu_wait_frame(u32 t);
void pel_menu_ring(int gem, s32 rx, s32 ry, s32 *x, s32 *y);
int pel_menu_sound_view(sound_test_view *out);
int pel_menu_hint_text(const char **text, int *row);
// The save cards page at a row (pel_menu_cards.cpp), into the current target.
void pel_menu_cards_page(int position);
// Forgets the art, the font, the boards and the drawing target (tests).
void pel_menu_art_reset_for_test(void);
// Test seam: every record, text, big-letter word and board drawn, with the colours 1 and 15 of
// its palette (null: none logged).
enum { PEL_DRAW_ART, PEL_DRAW_TEXT, PEL_DRAW_BIG, PEL_DRAW_BOARD, PEL_DRAW_DOTS };
struct pel_menu_draw_event {
    int what;
    const pel_art *art;
    const char *text;
    int x, y, w, h;
    u32 colour1, colour15;
};
void pel_menu_set_draw_log_for_test(void (*fn)(const pel_menu_draw_event *e));
// Logs a craft part drawn at (x, y) as PEL_DRAW_DOTS with w the sheet and h the frame.
void pel_menu_craft_drawn(int sheet, int x, int y, int frame);

// Test seams: the menu forgotten as at start (sheets, lettering, job, keeping, page art), its
// chip, the margin plan (null: the shipped one), a margin plane (0 left, 1 right; 224 rows of 56).
void pel_menu_reset_for_test(void);
const pel_vdp *pel_menu_vdp_for_test(void);
const u8 *pel_menu_sheet_for_test(int s); // the sheets as the menu holds them (0..2)
int pel_menu_ready_for_test(void);
int pel_menu_active_for_test(void);
// The menu's mirrored state.
struct pel_menu_mirror {
    int active, ready, state, pos, dir, left, choice, fold, page_x, page_dir, page_kind;
    s32 page_y;
    u32 signature;
    int flag;
};
void pel_menu_mirror_for_test(pel_menu_mirror *out);
void pel_menu_set_plan_for_test(const pel_menu_plan *p);
const u8 *pel_menu_margin_for_test(int side);
// The help sign's canvases and letter images (pel_help_sign.cpp, pel_help_glyph.cpp): 112 x 48
// dots row by row, the sprite's origin at (56, 24); letter rows 13..35.
constexpr int PEL_HELP_W = 112;
constexpr int PEL_HELP_H = 48;
constexpr int PEL_HELP_N = PEL_HELP_W * PEL_HELP_H;
constexpr int PEL_HELP_TOP = 13; // the rows the cutting lines cover
constexpr int PEL_HELP_ROWS = 23;
// One frame's board: the three letter masks, the bare board's index (-1 hidden), the board's
// colour (0 outside sheet c's pieces), the box {x0, x1, y0, y1} of the lettering.
struct pel_help_board {
    u8 mask[3][PEL_HELP_N];
    s16 index[PEL_HELP_N];
    double rgb[PEL_HELP_N][3];
    double box[4];
};
// Scratch of the glyph shaping, part of the job's one work area.
struct pel_help_glyphs {
    double cov[2][PEL_HELP_N];               // sheets b and c
    double b1[PEL_HELP_N], c[5][PEL_HELP_N]; // c[0..4]: letters C2..C6
    double h[PEL_HELP_N], p[PEL_HELP_N], stem[PEL_HELP_N];
    double moved[PEL_HELP_N], tmp[PEL_HELP_N];
    u8 keep[PEL_HELP_N], seen[PEL_HELP_N];
    int stack[PEL_HELP_N];
    int lines[7][PEL_HELP_ROWS];
    double cost[2][PEL_HELP_W];
    u8 choice[PEL_HELP_ROWS][PEL_HELP_W];
};
// A dot of a letter image has ink above 0.5.
inline bool pel_help_ink(double v) {
    return v > 0.5;
}
// Ink coverage of sheet (1 b, 2 c) from its colour canvas and piece flags of the frame.
void pel_help_coverage(const u8 *index, const u8 *inside, const pel_help_board *bd, int sheet,
                       double ink, const double (*pal)[3], double *out);
// The window of cutting line n (0..6) for frame 1, or frame 0 carried by the boxes: 1, or 0
// when it leaves columns 1..110.
int pel_help_window(int n, int frame, const double *box, const double *box1, int *left, int *right);
// The cheapest cutting line through cov in columns left..right for rows 13..35.
void pel_help_line(const double *cov, int left, int right, pel_help_glyphs *g, int *line);
// The letter between two lines (null: the canvas edge), cleaned of specks of 4 dots or fewer.
void pel_help_cut(const double *cov, const int *left, const int *right, double *out,
                  pel_help_glyphs *g);
// The first row whose extent exceeds the median by more than 2, or -1; the median extent of
// rows above rows, truncated, or 0.
int pel_help_foot_row(const double *img);
int pel_help_stem_width(const double *img, int rows);
// The H of two stems cut from stem, as far apart as width's outer edges, with arm's crossbar:
// 1 made, 0 failed.
int pel_help_make_h(const double *stem, const double *width, const double *arm, double *out,
                    pel_help_glyphs *g);
// The letter cut below its bar row (stem width w): 1 made, 0 failed.
int pel_help_make_p(const double *src, int w, double *out);
// The least row gap from l's ink to r's, 99 when no row has both; the spacing of four gaps.
int pel_help_gap(const double *l, const double *r);
int pel_help_spacing(const int gaps[4]);
// src moved right by k columns (left when negative); dst may not be src.
void pel_help_move(const double *src, int k, double *dst);
// The word of the four letters at the spacing, centred on box: 1, 0 when a letter has no ink.
int pel_help_word(const double *const letters[4], int spacing, const double *box, double *out,
                  pel_help_glyphs *g);
// The shift that centres ink columns a..c on box.
int pel_help_centre(int a, int c, const double *box);
// src (of box1) resampled into box.
void pel_help_resample(const double *src, const double *box1, const double *box, double *out);
// The whole letter step of a frame (1 or 0): the word image in out, 1, or 0 on a failure.
int pel_help_letters(const u8 *index_b, const u8 *inside_b, const u8 *index_c, const u8 *inside_c,
                     const pel_help_board *bd, int frame, const double *box1,
                     const double (*pal)[3], double *out, pel_help_glyphs *g);
// Test seams of the lettering: decode and write back unchanged (the decode's ok flag); 300
// relaxation iterations over hidden dots (rgb: 112 x 48 x 3, bare dots kept); the job ahead's
// progress (state, frame, iterations, units spent; 0 without one); the recolour rule of a dot.
int pel_help_round_trip_for_test(u8 *c, u32 size, const u8 *a, const u8 *b);
int pel_help_relax_for_test(const u8 *inside, const u8 *hidden, double *rgb);
// The board relaxation's iteration count from now on (0 or less: the
// usual 300); the fuzz target keeps its inputs quick with a few.
void pel_help_set_iterations_for_test(int n);
int pel_help_progress_for_test(int *state, int *frame, int *iterations, long *spent);
int pel_help_recolour_for_test(const u16 *palette, const u8 *usable, int board_index,
                               const double *board_rgb, double a, double ink, int x, int y);
// --- end of the front-end block -------------------------------------------------------------

// --- Cutscene runtime, palettes and fades, timed unpacking (pel_seq, pel_seq_pal, pel_seq_rnc2)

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
extern pel_seq_state *gs;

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

// --- Opening movie and logo still, its margins, the intro animation (pel_seq_movie,
// pel_movie_wide, pel_seq_intro)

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

// The 224 row masks of a movie frame's side (0 left, else right), bit k the dot k + 1 away
// from the picture; null outside 101..135, when refused, or without a work record. A frame
// not made yet is made now.
const u64 *pel_movie_wide(int frame, int side);
int pel_movie_wide_columns(void);
// One unit of margin work ahead (a distance field or a picture made); non-null when it did
// work or had none left, null only without a work record.
const void *pel_movie_wide_ahead(void);
// Forgets every margin and status and frees the work record.
void pel_movie_wide_end(void);
// The margin check: FNV-1a taken bit by bit over the left side's rows (bits 43 down to 0),
// then the right side's (bits 0 up to 43).
u32 pel_movie_wide_hash(const u64 *left, const u64 *right);
// A frame's status: 0 not made, 1 accepted, 2 refused (-1 without a work record).
int pel_movie_wide_status_for_test(int frame);
// Installs a plan (null: the one shipped) and forgets the work record.
void pel_movie_wide_set_plan_for_test(const pel_mw_plan *plan);

// Test seams: the frame waits of the movie and the intro (null: the real ones again); the
// movie frame shown (4 x picture + bit plane, -1 for none).
void pel_movie_set_wait_for_test(void (*wait)(void));
void pel_intro_set_wait_for_test(void (*wait)(void));
int pel_movie_picture_for_test(void);
// --- end of the cutscene block --------------------------------------------------------------

// --- Story, endings and credits: the scene routines they share (pel_seq_scene, pel_seq_ending,
// --- pel_seq_credits) ---------------------------------------------------------------------

constexpr u32 CS_TIMERS = 0xFF0AF2;  // + an object's selector: its timer word (+0 stays 0)
constexpr u32 CS_OBJECTS = 0xFF0B6C; // 18-byte sprite object records
constexpr u32 CS_OBJECT_BYTES = 18;
constexpr u32 CS_LIST = 0xFF0CFE; // the sprite list being built, copied to VRAM 0xF800
constexpr int CS_LIST_ENTRIES = 80;
constexpr u32 CS_UNPACK = 0xFF0F7E; // screens, fonts, texts and object data unpack here
constexpr u32 CS_GEMS = 0xFF06A2;   // the gems held, below the cleared variables

// Words of the runtime's work RAM, a word read as signed, and a byte on the runtime's bus (the
// half of its word).
inline u32 cs_r16(u32 a) {
    return pel_ram_r16(&gs->ram, a);
}
inline void cs_w16(u32 a, u32 v) {
    pel_ram_w16(&gs->ram, a, v);
}
inline s32 cs_s16(u32 v) {
    return s32(s16(u16(v)));
}
u32 cs_bus_b(u32 a);
// The unpack limit from a RAM address to the end of RAM.
u32 cs_cap(u32 ram);
void cs_load_font(u32 pal3);
void cs_load_screen(u32 desc);
// Words copied 3,200 a frame, each chunk after a frame change.
void cs_dma_chunked(u32 words, u32 source, u32 vram);
void cs_draw_text(u32 map, u32 text, u32 base);
// Appends one object's sprites at list (link bytes from *link on); the new list end. Nothing is
// appended past the list's 80 entries.
u32 cs_draw_object(u32 record, u32 list, u32 *link);
// Appends one 8-byte entry unless the list is full; the new list end.
u32 cs_list_add(u32 list, u32 y, u32 size_link, u32 pattern, u32 x);
// Warns once that a list was full and sprites were left out.
void cs_list_full(void);
// Ends the list at `end` (its last link byte 0) and copies it to VRAM 0xF800.
void cs_list_close(u32 end);
void cs_draw_objects(int count);
void cs_bob(int count, u32 bases, u32 phase, u32 step, int shift);
void cs_timers_update(void);
void cs_frame_end(void);
// The signed word of the motion table at an even byte offset (masked 0x7FE); the cosine is the
// same table 0x200 bytes on.
s32 cs_sine(u32 phase);
s32 cs_cosine(u32 phase);
// Frame changes until `frames` has grown by n since f0 (or the cutscene was stopped).
void cs_wait_since(s32 f0, s32 n);
// 1 once a quit or an exit to the title stopped the running cutscene.
int cs_stopped(void);
// gs_begin with the game's frame wait (the story, the escape before the final act).
int cs_begin_in_game(void);

// The story: the game's new-game hook; the query whether a new game starts on a new empty slot
// (the save slots' answer through the calls up; without the port 1).
void pel_port_story(void);
// The endings' hooks: whether an older-look ending has just run (once), and the villain's
// escape before the final act.
int pel_port_ending(void);
void pel_port_pre_finale(void);
// One frame of the try-again screen: the missing gems (7 less those held at CS_GEMS) and the
// cartridge's letter rows into the list at CS_LIST, the list of the frame before shown.
void cs_try_frame(void);
// The credits of both endings (pel_seq_credits.cpp).
void cs_credits(void);
// The credits' four added rows: 1 when the text's end row was found and they fit.
int cs_credits_rows_added_for_test(void);

// The calls the story makes of the music, CD audio and the save slots (test seams; null
// entries: the real ones).
struct pel_story_calls {
    void (*command)(int cmd);
    int (*cd_playing)(void);
    void (*cd_fade)(u32 frames);
    int (*new_game)(void);
};
void pel_story_set_calls_for_test(const pel_story_calls *calls);
// The frame waits of the story and the pre-finale, and the endings' host frame (null: the real
// ones again); the endings' played flag forgotten.
void pel_story_set_wait_for_test(void (*wait)(void));
void pel_ending_set_vsync_for_test(void (*vsync)(void));
void pel_ending_reset_for_test(void);
// --- end of the story block -----------------------------------------------------------------

// --- Sound: audio source, music mapping, dispatch (pel_audio, pel_music, pel_dispatch) -------

constexpr double PEL_AUDIO_TICK = 12445.0 / 14.0;                // chip samples per driver tick
constexpr double PEL_AUDIO_CHIP_RATE = 53693175.0 / 7.0 / 144.0; // chip samples a second
constexpr double PEL_AUDIO_STEP = 1.2078693580606845;            // chip samples per output frame
constexpr int PEL_AUDIO_QUEUE = 32;                              // commands held
constexpr int PEL_LOWPASS_ON = 39321;                            // 0x9999 of 65,536
constexpr u32 PEL_MUSIC_XFADE = 29400;                           // a switch's cross-fade

// The source's counters, for tests.
struct pel_audio_probe {
    u32 in_count;      // chip samples produced
    double in_pos;     // position of the next output frame
    double frame_left; // chip samples to the next tick
    int flat;          // equal chip samples in a row
    int fifo_n;        // commands queued
    int music, music_saved, oneup, jingle;
    float vol, vol_step;
    int vol_stop;
    int lp, lp_want;
    u64 ticks;        // ticks rendered since the reset
    u64 fast_ticks;   // ticks run without sound (seek) since the reset
    u64 chip_samples; // chip samples the chips really rendered since the reset
};
void pel_audio_probe_get(pel_audio_probe *out);
// The driver and chips the source owns (null until ready), for tests under the audio lock.
struct pel_musq;
pel_musq *pel_audio_driver_for_test(void);
// 0 turns the silent mode and the whole-frame skip off (every chip sample rendered), 1 back on.
void pel_audio_shortcuts_for_test(int on);
// Removes the source, frees the chips and the driver and forgets every state, as at start.
void pel_audio_forget_for_test(void);

// The calls the music mapping makes of CD audio and of the audio source, through a table so
// that tests can record them (null entries: the real functions).
struct pel_music_calls {
    void (*cdda_set_mute)(int flag);
    void (*cdda_fade_mute)(int flag, u32 frames);
    void (*cdda_pause)(void);
    int (*cdda_playing)(void); // 1 while CD audio plays
    void (*command)(int cmd);
    void (*jingle)(int cmd);
    void (*stop_music)(void);
    void (*fade)(float target, u32 frames, int stop);
    int (*fading_out)(void);
    void (*seek)(int ticks);
    void (*pause)(int on);
    void (*speed_up)(int on);
    int (*music)(void);
};
// The older console's special stage's form of pel_music_goal: where the goal silences the
// music, a playing CD track (that stage's own music) pauses too.
int pel_music_goal_pause_cd(int part, int life, int met);
// Replaces the calls (null: all real again).
void pel_music_set_calls_for_test(const pel_music_calls *calls);
// Forgets the mapping's state, as at start.
void pel_music_reset_for_test(void);
// Forgets the dispatch's next sound-driver player.
void pel_dispatch_reset_for_test(void);

// --- end of the sound block -----------------------------------------------------------------

// --- The older console's special stage: runner, loading, goal jingles (pel_ss_run, pel_ss_load,
// --- pel_ss_jingle, pel_ss_logic, pel_ss_sprites) -------------------------------------------

// One run's machine, zero-filled at the start and freed at the end. Host memory, not the
// console image.
struct pel_ss_state {
    pel_ram ram;    // console addresses 0xFF0000 to 0xFFFFFF
    pel_vdp vdp;    // the stage's own video chip
    u32 raster_ptr; // console address of the next 4-byte raster entry
    s32 raster_on;  // non-zero: raster entries are applied line by line
    u32 frames;     // frames waited since the start, paused ones too
};
// The run in progress, or null.
extern pel_ss_state *g_pel_ss;

// The stage program's bus: an address whose low 24 bits lie above 0xFEFFFF is work RAM (its
// low 16 bits), any other reads the cartridge; writes there are dropped.
u32 pel_ss_r8(u32 a);
u32 pel_ss_r16(u32 a);
u32 pel_ss_r32(u32 a);
void pel_ss_w8(u32 a, u32 v);
void pel_ss_w16(u32 a, u32 v);
void pel_ss_w32(u32 a, u32 v);

// Runner (pel_ss_run.cpp): one frame waited without the vertical-blank work (quit check and
// frame count included).
void pel_ss_wait_plain(void);

// Loading and transfers (pel_ss_load.cpp), all on the run in progress.
void pel_ss_load(u32 record, int prize);
void pel_ss_reset_screen(void);
void pel_ss_sprites_init_table(void);
void pel_ss_pal_load(u32 dst, u32 src);
// words 16-bit words (0 moves 65,536) from the bus to VRAM, an odd address swapping the bytes.
void pel_ss_dma(u32 words, u32 src, u32 vram);
void pel_ss_vdp_reg(u32 word);
void pel_ss_pal_dma_full(void);
void pel_ss_pal_blackout(void);
// The RNC method-1 block at a cartridge address into RAM: the header's unpacked size whenever
// the header is valid, else 0.
u32 pel_ss_rnc1(u32 src, u32 dst);
// The older processor's word divisions: remainder << 16 | quotient, or the dividend unchanged
// on overflow or a zero divisor.
u32 pel_ss_divs_w(u32 dividend, u32 divisor);
u32 pel_ss_divu_w(u32 dividend, u32 divisor);
void pel_ss_vblank_block(void);
// The raster entry at raster_ptr: its two words to VSRAM entries 0 and 1, raster_ptr past it;
// the first word, whose bits 15 and 14 choose register 2, for the caller to apply.
u32 pel_ss_raster_entry(void);

// The stage program's RAM lists and tables the frame's logic and sprites share.
constexpr u32 PEL_SS_OBJECTS = 0xFFFF4AC6u;     // 8-byte objects, near to far
constexpr u32 PEL_SS_OBJECTS_END = 0xFFFF6E7Eu; // the raster tables' start
constexpr u32 PEL_SS_OBJECT_STOP = 0x7000u;     // the object list's end word
constexpr u32 PEL_SS_RECIPROCALS = 0xFFFF950Eu; // 768 entries (0x40000 / max(k, 10)) << 12
// A RAM cell read as a signed 16-bit value.
inline s32 pel_ss_rs16(u32 a) {
    return s16(u16(pel_ss_r16(a)));
}
// The signed 16-bit quotient of the stage's word division (the dividend's low word when it
// fails).
inline s32 pel_ss_divs_q(s32 dividend, s32 divisor) {
    return s16(u16(pel_ss_divs_w(u32(dividend), u32(divisor))));
}

// The per-frame logic of the stage (pel_ss_logic.cpp): one frame of the player, the objects,
// the camera and the road's raster entries, then the sprites.
void pel_ss_update(void);
// The player's motion for one frame: 1 in the goal or knock-out sequence (the course is then
// not followed), else 0.
int pel_ss_update_motion(void);
// The state of one frame's bands: the line after the last band filled (-4,096 none) and the
// console address of the next plane mark.
struct pel_ss_bands {
    s32 lines;
    u32 marks;
};
// The raster entries and plane-A scroll words of the lines between two projected points (16.16
// screen values, y on line y - 112), and its plane marks.
void pel_ss_raster_band(int flag, s32 far_left, s32 far_y, s32 far_right, s32 near_left, s32 near_y,
                        s32 near_right, pel_ss_bands *bands);
// The raster table below the last band and the plane flags from the marks before mark_end.
void pel_ss_finish_lines(pel_ss_bands *bands, u32 mark_end);
// Test seam: called with the call's number (0 first after the seam is set) on every call of
// pel_ss_update in place of the logic, to script RAM cells; null: the logic.
void pel_ss_set_update_for_test(void (*fn)(u32 call));

// The stage's sprites (pel_ss_sprites.cpp). The draw context: running x, y and tile word (their
// low 16 bits are written), the entries written so far (the next one's link is count + 1) and
// the console address of the next entry.
struct pel_ss_draw {
    u32 x, y, tile;
    u32 count;
    u32 out;
};
// The frame's sprite list at 0xFFC9FA, the object cursor, the checkpoints' quota and signs.
void pel_ss_build_sprites(void);
// A sprite frame's pieces appended from the context (flipped: the mirrored x steps).
void pel_ss_draw_mappings(pel_ss_draw *c, u32 mapping, int flipped);
// One piece at `at` appended; the address after it.
u32 pel_ss_piece(pel_ss_draw *c, u32 at, int flipped);
// Sets the player's animation frame: its art into RAM and its transfer size.
void pel_ss_player_frame(u32 frame);
// The next checkpoint's quota, given as {0, hundreds, tens, ones}.
void pel_ss_quota_raise(u32 quota);

// The Korvix goal jingles (pel_ss_jingle.cpp). The voice changes of goal parts 1 to 3, and holding
// (1) or letting go (0) the voices for the pause; each under the audio lock, taken once.
void pel_ss_jingle_part(int part);
void pel_ss_jingle_hold(int on);
// The mixer source of slot 5.
void pel_ss_jingle_mix(s32 *acc, u32 frames, void *user);
// Test seams: a voice's state (position -1 idle), the hold flag, everything forgotten.
struct pel_ss_voice_probe {
    s64 pos;
    int decaying;
    s32 fade_left, fade_len;
    s64 level;
};
void pel_ss_jingle_probe_for_test(int voice, pel_ss_voice_probe *out);
int pel_ss_jingle_held_for_test(void);
void pel_ss_jingle_reset_for_test(void);

// The calls the runner makes of the platform, the renderer, CD audio and the sound (test
// seams; null entries: the real ones).
struct pel_ss_calls {
    void (*vsync)(void);
    u16 (*pad)(u32 port);
    void (*show)(const u32 *buf);
    const u32 *(*shown)(void);
    void (*sound)(int cmd);
    int (*music_goal)(int part, int life, int met);
    void (*port_music)(int kind, int arg);
    void (*audio_command)(int cmd);
    void (*audio_pause)(int on);
    void (*cdda_pause)(void);
    void (*cdda_resume)(void);
    void (*cdda_stop)(void);
    void (*jingle_end)(int slow);
};
void pel_ss_set_calls_for_test(const pel_ss_calls *calls);
// 0 leaves every picture of the runs undrawn (long runs in tests), 1 draws them again.
void pel_ss_set_drawing_for_test(int on);
// The runner's status for tests: the goal jingle's part and player, the goal's position.
void pel_ss_status_for_test(int *part, int *goal, s32 *goal_z);
// Forgets the runner's state between runs (s_rp included) and the test seams.
void pel_ss_reset_for_test(void);
// --- end of the special stage block ---------------------------------------------------------
