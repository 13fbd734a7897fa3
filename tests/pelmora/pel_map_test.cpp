// The older look's act map on a synthetic cartridge with map states set through the port's
// state: the picture-source contract over frame sequences, the faded colours, the composition
// against a slow per-dot reference, the map's and the choice menu's contents, loading failures
// and hostile frame tables.
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel.h"
#include "pelmora/pel_up_calls.h"
#include "port/port.h"
#include "tests/support/pel_map_kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

u32 g_pic[704 * 224];
u32 g_ref[704 * 224];

// The full kit's image, packed once for all cases.
const pel_cart_bytes &kit_image(void) {
    static const pel_cart_bytes img = pel_map_kit_image();
    return img;
}

class PelMap : public ::testing::Test {
  protected:
    pel_cart_bytes img = kit_image();
    int w = 0, h = 0;
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        pel_rom_reset_for_test();
        pel_map_reset_for_test();
        port_calls_reset_for_test();
        port_calls_set_answer_for_test("port_wide_extra", 0);
        pel_map_kit_install_calls();
        std::memset(rpmap_now(), 0, sizeof(rpmap_state));
        std::memset(&g_rp, 0, sizeof g_rp);
        g_rp.frontier = 21;
        gv_wr(GV_score, 0);
    }
    void TearDown() override {
        pel_map_reset_for_test();
        pel_up_calls_reset_for_test();
        pel_rom_reset_for_test();
        port_calls_reset_for_test();
        std::memset(rpmap_now(), 0, sizeof(rpmap_state));
        std::memset(&g_rp, 0, sizeof g_rp);
    }
    void install() { ASSERT_TRUE(pel_cart_install(img)); }
    rpmap_state &mp() { return *rpmap_now(); }
    int frame(int draw = 1, float t = 1.0f) { return pel_map_picture(g_pic, &w, &h, t, draw); }
    // Opens the map in mode m and runs frames until the given state has been drawn.
    void open_and_draw(int mode) {
        mp().mode = mode;
        mp().frame = 40;
        mp().menu_frame = 40;
        ASSERT_EQ(frame(), 1); // black
        ASSERT_EQ(frame(), 1);
    }
    pel_map_model *m() { return pel_map_model_get(); }
    bool has_sprite(s32 x, s32 y, u16 tile) {
        for (int i = 0; i < m()->nspr; i++)
            if (m()->spr[i].x == x && m()->spr[i].y == y && m()->spr[i].tile == tile) return true;
        return false;
    }
    int count_tile(u16 tile) {
        int n = 0;
        for (int i = 0; i < m()->nspr; i++) n += m()->spr[i].tile == tile;
        return n;
    }
    u16 cell_a(int row, int col) { return m()->plane_a[row * 64 + col]; }
};

u16 small_tile(char ch) {
    return ch >= 'A' && ch <= 'Z' ? u16((ch - 'A') * 2 + 135) : u16(ch * 2 + 91);
}

// ---- The picture-source contract ---------------------------------------------------------

// The faded colour of entry 1 (0x044) marks the level: the fade tables hold markers there.
TEST_F(PelMap, ContractOverFrameSequences) {
    install();
    // Colour 0x0EE (entry 5) and the floor colours: the picture's dot at the score text is
    // not needed; the level is read back through the model's last compose instead.
    mp().mode = 1;
    mp().frame = 1;
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 224);
    for (int i = 0; i < 320 * 224; i++) ASSERT_EQ(g_pic[i], 0xFF000000u) << "first frame black";
    // The second frame draws frame 1's state: level 0, the floor colours at full strength.
    mp().frame = 2;
    EXPECT_EQ(frame(), 1);
    const u32 floor6 = pel_vdp_rgb(0x06C);
    bool floor_seen = false, only_dark = true;
    for (int i = 0; i < 320 * 224; i++) {
        floor_seen |= g_pic[i] == floor6;
        only_dark &=
            g_pic[i] == floor6 || g_pic[i] == pel_vdp_rgb(0x026) || g_pic[i] == pel_vdp_rgb(0);
    }
    EXPECT_TRUE(floor_seen);
    EXPECT_TRUE(only_dark) << "everything but the floor colours is black at level 0";
    // An in-between picture redraws the same picture.
    std::vector<u32> keep(g_pic, g_pic + 320 * 224);
    std::memset(g_pic, 0, sizeof g_pic);
    EXPECT_EQ(frame(1, 0.5f), 1);
    EXPECT_TRUE(std::equal(keep.begin(), keep.end(), g_pic));
    // A frame with draw 0 answers 1; the in-between picture after it declines.
    EXPECT_EQ(frame(0), 1);
    EXPECT_EQ(frame(1, 0.5f), 0);
    // Closing: one more picture, then the source declines.
    mp().mode = 0;
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(frame(0), 0);
    EXPECT_EQ(frame(1, 0.5f), 0);
}

TEST_F(PelMap, FadeLevelsAndHeldState) {
    install();
    // The fade tables are zero, so a level strictly between 0 and 26880 leaves colours with
    // their blue part at most; full level shows entry 8 (0xEEE) as it is.
    struct step {
        int mode, frame, menu, leaving, fade;
        bool full; // the picture shows white 0xEEE somewhere
    };
    const step cases[] = {
        {1, 16, 0, 0, 0, true},   {1, 15, 0, 0, 0, false},  {1, 30, 0, 1, 0, true},
        {1, 30, 0, 0, 1, false},  {1, 30, 0, 0, 16, false}, {2, 0, 16, 0, 0, true},
        {2, 0, 15, 0, 0, false},  {2, 0, 30, 0, 1, true},   {2, 0, 30, 0, 2, false},
        {2, 0, 30, 0, 16, false}, {2, 0, 30, 0, 17, false}, {1, 30, 0, 0, 17, false},
    };
    const u32 white = pel_vdp_rgb(0xEEE);
    for (const step &c : cases) {
        pel_map_reset_for_test();
        std::memset(&mp(), 0, sizeof(rpmap_state));
        mp().mode = c.mode;
        mp().frame = c.frame;
        mp().menu_frame = c.menu;
        mp().arrows = 1;
        ASSERT_EQ(frame(), 1);
        mp().leaving = c.leaving;
        mp().fade_step = c.fade;
        ASSERT_EQ(frame(), 1); // draws the first state: its level
        pel_map_reset_for_test();
        std::memset(&mp(), 0, sizeof(rpmap_state));
        mp().mode = c.mode;
        mp().frame = 20;
        mp().menu_frame = 20;
        mp().arrows = 1;
        ASSERT_EQ(frame(), 1);
        mp().frame = c.frame;
        mp().menu_frame = c.menu;
        mp().leaving = c.leaving;
        mp().fade_step = c.fade;
        ASSERT_EQ(frame(), 1);
        ASSERT_EQ(frame(), 1); // this one draws the case's state as the previous one
        bool seen = false;
        for (int i = 0; i < w * h; i++) seen |= g_pic[i] == white;
        EXPECT_EQ(seen, c.full) << "mode " << c.mode << " frame " << c.frame << " menu " << c.menu
                                << " leaving " << c.leaving << " fade " << c.fade;
    }
}

TEST_F(PelMap, PictureHeldStillDuringFade) {
    install();
    g_rp.frontier = 3;
    mp().mode = 1;
    mp().frame = 40;
    mp().act = 0;
    ASSERT_EQ(frame(), 1);
    ASSERT_EQ(frame(), 1);
    EXPECT_TRUE(has_sprite(80 - 0, 128, 0x7A8)) << "act 0 current";
    // The player confirms: the state changes (act 1 current) but the held picture stays.
    mp().act = 1;
    mp().leaving = 1;
    ASSERT_EQ(frame(), 1); // shows the held state (act 0), previous had no leaving flag
    mp().fade_step = 3;
    ASSERT_EQ(frame(), 1);
    EXPECT_TRUE(has_sprite(80, 128, 0x7A8)) << "the held state is shown during the fade";
    EXPECT_FALSE(has_sprite(152, 128, 0x7A8));
}

// ---- Faded colours -----------------------------------------------------------------------

TEST_F(PelMap, FadedColoursReadTheirMarkers) {
    struct fc {
        s32 level;
        u16 c;
        int exempt, entry;
        u16 want;
    };
    // Markers: high table at 0x25F004 + L + c + b, low table at 0x262804 + L + c + b.
    const u16 lo_c = 0x246, hi_c = 0x824; // b = 2032 for lo_c, 0 for hi_c (0x824 >= 2032)
    pel_cart_put16(&img, 0x25F004 + 20000 + lo_c + 2032, 0xAB5C);
    pel_cart_put16(&img, 0x25F004 + 20000 + hi_c, 0xCD3A);
    pel_cart_put16(&img, 0x262804 + 5000 + lo_c + 2032, 0x0700);
    pel_cart_put16(&img, 0x262804 + 5000 + hi_c, 0x0B00);
    install();
    const fc cases[] = {
        {26880, lo_c, 0, 1, lo_c},  {40000, hi_c, 0, 1, hi_c},  {20000, lo_c, 0, 1, 0x25C},
        {20000, hi_c, 0, 1, 0x83A}, {14337, lo_c, 0, 1, 0x200}, {14336, hi_c, 0, 1, 0x800},
        {12544, lo_c, 0, 1, 0x200}, {12543, lo_c, 0, 1, 0x000}, {5000, lo_c, 0, 1, 0x700},
        {5000, hi_c, 0, 1, 0xB00},  {0, lo_c, 0, 1, 0},         {-1792, hi_c, 0, 1, 0},
        {0, lo_c, 1, 6, lo_c},      {5000, hi_c, 1, 7, hi_c},   {5000, hi_c, 1, 8, 0xB00},
        {5000, hi_c, 0, 6, 0xB00},
    };
    for (const fc &c : cases)
        EXPECT_EQ(pel_map_faded(c.entry, c.c, c.level, c.exempt), c.want)
            << "level " << c.level << " colour " << std::hex << c.c << " exempt " << c.exempt
            << " entry " << std::dec << c.entry;
}

// ---- Composition against a slow reference ----------------------------------------------

struct pdot {
    u8 v;
    bool pri;
};
pdot plane_dot(const pel_map_model &md, const u16 *plane, int x, int y) {
    const u16 cell = plane[(y / 8) * 64 + x / 8];
    const int cx = (cell & 0x800) ? 7 - x % 8 : x % 8;
    const int cy = (cell & 0x1000) ? 7 - y % 8 : y % 8;
    const u8 b = md.vram[(cell & 0x7FF) * 32 + cy * 4 + cx / 2];
    const int nib = (cx & 1) ? b & 15 : b >> 4;
    if (!nib) return {0, false};
    return {u8(nib | ((cell >> 13) & 3) << 4), (cell & 0x8000) != 0};
}

void compose_ref(const pel_map_model &md, u32 *dst, int margin, s32 scroll, s32 level, int exempt) {
    const int width = 320 + 2 * margin;
    for (int y = 0; y < 224; y++) {
        std::vector<int> line(width, 0);
        int on = 0, dots = 0;
        for (int i = 0; i < md.nspr; i++) {
            const pel_map_sprite &s = md.spr[i];
            if (y < s.y || y >= s.y + 8 * s.h) continue;
            int limit = 8 * s.w;
            bool end = false;
            if (md.wrap) {
                if (s.x == -128) {
                    if (on) break;
                    continue;
                }
                on++;
                if (on > 20) break;
                if (dots + 8 * s.w >= 320) {
                    limit = 320 - dots;
                    end = true;
                }
                dots += 8 * s.w;
            } else if (s.w < 1) {
                continue;
            }
            for (int k = 0; k < limit; k++) {
                const int px = s.x + margin + k;
                if (px < 0 || px >= width || line[px]) continue;
                const int sx = (s.tile & 0x800) ? 8 * s.w - 1 - k : k;
                const int sy = (s.tile & 0x1000) ? 8 * s.h - 1 - (y - s.y) : y - s.y;
                const int tile = ((s.tile & 0x7FF) + (sx / 8) * s.h + sy / 8) & 0x7FF;
                const u8 b = md.vram[tile * 32 + (sy % 8) * 4 + (sx % 8) / 2];
                const int nib = (sx % 8) & 1 ? b & 15 : b >> 4;
                if (nib) line[px] = nib | s.line << 4 | ((s.tile & 0x8000) ? 0x80 : 0);
            }
            if (end) break;
        }
        for (int x = 0; x < width; x++) {
            int v;
            const pdot a = plane_dot(md, md.plane_a, (x - margin) & 0x1FF, y);
            const pdot b = plane_dot(md, md.plane_b, (x - margin - scroll) & 0x1FF, y);
            if (line[x] & 0x80)
                v = line[x];
            else if (a.pri)
                v = a.v;
            else if (b.pri)
                v = b.v;
            else if (line[x])
                v = line[x];
            else if (a.v)
                v = a.v;
            else
                v = b.v;
            dst[y * width + x] =
                pel_vdp_rgb(pel_map_faded(v & 0x7F, md.cram[v & 0x7F], level, exempt));
        }
    }
}

void random_model(pel_map_model *md, std::mt19937 &rng, int nspr, int wrap) {
    for (auto &b : md->vram) b = u8(rng());
    for (auto &c : md->cram) c = u16(rng() & 0xEEE);
    for (auto &c : md->plane_a) c = u16(rng());
    for (auto &c : md->plane_b) c = u16(rng());
    md->nspr = nspr;
    md->wrap = wrap;
    for (int i = 0; i < nspr; i++) {
        pel_map_sprite &s = md->spr[i];
        s.x = s32(rng() % 520) - 150;
        s.y = s32(rng() % 260) - 20;
        s.w = int(rng() % 4) + 1;
        s.h = int(rng() % 4) + 1;
        s.tile = u16(rng());
        s.line = int(rng() % 8);
    }
    // Now and then a masking sprite.
    if (nspr > 10) md->spr[nspr / 2].x = -128;
}

TEST_F(PelMap, ComposeMatchesSlowReference) {
    std::mt19937 rng(104);
    struct cc {
        int margin, wrap, nspr;
        s32 scroll, level;
        int exempt;
    };
    const cc cases[] = {{0, 1, 192, 37, 26880, 0},   {0, 1, 60, -5, 26880, 1},
                        {54, 0, 192, 300, 26880, 0}, {54, 0, 20, 0, 26880, 1},
                        {0, 1, 0, 9, 26880, 0},      {192, 0, 192, 1000, 26880, 0}};
    for (const cc &c : cases) {
        pel_map_model *md = m();
        random_model(md, rng, c.nspr, c.wrap);
        const int width = 320 + 2 * c.margin;
        pel_map_compose(g_pic, width, c.margin, c.scroll, c.level, c.exempt);
        compose_ref(*md, g_ref, c.margin, c.scroll, c.level, c.exempt);
        int bad = -1;
        for (int i = 0; i < width * 224 && bad < 0; i++)
            if (g_pic[i] != g_ref[i]) bad = i;
        EXPECT_EQ(bad, -1) << "margin " << c.margin << " sprites " << c.nspr << " at dot "
                           << bad % width << "," << bad / width;
    }
}

// Composing again after a change anywhere in the model shows the change: cells of either
// plane in any row, the tiles they use, colours, sprites; and an unchanged model gives the
// same picture again.
TEST_F(PelMap, ComposeAgainFollowsEveryChange) {
    std::mt19937 rng(7104);
    pel_map_model *md = m();
    random_model(md, rng, 40, 0);
    const int margin = 54, width = 320 + 2 * margin;
    std::vector<u32> before(size_t(width) * 224);
    auto same_as_reference = [&](const char *what, bool changed = true) {
        std::memcpy(before.data(), g_pic, sizeof(u32) * before.size());
        pel_map_compose(g_pic, width, margin, 13, 26880, 0);
        compose_ref(*md, g_ref, margin, 13, 26880, 0);
        EXPECT_EQ(std::memcmp(g_pic, g_ref, sizeof(u32) * before.size()), 0) << what;
        EXPECT_EQ(std::memcmp(g_pic, before.data(), sizeof(u32) * before.size()) != 0, changed)
            << what;
    };
    same_as_reference("first");
    same_as_reference("unchanged", false);
    md->plane_a[5 * 64 + 17] ^= 0x0A5F;
    same_as_reference("a cell of plane A");
    md->plane_b[27 * 64 + 63] ^= 0x9801;
    same_as_reference("a cell of plane B in the last row");
    md->vram[(md->plane_a[64 * 3] & 0x7FF) * 32 + 13] ^= 0xFF;
    same_as_reference("a tile byte under plane A");
    for (int k = 0; k < 64; k++)
        for (int i = 0; i < 32; i++) md->vram[(md->plane_b[64 * 27 + k] & 0x7FF) * 32 + i] += 0x11;
    same_as_reference("the tiles under plane B's lowest shown row");
    md->cram[md->plane_a[0] >> 13 & 3] ^= 0x0EE;
    md->spr[0].x += 3;
    same_as_reference("colours and a sprite");
}

TEST_F(PelMap, SpriteLimitsOnlyWithoutMargin) {
    pel_map_model *md = m();
    std::memset(md, 0, sizeof *md);
    for (int i = 0; i < 4 * 32; i++) md->vram[32 + i] = 0x11; // tiles 1-4 all colour 1
    md->cram[1] = 0xEEE;
    md->cram[2] = 0x00E;
    // 21 sprites of one cell on line 0, 8 dots apart: the 21st at x = 160.
    md->nspr = 21;
    for (int i = 0; i < 21; i++) md->spr[i] = {8 * i, 0, 1, 1, 1, 0};
    for (int wrap = 1; wrap >= 0; wrap--) {
        md->wrap = wrap;
        const int margin = wrap ? 0 : 54, width = 320 + 2 * margin;
        pel_map_compose(g_pic, width, margin, 0, 26880, 0);
        EXPECT_EQ(g_pic[159 + margin] == pel_vdp_rgb(0xEEE), true);
        EXPECT_EQ(g_pic[160 + margin] == pel_vdp_rgb(0xEEE), !wrap) << "the 21st sprite";
    }
    // 320 dots: five 4-cell sprites reach 160 dots; the one reaching 320 is cut at the 320th.
    md->nspr = 11;
    for (int i = 0; i < 11; i++) md->spr[i] = {0, 0, 4, 1, 1, 0};
    md->spr[9] = {100, 0, 4, 1, 1, 0};  // dots 288..319 of the count: x 100..131 drawn
    md->spr[10] = {200, 0, 1, 1, 1, 0}; // never drawn: the line ended
    md->wrap = 1;
    pel_map_compose(g_pic, 320, 0, 0, 26880, 0);
    EXPECT_EQ(g_pic[131], pel_vdp_rgb(0xEEE));
    EXPECT_EQ(g_pic[200], pel_vdp_rgb(0));
    md->wrap = 0;
    pel_map_compose(g_pic, 320, 0, 0, 26880, 0);
    EXPECT_EQ(g_pic[200], pel_vdp_rgb(0xEEE));
}

// ---- Contents of the map -----------------------------------------------------------------

TEST_F(PelMap, ScoreAndPercentCells) {
    install();
    struct sc {
        u16 score;
        std::vector<int> cols; // columns holding '0'..'9' tiles in row 1, left to right
        std::vector<char> digits;
    };
    const sc cases[] = {{0, {26}, {'0'}},
                        {7, {24, 25, 26}, {'7', '0', '0'}},
                        {1234, {21, 22, 23, 24, 25, 26}, {'1', '2', '3', '4', '0', '0'}}};
    for (const sc &c : cases) {
        pel_map_reset_for_test();
        gv_wr(GV_score, c.score);
        open_and_draw(1);
        for (int col = 13; col <= 18; col++)
            EXPECT_EQ(cell_a(1, col) & 0x7FF, small_tile("SCORE:"[col - 13]));
        EXPECT_EQ(cell_a(1, c.cols.front() - 1), 0) << "nothing before the number";
        for (size_t i = 0; i < c.cols.size(); i++) {
            EXPECT_EQ(cell_a(1, c.cols[i]), 0x8000 | small_tile(c.digits[i])) << c.score;
            EXPECT_EQ(cell_a(2, c.cols[i]), 0x8000 | (small_tile(c.digits[i]) + 1));
        }
        const int pc = rp_percent(&g_rp, c.score);
        EXPECT_EQ(cell_a(25, 31), 0x8000 | (261 + 2 * (pc % 10)));
        EXPECT_EQ(cell_a(26, 31), 0x8000 | (262 + 2 * (pc % 10)));
        EXPECT_EQ(cell_a(25, 32), 0x811D);
        EXPECT_EQ(cell_a(26, 32), 0x811E);
        EXPECT_EQ(cell_a(1, 28), 0) << "no run star";
    }
}

TEST_F(PelMap, RunStarBlinksAndArrows) {
    install();
    g_rp.run = RP_RUN_COMPLETE;
    g_rp.frontier = 6;
    struct bc {
        s32 g;
        int done;
        bool star, arrows;
    };
    const bc cases[] = {{1, 0, true, false},  {8, 0, true, false},  {9, 0, false, false},
                        {9, 2, true, false},  {17, 0, true, true},  {32, 0, false, true},
                        {33, 0, true, false}, {48, 2, true, false}, {49, 2, true, true}};
    for (const bc &c : cases) {
        pel_map_reset_for_test();
        g_rp.done = u8(c.done);
        std::memset(&mp(), 0, sizeof(rpmap_state));
        mp().mode = 1;
        mp().frame = c.g;
        mp().scroll1 = mp().scroll2 = s32(u32(-512) << 16); // zone 1 at rest
        ASSERT_EQ(frame(), 1);
        ASSERT_EQ(frame(), 1);
        EXPECT_EQ(cell_a(1, 28), 0x811F);
        // The star sits on zone 0's panel, out of sight at margin 0 with zone 1 in the centre.
        EXPECT_EQ(count_tile(0x11F), 0);
        EXPECT_EQ(has_sprite(16, 96, 0xFAB), c.arrows) << c.g;
        EXPECT_EQ(has_sprite(296, 96, 0x7AB), c.arrows) << c.g;
        pel_map_reset_for_test();
        mp().scroll1 = mp().scroll2 = 0; // zone 0
        ASSERT_EQ(frame(), 1);
        ASSERT_EQ(frame(), 1);
        EXPECT_EQ(has_sprite(84, 60, 0x11F), c.star) << c.g << " done " << c.done;
        EXPECT_FALSE(has_sprite(16, 96, 0xFAB)) << "no arrow left of zone 0";
    }
}

TEST_F(PelMap, ActPadsDotsGemsMedalsAndMarks) {
    install();
    g_rp.frontier = 4; // zone 1 opened up to its act 4
    g_rp.challenges = 1;
    g_rp.zones[rp_act_byte(0)] = 3;
    g_rp.zones[rp_act_byte(1)] = 1;
    g_rp.zones[rp_gem_byte(0)] = 1;
    mp().act = 1;
    mp().hero_frame = PEL_MAP_KIT_HERO;
    mp().hero_x = 16 * 200;
    mp().turned = 1; // facing right: drawn as the art is
    mp().frame = 41; // odd: the next challenge's mark shows
    mp().mode = 1;
    ASSERT_EQ(frame(), 1);
    ASSERT_EQ(frame(), 1);
    // Zone 0 in the centre: pads of acts 0..2, act 1 current.
    EXPECT_TRUE(has_sprite(80, 128, 0x47A8));
    EXPECT_TRUE(has_sprite(152, 128, 0x7A8));
    EXPECT_TRUE(has_sprite(224, 128, 0x47A8));
    EXPECT_EQ(count_tile(0x47AA), 8) << "both stretches of dots";
    EXPECT_TRUE(has_sprite(148, 56, 0x2131)) << "zone 0's gem";
    // Medals: act 0 all taken (0x4200 + tiles), act 1 to find (0x6200 + tiles); act 2 none.
    EXPECT_TRUE(has_sprite(88 + 4, 184 + 2, 0x4200));
    EXPECT_TRUE(has_sprite(88 + 8, 184 + 4, 0x4201));
    EXPECT_TRUE(has_sprite(160 + 4, 184 + 2, 0x6200));
    EXPECT_EQ(count_tile(0x4200) + count_tile(0x6200), 2);
    // Challenge marks: act 0 done, act 1 the next (odd frame).
    EXPECT_EQ(count_tile(0x47AD), 2);
    // Zone names: "FERN HOLLOW" in large letters at 72 + 16 i.
    EXPECT_TRUE(has_sprite(72, 36, u16(('F' - 'A') * 4 + 1)));
    EXPECT_TRUE(has_sprite(72 + 16 * 10, 36, u16(('W' - 'A') * 4 + 1)));
    // Labels: "ACT 1" at 68.
    EXPECT_TRUE(has_sprite(68, 144, small_tile('A')));
    EXPECT_TRUE(has_sprite(68 + 32, 144, small_tile('1')));
    // The art: hero frame at tile 0x680, medal art at 0x200, gem frames.
    const pel_map_model *md = m();
    for (u32 i = 0; i < PEL_MAP_KIT_HERO_WORDS; i++)
        ASSERT_EQ(md->vram[0x680 * 32 + 2 * i] << 8 | md->vram[0x680 * 32 + 2 * i + 1],
                  pel_map_kit_hero_word(i));
    for (u32 i = 0; i < PEL_MAP_KIT_MEDAL_WORDS; i++)
        ASSERT_EQ(md->vram[0x200 * 32 + 2 * i] << 8 | md->vram[0x200 * 32 + 2 * i + 1],
                  pel_map_kit_medal_word(i));
    for (u32 i = 0; i < 288; i++) {
        ASSERT_EQ(md->vram[0x128 * 32 + i], pel_map_kit_gem((40 / 3 % 8) * 288 + i));
        ASSERT_EQ(md->vram[0x131 * 32 + i], pel_map_kit_gem(2304 + ((42 / 3 - 1) % 8) * 288 + i));
    }
    // The hero: the first piece 2 x 3 at (-8, -24) from (hero x / 16 & 0x1FF) - 128, 128.
    EXPECT_TRUE(has_sprite(64, 104, 0xC680));
    EXPECT_TRUE(has_sprite(80, 112, 0xC686)) << "the second piece: its tile step added";
    EXPECT_EQ(md->cram[32], pel_rp_velko_line[0]);
    EXPECT_EQ(md->cram[64 + 5], pel_map_kit_gem_colour(0, 5));
    EXPECT_EQ(md->cram[127], pel_map_kit_gem_colour(3, 15));
}

// The drawing copy of the facing holds 1 for right and 0 for left, as the main look's map reads
// it: facing right the pieces take their first x steps unmirrored, facing left their mirrored x
// steps with the flip bit, as the act view mirrors the hero. Both start from (200 - 128, 128).
TEST_F(PelMap, HeroMirroredOnlyWhenFacingLeft) {
    install();
    struct facing_case {
        s32 turned;
        const char *name;
        s32 x0, x1; // the two pieces' x: steps -8 then +16, or mirrored +8 then -16
        u16 tile;
    };
    const facing_case cases[] = {{1, "right", 64, 80, 0xC680}, {0, "left", 80, 64, 0xCE80}};
    for (const facing_case &c : cases) {
        pel_map_reset_for_test();
        std::memset(&mp(), 0, sizeof(rpmap_state));
        mp().hero_frame = PEL_MAP_KIT_HERO;
        mp().hero_x = 16 * 200;
        mp().facing = c.turned;
        mp().turned = c.turned;
        open_and_draw(1);
        EXPECT_TRUE(has_sprite(c.x0, 104, c.tile)) << c.name;
        EXPECT_TRUE(has_sprite(c.x1, 112, u16(c.tile + 6))) << c.name;
        EXPECT_EQ(count_tile(u16(c.tile ^ 0x0800)), 0) << c.name << ": no piece the other way";
    }
}

TEST_F(PelMap, ChoiceMenuLabelsAndArrows) {
    install();
    mp().first_label = 1;
    mp().selected = 2;
    mp().arrows = 1;
    open_and_draw(2);
    EXPECT_TRUE(has_sprite(80, 55 + 8 * 7, 0x47AB));
    EXPECT_TRUE(has_sprite(232, 55 + 8 * 7, 0x4FAB));
    for (int i = 0; i <= 3; i++) {
        const char *text = rpmap_choice[1 + i];
        const int col = rpmap_choice_x[1 + i] / 8, row = 1 + 3 * i + 7;
        EXPECT_EQ(cell_a(row, col), small_tile(text[0])) << text;
        EXPECT_EQ(cell_a(row + 1, col), small_tile(text[0]) + 1) << text;
    }
    EXPECT_EQ(cell_a(7, 13), 0) << "label 0 not shown";
    EXPECT_EQ(m()->cram[3], pel_map_kit_menu_colour(3));
    EXPECT_EQ(m()->cram[40], 0xEEE);
    mp().arrows = 0;
    ASSERT_EQ(frame(), 1);
    ASSERT_EQ(frame(), 1);
    EXPECT_EQ(m()->nspr, 0);
}

TEST_F(PelMap, MarginWidensThePicture) {
    install();
    port_calls_set_answer_for_test("port_wide_extra", 300);
    open_and_draw(1);
    EXPECT_EQ(w, 320 + 2 * 192);
    EXPECT_EQ(m()->wrap, 0);
}

// ---- Loading failures and hostile data ---------------------------------------------------

TEST_F(PelMap, LoadingFailuresAreFinal) {
    const pel_map_kit_opts cases[] = {{0, 2432, 4608},    {4609, 2432, 4608}, {4288, 0, 4608},
                                      {4288, 4609, 4608}, {4288, 2432, 0},    {4288, 2432, 4607}};
    for (const pel_map_kit_opts &o : cases) {
        pel_rom_reset_for_test();
        pel_map_reset_for_test();
        img = pel_map_kit_image(o);
        install();
        mp().mode = 1;
        mp().frame = 5;
        EXPECT_EQ(frame(), 1) << "the black first frame needs no art";
        EXPECT_EQ(frame(), 0) << o.letters << " " << o.font << " " << o.gems;
        EXPECT_EQ(frame(), 0);
        EXPECT_EQ(frame(0), 1) << "still up, only not drawable";
        EXPECT_EQ(frame(), 0);
    }
    // The full kit loads: letters recoloured at tile 1, the font as is at 135, recoloured at 209.
    pel_rom_reset_for_test();
    pel_map_reset_for_test();
    img = pel_map_kit_image();
    install();
    open_and_draw(1);
    const u8 rc[16] = {0, 13, 12, 11, 10, 8, 9, 8, 15, 15, 15, 15, 15, 15, 15, 15};
    auto re = [&](u8 b) { return u8(rc[b >> 4] << 4 | rc[b & 15]); };
    const pel_map_model *md = m();
    for (u32 i = 0; i < 4288; i++) ASSERT_EQ(md->vram[32 + i], re(pel_map_kit_letter(i)));
    for (u32 i = 0; i < 2368; i++) ASSERT_EQ(md->vram[135 * 32 + i], pel_map_kit_font(i));
    for (u32 i = 0; i < 2432; i++) ASSERT_EQ(md->vram[209 * 32 + i], re(pel_map_kit_font(i)));
    EXPECT_EQ(md->vram[0x7B6 * 32 + 28], 0x88);
    EXPECT_EQ(md->vram[0x11F * 32 + 0], 0x00);
    EXPECT_EQ(md->vram[0x11F * 32 + 1], 0x05);
}

TEST_F(PelMap, HostileFrameTablesStayInside) {
    std::mt19937 rng(4104);
    for (int round = 0; round < 12; round++) {
        pel_rom_reset_for_test();
        pel_map_reset_for_test();
        img = kit_image();
        // Random hero frame entries and pieces, medal table, offsets near the ends.
        for (u32 i = 0; i < 0x400; i++) pel_cart_put8(&img, 0x100000 + i, rng());
        for (u32 i = 0; i < 64; i++) pel_cart_put8(&img, 0x3E5D8 + i, rng());
        const u32 near_end[] = {0xFFFFF0, 0x2FFFF8, 0x000002, 0xFFFF00};
        pel_cart_put32(&img, 0x100000 + PEL_MAP_KIT_HERO, near_end[round % 4] | (rng() << 24));
        pel_cart_put32(&img, 0x3E5D8 + 4 * (13 % 16), near_end[(round + 1) % 4]);
        install();
        std::memset(&mp(), 0, sizeof(rpmap_state));
        mp().mode = 1;
        mp().frame = s32(rng() % 200) + 1;
        mp().hero_frame = round & 1 ? PEL_MAP_KIT_HERO : u16(rng());
        mp().hero_x = s32(rng());
        mp().scroll1 = s32(rng());
        mp().scroll2 = s32(rng());
        mp().turned = s32(rng() & 1);
        ASSERT_EQ(frame(), 1);
        ASSERT_EQ(frame(), 1);
        EXPECT_LE(m()->nspr, PEL_MAP_SPRITES);
    }
}

} // namespace
