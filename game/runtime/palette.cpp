// The older console's 64-colour palette that the game logic still carries: line loads, the
// commit of the target palette, and the fades through a fade level and the fade table. On this
// console the colours come from colour RAM; the transfers of this palette do nothing.
#include "game/runtime/runtime.h"

#include "game/records/program_records.h"
#include "game/records/gvars.h"
#include "host/regs.h"

namespace {

// Register cells of the fade step.
// reg_w(reg_cell_b(3)): fade level L (signed)
// reg_w(reg_cell_b(2)): colours - 1
// reg_cell_b(11): source cell
// reg_cell_b(6): dest cell
// reg_w(reg_cell_b(18)): in mask
// reg_w(reg_cell_b(13)): keep mask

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
    const u32 src = reg_l(reg_cell_b(11));
    mem_copy(GT_palette_buffers.addr + line * LINE_BYTES, src, LINE_BYTES);
    reg_set_l(reg_cell_b(11), src + LINE_BYTES);
}

// One fade step at level lv over n colours from the source and destination cells with the
// masks in the mask cells; lower: lv = 0 clears the colour (else keeps the blue).
void fade_step(s32 lv, u32 n, bool lower) {
    const u16 in = reg_w(reg_cell_b(18)), keep = reg_w(reg_cell_b(13));
    u32 src = reg_l(reg_cell_b(11)), dst = reg_l(reg_cell_b(6));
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
    reg_set_l(reg_cell_b(11), src);
    reg_set_l(reg_cell_b(6), dst);
}

void wait_vblank_done(void) {
    gv_wr(GV_vblank_done, 0);
    while (gv_rd(GV_vblank_done) == 0) G_Sys_WaitFrame();
}

void fade(s32 level, s32 step, void (*transfer)(void)) {
    for (s32 k = 0; k < FADE_STEPS; k++, level += step) {
        reg_set_w(reg_cell_b(3), static_cast<u16>(level));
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
    mem_copy(PALETTE_SHOWN, GT_palette_buffers.addr, PALETTE_BYTES);
}

void G_Pal_ApplyFadeLevel(void) {
    reg_set_w(reg_cell_b(2), PALETTE_COLOURS - 1);
    reg_set_l(reg_cell_b(11), GT_palette_buffers.addr);
    reg_set_l(reg_cell_b(6), PALETTE_SHOWN);
    G_Pal_ApplyFadeLevel_Buf();
}

void G_Pal_ApplyFadeLevel_Buf(void) {
    s32 lv = reg_sw(reg_cell_b(3));
    const bool lower = lv < UPPER_RANGE;
    if (lower) {
        reg_set_w(reg_cell_b(18), BLUE);
        reg_set_w(reg_cell_b(13), GREEN_RED);
    } else {
        reg_set_w(reg_cell_b(18), GREEN_RED);
        reg_set_w(reg_cell_b(13), BLUE);
        lv -= UPPER_RANGE;
        reg_set_w(reg_cell_b(3), static_cast<u16>(lv));
    }
    fade_step(lv, reg_w(reg_cell_b(2)) + 1u, lower);
}

void G_Pal_ApplyFadeLevel_NoSplit(void) {
    // Level 0 keeps the blue only when green and red are the bits taken in.
    fade_step(reg_sw(reg_cell_b(3)), PALETTE_COLOURS, reg_w(reg_cell_b(18)) != GREEN_RED);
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
