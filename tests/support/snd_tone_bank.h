// Builds sound-driver tone banks byte by byte for the sound tests: the header, the voice table,
// voices with their 32-byte layers, the mixer table, the velocity curves and sample data.
#pragma once

#include "host/types.h"

#include <vector>

// One 32-byte layer as the driver and the chip read it. The setters name the bytes the tests
// care about; bytes[] may be written directly for anything else.
struct snd_tb_layer {
    u8 bytes[32] = {};

    // Keys lo..hi (inclusive), base key, forward-looped 16-bit sample at sample offset (from
    // the bank) of len samples, attack 31, release 20, key scaling off, direct level 7 centre,
    // velocity curve 0, level following the channel (byte 0x18 bit 5 is the direct level).
    static snd_tb_layer make(int lo, int hi, int base_key, u32 sample = 0, int len = 0);

    snd_tb_layer &keys(int lo, int hi);
    snd_tb_layer &base_key(int k);    // byte 0x19
    snd_tb_layer &fine_tune(int f);   // byte 0x1A, signed 1/256 semitone
    snd_tb_layer &total_level(int t); // byte 0x0F
    snd_tb_layer &dipan(int v);       // byte 0x18: direct level bits 7-5, pan bits 4-0
    snd_tb_layer &curve(int c);       // byte 0x1D
    // FM word (bits 15-12 level, 11-6 X input, 5-0 Y input) and the X and Y partner bytes.
    snd_tb_layer &fm(u16 word, u8 x_partner, u8 y_partner);
    snd_tb_layer &lfo(u16 word);     // bytes 0x14-0x15
    snd_tb_layer &mod_switch(u8 b);  // byte 0x0E
    snd_tb_layer &level_flags(u8 b); // byte 0x17
    // Level fixed by the layer: byte 2 bit 5 (also the forward-loop bit) and byte 0x17 bits
    // 2-0 cleared, byte 0x18 = pan (0-31, direct level 0).
    snd_tb_layer &fixed_level(int pan);
    snd_tb_layer &set16(u32 off, u16 v);
};

// One voice (program): byte 0 (play mode bits 6-4, bend range bits 3-0), byte 3 level offset,
// and its layers. count_override, when not -128, is written as byte 2 in place of the layer
// count minus 1.
struct snd_tb_voice {
    u8 mode_range = 2;
    s8 level_ofs = 0;
    int count_override = -128;
    std::vector<snd_tb_layer> layers;
};

// A whole bank. build() lays it out as: header (8 bytes), voice-offset table, mixer table
// (18 bytes each), velocity curves (10 bytes each), voices, then sample data.
struct snd_tone_bank {
    std::vector<snd_tb_voice> voices;
    std::vector<std::vector<u8>> mixers; // each up to 18 bytes (padded with zeros)
    std::vector<std::vector<u8>> curves; // each up to 10 bytes (padded with zeros)
    std::vector<u8> samples;             // appended after the voices, 16-byte aligned start

    // Adds a voice and returns its program number.
    int add_voice(u8 mode_range = 2, s8 level_ofs = 0);
    // Adds a layer to voice p and returns it for further setting.
    snd_tb_layer &add_layer(int p, const snd_tb_layer &l);
    int add_curve(std::vector<u8> c);
    int add_mixer(std::vector<u8> m);
    // Appends big-endian 16-bit samples; returns their offset within the sample data (the
    // layers' sample offsets are relative to that data; build() adds where it lands).
    u32 add_samples(const std::vector<s16> &pcm);

    // The bank's bytes. Layer sample addresses are moved to where the sample data lands.
    std::vector<u8> build() const;
    // Offset of the sample data within build()'s result.
    u32 sample_base() const;
    // Offset of voice p and of its layer k within build()'s result.
    u32 voice_offset(int p) const;
    u32 layer_offset(int p, int k) const;
};

// The identity velocity curve (level = velocity): segment 0 "base + d" up to 127.
std::vector<u8> snd_tb_identity_curve(void);

// A bank with one voice of one layer for every key (base key 60), the identity curve and a
// 100-sample looped sine.
snd_tone_bank snd_tb_simple(void);

// One area-map entry.
struct snd_tb_area {
    int type;
    int id;
    u32 addr;
    u32 size;
    u8 flags = 0; // byte 4: bit 7 loaded
};

// The areas as one map table (8 bytes each, then the end marker).
std::vector<u8> snd_tb_map_bytes(const std::vector<snd_tb_area> &areas);
// Writes the areas as map table 0 at sound RAM 0xA000. The caller selects it (command 8 with
// 0, or sound_change_map(0)) and uploads the areas.
void snd_tb_put_map(const std::vector<snd_tb_area> &areas);
// Boots the driver in the earlier (0) or later (1) profile with the areas as map table 0,
// then runs command 8 with 0 (map 0 selected, channels reset) and clears the error bits. The
// areas are not loaded yet: upload them with sound_upload before the channels need them (in
// the earlier profile the channel reset takes the first tone bank of the map either way; the
// later one wants tone bank 0 loaded, so boot it with snd_tb_boot_with).
void snd_tb_boot(int later, const std::vector<snd_tb_area> &areas);
// Boots as above with bank already in sound RAM at addr as tone bank 0 (its map entry first,
// marked loaded in the table), so that the channel reset of either profile takes it.
void snd_tb_boot_with(int later, u32 addr, const std::vector<u8> &bank,
                      std::vector<snd_tb_area> more = {});

// --- Driver commands for the voice tests --------------------------------------------------------

// Sends command code with P1-P4 through sound_command.
void snd_tb_cmd(u8 code, u8 p1 = 0, u8 p2 = 0, u8 p3 = 0, u8 p4 = 0);
// Direct events (command 9) for a player's channel: note on, note off, controller and a 14-bit
// pitch bend.
void snd_tb_on(int player, int ch, int key, int vel = 100);
void snd_tb_off(int player, int ch, int key);
void snd_tb_ctl(int player, int ch, int controller, int value);
void snd_tb_bend(int player, int ch, int w);
