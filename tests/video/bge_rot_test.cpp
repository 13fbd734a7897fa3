// Rotation-screen line decoding against a per-dot decoder written from the rules (positions
// in 128-bit arithmetic), over random registers, parameter sets, VRAM and spans; plus the
// screen-over modes at the map edges and the per-composition cell cache.
#include "host/mem.h"
#include "video/bge_local.h"

#include "tests/support/corpus_scale.h"
#include "tests/video/bge_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Scale times a stepped product can outgrow 64 bits: the 16.16 products already need up to 48, and
// the line number, margin and 32-bit kx or ky multiply on top.
__extension__ typedef __int128 i128;

// Returns the colour with its first channel in bits 16 to 23. In the 16-bit modes each 5-bit
// channel fills the top of its byte, so 0x001F becomes 0xF80000. The entry's top bit goes out
// through msb, since a per-colour calculation flag may depend on it.
u32 ocram(u32 i, u32 *msb) {
    if (g_rlive.cram_mode == 2) {
        u32 a = MEM_CRAM + 4 * i;
        *msb = mem_r8(a) >> 7;
        return (u32(mem_r8(a + 3)) << 16) | (u32(mem_r8(a + 2)) << 8) | mem_r8(a + 1);
    }
    u32 v = mem_r16(MEM_CRAM + 2 * i);
    *msb = v >> 15;
    return ((v & 31) << 19) | (((v >> 5) & 31) << 11) | (((v >> 10) & 31) << 3);
}

struct odot {
    u8 prio, flag, ratio;
    u32 rgb;
};

// Plain division truncates towards zero, which would turn -1 into 0. This gives -1, and -65536
// also gives exactly -1.
i128 sh16(i128 v) {
    return v >= 0 ? v / 65536 : -((-v + 65535) / 65536); // floor division
}

// Map position of output dot i, or false when the screen-over mode hides it.
bool opos(int s, int line, int margin, int i, u32 *px, u32 *py) {
    const bge_screen &b = g_rlive.screen[s];
    // Only the low bit picks the parameter set, and random_state fills param_b with arbitrary bits
    // to exercise that.
    const rot_params &p = g_rlive.rot[b.param_b & 1];
    // Each 16.16 product is floored before anything is summed. Flooring the sum instead would
    // differ: 0x8000 times 1, taken twice, is 0 + 0 here but 1 when added first.
    auto m = [](s32 a, s32 c) { return sh16(i128(a) * c); };
    i128 ux = m(p.a, p.x_dot) + m(p.b, p.y_dot), uy = m(p.d, p.x_dot) + m(p.e, p.y_dot);
    // Subtracting as u32 makes extreme register values wrap modulo 2^32 rather than overflow a
    // signed type.
    s32 dx = s32(u32(p.xst) - u32(p.px)), dy = s32(u32(p.yst) - u32(p.py)),
        dz = s32(u32(p.zst) - u32(p.pz));
    i128 xsp = m(p.a, dx) + m(p.b, dy) + m(p.c, dz) +
               i128(line) * (m(p.a, p.xst_line) + m(p.b, p.yst_line));
    i128 ysp = m(p.d, dx) + m(p.e, dy) + m(p.f, dz) +
               i128(line) * (m(p.d, p.xst_line) + m(p.e, p.yst_line));
    s32 ex = s32(u32(p.px) - u32(p.cx)), ey = s32(u32(p.py) - u32(p.cy)),
        ez = s32(u32(p.pz) - u32(p.cz));
    i128 xp = m(p.a, ex) + m(p.b, ey) + m(p.c, ez) + p.cx + p.mx;
    i128 yp = m(p.d, ex) + m(p.e, ey) + m(p.f, ez) + p.cy + p.my;
    // kx times a 16.16 step has 32 fraction bits, so xp is scaled by 65536 to match. Dot i lies i
    // - margin steps from the line's start. Upright and unscaled, kx * ux is 2^32, which is one
    // map dot per output dot.
    i128 X = i128(p.kx) * (xsp - i128(margin) * ux) + xp * 65536 + i128(i) * (i128(p.kx) * ux);
    i128 Y = i128(p.ky) * (ysp - i128(margin) * uy) + yp * 65536 + i128(i) * (i128(p.ky) * uy);
    // Drops the 32 fraction bits and keeps the integer part modulo 2^32, so a position left of the
    // map becomes a huge unsigned value.
    u32 x = u32(u64(X) >> 32), y = u32(u64(Y) >> 32);
    screen_setup su;
    r_bge_setup_screen(&su, s);
    // The map is four planes on a side, each plane_w by plane_h pages of 512 dots. The wrap below
    // masks with W - 1 and H - 1, so both sizes must be powers of two.
    u32 W = 2048u * su.plane_w, H = 2048u * su.plane_h;
    int over = b.over_mode & 3;
    // The signed comparison catches positions below zero as well as those past the far edge. px
    // and py stay unwritten when a dot is hidden.
    if (over == 2 && !(s32(x) >= 0 && s32(x) < s32(W) && s32(y) >= 0 && s32(y) < s32(H)))
        return false;
    // Unsigned on purpose: a negative position is far above 511 and is rejected by the same test.
    if (over == 3 && !(x <= 511 && y <= 511)) return false;
    *px = x & (W - 1), *py = y & (H - 1);
    return true;
}

// Works out one dot from the map position alone, with no state carried between dots. A transparent
// dot comes back all zero, and priority 0 is what check treats as not drawn. The bitmap bit is not
// consulted, though random_state sets it at times, so the decoder must treat these screens as cell
// screens regardless.
odot odot_at(int s, u32 x, u32 y) {
    const bge_live &l = g_rlive;
    const bge_screen &b = l.screen[s];
    screen_setup su;
    r_bge_setup_screen(&su, s);
    // random_state draws modes up to 6, and everything from 4 up is decoded as 32-bit direct
    // colour.
    int mode = std::min<int>(b.colour_mode, 4);
    u32 ch = b.char2x2 ? 16 : 8;
    u32 ys = y & ((1u << su.plane_h_shift) - 1), xs = x & ((1u << su.plane_w_shift) - 1);
    u32 plane = ((y >> su.plane_h_shift) * 4 + (x >> su.plane_w_shift)) & 15;
    u32 cr = (ys >> 3) & 63, cc = (xs >> 3) & 63;
    // A page is 64 by 64 cells. With 2x2 characters one name covers two cells each way, so a row
    // holds 32 names and both cell indexes are halved.
    u32 pn_row = b.char2x2 ? (cr >> 1) * 32 : cr * 64;
    if (b.char2x2) cc >>= 1;
    // Page within the plane, then the plane's base, then the name within the page, at 2 or 4 bytes
    // a name. A negative plane base wraps as u32.
    u32 addr = ((ys >> 9) * su.plane_w + (xs >> 9)) * su.page_bytes + u32(b.plane[plane]) +
               (pn_row + cc) * (b.one_word ? 2 : 4);
    pattern_name pn;
    r_bge_pn_decode(r_bge_vram(), &b, addr, &pn);
    static const u32 rowb[5] = {4, 8, 16, 16, 32}, cellb[5] = {32, 64, 128, 128, 256};
    // Character numbers count 32-byte units in every colour mode. In a 2x2 character the right
    // half is the next cell, and a horizontal flip swaps the halves.
    u32 chr = pn.chr * 32 + (b.char2x2 && (((xs >> 3) & 1) ^ pn.hflip) ? cellb[mode] : 0);
    u32 r = y & (ch - 1);
    if (pn.vflip) r = ch - 1 - r;
    // The lower two cells follow the upper two. In mode 1, row 9 of a 2x2 character is 8 bytes for
    // row 1 plus 128 for the two upper cells.
    u32 row = chr + (r & 7) * rowb[mode] + (r >> 3) * 2 * cellb[mode];
    u32 xx = (x & 7) ^ (pn.hflip ? 7 : 0);
    u32 mask = l.cram_mode == 1 ? 0x7FF : 0x3FF;
    // Mode 1 keeps only the palette bits that select a block of 256: pal 0x15 gives 0x150, masked
    // to 0x100. Mode 2 ignores the palette number.
    u32 base = mode == 0   ? su.cram_offset * 256 + pn.pal * 16
               : mode == 1 ? su.cram_offset * 256 + ((pn.pal * 16) & 0x700)
                           : su.cram_offset * 256;
    odot o{};
    // Direct colours never go through ocram, so msb stays 1 for them and cc_mode 3 flags each one
    // that is shown.
    u32 msb = 1, rgb;
    bool shown;
    if (mode <= 2) {
        // Two dots share a byte in mode 0, with the left one in the high nibble.
        u32 code = mode == 0   ? (ob(row + xx / 2) >> (xx & 1 ? 0 : 4)) & 15
                   : mode == 1 ? ob(row + xx)
                               : ow16(row + 2 * xx) & 0x7FF;
        // Transparency is judged on the code before the palette base is added, so code 0 is
        // transparent in every palette.
        shown = code || b.trans_off;
        rgb = ocram((base + code) & mask, &msb);
    } else if (mode == 3) {
        u32 v = ow16(row + 2 * xx);
        shown = (v >> 15) || b.trans_off;
        rgb = ((v & 31) << 19) | (((v >> 5) & 31) << 11) | (((v >> 10) & 31) << 3);
    } else {
        u32 v = ow32(row + 4 * xx);
        shown = (v >> 31) || b.trans_off;
        rgb = ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
    }
    if (!shown) return o;
    // In prio_mode 1 the name's sprio bit replaces the lowest bit of the screen priority: priority
    // 6 becomes 7 when the bit is set.
    o.prio = su.prio_mode == 1 ? u8((su.priority & 6) | pn.sprio) : su.priority;
    u8 cflag = !su.cc_enable ? 0 : su.cc_mode == 1 ? pn.scc : 1;
    o.flag = su.cc_enable == 1 && su.cc_mode == 3 ? u8(msb) : cflag;
    o.ratio = su.ratio;
    o.rgb = rgb;
    return o;
}

void random_state(Rng &r) {
    bge_live &l = g_rlive;
    l = bge_live{};
    l.cram_mode = u8(r.below(3));
    l.cc_enable = u8(r());
    for (int i = 0; i < 5; i++) {
        l.screen_prio[i] = u8(r.below(8));
        l.screen_ratio[i] = u8(r.below(32));
        l.special_cc[i] = u8(r.below(4));
        l.special_prio[i] = u8(r.below(3));
        l.cram_offset[i] = u8(r.below(8));
    }
    for (int s = 4; s < 6; s++) {
        bge_screen &b = l.screen[s];
        b.on = 1;
        b.trans_off = r.one_in(4);
        b.bitmap = r.one_in(6);
        b.char2x2 = r.one_in(2);
        b.colour_mode = u8(r.below(7));
        b.one_word = r.one_in(2);
        b.char_mode = r.one_in(2);
        b.plane_size = u8(r.below(4));
        b.over_mode = u8(r.below(4));
        b.supplement = u16(r() & 0x3FF);
        // Mostly bases on 8192-byte steps, with some arbitrary 32-bit values to cover unaligned,
        // negative and far out-of-range ones.
        for (int p = 0; p < 16; p++) b.plane[p] = r.one_in(4) ? s32(r()) : s32(r.below(64) * 8192);
        b.param_b = r();
    }
    for (int k = 0; k < 2; k++) {
        // Fills the set as a run of 23 signed words starting at xst, so the count and the field
        // order must follow any change to rot_params. The usual range is -512 up to just under 512
        // in 16.16, with an occasional full 32-bit value.
        s32 *v = &l.rot[k].xst;
        for (int i = 0; i < 23; i++)
            v[i] = r.one_in(8) ? s32(r()) : s32(r() % 0x4000000) - 0x2000000;
        rot_params &p = l.rot[k];
        // Random matrices would practically never come out upright and unscaled, so that case is
        // forced for some sets.
        if (r.one_in(3)) {
            p.a = p.e = p.kx = p.ky = p.x_dot = 0x10000;
            p.b = p.c = p.d = p.f = p.y_dot = 0;
        }
    }
}

class Rot : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        // Registers, memory and decoder caches are globals shared by the tests, so each test
        // starts by resetting them.
        r_bge_load_cram_reset_for_test();
        g_rlive = bge_live{};
        layer.reset(new bge_layer);
    }
    // Decodes the line with the given spans and checks every dot against the reference.
    void check(int s, int line, int width, int margin, const std::vector<int> &spans) {
        // The filler makes a dot the decoder failed to write show up as a wrong priority rather
        // than as leftover data.
        std::memset(layer.get(), 0xAB, sizeof *layer);
        g_bge_line.nspans = int(spans.size());
        std::copy(spans.begin(), spans.end(), g_bge_line.spans);
        r_bge_rbg_line(s, line, width, margin, layer.get());
        // With no spans the line must be reported clear and the layer left untouched, which the
        // filler byte proves.
        if (spans.empty()) {
            EXPECT_EQ(g_bge_line.clear[s], 1);
            EXPECT_EQ(layer->prio[0], 0xAB);
            return;
        }
        // An empty line may be reported as clear instead of being written.
        const bool clear = g_bge_line.clear[s] != 0;
        for (int i = 0; i < width; i++) {
            bool in = false;
            // Spans are flat pairs of start and end, with the end excluded.
            for (size_t k = 0; k + 1 < spans.size(); k += 2)
                in |= i >= spans[k] && i < spans[k + 1];
            odot e{};
            u32 x, y;
            if (in && opos(s, line, margin, i, &x, &y)) e = odot_at(s, x, y);
            ASSERT_EQ(clear ? 0 : layer->prio[i], e.prio)
                << "screen " << s << " line " << line << " dot " << i;
            // The other fields of an undrawn dot are unspecified, so only its priority is
            // compared.
            if (!e.prio) continue;
            ASSERT_EQ(layer->flags[i], e.flag) << "dot " << i;
            ASSERT_EQ(layer->ratio[i], e.ratio) << "dot " << i;
            ASSERT_EQ(layer->rgb[i], e.rgb) << "dot " << i;
            seen++;
        }
    }
    std::unique_ptr<bge_layer> layer;
    long seen = 0;
};

TEST_F(Rot, LinesMatchTheDotRules) {
    Rng r(31337);
    int cases = 60 * test_corpus_scale();
    for (int c = 0; c < cases; c++) {
        random_state(r);
        if (c % 4 == 0) random_bge_memory(r, 3);
        // Must follow the register and memory changes, because cells decoded earlier stay cached
        // until a new composition begins.
        r_bge_compose_begin();
        int width = r.one_in(3) ? int(r.below(705)) : 352;
        int margin = r.one_in(2) ? 0 : int(r.below(200));
        for (int n = 0; n < 6; n++) {
            std::vector<int> spans;
            if (!r.one_in(3)) {
                int a = int(r.below(40));
                // Starts may lie up to 19 dots past the width and ends further still, so clipping
                // at the right edge is covered.
                while (a < width + 20 && spans.size() < 20) {
                    int b = a + 1 + int(r.below(120));
                    spans.push_back(a), spans.push_back(b);
                    a = b + 16 + int(r.below(60));
                }
            } else if (!r.one_in(4)) {
                spans = {0, width};
            }
            int line = int(r.below(512));
            for (int s = 4; s < 6; s++) {
                check(s, line, width, margin, spans);
                // A fatal assertion inside check only leaves check, so the loop has to stop
                // itself.
                if (HasFatalFailure()) return;
            }
        }
    }
    // Guards against a run that passes because nearly every dot was transparent.
    EXPECT_GT(seen, 10000);
}

// The edges of the map in screen-over modes 2 and 3, on an upright unscaled line whose dot i
// lies at map x = i - 4.
TEST_F(Rot, ScreenOverEdges) {
    bge_screen &b = g_rlive.screen[BGE_RBG0];
    b.on = 1, b.trans_off = 1, b.colour_mode = 3; // every dot drawn
    g_rlive.screen_prio[4] = 3;
    rot_params &p = g_rlive.rot[0];
    p = rot_params{};
    p.a = p.e = p.kx = p.ky = p.x_dot = 0x10000;
    p.mx = -4 * 0x10000;
    r_bge_compose_begin();
    // Mode 2 hides x = -1 and shows 0, mode 3 shows 511 and hides 512, and mode 0 wraps x = -1
    // round to a visible dot.
    struct {
        int over;
        int dot; // map x = dot - 4
        int shown;
    } cases[] = {{2, 3, 0}, {2, 4, 1}, {3, 515, 1}, {3, 516, 0}, {0, 3, 1}};
    for (auto &c : cases) {
        b.over_mode = u8(c.over);
        g_bge_line.spans[0] = 0, g_bge_line.spans[1] = 704, g_bge_line.nspans = 2;
        r_bge_rbg_line(BGE_RBG0, 0, 704, 0, layer.get());
        if (c.dot < 704) {
            EXPECT_EQ(layer->prio[c.dot] != 0, c.shown != 0) << c.over << " " << c.dot;
        }
    }
    // Mode 2 at map x = W - 1 and W: a margin moves dot 0 there.
    b.over_mode = 2;
    g_bge_line.spans[0] = 0, g_bge_line.spans[1] = 8, g_bge_line.nspans = 2;
    // Dot 0 lies at 0 + 2051 - 4 = 2047, the last map column, and dot 1 at 2048, just outside. A
    // 704-dot line without the margin would not reach that far.
    r_bge_rbg_line(BGE_RBG0, 0, 8, -2051, layer.get());
    EXPECT_NE(layer->prio[0], 0);
    EXPECT_EQ(layer->prio[1], 0);
}

// A decoded cell lives for one composition only.
TEST_F(Rot, CellsAreDecodedAfreshEachComposition) {
    bge_screen &b = g_rlive.screen[BGE_RBG0];
    b.on = 1, b.colour_mode = 1;
    g_rlive.screen_prio[4] = 5;
    rot_params &p = g_rlive.rot[0];
    p = rot_params{};
    p.a = p.e = p.kx = p.ky = p.x_dot = 0x10000;
    mem_w32(MEM_BGE_VRAM, 0x00000002); // cell 0: character 2 (byte 64)
    mem_w8(MEM_BGE_VRAM + 64, 9);
    // Colour 9 of the 16-bit palette, at byte 18, matching the code written just above.
    mem_w16(MEM_CRAM + 18, 0x001F);
    r_bge_compose_begin();
    g_bge_line.spans[0] = 0, g_bge_line.spans[1] = 8, g_bge_line.nspans = 2;
    r_bge_rbg_line(BGE_RBG0, 0, 8, 0, layer.get());
    EXPECT_EQ(layer->rgb[0], 0xF80000u);
    // Changed without a new composition, so the next line must still show the old cell.
    mem_w32(MEM_BGE_VRAM, 0x00000003); // character 3, dot 0 code 0: transparent
    r_bge_rbg_line(BGE_RBG0, 0, 8, 0, layer.get());
    EXPECT_EQ(layer->prio[0], 5) << "same composition: the cached cell serves";
    r_bge_compose_begin();
    r_bge_rbg_line(BGE_RBG0, 0, 8, 0, layer.get());
    // Either way of reporting an empty line is accepted.
    EXPECT_TRUE(g_bge_line.clear[BGE_RBG0] || layer->prio[0] == 0);
}

// The plain path of upright, unscaled lines against the per-dot path over the same lines.
TEST_F(Rot, PlainPathEqualsThePerDotPath) {
    Rng r(4711);
    std::unique_ptr<bge_layer> want(new bge_layer);
    int cases = 80 * test_corpus_scale();
    long plain = 0, shown = 0;
    for (int c = 0; c < cases; c++) {
        random_state(r);
        if (c % 4 == 0) random_bge_memory(r, 3);
        for (rot_params &p : g_rlive.rot) {
            p.a = p.e = p.kx = p.ky = p.x_dot = 0x10000;
            p.b = p.c = p.d = p.f = p.y_dot = 0;
        }
        for (int s = 4; s < 6; s++) {
            g_rlive.screen[s].bitmap = 0;
            // Modes 0 and 1 hide no dots, unlike 2 and 3.
            g_rlive.screen[s].over_mode = u8(r.below(2));
        }
        r_bge_compose_begin();
        int width = r.one_in(3) ? int(r.below(705)) : 704;
        int margin = int(r.below(400)) - 100;
        for (int n = 0; n < 4; n++) {
            std::vector<int> spans;
            int a = int(r.below(30));
            while (a < width && spans.size() < 28 && !r.one_in(4)) {
                int b = a + 1 + int(r.below(90));
                spans.push_back(a), spans.push_back(b);
                a = b + 16 + 8 * int(r.below(8));
            }
            if (spans.empty()) spans = {0, width};
            g_bge_line.nspans = int(spans.size());
            std::copy(spans.begin(), spans.end(), g_bge_line.spans);
            int line = int(r.below(512));
            for (int s = 4; s < 6; s++) {
                // Forces the per-dot path for the reference line. The switch is global, so it is
                // put back at once, before any assertion can leave the test.
                g_bge_tune.general_paths = 1;
                r_bge_rbg_line(s, line, width, margin, want.get());
                g_bge_tune.general_paths = 0;
                // Saved now because the second decode overwrites the same clear flag. The
                // reference layer is not refilled between lines, so its old dots must be ignored
                // when this is set.
                const bool want_clear = g_bge_line.clear[s] != 0;
                g_bge_line.colcache[s].epoch = 0; // the plain path rebuilds, and so shows it ran
                std::memset(layer.get(), 0xAB, sizeof *layer);
                r_bge_rbg_line(s, line, width, margin, layer.get());
                plain += g_bge_line.colcache[s].epoch == g_bge_chip.epoch;
                const bool clear = g_bge_line.clear[s] != 0;
                for (int i = 0; i < width; i++) {
                    u8 e = want_clear ? 0 : want->prio[i], g = clear ? 0 : layer->prio[i];
                    ASSERT_EQ(g, e) << "case " << c << " screen " << s << " dot " << i;
                    if (!e) continue;
                    shown++;
                    ASSERT_EQ(layer->flags[i], want->flags[i]) << "case " << c << " dot " << i;
                    ASSERT_EQ(layer->ratio[i], want->ratio[i]) << "case " << c << " dot " << i;
                    ASSERT_EQ(layer->rgb[i], want->rgb[i]) << "case " << c << " dot " << i;
                }
            }
        }
    }
    // Each case decodes eight lines, so this asks for more than one plain line per case on
    // average.
    EXPECT_GT(plain, cases) << "the plain path was not taken";
    EXPECT_GT(shown, 10000);
}

// Which columns the span writer hands to the column writer: only those holding span dots,
// whole, from the first column's width e on.
struct WriterCall {
    int first, end, pos;
};
// The writer callback has no context argument, so the calls are collected in a global.
std::vector<WriterCall> g_calls;
// Returning 1 reports that something was drawn, which the span writer must pass on as its own
// result.
int record_call(const column_list *, int first, int end, int pos, u32, u32, u8, bge_layer *) {
    g_calls.push_back({first, end, pos});
    return 1;
}

TEST(LineColsSpans, ColumnsHoldingSpanDots) {
    // Column 0 is e dots wide and the rest are 8. With e = 3, columns start at 0, 3 and 11, so
    // span 5 to 12 touches columns 1 and 2 and the call starts at dot 3. In the last case two
    // spans share column 1, and it is handed over once for each.
    struct {
        int e, count;
        std::vector<int> spans;
        std::vector<WriterCall> calls;
    } cases[] = {
        {3, 10, {5, 12}, {{1, 3, 3}}},
        {8, 10, {2, 4}, {{0, 1, 0}}},
        {8, 10, {0, 8, 24, 30}, {{0, 1, 0}, {3, 4, 24}}},
        {5, 4, {20, 80}, {{2, 4, 13}}}, // clipped to the list
        {8, 3, {30, 40}, {}},           // beyond the last column
        {2, 6, {0, 3, 3, 4}, {{0, 2, 0}, {1, 2, 2}}},
    };
    std::unique_ptr<bge_layer> layer(new bge_layer);
    for (auto &c : cases) {
        column_list list{};
        list.count = c.count;
        list.cols[0].dots = u8(c.e);
        for (int j = 1; j < c.count; j++) list.cols[j].dots = 8;
        g_bge_line.nspans = int(c.spans.size());
        std::copy(c.spans.begin(), c.spans.end(), g_bge_line.spans);
        g_calls.clear();
        int any = r_bge_line_cols_spans(record_call, &list, 0, 0, 0, layer.get(), 704);
        EXPECT_EQ(any, c.calls.empty() ? 0 : 1);
        // Fatal, since the loop below indexes g_calls by the expected count.
        ASSERT_EQ(g_calls.size(), c.calls.size()) << "e " << c.e;
        for (size_t k = 0; k < c.calls.size(); k++) {
            EXPECT_EQ(g_calls[k].first, c.calls[k].first) << "e " << c.e << " call " << k;
            EXPECT_EQ(g_calls[k].end, c.calls[k].end) << "e " << c.e << " call " << k;
            EXPECT_EQ(g_calls[k].pos, c.calls[k].pos) << "e " << c.e << " call " << k;
        }
    }
}

} // namespace
