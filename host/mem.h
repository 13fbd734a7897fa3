// The console image: the console's whole address space as one big-endian block, its
// accessors and bulk helpers, the port heap and the write generations of chip memory.
//
// Every read and write of console memory goes through this header. An address is masked
// to the image (so the console's 0x2xxxxxxx aliases reach the same bytes); the block has a
// small guard past its end so that a multi-byte access at the very top stays inside the
// host allocation, and the bulk helpers keep their whole range inside the image.
#pragma once

#include "host/types.h"

#include <cstring>

// --- Address space -----------------------------------------------------------------------

constexpr u32 MEM_SIZE = 0x08000000u; // 128 MiB
constexpr u32 MEM_MASK = 0x07FFFFFFu;
constexpr u32 MEM_GUARD = 64; // bytes after the image, absorbing accesses that straddle its end

constexpr u32 MEM_LWRAM = 0x00200000u;    // low work RAM, 1 MiB
constexpr u32 MEM_SND_RAM = 0x05A00000u;  // sound RAM, 512 KiB
constexpr u32 MEM_SPE_VRAM = 0x05C00000u; // sprite-chip VRAM, 512 KiB
constexpr u32 MEM_SPE_REGS = 0x05D00000u; // sprite-chip registers
constexpr u32 MEM_BGE_VRAM = 0x05E00000u; // background-chip VRAM, 512 KiB
constexpr u32 MEM_CRAM = 0x05F00000u;     // colour RAM, 4 KiB
constexpr u32 MEM_BGE_REGS = 0x05F80000u; // background-chip registers, 512 bytes
constexpr u32 MEM_HWRAM = 0x06000000u;    // high work RAM, 1 MiB
constexpr u32 MEM_STRING_POOL = 0x07000000u;
constexpr u32 MEM_STACK_TOP = 0x07800000u; // the translated code's stack grows down from here
constexpr u32 MEM_PORT_HEAP = 0x07800000u; // port heap, up to the end of the image

constexpr u32 MEM_LWRAM_SIZE = 0x00100000u;
constexpr u32 MEM_HWRAM_SIZE = 0x00100000u;
constexpr u32 MEM_SND_RAM_SIZE = 0x00080000u;
constexpr u32 MEM_SPE_VRAM_SIZE = 0x00080000u;
constexpr u32 MEM_BGE_VRAM_SIZE = 0x00080000u;
constexpr u32 MEM_CRAM_SIZE = 0x00001000u;
constexpr u32 MEM_BGE_REGS_SIZE = 0x00000200u;

// The image itself. Code outside host/mem.* never indexes it.
extern u8 *g_ram;

// Allocates the zero-filled image once; 1 on success (also when it already exists), 0 after
// printing "mem: cannot allocate the 128 MB address space image".
int mem_init(void);

// --- Write generations -------------------------------------------------------------------
// Every write into the chip window [0x05C00000, 0x06000000) is stamped with g_memw_seq per
// 256-byte chunk, 4 KiB page and 1 MiB region. Each table has one spare entry that takes the
// last byte of a store straddling the end of the window.

constexpr u32 MEMW_BASE = 0x05C00000u;
constexpr u32 MEMW_SIZE = 0x00400000u;
constexpr u32 MEMW_CHUNKS = 16384;
constexpr u32 MEMW_PAGES = 1024;
constexpr u32 MEMW_REGIONS = 4;
// The regions by what they hold.
constexpr u32 MEMW_REGION_SPE_VRAM = (MEM_SPE_VRAM - MEMW_BASE) >> 20; // 0
constexpr u32 MEMW_REGION_SPE_REGS = (MEM_SPE_REGS - MEMW_BASE) >> 20; // 1
constexpr u32 MEMW_REGION_BGE_VRAM = (MEM_BGE_VRAM - MEMW_BASE) >> 20; // 2
constexpr u32 MEMW_REGION_CRAM = (MEM_CRAM - MEMW_BASE) >> 20;         // 3, with the BGE registers
// The first chunk and page of BGE VRAM, and the page of colour RAM.
constexpr u32 MEMW_CHUNK_BGE_VRAM = (MEM_BGE_VRAM - MEMW_BASE) >> 8; // 0x2000
constexpr u32 MEMW_PAGE_BGE_VRAM = (MEM_BGE_VRAM - MEMW_BASE) >> 12; // 512
constexpr u32 MEMW_PAGE_CRAM = (MEM_CRAM - MEMW_BASE) >> 12;         // 768

extern u32 g_memw_seq;
extern u32 g_memw_chunk[MEMW_CHUNKS + 1];
extern u32 g_memw_page[MEMW_PAGES + 1];
extern u32 g_memw_region_w[MEMW_REGIONS + 1];
extern u32 g_memw_chg[MEMW_CHUNKS + 1];
extern u32 g_memw_chg_page[MEMW_PAGES + 1];
extern u32 g_memw_chg_region[MEMW_REGIONS + 1];
extern u32 g_memw_wraps;

// Records a write of n bytes at console address a (clipped to the window; nothing outside it).
void memw_note_range(u32 a, u32 n);
// Starts a new generation; on a wrap clears every table and counts the wrap.
void memw_bump(void);
// Compares region r's written chunks with its shadow copy; 1 when some content changed (and
// always 1 for r > 3 or once shadows cannot be had).
int memw_settle(u32 r);
// Newest content-change generation over a range of the window (0 when empty or never).
u32 memw_chg_max(u32 a, u32 n);
// 1 once the settle shadows could not be had: from then on only the region stamps of the
// content changes move, chunk and page stamps stay frozen and prove nothing.
int memw_tracking_broken(void);

// The note after a single store of n (1, 2 or 4) bytes: three table stores, six when the
// store's last byte lies in another chunk. A store that starts just below the window and ends
// inside it is noted by its last byte, whose chunk holds every byte it wrote there.
//
// Every writer stamps chunk, page and region together with the current generation, so a
// chunk that already holds g_memw_seq implies its page and region do too (a wrap clears all
// of them at once). The inline note therefore only loads and compares in the common case of
// a chunk written again in the same generation; a stream of stores into chip memory is then
// limited by the data stores alone.
inline void memw_stamp_w(u32 o, u32 seq) {
    if (g_memw_chunk[o >> 8] != seq) {
        g_memw_chunk[o >> 8] = seq;
        g_memw_page[o >> 12] = seq;
        g_memw_region_w[o >> 20] = seq;
    }
}
inline void memw_note_w(u32 a, u32 n) {
    u32 o = (a & MEM_MASK) - MEMW_BASE;
    u32 last = o + n - 1;
    if (o < MEMW_SIZE) {
        u32 seq = g_memw_seq;
        memw_stamp_w(o, seq);
        if ((o & 0xFFu) + n > 0x100u) memw_stamp_w(last, seq);
    } else if (last < MEMW_SIZE) {
        memw_stamp_w(last, g_memw_seq);
    }
}

// --- Single loads and stores (big-endian) ------------------------------------------------

inline u8 mem_r8(u32 a) {
    return g_ram[a & MEM_MASK];
}
inline u16 mem_r16(u32 a) {
    u16 v;
    std::memcpy(&v, g_ram + (a & MEM_MASK), 2);
    return bswap16(v);
}
inline u32 mem_r32(u32 a) {
    u32 v;
    std::memcpy(&v, g_ram + (a & MEM_MASK), 4);
    return bswap32(v);
}
inline s8 mem_rs8(u32 a) {
    return static_cast<s8>(mem_r8(a));
}
inline s16 mem_rs16(u32 a) {
    return static_cast<s16>(mem_r16(a));
}
inline s32 mem_rs32(u32 a) {
    return static_cast<s32>(mem_r32(a));
}

inline void mem_w8(u32 a, u8 v) {
    g_ram[a & MEM_MASK] = v;
    memw_note_w(a, 1);
}
inline void mem_w16(u32 a, u16 v) {
    v = bswap16(v);
    std::memcpy(g_ram + (a & MEM_MASK), &v, 2);
    memw_note_w(a, 2);
}
inline void mem_w32(u32 a, u32 v) {
    v = bswap32(v);
    std::memcpy(g_ram + (a & MEM_MASK), &v, 4);
    memw_note_w(a, 4);
}
// A store of 1, 2 or 4 bytes by its size (any other size stores a long), the value's low
// bytes.
inline void mem_w_sized(u32 a, u32 v, u32 bytes) {
    if (bytes == 1)
        mem_w8(a, static_cast<u8>(v));
    else if (bytes == 2)
        mem_w16(a, static_cast<u16>(v));
    else
        mem_w32(a, v);
}

// --- Bulk helpers ------------------------------------------------------------------------
// Each keeps its whole range inside the image: a range that would run past the top is cut
// there (with one warning); bytes a copy-out could not read are zero. Writes are noted.

void mem_write(u32 dst, const void *src, u32 n); // host bytes into the image
void mem_read(void *dst, u32 src, u32 n);        // image bytes out to the host
void mem_fill(u32 dst, u8 value, u32 n);         // set n bytes
void mem_copy(u32 dst, u32 src, u32 n);          // within the image (overlap allowed)
int mem_equal(u32 a, const void *host, u32 n);   // 1 when the image bytes equal the host bytes

// Reads a zero-terminated console text into buf (at most size - 1 characters, always
// terminated); returns the text's length as read.
u32 mem_read_str(char *buf, u32 size, u32 a);
// Writes a zero-terminated host text (with its terminator) at a.
void mem_write_str(u32 a, const char *s);

// Direct views for readers and decoders that work on long runs of console bytes. The range
// must lie inside the image (else null). A write view notes the range as written.
const u8 *mem_rptr(u32 a, u32 n);
u8 *mem_wptr(u32 a, u32 n);

// --- Runs of bytes -----------------------------------------------------------------------
// A run: len host bytes that belong at console address addr; a span: a range of console
// addresses. A program's initial data is a table of runs that its owner restores with these.
struct mem_run {
    u32 addr;
    const u8 *bytes;
    u32 len;
};
struct mem_span {
    u32 addr;
    u32 len;
};

// Writes the bytes of each run at its address (a run of no length writes nothing).
void mem_write_runs(const mem_run *runs, u32 count);
// The bytes of the runs at [addr, addr + len) when one run holds them all, else null.
const u8 *mem_runs_bytes_at(const mem_run *runs, u32 count, u32 addr, u32 len);

// --- Port heap ---------------------------------------------------------------------------

// Next free console address of the port heap (only grows).
u32 mem_port_heap_next(void);
// A zeroed, 16-byte-aligned block of n bytes above 0x07800000; running out is fatal.
u32 mem_port_alloc(u32 n);

// --- Test seams --------------------------------------------------------------------------

// Clears the image, the heap and every write-generation table and frees the shadows, as at
// start-up (for tests).
void mem_reset_for_test(void);
// Replaces the allocator of the settle shadows (null restores the default).
void memw_set_shadow_alloc(void *(*fn)(size_t bytes));
