// The sound fuzz targets' common run: a fresh sound RAM and driver, a sequence bank with an
// area map naming it, and one song started and ticked a bounded number of times with a few
// driver commands between the ticks, after which the players' states must be sound.
#pragma once

#include "sound/sound_local.h"

#include "host/mem.h"

#include <cstdint>
#include <cstdlib>

constexpr u32 FUZZ_TONE_AT = 0x10000;
constexpr u32 FUZZ_SEQ_AT = 0x20000;
constexpr size_t FUZZ_MAX_BANK = 0x20000;

// Clears sound RAM and resets the driver, with the later driver's date when profile is set.
inline void fuzz_snd_begin(int profile) {
    static int ready;
    if (!ready) {
        if (mem_init() != 1) std::abort();
        ready = 1;
    }
    mem_fill(MEM_SND_RAM, 0, MEM_SND_RAM_SIZE);
    if (profile) mem_write(MEM_SND_RAM + SND_DRV_DATE, "Mon Jun  3 1996", 15);
    snd_drv_detect_profile();
    snd_drv_reset();
}

// Places the sequence bank (at most FUZZ_MAX_BANK bytes) and plays song of it on player, with
// the commands ops picks; aborts on a state the driver must never reach.
inline void fuzz_snd_play(u8 player, u8 song, u8 ops, const u8 *data, size_t size) {
    if (size > FUZZ_MAX_BANK) size = FUZZ_MAX_BANK;
    const u32 bank_len = u32(size);
    const u8 map[] = {0x00,
                      0x01,
                      0x00,
                      0x00,
                      0x80,
                      0x00,
                      0x00,
                      0x80,
                      0x10,
                      u8(FUZZ_SEQ_AT >> 16),
                      0x00,
                      0x00,
                      0x80,
                      u8(bank_len >> 16),
                      u8(bank_len >> 8),
                      u8(bank_len),
                      0xFF};
    mem_write(MEM_SND_RAM + SND_MAP_INUSE, map, sizeof map);
    mem_write(MEM_SND_RAM + FUZZ_SEQ_AT, data, size);
    // The rest of sound RAM repeats the input, so wild offsets land on fuzzed bytes too.
    if (size)
        for (u32 a = FUZZ_SEQ_AT + u32(size); a + size <= MEM_SND_RAM_SIZE; a += u32(size))
            mem_write(MEM_SND_RAM + a, data, size);
    for (auto &p : g_drv.ch)
        for (auto &c : p) c.bank = FUZZ_TONE_AT;

    snd_drv_seq_start(player, 0, song);
    for (int t = 0; t < 600; t++) {
        snd_drv_timer_b();
        if (t % 2) snd_drv_timer_a();
        if (t == 100 && (ops & 1)) snd_drv_seq_pause(player);
        if (t == 150 && (ops & 1)) snd_drv_seq_continue(player);
        if (t == 200 && (ops & 2)) snd_drv_seq_volume(player, ops & 0x7C, (ops >> 4) & 3);
        if (t == 300 && (ops & 4)) snd_drv_seq_start((player + 1) & 7, 0, song ^ 1);
        if (t == 400 && (ops & 8)) mem_w8(MEM_SND_RAM + SND_MONO_BYTE, 0x80);
    }
    for (int n = 0; n < SND_PLAYERS; n++) {
        const int st = snd_drv_seq_stat(n);
        if (st != 0 && st != 0x80 && st != 0x82 && st != 0x83 && st != 0xFF) std::abort();
        if (g_drv.seq[n].cues > SND_CUES) std::abort();
    }
    if (g_drv.free > u32(SND_SLOTS)) std::abort();
    snd_drv_seq_stop(player);
}
