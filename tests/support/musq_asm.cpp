// Test-side kit for the music driver (see musq_asm.h).
#include "tests/support/musq_asm.h"
#include "pelmora/pel_chips_local.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

// Read as signed bytes, entries 1 to 7 step up by 1 to 64 and entries 9 to 15 step down by the
// same amounts: entry 3 is +4 and entry 11 (0xFC) is -4.
const uint8_t MUSQ_ASM_DELTAS[16] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40,
                                     0x80, 0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0};
// DAC track on channel 6, then FM 0, 1, 2, 4, 5.
const uint8_t MUSQ_ASM_FM_PAIRS[12] = {0x80, 6, 0x80, 0, 0x80, 1, 0x80, 2, 0x80, 4, 0x80, 5};

// The modulo drops the octave, so semitone 21 gives the same as 9: 617 x 2^(9/12) = 1037.7,
// rounded to 1038.
uint32_t musq_asm_fnum(uint32_t semitone) {
    // Equal temperament from 617 (a C in block 4 at the chip's clock), rounded.
    return uint32_t(std::lround(617.0 * std::pow(2.0, (semitone % 12) / 12.0)));
}

uint32_t musq_asm_period(uint32_t note) {
    // 0x3F8 for note 0 falling a semitone a note, at least 1.
    long p = std::lround(1016.0 * std::pow(2.0, -double(note) / 12.0));
    // Note 83, the last in the table, still gives 8 (1016 / 120.8); the floor of 1 takes effect
    // from note 132, where rounding would give 0.
    return uint32_t(p < 1 ? 1 : p);
}

int64_t musq_asm_ram_offset(uint32_t address) {
    if (address >= MUSQ_PROGRAM_AT && address < MUSQ_PROGRAM_AT + MUSQ_PROGRAM_BYTES)
        return MUSQ_PROGRAM_ROM + (address - MUSQ_PROGRAM_AT);
    if (address >= MUSQ_DATA_AT && address < MUSQ_DATA_AT + MUSQ_DATA_BYTES)
        return MUSQ_DATA_ROM + (address - MUSQ_DATA_AT);
    return -1;
}

// Each byte is mapped by itself. An address outside both blocks stops the copy, with the bytes
// before it already written.
void musq_asm_ram(musq_asm *k, uint32_t address, const pel_cart_bytes &bytes) {
    for (size_t i = 0; i < bytes.size(); i++) {
        const int64_t at = musq_asm_ram_offset(uint32_t(address + i));
        if (at < 0) {
            ADD_FAILURE() << "musq kit: RAM " << std::hex << address + i << " is not copied";
            return;
        }
        k->img[size_t(at)] = bytes[i];
    }
}

void musq_asm_ram16(musq_asm *k, uint32_t address, uint32_t value) {
    musq_asm_ram(k, address, {uint8_t(value), uint8_t(value >> 8)});
}

uint32_t musq_asm_ram_data(musq_asm *k, const pel_cart_bytes &bytes) {
    const uint32_t at = k->ram_next;
    // Checked before the write, so data that does not fit leaves the image and ram_next unchanged;
    // the address still comes back, though nothing was placed at it.
    if (at + bytes.size() > MUSQ_DATA_AT + MUSQ_DATA_BYTES) {
        ADD_FAILURE() << "musq kit: free RAM data is full";
        return at;
    }
    musq_asm_ram(k, at, bytes);
    k->ram_next = uint32_t(at + bytes.size());
    return at;
}

void musq_asm_bank(musq_asm *k, uint32_t bank, uint32_t address, const pel_cart_bytes &bytes) {
    for (size_t i = 0; i < bytes.size(); i++) {
        const uint32_t a = uint32_t(address + i);
        if (a < MUSQ_WINDOW || a > 0xFFFF) {
            ADD_FAILURE() << "musq kit: " << std::hex << a << " is outside the window";
            return;
        }
        // Bank 3, address 0x8010: 0x18000 | 0x10 = 0x18010. The mask wraps larger offsets round
        // the image, which needs PEL_CART_BYTES to be a power of two.
        k->img[((bank << 15) | (a & 0x7FFF)) & (PEL_CART_BYTES - 1)] = bytes[i];
    }
}

void musq_asm_bank16(musq_asm *k, uint32_t bank, uint32_t address, uint32_t value) {
    musq_asm_bank(k, bank, address, {uint8_t(value), uint8_t(value >> 8)});
}

// The index is not checked and must stay below 64: entry 64 would be at 0x1310 + 128 = 0x1390, the
// first entry of the effect table.
void musq_asm_song(musq_asm *k, uint32_t index, uint32_t bank, uint32_t header) {
    musq_asm_ram16(k, MUSQ_ASM_SONG_TABLE + 2 * index, header);
    musq_asm_ram(k, MUSQ_T_SONG_BANKS + index, {uint8_t(bank)});
}

void musq_asm_effect(musq_asm *k, uint32_t index, uint32_t header) {
    musq_asm_ram16(k, MUSQ_ASM_EFFECT_TABLE + 2 * index, header);
}

// The table counts from n = 1, at 0x1490. With n = 0 the entry falls on 0x148E, the last effect's,
// and with n = 17 on 0x14B0, the first volume envelope's.
uint32_t musq_asm_mod_env(musq_asm *k, uint32_t n, const pel_cart_bytes &bytes) {
    const uint32_t at = musq_asm_ram_data(k, bytes);
    musq_asm_ram16(k, MUSQ_ASM_MOD_TABLE + 2 * (n - 1), at);
    return at;
}

uint32_t musq_asm_vol_env(musq_asm *k, uint32_t n, const pel_cart_bytes &bytes) {
    const uint32_t at = musq_asm_ram_data(k, bytes);
    musq_asm_ram16(k, MUSQ_ASM_VOL_TABLE + 2 * (n - 1), at);
    return at;
}

// The bank table is indexed by n but the pointers at the window's start by n - 1: sample 3 uses
// bank byte 3 and the pointer at 0x8004. Header and data must lie clear of these pointers.
void musq_asm_dpcm(musq_asm *k, uint32_t n, uint32_t bank, uint32_t header, uint32_t rate,
                   uint32_t data, const pel_cart_bytes &bytes) {
    musq_asm_ram(k, MUSQ_T_DPCM_BANKS + n, {uint8_t(bank)});
    musq_asm_bank16(k, bank, MUSQ_WINDOW + 2 * (n - 1), header);
    const uint32_t count = uint32_t(bytes.size());
    musq_asm_bank(
        k, bank, header,
        {uint8_t(rate), uint8_t(count), uint8_t(count >> 8), uint8_t(data), uint8_t(data >> 8)});
    musq_asm_bank(k, bank, data, bytes);
}

void musq_asm_raw_sample(musq_asm *k, const pel_cart_bytes &bytes) {
    musq_asm_bank(k, MUSQ_EFFECT_BANK, MUSQ_WINDOW, bytes);
}

void musq_asm_init(musq_asm *k) {
    musq_asm_init_on(k, pel_cart_image(0));
}

// The image must already be long enough for the copied blocks, as bytes are stored by index
// without growing it.
void musq_asm_init_on(musq_asm *k, pel_cart_bytes img) {
    k->img = std::move(img);
    k->ram_next = MUSQ_ASM_FREE;
    musq_asm_ram16(k, MUSQ_T_POINTERS, MUSQ_ASM_POINTERS);
    musq_asm_ram16(k, MUSQ_ASM_POINTERS + MUSQ_P_SONGS, MUSQ_ASM_SONG_TABLE);
    musq_asm_ram16(k, MUSQ_ASM_POINTERS + MUSQ_P_EFFECTS, MUSQ_ASM_EFFECT_TABLE);
    musq_asm_ram16(k, MUSQ_ASM_POINTERS + MUSQ_P_MOD_ENVS, MUSQ_ASM_MOD_TABLE);
    musq_asm_ram16(k, MUSQ_ASM_POINTERS + MUSQ_P_VOL_ENVS, MUSQ_ASM_VOL_TABLE);
    // Voice registers: feedback/algorithm, then DT/MUL, TL-less RS/AR, D1R, D2R, D1L/RR by
    // operator; TLs and SSG-EG in the same operator order.
    pel_cart_bytes voice = {0xB0};
    // Gives 0x30, 0x38, 0x34, 0x3C, then 0x50 and so on, 20 registers matching the 20 operator
    // bytes of musq_asm_voice in order; 0x40 is left out because the TLs have their own table.
    for (uint32_t base : {0x30u, 0x50u, 0x60u, 0x70u, 0x80u})
        for (uint32_t op : {0u, 8u, 4u, 12u}) voice.push_back(uint8_t(base + op));
    musq_asm_ram(k, MUSQ_T_VOICE_REGS, voice);
    musq_asm_ram(k, MUSQ_T_TL_REGS, {0x40, 0x48, 0x44, 0x4C});
    musq_asm_ram(k, MUSQ_T_SSG_REGS, {0x90, 0x98, 0x94, 0x9C});
    musq_asm_ram(k, MUSQ_T_FM3_REGS, {0xAD, 0xAE, 0xAC, 0xA6});
    musq_asm_ram(k, MUSQ_T_FM_PAIRS, pel_cart_bytes(MUSQ_ASM_FM_PAIRS, MUSQ_ASM_FM_PAIRS + 12));
    musq_asm_ram(k, MUSQ_T_PSG_PAIRS, {0x80, 0x80, 0x80, 0xA0, 0x80, 0xC0});
    // Channel index 0-7 (FM3, FM4, FM5, FM6, PSG 0-2, noise) to effect and music tracks.
    const uint32_t fx[8] = {0x1DF0, 0x1E20, 0x1E50, 0x1E80, 0x1EB0, 0x1EE0, 0x1F10, 0x1F10};
    // PSG 2 and noise share one track in both lists, so indexes 6 and 7 hold the same address.
    const uint32_t music[8] = {0x1CD0, 0x1D00, 0x1D30, 0x1C40, 0x1D60, 0x1D90, 0x1DC0, 0x1DC0};
    for (uint32_t i = 0; i < 8; i++) {
        musq_asm_ram16(k, MUSQ_T_FX_TRACKS + 2 * i, fx[i]);
        musq_asm_ram16(k, MUSQ_T_MUSIC_TRACKS + 2 * i, music[i]);
    }
    // 84 periods of 2 bytes fill 0x0AA5 to 0x0B4C; one more would run into the first F-number at
    // 0x0B4D.
    for (uint32_t n = 0; n < 84; n++)
        musq_asm_ram16(k, MUSQ_T_PSG_PERIODS + 2 * n, musq_asm_period(n));
    for (uint32_t s = 0; s < 12; s++) musq_asm_ram16(k, MUSQ_T_FNUMS + 2 * s, musq_asm_fnum(s));
    for (uint32_t i = 0; i < MUSQ_ASM_FM3_ENTRIES; i++)
        musq_asm_ram(k, MUSQ_T_FM3_TABLE + 4 * i, {uint8_t(i * 3), 0, 0xEE, 0xEE});
    musq_asm_ram(k, MUSQ_T_DPCM_DELTAS, pel_cart_bytes(MUSQ_ASM_DELTAS, MUSQ_ASM_DELTAS + 16));
}

// Call it once everything is placed in k and before musq_rig_open, whose driver runs on the
// installed image.
bool musq_asm_install(const musq_asm *k) {
    return pel_cart_install(k->img);
}

std::ostream &operator<<(std::ostream &os, const musq_log_entry &e) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "{s%llu p%u r%02X v%02X o%u}", (unsigned long long)e.sample,
                  e.port, e.reg, e.value, e.owner);
    return os << buf;
}

namespace {

void musq_rig_log(void *user, u64 sample, u32 port, u32 reg, u32 value, u32 owner) {
    static_cast<musq_rig *>(user)->log.push_back(
        {sample, uint8_t(port), uint8_t(reg), uint8_t(value), uint8_t(owner)});
}

} // namespace

bool musq_rig_open(musq_rig *r) {
    r->ym = pel_ym_create();
    r->psg = pel_psg_create();
    if (!r->ym || !r->psg) return false;
    r->d = pel_musq_create(r->ym, r->psg);
    if (!r->d) return false;
    r->log.clear();
    r->d->log = musq_rig_log;
    // The log callback gets this pointer back, so the rig must stay at the same address until it
    // is closed.
    r->d->log_user = r;
    return true;
}

// The driver goes first, as it was created on the two chips; the rig then returns to null pointers
// and an empty log, ready for another open.
void musq_rig_close(musq_rig *r) {
    pel_musq_destroy(r->d);
    std::free(r->ym);
    std::free(r->psg);
    *r = musq_rig{};
}

void musq_rig_run(musq_rig *r, int n) {
    for (int i = 0; i < n; i++) pel_musq_main(r->d);
}

void musq_rig_frame(musq_rig *r, double x, int n) {
    pel_musq_vint(r->d, x);
    musq_rig_run(r, n);
}

musq_log musq_log_port(const musq_log &log, uint32_t port) {
    musq_log out;
    for (const musq_log_entry &e : log)
        if (e.port == port) out.push_back(e);
    return out;
}

// Six bytes, then 4 for each FM track and 6 for each PSG track: two FM and one PSG make 20. The
// mod and venv of an FM track are not written.
pel_cart_bytes musq_asm_song_header(uint32_t voices, uint32_t divider, uint32_t tempo,
                                    const std::vector<musq_asm_track> &fm,
                                    const std::vector<musq_asm_track> &psg) {
    pel_cart_bytes h = {uint8_t(voices),     uint8_t(voices >> 8), uint8_t(fm.size()),
                        uint8_t(psg.size()), uint8_t(divider),     uint8_t(tempo)};
    for (const musq_asm_track &t : fm)
        h.insert(h.end(), {uint8_t(t.data), uint8_t(t.data >> 8), t.transpose, t.volume});
    for (const musq_asm_track &t : psg)
        h.insert(h.end(),
                 {uint8_t(t.data), uint8_t(t.data >> 8), t.transpose, t.volume, t.mod, t.venv});
    return h;
}

// Four bytes and then 6 a track, without a tempo: two tracks make 16.
pel_cart_bytes musq_asm_effect_header(uint32_t voices, uint32_t divider,
                                      const std::vector<musq_asm_fx_track> &tracks) {
    pel_cart_bytes h = {uint8_t(voices), uint8_t(voices >> 8), uint8_t(divider),
                        uint8_t(tracks.size())};
    for (const musq_asm_fx_track &t : tracks)
        h.insert(h.end(), {t.flags, t.channel, uint8_t(t.data), uint8_t(t.data >> 8), t.transpose,
                           t.volume});
    return h;
}

pel_cart_bytes musq_asm_voice(uint8_t fb_alg, uint8_t first, const uint8_t tl[4]) {
    pel_cart_bytes v = {fb_alg};
    // The 20 values all differ, so a test can tell them apart; the sum wraps at 256: first 0xF0
    // gives 0x00 at k = 16.
    for (uint32_t k = 0; k < 20; k++) v.push_back(uint8_t(first + k));
    v.insert(v.end(), tl, tl + 4);
    return v;
}

pel_cart_bytes musq_asm_le(uint32_t address) {
    return {uint8_t(address), uint8_t(address >> 8)};
}

pel_cart_bytes musq_asm_cat(std::initializer_list<pel_cart_bytes> parts) {
    pel_cart_bytes out;
    for (const pel_cart_bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

musq_log musq_rig_tick(musq_rig *r) {
    // An index and not an iterator, because the tick appends to the log and may move its storage.
    const size_t from = r->log.size();
    pel_musq_vint_fast(r->d);
    return musq_log(r->log.begin() + long(from), r->log.end());
}
