// The made disc's pictures as brisvane draws them headless, checked against what the disc's own
// files and the game's rules say they must show, never against an earlier rs_run: the title shows
// TITLE.PIC's colours; every zone's first act starts on the island picture that the act-start
// table gives its layout (the final stage on none); an act frame shows the hero's art dots where
// his rs_sprites are and the ring count in the HUD's digits at their fixed places; an act's end
// shows its results sheet with the rings held drawn in the sheet's own digits; every boss arena
// shows its floor; the special stage shows its rings, bombs and background, its road passing
// under the runner and the sparkles of the rings he takes; the first and last stages show the
// skies of their own background files; the rings cast their shadows below them and the runner
// his on the road under him. Each case is one short headless rs_run of the program on the
// whole synthetic game's disc.
#include "game/records/gvars.h"
#include "game/records/player_rec.h"
#include "game/records/program_records.h"
#include "special/ss_course.h"
#include "special/ss_model.h"
#include "special/ss_vars.h"
#include "tests/support/game_kit.h"
#include "tests/support/gamedisc.h"
#include "tests/support/shot_bmp.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int rs_PIC_W = 320, rs_PIC_H = 224;
// Start on the title and on the menu's front box.
const char rs_TITLE_INPUT[] = "1000 800\n1010 0\n1200 800\n1210 0\n";

std::string rs_env_or(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return v ? v : fallback;
}

u32 rs_be(const std::string &s, size_t at, int n) {
    u32 v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | static_cast<u8>(s[at + static_cast<size_t>(i)]);
    return v;
}

// A 15-bit colour as the picture shows it (0xRRGGBB), and two colours rs_alike within the
// rounding of a 5-bit channel.
u32 rs_rgb_of15(u32 v) {
    auto c = [](u32 c5) { return (c5 << 3) | (c5 >> 2); };
    return c(v & 31) << 16 | c((v >> 5) & 31) << 8 | c((v >> 10) & 31);
}
u32 rs_rgb_of8(const std::string &pal, u32 index) {
    const size_t at = 3 * static_cast<size_t>(index);
    return rs_be(pal, at, 1) << 16 | rs_be(pal, at + 1, 1) << 8 | rs_be(pal, at + 2, 1);
}
bool rs_alike(u32 a, u32 b) {
    for (int sh = 0; sh <= 16; sh += 8)
        if (std::abs(static_cast<int>((a >> sh) & 0xFF) - static_cast<int>((b >> sh) & 0xFF)) > 8)
            return false;
    return true;
}

// The CRC-32 of a text (the reflected polynomial, bit by bit), which the made pictures carry as
// 32 bars above the name.
u32 rs_crc32_of(const std::string &s) {
    u32 c = 0xFFFFFFFFu;
    for (unsigned char ch : s) {
        c ^= ch;
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// One headless rs_run of brisvane on the disc: its shots by frame and, when asked, the console's
// memory at one frame.
struct rs_run_result {
    subprocess_result r;
    std::map<unsigned, shot_bmp> shots;
    std::string hw, spe; // high work RAM and rs_sprite VRAM at the dumped frame
    u32 r32(u32 a) const { return a >= 0x06000000u ? rs_be(hw, a - 0x06000000u, 4) : 0; }
    u16 r16(u32 a) const { return static_cast<u16>(rs_be(hw, a - 0x06000000u, 2)); }
    s16 rs16(u32 a) const { return static_cast<s16>(r16(a)); }
};

// pad: the input's lines after the title's ("frame pad-word" in hexadecimal).
rs_run_result rs_run_pad(const std::string &disc, const std::vector<std::string> &more,
                         unsigned frames, unsigned shot_every, unsigned dump,
                         const std::string &pad) {
    scratch_dir dir{"road-shots"};
    const std::string shots = dir / "shots", input = dir / "input.txt";
    write_text_file(input, std::string(rs_TITLE_INPUT) + pad);
    std::filesystem::create_directories(shots);
    std::vector<std::string> args = {"--disc=" + disc,
                                     "--headless",
                                     "--mute",
                                     "--fast",
                                     "--aspect=4:3",
                                     "--frames=" + std::to_string(frames),
                                     "--input=" + input,
                                     "--shots=" + shots,
                                     "--shot-every=" + std::to_string(shot_every),
                                     "--savedir=" + dir.path};
    if (dump) args.push_back("--dumpram=" + std::to_string(dump) + "," + dir.path);
    args.insert(args.end(), more.begin(), more.end());
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                          "HOME=" + dir.path,
                                          "SDL_VIDEODRIVER=dummy",
                                          "SDL_AUDIODRIVER=dummy",
                                          "LSAN_OPTIONS=" + rs_env_or("LSAN_OPTIONS",
                                                                      "suppressions=" BV_SOURCE_DIR
                                                                      "/tests/lsan.supp"),
                                          "UBSAN_OPTIONS=" + rs_env_or("UBSAN_OPTIONS", "")};
    rs_run_result out;
    out.r = subprocess_run(BV_BINARY_DIR "/brisvane", args, env, dir.path, 120000);
    for (unsigned f = shot_every; f < frames; f += shot_every) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%06u.bmp", f);
        shot_bmp s;
        if (shot_bmp_read(shots + name, &s)) out.shots[f] = std::move(s);
    }
    if (dump) {
        out.hw = read_text_file(dir / "hwram.bin");
        out.spe = read_text_file(dir / "spe.bin");
    }
    return out;
}

rs_run_result rs_run(const std::string &disc, const std::vector<std::string> &more, unsigned frames,
                     unsigned shot_every, unsigned dump = 0) {
    return rs_run_pad(disc, more, frames, shot_every, dump, "");
}

std::string rs_tail(const std::string &s) {
    return s.size() > 3000 ? s.substr(s.size() - 3000) : s;
}

// The share of a shot's dots that show a made picture file's dot (320 x 224 15-bit dots).
double rs_picture_share(const shot_bmp &shot, const std::string &pic) {
    if (shot.w != rs_PIC_W || shot.h != rs_PIC_H || pic.size() != 2u * rs_PIC_W * rs_PIC_H)
        return 0;
    int same = 0;
    for (int y = 0; y < rs_PIC_H; y++)
        for (int x = 0; x < rs_PIC_W; x++)
            same +=
                rs_alike(shot.at(x, y) & 0xFFFFFF,
                         rs_rgb_of15(rs_be(pic, 2 * (static_cast<size_t>(y) * rs_PIC_W + x), 2)));
    return double(same) / (rs_PIC_W * rs_PIC_H);
}

// The 32 bars across a made picture (rows 8 to 27) read back from a shot (light yellow 1,
// dark blue 0); -1 when a bar is neither.
long long rs_bars_of(const shot_bmp &shot) {
    u32 v = 0;
    for (int bit = 0; bit < 32; bit++) {
        const u32 c = shot.at(16 + bit * 9 + 3, 18) & 0xFFFFFF;
        if (rs_alike(c, rs_rgb_of15(0x8000 | 31 << 5 | 31)))
            v = v << 1 | 1;
        else if (rs_alike(c, rs_rgb_of15(0x8000 | 16 << 10)))
            v <<= 1;
        else
            return -1;
    }
    return v;
}

class RoadShots : public ::testing::Test {
  protected:
    static inline std::string s_disc, s_problem;
    static void SetUpTestSuite() { s_disc = gamedisc_path({}, &s_problem); }
    void SetUp() override { ASSERT_FALSE(s_disc.empty()) << s_problem; }
};

TEST_F(RoadShots, TheTitleShowsTheColoursOfItsFile) {
    const std::string title = gamedisc_file("PICTURES/TITLE.PIC");
    const rs_run_result r = rs_run(s_disc, {}, 901, 900);
    ASSERT_EQ(r.r.status, 0) << rs_tail(r.r.err);
    ASSERT_EQ(r.shots.count(900), 1u) << rs_tail(r.r.err);
    const shot_bmp &s = r.shots.at(900);
    // The file's every dot but where the title writes its line of text.
    EXPECT_GE(rs_picture_share(s, title), 0.95);
    EXPECT_EQ(rs_bars_of(s), static_cast<long long>(rs_crc32_of("TITLE.PIC")));
}

// The island picture an act starts on, by its layout code's zone digit; none for the final
// stage.
std::string rs_island_of(u32 code) {
    static const char *const k_by_zone[9] = {nullptr,       "ISLAND1.PIC", "ISLAND2.PIC",
                                             "ISLAND3.PIC", "ISLAND5.PIC", "ISLAND4.PIC",
                                             "ISLAND6.PIC", "ISLAND7.PIC", nullptr};
    const u32 zone = code >> 4;
    return zone < 9 && k_by_zone[zone] ? k_by_zone[zone] : "";
}

// The layout code of a level from the made program file: the act table's layout number, then
// that number's code.
u32 rs_layout_code(const std::string &prog, u16 level) {
    constexpr u32 BASE = 0x0602C000u, ACT_TABLE = 0x06088384u, CODES = 0x0608839Cu;
    const u32 n = rs_be(prog, ACT_TABLE - BASE + level, 1);
    return rs_be(prog, CODES - BASE + 4 * n, 4) & 0xFFFF;
}

std::string rs_act_gfx(u16 level) {
    const std::string prog = gamedisc_file("GAMEPROG.BIN");
    const u32 code = rs_layout_code(prog, level);
    char gfx[32];
    std::snprintf(gfx, sizeof gfx, "LEV%X/GFX%X.BIN", code >> 4, code);
    return gamedisc_file(gfx);
}

// The dumped act's 2048 colours (red, green, blue bytes): those of its GFX file (loaded at
// 0x00270000) where the act's palette cell names them; "" when they lie outside the file.
std::string rs_act_palette(const rs_run_result &r) {
    constexpr u32 LOAD = 0x00270000u, BYTES = 2048 * 3;
    const std::string g = rs_act_gfx(r.r16(GV_level_index.addr));
    const u32 at = r.r32(LEVEL_CELL_PALETTE) - LOAD;
    return at < g.size() && g.size() - at >= BYTES ? g.substr(at, BYTES) : "";
}

TEST_F(RoadShots, EveryZonesFirstActStartsOnTheIslandPictureOfItsLayout) {
    const std::string prog = gamedisc_file("GAMEPROG.BIN");
    ASSERT_FALSE(prog.empty());
    std::map<std::string, std::string> islands;
    for (int k = 1; k <= 7; k++) {
        const std::string n = "ISLAND" + std::to_string(k) + ".PIC";
        islands[n] = gamedisc_file("PICTURES/" + n);
        ASSERT_EQ(islands[n].size(), 2u * rs_PIC_W * rs_PIC_H) << n;
    }
    // The first act of each zone and the final stage, each from a new game started at it.
    const std::vector<u32> acts = {1, 4, 7, 10, 13, 16, 19, 22};
    std::vector<std::future<rs_run_result>> runs;
    for (u32 act : acts)
        runs.push_back(std::async(std::launch::async, rs_run, s_disc,
                                  std::vector<std::string>{"--act=" + std::to_string(act)}, 1800,
                                  10, 0));
    std::set<u32> zones;
    for (size_t i = 0; i < acts.size(); i++) {
        const rs_run_result r = runs[i].get();
        const u32 code = rs_layout_code(prog, GK_ROAD[acts[i] - 1].level);
        const std::string want = rs_island_of(code);
        zones.insert(code >> 4);
        SCOPED_TRACE(testing::Message() << "act " << acts[i] << ", layout 0x" << std::hex << code
                                        << ": " << (want.empty() ? "no picture" : want));
        ASSERT_EQ(r.r.status, 0) << rs_tail(r.r.err);
        ASSERT_GT(r.shots.size(), 100u);
        // A shot shows an island picture when its bars read that picture's name's CRC and its
        // dots are the file's.
        std::map<std::string, double> best;
        for (const auto &[f, s] : r.shots) {
            const long long bars = rs_bars_of(s);
            for (const auto &[n, pic] : islands)
                if (bars == static_cast<long long>(rs_crc32_of(n)))
                    best[n] = std::max(best[n], rs_picture_share(s, pic));
        }
        for (const auto &[n, share] : best) {
            if (n != want) ADD_FAILURE() << n << " is shown (" << share << " of its dots)";
        }
        if (!want.empty()) {
            EXPECT_GE(best[want], 0.97) << want << " is not shown whole";
        }
    }
    // The table's every island picture is asked for (zones 1 to 7 and the final stage's 8).
    EXPECT_EQ(zones.size(), 8u);
}

// A rs_sprite command of the dumped list: its texture's dots and where they land.
struct rs_sprite {
    u16 ctrl, colr, srca;
    int w, h, x, y;
};
std::vector<rs_sprite> rs_sprites(const rs_run_result &r) {
    std::vector<rs_sprite> out;
    const u32 n = std::min<u32>(r.r32(GV_spe_cmd_count.addr), 512);
    for (u32 i = 2; i < n; i++) {
        const u32 c = GT_spe_cmd_list.addr + 32 * i;
        const u16 ctrl = r.r16(c);
        if (ctrl & 0x8000) break;
        if ((ctrl & 0x000F) != 0) continue; // normal rs_sprites only
        const u16 size = r.r16(c + 10);
        out.push_back({ctrl, r.r16(c + 6), r.r16(c + 8), (size >> 8) * 8, size & 0xFF,
                       r.rs16(c + 12), r.rs16(c + 14)});
    }
    return out;
}

// Of a rs_sprite's inked rs_texels (8-bit dots in rs_sprite VRAM), those whose dot in the shot
// shows the texel's colour in the act's palette (colour index: the command's colour bank plus the
// dot).
struct rs_texels {
    int inked = 0, shown = 0;
};
rs_texels rs_shown_texels(const rs_run_result &r, const shot_bmp &shot, const std::string &pal,
                          const rs_sprite &s, const std::string &art = "") {
    rs_texels t;
    for (int ty = 0; ty < s.h; ty++)
        for (int tx = 0; tx < s.w; tx++) {
            const size_t at = static_cast<size_t>(ty) * static_cast<size_t>(s.w) + tx;
            const u8 dot =
                art.empty() ? static_cast<u8>(r.spe[8u * s.srca + at]) : static_cast<u8>(art[at]);
            if (!dot) continue;
            const int x = s.x + ((s.ctrl & 0x10) ? s.w - 1 - tx : tx), y = s.y + ty;
            if (x < 0 || y < 0 || x >= shot.w || y >= shot.h) continue;
            t.inked++;
            t.shown += rs_alike(shot.at(x, y) & 0xFFFFFF, rs_rgb_of8(pal, (s.colr & 0x7FF) + dot));
        }
    return t;
}

TEST_F(RoadShots, AnActFrameShowsTheHeroTheFloorsCellsAndTheRingCountInTheHud) {
    constexpr unsigned FRAME = 2100;
    const rs_run_result r = rs_run(s_disc, {"--act=1", "--rings=123"}, FRAME + 1, FRAME, FRAME);
    ASSERT_EQ(r.r.status, 0) << rs_tail(r.r.err);
    ASSERT_EQ(r.shots.count(FRAME), 1u) << rs_tail(r.r.err);
    ASSERT_EQ(r.hw.size(), 0x100000u);
    ASSERT_EQ(r.spe.size(), 0x80000u);
    const shot_bmp &shot = r.shots.at(FRAME);
    ASSERT_EQ(r.r16(GV_level_index.addr), GK_ROAD[0].level);
    // The act's colours.
    const std::string pal = rs_act_palette(r);
    ASSERT_FALSE(pal.empty());

    // The hero: his rs_sprites (his art's place in rs_sprite VRAM) near his place on the screen, a
    // figure of some hundreds of dots, each shown in its colour.
    const s32 hx = r.rs16(GT_player_rec.addr + PLAYER_REC_SCREEN_X) - r.rs16(GT_camera_rec.addr);
    const s32 hy =
        r.rs16(GT_player_rec.addr + PLAYER_REC_SCREEN_Y) - r.rs16(GT_camera_rec.addr + 2);
    rs_texels hero;
    for (const rs_sprite &s : rs_sprites(r)) {
        if (s.srca < 0x5400 || s.srca >= 0x5400 + 1536 / 8) continue;
        EXPECT_LE(std::abs(s.x - hx), 64);
        EXPECT_LE(std::abs(s.y - hy), 64);
        const rs_texels t = rs_shown_texels(r, shot, pal, s);
        hero.inked += t.inked;
        hero.shown += t.shown;
    }
    EXPECT_GE(hero.inked, 400) << "the hero is a few dots";
    EXPECT_GE(hero.shown, hero.inked * 95 / 100) << "of " << hero.inked << " dots of his art";

    // The floor: the floored cells about the hero, each a diamond with its column and row ("12.34",
    // digits of 3 x 5 white dots a dot apart) written about its middle, where the camera puts
    // the cell's middle ((X - Y + 4096, (X + Y) / 2 - 32) less the camera's place). Sprites
    // may hide some; most show whole.
    static const char *const k_digits[10][5] = {
        {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"},
        {"###", "..#", "###", "#..", "###"}, {"###", "..#", ".##", "..#", "###"},
        {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
        {"###", "#..", "###", "#.#", "###"}, {"###", "..#", "..#", ".#.", ".#."},
        {"###", "#.#", "###", "#.#", "###"}, {"###", "#.#", "###", "..#", "###"}};
    const u32 white = rs_rgb_of8(pal, 2);
    const s32 cam_x = r.rs16(GT_camera_rec.addr), cam_y = r.rs16(GT_camera_rec.addr + 2);
    const s32 hero_cx = r.rs16(GT_player_rec.addr + PLAYER_REC_X) / 32,
              hero_cy = r.rs16(GT_player_rec.addr + PLAYER_REC_Y) / 32;
    int numbers = 0, shown = 0;
    for (s32 cy = hero_cy - 3; cy <= hero_cy + 3; cy++)
        for (s32 cx = hero_cx - 3; cx <= hero_cx + 3; cx++) {
            // Floored cells only (the act's height map, its cells' words 128 a row).
            if (cx < 0 || cy < 0 || cx >= 128 || cy >= 128 ||
                r.r16(GT_height_map.addr + 256 * static_cast<u32>(cy) + 2 * static_cast<u32>(cx)) ==
                    0)
                continue;
            const s32 x = 32 * cx + 16, y = 32 * cy + 16;
            const s32 sx = x - y + 4096 - cam_x, sy = (x + y) / 2 - 32 - cam_y;
            const std::string text = std::to_string(cx) + "." + std::to_string(cy);
            const s32 w = 4 * static_cast<s32>(text.size()) - 1, x0 = sx - w / 2, y0 = sy - 2;
            if (x0 < 0 || y0 < 16 || x0 + w >= shot.w || y0 + 5 >= 192) continue;
            numbers++;
            bool all = true;
            for (size_t i = 0; i < text.size(); i++)
                for (s32 row = 0; row < 5; row++)
                    for (s32 col = 0; col < 3; col++) {
                        const bool ink = text[i] == '.' ? row == 4 && col == 1
                                                        : k_digits[text[i] - '0'][row][col] == '#';
                        const u32 dot =
                            shot.at(x0 + 4 * static_cast<s32>(i) + col, y0 + row) & 0xFFFFFF;
                        all = all && rs_alike(dot, white) == ink;
                    }
            shown += all;
        }
    EXPECT_GE(numbers, 16) << "floored cells about the hero on the screen";
    EXPECT_GE(shown, numbers * 2 / 3) << shown << " of " << numbers << " cells' numbers";

    // The HUD: the rings held, 123 from the start, in the ring count's three digits (screen X
    // 50, 58 and 66, Y 8) and the lives in their digit (X 40, Y 200), each the made second data
    // image's digit art (8 x 16 dots from byte 403964, 128 a digit) in the HUD's bank 0x100.
    ASSERT_EQ(r.rs16(GV_ring_count.addr), 123);
    const std::string d2 = gamedisc_file("DATA/DATA2.BIN");
    ASSERT_GE(d2.size(), 403964u + 11 * 128);
    auto digit_shown = [&](int digit, int x, int y) {
        const rs_sprite s{0, 0x0100, 0, 8, 16, x, y};
        const rs_texels t = rs_shown_texels(r, shot, pal, s, d2.substr(403964 + 128 * digit, 128));
        return t.inked > 20 && t.shown == t.inked;
    };
    EXPECT_TRUE(digit_shown(1, 50, 8)) << "hundreds";
    EXPECT_TRUE(digit_shown(2, 58, 8)) << "tens";
    EXPECT_TRUE(digit_shown(3, 66, 8)) << "units";
    const int lives = r.rs16(GV_lives.addr);
    ASSERT_GE(lives, 0);
    EXPECT_TRUE(digit_shown(std::min(lives, 9), 40, 200)) << "lives " << lives;
}

// The share of a shot whose dots show a results sheet's picture (its first 320 x 224 index
// dots) in the act's colours, the sheet's index plus a bank of 256 colours; the best bank's.
double rs_sheet_share(const shot_bmp &shot, const std::string &sheet, const std::string &pal) {
    if (shot.w != rs_PIC_W || shot.h != rs_PIC_H || sheet.size() < size_t(rs_PIC_W) * rs_PIC_H)
        return 0;
    double best = 0;
    for (u32 bank = 0; bank < 2048; bank += 256) {
        // Every third dot of every third row (the sheet's lettering is three dots a stroke).
        int same = 0, seen = 0;
        for (int y = 1; y < rs_PIC_H; y += 3)
            for (int x = 1; x < rs_PIC_W; x += 3, seen++) {
                const u8 v = static_cast<u8>(sheet[static_cast<size_t>(y) * rs_PIC_W + x]);
                same += rs_alike(shot.at(x, y) & 0xFFFFFF, rs_rgb_of8(pal, bank + v));
            }
        best = std::max(best, double(same) / seen);
    }
    return best;
}

TEST_F(RoadShots, AnActsEndShowsItsResultsSheet) {
    // The first act ended at frame 2000 (act_done := 1: the act is not played here, only its
    // end's screen looked at): a full act and the first of its zone, whose sheet is SCORE1.BIN.
    // Dumped in the act, for its colours.
    const rs_run_result r =
        rs_run(s_disc, {"--act=1", "--rings=123", "--pokes=2000,0x06097FD2,1,2"}, 2700, 20, 1990);
    ASSERT_EQ(r.r.status, 0) << rs_tail(r.r.err);
    ASSERT_EQ(r.hw.size(), 0x100000u);
    ASSERT_EQ(r.r16(GV_level_index.addr), GK_ROAD[0].level);
    const std::string sheet = gamedisc_file("FONTS/SCORE1.BIN"),
                      other = gamedisc_file("FONTS/SCORE9.BIN");
    const std::string pal = rs_act_palette(r);
    ASSERT_FALSE(pal.empty());
    double best = 0, best_other = 0;
    unsigned at = 0;
    for (const auto &[f, s] : r.shots) {
        const double share = rs_sheet_share(s, sheet, pal);
        if (share > best) best = share, at = f;
        best_other = std::max(best_other, rs_sheet_share(s, other, pal));
    }
    // The sheet whole but for the act's numbers written over it.
    EXPECT_GE(best, 0.9) << "SCORE1.BIN's best frame " << at;
    EXPECT_LT(best_other, best - 0.05) << "SCORE9.BIN";
}

// An object's picture as the act's GFX file holds it (offsets from its load address 0x00270000):
// the descriptor's frame f's art, as wide and high as the frame's first piece.
struct rs_picture {
    int w = 0, h = 0;
    std::string dots;
};
rs_picture rs_frame_picture(const std::string &gfx, u32 desc, u32 f) {
    constexpr u32 LOAD = 0x00270000u;
    rs_picture p;
    if (desc < LOAD || desc - LOAD + 24 > gfx.size()) return p;
    const u32 table = desc - LOAD + 16;
    const u32 rec = table + rs_be(gfx, table + 4 * f, 4);
    if (rec < 4 || rec + 8 > gfx.size()) return p;
    const u32 art = rec + static_cast<u32>(static_cast<s16>(rs_be(gfx, rec - 4, 2)));
    const u32 bytes = 4 * rs_be(gfx, rec - 2, 2);
    const u32 cells = rs_be(gfx, rec + 2 + 4, 1);
    p.w = static_cast<int>(((cells >> 2) & 3) + 1) * 8;
    p.h = static_cast<int>((cells & 3) + 1) * 8;
    if (bytes != static_cast<u32>(p.w * p.h) || art + bytes > gfx.size()) return {};
    p.dots = gfx.substr(art, bytes);
    return p;
}

// A picture is an outlined shape: some hundred dots inked, every inked dot beside a clear one
// (or at the edge) the outline's value 1; its colour the most frequent other value.
int rs_outlined_colour(const rs_picture &p) {
    if (p.dots.empty()) return -1;
    int inked = 0, counts[256] = {};
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            const u8 v = static_cast<u8>(p.dots[static_cast<size_t>(y * p.w + x)]);
            if (!v) continue;
            inked++;
            counts[v]++;
            bool edge = false;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    const int xx = x + dx, yy = y + dy;
                    edge |= xx < 0 || yy < 0 || xx >= p.w || yy >= p.h ||
                            p.dots[static_cast<size_t>(yy * p.w + xx)] == 0;
                }
            if (edge && v != 1) return -1;
        }
    if (inked < 60) return -1;
    int best = -1;
    for (int v = 2; v < 256; v++)
        if (counts[v] && (best < 0 || counts[v] > counts[best])) best = v;
    return best;
}

// The sprite commands that draw a slot's object (its attribute word's first tile is their
// texture) with its picture's dots shown where they land.
rs_texels rs_object_shown(const rs_run_result &r, const shot_bmp &shot, const std::string &pal,
                          u32 slot, const rs_picture &p, int *commands) {
    rs_texels all;
    const u16 tile = r.r16(slot + 22) & 0x07FF;
    for (const rs_sprite &s : rs_sprites(r)) {
        if (s.srca != 0x2000 + 8 * tile || s.w != p.w || s.h != p.h) continue;
        ++*commands;
        const rs_texels t = rs_shown_texels(r, shot, pal, s, p.dots);
        all.inked += t.inked;
        all.shown += t.shown;
    }
    return all;
}

// Digits of 3 x 5 dots, rows top to bottom.
const char *const rs_DIGITS[10][5] = {
    {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"},
    {"###", "..#", "###", "#..", "###"}, {"###", "..#", ".##", "..#", "###"},
    {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"}, {"###", "..#", "..#", ".#.", ".#."},
    {"###", "#.#", "###", "#.#", "###"}, {"###", "#.#", "###", "..#", "###"}};

// Checks a boss arena's parts as the dumped frame draws them: each slot in use (slots 0 to 31)
// whose first tile some sprite command of the list shows. The picture its tiles hold (in the
// dumped sprite VRAM) is an outlined shape, of a colour none of kit_colours; a part other than
// the body (slot 0) of 16 x 16 dots carries its slot number in white, 3 x 5 digits a dot apart
// on rows 6 to 10 centred on dot 8; no two parts show the same picture; and the shot shows the
// picture's dots where the command puts them, in the act's colours. The parts checked.
int rs_check_parts(const rs_run_result &r, const shot_bmp &shot, const std::string &pal,
                   const std::set<int> &kit_colours) {
    std::map<std::string, u32> pictures; // dots: slot
    int parts = 0;
    rs_texels shown;
    const std::vector<rs_sprite> sprites = rs_sprites(r);
    for (u32 k = 0; k < 32; k++) {
        const u32 slot = GT_obj_slot.addr + 52 * k;
        if (r.rs16(slot) < 0) continue; // an empty slot
        const u16 tile = r.r16(slot + 22) & 0x07FF;
        const rs_sprite *cmd = nullptr;
        for (const rs_sprite &sp : sprites)
            if (sp.srca == 0x2000 + 8 * tile) cmd = &sp;
        if (!cmd) continue; // not drawn this frame
        SCOPED_TRACE(testing::Message() << "boss part in slot " << k);
        const rs_picture p{cmd->w, cmd->h,
                           r.spe.substr(8u * cmd->srca, static_cast<size_t>(cmd->w * cmd->h))};
        const int colour = rs_outlined_colour(p);
        EXPECT_GE(colour, 0) << "not an outlined shape";
        if (colour < 0) continue;
        parts++;
        EXPECT_EQ(kit_colours.count(colour % 16), 0u) << "a kit type's colour " << colour;
        const auto same = pictures.find(p.dots);
        EXPECT_TRUE(same == pictures.end()) << "the picture of slot " << same->second;
        pictures[p.dots] = k;
        if (k != 0 && p.w == 16 && p.h == 16) {
            const std::string text = std::to_string(k);
            const int w = 4 * static_cast<int>(text.size()) - 1, x0 = 8 - (w + 1) / 2;
            int wrong = 0;
            for (size_t i = 0; i < text.size(); i++)
                for (int row = 0; row < 5; row++)
                    for (int col = 0; col < 3; col++) {
                        const bool ink = rs_DIGITS[text[i] - '0'][row][col] == '#';
                        const u8 v = static_cast<u8>(p.dots[static_cast<size_t>(
                            (6 + row) * 16 + x0 + 4 * static_cast<int>(i) + col)]);
                        wrong += (v == 2) != ink;
                    }
            EXPECT_EQ(wrong, 0) << "slot " << k << "'s number";
        }
        const rs_texels t = rs_shown_texels(r, shot, pal, *cmd);
        shown.inked += t.inked;
        shown.shown += t.shown;
    }
    // Parts may hide each other (a chain's links overlap).
    EXPECT_GE(shown.shown, shown.inked * 2 / 3) << "of " << shown.inked << " parts' dots shown";
    return parts;
}

TEST_F(RoadShots, TheKitsObjectsAndTheBossesPartsAreOutlinedShapesOfTheirOwnColours) {
    // The first act (its enemies, medals, goal ring, partner, harmful post and the birds its
    // enemies carry) and the first boss's arena, each shot and dumped at a frame of play.
    constexpr unsigned ACT_FRAME = 2100, BOSS_FRAME = 2400;
    auto act = std::async(std::launch::async, rs_run, s_disc, std::vector<std::string>{"--act=1"},
                          ACT_FRAME + 1, ACT_FRAME, ACT_FRAME);
    auto boss = std::async(std::launch::async, rs_run, s_disc, std::vector<std::string>{"--act=3"},
                           BOSS_FRAME + 1, BOSS_FRAME, BOSS_FRAME);
    const rs_run_result a = act.get(), b = boss.get();
    ASSERT_EQ(a.r.status, 0) << rs_tail(a.r.err);
    ASSERT_EQ(b.r.status, 0) << rs_tail(b.r.err);
    ASSERT_EQ(a.shots.count(ACT_FRAME), 1u);
    ASSERT_EQ(b.shots.count(BOSS_FRAME), 1u);
    ASSERT_EQ(a.hw.size(), 0x100000u);
    ASSERT_EQ(b.hw.size(), 0x100000u);

    // The kit's types: each placed object's picture, read from the act's file by the slot's
    // descriptor, is outlined and of a colour no other type has; the medals, on the screen at
    // this frame, show it where the program draws them.
    const std::string g1 = rs_act_gfx(GK_ROAD[0].level), pal1 = rs_act_palette(a);
    ASSERT_FALSE(pal1.empty());
    const struct {
        const char *name;
        u32 slot;
    } kinds[] = {{"enemy", GK_ENEMY_SLOTS[0]},
                 {"medal", GK_MEDAL_SLOTS[0]},
                 {"goal ring", GK_RING_SLOT},
                 {"partner", GK_PARTNER_SLOT},
                 {"post", GK_HAZARD_SLOT}};
    std::map<int, std::string> colours;
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.name);
        const u32 slot = GT_obj_slot.addr + 52 * k.slot;
        const rs_picture p = rs_frame_picture(g1, a.r32(slot + 48), 0);
        const int colour = rs_outlined_colour(p);
        EXPECT_GE(colour, 0) << "not an outlined shape";
        if (colour < 0) continue;
        EXPECT_EQ(colours.count(colour % 16), 0u) << "the colour of the " << colours[colour % 16];
        colours[colour % 16] = k.name;
    }
    // The following birds' frames of each kind where the program's common pointers name them
    // in the second data image (kinds 1, 2 and 3 at 0x00254CFC, 0x002580FC and 0x002518FC, the
    // others' at 0x0024E4FC): outlined, of one colour a kind, no kind's that of another or of
    // a kit type. Every frame the birds ask for: 41 a kind, 256 bytes apart (ten groups of four
    // wing phases, the last the settled birds', and the next group's first).
    const std::string d2 = gamedisc_file("DATA/DATA2.BIN");
    const u32 bird_at[4] = {0x00254CFCu, 0x002580FCu, 0x002518FCu, 0x0024E4FCu};
    std::map<int, int> bird_colours;
    for (int kind = 1; kind <= 4; kind++) {
        SCOPED_TRACE(testing::Message() << "bird kind " << kind);
        int colour = -1;
        for (u32 f = 0; f < 41; f++) {
            const size_t at = bird_at[kind - 1] - 0x00208000u + 256 * f;
            ASSERT_LE(at + 256, d2.size());
            const int c = rs_outlined_colour({16, 16, d2.substr(at, 256)});
            EXPECT_GE(c, 0) << "frame " << f << " is not an outlined shape";
            if (f == 0) colour = c;
            EXPECT_EQ(c, colour) << "frame " << f;
        }
        if (colour < 0) continue;
        EXPECT_EQ(colours.count(colour % 16), 0u) << "a kit type's colour";
        EXPECT_EQ(bird_colours.count(colour % 16), 0u) << "kind " << bird_colours[colour % 16];
        bird_colours[colour % 16] = kind;
    }

    int medals = 0, commands = 0;
    rs_texels shown;
    for (u32 k : GK_MEDAL_SLOTS) {
        const u32 slot = GT_obj_slot.addr + 52 * k;
        const rs_picture p = rs_frame_picture(g1, a.r32(slot + 48), 0);
        const rs_texels t = rs_object_shown(a, a.shots.at(ACT_FRAME), pal1, slot, p, &commands);
        medals += t.inked > 0;
        shown.inked += t.inked;
        shown.shown += t.shown;
    }
    EXPECT_GE(medals, 1) << "no medal on the screen (" << commands << " commands)";
    EXPECT_GE(shown.shown, shown.inked * 9 / 10) << "of " << shown.inked << " medal dots";

    // The boss: its parts, each its own outlined shape in a colour other than the kit types'.
    ASSERT_EQ(b.r16(GV_level_index.addr), GK_ROAD[2].level);
    const std::string pal3 = rs_act_palette(b);
    ASSERT_FALSE(pal3.empty());
    std::set<int> kit_colours;
    for (const auto &[c, name] : colours) kit_colours.insert(c);
    EXPECT_GE(rs_check_parts(b, b.shots.at(BOSS_FRAME), pal3, kit_colours), 2)
        << "boss parts drawn";
}

// The floor the made acts draw, as its rules give it: a flat floor's cells project to diamonds
// 64 dots wide and 32 high in the planes, the plane's dot (x, y) that of the screen plus the
// camera's place; the diamonds' edges two dots of the outline's colour (index 1) where
// (2y + x) or (2y - x) is within 2 of a multiple of 64, their insides light green (14) and green
// (6) by turns.
u8 rs_floor_dot(s32 x, s32 y) {
    const auto mod = [](s32 v) { return ((v % 64) + 64) % 64; };
    const auto fdiv = [](s32 v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); };
    const s32 a = 2 * y + x, b = 2 * y - x;
    if (mod(a) < 2 || mod(b) < 2) return 1;
    return ((fdiv(a) + fdiv(b)) & 1) ? 14 : 6;
}

// The floor's height in the dumped height map: that of most of its floored cells (a cell word's
// high byte, steps of 8 units).
s32 rs_floor_height(const rs_run_result &r) {
    std::map<u32, u32> count;
    for (u32 c = 0; c < 128 * 128; c++)
        if (const u16 w = r.r16(GT_height_map.addr + 2 * c)) count[w >> 8]++;
    u32 best = 0, most = 0;
    for (const auto &[h, n] : count)
        if (n > most) best = h, most = n;
    return static_cast<s32>(8 * best);
}

// Of the play area's dots (every third of every third row, below the HUD's top row and above its
// bottom row) outside every sprite's rectangle and over a floored cell: how many, and how many
// show the floor's colour there, or a cell number's white.
struct rs_floor_seen {
    int dots = 0, floor = 0;
};
rs_floor_seen rs_floor_shown(const rs_run_result &r, const shot_bmp &shot, const std::string &pal) {
    const s32 cam_x = r.rs16(GT_camera_rec.addr), cam_y = r.rs16(GT_camera_rec.addr + 2);
    const s32 z = rs_floor_height(r);
    const std::vector<rs_sprite> sprites = rs_sprites(r);
    rs_floor_seen seen;
    for (s32 y = 32; y < 192; y += 3)
        for (s32 x = 1; x < shot.w; x += 3) {
            bool covered = false;
            for (const rs_sprite &sp : sprites)
                covered |= x >= sp.x - 1 && x <= sp.x + sp.w && y >= sp.y - 1 && y <= sp.y + sp.h;
            if (covered) continue;
            // The world point under the dot: X - Y = mx - 4096, (X + Y) / 2 = my + Z.
            const s32 mx = x + cam_x, my = y + cam_y;
            const s32 wx = (mx - 4096 + 2 * (my + z)) / 2, wy = (2 * (my + z) - (mx - 4096)) / 2;
            if (wx < 0 || wy < 0 || wx >= 4096 || wy >= 4096) continue;
            if (r.r16(GT_height_map.addr + 256 * static_cast<u32>(wy / 32) +
                      2 * static_cast<u32>(wx / 32)) == 0)
                continue;
            seen.dots++;
            const u32 dot = shot.at(x, y) & 0xFFFFFF;
            seen.floor += rs_alike(dot, rs_rgb_of8(pal, rs_floor_dot(mx, my))) ||
                          rs_alike(dot, rs_rgb_of8(pal, 2));
        }
    return seen;
}

TEST_F(RoadShots, TheBossArenasShowTheirFloorsAndTheFinalStageItsUnderlay) {
    // Every zone's boss arena (levels 3, 8, 17, 11, 14, 18 and 21, each its zone's third act)
    // and the final stage (its gems all held, so that its fight is played), each shot and
    // dumped at a frame of the fight; with the fewest of its parts on the screen then. A
    // frame's picture shows what the frame before it left (the sprite list and the planes'
    // scroll the chips take at the blank): the state is dumped one frame before the shot.
    constexpr unsigned FRAME = 2400;
    const std::vector<std::vector<std::string>> runs = {
        {"--act=3"},  {"--act=6"},  {"--act=9"},  {"--act=12"},
        {"--act=15"}, {"--act=18"}, {"--act=21"}, {"--act=22", "--emeralds=7"}};
    const int parts_seen[] = {2, 0, 2, 0, 0, 0, 2};
    std::vector<std::future<rs_run_result>> done;
    for (const auto &args : runs)
        done.push_back(
            std::async(std::launch::async, rs_run, s_disc, args, FRAME + 1, FRAME, FRAME - 1));
    for (size_t i = 0; i < runs.size(); i++) {
        const rs_run_result r = done[i].get();
        SCOPED_TRACE(runs[i][0]);
        ASSERT_EQ(r.r.status, 0) << rs_tail(r.r.err);
        ASSERT_EQ(r.shots.count(FRAME), 1u) << rs_tail(r.r.err);
        ASSERT_EQ(r.hw.size(), 0x100000u);
        const shot_bmp &shot = r.shots.at(FRAME);
        const u16 level = r.r16(GV_level_index.addr);
        const std::string pal = rs_act_palette(r);
        ASSERT_FALSE(pal.empty());
        // Its parts, each its own picture.
        if (i + 1 < runs.size()) {
            EXPECT_GE(rs_check_parts(r, shot, pal, {}), parts_seen[i]) << "parts";
            // A boss arena: its floor, at its cells' height, where the camera puts it.
            EXPECT_EQ(level, GK_ROAD[std::stoi(runs[i][0].substr(6)) - 1].level);
            const rs_floor_seen f = rs_floor_shown(r, shot, pal);
            EXPECT_GE(f.dots, 1000) << "floored dots on the screen";
            EXPECT_GE(f.floor, f.dots * 9 / 10) << f.floor << " of " << f.dots << " floor dots";
            continue;
        }
        // The final stage: its floor at 800 units, the underlay the background chip shows for
        // it (UNDERLAY.BIN: squares of 64 x 64 dots, grey and dark grey by turns, outlined) under
        // the blue lines of its plane file's grid (SCR8.BIN). Along a row the greys change only
        // where a square ends: a multiple of 64 dots from each other.
        EXPECT_EQ(rs_floor_height(r), 800);
        // Its parts, each its own picture (two of them on the screen at this frame).
        EXPECT_GE(rs_check_parts(r, shot, pal, {}), 2) << "the final stage's parts";
        const u32 grey = rs_rgb_of8(pal, 12), dark = rs_rgb_of8(pal, 13);
        int plain = 0, seen = 0, changes = 0, off_grid = 0;
        for (s32 y = 40; y < 190; y += 10) {
            int last = -1, last_at = -1;
            for (s32 x = 0; x < shot.w; x++) {
                const u32 dot = shot.at(x, y) & 0xFFFFFF;
                const int k = rs_alike(dot, grey) ? 0 : rs_alike(dot, dark) ? 1 : -1;
                seen++;
                plain += k >= 0 || rs_alike(dot, rs_rgb_of8(pal, 1)) ||
                         rs_alike(dot, rs_rgb_of8(pal, 8));
                if (k < 0) continue;
                if (last >= 0 && k != last) {
                    changes++;
                    if (last_at >= 0 && (x - last_at) % 64 > 2 && (x - last_at) % 64 < 62)
                        off_grid++;
                    last_at = x;
                }
                last = k;
            }
        }
        EXPECT_GE(plain, seen * 85 / 100) << "of " << seen << " dots the underlay's and grid's";
        EXPECT_GE(changes, 20) << "squares' edges";
        EXPECT_LE(off_grid, changes / 10) << "edges off the squares' grid, of " << changes;
    }
}

// The two commonest colours of n 16-bit direct-colour dots of a file from at: most, next.
std::pair<u32, u32> rs_two_colours(const std::string &file, size_t at, size_t n) {
    std::map<u32, int> count;
    for (size_t k = 0; k < n && at + 2 * k + 2 <= file.size(); k++)
        if (const u32 v = rs_be(file, at + 2 * k, 2)) count[v]++;
    std::vector<std::pair<int, u32>> by;
    for (const auto &[v, c] : count) by.push_back({c, v});
    std::sort(by.rbegin(), by.rend());
    if (by.size() < 2) return {0, 0};
    return {by[0].second, by[1].second};
}

TEST_F(RoadShots, TheSpecialStageShowsTheRingsAndBombsOfItsPatternFile) {
    // The first stage, asked for during the first act and played with no input: the turning
    // frames of its rings and its bomb, in BONUS/RD1.BIN (loaded into sprite VRAM from 0xD040:
    // the ring's eight frames 0x200 bytes apart from 0x10200, the bomb's from 0x11200, 16 x 16
    // direct colours each), are on the screen as the runner nears them: a ring's band colour
    // edged by its line colour, a bomb's body colour edged by its rim (within 8 dots: a near
    // bomb is drawn large).
    const std::string rd = gamedisc_file("BONUS/RD1.BIN");
    ASSERT_GE(rd.size(), 0x11400u - 0xD040u);
    const auto ring = rs_two_colours(rd, 0x10200 - 0xD040, 8 * 256);
    const auto bomb = rs_two_colours(rd, 0x11200 - 0xD040, 256);
    ASSERT_NE(ring.first, 0u);
    ASSERT_NE(bomb.first, 0u);
    const rs_run_result r = rs_run(s_disc, {"--act=1", "--special-at=2000"}, 2801, 10);
    ASSERT_EQ(r.r.status, 0) << rs_tail(r.r.err);
    for (const auto &[what, colours] : {std::pair{"rings", ring}, {"bombs", bomb}}) {
        SCOPED_TRACE(what);
        const u32 inside = rs_rgb_of15(colours.first), edge = rs_rgb_of15(colours.second);
        int best = 0, edged = 0;
        for (const auto &[f, shot] : r.shots) {
            if (f < 2100) continue;
            int n = 0, e = 0;
            for (int y = 0; y < shot.h; y++)
                for (int x = 0; x < shot.w; x++) {
                    if (!rs_alike(shot.at(x, y) & 0xFFFFFF, inside)) continue;
                    n++;
                    bool near = false;
                    for (int d = 1; d <= 8 && !near; d++)
                        for (const auto &[dx, dy] : {std::pair{d, 0}, {-d, 0}, {0, d}, {0, -d}})
                            if (x + dx >= 0 && y + dy >= 0 && x + dx < shot.w && y + dy < shot.h)
                                near |= rs_alike(shot.at(x + dx, y + dy) & 0xFFFFFF, edge);
                    e += near;
                }
            if (n > best) best = n, edged = e;
        }
        EXPECT_GE(best, 60) << "inside dots in the best shot";
        EXPECT_GE(edged, best * 3 / 4) << "of " << best << " inside dots by their edge";
    }
    // Behind them the stage's background planes (BONUS/RD1SCR.BIN, whose colour piece the
    // stage's loader copies from file offset 0xA308: a line, a dark blue, a purple by turns):
    // most of a stage shot's dots one of the three.
    const std::string scr = gamedisc_file("BONUS/RD1SCR.BIN");
    ASSERT_GE(scr.size(), 0xA308u + 8);
    u32 back[3];
    for (int k = 0; k < 3; k++) back[k] = rs_rgb_of15(rs_be(scr, 0xA308 + 2 * (k + 1), 2));
    double share = 0;
    // (From frame 2480 on, once the stage's white fade-in is over.)
    for (const auto &[f, shot] : r.shots) {
        if (f < 2480) continue;
        int n = 0;
        for (int y = 0; y < shot.h; y++)
            for (int x = 0; x < shot.w; x++) {
                const u32 dot = shot.at(x, y) & 0xFFFFFF;
                n += rs_alike(dot, back[0]) || rs_alike(dot, back[1]) || rs_alike(dot, back[2]);
            }
        share = std::max(share, double(n) / (shot.w * shot.h));
    }
    EXPECT_GE(share, 0.8) << "of a stage shot's dots the background's";
}

// The made stage image (BONUS/SSTASK.BIN, console 0x06040000 on) as the stage reads it.
struct rs_stage_image {
    std::string im;
    u32 r16(u32 a) const {
        return a >= 0x06040000u && a - 0x06040000u + 2 <= im.size() ? rs_be(im, a - 0x06040000u, 2)
                                                                    : 0;
    }
    u32 r32(u32 a) const { return r16(a) << 16 | r16(a + 2); }
    // The texture of a sprite definition's frame f (its first part's sprite-table entry, the
    // table the stage copies from the image's source long), as 16 x 16 direct colours of the
    // pattern file (loaded into sprite VRAM from 0xD040); empty when it lies outside the file.
    std::vector<u32> texture(u32 def, u32 f, const std::string &patterns) const {
        const u32 part = def + r16(def + 2 * f);
        const u32 n = r16(part + SS_PART_SPRITE);
        if (n == 0 || n > r32(SV_ss_sprite_len.addr) / 8) return {};
        const u32 e = r32(SV_ss_sprite_src.addr) + 8 * (n - 1);
        const u32 at = 8 * r16(e), size = r16(e + 2);
        if (size != 0x210 || at < 0xD040 || at - 0xD040 + 512 > patterns.size()) return {};
        std::vector<u32> t;
        for (u32 i = 0; i < 256; i++) t.push_back(rs_be(patterns, at - 0xD040 + 2 * i, 2));
        return t;
    }
    // The road: the model the piece table gives the course's first node type, its polygons'
    // colours (plain polygons, a colour each) and how many polygons show each.
    std::map<u32, int> road(const std::string &nodes) const {
        std::map<u32, int> out;
        if (nodes.empty()) return out;
        const u32 type = static_cast<u8>(nodes[0]);
        const u32 model = r32(ST_ss_pieces.addr + SS_PIECE_SIZE * type + SS_PIECE_MODEL);
        for (u32 k = 0; model && k < r32(model + SS_MODEL_NPOLYS) && k < 256; k++) {
            const u32 a = r32(model + SS_MODEL_ATTRS) + SS_ATTR_SIZE * k;
            EXPECT_EQ(r16(a + SS_ATTR_TEX), 0u);
            out[rs_rgb_of15(r16(a + SS_ATTR_COLOUR))]++;
        }
        return out;
    }
};

TEST_F(RoadShots, TheSpecialStageShowsItsRoadPassingAndTheSparklesOfTheRingsTaken) {
    // The first stage, steered right for ten frames as its first group of rings (on that side)
    // comes near: the runner takes some, each leaving a sparkle.
    const rs_stage_image st{gamedisc_file("BONUS/SSTASK.BIN")};
    const std::string rd = gamedisc_file("BONUS/RD1.BIN"),
                      nodes = gamedisc_file("BONUS/SDRDAT1.BIN");
    ASSERT_GT(st.im.size(), 0x20000u);
    ASSERT_GE(nodes.size(), 16u);
    const std::map<u32, int> road = st.road(nodes); // colour: polygons
    ASSERT_GE(road.size(), 3u) << "tiles of two colours and an edge";
    // The sparkle: its frames' dots one colour, drawn as a star (a dot with its four
    // neighbours inked, which the ring and bomb pictures have none of in that colour).
    std::set<u32> sparkle;
    for (u32 f = 0; f < 12; f++) {
        const std::vector<u32> t = st.texture(ST_ss_sparkle_sprite.addr, f, rd);
        ASSERT_EQ(t.size(), 256u) << "sparkle frame " << f;
        for (u32 v : t)
            if (v) sparkle.insert(rs_rgb_of15(v));
    }
    ASSERT_EQ(sparkle.size(), 1u) << "the sparkle's colours";
    const u32 star = *sparkle.begin();
    for (u32 f = 0; f < 8; f++)
        for (u32 v : st.texture(ST_ss_ring_sprite.addr, f, rd))
            EXPECT_FALSE(v && rs_alike(rs_rgb_of15(v), star))
                << "a ring's dot of the sparkle's colour";
    for (u32 v : st.texture(ST_ss_bomb_sprite.addr, 0, rd))
        EXPECT_FALSE(v && rs_alike(rs_rgb_of15(v), star)) << "a bomb's dot of the sparkle's colour";
    // The shadow under an object: a dark ellipse, wider than high, every inked dot of one
    // colour with each channel under a quarter.
    {
        const std::vector<u32> t = st.texture(ST_ss_shadow_sprite.addr, 0, rd);
        ASSERT_EQ(t.size(), 256u);
        int w = 0, h = 0, inked = 0;
        std::set<u32> colours;
        for (int y = 0; y < 16; y++) {
            int row = 0;
            for (int x = 0; x < 16; x++)
                if (const u32 v = t[static_cast<size_t>(16 * y + x)])
                    row++, inked++, colours.insert(v);
            w = std::max(w, row);
            h += row > 0;
        }
        EXPECT_GE(inked, 60);
        EXPECT_GT(w, h + 4) << "wide " << w << ", high " << h;
        ASSERT_EQ(colours.size(), 1u);
        const u32 c = rs_rgb_of15(*colours.begin());
        EXPECT_LT(std::max({c >> 16, (c >> 8) & 0xFF, c & 0xFF}), 64u) << std::hex << c;
    }

    const rs_run_result r =
        rs_run_pad(s_disc, {"--act=1", "--special-at=2000"}, 2601, 4, 0, "2505 8000\n2515 0\n");
    ASSERT_EQ(r.r.status, 0) << rs_tail(r.r.err);
    // Below the runner (rows 150 to 219): the road's colours in most of a shot's dots once the
    // camera runs behind him; and the tiles pass under him, so that two shots 4 frames apart
    // differ in which tile colour many of those dots show.
    const auto tile_of = [&](const shot_bmp &shot, int x, int y) {
        const u32 dot = shot.at(x, y) & 0xFFFFFF;
        int k = 0;
        for (const auto &[c, n] : road) {
            if (rs_alike(dot, c)) return k;
            k++;
        }
        return -1;
    };
    int road_shots = 0, passing = 0, stars = 0, stars_before = 0;
    for (const auto &[f, shot] : r.shots) {
        if (f < 2500) continue;
        int on = 0, seen = 0;
        for (int y = 150; y < 220; y += 2)
            for (int x = 0; x < shot.w; x += 2, seen++) on += tile_of(shot, x, y) >= 0;
        if (on < seen / 2) continue;
        road_shots++;
        const auto later = r.shots.find(f + 4);
        if (later == r.shots.end()) continue;
        int both = 0, changed = 0;
        for (int y = 150; y < 220; y += 2)
            for (int x = 0; x < shot.w; x += 2) {
                const int a = tile_of(shot, x, y), b = tile_of(later->second, x, y);
                if (a < 0 || b < 0) continue;
                both++;
                changed += a != b;
            }
        passing += both > 0 && changed >= both / 10;
    }
    // (From frame 2480 on, once the stage's white fade-in is over.)
    for (const auto &[f, shot] : r.shots) {
        if (f < 2480) continue;
        int n = 0;
        for (int y = 1; y + 1 < shot.h; y++)
            for (int x = 1; x + 1 < shot.w; x++) {
                bool all = true;
                for (const auto &[dx, dy] : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                    all = all && rs_alike(shot.at(x + dx, y + dy) & 0xFFFFFF, star);
                n += all;
            }
        (f < 2520 ? stars_before : stars) += n > 0;
    }
    EXPECT_GE(road_shots, 20) << "shots with the road below the runner";
    EXPECT_GE(passing, road_shots / 2) << "of " << road_shots << " shots, the road passing";
    EXPECT_EQ(stars_before, 0) << "sparkles before any ring is taken";
    EXPECT_GE(stars, 2) << "shots with a sparkle";
}

// A shot's dots for which a test holds, in groups joined side by side: each group's box and
// its number of dots.
struct rs_blob {
    int x0, y0, x1, y1, n;
    int w() const { return x1 - x0 + 1; }
    int h() const { return y1 - y0 + 1; }
};
template <class Pred>
std::vector<rs_blob> rs_blobs(const shot_bmp &shot, Pred pred) {
    std::vector<rs_blob> out;
    std::vector<char> seen(static_cast<size_t>(shot.w) * static_cast<size_t>(shot.h), 0);
    const auto at = [&](int x, int y) { return static_cast<size_t>(y) * shot.w + x; };
    std::vector<std::pair<int, int>> todo;
    for (int y = 0; y < shot.h; y++)
        for (int x = 0; x < shot.w; x++) {
            if (seen[at(x, y)] || !pred(shot.at(x, y) & 0xFFFFFF)) continue;
            rs_blob b{x, y, x, y, 0};
            seen[at(x, y)] = 1;
            todo.push_back({x, y});
            while (!todo.empty()) {
                const auto [u, v] = todo.back();
                todo.pop_back();
                b.n++;
                b.x0 = std::min(b.x0, u), b.x1 = std::max(b.x1, u);
                b.y0 = std::min(b.y0, v), b.y1 = std::max(b.y1, v);
                for (const auto &[dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int p = u + dx, q = v + dy;
                    if (p < 0 || q < 0 || p >= shot.w || q >= shot.h || seen[at(p, q)]) continue;
                    if (!pred(shot.at(p, q) & 0xFFFFFF)) continue;
                    seen[at(p, q)] = 1;
                    todo.push_back({p, q});
                }
            }
            out.push_back(b);
        }
    return out;
}

// The colours of a stage's background file that its loader puts at colour table entries 1 to
// 3 (a line, a dark blue and a purple on the made disc).
std::vector<u32> rs_sky_colours(const std::string &scr, u32 colours_at) {
    std::vector<u32> out;
    for (u32 k = 1; k <= 3 && colours_at + 2 * k + 2 <= scr.size(); k++)
        out.push_back(rs_rgb_of15(rs_be(scr, colours_at + 2 * k, 2)));
    return out;
}

TEST_F(RoadShots, TheFirstAndLastStagesShowTheSkiesOfTheirBackgroundFilesAboveTheRoad) {
    // Stage 1 (no gems held) loads RD1SCR.BIN with its loader for stages 1 and 2, which copies
    // its colours from file offset 0xA308; stage 7 (six gems held) RD2SCR.BIN with its own
    // loader, from 0xE508, and that loader also writes the display's enable word and the
    // colour calculation from the stage program's words. Above the horizon (rows 0 to 89, the
    // runner on the line) a shot of either shows the sky of its file: most of its dots that
    // file's three colours (a line and two of its own), each of its own two a good share.
    struct sky_case {
        const char *stage, *gems, *file;
        u32 colours_at;
    };
    const sky_case cases[] = {{"stage 1", "--emeralds=0", "BONUS/RD1SCR.BIN", 0xA308},
                              {"stage 7", "--emeralds=6", "BONUS/RD2SCR.BIN", 0xE508}};
    std::vector<std::future<rs_run_result>> runs;
    for (const sky_case &c : cases)
        runs.push_back(std::async(std::launch::async, rs_run, s_disc,
                                  std::vector<std::string>{c.gems, "--act=1", "--special-at=2000"},
                                  2721u, 20u, 0u));
    for (size_t i = 0; i < std::size(cases); i++) {
        const sky_case &c = cases[i];
        SCOPED_TRACE(c.stage);
        const rs_run_result r = runs[i].get();
        ASSERT_EQ(r.r.status, 0) << rs_tail(r.r.err);
        EXPECT_NE(r.r.err.find(std::string("special stage: ") + c.stage), std::string::npos)
            << rs_tail(r.r.err);
        const std::vector<u32> sky = rs_sky_colours(gamedisc_file(c.file), c.colours_at);
        ASSERT_EQ(sky.size(), 3u);
        ASSERT_FALSE(rs_alike(sky[1], sky[2])) << "the file's two colours alike";
        // (The made files' skies differ, so that the shot tells which file it shows.)
        const std::vector<u32> other =
            rs_sky_colours(gamedisc_file(cases[1 - i].file), cases[1 - i].colours_at);
        ASSERT_EQ(other.size(), 3u);
        for (int k = 1; k <= 2; k++)
            for (int j = 1; j <= 2; j++)
                ASSERT_FALSE(rs_alike(sky[static_cast<size_t>(k)], other[static_cast<size_t>(j)]));
        int shots = 0, skies = 0;
        for (const auto &[f, shot] : r.shots) {
            if (f < 2520) continue; // once the stage's white fade-in is over
            shots++;
            int n[3] = {};
            for (int y = 0; y < 90; y++)
                for (int x = 0; x < shot.w; x++)
                    for (int k = 0; k < 3; k++)
                        if (rs_alike(shot.at(x, y) & 0xFFFFFF, sky[static_cast<size_t>(k)])) {
                            n[k]++;
                            break;
                        }
            const int all = 90 * shot.w;
            skies += n[0] + n[1] + n[2] >= all * 9 / 10 && n[1] >= all / 5 && n[2] >= all / 5;
        }
        EXPECT_GE(shots, 8);
        EXPECT_GE(skies, shots * 3 / 4) << "of " << shots << " shots, the sky above the road";
    }
}

TEST_F(RoadShots, TheRingsCastTheirShadowsBelowThemAndTheRunnerHisOnTheRoadUnderHim) {
    // The first stage played with no input: the runner keeps to the course line, the rings
    // pass beside him.
    const rs_stage_image st{gamedisc_file("BONUS/SSTASK.BIN")};
    const std::string rd = gamedisc_file("BONUS/RD1.BIN"),
                      course = gamedisc_file("BONUS/COURSE1.BIN"),
                      nodes = gamedisc_file("BONUS/SDRDAT1.BIN");
    ASSERT_GT(st.im.size(), 0x20000u);
    ASSERT_GE(course.size(), 28620u);
    ASSERT_GE(nodes.size(), 32u);
    // Where the stage's rules put a ring's shadow: at the floor's depth under the ring's place
    // on its course point (the tube's profile read at a quarter of its offset across, an entry
    // every 4 units, the fraction between two entries; times the secant of the course's
    // pitch), 13/16 of the way down from the course line, and none where the floor lies 106
    // units or more below it. The made course is flat and straight along +Z (every node at
    // the first's height, heading 0: across is X, the pitch 0).
    const s32 line_y = static_cast<s32>(rs_be(nodes, SS_NODE_Y, 4));
    for (size_t at = 0; at + 16 <= nodes.size() && static_cast<s8>(nodes[at]) > 0; at += 16) {
        EXPECT_EQ(static_cast<s32>(rs_be(nodes, at + SS_NODE_Y, 4)), line_y) << at / 16;
        EXPECT_EQ(rs_be(nodes, at + SS_NODE_HEADING, 2), 0u) << at / 16;
    }
    const auto depth_at = [&](s32 across) {
        const u32 m = static_cast<u32>(std::abs(across)) << 14, i = m >> 16, w = (m >> 8) & 0xFF;
        const auto d = [&](u32 k) {
            return static_cast<s32>(st.r32(ST_ss_tube_profile.addr + 8 * k + SS_PROFILE_DEPTH));
        };
        const s64 f = d(i) + ((((s64{d(i + 1)} - d(i)) * w) >> 16) << 8);
        return static_cast<s32>((s64{static_cast<s32>(st.r32(ST_ss_secant_table.addr))} * f) >> 16);
    };
    int rings = 0, below = 0;
    for (size_t at = 0; at + 20 <= course.size() && rs_be(course, at, 4) != 0xFFFFFFFFu; at += 20) {
        if (course[at + 4] != 0) continue; // rings only
        rings++;
        const s32 x = static_cast<s16>(rs_be(course, at + 6, 2)),
                  y = static_cast<s16>(rs_be(course, at + 8, 2));
        const s32 d = depth_at(x);
        if (d >= 106 << 16) continue;
        const s64 shadow = s64{line_y} + ((s64{d} * 13) >> 4);
        below += shadow > s64{y} << 16;
    }
    ASSERT_GE(rings, 100);
    ASSERT_EQ(below, rings) << "rings the rules give a shadow below them";
    // The ring's band colour (the most of its first frame's dots), the ring's shadow picture's
    // one colour, and the runner's shadow model's one colour (its polygons').
    std::map<u32, int> band_count;
    for (u32 v : st.texture(ST_ss_ring_sprite.addr, 0, rd))
        if (v) band_count[rs_rgb_of15(v)]++;
    ASSERT_FALSE(band_count.empty());
    const u32 band = std::max_element(band_count.begin(), band_count.end(), [](auto &a, auto &b) {
                         return a.second < b.second;
                     })->first;
    std::set<u32> ring_shadow, runner_shadow;
    for (u32 v : st.texture(ST_ss_shadow_sprite.addr, 0, rd))
        if (v) ring_shadow.insert(rs_rgb_of15(v));
    ASSERT_EQ(ring_shadow.size(), 1u);
    const u32 model = st.r32(SV_ss_shadow_model_ref.addr);
    ASSERT_NE(model, 0u);
    for (u32 k = 0; k < st.r32(model + SS_MODEL_NPOLYS) && k < 16; k++)
        runner_shadow.insert(rs_rgb_of15(
            st.r16(st.r32(model + SS_MODEL_ATTRS) + SS_ATTR_SIZE * k + SS_ATTR_COLOUR)));
    ASSERT_EQ(runner_shadow.size(), 1u);
    const u32 dark = *ring_shadow.begin(), black = *runner_shadow.begin();
    const std::map<u32, int> road = st.road(nodes);
    ASSERT_GE(road.size(), 3u);
    const auto on_road = [&](u32 dot) {
        for (const auto &[c, n] : road)
            if (rs_alike(dot, c)) return true;
        return false;
    };

    const rs_run_result r = rs_run(s_disc, {"--act=1", "--special-at=2000"}, 2721, 4);
    ASSERT_EQ(r.r.status, 0) << rs_tail(r.r.err);
    int shots = 0, near = 0, shadowed = 0, cast = 0, laid = 0, under = 0;
    for (const auto &[f, shot] : r.shots) {
        if (f < 2520) continue; // the runner has landed from the partner's carry
        shots++;
        // Every near ring (its band at least 10 dots high, not run into its neighbours) shows
        // dots of its shadow's colour in its columns below its middle, within three of its
        // heights below it.
        for (const rs_blob &b : rs_blobs(shot, [&](u32 dot) { return rs_alike(dot, band); })) {
            if (b.h() < 10 || b.n < 40 || b.w() > 2 * b.h()) continue;
            near++;
            int n = 0;
            for (int y = (b.y0 + b.y1) / 2 + 1; y <= std::min(shot.h - 1, b.y1 + 3 * b.h()); y++)
                for (int x = b.x0; x <= b.x1; x++) n += rs_alike(shot.at(x, y) & 0xFFFFFF, dark);
            shadowed += n >= 6;
        }
        // The runner's shadow: the largest group of its colour's dots, on the road (road dots
        // beside it and below it), in the middle of the picture, where the camera behind him
        // shows the runner, with his dots (none of the road's) in the rows above it.
        std::vector<rs_blob> hex = rs_blobs(shot, [&](u32 dot) { return dot == black; });
        if (hex.empty()) continue;
        const rs_blob &s =
            *std::max_element(hex.begin(), hex.end(), [](auto &a, auto &b) { return a.n < b.n; });
        if (s.n < 80) continue;
        cast++;
        const int mid = (s.x0 + s.x1) / 2, row = (s.y0 + s.y1) / 2;
        const bool lies = s.x0 >= 2 && s.x1 + 2 < shot.w && s.y1 + 2 < shot.h &&
                          on_road(shot.at(s.x0 - 2, row) & 0xFFFFFF) &&
                          on_road(shot.at(s.x1 + 2, row) & 0xFFFFFF) &&
                          on_road(shot.at(mid, s.y1 + 2) & 0xFFFFFF) &&
                          std::abs(mid - rs_PIC_W / 2) <= 8;
        laid += lies;
        int runner = 0;
        for (int y = std::max(0, s.y0 - 30); y < s.y0; y++)
            for (int x = mid - 8; x <= mid + 8; x++) runner += !on_road(shot.at(x, y) & 0xFFFFFF);
        under += lies && runner >= 30;
    }
    EXPECT_GE(shots, 40);
    EXPECT_GE(near, 100) << "near rings";
    EXPECT_GE(shadowed, near * 3 / 4) << "of " << near << " near rings, with their shadows below";
    EXPECT_EQ(cast, shots) << "shots with the runner's shadow";
    EXPECT_EQ(laid, cast) << "of " << cast << " shots, his shadow on the road below him";
    // (He is drawn in most shots, not in every one.)
    EXPECT_GE(under, shots * 2 / 3) << "of " << shots << " shots, the runner above his shadow";
}

} // namespace
