// The special stage's background loaders (see ss_bg.h).
#include "special/ss_bg.h"
#include "special/ss_store.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

#include "game/records/program_records.h"
#include "host/mem.h"

namespace {

// The screen file, by offset.
constexpr u32 scr(u32 off) {
    return ST_ss_screen_file.addr + off;
}
// A register of the image by its chip offset.
constexpr u32 reg(u32 r) {
    return ST_ss_bge_regs.addr + r;
}
// The colour table from byte 0x400 on.
constexpr u32 cram(u32 off) {
    return ST_ss_colour_table.addr + off;
}

constexpr u32 CHAR0 = 0x25E20000u; // character data

constexpr u32 REG_DISPLAY = 0x20;     // screen-display enable
constexpr u32 REG_CHAR_CTRL = 0x29;   // low byte of the character-control word
constexpr u32 REG_MAPS_A = 0x50;      // rotation set A's eight plane-map words
constexpr u32 REG_MAPS_B = 0x60;      // set B's
constexpr u32 REG_COLOUR_CALC = 0xEC; // colour-calculation control, two words
constexpr u8 CHAR_CTRL_STAGE4 = 0x11;
constexpr u32 RECT_ROW_BYTES = 64;

void copy(u32 src, u32 dst, u32 n) {
    ss_Mem_Copy16(&src, &dst, n);
}
void copy_add(u32 src, u32 dst, u32 n, u32 add) {
    for (u32 i = 0; i < n; i++) ss_w16(dst + 2 * i, static_cast<u16>(mem_r16(src + 2 * i) + add));
}
void fill(u32 dst, u32 n, u16 value) {
    ss_Mem_Fill16(&dst, value, n);
}

// The register words of rotation set A that stages 4 to 6 share.
void maps_a(void) {
    copy(ST_ss_bg_maps_a.addr, reg(REG_MAPS_A), ST_ss_bg_maps_a.count);
}

// The map, characters and colours at the head of the files of stages 4 to 6.
void head_4_to_6(u32 map_src, u32 chars, u32 colours) {
    copy_add(map_src, BGE_VRAM_ALIAS, 4096, 0x2000);
    copy(scr(0x2008), CHAR0, chars);
    copy(colours, cram(0x400), 256);
}

} // namespace

void ss_Bg_CopyMapRect(u32 src, u32 dst, u32 w, u32 rows, u32 add) {
    if (w == 0) return;
    for (u32 r = 0; r < rows; r++) {
        copy_add(src, dst, w, add);
        src += 2 * w;
        dst += RECT_ROW_BYTES;
    }
}

void ss_Bg_LoadStage0and1(void) {
    copy_add(scr(0x0008), BGE_VRAM_ALIAS, 2048, 0x2000);
    fill(BGE_VRAM_ALIAS + 0x1000, 1024, ss_rd(SV_ss_bg01_fill_a));
    fill(BGE_VRAM_ALIAS + 0x1800, 1024, ss_rd(SV_ss_bg01_fill_b));
    copy(scr(0x1008), CHAR0, 18816);
    copy(scr(0xA308), cram(0x400), 256);
    copy(scr(0xA510), BGE_PLANE_A_MAP, 2048);
    copy(scr(0xB510), BGE_VRAM_CHARS_2, 3840);
    copy(scr(0xD310), cram(0x600), 16);
    ss_Bg_CopyMapRect(scr(0xD344), BGE_PLANE_A_MAP + 0x440, 16, 5, 0x103C);
    copy(scr(0xD3E4), BGE_VRAM_CHARS_2 + 0x1E00, 3136);
    copy(scr(0xEC64), cram(0x620), 16);
    ss_Bg_CopyMapRect(scr(0xEC88), BGE_PLANE_A_MAP + 0x5C0, 24, 5, 0x206D);
    ss_Bg_CopyMapRect(scr(0xEC88), BGE_PLANE_A_MAP + 0xDC0, 24, 5, 0x206D);
    copy(scr(0xED78), BGE_VRAM_CHARS_2 + 0x3680, 6080);
    copy(scr(0x11CF8), cram(0x640), 16);
}

void ss_Bg_LoadStage2and3(void) {
    copy_add(scr(0x0008), BGE_VRAM_ALIAS, 2048, 0x2000);
    fill(BGE_VRAM_ALIAS + 0x1000, 1024, ss_rd(SV_ss_bg23_fill_a));
    fill(BGE_VRAM_ALIAS + 0x1800, 1024, ss_rd(SV_ss_bg23_fill_b));
    copy(scr(0x1008), CHAR0, 58368);
    copy(scr(0x1D808), cram(0x400), 256);
    ss_Bg_CopyMapRect(scr(0x1DA1C), BGE_PLANE_A_MAP + 0x200, 10, 10, 0);
    copy(scr(0x1DAE4), BGE_VRAM_CHARS_2, 5568);
    copy(scr(0x20664), cram(0x600), 16);
}

void ss_Bg_LoadStage4(void) {
    head_4_to_6(scr(0x0008), 22784, scr(0xD208));
    maps_a();
    ss_w8(reg(REG_CHAR_CTRL), CHAR_CTRL_STAGE4);
    copy(SV_ss_bg4_display.addr, reg(REG_DISPLAY), 1);
    copy_add(scr(0xD420), BGE_PLANE_A_MAP, 4096, 0x3000);
    copy(scr(0xF420), BGE_VRAM_CHARS_2, 22656);
    copy(scr(0x1A520), cram(0x600), 256);
    copy(ST_ss_bg4_maps_b.addr, reg(REG_MAPS_B), ST_ss_bg4_maps_b.count);
}

void ss_Bg_LoadStage5(void) {
    head_4_to_6(ss_rd(SV_ss_bg5_map_src), 22784, scr(0xD208));
    maps_a();
    copy(SV_ss_bg5_display.addr, reg(REG_DISPLAY), 1);
    copy(ST_ss_bg5_colour_calc.addr, reg(REG_COLOUR_CALC), ST_ss_bg5_colour_calc.count);
}

void ss_Bg_LoadStage6(void) {
    head_4_to_6(scr(0x0008), 25216, scr(0xE508));
    maps_a();
    copy(SV_ss_bg6_display.addr, reg(REG_DISPLAY), 1);
    copy(ST_ss_bg6_colour_calc.addr, reg(REG_COLOUR_CALC), ST_ss_bg6_colour_calc.count);
}

// The registry's entries: each only calls its loader.
void ss_bg0_h(u32) {
    ss_Bg_LoadStage0and1();
}
void ss_bg2_h(u32) {
    ss_Bg_LoadStage2and3();
}
void ss_bg4_h(u32) {
    ss_Bg_LoadStage4();
}
void ss_bg5_h(u32) {
    ss_Bg_LoadStage5();
}
void ss_bg6_h(u32) {
    ss_Bg_LoadStage6();
}
