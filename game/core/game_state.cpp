// The game state's reset, save and restore; so far only the work-buffer pointers.
#include "game/core/core.h"

#include "host/gvars.h"

// The four work buffers inside the kept copy of VRAM.BIN (loaded at 0x060AC600).
void G_Kor_InitWorkBufferPtrs(void) {
    static const u32 k_buffers[4] = {0x060AC644u, 0x060ACAF4u, 0x060ACC84u, 0x060ACCD4u};
    for (u32 i = 0; i < 4; i++) mem_w32(gt_at(GT_work_buffer_ptrs, i), k_buffers[i]);
}
