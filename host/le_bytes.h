// Little-endian stores into host buffers, for the headers of the files the platform writes
// (WAV, BMP).
#pragma once

#include "host/types.h"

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
