// The controllers: the library's records from the host pad as an input script drives it, the
// decoder of every device id through the program's initial table, the port entries and their
// look-ups, the axes; the frame's joypad byte with forced input, the A-as-C option, and the
// attract demo's stream, its ends and its step to the next demo.
#include "game/runtime/runtime.h"
#include "game/program/xlat_table.h"

#include "game/records/gvars.h"
#include "game/program/program_restore.h"
#include "host/input.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/xlat.h"

#include "tests/game/port_answers.h"
#include "tests/support/test_args.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Both cells hold addresses, not data: the tests read the cell first and then the records or
// status bytes it points to.
constexpr u32 RECORDS_CELL = 0x0608AF60u;
constexpr u32 STATUS_CELL = 0x0608AF64u;
// Buttons are active low in this byte: 0xFF is nothing pressed, and 0x7F is Start alone.
constexpr u32 JOYPAD_LOW = 0x0608A5A3u;
constexpr u32 STREAM = 0x060F1000u;
constexpr u32 SCRATCH = 0x060F2000u;

// The frame number the input layer sees; a test moves the input script on by setting it.
u32 s_frame;
u32 test_frame(void) {
    return s_frame;
}

class Per : public ::testing::Test {
  protected:
    test_args cmdline;
    // Memory has to exist and be reset before the program's initial data is restored into it, and
    // the address table is emptied before the game's entries go in.
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        ASSERT_EQ(init_data_restore(), 1);
        per_reset_for_test();
        xlat_reset_for_test();
        xlat_install_game_table();
        v3d_warn_reset();
        port_answers_reset();
        input_reset_for_test();
        s_frame = 1;
        input_set_frame_for_test(test_frame);
    }
    // The frame hook is taken out first, then the option, pad, port and table state is reset, so
    // that a script or answer set in one test can't reach the next.
    void TearDown() override {
        input_set_frame_for_test(nullptr);
        input_reset_for_test();
        options_reset_for_test();
        per_reset_for_test();
        port_calls_reset_for_test();
        xlat_reset_for_test();
    }
};

std::vector<u8> bytes(u32 a, u32 n) {
    std::vector<u8> v(n);
    mem_read(v.data(), a, n);
    return v;
}

TEST_F(Per, RecordsFollowTheHostPadOfTheInputScript) {
    const std::string path = std::string(BV_BINARY_DIR) + "/per_test_input.txt";
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    // One line a frame: the frame number, then the pad word in hex. Bit 0 of 9401 has no place in
    // the record, which is why frame 3 decodes to 0x9400.
    std::fputs("1 0000\n2 0800\n3 9401\n4 8FF8\n", f);
    std::fclose(f);
    cmdline.set({"--input=" + path});
    input_reset_for_test();

    ASSERT_EQ(G_Per_Init(), GT_per_block.addr);
    // The id is split over two bytes, and 0xF0 with 0x0F makes 0xFF, the id of an empty record.
    const std::vector<u8> none = {0xF0, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    struct row {
        u32 frame;
        std::vector<u8> port1;
        u16 held; // what the port-1 record decodes to
    } rows[] = {
        {1, {0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x0000},
        {2, {0x00, 0x02, 0xF7, 0xFF, 0xFF, 0xFF, 0xFF}, 0x0800}, // Start
        {3, {0x00, 0x02, 0x6B, 0xFF, 0xFF, 0xFF, 0xFF}, 0x9400}, // right, up, A
        {4, {0x00, 0x02, 0x70, 0x07, 0xFF, 0xFF, 0xFF}, 0x8FF8}, // right and every button
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.frame);
        s_frame = r.frame;
        G_Per_Update(GT_per_block.addr);
        const u32 rec = mem_r32(RECORDS_CELL);
        const u32 stat = mem_r32(STATUS_CELL);
        EXPECT_EQ(bytes(rec, 7), r.port1);
        EXPECT_EQ(bytes(rec + 7, 7), none);
        // Two bytes a port, status and count: port 1 has one record and port 2 none. ORed together
        // they give the block's first byte, 0xF0 | 0x01 = 0xF1, and 0xF0 for port 2.
        EXPECT_EQ(bytes(stat, 4), (std::vector<u8>{0xF0, 0x01, 0xF0, 0x00}));
        // The block: status bytes ORed, the count, the records; port 2 right after port 1.
        EXPECT_EQ(bytes(GT_per_block.addr, 2), (std::vector<u8>{0xF1, 0x01}));
        // A port entry is 8 bytes, with the count at 1 and the record pointer at 4; a record is 7
        // bytes.
        EXPECT_EQ(mem_r32(GT_per_block.addr + 4), rec);
        EXPECT_EQ(bytes(GT_per_block.addr + 8, 2), (std::vector<u8>{0xF0, 0x00}));
        EXPECT_EQ(mem_r32(GT_per_block.addr + 12), rec + 7);
        EXPECT_EQ(G_Per_GetConnected(GT_per_block.addr, 0), rec);
        // The pointer of port 2 is set, but its count of 0 makes the look-up answer 0.
        EXPECT_EQ(G_Per_GetConnected(GT_per_block.addr + 8, 0), 0u);
        // The record is active low and the decoded word active high: byte 0x6B inverts to 0x94.
        EXPECT_EQ(G_Per_ReadButtons(rec), r.held);
    }
}

TEST_F(Per, PortTwoStartsOneRecordInWhenPortOneIsEmpty) {
    G_Per_Init();
    // Stands in for the host pad's fill, since this case needs a pad on port 2 only.
    per_set_fill_for_test([](u32 rec, u32 stat) {
        const u8 s[4] = {0xF0, 0x00, 0xF0, 0x01};
        mem_write(stat, s, 4);
        mem_w8(rec + 7, 0x00);
        mem_w8(rec + 8, 0x02);
    });
    G_Per_Update(GT_per_block.addr);
    const u32 rec = mem_r32(RECORDS_CELL);
    EXPECT_EQ(mem_r8(GT_per_block.addr + 1), 0);
    // A plain 7 * count would put port 2 at rec + 0 here; an empty port 1 still takes up one
    // record.
    EXPECT_EQ(mem_r32(GT_per_block.addr + 12), rec + 7);
    EXPECT_EQ(G_Per_GetConnected(GT_per_block.addr, 0), 0u);
    EXPECT_EQ(G_Per_GetConnected(GT_per_block.addr + 8, 0), rec + 7);
}

// The decoders' words as the device-id table states them, for a record with bytes 2 and 3.
u32 expected_word(u32 id, u8 b2, u8 b3) {
    // Bytes 0x5A and 0xC3 give 0xA53C. The nibble form below isn't inverted: 0x5A gives 0x0A00.
    const u32 digital = (u32(u8(~b2)) << 8 | u8(~b3));
    const u32 nibble = (b2 & 0x0Fu) << 8;
    const u32 low = id & 0x0F;
    // In the families 0x0 to 0x3 a low nibble of 0 or 1 has no decoder, so id 0x01 falls through
    // to 0 while id 0x02 is digital.
    if (low >= 2) {
        switch (id >> 4) {
        case 0x0: return digital;
        case 0x1: return digital;
        case 0x2: return nibble;
        case 0x3: return digital;
        default: break;
        }
    }
    // The three ids of family 0xE differ: for bytes 0x5A and 0xC3 they give 0xA500, 0xA53C and
    // 0x0A00.
    if (id == 0xE1) return u32(u8(~b2)) << 8;
    if (id == 0xE2) return digital;
    if (id == 0xE3) return nibble;
    return 0;
}

TEST_F(Per, EveryDeviceIdReachesItsDecoderThroughTheInitialTable) {
    constexpr u32 REC = SCRATCH;
    for (u8 b2 : {u8(0x5A), u8(0xFF), u8(0x00)}) {
        for (u32 id = 0; id < 256; id++) {
            SCOPED_TRACE(testing::Message() << "id 0x" << std::hex << id << " byte 2 " << +b2);
            // The id split over bytes 0 and 1 as a device may give it.
            const u8 rec[7] = {u8(id & 0xF0), u8(id & 0x0F), b2, 0xC3, 0x80, 0x80, 0x80};
            mem_write(REC, rec, 7);
            // The empty id is checked only for how its two bytes join; its decoder isn't called.
            if (id == 0xFF) {
                EXPECT_EQ(G_Per_RecordId(REC), 0xFFu);
                continue;
            }
            EXPECT_EQ(G_Per_ReadButtons(REC), expected_word(id, b2, 0xC3));
        }
    }
    EXPECT_EQ(G_Per_ReadButtons(0), 0u);
    // A cleared table entry reads nothing; a set one is called by its address.
    mem_write(REC, std::vector<u8>{0x00, 0x02, 0x00, 0x00, 0, 0, 0}.data(), 7);
    // Kept so that the entry can be put back and checked at the end.
    const u32 digital = G_Per_GetDecoder(2);
    G_Per_SetDecoder(2, 0);
    EXPECT_EQ(G_Per_ReadButtons(REC), 0u);
    // 0x102 & 0xFF is 2, so the nibble decoder lands in the entry just cleared. Byte 2 is 0 at
    // first and reads 0; once it is 0x0C it reads 0x0C00.
    G_Per_SetDecoder(0x102, G_Per_GetDecoder(0xE3)); // the id's low 8 bits
    EXPECT_EQ(G_Per_ReadButtons(REC), 0u);
    mem_w8(REC + 2, 0x0C);
    EXPECT_EQ(G_Per_ReadButtons(REC), 0x0C00u);
    G_Per_SetDecoder(2, digital);
    // The digital decoder is back: 0x0C inverts to 0xF3 and 0x00 to 0xFF.
    EXPECT_EQ(G_Per_ReadButtons(REC), 0xF3FFu);
}

// G_Per_GetConnected counts only filled records, while G_Per_GetRecord goes by position and gives
// 0 for an empty one. With a count of 3, index 1 is therefore RECS + 14 for the first and RECS + 7
// for the second.
TEST_F(Per, LookUpsSkipEmptyRecordsAndStopAtTheCount) {
    constexpr u32 ENTRY = SCRATCH, RECS = SCRATCH + 0x100;
    const u8 recs[3][7] = {{0xF0, 0x0F}, {0x00, 0x02}, {0x00, 0x15}};
    for (u32 k = 0; k < 3; k++) mem_write(RECS + 7 * k, recs[k], 7);
    struct row {
        u8 count;
        u32 connected0, connected1, record0, record1;
    } rows[] = {
        {0, 0, 0, 0, 0},
        {1, 0, 0, 0, 0},
        {2, RECS + 7, 0, 0, RECS + 7},
        {3, RECS + 7, RECS + 14, 0, RECS + 7},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(+r.count);
        mem_w8(ENTRY + 1, r.count);
        mem_w32(ENTRY + 4, RECS);
        EXPECT_EQ(G_Per_GetConnected(ENTRY, 0), r.connected0);
        EXPECT_EQ(G_Per_GetConnected(ENTRY, 1), r.connected1);
        EXPECT_EQ(G_Per_GetRecord(ENTRY, 0), r.record0);
        EXPECT_EQ(G_Per_GetRecord(ENTRY, 1), r.record1);
    }
    // A count of 0 reads no record, wherever its pointer leads.
    mem_w8(ENTRY + 1, 0);
    mem_w32(ENTRY + 4, 0);
    EXPECT_EQ(G_Per_GetConnected(ENTRY, 0), 0u);
}

TEST_F(Per, AxesAreCentredOn127WithFFAsNone) {
    constexpr u32 REC = SCRATCH, X = SCRATCH + 0x10, Y = X + 4, Z = X + 8;
    // Bytes 4 to 6 are the axes X, Y and Z. 0x7F gives 0, and 0x00 gives 0 - 127 = -127; 0xFF
    // would give 128 but counts as no axis and gives 0.
    const u8 rec[7] = {0x00, 0x16, 0xFF, 0xFF, 0x7F, 0xFF, 0x00};
    mem_write(REC, rec, 7);
    mem_fill(X, 0xAA, 12);
    G_Per_GetAxes(REC, X, Y, Z);
    EXPECT_EQ(mem_rs32(X), 0);
    EXPECT_EQ(mem_rs32(Y), 0);
    EXPECT_EQ(mem_rs32(Z), -127);
    mem_fill(X, 0xAA, 12);
    // An output address of 0 is skipped, and the 0xAA fill shows that the other cells stay
    // untouched.
    G_Per_GetAxes(REC, 0, Y, 0);
    EXPECT_EQ(mem_r32(X), 0xAAAAAAAAu);
    EXPECT_EQ(mem_rs32(Y), 0);
    EXPECT_EQ(mem_r32(Z), 0xAAAAAAAAu);
}

// The first word is the old state and the second the new, a set bit being a held button: pressed
// is new & ~old, released is old & ~new, and changed is both together.
TEST_F(Per, ButtonEdges) {
    EXPECT_EQ(G_Per_ButtonsChanged(0x0F0F, 0x00FF), 0x0FF0u);
    EXPECT_EQ(G_Per_ButtonsPressed(0x0F0F, 0x00FF), 0x00F0u);
    EXPECT_EQ(G_Per_ButtonsReleased(0x0F0F, 0x00FF), 0x0F00u);
}

// One demo stream of {joypad byte, extra frames} pairs; the cursor starts before pair 0.
void demo_stream(const std::vector<u8> &pairs) {
    // The cursor moves on before it reads, so the first pair sits 2 bytes into the stream. With
    // cursor and hold at 0, the first update already plays pair 0.
    mem_write(STREAM + 2, pairs.data(), u32(pairs.size()));
    gv_wr(GV_demo_number, 3);
    mem_w32(gt_at(GT_demo_streams, 3), STREAM);
    gv_wr(GV_demo_cursor, 0);
    gv_wr(GV_demo_hold, 0);
    gv_wr(GV_demo_mode, 1);
}

TEST_F(Per, JoypadByteAndDemoInput) {
    struct row {
        const char *what;
        std::function<void()> setup;
        u32 frames;
        std::vector<u8> pad_bytes; // pad_byte after each frame
        u16 act_done;
        // The reason alone doesn't say that a demo ended: it reads 2 in rows where the demo is
        // still running, and act_done stays 0 there.
        u32 reason; // demo_end_reason (-1: not looked at)
    } rows[] = {
        {"the joypad's low byte", [] { mem_w8(JOYPAD_LOW, 0xEF); }, 1, {0xEF}, 0, ~0u},
        {"a low byte of 0 is no button", [] { mem_w8(JOYPAD_LOW, 0); }, 1, {0xFF}, 0, ~0u},
        {"forced right with Start on the real pad",
         [] {
             // Forced input gives bits 0 to 6 and the real pad bit 7: 0xF7 with Start down on the
             // real pad becomes 0x77.
             mem_w8(JOYPAD_LOW, 0x7F);
             gv_wr(GV_forced_input_frames, 3);
             gv_wr(GV_forced_input, 0xFFF7);
         },
         1,
         {0x77},
         0,
         ~0u},
        {"forced input keeps the real Start released",
         [] {
             mem_w8(JOYPAD_LOW, 0xFE);
             // A negative count forces input too. The real pad's 0xFE loses its own press in bit 0
             // and gives only its released Start, 0x80.
             gv_wr(GV_forced_input_frames, -1);
             gv_wr(GV_forced_input, 0x00);
         },
         1,
         {0x80},
         0,
         ~0u},
        {"a pair {FF, 0} lasts one frame",
         [] {
             demo_stream({0xFF, 0, 0xFE, 0});
         },
         2,
         {0xFF, 0xFE},
         0,
         2},
        {"a pair {FB, 59} holds left for 60 frames",
         [] {
             demo_stream({0xFB, 59, 0xFD, 0});
         },
         61,
         [] {
             std::vector<u8> v(60, 0xFB);
             v.push_back(0xFD);
             return v;
         }(),
         0, 2},
        {"a stream byte with bit 7 clear ends the demo",
         [] {
             // The hold of 5 doesn't matter: the demo ends on the frame the byte is read, and the
             // byte still reaches the pad.
             demo_stream({0xFF, 0, 0x7F, 5});
         },
         2,
         {0xFF, 0x7F},
         1,
         1},
        {"Start on the real pad ends it",
         [] {
             demo_stream({0xFF, 9});
             // Start marks the act done with 2, not 1, and the pad byte of that frame is still the
             // stream's.
             mem_w8(JOYPAD_LOW, 0x7F);
         },
         1,
         {0xFF},
         2,
         2},
        {"the JP demo timer ends it",
         [] {
             demo_stream({0xFF, 9});
             port_answer_region(2);
             port_calls_set_answer_for_test("port_demo_time", 1);
         },
         1,
         {0xFF},
         1,
         2},
        {"the timer only counts in JP",
         [] {
             demo_stream({0xFF, 9});
             port_calls_set_answer_for_test("port_demo_time", 1);
         },
         1,
         {0xFF},
         0,
         2},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Clears the port answers of the row before; the last row depends on it, as it must run
        // without the JP region.
        port_answers_reset();
        gv_wr(GV_forced_input_frames, 0);
        gv_wr(GV_demo_mode, 0);
        gv_wr(GV_act_done, 0);
        gv_wr(GV_demo_end_reason, 0);
        // A value no row produces, so the first frame's previous byte can only have come from
        // here.
        gv_wr(GV_pad_byte, 0x5A);
        mem_w8(JOYPAD_LOW, 0xFF);
        r.setup();
        std::vector<u8> got;
        u8 prev = 0x5A;
        for (u32 f = 0; f < r.frames; f++) {
            G_Joypad_Update();
            EXPECT_EQ(gv_rd(GV_pad_byte_prev), prev);
            prev = gv_rd(GV_pad_byte);
            got.push_back(prev);
        }
        EXPECT_EQ(got, r.pad_bytes);
        EXPECT_EQ(gv_rd(GV_act_done), r.act_done);
        if (r.reason != ~0u) {
            EXPECT_EQ(gv_rd(GV_demo_end_reason), r.reason);
        }
    }
    // The real pad's byte is kept while forced input runs.
    mem_w8(JOYPAD_LOW, 0x3F);
    gv_wr(GV_forced_input_frames, 1);
    G_Joypad_Update();
    EXPECT_EQ(gv_rd(GV_pad_byte_real), 0x3F);
}

// Bit 6 is A and bit 5 is C, both active low: 0xBF becomes 0x9F. C alone (0xDF) doesn't press A,
// and Start with A (0x3F) keeps Start, giving 0x1F.
TEST_F(Per, APressesCInBothBytes) {
    struct row {
        u8 in, out;
    } rows[] = {{0xBF, 0x9F}, {0xFF, 0xFF}, {0xDF, 0xDF}, {0x00, 0x00}, {0x3F, 0x1F}};
    for (const row &r : rows) {
        SCOPED_TRACE(+r.in);
        gv_wr(GV_pad_byte, r.in);
        gv_wr(GV_pad_byte_real, r.in);
        G_Joypad_ApplyOptions();
        EXPECT_EQ(gv_rd(GV_pad_byte), r.out);
        EXPECT_EQ(gv_rd(GV_pad_byte_real), r.out);
        EXPECT_EQ(mem_r16(0x06097996u), mem_r16(gt_at(GT_game_options, 0)));
    }
}

// The result is act_done, but only in demo mode; otherwise it is 0 and nothing moves. An ended
// demo steps the number on, and 4 wraps to 0.
TEST_F(Per, DemoEndStepsToTheNextDemo) {
    struct row {
        u32 mode, done, number;
        u32 result, number_after, mode_after;
    } rows[] = {
        {1, 1, 0, 1, 1, 0}, {1, 2, 3, 2, 4, 0}, {1, 1, 4, 1, 0, 0},
        {1, 0, 2, 0, 2, 1}, {0, 1, 2, 0, 2, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.mode << " " << r.done << " " << r.number);
        gv_wr(GV_demo_mode, r.mode);
        gv_wr(GV_act_done, u16(r.done));
        gv_wr(GV_demo_number, r.number);
        // Nonzero values, so that the reset of an ended demo and the untouched state of a running
        // one both show.
        gv_wr(GV_demo_cursor, 40);
        gv_wr(GV_demo_hold, 3);
        gv_wr(GV_act_section, 12);
        gv_wr(GV_special_prize_mode, 1);
        EXPECT_EQ(G_Demo_CheckEnd(), r.result);
        EXPECT_EQ(gv_rd(GV_demo_number), r.number_after);
        EXPECT_EQ(gv_rd(GV_demo_mode), r.mode_after);
        const bool ended = r.mode && r.done;
        EXPECT_EQ(gv_rd(GV_demo_cursor), ended ? 0u : 40u);
        EXPECT_EQ(gv_rd(GV_demo_hold), ended ? 0u : 3u);
        EXPECT_EQ(gv_rd(GV_act_section), ended ? 0 : 12);
        EXPECT_EQ(gv_rd(GV_special_prize_mode), ended ? 0u : 1u);
    }
}

} // namespace
