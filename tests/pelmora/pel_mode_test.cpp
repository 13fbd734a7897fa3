// Which version plays what, for every combination of image, settings and override, and the
// swap lock's count as the platform's lock shows it.
#include "host/overlay.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel.h"
#include "tests/support/pel_cart.h"

#include <gtest/gtest.h>

namespace {

class PelMode : public ::testing::Test {
  protected:
    settings_rec rec;
    void SetUp() override {
        pel_rom_reset_for_test();
        pel_mode_reset_for_test();
        platform_set_pelmora_locked(0);
        settings_defaults(&rec);
    }
    void TearDown() override {
        pel_rom_reset_for_test();
        pel_mode_reset_for_test();
        platform_set_pelmora_locked(0);
        settings_reset_for_test();
    }
    void set(s32 graphics, s32 music, s32 sfx) {
        rec.pelmora_graphics = graphics;
        rec.pelmora_music = music;
        rec.pelmora_sfx = sfx;
        settings_set_live_for_test(&rec);
    }
};

TEST_F(PelMode, AnswersFollowImageSettingsAndOverrides) {
    static const pel_cart_bytes img = pel_cart_image(3);
    struct row {
        int image;
        s32 graphics, music, sfx;
        int piece;
        s32 override_value; // of that piece (when it is 0..24)
        int want_graphics, want_sfx, want_music;
    };
    const row rows[] = {
        // Without an image every answer is the Korvix version's.
        {0, 1, 1, 1, 3, 1, 0, 0, 0},
        {0, 1, 1, 1, 18, 0, 0, 0, 0},
        // The three switches are independent.
        {1, 1, 0, 0, 0, 0, 1, 0, 0},
        {1, 0, 1, 0, 0, 0, 0, 0, 1},
        {1, 0, 0, 1, 0, 0, 0, 1, 0},
        {1, 7, 7, 7, 5, 0, 1, 1, 1}, // any non-zero value is on
        // An override wins over the music switch either way.
        {1, 0, 1, 0, 18, 2, 0, 0, 0},
        {1, 0, 0, 0, 18, 1, 0, 0, 1},
        {1, 0, 1, 0, 24, 1, 0, 0, 1},
        {1, 0, 0, 0, 0, 2, 0, 0, 0},
        // Values other than 1 and 2 count as Korvix; 0 follows the switch.
        {1, 0, 1, 0, 7, 3, 0, 0, 0},
        {1, 0, 1, 0, 7, 0, 0, 0, 1},
        // Pieces outside 0..24 follow the switch.
        {1, 0, 1, 0, 25, 0, 0, 0, 1},
        {1, 0, 0, 0, -1, 0, 0, 0, 0},
        {1, 0, 1, 0, 1000, 0, 0, 0, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "image " << r.image << " piece " << r.piece);
        pel_rom_reset_for_test();
        if (r.image) {
            ASSERT_TRUE(pel_cart_install(img));
        }
        settings_defaults(&rec);
        if (r.piece >= 0 && r.piece < PEL_MUSIC_PIECES) rec.music[r.piece] = r.override_value;
        set(r.graphics, r.music, r.sfx);
        EXPECT_EQ(pel_graphics(), r.want_graphics);
        EXPECT_EQ(pel_sfx(), r.want_sfx);
        EXPECT_EQ(pel_music_of(r.piece), r.want_music);
        EXPECT_EQ(pel_port_skip(1), r.want_graphics);
        EXPECT_EQ(pel_port_skip(3), r.want_graphics);
        EXPECT_EQ(pel_port_skip(2), r.want_sfx);
        for (int kind : {0, 4, -1, 99}) EXPECT_EQ(pel_port_skip(kind), 0) << kind;
    }
    // The settings are read afresh at every call.
    ASSERT_TRUE(pel_cart_install(img));
    set(0, 0, 0);
    EXPECT_EQ(pel_music_of(4), 0);
    rec.music[4] = 1;
    settings_set_live_for_test(&rec);
    EXPECT_EQ(pel_music_of(4), 1);
    set(1, 0, 0);
    EXPECT_EQ(pel_graphics(), 1);
}

TEST_F(PelMode, LockCounts) {
    // Unlocking more often than locking stays at 0; one lock then locks at once.
    EXPECT_EQ(pel_lock(0), 0);
    EXPECT_EQ(pel_lock(0), 0);
    EXPECT_EQ(overlay_pel_locked(), 0);
    EXPECT_EQ(pel_lock(1), 1);
    EXPECT_EQ(overlay_pel_locked(), 1);
    EXPECT_EQ(pel_port_lock(5), 1); // any non-zero value locks
    EXPECT_EQ(pel_lock(0), 1);
    EXPECT_EQ(overlay_pel_locked(), 1);
    EXPECT_EQ(pel_port_lock(0), 0);
    EXPECT_EQ(overlay_pel_locked(), 0);

    // The platform is told on every call, even when the count's answer has not changed.
    platform_set_pelmora_locked(1);
    EXPECT_EQ(pel_lock(0), 0);
    EXPECT_EQ(overlay_pel_locked(), 0);

    // The special stage counts once, however often it is announced.
    EXPECT_EQ(pel_in_special_stage(), 0);
    pel_set_special_stage(1);
    pel_set_special_stage(1);
    EXPECT_EQ(pel_in_special_stage(), 1);
    EXPECT_EQ(overlay_pel_locked(), 1);
    EXPECT_EQ(pel_lock(1), 1);
    pel_set_special_stage(0);
    EXPECT_EQ(pel_in_special_stage(), 0);
    EXPECT_EQ(overlay_pel_locked(), 1); // the other lock is still held
    pel_set_special_stage(0);
    EXPECT_EQ(overlay_pel_locked(), 1);
    EXPECT_EQ(pel_lock(0), 0);
    // Leaving a stage never takes the count below 0.
    pel_set_special_stage(5);
    EXPECT_EQ(pel_in_special_stage(), 1);
    EXPECT_EQ(pel_lock(0), 0); // the stage's lock given back by hand
    pel_set_special_stage(0);
    EXPECT_EQ(overlay_pel_locked(), 0);
    EXPECT_EQ(pel_lock(1), 1);
    EXPECT_EQ(pel_lock(0), 0);

    // The exit to the title clears everything whatever it was.
    for (int i = 0; i < 3; i++) pel_lock(1);
    pel_set_special_stage(1);
    pel_lock_reset();
    EXPECT_EQ(overlay_pel_locked(), 0);
    EXPECT_EQ(pel_in_special_stage(), 0);
    EXPECT_EQ(pel_lock(1), 1);
    EXPECT_EQ(pel_lock(0), 0);
    pel_set_special_stage(1); // a change again after the reset
    EXPECT_EQ(overlay_pel_locked(), 1);
    pel_lock_reset();
}

} // namespace
