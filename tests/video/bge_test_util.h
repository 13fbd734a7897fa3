// Shared by the background-chip tests: a seeded random source, big-endian reads of BGE VRAM
// for the reference decoders, and random VRAM and colour RAM.
#pragma once

#include "host/mem.h"

#include <cstring>
#include <random>
#include <vector>

struct Rng {
    std::mt19937 g;
    explicit Rng(u32 seed) : g(seed) {}
    u32 operator()() { return g(); }
    u32 below(u32 n) { return g() % n; }
    bool one_in(u32 n) { return g() % n == 0; }
};

// Bytes, words and longs of BGE VRAM at an offset (wrapping at its end).
inline u32 ob(u32 off) {
    return mem_r8(MEM_BGE_VRAM + (off & 0x7FFFF));
}
inline u32 ow16(u32 off) {
    return (ob(off) << 8) | ob(off + 1);
}
inline u32 ow32(u32 off) {
    return (ow16(off) << 16) | ow16(off + 2);
}

// Random BGE VRAM (one long in `zero_in` left zero, so that transparent dots occur) and random
// colour RAM.
inline void random_bge_memory(Rng &r, u32 zero_in) {
    std::vector<u8> v(MEM_BGE_VRAM_SIZE);
    for (u32 a = 0; a < MEM_BGE_VRAM_SIZE; a += 4) {
        u32 k = r.below(zero_in) ? r() : 0;
        std::memcpy(&v[a], &k, 4);
    }
    mem_write(MEM_BGE_VRAM, v.data(), MEM_BGE_VRAM_SIZE);
    u8 c[MEM_CRAM_SIZE];
    for (u8 &b : c) b = u8(r());
    mem_write(MEM_CRAM, c, MEM_CRAM_SIZE);
}
