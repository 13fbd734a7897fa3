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

// --- Zone 3 (Bumperdome): its tables, cells and the hero's floor ------------------------------
// Each bumperdome_ptrs long k gets its own 256 bytes of the kit's range.
inline constexpr u32 ZK_BD_TABLES = 0x0025A000u;
inline constexpr u32 zk_bd_table(u32 ptr) {
    return ZK_BD_TABLES + 0x100u * ptr;
}
// Writes words (a bumper list, a post list) as long ptr's table and points the long there.
u32 zk_bd_words(u32 ptr, const std::vector<s16> &words);
// An overlay: position in the camera's plane and the slot-area offset of its state word.
struct zk_overlay {
    s16 x, y, state_off;
};
u32 zk_bd_overlays(u32 ptr, const std::vector<zk_overlay> &entries);
// A tube record: entrance 1's area (lowest X, lowest Y) and target, entrance 2's area
// (lowest Y, lowest X) and target.
struct zk_tube {
    s16 x1, y1, tx1, tz1, ty1;
    s16 y2, x2, tx2, tz2, ty2;
};
u32 zk_bd_tube(u32 ptr, const zk_tube &t);
// Points every zone-3 long at quiet kit tables: bumper and post lists of a cell no test
// uses, tube areas and overlays far off, slot 44's animation flat.
void zk_bd_longs(void);
// Sets the height-map cell at byte offset cell to height byte h and kind byte kind.
inline constexpr u8 ZK_BD_SPRING = 0x55, ZK_BD_PANEL = 0xAA, ZK_BD_BUMPER = 0xFF;
void zk_bd_cell(u16 cell, u8 h, u8 kind);
// The hero at (x, y) with height z on the floor at floor_z (his cell word from x and y).
void zk_bd_hero(u16 x, u16 y, s16 z, s16 floor_z, u16 ground = 1);
// The fixed height-map cells zone 3's set-up scripts of this level write.
std::vector<u16> zk_bd_cells(u16 level);
