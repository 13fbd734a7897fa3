// Console image: address rule, accessors, bulk helpers, port heap and write generations.
#include "host/mem.h"
#include "host/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

class Mem : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        memw_set_shadow_alloc(nullptr);
    }
    void TearDown() override { memw_set_shadow_alloc(nullptr); }
};

u32 chunk_of(u32 a) {
    return ((a & MEM_MASK) - MEMW_BASE) >> 8;
}

TEST_F(Mem, AccessorsAreBigEndianAndAliased) {
    mem_w32(0x06001000, 0x11223344);
    EXPECT_EQ(mem_r8(0x06001000), 0x11);
    EXPECT_EQ(mem_r8(0x06001003), 0x44);
    EXPECT_EQ(mem_r16(0x06001002), 0x3344);
    EXPECT_EQ(mem_r32(0x26001000), 0x11223344u);
    mem_w16(0x26001004, 0xBEEF);
    EXPECT_EQ(mem_r16(0x06001004), 0xBEEF);
    EXPECT_EQ(mem_rs16(0x06001004), s16(-16657));
    mem_w8(0x06001006, 0x80);
    EXPECT_EQ(mem_rs8(0x06001006), -128);
}

TEST_F(Mem, MultiByteAccessAtTheTopStaysInsideTheBlock) {
    // The 4-byte store at the last address lands partly in the guard, never outside the block.
    mem_w32(0x07FFFFFF, 0xA1B2C3D4);
    EXPECT_EQ(mem_r8(0x07FFFFFF), 0xA1);
    EXPECT_EQ(mem_r32(0x07FFFFFF), 0xA1B2C3D4u);
    mem_w16(0xFFFFFFFF, 0x1234);
    EXPECT_EQ(mem_r8(0x07FFFFFF), 0x12);
}

TEST_F(Mem, BulkHelpersClampAtTheTop) {
    std::vector<u8> src(64, 0x5A);
    mem_write(0x07FFFFF0, src.data(), 64); // only 16 bytes fit
    EXPECT_EQ(mem_r8(0x07FFFFFF), 0x5A);
    EXPECT_EQ(mem_r8(0x00000000), 0x00) << "a cut copy must not wrap into low memory";
    std::vector<u8> out(64, 0xEE);
    mem_read(out.data(), 0x07FFFFF8, 64);
    for (int i = 0; i < 8; i++) EXPECT_EQ(out[i], 0x5A);
    for (int i = 8; i < 64; i++) EXPECT_EQ(out[i], 0x00) << "unreadable bytes read as zero";
    mem_fill(0x07FFFFFC, 0x77, 0xFFFFFFFFu);
    EXPECT_EQ(mem_r8(0x07FFFFFF), 0x77);
    mem_copy(0x07FFFFFE, 0x06000000, 1000);
    mem_copy(0x06000000, 0x07FFFFFE, 1000);
    EXPECT_EQ(mem_r8(0x06000002), 0x00);
    EXPECT_EQ(mem_rptr(0x07FFFFFF, 2), nullptr);
    EXPECT_NE(mem_rptr(0x07FFFFFF, 1), nullptr);
}

TEST_F(Mem, CopyWithinTheImageAllowsOverlapAndNotes) {
    for (u32 i = 0; i < 16; i++) mem_w8(0x05E00000 + i, u8(i));
    memw_bump();
    mem_copy(0x05E00004, 0x05E00000, 16);
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(mem_r8(0x05E00004 + i), i);
    EXPECT_EQ(g_memw_chunk[chunk_of(0x05E00004)], g_memw_seq);
}

TEST_F(Mem, Strings) {
    mem_write_str(0x06002000, "FEHO.BIN");
    char buf[16];
    EXPECT_EQ(mem_read_str(buf, sizeof buf, 0x06002000), 8u);
    EXPECT_STREQ(buf, "FEHO.BIN");
    EXPECT_EQ(mem_read_str(buf, 4, 0x06002000), 3u);
    EXPECT_STREQ(buf, "FEH");
}

TEST_F(Mem, PortHeap) {
    u32 a = mem_port_alloc(1);
    u32 b = mem_port_alloc(1);
    EXPECT_EQ(a, 0x07800000u);
    EXPECT_EQ(b - a, 16u);
    u32 z = mem_port_alloc(0);
    EXPECT_EQ(z % 16, 0u);
    EXPECT_EQ(mem_port_heap_next(), z);
    mem_w8(z, 9);
    u32 c = mem_port_alloc(32);
    EXPECT_EQ(c, z);
    EXPECT_EQ(mem_r8(c), 0) << "blocks are zeroed";
}

TEST_F(Mem, PortHeapExhaustionAborts) {
    EXPECT_DEATH(mem_port_alloc(0x00800001u), "out of port heap");
    EXPECT_DEATH(mem_port_alloc(0xFFFFFFF0u), "out of port heap");
}

struct NoteCase {
    const char *what;
    u32 addr, len;
    int first_chunk, last_chunk; // -1: nothing stamped
};

TEST_F(Mem, NoteRangeClipsToTheWindow) {
    const NoteCase cases[] = {
        {"inside", 0x05C00100, 0x200, 1, 2},
        {"alias", 0x25C00100, 0x200, 1, 2},
        {"starts below, ends in chunk 0", 0x05BFFF00, 0x110, 0, 0},
        {"entirely below", 0x05A00000, 0x1000, -1, -1},
        {"from the window end up", 0x06000000, 0x1000, -1, -1},
        {"zero length", 0x05C00000, 0, -1, -1},
        {"runs off the end", 0x05FFFF80, 0x1000, 16383, 16383},
        {"wraps 32 bits", 0x05FFFF00, 0xFFFFFFFFu, 16383, 16383},
    };
    for (const NoteCase &c : cases) {
        mem_reset_for_test();
        memw_bump();
        memw_note_range(c.addr, c.len);
        for (u32 i = 0; i <= MEMW_CHUNKS; i++) {
            bool want = c.first_chunk >= 0 && int(i) >= c.first_chunk && int(i) <= c.last_chunk;
            ASSERT_EQ(g_memw_chunk[i] == g_memw_seq, want) << c.what << " chunk " << i;
        }
    }
}

TEST_F(Mem, StraddlingStoresStampBothChunksAndTheSpares) {
    memw_bump();
    mem_w16(0x05C000FF, 0xABCD);
    EXPECT_EQ(g_memw_chunk[0], g_memw_seq);
    EXPECT_EQ(g_memw_chunk[1], g_memw_seq);
    mem_w32(0x05C00FFE, 1); // crosses a page boundary too
    EXPECT_EQ(g_memw_page[0], g_memw_seq);
    EXPECT_EQ(g_memw_page[1], g_memw_seq);
    mem_w16(0x05FFFFFF, 0x1234);
    EXPECT_EQ(g_memw_chunk[16383], g_memw_seq);
    EXPECT_EQ(g_memw_chunk[16384], g_memw_seq);
    EXPECT_EQ(g_memw_page[1024], g_memw_seq);
    EXPECT_EQ(g_memw_region_w[4], g_memw_seq);
    // Stores outside the window stamp nothing.
    memw_bump();
    mem_w32(0x06000000, 5);
    mem_w32(0x05BFFFFC, 5);
    for (u32 i = 0; i <= MEMW_CHUNKS; i++) ASSERT_NE(g_memw_chunk[i], g_memw_seq);
}

// Single stores of 1, 2 and 4 bytes at every start near the window's two edges and near a
// chunk and page boundary inside it, against a reference built byte by byte: each stored byte
// inside the window stamps its chunk, page and region; the bytes of a store that starts inside
// and runs past the end stamp the spare entries.
TEST_F(Mem, EveryChunkAStoreTouchesIsNoted) {
    const u32 around[] = {MEMW_BASE, MEMW_BASE + 0x1000, MEMW_BASE + MEMW_SIZE};
    for (u32 edge : around) {
        for (u32 a = edge - 4; a < edge + 4; a++) {
            for (u32 n : {1u, 2u, 4u}) {
                SCOPED_TRACE(testing::Message() << std::hex << "a 0x" << a << ", " << n);
                mem_reset_for_test();
                memw_bump();
                std::vector<u32> chunks, pages, regions;
                const bool starts_inside = a >= MEMW_BASE && a < MEMW_BASE + MEMW_SIZE;
                for (u32 b = a; b < a + n; b++) {
                    if (b >= MEMW_BASE && b < MEMW_BASE + MEMW_SIZE) {
                        chunks.push_back((b - MEMW_BASE) >> 8);
                        pages.push_back((b - MEMW_BASE) >> 12);
                        regions.push_back((b - MEMW_BASE) >> 20);
                    } else if (starts_inside) {
                        chunks.push_back(MEMW_CHUNKS);
                        pages.push_back(MEMW_PAGES);
                        regions.push_back(MEMW_REGIONS);
                    }
                }
                if (n == 1) mem_w8(a, 0x5A);
                if (n == 2) mem_w16(a, 0x5A5A);
                if (n == 4) mem_w32(a, 0x5A5A5A5Au);
                const auto stamped = [](const u32 *table, u32 count, const std::vector<u32> &want,
                                        const char *what) {
                    for (u32 i = 0; i <= count; i++) {
                        const bool w = std::find(want.begin(), want.end(), i) != want.end();
                        ASSERT_EQ(table[i] == g_memw_seq, w) << what << " " << i;
                    }
                };
                stamped(g_memw_chunk, MEMW_CHUNKS, chunks, "chunk");
                stamped(g_memw_page, MEMW_PAGES, pages, "page");
                stamped(g_memw_region_w, MEMW_REGIONS, regions, "region");
            }
        }
    }
    // A long stored 2 bytes below sprite VRAM changes its first two bytes: a reader that
    // settled sprite VRAM before sees the change after.
    mem_reset_for_test();
    memw_bump();
    EXPECT_EQ(memw_settle(MEMW_REGION_SPE_VRAM), 0);
    memw_bump();
    mem_w32(0x05BFFFFE, 0x11223344u);
    EXPECT_EQ(mem_r16(MEMW_BASE), 0x3344);
    EXPECT_EQ(memw_settle(MEMW_REGION_SPE_VRAM), 1);
    EXPECT_EQ(memw_chg_max(MEMW_BASE, 2), g_memw_seq);
}

TEST_F(Mem, SettleFindsRealChangesOnly) {
    // First settle of a region examines everything: non-zero chunks are changed.
    mem_w8(0x05E00010, 1);
    memw_bump();
    EXPECT_EQ(memw_settle(2), 1);
    u32 c = chunk_of(0x05E00010);
    EXPECT_EQ(g_memw_chg[c], g_memw_seq);
    EXPECT_EQ(g_memw_chg_region[2], g_memw_seq);
    EXPECT_EQ(memw_chg_max(0x05E00000, 0x100), g_memw_seq);
    u32 first = g_memw_seq;

    // The same bytes written again do not count as a change.
    memw_bump();
    mem_w8(0x05E00010, 1);
    EXPECT_EQ(memw_settle(2), 0);
    EXPECT_EQ(g_memw_chg[c], first);

    // A different value does.
    memw_bump();
    mem_w8(0x05E00011, 2);
    EXPECT_EQ(memw_settle(2), 1);
    EXPECT_EQ(g_memw_chg[c], g_memw_seq);
    EXPECT_EQ(memw_chg_max(0x05E00000, 0x1000), g_memw_seq);
    EXPECT_EQ(memw_chg_max(0x05E00100, 0x100), 0u);

    // Nothing written since the last settle: nothing examined.
    memw_bump();
    EXPECT_EQ(memw_settle(2), 0);
    // A write in the same generation as the settle, after it, is still seen next time.
    mem_w8(0x05E00012, 3);
    EXPECT_EQ(memw_settle(2), 1);
    EXPECT_EQ(memw_settle(4), 1);
    EXPECT_EQ(memw_chg_max(0x05E00000, 0), 0u);
}

TEST_F(Mem, BulkWritesAreSeenBySettle) {
    u8 bytes[300];
    for (int i = 0; i < 300; i++) bytes[i] = u8(i * 7 + 1);
    memw_bump();
    EXPECT_EQ(memw_settle(0), 0);
    memw_bump();
    mem_write(0x05C00080, bytes, 300);
    EXPECT_EQ(memw_settle(0), 1);
    EXPECT_EQ(g_memw_chg[0], g_memw_seq);
    EXPECT_EQ(g_memw_chg[1], g_memw_seq);
    EXPECT_EQ(g_memw_chg[2], 0u);
}

void *no_memory(size_t) {
    return nullptr;
}

TEST_F(Mem, BrokenShadowAlwaysReportsChange) {
    memw_set_shadow_alloc(no_memory);
    memw_bump();
    EXPECT_EQ(memw_settle(1), 1);
    EXPECT_EQ(g_memw_chg_region[1], g_memw_seq);
    memw_set_shadow_alloc(nullptr);
    // Even with memory back, no region is compared again.
    memw_bump();
    EXPECT_EQ(memw_settle(0), 1);
    EXPECT_EQ(g_memw_chg_region[0], g_memw_seq);
    memw_bump();
    EXPECT_EQ(memw_settle(0), 1);
}

TEST_F(Mem, GenerationWrapClearsEverything) {
    mem_w8(0x05C00000, 1);
    memw_settle(0);
    u32 wraps = g_memw_wraps;
    g_memw_seq = 0xFFFFFFFFu;
    memw_bump();
    EXPECT_EQ(g_memw_seq, 1u);
    EXPECT_EQ(g_memw_wraps, wraps + 1);
    for (u32 i = 0; i <= MEMW_CHUNKS; i++) {
        ASSERT_EQ(g_memw_chunk[i], 0u);
        ASSERT_EQ(g_memw_chg[i], 0u);
    }
    for (u32 i = 0; i <= MEMW_PAGES; i++) ASSERT_EQ(g_memw_page[i] | g_memw_chg_page[i], 0u);
    for (u32 i = 0; i <= MEMW_REGIONS; i++)
        ASSERT_EQ(g_memw_region_w[i] | g_memw_chg_region[i], 0u);
    // After the wrap, settle starts over: the unchanged chunk is not reported again, because
    // the shadow still holds it, but a new write is found.
    mem_w8(0x05C00001, 2);
    EXPECT_EQ(memw_settle(0), 1);
    EXPECT_EQ(g_memw_chg[0], 1u);
}

TEST_F(Mem, ResetReturnsWrittenBytesToZero) {
    // Writes at the image's edges, in each kind of memory and through the guard, then a reset:
    // every byte reads zero again, and again after a second round.
    struct Range {
        u32 addr, len;
    } const ranges[] = {
        {0x00000000, 1},           {MEM_LWRAM, MEM_LWRAM_SIZE}, {MEM_SPE_VRAM, 0x1000},
        {MEM_CRAM, MEM_CRAM_SIZE}, {MEM_HWRAM + 0x1234, 77},    {MEM_PORT_HEAP, 0x20000},
        {0x07FFFFF0, 16},
    };
    const std::vector<u8> zeros(MEM_LWRAM_SIZE, 0);
    for (int round = 0; round < 2; round++) {
        for (const Range &r : ranges) mem_fill(r.addr, u8(0xA5 + round), r.len);
        mem_w32(0x07FFFFFF, 0xDEADBEEFu); // three of its bytes in the guard
        ASSERT_EQ(mem_r32(0x07FFFFFF), 0xDEADBEEFu);
        ASSERT_EQ(mem_port_alloc(64), MEM_PORT_HEAP);
        mem_reset_for_test();
        for (const Range &r : ranges)
            EXPECT_TRUE(mem_equal(r.addr, zeros.data(), r.len)) << std::hex << r.addr;
        EXPECT_EQ(mem_r32(0x07FFFFFF), 0u) << "the guard is cleared too";
        EXPECT_EQ(mem_port_heap_next(), MEM_PORT_HEAP);
    }
}

#if defined(__linux__) || defined(_WIN32)
TEST_F(Mem, HostBlockEndsWithTheGuard) {
    // The guard absorbs the top store; the byte after it is outside the host block.
    mem_w32(0x07FFFFFF, 0x01020304u);
    EXPECT_EQ(mem_r32(0x07FFFFFF), 0x01020304u);
    volatile const u8 *past = g_ram + MEM_SIZE + MEM_GUARD;
    EXPECT_DEATH((void)*past, "");
#if defined(__SANITIZE_ADDRESS__)
    volatile const u8 *before = g_ram - 1;
    EXPECT_DEATH((void)*before, "");
#endif
}
#endif

} // namespace
