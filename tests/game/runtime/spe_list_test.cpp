// The game's byte copy against a byte-at-a-time reference and memmove, the write marks of every
// writer into chip memory, the sprite command list's fixed commands and its bound, the VRAM
// clears by release, and the start-up set-up.
#include "game/runtime/runtime.h"

#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/xlat.h"

#include "tests/game/port_answers.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Puts known bytes into the console memory image, calls a runtime routine and compares what it
// left with the expected result. The copy tests take snapshots with window and run reference_copy
// on them; the write-mark test starts a new generation before each writer and hands its range to
// expect_stamped; the command list test reaches entries through cmd_at. Memory, warnings and port
// answers are global, so they are reset before each test, and port calls after it.
class SpeList : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        v3d_warn_reset();
        port_answers_reset();
    }
    void TearDown() override { port_calls_reset_for_test(); }
};

// The console routine's rule, byte by byte from the lowest address up, on a host copy.
void reference_copy(std::vector<u8> &m, size_t dst, size_t src, size_t n) {
    // Going upwards matters when dst lies inside the source: with src 500 and dst 503, byte 506 is
    // read from 503, which already holds the byte from 500, so the first three bytes repeat.
    for (size_t i = 0; i < n; i++) m[dst + i] = m[src + i];
}

std::vector<u8> window(u32 base, u32 n) {
    std::vector<u8> v(n);
    mem_read(v.data(), base, n);
    return v;
}

TEST_F(SpeList, CopyRepeatsOverlappingSourceAndOtherwiseMoves) {
    // Rows must keep src + n and dst + n within this size, as reference_copy does not check; the
    // furthest row ends at 2000 + 2000 = 4000.
    constexpr u32 SIZE = 4096;
    struct row {
        const char *what;
        u32 dst, src, n;
    } rows[] = {
        {"a + 1 from a fills with the byte at a", 101, 100, 300},
        {"destination 3 above: the first 3 bytes repeat", 503, 500, 1000},
        {"destination 256 above, a repeat of one page", 1256, 1000, 2000},
        {"destination just inside the end of the source", 1999, 1000, 1000},
        {"destination at the end of the source: a plain copy", 2000, 1000, 1000},
        {"destination below the source: a forward move", 1000, 1001, 2000},
        {"destination far below", 0, 2000, 2000},
        {"same place", 700, 700, 900},
        {"count 0 copies nothing", 101, 100, 0},
        {"one byte", 5, 9, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        for (u32 base : {MEM_HWRAM + 0x10000u, MEM_BGE_VRAM + 0x100u, MEM_SPE_VRAM}) {
            // i * 7 alone repeats every 256 bytes, so the second term sets the pages apart: offset
            // 0 holds 3, offset 256 holds 32. Without it the row with a 256-byte shift would look
            // the same after a repeat and a move.
            for (u32 i = 0; i < SIZE; i++) mem_w8(base + i, u8(i * 7 + (i >> 8) * 29 + 3));
            std::vector<u8> want = window(base, SIZE);
            std::vector<u8> moved = want;
            reference_copy(want, r.dst, r.src, r.n);
            std::memmove(moved.data() + r.dst, moved.data() + r.src, r.n);
            G_Mem_Copy(base + r.dst, base + r.src, r.n);
            EXPECT_EQ(window(base, SIZE), want);
            // Repeating needs dst above src and below its end: for src 1000 and n 1000, dst 1999
            // still repeats one byte, while dst 2000 is a plain copy. The comparison with memmove
            // also proves that the repeating rows differ from a move.
            const bool repeats = r.dst > r.src && r.dst < r.src + r.n;
            EXPECT_EQ(window(base, SIZE) == moved, !repeats || r.n == 0);
        }
    }
    // Many more shapes against the reference, with the console's 0x2xxxxxxx alias as well.
    std::mt19937 rng(28);
    for (int k = 0; k < 400; k++) {
        const u32 base = MEM_LWRAM + 0x4000;
        for (u32 i = 0; i < SIZE; i++) mem_w8(base + i, u8(rng()));
        const u32 src = rng() % SIZE, dst = rng() % SIZE;
        // Room is counted from the higher offset so that neither range leaves the window: src 4000
        // and dst 100 leave 96, and n is then 0 to 96.
        const u32 room = SIZE - (src > dst ? src : dst);
        const u32 n = rng() % (room + 1);
        std::vector<u8> want = window(base, SIZE);
        reference_copy(want, dst, src, n);
        G_Mem_Copy(0x20000000u | (base + dst), base + src, n);
        ASSERT_EQ(window(base, SIZE), want) << "dst " << dst << " src " << src << " n " << n;
    }
}

TEST_F(SpeList, CopyPastTheTopOfTheImageIsCutThere) {
    mem_fill(0x06000000, 0xAB, 64);
    testing::internal::CaptureStderr();
    G_Mem_Copy(0x07FFFFF0, 0x06000000, 64);
    // Here dst + n wraps in 32 bits to 0x07FFFFF7, below dst, so an end worked out by a plain sum
    // would seem to be in range; only 8 bytes fit.
    G_Mem_Copy(0x07FFFFF8, 0x07FFFFF0, 0xFFFFFFFFu);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mem_r8(0x07FFFFFF), 0xAB);
    EXPECT_EQ(mem_r8(0x00000000), 0x00) << "a cut copy must not wrap into low memory";
    EXPECT_NE(err.find("G_Mem_Copy"), std::string::npos);
}

// Every 256-byte chunk of [a, a + n) carries the current generation, and so do its page and
// region; the chunks just outside do not.
void expect_stamped(u32 a, u32 n) {
    const u32 seq = g_memw_seq;
    const u32 first = a - MEMW_BASE, last = first + n - 1;
    for (u32 c = first >> 8; c <= last >> 8; c++) {
        ASSERT_EQ(g_memw_chunk[c], seq) << "chunk " << c;
        // A page is 16 chunks, or 4 KB, and a region 4096 chunks, or 1 MB.
        ASSERT_EQ(g_memw_page[c >> 4], seq);
        ASSERT_EQ(g_memw_region_w[c >> 12], seq);
    }
    // A neighbour is checked only where the range meets a chunk edge; the second condition keeps
    // the index inside the table.
    if ((first & 0xFF) == 0 && first > 0) {
        EXPECT_NE(g_memw_chunk[(first >> 8) - 1], seq);
    }
    if (((last + 1) & 0xFF) == 0 && last + 1 < MEMW_SIZE) {
        EXPECT_NE(g_memw_chunk[(last >> 8) + 1], seq);
    }
}

TEST_F(SpeList, EveryWriterStampsChipMemory) {
    // The sprite VRAM clear takes its address from this cell; the value is the 0x2xxxxxxx alias,
    // yet the marks are expected on the chunks of MEM_SPE_VRAM.
    gv_wr(GV_spe_vram, 0x25C00000u);
    gv_wr(GV_spe_cmd_count, 512);
    struct row {
        const char *what;
        std::function<void()> write;
        u32 a, n;
    } rows[] = {
        {"copy of a full command list into sprite VRAM",
         [] { G_Mem_Copy(0x25C00000u, GT_spe_cmd_list.addr, 512 * 32); }, MEM_SPE_VRAM, 512 * 32},
        {"art copy into background VRAM",
         [] { G_Mem_Copy(MEM_BGE_VRAM + 0x1000, MEM_LWRAM, 0x60000); }, MEM_BGE_VRAM + 0x1000,
         0x60000},
        {"repeating copy inside background VRAM",
         [] { G_Mem_Copy(MEM_BGE_VRAM + 0x201, MEM_BGE_VRAM + 0x200, 0x2FFF); },
         MEM_BGE_VRAM + 0x201, 0x2FFF},
        {"downward move inside colour RAM", [] { G_Mem_Copy(MEM_CRAM, MEM_CRAM + 2, 0xFFE); },
         MEM_CRAM, 0xFFE},
        {"sprite VRAM clear", [] { G_Spe_ClearVram(); }, MEM_SPE_VRAM, MEM_SPE_VRAM_SIZE},
        {"background VRAM clear", [] { G_Bge_ClearVram(); }, MEM_BGE_VRAM, MEM_BGE_VRAM_SIZE},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // A new generation makes the marks of setup and earlier rows stale; otherwise they could
        // pass as this writer's, or fail the checks on the neighbours.
        memw_bump();
        r.write();
        expect_stamped(r.a, r.n);
    }
}

// Entries are 32 bytes; k = 512 gives the first address past the list, where the test below puts
// guard bytes.
u32 cmd_at(u32 k) {
    return GT_spe_cmd_list.addr + 32 * k;
}

TEST_F(SpeList, FixedCommandsAppendAndTheListKeepsRoomForItsEnd) {
    // 0xEE shows which words a command leaves alone: words 4, 5, 14 and 15 of the backdrop must
    // still read 0xEEEE.
    mem_fill(cmd_at(0), 0xEE, 512 * 32);
    gv_wr(GV_spe_cmd_count, 2);
    G_Spe_AddBackdropPolygon();
    G_Spe_EndCommandList();
    EXPECT_EQ(gv_rd(GV_spe_cmd_count), 4u);
    // Words 6 to 13 are four x, y pairs, the corners (0, 0), (320, 0), (320, 224) and (0, 224).
    const u16 backdrop[16] = {0x0C04, 0, 0x08A0, 0x7101, 0xEEEE, 0xEEEE, 0,      0,
                              320,    0, 320,    224,    0,      224,    0xEEEE, 0xEEEE};
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(mem_r16(cmd_at(2) + 2 * i), backdrop[i]) << "word " << i;
    EXPECT_EQ(mem_r16(cmd_at(3)), 0x8000);
    EXPECT_EQ(mem_r16(cmd_at(3) + 2), 0xEEEE) << "the end command writes its control word only";
    EXPECT_EQ(mem_r16(cmd_at(1)), 0xEEEE) << "entries before are left alone";

    // Full: the 511th command is refused, the end command still takes the last entry, and
    // nothing is written past the list.
    testing::internal::CaptureStderr();
    gv_wr(GV_spe_cmd_count, 511);
    mem_fill(cmd_at(512), 0x77, 64);
    G_Spe_AddBackdropPolygon();
    EXPECT_EQ(gv_rd(GV_spe_cmd_count), 511u);
    G_Spe_EndCommandList();
    EXPECT_EQ(gv_rd(GV_spe_cmd_count), 512u);
    EXPECT_EQ(mem_r16(cmd_at(511)), 0x8000);
    // With the count at 512 even the end command has no entry left, so both calls must leave the
    // count and the guard bytes unchanged.
    G_Spe_EndCommandList();
    G_Spe_AddBackdropPolygon();
    EXPECT_EQ(gv_rd(GV_spe_cmd_count), 512u);
    for (u32 i = 0; i < 64; i++) ASSERT_EQ(mem_r8(cmd_at(512) + i), 0x77);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("spe_cmd_list"), std::string::npos) << err;
    // Three calls have been refused by now, yet the list's name may appear only once in the
    // output: the first and last match must be at the same place.
    EXPECT_EQ(err.find("spe_cmd_list"), err.rfind("spe_cmd_list")) << "one warning: " << err;
}

TEST_F(SpeList, VramClears) {
    struct row {
        const char *what;
        int region;
        int loaded; // port_level_loaded answer
        bool maps_only;
    } rows[] = {
        {"US, act loaded: everything", 0, 0x1A, false},
        {"EU, act loaded: the plane maps", 1, 0x1A, true},
        {"JP, act loaded: the plane maps", 2, 0x1A, true},
        {"EU, another act loaded: everything", 1, 0x2B, false},
        {"JP, nothing loaded: everything", 2, 0, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        port_answers_reset();
        port_answer_region(r.region);
        port_answer_level_loaded(r.loaded);
        // Only the maps are cleared when the loaded act equals this 0x1A and the region is not 0;
        // with 0x2B or 0 loaded, everything is cleared.
        gv_wr(GV_map_layout, 0x1A);
        mem_fill(MEM_BGE_VRAM, 0x5A, MEM_BGE_VRAM_SIZE);
        mem_fill(MEM_BGE_VRAM + MEM_BGE_VRAM_SIZE, 0x66, 16);
        G_Bge_ClearVram();
        for (u32 a = MEM_BGE_VRAM; a < MEM_BGE_VRAM + MEM_BGE_VRAM_SIZE; a += 0x100) {
            const bool map = a >= MEM_BGE_VRAM + 0x60000 && a < MEM_BGE_VRAM + 0x68000;
            ASSERT_EQ(mem_r32(a), (r.maps_only && !map) ? 0x5A5A5A5Au : 0u) << std::hex << a;
        }
        EXPECT_EQ(mem_r8(MEM_BGE_VRAM + MEM_BGE_VRAM_SIZE), 0x66);
    }
    port_answers_reset();
    // Sprite VRAM from the address the game keeps, alias and all.
    gv_wr(GV_spe_vram, 0x25C00000u);
    mem_fill(MEM_SPE_VRAM - 16, 0x33, MEM_SPE_VRAM_SIZE + 32);
    G_Spe_ClearVram();
    EXPECT_EQ(mem_r8(MEM_SPE_VRAM - 1), 0x33);
    EXPECT_TRUE(mem_rptr(MEM_SPE_VRAM, MEM_SPE_VRAM_SIZE)[MEM_SPE_VRAM_SIZE - 1] == 0);
    EXPECT_EQ(mem_r8(MEM_SPE_VRAM + MEM_SPE_VRAM_SIZE), 0x33);
}

int s_mask_calls;
void fake_mask_service(void) {
    s_mask_calls++;
}

TEST_F(SpeList, StartUpSetUpCallsTheMaskServiceAroundItsWork) {
    xlat_reset_for_test();
    // The cell holds an address and the registration ties that address to the host function, so
    // the call needs both to arrive.
    mem_w32(0x06000344u, 0x06000F10u);
    xlat_register_fn(0x06000F10u, fake_mask_service);
    s_mask_calls = 0;
    G_Sys_InitInterrupts();
    EXPECT_EQ(s_mask_calls, 2);
    EXPECT_EQ(gv_rd(GV_per_block_ptr), 0x0608AEA0u);
    // Leaves no fake service registered for the tests that follow.
    xlat_reset_for_test();
}

// A start-up without the runner's stub in the interrupt-mask vector (the cell holds 0): the
// service does nothing in this system, so there is nothing to call and nothing to say; the
// rest of the set-up is done.
TEST_F(SpeList, StartUpSetUpWithAnEmptyMaskVectorIsQuiet) {
    xlat_reset_for_test();
    v3d_warn_reset();
    mem_w32(0x06000344u, 0);
    const std::string err = test_stderr_of([] { G_Sys_InitInterrupts(); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(gv_rd(GV_per_block_ptr), 0x0608AEA0u);
    xlat_reset_for_test();
}

TEST_F(SpeList, PointerCellsNameTheirBuffers) {
    // A value chosen here: the first two cells below must both take it, which shows that it is
    // copied from this cell, while the other twelve get fixed addresses.
    mem_w32(0x0608A038u, 0x00234560u);
    G_Kor_InitBufferPtrs();
    G_Kor_InitWorkBufferPtrs();
    const u32 cells[][2] = {
        {0x060A80C0u, 0x00234560u}, {0x060A80E4u, 0x00234560u}, {0x060A80C4u, 0x060A6D78u},
        {0x060A80CCu, 0x06097C3Cu}, {0x060A80D0u, 0x06098114u}, {0x060A80E8u, 0x06098014u},
        {0x060A80F0u, 0x06099D30u}, {0x060A80F4u, 0x0609A34Cu}, {0x060A80F8u, 0x0609C14Cu},
        {0x060A8108u, 0x0609C14Cu}, {0x0608A03Cu, 0x060AC644u}, {0x0608A040u, 0x060ACAF4u},
        {0x0608A044u, 0x060ACC84u}, {0x0608A048u, 0x060ACCD4u}};
    for (const auto &c : cells) EXPECT_EQ(mem_r32(c[0]), c[1]) << std::hex << c[0];
}

} // namespace
