// Picture composition against a slow reference composer written from the per-dot rules, over
// random states: tie order, colour calculation, shadow, offsets, sprite cover spans, the
// direct-colour sprite rows, row ranges, unchanged rows and the scroll clip; plus the worked
// values of the colour arithmetic and the order keys.
#include "host/mem.h"
#include "video/bge_local.h"
#include "video/spe.h"

#include "tests/support/corpus_scale.h"
#include "tests/video/bge_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// --- Reference: the sprite layer dot by dot ----------------------------------------------

struct rdot {
    // Priority 0 marks a transparent dot, so a zeroed rdot stands for "nothing here". In flags,
    // bit 0 means the dot calculates colour and bit 1 means it is a shadow dot. The ratio runs
    // from 0 to 31.
    u8 prio, flags, ratio;
    u32 rgb;
};

// Colours are returned with a zero top byte. The 16-bit form spreads three five-bit fields without
// filling the low three bits, so 0x001F gives 0xF80000 and 0x7FFF gives 0xF8F8F8.
u32 ref_cram(u32 i) {
    if (g_rlive.cram_mode == 2) {
        // Mode 2 has 1024 entries of four bytes. The first byte holds no colour; its top bit is
        // what ref_msb reads. Bytes 80 11 22 33 give colour 0x332211 and a top bit of 1.
        u32 a = MEM_CRAM + 4 * (i & 0x3FF);
        return (u32(mem_r8(a + 3)) << 16) | (u32(mem_r8(a + 2)) << 8) | mem_r8(a + 1);
    }
    u32 v = mem_r16(MEM_CRAM + 2 * (i & 0x7FF));
    return ((v & 31) << 19) | (((v >> 5) & 31) << 11) | (((v >> 10) & 31) << 3);
}
u32 ref_msb(u32 i) {
    if (g_rlive.cram_mode == 2) return mem_r8(MEM_CRAM + 4 * (i & 0x3FF)) >> 7;
    return mem_r16(MEM_CRAM + 2 * (i & 0x7FF)) >> 15;
}
u32 ref_mask() {
    // Outside mode 1 a palette index wraps at 1024 entries. In mode 0 the wrap has to happen here,
    // because ref_cram masks with 0x7FF there. Offset 5 with code 3 gives 1283, which wraps to
    // 259.
    return g_rlive.cram_mode == 1 ? 0x7FF : 0x3FF;
}

// Condition 3 falls through to true. Palette dots never ask here under that condition, since the
// caller tests the colour's own top bit; a direct-colour dot does ask and is always accepted.
bool ref_cond(u32 p) {
    const bge_live &l = g_rlive;
    switch (l.sprite_cc_cond & 3) {
    case 0: return p <= l.sprite_cc_num;
    case 1: return p == l.sprite_cc_num;
    case 2: return p >= l.sprite_cc_num;
    }
    return true;
}

// One framebuffer dot d by the sprite type's layout.
rdot ref_sprite_dot(u32 d) {
    const bge_live &l = g_rlive;
    struct lay {
        // Shift and width of the priority register number (ps, pb) and of the ratio register
        // number (rs, rb), the width of the colour code (cb), and whether bit 15 is a shadow or
        // window bit (sh). Width 0 selects register 0. Type 0 splits 0x4805 into priority register
        // 1, ratio register 1 and code 5.
        int ps, pb, rs, rb, cb, sh;
    };
    static const lay T[16] = {
        {14, 2, 11, 3, 11, 0}, {13, 3, 11, 2, 11, 0}, {14, 1, 11, 3, 11, 1}, {13, 2, 11, 2, 11, 1},
        {13, 2, 10, 3, 10, 1}, {12, 3, 11, 1, 11, 1}, {12, 3, 10, 2, 10, 1}, {12, 3, 9, 3, 9, 1},
        {7, 1, 0, 0, 7, 0},    {7, 1, 6, 1, 6, 0},    {6, 2, 0, 0, 6, 0},    {0, 0, 6, 2, 6, 0},
        {7, 1, 0, 0, 8, 0},    {7, 1, 6, 1, 8, 0},    {6, 2, 0, 0, 8, 0},    {0, 0, 6, 2, 8, 0}};
    int type = l.sprite_type & 15;
    const lay &t = T[type];
    bool en = (l.cc_enable >> 6) & 1;
    rdot o{};
    // Types 8 and up look at the low byte alone, so this mask must come before the empty test:
    // 0x1200 is an empty dot for them.
    if (type >= 8) d &= 0xFF;
    if (d == 0) return o;
    // A direct-colour dot carries no register numbers, so it takes priority and ratio from
    // register 0. It returns before the shadow tests, so it can't be a shadow dot.
    if (type < 8 && l.sprite_rgb && (d & 0x8000)) {
        o.prio = l.sprite_prio[0];
        o.ratio = l.sprite_ratio[0];
        o.flags = en && ref_cond(o.prio);
        o.rgb = ((d & 31) << 19) | (((d >> 5) & 31) << 11) | (((d >> 10) & 31) << 3);
        return o;
    }
    u32 c = d & ((1u << t.cb) - 1);
    // The shadow code has every bit of the colour code set except bit 0: 0x7FE for 11-bit codes,
    // 0x3E for 6-bit ones.
    bool shadow = c == (((1u << t.cb) - 1) & ~1u);
    // For types with sh set, bit 15 makes the dot transparent while the sprite window is on.
    // Otherwise it turns a zero colour code into a shadow, and a dot with any other code keeps its
    // normal meaning.
    if (t.sh && (d & 0x8000)) {
        if (l.sprite_window) return o;
        if (c == 0) shadow = true;
        d &= 0x7FFF;
    }
    u32 idx = ((l.cram_offset[5] & 7) * 256 + c) & ref_mask();
    o.prio = l.sprite_prio[t.pb ? (d >> t.ps) & ((1u << t.pb) - 1) : 0];
    o.ratio = l.sprite_ratio[t.rb ? (d >> t.rs) & ((1u << t.rb) - 1) : 0];
    // The two bits are independent, so a shadow dot can also have the calculation bit set.
    // Condition 3 judges the palette entry after the index wraps; the other conditions judge the
    // priority just looked up.
    o.flags = u8((shadow ? 2 : 0) |
                 (en && ((l.sprite_cc_cond & 3) == 3 ? ref_msb(idx) != 0 : ref_cond(o.prio))));
    o.rgb = ref_cram(idx);
    return o;
}

// --- Reference: the composition of one dot -------------------------------------------------

u32 ch(u32 c, int s) {
    return (c >> s) & 0xFF;
}
// The weights 31 - r and r + 1 add up to 32, so the top colour never counts in full: 0xFF over
// 0x00 gives 0xF7 at ratio 0, 0x7F at 15 and 0 at 31. Add mode ignores the ratio and stops each
// channel at 255.
u32 ref_mix(u32 t, u32 s, u32 r) {
    u32 o = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        u32 v = g_rlive.cc_add_mode ? std::min(ch(t, sh) + ch(s, sh), 255u)
                                    : (ch(t, sh) * (31 - r) + ch(s, sh) * (r + 1)) / 32;
        o |= v << sh;
    }
    return o;
}
int ref_off(int v) {
    // Offsets are nine-bit two's complement: 0x0FF is 255, 0x100 is -256 and 0x1FF is -1. Higher
    // bits are dropped first.
    v &= 0x1FF;
    return v >= 256 ? v - 512 : v;
}

struct rlayer {
    int index; // layer record number
    int order; // place in the tie order
    // Borrowed from the row buffers of ref_picture, indexed by screen dot; valid only until the
    // next row is decoded into them.
    const rdot *dots;
};

// The shown colour of a dot given the opaque layers there (any order) and the back colour.
u32 ref_dot(std::vector<rlayer> ls, int x, u32 back) {
    const bge_live &l = g_rlive;
    // Maps a layer record to its bit in the shadow and offset masks. Record 5 shares bit 0 with
    // record 0, which is unambiguous because ref_picture never lists both. Bit 5 belongs to the
    // back colour and is set separately below.
    static const int bit_of[7] = {0, 1, 2, 3, 4, 0, 6};
    std::vector<rlayer> op;
    for (const rlayer &e : ls)
        if (e.dots[x].prio) op.push_back(e);
    // Higher priority comes first, and a tie goes to the smaller place in the list. Places are
    // distinct, so the order is fully decided whatever order the layers arrive in.
    std::stable_sort(op.begin(), op.end(), [&](const rlayer &a, const rlayer &b) {
        if (a.dots[x].prio != b.dots[x].prio) return a.dots[x].prio > b.dots[x].prio;
        return a.order < b.order;
    });
    u32 c;
    int bit;
    // A shadow dot acts as a shadow only when it is the topmost opaque dot. It is then taken out
    // and the layer below it is shown. Lower down it counts as an ordinary sprite dot whose colour
    // can still be the second one in a mix.
    if (!op.empty() && op[0].index == BGE_LAYER_SPRITE && (op[0].dots[x].flags & 2)) {
        std::vector<rlayer> bg;
        for (const rlayer &e : op)
            if (e.index != BGE_LAYER_SPRITE) bg.push_back(e);
        if (bg.empty()) {
            bit = 5;
            // Halving all channels with one shift lets a low bit slip into the channel below; the
            // mask removes it. 0x808080 becomes 0x404040.
            c = (l.shadow_enable >> 5) & 1 ? (back >> 1) & 0x7F7F7F : back;
        } else {
            bit = bit_of[bg[0].index];
            const rdot &t = bg[0].dots[x];
            c = t.rgb;
            // The top colour is halved before the mix, so the second colour enters at full
            // strength. Halving the mixed result would give different values.
            if ((l.shadow_enable >> bit) & 1) c = (c >> 1) & 0x7F7F7F;
            if (t.flags & 1) {
                // With no second screen the back colour takes its place, and in second-ratio mode
                // its ratio comes from back_ratio. The sprite was removed above, so it can't be
                // the second colour here.
                u32 s = bg.size() > 1 ? bg[1].dots[x].rgb : back;
                u32 r = l.cc_ratio_mode ? (bg.size() > 1 ? bg[1].dots[x].ratio : l.back_ratio)
                                        : t.ratio;
                c = ref_mix(c, s, r);
            }
        }
    } else if (op.empty()) {
        bit = 5;
        c = back;
    } else {
        bit = bit_of[op[0].index];
        const rdot &t = op[0].dots[x];
        c = t.rgb;
        if (t.flags & 1) {
            // Here the sprite may be either the top or the second layer. As above, the back colour
            // and back_ratio stand in when there is just one opaque layer.
            u32 s = op.size() > 1 ? op[1].dots[x].rgb : back;
            u32 r =
                l.cc_ratio_mode ? (op.size() > 1 ? op[1].dots[x].ratio : l.back_ratio) : t.ratio;
            c = ref_mix(c, s, r);
        }
    }
    // The offset comes last and is chosen by the layer shown on top, even if a second colour was
    // mixed in. Below a shadow sprite that is the screen's own bit, not the sprite's.
    if ((l.offset_enable >> bit) & 1) {
        const s16 *o = (l.offset_select >> bit) & 1 ? l.offset_b : l.offset_a;
        u32 m = 0;
        for (int k = 0; k < 3; k++) {
            // The sum is formed as a signed value and clamped per channel, so 10 + 255 stops at
            // 255 and 128 - 256 stops at 0 without borrowing from a neighbour.
            int v = int(ch(c, 16 - 8 * k)) + ref_off(o[k]);
            m |= u32(std::clamp(v, 0, 255)) << (16 - 8 * k);
        }
        c = m;
    }
    return c;
}

u16 ref565(u32 c) {
    // The low bits are cut off, not rounded: 0x070307 becomes 0 and 0xF8FCF8 becomes 65535.
    return u16(((ch(c, 16) >> 3) << 11) | ((ch(c, 8) >> 2) << 5) | (ch(c, 0) >> 3));
}

// The whole picture by the rules: each listed screen decoded over the full line, the sprite
// layer dot by dot from the framebuffer, then every dot composed on its own.
void ref_picture(std::vector<u32> &out, int width, int height, const u16 *fb, int pitch, int margin,
                 int sprite_x, int row0, int row1, const u8 *same, u32 clip_mask, int cx0,
                 int cx1) {
    const bge_live &l = g_rlive;
    // Output rows lie n dots apart, not width dots. A width above the line limit therefore
    // shortens the rows, and callers must size and index their buffers by the same n.
    int n = std::min(width, BGE_LINE_DOTS);
    // Screen columns at or beyond this limit get no sprite dots, even if the pitch would allow
    // reading them.
    int fbw = g_rspe.fb8 ? 1024 : 512;
    // The place in this list decides ties between equal priorities, the sprite layer first.
    // Skipping a layer below keeps the relative order of the rest.
    static const int tie[7] = {6, 4, 0, 5, 1, 2, 3};
    bool rbg1 = l.screen[5].on;
    std::vector<int> list;
    for (int L : tie) {
        if (L == 6)
            list.push_back(L);
        else if (L == 5) {
            // When screen 5 is on it is listed under the priority of screen 0, and records 0 and 1
            // drop out of the list. A screen with priority 0 is never listed.
            if (rbg1 && l.screen_prio[0]) list.push_back(L);
        } else if (l.screen[L].on && l.screen_prio[L] && !(rbg1 && L <= 1))
            list.push_back(L);
    }
    std::vector<std::vector<rdot>> dots(8, std::vector<rdot>(BGE_LINE_DOTS));
    std::unique_ptr<bge_layer> rec(new bge_layer);
    // The line decoders are called directly below, outside the compositor, so the reference has to
    // start the picture itself first.
    r_bge_compose_begin();
    for (int r = std::max(row0, 0); r < height && r < row1; r++) {
        // Skipped rows leave out untouched, which is how the caller recognises them. The same
        // array holds 512 flags, so later rows are always composed.
        if (same && r <= 511 && same[r]) continue;
        // One colour per row, two bytes apart, or a single colour for the whole picture. The mask
        // wraps the address within 512 KB and keeps it even.
        u32 v =
            mem_r16(MEM_BGE_VRAM + ((u32(l.back_addr) + (l.back_per_line ? 2u * r : 0)) & 0x7FFFE));
        u32 back = ((v & 31) << 19) | (((v >> 5) & 31) << 11) | (((v >> 10) & 31) << 3);
        std::vector<rlayer> ls;
        for (size_t i = 0; i < list.size(); i++) {
            int L = list[i];
            std::vector<rdot> &d = dots[L];
            if (L == 6) {
                for (int x = 0; x < n; x++) {
                    // A positive sprite_x moves the sprite layer to the right. Columns that fall
                    // outside the framebuffer row stay transparent instead of reading a
                    // neighbouring row.
                    int fx = x - sprite_x;
                    d[x] = rdot{};
                    if (r <= 511 && x < fbw && fx >= 0 && fx < pitch)
                        d[x] = ref_sprite_dot(fb[size_t(r) * pitch + fx]);
                }
            } else {
                // Spans are start and end pairs and nspans counts the bounds, so 2 means one span.
                // Setting it to the full line makes the reference independent of spans left behind
                // by an earlier composition.
                g_bge_line.spans[0] = 0, g_bge_line.spans[1] = n, g_bge_line.nspans = 2;
                if (L >= 4)
                    r_bge_rbg_line(L, r, n, margin, rec.get());
                else
                    r_bge_nbg_line(L, r, n, margin, rec.get());
                for (int x = 0; x < n; x++) {
                    // Bit L of the mask confines screen L to columns cx0 up to but not including
                    // cx1. The sprite layer goes through the other branch and is not clipped.
                    bool clipped = ((clip_mask >> L) & 1) && (x < cx0 || x >= cx1);
                    // A set clear flag means the whole line is transparent, so it is tested before
                    // the record, whose contents then don't matter.
                    d[x] = g_bge_line.clear[L] || clipped || !rec->prio[x]
                               ? rdot{}
                               : rdot{rec->prio[x], rec->flags[x], rec->ratio[x], rec->rgb[x]};
                }
            }
            ls.push_back(rlayer{L, int(i), d.data()});
        }
        for (int x = 0; x < n; x++) out[size_t(r) * n + x] = ref_dot(ls, x, back);
    }
}

// --- Random states -----------------------------------------------------------------------

void random_state(Rng &r, std::vector<u16> &fb, int kind) {
    bge_live &l = g_rlive;
    // Starting from zero keeps one case from leaking into the next. The generator is seeded by the
    // tests, so adding, removing or reordering a draw in this function changes the states that
    // follow.
    l = bge_live{};
    l.cram_mode = u8(r.below(3));
    l.cc_enable = u8(r.one_in(4) ? 0 : r());
    l.cc_ratio_mode = r.one_in(2);
    l.cc_add_mode = r.one_in(3);
    l.shadow_enable = u8(r());
    l.back_ratio = u8(r.below(32));
    l.back_addr = s32(r.below(0x80000) & ~1u);
    l.back_per_line = r.one_in(2);
    l.sprite_type = u8(r.below(16));
    l.sprite_rgb = r.one_in(2);
    l.sprite_window = r.one_in(4);
    l.sprite_cc_cond = u8(r.below(4));
    l.sprite_cc_num = u8(r.below(8));
    for (int i = 0; i < 8; i++)
        l.sprite_prio[i] = u8(r.below(8)), l.sprite_ratio[i] = u8(r.below(32));
    for (int i = 0; i < 6; i++) l.cram_offset[i] = u8(r.below(8));
    for (int i = 0; i < 5; i++) {
        l.screen_prio[i] = u8(r.below(8));
        l.screen_ratio[i] = u8(r.below(32));
        l.special_cc[i] = u8(r.below(4));
        l.special_prio[i] = u8(r.below(3));
    }
    l.offset_enable = u8(r.one_in(3) ? 0 : r());
    l.offset_select = u8(r());
    for (int k = 0; k < 3; k++) {
        // Raw nine-bit values, with the sign still encoded; 0x1FF stands for -1. RandomLine
        // differs: it fills the compositor's table with values that are already signed.
        l.offset_a[k] = s16(r.one_in(3) ? 0 : r.below(0x200));
        l.offset_b[k] = s16(r.one_in(2) ? 0 : r.below(0x200));
    }
    for (int s = 0; s < 6; s++) {
        bge_screen &b = l.screen[s];
        b.on = r.one_in(4) ? 0 : 1;
        b.trans_off = r.one_in(6);
        b.char2x2 = r.one_in(2);
        // Modes 0 and 1 are favoured; a third of the draws range over 0 to 5.
        b.colour_mode = u8(r.below(3) == 0 ? r.below(6) : r.below(2));
        b.one_word = r.one_in(2);
        b.char_mode = r.one_in(2);
        b.plane_size = u8(r.below(4));
        b.over_mode = u8(r.below(4));
        b.supplement = u16(r() & 0x3FF);
        // Plane addresses are multiples of 8192; the largest, 63 * 8192 = 516096, still lies below
        // 512 KB.
        for (int p = 0; p < 16; p++) b.plane[p] = s32(r.below(64) * 8192);
        b.scroll_x = s32(r() & 0x0FFFFFFF);
        b.scroll_y = s32(r() & 0x0FFFFFFF);
        // One case in four is scaled, with steps from half of the unscaled 0x10000 to just under
        // two and a half times it.
        b.step_x = b.step_y = r.one_in(4) ? s32(0x8000 + r.below(0x20000)) : 0x10000;
        b.param_b = r.below(2);
    }
    for (int k = 0; k < 2; k++) {
        rot_params &p = l.rot[k];
        // Fills the parameters as a plain array, which relies on 23 consecutive s32 members
        // starting at xst. A change to the layout of rot_params has to be matched here.
        s32 *v = &p.xst;
        for (int i = 0; i < 23; i++) v[i] = s32(r() % 0x2000000) - 0x1000000;
        if (r.one_in(2)) { // an upright, unscaled floor
            p.a = p.e = 0x10000;
            p.b = p.c = p.d = p.f = 0;
            p.x_dot = 0x10000, p.y_dot = 0;
            p.kx = p.ky = 0x10000;
        }
    }
    // Direct colour exists in sprite types 0 to 7 alone, hence the type limit. Priority 7 and a
    // cleared offset bit put the sprites in front unshifted, and half of these cases also switch
    // off their colour calculation.
    if (kind == 1) { // rotation screens under direct-colour sprites
        for (int s = 0; s < 4; s++) l.screen[s].on = 0;
        l.screen[4].on = 1;
        l.sprite_rgb = 1;
        l.sprite_type = u8(r.below(8));
        l.sprite_prio[0] = 7;
        l.offset_enable &= ~0x40;
        if (r.one_in(2)) l.cc_enable &= ~0x40;
    }
    // Framebuffer rows: empty, palette, direct colour or mixed.
    for (int y = 0; y < SPE_FB_ROWS; y++) {
        // 0 leaves the row empty, 1 fills it with palette dots, 2 with direct colour. 3 mixes them
        // dot by dot: a direct-colour draw replaces the palette value drawn just before it.
        int rk = int(r.below(4));
        u16 *row = &fb[size_t(y) * SPE_FB_PITCH];
        for (int x = 0; x < SPE_FB_PITCH; x++) {
            u16 d = 0;
            if (rk == 1 || (rk == 3 && r.one_in(2))) d = u16(r() & (r.one_in(2) ? 0x7FFF : 0xFFFF));
            if (rk == 2 || (rk == 3 && r.one_in(3))) d = u16(0x8000 | r());
            // Sets bits 1 to 10 and leaves bit 0 random, so about half of these dots hold the
            // exact shadow code, for narrower colour codes as well as for 11-bit ones.
            if (rk == 1 && r.one_in(8)) d = u16(r() | 0x7FE); // shadow codes
            row[x] = d;
        }
    }
}

// Composes the picture in both output forms and compares each dot with the reference
// composer; rows the reference leaves alone must keep their previous contents.
void expect_reference(int c, int width, int height, const std::vector<u16> &fb, int margin,
                      int sprite_x, int row0, int row1, const u8 *sp, u32 clip, int x0, int x1) {
    const int n = std::min(width, BGE_LINE_DOTS);
    const size_t dots = size_t(n) * height;
    for (int form = 0; form < 2; form++) {
        // The fill marks dots that were not written. Its nonzero top byte sets it apart from the
        // colours built by the reference, whose top byte is zero.
        std::vector<u32> exp(dots, 0x12345678), got32(dots, 0x12345678);
        std::vector<u16> got16(dots, 0x1234);
        ref_picture(exp, width, height, fb.data(), SPE_FB_PITCH, margin, sprite_x, row0, row1, sp,
                    clip, x0, x1);
        if (form == 0)
            r_bge_compose(got32.data(), width, height, fb.data(), SPE_FB_PITCH, margin, sprite_x);
        else
            r_bge_compose_rgb565(got16.data(), width, height, fb.data(), SPE_FB_PITCH, margin,
                                 sprite_x);
        for (size_t i = 0; i < dots; i++) {
            int y = int(i / n), x = int(i % n);
            // The reference alone decides whether a dot was to be left alone. The 16-bit output
            // couldn't tell, because 0x1234 is also a possible colour there.
            bool kept = exp[i] == 0x12345678;
            if (form == 0) {
                u32 e = kept ? 0x12345678 : 0xFF000000 | exp[i];
                ASSERT_EQ(got32[i], e) << "case " << c << " row " << y << " dot " << x;
            } else {
                u16 e = kept ? 0x1234 : ref565(exp[i]);
                ASSERT_EQ(got16[i], e) << "case " << c << " row " << y << " dot " << x;
            }
        }
    }
}

// Draws a scroll clip, sets it with the row range and the unchanged rows, and checks the
// picture against the reference composer.
void clip_and_check(Rng &r, int c, int width, int height, const std::vector<u16> &fb, int margin,
                    int sprite_x, int row0, int row1, const u8 *sp) {
    // Half of the cases clip nothing. The others pick any mix of the six screen bits.
    u32 clip = r.one_in(2) ? r.below(64) : 0;
    int cx0 = int(r.below(400)), cx1 = int(r.below(800));
    r_bge_rows(row0, row1);
    r_bge_rows_same(sp);
    r_bge_scroll_clip(clip, cx0, cx1);
    // The compositor is given the raw limits, the reference the clamped ones, so the compositor
    // must arrive at the same window by itself. With limits 300 and 100 the window is empty and
    // the masked screens vanish.
    int x0 = std::clamp(cx0, 0, 704), x1 = std::clamp(cx1, x0, 704);
    expect_reference(c, width, height, fb, margin, sprite_x, row0, row1, sp, clip, x0, x1);
}

// The row range, the unchanged rows and the scroll clip are global settings that outlast a
// picture. They are put back to "whole picture, nothing skipped, no clip" before and after each
// test.
class Compose : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        r_bge_load_cram_reset_for_test();
        g_rlive = bge_live{};
        g_rspe = spe_display{};
        r_bge_rows(0, 0x40000000);
        r_bge_rows_same(nullptr);
        r_bge_scroll_clip(0, 0, BGE_LINE_DOTS);
    }
    void TearDown() override {
        r_bge_rows(0, 0x40000000);
        // The flags handed over by a test live in its own vector, which is gone by now, so the
        // setting must not keep referring to them.
        r_bge_rows_same(nullptr);
        r_bge_scroll_clip(0, 0, BGE_LINE_DOTS);
    }
};

TEST_F(Compose, PicturesMatchTheDotRules) {
    Rng r(4242);
    std::vector<u16> fb(size_t(SPE_FB_PITCH) * SPE_FB_ROWS);
    std::vector<u8> same(512);
    long fast_rows = 0, rows = 0;
    int cases = 40 * test_corpus_scale();
    for (int c = 0; c < cases; c++) {
        int kind = c % 3 == 1 ? 1 : 0;
        random_state(r, fb, kind);
        // Memory is redrawn every fifth case, beginning with case 0, so the first picture already
        // has contents. The cases between reuse it under new registers.
        if (c % 5 == 0) random_bge_memory(r, 4);
        g_rspe.fb8 = r.one_in(6);
        // 800 exceeds the line limit and is cut to it; 13 ends in the middle of an eight-dot
        // group.
        static const int widths[] = {320, 352, 704, 800, 13};
        int width = widths[r.below(5)];
        int height = int(1 + r.below(24));
        int margin = r.one_in(2) ? 0 : int(r.below(200));
        int sprite_x = kind == 1 || r.one_in(2) ? 0 : int(r.below(100)) - 50;
        // The range may begin above the picture, end below it, or be empty when row1 does not
        // exceed row0; then nothing may be written.
        int row0 = r.one_in(3) ? int(r.below(10)) - 5 : 0;
        int row1 = r.one_in(3) ? int(r.below(30)) : 0x40000000;
        const u8 *sp = nullptr;
        if (r.one_in(3)) {
            for (u8 &s : same) s = r.one_in(4);
            sp = same.data();
        }
        int n = std::min(width, BGE_LINE_DOTS);
        clip_and_check(r, c, width, height, fb, margin, sprite_x, row0, row1, sp);
        // A failed assertion in the helper returns from the helper alone. Without this check the
        // loop would go on and report every later case too.
        if (HasFatalFailure()) return;
        if (kind == 1)
            for (int y = 0; y < height; y++) {
                rows++;
                bool all = true;
                // Counts rows whose shown dots all have bit 15 set. This looks at the input, not
                // at the path taken, and the check at the end fails if the random rows never
                // produce one.
                for (int x = 0; x < n; x++)
                    all = all && (fb[size_t(y) * SPE_FB_PITCH + x] & 0x8000);
                fast_rows += all;
            }
    }
    EXPECT_GT(fast_rows, 0) << "the corpus never reached a direct-colour row";
    EXPECT_GT(rows, 0);
}

// --- Worked values ------------------------------------------------------------------------

struct LineFixture : Compose {
    // List places 0, 1 and 2 get codes 7, 6 and 5. A key is priority * 8 + code, so at equal
    // priority the earlier entry wins.
    int list[3] = {BGE_LAYER_SPRITE, BGE_NBG0, BGE_NBG1};
    void SetUp() override {
        Compose::SetUp();
        // The line records are global and keep what earlier tests decoded, so they are cleared to
        // make undrawn layers transparent.
        std::memset(g_bge_line.lay, 0, sizeof g_bge_line.lay);
        std::memset(g_bge_line.clear, 0, sizeof g_bge_line.clear);
        std::memset(g_bge_comp.offsel, 0, sizeof g_bge_comp.offsel);
        std::memset(g_bge_comp.offv, 0, sizeof g_bge_comp.offv);
        r_bge_set_layer_codes(list, 3);
    }
    // Composes dot 0 with NBG0 on top of NBG1 (top colour calculated at ratio r).
    u32 two(u32 top, u32 sec, int r, int add) {
        g_bge_line.lay[0].prio[0] = 5, g_bge_line.lay[0].flags[0] = 1,
        g_bge_line.lay[0].ratio[0] = u8(r);
        g_bge_line.lay[0].rgb[0] = top;
        g_bge_line.lay[1].prio[0] = 3, g_bge_line.lay[1].rgb[0] = sec;
        g_bge_line.lay[6].prio[0] = 0;
        // Merging keeps the two largest keys seen so far, so stale keys would survive unless they
        // are zeroed first. Here the result is 5 * 8 + 6 = 46 on top and 3 * 8 + 5 = 29 second.
        g_bge_line.key_top[0] = g_bge_line.key_sec[0] = 0;
        for (int i = 0; i < 3; i++) r_bge_merge_keys(g_bge_line.lay[list[i]].prio, 7 - i, 0, 1);
        u32 out = 0;
        r_bge_compose_line_r(list, 3, 0, &out, nullptr, 0, 1, 0, add, 0);
        return out;
    }
};

TEST_F(LineFixture, ColourCalculationWorkedValues) {
    // For ratio 16 the weights are 15 and 17: 0xC8 over 0x64 gives (200 * 15 + 100 * 17) / 32 =
    // 146, or 0x92. The last two rows add, where 200 + 100 stops at 255.
    struct {
        u32 top, sec;
        int ratio, add;
        u32 out;
    } cases[] = {
        {0xFF0000, 0x0000FF, 0, 0, 0xFFF70007},  {0xFF0000, 0x0000FF, 15, 0, 0xFF7F007F},
        {0xFF0000, 0x0000FF, 31, 0, 0xFF0000FF}, {0xC86432, 0x64C8FA, 16, 0, 0xFF92999C},
        {0xC0C0C0, 0x808080, 0, 1, 0xFFFFFFFF},  {0xC86400, 0x64C8FA, 0, 1, 0xFFFFFFFA},
    };
    for (auto &c : cases) EXPECT_EQ(two(c.top, c.sec, c.ratio, c.add), c.out) << c.ratio;
}

TEST_F(LineFixture, Rgb565WorkedValues) {
    // 0x123456 splits into 0x12 >> 3 = 2, 0x34 >> 2 = 13 and 0x56 >> 3 = 10, which makes 2 * 2048
    // + 13 * 32 + 10 = 4522. The other rows show that the low bits are dropped.
    struct {
        u32 c;
        u16 v;
    } cases[] = {{0x123456, 4522}, {0xFFFFFF, 65535}, {0xF8FCF8, 65535}, {0x070307, 0}};
    for (auto &c : cases) {
        g_bge_line.lay[6].prio[0] = 7, g_bge_line.lay[6].rgb[0] = c.c;
        g_bge_line.key_top[0] = g_bge_line.key_sec[0] = 0;
        r_bge_merge_keys(g_bge_line.lay[6].prio, 7, 0, 1);
        u16 out = 0;
        r_bge_compose_line_r(list, 3, 0, nullptr, &out, 0, 1, 0, 0, 0);
        EXPECT_EQ(out, c.v);
    }
}

TEST_F(LineFixture, KeysKeepTheTopTwoWhateverTheMergeOrder) {
    // Sprite 3, NBG0 3, NBG1 6 with codes 7, 6, 5: top 53 (NBG1), second 31 (the sprite).
    g_bge_line.lay[6].prio[0] = 3, g_bge_line.lay[0].prio[0] = 3, g_bge_line.lay[1].prio[0] = 6;
    // The entries are list places, and the code follows the layer, not the moment of merging. In
    // the first order NBG0's key 30 is second for a while, until 53 takes the top and pushes 31
    // down over it.
    const int orders[3][3] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}};
    for (auto &o : orders) {
        g_bge_line.key_top[0] = g_bge_line.key_sec[0] = 0;
        for (int i : o) r_bge_merge_keys(g_bge_line.lay[list[i]].prio, 7 - i, 0, 1);
        EXPECT_EQ(g_bge_line.key_top[0], 53);
        EXPECT_EQ(g_bge_line.key_sec[0], 31);
    }
}

TEST_F(LineFixture, ShadowDots) {
    g_rlive.shadow_enable = 0x21; // NBG0 and the back screen
    g_bge_line.lay[6].prio[0] = 7, g_bge_line.lay[6].flags[0] = 2;
    // Merges afresh on each call, because the priorities change between calls and old keys would
    // otherwise remain.
    auto run = [&](u32 back) {
        g_bge_line.key_top[0] = g_bge_line.key_sec[0] = 0;
        for (int i = 0; i < 3; i++) r_bge_merge_keys(g_bge_line.lay[list[i]].prio, 7 - i, 0, 1);
        u32 out = 0;
        r_bge_compose_line_r(list, 3, back, &out, nullptr, 0, 1, 0, 0, 0);
        return out;
    };
    EXPECT_EQ(run(0x808080), 0xFF404040u); // over nothing: the back colour halved
    g_bge_line.lay[1].prio[0] = 2, g_bge_line.lay[1].rgb[0] = 0x806040;
    EXPECT_EQ(run(0), 0xFF806040u); // NBG1's shadow bit is clear
    // NBG0 now lies above NBG1 and its shadow bit is set, so it is the layer that gets halved,
    // from 0xFF to 0x7F, before the mix.
    g_bge_line.lay[0].prio[0] = 4, g_bge_line.lay[0].rgb[0] = 0xFF0000,
    g_bge_line.lay[0].flags[0] = 1;
    g_bge_line.lay[0].ratio[0] = 31; // halved NBG0 mixed with NBG1 at ratio 31: NBG1 alone
    EXPECT_EQ(run(0), 0xFF806040u);
    g_bge_line.lay[0].ratio[0] = 0;
    // At ratio 0 the first channel is (127 * 31 + 128) / 32 = 127, the second 96 / 32 = 3 and the
    // third 64 / 32 = 2, giving 0xFF7F0302.
    EXPECT_EQ(run(0), u32(0xFF000000 | ((0x7F * 31 + 0x80) >> 5) << 16 | (0x60 >> 5) << 8 | 2));
}

TEST_F(LineFixture, OffsetsClampAfterTheMix) {
    // Selector 1 applies the first three offsets to NBG0: 0x80 - 256 stops at 0, 0x0A + 255 stops
    // at 0xFF and 0x80 stays. The calculation flag is clear, so the add mode passed below changes
    // nothing.
    g_bge_comp.offv[0] = -256, g_bge_comp.offv[1] = 255, g_bge_comp.offv[2] = 0;
    g_bge_comp.offsel[0] = 1;
    g_bge_line.lay[0].prio[0] = 5, g_bge_line.lay[0].flags[0] = 0,
    g_bge_line.lay[0].rgb[0] = 0x800A80;
    g_bge_line.lay[1].prio[0] = 0;
    g_bge_line.key_top[0] = g_bge_line.key_sec[0] = 0;
    r_bge_merge_keys(g_bge_line.lay[0].prio, 6, 0, 1);
    u32 out = 0;
    r_bge_compose_line_r(list, 3, 0, &out, nullptr, 0, 1, 0, 1, 1);
    EXPECT_EQ(out, 0xFF00FF80u);
}

TEST(CoverSpans, GroupsLeftOut) {
    // Spans list what still has to be decoded, as start and end pairs. Two covered groups at an
    // edge or three in the middle are left out, but the lone covered group in "010" stays inside
    // one span, since the expected result is 0 to 24.
    struct {
        int n;
        const char *groups; // per 8-dot group: 1 sprite-only
        std::vector<int> spans;
    } cases[] = {
        {704, "", {}},           {20, "11", {16, 20}}, {24, "010", {0, 24}},
        {40, "11011", {16, 24}}, {5, "", {0, 5}},      {48, "011100", {0, 8, 32, 48}},
    };
    for (auto &c : cases) {
        bge_layer &S = g_bge_line.lay[BGE_LAYER_SPRITE];
        std::memset(S.flags, 0, sizeof S.flags);
        for (int x = 0; x < c.n; x++) {
            size_t g = size_t(x / 8);
            // Groups past the end of the string count as not covered. The 704-dot case is covered
            // throughout, so no span remains.
            bool only = c.n == 704 || (g < std::strlen(c.groups) && c.groups[g] == '1');
            S.prio[x] = only ? 7 : 4;
        }
        r_bge_cover_spans(c.n, 5);
        EXPECT_EQ(std::vector<int>(g_bge_line.spans, g_bge_line.spans + g_bge_line.nspans), c.spans)
            << c.n << c.groups;
    }
    // One dot below the key, or one shadow dot, spoils a group.
    bge_layer &S = g_bge_line.lay[BGE_LAYER_SPRITE];
    std::memset(S.prio, 7, 32);
    // The shadow dot spoils group 0 and the low priority spoils group 2. Groups 1 and 3 are still
    // covered, but each stands alone, so the whole range stays one span.
    S.flags[3] = 2;
    S.prio[20] = 4;
    r_bge_cover_spans(32, 5);
    EXPECT_EQ(std::vector<int>(g_bge_line.spans, g_bge_line.spans + g_bge_line.nspans),
              (std::vector<int>{0, 32}));
}

// --- The grouped paths against the per-dot paths -------------------------------------------

// Restores the fast paths even when an assertion leaves a test early.
// The general paths, on the baseline instruction set.
struct GeneralPaths {
    // Sets both switches together, and the destructor sets them to 0, not to their earlier values.
    // Nesting two of these would bring the fast paths back when the inner one ends.
    explicit GeneralPaths(int on) { g_bge_tune.general_paths = g_bge_tune.baseline_simd = on; }
    ~GeneralPaths() { g_bge_tune.general_paths = g_bge_tune.baseline_simd = 0; }
};

// The grouped composition's 16-byte form (wide 0) or, where the processor has it, its 32-byte
// one (wide 1).
struct WideForm {
    // The wide form is the normal setting, so the destructor puts back 1 whichever form was asked
    // for.
    explicit WideForm(int wide) { g_bge_tune.wide_simd = wide; }
    ~WideForm() { g_bge_tune.wide_simd = 1; }
};

// Random layer records built so that long runs share one top and one second layer (the
// grouped copies), mixed runs occur at every alignment, shadow dots are rare and the back
// record keeps its invariants; the keys are merged as the driver merges them.
struct RandomLine {
    int list[7];
    int count = 0;
    u32 back = 0;
    // calc 0: no dot of any record calculates (flag bit 0 clear everywhere).
    void make(Rng &r, int n, int calc = 1) {
        static const int tie[7] = {6, 4, 0, 5, 1, 2, 3};
        // Takes the first count layers of the tie order, so the sprite layer is always present.
        // The lowest code handed out is 7 - 6 = 1, which leaves 0 unused by any listed layer.
        count = int(1 + r.below(7));
        for (int i = 0; i < count; i++) list[i] = tie[i];
        r_bge_set_layer_codes(list, count);
        back = r() & 0xFFFFFF;
        g_rlive.back_ratio = u8(r.below(32));
        bge_layer &B = g_bge_line.lay[BGE_LAYER_BACK];
        // The back record is uniform over the line and never calculates, even when calc is set.
        for (int x = 0; x < BGE_LINE_DOTS; x++)
            B.rgb[x] = back, B.flags[x] = 0, B.ratio[x] = g_rlive.back_ratio;
        const int shadow_rate = r.one_in(3) ? 0 : int(1 + r.below(200));
        for (int i = 0; i < count; i++) {
            int L = list[i];
            bge_layer &rec = g_bge_line.lay[L];
            // A cleared record still gets random dots below but is not merged into the keys, so a
            // composition that read it regardless would show wrong colours.
            g_bge_line.clear[L] = r.one_in(8);
            u8 p = u8(r.below(8)), f = u8(r.below(2)), q = u8(r.below(32));
            for (int x = 0; x < BGE_LINE_DOTS; x++) {
                // The chance of a new run is the mean of 1/40 and 1/3, about 18 percent per dot,
                // so runs average five to six dots but vary widely in length.
                if (r.one_in(r.one_in(2) ? 40 : 3)) { // a new run
                    p = u8(r.below(8));
                    f = u8(r.below(2));
                    q = u8(r.below(32));
                }
                rec.prio[x] = r.one_in(30) ? u8(r.below(8)) : p;
                rec.flags[x] = u8(
                    (calc ? f : 0) |
                    (L == BGE_LAYER_SPRITE && shadow_rate && r.one_in(u32(shadow_rate)) ? 2 : 0));
                rec.ratio[x] = r.one_in(20) ? u8(r.below(32)) : q;
                // A quarter of the colours carry random bits in the top byte, so both paths must
                // treat that byte alike.
                rec.rgb[x] = r() & (r.one_in(4) ? 0xFFFFFFFFu : 0xFFFFFFu);
            }
        }
        for (int k = 0; k < 6; k++) g_bge_comp.offv[k] = s16(int(r.below(512)) - 256);
        for (int k = 0; k < 8; k++) g_bge_comp.offsel[k] = k == 7 ? 0 : u8(r.below(3));
        g_rlive.shadow_enable = u8(r());
        std::memset(g_bge_line.key_top, 0, sizeof g_bge_line.key_top);
        std::memset(g_bge_line.key_sec, 0, sizeof g_bge_line.key_sec);
        for (int i = 0; i < count; i++)
            if (!g_bge_line.clear[list[i]])
                r_bge_merge_keys(g_bge_line.lay[list[i]].prio, 7 - i, 0, n);
    }
};

TEST_F(Compose, GroupedLineCompositionEqualsPerDot) {
    Rng r(777);
    RandomLine line;
    int cases = 300 * test_corpus_scale();
    long dots = 0;
    for (int c = 0; c < cases; c++) {
        line.make(r, BGE_LINE_DOTS);
        // The low three bits of the case number step through all eight combinations of ratio mode,
        // add mode and offsets.
        const int ratio_mode = c & 1, add_mode = (c >> 1) & 1, offsets = (c >> 2) & 1;
        g_rlive.cc_ratio_mode = u8(ratio_mode);
        g_rlive.cc_add_mode = u8(add_mode);
        // Colour calculation enabled by some layer in most lines (the full loop), by none in
        // the others (the reduced loop and its hand-over to the per-dot path).
        g_rlive.cc_enable = r.one_in(4) ? 0 : u8(1 + r.below(255));
        int first = r.one_in(3) ? 0 : int(r.below(BGE_LINE_DOTS));
        // The end may equal the start, so empty ranges are covered too.
        int end =
            r.one_in(3) ? BGE_LINE_DOTS : first + int(r.below(u32(BGE_LINE_DOTS - first + 1)));
        for (int form = 0; form < 4; form++) {
            const int out16 = form & 1, wide = form >> 1;
            // The whole line is compared afterwards, not just the range, so a write outside first
            // to end, or into the 16-bit buffer when it was not passed, shows up against the fill.
            std::vector<u32> want32(BGE_LINE_DOTS, 0x5A5A5A5A), got32 = want32;
            std::vector<u16> want16(BGE_LINE_DOTS, 0x5A5A), got16 = want16;
            {
                // The guard lives in its own block so that the fast paths are back on before the
                // second composition runs.
                GeneralPaths general(1);
                r_bge_compose_line_r(line.list, line.count, line.back, want32.data(),
                                     out16 ? want16.data() : nullptr, first, end, ratio_mode,
                                     add_mode, offsets);
            }
            {
                WideForm in_form(wide);
                r_bge_compose_line_r(line.list, line.count, line.back, got32.data(),
                                     out16 ? got16.data() : nullptr, first, end, ratio_mode,
                                     add_mode, offsets);
            }
            for (int x = 0; x < BGE_LINE_DOTS; x++) {
                ASSERT_EQ(got32[x], want32[x]) << "case " << c << " wide " << wide << " dot " << x;
                ASSERT_EQ(got16[x], want16[x])
                    << "case " << c << " wide " << wide << " dot " << x << " RGB565";
            }
            dots += end - first;
        }
    }
    EXPECT_GT(dots, 100000);
}

// The grouped composition with and without a layer enabling colour calculation: the full
// loop, the reduced loop, and the reduced loop meeting a calculating dot (which hands the whole
// range to the per-dot path), for each variant and both output forms.
TEST_F(Compose, GroupedLineCompositionByColourCalculationEnable) {
    struct {
        u8 cc_enable; // 0xFF: random and nonzero
        int calc;     // records carry calculating dots
        const char *what;
    } forms[] = {
        {0xFF, 1, "enabled, calculating dots"},       {0xFF, 0, "enabled, no calculating dot"},
        {0x00, 0, "not enabled, no calculating dot"}, {0x00, 1, "not enabled, calculating dots"},
        {0x20, 1, "only the back screen enabled"},
    };
    Rng r(4242);
    RandomLine line;
    const int cases = 40 * test_corpus_scale();
    for (const auto &form : forms) {
        for (int c = 0; c < cases; c++) {
            line.make(r, BGE_LINE_DOTS, form.calc);
            g_rlive.cc_enable = form.cc_enable == 0xFF ? u8(1 + r.below(255)) : form.cc_enable;
            const int ratio_mode = c & 1, add_mode = (c >> 1) & 1, offsets = (c >> 2) & 1;
            g_rlive.cc_ratio_mode = u8(ratio_mode);
            g_rlive.cc_add_mode = u8(add_mode);
            // Ranges starting and ending at every alignment, and short ones.
            const int first = c % 5 == 0 ? 0 : int(r.below(BGE_LINE_DOTS));
            // Mostly ranges of 1 to 40 dots, cut at the line end, which puts the heads and tails
            // of the grouped loops to work. Every seventh case runs to the end of the line.
            const int end =
                c % 7 == 0 ? BGE_LINE_DOTS : std::min(BGE_LINE_DOTS, first + int(r.below(40)) + 1);
            for (int k = 0; k < 4; k++) {
                const int out16 = k & 1, wide = k >> 1;
                std::vector<u32> want32(BGE_LINE_DOTS, 0x5A5A5A5A), got32 = want32;
                std::vector<u16> want16(BGE_LINE_DOTS, 0x5A5A), got16 = want16;
                {
                    GeneralPaths general(1);
                    r_bge_compose_line_r(line.list, line.count, line.back, want32.data(),
                                         out16 ? want16.data() : nullptr, first, end, ratio_mode,
                                         add_mode, offsets);
                }
                {
                    WideForm in_form(wide);
                    r_bge_compose_line_r(line.list, line.count, line.back, got32.data(),
                                         out16 ? got16.data() : nullptr, first, end, ratio_mode,
                                         add_mode, offsets);
                }
                for (int x = 0; x < BGE_LINE_DOTS; x++) {
                    ASSERT_EQ(got32[x], want32[x])
                        << form.what << ", case " << c << " wide " << wide << " dot " << x << " of "
                        << first << ".." << end;
                    ASSERT_EQ(got16[x], want16[x]) << form.what << ", case " << c << " wide "
                                                   << wide << " dot " << x << " RGB565";
                }
            }
        }
    }
}

// Sprite rows: the eight-dot palette decoding, with the byte shuffle and with the baseline
// instruction set, against the per-dot decoding, for every sprite type with and without RGB
// dots, the sprite window and the top-bit colour condition. Rows are runs of empty dots (some
// long enough to span whole 32-dot blocks), palette dots with and without the top bit, and
// mixed runs.
TEST_F(Compose, SpriteRowsEqualThePerDotDecoding) {
    struct {
        // The conditions are those of ref_cond: 0 at most, 1 equal, 2 at least the set number, and
        // 3 the top bit of the palette entry.
        u8 rgb, window, cc_cond;
    } forms[] = {{0, 0, 2}, {1, 0, 2}, {0, 1, 0}, {1, 1, 3}, {0, 0, 3}, {1, 0, 1}};
    Rng r(5151);
    random_bge_memory(r, 4);
    std::vector<u16> fb(size_t(SPE_FB_PITCH) * 4);
    const int rows = 6 * test_corpus_scale();
    for (int type = 0; type < 16; type++) {
        for (const auto &form : forms) {
            bge_live &l = g_rlive;
            l.sprite_type = u8(type);
            l.sprite_rgb = form.rgb;
            l.sprite_window = form.window;
            l.sprite_cc_cond = form.cc_cond;
            l.sprite_cc_num = u8(r.below(8));
            l.cc_enable = r.one_in(3) ? 0 : 0x40;
            l.cram_offset[5] = u8(r.below(8));
            l.cram_mode = u8(r.below(3));
            // The sprite decoder runs here without a surrounding picture, so the palette is loaded
            // by hand, after the mode and before the first row.
            r_bge_load_cram(l.cram_mode);
            for (int i = 0; i < 8; i++)
                l.sprite_prio[i] = u8(r.below(8)), l.sprite_ratio[i] = u8(r.below(32));
            for (int row = 0; row < rows; row++) {
                // Runs: 0 empty, 1 palette dots without the top bit, 2 with it, 3 anything.
                for (int x = 0; x < SPE_FB_PITCH;) {
                    // Kind 4 is empty like kind 0 but may run to 120 dots, long enough to hold
                    // whole 32-dot blocks; the other kinds stop at 24.
                    const int kind = int(r.below(5));
                    const int len = int(1 + r.below(kind == 4 ? 120 : 24));
                    for (int k = 0; k < len && x < SPE_FB_PITCH; k++, x++) {
                        u16 d = u16(r());
                        if (kind == 0 || kind == 4) d = 0;
                        if (kind == 1) d &= 0x7FFF;
                        if (kind == 2) d |= 0x8000;
                        fb[size_t(x)] = d;
                    }
                }
                // Covers an empty row, widths that aren't a multiple of the group size, and
                // offsets from -40 to 159, so the framebuffer is also read from unaligned places
                // and past either edge of the row.
                const int n = r.one_in(3) ? int(r.below(BGE_LINE_DOTS + 1)) : BGE_LINE_DOTS;
                const int xoff = r.one_in(2) ? 0 : int(r.below(200)) - 40;
                const bge_layer &S = g_bge_line.lay[BGE_LAYER_SPRITE];
                bge_layer want;
                {
                    GeneralPaths general(1);
                    r_bge_sprite_line(fb.data(), SPE_FB_PITCH, 0, n, xoff, nullptr);
                    // S refers to the live record, which the next decode overwrites, so the
                    // expected row has to be copied.
                    want = S;
                }
                for (int baseline = 0; baseline < 2; baseline++) {
                    g_bge_tune.baseline_simd = baseline;
                    r_bge_sprite_line(fb.data(), SPE_FB_PITCH, 0, n, xoff, nullptr);
                    // Put back before the comparisons, because a failing assertion returns at once
                    // and would leave the switch set for later tests.
                    g_bge_tune.baseline_simd = 0;
                    for (int x = 0; x < n; x++) {
                        ASSERT_EQ(S.prio[x], want.prio[x])
                            << "type " << type << " rgb " << int(form.rgb) << " window "
                            << int(form.window) << " baseline " << baseline << " dot " << x;
                        // In a transparent dot the priority alone has meaning, so the paths may
                        // leave different values in the other fields.
                        if (!want.prio[x]) continue;
                        ASSERT_EQ(S.ratio[x], want.ratio[x])
                            << "type " << type << " baseline " << baseline << " dot " << x;
                        ASSERT_EQ(S.flags[x], want.flags[x])
                            << "type " << type << " baseline " << baseline << " dot " << x;
                        ASSERT_EQ(S.rgb[x], want.rgb[x])
                            << "type " << type << " baseline " << baseline << " dot " << x;
                    }
                }
            }
        }
    }
}

// Whole pictures: the grouped composition, the sprite shortcuts and the rotation plain path
// against the same compositor with every fast path off.
TEST_F(Compose, PicturesEqualTheGeneralPaths) {
    Rng r(9090);
    std::vector<u16> fb(size_t(SPE_FB_PITCH) * SPE_FB_ROWS);
    int cases = 30 * test_corpus_scale();
    for (int c = 0; c < cases; c++) {
        random_state(r, fb, c % 3 == 1 ? 1 : 0);
        if (c % 4 == 0) random_bge_memory(r, 4);
        if (c % 2 == 0) // upright, unscaled rotation screens: the plain path
            for (rot_params &p : g_rlive.rot) {
                p.a = p.e = p.kx = p.ky = p.x_dot = 0x10000;
                p.b = p.c = p.d = p.f = p.y_dot = 0;
            }
        // Half of the time this reduces the over mode to 0 or 1; otherwise it keeps the drawn
        // value.
        for (int s = 4; s < 6; s++) g_rlive.screen[s].over_mode &= u8(r.below(2) ? 1 : 3);
        int width = r.one_in(3) ? int(1 + r.below(704)) : 704;
        int height = int(1 + r.below(16));
        int margin = int(r.below(200));
        int n = std::min(width, BGE_LINE_DOTS);
        std::vector<u32> want(size_t(n) * height), got(want.size());
        std::vector<u16> want16(want.size()), got16(want.size());
        {
            GeneralPaths general(1);
            r_bge_compose(want.data(), width, height, fb.data(), SPE_FB_PITCH, margin, 0);
            r_bge_compose_rgb565(want16.data(), width, height, fb.data(), SPE_FB_PITCH, margin, 0);
        }
        r_bge_compose(got.data(), width, height, fb.data(), SPE_FB_PITCH, margin, 0);
        r_bge_compose_rgb565(got16.data(), width, height, fb.data(), SPE_FB_PITCH, margin, 0);
        for (size_t i = 0; i < want.size(); i++) {
            ASSERT_EQ(got[i], want[i]) << "case " << c << " row " << i / n << " dot " << i % n;
            ASSERT_EQ(got16[i], want16[i]) << "case " << c << " row " << i / n << " dot " << i % n;
        }
    }
}

// Restores the hidden-column rule even when an assertion leaves a test early.
struct HideMinRun {
    // 40 is the normal value that the destructor restores; 0 lifts the limit on run length.
    explicit HideMinRun(int v) { g_bge_tune.hide_min_run = v; }
    ~HideMinRun() { g_bge_tune.hide_min_run = 40; }
};

// VRAM of whole characters that are either transparent or opaque in every dot (16 and 256
// colours alike), so that screens hide each other over whole cell columns.
void blocky_bge_memory(Rng &r, u32 clear_in) {
    std::vector<u8> v(MEM_BGE_VRAM_SIZE);
    // Works in blocks of 32 bytes. An opaque block has two nonzero digits in every byte, so its
    // dots are nonzero whether read as four or as eight bits.
    for (u32 a = 0; a < MEM_BGE_VRAM_SIZE; a += 32) {
        const bool clear = r.one_in(clear_in);
        for (u32 k = 0; k < 32; k++)
            v[a + k] = clear ? 0 : u8(((1 + r.below(15)) << 4) | (1 + r.below(15)));
    }
    mem_write(MEM_BGE_VRAM, v.data(), MEM_BGE_VRAM_SIZE);
    u8 c[MEM_CRAM_SIZE];
    for (u8 &b : c) b = u8(r());
    mem_write(MEM_CRAM, c, MEM_CRAM_SIZE);
}

// Pictures whose screens hide each other (opaque screens at different priorities, special
// priority, sprite shadow over hidden screens, colour calculation with the second screen,
// the scroll clip, row ranges) against the dot rules, with hidden columns left out wherever
// they occur and by the run rule; and the same pictures against the general paths.
TEST_F(Compose, HiddenScreensMatchTheDotRules) {
    Rng r(31337);
    std::vector<u16> fb(size_t(SPE_FB_PITCH) * SPE_FB_ROWS);
    // The counters run on across tests, so the checks at the end use the increase since this
    // point.
    const u32 before = g_bge_line.hidden_columns, lines_before = g_bge_line.hidden_lines;
    int cases = 36 * test_corpus_scale();
    for (int c = 0; c < cases; c++) {
        HideMinRun rule(c % 3 == 0 ? 40 : 0);
        random_state(r, fb, 0);
        // Odd cases make one block in three transparent, even ones one in twelve, so both patchy
        // and nearly solid screens occur.
        blocky_bge_memory(r, c % 2 ? 3 : 12);
        bge_live &l = g_rlive;
        for (int s = 0; s < 4; s++) {
            bge_screen &b = l.screen[s];
            b.on = !r.one_in(8);
            b.trans_off = r.one_in(3);
            b.colour_mode = u8(r.one_in(4) ? r.below(5) : r.below(2));
            if (!r.one_in(6)) b.step_x = 0x10000;
            l.screen_prio[s] = u8(1 + r.below(7));
            l.special_prio[s] = u8(r.one_in(3) ? 1 : r.below(3));
        }
        if (r.one_in(2)) // distinct priorities, falling with the screen number or rising
            for (int s = 0; s < 4; s++) l.screen_prio[s] = u8(c % 4 == 1 ? 2 + s : 7 - s);
        l.screen[4].on = r.one_in(4);
        // Screen 5 stays off because it would take screens 0 and 1 out of the picture.
        l.screen[5].on = 0;
        l.shadow_enable = u8(r());
        static const int widths[] = {320, 352, 704, 800, 13};
        int width = widths[r.below(5)];
        int height = int(1 + r.below(16));
        int margin = r.one_in(2) ? 0 : int(r.below(200));
        int sprite_x = r.one_in(2) ? 0 : int(r.below(100)) - 50;
        int row0 = r.one_in(4) ? int(r.below(10)) - 5 : 0;
        int row1 = r.one_in(4) ? int(r.below(20)) : 0x40000000;
        clip_and_check(r, c, width, height, fb, margin, sprite_x, row0, row1, nullptr);
        if (HasFatalFailure()) return;
        const int n = std::min(width, BGE_LINE_DOTS);
        // Both buffers start with the same value because the row range from the check above is
        // still in force; rows it leaves out then compare equal.
        std::vector<u32> want(size_t(n) * height, 1), got(want.size(), 1);
        {
            GeneralPaths general(1);
            r_bge_compose(want.data(), width, height, fb.data(), SPE_FB_PITCH, margin, sprite_x);
        }
        r_bge_compose(got.data(), width, height, fb.data(), SPE_FB_PITCH, margin, sprite_x);
        for (size_t i = 0; i < want.size(); i++)
            ASSERT_EQ(got[i], want[i]) << "case " << c << " row " << i / n << " dot " << i % n;
    }
    // Guards the test itself: equal pictures would prove little if no columns or lines had been
    // hidden. The limits grow with the number of cases.
    EXPECT_GT(g_bge_line.hidden_columns - before, 5000u * u32(test_corpus_scale()));
    EXPECT_GT(g_bge_line.hidden_lines - lines_before, 20u * u32(test_corpus_scale()));
}

// The hidden-dot rows: bits where the second key lies above the key, runs counted across
// word boundaries, nothing beyond n.
TEST(KeysAbove, BitsAndRuns) {
    std::memset(g_bge_line.key_sec, 0, sizeof g_bge_line.key_sec);
    for (int x = 60; x < 70; x++) g_bge_line.key_sec[x] = 20; // one run across a word boundary
    for (int x = 100; x < 101; x++) g_bge_line.key_sec[x] = 9;
    for (int x = 690; x < 704; x++) g_bge_line.key_sec[x] = 63; // partly beyond n
    // One bit per dot, dot x in bit x & 63 of word x >> 6. Bits from n onwards must be clear as
    // well.
    u64 bits[BGE_LINE_DOTS / 64];
    int runs = -1;
    EXPECT_EQ(r_bge_keys_above(8, 700, bits, &runs, nullptr, nullptr), 10 + 1 + 10);
    EXPECT_EQ(runs, 3);
    for (int x = 0; x < BGE_LINE_DOTS; x++) {
        const bool want = (x >= 60 && x < 70) || x == 100 || (x >= 690 && x < 700);
        ASSERT_EQ(((bits[x >> 6] >> (x & 63)) & 1) != 0, want) << x;
    }
    // The comparison is strict: at key 9 the dot holding 9 no longer counts. The full width now
    // takes in all 14 dots of the last run.
    EXPECT_EQ(r_bge_keys_above(9, 704, bits, &runs, nullptr, nullptr), 10 + 14);
    EXPECT_EQ(runs, 2);
    // 63 is the largest key, priority 7 with code 7, so nothing can lie above it.
    EXPECT_EQ(r_bge_keys_above(63, 704, bits, &runs, nullptr, nullptr), 0);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(r_bge_keys_above(0, 0, bits, &runs, nullptr, nullptr), 0);
    std::memset(g_bge_line.key_sec, 0, sizeof g_bge_line.key_sec);

    // Sprite dots hide what lies below their key unless they calculate or are shadow dots;
    // priority bits above 7 do not count, as in the keys.
    std::unique_ptr<bge_layer> sp(new bge_layer{});
    // The sprite's code is 7, so priority 2 gives key 23 and hides what has key 20, while priority
    // 1 gives 15 and does not. Priority 11 counts as 3 and gives 31; priority 8 counts as 0. Flag
    // bit 2 has no effect.
    struct {
        int x;
        u8 prio, flags;
        bool hides; // below key 20 (priority 2 of code 4)
    } dots[] = {{3, 3, 0, true},   {4, 2, 0, true},  {5, 1, 0, false}, {6, 3, 1, false},
                {7, 3, 2, false},  {8, 0, 0, false}, {9, 8, 0, false}, {10, 11, 4, true},
                {700, 7, 0, true}, {701, 7, 0, true}};
    for (const auto &d : dots) sp->prio[d.x] = d.prio, sp->flags[d.x] = d.flags;
    // A second key above 20 at a dot without a sprite, to show that both sources are combined.
    g_bge_line.key_sec[40] = 21;
    u8 plain[BGE_LINE_DOTS];
    EXPECT_EQ(r_bge_sprite_plain_keys(sp.get(), 702, plain), 63);
    EXPECT_EQ(plain[3], 31);
    EXPECT_EQ(plain[6], 0);
    EXPECT_EQ(plain[10], 31);
    // Dots 3, 4, 10, 700 and 701 come from the sprite and dot 40 from the second key: six dots in
    // four runs.
    EXPECT_EQ(r_bge_keys_above(20, 702, bits, &runs, plain, nullptr), 6);
    EXPECT_EQ(runs, 4);
    for (const auto &d : dots) EXPECT_EQ(((bits[d.x >> 6] >> (d.x & 63)) & 1) != 0, d.hides) << d.x;
    EXPECT_TRUE((bits[0] >> 40) & 1);
    // This test has no fixture to clean up after it, and the keys are shared, so it leaves them
    // cleared.
    std::memset(g_bge_line.key_sec, 0, sizeof g_bge_line.key_sec);
}

} // namespace
