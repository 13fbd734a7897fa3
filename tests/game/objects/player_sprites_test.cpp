// The hero's sprite group: placement on and off screen, the shield ring alternating with the
// body, the exit beam, the dash after-images, the shadow in the group and the single end
// link; the shadow and its place-holder in the effect pass; and the older pieces writer.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "game/world/sprite_table.h"
#include "host/regs.h"
#include "host/settings.h"
#include "host/xlat.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/world_kit.h"
#include "tests/support/test_util.h"
#include "video/spe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Builds the hero's sprites into the sprite table in memory and compares the entries with lists
// worked out by hand. The fixture lays down a small frame table, fixes the camera and points the
// table's write position at entry 6; a test then changes record fields or globals, calls a builder
// and reads back what was appended through written(). The older writer is checked through the
// command list it appends to. The last test runs the kit's hero through whole frames twice and
// compares a hash of the drawn data frame by frame.
constexpr u32 WRITE_CELL = 0x060A809Cu;
constexpr u32 COUNT_WORD = 0x06097996u;
constexpr u32 ART = 0x00240000u;         // the frame table
constexpr u32 RECORD = ART + 0x1000u;    // the one frame's data
constexpr u32 RING_SHIFTS = 0x00241000u; // {u, v} of table 198
constexpr u16 FRAME = 8;
constexpr u16 CAM_X = 1000, CAM_Y = 500;
constexpr u16 ATTR = 0x4100;

// An entry takes eight bytes in the table: y at 0, size at 2, link at 3, attribute at 4 and x at
// 6. The defaulted comparison lets a whole list be checked with one EXPECT_EQ.
struct entry {
    u16 y;
    u8 size, link;
    u16 attr, x;
    bool operator==(const entry &) const = default;
};
// GoogleTest finds this by its name and argument type and uses it to print a failed comparison.
// The two bytes go through int because a stream would print them as characters.
void PrintTo(const entry &e, std::ostream *os) {
    *os << std::hex << "{y " << e.y << " size " << int(e.size) << " link " << int(e.link)
        << " attr " << e.attr << " x " << e.x << "}";
}
// The write position is the end of the list, so entries appended by mistake show up too. The start
// is counted in entries of eight bytes.
std::vector<entry> written(u32 from = 0) {
    std::vector<entry> v;
    for (u32 a = GT_sprite_table.addr + 8 * from; a < reg_l(WRITE_CELL); a += 8)
        v.push_back({mem_r16(a), mem_r8(a + 2), mem_r8(a + 3), mem_r16(a + 4), mem_r16(a + 6)});
    return v;
}
// Takes an int so that sums and negative values can be passed; the cast keeps the low 16 bits, so
// -1 is stored as 0xFFFF.
void w16(u32 f, int v) {
    mem_w16(GT_player_rec.addr + f, static_cast<u16>(v));
}

// The frame's two pieces, and the body they make from the sprite position (x, y).
void write_frame(u32 record, u16 last_piece) {
    // The record opens with the index of the last piece, so 1 means two pieces. A piece is six
    // bytes: the x step, the x step when mirrored, a 16-bit y step, the size and the tile step.
    mem_w16(record, last_piece);
    const u8 p[2][6] = {{4, 0xFC, 0, 2, 0x05, 3}, {8, 0xF8, 0, 16, 0x0F, 7}};
    for (u32 k = 0; k < 2; k++)
        for (u32 b = 0; b < 6; b++) mem_w8(record + 2 + 6 * k + b, p[k][b]);
}
// Positions add up from piece to piece but tiles do not: y is +2 and then +2 +16 = +18, x is +4
// and then +4 +8 = +12, while the tiles are attr + 3 and attr + 7. With 0x0800 set, the pieces'
// second bytes are used, -4 and -8.
std::vector<entry> body(u16 x, u16 y, u16 attr = ATTR) {
    const bool m = attr & 0x0800;
    return {{static_cast<u16>(y + 2), 0x05, 0, static_cast<u16>(attr + 3),
             static_cast<u16>(m ? x - 4 : x + 4)},
            {static_cast<u16>(y + 18), 0x0F, 0, static_cast<u16>(attr + 7),
             static_cast<u16>(m ? x - 12 : x + 12)}};
}
// The ring's four entries with base attribute a from (x, line y0).
std::vector<entry> ring(u16 x, u16 y0, u16 a = 0x5EC0) {
    // One image serves all four quarters, flipped sideways by 0x0800 and upside down by 0x1000.
    // The base already has both bits set, so XOR clears them: 0x5EC0 ^ 0x1800 is 0x46C0.
    const u16 up = static_cast<u16>(y0 - 24), left = static_cast<u16>(x - 24);
    return {{y0, 0x0A, 0, a, x},
            {up, 0x0A, 0, static_cast<u16>(a ^ 0x1000), x},
            {up, 0x0A, 0, static_cast<u16>(a ^ 0x1800), left},
            {y0, 0x0A, 0, static_cast<u16>(a ^ 0x0800), left}};
}
std::vector<entry> cat(std::vector<entry> a, const std::vector<entry> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Only the last entry of a group carries the end link, so this goes around the finished list,
// after every cat(). An empty list is returned as it is, since back() needs an element.
std::vector<entry> ended(std::vector<entry> v) {
    if (!v.empty()) v.back().link = 0xFF;
    return v;
}

// Tests with several cases call SetUp() again for each one, because a build moves the write
// position and can change the record and the globals.
class PlayerSprites : public ::testing::Test {
  protected:
    void SetUp() override {
        wk_reset(1);
        port_calls_reset_for_test();
        settings_rec rec;
        settings_defaults(&rec);
        settings_set_live_for_test(&rec);
        mem_w32(0x060896E4u, 0x00000800u);
        mem_w32(0x06089C7Cu, RING_SHIFTS);
        gv_wr(GV_player_art_ptr, ART);
        // The table holds offsets from ART, not addresses, and FRAME_LATCHED is a byte offset into
        // it, so 8 picks the third long. Offset 816 leads to the same record for the table 198
        // cases.
        mem_w32(ART + FRAME, RECORD - ART);
        mem_w32(ART + 816, RECORD - ART);
        write_frame(RECORD, 1);
        wk_camera(CAM_X, CAM_Y);
        place(100, 80);
        w16(PLAYER_REC_SPRITE_ATTR, ATTR);
        w16(PLAYER_REC_FRAME_LATCHED, FRAME);
        w16(PLAYER_REC_FLOOR_Z, 0);
        // Entry 6 is at byte 48, the value the record's sprite word must hold after a build.
        reg_set_l(WRITE_CELL, GT_sprite_table.addr + 8 * 6);
    }
    // Answers set for port calls would otherwise carry over into the next test.
    void TearDown() override { port_calls_reset_for_test(); }
    // Takes a position relative to the camera. Entries come out 128 higher on both axes, so (100,
    // 80) is drawn from (228, 208).
    static void place(int x, int y) {
        w16(PLAYER_REC_SCREEN_X, CAM_X + x);
        w16(PLAYER_REC_SCREEN_Y, CAM_Y + y);
    }
};

// In view means -40 to 360 across, widened by the extra on both sides, and -40 to 288 down.
// Outside that the group is still written, but at x -40 - 2e: 88 in the table for e = 0 and 48 for
// e = 20. The y is kept even when it was y that went out.
TEST_F(PlayerSprites, TheGroupIsPlacedOnOrOffScreen) {
    struct edge {
        int x, y, e;
        bool in_place;
    };
    const edge cases[] = {
        {100, 80, 0, true},   {-40, 80, 0, true},  {-41, 80, 0, false},  {360, 80, 0, true},
        {361, 80, 0, false},  {100, -40, 0, true}, {100, -41, 0, false}, {100, 288, 0, true},
        {100, 289, 0, false}, {-60, 80, 20, true}, {-61, 80, 20, false}, {380, 80, 20, true},
        {381, 80, 20, false},
    };
    for (const edge &c : cases) {
        SetUp();
        port_calls_set_answer_for_test("port_wide_extra", c.e);
        place(c.x, c.y);
        G_Player_BuildSprites(0);
        const u16 x = static_cast<u16>((c.in_place ? c.x : -40 - 2 * c.e) + 128);
        EXPECT_EQ(written(6), ended(body(x, static_cast<u16>(c.y + 128))))
            << c.x << "," << c.y << " e " << c.e;
        EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_SPRITE_WORD), 48u);
    }
    SetUp();
    // He stands in view at (100, 80), so it is this word alone that moves the group to x 88.
    w16(PLAYER_REC_VISIBILITY, 1);
    G_Player_BuildSprites(0);
    EXPECT_EQ(written(6), ended(body(88, 208)));
}

TEST_F(PlayerSprites, TheFrontPartRingBeamAndBody) {
    struct front_case {
        const char *what;
        std::function<void()> set;
        std::vector<entry> want;
    };
    // The beam is 34 entries: a pair at the bottom, then 16 pairs going up eight lines at a time,
    // from yb - 11 to yb - 131. The halves of a pair differ by 0x0800, the sideways flip. Lines
    // are cut to 16 bits because a beam far above the screen has negative ones.
    const auto beam = [](u16 x, u16 yb) {
        std::vector<entry> v{{static_cast<u16>(yb - 3), 0x0D, 0, 0xEEC4, static_cast<u16>(x - 2)},
                             {static_cast<u16>(yb - 3), 0x0D, 0, 0xE6C4, static_cast<u16>(x - 29)}};
        for (int r = 0; r < 16; r++) {
            const u16 y = static_cast<u16>(yb - 11 - 8 * r);
            v.push_back({y, 0x0C, 0, 0xEEC0, static_cast<u16>(x - 2)});
            v.push_back({y, 0x0C, 0, 0xE6C0, static_cast<u16>(x - 29)});
        }
        return v;
    };
    // The word in GT_act_exit sets the beam's height. At 130 it is 120 lines above the hero's 208,
    // at 115 and 80 level with him, at 50 it is 60 lines below and at 10 it is 465 above. The
    // value is captured by copy because the returned lambda outlives this call.
    const auto exit_at = [](int s) {
        return [s] {
            gv_wr(GV_act_exit_beam, 1);
            mem_w16(gt_at(GT_act_exit, 0), static_cast<u16>(s));
        };
    };
    // Bit 0x8000 of the shield word picks the turn: clear draws the ring, set draws the body.
    // Action 3 draws both on a ring frame, and an animation of -1 draws the body instead of the
    // ring. The action is written here as well, so a case that needs another one must set it
    // afterwards.
    const auto shield = [](u16 s, int anim = 0, int action = 0) {
        return [=] {
            gv_wr(GV_shield, s);
            gv_wr(GV_shield_anim, static_cast<u16>(anim));
            w16(PLAYER_REC_ACTION, action);
        };
    };
    const front_case cases[] = {
        {"no shield: the body", [] {}, body(228, 208)},
        {"shield ring frame: ring only", shield(0x46C0), ring(228, 189)},
        {"its blink frame: body only", shield(0xC6C0), body(228, 208)},
        {"charging the dash: ring and body", shield(0x06C0, 0, 3),
         cat(ring(228, 189), body(228, 208))},
        {"ring not started yet: body", shield(0x46C0, -1), body(228, 208)},
        {"in front: the ring keeps the priority bit",
         [s = shield(0x66C0)] {
             // The hero's 0x8000 bit carries over to the ring, whose base becomes 0xDEC0 instead
             // of 0x5EC0; the shield's 0x2000 bit does not.
             s();
             w16(PLAYER_REC_SPRITE_ATTR, 0xC100);
         },
         ring(228, 189, 0xDEC0)},
        {"table 44: the ring 6 lower",
         [s = shield(0x46C0)] {
             s();
             w16(PLAYER_REC_ANIM_STATE + 8, 44);
         },
         ring(228, 195)},
        {"table 198: the ring moved by the frame's offsets",
         [s = shield(0x46C0)] {
             s();
             w16(PLAYER_REC_ANIM_STATE + 8, 198);
             // The shifts are pairs of words that start at frame offset 816, so this frame reads
             // the first pair, {5, -3}: 228 + 5 = 233 and 189 - 3 = 186.
             w16(PLAYER_REC_FRAME_LATCHED, 816);
             mem_w16(RING_SHIFTS, 5);
             mem_w16(RING_SHIFTS + 2, 0xFFFD);
         },
         ring(233, 186)},
        {"table 198 mirrored: the offset the other way",
         [s = shield(0x46C0)] {
             s();
             w16(PLAYER_REC_ANIM_STATE + 8, 198);
             // One long further on, so the second pair is read, {5, 2}. Mirroring turns only the x
             // shift round: 228 - 5 = 223 and 189 + 2 = 191.
             w16(PLAYER_REC_FRAME_LATCHED, 820);
             // SetUp() fills only offsets 8 and 816, so this frame needs its own entry in the
             // table.
             mem_w32(ART + 820, RECORD - ART);
             mem_w16(RING_SHIFTS + 4, 5);
             mem_w16(RING_SHIFTS + 6, 2);
             w16(PLAYER_REC_SPRITE_ATTR, ATTR | 0x0800);
         },
         ring(223, 191)},
        {"mirrored body", [] { w16(PLAYER_REC_SPRITE_ATTR, ATTR | 0x0800); },
         body(228, 208, ATTR | 0x0800)},
        {"beam coming down", exit_at(130), cat(beam(228, 88), body(228, 208))},
        {"beam at the hero", exit_at(115), cat(beam(228, 208), body(228, 208))},
        {"beam held", exit_at(80), cat(beam(228, 208), body(228, 208))},
        {"beam rising", exit_at(50), cat(beam(228, 268), body(228, 208))},
        {"beam going up fast", exit_at(10), cat(beam(228, 208 - 465), body(228, 208))},
        {"beam before the shield", [s = shield(0x46C0), e = exit_at(115)] { s(), e(); },
         cat(beam(228, 208), body(228, 208))},
    };
    for (const front_case &c : cases) {
        SetUp();
        c.set();
        G_Player_BuildSprites(0);
        EXPECT_EQ(written(6), ended(c.want)) << c.what;
    }
    // The super form keeps the ring away.
    SetUp();
    // This is a ring frame, so without the super form's answer the ring alone would be drawn.
    shield(0x46C0)();
    port_calls_set_answer_for_test("port_rp_super", 1);
    G_Player_BuildSprites(0);
    EXPECT_EQ(written(6), ended(body(228, 208)));
}

// The trail is four entries of x and y, four bytes each, and its index is the byte offset of the
// entry written last. With the index at 4, entry 0 is two frames back and 8 is four; 4 and 12 are
// one and three. The shield's 0x8000 bit chooses between the two pairs, in step with ring and
// body.
TEST_F(PlayerSprites, TheHomingDashLeavesRingsAtOlderPositions) {
    struct trail_case {
        u16 shield;
        std::vector<entry> front;
        u32 older, newer; // trail entries read, two and four frames back (or one and three)
    };
    const trail_case cases[] = {
        {0x66C0, ring(228, 189), 0, 8},
        {0xE6C0, body(228, 208), 4, 12},
    };
    for (const trail_case &c : cases) {
        SetUp();
        gv_wr(GV_shield, c.shield);
        w16(PLAYER_REC_HOMING, 1);
        gv_wr(GV_player_trail_index, 4);
        for (u32 i = 0; i < 16; i += 4) mem_w16(GT_player_trail.addr + i, 0);
        mem_w16(GT_player_trail.addr + c.older, CAM_X + 50);
        mem_w16(GT_player_trail.addr + c.older + 2, CAM_Y + 20);
        mem_w16(GT_player_trail.addr + c.newer, CAM_X + 70);
        mem_w16(GT_player_trail.addr + c.newer + 2, CAM_Y + 30);
        G_Player_BuildSprites(0);
        EXPECT_EQ(written(6), ended(cat(cat(c.front, ring(178, 129)), ring(198, 139))))
            << std::hex << c.shield;
        // The index steps on to 8 and this frame's position goes there. In the first case entry 8
        // is also drawn, so it has to be read before it is overwritten.
        EXPECT_EQ(gv_rd(GV_player_trail_index), 8u);
        EXPECT_EQ(mem_r16(GT_player_trail.addr + 8), CAM_X + 100);
        EXPECT_EQ(mem_r16(GT_player_trail.addr + 10), CAM_Y + 80);
    }
    // An empty trail draws nothing but still takes the position.
    SetUp();
    gv_wr(GV_shield, 0x66C0);
    w16(PLAYER_REC_HOMING, 1);
    // The last entry: 12 + 4 is past the end, so the index must wrap to 0.
    gv_wr(GV_player_trail_index, 12);
    for (u32 i = 0; i < 16; i++) mem_w16(GT_player_trail.addr + 2 * i, 0);
    G_Player_BuildSprites(0);
    EXPECT_EQ(written(6), ended(ring(228, 189)));
    EXPECT_EQ(gv_rd(GV_player_trail_index), 0u);
    EXPECT_EQ(mem_r16(GT_player_trail.addr), CAM_X + 100);

    // Any other shield: the port's trail with homing_always, else none.
    for (int always : {0, 1}) {
        // SetUp() puts the default settings back, so homing_always has to be set after it.
        SetUp();
        settings_rec rec;
        settings_defaults(&rec);
        rec.homing_always = always;
        settings_set_live_for_test(&rec);
        w16(PLAYER_REC_HOMING, 1);
        gv_wr(GV_player_trail_index, 0);
        for (u32 i = 0; i < 16; i++) mem_w16(GT_player_trail.addr + 2 * i, 0);
        // With the index at 0, the entry two frames back lies behind the wrap, at 12.
        mem_w16(GT_player_trail.addr + 12, CAM_X + 50);
        mem_w16(GT_player_trail.addr + 14, CAM_Y + 20);
        G_Player_BuildSprites(0);
        // The port copies the frame (its tiles stepping on) from the entry two frames back.
        const std::vector<entry> copy{{150, 0x05, 0, ATTR + 3, 182},
                                      {166, 0x0F, 0, ATTR + 10, 190}};
        // The copy's tiles add up, 3 and then 3 + 7 = 10, where the body has 3 and 7. With the
        // setting off the index stays at 0 as well.
        EXPECT_EQ(written(6), ended(always ? cat(body(228, 208), copy) : body(228, 208))) << always;
        EXPECT_EQ(gv_rd(GV_player_trail_index), always ? 4u : 0u);
        // The body takes entries 6 and 7, so byte offset 8 * 8 is the copy's first entry.
        EXPECT_EQ(port_sprite_mesh(8 * 8), always ? 0x100 : 0);
    }
}

TEST_F(PlayerSprites, TheShadowEndsTheGroupWhenItBelongsToIt) {
    w16(PLAYER_REC_SHADOW_IN_GROUP, 1);
    mem_w16(GT_player_rec.addr + PLAYER_REC_Z, 10);
    G_Player_BuildSprites(0);
    // The shadow comes last and so takes the end link from the body. Its line is 80 + 120, plus 10
    // for his height over the floor, and its x is 100 + 112.
    EXPECT_EQ(written(6), ended(cat(body(228, 208), {{210, 0x0D, 0, 0x47E4, 212}})));
    // The effect pass then writes the place-holder, counted.
    mem_w16(COUNT_WORD, 20);
    G_Player_BuildShadow_Checked();
    // Body and shadow filled entries 6 to 8, so the place-holder is entry 9. Its link is the new
    // count, 20 + 1.
    EXPECT_EQ(written(9), (std::vector<entry>{{16, 0x00, 21, 0, 16}}));
    EXPECT_EQ(mem_r16(COUNT_WORD), 21u);
}

// Entry 126 is the last one that fits. The cases cut a two-piece frame after its first piece, cut
// all of it, and fill the rest of the table from a huge count; each time the write position must
// stop at the table's end.
TEST_F(PlayerSprites, TheGroupKeepsTheTablesLimit) {
    struct limit_case {
        const char *what;
        u32 at;         // the write position's entry
        u16 last_piece; // the frame's piece count minus one
    };
    const limit_case cases[] = {
        {"one entry left", 126, 1},
        {"the table already full", 127, 1},
        {"a frame of 0x10000 pieces", 6, 0xFFFF},
    };
    for (const limit_case &c : cases) {
        SetUp();
        write_frame(RECORD, c.last_piece);
        reg_set_l(WRITE_CELL, GT_sprite_table.addr + 8 * c.at);
        // A marker just before the table's last entry, to show that a group with no room leaves
        // the entries before it alone.
        mem_w8(GT_sprite_table.addr + 8 * 125 + 3, 0x33);
        const std::string err = test_stderr_of([] { G_Player_BuildSprites(0); });
        EXPECT_EQ(reg_l(WRITE_CELL), SPRITE_TABLE_END) << c.what;
        EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_SPRITE_WORD), 8 * c.at) << c.what;
        for (u32 i = c.at; i < 126; i++)
            ASSERT_EQ(mem_r8(GT_sprite_table.addr + 8 * i + 3), 0) << c.what << i;
        // The end link goes on the last entry that fitted, not on the frame's last piece. A group
        // starting at 127 wrote nothing, so entry 126 keeps its 0.
        EXPECT_EQ(mem_r8(GT_sprite_table.addr + 8 * 126 + 3), c.at == 127 ? 0 : 0xFF) << c.what;
        if (c.at == 127) {
            EXPECT_EQ(mem_r8(GT_sprite_table.addr + 8 * 125 + 3), 0x33) << c.what;
        }
        // The cut pieces are reported, once however many there are.
        const std::string warning = "pieces past the sprite table's end";
        const size_t at = err.find(warning);
        EXPECT_NE(at, std::string::npos) << c.what << err;
        EXPECT_EQ(err.find(warning, at + 1), std::string::npos) << c.what << err;
    }
}

TEST_F(PlayerSprites, TheShadowLiesOnTheFloorInsideTheView) {
    struct shadow_case {
        const char *what;
        int x, y, z, floor, e;
        u16 visibility;
        u16 want_y, want_x;
    };
    // x and y as screen positions relative to the camera; the shadow is 112, 120 further.
    const shadow_case cases[] = {
        {"in view, on the floor", 100, 80, 10, 4, 0, 0, 206, 212},
        {"no floor: off screen, no height", 100, 80, 10, -1, 0, 0, 200, 16},
        {"hidden hero", 100, 80, 10, 4, 0, 1, 206, 16},
        {"left edge out", -16, 80, 0, 0, 0, 0, 200, 16},
        {"left edge in", -15, 80, 0, 0, 0, 0, 200, 97},
        {"left edge with extra", -35, 80, 0, 0, 20, 0, 200, 77},
        {"right edge in", 335, 80, 0, 0, 0, 0, 200, 447},
        {"right edge out", 336, 80, 0, 0, 0, 0, 200, 16},
        {"right edge with extra", 355, 80, 0, 0, 20, 0, 200, 467},
        {"top out", 100, -8, 0, 0, 0, 0, 112, 16},
        {"top in", 100, -7, 0, 0, 0, 0, 113, 212},
        {"bottom in", 100, 231, 0, 0, 0, 0, 351, 212},
        {"bottom out by the height", 100, 221, 20, 9, 0, 0, 352, 16},
    };
    for (const shadow_case &c : cases) {
        SetUp();
        port_calls_set_answer_for_test("port_wide_extra", c.e);
        place(c.x, c.y);
        mem_w16(GT_player_rec.addr + PLAYER_REC_Z, static_cast<u16>(c.z));
        w16(PLAYER_REC_FLOOR_Z, c.floor);
        w16(PLAYER_REC_VISIBILITY, c.visibility);
        // 0xE900 has to give 0xCFE4: 0x8000 and 0x0800 stay, 0x2000 goes and the tile becomes
        // 0x7E4.
        w16(PLAYER_REC_SPRITE_ATTR, 0xC900 | 0x2000);
        mem_w16(COUNT_WORD, 7);
        G_Player_BuildShadow_Checked();
        EXPECT_EQ(written(6), (std::vector<entry>{{c.want_y, 0x0D, 8, 0xCFE4, c.want_x}}))
            << c.what;
        EXPECT_EQ(mem_r16(COUNT_WORD), 8u) << c.what;
        EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_SPRITE_WORD), 0u) << c.what;
    }
}

// The older writer's table: frame index a (the word +146) reads the long at T + 4a - 16.
TEST_F(PlayerSprites, TheOlderPiecesWriterAppendsCommands) {
    struct kor_case {
        const char *what;
        u16 latched;
        u32 slot; // the long's place, T + 4 x min(a, 306) - 16
        s16 last_piece;
        u32 count_before;
        u32 want_new;
    };
    const kor_case cases[] = {
        {"two pieces", 10, 24, 1, 0, 2},      {"past frame 306", 400, 4 * 306 - 16, 1, 5, 2},
        {"no pieces", 10, 24, -1, 0, 0},      {"the list full after one", 10, 24, 1, 510, 1},
        {"the list full", 10, 24, 1, 511, 0}, {"32768 pieces", 10, 24, 0x7FFF, 0, 511},
    };
    constexpr u32 O = 0x100;
    for (const kor_case &c : cases) {
        SetUp();
        const u32 list = GT_spe_cmd_list.addr;
        // The fill makes untouched fields visible: the link and the draw mode must still read
        // 0xCCCC at the end.
        mem_fill(list, 0xCC, 512 * 32);
        w16(PLAYER_REC_FRAME_LATCHED, c.latched);
        // The long's top byte is filled to show that it plays no part in the offset.
        mem_w32(ART + c.slot, 0xAB000000u | O);
        mem_w16(ART + O - 16, static_cast<u16>(c.last_piece));
        mem_w16(ART + O - 20, 4);
        // The offset counts once for the header and twice for the pieces: the last index is at ART
        // + 0xF0, the first piece at ART + 0x1F6. The 4 is the word stored at O - 20.
        const u32 pieces = ART + 2 * O - 14 + 4;
        const u8 p[2][6] = {{3, 0x77, 0, 5, 0x05, 2}, {0xFF, 0x77, 0xFF, 0xFE, 0x0E, 0xFF}};
        for (u32 k = 0; k < 2; k++)
            for (u32 b = 0; b < 6; b++) mem_w8(pieces + 6 * k + b, p[k][b]);
        gv_wr(GV_spe_cmd_count, c.count_before);
        xlat_call(0x0603378Cu);
        EXPECT_EQ(gv_rd(GV_spe_cmd_count), c.count_before + c.want_new) << c.what;
        // The huge frame runs on past the two pieces laid down here, so only its count is checked.
        if (c.want_new == 0 || c.last_piece > 1) continue;
        const u32 cmd = list + 32 * c.count_before;
        // Size 0x05 is 2 by 2 cells, 16 x 16 dots or 0x0210; 0x0E is 4 by 3, 32 x 24 or 0x0418.
        // Here the tiles add up too, eight units each: 0x5400 + 2 * 8 = 0x5410, then one back to
        // 0x5408. The steps -1 and -2 take the second piece from (51, 85) to (50, 83).
        const u16 want[2][6] = {{0, 1, 0x5410, 0x0210, 51, 85}, {0, 1, 0x5408, 0x0418, 50, 83}};
        for (u32 k = 0; k < c.want_new; k++) {
            const u32 a = cmd + 32 * k;
            const u16 got[6] = {mem_r16(a + SPE_OFF_CTRL), mem_r16(a + SPE_OFF_COLR),
                                mem_r16(a + SPE_OFF_SRCA), mem_r16(a + SPE_OFF_SIZE),
                                mem_r16(a + SPE_OFF_XA),   mem_r16(a + SPE_OFF_YA)};
            for (u32 w = 0; w < 6; w++) EXPECT_EQ(got[w], want[k][w]) << c.what << k << w;
            EXPECT_EQ(mem_r16(a + SPE_OFF_LINK), 0xCCCC) << c.what;
            EXPECT_EQ(mem_r16(a + SPE_OFF_PMOD), 0xCCCC) << c.what;
        }
    }
}

// --- The kit hero run through the act frames ----------------------------------------------

// What a frame of the run showed.
struct hero_frame {
    u16 latched, wanted, attr;
    bool art_ok;   // the buffer holds the latched frame's art
    bool group_ok; // the group: the latched frame's pieces, or the ring on its frames
    bool shadow;   // the effect pass drew his shadow
    u64 hash;      // the chain, the commands and the art buffer
};

// Running and turning: right, up, left, down, right-and-up, then letting go with a shield
// whose ring and the hero take turns.
std::vector<hero_frame> run_hero(void) {
    wk_player(400, 400, 0);
    wk_map_fill(0x0400);
    wk_hero();
    // The low four bits are the directions, clear while held: bit 0 up, 1 down, 2 left, 3 right.
    // The legs add up to the 300 frames the test asks for.
    const struct {
        u8 pad;
        int frames;
    } legs[] = {{0x77, 70}, {0x7E, 50}, {0x7B, 50}, {0x7D, 50}, {0x76, 40}, {0x7F, 40}};
    std::vector<hero_frame> out;
    for (const auto &leg : legs) {
        for (int f = 0; f < leg.frames; f++) {
            // Only the last leg holds no direction, so its pad value also serves to switch the
            // shield on. Its even frames show the ring.
            const bool shielded = leg.pad == 0x7F;
            const bool ring_frame = shielded && f % 2 == 0;
            if (shielded) gv_wr(GV_shield, ring_frame ? 0x46C0 : 0xC6C0);
            const u32 p = GT_player_rec.addr;
            // Read before the frame runs, so the camera puts his position from the frame before at
            // (160, 112).
            const s16 sx = mem_rs16(p + PLAYER_REC_SCREEN_X),
                      sy = mem_rs16(p + PLAYER_REC_SCREEN_Y);
            wk_camera(static_cast<u16>(sx - 160), static_cast<u16>(sy - 112));
            wk_run(1, leg.pad, {});
            hero_frame h{};
            h.latched = mem_r16(p + PLAYER_REC_FRAME_LATCHED);
            h.wanted = mem_r16(p + PLAYER_REC_FRAME_WANTED);
            h.attr = mem_r16(p + PLAYER_REC_SPRITE_ATTR);
            const std::vector<u16> art = wk_hero_art(h.latched / 4);
            // The latched value is a byte offset into a table of longs, so it must be a multiple
            // of 4, and a quarter of it is the frame's number. The comparison below ends at the
            // first word that differs.
            h.art_ok = h.latched % 4 == 0 && h.latched / 4 < WK_HERO_FRAME_COUNT;
            for (u32 i = 0; h.art_ok && i < art.size(); i++)
                h.art_ok = mem_r16(WK_HERO_BUFFER + 2 * i) == art[i];
            const std::vector<wk_piece> pieces = wk_hero_pieces(h.latched / 4);
            const u32 first = GT_sprite_table.addr + mem_r16(p + PLAYER_REC_SPRITE_WORD);
            h.group_ok = true;
            // Just one of the two loops runs in a frame. The ring is known by its size and tile,
            // with flips, palette and priority masked off; the body is compared with the whole
            // attribute.
            for (u32 k = 0; ring_frame && k < 4; k++) {
                const u32 e = first + 8 * k;
                h.group_ok =
                    h.group_ok && mem_r8(e + 2) == 0x0A && (mem_r16(e + 4) & 0x07FF) == 0x6C0;
            }
            for (u32 k = 0; !ring_frame && k < pieces.size(); k++) {
                const u32 e = first + 8 * k;
                h.group_ok = h.group_ok && mem_r8(e + 2) == pieces[k].cells &&
                             mem_r16(e + 4) == static_cast<u16>(h.attr + pieces[k].tile_step);
            }
            // Along the chain the links make from entry 0.
            for (u32 i = mem_r8(GT_sprite_table.addr + 3), n = 0; i != 0 && i < 127 && n < 127;
                 n++) {
                // The walk ends at link 0 or at 127 and above, the end link 0xFF included. The
                // step count ends it too if the links ever form a loop.
                const u32 e = GT_sprite_table.addr + 8 * i;
                h.shadow =
                    h.shadow || (mem_r8(e + 2) == 0x0D && (mem_r16(e + 4) & 0x07FF) == 0x7E4);
                i = mem_r8(e + 3);
            }
            // The chain's commands are appended after the first two, which the hash leaves out by
            // starting 64 bytes in. The count therefore has to be set before the two passes.
            gv_wr(GV_spe_cmd_count, 2);
            G_Kor_SpriteChainToSpe(0);
            G_Kor_SpriteChainToSpe(1);
            G_Spe_EndCommandList();
            u64 hash = TU_FNV64_SEED;
            hash = tu_fnv_mem(hash, GT_sprite_chain.addr, GT_sprite_chain.count * 2);
            hash = tu_fnv_mem(hash, GT_spe_cmd_list.addr + 64, 32 * (gv_rd(GV_spe_cmd_count) - 2));
            h.hash = tu_fnv_mem(hash, WK_HERO_BUFFER, 0x600);
            out.push_back(h);
        }
    }
    return out;
}

TEST(PlayerSpritesRun, TheKitHeroRunsTurnsAndIsDrawnFromHisLatchedFrame) {
    const std::vector<hero_frame> first = run_hero();
    const std::vector<hero_frame> second = run_hero();
    // The loop below indexes both runs by the first one's length, so a wrong length has to stop
    // the test here.
    ASSERT_EQ(first.size(), 300u);
    ASSERT_EQ(second.size(), 300u);
    u32 changes = 0, mirrored = 0;
    std::vector<bool> seen(WK_HERO_FRAME_COUNT);
    for (u32 f = 0; f < first.size(); f++) {
        const hero_frame &h = first[f];
        EXPECT_EQ(h.hash, second[f].hash) << f;
        // Each change of frame was queued and latched, its art unpacked into the buffer.
        EXPECT_TRUE(h.art_ok) << f << " frame offset " << h.latched;
        EXPECT_TRUE(h.group_ok) << f << " frame offset " << h.latched;
        EXPECT_TRUE(h.shadow) << f;
        if (f > 0 && h.latched != first[f - 1].latched) changes++;
        if (h.latched / 4 < WK_HERO_FRAME_COUNT) seen[h.latched / 4] = true;
        mirrored += (h.attr & 0x0800) != 0;
    }
    // A hero stuck in one frame could pass the checks made on each frame, so the run must also
    // show changes, at least six different frames and both facings.
    EXPECT_GT(changes, 20u);
    EXPECT_GE(std::count(seen.begin(), seen.end(), true), 6);
    // Facing both ways over the run.
    EXPECT_GT(mirrored, 20u);
    EXPECT_LT(mirrored, 280u);
    // The last frame's chain, commands and art, as recorded.
    EXPECT_EQ(first.back().hash, 0x1d0051491c85491dull) << std::hex << first.back().hash;
}

} // namespace
