// The sprite library calls: the SPE's TV mode and erase settings in g_rspe, and the accessors
// through which the special stage reaches the live display states.
#include "video/render_local.h"

#include "host/mem.h"

// Leaves g_rklib.double_interlace alone, so SPR_Initial clears that itself.
void r_spe_display_reset(u16 erase_colour) {
    spe_display &p = g_rspe;
    p.change_mode = 0;
    p.erase_at_change = 1;
    p.tv_mode = 0;
    p.width = 320;
    p.height = 224;
    p.fb8 = 0;
    p.interlace = 0;
    p.erase_color = erase_colour;
    p.erase_x1 = 0;
    p.erase_y1 = 0;
    p.erase_x2 = 319;
    p.erase_y2 = 223;
}

void SPR_Initial(u32 variable) {
    r_spe_display_reset(0x8000);
    g_rklib.double_interlace = 0;
    mem_w32(variable, 0x25C00000u); // the start of SPE VRAM as the game addresses it
    // An end code in the first command makes the list start out empty.
    mem_w16(MEM_SPE_VRAM, SPE_CTRL_END);
}

void SPR_SetTvMode(u32 mode, u32 resolution, u32 interlace) {
    static const s16 k_size[8][2] = {{320, 224}, {320, 240}, {352, 224}, {352, 240},
                                     {640, 224}, {640, 240}, {704, 224}, {704, 240}};
    const u32 m = mode & 0xFFFF, r = resolution & 0xFFFF, il = interlace & 0xFFFF;
    spe_display &p = g_rspe;
    p.tv_mode = static_cast<u8>(m & 7);
    // An index above 7 falls back to 320 x 224 instead of reading past the table.
    p.width = r < 8 ? k_size[r][0] : 320;
    p.height = r < 8 ? k_size[r][1] : 224;
    // Only 1 doubles the height (224 becomes 448); other nonzero values still set both interlace
    // fields.
    if (il == 1) p.height *= 2;
    // True for modes 1 and 3 only, as the mask drops bit 1.
    p.fb8 = (m & 0xFFFD) == 1;
    p.interlace = il != 0;
    g_rklib.double_interlace = il ? 8 : 0;
}

// Reads fb8 and double_interlace, so the TV mode has to be set first.
void SPR_SetEraseData(u32 colour, u32 x1, u32 y1, u32 x2, u32 y2) {
    spe_display &p = g_rspe;
    p.erase_color = static_cast<u16>(colour);
    const u32 u = p.fb8 ? 16 : 8, s = p.fb8 ? 4 : 3;
    p.erase_x1 = static_cast<s32>(u * ((x1 & 0xFFFF) >> s));
    // The right edge is cut to whole units, then made inclusive: in 8-dot units 319 stays 319, but
    // 318 gives 311.
    p.erase_x2 = static_cast<s32>(u * (((x2 + 1) & 0xFFFF) >> s)) - 1;
    if (g_rklib.double_interlace) {
        y1 = (y1 & 0xFFFF) >> 1;
        y2 = (y2 & 0xFFFF) >> 1;
    }
    p.erase_y1 = static_cast<s32>(y1 & 0x1FF);
    p.erase_y2 = static_cast<s32>(y2 & 0x1FF);
}

void SPR_SetEosMode(void) {}

// Hands out the live state itself, so writes through the pointer change it directly.
bge_live *render_bge_live(void) {
    return &g_rlive;
}

spe_display *render_spe_live(void) {
    return &g_rspe;
}
