// The game's fixed lists in console memory that it appends to, named once, and the appends
// through host/clist.h's bounded appender.
//
//   u32 n = gv_rd(GV_spe_cmd_count);
//   u32 at = clist_at(CLIST_SPE_CMD, n);
//   if (!at) return;                  // full: warned once, the command is left out
//   ...write the command at `at`...; gv_wr(GV_spe_cmd_count, n + 1);
//
// The console game had no bound on these appends; a long enough frame ran over what followed
// each list.
#pragma once

#include "game/records/gvars.h"
#include "host/clist.h"
#include "host/types.h"

// The lists, named once.
enum clist_id : u32 {
    CLIST_SPE_CMD,       // spe_cmd_list: 512 commands; appends stop at 511 so the end fits
    CLIST_VDP_DMA_QUEUE, // vdp_dma_queue: 372 entries, then the end word
    CLIST_VDP_TRANSFER,  // vdp_transfer_list: 255 entries, no end marker
    CLIST_HEIGHT_CHANGE, // height_change_list: 31 words, then the end word
    CLIST_EXTRA_SPRITES, // extra_sprites: 120 sprite-table entries (draw_order follows)
    CLIST_COUNT
};

inline constexpr clist_def CLIST_DEFS[CLIST_COUNT] = {
    {"spe_cmd_list", GT_spe_cmd_list.addr, GT_spe_cmd_list.size, GT_spe_cmd_list.count - 1,
     GT_spe_cmd_list.size},
    {"vdp_dma_queue", GT_vdp_dma_queue.addr, GT_vdp_dma_queue.size, GT_vdp_dma_queue.count, 2},
    {"vdp_transfer_list", GT_vdp_transfer_list.addr, GT_vdp_transfer_list.size,
     GT_vdp_transfer_list.count, 0},
    {"height_change_list", GT_height_change_list.addr, GT_height_change_list.size,
     GT_height_change_list.count - 1, 2},
    {"extra_sprites", GT_extra_sprites.addr, GT_extra_sprites.size, GT_extra_sprites.count, 0},
};

// Console address of entry index of list id, when index < the list's room; else 0, with one
// warning per list ("game: <list> is full ...").
inline u32 clist_at(clist_id id, u32 index) {
    return id < CLIST_COUNT ? clist_entry(CLIST_DEFS[id], index) : 0;
}

// The same for a counter the game keeps in bytes (vdp_queue_offset, height_change_len,
// extra_sprites_len): entry offset / entry_size. An offset that is not a whole number of
// entries is refused like a full list.
inline u32 clist_at_offset(clist_id id, u32 offset) {
    return id < CLIST_COUNT ? clist_entry_at_offset(CLIST_DEFS[id], offset) : 0;
}

// Console address where the end marker goes after index entries (index <= room), else 0 with
// the list's warning. Lists without an end marker give 0 always.
inline u32 clist_end_at(clist_id id, u32 index) {
    return id < CLIST_COUNT ? clist_end(CLIST_DEFS[id], index) : 0;
}
