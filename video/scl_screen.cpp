// Scroll calls for the display mode, the screen configuration, the back screen and the
// scroll positions of the normal screens.
#include "host/log.h"
#include "host/mem.h"
#include "video/bge_local.h"
#include "video/scl.h"

namespace {

// Translates display, screen and scroll calls into fields of g_rklib. The configuration calls that
// store something finish with scl_mark_latch, which moves latch from 0 to 1. The scroll and scale
// calls don't; they act on the screen last named by SCL_Open, so that call must come first, and
// SCL_Close raises the latch afterwards. SCL_SetBack also copies its colours into VRAM straight
// away. Requests that need rotation data are reported through v3d_warn_once and store no screen
// settings.
constexpr u32 BGE_VRAM_CONSOLE = 0x25E00000u;

// NBG0-NBG3 for the screen flags 4, 8, 0x10, 0x20; -1 for anything else (a rotation screen).
int nbg_of_flag(u32 flag) {
    switch (flag) {
    case 0x04: return 0;
    case 0x08: return 1;
    case 0x10: return 2;
    case 0x20: return 3;
    default: return -1;
    }
}

// Copies n bytes from console address src into BGE VRAM at offset off, wrapping at the end
// of VRAM as every VRAM offset does; the writes are noted.
void copy_to_vram(u32 off, u32 src, u32 n) {
    // The mask works as a wrap only while the VRAM size is a power of two. Starting 2 bytes before
    // the end with n = 448, the loop copies 2 bytes there and 446 from offset 0.
    off &= MEM_BGE_VRAM_SIZE - 1;
    while (n) {
        u32 piece = MEM_BGE_VRAM_SIZE - off;
        if (piece > n) piece = n;
        mem_copy(MEM_BGE_VRAM + off, src, piece);
        src += piece;
        n -= piece;
        off = 0;
    }
}

} // namespace

void SCL_SetDisplayMode(u32 interlace, u32 vres, u32 hres) {
    bge_klib &k = g_rklib;
    u8 il = u8(interlace), v = u8(vres), h = u8(hres);
    static const u16 heights[3] = {224, 240, 256};
    static const u16 widths[8] = {320, 352, 640, 704, 320, 352, 640, 704};
    // A vres above 2 keeps the height stored by an earlier call.
    if (v <= 2) k.stored_height = heights[v];
    if (il == 2) {
        k.interlace = 2;
    } else if (il == 3) {
        k.interlace = 3;
        // Doubling has to follow the height lookup: 224 becomes 448. An hres of 4 to 7 then
        // replaces either result with 480.
        k.stored_height = u16(k.stored_height * 2);
    } else {
        k.interlace = 0;
    }
    if (h <= 7) {
        k.stored_width = widths[h];
        if (h >= 4) k.stored_height = 480;
    }
    k.width = k.stored_width;
    k.height = k.stored_height;
    scl_mark_latch();
}

void SCL_SetColRamMode(u32 mode) {
    if (mode <= 2) g_rklib.cram_mode = u8(mode);
    scl_mark_latch();
}

u32 SCL_GetColRamMode(void) {
    return g_rklib.cram_mode;
}

void SCL_InitVramConfigTb(u32 table) {
    mem_fill(table, 0, 16);
}

void SCL_SetVramConfig(u32 table) {
    // Any nonzero byte from 10 to 14 triggers the warning; nothing from the table is stored.
    for (u32 i = 10; i <= 14; i++) {
        if (mem_r8(table + i)) {
            v3d_warn_once("scl-vramcfg",
                          "SCL_SetVramConfig: rotation-screen VRAM use is not modelled");
            return;
        }
    }
}

void SCL_SetCycleTable(u32 table) {
    (void)table;
}

void SCL_InitConfigTb(u32 table) {
    mem_fill(table, 0, 76);
}

void SCL_SetConfig(u32 screen, u32 table) {
    int n = nbg_of_flag(screen);
    if (n < 0) {
        v3d_warn_once("scl-setconfig-rbg", "SCL_SetConfig: screen 0x%x (rotation) is not modelled",
                      unsigned(u16(screen)));
        scl_mark_latch();
        return;
    }
    bge_screen &s = g_rklib.screen[n];
    u8 data_type = mem_r8(table + 6);
    s.on = mem_r8(table + 0) & 1;
    s.char2x2 = mem_r8(table + 1) & 1;
    s.one_word = mem_r8(table + 2) & 1;
    s.char_mode = mem_r8(table + 8) & 1;
    s.plane_size = mem_r8(table + 3) & 3;
    s.supplement = mem_r16(table + 10) & 0x3FF;
    // The colour mode field narrows by screen: three bits for NBG0, two for NBG1, one for NBG2 and
    // NBG3.
    if (n <= 1) {
        s.bitmap = data_type & 1;
        s.bitmap_size = mem_r8(table + 4) & 3;
        s.colour_mode = mem_r8(table + 5) & (n == 0 ? 7 : 3);
    } else {
        s.bitmap = 0;
        s.bitmap_size = 0;
        s.colour_mode = mem_r8(table + 5) & 1;
    }
    u32 rel[4];
    // The subtraction may wrap for addresses below the base, but the masks below drop the high
    // bits: 0x05E20000 yields the same plane as 0x25E20000.
    for (int p = 0; p < 4; p++) rel[p] = mem_r32(table + 12 + 4 * u32(p)) - BGE_VRAM_CONSOLE;
    if (data_type & 1) {
        // A bitmap has one start, cut down to a 128 KiB boundary and repeated in all four planes.
        for (int p = 0; p < 4; p++) s.plane[p] = s32(rel[0] & 0xE0000);
    } else {
        // Bytes in one page: 2x2 characters need a quarter of the entries, and two-word entries
        // double the size.
        u32 page = s.one_word ? (s.char2x2 ? 2048 : 8192) : (s.char2x2 ? 4096 : 16384);
        // Planes of several pages start on a multiple of their page count: size 1 clears the
        // lowest page bit, size 3 the lowest two.
        u32 keep = s.plane_size == 3 ? ~3u : s.plane_size == 1 ? ~1u : ~0u;
        u32 q = rel[0] / page;
        // Page bits 6-8 come from plane 0 alone; the others add only their low six bits. With
        // 2048-byte pages, plane 0 at 0x20000 gives high = 0x40, so a plane 1 address at 0x800
        // lands at 0x41 * 0x800 = 0x20800.
        u32 high = q & 0x1C0;
        s.plane[0] = s32((page * (q & 0x1FF & keep)) & 0x7FFFF);
        for (int p = 1; p < 4; p++)
            s.plane[p] = s32((page * ((((rel[p] / page) & 0x3F) | high) & keep)) & 0x7FFFF);
    }
    scl_mark_latch();
}

void SCL_SetBack(u32 address, u32 count, u32 source) {
    u16 c = u16(count);
    if (c == 1) {
        if (source) copy_to_vram(address, source, 2);
    } else if (c == g_rklib.stored_height) {
        if (source) copy_to_vram(address, source, 2u * c);
    } else {
        return;
    }
    g_rklib.back_per_line = c != 1;
    g_rklib.back_addr = s32(address & 0x7FFFE);
    scl_mark_latch();
}

void SCL_Open(u32 screen) {
    // Only 1 is lowered to 0; other latch values stay. A configuration call made before SCL_Close
    // raises it again.
    if (g_rklib.latch == 1) g_rklib.latch = 0;
    g_rklib.open_screen = s32(screen);
}

void SCL_Close(void) {
    if (g_rklib.latch == 0) g_rklib.latch = 1;
}

void SCL_MoveTo(u32 x, u32 y, u32 z) {
    (void)z;
    int n = nbg_of_flag(u32(g_rklib.open_screen));
    if (n < 0) {
        v3d_warn_once("scl-moveto-rbg", "SCL_MoveTo: rotation parameter tables are not modelled");
        return;
    }
    bge_screen &s = g_rklib.screen[n];
    if (n <= 1) {
        s.scroll_x = s32(x);
        s.scroll_y = s32(y);
    } else {
        // NBG2 and NBG3 scroll by whole dots, so the 16-bit fraction is dropped: 0x18000 becomes
        // 0x10000.
        s.scroll_x = s32(x & 0xFFFF0000u);
        s.scroll_y = s32(y & 0xFFFF0000u);
    }
}

void SCL_Move(u32 x, u32 y, u32 z) {
    (void)z;
    int n = nbg_of_flag(u32(g_rklib.open_screen));
    if (n < 0) {
        v3d_warn_once("scl-move-rbg", "SCL_Move: rotation parameter tables are not modelled");
        return;
    }
    bge_screen &s = g_rklib.screen[n];
    if (n <= 1) {
        // Adding as unsigned lets the position wrap, where signed overflow would be undefined.
        s.scroll_x = s32(u32(s.scroll_x) + x);
        s.scroll_y = s32(u32(s.scroll_y) + y);
    } else {
        s.scroll_x = s32((u32(s.scroll_x) & 0xFFFF0000u) + (x & 0xFFFF0000u));
        s.scroll_y = s32((u32(s.scroll_y) & 0xFFFF0000u) + (y & 0xFFFF0000u));
    }
}

void SCL_Scale(u32 x_scale, u32 y_scale) {
    u32 open = u32(g_rklib.open_screen);
    int n = nbg_of_flag(open);
    if (n == 0 || n == 1) {
        bge_screen &s = g_rklib.screen[n];
        s.step_x = scl_step_of_scale(x_scale);
        s.step_y = scl_step_of_scale(y_scale);
    } else if (open == 1 || open == 2) {
        v3d_warn_once("scl-scale-rbg", "SCL_Scale: rotation parameter tables are not modelled");
    }
}

s32 scl_step_of_scale(u32 scale) {
    s32 s = s32(scale);
    // The lower clamp also catches zero and negative scales, which keeps the division valid. The
    // step is the 16.16 reciprocal: scale 0x20000 gives 0x8000, and the limits give 0x40000 and
    // 0x101.
    if (s < 0x4000) s = 0x4000;
    if (s > 0xFF0000) s = 0xFF0000;
    return s32((u64(1) << 32) / u64(s));
}
