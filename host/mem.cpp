// The console image, its bulk helpers, the port heap and the write generations.
#include "host/mem.h"

#include "host/log.h"

#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#elif defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define BV_MEM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BV_MEM_ASAN 1
#endif
#endif
#ifdef BV_MEM_ASAN
#include <sanitizer/asan_interface.h>
#endif

u8 *g_ram;

u32 g_memw_seq = 1;
u32 g_memw_chunk[MEMW_CHUNKS + 1];
u32 g_memw_page[MEMW_PAGES + 1];
u32 g_memw_region_w[MEMW_REGIONS + 1];
u32 g_memw_chg[MEMW_CHUNKS + 1];
u32 g_memw_chg_page[MEMW_PAGES + 1];
u32 g_memw_chg_region[MEMW_REGIONS + 1];
u32 g_memw_wraps;

namespace {

constexpr u32 REGION_BYTES = 0x00100000u;
constexpr u32 CHUNK_BYTES = 256;
constexpr size_t IMAGE_BYTES = size_t(MEM_SIZE) + MEM_GUARD;

// Process lifetime: where the image is mapped. Where the host offers it, the image is a
// mapping of its own between two inaccessible pages, placed so that the guard ends where the
// upper one starts (a stray access past it faults in every build); a reset gives the pages
// back and the system hands out zero pages again where they are next touched, so a reset
// costs the pages a test used, not stores to all 128 MiB. Else it is a heap block.
u8 *s_map_body; // the accessible pages, null for a heap block
size_t s_map_body_bytes;

// Process lifetime: the port heap and the settle shadows.
u32 port_heap_next = MEM_PORT_HEAP;
u8 *s_memw_shadow[MEMW_REGIONS];
u32 s_memw_settled[MEMW_REGIONS];
int s_memw_broken;
void *(*s_shadow_alloc)(size_t);

void *shadow_alloc(size_t bytes) {
    if (s_shadow_alloc) return s_shadow_alloc(bytes);
    return std::calloc(1, bytes);
}

// Length of the part of [a, a + n) that lies inside the image, a already masked. Unlike the
// console, whose bus would wrap, a range running past the top is cut there: a copy that ran
// on into low memory would corrupt it.
u32 clamp_len(u32 a, u32 n) {
    u32 room = MEM_SIZE - a;
    if (n > room) {
        v3d_warn_once("mem-range",
                      "mem: a %u-byte access at 0x%08X runs past the console address space "
                      "(cut at its end)",
                      n, a);
        return room;
    }
    return n;
}

// Clips [a, a + n) (a masked) to the chip window; 0 when nothing of it lies inside.
int window_clip(u32 a, u32 n, u32 *first, u32 *last) {
    if (n == 0) return 0;
    a &= MEM_MASK;
    u64 start = a > MEMW_BASE ? a : MEMW_BASE;
    u64 end = u64(a) + n;
    if (end > MEMW_BASE + MEMW_SIZE) end = MEMW_BASE + MEMW_SIZE;
    if (start >= end) return 0;
    *first = u32(start) - MEMW_BASE;
    *last = u32(end - 1) - MEMW_BASE;
    return 1;
}

void stamp(u32 *table, u32 from, u32 to, u32 seq) {
    for (u32 i = from; i <= to; i++) table[i] = seq;
}

// Every write and change stamp back to 0 (before the first generation).
void memw_clear_stamps(void) {
    std::memset(g_memw_chunk, 0, sizeof g_memw_chunk);
    std::memset(g_memw_page, 0, sizeof g_memw_page);
    std::memset(g_memw_region_w, 0, sizeof g_memw_region_w);
    std::memset(g_memw_chg, 0, sizeof g_memw_chg);
    std::memset(g_memw_chg_page, 0, sizeof g_memw_chg_page);
    std::memset(g_memw_chg_region, 0, sizeof g_memw_chg_region);
}

#if defined(_WIN32) || defined(__linux__)
// Maps the image as above; null when the host refuses.
u8 *image_map(void) {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
#else
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
#endif
    const size_t body = (IMAGE_BYTES + page - 1) / page * page;
#if defined(_WIN32)
    u8 *base =
        static_cast<u8 *>(VirtualAlloc(nullptr, body + 2 * page, MEM_RESERVE, PAGE_NOACCESS));
    if (!base) return nullptr;
    if (!VirtualAlloc(base + page, body, MEM_COMMIT, PAGE_READWRITE)) {
        VirtualFree(base, 0, MEM_RELEASE);
        return nullptr;
    }
#else
    void *m = mmap(nullptr, body + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    u8 *base = static_cast<u8 *>(m);
    if (mprotect(base + page, body, PROT_READ | PROT_WRITE) != 0) {
        munmap(base, body + 2 * page);
        return nullptr;
    }
#endif
    s_map_body = base + page;
    s_map_body_bytes = body;
    u8 *image = s_map_body + (body - IMAGE_BYTES);
#ifdef BV_MEM_ASAN
    // The few bytes below the image are as much out of bounds as a heap block's edge.
    ASAN_POISON_MEMORY_REGION(s_map_body, size_t(image - s_map_body));
#endif
    return image;
}
#endif

// The whole image back to zeros.
void image_zero(void) {
#if defined(_WIN32)
    if (s_map_body) {
        if (!VirtualFree(s_map_body, s_map_body_bytes, MEM_DECOMMIT) ||
            !VirtualAlloc(s_map_body, s_map_body_bytes, MEM_COMMIT, PAGE_READWRITE))
            v3d_fatal("mem: cannot clear the address space image");
        return;
    }
#elif defined(__linux__)
    // Private anonymous pages read as zeros again after this.
    if (s_map_body && madvise(s_map_body, s_map_body_bytes, MADV_DONTNEED) == 0) return;
#endif
    std::memset(g_ram, 0, IMAGE_BYTES);
}

} // namespace

int mem_init(void) {
    if (g_ram) return 1;
#if defined(_WIN32) || defined(__linux__)
    g_ram = image_map();
#endif
    if (!g_ram) g_ram = static_cast<u8 *>(std::calloc(1, IMAGE_BYTES));
    if (!g_ram) {
        // Logging needs nothing set up, so this is safe as the very first step of start-up.
        v3d_log("mem: cannot allocate the %u MB address space image", 128u);
        return 0;
    }
    return 1;
}

// --- Write generations -------------------------------------------------------------------

void memw_note_range(u32 a, u32 n) {
    u32 first, last;
    if (!window_clip(a, n, &first, &last)) return;
    u32 seq = g_memw_seq;
    stamp(g_memw_chunk, first >> 8, last >> 8, seq);
    stamp(g_memw_page, first >> 12, last >> 12, seq);
    stamp(g_memw_region_w, first >> 20, last >> 20, seq);
}

void memw_bump(void) {
    g_memw_seq++;
    if (g_memw_seq != 0) return;
    memw_clear_stamps();
    g_memw_wraps++;
    g_memw_seq = 1;
    for (u32 r = 0; r < MEMW_REGIONS; r++) s_memw_settled[r] = 0;
}

int memw_settle(u32 r) {
    if (r >= MEMW_REGIONS) return 1;
    u32 seq = g_memw_seq;
    if (!s_memw_shadow[r] && !s_memw_broken) {
        s_memw_shadow[r] = static_cast<u8 *>(shadow_alloc(REGION_BYTES));
        if (!s_memw_shadow[r]) s_memw_broken = 1;
    }
    if (s_memw_broken) {
        // Without a shadow nothing can be compared: report a change so readers redraw.
        g_memw_chg_region[r] = seq;
        return 1;
    }
    u32 since = s_memw_settled[r];
    if (g_memw_region_w[r] < since) {
        s_memw_settled[r] = seq;
        return 0;
    }
    u8 *shadow = s_memw_shadow[r];
    const u8 *image = g_ram + MEMW_BASE + r * REGION_BYTES;
    int changed = 0;
    for (u32 p = r * 256; p < r * 256 + 256; p++) {
        if (g_memw_page[p] < since) continue;
        for (u32 c = p * 16; c < p * 16 + 16; c++) {
            if (g_memw_chunk[c] < since) continue;
            u32 off = (c - r * 4096) * CHUNK_BYTES;
            if (std::memcmp(image + off, shadow + off, CHUNK_BYTES) != 0) {
                std::memcpy(shadow + off, image + off, CHUNK_BYTES);
                g_memw_chg[c] = seq;
                g_memw_chg_page[p] = seq;
                changed = 1;
            }
        }
    }
    if (changed) g_memw_chg_region[r] = seq;
    s_memw_settled[r] = seq;
    return changed;
}

int memw_tracking_broken(void) {
    return s_memw_broken;
}

u32 memw_chg_max(u32 a, u32 n) {
    u32 first, last;
    if (!window_clip(a, n, &first, &last)) return 0;
    u32 best = 0;
    for (u32 c = first >> 8; c <= last >> 8; c++)
        if (g_memw_chg[c] > best) best = g_memw_chg[c];
    return best;
}

// --- Bulk helpers ------------------------------------------------------------------------

void mem_write(u32 dst, const void *src, u32 n) {
    dst &= MEM_MASK;
    n = clamp_len(dst, n);
    if (n == 0) return;
    std::memcpy(g_ram + dst, src, n);
    memw_note_range(dst, n);
}

void mem_read(void *dst, u32 src, u32 n) {
    src &= MEM_MASK;
    u32 got = clamp_len(src, n);
    if (got) std::memcpy(dst, g_ram + src, got);
    if (got < n) std::memset(static_cast<u8 *>(dst) + got, 0, n - got);
}

void mem_fill(u32 dst, u8 value, u32 n) {
    dst &= MEM_MASK;
    n = clamp_len(dst, n);
    if (n == 0) return;
    std::memset(g_ram + dst, value, n);
    memw_note_range(dst, n);
}

void mem_copy(u32 dst, u32 src, u32 n) {
    dst &= MEM_MASK;
    src &= MEM_MASK;
    n = clamp_len(dst, n);
    u32 readable = clamp_len(src, n);
    if (n == 0) return;
    std::memmove(g_ram + dst, g_ram + src, readable);
    if (readable < n) std::memset(g_ram + dst + readable, 0, n - readable);
    memw_note_range(dst, n);
}

int mem_equal(u32 a, const void *host, u32 n) {
    a &= MEM_MASK;
    if (n > MEM_SIZE - a) return 0;
    return std::memcmp(g_ram + a, host, n) == 0;
}

u32 mem_read_str(char *buf, u32 size, u32 a) {
    if (size == 0) return 0;
    u32 len = 0;
    while (len + 1 < size) {
        char c = static_cast<char>(g_ram[(a + len) & MEM_MASK]);
        if (!c) break;
        buf[len++] = c;
    }
    buf[len] = 0;
    return len;
}

void mem_write_str(u32 a, const char *s) {
    mem_write(a, s, u32(std::strlen(s) + 1));
}

void mem_write_runs(const mem_run *runs, u32 count) {
    for (u32 i = 0; i < count; i++)
        if (runs[i].len) mem_write(runs[i].addr, runs[i].bytes, runs[i].len);
}

const u8 *mem_runs_bytes_at(const mem_run *runs, u32 count, u32 addr, u32 len) {
    for (u32 i = 0; i < count; i++) {
        const mem_run &r = runs[i];
        if (addr >= r.addr && addr - r.addr <= r.len && len <= r.len - (addr - r.addr))
            return r.bytes + (addr - r.addr);
    }
    return nullptr;
}

const u8 *mem_rptr(u32 a, u32 n) {
    a &= MEM_MASK;
    if (n > MEM_SIZE - a) return nullptr;
    return g_ram + a;
}

u8 *mem_wptr(u32 a, u32 n) {
    a &= MEM_MASK;
    if (n > MEM_SIZE - a) return nullptr;
    memw_note_range(a, n);
    return g_ram + a;
}

// --- Port heap ---------------------------------------------------------------------------

u32 mem_port_heap_next(void) {
    return port_heap_next;
}

u32 mem_port_alloc(u32 n) {
    u32 start = (port_heap_next + 15u) & ~15u;
    u64 end = u64(start) + n;
    if (start < port_heap_next || end > MEM_SIZE) v3d_fatal("mem: out of port heap (%u bytes)", n);
    port_heap_next = u32(end);
    std::memset(g_ram + start, 0, n);
    memw_note_range(start, n);
    return start;
}

// --- Test seams --------------------------------------------------------------------------

void mem_reset_for_test(void) {
    if (g_ram) image_zero();
    port_heap_next = MEM_PORT_HEAP;
    g_memw_seq = 1;
    g_memw_wraps = 0;
    memw_clear_stamps();
    for (u32 r = 0; r < MEMW_REGIONS; r++) {
        std::free(s_memw_shadow[r]);
        s_memw_shadow[r] = nullptr;
        s_memw_settled[r] = 0;
    }
    s_memw_broken = 0;
}

void memw_set_shadow_alloc(void *(*fn)(size_t bytes)) {
    s_shadow_alloc = fn;
}
