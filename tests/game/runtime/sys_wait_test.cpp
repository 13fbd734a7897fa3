// The frame wait and the CD-audio volume steps on a disc of tone tracks: the frames each step
// takes and the CD input level the player plays at in each of them, with the master volume;
// the fixed N-frame wait; the directory change; and the fatal halt, which keeps presenting
// frames with its message in the command list and never returns.
#include "game/runtime/runtime.h"

#include "disc/gfs.h"
#include "game/records/gvars.h"
#include "host/xlat.h"

#include "tests/game/cd_music_rig.h"
#include "tests/game/port_answers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using cd_rig::frames;

std::vector<int> s_master; // master volume levels sent to the sound driver, in order

void tap(const snd_cmd *c) {
    if (c->code == 0x82) s_master.push_back(c->p[0]);
}

class SysWait : public cd_rig::suite {
  protected:
    void SetUp() override {
        cd_rig::suite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sound_set_command_tap_for_test(tap);
        s_master.clear();
    }
    void TearDown() override {
        sound_set_command_tap_for_test(nullptr);
        xlat_reset_for_test();
        cd_rig::suite::TearDown();
    }
};

// Levels n >> 4 of a fade counter from start down to 1, one a frame.
std::vector<int> fade_levels(int start) {
    std::vector<int> v;
    for (int n = start; n > 0; n--) v.push_back(n >> 4);
    return v;
}

TEST_F(SysWait, EachStepTakesItsFramesAtItsLevels) {
    struct row {
        const char *what;
        int region, mono;
        std::function<void()> call;
        std::vector<int> levels; // one per frame waited
        std::vector<int> master; // master volumes sent
        int status_after;        // player status at the end
    } rows[] = {
        {"one frame wait", 0, 0, [] { G_Sys_WaitFrame(); }, {3}, {}, CDDA_PLAY},
        {"fixed wait of 15",
         0,
         0,
         [] { sys_wait_frames(15); },
         std::vector<int>(15, 3),
         {},
         CDDA_PLAY},
        {"fixed wait of 0", 0, 0, [] { sys_wait_frames(0); }, {}, {}, CDDA_PLAY},
        {"full volume", 0, 0, [] { G_Snd_VolumeFull(); }, {7}, {15}, CDDA_PLAY},
        {"full volume, mono outside JP", 1, 1, [] { G_Snd_VolumeFull(); }, {7}, {15}, CDDA_PLAY},
        {"full volume, JP", 2, 0, [] { G_Snd_VolumeFull(); }, {7}, {14}, CDDA_PLAY},
        {"full volume, JP mono", 2, 1, [] { G_Snd_VolumeFull(); }, {6}, {13}, CDDA_PLAY},
        {"volume off", 0, 0, [] { G_Snd_VolumeOff(); }, {0}, {0}, CDDA_PLAY},
        {"fade out", 0, 0, [] { G_Snd_FadeOutCd(); }, fade_levels(112), {0}, CDDA_PAUSE},
        {"fade out, JP mono", 2, 1, [] { G_Snd_FadeOutCd(); }, fade_levels(96), {0}, CDDA_PAUSE},
        {"fade out, mono outside JP",
         1,
         1,
         [] { G_Snd_FadeOutCd(); },
         fade_levels(112),
         {0},
         CDDA_PAUSE},
        {"stop", 0, 0, [] { G_Snd_StopCd(); }, {}, {0}, CDDA_STANDBY},
        {"track once, then full volume",
         0,
         0,
         [] { G_Cd_PlayTrackOnce(4, 1); },
         {7},
         {15},
         CDDA_PLAY},
        {"track looping, JP mono", 2, 1, [] { G_Cd_PlayTrackLoop(4, 1); }, {6}, {13}, CDDA_PLAY},
        {"track looping from the stored request: no wait",
         0,
         0,
         [] { G_Cd_PlayTrackLoopAlt(4); },
         {},
         {15},
         CDDA_PLAY},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        port_answer_region(r.region);
        port_answer_mono(r.mono);
        cdda_play(s32(disc_track_start_fad(cd_rig::ZONE_TRACK)),
                  s32(disc_track_end_fad(cd_rig::ZONE_TRACK)), 15, 0);
        SND_SetCdDaLev(3, 3);
        frames().clear();
        s_master.clear();
        const u32 sp = xlat_sp();
        r.call();
        EXPECT_EQ(xlat_sp(), sp) << "the translated stack is given back";
        std::vector<int> seen;
        for (const cd_rig::frame_rec &f : frames()) seen.push_back(f.level);
        EXPECT_EQ(seen, r.levels);
        EXPECT_EQ(s_master, r.master);
        EXPECT_EQ(cd_rig::player().status, r.status_after);
    }
    sys_wait_frames(7);
    EXPECT_EQ(gv_rd(GV_wait_counter), 7u);
}

TEST_F(SysWait, DirectoryChangeMakesTheNamedFolderCurrent) {
    // The root table as the game sets it up: named entries, room for 250.
    mem_w32(0x0608C8E8u, 1);
    mem_w32(0x0608C8ECu, 250);
    mem_w32(0x0608C8F0u, 0x0608C8F8u);
    ASSERT_GT(GFS_Init(4, mem_port_alloc(4096), 0x0608C8E8u), 0);
    const u32 name = xlat_sp_lower(16);
    mem_write_str(name, "DATA");
    EXPECT_EQ(G_Cd_ChangeDir(name), 0);
    EXPECT_EQ(mem_r32(0x0608E168u), 1u);
    EXPECT_EQ(mem_r32(0x0608E16Cu), 50u);
    EXPECT_EQ(mem_r32(0x0608E170u), 0x0608E178u);
    mem_write_str(name, "B.BIN");
    EXPECT_GE(GFS_NameToId(name), 0) << "the folder's file is found once it is current";
    // A folder the disc lacks becomes current as an empty one (only virtual files resolve
    // there); the result is the library's own for making the table current.
    mem_write_str(name, "NOWHERE");
    EXPECT_EQ(G_Cd_ChangeDir(name), 0);
    mem_write_str(name, "B.BIN");
    EXPECT_LT(GFS_NameToId(name), 0);
    xlat_sp_raise(16);
}

// The halt runs in a child: its frame hook checks, after a few frames, that the message was
// added to the list as it stood (neither reset nor closed), and leaves with a status of its own.
u32 s_halt_frames;
std::vector<u8> s_list_before;

void halt_frame(void) {
    if (++s_halt_frames < 30) return;
    const u32 before = u32(s_list_before.size() / 32);
    const u32 n = gv_rd(GV_spe_cmd_count);
    // One sprite per character but the two blanks of "creature ptr overflow".
    int ok = n == before + 19 && mem_equal(GT_spe_cmd_list.addr, s_list_before.data(), 32 * before);
    for (u32 i = before; i < n; i++) ok &= mem_r16(GT_spe_cmd_list.addr + 32 * i) != 0x8000;
    std::_Exit(ok ? 42 : 43);
}

TEST(FatalHalt, PrintsIntoTheListAndKeepsPresentingFrames) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto halt = [] {
        mem_init();
        mem_reset_for_test();
        init_data_restore();
        xlat_reset_stack();
        frame_reset_for_test();
        platform_set_modes_for_test(1, 0);
        gv_wr(GV_spe_cmd_count, 2);
        G_Spe_AddBackdropPolygon();
        s_list_before.resize(32 * gv_rd(GV_spe_cmd_count));
        mem_read(s_list_before.data(), GT_spe_cmd_list.addr, u32(s_list_before.size()));
        const u32 text = xlat_sp_lower(32);
        mem_write_str(text, "creature ptr overflow");
        s_halt_frames = 0;
        platform_set_frame_hook(halt_frame);
        G_Kor_FatalError(text);
    };
    EXPECT_EXIT(halt(), ::testing::ExitedWithCode(42), "game: halted: creature ptr overflow");
}

} // namespace
