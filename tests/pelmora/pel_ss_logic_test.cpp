// The older console's special stage's frame program on the stage kit with the real loader: the
// player's run, jumps, rings and hazards, the quota, the camera, the blink, the depth window and
// the checkpoints as one table of cases; the road's scroll values against the projection's
// geometry; the plane flags for mark layouts; the bounds kept on bad lists, far points and long
// mappings; the sprite-frame walk.
#include "host/log.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_ss_local.h"
#include "pelmora/pel.h"
#include "tests/support/pel_cart.h"
#include "tests/support/pel_ss_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int STAGE = 7; // Wexly's first stage
// Fixed work-RAM addresses of the program under test. OBJECTS takes 8-byte object entries and
// SPRITES has 80 slots of 8 bytes, so the sprite list ends at 0xFFC9FA + 640 = 0xFFCC7A, the
// address the overrun tests guard.
constexpr u32 OBJECTS = 0xFF4AC6;
constexpr u32 SPRITES = 0xFFC9FA;
// Written with the full FFFF upper half because the program keeps this value in RAM as a 32-bit
// pointer and the tests compare the whole long. The accessors are given both forms, 0xFF.... and
// 0xFFFF...., for the same 64 KB.
constexpr u32 TABLE_A = 0xFFFF6E7E;
constexpr u32 HSCROLL = 0xFF867E;
// Start of the mark list, 6 bytes a mark: a long pointing at a raster table line, a zero byte and
// the flag byte.
constexpr u32 MARKS = 0xFFFF93FE;
// Pad bits are active low: a held button clears its bit. 0xEF is B alone, 0xF7 is right alone, and
// 0xE7 is both together.
constexpr u8 PAD_IDLE = 0xFF;
constexpr u8 PAD_B = 0xEF;

// Stands in for the vsync call so that a frame never waits for real time.
void no_wait(void) {}

// Built once and then shared by reference. A test that needs other lists or art must copy it
// first, as the road tests do, or later tests would get the changed image.
const pel_cart_bytes &kit(void) {
    static const pel_cart_bytes img = pel_ss_kit_image();
    return img;
}

// Stage records lie 24 bytes apart in the kit's cartridge image.
u32 record(int g) {
    return PEL_SS_KIT_RECORDS + 24u * u32(g);
}

// Sign-extends a RAM word. Positions and heights go negative, so comparing the raw unsigned word
// would turn -448 into 65088.
s32 rs16(u32 a) {
    return s16(u16(pel_ss_r16(a)));
}
s32 rs32(u32 a) {
    return s32(pel_ss_r32(a));
}

// One object as the list holds it: depth position, lateral position and height, then the kind. In
// these tests kind 0 acts as a hazard, 1 as a ring, 2 as a checkpoint sign and 7 as the goal; a
// taken ring's kind becomes 0xFFFF.
struct obj {
    s16 z, x, h;
    u16 kind;
};

// RAM objects from the list's start, then the end word.
void put_objects(const std::vector<obj> &list) {
    u32 a = OBJECTS;
    for (const obj &o : list) {
        pel_ss_w16(a, u16(o.z));
        pel_ss_w16(a + 2, u16(o.x));
        pel_ss_w16(a + 4, u16(o.h));
        pel_ss_w16(a + 6, o.kind);
        a += 8;
    }
    // 0x7000 in the depth word ends the list. Both object cursors are then set back to the list's
    // start, since a cursor left by an earlier frame could point past the new, shorter list.
    pel_ss_w16(a, 0x7000);
    pel_ss_w32(0xFF94EE, 0xFFFF4AC6);
    pel_ss_w32(0xFF94F2, 0xFFFF4AC6);
}

// The count is stored as one byte per decimal digit. The hundreds byte has no upper limit here, so
// rings() reads the digits 10, 0, 0 back as 1000.
void set_rings(u32 n) {
    pel_ss_w8(0xFFA17B, n / 100);
    pel_ss_w8(0xFFA17C, n / 10 % 10);
    pel_ss_w8(0xFFA17D, n % 10);
}
u32 rings(void) {
    return pel_ss_r8(0xFFA17B) * 100 + pel_ss_r8(0xFFA17C) * 10 + pel_ss_r8(0xFFA17D);
}

// The sprite entries of the frame, from entry 0 along the links.
struct sprite {
    u32 y, size, link, tile, x;
};
// Reads consecutive slots and uses the link byte only to find the end, so the result is right as
// long as the program links each entry to the next slot. The limit of 80 ends the walk when no
// entry has link 0.
std::vector<sprite> sprites(void) {
    std::vector<sprite> out;
    for (u32 i = 0; i < 80; i++) {
        const u32 a = SPRITES + 8 * i;
        out.push_back({pel_ss_r16(a), pel_ss_r8(a + 2), pel_ss_r8(a + 3), pel_ss_r16(a + 4),
                       pel_ss_r16(a + 6)});
        if (out.back().link == 0) break;
    }
    return out;
}
// Compares the whole tile word, attribute bits included, so only an exact match such as 0x6000
// counts.
int count_tile(u32 tile) {
    int n = 0;
    for (const sprite &s : sprites()) n += s.tile == tile;
    return n;
}

// Each test gets its own console state, with the kit cartridge installed and the stage loaded. The
// table tests call SetUp and TearDown by hand between rows, so both must work in pairs and more
// than once within one test.
class PelSsLogic : public ::testing::Test {
  public:
    pel_ss_state *q = nullptr;
    // Collects sound requests over all frames run so far. SetUp does not empty it, so a test that
    // expects a sound to be absent clears it first.
    std::vector<int> sounds;
    void SetUp() override {
        pel_rom_reset_for_test();
        v3d_warn_reset();
        pel_ss_calls c{};
        c.vsync = no_wait;
        pel_ss_set_calls_for_test(&c);
        // Zeroed memory matters: RAM the load does not write then reads as 0. The global must
        // point here before the load and before any RAM accessor is used.
        q = static_cast<pel_ss_state *>(std::calloc(1, sizeof(pel_ss_state)));
        ASSERT_NE(q, nullptr);
        g_pel_ss = q;
        pel_vdp_reset(&q->vdp);
        // The cartridge goes in before the load, because the stage record is read from its image.
        ASSERT_TRUE(pel_cart_install(kit()));
        pel_ss_load(record(STAGE), 0);
    }
    void TearDown() override {
        // The global is dropped before the memory is freed, so nothing can reach the old state
        // between tests.
        g_pel_ss = nullptr;
        std::free(q);
        pel_ss_reset_for_test();
        pel_rom_reset_for_test();
    }
    // One running frame as the runner makes it: the countdowns, the raster table's flip, the
    // sound requests taken, the pad byte, the logic.
    void frame(u8 pad = PAD_IDLE) {
        // These two words are counted down here and not by the logic. 0xFFA146 holds the player
        // still while it is not 0; 0xFFA144 is the bump count, so a value of 8 set by one frame's
        // logic is seen as 7 at the next.
        if (const u32 n = pel_ss_r16(0xFFA146)) pel_ss_w16(0xFFA146, n - 1);
        if (const u32 n = pel_ss_r16(0xFFA144)) pel_ss_w16(0xFFA144, n - 1);
        // Two raster tables take turns, at 0x6E7E and 0x7A7E. Any pointer other than the first
        // table's goes to the first.
        pel_ss_w32(0xFF94FA, pel_ss_r32(0xFF94FA) == 0xFFFF6E7Eu ? 0xFFFF7A7Eu : 0xFFFF6E7Eu);
        // Requests left by the load or by a direct call are taken before the logic runs, so that
        // the logic finds both words empty. The second loop takes what this frame asked for.
        for (u32 r : {0xFF0AC4u, 0xFF0AC6u}) {
            if (const u32 c = pel_ss_r16(r)) sounds.push_back(int(c));
            pel_ss_w16(r, 0);
        }
        pel_ss_w8(0xFF06B8, pad);
        pel_ss_update();
        for (u32 r : {0xFF0AC4u, 0xFF0AC6u})
            if (const u32 c = pel_ss_r16(r)) sounds.push_back(int(c)), pel_ss_w16(r, 0);
    }
    // Ends the countdown at once, so the next frame moves the player.
    void running(void) { pel_ss_w16(0xFFA146, 0); }
    // The countdown held, so that the player stays where the load put it.
    void counting(void) { pel_ss_w16(0xFFA146, 1000); }
    bool heard(int c) const {
        for (int s : sounds)
            if (s == c) return true;
        return false;
    }
    // Returns a copy, so a snapshot taken before a call can be compared with the RAM after it. The
    // mask lets both address forms index the 64 KB array; start plus length must not pass its end.
    std::vector<u8> ram(u32 at, u32 n) const {
        return std::vector<u8>(q->ram.b + (at & 0xFFFF), q->ram.b + (at & 0xFFFF) + n);
    }
};

// ---- the frame's rules as one table ---------------------------------------------------------

struct rule_case {
    const char *name;
    std::function<void(PelSsLogic &)> run;
};

TEST_F(PelSsLogic, FrameRules) {
    const rule_case cases[] = {
        {"the countdown: no movement, but rings and hazards in reach count",
         [](PelSsLogic &t) {
             t.counting();
             // The ring must come first in the list. It gives the player the one ring that the
             // hazard then takes; met with no rings, the hazard would end the run instead, as the
             // 0-ring row further down shows.
             put_objects({{-448, 32, 0, 1}, {-448, 30, -4, 0}});
             const s32 z = rs32(0xFFA218);
             t.frame(0xE7); // right and B held
             EXPECT_EQ(rs32(0xFFA218), z);
             // Positions are 16.16 fixed point: 0x200000 is 32.0, unchanged although right is
             // held.
             EXPECT_EQ(rs32(0xFFA210), 0x200000);
             EXPECT_EQ(pel_ss_r16(OBJECTS + 6), 0xFFFFu) << "the ring is taken";
             EXPECT_EQ(rings(), 0u) << "and lost to the hazard";
             // Thrown rings have 10-byte records from 0xFFA198, and a first word of 84 marks one
             // in use. The second record staying 0 shows that exactly one was thrown.
             EXPECT_EQ(pel_ss_r16(0xFFA198), 84u) << "one ring thrown out";
             EXPECT_EQ(pel_ss_r16(0xFFA198 + 10), 0u);
             EXPECT_TRUE(t.heard(51));
             EXPECT_TRUE(t.heard(185));
             EXPECT_EQ(pel_ss_r16(0xFFA1FE), 0xFFFFu);
         }},
        {"a jump needs the ground and a fresh press",
         [](PelSsLogic &t) {
             t.running();
             t.frame(PAD_B);
             EXPECT_TRUE(t.heard(98));
             // 0xFFA20E is 1 on the ground and 0 in the air; 0xFFA194 is 1 while a jump can still
             // be cut short by letting go.
             EXPECT_EQ(pel_ss_r16(0xFFA20E), 0u);
             EXPECT_EQ(pel_ss_r16(0xFFA194), 1u);
             // The sound of the first jump has to go, or the check for a second one below would
             // find it.
             t.sounds.clear();
             int landed = 0;
             for (int i = 0; i < 80; i++) {
                 t.frame(PAD_B);
                 landed += pel_ss_r16(0xFFA20E) == 1;
             }
             EXPECT_GT(landed, 20) << "down again while B is held";
             EXPECT_FALSE(t.heard(98)) << "no second jump without a new press";
             // One idle frame between the two presses makes the second one fresh; without it B
             // would count as still held.
             t.frame(PAD_IDLE);
             t.frame(PAD_B);
             EXPECT_TRUE(t.heard(98));
         }},
        {"a release while rising halves the speed, from -3.125 down with 1.5 added first",
         [](PelSsLogic &) {
             // Speeds are 16.16 with up negative. In the first row -5.625 + 1.5 = -4.125, halved
             // to -2.0625. The other two rows, -3.0 and -3.125, are halved with nothing added.
             struct rel {
                 u32 v, want;
             };
             const rel table[] = {{0xFFFA6000u, 0xFFFDF000u},  // -5.625 -> -2.0625
                                  {0xFFFD0000u, 0xFFFE8000u},  // -3.0 -> -1.5
                                  {0xFFFCE000u, 0xFFFE7000u}}; // -3.125 -> -1.5625
             for (const rel &r : table) {
                 pel_ss_w16(0xFFA20E, 0);
                 pel_ss_w16(0xFFA194, 1);
                 pel_ss_w32(0xFFA226, r.v);
                 pel_ss_w8(0xFF06B8, PAD_IDLE);
                 // Called directly so that only the motion step runs, with no countdown, pad edge
                 // or sound handling from a whole frame.
                 pel_ss_update_motion();
                 // The same update adds 0x4000, or 0.25, of gravity after the cut, so -5.625 ends
                 // at -2.0625 + 0.25 = -1.8125. The cut also clears the jump word, so it happens
                 // once per jump.
                 EXPECT_EQ(pel_ss_r32(0xFFA226), r.want + 0x4000) << std::hex << r.v;
                 EXPECT_EQ(pel_ss_r16(0xFFA194), 0u);
             }
         }},
        {"hazards with 15, 5 and 0 rings",
         [](PelSsLogic &t) {
             // Rings before and after the hit, how many are lost, the sound, and whether the run
             // is knocked out. The loss is capped at 10: 15 leaves 5, 5 leaves 0, and 100 leaves
             // 90 with a borrow through the digits.
             struct hz {
                 u32 before, after, lost;
                 int sound;
                 u32 ko;
             };
             const hz table[] = {
                 {15, 5, 10, 185, 0}, {5, 0, 5, 185, 0}, {0, 0, 0, 178, 1}, {100, 90, 10, 185, 0}};
             for (const hz &h : table) {
                 // A fresh state for each row, since the previous hit leaves thrown rings, speeds
                 // and invulnerability behind that would change the next one.
                 t.TearDown();
                 t.SetUp();
                 t.counting();
                 set_rings(h.before);
                 // The hazard comes before the ring here. After an ordinary hit the pass goes on
                 // and takes the ring, so 15 rings end as 5 + 1 = 6; after a knock-out the pass
                 // stops and the ring stays.
                 put_objects({{-448, 40, 8, 0}, {-448, 32, 0, 1}});
                 t.frame();
                 EXPECT_EQ(rings(), h.after + (h.ko ? 0 : 1)) << h.before << ", the ring after";
                 EXPECT_EQ(pel_ss_r16(0xFFA14C), h.ko) << h.before;
                 EXPECT_TRUE(t.heard(h.sound)) << h.before;
                 if (h.ko) {
                     // Offset 14 is the kind word of the second object, 8 + 6. Still 1, it shows
                     // the ring was not taken.
                     EXPECT_EQ(pel_ss_r16(OBJECTS + 14), 1u) << "the pass ended";
                     // -8.0 upwards and no forward speed after a knock-out. An ordinary hit gives
                     // a forward speed of -3.0 instead.
                     EXPECT_EQ(pel_ss_r32(0xFFA226), 0xFFF80000u);
                     EXPECT_EQ(pel_ss_r32(0xFFA22A), 0u);
                 } else {
                     // The lost rings are thrown out in the same frame.
                     EXPECT_EQ(pel_ss_r16(0xFFA196), 0u);
                     // The record of the last ring thrown: with 10 lost it is number 9, at
                     // 0xFFA198 + 90.
                     EXPECT_EQ(pel_ss_r16(0xFFA198 + 10 * (h.lost - 1)), 84u);
                     EXPECT_EQ(pel_ss_r32(0xFFA22A), 0xFFFD0000u);
                 }
             }
         }},
        {"rings reaching the quota clear the rings owed in the same frame",
         [](PelSsLogic &t) {
             t.counting();
             set_rings(49);
             t.frame();
             // Rings owed are kept as digit bytes like the count. The quota here is 50, so 49
             // rings leave a single 1 in the lowest byte.
             EXPECT_EQ(pel_ss_r32(0xFFA172), 0x00000001u);
             put_objects({{-448, 32, 0, 1}});
             // The ring is taken before the owed number is worked out, so the 50th ring brings it
             // to 0 without a frame's delay.
             t.frame();
             EXPECT_EQ(rings(), 50u);
             EXPECT_EQ(pel_ss_r32(0xFFA172), 0u);
         }},
        {"ring digits carry with the hundreds unlimited",
         [](PelSsLogic &t) {
             t.counting();
             set_rings(999);
             put_objects({{-448, 32, 0, 1}});
             t.frame();
             // 999 + 1 carries through ones and tens and leaves 10 in the hundreds byte, with no
             // wrap to 0.
             EXPECT_EQ(pel_ss_r8(0xFFA17B), 10u);
             EXPECT_EQ(pel_ss_r8(0xFFA17C), 0u);
             EXPECT_EQ(pel_ss_r8(0xFFA17D), 0u);
         }},
        {"reach: 12 across and 46 up, 8 down, unsigned",
         [](PelSsLogic &t) {
             t.counting();
             // The player stands at 32, height 0. The rows come in pairs at each limit: 20 and 44
             // are in reach, 19 and 45 are not; heights -46 and 8 are in reach, -47 and 9 are not.
             put_objects({{-448, 20, 0, 1},
                          {-448, 44, 0, 1},
                          {-448, 19, 0, 1},
                          {-448, 45, 0, 1},
                          {-448, 32, -46, 1},
                          {-448, 32, 8, 1},
                          {-448, 32, -47, 1},
                          {-448, 32, 9, 1}});
             t.frame();
             const u32 taken[] = {1, 1, 0, 0, 1, 1, 0, 0};
             for (u32 i = 0; i < 8; i++)
                 EXPECT_EQ(pel_ss_r16(OBJECTS + 8 * i + 6) == 0xFFFF, taken[i] == 1) << i;
         }},
        {"the camera closes an eighth of the lateral gap; 7/65,536 stays open",
         [](PelSsLogic &t) {
             struct cam {
                 s32 gap, moved;
             };
             // The step is the gap divided by 8 and rounded down: 8.0 moves 1.0, and 7 moves 0,
             // but -1 moves -1. The camera therefore reaches the player exactly from one side and
             // stops up to 7/65,536 short on the other.
             const cam table[] = {{0x80000, 0x10000}, {7, 0}, {8, 1}, {-8, -1}, {-1, -1}};
             for (const cam &c : table) {
                 t.counting();
                 pel_ss_w32(0xFF94FE, u32(0x200000 - c.gap));
                 t.frame();
                 EXPECT_EQ(rs32(0xFF94FE), 0x200000 - c.gap + c.moved) << c.gap;
             }
         }},
        {"invulnerability: 120 counts at two a frame, shown on blink phases 0-2",
         [](PelSsLogic &t) {
             t.counting();
             // 120 counts at two a frame last exactly the 60 frames of the loop.
             pel_ss_w16(0xFFA1FE, 120);
             int player = 0, shadow = 0;
             for (int i = 0; i < 60; i++) {
                 t.frame();
                 player += count_tile(0x6000) > 0;
                 shadow += count_tile(0x6013) > 0;
             }
             // Shown in three phases out of five: 60 x 3 / 5 = 36 frames. The shadow blinks in
             // step with the player.
             EXPECT_EQ(player, 36);
             EXPECT_EQ(shadow, 36);
             EXPECT_EQ(pel_ss_r16(0xFFA1FE), 0u);
             t.frame();
             EXPECT_EQ(count_tile(0x6000), 1);
             EXPECT_EQ(count_tile(0x6013), 1);
         }},
        {"an object at depth 496 is drawn, at 497 it ends the pass",
         [](PelSsLogic &t) {
             t.counting();
             t.frame();
             // The camera's depth position is worked out by the frame, so one frame has to run
             // before depths can be placed relative to it. The held countdown keeps it there for
             // the frames that follow.
             const s32 cam = rs16(0xFF9506);
             put_objects({{s16(cam + 496), 32, 10, 1}});
             t.frame();
             EXPECT_EQ(count_tile(0x64E0), 1);
             put_objects({{s16(cam + 497), 32, 10, 1}});
             t.frame();
             EXPECT_EQ(count_tile(0x64E0), 0);
             // The object list runs from near to far, so one object that is too near is passed
             // over and the next is still drawn, while one that is too far ends the pass.
             put_objects({{s16(cam + 96), 32, 10, 1}, {s16(cam + 300), 32, 10, 0}});
             t.frame();
             EXPECT_EQ(count_tile(0x64E0), 0) << "96 is the minimum depth";
             EXPECT_EQ(count_tile(0x2421), 1) << "the hazard's first piece";
             EXPECT_EQ(count_tile(0x2425), 1) << "and its second";
             EXPECT_EQ(pel_ss_r32(0xFF94F2), 0xFFFF4AC6u) << "the first reached, not below";
         }},
        {"a checkpoint passed with the quota met asks for sound 99",
         [](PelSsLogic &t) {
             t.counting();
             set_rings(50);
             // A sign position one unit behind the player counts as already passed.
             pel_ss_w16(0xFFA152, u16(rs16(0xFFA218) - 1));
             // The logic lowers this word itself, once a frame. With 2, the first frame leaves 1
             // and the second reaches 0, and only then is the checkpoint judged.
             pel_ss_w16(0xFFA142, 2);
             t.frame();
             EXPECT_FALSE(t.heard(99)) << "not while the sign counts down";
             t.frame();
             EXPECT_TRUE(t.heard(99));
             EXPECT_EQ(pel_ss_r16(0xFFA152), 0u);
             EXPECT_EQ(pel_ss_r16(0xFFA150), 0u);
         }},
        {"a checkpoint passed with rings owed starts the quota count",
         [](PelSsLogic &t) {
             t.counting();
             set_rings(10);
             pel_ss_w16(0xFFA152, u16(rs16(0xFFA218) - 1));
             t.frame();
             EXPECT_FALSE(t.heard(99));
             // With 10 of 50 rings the checkpoint fails: the quota count starts in place of sound
             // 99, and the sign position is cleared so that it is judged once.
             EXPECT_EQ(pel_ss_r16(0xFFA150), 1u);
             EXPECT_EQ(pel_ss_r16(0xFFA152), 0u);
             // From then on the objects do nothing.
             put_objects({{-448, 32, 0, 1}});
             t.frame();
             EXPECT_EQ(rings(), 10u);
         }},
        {"a sign near enough takes the quota display away and is remembered",
         [](PelSsLogic &t) {
             t.counting();
             t.frame();
             const s32 cam = rs16(0xFF9506);
             put_objects({{s16(cam + 200), 32, 10, 2}});
             t.frame();
             EXPECT_EQ(pel_ss_r16(0xFFA17E), 0u);
             EXPECT_EQ(rs16(0xFFA152), cam + 200);
             // The same countdown that delays the judging of a checkpoint, started at 15 when the
             // sign is first seen.
             EXPECT_EQ(pel_ss_r16(0xFFA142), 15u);
             EXPECT_EQ(pel_ss_r16(0xFFA182), 0x0460u);
         }},
        {"the goal steers the player and ends the run's objects",
         [](PelSsLogic &t) {
             t.running();
             pel_ss_w16(0xFFA17E, 0);
             pel_ss_w32(0xFFA218, 0x00100000);
             t.frame();
             const s32 cam = rs16(0xFF9506);
             // The goal's own position becomes the target: 40 across and cam + 200 ahead. cam is
             // read once, so the expected end point stays fixed while the camera moves on.
             put_objects({{s16(cam + 200), 40, 0, 7}});
             t.frame();
             EXPECT_EQ(rs16(0xFFA162), 40);
             EXPECT_EQ(rs16(0xFFA160), cam + 200);
             EXPECT_EQ(pel_ss_r16(0xFFA18A), 0x0660u) << "the prize's picture";
             // The limit of 400 frames only keeps a failing run from looping forever; the check
             // after it reports the failure.
             for (int i = 0; i < 400 && pel_ss_r16(0xFFA14E) == 0; i++) t.frame();
             EXPECT_EQ(pel_ss_r16(0xFFA14E), 1u);
             EXPECT_TRUE(t.heard(26)) << "an emerald";
             t.frame();
             EXPECT_EQ(rs16(0xFFA218), cam + 200) << "held at the highest position";
         }},
        {"a step in the surface stops the player at F - 1.0 with bump 8",
         [](PelSsLogic &t) {
             // The course rises by 20 units at position 0 (a wall of two points there).
             for (u32 a = 0xFF3EC8; pel_ss_r16(a) != 0x9000; a += 8)
                 if (rs16(a) >= 0) pel_ss_w16(a + 4, u16(-20));
             u32 wall = 0;
             for (u32 a = 0xFF3EC8; pel_ss_r16(a) != 0x9000; a += 8)
                 if (rs16(a) == 0) wall = a;
             ASSERT_NE(wall, 0u);
             // Insert the lower point of the step after the upper one.
             std::vector<u8> rest = t.ram(wall + 8, 0x400);
             for (u32 i = 0; i < rest.size(); i++) pel_ss_w8(wall + 16 + i, rest[i]);
             // A second point at position 0, height 0. After the raised one in a far-to-near list,
             // it is the foot of a vertical wall.
             pel_ss_w16(wall + 8, 0);
             pel_ss_w16(wall + 10, 0);
             pel_ss_w16(wall + 12, 0);
             t.running();
             // Starts 8 units before the wall at a speed of 2.0, so a few frames bring the player
             // to it.
             pel_ss_w32(0xFFA218, 0xFFF80000u); // -8.0
             pel_ss_w32(0xFFA21C, 0xFFF80000u);
             pel_ss_w32(0xFFA22A, 0x20000);
             bool stopped = false;
             for (int i = 0; i < 20 && !stopped; i++) {
                 t.frame();
                 // frame() lowers the bump word before the logic runs, so 8 is visible only after
                 // the very frame that set it. Stopping there lets the position and speed be read
                 // at the moment of impact.
                 stopped = pel_ss_r16(0xFFA144) == 8;
             }
             ASSERT_TRUE(stopped);
             // The wall is at 0, so the player is held at -1.0, one whole unit in front of it,
             // with no forward speed.
             EXPECT_EQ(rs32(0xFFA218), -0x10000);
             EXPECT_EQ(rs32(0xFFA22A), 0);
         }},
    };
    for (const rule_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first TearDown frees the state the framework's own SetUp made. The state of the last
        // case is freed by the framework, so the pairs stay balanced.
        TearDown();
        SetUp();
        sounds.clear();
        c.run(*this);
    }
}

// ---- quota raise and mappings -----------------------------------------------------------------

TEST_F(PelSsLogic, QuotaRaiseChangesNothingWhenShownOwedOrTheSame) {
    struct qr {
        const char *name;
        // Quotas are digit bytes: 0x500 is 50, 0x00010000 is 100 and 0x00010500 is 150. Each of
        // the first five rows has a single reason for the raise to be refused.
        u32 display, count, sign, quota, arg;
        bool changes;
    };
    const qr table[] = {
        {"the banner shows", 2, 0, 0, 0x500, 0x00010000, false},
        {"the counter shows", 1, 0, 0, 0x500, 0x00010000, false},
        {"the quota count runs", 0, 1, 0, 0x500, 0x00010000, false},
        {"a sign is seen", 0, 0, 0x40, 0x500, 0x00010000, false},
        {"the same quota", 0, 0, 0, 0x00010000, 0x00010000, false},
        {"raised to 100", 0, 0, 0, 0x500, 0x00010000, true},
        {"raised to 150", 0, 0, 0, 0x500, 0x00010500, true},
    };
    for (const qr &c : table) {
        SCOPED_TRACE(c.name);
        pel_ss_w16(0xFFA17E, c.display);
        pel_ss_w16(0xFFA150, c.count);
        pel_ss_w16(0xFFA152, c.sign);
        pel_ss_w32(0xFFA176, c.quota);
        // A value the program would not leave after a raise, so that any rewrite of the owed rings
        // shows up.
        pel_ss_w32(0xFFA172, 0x123);
        const std::vector<u8> before = ram(0xFF0000, 0x10000);
        pel_ss_quota_raise(c.arg);
        if (!c.changes) {
            // Compares all 64 KB: a refused raise must not write a single byte.
            EXPECT_EQ(ram(0xFF0000, 0x10000), before);
            continue;
        }
        // The hundreds digit becomes 1 and the tens come from the argument: 0x00010500 gives
        // 0x00010500, or 150. The quota and the rings owed both get this value.
        const u32 want = 0x00010000 | (c.arg & 0xFF00);
        EXPECT_EQ(pel_ss_r32(0xFFA176), want);
        EXPECT_EQ(pel_ss_r32(0xFFA172), want);
        EXPECT_EQ(pel_ss_r16(0xFFA17E), 2u);
        EXPECT_EQ(pel_ss_r16(0xFFA168), 0x78u);
        EXPECT_EQ(pel_ss_r16(0xFFA16A), 0x1FEu);
        EXPECT_EQ(pel_ss_r16(0xFFA188), 0x180u);
        EXPECT_EQ(pel_ss_r32(0xFFA18C), 0xFFFFC5FAu);
        EXPECT_EQ(pel_ss_r32(0xFFA148), pel_ss_r32(0xFFA218));
    }
}

TEST_F(PelSsLogic, MappingsAccumulateAndANegativeCountDrawsNothing) {
    // Two pieces, as the leading word holds the count less one. Each piece is dx, mirrored dx, a
    // dy word, size and tile step: first 8, -8, 16, 5, 4, then -16, 16, -16, 10, 2.
    const u8 frame[] = {0x00, 0x01, 0x08, 0xF8, 0x00, 0x10, 0x05,
                        0x04, 0xF0, 0x10, 0xFF, 0xF0, 0x0A, 0x02};
    for (u32 i = 0; i < sizeof frame; i++) pel_ss_w8(0xFFE000 + i, frame[i]);
    // Drawing starts at slot 3, so the output address is 3 x 8 = 24 bytes into the list; count and
    // address must agree.
    pel_ss_draw c = {100, 50, 0x16000, 3, SPRITES + 24};
    pel_ss_draw_mappings(&c, 0xFFFFE000, 0);
    EXPECT_EQ(c.count, 5u);
    // Each piece's offsets add to the running position before it is written. The first lands at
    // 100 + 8 = 108 and the second at 108 - 16 = 92, where x stays for whatever is drawn next.
    EXPECT_EQ(c.x, 100u + 8 - 16);
    EXPECT_EQ(c.y, 50u + 16 - 16);
    EXPECT_EQ(c.tile, 0x16000u + 4 + 2);
    EXPECT_EQ(pel_ss_r16(SPRITES + 24), 66u);
    EXPECT_EQ(pel_ss_r8(SPRITES + 26), 5u);
    // The link holds the number of the following slot: the piece in slot 3 points to 4.
    EXPECT_EQ(pel_ss_r8(SPRITES + 27), 4u);
    // Only the low 16 bits of the running tile value reach the sprite: 0x16000 + 4 is stored as
    // 0x6004.
    EXPECT_EQ(pel_ss_r16(SPRITES + 28), 0x6004u);
    EXPECT_EQ(pel_ss_r16(SPRITES + 30), 108u);
    EXPECT_EQ(pel_ss_r16(SPRITES + 38), 92u);
    pel_ss_draw f = {100, 50, 0, 0, SPRITES};
    pel_ss_draw_mappings(&f, 0xFFFFE000, 1);
    EXPECT_EQ(f.x, 100u - 8 + 16) << "the mirrored steps";

    // 0xFFFF reads as -1, a count below zero. The draw state and the whole 640-byte list must come
    // through untouched.
    pel_ss_w16(0xFFE100, 0xFFFF);
    const std::vector<u8> before = ram(SPRITES, 640);
    pel_ss_draw n = {1, 2, 3, 4, SPRITES + 32};
    pel_ss_draw_mappings(&n, 0xFFFFE100, 0);
    EXPECT_EQ(n.x, 1u);
    EXPECT_EQ(n.y, 2u);
    EXPECT_EQ(n.tile, 3u);
    EXPECT_EQ(n.count, 4u);
    EXPECT_EQ(n.out, SPRITES + 32);
    EXPECT_EQ(ram(SPRITES, 640), before);
}

TEST(PelFrameWalk, StopsAtTheSourcesEnd) {
    // Static, so that the lambda below can read it without a capture. Reads outside the data give
    // 0xEE, which would show up in a piece.
    static std::vector<u8> src;
    src = {0x00, 0x02, 1, 2, 0, 3, 5, 6, 7, 8, 0, 9, 10, 11, 12, 13};
    auto r8 = [](u32 a) -> u32 { return a < src.size() ? src[a] : 0xEE; };
    struct walk_case {
        u32 end;
        u32 claimed, walked;
    };
    // A piece is 6 bytes after the 2-byte count, so the pieces start at 2, 8 and 14. An end of 14
    // fits two, 13 cuts the second by one byte, and an end of 1 cuts the count word itself, so
    // nothing is claimed.
    const walk_case table[] = {{16, 3, 2}, {14, 3, 2}, {13, 3, 1}, {8, 3, 1}, {7, 3, 0}, {1, 0, 0}};
    for (const walk_case &c : table) {
        pel_frame_walk w;
        EXPECT_EQ(pel_frame_begin(&w, r8, 0, c.end), c.claimed) << c.end;
        pel_frame_piece p;
        u32 n = 0;
        while (pel_frame_next(&w, &p)) {
            if (n == 1) {
                EXPECT_EQ(p.dx, 7);
                EXPECT_EQ(p.dx_flip, 8);
                EXPECT_EQ(p.dy, 9);
                EXPECT_EQ(p.size, 10u);
                EXPECT_EQ(p.tile_step, 11u);
            }
            n++;
        }
        EXPECT_EQ(n, c.walked) << c.end;
        // Once the walk has stopped it stays stopped, so a caller may ask again.
        EXPECT_FALSE(pel_frame_next(&w, &p));
    }
    src[0] = 0x80;
    pel_frame_walk w;
    EXPECT_EQ(pel_frame_begin(&w, r8, 0, 16), 0u) << "a negative count";
}

// ---- plane flags ------------------------------------------------------------------------------

TEST_F(PelSsLogic, FinishLinesFlagsForMarkLayouts) {
    struct mark {
        int line;
        int flag;
    };
    // Marks are written in the given order, which need not follow the line order. Only the lines
    // listed in flags are checked.
    struct layout {
        const char *name;
        std::vector<mark> marks;
        s32 lines;
        std::vector<std::pair<int, u32>> flags; // line, bits 15 and 14 wanted
    };
    const layout table[] = {
        {"no marks", {}, 100, {{0, 0xC000}, {50, 0}}},
        {"no marks, all lines filled", {}, 225, {{0, 0x8000}}},
        {"one near mark at line 0", {{0, 1}}, 100, {{0, 0}, {1, 0}}},
        {"one wide mark at line 0", {{0, 0}}, 100, {{0, 0x8000}}},
        {"a mark below line 0 fills above it", {{20, 1}}, 100, {{0, 0xC000}, {10, 0}, {20, 0}}},
        {"flags changing: line 0 takes each later mark's earlier flag",
         {{0, 1}, {30, 0}, {60, 1}},
         120,
         {{0, 0xC000}, {30, 0x8000}, {60, 0xC000}}},
        {"a farther mark lower down is cleared",
         {{10, 1}, {40, 0}, {30, 1}},
         120,
         {{0, 0xC000}, {10, 0}, {30, 0}, {40, 0}}},
        {"two marks not at line 0: line 0 takes the earlier one's flag too",
         {{10, 0}, {40, 1}},
         120,
         {{0, 0xC000}, {10, 0x8000}, {40, 0xC000}}},
    };
    for (const layout &l : table) {
        SCOPED_TRACE(l.name);
        pel_ss_w32(0xFF94FA, TABLE_A);
        // The filler has bits 15 and 14 clear, so a flag found afterwards was set by the call. 230
        // entries cover the 225 lines and the entry checked just past them.
        for (u32 i = 0; i < 230; i++) pel_ss_w16(TABLE_A + 4 * i, 0x0123);
        pel_ss_bands b = {l.lines, MARKS};
        for (const mark &m : l.marks) {
            pel_ss_w32(b.marks, TABLE_A + 4 * u32(m.line));
            pel_ss_w8(b.marks + 4, 0);
            pel_ss_w8(b.marks + 5, u32(m.flag));
            b.marks += 6;
        }
        // b.marks has been moved past the last mark by now, so the list is everything from MARKS
        // up to this address.
        pel_ss_finish_lines(&b, b.marks);
        for (const auto &[line, bits] : l.flags)
            EXPECT_EQ(pel_ss_r16(TABLE_A + 4 * u32(line)) & 0xC000, bits) << "line " << line;
        EXPECT_EQ(pel_ss_r16(TABLE_A + 4 * u32(l.lines)) & 0x3FFF,
                  (0x2200u - u32(l.lines)) & 0x3FFF);
        if (l.lines < 225) {
            EXPECT_EQ(pel_ss_r16(TABLE_A + 4 * u32(l.lines + 1)), 0x21FFu - u32(l.lines));
        }
    }
}

// ---- the road's geometry ----------------------------------------------------------------------

// Straight flat courses: on each line of the picture, the road's centre (the line's scroll
// word) lies within 2 dots of the projection of the track's middle at the depth that line
// shows; each control point's two edges lie within 2 dots of their projection, on the line of
// the point's height.
TEST_F(PelSsLogic, StraightCoursesProjectOntoTheirLines) {
    struct road {
        s16 edge, height;
        u32 speed;
    };
    const road table[] = {{0, 0, 0x20000}, {-20, 30, 0x18000}, {16, -10, 0x28000}};
    for (const road &r : table) {
        SCOPED_TRACE(::testing::Message() << r.edge << " " << r.height);
        pel_cart_bytes img = kit();
        // The object list is only the end word 0x7000, so no object can disturb the run.
        pel_ss_kit_put_lists(&img, STAGE, pel_ss_kit_straight(0x0700, -0x240, r.edge, r.height),
                             {0x70, 0, 0, 0, 0, 0, 0, 0});
        pel_rom_reset_for_test();
        ASSERT_TRUE(pel_cart_install(img));
        pel_ss_load(record(STAGE), 0);
        pel_ss_w32(0xFFA15C, r.speed);
        // Right is held for 20 of every 50 frames, which moves the camera sideways so that the
        // centre is tested away from the middle too.
        for (int i = 0; i < 200; i++) frame(i % 50 < 20 ? 0xF7 : PAD_IDLE);
        const double cam_x = std::floor(rs32(0xFF94FE) / 65536.0);
        const double cam_h = std::floor(rs32(0xFF9502) / 65536.0);
        const double dy = r.height - cam_h;
        ASSERT_GT(dy, 10.0);
        int checked = 0;
        for (int line = 0; line < 224; line++) {
            // The depth whose track this line shows, from 256 x dy / depth - 112 = line.
            const double depth = 256.0 * dy / (line + 112.0);
            if (depth <= 100.0 || depth >= 500.0) continue;
            // The track is 64 units wide from its edge, so its middle is edge + 32.
            const double centre = 256.0 * (r.edge + 32.0 - cam_x) / depth;
            const s32 got = s16(u16(pel_ss_r16(HSCROLL + 4 * u32(line))));
            EXPECT_NEAR(double(got), centre, 2.0) << "line " << line;
            checked++;
        }
        // Keeps the test from passing with hardly any line inside the depth range.
        EXPECT_GT(checked, 20);
        // The control points' screen records: both edges where the projection puts them, on
        // the line of their height, for every point in the depth window.
        const s32 cam_z = rs16(0xFF9506);
        int points = 0;
        for (u32 a = 0xFF3EC8; pel_ss_r16(a) != 0x9000 && points < 27; a += 8) {
            const s32 depth = rs16(a) - cam_z;
            // The points run from far to near, so one that is too far is skipped while one that is
            // too near ends the search.
            if (depth > 511) continue;
            if (depth <= 96) break;
            // Screen records are 14 bytes: left edge, line and right edge as 16.16 longs at
            // offsets 0, 4 and 8, the line stored with 112 added. At most 27 are read, the size of
            // their room.
            const u32 rec = 0xFF927E + 14 * u32(points++);
            const double left = 256.0 * (r.edge - cam_x) / depth;
            const double right = 256.0 * (r.edge + 64.0 - cam_x) / depth;
            EXPECT_NEAR(rs32(rec) / 65536.0, left, 2.0) << "point " << points;
            EXPECT_NEAR(rs32(rec + 8) / 65536.0, right, 2.0) << "point " << points;
            EXPECT_NEAR(rs32(rec + 4) / 65536.0 - 112.0, 256.0 * dy / depth - 112.0, 2.0);
        }
        EXPECT_GT(points, 8);
        frame();
    }
}

// ---- mends ----------------------------------------------------------------------------------

// A band whose far point lies far above the screen writes nothing below the raster tables or
// the scroll buffer, and its lines from 0 on are those of the same band moved down until its
// far point lies on the screen (where every word of a line is one higher per line moved).
TEST_F(PelSsLogic, ABandAboveTheScreenIsClippedAtLineZero) {
    constexpr u8 GUARD = 0xA5;
    struct band {
        s32 far_line, near_line;
        s32 fl, fw, nl, nw;
    };
    const band table[] = {{-150, 60, -0x100000, 0x100000, -0x600000, 0x600000},
                          {-40, 100, -0x80000, 0x200000, -0x300000, 0x700000},
                          {-5, 20, 0, 0x40000, -0x100000, 0x200000}};
    for (const band &b : table) {
        SCOPED_TRACE(b.far_line);
        // The band routine takes lines as 16.16 with 112 added, the same form as in the control
        // points' records.
        const s32 fy = (b.far_line + 112) * 65536, ny = (b.near_line + 112) * 65536;
        // Each guarded range ends exactly where a buffer begins: 0x6A00 + 0x47E = 0x6E7E, the
        // raster table, and 0x8200 + 0x47E = 0x867E, the scroll buffer. A write for a negative
        // line would land there.
        for (u32 a : {0xFF6A00u, 0xFF8200u}) pel_ram_fill(&q->ram, a & 0xFFFF, 0x47E, GUARD);
        pel_ss_w32(0xFF94FA, TABLE_A);
        pel_ss_bands st = {-4096, MARKS};
        pel_ss_raster_band(0, b.fl, fy, b.fl + b.fw, b.nl, ny, b.nl + b.nw, &st);
        for (u32 a : {0xFF6A00u, 0xFF8200u})
            for (u32 i = 0; i < 0x47E; i++) ASSERT_EQ(pel_ss_r8(a + i), GUARD) << std::hex << a + i;
        // These lines are copied out now, because the reference band below is drawn into the same
        // two buffers.
        std::vector<u32> got;
        for (int line = 0; line < b.near_line; line++)
            got.push_back(pel_ss_r16(TABLE_A + 4 * u32(line)) << 16 |
                          pel_ss_r16(HSCROLL + 4 * u32(line)));
        EXPECT_EQ(st.lines, b.near_line);
        // The reference: the band moved down by k lines, read back k lines further on.
        const s32 k = -b.far_line + 1;
        pel_ss_bands ref = {-4096, MARKS};
        pel_ss_raster_band(0, b.fl, fy + k * 65536, b.fl + b.fw, b.nl, ny + k * 65536, b.nl + b.nw,
                           &ref);
        for (int line = 0; line < b.near_line; line++) {
            // Undoes the move before comparing: the raster word falls by one for each line further
            // down, so k is added back, while the scroll word needs no change.
            const u32 want = ((pel_ss_r16(TABLE_A + 4 * u32(line + k)) + u32(k)) & 0xFFFF) << 16 |
                             pel_ss_r16(HSCROLL + 4 * u32(line + k));
            EXPECT_EQ(got[size_t(line)], want) << "line " << line;
        }
    }
}

TEST_F(PelSsLogic, NoPointInTheWindowKeepsTheCursor) {
    counting();
    frame();
    const u32 cursor = pel_ss_r32(0xFF94F6);
    ASSERT_GE(cursor, 0xFFFF3EC8u);
    // The course's far end 0x7E0 lies behind a camera beyond it.
    pel_ss_w32(0xFFA218, 0x10000000);
    // With no point in the window the cursor must keep its value, and a second frame must find it
    // still usable.
    frame();
    EXPECT_EQ(pel_ss_r32(0xFF94F6), cursor);
    frame();
    EXPECT_EQ(pel_ss_r32(0xFF94F6), cursor);
}

TEST_F(PelSsLogic, ListsWithoutEndWordsStayInsideTheirRooms) {
    // The whole course room of points (none an end word) and the object room of objects.
    for (u32 a = 0xFF3EC8, i = 0; a + 8 <= 0xFF4AC6; a += 8, i++) {
        // The room holds 383 points, so the lowest is 0x7F00 - 8 x 382 = 0x7310. That lies beyond
        // the player's 0x7100 below, so a search for a nearer point meets neither a match nor an
        // end word.
        pel_ss_w16(a, u16(0x7F00 - 8 * i));
        pel_ss_w16(a + 2, 0);
        pel_ss_w16(a + 4, 0);
        pel_ss_w16(a + 6, 0);
    }
    for (u32 a = 0xFF4AC6, i = 0; a + 8 <= 0xFF6E7E; a += 8, i++) {
        // Starts one above the end word 0x7000 and rises, so no entry can be mistaken for it.
        pel_ss_w16(a, u16(0x7001 + i));
        pel_ss_w16(a + 2, 32);
        pel_ss_w16(a + 4, 0);
        pel_ss_w16(a + 6, u16(1 + i % 2));
    }
    running();
    pel_ss_w32(0xFFA218, 0x71000000);
    pel_ss_w32(0xFFA21C, 0x71000000);
    pel_ss_w32(0xFFA148, 0x71000000);
    // Several frames, because each one starts from the cursors the last one left; both must stay
    // inside their own lists throughout.
    for (int i = 0; i < 8; i++) {
        frame();
        EXPECT_GE(pel_ss_r32(0xFF94F6), 0xFFFF3EC8u);
        EXPECT_LT(pel_ss_r32(0xFF94F6), 0xFFFF4AC6u);
        EXPECT_GE(pel_ss_r32(0xFF94F2), 0xFFFF4AC6u);
        EXPECT_LT(pel_ss_r32(0xFF94F2), 0xFFFF6E7Eu);
    }
}

TEST_F(PelSsLogic, ProjectedPointsStopBeforeTheMarks) {
    // A point every 8 units: about 50 in the depth window.
    pel_ss_kit_bytes course;
    for (int z = 0x0700; z >= -0x240; z -= 8)
        pel_ss_kit_put4(&course, s16(z), 0, 0, z % 16 ? 0x0000 : 0x0100);
    pel_cart_bytes img = kit();
    pel_ss_kit_put_lists(&img, STAGE, course, {0x70, 0, 0, 0, 0, 0, 0, 0});
    pel_rom_reset_for_test();
    ASSERT_TRUE(pel_cart_install(img));
    pel_ss_load(record(STAGE), 0);
    counting();
    frame();
    // The 27 records end at 0x927E + 14 x 27 = 0x93F8, and the marks start at 0x93FE. These 6
    // bytes between them would catch a 28th record.
    pel_ram_fill(&q->ram, 0x93F8, 6, 0x5A);
    frame();
    EXPECT_EQ(ram(0xFF93F8, 6), std::vector<u8>(6, 0x5A));
    EXPECT_NE(pel_ss_r32(0xFF927E + 14 * 26), 0u) << "the 27th record is written";
}

TEST_F(PelSsLogic, LongMappingsStopAtTheLastSlot) {
    // 200 pieces in RAM.
    pel_ss_w16(0xFFE000, 199);
    for (u32 i = 0; i < 200; i++) {
        pel_ss_w8(0xFFE002 + 6 * i, 1);
        pel_ss_w8(0xFFE004 + 6 * i, 0);
        pel_ss_w8(0xFFE005 + 6 * i, 1);
        pel_ss_w8(0xFFE006 + 6 * i, 5);
        pel_ss_w8(0xFFE007 + 6 * i, 1);
    }
    // 0xCC7A is the first byte after slot 79, so this pattern changes if one sprite too many is
    // written.
    pel_ram_fill(&q->ram, 0xCC7A, 0x100, 0x3C);
    pel_ss_draw c = {0, 0, 0, 3, SPRITES + 24};
    pel_ss_draw_mappings(&c, 0xFFFFE000, 0);
    // Starting from slot 3, 77 of the 200 pieces fit before the list is full.
    EXPECT_EQ(c.count, 80u);
    EXPECT_EQ(ram(0xFFCC7A, 0x100), std::vector<u8>(0x100, 0x3C));

    // 100 rings in sight: the shadow takes slot 79 and nothing lands after the list.
    counting();
    frame();
    const s32 cam = rs16(0xFF9506);
    std::vector<obj> many;
    // Depths run from 160 to 457, all inside the drawing window of 97 to 496, so the rings alone
    // would overfill the 80 slots.
    for (int i = 0; i < 100; i++) many.push_back({s16(cam + 160 + 3 * i), 32, 10, 1});
    put_objects(many);
    pel_ram_fill(&q->ram, 0xCC7A, 0x100, 0x3C);
    frame();
    EXPECT_EQ(pel_ss_r16(SPRITES + 8 * 79 + 4), 0x6013u);
    EXPECT_EQ(ram(0xFFCC7A, 0x100), std::vector<u8>(0x100, 0x3C));
}

TEST_F(PelSsLogic, AnEndlessArtStreamStopsBeforeTheTileRows) {
    pel_cart_bytes img = kit();
    // Frame 8's art: copy commands without an end, far longer than the room.
    const u32 o = 0x30000;
    // The frame number serves directly as a byte offset into the table at 0x100000, so frame 8
    // finds its entry 8 bytes in.
    pel_cart_put32(&img, 0x100000 + 8, 0x01000000u | o);
    pel_cart_put16(&img, 0x100000 + o - 4, 0x0010);
    pel_cart_put16(&img, 0x100000 + o - 2, 0x0180);
    pel_cart_put16(&img, 0x100000 + o, 0xFFFF);
    for (u32 i = 0; i < 0x4000; i++) pel_cart_put8(&img, 0x100000 + o + 0x10 + i, 0x80 | (i & 1));
    pel_rom_reset_for_test();
    ASSERT_TRUE(pel_cart_install(img));
    // The fill covers the art room 0x16CC to 0x19CB, the tile rows 0x19CC to 0x1ACB and 0x200
    // bytes beyond. What still holds 0xC3 afterwards was never written.
    pel_ram_fill(&q->ram, 0x16CC, 0x600, 0xC3);
    pel_ss_player_frame(8);
    EXPECT_EQ(pel_ss_r16(0xFFA20C), 0x180u);
    EXPECT_EQ(pel_ss_r16(0xFFA20A), 8u);
    EXPECT_EQ(ram(0xFF1ACC, 0x100), std::vector<u8>(0x100, 0xC3)) << "after the tile rows";
    EXPECT_EQ(pel_ss_r8(0xFF19CC), 0x11u) << "the tile rows from the shadow art";
    // 0x2FC is the last long of the 0x300-byte art room, so the stream was cut at the room's end
    // and not earlier.
    EXPECT_NE(ram(0xFF16CC + 0x2FC, 4), std::vector<u8>(4, 0xC3)) << "the art fills its room";
}

} // namespace
