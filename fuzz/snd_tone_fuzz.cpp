// Fuzz target: the tone banks under a song (voices, layers, velocity curves, mixers). The input's
// first bytes pick the player, the song and a few driver commands, then give the tone bank's
// length; the tone bank and the sequence bank after it go to sound RAM, and the song is started
// and ticked a bounded number of times.
#include "fuzz/fuzz_snd_song.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 6) return 0;
    const u8 player = data[0] & 7, song = data[1] & 3, profile = data[2] & 1, ops = data[3];
    size_t tone_len = size_t(data[4]) | size_t(data[5]) << 8;
    data += 6;
    size -= 6;
    if (tone_len > size) tone_len = size;
    const u8 *tones = data;
    fuzz_snd_begin(profile);
    // The tone bank, repeated up to the sequence bank so that offsets past it land on its bytes.
    if (tone_len)
        for (u32 a = FUZZ_TONE_AT; a + tone_len <= FUZZ_SEQ_AT; a += u32(tone_len))
            mem_write(MEM_SND_RAM + a, tones, tone_len);
    fuzz_snd_play(player, song, ops, data + tone_len, size - tone_len);
    return 0;
}
