// One frame of game logic while an act runs: the housekeeping (counters, dividers, the random
// cursor, the act clock), then the player, birds, camera, act script, objects and sprites in
// one fixed order, and last the closing of the frame's video transfer queue.
#include "game/runtime/runtime.h"
#include "game/zones/zones.h"
#include "game/program/program.h"

#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"
#include "game/records/xlat_addrs.h"
#include "host/regs.h"
#include "host/xlat.h"

namespace {

// Routines of the controller and transfer modules, called by their console addresses.

// Scratch cells of the translated code.
// reg_w(reg_cell(1)): of the second reg_cells cell
// reg_cell_b(11): the walking address of loops

constexpr u32 RANDOM_END = GT_random_table.addr + GT_random_table.count;

// The ten stepped dividers from the second word of frame_dividers and their reloads: each
// reads 0 once every reload + 1 frames.
constexpr u16 k_divider_reload[10] = {1, 2, 3, 4, 5, 7, 9, 15, 31, 59};
constexpr u16 k_step_counter_add[3] = {8, 16, 64};
constexpr u16 STEP_COUNTER_MASK = 0x7FF;

} // namespace

void G_Timers_Update(void) {
    for (u32 i = 0; i < 10; i++) {
        const u32 counter = gt_at(GT_frame_dividers, i + 1);
        reg_set_l(reg_cell_b(11), counter);
        s32 v = mem_rs16(counter) - 1;
        if (v < 0) v = k_divider_reload[i];
        mem_w16(counter, static_cast<u16>(v));
    }
}

void G_VInt_Housekeeping(void) {
    xlat_call(ADDR_G_Joypad_ApplyOptions);
    const s16 forced = gv_rd(GV_forced_input_frames);
    reg_set_w(reg_cell(1), static_cast<u16>(forced));
    if (forced != 0) gv_wr(GV_forced_input_frames, forced - 1);
    G_Timers_Update();

    u32 cursor = gv_rd(GV_random_cursor) + 2;
    if (cursor >= RANDOM_END) cursor = GT_random_table.addr;
    gv_wr(GV_random_cursor, cursor);

    for (u32 i = 0; i < 3; i++) {
        const u32 a = gt_at(GT_step_counters, i);
        mem_w16(a, static_cast<u16>((mem_r16(a) + k_step_counter_add[i]) & STEP_COUNTER_MASK));
    }
    mem_w16(GT_player_rec.addr + PLAYER_REC_SHADOW_HIDDEN, 0);

    // The act clock stands still while an exit runs.
    if (mem_r16(GT_act_exit.addr) != 0) return;
    const u16 t = gv_rd(GV_act_time);
    if (port_rp_challenge() != 0) {
        if (static_cast<s16>(t) > 0) gv_wr(GV_act_time, t - 1);
    } else if (t <= static_cast<u32>(port_rp_time_cap())) {
        gv_wr(GV_act_time, t + 1);
    }
}

void G_GameFrame_Update(void) {
    G_VInt_Housekeeping();
    port_rp_pre_player();
    port_homing_frame();
    G_Player_Update();
    G_Twibbo_UpdateAll();
    G_Camera_Update();
    G_Level_UpdatePerLevel();
    G_Player_Animate();
    G_Player_QueueArtDMA();
    G_Player_LatchFrame();
    G_Obj_UpdateAll();
    G_SprObj_UpdateAll(0);
    G_SprObj_Animate();
    port_sprites_begin();
    G_Sprites_BuildFrame();
    port_sprites_end();
    G_Player_CheckCollisions(0);
    G_Twibbo_CheckCollisions(0);
    G_Player_HurtDeath();
    G_Rings_ScatterSpawn();
    G_Twibbo_ReleaseOne();
    port_rp_level_frame();
    G_Powerup_Apply();
    xlat_call(ADDR_G_DMA_ProcessRequests);
    G_ProcessSoundQueue();

    // The bridge sink that the player update added at its start comes off again.
    const u32 height = GT_player_rec.addr + PLAYER_REC_Z;
    mem_w16(height, static_cast<u16>(mem_r16(height) - mem_r16(gt_at(GT_bridge_sink, 0))));
    const u16 sink = mem_r16(gt_at(GT_bridge_sink, 1));
    reg_set_w(reg_cell(1), sink);
    const u32 floor = GT_player_rec.addr + PLAYER_REC_FLOOR_HEIGHT;
    mem_w16(floor, static_cast<u16>(mem_r16(floor) - sink));

    // The end of the frame's transfer queue.
    const u32 end =
        GT_vdp_dma_queue.addr +
        static_cast<u32>(static_cast<s32>(static_cast<s16>(gv_rd(GV_vdp_queue_offset))));
    reg_set_l(reg_cell_b(11), end);
    mem_w16(end, 0);
}

void G_VInt(void) {
    reg_push32(gv_rd(GV_status_word));
}

void G_VInt_Main(void) {
    G_VInt_GameFrame();
}
