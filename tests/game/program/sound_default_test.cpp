// The default sound set's sequence of sound-library calls and its init record (with no disc
// the file loads fail and change nothing), and the older program's small sound steps.
#include "tests/game/program/act_rig.h"

#include "sound/sound.h"

namespace {

using namespace act_rig;

// Keeps a copy of the code and six parameter bytes, so a test can check them after the routine has
// returned.
struct seen_cmd {
    u8 code;
    std::vector<u8> p;
};
std::vector<seen_cmd> s_cmds;
// Stays empty if no SND_CMD_CHANGE_MAP arrives, and the comparison with the sixteen expected bytes
// then fails.
std::vector<u8> s_record;

void tap(const snd_cmd *c) {
    s_cmds.push_back({c->code, std::vector<u8>(c->p, c->p + 6)});
    // The init record lies at the bottom of the routine's stack block while it runs.
    if (c->code == SND_CMD_CHANGE_MAP) {
        s_record.resize(16);
        mem_read(s_record.data(), xlat_sp(), 16);
    }
}

class SoundDefault : public ActRig {
  protected:
    void SetUp() override {
        ActRig::SetUp();
        sound_reset_for_test();
        sound_set_command_tap_for_test(tap);
        // Cleared last, so commands or record bytes caught during set-up do not count in a test.
        s_cmds.clear();
        s_record.clear();
    }
    void TearDown() override {
        // The tap goes first, so nothing that the reset or the base tear-down sends can reach the
        // lists.
        sound_set_command_tap_for_test(nullptr);
        sound_reset_for_test();
        ActRig::TearDown();
    }
};

TEST_F(SoundDefault, CallsTheSoundLibraryInOrderWithItsRecord) {
    // Read before the call, as the routine moves the stack pointer down for its record and must
    // put it back.
    const u32 sp = xlat_sp();
    G_Sound_LoadDefaultSet();
    EXPECT_EQ(xlat_sp(), sp) << "the stack block is given back";
    EXPECT_EQ(gv_rd(GV_plane_cell_base), 0x3BF);
    EXPECT_EQ(gv_rd(GV_plane_block_base), 0x233);

    const std::vector<u8> record = {0x00, 0x20, 0x00, 0x00, 0x63, 0xE0, 0, 0,
                                    0x00, 0x20, 0x00, 0x00, 0x00, 0x10, 0, 0};
    EXPECT_EQ(s_record, record);

    std::vector<u8> codes;
    // Resets are left out, so their number and place do not matter to the order check.
    for (auto &c : s_cmds)
        if (c.code != SND_CMD_RESET) codes.push_back(c.code);
    const std::vector<u8> want = {SND_CMD_CHANGE_MAP, SND_CMD_CHANGE_MIXER, SND_CMD_CD_LEVEL,
                                  SND_CMD_CD_PAN,     SND_CMD_TOTAL_VOLUME, SND_CMD_DIRECT_MIDI};
    EXPECT_EQ(codes, want);
    // The order check above already demands one command of each code, so each of these branches
    // should run once.
    for (auto &c : s_cmds) {
        if (c.code == SND_CMD_CHANGE_MAP) {
            EXPECT_EQ(c.p[0], 0);
        }
        if (c.code == SND_CMD_TOTAL_VOLUME) {
            EXPECT_EQ(c.p[0], 15);
        }
        if (c.code == SND_CMD_DIRECT_MIDI) {
            EXPECT_EQ(c.p[0], 3) << "a control change";
            // The player sits above the five channel bits: (2 << 5) | 1 is 0x41.
            EXPECT_EQ(c.p[1], (2 << 5) | 1) << "player 2, channel 1";
            EXPECT_EQ(c.p[2], 32);
            EXPECT_EQ(c.p[3], 0);
        }
    }
}

TEST_F(SoundDefault, DriverLoadAndLevelMusicSteps) {
    // Both words start nonzero, so the test can tell the one that is cleared from its neighbour,
    // which must be kept.
    mem_w16(gt_at(GT_game_options, 4), 0x1234);
    mem_w16(gt_at(GT_game_options, 3), 0x5678);
    G_LoadSoundDriver();
    EXPECT_EQ(mem_r16(gt_at(GT_game_options, 4)), 0u);
    EXPECT_EQ(mem_r16(gt_at(GT_game_options, 3)), 0x5678u);

    // The level index counts two-byte entries, so level 5 reads the word 10 bytes into the table
    // at 0x06089D32.
    gv_wr(GV_level_index, 5);
    mem_w16(0x06089D32u + 10, 0x0417);
    G_PlayLevelMusic();
    EXPECT_EQ(mem_r16(0x06097996u), 0x0417u);
    EXPECT_EQ(reg_l(0x060A809Cu), 0x06089D32u + 10);
    EXPECT_TRUE(s_cmds.empty()) << "no music is started";
    // Running the queue afterwards also rules out a start that was only put off.
    G_ProcessSoundQueue();
    EXPECT_TRUE(s_cmds.empty());
}

} // namespace
