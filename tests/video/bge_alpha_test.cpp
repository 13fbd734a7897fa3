// Tests of true alpha in the background-chip composition: pictures unchanged without
// see-through drawing, the sprite rectangles' row marking and averaging, the recomposition
// from the alternative framebuffers, and the other-phase line of dithered background cells.
#include "host/settings.h"
#include "tests/support/scene.h"
#include "tests/video/spe_test_util.h"
#include "tests/support/test_util.h"
#include "video/bge_local.h"
#include "video/render.h"
#include "video/scl.h"
#include "video/spe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// --- Pictures without see-through drawing ----------------------------------------------------

void set_true_alpha(int on) {
    // The record starts from the defaults, so each call replaces all the settings an earlier test
    // may have left and two runs differ in true_alpha alone.
    settings_rec rec;
    settings_defaults(&rec);
    rec.true_alpha = on;
    settings_set_live_for_test(&rec);
}

// FORM_320 resets the scene with 0, the other forms with 1 and one more view drawn. FORM_WIDE565
// differs from FORM_WIDE32 in where the finished picture goes: a caller's 16-bit buffer in place
// of the frame that scene_hash() reads.
enum scene_form { FORM_320, FORM_WIDE32, FORM_WIDE565 };

// Four frames of the demo scene in one output form; one hash over all of them.
u64 demo_hash(scene_form form, int alpha) {
    // Static because 704 x 512 dots of 2 bytes are 720896 bytes, much for a stack, and because the
    // renderer holds the pointer from the set call until it is given nullptr at the end.
    static u16 buf565[704 * 512];
    scene_reset(form == FORM_320 ? 0 : 1);
    set_true_alpha(alpha);
    scene_bge(4, 7);
    if (form != FORM_320) {
        r_set_act_view(1);
        r_planes_drawn();
    }
    render_set_rgb565(form == FORM_WIDE565 ? buf565 : nullptr);
    // The hash is carried from frame to frame, so a changed dot in one frame, or the same frames
    // in another order, gives another result.
    u64 h = TU_FNV64_BASIS;
    for (int f = 0; f < 4; f++) {
        scene_demo_frame(f * 5, 24);
        scene_blank();
        int w = 0, ht = 0;
        // In the RGB565 form the renderer must hand back the very buffer it was given. The size it
        // reports decides how many bytes are hashed: w times ht dots of 2 bytes. A null frame is
        // reported by the check and left out of the hash.
        if (form == FORM_WIDE565) {
            const u16 *px = render_get_frame_rgb565(&w, &ht);
            EXPECT_EQ(px, buf565);
            if (px) h = tu_fnv_bytes(h, px, size_t(w) * size_t(ht) * 2);
        } else {
            h = tu_fnv_unit(h, scene_hash());
        }
        // The width goes into the hash too, so pictures with the same bytes but another line
        // length differ. In the forms that use scene_hash() w is still 0 here and adds a constant.
        h = tu_fnv_bytes(h, &w, sizeof w);
    }
    // The buffer is taken back from the renderer and true alpha switched off, so that the next
    // call, or a test that follows, starts without either.
    render_set_rgb565(nullptr);
    set_true_alpha(0);
    return h;
}

TEST(BgeAlphaScenes, PicturesWithoutSeeThroughDrawingAreUnchanged) {
    // Hashes of the pictures as the compositor made them before true alpha was mixed in.
    struct row {
        scene_form form;
        u64 want;
    };
    const row rows[] = {
        {FORM_320, 0x64d8c6914a9d5f16ull},
        {FORM_WIDE32, 0xa48b1a7a3472f073ull},
        {FORM_WIDE565, 0x1ddf10c240a21aa8ull},
    };
    // Two comparisons keep the causes apart. The run with true alpha off is held against the
    // stored hash, and the run with it on against the run with it off. A difference in the first
    // alone means that the scene or the plain composition changed; a difference in the second
    // means that true alpha touched a picture without see-through dots.
    for (const row &r : rows) {
        SCOPED_TRACE(int(r.form));
        const u64 off = demo_hash(r.form, 0);
        EXPECT_EQ(demo_hash(r.form, 1), off);
        EXPECT_EQ(off, r.want) << std::hex << off;
    }
}

// --- Row marking and averaging -----------------------------------------------------------------

u32 mean32_ref(u32 a, u32 b) {
    // Each byte is taken out before adding, so that no carry reaches the next channel, and the
    // half is rounded down: 0xFF with 0x00 is 255 / 2 = 127, 0x7F. A top byte of 0xFF in both
    // stays 0xFF.
    u32 o = 0;
    for (int sh = 0; sh < 32; sh += 8) o |= ((((a >> sh) & 0xFF) + ((b >> sh) & 0xFF)) / 2) << sh;
    return o;
}
u16 mean16_ref(u16 a, u16 b) {
    // The fields are 5, 6 and 5 bits wide and are averaged apart, rounding down. 0xF800 with
    // 0x001F gives (31 + 0) / 2 = 15 in the top and bottom fields and 0 in the middle one, so
    // 0x780F.
    const u32 r = ((a >> 11) + (b >> 11)) / 2, g = (((a >> 5) & 63) + ((b >> 5) & 63)) / 2,
              bl = ((a & 31) + (b & 31)) / 2;
    return u16(r << 11 | g << 5 | bl);
}

// The row range is global state of the compositor. It is opened to all rows before and after each
// test, because the marking reads its lower bound from there and a narrower range left behind
// would reach other tests.
class BgeAlphaRows : public ::testing::Test {
  protected:
    void SetUp() override { r_bge_rows(0, 0x40000000); }
    void TearDown() override { r_bge_rows(0, 0x40000000); }
};

// The marks are stored inverted: a row whose skip byte is 0 is one to be blended. The rows come
// out in ascending order, which lets the caller compare front() and back() with the reported first
// and last row.
std::vector<int> marked_rows() {
    std::vector<int> v;
    for (int y = 0; y < 512; y++)
        if (!g_bge_comp.skip[y]) v.push_back(y);
    return v;
}

// Both ends belong to the range; b below a gives an empty list.
std::vector<int> range(int a, int b) {
    std::vector<int> v;
    for (int y = a; y <= b; y++) v.push_back(y);
    return v;
}

// Rectangles are x0, y0, x1, y1 with both ends included, in framebuffer dots; sprite_x moves them
// into the picture. With sprite_x -16 a right end of 15 lands on dot -1 and marks nothing, while
// 16 lands on dot 0 and marks its rows. The limit is exclusive: rows 8 to 20 with limit 10 leave 8
// and 9. A row listed as unchanged is left out of the middle, so rows 3 to 5 without 4 are 3 and
// 5.
TEST_F(BgeAlphaRows, RowsMarkedByTheRectangles) {
    struct row {
        const char *what;
        std::vector<alpha_box> rects;
        int width, limit, sprite_x, row0, same_row;
        std::vector<int> want;
    };
    const row rows[] = {
        {"no rectangle", {}, 320, 224, 0, 0, -1, {}},
        {"left of the picture", {{0, 3, 15, 6}}, 320, 224, -16, 0, -1, {}},
        {"one column inside", {{0, 3, 16, 6}}, 320, 224, -16, 0, -1, range(3, 6)},
        {"right of the picture", {{320, 3, 330, 6}}, 320, 224, 0, 0, -1, {}},
        {"last column", {{319, 3, 330, 6}}, 320, 224, 0, 0, -1, range(3, 6)},
        {"shifted right out", {{300, 3, 310, 6}}, 320, 224, 20, 0, -1, {}},
        {"above the picture", {{0, -9, 8, 1}}, 320, 224, 0, 0, -1, range(0, 1)},
        {"from the row range's start", {{0, 2, 8, 8}}, 320, 224, 0, 5, -1, range(5, 8)},
        {"below the row limit", {{0, 8, 8, 20}}, 320, 10, 0, 0, -1, range(8, 9)},
        {"never past row 511", {{0, 500, 8, 600}}, 320, 0x40000000, 0, 0, -1, range(500, 511)},
        {"rows same passed over", {{0, 3, 8, 5}}, 320, 224, 0, 0, 4, {3, 5}},
        {"two rectangles", {{0, 3, 8, 4}, {40, 9, 50, 9}}, 320, 224, 0, 0, -1, {3, 4, 9}},
        {"bottom above top", {{0, 9, 8, 3}}, 320, 224, 0, 0, -1, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        u8 same[512] = {};
        if (r.same_row >= 0) same[r.same_row] = 1;
        // The first row comes from the global range, the row limit from the argument of the
        // marking call. The range's own end is left open so that the limit alone cuts at the
        // bottom.
        r_bge_rows(r.row0, 0x40000000);
        // Seeded with a value that is neither result of an empty marking, so the checks below show
        // that both are written even when no row is marked.
        int first = 7, last = 7;
        r_bge_alpha_lines(r.rects.data(), int(r.rects.size()), r.width, r.limit, r.sprite_x,
                          r.same_row >= 0 ? same : nullptr, &first, &last);
        EXPECT_EQ(marked_rows(), r.want);
        if (r.want.empty()) {
            // With no row marked first is larger than last, so a loop from first to last does not
            // run.
            EXPECT_EQ(first, 0x40000000);
            EXPECT_EQ(last, -1);
        } else {
            EXPECT_EQ(first, r.want.front());
            EXPECT_EQ(last, r.want.back());
        }
    }
}

// The picture is a single dot: width 1, a rectangle from 0,0 to 0,0 and rows 0 to 0. What is
// compared is therefore the averaging of one dot, apart from any cutting. The form whose pointers
// are null is not produced.
TEST_F(BgeAlphaRows, DotMeansOfBothForms) {
    struct row {
        u32 a, b, want;
    };
    const row r32[] = {
        {0xFF102030, 0xFF112233, 0xFF102131}, // 16, 32, 48 with 17, 34, 51
        {0xFF0000FF, 0xFF00FF00, 0xFF007F7F}, // blue with green: 127 and 127
        {0xFFFFFFFF, 0xFF000000, 0xFF7F7F7F},
        {0xFF010101, 0xFF010101, 0xFF010101},
    };
    for (const row &r : r32) {
        u32 out = r.a;
        const alpha_box box{0, 0, 0, 0};
        // The averaging passes over rows whose skip byte is set, so a mark left by an earlier call
        // would leave the dot as it was.
        std::memset(g_bge_comp.skip, 0, sizeof g_bge_comp.skip);
        r_bge_alpha_mean(&out, nullptr, &r.b, nullptr, 1, &box, 1, 0, 0, 0);
        EXPECT_EQ(out, r.want) << std::hex << r.a << " " << r.b;
    }
    // The expected values follow from halving each field downwards: 0xFFFF with 0 gives 31 / 2 =
    // 15, 63 / 2 = 31 and 15, which is 0x7800 | 0x03E0 | 0x000F = 0x7BEF.
    const row r16[] = {
        {0xFFFF, 0x0000, 0x7BEF},
        {0xF800, 0x001F, (15u << 11) | 15u}, // red with blue: 15 of 31 in both
        {0x07E0, 0x0000, 31u << 5},
        {0x0841, 0x0000, 0x0020}, // 1, 2, 1 with 0: 0, 1, 0
    };
    for (const row &r : r16) {
        // The table shares one row type for both forms; the RGB565 values are cut to 16 bits here.
        u16 out = u16(r.a);
        const u16 alt = u16(r.b);
        const alpha_box box{0, 0, 0, 0};
        std::memset(g_bge_comp.skip, 0, sizeof g_bge_comp.skip);
        r_bge_alpha_mean(nullptr, &out, nullptr, &alt, 1, &box, 1, 0, 0, 0);
        EXPECT_EQ(out, r.want) << std::hex << r.a << " " << r.b;
    }
}

// Pictures of W x H with a guard row after them, random dots.
struct mean_rig {
    static constexpr int W = 40, H = 6;
    std::vector<u32> out32, alt32, before32;
    std::vector<u16> out16, alt16, before16;
    explicit mean_rig(u64 seed) {
        spe_rng g(seed);
        // One row more than H is made, 280 dots in all. The averaging gets no rectangle reaching
        // into that last row, so a change there shows a write past the picture. All values come
        // from the one seeded generator, so a failing case can be repeated from its seed.
        for (int i = 0; i < W * (H + 1); i++) {
            out32.push_back(g.next() | 0xFF000000u);
            alt32.push_back(g.next() | 0xFF000000u);
            out16.push_back(u16(g.next()));
            alt16.push_back(u16(g.next()));
        }
        // Copies taken before run() changes the pictures; expect() starts from them to work out
        // what each dot must have become.
        before32 = out32;
        before16 = out16;
    }
    // Runs the same rectangles over both forms, in two calls, since each call gets null pointers
    // for the other form. The marks in g_bge_comp.skip have to be set up by the caller beforehand.
    void run(const std::vector<alpha_box> &rects, int sprite_x, int first, int last) {
        r_bge_alpha_mean(out32.data(), nullptr, alt32.data(), nullptr, W, rects.data(),
                         int(rects.size()), sprite_x, first, last);
        r_bge_alpha_mean(nullptr, out16.data(), nullptr, alt16.data(), W, rects.data(),
                         int(rects.size()), sprite_x, first, last);
    }
    // Dot i averaged times times (0: untouched) in both forms.
    void expect(int i, int times) {
        // Overlapping rectangles average a dot again with the same alternative, one after the
        // other and with rounding each time. A channel of 0 with an alternative of 255 becomes 127
        // after one mean and (127 + 255) / 2 = 191 after two.
        u32 a = before32[size_t(i)];
        u16 b = before16[size_t(i)];
        for (int k = 0; k < times; k++) {
            a = mean32_ref(a, alt32[size_t(i)]);
            b = mean16_ref(b, alt16[size_t(i)]);
        }
        EXPECT_EQ(out32[size_t(i)], a) << "dot " << i;
        EXPECT_EQ(out16[size_t(i)], b) << "dot " << i;
    }
};

TEST_F(BgeAlphaRows, MeansOverTheRectanglesOnly) {
    struct row {
        const char *what;
        std::vector<alpha_box> rects;
        int sprite_x, first, last, skipped_row;
        // Per dot of rows 0-5 the number of means it gets.
        int (*times)(int x, int y);
    };
    // The functions give the number of means by picture position, after sprite_x is applied: a
    // rectangle from 0 to 17 at sprite_x -16 ends at dot 1, so dots 0 and 1 get one mean. In the
    // overlap case dots 5 to 10 of row 1 lie in both rectangles and get two. A null function picks
    // the sweep over run lengths in place of a single case.
    const row rows[] = {
        {"cut at dot 0",
         {{-5, 1, 3, 2}},
         0,
         0,
         5,
         -1,
         [](int x, int y) { return y >= 1 && y <= 2 && x <= 3 ? 1 : 0; }},
        {"cut at the last dot",
         {{30, 0, 70, 0}},
         0,
         0,
         5,
         -1,
         [](int x, int y) { return y == 0 && x >= 30 ? 1 : 0; }},
        {"left of the picture", {{0, 0, 15, 5}}, -16, 0, 5, -1, [](int, int) { return 0; }},
        {"sprite x shifts",
         {{0, 0, 17, 0}},
         -16,
         0,
         5,
         -1,
         [](int x, int y) { return y == 0 && x <= 1 ? 1 : 0; }},
        {"rows from first to last",
         {{0, 0, 7, 5}},
         0,
         2,
         3,
         -1,
         [](int x, int y) { return y >= 2 && y <= 3 && x <= 7 ? 1 : 0; }},
        {"row skipped",
         {{2, 0, 20, 5}},
         0,
         0,
         5,
         4,
         [](int x, int y) { return y != 4 && x >= 2 && x <= 20 ? 1 : 0; }},
        {"overlap averaged twice",
         {{0, 1, 10, 1}, {5, 0, 15, 2}},
         0,
         0,
         5,
         -1,
         [](int x, int y) { return (y == 1 && x <= 10) + (y <= 2 && x >= 5 && x <= 15); }},
        {"every length and start", {}, 0, 0, 5, -1, nullptr},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        if (!r.times) {
            // Runs of 1 to 21 dots at every start 0-7 against the dot formula: the grouped
            // loops and their tails.
            for (int len = 1; len <= 21; len++)
                for (int x0 = 0; x0 < 8; x0++) {
                    // The seed differs for each pair, since x0 stays below 8. The longest run
                    // starts at 7 and ends at dot 27, well inside the 40 dots, so no cutting at
                    // the picture's side takes part in this sweep.
                    mean_rig m(u64(len * 8 + x0));
                    std::memset(g_bge_comp.skip, 0, sizeof g_bge_comp.skip);
                    m.run({{x0, 1, x0 + len - 1, 1}}, 0, 0, 5);
                    // The whole picture and the guard row are compared, not just the run. A
                    // grouped loop that handles a few dots too many at either end would otherwise
                    // go unseen.
                    for (int i = 0; i < mean_rig::W * (mean_rig::H + 1); i++) {
                        const int x = i % mean_rig::W, y = i / mean_rig::W;
                        m.expect(i, y == 1 && x >= x0 && x < x0 + len);
                    }
                }
            continue;
        }
        mean_rig m(7);
        std::memset(g_bge_comp.skip, 0, sizeof g_bge_comp.skip);
        // The rectangle covers this row, so an unchanged row here shows that the mark overrides
        // the rectangle.
        if (r.skipped_row >= 0) g_bge_comp.skip[r.skipped_row] = 1;
        m.run(r.rects, r.sprite_x, r.first, r.last);
        for (int i = 0; i < mean_rig::W * (mean_rig::H + 1); i++) {
            const int x = i % mean_rig::W, y = i / mean_rig::W;
            // The functions are asked about rows 0 to 5 alone. The one for the skipped row, for
            // example, would answer 1 for row 6, though the guard row must stay untouched.
            m.expect(i, y < mean_rig::H ? r.times(x, y) : 0);
        }
    }
}

// --- Sprite rectangles recomposed from the alternative framebuffers ----------------------------

constexpr u16 DITHERABLE = SPE_PMOD_END_OFF | (5 << 3); // RGB, end codes off, texel 0 empty
constexpr u16 MESH = 0x00C0 | SPE_PMOD_MESH;
// Both colours have the top bit set, so neither equals 0, the value of an empty texel.
constexpr u16 RED = 0x801F, GREEN = 0x83E0;

spe_cmd mesh_rect(int x0, int y0, int x1, int y1, u16 colour) {
    return spe_rect(x0, y0, x1, y1, colour, MESH);
}

// The demo background latched into the live state, a tracked framebuffer erased to
// transparent, and pictures of one output form.
// A 16 x 16 texture at tex_off: its left half green, its right half empty.
void half_green(u32 tex_off) {
    // The texture is 16 texels of 2 bytes to a row, the last one at tex_off + 510. Its empty half
    // lets whatever lies beneath show, which the tests of the second list rely on.
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) spe_vram_w16(tex_off + 2 * u32(y * 16 + x), x < 8 ? GREEN : 0);
}

// The usual order in a test is: texture data into VRAM, draw() to fill the framebuffer and its
// alternatives, info() to fetch the rectangles and alternatives, then pictures composed from them.
// Several tests walk a table and call TearDown() and SetUp() by hand between rows, so the two must
// keep working as a pair that can be run any number of times.
class BgeAlphaPicture : public ::testing::Test {
  protected:
    guarded_fb g{0};
    void SetUp() override {
        scene_reset(0);
        r_bge_palpha_reset_for_test();
        r_spe_alpha_reset_for_test();
        scene_bge(4, 11);
        // The scene has to be set up before this call, which latches it. The tests then change
        // g_rlive directly, and those changes hold because none of them latches again.
        SCL_VblankStart();
        r_spe_reset();
        // Tracking comes before the erase and before any drawing; info() later asks for the
        // records by this same framebuffer pointer.
        r_spe_fb_track(g.fb());
        r_spe_erase(g.fb(), 0);
        r_bge_alpha(0);
        r_bge_rows(0, 0x40000000);
        r_bge_rows_same(nullptr);
        r_bge_scroll_clip(0, 0, BGE_LINE_DOTS);
        r_bge_cbc_set_for_test(1, 0, 0);
        // The write generations start again with the memory: what the caches kept from an
        // earlier scene would look current.
        r_bge_cbc_forget_for_test();
    }
    void TearDown() override {
        // One scene of the checkerboard test sets this to 0. It is put back here, as are the
        // allocator, row range and clip below, so that a test stopped by a failed assertion does
        // not pass its settings on.
        g_bge_tune.hide_min_run = 40;
        r_spe_alpha(0);
        r_spe_alpha_reset_for_test();
        r_bge_alpha(0);
        r_bge_palpha_reset_for_test();
        r_bge_alpha_set_alloc_for_test(nullptr);
        r_bge_rows(0, 0x40000000);
        r_bge_rows_same(nullptr);
        r_bge_scroll_clip(0, 0, BGE_LINE_DOTS);
        r_bge_cbc_set_for_test(1, 0, 0);
    }
    void draw(std::initializer_list<spe_cmd> cmds) {
        spe_put_list(cmds);
        // Sprite true alpha is on just around the draw. The records and alternatives it leaves are
        // read afterwards through info(), with the switch already off.
        r_spe_alpha(1);
        r_spe_draw(g.fb());
        r_spe_alpha(0);
    }
    alpha_info info() {
        alpha_info ai;
        r_spe_alpha_info(&ai, g.fb());
        return ai;
    }
    // A meshed half-green sprite under a dithered red one, so that list 2 holds their overlap;
    // its true-alpha records.
    alpha_info draw_second_list_scene() {
        // The green sprite covers columns 12 to 27 and rows 20 to 35, the red one, drawn later,
        // columns 16 to 31 and rows 24 to 39. They overlap in columns 16 to 27 and rows 24 to 35.
        // The green half ends at column 19, so in the overlap's columns 20 to 27 the lower sprite
        // has no texel.
        spe_checker(0x30000, 16, 16, 0, RED);
        half_green(0x32000);
        draw({spe_sprite(DITHERABLE | SPE_PMOD_MESH, 0, 0x32000, 16, 16, 12, 20),
              spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 16, 24)});
        return info();
    }
};

// A picture of either form, its dots widened to 32 bits for comparison.
struct picture {
    int w = 0, h = 0, rgb565 = 0;
    std::vector<u32> p32;
    std::vector<u16> p16;
    picture(int w_, int h_, int f) : w(w_), h(h_), rgb565(f) {
        // Both buffers are made whatever the form, so comparing them whole is possible for either.
        // The fill value marks dots that no composition has written; tests with a row range look
        // for it.
        p32.assign(size_t(w) * size_t(h), 0xDEADBEEF);
        p16.assign(size_t(w) * size_t(h), 0xBEEF);
    }
    u32 at(int x, int y) const {
        // The form decides which buffer is read. RGB565 dots come back as 16-bit values in a u32,
        // so results of different forms must not be compared with each other.
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        return rgb565 ? p16[i] : p32[i];
    }
    u32 mean(u32 a, u32 b) const { return rgb565 ? mean16_ref(u16(a), u16(b)) : mean32_ref(a, b); }
    // The driver alone (no sprite true alpha).
    void compose(const u16 *fb, int margin, int sprite_x) {
        r_bge_compose_picture(rgb565 ? nullptr : p32.data(), rgb565 ? p16.data() : nullptr, w, h,
                              fb, SPE_FB_PITCH, margin, sprite_x);
    }
    // The entry point, with sprite true alpha.
    void compose_entry(const u16 *fb, int margin, int sprite_x) {
        if (rgb565)
            r_bge_compose_rgb565(p16.data(), w, h, fb, SPE_FB_PITCH, margin, sprite_x);
        else
            r_bge_compose(p32.data(), w, h, fb, SPE_FB_PITCH, margin, sprite_x);
    }
};

// The rectangles are in framebuffer columns with both ends included; sprite_x moves them to
// picture columns, while rows are the same in both. With n 0 the answer is false and the pointer
// is not read.
bool in_boxes(const alpha_box *b, int n, int sprite_x, int x, int y) {
    for (int i = 0; i < n; i++)
        if (y >= b[i].y0 && y <= b[i].y1 && x >= sprite_x + b[i].x0 && x <= sprite_x + b[i].x1)
            return true;
    return false;
}

// The live screens on one page each (so the caches may take them), scrolled to (x + i * dx, y).
void screens_on_pages(int x, int dx, int y) {
    // All four planes of a screen point at the same page, 0x4000 bytes apart from screen to
    // screen. Scroll values carry 16 fraction bits, hence the shift. With x 11 and dx 13 the
    // screens stand at 11, 24, 37 and 50, so no two share a scroll; with dx 0 they all do.
    for (int i = 0; i < 4; i++) {
        bge_screen &b = g_rlive.screen[i];
        for (int p = 0; p < 4; p++) b.plane[p] = i * 0x4000;
        b.scroll_x = (x + i * dx) << 16;
        b.scroll_y = y << 16;
    }
}

// NBG0's names (nx0, ny0) - (nx1, ny1) show a checkerboard cell, the screens on one page each
// at scroll 0, and background true alpha on.
void dither_cells_at(int nx0, int ny0, int nx1, int ny1) {
    // At scroll 0 name nx covers dots 8 * nx to 8 * nx + 7, which lets the tests turn names into
    // picture dots: names 4 to 9 are dots 32 to 79, plus any margin. This also overwrites the
    // scroll and pages of the other screens, so it must come after SetUp().
    screens_on_pages(0, 0, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 4; x++)
            mem_w8(MEM_BGE_VRAM + 0x60000 + u32(y * 4 + x), (y & 1) ? 0x07 : 0x70);
    for (int y = ny0; y <= ny1; y++)
        for (int x = nx0; x <= nx1; x++) {
            // A name takes 4 bytes, 64 names to a row. The second word is the character's address
            // divided by 32, the size of an 8 x 8 cell at 4 bits a dot.
            mem_w16(MEM_BGE_VRAM + u32(y * 64 + x) * 4, 0);
            mem_w16(MEM_BGE_VRAM + u32(y * 64 + x) * 4 + 2, 0x60000 / 32);
        }
    r_bge_alpha(1);
}

// RBG0 on at priority 5 showing NBG0's screen unrotated, x start xst dots.
void rbg0_like_nbg0(int xst) {
    // The record of NBG0 is copied whole, so pages and scroll follow whatever was set before this
    // call. The on flag is set afterwards in case the copied one was off.
    bge_screen &b = g_rlive.screen[BGE_RBG0];
    b = g_rlive.screen[0];
    b.on = 1;
    g_rlive.screen_prio[BGE_RBG0] = 5;
    rot_params &p = g_rlive.rot[0];
    p = rot_params{};
    // 0x10000 is one in 16.16 fixed point: one dot across for each picture dot and one line down
    // for each row, with no turning. The start is shifted as unsigned, which stays defined for a
    // negative xst.
    p.a = p.e = p.kx = p.ky = p.x_dot = p.yst_line = 0x10000;
    p.xst = s32(u32(xst) << 16);
}

// The expected picture is built without the code under test: the driver composes the framebuffer
// and list 1's alternative as two whole pictures, and each dot inside a rectangle must be their
// mean, each dot outside the first picture unchanged. The scenes vary the route through the
// compositor, and the rows vary form, margin and sprite x. The result must not depend on which
// cache or shortcut served a line.
TEST_F(BgeAlphaPicture, CheckerboardSpritesAreTheMeanOfBothPhases) {
    enum {
        PLAIN,
        CACHED,
        CACHED_APART,
        ROTATION,
        CLIP_UNUSED,
        CLIP_NBG0,
        MANY,
        CELLS,
        EDGES,
        CELLS_APART,
        HIDDEN
    };
    struct scene_row {
        const char *what;
        int kind;
    };
    const scene_row scenes[] = {
        {"plain screens", PLAIN},
        {"one scroll: the cell composition cache", CACHED},
        {"scrolls apart: the other-screen line caches", CACHED_APART},
        {"a rotation screen: cover spans", ROTATION},
        {"a scroll clip on a screen not shown", CLIP_UNUSED},
        {"NBG0 clipped", CLIP_NBG0},
        {"many sprites, some side by side, some overlapping", MANY},
        {"over dithered background cells with their true alpha", CELLS},
        {"rectangles over the picture's corners and edges", EDGES},
        {"dithered cells on the rows, apart from the rectangles", CELLS_APART},
        {"no cache: every hidden cell column left out", HIDDEN},
    };
    struct row {
        int width, margin, sprite_x, rgb565;
    };
    const row rows[] = {{320, 0, 0, 0}, {320, 0, 0, 1}, {352, 16, -16, 0}, {352, 16, -16, 1}};
    for (const scene_row &sc : scenes) {
        SCOPED_TRACE(sc.what);
        // Scenes change the live screens, clip, cache and tuning settings, so the whole state is
        // rebuilt for each. Textures have to be written again afterwards.
        TearDown();
        SetUp();
        spe_checker(0x30000, 16, 16, 0, RED);
        spe_checker(0x31000, 32, 8, 1, GREEN);
        if (sc.kind == CACHED) screens_on_pages(37, 0, 5);
        if (sc.kind == CACHED_APART) screens_on_pages(11, 13, 3);
        if (sc.kind == ROTATION) rbg0_like_nbg0(9);
        if (sc.kind == HIDDEN) {
            // With the caches off the screens are decoded, and a minimum run of 0 makes even the
            // shortest hidden stretch count. The counter of hidden columns is checked below to
            // show that this path was really taken.
            r_bge_cbc_set_for_test(0, 0, 0);
            g_bge_tune.hide_min_run = 0;
        }
        if (sc.kind == CLIP_UNUSED) r_bge_scroll_clip(1u << BGE_RBG1, 0, 0);
        if (sc.kind == CLIP_NBG0) r_bge_scroll_clip(1u << BGE_NBG0, 30, 200);
        // Checkerboard cells under the first sprite, or on its rows far right of it.
        if (sc.kind == CELLS) dither_cells_at(4, 5, 9, 8);
        if (sc.kind == CELLS_APART) dither_cells_at(20, 6, 30, 15);
        if (sc.kind == EDGES) {
            // Over the top left corner, the right edge, the bottom right corner (left out by
            // the clip) and the bottom edge: cut at the picture's sides and last row.
            draw({spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, -6, -5),
                  spe_sprite(DITHERABLE, 0, 0x31000, 32, 8, 300, 60),
                  spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 330, 216),
                  spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 150, 218)});
        } else if (sc.kind == MANY) {
            // Side by side on the same rows, near and far apart, and two overlapping.
            draw({spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 20, 30),
                  spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 60, 34),
                  spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 250, 28),
                  spe_sprite(DITHERABLE, 0, 0x31000, 32, 8, 100, 90),
                  spe_sprite(DITHERABLE, 0, 0x31000, 32, 8, 120, 94),
                  spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 300, 200),
                  spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 4, 150)});
        } else {
            // One sprite inside the picture, one reaching over its left edge (cut at dot 0
            // when the framebuffer lies 16 dots left of the picture).
            draw({spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 40, 50),
                  spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 8, 120)});
        }
        // The reference below knows list 1 alone. A rectangle in list 2 would make it wrong, hence
        // the assertion that there is none.
        const alpha_info ai = info();
        ASSERT_GE(ai.count1, 2);
        ASSERT_EQ(ai.count2, 0);
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << r.width << " " << r.sprite_x << " " << r.rgb565);
            picture main(r.width, 224, r.rgb565), alt(r.width, 224, r.rgb565),
                out(r.width, 224, r.rgb565);
            // The reference must be composed with the same margin, sprite x, clip and cell
            // blending as the final picture; any difference in those settings would show up as a
            // wrong mean.
            main.compose(g.fb(), r.margin, r.sprite_x);
            if (sc.kind == CELLS || sc.kind == CELLS_APART) {
                // The cells blend in the picture itself.
                picture solid(r.width, 224, r.rgb565);
                // Background true alpha is off for this one picture and on again before the
                // pictures that follow. Counting the dots that change proves that the dithered
                // cells are visible and blend; the sprites alone cannot account for it, as both
                // pictures use the same framebuffer. The area for the cells under the sprite is 48
                // x 32 dots.
                r_bge_alpha(0);
                solid.compose(g.fb(), r.margin, r.sprite_x);
                r_bge_alpha(1);
                const int apart = sc.kind == CELLS_APART;
                int cells = 0;
                for (int y = apart ? 48 : 40; y < (apart ? 128 : 72); y++)
                    for (int x = (apart ? 160 : 32) + r.margin; x < (apart ? 248 : 80) + r.margin;
                         x++)
                        cells += solid.at(x, y) != main.at(x, y);
                EXPECT_GE(cells, 500);
            }
            if (sc.kind == CACHED) {
                EXPECT_EQ(g_bge_cbc.on, 1);
            }
            alt.compose(ai.alt, r.margin, r.sprite_x);
            // Read after the reference pictures and before the entry point runs, so the growth
            // checked below belongs to the blended composition alone.
            const u32 hidden = g_bge_line.hidden_columns;
            out.compose_entry(g.fb(), r.margin, r.sprite_x);
            if (sc.kind == HIDDEN) {
                EXPECT_GT(g_bge_line.hidden_columns, hidden);
            }
            // These counts keep the comparison from passing on nothing. blended counts the dots
            // inside rectangles, differ those where the two phases really disagree. At sprite x
            // -16 the sprite at column 8 starts at picture dot -8 and keeps 8 of its 16 columns,
            // which is why the bound is lower than two full sprites.
            int blended = 0, differ = 0;
            for (int y = 0; y < 224; y++)
                for (int x = 0; x < r.width; x++) {
                    const int in = in_boxes(ai.list1, ai.count1, r.sprite_x, x, y);
                    const u32 want = in ? main.mean(main.at(x, y), alt.at(x, y)) : main.at(x, y);
                    blended += in;
                    differ += in && main.at(x, y) != alt.at(x, y);
                    ASSERT_EQ(out.at(x, y), want) << x << "," << y;
                }
            // The sprites at the edges are cut by the walk's clip first; with the framebuffer
            // 16 dots left of the picture the corner one lies wholly outside it.
            EXPECT_GE(blended, sc.kind == EDGES ? 250 : 256 + 64);
            EXPECT_GE(differ, 100);
        }
    }
}

TEST_F(BgeAlphaPicture, SecondListIsTheMeanOfItsTwoAlternatives) {
    // The checkerboard covers columns 16 to 23 and rows 24 to 31, the meshed rectangle columns 20
    // to 27 and rows 28 to 35, so they overlap in 4 x 4 dots. That overlap has more than one pair
    // of phases, which one alternative cannot hold.
    spe_checker(0x30000, 8, 8, 0, RED);
    draw({spe_sprite(DITHERABLE, 0, 0x30000, 8, 8, 16, 24), mesh_rect(20, 28, 27, 35, GREEN)});
    const alpha_info ai = info();
    ASSERT_EQ(ai.count1, 1);
    ASSERT_EQ(ai.count2, 1);
    // Plain, with a scroll clip set on a screen not shown, and over dithered background cells
    // under both lists' rectangles (both phases of each alternative blended with its cells).
    for (int f = 0; f < 6; f++) {
        // The lowest bit of f is the output form, the rest the setting: 0 and 1 plain, 2 and 3
        // clipped, 4 and 5 over dithered cells. The cells are written at 4 and stay for 5, since
        // nothing is reset between the turns.
        SCOPED_TRACE(f);
        r_bge_scroll_clip(f == 2 || f == 3 ? 1u << BGE_RBG1 : 0u, 0,
                          f == 2 || f == 3 ? 0 : BGE_LINE_DOTS);
        if (f == 4) dither_cells_at(1, 2, 3, 4);
        picture main(320, 224, f & 1), alt(320, 224, f & 1), a(320, 224, f & 1), b(320, 224, f & 1),
            out(320, 224, f & 1);
        main.compose(g.fb(), 0, 0);
        alt.compose(ai.alt, 0, 0);
        a.compose(ai.alt_a, 0, 0);
        b.compose(ai.alt_b, 0, 0);
        out.compose_entry(g.fb(), 0, 0);
        if (f >= 4) {
            // Names (1, 2) to (3, 4) are dots 8 to 31 and rows 16 to 39, the block counted here.
            // Without a difference between the two pictures the cells would not be part of the
            // test at all.
            picture solid(320, 224, f & 1);
            r_bge_alpha(0);
            solid.compose(g.fb(), 0, 0);
            r_bge_alpha(1);
            int cells = 0;
            for (int y = 16; y < 40; y++)
                for (int x = 8; x < 32; x++) cells += solid.at(x, y) != main.at(x, y);
            EXPECT_GE(cells, 150);
        }
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < 320; x++) {
                // The order of the steps matters. With 200 in the picture, 100 in list 1's
                // alternative and 40 and 80 in list 2's, list 1 gives 150, the two alternatives
                // average to 60, and the result is (150 + 60) / 2 = 105. Each mean rounds down by
                // itself, so folding them into one sum could differ by a step.
                u32 want = main.at(x, y);
                if (in_boxes(ai.list1, 1, 0, x, y)) want = main.mean(want, alt.at(x, y));
                // Half the picture after list 1, a quarter of each alternative of list 2.
                if (in_boxes(ai.list2, 1, 0, x, y))
                    want = main.mean(want, main.mean(a.at(x, y), b.at(x, y)));
                ASSERT_EQ(out.at(x, y), want) << x << "," << y;
            }
    }
}

// The picture the entry point must make from whole-picture compositions of the framebuffer
// and its alternatives: list 1's rectangles averaged with list 1's alternative, then list 2's
// with the mean of its two; rows outside [row0, row1) and the unchanged row left untouched.
struct blend_ref {
    // Call compose() once the clip, cells and background true alpha are as the tested picture will
    // have them, but before a row range is set: the driver obeys the range, and rows left out here
    // would keep the fill value. Such rows are for the caller to handle, as want() knows nothing
    // of them.
    picture main, alt, a, b;
    blend_ref(int w, int h, int f) : main(w, h, f), alt(w, h, f), a(w, h, f), b(w, h, f) {}
    void compose(const alpha_info &ai, const u16 *fb, int margin, int sprite_x) {
        main.compose(fb, margin, sprite_x);
        alt.compose(ai.alt, margin, sprite_x);
        // Without list 2 its alternatives are not composed and a and b keep their fill value.
        // want() does not read them then, because in_boxes() finds no rectangle.
        if (ai.count2 > 0) {
            a.compose(ai.alt_a, margin, sprite_x);
            b.compose(ai.alt_b, margin, sprite_x);
        }
    }
    // Bit 0 of lists applies list 1 and bit 1 list 2, so the default 3 applies both. List 1 goes
    // first, since list 2 averages with the picture that list 1 leaves.
    u32 want(const alpha_info &ai, int sprite_x, int x, int y, int lists = 3) const {
        u32 v = main.at(x, y);
        if ((lists & 1) && in_boxes(ai.list1, ai.count1, sprite_x, x, y))
            v = main.mean(v, alt.at(x, y));
        if ((lists & 2) && in_boxes(ai.list2, ai.count2, sprite_x, x, y))
            v = main.mean(v, main.mean(a.at(x, y), b.at(x, y)));
        return v;
    }
};

TEST_F(BgeAlphaPicture, SecondListShowsDitheredCellsThroughItsDifferingDots) {
    // A meshed half-green sprite under a dithered red one: list 2 is where they overlap. Its
    // first alternative shows the green half alone, so on the right the red framebuffer dots
    // become the background there, and the background there is dithered cells: each phase
    // of list 2 blends them before the phases are averaged.
    enum { PLAIN, CLIP, ROWS };
    struct row {
        const char *what;
        int kind, margin, sprite_x, rgb565;
    };
    const row rows[] = {
        {"plain", PLAIN, 0, 0, 0},
        {"plain, RGB565", PLAIN, 0, 0, 1},
        {"margin and sprite x", PLAIN, 16, 16, 0},
        {"margin and sprite x, RGB565", PLAIN, 16, 16, 1},
        {"sprite x odd", PLAIN, 0, 5, 0},
        {"NBG0 clipped inside the rectangle", CLIP, 0, 0, 0},
        {"NBG0 clipped inside the rectangle, RGB565", CLIP, 0, 0, 1},
        {"a row range and an unchanged row", ROWS, 0, 0, 0},
        {"a row range and an unchanged row, RGB565", ROWS, 0, 0, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        const alpha_info ai = draw_second_list_scene();
        ASSERT_GE(ai.count1, 1);
        ASSERT_EQ(ai.count2, 1);
        // Dots 0 to 47 and rows 16 to 47 become dithered cells, which surrounds the overlap of the
        // two sprites at columns 16 to 27 and rows 24 to 35, also when sprite x moves it by 5.
        dither_cells_at(0, 2, 5, 5);
        // The clip's left edge at 23 falls between columns 16 and 27 of the overlap, so one
        // rectangle needs both clipped and unclipped dots of NBG0.
        if (r.kind == CLIP) r_bge_scroll_clip(1u << BGE_NBG0, 23, 300);
        const int margin = r.margin, sprite_x = r.sprite_x, w = 320 + 2 * margin;
        blend_ref ref(w, 224, r.rgb565);
        ref.compose(ai, g.fb(), margin, sprite_x);
        // The fixture's point: list 2's first alternative differs from the framebuffer where
        // it shows dithered cells, which blend there.
        picture solid_a(w, 224, r.rgb565);
        r_bge_alpha(0);
        solid_a.compose(ai.alt_a, margin, sprite_x);
        r_bge_alpha(1);
        // The test for the rectangle stands first in the chain on purpose. At sprite x 16, picture
        // dot 3 would index framebuffer column -13; with the rectangle checked first the
        // framebuffers are read at columns inside it.
        int seen = 0;
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < w; x++)
                seen += in_boxes(ai.list2, ai.count2, sprite_x, x, y) &&
                        ai.alt_a[size_t(y) * SPE_FB_PITCH + size_t(x - sprite_x)] !=
                            g.fb()[size_t(y) * SPE_FB_PITCH + size_t(x - sprite_x)] &&
                        solid_a.at(x, y) != ref.a.at(x, y);
        EXPECT_GE(seen, r.kind == ROWS ? 20 : 40);

        u8 same[512] = {};
        if (r.kind == ROWS) {
            // Rows 26 to 33 are composed, less row 30. The reference is already complete at this
            // point, so the narrower range affects the tested picture alone.
            same[30] = 1;
            r_bge_rows(26, 34);
            r_bge_rows_same(same);
        }
        picture out(w, 224, r.rgb565);
        out.compose_entry(g.fb(), margin, sprite_x);
        // The compositor keeps the pointer to same, which dies at the end of this turn, so it must
        // be withdrawn. The open row range is needed by the next turn's reference pictures.
        r_bge_rows(0, 0x40000000);
        r_bge_rows_same(nullptr);
        // Rows outside the range and the unchanged row must still hold the fill value, which shows
        // that neither the composition nor the blending wrote there.
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < w; x++) {
                const bool kept = r.kind != ROWS || (y >= 26 && y < 34 && y != 30);
                const u32 want =
                    kept ? ref.want(ai, sprite_x, x, y) : u32(r.rgb565 ? 0xBEEF : 0xDEADBEEF);
                ASSERT_EQ(out.at(x, y), want) << x << "," << y;
            }
    }
}

TEST_F(BgeAlphaPicture, BlendedRowsAtTheEdgesOfTheDriver) {
    enum { TALL, LAST_COLUMNS, FAST_ROWS, PHASES_AGREE };
    struct row {
        const char *what;
        int kind, width, height, sprite_x, rgb565;
    };
    const row rows[] = {
        {"rows past the framebuffer's last", TALL, 320, 600, 0, 0},
        {"rows past the framebuffer's last, RGB565", TALL, 320, 600, 0, 1},
        {"the widest picture, a rectangle across the last shown column", LAST_COLUMNS, 704, 64, 200,
         0},
        {"the widest picture, RGB565", LAST_COLUMNS, 704, 64, 200, 1},
        {"RGB sprite rows over a rotation screen", FAST_ROWS, 320, 224, 0, 0},
        {"RGB sprite rows over a rotation screen, RGB565", FAST_ROWS, 320, 224, 0, 1},
        {"rectangle rows whose phases agree, over dithered cells", PHASES_AGREE, 320, 224, 0, 0},
        {"rectangle rows whose phases agree, RGB565", PHASES_AGREE, 320, 224, 0, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        // The erase covers the first 224 rows only: the rows below are cleared here, so
        // the scene before leaves nothing there.
        std::memset(g.fb(), 0, size_t(SPE_FB_PITCH) * 512 * sizeof(u16));
        spe_checker(0x30000, 16, 16, 0, RED);
        // The clip is the first command of the lists that need it, so it is in force for the
        // sprites after it. It opens the area to column 703 and row 511, the places these cases
        // draw at.
        spe_cmd clip = spe_make(SPE_SYSTEM_CLIP);
        clip.xc = 703;
        clip.yc = 511;
        if (r.kind == TALL) {
            // Cut at the framebuffer's last row, 511.
            draw({clip, spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 40, 500),
                  spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 90, 300)});
        } else if (r.kind == LAST_COLUMNS) {
            // Shown at picture dots 504-519 over a green polygon, of which the sprite layer
            // has up to 511.
            draw({clip, spe_rect(290, 14, 340, 44, GREEN, 0x00C0),
                  spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 304, 20),
                  spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 100, 30)});
        } else if (r.kind == FAST_ROWS) {
            // RBG0 alone under RGB sprite dots covering every row: rows take the direct-colour
            // shortcut unless they blend.
            rbg0_like_nbg0(0);
            // NBG0 to NBG3 are switched off after RBG0 has taken its record from NBG0. The sprite
            // priority 6 set below lies above RBG0's 5, so the sprite layer is on top across the
            // whole picture.
            for (int i = 0; i < 4; i++) g_rlive.screen[i].on = 0;
            g_rlive.sprite_type = 0;
            g_rlive.sprite_rgb = 1;
            for (u8 &pr : g_rlive.sprite_prio) pr = 6;
            g_rlive.cc_enable &= ~0x40;
            g_rlive.offset_enable &= ~0x40;
            draw({spe_rect(0, 0, 319, 223, 0x8000 | (20 << 10) | 9, 0x00C0),
                  spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 40, 50),
                  spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 0, 120)});
        } else {
            // A checkerboard with an empty band across rows 6-9: the same in both phases.
            for (int y = 6; y <= 9; y++)
                for (int x = 0; x < 16; x++) spe_vram_w16(0x30000 + 2 * u32(y * 16 + x), 0);
            draw({spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 40, 50)});
            // Names 3 to 9 and 5 to 9 are dots 24 to 79 and rows 40 to 79, which surrounds the
            // sprite at 40, 50. Rows 56 to 59, where the phases agree, must still blend the
            // background cells although the sprite has nothing to average.
            dither_cells_at(3, 5, 9, 9);
        }
        const alpha_info ai = info();
        ASSERT_GE(ai.count1, 1);
        if (r.kind == PHASES_AGREE) {
            // Counts the rows of the rectangle whose framebuffer dots equal the alternative's.
            // Four texture rows were emptied, so at least four must agree; otherwise the case
            // would not reach the rows it is meant for.
            int agree = 0;
            for (int y = ai.list1[0].y0; y <= ai.list1[0].y1; y++)
                agree += std::memcmp(g.fb() + size_t(y) * SPE_FB_PITCH + ai.list1[0].x0,
                                     ai.alt + size_t(y) * SPE_FB_PITCH + ai.list1[0].x0,
                                     size_t(ai.list1[0].x1 - ai.list1[0].x0 + 1) * 2) == 0;
            EXPECT_GE(agree, 4);
        }
        blend_ref ref(r.width, r.height, r.rgb565);
        ref.compose(ai, g.fb(), 0, r.sprite_x);
        picture out(r.width, r.height, r.rgb565);
        out.compose_entry(g.fb(), 0, r.sprite_x);
        // Dots where the expected value differs from the plain composition. A case whose
        // rectangles fell outside the picture would match everywhere and still stop here.
        int blended = 0;
        for (int y = 0; y < r.height; y++)
            for (int x = 0; x < r.width; x++) {
                const u32 want = ref.want(ai, r.sprite_x, x, y);
                blended += want != ref.main.at(x, y);
                ASSERT_EQ(out.at(x, y), want) << x << "," << y;
            }
        EXPECT_GE(blended, 100);
    }
}

TEST_F(BgeAlphaPicture, RowRangeAndUnchangedRowsAreKeptAndRestored) {
    spe_checker(0x30000, 16, 16, 0, RED);
    draw({spe_sprite(DITHERABLE, 0, 0x30000, 16, 32, 40, 50)});
    const alpha_info ai = info();
    ASSERT_EQ(ai.count1, 1);
    picture main(320, 224, 0), alt(320, 224, 0), out(320, 224, 0);
    // Both reference pictures are composed with all rows open. The range is narrowed after them,
    // so they hold real dots in every row.
    main.compose(g.fb(), 0, 0);
    alt.compose(ai.alt, 0, 0);
    u8 same[512] = {};
    same[60] = 1;
    r_bge_rows(55, 70);
    r_bge_rows_same(same);
    out.compose_entry(g.fb(), 0, 0);
    // The entry point must hand the range and the row list back as the caller set them, whatever
    // it uses for its own compositions. A later picture would otherwise be composed with the wrong
    // rows.
    EXPECT_EQ(g_bge_comp.row0, 55);
    EXPECT_EQ(g_bge_comp.row1, 70);
    EXPECT_EQ(g_bge_comp.rows_same, same);
    for (int y = 0; y < 224; y++)
        for (int x = 0; x < 320; x++) {
            u32 want = 0xDEADBEEF; // rows outside the range and row 60 untouched
            if (y >= 55 && y < 70 && y != 60) {
                want = main.at(x, y);
                if (in_boxes(ai.list1, 1, 0, x, y)) want = main.mean(want, alt.at(x, y));
            }
            ASSERT_EQ(out.at(x, y), want) << x << "," << y;
        }
}

// Counts the calls of both allocators below. The tests set it to 0 before each composition they
// want to count.
int s_alloc_calls;
void *failing_alloc(size_t) {
    s_alloc_calls++;
    return nullptr;
}

TEST_F(BgeAlphaPicture, FailedScratchAllocationLeavesThePictureAndIsRetried) {
    spe_checker(0x30000, 16, 16, 0, RED);
    draw({spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 40, 50)});
    for (int f = 0; f < 2; f++) {
        SCOPED_TRACE(f);
        // Three pictures of one form: the plain one, one with the allocation failing and one made
        // after the allocator is restored. The failing one must equal the plain one. The last must
        // differ from it, which shows that the failure was not remembered as final. The buffer of
        // the form not in use holds its fill value in all of them.
        picture main(320, 224, f), out(320, 224, f), again(320, 224, f);
        main.compose(g.fb(), 0, 0);
        s_alloc_calls = 0;
        r_bge_alpha_set_alloc_for_test(failing_alloc);
        out.compose_entry(g.fb(), 0, 0);
        EXPECT_GE(s_alloc_calls, 1);
        EXPECT_EQ(out.p32, main.p32);
        EXPECT_EQ(out.p16, main.p16);
        r_bge_alpha_set_alloc_for_test(nullptr);
        again.compose_entry(g.fb(), 0, 0);
        if (f)
            EXPECT_NE(again.p16, main.p16);
        else
            EXPECT_NE(again.p32, main.p32);
    }
}

// The number of requests still granted; at 0 or below limited_alloc() returns null. Setting it
// between two compositions decides which of the line buffers fails.
int s_alloc_left;
void *limited_alloc(size_t bytes) {
    s_alloc_calls++;
    if (s_alloc_left <= 0) return nullptr;
    s_alloc_left--;
    return std::malloc(bytes);
}

TEST_F(BgeAlphaPicture, SecondListLinesFailingLeaveThePictureWithoutSpriteAlpha) {
    // Three line buffers with list 2; when any fails the picture keeps only the background
    // true alpha, those allocated are kept and the rest is asked for on the next picture.
    const alpha_info ai = draw_second_list_scene();
    ASSERT_EQ(ai.count2, 1);
    dither_cells_at(0, 2, 5, 5);
    // With granted 1 the first composition is served one buffer, fails on the second and stops
    // asking: 2 calls. The next is then granted enough and asks for the 2 that are lacking, not
    // for all 3. The allocator is not changed between the two compositions, because the buffers of
    // a turn must not carry over into the next one, where granted + 1 calls are expected again.
    for (int granted = 0; granted < 3; granted++)
        for (int f = 0; f < 2; f++) {
            SCOPED_TRACE(testing::Message() << granted << " granted, form " << f);
            blend_ref ref(320, 224, f);
            ref.compose(ai, g.fb(), 0, 0);
            r_bge_alpha_set_alloc_for_test(limited_alloc);
            s_alloc_left = granted;
            s_alloc_calls = 0;
            picture out(320, 224, f), again(320, 224, f);
            out.compose_entry(g.fb(), 0, 0);
            EXPECT_EQ(s_alloc_calls, granted + 1);
            // The reference's main picture was composed with background true alpha on, so equality
            // means that the dithered cells still blend while the sprites do not.
            EXPECT_EQ(out.p32, ref.main.p32);
            EXPECT_EQ(out.p16, ref.main.p16);
            s_alloc_left = 3;
            s_alloc_calls = 0;
            again.compose_entry(g.fb(), 0, 0);
            EXPECT_EQ(s_alloc_calls, 3 - granted);
            for (int y = 0; y < 224; y++)
                for (int x = 0; x < 320; x++)
                    ASSERT_EQ(again.at(x, y), ref.want(ai, 0, x, y)) << x << "," << y;
            r_bge_alpha_set_alloc_for_test(nullptr);
        }
}

TEST_F(BgeAlphaPicture, NothingSeeThroughAndWidePicturesAreLeftAlone) {
    // A plain sprite drawn with true alpha on has no rectangle; a picture wider than 704 dots
    // gets no sprite true alpha.
    draw({spe_sprite(SPE_PMOD_END_OFF | (5 << 3), 0, 0x40000, 32, 32, 40, 50)});
    // No rectangle was recorded, so the entry point has nothing to average and must give the same
    // dots as the driver alone.
    EXPECT_EQ(info().count1, 0);
    picture main(320, 224, 0), out(320, 224, 0);
    main.compose(g.fb(), 0, 0);
    out.compose_entry(g.fb(), 0, 0);
    EXPECT_EQ(out.p32, main.p32);

    spe_checker(0x30000, 16, 16, 0, RED);
    draw({spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 40, 50)});
    // The sprite does have a rectangle this time, so the picture below stays plain because of its
    // width of 705 and not for lack of anything to blend.
    ASSERT_EQ(info().count1, 1);
    picture wmain(705, 64, 0), wout(705, 64, 0);
    wmain.compose(g.fb(), 0, 0);
    wout.compose_entry(g.fb(), 0, 0);
    EXPECT_EQ(wout.p32, wmain.p32);
}

// --- Background cells in the other phase -------------------------------------------------------

constexpr u32 C_RED = 0xFF0000, C_BLUE = 0x0000FF, C_GREEN = 0x00FF00, C_BACK = 0x404040,
              C_WHITE = 0xFFFFFF;

// An empty range has its start past its end. The first mark() then lowers the start and raises the
// end to its own dot: a mark at 10 gives 10 and 10. The codes are zeroed here; the other arrays
// are written by mark() along with the code.
void clear_marks(void) {
    for (int i = 0; i < 4; i++) {
        g_bge_line.pa_x0[i] = BGE_LINE_DOTS;
        g_bge_line.pa_x1[i] = -1;
        std::memset(g_bge_line.pa_t[i], 0, sizeof g_bge_line.pa_t[i]);
    }
}

// Records what the other phase shows at one dot of screen s. Going by the results expected below,
// code 1 is a hole that lets the lower layers through, code 2 a dot with the given priority and
// colour, and code 0 leaves the dot as it is. The bounds include both ends and can grow but not
// shrink, so dots between two marks keep code 0 and stay in the range.
void mark(int s, int x, u8 t, u8 prio = 0, u32 rgb = 0) {
    g_bge_line.pa_t[s][x] = t;
    g_bge_line.pa_prio[s][x] = prio;
    g_bge_line.pa_rgb[s][x] = rgb;
    g_bge_line.pa_flags[s][x] = 0;
    g_bge_line.pa_ratio[s][x] = 0;
    if (x < g_bge_line.pa_x0[s]) g_bge_line.pa_x0[s] = x;
    if (x > g_bge_line.pa_x1[s]) g_bge_line.pa_x1[s] = x;
}

// The line composed as the driver composes it: one span, or the spans with the sprite
// layer's output between them.
void compose_row(const int *list, int count, int n, u32 back, u32 *o32, u16 *o16) {
    // Spans are pairs of start and end, the end excluded. prev is where the last one ended, so the
    // gap before each span, and the rest of the line after the last, are filled from the sprite
    // layer.
    int prev = 0;
    for (int k = 0; k + 1 < g_bge_line.nspans; k += 2) {
        const int a = g_bge_line.spans[k], b = g_bge_line.spans[k + 1];
        if (a > prev) r_bge_sprite_out(o32, o16, prev, a, 0);
        // The keys are built up by merging layer after layer, so those of an earlier line have to
        // be gone first. A layer with its clear flag set is passed over because its record may be
        // stale. The number 7 - i falls along the list, which ranks layers of equal priority by
        // their place in it.
        for (int x = a; x < b; x++) g_bge_line.key_top[x] = g_bge_line.key_sec[x] = 0;
        for (int i = 0; i < count; i++)
            if (!g_bge_line.clear[list[i]])
                r_bge_merge_keys(g_bge_line.lay[list[i]].prio, 7 - i, a, b);
        r_bge_compose_line_r(list, count, back, o32, o16, a, b, 0, 0, 0);
        prev = b;
    }
    if (prev < n) r_bge_sprite_out(o32, o16, prev, n, 0);
}

// Hand-made layer records: the sprite layer, NBG0 red at priority 3 over NBG1 blue at 2.
class BgeAlphaCells : public ::testing::Test {
  protected:
    static constexpr int N = 64;
    int list[3] = {BGE_LAYER_SPRITE, BGE_NBG0, BGE_NBG1};
    void SetUp() override {
        std::memset(&g_rlive, 0, sizeof g_rlive);
        std::memset(g_bge_comp.offsel, 0, sizeof g_bge_comp.offsel);
        // This needs the finished list and has to be done before a line is composed. The records
        // below are then written by hand, with no screen decoded.
        r_bge_set_layer_codes(list, 3);
        std::memset(g_bge_line.clear, 0, sizeof g_bge_line.clear);
        // The sprite layer has priority 0 and does not show, so the plain line is NBG0's red.
        // Where NBG0 has a hole NBG1's blue appears.
        fill(BGE_LAYER_SPRITE, 0, 0);
        fill(BGE_NBG0, 3, C_RED);
        fill(BGE_NBG1, 2, C_BLUE);
        fill(BGE_LAYER_BACK, 0, C_BACK);
        // One span over the whole line; the case with sprite stretches replaces it by two.
        g_bge_line.spans[0] = 0, g_bge_line.spans[1] = N, g_bge_line.nspans = 2;
        clear_marks();
    }
    void TearDown() override { clear_marks(); }
    // Gives all dots of a layer one priority and colour. Flags and ratio are 0, so no dot asks for
    // colour calculation and the expected values are plain means.
    static void fill(int L, u8 prio, u32 rgb) {
        bge_layer &r = g_bge_line.lay[L];
        std::memset(r.prio, prio, sizeof r.prio);
        std::memset(r.flags, 0, sizeof r.flags);
        std::memset(r.ratio, 0, sizeof r.ratio);
        for (u32 &c : r.rgb) c = rgb;
    }
};

TEST_F(BgeAlphaCells, DitherDotsAndHolesBlendHalfAndHalf) {
    enum { PLAIN, CLEAR, SPANS };
    struct row {
        const char *what;
        int setup;
        u32 (*normal)(int x);
        u32 (*other)(int x);
    };
    // Each case gives the line as composed and the line the other phase would show. Dot 11 holds a
    // green dot of priority 5, above both screens; dot 12 one of priority 1, which loses to NBG1
    // at 2 and so gives blue. On dot 20 NBG1's green of priority 4 beats NBG0's red at 3. In the
    // last case the white sprite dots of priority 7 hide the holes beneath them, so both phases
    // are white there.
    const row rows[] = {
        {"codes on two screens", PLAIN, [](int) { return C_RED; },
         [](int x) { return x == 10 || x == 12   ? C_BLUE
                            : x == 11 || x == 20 ? C_GREEN
                                                 : C_RED; }},
        {"a clear line is cleared before the fills", CLEAR, [](int) { return C_BLUE; },
         [](int x) { return x == 11 || x == 20 ? C_GREEN : C_BLUE; }},
        {"the sprite layer's stretches between spans", SPANS,
         [](int x) { return x >= 16 && x < 24 ? C_WHITE : C_RED; },
         [](int x) { return x >= 16 && x < 24    ? C_WHITE
                            : x >= 12 && x <= 27 ? C_BLUE
                                                 : C_RED; }},
    };
    for (const row &r : rows)
        for (int f = 0; f < 2; f++) {
            SCOPED_TRACE(testing::Message() << r.what << (f ? " rgb565" : " 32-bit"));
            // Run again for each form, since the case setups write the sprite record and spans and
            // the blending itself changes the clear flag.
            SetUp();
            if (r.setup == SPANS) {
                g_bge_line.spans[0] = 0, g_bge_line.spans[1] = 16, g_bge_line.spans[2] = 24,
                g_bge_line.spans[3] = N, g_bge_line.nspans = 4;
                for (int x = 16; x < 24; x++) {
                    g_bge_line.lay[BGE_LAYER_SPRITE].prio[x] = 7;
                    g_bge_line.lay[BGE_LAYER_SPRITE].rgb[x] = C_WHITE;
                }
                for (int x = 12; x <= 27; x++) mark(0, x, 1);
            } else {
                if (r.setup == CLEAR) g_bge_line.clear[BGE_NBG0] = 1; // its record is stale
                mark(0, 10, 1);
                mark(0, 11, 2, 5, C_GREEN);
                mark(0, 12, 2, 1, C_GREEN); // under NBG1
                mark(0, 13, 0);             // in the range, unchanged
                mark(1, 20, 2, 4, C_GREEN);
            }
            u32 o32[N];
            u16 o16[N];
            compose_row(list, 3, N, C_BACK, f ? nullptr : o32, f ? o16 : nullptr);
            // The composed line is checked before the blending touches it. An error in
            // compose_row() or in the records is thus told apart from one in r_bge_palpha_out().
            for (int x = 0; x < N; x++) {
                const u32 c = r.normal(x);
                ASSERT_EQ(f ? u32(o16[x]) : o32[x], f ? u32(r_bge_rgb565_of(c)) : 0xFF000000 | c)
                    << x;
            }
            // The argument before the last is the mask of screens with marks: 1 is screen 0, 3 is
            // screens 0 and 1. The last is 1 because the layer records are filled in for this
            // line.
            r_bge_palpha_out(list, 3, 0, N, 0, C_BACK, f ? nullptr : o32, f ? o16 : nullptr, 0, 0,
                             0, r.setup == SPANS ? 1 : 3, 1);
            // Each dot must be the mean of the two lines, so dots that are the same in both come
            // out unchanged. Red 0xFF0000 with blue 0x0000FF gives 0x7F007F.
            for (int x = 0; x < N; x++) {
                const u32 a = r.normal(x), b = r.other(x);
                if (f)
                    EXPECT_EQ(o16[x], mean16_ref(r_bge_rgb565_of(a), r_bge_rgb565_of(b))) << x;
                else
                    EXPECT_EQ(o32[x], mean32_ref(0xFF000000 | a, 0xFF000000 | b)) << x;
            }
            // The stale record had to be emptied before codes were filled into it, and is valid
            // from then on. In the other cases the flag was 0 from the start.
            EXPECT_EQ(g_bge_line.clear[BGE_NBG0], 0);
        }
}

TEST_F(BgeAlphaCells, MarksOutsideTheLineAreCut) {
    // Bounds from a faulty marking never reach past the line.
    u32 o32[N + 8];
    // Eight guard dots follow the line. Their value must survive bounds that start at -40 and end
    // at 5000, with a code on all the dots the arrays hold.
    for (u32 &c : o32) c = 0x12345678;
    g_bge_line.pa_x0[0] = -40;
    g_bge_line.pa_x1[0] = 5000;
    for (int x = 0; x < BGE_LINE_DOTS; x++) g_bge_line.pa_t[0][x] = 1;
    r_bge_palpha_out(list, 3, 0, N, 0, C_BACK, o32, nullptr, 0, 0, 0, 1, 1);
    for (int x = N; x < N + 8; x++) EXPECT_EQ(o32[x], 0x12345678u);
    // No screen of the mask has a code: nothing is written.
    clear_marks();
    // The mark is on screen 2, while the mask passed below names screen 0 alone.
    mark(2, 5, 1);
    r_bge_palpha_out(list, 3, 0, N, 0, C_BACK, o32, nullptr, 0, 0, 0, 1, 1);
    EXPECT_EQ(o32[N], 0x12345678u);
}

// The layer list in tie order, as the driver builds it from the live state.
int driver_list(int *list) {
    static const int TIE[7] = {BGE_LAYER_SPRITE, BGE_RBG0, BGE_NBG0, BGE_RBG1,
                               BGE_NBG1,         BGE_NBG2, BGE_NBG3};
    // A screen enters the list if it is on and has a priority other than 0; the sprite layer is in
    // it without condition. RBG1 goes by the priority of screen 0, and while it is on NBG0 and
    // NBG1 are left out. The place in the list decides ties, so the order of TIE must stay as it
    // is.
    const bge_live &l = g_rlive;
    const int rbg1 = l.screen[BGE_RBG1].on != 0;
    int n = 0;
    for (int L : TIE) {
        if (L == BGE_LAYER_SPRITE)
            list[n++] = L;
        else if (L == BGE_RBG1) {
            if (rbg1 && l.screen_prio[0]) list[n++] = L;
        } else if (l.screen[L].on && l.screen_prio[L] && !(rbg1 && L <= BGE_NBG1))
            list[n++] = L;
    }
    return n;
}

TEST_F(BgeAlphaPicture, CachedRowBlendsAsTheDecodedRow) {
    // Four screens on one page each with one scroll: the cell composition cache takes them all.
    screens_on_pages(37, 0, 5);
    struct row {
        int width, margin, r;
    };
    const row rows[] = {{320, 0, 37}, {352, 16, 100}, {320, 0, 223}};
    for (const row &rw : rows)
        for (int f = 0; f < 2; f++) {
            SCOPED_TRACE(testing::Message() << rw.width << " row " << rw.r << " form " << f);
            std::vector<u32> got[2];
            // The first turn takes the row from the cell composition cache, the second decodes it.
            // Everything after the composition is the same for both, so got[1] and got[0] can
            // differ only by where the blending found its layers.
            for (int on = 1; on >= 0; on--) {
                r_bge_cbc_set_for_test(on, 0, 1000000);
                // The range holds a single row, so the line buffers and the back colour read
                // further down belong to that row, and the count of cached lines must be exactly
                // 1.
                r_bge_rows(rw.r, rw.r + 1);
                picture pic(rw.width, 224, f);
                pic.compose(g.fb(), rw.margin, -rw.margin);
                r_bge_rows(0, 0x40000000);
                if (on) {
                    ASSERT_EQ(g_bge_cbc.on, 1);
                    ASSERT_EQ(g_bge_cbc.lines_cached, 1u);
                    // The group's records were not decoded for the row.
                    for (int L = 0; L < 4; L++) {
                        // The records are spoiled on purpose: priority 7 throughout and the clear
                        // flag set. A blending that used them without decoding the row first would
                        // give another result than the second turn.
                        std::memset(g_bge_line.lay[L].prio, 7, BGE_LINE_DOTS);
                        g_bge_line.clear[L] = 1;
                    }
                }
                clear_marks();
                // Even dots get code 1 and odd dots code 2, with colours that change from dot to
                // dot, so a result shifted by one dot would not go unnoticed. The second loop
                // marks 11 dots of screen 2, from 101 to 131 in steps of 3.
                for (int x = 30; x <= 70; x++)
                    mark(0, x, u8(1 + (x & 1)), 5, 0x102030u * u32(x & 7));
                for (int x = 101; x <= 131; x += 3) mark(2, x, 2, 7, 0xA0B0C0);
                int list[7];
                const int count = driver_list(list);
                int offsets = 0;
                for (u8 s : g_bge_comp.offsel) offsets |= s != 0;
                const size_t o = size_t(rw.r) * size_t(rw.width);
                const std::vector<u32> before =
                    f ? std::vector<u32>(pic.p16.begin() + o,
                                         pic.p16.begin() + o + size_t(rw.width))
                      : std::vector<u32>(pic.p32.begin() + o,
                                         pic.p32.begin() + o + size_t(rw.width));
                // The mask 5 names screens 0 and 2, the two marked above. The last argument is 0
                // for the cached row, whose records are not decoded, and 1 for the decoded one.
                r_bge_palpha_out(
                    list, count, rw.r, rw.width, rw.margin, g_bge_line.lay[BGE_LAYER_BACK].rgb[0],
                    f ? nullptr : pic.p32.data() + o, f ? pic.p16.data() + o : nullptr,
                    g_rlive.cc_ratio_mode, g_rlive.cc_add_mode, offsets, 5, on ? 0 : 1);
                for (int x = 0; x < rw.width; x++) got[on].push_back(pic.at(x, rw.r));
                // Compared with the row as it was before blending. Were the marks all hidden, both
                // turns would leave the row alone and agree without showing anything.
                int changed = 0;
                for (int x = 0; x < rw.width; x++)
                    changed += got[on][size_t(x)] != before[size_t(x)];
                EXPECT_GE(changed, 10);
            }
            EXPECT_EQ(got[0], got[1]);
        }
    clear_marks();
}

// --- Dithered background cells through the compositor ------------------------------------------

// A 16-colour screen on one page whose names all show character chr with palette pal.
void cell_screen(int s, u32 page, u32 chr, u32 pal, u8 prio) {
    // The record starts from zero, so scroll is 0 and no option is on, and the steps of 0x10000
    // move one dot at a time. The 64 x 64 names of 4 bytes fill 0x4000 bytes, which is why the two
    // screens of the fixture can sit at 0 and 0x4000 without overlapping.
    bge_screen &b = g_rlive.screen[s];
    b = bge_screen{};
    b.on = 1;
    for (s32 &p : b.plane) p = s32(page);
    b.step_x = b.step_y = 0x10000;
    g_rlive.screen_prio[s] = prio;
    for (u32 i = 0; i < 64 * 64; i++) {
        mem_w16(MEM_BGE_VRAM + page + 4 * i, u16(pal));
        mem_w16(MEM_BGE_VRAM + page + 4 * i + 2, u16(chr / 32));
    }
}

// 64 palette indices of an 8 x 8 cell at VRAM offset addr (16 colours, high nibble first).
void cell_chars(u32 addr, u8 (*dot)(int x, int y)) {
    // Two dots share a byte and four bytes make a row, so a cell takes 32 bytes. Cells placed 0x20
    // apart, as the fixture does, are therefore neighbours.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x += 2)
            mem_w8(MEM_BGE_VRAM + addr + u32(y * 4 + x / 2), u8(dot(x, y) << 4 | dot(x + 1, y)));
}

class BgeAlphaComposedCells : public ::testing::Test {
  protected:
    // The sprite framebuffer stays all zero. With no sprites, any blending in the picture comes
    // from the background cells.
    std::vector<u16> fb = std::vector<u16>(size_t(SPE_FB_ROWS) * SPE_FB_PITCH, 0);
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        r_bge_load_cram_reset_for_test();
        r_bge_palpha_reset_for_test();
        g_rlive = bge_live{};
        r_bge_rows(0, 0x40000000);
        r_bge_rows_same(nullptr);
        r_bge_scroll_clip(0, 0, BGE_LINE_DOTS);
        // The multiplier is odd, so no two of the 1024 entries are equal after the cut to 15 bits.
        // The checkerboard's colour and the solid colour beneath it are therefore different.
        for (u32 i = 0; i < 1024; i++) mem_w16(MEM_CRAM + 2 * i, u16((i * 0x2F1u) & 0x7FFF));
        // NBG0: empty but for a block of 4 x 2 checkerboard cells at names (5, 2) - (8, 3),
        // over NBG1, solid.
        cell_chars(0x20000, [](int, int) { return u8(0); });
        cell_chars(0x20020, [](int x, int y) { return u8(((x + y) & 1) ? 0 : 7); });
        cell_chars(0x20040, [](int, int) { return u8(5); });
        cell_screen(BGE_NBG0, 0x0000, 0x20000, 3, 3);
        // Has to follow cell_screen(), which points all names of the page at the empty character.
        // Just the character word is replaced, the palette word stays.
        for (int y = 2; y <= 3; y++)
            for (int x = 5; x <= 8; x++)
                mem_w16(MEM_BGE_VRAM + u32(y * 64 + x) * 4 + 2, 0x20020 / 32);
        cell_screen(BGE_NBG1, 0x4000, 0x20040, 4, 2);
    }
    void TearDown() override {
        r_bge_alpha(0);
        r_bge_palpha_reset_for_test();
        r_bge_cbc_set_for_test(1, 0, 0);
    }
};

TEST_F(BgeAlphaComposedCells, DitheredCellsBlendHalfAndHalf) {
    enum { NO_CACHE, CACHED, OTHER_SCREEN };
    struct row {
        const char *what;
        int caches, margin, rgb565;
    };
    const row rows[] = {
        {"without the caches", NO_CACHE, 0, 0},
        {"without the caches, RGB565", NO_CACHE, 0, 1},
        {"with a margin", NO_CACHE, 16, 0},
        {"the cell composition cache", CACHED, 0, 0},
        {"the cell composition cache, RGB565, margin", CACHED, 16, 1},
        {"the other-screen line cache", OTHER_SCREEN, 0, 0},
        {"the other-screen line cache, RGB565", OTHER_SCREEN, 0, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        r_bge_cbc_set_for_test(r.caches != NO_CACHE, 0, 1000000);
        // A scroll of 3 dots sets NBG1 apart from NBG0, so the two cannot be taken as one group.
        // NBG1 is solid, so the shift changes no dot of the picture and the expected values stay
        // the same.
        g_rlive.screen[BGE_NBG1].scroll_x = r.caches == OTHER_SCREEN ? 3 << 16 : 0;
        const int w = 320 + 2 * r.margin;
        picture plain(w, 64, r.rgb565), blended(w, 64, r.rgb565);
        // The same scene is composed with background true alpha off and on. The first picture
        // supplies both colours of the checkerboard and all dots outside the block.
        r_bge_alpha(0);
        plain.compose_entry(fb.data(), r.margin, r.margin);
        r_bge_alpha(1);
        blended.compose_entry(fb.data(), r.margin, r.margin);
        if (r.caches != NO_CACHE) {
            EXPECT_EQ(g_bge_cbc.on, 1);
        }
        // Both screens in the cache's group, composed by it; or NBG1 from its line cache,
        // below the group, which makes the cache decline the lines.
        if (r.caches == CACHED) {
            EXPECT_GT(g_bge_cbc.lines_cached, 0u);
        }
        if (r.caches == OTHER_SCREEN) {
            EXPECT_GT(g_bge_cbc.olc_lines, 0u);
        }
        // Name (5, 2) starts at dot 40 and row 16, and 4 x 2 cells are 32 x 16 dots. The first dot
        // of a cell is set and its right neighbour is a hole, so a is NBG0's colour and b NBG1's
        // showing through.
        const int x0 = 40 + r.margin, y0 = 16;
        const u32 a = plain.at(x0, y0), b = plain.at(x0 + 1, y0);
        ASSERT_NE(a, b);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < w; x++) {
                const bool in = x >= x0 && x < x0 + 32 && y >= y0 && y < y0 + 16;
                // In one phase a dot of the block shows a, in the other b, so the whole block
                // takes the one mean colour and the pattern is gone. The dots around it must not
                // move by even one step.
                ASSERT_EQ(blended.at(x, y), in ? plain.mean(a, b) : plain.at(x, y))
                    << x << "," << y;
            }
    }
}

} // namespace
