// The act loop's frame: the pause screen, then the frame's game logic and drawing passes in the
// order frame_flags chooses (re-read after every pass), the fade step and the scroll library's
// close. Also the game-logic entry one of those passes calls.
#include "game/runtime/runtime.h"
#include "game/program/program.h"

#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"
#include "game/records/xlat_addrs.h"
#include "game/objects/sprobj.h"
#include "game/world/sprscript.h"
#include "host/xlat.h"
#include "video/spe.h"

namespace {

// Only this bit of the pad word is tested for the pause, so other held buttons neither open nor
// close it.
constexpr u16 START = 0x0800;
constexpr s32 PAUSE_OPEN = 1;
// Set once START has been seen up while the pause is open. Only then may START close it; otherwise
// the press that opened the pause would close it on the next pass.
constexpr s32 PAUSE_RELEASED = 2;
// Any value that is not positive would do for run_pause, which loops while the state is above 0.
constexpr s32 PAUSE_CLOSED = -10;
constexpr s32 FADE_PAUSE = 0x1000;

// Scenery art halves: offset and base (relative to vram_image_base) for even and odd frames.

// The pause picture: a normal sprite of 320 x 224 dots in 256 colours.
constexpr u16 PAUSE_DRAW_MODE = 0x08A0;
constexpr u16 PAUSE_COLOUR = 0x4500;
constexpr u16 PAUSE_TEXTURE = 0x2AD8;
constexpr u16 PAUSE_TEXTURE_FINAL = 0x61A8;
// The high byte is the width in units of 8 dots, the low byte the height in dots: 0x28 is 40 and
// 40 * 8 = 320, 0xE0 is 224.
constexpr u16 PAUSE_SIZE = 0x28E0;
constexpr u16 LAYOUT_FINAL = 0x8A;

// Entries of the sprite-script list 5 that the pause screen fills.
constexpr u32 E_CONTINUES = 0;
constexpr u32 E_MEDALS = 1;
constexpr u32 E_SCORE = 2; // five digits, then the fixed digit after them
constexpr u32 E_SCORE_TAIL = 7;
constexpr u32 E_MINUTES = 9;
constexpr u32 E_SEPARATOR = 10;
constexpr u32 E_TENS = 11;
constexpr u32 E_SECONDS = 12;
constexpr u32 E_OVER = 13;
constexpr u32 E_MARKERS = 14;
constexpr u32 MARKERS_MAX = 5;
constexpr u32 E_PLAYER = 19;
// Hiding sets bit 12 of an entry's X word and leaves the position bits alone, so entry_show can
// bring the entry back where it was by masking.
constexpr u16 ENTRY_HIDE = 0x1000;
constexpr u16 ENTRY_SHOW_MASK = 0x0FF8;
// The digit pictures lie 24 frame numbers apart: digit 7 is base + 168, the separator (10) base +
// 240 and the over mark (11) base + 264.
constexpr u32 DIGIT_STEP = 24;
constexpr u32 DIGIT_SEPARATOR = 10;
constexpr u32 DIGIT_OVER = 11;
constexpr u32 TIME_LIMIT = 35940; // 9:59 in frames
constexpr s16 MARKER_X = 984;
constexpr s16 MARKER_Y = 320;

// The blend level while no pause is open, put back when it closes.
s32 s_saved_blend;

// Finds entry k of list 5 through the offset in the loaded script file's head, looked up anew on
// each call. Bit 0 of the offset is dropped so that the word accesses stay on even addresses.
u32 list5_entry(u32 k) {
    const u32 file = GT_sprscript_area.addr;
    const u32 offset = mem_r16(file + SPRSCRIPT_FILE_LIST5) & 0xFFFEu;
    return file + offset + SPRSCRIPT_ENTRY_SIZE * k;
}

void entry_show(u32 k) {
    const u32 e = list5_entry(k);
    mem_w16(e + SPRSCRIPT_ENTRY_X, mem_r16(e + SPRSCRIPT_ENTRY_X) & ENTRY_SHOW_MASK);
}

void entry_hide(u32 k) {
    const u32 e = list5_entry(k);
    mem_w16(e + SPRSCRIPT_ENTRY_X, mem_r16(e + SPRSCRIPT_ENTRY_X) | ENTRY_HIDE);
}

// Changes the frame word only. Whether the entry is visible is a matter of its X word, so digits
// can be written into hidden entries.
void entry_digit(u32 k, s32 digit) {
    const u32 base = gv_rd(GV_pause_digit_frame);
    mem_w16(list5_entry(k) + SPRSCRIPT_ENTRY_FRAME,
            static_cast<u16>(base + static_cast<u32>(digit) * DIGIT_STEP));
}

// A map marker from a world position: (X >> 2) + 984, (Y >> 2) + 320.
void entry_marker(u32 k, u32 rec, u32 off_x, u32 off_y) {
    const u32 e = list5_entry(k);
    // The whole X word is replaced, which also clears the hide bit for world X from 0 to 12447. X
    // = 400 gives 100 + 984 = 1084, below 4096, so a marker hidden by an earlier pause shows again
    // without entry_show.
    mem_w16(e + SPRSCRIPT_ENTRY_X, static_cast<u16>((mem_rs16(rec + off_x) >> 2) + MARKER_X));
    mem_w16(e + SPRSCRIPT_ENTRY_Y, static_cast<u16>((mem_rs16(rec + off_y) >> 2) + MARKER_Y));
}

void fill_pause_entries(void) {
    const u32 layout = gv_rd(GV_map_layout);
    // The frame of digit 0 is taken from the first score entry once per layout, before any digit
    // is written there. Reading it at every pause would pick up the last digit drawn: after a
    // leading 2 the word holds base + 48, and all later digits would be off by two.
    if (layout != gv_rd(GV_pause_layout_seen)) {
        gv_wr(GV_pause_layout_seen, layout);
        gv_wr(GV_pause_digit_frame, mem_r16(list5_entry(E_SCORE) + SPRSCRIPT_ENTRY_FRAME));
    }
    entry_show(E_CONTINUES);
    // Hide bits stay in the script file between pauses, so entries that may have been hidden last
    // time are shown first and hidden again below where needed.
    for (u32 k = E_SCORE; k <= E_SCORE_TAIL; k++) entry_show(k);
    const s16 continues = gv_rd(GV_continues);
    entry_digit(E_CONTINUES, continues);
    if (continues == 0) entry_hide(E_CONTINUES);
    entry_digit(E_MEDALS, gv_rd(GV_medal_count));

    const s32 s = port_rp_score_shown(static_cast<s16>(gv_rd(GV_score)));
    static const s32 k_place[5] = {10000, 1000, 100, 10, 1};
    for (u32 i = 0; i < 5; i++) {
        entry_digit(E_SCORE + i, (s / k_place[i]) % 10);
        // Leading zeros are hidden: for s = 1200 the 10000 place is hidden because 1200 < 10000,
        // and the other four show 1, 2, 0, 0.
        if (s < k_place[i]) entry_hide(E_SCORE + i);
    }
    // At zero the loop has hidden all five places, since 0 < 1 too. The fixed digit after them has
    // to go as well, or it would stand there alone.
    if (s == 0) {
        entry_hide(E_SCORE + 4);
        entry_hide(E_SCORE_TAIL);
    }

    entry_digit(E_SEPARATOR, DIGIT_SEPARATOR);
    const s32 t = port_rp_time_shown(gv_rd(GV_act_time));
    // The time counts 60 frames a second. For t = 5000: 5000 / 3600 = 1, 5000 / 600 = 8 and 8 % 6
    // = 2, 5000 / 60 = 83 and 83 % 10 = 3, shown as 1:23. The limit itself still reads 9:59
    // without the over mark.
    if (t <= static_cast<s32>(TIME_LIMIT)) {
        entry_digit(E_MINUTES, t / 3600);
        entry_digit(E_TENS, (t / 600) % 6);
        entry_digit(E_SECONDS, (t / 60) % 10);
        entry_hide(E_OVER);
    } else {
        entry_digit(E_MINUTES, 9);
        entry_digit(E_TENS, 5);
        entry_digit(E_SECONDS, 9);
        entry_digit(E_OVER, DIGIT_OVER);
        entry_show(E_OVER);
    }

    // These layouts get no markers at all: the loop runs through E_PLAYER, so the player's marker
    // is hidden too.
    if ((layout & 0xF) == 0xC || layout == LAYOUT_FINAL) {
        for (u32 k = E_MARKERS; k <= E_PLAYER; k++) entry_hide(k);
        return;
    }
    u32 next = E_MARKERS;
    // Takes objects of kinds 1 to 4 with a nonzero X in slot order. With more than five, the first
    // five win; afterwards next is the first unused marker entry.
    for (u32 i = 0; i < SPROBJ_COUNT && next < E_MARKERS + MARKERS_MAX; i++) {
        const u32 slot = gt_at(GT_sprobj, i);
        const u8 kind = mem_r8(slot + SPROBJ_KIND);
        if (mem_r16(slot + SPROBJ_X) == 0 || kind < 1 || kind > 4) continue;
        entry_marker(next++, slot, SPROBJ_X, SPROBJ_Y);
    }
    // Unused entries may still hold positions from an earlier pause, so they are hidden.
    for (; next < E_MARKERS + MARKERS_MAX; next++) entry_hide(next);
    const u16 frame = mem_r16(list5_entry(E_MARKERS) + SPRSCRIPT_ENTRY_FRAME);
    for (u32 k = E_MARKERS + 1; k < E_MARKERS + MARKERS_MAX; k++)
        mem_w16(list5_entry(k) + SPRSCRIPT_ENTRY_FRAME, frame);
    entry_marker(E_PLAYER, GT_player_rec.addr, PLAYER_REC_X, PLAYER_REC_Y);
}

void open_pause(void) {
    G_Vram_Restore();
    gv_wr(GV_title_demo, 0);
    G_Snd_PauseCd();
    gv_wr(GV_pause_state, PAUSE_OPEN);
    if (!port_pel_skip(3)) {
        G_Fade_OutToBlack(FADE_PAUSE);
        sys_wait_frames(30);
    }
    // Must be read before the 255 is written; the paths that resume play put this value back.
    s_saved_blend = gv_rd(GV_blend_level);
    gv_wr(GV_blend_level, 255);
    G_Bg_ApplyBlendLevel();
    xlat_call<void, u32>(ADDR_G_SprScript_RunList, 5u);
    fill_pause_entries();
}

// The quick way out, for giving up and for the cheats: it restores blend level and CD sound with
// no fade. Closing with START does the same steps inside run_pause, with its fades around them.
void close_pause(void) {
    gv_wr(GV_pause_state, PAUSE_CLOSED);
    gv_wr(GV_blend_level, s_saved_blend);
    G_Bg_ApplyBlendLevel();
    G_Snd_ResumeCd();
}

// Region 2 has its own mode value for enabled cheats, so the same mode number can mean on in one
// region and off in another.
int cheat_on(void) {
    const u32 mode = gv_rd(GV_cheat_mode);
    return port_region() == 2 ? mode == ACT_CHEAT_JP_MODE : mode == ACT_CHEAT_DONE;
}

// The cheat shortcuts in their fixed order; 1 when one fired (the pause then closes).
int run_cheat(u16 held) {
    if (!cheat_on()) return 0;
    const bool jp = port_region() == 2;
    for (u32 i = 0; i < ACT_PAUSE_CHEATS; i++) {
        const u16 mask = g_act_pause_cheat_masks[i];
        // A zero mask switches a shortcut off. A mask of several buttons fires on any one of them,
        // and the lowest index wins when more than one matches.
        if (!mask || !(held & mask)) continue;
        const u16 step = gv_rd(GV_progress_step);
        switch (i) {
        case 0: gv_wr(GV_act_done, 1); break;
        case 1:
            if (!jp || step <= 19) {
                // Moves two steps on but never past 21: step 20 would give 22 and is cut to 21. In
                // region 2 steps above 19 are left unchanged.
                gv_wr(GV_progress_step, static_cast<u16>(step + 2 > 21 ? 21 : step + 2));
                gv_wr(GV_act_done, 1);
            }
            break;
        case 2:
            if (!jp || step <= 19) {
                gv_wr(GV_progress_step, 20);
                gv_wr(GV_act_done, 1);
            }
            break;
        case 3:
            if (gv_rd(GV_lives) <= 8) gv_wr(GV_lives, static_cast<s16>(gv_rd(GV_lives) + 1));
            break;
        case 4:
            if (gv_rd(GV_medal_count) <= 8)
                gv_wr(GV_medal_count, static_cast<s16>(gv_rd(GV_medal_count) + 1));
            break;
        default:
            gv_wr(GV_emerald_count, 7);
            gv_wr(GV_special_prize_mode, 1);
            break;
        }
        // Reached even when the chosen case changed nothing, such as a life asked for with nine in
        // hand; the pause closes all the same.
        return 1;
    }
    return 0;
}

void draw_pause_frame(void) {
    port_pause_view(1);
    const u32 n = gv_rd(GV_spe_cmd_count);
    const u32 cmd = gt_at(GT_spe_cmd_list, n);
    // With a full command list the picture is left out rather than written past the end. The
    // picture goes in before list 5 is run, because later sprite commands are drawn over earlier
    // ones.
    if (n < GT_spe_cmd_list.count) {
        mem_w16(cmd + SPE_OFF_CTRL, 0);
        mem_w16(cmd + SPE_OFF_PMOD, PAUSE_DRAW_MODE);
        mem_w16(cmd + SPE_OFF_COLR, PAUSE_COLOUR);
        mem_w16(cmd + SPE_OFF_SRCA,
                gv_rd(GV_map_layout) == LAYOUT_FINAL ? PAUSE_TEXTURE_FINAL : PAUSE_TEXTURE);
        mem_w16(cmd + SPE_OFF_SIZE, PAUSE_SIZE);
        mem_w16(cmd + SPE_OFF_XA, 0);
        mem_w16(cmd + SPE_OFF_YA, 0);
        gv_wr(GV_spe_cmd_count, n + 1);
    }
    xlat_call<void, u32>(ADDR_G_SprScript_RunList, 5u);
    G_Spe_EndCommandList();
    G_Fade_InFromBlack(FADE_PAUSE);
    G_Sys_WaitFrame();
}

// The pause loop, one displayed frame a pass; 0 when a soft reset ended it (no drawing
// passes this frame).
int run_pause(void) {
    // With no pause open the state is not positive, so the loop is skipped and 1 lets the frame go
    // on to its drawing passes.
    while (gv_rd(GV_pause_state) > 0) {
        if (gv_rd(GV_soft_reset)) {
            gv_wr(GV_pause_state, PAUSE_CLOSED);
            return 0;
        }
        const u16 held = gv_rd(GV_pad_buttons);
        if (port_rp_give_up(held)) {
            gv_wr(GV_act_time, 0);
            close_pause();
            break;
        }
        if (run_cheat(held)) {
            close_pause();
            break;
        }
        // Drops the previous pass's commands while keeping the first two of the list;
        // draw_pause_frame appends from here.
        gv_wr(GV_spe_cmd_count, 2);
        if (gv_rd(GV_pause_state) == PAUSE_RELEASED && (held & START)) {
            if (!port_pel_skip(3)) {
                G_Fade_OutToBlack(FADE_PAUSE);
                sys_wait_frames(25);
            } else {
                // Without the fade and its wait START may still be down. Recording it as already
                // held keeps the next frame's test in G_Kor_FrameEnd from opening the pause again
                // on the same press.
                gv_wr(GV_pause_start_prev, gv_rd(GV_pad_buttons) & START);
            }
            gv_wr(GV_blend_level, s_saved_blend);
            G_Bg_ApplyBlendLevel();
            G_Snd_ResumeCd();
            G_Fade_InFromBlack(FADE_PAUSE);
            gv_wr(GV_pause_state, PAUSE_CLOSED);
            break;
        }
        draw_pause_frame();
        // Read after the frame wait in draw_pause_frame, so it sees the pad as it is now and not
        // the value held from the top of the pass.
        if (!(gv_rd(GV_pad_buttons) & START)) gv_wr(GV_pause_state, PAUSE_RELEASED);
    }
    return 1;
}

// Plane scroll in 16.16 units of 32-dot blocks from the camera.
void scroll_from_camera(void) {
    const s32 cx = mem_rs16(GT_camera_rec.addr);
    const s32 cy = mem_rs16(GT_camera_rec.addr + 2);
    // A block is 32 dots, so one dot is 65536 / 32 = 2048, a shift by 11. Camera x 0 gives 192 <<
    // 11 = 0x60000, which is 6.0 blocks. The shift is done unsigned because the sum can be
    // negative.
    gv_wr(GV_plane_scroll_x, static_cast<s32>(static_cast<u32>(cx + 192) << 11));
    gv_wr(GV_plane_scroll_y, static_cast<s32>(static_cast<u32>(cy + 160) << 11));
}

bool flag(u32 bit) {
    return (gv_rd(GV_frame_flags) & bit) != 0;
}

} // namespace

// Starts as all zeros, and run_cheat skips zero masks, so no shortcut works until the masks are
// filled in.
u16 g_act_pause_cheat_masks[ACT_PAUSE_CHEATS];

void act_frame_plane_scroll_from_camera(void) {
    scroll_from_camera();
}

void G_Kor_FrameEnd(void) {
    if (flag(FRAME_SCENERY_RESET)) {
        const u32 base = mem_r32(GV_vram_image_base.addr);
        // Odd and even frames use different halves, 0x4000 bytes apart, so one frame's tables do
        // not overwrite the other's. The count moves with the pointer: 2048 entries of 8 bytes are
        // 0x4000 bytes.
        const bool odd = gv_rd(GV_screen_frames) & 1;
        gv_wr(GV_gouraud_count, odd ? 2048 : 0);
        gv_wr(GV_gouraud_ptr, base - (odd ? 0x4000u : 0x8000u));
    }
    // Opens on a fresh press only: START down now and up at the last check. Demo play cannot be
    // paused.
    if ((gv_rd(GV_pad_buttons) & START) && gv_rd(GV_pause_start_prev) == 0 &&
        gv_rd(GV_demo_mode) == 0)
        open_pause();
    gv_wr(GV_pause_start_prev, gv_rd(GV_pad_buttons) & START);
    if (!run_pause()) return;
    // Catches a soft reset that came with no pause open, or as the pause closed, before any
    // drawing pass runs.
    if (gv_rd(GV_soft_reset)) return;
    port_pause_view(0);
    gv_wr(GV_spe_cmd_count, 2);

    if (flag(FRAME_PLANES)) G_Planes_UpdateForCamera();
    if (flag(FRAME_LOGIC)) {
        // Done before the game logic, so the planes take the camera as it stood before this
        // frame's update.
        scroll_from_camera();
        G_VInt_GameFrame();
    }
    // The HUD's commands, written last, keep their places in the list (see spe_list_append).
    if (flag(FRAME_SPRITES)) spe_list_keep(world_hud_command_count());
    if (flag(FRAME_WATER_SCENERY)) xlat_call(ADDR_G_Kor_DrawFernhollowWater);
    if (flag(FRAME_SCRIPT_LISTS)) xlat_call(ADDR_G_SprScript_DrawList3);
    if (flag(FRAME_BRIDGES)) xlat_call(ADDR_G_Kor_UpdateBridges);
    // The scenery comes in two parts, 0 before the first sprite chain and 1 after it, with chain 1
    // last. Since later commands cover earlier ones, this order makes the layering and must be
    // kept.
    if (flag(FRAME_WATER_SCENERY)) xlat_call<void, u32>(ADDR_G_Kor_DrawFernhollow1Scenery, 0u);
    if (flag(FRAME_SPRITES)) xlat_call<void, u32>(ADDR_G_Kor_SpriteChainToSpe, 0u);
    if (flag(FRAME_SCRIPT_LISTS)) xlat_call(ADDR_G_SprScript_DrawList2);
    if (flag(FRAME_WATER_SCENERY)) {
        xlat_call(ADDR_G_Kor_UpdateLevelEffects);
        xlat_call<void, u32>(ADDR_G_Kor_DrawFernhollow1Scenery, 1u);
    }
    if (flag(FRAME_SPRITES)) xlat_call<void, u32>(ADDR_G_Kor_SpriteChainToSpe, 1u);
    // Ends the reservation for the HUD's commands made above. It runs whatever the flags are, so
    // no reservation outlives the frame.
    spe_list_keep(0);
    if (flag(FRAME_STAGE_VDP)) G_Kor_StageVDPQueue();
    G_Fade_InFromBlack(0x800);
    xlat_call(ADDR_SCL_Close);
}

void G_VInt_GameFrame(void) {
    // The pad is read first and the queues are emptied before the update, so the logic sees this
    // frame's buttons and queues its transfers from the start.
    xlat_call(ADDR_G_Joypad_Update);
    gv_wr(GV_extra_sprites_len, 0);
    mem_w32(GT_vdp_dma_queue.addr, 0);
    // One long store: vdp_queue_offset and dma_words_queued.
    mem_w32(GV_vdp_queue_offset.addr, 0);
    G_GameFrame_Update();
    gv_wr(GV_vblank_done, 1);
}
