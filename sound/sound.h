// The sound front end: starting the sound chip and driver, the chip as mixer source 1, the
// game's 16-byte sound commands, offline rendering, the sound RAM area map and the virtual
// sound files.
#pragma once

#include "host/types.h"

// One sound command as the console library hands it to the driver: byte 0 the code, byte 1
// zero, bytes 2-7 the parameters P1-P6 (p[0]..p[5]), bytes 8-15 zero.
struct snd_cmd {
    u8 code;
    u8 zero;
    u8 p[6];
    u8 tail[8];
};
static_assert(sizeof(snd_cmd) == 16, "a sound command is 16 bytes");

// The driver's command codes (snd_cmd::code); the driver ignores every other code.
enum : u8 {
    SND_CMD_START_SEQ = 0x01,     // P1 player, P2 bank, P3 song, P4 priority
    SND_CMD_STOP_SEQ = 0x02,      // P1 player
    SND_CMD_PAUSE_SEQ = 0x03,     // P1 player
    SND_CMD_CONTINUE_SEQ = 0x04,  // P1 player
    SND_CMD_SEQ_VOLUME = 0x05,    // P1 player, P2 volume, P3 fade time
    SND_CMD_STOP_ALL = 0x06,      // every player stopped, every voice released
    SND_CMD_TEMPO = 0x07,         // P1 player, P3-P4 the signed tempo ratio
    SND_CMD_CHANGE_MAP = 0x08,    // P1 area map
    SND_CMD_DIRECT_MIDI = 0x09,   // P1 kind, P2 player << 5 | channel, P3-P4 data
    SND_CMD_STOP_DSP = 0x0C,      // the effect off
    SND_CMD_RESET = 0x0D,         // the driver reset
    SND_CMD_SEQ_PAN = 0x0E,       // P1 player, P2 pan
    SND_CMD_SELECTIVE_OFF = 0x10, // P1, P3, P4, P5 set to 1: what to switch off
    SND_CMD_SEQ_DETUNE = 0x16,    // later profile: P1 player, P3-P4 detune
    SND_CMD_SEQ_TRANSPOSE = 0x17, // later profile: P1 player, P2 transpose
    SND_CMD_SEQ_LEVEL = 0x18,     // later profile: P1 player, P2 level
    SND_CMD_CD_LEVEL = 0x80,      // P1 left, P2 right in bits 7-5
    SND_CMD_CD_PAN = 0x81,        // P1 left, P2 right pan codes
    SND_CMD_TOTAL_VOLUME = 0x82,  // P1 master level 0-15
    SND_CMD_CHANGE_EFFECT = 0x83, // P1 effect
    SND_CMD_CHANGE_MIXER = 0x87,  // P1 tone bank, P2 mixer
    SND_CMD_MIX_PARAM = 0x88,     // P1 return index 0-17, P2 level and pan
};

// A command block: all sixteen bytes zero, then the code and P1-P5, each its low byte.
snd_cmd snd_cmd_of(u32 code, u32 p1 = 0, u32 p2 = 0, u32 p3 = 0, u32 p4 = 0, u32 p5 = 0);

// --- Start-up, output and rendering ---------------------------------------------------------

// The lazy start: the first call resets the driver, registers the virtual sound files with
// the disc and installs the chip as mixer source 1; later calls do nothing. Always 1. Every
// entry below marked "starts" runs it first.
int sound_init(void);
// Mixer source 1: the chip at the effects volume times the master gain, cut at the driver's
// timers. Called by the mixer with the audio lock held; nothing before the start.
void audio_source(s32 *acc, u32 frames, void *user);
// The same for a caller that already holds the audio lock.
void sound_render(s32 *acc, u32 frames);
// Takes the audio lock and renders at gain 1.0 (no volume setting, no master gain); shares
// the timer phase with the live source. Nothing before the start.
void sound_render_raw(s32 *acc, u32 frames);
// Starts. On: removes the live source and keeps sound RAM and the timer phase; off: puts them
// back and starts the driver afresh (players, voices, channels and error bits), then puts the
// source back as it was.
void sound_offline(int on);
// Starts. Clears sound RAM 0x0000-0xAFFF, copies at most 40,960 bytes of the driver image to
// 0x0000 and at most 4,096 bytes of the area-map tables to 0xA000 (either may be null),
// detects the driver profile and resets the driver.
void sound_boot(const u8 *image, u32 image_len, const u8 *maps, u32 maps_len);
// Starts. Removes the live source and resets the driver; the source stays off until
// sound_set_output(1). Nothing before the start.
void sound_shutdown(void);
// Installs (on) or removes the live source.
void sound_set_output(int on);
// The master gain of the live source; a negative gain counts as 0.
void sound_set_master_gain(float gain);

// --- Commands (each starts, then runs at once under the audio lock) -------------------------

void sound_command(const snd_cmd *cmd);
void sound_start_seq(int player, int bank, int song, int priority);
void sound_stop_seq(int player);
void sound_pause_seq(int player);
void sound_continue_seq(int player);
void sound_seq_volume(int player, int volume, int fade_time);
void sound_stop_all(void);
void sound_change_map(int n);
void sound_midi(int player, int kind, int channel, int data1, int data2);
void sound_total_volume(int level);
void sound_change_effect(int id);
void sound_change_mixer(int bank, int mixer);
// Starts. On: the CD-audio total gain follows the master level, loops follow the own level.
void sound_set_cd_total(int on, int own_level);

// --- Queries (under the audio lock; they do not start) --------------------------------------

// The player's (0-7) mode byte: 0 no song, 1 playing, 2 fading, 3 and 4 paused.
int sound_seq_mode(int player);
// How many of the 32 voices are sounding.
int sound_voices_active(void);
// The driver's error bits, cleared in the same step.
u32 sound_take_errors(void);
// The name of the loaded DSP effect ("none" when there is none).
const char *sound_effect_name(void);

// --- Sound RAM area map (each takes the audio lock) -----------------------------------------

// Area types.
enum {
    SND_AREA_TONE = 0,
    SND_AREA_SEQ = 1,
    SND_AREA_DSP_PROG = 2,
    SND_AREA_DSP_WORK = 3,
};

// The first entry of that type and id in the area map in use: 1 and its address, size and
// loaded flag (any out may be null), or 0.
int sound_find_area(int type, int id, u32 *addr, s32 *size, s32 *loaded);
// Copies data into the first area of that type and id (at most up to the end of sound RAM)
// and marks it loaded; 0 when the map has no such area or it lies past sound RAM.
int sound_upload(int type, int id, const u8 *data, u32 len);
// The disc file (virtual sound files included), cut to max bytes when max is nonzero,
// uploaded as above: the bytes taken, 0 on failure.
u32 sound_upload_file(int type, int id, const char *path, u32 max);
// Copies data to the address and writes the map entry of that type (0-7) and id (0-15),
// replacing the entry of that type and id or appending one; 0 for an address or data past
// sound RAM or a full map.
int sound_add_area(u32 type, u32 id, u32 addr, const u8 *data, u32 len);
// The entries sound_add_area can still append to the map in use (one of type and id already
// there is replaced and needs none).
u32 sound_area_room(void);

// --- Virtual sound files --------------------------------------------------------------------

// Serves the single sound files the game asks for by cutting them out of the disc's packed
// sound files: a malloc'd block the caller owns and its length, or null.
u8 *sound_disc_resolver(const char *path, u32 *len);

// --- Test seams -----------------------------------------------------------------------------

// Forgets the start, removes the source, resets the driver state and the timer phase, and
// drops offline mode (the offline buffer is kept).
void sound_reset_for_test(void);
// The frames left to the next timer-B and timer-A tick.
void sound_timers_for_test(int *tb, int *ta);
// Called for each rendered piece (what 0, n frames) and each timer tick (what 1 timer B,
// 2 timer A; n 0), with the audio lock held. Null removes it.
void sound_set_trace_for_test(void (*fn)(int what, u32 n));
// Called with every block sound_command runs, before the driver runs it. Null removes it.
void sound_set_command_tap_for_test(void (*fn)(const snd_cmd *cmd));
// Replaces the reader of the packed sound files (null restores disc_read_file).
void sound_set_reader_for_test(u8 *(*fn)(const char *path, u32 *len));
