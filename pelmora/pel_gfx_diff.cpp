// Where the older version's level data differs from the game's: which cells draw objects
// behind the scenery, and a few floor heights of the first act, swapped in the game's height
// map when the look is switched during the act.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel.h"
#include "video/render.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int CELLS = 2048;
constexpr u32 BEHIND_AT = 0x1040; // the draw-behind bytes inside the cartridge's block
constexpr int HMAP_MAX = 32;
constexpr int AREAS = 3;
constexpr int MAP_CELLS = 128;

// Player fields the swap reads and writes beyond the header's.
constexpr u32 P_FLAG_A = 0x34;    // word copied into a reset follow path (with P_FLAG_B)
constexpr u32 P_FLAG_B = 0x3E;    // word: bit 15 kept in a reset follow path
constexpr u32 P_ON_GROUND = 0x46; // word: set, his height follows the new cell
constexpr u32 P_FLOOR = 0x4E;     // word: floor height
constexpr u32 P_X_HI = 0x50, P_Z_HI = 0x52, P_Y_HI = 0x54;
constexpr u32 P_BUSY = 0x66; // word: non-zero while he must not be moved
constexpr u32 P_HELD_A = 0x8C, P_HELD_B = 0x90;
constexpr u32 P_CELL = 0x8E; // word: his height-map cell offset
constexpr u32 P_SCREEN_X = 0x3A, P_SCREEN_Y = 0x3C;

struct hmap_entry {
    u16 offset, korvix, pel;
    u8 area;
};

// Areas of the first act whose floor differs: columns and rows, inclusive.
struct hmap_area {
    int x0, x1, y0, y1;
};
constexpr hmap_area AREA[AREAS] = {{91, 92, 76, 79}, {51, 54, 44, 46}, {66, 66, 34, 34}};

// Per act.
u8 s_behind_flip[CELLS];
struct {
    int armed, shown, count;
    hmap_entry e[HMAP_MAX];
    int applied[AREAS];
} s_hmap;

u32 player(u32 field) {
    return gt_at(GT_player_rec, 0) + field;
}
u32 hmap_at(u32 offset) {
    return gt_at(GT_height_map, 0) + offset;
}

// The lowest corner height of a height-map value (0 has none: treated as above everything).
int lowest_corner(u32 v) {
    int least = 0x7FFFFFFF;
    for (int k = 0; k < 4; k++) {
        const int c = 8 * (static_cast<int>(v >> 8) - 1 + static_cast<int>((v >> (2 * k)) & 3));
        if (c < least) least = c;
    }
    return least;
}

// Whether a floor value rises above a height (plus a step of 8).
bool above(u32 v, int height) {
    return v == 0 || lowest_corner(v) > height + 8;
}

u32 to_value(const hmap_entry &e, int to_pel) {
    return to_pel ? e.pel : e.korvix;
}
u32 from_value(const hmap_entry &e, int to_pel) {
    return to_pel ? e.korvix : e.pel;
}

void follow_reset(void) {
    const u32 x = mem_r32(player(PLAYER_REC_X)), y = mem_r32(player(PLAYER_REC_Y));
    const u32 cell = mem_r16(player(P_CELL));
    const u32 flags = (mem_r16(player(P_FLAG_B)) & 0x8000) | mem_r16(player(P_FLAG_A));
    const u32 z_hi = mem_r32(player(PLAYER_REC_Z)) >> 16;
    for (u32 i = 0; i < GT_follow_path.count; i++) {
        const u32 p = gt_at(GT_follow_path, i);
        mem_w32(p, x);
        mem_w32(p + 4, y);
        mem_w16(p + 8, static_cast<u16>(cell));
        mem_w16(p + 10, static_cast<u16>(flags));
        mem_w16(p + 12, 0);
        mem_w16(p + 14, static_cast<u16>(z_hi));
    }
}

// The value a map cell would hold with the area's swap applied.
u32 swapped_value(u32 offset, int area, int to_pel) {
    const u32 now = mem_r16(hmap_at(offset));
    for (int i = 0; i < s_hmap.count; i++) {
        const hmap_entry &e = s_hmap.e[i];
        if (e.area == area && e.offset == offset && now == from_value(e, to_pel))
            return to_value(e, to_pel);
    }
    return now;
}

// Squared distance in dots from a point to a cell's 32 x 32 square along one axis.
s64 axis_gap(s32 p, s32 lo) {
    if (p < lo) return s64{lo - p} * (lo - p);
    if (p > lo + 31) return s64{p - lo - 31} * (p - lo - 31);
    return 0;
}

// Moves the player onto the nearest flat cell around him; 0 when none fits.
int move_to_flat_cell(int area, int to_pel) {
    const s32 x = static_cast<s32>(mem_r32(player(PLAYER_REC_X)));
    const s32 y = static_cast<s32>(mem_r32(player(PLAYER_REC_Y)));
    const s32 z = static_cast<s32>(mem_r32(player(PLAYER_REC_Z)));
    const int cell = mem_r16(player(P_CELL)) & 0x7FFE;
    const int col = (cell & 0xFF) / 2, row = cell >> 8;
    const int floor = mem_rs16(player(P_FLOOR));
    const s32 xd = x >> 16, yd = y >> 16;
    int best_c = -1, best_r = -1;
    s64 best = 0;
    u32 best_v = 0;
    for (int r = row - 6; r <= row + 6; r++) {
        if (r < 0 || r >= MAP_CELLS) continue;
        for (int c = col - 6; c <= col + 6; c++) {
            if (c < 0 || c >= MAP_CELLS) continue;
            const u32 v = swapped_value(static_cast<u32>(r * 256 + c * 2), area, to_pel);
            if (!v || (v & 0xFF) != (v & 3) * 85) continue;
            const int hgt = 8 * (static_cast<int>(v & 3) + static_cast<int>(v >> 8) - 1);
            if (hgt - floor > 8 || floor - hgt > 8) continue;
            const s64 d = axis_gap(xd, c * 32) + axis_gap(yd, r * 32);
            if (best_c < 0 || d < best) {
                best = d;
                best_c = c;
                best_r = r;
                best_v = v;
            }
        }
    }
    if (best_c < 0) return 0;
    auto inside = [](s32 p, s32 dot, int lo) -> s32 {
        if (dot < lo + 1) return (lo + 1) << 16;
        if (dot > lo + 30) return (lo + 30) << 16;
        return p;
    };
    const s32 nx = inside(x, xd, best_c * 32), ny = inside(y, yd, best_r * 32);
    const int hgt = 8 * (static_cast<int>(best_v & 3) + static_cast<int>(best_v >> 8) - 1);
    s32 nz = z;
    const s32 floor_z = static_cast<s32>(static_cast<u32>(hgt) << 16);
    if (mem_r16(player(P_ON_GROUND)) || z < floor_z) nz = floor_z;
    pel_hmap_moved(static_cast<u32>(nx), static_cast<u32>(nz), static_cast<u32>(ny));
    mem_w16(player(P_CELL), static_cast<u16>(best_r * 256 + best_c * 2));
    mem_w16(player(P_FLOOR), static_cast<u16>(hgt));
    follow_reset();
    return 1;
}

// Slides the player to the diagonal edge of a sloped cell (values with these low bytes).
void slide(u32 v, int col, int row) {
    const s32 x = static_cast<s32>(mem_r32(player(PLAYER_REC_X)));
    const s32 y = static_cast<s32>(mem_r32(player(PLAYER_REC_Y)));
    const u32 z = mem_r32(player(PLAYER_REC_Z));
    const s32 cx = col * 32, cy = row * 32;
    const u32 low = v & 0xFF;
    s32 nx = x, ny = y;
    if (low == 87 || low == 117) {
        const s32 w = static_cast<s32>((static_cast<u32>(cx - cy) << 16) + static_cast<u32>(y) -
                                       static_cast<u32>(x));
        if ((low == 87 && w > 0) || (low == 117 && w < 0)) {
            const s32 step = (w >> 1) + 1;
            nx = static_cast<s32>(static_cast<u32>(x) + static_cast<u32>(step));
            ny = static_cast<s32>(static_cast<u32>(y) - static_cast<u32>(step));
        }
    } else {
        const s32 edge = low == 93 ? cx + cy + 31 : cx + cy + 32;
        const s32 d = static_cast<s32>((static_cast<u32>(edge) << 16) - static_cast<u32>(x) -
                                       static_cast<u32>(y));
        if ((low == 93 && d < 0) || (low == 213 && d > 0)) {
            const s32 step = (d >> 1) + 1;
            nx = static_cast<s32>(static_cast<u32>(x) + static_cast<u32>(step));
            ny = static_cast<s32>(static_cast<u32>(y) + static_cast<u32>(step));
        }
    }
    if (nx != x || ny != y) pel_hmap_moved(static_cast<u32>(nx), z, static_cast<u32>(ny));
}

// Resets the follow path when one of its points stands on a cell of the area that rises.
void follow_check(int area, int to_pel) {
    for (u32 i = 0; i < GT_follow_path.count; i++) {
        const u32 p = gt_at(GT_follow_path, i);
        const u32 cell = mem_r16(p + 8);
        const int height = mem_rs16(p + 14);
        for (int k = 0; k < s_hmap.count; k++) {
            const hmap_entry &e = s_hmap.e[k];
            if (e.area != area || e.offset != cell) continue;
            if (mem_r16(hmap_at(e.offset)) != from_value(e, to_pel)) continue;
            if (above(to_value(e, to_pel), height)) {
                follow_reset();
                return;
            }
        }
    }
}

// Swaps one area to the look's values; 0 when the player blocks it for now.
int swap_area(int area, int to_pel) {
    const u32 cell = mem_r16(player(P_CELL)) & 0x7FFE;
    bool moved = false;
    for (int i = 0; i < s_hmap.count; i++) {
        const hmap_entry &e = s_hmap.e[i];
        if (e.area != area || e.offset != cell) continue;
        if (mem_r16(hmap_at(e.offset)) != from_value(e, to_pel)) continue;
        const u32 v = to_value(e, to_pel);
        const int feet = static_cast<s32>(mem_r32(player(PLAYER_REC_Z))) >> 16;
        const bool rises = above(v, feet);
        const u32 low = v & 0xFF;
        const bool sloped = low == 87 || low == 93 || low == 117 || low == 213;
        if (!rises && !sloped) break;
        if (mem_r16(player(P_HELD_A)) || mem_r16(player(P_HELD_B)) || mem_r16(player(P_BUSY)))
            return 0;
        if (rises) {
            if (!move_to_flat_cell(area, to_pel)) return 0;
            moved = true;
        } else {
            slide(v, static_cast<int>((cell & 0xFF) / 2), static_cast<int>(cell >> 8));
        }
        break;
    }
    if (!moved) follow_check(area, to_pel);
    for (int i = 0; i < s_hmap.count; i++) {
        const hmap_entry &e = s_hmap.e[i];
        if (e.area == area && mem_r16(hmap_at(e.offset)) == from_value(e, to_pel))
            mem_w16(hmap_at(e.offset), static_cast<u16>(to_value(e, to_pel)));
    }
    s_hmap.applied[area] = to_pel;
    return 1;
}

void build_behind(u32 rec, int level) {
    std::memset(s_behind_flip, 0, sizeof s_behind_flip);
    u32 size = 0;
    u8 *block = pel_rnc_rom(pel_r32(rec), &size);
    if (!block) return;
    const u32 game = gt_at(GT_draw_behind_bits, 0);
    if (size > 0x183F)
        for (int c = 0; c < CELLS; c++)
            s_behind_flip[c] = static_cast<u8>(mem_r8(game + c) ^ block[BEHIND_AT + c]);
    if (level == 1) {
        // Two cells of the first act draw behind in the older version whatever the block says.
        const u8 g710 = mem_r8(game + 710), g726 = mem_r8(game + 726);
        s_behind_flip[710] = static_cast<u8>(((g710 ^ s_behind_flip[710]) | 0x30) ^ g710);
        s_behind_flip[726] = static_cast<u8>(((g726 ^ s_behind_flip[726]) | 0x18) ^ g726);
    }
    std::free(block);
}

void build_hmap(u32 rec1) {
    std::memset(&s_hmap, 0, sizeof s_hmap);
    u32 size = 0;
    u8 *block = pel_rnc_rom(pel_r32(rec1 + 4), &size);
    if (!block) return;
    if (size > 0x7FFF)
        for (int a = 0; a < AREAS; a++)
            for (int y = AREA[a].y0; y <= AREA[a].y1; y++)
                for (int x = AREA[a].x0; x <= AREA[a].x1; x++) {
                    const u32 o = static_cast<u32>(y * 256 + x * 2);
                    const u16 pel = static_cast<u16>(block[o] << 8 | block[o + 1]);
                    const u16 kor = mem_r16(hmap_at(o));
                    if (pel == kor || s_hmap.count >= HMAP_MAX) continue;
                    s_hmap.e[s_hmap.count++] = {static_cast<u16>(o), kor, pel, static_cast<u8>(a)};
                }
    std::free(block);
    if (!s_hmap.count) return;
    s_hmap.armed = 1;
    if (pel_graphics()) {
        for (int i = 0; i < s_hmap.count; i++) {
            const hmap_entry &e = s_hmap.e[i];
            if (mem_r16(hmap_at(e.offset)) == e.korvix) mem_w16(hmap_at(e.offset), e.pel);
        }
        for (int &a : s_hmap.applied) a = 1;
    }
}

} // namespace

void pel_diff_build(int level) {
    const u32 rec = 0x1AB62 + 42 * static_cast<u32>(level - 1);
    build_behind(rec, level);
    std::memset(&s_hmap, 0, sizeof s_hmap);
    if (level == 1) build_hmap(0x1AB62);
}

void pel_diff_clear(void) {
    std::memset(s_behind_flip, 0, sizeof s_behind_flip);
    pel_diff_disarm();
}

void pel_diff_disarm(void) {
    s_hmap.armed = 0;
}

int pel_port_behind(int cell) {
    const u8 b = mem_r8(gt_at(GT_draw_behind_bits, 0) + static_cast<u32>(cell));
    if (cell >= 0 && cell < CELLS && pel_graphics()) return b ^ s_behind_flip[cell];
    return b;
}

void pel_hmap_moved(u32 x, u32 z, u32 y) {
    mem_w32(player(PLAYER_REC_X), x);
    mem_w32(player(PLAYER_REC_Z), z);
    mem_w32(player(PLAYER_REC_Y), y);
    mem_w16(player(P_X_HI), static_cast<u16>(x >> 16));
    mem_w16(player(P_Z_HI), static_cast<u16>(z >> 16));
    mem_w16(player(P_Y_HI), static_cast<u16>(y >> 16));
    const s32 sum = static_cast<s32>(x + y) >> 17;
    const s32 diff = static_cast<s32>(x - y) >> 16;
    mem_w16(player(PLAYER_REC_DEPTH), static_cast<u16>(sum));
    mem_w16(player(P_SCREEN_X), static_cast<u16>(diff + 4096));
    mem_w16(player(P_SCREEN_Y), static_cast<u16>(sum - (static_cast<s32>(z) >> 16)));
}

void pel_gfx_frame(void) {
    if (!s_hmap.armed) return;
    if (render_act_view())
        s_hmap.shown = 1;
    else if (s_hmap.shown) {
        s_hmap.armed = 0;
        return;
    }
    const int to_pel = pel_graphics();
    for (int a = 0; a < AREAS; a++)
        if (s_hmap.applied[a] != to_pel) swap_area(a, to_pel);
}

// Test view of the height-map list: armed flag, entry count, the applied flags as bits.
int pel_diff_state_for_test(int *count, int *applied_bits) {
    if (count) *count = s_hmap.count;
    if (applied_bits)
        *applied_bits = s_hmap.applied[0] | s_hmap.applied[1] << 1 | s_hmap.applied[2] << 2;
    return s_hmap.armed;
}
