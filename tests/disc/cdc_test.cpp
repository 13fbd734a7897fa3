// The console CD calls on a disc made by mkdisc (a data track and four sox tone tracks): play
// requests of every position kind and mode, seeks, the status record and calls without a disc.
#include "disc/cdc.h"

#include "disc/cdda.h"
#include "disc/disc.h"
#include "disc/disc_local.h"
#include "host/audio.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/settings.h"
#include "tests/support/disc_suite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Scratch addresses, spaced so the blocks never overlap: a request takes 17 bytes (two 8-byte
// positions and the mode byte at +16), a position 8, the status record 12.
constexpr u32 REQ = 0x06091000; // a cdc_play_request
constexpr u32 POS = 0x06091100; // a cdc_position
constexpr u32 STAT = 0x06091200;

// Rows fill this in field order, so {2, 0, 5, 1} is kind 2 with an unused fad, track 5, index 1. A
// bare {3} leaves the rest zero.
struct pos_def {
    u32 kind;
    u32 fad = 0;             // kind 1
    u8 track = 0, index = 0; // kind 2
};

// The FAD word and the track and index bytes share offset 4, so the kind decides which is written.
// All 8 bytes are cleared first, or a kind without operands would carry those of the previous
// request.
void write_pos(u32 at, const pos_def &p) {
    mem_fill(at, 0, 8);
    mem_w32(at, p.kind);
    if (p.kind == 1) mem_w32(at + 4, p.fad);
    if (p.kind == 2) {
        mem_w8(at + 4, p.track);
        mem_w8(at + 5, p.index);
    }
}

void play(const pos_def &from, const pos_def &to, u8 mode) {
    write_pos(REQ, from);
    write_pos(REQ + 8, to);
    mem_w8(REQ + 16, mode);
    CDC_CdPlay(REQ);
}

void seek(const pos_def &p) {
    write_pos(POS, p);
    CDC_CdSeek(POS);
}

cdda_status status(void) {
    cdda_status st;
    cdda_get_status(&st);
    return st;
}

// Mixes n stereo frames into a throwaway buffer just to move the pickup: the tests expect it
// exactly n frames further on. One FAD is 588 frames.
void mix(u32 n) {
    std::vector<s32> acc(size_t(n) * 2);
    cdda_mix(acc.data(), n, nullptr);
}

// One disc serves the whole suite, so a test that closes it has to open it again before it ends.
disc_suite s_disc;

class CdcDisc : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The data track and four tones make the five tracks SetUp checks for. The pregap gives
        // the status test a place before track 4 that reports index 0.
        s_disc.make({{"A.BIN", "a"}}, {"--tone", "0.2:440", "--tone", "0.3:550", "--tone",
                                       "0.2:660", "--tone", "0.4:770", "--pregap", "75"});
    }
    static void TearDownTestSuite() { s_disc.clear(); }
    void SetUp() override {
        DISC_SUITE_SETUP(s_disc);
        mem_init();
        mem_reset_for_test();
        settings_reset_for_test();
        audio_reset_for_test();
        v3d_warn_reset();
        cdda_set_manual_clock(1);
        cdda_attach(g_disc_img);
        ASSERT_EQ(disc_track_count(), 5);
    }
};

// For kind 1 the second position is a length, not an end: 20,000 with 750 ends at 20,750. In the
// mode byte 0x25 has bit 5 set, so its low 5 is ignored and the count is 15, for ever; 0x85 has
// bits 4-6 clear and counts 5.
TEST_F(CdcDisc, PlayRequestsOfEveryKindGiveTheirRange) {
    const u32 s1 = disc_track_start_fad(1), s3 = disc_track_start_fad(3);
    const u32 s5 = disc_track_start_fad(5), e3 = disc_track_end_fad(3);
    const u32 e5 = disc_track_end_fad(5);
    struct row {
        const char *what;
        pos_def from, to;
        u8 mode;
        u32 start, end;
        s32 repeat;
    } rows[] = {
        {"track 5 index 1 to its end, for ever", {2, 0, 5, 1}, {2, 0, 5, 1}, 0x0F, s5, e5, 15},
        {"ten seconds from FAD 20,000", {1, 20000}, {1, 750}, 0x00, 20000, 20750, 0},
        {"FAD keeps its low 23 bits", {1, 0xFF800000u | 3000}, {1, 10}, 0x00, 3000, 3010, 0},
        {"defaults: track 1 to the lead-out", {0}, {0}, 0x00, s1, disc_leadout_fad(), 0},
        {"other kinds are the default", {9}, {0x100}, 0x00, s1, disc_leadout_fad(), 0},
        {"track and index 0 is the default",
         {2, 0, 0, 0},
         {2, 0, 0, 0},
         0,
         s1,
         disc_leadout_fad(),
         0},
        {"track 40 is the last track", {2, 0, 40, 1}, {2, 0, 40, 0}, 0x00, s5, e5, 0},
        {"track 0 is track 1", {2, 0, 0, 1}, {2, 0, 3, 99}, 0x00, s1, e3, 0},
        {"index 0 starts at index 1", {2, 0, 3, 0}, {2, 0, 3, 5}, 0x00, s3, e3, 0},
        {"bits 4-6 repeat for ever", {2, 0, 3, 1}, {2, 0, 3, 1}, 0x25, s3, e3, 15},
        {"bits 0-3 count", {2, 0, 3, 1}, {2, 0, 3, 1}, 0x85, s3, e3, 5},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Attaching again for each row keeps the range and pickup of the row before from counting
        // as the current ones.
        cdda_attach(g_disc_img);
        play(r.from, r.to, r.mode);
        cdda_status st = status();
        EXPECT_EQ(st.range_start_fad, r.start);
        EXPECT_EQ(st.range_end_fad, r.end);
        EXPECT_EQ(st.repeat_count, r.repeat);
        EXPECT_EQ(st.status, CDDA_PLAY);
        // FAD and frame are joined into one frame count, which also proves that play starts on the
        // first frame of its FAD.
        EXPECT_EQ(u64(st.fad) * 588 + u32(st.frame), u64(r.start) * 588);
    }
}

TEST_F(CdcDisc, KeptValuesComeFromTheCurrentRange) {
    const u32 s3 = disc_track_start_fad(3);
    play({2, 0, 3, 1}, {2, 0, 3, 1}, 0x07);
    // With the low seven bits all set the count is kept at 7, although bits 4-6 alone would mean
    // for ever.
    play({3}, {1, 100}, 0x7F); // kept start, a length from it, kept repeat count
    cdda_status st = status();
    EXPECT_EQ(st.range_start_fad, s3);
    EXPECT_EQ(st.range_end_fad, s3 + 100);
    EXPECT_EQ(st.repeat_count, 7);
    play({3}, {3}, 0xFF);
    st = status();
    EXPECT_EQ(st.range_end_fad, s3 + 100);
    EXPECT_EQ(st.repeat_count, 7);
}

TEST_F(CdcDisc, PausedPlayResumesFromThePickup) {
    play({2, 0, 4, 1}, {2, 0, 4, 99}, 0x00);
    mix(2000);
    seek({3}); // the game's pause: in place
    cdda_status paused = status();
    EXPECT_EQ(paused.status, CDDA_PAUSE);
    // 2,000 frames are 3 FADs and 236 frames, so the pause must keep the frame within the FAD too.
    u64 at = u64(disc_track_start_fad(4)) * 588 + 2000;
    EXPECT_EQ(u64(paused.fad) * 588 + u32(paused.frame), at);
    // Bit 7 leaves the pickup where it is instead of moving it to the range start. The low bits
    // are still obeyed, so the repeat count becomes 0.
    play({3}, {3}, 0x80); // the game's resume
    cdda_status st = status();
    EXPECT_EQ(st.status, CDDA_PLAY);
    EXPECT_EQ(u64(st.fad) * 588 + u32(st.frame), at);
    EXPECT_EQ(st.repeat_count, 0);
    EXPECT_EQ(st.range_start_fad, disc_track_start_fad(4));
}

TEST_F(CdcDisc, SeeksPauseStopOrPauseInPlace) {
    const u32 s4 = disc_track_start_fad(4);
    struct row {
        const char *what;
        pos_def p;
        s32 status;
        u32 fad;
    } rows[] = {
        {"a FAD", {1, 12345}, CDDA_PAUSE, 12345},
        {"track 4", {2, 0, 4, 1}, CDDA_PAUSE, s4},
        {"track 4 index 0", {2, 0, 4, 0}, CDDA_PAUSE, s4},
        {"an index track 4 lacks", {2, 0, 4, 3}, CDDA_PAUSE, s4},
        {"track 0 index 0: standby", {2, 0, 0, 0}, CDDA_STANDBY, 0xFFFFFF},
        {"the default: standby", {0}, CDDA_STANDBY, 0xFFFFFF},
    };
    testing::internal::CaptureStderr();
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts from a playing disc, so the pause or standby can only come from the
        // seek.
        play({2, 0, 2, 1}, {2, 0, 2, 1}, 0x0F);
        seek(r.p);
        cdda_status st = status();
        EXPECT_EQ(st.status, r.status);
        EXPECT_EQ(st.fad, r.fad);
        if (r.status == CDDA_PAUSE) {
            EXPECT_EQ(st.frame, 0);
        }
    }
    // Track 3 has no index 2 either, so play falls back to its start, but the row for track 4 has
    // already used up the warning.
    play({2, 0, 3, 2}, {2, 0, 3, 1}, 0x00); // a second absent index warns no more
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("CDC: track 4 has no index 3; playing from its start"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("track 3"), std::string::npos);
    EXPECT_EQ(status().range_start_fad, disc_track_start_fad(3));

    play({2, 0, 2, 1}, {2, 0, 2, 1}, 0x0F);
    // 700 frames end 112 frames into the second FAD. A seek to a position lands on frame 0, while
    // kind 3 must keep the 112.
    mix(700);
    seek({3});
    cdda_status st = status();
    EXPECT_EQ(st.status, CDDA_PAUSE);
    EXPECT_EQ(u64(st.fad) * 588 + u32(st.frame), u64(disc_track_start_fad(2)) * 588 + 700);
}

TEST_F(CdcDisc, StatusRecordIsWrittenAndNoted) {
    const u32 at = MEM_SPE_VRAM + 0x1000; // in chip memory, where writes are noted
    // The filler shows which bytes the call leaves alone: 1 to 3 must still read 0x5A afterwards.
    mem_fill(at, 0x5A, 12);
    play({2, 0, 3, 1}, {2, 0, 3, 1}, 0x0F);
    mix(588 * 2 + 5);
    // A new sequence number after the fill and before the call, so that a chunk stamped with it
    // can only have been noted by the status write.
    memw_bump();
    u32 seq = g_memw_seq;
    CDC_GetCurStat(at);
    EXPECT_EQ(mem_r8(at), 3);
    EXPECT_EQ(mem_r8(at + 1), 0x5A);
    EXPECT_EQ(mem_r8(at + 2), 0x5A);
    EXPECT_EQ(mem_r8(at + 3), 0x5A);
    EXPECT_EQ(mem_r8(at + 4), 0x00);
    EXPECT_EQ(mem_r8(at + 5), 0x01);
    EXPECT_EQ(mem_r8(at + 6), 3);
    EXPECT_EQ(mem_r8(at + 7), 1);
    EXPECT_EQ(mem_r32(at + 8), disc_track_start_fad(3) + 2);
    // Chunks are 256 bytes, so offset 0x1000 falls in chunk 16.
    EXPECT_EQ(g_memw_chunk[0x1000 >> 8], seq);

    // In the pregap of track 4, then on the data track, then in the lead-out.
    seek({1, disc_track_start_fad(4) - 10});
    CDC_GetCurStat(STAT);
    EXPECT_EQ(mem_r8(STAT), 1);
    EXPECT_EQ(mem_r8(STAT + 6), 4);
    EXPECT_EQ(mem_r8(STAT + 7), 0);
    seek({1, disc_data_start_fad() + 20});
    CDC_GetCurStat(STAT);
    EXPECT_EQ(mem_r8(STAT + 4), 0x80);
    // Control and address as in the Q subcode: 0x41 is a data track, 0x01 audio.
    EXPECT_EQ(mem_r8(STAT + 5), 0x41);
    EXPECT_EQ(mem_r8(STAT + 6), 1);
    seek({1, disc_leadout_fad() + 3});
    CDC_GetCurStat(STAT);
    EXPECT_EQ(mem_r8(STAT + 5), 0x01);
    // 0xAA is the lead-out's track number on a CD.
    EXPECT_EQ(mem_r8(STAT + 6), 0xAA);
    EXPECT_EQ(mem_r8(STAT + 7), 1);
    EXPECT_EQ(mem_r32(STAT + 8), disc_leadout_fad() + 3);
}

TEST_F(CdcDisc, RepeatsShowInTheStatusFlags) {
    play({1, disc_track_start_fad(2)}, {1, 2}, 0x03);
    // The range is 2 FADs, 1,176 frames. 2,353 frames are two full passes and one frame of the
    // third, so two repeats show.
    mix(588 * 2 * 2 + 1);
    CDC_GetCurStat(STAT);
    EXPECT_EQ(mem_r8(STAT), 3);
    EXPECT_EQ(mem_r8(STAT + 4), 2);
    // The total is now 4,705 frames, one past the four passes (the first and three repeats) that
    // end at 4,704.
    mix(588 * 2 * 2);
    CDC_GetCurStat(STAT);
    EXPECT_EQ(mem_r8(STAT), 1); // three repeats done, then pause
    EXPECT_EQ(mem_r8(STAT + 4), 3);
}

TEST_F(CdcDisc, WithoutADiscPlayAndSeekDoNothing) {
    disc_close();
    play({2, 0, 3, 1}, {2, 0, 3, 1}, 0x0F);
    seek({1, 5000});
    mem_fill(STAT, 0x5A, 12);
    CDC_GetCurStat(STAT);
    EXPECT_EQ(mem_r8(STAT), 2); // standby since the disc was closed
    EXPECT_EQ(mem_r8(STAT + 1), 0x5A);
    // With no position to report, the flags, control, track and index bytes all read 0xFF and the
    // FAD 0xFFFFFF.
    for (u32 i = 4; i < 8; i++) EXPECT_EQ(mem_r8(STAT + i), 0xFF) << i;
    EXPECT_EQ(mem_r32(STAT + 8), 0xFFFFFFu);

    cdda_reset_for_test(); // as before any disc was ever attached
    CDC_GetCurStat(STAT);
    EXPECT_EQ(mem_r8(STAT), 0);
    EXPECT_EQ(mem_r32(STAT + 8), 0xFFFFFFu);
    // The shared disc is put back for whatever test runs next.
    ASSERT_EQ(s_disc.open(), 1);
}

} // namespace
