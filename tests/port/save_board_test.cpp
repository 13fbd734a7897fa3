// The cards' board: the sound-test board art found through the title menu's sprite scripts,
// grown to card size, and grown ahead over the title screens' frames on a fake clock.
#include "port/quilt.h"
#include "port/save_draw.h"

#include "host/mem.h"
#include "video/render.h"
#include "game/records/gvars.h"

#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr u32 ENTRY = GT_sprscript_area.addr + 0x40; // the first entry of list 3
constexpr u32 SCRIPT = 0x100;                        // its script's word index
constexpr u32 ART_WORD = 0x2000;                     // the art at SPE VRAM offset 0x20000
constexpr u16 COLOUR = 0x0300;                       // colour-RAM bank 0x300

u32 xorshift(u32 *s) {
    *s ^= *s << 13;
    *s ^= *s >> 17;
    *s ^= *s << 5;
    return *s;
}

u32 word_at(u32 index) {
    return GT_sprscript_area.addr + 2 * index;
}

// The script: a word passed, a jump, then the art's word 3 with its place two words on.
void put_script(void) {
    mem_w16(GT_sprscript_area.addr + 6, 0x41); // rounded down to even
    mem_w16(ENTRY + 6, SCRIPT);
    mem_w16(ENTRY + 10, COLOUR);
    mem_w8(ENTRY + 16, 14);
    mem_w8(ENTRY + 17, 100);
    mem_w16(word_at(SCRIPT), 7);
    mem_w16(word_at(SCRIPT + 1), 0);
    mem_w16(word_at(SCRIPT + 2), 0x180);
    mem_w16(word_at(0x180), 3);
    mem_w16(word_at(0x181), 0x55);
    mem_w16(word_at(0x182), ART_WORD);
}

// The art: a frame and a blotchy inside, rows 0..rows-1 inked, at the SPE VRAM offset.
void put_art(u32 offset, s32 rows, u32 seed) {
    u32 s = seed | 1;
    for (s32 y = 0; y < rows; y++)
        for (s32 x = 0; x < 112; x++) {
            const bool edge = x < 6 || x >= 106 || y < 7 || y >= 93;
            const u8 v = edge ? u8(100 + (x + y) % 5)
                              : u8(1 + ((x / 6) * 5 + (y / 5) * 3 + xorshift(&s) % 4) % 40);
            mem_w8(MEM_SPE_VRAM + offset + u32(y) * 112 + u32(x), v);
        }
}

void put_palette(u32 seed) {
    u32 s = seed | 1;
    for (u32 i = 0; i < 256; i++) mem_w16(MEM_CRAM + 2 * (COLOUR + i), u16(xorshift(&s) & 0x7FFF));
}

// The source as the page's opening builds it, read back from the rules.
struct art_source {
    std::vector<u8> pixels;
    std::vector<u32> palette;
    quilt_src src;
};
art_source read_source(s32 rows) {
    art_source a;
    a.pixels.resize(size_t(112 * rows));
    mem_read(a.pixels.data(), MEM_SPE_VRAM + ART_WORD * 16, u32(a.pixels.size()));
    for (u32 i = 0; i < 256; i++) {
        const u16 c = mem_r16(MEM_CRAM + 2 * (COLOUR + i));
        a.palette.push_back(u32(c & 31) << 19 | u32((c >> 5) & 31) << 11 |
                            u32((c >> 10) & 31) << 3);
    }
    a.src = {a.pixels.data(), 112, rows, a.palette.data(), 6, 6, 7, 7, 32, 10, 15, 1};
    return a;
}

std::vector<u8> reference_board(s32 rows) {
    const art_source a = read_source(rows);
    std::vector<u8> b(134 * 201, 0xEE);
    EXPECT_EQ(quilt_board(&a.src, b.data(), 134, 201, 0x4B4F5256u), 1);
    return b;
}

u64 s_now_us;
u64 s_tick_us;
int s_clock_calls;
u64 fake_clock(void) {
    s_clock_calls++;
    const u64 t = s_now_us;
    s_now_us += s_tick_us;
    return t;
}

class SaveBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        r_set_act_view(0);
        save_board_reset_for_test();
        put_script();
        put_art(ART_WORD * 16, 100, 5);
        put_palette(9);
        s_now_us = 0;
        s_tick_us = 700;
        s_clock_calls = 0;
        save_board_set_clock_for_test(fake_clock);
    }
    void TearDown() override {
        save_board_reset_for_test();
        r_set_act_view(0);
    }
};

TEST_F(SaveBoard, TheArtIsFoundThroughTheScriptOrRefused) {
    u32 offset = 0;
    u16 colour = 0;
    s32 rows = 0;
    ASSERT_EQ(board_find(&offset, &colour, &rows), 1);
    EXPECT_EQ(offset, ART_WORD * 16);
    EXPECT_EQ(colour, 0x4300);
    EXPECT_EQ(rows, 100);
    EXPECT_EQ(board_find(nullptr, nullptr, nullptr), 1);

    struct {
        const char *name;
        void (*change)(void);
        int found;
        s32 rows;
    } cases[] = {
        {"12 cells wide", [] { mem_w8(ENTRY + 16, 12); }, 0, 0},
        {"15 cells wide", [] { mem_w8(ENTRY + 16, 15); }, 0, 0},
        {"rows in use up to the last inked one",
         [] { mem_fill(MEM_SPE_VRAM + ART_WORD * 16 + 70 * 112, 0, 30 * 112); }, 1, 70},
        {"64 rows in use", [] { mem_fill(MEM_SPE_VRAM + ART_WORD * 16 + 64 * 112, 0, 36 * 112); },
         1, 64},
        {"63 rows in use", [] { mem_fill(MEM_SPE_VRAM + ART_WORD * 16 + 63 * 112, 0, 37 * 112); },
         0, 0},
        {"an empty row inside counts",
         [] { mem_fill(MEM_SPE_VRAM + ART_WORD * 16 + 10 * 112, 0, 112); }, 1, 100},
        {"only rows of the entry's height", [] { mem_w8(ENTRY + 17, 80); }, 1, 80},
        {"the 3 as the fifth word",
         [] {
             for (u32 i = 0; i < 4; i++) mem_w16(word_at(SCRIPT + i), 9);
             mem_w16(word_at(SCRIPT + 4), 3);
             mem_w16(word_at(SCRIPT + 6), ART_WORD);
         },
         1, 100},
        {"no 3 within five words",
         [] {
             for (u32 i = 0; i < 5; i++) mem_w16(word_at(SCRIPT + i), 9);
             mem_w16(word_at(SCRIPT + 5), 3);
             mem_w16(word_at(SCRIPT + 7), ART_WORD);
         },
         0, 0},
        {"art ending at 512 KiB",
         [] {
             const u32 at = 0x80000 - 112 * 100;
             mem_w16(word_at(0x182), u16(at / 16));
             put_art(at, 100, 5);
         },
         1, 100},
        {"art past 512 KiB",
         [] {
             const u32 at = 0x80000 - 112 * 100 + 16;
             mem_w16(word_at(0x182), u16(at / 16));
             put_art(at - 16, 100, 5);
         },
         0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.change();
        rows = -1;
        EXPECT_EQ(board_find(nullptr, nullptr, &rows), c.found);
        if (c.found) {
            EXPECT_EQ(rows, c.rows);
        }
    }
}

TEST_F(SaveBoard, GrowingTakesTheArtAndItsColourBank) {
    std::vector<u8> b(134 * 201, 0xEE);
    u16 colour = 0;
    std::string said =
        test_stderr_of([&] { EXPECT_NE(save_board_grow(b.data(), 134, 201, &colour), 0); });
    EXPECT_EQ(said, "");
    EXPECT_EQ(colour, 0x4300);
    EXPECT_EQ(b, reference_board(100));
    // A sound-test size grows too; without the art nothing is written.
    std::vector<u8> small(92 * 105, 0xEE);
    EXPECT_NE(save_board_grow(small.data(), 92, 105, nullptr), 0);
    mem_w8(ENTRY + 16, 13);
    std::vector<u8> none(92 * 105, 0xEE);
    EXPECT_EQ(save_board_grow(none.data(), 92, 105, &colour), 0);
    EXPECT_EQ(none, std::vector<u8>(92 * 105, 0xEE));
}

// Frames until the ahead job has grown the board, with the clock calls of each.
TEST_F(SaveBoard, TheAheadJobSpreadsOverFramesWithinItsBudget) {
    save_frame(); // the art seen once
    EXPECT_EQ(save_board_ahead_state(), 0);
    save_frame(); // and again: the job begins
    EXPECT_EQ(save_board_ahead_state(), 1);
    EXPECT_EQ(s_clock_calls, 0);
    int frames = 0;
    while (save_board_ahead_state() == 1) {
        s_clock_calls = 0;
        save_frame();
        frames++;
        // 700 us a step: six steps (4200 us > 3999) a frame, each after one look at the clock.
        if (save_board_ahead_state() == 1) {
            ASSERT_EQ(s_clock_calls, 7) << frames;
        }
        ASSERT_LT(frames, 100000);
    }
    EXPECT_GT(frames, 10);
    EXPECT_EQ(save_board_ahead_state(), 2);
    save_frame(); // waits for the page
    EXPECT_EQ(save_board_ahead_state(), 2);
    std::vector<u8> b(134 * 201, 0xEE);
    const std::string said =
        test_stderr_of([&] { EXPECT_NE(save_board_grow(b.data(), 134, 201, nullptr), 0); });
    EXPECT_NE(said.find("save slots: the cards' board grown ahead"), std::string::npos) << said;
    EXPECT_EQ(b, reference_board(100));
    EXPECT_EQ(save_board_ahead_state(), 3);
    // Taken once: the next growing is a call of its own.
    std::vector<u8> again(134 * 201, 0xEE);
    EXPECT_EQ(test_stderr_of([&] { save_board_grow(again.data(), 134, 201, nullptr); }), "");
    EXPECT_EQ(again, b);
}

TEST_F(SaveBoard, AJobTakenEarlyIsFinishedByThePage) {
    save_frame();
    save_frame();
    s_tick_us = 5000; // one step a frame
    for (int i = 0; i < 3; i++) save_frame();
    EXPECT_EQ(save_board_ahead_state(), 1);
    std::vector<u8> b(134 * 201, 0xEE);
    const std::string said =
        test_stderr_of([&] { EXPECT_NE(save_board_grow(b.data(), 134, 201, nullptr), 0); });
    EXPECT_NE(said.find("save slots: the cards' board partly grown ahead"), std::string::npos)
        << said;
    EXPECT_EQ(b, reference_board(100));
    EXPECT_EQ(save_board_ahead_state(), 3);
}

TEST_F(SaveBoard, ChangedArtOrPaletteRestartsTheLook) {
    save_frame();
    mem_w8(MEM_SPE_VRAM + ART_WORD * 16 + 2000, 33); // the art changes
    save_frame();
    EXPECT_EQ(save_board_ahead_state(), 0);
    mem_w16(MEM_CRAM + 2 * (COLOUR + 200), 0x1234); // then the palette
    save_frame();
    EXPECT_EQ(save_board_ahead_state(), 0);
    mem_fill(MEM_SPE_VRAM + ART_WORD * 16, 0, 112 * 100); // then it is gone
    save_frame();
    put_art(ART_WORD * 16, 100, 5);
    save_frame();
    EXPECT_EQ(save_board_ahead_state(), 0);
    save_frame(); // two frames alike at last
    EXPECT_EQ(save_board_ahead_state(), 1);
    // A page asking for another size does not take the job.
    std::vector<u8> b(92 * 105, 0xEE);
    EXPECT_EQ(test_stderr_of([&] { save_board_grow(b.data(), 92, 105, nullptr); }), "");
    EXPECT_EQ(save_board_ahead_state(), 1);
}

TEST_F(SaveBoard, TheActViewOrAGrownBoardEndsTheAheadJob) {
    std::vector<u8> want;
    for (int stop : {0, 1, 2}) {
        SCOPED_TRACE(stop);
        SetUp();
        save_frame();
        save_frame();
        save_frame();
        ASSERT_EQ(save_board_ahead_state(), 1);
        if (stop == 0) r_set_act_view(1);
        if (stop == 1) save_board_set_grown(1);
        if (stop == 2) save_board_set_grown(-1);
        save_frame();
        EXPECT_EQ(save_board_ahead_state(), 3);
        r_set_act_view(0);
        save_board_set_grown(0);
        save_frame();
        EXPECT_EQ(save_board_ahead_state(), 3); // for the rest of the run
        std::vector<u8> b(134 * 201, 0xEE);
        EXPECT_EQ(test_stderr_of([&] { save_board_grow(b.data(), 134, 201, nullptr); }), "");
        if (want.empty()) want = reference_board(100);
        EXPECT_EQ(b, want);
    }
    // Before the art was ever seen.
    SetUp();
    r_set_act_view(1);
    save_frame();
    EXPECT_EQ(save_board_ahead_state(), 3);
}

} // namespace
