// Fuzz target of the RNC unpackers. Input: a selector byte (even: a whole block through
// pel_rnc_unpack, odd: a header-less method-2 stream through pel_rnc2_raw), a 4-byte
// little-endian destination size, then the input; the destination is an exact-size heap block
// so that any stray write is caught.
#include "pelmora/pel_cart_local.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    if (size < 5) return 0;
    u32 cap = u32(data[1]) | u32(data[2]) << 8 | u32(data[3]) << 16 | u32(data[4]) << 24;
    if (cap > (2u << 20)) return -1;
    u8 *out = static_cast<u8 *>(malloc(cap ? cap : 1));
    if (data[0] & 1)
        pel_rnc2_raw(data + 5, u32(size - 5), out, cap);
    else
        pel_rnc_unpack(data + 5, u32(size - 5), out, cap);
    free(out);
    return 0;
}
