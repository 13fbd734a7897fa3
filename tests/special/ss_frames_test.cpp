// The stage state's write tracking: random tracked stores and bulk writes against a shadow of
// the seven regions and their margins, sessions undoing them, the wraps of the generation and
// of the session number, and mirrors with their checks for writes that escaped tracking.
#include "special/ss_frames.h"
#include "special/ss_store.h"

#include "host/log.h"
#include "host/mem.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/test_util.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct span {
    u32 start, size;
};
// The state's regions as the stage lays them out.
const span k_regions[SS_TRK_REGIONS] = {
    {0x06040000u, 0xC0000u}, {0x00200000u, 0x10000u}, {0x05C00000u, 0x80000u}, {0x05D00000u, 0x20u},
    {0x05E5FF00u, 0x100u},   {0x05F00000u, 0x1000u},  {0x05F80000u, 0x200u},
};
constexpr u32 MARGIN = 512; // bytes outside the state on either side of a region

bool in_state(u32 a) {
    a &= MEM_MASK;
    for (const span &r : k_regions)
        if (a - r.start < r.size) return true;
    return false;
}

// Whether every chunk of the state equals the copy.
bool state_equals(const u8 *copy) {
    const ss_chunk *ck = ss_trk_chunks();
    for (u32 c = 0; c < SS_TRK_CHUNKS; c++)
        if (!mem_equal(ck[c].addr, copy + ck[c].off, ck[c].len)) return false;
    return true;
}

// The chunk number of a state address.
u32 chunk_of(u32 a) {
    a &= MEM_MASK;
    for (u32 r = 0; r < SS_TRK_REGIONS; r++)
        if (a - k_regions[r].start < k_regions[r].size)
            return ss_trk_region_first(r) + ((a - k_regions[r].start) >> 8);
    return ~0u;
}

// Whether the generation words of the byte at a say it was written now.
bool stamped_now(u32 a) {
    a &= MEM_MASK;
    if (a - SS_IMAGE_START < SS_TRK_R0_SIZE) {
        u32 o = a - SS_IMAGE_START;
        return g_ss_trk.ck0[o >> 8] == g_ss_trk.gen && g_ss_trk.pg0[o >> 12] == g_ss_trk.gen;
    }
    if (a - SS_TRK_R1_BASE < SS_TRK_R1_SIZE) {
        u32 o = a - SS_TRK_R1_BASE;
        return g_ss_trk.ck1[o >> 8] == g_ss_trk.gen && g_ss_trk.pg1[o >> 12] == g_ss_trk.gen;
    }
    if (a - MEMW_BASE < MEMW_SIZE) {
        u32 o = a - MEMW_BASE;
        return g_memw_chunk[o >> 8] == g_memw_seq && g_memw_page[o >> 12] == g_memw_seq;
    }
    return true; // nothing tracks it
}

class SsFrames : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        v3d_warn_reset();
        ss_frames_reset_for_test();
        ss_frames_begin();
    }
    void TearDown() override { ss_frames_reset_for_test(); }

    // Random bytes over every region and its margins.
    void scramble(u32 seed) {
        std::mt19937 rng(seed);
        for (const span &r : k_regions) {
            std::vector<u8> b(r.size + 2 * MARGIN);
            for (u8 &x : b) x = static_cast<u8>(rng());
            mem_write(r.start - MARGIN, b.data(), static_cast<u32>(b.size()));
        }
    }
};

// The shadow: each region with its margins as host bytes, written alongside the image.
class shadow {
  public:
    shadow() {
        for (const span &r : k_regions) {
            part p{r.start - MARGIN, std::vector<u8>(r.size + 2 * MARGIN)};
            mem_read(p.bytes.data(), p.start, static_cast<u32>(p.bytes.size()));
            parts_.push_back(std::move(p));
        }
    }
    u32 count(void) const { return static_cast<u32>(parts_.size()); }
    u32 start(u32 k) const { return parts_[k].start; }
    u32 size(u32 k) const { return static_cast<u32>(parts_[k].bytes.size()); }
    u8 &at(u32 k, u32 o) { return parts_[k].bytes[o]; }
    // Every byte of the image against the shadow; only_outside checks the margins alone and
    // the state bytes against before.
    ::testing::AssertionResult matches(const shadow *before = nullptr) const {
        for (u32 k = 0; k < parts_.size(); k++) {
            const part &p = parts_[k];
            std::vector<u8> now(p.bytes.size());
            mem_read(now.data(), p.start, static_cast<u32>(now.size()));
            for (u32 o = 0; o < now.size(); o++) {
                u32 a = p.start + o;
                u8 want = before && in_state(a) ? before->parts_[k].bytes[o] : p.bytes[o];
                if (now[o] != want)
                    return ::testing::AssertionFailure() << std::hex << "byte at " << a << " is "
                                                         << int(now[o]) << ", not " << int(want);
            }
        }
        return ::testing::AssertionSuccess();
    }

  private:
    struct part {
        u32 start;
        std::vector<u8> bytes;
    };
    std::vector<part> parts_;
};

// One random write into the image and the shadow; returns its range.
struct write_op {
    u32 addr, len;
    bool outside; // some byte lies outside the state
    bool bulk;
    // Whether byte b must carry the current generations. The host notes a single store by its
    // first byte, so one that starts just below the chip window leaves the window unstamped.
    bool tracked(u32 b) const {
        return bulk || addr - MEMW_BASE < MEMW_SIZE || addr + b - MEMW_BASE >= MEMW_SIZE;
    }
};
write_op random_write(std::mt19937 &rng, shadow &sh) {
    u32 k = rng() % sh.count();
    u32 size = sh.size(k);
    bool bulk = rng() % 5 == 0;
    u32 n = bulk ? 1 + rng() % (size < 1500 ? size : 1500) : (1u << (rng() % 3));
    u32 off;
    switch (rng() % 3) {
    case 0: off = rng() % (size - n + 1); break;
    case 1: off = ((rng() % (size / 256)) * 256 + 252 + rng() % 4) % (size - n + 1); break;
    default: { // around a region's edges
        u32 edge = rng() % 2 ? MARGIN : size - MARGIN;
        off = edge - 4 + rng() % 8;
        if (off > size - n) off = size - n;
    }
    }
    u32 a = sh.start(k) + off;
    u32 passed = rng() % 4 == 0 ? a | 0x20000000u : a;
    write_op op{a, n, false, bulk};
    for (u32 i = 0; i < n; i++)
        if (!in_state(a + i)) op.outside = true;
    if (!bulk) {
        u32 v = static_cast<u32>(rng());
        for (u32 i = 0; i < n; i++) sh.at(k, off + i) = static_cast<u8>(v >> (8 * (n - 1 - i)));
        if (n == 1) ss_w8(passed, static_cast<u8>(v));
        if (n == 2) ss_w16(passed, static_cast<u16>(v));
        if (n == 4) ss_w32(passed, v);
        return op;
    }
    switch (rng() % 3) {
    case 0: {
        std::vector<u8> b(n);
        for (u32 i = 0; i < n; i++) sh.at(k, off + i) = b[i] = static_cast<u8>(rng());
        ss_write(passed, b.data(), n);
        break;
    }
    case 1: {
        u8 v = static_cast<u8>(rng());
        for (u32 i = 0; i < n; i++) sh.at(k, off + i) = v;
        ss_fill(passed, v, n);
        break;
    }
    default: {
        u32 src_off = rng() % (size - n + 1);
        std::vector<u8> b(n);
        for (u32 i = 0; i < n; i++) b[i] = sh.at(k, src_off + i);
        for (u32 i = 0; i < n; i++) sh.at(k, off + i) = b[i];
        ss_copy(passed, sh.start(k) + src_off, n);
    }
    }
    return op;
}

TEST_F(SsFrames, TablesCutTheStateIntoChunksAndGroups) {
    const ss_chunk *ck = ss_trk_chunks();
    u32 ngr = 0;
    const ss_chunk_group *gr = ss_trk_groups(&ngr);
    EXPECT_EQ(ngr, 340u);
    const u32 firsts[SS_TRK_REGIONS] = {0, 3072, 3328, 5376, 5377, 5378, 5394};
    for (u32 r = 0; r < SS_TRK_REGIONS; r++) EXPECT_EQ(ss_trk_region_first(r), firsts[r]);
    u32 off = 0;
    for (u32 c = 0; c < SS_TRK_CHUNKS; c++) {
        EXPECT_EQ(ck[c].off, off);
        off += ck[c].len;
    }
    EXPECT_EQ(off, SS_TRK_BYTES);
    EXPECT_EQ(ck[5376].len, 32u);
    EXPECT_EQ(ck[5376].addr, 0x05D00000u);
    EXPECT_EQ(ck[5377].addr, 0x05E5FF00u);
    EXPECT_EQ(ck[3328].gw, &g_memw_chunk[0]);
    // Groups tile the chunks, each under one page word.
    u32 next = 0;
    for (u32 g = 0; g < ngr; g++) {
        EXPECT_EQ(gr[g].first, next);
        for (u32 c = gr[g].first; c < gr[g].first + gr[g].count; c++) EXPECT_EQ(ck[c].pw, gr[g].pw);
        next += gr[g].count;
    }
    EXPECT_EQ(next, SS_TRK_CHUNKS);
    EXPECT_EQ(gr[0].count, 16u);
    EXPECT_EQ(gr[339].count, 2u); // the BGE registers
}

TEST_F(SsFrames, RandomWritesAreTrackedAndASessionUndoesThem) {
    scramble(1);
    std::mt19937 rng(7);
    shadow sh;
    // Off: plain stores.
    for (int i = 0; i < 300; i++) random_write(rng, sh);
    ASSERT_TRUE(sh.matches());
    // Tracking: every written byte's words hold the generation.
    ss_trk_set_mode(1);
    for (int i = 0; i < 600; i++) {
        if (i % 40 == 0) ss_bump();
        write_op op = random_write(rng, sh);
        for (u32 b = 0; b < op.len; b++)
            ASSERT_TRUE(!op.tracked(b) || stamped_now(op.addr + b))
                << std::hex << op.addr << "+" << b;
    }
    ASSERT_TRUE(sh.matches());
    // A session: the same, and afterwards the state is as before it; what lies outside keeps
    // what the session wrote.
    shadow before;
    ss_frames_set_verify_for_test(1);
    u32 outside = 0;
    std::string log = test_stderr_of([&] {
        ss_session_begin();
        EXPECT_EQ(ss_replaying, 1);
        for (int i = 0; i < 2500; i++) {
            if (i % 40 == 0) ss_bump();
            write_op op = random_write(rng, sh);
            outside += op.outside;
            for (u32 b = 0; b < op.len; b++)
                ASSERT_TRUE(!op.tracked(b) || stamped_now(op.addr + b))
                    << std::hex << op.addr << "+" << b;
        }
        EXPECT_TRUE(sh.matches());
        ss_session_end();
    });
    EXPECT_EQ(ss_replaying, 0);
    EXPECT_EQ(g_ss_trk.mode, 1u);
    EXPECT_TRUE(sh.matches(&before));
    // Restored chunks count as written now.
    u32 nsaved = 0;
    const u32 *saved = ss_frames_saved_for_test(&nsaved);
    EXPECT_GT(nsaved, 100u);
    const ss_chunk *ck = ss_trk_chunks();
    for (u32 i = 0; i < nsaved; i++) EXPECT_TRUE(stamped_now(ck[saved[i]].addr)) << saved[i];
    // Writes outside the state are logged under verification, at most 40 lines.
    ASSERT_GT(outside, 40u);
    EXPECT_EQ(tu_count_of(log, "outside the stage's state"), 40u);
    EXPECT_EQ(tu_count_of(log, "\n"), 40u) << log;
}

TEST_F(SsFrames, AStoreAcrossAChunkEndSavesAndRestoresBoth) {
    ss_trk_set_mode(1);
    const u32 cases[] = {0x060400FEu, 0x002000FFu, 0x05C001FEu, 0x25C001FDu, 0x05F000FFu};
    for (u32 a : cases) {
        SCOPED_TRACE(a);
        mem_w32(a, 0x11223344u);
        ss_session_begin();
        ss_w32(a, 0xAABBCCDDu);
        ss_w32(a, 0x55667788u); // the same chunks again: saved once
        u32 n = 0;
        const u32 *saved = ss_frames_saved_for_test(&n);
        ASSERT_EQ(n, 2u);
        EXPECT_EQ(saved[0], chunk_of(a));
        EXPECT_EQ(saved[1], chunk_of(a + 3));
        ss_session_end();
        EXPECT_EQ(mem_r32(a), 0x11223344u);
    }
}

TEST_F(SsFrames, WritesOutsideTheStateSurviveASession) {
    ss_trk_set_mode(1);
    ss_frames_set_verify_for_test(1);
    // High work RAM below the stage image, the SPE registers past 32 bytes, low work RAM past
    // the course files, BGE VRAM below the rotation tables.
    const u32 outside[] = {0x0603FFFCu, 0x05D00020u, 0x00210000u, 0x05E5FEFCu};
    std::string log = test_stderr_of([&] {
        ss_session_begin();
        for (u32 a : outside) ss_w32(a, 0xC0FFEE00u | (a & 0xFF));
        ss_session_end();
    });
    for (u32 a : outside) EXPECT_EQ(mem_r32(a), 0xC0FFEE00u | (a & 0xFF)) << a;
    for (u32 a : outside) {
        char line[96];
        std::snprintf(line, sizeof line, "a replay writes %08X, outside the stage's state", a);
        EXPECT_EQ(tu_count_of(log, line), 1u) << log;
    }
    u32 n = 0;
    ss_frames_saved_for_test(&n);
    EXPECT_EQ(n, 0u);
}

TEST_F(SsFrames, AGenerationWrapInASessionKeepsSavesCountedOnce) {
    ss_trk_set_mode(1);
    scramble(3);
    ss_mirror_sync(ss_frames_mirror(0));
    ss_mirror_sync(ss_frames_mirror(1));
    const u32 a = 0x06050010u, b = 0x06060020u, c = 0x00200100u;
    const u32 va = mem_r32(a), va4 = mem_r32(a + 4), vb = mem_r32(b), vc = mem_r32(c);
    ss_frames_set_gen_for_test(0xFFFFFFFCu);
    u32 seq = g_memw_seq;
    ss_session_begin();
    ss_w32(a, 1);
    ss_w32(c, 2);
    ss_bump();
    ss_bump();
    EXPECT_EQ(g_ss_trk.gen, 0xFFFFFFFFu);
    ss_bump(); // wraps
    EXPECT_EQ(g_memw_seq, seq + 4);
    EXPECT_EQ(g_ss_trk.gen, 2u);
    EXPECT_EQ(g_ss_trk.sess_gen, 1u);
    EXPECT_EQ(g_ss_trk.ck0[(a - SS_IMAGE_START) >> 8], 1u);
    EXPECT_EQ(ss_frames_mirror(0)->valid, 0);
    EXPECT_EQ(ss_frames_mirror(1)->valid, 0);
    ss_w32(a + 4, 3); // saved already
    ss_w32(c + 4, 4);
    u32 n = 0;
    ss_frames_saved_for_test(&n);
    EXPECT_EQ(n, 2u);
    ss_w32(b, 5); // not saved yet
    ss_frames_saved_for_test(&n);
    EXPECT_EQ(n, 3u);
    ss_session_end();
    EXPECT_EQ(mem_r32(a), va);
    EXPECT_EQ(mem_r32(a + 4), va4);
    EXPECT_EQ(mem_r32(b), vb);
    EXPECT_EQ(mem_r32(c), vc);
    // Both mirrors are taken whole next: a write that escaped tracking is copied, unremarked.
    mem_w8(0x06090000u, static_cast<u8>(~mem_r8(0x06090000u)));
    std::string log = test_stderr_of([] {
        ss_mirror_sync(ss_frames_mirror(0));
        ss_mirror_sync(ss_frames_mirror(1));
    });
    EXPECT_EQ(log, "");
    EXPECT_TRUE(state_equals(ss_frames_mirror(0)->copy));
    EXPECT_TRUE(state_equals(ss_frames_mirror(1)->copy));
}

TEST_F(SsFrames, ASessionNumberWrapForgetsOldSaves) {
    ss_trk_set_mode(1);
    const u32 a = 0x06044444u;
    mem_w32(a, 0x01020304u);
    ss_frames_set_session_for_test(0);
    ss_session_begin(); // session 1 saves a's chunk
    ss_w32(a, 9);
    ss_session_end();
    ss_frames_set_session_for_test(0xFFFFFFFEu);
    ss_session_begin();
    ss_session_end();
    EXPECT_EQ(ss_frames_session_for_test(), 0xFFFFFFFFu);
    ss_session_begin(); // wraps to 1 again
    EXPECT_EQ(ss_frames_session_for_test(), 1u);
    ss_w32(a, 10);
    u32 n = 0;
    ss_frames_saved_for_test(&n);
    EXPECT_EQ(n, 1u);
    ss_session_end();
    EXPECT_EQ(mem_r32(a), 0x01020304u);
}

TEST_F(SsFrames, ALoadPutsBackExactlyTheChunkWrittenSinceTheSync) {
    // A work-RAM chunk, a course chunk and chip chunks (host generations), by alias too.
    const u32 cases[] = {0x06051234u, 0x0020F000u, 0x25C12340u, 0x05F00FFCu, 0x25F801F0u};
    scramble(5);
    ss_trk_set_mode(1);
    ss_mirror *m = ss_frames_mirror(0);
    for (u32 a : cases) {
        SCOPED_TRACE(a);
        ss_mirror_sync(m);
        u32 old = mem_r32(a);
        ss_w32(a, ~old);
        ss_session_begin();
        ss_session_load(m);
        u32 n = 0;
        const u32 *saved = ss_frames_saved_for_test(&n);
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(saved[0], chunk_of(a));
        EXPECT_TRUE(state_equals(m->copy));
        EXPECT_EQ(mem_r32(a), old);
        ss_session_end();
        EXPECT_EQ(mem_r32(a), ~old);
    }
}

TEST_F(SsFrames, AnUntrackedWriteIsFoundByAWholeCheckAndEverythingIsWholeAfter) {
    scramble(9);
    ss_trk_set_mode(1);
    ss_mirror *m = ss_frames_mirror(1);
    ss_mirror_sync(m);
    ss_mirror_sync(m);
    mem_w8(0x06070005u, static_cast<u8>(~mem_r8(0x06070005u))); // behind the tracking's back
    std::string log = test_stderr_of([&] { ss_mirror_sync(m); });
    EXPECT_EQ(log, "special stage: a write at 06070000 was not tracked: the state's copies are "
                   "taken whole\n");
    EXPECT_TRUE(state_equals(m->copy));
    mem_w8(0x00201000u, 0x5A);
    log = test_stderr_of([&] { ss_mirror_sync(m); });
    EXPECT_EQ(log, "");
    EXPECT_TRUE(state_equals(m->copy));
    // A load moves the whole state too.
    ss_session_begin();
    ss_session_load(m);
    u32 n = 0;
    ss_frames_saved_for_test(&n);
    EXPECT_EQ(n, SS_TRK_CHUNKS);
    ss_session_end();
}

TEST_F(SsFrames, AnUntrackedWriteIsFoundLaterByTheTurnOfItsGroup) {
    scramble(11);
    ss_trk_set_mode(1);
    ss_mirror *m = ss_frames_mirror(0);
    for (int i = 0; i < 9; i++) ss_mirror_sync(m); // the first is whole, then 8 whole checks
    mem_w16(0x060A0010u, static_cast<u16>(~mem_r16(0x060A0010u)));
    std::string log;
    int syncs = 0;
    while (log.empty() && syncs < 200) {
        log = test_stderr_of([&] { ss_mirror_sync(m); });
        syncs++;
    }
    EXPECT_LE(syncs, 170); // 340 groups, two a turn
    EXPECT_EQ(tu_count_of(log, "a write at 060A0000 was not tracked"), 1u) << log;
    EXPECT_TRUE(state_equals(m->copy));
}

TEST_F(SsFrames, AChangeOfTheHostWrapCountTakesTheStateWhole) {
    scramble(13);
    ss_trk_set_mode(1);
    ss_mirror *m = ss_frames_mirror(0);
    ss_mirror_sync(m);
    mem_w8(0x06041000u, static_cast<u8>(~mem_r8(0x06041000u)));
    g_memw_wraps++;
    std::string log = test_stderr_of([&] { ss_mirror_sync(m); });
    EXPECT_EQ(log, "");
    EXPECT_TRUE(state_equals(m->copy));
}

TEST_F(SsFrames, VerificationReportsAReplayThatLeavesTheStateChanged) {
    ss_trk_set_mode(1);
    ss_frames_set_verify_for_test(1);
    std::string log = test_stderr_of([] {
        ss_session_begin();
        mem_w8(0x06080000u, 0x77); // untracked: nothing saves it
        mem_w8(0x06090100u, 0x77);
        ss_session_end();
    });
    EXPECT_NE(log.find(": the live state after a replay: 2 chunks differ (first at 06080000)"),
              std::string::npos)
        << log;
}

} // namespace
