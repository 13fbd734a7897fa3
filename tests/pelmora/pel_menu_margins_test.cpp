// The older look's title menu margins planned from its own picture are kept for the picture:
// every later opening of the menu shows the same margins without planning them again.
#include "tests/pelmora/pel_menu_rig.h"
#include "tests/support/stderr_capture.h"
#include "pelmora/pel_front_local.h"
#include "port/wide_local.h"

using namespace menu_rig;

namespace {

class PelMenuMarginsKept : public MenuRig {
  protected:
    void SetUp() override {
        MenuRig::SetUp();
        install();
        setenv("V3D_STATIC", "0", 1);
        pel_front_reset_for_test();
        g_pel_up_calls.pel_up_wide_plan_menu = wide_planner_pel_menu; // the port's planner
        pel_menu_set_planning_for_test(1);
        pel_menu_set_plan_for_test(nullptr); // no stored plan: planned from the picture
    }
    // One opening of the menu shown at 16:9 (428 dots, 54 a side): both margin planes.
    std::vector<u8> opening(std::string *err) {
        std::vector<u8> m;
        *err += test_stderr_of([&] {
            open();
            EXPECT_EQ(pel_menu_ready_for_test(), 1);
            pel_front_set_width_for_test(428);
            EXPECT_EQ(picture(), 1);
            EXPECT_EQ(w, 428);
        });
        EXPECT_EQ(pel_menu_margins_state(), 1);
        EXPECT_EQ(pel_menu_wide_side(vdp(), 428), 54);
        for (int s = 0; s < 2; s++)
            m.insert(m.end(), pel_menu_margin_for_test(s), pel_menu_margin_for_test(s) + 224 * 56);
        return m;
    }
};

TEST_F(PelMenuMarginsKept, LaterOpeningsDoNotPlanAgain) {
    std::string err;
    const u32 plans0 = pel_menu_plans_made_for_test();
    const std::vector<u8> first = opening(&err);
    const u32 plans1 = pel_menu_plans_made_for_test();
    // Planned now, unless this process planned the same picture before (then kept already).
    EXPECT_LE(plans1 - plans0, 1u);
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(opening(&err), first);
        EXPECT_EQ(pel_menu_plans_made_for_test(), plans1);
    }
    EXPECT_EQ(err.find("320 wide"), std::string::npos) << err;
    // The margins are copied from the picture, not one plain colour.
    int distinct = 0;
    bool seen[256] = {};
    for (u8 b : first)
        if (!seen[b]) seen[b] = true, distinct++;
    EXPECT_GT(distinct, 1);
}

} // namespace
