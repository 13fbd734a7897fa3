// Tests of the sprite-chip command walk: control flow and limits, clips and origin, the drawing
// context and what each command hands to its drawing path, budgets, copies and state walks.
#include "tests/video/spe_test_util.h"

#include "host/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// One entry of a test list: a command and the byte offset in SPE VRAM where it is stored. Offsets
// need not follow each other, so a list can keep its subroutines apart from its main line.
struct placed {
    u32 off;
    spe_cmd c;
};

// A command that does nothing when executed: a sprite of width 0.
spe_cmd nop(u16 jump = 0, u16 link = 0) {
    // The control word holds the jump mode alone, which leaves command code 0, a normal sprite.
    // spe_make zeroes the rest, and that gives the width of 0.
    spe_cmd c = spe_make(jump);
    // The link field counts units of 8 bytes, so callers pass a byte offset divided by 8: 0x200 is
    // written as 0x40.
    c.link = link;
    return c;
}

// Builds the command that sets the local origin. The walk reads x and y as 13-bit signed fields,
// so a negative origin is passed as its low bits: 0x1FF6 stands for -10. The optional jump mode is
// combined with the command code in the control word.
spe_cmd local_coord(u16 x, u16 y, u16 jump = 0) {
    spe_cmd c = spe_make(static_cast<u16>(SPE_LOCAL_COORD | jump));
    c.xa = x;
    c.ya = y;
    return c;
}

// The walk keeps its state, logs, counters and warning flags in globals, so each test starts from
// a full reset. Tests that loop over a table call spe_test_reset again for each case, because
// SetUp runs only once per test.
class SpeWalk : public ::testing::Test {
  protected:
    void SetUp() override { spe_test_reset(); }
    // Stores each command at its own offset and adds no end command; a list that should end
    // normally has to bring its own.
    void place(const std::vector<placed> &list) {
        for (const placed &p : list) spe_put_cmd(p.off, p.c);
    }
};

// Runs small lists without a budget and checks where the walk stops and what it counted. The last
// local origin that was set shows which branch was taken, since each local_coord in a list carries
// a different x.
TEST_F(SpeWalk, ControlFlowAndLimits) {
    struct flow_case {
        const char *name;
        std::vector<placed> list;
        u32 start;
        // run counts executed commands and visited counts commands the walk passed over, skipped
        // ones included. next is the offset at which the walk stopped: with an end command at 64,
        // next stays 64 and the end command is in neither count.
        u32 run, visited, next;
        int local_x; // the last local origin set, to tell which commands ran
    };
    const u16 J = SPE_CTRL_JUMP, C = SPE_CTRL_CALL, R = SPE_CTRL_RETURN, S = SPE_CTRL_SKIP;
    // Two cases traced. Nested call: 0 calls 0x100 and stores return offset 32; 0x100 calls 0x200
    // without replacing it; the return at 0x200 goes to 32; the return there is outside a call, so
    // it just moves on to 64, which sets origin 3, and the list ends at 96 after 5 commands. Low
    // link bits: link 3 is byte 0x18, which rounds down to slot 0, so the command jumps to itself
    // until the limit of 65536.
    const flow_case cases[] = {
        {"end first", {{0, spe_make(SPE_CTRL_END)}}, 0, 0, 0, 0, 0},
        {"two then end",
         {{0, nop()}, {32, local_coord(7, 0)}, {64, spe_make(0x8000)}},
         0,
         2,
         2,
         64,
         7},
        {"skip obeys its jump",
         {{0,
           [&] {
               // Skip and jump are set together. The origin 1 must not be taken, yet the link to
               // 0x100 must be followed, so the command at 32 is never reached. The result is run
               // 0 and visited 1.
               spe_cmd c = local_coord(1, 0, static_cast<u16>(S | J));
               c.link = 0x100 / 8;
               return c;
           }()},
          {32, local_coord(2, 0)},
          {64, spe_make(0x8000)},
          {0x100, spe_make(0x8000)}},
         0,
         0,
         1,
         0x100,
         0},
        {"jump link drops its low bits",
         {{0, nop(J, 0x0003)}, {32, spe_make(0x8000)}},
         0,
         65536,
         65536,
         0,
         0},
        {"call and return",
         {{0, nop(C, 0x200 / 8)},
          {32, local_coord(5, 0)},
          {64, spe_make(0x8000)},
          {0x200, local_coord(9, 0)},
          {0x220, nop(R)}},
         0,
         4,
         4,
         64,
         5},
        {"call inside a call keeps the first return",
         {{0, nop(C, 0x100 / 8)},
          {32, nop(R)},
          {64, local_coord(3, 0)},
          {96, spe_make(0x8000)},
          {0x100, nop(C, 0x200 / 8)},
          {0x120, local_coord(99, 0)},
          {0x200, nop(R)}},
         0,
         5,
         5,
         96,
         3},
        {"invalid code runs but is not visited",
         {{0, nop()}, {32, spe_make(12)}, {64, local_coord(4, 0)}},
         0,
         2,
         1,
         32,
         0},
        {"skipped invalid code is not examined",
         {{0, spe_make(static_cast<u16>(S | 15))}, {32, local_coord(6, 0)}, {64, spe_make(0x8000)}},
         0,
         1,
         2,
         64,
         6},
        {"last slot with jump mode next ends the list",
         {{0, nop(J, 0xFFFF)}, {0x7FFE0, local_coord(8, 0)}},
         0,
         2,
         1,
         0x80000,
         8},
        {"return outside a call at the last slot wraps to 0",
         {{0x7FFE0, local_coord(1, 0, R)}, {0, spe_make(0x8000)}},
         0x7FFE0,
         1,
         1,
         0,
         1},
        {"a list that jumps to itself is cut",
         {{0x40, nop(J, 0x40 / 8)}},
         0x40,
         65536,
         65536,
         0x40,
         0},
        {"zero-height sprite counts as run",
         {{0, spe_sprite(0, 0, 0x1000, 16, 0, 0, 0)}, {32, spe_make(0x8000)}},
         0,
         1,
         1,
         32,
         0},
    };
    guarded_fb g;
    // One capture covers the whole table. The reset in each case re-arms the warnings, so the text
    // collected here holds those of every case.
    testing::internal::CaptureStderr();
    for (const flow_case &fc : cases) {
        SCOPED_TRACE(fc.name);
        spe_test_reset();
        place(fc.list);
        spe_walk w;
        r_spe_walk_start(&w);
        // Starting a record puts next at 0, so a different start offset has to be set after
        // r_spe_walk_start.
        w.next = fc.start;
        // A budget of -1 means no limit, so one call must finish the list and return 1, also when
        // the list is cut by the loop limit or by an invalid code.
        EXPECT_EQ(r_spe_walk_draw(&w, g.fb(), nullptr, 0, -1), 1);
        EXPECT_EQ(w.done, 1u);
        EXPECT_EQ(w.run, fc.run);
        EXPECT_EQ(w.visited, fc.visited);
        EXPECT_EQ(w.next, fc.next);
        EXPECT_EQ(w.in_call, 0u);
        EXPECT_EQ(render_spe_last_command_count(), static_cast<int>(fc.run));
        EXPECT_EQ(w.state.local_x, fc.local_x);
    }
    std::string err = testing::internal::GetCapturedStderr();
    // This comes from the case with code 12 in the second slot: the message gives the control word
    // and the byte offset of the command, 32 or 0x20.
    EXPECT_NE(err.find("SPE: invalid command 0x000c at 0x00020: list stopped"), std::string::npos);
    // The frame number is read from the platform at run time, because the count at this point
    // depends on what ran before this test.
    const std::string loops = "SPE: command list loops (65536 commands, frame " +
                              std::to_string(platform_frame_count()) + "): stopped";
    EXPECT_NE(err.find(loops), std::string::npos);
    EXPECT_TRUE(g.guard_intact());
}

// The command at 0 jumps to itself, so each draw runs up to the limit. Nothing re-arms the
// warnings between the draws, so the text may appear only once in the captured output.
TEST_F(SpeWalk, LoopWarningOncePerRun) {
    spe_put_cmd(0, nop(SPE_CTRL_JUMP, 0));
    guarded_fb g;
    testing::internal::CaptureStderr();
    EXPECT_EQ(r_spe_draw(g.fb()), 65536);
    EXPECT_EQ(r_spe_draw(g.fb()), 65536);
    // A record already past the limit stops at once, again without a second warning.
    spe_walk w;
    r_spe_walk_start(&w);
    // The limit is tested against the count kept in the record, not against the commands of this
    // call. With 70000 already visited, the walk reports done and runs nothing, even with a budget
    // of 5 left.
    w.visited = 70000;
    EXPECT_EQ(r_spe_walk_draw(&w, g.fb(), nullptr, 0, 5), 1);
    EXPECT_EQ(w.run, 0u);
    std::string err = testing::internal::GetCapturedStderr();
    size_t first = err.find("command list loops");
    ASSERT_NE(first, std::string::npos);
    // The search starts one character after the first hit, so a result of npos proves there is no
    // second warning.
    EXPECT_EQ(err.find("command list loops", first + 1), std::string::npos);
}

// The loop warning names the frame it happened in, as the platform counts frames.
TEST_F(SpeWalk, LoopWarningNamesTheFrame) {
    platform_set_modes_for_test(1, 0);
    spe_put_cmd(0, nop(SPE_CTRL_JUMP, 0));
    guarded_fb g;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        // Three frames pass in each round, so the second round expects a different number from the
        // first, and a frame number kept from an earlier warning would fail.
        for (int i = 0; i < 3; i++) platform_vsync();
        const u32 frame = platform_frame_count();
        // A count of 0 could not be told apart from a frame number that was never filled in.
        ASSERT_NE(frame, 0u);
        // The loop warning is printed once until it is re-armed. Without this reset the second
        // round would capture no text.
        v3d_warn_reset();
        testing::internal::CaptureStderr();
        EXPECT_EQ(r_spe_draw(g.fb()), 65536);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("(65536 commands, frame " + std::to_string(frame) + "): stopped"),
                  std::string::npos)
            << err;
    }
    EXPECT_TRUE(g.guard_intact());
}

// A budget of 0 must return 0, meaning not finished, before the first command is read. The record
// then stays as r_spe_walk_start left it.
TEST_F(SpeWalk, ZeroBudgetLooksAtNothing) {
    spe_put_cmd(0, spe_make(12)); // would warn and count as run if it were read
    spe_walk w;
    r_spe_walk_start(&w);
    guarded_fb g;
    testing::internal::CaptureStderr();
    EXPECT_EQ(r_spe_walk_draw(&w, g.fb(), nullptr, 0, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(w.run, 0u);
    EXPECT_EQ(w.visited, 0u);
    EXPECT_EQ(w.done, 0u);
    EXPECT_EQ(w.next, 0u);
}

// Runs one state-setting command per case through r_spe_walk_state, which walks the list without a
// framebuffer, and compares the whole resulting state.
TEST_F(SpeWalk, ClipAndOriginCommands) {
    struct clip_case {
        const char *name;
        spe_cmd c;
        // The values are in field order: sys_x2, sys_y2, user_x1, user_y1, user_x2, user_y2,
        // local_x, local_y, command_count. The last is 1 in each case, as one command runs before
        // the end.
        spe_walk_state want;
    };
    // Sets only the fields that the clip and origin commands read. A system clip takes its corner
    // from xc and yc and ignores xa and ya, which is why the first case fills those with other
    // values.
    auto cmd = [](u16 code, u16 xa, u16 ya, u16 xc, u16 yc, u16 grda) {
        spe_cmd c = spe_make(code);
        c.xa = xa, c.ya = ya, c.xc = xc, c.yc = yc, c.grda = grda;
        return c;
    };
    // Worked masks: without the mark, a user clip keeps 10 bits of x and 9 of y, so 0xFFF0 becomes
    // 0x3F0 = 1008 and 0xFE10 becomes 16. With grda exactly 0x5744 the same 0xFFF0 is read as -16;
    // 0x5745 falls back to the masks. Origins keep 13 bits with bit 12 as the sign: 0x1000 is
    // -4096, and 0xE001 drops its upper bits and gives 1.
    const clip_case cases[] = {
        {"system clip masks to 10 and 9 bits",
         cmd(9, 0x123, 0x45, 0x0400, 0x3FF, 0),
         {0, 511, 0, 0, 319, 223, 0, 0, 1}},
        {"system clip", cmd(9, 0, 0, 351, 239, 0), {351, 239, 0, 0, 319, 223, 0, 0, 1}},
        {"user clip masks",
         cmd(8, 0xFFF0, 0xFE10, 0x1234, 0x0F00, 0),
         {319, 223, 1008, 16, 0x234, 0x100, 0, 0, 1}},
        {"user clip with the WD mark is signed 16-bit",
         cmd(11, 0xFFF0, 0x8000, 0x1234, 0x7FFF, 0x5744),
         {319, 223, -16, -32768, 0x1234, 0x7FFF, 0, 0, 1}},
        {"user clip with half a mark",
         cmd(8, 0xFFF0, 0, 10, 10, 0x5745),
         {319, 223, 1008, 0, 10, 10, 0, 0, 1}},
        {"local coordinates are 13-bit signed",
         cmd(10, 0x1000, 0xE001, 0, 0, 0),
         {319, 223, 0, 0, 319, 223, -4096, 1, 1}},
        {"local coordinates at the top",
         cmd(10, 0x0FFF, 0x1FFF, 0, 0, 0),
         {319, 223, 0, 0, 319, 223, 4095, -1, 1}},
    };
    for (const clip_case &cc : cases) {
        SCOPED_TRACE(cc.name);
        spe_test_reset();
        spe_put_cmd(0, cc.c);
        spe_put_end(32);
        r_spe_walk_state(nullptr, 0);
        int size = 0;
        const spe_walk_state *st = r_spe_state(&size);
        // The state is nine 32-bit fields without padding, 36 bytes, which is what makes the
        // memcmp below exact. r_spe_set_state expects this same size.
        EXPECT_EQ(size, 36);
        EXPECT_EQ(std::memcmp(st, &cc.want, sizeof cc.want), 0)
            << st->sys_x2 << " " << st->sys_y2 << " " << st->user_x1 << " " << st->user_y1 << " "
            << st->user_x2 << " " << st->user_y2 << " " << st->local_x << " " << st->local_y;
    }
}

// The origin set by one list stays in force for the next one, and only r_spe_reset or a restored
// copy changes it between lists.
TEST_F(SpeWalk, StateCarriesFromListToList) {
    spe_put_cmd(0, local_coord(10, 20));
    spe_put_end(32);
    guarded_fb g;
    r_spe_draw(g.fb());
    // The next list starts from the origin the last one left.
    spe_cmd c = spe_make(2);
    c.size = 0x0101;
    c.xa = 1;
    c.ya = 2;
    spe_put_cmd(0, c);
    r_spe_draw(g.fb());
    // r_spe_quad_calls returns the number of logged quads and points q at the log. The first list
    // drew none, so entry 0 belongs to the second list: 10 + 1 = 11 and 20 + 2 = 22.
    const spe_quad_call *q;
    ASSERT_EQ(r_spe_quad_calls(&q), 1);
    EXPECT_EQ(q[0].x[0], 11);
    EXPECT_EQ(q[0].y[0], 22);

    // Kept copies of the state restore it; a wrong size is ignored.
    int size;
    spe_walk_state saved = *r_spe_state(&size);
    r_spe_reset();
    // One byte short of the real size: the call must leave the state as the reset made it, rather
    // than copy part of it.
    r_spe_set_state(&saved, 35);
    EXPECT_EQ(r_spe_state(nullptr)->local_x, 0);
    r_spe_set_state(&saved, 36);
    EXPECT_EQ(r_spe_state(nullptr)->local_x, 10);
}

// Checks the clip rectangle and mode flags that the walk works out from the state, the sprite's
// pmod and the horizontal offset, as they arrive at r_spe_draw_quad.
TEST_F(SpeWalk, DrawingContext) {
    struct ctx_case {
        const char *name;
        spe_walk_state st;
        u16 pmod;
        int xoff;
        int fb8;
        spe_draw want; // fb is not compared
    };
    const spe_walk_state base = {319, 223, 10, 20, 200, 100, 0, 0, 0};
    // Both clips reach past the framebuffer here, to show which results are clamped and which keep
    // their full range.
    const spe_walk_state wide = {1000, 511, -50, -5, 2000, 600, 0, 0, 0};
    // The offset moves the user clip once but widens the system clip twice: with 4, user x 10 to
    // 200 becomes 14 to 204, and system 319 becomes 327. The clip rectangle is clamped to the
    // framebuffer, the span limits are not: a user clip of -50 to 2000 gives clip 0 to 511 and
    // span -50 to 2000. With clip-outside, the main rectangle stays the system clip and the user
    // clip goes into the four fields after the flag.
    const ctx_case cases[] = {
        {"system clip only",
         base,
         0,
         0,
         0,
         {nullptr, 0, 0, 319, 223, 0, 0, 0, 0, 0, 0, 319, 0, 0, 0, 0}},
        {"system clip widened twice by the offset",
         base,
         0,
         32,
         0,
         {nullptr, 0, 0, 383, 223, 0, 0, 0, 0, 0, 0, 383, 0, 0, 0, 0}},
        {"clamped to 512 columns and 512 rows",
         wide,
         0,
         0,
         0,
         {nullptr, 0, 0, 511, 511, 0, 0, 0, 0, 0, 0, 1000, 0, 0, 0, 0}},
        {"8-bit framebuffer is 1024 wide",
         wide,
         0,
         0,
         1,
         {nullptr, 0, 0, 1000, 511, 0, 0, 0, 0, 0, 0, 1000, 0, 0, 0, 1}},
        {"user clip inside",
         base,
         SPE_PMOD_USER_CLIP,
         4,
         0,
         {nullptr, 14, 20, 204, 100, 0, 0, 0, 0, 0, 14, 204, 0, 0, 0, 0}},
        {"user clip inside beyond the edges",
         wide,
         SPE_PMOD_USER_CLIP,
         0,
         0,
         {nullptr, 0, 0, 511, 511, 0, 0, 0, 0, 0, -50, 2000, 0, 0, 0, 0}},
        {"clip outside keeps the system clip",
         base,
         SPE_PMOD_USER_CLIP | SPE_PMOD_CLIP_OUTSIDE,
         4,
         0,
         {nullptr, 0, 0, 327, 223, 1, 14, 20, 204, 100, 0, 327, 0, 0, 0, 0}},
        {"clip-outside bit alone does nothing",
         base,
         SPE_PMOD_CLIP_OUTSIDE,
         0,
         0,
         {nullptr, 0, 0, 319, 223, 0, 0, 0, 0, 0, 0, 319, 0, 0, 0, 0}},
        {"mesh, MSB-on, colour calculation",
         base,
         SPE_PMOD_MESH | SPE_PMOD_MSB_ON | 3,
         0,
         0,
         {nullptr, 0, 0, 319, 223, 0, 0, 0, 0, 0, 0, 319, 1, 1, 3, 0}},
    };
    for (const ctx_case &cc : cases) {
        SCOPED_TRACE(cc.name);
        spe_test_reset();
        g_rspe.fb8 = static_cast<u8>(cc.fb8);
        // The state has to be set before the draw, because the walk starts from the current state,
        // and after spe_test_reset, which would overwrite it.
        r_spe_set_state(&cc.st, 36);
        spe_cmd c = spe_make(3); // a distorted sprite goes to r_spe_draw_quad with its context
        c.pmod = cc.pmod;
        c.size = 0x0101;
        spe_put_cmd(0, c);
        spe_put_end(32);
        guarded_fb g;
        r_spe_draw_ex(g.fb(), nullptr, cc.xoff, nullptr, nullptr);
        const spe_quad_call *q;
        ASSERT_EQ(r_spe_quad_calls(&q), 1);
        spe_draw got = q[0].ctx;
        EXPECT_EQ(got.fb, g.fb());
        // The framebuffer address differs in each run. It is checked on its own above and then
        // cleared, and the comparison below starts at clip_x1 and covers the 15 fields that follow
        // fb.
        got.fb = nullptr;
        EXPECT_EQ(std::memcmp(&got.clip_x1, &cc.want.clip_x1, 15 * sizeof(s32)), 0)
            << got.clip_x1 << "," << got.clip_y1 << "," << got.clip_x2 << "," << got.clip_y2
            << " out " << got.clip_outside << " span " << got.span_x1 << "," << got.span_x2;
    }
}

// Checks the four corners A, B, C, D that each sprite type hands to the quad path, along with
// flips, colour and gouraud values.
TEST_F(SpeWalk, SpriteCornersAndQuadArguments) {
    struct corner_case {
        const char *name;
        spe_cmd c;
        s32 x[4], y[4];
    };
    // Builds a scaled sprite with its anchor at (100, 50). xb and yb hold the displayed size, and
    // C at (140, 90) counts only for zoom 0. The low two bits of the zoom code place x (1 left, 2
    // centre, 3 right) and the upper two place y in the same way.
    auto scaled = [](u16 zoom, u16 w, u16 h) {
        spe_cmd c = spe_make(static_cast<u16>(1 | (zoom << 8) | SPE_CTRL_HFLIP));
        c.size = 0x0208;
        c.xa = 100, c.ya = 50, c.xb = w, c.yb = h, c.xc = 140, c.yc = 90;
        return c;
    };
    auto distorted = [] {
        spe_cmd c = spe_make(static_cast<u16>(2 | SPE_CTRL_VFLIP));
        c.size = 0x0110;
        // Negative vertices as 13-bit fields: 0x1FFB is -5 and 0x1FFF is -1.
        c.xa = 1, c.ya = 2, c.xb = 30, c.yb = 4, c.xc = 0x1FFB, c.yc = 60, c.xd = 7, c.yd = 0x1FFF;
        return c;
    };
    // A normal sprite has no corner fields, so its quad comes from position and size, with the
    // last dot included: 16 wide at x 20 ends at 35, and 4 high at y 30 ends at 33.
    auto shaded_normal = [] {
        spe_cmd c = spe_sprite(SPE_PMOD_GOURAUD, 0, 0x1000, 16, 4, 20, 30);
        c.grda = 0x2000 / 8;
        return c;
    };
    // A zoomed size is added as it stands, without taking off 1: 100 with width 21 ends at 121.
    // For a centre anchor half the size is subtracted first, rounded toward zero: width 0x1FEB is
    // -21, half of it is -10, so x starts at 110 and ends at 110 - 21 = 89. In the same way height
    // -11 gives 55 and 44.
    const corner_case cases[] = {
        {"no zoom point: A and C are opposite corners",
         scaled(0, 9, 9),
         {100, 140, 140, 100},
         {50, 50, 90, 90}},
        {"zoom top-left", scaled(0x5, 21, 11), {100, 121, 121, 100}, {50, 50, 61, 61}},
        {"zoom centre rounds toward zero",
         scaled(0xA, 0x1FEB, 0x1FF5),
         {110, 89, 89, 110},
         {55, 55, 44, 44}},
        {"zoom centre of an even width", scaled(0x6, 20, 11), {90, 110, 110, 90}, {50, 50, 61, 61}},
        {"zoom bottom-right", scaled(0xF, 21, 11), {79, 100, 100, 79}, {39, 39, 50, 50}},
        {"zoom right edge, top", scaled(0x3, 20, 10), {80, 100, 100, 80}, {50, 50, 60, 60}},
        {"distorted takes the four vertices", distorted(), {1, 30, -5, 7}, {2, 4, 60, -1}},
        {"shaded normal sprite becomes a quad",
         shaded_normal(),
         {20, 35, 35, 20},
         {30, 30, 33, 33}},
    };
    for (const corner_case &cc : cases) {
        SCOPED_TRACE(cc.name);
        spe_test_reset();
        spe_put_cmd(0, cc.c);
        spe_put_end(32);
        // The gouraud table of the shaded case: white, red, green and blue for corners A to D. The
        // other cases do not set the gouraud bit and must report shaded 0 in spite of it.
        spe_vram_w16(0x2000, 0x7FFF);
        spe_vram_w16(0x2002, 0x001F);
        spe_vram_w16(0x2004, 0x03E0);
        spe_vram_w16(0x2006, 0x7C00);
        guarded_fb g;
        r_spe_draw(g.fb());
        const spe_quad_call *q;
        ASSERT_EQ(r_spe_quad_calls(&q), 1);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(q[0].x[i], cc.x[i]) << "corner " << i;
            EXPECT_EQ(q[0].y[i], cc.y[i]) << "corner " << i;
        }
        EXPECT_EQ(q[0].textured, 1);
        // The command's colour word reaches a textured quad through its texture record, so the
        // flat colour stays 0.
        EXPECT_EQ(q[0].colour, 0);
        EXPECT_EQ(q[0].hflip, (cc.c.ctrl & SPE_CTRL_HFLIP) ? 1 : 0);
        EXPECT_EQ(q[0].vflip, (cc.c.ctrl & SPE_CTRL_VFLIP) ? 1 : 0);
        EXPECT_EQ(q[0].pmod, cc.c.pmod);
        if (cc.c.pmod & SPE_PMOD_GOURAUD) {
            ASSERT_EQ(q[0].shaded, 1);
            // Three channels per corner in the order red, green, blue, with red in the low five
            // bits of the table word: 0x001F becomes 31, 0, 0.
            const s32 want[12] = {31, 31, 31, 31, 0, 0, 0, 31, 0, 0, 0, 31};
            EXPECT_EQ(std::memcmp(q[0].g.rgb, want, sizeof want), 0);
        } else {
            EXPECT_EQ(q[0].shaded, 0);
        }
    }
}

// Checks how the command words become the texture description. The entry is compared as a whole,
// so a field left unset would show up as well.
TEST_F(SpeWalk, TextureRecord) {
    struct tex_case {
        u16 pmod, colr, srca, size;
        spe_tex want;
    };
    // srca and colr both count 8-byte units, but the lookup address is also rounded down to 32
    // bytes: colr 0x1235 gives 0x91A8 and then 0x91A0. The size word holds width / 8 in six bits
    // and height in the low byte, so 0x3FFF is 504 x 255 and 0xC101 loses its top two bits to give
    // 8 x 1. The texture modes 6 and 7 are treated as 5.
    const tex_case cases[] = {
        {0x0000, 0x1235, 0x0010, 0x0208, {0x80, 16, 8, 0, 0x1235, 0x91A0, 0, 0, nullptr}},
        {0x0008, 0x0003, 0xFFFF, 0x3FFF, {0x7FFF8, 504, 255, 1, 3, 0, 0, 0, nullptr}},
        {0x0008, 0x0007, 0x0001, 0x0101, {8, 8, 1, 1, 7, 0x20, 0, 0, nullptr}},
        {0x00F0, 0xFFFF, 0x0002, 0xC101, {16, 8, 1, 5, 0xFFFF, 0x7FFE0, 1, 1, nullptr}},
        {0x0038, 0x0000, 0x0002, 0x0101, {16, 8, 1, 5, 0, 0, 0, 0, nullptr}},
        {0x0020, 0x8000, 0x0002, 0x0101, {16, 8, 1, 4, 0x8000, 0x40000, 0, 0, nullptr}},
    };
    for (const tex_case &tc : cases) {
        spe_test_reset();
        spe_cmd c = spe_make(2);
        c.pmod = tc.pmod, c.colr = tc.colr, c.srca = tc.srca, c.size = tc.size;
        spe_put_cmd(0, c);
        spe_put_end(32);
        guarded_fb g;
        r_spe_draw(g.fb());
        const spe_quad_call *q;
        ASSERT_EQ(r_spe_quad_calls(&q), 1);
        // Its texels are read from the image the list is drawn from.
        spe_tex want = tc.want;
        want.vr = r_spe_live_vram();
        EXPECT_EQ(std::memcmp(&q[0].tex, &want, sizeof want), 0)
            << "pmod " << tc.pmod << " size " << tc.size << ": addr " << q[0].tex.addr << " w "
            << q[0].tex.width << " h " << q[0].tex.height << " mode " << q[0].tex.mode << " lut "
            << q[0].tex.lut;
    }
}

TEST_F(SpeWalk, SpriteWithoutSizeDrawsNothing) {
    spe_cmd a = spe_make(1);
    a.size = 0x3F00; // width 504, height 0
    spe_cmd b = spe_make(2);
    b.size = 0x00FF; // width 0
    spe_put_cmd(0, a);
    spe_put_cmd(32, b);
    spe_put_end(64);
    guarded_fb g;
    // Both sprites count as run commands although they reach no drawing path: either dimension
    // being 0 is enough to drop a sprite.
    EXPECT_EQ(r_spe_draw(g.fb()), 2);
    // A null pointer asks for the count alone.
    EXPECT_EQ(r_spe_quad_calls(nullptr), 0);
}

// Checks that a vertex is the sum of four parts: its own coordinate, the local origin, the
// horizontal offset and the shift of its command slot.
TEST_F(SpeWalk, PolygonAndOffsets) {
    spe_cmd c = spe_make(4);
    c.pmod = 0x1804;
    c.colr = 0x8421;
    c.xa = 1, c.ya = 2, c.xb = 3, c.yb = 4, c.xc = 5, c.yc = 6, c.xd = 7, c.yd = 8;
    c.grda = 0x300 / 8;
    spe_put_cmd(0, local_coord(100, 0x1FF6));
    spe_put_cmd(32, c);
    spe_put_end(64);
    // One entry per 32-byte slot of VRAM, 0x80000 / 32 = 16384, indexed by the command's offset /
    // 32. Being static, the arrays start as zeros and take no stack space.
    static s16 sx[16384], sy[16384];
    sx[1] = -3;
    sy[1] = 40;
    sx[0] = 1000; // the local-coordinate command at offset 0 has no vertices to move
    guarded_fb g;
    r_spe_draw_ex(g.fb(), nullptr, 8, sx, sy);
    const spe_quad_call *q;
    ASSERT_EQ(r_spe_quad_calls(&q), 1);
    // For A: x = 1 + 100 + 8 - 3 = 106 and y = 2 - 10 + 40 = 32. The offset of 8 applies to x
    // only.
    const s32 wx[4] = {106, 108, 110, 112}, wy[4] = {32, 34, 36, 38};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(q[0].x[i], wx[i]);
        EXPECT_EQ(q[0].y[i], wy[i]);
    }
    EXPECT_EQ(q[0].textured, 0);
    EXPECT_EQ(q[0].hflip, 0);
    EXPECT_EQ(q[0].vflip, 0);
    EXPECT_EQ(q[0].colour, 0x8421);
    EXPECT_EQ(q[0].shaded, 1);
    EXPECT_EQ(q[0].pmod, 0x1804);
    EXPECT_EQ(r_spe_state(nullptr)->local_x, 100); // offsets do not move the origin
}

// A polyline is drawn as the edges A-B, B-C, C-D and D-A, each logged as one line with the gouraud
// colours of its two ends. A plain line uses only A and B.
TEST_F(SpeWalk, LinesAndPolylines) {
    // A polyline whose edge C-D lies wholly left of the clip; its other edges are drawn.
    spe_cmd pl = spe_make(5);
    pl.pmod = SPE_PMOD_GOURAUD;
    pl.colr = 0x1234;
    pl.xa = 10, pl.ya = 10, pl.xb = 40, pl.yb = 15, pl.xc = 0x1FF0, pl.yc = 30, pl.xd = 0x1FFE,
    pl.yd = 12;
    pl.grda = 0x400 / 8;
    spe_vram_w16(0x400, 0x0001); // A: red 1
    spe_vram_w16(0x402, 0x0040); // B: green 2
    spe_vram_w16(0x404, 0x0C00); // C: blue 3
    spe_vram_w16(0x406, 0x0004); // D: red 4
    spe_cmd ln = spe_make(6);
    ln.colr = 0x8001;
    // C and D have no meaning for a line; the 999 values would show up in the log or the work
    // count if they were used.
    ln.xa = 5, ln.ya = 100, ln.xb = 2, ln.yb = 120, ln.xc = 999, ln.yc = 999;
    spe_put_cmd(0, pl);
    spe_put_cmd(32, ln);
    spe_put_end(64);
    guarded_fb g;
    // The work counter runs on across draws, so the test measures the difference from here.
    const u32 w0 = g_spe_chip.work;
    r_spe_draw(g.fb());
    const spe_line_call *l;
    // Three polyline edges and one line. C-D runs from x -16 to -2, so it is dropped before it is
    // logged and adds no work.
    ASSERT_EQ(r_spe_line_calls(&l), 4);
    struct edge {
        s32 x0, y0, x1, y1;
        s32 g0[3], g1[3];
    };
    // The closing edge runs from D to A, not from A to D, so its start colour is D's red 4 and its
    // end colour is A's red 1.
    const edge want[3] = {
        {10, 10, 40, 15, {1, 0, 0}, {0, 2, 0}},
        {40, 15, -16, 30, {0, 2, 0}, {0, 0, 3}},
        {-2, 12, 10, 10, {4, 0, 0}, {1, 0, 0}},
    };
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(l[i].x0, want[i].x0);
        EXPECT_EQ(l[i].y0, want[i].y0);
        EXPECT_EQ(l[i].x1, want[i].x1);
        EXPECT_EQ(l[i].y1, want[i].y1);
        EXPECT_EQ(std::memcmp(l[i].line.g0, want[i].g0, sizeof want[i].g0), 0);
        EXPECT_EQ(std::memcmp(l[i].line.g1, want[i].g1, sizeof want[i].g1), 0);
        EXPECT_EQ(l[i].line.gouraud, 1);
        EXPECT_EQ(l[i].line.color, 0x1234);
        EXPECT_EQ(l[i].textured, 0);
        EXPECT_EQ(l[i].line.ctab, nullptr);
        // These fields have to be 0 for lines without a texture; combining them with OR checks
        // them all at once.
        EXPECT_EQ(l[i].line.row | l[i].line.flip | l[i].line.even_texels | l[i].line.preclip |
                      l[i].line.antialias,
                  0);
    }
    EXPECT_EQ(l[3].x0, 5);
    EXPECT_EQ(l[3].y1, 120);
    EXPECT_EQ(l[3].line.gouraud, 0);
    EXPECT_EQ(l[3].line.color, 0x8001);
    // Work: 31 + 57 + 13 for the polyline's drawn edges, 21 for the line.
    EXPECT_EQ(g_spe_chip.work - w0, 31u + 57u + 13u + 21u);
}

// A random list of sprites (fast and generic), clips, origins and control flow over random
// textures; every command lies before 0x4000 and every texture after it.
u32 random_list(spe_rng &r, int n) {
    // Filling up to 0x40000 covers any sprite texture chosen below: the highest start is 0x33FF8
    // and the largest sprite, 64 x 40 at two bytes per dot, needs 0x1400 bytes.
    for (u32 off = 0x4000; off < 0x40000; off += 2) spe_vram_w16(off, static_cast<u16>(r.next()));
    u32 off = 0;
    for (int i = 0; i < n && off < 0x3F00; i++, off += 32) {
        spe_cmd c;
        // One draw decides the type: 70% sprites, 8% system clips, 8% user clips, 6% origins and
        // 8% lines.
        const u32 k = r.below(100);
        if (k < 70) {
            const int w = 8 * r.range(1, 8), h = r.range(1, 40);
            // The gouraud bit is removed, so a sprite from this list is never shaded.
            u16 pmod = static_cast<u16>(r.next() & 0x87FB & ~SPE_PMOD_GOURAUD);
            if (r.chance(50)) pmod &= ~0x8303; // often a fast-path sprite
            c = spe_sprite(pmod, static_cast<u16>(r.next()), 0x4000 + 8 * r.below(0x6000), w, h,
                           r.range(-60, 560), r.range(-60, 300), static_cast<u16>(r.next() & 0x30));
        } else if (k < 78) {
            c = spe_make(9);
            c.xc = static_cast<u16>(r.range(0, 700));
            c.yc = static_cast<u16>(r.range(0, 511));
        } else if (k < 86) {
            c = spe_make(8);
            c.xa = static_cast<u16>(r.range(0, 300));
            c.ya = static_cast<u16>(r.range(0, 200));
            c.xc = static_cast<u16>(r.range(0, 600));
            c.yc = static_cast<u16>(r.range(0, 400));
        } else if (k < 92) {
            c = local_coord(static_cast<u16>(r.range(-40, 40)), static_cast<u16>(r.range(-40, 40)));
        } else {
            c = spe_make(6);
            c.xa = static_cast<u16>(r.range(-10, 600));
            c.xb = static_cast<u16>(r.range(-10, 600));
            c.ya = static_cast<u16>(r.range(-10, 300));
            c.yb = static_cast<u16>(r.range(-10, 300));
        }
        spe_put_cmd(off, c);
    }
    spe_put_end(off);
    // Returns the offset of the end command, so a caller can overwrite it with further commands
    // and put a new end behind them.
    return off;
}

// Compares what a line takes from its command and gouraud table: colour, gouraud flag and end
// colours. Coordinates and the ctab pointer are not part of the comparison.
bool same_line(const spe_line &a, const spe_line &b) {
    return a.color == b.color && a.gouraud == b.gouraud &&
           std::memcmp(a.g0, b.g0, sizeof a.g0) == 0 && std::memcmp(a.g1, b.g1, sizeof a.g1) == 0;
}

// A list drawn in pieces must give the same dots, counters, state and lines as the same list drawn
// in one call.
TEST_F(SpeWalk, BudgetSplitDrawsAsWholeWalk) {
    // The generator is shared by all rounds, so a failing round can only be repeated by running
    // the rounds before it too.
    spe_rng r(11);
    const int rounds = 12 * spe_corpus_scale();
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE(round);
        spe_test_reset();
        random_list(r, 20 + r.below(200));
        // Both walks have to begin with the same state, so the reset here matches the one before
        // the split walk.
        r_spe_reset();
        guarded_fb whole(0), split(0);
        spe_walk a;
        r_spe_walk_start(&a);
        const u32 w0 = g_spe_chip.work;
        ASSERT_EQ(r_spe_walk_draw(&a, whole.fb(), nullptr, 6, -1), 1);
        const u32 total = g_spe_chip.work - w0;
        // Copied by value, because the resets below overwrite the global state it is read from.
        const spe_walk_state after = *r_spe_state(nullptr);
        const int lines = r_spe_line_calls(nullptr);

        r_spe_reset();
        r_spe_line_log_clear();
        spe_walk b;
        r_spe_walk_start(&b);
        // From 1 to 3000 units of work. With very small budgets the walk can stop after a single
        // command.
        const s32 budget = 1 + static_cast<s32>(r.below(3000));
        int pieces = 0;
        // A return of 0 means commands are left and the record holds the place to go on from. The
        // assertion inside puts an upper bound on the loop, so a walk that makes no progress fails
        // instead of hanging.
        while (!r_spe_walk_draw(&b, split.fb(), nullptr, 6, budget)) {
            ASSERT_LT(++pieces, 100000);
            // Another list walked in between must not disturb this record's state.
            r_spe_reset();
        }
        EXPECT_TRUE(whole.same_dots(split));
        EXPECT_EQ(b.run, a.run);
        EXPECT_EQ(b.visited, a.visited);
        EXPECT_EQ(b.next, a.next);
        EXPECT_EQ(b.work, a.work);
        EXPECT_EQ(a.work, total);
        EXPECT_EQ(std::memcmp(&b.state, &after, sizeof after), 0);
        EXPECT_EQ(r_spe_line_calls(nullptr), lines);
        // A list whose work fits the budget may finish in one call, so a split is demanded only
        // when the total is more than twice the budget.
        if (total > static_cast<u32>(budget) * 2) {
            EXPECT_GT(pieces, 0);
        }
    }
}

// The budget is checked between commands, so a call can go past it by the rest of its last command
// but never leaves a sprite half drawn.
TEST_F(SpeWalk, BudgetStopsAtCommandBoundary) {
    // Each 16 x 16 replace sprite is 256 work; a budget of 300 stops after the second whole.
    for (int i = 0; i < 4; i++)
        spe_put_cmd(32 * i, spe_sprite(0x00C0 | 0x28, 0, 0x1000, 16, 16, 20 * i, 0));
    spe_put_end(128);
    spe_walk w;
    r_spe_walk_start(&w);
    guarded_fb g;
    EXPECT_EQ(r_spe_walk_draw(&w, g.fb(), nullptr, 0, 300), 0);
    EXPECT_EQ(w.run, 2u);
    EXPECT_EQ(w.next, 64u);
    // After the first sprite 256 is still below 300, so the second one runs and brings the work to
    // 512.
    EXPECT_EQ(w.work, 512u);
    EXPECT_EQ(g.at(35, 15), 0);     // the second sprite is drawn (its texels are 0, drawn)
    EXPECT_EQ(g.at(40, 0), 0x5A5A); // the third is not
    // The third and fourth sprites use up this call's budget, so it returns 0 although only the
    // end command is left. The next call reads that end and returns 1.
    EXPECT_EQ(r_spe_walk_draw(&w, g.fb(), nullptr, 0, 300), 0);
    EXPECT_EQ(w.run, 4u);
    EXPECT_EQ(r_spe_walk_draw(&w, g.fb(), nullptr, 0, 300), 1);
    // The count is that of the whole record, not of the last call, which ran no command.
    EXPECT_EQ(render_spe_last_command_count(), 4);
}

// r_spe_walk_copy follows a list and copies the parts of VRAM it reads into a buffer. Drawing from
// that buffer must then match drawing from live VRAM.
TEST_F(SpeWalk, CopyWalkCollectsWhatTheListReads) {
    spe_rng r(23);
    const int rounds = 10 * spe_corpus_scale();
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE(round);
        spe_test_reset();
        const u32 end = random_list(r, 10 + r.below(150));
        // Shaded lines and mode-1 sprites read gouraud and lookup tables too.
        spe_cmd ln = spe_make(6);
        ln.pmod = SPE_PMOD_GOURAUD;
        ln.grda = static_cast<u16>((0x40000 + 8 * r.below(0x1000)) / 8);
        // Overwrites the end command that random_list stored there; a new end follows the two
        // added commands.
        spe_put_cmd(end, ln);
        spe_put_cmd(end + 32, spe_sprite(0x0008, static_cast<u16>(0x8000 | r.below(0x1000)), 0x8000,
                                         16, 4, 3, 3));
        spe_put_end(end + 64);
        r_spe_reset();
        spe_walk start;
        r_spe_walk_start(&start);
        const spe_walk_state st0 = *r_spe_state(nullptr);
        // The buffer starts as zeros, so a texel that is not 0 in VRAM and was missed by the copy
        // would draw differently.
        std::vector<u8> copy(SPE_VRAM_SIZE, 0);
        const u32 w0 = g_spe_chip.work;
        r_spe_walk_copy(&start, nullptr, copy.data(), 0);
        // Collecting is not drawing: it must neither add to the work counter nor change the global
        // state.
        EXPECT_EQ(g_spe_chip.work, w0);
        EXPECT_EQ(std::memcmp(r_spe_state(nullptr), &st0, sizeof st0), 0);

        guarded_fb from_vram(0x1111), from_copy(0x1111);
        // Both draws start from copies of the same record, since a walk moves its record forward.
        spe_walk a = start, b = start;
        r_spe_line_log_clear();
        r_spe_walk_draw(&a, from_vram.fb(), nullptr, 0, -1);
        const spe_line_call *la;
        const int na = r_spe_line_calls(&la);
        // The log holds at most SPE_CALL_LOG entries while the returned count can be higher, so
        // the size is limited here. The entries are copied out because the second walk uses the
        // same log.
        std::vector<spe_line_call> lines_a(la, la + (na < SPE_CALL_LOG ? na : SPE_CALL_LOG));
        // Puts back the global state that the first draw changed, so both draws begin alike.
        r_spe_set_state(&st0, 36);
        r_spe_line_log_clear();
        r_spe_walk_draw(&b, from_copy.fb(), copy.data(), 0, -1);
        const spe_line_call *lb;
        ASSERT_EQ(r_spe_line_calls(&lb), na);
        for (size_t i = 0; i < lines_a.size(); i++)
            EXPECT_TRUE(same_line(lines_a[i].line, lb[i].line));
        EXPECT_TRUE(from_vram.same_dots(from_copy));
        EXPECT_EQ(a.run, b.run);
        EXPECT_EQ(a.work, b.work);
    }
}

// A redraw paints the whole list into a framebuffer again but must leave the record, the global
// state and the work counter as they were.
TEST_F(SpeWalk, RedrawLeavesRecordStateAndWork) {
    spe_put_cmd(0, local_coord(3, 4));
    spe_put_cmd(32, spe_sprite(0x00E8, 0, 0x1000, 8, 2, 10, 10));
    spe_put_end(64);
    spe_walk w;
    r_spe_walk_start(&w);
    const spe_walk before = w;
    const spe_walk_state st = *r_spe_state(nullptr);
    const u32 w0 = g_spe_chip.work;
    guarded_fb g(0x7777);
    EXPECT_EQ(r_spe_walk_redraw(&w, g.fb(), nullptr, 0), 0);
    EXPECT_EQ(std::memcmp(&w, &before, sizeof w), 0);
    EXPECT_EQ(std::memcmp(r_spe_state(nullptr), &st, sizeof st), 0);
    EXPECT_EQ(g_spe_chip.work, w0);
    // The origin (3, 4) plus the position (10, 10) puts the first dot at (13, 14).
    EXPECT_EQ(g.at(13, 14), 0); // the sprite was drawn at the list's origin
    EXPECT_EQ(g.at(12, 14), 0x7777);
}

// r_spe_walk_state can reuse its last result when its inputs have not changed. The test edits the
// command behind the cache's back and reads from local_x whether a walk really took place.
TEST_F(SpeWalk, StateWalkCacheOnLiveVram) {
    spe_put_cmd(0, local_coord(5, 6));
    spe_put_end(32);
    r_spe_walk_state(nullptr, 0);
    EXPECT_EQ(r_spe_state(nullptr)->local_x, 5);
    EXPECT_EQ(r_spe_state(nullptr)->command_count, 1);

    // A change of VRAM that no write generation saw: the walk still runs again while the
    // generation has not passed the stamp of the last change...
    u8 *raw = const_cast<u8 *>(mem_rptr(MEM_SPE_VRAM + SPE_OFF_XA, 2));
    raw[1] = 9;
    r_spe_reset();
    r_spe_walk_state(nullptr, 0);
    EXPECT_EQ(r_spe_state(nullptr)->local_x, 9);
    // ...and once it has, unchanged inputs give the cached state without a walk.
    raw[1] = 10;
    // The starting state is an input of the cache as well, so the same reset comes before each
    // walk that should find equal inputs.
    r_spe_reset();
    r_spe_walk_state(nullptr, 0);
    EXPECT_EQ(r_spe_state(nullptr)->local_x, 9);
    EXPECT_EQ(r_spe_state(nullptr)->command_count, 1);

    // Each input of the cache makes the walk run again.
    struct change {
        const char *name;
        void (*apply)();
        int xoff;
    };
    // The first entry changes the offset from 0 to 2, and the later ones stay at 2, so that the
    // offset is not what sets off their walks.
    const change changes[] = {
        {"offset", [] {}, 2},
        {"display state", [] { g_rspe.erase_color ^= 1; }, 2},
        {"noted write elsewhere in VRAM", [] { spe_vram_w16(0x1000, 0x4321); }, 2},
        {"starting state", [] { r_spe_state(nullptr)->sys_x2 = 100; }, 2},
    };
    u8 v = 20;
    for (const change &c : changes) {
        SCOPED_TRACE(c.name);
        // A new x each time, starting at 21, so a cached result from an earlier step cannot equal
        // the expected value.
        raw[1] = ++v;
        r_spe_reset();
        // Applied after the reset, because the last entry edits the state that the reset would
        // otherwise restore.
        c.apply();
        r_spe_walk_state(nullptr, c.xoff);
        EXPECT_EQ(r_spe_state(nullptr)->local_x, v);
    }

    // Another image is walked every time and leaves the cache alone.
    std::vector<u8> img(SPE_VRAM_SIZE, 0);
    spe_cmd lc = local_coord(77, 0);
    spe_cmd_store(img.data(), &lc);
    be16_store(img.data() + 32, 0x8000);
    r_spe_walk_state(img.data(), 0);
    EXPECT_EQ(r_spe_state(nullptr)->local_x, 77);
}

// r_spe_draw_alt takes offsets below a limit from a buffer and the rest from live VRAM. Its result
// says whether the walk reached its end; it is not a command count, as the empty live list below
// also gives 1.
TEST_F(SpeWalk, AlternativeSourceForCommands) {
    // The live list is empty; the list in the buffer draws a sprite whose texture is above
    // the limit.
    spe_put_end(0);
    std::vector<u8> alt(0x100, 0);
    spe_cmd c = spe_sprite(0x00E8, 0, 0x2000, 8, 1, 4, 4);
    spe_cmd_store(alt.data(), &c);
    be16_store(alt.data() + 32, 0x8000);
    spe_vram_w16(0x2000, 0x8421);
    guarded_fb g(0);
    // The limit 0x40 covers the sprite and the end command behind it. The texture at 0x2000 lies
    // above it and comes from live VRAM.
    EXPECT_EQ(r_spe_draw_alt(g.fb(), alt.data(), 0x40), 1);
    EXPECT_EQ(g.at(4, 4), 0x8421);
    // The limit must not stay set after the draw, or later walks would go on reading from the
    // buffer.
    EXPECT_EQ(g_spe_walk.alt_lim, 0u);

    // A length below one command means no alternative at all.
    g.clear(0);
    // 0x1F is one byte less than a command, so the live list is walked. It holds only an end
    // command, and nothing is drawn.
    EXPECT_EQ(r_spe_draw_alt(g.fb(), alt.data(), 0x1F), 1);
    EXPECT_EQ(g.at(4, 4), 0);

    // A texture below the limit stops the walk there, even for a sprite outside the clip.
    spe_cmd low = spe_sprite(0x00E8, 0, 0x20, 8, 1, 900, 4);
    spe_cmd_store(alt.data(), &low);
    spe_cmd_store(alt.data() + 32, &c);
    be16_store(alt.data() + 64, 0x8000);
    g.clear(0);
    EXPECT_EQ(r_spe_draw_alt(g.fb(), alt.data(), 0x100), 0);
    EXPECT_EQ(g.at(4, 4), 0);
    // The refused sprite itself counts as run; the one after it, which would have drawn at (4, 4),
    // is not reached.
    EXPECT_EQ(render_spe_last_command_count(), 1);

    // A mode-1 lookup table below the limit is refused as well.
    spe_cmd lut = spe_sprite(0x0008, 0x40 / 8, 0x2000, 8, 1, 4, 4);
    spe_cmd_store(alt.data(), &lut);
    be16_store(alt.data() + 32, 0x8000);
    EXPECT_EQ(r_spe_draw_alt(g.fb(), alt.data(), 0x100), 0);
}

TEST_F(SpeWalk, AlphaPassesDrawInsideTheirBoxes) {
    spe_put_cmd(0, spe_sprite(0x00E8, 0, 0x1000, 64, 64, 0, 0));
    spe_put_end(32);
    for (u32 i = 0; i < 64 * 64; i++) spe_vram_w16(0x1000 + 2 * i, 0x8001);
    guarded_fb g(0);
    r_spe_fb_track(g.fb());
    // Fills the display area with the erase colour 0x8000 after tracking was switched on, so the
    // row spans start out empty.
    r_spe_erase(g.fb(), 0);

    // The scan pass draws nothing and leaves the spans alone.
    g_spe_alpha.pass = 1;
    r_spe_draw(g.fb());
    EXPECT_EQ(g.at(10, 10), 0x8000);
    fb_spans sp;
    r_spe_fb_spans(&sp, g.fb());
    // A last column of -1 marks a row in which nothing was drawn since the erase.
    EXPECT_EQ(sp.last[10], -1);

    // The alternative passes draw only inside the boxes.
    const alpha_box boxes[2] = {{2, 3, 5, 6}, {60, 0, 70, 1}};
    g_spe_alpha.ab = boxes;
    g_spe_alpha.ab_n = 2;
    // The rectangle around both boxes, which has to be kept in step with the list.
    g_spe_alpha.ab_all = {2, 0, 70, 6};
    g_spe_alpha.pass = 3;
    r_spe_draw(g.fb());
    int drawn = 0;
    for (int y = 0; y < 70; y++)
        for (int x = 0; x < 80; x++) drawn += g.at(x, y) == 0x8001;
    // Box edges are included: 2 to 5 by 3 to 6 gives 16 dots. The second box reaches x 70 but the
    // sprite ends at 63, so 60 to 63 by 0 to 1 gives 8.
    EXPECT_EQ(drawn, 16 + 8);
    EXPECT_EQ(g.at(2, 3), 0x8001);
    EXPECT_EQ(g.at(63, 1), 0x8001);
    EXPECT_EQ(g.at(64, 1), 0x8000);
    g_spe_alpha.pass = 0;
}

// Feeds random bytes to the walk, the erase, the copy and the state walk. The result has no
// expected picture; the checks are that the walk ends within its limit and that the guard band
// stays unchanged.
TEST_F(SpeWalk, RandomBytesAsCommandList) {
    spe_rng r(5);
    const int rounds = 60 * spe_corpus_scale();
    guarded_fb g(0);
    r_spe_fb_track(g.fb());
    int long_lists = 0;
    g_spe_tune.raster_log_only = 1; // random corners make quads of billions of dots
    testing::internal::CaptureStderr();
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE(round);
        std::vector<u8> bytes(SPE_VRAM_SIZE);
        for (u8 &b : bytes) b = static_cast<u8>(r.next());
        // Kind 0 leaves the bytes fully random. Half of all control words then have the end bit
        // set, so such lists are mostly short.
        const int kind = round % 3;
        if (kind > 0) {
            // Mostly running lists: no end bit, valid codes, small sprites.
            for (u32 off = 0; off < SPE_VRAM_SIZE; off += 32) {
                // Byte 0 holds the end bit. In byte 1, codes 12 to 15 lose bit 3 and become 4 to
                // 7. Byte 10 is the high byte of the size, which limits the width to 24, and kind
                // 2 also limits the height to 15.
                bytes[off] &= 0x7F;
                if ((bytes[off + 1] & 15) > 11) bytes[off + 1] &= 0xF7;
                bytes[off + 10] &= 0x03;
                if (kind == 2) bytes[off + 11] &= 0x0F;
            }
        }
        mem_write(MEM_SPE_VRAM, bytes.data(), SPE_VRAM_SIZE);
        g_rspe.fb8 = static_cast<u8>(r.below(2));
        // The erase corner goes below 0 and past the framebuffer on purpose, so the erase has to
        // limit it to the buffer itself.
        g_rspe.erase_x2 = r.range(-5, 1100);
        g_rspe.erase_y2 = r.range(-5, 600);
        r_spe_erase(g.fb(), r.range(0, 300));
        r_spe_reset();
        spe_walk w;
        r_spe_walk_start(&w);
        const int xoff = r.range(0, 192);
        EXPECT_EQ(r_spe_walk_draw(&w, g.fb(), nullptr, xoff, -1), 1);
        EXPECT_LE(w.visited, SPE_CMD_LIMIT);
        EXPECT_EQ(w.done, 1u);
        long_lists += w.visited > 1000;
        std::vector<u8> copy(SPE_VRAM_SIZE);
        r_spe_walk_copy(&w, nullptr, copy.data(), xoff);
        r_spe_walk_state(nullptr, xoff);
        ASSERT_TRUE(g.guard_intact());
    }
    // Random lists can set off warnings; the text is dropped, since it is not what is tested here.
    testing::internal::GetCapturedStderr();
    g_spe_tune.raster_log_only = 0;
    EXPECT_GT(long_lists, rounds / 10); // the corpus reaches deep into VRAM, not only its start
}

// A random list of normal sprites, most of them of the kind the plain-sprite lane takes, with
// clip and origin changes between them; textures in VRAM from 0x10000 on, some running past
// its end.
void plain_sprite_list(spe_rng &r, int count) {
    for (u32 off = 0x10000; off < SPE_VRAM_SIZE; off += 2) {
        const u32 v = r.next();
        // A quarter of the texels are 0, so transparent and drawn dots are mixed within the
        // sprites.
        spe_vram_w16(off, (v & 3) == 0 ? 0 : static_cast<u16>(v >> 8));
    }
    u32 p = 0;
    for (int i = 0; i < count; i++, p += 32) {
        const u32 kind = r.below(20);
        if (kind == 0) {
            spe_cmd c = spe_make(SPE_SYSTEM_CLIP);
            c.xc = static_cast<u16>(r.range(0, 1023));
            c.yc = static_cast<u16>(r.range(0, 511));
            spe_put_cmd(p, c);
            continue;
        }
        if (kind == 1) {
            spe_put_cmd(p, local_coord(static_cast<u16>(r.range(-40, 40) & 0x1FFF),
                                       static_cast<u16>(r.range(-40, 40) & 0x1FFF)));
            continue;
        }
        // The usual sprite has the end-code check off and a texture mode from 5 to 7; half of them
        // also draw their zero texels.
        u16 pmod = static_cast<u16>(SPE_PMOD_END_OFF | (r.range(5, 7) << 3));
        if (r.chance(50)) pmod |= SPE_PMOD_TRANS_OFF;
        if (r.chance(15)) { // something only the general set-up handles
            static const u16 extra[] = {
                SPE_PMOD_MSB_ON, SPE_PMOD_USER_CLIP, SPE_PMOD_MESH, SPE_PMOD_GOURAUD, 1, 2, 3,
                SPE_PMOD_END_OFF};
            // The bit is toggled, not set. For SPE_PMOD_END_OFF, which is already on, this turns
            // the end-code check back on.
            pmod ^= extra[r.below(8)];
        }
        if (r.chance(5))
            pmod = static_cast<u16>((pmod & ~SPE_PMOD_MODE_MASK) | (r.range(0, 4) << 3));
        const int w = 8 * r.range(1, r.chance(80) ? 4 : 63),
                  h = r.range(1, r.chance(80) ? 32 : 255);
        // One sprite in twenty starts within the last 1600 bytes of VRAM, so that a larger texture
        // runs past the end.
        const u32 tex =
            r.chance(5) ? SPE_VRAM_SIZE - 8 * r.range(1, 200) : 0x10000 + 8 * r.below(0x6000);
        // Positions near the clip edges as often as well inside.
        const int x =
            r.chance(50) ? r.range(-20, 540) : r.range(-4, 4) + (r.chance(50) ? 0 : 320 - w);
        const int y =
            r.chance(50) ? r.range(-20, 540) : r.range(-4, 4) + (r.chance(50) ? 0 : 224 - h);
        u16 ctrl = 0;
        if (r.chance(30)) ctrl |= SPE_CTRL_HFLIP;
        if (r.chance(30)) ctrl |= SPE_CTRL_VFLIP;
        spe_cmd c =
            spe_sprite(pmod, static_cast<u16>(r.next()), tex, w, h, x & 0x1FFF, y & 0x1FFF, ctrl);
        c.grda = static_cast<u16>(r.below(0x2000));
        if (r.chance(10)) { // a jump to the next slot, or a skipped sprite
            c.ctrl |= r.chance(50) ? SPE_CTRL_JUMP : SPE_CTRL_SKIP;
            // With the jump bit this leads to the slot that would follow anyway, so the order of
            // the commands stays the same.
            c.link = static_cast<u16>((p + 32) / 8);
        }
        spe_put_cmd(p, c);
    }
    spe_put_end(p);
}

// Draws each list twice, with the plain-sprite lane on and off, and requires equal dots, work,
// stopping points and row spans. All random choices are made before the two passes, so both see
// the same input.
TEST_F(SpeWalk, PlainSpriteLaneEqualsGeneralSetUp) {
    spe_rng r(17);
    const int rounds = 40 * spe_corpus_scale();
    guarded_fb lane(0), general(0);
    std::vector<s16> sx(16384), sy(16384);
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE(round);
        plain_sprite_list(r, 120);
        const int xoff = r.chance(50) ? 0 : r.range(0, 96);
        const bool shifts = r.chance(30);
        for (size_t i = 0; i < sx.size(); i++) {
            sx[i] = static_cast<s16>(r.range(-8, 8));
            sy[i] = static_cast<s16>(r.range(-8, 8));
        }
        // Most rounds draw the full list. The others stop at a budget, where both set-ups must
        // have counted the same work to halt at the same command; these rounds use no shifts.
        const s32 budget = r.chance(30) ? r.range(0, 20000) : -1;
        u32 work[2], next[2];
        fb_spans spans[2];
        guarded_fb *fbs[2] = {&lane, &general};
        for (int pass = 0; pass < 2; pass++) {
            guarded_fb &g = *fbs[pass];
            g_spe_tune.plain_lane = pass == 0;
            g_spe_tune.plain_avx2 = round & 1; // both forms of the lane's rows
            r_spe_entry_reset_for_test();
            r_spe_reset();
            // Dots outside the erased area keep 0x1111, so both passes need the same starting
            // contents for the comparison.
            g.clear(0x1111);
            r_spe_fb_track(g.fb());
            g_rspe.erase_x2 = 600;
            g_rspe.erase_y2 = 400;
            r_spe_erase(g.fb(), 0);
            const u32 w0 = g_spe_chip.work;
            if (budget < 0) {
                r_spe_draw_ex(g.fb(), nullptr, xoff, shifts ? sx.data() : nullptr,
                              shifts ? sy.data() : nullptr);
                // A full draw leaves no record to read, so both passes store the same value and
                // the comparison below holds.
                next[pass] = 0;
            } else {
                spe_walk w;
                r_spe_walk_start(&w);
                r_spe_walk_draw(&w, g.fb(), nullptr, xoff, budget);
                next[pass] = w.next;
            }
            work[pass] = g_spe_chip.work - w0;
            r_spe_fb_spans(&spans[pass], g.fb());
        }
        // Restored before the first assertion, because a failing ASSERT leaves the test at once
        // and would carry the settings into later tests.
        g_spe_tune.plain_lane = 1;
        g_spe_tune.plain_avx2 = 1;
        ASSERT_TRUE(lane.same_dots(general));
        ASSERT_TRUE(lane.guard_intact() && general.guard_intact());
        EXPECT_EQ(work[0], work[1]);
        EXPECT_EQ(next[0], next[1]);
        // Span rows are only meaningful while tracking is valid, so this is settled before they
        // are compared.
        ASSERT_EQ(spans[0].valid, 1);
        for (int y = 0; y < SPE_FB_ROWS; y++) {
            ASSERT_EQ(spans[0].first[y], spans[1].first[y]) << y;
            ASSERT_EQ(spans[0].last[y], spans[1].last[y]) << y;
        }
    }
}

} // namespace
