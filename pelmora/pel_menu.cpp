// The older console's title menu: three signs turning on a drum, drawn by the menu's own video
// chip from the cartridge while the game's menu logic runs, mirroring the state it reports
// through port_pel_menu; the picture source that shows it and the help sign's job ahead.
#include "game/records/gvars.h"
#include "host/platform.h"
#include "game/port_state/save_menu_view.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel.h"
#include "pelmora/pel_up_calls.h"
#include "video/render.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps a copy of the menu's state and turns it into a 320-dot chip picture with side margins, a
// page and a hint drawn around and over it. The game reports each step through pel_port_menu,
// which updates s_m, and pel_menu_picture later derives geometry, sprites and page from that
// state. Op 0 must come first: it clears the state and loads colours, tiles and sheets into the
// chip, and without a successful load no picture is given. compose reuses the previous picture
// when static mode is on and nothing that feeds it has changed. pel_menu_frame works on the help
// sign in small steps beforehand, sharing the sheets with the menu.
constexpr u16 REGS[13] = {0x8004, 0x8164, 0x8238, 0x8300, 0x8406, 0x857C, 0x8700,
                          0x8B00, 0x8C89, 0x8D3F, 0x9001, 0x9100, 0x9200};
constexpr u32 COLOURS = 0x1F06E; // 64 colour words
constexpr u32 SINE = 0x276E8;    // 1024 words, the high byte read
constexpr u32 BOARD = 0x1F54A;   // the first sign's board pieces
// Unlike the console, the board list also ends here (where the next list begins) and at 80
// sprites, so a damaged list cannot run on through the cartridge.
constexpr u32 BOARD_END = 0x1F589;
// Has to agree with register 5 in REGS: its value 0x7C times 0x200 is 0xF800.
constexpr u32 SPRITE_TABLE = 0xF800;
constexpr u32 SHEETS[3] = {0x255A76, 0x2580EA, 0x25B152};
constexpr int SOUND_TURN = 91;
constexpr int LEFT_PICTURES = 300;
constexpr int W320 = 320;
constexpr int H = PEL_VDP_LINES;
// Rotation of the three rest positions on a circle of 2048. The fourth entry closes the circle, so
// interpolation from the third stop can read REST[i + 1].
constexpr int REST[4] = {0, 684, 1366, 2048};
// Maps a stop on the drum to the row of ORDER to use, which is also the sign that stands in front
// there: stop 1 shows sign 2 and stop 2 shows sign 1.
constexpr int BOX_SEL[3] = {0, 2, 1};
// Sprite order by flag, then by front; earlier sprites cover later ones on the chip. With flag 1
// the front sign comes first. With flag 0, a turn the other way, the sign being left comes first
// and the arriving one second: for front 0 that is 1, 0, 2.
constexpr int ORDER[2][3][3] = {{{1, 0, 2}, {0, 2, 1}, {2, 1, 0}},
                                {{0, 2, 1}, {2, 1, 0}, {1, 0, 2}}};
// The frame's tile words: at the frame's offset + 14, after the tile-data offset.
constexpr u32 FRAME_WORDS = 14;

struct sign {
    // First tile word, with the priority bit set. Its tile number times 32 must equal art: 0x31
    // times 32 is 0x620.
    u16 tile;
    u32 art;
    // angle is the sign's place on the drum, a third of 2048 apart. facing is the quarter-turned
    // angle at which add_sign allows frame 0. For sign 1 at rest, rotation 1364 plus 682 is 2046,
    // and adding 0x200 wraps to 0x1FE.
    int angle, facing;
};
constexpr sign SIGNS[3] = {
    {0x8001, 0x0020, 0, 0x200}, {0x8031, 0x0620, 682, 0x1FE}, {0x8061, 0x0C20, 1364, 0x1FE}};

struct block {
    // max keeps a block out of its neighbour's VRAM: the first starts at 0x1660 and its 43424
    // bytes end exactly at 0xC000, where the second begins.
    u32 at, vram, max;
};
constexpr block BLOCKS[4] = {{0x25DB5C, 0x1660, 43424},
                             {0x262934, 0xC000, 3584},
                             {0x15E3E6, 0xEE00, 2432},
                             {0x25AC44, 0xD000, 3136}};

// Menu state, cleared when the menu opens.
struct menu_state {
    int active; // 0 not shown, 1 shown, 2 left
    int ready;
    int state; // 1 turning, 2 turn finished, 3 page
    // pos runs from 0 to 191 with 64 steps to each stop. dir times left is added to pos to find
    // the stop a turn is heading for.
    int pos, dir, left;
    int choice, fold;
    int page_x, page_dir, page_kind;
    s32 page_y;
    // Last save page contents seen by op_page, packed by signature(); a difference triggers the
    // sound.
    u32 signature;
    int flag;
    // Counts pictures asked for after the menu was left, so that it ends even if the screen never
    // goes black.
    int since_left;
};
menu_state s_m;

// Per process: the chip, the sheets, the lettering and the job ahead.
pel_vdp s_vdp;
u8 s_sheet[3][PEL_MENU_SHEET];
// Shared by open_menu and pel_menu_frame, so whichever comes first unpacks the sheets for both.
int s_sheets_held;
int s_lettered;
int s_job; // 0 not started, 1 running, 2 finished or given up

// Kept pictures (static mode).
struct {
    int valid;
    u32 frame;
    const u32 *buf;
    int width;
    u32 touched, changes, generation;
    int offset_on;
    s16 offset[3];
    int kind;
    s32 position;
    int key_len;
    u8 key[PEL_MENU_KEY];
    int drawn; // a picture was drawn before (for the chip copy)
    u32 drawn_changes, drawn_generation;
    // Holds the chip's picture alone, before sides, page, hint and colour offset, so it stays
    // usable while those change.
    u32 *copy; // 320 x 224
    int copy_valid;
    u32 *scratch; // 704 x 224
} s_keep;

const u8 *s_walk_sheet; // the sheet the frame walker reads
u32 read_sheet(u32 at) {
    return at < PEL_MENU_SHEET ? s_walk_sheet[at] : 0;
}
u32 be32(const u8 *p) {
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}
u32 be16(const u8 *p) {
    return u32(p[0]) << 8 | p[1];
}

void sound(void) {
    if (pel_sfx()) pel_front_command(SOUND_TURN);
}

// Unpacks the block at a cartridge offset into VRAM, skipping skip bytes, at most max; 0 when
// it yields nothing.
int upload(u32 at, u32 vram, u32 max, u32 skip) {
    u32 n = 0;
    u8 *data = pel_rnc_rom(at, &n);
    if (!data || n == 0) {
        std::free(data);
        return 0;
    }
    if (n > skip) {
        const u32 len = n - skip < max ? n - skip : max;
        pel_vdp_vram_write(&s_vdp, vram, data + skip, len);
    }
    std::free(data);
    return 1;
}

// The three sheets, unless held: 1 when all three unpack to exactly one sheet's size.
int load_sheets(void) {
    if (s_sheets_held) return 1;
    for (int i = 0; i < 3; i++) {
        u32 n = 0;
        u8 *data = pel_rnc_rom(SHEETS[i], &n);
        const int ok = data && n == PEL_MENU_SHEET;
        // The size test comes before the copy because s_sheet has room for exactly PEL_MENU_SHEET
        // bytes. A failure leaves s_sheets_held at 0, so a later call starts again from the first
        // sheet.
        if (ok) std::memcpy(s_sheet[i], data, PEL_MENU_SHEET);
        std::free(data);
        if (!ok) return 0;
    }
    s_sheets_held = 1;
    return 1;
}

// Any block or sheet that fails to unpack ends this with 0. The caller stores that in s_m.ready,
// and pel_menu_picture then gives no picture until the menu is opened again.
int open_menu(void) {
    pel_vdp_reset(&s_vdp);
    for (u16 r : REGS) pel_vdp_set_reg(&s_vdp, r);
    for (int i = 0; i < 64; i++) {
        const u16 c = u16(pel_r16(COLOURS + 2u * u32(i)));
        pel_vdp_cram_write(&s_vdp, i, &c, 1);
    }
    if (!upload(BLOCKS[0].at, BLOCKS[0].vram, BLOCKS[0].max, 0)) return 0;
    if (!upload(BLOCKS[1].at, BLOCKS[1].vram, BLOCKS[1].max, 0)) return 0;
    // The same block once more: what lies beyond the first plane is the second plane.
    {
        u32 n = 0;
        u8 *data = pel_rnc_rom(BLOCKS[1].at, &n);
        if (!data || n == 0) {
            std::free(data);
            return 0;
        }
        if (n > BLOCKS[1].max) {
            // 3584 bytes are 28 rows of 64 two-byte cells. From 0xE000 they end at 0xEE00, just
            // where the next block is loaded.
            const u32 len = n - BLOCKS[1].max < 3584 ? n - BLOCKS[1].max : 3584;
            pel_vdp_vram_write(&s_vdp, 0xE000, data + BLOCKS[1].max, len);
        }
        std::free(data);
    }
    if (!upload(BLOCKS[2].at, BLOCKS[2].vram, BLOCKS[2].max, 0)) return 0;
    if (!upload(BLOCKS[3].at, BLOCKS[3].vram, BLOCKS[3].max, 0)) return 0;
    if (!load_sheets()) return 0;
    if (!s_lettered) {
        // Needs the colour loop above to have run, since it is handed the chip's colours as well
        // as the sheets.
        pel_menu_help_sign(s_sheet[2], PEL_MENU_SHEET, s_sheet[0], s_sheet[1], s_vdp.cram);
        s_lettered = 1;
    }
    pel_menu_colours_build(&s_vdp);
    return 1;
}

u32 signature(void) {
    save_menu_view v;
    pel_menu_save_view(&v);
    // Packs the view into one number so that a single comparison notices a change. Box 1, cursor
    // 2, selected 3 and a positive result give 0x1903.
    return u32(v.box) << 8 | u32(v.cursor) << 10 | u32(v.selected) | (v.result > 0 ? 1u << 12 : 0u);
}

int slide_start(int direction) {
    return pel_up_save_menu_slide(0, direction);
}

// Decides on the sound before storing the new page state. With a positive direction, kind 3 sounds
// at its slide's start position and whenever the signature changes, and other kinds sound at x
// -86.
void op_page(int x, int direction, int kind) {
    const u32 sig = signature();
    if (direction > 0) {
        if (kind == 3) {
            if (x == slide_start(direction)) sound();
            if (sig != s_m.signature) {
                s_m.signature = sig;
                sound();
            }
        } else if (x == -86) {
            sound();
        }
    } else if (kind == 3) {
        if (x == 0 && direction < 0) {
            // At x 0 with a negative direction the current contents are taken over silently, so a
            // change that coincides with the start of this slide makes no sound.
            s_m.signature = sig;
        } else if (sig != s_m.signature) {
            s_m.signature = sig;
            sound();
        }
    }
    s_m.state = 3;
    s_m.page_x = x;
    s_m.page_dir = direction;
    s_m.page_kind = kind;
    // Read when the step is reported, so later pictures use the offset that belonged to that step.
    s_m.page_y = s32(gv_rd(GV_sprscript_y_offset));
}

// The sprite table under construction.
struct sprites {
    u8 table[8 * PEL_VDP_SPRITES];
    int n;
};

// Appends one eight-byte entry. Callers must check that n is below PEL_VDP_SPRITES first, as there
// is no check here.
void add_sprite(sprites *t, u32 y, u32 size, u32 tile, u32 x) {
    u8 *e = t->table + 8 * t->n;
    e[0] = u8(y >> 8);
    e[1] = u8(y);
    e[2] = u8(size);
    // Links to the following entry; build_sprites later sets the last link to 0 to end the chain.
    e[3] = u8(t->n + 1);
    e[4] = u8(tile >> 8);
    e[5] = u8(tile);
    e[6] = u8(x >> 8);
    e[7] = u8(x);
    t->n++;
}

s32 sine_hi(u32 index) {
    return s8(u8(pel_r8(SINE + index)));
}

void add_sign(sprites *t, int n, const pel_menu_geom &g) {
    const sign &sg = SIGNS[n];
    u32 a = u32(g.rotation + sg.angle);
    // A sign within about 4 units of the front stays put, and the other two are pushed towards the
    // back. With rotation 0 and push 320, sign 1 goes from 682 to 1002 and sign 2 from 1364 to
    // 1044.
    if (g.push != 0 && ((a + 4) & 0x7FE) > 7)
        a = ((a + 4) & 0x7FE) <= 0x500 ? a + u32(g.push) : a - u32(g.push);
    const s32 lift = (3 * sine_hi(a & 0x7FE)) >> 3;
    const u32 q = ((a & 0x7FE) + 0x200) & 0x7FE;
    // The signed high byte lies between -128 and 127, so the frame is always 0 to 15, with 0 for
    // the highest sine value.
    int frame = (127 - sine_hi(q)) >> 4;
    // Frame 0 is kept for the sign standing exactly at its facing angle; one that is merely close
    // gets frame 1.
    if (frame == 0 && q != u32(sg.facing)) frame = 1;
    const u8 *sheet = s_sheet[n];
    const u32 f = be32(sheet + 16 + 4 * frame);
    // Leaves room for the header words read below at offsets 12 and 14 before any of them is
    // touched.
    if (f > PEL_MENU_SHEET - 18) return;
    const s32 d = s32(f + 16) + s16(u16(be16(sheet + f + 12)));
    const u32 bytes = 2 * be16(sheet + f + FRAME_WORDS);
    // d is checked first, so the subtraction cannot wrap. If the range does not fit, the tile
    // upload is skipped but the pieces are still placed.
    if (d >= 0 && u32(d) <= PEL_MENU_SHEET && bytes <= PEL_MENU_SHEET - u32(d))
        pel_vdp_vram_write(&s_vdp, sg.art, sheet + d, bytes);
    // read_sheet receives only an offset, so the sheet must be chosen before the walk begins.
    s_walk_sheet = sheet;
    pel_frame_walk w;
    if (pel_frame_begin(&w, read_sheet, f + 16, PEL_MENU_SHEET) == 0) return;
    // 288 is the screen centre, 160, plus the chip's sprite offset of 128. Position and tile
    // accumulate, each piece being relative to the one before it.
    u32 x = 288, y = u32(g.base_y + lift), tile = sg.tile;
    pel_frame_piece p;
    while (t->n < PEL_VDP_SPRITES && pel_frame_next(&w, &p)) {
        x += u32(p.dx);
        y += u32(p.dy);
        tile += p.tile_step;
        add_sprite(t, y, p.size, tile, x);
    }
}

void add_board(sprites *t, int base_y) {
    u32 y = u32(2 * base_y - 100);
    for (u32 at = BOARD; at + 2 <= BOARD_END && t->n < PEL_VDP_SPRITES;) {
        const u32 w = pel_r16(at);
        if (w == 0xFFFF) return;
        // A word with the top bit set, other than the end mark 0xFFFF, moves down one row of 32
        // lines. Any other word starts a six-byte entry: size in its high byte, then tile, then x.
        if (w & 0x8000) {
            y += 32;
            at += 2;
            continue;
        }
        if (at + 6 > BOARD_END) return;
        add_sprite(t, y, w >> 8, pel_r16(at + 2), pel_r16(at + 4));
        at += 6;
    }
}

void build_sprites(const pel_menu_geom &g) {
    sprites t;
    std::memset(&t, 0, sizeof t);
    const int *order = ORDER[s_m.flag ? 1 : 0][g.front];
    for (int i = 0; i < 3; i++) add_sign(&t, order[i], g);
    if (s_m.state == 2 && s_m.choice == 0) add_board(&t, g.base_y);
    // Closes the list with a sprite above and left of the visible area, which starts at 128. It
    // also ensures at least one entry exists, so the link write below cannot index before the
    // table. A full table ends at its last real sprite instead.
    if (t.n < PEL_VDP_SPRITES) add_sprite(&t, 10, 0, 0, 10);
    t.table[8 * (t.n - 1) + 3] = 0;
    pel_vdp_vram_write(&s_vdp, SPRITE_TABLE, t.table, u32(8 * t.n));
}

// The page of this picture: its kind (0 none) and position.
int page_of(const pel_menu_geom &g, s32 *position) {
    // Choice 1 takes precedence over page_kind, and its page moves with the signs. base_y 160
    // gives 92, the same height add_board would use, less the sprite offset of 128.
    if ((s_m.state == 2 || s_m.state == 3) && s_m.choice == 1) {
        *position = 2 * g.base_y - 228;
        return 1;
    }
    if (s_m.state == 3 && (s_m.page_kind == 2 || s_m.page_kind == 3)) {
        *position = s_m.page_y;
        return s_m.page_kind;
    }
    *position = 0;
    return 0;
}

// The whole picture drawn afresh (chip from the copy when allowed).
void draw(u32 *dots, int width, int kind, s32 position, int use_copy) {
    // Centres the chip's picture: a width of 704 leaves 192 dots on each side.
    const int m = (width - W320) / 2;
    if (use_copy) {
        if (!s_keep.copy) s_keep.copy = static_cast<u32 *>(std::malloc(sizeof(u32) * W320 * H));
        if (s_keep.copy) {
            if (!s_keep.copy_valid) pel_menu_chip_picture(&s_vdp, s_keep.copy, W320);
            // Later calls with use_copy skip the chip drawing until a draw without it clears this
            // flag.
            s_keep.copy_valid = 1;
            for (int y = 0; y < H; y++)
                std::memcpy(dots + y * width + m, s_keep.copy + y * W320, sizeof(u32) * W320);
        } else {
            pel_menu_chip_picture(&s_vdp, dots + m, width);
        }
    } else {
        pel_menu_chip_picture(&s_vdp, dots + m, width);
        s_keep.copy_valid = 0;
    }
    pel_menu_sides(&s_vdp, dots, width);
    const int side = pel_menu_wide_side(&s_vdp, width);
    if (kind) pel_menu_page(dots + m, width, kind, position, side);
    pel_menu_hint(dots + m, width, side);
    // Comes last so that the colour offset covers sides, page and hint as well as the chip's dots.
    pel_colour_offset(dots, width * H);
}

// The key of this picture (page, hint); its length, or -1 when it does not fit.
int make_key(u8 *key, int kind, s32 position) {
    int n = pel_menu_page_key(kind, position, key, PEL_MENU_KEY);
    if (n < 0) return -1;
    return pel_menu_hint_key(key, PEL_MENU_KEY, n);
}

// Either leaves dots untouched because they still hold the right picture, or redraws and records
// everything that went into it. When only page or hint changes, the chip part can still come from
// the copy: the first picture after a chip change is drawn directly, the second fills the copy,
// and later ones reuse it.
void compose(u32 *dots, int width, int kind, s32 position) {
    const int mode = pel_front_static_mode();
    if (!mode || pel_vdp_width(&s_vdp) != W320) {
        // Drawing without the copy also marks it stale, so returning to static mode cannot bring
        // back an old chip picture.
        draw(dots, width, kind, position, 0);
        s_keep.valid = 0;
        return;
    }
    static u8 key[PEL_MENU_KEY];
    const int len = make_key(key, kind, position);
    s16 offset[3];
    const int offset_on = pel_colour_offset_key(offset);
    const u32 frame = platform_frame_count();
    const u32 touched = pel_front_touched();
    const u32 generation = pel_menu_colours_generation();
    // The frame must directly follow the last recorded one, in the same buffer with the same
    // touched value; otherwise something else may have been drawn there. len is tested first
    // because it becomes the size of the key comparison.
    if (len >= 0 && s_keep.valid && frame == s_keep.frame + 1 && dots == s_keep.buf &&
        touched == s_keep.touched && width == s_keep.width && s_vdp.changes == s_keep.changes &&
        generation == s_keep.generation && offset_on == s_keep.offset_on &&
        std::memcmp(offset, s_keep.offset, sizeof offset) == 0 && kind == s_keep.kind &&
        position == s_keep.position && len == s_keep.key_len &&
        std::memcmp(key, s_keep.key, size_t(len)) == 0) {
        // The buffer still holds this picture.
        s_keep.frame = frame;
        // Mode 2 draws the picture again into a separate buffer and passes both on for comparison.
        // If that buffer cannot be allocated, the check is skipped.
        if (mode == 2) {
            if (!s_keep.scratch)
                s_keep.scratch = static_cast<u32 *>(std::malloc(sizeof(u32) * PEL_GFX_W_MAX * H));
            if (s_keep.scratch) {
                draw(s_keep.scratch, width, kind, position,
                     s_keep.drawn && s_vdp.changes == s_keep.drawn_changes &&
                         generation == s_keep.drawn_generation);
                pel_front_verify_picture("menu", dots, s_keep.scratch, width, H);
            }
        }
        return;
    }
    draw(dots, width, kind, position,
         s_keep.drawn && s_vdp.changes == s_keep.drawn_changes &&
             generation == s_keep.drawn_generation);
    s_keep.drawn = 1;
    s_keep.drawn_changes = s_vdp.changes;
    s_keep.drawn_generation = generation;
    // A key that did not fit cannot be compared next time, so such a picture is not offered for
    // reuse.
    s_keep.valid = len >= 0;
    s_keep.frame = frame;
    s_keep.buf = dots;
    s_keep.width = width;
    s_keep.touched = touched;
    s_keep.changes = s_vdp.changes;
    s_keep.generation = generation;
    s_keep.offset_on = offset_on;
    std::memcpy(s_keep.offset, offset, sizeof offset);
    s_keep.kind = kind;
    s_keep.position = position;
    s_keep.key_len = len < 0 ? 0 : len;
    if (len > 0) std::memcpy(s_keep.key, key, size_t(len));
}

} // namespace

// Turns menu state into drum geometry without touching s_m. State 1 uses p, b and c; states 2 and
// 3 use the chosen stop k, then v or x. A p outside 0 to 191 or a k outside 0 to 2 leaves the
// rotation at 0.
void pel_menu_geometry(int state, int p, int b, int c, int k, int v, int x, pel_menu_geom *g) {
    g->base_y = 248;
    g->push = 0;
    g->rotation = 0;
    g->front = 0;
    if (state == 1) {
        if (p >= 0 && p <= 191) {
            const int i = p / 64, f = p % 64;
            // Interpolates between two stops with rounding: p 32 gives (684 * 32 + 32) / 64 = 342,
            // and the negated angle wraps to 1706.
            const int turn = REST[i] + ((REST[i + 1] - REST[i]) * f + 32) / 64;
            g->rotation = int(u32(-turn) & 0x7FF);
        }
        // Unlike the console, a position far outside the carousel still picks one of the three
        // signs (the remainder is taken non-negative) instead of reading past the table.
        const int sel = ((((p + 192 + b * c) % 192) + 192) % 192) / 64;
        g->front = BOX_SEL[sel];
        return;
    }
    if (k >= 0 && k <= 2) {
        g->rotation = int(u32(-REST[k]) & 0x7FF);
        g->front = BOX_SEL[k];
    }
    if (state == 2) {
        // v 64 gives 0, matching the turning state, and v 96 gives 320, the fixed push of state 3,
        // so the signs do not jump between states.
        g->push = (320 * v - 20464) / 32;
    } else if (state == 3) {
        // x 0 keeps the base at 248 and x -86 raises it by 88 to 160; the 43 rounds to the nearest
        // line for the values between.
        g->base_y = 248 - (43 - 88 * x) / 86;
        g->push = 320;
    }
}

// Records what the game reports and draws nothing. Ops 1 to 4 are ignored unless op 0 has opened
// the menu and op 4 has not yet left it. The result is always 0.
int pel_port_menu(int op, int a, int b, int c) {
    // Runs before the cartridge test, so the hint is told of each op even when no cartridge is
    // present.
    pel_up_menu_hint_frame(op);
    if (!pel_rom_present()) return 0;
    if (op == 0) {
        pel_title_end();
        std::memset(&s_m, 0, sizeof s_m);
        s_m.active = 1;
        s_m.state = 1;
        s_m.flag = 1;
        pel_menu_margins_forget();
        s_keep.valid = 0;
        s_m.ready = open_menu();
        return 0;
    }
    if (s_m.active != 1) return 0;
    switch (op) {
    case 1:
        s_m.state = 1;
        s_m.pos = a;
        s_m.dir = b;
        s_m.left = c;
        // 64 is a whole step between stops, so this marks the start of a turn: the sprite order is
        // settled once for the turn and the sound plays.
        if (c == 64) {
            s_m.flag = b > 0;
            sound();
        }
        break;
    case 2:
        // Only the first report after turning sets the choice and sounds. Repeated reports, or a
        // return from a page in state 3, keep the choice already made.
        if (s_m.state == 1) {
            s_m.choice = s_m.pos / 64;
            sound();
        }
        s_m.state = 2;
        s_m.fold = a;
        s_m.flag = 1;
        break;
    case 3: op_page(a, b, c); break;
    case 4:
        // The menu is still drawn after this; pel_menu_picture decides when it really ends.
        s_m.active = 2;
        s_m.since_left = 0;
        break;
    default: break;
    }
    return 0;
}

void pel_menu_frame(void) {
    if (s_job == 2) return;
    if (s_lettered) {
        s_job = 2;
        return;
    }
    if (s_job == 0) {
        // Marked as given up in advance, so that each early return below stays final and is not
        // retried every frame.
        s_job = 2;
        if (!pel_rom_present() || !load_sheets()) return;
        u16 palette[16];
        // The chip's colours may not be loaded yet, so the first 16 come from the cartridge. The
        // mask keeps the three bits per channel that a colour word uses.
        for (int i = 0; i < 16; i++) palette[i] = u16(pel_r16(COLOURS + 2u * u32(i)) & 0xEEE);
        if (!pel_menu_help_ahead(s_sheet[2], PEL_MENU_SHEET, s_sheet[0], s_sheet[1], palette))
            return;
        s_job = 1;
        return;
    }
    if (pel_menu_help_ahead_step(8)) s_job = 2;
}

// Returns 1 when the menu supplies the picture and 0 when it does not. The steps depend on each
// other: geometry, then sprites into VRAM, then compose, which compares the chip's change count.
int pel_menu_picture(u32 *dots, int *w, int *h, float t, int draw_on) {
    if (!s_m.active) return 0;
    if (!s_m.ready || t < 1.0f) return 0;
    // After op 4 the menu lasts for at most 300 more pictures or until the front end reports
    // black, whichever comes first.
    if (s_m.active == 2 && (++s_m.since_left > LEFT_PICTURES || pel_front_black())) {
        s_m.active = 0;
        return 0;
    }
    if (render_act_view()) {
        s_m.active = 0;
        return 0;
    }
    // Claims the picture without drawing; dots and both sizes are left as they were.
    if (!draw_on) return 1;
    const int width = pel_front_width();
    pel_menu_geom g;
    pel_menu_geometry(s_m.state, s_m.pos, s_m.dir, s_m.left, s_m.choice, s_m.fold, s_m.page_x, &g);
    build_sprites(g);
    s32 position = 0;
    const int kind = page_of(g, &position);
    compose(dots, width, kind, position);
    *w = width;
    *h = H;
    return 1;
}

void pel_menu_end(void) {
    s_m.active = 0;
}

int pel_menu_save_view(save_menu_view *out) {
    std::memset(out, 0, sizeof *out);
    return pel_up_save_menu_view(out);
}

void pel_menu_reset_for_test(void) {
    std::memset(&s_m, 0, sizeof s_m);
    s_sheets_held = s_lettered = s_job = 0;
    // The buffers must be freed before s_keep is cleared, or their pointers would be lost.
    std::free(s_keep.copy);
    std::free(s_keep.scratch);
    std::memset(&s_keep, 0, sizeof s_keep);
    pel_menu_margins_forget();
    pel_menu_set_plan_for_test(nullptr);
    pel_menu_art_reset_for_test();
}

const u8 *pel_menu_sheet_for_test(int s) {
    return s_sheet[s % 3];
}
const pel_vdp *pel_menu_vdp_for_test(void) {
    return &s_vdp;
}
int pel_menu_ready_for_test(void) {
    return s_m.ready;
}
int pel_menu_active_for_test(void) {
    return s_m.active;
}
// The values are listed by position, so their order must follow the fields of pel_menu_mirror.
// since_left is not passed on.
void pel_menu_mirror_for_test(pel_menu_mirror *out) {
    *out = {s_m.active,    s_m.ready,  s_m.state,     s_m.pos,    s_m.dir,
            s_m.left,      s_m.choice, s_m.fold,      s_m.page_x, s_m.page_dir,
            s_m.page_kind, s_m.page_y, s_m.signature, s_m.flag};
}
