// Fuzz target of the DK3 ADPCM decoder: the input is one audio chunk, decoded into a buffer of
// the frames its blocks claim (bounded, as the movie player's is).
#include "disc/dk3.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    u32 n = dk3_chunk_frames(data, u32(size));
    if (n > (1u << 22)) n = 1u << 22;
    s16 *out = static_cast<s16 *>(malloc(2 * sizeof(s16) * (n ? n : 1)));
    if (!out) return 0;
    dk3_stats st{};
    u32 got = dk3_decode_chunk(data, u32(size), out, n, &st);
    if (got > n) abort();
    free(out);
    return 0;
}
