// The overlay's letters on a test disc made by mkdisc: the font mkdisc adds to a folder that
// has none draws every letter and digit, each one its own, and a folder's own font is kept.
#include "host/overlay.h"

#include "disc/disc.h"
#include "host/options.h"

#include "tests/support/disc_fixture.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_args.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

class OverlayFont : public ::testing::Test {
  protected:
    scratch_dir dir{"overlay-font"};
    test_args args;

    void SetUp() override {
        if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";
        options_reset_for_test();
        args.set({});
        overlay_reset_for_test();
    }
    void TearDown() override {
        disc_close();
        overlay_reset_for_test();
        options_reset_for_test();
    }

    // The disc's font file after mkdisc made a disc of these files.
    std::string disc_font(const std::vector<disc_fixture_file> &files) {
        std::string src = dir / "src";
        EXPECT_TRUE(disc_fixture_write_tree(src, files));
        std::string err;
        std::string chd = disc_fixture_make(dir / "font.chd", src, {}, &err, true);
        EXPECT_FALSE(chd.empty()) << err;
        if (chd.empty() || disc_open(chd.c_str()) != 1) return "";
        u32 len = 0;
        u8 *data = disc_read_file("FONTS/FONT16X8.BIN", &len);
        if (!data) return "";
        std::string out(reinterpret_cast<const char *>(data), len);
        std::free(data);
        return out;
    }
};

// The dots a text leaves on a clear picture, as text.
std::string drawn(const char *text) {
    const int w = 64, h = 20;
    std::vector<u32> pic(static_cast<size_t>(w) * h, 0);
    overlay_text(pic.data(), w, h, 2, 2, text, 0xFFFFFFFFu, 1);
    std::string dots;
    for (u32 d : pic) dots += d ? '#' : '.';
    return dots;
}

TEST_F(OverlayFont, MkdiscFontDrawsEveryLetterAndDigitDistinctly) {
    std::string font = disc_font({{"DATA/X.BIN", "x"}});
    ASSERT_EQ(font.size(), 58u * 128u);
    overlay_set_font(reinterpret_cast<const u8 *>(font.data()), static_cast<u32>(font.size()));
    const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!?.:-/%";
    std::map<std::string, char> seen;
    for (char c : chars) {
        const char text[2] = {c, 0};
        std::string dots = drawn(text);
        EXPECT_NE(dots.find('#'), std::string::npos) << "'" << c << "' draws nothing";
        auto it = seen.find(dots);
        EXPECT_TRUE(it == seen.end()) << "'" << c << "' looks like '" << it->second << "'";
        seen[dots] = c;
    }
    // Lower case reads as upper case, and the overlay's own glyphs fill the blank codes.
    EXPECT_EQ(drawn("close"), drawn("CLOSE"));
    EXPECT_NE(drawn("(+)").find('#'), std::string::npos);
}

TEST_F(OverlayFont, FolderFontIsKept) {
    EXPECT_EQ(disc_font({{"fonts/Font16x8.bin", "mine"}}), "mine");
}

} // namespace
