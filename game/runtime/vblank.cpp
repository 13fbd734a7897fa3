// The game's two vertical-blank handlers, the registration that hooks them into the platform's
// frame cycle, and the game's frame waits on them.
//
// The console ran these from its vertical-blank interrupts; here platform_vsync calls the
// "in" hook first in the frame and the "out" hook after the frame hook, on the main thread, so
// the copies need no lock.
#include "game/records/program_records.h"
#include "game/runtime/runtime.h"

#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/platform.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "sound/snd_lib.h"
#include "video/render.h"
#include "video/scl.h"

#include <cstdio>

namespace {

// The registered handlers' console addresses (0: none), from INT_SetQmxFunc until
// klib_int_reset.
u32 s_vbl_in_addr;
u32 s_vbl_out_addr;

constexpr u32 QMX_VBLANK_IN = 0x40;
constexpr u32 QMX_VBLANK_OUT = 0x41;

void vbl_in_trampoline(void) {
    if (s_vbl_in_addr) xlat_fn(s_vbl_in_addr)();
}
void vbl_out_trampoline(void) {
    if (s_vbl_out_addr) xlat_fn(s_vbl_out_addr)();
}

// The console vector whose routine ends the program (the CD player).

constexpr u16 SOFT_RESET_BUTTONS = 0x0F00; // A, B, C and Start together
constexpr u16 MAP_FINAL_STAGE = 0x008A;
constexpr u16 MAP_WIDE_ART_STRIDE = 0x004C;

// frame_flags bits choosing the passes.
constexpr u32 PASS_COLOUR_MIX = 0x0400;
constexpr u32 PASS_ART_ANIM = 0x0800;
constexpr u32 PASS_PLANE_STRIPS = 0x1000;
constexpr u32 PASS_SPRITE_LIST = 0x2000;
constexpr u32 PASS_CHAR_PRIORITY = 0x4000;

// The screen selections of the scroll library.
constexpr u32 SCL_NBG0 = 0x04;
constexpr u32 SCL_NBG1 = 0x08;
constexpr u32 SCL_NBG2 = 0x10;
constexpr u32 SCL_NBG3 = 0x20;
constexpr u32 SCL_SPR0 = 0x100;

// Animated art sources.

// The BGE plane maps that the strips are copied into: 64 rows of 256 bytes each.
constexpr u32 PLANE_B_MAP = 0x25E64000u;
constexpr u32 PLANE_ROW_PITCH = 256;
constexpr u32 PLANE_ROWS = 64;
constexpr u32 ROW_STRIP_BYTES = 1024;
constexpr u32 COLUMN_STRIP_BYTES = 16;

// The sound requests that always go to player 7.
constexpr u16 SOUND_REQ_PLAYER7 = 0x3C;
constexpr u16 SOUND_REQ_PLAYER7_B = 0xAB;
constexpr u32 SOUND_PLAYER_FIXED = 7;
constexpr u32 SOUND_PLAYERS_TURN = 7; // players 0 to 6 in turn
constexpr u8 SOUND_BANK_NONE = 9;

// The colour-mix ratio of NBG2 on a held screen.
constexpr u32 HELD_MIX_RATIO = 31;

// The sprite command list's first two commands as the handler rewrites them.
constexpr u16 SPE_CTRL_SYSTEM_CLIP = 0x0009;
constexpr u16 SPE_CTRL_LOCAL_COORD = 0x000A;
constexpr u32 SPE_CMD_REWRITTEN = 30; // bytes of each; the last word is left
constexpr u16 SCREEN_RIGHT = 319;
constexpr u16 SCREEN_BOTTOM = 223;

bool final_stage(void) {
    return gv_rd(GV_map_layout) == MAP_FINAL_STAGE;
}

void fixed_commands(void) {
    const u32 c0 = gt_at(GT_spe_cmd_list, 0);
    const u32 c1 = gt_at(GT_spe_cmd_list, 1);
    mem_fill(c0, 0, SPE_CMD_REWRITTEN);
    mem_w16(c0, SPE_CTRL_SYSTEM_CLIP);
    mem_w16(c0 + 20, SCREEN_RIGHT);
    mem_w16(c0 + 22, SCREEN_BOTTOM);
    mem_fill(c1, 0, SPE_CMD_REWRITTEN);
    mem_w16(c1, SPE_CTRL_LOCAL_COORD);
}

// The bytes of the sprite command list the blank copies. Unlike the console, the count is
// bounded by the list's 512 commands: a larger count copied whatever followed the list.
u32 sprite_list_bytes(void) {
    u32 n = gv_rd(GV_spe_cmd_count);
    if (n > GT_spe_cmd_list.count) n = GT_spe_cmd_list.count;
    return n * GT_spe_cmd_list.size;
}

void copy_sprite_list_dma(void) {
    klDMACopy(GT_spe_cmd_list.addr, gv_rd(GV_spe_vram), sprite_list_bytes());
    klDMAWait();
}

void copy_sprite_list_cpu(void) {
    G_Mem_Copy(gv_rd(GV_spe_vram), GT_spe_cmd_list.addr, sprite_list_bytes());
}

void call_bios_player(void) {
    xlat_fn(mem_r32(GV_system_vector.addr))();
}

bool soft_reset_held(void) {
    return (gv_rd(GV_pad_buttons) & SOFT_RESET_BUTTONS) == SOFT_RESET_BUTTONS;
}

void colour_mix(void) {
    const u32 r = (static_cast<u32>(gv_rd(GV_blend_level)) >> 3) & 0xFF;
    const bool fin = final_stage();
    SCL_SetColMixRate(SCL_NBG0, fin ? r : 0);
    SCL_SetColMixRate(SCL_NBG2, fin ? 0 : r);
}

void art_anim(void) {
    if (gv_rd(GV_art_anim_request)) {
        const u32 len = gv_rd(GV_art_anim_length);
        const u32 stride = gv_rd(GV_map_layout) == MAP_WIDE_ART_STRIDE ? len + 256 : len;
        if (len)
            G_Mem_Copy(gv_rd(GV_art_anim_dest),
                       GT_art_anim_frames.addr + gv_rd(GV_art_anim_frame) * stride, len);
        gv_wr(GV_art_anim_request, 0);
    }
    if (gv_rd(GV_art_anim_request_b)) {
        const u32 len = gv_rd(GV_art_anim_length_b);
        if (len)
            G_Mem_Copy(gv_rd(GV_art_anim_dest_b),
                       GT_art_anim_frames_b.addr + gv_rd(GV_art_anim_frame_b) * len, len);
        gv_wr(GV_art_anim_request_b, 0);
    }
}

void plane_strips(void) {
    const u32 src_a = mem_r32(gt_at(GT_plane_map_src, 0));
    const u32 src_b = mem_r32(gt_at(GT_plane_map_src, 1));
    const bool both = !final_stage();
    const s32 row = gv_rd(GV_plane_strip_row);
    if (row != -1) {
        const u32 off = static_cast<u32>(row) * ROW_STRIP_BYTES;
        mem_copy(BGE_PLANE_A_MAP + off, src_a + off, ROW_STRIP_BYTES);
        if (both) mem_copy(PLANE_B_MAP + off, src_b + off, ROW_STRIP_BYTES);
    }
    const s32 col = gv_rd(GV_plane_strip_col);
    if (col != -1) {
        const u32 off = static_cast<u32>(col) * COLUMN_STRIP_BYTES;
        for (u32 r = 0; r < PLANE_ROWS; r++) {
            const u32 at = off + r * PLANE_ROW_PITCH;
            mem_copy(BGE_PLANE_A_MAP + at, src_a + at, COLUMN_STRIP_BYTES);
            if (both) mem_copy(PLANE_B_MAP + at, src_b + at, COLUMN_STRIP_BYTES);
        }
    }
}

// The transfers the last staging listed; they stay listed and are made again at every blank
// until the next staging.
void staged_transfers(void) {
    const bool loading = gv_rd(GV_loading_file) != 0;
    const u32 n = gv_rd(GV_vdp_transfer_count);
    for (u32 k = 0; k < n; k++) {
        const u32 e = gt_at(GT_vdp_transfer_list, k);
        const u32 len = mem_r16(e + 8);
        if (!len) continue;
        const u32 src = mem_r32(e);
        const u32 dst = mem_r32(e + 4);
        if (loading) {
            G_Mem_Copy(dst, src, len);
        } else {
            klDMACopy(src, dst, len);
            klDMAWait();
        }
    }
}

// --- Sound requests ---

u32 sound_entry(u32 request) {
    return gt_at(GT_sound_request_table, request);
}

// Starts bank and song on player; 0 for the bank that means no sound.
bool start_sound(u32 player, u8 bank, u8 song) {
    if (bank == SOUND_BANK_NONE) return false;
    SND_StartSeq(player, bank, song, 0);
    return true;
}

bool start_request(u32 request, u32 player) {
    const u32 e = sound_entry(request);
    return start_sound(player, mem_r8(e), mem_r8(e + 1));
}

// On the player whose turn it is; the turn advances when a sound started.
void start_in_turn(u8 bank, u8 song) {
    const u32 next = gv_rd(GV_sound_player_next);
    if (start_sound(next & 0xFF, bank, song)) gv_wr(GV_sound_player_next, next + 1);
}

void start_request_in_turn(u32 request) {
    const u32 e = sound_entry(request);
    start_in_turn(mem_r8(e), mem_r8(e + 1));
}

// An ordinary A request: the homing attack's may be replaced by the port.
void start_ordinary_a(u32 request) {
    const u32 e = sound_entry(request);
    u8 bank = mem_r8(e);
    u8 song = mem_r8(e + 1);
    const int pair = port_homing_pair(static_cast<int>(request));
    if (pair >= 0) {
        bank = static_cast<u8>(pair >> 8);
        song = static_cast<u8>(pair);
    }
    start_in_turn(bank, song);
}

void sound_requests(void) {
    const u32 at_a = gt_at(GT_sound_request, 0);
    const u32 at_b = gt_at(GT_sound_request, 1);
    const u16 a = mem_r16(at_a);
    const u16 b = mem_r16(at_b);
    if (b == SOUND_REQ_PLAYER7 || b == SOUND_REQ_PLAYER7_B) {
        start_request(b, SOUND_PLAYER_FIXED);
        mem_w16(at_b, 0);
        if (a == SOUND_REQ_PLAYER7) {
            start_request(a, SOUND_PLAYER_FIXED);
            mem_w16(at_a, 0);
        } else if (a) {
            start_ordinary_a(a);
            mem_w16(at_a, 0);
        }
    } else if (a == SOUND_REQ_PLAYER7) {
        start_request(a, SOUND_PLAYER_FIXED);
        mem_w16(at_a, 0);
        if (b) {
            start_request_in_turn(b);
            mem_w16(at_b, 0);
        }
    } else if (b) {
        start_request_in_turn(b); // A, if any, waits for the next blank
        mem_w16(at_b, 0);
    } else if (a) {
        start_ordinary_a(a);
        mem_w16(at_a, 0);
    }
    if (gv_rd(GV_sound_player_next) >= SOUND_PLAYERS_TURN) gv_wr(GV_sound_player_next, 0);
}

void act_blank(void) {
    if (soft_reset_held()) {
        if (port_region() == 2 && gv_rd(GV_title_demo))
            call_bios_player();
        else
            gv_wr(GV_soft_reset, 1);
    }
    const u32 flags = gv_rd(GV_frame_flags);
    if (flags & PASS_COLOUR_MIX) colour_mix();
    if (flags & PASS_ART_ANIM) art_anim();
    if (flags & PASS_PLANE_STRIPS) plane_strips();
    gv_wr(GV_vblank_done, 1);
    if (flags & PASS_SPRITE_LIST) {
        if (gv_rd(GV_loading_file))
            copy_sprite_list_cpu();
        else
            copy_sprite_list_dma();
    }
    if (flags) staged_transfers();
    sound_requests();
    gv_wr(GV_screen_frames, gv_rd(GV_screen_frames) + 1);
}

void held_blank(void) {
    SCL_SetColMixRate(SCL_NBG2, HELD_MIX_RATIO);
    if (!gv_rd(GV_loading_file))
        copy_sprite_list_dma();
    else if (gv_rd(GV_load_screen_hold) && port_region() != 2)
        copy_sprite_list_cpu();
    gv_wr(GV_screen_frames, gv_rd(GV_screen_frames) + 1);
    if (soft_reset_held()) {
        if (gv_rd(GV_reset_quits))
            call_bios_player();
        else
            gv_wr(GV_soft_reset, 1);
    }
}

// The pad words of port 1 from its first connected record.
void read_port1(u32 block) {
    const u32 rec = G_Per_GetConnected(block, 0);
    if (!rec) {
        gv_wr(GV_pad_status, 0);
        gv_wr(GV_pad1_held, 0);
        gv_wr(GV_pad1_pressed, 0);
        return;
    }
    const u32 id = G_Per_RecordId(rec);
    if (id == 0x02 || id == 0x15) {
        const u32 now = G_Per_ReadButtons(rec);
        gv_wr(GV_pad1_pressed, static_cast<u16>(G_Per_ButtonsPressed(gv_rd(GV_pad1_held), now)));
        gv_wr(GV_pad1_held, static_cast<u16>(now));
        gv_wr(GV_pad_status, 1);
    } else if (id == 0x16) {
        // The analog pad: buttons from bytes 2 and 3, directions from the axes.
        u32 held = (~mem_r8(rec + 2) & 0x0Fu) << 8 | (~mem_r8(rec + 3) & 0xF8u);
        const u8 x = mem_r8(rec + 4);
        const u8 y = mem_r8(rec + 5);
        if (x <= 0x40) held |= 0x4000;
        if (x >= 0xC0) held |= 0x8000;
        if (y <= 0x40) held |= 0x1000;
        if (y >= 0xC0) held |= 0x2000;
        gv_wr(GV_pad1_held, static_cast<u16>(held));
        gv_wr(GV_pad1_pressed, 0);
        gv_wr(GV_pad_status, 1);
    } else {
        gv_wr(GV_pad_status, 2); // an unsupported device: the main flow says so
        gv_wr(GV_pad1_held, 0);
        gv_wr(GV_pad1_pressed, 0);
    }
}

void read_port2(u32 block) {
    const u32 rec = G_Per_GetConnected(block + GT_per_block.size, 0);
    if (!rec) {
        gv_wr(GV_pad2_held, 0);
        gv_wr(GV_pad2_pressed, 0);
        return;
    }
    const u32 now = G_Per_ReadButtons(rec);
    gv_wr(GV_pad2_pressed, static_cast<u16>(G_Per_ButtonsPressed(gv_rd(GV_pad2_held), now)));
    gv_wr(GV_pad2_held, static_cast<u16>(now));
}

// The older console's joypad long (active low) from the held buttons; bit 6 is never
// cleared, A and C press the same bit.
u32 joypad_of(u16 held) {
    static constexpr struct {
        u16 button;
        u8 bit;
    } map[] = {{0x1000, 0x01}, {0x2000, 0x02}, {0x4000, 0x04}, {0x8000, 0x08},
               {0x0100, 0x10}, {0x0600, 0x20}, {0x0800, 0x80}};
    u32 x = 0;
    for (const auto &m : map)
        if (held & m.button) x |= m.bit;
    return 255 - x;
}

} // namespace

s32 INT_SetQmxFunc(u32 code, u32 routine) {
    if (code == QMX_VBLANK_IN) {
        s_vbl_in_addr = routine;
        platform_set_vblank_in(routine ? vbl_in_trampoline : nullptr);
    } else if (code == QMX_VBLANK_OUT) {
        s_vbl_out_addr = routine;
        platform_set_vblank_out(routine ? vbl_out_trampoline : nullptr);
    } else {
        char key[24];
        std::snprintf(key, sizeof key, "qmx-interrupt:%d", static_cast<int>(code));
        v3d_warn_once(key, "game: INT_SetQmxFunc's QMX interrupt 0x%X is not raised in the port",
                      code);
    }
    return 0;
}

void klib_int_reset(void) {
    s_vbl_in_addr = 0;
    s_vbl_out_addr = 0;
    platform_set_vblank_in(nullptr);
    platform_set_vblank_out(nullptr);
}

void G_Sys_VBlankIn(void) {
    port_pel_frame();
    fixed_commands();
    G_Fade_Step();
    if (gv_rd(GV_stereo_option) && port_mono() == 0)
        SND_SetCdDaPan(static_cast<u32>(-15), 15);
    else
        SND_SetCdDaPan(0, 0);
    gv_wr(GV_vblank_done, 1);
    if (port_region()) port_sound_request_start();
    const u32 hold = gv_rd(GV_vblank_hold);
    if (hold == 0)
        act_blank();
    else if (hold == 1)
        held_blank();
    SCL_VblankStart();
}

void G_Sys_VBlankOut(void) {
    SCL_VblankEnd();
    const u32 block = gv_rd(GV_per_block_ptr);
    if (block) {
        G_Per_Update(block);
        read_port1(block);
        read_port2(block);
    }
    if (gv_rd(GV_frame_flags) & PASS_CHAR_PRIORITY) G_Bge_SetCharPriority();
    if (gv_rd(GV_pad_buttons)) gv_wr(GV_pad_buttons_prev, gv_rd(GV_pad_buttons));
    gv_wr(GV_pad_buttons, gv_rd(GV_pad1_held));
    gv_wr(GV_pad_joypad, joypad_of(gv_rd(GV_pad1_held)));
    const bool fin = final_stage();
    SCL_SetPriority(SCL_NBG3, 7);
    SCL_SetPriority(SCL_NBG2, fin ? 3 : 7);
    SCL_SetPriority(SCL_NBG1, 2);
    SCL_SetPriority(SCL_NBG0, fin ? 4 : 2);
    SCL_SetPriority(SCL_SPR0, fin ? 4 : 2);
}

void G_VInt_UpdateVDP(void) {
    G_Kor_FlushVDPQueue();
    G_Joypad_Update();
    mem_w32(GV_vdp_queue_offset.addr, 0); // with dma_words_queued
    gv_wr(GV_extra_sprites_len, 0);
}

void G_WaitVBlank(void) {
    // reg_w(reg_cell(1)): count
    for (;;) {
        gv_wr(GV_vblank_done, 0);
        do G_Sys_WaitFrame();
        while (!gv_rd(GV_vblank_done));
        const u16 count = reg_w(reg_cell(1));
        reg_set_w(reg_cell(1), static_cast<u16>(count - 1));
        if (count == 0) break;
    }
}
