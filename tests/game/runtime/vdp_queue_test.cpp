// The video-transfer requests and their per-frame budget (a table of cases and random request
// streams against a slow model of the table), the bytes of a queue entry and what the writer
// leaves in the register cells, the flush into the VRAM image, staging plus one vertical blank
// against the flush, the refusals at the ends of the queue and the staging area, and the
// immediate transfer's source window.
#include "game/runtime/runtime.h"

#include "game/records/clists.h"
#include "game/records/gvars.h"
#include "game/program/program_restore.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/regs.h"
#include "host/xlat.h"

#include "tests/game/port_answers.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The routines under test take their arguments from fixed memory cells rather than parameters. The
// queue writer also changes these cells: afterwards this one holds the source shifted right by
// one, so it has to be stored again before each call.
constexpr u32 CELL_SOURCE = 0x06097990u;
// The queue writer leaves 14 here when it has stored an entry and 0 when it has refused one.
constexpr u32 SCRATCH_WORD = 0x06097996u;
// Address of a byte whose bit 7 is cleared once the request is queued; 0 stands for no flag.
constexpr u32 CELL_FLAG = 0x060A8078u;
// Address at which the writer stores its next entry; it moves on by 14 with each entry accepted
// and stays put on a refusal.
constexpr u32 CELL_QUEUE = 0x060A808Cu;
constexpr u32 CELL_KEPT = 0x060A809Cu;
// Holds the destination before a queue write and the finished 32-bit command after it, the same
// four bytes that end the entry.
constexpr u32 CELL_DEST = 0x060A80A8u;
// A destination a lands at byte offset 2a from here, so 0x0100 is checked at IMAGE + 0x200.
constexpr u32 IMAGE = 0x25C10000u; // vram_image_base
constexpr u32 ART = 0x00200000u;   // low work RAM, where the art lives
constexpr u32 GAME_STACK = 0x060A0000u;

class VdpQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        ASSERT_EQ(init_data_restore(), 1);
        xlat_reset_for_test();
        v3d_warn_reset();
        port_answers_reset();
        G_Kor_InitBufferPtrs();
        G_InitVDPRamCode();
        gv_wr(GV_vram_image_base, IMAGE);
        reg_set_l(REG_CELLS_SP, GAME_STACK);
        // The multiplier is odd and the product wraps modulo 2^32, so no two words of this 256 KB
        // pattern are equal. A copy from a wrong word offset therefore cannot match by chance.
        for (u32 i = 0; i < 0x40000; i += 4) mem_w32(ART + i, i * 2654435761u + 12345);
    }
    void TearDown() override {
        port_calls_reset_for_test();
        xlat_reset_for_test();
    }
};

// Files one request in the table; nothing reaches the queue until G_DMA_ProcessRequests runs. The
// destination is stored as a full long, which also clears whatever command the cell held before.
void request(u32 source, u16 words, u16 dest, u32 flag = 0) {
    reg_set_l(CELL_SOURCE, source);
    reg_set_w(0x06097994u, words);
    reg_set_l(CELL_DEST, dest);
    reg_set_l(CELL_FLAG, flag);
    G_DMA_Request();
}

// One queue entry read back from its bytes.
struct entry {
    // The source is a byte address with bit 0 clear. The destination is the value before doubling,
    // and each unit of length moves four bytes.
    u32 words, source, vram;
    bool operator==(const entry &) const = default;
};

// The values sit in the odd bytes of the first ten, low part first. For source 0x0023456A the
// entry holds the halved address 0x11A2B5 as B5, A2, 11, and the shifts by 1, 9 and 17 undo the
// halving. The destination's low 14 bits come from bytes 10 and 11, its top two from byte 13: 40
// 00 00 83 gives 3 << 14, which is 0xC000.
entry decode(u32 at) {
    u8 b[14];
    mem_read(b, at, 14);
    return {u32(b[3]) << 8 | b[1], u32(b[9]) << 17 | u32(b[7]) << 9 | u32(b[5]) << 1,
            ((u32(b[10]) << 8 | b[11]) & 0x3FFF) | (b[13] & 3u) << 14};
}

// A frame's requests drained as the frame step does: the counters cleared, words already
// queued (the player's art) added; the entries queued.
std::vector<entry> drain_frame(u16 already, bool unlimited) {
    // Only the queue is emptied here, not the request table, so requests held back in one call are
    // still pending in the next. That is what lets a test follow a request over several frames.
    mem_w32(GT_vdp_dma_queue.addr, 0);
    gv_wr(GV_vdp_queue_offset, 0);
    gv_wr(GV_dma_words_queued, already);
    gv_wr(GV_dma_unlimited, unlimited ? 1 : 0);
    G_DMA_ProcessRequests();
    std::vector<entry> out;
    // The drain leaves its end position as a byte offset, so stepping by 14 visits each entry
    // queued in this frame.
    for (u32 o = 0; o < gv_rd(GV_vdp_queue_offset); o += 14)
        out.push_back(decode(GT_vdp_dma_queue.addr + o));
    return out;
}

std::vector<u32> lengths(const std::vector<entry> &v) {
    std::vector<u32> out;
    for (const entry &e : v) out.push_back(e.words);
    return out;
}

// Each row files its requests once and then drains several frames in a row without filing more.
// Only the lengths are compared, so rows where order or identity matters give their requests
// different lengths.
TEST_F(VdpQueue, RequestsWaitForTheFramesBudget) {
    struct req {
        u32 source;
        u16 words, dest;
    };
    struct row {
        const char *what;
        // Pairs of slot number and destination, with the length left at 0. With slot 2 holding
        // 0x3000, the requests 11, 33, 22 go to slots 0, 2 and 1, and the drain in slot order
        // gives 11, 22, 33.
        std::vector<std::pair<u32, u16>> stale; // free entries with an old destination
        std::vector<req> requests;
        std::vector<u16> already; // words queued before, per frame (missing: 0)
        bool unlimited;
        // An empty list is a frame that queues nothing; placed last, it shows that no request was
        // left behind or sent twice.
        std::vector<std::vector<u32>> frames; // lengths queued, per frame
    } rows[] = {
        {"same destination: the second overwrites the first",
         {},
         {{ART, 100, 0x1000}, {ART + 0x400, 50, 0x1000}},
         {},
         false,
         {{50}, {}}},
        {"a stale free entry of that destination is taken before an earlier free one",
         {{2, 0x3000}},
         {{ART, 11, 0x1000}, {ART, 33, 0x3000}, {ART, 22, 0x2000}},
         {},
         false,
         {{11, 22, 33}}},
        {"length 0 cancels the pending entry",
         {},
         {{ART, 100, 0x1000}, {ART, 0, 0x1000}},
         {},
         false,
         {{}}},
        {"length 0 for a new destination files nothing", {}, {{ART, 0, 0x1000}}, {}, false, {{}}},
        {"three of 1000: two now, one next frame",
         {},
         {{ART, 1000, 0x1000}, {ART, 1000, 0x2000}, {ART, 1000, 0x3000}},
         {},
         false,
         {{1000, 1000}, {1000}, {}}},
        {"1500 already queued: 800 waits, 700 goes",
         {},
         {{ART, 800, 0x1000}, {ART, 700, 0x2000}},
         {1500},
         false,
         {{700}, {800}}},
        {"exactly the budget goes", {}, {{ART, 2250, 0x1000}}, {}, false, {{2250}}},
        {"one word past the budget waits",
         {},
         {{ART, 1, 0x1000}},
         {2250, 2250},
         false,
         {{}, {}, {1}}},
        {"unlimited: sixteen of 2000 at once",
         {},
         [] {
             std::vector<req> v;
             // The sum is 16 * 2000 = 32000, which still fits a signed 16-bit total, so this row
             // passes without any wrap.
             for (u16 k = 0; k < 16; k++) v.push_back({ART, 2000, u16(0x400 * k)});
             return v;
         }(),
         {},
         true,
         {std::vector<u32>(16, 2000)}},
        {"unlimited: a sum past 32767 wraps and passes",
         {},
         {{ART, 1000, 0x1000}},
         {32000},
         true,
         {{1000}}},
        {"the 17th distinct destination is dropped",
         {},
         [] {
             std::vector<req> v;
             // Lengths 1 to 17 name the requests. The first sixteen add up to 136, far below the
             // budget, so a missing 17 can only come from the full table.
             for (u16 k = 0; k < 17; k++) v.push_back({ART, u16(k + 1), u16(0x100 * k)});
             return v;
         }(),
         {},
         false,
         {[] {
              std::vector<u32> v;
              for (u32 k = 1; k <= 16; k++) v.push_back(k);
              return v;
          }(),
          {}}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Sixteen entries of 12 bytes. Without this, a request or destination left by the previous
        // row would change which slot is chosen.
        mem_fill(GT_dma_request_table.addr, 0, 192);
        // The destination is the word at offset 6 of an entry; its length is the word at offset 0.
        for (auto [k, d] : r.stale) mem_w16(GT_dma_request_table.addr + 12 * k + 6, d);
        for (const req &q : r.requests) request(q.source, q.words, q.dest);
        for (size_t f = 0; f < r.frames.size(); f++) {
            SCOPED_TRACE("frame " + std::to_string(f));
            const u16 already = f < r.already.size() ? r.already[f] : 0;
            EXPECT_EQ(lengths(drain_frame(already, r.unlimited)), r.frames[f]);
        }
    }
}

TEST_F(VdpQueue, AQueuedRequestClearsBit7OfItsFlagOnly) {
    constexpr u32 FLAG = 0x060F0000u;
    mem_w8(FLAG, 0x80);
    mem_w8(FLAG + 1, 0xFF);
    // Address 0 gets bit 7 set as well, so that treating the "no flag" value as a real address
    // would show up as a cleared byte.
    mem_w8(0, 0x80);
    request(ART, 10, 0x1000, FLAG);
    request(ART, 3000, 0x2000, FLAG + 1); // over the budget: waits
    request(ART, 10, 0x3000, 0);
    drain_frame(0, false);
    EXPECT_EQ(mem_r8(FLAG), 0x00);
    EXPECT_EQ(mem_r8(FLAG + 1), 0xFF);
    EXPECT_EQ(mem_r8(0), 0x80);
}

// The table and budget as the rules state them, kept on the host.
struct model {
    struct slot {
        u16 len = 0, dest = 0;
        u32 src = 0, flag = 0;
    } t[16];
    // A slot with the same destination wins even if it is free, otherwise the lowest free slot is
    // taken, and with neither the request is lost. Length 0 goes the same way: it empties a
    // matching slot, or leaves a free one free.
    void request(u32 src, u16 len, u16 dest, u32 flag) {
        int at = -1;
        for (int k = 0; k < 16 && at < 0; k++)
            if (t[k].dest == dest) at = k;
        for (int k = 0; k < 16 && at < 0; k++)
            if (t[k].len == 0) at = k;
        if (at >= 0) t[at] = {len, dest, src, flag};
    }
    std::vector<entry> frame(u16 already, bool unlimited, std::vector<u32> *flags) {
        const int budget = unlimited ? 32766 : 2250;
        // The total is kept in signed 16 bits on purpose. From 32000, adding 1000 gives 33000,
        // which wraps to -32536 and so passes even the unlimited bound of 32766.
        s16 total = s16(already);
        std::vector<entry> out;
        for (slot &s : t) {
            if (!s.len) continue;
            const s16 sum = s16(total + s.len);
            // A refusal skips this slot only, and later ones may still fit: from 1500, a request
            // for 800 would make 2300 and waits, while one for 700 makes 2200 and goes.
            if (sum > budget) continue;
            out.push_back({s.len, s.src & 0x01FFFFFEu, s.dest});
            if (s.flag) flags->push_back(s.flag);
            total = sum;
            // Only the length is cleared. The destination stays in the slot, so the next request
            // for it returns to the same place and keeps its position in the drain order.
            s.len = 0;
        }
        return out;
    }
};

TEST_F(VdpQueue, RandomRequestStreamsMatchTheRules) {
    constexpr u32 FLAGS = 0x060F0000u;
    // The fixed seed makes a failing frame repeatable. The model and the table both start zeroed
    // and receive the same requests, so their slots must agree throughout.
    std::mt19937 rng(29);
    model m;
    mem_fill(GT_dma_request_table.addr, 0, 192);
    mem_fill(FLAGS, 0xFF, 64);
    for (int frame = 0; frame < 600; frame++) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const int n = int(rng() % 9);
        for (int k = 0; k < n; k++) {
            const u32 src = ART + (rng() % 0x10000) * 2;
            // One request in eight is a cancel. Most others stay within 900, but some reach 2600,
            // which is more than a whole limited frame and so has to wait for an unlimited one or
            // for a wrapped total.
            const u16 len = rng() % 8 == 0 ? 0 : u16(1 + rng() % (rng() % 4 ? 900 : 2600));
            // There are 24 possible destinations for 16 slots, so the stream produces overwrites
            // as well as requests dropped by a full table.
            const u16 dest = u16((rng() % 24) * 0x800);
            const u32 flag = rng() % 3 ? FLAGS + rng() % 64 : 0;
            m.request(src, len, dest, flag);
            request(src, len, dest, flag);
        }
        const u16 already = rng() % 4 ? 0 : u16(rng() % 2400);
        const bool unlimited = rng() % 10 == 0;
        std::vector<u32> want_flags;
        const std::vector<entry> want = m.frame(already, unlimited, &want_flags);
        // The flags are set again before each drain, so a cleared bit belongs to this frame alone.
        // Several requests may share one byte; clearing it twice still gives 0x7F.
        mem_fill(FLAGS, 0xFF, 64);
        ASSERT_EQ(drain_frame(already, unlimited), want);
        u32 words = already;
        for (const entry &e : want) words += e.words;
        EXPECT_EQ(gv_rd(GV_dma_words_queued), u16(words));
        for (u32 i = 0; i < 64; i++) {
            bool cleared = false;
            for (u32 f : want_flags) cleared |= f == FLAGS + i;
            ASSERT_EQ(mem_r8(FLAGS + i), cleared ? 0x7F : 0xFF) << "flag byte " << i;
        }
        for (int k = 0; k < 16; k++)
            ASSERT_EQ(mem_r16(GT_dma_request_table.addr + 12 * k), m.t[k].len) << "entry " << k;
    }
}

// Queues one entry at the cell's address through the writer itself.
void queue(u32 source, u16 words, u32 dest) {
    reg_set_l(CELL_SOURCE, source);
    reg_set_w(0x06097994u, words);
    reg_set_l(CELL_DEST, dest);
    G_QueueDMA();
}

TEST_F(VdpQueue, EntryBytesAndTheCellsTheWriterLeaves) {
    struct row {
        u32 source, dest;
        u16 words;
        std::vector<u8> bytes; // empty: only the round trip is checked
    } rows[] = {
        {0x00200000,
         0xC000,
         256,
         {0x94, 0x00, 0x00, 0x01, 0x95, 0x00, 0x96, 0x00, 0x97, 0x10, 0x40, 0x00, 0x00, 0x83}},
        {0x0023456A,
         0x3FFE,
         0x1234,
         {0x94, 0x34, 0x00, 0x12, 0x95, 0xB5, 0x96, 0xA2, 0x97, 0x11, 0x7F, 0xFE, 0x00, 0x80}},
        {0x00200001, 0x0001, 1, {}},      // an odd source loses bit 0
        {0x06012344, 0xFFFE, 0x7FFF, {}}, // above 0x01FFFFFF the high bits are lost
        {0x01FFFFFE, 0x8000, 2, {}},
    };
    u32 w = GT_vdp_dma_queue.addr;
    reg_set_l(CELL_QUEUE, w);
    for (const row &r : rows) {
        SCOPED_TRACE(r.source);
        const u16 before = gv_rd(GV_dma_words_queued);
        // A marker value, stored afresh for each row, to show that the writer gives this cell back
        // unchanged.
        reg_set_l(CELL_KEPT, 0xCAFEF00Du);
        queue(r.source, r.words, r.dest);
        if (!r.bytes.empty()) {
            std::vector<u8> got(14);
            mem_read(got.data(), w, 14);
            EXPECT_EQ(got, r.bytes);
        }
        EXPECT_EQ(decode(w), (entry{r.words, r.source & 0x01FFFFFEu, r.dest & 0xFFFF}));
        EXPECT_EQ(mem_r16(SCRATCH_WORD), 14);
        EXPECT_EQ(reg_l(CELL_QUEUE), w + 14);
        EXPECT_EQ(reg_l(CELL_SOURCE), r.source >> 1);
        EXPECT_EQ(reg_l(CELL_DEST), mem_r32(w + 10));
        EXPECT_EQ(reg_l(CELL_KEPT), 0xCAFEF00Du);
        EXPECT_EQ(reg_l(REG_CELLS_SP), GAME_STACK);
        EXPECT_EQ(gv_rd(GV_dma_words_queued), u16(before + r.words));
        w += 14;
    }
    // Callers store only the destination word: the command an earlier entry left in the
    // cell's high word does not reach the next entry.
    reg_set_l(CELL_DEST, 0x40000083u);
    // The cell now holds 0x40001234, with half of the old command still above the new destination.
    reg_set_w(CELL_DEST, 0x1234);
    reg_set_l(CELL_SOURCE, ART);
    reg_set_w(0x06097994u, 8);
    G_QueueDMA();
    EXPECT_EQ(decode(w), (entry{8, ART, 0x1234}));
    // The command is built from 0x1234 alone: 0x4000 is added to its low 14 bits to give 0x5234,
    // and its top two bits, both zero here, leave 0x0080 in the low half.
    EXPECT_EQ(mem_r32(w + 10), 0x52340080u);
}

// The VRAM image's bytes.
std::vector<u8> image(u32 n = 0x20000) {
    std::vector<u8> v(n);
    mem_read(v.data(), IMAGE, n);
    return v;
}

// Random entries ended by the end word; their list.
std::vector<entry> random_queue(std::mt19937 &rng, u32 n, u32 max_words) {
    // The first entry has a fixed length and draws no random number for it, so two generators in
    // the same state produce the same queue only if n and max_words are equal too. Destinations
    // stay below 0x7000, which keeps the longest transfer used here inside the 0x20000 bytes that
    // image() reads.
    std::vector<entry> v;
    reg_set_l(CELL_QUEUE, GT_vdp_dma_queue.addr);
    for (u32 k = 0; k < n; k++) {
        const u16 words = u16(k == 0 ? 256 : 1 + rng() % max_words);
        const u32 src = ART + (rng() % 0x8000) * 2;
        const u16 dest = u16((rng() % 0x7000) & ~1u);
        queue(src, words, dest);
        v.push_back({words, src, dest});
    }
    // A zero word where the next entry would begin ends the queue; the flush and the staging would
    // otherwise have no mark to stop at.
    mem_w16(reg_l(CELL_QUEUE), 0);
    return v;
}

TEST_F(VdpQueue, FlushLandsEachEntryInTheImageInOrder) {
    std::mt19937 rng(5);
    const std::vector<entry> q = random_queue(rng, 40, 600);
    // The rule: 4L bytes from the source to the image + 2a, one after another.
    std::vector<u8> want = image();
    // The entries are applied in queue order because their destinations may overlap, and then the
    // later one must win.
    for (const entry &e : q)
        for (u32 i = 0; i < 4 * e.words; i++)
            if (2 * e.vram + i < want.size()) want[2 * e.vram + i] = mem_r8(e.source + i);
    G_Kor_FlushVDPQueue();
    EXPECT_EQ(image(), want);
    EXPECT_EQ(mem_r32(GT_vdp_dma_queue.addr), 0u);
    // The queue is empty now: a second flush changes nothing.
    mem_fill(IMAGE, 0, 0x20000);
    G_Kor_FlushVDPQueue();
    EXPECT_EQ(image(), std::vector<u8>(0x20000, 0));
}

TEST_F(VdpQueue, StagingPlusOneBlankGivesTheFlushedImage) {
    gv_wr(GV_spe_vram, 0x25C00000u);
    gv_wr(GV_spe_cmd_count, 2);
    gv_wr(GV_plane_strip_row, -1);
    gv_wr(GV_plane_strip_col, -1);
    for (u32 seed = 1; seed <= 20; seed++) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const u32 n = 1 + rng() % 60;
        mem_fill(IMAGE, 0, 0x20000);
        random_queue(rng, n, 300);
        G_Kor_FlushVDPQueue();
        const std::vector<u8> flushed = image();

        std::mt19937 again(seed);
        // The first number of this seed was spent on n above. Dropping it here brings the
        // generator to the same point, so the second queue equals the first entry for entry.
        again();
        mem_fill(IMAGE, 0, 0x20000);
        random_queue(again, n, 300);
        // Staging empties the queue and lists the transfers, but the image changes only in the
        // vertical blank that follows.
        G_Kor_StageVDPQueue();
        EXPECT_EQ(gv_rd(GV_vdp_transfer_count), n);
        EXPECT_EQ(mem_r32(GT_vdp_dma_queue.addr), 0u);
        EXPECT_EQ(image(), std::vector<u8>(0x20000, 0)) << "staging itself writes nothing";
        gv_wr(GV_vblank_hold, 0);
        G_Sys_VBlankIn();
        EXPECT_EQ(image(), flushed);
    }
}

TEST_F(VdpQueue, TheQueueRefusesItsEntry373AndKeepsTheRequest) {
    std::vector<u8> table(192);
    reg_set_l(CELL_QUEUE, GT_vdp_dma_queue.addr);
    for (u32 k = 0; k < 372; k++) {
        queue(ART, 1, 0x100);
        ASSERT_EQ(mem_r16(SCRATCH_WORD), 14);
        // The error value appears with the 81st entry, long before the queue is full, and the
        // entries after it are still accepted up to the 372nd.
        ASSERT_EQ(gv_rd(GV_queue_error), k < 80 ? 0 : 7) << "entry " << k;
    }
    // One request is left pending so that the refused write can be shown to leave the table
    // untouched, and so that the drain below has something to queue.
    request(ART, 5, 0x2000);
    mem_read(table.data(), GT_dma_request_table.addr, 192);
    const std::string err = test_stderr_of([] { queue(ART, 1, 0x100); });
    EXPECT_NE(err.find("vdp_dma_queue"), std::string::npos);
    EXPECT_EQ(mem_r16(SCRATCH_WORD), 0);
    EXPECT_EQ(reg_l(CELL_QUEUE), GT_vdp_dma_queue.addr + 372 * 14);
    std::vector<u8> after(192);
    mem_read(after.data(), GT_dma_request_table.addr, 192);
    EXPECT_EQ(after, table);

    // The frame's drain with a full queue: the request stays pending, nothing moves.
    gv_wr(GV_vdp_queue_offset, 372 * 14);
    const u16 words = gv_rd(GV_dma_words_queued);
    // Lifts the budget, so that only the full queue can hold the request back.
    gv_wr(GV_dma_unlimited, 1);
    G_DMA_ProcessRequests();
    EXPECT_EQ(gv_rd(GV_vdp_queue_offset), 372 * 14);
    EXPECT_EQ(mem_r16(GT_dma_request_table.addr), 5);
    EXPECT_EQ(gv_rd(GV_dma_words_queued), words);
}

// When a transfer cannot be listed, staging warns and copies it to the image at once. No vertical
// blank runs in this test, so the bytes found at the destination can only come from that copy.
TEST_F(VdpQueue, StagingCopiesWhatCannotBeListedAtOnce) {
    struct row {
        const char *what;
        u32 before;       // transfers staged first
        u16 words_before; // words of each
        u16 words;        // the transfer that cannot be listed
    } rows[] = {
        {"16384 words do not fit a 16-bit byte count", 0, 0, 16384},
        {"the 256th transfer", 255, 1, 4},
        {"past the end of the staging area", 10, 4095, 100}, // 40 bytes left
    };
    // The three limits in numbers: 16384 * 4 is 65536, one more than 16 bits hold; 255 transfers
    // are listed and the next is not; ten transfers of 16380 bytes leave 40 bytes, too few for the
    // 400 of the last.
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        v3d_warn_reset();
        mem_fill(IMAGE, 0, 0x40000);
        // Known values for both plane map sources, so that a direct copy which changed them
        // without putting them back would be noticed.
        mem_w32(gt_at(GT_plane_map_src, 0), 0x00240000u);
        mem_w32(gt_at(GT_plane_map_src, 1), 0x00250000u);
        reg_set_l(CELL_QUEUE, GT_vdp_dma_queue.addr);
        for (u32 k = 0; k < r.before; k++) queue(ART, r.words_before, 0x7000);
        queue(ART + 0x100, r.words, 0x0040);
        mem_w16(reg_l(CELL_QUEUE), 0);
        const std::string err = test_stderr_of([] { G_Kor_StageVDPQueue(); });
        EXPECT_NE(err.find("warning"), std::string::npos);
        EXPECT_EQ(gv_rd(GV_vdp_transfer_count), r.before);
        // The step of 509 is one more than a multiple of four, so the samples fall on each byte
        // position of a word in turn without reading the whole transfer.
        for (u32 i = 0; i < 4u * r.words; i += 509)
            ASSERT_EQ(mem_r8(IMAGE + 0x80 + i), mem_r8(ART + 0x100 + i)) << "byte " << i;
        EXPECT_EQ(mem_r8(IMAGE + 0x80 + 4u * r.words), 0);
        EXPECT_EQ(gv_rd(GV_vram_image_base), IMAGE);
        EXPECT_EQ(mem_r32(gt_at(GT_plane_map_src, 0)), 0x00240000u);
        EXPECT_EQ(mem_r32(gt_at(GT_plane_map_src, 1)), 0x00250000u);
    }
}

// The rows sit on the edges: sources 0x00200001 and 0x002EFFFF copy while 0x00200000 and
// 0x002F0000 do not, and a length must be from 1 to 0x7FFF. Unlike a queue entry, an odd source
// keeps its bit 0 here.
TEST_F(VdpQueue, ImmediateTransferTakesLowWorkRamAfterItsFirstByte) {
    struct row {
        u32 source;
        u16 words;
        bool copies;
    } rows[] = {
        {0x00200000, 16, false},     {0x00200001, 16, true},  {0x002EFFFF, 16, true},
        {0x002F0000, 16, false},     {0x06000000, 16, false}, {0x00200100, 0x8000, false},
        {0x00200100, 0xFFFF, false}, {0x00200100, 0, false},  {0x00200100, 0x7FFF, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.source);
        // The filler shows both that a refused transfer wrote nothing and that an accepted one
        // stayed between its first and last byte.
        mem_fill(IMAGE, 0xEE, 0x40000);
        // The first source byte becomes 1, which differs from the filler, so a copy that started
        // one byte off would be seen.
        for (u32 i = 0; i < 64; i++) mem_w8(r.source + i, u8(i + 1));
        reg_set_l(CELL_SOURCE, r.source);
        reg_set_w(0x06097994u, r.words);
        reg_set_l(CELL_DEST, 0x0100);
        G_DMA_Transfer();
        EXPECT_EQ(mem_r8(IMAGE + 0x200), r.copies ? 1 : 0xEE);
        EXPECT_EQ(mem_r8(IMAGE + 0x1FF), 0xEE);
        if (r.copies) {
            const u32 bytes = 4u * r.words;
            EXPECT_EQ(mem_r8(IMAGE + 0x200 + bytes - 1), mem_r8(r.source + bytes - 1));
            EXPECT_EQ(mem_r8(IMAGE + 0x200 + bytes), 0xEE);
        }
    }
}

TEST_F(VdpQueue, DecompressDispatchClearsItsModeAndFlagsAnEmptyResult) {
    // The scratch word is set before the call and decides the error: 0 with a nonzero mode gives
    // 4, any other value gives none. Mode 0 reports nothing even when the word is 0.
    struct row {
        u16 mode, scratch, error;
    } rows[] = {{0, 0, 0}, {1, 0, 4}, {3, 5, 0}, {7, 0, 4}, {2, 9, 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.mode);
        gv_wr(GV_queue_error, 0);
        gv_wr(GV_decompress_mode, r.mode);
        mem_w32(gt_at(GT_decompress_ptrs, 0), 0x11111111u);
        // The second pointer differs from the first, so the check on CELL_KEPT also proves which
        // of the two was loaded.
        mem_w32(gt_at(GT_decompress_ptrs, 1), 0x22222222u);
        reg_set_l(CELL_KEPT, 0);
        mem_w16(SCRATCH_WORD, r.scratch);
        G_Decompress_Dispatch();
        EXPECT_EQ(gv_rd(GV_decompress_mode), 0);
        EXPECT_EQ(gv_rd(GV_queue_error), r.error);
        // With mode 0 the cell keeps the 0 stored above, which shows that the dispatch did not
        // load a pointer at all.
        EXPECT_EQ(reg_l(CELL_KEPT), r.mode ? 0x11111111u : 0u);
    }
}

} // namespace
