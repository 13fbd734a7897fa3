// The screens' primitives: the whole-screen colour fade through colour offset A, the three
// full-screen picture slots of sprite VRAM, the 8 x 16 font and its text sprites, and the
// default palette upload.
#include "game/runtime/runtime.h"
#include "game/records/program_records.h"

#include "game/records/clists.h"
#include "game/records/gvars.h"
#include "game/records/xlat_addrs.h"
#include "video/bge.h"
#include "host/mem.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "video/spe.h"

namespace {

// Colour offset registers of the background chip.
constexpr u32 BGE_COLOR_OFFSET_ENABLE = 0x05F80110u;
constexpr u32 BGE_COLOR_OFFSET_SELECT = 0x05F80112u;

// Picture slots: 320 x 224 dots of 15-bit colour each.
constexpr u32 PIC_BYTES = 0x23000u;
struct pic_slot {
    s32 dest_from_image_base; // load destination: vram_image_base + this
    u16 texture;              // SPE texture address (sprite VRAM offset / 8)
    u32 buffer;               // where the file is read first
};
constexpr pic_slot k_slots[3] = {
    {-0x8000, 0x1000, GT_vdp_staging.addr},
    {0x1B000, 0x5600, GT_vdp_staging.addr},
    {0x3E000, 0x9C00, 0x060B1DE0u},
};

// Texts of the program.
constexpr u32 STR_PICTURES = 0x07000010u;  // "PICTURES"
constexpr u32 STR_DEC = 0x07000000u;       // "%d    "
constexpr u32 STR_HEX = 0x07000008u;       // "%X    "
constexpr u32 STR_DATA = 0x0700001Cu;      // "DATA"
constexpr u32 STR_PALETTE = 0x07000024u;   // "PALETTE.BIN"
constexpr u32 STR_FONT_FILE = 0x0602E0DCu; // "FONT16X8.BIN"
constexpr u32 STR_FONTS = 0x0602E0ECu;     // "FONTS"

constexpr u32 FONT_BUFFER = 0x002E0000u;
constexpr u32 FONT_BYTES = 0x1D00u; // 58 glyphs of 128 bytes
constexpr u32 FONT_FROM_IMAGE_BASE = 0x6E300u;
constexpr u32 PALETTE_BUFFER = 0x002E0000u;
constexpr u32 PAL_COLOURS = 2048;
constexpr u32 PAL_BLOCK = 256;
constexpr u32 CRAM_GAME = 0x25F00000u;

// ADDR_G_Sys_WaitFrame: called by its address here

constexpr u32 TEXT_STACK = 68; // the text buffer of the number printers
constexpr u16 TEXT_COLOUR = 0x4100;

// One channel of the fade: towards the target by speed, or onto it when within speed. The
// sums wrap as the console's 32-bit arithmetic does.
s32 fade_channel(s32 cur, s32 target, s32 speed) {
    s32 lo = static_cast<s32>(static_cast<u32>(target) - static_cast<u32>(speed));
    s32 hi = static_cast<s32>(static_cast<u32>(target) + static_cast<u32>(speed));
    if (cur < lo) return static_cast<s32>(static_cast<u32>(cur) + static_cast<u32>(speed));
    if (cur > hi) return static_cast<s32>(static_cast<u32>(cur) - static_cast<u32>(speed));
    return target;
}

void fade_set(s32 r, s32 g, s32 b, s32 speed) {
    const s32 t[3] = {r, g, b};
    for (u32 c = 0; c < 3; c++) {
        mem_w32(GT_color_fade.addr + COLOR_FADE_TARGET + 4 * c, static_cast<u32>(t[c]));
        mem_w32(GT_color_fade.addr + COLOR_FADE_SPEED + 4 * c, static_cast<u32>(speed));
    }
}

void pic_load(const pic_slot &s, u32 name) {
    G_Cd_LoadFile(STR_PICTURES, name, s.buffer);
    // The fixed size is copied whatever was read: a missing picture leaves the buffer's old
    // bytes in the slot, as on the console.
    u32 base = gv_rd(GV_vram_image_base);
    G_Mem_Copy(base + static_cast<u32>(s.dest_from_image_base), s.buffer, PIC_BYTES);
}

void pic_show(const pic_slot &s) {
    u32 cmd = spe_list_append();
    if (!cmd) return;
    mem_w16(cmd + SPE_OFF_CTRL, 0x0000); // normal sprite
    mem_w16(cmd + SPE_OFF_LINK, 0);
    mem_w16(cmd + SPE_OFF_PMOD, 0x08A8); // pre-clipping and end codes off, 32K colours
    mem_w16(cmd + SPE_OFF_SRCA, s.texture);
    mem_w16(cmd + SPE_OFF_SIZE, 0x28E0); // 320 dots (40 units of 8) x 224 lines
    mem_w16(cmd + SPE_OFF_XA, 0);
    mem_w16(cmd + SPE_OFF_YA, 0);
}

void print_text(u32 text, u32 x, u32 y, u16 colour) {
    u32 n = kor_strlen(text);
    for (u32 i = 0; i < n; i++) {
        u32 c = mem_r8(text + i);
        if (c != ' ') {
            u32 cmd = spe_list_append();
            if (!cmd) return;
            mem_w16(cmd + SPE_OFF_CTRL, 0x0C00);
            mem_w16(cmd + SPE_OFF_LINK, 0);
            mem_w16(cmd + SPE_OFF_PMOD, 0x08A0); // 256-colour bank mode
            mem_w16(cmd + SPE_OFF_COLR, colour);
            // Glyph c at sprite VRAM 0x7E300 + (c - 33) x 128, in units of 8 bytes.
            mem_w16(cmd + SPE_OFF_SRCA, static_cast<u16>(c * 16 - 0x5B0));
            mem_w16(cmd + SPE_OFF_SIZE, 0x0110); // 8 x 16
            mem_w16(cmd + SPE_OFF_XA, static_cast<u16>(x));
            mem_w16(cmd + SPE_OFF_YA, static_cast<u16>(y));
        }
        x += 8;
    }
}

// Formats value with the program's format text in a buffer on the translated stack and
// prints it.
void print_number(u32 format, u32 value, u32 x, u32 y, u16 colour) {
    u32 buf = xlat_sp_lower(TEXT_STACK);
    kor_sprintf(buf, format, static_cast<s32>(value));
    print_text(buf, x, y, colour);
    xlat_sp_raise(TEXT_STACK);
}

u16 bank_colour(u32 bank) {
    return static_cast<u16>((bank | 0x40) << 8);
}

} // namespace

void G_Fade_ToRed(s32 speed) {
    fade_set(0, -COLOR_FADE_FULL, -COLOR_FADE_FULL, speed);
}
void G_Fade_OutToBlack(s32 speed) {
    fade_set(-COLOR_FADE_FULL, -COLOR_FADE_FULL, -COLOR_FADE_FULL, speed);
}
void G_Fade_ToWhite(s32 speed) {
    fade_set(COLOR_FADE_FULL, COLOR_FADE_FULL, COLOR_FADE_FULL, speed);
}
void G_Fade_InFromBlack(s32 speed) {
    fade_set(0, 0, 0, speed);
}

void G_Fade_Step(void) {
    for (u32 c = 0; c < 3; c++) {
        u32 at = GT_color_fade.addr + COLOR_FADE_CUR + 4 * c;
        s32 cur =
            fade_channel(mem_rs32(at), mem_rs32(GT_color_fade.addr + COLOR_FADE_TARGET + 4 * c),
                         mem_rs32(GT_color_fade.addr + COLOR_FADE_SPEED + 4 * c));
        mem_w32(at, static_cast<u32>(cur));
        mem_w16(MEM_BGE_REGS + BGE_REG_OFFSET_A + 2 * c, static_cast<u16>(cur >> 8));
    }
}

void G_ColorOffset_Init(void) {
    mem_w16(BGE_COLOR_OFFSET_ENABLE, 0x007F); // every screen, the back screen and the sprites
    mem_w16(BGE_COLOR_OFFSET_SELECT, 0);      // all through offset A
    for (u32 c = 0; c < 3; c++) mem_w16(MEM_BGE_REGS + BGE_REG_OFFSET_A + 2 * c, 0);
}

void G_Pic_Load0(u32 name) {
    pic_load(k_slots[0], name);
}
void G_Pic_Load1(u32 name) {
    pic_load(k_slots[1], name);
}
void G_Pic_Load2(u32 name) {
    pic_load(k_slots[2], name);
}
void G_Pic_Show0(void) {
    pic_show(k_slots[0]);
}
void G_Pic_Show1(void) {
    pic_show(k_slots[1]);
}
void G_Pic_Show2(void) {
    pic_show(k_slots[2]);
}

void G_Text_LoadFont(void) {
    G_Cd_LoadFile(STR_FONTS, STR_FONT_FILE, FONT_BUFFER);
    G_Mem_Copy(gv_rd(GV_vram_image_base) + FONT_FROM_IMAGE_BASE, FONT_BUFFER, FONT_BYTES);
}

void G_Text_PrintString(u32 text, u32 x, u32 y) {
    print_text(text, x, y, TEXT_COLOUR);
}
void G_Text_PrintDec(s32 value, u32 x, u32 y) {
    print_number(STR_DEC, static_cast<u32>(value), x, y, TEXT_COLOUR);
}
void G_Text_PrintHex(u32 value, u32 x, u32 y) {
    print_number(STR_HEX, value, x, y, TEXT_COLOUR);
}
void G_Text_PrintStringColor(u32 text, u32 x, u32 y, u32 bank) {
    print_text(text, x, y, bank_colour(bank));
}
void G_Text_PrintDecColor(s32 value, u32 x, u32 y, u32 bank) {
    print_number(STR_DEC, static_cast<u32>(value), x, y, bank_colour(bank));
}

void G_Pal_LoadDefault(void) {
    G_Cd_LoadFile(STR_DATA, STR_PALETTE, PALETTE_BUFFER);
    G_Pal_UploadCram(0, PALETTE_BUFFER);
}

void G_Pal_UploadCram(u32, u32 source) {
    for (u32 block = 0; block < PAL_COLOURS / PAL_BLOCK; block++) {
        for (u32 i = 0; i < PAL_BLOCK; i++) {
            u32 k = block * PAL_BLOCK + i;
            u32 r = mem_r8(source + 3 * k), g = mem_r8(source + 3 * k + 1);
            u32 b = mem_r8(source + 3 * k + 2);
            mem_w16(CRAM_GAME + 2 * k,
                    static_cast<u16>(0x8000 | (b >> 3) << 10 | (g >> 3) << 5 | (r >> 3)));
        }
        gv_wr(GV_wait_counter, 0);
        xlat_fn(ADDR_G_Sys_WaitFrame)();
    }
}
