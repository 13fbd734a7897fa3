// One act frame: the order of its steps on stand-ins, the end of the transfer queue, the bridge
// sink taken off again, the act frame function around it, and the housekeeping over many
// frames (dividers, random cursor, step counters, forced input, the act clock).
#include "tests/game/program/act_rig.h"
#include "game/program/program.h"

#include "game/records/player_rec.h"
#include "game/records/gvars.h"

namespace {

using namespace act_rig;

constexpr u32 WALK_CELL = 0x060A809Cu;
constexpr u32 SCRATCH_WORD = 0x06097996u;

class FrameStep : public ActRig {
  protected:
    void SetUp() override {
        ActRig::SetUp();
        // Planes with somewhere harmless to draw.
        mem_w32(gt_at(GT_plane_map_src, 0), 0x060E6D80u);
        mem_w32(gt_at(GT_plane_map_src, 1), 0x060EAD80u);
        G_InitFrameVars();
        // The hero's animation tables in a cleared area: his wanted frame is 0, the frame
        // already latched, so his art queues no transfer.
        gv_wr(GV_player_anim_heads, 0x00230000u);
        gv_wr(GV_player_anim_script, 0x00230000u);
        gv_wr(GV_player_anim_dirs, 0x00230000u);
        mem_fill(0x00230000u, 0, 0x100);
        mem_w16(GT_player_rec.addr + PLAYER_REC_FRAME_LATCHED, 0);
        // The hero in the world (a positive depth key), so that the draw order keeps him.
        mem_w16(GT_player_rec.addr + PLAYER_REC_X, 0x0100);
        mem_w16(GT_player_rec.addr + PLAYER_REC_Y, 0x0100);
        g_log.clear();
    }
};

void log_pre_player(void) {
    log_name("port_rp_pre_player");
}
void log_homing(void) {
    log_name("port_homing_frame");
}
void log_level_frame(void) {
    log_name("port_rp_level_frame");
}
// Zone 7's act 2 files its belt art request every frame: cleared at the camera step, found set
// by the object pass when the act script ran between them.
int log_camera_look(void) {
    log_name("port_rp_camera_look");
    gv_wr(GV_art_anim_request_b, 0);
    return 0;
}
void log_wide_begin(void) {
    log_name("port_sprites_begin");
}
void log_wide_end(void) {
    log_name("port_sprites_end");
}
// The object update asks for the widescreen margins' marks once a frame, before its slots.
void log_object_pass(u32, int, int) {
    if (gv_rd(GV_art_anim_request_b) == 1) log_name("G_LevelMain_Clockyard2");
    gv_wr(GV_art_anim_request_b, 0); // the rig's act has no belt art to send
    log_name("G_Obj_UpdateAll");
}
// Zone 7's act 2 with quiet tables: no route starts or pop-up cells, strips from cleared art.
void quiet_clockyard2(void) {
    gv_wr(GV_level_index, 19);
    mem_fill(0x00230100u, 0xFF, 6 * 8); // route starts on no cell, the pop-up tables ended
    for (u32 k = 0; k < 4; k++) mem_w32(gt_at(GT_zone7_table_ptrs, k), 0x00230100u);
    mem_w32(0x0608A1D4u, 0x00230000u);
    mem_w32(0x0608A1BCu, 0x00230000u);
}
// The sprite building tells the port once a frame that its builders have run.
void log_sprites_drawn(void) {
    log_name("G_Sprites_BuildFrame");
}

// The power-ups' shield step asks whether the hero is in the super form once a frame (no
// shield, no always-on homing).
int log_powerup(void) {
    log_name("G_Powerup_Apply");
    return 0;
}

// The player update asks the homing attack's box hook once a frame.
void log_player_update(void) {
    log_name("G_Player_Update");
}
// The hero's collision check asks whether a challenge run's exit holds the hero, and his hurt
// step whether a challenge ran out of time, first thing each frame.
int log_player_collisions(void) {
    log_name("G_Player_CheckCollisions");
    return 0;
}
int log_player_hurt(void) {
    log_name("G_Player_HurtDeath");
    return 0;
}

void log_frame_hooks(void) {
    g_port_calls.port_homing_box = log_player_update;
    g_port_calls.port_rp_super = log_powerup;
    g_port_calls.port_rp_pre_player = log_pre_player;
    g_port_calls.port_rp_challenge_frozen = log_player_collisions;
    g_port_calls.port_rp_time_over = log_player_hurt;
    g_port_calls.port_homing_frame = log_homing;
    g_port_calls.port_rp_level_frame = log_level_frame;
    g_port_calls.port_rp_camera_look = log_camera_look;
    g_port_calls.port_wide_art_scan = log_object_pass;
    g_port_calls.port_sprites_drawn = log_sprites_drawn;
    g_port_calls.port_sprites_begin = log_wide_begin;
    g_port_calls.port_sprites_end = log_wide_end;
    install_table_logging({{0x060663B8u, "G_Joypad_ApplyOptions"},
                           {0x06064EFCu, "G_DMA_ProcessRequests"},
                           {0x06066430u, "G_Joypad_Update"}});
}

// The sprite objects' update and animation, the ring scatter and the birds' update, collisions
// and release are built routines called directly, so the log shows only the stand-ins and hooks
// around them.
const std::vector<std::string> k_frame_order = {
    "G_Joypad_ApplyOptions", "port_rp_pre_player",       "port_homing_frame",
    "G_Player_Update",       "port_rp_camera_look",      "G_LevelMain_Clockyard2",
    "G_Obj_UpdateAll",       "port_sprites_begin",       "G_Sprites_BuildFrame",
    "port_sprites_end",      "G_Player_CheckCollisions", "G_Player_HurtDeath",
    "port_rp_level_frame",   "G_Powerup_Apply",          "G_DMA_ProcessRequests",
};

TEST_F(FrameStep, RunsItsStepsInOrderAndClosesTheQueue) {
    log_frame_hooks();
    quiet_clockyard2();
    struct {
        u16 offset;
        u32 end;
    } rows[] = {{0, GT_vdp_dma_queue.addr},
                {28, GT_vdp_dma_queue.addr + 28},
                {0xFFF2, GT_vdp_dma_queue.addr - 14}};
    for (auto &r : rows) {
        g_log.clear();
        mem_fill(GT_vdp_dma_queue.addr - 16, 0xEE, 64);
        gv_wr(GV_vdp_queue_offset, r.offset);
        G_GameFrame_Update();
        EXPECT_EQ(g_log, k_frame_order);
        EXPECT_EQ(reg_l(WALK_CELL), r.end) << r.offset;
        EXPECT_EQ(mem_r16(r.end), 0u) << r.offset;
        EXPECT_EQ(mem_r16(r.end + 2), 0xEEEEu) << "only one word ends the queue";
    }
}

u16 s_after_player[3];
int snapshot_player(void) {
    s_after_player[0] = mem_r16(GT_player_rec.addr + PLAYER_REC_Z);
    s_after_player[1] = mem_r16(GT_player_rec.addr + PLAYER_REC_Z + 2);
    s_after_player[2] = mem_r16(GT_player_rec.addr + PLAYER_REC_FLOOR_HEIGHT);
    return 0;
}

TEST_F(FrameStep, TakesTheBridgeSinkOffWithWrap) {
    struct {
        u16 sink0, sink1, height, floor, want_height, want_floor;
    } rows[] = {
        {0, 0, 1234, 77, 1234, 77},
        {3, 5, 100, 50, 97, 45},
        {3, 9, 1, 4, 0xFFFE, 0xFFFB},
        {0xFFFF, 0x8000, 0x7FFF, 0x7FFF, 0x8000, 0xFFFF},
    };
    for (auto &r : rows) {
        mem_w16(gt_at(GT_bridge_sink, 0), r.sink0);
        mem_w16(gt_at(GT_bridge_sink, 1), r.sink1);
        mem_w16(GT_player_rec.addr + PLAYER_REC_Z, r.height);
        mem_w16(GT_player_rec.addr + PLAYER_REC_FLOOR_HEIGHT, r.floor);
        mem_w16(GT_player_rec.addr + PLAYER_REC_Z + 2, 0x1234);
        // What the player update leaves (it adds the sink at its end), seen by the camera; the
        // frame step takes the sink off that again.
        g_port_calls.port_rp_camera_look = snapshot_player;
        G_GameFrame_Update();
        EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_Z),
                  static_cast<u16>(s_after_player[0] - (r.height - r.want_height)));
        EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_Z + 2), s_after_player[1])
            << "the fraction stays";
        EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_FLOOR_HEIGHT),
                  static_cast<u16>(s_after_player[2] - (r.floor - r.want_floor)));
        EXPECT_EQ(mem_r16(SCRATCH_WORD), r.sink1);
    }
}

TEST_F(FrameStep, ActFrameEmptiesTheQueueRunsTheFrameAndSetsVblankDone) {
    log_frame_hooks();
    quiet_clockyard2();
    gv_wr(GV_extra_sprites_len, 40);
    mem_w32(GT_vdp_dma_queue.addr, 0x11223344u);
    gv_wr(GV_vdp_queue_offset, 56);
    gv_wr(GV_dma_words_queued, 900);
    gv_wr(GV_vblank_done, 0);
    G_VInt_GameFrame();
    std::vector<std::string> want = {"G_Joypad_Update"};
    want.insert(want.end(), k_frame_order.begin(), k_frame_order.end());
    EXPECT_EQ(g_log, want);
    EXPECT_EQ(gv_rd(GV_extra_sprites_len), 0u);
    EXPECT_EQ(mem_r32(GT_vdp_dma_queue.addr), 0u);
    EXPECT_EQ(gv_rd(GV_vdp_queue_offset), 0u);
    EXPECT_EQ(gv_rd(GV_dma_words_queued), 0u);
    EXPECT_EQ(reg_l(WALK_CELL), GT_vdp_dma_queue.addr);
    EXPECT_EQ(gv_rd(GV_vblank_done), 1u);

    // The console's vector entry runs the same frame.
    g_log.clear();
    G_VInt_Main();
    EXPECT_EQ(g_log, want);
}

TEST_F(FrameStep, VIntPushesTheStatusLong) {
    reg_set_l(REG_CELLS_SP, 0x060FFF00u);
    gv_wr(GV_status_word, 0x002014DCu);
    G_VInt();
    EXPECT_EQ(reg_l(REG_CELLS_SP), 0x060FFEFCu);
    EXPECT_EQ(mem_r16(0x060FFEFCu), 0x0020u);
    EXPECT_EQ(mem_r16(0x060FFEFEu), 0x14DCu);
}

TEST_F(FrameStep, DividersReadZeroOncePerPeriod) {
    const u32 periods[10] = {2, 3, 4, 5, 6, 8, 10, 16, 32, 60};
    mem_w16(gt_at(GT_frame_dividers, 0), 0xABCD);
    for (u32 f = 1; f <= 120; f++) {
        G_VInt_Housekeeping();
        for (u32 i = 0; i < 10; i++) {
            const u16 v = mem_r16(gt_at(GT_frame_dividers, i + 1));
            const u32 p = periods[i];
            EXPECT_EQ(v, (p - 1) - (f - 1) % p) << "period " << p << " frame " << f;
        }
    }
    EXPECT_EQ(mem_r16(gt_at(GT_frame_dividers, 0)), 0xABCDu) << "the first word is not stepped";
}

TEST_F(FrameStep, RandomCursorAndStepCountersWrap) {
    struct {
        u32 from, to;
    } cursor[] = {{0x060E2170u, 0x060E2172u},
                  {0x060E616Cu, 0x060E616Eu},
                  {0x060E616Eu, 0x060E2170u},
                  {0x060E616Fu, 0x060E2170u}};
    for (auto &c : cursor) {
        gv_wr(GV_random_cursor, c.from);
        G_VInt_Housekeeping();
        EXPECT_EQ(gv_rd(GV_random_cursor), c.to) << std::hex << c.from;
    }
    mem_w16(gt_at(GT_step_counters, 0), 0x7FC);
    mem_w16(gt_at(GT_step_counters, 1), 0x7F8);
    mem_w16(gt_at(GT_step_counters, 2), 0xF7C0);
    G_VInt_Housekeeping();
    EXPECT_EQ(mem_r16(gt_at(GT_step_counters, 0)), 4u);
    EXPECT_EQ(mem_r16(gt_at(GT_step_counters, 1)), 8u);
    EXPECT_EQ(mem_r16(gt_at(GT_step_counters, 2)), 0u);
    for (int f = 0; f < 300; f++) {
        G_VInt_Housekeeping();
        for (u32 k = 0; k < 3; k++) EXPECT_LE(mem_r16(gt_at(GT_step_counters, k)), 0x7FFu);
    }
}

TEST_F(FrameStep, ForcedInputCountsDownAndTheShadowOverrideClears) {
    struct {
        s16 from, to;
    } rows[] = {{3, 2}, {1, 0}, {0, 0}, {-1, -2}};
    for (auto &r : rows) {
        gv_wr(GV_forced_input_frames, r.from);
        mem_w16(GT_player_rec.addr + PLAYER_REC_SHADOW_HIDDEN, 0x55);
        G_VInt_Housekeeping();
        EXPECT_EQ(gv_rd(GV_forced_input_frames), r.to);
        EXPECT_EQ(mem_rs16(SCRATCH_WORD), r.from);
        EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_SHADOW_HIDDEN), 0u);
    }
}

TEST_F(FrameStep, ActClock) {
    struct {
        s16 exit_state;
        int challenge, cap;
        u16 from, to;
    } rows[] = {
        {-1, 0, 35939, 5, 5},          {200, 0, 35939, 5, 5},       {1, 1, 35939, 5, 5},
        {0, 1, 35939, 5, 4},           {0, 1, 35939, 1, 0},         {0, 1, 35939, 0, 0},
        {0, 1, 35939, 0x8000, 0x8000}, {0, 0, 35939, 0, 1},         {0, 0, 35939, 35939, 35940},
        {0, 0, 35939, 35940, 35940},   {0, 0, 36000, 36000, 36001}, {0, 0, 36000, 36001, 36001},
        {0, 0, 36000, 0xFFFF, 0xFFFF},
    };
    for (auto &r : rows) {
        mem_w16(GT_act_exit.addr, static_cast<u16>(r.exit_state));
        port_calls_set_answer_for_test("port_rp_challenge", r.challenge);
        port_calls_set_answer_for_test("port_rp_time_cap", r.cap);
        gv_wr(GV_act_time, r.from);
        G_VInt_Housekeeping();
        EXPECT_EQ(gv_rd(GV_act_time), r.to)
            << "exit " << r.exit_state << " challenge " << r.challenge << " from " << r.from;
    }
}

TEST_F(FrameStep, NormalGameClockStopsOneFrameAboveItsCap) {
    gv_wr(GV_act_time, 35930);
    for (int f = 0; f < 40; f++) G_VInt_Housekeeping();
    EXPECT_EQ(gv_rd(GV_act_time), 35940u);
}

} // namespace
