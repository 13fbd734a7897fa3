// The small helpers many tests share: FNV-1a hashes of console memory, host bytes and
// pictures, and a count of a text's occurrences. Below the game: any test program may use it.
#pragma once

#include "host/types.h"

#include <cstddef>
#include <string>

// FNV-1a, 64 bits: h = (h ^ unit) * prime for each unit.
inline constexpr u64 TU_FNV64_PRIME = 1099511628211ull;
// The standard offset basis (0xCBF29CE484222325).
inline constexpr u64 TU_FNV64_BASIS = 14695981039346656037ull;
// The start most of the tests' recorded hashes were made from: the standard basis without its
// last digit. Kept, so that those recorded values stay valid.
inline constexpr u64 TU_FNV64_SEED = 1469598103934665603ull;
// FNV-1a, 32 bits.
inline constexpr u32 TU_FNV32_PRIME = 16777619u;
inline constexpr u32 TU_FNV32_BASIS = 2166136261u;

// One step over a whole 64-bit unit (a hash folded into a running one).
inline u64 tu_fnv_unit(u64 h, u64 unit) {
    return (h ^ unit) * TU_FNV64_PRIME;
}
// h carried on over len bytes of console memory from addr (read through the image's
// accessors, so a stray address is masked as the game's reads are).
u64 tu_fnv_mem(u64 h, u32 addr, u32 len);
// h carried on over n host bytes.
u64 tu_fnv_bytes(u64 h, const void *p, size_t n);
// h carried on over n picture dots, each dot one unit (not its bytes).
u64 tu_fnv_dots(u64 h, const u32 *dots, size_t n);
u64 tu_fnv_dots16(u64 h, const u16 *dots, size_t n);
// The 32-bit hash carried on over console memory and over host bytes.
u32 tu_fnv32_mem(u32 h, u32 addr, u32 len);
u32 tu_fnv32_bytes(u32 h, const void *p, size_t n);

// How many times what occurs in text, overlapping occurrences counted.
size_t tu_count_of(const std::string &text, const std::string &what);
