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

// --- Zone 3 (Bumperdome) --------------------------------------------------------------------

namespace {
constexpr s16 ZK_BD_NO_CELL = 0x7FFE;
}

u32 zk_bd_words(u32 ptr, const std::vector<s16> &words) {
    const u32 at = zk_bd_table(ptr);
    for (size_t i = 0; i < words.size(); i++) mem_w16(at + 2 * static_cast<u32>(i), static_cast<u16>(words[i]));
    mem_w32(gt_at(GT_bumperdome_ptrs, ptr), at);
    return at;
}

u32 zk_bd_overlays(u32 ptr, const std::vector<zk_overlay> &entries) {
    std::vector<s16> w;
    for (const zk_overlay &e : entries) w.insert(w.end(), {e.x, e.y, e.state_off});
    return zk_bd_words(ptr, w);
}

u32 zk_bd_tube(u32 ptr, const zk_tube &t) {
    return zk_bd_words(ptr, {t.x1, t.y1, t.tx1, t.tz1, t.ty1, t.y2, t.x2, t.tx2, t.tz2, t.ty2});
}

void zk_bd_longs(void) {
    const std::vector<s16> none(30, ZK_BD_NO_CELL);
    for (u32 ptr : {2u, 6u, 9u}) zk_bd_words(ptr, none);
    const zk_tube far = {0x7000, 0x7000, 0, 0, 0, 0x7000, 0x7000, 0, 0, 0};
    for (u32 ptr : {1u, 8u}) zk_bd_tube(ptr, far);
    // Overlays far off the view, state word +0 of slot 79.
    const std::vector<zk_overlay> off(23, zk_overlay{0x7000, 0x7000, 79 * 52});
    for (u32 ptr : {4u, 11u}) zk_bd_overlays(ptr, off);
    wk_anim(gt_at(GT_bumperdome_ptrs, 0), std::vector<u16>(64, 0));
}

void zk_bd_cell(u16 cell, u8 h, u8 kind) {
    mem_w16(zk_cell_addr(cell), static_cast<u16>(h << 8 | kind));
}

void zk_bd_hero(u16 x, u16 y, s16 z, s16 floor_z, u16 ground) {
    mem_w32(ZK_PLAYER + PLAYER_REC_X, static_cast<u32>(x) << 16);
    mem_w32(ZK_PLAYER + PLAYER_REC_Y, static_cast<u32>(y) << 16);
    mem_w32(ZK_PLAYER + PLAYER_REC_Z, static_cast<u32>(static_cast<u16>(z)) << 16);
    mem_w16(ZK_PLAYER + PLAYER_REC_FLOOR_Z, static_cast<u16>(floor_z));
    mem_w16(ZK_PLAYER + PLAYER_REC_CELL, static_cast<u16>(((y & 0xFFE0u) << 3) + ((x & 0xFFE0u) >> 4)));
    mem_w16(ZK_PLAYER + PLAYER_REC_GROUND, ground);
}

std::vector<u16> zk_bd_cells(u16 level) {
    if (level == 15)
        return {0x7442, 0x7542, 0x7252, 0x7352, 0x7268, 0x7368, 0x267C,
                0x277C, 0x2864, 0x2964, 0x4E42, 0x4E44};
    if (level == 16)
        return {0x6880, 0x6980, 0x6698, 0x6798, 0x4EA8, 0x4EAA,
                0x47AC, 0x47AE, 0x6E7A, 0x6E7C, 0x33F6, 0x33F8};
    return {};
}
