// The older look on the whole game's road: on the default disc of tools/mkgamedisc with the
// tests' synthetic cartridge taken under --pelmora_unverified=1, a pilot plays the first act as
// on the whole road (this test program serves as the program, its disabled test starting up as
// the program does, with a hook that chooses the pad from the console state once a frame),
// swaps to the older look with L+R (the pad's form of the Tab key) while the act plays, takes
// its rings to the partner, and the older console's own special stage plays from that goal.
// Then brisvane itself replays the road from the pilot's pad script, and the stage's result is
// checked from brisvane's log and from a dump of the frame after the stage: the result the
// runner wrote back is the older stage's own (won or lost, its rings: the pilot steers for the
// older course's rings too, reading the older stage's state), and the console's stage program
// never ran.
#include "game/records/gvars.h"
#include "host/hub.h"
#include "host/input.h"
#include "host/mem.h"
#include "host/platform.h"
#include "pelmora/pel_ss_local.h"
#include "tests/support/game_kit.h"
#include "tests/support/gamedisc.h"
#include "tests/support/pel_cart.h"
#include "tests/support/pel_game_kit.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char *ARGS_VAR = "BV_OLDER_ROAD_ARGS"; // the program's arguments, one a line
constexpr const char *OUT_VAR = "BV_OLDER_ROAD_OUT";   // the pilot's notes, written at exit

// The swap: L+R held for a few frames once the first act's clock has run a while.
constexpr u32 SWAP_AFTER = 120, SWAP_FRAMES = 10;
// Frames the pilot plays on after the stage before it ends the run.
constexpr u32 AFTER_STAGE = 120;
constexpr u32 ROAD_FRAMES_MAX = 12000;

// The pad words by index (the pilot's script gives word i at frame i; the hook answers the
// index of the word chosen): the four directions, A, Start, B, and L with R.
constexpr u32 WORDS = 256;
u16 older_word(u32 i) {
    static const u16 bits[8] = {PAD_UP, PAD_DOWN,  PAD_LEFT, PAD_RIGHT,
                                PAD_A,  PAD_START, PAD_B,    PAD_L | PAD_R};
    u16 w = 0;
    for (u32 b = 0; b < 8; b++)
        if (i & (1u << b)) w |= bits[b];
    return w;
}
u32 older_index(u16 w) {
    for (u32 i = 0; i < WORDS; i++)
        if (older_word(i) == w) return i;
    return 0;
}

struct older_pilot {
    gk_pilot pilot;
    u32 frame = 0xFFFFFFFFu, index = 0;
    u16 word = 0xFFFF;
    u32 swap_at = 0, end_at = 0;
    bool stage = false;
    std::string script, notes;
} s_older;

void older_note(const char *what, u32 f) {
    char b[64];
    std::snprintf(b, sizeof b, "%s %u\n", what, f);
    s_older.notes += b;
}

void older_write_out(void) {
    const char *dir = std::getenv(OUT_VAR);
    if (!dir) return;
    write_text_file(std::string(dir) + "/script.txt", s_older.script);
    write_text_file(std::string(dir) + "/notes.txt", s_older.notes);
}

// In the older console's stage: toward the next ring ahead of the runner across the course (a
// ring is taken from 12 either side of it), as the older stage's own state has them.
constexpr s32 OLDER_RING = 1, OLDER_SLACK = 3;
u16 older_stage_pad(void) {
    const s32 at = pel_ss_rs16(0xFFA218), lat = pel_ss_rs16(0xFFA210);
    for (u32 a = PEL_SS_OBJECTS; a + 8 <= PEL_SS_OBJECTS_END; a += 8) {
        if (pel_ss_r16(a) == PEL_SS_OBJECT_STOP) break;
        if (pel_ss_rs16(a) <= at || pel_ss_r16(a + 6) != OLDER_RING) continue;
        const s32 to = pel_ss_rs16(a + 2);
        if (lat < to - OLDER_SLACK) return PAD_RIGHT;
        if (lat > to + OLDER_SLACK) return PAD_LEFT;
        return 0;
    }
    return 0;
}

u32 older_frame(void) {
    older_pilot &p = s_older;
    const u32 f = platform_frame_count();
    if (f == p.frame) return p.index;
    p.frame = f;
    u16 w = g_pel_ss ? older_stage_pad() : gk_pilot_pad(p.pilot, f, nullptr);
    if (!p.swap_at && gv_rd(GV_level_index) == GK_SPECIAL_LEVEL &&
        gv_rd(GV_act_time) >= SWAP_AFTER && mem_r32(GV_vblank_hold.addr) == 0) {
        p.swap_at = f;
        older_note("swap", f);
    }
    if (p.swap_at && f < p.swap_at + SWAP_FRAMES) w |= PAD_L | PAD_R;
    const bool stage = mem_equal(HUB_MARKER, "BonusLev", 8) != 0;
    if (stage && !p.stage) older_note("stage-in", f);
    if (!stage && p.stage) {
        older_note("stage-out", f);
        p.end_at = f + AFTER_STAGE;
    }
    p.stage = stage;
    if (p.end_at && f >= p.end_at) {
        older_note("end", f);
        std::exit(0);
    }
    if (w != p.word) {
        char b[32];
        std::snprintf(b, sizeof b, "%u %x\n", f, w);
        p.script += b;
    }
    p.word = w;
    p.index = older_index(w);
    return p.index;
}

TEST(OlderLookRoad, DISABLED_Program) {
    const char *args = std::getenv(ARGS_VAR);
    if (!args) GTEST_SKIP() << "run only as the program";
    std::atexit(older_write_out);
    input_set_frame_for_test(older_frame);
    program_start(args);
}

std::vector<std::string> older_env(const scratch_dir &dir) {
    return {"PATH=/usr/bin:/bin", "HOME=" + dir.path, "SDL_VIDEODRIVER=dummy",
            "SDL_AUDIODRIVER=dummy"};
}

// The frame of a note; 0 for none.
u32 note_frame(const std::string &notes, const std::string &what) {
    std::istringstream in(notes);
    for (std::string w; in >> w;) {
        u32 f = 0;
        in >> f;
        if (w == what) return f;
    }
    return 0;
}

u32 be32_at(const std::string &b, u32 off) {
    if (off + 4 > b.size()) return 0xDEADBEEFu;
    u32 v = 0;
    for (u32 i = 0; i < 4; i++) v = v << 8 | static_cast<u8>(b[off + i]);
    return v;
}

TEST(OlderLookRoad, TheSwapInTheFirstActAndItsGoalsOlderSpecialStage) {
    std::string problem;
    const std::string disc = gamedisc_path({}, &problem);
    ASSERT_FALSE(disc.empty()) << problem;
    scratch_dir dir{"older_look_road"};
    const std::string cart = dir / "synthetic.pm";
    ASSERT_TRUE(pel_cart_write(cart, pel_game_kit_image()));
    const std::vector<std::string> road = {
        "--headless", "--mute", "--disc=" + disc, "--pelmora_rom=" + cart, "--pelmora_unverified=1",
        "--pel-seq=0"};
    // The pilot's run.
    std::string index;
    for (u32 i = 0; i < WORDS; i++) {
        char b[32];
        std::snprintf(b, sizeof b, "%u %x\n", i, older_word(i));
        index += b;
    }
    write_text_file(dir / "index.txt", index);
    std::string args;
    for (const std::string &a : road) args += a + "\n";
    args += "--frames=" + std::to_string(ROAD_FRAMES_MAX) + "\n--input=" + (dir / "index.txt");
    std::vector<std::string> env = older_env(dir);
    env.push_back(std::string(ARGS_VAR) + "=" + args);
    env.push_back(std::string(OUT_VAR) + "=" + dir.path);
    const subprocess_result pr =
        program_run_self("OlderLookRoad.DISABLED_Program", env, dir.path, 240000);
    ASSERT_EQ(pr.timed_out, 0);
    const std::string notes = read_text_file(dir / "notes.txt");
    const u32 swap = note_frame(notes, "swap"), in = note_frame(notes, "stage-in"),
              out = note_frame(notes, "stage-out"), end = note_frame(notes, "end");
    ASSERT_TRUE(swap && in && out && end) << notes << pr.err.substr(0, 4000);
    EXPECT_LT(swap, in) << "the swap during the act, before its goal";
    // brisvane's replay of the road, with a dump of the first frame after the stage.
    scratch_dir rd{"older_look_replay"};
    write_text_file(rd / "script.txt", read_text_file(dir / "script.txt"));
    std::vector<std::string> ra = road;
    ra.push_back("--frames=" + std::to_string(end));
    ra.push_back("--input=" + (rd / "script.txt"));
    ra.push_back("--dumpram=" + std::to_string(out + 1) + "," + rd.path);
    const subprocess_result r =
        subprocess_run(BV_BINARY_DIR "/brisvane", ra, older_env(rd), rd.path, 240000);
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
    // The swap, then the older console's stage from the act's goal (no stage asked for by an
    // option), played to its end; the console's stage program never ran.
    const size_t swapped = r.err.find("L+R: Pelmora graphics, music and sound effects\n");
    const size_t started = r.err.find("pelmora special stage: Wexly 1 (");
    const size_t over = r.err.find("pelmora special stage over: ");
    ASSERT_NE(swapped, std::string::npos) << notes << r.err.substr(0, 4000);
    ASSERT_NE(started, std::string::npos) << r.err.substr(0, 4000);
    ASSERT_NE(over, std::string::npos) << r.err.substr(0, 4000);
    EXPECT_LT(swapped, started);
    // (The stage program is looked for at start-up; the console's stage never starts.)
    EXPECT_EQ(r.err.find("special stage: stage "), std::string::npos);
    EXPECT_EQ(r.err.find("special stage: over: "), std::string::npos);
    char how[16] = {};
    int rings = -1, frames = -1;
    ASSERT_EQ(std::sscanf(r.err.c_str() + over,
                          "pelmora special stage over: %15[a-z], rings %d, frames %d", how, &rings,
                          &frames),
              3);
    EXPECT_GT(frames, 100) << "played, not given up";
    // The older course's first ring lies across the course from where its runner starts (32
    // across, the ring at 0): only the pilot's steering takes it.
    EXPECT_GE(rings, 1) << "no ring steered for";
    // The result block as the runner wrote it back: the older stage's own.
    // (the one frame's dump is named without its frame)
    const std::string lw = read_text_file(rd / "lwram.bin");
    ASSERT_EQ(lw.size(), 0x100000u) << r.err.substr(0, 6000);
    EXPECT_EQ(lw.compare(HUB_MARKER - 0x00200000u, 8, "GAMEREST"), 0);
    EXPECT_EQ(be32_at(lw, HUB_WON - 0x00200000u), std::string(how) == "won" ? 1u : 0u) << how;
    EXPECT_EQ(be32_at(lw, HUB_RINGS - 0x00200000u), static_cast<u32>(rings));
    std::printf("the older look's road: %u frames, the stage %s with %d rings in %d frames\n", end,
                how, rings, frames);
}

} // namespace
