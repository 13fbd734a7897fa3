// Little-endian loads and stores on host buffers: the headers of the files the platform writes
// (WAV, BMP) and the 8-byte loads of the decoders' bit readers and the compositor's dot groups.
#pragma once

#include "host/types.h"

#include <cstring>

inline void le16_store(void *p, u16 v) {
    u8 *b = static_cast<u8 *>(p);
    b[0] = u8(v);
    b[1] = u8(v >> 8);
}
inline void le32_store(void *p, u32 v) {
    u8 *b = static_cast<u8 *>(p);
    le16_store(b, u16(v));
    le16_store(b + 2, u16(v >> 16));
}

// The 8 bytes at p (any alignment) as a little-endian value: byte 0 in bits 0-7. One unaligned
// load on little-endian hosts.
inline u64 le64_load(const void *p) {
    u64 v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}
