// Zone 1's first act: the water blocks, the second cascade and the water patches the water pass
// leaves out, drawn in one of the frame's two scenery passes by where the hero is.
#include "game/zones/zones.h"

#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/zones/fernhollow_local.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "game/records/player_rec.h"

namespace {

// Draws three kinds of scenery in a fixed order, blocks, cascade, then water patches, all shifted
// by the same view position. The hero's position picks the pass, and a call for another pass
// returns before drawing, so the set is not drawn twice while he stays in one region.
constexpr s32 PASS0_X = 0x07800000, PASS1_Y = 0x057FFFFF;
constexpr u32 SCENERY_PATCHES = 54;

struct block_kind {
    u16 srca, size;
    s32 slack;
};
// The slack is the block's width less one, which keeps a block while its last column is in view:
// with no wide margin the second kind passes from x = -127 to 319.
constexpr block_kind k_kinds[3] = {
    {0x6850, 0x0830, 63}, {0x69D0, 0x1040, 127}, {0x6DD0, 0x0840, 63}};

void blocks(s32 sx, s32 sy) {
    for (u32 i = 0; i < GT_scenery_items.count; i++) {
        const u32 rec = gt_at(GT_scenery_items, i);
        const u16 kind = mem_r16(rec + 4);
        if (kind > 2) continue;
        const block_kind &k = k_kinds[kind];
        const s32 rx = mem_rs16(rec) - sx, ry = mem_rs16(rec + 2) - sy;
        if (!fh_fits(rx, port_wide_extra(), k.slack, 319 + k.slack) ||
            static_cast<u32>(ry + 63) > 286u)
            continue;
        if (!spe_list_sprite(FH_CTRL_NORMAL, 0x08A0, 0, k.srca, k.size, rx, ry))
            v3d_warn_once("fh-list-full", "game: the command list is full for zone 1's passes");
    }
}

void cascade(s32 sx, s32 sy) {
    const u16 srca = static_cast<u16>(0x6000 + 16 * (gv_rd(GV_water_frame) & 31));
    for (s32 r = 0; r < 3; r++)
        for (s32 n = 0; n < 6; n++) {
            const s32 x = 4448 - sx + 32 * n;
            const s32 y = 1407 - sy + 64 * r + 16 * n;
            if (!fh_fits(x, port_wide_extra(), 31, 382) || static_cast<u32>(y) > 366u) continue;
            // Corner A is the bottom right, so the picture is turned by half a turn. y is the
            // lowest edge, which is why the view test can start at 0.
            const fh_quad q = {{x + 32, x, x, x + 32}, {y, y - 16, y - 79, y - 63}};
            fh_distorted(0x09A8, 0, srca, 0x0420, q);
        }
}

} // namespace

void G_Kor_DrawFernhollow1Scenery(u32 pass) {
    if (gv_rd(GV_map_layout) != FH_LAYOUT_1A) return;
    const s32 x = mem_rs32(GT_player_rec.addr + PLAYER_REC_X),
              y = mem_rs32(GT_player_rec.addr + PLAYER_REC_Y);
    // X counts first, from 0x0780 up, then Y from 0x0580 up. Elsewhere the result is 2, so neither
    // pass 0 nor pass 1 draws.
    const u32 wanted = x >= PASS0_X ? 0u : y > PASS1_Y ? 1u : 2u;
    if (pass != wanted) return;
    const s32 sx = fh_view_x(), sy = fh_view_y();
    blocks(sx, sy);
    cascade(sx, sy);
    for (u32 r = 0; r < SCENERY_PATCHES; r++) {
        const u32 rec = gt_at(GT_water_patches_1a, r);
        const u16 kind = mem_r16(rec + FH_PATCH_KIND);
        if (kind == 4 || kind == 5) fh_patch_row(rec, sx, sy, 1);
    }
}
