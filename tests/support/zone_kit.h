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

// --- Zone 1's act on a game disc ------------------------------------------------------------
#include <string>

// The name of the program file zk_write_disc writes at the top of its folder.
inline constexpr const char *ZK_PROGRAM_FILE = "KITPROG.BIN";
// Writes the act now in the image as tools/mkgamedisc --act input under dir: the act's files
// (wk_write_files, zone 1 act A) with the records the zone's table-block longs name appended
// to the GFX file (which the act loading puts at WK_GFX), and a program file holding the game
// program's known data with those longs pointing at the appended copies, so the disc's start
// finds the program and takes the longs from it. 1 on success.
int zk_write_disc(const std::string &dir);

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

// --- Boss acts of zones 1 and 2 ---------------------------------------------------------------
inline constexpr u32 ZK_BOSS_SCRIPT = 0x00254000u; // the command script
inline constexpr u32 ZK_BOSS_DIRS = 0x00254800u;   // zone 1's 16 bounce direction words
inline constexpr u32 ZK_BOSS_SPEEDS = 0x00254840u; // and the speed pairs they point into
inline constexpr u32 ZK_BOSS_FRAME = 0x00254C00u;  // a one-piece frame record (shadows, hands)
inline constexpr u16 ZK_BOSS_BODY_X = 1840, ZK_BOSS_BODY_Y = 2000; // zone 2's body slot
// The arena of boss level 3 (zone 1) or 8 (zone 2) on a zk_reset image: the whole map flat at
// height byte floor, slots 0 to 23 drawn-only objects of one kit type (zone 2's body at
// ZK_BOSS_BODY_X/Y, its arms' slots on the shoulder line X), the frame record behind the
// shadow and hand longs, the bounce tables, an empty script of one wait; then the set-up
// through the dispatch (zk_act). The frame dividers read 1 (not the dividing frame).
void zk_boss_arena(u16 level, u8 floor);
// Writes a zone-1 script of words at ZK_BOSS_SCRIPT behind fernhollow_ptrs[0].
void zk_boss_words(const std::vector<s16> &words);
// Writes a zone-2 script of {command, frames} pairs at ZK_BOSS_SCRIPT behind ashenkeep_ptrs[0].
void zk_boss_pairs(const std::vector<std::pair<s16, s16>> &pairs);
// Writes zone 1's bounce tables: direction word i := dirs[i], speed pairs from ZK_BOSS_SPEEDS.
void zk_bounce_tables(const std::vector<s16> &dirs, const std::vector<std::pair<s16, s16>> &speeds);
// One boss frame of the act in the kit: the frame dividers of frame (two-frame 1, 0, 1, ...;
// four-frame 0 on every fourth, ten-frame on every tenth), then the per-level dispatch.
void zk_boss_frame(u32 frame);
// A boss fight with the whole frame step (wk_play_frame): the playable level's hero, his data
// and camera (wk_playable) moved into the arena of level 3 or 8 (zk_boss_arena) with a script
// that loops the boss's moves, standing on the floor away from the boss.
void zk_boss_fight(u16 level);
// The boss pilot: the pad (active low) from the console state alone. Zone 2: toward the body
// while it can be touched, away from it while it flashes. Zone 1: toward the claw, stopping
// just outside its reach, then a new jump press straight up (held while he rises) and in over
// the claw once above its top; away from it during its cooldown.
u8 zk_boss_pilot(void);

// --- The final stage --------------------------------------------------------------------------
inline constexpr u16 ZK_LASTBOUT = 22; // its level index (dispatch code 88)
// The camera where no floor display word follows it in any state (X 4304, Y 2000).
inline constexpr s16 ZK_LASTBOUT_CAMERA_X = 4304, ZK_LASTBOUT_CAMERA_Y = 2000;
// The final stage's arena on a zk_reset image: the whole map flat at height byte floor, slots 0
// to 29 drawn-only objects of one kit type, the camera where no display word follows it and
// the frame dividers 1; the set-up through the dispatch (zk_act); then the explosion slots 25
// to 28 free (depth -1).
void zk_lastbout_arena(u8 floor);
// One frame of the final stage: zk_boss_frame's dividers and the five-frame one (0 on every
// fifth frame), then the per-level dispatch.
void zk_lastbout_frame(u32 frame);
