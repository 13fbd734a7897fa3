// Busy songs for the sound benchmarks: a tone bank of four two-layer programs and a bank of
// 16 songs that loop a phrase of notes on four channels, about one note per player per timer-B
// tick at 120 beats a minute, with volume, pan and modulation controllers, pitch bends and
// program changes between them; with eight players the 32 slots are stolen all the time.
#pragma once

#include "host/mem.h"
#include "sound/sound_local.h"

#include <vector>

namespace bench {

constexpr u32 TONE_AT = 0x10000; // the tone bank in sound RAM
constexpr u32 SEQ_AT = 0x20000;  // the sequence bank

inline void put16(std::vector<u8> &v, u32 x) {
    v.push_back(u8(x >> 8));
    v.push_back(u8(x));
}

// Tone bank: four programs of two layers each (split at key 64), a looped 64-sample wave; the
// layers send to the effect at level fx_send (0-7).
inline void put_tone_bank(int fx_send = 0) {
    std::vector<u8> t(0x400, 0);
    auto w16 = [&](u32 o, u32 x) {
        t[o] = u8(x >> 8);
        t[o + 1] = u8(x);
    };
    w16(0, 0x10); // voice table 8..0x0F: four programs; no mixers
    w16(2, 0x10); // velocity curve 0 at 0x10
    t[0x10] = 0x02;
    t[0x11] = 127;
    for (u32 p = 0; p < 4; p++) {
        const u32 v = 0x20 + p * 0x48;
        w16(8 + 2 * p, v);
        t[v] = 0x02;  // bend range 2
        t[v + 2] = 1; // two layers
        for (u32 k = 0; k < 2; k++) {
            const u32 l = v + 4 + 32 * k;
            t[l] = u8(k ? 64 : 0);
            t[l + 1] = u8(k ? 127 : 63);
            w16(l + 2, 0x0020);  // forward loop
            w16(l + 4, 0x0300);  // samples at bank + 0x300
            w16(l + 8, 64);      // loop end
            w16(l + 10, 0x001F); // attack 31
            w16(l + 12, 0x3C14);
            t[l + 0x0E] = 0x80; // modulation switch
            w16(l + 0x14, 0x4825);
            t[l + 0x18] = 0xE0 | (p * 5);
            t[l + 0x19] = 60;
            t[l + 0x17] = u8(fx_send & 7); // effect send level
        }
    }
    for (u32 k = 0; k < 64; k++) w16(0x300 + 2 * k, k < 32 ? 0x3000 : 0xD000);
    mem_write(MEM_SND_RAM + TONE_AT, t.data(), u32(t.size()));
}

// Song s: 480 ticks a quarter at 500,000 us (1.92 ticks per timer-B tick), a loop of 32
// notes two ticks apart with controllers and bends between them.
// The songs' header: 480 ticks a quarter, one tempo of 500,000 us.
inline void put_song_header(std::vector<u8> &v) {
    put16(v, 480);
    put16(v, 0);
    put16(v, 16);
    put16(v, 8);
    put16(v, 0);
    put16(v, 960);
    put16(v, 0x0007);
    put16(v, 0xA120);
}

inline std::vector<u8> busy_song(int s) {
    std::vector<u8> v;
    put_song_header(v);
    v.push_back(0x82); // loop start
    v.push_back(0);
    for (int n = 0; n < 32; n++) {
        const int ch = (n + s) & 3;
        v.insert(v.end(), {u8(ch), u8(40 + (n * 7 + s * 5) % 48), u8(60 + n), 6, 2});
        if (n % 4 == 0) v.insert(v.end(), {u8(0xB0 | ch), 7, u8(80 + n), 0});
        if (n % 4 == 1) v.insert(v.end(), {u8(0xB0 | ch), 10, u8(n * 4), 0});
        if (n % 8 == 2) v.insert(v.end(), {u8(0xE0 | ch), u8(0x30 + n), 0});
        if (n % 8 == 5) v.insert(v.end(), {u8(0xB0 | ch), 1, u8(n % 16 ? 0x40 : 0), 0});
        if (n % 16 == 7) v.insert(v.end(), {u8(0xC0 | ch), u8((n + s) & 3), 0});
    }
    v.insert(v.end(), {0x82, 0}); // back to the loop start
    return v;
}

inline void put_seq_bank(void) {
    std::vector<u8> bank;
    put16(bank, 16);
    bank.resize(2 + 4 * 16, 0);
    for (int s = 0; s < 16; s++) {
        const u32 at = u32(bank.size());
        for (int k = 0; k < 4; k++) bank[size_t(2 + 4 * s + k)] = u8(at >> (24 - 8 * k));
        const std::vector<u8> song = busy_song(s);
        bank.insert(bank.end(), song.begin(), song.end());
    }
    mem_write(MEM_SND_RAM + SEQ_AT, bank.data(), u32(bank.size()));
    const u8 map[] = {0x00, 0x01, 0x00, 0x00, 0x80, 0x00, 0x04, 0x00, 0x10,
                      0x02, 0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0xFF};
    mem_write(MEM_SND_RAM + SND_MAP_INUSE, map, sizeof map);
}

// Starts songs first..first+7 on the eight players.
inline void start_pass(int first) {
    for (int p = 0; p < SND_PLAYERS; p++) {
        for (auto &c : g_drv.ch[p]) c.bank = TONE_AT;
        snd_drv_seq_start(p, 0, first + p);
    }
}

} // namespace bench
