// The extended edition's hero medals on the world kit's act: the six recorded at placement, a
// medal taken and then a death (gone after the restart, back after a new act start), the
// re-entry after a special stage, and the last medal's sound and act mark.
#include "game/objects/objects.h"
#include "tests/port/rp_rig.h"

#include <gtest/gtest.h>

namespace {

using namespace rp_rig;

constexpr u16 CODE_MEDAL = 68;
constexpr u16 CODE_OTHER = 72;
// Seven medals (one more than are kept) and a different object among them.
constexpr u32 MEDAL_SLOTS[] = {10, 11, 13, 14, 15, 16, 17};
constexpr u32 OTHER_SLOT = 12;
constexpr u16 PROGRESS = 5; // act index 4: zone 1's second act

u32 slot(u32 k) {
    return gt_at(GT_obj_slot, k);
}

// The act-start image's objects written again, as a (re)start of the act loads them, then
// placed.
void place(void) {
    int i = 0;
    for (u32 k : MEDAL_SLOTS) {
        wk_obj o;
        o.type = CODE_MEDAL;
        o.x = (400 + 48 * i++) << 16;
        o.y = 300 << 16;
        wk_slot(k, o);
    }
    wk_obj other;
    other.type = CODE_OTHER;
    other.x = 500 << 16;
    other.y = 340 << 16;
    wk_slot(OTHER_SLOT, other);
    G_Obj_InitScreenPos();
}

bool placed(u32 k) {
    return mem_r32(slot(k) + 6) != 0 && mem_r16(slot(k) + 18) != 0;
}

void take(u32 k) {
    reg_set_l(0x060A8070u, slot(k));
    EXPECT_EQ(port_rp_medal(), 1) << "slot " << k;
}

class RpMedals : public ::testing::Test {
  protected:
    void start(mode m) {
        reset(m);
        wk_desc d;
        wk_type(CODE_MEDAL, d);
        wk_type(CODE_OTHER, d);
        gv_wr(GV_progress_step, PROGRESS);
        rp_run_reset(&g_rp);
        place();
    }
};

TEST_F(RpMedals, ATakenMedalStaysTakenThroughADeathUntilANewActStart) {
    start(ON);
    for (u32 k : MEDAL_SLOTS) EXPECT_TRUE(placed(k)) << k;
    gv_wr(GV_score, 100);
    take(11);
    EXPECT_EQ(gv_rd(GV_score), 110);

    // A death: the act restarts from its image; the medal taken is not placed again.
    port_rp_player_init();
    place();
    for (u32 k : MEDAL_SLOTS) EXPECT_EQ(placed(k), k != 11) << k;
    EXPECT_TRUE(placed(OTHER_SLOT));
    EXPECT_EQ(mem_r16(slot(11) + 20), 0u);
    // Still gone after a second death.
    place();
    EXPECT_FALSE(placed(11));

    // A new act start brings it back.
    port_rp_act_start(0);
    place();
    for (u32 k : MEDAL_SLOTS) EXPECT_TRUE(placed(k)) << k;
}

TEST_F(RpMedals, TheReEntryAfterASpecialStageKeepsTheTakenMedals) {
    start(ON);
    take(13);
    gv_wr(GV_special_return, 1);
    port_rp_act_start(1);
    place();
    EXPECT_FALSE(placed(13));
    // Flag 0 (a death in a challenge, a game over) clears them, re-entry or not.
    port_rp_act_start(0);
    place();
    EXPECT_TRUE(placed(13));
    take(13);
    gv_wr(GV_special_return, 0);
    port_rp_act_start(1);
    place();
    EXPECT_TRUE(placed(13));
}

// Takes the six kept medals in turn: the act is not marked before the last, which sounds 172
// on both request words and marks it.
void take_the_six(void) {
    for (u32 i = 0; i < 6; i++) {
        mem_w32(GT_sound_request.addr, 0);
        EXPECT_EQ(rp_act_medals(&g_rp, PROGRESS - 1), 0) << i;
        take(MEDAL_SLOTS[i]);
        const u16 want = i == 5 ? 172 : 0;
        EXPECT_EQ(sound_a(), want) << i;
        EXPECT_EQ(sound_b(), want) << i;
    }
    EXPECT_EQ(rp_act_medals(&g_rp, PROGRESS - 1), 1);
}

TEST_F(RpMedals, TheLastOfTheSixSoundsAndMarksTheAct) {
    start(ON);
    // The seventh medal is not kept: the six before it are the act's.
    take_the_six();
    for (int i = 0; i < 21; i++) EXPECT_EQ(rp_act_medals(&g_rp, i), i == PROGRESS - 1 ? 1 : 0) << i;
    // After a death the six are gone and the seventh is placed.
    place();
    for (u32 i = 0; i < 7; i++) EXPECT_EQ(placed(MEDAL_SLOTS[i]), i == 6) << i;
}

// The seventh medal, which is not kept, counts for its points only: taken first, it leaves
// the six to be taken, and the act is marked with the last of them, not a medal early.
TEST_F(RpMedals, TheUnkeptSeventhMedalTakesNothingFromTheSix) {
    start(ON);
    gv_wr(GV_score, 100);
    take(MEDAL_SLOTS[6]);
    EXPECT_EQ(gv_rd(GV_score), 110);
    take_the_six();
}

TEST_F(RpMedals, OutsideTheEditionMedalsGiveNothingAndAllArePlaced) {
    for (mode m : {OFF, DEMO}) {
        start(m);
        gv_wr(GV_score, 100);
        for (u32 k : MEDAL_SLOTS) {
            reg_set_l(0x060A8070u, slot(k));
            EXPECT_EQ(port_rp_medal(), 0) << mode_name(m);
        }
        EXPECT_EQ(gv_rd(GV_score), 100);
        EXPECT_EQ(sound_a(), 0u);
        EXPECT_EQ(rp_act_medals(&g_rp, PROGRESS - 1), 0);
        place();
        for (u32 k : MEDAL_SLOTS) EXPECT_TRUE(placed(k)) << k << mode_name(m);
    }
}

} // namespace
