// The level drawing of the older look against a slow reference written dot by dot from its
// rules (no cell slots, no 8-dot merges, no caches), on seeded random acts and scenes at the
// four picture widths, with and without true alpha; then its particular cases, the
// half-transparency of dither patterns, and random bad input that must stay inside the image.
#include "host/frame.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_gfx_local.h"
#include "tests/support/pel_cart.h"
#include "video/spe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Draws the same state twice, once with pel_gfx_draw and once with the plain ref_ functions, and
// compares the pictures dot by dot. Both read the act, look and video memory globals, the colour
// offset registers in game memory and one cartridge image installed for the whole suite. The
// reference builds its colours and sprite list first, joins dithers when true alpha is on, then
// composes plane and sprite for each dot. The random tests rely on that comparison; the hand-made
// ones also check chosen dots against known colour numbers. SetUp must run before each new case,
// because acts, scenes and raised cells stay in the globals.
constexpr int H = 224;
constexpr u32 ART = 0x200000;     // cartridge tile art of layer A (4,096 tiles)
constexpr u32 TABLE_A = 0x300000; // 2,048 blocks
constexpr u32 TABLE_B = 0x310000;
constexpr u32 HAND_A = 0x320000;
constexpr u32 HAND_B = 0x321000;
constexpr u32 HAND_ART = 0x322000;
// Fifteen colour words that replace colours 33 to 47 when the look's super value is -2.
constexpr u32 SUPER_LINE = 0x250C4;
constexpr u32 FADE_TABLES = 0x262FF4;
// Only the low seven bits of this byte count as switching the offsets on.
constexpr u32 OFFSET_ENABLE = 0x05F80111;
// Three words, red, green and blue, each a signed 9-bit amount.
constexpr u32 OFFSET_RGB = 0x05F80114;
// Three longs; any nonzero one means the offsets are still changing.
constexpr u32 FADE_MOVING = 0x06088368;

// A tile of one of a few kinds: empty, sparse, solid, a checkerboard dither, two colours.
void tile_bytes(std::mt19937 &g, u8 *out) {
    // Six kinds although the switch names five: 5 falls to the default, a solid upper half over a
    // dithered lower half.
    const int kind = static_cast<int>(g() % 6);
    // Never 0, since colour 0 is transparent and would turn the solid and dithered kinds into
    // empty ones.
    const u8 c1 = static_cast<u8>(1 + g() % 15), c2 = static_cast<u8>(1 + g() % 15);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            u8 d = 0;
            switch (kind) {
            case 0: break;
            case 1: d = g() % 3 == 0 ? static_cast<u8>(g() % 16) : 0; break;
            case 2: d = static_cast<u8>(g() % 16); break;
            case 3: d = (x + y) & 1 ? 0 : c1; break;
            case 4: d = (x + y) & 1 ? c2 : c1; break;
            default: d = y < 4 ? c1 : (x + y) & 1 ? 0 : c2; break;
            }
            // Two dots share a byte, the even one in the high half. Each write keeps the other
            // half, and all 64 dots are written, so the buffer need not start cleared.
            u8 &b = out[4 * y + x / 2];
            b = static_cast<u8>(x & 1 ? (b & 0xF0) | d : (b & 0x0F) | d << 4);
        }
}

// The seed is fixed, so each run gets the same image. The order of the random draws matters: an
// extra one changes everything filled after it.
pel_cart_bytes make_image(void) {
    pel_cart_bytes img(PEL_CART_BYTES, 0);
    std::mt19937 g(12345);
    // 4,096 tiles and not 2,048, because bit 14 of a layer A word adds 0x800 to its tile number.
    for (u32 t = 0; t < 4096; t++) tile_bytes(g, &img[ART + 32 * t]);
    // 0x10000 bytes are 2,048 blocks of 16 words, as many as the 11-bit block numbers of the map
    // can name.
    for (u32 i = 0; i < 0x10000; i += 2) {
        // Cell words: tile numbers kept small often so that art repeats.
        u32 wa = g() & 0xF800u, wb = g() & 0xF800u;
        // Three times in four the tile is below 64. The top five bits, drawn above, stay random
        // and carry priority, palette line and flips.
        wa |= g() % 4 ? g() % 64 : g() & 0x7FF;
        wb |= g() % 4 ? g() % 64 : g() & 0x7FF;
        // Clears bit 14 and the tile number but keeps priority, line and flips, which sends layer
        // A to video memory tile 0 instead of the cartridge.
        if (g() % 8 == 0) wa &= 0xB800; // VRAM tile 0
        pel_cart_put16(&img, TABLE_A + i, wa);
        pel_cart_put16(&img, TABLE_B + i, wb);
    }
    for (u32 i = 0; i < 15; i++) pel_cart_put16(&img, SUPER_LINE + 2 * i, g() & 0x0EEE);
    for (u32 i = 0; i < 0x700 * 7; i += 2) pel_cart_put16(&img, FADE_TABLES + i, g() & 0x0EEE);
    // Still floor art of the final stage.
    for (u32 t = 0; t < 80; t++) tile_bytes(g, &img[0xEFAFE + 32 * t]);
    for (u32 t = 0; t < 32; t++) tile_bytes(g, &img[0x15D2BA + 32 * t]);
    // Hand-made blocks: A block 1 all cartridge tile 1 (solid colour 3), A block 2 the same with
    // tile 2 (a checkerboard of colour 5) in its first column; B block 1 all VRAM tile 2 with
    // priority and palette line 1.
    for (u32 k = 0; k < 16; k++) {
        pel_cart_put16(&img, HAND_A + 32 + 2 * k, 0x0001);
        // k counts along rows of four cells, so k % 4 == 0 picks the first column.
        pel_cart_put16(&img, HAND_A + 64 + 2 * k, k % 4 ? 0x0001 : 0x0002);
        pel_cart_put16(&img, HAND_B + 32 + 2 * k, 0xA002);
    }
    for (u32 i = 0; i < 32; i++) {
        img[HAND_ART + 32 + i] = 0x33;
        // Even rows start with colour 5 and odd rows with a hole, so colour falls where x + y is
        // even.
        img[HAND_ART + 64 + i] = (i / 4) & 1 ? 0x05 : 0x50;
    }
    return img;
}

void set_true_alpha(int on) {
    // Starts from the live settings, so that only this one field changes.
    settings_rec rec = *platform_settings();
    rec.true_alpha = on;
    settings_set_live_for_test(&rec);
}

// ---- The slow reference --------------------------------------------------------------------

struct ref_layer {
    u8 bytes[32];
    u16 word;
    // pri and line come from the cell word; empty marks a cell outside the map, whose dots read as
    // 0 whatever the bytes hold.
    int pri, line, empty;
};

void ref_rom_tile(u64 at, u8 *out) {
    // The address is 64 bits wide so that a base near 2^32 cannot wrap back into the image. A tile
    // that is not wholly inside gives 32 zeros, not a partly read tile.
    for (int i = 0; i < 32; i++) out[i] = at + 32 <= PEL_ROM_BYTES ? pel_r8(u32(at) + u32(i)) : 0;
}

u16 ref_block_word(u32 table, u32 n, int k) {
    // The same rule for a block: all 32 bytes must lie inside the image, or each of its words
    // reads as 0.
    const u64 at = u64{table} + 32 * u64{n};
    return at + 32 <= PEL_ROM_BYTES ? u16(pel_r16(u32(at) + 2 * u32(k))) : 0;
}

// Both layers at world cell (j, r), front first.
void ref_cells(int j, int r, ref_layer out[2]) {
    for (int i = 0; i < 2; i++) out[i] = ref_layer{{}, 0, 0, 0, 1};
    // The map is 1,024 cells wide and 128 blocks of four rows high. Outside it both layers stay
    // empty and the backdrop shows.
    if (j < 0 || j >= 1024 || r < 0 || r / 4 >= 128) return;
    const u8 *b = &g_pel_act.map[r / 4][3 * (j / 4)];
    // Each block takes three bytes, the third shared by both layers. For 2, 1, 0xB5: A is 2 * 8 +
    // 5 = 21, B is 1 * 8 + 2 = 10, and bits 0 and 4 mirror A's block and flip its priority.
    const u32 na = b[0] * 8u + (b[2] >> 5), nb = b[1] * 8u + ((b[2] >> 1) & 7);
    ref_layer a{}, bl{};
    // Mirroring a block needs two steps: the columns are taken in reverse here, and the flip bit
    // of the word is toggled below so that the dots inside each cell turn too.
    const int col = b[2] & 1 ? 3 - (j % 4) : j % 4;
    a.word = ref_block_word(g_pel_act.table_a, na, (r % 4) * 4 + col);
    if (b[2] & 1) a.word ^= 0x0800;
    if (b[2] & 0x10) a.word ^= 0x8000;
    // The mask covers bit 14 and the tile number. Tile 0 without bit 14 is read from video memory;
    // with bit 14 it is cartridge tile 0x800.
    if (a.word & 0x47FF)
        ref_rom_tile(g_pel_act.art_base +
                         32ull * ((a.word & 0x7FF) + ((a.word >> 14) & 1) * 0x800ull),
                     a.bytes);
    else
        std::memcpy(a.bytes, g_pel_vram, 32);
    a.pri = a.word >> 15;
    // One bit only: bit 14, which is part of the palette line in layer B, belongs to the tile
    // number here.
    a.line = (a.word >> 13) & 1;
    bl.word = ref_block_word(g_pel_act.table_b, nb, (r % 4) * 4 + j % 4);
    if (g_pel_act.recolour) bl.word |= 0x2000;
    u32 still;
    // In level 22 some floor cells take their art from the cartridge at the address left in still;
    // the rest use video memory like other levels.
    if (g_pel_act.level == 22 && pel_floor_still(bl.word & 0x7FF, j, r, &still))
        ref_rom_tile(still, bl.bytes);
    else
        std::memcpy(bl.bytes, g_pel_vram + 32 * (bl.word & 0x7FF), 32);
    bl.pri = bl.word >> 15;
    bl.line = (bl.word >> 13) & 3;
    // A priority B cell goes in front of a plain A cell but loses its priority, so low sprites
    // still cover it. This must come before the raised cells, which give priority back.
    if (bl.pri && !a.pri) {
        out[0] = bl;
        out[0].pri = 0;
        out[1] = a;
    } else {
        out[0] = a;
        out[1] = bl;
    }
    // Keys hold the column in the high half and the row in the low half. Both layers are raised,
    // so a hole in the front one still shows a priority dot behind it.
    for (int k = 0; k < g_pel_look.nraised; k++)
        if (g_pel_look.raised[k] == (u32(u16(j)) << 16 | u16(r))) out[0].pri = out[1].pri = 1;
}

// The colour of tile dot (tx, ty) of a layer, with its dither resolved when asked.
int ref_layer_dot(const ref_layer &l, int dx, int dy, int resolve) {
    if (l.empty) return 0;
    // The flips are undone first, so that the byte lookup and the dither masks below both work on
    // the tile as stored.
    const int ty = l.word & 0x1000 ? 7 - dy : dy, tx = l.word & 0x0800 ? 7 - dx : dx;
    const u8 b = l.bytes[4 * ty + tx / 2];
    int d = tx & 1 ? b & 15 : b >> 4;
    if (resolve) {
        u8 cell[64], see[8], holes[8], fill[64];
        for (int i = 0; i < 64; i++) cell[i] = i & 1 ? l.bytes[i / 2] & 15 : l.bytes[i / 2] >> 4;
        // The masks run from the left, 0x80 being dot 0. A dot in see becomes transparent, and a
        // dot in holes takes the fill colour; others keep their own.
        if (render_dither_cell(cell, see, holes, fill)) {
            if (see[ty] & (0x80 >> tx))
                d = 0;
            else if (holes[ty] & (0x80 >> tx))
                d = fill[8 * ty + tx] & 15;
        }
    }
    return d;
}

int ref_merge(const ref_layer l[2], int dx, int dy, int resolve) {
    const int f = ref_layer_dot(l[0], dx, dy, resolve), b = ref_layer_dot(l[1], dx, dy, resolve);
    // A dot packs priority in bit 7, palette line in bits 4 and 5 and colour in the low four bits.
    // Colour 0 gives plain 0, so a transparent dot cannot win through its priority.
    const int fa = f ? f | l[0].pri << 7 | l[0].line << 4 : 0;
    const int ba = b ? b | l[1].pri << 7 | l[1].line << 4 : 0;
    if (fa & 0x80) return fa;
    if (ba & 0x80) return ba;
    return fa ? fa : ba;
}

int ref_plane(int wx, int wy, int resolve) {
    ref_layer l[2];
    // The shift rounds down and the mask stays positive for negative positions: x -1 is dot 7 of
    // cell -1, which lies outside the map.
    ref_cells(wx >> 3, wy >> 3, l);
    return ref_merge(l, wx & 7, wy & 7, resolve);
}

struct ref_sprite {
    // Width less one in cells is in bits 2 and 3 of size, height less one in bits 0 and 1: 0x0D is
    // four wide and two high.
    int x, y, size;
    u16 attr;
    // world sprites move with the level and may join dithers; main_only ones are left out of the
    // alternate row.
    int world, main_only;
    // Null when true alpha is off or no look was returned; the dots then come straight from video
    // memory.
    const pel_sprite_look *look;
    // solid serves the main row and open the alternate row. They are copies, since joining changes
    // them and the look itself must stay as it is.
    std::vector<u8> solid, open;
    int copied;
};

u32 ref_level(int c) {
    // Scales 0..7 to 0..255 and rounds to nearest: 2 gives (1020 + 7) / 14 = 73, where cutting off
    // would give 72.
    return static_cast<u32>((c * 255 * 2 + 7) / 14);
}

void ref_colours(u32 rgb[64]) {
    u16 c[64];
    std::memcpy(c, g_pel_look.cram, sizeof c);
    static const u16 steps[7][6] = {{0x0CA6, 0x0C84, 0x0A62, 0x0842, 0x0620, 0x0200},
                                    {0x0CA6, 0x0AA6, 0x0A84, 0x0844, 0x0422, 0x0200},
                                    {0x0AC8, 0x0AA8, 0x0886, 0x0664, 0x0422, 0x0202},
                                    {0x08CA, 0x08C8, 0x0686, 0x0466, 0x0442, 0x0002},
                                    {0x08CA, 0x06CA, 0x06A8, 0x0488, 0x0244, 0x0002},
                                    {0x06EC, 0x06EC, 0x04AA, 0x0288, 0x0244, 0x0004},
                                    {0x06EE, 0x04EE, 0x02CC, 0x008A, 0x0046, 0x0004}};
    // Values 0 to 6 replace colours 34 to 39, 7 and -2 replace 33 to 47, and other values change
    // nothing. This comes before the fade, so the replaced colours fade too.
    const int s = g_pel_look.super;
    for (int i = 0; i < 64; i++) {
        if (s >= 0 && s <= 6 && i >= 34 && i <= 39) c[i] = steps[s][i - 34];
        if (s == 7 && i >= 33 && i <= 47) c[i] = i == 39 ? 0x000F : 0x0EEE;
        if (s == -2 && i >= 33 && i <= 47) c[i] = u16(pel_r16(SUPER_LINE + 2 * u32(i - 33)));
        // Only 0 to 15 fade; 16 and above or negative values leave the colours alone. Colours 48
        // to 53 are spared while the card's own fade applies.
        const int fade = g_pel_look.fade;
        if (fade >= 0 && fade <= 15 && !(g_pel_look.fade_card && i >= 48 && i <= 53))
            c[i] = pel_fade_colour(c[i], fade - 1);
        // The colour words hold red in bits 1 to 3, green in 5 to 7 and blue in 9 to 11, so 0x000F
        // turns into pure red.
        rgb[i] = 0xFF000000u | ref_level((c[i] >> 1) & 7) << 16 | ref_level((c[i] >> 5) & 7) << 8 |
                 ref_level((c[i] >> 9) & 7);
    }
    int off[3];
    for (int i = 0; i < 3; i++) {
        // Nine bits with a sign: 0x1FF is -1 and 0x100 is -256.
        const int v = mem_r16(OFFSET_RGB + 2 * u32(i)) & 0x1FF;
        off[i] = v >= 256 ? v - 512 : v;
    }
    const bool on = (mem_r8(OFFSET_ENABLE) & 0x7F) && (off[0] || off[1] || off[2]);
    const bool moving =
        mem_r32(FADE_MOVING) || mem_r32(FADE_MOVING + 4) || mem_r32(FADE_MOVING + 8);
    // While this hold is set the offsets are ignored. It ends only once the fade has reached 16
    // and the offsets are either off or moving; offsets standing still keep it in place.
    if (g_pel_look.fade_offset) {
        if (g_pel_look.fade < 16 || (on && !moving)) return;
        g_pel_look.fade_offset = 0;
    }
    if (!on) {
        // With the offsets off, remembers whether the game is paused, so that offsets coming on
        // during the pause are skipped by the test below.
        g_pel_look.pause_fade = g_pel_look.paused;
        return;
    }
    if (g_pel_look.pause_fade) return;
    for (int i = 0; i < 64; i++) {
        u32 out = 0xFF000000u;
        for (int k = 0; k < 3; k++) {
            int v = int((rgb[i] >> (16 - 8 * k)) & 0xFF) + off[k];
            // Clamped per channel, so a large offset ends at black or full colour and does not
            // spill into the next channel.
            v = v < 0 ? 0 : v > 255 ? 255 : v;
            out |= u32(v) << (16 - 8 * k);
        }
        rgb[i] = out;
    }
}

std::vector<ref_sprite> ref_sprites(int w, int cam_x, int cam_y, int ta) {
    std::vector<ref_sprite> out;
    // Sprites are placed for a 320-dot picture, so wider ones need a margin: 54 dots at 428, 192
    // at 704.
    const int m = (w - 320) / 2;
    const pel_gfx_card &card = g_pel_look.card;
    // The list runs front to back and the first opaque dot wins, so the card comes first, then the
    // pause sprite, then the scene.
    for (int i = 0; i < card.count; i++)
        out.push_back({card.items[i].x + m,
                       card.items[i].y,
                       card.items[i].size,
                       card.items[i].attr,
                       0,
                       0,
                       nullptr,
                       {},
                       {},
                       0});
    if (g_pel_look.paused) out.push_back({16, 8, 0x0D, 0xC6B0, 0, 0, nullptr, {}, {}, 0});
    const pel_gfx_scene &f = g_pel_look.frame;
    if (!f.present) return out;
    for (int i = 0; i < f.count; i++) {
        const pel_gfx_sprite &p = f.spr[i];
        // Sprites up to this index stay fixed on the picture; with fixed at -1 there are none.
        const bool fixed = i <= f.fixed;
        // The pause sprite with this tile is already in the list at the left edge, so the scene's
        // own copy is dropped.
        if (fixed && g_pel_look.paused && (p.attr & 0x7FF) == 0x6B0) continue;
        // Without true alpha a mesh sprite shows on even frames only. With it, main_only keeps the
        // sprite in one of the two averaged rows instead.
        if (f.mesh[i] && !ta && (platform_frame_count() & 1)) continue;
        ref_sprite s{p.x + m, p.y, p.size, p.attr, !fixed, f.mesh[i] && ta, nullptr, {}, {}, 0};
        if (!fixed) {
            // The scene was built for its own camera. If that was at 800 and the picture is drawn
            // from 804, a world sprite moves 4 dots left.
            s.x += f.cam_x - cam_x;
            s.y += f.cam_y - cam_y;
        }
        if (ta) s.look = pel_vdp_sprite_look(g_pel_vram, p.attr, p.size);
        if (s.look) {
            // Cells wide times cells high times 64 dots, the part of the look's arrays this size
            // uses.
            const int n = (((p.size >> 2) & 3) + 1) * (((p.size) & 3) + 1) * 64;
            s.solid.assign(s.look->solid, s.look->solid + n);
            s.open.assign(s.look->open, s.look->open + n);
        }
        out.push_back(s);
    }
    return out;
}

int ref_get(void *user, int plane, int index) {
    const ref_sprite *s = static_cast<const ref_sprite *>(user);
    // Planes 1 and 2 read the sprite's own copies; these change only after the join has returned
    // its whole list of additions.
    return plane == 0 ? s->look->plain[index] : plane == 1 ? s->solid[index] : s->open[index];
}

void ref_join(std::vector<ref_sprite> &list, int w) {
    if (list.size() < 2) return;
    static dither_join *join = render_dither_join_new();
    std::vector<dither_piece> pieces;
    std::vector<ref_sprite *> owner;
    // Pieces are handed over from the back of the list to the front. The loop steps k down inside
    // its test because size_t cannot go below 0.
    for (size_t k = list.size(); k-- > 0;) {
        ref_sprite &s = list[k];
        // Fixed sprites, the card and sprites without a look take no part.
        if (!s.world || !s.look) continue;
        const int sw = (((s.size >> 2) & 3) + 1) * 8, sh = ((s.size & 3) + 1) * 8;
        dither_piece p{};
        p.clip_x0 = std::max(s.x, 0);
        p.clip_y0 = std::max(s.y, 0);
        p.clip_x1 = std::min(s.x + sw - 1, w - 1);
        p.clip_y1 = std::min(s.y + sh - 1, H - 1);
        // A sprite wholly outside the picture has an empty clip box and must not join its
        // neighbours.
        if (p.clip_x0 > p.clip_x1 || p.clip_y0 > p.clip_y1) continue;
        p.key = s64(s.look->hash);
        p.x = s.x;
        p.y = s.y;
        p.w = sw;
        p.h = sh;
        p.hflip = (s.attr >> 11) & 1;
        p.vflip = (s.attr >> 12) & 1;
        p.color_group = (s.attr >> 13) & 3;
        p.own_dither = s.look->dithered;
        p.phase = s.look->phase;
        p.tbox_x0 = s.look->box[0];
        p.tbox_y0 = s.look->box[1];
        p.tbox_x1 = s.look->box[2];
        p.tbox_y1 = s.look->box[3];
        p.user = &s;
        pieces.push_back(p);
        // Kept in step with pieces, so the piece index of an addition finds its sprite. The
        // pointers hold because the list is not resized here.
        owner.push_back(&s);
    }
    std::vector<dither_add> adds(8192);
    const int n =
        render_dither_join(join, pieces.data(), int(pieces.size()), ref_get, adds.data(), 8192);
    int copies = 0;
    for (int i = 0; i < n; i++) {
        ref_sprite *s = owner[adds[i].piece];
        if (!s->copied) {
            // At most 48 sprites may be changed. Additions for a further sprite are skipped, while
            // those for sprites already counted still go in.
            if (copies == 48) continue;
            copies++;
            s->copied = 1;
        }
        // A nonzero kind fills a hole in the main row; kind 0 opens a dot in the alternate row.
        if (adds[i].kind)
            s->solid[adds[i].texel] = u8(adds[i].color);
        else
            s->open[adds[i].texel] = 0;
    }
}

// The sprite dot of the first sprite of the list at picture (x, y) in the main (alt 0) or the
// alternate row.
int ref_sprite_dot(const std::vector<ref_sprite> &list, int x, int y, int alt) {
    for (const ref_sprite &s : list) {
        const int wc = ((s.size >> 2) & 3) + 1, hc = (s.size & 3) + 1;
        if (x < s.x || x >= s.x + 8 * wc || y < s.y || y >= s.y + 8 * hc) continue;
        // Missing from the alternate row, a mesh sprite ends up at half strength once the two rows
        // are averaged.
        if (alt && s.main_only) continue;
        int sx = x - s.x, sy = y - s.y;
        // The flip turns the sprite as a whole, so in a wide sprite the cells change places as
        // well as their dots.
        if (s.attr & 0x0800) sx = 8 * wc - 1 - sx;
        if (s.attr & 0x1000) sy = 8 * hc - 1 - sy;
        int d;
        if (s.look) {
            d = (alt ? s.open : s.solid)[size_t(sy * 8 * wc + sx)] & 15;
        } else {
            // Tiles run down each column first. In a 2 x 2 sprite, dot (9, 3) is in the second
            // column and uses tile + 2. The number wraps at 2,048, so a sprite at the end goes on
            // from tile 0.
            const u32 tile = ((s.attr & 0x7FFu) + u32(sx / 8 * hc + sy / 8)) % 2048;
            const u8 b = g_pel_vram[tile * 32 + u32(sy % 8) * 4 + u32(sx % 8) / 2];
            d = sx & 1 ? b & 15 : b >> 4;
        }
        // A transparent dot falls through to the next sprite. Between sprites only the list order
        // counts, not their priority bits.
        if (d) return d | (s.attr >> 15) << 7 | ((s.attr >> 13) & 3) << 4;
    }
    return 0;
}

int ref_compose(int s, int p) {
    // The order is priority sprite, priority plane, plain sprite, plain plane. Dropping bit 7
    // leaves a colour number from 0 to 63, and 0 is the backdrop.
    if (s & 0x80) return s & 0x7F;
    if (p & 0x80) return p & 0x7F;
    return (s ? s : p) & 0x7F;
}

u32 ref_avg(u32 a, u32 b) {
    u32 out = 0;
    // Each channel is halved by itself and rounded down, so where averages are nested their order
    // can change the result.
    for (int k = 0; k < 32; k += 8) out |= ((((a >> k) & 0xFF) + ((b >> k) & 0xFF)) / 2) << k;
    return out;
}

void ref_draw(std::vector<u32> &pic, int w, int cam_x, int cam_y) {
    u32 rgb[64];
    ref_colours(rgb);
    const int ta = platform_settings()->true_alpha != 0;
    std::vector<ref_sprite> list = ref_sprites(w, cam_x, cam_y, ta);
    if (ta) ref_join(list, w);
    const int m = (w - 320) / 2, left = cam_x - m;
    // Plane dithers are resolved only while a scene is present; the sprite rows are averaged
    // either way.
    const int resolve = ta && g_pel_look.frame.present;
    for (int y = 0; y < H; y++) {
        const int wy = cam_y + y;
        int first = -1, last = -1;
        if (resolve)
            for (int j = left >> 3; j <= (left + w - 1) >> 3; j++)
                for (int dx = 0; dx < 8; dx++)
                    if (ref_plane(8 * j + dx, wy, 0) != ref_plane(8 * j + dx, wy, 1)) {
                        if (first < 0) first = j;
                        last = j;
                    }
        // With no such column the range runs from w to -1, so no dot falls in it.
        const int rx0 = first < 0 ? w : std::max(0, 8 * first - left);
        const int rx1 = first < 0 ? -1 : std::min(w - 1, 8 * last + 7 - left);
        for (int x = 0; x < w; x++) {
            const int p = ref_plane(left + x, wy, 0);
            const int s = ref_sprite_dot(list, x, y, 0);
            u32 c = rgb[ref_compose(s, p)];
            if (ta) {
                const int s2 = ref_sprite_dot(list, x, y, 1);
                c = ref_avg(c, rgb[ref_compose(s2, p)]);
                if (x >= rx0 && x <= rx1) {
                    const int q = ref_plane(left + x, wy, 1);
                    // Main and alternate rows are averaged first, for the plain plane and the
                    // resolved one, then the two results. This order fixes the rounding that the
                    // drawing must match exactly.
                    c = ref_avg(c, ref_avg(rgb[ref_compose(s, q)], rgb[ref_compose(s2, q)]));
                }
            }
            pic[size_t(y * w + x)] = c;
        }
    }
}

// ---- Fixtures --------------------------------------------------------------------------------

class PelDraw : public ::testing::Test {
  protected:
    // The image is large and the tests only read it, so it is installed once; SetUp must therefore
    // leave the cartridge alone.
    static void SetUpTestSuite() {
        ASSERT_EQ(mem_init(), 1);
        pel_rom_reset_for_test();
        ASSERT_TRUE(pel_cart_install(make_image()));
    }
    void SetUp() override {
        mem_reset_for_test();
        pel_gfx_reset_for_test();
        pel_vdp_looks_reset_for_test();
        frame_reset_for_test();
        platform_set_modes_for_test(1, 1);
        set_true_alpha(0);
        g_pel_act.level = 1;
        g_pel_act.art_base = ART;
        g_pel_act.table_a = TABLE_A;
        g_pel_act.table_b = TABLE_B;
        // 16 is past the last fading step, so colours show in full unless a test sets another
        // value.
        g_pel_look.fade = 16;
        g_pel_look.fade_offset = 0;
    }
    void TearDown() override { set_true_alpha(0); }

    // A random act: block map, video memory, colours, raised cells and the look's state.
    void random_act(std::mt19937 &g) {
        for (auto &row : g_pel_act.map)
            for (u8 &b : row) b = u8(g());
        for (u32 t = 0; t < 2048; t++) tile_bytes(g, g_pel_vram + 32 * t);
        for (u16 &c : g_pel_look.cram) c = u16(g() & 0x0EEE);
        g_pel_act.recolour = g() % 4 == 0;
        // One act in five is level 22, so that the still floor art is reached.
        g_pel_act.level = g() % 5 == 0 ? 22 : 1 + int(g() % 21);
        for (int i = 0; i < 7; i++) g_pel_look.ff[i] = u16(g() % 12);
        // Includes 9, for which no replacement exists and the colours must stay as they are.
        static const int supers[] = {-1, -1, -2, 0, 3, 6, 7, 9};
        g_pel_look.super = supers[g() % 8];
        // From -2 to 17, to cover both sides of the fading range of 0 to 15.
        g_pel_look.fade = int(g() % 20) - 2;
        g_pel_look.fade_card = int(g() & 1);
        g_pel_look.paused = g() % 4 == 0;
        g_pel_look.pause_fade = int(g() & 1);
        g_pel_look.fade_offset = g() % 3 == 0;
        mem_w8(OFFSET_ENABLE, u8(g() % 3 ? g() : 0));
        for (u32 i = 0; i < 3; i++) mem_w16(OFFSET_RGB + 2 * i, u16(g() & 0x1FF));
        mem_w32(FADE_MOVING + 4, g() & 1);
    }
    // A random scene around the camera (cam) and the title card.
    void random_scene(std::mt19937 &g, int cam_x, int cam_y) {
        pel_gfx_scene &f = g_pel_look.frame;
        f.present = g() % 8 != 0;
        f.cam_x = s16(cam_x + int(g() % 33) - 16);
        f.cam_y = s16(cam_y + int(g() % 33) - 16);
        f.count = int(g() % 129);
        // From -1, no fixed sprites, to 10.
        f.fixed = int(g() % 12) - 1;
        for (int i = 0; i < f.count; i++) {
            pel_gfx_sprite &s = f.spr[i];
            s.x = s16(int(g() % 760) - 250);
            s.y = s16(int(g() % 300) - 40);
            s.size = u8(g() & 15);
            // Two sprites in three use tiles below 96, so the same art comes back under other
            // flips and palette lines.
            s.attr = u16(g() % 3 ? (g() & 0xF800) | (g() % 96) : g());
            f.game_index[i] = u8(i);
            f.mesh[i] = g() % 10 == 0;
        }
        pel_gfx_card &c = g_pel_look.card;
        c.count = int(g() % 4);
        for (int i = 0; i < c.count; i++)
            c.items[i] = {s16(int(g() % 200)), s16(int(g() % 400) - 40), 5, 0, u16(g() & 0xE07F)};
        g_pel_look.nraised = 0;
        // The bound is drawn again on each turn, which keeps most lists short and none longer than
        // 39.
        for (int i = 0; i < int(g() % 40); i++) {
            const int j = (cam_x >> 3) + int(g() % 60) - 10, r = (cam_y >> 3) + int(g() % 32) - 2;
            g_pel_look.raised[g_pel_look.nraised++] = u32(u16(j)) << 16 | u16(r);
        }
    }
    std::vector<u32> draw(int w, int cam_x, int cam_y) {
        // Filled with a value the picture cannot hold, so a dot left unwritten shows up as a
        // difference.
        std::vector<u32> pic(size_t(w) * H, 0xDEADBEEFu);
        pel_gfx_draw(pic.data(), w, cam_x, cam_y);
        return pic;
    }
    std::vector<u32> reference(int w, int cam_x, int cam_y) {
        const pel_gfx_look saved = g_pel_look;
        std::vector<u32> pic(size_t(w) * H, 0xDEADBEEFu);
        ref_draw(pic, w, cam_x, cam_y);
        g_pel_look = saved; // the reference's hold changes are the drawing's to make
        return pic;
    }
};

::testing::AssertionResult same_picture(const std::vector<u32> &got, const std::vector<u32> &want,
                                        int w) {
    for (size_t i = 0; i < got.size(); i++)
        if (got[i] != want[i])
            return ::testing::AssertionFailure()
                   << "dot (" << i % size_t(w) << ", " << i / size_t(w) << "): " << std::hex
                   << got[i] << " want " << want[i];
    return ::testing::AssertionSuccess();
}

TEST_F(PelDraw, MatchesTheDotByDotReferenceAtEveryWidthAndCamera) {
    const int widths[] = {320, 384, 428, 704};
    // The map is 8,192 by 4,096 dots, so these lie before it, at its edges, past its end and
    // inside it.
    const int cams_x[] = {-900, -3, 0, 8192 - 320, 8195, 2000};
    const int cams_y[] = {-300, 0, 4096 - 224, 4100, 1000};
    for (int ta = 0; ta < 2; ta++)
        for (int wi = 0; wi < 4; wi++)
            for (int seed = 0; seed < 3; seed++) {
                std::mt19937 g(u32(1000 * ta + 100 * wi + seed));
                SetUp();
                // Must follow SetUp, which turns true alpha off.
                set_true_alpha(ta);
                random_act(g);
                const int cx = cams_x[(seed + wi) % 6] + int(g() % 8);
                const int cy = cams_y[(seed + 2 * wi) % 5] + int(g() % 8);
                random_scene(g, cx, cy);
                const int w = widths[wi];
                // The reference runs first and puts the look back, so the drawing starts from the
                // same hold flags.
                const std::vector<u32> want = reference(w, cx, cy);
                const std::vector<u32> got = draw(w, cx, cy);
                EXPECT_TRUE(same_picture(got, want, w))
                    << "true alpha " << ta << " width " << w << " seed " << seed << " camera " << cx
                    << "," << cy;
            }
}

// ---- Hand-made acts ---------------------------------------------------------------------------

// Every block of the map made of A block na and B block nb (numbers 0 to 7).
void fill_blocks(int na, int nb) {
    for (auto &row : g_pel_act.map)
        for (int c = 0; c < 256; c++) {
            row[3 * c] = 0;
            row[3 * c + 1] = 0;
            // Bits 0 and 4 stay clear, so blocks are neither mirrored nor changed in priority.
            // Numbers up to 7 fit in this byte alone.
            row[3 * c + 2] = u8(na << 5 | nb << 1);
        }
}

void solid_vram_tile(u32 tile, u8 colour) {
    // Times 0x11 puts the colour in both halves of a byte: 6 becomes 0x66.
    std::memset(g_pel_vram + 32 * tile, colour * 0x11, 32);
}

void hand_act(void) {
    g_pel_act.table_a = HAND_A;
    g_pel_act.table_b = HAND_B;
    g_pel_act.art_base = HAND_ART;
    std::memset(g_pel_act.map, 0, sizeof g_pel_act.map);
    // Leaves tile 0 empty. Block 0 of either hand-made table holds zero words, so fill_blocks(1,
    // 0) shows layer A alone.
    std::memset(g_pel_vram, 0, PEL_GFX_VRAM);
    for (int i = 0; i < 64; i++) g_pel_look.cram[i] = u16((i * 0x0123 + 0x0246) & 0x0EEE);
    solid_vram_tile(2, 6);
    solid_vram_tile(0x10, 7);
}

// A world sprite of the scene at picture position (x, y) with the drawing camera (800, 800).
void add_scene_sprite(int x, int y, u8 size, u16 attr, int mesh) {
    pel_gfx_scene &f = g_pel_look.frame;
    f.present = 1;
    f.cam_x = 800;
    f.cam_y = 800;
    // Makes each sprite a world sprite, so it would shift if the picture were drawn from another
    // camera.
    f.fixed = -1;
    f.spr[f.count] = {s16(y), s16(x), size, 0, attr};
    f.game_index[f.count] = u8(f.count);
    f.mesh[f.count] = u8(mesh);
    // Sprites go in at the end, so one added earlier lies in front.
    f.count++;
}

// The colour a dot must have: colour index a, or the average of a and b.
struct probe {
    // b at -1 means a single colour is expected, with no averaging.
    int x, y, a, b = -1;
};

struct draw_case {
    const char *name;
    int w, cam_x, cam_y;
    void (*setup)(void);
    std::vector<probe> probes;
};

TEST_F(PelDraw, GeometryOutsideTheMapAndPriorities) {
    const draw_case cases[] = {
        {"at 704 dots with a fine offset of 7 the 90th column shows",
         704,
         192 + 807,
         800,
         [] { fill_blocks(1, 0); },
         {{0, 0, 3}, {703, 0, 3}, {703, 223, 3}}},
        {"at 320 dots the 42nd column shows",
         320,
         807,
         800,
         [] { fill_blocks(1, 0); },
         {{0, 0, 3}, {319, 0, 3}}},
        {"left of the map the backdrop, a sprite over it",
         320,
         -20,
         800,
         [] {
             fill_blocks(1, 0);
             g_pel_look.frame = {};
             g_pel_look.frame.present = 1;
             // Uses the drawing camera of this case, so the sprite stays at x 0. add_scene_sprite
             // would set 800 and move it out of the picture.
             g_pel_look.frame.cam_x = -20;
             g_pel_look.frame.cam_y = 800;
             g_pel_look.frame.fixed = -1;
             g_pel_look.frame.count = 1;
             g_pel_look.frame.spr[0] = {50, 0, 0, 0, 0x0010};
         },
         {{5, 10, 0}, {19, 10, 0}, {20, 10, 3}, {3, 52, 7}}},
        {"right of the map the backdrop",
         320,
         8192 - 100,
         800,
         [] { fill_blocks(1, 0); },
         {{99, 0, 3}, {100, 0, 0}, {319, 223, 0}}},
        {"below the map the backdrop",
         320,
         800,
         4096 - 50,
         [] { fill_blocks(1, 0); },
         {{10, 49, 3}, {10, 50, 0}}},
        {"above the map the backdrop",
         428,
         800,
         -3,
         [] { fill_blocks(1, 0); },
         {{10, 2, 0}, {10, 3, 3}}},
        {"a priority B cell over a plain A cell: in front of A, behind a low sprite",
         320,
         800,
         800,
         [] {
             fill_blocks(1, 1);
             add_scene_sprite(100, 100, 0, 0x0010, 0);
         },
         {{50, 50, 16 + 6}, {100, 100, 7}, {107, 107, 7}, {108, 100, 16 + 6}}},
        {"the same cell raised: in front of the sprite",
         320,
         800,
         800,
         [] {
             // World cell 112 covers 896 to 903, picture 96 to 103, while the sprite covers 100 to
             // 107. So (103, 103) shows the plane and (104, 103) the sprite.
             fill_blocks(1, 1);
             add_scene_sprite(100, 100, 0, 0x0010, 0);
             // The sprite lies on world cell (112, 112) (the drawing camera is at 800, 800).
             g_pel_look.raised[0] = u32{112} << 16 | 112;
             g_pel_look.nraised = 1;
         },
         {{100, 100, 16 + 6}, {103, 103, 16 + 6}, {104, 103, 7}, {96, 100, 16 + 6}}},
        {"a priority sprite over a raised cell",
         320,
         800,
         800,
         [] {
             fill_blocks(1, 1);
             add_scene_sprite(100, 100, 0, 0x8010, 0);
             g_pel_look.raised[0] = u32{112} << 16 | 112;
             g_pel_look.nraised = 1;
         },
         {{100, 100, 7}}},
        {"a sprite of the first list entry wins over a later one",
         320,
         800,
         800,
         [] {
             fill_blocks(1, 0);
             // A second colour, so the overlap at 104 to 107 tells which of the two sprites won.
             solid_vram_tile(0x11, 9);
             add_scene_sprite(100, 100, 0, 0x0010, 0);
             add_scene_sprite(104, 100, 0, 0x0011, 0);
         },
         {{103, 100, 7}, {104, 100, 7}, {108, 100, 9}, {111, 107, 9}}},
    };
    for (const draw_case &c : cases) {
        SetUp();
        hand_act();
        c.setup();
        const std::vector<u32> pic = draw(c.w, c.cam_x, c.cam_y);
        // Read after the draw, since these are the colours that the last picture used.
        const u32 *rgb = pel_gfx_draw_colours();
        for (const probe &p : c.probes) {
            const u32 want =
                p.b < 0 ? rgb[p.a]
                        : (rgb[p.a] & rgb[p.b]) + (((rgb[p.a] ^ rgb[p.b]) >> 1) & 0x7F7F7F7F);
            EXPECT_EQ(pic[size_t(p.y * c.w + p.x)], want)
                << c.name << ": dot (" << p.x << ", " << p.y << ")";
        }
        EXPECT_TRUE(same_picture(pic, reference(c.w, c.cam_x, c.cam_y), c.w)) << c.name;
    }
}

TEST_F(PelDraw, SuperFormAndFadeColours) {
    hand_act();
    std::vector<u32> pic;
    g_pel_look.super = 7;
    pic = draw(320, 0, 0);
    const u32 *rgb = pel_gfx_draw_colours();
    for (int i = 33; i <= 47; i++)
        EXPECT_EQ(rgb[i], i == 39 ? 0xFFFF0000u : 0xFFFFFFFFu) << "super form colour " << i;
    const u16 c32 = g_pel_look.cram[32];
    EXPECT_EQ(rgb[32], 0xFF000000u | ref_level((c32 >> 1) & 7) << 16 |
                           ref_level((c32 >> 5) & 7) << 8 | ref_level((c32 >> 9) & 7))
        << "colour 32 is left alone";
    // Colour conversion rounds to nearest: channel 2 is 0x49.
    g_pel_look.super = -1;
    g_pel_look.cram[5] = 0x0444;
    pic = draw(320, 0, 0);
    // 0x0444 holds 2 in each channel, and 2 becomes 73, or 0x49.
    EXPECT_EQ(pel_gfx_draw_colours()[5], 0xFF494949u);

    // Fade step 1: everything black, but the card's colours 48 to 53 while its fade applies.
    fill_blocks(1, 0);
    g_pel_look.fade = 1;
    for (int card = 0; card < 2; card++) {
        g_pel_look.fade_card = card;
        pic = draw(320, 800, 800);
        rgb = pel_gfx_draw_colours();
        for (int i = 0; i < 64; i++) {
            const bool kept = card && i >= 48 && i <= 53;
            u32 want = 0xFF000000u;
            if (kept) {
                const u16 c = g_pel_look.cram[i];
                want |= ref_level((c >> 1) & 7) << 16 | ref_level((c >> 5) & 7) << 8 |
                        ref_level((c >> 9) & 7);
            }
            EXPECT_EQ(rgb[i], want) << "colour " << i << " card " << card;
        }
        // The planes show colour 3 here, outside the card's six colours, so the picture is black
        // in both rounds.
        for (u32 d : pic) ASSERT_EQ(d, 0xFF000000u);
    }
}

TEST_F(PelDraw, MeshSpritesOnEvenFramesOrAtHalfStrength) {
    hand_act();
    fill_blocks(1, 0);
    add_scene_sprite(100, 100, 0, 0x0010, 1);
    ASSERT_EQ(platform_frame_count() & 1, 0u);
    std::vector<u32> pic = draw(320, 800, 800);
    const u32 *rgb = pel_gfx_draw_colours();
    EXPECT_EQ(pic[100 * 320 + 100], rgb[7]) << "even frame";
    // Steps the frame count to an odd number. The even start relies on SetUp resetting it.
    platform_vsync();
    pic = draw(320, 800, 800);
    EXPECT_EQ(pic[100 * 320 + 100], rgb[3]) << "odd frame";
    set_true_alpha(1);
    // Two frames, one of each parity, because with true alpha the result must not depend on the
    // frame count.
    for (int k = 0; k < 2; k++) {
        pic = draw(320, 800, 800);
        const u32 half = (rgb[7] & rgb[3]) + (((rgb[7] ^ rgb[3]) >> 1) & 0x7F7F7F7F);
        EXPECT_EQ(pic[100 * 320 + 100], half) << "true alpha, frame " << platform_frame_count();
        platform_vsync();
    }
}

u32 half(u32 a, u32 b) {
    // Averages four channels at once: the shared bits plus half of the differing ones. The mask
    // stops a bit from sliding into the channel below. For 0xFF and 0x01 that is 1 + 0x7F = 0x80.
    return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7F);
}

// A checkerboard of colour c in VRAM tile t, colour on even x + y (odd with odd set).
void checker_vram_tile(u32 tile, u8 c, int odd) {
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            u8 &b = g_pel_vram[32 * tile + u32(4 * y + x / 2)];
            const u8 d = ((x + y + odd) & 1) ? 0 : c;
            b = u8(x & 1 ? (b & 0xF0) | d : (b & 0x0F) | d << 4);
        }
}

TEST_F(PelDraw, TrueAlphaCheckerboardShadowAveragesDotForDot) {
    hand_act();
    fill_blocks(1, 0);
    // Four tiles, because size 0x05 is a sprite of two by two cells.
    for (u32 t = 0x100; t < 0x104; t++) checker_vram_tile(t, 1, 0);
    add_scene_sprite(100, 100, 0x05, 0x0100, 0);
    set_true_alpha(1);
    const std::vector<u32> pic = draw(320, 800, 800);
    const u32 *rgb = pel_gfx_draw_colours();
    // Every dot of the pattern and every hole inside it is half the shadow's colour over the
    // planes (the classifier leaves the holes of the open corners alone).
    for (int y = 98; y < 118; y++)
        for (int x = 98; x < 118; x++) {
            const bool in = x >= 100 && x < 116 && y >= 100 && y < 116;
            // Leaves out the outermost ring, where a hole may stay open and only the pattern's own
            // dots are checked.
            const bool inner = x > 100 && x < 115 && y > 100 && y < 115;
            const u32 d = pic[size_t(y * 320 + x)];
            if (!in) {
                ASSERT_EQ(d, rgb[3]) << "dot (" << x << ", " << y << ")";
            } else if (inner || (x + y) % 2 == 0) {
                ASSERT_EQ(d, half(rgb[1], rgb[3])) << "dot (" << x << ", " << y << ")";
            }
        }
    EXPECT_TRUE(same_picture(pic, reference(320, 800, 800), 320));
    // Without true alpha the pattern shows as it is.
    set_true_alpha(0);
    const std::vector<u32> plain = draw(320, 800, 800);
    EXPECT_EQ(plain[100 * 320 + 100], rgb[1]);
    EXPECT_EQ(plain[100 * 320 + 101], rgb[3]);
}

TEST_F(PelDraw, TrueAlphaResolvesADitheredPlaneTileInItsColumnOnly) {
    hand_act();
    fill_blocks(1, 0);
    // One block of A block 2 (a checkerboard in its first cell column) at world block (28, 28).
    g_pel_act.map[28][3 * 28 + 2] = u8(2 << 5);
    // No sprites are added; the scene only has to be present for the plane to be resolved.
    g_pel_look.frame.present = 1;
    g_pel_look.frame.cam_x = 800;
    g_pel_look.frame.cam_y = 800;
    set_true_alpha(1);
    const std::vector<u32> pic = draw(320, 800, 800);
    const u32 *rgb = pel_gfx_draw_colours();
    // World x 896..903 (picture 96..103) is the dithered column, rows 896..927 (96..127).
    // Its dots are half their colour over the backdrop behind them; the columns beside it are
    // left exactly as they are.
    for (int y = 90; y < 134; y++)
        for (int x = 86; x < 112; x++) {
            const bool in = x >= 96 && x < 104 && y >= 96 && y < 128;
            // A pattern dot appears in one of the two averaged pictures and the backdrop in the
            // other. A hole shows the backdrop in both.
            const u32 want = !in ? rgb[3] : (x + y) % 2 == 0 ? half(rgb[5], rgb[0]) : rgb[0];
            ASSERT_EQ(pic[size_t(y * 320 + x)], want) << "dot (" << x << ", " << y << ")";
        }
    // Without a scene nothing is resolved.
    g_pel_look.frame.present = 0;
    const std::vector<u32> bare = draw(320, 800, 800);
    EXPECT_EQ(bare[96 * 320 + 96], rgb[5]);
    EXPECT_EQ(bare[96 * 320 + 97], rgb[0]);
}

TEST_F(PelDraw, TrueAlphaJoinsADitherRunAcrossTwoTouchingSprites) {
    hand_act();
    fill_blocks(1, 0);
    // Two rows of checkerboard in colour 2 at the touching edges of two 8 x 8 sprites, the
    // lower continuing the upper's phase. Alone, each pattern's open corner at the seam stays a
    // plain hole; joined, the run goes on across the seam and that hole is filled too.
    for (int y = 6; y < 8; y++)
        for (int x = (y & 1) ^ 0; x < 8; x += 2)
            g_pel_vram[32 * 0x120 + u32(4 * y + x / 2)] |= u8(x & 1 ? 0x02 : 0x20);
    // The upper tile ends on row 7 with colour at odd x, and this one starts with colour at even
    // x, so the pattern runs on unbroken across the seam.
    for (int y = 0; y < 2; y++)
        for (int x = y & 1; x < 8; x += 2)
            g_pel_vram[32 * 0x121 + u32(4 * y + x / 2)] |= u8(x & 1 ? 0x02 : 0x20);
    set_true_alpha(1);
    const u32 *rgb = pel_gfx_draw_colours();
    for (int apart = 0; apart < 2; apart++) {
        // Clears the sprites of the first round, which add_scene_sprite would otherwise add to.
        g_pel_look.frame = {};
        add_scene_sprite(100, 100, 0, 0x0120, 0);
        add_scene_sprite(100, apart ? 140 : 108, 0, 0x0121, 0);
        const std::vector<u32> pic = draw(320, 800, 800);
        if (apart) {
            // Dot (0, 7) of the upper sprite is a hole at the corner, so with the other sprite 32
            // dots further down the plane shows through.
            EXPECT_EQ(pic[107 * 320 + 100], rgb[3]) << "the lone pattern's corner";
        } else {
            for (int y = 107; y < 109; y++)
                for (int x = 100; x < 108; x++)
                    EXPECT_EQ(pic[size_t(y * 320 + x)], half(rgb[2], rgb[3]))
                        << "joined, dot (" << x << ", " << y << ")";
        }
        EXPECT_TRUE(same_picture(pic, reference(320, 800, 800), 320)) << "apart " << apart;
    }
}

// Random block maps, tile numbers, table offsets and art bases, some reaching past the image's
// end: every read stays inside the image and the video memory copy (the sanitizer watches),
// and art or blocks not wholly inside the image read as zeros, as the reference reads them.
TEST_F(PelDraw, BadInputStaysInsideTheImageAndVideoMemory) {
    const u32 bases[] = {0x3FFFF0, 0x3FFFE0, 0x3FFFFF, 0xFFFFFFF0u, 0x7FFFFFFFu, 0x3F0000, 0};
    for (int seed = 0; seed < 12; seed++) {
        std::mt19937 g(u32(5000 + seed));
        SetUp();
        set_true_alpha(seed & 1);
        random_act(g);
        // Taking up to 63 from base 0 wraps to just below 2^32, which tests addresses whose sum
        // with a tile offset no longer fits 32 bits.
        g_pel_act.art_base = bases[g() % 7] - u32(g() % 64);
        g_pel_act.table_a = bases[g() % 7] - u32(g() % 64);
        g_pel_act.table_b = seed % 3 ? bases[g() % 7] : TABLE_B;
        if (seed % 4 == 0) g_pel_act.level = 22;
        const int cx = int(g() % 9000) - 400, cy = int(g() % 4600) - 200;
        random_scene(g, cx, cy);
        // Pushes the tile numbers to 0x7F0 and up, so larger sprites can run past tile 2,047 and
        // wrap to 0.
        for (int i = 0; i < g_pel_look.frame.count; i++) g_pel_look.frame.spr[i].attr |= 0x07F0;
        // Even seeds take widths from 320 to 704 that need not be a multiple of 8.
        const int w = seed % 2 ? 704 : 320 + int(g() % 385);
        EXPECT_TRUE(same_picture(draw(w, cx, cy), reference(w, cx, cy), w)) << "seed " << seed;
    }
    // A layer-A tile half past the image's end shows nothing but layer B (here empty).
    SetUp();
    hand_act();
    fill_blocks(1, 0);
    // Tile 1 starts 32 bytes after this base, 16 before the end, so only half of it would fit.
    g_pel_act.art_base = PEL_ROM_BYTES - 32 - 16; // tile 1 straddles the end
    const std::vector<u32> pic = draw(320, 800, 800);
    for (u32 d : pic) ASSERT_EQ(d, pel_gfx_draw_colours()[0]);
}

} // namespace
