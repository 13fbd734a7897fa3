// The staff credits on the made disc as brisvane draws them headless, checked against the made
// credits file and the default palette, never against an earlier run. One short run: a new
// game at the final stage with every gem, its act ended as soon as it runs (act_done := 1:
// the fight is not what is looked at here), then the ending's credits. Every page shows each
// record of the page list in view at the page's scroll, at the place its record gives, in the
// frame its script starts with, every inked dot in its colour (the record's bank of the
// palette plus the dot); the panels among them (art whose outer two rings are one dot) show
// that edge whole. The roll shows its records' panels the same way at one scroll of the roll.
// The made art itself must be panels: two or more on each page, every record of the roll.
// Another short run opens the title menu's help page: its sign shows each of its frames, in
// the menu's colours, at one place.
#include "game/records/gvars.h"
#include "tests/support/gamedisc.h"
#include "tests/support/shot_bmp.h"
#include "tests/support/shot_run.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int cs_W = 320, cs_H = 224;
constexpr unsigned cs_FRAMES = 6600, cs_SHOT_EVERY = 40, cs_LOOK_FROM = 3000;
// The credits file's load address, its header's words and its records.
constexpr unsigned cs_FILE_AT = 0x00270000u;
constexpr unsigned cs_REC = 30;
// The credits' scrolls: the pages' positions and scroll x, the roll's start and scroll x.
constexpr int cs_PAGES[7] = {369, 685, 987, 1289, 1581, 1873, 2165};
constexpr int cs_PAGE_X = 200, cs_ROLL_X = 180, cs_ROLL_START = 2346;
// A drawn record lands 4 dots right of its place and 1 down (the loader's y offset).
constexpr int cs_XA = 4, cs_YA = 1;
// Start on the title and on the menu's front box (a new game).
const char cs_INPUT[] = "1000 800\n1010 0\n1200 800\n1210 0\n";

// A record of a sprite-script file and the frames its script shows.
struct cs_record {
    int x, y, w, h;                // place in dots, cull size
    unsigned colour;               // colour word
    int dw, dh;                    // the size word's dots
    std::vector<unsigned> frames;  // the frame words its script shows, in turn
    std::vector<std::string> arts; // their dots, dw x dh each
    std::string art;               // the first one
    bool panel = false;            // the art's two outer rings are one inked dot
};

// The credits file read as the rules say: the header (art address, list offsets, block list),
// the art blocks copied to sprite VRAM, each record's frames found by walking its script (0
// jumps, 1 and 3 take an argument, a word above 5 is a frame at 16 bytes a unit) up to a jump
// back. The title menu's sprite-script file has the same form.
struct cs_file {
    std::string f;
    std::string vram = std::string(0x80000, '\0');
    std::vector<cs_record> lists[2]; // list 2 (pages), list 3 (roll)
    std::string problem;

    unsigned word(unsigned index) const { return shot_be(f, 2 * size_t(index), 2); }

    cs_file(const std::string &file, unsigned load_at) : f(file) {
        if (f.size() < 12) {
            problem = "the file is short";
            return;
        }
        size_t src = shot_be(f, 0, 4) - load_at;
        for (size_t at = shot_be(f, 8, 2); at + 4 <= f.size(); at += 4) {
            const unsigned dst = shot_be(f, at, 2), n = 16 * shot_be(f, at + 2, 2);
            if (dst == 0) break;
            if (src + n > f.size() || 16 * size_t(dst) + n > vram.size()) {
                problem = "an art block lies outside the file or sprite VRAM";
                return;
            }
            vram.replace(16 * size_t(dst), n, f, src, n);
            src += n;
        }
        for (int l = 0; l < 2; l++) {
            for (size_t at = shot_be(f, 4 + 2 * size_t(l), 2) & ~1u; at + cs_REC <= f.size();
                 at += cs_REC) {
                if (shot_be(f, at, 2) == 0) break;
                cs_record r;
                r.x = int(shot_be(f, at, 2) >> 3);
                r.y = int(shot_be(f, at + 2, 2) >> 3);
                r.colour = shot_be(f, at + 10, 2);
                r.w = int(short(shot_be(f, at + 12, 2)));
                r.h = int(short(shot_be(f, at + 14, 2)));
                const unsigned size = shot_be(f, at + 16, 2);
                r.dw = int(size >> 8) * 8;
                r.dh = int(size & 0xFF);
                // The frames in the order the script shows them, up to a jump back.
                unsigned pc = shot_be(f, at + 6, 2);
                std::set<unsigned> walked;
                for (int step = 0; step < 32 && walked.insert(pc).second; step++) {
                    const unsigned w = word(pc);
                    if (w == 0) {
                        pc = word(pc + 1);
                    } else if (w == 1 || w == 3) {
                        pc += 2;
                    } else {
                        if (w > 5) r.frames.push_back(w);
                        pc++;
                    }
                }
                const auto outside = [&](unsigned frame) {
                    return 16 * size_t(frame) + size_t(r.dw * r.dh) > vram.size();
                };
                if (r.frames.empty() || std::any_of(r.frames.begin(), r.frames.end(), outside)) {
                    problem = "a record's script shows no frame in sprite VRAM";
                    return;
                }
                for (unsigned frame : r.frames)
                    r.arts.push_back(vram.substr(16 * size_t(frame), size_t(r.dw * r.dh)));
                r.art = r.arts[0];
                const auto dot = [&](int x, int y) {
                    return static_cast<unsigned char>(r.art[size_t(y * r.dw + x)]);
                };
                r.panel = dot(0, 0) != 0 && r.dw > 4 && r.dh > 4;
                for (int y = 0; y < r.dh && r.panel; y++)
                    for (int x = 0; x < r.dw; x++)
                        if (std::min(std::min(x, y), std::min(r.dw - 1 - x, r.dh - 1 - y)) < 2 &&
                            dot(x, y) != dot(0, 0))
                            r.panel = false;
                lists[l].push_back(r);
            }
        }
    }
};

// The records of a list in view at a scroll, by the cull rule.
std::vector<const cs_record *> cs_in_view(const std::vector<cs_record> &list, int sx, int sy) {
    std::vector<const cs_record *> out;
    for (const cs_record &r : list) {
        const int x = r.x - sx, y = r.y - sy;
        if (x + r.w >= 0 && x < cs_W && y + r.h >= 0 && y < cs_H) out.push_back(&r);
    }
    return out;
}

// How a shot shows a record at a scroll: its inked dots on the screen and those shown in their
// colour; for a panel, whether its edge shows whole in its colour. art: one of its other frames.
struct cs_seen {
    int inked = 0, shown = 0;
    bool edge = true;
};
cs_seen cs_look(const shot_bmp &shot, const std::string &pal, const cs_record &r, int sx, int sy,
                const std::string *art = nullptr) {
    cs_seen s;
    const bool panel = r.panel && !art;
    if (!art) art = &r.art;
    const int x0 = r.x - sx + cs_XA, y0 = r.y - sy + cs_YA;
    for (int y = 0; y < r.dh; y++)
        for (int x = 0; x < r.dw; x++) {
            const unsigned dot = static_cast<unsigned char>((*art)[size_t(y * r.dw + x)]);
            const int px = x0 + x, py = y0 + y;
            if (!dot || px < 0 || py < 0 || px >= shot.w || py >= shot.h) continue;
            // The sprite's dot: its colour word's bank with the 8-bit dot, 11 bits of which
            // index the colours.
            const bool ok = shot_alike(shot.at(px, py) & 0xFFFFFF,
                                       shot_rgb_of8(pal, ((r.colour & 0xFF00) | dot) & 0x7FF));
            s.inked++;
            s.shown += ok;
            if (panel && !ok && std::min(std::min(x, y), std::min(r.dw - 1 - x, r.dh - 1 - y)) < 2)
                s.edge = false;
        }
    return s;
}

// A headless run of brisvane on the disc with that pad input: its shots of the picture's size
// from frame from on.
shot_run_result cs_run(const std::string &disc, const char *pad, unsigned frames, unsigned every,
                       unsigned from, const std::vector<std::string> &more) {
    shot_run_result out = shot_run("credits-shots", disc, pad, frames, every, from, 0, more);
    for (auto it = out.shots.begin(); it != out.shots.end();)
        it = it->second.w == cs_W && it->second.h == cs_H ? std::next(it) : out.shots.erase(it);
    return out;
}

std::string cs_tail(const std::string &s) {
    return s.size() > 3000 ? s.substr(s.size() - 3000) : s;
}

TEST(CreditsShots, ThePagesShowTheirPlatesAndTheRollItsBarsWhereTheFileSays) {
    std::string problem;
    const std::string disc = gamedisc_path({}, &problem);
    ASSERT_FALSE(disc.empty()) << problem;
    const cs_file file(gamedisc_file("PANEL/CREDIT.BIN"), cs_FILE_AT);
    ASSERT_EQ(file.problem, "");
    const std::string pal = gamedisc_file("DATA/PALETTE.BIN");
    ASSERT_EQ(pal.size(), 3u * 2048);

    // The made art: every page has two panels or more in view, every roll record is one.
    for (int p : cs_PAGES) {
        int panels = 0;
        for (const cs_record *r : cs_in_view(file.lists[0], cs_PAGE_X, p)) panels += r->panel;
        EXPECT_GE(panels, 2) << "page at " << p;
    }
    ASSERT_FALSE(file.lists[1].empty());
    for (const cs_record &r : file.lists[1]) EXPECT_TRUE(r.panel) << "roll record at " << r.y;

    char pokes[96];
    std::snprintf(pokes, sizeof pokes, "--pokes=2500,0x%08X,1,2;2700,0x%08X,1,2",
                  unsigned(GV_act_done.addr), unsigned(GV_act_done.addr));
    const shot_run_result run = cs_run(disc, cs_INPUT, cs_FRAMES, cs_SHOT_EVERY, cs_LOOK_FROM,
                                       {"--act=22", "--emeralds=7", pokes});
    ASSERT_EQ(run.r.status, 0) << cs_tail(run.r.err);
    ASSERT_GT(run.shots.size(), 50u) << cs_tail(run.r.err);

    // Each page in some shot: all its records' dots in their colours, the panels' edges whole.
    std::set<int> pages_seen;
    for (int p : cs_PAGES) {
        const std::vector<const cs_record *> recs = cs_in_view(file.lists[0], cs_PAGE_X, p);
        for (const auto &[frame, shot] : run.shots) {
            bool all = !recs.empty();
            for (const cs_record *r : recs) {
                const cs_seen s = cs_look(shot, pal, *r, cs_PAGE_X, p);
                all = all && s.inked > 0 && s.shown == s.inked && s.edge;
            }
            if (all) {
                pages_seen.insert(p);
                break;
            }
        }
        EXPECT_EQ(pages_seen.count(p), 1u) << "the page at " << p << " is not shown whole";
    }

    // The roll at some scroll: three or more of its records wholly in view, every one in view
    // shown with its edge. The scroll is found from the panels' corners, then looked at whole.
    int roll_seen = 0;
    for (const auto &[frame, shot] : run.shots) {
        for (int sy = cs_ROLL_START; sy < cs_ROLL_START + 480 && !roll_seen; sy++) {
            const std::vector<const cs_record *> recs = cs_in_view(file.lists[1], cs_ROLL_X, sy);
            int whole = 0;
            bool corners = !recs.empty();
            for (const cs_record *r : recs) {
                const int x = r->x - cs_ROLL_X + cs_XA, y = r->y - sy + cs_YA;
                if (y < 0 || y + r->dh > cs_H) continue;
                whole++;
                const unsigned edge = shot_rgb_of8(
                    pal, ((r->colour & 0xFF00) | static_cast<unsigned char>(r->art[0])) & 0x7FF);
                for (int cy : {y, y + r->dh - 1})
                    for (int cx : {x, x + r->dw - 1})
                        corners = corners && cx >= 0 && cx < cs_W &&
                                  shot_alike(shot.at(cx, cy) & 0xFFFFFF, edge);
            }
            if (!corners || whole < 3) continue;
            bool all = true;
            for (const cs_record *r : recs) {
                const cs_seen s = cs_look(shot, pal, *r, cs_ROLL_X, sy);
                all = all && s.shown == s.inked && s.edge;
            }
            if (all) roll_seen = sy;
        }
        if (roll_seen) break;
    }
    EXPECT_NE(roll_seen, 0) << "no shot shows the roll's bars whole";
}

// The help page (the menu's third box opened): its sign, list 2's first record of the title
// menu's sprite-script file, shows each of its frames in turn at one place (its record's x,
// 4 dots right, at the page's slide), every inked dot in its colour of the menu's palette, the
// first frame's edge whole; the art of its first frame a panel.
TEST(CreditsShots, TheHelpPageShowsItsSignInEachOfItsFrames) {
    std::string problem;
    const std::string disc = gamedisc_path({}, &problem);
    ASSERT_FALSE(disc.empty()) << problem;
    const cs_file file(gamedisc_file("PANEL/HELP.BIN"), cs_FILE_AT);
    ASSERT_EQ(file.problem, "");
    ASSERT_FALSE(file.lists[0].empty());
    const cs_record &sign = file.lists[0][0];
    ASSERT_GE(sign.arts.size(), 2u);
    EXPECT_TRUE(sign.panel);
    const std::string pal = gamedisc_file("PANEL/PALETTE.BIN");
    ASSERT_EQ(pal.size(), 3u * 2048);
    // Start on the title, two boxes down, Start: the help page, held from about frame 1700.
    const char pad[] = "1000 800\n1010 0\n1300 2000\n1310 0\n1420 2000\n1430 0\n1550 800\n"
                       "1560 0\n";
    const shot_run_result run = cs_run(disc, pad, 2000, 3, 1600, {});
    ASSERT_EQ(run.r.status, 0) << cs_tail(run.r.err);
    ASSERT_GT(run.shots.size(), 100u) << cs_tail(run.r.err);
    // The slide found from the first frame's edge corners, then each frame looked at whole.
    std::map<int, std::set<size_t>> frames_at; // by slide
    for (const auto &[frame, shot] : run.shots)
        for (int slide = -32; slide < cs_H; slide++) {
            const int sy = cs_YA - slide; // the look's place: the record's y plus the slide
            for (size_t k = 0; k < sign.arts.size(); k++) {
                const cs_seen s = cs_look(shot, pal, sign, -0, sy, k ? &sign.arts[k] : nullptr);
                if (s.inked > 0 && s.shown == s.inked && s.edge) frames_at[slide].insert(k);
            }
        }
    size_t most = 0;
    for (const auto &[slide, ks] : frames_at) most = std::max(most, ks.size());
    EXPECT_EQ(most, sign.arts.size()) << "no one place shows every frame of the sign";
}

} // namespace
