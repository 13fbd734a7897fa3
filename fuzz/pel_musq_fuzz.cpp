// Fuzz target of the music driver's sequencer. Input: four command bytes, then the driver's
// data block from its song table on (song and effect tables, envelope tables, and whatever
// headers and sequences they point at inside it). The cartridge holds the driver's register
// and channel tables and fixed pseudo-random bytes in every bank; songs are read in bank 31.
// The driver then plays 600 ticks: the first four with the sample loop, the rest fast.
#include "pelmora/musq_local.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_chips_local.h"
#include "pelmora/pel_sound_local.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr u32 k_pointers = 0x1300; // the pointer table P, as the driver's data block starts
constexpr u32 k_songs = 0x1310;    // where the input's block goes

void put(std::vector<u8> &img, u32 ram, const std::vector<u8> &bytes) {
    const u32 rom =
        ram < MUSQ_DATA_AT ? MUSQ_PROGRAM_ROM + ram : MUSQ_DATA_ROM + ram - MUSQ_DATA_AT;
    std::memcpy(img.data() + rom, bytes.data(), bytes.size());
}
void put16(std::vector<u8> &img, u32 ram, u32 v) {
    put(img, ram, {u8(v), u8(v >> 8)});
}

// The cartridge, installed once for the whole run.
bool install(void) {
    std::vector<u8> img(PEL_ROM_BYTES);
    u32 x = 0x2545F491;
    for (u8 &b : img) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = u8(x);
    }
    std::memset(img.data() + MUSQ_PROGRAM_ROM, 0, MUSQ_PROGRAM_BYTES);
    std::memset(img.data() + MUSQ_DATA_ROM, 0, MUSQ_DATA_BYTES);
    put16(img, MUSQ_T_POINTERS, k_pointers);
    put16(img, k_pointers + MUSQ_P_SONGS, k_songs);
    put16(img, k_pointers + MUSQ_P_EFFECTS, k_songs + 0x80);
    put16(img, k_pointers + MUSQ_P_MOD_ENVS, k_songs + 0x180);
    put16(img, k_pointers + MUSQ_P_VOL_ENVS, k_songs + 0x1A0);
    std::vector<u8> voice = {0xB0};
    for (u32 base : {0x30u, 0x50u, 0x60u, 0x70u, 0x80u})
        for (u32 op : {0u, 8u, 4u, 12u}) voice.push_back(u8(base + op));
    put(img, MUSQ_T_VOICE_REGS, voice);
    put(img, MUSQ_T_TL_REGS, {0x40, 0x48, 0x44, 0x4C});
    put(img, MUSQ_T_SSG_REGS, {0x90, 0x98, 0x94, 0x9C});
    put(img, MUSQ_T_FM3_REGS, {0xAD, 0xAE, 0xAC, 0xA6});
    put(img, MUSQ_T_FM_PAIRS, {0x80, 6, 0x80, 0, 0x80, 1, 0x80, 2, 0x80, 4, 0x80, 5});
    put(img, MUSQ_T_PSG_PAIRS, {0x80, 0x80, 0x80, 0xA0, 0x80, 0xC0});
    const u32 fx[8] = {0x1DF0, 0x1E20, 0x1E50, 0x1E80, 0x1EB0, 0x1EE0, 0x1F10, 0x1F10};
    const u32 music[8] = {0x1CD0, 0x1D00, 0x1D30, 0x1C40, 0x1D60, 0x1D90, 0x1DC0, 0x1DC0};
    for (u32 i = 0; i < 8; i++) {
        put16(img, MUSQ_T_FX_TRACKS + 2 * i, fx[i]);
        put16(img, MUSQ_T_MUSIC_TRACKS + 2 * i, music[i]);
    }
    for (u32 n = 0; n < 96; n++) put16(img, MUSQ_T_PSG_PERIODS + 2 * n, 0x3F8 - 8 * n);
    for (u32 s = 0; s < 12; s++) put16(img, MUSQ_T_FNUMS + 2 * s, 617 + 37 * s);
    for (u32 i = 0; i < 64; i++) put(img, MUSQ_T_SONG_BANKS + i, {MUSQ_EFFECT_BANK});
    u8 digest[PEL_SHA1_BYTES];
    pel_sha1(img.data(), img.size(), digest);
    pel_rom_set_want_sha1_for_test(digest);
    return pel_rom_install_for_test(img.data()) != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    static pel_ym *ym;
    static pel_psg *psg;
    static pel_musq *d;
    if (!d) {
        if (!install()) std::abort();
        ym = pel_ym_create();
        psg = pel_psg_create();
        d = pel_musq_create(ym, psg);
        if (!d) std::abort();
    }
    if (size < 4) return 0;
    pel_musq_reset(d);
    const size_t n = std::min<size_t>(size - 4, MUSQ_DATA_AT + MUSQ_DATA_BYTES - k_songs);
    std::memcpy(d->ram + k_songs, data + 4, n);
    for (int t = 0; t < 600; t++) {
        if (t < 3) pel_musq_mailbox(d, t, data[t]);
        if (t == 40) pel_musq_mailbox(d, 0, data[3]);
        if (t < 4) {
            pel_musq_vint(d, 20.0);
            for (int s = 0; s < 889; s++) pel_musq_main(d);
        } else {
            pel_musq_vint_fast(d);
        }
    }
    return 0;
}
