// The course objects over a small run-list rig: the pass test of every kind, set-up runs that
// neither move nor draw, the scenery's motion and what each kind draws, rings with their
// sparkles and shadows, bumpers, springs and their lock, the platform's bands, and the colour
// cycle against a reference of its blends.
#include "special/ss_course.h"
#include "special/ss_figure.h"
#include "special/ss_model.h"
#include "special/ss_obj.h"
#include "special/ss_objects.h"
#include "special/ss_player.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_stage.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "video/spe.h"
#include "tests/special/ss_course_image.h"
#include "tests/special/ss_stage_image.h"
#include "tests/special/ss_test_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

namespace ci = ss_course_image;

// One whole unit in 16.16 fixed point, so 400 * U is 400.0. In an s32 the whole part ends at
// 32767, which leaves ample room for the 2000 units used to keep the player away.
constexpr s32 U = 0x10000;
constexpr u32 PLAYER = ci::RIG_PLAYER;
// The flags byte is read at FIG and the thrust longs at MOT. The contact tests also write both,
// clearing one throw's result before they look for another.
constexpr u32 FIG = 0x060488FCu, MOT = 0x0604893Cu;

// The name string comes from the same token as the function, so the two can't differ within an
// entry.
#define ENTRY(addr, fn)                                                                            \
    { addr, fn, #fn }
// Run-list records hold addresses, and this table gives the function behind each. The tests store
// a set-up address in a record and later compare its routine long with the main routine's address.
// The empty entry at the end closes the list.
const ss_fn_entry k_fns[] = {
    ENTRY(0x0604EA64, Ss_ObjRingInit),        ENTRY(0x0604EA90, Ss_ObjRing),
    ENTRY(0x0604EB64, Ss_ObjRingSparkleInit), ENTRY(0x0604EB76, Ss_ObjRingSparkle),
    ENTRY(0x0604EBD0, Ss_ObjPlatformInit),    ENTRY(0x0604EBE4, Ss_ObjPlatform),
    ENTRY(0x0604EC7A, Ss_ObjBumperInitNeg30), ENTRY(0x0604EC86, Ss_ObjBumperInitPos30),
    ENTRY(0x0604EC92, Ss_ObjBumperInit),      ENTRY(0x0604ECB0, Ss_ObjBumper),
    ENTRY(0x0604ED7C, Ss_BumperPush0),        ENTRY(0x0604ED9A, Ss_BumperPush1),
    ENTRY(0x0604EDBE, Ss_BumperPush2),        ENTRY(0x0604EDE8, Ss_ObjSpringInit),
    ENTRY(0x0604EE00, Ss_ObjSpring),          ENTRY(0x0604EEE2, Ss_ObjStaticInitA),
    ENTRY(0x0604EEF4, Ss_ObjStaticInitB),     ENTRY(0x0604F3D8, Ss_ObjStaticInitC),
    ENTRY(0x0604F4C0, Ss_ObjStatic),          ENTRY(0x0604EF10, Ss_ObjBobberInit),
    ENTRY(0x0604EF2C, Ss_ObjBobber),          ENTRY(0x0604EFBC, Ss_ObjWheelInit),
    ENTRY(0x0604EFDC, Ss_ObjWheel),           ENTRY(0x0604F120, Ss_ObjTumblerInitA),
    ENTRY(0x0604F134, Ss_ObjTumbler),         ENTRY(0x0604F1BC, Ss_ObjTumblerInitB),
    ENTRY(0x0604F1D0, Ss_ObjTumblerB),        ENTRY(0x0604F300, Ss_ObjGlowTumblerInit),
    ENTRY(0x0604F314, Ss_ObjGlowTumbler),     ENTRY(0x0604F3EC, Ss_ObjSpinnerInit),
    ENTRY(0x0604F404, Ss_ObjSpinner),         {}};
#undef ENTRY
// A null pointer ends this list of tables, while the modules around it are counted: SetUp() passes
// 1.
const ss_fn_entry *const k_tabs[] = {k_fns, nullptr};
const ss_fn_entry *const *const k_mods[] = {k_tabs};

// Every drawing call: kind, data, model, and the sprite and frame a sprite was drawn with.
struct draw {
    u32 kind, data, model, sprite;
    s16 frame;
};
std::vector<draw> s_draws;
void record_draw(u32 kind, u32 data, u32 model, u32) {
    // Sprite and frame are read during the call, because a ring draws its shadow and itself from
    // the same data and puts its own sprite back afterwards. Read later, both draws would show the
    // ring's sprite. Kinds below 8 get zeros.
    s_draws.push_back({kind, data, model, kind >= 8 ? mem_r32(data + SS_OD_SPRITE) : 0,
                       kind >= 8 ? mem_rs16(data + SS_OD_FRAME) : s16{0}});
}

using ss_test_kit::routine_of;
using ss_test_kit::seq;
using ss_test_kit::seqs;

class SsObjects : public ::testing::Test {
  protected:
    // Many tests call SetUp() and TearDown() themselves for each row, on top of the calls the test
    // framework makes. Both must therefore stand being run twice in a row, and SetUp() has to
    // rebuild the whole state rather than add to it.
    void SetUp() override {
        ss_image::reset();
        ci::install();
        ci::install_play();
        ss_dispatch_set_modules_for_test(k_mods, 1);
        ss_test_kit::frame_start(true);
        ci::chain({1, 1, 1, 1}, {0, 0, 0, 0});
        player_at(0, 0, 2000 * U); // far from everything
        s_draws.clear();
        ss_draw_hook = record_draw;
    }
    void TearDown() override {
        // The hook and the module list are globals that outlive the fixture, so they are taken
        // back here.
        ss_draw_hook = nullptr;
        ss_dispatch_set_modules_for_test(nullptr, 0);
    }
    // A course object as the item stream makes it, in run list 2.
    u32 make(u32 setup, s32 x, s32 y, s32 z, u32 key = 0x01000000u) {
        // The result is the address of the object's data, not of its record. routine_of() and the
        // SS_OD_ offsets are used on that address.
        const u32 rec = ss_Obj_Alloc(ss_run_list(2), nullptr);
        // With the set-up address as its routine, the object's first tick runs only the set-up.
        // Tests therefore spend one tick before they expect motion, contact or drawing.
        mem_w32(rec + SS_OBJ_ROUTINE, setup);
        const u32 d = rec + SS_OBJ_DATA;
        ci::put_position(d, x, y, z);
        mem_w32(d + SS_OD_PASS_KEY, key);
        return d;
    }
    void player_at(s32 x, s32 y, s32 z) { ci::rig_at(x, y, z); }
    // One tick of lists 0 to 3, after the floor's count-down of the spring lock.
    void tick(u8 kind) {
        // Counting down before the lists run decides the spacing of throws: a lock of 10 taken in
        // tick 0 reads 0 when the lists run in tick 10. The test for zero keeps an expired lock at
        // 0.
        if (ss_rd(SV_ss_spring_lock)) ss_wr(SV_ss_spring_lock, ss_rd(SV_ss_spring_lock) - 1);
        // Kind 0 is a logic tick, which moves things; kind 1 is a draw tick. Contacts are tested
        // in both.
        ss_wr(SV_ss_tick_kind, kind);
        // The order matters: a sparkle put in list 3 while list 2 runs still gets its set-up in
        // the same tick.
        for (u32 k = 0; k < 4; k++) ss_Obj_RunList(ss_run_list(k));
    }
    // One logic tick and one draw tick with a blank after each, so a frame moves the scenery once
    // but raises the blank count by two.
    void frame(void) {
        tick(0);
        ss_wr(SV_ss_vblank_count, ss_rd(SV_ss_vblank_count) + 1);
        tick(1);
        ss_wr(SV_ss_vblank_count, ss_rd(SV_ss_vblank_count) + 1);
    }
    // Empties the sound queue, not anything to do with the course's rings, so that seqs() returns
    // just the sounds of the ticks that follow.
    void ring_reset(void) {
        mem_w8(SV_ss_snd_head.addr, 0);
        mem_w8(SV_ss_snd_tail.addr, 0);
    }
    u8 flags(void) { return mem_r8(FIG + SS_FIG_FLAGS); }
    s32 thrust(u32 off) { return mem_rs32(MOT + off); }
};

// Every main routine's set-up address, with what its drawing draws (models in order).
struct kind_case {
    const char *name;
    // The routine long holds setup before the first tick and must hold main after it.
    u32 setup, main;
    std::vector<u32> models;
};
// Rings are left out because they draw sprites, not models, and have their own tests below. The
// three statics share one main routine and differ in set-up and model.
std::vector<kind_case> kinds(void) {
    // The wheel's drawing is one model followed by a second one seven times, eight calls in all.
    std::vector<u32> wheel = {0x060A1F30u};
    for (int k = 0; k < 7; k++) wheel.push_back(0x060A1C54u);
    return {{"static A", 0x0604EEE2, 0x0604F4C0, {0x060A22E4}},
            {"static B", 0x0604EEF4, 0x0604F4C0, {0x060A4A80}},
            {"static C", 0x0604F3D8, 0x0604F4C0, {0x060A4090}},
            {"tumbler A", 0x0604F120, 0x0604F134, {0x060A2F5C}},
            {"tumbler B", 0x0604F1BC, 0x0604F1D0, {0x060A3238}},
            {"glow", 0x0604F300, 0x0604F314, {0x060A38F8}},
            {"spinner", 0x0604F3EC, 0x0604F404, {ci::SPINNER_MODELS[0], ci::SPINNER_MODELS[1]}},
            {"wheel", 0x0604EFBC, 0x0604EFDC, wheel},
            {"bobber", 0x0604EF10, 0x0604EF2C, {0x060A5140}},
            {"bumper", 0x0604EC92, 0x0604ECB0, {0x060A0BB4}},
            {"spring", 0x0604EDE8, 0x0604EE00, {ci::SPRING_MODELS[0], ci::SPRING_MODELS[1]}},
            {"platform", 0x0604EBD0, 0x0604EBE4, {0x060A0404}}};
}

TEST_F(SsObjects, SetUpRunsNeitherMoveNorDrawThenTheMainRoutineDraws) {
    for (const kind_case &k : kinds()) {
        // A fresh state for each kind, so that neither objects nor recorded draws carry over to
        // the next.
        SetUp();
        const u32 d = make(k.setup, 0, 0, 400 * U);
        // Created during a draw tick: the set-up runs and nothing is drawn yet.
        tick(1);
        EXPECT_EQ(routine_of(d), k.main) << k.name;
        EXPECT_TRUE(s_draws.empty()) << k.name;
        // Taken after the set-up, which may change angles itself. Tumbler A adds 256 to this angle
        // in a logic tick, so a draw tick that moved it would show.
        const u16 ax = mem_r16(d + SS_OD_ANGLE_X);
        tick(1);
        std::vector<u32> models;
        for (const draw &w : s_draws) models.push_back(w.model);
        EXPECT_EQ(models, k.models) << k.name;
        EXPECT_EQ(mem_r16(d + SS_OD_ANGLE_X), ax) << k.name << ": a draw tick does not move";
        TearDown();
    }
}

TEST_F(SsObjects, PassTestComparesKeysUnsignedBeforeAnythingElse) {
    struct row {
        u32 key, mark;
        bool kept;
    };
    // An object stays while its key is at or above the mark: an equal key is kept, one below is
    // deleted. The rows around 0x80000000 would swap their results under a signed comparison.
    const row rows[] = {{0x05000000, 0x05000000, true},  {0x04FFFFFF, 0x05000000, false},
                        {0x80000000, 0x7FFFFFFF, true},  {0x7FFFFFFF, 0x80000000, false},
                        {0xFFFFFFFE, 0xFFFFFFFF, false}, {0x00000000, 0xFFFFFFFF, false}};
    for (const kind_case &k : kinds()) {
        for (const row &r : rows) {
            SetUp();
            // Within reach of the player, so a contact would show.
            player_at(0, 0, 400 * U);
            ss_wr(SV_ss_rings, 0);
            const u32 d = make(k.setup, 0, 0, 400 * U, r.key);
            // No unsigned key is below 0, so the set-up tick can't delete the object, whatever key
            // the row gives it. The row's own mark goes in afterwards.
            ss_wr(SV_ss_pass_mark, 0);
            tick(0); // set-up
            ss_wr(SV_ss_pass_mark, r.mark);
            tick(1);
            // Both sides are truth values, so this fails for an object wrongly deleted as well as
            // for one wrongly kept.
            EXPECT_EQ(routine_of(d) == SS_OBJ_DELETED, !r.kept) << k.name << " " << r.key;
            if (!r.kept) {
                EXPECT_TRUE(s_draws.empty()) << k.name;
                // The player stands exactly on the object, so a contact test made before the pass
                // test would have set a flag.
                EXPECT_EQ(flags(), 0) << k.name << ": no contact";
            }
            TearDown();
        }
    }
}

TEST_F(SsObjects, SceneryMotionInLogicTicks) {
    const u32 tum = make(0x0604F120, 0, 0, 0), spin = make(0x0604F3EC, 0, 0, 0),
              wheel = make(0x0604EFBC, 0, 0, 0), bob = make(0x0604EF10, 0, 50 * U, 0),
              stat = make(0x0604EEF4, 0, 0, 0);
    // Angles are given before the set-up tick, which must keep them. Starting at 0xFF80 makes the
    // tumbler wrap on its first step: 0xFF80 + 0x100 gives 0x0080.
    mem_w16(tum + SS_OD_ANGLE_X, 0xFF80);
    mem_w16(stat + SS_OD_ANGLE_Y, 0x1000);
    mem_w16(bob + SS_OD_ANGLE_Y, 0x0100);
    tick(0);
    EXPECT_EQ(mem_r16(stat + SS_OD_ANGLE_Y), 0x9000) << "half a turn at set-up";
    // 130 frames carry the 512 steps past their wrap at 128 and the 1024 steps past theirs at 64.
    for (int t = 1; t <= 130; t++) {
        frame();
        EXPECT_EQ(mem_r16(tum + SS_OD_ANGLE_X), static_cast<u16>(0xFF80 + 256 * t)) << t;
        EXPECT_EQ(mem_r16(tum + SS_OD_ANGLE_Z), static_cast<u16>(256 * t)) << t;
        EXPECT_EQ(mem_r16(spin + SS_OD_KIND_WORD), static_cast<u16>(512 * t)) << t;
        EXPECT_EQ(mem_r16(wheel + SS_OD_KIND_WORD), static_cast<u16>(1024 * t)) << t;
        const u16 ph = static_cast<u16>(512 * t);
        EXPECT_EQ(mem_r16(bob + SS_OD_PHASE), ph) << t;
        // The height is worked out from the starting 50.0 each time, not added to the last height,
        // so no error can build up. At t = 1 the phase is 512 and the table index is (512 + 8) >>
        // 4 = 32; the mask keeps the index within 4096 entries.
        EXPECT_EQ(mem_rs32(bob + SS_OD_Y),
                  50 * U + ss_image::sine_entry(((ph + 8) >> 4) & 0xFFF) * 384)
            << t;
        EXPECT_EQ(mem_r16(bob + SS_OD_ANGLE_Y), static_cast<u16>(0x0100 - 1024 * t)) << t;
        EXPECT_EQ(mem_r16(stat + SS_OD_ANGLE_Y), 0x9000);
    }
}

// --- Rings -------------------------------------------------------------------------------------

TEST_F(SsObjects, RingAnimatesTwoLogicTicksAFrameFromFrameOne) {
    const u32 r = make(0x0604EA64, 0, 0, 400 * U);
    tick(0);
    EXPECT_EQ(mem_r16(r + SS_OD_ANGLE_X), 0x00A0);
    EXPECT_EQ(mem_r32(r + SS_OD_SPRITE), ST_ss_ring_sprite.addr);
    std::vector<s16> frames;
    // Eight frames of two ticks make a cycle of 16, so 18 ticks also show the return to frame 1.
    // Frame 0 first comes at the 15th tick.
    for (int t = 0; t < 18; t++) {
        tick(0);
        frames.push_back(mem_rs16(r + SS_OD_FRAME));
    }
    EXPECT_EQ(frames, (std::vector<s16>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 0, 0, 1, 1}));
}

TEST_F(SsObjects, RingsAreCountedWithSoundAndSparkleAndNotDrawn) {
    struct row {
        u8 kind;
        int rings_in_reach;
        bool passed;
    };
    // Collection is tried in both tick kinds, with one ring and with two at once. In the last row
    // the ring has been passed, so standing on it must count nothing.
    const row rows[] = {{1, 1, false}, {0, 1, false}, {1, 2, false}, {0, 2, false}, {1, 1, true}};
    for (const row &c : rows) {
        SetUp();
        // Starting at 7 shows that the rings are added to the count.
        ss_wr(SV_ss_rings, 7);
        std::vector<u32> rings;
        for (int i = 0; i < c.rings_in_reach; i++)
            rings.push_back(make(0x0604EA64, 10 * U * i, 0, 400 * U));
        // A control ring that must survive in each row: 800.0 is out of the player's reach, and
        // its key 0x03000000 stays above the mark 0x02000000 of the passed row.
        const u32 far = make(0x0604EA64, 0, 0, 800 * U, 0x03000000u);
        // Both ticks run with the player still far away, so the set-up is over before the contact
        // under test.
        tick(0);
        tick(1);
        if (c.passed) ss_wr(SV_ss_pass_mark, 0x02000000);
        player_at(0, 0, 400 * U);
        s_draws.clear();
        ring_reset();
        tick(c.kind);
        const int counted = c.passed ? 0 : c.rings_in_reach;
        EXPECT_EQ(ss_rd(SV_ss_rings), 7 + counted) << int(c.kind) << c.rings_in_reach;
        EXPECT_EQ(seqs(), std::vector<seq>(counted, seq{3, 0, 2}));
        // Collected and passed rings end the same way; only the count, the sound and the sparkle
        // tell them apart.
        for (u32 r : rings) EXPECT_EQ(routine_of(r), SS_OBJ_DELETED);
        // The sparkles set up in the same tick, in list 3, where the ring stood.
        u32 sparkles = 0, drawn_rings = 0, drawn_sparkles = 0;
        // The first long of a record links to the next. The walk ends at the first address outside
        // the pool of 384 records of 96 bytes.
        for (u32 b = mem_r32(ss_run_list(3));
             b >= ST_ss_obj_pool.addr && b < ST_ss_obj_pool.addr + 384 * 96; b = mem_r32(b)) {
            sparkles++;
            // Already the main routine, so the sparkle's set-up ran in the tick that collected the
            // ring.
            EXPECT_EQ(mem_r32(b + SS_OBJ_ROUTINE), 0x0604EB76u);
            EXPECT_EQ(mem_rs32(b + SS_OBJ_DATA + SS_OD_Z), 400 * U);
        }
        for (const draw &w : s_draws) {
            if (w.sprite == ST_ss_ring_sprite.addr) {
                drawn_rings++;
                EXPECT_EQ(w.data, far);
            }
            if (w.sprite == ST_ss_sparkle_sprite.addr) {
                drawn_sparkles++;
                EXPECT_EQ(w.frame, 0);
            }
        }
        EXPECT_EQ(sparkles, static_cast<u32>(counted));
        EXPECT_EQ(drawn_rings, c.kind ? 1u : 0u) << "only the ring out of reach";
        EXPECT_EQ(drawn_sparkles, c.kind ? static_cast<u32>(counted) : 0u);
        TearDown();
    }
}

TEST_F(SsObjects, SparkleCountsElevenFramesAndGoes) {
    for (u8 collect_kind = 0; collect_kind < 2; collect_kind++) {
        SetUp();
        make(0x0604EA64, 0, 0, 400 * U);
        tick(0);
        player_at(0, 0, 400 * U);
        tick(collect_kind);
        const u32 s = mem_r32(ss_run_list(3)) + SS_OBJ_DATA;
        // Collected in a logic tick, the sparkle has already moved on to frame 1; collected in a
        // draw tick, it still stands at frame 0.
        EXPECT_EQ(mem_rs16(s + SS_OD_FRAME), collect_kind ? 0 : 1);
        EXPECT_EQ(mem_r16(s + SS_OD_ANGLE_X), 0x0100);
        // Counts the logic ticks that have advanced the sparkle. The extra tick below brings the
        // draw-tick case level with the other before the loop.
        int logic = collect_kind ? 0 : 1;
        if (collect_kind) tick(0), logic++;
        // The routine has to be looked at straight after the logic tick, since the next walk frees
        // a deleted record. The bound of 20 ends the loop should the sparkle never go.
        while (routine_of(s) != SS_OBJ_DELETED && logic < 20) {
            tick(1);
            tick(0);
            logic++;
        }
        EXPECT_EQ(logic, 12) << int(collect_kind);
        TearDown();
    }
}

TEST_F(SsObjects, ShadowLiesThirteenSixteenthsToAFloorWithin106) {
    struct row {
        s32 depth;
        // The long the ring should keep for its shadow; 0 means that there is none.
        u32 shadow;
    };
    const s32 y0 = 0; // the level straight's course point
    // A depth of 106.0 or more gives no shadow, and one step less still does. A depth of 16.0
    // gives 16 * 13 / 16 = 13.0, and -16.0 gives -13.0.
    const row rows[] = {
        {0x006A0000, 0},
        {0x006AFFFF, 0},
        {0x0069FFFF, static_cast<u32>(y0 + static_cast<s32>((s64{0x0069FFFF} * 13) >> 4))},
        {0x00100000, static_cast<u32>(y0 + 13 * U)},
        {-0x00100000, static_cast<u32>(y0 - 13 * U)},
        {0, 0}, // exactly at the course point: a height of 0 is no shadow
    };
    for (const row &r : rows) {
        SetUp();
        // Each profile entry gets the same depth, so the result doesn't depend on which one the
        // ring's place selects.
        for (u32 i = 0; i < ST_ss_tube_profile.count; i++)
            mem_w32(ss_at(ST_ss_tube_profile, i) + SS_PROFILE_DEPTH, static_cast<u32>(r.depth));
        // The key packs node 1 and distance 100.0; the set-up must unpack them into the data, as
        // checked below.
        const u32 d = make(0x0604EA64, 0, 0, 100 * U, ss_course_key(1, 100u * U));
        tick(0);
        EXPECT_EQ(mem_r8(d + SS_OD_NODE), 1);
        EXPECT_EQ(mem_r32(d + SS_OD_DIST), 100u * U);
        EXPECT_EQ(mem_r32(d + SS_OD_KIND_LONG), r.shadow) << r.depth;
        s_draws.clear();
        tick(1);
        std::vector<u32> sprites;
        for (const draw &w : s_draws) sprites.push_back(w.sprite);
        // The shadow has to come first, and both draws use the ring's one data block with the
        // sprite swapped in between.
        if (r.shadow)
            EXPECT_EQ(sprites,
                      (std::vector<u32>{ST_ss_shadow_sprite.addr, ST_ss_ring_sprite.addr}));
        else
            EXPECT_EQ(sprites, std::vector<u32>{ST_ss_ring_sprite.addr});
        // The ring's own sprite, frame and scale are back.
        EXPECT_EQ(mem_r32(d + SS_OD_SPRITE), ST_ss_ring_sprite.addr);
        EXPECT_EQ(mem_r16(d + SS_OD_ANGLE_X), 0x00A0);
        TearDown();
    }
    // Off the course's ends: no shadow.
    SetUp();
    // This last SetUp() needs no TearDown() of its own, because the framework makes that call when
    // the test ends.
    const u32 d = make(0x0604EA64, 0, 0, 100 * U, ss_course_key(9, 0));
    tick(0);
    EXPECT_EQ(mem_r32(d + SS_OD_KIND_LONG), 0u);
}

// --- Bumpers, springs, platforms -----------------------------------------------------------------

TEST_F(SsObjects, BumpersThrowOnceWithTheirPush) {
    struct row {
        u32 setup;
        // A full turn is 0x10000, so 0x1555 is 30 degrees and 0xEAAB is the same angle the other
        // way.
        u16 turn;
        s32 fwd, side;
    };
    // A value no push writes. If it is still there after the throw, that speed was left alone,
    // which a zero could not prove.
    const s32 untouched = 0x12345;
    // The straight bumper sets only the forward speed. The turned ones also set the side speed,
    // with its sign opposite to that of their turn.
    const row rows[] = {{0x0604EC92, 0x0000, 20 * U, untouched},
                        {0x0604EC86, 0x1555, 14 * U, -14 * U},
                        {0x0604EC7A, 0xEAAB, 14 * U, 14 * U}};
    for (const row &r : rows) {
        for (u8 kind = 0; kind < 2; kind++) {
            SetUp();
            const u32 b = make(r.setup, 0, 0, 400 * U);
            tick(0);
            EXPECT_EQ(mem_r16(b + SS_OD_KIND_WORD), r.turn);
            // Written after the set-up and before the player comes into reach, so that a change
            // can come only from the throw.
            mem_w32(MOT + SS_PM_THRUST_SIDE, static_cast<u32>(untouched));
            mem_w32(MOT + SS_PM_THRUST_VERT, static_cast<u32>(untouched));
            player_at(0, 0, 440 * U); // 40.0 away
            ring_reset();
            tick(kind);
            EXPECT_EQ(seqs(), std::vector<seq>{seq(4, 0, 5)});
            EXPECT_EQ(thrust(SS_PM_THRUST_FWD), r.fwd);
            EXPECT_EQ(thrust(SS_PM_THRUST_SIDE), r.side);
            EXPECT_EQ(thrust(SS_PM_THRUST_VERT), untouched);
            EXPECT_EQ(flags(), SS_FIGF_THRUST);
            // Spent: never again, even within reach.
            mem_w32(MOT + SS_PM_THRUST_FWD, 0);
            mem_w8(FIG + SS_FIG_FLAGS, 0);
            ring_reset();
            for (int t = 0; t < 4; t++) tick(static_cast<u8>(t & 1));
            EXPECT_TRUE(seqs().empty());
            EXPECT_EQ(thrust(SS_PM_THRUST_FWD), 0);
            EXPECT_EQ(flags(), 0);
            EXPECT_EQ(routine_of(b), 0x0604ECB0u) << "drawn until passed";
            TearDown();
        }
    }
    // Two bumpers in one tick: both throw, the later one's speeds stay.
    SetUp();
    // The player will stand 10.0 from each bumper. The turned one runs first and writes 14.0
    // forward and -14.0 sideways; the straight one then replaces only the forward speed, which
    // leaves 20.0 and -14.0.
    make(0x0604EC86, 0, 0, 400 * U);
    make(0x0604EC92, 0, 0, 420 * U);
    tick(0);
    player_at(0, 0, 410 * U);
    mem_w32(MOT + SS_PM_THRUST_SIDE, 0);
    ring_reset();
    tick(0);
    EXPECT_EQ(seqs(), (std::vector<seq>{{4, 0, 5}, {4, 0, 5}}));
    EXPECT_EQ(thrust(SS_PM_THRUST_FWD), 20 * U);
    EXPECT_EQ(thrust(SS_PM_THRUST_SIDE), -14 * U);
}

TEST_F(SsObjects, SpringsThrowWhileTheSharedLockIsClear) {
    const u32 s = make(0x0604EDE8, 0, 0, 400 * U);
    tick(0);
    EXPECT_EQ(mem_r16(s + SS_OD_ANGLE_Y), 0x8000);
    // The player stays on the spring, which rises by 80.0 a throw.
    std::vector<int> throws;
    // Here t counts ticks of both kinds, since tick() lowers the lock in each.
    for (int t = 0; t < 25; t++) {
        // The player follows the spring's height, as it would otherwise be out of reach after the
        // first throws and the lock would not be what stops the next.
        player_at(0, mem_rs32(s + SS_OD_Y), 400 * U);
        ring_reset();
        tick(static_cast<u8>(t & 1));
        if (!seqs().empty()) {
            EXPECT_EQ(seqs(), std::vector<seq>{seq(4, 0, 6)}) << t;
            throws.push_back(t);
        }
    }
    EXPECT_EQ(throws, (std::vector<int>{0, 10, 20})) << "once a lock, every tenth tick";
    EXPECT_EQ(thrust(SS_PM_THRUST_VERT), -13 * U);
    EXPECT_EQ(flags(), SS_FIGF_THRUST);
    // Up is negative: three throws of 80.0 leave the spring at -240.0.
    EXPECT_EQ(mem_rs32(s + SS_OD_Y), -3 * 80 * U);
    // Another spring within reach while the lock runs does nothing at all.
    const u32 other = make(0x0604EDE8, 0, 0, 800 * U);
    tick(0);
    // tick() takes one off before the lists run, so the spring sees a lock of 4.
    ss_wr(SV_ss_spring_lock, 5);
    mem_w32(MOT + SS_PM_THRUST_VERT, 0);
    mem_w8(FIG + SS_FIG_FLAGS, 0);
    player_at(0, 0, 800 * U);
    ring_reset();
    tick(1);
    EXPECT_TRUE(seqs().empty());
    EXPECT_EQ(mem_rs32(other + SS_OD_Y), 0);
    EXPECT_EQ(thrust(SS_PM_THRUST_VERT), 0);
    EXPECT_EQ(flags(), 0);
}

TEST_F(SsObjects, PlatformBandsStandBelowOrNothing) {
    struct row {
        s32 dx, dy, dz; // player minus platform, whole units
        int result;     // 0 nothing, 1 stand, 2 below
    };
    // Straight above the middle, 0 to 41 stands, 42 to 102 is below, and -1 or 103 does nothing.
    // Sideways, 80 is still in and 81 is out. With both at 80 the lower band ends sooner: 60
    // counts as below and 61 as nothing.
    const row rows[] = {{0, 0, 0, 1},   {0, 41, 0, 1},   {10, 20, -10, 1}, {0, 42, 0, 2},
                        {0, 102, 0, 2}, {0, 103, 0, 0},  {0, -1, 0, 0},    {81, 0, 0, 0},
                        {0, 0, -81, 0}, {80, 60, 80, 2}, {80, 61, 80, 0},  {80, 0, 80, 1}};
    const s32 py = 500 * U;
    for (const row &r : rows) {
        SetUp();
        make(0x0604EBD0, 0, py, 400 * U);
        tick(0);
        player_at(r.dx * U, py + r.dy * U, 400 * U + r.dz * U);
        // A bit set beforehand shows that standing adds 0x40 and keeps the rest, giving 0x41.
        mem_w8(FIG + SS_FIG_FLAGS, 0x01);
        tick(1);
        const s32 y = mem_rs32(PLAYER + SS_PD_Y);
        switch (r.result) {
        case 0:
            EXPECT_EQ(y, py + r.dy * U) << r.dx << " " << r.dy << " " << r.dz;
            EXPECT_EQ(flags(), 0x01);
            break;
        case 1:
            EXPECT_EQ(y, py) << r.dx << " " << r.dy << " " << r.dz;
            EXPECT_EQ(flags(), 0x41);
            break;
        case 2:
            // Height grows downwards, so a player caught at 42 is pushed down to 102, the lower
            // edge of the band.
            EXPECT_EQ(y, py + 102 * U) << r.dx << " " << r.dy << " " << r.dz;
            EXPECT_EQ(flags(), 0x01);
            break;
        }
        TearDown();
    }
}

// --- Colour cycle ------------------------------------------------------------------------------

// The blend the cycle should write for a phase: A = entry's block, B = the next, weight from
// the phase's fraction.
std::vector<u16> expected_blend(u32 table, u32 p, u32 groups) {
    // The table has 8 bytes of header, then entries of 8 bytes that begin with a block address.
    // The phase's high half picks the entry: 0x18000 is entry 1, half-way to entry 2.
    const u32 e = table + 8 + 8 * (p >> 16);
    // The weight is the top three bits of the fraction, in eighths: 0x8000 gives 4, an equal mix,
    // while 0x1000 still gives 0.
    const u32 a = mem_r32(e), b = mem_r32(e + 8), w = (p >> 13) & 7;
    std::vector<u16> out;
    for (u32 i = 0; i < 4 * groups; i++) {
        const u32 ca = mem_r16(a + 2 * i), cb = mem_r16(b + 2 * i);
        // Each 5-bit channel is mixed apart and rounded down: 31 against 0 at weight 4 is 124 >> 3
        // = 15. Bit 15 of the result stays clear.
        u32 c = 0;
        for (u32 sh = 0; sh < 15; sh += 5)
            c |= ((((ca >> sh) & 31) * (8 - w) + ((cb >> sh) & 31) * w) >> 3) << sh;
        out.push_back(static_cast<u16>(c));
    }
    return out;
}
std::vector<u16> read_words(u32 a, u32 n) {
    std::vector<u16> out;
    for (u32 i = 0; i < n; i++) out.push_back(mem_r16(a + 2 * i));
    return out;
}

TEST_F(SsObjects, ColourCycleAdvancesOncePerBlankAndPulsesEvery32) {
    const u32 table = ST_ss_cc_glow.addr, phase = SV_ss_cc_glow_phase.addr, dst = 0x25C0D948u;
    std::vector<u32> phases;
    for (u32 n = 1; n <= 70; n++) {
        ss_wr(SV_ss_vblank_count, n);
        const u32 p = mem_r32(phase);
        // Worked out before the call, which writes the blend for the present phase and then
        // advances it.
        const std::vector<u16> want = expected_blend(table, p, 48);
        Ss_ColourCycle(table, phase, dst, 48);
        EXPECT_EQ(read_words(dst, 4 * 48), want) << n;
        // The table's first long keeps the blank count of the last advance, which is how a
        // repeated call in the same blank is recognised.
        EXPECT_EQ(mem_r32(table), n);
        // A second call in the same blank changes nothing.
        mem_w16(dst, 0x1234);
        Ss_ColourCycle(table, phase, dst, 48);
        EXPECT_EQ(mem_r16(dst), 0x1234);
        phases.push_back(mem_r32(phase));
    }
    EXPECT_EQ(phases[0], 0x1000u);
    // 32 steps of 0x1000 reach 0x20000. The next call leaves 0x1000 and not 0x21000, so the pulse
    // spans two entries.
    EXPECT_EQ(phases[31], 0x20000u);
    EXPECT_EQ(phases[32], 0x1000u);
    for (u32 n = 32; n < 70; n++) EXPECT_EQ(phases[n], phases[n - 32]) << n;
}

TEST_F(SsObjects, WheelsShareOneAdvanceAndPickTheirTableByTheFirstQuota) {
    struct row {
        u16 rings, quota;
        u32 table;
    };
    // The quota is met at 50 rings exactly, not only above it. Read as signed, 0xFFFF would be -1
    // and pick the wrong table.
    const row rows[] = {{49, 50, ST_ss_cc_wheel_short.addr},
                        {50, 50, ST_ss_cc_wheel_met.addr},
                        {0xFFFF, 50, ST_ss_cc_wheel_met.addr}, // unsigned
                        {51, 50, ST_ss_cc_wheel_met.addr}};
    for (const row &r : rows) {
        SetUp();
        // Two wheels run the cycle in the same blank. The phase must still go up by one step, from
        // 0x8000 to 0x9000.
        make(0x0604EFBC, 0, 0, 0);
        make(0x0604EFBC, 100 * U, 0, 0);
        tick(0);
        ss_wr(SV_ss_rings, r.rings);
        ss_wr(SV_ss_quota_first, static_cast<s16>(r.quota));
        // Into entry 0's second half, so that the blocks show in the blend.
        mem_w32(SV_ss_cc_wheel_phase.addr, 0x8000);
        // A count that differs from the one stored in the table, so that the cycle is due in the
        // next tick.
        ss_wr(SV_ss_vblank_count, 5);
        const std::vector<u16> want = expected_blend(r.table, 0x8000, 16);
        tick(0);
        EXPECT_EQ(mem_r32(SV_ss_cc_wheel_phase.addr), 0x9000u) << r.rings;
        EXPECT_EQ(read_words(0x25C0D738u, 64), want) << r.rings;
        TearDown();
    }
}

// --- The picture ---------------------------------------------------------------------------------

// The sprite templates of the commands in the finished list, as (texture, size) pairs.
std::vector<std::pair<u16, u16>> picture_sprites(void) {
    // The low four bits of the control word give the command type; types 0 to 2 are the sprites
    // and the others are skipped.
    std::vector<std::pair<u16, u16>> out;
    for (u32 c : ss_image::walk_list())
        if ((mem_r16(c + SPE_OFF_CTRL) & 0x000F) <= 2)
            out.emplace_back(mem_r16(c + SPE_OFF_SRCA), mem_r16(c + SPE_OFF_SIZE));
    return out;
}
std::pair<u16, u16> template_of(s16 n) {
    const u32 e = ss_sprite_entry(n);
    return {mem_r16(e), mem_r16(e + 2)};
}

TEST_F(SsObjects, PictureShowsARingAheadThenItsSparkleOnceCollected) {
    // This test reads the finished command list, so the recording hook is taken off.
    ss_draw_hook = nullptr;
    // The ring 300.0 ahead of the view, no shadow under it.
    const u32 ring = make(0x0604EA64, 0, 0, 300 * U, ss_course_key(9, 0));
    ss_wr(SV_ss_rings, 3);
    // One whole picture: a logic tick, then a draw tick, between the start and end of a frame. In
    // the first picture the logic tick is the ring's set-up, which is why frame 0 is drawn.
    auto picture = [&] {
        ss_frame_start_wrap();
        tick(0);
        tick(1);
        ss_frame_end_wrap();
        return picture_sprites();
    };
    const auto first = picture();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], template_of(ci::SPR_RING)) << "the ring's first frame";
    // 10.0 short of the ring, within reach, so the next logic tick collects it before anything is
    // drawn.
    player_at(0, 0, 290 * U);
    const auto second = picture();
    EXPECT_EQ(ss_rd(SV_ss_rings), 4);
    EXPECT_EQ(routine_of(ring), SS_OBJ_DELETED);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], template_of(ci::SPR_SPARKLE + 1)) << "the sparkle, its frame 1";
    // The ring's record is freed by the next walk; the sparkle plays on.
    const auto third = picture();
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0], template_of(ci::SPR_SPARKLE + 2));
}

} // namespace
