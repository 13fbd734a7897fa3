// The opening movie's widescreen margins: a test plan's masks against a slow maker written from
// the rules (brute-force distances, interpolation, weights), the check and the refusals, the
// shipped plan without its sources, the work spread over frames and the work record's life.
#include "host/log.h"
#include "tests/pelmora/pel_movie_rig.h"
#include "tests/support/stderr_capture.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_seq_local.h"

#include <gtest/gtest.h>

namespace {

using namespace movie_rig;

// Every test begins with the warnings re-armed and the kit's cartridge in place, so the tests that
// compare captured stderr word for word do not depend on which test ran before them.
class PelMovieWide : public MovieRig {
  protected:
    void SetUp() override {
        MovieRig::SetUp();
        // The warnings are once a process: an earlier test may have given this one's.
        v3d_warn_reset();
        ASSERT_TRUE(pel_cart_install(kit_cart()));
    }
};

// Asks for both sides through the same call the drawing uses, so a picture not made yet is made
// here. The ASSERTs leave only this helper; the calling test carries on after a mismatch.
void expect_masks(int p, const ref_margins &want) {
    const u64 *l = pel_movie_wide(p, 0), *r = pel_movie_wide(p, 1);
    ASSERT_NE(l, nullptr) << p;
    ASSERT_NE(r, nullptr) << p;
    for (int row = 0; row < 224; row++) {
        ASSERT_EQ(l[row * PEL_MW_WORDS], want.left[row]) << "picture " << p << " left row " << row;
        ASSERT_EQ(r[row * PEL_MW_WORDS], want.right[row])
            << "picture " << p << " right row " << row;
        // A row takes PEL_MW_WORDS words, but the reference keeps one 64-bit word a row, which is
        // enough for 44 columns. The remaining words must therefore be zero, or dots would appear
        // past the plan's last column.
        for (int k = 1; k < PEL_MW_WORDS; k++) {
            ASSERT_EQ(l[row * PEL_MW_WORDS + k], 0u) << "a carried plan's 44 columns";
            ASSERT_EQ(r[row * PEL_MW_WORDS + k], 0u) << "a carried plan's 44 columns";
        }
    }
    EXPECT_EQ(pel_movie_wide_columns(p), 44);
}

TEST_F(PelMovieWide, TestPlanMasksMatchTheSlowMakerAndAreAccepted) {
    test_plan &t = standard_plan();
    pel_movie_wide_set_plan_for_test(&t.plan);
    // One capture spans all four pictures, so the exact comparison below also proves that the
    // acceptance line is not repeated for each picture.
    const std::string err = test_stderr_of([&] {
        for (int p : {101, 104, 128, 130}) {
            const ref_margins want = ref_make(t.plan, p);
            int dots = 0;
            for (int r = 0; r < 224; r++)
                dots += __builtin_popcountll(want.left[r]) + __builtin_popcountll(want.right[r]);
            // Guards the comparison itself: two blank masks would match without testing anything.
            EXPECT_GT(dots, 40) << "the plan's picture " << p << " shows something";
            expect_masks(p, want);
            EXPECT_EQ(pel_movie_wide_status_for_test(p), 1);
        }
    });
    // The acceptance line once, no warning.
    EXPECT_EQ(
        err, "pelmora cutscene: the opening movie's widescreen margins made of its own pictures\n");
}

TEST_F(PelMovieWide, PicturesWithoutEntriesAreEmptyNotNullAndOutsideTheRangeNull) {
    EXPECT_EQ(ref_hash(ref_margins{}), PEL_MW_EMPTY_HASH);
    const pel_mw_plan *plans[2] = {nullptr, &standard_plan().plan};
    for (const pel_mw_plan *plan : plans) {
        pel_movie_wide_set_plan_for_test(plan);
        for (int p : {112, 122}) {
            expect_masks(p, ref_margins{});
            EXPECT_EQ(pel_movie_wide_status_for_test(p), 1);
        }
        // 100 and 136 are the nearest numbers outside the range 101 to 135. Null means no such
        // margin picture, unlike 112 and 122, which give masks without dots.
        for (int p : {-1, 0, 100, 136, 1000})
            for (int side : {0, 1, 7}) EXPECT_EQ(pel_movie_wide(p, side), nullptr) << p;
    }
}

// No test plan is set here. Of the 35 pictures, 33 are refused (status 2), yet the exact
// comparison allows a single warning. 112 and 122 need no sources, so they still count as made
// (status 1).
TEST_F(PelMovieWide, TheShippedPlanRefusesEveryPictureWithEntriesWithOneWarning) {
    std::string err = test_stderr_of([] {
        for (int p = 101; p <= 135; p++) {
            const bool empty = p == 112 || p == 122;
            EXPECT_EQ(pel_movie_wide(p, 0) == nullptr, !empty) << p;
            EXPECT_EQ(pel_movie_wide_status_for_test(p), empty ? 1 : 2) << p;
        }
    });
    EXPECT_EQ(
        err,
        "warning: pelmora cutscene: the opening movie's widescreen margins are not made (their "
        "plan is not built into this program): its sides show the background colour\n");
}

// Faults in a plan, each refusing the picture: its sides null, one warning.
TEST_F(PelMovieWide, RefusedPlans) {
    struct fault {
        const char *what;
        std::function<void(test_plan *)> spoil;
    };
    const fault faults[] = {
        {"a wrong check", [](test_plan *t) { t->check[0] ^= 1; }},
        {"nine sources",
         [](test_plan *t) {
             // The list is grown to match the count, so that the fault is the number nine and not
             // a source that is missing.
             t->entries[0].count = 9;
             while (t->sources.size() < 9) t->sources.push_back(t->sources[0]);
         }},
        {"a kind past 135", [](test_plan *t) { t->sources[1].kind = 136; }},
        {"sources missing", [](test_plan *t) { t->sources.resize(1); }},
    };
    for (const fault &f : faults) {
        SCOPED_TRACE(f.what);
        test_plan t = standard_plan();
        f.spoil(&t);
        // The plan holds raw pointers and counts, so it is rebuilt after the spoiling: push_back
        // can move the storage and resize changes the size.
        t.plan = {t.entries.data(), int(t.entries.size()),
                  t.sources.data(), int(t.sources.size()),
                  k_dist,           t.check};
        pel_movie_wide_set_plan_for_test(&t.plan);
        EXPECT_EQ(pel_movie_wide(101, 0), nullptr);
        EXPECT_EQ(pel_movie_wide(101, 1), nullptr);
        EXPECT_EQ(pel_movie_wide_status_for_test(101), 2);
        // Refusal goes picture by picture: one without entries still gives empty masks under the
        // same spoilt plan.
        expect_masks(112, ref_margins{});
    }
}

TEST_F(PelMovieWide, ABlockInTheImageThatDoesNotUnpackRefusesThePicture) {
    // 100 turns up twice for different reasons. A kind is 4 * picture + plane, so picture 25 has
    // kinds 100 to 103; its table entry is four bytes wide, so it also starts at byte 100. The
    // entry is a big-endian offset counted from the table's start.
    pel_cart_bytes img = kit_cart();
    // Picture 25's stream (kinds 100 to 103) loses a byte of its packed data.
    const u32 at =
        PEL_MOVIE_KIT_TABLE +
        (u32(img[PEL_MOVIE_KIT_TABLE + 100]) << 24 | u32(img[PEL_MOVIE_KIT_TABLE + 101]) << 16 |
         u32(img[PEL_MOVIE_KIT_TABLE + 102]) << 8 | img[PEL_MOVIE_KIT_TABLE + 103]);
    img[at + 40] ^= 0x5A;
    ASSERT_TRUE(pel_cart_install(img));
    pel_movie_wide_set_plan_for_test(&standard_plan().plan);
    EXPECT_EQ(pel_movie_wide(101, 0), nullptr);
    EXPECT_EQ(pel_movie_wide_status_for_test(101), 2);
    // Picture 104 is still made, so one bad stream does not refuse the pictures that do not draw
    // on it.
    EXPECT_NE(pel_movie_wide(104, 0), nullptr);
}

TEST_F(PelMovieWide, APointLeftOfColumnZeroOrAboveRowZeroAddsNothing) {
    // The same picture with a heavy extra first source mapped off the picture's left or top.
    const test_plan &base = standard_plan();
    const ref_margins want = ref_make(base.plan, 101);
    for (int up = 0; up < 2; up++) {
        test_plan t;
        t.entries = {base.entries[0]};
        t.entries[0].count = 3;
        // The last two arguments are offsets shifted left by 16 bits: -300 across and 5 down on
        // the first pass, 50 across and -400 down on the second. Picture 101's own two sources
        // follow, which makes the count 3.
        t.sources = {
            mapping(100, 255, 0x8000, 0, up ? 50 << 16 : -(300 << 16), up ? -(400 << 16) : 5 << 16),
            base.sources[0], base.sources[1]};
        t.finish();
        pel_movie_wide_set_plan_for_test(&t.plan);
        // First the slow maker must agree that the extra source adds nothing; then the real masks
        // are held to the unchanged picture.
        EXPECT_EQ(ref_hash(ref_make(t.plan, 101)), ref_hash(want));
        expect_masks(101, want);
    }
}

TEST_F(PelMovieWide, AheadDoesOneUnitACallInOrder) {
    test_plan &t = standard_plan();
    pel_movie_wide_set_plan_for_test(&t.plan);
    EXPECT_EQ(pel_movie_wide_status_for_test(101), -1); // no record before the first request
    // Picture 101: two fields, then the picture; then 102 and 103 (no entries), then 104's
    // three fields and the picture.
    const struct {
        // Status 0 means the record exists but this picture is unfinished, 1 that it is made.
        // Picture 101 has two sources, so its third call is the first to give 1.
        int picture, status_after;
    } k_steps[] = {{101, 0}, {101, 0}, {101, 1}, {102, 1}, {103, 1},
                   {104, 0}, {104, 0}, {104, 0}, {104, 1}};
    for (const auto &s : k_steps) {
        EXPECT_NE(pel_movie_wide_ahead(), nullptr);
        EXPECT_EQ(pel_movie_wide_status_for_test(s.picture), s.status_after) << s.picture;
    }
    int calls = 0;
    // 135 is the last picture, so its status leaves 0 only when the work has got that far. The
    // limit of 500 calls turns a stall into a failure instead of an endless loop.
    while (pel_movie_wide_status_for_test(135) == 0 && calls < 500) {
        ASSERT_NE(pel_movie_wide_ahead(), nullptr);
        calls++;
    }
    ASSERT_LT(calls, 500);
    // The result stays non-null after the work is done, so it cannot serve as a sign that
    // everything is finished.
    for (int i = 0; i < 3; i++) EXPECT_NE(pel_movie_wide_ahead(), nullptr) << "nothing left";
    expect_masks(130, ref_make(t.plan, 130));
}

TEST_F(PelMovieWide, EndForgetsEverythingAndTheNextRequestMakesAgain) {
    test_plan t = standard_plan();
    pel_movie_wide_set_plan_for_test(&t.plan);
    ASSERT_NE(pel_movie_wide(101, 0), nullptr);
    pel_movie_wide_end();
    EXPECT_EQ(pel_movie_wide_status_for_test(101), -1);
    // A different cartridge now: the picture is made again from it (and so refused).
    pel_cart_bytes img = kit_cart();
    // Offsets count from the table's start, so zeroed entries all point back at the table itself,
    // where no packed stream begins.
    for (u32 i = 0; i < 4 * PEL_MOVIE_KIT_PICTURES; i++) img[PEL_MOVIE_KIT_TABLE + i] = 0;
    ASSERT_TRUE(pel_cart_install(img));
    EXPECT_EQ(pel_movie_wide(101, 0), nullptr);
    EXPECT_EQ(pel_movie_wide_status_for_test(101), 2);
    // A refusal is kept in the record just as finished masks are, so the record is dropped before
    // the good cartridge goes back in.
    pel_movie_wide_end();
    ASSERT_TRUE(pel_cart_install(kit_cart()));
    expect_masks(101, ref_make(t.plan, 101));
}

TEST_F(PelMovieWide, WithoutACartridgeEveryFieldFails) {
    pel_rom_reset_for_test();
    pel_movie_wide_set_plan_for_test(&standard_plan().plan);
    EXPECT_EQ(pel_movie_wide(101, 0), nullptr);
    // A picture without entries reads no field from the image, so it comes out empty even with no
    // cartridge installed.
    expect_masks(112, ref_margins{});
}

} // namespace
