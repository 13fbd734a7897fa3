// The level's rings: the rings the player loses, thrown out as sprite objects one a frame.
#include "game/objects/objects.h"
#include "host/gvars.h"
#include "host/records/player_rec.h"
#include "host/records/sprobj.h"
#include "host/regs.h"

namespace {

constexpr u32 CELL_SLOT = 0x060A8074u;
constexpr u32 CELL_TEMPLATE = 0x060A809Cu;
constexpr u32 SPAWN_X = 0x06097992u;
constexpr u32 SPAWN_Z = 0x060A80AAu;
constexpr u32 SPAWN_Y = 0x060A807Au;
constexpr u32 FRAME_DIVIDER = 0x0609809Cu;
constexpr u16 LOST_RING_LIFETIME = 60;
constexpr u16 ANGLE_STEP = 0x480; // byte offset: 202.5 degrees
constexpr u16 ANGLE_MASK = 0x7FF;
constexpr u32 COSINE_OFFSET = 0x200; // bytes from a sine entry to its cosine

} // namespace

void G_Rings_ScatterSpawn(void) {
    const u16 left = gv_rd(GV_lost_ring_count);
    if (left == 0) return;
    gv_wr(GV_lost_ring_count, static_cast<u16>(left - 1));
    const u32 p = GT_player_rec.addr;
    mem_w16(SPAWN_X, mem_r16(p + PLAYER_REC_X));
    mem_w16(SPAWN_Z, mem_r16(p + PLAYER_REC_Z));
    mem_w16(SPAWN_Y, mem_r16(p + PLAYER_REC_Y));
    reg_set_l(CELL_TEMPLATE, mem_r32(gt_at(GT_sprobj_template_ptrs, 0)));
    G_SprObj_Spawn();
    const u32 s = reg_l(CELL_SLOT);
    if (mem_r16(FRAME_DIVIDER) != 0) {
        mem_w16(s + SPROBJ_LIFETIME, LOST_RING_LIFETIME);
        mem_w8(s + SPROBJ_ATTR, static_cast<u8>(mem_r8(s + SPROBJ_ATTR) | 0x08));
    }
    const u16 a = gv_rd(GV_release_angle);
    const u32 sine = gv_rd(GV_sine_table_ptr);
    mem_w32(s + SPROBJ_VEL_X, static_cast<u32>(2 * mem_rs16(sine + a)));
    mem_w32(s + SPROBJ_VEL_Y, static_cast<u32>(2 * mem_rs16(sine + a + COSINE_OFFSET)));
    mem_w32(s + SPROBJ_VEL_Z, 0xFFFD0000u);
    gv_wr(GV_release_angle, static_cast<u16>((a + ANGLE_STEP) & ANGLE_MASK));
}
