// The margin makers on the made game disc's own pictures, which no carried plan knows: each
// results sheet gets margins planned from it that meet its edge without a seam, and each
// full-screen picture shown where the act's island map goes is claimed only by its own maker
// (an island map by the island maker, the loading picture by the sky maker, any other picture
// by neither).
#include "tests/port/wide_rig.h"

#include "tests/support/gamedisc.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/test_util.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace wide_rig;

constexpr u32 SHEET_AT = 0x40000, PICTURE_AT = 0x4E000;
constexpr u16 SHEET_COLOUR = 0x4100; // the game's sheet command: colour bank 0x100
constexpr u32 SHEET_BYTES = WIDE_W * WIDE_H;

// Sum over the three channels of the 5-bit level difference.
int dot_diff(u16 a, u16 b) {
    int d = 0;
    for (int c = 0; c < 3; c++) d += std::abs(((a >> (5 * c)) & 31) - ((b >> (5 * c)) & 31));
    return d;
}

// The seam measure of one side: the mean colour difference between the picture's edge column
// and the margin's column next to it (across), and between the edge column and the one inside
// it (inside). The seam passes when across <= 2 x inside + 1.5 levels.
struct seam {
    double across = 0, inside = 0;
    bool ok() const { return across <= 2.0 * inside + 1.5; }
};
seam seam_of(const std::vector<u16> &edge, const std::vector<u16> &next,
             const std::vector<u16> &margin) {
    seam s;
    for (int r = 0; r < WIDE_H; r++) {
        s.across += dot_diff(edge[r], margin[r]);
        s.inside += dot_diff(edge[r], next[r]);
    }
    s.across /= WIDE_H;
    s.inside /= WIDE_H;
    return s;
}

std::vector<u8> disc_file(const std::string &path) {
    const std::string f = gamedisc_file(path);
    return std::vector<u8>(f.begin(), f.end());
}

class WideDisc : public ::testing::Test {
  protected:
    void SetUp() override {
        setup();
        wide_set_planning_for_test(1);
        iw_reset_for_test();
        sw_reset_for_test();
        rw_reset_for_test();
    }
    void TearDown() override {
        iw_reset_for_test();
        sw_reset_for_test();
        rw_reset_for_test();
        wide_set_services_for_test(nullptr);
        wide_set_planning_for_test(1);
    }
};

// The colour RAM as the game loads it from DATA/PALETTE.BIN: 2048 colours of red, green, blue
// bytes, each entry 0x8000 | blue >> 3 << 10 | green >> 3 << 5 | red >> 3.
void load_palette(void) {
    const std::vector<u8> pal = disc_file("DATA/PALETTE.BIN");
    ASSERT_GE(pal.size(), 2048u * 3);
    for (u32 k = 0; k < 2048; k++)
        mem_w16(MEM_CRAM + 2 * k, static_cast<u16>(0x8000 | (pal[3 * k + 2] >> 3) << 10 |
                                                   (pal[3 * k + 1] >> 3) << 5 | pal[3 * k] >> 3));
}

// Every results sheet of the disc, shown as the game shows it (its first 320 x 224 bytes at the
// sheet's place, its command last in the list, the paper FONTS/SCORE8.BIN on the disc): the
// margins are planned from it and meet both its edges without a seam.
TEST_F(WideDisc, EveryResultsSheetMeetsItsMarginsWithoutASeam) {
    load_palette();
    g_files["FONTS/SCORE8.BIN"] = disc_file("FONTS/SCORE8.BIN");
    ASSERT_GE(g_files["FONTS/SCORE8.BIN"].size(), SHEET_BYTES);
    auto colour = [](u8 i) { return mem_r16(MEM_CRAM + 2 * (0x100 + i)); };
    for (const char *k : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B"}) {
        const std::string name = std::string("SCORE") + k + ".BIN";
        SCOPED_TRACE(name);
        std::vector<u8> sheet = disc_file("FONTS/" + name);
        ASSERT_GE(sheet.size(), SHEET_BYTES);
        sheet.resize(SHEET_BYTES);
        mem_write(MEM_SPE_VRAM + SHEET_AT, sheet.data(), SHEET_BYTES);
        list_with_picture(6, SHEET_AT);
        mem_w16(cmd_at(GT_spe_cmd_list.addr, 5) + 6, SHEET_COLOUR);
        const std::string err = test_stderr_of([] { rw_results_view(1); });
        ASSERT_EQ(list_count(), 8u) << err;
        EXPECT_EQ(tu_count_of(err, "planned from the picture"), 1u) << err;
        const std::vector<u8> m = vram_bytes(0x64000, 0x7000);
        for (int side = 0; side < 2; side++) {
            std::vector<u16> edge, next, margin;
            for (int r = 0; r < WIDE_H; r++) {
                edge.push_back(colour(sheet[r * WIDE_W + (side ? 319 : 0)]));
                next.push_back(colour(sheet[r * WIDE_W + (side ? 318 : 1)]));
                margin.push_back(colour(m[side * 64 * WIDE_H + r * 64 + (side ? 8 : 55)]));
            }
            const seam s = seam_of(edge, next, margin);
            std::printf("seam %s %s: across %.2f, inside %.2f\n", name.c_str(),
                        side ? "right" : "left", s.across, s.inside);
            EXPECT_TRUE(s.ok()) << (side ? "right" : "left") << ": across " << s.across
                                << ", inside " << s.inside;
        }
        // The sheet's lettering (index 1) is not repeated in the margins.
        int ink = 0;
        for (u8 v : m) ink += v == 1;
        EXPECT_EQ(ink, 0) << "the sheet's lettering came into the margins";
        rw_results_view(0);
    }
}

// The act's start picture as the game shows it: a three-command list with the picture at the
// island map's place, then the island maker's hook and the sky maker's.
struct claim_case {
    const char *file;  // under PICTURES/
    const char *maker; // "island", "sky" or "" (neither)
};
const claim_case k_claims[] = {
    {"ISLAND1.PIC", "island"}, {"ISLAND4.PIC", "island"}, {"LOADING.PIC", "sky"},
    {"CONTINUE.PIC", "sky"},   {"TRYAGAIN.PIC", "sky"},   {"TITLE.PIC", ""},
};

TEST_F(WideDisc, EachMakerClaimsOnlyItsOwnPictures) {
    for (const char *f : {"ISLAND1.PIC", "ISLAND2.PIC", "ISLAND3.PIC", "ISLAND4.PIC", "ISLAND5.PIC",
                          "ISLAND6.PIC", "ISLAND7.PIC", "LOADING.PIC", "CONTINUE.PIC",
                          "GAMEOVER.PIC", "TRYAGAIN.PIC", "THEEND.PIC"})
        g_files[std::string("PICTURES/") + f] = disc_file(std::string("PICTURES/") + f);
    for (const claim_case &c : k_claims) {
        SCOPED_TRACE(c.file);
        const std::vector<u8> bytes = disc_file(std::string("PICTURES/") + c.file);
        ASSERT_EQ(bytes.size(), size_t(WIDE_W * WIDE_H * 2));
        mem_write(MEM_SPE_VRAM + PICTURE_AT, bytes.data(), static_cast<u32>(bytes.size()));
        list_set_count(3);
        put_picture_cmd(2, PICTURE_AT);
        const std::string err = test_stderr_of([] {
            iw_island_view(1);
            sw_sky_view(1);
        });
        const std::string maker = c.maker;
        // The island's sprites are 64 wide from VRAM 0x40000 and 0x47000, the sky's 56 wide
        // from 0x40000 and 0x46200.
        const u16 right = maker == "island" ? 0x47000 / 8 : 0x46200 / 8;
        const u16 size = maker == "island" ? WIDE_SIZE_64 : WIDE_SIZE_56;
        if (maker.empty()) {
            EXPECT_EQ(list_count(), 3u) << err;
            EXPECT_EQ(g_view, 0);
            EXPECT_EQ(tu_count_of(err, "widescreen"), 0u) << err;
            continue;
        }
        ASSERT_EQ(list_count(), 5u) << err;
        EXPECT_EQ(mem_r16(cmd_at(GT_spe_cmd_list.addr, 3) + WIDE_CMD_SRCA), 0x40000 / 8);
        EXPECT_EQ(mem_r16(cmd_at(GT_spe_cmd_list.addr, 4) + WIDE_CMD_SRCA), right);
        EXPECT_EQ(mem_r16(cmd_at(GT_spe_cmd_list.addr, 4) + WIDE_CMD_SIZE), size);
        EXPECT_EQ(tu_count_of(err, (maker + ": the widescreen margins").c_str()), 1u) << err;
        EXPECT_EQ(tu_count_of(err, c.file), 1u) << err;
        EXPECT_EQ(tu_count_of(err, "320 wide"), 0u) << err;
        (maker == "island" ? iw_island_view : sw_sky_view)(0);
    }
}

// Island maps and sky pictures of the disc, shown where the act's start picture goes: its
// maker's margins (planned from it) meet both its edges without a seam. The island's margins are
// 64 wide from VRAM 0x40000 and 0x47000, their inner 8 columns over the picture; the sky's 56
// wide from 0x40000 and 0x46200.
TEST_F(WideDisc, EveryIslandAndSkyPictureMeetsItsMarginsWithoutASeam) {
    struct picture_case {
        const char *file;
        int island; // 1 the island maker's, 0 the sky maker's
    };
    const picture_case pictures[] = {
        {"ISLAND1.PIC", 1},  {"ISLAND2.PIC", 1}, {"ISLAND3.PIC", 1}, {"ISLAND4.PIC", 1},
        {"ISLAND6.PIC", 1},  {"ISLAND7.PIC", 1}, {"LOADING.PIC", 0}, {"GAMEOVER.PIC", 0},
        {"TRYAGAIN.PIC", 0}, {"THEEND.PIC", 0},  {"ISLAND5.PIC", 1}, {"CONTINUE.PIC", 0},
    };
    for (const picture_case &c : pictures)
        g_files[std::string("PICTURES/") + c.file] = disc_file(std::string("PICTURES/") + c.file);
    for (const picture_case &c : pictures) {
        SCOPED_TRACE(c.file);
        const std::vector<u8> &bytes = g_files[std::string("PICTURES/") + c.file];
        ASSERT_EQ(bytes.size(), size_t(WIDE_W * WIDE_H * 2));
        mem_write(MEM_SPE_VRAM + PICTURE_AT, bytes.data(), static_cast<u32>(bytes.size()));
        list_set_count(3);
        put_picture_cmd(2, PICTURE_AT);
        const std::string err =
            test_stderr_of([&] { (c.island ? iw_island_view : sw_sky_view)(1); });
        ASSERT_EQ(list_count(), 5u) << err;
        const int w = c.island ? 64 : 56;
        const u32 right_at = c.island ? 0x47000 : 0x46200;
        for (int side = 0; side < 2; side++) {
            std::vector<u16> edge, next, margin;
            for (int r = 0; r < WIDE_H; r++) {
                auto pic = [&](int x) {
                    const size_t i = 2 * size_t(r * WIDE_W + x);
                    return static_cast<u16>(bytes[i] << 8 | bytes[i + 1]);
                };
                edge.push_back(pic(side ? 319 : 0));
                next.push_back(pic(side ? 318 : 1));
                const int col = side ? w - 56 : 55;
                margin.push_back(
                    mem_r16(MEM_SPE_VRAM + (side ? right_at : 0x40000) + 2 * u32(r * w + col)));
            }
            const seam s = seam_of(edge, next, margin);
            std::printf("seam %s %s: across %.2f, inside %.2f\n", c.file, side ? "right" : "left",
                        s.across, s.inside);
            EXPECT_TRUE(s.ok()) << (side ? "right" : "left") << ": across " << s.across
                                << ", inside " << s.inside;
        }
        (c.island ? iw_island_view : sw_sky_view)(0);
    }
}

} // namespace
