// The save slot files: reading both forms, writing the binary one (bytes, CRC, round trips,
// every failing step of the commit), and loading the eight slots with recovery, conversion
// and the setting aside of damaged files.
#include "tests/port/save_fixture.h"

#include "tests/support/odd_file.h"
#include "tests/support/stderr_capture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace {

using namespace save_fixture;

// The run state after a read of a file without medal or gem bits.
rp_state reset_state(void) {
    // Goes through rp_run_reset, the same call the tests use for a new run, so the byte
    // comparisons below follow whatever that call puts in a fresh run state.
    rp_state r;
    rp_run_reset(&r);
    return r;
}

std::string repeat(char c, size_t n) {
    return std::string(n, c);
}

// Adds nothing to SaveTest; it gives the reading tests a suite name of their own, so they can be
// filtered apart from the writing and loading ones.
class SlotRead : public SaveTest {};

// Table test of slot_read, whose answer tells the form: 0 for nothing read, 1 for binary, 2 for
// text. Each row's bytes go to a file, and the record read back is compared with the row.
TEST_F(SlotRead, FilesOfBothForms) {
    slot_bytes good;
    good.progress = 7;
    good.emeralds = 3;
    good.lives = 5;
    good.continues = 2;
    good.medals = 4;
    good.score = 0x12345;
    good.prize = 1;
    good.flags = 1;
    // A negative run reads back as 1 with the frontier moved to 21, whatever frontier the file
    // holds; here the stored 4 is replaced. The text row with rp_run -1 follows the same rule,
    // while rp_run 5 also becomes 1 but keeps its frontier of 4.
    slot_bytes run_ff = good;
    run_ff.flags = 2;
    run_ff.run = -1;
    run_ff.frontier = 4;
    slot_bytes later = good;
    later.version = 2;
    // Values above what a game can hold. The row using it expects emeralds 200 to come back as 7,
    // lives 250 as 99 and frontier 40 as 21: a binary file with a good CRC still has its values
    // clamped, not refused.
    slot_bytes big = good;
    big.emeralds = 200;
    big.lives = 250;
    big.continues = 30;
    big.medals = 12;
    big.done = 9;
    big.frontier = 40;
    big.challenges = 40;
    big.best = 60000;
    // A 300-character line is read in 127-character pieces, each parsed on its own.
    const std::string long_line =
        repeat('a', 127) + "lives = 7" + repeat(' ', 118) + "emeralds = 4" + repeat(' ', 30);

    // One row of the table. The fields after want have defaults because a row that expects 0 is
    // compared with an empty record instead and never uses them.
    struct Case {
        const char *what;
        std::string bytes; // "" for no file at all
        // Nonzero makes a text file without an end line unreadable: the same bytes give 2 without
        // it and 0 with it. The value after "end" does not matter, and a good binary file reads
        // the same either way.
        int strict;
        int want; // slot_read's answer
        // The record read (when want != 0).
        s32 progress = 0, emeralds = 0, lives = 0;
        u32 score = 0;
        s16 run = 0, frontier = 0;
    };
    // Some rows rest on arithmetic. In long_line, "lives = 7" and 118 spaces fill exactly 127
    // characters, so the second piece starts at "lives" and the third at "emeralds", giving 7 and
    // 4. Score 4294967298 is 2^32 + 2, so its low 32 bits are 2. The huge lives value saturates
    // and is then clamped to 99; the huge negative score saturates at -2^63, whose low 32 bits are
    // 0.
    const Case cases[] = {
        {"missing file", "", 0, 0},
        {"good binary", binary_file(good), 0, 1, 7, 3, 5, 0x12345, 0, 0},
        {"good binary read strictly", binary_file(good), 1, 1, 7, 3, 5, 0x12345, 0, 0},
        {"CRC off", binary_file(good, 0x00010000), 0, 0},
        {"53 bytes with the magic", binary_file(good) + "\n", 0, 0},
        {"magic then text is not text", "BRSV\nprogress = 5\n", 0, 0},
        {"a later version", binary_file(later), 0, 0},
        {"binary run byte 0xFF", binary_file(run_ff), 0, 1, 7, 3, 5, 0x12345, 1, 21},
        {"binary values clamped", binary_file(big), 0, 1, 7, 7, 99, 0x12345, 0, 21},
        {"fewer than 4 bytes is text", "BRS", 0, 0},
        {"text", "progress = 5\nlives = 4\nend = 0\n", 1, 2, 5, 0, 4, 0, 0, 0},
        {"progress 0", "progress = 0\nend = 1\n", 0, 0},
        {"progress 23", "progress = 23\nend = 1\n", 0, 0},
        {"no progress", "lives = 3\nend = 1\n", 0, 0},
        {"clamped, no end", "progress = 5\nlives = 150\nemeralds = -3\n", 0, 2, 5, 0, 99, 0, 0, 0},
        {"clamped, no end, strict", "progress = 5\nlives = 150\nemeralds = -3\n", 1, 0},
        {"rp_run -1", "progress = 3\nrp = 1\nrp_run = -1\nrp_target = 4\n", 0, 2, 3, 0, 0, 0, 1,
         21},
        {"rp_run 5", "progress = 3\nrp_run = 5\nrp_target = 4\n", 0, 2, 3, 0, 0, 0, 1, 4},
        {"lines after end count", "progress = 5\nend = 0\nlives = 8\n", 1, 2, 5, 0, 8, 0, 0, 0},
        {"a key twice keeps the last", "progress = 5\nprogress = 9\nlives = 1\nlives = 2\n", 0, 2,
         9, 0, 2, 0, 0, 0},
        {"300-character line in pieces", "progress = 6\n" + long_line + "\n", 0, 2, 6, 4, 7, 0, 0,
         0},
        {"long first piece keeps its key", "progress = 6\nscore = 12" + repeat(' ', 290) + "\n", 0,
         2, 6, 0, 0, 12, 0, 0},
        {"score is the low 32 bits", "progress = 2\nscore = 4294967298\n", 0, 2, 2, 0, 0, 2, 0, 0},
        {"numbers beyond 64 bits saturate",
         "progress = 2\nlives = 99999999999999999999999\nscore = -99999999999999999999999\n", 0, 2,
         2, 0, 99, 0, 0, 0},
        {"lines off the pattern are skipped",
         "progress=4\nprogress = 3\nlives = x\n = 5\nPROGRESS = 9\nlives  =  6 apples\n", 0, 2, 3,
         0, 6, 0, 0, 0},
        {"a 32-character key is none", "progress = 3\n" + repeat('k', 32) + " = 1\n", 0, 2, 3, 0, 0,
         0, 0, 0},
        {"empty file", "\n\n", 0, 0},
    };
    int k = 0;
    for (const Case &c : cases) {
        // A new file name for each row, so that the row without bytes finds no file and no row
        // reads what another one left.
        const std::string path = dir / ("case" + std::to_string(k++));
        if (!c.bytes.empty()) {
            ASSERT_TRUE(write_text_file(path, c.bytes));
        }
        save_slot rec;
        // Filled with a pattern first, so that a field slot_read forgets to set shows up as 0x5A
        // bytes instead of passing as a lucky zero.
        std::memset(&rec, 0x5A, sizeof rec);
        EXPECT_EQ(slot_read(&rec, path.c_str(), c.strict), c.want) << c.what;
        if (c.want == 0) {
            // Nothing read: the record is empty with the new-run state.
            save_slot empty{};
            rp_run_reset(&empty.run);
            // Compares the whole record byte by byte, so slot_read has to clear all of it on
            // failure, not just the fields that the other rows look at.
            EXPECT_EQ(std::memcmp(&rec, &empty, sizeof rec), 0) << c.what;
            continue;
        }
        EXPECT_EQ(rec.used, 1) << c.what;
        EXPECT_EQ(rec.progress, c.progress) << c.what;
        EXPECT_EQ(rec.emeralds, c.emeralds) << c.what;
        EXPECT_EQ(rec.lives, c.lives) << c.what;
        EXPECT_EQ(rec.score, c.score) << c.what;
        EXPECT_EQ(rec.run.run, c.run) << c.what;
        EXPECT_EQ(rec.run.frontier, c.frontier) << c.what;
    }
}

// Gives the same values in both forms and runs one set of checks over the two records, so a field
// that one reader drops or reads differently fails for that form. A field added to the file
// belongs in both inputs here.
TEST_F(SlotRead, EveryFieldOfTheTwoForms) {
    slot_bytes b;
    // Both flag bits set, so cleared and rp must each read back as 1.
    b.flags = 3;
    b.progress = 22;
    b.emeralds = 7;
    b.lives = 12;
    b.continues = 9;
    b.medals = 8;
    b.score = 0xFFFFFFFFu;
    b.prize = 0x80000001u;
    b.saved = -5;
    b.ticks = 0xFEDCBA9876543210ull;
    b.done = 2;
    b.frontier = 17;
    b.challenges = 11;
    b.run = 1;
    b.best = 49999;
    // The text form differs from the binary values in places that must not matter: cleared = 17
    // and rp = 3 both read as 1. The ticks are written as a signed number: -81985529216486896 is
    // the 64-bit pattern 0xFEDCBA9876543210, which is how the unsigned field must come back.
    const std::string text = "progress = 22\nemeralds = 7\nlives = 12\ncontinues = 9\nmedals = 8\n"
                             "score = 4294967295\nprize = 2147483649\ncleared = 17\n"
                             "saved = -5\nticks = -81985529216486896\nrp = 3\nrp_done = 2\n"
                             "rp_target = 17\nrp_tc = 11\nrp_run = 1\nrp_best = 49999\nend = 0\n";
    ASSERT_TRUE(write_text_file(dir / "b", binary_file(b)));
    ASSERT_TRUE(write_text_file(dir / "t", text));
    save_slot from_b, from_t;
    ASSERT_EQ(slot_read(&from_b, (dir / "b").c_str(), 0), 1);
    // Read strictly, which the end line at the bottom of the text allows.
    ASSERT_EQ(slot_read(&from_t, (dir / "t").c_str(), 1), 2);
    for (const save_slot *r : {&from_b, &from_t}) {
        EXPECT_EQ(r->progress, 22);
        EXPECT_EQ(r->emeralds, 7);
        EXPECT_EQ(r->lives, 12);
        EXPECT_EQ(r->continues, 9);
        EXPECT_EQ(r->medals, 8);
        EXPECT_EQ(r->score, 0xFFFFFFFFu);
        EXPECT_EQ(r->prize, 0x80000001u);
        EXPECT_EQ(r->cleared, 1u);
        EXPECT_EQ(r->saved, -5);
        EXPECT_EQ(r->ticks, 0xFEDCBA9876543210ull);
        EXPECT_EQ(r->rp, 1u);
        EXPECT_EQ(r->run.done, 2);
        EXPECT_EQ(r->run.frontier, 17);
        EXPECT_EQ(r->run.challenges, 11);
        EXPECT_EQ(r->run.run, 1);
        EXPECT_EQ(r->run.best, 49999);
    }
}

// Act index i sits in zone i / 3 at place i % 3; a zone's gem after its three acts.
TEST_F(SlotRead, MedalAndGemBitsLandOnTheirRunStateBytes) {
    // Form 0 is the binary file and form 1 the text file, so the expected answer of slot_read is
    // form + 1.
    for (int form = 0; form < 2; form++) {
        // One bit is set per pass: i from 0 to 20 is a medal bit, 21 to 27 a gem bit counted from
        // 0 again. For i = 23 the gem bit is 1 << 2.
        for (int i = 0; i < 21 + 7; i++) {
            const bool medal = i < 21;
            const u32 bit = 1u << (medal ? i : i - 21);
            slot_bytes b;
            b.flags = 2;
            if (medal)
                b.medal_bits = bit;
            else
                b.gem_bits = static_cast<u8>(bit);
            const std::string text = "progress = 1\n" +
                                     std::string(medal ? "rp_medals" : "rp_emeralds") + " = " +
                                     std::to_string(bit) + "\n";
            const std::string path = dir / "m";
            ASSERT_TRUE(write_text_file(path, form == 0 ? binary_file(b) : text));
            save_slot rec;
            ASSERT_EQ(slot_read(&rec, path.c_str(), 0), form + 1);
            // Starts from the reset state and changes the one byte the bit stands for, so the
            // comparison also catches a bit that touches any other byte. Medal bit 5 is zone 1,
            // place 2, hence byte 4 * 1 + 2 = 6; gem bit 2 (i = 23) is byte 4 * 2 + 3 = 11. A
            // medal bit sets both low bits of its byte, a gem bit stores 1.
            rp_state want = reset_state();
            if (medal)
                want.zones[4 * (i / 3) + i % 3] |= 3;
            else
                want.zones[4 * (i - 21) + 3] = 1;
            EXPECT_EQ(std::memcmp(&rec.run, &want, sizeof want), 0)
                << "form " << form << " bit " << i;
        }
    }
    // Bits beyond the 21 acts and 7 gems are ignored.
    ASSERT_TRUE(
        write_text_file(dir / "x", "progress = 1\nrp_medals = -2097152\nrp_emeralds = 128\n"));
    // The medal value just written, -2097152, is -(2^21): its low 21 bits are clear and every bit
    // above them is set. The gem value 128 is bit 7, the first one past the seven gems. Neither
    // may change the reset state.
    save_slot rec;
    ASSERT_EQ(slot_read(&rec, (dir / "x").c_str(), 0), 2);
    const rp_state want = reset_state();
    EXPECT_EQ(std::memcmp(&rec.run, &want, sizeof want), 0);
}

class SlotWrite : public SaveTest {};

// Fills slot 2 in memory, lets slot_write put it in its file, and checks the result against bytes
// written out by hand. A round trip alone would not notice a layout that the reader and the writer
// changed together.
TEST_F(SlotWrite, BytesAsLaidOutAndTheCrcAgreesWithPython) {
    save_slot *rec = save_slot_edit_for_test(2);
    rec->used = 1;
    rec->progress = 7;
    rec->emeralds = 3;
    rec->lives = 300; // clamped to a byte
    rec->continues = 2;
    rec->medals = -4; // clamped to 0
    rec->score = 0x00012345;
    rec->prize = 1;
    rec->cleared = 1;
    rec->saved = 0x0102030405060708;
    rec->ticks = 0x1122334455667788ull;
    rec->rp = 1;
    rp_run_reset(&rec->run);
    // Act i has its byte at 4 * (i / 3) + i % 3, so act 20 is byte 4 * 6 + 2 = 26, and the gem of
    // zone 6 follows at 27.
    rec->run.zones[0] = 3;     // act 0
    rec->run.zones[26] = 0x13; // act 20: low nibble 3
    rec->run.zones[27] = 5;    // zone 6's gem
    rec->run.zones[1] = 2;     // act 1: not all medals
    rec->run.done = 2;
    // Writing clamps to what a byte holds, so 300 becomes 255 in the file; the limit of 21 is
    // applied when a file is read.
    rec->run.frontier = 300;
    rec->run.challenges = 7;
    rec->run.run = -1;
    rec->run.best = 50000;
    ASSERT_EQ(slot_write(2), 1);
    // Numbers are stored low byte first: best 50000 is 0xC350 and appears as 0x50, 0xC3. Medal
    // bits 0 and 20 make 0x00100001, gem bit 6 makes 0x40, and run -1 becomes 0xFF. Act 1 leaves
    // no bit because its byte holds 2 and not the full 3.
    const u8 want[48] = {
        'B',  'R',  'S',  'V',  1,    3,    7,    3,    255, 2, 0, 0, // magic .. medals, 0
        0x45, 0x23, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,               // score, prize
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,               // saved
        0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,               // ticks
        0x01, 0x00, 0x10, 0x00,                                       // medal bits 0 and 20
        0x40, 2,    255,  7,    0xFF, 0,    0x50, 0xC3,               // gems .. best
    };
    const std::string got = read_text_file(slot_file(2));
    // 48 bytes of record and 4 of CRC. The reader holds to this size as well: the table above has
    // a 53-byte file refused.
    ASSERT_EQ(got.size(), 52u);
    EXPECT_EQ(std::memcmp(got.data(), want, 48), 0);
    // The record is written under the temporary name and moved into place, so nothing may remain
    // under that name after a good write.
    EXPECT_FALSE(file_exists(tmp_file(2).c_str()));
    // The stored CRC against Python's.
    const std::string cmd = "python3 -c \"import binascii,sys; "
                            "print(binascii.crc32(open(sys.argv[1],'rb').read()[:48]))\" " +
                            slot_file(2);
    // Takes the CRC of the first 48 bytes from a separate implementation, so an error shared by
    // the program's own writer and reader would show. The test needs python3 on the path; without
    // it no number is printed and the check on scanned fails.
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    unsigned long long py = 0;
    const int scanned = std::fscanf(p, "%llu", &py);
    // Closed before the assertion, which leaves the test at once on failure and would otherwise
    // leave the pipe open.
    pclose(p);
    ASSERT_EQ(scanned, 1);
    EXPECT_EQ(le32_load(got.data() + 48), static_cast<u32>(py));
}

// rp is not set on this record, so bytes 36 to 47, from the medal bits to best, must be zero in
// the file although the run in memory is filled in below.
TEST_F(SlotWrite, NormalGameSlotsLeaveTheRunStateBytesZero) {
    save_slot *rec = save_slot_edit_for_test(0);
    rec->used = 1;
    rec->progress = 4;
    rp_run_complete(&rec->run);
    rec->run.best = 777;
    ASSERT_EQ(slot_write(0), 1);
    const std::string got = read_text_file(slot_file(0));
    ASSERT_EQ(got.size(), 52u);
    EXPECT_EQ(got.substr(36, 12), std::string(12, '\0'));
}

TEST_F(SlotWrite, RandomRecordsComeBackAsTheyWere) {
    // A fixed seed, so a failing round comes up again on the next run.
    std::mt19937 rng(1982);
    for (int round = 0; round < 100; round++) {
        const int n = static_cast<int>(rng() % 8);
        save_slot *rec = save_slot_edit_for_test(n);
        // The same slot can be drawn in several rounds, so what an earlier round left in it is
        // cleared first.
        std::memset(rec, 0, sizeof *rec);
        rec->used = 1;
        // The ranges here and below stay within the limits applied on reading, such as progress 1
        // to 22, emeralds 0 to 7 and lives 0 to 99. Values outside them would be clamped and would
        // not come back as written.
        rec->progress = 1 + static_cast<s32>(rng() % 22);
        rec->emeralds = static_cast<s32>(rng() % 8);
        rec->lives = static_cast<s32>(rng() % 100);
        rec->continues = static_cast<s32>(rng() % 10);
        rec->medals = static_cast<s32>(rng() % 10);
        rec->score = rng();
        rec->prize = rng();
        rec->cleared = rng() % 2;
        rec->saved = static_cast<s64>((u64(rng()) << 32) | rng());
        rec->ticks = (u64(rng()) << 32) | rng();
        rec->rp = rng() % 2;
        rp_run_reset(&rec->run);
        for (int i = 0; i < 21; i++)
            if (rng() % 2) rec->run.zones[rp_act_byte(i)] = 3;
        for (int z = 0; z < 7; z++) rec->run.zones[rp_gem_byte(z)] = static_cast<u8>(rng() % 2);
        rec->run.done = static_cast<u8>(rng() % 3);
        rec->run.frontier = static_cast<s16>(rng() % 22);
        rec->run.challenges = static_cast<s16>(rng() % 23);
        rec->run.run = static_cast<s16>(rng() % 2);
        rec->run.best = static_cast<u16>(rng() % 50001);
        ASSERT_EQ(slot_write(n), 1);
        save_slot back;
        ASSERT_EQ(slot_read(&back, slot_file(n).c_str(), 1), 1);
        EXPECT_EQ(back.progress, rec->progress);
        EXPECT_EQ(back.emeralds, rec->emeralds);
        EXPECT_EQ(back.lives, rec->lives);
        EXPECT_EQ(back.continues, rec->continues);
        EXPECT_EQ(back.medals, rec->medals);
        EXPECT_EQ(back.score, rec->score);
        EXPECT_EQ(back.prize, rec->prize);
        EXPECT_EQ(back.cleared, rec->cleared);
        EXPECT_EQ(back.saved, rec->saved);
        EXPECT_EQ(back.ticks, rec->ticks);
        EXPECT_EQ(back.rp, rec->rp);
        // Without rp the run part of the file is all zero, so there is nothing of the random run
        // to compare.
        if (!rec->rp) continue;
        // The file keeps whole medal sets and gems; the new-run bytes come from the reset.
        for (int i = 0; i < 21; i++)
            EXPECT_EQ(rp_act_medals(&back.run, i), rp_act_medals(&rec->run, i));
        for (int z = 0; z < 7; z++)
            EXPECT_EQ(rp_zone_emerald(&back.run, z), rp_zone_emerald(&rec->run, z));
        EXPECT_EQ(back.run.done, rec->run.done);
        EXPECT_EQ(back.run.frontier, rec->run.frontier);
        EXPECT_EQ(back.run.challenges, rec->run.challenges);
        EXPECT_EQ(back.run.run, rec->run.run);
        EXPECT_EQ(back.run.best, rec->run.best);
    }
}

// With the options reset there is no save folder, and slot_write answers 0 in silence: playing
// without a folder is not reported as a failed save.
TEST_F(SlotWrite, WithoutASaveFolderNothingIsWrittenAndNothingSaid) {
    options_reset_for_test();
    save_slot_edit_for_test(0)->progress = 3;
    const std::string err = test_stderr_of([] { EXPECT_EQ(slot_write(0), 0); });
    EXPECT_EQ(err, "");
}

// The step that fail_step lets fail. It is a variable at file scope because the hook is a plain
// function that receives the step and nothing else; each use sets it before installing the hook.
int s_failing_step = -1;
int fail_step(int step) {
    return step == s_failing_step;
}

// A game started in slot 1 and saved at act 3; then act 4 is saved with one step failing.
TEST_F(SlotWrite, AFailingStepKeepsTheOldFileAndSaysSoEachTime) {
    save_set_pick(0);
    gv_wr(GV_progress_step, 3);
    // Starting the game writes the slot at once, which provides the old file for the failures
    // below. Byte 6 of that file is the progress. The index 0 picked here is the slot that
    // messages call slot 1.
    ASSERT_EQ(save_start_game(), 1);
    const std::string old = read_text_file(slot_file(0));
    ASSERT_EQ(old.size(), 52u);
    ASSERT_EQ(old[6], 3);
    gv_wr(GV_progress_step, 4);
    std::string all;
    // The steps up to and including the rename: when one of these fails, the old file must still
    // be there byte for byte. Committing the folder comes after the rename and has the opposite
    // result, so it is tested separately below.
    const int steps[] = {FILE_STEP_FLUSH, FILE_STEP_SYNC, FILE_STEP_CLOSE, FILE_STEP_RENAME};
    for (int step : steps) {
        s_failing_step = step;
        file_set_fault_hook(fail_step);
        const std::string err = test_stderr_of([] { save_act_clear(); });
        // The hook is taken out before the checks, so that the injected fault stays limited to the
        // one save.
        file_set_fault_hook(nullptr);
        all += err;
        EXPECT_NE(err.find("save: slot 1 was not saved (its file is unchanged)"), std::string::npos)
            << step << ": " << err;
        // Checked for the first step alone, since the warning with the host's reason is given once
        // and the later failures print just the line about the slot.
        if (step == FILE_STEP_FLUSH) {
            // The host's reason (an injected failure reads as an input/output error).
            EXPECT_NE(err.find("warning: cannot write " + slot_file(0) + ": " + std::strerror(EIO) +
                               "\n"),
                      std::string::npos)
                << err;
        }
        // The line that reports a successful save must not appear along with the failure.
        EXPECT_EQ(err.find("save: slot 1, act"), std::string::npos) << step;
        EXPECT_EQ(read_text_file(slot_file(0)), old) << step;
        EXPECT_FALSE(file_exists(tmp_file(0).c_str())) << step;
    }
    // The warning comes once for the whole run.
    size_t warnings = 0;
    for (size_t at = all.find("warning: cannot write"); at != std::string::npos;
         at = all.find("warning: cannot write", at + 1))
        warnings++;
    EXPECT_EQ(warnings, 1u) << all;
    // Only committing the move to the folder failing: the new file is in place and said so.
    s_failing_step = FILE_STEP_DIR_SYNC;
    // The failed saves above did not end the session, so the same call saves act 4 now. By the
    // time this step fails the rename is done, and the new file counts as saved.
    file_set_fault_hook(fail_step);
    const std::string err = test_stderr_of([] { save_act_clear(); });
    file_set_fault_hook(nullptr);
    EXPECT_NE(err.find("save: slot 1, act 4, 0 emeralds"), std::string::npos) << err;
    EXPECT_EQ(read_text_file(slot_file(0))[6], 4);
    // A temporary file that cannot be made: its own warning (once), the old file kept.
    v3d_warn_reset();
    // A folder sitting at the temporary name cannot be opened for writing, which gives EISDIR
    // without using the fault hook.
    ASSERT_TRUE(std::filesystem::create_directory(tmp_file(0)));
    const std::string before = read_text_file(slot_file(0));
    gv_wr(GV_progress_step, 5);
    const std::string blocked = test_stderr_of([] { save_act_clear(); });
    EXPECT_NE(blocked.find("warning: cannot write " + slot_file(0) +
                           ".tmp: " + std::strerror(EISDIR) + "\n"),
              std::string::npos)
        << blocked;
    EXPECT_NE(blocked.find("save: slot 1 was not saved"), std::string::npos);
    EXPECT_EQ(read_text_file(slot_file(0)), before);
}

class SlotLoad : public SaveTest {};

// Covers a move that did not happen: the slot file is missing and the temporary one is whole. Slot
// 3 has a binary one, slot 4 a text one whose end line shows that it is complete.
TEST_F(SlotLoad, AMissingFileIsRecoveredFromACompleteTemporaryFile) {
    slot_bytes b;
    b.progress = 9;
    ASSERT_TRUE(write_text_file(tmp_file(3), binary_file(b)));
    ASSERT_TRUE(write_text_file(tmp_file(4), "progress = 6\nlives = 2\nend = 0\n"));
    const std::string err = test_stderr_of([] { save_slots_load(); });
    EXPECT_NE(err.find("save: " + slot_file(3) + " recovered from " + tmp_file(3)),
              std::string::npos)
        << err;
    EXPECT_EQ(save_slot_at(3)->progress, 9);
    // A recovered binary file keeps its exact bytes.
    EXPECT_EQ(read_text_file(slot_file(3)), binary_file(b));
    EXPECT_FALSE(file_exists(tmp_file(3).c_str()));
    // A recovered text file is then rewritten in the binary form.
    EXPECT_NE(err.find("save: " + slot_file(4) + " recovered from"), std::string::npos);
    EXPECT_NE(err.find("save: " + slot_file(4) + " converted from text to binary"),
              std::string::npos);
    EXPECT_EQ(read_text_file(slot_file(4)).substr(0, 4), "BRSV");
    EXPECT_EQ(save_slot_at(4)->lives, 2);
}

TEST_F(SlotLoad, AnIncompleteTemporaryFileIsIgnored) {
    slot_bytes b;
    b.progress = 9;
    // Three ways of being incomplete: text without its end line, a binary file cut to 40 of its 52
    // bytes, and one of full length whose CRC does not match.
    const std::string incomplete[] = {"progress = 6\nlives = 2\n", binary_file(b).substr(0, 40),
                                      binary_file(b, 1)};
    for (int n = 0; n < 3; n++) ASSERT_TRUE(write_text_file(tmp_file(n), incomplete[n]));
    const std::string err = test_stderr_of([] { save_slots_load(); });
    for (int n = 0; n < 3; n++) {
        EXPECT_EQ(save_slot_at(n)->used, 0) << n;
        EXPECT_FALSE(file_exists(slot_file(n).c_str())) << n;
    }
    EXPECT_EQ(err.find("recovered"), std::string::npos) << err;
    // Ignored temporary files do not lock anything, so all eight slots remain free.
    EXPECT_EQ(save_free_slots(), 8);
}

TEST_F(SlotLoad, TextSlotsAreRewrittenInTheBinaryForm) {
    // This text has no end line and is still accepted, because it is in the slot file itself; the
    // same lack in a temporary file keeps that one from being recovered.
    ASSERT_TRUE(write_text_file(slot_file(1), "progress = 12\nemeralds = 5\nscore = 400\n"));
    const std::string err = test_stderr_of([] { save_slots_load(); });
    EXPECT_NE(err.find("save: " + slot_file(1) + " converted from text to binary"),
              std::string::npos);
    save_slot back;
    // The answer 1 shows that the file on disk is binary now; before the load it would have been
    // 2.
    EXPECT_EQ(slot_read(&back, slot_file(1).c_str(), 0), 1);
    EXPECT_EQ(back.progress, 12);
    EXPECT_EQ(back.emeralds, 5);
    EXPECT_EQ(back.score, 400u);
    EXPECT_EQ(save_free_slots(), 7);
}

// A damaged file is renamed out of the way, never over an earlier one; when that cannot be
// done, or the file is of a later form, it stays and its slot is neither offered nor written.
TEST_F(SlotLoad, DamagedFilesAreSetAsideAndLaterFormsLeftAlone) {
    slot_bytes b;
    b.progress = 5;
    const std::string damaged = binary_file(b, 0x80);
    slot_bytes later = b;
    later.version = 2;
    ASSERT_TRUE(write_text_file(slot_file(0), damaged));
    ASSERT_TRUE(write_text_file(slot_file(1), "lives = 4\n")); // text without a progress
    ASSERT_TRUE(write_text_file(slot_file(1) + ".bad", "older"));
    ASSERT_TRUE(write_text_file(slot_file(2), damaged));
    ASSERT_TRUE(write_text_file(slot_file(2) + ".bad", "1"));
    // Together with .bad this takes all nine names, .bad and .bad2 to .bad9, so slot 2 has nowhere
    // to be set aside. Each holds different text.
    for (int k = 2; k <= 9; k++)
        ASSERT_TRUE(write_text_file(slot_file(2) + ".bad" + std::to_string(k), std::to_string(k)));
    ASSERT_TRUE(write_text_file(slot_file(3), binary_file(later)));
    const std::string err = test_stderr_of([] { save_slots_load(); });

    EXPECT_NE(
        err.find("save: " + slot_file(0) + " cannot be read; kept as " + slot_file(0) + ".bad"),
        std::string::npos)
        << err;
    EXPECT_EQ(read_text_file(slot_file(0) + ".bad"), damaged);
    EXPECT_FALSE(file_exists(slot_file(0).c_str()));
    EXPECT_NE(err.find("kept as " + slot_file(1) + ".bad2"), std::string::npos) << err;
    EXPECT_NE(err.find("save: " + slot_file(2) +
                       " cannot be read and could not be set aside (all of its .bad names are "
                       "taken); the slot is not used\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(read_text_file(slot_file(1) + ".bad"), "older");
    EXPECT_EQ(read_text_file(slot_file(1) + ".bad2"), "lives = 4\n");
    // Set aside: the slots are free. Not set aside, and the later form: kept and locked.
    EXPECT_EQ(read_text_file(slot_file(2)), damaged);
    EXPECT_EQ(read_text_file(slot_file(3)), binary_file(later));
    EXPECT_FALSE(save_slot_locked(0));
    EXPECT_FALSE(save_slot_locked(1));
    EXPECT_TRUE(save_slot_locked(2));
    EXPECT_TRUE(save_slot_locked(3));
    // Eight slots less the two locked ones, 2 and 3. Slots 0 and 1 count as free because their
    // damaged files were moved away.
    EXPECT_EQ(save_free_slots(), 6);

    // A game started in a locked slot plays without one; the file stays as it was.
    for (int n : {2, 3}) {
        save_set_pick(n);
        gv_wr(GV_progress_step, 1);
        EXPECT_EQ(save_start_game(), 0);
        EXPECT_EQ(save_session_active(), 0);
        // slot_write refuses a locked slot on its own account too, not just through
        // save_start_game.
        EXPECT_EQ(slot_write(n), 0);
    }
    EXPECT_EQ(read_text_file(slot_file(2)), damaged);
    EXPECT_EQ(read_text_file(slot_file(3)), binary_file(later));
    // A new game in a set-aside slot writes a fresh file and leaves the kept copy alone.
    save_set_pick(0);
    gv_wr(GV_progress_step, 1);
    EXPECT_EQ(save_start_game(), 1);
    EXPECT_EQ(read_text_file(slot_file(0)).size(), 52u);
    EXPECT_EQ(read_text_file(slot_file(0) + ".bad"), damaged);
}

#ifndef _WIN32
// A slot file whose text would be good in its first lines, past the readers' limit.
const std::string k_huge_slot = "progress = 5\nend = 0\n" + repeat('#', 16 * 1024);

// Builds the reason expected in the messages from the kind, the limit of 16384 bytes and the size
// of k_huge_slot, which is 21 + 16384 = 16405 bytes and so just over the limit.
std::string refused(odd_kind k) {
    return odd_says(k, 16 * 1024, k_huge_slot.size());
}

// A slot file that is no regular file within the limit is never read (nothing may wait or read
// without end) nor taken for an empty slot: the slot is locked, named, and nothing at its
// path is replaced, set aside or written through.
TEST_F(SlotLoad, SlotFilesThatAreNoFilesAreLockedAndKeptAsTheyAre) {
    // What stands at each path is recorded before the program sees it, so that odd_untouched can
    // tell later whether it was replaced or written to.
    odd_identity_t was[6];
    for (int n = 0; n < 6; n++) {
        ASSERT_TRUE(odd_make(slot_file(n), k_odd_kinds[n], k_huge_slot));
        was[n] = odd_identity(slot_file(n));
    }
    // The check runs before the load and says the slot "will be kept"; the load then says it "is
    // kept". Both must name the file and give the same reason.
    const std::string named = test_stderr_of([] { save_slots_check(); });
    const std::string err = test_stderr_of([] { save_slots_load(); });
    for (int n = 0; n < 6; n++) {
        SCOPED_TRACE(odd_name(k_odd_kinds[n]));
        EXPECT_NE(named.find("save: " + slot_file(n) + " " + refused(k_odd_kinds[n]) +
                             "; the slot will be kept as it is and not used\n"),
                  std::string::npos)
            << named;
        EXPECT_NE(err.find("save: " + slot_file(n) + " " + refused(k_odd_kinds[n]) +
                           "; the slot is kept as it is and not used\n"),
                  std::string::npos)
            << err;
        EXPECT_TRUE(save_slot_locked(n));
        EXPECT_EQ(save_slot_at(n)->used, 0);
    }
    // The six odd files take slots 0 to 5, which leaves 6 and 7.
    EXPECT_EQ(save_free_slots(), 2);
    EXPECT_EQ(err.find("recovered"), std::string::npos) << err;
    EXPECT_EQ(err.find("kept as " + slot_file(0)), std::string::npos) << "none set aside";
    // A game started in one plays without a slot, and nothing writes to it.
    for (int n = 0; n < 6; n++) {
        save_set_pick(n);
        gv_wr(GV_progress_step, 2);
        EXPECT_EQ(save_start_game(), 0) << n;
        EXPECT_EQ(save_session_active(), 0) << n;
        EXPECT_EQ(slot_write(n), 0) << n;
        EXPECT_TRUE(odd_untouched(slot_file(n), was[n])) << n;
        EXPECT_FALSE(file_exists((slot_file(n) + ".bad").c_str())) << n;
    }
    // The start-up look says nothing of good, missing or damaged files.
    slot_bytes good;
    // Slot 6 gets a file with a wrong CRC and slot 7 a good one. Reporting damage is left to the
    // load, so this check must name neither.
    ASSERT_TRUE(write_text_file(slot_file(6), binary_file(good, 1)));
    ASSERT_TRUE(write_text_file(slot_file(7), binary_file(good)));
    const std::string again = test_stderr_of([] { save_slots_check(); });
    EXPECT_EQ(again.find(slot_file(6)), std::string::npos) << again;
    EXPECT_EQ(again.find(slot_file(7)), std::string::npos) << again;
}

// With the slot file missing, a temporary file that is no regular file is not read either, and
// would take the next save with it: the slot is locked.
TEST_F(SlotLoad, ATemporaryFileThatIsNoFileLocksItsSlot) {
    for (int n = 0; n < 6; n++) ASSERT_TRUE(odd_make(tmp_file(n), k_odd_kinds[n], k_huge_slot));
    const std::string err = test_stderr_of([] { save_slots_load(); });
    for (int n = 0; n < 6; n++) {
        SCOPED_TRACE(odd_name(k_odd_kinds[n]));
        EXPECT_NE(err.find("save: " + tmp_file(n) + " " + refused(k_odd_kinds[n]) +
                           "; the slot is kept as it is and not used\n"),
                  std::string::npos)
            << err;
        EXPECT_TRUE(save_slot_locked(n));
        // A save would have to go through the temporary name, where the odd file stands, so the
        // write is refused and no slot file may appear.
        EXPECT_EQ(slot_write(n), 0);
        EXPECT_FALSE(file_exists(slot_file(n).c_str()));
    }
    EXPECT_EQ(save_free_slots(), 2);
}
#endif

} // namespace
