// In-between pictures: command lists parsed and matched, sprites and screens moved back along
// their motion, the conditions that give the last picture, the background memory of the
// displayed frame swapped in and out byte-exactly, and the "interp-shots" files.
#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/present.h"
#include "video/bge.h"
#include "video/render.h"
#include "video/render_local.h"
#include "video/spe.h"

#include "tests/support/cmd_lists.h"
#include "tests/support/codec_corpus.h"
#include "tests/support/scene.h"
#include "tests/support/test_args.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr u16 RGB_MODE = 5 << 3; // RGB texels: draw-mode bits 4-3 are 01
// Texture addresses are held in units of 8 bytes, so byte address 0x40000 becomes 0x8000. An
// offset such as TEX + 0x100 therefore lies 0x800 bytes further on.
constexpr u16 TEX = 0x40000 / 8; // the scene's first texture

// --- Command lists -------------------------------------------------------------------------

struct tcmd {
    // A byte offset in SPE VRAM, not a link value. Tests often fill this struct with five values
    // in braces (address, control, link, x, y), and the members after those keep their defaults,
    // so a new member must not be put among the first five.
    u32 addr;
    u16 ctrl;
    u16 link;
    int x, y;
    u16 colr = 0x8000;
    u16 pmod = RGB_MODE;
    u16 srca = TEX;
    u16 size = (2 << 8) | 16; // 16 x 16
};

// Writes one command at its byte address. Whatever tcmd does not carry, such as vertex C, is
// stored as zero, so a caller that needs those bytes must set them after this call. Negative
// positions are stored as their low 16 bits: -10 becomes 0xFFF6.
void put(u8 *vram, const tcmd &t) {
    spe_cmd c;
    std::memset(&c, 0, sizeof c);
    c.ctrl = t.ctrl;
    c.link = t.link;
    c.pmod = t.pmod;
    c.colr = t.colr;
    c.srca = t.srca;
    c.size = t.size;
    c.xa = u16(t.x);
    c.ya = u16(t.y);
    spe_cmd_store(vram + t.addr, &c);
}

// Slots that are not given stay all zero, and a zero control word is not an end: the parser takes
// command number 0 as a sprite. A list must therefore place its own end command or run into a cap
// or the end of VRAM.
std::vector<u8> image(const std::vector<tcmd> &cmds) {
    std::vector<u8> v(SPE_VRAM_SIZE);
    for (const tcmd &t : cmds) put(v.data(), t);
    return v;
}

// Lists the commands in the order the parser visited them, which can differ from their order in
// memory. The parser is given no capacity, so the array must have room for R_ITEMS_MAX records.
std::vector<u32> parsed_addrs(const std::vector<u8> &vram) {
    std::vector<cmd_item> items(R_ITEMS_MAX);
    const int n = r_parse_list(vram.data(), items.data());
    std::vector<u32> a;
    for (int i = 0; i < n; i++) a.push_back(items[size_t(i)].addr);
    return a;
}

// The link field counts in units of 8 bytes, so 0x100 becomes 0x20. The last slot, 0x7FFE0,
// becomes 0xFFFC, which still fits in 16 bits.
u16 link_to(u32 addr) {
    return u16(addr / 8);
}

TEST(ParseList, FieldsOfARecordedCommand) {
    // The brace order is address, control, link, x, y, colour, draw mode, texture, size. The four
    // words after y all differ, so a parser that swaps two fields is caught.
    tcmd t{0x20, SPE_SCALED_SPRITE, 0, 0, 0, 0x7123, 0x0405, 0x1234, 0x0A20};
    // The low 13 bits are a signed number: 0x1FF6 is 8182, and 8182 - 8192 = -10. For y, 0x1000 is
    // the sign bit alone, the lowest value that can be held.
    t.x = 0xFFF6; // bits 15-13 are ignored: -10
    t.y = 0x1000; // -4096
    std::vector<u8> v = image({{0, SPE_SYSTEM_CLIP, 0, 0, 0}, t, {0x40, SPE_CTRL_END, 0, 0, 0}});
    std::vector<cmd_item> items(R_ITEMS_MAX);
    // The clip command at 0 is not recorded and the end command stops the parse, so the sprite at
    // 0x20 is record 0.
    ASSERT_EQ(r_parse_list(v.data(), items.data()), 1);
    const cmd_item &c = items[0];
    EXPECT_EQ(c.addr, 0x20u);
    EXPECT_EQ(c.ctrl, SPE_SCALED_SPRITE);
    EXPECT_EQ(c.colr, 0x7123);
    EXPECT_EQ(c.pmod, 0x0405);
    EXPECT_EQ(c.srca, 0x1234);
    EXPECT_EQ(c.size, 0x0A20);
    EXPECT_EQ(c.x, -10);
    EXPECT_EQ(c.y, -4096);
    // A parsed record starts unmatched; r_match_lists sets this mark later, when a command of the
    // newer list takes the record as its counterpart.
    EXPECT_EQ(c.matched, 0u);
}

struct parse_case {
    const char *name;
    // The commands may be given in any order, because each is stored at its own address; the
    // addresses wanted below are in visiting order.
    std::vector<tcmd> cmds;
    std::vector<u32> want;
};

TEST(ParseList, FollowsTheListAsTheWalkDoes) {
    const u16 S = SPE_NORMAL_SPRITE, E = SPE_CTRL_END;
    // Flags that are combined with a command number. Jump, call and return choose where the parser
    // goes next, while skip keeps the command out of the records but leaves its jump in force.
    const u16 J = SPE_CTRL_JUMP, C = SPE_CTRL_CALL, R = SPE_CTRL_RETURN, K = SPE_CTRL_SKIP;
    // In the nested call, the command at 0 stores 0x20 as the return address, and the call at
    // 0x200 does not replace it, so the return at 0x300 goes to 0x20. No call is open by then, so
    // the return flag at 0x20 just leads on to 0x40. For the masked link, 0xFFFF x 8 = 0x7FFF8,
    // and clearing the low five bits gives slot 0x7FFE0.
    const parse_case cases[] = {
        {"next until the end",
         {{0, S, 0, 1, 1}, {0x20, S, 0, 2, 2}, {0x40, E, 0, 0, 0}},
         {0, 0x20}},
        {"clips, origin and skipped commands are not recorded",
         {{0, SPE_SYSTEM_CLIP, 0, 0, 0},
          {0x20, SPE_LOCAL_COORD, 0, 0, 0},
          {0x40, SPE_USER_CLIP, 0, 0, 0},
          {0x60, u16(K | S), 0, 0, 0},
          {0x80, SPE_POLYGON, 0, 0, 0},
          {0xA0, SPE_LINE, 0, 0, 0},
          {0xC0, E, 0, 0, 0}},
         {0x80, 0xA0}},
        {"a command number above 10 stops",
         {{0, S, 0, 0, 0}, {0x20, 11, 0, 0, 0}, {0x40, S, 0, 0, 0}, {0x60, E, 0, 0, 0}},
         {0}},
        {"a skipped command is not examined",
         {{0, S, 0, 0, 0}, {0x20, u16(K | 12), 0, 0, 0}, {0x40, S, 0, 0, 0}, {0x60, E, 0, 0, 0}},
         {0, 0x40}},
        {"jump",
         {{0, u16(J | S), link_to(0x100), 0, 0},
          {0x20, S, 0, 0, 0},
          {0x100, S, 0, 0, 0},
          {0x120, E, 0, 0, 0}},
         {0, 0x100}},
        {"a skipped command still jumps",
         {{0, u16(K | J), link_to(0x100), 0, 0}, {0x100, S, 0, 0, 0}, {0x120, E, 0, 0, 0}},
         {0x100}},
        {"call and return",
         {{0, u16(C | S), link_to(0x200), 0, 0},
          {0x20, S, 0, 0, 0},
          {0x40, E, 0, 0, 0},
          {0x200, S, 0, 0, 0},
          {0x220, u16(R | S), 0, 0, 0}},
         {0, 0x200, 0x220, 0x20}},
        {"a call inside a call keeps the first return; a return outside one goes on",
         {{0, u16(C | S), link_to(0x200), 0, 0},
          {0x20, u16(R | S), 0, 0, 0},
          {0x40, S, 0, 0, 0},
          {0x60, E, 0, 0, 0},
          {0x200, u16(C | S), link_to(0x300), 0, 0},
          {0x300, u16(R | S), 0, 0, 0}},
         {0, 0x200, 0x300, 0x20, 0x40}},
        {"the link is masked to a command slot",
         {{0, u16(J | S), 0xFFFF, 0, 0}, {0x7FFE0, S, 0, 0, 0}},
         {0, 0x7FFE0}},
        {"running past the last slot ends the list",
         {{0, u16(J | S), link_to(0x7FFC0), 0, 0}, {0x7FFC0, S, 0, 0, 0}, {0x7FFE0, S, 0, 0, 0}},
         {0, 0x7FFC0, 0x7FFE0}},
        {"an empty list", {{0, E, 0, 0, 0}}, {}},
    };
    for (const parse_case &c : cases) EXPECT_EQ(parsed_addrs(image(c.cmds)), c.want) << c.name;
}

TEST(ParseList, LoopingAndLongListsStopAtTheirCaps) {
    // A sprite that jumps to itself: 2048 records.
    std::vector<u32> a = parsed_addrs(image({{0, SPE_CTRL_JUMP, 0, 0, 0}}));
    // The link of 0 leads back to the command's own address, so the parse can end only at the cap
    // on records.
    EXPECT_EQ(a.size(), size_t(R_ITEMS_MAX));
    // A skipped command that jumps to itself: nothing, and the parse ends.
    EXPECT_TRUE(parsed_addrs(image({{0, SPE_CTRL_SKIP | SPE_CTRL_JUMP, 0, 0, 0}})).empty());
    // 3000 sprites in a row: the first 2048.
    std::vector<tcmd> many;
    // No end command is needed, since the cap is reached first; 3000 x 32 = 96,000 bytes fit in
    // the VRAM image.
    for (u32 i = 0; i < 3000; i++) many.push_back({i * 32, SPE_NORMAL_SPRITE, 0, 0, 0});
    a = parsed_addrs(image(many));
    ASSERT_EQ(a.size(), size_t(R_ITEMS_MAX));
    EXPECT_EQ(a.back(), 2047u * 32);
    // Loops of 16 commands with one sprite, first or last: 16,384 commands visited hold 1024
    // sprites either way (one visit more or fewer would change one of the two counts).
    for (int last = 0; last < 2; last++) {
        // 16,384 visits are 1024 passes over 16 commands. With the sprite first, one more visit
        // would give 1025 records; with the sprite last, one visit fewer would give 1023. Testing
        // both positions fixes the cap from both sides.
        std::vector<tcmd> loop;
        for (u32 i = 0; i < 16; i++) {
            // The other fifteen commands are skipped ones, which count as visited but leave no
            // record.
            u16 ctrl = (i == (last ? 15u : 0u)) ? u16(SPE_NORMAL_SPRITE) : u16(SPE_CTRL_SKIP);
            // The jump belongs to slot 15 whether or not that slot holds the sprite, and its link
            // of 0 closes the loop.
            if (i == 15) ctrl |= SPE_CTRL_JUMP;
            loop.push_back({i * 32, ctrl, 0, 0, 0});
        }
        EXPECT_EQ(parsed_addrs(image(loop)).size(), 1024u) << "sprite last " << last;
    }
}

// --- Scenes --------------------------------------------------------------------------------

// Writes a list into SPE VRAM: system clip, local origin, then the commands (at 0x40 on).
void write_list(const std::vector<tcmd> &cmds) {
    // These two commands take slots 0 and 1, so the caller's command i lies at 0x40 + 32 x i.
    // Tests that look up moves by slot depend on this layout.
    std::vector<tcmd> all = {{0, SPE_SYSTEM_CLIP, 0, 0, 0}, {0x20, SPE_LOCAL_COORD, 0, 0, 0}};
    u32 end = 0x40;
    for (tcmd t : cmds) {
        // Any address the caller set is replaced, which is why sprite() can leave it at 0.
        t.addr = end;
        all.push_back(t);
        end += 32;
    }
    all.push_back({end, SPE_CTRL_END, 0, 0, 0});
    // Just large enough for the list and its end command. VRAM beyond that keeps what it held
    // before, textures included.
    std::vector<u8> v(end + 32);
    for (const tcmd &t : all) put(v.data(), t);
    // The system clip's lower right corner lies in vertex C.
    be16_store(&v[20], 703);
    // Both corner words must be stored after put(), which writes zeros there. With the corner at
    // (703, 223) the clip covers 704 x 224 dots.
    be16_store(&v[22], 223);
    mem_write(MEM_SPE_VRAM, v.data(), u32(v.size()));
}

// One game frame: its list, the scroll of the four screens (NBG0 is the camera), the blank.
struct frame_in {
    std::vector<tcmd> list;
    int scroll_x, scroll_y; // NBG1 to NBG3
    int cam_x, cam_y;       // NBG0
};

void game_frame(const frame_in &f) {
    // The list and the scroll values must be in place before the blank. The blank shows the list
    // written for the frame before, but the scroll of this frame, so a list becomes visible one
    // game_frame() later than the scroll given with it.
    write_list(f.list);
    scene_scroll(0, f.cam_x, f.cam_y);
    // The x scroll is multiplied by the screen number, so the screens move by different amounts: a
    // scroll_x of 10 gives 10, 20 and 30 dots. The y scroll is the same for the three.
    for (int s = 1; s < 4; s++) scene_scroll(s, f.scroll_x * s, f.scroll_y);
    scene_blank();
}

// A gameplay scene with in-between pictures wanted: 16:9, act view on, four screens.
void gameplay(int aspect = 1) {
    // The value 5 asks for in-between pictures, while the tests of unwanted pictures pass 1. A
    // test that changes it needs formats_guard, because the setting outlives the scene.
    platform_set_picture_formats(5);
    scene_reset(aspect);
    r_inbetween_reset_for_test();
    scene_bge(4, 21);
    r_set_act_view(1);
    r_planes_drawn();
}

struct formats_guard {
    // Runs on leaving the test, also when a failed ASSERT returns early, so neither the picture
    // formats nor an override reaches the next test. Declare the guard before the first call that
    // changes either.
    ~formats_guard() {
        platform_set_picture_formats(-1);
        render_set_override(nullptr);
    }
};

// The pointer belongs to the renderer, so a picture that is to be compared with a later one must
// be copied first.
std::vector<u32> copy_of(const u32 *px, int w, int h) {
    return std::vector<u32>(px, px + size_t(w) * size_t(h));
}

std::vector<u32> last_picture(void) {
    int w = 0, h = 0;
    const u32 *px = render_get_frame(&w, &h);
    return copy_of(px, w, h);
}

// A t of 1 gives the last picture and 0 the positions of the picture before it; values between lie
// along the motion.
std::vector<u32> picture_at(float t) {
    int w = 0, h = 0;
    const u32 *px = render_frame_at(t, &w, &h);
    return copy_of(px, w, h);
}

// The picture after three game frames: the one shown at the third.
std::vector<u32> run3(const frame_in &a, const frame_in &b, const frame_in &c) {
    // Starts a new scene, which discards the motion found in the one before. In-between pictures
    // of an earlier run must be fetched before this is called again.
    gameplay();
    game_frame(a);
    game_frame(b);
    game_frame(c);
    return last_picture();
}

size_t differing(const std::vector<u32> &a, const std::vector<u32> &b) {
    // Pictures of different size give the largest count instead of being compared, so a check for
    // 0 fails and nothing is read past the shorter one.
    if (a.size() != b.size()) return size_t(-1);
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
    return n;
}

tcmd sprite(int x, int y, u16 srca = TEX) {
    tcmd t{0, SPE_NORMAL_SPRITE, 0, x, y};
    t.srca = srca;
    return t;
}

// --- Pictures ------------------------------------------------------------------------------

TEST(InBetween, HalfwayMovesSpritesAndScreensHalfBack) {
    formats_guard g;
    // The list shown at the third frame is the second one (the sprite moved 10 dots right);
    // the screens scrolled 10 dots right and 4 down at the third frame, the camera 10 and 6.
    const std::vector<tcmd> before = {sprite(100, 60), sprite(200, 120, TEX + 0x100)};
    // The moves are +10 dots in x for the first sprite and -4 and -2 for the second. All are even,
    // so halfway positions are whole dots and rounding plays no part in the comparison.
    const std::vector<tcmd> after = {sprite(110, 60), sprite(196, 118, TEX + 0x100)};
    // The third blank shows the list given second, so "after" is on screen by then and "before" is
    // the list it is matched against. The scroll of the third frame takes effect at once.
    const std::vector<u32> shown =
        run3({before, 0, 0, 0, 0}, {after, 0, 0, 0, 0}, {after, 10, 4, 10, 6});
    inbetween_facts fx;
    r_inbetween_get_facts(&fx);
    EXPECT_TRUE(fx.ok);
    EXPECT_EQ(fx.camx, 10);
    EXPECT_EQ(fx.camy, 6);
    EXPECT_EQ(fx.ncmd, 2);
    // Must be taken before the second run3() below, which resets the scene this picture is made
    // from.
    const std::vector<u32> half = picture_at(0.5f);
    EXPECT_EQ(picture_at(1.0f), shown);
    EXPECT_NE(half, shown);

    // The same scene drawn directly at the halfway positions.
    const std::vector<tcmd> mid = {sprite(105, 60), sprite(198, 119, TEX + 0x100)};
    const std::vector<u32> want = run3({mid, 0, 0, 0, 0}, {mid, 0, 0, 0, 0}, {mid, 5, 2, 5, 3});
    EXPECT_EQ(differing(half, want), 0u);
}

TEST(InBetween, AtZeroTheLastFrameMovesBackOntoThePreviousPicture) {
    formats_guard g;
    gameplay();
    std::vector<tcmd> l0, l1, l2;
    for (int i = 0; i < 12; i++) {
        // Neighbouring sprites are 25 dots apart across and 15 down, while one sprite moves at
        // most 2 dots each way, so its nearest counterpart is its own earlier self. Sprites 8 to
        // 11 reuse the textures of sprites 0 to 3.
        l0.push_back(sprite(30 + 25 * i, 20 + 15 * i, u16(TEX + 0x100 * (i & 7))));
        l1.push_back(
            sprite(30 + 25 * i + (i % 5) - 2, 20 + 15 * i + (i % 3), u16(TEX + 0x100 * (i & 7))));
        // Given to the third frame, whose blank still shows l1, so these positions must not appear
        // in any picture here. If they do, the wrong list was drawn.
        l2.push_back(sprite(0, 0));
    }
    game_frame({l0, 3, 1, 2, 0});
    game_frame({l1, 3, 1, 2, 0});
    // Shows l0 with the scroll of the second frame. That scroll equals the first frame's, so what
    // must be undone at t = 0 is the third frame's change: 4 and 2 dots for the camera, for
    // example.
    const std::vector<u32> previous = last_picture();
    game_frame({l2, 9, 5, 6, 2}); // shows l1 over the screens scrolled on
    const std::vector<u32> shown = last_picture();
    EXPECT_NE(previous, shown);
    EXPECT_EQ(differing(picture_at(0.0f), previous), 0u);
    EXPECT_EQ(differing(picture_at(-1.0f), previous), 0u) << "t below 0 counts as 0";
    EXPECT_EQ(picture_at(1.0f), shown);
}

TEST(InBetween, ScrollChangesWrapAroundTheScrollArea) {
    formats_guard g;
    struct area_case {
        const char *name;
        int bitmap, bitmap_size, plane_size;
        bool one_plane_across, one_plane_down;
        int from, to; // NBG0 scroll in x and y alike
        int camx, camy;
        bool ok;
    };
    // The change is "to" minus "from", brought into half the area's size either way: 4 - 1020 =
    // -1016, plus 1024 gives 8. In an area 256 high, 500 becomes 500 - 512 = -12. After that, more
    // than 64 dots on either axis is a cut, and the measured change is still reported.
    const area_case cases[] = {
        {"cells, 2 x 2 planes: 1024 x 1024", 0, 0, 0, false, false, 1020, 4, 8, 8, true},
        {"cells, one plane each way: 512 x 512", 0, 0, 0, true, true, 0, 500, -12, -12, true},
        {"cells, two pages across: 2048 x 1024", 0, 0, 1, false, false, 0, 2000, -48, -48, true},
        {"cells, two pages each way: 2048 x 2048", 0, 0, 3, false, false, 2000, 10, 58, 58, true},
        {"cells, one plane down: 1024 x 512", 0, 0, 0, false, true, 0, 500, 500, -12, false},
        {"bitmap 512 x 256", 1, 0, 0, false, false, 0, 500, -12, -12, true},
        {"bitmap 512 x 256, a cut across", 1, 0, 0, false, false, 0, 250, 250, -6, false},
        {"bitmap 1024 x 256", 1, 2, 0, false, false, 0, 1000, -24, -24, true},
        {"bitmap 1024 x 512", 1, 3, 0, false, false, 0, 500, 500, -12, false},
        {"a cut of 65 dots", 0, 0, 0, false, false, 0, 65, 65, 65, false},
        {"64 dots is no cut", 0, 0, 0, false, false, 64, 0, -64, -64, true},
    };
    for (const area_case &c : cases) {
        gameplay();
        // Set after gameplay(), which sets up the screens itself, and before the first blank, so
        // that all three frames see the same area.
        bge_screen &b = g_rklib.screen[0];
        b.bitmap = u8(c.bitmap);
        b.bitmap_size = u8(c.bitmap_size);
        b.plane_size = u8(c.plane_size);
        b.plane[0] = 0;
        b.plane[1] = c.one_plane_across ? 0 : 0x4000;
        b.plane[2] = c.one_plane_down ? 0 : 0x8000;
        // Equal plane addresses make the area repeat sooner. One plane across gives 0, 0, 0x8000,
        // 0x8000; one plane down gives 0, 0x4000, 0, 0x4000; both together give four zeros. The
        // fourth address must follow whichever pair repeats.
        b.plane[3] = c.one_plane_across ? b.plane[2] : (c.one_plane_down ? 0x4000 : 0xC000);
        game_frame({{sprite(50, 50)}, 0, 0, c.from, c.from});
        // The second frame holds the starting scroll, so the step to "to" falls wholly in the last
        // frame.
        game_frame({{sprite(50, 50)}, 0, 0, c.from, c.from});
        game_frame({{sprite(50, 50)}, 0, 0, c.to, c.to});
        inbetween_facts fx;
        r_inbetween_get_facts(&fx);
        EXPECT_EQ(fx.ok != 0, c.ok) << c.name;
        EXPECT_EQ(fx.camx, c.camx) << c.name;
        EXPECT_EQ(fx.camy, c.camy) << c.name;
    }
}

TEST(InBetween, TheDisplayedListIsDrawnAgainWithTheWalkStateItStartedFrom) {
    formats_guard g;
    gameplay();
    // Each list ends by moving the local origin, so each list's sprite is placed by the origin
    // the list before it left; nothing moves, so every in-between picture is the last one.
    for (int k = 0; k < 4; k++) {
        std::vector<u8> v(0x80);
        put(v.data(), {0, SPE_SYSTEM_CLIP, 0, 0, 0});
        be16_store(&v[20], 703);
        be16_store(&v[22], 223);
        // The origin command lies after the sprite at 0x20, so it takes effect in the next list.
        // The last blank shows list k = 2, whose sprite is placed by the origin of k = 1: (100 +
        // 12, 50 + 3) = (112, 53). Drawing it again from the state that list leaves behind, origin
        // (24, 6), would put it at (124, 56).
        tcmd origin{0x40, SPE_LOCAL_COORD, 0, 12 * k, 3 * k};
        put(v.data(), origin);
        put(v.data(), {0x60, SPE_CTRL_END, 0, 0, 0});
        put(v.data(), {0x20, SPE_NORMAL_SPRITE, 0, 100, 50});
        mem_write(MEM_SPE_VRAM, v.data(), u32(v.size()));
        scene_blank();
    }
    inbetween_facts fx;
    r_inbetween_get_facts(&fx);
    ASSERT_TRUE(fx.ok);
    // The sprite command has the same coordinates in all lists, so a difference can only come from
    // a wrong origin or clip at the start of the second drawing.
    EXPECT_EQ(differing(picture_at(0.5f), last_picture()), 0u);
}

// --- Matching ------------------------------------------------------------------------------

struct match_case {
    const char *name;
    std::vector<tcmd> prev, cur;
    int cam;
    // The way back to the earlier position, previous minus current: a sprite that went from 100 to
    // 110 has -10. A command without a counterpart gets the camera's motion, or 0 if it is an
    // overlay.
    std::vector<int> move_x; // per command of cur
    std::vector<int> move_y;
};

// Works on its own copy, so the position and texture are kept. The control word is replaced as
// well, by a normal sprite unless another code is given.
tcmd with(tcmd t, u16 colr, u16 pmod, u16 code = SPE_NORMAL_SPRITE) {
    t.colr = colr;
    t.pmod = pmod;
    t.ctrl = code;
    return t;
}

tcmd sized(tcmd t, u16 size) {
    t.size = size;
    return t;
}

TEST(InBetween, CommandsMatchTheirNearestCounterpartOrMoveWithTheCamera) {
    formats_guard g;
    const tcmd hud = with(sprite(100, 10), 0x7010, 0);
    // The cost is the distance from the position the camera's motion predicts, plus 4 for another
    // size or 2 for another texture. A sprite 1 dot away with another size costs 5: it loses to
    // one at 4 dots, but wins the tie with one at 5 because it comes earlier. With the camera at
    // 8, a move of 40 costs 32 and matches; 41 costs 33 and does not.
    const match_case cases[] = {
        {"a sprite moved 10 dots right", {sprite(100, 50)}, {sprite(110, 52)}, 0, {-10}, {-2}},
        {"the nearest of two", {sprite(100, 50), sprite(108, 50)}, {sprite(110, 50)}, 0, {-2}, {0}},
        {"a tie goes to the earlier",
         {sprite(100, 50), sprite(120, 50)},
         {sprite(110, 50)},
         0,
         {-10},
         {0}},
        {"a size change costs 4",
         {sized(sprite(101, 50), 0x0110), sprite(104, 50)},
         {sprite(100, 50)},
         0,
         {4},
         {0}},
        {"a size change costs no more than 4",
         {sized(sprite(101, 50), 0x0110), sprite(105, 50)},
         {sprite(100, 50)},
         0,
         {1},
         {0}},
        {"a texture change costs 2",
         {sprite(101, 50, TEX + 0x100), sprite(102, 50)},
         {sprite(100, 50)},
         0,
         {2},
         {0}},
        {"a texture change costs no more than 2",
         {sprite(101, 50, TEX + 0x100), sprite(103, 50)},
         {sprite(100, 50)},
         0,
         {1},
         {0}},
        {"the camera motion is expected", {sprite(140, 50)}, {sprite(100, 50)}, 8, {40}, {0}},
        {"a cost of 33 matches nothing", {sprite(141, 50)}, {sprite(100, 50)}, 8, {8}, {0}},
        {"each counterpart is taken once",
         {sprite(100, 50)},
         {sprite(100, 50), sprite(100, 50)},
         8,
         {0, 8},
         {0, 0}},
        {"another command number is no counterpart",
         {with(sprite(100, 50), 0x8000, RGB_MODE, SPE_POLYGON)},
         {sprite(100, 50)},
         8,
         {8},
         {0}},
        {"another colour word is no counterpart; an overlay stays",
         {with(sprite(100, 10), 0x7011, 0)},
         {hud},
         8,
         {0},
         {0}},
        {"an overlay with its counterpart follows it", {hud}, {hud}, 8, {0}, {0}},
        {"unmatched: what moves with the camera",
         {},
         {with(sprite(1, 1), 0x7FFF, 0, SPE_POLYGON), with(sprite(2, 2), 0x6FFF, 0, SPE_POLYGON),
          with(sprite(3, 3), 0xF000, 0, SPE_POLYGON), with(sprite(4, 4), 0x7000, RGB_MODE),
          with(sprite(5, 5), 0x7000, RGB_MODE, SPE_POLYGON), with(sprite(6, 6), 0x7000, 0x10)},
         -5,
         {0, -5, -5, -5, 0, 0},
         {0, 0, 0, 0, 0, 0}},
    };
    for (const match_case &c : cases) {
        gameplay();
        game_frame({c.prev, 0, 0, 0, 0});
        game_frame({c.cur, 0, 0, 0, 0});
        // An empty list for the third frame, whose blank shows c.cur and matches it against
        // c.prev. The camera moves in this frame alone, so its whole motion is c.cam.
        game_frame({{}, 0, 0, c.cam, 0});
        inbetween_facts fx;
        r_inbetween_get_facts(&fx);
        ASSERT_TRUE(fx.ok) << c.name;
        EXPECT_EQ(fx.camx, c.cam) << c.name;
        // Stops the test on a wrong count, before the moves of commands that were not parsed are
        // compared.
        ASSERT_EQ(fx.ncmd, int(c.cur.size())) << c.name;
        for (size_t i = 0; i < c.cur.size(); i++) {
            // Moves are indexed by slot, the byte address divided by 32. The first two slots hold
            // the clip and the origin, so command i is slot i + 2.
            const u32 slot = u32(0x40 + 32 * i) / 32;
            EXPECT_EQ(g_render_buf.move_x[slot], c.move_x[i]) << c.name << ", command " << i;
            EXPECT_EQ(g_render_buf.move_y[slot], c.move_y[i]) << c.name << ", command " << i;
        }
    }
}

TEST(InBetween, AnOverlayStaysWhileTheWorldMovesWithTheCamera) {
    formats_guard g;
    // A sprite that appears with the camera moving 8 dots is drawn 4 dots further at t = 0.5;
    // a status sprite in colour bank 0x7C00 (an overlay) stays put.
    const std::vector<tcmd> list = {sprite(150, 80), with(sprite(20, 200), 0x7C00, 0)};
    // The first list is empty, so neither sprite has a counterpart when the second list is shown,
    // and both fall back to the rule for unmatched commands.
    run3({{}, 0, 0, 0, 0}, {list, 0, 0, 0, 0}, {list, 0, 0, 8, 0});
    inbetween_facts fx;
    r_inbetween_get_facts(&fx);
    ASSERT_TRUE(fx.ok);
    EXPECT_EQ(g_render_buf.move_x[0x40 / 32], 8);
    EXPECT_EQ(g_render_buf.move_x[0x60 / 32], 0);
    // Drawing the picture is what fills off_x, so it must come before the checks. The offset is
    // the move times 1 - t: 8 x 0.5 = 4.
    picture_at(0.5f);
    EXPECT_EQ(g_render_buf.off_x[0x40 / 32], 4);
    EXPECT_EQ(g_render_buf.off_x[0x60 / 32], 0);
    // Rounded half away from zero: 8 x (1 - 0.1875) = 6.5 gives 7.
    picture_at(0.1875f);
    EXPECT_EQ(g_render_buf.off_x[0x40 / 32], 7);
}

TEST(InBetween, LongListsMatchAsEveryPairCompared) {
    const int cams[] = {0, -64, 17, 64, -33};
    const char *const names[CMD_SHAPES] = {"crowd", "stacks", "kinds", "cost limit", "borders"};
    codec_corpus::rng r{2026};
    std::vector<cmd_item> la, lb, lb_want;
    std::vector<s16> mx(R_CMD_SLOTS), my(R_CMD_SLOTS), mx_want(R_CMD_SLOTS), my_want(R_CMD_SLOTS);
    const int rounds = 2 * codec_corpus::scale();
    for (int round = 0; round < rounds; round++) {
        for (int shape = 0; shape < CMD_SHAPES; shape++) {
            // Adding the shape number gives the shapes different cameras within a round. The y
            // motion follows from x with truncating division: -64 gives 7, 17 gives 2 and 64 gives
            // -1.
            const int camx = cams[(round + shape) % 5], camy = 3 - camx / 16;
            cmd_lists_make(cmd_shape(shape), r, camx, camy, la, lb);
            // Two matchers mark the records they take in the previous list, so the reference needs
            // its own copy, made before either has run.
            lb_want = lb;
            // A filler that both sets of arrays start from. The comparison over all slots then
            // also finds a slot that one matcher wrote and the other left alone.
            std::fill(mx.begin(), mx.end(), s16(0x5A5A));
            std::fill(my.begin(), my.end(), s16(0x5A5A));
            mx_want = mx;
            my_want = my;
            // Records counted short of the whole list too: the index must not see beyond nb.
            const int na = round & 1 ? R_ITEMS_MAX - 100 : R_ITEMS_MAX;
            const int nb = round & 1 ? R_ITEMS_MAX - 77 : R_ITEMS_MAX;
            cmd_match_pairwise(la.data(), na, lb_want.data(), nb, camx, camy, mx_want.data(),
                               my_want.data());
            r_match_lists(la.data(), na, lb.data(), nb, camx, camy, mx.data(), my.data());
            int matched = 0;
            // Runs past nb to the end of the array, so a mark on a record that was not to be
            // considered is found too.
            for (int k = 0; k < R_ITEMS_MAX; k++) {
                ASSERT_EQ(lb[size_t(k)].matched, lb_want[size_t(k)].matched)
                    << names[shape] << ", round " << round << ", previous record " << k;
                matched += lb[size_t(k)].matched != 0;
            }
            for (int s = 0; s < R_CMD_SLOTS; s++) {
                ASSERT_EQ(mx[size_t(s)], mx_want[size_t(s)])
                    << names[shape] << ", round " << round << ", slot " << s;
                ASSERT_EQ(my[size_t(s)], my_want[size_t(s)])
                    << names[shape] << ", round " << round << ", slot " << s;
            }
            // Both outcomes occur in every shape.
            EXPECT_GT(matched, 100) << names[shape];
            // Some previous records must stay without a partner, or the shape would not test the
            // refusals.
            EXPECT_LT(matched, nb) << names[shape];
        }
    }
}

// --- When the last picture is returned -----------------------------------------------------

int override_none(u32 *, int *, int *, float) {
    // Returning 0 tells the renderer that no picture was made; the size and the dots are left
    // untouched.
    return 0;
}

struct last_case {
    const char *name;
    void (*before)(int frame); // before each of the three frames (0 to 2) and after them (3)
    float t;
    // Separate from whether a picture is made: with t = 1, or with in-between pictures turned off
    // after the last frame, the matching has succeeded and the last picture is returned all the
    // same.
    bool ok; // the matching of the last frame succeeded
};

TEST(InBetween, TheLastPictureWhenInBetweenPicturesCannotBeMade) {
    formats_guard g;
    const last_case cases[] = {
        {"gameplay (in-between pictures are made)", [](int) {}, 0.5f, true},
        {"t = 1", [](int) {}, 1.0f, true},
        {"t is not a number", [](int) {}, std::nanf(""), true},
        {"the act view is off",
         [](int f) {
             if (f == 0) r_set_act_view(0);
         },
         0.5f, false},
        {"the title view",
         [](int f) {
             if (f == 0) {
                 r_set_act_view(0);
                 render_title_view(1);
             }
         },
         0.5f, false},
        {"the pause view",
         [](int f) {
             if (f == 2) r_set_pause_view(1);
         },
         0.5f, false},
        {"the act view just turned on",
         [](int f) {
             if (f == 0) r_set_act_view(0);
             if (f == 2) r_set_act_view(1), r_planes_drawn();
         },
         0.5f, false},
        {"a change every second frame",
         [](int f) {
             if (f == 0) SCL_SetFrameInterval(2);
         },
         0.5f, false},
        {"a camera cut",
         [](int f) {
             // Replaces the scroll of 8 set just before the hook runs. From 4 to 300 is 296 dots,
             // well past the 64 allowed.
             if (f == 2) scene_scroll(0, 300, 0);
         },
         0.5f, false},
        {"a skipped frame",
         [](int f) {
             if (f == 2) render_skip_frame(1);
         },
         0.5f, false},
        {"in-between pictures not wanted",
         [](int f) {
             if (f == 0) platform_set_picture_formats(1);
         },
         0.5f, false},
        {"in-between pictures no longer wanted",
         [](int f) {
             if (f == 3) platform_set_picture_formats(1);
         },
         0.5f, true},
        {"an override that makes no picture",
         [](int f) {
             if (f == 3) render_set_override(override_none);
         },
         0.5f, true},
        {"an override during the frames (lists deferred)",
         [](int f) {
             if (f == 0) render_set_override(override_none);
         },
         0.5f, false},
        {"the renderer reset",
         [](int f) {
             if (f == 3) render_reset();
         },
         0.5f, false},
    };
    for (const last_case &c : cases) {
        gameplay();
        render_set_override(nullptr);
        for (int f = 0; f < 3; f++) {
            const std::vector<tcmd> list = {sprite(100 + 10 * f, 50)};
            write_list(list);
            scene_scroll(0, 4 * f, 0);
            for (int s = 1; s < 4; s++) scene_scroll(s, 6 * f, 2 * f);
            // Called after the list and scroll are written and before the blank, so a case can
            // override either or change a setting for this very frame.
            c.before(f);
            scene_blank();
        }
        c.before(3);
        inbetween_facts fx;
        r_inbetween_get_facts(&fx);
        EXPECT_EQ(fx.ok != 0, c.ok) << c.name;
        // Tied to the text of the first case's name, so both must be changed together. In all
        // other cases no new picture may be made.
        const bool made = std::strcmp(c.name, "gameplay (in-between pictures are made)") == 0;
        int w = 0, h = 0, lw = 0, lh = 0;
        const u32 *px = render_frame_at(c.t, &w, &h);
        const u32 *last = render_get_frame(&lw, &lh);
        // Compares pointers, not dots: when no in-between picture is made, render_frame_at returns
        // the last picture's own buffer. An equal-looking copy would not pass.
        EXPECT_EQ(px != last, made) << c.name;
        EXPECT_EQ(w, lw) << c.name;
        EXPECT_EQ(h, lh) << c.name;
        render_set_override(nullptr);
        platform_set_picture_formats(5);
    }
}

int s_ovr_calls;
float s_ovr_t;
// Static because the renderer hands this very pointer on to its caller, so the dots must outlive
// the call. Four dots make the 2 x 2 picture reported below.
u32 s_ovr_own[4] = {0xFF112233u, 0xFF112233u, 0xFF112233u, 0xFF112233u};

// Shows both ways to deliver a picture. Below t = 1 it names its own buffer and leaves px alone;
// at t = 1 it writes into px. Both set the size and return 1.
int override_own(u32 *px, int *w, int *h, float t) {
    s_ovr_calls++;
    s_ovr_t = t;
    if (t < 1.0f) {
        render_override_picture(s_ovr_own);
        *w = 2;
        *h = 2;
    } else {
        px[0] = 0xFF445566u;
        *w = 1;
        *h = 1;
    }
    return 1;
}

TEST(InBetween, AnOverrideMakesTheInBetweenPicturesItself) {
    formats_guard g;
    gameplay();
    render_set_override(override_own);
    scene_blank();
    // Cleared after the blank, so the call made for the frame itself is not counted and the next
    // check sees in-between calls alone.
    s_ovr_calls = 0;
    int w = 0, h = 0;
    EXPECT_EQ(render_frame_at(0.25f, &w, &h), s_ovr_own);
    EXPECT_EQ(s_ovr_calls, 1);
    EXPECT_EQ(s_ovr_t, 0.25f);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(render_override_shown(), nullptr) << "the picture hook is detached";
    // At t = 1 the picture the override made in the frame.
    const u32 *px = render_frame_at(1.0f, &w, &h);
    // Still 1: for t = 1 the stored picture is returned without asking the override again.
    EXPECT_EQ(s_ovr_calls, 1);
    EXPECT_EQ(px[0], 0xFF445566u);
    EXPECT_EQ(w, 1);
}

// --- Background memory swapped in and out --------------------------------------------------

std::vector<u8> chip_bytes(void) {
    // VRAM first, colour RAM right behind it, so that one comparison covers both.
    std::vector<u8> v(MEM_BGE_VRAM_SIZE + MEM_CRAM_SIZE);
    mem_read(v.data(), MEM_BGE_VRAM, MEM_BGE_VRAM_SIZE);
    mem_read(v.data() + MEM_BGE_VRAM_SIZE, MEM_CRAM, MEM_CRAM_SIZE);
    return v;
}

// What the game writes for its next frame: pattern names, some cells and the whole colour
// RAM; one chunk gets the bytes it already holds.
void game_writes(u32 seed) {
    codec_corpus::rng r{seed};
    std::vector<u8> b(0x1000);
    for (u8 &x : b) x = u8(r.next());
    // One of sixteen blocks of 0x1000 bytes within the first 64 KB. The same seed gives the same
    // block and bytes, so a failure can be repeated.
    const u32 at = r.below(16) * 0x1000;
    mem_write(MEM_BGE_VRAM + at, b.data(), 0x1000);
    mem_write(MEM_BGE_VRAM + 0x20000 + at, b.data(), 0x300);
    // New bytes for the colour RAM. The buffer must hold at least MEM_CRAM_SIZE bytes, as the next
    // write reads that many from it.
    for (u8 &x : b) x = u8(r.next());
    mem_write(MEM_CRAM, b.data(), MEM_CRAM_SIZE);
    std::vector<u8> same(256);
    mem_read(same.data(), MEM_BGE_VRAM + 0x7FF00, 256);
    mem_write(MEM_BGE_VRAM + 0x7FF00, same.data(), 256);
}

TEST(InBetween, TheDisplayedFramesMemoryIsSwappedInAndEverythingLiveComesBack) {
    formats_guard g;
    gameplay();
    for (int f = 0; f < 8; f++) {
        // The first two frames only build up the history that matching needs; from then on memory
        // changes before the frame as well as after it.
        if (f >= 2) game_writes(u32(f) * 977u);
        game_frame({{sprite(60 + 7 * f, 90), sprite(200 - 5 * f, 40)}, 3 * f, f, 2 * f, 0});
        if (f < 2) continue;
        inbetween_facts fx;
        r_inbetween_get_facts(&fx);
        ASSERT_TRUE(fx.ok) << "frame " << f;
        // Right after the frame the copy holds its memory: nothing is swapped (written).
        const u32 c0 = (MEM_BGE_VRAM - MEMW_BASE) >> 8, c1 = (MEM_CRAM - MEMW_BASE) >> 8;
        // Write stamps, one per 256-byte chunk, from the start of VRAM to 16 chunks into colour
        // RAM. The range relies on colour RAM lying above VRAM. If they stay equal, drawing the
        // picture wrote nothing there.
        const std::vector<u32> stamps(g_memw_chunk + c0, g_memw_chunk + c1 + 16);
        const std::vector<u32> before = picture_at(0.5f);
        EXPECT_TRUE(stamps == std::vector<u32>(g_memw_chunk + c0, g_memw_chunk + c1 + 16))
            << "frame " << f;

        // The game goes on: memory, the live state and the sprite display state change.
        game_writes(u32(f) * 31337u);
        g_rlive.screen[2].scroll_x += 0x50000;
        g_rspe.erase_color = 0x1234;
        int wn = 0, hn = 0;
        // Sized for the largest picture and cut to the real size after drawing. Without the cut,
        // the vectors could differ in length alone and the check below would prove nothing.
        std::vector<u32> live(size_t(R_OUT_W) * R_OUT_H);
        render_korvix_picture(live.data(), &wn, &hn);
        live.resize(size_t(wn) * size_t(hn));
        EXPECT_NE(live, last_picture()) << "the writes show in a picture of live memory";

        // Taken after the game's writes: this is the live memory that must be back, byte for byte,
        // once the in-between picture is drawn.
        const std::vector<u8> chip = chip_bytes();
        // A chunk the game rewrote with the bytes it held is compared, not swapped.
        const u32 same_chunk = (MEM_BGE_VRAM + 0x7FF00 - MEMW_BASE) >> 8;
        const u32 same_stamp = g_memw_chunk[same_chunk];
        bge_live rl;
        spe_display rs;
        // Copied as raw bytes, since memcmp later compares the whole struct, padding included.
        std::memcpy(&rl, &g_rlive, sizeof rl);
        std::memcpy(&rs, &g_rspe, sizeof rs);
        int wl = 0;
        const spe_walk_state ws = *r_spe_state(&wl);
        const int act = render_act_view();

        // Must equal the picture made before the writes, although memory, scroll and erase colour
        // have all changed since.
        EXPECT_EQ(differing(picture_at(0.5f), before), 0u) << "frame " << f;

        EXPECT_TRUE(chip == chip_bytes()) << "frame " << f;
        EXPECT_EQ(std::memcmp(&rl, &g_rlive, sizeof rl), 0) << "frame " << f;
        EXPECT_EQ(std::memcmp(&rs, &g_rspe, sizeof rs), 0) << "frame " << f;
        EXPECT_EQ(std::memcmp(&ws, r_spe_state(nullptr), sizeof ws), 0) << "frame " << f;
        EXPECT_EQ(render_act_view(), act);
        EXPECT_EQ(g_memw_chunk[same_chunk], same_stamp) << "frame " << f;
        // The chunks put back count as written.
        EXPECT_EQ(g_memw_chunk[(MEM_CRAM - MEMW_BASE) >> 8], g_memw_seq);
        // Takes back the two changes made by hand, so they do not carry over into the next frame
        // of the loop.
        g_rlive.screen[2].scroll_x -= 0x50000;
        g_rspe.erase_color = 0;
    }
}

// --- The test option -----------------------------------------------------------------------

TEST(InterpShots, ThreeFramesWriteFourPicturesEach) {
    formats_guard g;
    // The process number keeps test runs at the same time apart. Leftovers are removed first,
    // because the file names are later compared as a complete set.
    const std::string dir =
        std::string(::testing::TempDir()) + "interp_shots_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    test_args a;
    gameplay();
    // Four frames ahead, so the scene has a history of frames by the first shot. The nine frames
    // below run past t0 + 2, the last one with files.
    const u32 t0 = platform_frame_count() + 4;
    a.set({"--interp-shots=" + std::to_string(t0) + "," + dir});
    // The reset comes after the option is set, and again after it is cleared, so that the shots do
    // not carry on into later tests.
    r_inbetween_reset_for_test();
    scene_use_platform(1);
    testing::internal::CaptureStderr();
    for (int f = 0; f < 9; f++) {
        write_list({sprite(40 + 3 * f, 70)});
        for (int s = 0; s < 4; s++) scene_scroll(s, 2 * f, f);
        platform_vsync();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    scene_use_platform(0);
    a.set({});
    r_inbetween_reset_for_test();

    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    std::set<std::string> want;
    for (u32 f = t0; f <= t0 + 2; f++)
        for (int i = 1; i <= 4; i++) {
            char n[64];
            // The last number is t in percent: 025, 050, 075 and 100. Three frames of four
            // pictures give twelve names, and a missing or extra file fails the comparison.
            std::snprintf(n, sizeof n, "i%06u_%03d.bmp", f, 25 * i);
            want.insert(n);
        }
    EXPECT_EQ(names, want);
    int w = 0, h = 0;
    render_get_frame(&w, &h);
    // A BMP row of 3-byte dots is padded to a multiple of 4: a width of 5 gives 15 bytes, rounded
    // up to 16. The 54 bytes added below are the file header of 14 and the info header of 40.
    const size_t row = (size_t(w) * 3 + 3) & ~size_t(3);
    char last[64];
    std::snprintf(last, sizeof last, "/i%06u_100.bmp", t0 + 2);
    EXPECT_EQ(std::filesystem::file_size(dir + last), 54 + row * size_t(h));
    size_t ticks = 0, timings = 0;
    // Counts occurrences by searching again one character past each hit; one tick line and one
    // timing line are expected for each of the three frames.
    for (size_t p = 0; (p = err.find("interp-shots: tick", p)) != std::string::npos; p++) ticks++;
    for (size_t p = 0; (p = err.find("render_frame_at(0.5) took", p)) != std::string::npos; p++)
        timings++;
    EXPECT_EQ(ticks, 3u) << err;
    EXPECT_EQ(timings, 3u) << err;
    EXPECT_NE(err.find("interpolation on"), std::string::npos) << err;
    std::filesystem::remove_all(dir);
}

TEST(InterpShots, AMalformedValueIsReportedAndIgnored) {
    formats_guard g;
    test_args a;
    // Has neither a frame number nor a comma and directory. It is set before gameplay(), which
    // contains the reset.
    a.set({"--interp-shots=shots"});
    gameplay();
    testing::internal::CaptureStderr();
    scene_blank();
    scene_blank();
    const std::string err = testing::internal::GetCapturedStderr();
    a.set({});
    r_inbetween_reset_for_test();
    // The message must quote the value as given, so that the user can see which option was
    // ignored.
    EXPECT_NE(err.find("interp-shots: \"shots\""), std::string::npos) << err;
}

} // namespace
