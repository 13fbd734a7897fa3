// The zone test kit, on the world kit: an act of a zone set up through the game's own per-level
// dispatch with the zone's table-block longs pointed at kit tables, writers for the zone
// scripts' records in a free range of the data-file image, the hero placed on a cell, a pad
// callback per frame and per-frame hashes of what the act scripts touch. Every zone's tests
// grow it.
#pragma once

#include "host/types.h"
#include "game/records/gvars.h"
#include "tests/support/world_kit.h"

#include <array>
#include <functional>
#include <vector>

// The kit's free range of the data-file image for zone records and art.
inline constexpr u32 ZK_AREA = 0x00250000u;
inline constexpr u32 ZK_AREA_END = 0x00260000u;
inline constexpr u32 ZK_ART_A = 0x00250000u;   // 1 KiB of art behind the first zone-art long
inline constexpr u32 ZK_ART_B = 0x00250400u;   // and behind the second
inline constexpr u32 ZK_STRIP_A = 0x00250800u; // 1 KiB + 128 bytes: the cycling strips
inline constexpr u32 ZK_STRIP_B = 0x00251000u;
inline constexpr u32 ZK_RECORDS = 0x00252000u;  // records the writers place, in order
inline constexpr u32 ZK_TEMPLATE = 0x0025F000u; // a blank sprite-object template
inline constexpr u32 ZK_SPARE_SLOT = 79;        // the idle hand-over records' words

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
// Zone 1 act 2's swinging chain in the five slots from first: every link's X, and the first
// slot's angle, speed (added to the angle each frame) and pivot (Y and height).
void zk_fh_chain(u32 first, u16 angle, u16 speed, s16 x, s16 pivot_y, s16 pivot_z);

// zk_act's part before the dispatch.
void zk_prepare(u16 level, u16 section, u8 flags);

// The fixed height-map cell offsets the zone's scripts of this level write or test.
std::vector<u16> zk_cells(u16 level);
// The console address of the height-map word at byte offset off.
inline constexpr u32 zk_cell_addr(u32 off) {
    return GT_height_map.addr + off;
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

// --- Kit acts on a game disc ----------------------------------------------------------------
#include <string>

// The patch of the game program file that tools/mkgamedisc makes (GAMEPROG.BIN, its byte i at
// console ZK_PROGRAM_BASE + i), which the disc writer puts at the top of its folder.
inline constexpr const char *ZK_PROGRAM_FILE = "GAMEPROG.BIN.PATCH";
inline constexpr u32 ZK_PROGRAM_BASE = 0x0602C000u;
// One kit act of a disc: its files' zone digit and act letter (LEV<zone>/GFX<zone><act>.BIN and
// so on, the act the game loads for the level whose layout that is) and the table-block long
// cells whose records go onto the disc with it.
struct zk_disc_act {
    int zone = 1;
    char act = 'A';
    std::vector<u32> longs;
};
// The long cells each zone's act scripts read from the table block (zone 1, 5, 6 or 7; zone 7's
// acts share zone 6's pop-cell rule and its tables).
std::vector<u32> zk_disc_longs(int zone);
// Adds the act now in the image to the disc folder dir as tools/mkgamedisc --act input: writes
// its files (wk_write_files) and keeps copies of the records its longs name: 256 bytes behind
// each long (zone 2's crumbling-block lists whole), or, for longs into the kit's table range
// (ZK_TABLES .. ZK_TABLES_END), the range once, from its start to the end of the last table they
// name. 1 on success.
int zk_disc_add(const std::string &dir, const zk_disc_act &act);
// A range of the act's GFX image, from and to as offsets from WK_GFX.
struct zk_gfx_span {
    u32 from, to;
};
// Finishes the folder of the acts added since the last finish: every act's GFX file (which the
// act loading puts at WK_GFX) padded to one length and followed by all the kept copies, each
// at the first room past the pad that no span of keep_clear (every act's floor and colours, which
// the game kit writes into the files after) and no other copy lies in, and a
// patch of the made program file setting each long to point at its copy, so the disc's start
// finds the program and takes the longs from it. A long whose value is the
// program's own (known data) keeps it: its record goes there instead, through a patch of the
// made data image (DATA/DATAFILE.BIN.PATCH, DATA/DATA2.BIN.PATCH); one the program gives as 0
// is left out. A long two acts carry must
// name the same bytes in both (up to the next table of the range, or 256 bytes), else nothing
// is written and 0 comes back with a message. 1 on success.
int zk_disc_finish(const std::string &dir, const std::vector<zk_gfx_span> &keep_clear = {});
// Zone 1's act A now in the image as the folder's only act (zk_disc_add, zk_disc_finish).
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

// --- Zone 2 (Ashenkeep) ----------------------------------------------------------------------
// Zone 2's tables lie in their own part of the kit's range, one place per ashenkeep_ptrs long,
// so every table (and every crumbling block's tag, which follows its address) is distinct.
inline constexpr u32 ZK_AK_TABLES = 0x00254000u; // 0x400 bytes per ashenkeep_ptrs long
inline constexpr u32 zk_ak_table(u32 ptr) {
    return ZK_AK_TABLES + 0x400u * ptr;
}
// A crumbling-block list: 23 records of 14 bytes (longer than the 256 bytes a disc act copies
// behind another long: the disc carries it whole).
inline constexpr u32 ZK_CRUMBLES = 23, ZK_CRUMBLE_BYTES = 14;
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

// --- Zone 5: pipes, vents, fountains, volleys, the schedule and the launchers --------------
struct zk_pipe {
    u16 entrance = 0;
    s32 x = 0, z = 0, y = 0; // 16.16
    u16 screen_x = 0, screen_y = 0, depth = 0, cell = 0;
    u16 target_x = 0, target_y = 0, limit_x = 0, limit_y = 0;
};
struct zk_vent {
    s16 x = 0, y = 0, z = 0, vx = 0, vz = 0, vy = 0, phase = 0, window = 0;
};
struct zk_fountain {
    u16 cam_x = 0, span_x = 0, cam_y = 0, span_y = 0;
    s16 x = 0, z = 0, y = 0;
};
struct zk_shot {
    u16 x = 0, z = 0, y = 0, flips = 0;
};
struct zk_volley {
    u16 x = 0, span_x = 0, y = 0, span_y = 0;
    zk_shot shots[4] = {};
};
// Each writer puts its records behind zone5_table_ptrs[ptr]; the list's address.
u32 zk_ed_pipes(u32 ptr, const std::vector<zk_pipe> &pipes);
u32 zk_ed_vents(u32 ptr, const std::vector<zk_vent> &vents);
u32 zk_ed_fountains(u32 ptr, const std::vector<zk_fountain> &fountains);
u32 zk_ed_volleys(u32 ptr, const std::vector<zk_volley> &zones);
// The volley schedule behind zone5_table_ptrs[30]: {timer value, shot offset} entries, padded
// to eight with entries of timer 0xFFFF (never met).
u32 zk_ed_schedule(const std::vector<std::pair<u16, u16>> &entries);
// Launcher record i (wk_transfer) behind zone5_table_ptrs[ptr].
u32 zk_ed_transfer(u32 ptr, const wk_transfer_rec &r, u32 i);
// Every list of act 1 (level 13) or act 2 (level 12) quiet and out of reach: crust records and
// gimmicks far from (0, 0)'s views, the schedule never met, the launchers idle on a spare slot,
// the airborne lists empty, a vent template, the wave animation flat.
void zk_ed_quiet(u16 level);

// --- Boss acts of zones 3 and 4 ---------------------------------------------------------------
inline constexpr u32 ZK_CHASE_DIRS = 0x00254880u; // the chase's 16 direction words
// The direction the kit's table gives for the chase index i (its octant's middle, 2048 a turn,
// 0 toward +Y and 512 toward +X as the sine table's two components read).
u16 zk_chase_dir(u16 index);
// The arena of boss level 17 (zone 3) or 11 (zone 4) on a zk_reset image: the whole map flat at
// height byte floor, slots 0 to 23 drawn-only objects of one kit type, the one-piece frame
// record behind the boss acts' frame longs, the kit's direction table, the zone's art long at
// the kit's art, zone 4's script endless chases, the bomb's descriptor long at the kit type's;
// then the set-up through the dispatch (zk_act). The frame dividers read 1.
void zk_boss_arena34(u16 level, u8 floor);
// Writes a zone-4 script of {command, frames} pairs at ZK_BOSS_SCRIPT behind the long
// 0x06089A60.
void zk_boss_pairs4(const std::vector<std::pair<s16, s16>> &pairs);
// A boss fight of level 17 or 11 with the whole frame step: the playable level's hero, his data
// and camera (wk_playable) moved into the arena (zk_boss_arena34), standing on the floor away
// from the boss.
void zk_boss_fight34(u16 level);
// The pilot of zones 3 and 4. Zone 3: toward the boss while it can be stomped and hovers low
// enough, jumping from just outside its reach and steering in over it while above its height;
// away from it otherwise. Zone 4, whose chasing boss hovers low enough to hurt him on the floor:
// waiting still in the arena's middle and jumping when a forecast of the chase has the boss meet
// him above it (or standing would be hurt and the jump meets nothing); the stick let go in the
// air.
u8 zk_boss_pilot34(void);
// A fight of level 17 or 11 in zk_boss_arena34(level, floor) driven by placed stomps: every 50th
// frame while the boss can be stomped the hero is put on it as he lands from a jump, on the
// other frames he stands away from it; zk_boss_frame until act_done or 8000 frames. The frames'
// zk_hash, the frames run and the hits taken.
std::vector<u64> zk_boss_placed_fight(u16 level, u8 floor, u32 *frames, u32 *stomps);

// --- Zone 4 (Frostreach): snow, pair and indoor tables, the acts through the dispatch --------
// Zone 4's tables lie in their own part of the kit's range, 0x200 bytes per frostreach_ptrs
// long, so every table (and every snow block's tag, which follows its address) is distinct.
inline constexpr u32 ZK_FR_TABLES = 0x00256000u;
inline constexpr u32 zk_fr_table(u32 ptr) {
    return ZK_FR_TABLES + 0x200u * ptr;
}
inline constexpr u32 ZK_FR_PADDING_CELL = 0x7FFE; // the padding snow blocks' cell
struct zk_snow {
    u16 test_x = 0, test_y = 0, x = 0, z = 0, y = 0;
    s16 cell = 0;
};
// Writes the snow blocks at zk_fr_table(ptr), padded to 27 with blocks far from any view
// (test point 0xC000, cell ZK_FR_PADDING_CELL), and points frostreach_ptrs[ptr] there.
u32 zk_fr_snow(u32 ptr, const std::vector<zk_snow> &blocks);
// Writes words (an indoor list, a pair table) at zk_fr_table(ptr) behind frostreach_ptrs[ptr].
u32 zk_fr_words(u32 ptr, const std::vector<u16> &words);
// Every zone-4 long at quiet kit tables: snow padding only, pair tables ended at once, indoor
// lists of a cell no test uses, launch points far off, act 2's hand-overs idle; the set-up
// art long and the two streamed pieces at the kit's art (the pieces at ZK_ART_A and ZK_ART_B).
void zk_fr_longs(void);
// zk_act for zone 4: level 9 act 1, level 10 act 2 (zk_fr_longs before the dispatch).
void zk_fr_act(u16 level, u16 section, u8 flags = 0, u32 mode = 0);
// A launch point: launch X, Y, height and the attribute word.
struct zk_launch {
    u16 x = 0, y = 0, z = 0, attr = 0;
};
// Writes the launch points at zk_fr_table(ptr) behind frostreach_ptrs[ptr], padded to seven
// with points far from any hero (X and Y 0xC000).
u32 zk_fr_launch(u32 ptr, const std::vector<zk_launch> &points);

// --- Zone 6 (Cogworks): its act tables and kit routes ---------------------------------------
// The longs of zone6_table_ptrs the writers fill.
inline constexpr u32 ZK_CW_PUSH_Y = 0x06089ADCu, ZK_CW_PUSH_X = 0x06089AE0u;
inline constexpr u32 ZK_CW_ROUTES_2 = 0x06089AE4u, ZK_CW_POP_2 = 0x06089AE8u;
inline constexpr u32 ZK_CW_MARKERS = 0x06089AECu, ZK_CW_BOUNCE = 0x06089AF0u;
inline constexpr u32 ZK_CW_ROUTES_1 = 0x06089AF4u, ZK_CW_POP_1 = 0x06089AF8u;
inline constexpr u32 ZK_CW_EMITTER = 0x06089AFCu;
// A route start entry.
struct zk_cw_route {
    u16 cell, x, y, route;
    s16 emit_x;
    u16 emit_y;
};
// Writes count route start entries behind long_addr (entries past the given ones on no cell).
void zk_cw_routes(u32 long_addr, const std::vector<zk_cw_route> &routes, u32 count);
// Writes pop-cell entries {cell A, cell B, height} behind long_addr, ended by -1.
void zk_cw_pops(u32 long_addr, const std::vector<std::array<u16, 3>> &entries);
// Writes cell words behind long_addr (push lists: ended by 0 when ended is set; markers: 8).
void zk_cw_cells(u32 long_addr, const std::vector<u16> &cells, bool ended);
// Writes the four bounce blocks' corners.
void zk_cw_bounce(const std::vector<std::pair<u16, u16>> &corners);
// Every zone-6 table long at a harmless table: no pushes, routes, pops or markers on the map's
// cells, the bounce blocks off the map, a silent emitter table.
void zk_cw_tables(void);
// Route route in the kit's path block: frames frames of (dx, 0, dy) a frame, then the path
// ends. Routes are written one after another from the block's start since zk_cw_tables.
void zk_cw_path(u16 route, u16 frames, s16 dx, s16 dy);

// --- The final stage --------------------------------------------------------------------------
inline constexpr u16 ZK_LASTBOUT = 22; // its level index (dispatch code 88)
// The camera where no floor display word follows it in any state (X 4304, Y 2000).
inline constexpr s16 ZK_LASTBOUT_CAMERA_X = 4304, ZK_LASTBOUT_CAMERA_Y = 2000;
// The gates' cells (byte offsets), gates 1 to 5, and a closed gate's cell word.
inline constexpr u16 ZK_LASTBOUT_GATES[5][4] = {{0x379C, 0x379E, 0x3C9C, 0x3C9E},
                                                {0x3192, 0x3292, 0x3198, 0x3298},
                                                {0x317A, 0x327A, 0x3180, 0x3280},
                                                {0x3C72, 0x3C74, 0x3772, 0x3774},
                                                {0x407C, 0x417C, 0x4094, 0x4194}};
inline constexpr u16 ZK_LASTBOUT_GATE_CLOSED = 0x8500, ZK_LASTBOUT_GATE_OPEN = 0x6500;
// The final stage's object types and the table-block longs their handlers read.
inline constexpr u16 ZK_LB_FLOOR_PAD = 428, ZK_LB_PYLON = 436, ZK_LB_GANTRY = 440;
inline constexpr u16 ZK_LB_SPARK_BALL = 444, ZK_LB_GUN = 448;
inline constexpr u32 ZK_LB_GUN_SHOTS = gt_at(GT_obj_table_ptrs, 0);
inline constexpr u32 ZK_LB_GUN_ANIM = gt_at(GT_obj_table_ptrs, 1);
inline constexpr u32 ZK_LB_GANTRY_ANIM = gt_at(GT_obj_table_ptrs, 3);
inline constexpr u32 ZK_LB_PYLON_ANIM = gt_at(GT_obj_table_ptrs, 4);
inline constexpr u32 ZK_LB_FLOOR_PAD_ANIM = gt_at(GT_obj_table_ptrs, 6);
inline constexpr u32 ZK_LB_GUN_SHOT_TEMPLATE = 0x06089A38u;
// The type the kit's layout gives slot k (0 to 29): floor pads in 0 to 5; gantries for the body
// (6) and the chain (11 to 19); a spark ball for the top (7, which shows the frame its word +36
// names) and the bombs (20 to 24, parked at X 16 while idle); pylons for the hands (8, 9);
// guns for the two carried parts (10, 29), whose animation states the scripts set. The
// explosions (25 to 28) keep the kit's drawn-only type 0: the explosion type's table long is
// the program's own and also names a sprite script of another act.
u16 zk_lastbout_slot_type(u32 k);
// The final stage's arena on a zk_reset image: the whole map flat at height byte floor with
// every gate's cells closed, slots 0 to 29 of the types above (each slot animating every
// eighth frame; per type a descriptor of four frames that keeps its objects active wherever
// the camera is) with loops of frame 0 behind the animation longs, the guns' shot table and
// their shot template (the harmful shot kind, living 60 frames, nothing else set), the camera
// where no display word follows it and the frame dividers 1; the set-up through the dispatch
// (zk_act); then the explosion slots 25 to 28 free (depth -1).
void zk_lastbout_arena(u8 floor);
// One frame of the final stage: zk_boss_frame's dividers and the five-frame one (0 on every
// fifth frame), then the per-level dispatch.
void zk_lastbout_frame(u32 frame);

// --- Test accessors shared by the zone tests --------------------------------------------------
#include <map>

// The console address of byte f of object slot k.
u32 zk_slot(u32 k, u32 f = 0);
// level_work's word at byte offset off, unsigned and signed, and a write of it.
u16 zk_lw(u32 off);
s16 zk_lws(u32 off);
void zk_lw_set(u32 off, u16 v);
// The first sound request word.
u16 zk_sound(void);
// The entries of height_change_list now in it.
std::vector<s16> zk_changes(void);
// The hero's X, Y and height words (whole units, fractions 0); nothing else of his record.
void zk_hero_xyz(s16 x, s16 y, s16 z);
// The hero at rest: his X, Y and Z speeds and his speed word 0.
void zk_hero_still(void);
// The hero placed standing at (x, z, y) (zk_place) and at rest there (zk_hero_still).
void zk_rest_at(s16 x, s16 z, s16 y);
// The camera's X and Y words where it settles on a hero at (x, y) and height z.
void zk_camera_over(s32 x, s32 y, s32 z);
// The camera step free to follow at 8 a frame anywhere on the map.
void zk_camera_free(void);
// The frame divider d := v; the first count dividers := v.
void zk_divider(u16 v, u32 d = 1);
void zk_dividers(u16 v, u32 count);
// The centre of the cell at byte offset cell: X from its column, Y from its row.
s16 zk_cell_x(u16 cell);
s16 zk_cell_y(u16 cell);
// How many times "warning:" stands in err.
u32 zk_warnings(const std::string &err);

// Work RAM as the set-up tests scan it.
inline constexpr u32 ZK_RAM = 0x06000000u, ZK_RAM_END = 0x06100000u;
// Register cells, the dispatch's scratch words and the game stack: free to change in a set-up.
bool zk_scratch(u32 a);
// A copy of work RAM.
std::vector<u8> zk_ram(void);
// Expects each byte of work RAM but the scratch ones: the big-endian words of want (address ->
// word) as given, level_work cleared, every other byte as in before. A wanted word inside
// level_work is expected as given when want_first is set, else cleared.
void zk_expect_ram(const std::vector<u8> &before, const std::map<u32, u16> &want,
                   bool want_first = true);

// --- Zone 5 boss (Emberdeep): the rock's spot table -------------------------------------------
// A spot: the slot-table byte offset of its object, the rock's X, height and Y there.
struct zk_ed_spot {
    u16 off;
    s16 x, z, y;
};
// Eight spots, spot i naming slot 30 + i, at X 1900 + 20 i, height 80, Y 2200 - 10 i.
std::vector<zk_ed_spot> zk_ed_spots_default(void);
// Writes the spot table behind zone5_table_ptrs[0] (the kit's table range); its address.
u32 zk_ed_spots(const std::vector<zk_ed_spot> &spots);

// --- The final stage's steps 4 to 8: the hands' frame record, the drop table -----------------
// Where zk_lastbout_late puts the hands' frame record and the drop table.
inline constexpr u32 ZK_LASTBOUT_HANDS = 0x00259000u;
inline constexpr u32 ZK_LASTBOUT_DROPS = 0x00259400u;
// The hands' frame pieces: selector 0 (hand B) and selector 4 (hand A).
inline constexpr u32 ZK_LASTBOUT_HAND_B_PIECES = 2, ZK_LASTBOUT_HAND_A_PIECES = 3;
// The bytes of a frame record that is always in range and drawn whole: the list of selector 0
// with pieces_b pieces, of selector 4 with pieces_a; every piece one cell, no step, its tile
// one on.
std::vector<u8> zk_lastbout_hand_frame(u32 pieces_b, u32 pieces_a);
// A drop-table entry: the phase-timer value, the X and Y offsets and the bomb slot's byte offset.
struct zk_drop {
    u16 t = 0;
    s16 dx = 0, dy = 0;
    u16 slot_off = 0;
};
// Five drop-table entries as the console lays them out (entries past the given ones never met).
std::vector<u8> zk_lastbout_drop_bytes(const std::vector<zk_drop> &drops);
// The hands' frame record at ZK_LASTBOUT_HANDS behind its level_ptr_table long and the drop
// table at ZK_LASTBOUT_DROPS behind its long.
void zk_lastbout_late(const std::vector<zk_drop> &drops);
// The final stage's act now in the image (zk_lastbout_arena, zk_lastbout_late) as the only act
// of a tools/mkgamedisc --act folder under dir (zk_lastbout_disc_add, zk_disc_finish): LEV8's
// files of the arena with the hands' frame record at the GFX offset the layout's pointer
// routine gives it, copies of the shot templates, the drop table and the slot types' animation
// and shot tables behind the padded file and the program file's longs pointing at them (the
// sine and direction tables' longs are the program's own: the disc's data file holds those
// tables). 1 on success.
int zk_write_lastbout_disc(const std::string &dir);
// A step of the final fight alone in the kit's arena (zk_lastbout_arena, zk_lastbout_late with
// drops): the state word state, the boss at (x, z, y), the hero standing at (hero_x, 32,
// hero_y) in the current-object cell.
void zk_lastbout_step_arena(u16 state, s16 x, s16 z, s16 y, s16 hero_x, s16 hero_y,
                            const std::vector<zk_drop> &drops = {});
// One frame of the fight with the sound word cleared first (frame counts the frames run).
void zk_lastbout_step_frame(u32 &frame);
// Frames while the phase word stays p (at most limit); the frames run.
u32 zk_lastbout_run_phase(u16 p, u32 &frame, u32 limit = 3000);
// The sine table's entry at byte offset off, arithmetic shift right 6.
s16 zk_lastbout_sine(u32 off);
// The final stage's act folder for a disc (zk_write_lastbout_disc) from a fresh arena with two
// drops and the shot template. 1 on success.
int zk_lastbout_disc_folder(const std::string &dir);

// --- Cogworks boss act (zone 6) ----------------------------------------------------------------
inline constexpr u16 ZK_CW_BOSS = 18; // its level index (dispatch code 72)
inline constexpr u32 ZK_CW_POP_BOSS = gt_at(GT_zone6_table_ptrs, 0); // its pop-cell long
inline constexpr u32 ZK_CW_BOSS_FRAME_LONG = 0x0608A1E0u;
inline constexpr u16 ZK_CW_POP_CELLS[4] = {0x7E00, 0x7E02, 0x7E04, 0x7E06}; // far off the belt
// The boss act's arena on a zk_reset image: the whole map flat at height byte floor, slots 0 to
// 23 drawn-only objects of one kit type (zk_boss_arena's), the set-up through the dispatch;
// then the one-piece frame record behind the boss frame long, a pop-cell table of two entries
// {ZK_CW_POP_CELLS[0], [1], 0} and {[2], [3], 0}, the explosion slots 1 to 4 free and the six
// lanes (slots 8 to 13) hidden (depth -1) at X 16 and Y 456 + 72 k. The frame dividers read 1.
void zk_cw_boss_arena(u8 floor);
// The belt's pilot (the pad, active low, from the console state alone): standing, he walks
// against the belt (or with it, from further up) to a row before the boss's, lined up with it in X,
// and jumps from there when the boss is low and can be stomped; in the air the belt carries him
// over it while he lines up in X and holds the jump while rising.
u8 zk_cw_boss_pilot(void);

// --- Zone 7 (Clockyard): its act tables and art longs ----------------------------------------
// The longs of zone7_table_ptrs.
inline constexpr u32 ZK_CY_ROUTES_1 = gt_at(GT_zone7_table_ptrs, 0);
inline constexpr u32 ZK_CY_POPS_1 = gt_at(GT_zone7_table_ptrs, 1);
inline constexpr u32 ZK_CY_ROUTES_2 = gt_at(GT_zone7_table_ptrs, 2);
inline constexpr u32 ZK_CY_POPS_2 = gt_at(GT_zone7_table_ptrs, 3);
inline constexpr u16 ZK_CY_ACT1 = 20, ZK_CY_ACT2 = 19; // level indexes (codes 80, 76)
// A route start entry.
struct zk_cy_route {
    u16 cell, x, y, route;
};
// Writes count route start entries behind long_addr (entries past the given ones on no cell).
void zk_cy_routes(u32 long_addr, const std::vector<zk_cy_route> &routes, u32 count);
// Every zone-7 table long at a harmless table (no route starts on the map, pop-up tables ended
// at once), the kit's path block emptied (zk_cw_path adds routes), the two streamed strips'
// longs (0x0608A1D4, 0x0608A1BC) at ZK_STRIP_A and ZK_STRIP_B.
void zk_cy_tables(void);
// The act of level 20 or 19 set up through the dispatch on a fresh image with its tables quiet
// (zk_cy_tables); the frame dividers 1.
void zk_cy_act(u16 level);

// --- Clockyard boss act (zone 7) ----------------------------------------------------------------
inline constexpr u16 ZK_CLOCKYARD_BOSS = 21;      // its level index (dispatch code 84)
inline constexpr u32 ZK_CYB_RANDOM = 0x0025FC00u; // 256 random bytes the kit's cursor reads
inline constexpr u32 ZK_CYB_FRAME = 0x0025FB00u;  // the one-piece frame behind the shadow long
inline constexpr u32 ZK_CYB_SHADOW_LONG = 0x0608A23Cu;
inline constexpr u32 ZK_CYB_ART_LONG = 0x0608A1D8u;
// The boss arena on a zk_reset image: the whole map flat at height byte floor, slots 0 to 30
// drawn-only objects of one kit type with the explosion and smoke slots 23 to 30 free (depth
// -1), the one-piece frame behind the shadow long, the blank template behind both shot longs,
// the arena art long at the kit's art, the random cursor on ZK_CYB_RANDOM's bytes (byte i is
// i * 37 + 11) and every frame divider 1; then the dispatch (zk_act), which runs the act's own
// set-up. The hero stands far from both arena-0 hands.
void zk_cyb_arena(u8 floor);
// The frame dividers of frame n: the 2-, 5-, 8- and 32-frame dividers read n mod their period.
void zk_cyb_dividers(u32 n);
// One boss frame: zk_cyb_dividers(n), the sound request and extra_sprites emptied (as the
// frame's start leaves them), then the per-level dispatch.
void zk_cyb_frame(u32 n);
// Hand i's record (0 hand 1, 1 hand 2) in the boss's level_work; its word at f and a write.
u32 zk_cyb_hand(u32 i);
u16 zk_cyb_hand_w(u32 i, u32 f);
void zk_cyb_hand_set(u32 i, u32 f, u16 v);
// Hand i at the integer place (x, z, y), fractions 0.
void zk_cyb_hand_at(u32 i, u16 x, u16 z, u16 y);
// Arena a's (0 to 2) stomp point of hand i: the inside corner of the hand's window (hand 1 one
// past its X limit at its Y limit, hand 2 at its X limit one past its Y limit), one above the
// arena's height limit. One step back on either axis or in height is no stomp.
struct zk_point {
    s16 x, z, y;
};
zk_point zk_cyb_stomp_point(u32 a, u32 i);

// --- Act runs: reading a run's per-frame facts ----------------------------------------------
// The first frame at or after from whose facts pass test; the run's length when none does.
template <class T, class F>
u32 zk_first(const std::vector<T> &run, u32 from, F test) {
    for (u32 f = from; f < run.size(); f++)
        if (test(run[f])) return f;
    return static_cast<u32>(run.size());
}

// --- Acts with the whole frame step --------------------------------------------------------------
// An act played with the whole frame step (wk_play_frame): the kit's hero and his data, the
// zone work area cleared, the whole map at cell word fill, then the act through the dispatch
// (zk_act, section 0, no birds), which runs its own set-up.
void zk_whole_frame_act(u16 level, u16 fill);

// --- Zones 5 to 7 and the final stage on one game disc ----------------------------------------
// The acts of the run in play order: progress steps ZK_RUN_FIRST_STEP on play these level
// indexes, zone 5's acts 1 and 2 and its boss, then zone 6's and zone 7's, then the final stage.
inline constexpr u16 ZK_RUN_FIRST_STEP = 13;
inline constexpr u32 ZK_RUN_ACTS = 10;
inline constexpr u16 ZK_RUN_LEVELS[ZK_RUN_ACTS] = {13, 12, 14, 4, 5, 18, 20, 19, 21, 22};
// Appends a record (tools/mkgamedisc --act) writing bytes at offset of the made data file
// DATA/<file> to the folder's patch of it. 1 on success.
int zk_disc_patch(const std::string &dir, const char *file, u32 offset,
                  const std::vector<u8> &bytes);
// The made data file's play order patched: progress step first + i plays levels[i].
int zk_disc_play_order(const std::string &dir, u16 first, const std::vector<u16> &levels);
// The made data file's start record of level at section 0 patched to (x, y, height z).
int zk_disc_start(const std::string &dir, u16 level, s16 x, s16 y, s16 z);
// Where the made data file's start table puts the hero of level n at section 0, unpatched:
// X 0x400 + 0x40 (n - 1), Y 0x400.
inline constexpr s16 zk_disc_start_x(u16 level) {
    return static_cast<s16>(0x400 + 0x40 * (level - 1));
}
inline constexpr s16 ZK_DISC_START_Y = 0x400;
// Adds the final stage's act now in the image (zk_lastbout_arena, zk_lastbout_late) to the
// folder as zk_disc_add does: LEV8's files of the arena, the hands' frame record at the GFX
// offset the layout's pointer routine gives it, the shot templates', the drop table's and the
// slot types' table longs, and the further cells more.
int zk_lastbout_disc_add(const std::string &dir, const std::vector<u32> &more = {});
// The final stage's arena as its disc holds it: zk_lastbout_arena with floor byte 4,
// zk_lastbout_late with two drops and the gun shots' template; on a fresh image (zk_reset)
// unless fresh is false (then on the image as it is).
void zk_lastbout_disc_image(bool fresh = true);
// Zone 5's boss act as its disc holds it, on a fresh image (zk_reset): the whole map flat at
// height byte 4, the set-up's words (zk_prepare), the eight spots' objects present 40 to the right
// of their spots (zk_ed_spots_default), the body present at (2064, 488, 2064), the rock's and the
// explosions' slots free, the kit's spot table. On the image as it is when fresh is false.
void zk_ed_boss_disc_image(bool fresh = true);
// Zone 5's boss pilot (the pad, active low, from the console state alone): he waits at a
// corner outside the body's square and off the hot cells around it; while the landed body can
// be stomped he jumps from there in over the square (held while he rises), and the stomp's
// bounce carries him back out.
u8 zk_ed_boss_pilot(void);
// Every table the run's acts read, in one layout (each act's image holds the same, so that
// the longs the acts share name the same records on the disc): both zone-5 acts' lists quiet
// (zk_ed_quiet), the boss's spot table, zone 6's and zone 7's tables quiet (zk_cy_tables) and
// the path block's long.
void zk_run_tables(void);
// The long cells every act of the run carries onto the disc: zones 5, 6 and 7's table longs,
// the sprite-object templates, the path block and the final stage's drop table.
std::vector<u32> zk_run_longs(void);
// The folder of the run's disc: the kit acts of every layout of zones 5 to 7 (4A, 4B, 4C, 6A,
// 6B, 6C, 7A, 7B, 7C) on quiet tables (zk_run_tables) and the final stage (8A, as
// zk_lastbout_disc_folder makes it), the program file, the play order from ZK_RUN_FIRST_STEP
// (ZK_RUN_LEVELS) and the zone-6 boss's hero started on its belt (X 3400, Y 640). 1 on success.
int zk_run_disc_folder(const std::string &dir);
// The Clockyard boss's pilot, once a frame before the boss's frame, from the console state
// alone: left alone while carried; standing on the lift's cell once the arena's hands are down
// and the body has moved on; well inside a hand's stomp window and above its height limit
// while the hand lies still; in arena 0 at the first live hand's anchor (so that it comes to
// him); elsewhere at a quiet spot. Always put there at rest, so that the whole frame step
// moves him only a little before the boss's check.
void zk_cyb_pilot(void);
// The same fight by the pad (active low, from the console state alone), for a floor above every
// arena's height limit: he walks (at a walk, so that he stops where he is sent) to where
// zk_cyb_pilot puts him: a live hand's stomp window while it lies still, in arena 0 the first
// live hand's anchor, the lift's cell once the arena is won; in arenas 1 and 2 in the window of
// the hand that comes to rest next.
u8 zk_cyb_boss_pilot(void);
// The final fight's driver, once a frame (frame the frame's number) from the console state
// alone: in each step, 90 frames into it and while the boss can be hit, the hero falls onto the
// boss's top from 48 above; during a hit's reaction he is put back at the neutral place; 30
// frames into each walk-on state he is put past the open gate's threshold. The stomps (the
// tenth counted when the defeat starts) and the walks are counted.
struct zk_lastbout_driver {
    u32 since = 0, stomps = 0, walks = 0;
    u16 state = 0xFFFF;
    bool placed = false, defeated = false;
};
void zk_lastbout_drive(zk_lastbout_driver &d, u32 frame);
// The final stage's arena for the fight played by the pad: as zk_lastbout_disc_image, with the
// whole floor at height byte ZK_LASTBOUT_ROAD_FLOOR (800, the height the boss comes down to in
// every step, a jump below its stomp heights; an opened gate's cells are one step above it, a
// closed gate's a pit far below it).
inline constexpr u8 ZK_LASTBOUT_ROAD_FLOOR = 100;
void zk_lastbout_road_image(bool fresh = true);
// The final fight's pilot (the pad, active low, from the console state and what it keeps in
// s): in each step he waits on the floor a little out of the boss's reach and jumps when the
// jump, steered in over the boss while he is high enough above it, comes down through its stomp
// heights; he keeps out of its reach while lower. During a hit reaction and the walk on he goes
// past the next threshold, clear of the gates' cells.
struct zk_lastbout_pad {
    s16 last_z = 0; // the boss's height on the last call
    bool seen = false;
    u32 leg = 0; // of the route to the next part of the arena
    u32 dir = 8; // the direction last held (8 none)
};
u8 zk_lastbout_pilot(zk_lastbout_pad &s);
