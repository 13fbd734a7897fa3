// Fuzz target: the console runtime's formatted printing. The input is a format, then after its
// first zero byte the text that "%s" values may point at; integer and floating values come
// from a generator seeded by the input. Checks that exactly the text and its zero are written.
#include "game/runtime/runtime.h"

#include "host/mem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 FMT = 0x06090000u;
constexpr u32 FMT_MAX = 4096;
// The text lies low in the image, so a pointer to it taken by "*" as a width or a precision
// is at most a few thousand: at 0x06092000 it asked the host to pad about 100 million dots,
// a tenth of a second for each such conversion.
constexpr u32 STR = 0x00000400u;
constexpr u32 STR_MAX = 1024;
constexpr u32 DST = 0x06094000u;
constexpr u32 DST_SPAN = 4096;

struct source {
    u32 seed;
    int small; // the format has "*": keep values small (the host pads huge widths in full)
};

u32 next(source *s) {
    s->seed = s->seed * 1664525u + 1013904223u;
    return s->seed;
}
s32 next_int(void *user) {
    source *s = static_cast<source *>(user);
    u32 v = next(s);
    if ((v >> 28) < 4) return static_cast<s32>(STR + (v & 0x3FF)); // often a pointer into the text
    return s->small ? static_cast<s32>(v % 2001) - 1000 : static_cast<s32>(v);
}
double next_double(void *user) {
    source *s = static_cast<source *>(user);
    u64 bits = (u64(next(s)) << 32) | next(s);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Long digit runs are widths or precisions the host formatting would pad out in full: they
// only cost time.
int has_long_number(const u8 *p, size_t n) {
    int run = 0;
    for (size_t i = 0; i < n; i++) {
        run = (p[i] >= '0' && p[i] <= '9') ? run + 1 : 0;
        if (run > 3) return 1;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int ready = mem_init();
    if (!ready) return 0;
    const u8 *zero = static_cast<const u8 *>(std::memchr(data, 0, size));
    size_t flen = zero ? size_t(zero - data) : size;
    if (flen >= FMT_MAX || has_long_number(data, flen)) return 0;
    mem_fill(FMT, 0, FMT_MAX);
    mem_write(FMT, data, static_cast<u32>(flen));
    size_t slen = zero ? size - flen - 1 : 0;
    if (slen > STR_MAX) slen = STR_MAX;
    mem_fill(STR, 0, STR_MAX + 1);
    if (slen) mem_write(STR, zero + 1, static_cast<u32>(slen));
    mem_fill(DST, 0xAA, DST_SPAN);

    source src = {static_cast<u32>(size) * 2654435761u, std::memchr(data, '*', flen) != nullptr};
    kor_args args = {next_int, next_double, &src};
    s32 n = kor_sprintf_from(DST, FMT, &args);
    if (n < 0 || n > 1023) std::abort();
    for (s32 i = 0; i < n; i++)
        if (mem_r8(DST + u32(i)) == 0) std::abort(); // no zero inside the text
    if (mem_r8(DST + u32(n)) != 0) std::abort();
    for (u32 i = u32(n) + 1; i < DST_SPAN; i++)
        if (mem_r8(DST + i) != 0xAA) std::abort(); // nothing beyond count + 1 bytes
    return 0;
}
