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

// --- Zones 5 to 7 and the final stage: tables, the hero's place, wider hashes, port trace ---
#include <string>

// The kit's table range (reset with the kit's range by zk_reset); zk_table places tables here
// one after another.
inline constexpr u32 ZK_TABLES = 0x0025A000u;
inline constexpr u32 ZK_TABLES_END = 0x0025F000u;
// Places bytes in the data-file image (word-aligned, after the tables placed since zk_reset)
// and sets the table-block long at long_addr to its address; the address.
u32 zk_table(u32 long_addr, const std::vector<u8> &bytes);
// The same for big-endian words.
u32 zk_table_words(u32 long_addr, const std::vector<u16> &words);

// The hero's cell offset under world (x, y): (y / 32) * 256 + (x / 32) * 2.
inline constexpr u16 zk_cell_of(s16 x, s16 y) {
    return static_cast<u16>((static_cast<u16>(y) >> 5) * 256u + (static_cast<u16>(x) >> 5) * 2u);
}
// Places the hero: his X, height and Y words (fractions 0), his cell word +142 and the act
// scripts' copy of it (word 0x060A80BA), standing (+70) as given.
void zk_place(s16 x, s16 z, s16 y, u16 standing);
// The hero as on the frame he lands from a jump on (x, z, y): placed standing, his jump state
// word (+88) 1 and still falling (+24 positive).
void zk_stomp(s16 x, s16 z, s16 y);

// zk_hash and further what the later zones' scripts write: the sprite objects, the extra
// sprites, sprscript_signals and the whole height map (the rows an act writes, the trail's
// ring among them).
u64 zk_hash_wide(void);

// The port's hooks as called, with their arguments (ints and addresses as 64-bit values).
struct zk_call {
    std::string name;
    std::vector<s64> args;
    bool operator==(const zk_call &) const = default;
};
std::ostream &operator<<(std::ostream &o, const zk_call &c);
// Empties the trace and puts a recording hook in every entry of the port's table; a recording
// hook answers what zk_trace_answer set for it, else what the entry held before (nothing
// installed: 0). zk_trace_stop puts the entries back. Answers forced with
// port_calls_set_answer_for_test bypass the table and so the trace.
void zk_trace_start(void);
void zk_trace_stop(void);
const std::vector<zk_call> &zk_trace(void);
// The calls of one hook, in order.
std::vector<zk_call> zk_trace_of(const char *name);
// The answer of a traced hook from its arguments (an empty function: back to the default).
void zk_trace_answer(const char *name, std::function<int(const std::vector<s64> &)> answer);

// --- Zone 5: lava crust and airborne cell lists ---------------------------------------------
// A lava crust record as the list holds it.
struct zk_crust {
    s16 view_x = 0, view_y = 0, x = 0, z = 0, y = 0;
    u16 cell = 0;
};
// Writes the records (12 bytes each) as a table behind zone5_table_ptrs[ptr]; its address.
u32 zk_crust_list(u32 ptr, const std::vector<zk_crust> &records);
// An airborne cell entry: two cell offsets and the height.
struct zk_air {
    u16 a = 0, b = 0;
    s16 height = 0;
};
// Writes the entries behind zone5_table_ptrs[ptr], with the end word -1 after them unless
// ended is 0; its address.
u32 zk_air_list(u32 ptr, const std::vector<zk_air> &entries, int ended = 1);
