// The game's byte copy inside the console image, the fixed commands of the sprite command
// list, the sprite and background VRAM clears, the work-area pointer cells and the start-up
// set-up of the controllers and the vertical-blank handlers.
#include "game/runtime/runtime.h"

#include "game/runtime/port_calls.h"
#include "game/records/clists.h"
#include "game/records/gvars.h"
#include "game/records/xlat_addrs.h"
#include "host/log.h"
#include "host/xlat.h"
#include "video/spe.h"

namespace {

// The backdrop's control word (a polygon), draw mode and colour, as the game writes them.
constexpr u16 BACKDROP_CTRL = 0x0C04;
constexpr u16 BACKDROP_DRAW_MODE = 0x08A0;
constexpr u16 BACKDROP_COLOUR = 0x7101;

// Background VRAM's two plane maps, 16 KiB each.
constexpr u32 BGE_PLANE_MAPS = MEM_BGE_VRAM + 0x60000;
constexpr u32 BGE_PLANE_MAPS_SIZE = 0x8000;

// The interrupt-mask service the set-up calls around its work (it does nothing here).
constexpr u32 BIOS_INT_MASK_VECTOR = 0x06000344u;

// The places at the end of the list's room kept for spe_list_append_kept (set and cleared
// within one act frame).
u32 s_spe_kept;

} // namespace

void G_Mem_Copy(u32 destination, u32 source, u32 count) {
    const u32 dst = destination & MEM_MASK;
    const u32 src = source & MEM_MASK;
    if (count == 0) return;
    if (count > MEM_SIZE - dst) {
        v3d_warn_once("memcopy-top",
                      "game: G_Mem_Copy to 0x%08X runs past the top of the "
                      "console image; cut there",
                      destination);
        count = MEM_SIZE - dst;
    }
    if (dst <= src || dst - src >= count) {
        mem_copy(dst, src, count);
        return;
    }
    // The destination starts inside the source: a byte-at-a-time copy upwards reads back what
    // it has just stored, so the first (dst - src) source bytes repeat. Copy them once, then
    // double the repeated run until the count is reached.
    const u32 period = dst - src;
    mem_copy(dst, src, period);
    for (u32 done = period; done < count;) {
        const u32 k = done < count - done ? done : count - done;
        mem_copy(dst + done, dst, k);
        done += k;
    }
}

// The next command of the list, counted in spe_cmd_count. Unlike the console, which wrote on
// over what follows the list, a full list (511 commands, the end command's place kept) takes no
// more: 0, the command is dropped.
u32 spe_list_append_kept(void) {
    const u32 n = gv_rd(GV_spe_cmd_count);
    const u32 at = clist_at(CLIST_SPE_CMD, n);
    if (at) gv_wr(GV_spe_cmd_count, n + 1);
    return at;
}

// Unlike the console, which lost the HUD (written last) to a frame that filled the list, the
// places the act frame keeps for its HUD are left to it: the other appends stop short of them.
u32 spe_list_append(void) {
    const u32 n = gv_rd(GV_spe_cmd_count);
    if (s_spe_kept && !clist_at(CLIST_SPE_CMD, n + s_spe_kept)) return 0;
    return spe_list_append_kept();
}

void spe_list_keep(u32 n) {
    s_spe_kept = n;
}

u32 spe_list_sprite(u16 control, u16 draw_mode, u16 colour, u16 texture, u16 size, s32 x, s32 y) {
    const u32 cmd = spe_list_append();
    if (!cmd) return 0;
    mem_w16(cmd + SPE_OFF_CTRL, control);
    mem_w16(cmd + SPE_OFF_LINK, 0);
    mem_w16(cmd + SPE_OFF_PMOD, draw_mode);
    mem_w16(cmd + SPE_OFF_COLR, colour);
    mem_w16(cmd + SPE_OFF_SRCA, texture);
    mem_w16(cmd + SPE_OFF_SIZE, size);
    mem_w16(cmd + SPE_OFF_XA, static_cast<u16>(x));
    mem_w16(cmd + SPE_OFF_YA, static_cast<u16>(y));
    return cmd;
}

// Unlike the console, whose appends ran on over what follows the list, the commands go
// through the list's bound: the end command always fits; a backdrop past the room is refused.
void G_Spe_EndCommandList(void) {
    const u32 n = gv_rd(GV_spe_cmd_count);
    const u32 cmd = clist_end_at(CLIST_SPE_CMD, n);
    if (!cmd) return;
    mem_w16(cmd + SPE_OFF_CTRL, SPE_CTRL_END);
    gv_wr(GV_spe_cmd_count, n + 1);
}

void G_Spe_AddBackdropPolygon(void) {
    const u32 cmd = spe_list_append();
    if (!cmd) return;
    static const u16 k_vertices[8] = {0, 0, 320, 0, 320, 224, 0, 224};
    mem_w16(cmd + SPE_OFF_CTRL, BACKDROP_CTRL);
    mem_w16(cmd + SPE_OFF_LINK, 0);
    mem_w16(cmd + SPE_OFF_PMOD, BACKDROP_DRAW_MODE);
    mem_w16(cmd + SPE_OFF_COLR, BACKDROP_COLOUR);
    for (u32 i = 0; i < 8; i++) mem_w16(cmd + SPE_OFF_XA + 2 * i, k_vertices[i]);
}

void G_Spe_ClearVram(void) {
    mem_fill(gv_rd(GV_spe_vram), 0, MEM_SPE_VRAM_SIZE);
}

void G_Bge_ClearVram(void) {
    // Outside the US release, VRAM that still holds the current act's loaded art keeps it.
    if (port_region() != 0 && port_level_loaded() == s32(gv_rd(GV_map_layout))) {
        mem_fill(BGE_PLANE_MAPS, 0, BGE_PLANE_MAPS_SIZE);
        return;
    }
    mem_fill(MEM_BGE_VRAM, 0, MEM_BGE_VRAM_SIZE);
}

// The cells (by their index in ptr_cells) and what each names.
void G_Kor_InitBufferPtrs(void) {
    const u32 art = gv_rd(GV_player_art_buffer);
    const u32 cells[][2] = {
        {0, art},                        // 0x060A80C0 the player's frame-art buffer
        {9, art},                        // 0x060A80E4 the same
        {1, GT_draw_behind_bits.addr},   // 0x060A80C4
        {3, GT_creature_list.addr},      // 0x060A80CC
        {4, GT_level_work.addr},         // 0x060A80D0
        {10, GT_player_trail.addr},      // 0x060A80E8
        {12, GT_dma_request_table.addr}, // 0x060A80F0
        {13, GT_sprite_table.addr},      // 0x060A80F4
        {14, GT_height_map.addr},        // 0x060A80F8
        {18, GT_height_map.addr},        // 0x060A8108
    };
    for (const auto &c : cells) mem_w32(gt_at(GT_ptr_cells, c[0]), c[1]);
}

namespace {

// The interrupt-mask service through its system vector, reached without its arguments. It
// does nothing in this system: a vector cell the runner has not filled (0) is no routine to
// call, and nothing is said about it.
void int_mask(u32 mask, u32 level) {
    const u32 routine = mem_r32(BIOS_INT_MASK_VECTOR);
    if (routine != 0) xlat_call(routine, mask, level);
}

} // namespace

void G_Sys_InitInterrupts(void) {
    gv_wr(GV_per_block_ptr, G_Per_Init());
    int_mask(0xFFFFFFFFu, 3u);
    INT_SetQmxFunc(0x40, ADDR_G_Sys_VBlankIn);
    INT_SetQmxFunc(0x41, ADDR_G_Sys_VBlankOut);
    int_mask(0xFFFFFFFCu, 0u);
}
