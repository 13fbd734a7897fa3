// Fuzz target: FLAC frames of "cdfl" hunks. The first byte picks the number of sample pairs
// (whole CD frames of 588), the rest is the hunk data. What decodes is checked against libFLAC.
#include "disc/chd_flac.h"
#include "tests/support/chd_flac_ref.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const u32 pairs = 588u * (1u + (data[0] & 15u));
    // Exact-size copies, so that any read or write past them is caught.
    std::vector<u8> in(data + 1, data + size);
    std::vector<u8> out(size_t(pairs) * 4);
    std::vector<s32> samples(size_t(pairs) * 2);
    const u32 used = chd_flac(in.data(), u32(in.size()), out.data(), pairs, samples.data());
    if (used > in.size()) std::abort();
    if (!used) return 0;
    // Decoded frames are valid FLAC: where libFLAC decodes the same bytes to as many samples
    // (it refuses some frames this decoder takes, such as those whose sample size the stream
    // information would give), the samples must agree.
    static chdt_flac_ref ref;
    std::vector<u8> want(out.size());
    if (ref.decode(in.data(), used, want.data(), want.size()) == long(want.size()) && want != out)
        std::abort();
    return 0;
}
