// Fuzz target: the sequence players. The input becomes a sequence bank in sound RAM beside a
// small tone bank; its first bytes pick the player and the song and a few driver commands
// between the ticks; the song is started and ticked a bounded number of times.
#include "fuzz/fuzz_snd_song.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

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
    mem_write(MEM_SND_RAM + FUZZ_TONE_AT, t, sizeof t);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    const u8 player = data[0] & 7, song = data[1] & 3, profile = data[2] & 1, ops = data[3];
    fuzz_snd_begin(profile);
    put_tone_bank();
    fuzz_snd_play(player, song, ops, data + 4, size - 4);
    return 0;
}
