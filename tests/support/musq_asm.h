// Test-side kit for the older console's music driver: a cartridge image whose two copied RAM
// blocks hold the driver's tables at their places (our own values), with songs, effects,
// envelopes and DPCM samples placed in cartridge banks; and a rig that runs a driver on fresh
// chip models and logs every write as it reaches a chip.
#pragma once

#include "pelmora/musq_local.h"
#include "pelmora/pel_chips_local.h"
#include "pelmora/pel_sound_local.h"
#include "tests/support/pel_cart.h"

#include <cstdint>
#include <ostream>
#include <vector>

// Where the kit puts its own tables in the data block.
constexpr uint32_t MUSQ_ASM_POINTERS = 0x1300;     // the pointer table P
constexpr uint32_t MUSQ_ASM_SONG_TABLE = 0x1310;   // 64 song header addresses
constexpr uint32_t MUSQ_ASM_EFFECT_TABLE = 0x1390; // 128 effect header addresses
constexpr uint32_t MUSQ_ASM_MOD_TABLE = 0x1490;    // 16 modulation envelopes
constexpr uint32_t MUSQ_ASM_VOL_TABLE = 0x14B0;    // 16 volume envelopes
constexpr uint32_t MUSQ_ASM_FREE = 0x1500;         // free RAM data from here to 0x1ABC
constexpr uint32_t MUSQ_ASM_FM3_ENTRIES = 16;      // entries of the FM3 offset table

struct musq_asm {
    pel_cart_bytes img;
    uint32_t ram_next; // next free byte for musq_asm_ram_data
};

// A zero image with the default tables (below) in its copied blocks.
void musq_asm_init(musq_asm *k);
// The same on a given image (the rest of it kept).
void musq_asm_init_on(musq_asm *k, pel_cart_bytes img);
// The cartridge offset a RAM address is copied from, or -1 for RAM the cartridge does not fill.
int64_t musq_asm_ram_offset(uint32_t address);
// Bytes at RAM addresses (through the cartridge copy; a byte outside the copies fails the test).
void musq_asm_ram(musq_asm *k, uint32_t address, const pel_cart_bytes &bytes);
void musq_asm_ram16(musq_asm *k, uint32_t address, uint32_t value); // little-endian
// Appends bytes to the free RAM data and gives their address.
uint32_t musq_asm_ram_data(musq_asm *k, const pel_cart_bytes &bytes);
// Bytes at a window address (0x8000-0xFFFF) of a bank.
void musq_asm_bank(musq_asm *k, uint32_t bank, uint32_t address, const pel_cart_bytes &bytes);
void musq_asm_bank16(musq_asm *k, uint32_t bank, uint32_t address, uint32_t value);
// Table entries: song index's header address and bank; effect index's header address (bank 31).
void musq_asm_song(musq_asm *k, uint32_t index, uint32_t bank, uint32_t header);
void musq_asm_effect(musq_asm *k, uint32_t index, uint32_t header);
// Envelope n (1 first) placed in the free RAM data; gives its address.
uint32_t musq_asm_mod_env(musq_asm *k, uint32_t n, const pel_cart_bytes &bytes);
uint32_t musq_asm_vol_env(musq_asm *k, uint32_t n, const pel_cart_bytes &bytes);
// DPCM sample n (1-127): its bank, its header at a window address of that bank (rate, LE count,
// LE data address) and its data bytes at data.
void musq_asm_dpcm(musq_asm *k, uint32_t n, uint32_t bank, uint32_t header, uint32_t rate,
                   uint32_t data, const pel_cart_bytes &bytes);
// The raw voice sample's bytes at the start of bank 31's window.
void musq_asm_raw_sample(musq_asm *k, const pel_cart_bytes &bytes);
// Installs the image as the loaded cartridge.
bool musq_asm_install(const musq_asm *k);

// The default tables.
uint32_t musq_asm_fnum(uint32_t semitone);  // 12 F-numbers at 0x0B4D
uint32_t musq_asm_period(uint32_t note);    // PSG periods at 0x0AA5, notes 0-83
extern const uint8_t MUSQ_ASM_DELTAS[16];   // DPCM deltas at 0x1115
extern const uint8_t MUSQ_ASM_FM_PAIRS[12]; // the six (flags, channel) pairs at 0x0695

// One write as it reached a chip.
struct musq_log_entry {
    uint64_t sample;
    uint8_t port, reg, value, owner;
    bool operator==(const musq_log_entry &o) const = default;
};
typedef std::vector<musq_log_entry> musq_log;
std::ostream &operator<<(std::ostream &os, const musq_log_entry &e);

struct musq_rig {
    pel_ym *ym = nullptr;
    pel_psg *psg = nullptr;
    pel_musq *d = nullptr;
    musq_log log; // from after the creation's reset
};
// A driver on the installed image and fresh chips, the log attached after its creation.
bool musq_rig_open(musq_rig *r);
void musq_rig_close(musq_rig *r);
// n chip samples.
void musq_rig_run(musq_rig *r, int n);
// A tick at x, then n chip samples.
void musq_rig_frame(musq_rig *r, double x, int n);
// The log's entries without the sample numbers' noise: only those of one port.
musq_log musq_log_port(const musq_log &log, uint32_t port);

// --- Song and effect headers and voices, for the sequencer's tests ----------------------------

// One track of a song header: its data address, transposition and volume; a PSG track also
// its modulation control and volume envelope.
struct musq_asm_track {
    uint32_t data;
    uint8_t transpose, volume, mod, venv;
};
// A song header: voice table, tempo divider, tempo, the FM-list tracks (the DAC track first)
// and the PSG tracks.
pel_cart_bytes musq_asm_song_header(uint32_t voices, uint32_t divider, uint32_t tempo,
                                    const std::vector<musq_asm_track> &fm,
                                    const std::vector<musq_asm_track> &psg);
// One track of an effect header.
struct musq_asm_fx_track {
    uint8_t flags, channel;
    uint32_t data;
    uint8_t transpose, volume;
};
pel_cart_bytes musq_asm_effect_header(uint32_t voices, uint32_t divider,
                                      const std::vector<musq_asm_fx_track> &tracks);
// A 25-byte voice: feedback/algorithm, 20 operator bytes from first + k, then four TLs.
pel_cart_bytes musq_asm_voice(uint8_t fb_alg, uint8_t first, const uint8_t tl[4]);
// A little-endian address as two sequence bytes.
pel_cart_bytes musq_asm_le(uint32_t address);
// Byte strings joined.
pel_cart_bytes musq_asm_cat(std::initializer_list<pel_cart_bytes> parts);
// The writes of one fast tick (pel_musq_vint_fast), also kept in the rig's log.
musq_log musq_rig_tick(musq_rig *r);
