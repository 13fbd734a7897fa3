// The cutscenes' palettes in the work RAM and their fades in the cartridge program's way: 16
// steps, one a frame, the blue channels in the first half and green and red in the second, the
// in-between colours taken from the cartridge's fade tables; white fades on inverted colours.
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_seq_local.h"

namespace {

constexpr u32 FADE_TABLES = 0x262FF4; // 0x700 bytes per level
constexpr u32 LEVEL_STEP = 0x700;
constexpr u32 LEVEL_LAST = 0x6900;
constexpr u32 HALF = 0x3800;      // the green-and-red half starts here
constexpr u32 HALF_LAST = 0x3100; // the last level of a half: the targets exactly
constexpr u32 WHITE = 0x0EEE;
constexpr double WHITE_SPENT = 3014.0; // a white fade's step spends this, not a frame wait's

u32 rd(u32 at) {
    return pel_ram_r16(&g_pel_cutscene->ram, at);
}
void wr(u32 at, u32 v) {
    pel_ram_w16(&g_pel_cutscene->ram, at, v);
}

void invert_targets(void) {
    for (u32 i = 0; i < 64; i++) wr(GS_PAL_TARGET + 2 * i, WHITE - rd(GS_PAL_TARGET + 2 * i));
}

void fade(int up) {
    for (u32 k = 0; k <= LEVEL_LAST / LEVEL_STEP; k++) {
        gs_pal_level(up ? k * LEVEL_STEP : LEVEL_LAST - k * LEVEL_STEP);
        gs_frame_wait();
        gs_pal_dma();
    }
}

void fade_white(int up) {
    invert_targets();
    for (u32 k = 0; k <= LEVEL_LAST / LEVEL_STEP; k++) {
        gs_pal_level(up ? k * LEVEL_STEP : LEVEL_LAST - k * LEVEL_STEP);
        gs_vsync();
        for (u32 i = 0; i < 64; i++) wr(GS_PAL_SHOWN + 2 * i, WHITE - rd(GS_PAL_CURRENT + 2 * i));
        gs_run(WHITE_SPENT);
        gs_cram_dma(64, GS_PAL_SHOWN, 0);
    }
    invert_targets();
}

} // namespace

void gs_pal_load(int line, u32 offset) {
    gs_from_rom(GS_PAL_TARGET + 32 * u32(line), offset, 32);
}

void gs_pal_copy(void) {
    for (u32 i = 0; i < 64; i++) wr(GS_PAL_CURRENT + 2 * i, rd(GS_PAL_TARGET + 2 * i));
}

void gs_pal_dma(void) {
    gs_cram_dma(64, GS_PAL_CURRENT, 0);
}

void gs_pal_blackout(void) {
    gs_clear(GS_PAL_CURRENT, 128);
    gs_frame_wait();
    gs_reg(0x8C81);
    gs_pal_dma();
}

void gs_pal_level(u32 level) {
    const int green = level >= HALF;
    const u32 l = green ? level - HALF : level;
    const u32 take = green ? 0x00FF : 0x0F00; // the half's channels
    const u32 keep = green ? 0x0F00 : 0x00FF;
    for (u32 i = 0; i < 64; i++) {
        const u32 t = rd(GS_PAL_TARGET + 2 * i);
        u32 v = rd(GS_PAL_CURRENT + 2 * i);
        if (l == 0) {
            v = green ? v & 0x0F00 : 0;
        } else if (l == HALF_LAST) {
            v = (t & take) | (v & keep);
        } else {
            const u32 index = t <= 0x7EF ? t : t - 0x7F0;
            v = (pel_r16(FADE_TABLES + l + index) & take) | (v & keep);
        }
        wr(GS_PAL_CURRENT + 2 * i, v);
    }
}

void gs_pal_fade_in(void) {
    fade(1);
}

void gs_pal_fade_out(void) {
    fade(0);
}

void gs_pal_fade_to_white(void) {
    fade_white(0);
}

void gs_pal_fade_from_white(void) {
    fade_white(1);
}
