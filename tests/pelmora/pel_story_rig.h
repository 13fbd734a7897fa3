// What the story's, the endings' and the credits' tests share: the movie rig's fakes with the
// story kit's cartridge, the story's and the endings' frame waits recorded, the story's music,
// CD and save-slot calls recorded, the game's variables set for a new game.
#pragma once

#include "game/records/gvars.h"
#include "host/input.h"
#include "tests/pelmora/pel_movie_rig.h"
#include "tests/support/pel_story_kit.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_seq_local.h"
#include "pelmora/pel_story_local.h"

#include <string>
#include <vector>

namespace story_rig {

using namespace movie_rig;

inline std::string g_calls; // the story's calls: "e2 " a driver command, "fade<n> " a CD fade
inline int g_cd_playing;
inline int g_new_game = 1;

inline void rec_command(int cmd) {
    g_calls += "c" + std::to_string(cmd) + " ";
}
inline int rec_cd_playing(void) {
    return g_cd_playing;
}
inline void rec_cd_fade(u32 frames) {
    g_calls += "fade" + std::to_string(frames) + " ";
}
inline int rec_new_game(void) {
    return g_new_game;
}

// The kit's cartridge (made once per test program).
inline const pel_cart_bytes &story_cart(void) {
    static const pel_cart_bytes img = pel_story_kit_image();
    return img;
}

// The pattern word of object 0: the kit gives scene n (1..5) the base 0x100 x n.
inline int scene_of_objects(void) {
    return int(pel_ram_r16(&g_pel_cutscene->ram, CS_OBJECTS + 4) >> 8);
}

class StoryRig : public MovieRig {
  protected:
    void SetUp() override {
        MovieRig::SetUp();
        ASSERT_TRUE(pel_cart_install(story_cart()));
        g_calls.clear();
        g_cd_playing = 0;
        g_new_game = 1;
        static const pel_story_calls calls = {rec_command, rec_cd_playing, rec_cd_fade,
                                              rec_new_game};
        pel_story_set_calls_for_test(&calls);
        pel_story_set_wait_for_test(frame_wait);
        pel_ending_set_vsync_for_test(frame_wait);
        pel_ending_reset_for_test();
        gv_wr(GV_special_return, 0u);
        gv_wr(GV_demo_mode, 0u);
        gv_wr(GV_progress_step, u16(1));
        gv_wr(GV_emerald_count, u16(0));
    }
    void TearDown() override {
        pel_story_set_calls_for_test(nullptr);
        pel_story_set_wait_for_test(nullptr);
        pel_ending_set_vsync_for_test(nullptr);
        pel_ending_reset_for_test();
        platform_exit_to_title_clear();
        platform_set_in_game(0);
        MovieRig::TearDown();
    }
};

} // namespace story_rig
