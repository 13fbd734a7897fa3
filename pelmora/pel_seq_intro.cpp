// The older look's intro animation in place of the game's movie 0: packed 256 x 80 pictures
// from two tables, uploaded over two frames each, stretched down the screen by a line handler.
#include "host/log.h"
#include "host/platform.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel_seq_local.h"
#include "pelmora/pel.h"

namespace {

// Cartridge data.
constexpr u32 TABLE_1 = 0x1B055C; // offsets relative to the table; the first is its length
constexpr u32 TABLE_2 = 0x1D3BA4;
constexpr u32 PAL_1 = 0x1ED58;
constexpr u32 PAL_2 = 0x1ED78;

// Work-RAM cells.
constexpr u32 IA_FIELD = 0xFF0B7C;  // field toggle
constexpr u32 IA_NEXT = 0xFF0B80;   // table offset of the next picture (long)
constexpr u32 IA_END = 0xFF0B84;    // the current table's end (long)
constexpr u32 IA_UPLOAD = 0xFF0B88; // 0 idle, 1 first half next, 2 second half next
constexpr u32 IA_SELECT = 0xFF0B8C; // buffer select: 0 or 0x2800
constexpr u32 IA_SEQ = 0xFF0B90;    // 0 first, 1 second (palette not shown), 2 second
constexpr u32 IA_SCROLL = 0xFF0BEA; // + 2n: line n's vertical scroll (n = 1 to 223)
constexpr u32 IA_SCROLL_0 = 0xFF0DAC;
constexpr u32 IA_MAP = 0xFF0B6C;
constexpr u32 IA_BUF = 0xFFFF0F6C; // + select: where the program unpacks
constexpr u32 PICTURE = 0x2800;
constexpr u32 HALF_WORDS = 0xA00;
constexpr double IDLE_FRAME = 101500.0;
constexpr double UPLOAD_FRAME = 86400.0;
constexpr double UNPACK_EXTRA = 300.0;

int s_ia_fields; // line-0 calls of the line handler since it was installed
void (*s_wait)(void) = platform_vsync;

u32 rd16(u32 a) {
    return pel_ram_r16(&g_pel_cutscene->ram, a);
}
void wr16(u32 a, u32 v) {
    pel_ram_w16(&g_pel_cutscene->ram, a, v);
}
u32 rd32(u32 a) {
    return pel_ram_r32(&g_pel_cutscene->ram, a);
}

// The frame-start handler: the two halves of the picture not being unpacked into, one a frame;
// the plane switches to it with the second.
double vint_intro(void) {
    const u32 field = rd16(IA_FIELD) ^ 1;
    wr16(IA_FIELD, field);
    gs_reg(field ? 0x8D06 : 0x8D04); // the horizontal scroll table swapped every frame
    const u32 u = rd16(IA_UPLOAD), d = rd16(IA_SELECT);
    if (u == 0) {
        gs_joypad();
        gs_reg(0x8F00);
        return IDLE_FRAME;
    }
    if (u == 1) {
        gs_reg(0x8F04);
        gs_dma(HALF_WORDS, 0xFF376C - d, 0x6800 - d); // the even words
        wr16(IA_UPLOAD, 2);
    } else {
        if (rd32(IA_NEXT) == 4 && rd16(IA_SEQ) == 1) {
            gs_pal_dma(); // the second sequence's palette with its first picture
            wr16(IA_SEQ, 2);
        }
        gs_reg(0x8F04);
        gs_dma(HALF_WORDS, 0xFF4B6C - d, 0x6802 - d); // the odd words
        gs_reg(d == 0 ? 0x8230 : 0x8238);             // plane A shows the area just filled
        wr16(IA_UPLOAD, 0);
        wr16(IA_SELECT, 0x2800 - d);
    }
    gs_joypad();
    gs_reg(0x8F00);
    return UPLOAD_FRAME;
}

// The line handler: plane A's vertical scroll from the table, which stretches the picture.
void hint_intro(pel_vdp *v, int line, void *) {
    u16 s;
    if (line == 0) {
        if (s_ia_fields++ == 0) return;
        s = u16(rd16(IA_SCROLL_0));
    } else {
        s = u16(rd16(IA_SCROLL + 2 * u32(line)));
    }
    pel_vdp_vsram_write(v, 0, &s, 1);
}

// A 64 x 32 map of ten rows of patterns from `first` on, column by column, to VRAM.
void plane_map(u32 first, u32 vram) {
    gs_clear(IA_MAP, 64 * 32 * 2);
    for (u32 r = 0; r < 10; r++)
        for (u32 k = 0; k < 32; k++) wr16(IA_MAP + 2 * (64 * (2 + r) + k), first + r + 10 * k);
    gs_vsync();
    gs_dma(0x800, IA_MAP, vram);
}

void unpack(u32 table, u32 step, u32 select) {
    const u32 at = table + pel_r32(table + step);
    gs_run(gs_rnc2(at, IA_BUF + select, PICTURE, 1) + UNPACK_EXTRA);
}

void setup(void) {
    gs_clear_vars();
    gs_reset_screen();
    gs_vram_clear(0x0000, 0x1000);
    gs_vram_clear(0x6800, 0x2800);
    gs_run(442000.0);
    gs_reg(0x8238);
    gs_reg(0x8406);
    gs_sprites_init();
    gs_clear(0xFF0B6C, 0x100);
    plane_map(0x4200, 0xE000); // shows the patterns at VRAM 0x4000
    plane_map(0x4340, 0xC000); // shows those at VRAM 0x6800
    pel_ram_w32(&g_pel_cutscene->ram, IA_NEXT, 4);
    pel_ram_w32(&g_pel_cutscene->ram, IA_END, pel_r32(TABLE_1));
    unpack(TABLE_1, 0, 0);
    gs_reg(0x8F04);
    gs_vsync();
    gs_dma(HALF_WORDS, 0xFF0F6C, 0x4000);
    gs_vsync();
    gs_dma(HALF_WORDS, 0xFF236C, 0x4002);
    gs_reg(0x8F02);
    // Two horizontal scroll tables: 0x1000 shifts every odd line by a dot, 0x1800 every even.
    for (u32 a = 0xFF0F6C; a < 0xFF137C; a += 8) {
        wr16(a, 0);
        wr16(a + 2, 0);
        wr16(a + 4, 1);
        wr16(a + 6, 1);
    }
    gs_vsync();
    gs_dma(0x1C0, 0xFF0F6C, 0x1000);
    gs_dma(0x1C0, 0xFF0F70, 0x1800);
    wr16(0xFF0BEC, 0x0A10);
    for (u32 k = 0; k < 75; k++) {
        const u32 at = 0xFF0BEE + 10 * k;
        static const u32 k_base[5] = {0x1009, 0x1008, 0x1008, 0x1007, 0x1007};
        for (u32 j = 0; j < 5; j++) wr16(at + 2 * j, k_base[j] - 3 * k);
    }
    static const u16 regs[6] = {0x8C00, 0x857C, 0x8230, 0x8400, 0x8B03, 0x8D04};
    for (u16 w : regs) gs_reg(w);
    gs_vram_l(0xFC00, 0);
    static const u16 sprite0[4] = {0x0010, 0x0000, 0x0000, 0x0010}; // Y 16, end of list, X 16
    for (u32 i = 0; i < 4; i++) wr16(GS_SPRITES + 2 * i, sprite0[i]);
    gs_dma(0x140, GS_SPRITES, 0xF800);
    gs_pal_load(2, PAL_1);
    wr16(IA_SELECT, 0);
    wr16(IA_SEQ, 0);
    wr16(IA_UPLOAD, 0);
    gs_pal_copy();
    gs_vsync();
    gs_reg(0x8A00); // a line interrupt every line
    gs_reg(0x8014);
    s_ia_fields = 0;
    g_pel_cutscene->hint = hint_intro;
    g_pel_cutscene->cycles_left -= 24540.0; // spent without a frame change, even below 0
    gs_run(PEL_SEQ_WAIT_SPENT);
    gs_pal_dma();
    g_pel_cutscene->vint = vint_intro;
}

// The loop: each picture unpacks while the handler shows the one before; Start ends it.
void play(void) {
    for (;;) {
        const u32 table = rd16(IA_SEQ) == 0 ? TABLE_1 : TABLE_2;
        const u32 select = rd16(IA_SELECT);
        u32 i = rd32(IA_NEXT);
        unpack(table, i, select);
        while (rd16(IA_UPLOAD) != 0) gs_vsync();
        wr16(IA_UPLOAD, 1);
        i += 4;
        if (i < rd32(IA_END)) {
            pel_ram_w32(&g_pel_cutscene->ram, IA_NEXT, i);
        } else if (rd16(IA_SEQ) != 0) {
            break;
        } else {
            gs_pal_load(2, PAL_2);
            gs_pal_copy();
            wr16(IA_SEQ, 1);
            pel_ram_w32(&g_pel_cutscene->ram, IA_END, pel_r32(TABLE_2));
            pel_ram_w32(&g_pel_cutscene->ram, IA_NEXT, 0);
        }
        if (!(pel_ram_r8(&g_pel_cutscene->ram, GS_PAD) & 0x80)) {
            gs_sound(0xE2);
            break;
        }
    }
}

void finish(void) {
    g_pel_cutscene->vint = nullptr;
    gs_vsync();
    gs_reg(0x8004); // line interrupts off
    g_pel_cutscene->hint = nullptr;
    gs_reg(0x8F02);
    for (u32 i = 0; i < 64; i++) wr16(GS_PAL_CURRENT + 2 * i, 0x0FFF);
    gs_reg(0x8C81);
    gs_run(PEL_SEQ_WAIT_SPENT);
    gs_pal_dma(); // colour RAM white
    gs_vsync();
}

} // namespace

int pel_seq_intro_movie(void) {
    if (!gs_begin(s_wait)) return 0;
    v3d_log("pelmora cutscene: the intro animation");
    setup();
    play();
    finish();
    gs_end();
    pel_title_white(); // the older title that follows opens from white
    return 1;
}

void pel_intro_set_wait_for_test(void (*wait)(void)) {
    s_wait = wait ? wait : platform_vsync;
}
