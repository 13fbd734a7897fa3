// Fixed-width integer names used throughout the project, and byte-order helpers.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;

inline u16 bswap16(u16 v) {
    return __builtin_bswap16(v);
}
inline u32 bswap32(u32 v) {
    return __builtin_bswap32(v);
}

// Big-endian loads and stores on host buffers (file headers, disc data held outside the
// console image). Console memory itself goes through host/mem.h.
inline u16 be16_load(const void *p) {
    const u8 *b = static_cast<const u8 *>(p);
    return static_cast<u16>((b[0] << 8) | b[1]);
}
inline u32 be32_load(const void *p) {
    const u8 *b = static_cast<const u8 *>(p);
    return (u32(b[0]) << 24) | (u32(b[1]) << 16) | (u32(b[2]) << 8) | u32(b[3]);
}
inline u64 be64_load(const void *p) {
    const u8 *b = static_cast<const u8 *>(p);
    return (u64(be32_load(b)) << 32) | be32_load(b + 4);
}
inline void be16_store(void *p, u16 v) {
    u8 *b = static_cast<u8 *>(p);
    b[0] = u8(v >> 8);
    b[1] = u8(v);
}
inline void be32_store(void *p, u32 v) {
    u8 *b = static_cast<u8 *>(p);
    b[0] = u8(v >> 24);
    b[1] = u8(v >> 16);
    b[2] = u8(v >> 8);
    b[3] = u8(v);
}
inline u16 le16_load(const void *p) {
    const u8 *b = static_cast<const u8 *>(p);
    return static_cast<u16>(b[0] | (b[1] << 8));
}
inline u32 le32_load(const void *p) {
    const u8 *b = static_cast<const u8 *>(p);
    return u32(b[0]) | (u32(b[1]) << 8) | (u32(b[2]) << 16) | (u32(b[3]) << 24);
}
