// Normal-screen line and span decoding against a plain per-dot decoder of the chip's rules,
// over random VRAM, colour RAM and register states; plus the column-list reuse, the empty
// line shortcut and a screen configured through the scroll calls.
#include "host/mem.h"
#include "video/bge_local.h"
#include "video/scl.h"

#include "tests/support/corpus_scale.h"
#include "tests/video/bge_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro under AddressSanitizer while Clang answers through __has_feature. The nested
// #if keeps a preprocessor without __has_feature from having to parse the call.
#define BV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BV_ASAN 1
#endif
#endif
#ifdef BV_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// --- The reference decoder: one dot at a time, straight from the rules -------------------

struct odot {
    // prio 0 means transparent, so a value-initialised odot {} is the reference's "nothing here".
    // Its other fields are then not compared.
    u8 prio, flag, ratio;
    u32 rgb;
};

// Highest colour RAM entry a dot can reach, used as a wrap mask: 2048 entries in mode 1, 1024 in
// the other modes, including the unusual mode 3 that random_registers draws.
u32 omask() {
    return g_rlive.cram_mode == 1 ? 0x7FF : 0x3FF;
}

// Reads colour RAM directly through mem_r8 and mem_r16, not through the converted tables in
// g_bge_chip, so a mistake in those tables shows up as a difference here.
void ocram(u32 index, u32 *rgb, u8 *msb) {
    if (g_rlive.cram_mode == 2) {
        // Four bytes per entry: top bit, blue, green, red. Bytes 80 11 22 33 give rgb 0x332211 and
        // msb 1.
        u32 a = MEM_CRAM + 4 * index;
        *rgb = (u32(mem_r8(a + 3)) << 16) | (u32(mem_r8(a + 2)) << 8) | mem_r8(a + 1);
        *msb = mem_r8(a) >> 7;
    } else {
        // Five bits per component, red lowest, each moved to the top of its byte: 0x801F gives rgb
        // 0xF80000 and msb 1.
        u32 v = mem_r16(MEM_CRAM + 2 * index);
        *rgb = ((v & 31) << 19) | (((v >> 5) & 31) << 11) | (((v >> 10) & 31) << 3);
        *msb = u8(v >> 15);
    }
}

// Same layout as a 16-bit colour RAM entry, but for a colour stored in the dot itself. Bit 15 is
// dropped here because oshow uses it as the opacity bit.
u32 o555(u32 v) {
    return ((v & 31) << 19) | (((v >> 5) & 31) << 11) | (((v >> 10) & 31) << 3);
}
// Swaps the outer bytes so that red ends up on top, and drops the top byte: 0x8012801F becomes
// 0x1F8012.
u32 o888(u32 v) {
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

// The registers of screen s as a dot sees them.
struct oregs {
    // offset is already in colour RAM entries: a cram_offset of 2 becomes 512.
    u32 prio, ratio, cc_en, cc_mode, prio_mode, offset;
};
// cc_en is bit s of the shared enable byte; the other values come from arrays indexed by screen.
oregs oregs_of(int s) {
    const bge_live &l = g_rlive;
    return {l.screen_prio[s], l.screen_ratio[s], (l.cc_enable >> s) & 1u,
            l.special_cc[s],  l.special_prio[s], u32(l.cram_offset[s]) * 256};
}

// A dot of a palette mode (index before the offset) or of an RGB mode (colour known).
odot palette_dot(const oregs &r, u32 index, u32 prio, u32 cell_flag) {
    // The mask is applied after the offset is added, so a sum past the end wraps to the start:
    // offset 1792 with index 5 is entry 1797, which becomes 773 under the mask 0x3FF. With
    // calculation enabled, mode 3 takes the flag from the top bit of the colour that was looked
    // up, and the other modes take the cell's flag.
    u32 rgb;
    u8 msb;
    index = (index + r.offset) & omask();
    ocram(index, &rgb, &msb);
    u8 flag = !r.cc_en ? 0 : r.cc_mode == 3 ? msb : u8(cell_flag);
    return {u8(prio), flag, u8(r.ratio), rgb};
}
odot rgb_dot(const oregs &r, u32 rgb, u32 prio, u32 cell_flag) {
    // There is no colour RAM entry to supply a top bit here, so mode 3 sets the flag for every dot
    // shown, even one whose own top bit is clear and that shows because trans_off is set.
    u8 flag = !r.cc_en ? 0 : r.cc_mode == 3 ? 1 : u8(cell_flag);
    return {u8(prio), flag, u8(r.ratio), rgb};
}

// Colour modes 5 to 7 decode like mode 4. The clamp also keeps the index into the five-entry CELL
// and ROW tables in range.
int omode(const bge_screen &b) {
    return std::min<int>(b.colour_mode, 4);
}

// Dot d of the cell row (or bitmap) at VRAM offset row of screen b, palette pal (in units of
// 16 colours) where the colour mode has palettes.
odot oshow(const bge_screen &b, const oregs &r, u32 row, u32 d, u32 pal, u32 prio, u32 cell_flag) {
    // With trans_off set, a zero code or a clear top bit no longer makes the dot transparent; it
    // is drawn with whatever colour it selects.
    bool opaque = b.trans_off;
    switch (omode(b)) {
    case 0: {
        // Two dots per byte, the even one in the high nibble. A byte 0x12 shows code 1, then code
        // 2.
        u32 code = (ob(row + d / 2) >> (d % 2 ? 0 : 4)) & 15;
        if (!code && !opaque) return {};
        return palette_dot(r, pal * 16 + code, prio, cell_flag);
    }
    case 1: {
        u32 code = ob(row + d);
        if (!code && !opaque) return {};
        // Only bits 4 to 6 of pal count with 256 colours: pal 0x35 gives 0x350 & 0x700 = 0x300, so
        // the low palette bits cannot disturb the 8-bit code.
        return palette_dot(r, ((pal * 16) & 0x700) + code, prio, cell_flag);
    }
    case 2: {
        // The code is 11 bits wide and pal is ignored. Transparency is judged after the mask, so a
        // word 0xF800 counts as code 0.
        u32 code = ow16(row + 2 * d) & 0x7FF;
        if (!code && !opaque) return {};
        return palette_dot(r, code, prio, cell_flag);
    }
    case 3: {
        // The dot carries its own colour and the top bit decides opacity. A black dot 0x8000 is
        // therefore opaque, and 0x7FFF is transparent unless trans_off is set.
        u32 v = ow16(row + 2 * d);
        if (!(v & 0x8000) && !opaque) return {};
        return rgb_dot(r, o555(v), prio, cell_flag);
    }
    default: {
        u32 v = ow32(row + 4 * d);
        if (!(v & 0x80000000u) && !opaque) return {};
        return rgb_dot(r, o888(v), prio, cell_flag);
    }
    }
}

// The dot at map position (mx, my) of cell screen s.
odot ocell(int s, u32 mx, u32 my) {
    // Works down from the map to one dot: the plane in a 2 x 2 arrangement, the 512 x 512 page
    // inside it, the name inside the page, then the cell row that oshow reads.
    const bge_screen &b = g_rlive.screen[s];
    oregs r = oregs_of(s);
    u32 pw = b.plane_size & 1 ? 2 : 1, ph = b.plane_size & 2 ? 2 : 1;
    u32 plane_w = 512 * pw, plane_h = 512 * ph; // a plane in dots
    // The map repeats in both directions. Its sizes are powers of two, so a negative coordinate
    // converted to u32 still wraps correctly: -3 becomes 1021 on a map 1024 dots wide.
    mx %= 2 * plane_w;
    my %= 2 * plane_h;
    u32 plane = (my / plane_h) * 2 + mx / plane_w;
    u32 px = mx % plane_w, py = my % plane_h;
    bool two = b.char2x2, one = b.one_word;
    // Bytes per page: 64 x 64 names for 8-dot characters or 32 x 32 for 16-dot ones, times 2 or 4
    // bytes a name. Two-word names of 8-dot characters take 64 x 64 x 4 = 16384.
    u32 page = one ? (two ? 2048 : 8192) : (two ? 4096 : 16384);
    u32 cx = (px / 8) % 64, cy = (py / 8) % 64;
    u32 idx = two ? (cy / 2) * 32 + cx / 2 : cy * 64 + cx;
    // Pages of a plane follow one another row by row. With pw 2, px 520 and py 0 the dot lies in
    // page 1, column 1.
    u32 addr = u32(b.plane[plane]) + ((py / 512) * pw + px / 512) * page + idx * (one ? 2 : 4);

    u32 chr, pal, hf, vf, sp, sc;
    int mode = omode(b);
    if (!one) {
        // Two-word names carry everything themselves: flips, the two special bits and the palette
        // in the first word, a 15-bit character number in the second. 0x0005 0x0300 is palette 5,
        // character 0x300.
        u32 w0 = ow16(addr), w1 = ow16(addr + 2);
        chr = w1 & 0x7FFF;
        vf = w0 >> 15 & 1;
        hf = w0 >> 14 & 1;
        sp = w0 >> 13 & 1;
        sc = w0 >> 12 & 1;
        pal = w0 & 0x7F;
    } else {
        u32 w = ow16(addr), sup = b.supplement;
        // A one-word name has too few bits for a character number, so supplement provides the
        // rest. With char_mode 0 the name gives 10 bits and two flips; otherwise it gives 12 bits
        // and no flips. For 2 x 2 characters the name's number moves up two places and the low two
        // bits of supplement fill the gap.
        if (!b.char_mode) {
            chr = two ? (sup & 3) | ((sup >> 2 & 7) << 12) | ((w << 2) & 0xFFC)
                      : ((sup & 0x1F) << 10) | (w & 0x3FF);
            vf = w >> 11 & 1;
            hf = w >> 10 & 1;
        } else {
            chr = two ? (sup & 3) | ((sup >> 4 & 1) << 14) | ((w << 2) & 0x3FFC)
                      : ((sup >> 2 & 7) << 12) | (w & 0xFFF);
            vf = hf = 0;
        }
        sp = sup >> 9 & 1;
        sc = sup >> 8 & 1;
        // With 16 colours the name's top four bits are the low part of the palette and supplement
        // adds three above them. In the other modes three name bits land in bits 4 to 6, just
        // where oshow's 0x700 mask picks them up.
        pal = b.colour_mode == 0 ? ((sup >> 5 & 7) << 4) | (w >> 12) : (w >> 12 & 7) << 4;
    }
    // Position inside the character, mirrored as a whole by the flips.
    u32 ch = two ? 16 : 8;
    u32 dx = mx % ch, dy = my % ch;
    // Flipping across the whole character also swaps the cells of a 16-dot one: dx 3 becomes 12,
    // which is dot 4 of the right-hand cell.
    if (hf) dx = ch - 1 - dx;
    if (vf) dy = ch - 1 - dy;
    // Bytes per 8 x 8 cell and per row of 8 dots for each clamped colour mode, such as 8 dots of 4
    // bits = 4 bytes a row and 32 a cell.
    static const u32 CELL[5] = {32, 64, 128, 128, 256}, ROW[5] = {4, 8, 16, 16, 32};
    // Character numbers count in units of 32 bytes in every colour mode, while the cells inside a
    // 2 x 2 character are CELL bytes apart, ordered left to right and then top to bottom.
    u32 row = chr * 32 + ((dy / 8) * 2 + dx / 8) * CELL[mode] + (dy % 8) * ROW[mode];
    u32 d = dx % 8;
    // Special priority mode 1 replaces the lowest priority bit with the name's bit: priority 5
    // with sp 0 gives 4. A priority that becomes 0 this way makes the dot count as transparent.
    u32 prio = r.prio_mode == 1 ? (r.prio & 6) | sp : r.prio;
    // Mode 1 takes the calculation flag from the name. Other modes pass 1, and palette_dot or
    // rgb_dot still apply the enable bit and mode 3.
    return oshow(b, r, row, d, pal, prio, r.cc_mode == 1 ? sc : 1);
}

// The dot at bitmap position (bx, by) of bitmap screen s.
odot obitmap(int s, u32 bx, u32 by) {
    const bge_screen &b = g_rlive.screen[s];
    oregs r = oregs_of(s);
    static const u32 BW[4] = {512, 512, 1024, 1024};
    u32 w = BW[b.bitmap_size & 3];
    // A bitmap is one run of dots without cells, so the dot number over the whole picture serves
    // as d and the start address as the row. Dot (3, 2) of a 512-wide bitmap is n = 1027.
    u32 n = by * w + bx, start = u32(b.plane[0]);
    // A bitmap has no names to supply the special bits, so both count as 0: mode 1 clears the
    // lowest priority bit here and passes a calculation flag of 0 below.
    u32 prio = r.prio_mode == 1 ? r.prio & ~1u : r.prio;
    // The bitmap's width is even: dot n has the parity of bx.
    return oshow(b, r, start, n, b.bitmap_pal, prio, r.cc_mode == 1 ? 0 : 1);
}

// Picture line line of screen s, width dots, margin dots left of the console's dot 0.
void oline(int s, int line, int width, int margin, odot *out) {
    const bge_screen &b = g_rlive.screen[s];
    // Only screens 0 and 1 zoom. For screens 2 and 3 the step registers are ignored, and
    // random_registers fills them anyway so that a decoder that used them would be caught.
    s64 sx = s <= 1 ? b.step_x : 0x10000, sy = s <= 1 ? b.step_y : 0x10000;
    // Coordinates are 16.16 fixed point in 64 bits, so large scrolls and steps cannot overflow.
    // The margin is measured in output dots and is scaled by the step: scroll 0, margin 16 and
    // step 0x8000 start at -8, which wraps to 1016 on a map 1024 dots wide.
    s64 x0 = s64(b.scroll_x) - margin * sx;
    s64 y = (s64(b.scroll_y) + line * sy) >> 16;
    static const u32 BW[4] = {512, 512, 1024, 1024}, BH[4] = {256, 512, 256, 512};
    u32 pw = b.plane_size & 1 ? 2 : 1, ph = b.plane_size & 2 ? 2 : 1;
    for (int i = 0; i < width; i++) {
        // The whole position is computed afresh for each dot and then floored, so no rounding
        // error builds up along the line.
        s64 x = (x0 + i * sx) >> 16;
        if (b.bitmap)
            out[i] = obitmap(s, u32(x) & (BW[b.bitmap_size & 3] - 1),
                             u32(y) & (BH[b.bitmap_size & 3] - 1));
        else
            out[i] = ocell(s, u32(x) & (1024 * pw - 1), u32(y) & (1024 * ph - 1));
    }
}

// --- Fixture -----------------------------------------------------------------------------

constexpr u8 SENTINEL = 0xEE;

// Holds one output layer filled with a marker, runs the decoder into it and compares it with the
// reference dots. The state that really drives decoding is global (g_rlive, g_bge_line and the
// memory image), so SetUp resets it for every test.
class Nbg : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        r_bge_load_cram_reset_for_test();
        g_rlive = bge_live{};
        // A cleared bge_live has step 0, which would repeat a single dot along the line. The tests
        // start from a step of 1.0 instead.
        for (bge_screen &b : g_rlive.screen) b.step_x = b.step_y = 0x10000;
        // The cached column lists are global and would otherwise survive from the previous test,
        // as would the decoded colour RAM reset above.
        std::memset(g_bge_line.colcache, 0, sizeof g_bge_line.colcache);
        layer.reset(new bge_layer);
        fill();
        r_bge_compose_begin();
    }
    // Must run before each decoding that is checked for stray writes. The colour marker has a
    // nonzero top byte, which a reference colour never has, so an untouched colour cannot pass for
    // a decoded one.
    void fill() {
        std::memset(layer->prio, SENTINEL, sizeof layer->prio);
        std::memset(layer->flags, SENTINEL, sizeof layer->flags);
        std::memset(layer->ratio, SENTINEL, sizeof layer->ratio);
        for (u32 &c : layer->rgb) c = 0xEEEEEEEE;
    }
    // Dots from .. to - 1 of the layer against the reference dots exp[0 ..].
    void expect_dots(int s, const odot *exp, int from, int to, const char *what) {
        // The decoder may report a line clear and write nothing. That is accepted only if every
        // reference dot in the range is transparent, and the layer's contents inside the range are
        // then not looked at.
        if (g_bge_line.clear[s]) seen.clear_lines++;
        for (int i = from; i < to; i++) {
            const odot &e = exp[i - from];
            if (e.prio)
                seen.opaque++;
            else
                seen.transparent++;
            if (e.prio && e.flag) seen.flagged++;
            if (g_bge_line.clear[s]) {
                ASSERT_EQ(e.prio, 0) << what << ": line reported clear, dot " << i << " is not";
                continue;
            }
            ASSERT_EQ(layer->prio[i], e.prio) << what << ": priority of dot " << i;
            // Behind priority 0 the colour, flag and ratio have no meaning, so the decoder is free
            // to leave anything there.
            if (!e.prio) continue;
            ASSERT_EQ(layer->rgb[i], e.rgb) << what << ": colour of dot " << i;
            ASSERT_EQ(layer->flags[i], e.flag) << what << ": flag of dot " << i;
            ASSERT_EQ(layer->ratio[i], e.ratio) << what << ": ratio of dot " << i;
        }
        // Holds for clear lines too: dots outside the requested range must keep their marker.
        for (int i = 0; i < BGE_LINE_DOTS; i++) {
            if (i >= from && i < to) continue;
            ASSERT_EQ(layer->prio[i], SENTINEL) << what << ": dot " << i << " outside was written";
            ASSERT_EQ(layer->rgb[i], 0xEEEEEEEEu) << what << ": dot " << i << " outside";
        }
    }
    void check_line(int s, int line, int width, int margin, const char *what) {
        odot exp[BGE_LINE_DOTS];
        fill();
        // The order matters: fill sets the markers, then the decoder sets both the layer and
        // clear[s], which expect_dots reads. width must not exceed BGE_LINE_DOTS, the size of exp.
        r_bge_nbg_line(s, line, width, margin, layer.get());
        oline(s, line, width, margin, exp);
        expect_dots(s, exp, 0, std::max(width, 0), what);
    }
    void check_span(int s, s32 x, s32 y, int len, int pos, const char *what) {
        odot exp[BGE_LINE_DOTS];
        fill();
        r_bge_nbg_span(s, x, y, len, pos, layer.get());
        // A span is checked against ocell even when the screen's bitmap or zoom is set, since
        // spans ignore both. x and y are whole dots, not 16.16, and the scroll registers play no
        // part.
        for (int k = 0; k < len; k++) exp[k] = ocell(s, u32(x + k), u32(y));
        expect_dots(s, exp, pos, pos + std::max(len, 0), what);
    }
    std::unique_ptr<bge_layer> layer;
    // What a corpus went through, so that a corpus that stopped covering something shows.
    struct {
        // Added up by expect_dots over the whole test. LinesAndSpansMatchTheDotRules compares them
        // with minimums, so random states that drift towards empty lines fail instead of passing
        // with little checked.
        long opaque, transparent, flagged, clear_lines;
    } seen{};
};

// --- Random states -----------------------------------------------------------------------

s32 random_step(Rng &r) {
    // Half the draws give 1.0, so the unzoomed path stays well covered. The rest include fractions
    // just off 1.0, zero, negative steps and arbitrary 32-bit values.
    static const s32 steps[] = {0x8000, 0x20000, 0x18000, 0xC000, 0x10001, 0xFFFF, 0x4000, 0x40000};
    switch (r.below(8)) {
    case 0: return steps[r.below(8)];
    case 1: return s32(0x100 + r.below(0x40000));
    case 2: return -s32(r.below(0x30000));
    case 3: return r.one_in(2) ? 0 : s32(r());
    default: return 0x10000;
    }
}

s32 random_scroll(Rng &r) {
    switch (r.below(4)) {
    case 0: return s32(r());
    // Up to 4095 dots, beyond the widest map of 2048, so wrapping at the map edge comes up often.
    case 1: return s32(r.below(4096) << 16);
    default: return s32((r.below(4096) << 16) | r.below(0x10000));
    }
}

void random_registers(Rng &r) {
    bge_live &l = g_rlive;
    l = bge_live{};
    l.cram_mode = u8(r.below(4));
    l.cc_enable = u8(r());
    for (int s = 0; s < 4; s++) {
        bge_screen &b = l.screen[s];
        b.on = 1;
        b.trans_off = r.one_in(4);
        b.bitmap = s <= 1 && r.one_in(5);
        // Now and then a full random byte, here and in the offset and priority below, to check
        // that the decoder masks bits beyond the valid range as the reference does.
        b.bitmap_size = u8(r.one_in(8) ? r() : r.below(4));
        b.bitmap_pal = u8(r());
        b.char2x2 = r() & 1;
        b.one_word = r() & 1;
        b.char_mode = r() & 1;
        static const u8 modes[16] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5};
        b.colour_mode = r.one_in(16) ? u8(5 + r.below(3)) : modes[r.below(16)];
        b.plane_size = u8(r.below(4));
        b.supplement = u16(r.one_in(4) ? r() : r() & 0x3FF);
        // Two thirds of the planes are aligned addresses inside VRAM. The others are arbitrary
        // 32-bit values, including odd, negative and far too large ones, so address wrapping is
        // exercised.
        for (int p = 0; p < 16; p++) b.plane[p] = r.one_in(3) ? s32(r()) : s32(r.below(64) * 8192);
        b.scroll_x = random_scroll(r);
        b.scroll_y = random_scroll(r);
        b.step_x = r.one_in(2) ? 0x10000 : random_step(r);
        b.step_y = r.one_in(2) ? 0x10000 : random_step(r);
        l.cram_offset[s] = u8(r.one_in(8) ? r() : r.below(8));
        l.screen_prio[s] = u8(r.one_in(8) ? r() : r.below(8));
        l.screen_ratio[s] = u8(r.below(32));
        l.special_cc[s] = u8(r.below(4));
        l.special_prio[s] = u8(r.below(4));
    }
}

// VRAM of blocks that are zero, sparse or random, in proportions varying per case.
void random_vram(Rng &r, std::vector<u8> &buf) {
    buf.assign(MEM_BGE_VRAM_SIZE, 0);
    // Percent of 64-byte blocks with fully random contents. With 0 here and sparse also 0, VRAM is
    // entirely zero, which is what produces empty lines; sparse blocks get a single random byte,
    // so a line may be empty except for a few dots.
    static const u32 full_of[4] = {0, 2, 30, 100};
    u32 full = full_of[r.below(4)], sparse = r.below(20);
    for (u32 a = 0; a < MEM_BGE_VRAM_SIZE; a += 64) {
        u32 k = r.below(100);
        if (k < full) {
            for (u32 i = 0; i < 64; i += 4) {
                u32 v = r();
                std::memcpy(&buf[a + i], &v, 4);
            }
        } else if (k < full + sparse) {
            buf[a + r.below(64)] = u8(r());
        }
    }
    mem_write(MEM_BGE_VRAM, buf.data(), MEM_BGE_VRAM_SIZE);
}

void random_cram(Rng &r) {
    u8 c[MEM_CRAM_SIZE];
    for (u8 &b : c) b = u8(r());
    mem_write(MEM_CRAM, c, MEM_CRAM_SIZE);
}

// Changes between two compositions: a few VRAM bytes and colours, maybe a register.
void random_changes(Rng &r) {
    // Applied between two compositions of one case. Anything the decoder keeps from the first
    // composition and fails to refresh then disagrees with the reference, which reads memory anew.
    for (u32 n = r.below(200); n; n--) mem_w8(MEM_BGE_VRAM + r.below(MEM_BGE_VRAM_SIZE), u8(r()));
    for (u32 n = r.below(8); n; n--) mem_w16(MEM_CRAM + 2 * r.below(2048), u16(r()));
    if (r.one_in(3)) {
        bge_screen &b = g_rlive.screen[r.below(4)];
        b.scroll_x = random_scroll(r);
        b.trans_off ^= 1;
    }
    if (r.one_in(4)) g_rlive.cram_mode = u8(r.below(3));
}

// Each case draws registers and memory once and decodes two compositions, the second after small
// changes. Lines and spans of the four screens are interleaved, so cached lists are reused,
// replaced and rebuilt in many orders. The seed fixes the sequence, and the message names the
// failing state.
void run_corpus(Nbg &t, u32 seed, int cases) {
    Rng r(seed);
    std::vector<u8> vram;
    char what[160];
    for (int c = 0; c < cases; c++) {
        random_registers(r);
        random_vram(r, vram);
        random_cram(r);
        for (int comp = 0; comp < 2; comp++) {
            if (comp) random_changes(r);
            // Has to follow the changes to memory and registers, because column lists are reused
            // within one composition.
            r_bge_compose_begin();
            static const int widths[] = {320, 352, 704, 0};
            int width = r.one_in(4) ? int(r.below(BGE_LINE_DOTS + 1)) : widths[r.below(4)];
            int margin = r.one_in(2) ? 0 : r.one_in(2) ? 16 : int(r.below(200));
            int line = int(r.below(512));
            for (int n = 0; n < 20; n++) {
                // Runs of consecutive lines share a cell row; then a jump.
                line = r.one_in(6) ? int(r.below(600)) - 40 : line + 1;
                // One line in ten gets a width of its own, which breaks a run of lines sharing the
                // same column list.
                int w = r.one_in(10) ? int(r.below(BGE_LINE_DOTS + 1)) : width;
                for (int s = 0; s < 4; s++) {
                    const bge_screen &b = g_rlive.screen[s];
                    std::snprintf(what, sizeof what,
                                  "case %d/%d screen %d line %d width %d margin %d mode %d "
                                  "bitmap %d step %08x",
                                  c, comp, s, line, w, margin, b.colour_mode, b.bitmap,
                                  unsigned(b.step_x));
                    t.check_line(s, line, w, margin, what);
                    // An ASSERT in a helper leaves only that helper, so the loops must test for
                    // the failure and stop themselves.
                    if (::testing::Test::HasFatalFailure()) return;
                    if (r.one_in(3)) {
                        int len = int(r.below(BGE_LINE_DOTS + 1));
                        // Chosen so that pos + len never passes BGE_LINE_DOTS: a length of 700
                        // leaves positions 0 to 4.
                        int pos = int(r.below(u32(BGE_LINE_DOTS - len + 1)));
                        s32 x = r.one_in(2) ? s32(r()) : s32(r.below(2048)) - 8;
                        s32 y = r.one_in(2) ? s32(r()) : line;
                        std::snprintf(what, sizeof what,
                                      "case %d/%d screen %d span x %d y %d len %d pos %d", c, comp,
                                      s, x, y, len, pos);
                        t.check_span(s, x, y, len, pos, what);
                        if (::testing::Test::HasFatalFailure()) return;
                    }
                }
            }
        }
    }
}

TEST_F(Nbg, LinesAndSpansMatchTheDotRules) {
    run_corpus(*this, 12345, 300 * test_corpus_scale());
    // The corpus keeps covering opaque, transparent, flagged dots and empty lines.
    long scale = test_corpus_scale();
    // The minimums grow with the corpus scale because the number of cases does.
    EXPECT_GT(seen.opaque, 1000000 * scale);
    EXPECT_GT(seen.transparent, 1000000 * scale);
    EXPECT_GT(seen.flagged, 300000 * scale);
    EXPECT_GT(seen.clear_lines, 1000 * scale);
}

// Every variant and path with its settings forced, so none depends on the draw of the dice.
TEST_F(Nbg, EveryVariantMatchesTheDotRules) {
    Rng r(777);
    std::vector<u8> vram;
    char what[160];
    for (int mode = 0; mode < 8; mode++) {
        for (int variant = 0; variant < 16; variant++) {
            random_registers(r);
            random_vram(r, vram);
            random_cram(r);
            for (int s = 0; s < 4; s++) {
                bge_screen &b = g_rlive.screen[s];
                // Bits of variant: 1 draws transparent dots and forces special priority mode 1, 2
                // forces calculation by the colour's top bit with all four screens enabled, 4 sets
                // the horizontal step to 1.0, 8 turns screen 1 into a bitmap. Variant 12 is thus
                // an unzoomed bitmap on screen 1 with transparency on.
                b.colour_mode = u8(mode);
                b.trans_off = variant & 1;
                b.bitmap = s == 1 && (variant & 8);
                b.step_x = (variant & 4) ? 0x10000 : 0x9000 + s32(r.below(0x20000));
                g_rlive.special_cc[s] = (variant & 2) ? 3 : u8(r.below(3));
                g_rlive.special_prio[s] = u8(variant & 1 ? 1 : r.below(4));
            }
            g_rlive.cc_enable = (variant & 2) ? 0x0F : u8(r());
            r_bge_compose_begin();
            for (int line = 0; line < 24; line += 1 + int(r.below(3))) {
                for (int s = 0; s < 4; s++) {
                    std::snprintf(what, sizeof what, "mode %d variant %d screen %d line %d", mode,
                                  variant, s, line);
                    check_line(s, line, 352, 16, what);
                    if (HasFatalFailure()) return;
                    // Lengths below 100 at positions below 600 end at 698 at the latest, inside
                    // the line.
                    check_span(s, s32(r()), line, int(r.below(100)), int(r.below(600)), what);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// Decoding never reads outside BGE VRAM and colour RAM: the image around them is poisoned
// while random states are decoded, so a stray read stops the sanitizer build.
TEST_F(Nbg, RandomStatesReadOnlyVramAndColourRam) {
#ifdef BV_ASAN
    // Poisons 64 KB below VRAM, the whole gap up to colour RAM and 64 KB above it. The destructor
    // lifts this on any way out of the test, since later tests use the same memory image.
    struct poison {
        u8 *base;
        poison() : base(const_cast<u8 *>(mem_rptr(0, MEM_SIZE))) {
            ASAN_POISON_MEMORY_REGION(base + MEM_BGE_VRAM - 0x10000, 0x10000);
            ASAN_POISON_MEMORY_REGION(base + MEM_BGE_VRAM + MEM_BGE_VRAM_SIZE,
                                      MEM_CRAM - MEM_BGE_VRAM - MEM_BGE_VRAM_SIZE);
            ASAN_POISON_MEMORY_REGION(base + MEM_CRAM + MEM_CRAM_SIZE, 0x10000);
        }
        ~poison() {
            ASAN_UNPOISON_MEMORY_REGION(base + MEM_BGE_VRAM - 0x10000, 0x10000);
            ASAN_UNPOISON_MEMORY_REGION(base + MEM_BGE_VRAM + MEM_BGE_VRAM_SIZE,
                                        MEM_CRAM - MEM_BGE_VRAM - MEM_BGE_VRAM_SIZE);
            ASAN_UNPOISON_MEMORY_REGION(base + MEM_CRAM + MEM_CRAM_SIZE, 0x10000);
        }
    } guard;
#endif
    run_corpus(*this, 999, 60 * test_corpus_scale());
}

// --- Paths and shortcuts -----------------------------------------------------------------

TEST_F(Nbg, WidthZeroClearsOnlyTransparentPaletteLinesAtStepOne) {
    // clear is the expected result for a line. A zero-width line counts as clear only for a
    // palette mode 0 or 1 with transparency, cells and step 1.0.
    struct Case {
        u8 mode, trans_off, bitmap;
        s32 step;
        u8 clear;
    } cases[] = {
        {0, 0, 0, 0x10000, 1}, {1, 0, 0, 0x10000, 1}, {0, 1, 0, 0x10000, 0}, {2, 0, 0, 0x10000, 0},
        {3, 0, 0, 0x10000, 0}, {4, 0, 0, 0x10000, 0}, {0, 0, 0, 0x8000, 0},  {0, 0, 1, 0x10000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << int(c.trans_off) << " "
                                        << int(c.bitmap) << " " << c.step);
        bge_screen &b = g_rlive.screen[0];
        b.colour_mode = c.mode;
        b.trans_off = c.trans_off;
        b.bitmap = c.bitmap;
        b.step_x = c.step;
        // 7 is neither 0 nor 1, so the check proves that the call set the value even though it had
        // no dots to decode.
        g_bge_line.clear[0] = 7;
        fill();
        r_bge_nbg_line(0, 5, 0, 0, layer.get());
        EXPECT_EQ(g_bge_line.clear[0], c.clear);
        EXPECT_EQ(layer->prio[0], SENTINEL);
        g_bge_line.clear[0] = 7;
        r_bge_nbg_span(0, 0, 5, 0, 0, layer.get());
        // A span treats bitmap or zoomed screens as plain cells: the case with step 0x8000 expects
        // 0 from the line but 1 from the span.
        EXPECT_EQ(g_bge_line.clear[0],
                  c.bitmap || c.step != 0x10000 ? c.mode <= 1 && !c.trans_off : c.clear)
            << "a span has no bitmap or zoomed path";
        EXPECT_EQ(layer->prio[0], SENTINEL);
    }
}

TEST_F(Nbg, AnEmptyTransparentLineIsLeftOut) {
    bge_screen &b = g_rlive.screen[1];
    b.colour_mode = 0;
    b.plane[0] = 0x20000;
    // Every name: palette 5, character 0x300 (zero cells).
    for (u32 i = 0; i < 4096; i++) mem_w32(MEM_BGE_VRAM + 0x20000 + 4 * i, 0x00050300);
    g_rlive.cram_offset[1] = 2;
    g_rlive.screen_prio[1] = 4;
    // Entry 2 x 256 + 5 x 16 = 592, the one that code 0 selects once it is drawn.
    mem_w16(MEM_CRAM + 2 * (2 * 256 + 5 * 16), 0x001F);
    r_bge_compose_begin();
    r_bge_nbg_line(1, 3, 320, 0, layer.get());
    EXPECT_EQ(g_bge_line.clear[1], 1);
    EXPECT_EQ(layer->prio[0], SENTINEL) << "nothing is written";
    // Changed without starting a new composition: the earlier clear result must not stick to the
    // same row when transparency is switched off.
    b.trans_off = 1;
    r_bge_nbg_line(1, 3, 320, 0, layer.get());
    EXPECT_EQ(g_bge_line.clear[1], 0);
    for (int i = 0; i < 320; i++) {
        ASSERT_EQ(layer->prio[i], 4);
        ASSERT_EQ(layer->rgb[i], 0xF80000u) << "entry offset x 256 + palette x 16";
    }
}

TEST_F(Nbg, ColumnListsAreBuiltOncePerCellRowAndComposition) {
    bge_screen &b = g_rlive.screen[2];
    b.plane[0] = 0x10000;
    b.scroll_y = 8 << 16;
    column_list &slot = g_bge_line.colcache[2];
    // A marker in the slot survives while the list is reused and goes when it is rebuilt.
    auto rebuilt = [&](int line, int width) {
        // 77 is written just before the decoding; building a list overwrites it and reuse leaves
        // it alone.
        slot.all_clear = 77;
        r_bge_nbg_line(2, line, width, 0, layer.get());
        return slot.all_clear != 77;
    };
    EXPECT_TRUE(rebuilt(0, 320));
    for (int line = 1; line < 8; line++) EXPECT_FALSE(rebuilt(line, 320)) << line;
    EXPECT_TRUE(rebuilt(8, 320)) << "next cell row";
    EXPECT_TRUE(rebuilt(9, 352)) << "other width";
    b.scroll_x = 3 << 16;
    EXPECT_TRUE(rebuilt(10, 352)) << "other start";
    b.colour_mode = 1;
    EXPECT_TRUE(rebuilt(11, 352)) << "other colour mode";
    EXPECT_FALSE(rebuilt(12, 352));
    r_bge_compose_begin();
    EXPECT_TRUE(rebuilt(12, 352)) << "next composition";
    // A span of another range takes the slot; the line rebuilds it after.
    r_bge_nbg_span(2, 0, 16, 32, 0, layer.get());
    EXPECT_TRUE(rebuilt(13, 352));
}

TEST_F(Nbg, WordsAtTheEndOfVramTakeTheirLastBytesFromItsStart) {
    mem_w8(MEM_BGE_VRAM + 0x7FFFD, 0x80);
    mem_w8(MEM_BGE_VRAM + 0x7FFFE, 0x12);
    mem_w8(MEM_BGE_VRAM + 0x7FFFF, 0x80);
    mem_w8(MEM_BGE_VRAM + 0, 0x1F);
    mem_w8(MEM_BGE_VRAM + 1, 0x56);
    mem_w8(MEM_BGE_VRAM + 0x80000, 0x99); // outside VRAM: never read
    bge_screen &b = g_rlive.screen[0];
    b.bitmap = 1;
    b.colour_mode = 3;
    b.plane[0] = 0x7FFFF;
    g_rlive.screen_prio[0] = 2;
    r_bge_nbg_line(0, 0, 1, 0, layer.get());
    EXPECT_EQ(layer->prio[0], 2);
    EXPECT_EQ(layer->rgb[0], o555(0x801F)) << "bytes 0x7FFFF and 0";
    b.colour_mode = 4;
    b.plane[0] = 0x7FFFD;
    r_bge_nbg_line(0, 0, 1, 0, layer.get());
    EXPECT_EQ(layer->rgb[0], o888(0x8012801Fu)) << "bytes 0x7FFFD to 0";
    // A two-word pattern name whose second word wraps.
    b.bitmap = 0;
    b.colour_mode = 2;
    // The name's first word is 0x1280 from the last two bytes and its second is 0x1F56 from the
    // first two. trans_off makes the dots of that character visible, so their colours can be
    // compared.
    b.plane[0] = 0x7FFFE;
    b.trans_off = 1;
    odot exp[8];
    oline(0, 0, 8, 0, exp);
    r_bge_nbg_line(0, 0, 8, 0, layer.get());
    for (int i = 0; i < 8; i++) EXPECT_EQ(layer->rgb[i], exp[i].rgb) << i;
}

TEST_F(Nbg, SpanStartsWrapAtTheMapEdge) {
    // -3 wraps to 1021 on the 1024-dot map, so the span starts at dot 5 of the last column. It
    // needs 3 + 8 + 5 = 16 dots from three columns.
    r_bge_nbg_span(0, -3, 0, 16, 200, layer.get());
    const column_list &l = g_bge_line.colcache[0];
    ASSERT_EQ(l.count, 3);
    EXPECT_EQ(l.x0, 1021);
    EXPECT_EQ(l.cols[0].first_dot, 5);
    EXPECT_EQ(l.cols[0].dots, 3);
    EXPECT_EQ(l.cols[1].first_dot, 0);
    EXPECT_EQ(l.cols[1].dots, 8);
    EXPECT_EQ(l.cols[2].dots, 5);
}

// A screen configured through the scroll calls, made live, shows what was configured.
void latch_screen_state_for_test() {
    // The scroll calls leave their result in g_rklib while the decoder reads g_rlive, so this copy
    // has to come after the calls and before r_bge_nbg_line.
    static_cast<bge_live &>(g_rlive) = g_rklib;
}

TEST_F(Nbg, AScreenConfiguredByTheScrollCalls) {
    constexpr u32 TABLE = 0x06040000, COLOURS = 0x06041000;
    r_klib_reset();
    SCL_SetColRamMode(0);
    SCL_InitConfigTb(TABLE);
    mem_w8(TABLE + 0, 1);            // on
    mem_w8(TABLE + 2, 1);            // one-word names
    mem_w32(TABLE + 12, 0x25E08000); // plane A
    mem_w32(TABLE + 16, 0x25E08000);
    mem_w32(TABLE + 20, 0x25E08000);
    mem_w32(TABLE + 24, 0x25E08000);
    SCL_SetConfig(4, TABLE);
    EXPECT_EQ(SCL_AllocColRam(4, 16, 0), 0x25F00000u);
    mem_w16(COLOURS, 0);
    mem_w16(COLOURS + 2, 0x03E0); // green
    mem_w16(COLOURS + 4, 0x7C00); // blue
    // Three colours go in from entry 16, the start of palette 1: code 1 finds green in entry 17
    // and code 2 blue in entry 18.
    SCL_SetColRam(4, 16, 3, COLOURS);
    SCL_Open(4);
    SCL_MoveTo(0x00040000, 0, 0); // four dots right
    SCL_Close();
    // Name 1 at map column 1: palette 1, character 0x10, whose row 0 is 1 2 1 2 ...
    mem_w16(MEM_BGE_VRAM + 0x8000 + 2, 0x1010);
    mem_w32(MEM_BGE_VRAM + 0x10 * 32, 0x12121212);
    latch_screen_state_for_test();
    r_bge_compose_begin();
    r_bge_nbg_line(0, 0, 16, 0, layer.get());
    EXPECT_EQ(g_bge_line.clear[0], 0);
    // Scrolled by four dots, dots 0 to 3 show the rest of column 0, whose character is empty.
    // Column 1 starts at dot 4 with code 1, so even dots are green and odd ones blue.
    for (int i = 0; i < 4; i++) EXPECT_EQ(layer->prio[i], 0) << i;
    for (int i = 4; i < 12; i++) {
        EXPECT_EQ(layer->prio[i], 3) << i;
        EXPECT_EQ(layer->rgb[i], i % 2 ? 0x0000F8u : 0x00F800u) << i;
    }
}

// Lines decoded with hidden dots: every dot outside a hidden run equals the full decoding (or
// the line is reported clear and the full decoding shows nothing there); a hidden dot is
// either left with priority 0 or decoded as in full; dots beyond the width are not touched.
TEST_F(Nbg, HiddenColumnsAreLeftOutAndTheRestDecoded) {
    Rng r(2468);
    std::vector<u8> vram;
    std::unique_ptr<bge_layer> full(new bge_layer);
    // The counter keeps running across decodings, so the test measures its growth.
    const u32 before = g_bge_line.hidden_columns;
    long left_out = 0, compared = 0;
    for (int c = 0; c < 160; c++) {
        random_registers(r);
        random_vram(r, vram);
        random_cram(r);
        for (int s = 0; s < 4; s++) {
            bge_screen &b = g_rlive.screen[s];
            b.colour_mode = u8(c % 8);
            b.trans_off = (c >> 3) & 1;
            if (r.one_in(2)) b.step_x = 0x10000;
        }
        r_bge_compose_begin();
        for (int line = 0; line < 8; line += 1 + int(r.below(3))) {
            for (int s = 0; s < 4; s++) {
                const int width = r.one_in(3) ? int(1 + r.below(704)) : 704;
                // One bit per dot, bit x & 63 of word x >> 6. Runs average about 12 or 90 dots:
                // the short ones often cover only part of an 8-dot column, the long ones hide many
                // whole columns.
                const int margin = int(r.below(64));
                // Runs of hidden and shown dots of random lengths.
                u64 hidden[BGE_LINE_DOTS / 64] = {};
                const int mean = r.one_in(2) ? 12 : 90;
                for (int x = 0, on = r.one_in(2); x < BGE_LINE_DOTS; on ^= 1) {
                    int run = int(1 + r.below(u32(2 * mean)));
                    for (int k = 0; k < run && x < BGE_LINE_DOTS; k++, x++)
                        if (on) hidden[x >> 6] |= u64(1) << (x & 63);
                }
                r_bge_nbg_line(s, line, width, margin, full.get());
                // Both decodings report through the same clear[s], so the first result is saved
                // before the second call overwrites it.
                const int full_clear = g_bge_line.clear[s];
                fill();
                r_bge_nbg_line_hidden(s, line, width, margin, layer.get(), hidden);
                const int clear = g_bge_line.clear[s];
                for (int x = 0; x < BGE_LINE_DOTS; x++) {
                    if (x >= width) {
                        ASSERT_EQ(layer->prio[x], SENTINEL) << "case " << c << " dot " << x;
                        continue;
                    }
                    const int hid = (hidden[x >> 6] >> (x & 63)) & 1;
                    // After a clear report the full layer may still hold dots of an earlier line,
                    // so its priorities are not read and 0 is expected instead.
                    const u8 want = full_clear ? 0 : full->prio[x];
                    if (clear) {
                        if (!hid) {
                            ASSERT_EQ(want, 0) << "case " << c << " screen " << s << " dot " << x;
                        }
                        continue;
                    }
                    const u8 got = layer->prio[x];
                    // Also counts hidden dots that are transparent in the full decoding. The
                    // growth of hidden_columns is therefore checked separately, as proof that
                    // columns really were skipped.
                    if (hid && got == 0) {
                        left_out++;
                        continue;
                    }
                    compared++;
                    ASSERT_EQ(got, want) << "case " << c << " screen " << s << " dot " << x;
                    if (!got) continue;
                    ASSERT_EQ(layer->rgb[x], full->rgb[x]) << "case " << c << " dot " << x;
                    ASSERT_EQ(layer->flags[x], full->flags[x]) << "case " << c << " dot " << x;
                    ASSERT_EQ(layer->ratio[x], full->ratio[x]) << "case " << c << " dot " << x;
                }
            }
        }
    }
    EXPECT_GT(g_bge_line.hidden_columns - before, 10000u);
    EXPECT_GT(left_out, 100000);
    EXPECT_GT(compared, 100000);
}

} // namespace
