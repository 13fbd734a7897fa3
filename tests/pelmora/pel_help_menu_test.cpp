// The help sign in the title menu: the lettering job run ahead over the frames before the menu
// opens is taken over when it opens, and gives the same third sheet as the work at once.
#include "tests/pelmora/pel_menu_rig.h"
#include "tests/support/pel_help_kit.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel.h"

#include <memory>

namespace {

using namespace menu_rig;

class PelHelpMenu : public MenuRig {
  protected:
    std::unique_ptr<pel_help_set> set = std::make_unique<pel_help_set>();
    std::vector<uint8_t> sheet[3];
    void SetUp() override {
        MenuRig::SetUp();
        pel_help_kit_set(set.get());
        for (int s = 0; s < 3; s++) {
            sheet[s] = pel_help_kit_sheet(*set, s);
            opts.sheets[s] = &sheet[s];
        }
        opts.colours16 = set->palette;
        install();
    }
    // The third sheet lettered at once from the kit's sheets.
    std::vector<uint8_t> at_once(void) {
        std::vector<uint8_t> c = sheet[2];
        EXPECT_EQ(pel_menu_help_sign(c.data(), uint32_t(c.size()), sheet[0].data(), sheet[1].data(),
                                     set->palette),
                  1);
        return c;
    }
    std::vector<uint8_t> held(void) {
        const u8 *c = pel_menu_sheet_for_test(2);
        return std::vector<uint8_t>(c, c + PEL_MENU_SHEET);
    }
};

TEST_F(PelHelpMenu, RunAheadThenTakenOver) {
    const std::vector<uint8_t> want = at_once();
    ASSERT_NE(want, sheet[2]);
    int state, frame, iterations;
    long spent;
    // The frames before the menu: 8 units each until the job has finished.
    int frames = 0;
    for (; frames < 700; frames++) {
        pel_menu_frame();
        if (pel_help_progress_for_test(&state, &frame, &iterations, &spent) && state == 4) break;
    }
    EXPECT_EQ(frames, 612); // the first frame sets the job up, 612 steps of 8 run it
    EXPECT_EQ(spent, 16 * 300 + 19 * 8);
    open();
    ASSERT_EQ(pel_menu_ready_for_test(), 1);
    EXPECT_EQ(pel_help_progress_for_test(&state, &frame, &iterations, &spent), 0);
    EXPECT_EQ(held(), want);
    // Lettered once: later frames and openings leave it.
    pel_menu_frame();
    open();
    EXPECT_EQ(held(), want);
}

TEST_F(PelHelpMenu, OpenedMidwayOrAtOnce) {
    const std::vector<uint8_t> want = at_once();
    for (int frames : {0, 1, 250}) {
        pel_menu_reset_for_test();
        for (int i = 0; i < frames; i++) pel_menu_frame();
        open();
        ASSERT_EQ(pel_menu_ready_for_test(), 1) << frames;
        EXPECT_EQ(held(), want) << frames;
    }
}

} // namespace
