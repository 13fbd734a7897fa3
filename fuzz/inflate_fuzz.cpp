// Fuzz target of the Deflate decoder. Input: a 4-byte little-endian output length, then the
// stream; the output is an exact-size heap block so that any stray write is caught.
#include "disc/chd_codec.h"
#include "disc/chd_local.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    if (size < 4) return 0;
    u32 out_len = le32_load(data);
    // A hunk is the most a stream is ever asked for: longer outputs only slow the run.
    if (out_len > CHD_MAX_HUNK_BYTES) return -1;
    u8 *out = static_cast<u8 *>(malloc(out_len ? out_len : 1));
    chd_inflate(data + 4, u32(size - 4), out, out_len);
    free(out);
    return 0;
}
