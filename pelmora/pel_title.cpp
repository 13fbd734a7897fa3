// The older console's title screen: its background and blinking press-start letters, faded in
// from white and out to black after Start, while the game's own title logic runs on; also the
// plain white pictures that lead into it after the intro.
#include "game/records/gvars.h"
#include "host/platform.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel.h"
#include "video/render.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 PALETTES[4] = {0x25782, 0x257A2, 0x250C2, 0x254C2}; // 16 colour words each
constexpr u32 PRESS_START = 0x20BD6;                              // 11 name-table entries
constexpr int PRESS_LETTERS = 11;
constexpr u16 HIDDEN_DOT = 0x679A; // the twelfth letter, shown in hidden mode
constexpr u32 LETTERS_BLOCK = 0x15E6A8;
constexpr u32 LETTERS_BYTES = 1024;
constexpr u32 LETTERS_VRAM = 0xF000;
constexpr u32 BACK_BLOCK = 0x1AB942;
constexpr u32 BACK_BYTES = 51392;
constexpr u32 BACK_PATTERNS = 0x3800;
constexpr u32 MAP_BYTES = 3584;
constexpr u32 SPRITE_TABLE = 0xF800;
constexpr int WHITE_PICTURES = 300;
constexpr int OUT_PICTURES = 300;
constexpr int CHEAT_HIDDEN = 10;
constexpr int CMD_STOP = 226;
constexpr int JINGLE_HIDDEN = 184;
constexpr int EFFECT_START = 175;
constexpr u32 WHITE = 0xFFFFFFFFu;
constexpr int W320 = 320;

// Title state, per process (the art is loaded once and kept).
int s_state;        // 0 inactive, 1 shown, 2 Start pressed
int s_art;          // the video memory was filled
int s_blink;        // press-start letters shown this frame
int s_hidden;       // the cheat value was 10 at the last call
int s_fade;         // 0 to 15 while shown
int s_applied = -1; // the fade step last written to the colours
int s_out;          // pictures since Start
int s_white;        // white pictures still to show before the title
pel_vdp s_vdp;
u16 s_base[64];

// Kept-picture memory.
struct {
    int drawn;
    const u32 *buf;
    int width;
    u32 frame, touched, changes;
    u32 *cache; // 320 x 224, on first use
    int cache_valid;
    u32 *scratch; // 704 x 224, on first use
} s_keep;

// Resets the record and fills it from the cartridge; 1 when both art blocks unpacked.
int load_art(void) {
    pel_vdp_reset(&s_vdp);
    pel_front_set_regs(&s_vdp);
    for (int l = 0; l < 4; l++)
        for (int i = 0; i < 16; i++)
            s_base[16 * l + i] = static_cast<u16>(pel_r16(PALETTES[l] + 2u * i));
    pel_vdp_cram_write(&s_vdp, 0, s_base, 64);
    u32 n = 0;
    u8 *letters = pel_rnc_rom(LETTERS_BLOCK, &n);
    if (!letters || n < LETTERS_BYTES) {
        std::free(letters);
        return 0;
    }
    std::memset(letters + 992, 0xFF, 32);
    pel_vdp_vram_write(&s_vdp, LETTERS_VRAM, letters, LETTERS_BYTES);
    std::free(letters);
    u8 *back = pel_rnc_rom(BACK_BLOCK, &n);
    if (!back || n < BACK_BYTES) {
        std::free(back);
        return 0;
    }
    const int pal = pel_title_pal() == 1;
    pel_vdp_vram_write(&s_vdp, 0, back + BACK_PATTERNS, BACK_BYTES - BACK_PATTERNS);
    pel_vdp_vram_write(&s_vdp, 0xE000, back + (pal ? 0x0E00 : 0x0000), MAP_BYTES);
    pel_vdp_vram_write(&s_vdp, 0xC000, back + (pal ? 0x2A00 : 0x1C00), MAP_BYTES);
    std::free(back);
    s_applied = -1;
    return 1;
}

// The 64 colours at fade step s: 0 white to 15 the base colours, then to black at 31.
void apply_fade(int s) {
    u16 c[64];
    for (int i = 0; i < 64; i++) {
        if (s < 16)
            c[i] = static_cast<u16>(0x0EEE -
                                    pel_fade_colour(static_cast<u16>(~s_base[i] & 0x0EEE), s));
        else
            c[i] = pel_fade_colour(static_cast<u16>(s_base[i] & 0x0EEE), 31 - s);
    }
    pel_vdp_cram_write(&s_vdp, 0, c, 64);
    s_applied = s;
}

void put_sprite(u8 *table, int slot, u16 entry, int x, int y) {
    u8 *e = table + 8 * slot;
    e[0] = static_cast<u8>(y >> 8);
    e[1] = static_cast<u8>(y);
    e[2] = 0; // 1 x 1 cell
    e[3] = 0;
    e[4] = static_cast<u8>(entry >> 8);
    e[5] = static_cast<u8>(entry);
    e[6] = static_cast<u8>(x >> 8);
    e[7] = static_cast<u8>(x);
    if (slot > 0) table[8 * (slot - 1) + 3] = static_cast<u8>(slot);
}

// The press-start line: shown on line 124, or above the screen while blinked off.
void build_sprites(void) {
    u8 table[8 * PEL_VDP_SPRITES] = {};
    const int y = s_blink ? 252 : 16;
    int n = 0;
    for (int i = 0; i < PRESS_LETTERS; i++) {
        const u16 entry = static_cast<u16>(pel_r16(PRESS_START + 2u * static_cast<u32>(i)));
        if (entry) put_sprite(table, n++, entry, 244 + 8 * i, y);
    }
    if (s_hidden) put_sprite(table, n, HIDDEN_DOT, 244 + 8 * PRESS_LETTERS, y);
    pel_vdp_vram_write(&s_vdp, SPRITE_TABLE, table, sizeof table);
}

// The record at column m of a picture of stride w, with both margins in the backdrop colour.
void draw_into(u32 *dots, int w) {
    const int m = w / 2 - 160;
    pel_vdp_render(&s_vdp, dots + m, w, nullptr, nullptr);
    pel_front_sides(dots, w, pel_vdp_rgb(s_vdp.cram[s_vdp.regs[7] & 0x3F]));
}

void draw(u32 *dots, int w) {
    const int mode = pel_front_static_mode();
    if (!mode || pel_vdp_width(&s_vdp) != W320) {
        draw_into(dots, w);
        return;
    }
    const u32 frame = platform_frame_count();
    const u32 touched = pel_front_touched();
    if (s_keep.drawn && frame == s_keep.frame + 1 && dots == s_keep.buf && w == s_keep.width &&
        touched == s_keep.touched && s_vdp.changes == s_keep.changes) {
        // The buffer still holds this picture.
        s_keep.frame = frame;
        if (mode == 2) {
            if (!s_keep.scratch)
                s_keep.scratch =
                    static_cast<u32 *>(std::malloc(sizeof(u32) * PEL_GFX_W_MAX * PEL_GFX_H));
            if (s_keep.scratch) {
                draw_into(s_keep.scratch, w);
                pel_front_verify_picture("title", dots, s_keep.scratch, w, PEL_GFX_H);
            }
        }
        return;
    }
    const int m = w / 2 - 160;
    if (s_keep.drawn && s_vdp.changes == s_keep.changes) {
        if (!s_keep.cache)
            s_keep.cache = static_cast<u32 *>(std::malloc(sizeof(u32) * W320 * PEL_GFX_H));
        if (s_keep.cache) {
            if (!s_keep.cache_valid) pel_vdp_render(&s_vdp, s_keep.cache, W320, nullptr, nullptr);
            s_keep.cache_valid = 1;
            for (int y = 0; y < PEL_GFX_H; y++)
                std::memcpy(dots + y * w + m, s_keep.cache + y * W320, sizeof(u32) * W320);
            pel_front_sides(dots, w, pel_vdp_rgb(s_vdp.cram[s_vdp.regs[7] & 0x3F]));
        } else {
            draw_into(dots, w);
        }
    } else {
        draw_into(dots, w);
        s_keep.cache_valid = 0;
    }
    s_keep.drawn = 1;
    s_keep.buf = dots;
    s_keep.width = w;
    s_keep.frame = frame;
    s_keep.touched = touched;
    s_keep.changes = s_vdp.changes;
}

} // namespace

int pel_port_title(int shown) {
    if (!pel_rom_present()) return 0;
    if (shown < 0) {
        if (s_state != 1) return 0;
        s_state = 2;
        s_out = 0;
        if (pel_music_of(0) || pel_sfx()) pel_front_command(CMD_STOP);
        if (pel_sfx() && gv_rd(GV_demo_mode) == 0) pel_front_command(EFFECT_START);
        return 0;
    }
    const int hidden = gv_rd(GV_cheat_mode) == CHEAT_HIDDEN;
    if (s_state != 1) {
        pel_menu_end();
        s_state = 1;
        s_white = 0;
        s_fade = 0;
        s_hidden = hidden;
        // A failed load is tried again the next time the title starts.
        if (!s_art && !(s_art = load_art())) return 0;
    }
    s_blink = shown;
    if (hidden && !s_hidden && pel_music_of(0)) {
        pel_front_command(CMD_STOP);
        pel_front_jingle(JINGLE_HIDDEN);
    }
    s_hidden = hidden;
    return 0;
}

int pel_title_picture(u32 *dots, int *w, int *h, float t, int draw_on) {
    if (t < 1.0f) return 0;
    if (s_state == 0) {
        if (s_white > 0 && !render_act_view()) {
            s_white--;
            if (draw_on) {
                const int width = pel_front_width();
                for (int i = 0; i < width * PEL_GFX_H; i++) dots[i] = WHITE;
                *w = width;
                *h = PEL_GFX_H;
            }
            return 1;
        }
        if (render_act_view()) s_white = 0;
        return 0;
    }
    if (!s_art) return 0;
    if (s_state == 2) {
        if (++s_out > OUT_PICTURES || pel_front_black()) {
            s_state = 0;
            return 0;
        }
    }
    if (render_act_view()) {
        s_state = 0;
        return 0;
    }
    const int want = s_state == 1 ? s_fade : (s_out + 15 < 31 ? s_out + 15 : 31);
    if (want != s_applied) apply_fade(want);
    if (s_state == 1 && s_fade < 15) s_fade++;
    if (!draw_on) return 1;
    build_sprites();
    const int width = pel_front_width();
    draw(dots, width);
    *w = width;
    *h = PEL_GFX_H;
    return 1;
}

int pel_title_white(void) {
    if (!pel_rom_present()) return 0;
    s_white = WHITE_PICTURES;
    return 1;
}

void pel_title_end(void) {
    s_state = 0;
    s_white = 0;
}

void pel_title_reset_for_test(void) {
    s_state = s_art = s_blink = s_hidden = s_fade = s_out = s_white = 0;
    s_applied = -1;
    std::free(s_keep.cache);
    std::free(s_keep.scratch);
    s_keep = {};
}

const pel_vdp *pel_title_vdp_for_test(void) {
    return &s_vdp;
}
