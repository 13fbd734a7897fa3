// The older console's video chip state: reset, register, memory and colour writes, colours.
#include "pelmora/pel_vdp_local.h"

#include <cstring>

namespace {

// Registers 0 to 16 after a reset: display off, 320 wide, planes at 0xE000, sprites at 0,
// scroll table at 0xFC00, planes 64 x 32 cells.
const u8 k_reset_regs[17] = {0x04, 0x04, 0x38, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00,
                             0x00, 0xFF, 0x07, 0x81, 0x3F, 0x00, 0x02, 0x01};

} // namespace

void pel_vdp_reset(pel_vdp *v) {
    // The change count outlives the clear and moves on by one, so a picture kept under the earlier
    // count no longer matches.
    const u32 before = v->changes;
    std::memset(v, 0, sizeof *v);
    std::memcpy(v->regs, k_reset_regs, sizeof k_reset_regs);
    v->changes = before + 1u;
}

// The register number is in bits 8-12 and the value in the low byte: 0x8C81 puts 0x81 in register
// 12.
void pel_vdp_set_reg(pel_vdp *v, u16 word) {
    const int reg = (word >> 8) & 0x1F;
    const u8 value = u8(word);
    if (reg >= PEL_VDP_REGS || v->regs[reg] == value) return;
    v->regs[reg] = value;
    v->changes++;
}

int pel_vdp_width(const pel_vdp *v) {
    return (v->regs[12] & 0x81) ? 320 : 256;
}

void pel_vdp_vram_write(pel_vdp *v, u32 address, const u8 *bytes, u32 length) {
    u32 at = address & 0xFFFFu;
    int differed = 0;
    while (length) {
        // A write past the end goes on at address 0: 32 bytes at 0xFFF0 become 16 there and 16 at
        // 0.
        const u32 n = length < 0x10000u - at ? length : 0x10000u - at;
        if (!differed && std::memcmp(v->vram + at, bytes, n) != 0) differed = 1;
        std::memmove(v->vram + at, bytes, n);
        bytes += n;
        length -= n;
        at = 0;
    }
    // Rewriting equal bytes leaves the count alone, so the title can send its sprite table every
    // picture and still reuse the kept one.
    if (differed) v->changes++;
}

void pel_vdp_cram_write(pel_vdp *v, int first, const u16 *colours, int count) {
    int differed = 0;
    for (int i = 0; i < count; i++) {
        // Indices wrap at 64, in unsigned arithmetic so that a negative first works too: -1 is
        // colour 63.
        const int at = int((unsigned(first) + unsigned(i)) & 63u);
        const u16 c = colours[i] & 0x0EEE;
        if (v->cram[at] != c) differed = 1;
        v->cram[at] = c;
    }
    if (differed) v->changes++;
}

void pel_vdp_vsram_write(pel_vdp *v, int first, const u16 *values, int count) {
    int differed = 0;
    for (int i = 0; i < count; i++) {
        const long at = long(first) + i;
        // Unlike colours, entries outside the table are dropped, not wrapped.
        if (at < 0 || at >= PEL_VDP_VSRAM) continue;
        const u16 s = values[i] & 0x07FF;
        if (v->vsram[at] != s) differed = 1;
        v->vsram[at] = s;
    }
    if (differed) v->changes++;
}

u32 pel_vdp_rgb(u16 colour) {
    const u32 r = (colour >> 1) & 7, g = (colour >> 5) & 7, b = (colour >> 9) & 7;
    // Multiplying before dividing keeps the precision: level 3 gives 765 / 7 = 109, level 7
    // exactly 255.
    return 0xFF000000u | (r * 255 / 7) << 16 | (g * 255 / 7) << 8 | (b * 255 / 7);
}
