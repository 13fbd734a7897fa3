// The extended edition's act map between acts: the strip of zone panels with their act stones
// over a floor made from each zone's own level art, the hero walking from stone to stone, the
// choice menus, and the getters both looks' pictures of the map read.
#include "port/port.h"
#include "port/port_local.h"
#include "port/save_draw.h"
#include "port/wide_local.h"

#include "disc/disc.h"
#include "game/runtime/runtime.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "host/input.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/regs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

#include "port/rpmap_art.inc"

// --- Tables ------------------------------------------------------------------------------------

constexpr int ZONES = 8; // zones 1..7 and the final stage
constexpr int FINAL_ZONE = 7;
// Zones 0 to 6 hold three acts each, so their acts are 0 to 20 (act = 3 * zone + 0..2) and the
// final stage, with its single act, comes next at 21.
constexpr int LAST_ACT = 21; // the final stage's act index

struct name_panel {
    const char *file;
    s32 w1, w2; // widths of the name's two halves
};
constexpr name_panel s_name[ZONES] = {{"PANEL/FEHO.BIN", 72, 75}, {"PANEL/AK.BIN", 75, 53},
                                      {"PANEL/BD.BIN", 68, 80},   {"PANEL/FR.BIN", 91, 51},
                                      {"PANEL/ED.BIN", 90, 67},   {"PANEL/CW.BIN", 54, 81},
                                      {"PANEL/CY.BIN", 61, 82},   {"PANEL/LB.BIN", 75, 75}};
constexpr u32 PANEL_BYTES = 8192; // two 128 x 32 pictures of 8-bit dots
constexpr s32 PANEL_W = 128, PANEL_H = 32;

// Where one zone's 64 x 32 floor sample is cut from. dots holds 8 x 8 characters of 8-bit dots
// from dot_off on; map holds the block map at map_off, the character words 0x20000 bytes further
// and the palette near its end. (x0, y0) is the sample's top left in level dots. flag_a selects
// the final stage's layout, the one case where head_off is read; flag_b selects the diamond cut in
// rpmap_floor_make.
struct floor_src {
    const char *dots, *map;
    u32 dot_off, head_off, map_off;
    s32 x0, y0;
    int flag_a, flag_b;
};
// Indexed by zone, not by folder number: entry 3 reads LEV5 and entry 4 reads LEV4. The dots come
// from the MAP files and the block map and palette from the GFX files.
constexpr floor_src s_floor[ZONES] = {
    {"LEV1/MAP1A.BIN", "LEV1/GFX1A.BIN", 41172, 358228, 282916, 4416, 2520, 0, 0},
    {"LEV2/MAP2B.BIN", "LEV2/GFX2B.BIN", 40902, 294022, 247178, 3872, 856, 0, 0},
    {"LEV3/MAP3A.BIN", "LEV3/GFX3A.BIN", 41772, 313132, 288896, 896, 1712, 0, 0},
    {"LEV5/MAP5A.BIN", "LEV5/GFX5A.BIN", 41742, 295438, 295202, 3680, 512, 0, 1},
    {"LEV4/MAP4B.BIN", "LEV4/GFX4B.BIN", 40752, 274416, 249208, 4096, 1192, 0, 0},
    {"LEV6/MAP6A.BIN", "LEV6/GFX6A.BIN", 41782, 349622, 281470, 3136, 1328, 0, 0},
    {"LEV7/MAP7A.BIN", "LEV7/GFX7A.BIN", 39992, 231800, 221350, 3072, 1008, 0, 0},
    {"LEV8/MAP8A.BIN", "LEV8/GFX8A.BIN", 39292, 43644, 231158, 4256, 866, 1, 0}};

// The built-in pictures: {dots, width, height}, placed from ART_VRAM in this order.
struct art_pic {
    const u16 *px;
    s32 w, h;
};
// The order is also the memory layout: art_vram adds up the sizes of the pictures before k, so
// s_art must list them in this order.
enum { ART_STONE_LIT, ART_STONE, ART_DOT, ART_ARROW, ART_CLOCK, ART_STAR, ART_COUNT };
constexpr art_pic s_art[ART_COUNT] = {{RPMAP_ART_STONE_LIT, 16, 8}, {RPMAP_ART_STONE, 16, 8},
                                      {RPMAP_ART_DOT, 8, 8},        {RPMAP_ART_ARROW, 8, 16},
                                      {RPMAP_ART_CLOCK, 16, 16},    {RPMAP_ART_STAR, 8, 16}};

// Sprite memory (console addresses), after the hero's art at PAGE_ART_VRAM.
constexpr u32 GEM_VRAM = 0x05C4F000u; // the gem icons, 2 KiB a zone
// The gaps between these addresses are the room each part has: seven gems of 2048 bytes end
// exactly here, the built-in art has 4096 bytes, one floor tile of 64 x 32 words fills 4096, and
// the panels run on for 8 * 8192 bytes.
constexpr u32 MEDAL_VRAM = 0x05C52800u;
constexpr u32 ART_VRAM = 0x05C53000u;
constexpr u32 FLOOR_VRAM = 0x05C54000u;
constexpr u32 PANEL_VRAM = 0x05C55000u;

// The game's player art cells and buffer.
// reg_cell_b(14): hero frame
constexpr u32 HERO_ART_BYTES = 0x600;
constexpr int HERO_PIECES_MAX = 16;

// Input, sounds and timings.
constexpr u16 CONFIRM_MASK = 0x0F00;
constexpr int HELD_FROM = 16;     // held buttons count from this frame of browsing
constexpr int WALK_TIMER = 60;    // frames of the walk to a newly reached act
constexpr int WALK_PRESS_AT = 30; // the walk presses right from here down
constexpr int SOUND_MOVE = 91;
constexpr int SOUND_CONFIRM = 139;
constexpr s32 FADE_SPEED = 4096;
constexpr int FADE_FRAMES = 16;
constexpr int ARROWS_AFTER = 16;
constexpr u32 CD_TRACK_TRY_AGAIN = 24;
constexpr int TRY_AGAIN_START_AFTER = 16;
constexpr int TRY_AGAIN_FRAMES = 616;
constexpr int TRY_AGAIN_WAIT = 116;
constexpr s32 TRY_AGAIN_FADE = 1024;

// Motion.
constexpr s32 HERO_X_FINAL = 61952;
// As a signed number this is -7 * SCROLL_ZONE, the final stage being the eighth panel of the
// strip.
constexpr s32 SCROLL_FINAL = static_cast<s32>(0xF2000000u);
constexpr s32 SCROLL_ZONE = 0x2000000;        // 512 dots in 16.16
constexpr s32 SCROLL_FINAL_EDGE = -0xEFF0000; // below it the floor is the final stage's
// Hero positions and distances count sixteenths of a dot. With at most WALK_MAX added a frame, the
// walk picture changes every second frame at full speed and more slowly as the hero nears his
// stone.
constexpr s32 WALK_STEP = 768;
constexpr s32 WALK_MAX = 384;
constexpr s32 STAND_NEAR = 32;
// Byte offsets into the player art table of 4-byte entries, so neighbouring pictures lie 4 apart.
constexpr s32 HERO_FIRST_WALK = 212, HERO_LAST_WALK = 256, HERO_STAND = 936;

// The values index rpmap_choice, and a menu shows the labels from its own kind on: CH_REPLAY gives
// REPLAY LEVEL, BACK and QUIT GAME. Reordering one list without the other would make a label run
// another choice.
enum choice { CH_SCORE_RUN, CH_CHALLENGE, CH_REPLAY, CH_BACK, CH_QUIT, CH_NONE };
constexpr s32 MENU_Y[3] = {56, 64, 72};
constexpr u16 MENU_SHADE = 0x2000;
constexpr u16 TEXT_COLOUR = SAVE_TEXT_NORMAL;
constexpr u16 PANEL_COLOUR = 0x4000;
constexpr u16 HERO_COLOUR = SAVE_TEXT_NORMAL;

// --- State ---------------------------------------------------------------------------------

// The map's state, cleared (its first 80 bytes) at each map start.
rpmap_state s_mp;
u16 s_prev; // the buttons of the frame before

// Lives for the process: the panels after their first read and the floor tiles once built.
u8 s_name_art[ZONES][PANEL_BYTES];
int s_name_state[ZONES]; // 0 not read, 1 read, -1 unreadable (zeros)
u16 s_floor_tile[ZONES][64 * 32];
int s_floor_state[ZONES]; // 0 not built, 1 built, -1 its files cannot be used
u32 s_text;               // the try-again picture's name, once from the port heap

// The buffer it returns is released with std::free by the callers, so a replacement reader must
// allocate with malloc.
u8 *(*s_read)(const char *path, u32 *len) = disc_read_file;

// --- Small helpers -------------------------------------------------------------------------

u16 be16(const u8 *p) {
    return static_cast<u16>((p[0] << 8) | p[1]);
}

// Stores the high byte first, as the console's memory holds words, whatever the host's own byte
// order is.
void put_pixels(u32 at, const u16 *px, u32 n) {
    u8 *p = mem_wptr(at, 2 * n);
    if (!p) return;
    for (u32 i = 0; i < n; i++) {
        p[2 * i] = static_cast<u8>(px[i] >> 8);
        p[2 * i + 1] = static_cast<u8>(px[i]);
    }
}

// Each size is rounded up to 8 bytes. ART_CLOCK, for example, follows 256 + 256 + 128 + 256 = 896
// bytes and so starts at ART_VRAM + 0x380.
u32 art_vram(int k) {
    u32 a = ART_VRAM;
    for (int i = 0; i < k; i++) a += (static_cast<u32>(2 * s_art[i].w * s_art[i].h) + 7u) & ~7u;
    return a;
}

void art_sprite(int k, s32 x, s32 y, int flip) {
    const art_pic &a = s_art[k];
    if (flip)
        save_sprite_flip(art_vram(k), a.w, a.h, x, y, SAVE_MODE_RGB, 0);
    else
        save_sprite(art_vram(k), a.w, a.h, x, y, SAVE_MODE_RGB, 0);
}

// When pel_sfx is there and answers nonzero, the number goes to that audio and the game's own
// request word stays untouched; otherwise the word is written for the game's sound code.
void sound(int n) {
    const port_below_calls &c = port_below();
    if (c.pel_sfx && c.pel_sfx()) {
        if (c.pel_audio_command) c.pel_audio_command(n);
        return;
    }
    mem_w16(GT_sound_request.addr, static_cast<u16>(n));
}

int soft_reset(void) {
    return gv_rd(GV_soft_reset) != 0;
}

// --- The floor tile --------------------------------------------------------------------------

struct floor_files {
    const floor_src &s;
    const u8 *dots;
    u32 dots_len;
    const u8 *map;
    u32 map_len;
    s32 char_base, block_base;
    u32 palette;
};

// The colour of map dot (h, l): 1, or 0 when a block word lies outside the map file.
int floor_dot(const floor_files &f, s32 h, s32 l, u16 *out) {
    const u32 blocks = f.s.map_off + (f.s.flag_a ? 0x10000u : 0u);
    // A block covers 32 x 32 dots and a map row holds 256 two-byte block words. Dot (4416, 2520)
    // is column 138 of row 78, so its word lies 2 * (78 * 256 + 138) = 40212 bytes in.
    const u64 bw = u64{blocks} + 2u * (u64(l >> 5) * 256u + u64(h >> 5));
    if (bw + 2 > f.map_len) return 0;
    s32 block = be16(f.map + bw) & 0xFFF;
    if (f.s.flag_a) block -= f.block_base;
    // A block is 4 x 4 characters, row by row; the same dot (4416, 2520) falls in column 0 of row
    // 3, cell 12 of its block.
    const s32 ci = block * 16 + ((l >> 3) & 3) * 4 + ((h >> 3) & 3);
    s32 ch = ci;
    int hflip = 0, vflip = 0;
    const s64 at = s64{f.s.map_off} + 0x20000 + 2 * s64{ci};
    // A cell whose word would start before the table or run into the palette keeps its own index
    // as the character, unflipped.
    if (ci >= 0 && at + 2 <= s64{f.palette}) {
        const u16 a = be16(f.map + at);
        ch = a & 0xFFF;
        if (f.s.flag_a) ch -= f.char_base;
        hflip = (a & 0x4000) != 0;
        vflip = (a & 0x8000) != 0;
    }
    const s32 col = hflip ? 7 - (h & 7) : h & 7;
    const s32 row = vflip ? 7 - (l & 7) : l & 7;
    const s64 dot = s64{f.s.dot_off} + 64 * s64{ch} + 8 * row + col;
    // Unlike a missing block word, a character outside the file does not fail the tile: the dot
    // becomes colour 0, without the top bit that palette colours carry.
    if (ch < 0 || dot >= s64{f.dots_len}) {
        *out = 0;
        return 1;
    }
    // Three bytes an entry, red first, cut to five bits each: 255, 128, 0 gives 0x801F | 16 << 5 =
    // 0x821F. The index cannot leave the file, as 256 entries take 768 bytes and the palette
    // starts at least 4608 before the end.
    const u8 *rgb = f.map + f.palette + 3u * f.dots[dot];
    *out = static_cast<u16>(0x8000u | ((rgb[2] >> 3) << 10) | ((rgb[1] >> 3) << 5) | (rgb[0] >> 3));
    return 1;
}

} // namespace

// Builds one zone's tile from files already in memory. tile must have room for 64 * 32 colours. On
// 0 it may be partly written, so the caller must not draw it.
int rpmap_floor_make(int zone, const u8 *dots, u32 dots_len, const u8 *map, u32 map_len,
                     u16 *tile) {
    if (zone < 0 || zone >= ZONES || !dots || !map) return 0;
    const floor_src &s = s_floor[zone];
    // Keeps the unsigned subtraction that finds the palette below from wrapping on a short file.
    if (map_len < 6144) return 0;
    floor_files f{s, dots, dots_len, map, map_len, 0, 0, map_len - (s.flag_a ? 6144u : 4608u)};
    if (s.flag_a) {
        if (u64{s.head_off} + 4 > dots_len) return 0;
        // The final stage's block and character numbers count from these two bases, which
        // floor_dot subtracts before it uses them as indexes.
        f.char_base = be16(dots + s.head_off);
        f.block_base = be16(dots + s.head_off + 2);
    }
    for (s32 y = 0; y < 32; y++)
        for (s32 x = 0; x < 64; x++) {
            s32 sx = x, sy = y;
            if (s.flag_b) {
                // The diamond inscribed in the tile comes from (x0, y0); each corner outside it
                // is the neighbouring diamond's, half a tile away, so the tile repeats.
                const s32 dx = 2 * x + 1 - 64, dy = 2 * y + 1 - 32;
                // Twice the distance from the tile's centre keeps the test in whole numbers. Dot
                // (0, 0) has dx = -63 and dy = -31, and 63 + 62 = 125 > 64, so it is taken from
                // (32, 16); dot (32, 16) gives 1 + 2 = 3 and stays.
                if ((dx < 0 ? -dx : dx) + 2 * (dy < 0 ? -dy : dy) > 64) {
                    sx = x < 32 ? x + 32 : x - 32;
                    sy = y < 16 ? y + 16 : y - 16;
                }
            }
            if (!floor_dot(f, s.x0 + sx, s.y0 + sy, &tile[64 * y + x])) return 0;
        }
    return 1;
}

namespace {

// Zone z's tile, built on its first use: 1, or 0 when its files cannot be used (warned once).
int floor_tile(int z) {
    if (s_floor_state[z] == 0) {
        const floor_src &s = s_floor[z];
        u32 dl = 0, ml = 0;
        u8 *dots = s_read(s.dots, &dl);
        // The second file is not tried when the first fails. The null pointers this can leave are
        // refused by rpmap_floor_make and accepted by std::free.
        u8 *map = dots ? s_read(s.map, &ml) : nullptr;
        const int ok = rpmap_floor_make(z, dots, dl, map, ml, s_floor_tile[z]);
        std::free(dots);
        std::free(map);
        // A failure is remembered too, so draw_floor does not go back to the disc for it on every
        // frame.
        s_floor_state[z] = ok ? 1 : -1;
        if (!ok) v3d_warn_once("rpmap-floor", "act map: cannot read %s / %s", s.dots, s.map);
    }
    return s_floor_state[z] > 0;
}

// The panels are read once for the process; one that cannot be read stays empty.
void panels_load(void) {
    for (int z = 0; z < ZONES; z++) {
        if (s_name_state[z] == 0) {
            u32 len = 0;
            u8 *p = s_read(s_name[z].file, &len);
            // A longer file is accepted and its first PANEL_BYTES are used; a shorter one counts
            // as unreadable.
            if (p && len >= PANEL_BYTES) {
                std::memcpy(s_name_art[z], p, PANEL_BYTES);
                s_name_state[z] = 1;
            } else {
                std::memset(s_name_art[z], 0, PANEL_BYTES);
                s_name_state[z] = -1;
                v3d_warn_once("rpmap-name", "act map: cannot read %s", s_name[z].file);
            }
            std::free(p);
        }
        // Outside the state test on purpose: the read happens once, but sprite memory is filled
        // again at every map start, with zeros for a panel that failed.
        mem_write(PANEL_VRAM + PANEL_BYTES * static_cast<u32>(z), s_name_art[z], PANEL_BYTES);
    }
}

void art_load(void) {
    for (int k = 0; k < ART_COUNT; k++)
        put_pixels(art_vram(k), s_art[k].px, static_cast<u32>(s_art[k].w * s_art[k].h));
}

// --- One picture -------------------------------------------------------------------------------

void draw_floor(int m) {
    const s32 sc = s_mp.scroll1;
    // Below the edge rpmap_scroll_zone would give 8: at -3840 dots, (256 + 3840) >> 9 = 8, past
    // the end of the tables.
    const int z = sc < SCROLL_FINAL_EDGE ? FINAL_ZONE : rpmap_scroll_zone(sc);
    if (z < 0 || z >= ZONES || !floor_tile(z)) {
        save_quad(-m, 0, 319 + m, 223, 0, 0);
        return;
    }
    // Sprite memory holds a single floor tile, so it is written again on each draw and a change of
    // zone needs no tracking.
    put_pixels(FLOOR_VRAM, s_floor_tile[z], 64 * 32);
    const int e = (m + 63) / 64;
    // The floor moves a quarter as far as the stones, less the slow drift; the mask wraps negative
    // sums into 0..63. A scroll of -512 dots with drift 10 gives -138, and so 54.
    const s32 shift = static_cast<s32>(static_cast<u32>((sc >> 18) - s_mp.drift) & 63u);
    // Six rows cover y 16 to 207; draw_bands paints over what sticks out above and below. The
    // extra columns on both sides keep the margins filled for any shift: with m = 0 they reach
    // from -64 + shift to 383 + shift.
    for (s32 row = 0; row < 6; row++)
        for (s32 k = -(e + 1); k <= e + 5; k++)
            save_sprite(FLOOR_VRAM, 64, 32, 64 * k + shift, 16 + 32 * row, SAVE_MODE_RGB, 0);
}

void draw_panels(int m) {
    const s32 u0 = s_mp.scroll2 >> 16;
    const int f = rpmap_scroll_zone(s_mp.scroll2);
    for (int z = f - 1; z <= f + 1; z++) {
        const s32 u = u0 + 512 * z;
        // Must come before the table read below: z runs from f - 1 to f + 1 and can be -1 or 8,
        // which this test refuses.
        if (!rpmap_zone_in_sight(&g_rp, z, f, u, m)) continue;
        const name_panel &n = s_name[z];
        // Centres both halves and their 8-dot gap on x 160. For zone 0 at rest the first half
        // starts at 160 - 73 - 4 = 83 and the second at 83 + 72 + 8 = 163, ending at 238.
        const s32 x1 = u - (n.w1 + n.w2) / 2 + 156;
        const u32 v = PANEL_VRAM + PANEL_BYTES * static_cast<u32>(z);
        save_sprite(v, PANEL_W, PANEL_H, x1, 33, SAVE_MODE_BANK, PANEL_COLOUR);
        save_sprite(v + PANEL_BYTES / 2, PANEL_W, PANEL_H, x1 + n.w1 + 8, 33, SAVE_MODE_BANK,
                    PANEL_COLOUR);
        if (z < FINAL_ZONE && rp_zone_emerald(&g_rp, z))
            save_icon_emerald_full(z, s_mp.frame / 3, u + 144, 64,
                                   GEM_VRAM - MEM_SPE_VRAM + 2048u * static_cast<u32>(z));
    }
}

// Left edge of the stone inside its panel: 80, 152 or 224. The final stage's single stone takes
// the middle place, where a % 3 would put it on the left.
s32 stone_x(int a) {
    return a >= LAST_ACT ? 152 : 80 + 72 * (a % 3);
}

void draw_acts(int m) {
    const s32 v0 = s_mp.scroll1 >> 16;
    const int e = rpmap_scroll_zone(s_mp.scroll1);
    const s32 sb = (s_mp.scroll1 >> 18) & 0x7F;
    // A triangle wave over one zone of scrolling: 0 at rest, 64 halfway, 0 again at the next zone.
    // The medals sink by this much and rise back as the strip passes.
    const s32 bob = sb <= 64 ? sb : 128 - sb;
    for (int z = e - 1; z <= e + 1; z++) {
        const s32 v = v0 + 512 * z;
        if (!rpmap_zone_in_sight(&g_rp, z, e, v, m)) continue;
        if (z == FINAL_ZONE) {
            save_text_cells("ACT X", v + 140, 144, 8, TEXT_COLOUR);
        } else {
            static const char *const acts[3] = {"ACT 1", "ACT 2", "ACT 3"};
            for (int k = 0; k < 3; k++)
                save_text_cells(acts[k], v + 68 + 72 * k, 144, 8, TEXT_COLOUR);
            for (int d = 0; d < 4; d++) {
                // Four dots lead to the second stone, and on the next line four to the third, each
                // group shown once the act it leads to is reached.
                if (g_rp.frontier >= 3 * z + 1) art_sprite(ART_DOT, v + 102 + 12 * d, 130, 0);
                if (g_rp.frontier >= 3 * z + 2) art_sprite(ART_DOT, v + 174 + 12 * d, 130, 0);
            }
        }
        const int first = z == FINAL_ZONE ? LAST_ACT : 3 * z;
        for (int a = first, last = rpmap_zone_last(&g_rp, z); a <= last; a++) {
            art_sprite(a == s_mp.act ? ART_STONE_LIT : ART_STONE, v + stone_x(a), 128, 0);
            const s32 lx = v + stone_x(a) + 8;
            // The final stage has no medals, and an act whose record byte is still 0 shows none
            // either.
            if (a < LAST_ACT && g_rp.zones[rp_act_byte(a)] != 0)
                save_icon_medal_full(s_mp.frame / 3, lx, 184 + bob, rp_act_medals(&g_rp, a),
                                     MEDAL_VRAM - MEM_SPE_VRAM);
            const int c = rpmap_challenge_mark(&g_rp, a);
            // Mark 1 is a steady clock; mark 3 shows on odd frames and so flickers.
            if (c == 1 || (c == 3 && (s_mp.frame & 1))) art_sprite(ART_CLOCK, lx - 8, 100, 0);
        }
        if (z == 0 && g_rp.run != 0 && (g_rp.done == 2 || ((s_mp.frame - 1) & 15) <= 7))
            art_sprite(ART_STAR, v + 84, 60, 0);
    }
    if (((s_mp.frame - 1) & 31) > 15) {
        // Arrows show in the second half of every 32 frames: left when a zone lies before this
        // one, right when the frontier lies beyond this zone's last open act.
        if (e > 0) art_sprite(ART_ARROW, 16 - m, 96, 1);
        if (rpmap_zone_last(&g_rp, e) < g_rp.frontier) art_sprite(ART_ARROW, 296 + m, 96, 0);
    }
}

// Follows draw_floor so that its bars hide the tiles' overhang, and comes before the panels and
// acts so that they stay on top.
void draw_bands(int m) {
    save_quad(-m, 0, 319 + m, 30, 0, 0);
    save_quad(-m, 193, 319 + m, 223, 0, 0);
    save_quad(-m, 31, 319 + m, 31, 0x7FFF, 0);
    save_quad(-m, 192, 319 + m, 192, 0x7FFF, 0);
    save_text_cells("SCORE:", 104, 8, 8, TEXT_COLOUR);
    // The score is kept in hundreds, so two zeros are printed after it; a plain 0 avoids showing
    // 000. The text ends at x 224, where the star begins: 123 becomes "12300", drawn from 8 * (28
    // - 5) = 184.
    const u16 score = gv_rd(GV_score);
    char t[16];
    if (score == 0)
        std::snprintf(t, sizeof t, "0");
    else
        std::snprintf(t, sizeof t, "%u00", static_cast<unsigned>(score));
    save_text_cells(t, 8 * (28 - static_cast<s32>(std::strlen(t))), 8, 8, TEXT_COLOUR);
    if (g_rp.run != 0) art_sprite(ART_STAR, 224, 8, 0);
    std::snprintf(t, sizeof t, "%d%%", rp_percent(&g_rp, score));
    save_text_cells(t, 8 * (34 - static_cast<s32>(std::strlen(t))), 200, 8, TEXT_COLOUR);
}

void draw_hero(void) {
    const u32 table = gv_rd(GV_player_art_ptr);
    if (table == 0) return;
    const u16 f = s_mp.hero_frame;
    // Unpacking and copying the art happens only when the picture changes; entry sets unpacked to
    // -1 so that the first draw does it.
    if (s_mp.unpacked != f) {
        s_mp.unpacked = f;
        reg_set_w(reg_cell_b(14), f);
        G_Player_UnpackFrameArt();
        mem_copy(PAGE_ART_VRAM, mem_r32(GT_ptr_cells.addr), HERO_ART_BYTES);
    }
    const u32 rec = table + (mem_r32(table + f) & 0x00FFFFFFu);
    // The record's first word is the piece count less one; the six-byte pieces follow it.
    s32 n = s32{mem_rs16(rec)} + 1;
    if (n > HERO_PIECES_MAX) n = HERO_PIECES_MAX;
    const int left = s_mp.facing == 0;
    // Sixteenths to dots, taken modulo the 512-dot zone, so a hero at rest lands on the same
    // screen places in every zone. Act 0 gives 3456 / 16 - 128 = 88, the centre of the first
    // stone.
    s32 x = ((s_mp.hero_x >> 4) & 0x1FF) - 128, y = 128;
    u32 tile = 0;
    for (s32 k = 0; k < n; k++) {
        const u32 p = rec + 2 + 6 * static_cast<u32>(k);
        // Positions and tile numbers are steps from the piece before, so they add up along the
        // loop. Byte 0 is the x step facing right, byte 1 the one for the mirrored picture.
        x += mem_rs8(p + (left ? 1 : 0));
        y += mem_rs16(p + 2);
        tile += mem_r8(p + 5);
        const u8 size = mem_r8(p + 4);
        // Width sits in bits 2 and 3, height in bits 0 and 1, both in 8-dot units less one: size
        // 13 is 32 x 16.
        const s32 w = 8 * (((size >> 2) & 3) + 1), h = 8 * ((size & 3) + 1);
        const u32 v = PAGE_ART_VRAM + 64u * (tile & 0x7FFu);
        if (left)
            save_sprite_flip(v, w, h, x, y, SAVE_MODE_BANK, HERO_COLOUR);
        else
            save_sprite(v, w, h, x, y, SAVE_MODE_BANK, HERO_COLOUR);
    }
}

void draw_menu(int m) {
    const int kind = s_mp.first_label;
    save_quad(-m, 0, 319 + m, 223, MENU_SHADE, 1);
    for (int k = 0; kind + k < RPMAP_CHOICES; k++)
        save_text_cells(rpmap_choice[kind + k], rpmap_choice_x[kind + k], MENU_Y[kind] + 24 * k, 8,
                        TEXT_COLOUR);
    if (s_mp.arrows) {
        const s32 y = MENU_Y[kind] + 24 * s_mp.selected;
        art_sprite(ART_ARROW, 80, y, 0);
        art_sprite(ART_ARROW, 232, y, 1);
    }
}

} // namespace

// Draws back to front. The command count starts from 2 on every frame, as in picture_frame.
void rpmap_draw(void) {
    const int m = rport_wide_extra();
    gv_wr(GV_spe_cmd_count, 2);
    draw_floor(m);
    draw_bands(m);
    draw_panels(m);
    draw_acts(m);
    draw_hero();
    if (s_mp.mode == RPMAP_CHOICE) draw_menu(m);
}

namespace {

// --- Browsing ----------------------------------------------------------------------------------

void target_of(int c, s32 *hx, s32 *sc) {
    // Hero x in sixteenths of a dot and scroll in 16.16 for act c. Act 4 gives 1152 + 8192 + 3456
    // = 12800, which draw_hero turns into x 160, over the second stone, and a scroll of -512 dots.
    if (c > 20) {
        *hx = HERO_X_FINAL;
        *sc = SCROLL_FINAL;
        return;
    }
    *hx = (c % 3) * 1152 + (c / 3) * 8192 + 3456;
    *sc = -(c / 3) * SCROLL_ZONE;
}

// Covers 1/div of the remaining way. One zone with div 16 starts at 32 dots a frame and slows
// down; the division drops the fraction, so the value can rest up to div - 1 units short of the
// target.
s32 ease(s32 v, s32 target, s32 div) {
    return static_cast<s32>(s64{v} + (s64{target} - s64{v}) / div);
}

// The hero and the strip follow the cursor for this frame.
void motion(void) {
    s32 hx, sc;
    target_of(s_mp.cursor, &hx, &sc);
    // Taken before the hero moves; the step below uses the same distance.
    const s32 d = s_mp.hero_x - hx;
    const s32 ad = d < 0 ? -d : d;
    s_mp.walk += ad < WALK_MAX ? ad : WALK_MAX;
    if (ad > STAND_NEAR) {
        s_mp.idle = 0;
    } else {
        // Snaps the last two dots. Beyond STAND_NEAR, d / 16 is at least 2, so the hero cannot
        // stall before he gets here.
        s_mp.hero_x = hx;
        if (s_mp.idle == 0) {
            s_mp.idle = 1;
            s_mp.hero_frame = HERO_STAND;
        }
    }
    // The first frame places everything at the cursor's act; gliding there from the cleared state
    // would sweep across the strip.
    if (s_mp.frame == 1) {
        s_mp.hero_x = hx;
        s_mp.scroll1 = sc;
        s_mp.scroll2 = sc;
    } else {
        if (s_mp.idle == 0) s_mp.hero_x -= d / 16;
        s_mp.scroll1 = ease(s_mp.scroll1, sc, 16);
        // Twice the pull of scroll1, so the name panels run ahead of the stones and floor and
        // settle first.
        s_mp.scroll2 = ease(s_mp.scroll2, sc, 8);
    }
    if (s_mp.idle == 0) {
        // Coming from a standing picture such as 936, the walk starts at its first frame.
        if (s_mp.hero_frame < 208 || s_mp.hero_frame > 255) s_mp.hero_frame = HERO_FIRST_WALK;
        if (s_mp.walk >= WALK_STEP) {
            s_mp.walk %= WALK_STEP;
            s_mp.hero_frame = static_cast<u16>(s_mp.hero_frame + 4);
            if (s_mp.hero_frame > HERO_LAST_WALK) s_mp.hero_frame = HERO_FIRST_WALK;
        }
    } else if (s_mp.frame % 3 == 0) {
        // Idle time runs 1 to 135 in steps of three frames and wraps to 1, not 0, since 0 means
        // walking. Steps 1 to 8 go through pictures 936 to 964, 964 holds to step 67, steps 68 to
        // 75 go back to 936, which then holds.
        const s32 n = s_mp.idle = s_mp.idle >= 135 ? 1 : s_mp.idle + 1;
        s_mp.hero_frame = static_cast<u16>(n <= 8    ? 932 + 4 * n
                                           : n <= 67 ? 964
                                           : n <= 75 ? 1236 - 4 * n
                                                     : 936);
    }
    if ((s_mp.frame & 1) == 0) s_mp.drift++;
    s_mp.act = s_mp.cursor;
    s_mp.turned = s_mp.facing;
}

void show_frame(void) {
    rpmap_draw();
    G_Spe_EndCommandList();
    G_Sys_WaitFrame();
    // Waits until the first map picture is complete, so the fade uncovers a finished screen. The
    // menu starts its own fade.
    if (s_mp.frame == 1 && s_mp.mode == RPMAP_MAP) G_Fade_InFromBlack(FADE_SPEED);
}

// Returns the buttons down now that were up at the last call, so a held button counts once. Call
// it once a frame: a second call would find nothing new.
u16 new_presses(u16 held) {
    const u16 p = static_cast<u16>(held & ~s_prev);
    s_prev = held;
    s_mp.buttons = held;
    return p;
}

// Browses until a confirm (1) or a soft reset (0).
int browse(void) {
    for (;;) {
        s_mp.frame++;
        u16 held = 0;
        // Read before the countdown, so the last timed frame still refuses a confirm.
        const int timed = s_mp.walk_timer > 0;
        if (timed) {
            s_mp.walk_timer--;
            // entry sets the cursor one act before the frontier. With the timer starting at 60 the
            // press begins on frame 30, and since it stays held it moves the cursor a single act.
            if (s_mp.walk_timer <= WALK_PRESS_AT) held = PAD_RIGHT;
        } else if (s_mp.frame >= HELD_FROM) {
            // Until this frame the buttons read as up, so one held since before the map counts as
            // a fresh press here.
            held = gv_rd(GV_pad_buttons);
        }
        const u16 pressed = new_presses(held);
        motion();
        show_frame();
        // The cursor moves after the frame is shown, so the hero sets off on the next one. A
        // confirm pressed together with a move applies to the new act.
        if ((pressed & PAD_RIGHT) && s_mp.cursor < g_rp.frontier) {
            s_mp.facing = 1;
            s_mp.cursor++;
            sound(SOUND_MOVE);
        } else if ((pressed & PAD_LEFT) && s_mp.cursor > 0) {
            s_mp.facing = 0;
            s_mp.cursor--;
            sound(SOUND_MOVE);
        }
        if (soft_reset()) return 0;
        if (!timed && (pressed & CONFIRM_MASK)) return 1;
    }
}

// 16 drawn frames of the fade to black: 1, or 0 on a soft reset.
int fade_out(void) {
    G_Fade_OutToBlack(FADE_SPEED);
    for (s_mp.fade_step = 1; s_mp.fade_step <= FADE_FRAMES; s_mp.fade_step++) {
        // The map keeps moving while it darkens; under the menu it stands still.
        if (s_mp.mode == RPMAP_MAP) {
            s_mp.frame++;
            motion();
        }
        show_frame();
        if (soft_reset()) return 0;
    }
    s_mp.fade_step = 0;
    return 1;
}

// The menu for the cursor act: its first label, or -1 when the act is played at once.
int menu_kind(void) {
    const int c = s_mp.cursor;
    const int ch = g_rp.challenges, fr = g_rp.frontier;
    if (g_rp.run != 0 && c == 0) return CH_SCORE_RUN;
    // With frontier 5, challenges 2 and no score run, acts 0 to 2 offer the challenge, 3 and 4
    // offer a replay, and act 5 starts without a menu while done is 0. The final stage's challenge
    // opens once the game is done and the challenges have caught up with the frontier.
    const int open = c <= 20 ? (c < ch || (c == ch && ch < fr)) : (g_rp.done != 0 && ch >= fr);
    if (open) return CH_CHALLENGE;
    if (c == fr && g_rp.done == 0) return -1;
    return CH_REPLAY;
}

// Runs the menu: the choice, or CH_NONE on a soft reset.
int menu(int kind) {
    s_mp.mode = RPMAP_CHOICE;
    s_mp.first_label = kind;
    s_mp.selected = 0;
    s_mp.menu_frame = 0;
    s_mp.arrows = 0;
    const int count = RPMAP_CHOICES - kind;
    for (;;) {
        s_mp.menu_frame++;
        // On for 16 frames and off for 16, first lit on menu frame 17.
        s_mp.arrows =
            s_mp.menu_frame > ARROWS_AFTER && ((s_mp.menu_frame - ARROWS_AFTER - 1) & 31) < 16;
        // The previous buttons carry over from browsing, so the confirm that opened the menu does
        // not also pick its first line while it stays held.
        const u16 pressed = new_presses(gv_rd(GV_pad_buttons));
        show_frame();
        if (s_mp.menu_frame == 1) G_Fade_InFromBlack(FADE_SPEED);
        if ((pressed & PAD_DOWN) && s_mp.selected < count - 1) {
            s_mp.selected++;
            sound(SOUND_MOVE);
        } else if ((pressed & PAD_UP) && s_mp.selected > 0) {
            s_mp.selected--;
            sound(SOUND_MOVE);
        }
        if (soft_reset()) return CH_NONE;
        if (pressed & CONFIRM_MASK) break;
    }
    const int chosen = kind + s_mp.selected;
    sound(SOUND_CONFIRM);
    // BACK returns to the map, so the map's music is left as it is.
    if (chosen != CH_BACK) title_music_map(0);
    if (!fade_out()) return CH_NONE;
    return chosen;
}

u32 try_again_name(void) {
    static const char name[] = "TRYAGAIN.PIC";
    // A name ending beyond the port heap's next free address means the heap has been rewound
    // since, so the name gets a new place. The text is written again on each call either way.
    if (s_text == 0 || s_text + sizeof name > mem_port_heap_next())
        s_text = mem_port_alloc(sizeof name);
    mem_write_str(s_text, name);
    return s_text;
}

void picture_frame(void) {
    gv_wr(GV_spe_cmd_count, 2);
    G_Pic_Show0();
    sw_sky_view(1);
    G_Spe_EndCommandList();
    G_Sys_WaitFrame();
}

// The final stage asked for without all the gems: 1, or 0 on a soft reset.
int try_again(void) {
    G_Pic_Load0(try_again_name());
    G_Cd_PlayTrackOnce(CD_TRACK_TRY_AGAIN, 0);
    for (int f = 0;; f++) {
        picture_frame();
        G_Fade_InFromBlack(TRY_AGAIN_FADE);
        if (soft_reset()) break;
        // Start is ignored for the first 16 pictures, so a press left over from the map does not
        // skip the screen.
        if (f >= TRY_AGAIN_START_AFTER && (gv_rd(GV_pad_buttons) & PAD_START)) break;
        if (f + 1 >= TRY_AGAIN_FRAMES) break;
    }
    if (!soft_reset()) {
        G_Fade_OutToBlack(TRY_AGAIN_FADE);
        G_Snd_FadeOutCd();
        for (int f = 0; f < TRY_AGAIN_WAIT && !soft_reset(); f++) picture_frame();
    }
    // Undoes the view picture_frame sets on every frame, before either way out.
    sw_sky_view(0);
    if (soft_reset()) {
        G_Snd_StopCd();
        return 0;
    }
    // Steps count from 1 and acts from 0, so the next entry puts the cursor on act 20, the one
    // before the final stage.
    gv_wr(GV_progress_step, 21);
    return 1;
}

// --- Entry -------------------------------------------------------------------------------------

void entry(void) {
    region_vram_taken();
    rp_menu_entry();
    save_now_rp();
    rp_message_pending();
    std::memset(&s_mp, 0, 80);
    s_mp.unpacked = -1;
    s_mp.facing = 1;
    s_mp.hero_frame = HERO_FIRST_WALK;
    int start;
    if (rp_take_walk()) {
        s_mp.walk_timer = WALK_TIMER;
        start = g_rp.frontier - 1;
    } else {
        start = static_cast<s16>(gv_rd(GV_progress_step)) - 1;
    }
    // Also catches a frontier of 0 on the walk path, where start would be -1. A score run without
    // points begins at the first act.
    if (start < 0 || (g_rp.run != 0 && gv_rd(GV_score) == 0)) start = 0;
    if (start > g_rp.frontier) start = g_rp.frontier;
    s_mp.cursor = start;
    s_mp.act = start;
    s_mp.turned = 1;
    s_prev = 0;
    gv_wr(GV_emerald_count, static_cast<u16>(rp_emerald_count()));
    G_Bge_ClearVram();
    G_Text_LoadFont();
    G_Pal_LoadDefault();
    save_font_glyphs();
    save_icons_load();
    art_load();
    panels_load();
    rport_set_act_view(1);
    rport_planes_shown();
    title_music_map(1);
    s_mp.mode = RPMAP_MAP;
    v3d_log("act map: on act %d of %d", start + 1, g_rp.frontier + 1);
}

// The shared way out of rpmap_show, so that no exit leaves the act view switched on.
int leave(int result) {
    s_mp.mode = RPMAP_CLOSED;
    rport_set_act_view(0);
    return result;
}

} // namespace

const char *const rpmap_choice[RPMAP_CHOICES] = {"SCORE RUN MODE", "TIME CHALLENGE", "REPLAY LEVEL",
                                                 "BACK", "QUIT GAME"};
// Centred on x 160 in 8-dot cells: 14 letters take 112 dots, so they start at 160 - 56 = 104.
const s32 rpmap_choice_x[RPMAP_CHOICES] = {104, 104, 112, 144, 120};

// Returns 1 to play the act in GV_progress_step and 0 when the game is not to go on, after a soft
// reset or QUIT GAME.
int rpmap_show(void) {
    // Outside the extended edition the game never asks; asked anyway, it plays on.
    if (!rp_on()) return 1;
    for (;;) {
        entry();
        if (soft_reset()) return leave(0);
        if (!browse()) return leave(0);
        s_mp.leaving = 1;
        const int kind = menu_kind();
        sound(SOUND_CONFIRM);
        // With no menu to do it, the map's music is ended here.
        if (kind < 0) title_music_map(0);
        if (!fade_out()) return leave(0);
        int chosen = CH_REPLAY;
        if (kind >= 0) {
            chosen = menu(kind);
            if (chosen == CH_NONE) {
                G_Snd_StopCd();
                return leave(0);
            }
        }
        // Runs entry again, which places the cursor anew from GV_progress_step or the pending
        // walk.
        if (chosen == CH_BACK) continue;
        if (chosen == CH_QUIT) return leave(0);
        if (chosen == CH_SCORE_RUN) {
            rp_score_run_start();
        } else {
            gv_wr(GV_progress_step, static_cast<u16>(s_mp.cursor + 1));
        }
        // Called for every choice that plays, so a challenge chosen earlier does not stay set for
        // a replay.
        rp_set_challenge(chosen == CH_CHALLENGE);
        v3d_log("act map: act %d%s", static_cast<s16>(gv_rd(GV_progress_step)),
                chosen == CH_CHALLENGE   ? ", time challenge"
                : chosen == CH_SCORE_RUN ? ", score run"
                                         : "");
        G_Snd_StopCd();
        // The final stage needs all seven gems. Without them the picture is shown and the map
        // opens again at the step try_again left.
        if (s_mp.cursor == LAST_ACT && chosen != CH_SCORE_RUN && gv_rd(GV_emerald_count) < 7) {
            s_mp.mode = RPMAP_CLOSED;
            if (!try_again()) return leave(0);
            continue;
        }
        return leave(1);
    }
}

int rpmap_wanted(void) {
    if (!rp_on() || gv_rd(GV_special_return) != 0 || g_rp.run < 0 || g_rp.frontier == 0) return 0;
    const int step = static_cast<s16>(gv_rd(GV_progress_step));
    if (step > 22) return 0;
    // Step 22 is the final stage, for which the map is shown only with seven gems.
    return step != 22 || gv_rd(GV_emerald_count) == 7;
}

rpmap_state *rpmap_now(void) {
    return &s_mp;
}

void rpmap_reset(void) {
    s_mp.mode = RPMAP_CLOSED;
}

// Rounds to the nearest zone: -255 dots gives 511 >> 9 = 0, and -256 gives 512 >> 9 = 1. A
// positive scroll past 256 gives -1, so callers must check the range.
int rpmap_scroll_zone(s32 scroll) {
    return (256 - (scroll >> 16)) >> 9;
}

// The unsigned cast refuses negative zones along with those above 7. Neighbours of the centre zone
// appear only in a widened view: with margin 54 their panel must lie between -374 and 374, so at
// rest, 512 away, they are skipped.
int rpmap_zone_in_sight(const rp_state *rec, int z, int centre, s32 panel_x, int margin) {
    if (static_cast<unsigned>(z) > 7u || rec->frontier < 3 * z) return 0;
    if (z == centre) return 1;
    return margin > 0 && -margin - 320 < panel_x && panel_x < margin + 320;
}

int rpmap_zone_last(const rp_state *rec, int z) {
    // Ignores the frontier; draw_acts asks about the final stage's stones after
    // rpmap_zone_in_sight has checked that it is reached.
    if (z > 6) return 21;
    const int last = 3 * z + 2;
    return rec->frontier < last ? rec->frontier : last;
}

// 0 no clock, 1 challenge done, 3 the next one open. With challenges 2 and frontier 5, acts 0 and
// 1 give 1, act 2 gives 3 and later acts give 0.
int rpmap_challenge_mark(const rp_state *rec, int a) {
    const int done = rec->challenges;
    if (a <= 20) {
        if (a < done) return 1;
        return a == done && done < rec->frontier ? 3 : 0;
    }
    if (!rec->done || done < rec->frontier) return 0;
    return done == RP_CHALLENGES_MAX ? 1 : 3;
}

void rpmap_set_reader_for_test(u8 *(*fn)(const char *path, u32 *len)) {
    s_read = fn ? fn : disc_read_file;
}

void rpmap_reset_for_test(void) {
    // Clears the whole state, where entry clears its first 80 bytes. The picture buffers can stay,
    // since the zeroed states below make them load again.
    std::memset(&s_mp, 0, sizeof s_mp);
    s_prev = 0;
    std::memset(s_name_state, 0, sizeof s_name_state);
    std::memset(s_floor_state, 0, sizeof s_floor_state);
    s_text = 0;
    s_read = disc_read_file;
}
