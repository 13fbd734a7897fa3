// The game kit: the whole game's synthetic acts written as tools/mkgamedisc's act folder.
#include "tests/support/game_kit.h"

#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "game/program/program_restore.h"
#include "host/log.h"
#include "host/mem.h"
#include "game/records/obj_desc.h"
#include "game/records/obj_slot.h"
#include "tests/special/ss_goal_image.h"
#include "tests/special/ss_road_image.h"
#include "tests/support/gk_art.h"
#include "tests/support/gk_final.h"
#include "tests/support/gk_stage.h"
#include "tests/support/gk_zones.h"
#include "tests/support/ss_fixture.h"
#include "tests/support/world_kit.h"
#include "tests/support/zone_kit.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace fs = std::filesystem;

// The road in play order: the zones one after another (their acts 1, 2 and boss), then the
// final stage. The exits are where each act script arms its exit after the last ring.
const gk_act GK_ROAD[GK_ACTS] = {
    {1, 1, GK_GOALS, 2, 1300, 1076},
    {2, 1, GK_GOALS, 3, 3700, 180},
    {3, 1, GK_BOSS, 0, 0, 0},
    {7, 2, GK_GOALS, 3, 2772, 2388},
    {6, 2, GK_GOALS, 3, 1940, 2004},
    {8, 2, GK_BOSS, 0, 0, 0},
    {15, 3, GK_GOALS, 2, 3956, 1524},
    {16, 3, GK_GOALS, 3, 3956, 564},
    {17, 3, GK_BOSS, 0, 0, 0},
    {9, 4, GK_GOALS, 3, 1972, 1236},
    {10, 4, GK_GOALS, 3, 3476, 2164},
    {11, 4, GK_BOSS, 0, 0, 0},
    {13, 5, GK_GOALS, 3, 1460, 1556},
    {12, 5, GK_GOALS, 2, 1684, 2740},
    {14, 5, GK_BOSS, 0, 0, 0},
    {4, 6, GK_GOALS, 3, 1908, 2132},
    {5, 6, GK_GOALS, 2, 2516, 1844},
    {18, 6, GK_BOSS, 0, 0, 0},
    {20, 7, GK_GOALS, 1, 0x0A94, 0x0634},
    {19, 7, GK_STATION, 0, 0, 0},
    {21, 7, GK_BOSS, 0, 0, 0},
    {22, 8, GK_FINAL, 0, 0, 0},
};

const gk_act *gk_act_of(u16 level) {
    for (const gk_act &a : GK_ROAD)
        if (a.level == level) return &a;
    return nullptr;
}

namespace {

// --- Where the kit puts what the disc carries ----------------------------------------------
constexpr u32 DATAFILE = 0x00200000u;
constexpr u32 DATA2 = 0x00208000u, DATA2_END = 0x0026B600u; // past the hero's art buffer
constexpr u32 LEVEL_RECORDS = 0x002040B0u, LEVEL_RECORD_SIZE = 42, LEVEL_RECORD_START = 32;
// The acts' start tables, in the second data image (the made data file's own lie under the
// kit's slope tables).
constexpr u32 START_TABLES = 0x0021F000u, START_TABLE_SIZE = 64;
// The program's common pointers (stored at every start of the program): the hero's packed
// art, his unpacked art buffer and the slope-push table lie where they name.
constexpr u32 HERO_ART = 0x002093E6u, HERO_BUFFER = 0x0026AF7Cu, SLOPE_PUSH = 0x00208000u;
constexpr u32 HERO_BUFFER_CELLS[2] = {0x060A80C0u, 0x060A80E4u};
// The table block the program file carries (the disc's start restores it from there), and the
// level pointer slots in it that the act's pointer routines store at every act start.
constexpr u32 TABLE_BLOCKS[3][2] = {
    {0x06087F50u, 0x06088384u}, {0x06088384u, 0x060896B8u}, {0x060898A0u, 0x0608AC00u}};
constexpr u32 LEVEL_PTRS_END = 0x0608A4C0u;
constexpr u32 PROGRAM_BASE = ZK_PROGRAM_BASE;
// Animation tables of the kit's types: obj_table_ptrs indexes.
constexpr u32 ANIM_RING = 69, ANIM_MEDAL = 63, ANIM_PARTNER = 16;
constexpr u32 TEMPLATE_DELIVERED = 9; // the bird a goal ring takes (sprobj_template_ptrs)
constexpr u8 FLOOR = 4;               // the acts' floor height byte (32 units)
constexpr u16 FLAT_JUMP = 0x5800;     // the flat floor's jump word
constexpr s32 FLOOR_Z = 32;
// The Clockyard boss's floor height byte: above every arena's height limit for a stomp (the
// first arena's 0x1EF the highest).
constexpr u8 CLOCKYARD_BOSS_FLOOR = 64;
constexpr u32 ARENA = 20;         // an act's square of floor, in cells
constexpr u32 ARENA_SPECIAL = 24; // level 1's, with its rings and medals

s32 centre(s32 cell) {
    return 32 * cell + 16;
}

void put_be16(std::vector<u8> &v, u32 w) {
    v.push_back(static_cast<u8>(w >> 8));
    v.push_back(static_cast<u8>(w));
}
void put_be32(std::vector<u8> &v, u32 w) {
    put_be16(v, w >> 16);
    put_be16(v, w);
}
std::vector<u8> image(u32 at, u32 n) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; i++) v[i] = mem_r8(at + i);
    return v;
}
std::vector<u8> read_file(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
int write_file(const fs::path &p, const std::vector<u8> &bytes, bool append = false) {
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return out ? 1 : 0;
}
// A patch record {big-endian offset, length, bytes}.
void patch_record(std::vector<u8> &p, u32 offset, const std::vector<u8> &bytes) {
    put_be32(p, offset);
    put_be32(p, static_cast<u32>(bytes.size()));
    p.insert(p.end(), bytes.begin(), bytes.end());
}

// Whether the program's initial data gives the byte at a (the disc's start puts that back,
// whatever the program file holds).
bool known_byte(u32 a) {
    for (u32 i = 0; i < xlat_c_given_count; i++)
        if (a >= xlat_c_given[i].addr && a < xlat_c_given[i].addr + xlat_c_given[i].len)
            return true;
    return false;
}
u32 known_long(u32 cell) {
    const u8 *b = init_data_bytes_at(cell, 4);
    return b ? static_cast<u32>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3] : 0;
}
bool in_level_ptrs(u32 a) {
    return a >= GT_level_ptr_table.addr && a < LEVEL_PTRS_END;
}

// --- The common world ----------------------------------------------------------------------
// Animation tables (the words of the kit's goal-level tests): the ring loops its first
// positions and completes from 8 to 24; a medal and the partner hold frame 0 (the partner's
// table is long enough for the positions its handler jumps to).
std::vector<u16> ring_anim(void) {
    std::vector<u16> t(16, 0);
    t[3] = 0x8000;
    t[4] = 6;
    return t;
}
std::vector<u16> still_anim(u32 words) {
    std::vector<u16> t(words, 0);
    t[words - 2] = 0x8000;
    t[words - 1] = 0;
    return t;
}

// An animation table whose long is the program's own (its place fixed in the data file) is
// copied there from where the kit put it, and the long set back; the places and lengths.
struct moved_table {
    u32 at, len;
};
std::vector<moved_table> s_moved;

void keep_known_long(u32 cell, u32 len) {
    const u32 known = known_long(cell), now = mem_r32(cell);
    if (known == 0 || now == known) return;
    std::vector<u8> t = image(now, len);
    mem_write(known, t.data(), len);
    mem_w32(cell, known);
    s_moved.push_back({known, len});
}

// The hero's packed frame art from where the kit put it to where the program's common pointer
// names it: the frame table's offsets are relative to the table, so the block moves whole.
void move_hero_art(void) {
    const u32 from = WK_HERO_FRAMES, to = HERO_ART;
    u32 len = WK_HERO_BUFFER - WK_HERO_FRAMES;
    while (len > 0 && mem_r8(from + len - 1) == 0) len--;
    len = (len + 3) & ~3u;
    if (to + len > WK_PLR_PAD_DIRS)
        v3d_fatal("game kit: the hero's art (%u bytes) passes the player's tables", len);
    std::vector<u8> b = image(from, len);
    mem_write(to, b.data(), len);
    mem_fill(from, 0, len);
}

// --- The kit's pictures ------------------------------------------------------------------
// Dot values of the acts' colours (palette below): the same in every bank of 16.
constexpr u8 DOT_OUTLINE = 1, DOT_WHITE = 2, DOT_RED = 3, DOT_YELLOW = 5, DOT_BLUE = 8;

// A picture of w x h dot values, drawn by shapes and outlined.
struct dots {
    u32 w, h;
    std::vector<u8> v;
    dots(u32 w_, u32 h_) : w(w_), h(h_), v(w_ * h_, 0) {}
    void put(s32 x, s32 y, u8 c) {
        if (x >= 0 && y >= 0 && x < static_cast<s32>(w) && y < static_cast<s32>(h))
            v[static_cast<u32>(y) * w + static_cast<u32>(x)] = c;
    }
    u8 at(s32 x, s32 y) const {
        if (x < 0 || y < 0 || x >= static_cast<s32>(w) || y >= static_cast<s32>(h)) return 0;
        return v[static_cast<u32>(y) * w + static_cast<u32>(x)];
    }
    // An ellipse about (cx, cy) with radii rx, ry.
    void oval(double cx, double cy, double rx, double ry, u8 c) {
        for (u32 y = 0; y < h; y++)
            for (u32 x = 0; x < w; x++) {
                const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
                if (dx * dx + dy * dy <= 1.0) put(static_cast<s32>(x), static_cast<s32>(y), c);
            }
    }
    void rect(s32 x0, s32 y0, s32 x1, s32 y1, u8 c) {
        for (s32 y = y0; y <= y1; y++)
            for (s32 x = x0; x <= x1; x++) put(x, y, c);
    }
    // Every clear dot next to a drawn one becomes the outline.
    void outline(void) {
        dots o = *this;
        for (s32 y = 0; y < static_cast<s32>(h); y++)
            for (s32 x = 0; x < static_cast<s32>(w); x++) {
                if (at(x, y)) continue;
                bool near = false;
                for (s32 dy = -1; dy <= 1; dy++)
                    for (s32 dx = -1; dx <= 1; dx++)
                        near |= at(x + dx, y + dy) != 0 && at(x + dx, y + dy) != DOT_OUTLINE;
                if (near) o.put(x, y, DOT_OUTLINE);
            }
        v = o.v;
    }
};

// The hero's frames, 24 x 40 dots (a 24 x 32 piece over a 24 x 8 one, his feet at his place;
// the frame's art transfer moves twice its length into the art image, which must stay below
// the HUD's digits): a blue figure, outlined, his head with a white eye and a yellow beak on
// the side he faces (the mirrored frames face the other way), a white belly, and red shoes
// whose stride is the frame's step in its group of three; a group's frames carry its number
// (one to four) as blue pips on the belly.
constexpr u32 HERO_W = 24, HERO_H = 40;
std::vector<u16> hero_frame_art(u32 f) {
    dots d(HERO_W, HERO_H);
    const s32 step = static_cast<s32>(f % 3) - 1, group = static_cast<s32>(f / 3);
    d.rect(5 + 3 * step, 33, 9 + 3 * step, 37, DOT_RED); // the shoes
    d.rect(14 - 3 * step, 33, 18 - 3 * step, 37, DOT_RED);
    d.oval(12, 24, 7, 9, DOT_BLUE);  // the body
    d.oval(12, 10, 8, 8, DOT_BLUE);  // the head
    d.oval(13, 25, 4, 6, DOT_WHITE); // the belly
    for (s32 k = 0; k <= group; k++) d.rect(12, 21 + 3 * k, 13, 22 + 3 * k, DOT_BLUE);
    d.rect(15, 6, 17, 9, DOT_WHITE); // the eye
    d.rect(16, 7, 17, 8, DOT_OUTLINE);
    for (s32 k = 0; k < 5; k++) d.rect(19 + k, 10 + k / 2, 19 + k, 13 - k / 2, DOT_YELLOW);
    d.outline();
    std::vector<u16> words;
    for (u32 i = 0; i + 1 < d.v.size(); i += 2)
        words.push_back(static_cast<u16>(d.v[i] << 8 | d.v[i + 1]));
    return words;
}
std::vector<wk_piece> hero_frame_pieces(void) {
    // Size codes: (width in cells - 1) << 2 | (height in cells - 1); the second piece steps
    // down from the first and takes the cells after its 12.
    return {wk_piece{-12, -12, -32, 0x0B, 0}, wk_piece{0, 0, 32, 0x08, 12}};
}
void legible_hero(void) {
    std::vector<std::vector<u16>> art;
    std::vector<std::vector<wk_piece>> pieces;
    for (u32 f = 0; f < WK_HERO_FRAME_COUNT; f++) {
        art.push_back(hero_frame_art(f));
        pieces.push_back(hero_frame_pieces());
    }
    mem_fill(WK_HERO_FRAMES, 0, WK_HERO_BUFFER - WK_HERO_FRAMES);
    wk_hero_frames(art, pieces);
}

// The kit's own object types and the boss arenas' parts, each an outlined shape in a colour of
// its own (tests/support/gk_art.cpp); the parts' pictures for the act's sprite art image, which
// the act start copies to the sprite tiles from SPE_ART (the final stage's from SPE_ART_FINAL).
constexpr u32 SPE_ART = 0x56C0, SPE_ART_FINAL = 0x20D40;
std::vector<gk_sprite_art> paint_types(bool final_stage) {
    return gk_art_paint(final_stage ? SPE_ART_FINAL : SPE_ART);
}

// The world every act shares, on a fresh image: the kit's playable hero with his data and
// tables, the enemies' explosions and templates, the animation tables of the kit's types; the
// tables the program's common pointers name put where they name them. Deterministic: every act
// starts from the same bytes, so the program file and the data images are one for all.
void common_world(void) {
    s_moved.clear();
    wk_playable(1);
    legible_hero();
    mem_fill(ZK_AREA, 0, ZK_AREA_END - ZK_AREA);
    wk_enemy_tables();
    // The animation tables of the kit's types (their longs the program's own or the kit's).
    wk_enemy(GK_ENEMY_TYPE, GK_ENEMY_SLOTS[0], {});
    for (u32 index : {ANIM_RING, ANIM_MEDAL, ANIM_PARTNER}) mem_w32(obj_table_ptr(index), 0);
    wk_anim(obj_table_ptr(ANIM_RING), ring_anim());
    wk_anim(obj_table_ptr(ANIM_MEDAL), still_anim(8));
    wk_anim(obj_table_ptr(ANIM_PARTNER), still_anim(100));
    mem_w32(gt_at(GT_sprobj_template_ptrs, TEMPLATE_DELIVERED), WK_BIRD_TEMPLATE);
    // The direction table (its long the program's own) holds the directions the bosses of
    // zones 3 and 4 chase by, which their pilot foresees.
    for (u16 i = 0; i < 16; i++)
        mem_w16(WK_DIRECTIONS + 2 * i, zk_chase_dir(static_cast<u16>(2 * i)));
    // The explosions' tables are the program's own longs.
    keep_known_long(obj_table_ptr(71), 40);
    keep_known_long(obj_table_ptr(72), 40);
    // The sine table's long is the program's own: the hero's table goes there.
    const u32 sine = known_long(GV_sine_table_ptr.addr);
    std::vector<u8> s = image(gv_rd(GV_sine_table_ptr), 2560);
    mem_write(sine, s.data(), 2560);
    gv_wr(GV_sine_table_ptr, sine);
    // The common pointers as every start of the program stores them, and the tables there.
    const u32 push = gv_rd(GV_slope_push_ptr);
    G_Level_CommonPtrs();
    std::vector<u8> p = image(push, 64);
    mem_write(gv_rd(GV_slope_push_ptr), p.data(), 64);
    // Off flat floor the hero jumps 5.5 a frame (57 units high), so that he comes down on the
    // zone-1 boss's claw, which rests 40 above its floor.
    mem_w16(gv_rd(GV_slope_push_ptr) + 4, FLAT_JUMP);
    move_hero_art();
    for (u32 c : HERO_BUFFER_CELLS) mem_w32(c, gv_rd(GV_player_art_buffer));
    if (gv_rd(GV_slope_push_ptr) != SLOPE_PUSH || gv_rd(GV_player_art_ptr) != HERO_ART ||
        gv_rd(GV_player_art_buffer) != HERO_BUFFER)
        v3d_fatal("game kit: the program's common pointers are not where the kit lays its tables");
    // No object, ring or floor of the playable level stays.
    for (u32 k = 0; k < OBJ_SLOT_COUNT; k++) wk_slot(k, wk_obj{});
    mem_fill(GT_ring_column_index.addr, 0, GT_ring_column_index.count);
    mem_fill(GT_ring_rec.addr, 0, GT_ring_rec.count * GT_ring_rec.size);
    wk_map_fill(0);
    gz_common_world();
    gk_art_birds();
}

// What the common world leaves, to tell an act's own changes from it.
struct world_snapshot {
    std::vector<u8> low;   // 0x00200000 .. 0x00270000
    std::vector<u8> block; // the three tables of the program file
};
world_snapshot snapshot(void) {
    world_snapshot w;
    w.low = image(DATAFILE, 0x00270000u - DATAFILE);
    for (const auto &t : TABLE_BLOCKS) {
        std::vector<u8> b = image(t[0], t[1] - t[0]);
        w.block.insert(w.block.end(), b.begin(), b.end());
    }
    return w;
}
u8 snap_block(const world_snapshot &w, u32 a) {
    u32 off = 0;
    for (const auto &t : TABLE_BLOCKS) {
        if (a >= t[0] && a < t[1]) return w.block[off + a - t[0]];
        off += t[1] - t[0];
    }
    return 0;
}

// --- An act ---------------------------------------------------------------------------------
struct act_plan {
    const gk_act *act;
    u32 layout;    // layout number 1..22
    int file_zone; // the files' zone digit
    char letter;   // the files' act letter
    // The start table: section starts, the marker (the goal ring) and its places.
    s16 start[3][3]; // X, Y, facing
    s16 marker[3][3];
    s16 marker_slot;                        // -1 none
    std::vector<u16> removed_6, removed_12; // slots emptied when restarting at a section
};

u32 layout_of(u16 level) {
    return mem_r8(GT_act_table.addr + level);
}

// The arena's origin (in cells) around the exit, inside the map.
u32 arena_size(const gk_act &a) {
    return a.level == GK_SPECIAL_LEVEL ? ARENA_SPECIAL : ARENA;
}
void arena_origin(const gk_act &a, s32 *cx, s32 *cy) {
    const s32 ex = a.exit_x / 32, ey = a.exit_y / 32, n = static_cast<s32>(arena_size(a));
    *cx = std::clamp(ex - 9, 2, 127 - n - 2);
    *cy = std::clamp(ey - 9, 2, 127 - n - 2);
}

void floor_rect(s32 x0, s32 y0, u32 w, u32 h) {
    wk_map_rect(static_cast<u32>(x0), static_cast<u32>(y0), static_cast<u32>(x0) + w - 1,
                static_cast<u32>(y0) + h - 1, static_cast<u16>(FLOOR << 8));
}

wk_obj object_at(u16 type, s32 x, s32 y, s32 z) {
    wk_obj o;
    o.type = type;
    o.x = x << 16;
    o.y = y << 16;
    o.z = z << 16;
    return o;
}

// A type of frames one-piece 16 x 16 sprites, its frames' art from the kit's pattern.
void plain_type(u16 type, u32 frames) {
    wk_desc d;
    d.frames.assign(frames, wk_frame{16, {wk_piece{-8, -8, -16, 0x05, 4}}});
    wk_type(type, d);
}

// The five enemies of the first section, each carrying a bird of its own kind.
void place_enemies(s32 ox, s32 oy) {
    const s32 at[GK_ENEMIES][2] = {{13, 4}, {16, 4}, {16, 7}, {19, 7}, {19, 10}};
    for (u32 i = 0; i < GK_ENEMIES; i++) {
        wk_obj e = object_at(GK_ENEMY_TYPE, centre(ox + at[i][0]), centre(oy + at[i][1]), FLOOR_Z);
        e.attr = 0x0A00;
        e.reload = 3;
        e.extent_a = 8;
        e.extent_b = 20;
        e.cls = static_cast<s8>(1 + i % 4);
        wk_enemy(GK_ENEMY_TYPE, GK_ENEMY_SLOTS[i], e);
    }
}

// Rings along a diagonal of cells from (cx, cy), n of them, from record first on.
u32 ring_line(s32 cx, s32 cy, u32 n, u32 first) {
    std::vector<wk_ring> rings;
    for (u32 j = 0; j < n; j++)
        rings.push_back({static_cast<s16>(centre(cx + static_cast<s32>(j))),
                         static_cast<s16>(centre(cy + static_cast<s32>(j))),
                         static_cast<s16>(FLOOR_Z)});
    return wk_rings(wk_ring_column(rings[0].x, rings[0].y), rings, first);
}

// Level 1's extras: ten medals along row 1 and a harmful post at its end (off the road of the
// whole game, on the road of a game lost), four lines of rings down the arena and the partner
// below them.
void place_special(s32 ox, s32 oy) {
    u32 next = 1;
    for (s32 c = 0; c < 4; c++)
        next = ring_line(ox + 2 + 2 * c, oy + 3, GK_SPECIAL_RINGS / 4, next);
    plain_type(GK_PARTNER_TYPE, 4);
    wk_obj p = object_at(GK_PARTNER_TYPE, centre(ox + 3), centre(oy + 18), FLOOR_Z);
    p.attr = 0x0400;
    wk_slot(GK_PARTNER_SLOT, p);
    plain_type(GK_MEDAL_TYPE, 4);
    for (u32 i = 0; i < GK_MEDALS; i++) {
        const s32 cx = ox + 3 + static_cast<s32>(i), cy = oy + 1;
        wk_obj m = object_at(GK_MEDAL_TYPE, centre(cx), centre(cy), FLOOR_Z);
        m.attr = 0x0600;
        m.params[0] = static_cast<u16>((cy * 256 + cx * 2) & 0x7FFF);
        wk_slot(GK_MEDAL_SLOTS[i], m);
    }
    plain_type(GK_HAZARD_TYPE, 1);
    wk_obj h = object_at(GK_HAZARD_TYPE, centre(ox + 19), centre(oy + 1), FLOOR_Z);
    h.extent_a = 6;
    h.extent_b = 24;
    h.attr = 0x0200;
    wk_slot(GK_HAZARD_SLOT, h);
}

// An act with goal rings: the arena, the hero's start, rings, the enemies and the ring's three
// places (the first section's needs the five birds; the act scripts keep birds_delivered at
// five afterwards, as the act has no goal objects of its own, so the later rings take him
// without birds).
void goals_act(act_plan &plan) {
    const gk_act &a = *plan.act;
    s32 ox = 0, oy = 0;
    arena_origin(a, &ox, &oy);
    floor_rect(ox, oy, arena_size(a), arena_size(a));
    for (u32 s = 0; s < 3; s++) {
        plan.start[s][0] = static_cast<s16>(centre(ox + 2));
        plan.start[s][1] = static_cast<s16>(centre(oy + 2));
        plan.start[s][2] = 0x0700;
    }
    if (a.level == GK_SPECIAL_LEVEL)
        place_special(ox, oy);
    else
        ring_line(ox + 3, oy + 3, GK_START_RINGS, 1);
    place_enemies(ox, oy);
    plain_type(GK_RING_TYPE, 8);
    const s32 rings[3][2] = {{10, 15}, {4, 14}, {16, 16}};
    for (u32 s = 0; s < 3; s++) {
        plan.marker[s][0] = static_cast<s16>(32 * (ox + rings[s][0]));
        plan.marker[s][1] = 40;
        plan.marker[s][2] = static_cast<s16>(centre(oy + rings[s][1]));
    }
    wk_obj r = object_at(GK_RING_TYPE, plan.marker[0][0], plan.marker[0][2], 40);
    r.params[1] = 40;
    r.params[2] = 48;
    r.attr = 0x0300;
    wk_slot(GK_RING_SLOT, r);
    plan.marker_slot = static_cast<s16>(GK_RING_SLOT * OBJ_SLOT_SIZE);
    for (u32 k : GK_ENEMY_SLOTS) {
        plan.removed_6.push_back(static_cast<u16>(k * OBJ_SLOT_SIZE));
        plan.removed_12.push_back(static_cast<u16>(k * OBJ_SLOT_SIZE));
    }
}

// Clockyard act 2: the launch station's box on a floor around it.
void station_act(act_plan &plan) {
    const s32 cx = 0x820 / 32, cy = 0x624 / 32;
    floor_rect(cx - 10, cy - 10, ARENA, ARENA);
    ring_line(cx - 8, cy - 8, GK_START_RINGS, 1);
    for (auto &s : plan.start) {
        s[0] = static_cast<s16>(centre(cx - 9));
        s[1] = static_cast<s16>(centre(cy - 9));
        s[2] = 0x0700;
    }
    plan.marker_slot = -1;
}

void start_at(act_plan &plan, s16 x, s16 y) {
    for (auto &s : plan.start) {
        s[0] = x;
        s[1] = y;
        s[2] = 0x0700;
    }
    plan.marker_slot = -1;
}

// The kit's boss arenas, on the common world.
void boss_act(act_plan &plan) {
    const u16 level = plan.act->level;
    switch (level) {
    case 3:
        zk_boss_arena(3, 15);
        zk_boss_words({0, 1, 60, 2, 3, 4, -1, 10});
        start_at(plan, 1000, 1000);
        break;
    case 8:
        zk_boss_arena(8, 37);
        zk_boss_pairs({{24, 20}, {8, 60}, {0, 100}, {4, 100}, {-1, 8}});
        start_at(plan, ZK_BOSS_BODY_X, ZK_BOSS_BODY_Y - 200);
        break;
    case 17:
    case 11:
        zk_boss_arena34(level, level == 11 ? 19 : 12);
        gv_wr(GV_direction_table_ptr,
              WK_DIRECTIONS); // the same directions, where the disc has them
        start_at(plan, 1600, 2150);
        break;
    case 14: {
        zk_ed_boss_disc_image(false);
        // The body drawn: frames of one piece for the positions its hits show.
        wk_desc body;
        body.frames.assign(8, wk_frame{16, {wk_piece{-8, -8, -16, 0x05, 4}}});
        mem_w32(gt_at(GT_obj_slot, 0) + OBJ_SLOT_DESC, wk_type(0, body));
        start_at(plan, 2250, 2250);
        break;
    }
    case ZK_CW_BOSS:
        zk_cw_boss_arena(2);
        start_at(plan, 3400, 640);
        break;
    case ZK_CLOCKYARD_BOSS:
        zk_cyb_arena(CLOCKYARD_BOSS_FLOOR);
        start_at(plan, 0x0500, 0x0500);
        break;
    default: break;
    }
}

// The zone's tables, as the zone kits write them, with the entries of its act's own things
// (gk_zones.h).
void quiet_tables(const gk_act &a) {
    gz_zone_tables(a.zone);
}

// The start table of the act, as the act start reads it.
std::vector<u8> start_table(const act_plan &p) {
    std::vector<u8> t;
    for (const auto &s : p.start)
        for (s16 w : s) put_be16(t, static_cast<u16>(w));
    put_be16(t, static_cast<u16>(p.marker_slot));
    for (const auto &m : p.marker)
        for (s16 w : m) put_be16(t, static_cast<u16>(w));
    std::vector<u8> list12, list6;
    for (u16 w : p.removed_12) put_be16(list12, w);
    put_be16(list12, 0xFFFF);
    for (u16 w : p.removed_6) put_be16(list6, w);
    put_be16(list6, 0xFFFF);
    put_be16(t, static_cast<u16>(list12.size()));
    t.insert(t.end(), list12.begin(), list12.end());
    t.insert(t.end(), list6.begin(), list6.end());
    if (t.size() > START_TABLE_SIZE) v3d_fatal("game kit: a start table passes its room");
    t.resize(START_TABLE_SIZE, 0);
    return t;
}

// The zones' own table longs: [from, to) and the kits' zones whose act scripts read them (a
// boss arena of the kit lays the scripts' longs of zones 1 and 2 whatever its zone).
struct zone_longs {
    u32 from, to;
    u8 zone_lo, zone_hi;
};
constexpr zone_longs ZONE_LONGS[] = {
    {0x060898DCu, 0x06089934u, 2, 2}, // ashenkeep_ptrs
    {0x06089934u, 0x06089968u, 3, 3}, // bumperdome_ptrs
    {0x06089968u, 0x060899E4u, 5, 7}, // zone5_table_ptrs: the zones 5 to 7 carry one set
                                      // (as the zone kit lays their tables in one range)
    {0x06089A40u, 0x06089A60u, 1, 1}, // fernhollow_ptrs
    {0x06089A60u, 0x06089AD4u, 4, 4}, // frostreach_ptrs
    {0x06089AD8u, 0x06089B00u, 5, 7}, // zone6_table_ptrs
    {0x06089B00u, 0x06089B10u, 5, 7}, // zone7_table_ptrs
};
bool other_zones(u32 a, u8 zone) {
    for (const zone_longs &z : ZONE_LONGS)
        if (a >= z.from && a < z.to) return zone < z.zone_lo || zone > z.zone_hi;
    return false;
}

// The act's long cells that differ from the common world (outside the level pointer slots,
// which the act start stores itself, and the other zones' tables): what its disc copy must
// carry.
std::vector<u32> act_longs(const world_snapshot &w, u8 zone) {
    std::vector<u32> cells;
    for (const auto &t : TABLE_BLOCKS)
        for (u32 a = t[0]; a < t[1]; a += 4) {
            if (in_level_ptrs(a) || other_zones(a, zone)) continue;
            bool differs = false;
            for (u32 i = 0; i < 4; i++) differs |= mem_r8(a + i) != snap_block(w, a + i);
            if (differs) cells.push_back(a);
        }
    return cells;
}

// The explosion the kit's enemies end in (its descriptor of frames frames at desc, its records
// and art after it) copied to where the act's pointer routine names it, as its type's.
void place_explosion(u32 desc, u32 frames, u32 target) {
    const u32 table = desc + OBJ_DESC_FRAMES;
    u32 end = table + 4 * frames;
    for (u32 f = 0; f < frames; f++) {
        const u32 rec = table + mem_r32(table + 4 * f);
        const u32 art = rec + mem_r16(rec + OBJ_FRAME_ART_OFFSET);
        end = std::max(end, art + 2u * mem_r16(rec + OBJ_FRAME_ART_WORDS));
    }
    if (target < wk_gfx_next() || (target & 1))
        v3d_fatal("game kit: the explosion at 0x%08X would lie over the act's art", target);
    wk_gfx_skip_to(target);
    const std::vector<u8> b = image(desc, end - desc);
    mem_write(target, b.data(), end - desc);
    wk_gfx_skip_to((target + (end - desc) + 3) & ~1u);
    mem_w32(WK_GFX + 48, target);
}

// An act's 2048 colours (red, green, blue bytes): every bank of 16 the same plain colours, so
// that a dot value means one colour whatever the bank (tools/mkgamedisc's HUD art and the
// kit's pictures draw with these): 0 black, 1 the outline, 2 white, then red, orange, yellow,
// green, cyan, blue, purple, pink, brown, grey, dark grey, light green and light blue.
constexpr u8 ACT_COLOURS[16][3] = {
    {0, 0, 0},       {16, 16, 24},   {240, 240, 240}, {220, 40, 40},
    {240, 140, 30},  {250, 220, 40}, {50, 180, 60},   {40, 200, 210},
    {40, 90, 220},   {140, 60, 200}, {240, 120, 180}, {130, 80, 40},
    {150, 150, 150}, {80, 80, 90},   {150, 220, 120}, {140, 180, 240}};
constexpr u32 PALETTE_BYTES = 2048 * 3;
std::vector<u8> palette(void) {
    std::vector<u8> p;
    for (u32 i = 0; i < 2048; i++)
        for (u32 c = 0; c < 3; c++) p.push_back(ACT_COLOURS[i % 16][c]);
    return p;
}

// Where the layout's MAP file has its pieces beyond the height map and the start image (the
// cell counts, the sprite-chip art and the background chip's image), for its length.
struct map_pieces {
    u32 counts, spe_art, bge_image, palette; // palette: in the GFX file
    std::string gfx;
    u32 blocks; // in the GFX file: the upper block map, the lower, the block table
    std::vector<u8> upper, table, chars;   // the floor the kit draws (floor_picture)
    std::vector<gk_sprite_art> sprite_art; // pictures in the sprite art image (paint_types)
    u32 size() const { return std::max({counts + 4, spe_art + 0x11800u, bge_image + 0x60000u}); }
};

// --- The floor the background chip draws --------------------------------------------------
// The planes draw the act's block maps: blocks of 4 x 4 characters of 8 x 8 dots (8-bit dots),
// a block 32 dots square, 256 blocks a row. A floor cell (32 units square, at the acts' floor
// height) projects to a diamond 64 dots wide and 32 high; the diamonds of a flat floor repeat
// every two blocks across and one down, so two blocks draw every floor: diamonds outlined, in
// two greens by turns. A block is drawn where a floor cell lies under it.
constexpr u32 FLOOR_BLOCK_A = 1, FLOOR_BLOCK_B = 2; // the block numbers (block 0 is clear)
constexpr u32 BLOCK_MAP_BYTES = 0x10000, BLOCK_TABLE_AT = 0x20000;
// The planes' dot of a world point on the floor: the screen's (X - Y + 4096, (X + Y) / 2 - Z)
// before the camera (the planes' window follows the camera's place block by block), Z the
// floor's height.
constexpr s32 PLANE_LEAD_X = 4096;

// Dot (x, y) of the two-block floor picture (x 0 to 63, y 0 to 31).
u8 floor_dot(s32 x, s32 y) {
    const s32 a = 2 * y + x, b = 2 * y - x;
    const auto mod = [](s32 v) { return ((v % 64) + 64) % 64; };
    if (mod(a) < 2 || mod(b) < 2) return 1; // the outline
    const auto fdiv = [](s32 v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); };
    return ((fdiv(a) + fdiv(b)) & 1) ? 14 : 6; // light green, green
}

// Whether the height map has a floor or wall under the world point (x, y).
bool floored(s32 x, s32 y) {
    if (x < 0 || y < 0 || x >= 128 * 32 || y >= 128 * 32) return false;
    return mem_r16(GT_height_map.addr + static_cast<u32>(y / 32) * 256 +
                   static_cast<u32>(x / 32) * 2) != 0;
}

// The floor's height: that of most floored cells (a cell word's high byte in steps of 8 units).
s32 floor_height(void) {
    std::map<u32, u32> count;
    for (u32 c = 0; c < 128 * 128; c++) {
        const u16 w = mem_r16(GT_height_map.addr + 2 * c);
        if (w) count[w >> 8]++;
    }
    u32 best = FLOOR_Z / 8, most = 0;
    for (const auto &[h, n] : count)
        if (n > most) best = h, most = n;
    return static_cast<s32>(8 * best);
}

// Digits of 3 x 5 dots for the cells' numbers: rows top to bottom, bit 2 the left dot.
constexpr u8 SMALL_DIGITS[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
constexpr u32 FLOOR_SECOND_CELLS = 0x400; // the second plane's first character
constexpr u32 FLOOR_CHARS_MAX = 512, FLOOR_BLOCKS_MAX = 0x10000 / 32;

// The background chip's characters (64 bytes each from its VRAM's start) that a layout's
// background animation writes over every few frames (the act's background row: its first and
// second animations' places and lengths): the floor's characters keep out of them.
struct anim_cells {
    u32 code, at, bytes;
};
constexpr anim_cells ANIM_CELLS[] = {
    {0x2A, 0xC980, 1024}, {0x2B, 0xA740, 1024}, {0x3A, 0xE280, 1024}, {0x3B, 0xAF80, 1024},
    {0x3C, 0x5940, 1024}, {0x4A, 0xCF00, 2560}, {0x4B, 0xAD40, 2560}, {0x4C, 0x1040, 2304},
    {0x5A, 0xC980, 2560}, {0x5B, 0x6B80, 1024}, {0x6A, 0xDD40, 1024}, {0x6B, 0x15980, 1024},
    {0x6C, 0x0040, 128},  {0x7A, 0xE0C0, 1024}, {0x7A, 0xE7C0, 128},  {0x7B, 0xC9C0, 128}};
bool animated_cell(u32 code, u32 ch) {
    for (const anim_cells &a : ANIM_CELLS)
        if (a.code == code && 64 * ch + 64 > a.at && 64 * ch < a.at + a.bytes) return true;
    return false;
}

// The floor the planes draw for the act now in the console image: the upper block map, the
// block table and the characters, at the height of most of its cells. Every floored cell's
// diamond carries its number (its column and row in the height map, "12.34", in white) in its
// middle; blocks and characters that the numbers leave plain are the two floor blocks' own, the
// others are made per block, the nearest to the hero's start (sx, sy) first, as far as the table
// (at most table_room bytes) and the character room reach; past them a block stays plain.
struct floor_art {
    std::vector<u8> upper, table, chars;
};
floor_art floor_picture(s32 sx, s32 sy, u32 table_room, u32 code) {
    const s32 lead_y = -floor_height();
    const u32 blocks_max = std::min(FLOOR_BLOCKS_MAX, table_room / 32);
    // The numbers' dots by block (32 x 32 dots each, 0 none).
    std::map<std::pair<s32, s32>, std::vector<u8>> ink;
    const auto put_ink = [&ink](s32 x, s32 y) {
        if (x < 0 || y < 0) return;
        std::vector<u8> &b = ink[{x / 32, y / 32}];
        if (b.empty()) b.assign(32 * 32, 0);
        b[static_cast<u32>(y % 32) * 32 + static_cast<u32>(x % 32)] = DOT_WHITE;
    };
    for (s32 cy = 0; cy < 128; cy++)
        for (s32 cx = 0; cx < 128; cx++) {
            if (!floored(32 * cx + 16, 32 * cy + 16)) continue;
            const s32 x = 32 * cx + 16, y = 32 * cy + 16;
            const s32 mx = x - y + PLANE_LEAD_X, my = (x + y) / 2 + lead_y;
            char text[32]; // room for any two numbers, as the compiler's truncation check counts
            std::snprintf(text, sizeof text, "%d.%d", cx, cy);
            const s32 w = 4 * static_cast<s32>(std::strlen(text)) - 1;
            s32 pen = mx - w / 2;
            for (const char *t = text; *t; t++, pen += 4)
                for (s32 r = 0; r < 5; r++)
                    for (s32 c = 0; c < 3; c++) {
                        const bool on = *t == '.' ? (r == 4 && c == 1)
                                                  : (SMALL_DIGITS[*t - '0'][r] >> (2 - c)) & 1;
                        if (on) put_ink(pen + c, my - 2 + r);
                    }
        }
    floor_art f;
    f.upper.assign(BLOCK_MAP_BYTES, 0);
    f.table.assign(32 * (FLOOR_BLOCK_B + 1), 0);
    // Characters are taken in turn from 1 on, past those the act's animation writes.
    f.chars.assign(64, 0);
    const auto take_char = [&f, code](const std::vector<u8> &dots) {
        while (animated_cell(code, static_cast<u32>(f.chars.size() / 64)))
            f.chars.resize(f.chars.size() + 64, 0);
        f.chars.insert(f.chars.end(), dots.begin(), dots.end());
        return static_cast<u32>(f.chars.size() / 64 - 1);
    };
    u32 plain[2][16]; // the two floor blocks' characters
    for (u32 k = 0; k < 2; k++)
        for (u32 cell = 0; cell < 16; cell++) {
            std::vector<u8> dots(64);
            for (u32 py = 0; py < 8; py++)
                for (u32 px = 0; px < 8; px++)
                    dots[8 * py + px] = floor_dot(static_cast<s32>(32 * k + 8 * (cell % 4) + px),
                                                  static_cast<s32>(8 * (cell / 4) + py));
            const u32 ch = plain[k][cell] = take_char(dots),
                      at = 32 * (FLOOR_BLOCK_A + k) + 2 * cell;
            f.table[at] = static_cast<u8>(ch >> 8);
            f.table[at + 1] = static_cast<u8>(ch);
        }
    // The blocks a floor cell lies under, the nearest to the start's block first.
    const s32 start_bx = (sx - sy + PLANE_LEAD_X) / 32, start_by = ((sx + sy) / 2 + lead_y) / 32;
    std::vector<std::pair<s32, s32>> under;
    for (s32 by = 0; by < 128; by++)
        for (s32 bx = 0; bx < 256; bx++) {
            bool any = false;
            for (const auto &d : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {16, 16}}) {
                const s32 mx = 32 * bx + d.first - PLANE_LEAD_X, my = 32 * by + d.second - lead_y;
                // mx = X - Y, my = (X + Y) / 2.
                any |= floored((mx + 2 * my) / 2, (2 * my - mx) / 2);
            }
            if (any) under.push_back({bx, by});
        }
    const auto far = [&](const std::pair<s32, s32> &b) {
        const s32 dx = b.first - start_bx, dy = b.second - start_by;
        return dx * dx + 4 * dy * dy; // blocks half as wide on the floor as high
    };
    std::stable_sort(under.begin(), under.end(),
                     [&](const auto &a, const auto &b) { return far(a) < far(b); });
    std::map<std::vector<u8>, u32> chars_seen, blocks_seen;
    for (const auto &[bx, by] : under) {
        const u32 kind = (bx & 1) ? 1 : 0;
        u32 block = FLOOR_BLOCK_A + kind;
        // The block's characters with the numbers' dots over them.
        std::vector<u8> entry(32, 0);
        bool own = false;
        // A block is numbered while the table has room for it and the characters for all of
        // its cells.
        const auto block_ink = ink.find({bx, by});
        const bool numbered = block_ink != ink.end() && f.table.size() / 32 < blocks_max &&
                              f.chars.size() / 64 + 16 <= FLOOR_CHARS_MAX;
        for (u32 cell = 0; cell < 16; cell++) {
            u32 ch = plain[kind][cell];
            std::vector<u8> dots(f.chars.begin() + 64 * ch, f.chars.begin() + 64 * ch + 64);
            bool inked = false;
            if (numbered)
                for (u32 py = 0; py < 8; py++)
                    for (u32 px = 0; px < 8; px++) {
                        const u8 v =
                            block_ink->second[(8 * (cell / 4) + py) * 32 + 8 * (cell % 4) + px];
                        if (v) dots[8 * py + px] = v, inked = true;
                    }
            if (inked) {
                const auto seen = chars_seen.find(dots);
                if (seen != chars_seen.end()) {
                    ch = seen->second;
                } else {
                    ch = take_char(dots);
                    chars_seen[dots] = ch;
                }
                own = true;
            }
            entry[2 * cell] = static_cast<u8>(ch >> 8);
            entry[2 * cell + 1] = static_cast<u8>(ch);
        }
        if (own) {
            const auto seen = blocks_seen.find(entry);
            if (seen != blocks_seen.end()) {
                block = seen->second;
            } else if (f.table.size() / 32 < blocks_max) {
                block = static_cast<u32>(f.table.size() / 32);
                f.table.insert(f.table.end(), entry.begin(), entry.end());
                blocks_seen[entry] = block;
            }
        }
        const u32 at = 2 * static_cast<u32>(by * 256 + bx);
        f.upper[at] = static_cast<u8>(block >> 8);
        f.upper[at + 1] = static_cast<u8>(block);
    }
    return f;
}

// Builds level's act on a fresh common world and adds it to the folder.
int add_act(const std::string &dir, const gk_act &a, const world_snapshot &w,
            std::map<u16, std::vector<u8>> &starts, std::map<std::string, map_pieces> &maps) {
    common_world();
    act_plan plan{};
    plan.act = &a;
    plan.layout = layout_of(a.level);
    plan.file_zone = static_cast<int>((plan.layout - 1) / 3 + 1);
    plan.letter = static_cast<char>('A' + (plan.layout - 1) % 3);
    gv_wr(GV_level_index, a.level);
    gv_wr(GV_act_section, 0);
    gv_wr(GV_act_flags, 0);
    // The act's pointer routines name its pieces; the kit's explosions stay named while it is
    // built (its enemies are made against them).
    const u32 kit_a = gv_rd(GV_explosion_desc_a), kit_b = gv_rd(GV_explosion_desc_b);
    level_layout_ptrs(plan.layout);
    const u32 explosion_at = gv_rd(GV_explosion_desc_b);
    char gfx[48]; // room for any two numbers, as the compiler's truncation check counts
    std::snprintf(gfx, sizeof gfx, "LEV%d/GFX%d%c.BIN", plan.file_zone, plan.file_zone,
                  plan.letter);
    map_pieces pieces{mem_r32(0x060A80D8u) - WK_GFX,
                      mem_r32(0x060A80DCu) - WK_GFX,
                      mem_r32(0x060A8100u) - WK_GFX,
                      mem_r32(0x060A810Cu) - WK_GFX,
                      gfx,
                      mem_r32(0x060A80E0u) - WK_GFX,
                      {},
                      {},
                      {},
                      {}};
    gv_wr(GV_explosion_desc_a, kit_a);
    gv_wr(GV_explosion_desc_b, kit_b);
    // The zone's tables for its acts, with its own things' entries (the boss arenas of zones 1 to 4
    // lay their own over the same range, and their acts read none of the others; those of the later
    // zones first, so that the shared tables follow them as in the other acts).
    if (a.kind != GK_BOSS) quiet_tables(a);
    switch (a.kind) {
    case GK_GOALS:
        goals_act(plan);
        gz_lay(a);
        gz_lay_objects(a);
        break;
    case GK_STATION: station_act(plan); break;
    case GK_BOSS:
        boss_act(plan);
        if (a.zone >= 5)
            quiet_tables(a);
        else
            gz_shared_tables(a.zone);
        break;
    case GK_FINAL:
        // The final stage's arena with its floor at the boss's height, where the pad wins.
        zk_lastbout_road_image(false);
        start_at(plan, 2368, 1800);
        break;
    }
    // The pictures first: their dots lie near the records they serve, before the explosion.
    pieces.sprite_art = paint_types(a.kind == GK_FINAL);
    if (a.kind == GK_GOALS) place_explosion(kit_b, 8, explosion_at);
    floor_art floor =
        floor_picture(plan.start[0][0], plan.start[0][1],
                      pieces.palette > pieces.blocks + BLOCK_TABLE_AT
                          ? pieces.palette - pieces.blocks - BLOCK_TABLE_AT
                          : 0,
                      static_cast<u32>(plan.file_zone << 4 | (0xA + plan.letter - 'A')));
    pieces.upper = std::move(floor.upper);
    pieces.table = std::move(floor.table);
    pieces.chars = std::move(floor.chars);
    starts[a.level] = start_table(plan);
    char map[48];
    std::snprintf(map, sizeof map, "LEV%d/MAP%d%c.BIN", plan.file_zone, plan.file_zone,
                  plan.letter);
    maps[map] = pieces;
    const std::vector<u32> longs = act_longs(w, a.zone);
    if (std::getenv("BV_GAME_KIT_LOG")) {
        std::fprintf(stderr, "level %u layout %u: %zu longs:", a.level, plan.layout, longs.size());
        for (u32 c : longs) std::fprintf(stderr, " %08X=%08X", c, mem_r32(c));
        std::fprintf(stderr, "\n");
    }
    if (a.kind == GK_FINAL) return zk_lastbout_disc_add(dir, longs);
    return zk_disc_add(dir, {plan.file_zone, plan.letter, longs});
}

// The special stage's program image (gk_special_image) and the seven stages' files, every
// course the road's (gk_stage_course), its rings enough for its quotas when steered for.
int write_special(const std::string &dir) {
    for (const disc_fixture_file &f : ss_fixture::bonus_files(true)) {
        int n = 0;
        std::string bytes = f.bytes;
        if (std::sscanf(f.path.c_str(), "BONUS/COURSE%d.BIN", &n) == 1)
            bytes = gk_stage_course(n - 1);
        if (std::sscanf(f.path.c_str(), "BONUS/SDRDAT%d.BIN", &n) == 1)
            bytes = gk_stage_nodes() + ss_fixture::coded_bytes(ss_fixture::tag_nodes(n), 64);
        gk_stage_art_file(f.path, &bytes);
        const std::vector<u8> b(bytes.begin(), bytes.end());
        if (!write_file(fs::path(dir) / f.path, b)) return 0;
    }
    return write_file(fs::path(dir) / ss_fixture::disc_options{}.image_path, gk_special_image());
}

} // namespace

void gk_arena_origin(const gk_act &a, s32 *cx, s32 *cy) {
    arena_origin(a, cx, cy);
}

std::vector<u8> gk_special_image(void) {
    ss_fixture::disc_options o;
    o.screens = true;
    const std::string im = ss_fixture::image_file(o);
    std::vector<u8> out =
        ss_road_image::over(ss_goal_image::over(std::vector<u8>(im.begin(), im.end())));
    gk_stage_image_art(out);
    return out;
}

int gk_write_game(const std::string &dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    common_world();
    const world_snapshot w = snapshot();
    const std::vector<moved_table> moved = s_moved;
    std::map<u16, std::vector<u8>> starts;
    std::map<std::string, map_pieces> maps;
    for (const gk_act &a : GK_ROAD)
        if (!add_act(dir, a, w, starts, maps)) {
            v3d_log("game kit: level %u could not be written", a.level);
            return 0;
        }
    // The records the acts share keep out of every act's floor (its block maps and table, where
    // its layout's pointer routine names them) and colours, which go into the GFX files below.
    std::vector<zk_gfx_span> floors;
    for (const auto &[name, p] : maps) {
        floors.push_back({p.blocks, p.blocks + BLOCK_TABLE_AT + static_cast<u32>(p.table.size())});
        floors.push_back({p.palette, p.palette + PALETTE_BYTES});
    }
    if (!zk_disc_finish(dir, floors) || !write_special(dir)) return 0;
    // Each MAP file to its layout's length: no cells or art beyond the kit's (zeros); each GFX
    // file with a palette where its layout's pointer routine names it.
    for (const auto &[name, p] : maps) {
        std::vector<u8> m = read_file(fs::path(dir) / name);
        if (m.size() < p.size()) m.resize(p.size(), 0);
        for (const gk_sprite_art &s : p.sprite_art)
            std::copy(s.p.dots.begin(), s.p.dots.end(), m.begin() + p.spe_art + s.at);
        if (!write_file(fs::path(dir) / name, m)) return 0;
        std::vector<u8> g = read_file(fs::path(dir) / p.gfx);
        // The palette in place: over zeros only (the records the acts share keep out of it).
        if (g.size() < p.palette + PALETTE_BYTES) g.resize(p.palette + PALETTE_BYTES, 0);
        if (std::any_of(g.begin() + p.palette, g.begin() + p.palette + PALETTE_BYTES,
                        [](u8 b) { return b != 0; })) {
            v3d_log("game kit: %s's palette would lie over its records", p.gfx.c_str());
            return 0;
        }
        // The floor's block maps and table where the layout's pointer routine names them, when
        // they lie before the palette and over none of the act's own records (a boss arena's
        // records may reach into them: only the floor's non-zero bytes must find zeros).
        bool room = p.blocks + BLOCK_TABLE_AT + p.table.size() <= p.palette;
        const auto clear_under = [&g](u32 at, const std::vector<u8> &bytes) {
            for (size_t i = 0; i < bytes.size(); i++)
                if (bytes[i] && at + i < g.size() && g[at + i]) return false;
            return true;
        };
        room = room && clear_under(p.blocks, p.upper) &&
               clear_under(p.blocks + BLOCK_TABLE_AT, p.table);
        if (room) {
            for (size_t i = 0; i < p.upper.size(); i++)
                if (p.upper[i]) g[p.blocks + i] = p.upper[i];
            for (size_t i = 0; i < p.table.size(); i++)
                if (p.table[i]) g[p.blocks + BLOCK_TABLE_AT + i] = p.table[i];
            std::copy(p.chars.begin(), p.chars.end(), m.begin() + p.bge_image);
            // The second plane's characters from FLOOR_SECOND_CELLS on, which are clear: the
            // lower block map (zeros, or where it lies over the act's own records, their bytes)
            // draws nothing.
            m[p.counts] = static_cast<u8>(FLOOR_SECOND_CELLS >> 8);
            m[p.counts + 1] = static_cast<u8>(FLOOR_SECOND_CELLS);
            if (!write_file(fs::path(dir) / name, m)) return 0;
        } else {
            v3d_log("game kit: %s shows no floor (records to 0x%X, blocks 0x%X, palette 0x%X)",
                    p.gfx.c_str(), static_cast<u32>(g.size()), p.blocks, p.palette);
        }
        const std::vector<u8> pal = palette();
        std::copy(pal.begin(), pal.end(), g.begin() + p.palette);
        if (!write_file(fs::path(dir) / p.gfx, g)) return 0;
    }
    // The second data image whole: the common world's, with the acts' start tables.
    std::vector<u8> data2(w.low.begin() + (DATA2 - DATAFILE),
                          w.low.begin() + (DATA2_END - DATAFILE));
    for (const auto &[level, t] : starts)
        std::copy(t.begin(), t.end(),
                  data2.begin() + (START_TABLES - DATA2) + START_TABLE_SIZE * (level - 1));
    gk_art_birds_over(data2, DATA2);
    if (!write_file(fs::path(dir) / "DATA" / "DATA2.BIN", data2)) return 0;
    // The data file: the kit's tables at their places, the play order and each level record's
    // start table, before the zone acts' own records (which the maker applies after these).
    std::vector<u8> df;
    const auto piece = [&](u32 from, u32 to) {
        patch_record(
            df, from - DATAFILE,
            std::vector<u8>(w.low.begin() + (from - DATAFILE), w.low.begin() + (to - DATAFILE)));
    };
    piece(WK_DIRECTIONS, WK_DIRECTIONS + 32);
    piece(WK_SLOPE_T0, WK_SLOPE_T2 + 0x200);
    piece(WK_ANIM_AREA, wk_anim_next());
    piece(WK_SHAPE_HEIGHTS, WK_SINE + 2560);
    for (const moved_table &m : moved) piece(m.at, m.at + m.len);
    std::vector<u8> order;
    for (const gk_act &a : GK_ROAD) put_be16(order, a.level);
    patch_record(df, 0x188, order);
    for (const auto &[level, t] : starts) {
        std::vector<u8> v;
        put_be32(v, START_TABLES + START_TABLE_SIZE * (level - 1));
        patch_record(
            df, LEVEL_RECORDS - DATAFILE + LEVEL_RECORD_SIZE * (level - 1u) + LEVEL_RECORD_START,
            v);
    }
    const fs::path df_path = fs::path(dir) / "DATA" / "DATAFILE.BIN.PATCH";
    const std::vector<u8> zones = read_file(df_path);
    df.insert(df.end(), zones.begin(), zones.end());
    if (!write_file(df_path, df)) return 0;
    // The program file: the common world's longs (the table block outside the level pointer
    // slots and the program's known data), then the acts' own (the maker applies in order).
    std::vector<u8> prog;
    for (const auto &t : TABLE_BLOCKS)
        for (u32 a = t[0]; a < t[1]; a++) {
            if (in_level_ptrs(a) || known_byte(a)) continue;
            const u8 v = snap_block(w, a);
            if (v == 0) continue;
            u32 end = a;
            while (end < t[1] && !in_level_ptrs(end) && !known_byte(end) && snap_block(w, end) != 0)
                end++;
            std::vector<u8> bytes;
            for (u32 b = a; b < end; b++) bytes.push_back(snap_block(w, b));
            patch_record(prog, a - PROGRAM_BASE, bytes);
            a = end;
        }
    const fs::path prog_path = fs::path(dir) / ZK_PROGRAM_FILE;
    const std::vector<u8> acts = read_file(prog_path);
    prog.insert(prog.end(), acts.begin(), acts.end());
    return write_file(prog_path, prog);
}

// --- The pilot --------------------------------------------------------------------------------
#include "host/input.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"

namespace {

constexpr u32 HANDOFF = 0x002FF000u;
// The pad byte's bits (active low) as the act scripts and the kits' pilots give them.
constexpr u8 JOY_UP = 0x01, JOY_DOWN = 0x02, JOY_LEFT = 0x04, JOY_RIGHT = 0x08, JOY_JUMP = 0x20;
// An enemy's box touches the hero from 44 across the screen: he jumps from further out and
// comes down on it.
constexpr s32 DEAD_ZONE = 3, JUMP_REACH = 56, RING_REACH = 6, WAYPOINT_REACH = 12;
// The title's two presses of Start (the title, then the menu's front box), as the flow tests
// press them.
constexpr u32 TITLE_PRESSES[2][2] = {{1000, 1010}, {1200, 1210}};
// Ticks of the act clock before a late boss's fight is played: the clock stands while the act
// is being set up.
constexpr u32 CLOCK_TICKS = 2;

// The console pad word of a pad byte (active low).
u16 pad_word(u8 b) {
    u16 w = 0;
    if (!(b & JOY_UP)) w |= PAD_UP;
    if (!(b & JOY_DOWN)) w |= PAD_DOWN;
    if (!(b & JOY_LEFT)) w |= PAD_LEFT;
    if (!(b & JOY_RIGHT)) w |= PAD_RIGHT;
    if (!(b & 0x10)) w |= PAD_B;
    if (!(b & JOY_JUMP)) w |= PAD_A;
    if (!(b & 0x80)) w |= PAD_START;
    return w;
}

s32 hero_x(void) {
    return mem_rs16(GT_player_rec.addr + PLAYER_REC_X);
}
s32 hero_y(void) {
    return mem_rs16(GT_player_rec.addr + PLAYER_REC_Y);
}

// The directions toward (x, y), none within the dead zone on an axis.
u8 toward(s32 x, s32 y) {
    const s32 dx = x - hero_x(), dy = y - hero_y();
    u8 pad = 0xFF;
    if (dx > DEAD_ZONE) pad &= ~JOY_RIGHT;
    if (dx < -DEAD_ZONE) pad &= ~JOY_LEFT;
    if (dy > DEAD_ZONE) pad &= ~JOY_DOWN;
    if (dy < -DEAD_ZONE) pad &= ~JOY_UP;
    return pad;
}
bool near(s32 x, s32 y, s32 reach) {
    return std::abs(x - hero_x()) <= reach && std::abs(y - hero_y()) <= reach;
}
// Toward (x, y), jumping once within reach on the ground (the button let go between presses).
u8 chase(gk_pilot &p, s32 x, s32 y, s32 reach) {
    u8 pad = toward(x, y);
    if (near(x, y, reach) && !p.jump_held && mem_r16(GT_player_rec.addr + PLAYER_REC_ACTION) == 0 &&
        mem_r16(GT_player_rec.addr + PLAYER_REC_GROUND) != 0) {
        pad &= static_cast<u8>(~JOY_JUMP);
        p.jump_held = true;
    } else {
        p.jump_held = false;
    }
    return pad;
}

u32 slot(u32 k) {
    return gt_at(GT_obj_slot, k);
}
bool alive(u32 k, u16 type) {
    const u32 s = slot(k);
    return mem_r16(s + OBJ_SLOT_TYPE) == type && mem_r16(s + OBJ_SLOT_X) != 0 &&
           mem_r16(s + OBJ_SLOT_SCREEN_X) != 0;
}

// The nearest live enemy of the kit's; -1 for none.
s32 nearest_enemy(void) {
    s32 best = -1, dist = 0;
    for (u32 k : GK_ENEMY_SLOTS) {
        if (!alive(k, GK_ENEMY_TYPE)) continue;
        const u32 s = slot(k);
        const s32 d = std::abs(mem_rs16(s + OBJ_SLOT_X) - hero_x()) +
                      std::abs(mem_rs16(s + OBJ_SLOT_Y) - hero_y());
        if (best < 0 || d < dist) best = static_cast<s32>(k), dist = d;
    }
    return best;
}

// The nearest freed bird flying about; 0 for none.
u32 nearest_bird(void) {
    u32 best = 0;
    s32 dist = 0;
    for (u32 i = 0; i < GT_sprobj.count; i++) {
        const u32 s = gt_at(GT_sprobj, i);
        const u8 kind = mem_r8(s + SPROBJ_KIND);
        if (mem_r16(s + SPROBJ_X) == 0 || kind < 1 || kind > 4) continue;
        const s32 d = std::abs(mem_rs16(s + SPROBJ_X) - hero_x()) +
                      std::abs(mem_rs16(s + SPROBJ_Y) - hero_y());
        if (best == 0 || d < dist) best = s, dist = d;
    }
    return best;
}

// The route of an act's start before its enemies: in level 1 the medals along row 1 (the first
// time only) and the rings' four lines (each from its first ring to its last); elsewhere the
// line of rings from the start.
// A waypoint: a cell to reach, or (line) the last cell of a line of rings down the diagonal
// (rising X and Y alike) from the waypoint before it, followed within a few units of its
// middle, as a ring is taken only from near its cell's diagonal.
struct cell_point {
    s32 cx, cy;
    bool line = false;
    s32 carried = 0; // rows: stood on until carried this far down the line (zone 1's launcher)
};
std::vector<cell_point> start_route(const gk_act &a, bool medals) {
    s32 ox = 0, oy = 0;
    arena_origin(a, &ox, &oy);
    std::vector<cell_point> r;
    // Each line from a cell before its first ring on its diagonal, so that the hero runs along
    // it from its start.
    if (a.level != GK_SPECIAL_LEVEL) {
        r.push_back({ox + 2, oy + 2});
        // Zone 1's ride launcher on the line: down the line to it, then onto its catch place
        // until its hand-over puts him on its partner further down.
        for (const gz_thing *t : gz_things_of(a.level))
            if (t->kind == GZ_HANDOVER) {
                r.push_back({ox + t->cx, oy + t->cy, true});
                r.push_back({ox + t->cx, oy + t->cy, false, t->to_cy - t->cy});
            }
        r.push_back({ox + 2 + static_cast<s32>(GK_START_RINGS),
                     oy + 2 + static_cast<s32>(GK_START_RINGS), true});
        return r;
    }
    if (medals) {
        r.push_back({ox + 2, oy + 1});
        r.push_back({ox + 13, oy + 1});
    }
    const s32 n = static_cast<s32>(GK_SPECIAL_RINGS / 4);
    for (s32 c = 0; c < 4; c++) {
        r.push_back({ox + 1 + 2 * c, oy + 2});
        r.push_back({ox + 2 + 2 * c + n - 1, oy + 3 + n - 1, true});
    }
    return r;
}

// Down a diagonal line whose cells' centres satisfy X - Y = d, to its end at Y y1: both
// directions on it, one of them to come back onto it.
constexpr s32 LINE_SLACK = 4;
u8 along_line(s32 d, s32 y1) {
    const s32 off = (hero_x() - hero_y()) - d;
    u8 pad = 0xFF;
    if (off <= LINE_SLACK) pad &= ~JOY_RIGHT;
    if (off >= -LINE_SLACK) pad &= ~JOY_DOWN;
    if (hero_y() > y1 + DEAD_ZONE) pad = toward(hero_x(), y1);
    return pad;
}
bool route_reached(const cell_point &w) {
    if (w.carried) return hero_y() >= centre(w.cy + w.carried) - DEAD_ZONE;
    if (w.line) return hero_y() >= centre(w.cy) - DEAD_ZONE;
    return near(centre(w.cx), centre(w.cy), WAYPOINT_REACH);
}
u8 route_pad(const cell_point &w) {
    if (w.line) return along_line(32 * (w.cx - w.cy), centre(w.cy));
    return toward(centre(w.cx), centre(w.cy));
}

// The nearest live enemy within reach: jump, so as to be attacking when it is touched.
u8 guard(gk_pilot &p, u8 pad) {
    const s32 e = nearest_enemy();
    if (e < 0) return pad;
    const u32 s = slot(static_cast<u32>(e));
    if (!near(mem_rs16(s + OBJ_SLOT_X), mem_rs16(s + OBJ_SLOT_Y), JUMP_REACH + 8)) return pad;
    if (!p.jump_held && mem_r16(GT_player_rec.addr + PLAYER_REC_ACTION) == 0 &&
        mem_r16(GT_player_rec.addr + PLAYER_REC_GROUND) != 0) {
        p.jump_held = true;
        return static_cast<u8>(pad & ~JOY_JUMP);
    }
    p.jump_held = false;
    return pad;
}

// The lost game's road in level 1: the first time along row 1 through the medals into the
// hazard; after each restart along row 2 to below it (the medals, back in place, stay untaken).
u8 game_over_pad(gk_pilot &p, const gk_act &a) {
    s32 ox = 0, oy = 0;
    arena_origin(a, &ox, &oy);
    if (!p.medals_done) {
        if (p.waypoint == 0) {
            if (near(centre(ox + 2), centre(oy + 1), WAYPOINT_REACH)) p.waypoint = 1;
            return toward(centre(ox + 2), centre(oy + 1));
        }
        if (hero_x() >= centre(ox + 13)) p.medals_done = true;
        return toward(centre(ox + 19), centre(oy + 1));
    }
    if (hero_x() < centre(ox + 19) - DEAD_ZONE) return toward(centre(ox + 19), centre(oy + 2));
    return toward(centre(ox + 19), centre(oy + 1));
}

// An act with goal rings: the start's route, level 1's partner, the enemies, the birds, the
// ring, the exit.
u8 goals_pad(gk_pilot &p, const gk_act &a) {
    const s16 exit_state = mem_rs16(GT_act_exit.addr);
    if (exit_state > 0) return 0xFF;
    if (exit_state < 0)
        return toward(mem_rs16(gt_at(GT_act_exit, 1)) + 12, mem_rs16(gt_at(GT_act_exit, 2)) + 12);
    const u32 ring = slot(GK_RING_SLOT);
    const s16 held = mem_rs16(ring + 36);
    if (held > 0) return held == 1 ? static_cast<u8>(0xFF & ~JOY_JUMP) : 0xFF;
    // The start's route (level 1's only until its special stage has been played: the partner's
    // count then stays past 49 for the act). The lost game's road plays the stage once too (and
    // loses it), then loses its lives.
    const bool special_done = a.level == GK_SPECIAL_LEVEL && gv_rd(GV_partner_ring_count_a) > 49;
    if (a.level == GK_SPECIAL_LEVEL && p.road == GK_ROAD_GAME_OVER && p.stage.played > 0)
        return game_over_pad(p, a);
    if (gv_rd(GV_act_section) == 0 && !special_done) {
        // The medals are on the route of the life in which they have not been taken yet.
        const std::vector<cell_point> route = start_route(a, p.route_medals);
        while (p.waypoint < route.size() && route_reached(route[p.waypoint])) p.waypoint++;
        if (p.route_medals && p.waypoint >= 2) p.medals_done = true;
        if (p.waypoint < route.size()) return guard(p, route_pad(route[p.waypoint]));
        if (a.level == GK_SPECIAL_LEVEL && gv_rd(GV_ring_count) >= 50) {
            const u32 partner = slot(GK_PARTNER_SLOT);
            return toward(mem_rs16(partner + OBJ_SLOT_X), mem_rs16(partner + OBJ_SLOT_Y));
        }
    }
    // Every enemy first (the birds following him would be knocked out of the flock by one),
    // then the freed birds.
    const s32 e = nearest_enemy();
    if (e >= 0) {
        const u32 s = slot(static_cast<u32>(e));
        return chase(p, mem_rs16(s + OBJ_SLOT_X), mem_rs16(s + OBJ_SLOT_Y), JUMP_REACH);
    }
    if (gv_rd(GV_bird_count) < GK_ENEMIES)
        if (const u32 b = nearest_bird())
            return toward(mem_rs16(b + SPROBJ_X), mem_rs16(b + SPROBJ_Y));
    if (mem_r16(ring + OBJ_SLOT_SCREEN_X) == 0) return 0xFF;
    return chase(p, mem_rs16(ring + OBJ_SLOT_X) + 16, mem_rs16(ring + OBJ_SLOT_Y), RING_REACH);
}

} // namespace

u16 gk_pilot_pad(gk_pilot &p, u32 frame, std::vector<gk_poke> * /*pokes: none asked for*/) {
    for (const auto &t : TITLE_PRESSES)
        if (frame >= t[0] && frame < t[1]) return PAD_START;
    // The continue screen of the lost game: A takes it.
    if (gv_rd(GV_lives) < 0 && gv_rd(GV_continues) > 0 && mem_r32(GV_vblank_hold.addr) != 0) {
        if (++p.continue_frames > 60) return PAD_A;
        return 0;
    }
    p.continue_frames = 0;
    if (mem_equal(HANDOFF, "BonusLev", 8)) return gk_stage_pad(p.stage);
    gk_stage_between(p.stage, p.road == GK_ROAD_WHOLE ? GK_STAGE_EVERY_RING : GK_STAGE_FIRST_GROUP);
    if (mem_r32(GV_vblank_hold.addr) != 0) return 0;
    const u16 step = gv_rd(GV_progress_step), level = gv_rd(GV_level_index);
    const gk_act *a = gk_act_of(level);
    if (!a || gv_rd(GV_act_done) != 0 || gv_rd(GV_demo_mode) != 0) return 0;
    // The act's title card slides off while the act runs; the later bosses come for the hero
    // meanwhile, so their fights are played from the act clock's first ticks on, card or not.
    const bool late_boss = (a->kind == GK_BOSS && a->zone >= 4) || a->kind == GK_FINAL;
    const bool card = mem_r32(GV_title_card_timer.addr) != 0;
    if (card && !late_boss) return 0;
    const u16 time = gv_rd(GV_act_time);
    if (step != p.step || level != p.level || time < p.last_time) {
        p.step = step;
        p.level = level;
        p.waypoint = 0;
        p.act_frames = 0;
        p.route_medals = !p.medals_done;
        p.ticks = 0;
    }
    if (time != p.last_time) p.ticks++;
    p.last_time = time;
    if (late_boss && p.ticks < CLOCK_TICKS) return 0;
    p.act_frames++;
    switch (a->kind) {
    case GK_GOALS: return pad_word(goals_pad(p, *a));
    case GK_STATION: return pad_word(toward(0x820, 0x624));
    case GK_BOSS:
        // Every zone's boss by its pilot on the arena the act lays.
        switch (a->zone) {
        case 1:
        case 2: return pad_word(zk_boss_pilot());
        case 3:
        case 4: return pad_word(zk_boss_pilot34());
        case 5: return pad_word(zk_ed_boss_pilot());
        case 6: return pad_word(zk_cw_boss_pilot());
        default: return pad_word(zk_cyb_boss_pilot());
        }
    case GK_FINAL: return pad_word(gk_final_pad(p.act_frames == 1));
    }
    return 0;
}
