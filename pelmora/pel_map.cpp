// The extended edition's act map drawn in the older console's style: a picture source of the
// older-look frame that copies the port's map state every frame and draws the previous frame's
// state with a small video model of its own, filled from the cartridge and built-in tiles.
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel.h"
#include "pelmora/pel_up_calls.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int LINES = 224;
constexpr int WIDE_MAX = 192;
// The widest picture is 320 + 2 * 192 = 704 dots. The line buffers are sized from this, so raising
// WIDE_MAX also lengthens ROW_DOTS.
constexpr int WIDTH_MAX = 320 + 2 * WIDE_MAX;
constexpr u32 HERO_TABLE = 0x100000;
constexpr u32 MEDAL_TABLE = 0x3E5D8;
constexpr u32 BOB_TABLE = 0x276E8;
constexpr u32 MENU_COLOURS = 0x253A2;
constexpr u32 FADE_HIGH = 0x25F004;
constexpr u32 FADE_LOW = 0x262804;
constexpr s32 LEVEL_FULL = 26880;
// Fifteen steps of 1792 make LEVEL_FULL (26880), so a fade passes through sixteen brightness
// levels counting zero.
constexpr s32 LEVEL_STEP = 1792;
constexpr u32 ART_MAX = 4608;
constexpr u32 HERO_ART = 8192;
// 0x9000 bytes are 0x480 tiles, so a medal loaded at tile 0x200 ends at 0x67F, just below the
// hero's art at 0x680.
constexpr u32 MEDAL_ART = 0x9000;
// Nine tiles of 32 bytes, one 3 x 3 cell sprite. ART_MAX holds sixteen such frames, two sets of
// eight.
constexpr u32 GEM_FRAME = 288;

const u16 s_pal79[16] = {0x000, 0x044, 0x066, 0x088, 0x0AA, 0x0EE, 0x080, 0x008,
                         0xEEE, 0xCCC, 0xAAA, 0x888, 0x666, 0x444, 0x222, 0x000};
const u16 s_floor_col[8][2] = {{0x06C, 0x026}, {0x066, 0x440}, {0x482, 0xA42}, {0x884, 0xC66},
                               {0x068, 0x664}, {0x666, 0x464}, {0x888, 0x866}, {0x222, 0x222}};
// Plane cell words: the low 11 bits are the tile, 0x800 mirrors it and 0x1000 turns it upside
// down. The 4 x 8 cell pattern is built from tiles 0x7B1 to 0x7B4 and repeats across the floor.
const u16 s_floor_cells[4][8] = {{0x7B3, 0x7B4, 0x7B1, 0x7B1, 0xFB1, 0xFB1, 0xFB4, 0xFB3},
                                 {0x7B2, 0x7B2, 0x7B3, 0x7B4, 0xFB4, 0xFB3, 0xFB2, 0xFB2},
                                 {0x17B2, 0x17B2, 0x17B3, 0x17B4, 0x1FB4, 0x1FB3, 0x1FB2, 0x1FB2},
                                 {0x17B3, 0x17B4, 0x17B1, 0x17B1, 0x1FB1, 0x1FB1, 0x1FB4, 0x1FB3}};
const u8 s_recolour[16] = {0, 13, 12, 11, 10, 8, 9, 8, 15, 15, 15, 15, 15, 15, 15, 15};
const u32 s_em_pal[4] = {0x25882, 0x25442, 0x25862, 0x25462};
const u16 s_em_tile[7] = {0x131, 0x131, 0x131, 0x128, 0x128, 0x128, 0x131};
const int s_em_line[7] = {4, 5, 6, 4, 7, 5, 7};
struct zone_name {
    const char *text;
    int x;
};
// x is the name's offset within its 512-dot panel and centres it on dot 160: eleven letters of 16
// dots are 176 wide, and 72 + 88 = 160. A changed name needs a new x.
const zone_name s_name[8] = {{"FERN HOLLOW", 72}, {"ASHEN KEEP", 80}, {"BUMPER DOME", 72},
                             {"FROST REACH", 72}, {"EMBER DEEP", 80}, {"COG WORKS", 88},
                             {"CLOCK YARD", 80},  {"LAST BOUT", 88}};

// A tile is eight rows of eight 4-bit dots, the leftmost dot in the top nibble. These fifteen go
// to tiles 0x7A8 to 0x7B6 in this order, and the drawing code names them by number, so the order
// must not change.
const u32 s_tiles_7a8[15][8] = {
    {0x000000BB, 0x000B8888, 0x0B888888, 0xB8888888, 0xB8888888, 0x0B888888, 0x000B8888,
     0x000000BB},
    {0xBB000000, 0x8888B000, 0x888888B0, 0x8888888B, 0x8888888B, 0x888888B0, 0x8888B000,
     0xBB000000},
    {0x00BBBB00, 0x0B8888B0, 0xB888888B, 0x0B8888B0, 0x00BBBB00, 0, 0, 0},
    {0xB0000000, 0xBB000000, 0xB8B00000, 0xB88B0000, 0xB888B000, 0xB8888B00, 0xB88888B0,
     0xB888888B},
    {0xB888888B, 0xB88888B0, 0xB8888B00, 0xB888B000, 0xB88B0000, 0xB8B00000, 0xBB000000,
     0xB0000000},
    {0x00000211, 0x00021111, 0x00211266, 0x02116661, 0x01166661, 0x21266661, 0x11666661,
     0x11666661},
    {0x11666666, 0x21266666, 0x01166666, 0x02116666, 0x00211266, 0x00021111, 0x00000211,
     0x00000000},
    {0x12000000, 0x11120000, 0x62112000, 0x66611200, 0x66661100, 0x66662120, 0x66666110,
     0x11116110},
    {0x66666110, 0x66662120, 0x66661100, 0x66611200, 0x62112000, 0x11120000, 0x12000000,
     0x00000000},
    {0x66666666, 0x66666666, 0x66666666, 0x66666666, 0x66666666, 0x66666666, 0x66666666,
     0x66666666},
    {0x77777777, 0x77777777, 0x77777777, 0x77777777, 0x77777777, 0x77777777, 0x77777777,
     0x77777777},
    {0xFF666666, 0x77FF6666, 0x7777FF66, 0x777777FF, 0x77777777, 0x77777777, 0x77777777,
     0x77777777},
    {0x66666666, 0x66666666, 0x66666666, 0x66666666, 0xFF666666, 0x77FF6666, 0x7777FF66,
     0x777777FF},
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
     0xFFFFFFFF},
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
     0x88888888}};
const u32 s_tiles_11d[4][8] = {{0x08800880, 0x0880F88F, 0x088F088F, 0x00FF88FF, 0x000088F0,
                                0x000088F0, 0x00088FF0, 0x00088F00},
                               {0x00088F00, 0x0088FF00, 0x0088F000, 0x0088F000, 0x088FF880,
                                0x088F088F, 0x088F088F, 0x00FF00FF},
                               {0x00050000, 0x00055F00, 0x00055F00, 0x00555F00, 0x00555F00,
                                0x00555F00, 0x5555555F, 0x5555555F},
                               {0x055555F0, 0x055555F0, 0x00555F00, 0x055555F0, 0x055555F0,
                                0x5555555F, 0x55F0055F, 0x5F00005F}};

// What the last picture was drawn from, kept so that a call with t below 1 can draw it again
// without advancing the map's state. drawn is 0 when there is nothing to repeat.
struct pic_state {
    int drawn;
    rpmap_state st;
    s32 level;
    int exempt;
    int margin;
};

// The video model shared by the whole drawing path: load and draw_map fill its tiles, draw_map and
// draw_choice its colours, planes and sprite list, and pel_map_compose turns the result into dots.
pel_map_model s_m;
pic_state s_pic;
// s_last is the state seen at the previous new frame. s_held is the latest open state that was
// neither leaving nor fading, which a fade shows in place of the moving one.
rpmap_state s_last, s_held;
int s_have_last, s_have_held;
int s_loaded; // 0 not yet, 1 loaded, -1 failed for the run
u8 s_emeralds[ART_MAX];
u8 s_hero[HERO_ART];

u32 rom_r8(u32 a) {
    return pel_r8(a);
}

// In the narrow picture x is brought into -128 to 383, as a 9-bit position would be: 400 becomes
// -112. With margins x stays as it is, since the picture can reach beyond that range.
s32 wrap9(s32 v) {
    return s_m.wrap ? static_cast<s32>((static_cast<u32>(v) + 128u) & 0x1FFu) - 128 : v;
}

// The % operator keeps the sign of v, so a negative remainder is lifted by m: at frame 0,
// mod_pos(-1, 32) gives 31 and not -1.
int mod_pos(s64 v, int m) {
    const int r = static_cast<int>(v % m);
    return r < 0 ? r + m : r;
}

// base + step * n in the console's wrapping 32-bit arithmetic.
s32 lin(s32 base, s32 step, s32 n) {
    // Unsigned arithmetic makes overflow wrap, where signed overflow would be undefined.
    return static_cast<s32>(static_cast<u32>(base) + static_cast<u32>(step) * static_cast<u32>(n));
}

void vram_put(u32 tile, const u8 *src, u32 bytes) {
    // The mask wraps the address within the 64 KB of tile memory, so a long block cannot write
    // past the array.
    for (u32 i = 0; i < bytes; i++) s_m.vram[(tile * 32 + i) & 0xFFFF] = src[i];
}

void vram_rows(u32 tile, const u32 (*rows)[8], int tiles) {
    for (int t = 0; t < tiles; t++)
        for (int r = 0; r < 8; r++) {
            const u32 v = rows[t][r];
            // The bytes are stored high first whatever the host's byte order, so that the top
            // nibble stays the leftmost dot.
            const u8 b[4] = {u8(v >> 24), u8(v >> 16), u8(v >> 8), u8(v)};
            for (int k = 0; k < 4; k++)
                s_m.vram[((tile + u32(t)) * 32 + u32(r) * 4 + u32(k)) & 0xFFFF] = b[k];
        }
}

// Each byte holds two dots, and both nibbles go through the table: 0x12 becomes 0xDC. Colour 0
// maps to 0, so empty dots stay empty.
void recolour(u8 *p, u32 n) {
    for (u32 i = 0; i < n; i++)
        p[i] = static_cast<u8>(s_recolour[p[i] >> 4] << 4 | s_recolour[p[i] & 15]);
}

// The cartridge's letter, font and gem blocks, once; a failure is kept for the run.
int load(void) {
    if (s_loaded) return s_loaded;
    // Marked as failed before the work starts, so each early return below leaves the failure in
    // place and later calls do not try again.
    s_loaded = -1;
    u32 n = 0;
    u8 *big = pel_rnc_rom(0x15DEBA, &n);
    if (!big || n > ART_MAX) {
        std::free(big);
        return s_loaded;
    }
    recolour(big, n);
    // The cap of 4288 bytes is 134 tiles, 1 to 134, which keeps the large letters off the small
    // font at tile 135.
    vram_put(1, big, std::min(n, 4288u));
    std::free(big);
    u8 *small = pel_rnc_rom(0x15E3E6, &n);
    if (!small || n > ART_MAX) {
        std::free(small);
        return s_loaded;
    }
    // The font is stored twice, and the plain copy must be written before recolour changes the
    // buffer in place. The caps place the copies at tiles 135 to 208 and from 209 up to at most
    // 284, just below the built-in tiles at 0x11D (285).
    vram_put(135, small, std::min(n, 2368u));
    recolour(small, n);
    vram_put(209, small, std::min(n, 2432u));
    std::free(small);
    vram_rows(0x11D, s_tiles_11d, 4);
    vram_rows(0x7A8, s_tiles_7a8, 15);
    u8 *gems = pel_rnc_rom(0x15E800, &n);
    // A short block is refused here, unlike the fonts, because draw_map indexes the full sixteen
    // frames of s_emeralds.
    if (!gems || n < ART_MAX) {
        std::free(gems);
        return s_loaded;
    }
    std::memcpy(s_emeralds, gems, ART_MAX);
    std::free(gems);
    s_loaded = 1;
    return s_loaded;
}

void add_sprite(s32 x, s32 y, int w, int h, u32 tile, int line) {
    // Sprites beyond the list's capacity are dropped. List order is also depth: the earlier sprite
    // wins a shared dot, so the order of the drawing calls matters.
    if (s_m.nspr >= PEL_MAP_SPRITES) return;
    s_m.spr[s_m.nspr++] = {wrap9(x), y, w, h, static_cast<u16>(tile), line};
}

// A character's first tile in the small font (its lower half follows).
u32 small_tile(char ch) {
    if (ch >= 'A' && ch <= 'Z') return u32(ch - 'A') * 2 + 135;
    // This continues straight after the letters: 'Z' is at 185, '0' at 187 and ':' at 207. Other
    // characters have no glyph in this range.
    return u32(u8(ch)) * 2 + 91;
}

// One sprite per non-space character: the large letters (2 x 2 cells, 16 dots apart) or the
// small font (1 x 2 cells, 8 dots apart).
void text_sprites(const char *text, s32 x, s32 y, int big) {
    // The position advances with i even for a space, so gaps keep their width. Large text must
    // hold just capitals and spaces, because its tile is counted from 'A' in steps of four.
    for (int i = 0; text[i]; i++) {
        const char ch = text[i];
        if (ch == ' ') continue;
        if (big)
            add_sprite(x + 16 * i, y, 2, 2, u32(ch - 'A') * 4 + 1, 0);
        else
            add_sprite(x + 8 * i, y, 1, 2, small_tile(ch), 0);
    }
}

void cell_pair(int col, int row, u32 tile, u16 bits) {
    // A pair also writes the row below, so the last accepted row is 30 of the plane's 32.
    // Positions outside are dropped rather than wrapped.
    if (col < 0 || col > 63 || row < 0 || row > 30) return;
    s_m.plane_a[row * 64 + col] = static_cast<u16>((tile & 0x7FF) | bits);
    s_m.plane_a[(row + 1) * 64 + col] = static_cast<u16>(((tile + 1) & 0x7FF) | bits);
}

void plane_text(const char *text, int col, int row, u16 bits) {
    for (int i = 0; text[i]; i++)
        if (text[i] != ' ') cell_pair(col + i, row, small_tile(text[i]), bits);
}

// The decimal digits of v ending at column end; first tile of digit d at base + 2 d.
void plane_number(u32 v, int end, int row, u32 base) {
    int col = end;
    // Testing after the first digit makes 0 appear as one digit. Digits go right to left: 120
    // ending at column 31 puts 0 at 31, 2 at 30 and 1 at 29.
    do {
        cell_pair(col--, row, base + 2 * (v % 10), 0x8000);
        v /= 10;
    } while (v);
}

void copy_rom_words(u16 *dst, u32 at, int n) {
    for (int i = 0; i < n; i++) dst[i] = static_cast<u16>(pel_r16(at + 2u * u32(i)));
}

void draw_map(const rp_state &run, const rpmap_state &st, int margin) {
    const s32 g = st.frame;
    // The scrolls are 16.16 fixed point and panels are 512 dots apart. e is the panel zone of the
    // first scroll, which moves act labels, marks and medals; f is that of the second, which moves
    // names and gems.
    const int e = pel_up_rpmap_scroll_zone(st.scroll1), f = pel_up_rpmap_scroll_zone(st.scroll2);
    const s32 s1 = st.scroll1 >> 16, s2 = st.scroll2 >> 16;
    s_m.nspr = 0;

    // Art: the hero's frame, the turning medal and the gems' animation.
    const u32 words = pel_player_frame(st.hero_frame, s_hero, HERO_ART);
    // The count is in 16-bit words, hence the doubling. The cap is the size of s_hero, so the copy
    // cannot read past it.
    vram_put(0x680, s_hero, std::min(2 * words, HERO_ART));
    // The medal turns one frame in three game frames, sixteen frames to a turn. The table holds
    // offsets from its own start.
    const u32 k = u32(mod_pos(g / 3, 16));
    const u32 medal = MEDAL_TABLE + pel_r32(MEDAL_TABLE + 4 * k);
    {
        // The two words before a medal frame give its art: a signed offset from the frame, then a
        // length in words. The copy is skipped unless the whole block lies inside the cartridge,
        // which leaves the tiles as they were.
        const u32 art = medal + u32(s32(s16(u16(pel_r16(medal - 4)))));
        const u32 bytes = 2 * pel_r16(medal - 2);
        const u8 *rom = pel_rom();
        if (rom && bytes <= MEDAL_ART && art < PEL_ROM_BYTES && bytes <= PEL_ROM_BYTES - art)
            vram_put(0x200, rom + art, bytes);
    }
    vram_put(0x128, s_emeralds + u32(mod_pos(g / 3, 8)) * GEM_FRAME, GEM_FRAME);
    // The second gem set changes two game frames after the first: its frame 0 starts at g = 2 and
    // frame 1 at g = 5, while the first set changes at g = 3. Before g = 2 its tiles are left
    // untouched.
    if (g > 1)
        vram_put(0x131, s_emeralds + 2304 + u32(mod_pos((s64{g} + 1) / 3 - 1, 8)) * GEM_FRAME,
                 GEM_FRAME);

    // Colours.
    std::memset(s_m.cram, 0, sizeof s_m.cram);
    std::memcpy(s_m.cram, s_pal79, sizeof s_pal79);
    // The zone can fall outside the eight colour pairs, so it is clamped before it is used as an
    // index.
    const int fz = std::clamp(e, 0, 7);
    s_m.cram[6] = s_floor_col[fz][0];
    s_m.cram[7] = s_floor_col[fz][1];
    std::memcpy(s_m.cram + 32, pel_rp_velko_line, 16 * sizeof(u16));
    for (int l = 0; l < 4; l++) copy_rom_words(s_m.cram + 64 + 16 * l, s_em_pal[l], 16);

    // Plane B, the floor.
    for (int r = 0; r < 32; r++)
        for (int x = 0; x < 64; x++) {
            u16 c = 0x8000;
            // Rows 0 to 3 and 24 to 27 form the top and bottom bars. Their cells have the priority
            // bit and no empty dots, so they cover sprites without priority, while the floor rows
            // between them lie behind.
            if (r <= 2 || (r >= 25 && r <= 27))
                c = 0x87B5;
            else if (r == 3)
                c = 0x87B6;
            else if (r <= 23)
                c = s_floor_cells[r % 4][x % 8];
            else if (r == 24)
                c = 0x97B6;
            s_m.plane_b[r * 64 + x] = c;
        }

    // Plane A, the score and the percentage.
    std::memset(s_m.plane_a, 0, sizeof s_m.plane_a);
    plane_text("SCORE:", 13, 1, 0x8000);
    const u32 u = gv_rd(GV_score);
    // The score is kept in hundreds. A zero score shows one 0; otherwise two zeros follow the
    // number, so 123 reads 12300 in columns 22 to 26.
    cell_pair(26, 1, small_tile('0'), 0x8000);
    if (u != 0) {
        cell_pair(25, 1, small_tile('0'), 0x8000);
        plane_number(u, 24, 1, small_tile('0'));
    }
    if (run.run != 0) cell_pair(28, 1, 0x11F, 0x8000);
    const int pc = pel_up_rp_percent(&run, u);
    // 261 is the digit 0 in the recoloured font: 187 in the plain copy plus 74 tiles. A negative
    // percentage is shown as 0.
    plane_number(u32(std::max(pc, 0)), 31, 25, 261);
    cell_pair(32, 25, 0x11D, 0x8000);

    // The hero.
    {
        // hero_frame is used as a byte offset into the table, not as an index, and the low 24 bits
        // of the entry are the frame's offset from the table.
        const u32 p = pel_r32(HERO_TABLE + st.hero_frame) & 0xFFFFFF;
        pel_frame_walk w;
        pel_frame_piece pc_;
        pel_frame_begin(&w, rom_r8, HERO_TABLE + p, PEL_ROM_BYTES);
        s32 x = ((st.hero_x / 16) & 0x1FF) - 128, y = 128;
        u32 sum = 0;
        // The map's drawing copy of the facing holds 1 for right: the hero is turned (mirrored,
        // the second x steps) when he faces left, as in the main look and in the act view.
        const bool turned = st.turned == 0;
        const u32 base = turned ? 0xCE80u : 0xC680u;
        // Positions and tile steps are relative to the piece before, so x, y and sum must be
        // carried from piece to piece in order. The size holds width minus one in bits 2 and 3 and
        // height minus one in bits 0 and 1: 13 is 4 x 2 cells.
        for (int i = 0; i < 16 && pel_frame_next(&w, &pc_); i++) {
            x += turned ? pc_.dx_flip : pc_.dx;
            y += pc_.dy;
            const u32 tw = (base + sum + pc_.tile_step) & 0xFFFF;
            if (s_m.nspr < PEL_MAP_SPRITES)
                s_m.spr[s_m.nspr++] = {wrap9(x),
                                       wrap9(y),
                                       int((pc_.size >> 2) & 3) + 1,
                                       int(pc_.size & 3) + 1,
                                       u16(tw),
                                       int((tw >> 13) & 3)};
            sum += pc_.tile_step;
        }
    }

    // Zone names, act labels, gems and act marks.
    for (int z = f - 1; z <= f + 1; z++)
        if (pel_up_rpmap_zone_in_sight(&run, z, f, s2 + 512 * z, margin))
            text_sprites(s_name[z].text, s2 + 512 * z + s_name[z].x, 36, 1);
    for (int z = e - 1; z <= e + 1; z++) {
        const s32 x = s1 + 512 * z;
        if (!pel_up_rpmap_zone_in_sight(&run, z, e, x, margin)) continue;
        // Zone 7 has a single act, centred at dot 160. Elsewhere the spaces in the text set the
        // labels 9 * 8 = 72 dots apart, the same spacing as the marks and medals.
        if (z == 7)
            text_sprites("ACT X", x + 140, 144, 0);
        else
            text_sprites("ACT 1    ACT 2    ACT 3", x + 68, 144, 0);
    }
    // The range is limited to 0 to 6 because the gem tables have seven entries. A gem is 24 dots
    // wide, so offset 148 centres it at 160.
    for (int z = std::max(f - 1, 0); z <= std::min(f + 1, 6); z++)
        if (pel_up_rpmap_zone_in_sight(&run, z, f, s2 + 512 * z, margin) &&
            pel_up_rp_zone_emerald(&run, z))
            add_sprite(s2 + 512 * z + 148, 56, 3, 3, s_em_tile[z] | 0x2000u, s_em_line[z]);
    for (int z = e - 1; z <= e + 1; z++) {
        const s32 x0 = s1 + 512 * z;
        if (!pel_up_rpmap_zone_in_sight(&run, z, e, x0, margin)) continue;
        // Acts are numbered through the zones, three to a zone, with 21 as the first act of zone
        // 7. Marks are 16 dots wide: 80 + 8 puts the first one's centre at 88, under its label's
        // centre.
        for (int m = 3 * z, last = pel_up_rpmap_zone_last(&run, z); m <= last; m++) {
            const s32 px = x0 + (m < 21 ? (m % 3) * 72 + 80 : 152);
            if (m == st.act)
                add_sprite(px, 128, 2, 1, 0x7A8, 0);
            else
                add_sprite(px, 128, 2, 1, 0x47A8, 2);
        }
        if (z > 6) continue;
        // Four dots join two marks once the later act is reached. They run from 102 to 146, six
        // dots clear of the marks that end at 96 and start at 152.
        if (run.frontier >= 3 * z + 1)
            for (int d = 0; d < 4; d++) add_sprite(x0 + 102 + 12 * d, 130, 1, 1, 0x47AA, 2);
        if (run.frontier >= 3 * z + 2)
            for (int d = 0; d < 4; d++) add_sprite(x0 + 174 + 12 * d, 130, 1, 1, 0x47AA, 2);
    }

    // The arrows to the neighbouring panels.
    if (mod_pos(s64{g} - 1, 32) > 15) {
        // Subtracting the margin here and adding it on the right keeps both arrows 16 dots from
        // the picture's edges at any width.
        if (e > 0) add_sprite(16 - margin, 96, 1, 2, 0xFAB, 0);
        if (pel_up_rpmap_zone_last(&run, e) < run.frontier)
            add_sprite(margin + 296, 96, 1, 2, 0x7AB, 0);
    }

    // Medals and challenge marks.
    const s32 sb = (st.scroll1 >> 18) & 0x7F;
    // A triangle wave over one panel of scroll, 512 / 4 = 128 steps: 0 at rest, 64 halfway, and sb
    // = 100 gives 28. The medals thus sink during a scroll and, having no priority, pass behind
    // the bottom bar.
    const s32 bob = sb <= 64 ? sb : 128 - sb;
    for (int z = e - 1; z <= e + 1; z++) {
        const s32 x0 = s1 + 512 * z;
        if (!pel_up_rpmap_zone_in_sight(&run, z, e, x0, margin)) continue;
        for (int m = 3 * z, last = pel_up_rpmap_zone_last(&run, z); m <= last; m++) {
            const s32 lx = m <= 20 ? x0 + (m % 3) * 72 + 88 : x0 + 160;
            const u8 act = m >= 0 && m <= 20 ? run.zones[rp_act_byte(m)] : 0;
            if (m <= 20 && (act & 0x0F)) {
                pel_frame_walk w;
                pel_frame_piece pc_;
                pel_frame_begin(&w, rom_r8, medal, PEL_ROM_BYTES);
                s32 x = lx, y = 184 + bob;
                u32 sum = 0;
                const u32 base = (act & 0x0F) == 3 ? 0x4200u : 0x6200u;
                for (int i = 0; i < 16 && pel_frame_next(&w, &pc_); i++) {
                    x += pc_.dx;
                    y += pc_.dy;
                    const u32 tw = (base + sum + pc_.tile_step) & 0xFFFF;
                    if (s_m.nspr < PEL_MAP_SPRITES)
                        s_m.spr[s_m.nspr++] = {wrap9(x),
                                               wrap9(y),
                                               int((pc_.size >> 2) & 3) + 1,
                                               int(pc_.size & 3) + 1,
                                               u16(tw),
                                               int((tw >> 13) & 3)};
                    sum += pc_.tile_step;
                }
            }
            const int c = pel_up_rpmap_challenge_mark(&run, m);
            // Mark 1 is steady and mark 3 is drawn on odd frames, which makes it flicker.
            if (c == 1 || (c == 3 && (g & 1))) {
                // The top four bits of a signed word give a shift of -8 to 7 dots; 0x2000 gives 2.
                // The table is read in 16-byte steps and repeats after 128 frames.
                const s32 w = s32(s16(u16(pel_r16(BOB_TABLE + u32(g & 0x7F) * 16)))) >> 12;
                add_sprite(lx - 7, 100 + w, 2, 2, 0x47AD, 2);
            }
        }
    }

    // The run's star.
    if (run.run != 0 && (run.done == 2 || mod_pos(s64{g} - 1, 16) <= 7) &&
        pel_up_rpmap_zone_in_sight(&run, 0, e, s1, margin))
        add_sprite(s1 + 84, 60, 1, 2, 0x11F, 0);

    // The null destination stands for s_dst, set by picture. The floor moves at a quarter of the
    // panels' speed (a shift of 18 against 16), less the drift, which gives it depth.
    pel_map_compose(nullptr, 0, margin, (st.scroll1 >> 18) - st.drift, s_pic.level, s_pic.exempt);
}

void draw_choice(const rpmap_state &st) {
    s_m.nspr = 0;
    if (st.arrows) {
        // selected counts from the first label shown, three rows apiece. With first_label 1 and
        // selected 2, y is 55 + 8 * 7 = 111, one dot above that label's row 14 at 112.
        const s32 y = lin(55, 8, lin(st.first_label, 3, st.selected));
        add_sprite(80, y, 1, 2, 0x47AB, 2);
        add_sprite(232, y, 1, 2, 0x4FAB, 2);
    }
    std::memset(s_m.cram, 0, sizeof s_m.cram);
    copy_rom_words(s_m.cram, MENU_COLOURS, 16);
    std::memcpy(s_m.cram + 32, s_pal79, sizeof s_pal79);
    std::memset(s_m.plane_a, 0, sizeof s_m.plane_a);
    std::memset(s_m.plane_b, 0, sizeof s_m.plane_b);
    const int f = st.first_label;
    // Labels first_label to 4 are shown, and one that comes back null leaves its place empty. x is
    // in dots and becomes a cell column.
    if (f >= 0 && f <= 4)
        for (int i = 0; i <= 4 - f; i++)
            if (s32 x = 0; const char *label = pel_up_rpmap_choice(f + i, &x))
                plane_text(label, x / 8, f + 3 * i + 7, 0);
}

u32 *s_dst; // the picture being drawn (compose's destination when called with null)

// Draws s_pic (of run) into dst: 1, or 0 when the cartridge's art could not be loaded.
int picture(const rp_state &run, u32 *dst, int *w, int *h) {
    const int width = 320 + 2 * s_pic.margin;
    *w = width;
    *h = LINES;
    // A closed map is plain black and needs no art, so this comes before load and succeeds even
    // when the cartridge blocks are unavailable.
    if (s_pic.st.mode == RPMAP_CLOSED) {
        std::fill(dst, dst + width * LINES, 0xFF000000u);
        return 1;
    }
    if (load() < 0) return 0;
    // This must be set before drawing, because wrap9 reads it as sprites are added and sprite_line
    // uses it to choose the console's limits.
    s_m.wrap = s_pic.margin == 0;
    s_dst = dst;
    if (s_pic.st.mode == RPMAP_MAP) {
        draw_map(run, s_pic.st, s_pic.margin);
    } else {
        draw_choice(s_pic.st);
        pel_map_compose(nullptr, 0, s_pic.margin, 0, s_pic.level, 0);
    }
    s_dst = nullptr;
    return 1;
}

} // namespace

// s_rows can keep its contents, because its lines are compared with the current tiles and cells
// before use.
void pel_map_reset_for_test(void) {
    std::memset(&s_m, 0, sizeof s_m);
    s_pic = {};
    s_last = s_held = {};
    s_have_last = s_have_held = 0;
    s_loaded = 0;
}

pel_map_model *pel_map_model_get(void) {
    return &s_m;
}

u16 pel_map_faded(int i, u16 c, s32 level, int exempt) {
    // The two table ranges below are read at level + c, with 2032 more when c is below 2032.
    const u32 b = c < 2032 ? 2032u : 0u;
    if (level >= LEVEL_FULL || (exempt && (i == 6 || i == 7))) return c;
    // A colour comes up in two stages: up to level 12544 just its 0xF00 nibble, read from one
    // table, then from above 14336 its low byte from the other, with the nibble already full.
    // Between them the nibble stands alone.
    if (level > 14336)
        return static_cast<u16>((pel_r16(FADE_HIGH + u32(level) + c + b) & 0xFF) | (c & 0xF00));
    if (level >= 12544) return static_cast<u16>(c & 0xF00);
    if (level > 0) return static_cast<u16>(pel_r16(FADE_LOW + u32(level) + c + b) & 0xF00);
    // Levels of zero and below are black, which covers the -1792 that a fade in gives at frame 0.
    return 0;
}

namespace {

// The sprites on each line, in list order: a sprite off a line never counts towards that
// line's limits, so each line only walks its own.
u8 s_on_line[LINES][PEL_MAP_SPRITES];
int s_on_count[LINES];

void sort_sprites_by_line(int count) {
    std::fill(s_on_count, s_on_count + LINES, 0);
    for (int i = 0; i < count; i++) {
        const pel_map_sprite &s = s_m.spr[i];
        // Clipping to the picture's lines keeps the indexing in range for sprites partly or wholly
        // outside. The sums are 64-bit so that an extreme y cannot overflow.
        const s64 top = std::max<s64>(s.y, 0);
        const s64 end = std::min<s64>(s64{s.y} + 8 * s64{s.h}, LINES);
        for (s64 y = top; y < end; y++) s_on_line[y][s_on_count[y]++] = u8(i);
    }
}

// One line of sprite dots into spr (width dots): the first sprite drawn at a dot keeps it.
void sprite_line(int y, int width, int margin, u8 *spr) {
    width = std::min(width, WIDTH_MAX);
    const int wrap = s_m.wrap;
    int seen = 0, dots = 0;
    for (int k = 0; k < s_on_count[y]; k++) {
        const pel_map_sprite &s = s_m.spr[s_on_line[y][k]];
        const int row = static_cast<int>(s64{y} - s.y);
        if (wrap) {
            // In the narrow picture a sprite at x -128 is a mask: once another sprite has been met
            // on the line it ends the line, and before that it is skipped without being counted.
            if (s.x == -128) {
                if (seen) break;
                continue;
            }
            // The narrow picture also keeps the console's limit of 20 sprites to a line. The wide
            // one has no such limits.
            if (++seen > 20) break;
        } else if (s.w < 1) {
            continue;
        }
        const int sw = 8 * std::max(s.w, 0);
        int n = sw;
        int last = 0;
        // The line's budget is 320 dots, counting those off the screen. With 304 used, a 32-dot
        // sprite draws its first 16 and ends the line.
        if (wrap && dots + sw >= 320) {
            n = 320 - dots;
            last = 1;
        }
        dots += sw;
        const int rr = (s.tile & 0x1000) ? 8 * s.h - 1 - row : row;
        // A dot byte holds the priority in bit 7, the colour line in bits 4 to 6 and the colour in
        // bits 0 to 3. Empty dots stay 0, so a non-zero byte means a sprite has drawn there.
        const u8 hi = static_cast<u8>(s.line << 4 | ((s.tile & 0x8000) ? 0x80 : 0));
        const int hflip = (s.tile & 0x0800) != 0;
        const s64 x0 = s64{s.x} + margin;
        // Cell by cell: the cell's row of 4 bytes, its dots left to right on the screen.
        for (int k0 = 0; k0 < n; k0 += 8) {
            // Cells run down each column before the next, hence cell * h in the tile number.
            // Mirroring takes the columns from the far side: for 16 dots, k0 = 0 reads column 1.
            const int cell = hflip ? (sw - 1 - k0) / 8 : k0 / 8;
            const u32 t = (u32(s.tile) + u32(cell) * u32(s.h) + u32(rr / 8)) & 0x7FF;
            const u8 *src = &s_m.vram[t * 32 + u32(rr % 8) * 4];
            const s64 p0 = x0 + k0;
            const int kn = std::min(8, n - k0);
            if (p0 >= width || p0 + kn <= 0) continue;
            if (kn == 8 && p0 >= 0 && p0 + 8 <= width) {
                // A whole cell on the picture: its dots only where no sprite drew yet.
                u64 old;
                std::memcpy(&old, spr + p0, 8);
                // Multiplying by 0xFF widens each byte's 0 or 1 into a full mask, so new dots are
                // let in just where the old byte is zero.
                old |= pel_dots_plain(src, hflip, hi) &
                       ((pel_dots_nonzero(old) ^ PEL_DOTS_ONES) * 0xFF);
                std::memcpy(spr + p0, &old, 8);
                continue;
            }
            // Cells cut by the picture's edge or by the dot budget go dot by dot. Mirroring turns
            // the dot order inside the cell, as the column was already chosen above.
            for (int d = 0; d < kn; d++) {
                const s64 px = p0 + d;
                if (px < 0 || px >= width || spr[px]) continue;
                const int dd = hflip ? 7 - d : d;
                const u8 b = src[dd >> 1];
                const u8 nib = (dd & 1) ? (b & 15) : (b >> 4);
                if (nib) spr[px] = static_cast<u8>(nib | hi);
            }
        }
        if (last) break;
    }
}

// A plane's line of 512 dots, plain (colour 0 as 0).
void plane_line(const u16 *plane, int y, u8 *out) {
    const u16 *cells = plane + (y / 8) * 64;
    for (int cx = 0; cx < 64; cx++) {
        const u16 cell = cells[cx];
        const int r = (cell & 0x1000) ? 7 - y % 8 : y % 8;
        const u8 *row = &s_m.vram[u32(cell & 0x7FF) * 32 + u32(r) * 4];
        const u8 hi = static_cast<u8>(((cell >> 13) & 3) << 4 | ((cell & 0x8000) ? 0x80 : 0));
        const u64 d = pel_dots_plain(row, cell & 0x0800, hi);
        std::memcpy(out + 8 * cx, &d, 8);
    }
}

// The planes' decoded lines, kept from one compose to the next: the map redraws the same
// cells frame after frame, so a cell row is decoded again only when its 64 cell words or the
// tiles differ from the ones it was decoded from. Each line is followed by its own start
// again, so that a picture's line read from any start within the first 512 dots is one run.
constexpr int ROW_DOTS = 512 + WIDTH_MAX;
struct plane_rows {
    u8 dots[2][LINES][ROW_DOTS];
    u16 words[2][LINES / 8][64];
    u8 valid[2][LINES / 8];
    u8 vram[0x10000];
    int vram_valid;
};
plane_rows s_rows;

void plane_rows_check_tiles(void) {
    // One changed tile makes every decoded row stale, because cells are not tracked by tile.
    // Colours are not compared: the rows hold colour indices, so a fade costs no decoding.
    if (s_rows.vram_valid && std::memcmp(s_rows.vram, s_m.vram, sizeof s_m.vram) == 0) return;
    std::memcpy(s_rows.vram, s_m.vram, sizeof s_m.vram);
    std::memset(s_rows.valid, 0, sizeof s_rows.valid);
    s_rows.vram_valid = 1;
}

// Line y of plane p, ROW_DOTS long.
const u8 *plane_rows_line(int p, int y) {
    const u16 *plane = p ? s_m.plane_b : s_m.plane_a;
    const int r = y / 8;
    const u16 *words = plane + r * 64;
    // A whole cell row, eight lines, is decoded at once because its lines share the same 64 words.
    // plane_rows_check_tiles must have run for this compose, or rows made from old tiles would
    // pass this test.
    if (!s_rows.valid[p][r] || std::memcmp(s_rows.words[p][r], words, sizeof s_rows.words[p][r])) {
        for (int k = 0; k < 8; k++) {
            u8 *out = s_rows.dots[p][8 * r + k];
            plane_line(plane, 8 * r + k, out);
            std::memcpy(out + 512, out, 512);
            std::memcpy(out + 1024, out, ROW_DOTS - 1024);
        }
        std::memcpy(s_rows.words[p][r], words, sizeof s_rows.words[p][r]);
        s_rows.valid[p][r] = 1;
    }
    return s_rows.dots[p][y];
}

// The shown dot of sprite s, plane A a and plane B b: a sprite with priority, else a plane
// with priority (A first), else the sprite, plane A, plane B, whichever is not empty first.
inline u8 winner(u8 s, u8 a, u8 b) {
    // Empty dots are plain 0 without a priority bit, so testing bit 7 alone cannot pick an empty
    // dot.
    if (s & 0x80) return s;
    if (a & 0x80) return a;
    return (b & 0x80) ? b : s ? s : a ? a : b;
}

} // namespace

void pel_map_compose(u32 *dst, int width, int margin, s32 scroll, s32 level, int exempt) {
    if (!dst) {
        dst = s_dst;
        width = 320 + 2 * margin;
    }
    u32 rgb[128];
    // Fading the 128 colours once per compose leaves a single table lookup per dot.
    for (int i = 0; i < 128; i++)
        rgb[i] = pel_vdp_rgb(pel_map_faded(i, s_m.cram[i], level, exempt));
    u8 spr[WIDTH_MAX];
    sort_sprites_by_line(std::clamp(s_m.nspr, 0, PEL_MAP_SPRITES));
    plane_rows_check_tiles();
    // Where dot 0 of the picture falls in each plane's line.
    const u32 a0 = (0u - u32(margin)) & 0x1FF, b0 = (0u - u32(margin) - u32(scroll)) & 0x1FF;
    const int shown = std::clamp(width, 0, WIDTH_MAX), whole = shown & ~7;
    for (int y = 0; y < LINES; y++) {
        std::memset(spr, 0, sizeof spr);
        sprite_line(y, width, margin, spr);
        // With a margin of 64, a0 is 448, so dot 64 of the picture reads dot 0 of plane A. A
        // larger scroll moves plane B to the right.
        const u8 *la = plane_rows_line(0, y) + a0, *lb = plane_rows_line(1, y) + b0;
        u32 *o = dst + y * width;
        // Eight dots at a time in per-byte arithmetic, as winner() decides each.
        int x = 0;
        for (; x < whole; x += 8) {
            u64 s, a, b;
            std::memcpy(&s, spr + x, 8);
            std::memcpy(&a, la + x, 8);
            std::memcpy(&b, lb + x, 8);
            constexpr u64 ONES = PEL_DOTS_ONES;
            const u64 sp = (s >> 7) & ONES, ap = (a >> 7) & ONES, bp = (b >> 7) & ONES;
            // The sprite wins with its own priority, or when neither plane has priority and its
            // dot is not empty. Plane A is then tried the same way against plane B, and B takes
            // what remains.
            const u64 use_s = sp | (((ap | bp) ^ ONES) & pel_dots_nonzero(s));
            const u64 use_a = (use_s ^ ONES) & (ap | ((bp ^ ONES) & pel_dots_nonzero(a)));
            const u64 ms = use_s * 0xFF, ma = use_a * 0xFF;
            // Dropping bit 7 leaves an index from 0 to 127 into rgb, and spr is reused to hold it.
            const u64 v = ((s & ms) | (a & ma) | (b & ~(ms | ma))) & (ONES * 0x7F);
            std::memcpy(spr + x, &v, 8);
        }
        for (; x < shown; x++) spr[x] = winner(spr[x], la[x], lb[x]) & 0x7F;
        for (x = 0; x < shown; x++) o[x] = rgb[spr[x]];
    }
}

int pel_map_picture(u32 *dst, int *w, int *h, float t, int draw) {
    // Without the port features the map is never up.
    if (!pel_up_call_ready(PEL_UP_CALL_pel_up_rpmap_now)) return 0;
    const rpmap_state *now_at = pel_up_rpmap_now();
    const rp_state *run = pel_up_rp_run();
    if (!now_at || !run) return 0;
    // Below 1 no new frame has begun, so the last picture is repeated and the stored states are
    // left alone.
    if (t < 1.0f) return s_pic.drawn ? picture(*run, dst, w, h) : 0;
    const rpmap_state prev = s_last;
    const int had = s_have_last;
    // Cleared before the early returns, so a frame that is not drawn leaves nothing for later
    // calls to repeat.
    s_pic.drawn = 0;
    const int fading = prev.leaving || prev.fade_step;
    // The picture shows the previous frame's state, held still during a fade.
    rpmap_state show = fading && s_have_held && s_held.mode == prev.mode ? s_held : prev;
    const rpmap_state now = *now_at;
    s_last = now;
    s_have_last = now.mode != RPMAP_CLOSED;
    if (now.mode != RPMAP_CLOSED && !now.leaving && !now.fade_step) {
        s_held = now;
        s_have_held = 1;
    }
    // A map that has just closed still gets one more picture, because the picture runs a frame
    // behind.
    if (now.mode == RPMAP_CLOSED && !had) return 0;
    // With draw off the states have still advanced, so drawing can resume on a later frame with
    // the right previous state.
    if (!draw) return 1;
    s_pic.margin = std::clamp(static_cast<int>(port_wide_extra()), 0, WIDE_MAX);
    s_pic.exempt = 0;
    // On the first open frame there is no earlier state to show, so the picture is black.
    if (!had) show.mode = RPMAP_CLOSED;
    s32 level;
    if (prev.mode == RPMAP_MAP) {
        const s32 a = prev.fade_step;
        if (a) {
            // Step 1 gives 25088 and step 15 gives 0, where the level then stays.
            level = a < 16 ? lin(LEVEL_FULL, -LEVEL_STEP, a) : 0;
        } else if (prev.leaving) {
            level = LEVEL_FULL;
        } else {
            // While the map fades in, the two floor colours keep full brightness; fading out dims
            // them with the rest.
            s_pic.exempt = 1;
            // Frame 1 gives level 0 and frame 16 gives 15 * 1792 = 26880, which meets LEVEL_FULL
            // without a jump.
            level = prev.frame <= 16 ? lin(-LEVEL_STEP, LEVEL_STEP, prev.frame) : LEVEL_FULL;
        }
    } else if (prev.fade_step) {
        // The menu starts from 16 * 1792, so step 1 is still at full level and step 16 reaches 0,
        // one step later than on the map.
        level = lin(28672, -LEVEL_STEP, prev.fade_step);
    } else {
        level = prev.menu_frame <= 16 ? lin(-LEVEL_STEP, LEVEL_STEP, prev.menu_frame) : LEVEL_FULL;
    }
    s_pic.level = level;
    s_pic.st = show;
    s_pic.drawn = picture(*run, dst, w, h);
    return s_pic.drawn;
}
