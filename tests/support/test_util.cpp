// The tests' shared hashes and text count.
#include "tests/support/test_util.h"

#include "host/mem.h"

// Passing one call's result as h to the next hashes adjoining ranges as if they were one; a len of
// 0 returns h unchanged.
u64 tu_fnv_mem(u64 h, u32 addr, u32 len) {
    for (u32 i = 0; i < len; i++) h = (h ^ mem_r8(addr + i)) * TU_FNV64_PRIME;
    return h;
}

u64 tu_fnv_bytes(u64 h, const void *p, size_t n) {
    const u8 *b = static_cast<const u8 *>(p);
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * TU_FNV64_PRIME;
    return h;
}

u64 tu_fnv_dots(u64 h, const u32 *dots, size_t n) {
    for (size_t i = 0; i < n; i++) h = (h ^ dots[i]) * TU_FNV64_PRIME;
    return h;
}

// Each dot widens without sign, so equal dot values hash the same here as in tu_fnv_dots.
u64 tu_fnv_dots16(u64 h, const u16 *dots, size_t n) {
    for (size_t i = 0; i < n; i++) h = (h ^ dots[i]) * TU_FNV64_PRIME;
    return h;
}

u32 tu_fnv32_mem(u32 h, u32 addr, u32 len) {
    for (u32 i = 0; i < len; i++) h = (h ^ mem_r8(addr + i)) * TU_FNV32_PRIME;
    return h;
}

u32 tu_fnv32_bytes(u32 h, const void *p, size_t n) {
    const u8 *b = static_cast<const u8 *>(p);
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * TU_FNV32_PRIME;
    return h;
}

size_t tu_count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    // Moving on by one character, not by the length of what, finds overlaps: "aa" in "aaa" counts
    // 2. An empty what matches at every position and at the end, giving text.size() + 1.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}
