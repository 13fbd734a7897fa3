// The older console's 64-colour palette that the game logic still carries: line loads, the
// commit of the target palette, and the fades through a fade level and the fade table. On this
// console the colours come from colour RAM; the transfers of this palette do nothing.
#include "game/runtime/runtime.h"

#include "game/records/program_records.h"
#include "game/records/gvars.h"
#include "host/regs.h"

namespace {

// Register cells of the fade step.
constexpr u32 LEVEL_WORD = 0x060A807Eu; // fade level L (signed)
constexpr u32 COUNT_WORD = 0x060A807Au; // colours - 1
constexpr u32 SOURCE_CELL = 0x060A809Cu;
constexpr u32 DEST_CELL = 0x060A8088u;
constexpr u32 IN_MASK_WORD = 0x060A80BAu;
constexpr u32 KEEP_MASK_WORD = 0x060A80A6u;

constexpr u32 LINE_COLOURS = 16;
constexpr u32 LINE_BYTES = 2 * LINE_COLOURS;

// A colour word 0x0BGR: blue fades in first (the lower range of levels), then green and red.
constexpr u16 BLUE = 0x0F00, GREEN_RED = 0x00FF;
constexpr s32 UPPER_RANGE = 0x3800;
constexpr s32 RANGE_TOP = 0x3100;
constexpr u16 TABLE_WRAP = 0x07F0;

constexpr s32 FADE_STEPS = 16;
constexpr s32 FADE_LEVEL_STEP = 0x700;
constexpr s32 FADE_LEVEL_FULL = 0x6900;

void load_line(u32 line) {
    const u32 src = reg_l(SOURCE_CELL);
    mem_copy(PALETTE_TARGET + line * LINE_BYTES, src, LINE_BYTES);
    reg_set_l(SOURCE_CELL, src + LINE_BYTES);
}

// One fade step at level lv over n colours from the source and destination cells with the
// masks in the mask cells; lower: lv = 0 clears the colour (else keeps the blue).
void fade_step(s32 lv, u32 n, bool lower) {
    const u16 in = mem_r16(IN_MASK_WORD), keep = mem_r16(KEEP_MASK_WORD);
    u32 src = reg_l(SOURCE_CELL), dst = reg_l(DEST_CELL);
    for (u32 i = 0; i < n; i++, src += 2, dst += 2) {
        const u16 d = mem_r16(dst);
        const u16 col = mem_r16(src);
        u16 v;
        if (lv == 0)
            v = lower ? 0 : static_cast<u16>(d & BLUE);
        else if (lv == RANGE_TOP)
            v = static_cast<u16>((d & keep) | (col & in));
        else {
            const u32 idx = col >= TABLE_WRAP ? col - TABLE_WRAP : col;
            const u16 t = mem_r16(GT_pal_fade_table.addr + static_cast<u32>(lv) + idx);
            v = static_cast<u16>((d & keep) | (t & in));
        }
        mem_w16(dst, v);
    }
    reg_set_l(SOURCE_CELL, src);
    reg_set_l(DEST_CELL, dst);
}

void wait_vblank_done(void) {
    gv_wr(GV_vblank_done, 0);
    while (gv_rd(GV_vblank_done) == 0) G_Sys_WaitFrame();
}

void fade(s32 level, s32 step, void (*transfer)(void)) {
    for (s32 k = 0; k < FADE_STEPS; k++, level += step) {
        mem_w16(LEVEL_WORD, static_cast<u16>(level));
        G_Pal_ApplyFadeLevel();
        wait_vblank_done();
        transfer();
    }
}

} // namespace

void G_PalLoad_Line0(void) {
    load_line(0);
}
void G_PalLoad_Line1(void) {
    load_line(1);
}
void G_PalLoad_Line2(void) {
    load_line(2);
}
void G_PalLoad_Line3(void) {
    load_line(3);
}

void G_Pal_Commit(void) {
    mem_copy(PALETTE_SHOWN, PALETTE_TARGET, PALETTE_BYTES);
}

void G_Pal_ApplyFadeLevel(void) {
    mem_w16(COUNT_WORD, PALETTE_COLOURS - 1);
    reg_set_l(SOURCE_CELL, PALETTE_TARGET);
    reg_set_l(DEST_CELL, PALETTE_SHOWN);
    G_Pal_ApplyFadeLevel_Buf();
}

void G_Pal_ApplyFadeLevel_Buf(void) {
    s32 lv = mem_rs16(LEVEL_WORD);
    const bool lower = lv < UPPER_RANGE;
    if (lower) {
        mem_w16(IN_MASK_WORD, BLUE);
        mem_w16(KEEP_MASK_WORD, GREEN_RED);
    } else {
        mem_w16(IN_MASK_WORD, GREEN_RED);
        mem_w16(KEEP_MASK_WORD, BLUE);
        lv -= UPPER_RANGE;
        mem_w16(LEVEL_WORD, static_cast<u16>(lv));
    }
    fade_step(lv, mem_r16(COUNT_WORD) + 1u, lower);
}

void G_Pal_ApplyFadeLevel_NoSplit(void) {
    // Level 0 keeps the blue only when green and red are the bits taken in.
    fade_step(mem_rs16(LEVEL_WORD), PALETTE_COLOURS, mem_r16(IN_MASK_WORD) != GREEN_RED);
}

void G_PalFadeIn(void) {
    fade(0, FADE_LEVEL_STEP, G_PalDMA_Full);
}
void G_PalFadeIn_Partial(void) {
    fade(0, FADE_LEVEL_STEP, G_PalDMA_Partial);
}
void G_PalFadeOut(void) {
    fade(FADE_LEVEL_FULL, -FADE_LEVEL_STEP, G_PalDMA_Full);
}

void G_PalDMA_Full(void) {}
void G_PalDMA_Partial(void) {}
void G_PalDMA_Line3Part(void) {}
void G_PalFadeToWhite(void) {}
void G_PalFadeFromWhite(void) {}
void G_Pal_BlackOut(void) {}
