// The level drawing of the older look: the act's two planes from its block map and the
// cartridge and VRAM art, the frame scene's sprites and the title card through the older
// console's palette and priority rules, with the game's fades and colour offset and, with true
// alpha, dither patterns shown as half-transparency.
#include "video/bge.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel_dots_colour.h"
#include "video/spe.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int W_MAX = PEL_GFX_W_MAX;
constexpr int COLS_MAX = 90;
constexpr int ROW_MAX = COLS_MAX * 8;
constexpr int MAP_COLS = 1024; // cell columns of a block map (256 blocks of 4)
constexpr int FINAL = 22;
constexpr int SPRITES_MAX = PEL_GFX_CARD_ITEMS + 1 + PEL_GFX_SCENE;
constexpr int JOIN_ADDS = 8192;
constexpr int JOIN_COPIES = 48;
// Plane tile looks: one for each tile of the video memory, then cartridge tiles by address
// (the act's art, up to 4,096 tiles in a row, has a slot each).
constexpr int GTILES_VRAM = PEL_GFX_TILES;
constexpr int GTILES_ROM = 4096;
constexpr int GTILES = GTILES_VRAM + GTILES_ROM;

constexpr u32 SUPER_LINE = 0x250C4;     // line 2's colours 33 to 47 of the normal super palette
constexpr u32 FADE_MOVING = 0x06088368; // three longs, nonzero while the game's fade moves
constexpr u16 PAUSE_TILE = 0x6B0;

// A 3-bit channel at normal brightness, c x 255 / 7 rounded to nearest.
constexpr u8 LEVEL8[8] = {0x00, 0x24, 0x49, 0x6D, 0x92, 0xB6, 0xDB, 0xFF};

// Colours 34 to 39 for each step of the super form building up.
constexpr u16 SUPER_STEPS[7][6] = {
    {0x0CA6, 0x0C84, 0x0A62, 0x0842, 0x0620, 0x0200},
    {0x0CA6, 0x0AA6, 0x0A84, 0x0844, 0x0422, 0x0200},
    {0x0AC8, 0x0AA8, 0x0886, 0x0664, 0x0422, 0x0202},
    {0x08CA, 0x08C8, 0x0686, 0x0466, 0x0442, 0x0002},
    {0x08CA, 0x06CA, 0x06A8, 0x0488, 0x0244, 0x0002},
    {0x06EC, 0x06EC, 0x04AA, 0x0288, 0x0244, 0x0004},
    {0x06EE, 0x04EE, 0x02CC, 0x008A, 0x0046, 0x0004},
};

const u8 ZERO_TILE[32] = {};

// One cell of a layer for the current cell row: its tile's 32 bytes (null: empty), the cell
// word and the attribute byte of its dots (priority << 7 | palette line << 4).
struct cell_slot {
    const u8 *tile;
    u16 word;
    u8 attr;
};

// The dither look of a plane tile, keyed by where its bytes are and what they are.
struct gtile {
    const u8 *at;
    u8 bytes[32];
    u8 valid, dither;
    u8 see[8], holes[8];
    u8 fill[64];
};

// One sprite of the picture's list.
struct draw_sprite {
    int x, y; // picture position
    u8 size;
    u16 attr;
    u8 world;     // drawn relative to the level (not screen-fixed)
    u8 main_only; // a mesh with true alpha
    const pel_sprite_look *look;
    const u8 *solid, *open; // the dots drawn from the look (or its private copy)
};

// The colour offset as the last full picture saw it.
struct offset_seen {
    int enabled;
    int rgb[3];
    int moving;
};

// Per process: the colour table, the offset seen, the plane tile looks, the dither join's
// scratch and its private copies, and the row buffers.
u32 s_rgb[64];
offset_seen s_off;
gtile *s_gtiles;
dither_join *s_join;
dither_add s_adds[JOIN_ADDS];
dither_piece s_pieces[SPRITES_MAX];
pel_sprite_look s_copies[JOIN_COPIES];
draw_sprite s_spr[SPRITES_MAX];
cell_slot s_front[COLS_MAX], s_back[COLS_MAX];
// The dither looks of the current cell row's front and back cells (valid where has is set).
gtile s_gfront[COLS_MAX], s_gback[COLS_MAX];
u8 s_gfront_has[COLS_MAX], s_gback_has[COLS_MAX];
u8 s_plane[ROW_MAX], s_resolved[ROW_MAX];
u8 s_main[W_MAX], s_alt[W_MAX];

int offset_enabled(void) {
    return (mem_r8(MEM_BGE_REGS + BGE_REG_OFFSET_ENABLE + 1) & 0x7F) != 0;
}

u32 channel(u32 c, int d) {
    const int v = static_cast<int>(c) + d;
    return static_cast<u32>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void colour_table(void) {
    pel_gfx_look &look = g_pel_look;
    u16 c[64];
    std::memcpy(c, look.cram, sizeof c);
    const int sup = look.super;
    if (sup >= 0 && sup <= 6) {
        std::memcpy(c + 34, SUPER_STEPS[sup], sizeof SUPER_STEPS[sup]);
    } else if (sup == 7) {
        for (int i = 33; i <= 47; i++) c[i] = 0x0EEE;
        c[39] = 0x000F;
    } else if (sup == -2) {
        for (int i = 33; i <= 47; i++) c[i] = static_cast<u16>(pel_r16(SUPER_LINE + 2 * (i - 33)));
    }
    if (look.fade >= 0 && look.fade <= 15)
        for (int i = 0; i < 64; i++)
            if (!(look.fade_card && i >= 48 && i <= 53))
                c[i] = pel_fade_colour(c[i], look.fade - 1);
    for (int i = 0; i < 64; i++)
        s_rgb[i] = 0xFF000000u | u32{LEVEL8[(c[i] >> 1) & 7]} << 16 |
                   u32{LEVEL8[(c[i] >> 5) & 7]} << 8 | LEVEL8[(c[i] >> 9) & 7];

    // An in-between picture keeps the offset of the last full one.
    if (!pel_gfx_between()) {
        s_off.enabled = offset_enabled();
        for (int i = 0; i < 3; i++) {
            const int v = mem_r16(MEM_BGE_REGS + BGE_REG_OFFSET_A + 2 * i) & 0x1FF;
            s_off.rgb[i] = v & 0x100 ? v - 0x200 : v;
        }
        s_off.moving = mem_r32(FADE_MOVING) || mem_r32(FADE_MOVING + 4) || mem_r32(FADE_MOVING + 8);
    }
    const int in_effect = s_off.enabled && (s_off.rgb[0] || s_off.rgb[1] || s_off.rgb[2]);
    if (look.fade_offset) {
        if (look.fade < 16) return;
        if (in_effect && !s_off.moving) return;
        look.fade_offset = 0;
    }
    if (!in_effect) {
        look.pause_fade = look.paused;
        return;
    }
    if (look.pause_fade) return;
    for (u32 &d : s_rgb)
        d = 0xFF000000u | channel((d >> 16) & 0xFF, s_off.rgb[0]) << 16 |
            channel((d >> 8) & 0xFF, s_off.rgb[1]) << 8 | channel(d & 0xFF, s_off.rgb[2]);
}

// A cartridge tile's 32 bytes, or zeros when they do not lie wholly inside the image.
const u8 *rom_tile(u64 at) {
    const u8 *rom = pel_rom();
    if (!rom || at + 32 > PEL_ROM_BYTES) return ZERO_TILE;
    return rom + at;
}

// Cell word k (0 to 15) of block n of a block table; a block not wholly inside the image reads
// as zeros.
u16 block_cell(u32 table, u32 n, int k) {
    const u64 at = u64{table} + 32u * u64{n};
    if (at + 32 > PEL_ROM_BYTES) return 0;
    return static_cast<u16>(pel_r16(static_cast<u32>(at) + 2u * static_cast<u32>(k)));
}

int raised(int j, int r) {
    const u32 v = u32{static_cast<u16>(j)} << 16 | static_cast<u16>(r);
    for (int i = 0; i < g_pel_look.nraised; i++)
        if (g_pel_look.raised[i] == v) return 1;
    return 0;
}

// The front and back cells of world cell column j in cell row r.
void fetch_cell(int j, int r, cell_slot *front, cell_slot *back) {
    *front = *back = cell_slot{nullptr, 0, 0};
    if (j < 0 || j >= MAP_COLS || r < 0 || (r >> 2) >= PEL_GFX_MAP_ROWS) return;
    const u8 *b = &g_pel_act.map[r >> 2][3 * (j >> 2)];
    const u32 na = u32{b[0]} * 8 + (b[2] >> 5), nb = u32{b[1]} * 8 + ((b[2] >> 1) & 7);
    const int mirror = b[2] & 1;
    const int ca = mirror ? 3 - (j & 3) : j & 3;
    u16 wa = block_cell(g_pel_act.table_a, na, (r & 3) * 4 + ca);
    if (mirror) wa ^= 0x0800;
    if (b[2] & 0x10) wa ^= 0x8000;
    cell_slot a, bb;
    if (wa & 0x47FF) {
        const u32 tile = (wa & 0x7FFu) + (wa & 0x4000 ? 0x800u : 0u);
        a.tile = rom_tile(u64{g_pel_act.art_base} + 32u * tile);
    } else {
        a.tile = g_pel_vram;
    }
    a.word = wa;
    u16 wb = block_cell(g_pel_act.table_b, nb, (r & 3) * 4 + (j & 3));
    if (g_pel_act.recolour) wb |= 0x2000;
    bb.word = wb;
    bb.tile = g_pel_vram + 32u * (wb & 0x7FFu);
    u32 still;
    if (g_pel_act.level == FINAL && pel_floor_still(wb & 0x7FF, j, r, &still))
        bb.tile = rom_tile(still);
    int pa = wa >> 15, pb = wb >> 15;
    const int la = (wa >> 13) & 1, lb = (wb >> 13) & 3;
    cell_slot *f = &a, *k = &bb;
    int pf = pa, pk = pb, lf = la, lk = lb;
    if (pb && !pa) {
        // The back layer's priority cell comes in front of layer A but not of the sprites.
        f = &bb;
        k = &a;
        pf = 0;
        pk = pa;
        lf = lb;
        lk = la;
    }
    if (raised(j, r)) pf = pk = 1;
    f->attr = static_cast<u8>(pf << 7 | lf << 4);
    k->attr = static_cast<u8>(pk << 7 | lk << 4);
    *front = *f;
    *back = *k;
}

// The 8 colours of a cell's dot row (flips applied), 0 for an empty cell.
void cell_dots(const cell_slot &c, int row, u8 out[8]) {
    if (!c.tile) {
        std::memset(out, 0, 8);
        return;
    }
    const int tr = c.word & 0x1000 ? 7 - row : row;
    const u8 *p = c.tile + 4 * tr;
    const int hf = (c.word & 0x0800) != 0;
    for (int k = 0; k < 4; k++) {
        const u8 hi = p[k] >> 4, lo = p[k] & 15;
        out[hf ? 7 - 2 * k : 2 * k] = hi;
        out[hf ? 6 - 2 * k : 2 * k + 1] = lo;
    }
}

void merge8(const u8 f[8], u8 fa, const u8 b[8], u8 ba, u8 *out) {
    for (int k = 0; k < 8; k++) {
        const u8 fd = f[k] ? static_cast<u8>(f[k] | fa) : 0,
                 bd = b[k] ? static_cast<u8>(b[k] | ba) : 0;
        if (fd & 0x80)
            out[k] = fd;
        else if (bd & 0x80)
            out[k] = bd;
        else
            out[k] = fd ? fd : bd;
    }
}

constexpr u64 ONES = PEL_DOTS_ONES;

// Per byte: 0xFF where the top bit (the priority) is set, else 0.
inline u64 top_bytes(u64 x) {
    return ((x >> 7) & ONES) * 0xFF;
}
inline u64 some_bytes(u64 x) {
    return pel_dots_nonzero(x) * 0xFF;
}

// A cell's dot row as cell_dots gives it with the cell's attribute on every dot not of colour
// 0, eight dots a byte each.
inline u64 cell_row8(const cell_slot &c, int row) {
    if (!c.tile) return 0;
    const int tr = c.word & 0x1000 ? 7 - row : row;
    return pel_dots_plain(c.tile + 4 * tr, c.word & 0x0800, c.attr);
}

// merge8 of two cells' dot rows, eight dots at a time: the front dot where it has priority, or
// where the back dot has none and the front dot is not empty.
inline u64 merge_row8(u64 f, u64 b) {
    const u64 use_f = top_bytes(f) | (~top_bytes(b) & some_bytes(f));
    return (f & use_f) | (b & ~use_f);
}

// Eight dots d put into row where it holds none yet (0).
inline void under8(u8 *row, u64 d) {
    u64 old;
    std::memcpy(&old, row, 8);
    old |= d & ~some_bytes(old);
    std::memcpy(row, &old, 8);
}

// The dither look of a plane tile, or null when it is no dither pattern.
const gtile *gtile_of(const u8 *tile) {
    if (!tile || tile == ZERO_TILE) return nullptr;
    if (!s_gtiles) {
        s_gtiles = static_cast<gtile *>(std::calloc(GTILES, sizeof(gtile)));
        if (!s_gtiles) return nullptr;
    }
    const uintptr_t at = reinterpret_cast<uintptr_t>(tile),
                    in_vram = at - reinterpret_cast<uintptr_t>(g_pel_vram);
    gtile &g = s_gtiles[in_vram < PEL_GFX_VRAM ? in_vram / 32
                                               : GTILES_VRAM + ((at >> 5) & (GTILES_ROM - 1))];
    if (!g.valid || g.at != tile || std::memcmp(g.bytes, tile, 32) != 0) {
        g.at = tile;
        std::memcpy(g.bytes, tile, 32);
        g.valid = 1;
        u8 dots[64];
        for (int i = 0; i < 32; i++) {
            dots[2 * i] = tile[i] >> 4;
            dots[2 * i + 1] = tile[i] & 15;
        }
        g.dither = render_dither_cell(dots, g.see, g.holes, g.fill) ? 1 : 0;
    }
    return g.dither ? &g : nullptr;
}

// A cell's dot row with its dither pattern resolved: see-through dots transparent, holes
// filled (the masks follow the tile's own dots, also in a flipped cell).
void cell_dots_swapped(const cell_slot &c, const gtile *g, int row, u8 out[8]) {
    cell_dots(c, row, out);
    if (!g) return;
    const int tr = c.word & 0x1000 ? 7 - row : row;
    const int hf = (c.word & 0x0800) != 0;
    for (int tx = 0; tx < 8; tx++) {
        const u8 bit = static_cast<u8>(0x80 >> tx);
        u8 &d = out[hf ? 7 - tx : tx];
        if (g->see[tr] & bit)
            d = 0;
        else if (g->holes[tr] & bit)
            d = g->fill[8 * tr + tx] & 15;
    }
}

int sprite_piece_get(void *user, int plane, int index) {
    const draw_sprite *s = static_cast<const draw_sprite *>(user);
    return plane == 0 ? s->look->plain[index] : plane == 1 ? s->solid[index] : s->open[index];
}

int build_sprites(int w, int cam_x, int cam_y, int ta) {
    const int m = (w - 320) / 2;
    int n = 0;
    const pel_gfx_card &card = g_pel_look.card;
    const int ncard = card.count < 0                    ? 0
                      : card.count > PEL_GFX_CARD_ITEMS ? PEL_GFX_CARD_ITEMS
                                                        : card.count;
    for (int i = 0; i < ncard; i++) {
        const pel_gfx_card_item &c = card.items[i];
        s_spr[n++] = draw_sprite{c.x + m, c.y, c.size, c.attr, 0, 0, nullptr, nullptr, nullptr};
    }
    const int paused = g_pel_look.paused;
    if (paused) s_spr[n++] = draw_sprite{16, 8, 0x0D, 0xC6B0, 0, 0, nullptr, nullptr, nullptr};
    const pel_gfx_scene &f = g_pel_look.frame;
    if (!f.present) return n;
    int sx, sy;
    pel_gfx_scene_cam(&sx, &sy);
    const int even = (platform_frame_count() & 1) == 0;
    const int count = f.count < 0 ? 0 : f.count > PEL_GFX_SCENE ? PEL_GFX_SCENE : f.count;
    for (int i = 0; i < count; i++) {
        const pel_gfx_sprite &p = f.spr[i];
        const int fixed = i <= f.fixed;
        if (fixed && paused && (p.attr & 0x7FF) == PAUSE_TILE) continue;
        if (f.mesh[i] && !ta && !even) continue;
        draw_sprite d{p.x + m,
                      p.y,
                      p.size,
                      p.attr,
                      static_cast<u8>(!fixed),
                      static_cast<u8>(f.mesh[i] && ta),
                      nullptr,
                      nullptr,
                      nullptr};
        if (!fixed) {
            d.x += sx - cam_x;
            d.y += sy - cam_y;
        }
        if (ta) {
            d.look = pel_vdp_sprite_look(g_pel_vram, p.attr, p.size);
            if (d.look) {
                d.solid = d.look->solid;
                d.open = d.look->open;
            }
        }
        s_spr[n++] = d;
    }
    return n;
}

// Dither runs across touching world sprites: their looks patched in private copies.
void join_sprites(int n, int w) {
    if (n < 2) return;
    if (!s_join) s_join = render_dither_join_new();
    if (!s_join) return;
    int np = 0;
    draw_sprite *owner[SPRITES_MAX];
    for (int i = n - 1; i >= 0; i--) {
        draw_sprite &s = s_spr[i];
        if (!s.world || !s.look) continue;
        const int sw = (((s.size >> 2) & 3) + 1) * 8, sh = ((s.size & 3) + 1) * 8;
        dither_piece &p = s_pieces[np];
        p = dither_piece{};
        p.clip_x0 = s.x < 0 ? 0 : s.x;
        p.clip_y0 = s.y < 0 ? 0 : s.y;
        p.clip_x1 = s.x + sw - 1 > w - 1 ? w - 1 : s.x + sw - 1;
        p.clip_y1 = s.y + sh - 1 > PEL_GFX_H - 1 ? PEL_GFX_H - 1 : s.y + sh - 1;
        if (p.clip_x0 > p.clip_x1 || p.clip_y0 > p.clip_y1) continue;
        p.key = static_cast<s64>(s.look->hash);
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
        owner[np++] = &s;
    }
    const int nadd = render_dither_join(s_join, s_pieces, np, sprite_piece_get, s_adds, JOIN_ADDS);
    int copies = 0;
    pel_sprite_look *copy_of[SPRITES_MAX] = {};
    for (int i = 0; i < nadd; i++) {
        const dither_add &a = s_adds[i];
        if (a.piece >= np) continue;
        draw_sprite *s = owner[a.piece];
        pel_sprite_look *c = copy_of[a.piece];
        if (!c) {
            // Sprites beyond the private copies keep their own look; their additions are lost.
            if (copies >= JOIN_COPIES) continue;
            c = copy_of[a.piece] = &s_copies[copies++];
            *c = *s->look;
            s->solid = c->solid;
            s->open = c->open;
        }
        if (a.texel >= 1024) continue;
        if (a.kind)
            c->solid[a.texel] = static_cast<u8>(a.color);
        else
            c->open[a.texel] = 0;
    }
}

void sprite_dots(const draw_sprite &s, int dy, int sw, int hc, int hf, u8 attr, int x0, int x1,
                 u8 *main, u8 *alt);

// The sprites covering picture row y into the main (and the alternate) sprite row.
void sprite_row(int n, int y, int w, u8 *main, u8 *alt) {
    std::memset(main, 0, size_t(w));
    if (alt) std::memset(alt, 0, size_t(w));
    for (int i = 0; i < n; i++) {
        const draw_sprite &s = s_spr[i];
        const int wc = ((s.size >> 2) & 3) + 1, hc = (s.size & 3) + 1;
        const int sw = 8 * wc, sh = 8 * hc;
        if (y < s.y || y >= s.y + sh) continue;
        int dy = y - s.y;
        if (s.attr & 0x1000) dy = sh - 1 - dy;
        const int hf = (s.attr & 0x0800) != 0;
        const u8 attr = static_cast<u8>((s.attr >> 15) << 7 | ((s.attr >> 13) & 3) << 4);
        int x0 = s.x < 0 ? -s.x : 0, x1 = s.x + sw > w ? w - s.x : sw;
        const int alt_too = alt && !s.main_only;
        // Whole cells of the sprite inside the row eight dots at a time, the cut ones by dot.
        const int c0 = (x0 + 7) >> 3, c1 = x1 >> 3;
        if (c0 < c1) {
            for (int k = c0; k < c1; k++) {
                u64 d1, d2;
                if (s.solid) {
                    const int at = dy * sw + (hf ? sw - 8 - 8 * k : 8 * k);
                    std::memcpy(&d1, s.solid + at, 8);
                    std::memcpy(&d2, s.open + at, 8);
                    d1 &= ONES * 15;
                    d2 &= ONES * 15;
                    if (hf) {
                        d1 = __builtin_bswap64(d1); // reverses the bytes' order in memory
                        d2 = __builtin_bswap64(d2);
                    }
                    d1 = (d1 | ONES * attr) & some_bytes(d1);
                    d2 = (d2 | ONES * attr) & some_bytes(d2);
                } else {
                    const u32 tile =
                        ((s.attr & 0x7FFu) + u32(hf ? wc - 1 - k : k) * u32(hc) + u32(dy >> 3)) &
                        0x7FF;
                    d1 = d2 = pel_dots_plain(g_pel_vram + tile * 32 + u32(dy & 7) * 4, hf, attr);
                }
                under8(main + s.x + 8 * k, d1);
                if (alt_too) under8(alt + s.x + 8 * k, d2);
            }
            sprite_dots(s, dy, sw, hc, hf, attr, x0, 8 * c0, main, alt);
            sprite_dots(s, dy, sw, hc, hf, attr, 8 * c1, x1, main, alt);
            continue;
        }
        sprite_dots(s, dy, sw, hc, hf, attr, x0, x1, main, alt);
    }
}

// Dots x0 to x1 - 1 of sprite s's row dy into the rows, one by one.
void sprite_dots(const draw_sprite &s, int dy, int sw, int hc, int hf, u8 attr, int x0, int x1,
                 u8 *main, u8 *alt) {
    for (int dx = x0; dx < x1; dx++) {
        const int tx = hf ? sw - 1 - dx : dx;
        u8 d1, d2;
        if (s.solid) {
            d1 = s.solid[dy * sw + tx] & 15;
            d2 = s.open[dy * sw + tx] & 15;
        } else {
            // Tile numbers wrap at 2,048 as on the video chip.
            const u32 tile = ((s.attr & 0x7FFu) + u32(tx >> 3) * u32(hc) + u32(dy >> 3)) & 0x7FF;
            const u8 b = g_pel_vram[tile * 32 + u32(dy & 7) * 4 + u32((tx & 7) >> 1)];
            d1 = d2 = tx & 1 ? b & 15 : b >> 4;
        }
        const int px = s.x + dx;
        if (d1 && !main[px]) main[px] = static_cast<u8>(attr | d1);
        if (alt && !s.main_only && d2 && !alt[px]) alt[px] = static_cast<u8>(attr | d2);
    }
}

u8 compose(u8 s, u8 p) {
    if (s & 0x80) return s;
    if (p & 0x80) return p;
    return s ? s : p;
}

// The colour index of compose(s[x], p[x]) for n dots, eight at a time.
void composed(const u8 *s, const u8 *p, int n, u8 *out) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        u64 a, b;
        std::memcpy(&a, s + x, 8);
        std::memcpy(&b, p + x, 8);
        const u64 use_s = top_bytes(a) | (~top_bytes(b) & some_bytes(a));
        const u64 r = ((a & use_s) | (b & ~use_s)) & ONES * 0x3F;
        std::memcpy(out + x, &r, 8);
    }
    for (; x < n; x++) out[x] = compose(s[x], p[x]) & 0x3F;
}

u32 avg(u32 a, u32 b) {
    return (a & b) + (((a ^ b) & 0xFEFEFEFEu) >> 1);
}

// out[x] = avg(s_rgb[a[x]], s_rgb[b[x]]) for n dots; eight equal indices give their colour.
void average_colours(const u8 *a, const u8 *b, int n, u32 *out) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        if (!std::memcmp(a + x, b + x, 8)) {
            pel_dots_colours(a + x, 8, s_rgb, out + x);
            continue;
        }
        for (int k = x; k < x + 8; k++) out[k] = avg(s_rgb[a[k]], s_rgb[b[k]]);
    }
    for (; x < n; x++) out[x] = avg(s_rgb[a[x]], s_rgb[b[x]]);
}

} // namespace

void pel_gfx_draw(u32 *dst, int w, int cam_x, int cam_y) {
    if (w < 320) w = 320;
    if (w > W_MAX) w = W_MAX;
    const int m = (w - 320) / 2;
    int rows = PEL_GFX_H;
    const float t = pel_gfx_wipe_t();
    if (t >= 0.0f) {
        const int u = static_cast<int>(t * t * (3.0f - 2.0f * t) * static_cast<float>(w + 248));
        rows = pel_gfx_wipe_to_pel() ? u : w + 247 - u;
        if (rows > PEL_GFX_H) rows = PEL_GFX_H;
        if (rows <= 0) return;
    }
    colour_table();
    const int ta = platform_settings()->true_alpha != 0;
    const int n = build_sprites(w, cam_x, cam_y, ta);
    if (ta) join_sprites(n, w);
    const int resolve = ta && g_pel_look.frame.present;

    const int left = cam_x - m;
    const int j0 = left >> 3, fine = left & 7;
    const int ncols = w / 8 + 2 < COLS_MAX ? w / 8 + 2 : COLS_MAX;
    int cell_row = 0, fetched = 0;
    for (int y = 0; y < rows; y++) {
        const int wy = cam_y + y;
        const int r = wy >> 3;
        if (!fetched || r != cell_row) {
            for (int c = 0; c < ncols; c++) fetch_cell(j0 + c, r, &s_front[c], &s_back[c]);
            // Copies, once a cell row: both tiles of a cell may share a cache record.
            for (int c = 0; resolve && c < ncols; c++) {
                const gtile *gf = gtile_of(s_front[c].tile);
                s_gfront_has[c] = gf != nullptr;
                if (gf) s_gfront[c] = *gf;
                const gtile *gb = gtile_of(s_back[c].tile);
                s_gback_has[c] = gb != nullptr;
                if (gb) s_gback[c] = *gb;
            }
            cell_row = r;
            fetched = 1;
        }
        const int row = wy & 7;
        int rx0 = 0, rx1 = -1, resolved = 0;
        for (int c = 0; c < ncols; c++) {
            u8 fd[8], bd[8];
            u8 *out = s_plane + 8 * c;
            const u64 merged = merge_row8(cell_row8(s_front[c], row), cell_row8(s_back[c], row));
            std::memcpy(out, &merged, 8);
            if (!resolve) continue;
            const gtile *gf = s_gfront_has[c] ? &s_gfront[c] : nullptr;
            const gtile *gb = s_gback_has[c] ? &s_gback[c] : nullptr;
            const int trf = s_front[c].word & 0x1000 ? 7 - row : row;
            const int trb = s_back[c].word & 0x1000 ? 7 - row : row;
            if (gf && !(gf->see[trf] | gf->holes[trf])) gf = nullptr;
            if (gb && !(gb->see[trb] | gb->holes[trb])) gb = nullptr;
            u8 *res = s_resolved + 8 * c;
            if (!gf && !gb) {
                std::memcpy(res, out, 8);
                continue;
            }
            cell_dots_swapped(s_front[c], gf, row, fd);
            cell_dots_swapped(s_back[c], gb, row, bd);
            merge8(fd, s_front[c].attr, bd, s_back[c].attr, res);
            if (std::memcmp(res, out, 8) != 0) {
                if (!resolved) rx0 = 8 * c - fine;
                rx1 = 8 * c + 7 - fine;
                resolved = 1;
            }
        }
        sprite_row(n, y, w, s_main, ta ? s_alt : nullptr);
        const u8 *plane = s_plane + fine;
        u32 *out = dst + static_cast<size_t>(y) * static_cast<size_t>(w);
        u8 shown[W_MAX];
        composed(s_main, plane, w, shown);
        if (!ta) {
            pel_dots_colours(shown, w, s_rgb, out);
            continue;
        }
        u8 shown_alt[W_MAX];
        composed(s_alt, plane, w, shown_alt);
        // Where both sprite rows agree the two colours are the same and their average is it:
        // such runs of eight take one colour read a dot.
        average_colours(shown, shown_alt, w, out);
        if (!resolved) continue;
        if (rx0 < 0) rx0 = 0;
        if (rx1 > w - 1) rx1 = w - 1;
        if (rx0 > rx1) continue;
        const u8 *res = s_resolved + fine;
        const int nres = rx1 - rx0 + 1;
        composed(s_main + rx0, res + rx0, nres, shown);
        composed(s_alt + rx0, res + rx0, nres, shown_alt);
        for (int i = 0; i < nres; i++)
            out[rx0 + i] = avg(out[rx0 + i], avg(s_rgb[shown[i]], s_rgb[shown_alt[i]]));
    }
}

const u32 *pel_gfx_draw_colours(void) {
    return s_rgb;
}
