// The act map's getters both looks' pictures read: the zone a scroll shows, which panels are in
// sight, the last act one can walk to and the challenge marks, as tables over run states.
#include "port/port.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The whole record is zeroed first, so run is 0 and the getters answer for normal play from the
// three numbers given.
rp_state run_with(int frontier, int challenges, int done) {
    rp_state r;
    std::memset(&r, 0, sizeof r);
    r.frontier = s16(frontier);
    r.challenges = s16(challenges);
    r.done = u8(done);
    return r;
}

TEST(RpMapGetters, ScrollZone) {
    struct c {
        s32 scroll;
        int zone;
    };
    // The scroll keeps its whole units in the high word. Panels lie 512 apart and the nearest one
    // wins: -255 still gives zone 0, -256 gives zone 1, and 300 gives -1, as the answer is not
    // clamped.
    const c cases[] = {{0, 0},
                       {s32(u32(-255) << 16), 0},
                       {s32(u32(-256) << 16), 1},
                       {s32(u32(-512) << 16), 1},
                       {s32(u32(-512 * 7) << 16), 7},
                       {s32(u32(300) << 16), -1}};
    for (const c &k : cases) EXPECT_EQ(rpmap_scroll_zone(k.scroll), k.zone) << k.scroll;
}

TEST(RpMapGetters, ZonesInSightAndLastActs) {
    const rp_state r = run_with(4, 0, 0);
    struct c {
        int z, centre;
        s32 x;
        int margin, want;
    };
    // A panel beside the centre one counts while its x is strictly within 320 plus the margin:
    // with margin 54 the limit is 374, so 300 is in and 374 is out. The centre panel counts even
    // at 9999. Zone 2 fails at 200 because frontier 4 still lies in zone 1.
    const c cases[] = {{0, 0, 0, 0, 1},     {1, 0, 512, 0, 0},   {1, 0, 300, 54, 1},
                       {1, 0, 374, 54, 0},  {2, 1, 200, 192, 0}, {-1, 0, -512, 192, 0},
                       {8, 8, 0, 0, 0},     {1, 1, 9999, 0, 1},  {0, 1, -511, 192, 1},
                       {0, 1, -512, 192, 0}};
    for (const c &k : cases)
        EXPECT_EQ(rpmap_zone_in_sight(&r, k.z, k.centre, k.x, k.margin), k.want)
            << k.z << " " << k.centre << " " << k.x << " " << k.margin;
    EXPECT_EQ(rpmap_zone_last(&r, 0), 2);
    EXPECT_EQ(rpmap_zone_last(&r, 1), 4);
    EXPECT_EQ(rpmap_zone_last(&r, 7), 21);
}

TEST(RpMapGetters, ChallengeMarks) {
    struct c {
        int frontier, challenges, done, act, want;
    };
    // Mark 1 is a passed act, numbered below challenges. Mark 3 is the next one, and needs a
    // frontier beyond it: act 2 gets it at frontier 5 but not at 2. Act 21 needs done as well.
    const c cases[] = {{5, 2, 0, 1, 1},    {5, 2, 0, 2, 3},    {5, 2, 0, 3, 0},
                       {2, 2, 0, 2, 0},    {21, 21, 0, 21, 0}, {21, 21, 1, 21, 3},
                       {21, 22, 1, 21, 1}, {21, 20, 1, 21, 0}};
    for (const c &k : cases) {
        const rp_state r = run_with(k.frontier, k.challenges, k.done);
        EXPECT_EQ(rpmap_challenge_mark(&r, k.act), k.want)
            << k.frontier << " " << k.challenges << " " << k.done << " " << k.act;
    }
}

TEST(RpMapGetters, ChoiceLabelsAndClosedState) {
    EXPECT_STREQ(rpmap_choice[0], "SCORE RUN MODE");
    EXPECT_STREQ(rpmap_choice[4], "QUIT GAME");
    EXPECT_EQ(rpmap_choice_x[3], 144);
    EXPECT_EQ(rpmap_now(), rpmap_now());
    EXPECT_EQ(rpmap_now()->mode, RPMAP_CLOSED);
}

} // namespace
