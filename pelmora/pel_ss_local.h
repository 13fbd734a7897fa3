// The older console's special stage: runner, loading, logic, sprites and goal jingles (pel_ss_*).
#pragma once

#include "host/types.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_vdp_local.h"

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
