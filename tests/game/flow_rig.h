// The program run whole: brisvane headless on a disc made by mkgamedisc --acts, in a scratch
// folder of its own, for a number of frames, with an input script, pokes, "special-at", a
// frame-hash file and a memory dump at the last frame; the dump read back by address.
#pragma once

#include "game/records/gvars.h"
#include "host/types.h"
#include "tests/support/gamedisc.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace flow_rig {

struct run_options {
    u32 frames = 600;
    std::string input;             // the input script's text ("frame mask" lines), "" none
    std::string pokes;             // the "pokes" option's value, "" none
    std::string special_at;        // the "special-at" option's value, "" none
    bool hash = false;             // write a frame-hash file
    std::vector<std::string> more; // further arguments
    // A save folder of the run's own ("savedir"): the save page then comes before the game.
    bool saves = false;
    // A save folder that outlives the run (one test's runs in turn), in place of the run's own.
    std::string savedir;
};

struct run_result {
    subprocess_result r;
    std::string hwram, lwram, spe; // dumps at the last frame ("" when none)
    std::string hashes;            // the frame-hash file
    bool dumped() const { return hwram.size() == 0x100000 && lwram.size() == 0x100000; }
    u32 rd(u32 addr, u32 bytes) const {
        const std::string &m = addr >= 0x06000000u ? hwram : lwram;
        const u32 off = addr >= 0x06000000u ? addr - 0x06000000u : addr - 0x00200000u;
        if (off + bytes > m.size()) return 0xDEADBEEFu;
        u32 v = 0;
        for (u32 i = 0; i < bytes; i++) v = v << 8 | static_cast<u8>(m[off + i]);
        return v;
    }
    u32 r32(u32 addr) const { return rd(addr, 4); }
    u32 r16(u32 addr) const { return rd(addr, 2); }
    s16 rs16(u32 addr) const { return static_cast<s16>(rd(addr, 2)); }
};

class FlowRig : public ::testing::Test {
  protected:
    // The act disc of a release ("us", "eu", "jp"); skips the test when it cannot be made.
    std::string disc(const std::string &release) {
        std::string problem;
        std::string path = gamedisc_path({"--acts", "--release", release}, &problem);
        if (path.empty()) ADD_FAILURE() << problem;
        return path;
    }

    run_result run(const std::string &disc_path, const run_options &o) {
        scratch_dir dir{"flow"};
        std::vector<std::string> args = {"--headless", "--disc=" + disc_path,
                                         "--frames=" + std::to_string(o.frames),
                                         "--dumpram=" + std::to_string(o.frames) + "," + dir.path};
        if (!o.savedir.empty())
            args.push_back("--savedir=" + o.savedir);
        else if (o.saves)
            args.push_back("--savedir=" + dir.path);
        if (!o.input.empty()) {
            write_text_file(dir / "input.txt", o.input);
            args.push_back("--input=" + (dir / "input.txt"));
        }
        if (!o.pokes.empty()) args.push_back("--pokes=" + o.pokes);
        if (!o.special_at.empty()) args.push_back("--special-at=" + o.special_at);
        if (o.hash) args.push_back("--frame-hash=" + (dir / "hashes.txt"));
        for (const std::string &a : o.more) args.push_back(a);
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir.path,
                                        "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
        run_result out;
        out.r = subprocess_run(BV_BINARY_DIR "/brisvane", args, env, dir.path, 240000);
        EXPECT_EQ(out.r.timed_out, 0) << out.r.err;
        out.hwram = read_text_file(dir / "hwram.bin");
        out.lwram = read_text_file(dir / "lwram.bin");
        out.spe = read_text_file(dir / "spe.bin");
        out.hashes = read_text_file(dir / "hashes.txt");
        return out;
    }
};

// A suite whose one game disc is made once from an act folder: write(dir) fills the folder
// (1 on success), the shared, cached maker puts it on a disc. s_disc is empty and s_problem
// says why when either fails.
class ActDiscRig : public FlowRig {
  protected:
    static inline std::unique_ptr<scratch_dir> s_dir;
    static inline std::string s_disc, s_problem;

    static void make_act_disc(const char *tag,
                              const std::function<int(const std::string &)> &write) {
        s_dir = std::make_unique<scratch_dir>(tag);
        const std::string act = *s_dir / "act";
        if (!write(act)) {
            s_problem = std::string(tag) + ": the act folder could not be written";
            return;
        }
        s_disc = gamedisc_path({"--act", act}, &s_problem);
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    // Two runs of the act disc from "--act=level" (and the further arguments), frames frames
    // each with the title's input and frame hashes. Expects both to hash the same frames, the
    // act loaded to be level with layout code layout, and the program file to have been found;
    // the first run, which the caller checks was dumped.
    run_result act_twice(u16 level, u32 layout, u32 frames,
                         const std::vector<std::string> &more = {});
};

// A held button from frame `from` to frame `to` (exclusive), as input-script lines.
inline std::string press(u32 from, u32 to, u32 mask) {
    char b[64];
    std::snprintf(b, sizeof b, "%u %x\n%u 0\n", from, mask, to);
    return b;
}

// Start on the title, Start on the menu's front box; on the save page Start on the card chosen
// first (the new-slot card without slots, else the latest saved one) and Start on the box's
// first label (ORIGINAL GAME or PLAY GAME).
inline const std::string TITLE = press(1000, 1010, 0x0800) + press(1200, 1210, 0x0800);
inline const std::string PAGE_START = TITLE + press(1300, 1310, 0x0800) + press(1340, 1350, 0x0800);
// The same with down on the new-game box: REPRISE.
inline const std::string PAGE_REPRISE =
    TITLE + press(1300, 1310, 0x0800) + press(1320, 1325, 0x2000) + press(1340, 1350, 0x0800);

inline run_result ActDiscRig::act_twice(u16 level, u32 layout, u32 frames,
                                        const std::vector<std::string> &more) {
    run_options o;
    o.frames = frames;
    o.input = TITLE;
    o.hash = true;
    o.more = {"--act=" + std::to_string(level)};
    o.more.insert(o.more.end(), more.begin(), more.end());
    const run_result a = run(s_disc, o);
    const run_result b = run(s_disc, o);
    EXPECT_FALSE(a.hashes.empty());
    EXPECT_EQ(a.hashes, b.hashes) << level;
    EXPECT_EQ(a.r16(GV_level_index.addr), level);
    EXPECT_EQ(a.r16(GV_map_layout.addr), layout);
    EXPECT_EQ(a.r.err.find("were not found on this disc"), std::string::npos) << a.r.err;
    return a;
}

// The frame-hash lines of a run by frame number.
inline std::map<u32, std::string> hash_lines(const std::string &text) {
    std::map<u32, std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out[static_cast<u32>(std::strtoul(line.c_str(), nullptr, 10))] = line;
    return out;
}

// Expects the frame-hash files of two runs to agree at every step-th frame before end, each
// holding those frames; the number of frames compared.
inline u32 expect_hashes_agree(const std::string &a, const std::string &b, u32 step, u32 end) {
    const std::map<u32, std::string> ha = hash_lines(a), hb = hash_lines(b);
    u32 compared = 0;
    for (u32 f = step; f < end; f += step) {
        const auto x = ha.find(f), y = hb.find(f);
        if (x == ha.end() || y == hb.end()) {
            ADD_FAILURE() << "no hash of frame " << f;
            break;
        }
        EXPECT_EQ(x->second, y->second) << f;
        compared++;
    }
    return compared;
}

} // namespace flow_rig
