// The sound chip: 32 slots over the 512 KiB sound RAM, their tables, the block mixer and the
// DSP effect stage, as the sound driver programs them and the audio source renders them.
#pragma once

#include "host/types.h"

// --- Slot record -----------------------------------------------------------------------------

// One slot (voice) of the chip. The driver writes `key_on` and reads `sounding` and
// `direct_level` directly; everything else changes through the operations below and the
// renderers.
struct snd_voice {
    u32 start_addr;     // sample data start in sound RAM (20 bits)
    u16 loop_start;     // in samples from start_addr
    u16 loop_end;       // in samples from start_addr
    u8 pcm_8bit;        // 1: signed 8-bit samples; 0: big-endian signed 16-bit
    u8 loop_mode;       // 0 none, 1 forward, 2 reverse, 3 alternating
    u8 bit_invert;      // bit 0: XOR 0x7FFF; bit 1: XOR 0x8000
    u8 source_sel;      // 0 sound RAM, 1 noise, 2 and 3 silence
    u8 attack_rate;     // 0-31
    u8 decay1_rate;     // 0-31
    u8 decay2_rate;     // 0-31
    u8 release_rate;    // 0-31
    u8 decay_level;     // 0-31: where the first decay hands over to the second
    u8 key_scale;       // 0-15, 15 = off
    u8 attack_hold;     // 1: full gain throughout the attack
    u8 loop_link;       // 1: the attack ends when playback reaches loop_start
    u8 ring_inhibit;    // 1: the slot leaves its modulation ring position alone
    u8 direct_out;      // 1: raw sample out, no envelope, level or amplitude LFO
    u8 tl;              // total level 0-255 (attenuation)
    u8 mod_level;       // 0-15; 0 to 4 mean no modulation
    u8 mod_in_x;        // ring offset 0-63
    u8 mod_in_y;        // ring offset 0-63
    u8 lfo_freq;        // 0-31
    u8 pitch_lfo_wave;  // 0 saw, 1 square, 2 triangle, 3 noise
    u8 pitch_lfo_depth; // 0-7, 0 = off
    u8 amp_lfo_wave;    // as pitch_lfo_wave
    u8 amp_lfo_depth;   // 0-7, 0 = off
    u8 fx_select;       // effect input 0-15; only 0 reaches the effect
    u8 fx_level;        // effect send level 0-7
    u8 direct_level;    // direct send level 0-7
    u8 dipan;           // direct pan 0-31
    s8 octave;          // -8 to 7
    u16 freq_number;    // 0-1023
    u8 key_on;          // requested key state, applied by snd_key_exec
    u8 eg_state;        // 0 attack, 1 first decay, 2 second decay, 3 release (also idle)
    u8 sounding;        // 1 while the slot produces sound
    u8 backward;        // 1 while playback runs backwards
    s32 eg_level;       // 16.16 envelope level, 0 to 0x3FF0000
    s32 attack_step;    // per-sample envelope changes, 16.16
    s32 decay1_step;
    s32 decay2_step;
    s32 release_step;
    s32 decay_limit; // 31 - decay_level
    u32 pos;         // 16.16 playback position in samples from start_addr
    u32 step;        // 16.16 position increment per output sample
    u32 lfo_phase;   // top 8 bits index the LFO waves
    u32 lfo_step;    // LFO phase increment per output sample
    s32 noise;       // noise generator state
    float gain_tl;   // g_snd_tl_table[tl]
    float gain_l;    // g_snd_pan_l[dipan] x g_snd_sdl_table[direct_level]
    float gain_r;    // g_snd_pan_r[dipan] x g_snd_sdl_table[direct_level]
    float gain_fx;   // g_snd_sdl_table[fx_level]
};

constexpr int SND_SLOTS = 32;
constexpr int SND_SLOT_MASK = SND_SLOTS - 1; // a slot number kept inside the slots
// The master level (4 bits) at which the chip's output is left as it is.
constexpr int SND_MVOL_FULL = 15;
constexpr int SND_BLOCK = 128;     // the mixer renders at most this many frames at a time
constexpr int SND_FX_RETURNS = 16; // effect outputs with a return level and pan of their own

// --- Tables (built once by the first snd_synth_reset; read-only afterwards) -------------------

extern float g_snd_eg_table[1024];
extern s32 g_snd_ar_rate[64];
extern s32 g_snd_dr_rate[64];
extern float g_snd_tl_table[256];
extern float g_snd_sdl_table[8];
extern float g_snd_pan_l[32];
extern float g_snd_pan_r[32];
extern u8 g_snd_alfo_wave[4][256];
extern s8 g_snd_plfo_wave[4][256];
extern float g_snd_pscale[8][256];
extern float g_snd_ascale[8][256];
extern const u32 g_snd_lfo_step[32];
extern const double g_snd_ar_times[64]; // attack times in ms by rate index
extern const double g_snd_dr_times[64]; // decay and release times in ms by rate index
extern const float g_snd_pscale_cents[8];
extern const float g_snd_ascale_db[8];

// --- Slot operations (called by the driver with the audio lock held) --------------------------

// Slot record n & 31.
snd_voice *snd_voice_get(int n);
// Builds the tables once, then resets every slot, the modulation ring, the effect returns and
// the master gain.
void snd_synth_reset(void);
// Loads a slot from the instrument layer at sound RAM address layer; base is added to the
// layer's sample address.
void snd_voice_program(int slot, u32 layer, u32 base);
void snd_voice_set_tl(int slot, int tl);
// Bits 7-5 the direct level, bits 4-0 the pan.
void snd_voice_set_dipan(int slot, int value);
// Octave is read as a signed 4-bit number; number is masked to 10 bits.
void snd_voice_set_pitch(int slot, int octave, int number);
void snd_voice_set_fm(int slot, int level, int input_x, int input_y);
// The five LFO fields from a word laid out as bytes 20-21 of a layer; bit 15 resets the phase.
void snd_voice_set_lfo(int slot, int word);
void snd_voice_fast_release(int slot);
// Applies key_on of every slot: key on a released slot, key off a sounding one.
void snd_key_exec(void);
// Effect-return level (bits 7-5) and pan (bits 4-0) of effect output index 0-15.
void snd_synth_set_efmix(int index, int value);
// The master gain of a 4-bit level: 0.0 for 0, 1.0 for 15, 0.75 for 14, 1/128 for 1.
float snd_mvol_gain(int level);
void snd_synth_set_mvol(int level);

// --- Rendering ---------------------------------------------------------------------------------

// Adds frames stereo pairs (left, right) of the chip's output at 44,100 Hz into out, scaled by
// gain and the master gain. Called with the audio lock held, in pieces cut at the driver's
// timer ticks. Frames of 0 or less do nothing.
void snd_synth_render(s32 *out, int frames, float gain);
// The chip as a mixer source (accumulator, frame count, user pointer): adds frames stereo
// pairs like snd_synth_render, at gain 1.0 when user is null, else at the float it points at.
void snd_synth_source(s32 *acc, u32 frames, void *user);
// Renders one sounding slot s for a block of n frames (1-128) whose first sample puts slot 0
// at ring position r; fills the slot's block rows and advances its state.
void snd_run_voice_m(snd_voice *v, int s, int n, int r);

// --- DSP effect stage --------------------------------------------------------------------------

// No effect: clears the stage and its delay ring.
void snd_fx_off(void);
// Loads the DSP program area at sound RAM address addr; returns the kind recognised (0 none,
// 1 echo, 2 echo with multi-tap reverb).
int snd_fx_load(u32 addr);
// The FNV-1a digests of the echo program's steps 0-25 and of the reverb program's steps 26-71
// by which snd_fx_load recognises them. They come from the user's disc files; until they are
// set no program is recognised.
void snd_fx_set_digests(u32 echo, u32 reverb);
// Runs the loaded effect over n (1-128) mono input samples into n frames of 4 return channels
// (zeroed first). Returns nonzero when anything it stored was nonzero.
int snd_fx_process_n(const float *input, float (*output)[4], int n);
// 1 when no effect is loaded or its tail has died away.
int snd_fx_quiet(void);
// Advances the loaded effect's time by n samples without computing it; returns the kind.
int snd_fx_skip(int n);
int snd_fx_kind(void);
const char *snd_fx_name(void);
