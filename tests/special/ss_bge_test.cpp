// The stage's background chip: every register field of the image decoded into the renderer's
// live state, the rotation tables, the wide view, the sprite chip's settings, the copy routine
// during a replay and the stage set-up with its default block.
#include "special/ss_bge.h"
#include "special/ss_frames.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_vars.h"

#include "host/mem.h"
#include "host/settings.h"
#include "tests/special/ss_stage_image.h"
#include "video/bge.h"
#include "video/render.h"
#include "video/scl.h"
#include "video/spe.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using ss_image::bge_word;

// The stubs append here and the vector is cleared in SetUp, so comparing the whole vector checks
// which loader ran, how many ran and in what order.
std::vector<u32> s_loaded; // loaders called, by address
// A wrong argument is reported by EXPECT and the address is still recorded, so the test's later
// check of the called loader keeps its meaning.
void loader(u32 addr, u32 arg) {
    EXPECT_EQ(arg, 0u);
    s_loaded.push_back(addr);
}
// A registry function receives its argument but not the address it was looked up by. Each address
// therefore needs a stub of its own that names it; one shared function could not tell the loaders
// apart.
void bg0(u32 a) {
    loader(0x06043B64u, a);
}
void bg2(u32 a) {
    loader(0x06043E5Cu, a);
}
void bg4(u32 a) {
    loader(0x06043D6Cu, a);
}
void bg5(u32 a) {
    loader(0x06043F34u, a);
}
void bg6(u32 a) {
    loader(0x06043CD8u, a);
}
// The address in each row must equal the one its stub records, or a correct lookup would be
// reported as the wrong loader. The empty last row ends the table, since no count goes with it.
const ss_fn_entry k_fns[] = {{0x06043B64u, bg0, "bg0"}, {0x06043E5Cu, bg2, "bg2"},
                             {0x06043D6Cu, bg4, "bg4"}, {0x06043F34u, bg5, "bg5"},
                             {0x06043CD8u, bg6, "bg6"}, {}};
// This list ends with a null pointer, while the module list below is passed with its count, the 1
// given in SetUp.
const ss_fn_entry *const k_tabs[] = {k_fns, nullptr};
const ss_fn_entry *const *const k_mods[] = {k_tabs};

// One 64-bit result serves every row: a getter that checks several fields shifts each into its own
// digits, so a single comparison covers them all and a failure shows which digit is off.
typedef std::function<s64(const bge_live &)> getter;

// Fixture for the register tests. Each test starts from reset memory, stub loaders, a plain
// 320-wide view and a cleared live state, because the decoder reads the first three and writes the
// last, and all of them are global.
class SsBge : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_image::reset();
        ss_dispatch_set_modules_for_test(k_mods, 1);
        s_loaded.clear();
        // Width 320, margin 0 and scale 1.0 in 16.16. Tests that widen the view rely on this to
        // leave nothing behind for the next one.
        ss_view = {320, 0, 0x10000};
        *render_bge_live() = bge_live{};
    }
    // The replay flag is cleared here as well, because an ASSERT that fails inside the replay test
    // returns before the session is ended.
    void TearDown() override {
        ss_dispatch_set_modules_for_test(nullptr, 0);
        ss_replaying = 0;
    }
    // The chip's registers zero but the given words (display on unless a word says otherwise),
    // then decoded.
    static const bge_live &decode(const std::vector<bge_word> &words) {
        // Registers a row does not name read as 0, so its expected value depends on the listed
        // words alone.
        mem_fill(MEM_BGE_REGS, 0, SS_BGE_REGS_SIZE);
        // Display on is written before the list so that a row with a word at offset 0 replaces it,
        // as the resolution and display-off rows do.
        mem_w16(MEM_BGE_REGS, 0x8000);
        for (const bge_word &w : words) mem_w16(MEM_BGE_REGS + w.off, w.value);
        ss_bge_apply();
        // The result refers to the one live state, not to a copy. A second decode changes what an
        // earlier reference shows, so values must be checked before the next call.
        return *render_bge_live();
    }
};

// Packs the screens' on flags with screen k at bit k. Display on with 0x0035 in register 0x20
// gives 0x35; with bit 15 of register 0 clear the result is 0 whatever register 0x20 holds.
s64 on_flags(const bge_live &l) {
    s64 m = 0;
    for (int k = 0; k < BGE_SCREENS; k++) m |= s64{l.screen[k].on} << k;
    return m;
}
// Same packing for trans_off. Bit 8 of register 0x20 sets it for two screens, NBG0 at bit 0 and
// RBG1 at bit 5, which is why that row expects 0x21.
s64 trans_flags(const bge_live &l) {
    s64 m = 0;
    for (int k = 0; k < BGE_SCREENS; k++) m |= s64{l.screen[k].trans_off} << k;
    return m;
}

// Runs one table of register words, getter and expected value. Words often carry extra set bits on
// purpose, so a decoder that masks too little fails: 0x1FFF at 0x0E must still give colour RAM
// mode 1.
TEST_F(SsBge, EveryRegisterFieldDecodes) {
    struct row {
        const char *what;
        std::vector<bge_word> words;
        getter get;
        s64 want;
    };
    auto W = [](const bge_live &l) { return s64{l.width}; };
    // Makes an accessor for screen k. The index is captured by value because the parameter is gone
    // when the getter runs, and the return type is spelled out because a lambda would otherwise
    // return a copy of the screen.
    auto scr = [](int k) {
        return [k](const bge_live &l) -> const bge_screen & { return l.screen[k]; };
    };
    auto n0 = scr(BGE_NBG0), n1 = scr(BGE_NBG1), n2 = scr(BGE_NBG2), n3 = scr(BGE_NBG3);
    auto r0 = scr(BGE_RBG0), r1 = scr(BGE_RBG1);
    // The plane rows show the rounding. Map offset 2 adds 2 * 64 = 128 pages, so map bytes 5 and 3
    // name pages 133 and 131 of 2048 bytes. Plane size 1 drops the lowest bit, giving 132 and 130,
    // or 0x42000 and 0x41000; size 3 drops two bits, giving 132 and 128, or 0x42000 and 0x40000.
    const row k[] = {
        {"resolution 0", {{0x00, 0x8000}}, W, 320},
        {"resolution 1", {{0x00, 0x8001}}, W, 352},
        {"resolution 2", {{0x00, 0x8002}}, W, 640},
        {"resolution 3", {{0x00, 0x8003}}, W, 704},
        {"resolution 4", {{0x00, 0x8004}}, W, 320},
        {"resolution 7", {{0x00, 0x8007}}, W, 704},
        {"240 lines", {{0x00, 0x8010}}, [](const bge_live &l) { return s64{l.height}; }, 240},
        {"256 lines", {{0x00, 0x8030}}, [](const bge_live &l) { return s64{l.height}; }, 256},
        {"interlace", {{0x00, 0x80C0}}, [](const bge_live &l) { return s64{l.interlace}; }, 3},
        {"display off", {{0x00, 0x0000}, {0x20, 0x003F}}, on_flags, 0},
        {"screens on", {{0x20, 0x0035}}, on_flags, 0x35},
        {"colour 0 drawn", {{0x20, 0x1E00}}, trans_flags, 0x1E},
        {"colour 0 drawn, RBG1 by bit 8", {{0x20, 0x0100}}, trans_flags, 0x21},
        {"colour RAM mode 3",
         {{0x0E, 0x3000}},
         [](const bge_live &l) { return s64{l.cram_mode}; },
         2},
        {"colour RAM mode 1",
         {{0x0E, 0x1FFF}},
         [](const bge_live &l) { return s64{l.cram_mode}; },
         1},
        {"NBG0 character control",
         {{0x28, 0x0075}},
         [=](const bge_live &l) {
             // 0x0075 has bit 0 set, bit 1 clear, 1 in bits 2-3 and 7 in bits 4-6. With one hex
             // digit per field, lowest first, that reads 0x7101.
             auto &s = n0(l);
             return s64{s.char2x2} | s.bitmap << 4 | s.bitmap_size << 8 | s.colour_mode << 12;
         },
         0x7101},
        {"NBG0 bitmap",
         {{0x28, 0x000E}},
         [=](const bge_live &l) {
             // 0x000E sets bit 1 and puts 3 in bits 2-3, the largest bitmap size, hence 0x31.
             auto &s = n0(l);
             return s64{s.bitmap} | s.bitmap_size << 4;
         },
         0x31},
        {"RBG1 takes NBG0's bits 0 and 4-6",
         {{0x28, 0x0061}},
         [=](const bge_live &l) {
             // RBG1 has no character control word of its own here; the word at 0x28 must reach
             // both screens. Bit 0 gives 1 and bits 4-6 give 6.
             auto &s = r1(l);
             return s64{s.char2x2} | s.colour_mode << 4;
         },
         0x61},
        {"NBG1 character control",
         {{0x28, 0x3E00}},
         [=](const bge_live &l) {
             // NBG1 uses the high byte of the same word. 0x3E has bit 0 clear, bit 1 set, 3 in
             // bits 2-3 and 3 in bits 4-5, hence 0x3310.
             auto &s = n1(l);
             return s64{s.char2x2} | s.bitmap << 4 | s.bitmap_size << 8 | s.colour_mode << 12;
         },
         0x3310},
        {"NBG2 and NBG3",
         {{0x2A, 0x0013}},
         [=](const bge_live &l) {
             // Two screens share the low byte: NBG2 takes bits 0 and 1, NBG3 starts at bit 4. 0x13
             // sets both of NBG2's and only the character size of NBG3, so the top digit stays 0.
             return s64{n2(l).char2x2} | n2(l).colour_mode << 4 | n3(l).char2x2 << 8 |
                    n3(l).colour_mode << 12;
         },
         0x0111},
        {"RBG0 character control",
         {{0x2A, 0x7700}},
         [=](const bge_live &l) {
             // The high byte 0x77 gives character size 1, bitmap 1, bitmap size 1 from bit 10, and
             // colour mode 7 from bits 12-14.
             auto &s = r0(l);
             return s64{s.char2x2} | s.bitmap << 4 | s.bitmap_size << 8 | s.colour_mode << 12;
         },
         0x7111},
        {"NBG0 pattern names",
         {{0x30, 0xC3FF}},
         [=](const bge_live &l) {
             // Bit 15 is the one-word flag, bit 14 the character mode and bits 0-9 the supplement,
             // here at its largest value 0x3FF. The supplement goes last in the packing because it
             // needs more than one digit.
             auto &s = n0(l);
             return s64{s.one_word} | s.char_mode << 4 | s64{s.supplement} << 8;
         },
         0x3FF11},
        {"RBG1 takes NBG0's pattern names",
         {{0x30, 0x8155}},
         [=](const bge_live &l) {
             auto &s = r1(l);
             return s64{s.one_word} | s64{s.supplement} << 8;
         },
         0x15501},
        {"NBG3 pattern names",
         {{0x36, 0x4001}},
         [=](const bge_live &l) {
             // With bit 15 clear the one-word digit is 0, yet the character mode and supplement
             // are still decoded: 0x4001 gives 0x110.
             auto &s = n3(l);
             return s64{s.one_word} | s.char_mode << 4 | s64{s.supplement} << 8;
         },
         0x110},
        {"RBG0 pattern names",
         {{0x38, 0x8200}},
         [=](const bge_live &l) {
             auto &s = r0(l);
             return s64{s.one_word} | s64{s.supplement} << 8;
         },
         0x20001},
        {"plane sizes",
         {{0x3A, 0x00E4}},
         [=](const bge_live &l) {
             // Two bits per screen, NBG0 lowest. 0xE4 is 11 10 01 00 in binary, so each screen
             // gets its own number and a swapped pair would show.
             return s64{n0(l).plane_size} | n1(l).plane_size << 4 | n2(l).plane_size << 8 |
                    n3(l).plane_size << 12;
         },
         0x3210},
        {"rotation plane sizes and screen-over",
         {{0x3A, 0x6E00}},
         [=](const bge_live &l) {
             // 0x6E is 01 10 11 10 in binary. From the low end that is RBG0's size 2 and
             // screen-over 3, then RBG1's size 2 and screen-over 1.
             return s64{r0(l).plane_size} | r0(l).over_mode << 4 | r1(l).plane_size << 8 |
                    r1(l).over_mode << 12;
         },
         0x1232},
        {"plane offset, plane size 1",
         {{0x28, 0x0001}, {0x30, 0x8000}, {0x3A, 0x0001}, {0x3C, 0x0002}, {0x40, 0x0305}},
         [=](const bge_live &l) { return s64{n0(l).plane[0]} << 32 | n0(l).plane[1]; },
         0x42000ll << 32 | 0x41000},
        {"plane offset, plane size 3",
         {{0x28, 0x0001}, {0x30, 0x8000}, {0x3A, 0x0003}, {0x3C, 0x0002}, {0x40, 0x0305}},
         [=](const bge_live &l) { return s64{n0(l).plane[0]} << 32 | n0(l).plane[1]; },
         0x42000ll << 32 | 0x40000},
        {"plane offset, two-word names, cut to VRAM",
         {{0x3C, 0x7000}, {0x4E, 0x3F00}},
         [=](const bge_live &l) { return s64{n3(l).plane[3]}; },
         0x7C000},
        {"NBG2 plane C",
         {{0x2A, 0x0001}, {0x34, 0x8000}, {0x3C, 0x0100}, {0x4A, 0x0007}},
         [=](const bge_live &l) { return s64{n2(l).plane[2]}; },
         (7 + 64) * 2048},
        {"NBG1 bitmap offset",
         {{0x28, 0x0200}, {0x3C, 0x0030}, {0x44, 0x0001}},
         [=](const bge_live &l) { return s64{n1(l).plane[0]} << 32 | n1(l).plane[1]; },
         0x60000ll << 32 | 0},
        {"RBG0 bitmap offset",
         {{0x2A, 0x0200}, {0x3E, 0x0002}},
         [=](const bge_live &l) { return s64{r0(l).plane[0]}; },
         0x40000},
        {"RBG0 planes G and H",
         {{0x2A, 0x0100}, {0x38, 0x8000}, {0x56, 0x0A09}},
         [=](const bge_live &l) { return s64{r0(l).plane[6]} << 32 | r0(l).plane[7]; },
         0x4800ll << 32 | 0x5000},
        {"RBG1 plane O with parameter B's map offset",
         {{0x28, 0x0001}, {0x30, 0x8000}, {0x3E, 0x0010}, {0x6E, 0x0201}},
         [=](const bge_live &l) { return s64{r1(l).plane[14]} << 32 | r1(l).plane[15]; },
         s64{65 * 2048} << 32 | 66 * 2048},
        {"NBG0 scroll X, negative",
         {{0x70, 0x0400}},
         [=](const bge_live &l) { return s64{n0(l).scroll_x}; },
         -0x4000000},
        {"NBG0 scroll Y, fraction kept to bit 8",
         {{0x74, 0x0012}, {0x76, 0x34FF}},
         [=](const bge_live &l) { return s64{n0(l).scroll_y}; },
         0x123400},
        {"NBG1 scroll, bits above 26 dropped",
         {{0x80, 0xF801}, {0x84, 0x0002}},
         [=](const bge_live &l) { return s64{n1(l).scroll_x} << 32 | n1(l).scroll_y; },
         0x10000ll << 32 | 0x20000},
        {"NBG0 step 0 is 1.0",
         {},
         [=](const bge_live &l) { return s64{n0(l).step_x} << 32 | n0(l).step_y; },
         0x10000ll << 32 | 0x10000},
        {"NBG0 step, bits outside 8-18 only",
         {{0x78, 0x00F8}, {0x7A, 0x00FF}},
         [=](const bge_live &l) { return s64{n0(l).step_x}; },
         0x10000},
        {"NBG1 steps",
         {{0x88, 0x0000}, {0x8A, 0x8000}, {0x8C, 0x0002}},
         [=](const bge_live &l) { return s64{n1(l).step_x} << 32 | n1(l).step_y; },
         0x8000ll << 32 | 0x20000},
        {"NBG2 scroll 0x07FF",
         {{0x90, 0x07FF}},
         [=](const bge_live &l) { return s64{n2(l).scroll_x}; },
         2047 * 65536},
        {"NBG2 scroll 0x0800",
         {{0x92, 0x0800}},
         [=](const bge_live &l) { return s64{n2(l).scroll_y}; },
         0},
        {"NBG3 scroll and steps",
         {{0x94, 0x0010}, {0x96, 0x0123}},
         [=](const bge_live &l) {
             // The sum works as a check on four values at once: scrolls of 0x10 and 0x123 whole
             // dots in 16.16, plus two steps fixed at 1.0, since no step register is set.
             return s64{n3(l).scroll_x} + n3(l).scroll_y + n3(l).step_x + n3(l).step_y;
         },
         0x100000 + 0x1230000 + 0x20000},
        {"back screen",
         {{0xAC, 0x8005}, {0xAE, 0x1235}},
         [](const bge_live &l) { return s64{l.back_per_line} << 32 | l.back_addr; },
         1ll << 32 | 0x2246A},
        {"rotation mode 1",
         {{0xB0, 0x0001}},
         [=](const bge_live &l) { return s64{r0(l).param_b} << 4 | r1(l).param_b; },
         0x11},
        {"rotation mode 2",
         {{0xB0, 0x0002}},
         [=](const bge_live &l) { return s64{r0(l).param_b} << 4 | r1(l).param_b; },
         0x01},
        {"sprite control",
         {{0xE0, 0x3715}},
         [](const bge_live &l) {
             // 0x3715 holds type 5 in bits 0-3, the window flag in bit 4, a clear RGB flag in bit
             // 5, 7 in bits 8-10 and 3 in bits 12-13. The clear flag is the 0 in 0x37015.
             return s64{l.sprite_type} | l.sprite_window << 4 | l.sprite_rgb << 8 |
                    l.sprite_cc_num << 12 | l.sprite_cc_cond << 16;
         },
         0x37015},
        {"shadow", {{0xE2, 0xFFFF}}, [](const bge_live &l) { return s64{l.shadow_enable}; }, 0x3F},
        {"colour-RAM offsets",
         {{0xE4, 0x7531}, {0xE6, 0x0062}},
         [](const bge_live &l) {
             // Each entry fills one hex digit, so the result reads as the two register words side
             // by side: entries 0-3 from 0x7531 and entries 4-5 from 0x62.
             s64 v = 0;
             for (int i = 0; i < 6; i++) v |= s64{l.cram_offset[i]} << 4 * i;
             return v;
         },
         0x627531},
        {"colour calculation",
         {{0xEC, 0x037F}},
         [](const bge_live &l) {
             // 0x037F gives the enable bits 0x7F from bits 0-6, the add mode from bit 8 and the
             // ratio mode from bit 9. Bit 7 is clear and lies outside the enable field.
             return s64{l.cc_enable} | l.cc_add_mode << 8 | l.cc_ratio_mode << 12;
         },
         0x117F},
        {"special colour calculation",
         {{0xEE, 0x02E4}},
         [](const bge_live &l) {
             // Two bits per screen from the low end: 0x2E4 splits into 0, 1, 2, 3 and 2.
             s64 v = 0;
             for (int i = 0; i < 5; i++) v |= s64{l.special_cc[i]} << 4 * i;
             return v;
         },
         0x23210},
        {"sprite priorities",
         {{0xF0, 0x0102}, {0xF6, 0x0705}},
         [](const bge_live &l) {
             // The even entry sits in the low byte of each word: 0x0102 gives 2 for sprite
             // priority 0 and 1 for priority 1, and 0x0705 gives 5 and 7 for priorities 6 and 7.
             return s64{l.sprite_prio[0]} | l.sprite_prio[1] << 4 | l.sprite_prio[6] << 8 |
                    l.sprite_prio[7] << 12;
         },
         0x7512},
        {"screen priorities",
         {{0xF8, 0x0F01}, {0xFA, 0x0602}, {0xFC, 0x0705}},
         [](const bge_live &l) {
             // Priorities keep three bits, so the high byte 0x0F of the first word comes out as 7.
             // The 0x07 in the high byte of the last word belongs to no entry and must not appear.
             s64 v = 0;
             for (int i = 0; i < 5; i++) v |= s64{l.screen_prio[i]} << 4 * i;
             return v;
         },
         0x56271},
        {"sprite ratios",
         {{0x100, 0x0102}, {0x104, 0xFF1E}},
         [](const bge_live &l) {
             // Ratios keep five bits: 0xFF in the high byte of 0xFF1E becomes 0x1F.
             return s64{l.sprite_ratio[0]} | l.sprite_ratio[1] << 8 | s64{l.sprite_ratio[4]} << 16 |
                    s64{l.sprite_ratio[5]} << 24;
         },
         0x1F1E0102},
        {"screen ratios",
         {{0x108, 0x0102}, {0x10A, 0x0A0B}, {0x10C, 0xFF1F}},
         [](const bge_live &l) {
             // Entry 4 is shifted by 32 bits, so the value must be widened to 64 bits before the
             // shift. The 0xFF above 0x1F in the last word is ignored.
             s64 v = 0;
             for (int i = 0; i < 5; i++) v |= s64{l.screen_ratio[i]} << 8 * i;
             return v;
         },
         0x1F0A0B0102},
        {"line and back ratios",
         {{0x10E, 0x1C1D}},
         [](const bge_live &l) { return s64{l.line_ratio} | l.back_ratio << 8; },
         0x1C1D},
        {"colour-offset enable and select",
         {{0x110, 0xFFFF}, {0x112, 0x0041}},
         [](const bge_live &l) { return s64{l.offset_enable} | l.offset_select << 8; },
         0x417F},
        {"colour offsets",
         {{0x114, 0x0001}, {0x116, 0xFFFF}, {0x118, 0x00FF}, {0x11E, 0x0100}},
         [](const bge_live &l) {
             // Offsets are kept as raw nine-bit values, not sign-extended: 0xFFFF becomes 0x1FF
             // and 0x0100 stays 0x100. Twelve bits are reserved for each.
             return s64{l.offset_a[0]} | s64{l.offset_a[1]} << 12 | s64{l.offset_a[2]} << 24 |
                    s64{l.offset_b[2]} << 36;
         },
         0x1 | 0x1FFll << 12 | 0xFFll << 24 | 0x100ll << 36},
    };
    for (const row &r : k) {
        SCOPED_TRACE(r.what);
        *render_bge_live() = bge_live{};
        // The live state is emptied before each decode, so a field left by the previous row cannot
        // satisfy this one. EXPECT lets the remaining rows run after a failure.
        EXPECT_EQ(r.get(decode(r.words)), r.want);
    }
}

TEST_F(SsBge, RotationTablesDecode) {
    struct row {
        u32 off;
        u32 value;
        u32 size; // 2 or 4
        // A pointer to member lets one loop read whichever field the row is about.
        s32 rot_params::*field;
        s32 want;
    };
    // Values sit at the edges of each field's width. The starts are signed at bit 28 and lose bits
    // 0-5, so 0x1FFFFFC0 is -64, and 0xE0000040 is 0x40 because bits 29-31 are ignored. The steps
    // are signed at bit 18, the matrix at bit 19. The scale is signed at bit 23 and keeps its low
    // bits: 0x0080003F is -0x7FFFC1.
    const row k[] = {
        {0, 0x1FFFFFC0u, 4, &rot_params::xst, -64},
        {4, 0x0FFFFFFFu, 4, &rot_params::yst, 0x0FFFFFC0},
        {8, 0xE0000040u, 4, &rot_params::zst, 0x40},
        {12, 0x00040000u, 4, &rot_params::xst_line, -0x40000},
        {16, 0x0003FFFFu, 4, &rot_params::yst_line, 0x3FFC0},
        {20, 0xFFF80000u, 4, &rot_params::x_dot, 0},
        {24, 0x00078000u, 4, &rot_params::y_dot, -0x8000},
        {28, 0x00080000u, 4, &rot_params::a, -0x80000},
        {48, 0x0007FFFFu, 4, &rot_params::f, 0x7FFC0},
        {52, 0x2000, 2, &rot_params::px, -8192 * 65536},
        {54, 0x1FFF, 2, &rot_params::py, 8191 * 65536},
        {56, 0xC005, 2, &rot_params::pz, 5 * 65536},
        {60, 0x3FFF, 2, &rot_params::cx, -65536},
        {68, 0x20000000u, 4, &rot_params::mx, -0x20000000},
        {72, 0x1FFFFFFFu, 4, &rot_params::my, 0x1FFFFFC0},
        {76, 0x0080003Fu, 4, &rot_params::kx, -0x7FFFC1},
        {80, 0xFF00FFFFu, 4, &rot_params::ky, 0xFFFF},
    };
    const u32 t = 0x06080000u;
    for (const row &r : k) {
        SCOPED_TRACE(r.off);
        mem_fill(t, 0, 96);
        // The centre and viewpoint fields are 16 bits wide and packed together; a 32-bit write
        // would run over the neighbouring field.
        if (r.size == 2)
            mem_w16(t + r.off, static_cast<u16>(r.value));
        else
            mem_w32(t + r.off, r.value);
        mem_w32(t + 84, 0xFFFFFFFFu); // the coefficient fields are not read
        rot_params p{};
        ss_read_rotparam(&p, t);
        EXPECT_EQ(p.*r.field, r.want);
    }
}

TEST_F(SsBge, WideViewWidensOnly320AndMovesTheRotationStarts) {
    // 400 columns are the console's 320 plus a margin of 40 on each side, and the last value is
    // the ratio 1.25 in 16.16.
    ss_view = {400, 40, 400 * 65536 / 320};
    // Both tables at BGE VRAM 0x10000 and 0x10080.
    const u32 t = MEM_BGE_VRAM + 0x10000;
    mem_w32(t + 0, 0x00100000u);        // start X 16.0
    mem_w32(t + 20, 0x00010000u);       // X step per dot 1.0
    mem_w32(t + 24, 0x00008000u);       // Y step per dot 0.5
    mem_w32(t + 128 + 24, 0x0007FFC0u); // set 1: Y step per dot -1/1024 (sign bit 18)
    // The address registers count words: 0x8000 stands for byte 0x10000. The second table follows
    // 128 bytes later without an address of its own.
    const bge_live &l = decode({{0xBC, 0x0000}, {0xBE, 0x8000}});
    EXPECT_EQ(l.width, 400);
    // The start moves back by the margin times the step per dot: 16.0 - 40 * 1.0 = -24.0, so the
    // column after the margin shows what column 0 showed before.
    EXPECT_EQ(l.rot[0].xst, 0x100000 - 40 * 0x10000);
    // The Y start moves as well when the matrix is turned: 40 dots at 0.5 each give -20.0.
    EXPECT_EQ(l.rot[0].yst, -40 * 0x8000);
    // A negative step moves the start forward. -1/1024 is -64 in 16.16, so the start becomes
    // +2560.
    EXPECT_EQ(l.rot[1].yst, 40 * 64);
    // 352 columns stay 352 although the view is still 400 wide. This call also overwrites the
    // state behind the earlier reference, so the checks on it had to come first.
    EXPECT_EQ(decode({{0x00, 0x8001}}).width, 352);
    ss_view = {320, 0, 0x10000};
    // With the margin back at 0 the start is the table's own value again, which shows that the
    // shift goes into the decoded copy and not into the table.
    const bge_live &n = decode({{0xBE, 0x8000}});
    EXPECT_EQ(n.rot[0].xst, 0x100000);
}

TEST_F(SsBge, SpriteChipSettings) {
    struct row {
        u16 ul, lr;
        s32 margin;
        s32 x1, y1, x2, y2;
    };
    // Both words hold X in units of 8 above bit 9 and Y in bits 0-8. The right edge is one less
    // than its product: (40 << 9) | 200 gives 40 * 8 - 1 = 319 and 200. A lower-right word of 0
    // means the whole 320 x 224 frame, and twice the margin is added to the right edge in either
    // case.
    const row k[] = {
        {0, 0, 0, 0, 0, 319, 223},
        {0, 0, 24, 0, 0, 319 + 48, 223},
        {(5 << 9) | 7, (40 << 9) | 200, 0, 40, 7, 319, 200},
        {(63 << 9) | 0x1FF, (127 << 9) | 1, 8, 504, 511, 1015 + 16, 1},
    };
    for (const row &r : k) {
        ss_view = {320 + 2 * r.margin, r.margin, 0x10000};
        mem_w16(MEM_SPE_REGS + 6, 0x8123);
        mem_w16(MEM_SPE_REGS + 8, r.ul);
        mem_w16(MEM_SPE_REGS + 0xA, r.lr);
        // Cleared so that the 2 checked below must come from this call and not from the previous
        // row.
        render_spe_live()->change_mode = 0;
        ss_spe_change_frame(1);
        const spe_display &d = *render_spe_live();
        EXPECT_EQ(d.erase_color, 0x8123);
        EXPECT_EQ(d.erase_x1, r.x1);
        EXPECT_EQ(d.erase_y1, r.y1);
        EXPECT_EQ(d.erase_x2, r.x2);
        EXPECT_EQ(d.erase_y2, r.y2);
        EXPECT_EQ(d.change_mode, 2);
    }
    mem_w16(MEM_SPE_REGS, 0x000B);
    // Only zero or not zero matters: 0 gives 224 lines, while 1 and 7 both give 240. The view
    // still has the last row's margin of 8 here, yet the width stays 320.
    for (int lines : {0, 1, 7}) {
        ss_spe_set_tv(lines);
        const spe_display &d = *render_spe_live();
        EXPECT_EQ(d.tv_mode, 3);
        EXPECT_EQ(d.fb8, 1);
        EXPECT_EQ(d.width, 320);
        EXPECT_EQ(d.height, lines ? 240 : 224);
        EXPECT_EQ(d.change_mode, 2);
        EXPECT_EQ(d.erase_at_change, 1);
        EXPECT_EQ(d.interval, 2);
    }
}

TEST_F(SsBge, ReplayedCopiesWriteOnlyThePiecesThatDiffer) {
    // The destination is the cache-through alias of 0x05C01000. The stamps are indexed from the
    // plain address, one for each 256 bytes, hence the shift by 8 in the next line.
    const u32 dst = 0x25C01000u, src = 0x06080000u;
    const u32 chunk0 = (0x05C01000u - MEMW_BASE) >> 8;
    for (u32 i = 0; i < 0x300; i++) mem_w8(src + i, static_cast<u8>(i * 7));
    // Source and destination are made equal first, so the single byte changed next, at 0x150, is
    // the only difference and falls in the second piece.
    mem_copy(dst, src, 0x300);
    mem_w8(src + 0x150, 0xEE); // piece 1 differs
    ss_frames_begin();
    ss_trk_set_mode(1);
    ss_session_begin();
    // The three calls above must have started a replay; without it the copy would take the
    // ordinary path and the checks on saved pieces would mean nothing.
    ASSERT_EQ(ss_replaying, 1);
    // Stamps before the copy, for telling pieces that were skipped from pieces that were written.
    u32 before[3];
    for (u32 p = 0; p < 3; p++) before[p] = g_memw_chunk[chunk0 + p];
    ss_dma(dst, src, 0);
    u32 saved = 0;
    ss_frames_saved_for_test(&saved);
    EXPECT_EQ(saved, 0u) << "length 0 touches nothing";
    // 0x2C0 bytes are two whole pieces and 0xC0 of a third, so the comparison of a partly covered
    // piece is exercised too. Only the second differs, hence one saved piece.
    ss_dma(dst, src, 0x2C0);
    ss_frames_saved_for_test(&saved);
    EXPECT_EQ(saved, 1u);
    EXPECT_EQ(g_memw_chunk[chunk0], before[0]);
    EXPECT_EQ(g_memw_chunk[chunk0 + 1], g_memw_seq);
    // Equality with the current sequence number alone would also hold if the piece had carried
    // that number all along; this check rules that out.
    EXPECT_NE(g_memw_chunk[chunk0 + 1], before[1]);
    EXPECT_EQ(g_memw_chunk[chunk0 + 2], before[2]);
    EXPECT_EQ(mem_r8(0x05C01150u), 0xEE);
    ss_session_end();
    EXPECT_EQ(mem_r8(0x05C01150u), static_cast<u8>(0x150 * 7)) << "the session undoes it";
    // Outside a replay everything is copied and stamped.
    ss_frames_end();
    ss_dma(dst, src, 0x300);
    EXPECT_EQ(mem_r8(0x05C01150u), 0xEE);
    // The third piece already held these bytes, so a fresh stamp on it shows that no comparison
    // was made.
    EXPECT_EQ(g_memw_chunk[chunk0 + 2], g_memw_seq);
}

// --- Stage set-up
// ----------------------------------------------------------------------------------

TEST_F(SsBge, SetupLoadsTheDefaultsWithTheResolutionAndTheStagesLoader) {
    ss_image::put_bge_defaults();
    // The flags choose the resolution bits of the mode word: 1 adds 0x10, 6 puts 3 in the low
    // bits, and 9 gives the same word as 1, so its bit 3 has no effect.
    const std::pair<u32, u16> k[] = {{0, 0x8100}, {1, 0x8110}, {6, 0x8103}, {9, 0x8110}};
    for (auto [flags, mode] : k) {
        SCOPED_TRACE(flags);
        // Filled with a value other than 0 so that the zero count below proves the set-up clears
        // all of the VRAM.
        mem_fill(MEM_BGE_VRAM, 0x77, MEM_BGE_VRAM_SIZE);
        mem_fill(ST_ss_rot_a.addr, 0x66, 192);
        // The remainder turns the four flag values into stages 0, 1, 6 and 2, so each pass also
        // expects a loader chosen by a different stage number.
        const s8 stage = static_cast<s8>(flags % 7);
        mem_w8(SV_ss_stage_no.addr, static_cast<u8>(stage));
        s_loaded.clear();
        ss_Bge_SetupStage(flags);
        EXPECT_EQ(mem_r16(ST_ss_bge_regs.addr), mode);
        // The chip's registers already match the image here, with no blank in between: the set-up
        // writes both.
        EXPECT_TRUE(mem_equal(MEM_BGE_REGS, mem_rptr(ST_ss_bge_regs.addr, 288), 288));
        // The first word is left out of the comparison because it depends on the flags.
        EXPECT_TRUE(
            mem_equal(ST_ss_bge_regs.addr + 2, mem_rptr(ST_ss_bge_default.addr + 2, 286), 286));
        EXPECT_TRUE(mem_equal(ST_ss_rot_a.addr, mem_rptr(ST_ss_rot_default.addr, 96), 96));
        EXPECT_TRUE(mem_equal(ST_ss_rot_b.addr, mem_rptr(ST_ss_rot_default.addr, 96), 96));
        const u8 *v = mem_rptr(MEM_BGE_VRAM, MEM_BGE_VRAM_SIZE);
        // The stub loaders write nothing, so any byte that is not 0 would be left over from the
        // fill.
        u32 nonzero = 0;
        for (u32 i = 0; i < MEM_BGE_VRAM_SIZE; i++) nonzero += v[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        // Comparing with a one-element vector fails on a second call as well as on a wrong
        // address.
        EXPECT_EQ(s_loaded, std::vector<u32>{ss_image::k_bg_loaders[stage]});
    }
}

TEST_F(SsBge, TheDefaultBlockDecodesToTheStagesSetup) {
    ss_image::put_bge_defaults();
    mem_w8(SV_ss_stage_no.addr, 0);
    ss_Bge_SetupStage(0);
    // The blank is what carries the image and both rotation tables to the chip and decodes them;
    // before it the live state is still the empty one from SetUp.
    ss_bge_vblank();
    const bge_live &l = *render_bge_live();
    EXPECT_EQ(l.width, 320);
    EXPECT_EQ(l.height, 224);
    EXPECT_EQ(l.interlace, 0);
    EXPECT_EQ(l.cram_mode, 1);
    // Bits 4 and 5: the two rotation screens are shown and the four NBG screens are not.
    EXPECT_EQ(on_flags(l), 0x30);
    EXPECT_EQ(trans_flags(l), 0x10);
    const bge_screen &r0 = l.screen[BGE_RBG0], &r1 = l.screen[BGE_RBG1];
    EXPECT_EQ(r0.char2x2, 1);
    EXPECT_EQ(r0.colour_mode, 1);
    EXPECT_EQ(r0.one_word, 1);
    EXPECT_EQ(r0.supplement, 0x004);
    EXPECT_EQ(r0.plane_size, 0);
    EXPECT_EQ(r0.over_mode, 0);
    EXPECT_EQ(r0.param_b, 0u);
    EXPECT_EQ(r1.char2x2, 1);
    EXPECT_EQ(r1.colour_mode, 0);
    EXPECT_EQ(r1.one_word, 1);
    EXPECT_EQ(r1.supplement, 0x068);
    EXPECT_EQ(r1.plane_size, 0);
    EXPECT_EQ(r1.over_mode, 0);
    EXPECT_EQ(r1.param_b, 1u);
    // Page numbers for planes A to P. A page here is 32 x 32 one-word names, 2048 bytes, so RBG0's
    // first plane is at 2 * 2048 = 0x1000.
    const int maps_a[16] = {2, 2, 2, 2, 0, 0, 0, 0, 1, 1, 1, 1, 3, 3, 3, 3};
    const int maps_b[16] = {1, 1, 1, 1, 0, 1, 0, 1, 2, 3, 2, 3, 3, 4, 3, 4};
    for (int p = 0; p < 16; p++) {
        EXPECT_EQ(r0.plane[p], maps_a[p] * 2048) << p;
        // RBG1 adds its map offset of 3, which counts in steps of 64 pages: the first plane is (1
        // + 192) * 2048 = 0x60800.
        EXPECT_EQ(r1.plane[p], (maps_b[p] + 3 * 64) * 2048) << p;
    }
    EXPECT_EQ(l.back_per_line, 0);
    EXPECT_EQ(l.back_addr, 0x5FF80);
    EXPECT_EQ(l.sprite_type, 7);
    EXPECT_EQ(l.sprite_rgb, 1);
    EXPECT_EQ(l.sprite_window, 0);
    EXPECT_EQ(l.sprite_cc_num, 5);
    EXPECT_EQ(l.sprite_cc_cond, 1);
    EXPECT_EQ(l.cc_enable, 0x10);
    EXPECT_EQ(l.cc_add_mode, 1);
    EXPECT_EQ(l.cc_ratio_mode, 0);
    const u8 special[5] = {0, 0, 0, 0, 3}, sprio[8] = {6, 5, 5, 5, 5, 5, 5, 5},
             prio[5] = {3, 0, 0, 0, 4}, sratio[8] = {13, 15, 17, 18, 19, 21, 23, 24},
             ratio[5] = {15, 0, 0, 0, 0};
    for (int k = 0; k < 5; k++) {
        EXPECT_EQ(l.special_cc[k], special[k]);
        EXPECT_EQ(l.screen_prio[k], prio[k]);
        EXPECT_EQ(l.screen_ratio[k], ratio[k]);
    }
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(l.sprite_prio[k], sprio[k]);
        EXPECT_EQ(l.sprite_ratio[k], sratio[k]);
    }
    EXPECT_EQ(l.line_ratio, 0);
    EXPECT_EQ(l.back_ratio, 0);
    EXPECT_EQ(l.offset_enable, 0);
    // The OR of several values is 0 only when each of them is 0, negative ones included, so one
    // check covers the pair.
    for (int c = 0; c < 3; c++) EXPECT_EQ(l.offset_a[c] | l.offset_b[c], 0);
    for (int s = 0; s < 2; s++) {
        EXPECT_EQ(l.screen[s].scroll_x | l.screen[s].scroll_y, 0);
        EXPECT_EQ(l.screen[s].step_x, 0x10000);
        EXPECT_EQ(l.screen[s].step_y, 0x10000);
    }
    // Both sets from the default table the blank put at 0x25E5FF20 and 0x25E5FFA0.
    for (const rot_params &r : l.rot) {
        EXPECT_EQ(r.xst | r.yst | r.zst | r.xst_line | r.y_dot, 0);
        EXPECT_EQ(r.yst_line, 0x10000);
        EXPECT_EQ(r.x_dot, 0x10000);
        EXPECT_EQ(r.a, 0x10000);
        EXPECT_EQ(r.e, 0x10000);
        EXPECT_EQ(r.b | r.c | r.d | r.f | r.mx | r.my, 0);
        // The viewpoint and centre are whole dots held in the upper 16 bits: 176 is stored as
        // 0xB00000.
        EXPECT_EQ(r.px, 176 << 16);
        EXPECT_EQ(r.py, 112 << 16);
        EXPECT_EQ(r.pz, 256 << 16);
        EXPECT_EQ(r.cx, 176 << 16);
        EXPECT_EQ(r.kx, 0x10000);
        EXPECT_EQ(r.ky, 0x10000);
    }
}

TEST_F(SsBge, DisplayOffReachesTheChipAtOnce) {
    ss_image::put_bge_defaults();
    ss_Bge_SetupStage(0);
    ss_bge_vblank();
    EXPECT_EQ(on_flags(*render_bge_live()), 0x30);
    ss_Bge_DisplayOff();
    // 0x8100 without bit 15: switching the display off leaves the resolution and the other mode
    // bits as they were.
    EXPECT_EQ(mem_r16(ST_ss_bge_regs.addr), 0x0100);
    EXPECT_EQ(mem_r16(MEM_BGE_REGS), 0x0100);
    // Decodes the registers as they stand, without a blank, since a blank would copy the image
    // over and hide whether the chip itself had been written.
    ss_bge_apply();
    EXPECT_EQ(on_flags(*render_bge_live()), 0);
    ss_Bge_DisplayOn();
    EXPECT_EQ(mem_r16(ST_ss_bge_regs.addr), 0x8100);
    EXPECT_EQ(mem_r16(MEM_BGE_REGS), 0x0100) << "on waits for the blank";
    // Only now does the image's set bit 15 reach the register, so the screens come back at a frame
    // boundary.
    ss_bge_vblank();
    EXPECT_EQ(on_flags(*render_bge_live()), 0x30);
}

// --- The register image against the scroll library's staged state ----------------------------

// A rotation table: matrix (a, b, d, e), start, per-dot and per-line steps, unit scale; the
// values as the table keeps them (bits 0-5 clear).
struct rot_case {
    const char *what;
    s32 a, b, d, e;
    s32 xst, yst, x_dot, y_dot, xst_line, yst_line;
};

// Writes a case in the layout the decoder reads. Fields the case does not name, such as the third
// and sixth matrix values, the centre and the moves, stay 0 from the fill. Negative values are
// stored with all their sign bits and the decoder takes the ones it needs.
void put_rot(u32 t, const rot_case &c) {
    mem_fill(t, 0, SS_ROTP_SIZE);
    mem_w32(t + SS_ROTP_XST, static_cast<u32>(c.xst));
    mem_w32(t + SS_ROTP_XST + 4, static_cast<u32>(c.yst));
    mem_w32(t + SS_ROTP_XST_LINE, static_cast<u32>(c.xst_line));
    mem_w32(t + SS_ROTP_XST_LINE + 4, static_cast<u32>(c.yst_line));
    mem_w32(t + SS_ROTP_X_DOT, static_cast<u32>(c.x_dot));
    mem_w32(t + SS_ROTP_X_DOT + 4, static_cast<u32>(c.y_dot));
    mem_w32(t + SS_ROTP_A, static_cast<u32>(c.a));
    mem_w32(t + SS_ROTP_A + 4, static_cast<u32>(c.b));
    mem_w32(t + SS_ROTP_A + 12, static_cast<u32>(c.d));
    mem_w32(t + SS_ROTP_A + 16, static_cast<u32>(c.e));
    // The scale must be set for both axes, because the fill leaves 0 and the library's side of the
    // comparison uses 1.0.
    mem_w32(t + SS_ROTP_KX, 0x10000);
    mem_w32(t + SS_ROTP_KX + 4, 0x10000);
}

// Draws the same screen twice with one renderer, reaching the live state once through the register
// image and once through the scroll library. Any field the two routes fill differently shows up as
// differing dots.
TEST_F(SsBge, RegisterImageAndScrollLibraryComposeTheSamePicture) {
    const rot_case k[] = {
        {"identity", 0x10000, 0, 0, 0x10000, 0, 0, 0x10000, 0, 0, 0x10000},
        {"turned and moved", 0xDD80, -0x8000, 0x8000, 0xDD80, 0x123440, -0x56780, 0xC000, 0x2000,
         -0x1000, 0xE000},
        {"matrix values at both ends of their range", 0x7FFC0, 0, 0, -0x80000, 0x40, 0x80, 0x10000,
         0, 0, 0x10000},
    };
    // BGE VRAM and colour RAM of random bytes: pattern names, characters and colours.
    std::mt19937 rng(44);
    std::vector<u8> vram(MEM_BGE_VRAM_SIZE), cram(MEM_CRAM_SIZE);
    for (u8 &b : vram) b = static_cast<u8>(rng());
    for (u8 &b : cram) b = static_cast<u8>(rng());
    // Even bytes are the high halves of the colour words, so the mask clears bit 15 and leaves the
    // colour itself alone.
    for (size_t i = 0; i < cram.size(); i += 2) cram[i] &= 0x7F; // no colour-calculation flag
    std::vector<u16> fb(SPE_FB_PITCH * 224, 0);
    std::vector<u32> pic[2];
    // The register words of the screen; the rest of the block stays 0.
    const std::vector<bge_word> words = {
        {0x00, 0x8000},                 // display on, 320 x 224
        {0x0E, 0x1000},                 // 2048 colours
        {0x20, 0x0010},                 // RBG0 on
        {0x2A, 0x1000},                 // RBG0: 256 colours, 8 x 8 characters
        {0x38, 0x8000},                 // one-word pattern names
        {0xAC, 0x0002}, {0xAE, 0xFFC0}, // back colour at 0x5FF80
        {0xBC, 0x0002}, {0xBE, 0xFF90}, // rotation tables at 0x5FF20
        {0xFC, 0x0007},                 // RBG0 priority 7
    };
    for (const rot_case &c : k) {
        SCOPED_TRACE(c.what);
        for (int path = 0; path < 2; path++) {
            // Reloaded for each route because the stage's blank writes its rotation tables into
            // VRAM, and the other route must not start from that.
            mem_write(MEM_BGE_VRAM, vram.data(), MEM_BGE_VRAM_SIZE);
            mem_write(MEM_CRAM, cram.data(), MEM_CRAM_SIZE);
            if (path == 0) {
                // The stage's way: its register image and table A through the vertical blank.
                *render_bge_live() = bge_live{};
                mem_fill(ST_ss_bge_regs.addr, 0, 288);
                for (const bge_word &w : words) mem_w16(ST_ss_bge_regs.addr + w.off, w.value);
                put_rot(ST_ss_rot_a.addr, c);
                mem_fill(ST_ss_rot_b.addr, 0, SS_ROTP_SIZE);
                // The blank places table A at 0x5FF20. Its 96 bytes end just before 0x5FF80, so
                // the back colour there stays the same random word for both routes.
                ss_bge_vblank();
            } else {
                // The library's way: the staged state, latched at the vertical blank.
                *render_bge_live() = bge_live{};
                r_klib_reset();
                bge_klib &s = g_rklib;
                // The order matters: the first call puts every priority in the mask at 0 and the
                // second raises one of them to 7. Swapped, the screen would end at 0.
                SCL_SetPriority(0x3F, 0);
                SCL_SetPriority(1, 7);
                SCL_SetSpriteMode(0, 0, 0);
                s.sprite_cc_cond = 0;
                s.cc_add_mode = 0;
                s.width = 320;
                s.height = 224;
                s.interlace = 0;
                // Mode 1 is what 0x1000 in register 0x0E decodes to; the fields set by hand here
                // have to mirror the word list above one for one.
                s.cram_mode = 1;
                for (bge_screen &b : s.screen) b = bge_screen{};
                // A cleared screen has step 0, while the decoding turns NBG0's step of 0 into 1.0,
                // so the steps are filled in by hand.
                for (int n = 0; n < 4; n++) s.screen[n].step_x = s.screen[n].step_y = 0x10000;
                bge_screen &r0 = s.screen[BGE_RBG0];
                r0.on = 1;
                r0.colour_mode = 1;
                r0.one_word = 1;
                s.screen[BGE_RBG1].param_b = 1;
                rot_params &r = s.rot[0];
                r = rot_params{};
                // These go in without passing through a table. That is why the cases keep bits 0-5
                // clear: the table reader drops those bits and this route would not.
                r.a = c.a;
                r.b = c.b;
                r.d = c.d;
                r.e = c.e;
                r.xst = c.xst;
                r.yst = c.yst;
                r.x_dot = c.x_dot;
                r.y_dot = c.y_dot;
                r.xst_line = c.xst_line;
                r.yst_line = c.yst_line;
                r.kx = r.ky = 0x10000;
                s.rot[1] = rot_params{};
                s.back_addr = 0x5FF80;
                s.back_per_line = 0;
                // The staged fields reach the live state only in the blank call below, so these
                // marks are set once everything else is in place.
                s.latch = 1;
                s.groups = 0xFC;
                SCL_VblankStart();
            }
            // Emptied first, so dots from the previous case cannot make up for dots that were not
            // drawn.
            pic[path].assign(320 * 224, 0);
            r_bge_compose(pic[path].data(), 320, 224, fb.data(), SPE_FB_PITCH, 0, 0);
        }
        std::set<u32> colours(pic[0].begin(), pic[0].end());
        // Two equal but blank pictures would also show no difference; the count of colours rules
        // that out.
        EXPECT_GT(colours.size(), 100u) << "a picture of the pattern, not of the back colour";
        size_t diff = 0;
        for (size_t i = 0; i < pic[0].size(); i++) diff += pic[0][i] != pic[1][i];
        EXPECT_EQ(diff, 0u);
    }
}

// At 16:9 the stage's wide picture shows the rotation screen moved by the margin once: the
// console's 320 columns of the wide picture (from column m on) are the 4:3 picture's, whatever
// the matrix. The decoding moves the start; the renderer, given a console width other than
// 320, adds no margin of its own.
TEST_F(SsBge, AtSixteenByNineTheMarginMovesTheRotationScreensOnce) {
    const rot_case k[] = {
        {"identity", 0x10000, 0, 0, 0x10000, 0, 0, 0x10000, 0, 0, 0x10000},
        {"turned and moved", 0xDD80, -0x8000, 0x8000, 0xDD80, 0x123440, -0x56780, 0xC000, 0x2000,
         -0x1000, 0xE000},
    };
    std::mt19937 rng(45);
    std::vector<u8> vram(MEM_BGE_VRAM_SIZE), cram(MEM_CRAM_SIZE);
    for (u8 &b : vram) b = static_cast<u8>(rng());
    for (u8 &b : cram) b = static_cast<u8>(rng());
    for (size_t i = 0; i < cram.size(); i += 2) cram[i] &= 0x7F;
    const std::vector<bge_word> words = {
        {0x00, 0x8000}, {0x0E, 0x1000}, {0x20, 0x0010}, {0x2A, 0x1000}, {0x38, 0x8000},
        {0xAC, 0x0002}, {0xAE, 0xFFC0}, {0xBC, 0x0002}, {0xBE, 0xFF90}, {0xFC, 0x0007},
    };
    // Static because the two buffers take 2 * 704 * 512 * 4 bytes, close to 3 MB, which is a lot
    // for a stack.
    static u32 pic[2][704 * 512];
    int w[2] = {}, h[2] = {};
    render_reset_for_test();
    render_init();
    for (const rot_case &c : k) {
        SCOPED_TRACE(c.what);
        for (int aspect = 0; aspect < 2; aspect++) {
            settings_rec rec;
            settings_defaults(&rec);
            rec.aspect = aspect; // 4:3, then 16:9
            // The settings must be live before the view is updated from them, and the view must be
            // right before the blank, because the decoding reads its margin.
            settings_set_live_for_test(&rec);
            ss_view_update();
            mem_write(MEM_BGE_VRAM, vram.data(), MEM_BGE_VRAM_SIZE);
            mem_write(MEM_CRAM, cram.data(), MEM_CRAM_SIZE);
            *render_bge_live() = bge_live{};
            mem_fill(ST_ss_bge_regs.addr, 0, 288);
            for (const bge_word &b : words) mem_w16(ST_ss_bge_regs.addr + b.off, b.value);
            put_rot(ST_ss_rot_a.addr, c);
            mem_fill(ST_ss_rot_b.addr, 0, SS_ROTP_SIZE);
            ss_bge_vblank();
            render_korvix_picture(pic[aspect], &w[aspect], &h[aspect]);
        }
        // Read after the loop, so this is the margin of the last pass, the 16:9 one.
        const int m = ss_view.margin;
        // With a margin of 0 both pictures would be the same size and the comparison would say
        // nothing about the shift.
        ASSERT_GT(m, 0);
        ASSERT_EQ(w[0], 320);
        ASSERT_EQ(w[1], 320 + 2 * m);
        ASSERT_EQ(h[0], 224);
        ASSERT_EQ(h[1], 224);
        size_t diff = 0;
        // Rows are packed at each picture's own width, so row y starts at y * w[1] in one and y *
        // 320 in the other. Column m + x must equal column x; a margin applied twice, or not at
        // all, would shift the pattern and show as differences.
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < 320; x++) diff += pic[1][y * w[1] + m + x] != pic[0][y * 320 + x];
        EXPECT_EQ(diff, 0u) << "margin " << m;
        // Counted over the wide picture, margins included, to make sure that a pattern was drawn.
        std::set<u32> colours(pic[1], pic[1] + w[1] * 224);
        EXPECT_GT(colours.size(), 100u);
    }
    // The settings and the view are global, so 4:3 is put back and the view derived again before
    // the renderer is reset for the tests that follow.
    settings_rec rec;
    settings_defaults(&rec);
    rec.aspect = 0;
    settings_set_live_for_test(&rec);
    ss_view_update();
    render_reset_for_test();
}

} // namespace
