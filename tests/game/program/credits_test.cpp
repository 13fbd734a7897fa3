// The staff credits: the script interpreter over a table of small scripts (frames per step,
// countdowns, moves, the bound on command loops), the view test, the art loader with its
// clipping, and on a game disc the page holds by region, the page sprites and the roll's end.
#include "tests/game/core_test_env.h"
#include "game/program/program.h"
#include "tests/game/port_answers.h"

#include "tests/support/stderr_capture.h"
#include "video/spe.h"
#include "game/records/gvars.h"

#include <string>
#include <vector>

namespace {

using namespace core_test;

// The address of the file image in these tests. Lists are found by byte offset from it and scripts
// by word index from it, so whatever a case builds has to lie relative to this base.
constexpr u32 F = 0x00270000u;
constexpr u32 LIST2 = 0x100; // byte offsets of the lists in the test files
constexpr u32 LIST5 = 0x180;
// Cursors and jump operands count 16-bit words from the start of the file, so index 0x200 is the
// byte address F + 0x400, clear of the lists at 0x100 and 0x180.
constexpr u32 SCRIPT = 0x200; // word index of the scripts
constexpr u32 REC = F + LIST2;

// Positions are in eighths of a dot: the defaults stand for dot (100, 50), which is in view while
// the scroll is zero.
struct record_init {
    u16 x = 100 * 8, y = 50 * 8, control = 0, moves = 0, colour = 0;
    s16 w = 16, h = 16;
    u16 size = 0x0210;
    u8 countdown = 0, reload = 0;
    u16 frame = 0;
};

// Lays out one 30-byte record with its script cursor as a word index. It writes no list end: a
// zero x word ends a list, so the caller must clear the word at the next record's place, 30 bytes
// on.
void put_record(u32 at, const record_init &r, u32 cursor) {
    mem_fill(at, 0, 30);
    mem_w16(at + 0, r.x);
    mem_w16(at + 2, r.y);
    mem_w16(at + 4, r.control);
    mem_w16(at + 6, static_cast<u16>(cursor));
    mem_w8(at + 8, static_cast<u8>(r.moves));
    mem_w16(at + 10, r.colour);
    mem_w16(at + 12, static_cast<u16>(r.w));
    mem_w16(at + 14, static_cast<u16>(r.h));
    mem_w16(at + 16, r.size);
    mem_w8(at + 18, r.countdown);
    mem_w8(at + 19, r.reload);
    mem_w16(at + 20, r.frame);
}

std::string bytes(u32 a, u32 n) {
    std::string s(n, 0);
    mem_read(s.data(), a, n);
    return s;
}

// Stores the words from a word index, hence the factor of 2, so that a jump operand in a script
// can name the same index.
void put_script(u32 index, const std::vector<u16> &words) {
    for (size_t i = 0; i < words.size(); i++)
        mem_w16(F + 2 * (index + static_cast<u32>(i)), words[i]);
}

// Builds a credits file by hand: SetUp writes the base and two list offsets, a test adds records
// and scripts, and step() runs one list for one frame and reads back the commands it made.
class Credits : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        ASSERT_EQ(init_data_restore(), 1);
        port_answers_reset();
        // Some tests expect a warning exactly once, and earlier tests in the same process may have
        // raised it already, so the once-only state has to start afresh.
        v3d_warn_reset();
        mem_w32(GV_credits_base.addr, F);
        mem_w32(GV_sprscript_y_offset.addr, 1);
        // The offset of list n is the halfword at byte 2 * n of the file: list 2 at +4 and list 5
        // at +10.
        mem_w16(F + 4, LIST2);
        mem_w16(F + 10, LIST5);
        mem_w32(GV_plane_scroll_x.addr, 0);
        mem_w32(GV_plane_scroll_y.addr, 0);
    }
    void TearDown() override { port_answers_reset(); }
    // One frame of list n: the texture words drawn (empty when nothing was drawn).
    std::vector<u16> step(u32 n = 2) {
        // Entries 0 and 1 of the command list stay untouched and the sprites start at entry 2.
        // Setting the count back before each call keeps the sprites of earlier frames out of the
        // result.
        mem_w32(GV_spe_cmd_count.addr, 2);
        G_Credits_DrawSprites(n);
        std::vector<u16> out;
        for (u32 k = 2; k < mem_r32(GV_spe_cmd_count.addr); k++)
            out.push_back(mem_r16(GT_spe_cmd_list.addr + 32 * k + SPE_OFF_SRCA));
        return out;
    }
};

// Runs each script from its first word and compares the frame shown at every step. A countdown of
// n holds a frame for n + 1 steps: 2 gives three, and a reload of 5 gives six, except that the
// first frame after the reload command gets five.
TEST_F(Credits, ScriptsGiveTheirFramesStepByStep) {
    struct script_case {
        const char *what;
        std::vector<u16> words;
        record_init rec;
        std::vector<u16> frames; // frame word of each step (the texture is twice it)
    };
    // A jump operand is an absolute word index, so the pair 0, S goes back to the first word of
    // the script.
    const u16 S = static_cast<u16>(SCRIPT);
    record_init none;
    record_init held_frame;
    held_frame.frame = 0x123;
    const script_case cases[] = {
        {"frames and a jump", {0x100, 0x200, 0, S}, none, {0x100, 0x200, 0x100, 0x200, 0x100}},
        {"reload 5: the first frame 5 steps, the rest 6",
         {3, 5, 0x100, 0x200, 0x300},
         none,
         {0x100, 0x100, 0x100, 0x100, 0x100, 0x200, 0x200, 0x200, 0x200, 0x200, 0x200, 0x300}},
        {"a countdown of 2 keeps the frame two more steps",
         {1, 2, 0x100, 0x200},
         none,
         {0x100, 0x100, 0x100, 0x200}},
        {"5 keeps the frame", {0x100, 5, 0x200}, none, {0x100, 0x100, 0x200}},
        {"4 stops the script for the step", {0x100, 4, 0x200}, none, {0x100, 0x100, 0x200}},
        {"2 is a frame", {2, 0x100}, none, {2, 0x100}},
        {"a held frame is used until it is read", {0x100}, held_frame, {0x123}},
        {"a jump to itself is cut and keeps the frame", {0, S}, held_frame, {0x123, 0x123}},
        {"commands without a frame are cut", {1, 3, 1, 3, 1, 3, 1, 3, 0, S}, held_frame, {0x123}},
    };
    for (const script_case &c : cases) {
        // Clears 0x200 words, so that a short script is not followed by the tail of a longer one
        // from the case before.
        mem_fill(F + 2 * SCRIPT, 0, 0x400);
        put_script(SCRIPT, c.words);
        record_init r = c.rec;
        // Writing the record again also puts the cursor back on the first word and drops the
        // countdown and reload that the last case left.
        put_record(REC, r, SCRIPT);
        mem_w16(REC + 30, 0);
        // A held frame with its countdown running: the frame shows before the script is read.
        if (r.frame) mem_w8(REC + 18, 1);
        std::vector<u16> got;
        for (size_t k = 0; k < c.frames.size(); k++) {
            std::vector<u16> t = step();
            // Must stop the test when it fails, because the next line reads the first element.
            ASSERT_EQ(t.size(), 1u) << c.what;
            got.push_back(static_cast<u16>(t[0] / 2));
        }
        EXPECT_EQ(got, c.frames) << c.what;
    }
}

// The script is one jump to itself, so it can never reach a frame. The interpreter has to cut the
// loop in both steps but report it in the first alone; comparing the whole text catches a missing
// warning as well as a second one.
TEST_F(Credits, ALoopingScriptWarnsOnce) {
    put_script(SCRIPT, {0, static_cast<u16>(SCRIPT)});
    record_init r;
    put_record(REC, r, SCRIPT);
    mem_w16(REC + 30, 0);
    const std::string err = test_stderr_of([&] {
        step();
        step();
    });
    EXPECT_EQ(err, "warning: game: a credits script runs commands without a frame; its record "
                   "keeps its frame\n");
}

// A countdown operand of 0 asks for a random one: 4 plus the low six bits of the table byte. 0x3F
// gives 4 + 63 = 67, 0x40 has those bits clear and gives 4, and 0x15 gives 4 + 21 = 25.
TEST_F(Credits, ARandomCountdownLiesBetween4And67) {
    const struct {
        u8 r;
        u8 countdown;
    } cases[] = {{0x00, 4}, {0x3F, 67}, {0x40, 4}, {0xFF, 67}, {0x15, 25}};
    for (auto &c : cases) {
        put_script(SCRIPT, {1, 0, 0x100, 0x200});
        put_record(REC, record_init{}, SCRIPT);
        mem_w16(REC + 30, 0);
        // 0x7FFE AND 0x3FFF is 0x3FFE, the entry filled on the next line. The stored counter goes
        // on to 0x7FFF, which shows that the mask applies to the lookup and not to the counter.
        mem_w16(GV_weather_rand_c.addr, 0x7FFE); // the index is taken AND 0x3FFF
        mem_w8(GT_random_table.addr + 0x3FFE, c.r);
        step();
        EXPECT_EQ(mem_r8(REC + 18), c.countdown) << int(c.r);
        EXPECT_EQ(mem_r16(GV_weather_rand_c.addr), 0x7FFFu);
        // The frame stays for the countdown and one more step.
        u32 same = 1;
        while (same < 100 && step()[0] == 0x200) same++;
        // The count starts at 1 for the step already made. A countdown of 4 therefore gives 5, and
        // the loop bound of 100 lies above the largest result, 68.
        EXPECT_EQ(same, c.countdown + 1u) << int(c.r);
    }
}

// A move word holds a signed x step in its high byte and a signed y step in its low byte, in
// eighths of a dot. 0x03FE is +3 and -2; 0x0102 is then +1 and +2, which brings y back to its
// start.
TEST_F(Credits, MoveWordsFollowFramesWithBit15OnlyWhenTheRecordAsksForThem) {
    put_script(SCRIPT, {0x8100, 0x03FE, 0x8200, 0x0102});
    record_init r;
    r.moves = 1;
    put_record(REC, r, SCRIPT);
    mem_w16(REC + 30, 0);
    // Doubling 0x8100 in 16 bits drops bit 15, so the move mark does not reach the texture word.
    EXPECT_EQ(step(), (std::vector<u16>{0x0200}));
    EXPECT_EQ(mem_r16(REC + 0), 100 * 8 + 3);
    EXPECT_EQ(mem_r16(REC + 2), 50 * 8 - 2);
    EXPECT_EQ(step(), (std::vector<u16>{0x0400}));
    EXPECT_EQ(mem_r16(REC + 0), 100 * 8 + 4);
    EXPECT_EQ(mem_r16(REC + 2), 50 * 8);
    // Two frames and two move words have been read, four words in all.
    EXPECT_EQ(mem_r16(REC + 6), SCRIPT + 4);
    // Without the flag the word after is a frame of its own.
    r.moves = 0;
    put_record(REC, r, SCRIPT);
    EXPECT_EQ(step(), (std::vector<u16>{0x0200}));
    // The former move word 0x03FE now counts as a frame and gives twice its value, and the
    // position stays where it was.
    EXPECT_EQ(step(), (std::vector<u16>{0x07FC}));
    EXPECT_EQ(mem_r16(REC + 0), 100 * 8);
}

// The view is 320 by 224 dots. A record is left out once its place plus its size is below zero, so
// with width 16 an X of -16 is still drawn and -17 is not.
TEST_F(Credits, RecordsOutOfViewAreSkippedWithTheirScripts) {
    mem_w32(GV_plane_scroll_x.addr, 100);
    mem_w32(GV_plane_scroll_y.addr, 1000);
    const struct {
        s32 X, Y, w, h;
        bool drawn;
    } cases[] = {
        {319, 0, 16, 16, true},  {320, 0, 16, 16, false}, {0, 223, 16, 16, true},
        {0, 224, 16, 16, false}, {-16, 0, 16, 16, true},  {-17, 0, 16, 16, false},
        {0, -16, 16, 16, true},  {0, -17, 16, 16, false}, {-40, -40, 40, 40, true},
    };
    for (auto &c : cases) {
        put_script(SCRIPT, {0x100, 0x200});
        record_init r;
        // Turns a screen place into a stored one by adding the scroll. The scroll values are large
        // enough to keep the stored place positive even for -40: (-40 + 100) * 8 = 480.
        r.x = static_cast<u16>((c.X + 100) * 8);
        r.y = static_cast<u16>((c.Y + 1000) * 8);
        r.w = static_cast<s16>(c.w);
        r.h = static_cast<s16>(c.h);
        r.control = 0x0010;
        r.colour = 0x0300;
        r.size = 0x0420;
        put_record(REC, r, SCRIPT);
        mem_w16(REC + 30, 0);
        std::vector<u16> t = step();
        EXPECT_EQ(t.size(), c.drawn ? 1u : 0u) << c.X << "," << c.Y;
        // The cursor of a record out of view does not move, so its script goes on from the same
        // word when the record comes into view.
        EXPECT_EQ(mem_r16(REC + 6), c.drawn ? SCRIPT + 1 : SCRIPT) << c.X << "," << c.Y;
        if (!c.drawn) continue;
        const u32 a = GT_spe_cmd_list.addr + 64;
        // The control word 0x0010 and the colour 0x0300 arrive with 0x0C00 and 0x4000 added, while
        // the size word passes through unchanged.
        EXPECT_EQ(mem_r16(a + SPE_OFF_CTRL), 0x0C10u);
        EXPECT_EQ(mem_r16(a + SPE_OFF_LINK), 0u);
        EXPECT_EQ(mem_r16(a + SPE_OFF_PMOD), 0x08A0u);
        EXPECT_EQ(mem_r16(a + SPE_OFF_COLR), 0x4300u);
        EXPECT_EQ(mem_r16(a + SPE_OFF_SIZE), 0x0420u);
        EXPECT_EQ(mem_rs16(a + SPE_OFF_XA), c.X + 4);
        EXPECT_EQ(mem_rs16(a + SPE_OFF_YA), c.Y + 1);
    }
    // Lists from 5 on are fixed to the screen.
    put_script(SCRIPT, {0x100});
    record_init r;
    r.x = 10 * 8;
    r.y = 20 * 8;
    put_record(F + LIST5, r, SCRIPT);
    mem_w16(F + LIST5 + 30, 0);
    EXPECT_EQ(step(5).size(), 1u);
    // The scroll is still (100, 1000). Had it been taken off, this record would lie at -90 and be
    // out of view; instead the result is its own 10 plus the usual 4.
    EXPECT_EQ(mem_rs16(GT_spe_cmd_list.addr + 64 + SPE_OFF_XA), 14);
}

// The long at F gives the address of the art and the halfword at F + 8 the offset of the block
// list. A block is a destination and a length, both in units of 16 bytes, and a destination of 0
// ends the list.
TEST_F(Credits, ArtBlocksAreCopiedAndKeptInsideSpriteVramAndLowWorkRam) {
    const u32 spe = 0x25C00000u;
    mem_w32(GV_spe_vram.addr, spe);
    // As 7 is odd, no value repeats within 256 bytes, so a copy from a wrong source offset shows
    // up in the comparison.
    for (u32 i = 0; i < 0x400; i++) mem_w8(F + 0x1000 + i, static_cast<u8>(i * 7 + 1));
    const u32 blocks = F + 0x800;
    mem_w16(F + 8, 0x800);
    mem_w32(F, F + 0x1000);

    // A first destination of 0 copies nothing.
    mem_w16(blocks, 0);
    mem_w16(blocks + 2, 4);
    // Both variables are cleared first, so the checks below prove that the load itself sets them,
    // even when it copies nothing.
    mem_w32(GV_credits_base.addr, 0);
    mem_w32(GV_sprscript_y_offset.addr, 0);
    G_Credits_LoadSprites(F);
    EXPECT_EQ(mem_r32(GV_credits_base.addr), F);
    EXPECT_EQ(mem_r32(GV_sprscript_y_offset.addr), 1u);
    for (u32 a = 0; a < 0x80000; a += 4) ASSERT_EQ(mem_r32(SPE + a), 0u) << a;

    // Two blocks, the source running on from one to the next.
    mem_w16(blocks + 0, 0x100);
    mem_w16(blocks + 2, 2);
    mem_w16(blocks + 4, 0x300);
    mem_w16(blocks + 6, 1);
    mem_w16(blocks + 8, 0);
    G_Credits_LoadSprites(F);
    EXPECT_TRUE(bytes(SPE + 0x1000, 32) == bytes(F + 0x1000, 32));
    // The second block has no source of its own: the first took 2 * 16 = 32 bytes, so this one
    // reads from 0x20 on.
    EXPECT_TRUE(bytes(SPE + 0x3000, 16) == bytes(F + 0x1020, 16));
    EXPECT_EQ(mem_r32(SPE + 0x3010), 0u);

    // A block reaching past the top of sprite VRAM is cut there, with one warning.
    mem_w16(blocks + 0, 0x7FF8);
    // 16 units are 256 bytes. From 0x7FF80 only 128 of them fit below 0x80000, and the long kept
    // from just above must survive.
    mem_w16(blocks + 2, 16);
    mem_w16(blocks + 4, 0);
    const u32 above = SPE + 0x80000;
    const u32 keep = mem_r32(above);
    {
        const std::string err = test_stderr_of([] {
            G_Credits_LoadSprites(F);
            G_Credits_LoadSprites(F);
        });
        EXPECT_EQ(err, "warning: game: a credits art block reaches past sprite VRAM or "
                       "low work RAM; cut there\n");
    }
    EXPECT_TRUE(bytes(SPE + 0x7FF80, 128) == bytes(F + 0x1000, 128));
    EXPECT_EQ(mem_r32(above), keep);

    // Art past the end of low work RAM: copied up to its end, then the walk stops.
    mem_w32(F, 0x002FFF80u);
    mem_w16(blocks + 0, 0x200);
    // Asks for 0x100 bytes where the source has 0x80 left before 0x00300000. The valid block after
    // it must stay uncopied, which the 0xEE fill at 0x4000 reveals.
    mem_w16(blocks + 2, 16);
    mem_w16(blocks + 4, 0x400);
    mem_w16(blocks + 6, 1);
    mem_w16(blocks + 8, 0);
    mem_fill(SPE + 0x2000, 0xEE, 0x100);
    mem_fill(SPE + 0x4000, 0xEE, 0x10);
    {
        const std::string err = test_stderr_of([] { G_Credits_LoadSprites(F); });
        EXPECT_EQ(err, "warning: game: the credits art list runs past low work RAM; "
                       "the rest is not copied\n");
    }
    EXPECT_TRUE(bytes(SPE + 0x2000, 0x80) == bytes(0x002FFF80u, 0x80));
    EXPECT_EQ(mem_r8(SPE + 0x2080), 0xEEu);
    EXPECT_EQ(mem_r8(SPE + 0x4000), 0xEEu);
}

// --- On a game disc -------------------------------------------------------------------------

class CreditsDisc : public CoreDisc {
  protected:
    void SetUp() override {
        CoreDisc::SetUp();
        port_answers_reset();
    }
    void TearDown() override {
        port_answers_reset();
        CoreDisc::TearDown();
    }
};

// Checks the frame total of hold and fade together for each region, for instance 335 + 50 = 385
// for region 0, then compares the first page's commands with the records read straight from the
// disc file.
TEST_F(CreditsDisc, APageIsHeldByRegionThenFadesOut) {
    G_Cd_LoadFile(text("PANEL"), text("CREDIT.BIN", 1), F);
    G_Credits_LoadSprites(F);
    const struct {
        int region;
        u32 frames;
    } cases[] = {{0, 335 + 50}, {1, 221 + 20}, {2, 352 + 20}};
    for (auto &c : cases) {
        port_answer_region(c.region);
        mem_w32(GV_plane_scroll_x.addr, 200);
        const u32 before = frames();
        G_Credits_ShowPage(369);
        EXPECT_EQ(frames() - before, c.frames) << c.region;
        EXPECT_EQ(mem_r32(GV_plane_scroll_y.addr), 369u);
        if (c.region != 0) continue;
        // The first page's sprites: the file's records of list 2 in view at (200, 369), in
        // their order, each 4 dots right of its place and 1 down, showing the frame its
        // script starts with (the made scripts start with a frame word).
        const std::string file = gamedisc_file("PANEL/CREDIT.BIN");
        // Gives 0 past the end of the file, which also ends the record walk below instead of
        // reading out of bounds.
        const auto be16 = [&](size_t at) {
            return at + 2 <= file.size() ? u32(u8(file[at])) << 8 | u8(file[at + 1]) : 0u;
        };
        u32 n = 2;
        for (size_t r = be16(4) & ~1u; be16(r) != 0; r += 30) {
            const s32 x = s32(be16(r) >> 3) - 200, y = s32(be16(r + 2) >> 3) - 369;
            if (x + s16(be16(r + 12)) < 0 || x >= 320 || y + s16(be16(r + 14)) < 0 || y >= 224)
                continue;
            const u32 cmd = GT_spe_cmd_list.addr + 32 * n++;
            const u32 frame = be16(2 * size_t(be16(r + 6)));
            // Words up to 5 include the script commands, so this makes sure that the word compared
            // next really is a frame.
            ASSERT_GT(frame, 5u);
            EXPECT_EQ(mem_r16(cmd + SPE_OFF_SRCA), u16(2 * frame));
            EXPECT_EQ(mem_rs16(cmd + SPE_OFF_XA), x + 4);
            EXPECT_EQ(mem_rs16(cmd + SPE_OFF_YA), y + 1);
        }
        EXPECT_GE(n, 2u + 2u);
        // The count includes one closing command after the last sprite.
        EXPECT_EQ(mem_r32(GV_spe_cmd_count.addr), n + 1) << "the sprites and the end";
    }
    // Its art in sprite VRAM where the block list puts it.
    std::string file = gamedisc_file("PANEL/CREDIT.BIN");
    ASSERT_GT(file.size(), 0x60u * 16);
    const u32 art = mem_r32(F) - F;
    EXPECT_TRUE(mem_equal(SPE + 0x30000, file.data() + art, 0x60 * 16));
}

// The roll takes three frames per dot, from 2346 up to and including the port's end: 2346 gives 3
// frames and 2350 gives 5 * 3 = 15. The scroll stops one past the end, and an end below 2346
// leaves it at 2346.
TEST_F(CreditsDisc, TheRollRunsToThePortsEndAndNotAtAllBelowItsStart) {
    const struct {
        int end;
        u32 roll_frames;
    } cases[] = {{2000, 0}, {2345, 0}, {2346, 3}, {2350, 15}};
    u32 base = 0;
    for (auto &c : cases) {
        port_calls_set_answer_for_test("port_credits_roll", c.end);
        const u32 before = frames();
        G_StaffCredits();
        const u32 n = frames() - before;
        // The first case has no roll, so its length is the time of everything else, and the other
        // cases are measured against it.
        if (c.roll_frames == 0 && base == 0) base = n;
        EXPECT_EQ(n, base + c.roll_frames) << c.end;
        EXPECT_EQ(mem_rs32(GV_plane_scroll_y.addr), c.roll_frames ? c.end + 1 : 2346) << c.end;
        EXPECT_EQ(mem_rs32(GV_plane_scroll_x.addr), 180);
    }
    EXPECT_GT(base, 7u * 385u);
}

TEST_F(CreditsDisc, InTheJpReleaseASoftResetEndsTheCreditsAfterThePage) {
    port_answer_region(2);
    mem_w32(GV_soft_reset.addr, 1);
    const u32 before = frames();
    G_StaffCredits();
    // One page takes 372 frames in this region, so staying under two pages shows that no second
    // page ran; the scroll still holds the first page's place.
    EXPECT_LT(frames() - before, 2u * 372u);
    EXPECT_EQ(mem_r32(GV_plane_scroll_y.addr), 369u);
    EXPECT_EQ(mem_r32(GV_plane_scroll_x.addr), 200u);
}

} // namespace
