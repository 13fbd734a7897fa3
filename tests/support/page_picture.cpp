/*
 * Starts a fresh command list for a test to append its drawing to, then copies the list to VRAM,
 * closes it and hashes the picture shown.
 */
#include "tests/support/page_picture.h"

#include "game/records/gvars.h"
#include "host/mem.h"
#include "port/save_draw.h"
#include "video/spe.h"

#include "tests/support/scene.h"

namespace {} // namespace

void page_list_begin(void) {
    gv_wr(GV_spe_cmd_count, 0);
    const u32 sys = cmd_new(SPE_SYSTEM_CLIP, 0);
    mem_w16(sys + SPE_OFF_XC, 319);
    mem_w16(sys + SPE_OFF_YC, 223);
    cmd_new(SPE_LOCAL_COORD, 0);
}

u64 page_picture(void) {
    const u32 n = gv_rd(GV_spe_cmd_count);
    mem_copy(MEM_SPE_VRAM, GT_spe_cmd_list.addr, n * 32);
    // A command takes 32 bytes, so after 3 commands the end word goes at byte 96.
    mem_w16(MEM_SPE_VRAM + n * 32, SPE_CTRL_END);
    scene_blank();
    scene_blank();
    return scene_hash();
}
