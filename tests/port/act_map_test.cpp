// The act map's pieces without a disc: when the map is wanted, the floor tiles from synthetic
// level files against a slow reference written from the rules (plain, the diamond and the based
// numbering), the files too short for their offsets, and the command lists of chosen pictures
// at 4:3 and 16:9.
#include "port/port.h"
#include "port/port_local.h"
#include "port/save_draw.h"

#include "tests/port/render_rig.h"
#include "tests/port/rp_rig.h"
#include "tests/support/stderr_capture.h"
#include "video/spe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// --- Synthetic files -------------------------------------------------------------------------

std::map<std::string, std::vector<u8>> s_files;
int s_reads;

u8 *read_file(const char *path, u32 *len) {
    s_reads++;
    auto it = s_files.find(path);
    if (it == s_files.end()) return nullptr;
    u8 *p = static_cast<u8 *>(std::malloc(it->second.size() + 1));
    std::memcpy(p, it->second.data(), it->second.size());
    *len = static_cast<u32>(it->second.size());
    return p;
}

// The floor sources as the map's table holds them: dot file, map file, dot offset, header
// offset, map offset, x0, y0, flag A, flag B.
struct src {
    const char *dots, *map;
    u32 dot_off, head_off, map_off;
    int x0, y0, a, b;
};
const src SRC[8] = {{"LEV1/MAP1A.BIN", "LEV1/GFX1A.BIN", 41172, 358228, 282916, 4416, 2520, 0, 0},
                    {"LEV2/MAP2B.BIN", "LEV2/GFX2B.BIN", 40902, 294022, 247178, 3872, 856, 0, 0},
                    {"LEV3/MAP3A.BIN", "LEV3/GFX3A.BIN", 41772, 313132, 288896, 896, 1712, 0, 0},
                    {"LEV5/MAP5A.BIN", "LEV5/GFX5A.BIN", 41742, 295438, 295202, 3680, 512, 0, 1},
                    {"LEV4/MAP4B.BIN", "LEV4/GFX4B.BIN", 40752, 274416, 249208, 4096, 1192, 0, 0},
                    {"LEV6/MAP6A.BIN", "LEV6/GFX6A.BIN", 41782, 349622, 281470, 3136, 1328, 0, 0},
                    {"LEV7/MAP7A.BIN", "LEV7/GFX7A.BIN", 39992, 231800, 221350, 3072, 1008, 0, 0},
                    {"LEV8/MAP8A.BIN", "LEV8/GFX8A.BIN", 39292, 43644, 231158, 4256, 866, 1, 0}};

constexpr int CHAR_BASE = 0x120, BLOCK_BASE = 0x45;

struct level {
    std::vector<u8> dots, map;
};

// Random files that hold everything the tile reads: characters beyond the dot file and
// attributes beyond the palette among them.
level make_level(int z, u32 seed) {
    const src &s = SRC[z];
    std::mt19937 r(seed);
    level lv;
    lv.dots.resize(s.dot_off + 64 * 3000 + 5);
    for (u8 &b : lv.dots) b = static_cast<u8>(r());
    lv.map.resize(s.map_off + 0x20000 + 2 * 40000 + (s.a ? 6144 : 4608));
    for (u8 &b : lv.map) b = static_cast<u8>(r());
    // Block words small enough that most characters have an attribute, a few that do not.
    const u32 blocks = s.map_off + (s.a ? 0x10000u : 0u);
    for (u32 i = 0; i < 256 * 128; i++) {
        u32 v = r() % 180;
        if (s.a) v += BLOCK_BASE;
        if (r() % 16 == 0) v = 0xFFF;
        const u16 w = static_cast<u16>((r() & 0xF000u) | v);
        lv.map[blocks + 2 * i] = static_cast<u8>(w >> 8);
        lv.map[blocks + 2 * i + 1] = static_cast<u8>(w);
    }
    // Attributes: characters mostly within the dot file, the flips at random.
    for (u32 i = 0; i < 40000; i++) {
        u32 ch = r() % 4 == 0 ? 3000 + r() % 100 : r() % 3000;
        if (s.a) ch += CHAR_BASE;
        const u16 w = static_cast<u16>((r() & 0xC000u) | ch);
        lv.map[s.map_off + 0x20000 + 2 * i] = static_cast<u8>(w >> 8);
        lv.map[s.map_off + 0x20000 + 2 * i + 1] = static_cast<u8>(w);
    }
    if (s.a) {
        lv.dots[s.head_off] = CHAR_BASE >> 8;
        lv.dots[s.head_off + 1] = CHAR_BASE & 0xFF;
        lv.dots[s.head_off + 2] = BLOCK_BASE >> 8;
        lv.dots[s.head_off + 3] = BLOCK_BASE & 0xFF;
    }
    return lv;
}

int rd16(const std::vector<u8> &v, size_t at) {
    return (v[at] << 8) | v[at + 1];
}

// The dot at map position (X, Y) by the rules, one step at a time.
u16 ref_dot(int z, const level &lv, int X, int Y) {
    const src &s = SRC[z];
    const int cb = s.a ? rd16(lv.dots, s.head_off) : 0;
    const int bb = s.a ? rd16(lv.dots, s.head_off + 2) : 0;
    const size_t word_at = s.map_off + (s.a ? 65536 : 0) + 2 * ((Y / 32) * 256 + X / 32);
    const int block = (rd16(lv.map, word_at) & 0xFFF) - bb;
    const int character = block * 16 + ((Y % 32) / 8) * 4 + (X % 32) / 8;
    const size_t palette = lv.map.size() - (s.a ? 6144 : 4608);
    int ch = character, col = X % 8, row = Y % 8;
    const long attr_at = static_cast<long>(s.map_off) + 131072 + 2L * character;
    if (character >= 0 && attr_at + 2 <= static_cast<long>(palette)) {
        const int a = rd16(lv.map, static_cast<size_t>(attr_at));
        ch = (a & 0xFFF) - cb;
        if (a & 0x4000) col = 7 - col;
        if (a & 0x8000) row = 7 - row;
    }
    const long dot = static_cast<long>(s.dot_off) + 64L * ch + 8 * row + col;
    if (ch < 0 || dot >= static_cast<long>(lv.dots.size())) return 0;
    const u8 *c = &lv.map[palette + 3 * lv.dots[static_cast<size_t>(dot)]];
    return static_cast<u16>(0x8000 | ((c[2] / 8) << 10) | ((c[1] / 8) << 5) | (c[0] / 8));
}

// The tile's dot (x, y) by the rules: the rectangle, or with flag B the diamond around the
// tile's centre and the corners from the diamonds whose centres are the tile's corners.
u16 ref_tile_dot(int z, const level &lv, int x, int y) {
    const src &s = SRC[z];
    if (!s.b) return ref_dot(z, lv, s.x0 + x, s.y0 + y);
    const double cx = x + 0.5, cy = y + 0.5;
    if (std::fabs(cx - 32) / 32 + std::fabs(cy - 16) / 16 <= 1.0)
        return ref_dot(z, lv, s.x0 + x, s.y0 + y);
    const int kx = cx < 32 ? 0 : 64, ky = cy < 16 ? 0 : 32;
    return ref_dot(z, lv, s.x0 + x - kx + 32, s.y0 + y - ky + 16);
}

TEST(RpMapFloor, TilesMatchTheRulesForPlainDiamondAndBasedZones) {
    for (int z : {0, 3, 7, 5}) {
        const level lv = make_level(z, 77u + static_cast<u32>(z));
        std::vector<u16> tile(64 * 32, 0xDEAD);
        ASSERT_EQ(rpmap_floor_make(z, lv.dots.data(), static_cast<u32>(lv.dots.size()),
                                   lv.map.data(), static_cast<u32>(lv.map.size()), tile.data()),
                  1)
            << z;
        int zeros = 0;
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 64; x++) {
                const u16 want = ref_tile_dot(z, lv, x, y);
                zeros += want == 0;
                ASSERT_EQ(tile[64 * y + x], want) << "zone " << z << " dot " << x << "," << y;
            }
        // Some dots lie beyond the dot file, most do not.
        EXPECT_GT(zeros, 0) << z;
        EXPECT_LT(zeros, 64 * 32 / 2) << z;
    }
}

TEST(RpMapFloor, TheDiamondTileRepeatsWithoutSeams) {
    // Every dot of the diamond tile, shifted by half a tile, is the same map dot as the
    // neighbouring copy's: the left column continues the right one across the grid.
    const level lv = make_level(3, 5);
    std::vector<u16> tile(64 * 32);
    ASSERT_EQ(rpmap_floor_make(3, lv.dots.data(), static_cast<u32>(lv.dots.size()), lv.map.data(),
                               static_cast<u32>(lv.map.size()), tile.data()),
              1);
    const src &s = SRC[3];
    // Near the diamond's left and right tips the centre row is from (x0, y0); the tips' own
    // dots lie just outside and come from the neighbours.
    EXPECT_EQ(tile[64 * 16 + 1], ref_dot(3, lv, s.x0 + 1, s.y0 + 16));
    EXPECT_EQ(tile[64 * 16 + 62], ref_dot(3, lv, s.x0 + 62, s.y0 + 16));
    EXPECT_EQ(tile[64 * 16 + 0], ref_dot(3, lv, s.x0 + 32, s.y0 + 0));
    EXPECT_EQ(tile[64 * 16 + 63], ref_dot(3, lv, s.x0 + 31, s.y0 + 0));
    // The top-left corner comes from the diamond's lower right.
    EXPECT_EQ(tile[0], ref_dot(3, lv, s.x0 + 32, s.y0 + 16));
    EXPECT_EQ(tile[64 * 31 + 63], ref_dot(3, lv, s.x0 + 31, s.y0 + 15));
}

TEST(RpMapFloor, FilesTooShortForTheirOffsets) {
    struct c {
        const char *what;
        int zone;
        int cut_map; // bytes kept of the map file, 0 all
        int cut_dots;
    };
    const c cases[] = {
        {"map below 6144 bytes", 0, 6143, 0},
        {"map ends before the block words", 0, 282916 + 100, 0},
        {"map ends inside the block words", 7, 231158 + 65536 + 2 * (27 * 256 + 133), 0},
        {"dot file ends before its header", 7, 0, 43644 + 3},
    };
    for (const c &k : cases) {
        level lv = make_level(k.zone, 9);
        if (k.cut_map) lv.map.resize(static_cast<size_t>(k.cut_map));
        if (k.cut_dots) lv.dots.resize(static_cast<size_t>(k.cut_dots));
        std::vector<u16> tile(64 * 32);
        EXPECT_EQ(rpmap_floor_make(k.zone, lv.dots.data(), static_cast<u32>(lv.dots.size()),
                                   lv.map.data(), static_cast<u32>(lv.map.size()), tile.data()),
                  0)
            << k.what;
    }
    // A dot file that ends early only blacks out the dots beyond it.
    level lv = make_level(0, 9);
    lv.dots.resize(SRC[0].dot_off + 64 * 100);
    std::vector<u16> tile(64 * 32);
    ASSERT_EQ(rpmap_floor_make(0, lv.dots.data(), static_cast<u32>(lv.dots.size()), lv.map.data(),
                               static_cast<u32>(lv.map.size()), tile.data()),
              1);
    for (int i = 0; i < 64 * 32; i++) ASSERT_EQ(tile[i], ref_tile_dot(0, lv, i % 64, i / 64)) << i;
}

// --- When the map is wanted -------------------------------------------------------------------

TEST(RpMapWanted, EachCondition) {
    rp_rig::reset(rp_rig::ON);
    struct c {
        const char *what;
        int on, special, run, frontier, step, gems, want;
    };
    const c cases[] = {
        {"after a cleared act", 1, 0, 0, 3, 4, 0, 1},
        {"the edition off", 0, 0, 0, 3, 4, 0, 0},
        {"after a special stage", 1, 1, 0, 3, 4, 0, 0},
        {"in a score run", 1, 0, -1, 3, 4, 0, 0},
        {"complete run", 1, 0, 1, 21, 4, 0, 1},
        {"no act reached yet", 1, 0, 0, 0, 1, 0, 0},
        {"past the final stage", 1, 0, 0, 21, 23, 7, 0},
        {"final stage without the gems", 1, 0, 0, 21, 22, 6, 0},
        {"final stage with the gems", 1, 0, 0, 21, 22, 7, 1},
        {"act 21", 1, 0, 0, 20, 21, 0, 1},
    };
    for (const c &k : cases) {
        rp_set_game(k.on);
        gv_wr(GV_special_return, static_cast<u32>(k.special));
        g_rp.run = static_cast<s16>(k.run);
        g_rp.frontier = static_cast<s16>(k.frontier);
        gv_wr(GV_progress_step, static_cast<u16>(k.step));
        gv_wr(GV_emerald_count, static_cast<u16>(k.gems));
        EXPECT_EQ(rpmap_wanted(), k.want) << k.what;
        EXPECT_EQ(port_rp_map_wanted(), k.want) << k.what;
    }
    // Outside the edition the map screen answers at once that the act is played.
    rp_set_game(0);
    EXPECT_EQ(port_rp_map(), 1);
    EXPECT_EQ(rpmap_now()->mode, RPMAP_CLOSED);
}

// --- Pictures -------------------------------------------------------------------------------

struct cmd {
    u16 ctrl, pmod, colr, srca, size;
    s16 xa, ya, xc, yc;
};

std::vector<cmd> list_now(void) {
    std::vector<cmd> out;
    const u32 n = gv_rd(GV_spe_cmd_count);
    for (u32 k = 2; k < n; k++) {
        const u32 c = gt_at(GT_spe_cmd_list, k);
        out.push_back(
            {mem_r16(c + SPE_OFF_CTRL), mem_r16(c + SPE_OFF_PMOD), mem_r16(c + SPE_OFF_COLR),
             mem_r16(c + SPE_OFF_SRCA), mem_r16(c + SPE_OFF_SIZE), mem_rs16(c + SPE_OFF_XA),
             mem_rs16(c + SPE_OFF_YA), mem_rs16(c + SPE_OFF_XC), mem_rs16(c + SPE_OFF_YC)});
    }
    return out;
}

u16 tex(u32 vram) {
    return static_cast<u16>((vram - 0x05C00000u) >> 3);
}

constexpr u32 FLOOR = 0x05C54000u, PANELS = 0x05C55000u;
constexpr u32 STONE_LIT = 0x05C53000u, STONE = 0x05C53100u, DOT = 0x05C53200u, ARROW = 0x05C53280u,
              CLOCK = 0x05C53380u, STAR = 0x05C53580u;

std::vector<std::pair<int, int>> places_of(const std::vector<cmd> &l, u32 vram) {
    std::vector<std::pair<int, int>> out;
    for (const cmd &c : l)
        if ((c.ctrl & 0xF) == 0 && c.srca == tex(vram)) out.push_back({c.xa, c.ya});
    return out;
}

class RpMapDraw : public ::testing::Test {
  protected:
    void SetUp() override {
        rp_rig::reset(rp_rig::ON);
        rp_rig::hero_frames_wide();
        rpmap_reset_for_test();
        s_files.clear();
        s_reads = 0;
        for (int z = 0; z < 8; z++) {
            level lv = make_level(z, 100u + static_cast<u32>(z));
            s_files[SRC[z].dots] = std::move(lv.dots);
            s_files[SRC[z].map] = std::move(lv.map);
        }
        rpmap_set_reader_for_test(read_file);
        rr_act(RR_ASPECT_43);
        std::memset(&g_rp, 0, sizeof g_rp);
        rpmap_state &m = *rpmap_now();
        m.mode = RPMAP_MAP;
        m.frame = 40;
        m.unpacked = -1;
        m.facing = 1;
        m.hero_frame = 212;
    }
    void TearDown() override {
        rpmap_reset_for_test();
        rp_reset_for_test(); // the set-up turned the new rules on
        rr_done();
    }
    // The map at rest on act a.
    void rest_on(int a) {
        rpmap_state &m = *rpmap_now();
        m.cursor = m.act = a;
        m.scroll1 = m.scroll2 = a > 20 ? static_cast<s32>(0xF2000000u) : -(a / 3) * 0x2000000;
        m.hero_x = a > 20 ? 61952 : (a % 3) * 1152 + (a / 3) * 8192 + 3456;
    }
};

TEST_F(RpMapDraw, FloorGridCoversTheViewAtBothAspects) {
    g_rp.frontier = 4;
    rest_on(4);
    struct c {
        int aspect, margin, drift;
    };
    for (const c &k : {c{RR_ASPECT_43, 0, 0}, c{RR_ASPECT_169, 54, 0}, c{RR_ASPECT_169, 54, 37}}) {
        rr_act(k.aspect);
        ASSERT_EQ(rport_wide_extra(), k.margin);
        rpmap_now()->drift = k.drift;
        rpmap_draw();
        const auto l = list_now();
        const auto tiles = places_of(l, FLOOR);
        const int e = (k.margin + 63) / 64;
        const int shift = ((rpmap_now()->scroll1 >> 18) - k.drift) & 63;
        std::vector<std::pair<int, int>> want;
        for (int row = 0; row < 6; row++)
            for (int col = -(e + 1); col <= e + 5; col++)
                want.push_back({64 * col + shift, 16 + 32 * row});
        EXPECT_EQ(tiles, want) << k.margin;
        // The view is covered from the margin's left edge to its right one.
        EXPECT_LE(want.front().first, -k.margin);
        EXPECT_GE(want.back().first + 63, 319 + k.margin);
        // The tile of zone 2 (the strip's zone) is the one in sprite memory.
        std::vector<u16> tile(64 * 32);
        ASSERT_EQ(rpmap_floor_make(1, s_files[SRC[1].dots].data(),
                                   static_cast<u32>(s_files[SRC[1].dots].size()),
                                   s_files[SRC[1].map].data(),
                                   static_cast<u32>(s_files[SRC[1].map].size()), tile.data()),
                  1);
        for (int i = 0; i < 64 * 32; i++) ASSERT_EQ(mem_r16(FLOOR + 2 * i), tile[i]) << i;
    }
    // The tile was built once and kept.
    EXPECT_EQ(s_reads, 2);
}

TEST_F(RpMapDraw, StonesDotsMarksAndTexts) {
    // Zones 1 and 2 reached up to act 5 (index 4), act 2's challenge passed, act 3's open;
    // all medals of act 1 taken, act 4's left, the run complete.
    g_rp.frontier = 4;
    g_rp.challenges = 1;
    g_rp.run = RP_RUN_COMPLETE;
    g_rp.zones[rp_act_byte(0)] = RP_ACT_MEDALS_ALL;
    g_rp.zones[rp_act_byte(3)] = RP_ACT_MEDALS_LEFT;
    gv_wr(GV_score, 123);
    rest_on(1);
    rpmap_draw();
    auto l = list_now();
    // Zone 1 only at 4:3: three stones, the cursor's lit; both runs of dots.
    using pv = std::vector<std::pair<int, int>>;
    EXPECT_EQ(places_of(l, STONE_LIT), (pv{{152, 128}}));
    EXPECT_EQ(places_of(l, STONE), (pv{{80, 128}, {224, 128}}));
    EXPECT_EQ(places_of(l, DOT), (pv{{102, 130},
                                     {174, 130},
                                     {114, 130},
                                     {186, 130},
                                     {126, 130},
                                     {198, 130},
                                     {138, 130},
                                     {210, 130}}));
    // Act 1's challenge passed (a steady clock), act 2's open (blinking: frame 40 even, none).
    EXPECT_EQ(places_of(l, CLOCK), (pv{{80, 100}}));
    // The star of the complete run in zone 1 and in the score band; frame 40 lies in its lit
    // half; the right arrow (reached acts beyond the view), not the left one.
    EXPECT_EQ(places_of(l, STAR), (pv{{224, 8}, {84, 60}}));
    EXPECT_TRUE(places_of(l, ARROW).empty()); // frame 40: the arrows' dark half
    rpmap_now()->frame = 41;
    rpmap_draw();
    l = list_now();
    EXPECT_EQ(places_of(l, CLOCK), (pv{{80, 100}, {152, 100}}));
    rpmap_now()->frame = 25;
    rpmap_draw();
    l = list_now();
    EXPECT_EQ(places_of(l, ARROW), (pv{{296, 96}}));
    EXPECT_EQ(places_of(l, STAR), (pv{{224, 8}})); // the zone's star blinks off
    // The panels of zone 1: the two halves at y 33.
    const auto p = places_of(l, PANELS);
    const auto p2 = places_of(l, PANELS + 4096);
    EXPECT_EQ(p, (pv{{0 - (72 + 75) / 2 + 156, 33}}));
    EXPECT_EQ(p2, (pv{{0 - (72 + 75) / 2 + 156 + 72 + 8, 33}}));
    // Bands: two black quads, two white lines over the view.
    int black = 0, white = 0;
    for (const cmd &c : l) {
        if (c.ctrl != 0x0C04) continue;
        if (c.colr == 0x8000 && c.xa == 0 && c.xc == 319) black++;
        if (c.colr == 0xFFFF && (c.ya == 31 || c.ya == 192)) white++;
    }
    EXPECT_EQ(black, 2);
    EXPECT_EQ(white, 2);
    // Texts by their glyphs and places: "SCORE:", "12300" ending at column 27, "ACT 1".."ACT 3",
    // the percentage ending at column 33.
    std::map<std::pair<int, int>, char> glyphs;
    for (const cmd &c : l)
        if (c.ctrl == 0x0C00 && c.size == 0x0110 && c.srca >= tex(SAVE_FONT_BASE))
            glyphs[{c.xa, c.ya}] = static_cast<char>((c.srca + 0x5B0) / 16);
    auto text_at = [&](int x, int y, int n) {
        std::string s;
        for (int i = 0; i < n; i++) {
            auto it = glyphs.find({x + 8 * i, y});
            s += it == glyphs.end() ? ' ' : it->second;
        }
        return s;
    };
    EXPECT_EQ(text_at(104, 8, 6), "SCORE:");
    EXPECT_EQ(text_at(8 * 23, 8, 5), "12300");
    EXPECT_EQ(text_at(68, 144, 5), "ACT 1");
    EXPECT_EQ(text_at(140, 144, 5), "ACT 2");
    EXPECT_EQ(text_at(212, 144, 5), "ACT 3");
    char pc[16];
    std::snprintf(pc, sizeof pc, "%d%%", rp_percent(&g_rp, 123));
    const int n = static_cast<int>(std::strlen(pc));
    EXPECT_EQ(text_at(8 * (34 - n), 200, n), pc);
}

TEST_F(RpMapDraw, NeighbourPanelsOnlyInTheMargins) {
    g_rp.frontier = 7; // zones 1 to 3 reached
    rest_on(3);        // zone 2 at rest: zone 1's panel at -512, zone 3's at +512
    rpmap_draw();
    EXPECT_EQ(places_of(list_now(), PANELS + 8192).size(), 1u);
    EXPECT_TRUE(places_of(list_now(), PANELS).empty());
    EXPECT_TRUE(places_of(list_now(), PANELS + 2 * 8192).empty());
    // Half way between zones 2 and 3, with the margins, both are in sight; without, only the
    // zone under the scroll.
    rpmap_now()->scroll2 = static_cast<s32>(-1.6 * 0x2000000);
    rpmap_draw();
    EXPECT_TRUE(places_of(list_now(), PANELS + 8192).empty());
    EXPECT_EQ(places_of(list_now(), PANELS + 2 * 8192).size(), 1u);
    rr_act(RR_ASPECT_169);
    rpmap_draw();
    EXPECT_EQ(places_of(list_now(), PANELS + 8192).size(), 1u);
    EXPECT_EQ(places_of(list_now(), PANELS + 2 * 8192).size(), 1u);
}

TEST_F(RpMapDraw, HeroPiecesFollowTheFrameAndFacing) {
    g_rp.frontier = 2;
    rest_on(2);
    rpmap_draw();
    auto pieces = [&] {
        std::vector<cmd> out;
        for (const cmd &c : list_now())
            if (c.srca >= tex(0x05C4E000u) && c.srca < tex(0x05C4E600u)) out.push_back(c);
        return out;
    };
    const auto right = pieces();
    ASSERT_FALSE(right.empty());
    EXPECT_LE(right.size(), 16u);
    for (const cmd &c : right) EXPECT_EQ(c.ctrl, 0x0C00);
    // Its art was unpacked once for the frame and lies in sprite memory.
    const u32 buf = mem_r32(0x060A80C0u);
    for (u32 i = 0; i < 0x600; i++) ASSERT_EQ(mem_r8(0x05C4E000u + i), mem_r8(buf + i)) << i;
    EXPECT_EQ(rpmap_now()->unpacked, 212);
    // Facing left: the same pieces mirrored.
    rpmap_now()->facing = 0;
    rpmap_draw();
    const auto left = pieces();
    ASSERT_EQ(left.size(), right.size());
    for (const cmd &c : left) EXPECT_EQ(c.ctrl, 0x0C10);
}

TEST_F(RpMapDraw, EveryZoneReachedStaysWithinThePagesLimit) {
    g_rp.frontier = 21;
    g_rp.challenges = 21;
    g_rp.done = 1;
    g_rp.run = RP_RUN_COMPLETE;
    for (int a = 0; a < 21; a++) g_rp.zones[rp_act_byte(a)] = RP_ACT_MEDALS_ALL;
    for (int z = 0; z < 7; z++) g_rp.zones[rp_gem_byte(z)] = 1;
    rr_act(RR_ASPECT_169);
    for (int a = 0; a <= 21; a++)
        for (int f : {41, 48, 57}) {
            rest_on(a);
            rpmap_now()->frame = f;
            rpmap_now()->scroll1 += 0x1000000; // half way to the zone before
            rpmap_draw();
            EXPECT_LT(gv_rd(GV_spe_cmd_count), SAVE_CMD_MAX) << a << " " << f;
        }
}

TEST_F(RpMapDraw, UnusableFloorFilesWarnOnceAndGiveABlackFloor) {
    s_files[SRC[0].map].resize(5000);
    g_rp.frontier = 0;
    rest_on(0);
    const std::string err = test_stderr_of([] {
        rpmap_draw();
        rpmap_draw();
    });
    EXPECT_NE(err.find("act map: cannot read LEV1/MAP1A.BIN / LEV1/GFX1A.BIN"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("act map"), err.rfind("act map"));
    const auto l = list_now();
    EXPECT_TRUE(places_of(l, FLOOR).empty());
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l[0].ctrl, 0x0C04);
    EXPECT_EQ(l[0].colr, 0x8000);
    EXPECT_EQ(l[0].ya, 0);
    EXPECT_EQ(l[0].yc, 223);
}

} // namespace
