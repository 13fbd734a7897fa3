// The tests' synthetic cartridge in the program itself: brisvane run headless and unpaced on a
// made act disc, the cartridge named by --pelmora_rom and taken under the test option
// --pelmora_unverified, an input script from power-on through the title into a new game's first
// act. There L+R swaps in the older look, music and sound effects; a special stage is played in
// the older look; an exit to the title brings the older title and title menu. What a user would
// see and hear is read from the program's own outputs: its log, headless screenshots, the older
// look's colour memory, the console memory, the WAV of the sound and the frame hashes (the same
// in two runs, one of them with one render thread). Without the option the cartridge is refused
// and every picture is that of a run without a cartridge.
#include "game/records/gvars.h"
#include "host/types.h"
#include "tests/support/gamedisc.h"
#include "tests/support/musq_asm.h"
#include "tests/support/pel_game_kit.h"
#include "tests/support/shot_bmp.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The road's frames: Start on the title and on the menu's front box, the act from about 1650.
constexpr u32 TITLE_START = 1000, MENU_START = 1200;
constexpr u32 KORVIX_SHOT = 1900;      // the act in the console's look
constexpr u32 KORVIX_REQUEST = 1850;   // a sound request before the swap
constexpr u32 SWAP = 2000;             // L+R held for 10 frames
constexpr u32 ACT_SHOT = 2300;         // the act in the older look (after the 40-picture wipe)
constexpr u32 OLDER_REQUEST = 2350;    // the same request after the swap
constexpr u32 SPECIAL_AT = 2600;       // a special stage asked for
constexpr u32 STAGE_SHOT = 2900;       // inside it
constexpr u32 EXIT_AT = 3600;          // an exit to the title
constexpr u32 OLDER_TITLE_SHOT = 4500; // the older title, after the console's logos again
constexpr u32 OLDER_MENU_START = 4600; // Start on it
constexpr u32 OLDER_MENU_SHOT = 4800;  // the older title menu
constexpr u32 ROAD_FRAMES = 4900;
constexpr u32 SHORT_FRAMES = SWAP + 400; // the runs that compare the console's pictures
constexpr u32 REQUEST_WORD = gt_at(GT_sound_request, 1); // the request word taken first
constexpr u32 REQUEST = 51;                              // an effect number (the kit's effect 0)
constexpr u32 SPRITES = GT_sprite_table.addr;            // the game's sprite list
constexpr u32 HERO_TILE = 0xD000 / 32; // the hero frame's place in the older look's VRAM
constexpr u32 SPF = 735;               // WAV frames per video frame

std::string press(u32 from, u32 mask) {
    char b[64];
    std::snprintf(b, sizeof b, "%u %x\n%u 0\n", from, mask, from + 10);
    return b;
}

const std::string INPUT = press(TITLE_START, 0x0800) + press(MENU_START, 0x0800) +
                          press(SWAP, 0x0088) + press(OLDER_MENU_START, 0x0800);

// The request written into the game's sound-request word, as the game writes it for an effect:
// the made act's own effects depend on its level, this one on nothing.
std::string request_pokes(void) {
    char b[96];
    std::snprintf(b, sizeof b, "--pokes=%u,0x%08X,%u,2;%u,0x%08X,%u,2", KORVIX_REQUEST,
                  REQUEST_WORD, REQUEST, OLDER_REQUEST, REQUEST_WORD, REQUEST);
    return b;
}

struct run_out {
    std::unique_ptr<scratch_dir> dir;
    subprocess_result r;
    std::string hashes;
    std::string file(const std::string &name) const { return *dir / name; }
};

// The older look's colour words as the act's drawing shows them (each 3-bit channel rounded to
// the nearest of 0..255) and as the video chip's pictures do (rounded down, with the shadow and
// highlight levels of the chip's other mode).
u32 act_rgb(u32 word) {
    static const u8 level[8] = {0x00, 0x24, 0x49, 0x6D, 0x92, 0xB6, 0xDB, 0xFF};
    return 0xFF000000u | u32(level[(word >> 1) & 7]) << 16 | u32(level[(word >> 5) & 7]) << 8 |
           level[(word >> 9) & 7];
}
std::set<u32> chip_levels(void) {
    std::set<u32> s;
    for (u32 c = 0; c < 8; c++) s.insert({c * 255 / 7, c * 255 / 14, (c + 7) * 255 / 14});
    return s;
}
std::set<u32> act_levels(void) {
    std::set<u32> s;
    for (u32 c = 0; c < 8; c++) s.insert(act_rgb(c << 1) >> 16 & 0xFF);
    return s;
}

// The dots of a picture whose three channels are not all in the set.
size_t off_levels(const shot_bmp &p, const std::set<u32> &levels) {
    size_t n = 0;
    for (u32 c : p.px)
        n += !levels.count(c >> 16 & 0xFF) || !levels.count(c >> 8 & 0xFF) ||
             !levels.count(c & 0xFF);
    return n;
}

// The left channel of a 16-bit stereo WAV.
std::vector<double> wav_left(const std::string &bytes) {
    std::vector<double> out;
    for (size_t i = 44; i + 3 < bytes.size(); i += 4)
        out.push_back(double(static_cast<s16>(u8(bytes[i]) | u8(bytes[i + 1]) << 8)));
    return out;
}

// The share of the sound's power (its mean taken off) in frames [from, to) that a tone near hz
// holds: the largest of the Goertzel powers within 0.5 % of hz over the whole power.
double tone_share(const std::vector<double> &pcm, u32 from, u32 to, double hz) {
    const size_t a = size_t(from) * SPF, b = std::min(pcm.size(), size_t(to) * SPF);
    if (b <= a + 1000) return 0;
    const double n = double(b - a);
    double mean = 0, power = 0;
    for (size_t i = a; i < b; i++) mean += pcm[i];
    mean /= n;
    for (size_t i = a; i < b; i++) power += (pcm[i] - mean) * (pcm[i] - mean);
    power /= n;
    if (power < 1) return 0;
    double best = 0;
    for (double f = hz * 0.995; f <= hz * 1.005; f += hz * 0.0005) {
        const double w = 2 * M_PI * f / 44100.0, k = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (size_t i = a; i < b; i++) {
            const double s = (pcm[i] - mean) + k * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
        best = std::max(best, 2 * (re * re + im * im) / (n * n));
    }
    return best / power;
}

// The hash lines of the frames before `before`.
std::string hashes_before(const std::string &text, u32 before) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (std::strtoul(line.c_str(), nullptr, 10) < before) out += line + "\n";
    return out;
}

// The runs of the road: twice with the cartridge under the option (the second with one render
// thread), and without a cartridge up to the swap.
struct road {
    std::string cart;
    run_out road, again, none;
    shot_bmp shot(u32 frame) const {
        char name[32];
        std::snprintf(name, sizeof name, "f%06u.bmp", frame);
        shot_bmp p;
        EXPECT_TRUE(shot_bmp_read(road.file(name), &p)) << name;
        return p;
    }
    std::string log_from(const std::string &line) const {
        const size_t at = road.r.err.find(line);
        return at == std::string::npos ? std::string() : road.r.err.substr(at);
    }
};

class PelRealProgram : public ::testing::Test {
  protected:
    std::string disc, problem;
    std::unique_ptr<scratch_dir> dir;
    std::string cart;

    void SetUp() override {
        disc = gamedisc_path({"--acts", "--release", "us"}, &problem);
        if (disc.empty()) GTEST_SKIP() << problem;
        dir = std::make_unique<scratch_dir>("pel-real");
        cart = *dir / "synthetic.pm";
        ASSERT_TRUE(pel_cart_write(cart, pel_game_kit_image()));
    }

    // brisvane headless and unpaced on the disc with the input script and frame hashes.
    run_out run(const char *tag, u32 frames, const std::vector<std::string> &extra) const {
        run_out o;
        o.dir = std::make_unique<scratch_dir>(tag);
        write_text_file(o.file("input.txt"), INPUT);
        std::vector<std::string> args = {"--headless",
                                         "--fast",
                                         "--disc=" + disc,
                                         "--aspect=4:3",
                                         "--pel-seq=0",
                                         "--frames=" + std::to_string(frames),
                                         "--input=" + o.file("input.txt"),
                                         "--frame-hash=" + o.file("hashes.txt")};
        args.insert(args.end(), extra.begin(), extra.end());
        o.r = subprocess_run(BV_BINARY_DIR "/brisvane", args,
                             {"PATH=/usr/bin:/bin", "HOME=" + o.dir->path, "SDL_VIDEODRIVER=dummy",
                              "SDL_AUDIODRIVER=dummy"},
                             o.dir->path, 240000);
        EXPECT_EQ(o.r.timed_out, 0) << tag;
        EXPECT_EQ(o.r.status, 0) << tag << ": " << o.r.err.substr(0, 4000);
        o.hashes = read_text_file(o.file("hashes.txt"));
        return o;
    }
};

// The kit's parts do not overwrite each other: every byte a part writes on its own is there in
// the whole image, but in the few tables that several screens read at one place, which each kit
// fills with bytes of its own (the later kit's stand, and the other screen shows them).
TEST(PelGameKit, EveryPartKeepsItsBytesInTheWhole) {
    struct shared {
        uint32_t at, bytes;
    };
    const shared tables[] = {
        {0x0250C2, 32},                  // a palette of the title, results and special stage
        {0x150EC2, 0x2BE},               // the life prize's packed art: results, special stage
        {0x15E3E6, 0x15E5E2 - 0x15E3E6}, // the small font's packed art: results, title menu
        {0x0276E8, 2048},                // the motion table: title menu, title card, stage banner
    };
    auto in_shared = [&](size_t i) {
        for (const shared &t : tables)
            if (i >= t.at && i < t.at + t.bytes) return true;
        return false;
    };
    const pel_cart_bytes whole = pel_game_kit_image();
    ASSERT_EQ(whole.size(), PEL_CART_BYTES);
    for (int p = 0; p < PEL_GAME_KIT_PARTS; p++) {
        SCOPED_TRACE(pel_game_kit_part_name(static_cast<pel_game_kit_part>(p)));
        pel_cart_bytes alone = pel_cart_image(0);
        pel_game_kit_write(&alone, static_cast<pel_game_kit_part>(p));
        size_t written = 0, lost = 0, first = 0;
        for (size_t i = 0; i < alone.size(); i++) {
            if (!alone[i]) continue;
            written++;
            if (whole[i] != alone[i] && !in_shared(i) && !lost++) first = i;
        }
        EXPECT_GT(written, 0u);
        EXPECT_EQ(lost, 0u) << "first at 0x" << std::hex << first;
    }
}

// --- The checks of the road, each on the runs' outputs -----------------------------------------

// The option takes the synthetic cartridge with its warning line, and the console's pictures are
// unchanged by it until the swap.
void check_option(const road &R) {
    EXPECT_NE(R.road.r.err.find("warning: pelmora: " + R.cart +
                                " is not the supported release (Velko 3D Quest, USA and Europe) "
                                "and is used only because --pelmora_unverified is set"),
              std::string::npos)
        << R.road.r.err.substr(0, 3000);
    EXPECT_NE(R.road.r.err.find("pelmora: " + R.cart +
                                " (unverified): the Pelmora graphics and audio are available\n"),
              std::string::npos);
    ASSERT_FALSE(R.none.hashes.empty());
    EXPECT_EQ(hashes_before(R.road.hashes, SWAP), R.none.hashes);
}

// Twice the same pictures, the second run with one render thread.
void check_twice(const road &R) {
    ASSERT_EQ(R.again.r.status, 0) << R.again.r.err.substr(0, 3000);
    EXPECT_EQ(R.again.hashes, R.road.hashes);
    // A picture for every frame but the last (not drawn) and the exit to the title's own
    // (which leaves the frame for the runner before it is drawn).
    std::istringstream in(R.road.hashes);
    std::vector<u32> missing;
    u32 next = 1, lines = 0;
    for (std::string line; std::getline(in, line); lines++) {
        const u32 f = u32(std::strtoul(line.c_str(), nullptr, 10));
        for (; next < f; next++) missing.push_back(next);
        next = f + 1;
    }
    EXPECT_EQ(next, ROAD_FRAMES);
    EXPECT_EQ(missing, std::vector<u32>{EXIT_AT});
    ::testing::Test::RecordProperty("frames", int(lines));
}

// L+R in the act swaps all three: the log says so once, the swap sound is the older console's,
// and the act's picture is then the older look's: every dot one of the 64 colours of its colour
// memory (none of the console's own), the hero's frame drawn at the hero's place.
void check_look(const road &R) {
    const std::string after = R.log_from("L+R: Pelmora graphics, music and sound effects\n");
    ASSERT_FALSE(after.empty()) << R.road.r.err.substr(0, 4000);
    EXPECT_EQ(after.find("L+R: Pelmora graphics", 10), std::string::npos) << "one swap";
    const size_t clip = after.find(" (PELMORA) at frame ", 10);
    EXPECT_NE(clip, std::string::npos) << after.substr(0, 400);

    const std::set<u32> levels = act_levels();
    const shot_bmp korvix = R.shot(KORVIX_SHOT), older = R.shot(ACT_SHOT);
    ASSERT_EQ(older.w, 320);
    ASSERT_EQ(older.h, 224);
    EXPECT_GT(off_levels(korvix, levels), size_t(korvix.w) * korvix.h / 10)
        << "the console's act picture";
    const std::string cram = read_text_file(R.road.file("pel_cram.bin"));
    const std::string vram = read_text_file(R.road.file("pel_vram.bin"));
    ASSERT_EQ(cram.size(), 128u);
    ASSERT_EQ(vram.size(), 0x10000u);
    std::set<u32> colours;
    u32 cw[64];
    for (int i = 0; i < 64; i++) {
        cw[i] = u32(u8(cram[2 * i])) << 8 | u8(cram[2 * i + 1]);
        colours.insert(act_rgb(cw[i]));
    }
    size_t outside = 0;
    for (u32 c : older.px) outside += !colours.count(c);
    EXPECT_EQ(outside, 0u) << "dots not of the older look's colours";
    // The act's palettes are the kit's.
    for (int line = 0; line < 4; line++)
        for (int i = 1; i < 16; i++)
            EXPECT_EQ(cw[16 * line + i], pel_game_kit_colour(PEL_GAME_KIT_PALETTES[line], i))
                << line << " " << i;

    // The hero: the game's sprite using the hero frame's tiles, drawn from the older look's
    // video memory through its palette line where no sprite before it in the list lies.
    const std::string hw = read_text_file(R.road.file("hwram.bin"));
    ASSERT_EQ(hw.size(), 0x100000u);
    auto r8 = [&](u32 a) { return u32(u8(hw[a - 0x06000000u])); };
    auto r16 = [&](u32 a) { return r8(a) << 8 | r8(a + 1); };
    struct box {
        int x, y, w, h;
        u32 attr;
    };
    std::vector<box> before;
    box hero{};
    bool found = false;
    for (u32 e = 0, n = 0; n < 128; n++) {
        const u32 at = SPRITES + 8 * e;
        const u32 size = r8(at + 2), attr = r16(at + 4);
        const box b{int(r16(at + 6)) - 128, int(r16(at)) - 128, int((size >> 2 & 3) + 1),
                    int((size & 3) + 1), attr};
        const u32 tile = attr & 0x7FF;
        if (tile >= HERO_TILE && tile < HERO_TILE + 16) {
            hero = b;
            found = true;
            break;
        }
        before.push_back(b);
        e = r8(at + 3);
        if (!e) break;
    }
    ASSERT_TRUE(found) << "no sprite of the hero's tiles in the game's list";
    ::testing::Test::RecordProperty("hero", std::to_string(hero.x) + "," + std::to_string(hero.y));
    int checked = 0, wrong = 0;
    const u32 line = hero.attr >> 13 & 3;
    for (int cy = 0; cy < hero.h * 8; cy++)
        for (int cx = 0; cx < hero.w * 8; cx++) {
            const int px = hero.x + cx, py = hero.y + cy;
            if (px < 0 || py < 0 || px >= older.w || py >= older.h) continue;
            bool covered = false;
            for (const box &b : before)
                covered |= px >= b.x && px < b.x + 8 * b.w && py >= b.y && py < b.y + 8 * b.h;
            if (covered) continue;
            const int sx = hero.attr & 0x800 ? hero.w * 8 - 1 - cx : cx;
            const int sy = hero.attr & 0x1000 ? hero.h * 8 - 1 - cy : cy;
            const u32 tile = (hero.attr & 0x7FF) + u32(sx / 8) * u32(hero.h) + u32(sy / 8);
            const u8 byte = u8(vram[(32 * tile + 4 * u32(sy % 8) + u32(sx % 8) / 2) & 0xFFFF]);
            const u32 dot = sx % 2 ? byte & 15 : byte >> 4;
            if (!dot) continue;
            checked++;
            wrong += older.at(px, py) != act_rgb(cw[16 * line + dot]);
        }
    EXPECT_GT(checked, 0) << "the hero's frame has dots";
    EXPECT_EQ(wrong, 0) << "of " << checked << " hero dots";
}

// The music and the sound effects follow the swap: before it the disc's track of the act is
// heard (the tone mkgamedisc gives it) and the game's sound request plays no tone of the
// cartridge; after it the cartridge's song (its one PSG note) is heard in place of the track,
// and the same request plays the cartridge's effect (its own note).
void check_sound(const road &R) {
    // The act's track from the log's music call before the swap.
    int track = -1;
    const std::string &err = R.road.r.err;
    for (size_t at = err.find("pelmora music: call 1 ("); at != std::string::npos;
         at = err.find("pelmora music: call 1 (", at + 1)) {
        unsigned t = 0, f = 0;
        if (std::sscanf(err.c_str() + at, "pelmora music: call 1 (%u) at frame %u", &t, &f) == 2 &&
            f < KORVIX_REQUEST)
            track = int(t);
    }
    ASSERT_GE(track, 2) << err.substr(0, 4000);
    EXPECT_NE(err.find("pelmora music: song $01\n"), std::string::npos);
    const double cd = 220.0 + 20.0 * (track - 2);
    const double song = 3579545.0 / (32.0 * musq_asm_period(PEL_GAME_KIT_SONG_NOTE));
    const double effect = 3579545.0 / (32.0 * musq_asm_period(PEL_GAME_KIT_EFFECT_NOTE));
    const std::vector<double> pcm = wav_left(read_text_file(R.road.file("out.wav")));
    ASSERT_GE(pcm.size(), size_t(ROAD_FRAMES - 1) * SPF);
    struct window {
        const char *what;
        u32 from, to;
        double hz;
        bool heard;
    };
    const window rows[] = {
        {"the track before the swap", KORVIX_REQUEST - 100, KORVIX_REQUEST, cd, true},
        {"no song before the swap", KORVIX_REQUEST - 100, KORVIX_REQUEST, song, false},
        {"no older effect before the swap", KORVIX_REQUEST, KORVIX_REQUEST + 40, effect, false},
        {"the song after the swap", SWAP + 150, OLDER_REQUEST, song, true},
        {"no track after the swap", SWAP + 150, OLDER_REQUEST, cd, false},
        {"the older effect", OLDER_REQUEST + 2, OLDER_REQUEST + 40, effect, true},
    };
    for (const window &w : rows) {
        const double share = tone_share(pcm, w.from, w.to, w.hz);
        ::testing::Test::RecordProperty(w.what, std::to_string(share));
        if (w.heard)
            EXPECT_GT(share, 0.25) << w.what << " at " << w.hz << " Hz";
        else
            EXPECT_LT(share, 0.02) << w.what << " at " << w.hz << " Hz";
    }
}

// The special stage at the hand-over plays in the older look: its log lines and its pictures of
// the video chip's colours.
void check_stage(const road &R) {
    const std::string stage = R.log_from("pelmora special stage: Wexly 1 (");
    ASSERT_FALSE(stage.empty()) << R.road.r.err.substr(0, 4000);
    unsigned rings = 0, frames = 0;
    const size_t over = stage.find("pelmora special stage over: ");
    ASSERT_NE(over, std::string::npos);
    char how[16] = {};
    ASSERT_EQ(std::sscanf(stage.c_str() + over,
                          "pelmora special stage over: %15[a-z], rings %u, frames %u", how, &rings,
                          &frames),
              3);
    EXPECT_GT(frames, STAGE_SHOT - SPECIAL_AT) << "the shot is of the stage";
    const shot_bmp p = R.shot(STAGE_SHOT);
    ASSERT_GT(p.w, 0);
    EXPECT_EQ(off_levels(p, chip_levels()), 0u);
    EXPECT_GT(std::set<u32>(p.px.begin(), p.px.end()).size(), 8u) << "a picture, not a fill";
}

// After the exit to the title the title and its menu are the older look's.
void check_title(const road &R) {
    const std::string after = R.log_from("hub: exit to the title");
    ASSERT_FALSE(after.empty()) << R.road.r.err.substr(0, 4000);
    const std::set<u32> levels = chip_levels();
    const shot_bmp korvix = R.shot(TITLE_START - 100);
    EXPECT_GT(off_levels(korvix, levels), size_t(korvix.w) * korvix.h / 10)
        << "the console's title";
    for (u32 f : {OLDER_TITLE_SHOT, OLDER_MENU_SHOT}) {
        SCOPED_TRACE(f);
        const shot_bmp p = R.shot(f);
        ASSERT_GT(p.w, 0);
        EXPECT_EQ(off_levels(p, levels), 0u);
        EXPECT_GT(std::set<u32>(p.px.begin(), p.px.end()).size(), 4u);
    }
    EXPECT_NE(R.shot(OLDER_TITLE_SHOT).px, R.shot(OLDER_MENU_SHOT).px);
}

// Without the option the cartridge is refused, L+R does nothing, and every picture is that of a
// run without a cartridge.
TEST_F(PelRealProgram, WithoutTheOptionTheCartridgeIsRefusedAndNothingChanges) {
    const run_out refused = run("pel-real-refused", SHORT_FRAMES, {"--pelmora_rom=" + cart});
    const run_out none = run("pel-real-none", SHORT_FRAMES, {});
    EXPECT_NE(refused.r.err.find("pelmora: " + cart +
                                 " is 4194304 bytes but not the Velko 3D Quest (USA, Europe) "
                                 "ROM this port reads\n"),
              std::string::npos)
        << refused.r.err.substr(0, 3000);
    EXPECT_EQ(refused.r.err.find("unverified"), std::string::npos);
    EXPECT_EQ(refused.r.err.find("L+R: Pelmora"), std::string::npos);
    ASSERT_FALSE(none.hashes.empty());
    EXPECT_EQ(refused.hashes, none.hashes) << "L+R held at frame " << SWAP;
}

// The road with the cartridge under the option, each part of it in turn.
TEST_F(PelRealProgram, TheSyntheticCartridgePlaysInTheProgram) {
    const std::vector<std::string> args = {"--pelmora_rom=" + cart,
                                           "--pelmora_unverified=1",
                                           "--pel-log=1",
                                           "--special-at=" + std::to_string(SPECIAL_AT) + ",1",
                                           "--exit-to-title-at=" + std::to_string(EXIT_AT),
                                           request_pokes()};
    std::vector<std::string> first = args, second = args;
    first.insert(first.end(), {"--shots=.", "--shot-every=100", "--wav=out.wav",
                               "--pel-dump=" + std::to_string(ACT_SHOT) + ",.",
                               "--dumpram=" + std::to_string(ACT_SHOT) + ",."});
    second.push_back("--threads=1");
    road R;
    R.cart = cart;
    R.road = run("pel-real-road", ROAD_FRAMES, first);
    R.again = run("pel-real-again", ROAD_FRAMES, second);
    R.none = run("pel-real-none", SWAP, {});
    ASSERT_FALSE(R.road.hashes.empty()) << R.road.r.err.substr(0, 4000);
    const struct {
        const char *what;
        void (*check)(const road &);
    } parts[] = {
        {"the option's lines, the console's pictures until the swap", check_option},
        {"two runs", check_twice},
        {"the look after the swap", check_look},
        {"music and effects", check_sound},
        {"the special stage", check_stage},
        {"the title and its menu", check_title},
    };
    for (const auto &p : parts) {
        SCOPED_TRACE(p.what);
        p.check(R);
    }
}

} // namespace
