// The busy synthetic cartridge the older console's sound benchmarks share: a Musq program
// with nine music tracks (voices, plain modulation, volume envelopes, loops and calls) in one
// song bank and a looping four-track effect, installed as the cartridge image.
#pragma once

#include "pelmora/musq_local.h"
#include "pelmora/pel_cart_local.h"

#include <cstring>
#include <ctime>
#include <initializer_list>
#include <vector>

namespace pel_bench {

constexpr u32 k_pointers = 0x1300;
constexpr u32 k_songs = 0x1310, k_effects = 0x1390, k_mods = 0x1490, k_vols = 0x14B0;
constexpr u32 k_bank = 9; // the song's bank

struct cart {
    std::vector<u8> img = std::vector<u8>(PEL_ROM_BYTES);
    u32 ram_next = 0x1500;
    void ram(u32 at, const std::vector<u8> &b) {
        const u32 rom =
            at < MUSQ_DATA_AT ? MUSQ_PROGRAM_ROM + at : MUSQ_DATA_ROM + at - MUSQ_DATA_AT;
        std::memcpy(img.data() + rom, b.data(), b.size());
    }
    void ram16(u32 at, u32 v) { ram(at, {u8(v), u8(v >> 8)}); }
    u32 ram_data(const std::vector<u8> &b) {
        const u32 at = ram_next;
        ram(at, b);
        ram_next += u32(b.size());
        return at;
    }
    void bank(u32 bank, u32 at, const std::vector<u8> &b) {
        std::memcpy(img.data() + ((bank << 15) | (at & 0x7FFF)), b.data(), b.size());
    }
};

inline std::vector<u8> le(u32 a) {
    return {u8(a), u8(a >> 8)};
}
inline std::vector<u8> cat(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A track's sequence at address at: its set-up, then a loop of eight notes played twice by a
// call, with a pan change and a detune between.
inline std::vector<u8> busy_track(u32 at, const std::vector<u8> &setup, u8 first, u8 len) {
    const u32 sub = at + 0x60;
    std::vector<u8> body = setup;
    const u32 loop = at + u32(body.size());
    body = cat({body, {0xF8}, le(sub), {0xE1, 0x01, 0xF8}, le(sub), {0xE1, 0x00, 0xF6}, le(loop)});
    body.resize(0x60, 0x80);
    std::vector<u8> notes;
    for (u8 k = 0; k < 8; k++) notes.insert(notes.end(), {u8(first + 3 * k % 20), len});
    return cat({body, notes, {0xF9}});
}

inline bool install(void) {
    cart c;
    u32 x = 0x9E3779B9;
    for (u8 &b : c.img) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = u8(x);
    }
    std::memset(c.img.data() + MUSQ_PROGRAM_ROM, 0, MUSQ_PROGRAM_BYTES);
    std::memset(c.img.data() + MUSQ_DATA_ROM, 0, MUSQ_DATA_BYTES);
    c.ram16(MUSQ_T_POINTERS, k_pointers);
    c.ram16(k_pointers + MUSQ_P_SONGS, k_songs);
    c.ram16(k_pointers + MUSQ_P_EFFECTS, k_effects);
    c.ram16(k_pointers + MUSQ_P_MOD_ENVS, k_mods);
    c.ram16(k_pointers + MUSQ_P_VOL_ENVS, k_vols);
    std::vector<u8> regs = {0xB0};
    for (u32 base : {0x30u, 0x50u, 0x60u, 0x70u, 0x80u})
        for (u32 op : {0u, 8u, 4u, 12u}) regs.push_back(u8(base + op));
    c.ram(MUSQ_T_VOICE_REGS, regs);
    c.ram(MUSQ_T_TL_REGS, {0x40, 0x48, 0x44, 0x4C});
    c.ram(MUSQ_T_SSG_REGS, {0x90, 0x98, 0x94, 0x9C});
    c.ram(MUSQ_T_FM_PAIRS, {0x80, 6, 0x80, 0, 0x80, 1, 0x80, 2, 0x80, 4, 0x80, 5});
    c.ram(MUSQ_T_PSG_PAIRS, {0x80, 0x80, 0x80, 0xA0, 0x80, 0xC0});
    const u32 fx[8] = {0x1DF0, 0x1E20, 0x1E50, 0x1E80, 0x1EB0, 0x1EE0, 0x1F10, 0x1F10};
    const u32 music[8] = {0x1CD0, 0x1D00, 0x1D30, 0x1C40, 0x1D60, 0x1D90, 0x1DC0, 0x1DC0};
    for (u32 i = 0; i < 8; i++) {
        c.ram16(MUSQ_T_FX_TRACKS + 2 * i, fx[i]);
        c.ram16(MUSQ_T_MUSIC_TRACKS + 2 * i, music[i]);
    }
    for (u32 n = 0; n < 96; n++) c.ram16(MUSQ_T_PSG_PERIODS + 2 * n, 0x3F8 - 8 * n);
    for (u32 s = 0; s < 12; s++) c.ram16(MUSQ_T_FNUMS + 2 * s, 617 + 37 * s);
    c.ram(MUSQ_T_SONG_BANKS, {u8(k_bank)});
    // Envelopes: a modulation envelope and two volume envelopes that loop.
    c.ram16(k_mods, c.ram_data({0x00, 0x02, 0x04, 0x02, 0x00, 0xFE, 0xFC, 0xFE, 0x80}));
    c.ram16(k_vols, c.ram_data({0x00, 0x01, 0x02, 0x03, 0x04, 0x80}));
    c.ram16(k_vols + 2, c.ram_data({0x03, 0x02, 0x01, 0x00, 0x01, 0x02, 0x80}));
    // Voices, song and effect data in the song's bank and bank 31.
    for (u32 bank : {k_bank, MUSQ_EFFECT_BANK}) {
        std::vector<u8> voices;
        for (u32 v = 0; v < 4; v++) {
            voices.push_back(u8(0x30 + v));
            for (u32 k = 0; k < 20; k++) voices.push_back(u8(v * 20 + k));
            voices.insert(voices.end(), {0x20, 0x18, 0x10, 0x88});
        }
        c.bank(bank, 0x8100, voices);
    }
    std::vector<u8> header = {0x00, 0x81, 6, 3, 1, 0x10};
    for (u32 k = 0; k < 9; k++) {
        const u32 at = 0x8400 + 0x100 * k;
        std::vector<u8> setup;
        if (k == 0)
            setup = {}; // the DAC track: sample requests
        else if (k < 6)
            setup = {0xEF, u8(k % 4), 0xF0, 2, 1, 3, 6, 0xFF, 0x06, 1, 0x08};
        else
            setup = {0xF5, u8(1 + k % 2), 0xF1, 1, 0};
        c.bank(k_bank, at, busy_track(at, setup, k == 0 ? 0x81 : u8(0x90 + 4 * k), u8(1 + k % 3)));
        header.insert(header.end(), {u8(at), u8(at >> 8), 0, 0x04});
        if (k >= 6) header.insert(header.end(), {0, 0});
    }
    c.bank(k_bank, 0x8000, header);
    c.ram16(k_songs, 0x8000);
    // An effect of four tracks that loop for ever: FM3, FM4, PSG 0 and 1.
    std::vector<u8> fxh = {0x00, 0x81, 1, 4};
    const u8 chans[4] = {2, 4, 0x80, 0xA0};
    for (u32 k = 0; k < 4; k++) {
        const u32 at = 0x8400 + 0x100 * k;
        const std::vector<u8> setup =
            chans[k] & 0x80 ? std::vector<u8>{0xF5, 2} : std::vector<u8>{0xEF, u8(k), 0xF1, 0, 1};
        c.bank(MUSQ_EFFECT_BANK, at, busy_track(at, setup, u8(0xA0 + 5 * k), 2));
        fxh.insert(fxh.end(), {0x80, chans[k], u8(at), u8(at >> 8), 0, 0x02});
    }
    c.bank(MUSQ_EFFECT_BANK, 0x8000, fxh);
    c.ram16(k_effects + 2 * 5, 0x8000);
    u8 digest[PEL_SHA1_BYTES];
    pel_sha1(c.img.data(), c.img.size(), digest);
    pel_rom_set_want_sha1_for_test(digest);
    return pel_rom_install_for_test(c.img.data()) != 0;
}

inline double cpu_seconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

} // namespace pel_bench
