// Fuzz target: the sequence players. The input becomes a sequence bank in sound RAM beside a
// small tone bank; its first bytes pick the player and the song and a few driver commands
// between the ticks; the song is started and ticked a bounded number of times.
#include "sound/sound_local.h"

#include "host/mem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 TONE_AT = 0x10000;
constexpr u32 SEQ_AT = 0x20000;
constexpr size_t MAX_BANK = 0x20000;
constexpr int TICKS = 600;

// Tone bank: one program with one layer for every key, a looped 16-sample square wave.
void put_tone_bank(void) {
    u8 t[0x80] = {};
    t[1] = 0x0A; // mixer table from 0x0A (empty), voice table 8..9
    t[3] = 0x0A; // velocity curves at 0x0A
    t[9] = 0x20; // program 0 at 0x20
    t[0x0A] = 0x02;
    t[0x0B] = 127;
    t[0x20] = 0x02; // bend range 2
    u8 *l = t + 0x24;
    l[1] = 127;
    l[2] = 0x00;
    l[3] = 0x20; // forward loop
    l[4] = 0x00;
    l[5] = 0x60; // samples at bank + 0x60
    l[9] = 16;
    l[11] = 0x1F;
    l[12] = 0x3C;
    l[13] = 0x14;
    l[0x18] = 0xE0;
    l[0x19] = 60;
    for (int k = 0; k < 16; k++) t[0x60 + 2 * k] = k < 8 ? 0x30 : 0xD0;
    mem_write(MEM_SND_RAM + TONE_AT, t, sizeof t);
}

void put_map(u32 bank_len) {
    const u8 map[] = {0x00,
                      0x01,
                      0x00,
                      0x00,
                      0x80,
                      0x00,
                      0x00,
                      0x80,
                      0x10,
                      u8(SEQ_AT >> 16),
                      0x00,
                      0x00,
                      0x80,
                      u8(bank_len >> 16),
                      u8(bank_len >> 8),
                      u8(bank_len),
                      0xFF};
    mem_write(MEM_SND_RAM + SND_MAP_INUSE, map, sizeof map);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int ready;
    if (!ready) {
        if (mem_init() != 1) std::abort();
        ready = 1;
    }
    if (size < 4) return 0;
    const u8 player = data[0] & 7, song = data[1] & 3, profile = data[2] & 1, ops = data[3];
    data += 4;
    size -= 4;
    if (size > MAX_BANK) size = MAX_BANK;

    mem_fill(MEM_SND_RAM, 0, MEM_SND_RAM_SIZE);
    if (profile) mem_write(MEM_SND_RAM + SND_DRV_DATE, "Mon Jun  3 1996", 15);
    snd_drv_detect_profile();
    snd_drv_reset();
    put_tone_bank();
    put_map(u32(size));
    mem_write(MEM_SND_RAM + SEQ_AT, data, size);
    // The rest of sound RAM repeats the input, so wild offsets land on fuzzed bytes too.
    if (size)
        for (u32 a = SEQ_AT + u32(size); a + size <= MEM_SND_RAM_SIZE; a += u32(size))
            mem_write(MEM_SND_RAM + a, data, size);
    for (auto &p : g_drv.ch)
        for (auto &c : p) c.bank = TONE_AT;

    snd_drv_seq_start(player, 0, song);
    for (int t = 0; t < TICKS; t++) {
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
    return 0;
}
