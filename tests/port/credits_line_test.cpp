// The credits line on a synthetic credits image: the letters found through the records'
// scripts, both lines centred under the last line, the scroll's new end, and every case in
// which nothing is added.
#include "port/port.h"

#include "game/records/gvars.h"
#include "host/mem.h"

#include "tests/support/credits_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace credits_kit;

constexpr u32 F = FILE_AT;

class CreditsLine : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        mem_fill(F, 0, 0x10000);
        mem_w16(F + 4, PREVIOUS);
        mem_w16(F + 6, SCROLL);
        gv_wr(GV_credits_base, F);
    }
    // Every letter and '.', on lines 10 to 36, the last line (y 400) from x 100 to 220.
    void alphabet(const std::string &skip = "") {
        const std::string all = "ABCDEFGHIJKLMNOPQRSTUVWXYZ.";
        int i = 0;
        for (char c : all) {
            if (skip.find(c) != std::string::npos) continue;
            img.letter(c, static_cast<u16>(100 + 4 * i), static_cast<u16>(10 + i), i % 3);
            i++;
        }
        img.letter('Q', 220, 400);
        img.letter('W', 100, 400);
        img.record(160, 400, SCRIPTS + 0x1000); // no letter: a script of a plain picture
        mem_w16(F + 2 * (SCRIPTS + 0x1000), 700);
    }
    std::vector<u8> image(void) {
        std::vector<u8> b(0x10000);
        mem_read(b.data(), F, 0x10000);
        return b;
    }
    credits_image img;
};

TEST_F(CreditsLine, BothLinesCentredUnderTheLastLine) {
    alphabet();
    const u32 first_letter[2] = {F + SCROLL, F + SCROLL + REC}; // 'A' and 'B'
    const int end = credits_roll_lines(100, "AB A", ".B");
    EXPECT_EQ(end, 400 + 64);
    const u32 start = SCROLL - 5 * REC;
    EXPECT_EQ(mem_r16(F + 6), start);
    // Centre 160: "AB A" is 8 + 8 + 4 + 8 wide less 8 = 20, from 150; ".B" 8 wide, from 156.
    struct want {
        char c;
        s32 x, y;
    };
    const want rows[] = {{'A', 150, 400 + 36},
                         {'B', 158, 400 + 36},
                         {'A', 170, 400 + 36},
                         {'.', 156, 400 + 48},
                         {'B', 164, 400 + 48}};
    for (u32 i = 0; i < 5; i++) {
        const u32 r = F + start + REC * i;
        SCOPED_TRACE(i);
        EXPECT_EQ(mem_r16(r + 0), rows[i].x * 8);
        EXPECT_EQ(mem_r16(r + 2), rows[i].y * 8);
        const u32 src = rows[i].c == 'A'   ? first_letter[0]
                        : rows[i].c == 'B' ? first_letter[1]
                                           : F + SCROLL + REC * 26;
        for (u32 b = 4; b < REC; b++) ASSERT_EQ(mem_r8(r + b), mem_r8(src + b)) << b;
    }
    // A later end is kept.
    SetUp();
    img = credits_image{};
    alphabet();
    EXPECT_EQ(credits_roll_lines(5134, "AB", "B"), 5134);
    EXPECT_EQ(mem_r16(F + 6), SCROLL - 3 * REC);
}

TEST_F(CreditsLine, TheEditionsLinesUseTheFilesLetters) {
    alphabet();
    EXPECT_EQ(credits_roll(4699), 4699);
    EXPECT_EQ(mem_r16(F + 6), SCROLL - 26 * REC); // 11 + 15 letters
    // The name's first letter: "THE BRISVANE TEAM" is 15 x 8 + 2 x 4 - 8 = 120 wide.
    const u32 name = F + SCROLL - 15 * REC;
    EXPECT_EQ(mem_r16(name), (160 - 60) * 8);
    EXPECT_EQ(mem_r16(name + 2), (400 + 48) * 8);
}

TEST_F(CreditsLine, NothingAddedWhenALetterTheLineOrTheRoomIsMissing) {
    struct row {
        const char *what;
        std::string skip;
        bool empty;
        u16 previous;
    };
    const row rows[] = {
        {"no Y picture", "Y", false, PREVIOUS},
        {"no records", "", true, PREVIOUS},
        {"the start word would pass the previous list", "", false, SCROLL - 25 * REC},
        {"a character with no letter at all", "", false, PREVIOUS},
    };
    for (const row &r : rows) {
        SetUp();
        img = credits_image{};
        if (!r.empty) alphabet(r.skip);
        mem_w16(F + 4, r.previous);
        const std::vector<u8> before = image();
        const char *line2 = r.what[0] == 'a' ? "TEAM 9" : "THE BRISVANE TEAM";
        EXPECT_EQ(credits_roll_lines(4699, "PRESERVED BY", line2), 4699) << r.what;
        EXPECT_TRUE(image() == before) << r.what;
    }
    // Just enough room: added.
    SetUp();
    img = credits_image{};
    alphabet();
    mem_w16(F + 4, SCROLL - 26 * REC);
    EXPECT_EQ(credits_roll(0), 464);
}

TEST_F(CreditsLine, OnlyFirstCharacterWordsOfLetterPicturesCount) {
    // Z's only picture is reached after more than seven steps; its glyph word is one off the
    // letter grid in another record.
    const std::string all = "ABCDEFGHIJKLMNOPQRSTUVWXY.";
    for (size_t i = 0; i < all.size(); i++) img.letter(all[i], static_cast<u16>(100 + i), 20);
    const u32 at = img.script;
    img.put({1, 0, 3, 0, 1, 0, 3, 0, 1, 0, 3, 0, 1, 0, glyph('Z')}); // seven skips
    img.record(120, 30, at);
    const u32 off = img.script;
    img.put({static_cast<u16>(glyph('Z') + 1)});
    img.record(140, 30, off);
    EXPECT_EQ(credits_roll_lines(0, "ZA", "A"), 0);
    img.letter('Z', 200, 30, 2);
    EXPECT_EQ(credits_roll_lines(0, "ZA", "A"), 94);
}

} // namespace
