// Birds leaving the flock one a frame as free sprite objects, and the act scripts' search for
// a freed bird that does not follow.
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/bird_records.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"

namespace {

// reg_w(reg_cell(1)): result
// reg_w(reg_cell(0)): spawn x
// reg_w(reg_cell_b(14)): spawn z
// reg_w(reg_cell_b(2)): spawn y
// reg_cell_b(11): template
// reg_cell_b(1): slot
constexpr u32 BIRD_TEMPLATE = 3; // the long at 0x06089A00
constexpr u16 PICKUP_DELAY = 30;
constexpr u16 ANGLE_STEP = 0x480;
constexpr u16 ANGLE_MASK = 0x7FF;
constexpr u32 COSINE_OFFSET = 0x200;

} // namespace

void G_Twibbo_ReleaseOne(void) {
    const u16 owed = gv_rd(GV_birds_to_release);
    reg_set_w(reg_cell(1), owed);
    if (owed == 0) return;
    // Unlike the console, which wrote a record 48 bytes before the first one when no bird
    // followed, a release without a following bird only clears the count owed.
    if (gv_rd(GV_bird_count) == 0) {
        gv_wr(GV_birds_to_release, 0);
        return;
    }
    port_rp_twibbo_delay();
    gv_wr(GV_birds_to_release, static_cast<u16>(owed - 1));
    gv_wr(GV_bird_count, static_cast<u16>(gv_rd(GV_bird_count) - 1));
    const u16 trail = static_cast<u16>(gv_rd(GV_bird_trail_offset) - BIRD_REC_SIZE);
    gv_wr(GV_bird_trail_offset, trail);
    const u32 r = GT_bird_records.addr + trail;

    reg_set_w(reg_cell(0), mem_r16(r + BIRD_X));
    reg_set_w(reg_cell_b(14), mem_r16(r + BIRD_Z));
    reg_set_w(reg_cell_b(2), mem_r16(r + BIRD_Y));
    reg_set_l(reg_cell_b(11), mem_r32(gt_at(GT_sprobj_template_ptrs, BIRD_TEMPLATE)));
    G_SprObj_Spawn();
    const u32 s = reg_l(reg_cell_b(1));
    mem_w16(s + SPROBJ_ATTR, mem_r16(r + BIRD_ATTR));
    mem_w8(s + SPROBJ_KIND, mem_r8(r + BIRD_KIND));
    mem_w16(r + BIRD_DEPTH, 0xFFFF);

    const u16 a = gv_rd(GV_release_angle);
    const u32 sine = gv_rd(GV_sine_table_ptr);
    mem_w32(s + SPROBJ_VEL_X, static_cast<u32>(2 * mem_rs16(sine + a)));
    mem_w32(s + SPROBJ_VEL_Y, static_cast<u32>(2 * mem_rs16(sine + a + COSINE_OFFSET)));
    mem_w32(s + SPROBJ_VEL_Z, 0xFFFD0000u);
    gv_wr(GV_bird_pickup_delay, PICKUP_DELAY);
    gv_wr(GV_release_angle, static_cast<u16>((a + ANGLE_STEP) & ANGLE_MASK));
}

void G_Twibbo_FindStray(void) {
    reg_set_w(reg_cell(1), 0);
    const s16 freed = static_cast<s16>(gv_rd(GV_bird_spawn_offset));
    if ((freed >> 2) == static_cast<s16>(gv_rd(GV_bird_count))) return;
    const u32 base = GT_sprobj.addr;
    const u32 cursor = gv_rd(GV_stray_cursor);
    // A cursor that names no slot starts the round at the first one.
    u32 k = SPROBJ_COUNT - 1;
    if (cursor >= base && cursor - base <= SPROBJ_LAST_OFFSET) k = (cursor - base) / SPROBJ_SIZE;
    for (u32 visit = 0; visit < SPROBJ_COUNT; visit++) {
        k = (k + 1) % SPROBJ_COUNT;
        const u32 s = base + SPROBJ_SIZE * k;
        if (mem_r16(s + SPROBJ_X) == 0) continue;
        const u8 kind = mem_r8(s + SPROBJ_KIND);
        if (kind < 1 || kind > 4) continue;
        gv_wr(GV_stray_cursor, s);
        if (mem_rs16(s + SPROBJ_DEPTH) <= 0) {
            reg_set_l(reg_cell_b(11), s);
            reg_set_w(reg_cell(1), 1);
        }
        return;
    }
}
