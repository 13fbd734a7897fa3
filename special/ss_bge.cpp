// The stage's background register image, its copy to the chip and its decoding into the
// renderer's live state; the sprite chip's settings for the renderer (see ss_bge.h).
#include "special/ss_bge.h"
#include "special/ss_frames.h"
#include "special/ss_render.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"

#include "host/mem.h"
#include "video/bge.h"
#include "video/render.h"
#include "video/spe.h"

#include <cstring>

namespace {

// Carries the background chip's register image to the chip and turns the registers into the
// renderer's live state. At a vertical blank the image and two rotation tables are copied with
// ss_dma, and ss_bge_apply then decodes what lies in chip memory, not the image, so the copies
// have to come first. Within the decoding, character sizes, pattern-name modes and plane sizes are
// filled in before the plane addresses computed from them. The sprite chip's settings take a
// separate path, from its registers to render_spe_live.
constexpr u32 PIECE = 256; // what a replayed copy compares at a time
constexpr u32 SPE_TVMODE_LOW = MEM_SPE_REGS + 0x1;
constexpr u32 SPE_ERASE_COLOUR = MEM_SPE_REGS + 0x6;
constexpr u32 SPE_ERASE_UL = MEM_SPE_REGS + 0x8;
constexpr u32 SPE_ERASE_LR = MEM_SPE_REGS + 0xA;

// bits lo..hi of v.
constexpr u32 bits(u32 v, int lo, int hi) {
    // The mask is hi - lo + 1 ones. Starting from 2u makes a full 32-bit field work too: 2u << 31
    // wraps to 0, and less 1 that is all ones. bits(0x1234, 8, 13) is 0x12.
    return (v >> lo) & ((2u << (hi - lo)) - 1u);
}

// v cut to bits 0..top and sign-extended from bit top.
constexpr s32 sext(u32 v, int top) {
    // Flipping the sign bit and then subtracting it maps the upper half of the range to negatives:
    // for v = 0x3FFF and top = 13, 0x3FFF ^ 0x2000 is 0x1FFF, and less 0x2000 that is -1.
    u32 m = 1u << top;
    v &= (m << 1) - 1u;
    return static_cast<s32>((v ^ m) - m);
}

u16 reg(u32 off) {
    return mem_r16(MEM_BGE_REGS + off);
}
u32 reg32(u32 off) {
    return mem_r32(MEM_BGE_REGS + off);
}

// A 16.16 scroll long: whole part bits 16-26 (sign bit 26), fraction bits 8-15.
s32 scroll_long(u32 off) {
    return sext(reg32(off) & 0x07FFFF00u, 26);
}
// A 16.16 step long from bits 8-18; 0 is 1.0.
s32 step_long(u32 off) {
    // Masked before the test, so a long with bits set only outside 8-18 also becomes 1.0; 0x8000
    // stays 0.5.
    u32 v = reg32(off) & 0x0007FF00u;
    return v ? static_cast<s32>(v) : 0x10000;
}

// Byte offset of map number n of a screen in BGE VRAM.
s32 plane_offset(const bge_screen &s, u32 map, u32 map_off, u32 page) {
    // The map offset supplies the bits above the six-bit map number. Sizes 1 and 3 span 2 and 4
    // pages, so the number is rounded down to such a group. The product wraps at 512 KB: map 5,
    // offset 1, size 1 and 8192-byte pages give n = 69, then 68, and 0x88000 wraps to 0x8000.
    u32 n = (map & 0x3Fu) | (map_off << 6);
    if (s.plane_size == 1)
        n &= ~1u;
    else if (s.plane_size == 3)
        n &= ~3u;
    return static_cast<s32>((n * page) & 0x7FFFFu);
}

// A page covers 64 by 64 cells: 4096 names of one-cell characters or 1024 of 2x2 characters, with
// 2 bytes a name in one-word mode and 4 otherwise.
u32 page_size(u8 char2x2, u8 one_word) {
    if (one_word) return char2x2 ? 2048u : 8192u;
    return char2x2 ? 4096u : 16384u;
}

void names(bge_screen &s, u16 w) {
    s.one_word = static_cast<u8>(bits(w, 15, 15));
    s.char_mode = static_cast<u8>(bits(w, 14, 14));
    s.supplement = static_cast<u16>(bits(w, 0, 9));
}

// Rotation screens: 16 maps from eight words, plane A in the low byte of the first.
void rot_planes(bge_screen &s, u32 first_word, u32 map_off) {
    // char2x2, one_word and plane_size of s must be decoded already, since the page size and
    // plane_offset depend on them.
    u32 page = page_size(s.char2x2, s.one_word);
    for (u32 k = 0; k < 8; k++) {
        u16 w = reg(first_word + 2 * k);
        s.plane[2 * k] = plane_offset(s, bits(w, 0, 5), map_off, page);
        s.plane[2 * k + 1] = plane_offset(s, bits(w, 8, 13), map_off, page);
    }
}

} // namespace

// Outside a replay the range is copied and noted in one go; during one it is split into pieces
// that are compared first. A length of 288 makes pieces of 256 and 32 bytes.
void ss_dma(u32 dst, u32 src, u32 len) {
    if (!len) return;
    dst &= MEM_MASK;
    src &= MEM_MASK;
    if (!ss_replaying) {
        ss_copy(dst, src, len);
        memw_note_range(dst, len);
        return;
    }
    // An unchanged piece is neither saved nor stamped, so caches of it stay valid.
    for (u32 off = 0; off < len; off += PIECE) {
        u32 n = len - off < PIECE ? len - off : PIECE;
        const u8 *a = mem_rptr(dst + off, n);
        const u8 *b = mem_rptr(src + off, n);
        // If either range has no direct pointer, the comparison is skipped and the piece is copied
        // as if it differed.
        if (a && b && std::memcmp(a, b, n) == 0) continue;
        ss_copy(dst + off, src + off, n);
        memw_note_range(dst + off, n);
    }
}

void ss_bge_upload_cram(u32 src, u32 len) {
    ss_dma(MEM_CRAM | 0x20000000u, src, len);
}

void ss_bge_vblank(void) {
    ss_dma(SS_BGE_REGS_CHIP, ST_ss_bge_regs.addr, SS_BGE_REGS_SIZE);
    ss_dma(SS_ROT_A_CHIP, ST_ss_rot_a.addr, SS_ROTP_SIZE);
    // Table B lands 128 bytes after table A, the distance at which ss_bge_apply looks for the
    // second table.
    ss_dma(SS_ROT_B_CHIP, ST_ss_rot_b.addr, SS_ROTP_SIZE);
    ss_bge_apply();
}

void ss_read_rotparam(rot_params *r, u32 a) {
    // The six bits below the field are cleared after the sign extension: an X step of 0x0007FFC0
    // becomes -64, which is -1/1024 in 16.16.
    auto fix = [a](u32 off, int top) { return sext(mem_r32(a + off), top) & ~0x3F; };
    auto whole = [a](u32 off) {
        // A 14-bit whole number moves to the upper half for 16.16, so 0x3FFF gives -1.0. The shift
        // is done unsigned because the value may be negative.
        return static_cast<s32>(static_cast<u32>(sext(mem_r16(a + off), 13)) << 16);
    };
    r->xst = fix(SS_ROTP_XST, 28);
    r->yst = fix(SS_ROTP_XST + 4, 28);
    r->zst = fix(SS_ROTP_XST + 8, 28);
    r->xst_line = fix(SS_ROTP_XST_LINE, 18);
    r->yst_line = fix(SS_ROTP_XST_LINE + 4, 18);
    r->x_dot = fix(SS_ROTP_X_DOT, 18);
    r->y_dot = fix(SS_ROTP_X_DOT + 4, 18);
    s32 *m[6] = {&r->a, &r->b, &r->c, &r->d, &r->e, &r->f};
    for (u32 k = 0; k < 6; k++) *m[k] = fix(SS_ROTP_A + 4 * k, 19);
    r->px = whole(SS_ROTP_PX);
    r->py = whole(SS_ROTP_PX + 2);
    r->pz = whole(SS_ROTP_PX + 4);
    r->cx = whole(SS_ROTP_CX);
    r->cy = whole(SS_ROTP_CX + 2);
    r->cz = whole(SS_ROTP_CX + 4);
    r->mx = fix(SS_ROTP_MX, 29);
    r->my = fix(SS_ROTP_MX + 4, 29);
    // The scales use their low six bits too, so these are not cleared as in the other longs.
    r->kx = sext(mem_r32(a + SS_ROTP_KX), 23);
    r->ky = sext(mem_r32(a + SS_ROTP_KX + 4), 23);
}

void ss_bge_apply(void) {
    bge_live &L = *render_bge_live();
    bge_screen *S = L.screen;
    bge_screen &n0 = S[BGE_NBG0], &n1 = S[BGE_NBG1], &n2 = S[BGE_NBG2], &n3 = S[BGE_NBG3];
    bge_screen &r0 = S[BGE_RBG0], &r1 = S[BGE_RBG1];

    // Display mode.
    static const s32 WIDTHS[4] = {320, 352, 640, 704};
    static const s32 HEIGHTS[4] = {224, 240, 256, 256};
    u16 tvmd = reg(0x00);
    L.width = WIDTHS[bits(tvmd, 0, 1)];
    // Widening applies to a 320-dot display only; 352, 640 and 704 keep their width.
    if (L.width == 320) L.width = ss_view.width;
    L.height = HEIGHTS[bits(tvmd, 4, 5)];
    L.interlace = static_cast<u8>(bits(tvmd, 6, 7));
    u32 cram = bits(reg(0x0E), 12, 13);
    // Mode value 3 is folded to 2, so the renderer sees 0 to 2.
    L.cram_mode = static_cast<u8>(cram > 2 ? 2 : cram);

    // Screens on and colour 0 drawn.
    u16 bgon = reg(0x20);
    for (int k = 0; k < BGE_SCREENS; k++) S[k].on = static_cast<u8>(bits(bgon, k, k));
    for (int k = 0; k < 5; k++) S[k].trans_off = static_cast<u8>(bits(bgon, 8 + k, 8 + k));
    // RBG1 shares NBG0's settings here and below: colour 0 bit, character size, colour mode and
    // pattern-name word.
    r1.trans_off = static_cast<u8>(bits(bgon, 8, 8));

    // Character control.
    u16 ca = reg(0x28), cb = reg(0x2A);
    n0.char2x2 = static_cast<u8>(bits(ca, 0, 0));
    n0.bitmap = static_cast<u8>(bits(ca, 1, 1));
    n0.bitmap_size = static_cast<u8>(bits(ca, 2, 3));
    n0.colour_mode = static_cast<u8>(bits(ca, 4, 6));
    r1.char2x2 = n0.char2x2;
    r1.colour_mode = n0.colour_mode;
    n1.char2x2 = static_cast<u8>(bits(ca, 8, 8));
    n1.bitmap = static_cast<u8>(bits(ca, 9, 9));
    n1.bitmap_size = static_cast<u8>(bits(ca, 10, 11));
    n1.colour_mode = static_cast<u8>(bits(ca, 12, 13));
    n2.char2x2 = static_cast<u8>(bits(cb, 0, 0));
    n2.colour_mode = static_cast<u8>(bits(cb, 1, 1));
    n2.bitmap = 0;
    n3.char2x2 = static_cast<u8>(bits(cb, 4, 4));
    n3.colour_mode = static_cast<u8>(bits(cb, 5, 5));
    n3.bitmap = 0;
    r0.char2x2 = static_cast<u8>(bits(cb, 8, 8));
    r0.bitmap = static_cast<u8>(bits(cb, 9, 9));
    r0.bitmap_size = static_cast<u8>(bits(cb, 10, 10));
    r0.colour_mode = static_cast<u8>(bits(cb, 12, 14));

    // Pattern names.
    for (u32 k = 0; k < 5; k++) names(S[k], reg(0x30 + 2 * k));
    names(r1, reg(0x30));

    // Plane sizes, map offsets and planes.
    u16 plsz = reg(0x3A);
    for (int k = 0; k < 4; k++) S[k].plane_size = static_cast<u8>(bits(plsz, 2 * k, 2 * k + 1));
    r0.plane_size = static_cast<u8>(bits(plsz, 8, 9));
    r0.over_mode = static_cast<u8>(bits(plsz, 10, 11));
    r1.plane_size = static_cast<u8>(bits(plsz, 12, 13));
    r1.over_mode = static_cast<u8>(bits(plsz, 14, 15));
    u16 mofn = reg(0x3C), mofr = reg(0x3E);
    for (u32 k = 0; k < 4; k++) {
        bge_screen &s = S[k];
        u32 off = bits(mofn, 4 * static_cast<int>(k), 4 * static_cast<int>(k) + 2);
        u32 page = page_size(s.char2x2, s.one_word);
        u16 w0 = reg(0x40 + 4 * k), w1 = reg(0x42 + 4 * k);
        s.plane[0] = plane_offset(s, bits(w0, 0, 5), off, page);
        s.plane[1] = plane_offset(s, bits(w0, 8, 13), off, page);
        s.plane[2] = plane_offset(s, bits(w1, 0, 5), off, page);
        s.plane[3] = plane_offset(s, bits(w1, 8, 13), off, page);
        // A bitmap has no maps. It starts at the map offset times 128 KB, so offset 3 gives
        // 0x60000, which replaces the pattern-name address just computed.
        if (k < 2 && s.bitmap) s.plane[0] = static_cast<s32>(off * 0x20000u);
    }
    u32 off_a = bits(mofr, 0, 2), off_b = bits(mofr, 4, 6);
    rot_planes(r0, 0x50, off_a);
    rot_planes(r1, 0x60, off_b);
    if (r0.bitmap) r0.plane[0] = static_cast<s32>(off_a * 0x20000u);

    // Scrolls and steps of the normal screens.
    n0.scroll_x = scroll_long(0x70);
    n0.scroll_y = scroll_long(0x74);
    n0.step_x = step_long(0x78);
    n0.step_y = step_long(0x7C);
    n1.scroll_x = scroll_long(0x80);
    n1.scroll_y = scroll_long(0x84);
    n1.step_x = step_long(0x88);
    n1.step_y = step_long(0x8C);
    for (u32 k = 0; k < 2; k++) {
        bge_screen &s = S[BGE_NBG2 + k];
        // NBG2 and NBG3 scroll by whole dots, 0 to 2047 without a sign, and have no zoom, so the
        // fraction is 0 and the step stays 1.0.
        s.scroll_x = static_cast<s32>(bits(reg(0x90 + 4 * k), 0, 10) << 16);
        s.scroll_y = static_cast<s32>(bits(reg(0x92 + 4 * k), 0, 10) << 16);
        s.step_x = 0x10000;
        s.step_y = 0x10000;
    }

    // Back screen.
    u16 bka = reg(0xAC);
    L.back_per_line = static_cast<u8>(bits(bka, 15, 15));
    // The registers hold a 19-bit word address, and doubling makes it a byte offset: high part 1
    // and low word 0x0010 give 0x20020.
    L.back_addr = static_cast<s32>(((((bka & 7u) << 16) | reg(0xAE)) * 2u) & 0x7FFFEu);

    // Rotation parameters.
    r0.param_b = bits(reg(0xB0), 0, 1) == 1 ? 1u : 0u;
    r1.param_b = 1;
    // Another word address, with bit 0 dropped: high part 2 and low word 0xFF90 give 0x5FF20, the
    // low 20 bits of SS_ROT_A_CHIP.
    u32 table = ((((reg(0xBC) & 7u) << 16) | (reg(0xBE) & 0xFFFEu)) * 2u);
    ss_read_rotparam(&L.rot[0], MEM_BGE_VRAM + table);
    ss_read_rotparam(&L.rot[1], MEM_BGE_VRAM + table + 128);

    // Sprites, shadows, colour-RAM offsets, colour calculation.
    u16 spctl = reg(0xE0);
    L.sprite_type = static_cast<u8>(bits(spctl, 0, 3));
    L.sprite_window = static_cast<u8>(bits(spctl, 4, 4));
    L.sprite_rgb = static_cast<u8>(bits(spctl, 5, 5));
    L.sprite_cc_num = static_cast<u8>(bits(spctl, 8, 10));
    L.sprite_cc_cond = static_cast<u8>(bits(spctl, 12, 13));
    L.shadow_enable = static_cast<u8>(bits(reg(0xE2), 0, 5));
    u16 cra = reg(0xE4), crb = reg(0xE6);
    for (int k = 0; k < 4; k++) L.cram_offset[k] = static_cast<u8>(bits(cra, 4 * k, 4 * k + 2));
    L.cram_offset[4] = static_cast<u8>(bits(crb, 0, 2));
    L.cram_offset[5] = static_cast<u8>(bits(crb, 4, 6));
    u16 ccctl = reg(0xEC);
    L.cc_enable = static_cast<u8>(bits(ccctl, 0, 6));
    L.cc_add_mode = static_cast<u8>(bits(ccctl, 8, 8));
    L.cc_ratio_mode = static_cast<u8>(bits(ccctl, 9, 9));
    u16 sfccmd = reg(0xEE);
    for (int k = 0; k < 5; k++) L.special_cc[k] = static_cast<u8>(bits(sfccmd, 2 * k, 2 * k + 1));

    // Priorities and ratios.
    for (u32 k = 0; k < 4; k++) {
        u16 p = reg(0xF0 + 2 * k), r = reg(0x100 + 2 * k);
        L.sprite_prio[2 * k] = static_cast<u8>(bits(p, 0, 2));
        L.sprite_prio[2 * k + 1] = static_cast<u8>(bits(p, 8, 10));
        L.sprite_ratio[2 * k] = static_cast<u8>(bits(r, 0, 4));
        L.sprite_ratio[2 * k + 1] = static_cast<u8>(bits(r, 8, 12));
    }
    for (u32 k = 0; k < 2; k++) {
        u16 p = reg(0xF8 + 2 * k), r = reg(0x108 + 2 * k);
        L.screen_prio[2 * k] = static_cast<u8>(bits(p, 0, 2));
        L.screen_prio[2 * k + 1] = static_cast<u8>(bits(p, 8, 10));
        L.screen_ratio[2 * k] = static_cast<u8>(bits(r, 0, 4));
        L.screen_ratio[2 * k + 1] = static_cast<u8>(bits(r, 8, 12));
    }
    L.screen_prio[4] = static_cast<u8>(bits(reg(0xFC), 0, 2));
    L.screen_ratio[4] = static_cast<u8>(bits(reg(0x10C), 0, 4));
    L.line_ratio = static_cast<u8>(bits(reg(0x10E), 0, 4));
    L.back_ratio = static_cast<u8>(bits(reg(0x10E), 8, 12));

    // Colour offsets.
    L.offset_enable = static_cast<u8>(bits(reg(0x110), 0, 6));
    L.offset_select = static_cast<u8>(bits(reg(0x112), 0, 6));
    for (u32 c = 0; c < 3; c++) {
        // The nine bits are passed on raw, 0 to 511, without sign extension here.
        L.offset_a[c] = static_cast<s16>(bits(reg(0x114 + 2 * c), 0, 8));
        L.offset_b[c] = static_cast<s16>(bits(reg(0x11A + 2 * c), 0, 8));
    }

    // Has to follow the decoding of the screen-on bits, which it overrides while the display bit
    // is clear. The rest of the state stays decoded.
    if (!(tvmd & 0x8000u))
        for (int k = 0; k < BGE_SCREENS; k++) S[k].on = 0;

    // The rotation screens start m dots further left in the wide view.
    u32 m = static_cast<u32>(ss_view.margin);
    // Both sets were read afresh above, so the shift does not build up from call to call. With a
    // margin of 16 and a step of 1.0 a dot, a start of 0 becomes -16.0.
    if (m)
        for (rot_params &r : L.rot) {
            r.xst = static_cast<s32>(static_cast<u32>(r.xst) - m * static_cast<u32>(r.x_dot));
            r.yst = static_cast<s32>(static_cast<u32>(r.yst) - m * static_cast<u32>(r.y_dot));
        }
}

void ss_spe_set_tv(int lines) {
    spe_display &d = *render_spe_live();
    u8 tv = mem_r8(SPE_TVMODE_LOW);
    d.tv_mode = static_cast<u8>(tv & 7);
    d.fb8 = static_cast<u8>(tv & 1);
    // The size leaves out the wide view's margin; ss_spe_change_frame adds it to the erase window
    // instead.
    d.width = 320;
    d.height = lines ? 240 : 224;
    d.change_mode = 2;
    d.erase_at_change = 1;
    d.interval = 2;
}

void ss_spe_change_frame(int erase) {
    spe_display &d = *render_spe_live();
    d.erase_color = mem_r16(SPE_ERASE_COLOUR);
    u16 ul = mem_r16(SPE_ERASE_UL), lr = mem_r16(SPE_ERASE_LR);
    d.erase_x1 = static_cast<s32>(bits(ul, 9, 14) * 8);
    d.erase_y1 = static_cast<s32>(bits(ul, 0, 8));
    u32 x2 = bits(lr, 9, 15);
    // The right edge counts in units of 8 dots and is exclusive: 40 gives 40 * 8 - 1 = 319, and 0
    // gives 319 as well. Both side margins are added here, since the left edge stays as the
    // register has it.
    d.erase_x2 = (x2 ? static_cast<s32>(x2 * 8) - 1 : 319) + 2 * ss_view.margin;
    u32 y2 = bits(lr, 0, 8);
    d.erase_y2 = y2 ? static_cast<s32>(y2) : 223;
    d.change_mode = 2;
    // Comes last, so the requested change finds the new window and colour in the live state.
    render_spe_request_change(erase);
}
