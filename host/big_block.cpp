#include "host/big_block.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr size_t ALIGN = size_t(2) << 20; // a huge page

} // namespace

void *big_block_alloc(size_t bytes) {
    // The allocation's own start is kept just below the aligned block.
    if (bytes > SIZE_MAX - ALIGN - sizeof(void *)) return nullptr;
    unsigned char *raw = static_cast<unsigned char *>(std::malloc(bytes + ALIGN + sizeof(void *)));
    if (!raw) return nullptr;
    const uintptr_t first = reinterpret_cast<uintptr_t>(raw + sizeof(void *));
    unsigned char *base = raw + sizeof(void *) + (ALIGN - first % ALIGN) % ALIGN;
    std::memcpy(base - sizeof(void *), &raw, sizeof raw);
#if defined(__linux__)
    madvise(base, bytes, MADV_HUGEPAGE); // a hint: without it, plain pages
#endif
    return base;
}

void big_block_free(void *block) {
    if (!block) return;
    void *raw;
    std::memcpy(&raw, static_cast<unsigned char *>(block) - sizeof(void *), sizeof raw);
    std::free(raw);
}
