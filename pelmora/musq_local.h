// Internals of the older console's music driver (Musq): the driver record, the sound CPU's RAM
// image with its variables, tables and 48-byte track records, and the routines the driver's
// files share. Only pelmora's own files include it.
#pragma once

#include "pelmora/pel_chips_local.h"
#include "pelmora/pel_sound_local.h"

// --- The sound CPU's RAM image and address map ------------------------------------------------

constexpr u32 MUSQ_RAM_BYTES = 0x2000;
constexpr u32 MUSQ_RAM_MASK = 0x1FFF; // every RAM access by a computed address is masked with it

// The two blocks the cartridge fills the RAM image with.
constexpr u32 MUSQ_PROGRAM_AT = 0x0000;       // driver program with its constant tables
constexpr u32 MUSQ_PROGRAM_BYTES = 4543;      // up to 0x11BE
constexpr u32 MUSQ_PROGRAM_ROM = 0xD1D18;     // its cartridge offset
constexpr u32 MUSQ_DATA_AT = 0x1300;          // the driver's data
constexpr u32 MUSQ_DATA_BYTES = 1981;         // up to 0x1ABC
constexpr u32 MUSQ_DATA_ROM = 0xD2ED7;        // its cartridge offset
constexpr u32 MUSQ_WINDOW = 0x8000;           // the 32 KiB cartridge window
constexpr u32 MUSQ_EFFECT_BANK = 31;          // effects, their commands and the raw voice sample
constexpr u32 MUSQ_RAW_SAMPLE_BYTES = 0x23E6; // 9,190 bytes at the window's start in bank 31

// Tables in the copied blocks (their contents come from the cartridge).
constexpr u32 MUSQ_T_POINTERS = 0x0015;     // LE address P of the pointer table
constexpr u32 MUSQ_P_SONGS = 4;             // P + 4: song table address
constexpr u32 MUSQ_P_EFFECTS = 6;           // P + 6: effect table address
constexpr u32 MUSQ_P_MOD_ENVS = 8;          // P + 8: modulation envelope table (envelope 1 first)
constexpr u32 MUSQ_P_VOL_ENVS = 10;         // P + 10: volume envelope table (envelope 1 first)
constexpr u32 MUSQ_T_DPCM_BANKS = 0x00D6;   // bank of DPCM sample n at + n
constexpr u32 MUSQ_T_FM3_REGS = 0x0272;     // 4 high frequency registers of the FM3 operators
constexpr u32 MUSQ_T_VOICE_REGS = 0x049C;   // 21 register bases of voice bytes 0-20
constexpr u32 MUSQ_T_TL_REGS = 0x04B1;      // 4 TL register bases
constexpr u32 MUSQ_T_SSG_REGS = 0x04B5;     // 4 SSG-EG register bases
constexpr u32 MUSQ_T_FM_PAIRS = 0x0695;     // 6 (flags, channel) pairs of the FM music tracks
constexpr u32 MUSQ_T_PSG_PAIRS = 0x06A3;    // 3 pairs of the PSG music tracks
constexpr u32 MUSQ_T_FX_TRACKS = 0x07DF;    // 8 LE effect track addresses by channel index
constexpr u32 MUSQ_T_MUSIC_TRACKS = 0x07EF; // 8 LE music track addresses by channel index
constexpr u32 MUSQ_T_PSG_PERIODS = 0x0AA5;  // LE tone period per note index
constexpr u32 MUSQ_T_FNUMS = 0x0B4D;        // 12 LE F-numbers
constexpr u32 MUSQ_T_SONG_BANKS = 0x0B65;   // bank per song index
constexpr u32 MUSQ_T_FM3_OFFSETS = 0x0EE7;  // 4 LE FM3 operator offsets (flag FE stores them)
constexpr u32 MUSQ_T_FM3_TABLE = 0x0F1E;    // FM3 offset entries, 4 bytes each
constexpr u32 MUSQ_T_DPCM_DELTAS = 0x1115;  // 16 DPCM deltas

// Variables.
constexpr u32 MUSQ_V_RESERVED_A = 0x1C02; // 0 after creation
constexpr u32 MUSQ_V_RESERVED_B = 0x1C04; // 5 after creation
constexpr u32 MUSQ_V_QUEUE = 0x1C05;      // 3 internal command bytes
constexpr u32 MUSQ_V_SPEEDUP = 0x1C08;
constexpr u32 MUSQ_V_COMMAND = 0x1C09;
constexpr u32 MUSQ_V_MAILBOX = 0x1C0A; // 3 slots
constexpr u32 MUSQ_V_FADE_OUT = 0x1C0D;
constexpr u32 MUSQ_V_FADE_RELOAD = 0x1C0E;
constexpr u32 MUSQ_V_FADE_DELAY = 0x1C0F;
constexpr u32 MUSQ_V_PAUSE = 0x1C10;
constexpr u32 MUSQ_V_HOLD = 0x1C11;
constexpr u32 MUSQ_V_CH3_MODE = 0x1C12;
constexpr u32 MUSQ_V_TEMPO_ACC = 0x1C13;
constexpr u32 MUSQ_V_UNUSED_15 = 0x1C15;
constexpr u32 MUSQ_V_JINGLE = 0x1C16;
constexpr u32 MUSQ_V_RANDOM = 0x1C17;
constexpr u32 MUSQ_V_UNUSED_18 = 0x1C18;
constexpr u32 MUSQ_V_EFFECT_MODE = 0x1C19;
constexpr u32 MUSQ_V_TEMPO = 0x1C24;
constexpr u32 MUSQ_V_CONT_EFFECT = 0x1C25;
constexpr u32 MUSQ_V_CONT_REPEAT = 0x1C26;
constexpr u32 MUSQ_V_RISE = 0x1C27;
constexpr u32 MUSQ_V_TOGGLE = 0x1C28;
constexpr u32 MUSQ_V_FADE_IN = 0x1C29;
constexpr u32 MUSQ_V_SAVED_VOICES = 0x1C2A; // 16 bits
constexpr u32 MUSQ_V_SAVED_TEMPO = 0x1C2C;
constexpr u32 MUSQ_V_SAVED_BANK = 0x1C2D;
constexpr u32 MUSQ_V_SAVED_SPEEDUP = 0x1C2E;
constexpr u32 MUSQ_V_SPEEDUP_COUNT = 0x1C2F;
constexpr u32 MUSQ_V_DPCM = 0x1C30; // sample 1-127, bit 7 once started
constexpr u32 MUSQ_V_EFFECT_TRACKS = 0x1C31;
constexpr u32 MUSQ_V_LAST_CHANNEL = 0x1C32;
constexpr u32 MUSQ_V_SONG_VOICES = 0x1C37;   // 16 bits
constexpr u32 MUSQ_V_EFFECT_VOICES = 0x1C39; // 16 bits
constexpr u32 MUSQ_V_EFFECT_DIVIDER = 0x1C3B;
constexpr u32 MUSQ_V_MUSIC_BANK = 0x1C3E;
constexpr u32 MUSQ_V_RAW_SAMPLE = 0x1C3F;

constexpr u32 MUSQ_CLEAR_FROM = 0x1C0D; // stop_all clears from here ...
constexpr u32 MUSQ_CLEAR_TO = 0x1FD3;   // ... to here, inclusive

// Track records.
constexpr u32 MUSQ_TRACK_BYTES = 48;
constexpr u32 MUSQ_MUSIC_TRACKS = 0x1C40; // 9: the DAC track, 5 FM, 3 PSG
constexpr u32 MUSQ_DAC_TRACK = 0x1C40;
constexpr u32 MUSQ_FM_TRACKS = 0x1C70;  // 5
constexpr u32 MUSQ_PSG_TRACKS = 0x1D60; // 3
constexpr int MUSQ_MUSIC_COUNT = 9;
constexpr u32 MUSQ_EFFECT_TRACKS = 0x1DF0; // 7
constexpr int MUSQ_EFFECT_COUNT = 7;
constexpr u32 MUSQ_SAVED_MUSIC = 0x1DF0; // the jingle's copy of the 9 music records

// Offsets in a track record.
enum {
    MUSQ_TR_FLAGS = 0,
    MUSQ_TR_CHANNEL = 1,
    MUSQ_TR_DIVIDER = 2,
    MUSQ_TR_POS = 3, // LE
    MUSQ_TR_TRANSPOSE = 5,
    MUSQ_TR_VOLUME = 6,
    MUSQ_TR_MOD = 7,
    MUSQ_TR_VOICE = 8, // FM voice; PSG volume envelope
    MUSQ_TR_SP = 9,    // call stack pointer, from 0x30 down
    MUSQ_TR_PAN = 10,
    MUSQ_TR_TIMEOUT = 11,
    MUSQ_TR_DURATION = 12,
    MUSQ_TR_FREQ = 13, // LE; the DAC track's last sample note at 13
    MUSQ_TR_SONG = 15,
    MUSQ_TR_DETUNE = 16,
    MUSQ_TR_RAW_EXTRA = 17,
    MUSQ_TR_VENV_POS = 23,
    MUSQ_TR_FM_ENV = 24,  // bit 7: SSG-EG data; 1-127: FM volume envelope
    MUSQ_TR_ENV_ARG = 25, // SSG-EG address (LE), or the FM envelope's operator mask
    MUSQ_TR_NOISE = 26,   // PSG noise control
    MUSQ_TR_FB_ALG = 27,
    MUSQ_TR_TL_ADDR = 28, // LE
    MUSQ_TR_FILL = 30,
    MUSQ_TR_FILL_RELOAD = 31,
    MUSQ_TR_MOD_ADDR = 32, // LE
    MUSQ_TR_MOD_ACC = 34,  // LE 16-bit accumulator; an envelope's multiplier at 34
    MUSQ_TR_MOD_WAIT = 36,
    MUSQ_TR_MOD_SPEED = 37, // plain speed counter; an envelope's position
    MUSQ_TR_MOD_STEP = 38,
    MUSQ_TR_MOD_COUNT = 39,
    MUSQ_TR_LOOPS = 40,
    MUSQ_TR_FX_VOICES = 42, // LE
    MUSQ_TR_STACK = 44,
};

// Playback flag bits (+0).
enum {
    MUSQ_F_PLAYING = 0x80,
    MUSQ_F_MOD_END = 0x40,
    MUSQ_F_REST = 0x10,
    MUSQ_F_RAW = 0x08,
    MUSQ_F_OVERRIDE = 0x04,
    MUSQ_F_TIE = 0x02,
    MUSQ_F_SPECIAL = 0x01, // FM3 special mode (FM) or noise mode (PSG)
};

// --- Cycle costs ------------------------------------------------------------------------------
// Sound-CPU cycles of the driver's code paths, as the tick's structure needs them.
constexpr double MUSQ_CYCLES_PER_SAMPLE = 67.2;
constexpr int MUSQ_C_TICK = 1780; // from the tick point to the tick's work; a lost tick's charge
constexpr int MUSQ_C_BUSY_LIMIT = 228;    // a tick arriving with more work left than this is lost
constexpr int MUSQ_C_TICK_RUN = 135;      // tick start, running
constexpr int MUSQ_C_TICK_PAUSED = 164;   // tick start, paused
constexpr int MUSQ_C_TICK_END = 238;      // tick end
constexpr int MUSQ_C_FX_IDLE_FIRST = 211; // an effect track not playing, the first ...
constexpr int MUSQ_C_FX_IDLE = 89;        // ... and the others
constexpr int MUSQ_C_FX_RUN_FIRST = 218;  // a playing one before its update, the first ...
constexpr int MUSQ_C_FX_RUN = 96;         // ... and the others
constexpr int MUSQ_C_FX_DONE = 43;
constexpr int MUSQ_C_SPEED_OFF = 28;
constexpr int MUSQ_C_SPEED_COUNT = 76;
constexpr int MUSQ_C_SPEED_RELOAD = 85;
constexpr int MUSQ_C_YM_PORT0 = 147; // ym_track before a port-0 write
constexpr int MUSQ_C_YM_PORT1 = 159; // before a port-1 write
constexpr int MUSQ_C_YM_AFTER = 10;  // after either
constexpr int MUSQ_C_YM_SKIP_PSG = 48;
constexpr int MUSQ_C_YM_SKIP_OVERRIDE = 73;
constexpr int MUSQ_C_KEYOFF_SKIP = 54; // tied or overridden
constexpr int MUSQ_C_KEYOFF_PSG = 86;
constexpr int MUSQ_C_KEYOFF_WRITE = 138;
constexpr int MUSQ_C_KEYOFF_AFTER = 20;
constexpr int MUSQ_C_PSG_SILENCE_FIRST = 58; // writes at 58, 94, 130, 166 ...
constexpr int MUSQ_C_PSG_SILENCE_STEP = 36;
constexpr int MUSQ_C_PSG_SILENCE_ALL = 228; // ... 228 in all
constexpr int MUSQ_C_STOP_CLEAR = 20376;
// Main-loop needs.
constexpr int MUSQ_C_DAC_OFF = 60;
constexpr int MUSQ_C_IDLE = 56;
constexpr int MUSQ_C_DPCM_START = 250;
constexpr int MUSQ_C_DPCM_HIGH = 112; // + 13 rate
constexpr int MUSQ_C_DPCM_LOW = 100;  // + 13 rate
constexpr int MUSQ_C_DPCM_NEXT = 65;
constexpr int MUSQ_C_RAW_START = 120;
constexpr int MUSQ_C_RAW_BYTE = 248;
// Estimates: costs of paths the driver program would give and we do not have. No behaviour or
// test depends on their values beyond where writes fall within a tick.
constexpr int MUSQ_EST_PAUSE_START = 164;  // tick start of a pause request
constexpr int MUSQ_EST_RESUME_START = 135; // tick start of a resume
constexpr int MUSQ_EST_PAUSE_WRITE = 40;   // each register write of the pause request
constexpr int MUSQ_EST_RESUME_TRACK = 30;  // each track looked at when the pans are restored
constexpr int MUSQ_EST_DIRECT_WRITE = 30;  // a port-0 or PSG write outside ym_track
constexpr int MUSQ_EST_VOICE_BYTE = 20;    // reading one voice byte and its register base
constexpr int MUSQ_EST_ROUTINE = 40;       // entry and exit of an output routine
constexpr int MUSQ_EST_MOD_STEP = 60;      // one plain-modulation step
constexpr int MUSQ_EST_ENV_BYTE = 45;      // one envelope byte read and decoded
constexpr int MUSQ_EST_FM3_OP = 60;        // one FM3 operator's frequency pair

// --- The driver record --------------------------------------------------------------------------

constexpr int MUSQ_QUEUE_MAX = 1024;

// One chip write waiting for its time: port 0 and 1 the FM chip's, 2 the PSG (register 0).
struct musq_write {
    u32 time; // cycles after the tick point
    u8 port, reg, value, owner;
};
enum { MUSQ_PORT_PSG = 2 };

// Test seam: called with every write as it reaches a chip.
typedef void (*musq_log_fn)(void *user, u64 sample, u32 port, u32 reg, u32 value, u32 owner);

struct pel_musq {
    u8 ram[MUSQ_RAM_BYTES];
    pel_ym *ym;   // not owned
    pel_psg *psg; // not owned
    int bank;     // cartridge window bank
    u16 track;    // current track record
    u16 pos;      // data position being read
    u8 random;
    int state; // main-loop state 0-7
    double budget;
    u16 sample_ptr, sample_count;
    u8 sample_rate, dpcm_acc, sample_byte;
    int ticks_on;
    int cycles; // spent in the current tick
    double busy;
    double deferred;
    musq_write queue[MUSQ_QUEUE_MAX];
    int queue_len, queue_pos;
    int queue_on;
    int time_base;
    double queue_clock;
    int owners; // owner bits: 0-5 FM, 6-9 PSG, 10 DAC
    // Test seams: samples run, music updates made, the write log.
    u64 samples;
    u64 music_updates;
    musq_log_fn log;
    void *log_user;
    // Called before every write reaches a chip, so that a caller rendering the chips behind
    // the driver can bring them up to the write's sample first; when it answers 1 it has taken
    // the write itself and the chip is left alone.
    int (*before_write)(void *user, u32 port, u32 reg, u32 value);
    void *before_user;
};

enum { MUSQ_OWN_DAC = 1 << 10 };

// --- Entry points (the audio source's, under its audio lock) -----------------------------------

// A new driver on the two chip models, reset; null without a cartridge image or memory.
pel_musq *pel_musq_create(pel_ym *ym, pel_psg *psg);
void pel_musq_destroy(pel_musq *d);
void pel_musq_reset(pel_musq *d);
// Slots 0-2; other slots are ignored.
void pel_musq_mailbox(pel_musq *d, int slot, u32 value);
// The RAM byte at address & 0x1FFF.
u32 pel_musq_read(const pel_musq *d, u32 address);
void pel_musq_set_speedup(pel_musq *d, u32 value);
void pel_musq_set_pause(pel_musq *d, u32 value);
inline int pel_musq_owners(const pel_musq *d) {
    return d->owners;
}
// The call made before every chip write (null: none).
void pel_musq_set_before_write(pel_musq *d, int (*fn)(void *user, u32 port, u32 reg, u32 value),
                               void *user);
// The vertical-blank tick; x (0 <= x < 67.2) is how many cycles the tick point lies before the
// sample about to be made.
void pel_musq_vint(pel_musq *d, double x);
// One chip sample of driver time.
void pel_musq_main(pel_musq *d);
// 1 when nothing can happen before the next tick (defined with the RAM access below).
inline int pel_musq_idle(const pel_musq *d);
// Accounts for n samples skipped while idle.
void pel_musq_skip(pel_musq *d, u32 n);
// A tick without output timing, for fast-forwarding: its writes are applied at once.
void pel_musq_vint_fast(pel_musq *d);
// Everything stopped and silent.
void pel_musq_stop(pel_musq *d);
// The music stopped and silent; effects keep playing.
void pel_musq_stop_song(pel_musq *d);

// --- RAM, address map and track access (musq_core)
// ------------------------------------------------

// Unlike the console, where an address computed from bad data (a channel index outside the
// tables, a wrapped stack pointer, a large loop index) could reach past the RAM, every RAM access
// stays in the image, masked as the map's mirror at 0x2000 is.
inline u8 musq_ram(const pel_musq *d, u32 address) {
    return d->ram[address & MUSQ_RAM_MASK];
}
inline void musq_ram_set(pel_musq *d, u32 address, u32 value) {
    d->ram[address & MUSQ_RAM_MASK] = static_cast<u8>(value);
}
inline u32 musq_ram16(const pel_musq *d, u32 address) {
    return musq_ram(d, address) | (static_cast<u32>(musq_ram(d, address + 1)) << 8);
}
inline int pel_musq_idle(const pel_musq *d) {
    return d->state == 1 && d->budget >= 0 && d->busy <= 0 && d->deferred <= 0 &&
           d->queue_pos >= d->queue_len && musq_ram(d, MUSQ_V_DPCM) == 0 &&
           musq_ram(d, MUSQ_V_RAW_SAMPLE) == 0;
}
inline void musq_ram_set16(pel_musq *d, u32 address, u32 value) {
    musq_ram_set(d, address, value);
    musq_ram_set(d, address + 1, value >> 8);
}
// A byte of the sound CPU's address map (16-bit address): RAM and its mirror, 0xFF, or the
// cartridge window of the current bank.
u32 musq_rd(const pel_musq *d, u32 address);
// Two map reads, low byte first.
u32 musq_rdw(const pel_musq *d, u32 address);

// Fields of the current track record.
inline u8 musq_tr(const pel_musq *d, u32 offset) {
    return musq_ram(d, d->track + offset);
}
inline void musq_tr_set(pel_musq *d, u32 offset, u32 value) {
    musq_ram_set(d, d->track + offset, value);
}
inline u32 musq_tr16(const pel_musq *d, u32 offset) {
    return musq_ram16(d, d->track + offset);
}
inline void musq_tr_set16(pel_musq *d, u32 offset, u32 value) {
    musq_ram_set16(d, d->track + offset, value);
}
inline void musq_cost(pel_musq *d, int cycles) {
    d->cycles += cycles;
}
// The entry of a table that the pointer table at 0x0015 names (MUSQ_P_*), index 0 first.
u32 musq_table_entry(const pel_musq *d, u32 which, u32 index);

// Applies one write to its chip now (owner bits first, then the log and the chip).
void musq_apply(pel_musq *d, u32 port, u32 reg, u32 value, u32 owner);
// Applies every queued write at once and empties the queue.
void musq_flush(pel_musq *d);

// --- Chip output (musq_out)
// -----------------------------------------------------------------------

// One chip write, queued while a tick runs, else direct; effect-owned in effect mode.
void musq_chip_write(pel_musq *d, u32 port, u32 reg, u32 value);
inline void musq_psg_write(pel_musq *d, u32 byte) {
    musq_chip_write(d, MUSQ_PORT_PSG, 0, byte);
}
// A register of the current track's channel; nothing for a PSG or overridden track. Returns value.
u32 musq_ym_track(pel_musq *d, u32 base, u32 value);
void musq_send_voice(pel_musq *d, u32 address);
void musq_send_tl(pel_musq *d);
// The four SSG-EG bytes at the data position; the position is left at the fourth.
void musq_send_ssg(pel_musq *d);
void musq_voice_other_song(pel_musq *d);
void musq_fm_freq_out(pel_musq *d, u32 freq);
void musq_mod_init(pel_musq *d);
// Applies modulation to *freq; 0 when the frequency is not to be updated this tick.
int musq_mod_update(pel_musq *d, u16 *freq);
// One volume envelope step at envelope address env: 0 with the value in *out, 1 when held or
// stopped.
int musq_vol_env(pel_musq *d, u32 env, u8 *out);
void musq_psg_rest_at(pel_musq *d, int mark);
void musq_key_off(pel_musq *d);
void musq_fm_silence(pel_musq *d);
void musq_psg_silence(pel_musq *d);
void musq_stop_all(pel_musq *d);

// --- Sequencer (musq_seq, musq_track)
// -------------------------------------------------------------

// The per-tick update of the current track; 1 when the caller must abandon the rest of its work.
int musq_fm_track(pel_musq *d);
// The music's per-tick update; 1 when a command or a flag aborted it.
int musq_song_update(pel_musq *d);

// --- Sequencer internals (musq_seq, musq_track) ------------------------------------------

constexpr u32 MUSQ_VOICE_BYTES = 25;        // one FM voice in a voice table
constexpr u32 MUSQ_MUSIC_SAVE_BYTES = 432;  // the 9 music records the jingle saves
constexpr u32 MUSQ_NOTE_READ_MAX = 0x10000; // sequence bytes one note read may take
constexpr u32 MUSQ_FIRST_CONTINUOUS = 137;  // effects from this index on are continuous
constexpr u32 MUSQ_CMD_JINGLE = 25;         // the extra-life jingle command ...
constexpr u32 MUSQ_JINGLE_SONG = 24;        // ... its song index ...
constexpr u32 MUSQ_JINGLE_PLAYS = 0x29;     // ... and the marker's values while it plays
constexpr u32 MUSQ_JINGLE_ENDS = 0xFF;      // and when its data asks for the music back

// Estimates, as the other path costs: note reading, flags, commands, starts and stops.
enum {
    MUSQ_EST_TRACK = 60,        // a track's tick before its note or output work
    MUSQ_EST_TRACK_LOOK = 25,   // looking at one music record
    MUSQ_EST_NOTE = 90,         // reading one note and its duration
    MUSQ_EST_FLAG = 50,         // one coordination flag
    MUSQ_EST_SONG = 120,        // the music update's tempo, fades and mailbox
    MUSQ_EST_COMMAND = 40,      // dispatching one command
    MUSQ_EST_START = 150,       // a song, effect or restore start
    MUSQ_EST_START_TRACK = 180, // each track record it fills
    MUSQ_EST_STOP = 120,        // giving a channel back
};

// The channel index of a channel byte: FM3-FM6 0-3, PSG 4-7 (FM1 and FM2 give -2 and -1,
// which the masked tables read harmlessly).
int musq_channel_index(u32 channel);
// One sequence byte at a 16-bit address in the current bank, counted against the bound of a
// note read.
u32 musq_seq_byte(pel_musq *d, u32 address);
// Starts the count of a note read.
void musq_seq_read_start(void);
// 1 (after one warning) once a note read has taken more than MUSQ_NOTE_READ_MAX bytes.
int musq_seq_read_endless(pel_musq *d);
// Runs the flags at the data position; 0 with the first other byte in *byte (not consumed),
// 1 when a flag stopped the track (or the read went on without end and the track stopped).
int musq_read_flags(pel_musq *d, u32 *byte);
// The end of a note read: the duration byte (or -1 to keep the saved one), the timeout, the
// data position and, unless tied, the envelope and note-fill restarts.
void musq_note_end(pel_musq *d, int duration);
// Reads the current track's next note and duration; 1 when the track stopped.
int musq_next_note(pel_musq *d);
// Runs one coordination flag, the data position on its first operand; leaves it on the last.
// 1 when the track stopped.
int musq_coord_flag(pel_musq *d, u32 flag);
// Runs one command byte; 1 only for control 255.
int musq_command(pel_musq *d, u32 cmd);
// Builds the music track records of song index.
void musq_song_start(pel_musq *d, u32 index);
// Stops the current track; an effect track hands its channel back to the music.
void musq_track_stop(pel_musq *d);
// --- end of the sequencer block -------------------------------------------------------------
