// The whole game's special stage on the made disc: its courses and the pilot's pad in the stage.
#include "tests/support/gk_stage.h"

#include "host/input.h"
#include "host/mem.h"
#include "special/ss_course.h"
#include "special/ss_model.h"
#include "special/ss_obj.h"
#include "special/ss_player.h"
#include "special/ss_registry.h"
#include "special/ss_vars.h"
#include "tests/special/ss_floor_image.h"
#include "tests/support/ss_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The course's item entries (20 bytes each, in key order; the stage's item stream format).
constexpr u32 ENTRY = 20, COURSE_BYTES = 28620;
constexpr s8 KIND_RING = 0, KIND_BOMB = 9, KIND_NONE = 10;
// The made tube: the circle the running runner keeps to about the course line (Y grows
// downward), on which the road is drawn and whose depth the floor profile gives, so that his
// shadow lies on the road under his feet.
constexpr double TUBE_RADIUS = SS_TUBE_RADIUS / 65536.0;
// The rings' middles: above the floor by more than the height of the ring's picture, so that
// the stage's ring shadow (drawn 13/16 of the floor's depth below the course line, 84 units at
// GK_STAGE_SIDE across) shows below each ring, and within the ring's reach (32) of the runner
// beside them (at 103 there). The bombs sit on the road.
constexpr s16 RING_Y = 76, BOMB_Y = 96;
// The made nodes' types: a straight node, and one that is a checkpoint.
constexpr s8 NODE_STRAIGHT = 1, NODE_CHECKPOINT = 39;
// Groups of rings: their count, the distance between two rings along the course and between
// two groups (room to cross from one side to the other), and where the two sections begin
// (after the partner's carry; after the first checkpoint).
constexpr u32 GROUP_RINGS = 25, RING_GAP = 12, GROUP_GAP = 420, BOMB_GAP = 48;
constexpr u32 SECTION_FROM[2] = {2900, 11800};
constexpr u32 NODE_LENGTH = ss_fixture::NODE_LENGTH;
constexpr u32 NODE_UNITS = NODE_LENGTH >> 16;
// Each section's rings lie before the place its checkpoint judges them (252 into its node).
constexpr u32 last_ring(u32 from, u32 rings) {
    return from + (rings - 1) / GROUP_RINGS * (GROUP_RINGS * RING_GAP + GROUP_GAP) +
           (rings - 1) % GROUP_RINGS * RING_GAP;
}
static_assert(last_ring(SECTION_FROM[0], GK_STAGE_RINGS_FIRST) <
                      GK_STAGE_CHECKPOINTS[0] * NODE_UNITS + 252 &&
                  last_ring(SECTION_FROM[1], GK_STAGE_RINGS_BETWEEN) <
                      GK_STAGE_CHECKPOINTS[1] * NODE_UNITS + 252,
              "each checkpoint judges the rings before it");

struct course_entry {
    u32 key;
    s8 kind;
    s16 x;
    u32 z;
};

void put_be16(std::string &s, u32 at, u16 v) {
    s[at] = static_cast<char>(v >> 8);
    s[at + 1] = static_cast<char>(v);
}
void put_be32(std::string &s, u32 at, u32 v) {
    put_be16(s, at, static_cast<u16>(v >> 16));
    put_be16(s, at + 2, static_cast<u16>(v));
}

// A section's groups from z on, the first on the side side: the rings and the bombs beside them.
void course_section(std::vector<course_entry> &out, u32 z, u32 rings, s32 side) {
    for (u32 g = 0; g * GROUP_RINGS < rings; g++, side = -side) {
        const u32 from = z + g * (GROUP_RINGS * RING_GAP + GROUP_GAP);
        const u32 n = std::min(GROUP_RINGS, rings - g * GROUP_RINGS);
        for (u32 i = 0; i < n; i++) {
            const u32 at = from + i * RING_GAP;
            out.push_back({ss_fixture::course_key_at(at), KIND_RING,
                           static_cast<s16>(side * GK_STAGE_SIDE), at});
        }
        for (u32 at = from; at < from + n * RING_GAP; at += BOMB_GAP)
            out.push_back({ss_fixture::course_key_at(at), KIND_BOMB,
                           static_cast<s16>(-side * GK_STAGE_SIDE), at});
    }
}

// --- The pilot --------------------------------------------------------------------------------
// How far ahead the pilot looks for rings, and how close to its target it holds the runner.
constexpr s32 LOOK_AHEAD = 900;
constexpr double DEAD_ZONE = 3.0;
// The sideways slowing the pad gives a running runner (18 << 10 a tick, 16.16) less the
// stage's decay: the pilot brakes when the runner would stop no nearer than its target.
constexpr double BRAKE = 0.25;

double stage_fixed(u32 addr) {
    return mem_rs32(addr) / 65536.0;
}
u32 stage_runner(void) {
    return mem_r32(SV_ss_player_data.addr);
}

struct stage_seen {
    double x, z;
};
// The live objects of the stage's pool whose routine is one of two (set-up or main).
std::vector<stage_seen> stage_objects(u32 init, u32 main) {
    std::vector<stage_seen> out;
    for (u32 k = 0; k < ST_ss_obj_pool.count; k++) {
        const u32 r = ST_ss_obj_pool.addr + ST_ss_obj_pool.size * k;
        const u32 routine = mem_r32(r + SS_OBJ_ROUTINE);
        if (routine != init && routine != main) continue;
        const u32 d = r + SS_OBJ_DATA;
        out.push_back({stage_fixed(d + 48), stage_fixed(d + 56)});
    }
    return out;
}

// The nearest ring ahead of the runner; false for none.
bool stage_ring_ahead(double z, stage_seen *out) {
    bool any = false;
    for (const stage_seen &r : stage_objects(SS_ADDR_Ss_ObjRingInit, SS_ADDR_Ss_ObjRing))
        if (r.z > z - 4 && r.z < z + LOOK_AHEAD && (!any || r.z < out->z)) {
            *out = r;
            any = true;
        }
    return any;
}

} // namespace

std::string gk_stage_course(int stage) {
    std::vector<course_entry> items;
    course_section(items, SECTION_FROM[0], GK_STAGE_RINGS_FIRST, 1);
    course_section(items, SECTION_FROM[1], GK_STAGE_RINGS_BETWEEN, -1);
    std::stable_sort(items.begin(), items.end(),
                     [](const course_entry &a, const course_entry &b) { return a.key < b.key; });
    std::string s(COURSE_BYTES, '\0');
    u32 at = 0;
    for (const course_entry &e : items) {
        put_be32(s, at, e.key);
        s[at + 4] = static_cast<char>(e.kind);
        put_be16(s, at + 6, static_cast<u16>(e.x));
        put_be16(s, at + 8, static_cast<u16>(e.kind == KIND_RING ? RING_Y : BOMB_Y));
        put_be16(s, at + 10, static_cast<u16>(e.z));
        at += ENTRY;
    }
    put_be32(s, at, 0xFFFFFFFFu); // the end entry: a key beyond every place
    s[at + 4] = KIND_NONE;
    // The rest tells the file apart.
    const std::string tail =
        ss_fixture::coded_bytes(ss_fixture::tag_course(stage + 1), COURSE_BYTES);
    for (u32 i = at + ENTRY; i < COURSE_BYTES; i++) s[i] = tail[i];
    return s;
}

std::vector<u16> gk_stage_ring(u32 f) {
    // The ring seen turning: as wide as the cosine of its turn (an eighth of a half turn a
    // frame), its band 2.5 dots thick, a line of dark dots round it.
    std::vector<u16> t(16 * 16, 0);
    const double pi = 3.14159265358979323846;
    const double rx = std::max(2.5, 7.0 * std::fabs(std::cos(f * pi / GK_STAGE_RING_FRAMES)));
    const double ry = 7.0;
    const auto inside = [&](int x, int y, double shrink) {
        const double dx = (x + 0.5 - 8) / (rx - shrink), dy = (y + 0.5 - 8) / (ry - shrink);
        return dx * dx + dy * dy <= 1.0;
    };
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            if (inside(x, y, 0) && !inside(x, y, 2.5)) t[16 * y + x] = GK_STAGE_RING_YELLOW;
    std::vector<u16> o = t;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            if (t[16 * y + x]) continue;
            bool near = false;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    const int xx = x + dx, yy = y + dy;
                    near |= xx >= 0 && yy >= 0 && xx < 16 && yy < 16 && t[16 * yy + xx] != 0;
                }
            if (near) o[16 * y + x] = GK_STAGE_RING_LINE;
        }
    return o;
}

std::vector<u16> gk_stage_bomb(void) {
    // A round grey bomb with a red rim, a light grey glint and an orange fuse at its top right.
    std::vector<u16> t(16 * 16, 0);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            const double dx = x + 0.5 - 8, dy = y + 0.5 - 9;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d <= 6.5) t[16 * y + x] = d > 5.0 ? GK_STAGE_BOMB_RIM : GK_STAGE_BOMB_BODY;
        }
    for (const auto &[x, y] : {std::pair{6, 5}, {5, 6}, {6, 6}})
        t[16 * y + x] = GK_STAGE_BOMB_GLINT;
    for (const auto &[x, y] : {std::pair{11, 2}, {12, 1}, {12, 2}, {13, 1}})
        t[16 * y + x] = GK_STAGE_BOMB_FUSE;
    return t;
}

std::vector<u16> gk_stage_sparkle(u32 f) {
    // A four-pointed star about (8, 8): its arms r dots long (2 at the first and last frames, 7
    // at frame 5), one dot wide, a 3 x 3 heart, the dots between arm and heart on the diagonals
    // from frame 2 to 8.
    std::vector<u16> t(16 * 16, 0);
    const int r = 2 + static_cast<int>(f <= 5 ? f : (5 - (static_cast<int>(f) - 5) * 5 / 6));
    for (int k = -r; k <= r; k++) {
        t[16 * 8 + 8 + k] = GK_STAGE_SPARKLE_WHITE;
        t[16 * (8 + k) + 8] = GK_STAGE_SPARKLE_WHITE;
    }
    for (int y = 7; y <= 9; y++)
        for (int x = 7; x <= 9; x++) t[16 * y + x] = GK_STAGE_SPARKLE_WHITE;
    if (f >= 2 && f <= 8)
        for (const auto &[dx, dy] : {std::pair{2, 2}, {-2, 2}, {2, -2}, {-2, -2}})
            t[16 * (8 + dy) + 8 + dx] = GK_STAGE_SPARKLE_WHITE;
    return t;
}

std::vector<u16> gk_stage_shadow(void) {
    // An ellipse 15 dots wide and 7 high about the picture's middle.
    std::vector<u16> t(16 * 16, 0);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            const double dx = (x + 0.5 - 8) / 7.5, dy = (y + 0.5 - 8) / 3.5;
            if (dx * dx + dy * dy <= 1.0) t[16 * y + x] = GK_STAGE_SHADOW_DARK;
        }
    return t;
}

std::string gk_stage_patterns(void) {
    std::string s(GK_STAGE_SHADOW_AT + 0x200 - GK_STAGE_PATTERNS_AT, '\0');
    const auto put = [&s](u32 at, const std::vector<u16> &t) {
        for (u32 i = 0; i < t.size(); i++) put_be16(s, at - GK_STAGE_PATTERNS_AT + 2 * i, t[i]);
    };
    put(GK_STAGE_BOMB_AT, gk_stage_bomb());
    for (u32 f = 0; f < GK_STAGE_RING_FRAMES; f++)
        put(GK_STAGE_RING_AT + 0x200 * f, gk_stage_ring(f));
    for (u32 f = 0; f < GK_STAGE_SPARKLE_FRAMES; f++)
        put(GK_STAGE_SPARKLE_AT + 0x200 * f, gk_stage_sparkle(f));
    put(GK_STAGE_SHADOW_AT, gk_stage_shadow());
    return s;
}

void gk_stage_image_art(std::vector<u8> &im) {
    constexpr u32 BASE = 0x06040000u, SOURCE = 0x06056CE8u;
    const auto put16 = [&im](u32 a, u16 v) {
        if (im.size() < a - BASE + 2) im.resize(a - BASE + 2, 0);
        im[a - BASE] = static_cast<u8>(v >> 8);
        im[a - BASE + 1] = static_cast<u8>(v);
    };
    const auto put32 = [&](u32 a, u32 v) {
        put16(a, static_cast<u16>(v >> 16));
        put16(a + 2, static_cast<u16>(v));
    };
    const auto get16 = [&im](u32 a) {
        return a - BASE + 2 <= im.size() ? static_cast<u16>(im[a - BASE] << 8 | im[a - BASE + 1])
                                         : u16{0};
    };
    put32(SV_ss_sprite_src.addr, SOURCE);
    put32(SV_ss_sprite_len.addr, 8 * GK_STAGE_BOMB_SPRITE);
    put16(ST_ss_sprite_bank_list.addr, 0xFFFF);
    const auto entry = [&](u32 n, u32 at) {
        const u32 e = SOURCE + 8 * (n - 1);
        const u16 tex = static_cast<u16>(at / 8);
        put16(e, tex);
        put16(e + 2, static_cast<u16>((16 / 8) << 8 | 16));
        put16(e + 4, 0);
        put16(e + 6, tex);
    };
    for (u32 f = 0; f < GK_STAGE_RING_FRAMES; f++) entry(1 + f, GK_STAGE_RING_AT + 0x200 * f);
    entry(GK_STAGE_BOMB_SPRITE, GK_STAGE_BOMB_AT);
    // A definition's frames (a table of offsets from the definition, then their parts): each
    // frame's first part in direct colours, its entry given by part(frame, entry number).
    const auto frames = [&](u32 def, auto part) {
        const u32 first = def + get16(def);
        for (u32 f = 0; def + 2 * f < first; f++) {
            const u32 at = def + get16(def + 2 * f);
            if (at < first || at + SS_PART_SIZE > BASE + im.size()) break;
            const u16 n = part(f, get16(at + SS_PART_SPRITE));
            put16(at + SS_PART_SPRITE, n);
            put16(at + SS_PART_PMOD, 0x00A8); // end codes off, 16-bit direct colour
        }
    };
    // Every bomb frame the bomb's entry; the sparkle's and the shadow's frames the entries their
    // parts name, each of its own picture.
    frames(ST_ss_bomb_sprite.addr, [](u32, u16) { return static_cast<u16>(GK_STAGE_BOMB_SPRITE); });
    frames(ST_ss_sparkle_sprite.addr, [&](u32 f, u16 n) {
        if (n >= 1 && n <= GK_STAGE_BOMB_SPRITE && f < GK_STAGE_SPARKLE_FRAMES)
            entry(n, GK_STAGE_SPARKLE_AT + 0x200 * f);
        return n;
    });
    frames(ST_ss_shadow_sprite.addr, [&](u32, u16 n) {
        if (n >= 1 && n <= GK_STAGE_BOMB_SPRITE) entry(n, GK_STAGE_SHADOW_AT);
        return n;
    });
    // The road: a grid of vertices (columns round the tube, rows along the node, which the
    // piece draws from the node's start with Z turned back), a quad between each four, no
    // winding test.
    constexpr s32 A = GK_STAGE_ROAD_DEGREES, E = GK_STAGE_ROAD_EDGE_DEGREES;
    const s32 degrees[] = {-A - E, -A, -A / 2, 0, A / 2, A, A + E};
    constexpr u32 COLS = sizeof degrees / sizeof degrees[0], ROWS = GK_STAGE_ROAD_ROWS;
    static_assert(COLS == GK_STAGE_ROAD_LANES + 3, "four lanes between two edges");
    const u32 m = GK_STAGE_ROAD_MODEL, verts = m + SS_MODEL_SIZE,
              polys = verts + SS_VERTEX_SIZE * COLS * (ROWS + 1),
              attrs = polys + SS_POLY_SIZE * (COLS - 1) * ROWS;
    for (u32 r = 0; r <= ROWS; r++)
        for (u32 c = 0; c < COLS; c++) {
            const double a = degrees[c] * 3.14159265358979323846 / 180;
            const u32 v = verts + SS_VERTEX_SIZE * (r * COLS + c);
            put32(v, static_cast<u32>(std::lround(TUBE_RADIUS * std::sin(a) * 65536)));
            put32(v + 4, static_cast<u32>(std::lround(TUBE_RADIUS * std::cos(a) * 65536)));
            put32(v + 8,
                  static_cast<u32>(-static_cast<s32>(static_cast<s64>(NODE_LENGTH) * r / ROWS)));
        }
    u32 n = 0;
    for (u32 r = 0; r < ROWS; r++)
        for (u32 c = 0; c + 1 < COLS; c++, n++) {
            const u32 p = polys + SS_POLY_SIZE * n, a = attrs + SS_ATTR_SIZE * n;
            const u32 corner[4] = {r * COLS + c, (r + 1) * COLS + c, (r + 1) * COLS + c + 1,
                                   r * COLS + c + 1};
            for (u32 k = 0; k < 4; k++) put16(p + 2 * k, static_cast<u16>(8 * corner[k]));
            const bool edge = c == 0 || c + 2 == COLS;
            const u16 colour = edge            ? GK_STAGE_ROAD_EDGE_COLOUR
                               : ((r + c) & 1) ? GK_STAGE_ROAD_TILE_B
                                               : GK_STAGE_ROAD_TILE_A;
            // No winding test; sorted by its farthest corner, so that the runner's shadow and
            // what lies on the road are drawn over it.
            put16(a + SS_ATTR_FLAGS, 0xFF02);
            put16(a + SS_ATTR_TEX, 0);
            put16(a + SS_ATTR_PMOD, 0x00C0);
            put16(a + SS_ATTR_COLOUR, colour);
            put16(a + SS_ATTR_GOURAUD, 0);
            put16(a + SS_ATTR_CTRL, 4); // a polygon
            put32(a + SS_ATTR_BACK, 0x00C00000u | colour);
        }
    put32(m + SS_MODEL_VERTS, verts);
    put32(m + SS_MODEL_NVERTS, COLS * (ROWS + 1));
    put32(m + SS_MODEL_POLYS, polys);
    put32(m + SS_MODEL_NPOLYS, n);
    put32(m + SS_MODEL_ATTRS, attrs);
    put32(m + SS_MODEL_NORMALS, 0);
    // The floor across the tube, every 4 units from the line: its tilt (asin of the offset over
    // the radius, in angle units) and its depth below the line, both truncated; beyond the
    // radius a quarter turn and 0. And the secants of the course's pitches (1 / cos of 64 k angle
    // units, 16.16), by which the stage lengthens the depth on a pitched node.
    const double pi = 3.14159265358979323846;
    for (u32 i = 0; i < ST_ss_tube_profile.count; i++) {
        const double x = 4.0 * i;
        u16 tilt = 16384;
        u32 depth = 0;
        if (x < TUBE_RADIUS) {
            tilt = static_cast<u16>(std::trunc(std::asin(x / TUBE_RADIUS) * 32768 / pi));
            depth =
                static_cast<u32>(std::trunc(std::sqrt(TUBE_RADIUS * TUBE_RADIUS - x * x) * 65536));
        }
        const u32 e = ss_at(ST_ss_tube_profile, i);
        put16(e, 0);
        put16(e + SS_PROFILE_TILT, tilt);
        put32(e + SS_PROFILE_DEPTH, depth);
    }
    for (u32 k = 0; k < ST_ss_secant_table.count; k++)
        put32(ss_at(ST_ss_secant_table, k),
              static_cast<u32>(std::trunc(65536 / std::cos(64.0 * k * pi / 32768))));
    for (s8 type : {NODE_STRAIGHT, NODE_CHECKPOINT}) {
        const u32 e = ST_ss_pieces.addr + SS_PIECE_SIZE * static_cast<u32>(type);
        put16(e + SS_PIECE_ANGLE_X, 0);
        put16(e + SS_PIECE_ANGLE_Z, 0);
        put32(e + SS_PIECE_MODEL, m);
    }
    // The background loaders' words as the stage program holds them (their fill words, plane
    // maps, display and colour calculation words): without them the loaders of stages 5 to 7
    // turn every background off, and stage 7's sky shows black.
    const u32 len = static_cast<u32>(im.size());
    std::vector<u8> saved(len);
    mem_read(saved.data(), BASE, len);
    mem_write(BASE, im.data(), len);
    ss_floor_image::put_bg();
    mem_read(im.data(), BASE, len);
    mem_write(BASE, saved.data(), len);
}

namespace {

// A background file's pieces as the stage's background loader copies them, by offset into the
// file (its console address less 0x00208000): plane maps (words), characters, colours (words).
struct screen_piece {
    char kind; // 'm' map, 'c' characters, 'p' colours
    u32 at, words;
};
struct screen_layout {
    int file; // RDnSCR.BIN
    std::vector<screen_piece> pieces;
};
const screen_layout SCREENS[] = {
    {1,
     {{'m', 0x0008, 2048},
      {'c', 0x1008, 18816},
      {'p', 0xA308, 256},
      {'m', 0xA510, 2048},
      {'c', 0xB510, 3840},
      {'p', 0xD310, 16},
      {'c', 0xD3E4, 3136},
      {'p', 0xEC64, 16},
      {'c', 0xED78, 6080},
      {'p', 0x11CF8, 16}}},
    {4,
     {{'m', 0x0008, 2048},
      {'c', 0x1008, 58368},
      {'p', 0x1D808, 256},
      {'c', 0x1DAE4, 5568},
      {'p', 0x20664, 16}}},
    {3,
     {{'m', 0x0008, 4096},
      {'c', 0x2008, 22784},
      {'p', 0xD208, 256},
      {'m', 0xD420, 4096},
      {'c', 0xF420, 22656},
      {'p', 0x1A520, 256}}},
    {2, {{'m', 0x0008, 4096}, {'c', 0x2008, 25216}, {'p', 0xE508, 256}}},
};

} // namespace

std::string gk_stage_screen(int file) {
    // The maps name two kinds of cell in squares of 4 x 4 cells by turns (pattern numbers 0 and
    // 2: the first and second 64 bytes of the characters); every character of the first kind
    // is filled with dot value 2, of the second with 3 (in both halves of each byte, so that
    // four and eight dots a byte read alike), with a line of value 1 along its top and left;
    // the colours repeat every 16: 1 a dark line, 2 and 3 a pair of the file's own, 0 clear
    // (so that a shot tells which file its sky is of): RD1SCR.BIN a dark blue and a purple,
    // RD2SCR.BIN a maroon and a green, RD3SCR.BIN a dark red and a grey blue, RD4SCR.BIN an
    // olive and a pink.
    static constexpr u16 LINE = 2 << 10 | 2 << 5 | 2;
    static constexpr u16 PAIRS[4][2] = {{20 << 10 | 8 << 5 | 4, 18 << 10 | 4 << 5 | 14},
                                        {8 << 10 | 2 << 5 | 14, 6 << 10 | 14 << 5 | 4},
                                        {4 << 10 | 2 << 5 | 16, 16 << 10 | 12 << 5 | 12},
                                        {2 << 10 | 12 << 5 | 12, 18 << 10 | 10 << 5 | 24}};
    for (const screen_layout &l : SCREENS) {
        if (l.file != file) continue;
        const u16 COLOURS[4] = {0, LINE, PAIRS[file - 1][0], PAIRS[file - 1][1]};
        u32 end = 0;
        for (const screen_piece &p : l.pieces) end = std::max(end, p.at + 2 * p.words);
        std::string s(end, '\0');
        for (const screen_piece &p : l.pieces)
            for (u32 i = 0; i < p.words; i++) {
                const u32 at = p.at + 2 * i;
                if (p.kind == 'm') {
                    const u32 x = i % 64, y = i / 64;
                    put_be16(s, at, static_cast<u16>(((x / 4 + y / 4) & 1) ? 2 : 0));
                } else if (p.kind == 'p') {
                    put_be16(s, at, COLOURS[i % 16 < 4 ? i % 16 : 0]);
                } else {
                    for (u32 b = 0; b < 2; b++) {
                        const u32 k = 2 * i + b, chunk = k / 64, row = (k % 64) / 8, col = k % 8;
                        const u8 v = row == 0 || col == 0 ? 1 : (chunk & 1) ? 3 : 2;
                        s[at + b] = static_cast<char>(v << 4 | v);
                    }
                }
            }
        return s;
    }
    return "";
}

void gk_stage_art_file(const std::string &path, std::string *bytes) {
    int n = 0;
    char tail[8] = {};
    if (std::sscanf(path.c_str(), "BONUS/RD%d%7s", &n, tail) != 2) return;
    if (std::string(tail) == ".BIN") *bytes = gk_stage_patterns();
    if (std::string(tail) == "SCR.BIN" && !gk_stage_screen(n).empty()) *bytes = gk_stage_screen(n);
}

std::string gk_stage_nodes(void) {
    std::string s((GK_STAGE_NODES + 1) * 16, '\0');
    for (u32 j = 0; j < GK_STAGE_NODES; j++) {
        const bool checkpoint = j == GK_STAGE_CHECKPOINTS[0] || j == GK_STAGE_CHECKPOINTS[1];
        s[16 * j] = checkpoint ? NODE_CHECKPOINT : NODE_STRAIGHT;
        put_be32(s, 16 * j + 12, j * NODE_LENGTH); // heading 0 runs along +Z
    }
    return s;
}

u32 gk_stage_rings(void) {
    return mem_r16(SV_ss_rings.addr);
}
s32 gk_stage_runner_x(void) {
    return stage_runner() ? mem_rs32(stage_runner() + SS_PD_X) >> 16 : 0;
}
s32 gk_stage_runner_z(void) {
    return stage_runner() ? mem_rs32(stage_runner() + SS_PD_Z) >> 16 : 0;
}

void gk_stage_between(gk_stage_pilot &p, gk_stage_plan plan) {
    const bool steer = p.steer;
    const u32 played = p.played + (p.in_stage ? 1 : 0);
    p = gk_stage_pilot{};
    p.plan = plan;
    p.steer = steer;
    p.played = played;
}

u16 gk_stage_pad(gk_stage_pilot &p) {
    p.in_stage = true;
    const u32 d = stage_runner();
    if (!p.steer || d == 0) return 0;
    const double x = stage_fixed(d + SS_PD_X), z = stage_fixed(d + SS_PD_Z);
    stage_seen r{};
    if (stage_ring_ahead(z, &r)) {
        const s32 side = r.x > 0 ? 1 : -1;
        // The first group's plan: once the rings ahead lie on the other side, back to the line.
        if (p.plan == GK_STAGE_FIRST_GROUP && p.target != 0 && side * p.target < 0)
            p.plan_done = true;
        if (!p.plan_done) p.target = static_cast<s32>(r.x);
    }
    const double target = p.plan_done ? 0.0 : p.target;
    // The runner's sideways speed in X a stage tick, from its last two places.
    if (x != p.last_x) {
        p.v = x - p.last_x;
        p.last_x = x;
    }
    const double v = std::clamp(p.v, -20.0, 20.0);
    const double err = target - x;
    if (std::fabs(err) < DEAD_ZONE && std::fabs(v) < 1.0) return 0;
    double want = err > 0 ? 1 : -1;
    if (v * want > 0 && v * v / (2 * BRAKE) >= std::fabs(err)) want = -want;
    return static_cast<u16>(want * GK_STAGE_LEFT_X > 0 ? PAD_LEFT : PAD_RIGHT);
}
