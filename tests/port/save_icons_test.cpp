// The save cards' icons: the shrink against a slow reference, the gem trim, the hero frames'
// unpacker against a test-side packer, the worked numbers of the counters and the ring, the
// VRAM layout, the run frame's uploads, and every bad input failing only its own group.
#include "port/save_draw.h"

#include "game/records/gvars.h"
#include "host/mem.h"
#include "video/spe.h"

#include "tests/support/fuzz_seed.h"
#include "tests/support/icon_art.h"
#include "tests/support/scene.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using icon_art::bytes;

// One sprite command read back from the list. The first three fields are raw words, vram is a full
// address (the command's source field times 8 above MEM_SPE_VRAM), and x and y are signed so that
// places left of or above the origin compare as negative.
struct drawn {
    u16 ctrl, mode, colour;
    u32 vram;
    s32 w, h, x, y;
};
// Reads from index from up to the present count. Callers note GV_spe_cmd_count before they draw,
// so the result holds just what that drawing added, in list order.
std::vector<drawn> commands(u32 from) {
    std::vector<drawn> out;
    for (u32 i = from; i < gv_rd(GV_spe_cmd_count); i++) {
        u32 c = GT_spe_cmd_list.addr + 32 * i;
        // The high byte is the width in units of 8 pixels, the low byte the height in pixels:
        // 0x020B is 16 by 11.
        u16 size = mem_r16(c + SPE_OFF_SIZE);
        out.push_back({mem_r16(c + SPE_OFF_CTRL), mem_r16(c + SPE_OFF_PMOD),
                       mem_r16(c + SPE_OFF_COLR), MEM_SPE_VRAM + 8u * mem_r16(c + SPE_OFF_SRCA),
                       (size >> 8) * 8, size & 0xFF, static_cast<s16>(mem_r16(c + SPE_OFF_XA)),
                       static_cast<s16>(mem_r16(c + SPE_OFF_YA))});
    }
    return out;
}

// The xorshift state must not be zero, or each further number would be zero too. It is shared by
// the tests and not reset between them, so a test run alone sees other random inputs than in a
// full run.
u32 s_rng = 0x9E3779B9u;
u32 rnd() {
    s_rng ^= s_rng << 13;
    s_rng ^= s_rng >> 17;
    s_rng ^= s_rng << 5;
    return s_rng;
}

// The shrink as written: real-number rectangles and areas, colours from colour RAM.
std::vector<u16> ref_filter(const u8 *src, int sstride, int W, int H, int w, int h, int pal) {
    // Cells skipped below keep this zero, which means an empty pixel.
    std::vector<u16> out(static_cast<size_t>(w * h), 0);
    for (int i = 0; i < h; i++)
        for (int j = 0; j < w; j++) {
            // Cell j takes the source columns from j * W / w to (j + 1) * W / w: with 60 columns
            // cut to 40, cell 1 spans 1.5 to 3.
            double x0 = double(j) * W / w, x1 = double(j + 1) * W / w;
            double y0 = double(i) * H / h, y1 = double(i + 1) * H / h;
            double cover = 0, sum[3] = {0, 0, 0};
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) {
                    u8 v = src[y * sstride + x];
                    // The overlap of source pixel x with the cell, negative when they are apart.
                    // For the span 1.5 to 3, pixel 1 gives 0.5 and pixel 2 gives 1.
                    double ox = std::min(x1, x + 1.0) - std::max(x0, double(x));
                    double oy = std::min(y1, y + 1.0) - std::max(y0, double(y));
                    // Both lengths are tested one by one, since two negative ones would multiply
                    // to a positive area. Index 0 is empty and adds neither cover nor colour.
                    if (!v || ox <= 0 || oy <= 0) continue;
                    u16 c = mem_r16(MEM_CRAM + 2u * static_cast<u32>(pal + v));
                    double a = ox * oy;
                    cover += a;
                    sum[0] += a * (c & 31) * 8;
                    sum[1] += a * (c >> 5 & 31) * 8;
                    sum[2] += a * (c >> 10 & 31) * 8;
                }
            double rect = (x1 - x0) * (y1 - y0);
            // A cell stays empty when less than half of it is inked; exactly half is kept, and the
            // small margin stops rounding in the doubles from deciding that case. As rect is well
            // above the margin, a cover of 0 always leaves here and never reaches the division
            // below.
            if (2 * cover < rect - 1e-9) continue;
            int comp[3];
            // Divides by the inked area, not the whole cell, so empty pixels do not darken an
            // edge. The added 1e-9 keeps an exact value from falling to the integer below.
            for (int k = 0; k < 3; k++) comp[k] = int(std::floor(sum[k] / cover + 1e-9)) / 8;
            // The top bit marks a filled pixel, so black (0x8000) differs from empty (0).
            out[static_cast<size_t>(i * w + j)] =
                static_cast<u16>(0x8000 | comp[2] << 10 | comp[1] << 5 | comp[0]);
        }
    return out;
}

class SaveIcons : public ::testing::Test {
  protected:
    // Also called by hand before each bad-input case, so it has to undo what the case before
    // changed: the art files and the icons' load state.
    void SetUp() override {
        scene_reset(0);
        save_draw_reset_for_test();
        save_icons_reset_for_test();
        icon_art::install();
        gv_wr(GV_spe_cmd_count, 2);
    }
    // Gives a reference into the installed files, so a change made through it before
    // save_icons_load is what gets loaded. An unknown name adds an empty file instead of failing.
    bytes &file(const char *name) { return icon_art::files()[name]; }
};

// Source and target sizes are drawn separately from 1 to 40, so the filter is also checked where
// it enlarges or changes only one side.
TEST_F(SaveIcons, AreaFilterMatchesTheRealNumberRule) {
    for (int round = 0; round < 300; round++) {
        int W = 1 + static_cast<int>(rnd() % 40), H = 1 + static_cast<int>(rnd() % 40);
        int w = 1 + static_cast<int>(rnd() % 40), h = 1 + static_cast<int>(rnd() % 40);
        int pal = static_cast<int>(rnd() % 4) * 256;
        int density = static_cast<int>(rnd() % 4);
        std::vector<u8> src(static_cast<size_t>(W * H));
        // Density 0 lets about a quarter of the pixels have ink and density 3 nearly all, so cells
        // fall on both sides of the half-cover rule.
        for (u8 &v : src) v = rnd() % 4 <= static_cast<u32>(density) ? static_cast<u8>(rnd()) : 0;
        // Filled with a marker, so that a cell the filter leaves unwritten shows as a mismatch,
        // even one that should be empty.
        std::vector<u16> got(static_cast<size_t>(w * h), 0xDEAD);
        save_area_filter(src.data(), W, W, H, got.data(), w, w, h, pal);
        ASSERT_EQ(got, ref_filter(src.data(), W, W, H, w, h, pal))
            << W << "x" << H << " -> " << w << "x" << h << " pal " << pal;
    }
}

TEST_F(SaveIcons, GemTrimTakesTwoGreyLayersAndKeepsGreyInside) {
    // px paints the 32 by 32 frame, and kept tells which pixels must still be non-zero after the
    // trim.
    struct trim_case {
        const char *name;
        std::function<u8(int, int)> px;
        std::function<bool(int, int)> kept;
    };
    // The square from 4 to 27, drawn in by m on each side: m = 2 gives 6 to 25. In the first case
    // grey fills the rings at 4, 5 and 6; the trim takes two, so the ring at 6 stays.
    auto in_sq = [](int x, int y, int m) {
        return x >= 4 + m && x <= 27 - m && y >= 4 + m && y <= 27 - m;
    };
    const trim_case cases[] = {
        {"three grey layers round a gem with a grey spot",
         [&](int x, int y) -> u8 {
             return !in_sq(x, y, 0)                             ? 0
                    : (!in_sq(x, y, 3) || (x == 16 && y == 16)) ? icon_art::GREY
                                                                : 40;
         },
         [&](int x, int y) { return in_sq(x, y, 2); }},
        {"all grey: the frame's edge counts as a rim",
         [](int, int) -> u8 { return icon_art::GREY; },
         [](int x, int y) { return x >= 2 && x <= 29 && y >= 2 && y <= 29; }},
        {"no grey: nothing goes", [&](int x, int y) -> u8 { return in_sq(x, y, 0) ? 41 : 0; },
         [&](int x, int y) { return in_sq(x, y, 0); }},
    };
    for (const trim_case &c : cases) {
        u8 f[32 * 32];
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) f[32 * y + x] = c.px(x, y);
        save_gem_trim(f, 768);
        // Only empty against inked is compared; a pixel that stays but changes its value is not
        // noticed here.
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++)
                ASSERT_EQ(f[32 * y + x] != 0, c.kept(x, y)) << c.name << " at " << x << "," << y;
    }
}

// The pieces' running sums and the unpacked bytes, by the rules.
void expect_frame(const save_hero_frame &got, const icon_art::frame &want, const char *what) {
    // A failed ASSERT leaves this helper only, and the calling test goes on with its next step.
    ASSERT_EQ(got.bytes, static_cast<s32>(want.px.size())) << what;
    ASSERT_EQ(0, std::memcmp(got.px, want.px.data(), want.px.size())) << what;
    ASSERT_EQ(got.count, static_cast<s32>(want.pieces.size())) << what;
    s32 x = 0, mx = 0, y = 0, cell = 0;
    for (size_t i = 0; i < want.pieces.size(); i++) {
        const icon_art::frame_piece &p = want.pieces[i];
        // Each piece is stored as a step from the one before, so a wrong step shifts all later
        // pieces too. Two pieces with dx 1 stand at x 1 and 2.
        x += p.dx, mx += p.dmx, y += p.dy, cell += p.dcell;
        const save_art_piece &g = got.pc[i];
        EXPECT_EQ(g.x, x);
        EXPECT_EQ(g.mx, mx);
        EXPECT_EQ(g.y, y);
        EXPECT_EQ(g.cell, cell);
        // Bits 2 and 3 hold the width and bits 0 and 1 the height, each in units of 8 less one:
        // size 6 is 16 wide and 24 high.
        EXPECT_EQ(g.w, ((p.size >> 2 & 3) + 1) * 8);
        EXPECT_EQ(g.h, ((p.size & 3) + 1) * 8);
    }
}

TEST_F(SaveIcons, HeroFramesUnpackWhatThePackerPacked) {
    for (int round = 0; round < 60; round++) {
        icon_art::frame f;
        int n = 1 + static_cast<int>(rnd() % 8);
        // need is the furthest byte that a piece reads, and cell the running start in blocks of 64
        // bytes.
        s32 need = 0, cell = 0;
        for (int i = 0; i < n; i++) {
            u8 size = static_cast<u8>(rnd() % 16);
            u8 dcell = static_cast<u8>(rnd() % 3);
            // A frame may unpack to at most 1536 bytes. At cell 10 a size of 15 would end at 640 +
            // 1024 = 1664, so the piece becomes 8 by 8 and ends at 704.
            s32 end = 64 * (cell + dcell) + ((size >> 2 & 3) + 1) * 8 * ((size & 3) + 1) * 8;
            if (end > 1536) size = 0, end = 64 * (cell + dcell) + 64;
            if (end > 1536) dcell = 0, end = 64 * cell + 64;
            cell += dcell;
            need = std::max(need, end);
            f.pieces.push_back({static_cast<s8>(rnd()), static_cast<s8>(rnd()),
                                static_cast<s16>(rnd() % 64 - 32), size, dcell});
        }
        // Up to 63 spare bytes, then rounded down to a multiple of 4, never below need: 704 with
        // 10 spare gives 717, cut to 716.
        size_t len = (static_cast<size_t>(need) + 3 + (rnd() % 64)) & ~size_t(3);
        len = std::min<size_t>(len, 1536);
        f.px.assign(len, 0);
        // Runs of zeros, runs of one word and noise, so that every command kind appears.
        for (size_t k = 0; k < len;) {
            size_t run = 4 * (1 + rnd() % 50);
            u32 kind = rnd() % 3;
            u8 a = static_cast<u8>(rnd()), b = static_cast<u8>(rnd());
            for (size_t e = 0; e < run && k < len; e++, k++)
                f.px[k] = kind == 0 ? 0 : kind == 1 ? (k % 2 ? a : b) : static_cast<u8>(rnd());
        }
        int fn = static_cast<int>(rnd() % 246);
        bytes d = icon_art::frame_data({{fn, f}}, rnd());
        save_hero_frame got;
        ASSERT_EQ(save_hero_unpack(d.data(), static_cast<u32>(d.size()), fn, &got), 1) << round;
        // The first rounds double as fuzzing seeds: one byte of frame number, which fits as fn is
        // at most 245, then the packed data.
        if (round < 8) {
            bytes seed(1, static_cast<u8>(fn));
            seed.insert(seed.end(), d.begin(), d.end());
            fuzz_seed_write("save_hero", "frame-" + std::to_string(round), seed);
        }
        expect_frame(got, f, "random frame");
        // Every shorter copy of the data fails cleanly or unpacks the same (sanitizers watch).
        bytes cut(d.begin(), d.begin() + static_cast<long>(rnd() % d.size()));
        save_hero_frame part;
        if (save_hero_unpack(cut.data(), static_cast<u32>(cut.size()), fn, &part))
            expect_frame(part, f, "cut data");
    }
}

TEST_F(SaveIcons, IdleSamplingTakesTheLastInkedPiece) {
    for (const auto &[n, f] : icon_art::default_frames()) {
        // Lower numbers are skipped, as the waiting frames expected in WorkedNumbers run from 234
        // to 245.
        if (n < 234) continue;
        bytes d = icon_art::frame_data({{n, f}}, 5);
        save_hero_frame fr;
        ASSERT_EQ(save_hero_unpack(d.data(), static_cast<u32>(d.size()), n, &fr), 1);
        u8 got[256];
        save_hero_idle_sample(&fr, got);
        for (int r = 0; r < 16; r++)
            for (int c = 0; c < 16; c++) {
                u8 want = 0;
                // Only nine of the sixteen columns are sampled; the other seven must come out as
                // 0.
                if (c < 9) {
                    // Sample rows lie 450 / 160, about 2.8 pixels, apart: r = 0 gives 1 - 40 = -39
                    // and r = 15 gives 43 - 40 = 3. Columns go from -13 at c = 0 to 10 at c = 8.
                    int sy = int(std::floor((180.0 + 450.0 * r) / 160.0)) - 40;
                    int sx = int(std::floor((104.0 + 260.0 * c) / 90.0)) - 14;
                    // Goes from the last piece to the first and stops at the first ink, so later
                    // pieces lie on top and an empty pixel in one lets an earlier piece show
                    // through.
                    for (int i = fr.count - 1; i >= 0 && !want; i--) {
                        const save_art_piece &p = fr.pc[i];
                        if (sx >= p.x && sx < p.x + p.w && sy >= p.y && sy < p.y + p.h)
                            want = f.px[static_cast<size_t>(64 * p.cell + (sy - p.y) * p.w + sx -
                                                            p.x)];
                    }
                }
                ASSERT_EQ(got[16 * r + c], want) << "frame " << n << " at " << c << "," << r;
            }
    }
}

TEST_F(SaveIcons, WorkedNumbers) {
    // The number drops from 39 to 29 between ticks 3 and 9, so the run wraps there, and tick 0 is
    // not at its lowest frame.
    struct {
        u32 t;
        int run;
    } runs[] = {{0, 38}, {3, 39}, {9, 29}, {35, 37}};
    for (auto c : runs) EXPECT_EQ(save_card_run_frame(c.t), c.run) << c.t;
    struct {
        u32 t;
        int wait;
    } waits[] = {{0, 241},   {14, 241},  {15, 241},  {18, 242},  {27, 245},
                 {30, 244},  {141, 241}, {159, 236}, {168, 234}, {227, 234},
                 {228, 234}, {231, 235}, {251, 241}, {252, 241}};
    for (auto c : waits) EXPECT_EQ(save_card_wait_frame(c.t), c.wait) << c.t;
    // The places lie a seventh of a turn apart, clockwise from the top: place 1 is 35 sin 51.4° =
    // 27.4 and -30 cos 51.4° = -18.7, so 27 and -19. The exact sine would give 400.3 for 512,
    // where 401 is expected; a sine rounded to 801/1024 gives 400.5, a half that goes outward.
    struct {
        int g;
        s32 rx, ry, x, y;
    } ring[] = {
        {0, 35, 30, 0, -30},   {1, 35, 30, 27, -19}, {2, 35, 30, 34, 7},
        {3, 35, 30, 15, 27},   {4, 35, 30, -15, 27}, {5, 35, 30, -34, 7},
        {6, 35, 30, -27, -19}, {1, 512, 0, 401, 0},  {6, 512, 0, -401, 0}, // halves away from zero
    };
    for (auto c : ring) {
        // Preset to a value that no row expects, so an output left unwritten fails.
        s32 x = 99, y = 99;
        save_card_ring(c.g, c.rx, c.ry, &x, &y);
        EXPECT_EQ(x, c.x) << c.g;
        EXPECT_EQ(y, c.y) << c.g;
    }
}

TEST_F(SaveIcons, CountersDrawTheirDigits) {
    // Digit 7 without ink.
    std::memset(file("DATA/DATA2.BIN").data() + 403964 + 128 * 7, 0, 128);
    save_icons_load();
    ASSERT_EQ(save_icons_state(1), 1);
    // The width is 24 for the icon and 8 for each digit. A count below zero shows 0, and one above
    // 99 shows its last two digits: 150 shows 50.
    struct {
        int n;
        int width;
        std::vector<int> digits;
    } lives[] = {{9, 32, {9}}, {10, 40, {1, 0}}, {150, 40, {5, 0}}, {-4, 32, {0}}};
    for (const auto &c : lives) {
        u32 from = gv_rd(GV_spe_cmd_count);
        EXPECT_EQ(save_icon_lives(100, 50, c.n), c.width);
        EXPECT_EQ(save_icon_lives_width(c.n), c.width);
        std::vector<drawn> d = commands(from);
        ASSERT_EQ(d.size(), 1 + c.digits.size()) << c.n;
        EXPECT_EQ(d[0].vram, 0x05C66E00u);
        EXPECT_EQ(d[0].w, 24);
        for (size_t i = 0; i < c.digits.size(); i++) {
            // Digits are 128 bytes apart, so 5 is at 0x05C67280. They start at 124, right after
            // the 24-pixel icon drawn at 100.
            EXPECT_EQ(d[1 + i].vram, 0x05C67000u + 128u * static_cast<u32>(c.digits[i])) << c.n;
            EXPECT_EQ(d[1 + i].x, 124 + 8 * static_cast<s32>(i));
            EXPECT_EQ(d[1 + i].mode, SAVE_MODE_BANK);
            EXPECT_EQ(d[1 + i].colour, 0x4100);
        }
    }
    // The 17 is there for any number, and what is added depends on the digit's ink: 7 adds nothing
    // because its picture was cleared before the load.
    struct {
        int n, width;
    } cont[] = {{7, 17}, {12, 17 + 5}, {-3, 17 + 2}, {4, 17 + 6}};
    for (auto c : cont) EXPECT_EQ(save_icon_continues_width(c.n), c.width) << c.n;
    // The medal: 16 wide (12 shrunk columns centred in a stride of 16), 12 high.
    EXPECT_EQ(save_icon_medals_width(9), 30);
    // 16 for the medal, less an overlap of 2, then 8 for the sprite after it and 8 for each digit:
    // 16 - 2 + 8 + 16 = 38.
    EXPECT_EQ(save_icon_medals_width(10), 38);
    u32 from = gv_rd(GV_spe_cmd_count);
    save_icon_medals(10, 20, 42, 6);
    std::vector<drawn> m = commands(from);
    ASSERT_EQ(m.size(), 4u);
    // Clock 6 shows medal frame 3. Frames start 512 bytes apart.
    EXPECT_EQ(m[0].vram, 0x05C6C300u + 512u * 3);
    EXPECT_EQ(m[0].w, 16);
    EXPECT_EQ(m[0].h, 12);
    // Half the medal's height is taken off and 8 added, so the medal is centred 8 pixels below the
    // y given.
    EXPECT_EQ(m[0].y, 20 - 6 + 8);
    EXPECT_EQ(m[1].x, 10 + 16 - 2);
    EXPECT_EQ(m[2].vram, 0x05C67000u + 128u * 4);
    EXPECT_EQ(m[3].x, 10 + 16 + 14);
    // The act digits: 18, 19 and 20 inked columns cut to 12, 13 and 14.
    EXPECT_EQ(save_icon_act_width(1), 39);
    // 27 plus the cut digit: 27 + 12 = 39 for act 1 and 27 + 14 = 41 here. Act 4 has no picture
    // and takes no room.
    EXPECT_EQ(save_icon_act_width(3), 41);
    EXPECT_EQ(save_icon_act_width(4), 0);
}

TEST_F(SaveIcons, GemRingFramesFollowTheClock) {
    save_icons_load();
    for (u32 t : {0u, 2u, 255u}) {
        u32 from = gv_rd(GV_spe_cmd_count);
        save_icon_emerald_ring(160, 100, 35, 30, 0x7F, t);
        std::vector<drawn> d = commands(from);
        ASSERT_EQ(d.size(), 7u);
        for (u32 g = 0; g < 7; g++) {
            s32 x, y;
            save_card_ring(static_cast<int>(g), 35, 30, &x, &y);
            // A gem has eight frames of 16 * 11 * 2 = 352 bytes, 2816 in all. The frame moves
            // every second tick, and each gem is one frame ahead of the one before: at t = 255 the
            // count is 127, so gem 0 shows frame 7 and gem 1 frame 0.
            EXPECT_EQ(d[g].vram, 0x05C67600u + 2816 * g + 352 * ((t / 2 % 128 + g) % 8)) << t;
            EXPECT_EQ(d[g].x, 160 + x - 7);
            EXPECT_EQ(d[g].y, 100 + y - 5);
            EXPECT_EQ(d[g].w, 16);
            EXPECT_EQ(d[g].h, 11);
        }
    }
    u32 from = gv_rd(GV_spe_cmd_count);
    // One bit for each gem: 0x24 sets bits 2 and 5, so only two are drawn.
    save_icon_emerald_ring(0, 0, 35, 30, 0x24, 0);
    EXPECT_EQ(commands(from).size(), 2u);
}

TEST_F(SaveIcons, VramLayoutHoldsTheCutArt) {
    bytes panel = file("PANEL/FEHO.BIN"), vram = file("DATA/VRAM.BIN"), d2 = file("DATA/DATA2.BIN");
    bytes gems = file("FONTS/SCORE3.BIN");
    save_icons_load();
    ASSERT_EQ(save_icons_state(0), 1);
    ASSERT_EQ(save_icons_state(2), 1);
    EXPECT_TRUE(mem_equal(0x05C66E00u, vram.data() + 52, 384));
    // The last 8 columns of the 24-wide lives icon are stored a second time as a strip of their
    // own, so row y comes from 16 bytes into source row y.
    for (u32 y = 0; y < 16; y++)
        EXPECT_TRUE(mem_equal(0x05C66F80u + 8 * y, vram.data() + 52 + 24 * y + 16, 8));
    EXPECT_TRUE(mem_equal(0x05C67000u, d2.data() + 403964, 1280));
    // The first zone word: 60 inked columns to 40, stride 40, 21 rows, at the pieces' start.
    std::vector<u16> word = ref_filter(panel.data(), 128, 60, 31, 40, 21, 0);
    for (u32 i = 0; i < word.size(); i++) ASSERT_EQ(mem_r16(0x05C5DB00u + 2 * i), word[i]) << i;
    // Gem 5 from palette 256, the others from 768, each trimmed first.
    for (int g : {4, 5}) {
        u8 f[1024];
        // Frames are 32 by 32 bytes, eight to a gem, so frame 3 of gem 4 is picture 35.
        std::memcpy(f, gems.data() + 88512 + 1024 * (8 * g + 3), 1024);
        int pal = g == 5 ? 256 : 768;
        save_gem_trim(f, pal);
        // Only rows 6 to 27 are used, so 32 by 22 is halved to 16 by 11. The trim has to come
        // first, or its grey rim would be mixed into the edge colours.
        std::vector<u16> small = ref_filter(f + 6 * 32, 32, 32, 22, 16, 11, pal);
        for (u32 i = 0; i < small.size(); i++)
            ASSERT_EQ(mem_r16(0x05C67600u + 2816u * static_cast<u32>(g) + 352 * 3 + 2 * i),
                      small[i])
                << g;
    }
    // The small medal is centred in its stride: two empty columns each side.
    for (u32 y = 0; y < 12; y++) {
        EXPECT_EQ(mem_r16(0x05C6C300u + 32 * y), 0);
        EXPECT_EQ(mem_r16(0x05C6C300u + 32 * y + 2), 0);
        EXPECT_EQ(mem_r16(0x05C6C300u + 32 * y + 30), 0);
    }
    // Zone words: widths 60 + z and 40 + 3 z cut to two thirds, strides rounded to 8.
    for (int z = 0; z < 8; z++) {
        u32 from = gv_rd(GV_spe_cmd_count);
        s32 right = 0;
        EXPECT_EQ(save_icon_zone(z, 160, 40, &right), 42);
        std::vector<drawn> d = commands(from);
        ASSERT_EQ(d.size(), 2u);
        // Two thirds, rounded up. For z = 1, 61 columns give 41 in a sprite 48 wide, and 43 give
        // 29 in one 32 wide. Centring uses the inked widths, not the padded ones, so right is 160
        // + 29 - 14 = 175.
        s32 w1 = (2 * (60 + z) + 2) / 3, w2 = (2 * (40 + 3 * z) + 2) / 3;
        EXPECT_EQ(d[0].w, (w1 + 7) & ~7);
        EXPECT_EQ(d[0].x, 160 - w1 / 2);
        EXPECT_EQ(d[1].w, (w2 + 7) & ~7);
        EXPECT_EQ(d[1].y, 61);
        EXPECT_EQ(d[1].h, 21);
        EXPECT_EQ(right, 160 + w2 - w2 / 2);
    }
    EXPECT_EQ(save_icon_zone(8, 0, 0, nullptr), 0);
}

TEST_F(SaveIcons, RunFrameUploadsOnlyWhenTheFrameChanges) {
    save_icons_load();
    ASSERT_EQ(save_icons_state(2), 1);
    // Marks both places that an upload writes, so that a later change there proves one took place.
    auto stale = [] {
        mem_fill(0x05C6E300u, 0xEE, 64);
        mem_fill(0x05C6F500u, 0xEE, 64);
    };
    // Looks at two bytes, as one art byte could by chance equal the marker.
    auto fresh = [] { return mem_r8(0x05C6E300u) != 0xEE || mem_r8(0x05C6E301u) != 0xEE; };
    stale();
    save_icon_velko(100, 100, 0); // frame 9
    EXPECT_TRUE(fresh());
    EXPECT_NE(mem_r8(0x05C6F500u), 0xEE);
    stale();
    // Clocks 0 to 2 share a frame. The figure and its shadow also share the note of which frame is
    // loaded, so neither uploads here, while at clock 3 the shadow alone brings in the new frame.
    save_icon_velko(100, 100, 2);
    save_icon_velko_shadow(100, 100, 1);
    EXPECT_FALSE(fresh());
    save_icon_velko_shadow(100, 100, 3); // frame 10
    EXPECT_TRUE(fresh());
    stale();
    save_icons_load(); // a page opens again: the frame shown is forgotten
    save_icon_velko(100, 100, 3);
    EXPECT_TRUE(fresh());
    // The pieces drawn mirrored at their mirrored x.
    u32 from = gv_rd(GV_spe_cmd_count);
    save_icon_velko(100, 100, 3);
    std::vector<drawn> d = commands(from);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].x, 100 - 8);
    EXPECT_EQ(d[0].y, 100 - 16);
    EXPECT_EQ(d[1].vram, 0x05C6E300u + 256);
    EXPECT_EQ(d[1].x, 100 - 8 - 2); // frame 10's second piece steps 2 to the left mirrored
    EXPECT_EQ(d[1].ctrl, 0x0C10);
}

// --- Bad input: each group fails alone ----------------------------------------------------------

constexpr size_t D = 5094;

// An entry is one byte followed by a 3-byte offset, high byte first, counted from the start of the
// table at at.
u32 entry_c(const bytes &d2, int n, size_t at = D) {
    size_t e = at + 4 * static_cast<size_t>(n);
    return static_cast<u32>(d2[e + 1] << 16 | d2[e + 2] << 8 | d2[e + 3]);
}
// Puts a new frame n at the end of the hero's file, then cuts cut bytes off the file.
void replace_frame(bytes &d2, int n, const icon_art::frame &f, size_t cut) {
    bytes blob = icon_art::frame_data({{n, f}}, 3);
    // The new data starts at a multiple of 4, so the file may first grow by up to 3 bytes.
    size_t base = (d2.size() + 3) & ~size_t(3);
    d2.resize(base);
    d2.insert(d2.end(), blob.begin() + 1024, blob.end());
    // Turns the offset within blob into one from D: the 1024-byte table is not copied, so 1100
    // with base 500000 becomes 76 + 494906 = 494982.
    u32 c = entry_c(blob, n, 0) - 1024 + static_cast<u32>(base - D);
    d2[D + 4 * static_cast<size_t>(n)] = blob[4 * static_cast<size_t>(n)];
    icon_art::put(d2, D + 4 * static_cast<size_t>(n) + 1, c, 3);
    // Cut last, once the entry is set, so the missing bytes come off the end of the new frame
    // while its entry still points there.
    d2.resize(d2.size() - cut);
}
icon_art::frame small_frame(size_t bytes_n, int pieces) {
    icon_art::frame f;
    // Pieces are 8 by 8 and each starts one cell after the last, so n pieces need 64 * n bytes:
    // two need 128, which is why 124 is too few.
    for (int i = 0; i < pieces; i++) f.pieces.push_back({1, 1, 0, 0, static_cast<u8>(i ? 1 : 0)});
    f.px.assign(bytes_n, 0);
    for (size_t k = 0; k < bytes_n; k++) f.px[k] = static_cast<u8>(k * 31 % 7);
    return f;
}

struct bad_case {
    const char *name;
    int group; // the group that fails
    std::function<void(std::map<std::string, bytes> &)> spoil;
};

TEST_F(SaveIcons, EachBadInputFailsOnlyItsGroup) {
    const size_t M = 177568;
    auto medal_f = [](bytes &m, int k, u32 F) {
        icon_art::put(m, M + 16 + 4 * static_cast<size_t>(k) + 1, F, 3);
    };
    // The short sizes miss by one byte: the digits end at 403964 + 1280 = 405244, and the lives
    // icon at 52 + 384 = 436.
    const bad_case cases[] = {
        {"a panel file one byte short", 0, [](auto &f) { f["PANEL/LB.BIN"].resize(0x2BFF); }},
        {"a panel file absent", 0, [](auto &f) { f.erase("PANEL/AK.BIN"); }},
        {"a zone word without ink", 0,
         [](auto &f) { std::fill_n(f["PANEL/FR.BIN"].begin() + 4096, 4096, 0); }},
        {"\"ACT\" without ink", 0,
         [](auto &f) { std::fill_n(f["PANEL/FEHO.BIN"].begin() + 8192, 768, 0); }},
        {"zone pieces past their room", 0,
         [](auto &f) {
             // Ink in column 127 of both words of each panel stretches them to the full 128
             // columns, which cut to 86 in a stride of 88, about twice what the usual words take.
             for (auto &[name, b] : f)
                 if (name.rfind("PANEL/", 0) == 0)
                     for (size_t y = 0; y < 31; y++) b[128 * y + 127] = b[4096 + 128 * y + 127] = 9;
         }},
        {"the lives icon short", 1, [](auto &f) { f["DATA/VRAM.BIN"].resize(435); }},
        {"the digits short", 1, [](auto &f) { f["DATA/DATA2.BIN"].resize(405243); }},
        {"the gems short", 1, [](auto &f) { f["FONTS/SCORE3.BIN"].pop_back(); }},
        {"the medal short", 1, [](auto &f) { f["LEV1/GFX1A.BIN"].pop_back(); }},
        {"a medal frame past 7150", 1, [&](auto &f) { medal_f(f["LEV1/GFX1A.BIN"], 7, 7151); }},
        {"a medal frame's pieces past the 7168 bytes", 1,
         [&](auto &f) { medal_f(f["LEV1/GFX1A.BIN"], 7, 7150); }},
        {"a medal frame of nine pieces", 1,
         [](auto &f) { icon_art::put(f["LEV1/GFX1A.BIN"], M + 128 + 16, 8, 2); }},
        {"medal pixels past the 7168 bytes", 1,
         [](auto &f) {
             icon_art::put(f["LEV1/GFX1A.BIN"], M + 128 + 12, 7168 - 128 - 16 - 200, 2);
         }},
        {"medal pixels before its bytes", 1,
         [](auto &f) {
             icon_art::put(f["LEV1/GFX1A.BIN"], M + 128 + 12, static_cast<u16>(-400), 2);
         }},
        {"a medal wider than 24", 1,
         [](auto &f) { icon_art::put(f["LEV1/GFX1A.BIN"], M + 128 + 64 * 5 + 18, 12, 1); }},
        {"a run frame missing", 2,
         [](auto &f) { icon_art::put(f["DATA/DATA2.BIN"], D + 4 * 29, 0, 4); }},
        {"an idle frame missing", 2,
         [](auto &f) { icon_art::put(f["DATA/DATA2.BIN"], D + 4 * 240, 0x00000003u, 4); }},
        {"a frame's output past 1536 bytes", 2,
         [](auto &f) { replace_frame(f["DATA/DATA2.BIN"], 30, small_frame(1540, 1), 0); }},
        {"a frame's words past the file", 2,
         [](auto &f) { replace_frame(f["DATA/DATA2.BIN"], 31, small_frame(64, 1), 1); }},
        {"a frame's stream past the file", 2,
         [](auto &f) {
             // All pixels are zero, so that the byte cut off falls in the command stream and not
             // in the words, as it does in the case before.
             icon_art::frame z = small_frame(64, 1);
             z.px.assign(64, 0);
             replace_frame(f["DATA/DATA2.BIN"], 32, z, 1);
         }},
        {"a frame's pieces past its bytes", 2,
         [](auto &f) { replace_frame(f["DATA/DATA2.BIN"], 33, small_frame(124, 2), 0); }},
        {"a frame of nine pieces", 2,
         [](auto &f) { replace_frame(f["DATA/DATA2.BIN"], 34, small_frame(1024, 9), 0); }},
        {"a frame's header past the file", 2,
         [](auto &f) {
             bytes &d2 = f["DATA/DATA2.BIN"];
             // Points the entry at the file's last byte, so the header starts inside the file and
             // runs out of it.
             icon_art::put(d2, D + 4 * 35 + 1, static_cast<u32>(d2.size() - D - 1), 3);
         }},
        {"a frame's stream before the frame data", 2,
         [](auto &f) {
             bytes &d2 = f["DATA/DATA2.BIN"];
             u32 c = entry_c(d2, 36);
             // The field is a signed distance from c, so -c - 1 lands one byte before the table at
             // D, still inside the file.
             icon_art::put(d2, D + c - 4, static_cast<u16>(-static_cast<s32>(c) - 1), 2);
         }},
        {"a frame's stream before the file", 2,
         [](auto &f) {
             bytes &d2 = f["DATA/DATA2.BIN"];
             u32 c = entry_c(d2, 237);
             // Lands 6000 before D, which is 906 bytes before the file's start as D is 5094.
             icon_art::put(d2, D + c - 4, static_cast<u16>(-6000 - static_cast<s32>(c)), 2);
         }},
    };
    const char *warnings[3] = {"the title cards' art is missing", "the icons' art is missing",
                               "Velko's frames are missing"};
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Brings back whole files and a fresh load state, so the damage of one case does not reach
        // the next.
        SetUp();
        c.spoil(icon_art::files());
        std::string err = test_stderr_of([] { save_icons_load(); });
        // A second load must stay silent: the warning is given once, not each time a page opens.
        std::string again = test_stderr_of([] { save_icons_load(); });
        EXPECT_EQ(again, "");
        EXPECT_NE(err.find(warnings[c.group]), std::string::npos) << err;
        // Exactly one line, so a group that is held back by another's failure must not warn as
        // well.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        for (int g = 0; g < 3; g++) {
            // 1 is loaded, -1 failed and 0 not loaded. Velko's frames stay at 0 when the icons
            // fail, while a failure of the title cards stops neither of the others.
            int want = g == c.group ? -1 : (g == 2 && c.group == 1) ? 0 : 1;
            EXPECT_EQ(save_icons_state(g), want) << "group " << g;
        }
        // What failed draws nothing; the rest still draws.
        u32 from = gv_rd(GV_spe_cmd_count);
        EXPECT_EQ(save_icon_zone(0, 100, 20, nullptr), c.group == 0 ? 0 : 42);
        EXPECT_EQ(save_icon_lives_width(3), c.group == 1 ? 0 : 32);
        save_icon_lives(10, 10, 3);
        save_icon_velko(50, 50, 0);
        // Two commands each for the zone's words, for the lives icon with its one digit, and for
        // Velko. Velko is drawn only in the group 0 cases, since a failure of group 1 leaves his
        // frames unloaded.
        size_t want = (c.group == 0 ? 0 : 2) + (c.group == 1 ? 0 : 2) + (c.group == 0 ? 2 : 0);
        EXPECT_EQ(commands(from).size(), want);
    }
}

} // namespace
