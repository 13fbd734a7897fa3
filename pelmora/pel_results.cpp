// The older console's results sheets: the act results and the special-stage results drawn from
// the cartridge's font, sprite texts and palettes, with the tally read from the game every
// frame while the game's own results logic counts it.
#include "game/records/gvars.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel.h"

#include <cstdlib>
#include <cstring>

namespace {

// Builds a results sheet inside a private VDP state and renders it into the caller's picture.
// pel_port_results picks the sheet and runs setup(), which loads art and palettes once and lays
// out a sprite template; s_ready stays 0 if a needed part is missing. Each drawn call of
// pel_results_picture then goes through build(), which derives that frame's sprites, reveal
// pattern and plane A from the template, the frame count and the live tally. Everything is shared
// through the file's statics, so only one sheet exists at a time.
constexpr u32 FONT_BLOCK = 0x15DEBA;
constexpr u32 FONT_BYTES = 4288;
// The art lies end to end: 0x0020 + 4288 = 0x10E0, where the sheet's art starts, and 0x10E0 + 2368
// = 0x1A20, where the prize art starts. Pattern 0 stays free for the reveal.
constexpr u32 FONT_VRAM = 0x0020;
constexpr u32 SHEET_BLOCK = 0x15E3E6;
constexpr u32 SHEET_BYTES = 2368;
constexpr u32 SHEET_VRAM = 0x10E0;
constexpr u32 REVEAL_BLOCK = 0x15E5E2;
constexpr u32 REVEAL_BYTES = 288;
constexpr u32 REVEAL_STORE = 1152; // 36 steps of one pattern
constexpr u32 LIFE_BLOCK = 0x150EC2;
constexpr u32 LIFE_BYTES = 1494;
// 0x556 is 1366, and 1366 + 128 = 1494, so the art taken is the tail of the block.
constexpr u32 LIFE_FROM = 0x556;
constexpr u32 LIFE_ART = 128;
constexpr u32 GEM_BLOCK = 0x15E800;
constexpr u32 GEM_BYTES = 4608;
constexpr u32 GEM_FRAME = 288;
constexpr u32 GEM_LOWER = 2304; // the lower half of each frame
constexpr u32 ART_VRAM = 0x1A20;
constexpr u32 ART_VRAM_LOWER = 0x1B40;
constexpr u32 ACT_PALETTES[3] = {0x253A2, 0x253C2, 0x250C2};
constexpr u32 SS_PALETTES[4] = {0x253E2, 0x25402, 0x25442, 0x25462};
constexpr u32 LIFE_LINE = 0x250C2;
constexpr u32 ACT_SPRITES = 0x22076;
constexpr u32 FINAL_SPRITES = 0x220B4;
constexpr u32 ACT_TABLE = 0x21D44;
constexpr u32 ACT_TEXTS[3] = {0x21DA0, 0x21EC5, 0x21F75};
constexpr u32 OVER_TIME_TEXT = 0x2204C;
constexpr u32 SS_SPRITES[3] = {0x21666, 0x216C4, 0x21738};
constexpr u32 SS_SEVEN_GEMS = 0x217A0;
constexpr u32 SS_TEXT = 0x215E8;
constexpr u16 OVER_TIME = 35940; // ten minutes less a second
constexpr int MAP_CELLS = 2048;  // plane A's 64 x 32
constexpr u32 SPRITE_TABLE = 0xF800;
constexpr int LAST_LEVEL = 22;

enum { NONE = 0, ACT_END = 1, ACT = 2, SPECIAL = 3 };
enum { WON_NOTHING = 0, WON_GEM = 1, WON_LIFE = 2 };

// Sheet state, per hook call.
int s_kind;
int s_ready;
int s_arg;
int s_frame;
int s_variant;
int s_sprites, s_moving;
// The template in its resting layout. build() changes a copy, so the slide is computed from the
// first positions and never adds up.
u8 s_table[8 * PEL_VDP_SPRITES];
pel_vdp s_vdp;
u8 s_reveal[REVEAL_STORE];
u8 s_gem[GEM_BYTES];
u16 s_map[MAP_CELLS];

void palette(int line, u32 at) {
    u16 c[16];
    for (int i = 0; i < 16; i++) c[i] = static_cast<u16>(pel_r16(at + 2u * static_cast<u32>(i)));
    pel_vdp_cram_write(&s_vdp, 16 * line, c, 16);
}

// count bytes from byte from of the block at a cartridge offset into video memory (or into
// store when given); 0 when the block unpacks to fewer than least bytes or not at all.
int block_to(u32 at, u32 least, u32 from, u32 count, u32 vram, u8 *store) {
    // The unpacked buffer belongs to this function; freeing a null one does nothing.
    u32 n = 0;
    u8 *p = pel_rnc_rom(at, &n);
    const int ok = p && n >= least && from + count <= n;
    if (ok) {
        if (store)
            std::memcpy(store, p + from, count);
        else
            pel_vdp_vram_write(&s_vdp, vram, p + from, count);
    }
    std::free(p);
    return ok;
}

u16 be16(const u8 *p) {
    return static_cast<u16>(p[0] << 8 | p[1]);
}
void put16(u8 *p, u32 v) {
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}

// Each sprite links to the next index, so the caller must end the chain with set_link(last, 0).
// The caller also checks that there is room.
void add_sprite(int x, int y, int size, u16 entry) {
    u8 *e = s_table + 8 * s_sprites;
    put16(e, static_cast<u32>(y));
    e[2] = static_cast<u8>(size);
    e[3] = static_cast<u8>(s_sprites + 1);
    put16(e + 4, entry);
    put16(e + 6, static_cast<u32>(x));
    s_sprites++;
}

// A sprite text of the cartridge into the sprite table image.
// Unlike the console, the walk ends at 80 sprites or at a record that would start past the
// image, instead of only at an end word, so a damaged image cannot keep it reading for ever.
void sprite_text(u32 at) {
    while (s_sprites < PEL_VDP_SPRITES && at < PEL_ROM_BYTES) {
        const u32 first = pel_r16(at);
        if (first & 0x8000) return;
        u32 x = first;
        // A record is x, y, step and a word holding the size above the count less one, so 0x0507
        // means size 5 and eight entries. A zero entry is a gap: x moves on but no sprite is used.
        const u32 y = pel_r16(at + 2), step = pel_r16(at + 4), word = pel_r16(at + 6);
        const u32 n = (word & 0xFF) + 1;
        at += 8;
        for (u32 i = 0; i < n; i++, at += 2) {
            const u16 entry = static_cast<u16>(pel_r16(at));
            if (entry && s_sprites < PEL_VDP_SPRITES)
                add_sprite(static_cast<int>(x & 0xFFFF), static_cast<int>(y),
                           static_cast<int>(word >> 8), entry);
            x = (x + step) & 0xFFFF;
        }
    }
}

void set_link(int sprite, int link) {
    s_table[8 * sprite + 3] = static_cast<u8>(link);
}

void setup(void) {
    pel_vdp_reset(&s_vdp);
    pel_front_set_regs(&s_vdp);
    u8 plane_b[2 * MAP_CELLS];
    // Bit 15 is the priority bit and the pattern is 0, so one 32-byte write repeats over the whole
    // plane. Its opaque dots cover plane A, whose cells lack that bit.
    for (int i = 0; i < MAP_CELLS; i++) put16(plane_b + 2 * i, 0x8000);
    pel_vdp_vram_write(&s_vdp, 0xE000, plane_b, sizeof plane_b);
    // The block fills only steps 0 to 8 (288 bytes); the act sheet's later steps rely on the rest
    // being zero.
    std::memset(s_reveal, 0, sizeof s_reveal);
    std::memset(s_table, 0, sizeof s_table);
    s_sprites = 0;
    if (!block_to(FONT_BLOCK, FONT_BYTES, 0, FONT_BYTES, FONT_VRAM, nullptr) ||
        !block_to(SHEET_BLOCK, SHEET_BYTES, 0, SHEET_BYTES, SHEET_VRAM, nullptr) ||
        !block_to(REVEAL_BLOCK, REVEAL_BYTES, 0, REVEAL_BYTES, 0, s_reveal))
        return;
    if (s_kind == ACT) {
        const u32 level = gv_rd(GV_level_index);
        if (level < 1 || level > LAST_LEVEL) return;
        for (int l = 0; l < 3; l++) palette(l, ACT_PALETTES[l]);
        sprite_text(level == LAST_LEVEL ? FINAL_SPRITES : ACT_SPRITES);
        // Entries are four bytes, badge then variant: level 3 reads 0x21D50 and 0x21D52. A variant
        // above 2 becomes 0 because it indexes three-entry tables.
        const u16 badge = static_cast<u16>(pel_r16(ACT_TABLE + 4 * level));
        const u32 variant = pel_r16(ACT_TABLE + 4 * level + 2);
        s_variant = variant > 2 ? 0 : static_cast<int>(variant);
        if (badge && s_sprites < PEL_VDP_SPRITES) add_sprite(0x174, 0xDE, 7, badge);
        s_moving = 28;
        // Without this, set_link(-1, 0) would write in front of the table.
        if (!s_sprites) return;
        set_link(s_sprites - 1, 0);
    } else {
        for (int l = 0; l < 4; l++)
            palette(l, l == 1 && s_arg == WON_LIFE ? LIFE_LINE : SS_PALETTES[l]);
        const int gems = gv_rd(GV_emerald_count);
        if (s_arg == WON_LIFE) {
            block_to(LIFE_BLOCK, LIFE_BYTES, LIFE_FROM, LIFE_ART, ART_VRAM, nullptr);
        } else if (s_arg == WON_GEM) {
            // A gem art block that does not unpack leaves the gems blank.
            if (!block_to(GEM_BLOCK, GEM_BYTES, 0, GEM_BYTES, 0, s_gem))
                std::memset(s_gem, 0, sizeof s_gem);
            pel_vdp_vram_write(&s_vdp, ART_VRAM, s_gem, GEM_FRAME);
            pel_vdp_vram_write(&s_vdp, ART_VRAM_LOWER, s_gem + GEM_LOWER, GEM_FRAME);
        }
        // The count is used as the one before this win, so 6 already selects the seven-gem text.
        sprite_text(s_arg == WON_GEM && gems >= 6 ? SS_SEVEN_GEMS : SS_SPRITES[s_arg]);
        if (!s_sprites) return;
        s_moving = 27;
        set_link(s_sprites - 1, 0);
        // The prize row, from sprite 27, stays hidden until it blinks.
        if (s_sprites >= 28) set_link(26, 0);
        // A count of n places n + 1 gems, 32 dots apart and centred on 0x114: n = 2 gives x = 244,
        // 276 and 308. The row's chain then ends at sprite 27 + n.
        const int n = gems < 0 ? 0 : gems > 6 ? 6 : gems;
        if (s_arg == WON_GEM && s_sprites >= n + 28) {
            for (int k = 0; k <= n; k++)
                put16(s_table + 8 * (27 + k) + 6, static_cast<u32>(0x114 + 16 * (2 * k - n)));
            set_link(27 + n, 0);
        }
    }
    // Set last, so each early return above leaves the sheet undrawn.
    s_ready = 1;
}

// A text block of the cartridge into plane A from a cell on.
void text_block(u32 at, int cell) {
    u16 base = 0x87;
    for (;;) {
        const u32 b = pel_r8(at++);
        if (b == 2) return;
        if (b == 1) {
            cell += 64;
        } else if (b == 3) {
            base = 0x2087;
        } else if (b != 0) {
            base = 0x87;
        } else {
            // Both cell rows of the 40 characters must fit. Bytes past the image read as 0 and
            // each such row moves 128 cells, so a text without an end byte still stops.
            if (cell < 0 || cell + 64 + 40 > MAP_CELLS) return;
            for (int i = 0; i < 40; i++) {
                const u32 c = pel_r8(at++);
                if (c == ' ') continue;
                // Each character is two patterns, upper then lower. 'A' gives 135 + 130 - 130 =
                // 135 and '0' gives 135 + 96 - 44 = 187, the pattern digit() counts from.
                const u16 top = static_cast<u16>(base + 2 * c - (c > 64 ? 130 : 44));
                s_map[cell + i] = top;
                s_map[cell + 64 + i] = static_cast<u16>(top + 1);
            }
            cell += 128;
        }
        if (cell >= MAP_CELLS) return;
    }
}

void digit(int row, int col, int d) {
    // Row 31 is refused because the lower half would fall outside the map.
    if (col < 0 || col > 63 || row < 0 || row > 30) return;
    s_map[64 * row + col] = static_cast<u16>(187 + 2 * d);
    s_map[64 * (row + 1) + col] = static_cast<u16>(188 + 2 * d);
}
void clear_cell(int row, int col) {
    if (col < 0 || col > 63 || row < 0 || row > 30) return;
    s_map[64 * row + col] = 0;
    s_map[64 * (row + 1) + col] = 0;
}

// v hundreds right-aligned to end at column end; a zero is one digit with blanks (wide: 6
// cells, else 4) cleared to its left.
void number(int row, int end, u32 v, int wide) {
    v &= 0xFFFF;
    if (!v) {
        digit(row, end, 0);
        for (int i = 1; i <= (wide ? 6 : 4); i++) clear_cell(row, end - i);
        return;
    }
    // Filled from the right: 123 ending at column 27 puts zeros in 27 and 26, then 3, 2 and 1 in
    // 25 to 23, and blanks 22.
    int col = end;
    digit(row, col--, 0);
    digit(row, col--, 0);
    for (; v; v /= 10) digit(row, col--, static_cast<int>(v % 10));
    clear_cell(row, col);
}

u32 tally(int i) {
    return gv_rd(gvar<u32>{gt_at(GT_results_tally, static_cast<u32>(i))});
}

// The text goes in first, since the numbers overwrite or blank some of its cells.
void build_map(void) {
    std::memset(s_map, 0, sizeof s_map);
    if (s_kind == ACT) {
        text_block(ACT_TEXTS[s_variant], 512);
        const u32 t = gv_rd(GV_goal_time);
        if (t >= OVER_TIME) {
            text_block(OVER_TIME_TEXT, 512);
        } else {
            // The time counts sixtieths of a second: 5025 gives 1, 2 and 3, that is 1:23.
            digit(8, 14, static_cast<int>(t / 3600));
            digit(8, 16, static_cast<int>(t / 60 % 60 / 10));
            digit(8, 17, static_cast<int>(t / 60 % 10));
        }
        number(8, 36, tally(5), 1);
        // Each variant's rows in tally order; -1 ends the list.
        static const int ROWS[3][5] = {
            {12, 14, 16, 18, 20}, {14, 17, -1, -1, -1}, {14, 16, 18, -1, -1}};
        for (int i = 0; i < 5 && ROWS[s_variant][i] >= 0; i++)
            number(ROWS[s_variant][i], 27, tally(i), 0);
        number(23, 27, tally(6), 1);
    } else {
        text_block(SS_TEXT, 1152);
        number(18, 29, tally(5), 1);
        number(21, 29, tally(1), 0);
        number(24, 29, tally(2), 0);
    }
    u8 bytes[2 * MAP_CELLS];
    for (int i = 0; i < MAP_CELLS; i++) put16(bytes + 2 * i, s_map[i]);
    pel_vdp_vram_write(&s_vdp, 0xC000, bytes, sizeof bytes);
}

void build(int f) {
    u8 table[sizeof s_table];
    std::memcpy(table, s_table, sizeof table);
    // The lettering slides up 72 lines over frames 46 to 64.
    const int m = f < 46 ? 0 : f <= 64 ? f - 46 : 18;
    const int moving = s_moving < s_sprites ? s_moving : s_sprites;
    for (int i = 0; i < moving; i++)
        put16(table + 8 * i, be16(table + 8 * i) - 4u * static_cast<u32>(m));
    if (s_kind == SPECIAL && f > 82) {
        // Sprite 26's link opens the prize row on even frames and cuts it off on odd ones.
        if (s_sprites > 27) table[8 * 26 + 3] = f % 2 == 0 ? 27 : 0;
        if (s_arg == WON_GEM && f - 82 > 3) {
            // A new gem frame every four calls: f = 86 gives 0, f = 90 gives 1 and f = 118 is back
            // at 0. The test above keeps the step from being negative.
            const u32 step = static_cast<u32>(((f - 82) / 4 - 1) % 8);
            pel_vdp_vram_write(&s_vdp, ART_VRAM, s_gem + step * GEM_FRAME, GEM_FRAME);
            pel_vdp_vram_write(&s_vdp, ART_VRAM_LOWER, s_gem + step * GEM_FRAME + GEM_LOWER,
                               GEM_FRAME);
        }
    }
    pel_vdp_vram_write(&s_vdp, SPRITE_TABLE, table, sizeof table);
    // Pattern 0, behind everything, reveals the sheet step by step.
    const int steps = s_kind == ACT ? 72 : 18;
    // One step every two frames. The special sheet reaches 8 at frame 81 and holds it, and the
    // prize row starts blinking at 83; the act sheet reaches 35 at frame 135.
    const int step = f < 65 ? 0 : f - 65 < steps ? (f - 65) / 2 : s_kind == ACT ? 35 : 8;
    pel_vdp_vram_write(&s_vdp, 0, s_reveal + 32 * step, 32);
    build_map();
}

} // namespace

// ACT_END loads nothing and is only remembered for pel_results_act_end. Without a cartridge image
// the kind becomes NONE.
int pel_port_results(int kind, int arg) {
    s_kind = pel_rom_present() ? kind : NONE;
    s_arg = arg >= 0 && arg < 3 ? arg : WON_NOTHING;
    s_ready = 0;
    s_frame = 0;
    if (s_kind == ACT || s_kind == SPECIAL) setup();
    return 0;
}

int pel_results_picture(u32 *dots, int *w, int *h, float t, int draw) {
    if ((s_kind != ACT && s_kind != SPECIAL) || !s_ready || t < 1.0f) return 0;
    // Counted even when nothing is drawn, so skipped pictures do not slow the animation.
    const int f = s_frame++;
    if (!draw) return 1;
    build(f);
    const int width = pel_front_width();
    // Centres the 320-dot picture: a width of 400 leaves 40 dots on each side. The width must be
    // at least 320.
    pel_vdp_render(&s_vdp, dots + (width / 2 - 160), width, nullptr, nullptr);
    pel_front_sides(dots, width, pel_vdp_rgb(s_vdp.cram[s_vdp.regs[7] & 0x3F]));
    pel_colour_offset(dots, width * PEL_GFX_H);
    *w = width;
    *h = PEL_GFX_H;
    return 1;
}

int pel_results_act_end(void) {
    return s_kind == ACT_END;
}

// Clearing these two is enough to stop the drawing, as the next sheet sets up the rest again.
void pel_results_reset(void) {
    s_kind = NONE;
    s_ready = 0;
}

void pel_results_reset_for_test(void) {
    s_kind = s_ready = s_arg = s_frame = s_variant = s_sprites = s_moving = 0;
    std::memset(s_table, 0, sizeof s_table);
    std::memset(s_gem, 0, sizeof s_gem);
}

// Points at the live state, which later calls change.
const pel_vdp *pel_results_vdp_for_test(void) {
    return &s_vdp;
}
