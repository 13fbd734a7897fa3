// The zone test kit, on the world kit: an act of a zone set up through the game's own per-level
// dispatch with the zone's table-block longs pointed at kit tables, writers for the zone
// scripts' records in a free range of the data-file image, the hero placed on a cell, a pad
// callback per frame and per-frame hashes of what the act scripts touch. Every zone's tests
// grow it.
#pragma once

#include "host/types.h"
#include "tests/support/world_kit.h"

#include <functional>
#include <vector>

// The kit's free range of the data-file image for zone records and art.
inline constexpr u32 ZK_AREA = 0x00250000u;
inline constexpr u32 ZK_AREA_END = 0x00260000u;
inline constexpr u32 ZK_ART_A = 0x00250000u;  // 1 KiB of art behind the first zone-art long
inline constexpr u32 ZK_ART_B = 0x00250400u;  // and behind the second
inline constexpr u32 ZK_STRIP_A = 0x00250800u; // 1 KiB + 128 bytes: the cycling strips
inline constexpr u32 ZK_STRIP_B = 0x00251000u;
inline constexpr u32 ZK_RECORDS = 0x00252000u; // records the writers place, in order
inline constexpr u32 ZK_TEMPLATE = 0x0025F000u; // a blank sprite-object template
inline constexpr u32 ZK_SPARE_SLOT = 79;        // the idle hand-over records' words

// Console addresses the zone scripts use.
inline constexpr u32 ZK_PLAYER = 0x060A446Cu;
inline constexpr u32 ZK_LEVEL_WORK = 0x06098114u;
inline constexpr u32 ZK_HMAP = 0x0609C14Cu;

// A fresh image (wk_reset) with the hero's record cleared and the kit's range zeroed.
void zk_reset(u32 seed = 1);

// Fills the kit's two zone-art blocks and strips with a pattern of their own (byte i of block
// b is (b * 0x35 + i * 7) & 0xFF) and points the level_ptr_table zone longs at them; zone 1's
// hand-over longs at idle records, its slot-0 animation long at a flat table and the debris
// template long at a blank template.
void zk_zone_longs(void);

// Sets the act up: level_index := level, act_section, act_flags; runs the layout's pointer
// routines (layout = level); the zone longs at the kit's tables; the height-map cell; then
// the per-level dispatch G_Level_InitPerLevel(mode) (1 re-dispatches without clearing
// level_work).
void zk_act(u16 level, u16 section, u8 flags, u32 mode = 0);
// zk_act's part before the dispatch.
void zk_prepare(u16 level, u16 section, u8 flags);

// The fixed height-map cell offsets the zone's scripts of this level write or test.
std::vector<u16> zk_cells(u16 level);
// The console address of the height-map word at byte offset off.
inline constexpr u32 zk_cell_addr(u32 off) {
    return ZK_HMAP + off;
}
// Places the hero over the cell at byte offset cell (X and Y at the cell's start plus dx and
// dy, height z, all fractions 0), his cell word +142 set; on ground when ground is non-zero.
void zk_hero_at(u16 cell, s16 z, u16 dx = 16, u16 dy = 16, u16 ground = 1);

// Writes launcher_transfer record i (wk_transfer) and puts its address in fernhollow_ptrs[ptr].
u32 zk_transfer(u32 ptr, const wk_transfer_rec &r, u32 i);

// Per-frame hashes of level_work, the object slots, player_rec, height_change_list,
// extra_sprites, dma_request_table and the sound words.
u64 zk_hash(void);
// Runs frames act frames (wk_run's frame), the pad from pad(frame) each frame; the hashes.
std::vector<u64> zk_run(u32 frames, const std::function<u16(u32)> &pad);

// --- Zone 2 (Ashenkeep) ----------------------------------------------------------------------
// Zone 2's tables lie in their own part of the kit's range, one place per ashenkeep_ptrs long,
// so every table (and every crumbling block's tag, which follows its address) is distinct.
inline constexpr u32 ZK_AK_TABLES = 0x00254000u; // 0x400 bytes per ashenkeep_ptrs long
inline constexpr u32 zk_ak_table(u32 ptr) {
    return ZK_AK_TABLES + 0x400u * ptr;
}
struct zk_crumble {
    u16 test_x = 0, test_y = 0, x = 0, z = 0, y = 0;
    s16 cell = 0;
    u16 standing = 0;
};
struct zk_pair {
    s16 a = 0;
    u16 b = 0;
    s16 t = 0;
};
struct zk_flail {
    u16 test_x = 0, test_y = 0, hub_x = 0, hub_z = 0, hub_y = 0, step = 0, second = 0;
};
struct zk_fireball {
    u16 x = 0, y = 0, z = 0, attr = 0;
};
struct zk_warp {
    u16 trigger = 0;
    u32 x = 0, z = 0, y = 0; // 16.16
    u16 screen_x = 0, screen_y = 0, cell = 0, depth = 0, facing_push = 0, step_x = 0, step_y = 0;
};
// Each writer puts the records at zk_ak_table(ptr) and that address into ashenkeep_ptrs[ptr];
// the address comes back. The crumbling blocks are padded to 23 with blocks far from any view
// (test point 0xC000, cell 0x7FFE standing 0); the pairs get their end word (end = false
// leaves it out, the table running on into zeroed pairs).
u32 zk_crumbles(u32 ptr, const std::vector<zk_crumble> &blocks);
u32 zk_pairs(u32 ptr, const std::vector<zk_pair> &pairs, bool end = true);
u32 zk_flails(u32 ptr, const std::vector<zk_flail> &flails);
u32 zk_fireballs(u32 ptr, const std::vector<zk_fireball> &points);
u32 zk_warps(u32 ptr, const std::vector<zk_warp> &cells);
// The zone's tables all empty (blocks padded, pairs ended, flails, launch points and warp
// cells out of reach, hand-overs idle) and its art longs at the kit's art.
void zk_ashenkeep_longs(void);
// zk_act for zone 2: level 7 act 1, level 6 act 2 (zk_ashenkeep_longs before the dispatch).
void zk_ashenkeep_act(u16 level, u16 section, u8 flags, u32 mode = 0);
// The camera at (x, y), standing still (its previous place the same).
void zk_camera_at(u16 x, u16 y);
// One game frame as wk_run runs it, without its forced input; the frame's zk_hash.
u64 zk_frame(void);
