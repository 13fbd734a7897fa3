#include "tests/support/zone_kit.h"

#include "game/core/core.h"
#include "host/gvars.h"
#include "host/mem.h"
#include "host/records/launcher_transfer.h"
#include "host/records/player_rec.h"
#include "host/regs.h"

namespace {

constexpr u32 CELL_HMAP = 0x060A80F8u;
constexpr u32 LEVEL_PTR_STRIP_A = 110, LEVEL_PTR_STRIP_B = 111;
constexpr u32 LEVEL_PTR_ZONE_ART = 170, LEVEL_PTR_ZONE_ART2 = 173;

void pattern(u32 at, u32 len, u32 b) {
    for (u32 i = 0; i < len; i++) mem_w8(at + i, static_cast<u8>(b * 0x35u + i * 7u));
}

void hash_region(u64 &h, u32 addr, u32 len) {
    for (u32 i = 0; i < len; i++) {
        h ^= mem_r8(addr + i);
        h *= 1099511628211ull;
    }
}

} // namespace

void zk_reset(u32 seed) {
    wk_reset(seed);
    mem_fill(ZK_PLAYER, 0, PLAYER_REC_SIZE);
    mem_fill(ZK_AREA, 0, ZK_AREA_END - ZK_AREA);
    gv_wr(GV_sine_table_ptr, WK_SINE);
}

void zk_zone_longs(void) {
    pattern(ZK_ART_A, 0x400, 1);
    pattern(ZK_ART_B, 0x400, 2);
    pattern(ZK_STRIP_A, 0x480, 3);
    pattern(ZK_STRIP_B, 0x480, 4);
    mem_w32(gt_at(GT_level_ptr_table, LEVEL_PTR_ZONE_ART), ZK_ART_A);
    mem_w32(gt_at(GT_level_ptr_table, LEVEL_PTR_ZONE_ART2), ZK_ART_B);
    mem_w32(gt_at(GT_level_ptr_table, LEVEL_PTR_STRIP_A), ZK_STRIP_A);
    mem_w32(gt_at(GT_level_ptr_table, LEVEL_PTR_STRIP_B), ZK_STRIP_B);
    // Zone 1's longs: idle hand-over records on a spare slot, a flat slot-0 animation table,
    // and a blank debris template.
    wk_transfer_rec idle;
    idle.trigger = ZK_SPARE_SLOT * 52 + 38;
    idle.partner = ZK_SPARE_SLOT * 52 + 36;
    for (u32 i = 0; i < 4; i++) zk_transfer(3 + i, idle, i);
    wk_anim(gt_at(GT_fernhollow_ptrs, 7), std::vector<u16>(64, 0));
    mem_w32(gt_at(GT_sprobj_template_ptrs, 1), ZK_TEMPLATE);
}

void zk_prepare(u16 level, u16 section, u8 flags) {
    gv_wr(GV_level_index, level);
    gv_wr(GV_act_section, section);
    gv_wr(GV_act_flags, flags);
    core_level_layout_ptrs(level);
    zk_zone_longs();
    reg_set_l(CELL_HMAP, GT_height_map.addr);
    reg_set_l(0x060A80F0u, GT_dma_request_table.addr); // as the game's start leaves it
}

void zk_act(u16 level, u16 section, u8 flags, u32 mode) {
    zk_prepare(level, section, flags);
    if (mode == 1) {
        // As the first dispatch left them: the dispatch word and the level-work cell.
        mem_w16(0x060979A6u, static_cast<u16>(level * 4));
        reg_set_l(0x060A8080u, GT_level_work.addr);
    }
    G_Level_InitPerLevel(mode);
}

std::vector<u16> zk_cells(u16 level) {
    switch (level) {
    case 1:
        return {0x3DB6, 0x3DB8, 0x2CC2, 0x2DC2, 0x0FE8, 0x10E8, 0x21E8, 0x0CE8, 0x2CC4, 0x38B8,
                0x0CDC};
    case 2:
        return {0x3F2A, 0x5676, 0x5776, 0x29D8, 0x29DA, 0x302A};
    default:
        return {};
    }
}

void zk_hero_at(u16 cell, s16 z, u16 dx, u16 dy, u16 ground) {
    const u32 x = (cell & 0xFFu) * 16u + dx, y = (cell >> 8) * 32u + dy;
    mem_w32(ZK_PLAYER + PLAYER_REC_X, x << 16);
    mem_w32(ZK_PLAYER + PLAYER_REC_Y, y << 16);
    mem_w32(ZK_PLAYER + PLAYER_REC_Z, static_cast<u32>(static_cast<u16>(z)) << 16);
    mem_w16(ZK_PLAYER + PLAYER_REC_CELL, cell);
    mem_w16(ZK_PLAYER + PLAYER_REC_GROUND, ground);
}

u32 zk_transfer(u32 ptr, const wk_transfer_rec &r, u32 i) {
    const u32 at = wk_transfer(r, i);
    mem_w32(gt_at(GT_fernhollow_ptrs, ptr), at);
    return at;
}

u64 zk_hash(void) {
    u64 h = 1469598103934665603ull;
    hash_region(h, GT_level_work.addr, GT_level_work.size);
    hash_region(h, GT_obj_slot.addr, GT_obj_slot.count * GT_obj_slot.size);
    hash_region(h, ZK_PLAYER, PLAYER_REC_SIZE);
    hash_region(h, GT_height_change_list.addr, GT_height_change_list.count * 2);
    hash_region(h, GV_height_change_len.addr, 2);
    hash_region(h, GT_extra_sprites.addr, GT_extra_sprites.count * GT_extra_sprites.size);
    hash_region(h, GV_extra_sprites_len.addr, 2);
    hash_region(h, GT_dma_request_table.addr,
                GT_dma_request_table.count * GT_dma_request_table.size);
    hash_region(h, GT_sound_request.addr, 4);
    return h;
}

std::vector<u64> zk_run(u32 frames, const std::function<u16(u32)> &pad) {
    std::vector<u64> hashes;
    for (u32 f = 0; f < frames; f++) {
        wk_run(1, pad(f), {});
        hashes.push_back(zk_hash());
    }
    return hashes;
}

// --- Zone 2 (Ashenkeep) ----------------------------------------------------------------------
#include "game/world/world.h"

namespace {

constexpr u32 AK_PTRS = 0x060898DCu;
constexpr u32 AK_STREAM_SLOT = 112, AK_SETUP_ART_SLOT = 176;

u32 ak_place(u32 ptr) {
    const u32 at = zk_ak_table(ptr);
    mem_w32(AK_PTRS + 4 * ptr, at);
    return at;
}

} // namespace

u32 zk_crumbles(u32 ptr, const std::vector<zk_crumble> &blocks) {
    const u32 at = ak_place(ptr);
    for (u32 i = 0; i < 23; i++) {
        zk_crumble b;
        if (i < blocks.size()) {
            b = blocks[i];
        } else {
            b.test_x = b.test_y = 0xC000;
            b.cell = 0x7FFE;
        }
        const u32 e = at + 14 * i;
        const u16 w[7] = {b.test_x, b.test_y, b.x, b.z, b.y, static_cast<u16>(b.cell), b.standing};
        for (u32 k = 0; k < 7; k++) mem_w16(e + 2 * k, w[k]);
    }
    return at;
}

u32 zk_pairs(u32 ptr, const std::vector<zk_pair> &pairs, bool end) {
    const u32 at = ak_place(ptr);
    mem_fill(at, 0, 0x400);
    for (u32 i = 0; i < pairs.size(); i++) {
        mem_w16(at + 6 * i, static_cast<u16>(pairs[i].a));
        mem_w16(at + 6 * i + 2, pairs[i].b);
        mem_w16(at + 6 * i + 4, static_cast<u16>(pairs[i].t));
    }
    if (end) mem_w16(at + 6 * static_cast<u32>(pairs.size()), 0xFFFF);
    return at;
}

u32 zk_flails(u32 ptr, const std::vector<zk_flail> &flails) {
    const u32 at = ak_place(ptr);
    for (u32 i = 0; i < 6; i++) {
        zk_flail f;
        if (i < flails.size()) f = flails[i];
        else f.test_x = f.test_y = 0xC000;
        const u16 w[7] = {f.test_x, f.test_y, f.hub_x, f.hub_z, f.hub_y, f.step, f.second};
        for (u32 k = 0; k < 7; k++) mem_w16(at + 14 * i + 2 * k, w[k]);
    }
    return at;
}

u32 zk_fireballs(u32 ptr, const std::vector<zk_fireball> &points) {
    const u32 at = ak_place(ptr);
    for (u32 i = 0; i < 9; i++) {
        zk_fireball f;
        if (i < points.size()) f = points[i];
        else f.x = f.y = 0xC000;
        const u16 w[4] = {f.x, f.y, f.z, f.attr};
        for (u32 k = 0; k < 4; k++) mem_w16(at + 8 * i + 2 * k, w[k]);
    }
    return at;
}

u32 zk_warps(u32 ptr, const std::vector<zk_warp> &cells) {
    const u32 at = ak_place(ptr);
    for (u32 i = 0; i < 4; i++) {
        zk_warp c;
        if (i < cells.size()) c = cells[i];
        else c.trigger = 0x7FFE;
        const u32 e = at + 28 * i;
        mem_w16(e, c.trigger);
        mem_w32(e + 2, c.x);
        mem_w32(e + 6, c.z);
        mem_w32(e + 10, c.y);
        const u16 w[7] = {c.screen_x, c.screen_y, c.cell, c.depth, c.facing_push, c.step_x, c.step_y};
        for (u32 k = 0; k < 7; k++) mem_w16(e + 14 + 2 * k, w[k]);
    }
    return at;
}

void zk_ashenkeep_longs(void) {
    for (u32 ptr : {9u, 20u}) zk_crumbles(ptr, {});
    for (u32 ptr : {8u, 19u}) zk_pairs(ptr, {});
    for (u32 ptr : {4u, 13u}) zk_flails(ptr, {});
    for (u32 ptr : {2u, 11u}) zk_fireballs(ptr, {});
    zk_warps(6, {});
    wk_transfer_rec idle;
    idle.trigger = ZK_SPARE_SLOT * 52 + 38;
    idle.partner = ZK_SPARE_SLOT * 52 + 36;
    for (u32 i = 0; i < 4; i++) mem_w32(AK_PTRS + 4 * (15 + i), wk_transfer(idle, i));
    mem_w32(gt_at(GT_level_ptr_table, AK_STREAM_SLOT), ZK_STRIP_A);
    mem_w32(gt_at(GT_level_ptr_table, AK_SETUP_ART_SLOT), ZK_ART_A);
}

void zk_ashenkeep_act(u16 level, u16 section, u8 flags, u32 mode) {
    zk_prepare(level, section, flags);
    zk_ashenkeep_longs();
    if (mode == 1) {
        mem_w16(0x060979A6u, static_cast<u16>(level * 4));
        reg_set_l(0x060A8080u, GT_level_work.addr);
    }
    G_Level_InitPerLevel(mode);
}

void zk_camera_at(u16 x, u16 y) {
    wk_camera(x, y);
    mem_w16(GT_camera_rec.addr + 4, x);
    mem_w16(GT_camera_rec.addr + 6, y);
}

u64 zk_frame(void) {
    G_VInt_GameFrame();
    // What the object sprite building leaves in each slot it drew: the world projection again.
    for (u32 k = 0; k < GT_obj_slot.count; k++) {
        const u32 s = gt_at(GT_obj_slot, k);
        if (!(mem_r16(s + 18) & 0x8000)) continue;
        const s16 z = mem_rs16(s + 10);
        if (z < 0) mem_w16(s + 10, static_cast<u16>(-z));
        reg_set_l(0x060A809Cu, s);
        G_World_ToScreen();
    }
    G_Kor_FlushVDPQueue();
    return zk_hash();
}
