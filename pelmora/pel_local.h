// Internals of the older console's folder: what its own files share and nothing else includes.
#pragma once

#include "pelmora/pel.h"

#include <cstddef>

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
// --- end of the video chip block ----------------------------------------------------------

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
// Replaces the calls (null: all real again).
void pel_music_set_calls_for_test(const pel_music_calls *calls);
// Forgets the mapping's state, as at start.
void pel_music_reset_for_test(void);
// Forgets the dispatch's next sound-driver player.
void pel_dispatch_reset_for_test(void);

// The Korvix goal jingles of the older console's special stage: ends them, slowly (half a
// second) or quickly.
void pel_special_jingle_end(int slow);
// --- end of the sound block -----------------------------------------------------------------
