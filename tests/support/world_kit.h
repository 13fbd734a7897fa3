// The world test kit: a synthetic act written straight into the console image (object types
// with descriptors, frame records and art, animation tables, slots, floors, draw-behind
// bits, the data-file tables the objects read), the act's files for a disc run, and a
// headless frame driver that hashes chosen console regions each frame.
#pragma once

#include "host/types.h"

#include <ostream>
#include <string>
#include <vector>

// Where the kit puts things (low work RAM, the loaded data file's places).
inline constexpr u32 WK_GFX = 0x00270000u;           // the act file holding the type table
inline constexpr u32 WK_GFX_DESCS = 0x00270200u;     // descriptors, records and art follow
inline constexpr u32 WK_GFX_END = 0x002F0000u;       // the kit's GFX image ends before this
inline constexpr u32 WK_DIRECTIONS = 0x002026F0u;    // 16 direction words
inline constexpr u32 WK_SHAPE_HEIGHTS = 0x0020713Au; // a byte per block-shape code
inline constexpr u32 WK_SINE = 0x0020723Au;          // 1280 words, 1024 to a turn
inline constexpr u32 WK_SLOPE_T0 = 0x00205000u;      // a word per rotated shape code
inline constexpr u32 WK_SLOPE_T1 = 0x00205200u;      // shape records of three words
inline constexpr u32 WK_SLOPE_T2 = 0x00205400u;      // profile words
inline constexpr u32 WK_ANIM_AREA = 0x00206000u;     // animation tables without a pointer value

// One sprite piece of a frame.
struct wk_piece {
    s8 step_x = 0, step_x_mirror = 0;
    s16 step_y = 0;
    u8 cells = 0, tile_step = 0;
};
// One frame: the length of its art in words (the art bytes are a pattern of the kit's) and
// its pieces.
struct wk_frame {
    u16 art_words = 16;
    std::vector<wk_piece> pieces{wk_piece{}};
};
// An object type's descriptor.
struct wk_desc {
    u16 keep_x = 0x200, keep_y = 0x200;
    s16 proj_x = 0, proj_y = 0;
    s16 view_x = 0;
    u16 view_w = 0x180;
    s16 view_y = 0;
    u16 view_h = 0x120;
    std::vector<wk_frame> frames{wk_frame{}};
};
// A placed object (X, Y, Z 16.16).
struct wk_obj {
    u16 type = 0;
    s32 x = 0, y = 0, z = 0;
    u16 params[6] = {};
    u16 attr = 0;
    u8 reload = 0;
    s8 timer = 0;
    s16 frame_wanted = 0;
    u16 anim_pos = 0;
    s16 depth = -1;
    u8 extent_a = 0, extent_b = 0;
    s8 cls = 0;
};

// A fresh image: the program's initial data, the game's table of routines, the normal game's
// port answers, the game stack, a random_table seeded from seed, and the sine, shape-height,
// direction and slope tables (slope_table_ptrs set). The type table's address is WK_GFX.
void wk_reset(u32 seed = 1);

// Writes type code's descriptor (and its frame records and art) into the GFX image and its
// entry into the type table; the descriptor's console address.
u32 wk_type(u16 code, const wk_desc &desc);
// The console address of frame f's record of the descriptor at desc.
u32 wk_frame_record(u32 desc, u32 f);
// Writes an animation table where the pointer long ptr_cell points (or in the kit's area,
// setting the long, when it is 0); the table's address.
u32 wk_anim(u32 ptr_cell, const std::vector<u16> &words);
// Writes slot k (the act-start image's layout); its console address.
u32 wk_slot(u32 k, const wk_obj &o);
// Sets the height-map cell (cx, cy) to the height byte and the shape byte.
void wk_floor(u32 cx, u32 cy, u8 height, u8 shape);
// Sets or clears the draw-behind bit of map cell (cx, cy).
void wk_behind(u32 cx, u32 cy, int on);
// The camera's X and Y words, held there by the camera step's target (X non-zero) from now on.
void wk_camera(u16 x, u16 y);

// The kit's slope tables as host values, for references written in the tests.
struct wk_slope_tables {
    std::vector<s16> t0; // by rotated shape code
    std::vector<s16> t1; // three words a record
    std::vector<s16> t2; // profile words
};
const wk_slope_tables &wk_slopes(void);

// The GFX image's next free byte (descriptors and frames are placed from there on), and a move
// of it forward to addr, so that the next type's descriptor lies where a layout's pointer
// routine names it (an even address: the game's descriptors lie at even addresses); a move
// backwards is a kit fault.
u32 wk_gfx_next(void);
void wk_gfx_skip_to(u32 addr);
// The next free byte of the kit's animation area (tables written for a long that was 0).
u32 wk_anim_next(void);

// Writes the act as files under dir: LEV<zone>/MAP<zone><act>.BIN and INI<zone><act>.BIN (the
// height map, then the act-start image) and GFX<zone><act>.BIN (the kit's GFX image). 1 on
// success.
int wk_write_files(const std::string &dir, int zone = 1, char act = 'A');

// A console region hashed each frame.
struct wk_region {
    u32 addr, len;
};
// The object slots, the moving surfaces and the effect sprites.
std::vector<wk_region> wk_default_regions(void);
// Runs frames headless act frames, the pad forced to pad: the core's act frame (the frame step
// and its object pass), the world projection the object sprite building leaves in the slots
// it drew, and the vertical blank's transfer of the queued art. The hash of the regions after
// each frame.
std::vector<u64> wk_run(u32 frames, u16 pad = 0,
                        const std::vector<wk_region> &regions = wk_default_regions());

// --- The sprite table's depth order ---------------------------------------------------------
// A drawn record: its draw_ref and its depth word (+0) this frame.
struct wk_drawn {
    u16 ref;
    s16 depth;
};
// One sprite_table entry as read back.
struct wk_entry {
    u16 y;
    u8 size, link;
    u16 attr, x;
    bool operator==(const wk_entry &) const = default;
};
std::ostream &operator<<(std::ostream &o, const wk_entry &e);
// The entry at a console address, and entry i of sprite_table.
wk_entry wk_entry_read(u32 at);
wk_entry wk_entry_at(u32 i);

// A depth_list entry of this frame.
struct wk_depth_entry {
    u16 ref;
    s16 key;
};
// The console address of the record a draw_ref names (bits 15, 14, 0 pick the class).
u32 wk_ref_record(u16 ref);
// Writes the records' depth words, last frame's order into the current draw_order buffer
// (draw_order_ptr and draw_order_last; an empty order leaves draw_order_last at -1) and this
// frame's depth_list with its write cell.
void wk_records(const std::vector<wk_drawn> &records, const std::vector<u16> &previous,
                const std::vector<wk_depth_entry> &fresh);
// The draw_order in the console image now.
std::vector<u16> wk_draw_order(void);
// A slow reference of the sort and the merge, from the rules: the new order made from last
// frame's order and this frame's entries, depth(ref) read from records (a record not listed
// has depth -1).
std::vector<u16> ref_draw_order(const std::vector<wk_drawn> &records,
                                const std::vector<u16> &previous,
                                std::vector<wk_depth_entry> fresh);
// --- The hero: his tables, small maps, a pad script and moving surfaces -------------------
// Tables of the data file that the hero's update reads, in low work RAM.
inline constexpr u32 WK_PLR_PAD_DIRS = 0x00210000u; // 16 facings by direction bits
inline constexpr u32 WK_PLR_LAUNCH = 0x00210020u;   // 8 {X, Y} pairs
inline constexpr u32 WK_PLR_SINE = 0x00210040u;     // 1280 words, 1024 a turn, 0x7FFF high
inline constexpr u32 WK_PLR_ORIENT = 0x00210A40u;   // a split byte per shape
inline constexpr u32 WK_PLR_PUSH = 0x00210B40u;     // push records {X, Y, jump} by shape offset
inline constexpr u32 WK_PLR_PATHS = 0x00211000u;    // the path block

// The hero's tables as host values, for references in the tests.
struct wk_player_tables {
    std::vector<u16> pad_dirs; // by the pad's four direction bits
    std::vector<s16> launch;   // X, Y by eighth of the circle
    std::vector<u8> orient;    // non-zero: split along x + y = 31
    std::vector<s16> push;     // three words a record, at the shape-offset table's offsets
};
const wk_player_tables &wk_player_data(void);

// A fresh image (wk_reset) with the hero's tables, an empty map, and the hero set up for the
// act and placed as the act start does: X, Y and facing, fraction 0, his cell, Z the floor.
void wk_player(s16 x, s16 y, u16 facing = 0, u32 seed = 1);
// The hero's record fields by offset (PLAYER_REC_*), read and written as the game does.
u16 wk_pr16(u32 field);
s16 wk_prs16(u32 field);
u32 wk_pr32(u32 field);
s32 wk_prs32(u32 field);
void wk_pw16(u32 field, u32 v);
void wk_pw32(u32 field, u32 v);
// Fills the whole map with one cell word; and the cells of a rectangle.
void wk_map_fill(u16 word);
void wk_map_rect(u32 cx0, u32 cy0, u32 cx1, u32 cy1, u16 word);
// A course of 16 x 16 cells from (8, 8) on, walls (0) around it: flat at height byte 4 in
// columns 8 to 11, a ramp rising one height step (8 units) a cell in columns 12 to 15, a step
// of two height steps up to height 10 at column 16, a wall column at 18 open at row 12, a pit
// of height 1 in columns 20 and 21.
void wk_map_course(void);

// One frame of the pad (active low): pad_byte_prev gets the last frame's, pad_byte this one.
void wk_pad(u8 pad);
// Runs the hero's update once a frame over the script, the pad of each frame; the state
// hashed after every frame (the record and the whole map).
std::vector<u64> wk_player_run(const std::vector<u8> &pads);

// Writes move_surface record k with this frame's and last frame's position equal.
void wk_surface(u32 k, s16 x, s16 top, s16 y, s16 size_x, s16 size_y, u16 owner = 0);
// Moves record k: last frame's position := this frame's, then the new one.
void wk_surface_move(u32 k, s16 x, s16 top, s16 y);
// The hero's floor height over a cell word at (x, y) inside the cell, worked out from the
// rules on the kit's tables (a reference for the tests).
s16 wk_player_floor(u16 word, int x, int y);

// --- The hero's animation data and frame art ------------------------------------------------
// Packs art (an even number of words) greedily into the hero frame art's command bytes (runs of
// zeros, of one repeated pair, literal runs) and their data words; no end byte.
void wk_pack_art(const std::vector<u16> &art, std::vector<u8> &cmds, std::vector<u16> &data);

// Where wk_hero puts the hero's data: headers, scripts, facing tables, the frame table with
// its records and packed art, the art buffer (0x600 bytes, the shadow's work area after it)
// and the ring offsets of table 198.
inline constexpr u32 WK_HERO_HEADS = 0x00230000u;
inline constexpr u32 WK_HERO_SCRIPT = 0x00230100u;
inline constexpr u32 WK_HERO_DIRS = 0x00230200u;
inline constexpr u32 WK_HERO_FRAMES = 0x00231000u;
inline constexpr u32 WK_HERO_BUFFER = 0x00238000u;
inline constexpr u32 WK_HERO_RING_SHIFTS = 0x00239000u;
inline constexpr u32 WK_HERO_FRAME_COUNT = 12;

// The hero's data for the animation, the art transfer and the sprites: 21 headers over three
// looping scripts, facing tables at offsets 0 (mirrored halves), 22 (never mirrored, paced by
// the speed) and 44 (always mirrored) that keep every frame within 0 to 11, and 12 frames
// with pieces and packed art; the table-block longs (player_anim_heads, _script, _dirs,
// player_art_ptr), the art buffer's slot and cell and the ring offsets' long are set.
void wk_hero(void);
// Writes the hero's frame table at WK_HERO_FRAMES from each frame's art (the words its packed
// stream unpacks to) and pieces (wk_hero writes the kit's own through it).
void wk_hero_frames(const std::vector<std::vector<u16>> &art,
                    const std::vector<std::vector<wk_piece>> &pieces);
// Frame f's art (the words its packed stream unpacks to) and pieces.
std::vector<u16> wk_hero_art(u32 f);
std::vector<wk_piece> wk_hero_pieces(u32 f);

// --- Level rings --------------------------------------------------------------------------
// A ring's world position (integer parts).
struct wk_ring {
    s16 x, y, z;
};
// Writes column col's rings as records first, first + 1, ... in rising screen Y: the column's
// index byte, each record's depth key (X + Y) / 2 with the not-drawn bit set, screen Y
// (X + Y) / 2 - Z, shadow key - floor + 8 (the kit's floor under it), its map cell; the last
// record's Y and shadow words negated. The next free record number.
u32 wk_rings(u32 col, const std::vector<wk_ring> &rings, u32 first = 1);
// The projected column of world (x, y): the one whose rings are centred nearest X - Y + 4096.
inline u32 wk_ring_column(s16 x, s16 y) {
    return static_cast<u32>((x - y + 4096 + 16) >> 5);
}

// --- Following birds ----------------------------------------------------------------------
// Writes following bird i of the given kind at world (x, y, z) with attribute word attr (its
// tiles), depth -1 (not drawn yet); bird_count and bird_trail_offset grow to include it.
void wk_bird(u32 i, u8 kind, s16 x, s16 y, s16 z, u16 attr = 0x0100);

// --- Zone 1's first act: water, blocks, bridges and weather -------------------------------
// Sets map_layout to layout and, for 0x1A, lays the kit's art where the act loading puts it:
// the water strip (RGB dots) at SPE VRAM 0x30000, the bridge art at 0x32000 and the water
// blocks at 0x34280 (palette dots); the map floored everywhere (height byte 4). 0 for any
// other layout (nothing written).
int wk_layout(u16 layout);
// Places the hero at X, Y (dots; 16.16 with fraction 0), standing, his cell word set.
void wk_zone1_hero(s32 x, s32 y);
// The view's top-left dot on the planes (plane_scroll_x and _y).
void wk_view(s32 sx, s32 sy);
// One frame of the frame end's direct passes in their order (water, list 3, bridges,
// scenery 0, list 2, level effects, scenery 1) from command 2, the gouraud state reset for
// frame counter f; the list closed and copied to SPE VRAM as the blank does. The frame's
// command count (with the end).
u32 wk_zone1_frame(u32 f);
// Draws the list in SPE VRAM into fb (SPE_FB_PITCH x SPE_FB_ROWS dots, cleared first) with the
// sprite-chip rasteriser; the hash of the dots.
u64 wk_zone1_picture(std::vector<u16> &fb);

// --- The playable level -------------------------------------------------------------------
// A 24 x 24-cell act from cell (4, 4) to (27, 27), walls (no floor) around it: flat at height
// byte 4 but for a ramp along rows 25 to 27 (columns 19 to 16 rising one step a cell to
// height 8, a plateau at 15 and 14, then the drop back), an inner wall block at columns 12
// and 13 of rows 14 to 16, and a pit of height 1 at columns 8 and 9 of rows 25 to 27. Thirty
// rings in three diagonal columns of ten cells (X - Y = 0, 64 and 128, from cells (6, 6),
// (7, 5) and (8, 4)), a harmful draw-only object at cell (20, 16) on the third column's line,
// zone 5's patrolling enemy walking along row 8 from column 21 to 26 (off the route), the
// hero at cell (5, 5) facing down the first column; the camera following him; a
// knockback table and a lost-ring template for his hurt. The hero's animation data (wk_hero)
// and the object slots are set up as the act start leaves them.
inline constexpr u32 WK_PLAY_HAZARD_SLOT = 2;
inline constexpr u32 WK_PLAY_PATROL_SLOT = 3;
inline constexpr u32 WK_PLAY_RINGS = 30;
void wk_playable(u32 seed = 1);
// A waypoint of the level's route, in cells (the hero aims at the cell's centre).
struct wk_waypoint {
    s16 cx, cy;
};
// The route through the three ring columns, onto the hazard, along the ramp into the pit.
const std::vector<wk_waypoint> &wk_play_route(void);
// The pad (active low) that steers the hero at the current point of the route from where he
// is now: the directions towards the waypoint (within 6 units counts as reached), none at
// the end. index is advanced past reached waypoints.
u8 wk_play_pad(u32 *index);
// One act frame as the act loop runs it headless: the pad into the joypad byte, the core's
// game frame, the world projection the object sprite building leaves (as wk_run), the sprite
// chain into the sprite-chip list (both passes, closed, copied to SPE VRAM) and the vertical
// blank's transfer of the queued art. The number of commands in the list.
u32 wk_play_frame(u8 pad);

// --- Enemies: destruction, bird release, patrolling and steering --------------------------
// The kit's spawn templates for the freed birds (the long at 0x06089A00), the chaser's
// companions (0x060899FC) and the octopus's shot (0x06089A10).
inline constexpr u32 WK_BIRD_TEMPLATE = 0x00212100u;
inline constexpr u32 WK_COMPANION_TEMPLATE = 0x00212120u;
inline constexpr u32 WK_SHOT_TEMPLATE = 0x00212140u;
inline constexpr u32 WK_ENEMY_FRAMES = 17; // frames 0 to 64 in the wanted-frame word
// What the enemies read of the table block, set once after each wk_reset: both explosion
// types (44, 48) with their descriptors' longs and their animation tables (18 steps, the
// explosion ends at position 34), the three templates above, and the kit's sine and direction
// tables behind their longs when those are 0.
void wk_enemy_tables(void);
// The animation table the kit gives an enemy type: 34 steps, frames 0, 4, 8, 12 over
// positions 0 to 32 and 16, 20, 24, 28 over 34 to 66 (the turned half), then back to 0.
std::vector<u16> wk_enemy_anim(void);
// Places an enemy of type code type in slot k from o (its type set): wk_enemy_tables, the
// type's descriptor (WK_ENEMY_FRAMES frames of 16 words of art) and, for the kit's patrolling,
// hovering and simple enemies, wk_enemy_anim behind the type's animation long; the slot with
// its descriptor and first projection. The slot's address.
u32 wk_enemy(u16 type, u32 k, const wk_obj &o = {});
// Writes words at the random cursor plus offset (the cursor itself stays).
void wk_random_words(const std::vector<u16> &words, s32 offset = 0);

// --- The boss record ----------------------------------------------------------------------
// The boss words of level_work, integer positions (fractions 0).
struct wk_boss_fields {
    s16 x = 0, y = 0, z = 0;
    u16 flash = 0, stomped = 0;
    s16 hits = 8;
    u16 defeat = 0;
};
// Writes the boss record at the start of level_work and points cell 0x060A8080 at it; its
// console address.
u32 wk_boss(const wk_boss_fields &f);

// --- Gimmicks, goal and items ------------------------------------------------------------
inline constexpr u32 WK_TRANSFERS = 0x0021E000u;   // launcher_transfer records, 36 bytes apart
inline constexpr u32 WK_START_TABLE = 0x0021E400u; // the act's act_start_table
// A launcher_transfer record: the trigger and partner words as slot-table offsets, the hero's
// place after the hand-over, the camera's target and step limits.
struct wk_transfer_rec {
    u32 trigger = 0, partner = 0;
    s32 x = 0, z = 0, y = 0; // 16.16
    u16 screen_x = 0, screen_y = 0, depth = 0;
    s16 cell = 0;
    s16 target_x = 0, target_y = 0;
    u16 limit_x = 0, limit_y = 0;
};
// Writes transfer record i at WK_TRANSFERS + 36 i; its console address.
u32 wk_transfer(const wk_transfer_rec &r, u32 i = 0);
// The act scripts' per-frame hand-over for the record at record, before the object update:
// the player record and the record in their cells, then G_RideLauncher_TransferToPartner.
void wk_transfer_step(u32 record);
// A goal-ring section entry: X (0 = no further section), height (negative = mirrored), Y.
struct wk_section {
    s16 x, z, y;
};
// Writes the act's act_start_table at WK_START_TABLE with the given section entries (up to
// three) from +20, the rest zero, and points act_start_table_ptr at it.
void wk_start_table(const std::vector<wk_section> &sections);
// Gives the monitor in slot k the item number item.
void wk_item(u32 k, u16 item);
