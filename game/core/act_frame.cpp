// The act loop's frame function: the pad, an empty transfer queue, one frame of game logic,
// and the flag the frame waits look for.
#include "game/core/core.h"

#include "game/core/core_records.h"
#include "host/gvars.h"
#include "host/xlat.h"

namespace {
constexpr u32 ADDR_JOYPAD_UPDATE = 0x06066430u; // G_Joypad_Update
} // namespace

void G_VInt_GameFrame(void) {
    xlat_call(ADDR_JOYPAD_UPDATE);
    gv_wr(GV_extra_sprites_len, 0);
    mem_w32(VDP_DMA_QUEUE, 0);
    // One long store: vdp_queue_offset and dma_words_queued.
    mem_w32(GV_vdp_queue_offset.addr, 0);
    G_GameFrame_Update();
    gv_wr(GV_vblank_done, 1);
}
