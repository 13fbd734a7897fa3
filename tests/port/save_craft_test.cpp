// The save page's boss craft: its art sets read from the frame tables, every load failure,
// the approach's motion rules, a whole deletion's timeline with its explosions and booms, and
// the VRAM slots rewritten only when their frames change.
#include "port/save_draw.h"

#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/port_state/port_views.h"
#include "video/render.h"
#include "video/spe.h"

#include "tests/support/fuzz_seed.h"
#include "tests/support/icon_art.h"
#include "tests/support/page_picture.h"
#include "tests/support/scene.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using icon_art::bytes;

// The card that the tests put under the craft: left edge, top, width and height. The craft's place
// to drop from is the card's middle, CX + CW / 2 = 167.
constexpr s32 CX = 100, TOP = 10, CW = 134, CH = 201;

// Sounds in the order the craft asked for them. Tests note the size before a step and read what
// was added after it.
std::vector<std::string> s_played;
// The names has() answers yes to. It is looked up at each call, so a test may replace the set
// after SetUp.
std::set<std::string> s_recorded;
int has(const char *name) {
    return s_recorded.count(name) ? 1 : 0;
}
// The key is kept as a suffix, which lets run_deletion tell a boom ("THUD/1") from a sound started
// through play(), whose name is stored bare.
int play_after(const char *name, int key) {
    s_played.push_back(std::string(name) + (key == 1 ? "/1" : "/?"));
    return 1;
}
int play(const char *name) {
    s_played.push_back(name);
    return 1;
}

class SaveCraft : public ::testing::Test {
  protected:
    // Also called by hand inside loops, so everything a case may have spoiled, from the installed
    // files to the recorded sounds, has to be put back here. The page is open afterwards, but the
    // craft has not been asked to come.
    void SetUp() override {
        scene_reset(0);
        save_draw_reset_for_test();
        save_craft_reset_for_test();
        icon_art::install();
        icon_art::install_craft();
        save_craft_set_sounds_for_test(has, play_after, play);
        s_played.clear();
        s_recorded = {"EXPLOSION", "THUD", "RUMBLE", "BALLOON", "BOSS BOUNCE"};
        gv_wr(GV_spe_cmd_count, 2);
        save_craft_open();
    }
    // Takes the hooks out, so that no later test calls into this file's recorders.
    void TearDown() override { save_craft_set_sounds_for_test(nullptr, nullptr, nullptr); }
    static save_craft_view view() {
        save_craft_view v;
        save_craft_view_get(&v);
        return v;
    }
};

TEST_F(SaveCraft, ArtSetsComeFromTheFrameTables) {
    ASSERT_EQ(save_craft_come(), 1);
    const bytes &art = icon_art::files()["LEV1/GFX1C.BIN"];
    for (u32 k = 0; k < 4; k++) {
        // Sized at once: growing a four-byte vector by an insert trips a false bounds warning
        // of the Windows compiler.
        bytes seed(4 + art.size(), 0);
        // The low byte of 1024 + 256 * k is zero, so writing the high byte is enough: 4, 5, 6 and
        // 7 for the four sets.
        seed[2] = static_cast<u8>((1024 + 256 * k) >> 8);
        std::copy(art.begin(), art.end(), seed.begin() + 4);
        fuzz_seed_write("save_craft", "set-" + std::to_string(k), seed);
    }
    struct {
        // Origins are half the size except for the first set's ox: 16 in a width of 40, not 20.
        // The slot test below relies on that 16 when it works out the sprite's place from body_x.
        s32 frames, w, h, ox, oy;
    } want[4] = {{5, 40, 32, 16, 16}, {3, 16, 16, 8, 8}, {4, 16, 24, 8, 12}, {6, 24, 24, 12, 12}};
    for (int k = 0; k < 4; k++) {
        s32 f, w, h, ox, oy;
        ASSERT_EQ(save_craft_art(k, &f, &w, &h, &ox, &oy), 1);
        EXPECT_EQ(f, want[k].frames) << k;
        EXPECT_EQ(w, want[k].w) << k;
        EXPECT_EQ(h, want[k].h) << k;
        EXPECT_EQ(ox, want[k].ox) << k;
        EXPECT_EQ(oy, want[k].oy) << k;
    }
    // The second part's frame in its slot: pool tile 8 + frame through the file's palette.
    save_craft_step(CX, TOP, CW, CH, 0);
    // Drawing is what fills the VRAM slot that the loop below reads back.
    save_craft_draw();
    save_craft_view v = view();
    const bytes &file = icon_art::files()["LEV1/GFX1C.BIN"];
    // The palette starts 3840 bytes before the file's end and takes three bytes a colour.
    const u8 *pal = file.data() + file.size() - 3840;
    for (u32 y = 0; y < 16; y++)
        for (u32 x = 0; x < 16; x++) {
            // Tiles are 64 bytes apart, while the frame is read as 16 rows of 16 bytes. Frame 1
            // starts at 8192 + 64 * 9 = 8768, so neighbouring frames share 192 of their 256 bytes
            // and a wrong frame shows up as shifted pixels.
            u8 c = file[8192 + 64 * (8 + static_cast<u32>(v.part_frame)) + 16 * y + x];
            // Each channel loses its low three bits; the first byte lands in bits 0-4, the third
            // in bits 10-14, and bit 15 marks an inked pixel. Bytes 255, 0, 8 give 0x841F. Index 0
            // stays a whole zero word, whatever its palette entry holds.
            u16 want_px = c ? static_cast<u16>(0x8000 | (pal[3 * c + 2] >> 3) << 10 |
                                               (pal[3 * c + 1] >> 3) << 5 | pal[3 * c] >> 3)
                            : 0;
            ASSERT_EQ(mem_r16(save_craft_slot(1) + 2 * (16 * y + x)), want_px) << x << "," << y;
        }
}

TEST_F(SaveCraft, FrameTableReadingStops) {
    struct table_case {
        const char *name;
        // Where the table starts in the file. Entries are counted from here, not from the file's
        // start.
        u32 T;
        std::vector<u32> entries;
        int want;
    };
    // The last 6144 bytes are not frame data, so L = 1856 is the first offset out of bounds. With
    // T = 100 an entry of L - 100 points exactly at it and is already refused.
    const u32 size = 8000, L = size - 6144;
    // Seventy good entries, each pointing to 100 + 1000 = 1100, below L, with no zero among them:
    // nothing but the limit of 64 can end this table.
    std::vector<u32> many(70, 1000);
    const table_case cases[] = {
        {"ends at a zero entry", 100, {16, 20, 24, 0}, 3},
        {"stops once the smallest offset is below the table", 100, {12, 40, 44, 48}, 2},
        {"a first zero entry fails", 100, {0, 20}, 0},
        {"a first entry past the data fails", 100, {L - 100, 20}, 0},
        {"a later entry past the data ends the table", 100, {400, L, 20}, 1},
        {"at most 64 entries", 100, many, 64},
        {"the table itself past the data", L - 2, {16}, 0},
        {"the top byte of an entry is not read", 100, {0xFF000010u, 0}, 1},
    };
    for (const table_case &c : cases) {
        bytes f(size, 0);
        // The size check keeps the writes inside f, however near its end a case puts the table.
        for (size_t i = 0; i < c.entries.size() && c.T + 4 * i + 4 <= size; i++)
            icon_art::put(f, c.T + 4 * i, c.entries[i], 4);
        u32 got[64];
        EXPECT_EQ(save_craft_frame_table(f.data(), size, c.T, got, 64), c.want) << c.name;
    }
    bytes small(6656, 0);
    u32 got[64];
    EXPECT_EQ(save_craft_frame_table(small.data(), 6656, 16, got, 64), 0);
}

struct load_case {
    const char *name;
    // Run after SetUp and before the craft is called, so the damage is in place when
    // save_craft_come loads the art.
    std::function<void()> spoil;
};

TEST_F(SaveCraft, EachLoadFailureWarnsOnceAndKeepsTheCraftAway) {
    // Returns a reference: resizing or patching it changes the installed file itself.
    auto gfx = []() -> bytes & { return icon_art::files()["LEV1/GFX1C.BIN"]; };
    // Builds the four good sets, lets the case damage them as pieces, then packs them into a new
    // art file. This reaches faults inside a frame without working out byte offsets.
    auto with_sets = [](std::function<void(std::vector<icon_art::craft_frame>(&)[4])> change) {
        std::vector<icon_art::craft_frame> sets[4];
        icon_art::craft_sets(sets);
        change(sets);
        icon_art::files()["LEV1/GFX1C.BIN"] = icon_art::craft_file(sets);
    };
    const load_case cases[] = {
        {"no art file", [] { icon_art::files().erase("LEV1/GFX1C.BIN"); }},
        {"an art file of 6656 bytes", [&] { gfx().resize(6656); }},
        {"a set's address too low", [&] { icon_art::put(gfx(), 44, 0x002701C3u, 4); }},
        {"a set's address past the file",
         [&] { icon_art::put(gfx(), 76, static_cast<u32>(0x0026FFECu + gfx().size()), 4); }},
        {"a set's first entry zero", [&] { icon_art::put(gfx(), 1536, 0, 4); }},
        {"a frame of 33 pieces",
         [&] { with_sets([](auto &s) {
                   s[1][1].assign(33, {0, 0, 0, 0});
               }); }},
        {"a frame's pixels past the data",
         [&] { with_sets([](auto &s) { s[2][3][0].dtile = 200; }); }},
        {"a set without ink",
         [&] {
             with_sets([](auto &s) {
                 for (auto &f : s[1]) f[0].dx = 100;
             });
         }},
        {"a script past 0xFFFF", [] { mem_w32(gt_at(GT_datafile_script_ptrs, 12), 0x00210000u); }},
        {"a script read short", [] { icon_art::files()["DATA/DATAFILE.BIN"].resize(0x400 + 39); }},
        {"no data file", [] { icon_art::files().erase("DATA/DATAFILE.BIN"); }},
        {"explosions past their slots", [&] { with_sets([](auto &s) { s[3][5][0].dx = 60; }); }},
        {"a second part past its slot",
         [&] {
             with_sets([](auto &s) {
                 // The pieces sit at dx -40, -10 and 20. Each frame is small by itself, but a set
                 // has one size for all its frames, and that has to span the three places.
                 for (int f = 0; f < 3; f++)
                     s[1][static_cast<size_t>(f)][0] = {static_cast<s8>(-40 + 30 * f), -16, 0xF, 0};
             });
         }},
    };
    for (const load_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.spoil();
        // The first call must fail and print a single line naming the file.
        std::string err = test_stderr_of([] { EXPECT_EQ(save_craft_come(), 0); });
        EXPECT_NE(
            err.find(
                "save slots: Fern Hollow's boss could not be read from the disc (LEV1/GFX1C.BIN)"),
            std::string::npos)
            << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
        // The failure is remembered: asking again still returns 0, but prints nothing more.
        EXPECT_EQ(test_stderr_of([] { EXPECT_EQ(save_craft_come(), 0); }), "");
        EXPECT_EQ(save_craft_step(CX, TOP, CW, CH, 0), 0);
        // With no craft, drawing must leave the sprite command list as long as it was.
        u32 from = gv_rd(GV_spe_cmd_count);
        save_craft_draw();
        EXPECT_EQ(gv_rd(GV_spe_cmd_count), from);
        save_craft_view v = view();
        save_craft_view zero;
        // Cleared with memset because memcmp compares padding bytes as well as fields.
        std::memset(&zero, 0, sizeof zero);
        EXPECT_EQ(std::memcmp(&v, &zero, sizeof v), 0);
    }
}

TEST_F(SaveCraft, ApproachSnapsMovesAtASixthWithinItsLimits) {
    for (s32 margin : {0, 54}) {
        SetUp();
        save_craft_step(CX, TOP, CW, CH,
                        margin); // the page's margin is known before the craft comes
        ASSERT_EQ(save_craft_come(), 1);
        // The test's own model of the motion, in sixteenths of a pixel. With no margin the craft
        // starts at 364 * 16 = 5824 and heads for 167 * 16 = 2672; a margin of 54 moves the start
        // 54 pixels further right.
        s32 x = (margin + 364) * 16, target = (CX + CW / 2) * 16;
        std::set<s32> speeds;
        for (int i = 0; i < 200; i++) {
            s32 d = target - x;
            // Less than a pixel away counts as arrived. From d = -20 one step of -8 leaves -12,
            // and the next frame snaps.
            if (d >= -15 && d <= 15) {
                x = target;
            } else {
                // A sixth of the way, at most 6 pixels a frame: d = -3152 gives -525, held to -96.
                s32 v = std::clamp(d / 6, -96, 96);
                // The division would slow to a crawl near the target, so half a pixel a frame is
                // the least: d = -40 gives -6, raised to -8.
                if (v > -8 && v < 8) v = d < 1 ? -8 : 8;
                speeds.insert(v);
                x += v;
            }
            save_craft_step(CX, TOP, CW, CH, margin);
            // The view reports whole pixels, so the sixteenths are shifted off before comparing.
            ASSERT_EQ(view().body_x, x >> 4) << i;
        }
        EXPECT_EQ(x, target);
        // Both limits and several speeds between them must have occurred, or the frame-by-frame
        // match would not have covered every rule.
        EXPECT_TRUE(speeds.count(-96));
        EXPECT_TRUE(speeds.count(-8));
        EXPECT_GT(speeds.size(), 4u);
    }
    // From the left: a craft sent back while leaving turns round and comes in at +8 minimum.
    SetUp();
    ASSERT_EQ(save_craft_come(), 1);
    for (int i = 0; i < 200; i++) save_craft_step(CX, TOP, CW, CH, 0);
    save_craft_go();
    for (int i = 0; i < 20; i++) save_craft_step(CX, TOP, CW, CH, 0);
    // Twenty frames of leaving have carried the craft left of the card's middle, so the way back
    // runs through the positive distances the loop above never had.
    s32 left = view().body_x;
    EXPECT_LT(left, CX + CW / 2);
    ASSERT_EQ(save_craft_come(), 1);
    for (int i = 0; i < 300; i++) save_craft_step(CX, TOP, CW, CH, 0);
    EXPECT_EQ(view().body_x, CX + CW / 2);
}

// A whole deletion: the drop asked at once waits for the target; the timeline and the
// explosions are recorded frame by frame.
struct timeline {
    // Frame numbers counted from the first step after the drop was asked; -1 means not seen yet.
    int at_target = -1, launch = -1, landed = -1, gone = -1, end = -1;
    // The frame in which each new explosion was first seen.
    std::vector<int> starts;
    std::vector<std::string> booms;
    // Card areas hit, numbered 2 * row + column. The explosion in the card's middle is left out.
    std::set<int> areas;
    int most = 0;
};
// Needs a craft that is away on an open page, as SetUp leaves it. Steps until save_craft_step
// reports the end and notes what each frame changed.
timeline run_deletion(void) {
    timeline t;
    EXPECT_EQ(save_craft_come(), 1);
    EXPECT_EQ(save_craft_drop(), 1);
    // A second drop is refused while the first is still waiting.
    EXPECT_EQ(save_craft_drop(), 0);
    EXPECT_EQ(save_craft_busy(), 1);
    // The size of one area: xr = (134 - 44) / 2 = 45 and yr = (201 - 50) / 4 = 37, in two columns.
    const s32 xr = (CW - 44) / 2, yr = (CH - 50) / 4;
    // An explosion stays in view for several frames, so its place serves as its identity and only
    // the first sighting counts.
    std::set<std::pair<s32, s32>> seen;
    // The limit of 400 frames ends the loop even if the deletion never does; end then stays -1 and
    // the callers' checks fail.
    for (int f = 0; f < 400 && t.end < 0; f++) {
        size_t played = s_played.size();
        int r = save_craft_step(CX, TOP, CW, CH, 0);
        save_craft_view v;
        save_craft_view_get(&v);
        for (size_t i = played; i < s_played.size(); i++) {
            const std::string &s = s_played[i];
            if (s == "BOSS DROP")
                t.at_target = f;
            else if (s == "BOSS LAUNCH")
                t.launch = f;
            else if (s.size() > 2 && s.substr(s.size() - 2) == "/1")
                t.booms.push_back(s);
        }
        // Landing makes no sound this test looks for, so it is taken as the first frame after BOSS
        // DROP in which the view shows no weapon.
        if (t.landed < 0 && t.at_target >= 0 && v.weapon == 0) t.landed = f;
        if (t.gone < 0 && save_craft_card_gone()) t.gone = f;
        t.most = std::max(t.most, v.explosions);
        for (int i = 0; i < v.explosions; i++) {
            s32 x = v.explosion[i].x - CX, y = v.explosion[i].y - TOP;
            if (!seen.insert({x, y}).second) continue;
            t.starts.push_back(f);
            if (x == CW / 2 && y == CH / 2 + 18) continue;
            // For x = 70 and y = 90: 70 is at least 22 + 45, so column 1; (90 - 44) / 37 is row 1;
            // the area is 3.
            int col = x >= 22 + xr ? 1 : 0, row = (y - 44) / yr;
            t.areas.insert(2 * row + col);
        }
        if (r) t.end = f;
    }
    return t;
}

TEST_F(SaveCraft, DeletionTimeline) {
    timeline t = run_deletion();
    ASSERT_GE(t.at_target, 0);
    EXPECT_GT(t.at_target, 10);            // the drop waited for the craft to arrive
    EXPECT_EQ(t.launch, t.at_target + 19); // the drop's own frame is the first of the 20
    ASSERT_GT(t.landed, t.at_target);
    EXPECT_EQ(t.gone, t.landed + 79);
    EXPECT_GE(t.end, t.landed + 97);
    ASSERT_EQ(t.starts.size(), 8u);
    // One explosion every 9 frames from the landing on: the eighth starts at landed + 63, 16
    // frames before the card goes.
    for (size_t i = 0; i < 8; i++) EXPECT_EQ(t.starts[i], t.landed + 9 * static_cast<int>(i)) << i;
    // Eight explosions less the middle one leave seven, and seven different areas mean that none
    // was hit twice.
    EXPECT_EQ(t.areas.size(), 7u);
    EXPECT_LE(t.most, 4);
    EXPECT_EQ(t.booms.size(), 8u);
    EXPECT_EQ(save_craft_busy(), 0);
    EXPECT_EQ(save_craft_card_gone(), 0);
    EXPECT_EQ(view().shown, 0);
    // The same again gives the same run.
    SetUp();
    // The order of the booms must come out the same after a reset, so the shuffle may not depend
    // on anything SetUp leaves alone.
    timeline u = run_deletion();
    EXPECT_EQ(u.booms, t.booms);
    EXPECT_EQ(u.end, t.end);
}

TEST_F(SaveCraft, BoomsOnlyAmongRecordedOnes) {
    struct boom_case {
        std::set<std::string> recorded;
    };
    const boom_case cases[] = {
        {{}}, {{"THUD"}}, {{"EXPLOSION", "RUMBLE", "BALLOON", "BOSS BOUNCE"}}};
    for (const boom_case &c : cases) {
        SetUp();
        // Has to follow SetUp, which fills in all five names.
        s_recorded = c.recorded;
        timeline t = run_deletion();
        if (c.recorded.empty()) {
            EXPECT_TRUE(t.booms.empty());
            continue;
        }
        ASSERT_EQ(t.booms.size(), 8u);
        for (const std::string &b : t.booms)
            EXPECT_TRUE(c.recorded.count(b.substr(0, b.size() - 2))) << b;
        size_t n = c.recorded.size();
        // Walks the eight booms one shuffle at a time: with four recorded sounds the rounds start
        // at 0 and 4, with one sound every boom is a round.
        for (size_t from = 0; from + n <= 8; from += n) {
            std::set<std::string> round(t.booms.begin() + static_cast<long>(from),
                                        t.booms.begin() + static_cast<long>(from + n));
            EXPECT_EQ(round.size(), n); // each shuffle plays every recorded boom once
            // A new shuffle may not open with the sound that closed the one before. With a single
            // sound a repeat cannot be avoided.
            if (n > 1 && from > 0) {
                EXPECT_NE(t.booms[from], t.booms[from - 1]);
            }
        }
    }
}

TEST_F(SaveCraft, DropAskedWhileTheCraftIsNotThereEndsAtOnce) {
    EXPECT_EQ(save_craft_drop(), 0); // away
    ASSERT_EQ(save_craft_come(), 1);
    ASSERT_EQ(save_craft_drop(), 1);
    // The drop is still waiting here, so the next step has to report the deletion's end; otherwise
    // the page would wait for a weapon that never falls.
    save_craft_go(); // leaves before reaching the card
    EXPECT_EQ(save_craft_step(CX, TOP, CW, CH, 0), 1);
    EXPECT_EQ(save_craft_busy(), 0);
    // A craft flying off with its weapon takes it along.
    for (int i = 0; i < 100; i++) save_craft_step(CX, TOP, CW, CH, 0);
    EXPECT_EQ(view().shown, 0);
    EXPECT_EQ(view().weapon, 0);
}

TEST_F(SaveCraft, SlotsAreRewrittenOnlyWhenTheirFramesChange) {
    ASSERT_EQ(save_craft_come(), 1);
    save_craft_step(CX, TOP, CW, CH, 0);
    save_craft_draw();
    const u32 body = save_craft_slot(0);
    // Marks the slot's first 16 bytes. If a draw leaves the marks standing, it did not rewrite the
    // slot.
    auto stale = [&] { mem_fill(body, 0xEE, 16); };
    auto fresh = [&] { return mem_r16(body) != 0xEEEE || mem_r16(body + 2) != 0xEEEE; };
    stale();
    // No step since the last draw, so the body's frame is the same and the marks must survive.
    save_craft_draw();
    EXPECT_FALSE(fresh());
    s32 f = view().body_frame;
    // Steps until the animation moves on; eight steps have to be enough.
    for (int i = 0; i < 8 && view().body_frame == f; i++) save_craft_step(CX, TOP, CW, CH, 0);
    ASSERT_NE(view().body_frame, f);
    save_craft_draw();
    EXPECT_TRUE(fresh());
    stale();
    save_craft_open(); // a page opens: the slots hold nothing known
    ASSERT_EQ(save_craft_come(), 1);
    save_craft_step(CX, TOP, CW, CH, 0);
    save_craft_draw();
    EXPECT_TRUE(fresh());
    // Sprites of the set's size at the position less the origin, body last.
    u32 from = gv_rd(GV_spe_cmd_count);
    save_craft_draw();
    ASSERT_EQ(gv_rd(GV_spe_cmd_count), from + 3);
    // Commands are 32 bytes each. The draw added three, and the body is the last, at from + 2, so
    // it is drawn over the other two.
    u32 c = 0x060A85F0u + 32 * (from + 2);
    save_craft_view v = view();
    // Width in units of 8 goes in the high byte and height in the low one: 40 by 32 gives 0x0520.
    EXPECT_EQ(mem_r16(c + SPE_OFF_SIZE), (40 / 8) << 8 | 32);
    EXPECT_EQ(static_cast<s16>(mem_r16(c + SPE_OFF_XA)), v.body_x - 16);
    EXPECT_EQ(static_cast<s16>(mem_r16(c + SPE_OFF_YA)), v.body_y - 16);
    EXPECT_EQ(mem_r16(c + SPE_OFF_PMOD), SAVE_MODE_RGB);
}

// A page of cards with their icons while a deletion runs, rendered: the hash of every tenth
// picture, folded.
u64 deletion_pictures(int aspect) {
    scene_reset(aspect);
    scene_bge(1, 7);
    render_title_view(1);
    save_draw_reset_for_test();
    save_icons_reset_for_test();
    save_craft_reset_for_test();
    icon_art::install();
    icon_art::install_craft();
    save_icons_load();
    for (int g = 0; g < 3; g++) EXPECT_EQ(save_icons_state(g), 1) << g;
    save_craft_open();
    EXPECT_EQ(save_craft_come(), 1);
    EXPECT_EQ(save_craft_drop(), 1);
    u64 folded = TU_FNV64_BASIS;
    std::set<u64> distinct;
    for (u32 f = 0; f < 200; f++) {
        // The craft moves every frame, though a picture is taken only on each tenth.
        int end = save_craft_step(CX, TOP, CW, CH, aspect ? 54 : 0);
        if (f % 10) continue;
        page_list_begin();
        // Once the card is gone its icons go too, and the remaining pictures show the craft alone.
        if (!save_craft_card_gone()) {
            s32 right = 0;
            save_icon_zone(static_cast<int>(f / 10 % 8), CX + 67, TOP + 20, &right);
            save_icon_act(1 + static_cast<int>(f / 10 % 3), right + 4, TOP + 20);
            save_icon_lives(CX + 8, TOP + 120, 12);
            save_icon_medals(CX + 60, TOP + 120, 7, f);
            save_icon_continues(CX + 8, TOP + 140, 3, f);
            save_icon_emerald_ring(CX + 67, TOP + 80, 35, 30, 0x5D, f);
            save_icon_velko_shadow(CX + 100, TOP + 170, f);
            save_icon_velko(CX + 100, TOP + 170, f);
            save_icon_emerald_full(static_cast<int>(f / 10 % 7), static_cast<int>(f), 10, 150,
                                   0x70000);
            save_icon_medal_full(static_cast<int>(f), 60, 180, static_cast<int>(f / 10 % 2),
                                 0x70800);
        }
        // Drawn after the icons so that the craft and its explosions lie over the card.
        save_craft_draw();
        const u64 h = page_picture();
        distinct.insert(h);
        folded = tu_fnv_unit(folded, h);
        if (end) break;
    }
    // Guards against a hollow pass: blank or frozen pictures would also hash alike on both runs.
    EXPECT_GT(distinct.size(), 10u);
    render_title_view(0);
    return folded;
}

TEST_F(SaveCraft, ADeletionOverTheCardsDrawsTheSamePicturesOnEveryRun) {
    for (int aspect : {0, 1}) {
        SCOPED_TRACE(aspect);
        const u64 a = deletion_pictures(aspect);
        // The second run starts from whatever the first left behind, so state that the resets miss
        // shows up as a different hash.
        EXPECT_EQ(deletion_pictures(aspect), a);
    }
}

} // namespace
