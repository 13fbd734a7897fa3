// Sprite scripts: loading a script file, stepping the programs frame by frame and the
// commands they draw.
#include "game/runtime/port_calls.h"
#include "game/world/world.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/xlat.h"
#include "tests/game/port_answers.h"
#include "tests/support/world_kit.h"
#include "video/spe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr u32 FILE_AT = 0x00270000u;
constexpr u32 PLAYER_X = 0x060A4474u;
constexpr u32 PLAYER_Y = 0x060A447Cu;
// Words 0 to 5 are the header and 6 and 7 stay zero, so the first program starts at word 8. Jump
// targets count words from the start of the file.
constexpr u32 PROG = 8; // script word where the first program starts
constexpr u16 FINAL_STAGE = 0x008A;

// One sprite entry of a list; pc is a word index relative to its program's start.
struct entry {
    u16 x = 100 * 8, y = 80 * 8;
    u8 flags_lo = 0;
    // Both go into one record word, skip in the high byte. With cond 0 the condition of opcode 2
    // fails, so a default entry takes that branch.
    u8 skip = 0, cond = 0;
    u16 colr = 0x0123;
    s16 w = 16, h = 16;
    u16 size = 0x0210;
    // A frame word stays up for reload + 1 runs: reload 5 gives six, the default 0 gives one.
    u8 delay = 0, reload = 0;
    u16 frame = 0;
    s16 box[4] = {0, 0, 0, 0};
    std::vector<u16> program; // words; a jump target written as PROG-relative by the test
};

// An art block {index, count} and the byte its 16 x count bytes are filled with.
struct art_block {
    u16 index, count;
    u8 fill;
};

// Writes a script file image at FILE_AT: header, the programs (each at its own script word,
// returned in starts), lists 2, 3 and 5, the art block list and the art data.
struct script_file {
    std::vector<entry> lists[3]; // 2, 3, 5
    std::vector<art_block> art;
    // write() appends here without clearing, while its records read from index 0, so a script_file
    // takes one write(); a second file needs a fresh object.
    std::vector<u32> starts; // script word of each entry's program, in list order
    u32 art_at = 0;

    void write() {
        std::vector<u16> words(PROG, 0);
        std::vector<const entry *> all;
        for (auto &l : lists)
            for (auto &e : l) all.push_back(&e);
        for (const entry *e : all) {
            starts.push_back(static_cast<u32>(words.size()));
            for (u16 w : e->program) words.push_back(w);
        }
        u32 k = 0;
        u16 list_at[3];
        for (int li = 0; li < 3; li++) {
            // List offsets are in bytes from the start of the file, hence the doubling, while
            // program counters are word indexes. The cast keeps 16 bits, so a list has to begin
            // below byte 0x10000.
            list_at[li] = static_cast<u16>(2 * words.size());
            for (const entry &e : lists[li]) {
                // Fifteen words, 30 bytes. The tests read two of them back from the loaded list:
                // the program counter at byte 6 and the current frame at byte 20.
                const u16 rec[15] = {e.x,
                                     e.y,
                                     e.flags_lo,
                                     static_cast<u16>(starts[k++]),
                                     static_cast<u16>(e.skip << 8 | e.cond),
                                     e.colr,
                                     static_cast<u16>(e.w),
                                     static_cast<u16>(e.h),
                                     e.size,
                                     static_cast<u16>(e.delay << 8 | e.reload),
                                     e.frame,
                                     static_cast<u16>(e.box[0]),
                                     static_cast<u16>(e.box[1]),
                                     static_cast<u16>(e.box[2]),
                                     static_cast<u16>(e.box[3])};
                words.insert(words.end(), rec, rec + 15);
            }
            // Sixteen zero words close the list. An empty list has its offset pointing straight at
            // them, so a walk meets the end at once.
            words.push_back(0);
            words.resize(words.size() + 15, 0);
        }
        const u16 art_list = static_cast<u16>(2 * words.size());
        for (const art_block &b : art) {
            words.push_back(b.index);
            words.push_back(b.count);
        }
        words.push_back(0);
        words.push_back(0);
        art_at = FILE_AT + 2 * static_cast<u32>(words.size());
        for (u32 i = 0; i < words.size(); i++) mem_w16(FILE_AT + 2 * i, words[i]);
        // The header is written after the word loop, which would otherwise put its reserved zeros
        // over it. The art address is absolute and takes two words; the other four fields are byte
        // offsets, and a list's number is the index of its header word.
        mem_w32(FILE_AT, art_at);
        mem_w16(FILE_AT + 4, list_at[0]);
        mem_w16(FILE_AT + 6, list_at[1]);
        mem_w16(FILE_AT + 8, art_list);
        mem_w16(FILE_AT + 10, list_at[2]);
        u32 c = art_at;
        for (const art_block &b : art) {
            mem_fill(c, b.fill, 16u * b.count);
            c += 16u * b.count;
        }
    }
};

struct drawn {
    u16 ctrl, pmod, colr, srca, size;
    s16 xa, ya;
    bool operator==(const drawn &) const = default;
};
drawn cmd_at(u32 n) {
    const u32 c = GT_spe_cmd_list.addr + 32 * n;
    return {mem_r16(c + SPE_OFF_CTRL), mem_r16(c + SPE_OFF_PMOD), mem_r16(c + SPE_OFF_COLR),
            mem_r16(c + SPE_OFF_SRCA), mem_r16(c + SPE_OFF_SIZE), mem_rs16(c + SPE_OFF_XA),
            mem_rs16(c + SPE_OFF_YA)};
}

// The frame word drawn by each of n runs of list 2 (0 when nothing is drawn).
std::vector<u16> frames_drawn(u32 n, u32 list = 2) {
    std::vector<u16> out;
    for (u32 i = 0; i < n; i++) {
        gv_wr(GV_spe_cmd_count, 0);
        G_SprScript_RunList(list);
        out.push_back(gv_rd(GV_spe_cmd_count) ? static_cast<u16>(cmd_at(0).srca / 2) : 0);
    }
    return out;
}

std::vector<u16> repeat(std::initializer_list<std::pair<u16, u32>> runs) {
    std::vector<u16> v;
    for (auto [f, n] : runs) v.insert(v.end(), n, f);
    return v;
}

// Takes the position in script_file::lists, so 0, 1 and 2 mean lists 2, 3 and 5. The offset is
// read from the loaded header, so G_SprScript_Load has to come first. The result is the address of
// the list's first entry.
u32 entry_at(u32 list_index) {
    const u16 list_words[3] = {2, 3, 5};
    return GT_sprscript_area.addr +
           (mem_r16(GT_sprscript_area.addr + 2 * list_words[list_index]) & ~1u);
}

// Table tests call SetUp and TearDown around each case on top of the calls gtest makes, so both
// must stand being run twice in a row.
class SprScript : public ::testing::Test {
  protected:
    void SetUp() override {
        wk_reset();
        gv_wr(GV_map_layout, 0x0011);
        gv_wr(GV_plane_scroll_x, 0);
        gv_wr(GV_plane_scroll_y, 0);
        mem_w16(PLAYER_X, 0);
        mem_w32(PLAYER_Y, 0);
        f = script_file{};
    }
    void TearDown() override {
        port_answers_reset();
        port_calls_reset_for_test();
        frame_reset_for_test();
        xlat_reset_for_test();
    }
    // A file with one entry in list 2 running program; the entry's program start.
    u32 one(entry e, int region = 0, u16 layout = 0x0011) {
        // Replacing f whole leaves one program in starts, so the value returned is 8, as at()
        // expects. Region and layout are set before the load.
        f = script_file{};
        port_answer_region(region);
        gv_wr(GV_map_layout, layout);
        f.lists[0] = {e};
        f.write();
        G_SprScript_Load(FILE_AT);
        return f.starts[0];
    }
    script_file f;
};

// Program word j of the single entry's program (used as a jump target).
constexpr u16 at(u32 j) {
    // Holds for the first program of a file alone, since later ones start further on; at(1) is
    // script word 9.
    return static_cast<u16>(PROG + j);
}

// A run fetches words until one settles what it shows, so jumps and settings use up no frame: in
// {0x20, 0x21, 0x22, 0, at(1)} the fourth run follows the jump and shows 0x21 at once.
TEST_F(SprScript, ProgramsStepFrameByFrame) {
    struct prog_case {
        const char *what;
        std::vector<u16> program;
        u8 reload;
        int region;
        std::vector<u16> want;
    };
    // Opcode 3 with 3 shows the first frame for 3 runs and later ones for 4; opcode 1 with 2 shows
    // one frame for 3 runs, then a new word is taken on each run. In the last case cond is 0, so
    // opcode 2 branches, and its target 0 means passing over 0x20 and 0x21 to draw 0x22.
    const prog_case cases[] = {
        {"delay reload 5 shows each frame for 6 frames",
         {0x20, 0x21, 0, at(0)},
         5,
         0,
         repeat({{0x20, 6}, {0x21, 6}, {0x20, 2}})},
        {"no delay: a frame a run",
         {0x20, 0x21, 0x22, 0, at(1)},
         0,
         0,
         {0x20, 0x21, 0x22, 0x21, 0x22}},
        {"blank hides until the next frame word",
         {0x20, 6, 6, 0x21, 0, at(0)},
         0,
         0,
         {0x20, 0, 0, 0x21, 0x20}},
        {"hold redraws the current frame",
         {0x20, 5, 5, 0x21, 0, at(3)},
         0,
         0,
         {0x20, 0x20, 0x20, 0x21, 0x21}},
        {"set delay and reload",
         {3, 3, 0x20, 0x21, 0, at(2)},
         0,
         0,
         repeat({{0x20, 3}, {0x21, 4}, {0x20, 1}})},
        {"set delay once", {1, 2, 0x20, 0x21, 0, at(3)}, 0, 0, {0x20, 0x20, 0x20, 0x21, 0x21}},
        {"word 7 is a frame on the US release", {7, 0x21, 0, at(0)}, 0, 0, {7, 0x21, 7}},
        {"word 7 requests a sound elsewhere and goes on",
         {7, 3, 0x21, 0, at(0)},
         0,
         1,
         {0x21, 0x21}},
        {"branch with a zero target skips two words",
         {2, 0, 0x20, 0x21, 0x22, 0, at(0)},
         0,
         0,
         {0x22, 0x22}},
    };
    for (const prog_case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        entry e;
        e.reload = c.reload;
        e.program = c.program;
        one(e, c.region);
        EXPECT_EQ(frames_drawn(static_cast<u32>(c.want.size())), c.want);
        TearDown();
    }
}

// The entry stands at (100, 80) dots. XA is 104 less the scroll of 10, so 94; YA is 80 less the
// scroll of 4 plus the y offset, so 77 for 1 and 73 for -3.
TEST_F(SprScript, CommandFields) {
    struct field_case {
        const char *what;
        u8 flags_lo;
        s32 y_offset;
        drawn want;
    };
    // Of the low flag bits 0x10 alone reaches CTRL: 0xEF sets the other seven and gives the plain
    // command. COLR gains 0x4000, turning 0x0123 into 0x4123.
    const field_case cases[] = {
        {"plain", 0x00, 1, {0x0C00, 0x08A0, 0x4123, 0x40, 0x0210, 104 - 10, 80 - 4 + 1}},
        {"mirrored", 0x10, 1, {0x0C10, 0x08A0, 0x4123, 0x40, 0x0210, 104 - 10, 80 - 4 + 1}},
        {"other flag bits", 0xEF, -3, {0x0C00, 0x08A0, 0x4123, 0x40, 0x0210, 104 - 10, 80 - 4 - 3}},
    };
    for (const field_case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        entry e;
        e.flags_lo = c.flags_lo;
        e.program = {0x20, 0, at(0)};
        one(e);
        // Has to follow one(), since a load sets the offset to 1.
        gv_wr(GV_sprscript_y_offset, c.y_offset);
        // The plane at (10, 4) dots: lists 2 and 3 follow it.
        gv_wr(GV_plane_scroll_x, 10 << 11);
        gv_wr(GV_plane_scroll_y, 4 << 11);
        gv_wr(GV_spe_cmd_count, 3);
        G_SprScript_RunList(2);
        ASSERT_EQ(gv_rd(GV_spe_cmd_count), 4u);
        EXPECT_EQ(cmd_at(3), c.want);
        TearDown();
    }
}

TEST_F(SprScript, LoadSetsOffsetCopiesArtAndClearsAfterScript) {
    entry e;
    e.program = {0x20};
    f.lists[0] = {e};
    f.art = {{0x100, 2, 0xAB}, {0x2000, 1, 0xCD}};
    f.write();
    const u32 script_bytes = f.art_at - FILE_AT;
    mem_fill(GT_sprscript_area.addr + script_bytes, 0xEE, 64);
    gv_wr(GV_sprscript_y_offset, 77);
    G_SprScript_Load(FILE_AT);
    EXPECT_EQ(gv_rd(GV_sprscript_y_offset), 1);
    EXPECT_EQ(mem_r16(GT_sprscript_area.addr + 4), mem_r16(FILE_AT + 4));
    // Index 0x100 times 16 is 0x1000, and two units end at 0x101F. The second block takes its
    // bytes from behind the first one's 32.
    EXPECT_EQ(mem_r8(MEM_SPE_VRAM + 0x1000), 0xAB);
    EXPECT_EQ(mem_r8(MEM_SPE_VRAM + 0x101F), 0xAB);
    EXPECT_EQ(mem_r8(MEM_SPE_VRAM + 0x20000), 0xCD);
    EXPECT_EQ(mem_r8(MEM_SPE_VRAM + 0x2000F), 0xCD);
    // 17 words cleared from one word past the script part.
    const u32 clear = GT_sprscript_area.addr + 2 + (script_bytes & ~1u);
    for (u32 i = 0; i < 17; i++) EXPECT_EQ(mem_r16(clear + 2 * i), 0) << i;
    EXPECT_EQ(mem_r16(clear + 34), 0xEEEE);
}

// Stepping and drawing are checked apart: at dot 320 layout 0x0011 neither fetches nor draws,
// while FINAL_STAGE fetches a word and draws nothing.
TEST_F(SprScript, ViewAndFinalStage) {
    struct view_case {
        const char *what;
        u16 layout;
        u16 x_dots;
        int runs; // whether the program stepped
        int drawn;
    };
    const view_case cases[] = {
        {"in view", 0x0011, 100, 1, 1},
        {"right edge", 0x0011, 319, 1, 1},
        {"past the right edge pauses", 0x0011, 320, 0, 0},
        {"final stage keeps running off screen", FINAL_STAGE, 320, 1, 0},
        {"final stage in view", FINAL_STAGE, 319, 1, 1},
    };
    for (const view_case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        entry e;
        e.x = static_cast<u16>(c.x_dots * 8);
        e.program = {0x20, 0x21};
        const u32 start = one(e, 0, c.layout);
        gv_wr(GV_spe_cmd_count, 0);
        G_SprScript_RunList(2);
        EXPECT_EQ(gv_rd(GV_spe_cmd_count), static_cast<u32>(c.drawn));
        EXPECT_EQ(mem_r16(entry_at(0) + 6), c.runs ? start + 1 : start);
        TearDown();
    }
}

// Opcode 4 with a nonzero argument holds the current frame until that signal is set. The run that
// finds it set still draws 0x20, and 0x21 comes on the run after.
TEST_F(SprScript, SignalsReleaseWaitingScripts) {
    auto sig = [](u32 k) { return mem_rs32(gt_at(GT_sprscript_signals, k)); };
    auto set_sig = [](u32 k, s32 v) {
        mem_w32(gt_at(GT_sprscript_signals, k), static_cast<u32>(v));
    };
    for (u16 a : {u16(1), u16(4), u16(5), u16(7)}) {
        SCOPED_TRACE(a);
        SetUp();
        entry e;
        e.program = {0x20, 4, a, 0x21, 5};
        one(e);
        for (u32 k = 0; k < 8; k++) set_sig(k, 0);
        EXPECT_EQ(frames_drawn(3), (std::vector<u16>{0x20, 0x20, 0x20}));
        // Waiting: the opcode runs again (its argument words are two back from the end).
        set_sig(2, 9);
        set_sig(a, 3);
        EXPECT_EQ(frames_drawn(1), (std::vector<u16>{0x20}));
        EXPECT_EQ(sig(a), 0) << "released and cleared at the list's end";
        // Signal 2 goes to 0 as well when the argument is 5 or 7 but keeps its 9 for 1 and 4, so
        // the reach of the cleaning depends on the argument.
        EXPECT_EQ(sig(2), a >= 5 ? 0 : 9);
        EXPECT_EQ(frames_drawn(2), (std::vector<u16>{0x21, 0x21}));
        TearDown();
    }
}

TEST_F(SprScript, EmptyListOnlyCleansSignalZero) {
    f.write();
    G_SprScript_Load(FILE_AT);
    mem_w32(gt_at(GT_sprscript_signals, 0), static_cast<u32>(-5));
    mem_w32(gt_at(GT_sprscript_signals, 1), static_cast<u32>(-5));
    gv_wr(GV_spe_cmd_count, 2);
    G_SprScript_RunList(2);
    EXPECT_EQ(gv_rd(GV_spe_cmd_count), 2u);
    EXPECT_EQ(mem_rs32(gt_at(GT_sprscript_signals, 0)), 0);
    EXPECT_EQ(mem_rs32(gt_at(GT_sprscript_signals, 1)), -5);
    for (u32 other : {0u, 1u, 4u, 6u}) G_SprScript_RunList(other);
    EXPECT_EQ(gv_rd(GV_spe_cmd_count), 2u);
}

TEST_F(SprScript, RandomDelayFromTheSharedCursor) {
    // The cursor is masked for the table read but stored unmasked: 0x5123 reads entry 0x1123, and
    // 0x3FFF goes on to 0x4000. Weather spawning steps the same cursor.
    for (u16 cursor : {u16(0), u16(0x3FFF), u16(0x5123)}) {
        SCOPED_TRACE(cursor);
        SetUp();
        entry e;
        e.program = {1, 0, 0x20, 0x21, 5};
        one(e);
        gv_wr(GV_weather_rand_c, cursor);
        // Argument 0 asks opcode 1 for a random delay of 4 to 67, and the frame is up one run
        // longer. A table byte of 0x45 gives 5 + 4 = 9, so ten runs of 0x20 and then 0x21.
        const u32 d = (mem_r8(gt_at(GT_random_table, cursor & 0x3FFFu)) & 0x3F) + 4u;
        EXPECT_EQ(frames_drawn(d + 2), repeat({{0x20, d + 1}, {0x21, 1}}));
        EXPECT_EQ(gv_rd(GV_weather_rand_c), static_cast<u16>(cursor + 1));
        TearDown();
    }
}

// Both ends belong to the box in whole units of 8 dots: x 80 to 103 and y 160 to 183 are in, 79
// and 184 are out. Bit 0x80 of cond also asks for a nonzero gate word.
TEST_F(SprScript, ConditionBoxBranches) {
    struct cond_case {
        const char *what;
        u8 cond;
        u16 gate;
        u16 px, py; // the player's position in dots
        u16 want;
    };
    // Box (10, 20)-(12, 22) in units of 8 dots; K holding goes on to 0x20, else 0x30.
    const cond_case cases[] = {
        {"no condition never holds", 0, 0, 88, 168, 0x30},
        {"inside", 1, 0, 88, 168, 0x20},
        {"corner low", 1, 0, 80, 160, 0x20},
        {"corner high", 1, 0, 103, 183, 0x20},
        {"left of the box", 1, 0, 79, 168, 0x30},
        {"below the box", 1, 0, 88, 184, 0x30},
        {"gated, gate closed", 0x81, 0, 88, 168, 0x30},
        {"gated, gate open", 0x81, 1, 88, 168, 0x20},
    };
    for (const cond_case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        entry e;
        e.cond = c.cond;
        e.box[0] = 10, e.box[1] = 20, e.box[2] = 12, e.box[3] = 22;
        e.program = {2, at(4), 0x20, 5, 0x30, 5};
        one(e);
        mem_w16(PLAYER_X, c.px);
        mem_w16(PLAYER_Y, c.py);
        mem_w16(0x060A446Cu + 70, c.gate);
        EXPECT_EQ(frames_drawn(1), (std::vector<u16>{c.want}));
        TearDown();
    }
}

// With skip at 1, G_SprScript_NextWord moves two words on after a word with its top bit set, so
// 0x8001 passes over 0x1111, and one word on after 0x0022. G_SprScript_ReadArg moves one word even
// for 0x8003.
TEST_F(SprScript, WordFetchesAndSkipRule) {
    entry e;
    e.skip = 1;
    e.program = {0x8001, 0x1111, 0x0022, 0x8003};
    const u32 start = one(e);
    const u32 en = entry_at(0);
    EXPECT_EQ(G_SprScript_NextWord(en), 0x8001);
    EXPECT_EQ(mem_r16(en + 6), start + 2);
    EXPECT_EQ(G_SprScript_NextWord(en), 0x0022);
    EXPECT_EQ(G_SprScript_ReadArg(en), 0x8003);
    EXPECT_EQ(mem_r16(en + 6), start + 4);
    // The counter's high bits are ignored by the fetch.
    mem_w16(en + 6, static_cast<u16>(0xC000 | start));
    EXPECT_EQ(G_SprScript_ReadArg(en), 0x8001);
    EXPECT_EQ(mem_r16(en + 6), (0xC000 | start) + 1);
    // Through the console-address table with its real signature.
    mem_w16(en + 6, static_cast<u16>(start + 2));
    EXPECT_EQ(xlat_call<u16>(0x060370A8u, en), 0x0022);
}

// The index is 4 * (y / 8 mod 4) + (x / 8 mod 4). At (40, 16) it is 4 * 2 + 1 = 9, group 8, so the
// frame is the program's 0x100 plus 8 * 160. Layout 0x0052 steps by 128: (24, 8) is index 7, group
// 6, 0x100 + 768.
TEST_F(SprScript, PlayerCellFrame) {
    const s8 groups[16] = {3, 4, 5, 5, 2, 8, 8, 6, 2, 8, 8, 6, 1, 0, 0, 7};
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(mem_rs8(gt_at(GT_player_cell_frames, i)), groups[i]);
    struct cell_case {
        u16 x, y, layout;
        s16 want;
    };
    const cell_case cases[] = {
        {0, 0, 0x0011, 0x100 + 3 * 160},   {8, 0, 0x0011, 0x100 + 4 * 160},
        {31, 31, 0x0011, 0x100 + 7 * 160}, {32 + 8, 16, 0x0011, 0x100 + 8 * 160},
        {0, 24, 0x0011, 0x100 + 1 * 160},  {16, 24, 0x0051, 0x100 + 0},
        {24, 8, 0x0052, 0x100 + 6 * 128},
    };
    for (const cell_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " layout " << c.layout);
        SetUp();
        entry e;
        e.program = {0x100};
        one(e, 0, c.layout);
        mem_w16(PLAYER_X, c.x);
        mem_w16(PLAYER_Y, c.y);
        EXPECT_EQ(G_SprScript_PlayerCellFrame(entry_at(0)), c.want);
        TearDown();
    }
}

// Argument 0 makes opcode 4 show the cell frame, with the next word as its base. At x 8 and y 0
// the index is 1 and the group 4, so the frame is 0x100 + 640 = 0x380.
TEST_F(SprScript, WaitOnTheCellFrame) {
    entry e;
    e.program = {4, 0, 0x100, 0, at(0)};
    one(e, 1);
    mem_w16(PLAYER_X, 8);
    EXPECT_EQ(frames_drawn(2), (std::vector<u16>{0x100 + 4 * 160, 0x100 + 4 * 160}));
    EXPECT_EQ(mem_r16(entry_at(0) + 20), 0x100 + 4 * 160);
}

TEST_F(SprScript, RegionSeamBetweenLists) {
    // Lists 2 and 3 follow the plane; list 5 is fixed to the screen.
    entry a, b, c;
    a.program = {0x20, 5};
    b.program = {0x30, 5};
    c.program = {0x40, 5};
    f.lists[0] = {a, a};
    f.lists[1] = {b};
    f.lists[2] = {c};
    f.write();
    G_SprScript_Load(FILE_AT);
    gv_wr(GV_plane_scroll_x, 50 << 11);
    gv_wr(GV_spe_cmd_count, 0);
    G_SprScript_DrawList2();
    G_SprScript_DrawList3();
    G_SprScript_RunList(5);
    ASSERT_EQ(gv_rd(GV_spe_cmd_count), 4u);
    EXPECT_EQ(cmd_at(1).srca, 0x40);
    EXPECT_EQ(cmd_at(2).srca, 0x60);
    EXPECT_EQ(cmd_at(2).xa, 104 - 50);
    EXPECT_EQ(cmd_at(3).srca, 0x80);
    EXPECT_EQ(cmd_at(3).xa, 104);
}

TEST_F(SprScript, BadFilesAreClipped) {
    // An endless program: ends its turn, holding its frame.
    {
        entry e;
        e.program = {0x20, 0, at(1)};
        one(e);
        EXPECT_EQ(frames_drawn(3), (std::vector<u16>{0x20, 0x20, 0x20}));
    }
    // Art address before the file: nothing copied, no list walked.
    SetUp();
    mem_fill(GT_sprscript_area.addr, 0x55, 64);
    mem_w32(FILE_AT, FILE_AT - 4);
    mem_w16(FILE_AT + 4, 12);
    mem_w16(FILE_AT + 8, 12);
    mem_w32(FILE_AT + 12, 0);
    G_SprScript_Load(FILE_AT);
    gv_wr(GV_spe_cmd_count, 0);
    G_SprScript_RunList(2);
    EXPECT_EQ(gv_rd(GV_spe_cmd_count), 0u);
    // An oversized script part and art past SPE VRAM.
    SetUp();
    mem_w32(FILE_AT, FILE_AT + 0x40000);
    mem_w16(FILE_AT + 4, 0x7FF0);
    mem_w16(FILE_AT + 8, 16);
    // 0x7FFF * 16 is 0x7FFF0, so one of the four units fits below the VRAM end at 0x80000 and its
    // last byte is checked. The next block starts past the end.
    const u16 art[] = {0x7FFF, 4, 0xFFFF, 0xFFFF, 0, 0};
    for (u32 i = 0; i < 6; i++) mem_w16(FILE_AT + 16 + 2 * i, art[i]);
    mem_fill(FILE_AT + 0x40000, 0x77, 64);
    mem_w32(0x060971C0u, 0x12345678u);
    G_SprScript_Load(FILE_AT);
    EXPECT_EQ(mem_r32(0x060971C0u), 0x12345678u) << "signals untouched";
    EXPECT_EQ(mem_r8(MEM_SPE_VRAM + 0x7FFFF), 0x77);
    gv_wr(GV_spe_cmd_count, 0);
    G_SprScript_RunList(2);
    EXPECT_LE(gv_rd(GV_spe_cmd_count), 1u);
}

// One walk of a list fetches at most the words of the whole script area (16,384), however many
// of its programs loop without a frame word: the entries after that wait for the next frame.
TEST_F(SprScript, AWalkFetchesNoMoreThanTheAreaHolds) {
    f = script_file{};
    for (int k = 0; k < 20; k++) {
        entry e;
        e.x = static_cast<u16>((20 + 10 * k) * 8);
        e.program = {0x20, 0, 0}; // a frame, then a jump to the jump itself
        f.lists[0].push_back(e);
    }
    f.write();
    for (size_t k = 0; k < f.lists[0].size(); k++) {
        // at() fits the first program alone, so targets are patched in for each entry: the second
        // starts at word 11, its jump is at 12, and word 13 receives 12.
        const u32 jump = f.starts[k] + 1;
        mem_w16(GT_sprscript_area.addr + 2 * (jump + 1), static_cast<u16>(jump));
        mem_w16(FILE_AT + 2 * (jump + 1), static_cast<u16>(jump));
    }
    G_SprScript_Load(FILE_AT);
    EXPECT_EQ(frames_drawn(1), (std::vector<u16>{0x20})) << "each shows its first frame";
    v3d_warn_reset();
    testing::internal::CaptureStderr();
    const u64 before = sprscript_work_for_test().words;
    gv_wr(GV_spe_cmd_count, 0);
    G_SprScript_RunList(2);
    const u64 words = sprscript_work_for_test().words - before;
    const std::string err = testing::internal::GetCapturedStderr();
    // A turn of the loop fetches two words, the opcode and its target, so the first entry reaches
    // the bound after 8,192 jumps.
    EXPECT_GE(words, 16384u);
    EXPECT_LE(words, 16384u + 4) << "a command's own words may pass the bound";
    EXPECT_NE(err.find("sprite script list 2 fetched 16384 words in one frame; the rest of it "
                       "waits"),
              std::string::npos)
        << err;
    EXPECT_LE(gv_rd(GV_spe_cmd_count), 1u) << "only the first entry had its turn";
}

// The art blocks of a file are copied only from inside the file's memory region (low work RAM
// ends 0x90000 bytes after the file here): a block list of huge blocks stops at the first one.
TEST_F(SprScript, ArtIsCopiedOnlyFromTheFilesRegion) {
    f = script_file{};
    entry e;
    e.program = {0x20};
    f.lists[0] = {e};
    f.art = {{0x10, 2, 0x5A}};
    f.write();
    const u32 list = FILE_AT + mem_r16(FILE_AT + 8);
    // After the good block, 1,000 blocks of 0xFFFF x 16 bytes each.
    for (u32 i = 1; i <= 1000; i++) {
        mem_w16(list + 4 * i, 0x10);
        mem_w16(list + 4 * i + 2, 0xFFFF);
    }
    mem_w32(list + 4 * 1001, 0);
    // The art moves past the new list.
    const u32 art = list + 4 * 1002;
    mem_w32(FILE_AT, art);
    mem_fill(art, 0x5A, 32);
    mem_fill(MEM_SPE_VRAM + 0x100, 0, 64);
    v3d_warn_reset();
    testing::internal::CaptureStderr();
    const sprscript_work before = sprscript_work_for_test();
    G_SprScript_Load(FILE_AT);
    const sprscript_work after = sprscript_work_for_test();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(after.art_bytes - before.art_bytes, 32u) << "the good block alone";
    // The first huge block asks for 0xFFFF * 16 = 1,048,560 bytes, more than the whole region. It
    // is counted and ends the copy, leaving the other 999 unread.
    EXPECT_EQ(after.pairs - before.pairs, 2u);
    EXPECT_EQ(mem_r8(MEM_SPE_VRAM + 0x100), 0x5A);
    EXPECT_NE(err.find("sprite script file at 0x00270000: its art runs past the 589824 bytes of "
                       "its memory region (the rest is not copied)"),
              std::string::npos)
        << err;
}

} // namespace
