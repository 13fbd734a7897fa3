// The special stage's tick, vertical-blank handlers, start-up and copy tables (see ss_hw.h).
#include "special/ss_bge.h"
#include "special/ss_frames.h"
#include "special/ss_hw.h"
#include "special/ss_image.h"
#include "special/ss_obj.h"
#include "special/ss_pad.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_runner.h"
#include "special/ss_sound.h"
#include "special/ss_stage.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"

#include "disc/cdda.h"
#include "host/input.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"

namespace {

// Sprite-chip register words the handlers write (kept in the image like every other store).
constexpr u32 SPE_TVMODE = MEM_SPE_REGS + 0x0;
constexpr u32 SPE_FBCHANGE = MEM_SPE_REGS + 0x2;
constexpr u32 SPE_PLOT = MEM_SPE_REGS + 0x4;
constexpr u32 SPE_ENDSTATUS = MEM_SPE_REGS + 0xC;

// Peripheral record fields.
constexpr u32 REC_KIND = 2;
constexpr u32 REC_AXES = 12;
constexpr u32 REC_COPY = 16; // the tick copy follows the record
constexpr u8 KIND_PAD = 3;

// The buttons at the last blank, for finding new presses. These live outside the console's memory
// image, so clearing the work area does not reset them; ss_Pad_ClearState does.
u16 s_prev_held[2];
// Null means the platform's pads are read; a test may put its own source here and in the pointer
// below.
u16 (*s_buttons)(u32) = nullptr;
int (*s_connected)(int) = nullptr;

u16 pad_buttons(u32 port) {
    return s_buttons ? s_buttons(port) : platform_pad_buttons(port);
}
int pad_connected(int port) {
    return s_connected ? s_connected(port) : platform_pad_connected(port);
}

void call_overlay(void) {
    ss_call(SS_ADDR_DrawOverlay9F, 0);
}

// The memory areas a copy-table destination may lie in, as [base, base + size).
struct mem_area {
    u32 base, size;
};
constexpr mem_area AREAS[] = {
    {MEM_LWRAM, MEM_LWRAM_SIZE},       {MEM_SND_RAM, MEM_SND_RAM_SIZE},
    {MEM_SPE_VRAM, MEM_SPE_VRAM_SIZE}, {MEM_SPE_REGS, MEM_BGE_VRAM - MEM_SPE_REGS},
    {MEM_BGE_VRAM, MEM_BGE_VRAM_SIZE}, {MEM_CRAM, MEM_CRAM_SIZE},
    {MEM_BGE_REGS, MEM_BGE_REGS_SIZE}, {MEM_HWRAM, MEM_HWRAM_SIZE},
};

// Bytes from a (masked) up to the end of its area; 0 outside every area.
u32 area_room(u32 a) {
    // The subtraction is unsigned, so one comparison tests both ends: an address below the base
    // wraps to a huge number and fails. An address 0x10 bytes before the end of its area gives 16.
    for (const mem_area &r : AREAS)
        if (a - r.base < r.size) return r.base + r.size - a;
    return 0;
}

void run_and_empty(ss_table table, ss_var<s16> size) {
    s16 n = ss_rd(size);
    // An empty table must not reach ss_run_indirect_table, which raises any size below one entry
    // to a whole entry and would run whatever an earlier blank left there.
    if (n == 0) return;
    ss_run_indirect_table(table.addr, n);
    ss_wr(size, 0);
}

} // namespace

// --- Tick ------------------------------------------------------------------------------------

void SS_DrawOverlayIfEnabled(void) {
    if (ss_rd(SV_ss_overlay_on)) call_overlay();
}

// Needs a new press, so Start held down since the pause does not resume. Sequences continue in a
// replayed tick as well, while the CD and the host's music hook are left alone then.
static void pause_resume_check(void) {
    if (!(ss_rd(SV_ss_pad1_new) & SS_PAD_START)) return;
    ss_Snd_ContinueAllSeqs();
    if (!ss_replaying) {
        cdda_resume();
        ss_hook_music_pause(0);
    }
    ss_wr(SV_ss_pause_state, 0);
}

void SS_FrameTick(void) {
    // The pads come first so that the objects and the pause button see the same sample in this
    // tick.
    ss_pads_take();
    // The pause state is 0 when running, -1 when a pause was asked for and 1 when paused. At -1
    // the lists still run, so the picture that stays up during the pause is built with its objects
    // as well as the overlay.
    if (ss_rd(SV_ss_pause_state) <= 0)
        for (u32 k = 0; k < 4; k++) ss_Obj_RunList(ss_run_list(k));
    // While the lock is set, Start can neither pause nor resume.
    if (!ss_rd(SV_ss_pause_lock)) {
        s16 p = ss_rd(SV_ss_pause_state);
        if (p == 0) {
            if (ss_rd(SV_ss_pad1_new) & SS_PAD_START) {
                if (ss_draw_tick()) SS_DrawOverlayIfEnabled();
                ss_Snd_PauseAllSeqs();
                if (!ss_replaying) {
                    cdda_pause();
                    ss_hook_music_pause(1);
                }
                ss_wr(SV_ss_pause_state, -1);
            }
        } else if (p < 0) {
            // The change from -1 to 1 waits for a draw tick. A pause asked for in a logic tick
            // would otherwise stop the lists before the overlay had been drawn.
            if (ss_draw_tick()) {
                SS_DrawOverlayIfEnabled();
                ss_wr(SV_ss_pause_state, 1);
            }
            // The first release lets a second press in the same tick resume at once.
            if (ss_release == 0) pause_resume_check();
        } else {
            pause_resume_check();
        }
    }
    // This list runs in paused ticks too.
    ss_Obj_RunList(ss_run_list(5));
}

// --- Vertical blank --------------------------------------------------------------------------

u32 ss_cmd_list_bytes(void) {
    // Unlike the console, the length is held to the list area: a bad size word would copy
    // over all of SPE VRAM and whatever lies above it.
    u64 n = 2ull * ss_rd(SV_ss_list_half_size);
    // Both lengths are 64-bit, so neither the doubling nor the product can wrap before they are
    // compared.
    u64 area = u64{ST_ss_cmd_list.count} * ST_ss_cmd_list.size;
    return static_cast<u32>(n < area ? n : area);
}

void ss_Vbl_VBlankIn(void) {
    ss_w16(SPE_TVMODE, 0);
    ss_pads_read();
    ss_Obj_RunList(ss_run_list(6));
    Ss_UploadColourRam();
    ss_Snd_FlushQueue();
    ss_bge_vblank();
    // Both words non-zero means a blank without a framebuffer change. ss_Vbl_VBlankOut lowers the
    // countdown after this test: with an interval of 1 it reads 1, 0, 1, 0, so logic and draw
    // copies take turns. With an interval of 0 each blank is a change.
    if (ss_rd(SV_ss_fb_interval) && ss_rd(SV_ss_fb_countdown)) {
        run_and_empty(ST_ss_dma_logic, SV_ss_dma_logic_size);
        ss_wr(SV_ss_vbl_phase, static_cast<u8>(ss_rd(SV_ss_vbl_phase) + 1));
    } else {
        run_and_empty(ST_ss_dma_draw, SV_ss_dma_draw_size);
        // The flag is cleared as the list is taken, so a finished list is copied once, and a
        // change blank without a new list leaves the one in SPE VRAM as it is.
        if (ss_rd(SV_ss_list_ready)) {
            ss_wr(SV_ss_list_ready, 0);
            ss_w16(SPE_ENDSTATUS, 0);
            u32 len = ss_cmd_list_bytes();
            if (len) {
                ss_copy(SS_SPE_VRAM, ST_ss_cmd_list.addr, len);
                memw_note_range(SS_SPE_VRAM, len);
            }
        }
        // The phase counts the blanks since the last one with a change, which sets it back to 0.
        ss_wr(SV_ss_vbl_phase, 0);
    }
    // From 0 the byte wraps to 0xFF, whose top bit is what ss_Vbl_WaitFrame waits for.
    ss_wr(SV_ss_vbl_wait, static_cast<u8>(ss_rd(SV_ss_vbl_wait) - 1));
    ss_wr(SV_ss_vblank_count, ss_rd(SV_ss_vblank_count) + 1);
}

void ss_Vbl_VBlankOut(void) {
    // Tests the countdown that ss_Vbl_VBlankIn used in the same blank, so the draw copies and the
    // command list go in just before the framebuffers change.
    u16 c = ss_rd(SV_ss_fb_countdown);
    if (c) {
        ss_w16(SPE_FBCHANGE, 0x0002);
        ss_wr(SV_ss_fb_countdown, static_cast<u16>(c - 1));
    } else {
        ss_w16(SPE_FBCHANGE, 0x0003);
        ss_w16(SPE_PLOT, 0x0002);
        ss_wr(SV_ss_fb_countdown, ss_rd(SV_ss_fb_interval));
        ss_spe_change_frame(1);
    }
    ss_frames_vblank_out();
}

void ss_Vbl_WaitFrame(void) {
    // At least one blank passes, even if the byte is already below zero. With a reload of 1 it
    // goes 1, 0, 0xFF, which is two blanks. The installed blank handler is what lowers the byte;
    // without it the loop would not end.
    do {
        platform_vsync();
    } while (!(ss_rd(SV_ss_vbl_wait) & 0x80));
    ss_wr(SV_ss_vbl_wait, ss_rd(SV_ss_vbl_reload));
}

// --- Start-up, restart, shut-down ------------------------------------------------------------

void ss_Vbl_InitInterrupts(u32) {
    ss_wr(SV_ss_vbl_reload, 0);
    ss_wr(SV_ss_vbl_wait, 0);
    ss_wr(SV_ss_dma_logic_size, 0);
    ss_wr(SV_ss_dma_draw_size, 0);
    // Clears the first pad's words as one run of 16-bit words, which relies on held up to repeat
    // lying together in memory.
    for (u32 a = SV_ss_pad1_held.addr; a <= SV_ss_pad1_repeat.addr; a += 2) ss_w16(a, 0);
    ss_wr(SV_ss_pad2_dir, 0);
    ss_wr(SV_ss_pad2_repeat, 0);
    ss_wr(SV_ss_vbl_phase, 0);
    ss_wr(SV_ss_pad1_rep_count, SS_PAD_REPEAT_FIRST);
    ss_wr(SV_ss_pad2_rep_count, SS_PAD_REPEAT_FIRST);
    // With both words at 1 the first blank is a logic one and the second changes the framebuffers.
    ss_wr(SV_ss_fb_interval, 1);
    ss_wr(SV_ss_fb_countdown, 1);
    ss_wr(SV_ss_tick_kind, 0);
}

void SS_InitHardware(u32 selector, u32) {
    ss_Vbl_InitInterrupts(0);
    ss_Bge_SetupStage(selector);
    Ss_InitColours();
    Ss_SpeInit(selector);
    ss_spe_set_tv(static_cast<int>(selector));
    ss_Obj_InitPool();
    ss_Pad_ClearState();
}

void SS_Restart(void) {
    // The clear has to come before the start-up, which would otherwise lose the values it writes
    // into this area.
    ss_fill(ST_ss_item_list.addr, 0, SS_WORK_RAM_END - ST_ss_item_list.addr);
    SS_InitHardware(0, 1);
    ss_wr(SV_ss_vblank_count, 0);
    // Start cannot pause the restarted stage until the lock is cleared.
    ss_wr(SV_ss_pause_lock, 1);
    ss_wr(SV_ss_pause_state, 0);
    Ss_ResetColourOffsets();
}

void SS_Shutdown(void) {
    ss_w16(SPE_TVMODE, 0);
    ss_w16(SPE_TVMODE, 0x0002);
}

void ss_hw_install_vblank(void) {
    platform_set_vblank_in(ss_Vbl_VBlankIn);
    platform_set_vblank_out(ss_Vbl_VBlankOut);
}

void ss_hw_remove_vblank(void) {
    platform_set_vblank_in(nullptr);
    platform_set_vblank_out(nullptr);
}

void ss_Int_Disable(void) {}
void ss_Int_Enable(void) {}

// --- Copy tables -------------------------------------------------------------------------------

void ss_Dma_QueueIndirect(u32 src, u32 dst, u32 len) {
    int logic = !ss_draw_tick();
    ss_table table = logic ? ST_ss_dma_logic : ST_ss_dma_draw;
    ss_var<s16> size = logic ? SV_ss_dma_logic_size : SV_ss_dma_draw_size;
    s32 n = ss_rd(size);
    // An entry is 12 bytes and the limit 1020, so a size of 1008 still takes the 85th entry and
    // 1020 is full. A negative size is refused like a full table.
    if (n < 0 || n + static_cast<s32>(SS_DMA_ENTRY) > static_cast<s32>(SS_DMA_TABLE_FULL)) {
        v3d_warn_once("ss-dma-full", "special stage: the copy table is full; a copy is dropped");
        return;
    }
    u32 e = table.addr + static_cast<u32>(n);
    ss_w32(e + SS_DMA_LEN, len);
    ss_w32(e + SS_DMA_DST, dst);
    // Writing the whole word also removes an end mark that an earlier run left in this slot.
    ss_w32(e + SS_DMA_SRC, src);
    ss_wr(size, static_cast<s16>(n + static_cast<s32>(SS_DMA_ENTRY)));
}

void ss_run_indirect_table(u32 table, s32 size) {
    // Unlike the console, the size is held to whole entries inside the table and each copy to
    // the memory area its destination starts in: a bad word cannot write across the image.
    s32 n = size < static_cast<s32>(SS_DMA_ENTRY) ? static_cast<s32>(SS_DMA_ENTRY) : size;
    if (n > static_cast<s32>(SS_DMA_TABLE_FULL)) n = static_cast<s32>(SS_DMA_TABLE_FULL);
    // A size of 30 becomes 24 bytes, two whole entries, with the end mark in the word at offset
    // 20.
    u32 bytes = static_cast<u32>(n) - static_cast<u32>(n) % SS_DMA_ENTRY;
    u32 last = table + bytes - 4;
    // The top bit of an entry's source word, its last word, marks the end of the table. It is set
    // here for the last entry so that queueing need not know which entry will be last.
    ss_w32(last, mem_r32(last) | 0x80000000u);
    for (u32 off = 0; off < bytes; off += SS_DMA_ENTRY) {
        u32 e = table + off;
        u32 len = mem_r32(e + SS_DMA_LEN);
        u32 src = mem_r32(e + SS_DMA_SRC);
        if (len) {
            u32 d = mem_r32(e + SS_DMA_DST) & MEM_MASK;
            u32 room = area_room(d);
            if (len > room) {
                v3d_warn_once("ss-dma-cut",
                              "special stage: a copy to %08X of %u bytes is cut to %u", d, len,
                              room);
                len = room;
            }
            // A destination outside every area has no room, so its length is now 0 and the entry
            // is passed over.
            if (len) {
                ss_copy(d, src & MEM_MASK, len);
                memw_note_range(d, len);
            }
        }
        // A mark found earlier ends the run even if the size goes on. It is tested for entries of
        // length 0 as well, since an empty entry may be the last.
        if (src & 0x80000000u) break;
    }
}

void ss_hw_flush_dma(void) {
    run_and_empty(ST_ss_dma_logic, SV_ss_dma_logic_size);
    run_and_empty(ST_ss_dma_draw, SV_ss_dma_draw_size);
}

// --- CD audio ----------------------------------------------------------------------------------

void ss_Cd_PauseAudio(void) {
    if (ss_replaying) return;
    cdda_pause();
    ss_hook_music_pause(1);
}

void ss_Cd_ResumeAudio(void) {
    if (ss_replaying) return;
    cdda_resume();
    ss_hook_music_pause(0);
}

void ss_Cd_CheckLidOpen(void) {}

// --- Pads --------------------------------------------------------------------------------------

u16 ss_pad_from_host(u16 h) {
    // Each group of four moves as a block: host bits 12-15 go to 0-3, 8-11 stay above them at 4-7,
    // and 4-7 go to 8-11. So 0x1000 becomes 0x0001, 0x0100 becomes 0x0010 and 0x0080 becomes
    // 0x0800. Host bits 0-2 are dropped.
    u16 s = static_cast<u16>((h >> 12) & 0x000F); // directions
    s |= static_cast<u16>((h >> 4) & 0x00F0);     // B, C, A, start
    s |= static_cast<u16>((h << 4) & 0x0F00);     // Z, Y, X, R
    if (h & 0x0008) s |= SS_PAD_L;
    return s;
}

static void read_port(u32 port, ss_var<u16> held_w, ss_var<u16> new_w, u32 rec) {
    u16 held = ss_pad_from_host(pad_buttons(port));
    // New are the buttons down now that were up at the last blank: 0x0011 after 0x0001 gives
    // 0x0010.
    u16 fresh = static_cast<u16>(held & ~s_prev_held[port]);
    s_prev_held[port] = held;
    ss_wr(held_w, held);
    ss_wr(new_w, fresh);
    ss_w8(rec + REC_KIND, KIND_PAD);
}

void ss_pads_read(void) {
    read_port(0, SV_ss_vbl_pad1_held, SV_ss_vbl_pad1_new, ST_ss_port1_rec.addr);
    if (pad_connected(1)) {
        read_port(1, SV_ss_vbl_pad2_held, SV_ss_vbl_pad2_new, ST_ss_port2_rec.addr);
        return;
    }
    // Without a second pad its words and record are reset at each blank, so nothing stays held
    // after the pad is pulled out.
    ss_wr(SV_ss_vbl_pad2_held, 0);
    ss_wr(SV_ss_vbl_pad2_new, 0);
    const u32 r = ST_ss_port2_rec.addr;
    ss_w8(r + 2, 0);
    ss_w8(r + 3, 0);
    ss_w16(r + 4, 0);
    ss_w16(r + 6, 0);
    ss_w8(r + 12, 0x80);
    ss_w8(r + 13, 0x80);
    ss_w8(r + 14, 0);
    ss_w8(r + 15, 0);
    // Buttons already down when the pad comes back then count as new presses.
    s_prev_held[1] = 0;
}

static void take_record(u32 rec) {
    u32 copy = rec + REC_COPY;
    // The old word at 4 has to be saved at 8 before it is overwritten, so the copy holds this
    // tick's value and that of the tick before. The record's own word at 8 is therefore not taken.
    ss_w32(copy + 8, mem_r32(copy + 4));
    ss_w32(copy + 0, mem_r32(rec + 0));
    ss_w32(copy + 4, mem_r32(rec + 4));
    ss_w32(copy + 12, mem_r32(rec + 12));
}

void ss_pads_take(void) {
    // One 32-bit copy carries a pad's held word and the new word that follows it, so the two words
    // must stay next to each other.
    ss_w32(SV_ss_pad2_held.addr, mem_r32(SV_ss_vbl_pad2_held.addr));
    ss_w32(SV_ss_pad1_held.addr, mem_r32(SV_ss_vbl_pad1_held.addr));
    take_record(ST_ss_port1_rec.addr);
    take_record(ST_ss_port2_rec.addr);
    const u32 c1 = ST_ss_port1_rec.addr + REC_COPY, c2 = ST_ss_port2_rec.addr + REC_COPY;
    ss_pad_update_directions(c1 + REC_KIND, c1 + REC_AXES, SV_ss_pad1_held.addr,
                             SV_ss_pad1_dir.addr, SV_ss_pad1_repeat.addr,
                             SV_ss_pad1_rep_count.addr);
    ss_pad_update_directions(c2 + REC_KIND, c2 + REC_AXES, SV_ss_pad2_held.addr,
                             SV_ss_pad2_dir.addr, SV_ss_pad2_repeat.addr,
                             SV_ss_pad2_rep_count.addr);
}

// The kinds this system reports (a pad, or none) take no axes: the kind and axes are not read.
void ss_pad_update_directions(u32, u32, u32 pad, u32 dir, u32 rep, u32 counter) {
    u16 old = mem_r16(dir);
    u16 held = mem_r16(pad);
    // The result starts from the new presses, so a direction acts at once when pressed and the
    // delay applies to its repeats.
    u16 repeat = mem_r16(pad + 2);
    ss_w16(dir, held);
    // Only the directions are compared: pressing another button does not restart the delay.
    if ((held & SS_PAD_DIRS) == (old & SS_PAD_DIRS)) {
        s16 c = mem_rs16(counter);
        // A counter set to N fires on the Nth unchanged tick: 3 goes to 2, then 1, and the third
        // tick repeats the direction and reloads the shorter or longer follow-up delay. With no
        // direction held the same path adds nothing.
        if (c >= 2) {
            ss_w16(counter, static_cast<u16>(c - 1));
        } else {
            repeat = static_cast<u16>(repeat | (held & SS_PAD_DIRS));
            ss_w16(counter, SS_PAD_REPEAT_NEXT);
        }
    } else {
        ss_w16(counter, SS_PAD_REPEAT_FIRST);
    }
    ss_w16(rep, repeat);
}

// A direction still held after this looks like a change in the next tick, so it waits out the
// first delay again before it repeats.
void ss_Pad1_ResetRepeat(void) {
    ss_wr(SV_ss_pad1_dir, 0);
    ss_wr(SV_ss_pad1_repeat, 0);
    ss_wr(SV_ss_pad1_rep_count, SS_PAD_REPEAT_FIRST);
}

// With the last state cleared, a button that is still down counts as a new press at the next
// blank.
void ss_Pad_ClearState(void) {
    s_prev_held[0] = 0;
    s_prev_held[1] = 0;
}

// --- Test seams ------------------------------------------------------------------------------

void ss_hw_set_pads_for_test(u16 (*buttons)(u32), int (*connected)(int)) {
    s_buttons = buttons;
    s_connected = connected;
}

void ss_hw_reset_for_test(void) {
    ss_Pad_ClearState();
    s_buttons = nullptr;
    s_connected = nullptr;
}
