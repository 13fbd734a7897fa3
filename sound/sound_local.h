// Internals shared by the sound front end, the area map and the native sound driver: the
// driver's records and state, and the driver operations the front end calls.
#pragma once

#include "sound/snd_chip.h"
#include "sound/snd_chip_local.h" // SND_RAM_MASK
#include "sound/sound.h"

#include "host/mem.h"

// --- Sound RAM places the driver reads --------------------------------------------------------

constexpr u32 SND_MAP_INUSE = 0x500; // the area map in use, 32 entries of 8 bytes
constexpr u32 SND_MAP_ENTRIES = 32;
constexpr u32 SND_MAP_TABLES = 0xA000; // the area-map tables, up to 0xB000
constexpr u32 SND_MAP_TABLES_END = 0xB000;
constexpr u32 SND_DRV_DATE = 0x1040; // build-date text of the driver image (15 bytes)
constexpr u32 SND_MONO_BYTE = 0x483; // bit 7: mono
constexpr u32 SND_DRV_AREA = 0xB000; // 0x0000-0xAFFF: driver image and map tables

// Byte and word access to sound RAM by offset, every byte's offset masked to the 512 KiB (a
// word that starts at the last byte takes its second byte from the start).
inline u8 snd_r8(u32 off) {
    return mem_r8(MEM_SND_RAM + (off & SND_RAM_MASK));
}
inline u16 snd_r16(u32 off) {
    return u16((u32(snd_r8(off)) << 8) | snd_r8(off + 1));
}
inline u32 snd_r32(u32 off) {
    return (u32(snd_r16(off)) << 16) | snd_r16(off + 2);
}
inline void snd_w8(u32 off, u8 v) {
    mem_w8(MEM_SND_RAM + (off & SND_RAM_MASK), v);
}

// A level held to 0..255.
inline int snd_clamp255(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// --- Driver records -------------------------------------------------------------------------

constexpr int SND_PLAYERS = 8;
constexpr int SND_CHANNELS = 16;
constexpr int SND_CUES = 32;
// A player or channel number from a command byte or a record, kept inside the tables.
constexpr int SND_PLAYER_MASK = SND_PLAYERS - 1;
constexpr int SND_CHANNEL_MASK = SND_CHANNELS - 1;

// Player flag bits (snd_seq_player::flags).
constexpr u8 SND_SEQ_PLAYING = 0x80;
constexpr u8 SND_SEQ_PAUSED = 0x40;
constexpr u8 SND_SEQ_FADING = 0x10; // later profile: a fade runs on timer B
constexpr u8 SND_SEQ_ENDED = 0x01;  // the song's end was read; it stops when its cues are done

// Player modes (snd_seq_player::mode, the byte the status record hands the game). A pause
// moves playing and fading to their paused forms by adding SND_MODE_PAUSE_STEP.
enum : u8 {
    SND_MODE_NONE = 0,
    SND_MODE_PLAYING = 1,
    SND_MODE_FADING = 2,
    SND_MODE_PAUSED = 3,        // paused while playing
    SND_MODE_PAUSED_FADING = 4, // paused while fading
};
constexpr u8 SND_MODE_PAUSE_STEP = SND_MODE_PAUSED - SND_MODE_PLAYING;
static_assert(SND_MODE_PAUSED_FADING - SND_MODE_FADING == SND_MODE_PAUSE_STEP,
              "both paused modes lie one step above the mode they pause");

// Why a player stopped (snd_seq_player::status); 0 while nothing went wrong.
enum : u8 {
    SND_STAT_OK = 0,
    SND_STAT_BAD_RESOLUTION = 0x80, // ticks per quarter note outside 24..960
    SND_STAT_NO_EVENT = 0x82,       // the song ends before its first event
    SND_STAT_BAD_TEMPO = 0x83,      // no tempo list, or a tempo outside its range
    SND_STAT_BAD_DATA = 0xFF,       // an event that does not decode
};

// Earlier profile: the player volume (snd_seq_player::volume) that leaves levels as they are.
constexpr u16 SND_SEQ_VOLUME_UNITY = 128;

// Slot flag bits (snd_drv_slot::slot_flags).
constexpr u8 SND_SL_FOLLOW = 0x01; // level follows the channel and player levels
constexpr u8 SND_SL_SOUNDING = 0x02;
constexpr u8 SND_SL_KEY_DOWN = 0x08;

// Channel flag bits (snd_channel::ch_flags).
constexpr u8 SND_CH_PEDAL = 0x40; // sustain pedal down

// A sequence player.
struct snd_seq_player {
    u8 flags;  // SND_SEQ_* bits
    u8 mode;   // SND_MODE_*
    u8 status; // SND_STAT_*: why the song stopped
    u16 resolution;
    u32 tick_step;  // advance per timer-B tick in 1/256 ticks
    u32 tempo_step; // the step the current tempo event gives
    s32 event_wait;
    u32 tempo_wait;
    u8 cues;
    s32 gate;
    u8 half;
    u8 ev_status;
    u8 ev_data1;
    u8 ev_data2;
    u8 pos_div;
    u16 play_pos;
    u16 fade_target; // later profile
    u16 fade_level;
    u16 fade_step;
    u8 fade_div;
    s16 vol_dir; // earlier profile
    u16 vol_target;
    u16 vol_interval;
    u16 vol_wait;
    u16 volume;
    u16 fade_done;
    u8 paused;
    u32 read_pos;
    u32 loop_pos;
    u32 ret_pos;
    u32 data_start;
    u32 tempo_pos;
    u32 tempo_loop;
    u8 ref_count;
};

// A note cue: switches a song's note off when its gate time has passed.
struct snd_note_cue {
    u8 in_use;
    u8 half;
    u8 status;
    u8 key;
    u8 player;
    s32 wait;
};

// One channel of a player.
struct snd_channel {
    u8 program;
    u8 pan;      // bit 7 set by controller or command, bit 6 fixed by command, bits 4-0 pan
    u8 ch_flags; // SND_CH_* bits
    u32 bank;    // tone bank address, 0 = none
    s16 bend;
    s8 level_ofs;
    u16 level;
    u16 volume;
    u16 expression;
    u16 voice_level;
};

// The driver's view of one chip slot.
struct snd_drv_slot {
    u8 channel;
    u8 key;
    u8 velocity;
    u8 dipan;
    u8 slot_flags; // SND_SL_* bits
    u8 player;
    u32 layer; // tone layer address, 0 = none
    u16 vel_level;
    s16 bend_done;
    u8 own_level;
};

// One layer of the note being started.
struct snd_layer_ref {
    u32 addr;
    u8 index;
    u8 slot;
};

// The driver's mix bytes: the effect returns, then the CD-audio input's left and right.
constexpr int SND_MIX_CD_LEFT = SND_FX_RETURNS;
constexpr int SND_MIX_CD_RIGHT = SND_FX_RETURNS + 1;
constexpr int SND_MIX_BYTES = SND_FX_RETURNS + 2;

// The driver's state; every access happens with the audio lock held.
struct snd_drv_state {
    u32 err;     // error bits, read and cleared by the front end
    int bonus;   // driver profile: 1 the later one
    int cur_seq; // the player the driver acts for
    snd_seq_player seq[SND_PLAYERS];
    snd_note_cue cue[SND_CUES];
    snd_channel ch[SND_PLAYERS][SND_CHANNELS];
    snd_drv_slot slot[SND_SLOTS];
    u8 ring[SND_SLOTS]; // slot allocation ring
    u32 head;
    u32 tail;
    u32 free;
    snd_layer_ref ll[SND_SLOTS];
    int ll_n;
    u16 fns[2048]; // frequency numbers by 1/512 semitone within an octave
    s8 seq_transpose[SND_PLAYERS];
    s16 seq_detune[SND_PLAYERS];
    s16 seq_tl[SND_PLAYERS];
    u8 mix[SND_MIX_BYTES]; // effect returns 0-15, CD-audio left and right
    u32 mix_bank;
    int mix_no;
    int mvol = SND_MVOL_FULL;   // master level 0-15
    int cd_own = SND_MVOL_FULL; // own level of CD-audio loops
    int cd_total;               // 1: the CD-audio total gain follows the master level
    int mono;
    int tick_a;
    int pitch_q = 3;
};
extern snd_drv_state g_drv;

// Error bits.
enum : u32 {
    SND_ERR_NO_LAYER = 0x1,
    SND_ERR_NO_BANK = 0x2,
    SND_ERR_SONG = 0x4,
    SND_ERR_SEQ_UNLOADED = 0x8,
    SND_ERR_EFFECT = 0x10,
    SND_ERR_EVENT = 0x20,
    SND_ERR_MIXER = 0x40,
    SND_ERR_MAP = 0x80,
    SND_ERR_TONE = 0x100,
    SND_ERR_PROGRAM = 0x200,
    SND_ERR_NO_SEQ = 0x400,
    SND_ERR_SEQ_STOP = 0x800,
    SND_ERR_NOTE = 0x1000,
    SND_ERR_NOTE_OFF = 0x2000,
    SND_ERR_CUES = 0x4000,
};

// --- The driver's commands and resets (snd_drv_cmd.cpp) -------------------------------------

void snd_drv_command(const snd_cmd *cmd);
void snd_drv_reset(void);
void snd_drv_reset_channels(void);
void snd_drv_detect_profile(void);
int snd_drv_profile(void);
u32 snd_drv_errors(void);
void snd_drv_clear_errors(void);
void snd_drv_cd_total(int on, int level);
// The CD-audio total gain after a master-level change (only while it follows the level).
void snd_drv_cd_update(void);
// Sends the effect returns of g_drv.mix, with their pan bits cleared when mono is set.
void snd_drv_send_returns(int mono_rule);

// --- The area map on the driver side (snd_area.cpp) ------------------------------------------

// The first entry of the map in use with that type and id: 1 and its fields, or 0.
int snd_map_find(int type, int id, u32 *addr, s32 *size, s32 *loaded);
// The first entry of the map in use with that type, any id: 1 and its address and size (either
// out may be null), or 0.
int snd_map_first(int type, u32 *addr, s32 *size);
// Fills the first area of that type and id (compared as given: a type above 7 or id above 15
// matches nothing) with len bytes, from host bytes when host is not null, else from console
// memory at src; cut at the end of sound RAM; marks it loaded. 0 when there is no such area or
// it lies past sound RAM. The caller holds the audio lock.
int snd_area_fill(u32 type, u32 id, const u8 *host, u32 src, u32 len);
// Selects map n of the tables into the map in use.
void snd_area_change_map(int n);

// --- Sequence players, fades and timers (snd_drv_song.cpp) ----------------------------------

void snd_drv_timer_b(void);
void snd_drv_timer_a(void);
int snd_drv_seq_mode(int player);
int snd_drv_seq_stat(int player);
int snd_drv_seq_play_pos(int player);
// Commands 1-5 for a player 0-7.
void snd_drv_seq_start(int player, int bank, int song);
void snd_drv_seq_stop(int player);
void snd_drv_seq_pause(int player);
void snd_drv_seq_continue(int player);
void snd_drv_seq_volume(int player, int volume, int fade_time);
// Switches off the player's cue notes (the cue count is the caller's).
void snd_drv_seq_cues_off(snd_seq_player *p);
// Earlier profile: the player's volume (128 unity) added to the level of its level-following
// slots, each channel's slots at the level of the channel's last voice.
void snd_drv_seq_volume_apply(int player);
// Test seam: called with each sequence event a player issues (player, status byte with the
// channel, data 1, data 2, half), before it is issued. Null removes it.
void snd_drv_set_event_tap_for_test(void (*fn)(int player, u8 status, u8 data1, u8 data2, u8 half));

// --- voice layer: notes, slots, controllers, pitch bend and the effect mixer (snd_drv_seq.cpp)
// Channel and key arguments act for the player g_drv.cur_seq, which the caller sets first.

int snd_drv_active_voices(void);
// Command 9: event kind (low 3 bits), player << 5 | channel, two data bytes.
void snd_drv_direct_event(int kind, int target, int data1, int data2);
// Command 0x0E for player 0-7.
void snd_drv_player_pan(int player, int pan);
void snd_drv_note_on(int channel, int key, int velocity);
void snd_drv_note_off(int channel, int key);
void snd_drv_program_change(int channel, int program);
void snd_drv_control_change(int channel, int controller, int value);
// A 14-bit pitch-bend value (8192 = none) scaled by the range of the channel's voice.
void snd_drv_pitch_bend(int channel, int value);
// The channel level from volume and expression, sent to the channel's level-following slots.
void snd_drv_channel_level_update(int channel);
// Level 0-127 of velocity v through curve c of the tone bank at bank.
int snd_drv_velocity_curve(u32 bank, int curve, int v);
// Pitch of slot s from its key and layer plus bend (1/256 semitone); start applies the later
// profile's player transpose and detune.
void snd_drv_set_slot_pitch(int s, int bend, int start);
// Total level tl for every slot of player on channel whose level follows the channel.
void snd_drv_seq_slots_tl(int player, int channel, int tl);
// Releases every in-use slot of the player and lifts its sustain pedals.
void snd_drv_seq_release_slots(int player);
// Command 0x83 and controller 91.
void snd_drv_change_effect(int id);
// The first loaded tone bank with that id: 1 and its address, else error 0x100 and 0.
int snd_drv_find_tone_bank(int id, u32 *addr);
void snd_drv_load_mixer(void);

// --- Front end internals ----------------------------------------------------------------------

// 1 once the lazy start has run.
int sound_started(void);
// 1 while the live source is installed.
int sound_output_on(void);
// Reads the packed sound files (disc_read_file unless a test replaced it).
u8 *sound_read_packed(const char *path, u32 *len);
// Forgets the lazy start and removes the live source (the test reset's first half).
void sound_core_reset_for_test(void);
