// The act's per-frame script by level index, the 200-frame walk out through an act's exit, and
// two short fades of the older console's palette.
#include "game/zones/zones.h"

#include "game/runtime/runtime.h"
#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"
#include "game/records/xlat_addrs.h"
#include "host/regs.h"
#include "host/xlat.h"

namespace {

// Register cells.
// reg_cell_b(0): the player while the exit runs
// reg_cell_b(2): a transfer request's pending-flag address
// reg_cell_b(4): work
// reg_cell_b(7): queue
// reg_cell(0): dma source cell
// reg_w(reg_cell(1)): scratch
// reg_w(reg_cell_b(14)): dma dest
// reg_w(reg_cell(5)): dispatch

// player_rec fields the exit steers by.
constexpr u32 P_FACING_B = PLAYER_REC_FACING_B;
constexpr u32 P_TARGET_X = 110, P_TARGET_Z = 112, P_TARGET_Y = 114;
constexpr u32 P_HOMING = 144;

constexpr s32 EXIT_SIZE = 24;
constexpr s32 EXIT_CENTRE = 12;
constexpr s16 EXIT_FRAMES = 200;
constexpr u16 EXIT_FACING = 0xF900;

// Exit art: 16 frames of 768 bytes from the level pointer slot, each sent as 192 words.
constexpr u32 EXIT_ART_SLOT = 0x0608A010u;
constexpr u32 EXIT_ART_WORDS = 192;
constexpr u16 EXIT_ART_DEST = 0xD800;

constexpr u16 SOUND_BEAM = 182, SOUND_RISE = 106;
constexpr u16 ANIM_RISE = 10;

constexpr u32 DEFAULT_STATUS = 0x002014DCu;
constexpr u32 VDP_PORT_DEFAULT = 0x8AFF;
constexpr u16 OLD_RTE = 0x4E73;
constexpr u16 OLD_WHITE = 0x0EEE;

// The per-frame scripts by level index (index 0 none); a boss script after the boss camera.
struct level_script {
    void (*plain)(void);
    void (*with_state)(u32);
    bool boss_camera;
};
const level_script k_scripts[23] = {
    {nullptr, nullptr, false},
    {G_LevelMain_Fernhollow1, nullptr, false},
    {G_LevelMain_Fernhollow2, nullptr, false},
    {G_LevelMain_Fernhollow3_Boss, nullptr, true},
    {G_LevelMain_Cogworks1, nullptr, false},
    {G_LevelMain_Cogworks2, nullptr, false},
    {G_LevelMain_Ashenkeep2, nullptr, false},
    {G_LevelMain_Ashenkeep1, nullptr, false},
    {nullptr, G_LevelMain_Ashenkeep3_Boss, true},
    {G_LevelMain_Frostreach1, nullptr, false},
    {G_LevelMain_Frostreach2, nullptr, false},
    {G_LevelMain_Frostreach3_Boss, nullptr, true},
    {G_LevelMain_Emberdeep2, nullptr, false},
    {G_LevelMain_Emberdeep1, nullptr, false},
    {G_LevelMain_Emberdeep3_Boss, nullptr, true},
    {G_LevelMain_Bumperdome1, nullptr, false},
    {G_LevelMain_Bumperdome2, nullptr, false},
    {nullptr, G_LevelMain_Bumperdome3_Boss, true},
    {nullptr, G_LevelMain_Cogworks3_Boss, true},
    {G_LevelMain_Clockyard2, nullptr, false},
    {G_LevelMain_Clockyard1, nullptr, false},
    {nullptr, G_LevelMain_Clockyard3_Boss, true},
    {G_LevelMain_Lastbout, nullptr, false},
};

// Asks for exit art frame (k with bit 0 cleared) / 2 at 0xD800.
void request_art(s32 k) {
    const s16 even = static_cast<s16>(k & ~1);
    const u32 source =
        mem_r32(EXIT_ART_SLOT) + static_cast<u32>(2 * even * static_cast<s32>(EXIT_ART_WORDS));
    reg_set_l(reg_cell(0), source);
    reg_set_l(reg_cell_b(0), source);
    reg_set_w(reg_cell(1), EXIT_ART_WORDS);
    reg_set_w(reg_cell_b(14), EXIT_ART_DEST);
    reg_set_l(reg_cell_b(2), 0);
    xlat_call(ADDR_G_DMA_Request);
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
}

void add16(u32 a, s32 v) {
    mem_w16(a, static_cast<u16>(mem_r16(a) + v));
}

// Clears vblank_done and waits frames until the vertical-blank handler sets it again.
void wait_vblank_done(void) {
    gv_wr(GV_vblank_done, 0);
    while (gv_rd(GV_vblank_done) == 0) G_Sys_WaitFrame();
}

void fade_start(void) {
    gv_wr(GV_status_word, DEFAULT_STATUS);
    wait_vblank_done();
    xlat_call(ADDR_G_VInt_UpdateVDP);
}

void fade_end_stores(void) {
    gv_wr(GV_vdp_port_word, VDP_PORT_DEFAULT);
    gv_wr(GV_old_int_vector, OLD_RTE);
}

} // namespace

void G_Level_UpdatePerLevel(void) {
    reg_set_l(reg_cell_b(4), GT_level_work.addr);
    reg_set_l(reg_cell_b(7),
              GT_vdp_dma_queue.addr +
                  static_cast<u32>(static_cast<s32>(static_cast<s16>(gv_rd(GV_vdp_queue_offset)))));
    const u16 d = static_cast<u16>(gv_rd(GV_level_index) * 4u);
    reg_set_w(reg_cell(1), d);
    reg_set_w(reg_cell(5), d);
    if (d == 0) return;
    if (d > 88) {
        G_Debug_BadSwitch();
        return;
    }
    const level_script &s = k_scripts[d / 4];
    if (s.boss_camera) port_rp_boss_camera(0);
    if (s.plain)
        s.plain();
    else
        s.with_state(0);
}

void G_Level_UpdateActExit(void) {
    const u32 p = reg_l(reg_cell_b(0));
    const u32 state = GT_act_exit.addr;
    s16 s = mem_rs16(state);
    if (s == 0) return;
    if (s < 0) {
        const s32 ex = mem_rs16(gt_at(GT_act_exit, 1)), ey = mem_rs16(gt_at(GT_act_exit, 2));
        const s32 x = mem_rs16(p + PLAYER_REC_X), y = mem_rs16(p + PLAYER_REC_Y);
        if (mem_r16(p + P_HOMING) != 0) return;
        if (x < ex || x >= ex + EXIT_SIZE || y < ey || y >= ey + EXIT_SIZE) return;
        mem_w16(p + P_TARGET_X, static_cast<u16>(ex + EXIT_CENTRE));
        mem_w16(p + P_TARGET_Z, mem_r16(p + PLAYER_REC_Z));
        mem_w16(p + P_TARGET_Y, static_cast<u16>(ey + EXIT_CENTRE));
        mem_w16(p + P_FACING_B, EXIT_FACING);
        s = EXIT_FRAMES;
        mem_w16(state, static_cast<u16>(s));
        // One long store: shield_anim 0x8000, shield 0.
        mem_w32(GV_shield_anim.addr, 0x80000000u);
        port_rp_act_exit();
    }

    // One long store: two frames of forced input with no buttons.
    mem_w32(GV_forced_input_frames.addr, 0x000200FFu);
    const s16 r = static_cast<s16>(s - 1);
    mem_w16(state, static_cast<u16>(r));
    if (r <= 0) {
        gv_wr(GV_act_done, 1);
        return;
    }
    if (r == 140) request_art(0);
    if (r == 130) {
        // The camera holds where it is.
        mem_w32(GT_camera_target.addr, mem_r32(GT_camera_rec.addr + CAMERA_X));
        gv_wr(GV_act_exit_beam, 1);
        mem_w16(gt_at(GT_sound_request, 0), SOUND_BEAM);
    }
    if (r >= 95 && r <= 126) request_art(126 - r);
    if (r == 80) {
        mem_w16(gt_at(GT_sound_request, 0), SOUND_RISE);
        mem_w16(p + PLAYER_REC_ANIM, ANIM_RISE);
    }
    if (r >= 20 && r <= 80) {
        add16(p + PLAYER_REC_Z, 2);
        add16(p + P_TARGET_Z, 2);
        if (r >= 40) return;
    }
    if (r >= 8 && r <= 39) request_art(r - 8);
}

void G_Level_EndFadeOut(void) {
    fade_start();
    G_PalFadeOut();
    fade_end_stores();
}

void G_SpecialStage_EnterFlash(void) {
    fade_start();
    G_PalFadeToWhite();
    fade_end_stores();
    for (u32 i = 0; i < 2 * PALETTE_COLOURS; i++)
        mem_w16(GT_palette_buffers.addr + 2 * i, OLD_WHITE);
    G_PalFadeOut();
}
