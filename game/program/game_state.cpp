// The game state in high work RAM: its clears at game start, new game, act preparation and
// screen reset, its save into low work RAM before a hand-over to the hub and its restore
// after re-entry, and the console program's start-up chain, which nothing calls here but the
// console-address table keeps.
#include "game/runtime/runtime.h"

#include "game/program/program.h"
#include "game/records/program_records.h"
#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"
#include "game/records/xlat_addrs.h"
#include "host/regs.h"
#include "host/xlat.h"

namespace {

// Routines of the transfer and controller modules, called by their console addresses.

// reg_cell_b(11): walk cell
// The older program's status register word (interrupts masked or not) in a register cell.
// reg_w(reg_cell(4)): old status
constexpr u16 OLD_STATUS_MASKED = 0x2700, OLD_STATUS_OPEN = 0x2000;
// The older program's return-from-interrupt instruction, kept in its RAM vector.
constexpr u16 OLD_RTE = 0x4E73;
constexpr u32 DEFAULT_STATUS = 0x002014DCu;
constexpr u32 VDP_PORT_DEFAULT = 0x8AFF;
constexpr u32 VDP_PORT_STARTED = 0x8004;

// The game variables' area, up to the register cells.
// reg_cell_b(0): game ram end

// The pointer cell through which the new-game reset clears the fifth creature entry.

// The clears walk the walking cell through the range, a byte at a time.
void clear_range(u32 from, u32 end) {
    mem_fill(from, 0, end - from);
    reg_set_l(reg_cell_b(11), end);
}

void palette_clear(void) {
    clear_range(GT_palette_buffers.addr, GT_palette_buffers.addr + 2 * PALETTE_BYTES);
}

void startup_clear(void) {
    clear_range(GV_level_index.addr, GV_act_exit_beam.addr);
}

u16 option(u32 k) {
    return mem_r16(gt_at(GT_game_options, k));
}

void copy(u32 dst, u32 src, u32 n) {
    mem_copy(dst, src, n);
}

} // namespace

void G_ClearGameRAM(void) {
    clear_range(GV_status_word.addr, reg_cell_b(0));
}

void G_ClearGameVars(void) {
    // The game-progress words below vblank_done survive.
    clear_range(GV_vblank_done.addr, reg_cell_b(0));
    G_InitFrameVars();
}

void G_InitFrameVars(void) {
    gv_wr(GV_vblank_done, 0);
    mem_w16(0x06097C6Cu, 0);
    gv_wr(GV_dma_words_queued, 0);
    mem_w16(GV_dma_words_queued.addr + 2, 0);
    gv_wr(GV_draw_order_ptr, GT_draw_order.addr);
    mem_w16(GT_vdp_dma_queue.addr, 0);
    gv_wr(GV_decompress_mode, 0);
    gv_wr(GV_act_done, 0);
    mem_w16(0x06097FDAu, 0x8C81);
    gv_wr(GV_dma_unlimited, 0);
    // No buttons: pad_byte, the byte after it, pad_byte_real, pad_byte_prev.
    mem_w32(GV_pad_byte.addr, 0xFFFFFFFFu);
    mem_w16(gt_at(GT_camera_limits, 0), 8);
    mem_w16(gt_at(GT_camera_limits, 1), 8);
    mem_fill(GT_camera_rec.addr + CAMERA_STEP_X, 0, 8);
    mem_fill(0x06097FB0u, 0, 8); // with queue_error and vdp_queue_offset
    mem_fill(GT_decompress_ptrs.addr, 0, 8);
    gv_wr(GV_random_cursor, GT_random_table.addr);
    gv_wr(GV_stray_cursor, GT_sprobj.addr);
    gv_wr(GV_hit_effect_pattern, 0x47DB);
    for (u32 k = 0; k < GT_hud_bird_heights.count; k++)
        mem_w16(gt_at(GT_hud_bird_heights, k), 0x01AD);
    G_Player_InitVars();
    for (u32 k = 0; k < GT_frame_dividers.count; k++) mem_w16(gt_at(GT_frame_dividers, k), 0);
}

void G_ResetGameState(void) {
    G_ResetScreen();
    palette_clear();
    mem_fill(GV_special_stage_request.addr, 0, 8); // with resume_point and act_flags
    gv_wr(GV_birds_delivered_kept, 0);
    for (u32 k = 0; k < 4; k++) mem_w16(gt_at(GT_creature_list, k), 0);
    mem_w16(reg_l(PTR_CELL_CREATURES) + 8, 0);
    mem_fill(GV_creature_list_len.addr, 0, 8);     // with the word after it and bird_kind_counts
    mem_fill(GV_partner_ring_count_a.addr, 0, 16); // up to medal_count
    gv_wr(GV_act_section, 0);
    gv_wr(GV_progress_step, option(2) + 1);
    gv_wr(GV_lives, static_cast<s16>(option(1) + 1));
}

void G_ResetScreen(void) {
    gv_wr(GV_status_word, DEFAULT_STATUS);
    G_ResetScreen_KeepVInt();
}

void G_ResetScreen_KeepVInt(void) {
    gv_wr(GV_vdp_port_word, VDP_PORT_DEFAULT);
    gv_wr(GV_old_int_vector, OLD_RTE);
    G_Pal_BlackOut();
    xlat_call(ADDR_G_VDP_SetupPlanes);
}

void G_Kor_SaveGameState(void) {
    mem_w16(gt_at(GT_resume_point, 0), mem_r16(GT_player_rec.addr + PLAYER_REC_X));
    mem_w16(gt_at(GT_resume_point, 1), mem_r16(GT_player_rec.addr + PLAYER_REC_Y));
    gv_wr(GV_goal_time, gv_rd(GV_act_time));
    copy(GT_saved_game_state.addr + SAVED_GAME_OPTIONS, GT_game_options.addr, 10);
    mem_w16(GT_saved_game_state.addr + SAVED_LEVEL_INDEX, gv_rd(GV_level_index));
    copy(GT_saved_game_state.addr + SAVED_PROGRESS, GV_progress_step.addr, 16);
    copy(GT_saved_game_state.addr + SAVED_COUNTS, GV_partner_ring_count_a.addr, 16);
    mem_w16(GT_saved_game_state.addr + SAVED_ACT_SECTION, gv_rd(GV_act_section));
    mem_w32(GT_saved_game_state.addr + SAVED_START_TABLE, gv_rd(GV_act_start_table_ptr));
    copy(GT_saved_game_state.addr + SAVED_CREATURES, GT_creature_list.addr, 12);
    mem_w16(GT_saved_game_state.addr + SAVED_CREATURE_LEN, gv_rd(GV_creature_list_len));
    mem_w16(GT_saved_game_state.addr + SAVED_WORD_C4A, mem_r16(GV_creature_list_len.addr + 2));
    copy(GT_saved_game_state.addr + SAVED_BIRD_KINDS, GT_bird_kind_counts.addr, 4);
    mem_w32(GT_saved_game_state.addr + SAVED_PRIZE_MODE, gv_rd(GV_special_prize_mode));
    mem_w32(GT_saved_game_state.addr + SAVED_CHEAT_MODE, gv_rd(GV_cheat_mode));
    mem_w32(GT_saved_game_state.addr + SAVED_DEMO_NUMBER, gv_rd(GV_demo_number));
    mem_w32(GT_saved_game_state.addr + SAVED_STEREO, gv_rd(GV_stereo_option));
}

void G_Kor_RestoreGameState(void) {
    copy(GT_game_options.addr, GT_saved_game_state.addr + SAVED_GAME_OPTIONS, 8);
    mem_w16(gt_at(GT_game_options, 4), mem_r16(GT_saved_game_state.addr + SAVED_GAME_OPTIONS + 8));
    copy(GV_progress_step.addr, GT_saved_game_state.addr + SAVED_PROGRESS, 16);
    copy(GV_partner_ring_count_a.addr, GT_saved_game_state.addr + SAVED_COUNTS, 16);
    gv_wr(GV_level_index, mem_r16(GT_saved_game_state.addr + SAVED_LEVEL_INDEX));
    // creature_list with creature_list_len and the word after it.
    copy(GT_creature_list.addr, GT_saved_game_state.addr + SAVED_CREATURES, 16);
    gv_wr(GV_act_section, mem_r16(GT_saved_game_state.addr + SAVED_ACT_SECTION));
    gv_wr(GV_act_start_table_ptr, mem_r32(GT_saved_game_state.addr + SAVED_START_TABLE));
    copy(GT_bird_kind_counts.addr, GT_saved_game_state.addr + SAVED_BIRD_KINDS, 4);
    gv_wr(GV_special_prize_mode, mem_r32(GT_saved_game_state.addr + SAVED_PRIZE_MODE));
    gv_wr(GV_cheat_mode, mem_r32(GT_saved_game_state.addr + SAVED_CHEAT_MODE));
    gv_wr(GV_demo_number, mem_r32(GT_saved_game_state.addr + SAVED_DEMO_NUMBER));
    gv_wr(GV_stereo_option, mem_r32(GT_saved_game_state.addr + SAVED_STEREO));
}

void G_GameStartup(void) {
    reg_set_w(reg_cell(4), OLD_STATUS_MASKED);
    G_Kor_InterruptsOff();
    gv_wr(GV_old_int_vector, OLD_RTE);
    gv_wr(GV_status_word, DEFAULT_STATUS);
    reg_set_l(REG_CELLS_SP, gv_rd(GV_game_stack_top));
    xlat_call(ADDR_G_VDP_InitRegs);
    xlat_call(ADDR_G_VDP_ClearVRAM);
    xlat_call(ADDR_G_VDP_ClearCRAM);
    xlat_call(ADDR_G_VDP_ClearVSRAM);
    gv_wr(GV_vdp_port_word, VDP_PORT_DEFAULT);
    reg_set_w(reg_cell(4), OLD_STATUS_OPEN);
    G_Kor_InterruptsOn();
    gv_wr(GV_vdp_port_word, VDP_PORT_STARTED);
    G_LoadSoundDriver();
    // Three lives, the first act.
    static const u16 k_options[4] = {0, 2, 0, 0};
    for (u32 k = 0; k < 4; k++) mem_w16(gt_at(GT_game_options, k), k_options[k]);
    xlat_call(ADDR_G_InitControllers);
    xlat_call(ADDR_G_InitVDPRamCode);
    gv_wr(GV_old_int_vector, OLD_RTE);
    startup_clear();
    G_GameStartup_Restart();
}

void G_GameStartup_Restart(void) {
    xlat_call(ADDR_G_InitVDPRamCode);
    gv_wr(GV_old_int_vector, OLD_RTE);
    gv_wr(GV_status_word, DEFAULT_STATUS);
    startup_clear();
    G_MainLoop_ActLoop();
}

void G_MainLoop_ActLoop(void) {
    G_ResetGameState();
    gv_wr(GV_old_int_vector, OLD_RTE);
    gv_wr(GV_status_word, DEFAULT_STATUS);
    const u32 order = gv_rd(GV_level_order_ptr);
    gv_wr(GV_level_index, mem_r16(order + 2u * (gv_rd(GV_progress_step) - 1u)));
    gv_wr(GV_act_section, 0);
    xlat_call(ADDR_G_Level_PrepareStart);
    G_PalFadeIn();
    G_PlayLevelMusic();
    gv_wr(GV_vblank_done, 0);
    // The console program waited here for ever and ran the game from its frame interrupt;
    // nothing enters this chain in this system, so it returns instead.
}

void G_EmptyStub_0604CBE0(void) {}
void G_EmptyStub_0604CBEC(void) {}
void G_game_alt(void) {}
