// The special stage's sound queue: each routine's ring entry byte for byte over an entry that
// held other bytes, the full ring, the flush in queueing order with its trace line, and the
// driver's start sequence.
#include "special/ss_frames.h"
#include "special/ss_runner.h"
#include "special/ss_sound.h"

#include "host/mem.h"
#include "sound/sound.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The ring holds 32 entries of 16 bytes. A command is written at HEAD, which then steps on modulo
// 32, and a flush sends from TAIL until the two meet. Equal indices mean an empty ring, so at most
// 31 entries can wait.
constexpr u32 RING = 0x060F6B90u;
constexpr u32 HEAD = 0x060FFC1Cu;
constexpr u32 TAIL = 0x060FFC1Du;

typedef std::array<u8, 16> bytes16;

// Kept at file scope because the tap receives only the command and has no argument for a test's
// own state. SetUp empties it for each test.
std::vector<bytes16> s_sent;
void tap(const snd_cmd *c) {
    bytes16 b;
    std::memcpy(b.data(), c, 16);
    s_sent.push_back(b);
}

bytes16 entry(u32 i) {
    bytes16 b;
    mem_read(b.data(), RING + 16 * i, 16);
    return b;
}

// Bytes not listed stay zero, so comparing a whole entry with this also proves that the routine
// cleared the stale bytes behind its arguments.
bytes16 cmd(std::initializer_list<u8> head) {
    bytes16 b{};
    std::copy(head.begin(), head.end(), b.begin());
    return b;
}

class SsSound : public sound_fixture {
  protected:
    void SetUp() override {
        sound_fixture::SetUp();
        ss_frames_reset_for_test();
        sound_set_command_tap_for_test(tap);
        s_sent.clear();
        ss_trace = 0;
    }
    // The tap comes off before the base fixture shuts down, so nothing sent after this point is
    // recorded.
    void TearDown() override {
        sound_set_command_tap_for_test(nullptr);
        ss_trace = 0;
        sound_fixture::TearDown();
    }
    static void ring_at(u8 head, u8 tail) {
        mem_w8(HEAD, head);
        mem_w8(TAIL, tail);
    }
    // Every entry filled with what another command might have left.
    static void stale_ring(void) { mem_fill(RING, 0xAA, 32 * 16); }
};

TEST_F(SsSound, EachRoutineWritesItsWholeEntry) {
    struct c {
        const char *what;
        std::function<void()> call;
        bytes16 want;
    };
    // Byte 1 is zero in each expected entry and arguments start at byte 2. Byte arguments keep
    // their low eight bits: 0x103 becomes 03, 0x1FF becomes FF and -1 becomes FF. The detune value
    // is a big-endian word at bytes 4 and 5, so -2 becomes FF FE.
    const c cases[] = {
        {"start", [] { ss_Snd_StartSeq(3, 0, 2); }, cmd({0x01, 0, 0x03, 0x00, 0x02, 0x00})},
        {"start, low bytes", [] { ss_Snd_StartSeq(0x103, 0x1FF, -1); },
         cmd({0x01, 0, 0x03, 0xFF, 0xFF, 0x00})},
        {"stop", [] { ss_Snd_StopSeq(5); }, cmd({0x02, 0, 0x05})},
        {"volume", [] { ss_Snd_SeqVolume(1, 0x7F, 9); }, cmd({0x05, 0, 0x01, 0x7F, 0x09})},
        {"all off", [] { ss_Snd_StopAllSeqs(); }, cmd({0x06})},
        {"midi", [] { ss_Snd_QueueMidiDirect(0x91, 0x22, 0x33, 0x44); },
         cmd({0x09, 0, 0x91, 0x22, 0x33, 0x44})},
        {"detune", [] { ss_Snd_QueueCmd16(2, 0x1234); }, cmd({0x16, 0, 0x02, 0x00, 0x12, 0x34})},
        {"detune, negative", [] { ss_Snd_QueueCmd16(1, -2); },
         cmd({0x16, 0, 0x01, 0x00, 0xFF, 0xFE})},
        {"level", [] { ss_Snd_QueueCmd18(4, 0x60); }, cmd({0x18, 0, 0x04, 0x60})},
        {"mixer", [] { ss_Snd_ChangeMixer(0, 1); }, cmd({0x87, 0, 0x00, 0x01})},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(k.what);
        stale_ring();
        ring_at(9, 9);
        k.call();
        EXPECT_EQ(entry(9), k.want);
        // The neighbour keeps its stale bytes, so a routine writes no further than its own 16
        // bytes.
        EXPECT_EQ(entry(10), cmd({0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
                                  0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));
        EXPECT_EQ(mem_r8(HEAD), 10u);
        EXPECT_EQ(mem_r8(TAIL), 9u);
    }
}

TEST_F(SsSound, PauseAndContinueQueueEightPlayersDownward) {
    const std::pair<void (*)(), u8> cases[] = {{ss_Snd_PauseAllSeqs, 0x03},
                                               {ss_Snd_ContinueAllSeqs, 0x04}};
    for (auto [call, code] : cases) {
        stale_ring();
        ring_at(28, 28); // runs across the ring's end
        call();
        // Player 7 goes first. With k = 4 the index wraps to entry 0, which holds player 3, and
        // the head ends at (28 + 8) & 31 = 4.
        for (u32 k = 0; k < 8; k++) EXPECT_EQ(entry((28 + k) & 31), cmd({code, 0, u8(7 - k)}));
        EXPECT_EQ(mem_r8(HEAD), 4u);
    }
}

TEST_F(SsSound, AFullRingDropsTheCommand) {
    stale_ring();
    // Full means that the head's next place is the tail. The pair 31 and 0 checks this across the
    // ring's end.
    const std::pair<u8, u8> full[] = {{31, 0}, {5, 6}, {0, 1}};
    for (auto [head, tail] : full) {
        ring_at(head, tail);
        ss_Snd_StartSeq(1, 2, 3);
        ss_Snd_PauseAllSeqs();
        EXPECT_EQ(ss_queue_slot(), 0u);
        EXPECT_EQ(mem_r8(HEAD), head);
        EXPECT_EQ(mem_r8(TAIL), tail);
    }
    for (u32 i = 0; i < 32; i++) EXPECT_EQ(entry(i)[0], 0xAA) << i;
    // One place left: only player 7 gets it.
    ring_at(30, 0);
    // The first of the eight commands moves the head from 30 to 31. The next place would be 0, the
    // tail, so the other seven are dropped.
    ss_Snd_PauseAllSeqs();
    EXPECT_EQ(entry(30), cmd({0x03, 0, 0x07}));
    EXPECT_EQ(entry(31)[0], 0xAA);
    EXPECT_EQ(mem_r8(HEAD), 31u);
}

TEST_F(SsSound, AFlushSendsInQueueingOrderAndEmptiesTheRing) {
    // Three commands fill entries 30, 31 and 0, so the flush has to follow the wrap to keep their
    // order.
    ring_at(30, 30);
    ss_Snd_StartSeq(1, 2, 3);
    ss_Snd_ChangeMixer(0, 1);
    ss_Snd_StopSeq(4);
    EXPECT_EQ(mem_r8(HEAD), 1u);
    ss_Snd_FlushQueue();
    ASSERT_EQ(s_sent.size(), 3u);
    EXPECT_EQ(s_sent[0], cmd({0x01, 0, 1, 2, 3, 0}));
    EXPECT_EQ(s_sent[1], cmd({0x87, 0, 0, 1}));
    EXPECT_EQ(s_sent[2], cmd({0x02, 0, 4}));
    EXPECT_EQ(mem_r8(TAIL), 1u);
    // The tail has caught up with the head, so a second flush sends nothing again.
    ss_Snd_FlushQueue();
    EXPECT_EQ(s_sent.size(), 3u);
}

TEST_F(SsSound, TheTraceShowsEachFlushedCommand) {
    ss_trace = 1;
    ring_at(0, 0);
    ss_Snd_StartSeq(3, 0, 2);
    ss_Snd_QueueCmd16(2, 0x1234);
    std::string log = test_stderr_of([] { ss_Snd_FlushQueue(); });
    // The line shows byte 0 and then bytes 2 to 5, leaving out byte 1.
    EXPECT_EQ(log,
              "special stage: sound cmd 01 03 00 02 00\nspecial stage: sound cmd 16 02 00 12 34\n");
    ss_trace = 0;
    ss_Snd_StartSeq(3, 0, 2);
    EXPECT_EQ(test_stderr_of([] { ss_Snd_FlushQueue(); }), "");
}

TEST_F(SsSound, TheDriverStartSequence) {
    stale_ring();
    // Four stale entries appear to be waiting here. The start has to discard them, since only its
    // own two commands may reach the tap.
    ring_at(7, 3);
    // Forty flags are set although only 32 may change, so the last eight show where the loop
    // stops. Marking sets the top bit and keeps the rest: 0x05 becomes 0x85.
    for (u32 k = 0; k < 40; k++) mem_w8(MEM_SND_RAM + 0xA004u + 8 * k, 0x05);
    mem_w8(MEM_SND_RAM + 0x0483u, 0xFF);
    ss_trace = 1;
    std::string log = test_stderr_of([] { ss_Snd_InitDriver(); });
    EXPECT_EQ(log,
              "special stage: sound cmd 10 01 01 00 00\nspecial stage: sound cmd 10 01 01 00 00\n");
    // All off at once, then the same through the ring.
    ASSERT_EQ(s_sent.size(), 2u);
    EXPECT_EQ(s_sent[0], cmd({0x10, 0, 0x01, 0x01}));
    EXPECT_EQ(s_sent[1], cmd({0x10, 0, 0x01, 0x01}));
    // The rest waits for the next vertical blank.
    EXPECT_EQ(mem_r8(TAIL), 1u);
    // Entry 0 was the flushed one. Six set-up commands and eight volumes follow in entries 1 to
    // 14, which leaves the head at 15.
    EXPECT_EQ(mem_r8(HEAD), 15u);
    const bytes16 queued[] = {
        cmd({0x80, 0, 0xC0, 0xC0}), cmd({0x81, 0, 0x1F, 0x0F}), cmd({0x81, 0, 0x1F, 0x0F}),
        cmd({0x08, 0, 0x00}),       cmd({0x83, 0, 0x00}),       cmd({0x87, 0, 0x00, 0x00}),
    };
    for (u32 i = 0; i < 6; i++) EXPECT_EQ(entry(1 + i), queued[i]) << i;
    for (u32 p = 0; p < 8; p++) EXPECT_EQ(entry(7 + p), cmd({0x05, 0, u8(p), 0x7F, 0x00})) << p;
    // The loaded flags of the area map's first 32 entries, and stereo.
    for (u32 k = 0; k < 40; k++)
        EXPECT_EQ(mem_r8(MEM_SND_RAM + 0xA004u + 8 * k), k < 32 ? 0x85 : 0x05) << k;
    EXPECT_EQ(mem_r8(MEM_SND_RAM + 0x0483u), 0u);
}

} // namespace
