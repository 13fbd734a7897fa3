// The region sound hooks on a Japanese act disc played in mono: the levels the game sets, and
// zone 2's sound set given zone 5's homing sound when it is loaded.
#include "port/port.h"

#include "disc/disc.h"
#include "game/runtime/runtime.h"
#include "sound/sound.h"

#include "tests/game/act_disc.h"
#include "tests/support/stderr_capture.h"
#include "tests/port/sound_tap.h"

#include <string>
#include <vector>

namespace {

using namespace act_disc;

constexpr u32 HOMING_ENTRY = 0x060D60DEu; // request 154's bank and sequence bytes

using sound_tap::s_cmds;
using sound_tap::tap;

class RegionDisc : public ActDisc {
  protected:
    static void SetUpTestSuite() {
        s_disc = gamedisc_path({"--acts", "--release", "jp"}, &s_problem);
    }
    void SetUp() override {
        ActDisc::SetUp();
        // The release from the disc itself, the mono setting, and a start of the game program.
        port_region_set_release_for_test(-1);
        settings_rec rec = *platform_settings();
        rec.audio_channels = 1;
        settings_set_live_for_test(&rec);
        region_load();
        region_sound_reset();
        s_cmds.clear();
        sound_set_command_tap_for_test(tap);
    }
    void TearDown() override {
        sound_set_command_tap_for_test(nullptr);
        settings_reset_for_test();
        ActDisc::TearDown();
    }
};

TEST_F(RegionDisc, MonoLevelsOfTheJapaneseRelease) {
    ASSERT_EQ(port_region(), 2);
    EXPECT_EQ(port_mono(), 1);
    EXPECT_EQ(region_cd_level(), 6);
    EXPECT_EQ(region_total_volume(), 13);
    EXPECT_EQ(gv_rd(GV_music_level), 63);
    G_Snd_VolumeFull();
    std::vector<int> cd_levels, totals;
    for (const snd_cmd &c : s_cmds) {
        if (c.code == SND_CMD_CD_LEVEL) cd_levels.push_back(c.p[0] >> 5);
        if (c.code == SND_CMD_TOTAL_VOLUME) totals.push_back(c.p[0]);
    }
    EXPECT_EQ(cd_levels, std::vector<int>{6});
    EXPECT_EQ(totals, std::vector<int>{13});
}

TEST_F(RegionDisc, ZoneTwosSetGainsTheHomingSound) {
    gv_wr(GV_map_layout, 0x2A);
    const std::string out = test_stderr_of([] { G_Sound_LoadLevelSet(); });
    EXPECT_NE(out.find("homing sound: Ashen Keep's sound set given Ember Deep's"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;
    u32 tone = 0, seq = 0;
    s32 size = 0, loaded = 0;
    ASSERT_EQ(sound_find_area(SND_AREA_TONE, 15, &tone, &size, &loaded), 1);
    EXPECT_EQ(loaded, 1);
    u32 core = 0;
    ASSERT_EQ(sound_find_area(SND_AREA_TONE, 0, &core, nullptr, nullptr), 1);
    const s64 core_size = disc_file_size("SNDCORE/CORETONE.BIN");
    EXPECT_EQ(tone, (core + u32(core_size) + 15) & ~15u);
    const std::vector<u8> zone5 = act_file("SNDTONE/LEV5TONE.BIN");
    EXPECT_TRUE(same_as_file(MEM_SND_RAM + tone, zone5, 0, u32(size)));
    ASSERT_EQ(sound_find_area(SND_AREA_SEQ, 15, &seq, &size, &loaded), 1);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(seq % 16, 0u);
    EXPECT_GT(seq, tone);
    // The game's request table has no homing sound for zone 2: the copy answers.
    ASSERT_EQ(mem_r8(HOMING_ENTRY), 9);
    port_homing_sfx(1);
    EXPECT_EQ(port_homing_pair(66), 0x0F00);
}

} // namespace
