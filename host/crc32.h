// The CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, register starting at all ones,
// result inverted), as zlib's crc32 computes it: the disc image's hunk checks and the save
// slot files share it.
#pragma once

#include "host/types.h"

#include <cstddef>

// Continues a CRC over n more bytes: crc is the finished CRC of what came before (0 for
// nothing), the result the finished CRC of it all.
u32 crc32_update(u32 crc, const void *p, size_t n);

// The CRC of n bytes.
inline u32 crc32_of(const void *p, size_t n) {
    return crc32_update(0, p, n);
}
