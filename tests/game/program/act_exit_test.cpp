// The act exit: the box that starts it, the homing attack holding it, the 200-frame sequence
// with its art requests, camera hold, sounds and rise; the per-level dispatch; and the two end
// fades of the older palette.
#include "tests/game/program/act_rig.h"
#include "game/zones/zones.h"

#include "game/records/program_records.h"
#include "game/records/player_rec.h"
#include "game/records/gvars.h"

namespace {

using namespace act_rig;

// The fixture stores this address at 0x0608A010, and every source address the sequence test
// expects is counted from it.
constexpr u32 ART = 0x00280000u;
// The low corner of the exit's box. The box reaches 23 units further on each axis, and the
// sequence leaves the player at its middle, 12 units in.
constexpr s16 EX = 1000, EY = 2000;

// One art request as it stood when the DMA routine was called: r is the exit's counter at that
// moment, the other fields are copies of the register cells that carry the arguments.
struct request {
    s16 r;
    u32 source, length, dest, flag, object;
};
std::vector<request> s_requests;

// Runs after each logged routine's name is logged, so it has to pick out the DMA requests itself.
// The cells are read here because the next request overwrites them.
void seen(const char *name) {
    if (std::string(name) != "G_DMA_Request") return;
    s_requests.push_back({static_cast<s16>(mem_rs16(GT_act_exit.addr)), reg_l(0x06097990u),
                          mem_r16(0x06097996u), mem_r16(0x060A80AAu), reg_l(0x060A8078u),
                          reg_l(0x060A8070u)});
}
void log_act_exit(void) {
    log_name("port_rp_act_exit");
}

// The first word of GT_act_exit is both state and counter: -1 is armed and waiting for the player,
// 0 is idle, and a positive value is the number of steps left.
class ActExit : public ActRig {
  protected:
    void SetUp() override {
        // Must come first: the base set-up puts back the plain routine table and port answers and
        // clears g_routine_seen, which would undo the lines below.
        ActRig::SetUp();
        install_table_logging({{0x06065058u, "G_DMA_Request"}, {0x06064EC0u, "G_VInt_UpdateVDP"}});
        g_routine_seen = seen;
        g_port_calls.port_rp_act_exit = log_act_exit;
        s_requests.clear();
        mem_w32(0x0608A010u, ART);
        // The cell starts out naming the player, and the sequence test checks that it does so
        // again after each step, although each art request puts its own source address there.
        reg_set_l(0x060A8070u, GT_player_rec.addr);
        arm();
    }
    // 0xFFFF reads back as -1 through state(). The two words after it are the box's corner.
    void arm(void) {
        mem_w16(gt_at(GT_act_exit, 0), 0xFFFF);
        mem_w16(gt_at(GT_act_exit, 1), static_cast<u16>(EX));
        mem_w16(gt_at(GT_act_exit, 2), static_cast<u16>(EY));
    }
    void put_player(s32 x, s32 y) {
        mem_w16(GT_player_rec.addr + PLAYER_REC_X, static_cast<u16>(x));
        mem_w16(GT_player_rec.addr + PLAYER_REC_Y, static_cast<u16>(y));
    }
    s16 state(void) { return mem_rs16(GT_act_exit.addr); }
};

TEST_F(ActExit, StartsOnlyInsideTheBoxAndNotWhileHoming) {
    // The box is half open: offsets 0 to 23 start the exit, -1 and 24 do not. The last row shows
    // that the exit starts again once the homing word is back to 0.
    struct {
        s32 dx, dy;
        u16 homing;
        bool starts;
    } rows[] = {
        {0, 0, 0, true},   {23, 23, 0, true}, {24, 0, 0, false},  {0, 24, 0, false},
        {-1, 0, 0, false}, {0, -1, 0, false}, {12, 12, 1, false}, {23, 0, 0, true},
    };
    for (auto &r : rows) {
        // A row that started has left the counter at 199, so each row needs a fresh arming.
        arm();
        put_player(EX + r.dx, EY + r.dy);
        mem_w16(GT_player_rec.addr + 144, r.homing);
        G_Level_UpdateActExit();
        // The call that starts the sequence also takes its first step, so the counter already
        // reads 199 and not 200.
        EXPECT_EQ(state(), r.starts ? 199 : -1) << r.dx << "," << r.dy << " homing " << r.homing;
    }
    // Idle does nothing at all.
    mem_w16(GT_act_exit.addr, 0);
    // The started rows above may have set this, so it is cleared to let a write by the idle call
    // show.
    gv_wr(GV_forced_input_frames, 0);
    G_Level_UpdateActExit();
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(gv_rd(GV_forced_input_frames), 0);
}

TEST_F(ActExit, TheSequence) {
    // Inside the box but off its middle on both axes, so that the final position proves the player
    // was moved there.
    put_player(EX + 5, EY + 20);
    mem_w16(GT_player_rec.addr + PLAYER_REC_Z, 300);
    mem_w16(GT_camera_rec.addr + CAMERA_X, 640);
    mem_w16(GT_camera_rec.addr + CAMERA_Y, 480);
    gv_wr(GV_shield, 3);
    // Indexed by the counter after each call. Entry 200 is never written, since the first call
    // already leaves 199, and so stays 0.
    std::vector<u16> sounds(201, 0);
    int calls = 0;
    s32 rise = 0;
    // The limit of 400 calls, twice the expected length, ends the loop if the act is never marked
    // done.
    while (gv_rd(GV_act_done) == 0 && calls < 400) {
        const u16 z = mem_r16(GT_player_rec.addr + PLAYER_REC_Z);
        // Cleared before each call, so that a sound found afterwards was requested by that very
        // step.
        mem_w16(gt_at(GT_sound_request, 0), 0);
        G_Level_UpdateActExit();
        calls++;
        rise += static_cast<s16>(mem_r16(GT_player_rec.addr + PLAYER_REC_Z) - z);
        const s16 r = state();
        // The clamp keeps a counter still at -1 from becoming a huge index.
        sounds[static_cast<u32>(std::max<s16>(r, 0))] = mem_r16(gt_at(GT_sound_request, 0));
        EXPECT_EQ(gv_rd(GV_forced_input_frames), 2);
        EXPECT_EQ(gv_rd(GV_forced_input), 0x00FFu);
        EXPECT_EQ(reg_l(0x060A8070u), GT_player_rec.addr);
        if (r == 130) {
            // The hold targets the camera's own position, 640 and 480 as set above. Until then the
            // target stays 0.
            EXPECT_EQ(mem_r16(gt_at(GT_camera_target, 0)), 640u);
            EXPECT_EQ(mem_r16(gt_at(GT_camera_target, 1)), 480u);
            EXPECT_EQ(gv_rd(GV_act_exit_beam), 1u);
        }
        if (r > 130) {
            EXPECT_EQ(mem_r16(gt_at(GT_camera_target, 0)), 0u);
        }
    }
    EXPECT_EQ(calls, 200);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(rise, 122);
    EXPECT_EQ(g_log[0], "port_rp_act_exit");
    // The player ends at X 1012, Y 2012 and Z 422, which is the starting 300 plus the rise of 122.
    EXPECT_EQ(mem_r16(GT_player_rec.addr + 110), static_cast<u16>(EX + 12));
    EXPECT_EQ(mem_r16(GT_player_rec.addr + 112), 300u + 122u);
    EXPECT_EQ(mem_r16(GT_player_rec.addr + 114), static_cast<u16>(EY + 12));
    EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_FACING_B), 0xF900u);
    EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_ANIM), 10u);
    EXPECT_EQ(gv_rd(GV_shield_anim), 0x8000u);
    EXPECT_EQ(gv_rd(GV_shield), 0u);
    for (u32 r = 1; r <= 200; r++) EXPECT_EQ(sounds[r], r == 130 ? 182u : r == 80 ? 106u : 0u) << r;

    // The art: frame 0 at 140, forward two frames each over 126..95, backward over 39..8.
    std::vector<request> want;
    want.push_back({140, ART, 192, 0xD800, 0, ART});
    // Counters 126 and 125 both give frame 0, and 95 gives 31 / 2 = 15, so 32 steps show 16 frames
    // of 768 bytes.
    for (s16 r = 126; r >= 95; r--) {
        const u32 src = ART + 768u * static_cast<u32>((126 - r) / 2);
        want.push_back({r, src, 192, 0xD800, 0, src});
    }
    // The same 16 frames in reverse: 39 gives frame 15, 9 and 8 give frame 0.
    for (s16 r = 39; r >= 8; r--) {
        const u32 src = ART + 768u * static_cast<u32>((r - 8) / 2);
        want.push_back({r, src, 192, 0xD800, 0, src});
    }
    // Must stop the test on a mismatch, because the loop below indexes both lists by the length of
    // want.
    ASSERT_EQ(s_requests.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(s_requests[i].r, want[i].r) << i;
        EXPECT_EQ(s_requests[i].source, want[i].source) << want[i].r;
        EXPECT_EQ(s_requests[i].length, want[i].length) << want[i].r;
        EXPECT_EQ(s_requests[i].dest, want[i].dest) << want[i].r;
        EXPECT_EQ(s_requests[i].flag, want[i].flag) << want[i].r;
        EXPECT_EQ(s_requests[i].object, want[i].object) << want[i].r;
    }
}

void log_boss_camera(int flag) {
    log_name(flag == 0 ? "port_rp_boss_camera" : "port_rp_boss_camera(not 0)");
}

TEST_F(ActExit, PerLevelDispatch) {
    g_port_calls.port_rp_boss_camera = log_boss_camera;
    const char *scripts[23] = {nullptr,
                               "G_LevelMain_Fernhollow1",
                               "G_LevelMain_Fernhollow2",
                               "G_LevelMain_Fernhollow3_Boss",
                               "G_LevelMain_Cogworks1",
                               "G_LevelMain_Cogworks2",
                               "G_LevelMain_Ashenkeep2",
                               "G_LevelMain_Ashenkeep1",
                               "G_LevelMain_Ashenkeep3_Boss",
                               "G_LevelMain_Frostreach1",
                               "G_LevelMain_Frostreach2",
                               "G_LevelMain_Frostreach3_Boss",
                               "G_LevelMain_Emberdeep2",
                               "G_LevelMain_Emberdeep1",
                               "G_LevelMain_Emberdeep3_Boss",
                               "G_LevelMain_Bumperdome1",
                               "G_LevelMain_Bumperdome2",
                               "G_LevelMain_Bumperdome3_Boss",
                               "G_LevelMain_Cogworks3_Boss",
                               "G_LevelMain_Clockyard2",
                               "G_LevelMain_Clockyard1",
                               "G_LevelMain_Clockyard3_Boss",
                               "G_LevelMain_Lastbout"};
    const bool boss[23] = {false, false, false, true,  false, false, false, false,
                           true,  false, false, true,  false, false, true,  false,
                           false, true,  true,  false, false, true,  false};
    gv_wr(GV_vdp_queue_offset, 42);
    // Runs past the last level, 22: for 0 and for 23 to 25 no script or camera may be logged, yet
    // the cells checked below must still be set.
    for (u32 level = 0; level < 26; level++) {
        g_log.clear();
        gv_wr(GV_level_index, static_cast<u16>(level));
        G_Level_UpdatePerLevel();
        std::vector<std::string> want;
        // The built act scripts log nothing and use the scratch word; so do the built bosses,
        // after the boss camera.
        const bool built = level >= 1 && level <= 22;
        if (level >= 1 && level <= 22) {
            if (boss[level]) want.emplace_back("port_rp_boss_camera");
            if (!built) want.emplace_back(scripts[level]);
        }
        // The final stage gets no camera call first; its script asks for its own camera.
        if (level == 22) want.emplace_back("port_rp_boss_camera(not 0)");
        EXPECT_EQ(g_log, want) << level;
        if (!built) {
            EXPECT_EQ(mem_r16(0x06097996u), 4 * level);
        }
        EXPECT_EQ(mem_r16(0x060979A6u), 4 * level);
        EXPECT_EQ(reg_l(0x060A8080u), 0x06098114u);
        EXPECT_EQ(reg_l(0x060A808Cu), 0x060988CCu + 42);
    }
    // 0x4000 x 4 is 0 as a word: nothing runs.
    g_log.clear();
    gv_wr(GV_level_index, 0x4000);
    G_Level_UpdatePerLevel();
    EXPECT_TRUE(g_log.empty());
}

TEST_F(ActExit, EndFadesClearTheShownPaletteAfterTheWait) {
    for (int flash = 0; flash < 2; flash++) {
        g_log.clear();
        g_blanks = 0;
        // No value here is 0, so a cleared palette entry cannot be mistaken for an untouched one.
        for (u32 i = 0; i < 128; i++)
            mem_w16(GT_palette_buffers.addr + 2 * i, static_cast<u16>(0x0123 + i));
        gv_wr(GV_status_word, 0);
        if (flash)
            G_SpecialStage_EnterFlash();
        else
            G_Level_EndFadeOut();
        EXPECT_EQ(g_log, std::vector<std::string>{"G_VInt_UpdateVDP"});
        // The count is reset for each round, so both the fade and the flash must take 17 blanks by
        // themselves.
        EXPECT_EQ(g_blanks, 17u);
        EXPECT_EQ(gv_rd(GV_status_word), 0x002014DCu);
        EXPECT_EQ(gv_rd(GV_vdp_port_word), 0x8AFFu);
        EXPECT_EQ(gv_rd(GV_old_int_vector), 0x4E73u);
        for (u32 i = 0; i < 64; i++) {
            EXPECT_EQ(mem_r16(PALETTE_SHOWN + 2 * i), 0u) << i;
            // Only the flash overwrites these 64 words, with 0x0EEE; the fade leaves them as
            // filled.
            EXPECT_EQ(mem_r16(GT_palette_buffers.addr + 2 * i), flash ? 0x0EEEu : 0x0123u + i) << i;
        }
    }
}

} // namespace
