// Fuzz target: the tone banks under a song (voices, layers, velocity curves, mixers). The input's
// first bytes pick the player, the song and a few driver commands, then give the tone bank's
// length; the tone bank and the sequence bank after it go to sound RAM, and the song is started
// and ticked a bounded number of times.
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
    if (size < 6) return 0;
    const u8 player = data[0] & 7, song = data[1] & 3, profile = data[2] & 1, ops = data[3];
    size_t tone_len = size_t(data[4]) | size_t(data[5]) << 8;
    data += 6;
    size -= 6;
    if (tone_len > size) tone_len = size;
    const u8 *tones = data;
    data += tone_len;
    size -= tone_len;
    if (size > MAX_BANK) size = MAX_BANK;

    mem_fill(MEM_SND_RAM, 0, MEM_SND_RAM_SIZE);
    if (profile) mem_write(MEM_SND_RAM + SND_DRV_DATE, "Mon Jun  3 1996", 15);
    snd_drv_detect_profile();
    snd_drv_reset();
    // The tone bank, repeated up to the sequence bank so that offsets past it land on its bytes.
    if (tone_len)
        for (u32 a = TONE_AT; a + tone_len <= SEQ_AT; a += u32(tone_len))
            mem_write(MEM_SND_RAM + a, tones, tone_len);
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
