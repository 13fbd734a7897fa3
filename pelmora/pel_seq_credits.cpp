// The older look's credits: a timed cartridge script of title lines and fades, then the credits
// text rolling up two planes a line every 24 frames, with this edition's own rows at its end.
#include "host/log.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_seq_local.h"
#include "pelmora/pel_story_local.h"

#include <cstring>

namespace {

constexpr u32 TEXT = 0xFF327C; // the unpacked credits text: rows of 41 bytes
constexpr u32 ROW = 41;
constexpr u32 ADDED_SHIFT = 164; // the end row moves four rows down
constexpr u32 SCRIPT = 0x2043A;
constexpr u32 ROLL_AT = 5000;
constexpr s32 END_AFTER = 447;

// Work-RAM cells.
constexpr u32 CR_T = 0xFF0B6C;    // frames since the start (long)
constexpr u32 CR_S = 0xFF0B74;    // script pointer (long)
constexpr u32 CR_R = 0xFF0B7C;    // roll position; the planes scroll by R / 4
constexpr u32 CR_PTR = 0xFF0B80;  // text pointer (long)
constexpr u32 CR_L = 0xFF0B84;    // line timer
constexpr u32 CR_X = 0xFF0B88;    // line row
constexpr u32 CR_Y = 0xFF0B8C;    // plane base: 0xE000 plane A, 0xC000 plane B
constexpr u32 CR_E = 0xFF0B90;    // end counter
constexpr u32 CR_ROW0 = 0xFF0BAC; // VRAM of the new line's row and the two after it
constexpr u32 CR_ROW1 = 0xFF0BB0;
constexpr u32 CR_ROW2 = 0xFF0BB4;
constexpr u32 CR_K = 0xFF0BB8;   // upload step of the roll
constexpr u32 CR_U = 0xFF0BE4;   // pending upload: 1 line buffer, 2 palette
constexpr u32 CR_DST = 0xFF0BE8; // VRAM destination of the line buffer
constexpr u32 CR_BUF = 0xFF0BEC; // 40 map words

// This edition's rows after the text's end row: attribute and text.
struct added_row {
    u8 attr;
    const char *text;
};
const added_row k_added[4] = {
    {0x00, ""}, {0x20, "PRESERVED BY"}, {0x60, "THE BRISVANE TEAM"}, {0x00, ""}};

// Per credits run.
u32 s_text_len; // bytes of the unpacked text from its start (with the added rows)
int s_added;

u32 rd32(u32 a) {
    return pel_ram_r32(&g_pel_cutscene->ram, a);
}
void wr32(u32 a, u32 v) {
    pel_ram_w32(&g_pel_cutscene->ram, a, v);
}
u32 rd8(u32 a) {
    return pel_ram_r8(&g_pel_cutscene->ram, a);
}

void put_row(u32 at, const added_row &r) {
    pel_ram_w8(&g_pel_cutscene->ram, at, r.attr);
    pel_ram_fill(&g_pel_cutscene->ram, at + 1, 40, ' ');
    const size_t n = std::strlen(r.text);
    const u32 first = u32(40 - n) / 2;
    for (size_t i = 0; i < n; i++)
        pel_ram_w8(&g_pel_cutscene->ram, at + 1 + first + u32(i),
                   r.text[i] == '.' ? '[' : u8(r.text[i]));
}

// The text's end row moved four rows on and this edition's rows in its place. Unlike the
// console, nothing is added when the moved row would pass the end of RAM.
void add_rows(u32 size) {
    s_added = 0;
    if (size <= 40) return;
    for (u32 p = TEXT;; p += ROW) {
        if (rd8(p) & 0x80) {
            if ((p & 0xFFFF) + ADDED_SHIFT + ROW > 0x10000) return;
            for (u32 i = ROW; i-- > 0;)
                pel_ram_w8(&g_pel_cutscene->ram, p + ADDED_SHIFT + i, rd8(p + i));
            for (u32 k = 0; k < 4; k++) put_row(p + ROW * k, k_added[k]);
            s_added = 1;
            if (s_text_len < p + ADDED_SHIFT + ROW - TEXT)
                s_text_len = p + ADDED_SHIFT + ROW - TEXT;
            return;
        }
        if (TEXT + size < p + 2 * ROW) return;
    }
}

// 40 characters into the line buffer: blank below "A", else base + the letter.
void line_of_text(u32 text, u32 base) {
    for (u32 i = 0; i < 40; i++) {
        const u32 ch = cs_bus_b(text + i);
        cs_w16(CR_BUF + 2 * i, ch < 0x41 ? 0 : (base + (ch - 0x41)) & 0xFFFF);
    }
}

void build_line(u32 text, u32 base) {
    for (u32 i = 0; i < 20; i++) {
        const s32 c = s32(cs_bus_b(text + i)) - 0x41;
        const u32 first = c < 0 ? 0 : base + 4 * u32(c);
        const u32 second = c < 0 ? 2 : base + 4 * u32(c) + 2;
        cs_w16(CR_BUF + 4 * i, first);
        cs_w16(CR_BUF + 4 * i + 2, second);
    }
}

// One frame of the script phase.
void script_step(void) {
    const u32 t = rd32(CR_T), s = rd32(CR_S);
    const s32 t0 = cs_s16(gs_bus_w(s + 2));
    if (cs_s16(t) < t0) return;
    const s32 d = s32(t) - t0;
    switch (gs_bus_w(s)) {
    case 0:
        gs_pal_level(u32(d) * 0x700);
        cs_w16(CR_U, 2);
        if (d == 15) wr32(CR_S, s + 4);
        break;
    case 1:
        if (d == 0) {
            gs_pal_copy();
            gs_pal_level(0x6900);
        } else if (d < 15) {
            gs_pal_level(u32(15 - d) * 0x700);
        } else if (d == 15) {
            gs_pal_level(0);
            wr32(CR_S, s + 4);
        }
        cs_w16(CR_U, 2);
        break;
    case 2: {
        const u32 text = gs_bus_w(s + 4) << 16 | gs_bus_w(s + 6);
        const u32 offset = gs_bus_w(s + 8), base = gs_bus_w(s + 10);
        if (d == 0) {
            build_line(text, base | 0x80); // the letters' upper halves
            cs_w16(CR_DST, (offset + 0xE000) & 0xFFFF);
        } else {
            build_line(text, base | 0x81);
            cs_w16(CR_DST, (offset + 0xE080) & 0xFFFF);
            wr32(CR_S, s + 12);
        }
        cs_w16(CR_U, 1);
        break;
    }
    case 4: {
        const u32 text = gs_bus_w(s + 4) << 16 | gs_bus_w(s + 6);
        line_of_text(text, gs_bus_w(s + 10) | 0x280);
        cs_w16(CR_DST, (gs_bus_w(s + 8) + 0xE000) & 0xFFFF);
        cs_w16(CR_U, 1);
        wr32(CR_S, s + 12);
        break;
    }
    case 5: wr32(CR_T, ROLL_AT); break;
    default: break;
    }
}

// One frame of the roll; a new line every 24 frames, its row and the two blank rows after it
// uploaded one a frame.
void roll_step(void) {
    cs_w16(CR_R, cs_r16(CR_R) + 2);
    const u32 l = cs_r16(CR_L) + 2;
    cs_w16(CR_L, l);
    if (cs_s16(l) > 47) {
        const u32 x = cs_r16(CR_X), y = cs_r16(CR_Y);
        cs_w16(CR_ROW0, (x + y) & 0xFFFF);
        const u32 p = rd32(CR_PTR);
        const u32 attr = rd8(p);
        // Unlike the console, a row at or past the text's end counts as the end row.
        if ((attr & 0x80) || p - (0xFFFF0000u | TEXT) >= s_text_len) {
            gs_clear(CR_BUF, 0x100);
            if (cs_r16(CR_E) == 0) cs_w16(CR_E, 1);
        } else {
            line_of_text(p + 1, 0x8280 | ((attr & 0x60) << 8));
            wr32(CR_PTR, p + ROW);
            gs_clear(0xFF0C3C, 0x80);
        }
        cs_w16(CR_ROW1, (((x + y + 0x80) & 0xF80) + y) & 0xFFFF);
        cs_w16(CR_ROW2, (((x + y + 0x100) & 0xF80) + y) & 0xFFFF);
        cs_w16(CR_K, 1);
        cs_w16(CR_L, 0);
        if (y == 0xC000) cs_w16(CR_X, (x + 0x180) & 0xF80);
        cs_w16(CR_Y, y == 0xC000 ? 0xE000 : 0xC000);
    }
    if (cs_r16(CR_U) != 0) return;
    switch (cs_r16(CR_K)) {
    case 1:
        cs_w16(CR_DST, cs_r16(CR_ROW0));
        cs_w16(CR_K, 2);
        cs_w16(CR_U, 1);
        break;
    case 2:
        for (u32 i = 0; i < 128; i++)
            pel_ram_w8(&g_pel_cutscene->ram, CR_BUF + i, rd8(0xFF0C6C + i));
        cs_w16(CR_DST, cs_r16(CR_ROW1));
        cs_w16(CR_K, 3);
        cs_w16(CR_U, 1);
        break;
    case 3:
        cs_w16(CR_DST, cs_r16(CR_ROW2));
        cs_w16(CR_K, 0);
        cs_w16(CR_U, 1);
        break;
    default: break;
    }
}

} // namespace

void cs_credits(void) {
    const s32 f0 = g_pel_cutscene->frames;
    gs_clear_vars();
    gs_reset_screen();
    gs_vram_clear(0x0000, 0x1000);
    gs_rnc1(0x15DEBA, CR_T, cs_cap(CR_T));
    gs_dma(0x860, CR_T, 0x1000);
    gs_rnc1(0x15E6A8, CR_T, cs_cap(CR_T));
    gs_dma(0x220, CR_T, 0x5000);
    for (int l = 0; l < 4; l++) gs_pal_load(l, 0x257C2 + 0x20 * u32(l));
    gs_clear(CR_T, 0x200);
    cs_w16(CR_X, 0x0F00);
    cs_w16(CR_Y, 0xE000);
    wr32(CR_PTR, 0xFFFF0000u | TEXT);
    wr32(CR_S, SCRIPT);
    const u32 cap = cs_cap(TEXT);
    u32 size = gs_rnc1(0x13C374, TEXT, cap);
    if (size > cap) size = cap;
    s_text_len = size;
    add_rows(size);
    gs_reg(0x8238);
    gs_reg(0x8406);
    gs_reg(0x8C81);
    cs_wait_since(f0, 21);
    while (!cs_stopped()) {
        gs_vsync();
        gs_dma(16, 0x144E9E, 0x0000);
        gs_joypad();
        const s32 r4 = cs_s16(cs_r16(CR_R)) >> 2;
        gs_vsram_w(0, u32(r4));
        gs_vsram_w(1, u32(r4 - 12));
        const u32 u = cs_r16(CR_U);
        if (u == 1) {
            gs_dma(40, CR_BUF, cs_r16(CR_DST));
        } else if (u == 2) {
            gs_run(PEL_SEQ_WAIT_SPENT);
            gs_pal_dma();
        }
        cs_w16(CR_U, 0);
        const u32 t = rd32(CR_T) + 1;
        wr32(CR_T, t);
        if (t < ROLL_AT)
            script_step();
        else
            roll_step();
        const u32 e = cs_r16(CR_E);
        if (e != 0) {
            cs_w16(CR_E, e + 1);
            if (cs_s16(e + 1) > END_AFTER) break;
        }
    }
    gs_sound(0xE1);
    for (int i = 0; i < 101 && !cs_stopped(); i++) gs_vsync();
    gs_sound(0xE2);
}

int cs_credits_rows_added_for_test(void) {
    return s_added;
}
