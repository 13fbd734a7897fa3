// The game's outer flow played whole on the synthetic act discs of each release: this test
// program also serves as the program (its one disabled test starts up as the program does),
// with a per-frame hook that notes what each frame shows (the full-screen picture drawn, known
// by the disc's own picture files; the act; a movie's hand-over) as a timeline of runs. The
// runs: the EU and JP boots with the attract demo, its end (the JP time-out) and the way back
// through the logos and the opening movie; both endings (the final stage refused for lack of
// gems, and beaten) in every release, with or without the staff credits before the end
// picture; and TITLE.PIC's colours at 4:3 against the file.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/shots.h"
#include "tests/game/flow_rig.h"
#include "tests/support/gamedisc.h"
#include "tests/support/program_run.h"
#include "video/render.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char *ARGS_VAR = "BV_FLOW_WHOLE_ARGS"; // the program's arguments, one a line
constexpr const char *OUT_VAR = "BV_FLOW_WHOLE_OUT";   // where the hook writes the timeline
constexpr const char *CLEAR_VAR = "BV_FLOW_WHOLE_CLEAR_FINAL"; // "1": the final stage is cleared

constexpr u32 HANDOFF = 0x002FF000u;
constexpr u32 SPE_CMD = 32;
constexpr u32 PIC_BYTES = 0x23000;
// The three picture slots: their texture addresses and sprite VRAM offsets.
constexpr u16 SLOT_TEXTURE[3] = {0x1000, 0x5600, 0x9C00};
constexpr u32 SLOT_VRAM[3] = {0x8000, 0x2B000, 0x4E000};

// --- The hook, in the program run -------------------------------------------------------------

const char *const PICTURE_NAMES[] = {
    "CONTINUE.PIC", "CREDVEL.PIC",  "GAMEOVER.PIC", "ISLAND1.PIC", "ISLAND2.PIC", "ISLAND3.PIC",
    "ISLAND4.PIC",  "ISLAND5.PIC",  "ISLAND6.PIC",  "ISLAND7.PIC", "LOADING.PIC", "OPTIONS.PIC",
    "PWLOGO.PIC",   "QUORLOGO.PIC", "THEEND.PIC",   "TITLE.PIC",   "TRUEMOT.PIC", "TRYAGAIN.PIC",
};

struct watch_state {
    std::vector<std::string> pictures; // the disc's files, by PICTURE_NAMES
    std::string label;                 // the current run's
    u32 from = 0, count = 0;
    std::vector<std::string> runs; // "label first count"
    u32 final_frames = 0;          // frames the final stage's act has run in a row
};
watch_state s_watch;

void write_out(void) {
    const char *path = std::getenv(OUT_VAR);
    FILE *f = path ? std::fopen(path, "w") : nullptr;
    if (!f) return;
    for (const std::string &r : s_watch.runs) std::fprintf(f, "%s\n", r.c_str());
    if (s_watch.count)
        std::fprintf(f, "%s %u %u\n", s_watch.label.c_str(), s_watch.from, s_watch.count);
    std::fclose(f);
}

// The name of the picture in slot k, "?" when it is none of the disc's.
std::string slot_picture(int k) {
    const u32 at = MEM_SPE_VRAM + SLOT_VRAM[k];
    for (size_t i = 0; i < s_watch.pictures.size(); i++)
        if (s_watch.pictures[i].size() == PIC_BYTES &&
            mem_equal(at, s_watch.pictures[i].data(), PIC_BYTES))
            return PICTURE_NAMES[i];
    return "?";
}

// What the last frame showed: "movie N" while the hand-over block asks for a movie, the picture
// of the first command when it is a full-screen picture, else "act" or "demo" while an act runs,
// else "-".
std::string frame_label(void) {
    if (mem_equal(HANDOFF, "TRUEPLAY", 8)) return "movie" + std::to_string(mem_r32(HANDOFF + 8));
    if (gv_rd(GV_spe_cmd_count) > 2) {
        const u16 texture = mem_r16(GT_spe_cmd_list.addr + 2 * SPE_CMD + 8);
        for (int k = 0; k < 3; k++)
            if (texture == SLOT_TEXTURE[k] &&
                mem_r16(GT_spe_cmd_list.addr + 2 * SPE_CMD + 4) == 0x08A8)
                return slot_picture(k);
    }
    if (gv_rd(GV_vblank_hold) == 0) return gv_rd(GV_demo_mode) ? "demo" : "act";
    return "-";
}

// The timeline reads the console's memory, never the pictures: only one frame in eight is
// drawn (the others are skipped, as late frames are), so the renderer still sees every scene.
constexpr u32 DRAWN_EVERY = 8;

void watch(u32 frame) {
    if (frame % DRAWN_EVERY) render_skip_frame(1);
    if (s_watch.pictures.empty()) {
        for (const char *name : PICTURE_NAMES)
            s_watch.pictures.push_back(gamedisc_file(std::string("PICTURES/") + name));
        std::atexit(write_out);
    }
    // The final stage's act ends as cleared once its loop has run 100 frames, when asked for.
    const char *clear = std::getenv(CLEAR_VAR);
    if (clear && clear[0] == '1' && gv_rd(GV_level_index) == 22 && gv_rd(GV_vblank_hold) == 0 &&
        gv_rd(GV_title_card_timer) == 0) {
        if (++s_watch.final_frames >= 100) gv_wr(GV_act_done, 1);
    } else {
        s_watch.final_frames = 0;
    }
    const std::string label = frame_label();
    if (label == s_watch.label && s_watch.count) {
        s_watch.count++;
        return;
    }
    if (s_watch.count)
        s_watch.runs.push_back(s_watch.label + " " + std::to_string(s_watch.from) + " " +
                               std::to_string(s_watch.count));
    s_watch.label = label;
    s_watch.from = frame;
    s_watch.count = 1;
}

// The program itself, when run by the tests below; skipped otherwise.
TEST(FlowWholeProgram, DISABLED_Program) {
    const char *args = std::getenv(ARGS_VAR);
    if (!args) GTEST_SKIP() << "run only as the program";
    program_start_hooked(args, watch);
}

// --- The runs ---------------------------------------------------------------------------------

struct run_of {
    std::string label;
    u32 from, count;
};

struct whole_run {
    subprocess_result r;
    std::vector<run_of> runs;
    std::string text;
};

class FlowWhole : public flow_rig::FlowRig {
  protected:
    whole_run run_whole(const std::string &release, u32 frames, const std::string &input,
                        const std::vector<std::string> &more, bool clear_final = false) {
        const std::string d = disc(release);
        whole_run out;
        if (d.empty()) return out;
        scratch_dir dir{"flow_whole"};
        std::string args = "--headless\n--disc=" + d + "\n--frames=" + std::to_string(frames);
        if (!input.empty()) {
            write_text_file(dir / "input.txt", input);
            args += "\n--input=" + (dir / "input.txt");
        }
        for (const std::string &m : more) args += "\n" + m;
        out.r = program_run_self("FlowWholeProgram.DISABLED_Program",
                                 {"PATH=/usr/bin:/bin", "HOME=" + dir.path, "SDL_VIDEODRIVER=dummy",
                                  "SDL_AUDIODRIVER=dummy", std::string(ARGS_VAR) + "=" + args,
                                  std::string(OUT_VAR) + "=" + (dir / "timeline.txt"),
                                  std::string(CLEAR_VAR) + "=" + (clear_final ? "1" : "0")},
                                 dir.path, 600000);
        EXPECT_EQ(out.r.timed_out, 0) << out.r.err;
        out.text = read_text_file(dir / "timeline.txt");
        std::istringstream in(out.text);
        for (std::string line; std::getline(in, line);) {
            std::istringstream l(line);
            run_of r{};
            if (l >> r.label >> r.from >> r.count) out.runs.push_back(r);
        }
        return out;
    }

    // The story of a stretch of the run: its labels in order without the runs of no picture
    // ("-"), of pictures not from the disc ("?") and, movies aside, of fewer than 20 frames,
    // neighbours of one label merged; from the first run of `first` on (the whole run for "").
    static std::vector<std::string> story(const whole_run &w, const std::string &first = "") {
        std::vector<std::string> out;
        bool on = first.empty();
        for (const run_of &x : w.runs) {
            on = on || x.label == first;
            if (!on || x.label == "-" || x.label == "?") continue;
            if (x.count < 20 && x.label.rfind("movie", 0) != 0) continue;
            if (out.empty() || out.back() != x.label) out.push_back(x.label);
        }
        return out;
    }
    // The longest run of label; a run of count 0 when there is none.
    static run_of longest_run(const whole_run &w, const std::string &label) {
        run_of best{label, 0, 0};
        for (const run_of &x : w.runs)
            if (x.label == label && x.count > best.count) best = x;
        return best;
    }
    // The first run of label at or after frame from; a run of count 0 when there is none.
    static run_of first_run(const whole_run &w, const std::string &label, u32 from = 0) {
        for (const run_of &x : w.runs)
            if (x.label == label && x.from >= from) return x;
        return {label, 0, 0};
    }
};

// TITLE.PIC at 4:3, once faded in and between the blinks of its prompt, is exactly the file's
// dots: each 5-bit channel c shown as c << 3 (the picture holds only opaque dots).
TEST_F(FlowWhole, TheTitlePictureShowsTheFilesColoursAt4To3) {
    const std::string file = gamedisc_file("PICTURES/TITLE.PIC");
    ASSERT_EQ(file.size(), PIC_BYTES);
    std::vector<u32> want(320 * 224);
    for (size_t i = 0; i < want.size(); i++) {
        const u32 v = static_cast<u8>(file[2 * i]) << 8 | static_cast<u8>(file[2 * i + 1]);
        ASSERT_NE(v & 0x8000, 0u) << i;
        want[i] = 0xFF000000u | (v & 31) << 19 | (v >> 5 & 31) << 11 | (v >> 10 & 31) << 3;
    }
    char hash[32];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(frame_hash(want.data(), u32(want.size()))));
    flow_rig::run_options o;
    o.frames = 1400;
    o.hash = true;
    o.more = {"--aspect=4:3"};
    const flow_rig::run_result r = run(disc("us"), o);
    ASSERT_FALSE(r.hashes.empty()) << r.r.err;
    u32 same = 0, first = 0;
    std::istringstream in(r.hashes);
    for (std::string line; std::getline(in, line);) {
        unsigned frame = 0;
        int w = 0, h = 0;
        char got[32] = {};
        if (std::sscanf(line.c_str(), "%u %d %d %31s", &frame, &w, &h, got) != 4) continue;
        if (w == 320 && h == 224 && std::string(got) == hash) {
            if (!same) first = frame;
            same++;
        }
    }
    // The title comes up at about frame 850 and fades in over 32 frames; the prompt shows on
    // half of the frames after.
    RecordProperty("title_pictures", static_cast<int>(same));
    RecordProperty("first_title_picture", static_cast<int>(first));
    EXPECT_GT(same, 200u) << r.hashes.substr(0, 3000);
    EXPECT_GT(first, 800u);
}

// The logos the US and EU releases show at a first entry and in the logos state.
const std::vector<std::string> LOGOS_US_EU = {"QUORLOGO.PIC", "PWLOGO.PIC", "TRUEMOT.PIC"};

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const std::vector<std::string> &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Left alone from the boot: the EU release shows its logos and the opening movie, the title for
// 1500 frames, then demo 0, whose stream ends it; the logos and the opening movie come again,
// then the title. The JP release skips the logos of the first entry, shows the title for 1800
// frames, and its demo ends by the time-out after 1800 demo frames, well before the stream
// would; then the logos (with the maker's) and the movie again, the title, and demo 1.
TEST_F(FlowWhole, TheEuAndJpBootsDemosAndTheWayBack) {
    const whole_run eu = run_whole("eu", 9800, "", {});
    ASSERT_FALSE(eu.runs.empty()) << eu.r.err;
    EXPECT_EQ(story(eu), joined({LOGOS_US_EU,
                                 {"movie0", "TITLE.PIC", "ISLAND1.PIC", "demo"},
                                 LOGOS_US_EU,
                                 {"movie0", "TITLE.PIC"}}))
        << eu.text;
    const run_of eu_title = first_run(eu, "TITLE.PIC"), eu_demo = longest_run(eu, "demo");
    EXPECT_GT(eu_title.count, 1500u) << eu.text;
    EXPECT_LT(eu_title.count, 1700u) << eu.text;
    EXPECT_GT(eu_demo.count, 4000u) << "the stream ends the demo\n" << eu.text;

    const whole_run jp = run_whole("jp", 7900, "", {});
    ASSERT_FALSE(jp.runs.empty()) << jp.r.err;
    EXPECT_EQ(story(jp),
              (std::vector<std::string>{"PWLOGO.PIC", "movie0", "TITLE.PIC", "ISLAND1.PIC", "demo",
                                        "QUORLOGO.PIC", "PWLOGO.PIC", "movie0", "TITLE.PIC",
                                        "ISLAND2.PIC", "demo"}))
        << jp.text;
    const run_of jp_title = first_run(jp, "TITLE.PIC"), jp_demo = longest_run(jp, "demo");
    EXPECT_GT(jp_title.count, 1800u) << jp.text;
    EXPECT_LT(jp_title.count, 2000u) << jp.text;
    // The same demo's stream runs on in the EU release: the JP one was timed out, 1800 demo
    // frames after its card and warm-up.
    EXPECT_GT(jp_demo.count, 1800u) << jp.text;
    EXPECT_LT(jp_demo.count, 2300u) << jp.text;
    EXPECT_LT(jp_demo.count + 1000, eu_demo.count);
}

// The two endings by release: the movie, the end picture and its frames (the loop's, and the
// 30 frames waited after its fade-out, which still show it), whether the staff credits (seven
// pages of sprites alone, each shown with its fades for page_frames, then the roll over
// CREDVEL.PIC) come before the end picture, and what leads back to the title.
struct ending_case {
    const char *release;
    u32 emeralds, frames;
    const char *movie, *picture;
    u32 picture_frames;
    bool credits;
    u32 page_frames;
    std::vector<std::string> after;
};

void PrintTo(const ending_case &c, std::ostream *os) {
    *os << c.release << ", " << c.emeralds << " emeralds";
}

class FlowWholeEnding : public FlowWhole, public ::testing::WithParamInterface<ending_case> {};

TEST_P(FlowWholeEnding, PlayedWholeToTheTitle) {
    const ending_case &c = GetParam();
    // Start on the title and on the menu's front box: a new game at the final stage, which is
    // refused (movie 2) with fewer than seven gems; with seven it is played and cleared.
    const whole_run w =
        run_whole(c.release, c.frames, flow_rig::TITLE,
                  {"--act=22", "--emeralds=" + std::to_string(c.emeralds)}, c.emeralds == 7);
    ASSERT_FALSE(w.runs.empty()) << w.r.err;
    std::vector<std::string> want = {c.movie};
    if (c.credits) want.push_back("CREDVEL.PIC");
    want.push_back(c.picture);
    want.insert(want.end(), c.after.begin(), c.after.end());
    want.push_back("TITLE.PIC");
    std::vector<std::string> got = story(w, c.movie);
    if (got.size() > want.size()) got.resize(want.size());
    EXPECT_EQ(got, want) << w.text;
    const run_of movie = first_run(w, c.movie);
    ASSERT_GT(movie.count, 0u) << w.text;
    const run_of end = first_run(w, c.picture, movie.from);
    EXPECT_EQ(end.count, c.picture_frames) << w.text;
    const run_of roll = first_run(w, "CREDVEL.PIC", movie.from);
    if (c.credits) {
        ASSERT_GT(roll.count, 0u) << w.text;
        EXPECT_GE(roll.from - movie.from, 7 * c.page_frames) << w.text;
        EXPECT_LT(roll.from, end.from);
    } else {
        EXPECT_TRUE(roll.count == 0 || roll.from > end.from) << w.text;
        EXPECT_LT(end.from - movie.from, 400u) << "straight on to the picture\n" << w.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, FlowWholeEnding,
    ::testing::Values(
        // Refused for lack of gems: TRYAGAIN.PIC, after the staff credits in the US and EU
        // releases, straight on in the JP one, shown 960 frames there.
        ending_case{"us", 3, 14850, "movie2", "TRYAGAIN.PIC", 1230, true, 385, LOGOS_US_EU},
        ending_case{"eu", 3, 12600, "movie2", "TRYAGAIN.PIC", 1230, true, 241,
                    joined({LOGOS_US_EU, {"movie0"}})},
        ending_case{"jp",
                    3,
                    3600,
                    "movie2",
                    "TRYAGAIN.PIC",
                    990,
                    false,
                    372,
                    {"QUORLOGO.PIC", "PWLOGO.PIC", "movie0"}},
        // Beaten: the staff credits and THEEND.PIC in every release.
        ending_case{"us", 7, 15900, "movie1", "THEEND.PIC", 1230, true, 385, LOGOS_US_EU},
        ending_case{"eu", 7, 13700, "movie1", "THEEND.PIC", 1230, true, 241,
                    joined({LOGOS_US_EU, {"movie0"}})},
        ending_case{"jp",
                    7,
                    14600,
                    "movie1",
                    "THEEND.PIC",
                    1230,
                    true,
                    372,
                    {"QUORLOGO.PIC", "PWLOGO.PIC", "movie0"}}),
    [](const ::testing::TestParamInfo<ending_case> &i) {
        return std::string(i.param.release) + (i.param.emeralds == 7 ? "Beaten" : "Refused");
    });

} // namespace
