// The title menu's picture: the chip's dots against a per-dot reference of the shadow and
// highlight rule, the colour table, the margins cut by a plan the test makes (every fault of a
// plan refused once, with backdrop sides), and the kept pictures of the static mode.
#include "tests/pelmora/pel_menu_rig.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/test_util.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_front_local.h"
#include "port/wide_local.h"

#include <cstdio>
#include <memory>
#include <random>
#include <thread>

using namespace menu_rig;

namespace {

constexpr u16 REGS[13] = {0x8004, 0x8164, 0x8238, 0x8300, 0x8406, 0x857C, 0x8700,
                          0x8B00, 0x8C89, 0x8D3F, 0x9001, 0x9100, 0x9200};
constexpr u32 POISON = 0xFF5A5A5Au;

u32 level_channel(u32 v, int level) {
    // shadow is half the normal step, highlight half a step above it
    const double x = level == 0   ? v * 255.0 / 14
                     : level == 1 ? v * 255.0 / 7
                                  : (v + 7) * 255.0 / 14;
    return u32(x + 1e-9);
}
u32 level_colour(u16 c, int level) {
    return 0xFF000000u | level_channel((c >> 1) & 7, level) << 16 |
           level_channel((c >> 5) & 7, level) << 8 | level_channel((c >> 9) & 7, level);
}

// The cell flag of dot (x, line): either plane's name-table word has bit 15.
int cell_flag(const pel_vdp *v, int x, int line) {
    const u32 a = (u32(v->regs[2]) << 10) & 0xE000, b = (u32(v->regs[4]) << 13) & 0xE000;
    const u32 cell = u32(line / 8) * 64 + u32(x / 8);
    return ((v->vram[(a + 2 * cell) & 0xFFFF] >> 7) | (v->vram[(b + 2 * cell) & 0xFFFF] >> 7)) & 1;
}

// One dot as the rule says it.
u32 ref_dot(const pel_vdp *v, const u8 *layers, int x, int line) {
    const int a = layers[x], b = layers[320 + x], s = layers[640 + x];
    const int sc = s & 0x3F, ap = a & 0x80, bp = b & 0x80, sp = s & 0x80;
    const int p = cell_flag(v, x, line);
    bool shows = s != 0 && sc != 62 && sc != 63;
    if (!sp && (ap || bp)) shows = false;
    int colour;
    if (shows)
        colour = sc;
    else if (ap)
        colour = a & 0x3F;
    else if (bp)
        colour = b & 0x3F;
    else if (a)
        colour = a & 0x3F;
    else if (b)
        colour = b & 0x3F;
    else
        colour = v->regs[7] & 0x3F;
    int level;
    if (shows && (sp || (sc & 15) == 14))
        level = 1;
    else if (sc == 63 && s)
        level = 0;
    else if (sc == 62 && s)
        level = p ? 2 : 1;
    else
        level = p ? 1 : 0;
    return level_colour(v->cram[colour], level);
}

// The index picture the margins are cut from: planes and backdrop only, bit 6 the cell flag.
std::vector<u8> ref_index(const pel_vdp *v) {
    std::vector<u8> out(320 * 224);
    u8 layers[960];
    for (int line = 0; line < 224; line++) {
        pel_vdp_line_layers(v, line, layers);
        for (int x = 0; x < 320; x++) {
            const int a = layers[x], b = layers[320 + x];
            int c = (a & 0x80) ? a : (b & 0x80) ? b : a ? a : b ? b : (v->regs[7] & 0x3F);
            out[size_t(line) * 320 + size_t(x)] = u8((c & 0x3F) | (cell_flag(v, x, line) << 6));
        }
    }
    return out;
}

std::vector<u32> g_out(704 * 224);

TEST(PelMenuCompose, ChipPictureMatchesTheDotRule) {
    static pel_vdp v;
    std::mt19937 rng(1234);
    for (int seed = 0; seed < 6; seed++) {
        SCOPED_TRACE(seed);
        pel_vdp_reset(&v);
        for (u16 r : REGS) pel_vdp_set_reg(&v, r);
        pel_vdp_set_reg(&v, u16(0x8700 | (rng() & 0x3F)));
        for (u32 i = 0; i < 0x10000; i++) v.vram[i] = u8(rng() >> (seed & 7));
        // A sprite table of chained small sprites on screen.
        for (int i = 0; i < 40; i++) {
            u8 *e = v.vram + 0xF800 + 8 * i;
            const u32 y = 128 + rng() % 240, x = 128 + rng() % 330;
            e[0] = u8(y >> 8), e[1] = u8(y), e[2] = u8(rng() & 0x0F),
            e[3] = u8(i == 39 ? 0 : i + 1);
            e[6] = u8(x >> 8), e[7] = u8(x);
        }
        for (int c = 0; c < 64; c++) v.cram[c] = u16(rng() & 0x0EEE);
        v.changes++;
        pel_menu_colours_build(&v);
        pel_menu_chip_picture(&v, g_out.data() + 7, 400);
        u8 layers[960];
        int bad = 0;
        for (int line = 0; line < 224 && bad < 5; line++) {
            pel_vdp_line_layers(&v, line, layers);
            for (int x = 0; x < 320; x++)
                if (g_out[size_t(line) * 400 + 7 + size_t(x)] != ref_dot(&v, layers, x, line)) {
                    ADD_FAILURE() << "line " << line << " x " << x;
                    if (++bad >= 5) break;
                }
        }
    }
}

TEST(PelMenuCompose, ColourTableAllColours) {
    static pel_vdp v;
    pel_vdp_reset(&v);
    for (int c = 0; c < 64; c++) v.cram[c] = u16((c * 0x123 + (c << 7)) & 0x0EEE);
    const u32 gen = pel_menu_colours_generation();
    pel_menu_colours_build(&v);
    EXPECT_EQ(pel_menu_colours_generation(), gen + 1);
    for (int c = 0; c < 64; c++) {
        SCOPED_TRACE(c);
        EXPECT_EQ(pel_menu_colours()[64 + c], pel_vdp_rgb(v.cram[c]));
        for (int level = 0; level < 3; level++)
            EXPECT_EQ(pel_menu_colours()[64 * level + c], level_colour(v.cram[c], level));
    }
    // Every channel value at every level.
    for (u32 ch = 0; ch < 8; ch++) {
        v.cram[0] = u16(ch << 1 | ch << 5 | ch << 9);
        pel_menu_colours_build(&v);
        const u32 want[3] = {ch * 255 / 14, ch * 255 / 7, (ch + 7) * 255 / 14};
        for (int level = 0; level < 3; level++)
            EXPECT_EQ(pel_menu_colours()[64 * level] & 0xFF, want[level]) << ch << " " << level;
    }
}

// A plan the test makes: per row, left 20 dots from (0, 0) and 36 from (40, 0); right 30 from
// (264, 0) and 26 from (200, 0); its digest over the planes the index picture gives.
struct test_plan {
    s16 shifts[2][10][2] = {{{0, 0}, {40, 0}}, {{264, 0}, {200, 0}}};
    std::vector<u16> runs[2];
    pel_menu_plan plan{};
    std::vector<u8> planes[2];
    void make(const pel_vdp *v) {
        const std::vector<u8> pic = ref_index(v);
        const int len[2][2] = {{20, 36}, {30, 26}};
        for (int s = 0; s < 2; s++) {
            runs[s].clear();
            planes[s].assign(224 * 56, 0);
            for (int row = 0; row < 224; row++) {
                int col = 0;
                for (int r = 0; r < 2; r++) {
                    runs[s].push_back(u16((len[s][r] - 1) | (r + 1) << 6));
                    for (int k = 0; k < len[s][r]; k++, col++)
                        planes[s][size_t(row) * 56 + size_t(col)] =
                            pic[size_t(row) * 320 + size_t(shifts[s][r][0] + col)];
                }
            }
        }
        u32 hsh = TU_FNV32_BASIS;
        for (int s = 0; s < 2; s++) hsh = tu_fnv32_bytes(hsh, planes[s].data(), planes[s].size());
        plan.digest = hsh;
        set();
    }
    void set(void) {
        for (int s = 0; s < 2; s++) {
            plan.shifts[s] = &shifts[s][0][0];
            plan.runs[s] = runs[s].data();
            plan.shift_count[s] = 10;
            plan.run_count[s] = int(runs[s].size());
        }
        pel_menu_set_plan_for_test(&plan);
    }
};

class PelMenuMargins : public MenuRig {
  protected:
    void SetUp() override {
        MenuRig::SetUp();
        install();
        setenv("V3D_STATIC", "0", 1);
        pel_front_reset_for_test();
        open();
        ASSERT_EQ(pel_menu_ready_for_test(), 1);
    }
    int at(int width) {
        pel_front_set_width_for_test(width);
        return picture();
    }
    u32 colour_of(u8 b) { return pel_menu_colours()[(b & 0x40 ? 64 : 0) + (b & 0x3F)]; }
    u32 backdrop(void) { return pel_menu_colours()[64 + (vdp()->regs[7] & 0x3F)]; }
};

TEST_F(PelMenuMargins, MadeForEverySideWidth) {
    test_plan p;
    p.make(vdp());
    std::string err = test_stderr_of([&] {
        for (int l = 1; l <= 56; l++) {
            SCOPED_TRACE(l);
            ASSERT_EQ(at(320 + 2 * l), 1);
            ASSERT_EQ(w, 320 + 2 * l);
            EXPECT_EQ(pel_menu_margins_state(), 1);
            EXPECT_EQ(pel_menu_wide_side(vdp(), w), l);
            for (int row = 0; row < 224; row += 37)
                for (int i = 0; i < l; i++) {
                    ASSERT_EQ(g_pic[row * w + i],
                              colour_of(p.planes[0][size_t(row) * 56 + size_t(56 - l + i)]));
                    ASSERT_EQ(g_pic[row * w + l + 320 + i],
                              colour_of(p.planes[1][size_t(row) * 56 + size_t(i)]));
                }
        }
    });
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n') <= 1, true) << err;
    // Both brightness levels occur in the kit's margins.
    bool normal = false, shadow = false;
    for (u8 b : p.planes[0]) (b & 0x40 ? normal : shadow) = true;
    EXPECT_TRUE(normal && shadow);
    // 320 wide: no sides; wider than 432: backdrop, the plan not tried.
    ASSERT_EQ(at(320), 1);
    EXPECT_EQ(w, 320);
    pel_port_menu(0, 0, 0, 0);
    ASSERT_EQ(at(434), 1);
    EXPECT_EQ(pel_menu_margins_state(), 0);
    EXPECT_EQ(g_pic[0], backdrop());
    EXPECT_EQ(g_pic[433], backdrop());
    EXPECT_EQ(pel_menu_wide_side(vdp(), 434), 0);
}

TEST_F(PelMenuMargins, FaultyPlansRefusedOnce) {
    struct fault {
        const char *name;
        void (*spoil)(test_plan *);
    };
    const fault faults[] = {
        {"runs short", [](test_plan *p) { p->runs[1].pop_back(); }},
        {"runs long", [](test_plan *p) { p->runs[0].push_back(p->runs[0][0]); }},
        {"past column 56", [](test_plan *p) { p->runs[0][1] = u16(36 | 2 << 6); }},
        {"shift 0", [](test_plan *p) { p->runs[1][7] = u16(p->runs[1][7] & 0x3F); }},
        {"shift 11", [](test_plan *p) { p->runs[0][9] = u16((p->runs[0][9] & 0x3F) | 11 << 6); }},
        {"dot outside", [](test_plan *p) { p->shifts[1][1][1] = 1; }},
        {"dot left of 0", [](test_plan *p) { p->shifts[0][0][0] = -1; }},
        {"digest one bit off", [](test_plan *p) { p->plan.digest ^= 0x100; }},
        {"no plan", nullptr},
    };
    for (const fault &f : faults) {
        SCOPED_TRACE(f.name);
        v3d_warn_reset();
        pel_port_menu(0, 0, 0, 0);
        test_plan p;
        p.make(vdp());
        if (f.spoil) {
            f.spoil(&p);
            p.set();
        } else {
            pel_menu_set_plan_for_test(nullptr);
        }
        const std::string err = test_stderr_of([&] {
            for (int k = 0; k < 3; k++) {
                ASSERT_EQ(at(400), 1);
                EXPECT_EQ(g_pic[5 * 400 + 3], backdrop());
                EXPECT_EQ(g_pic[5 * 400 + 399], backdrop());
                EXPECT_EQ(pel_menu_wide_side(vdp(), 400), 0);
            }
        });
        EXPECT_EQ(pel_menu_margins_state(), -1);
        size_t n = 0;
        const std::string msg =
            "pelmora menu: no widescreen margins for this picture (shown 320 wide)";
        for (size_t i = err.find(msg); i != std::string::npos; i = err.find(msg, i + 1)) n++;
        EXPECT_EQ(n, 1u) << err;
        // A good plan is not tried before the next opening.
        test_plan good;
        good.make(vdp());
        ASSERT_EQ(at(400), 1);
        EXPECT_EQ(pel_menu_margins_state(), -1);
        pel_port_menu(0, 0, 0, 0);
        ASSERT_EQ(at(400), 1);
        EXPECT_EQ(pel_menu_margins_state(), 1);
        pel_menu_set_plan_for_test(nullptr);
    }
}

// Without a stored plan that fits, the margins are planned from the menu's own picture: made at
// 16:9 without a warning, their first column meets the picture's edge no harder than twice the
// picture's own step between its two outer columns (with one and a half colour levels to spare),
// the plan keeps the cutter's rules (ten shifts, rows of 56), and the same picture gives the same
// plan again, also on eight threads at once.
TEST_F(PelMenuMargins, PlannedFromThePictureWithoutASeam) {
    g_pel_up_calls.pel_up_wide_plan_menu = wide_planner_pel_menu; // the port's planner
    pel_menu_set_planning_for_test(1);
    pel_menu_set_plan_for_test(nullptr);
    pel_port_menu(0, 0, 0, 0);
    std::string err = test_stderr_of([&] { ASSERT_EQ(at(428), 1); });
    EXPECT_EQ(pel_menu_margins_state(), 1);
    EXPECT_EQ(pel_menu_wide_side(vdp(), 428), 54);
    EXPECT_EQ(err.find("320 wide"), std::string::npos) << err; // (the line is the process's first)
    auto level = [](u32 c, int k) { return int((c >> (8 * k)) & 0xFF) / 8; };
    auto diff = [&](u32 a, u32 b) {
        int d = 0;
        for (int k = 0; k < 3; k++) d += std::abs(level(a, k) - level(b, k));
        return d;
    };
    const int L = 54, W = 428;
    for (int side = 0; side < 2; side++) {
        double across = 0, inside = 0;
        for (int row = 0; row < 224; row++) {
            const u32 *line = g_pic + row * W;
            const u32 e = side ? line[L + 319] : line[L], in = side ? line[L + 318] : line[L + 1];
            const u32 m = side ? line[L + 320] : line[L - 1];
            across += diff(e, m);
            inside += diff(e, in);
        }
        across /= 224;
        inside /= 224;
        std::printf("seam pelmora menu %s: across %.2f, inside %.2f\n", side ? "right" : "left",
                    across, inside);
        EXPECT_LE(across, 2.0 * inside + 1.5) << side;
    }
    // The plan by itself, from the same picture: the rules, and the same on eight threads.
    const std::vector<u8> pic = ref_index(vdp());
    auto one = std::make_unique<pel_menu_planned>();
    ASSERT_EQ(pel_menu_plan_make(pic.data(), pel_menu_colours(), one.get()), 1);
    for (int side = 0; side < 2; side++) {
        const pel_menu_plan &pl = one->plan;
        ASSERT_GE(pl.shift_count[side], 1);
        ASSERT_LE(pl.shift_count[side], 10);
        int col = 0, rows = 0;
        for (int i = 0; i < pl.run_count[side]; i++) {
            const int len = (pl.runs[side][i] & 63) + 1, sh = pl.runs[side][i] >> 6;
            ASSERT_TRUE(sh >= 1 && sh <= pl.shift_count[side]);
            ASSERT_LE(col + len, 56);
            const int sx = pl.shifts[side][2 * (sh - 1)], sy = pl.shifts[side][2 * (sh - 1) + 1];
            ASSERT_TRUE(sx + col >= 0 && sx + col + len - 1 < 320 && sy + rows >= 0 &&
                        sy + rows < 224);
            col += len;
            if (col == 56) col = 0, rows++;
        }
        EXPECT_EQ(rows, 224);
        EXPECT_EQ(col, 0);
    }
    auto bytes = [](const pel_menu_planned &m) {
        std::vector<u8> b;
        for (int side = 0; side < 2; side++) {
            const u8 *sh = reinterpret_cast<const u8 *>(m.plan.shifts[side]);
            b.insert(b.end(), sh, sh + 4 * m.plan.shift_count[side]);
            const u8 *ru = reinterpret_cast<const u8 *>(m.plan.runs[side]);
            b.insert(b.end(), ru, ru + 2 * m.plan.run_count[side]);
        }
        return b;
    };
    const std::vector<u8> want = bytes(*one);
    std::vector<std::unique_ptr<pel_menu_planned>> outs(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        outs[t] = std::make_unique<pel_menu_planned>();
        threads.emplace_back(
            [&, t] { pel_menu_plan_make(pic.data(), pel_menu_colours(), outs[t].get()); });
    }
    for (std::thread &t : threads) t.join();
    for (int t = 0; t < 8; t++) EXPECT_EQ(bytes(*outs[t]), want) << t;
}

// Without the port (the older look alone) there is no planner to ask: the sides show the
// backdrop colour, and one line says why. (Colours of its own make the picture one that no
// other test planned, so no margins kept for the process stand in.)
TEST_F(PelMenuMargins, WithoutThePortNothingIsPlanned) {
    u16 colours[16];
    for (int c = 0; c < 16; c++) colours[c] = u16((pel_menu_kit_colour(c) + 0x0222) & 0x0EEE);
    opts.colours16 = colours;
    install();
    pel_front_reset_for_test();
    pel_menu_set_planning_for_test(1);
    pel_menu_set_plan_for_test(nullptr);
    pel_port_menu(0, 0, 0, 0);
    ASSERT_EQ(pel_menu_ready_for_test(), 1);
    const u32 plans0 = pel_menu_plans_made_for_test();
    std::string err = test_stderr_of([&] { ASSERT_EQ(at(428), 1); });
    EXPECT_EQ(pel_menu_margins_state(), -1);
    EXPECT_EQ(pel_menu_wide_side(vdp(), 428), 0);
    EXPECT_EQ(pel_menu_plans_made_for_test(), plans0);
    EXPECT_NE(err.find("no widescreen margins could be planned from the picture"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("before the port's answers were installed"), std::string::npos) << err;
}

// The kept pictures of the static mode.
class PelMenuKept : public MenuRig {
  protected:
    void SetUp() override {
        MenuRig::SetUp();
        install();
        open();
        pel_port_menu(1, 0, 1, 0);
    }
    void frame(void) {
        ASSERT_EQ(picture(), 1);
        platform_vsync();
    }
    void poison(void) {
        for (int i = 0; i < w * h; i++) g_pic[i] = POISON;
    }
    bool poisoned(void) {
        for (int i = 0; i < w * h; i++)
            if (g_pic[i] != POISON) return false;
        return true;
    }
};

TEST_F(PelMenuKept, UnchangedFrameKeptEachKeyPartRedraws) {
    struct change {
        const char *name;
        void (*make)(void);
    };
    const change changes[] = {
        {"nothing", nullptr},
        {"chip change", [] { pel_port_menu(1, 5, 1, 0); }},
        {"colour offset",
         [] {
             mem_w8(0x05F80111, 1);
             mem_w16(0x05F80114, 0x010);
         }},
        {"colour generation", [] { pel_menu_colours_build(pel_menu_vdp_for_test()); }},
        {"page position",
         [] {
             gv_wr(GV_sprscript_y_offset, 77);
             pel_port_menu(3, 0, 1, 2);
         }},
        {"front end touched", [] { pel_front_touch(); }},
        {"frame gap", [] { platform_vsync(); }},
    };
    for (const change &c : changes) {
        SCOPED_TRACE(c.name);
        gv_wr(GV_sprscript_y_offset, 0);
        pel_port_menu(3, 0, 1, 2);
        frame();
        frame();
        poison();
        if (c.make) c.make();
        ASSERT_EQ(picture(), 1);
        EXPECT_EQ(poisoned(), c.make == nullptr);
        platform_vsync();
        // The next unchanged frame is kept again.
        poison();
        ASSERT_EQ(picture(), 1);
        EXPECT_TRUE(poisoned());
        platform_vsync();
    }
}

// The chip's copy: reused while the chip and colours stand, dropped at a change; the pictures
// equal those drawn directly.
TEST_F(PelMenuKept, ChipCopyReusedAndDropped) {
    static std::vector<u32> direct(320 * 224);
    auto expect_direct = [&] {
        pel_menu_chip_picture(vdp(), direct.data(), 320);
        for (int i = 0; i < 320 * 224; i++) ASSERT_EQ(g_pic[i], direct[size_t(i)]) << i;
    };
    frame();
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        pel_front_touch(); // not kept, but the chip stands: from the copy
        poison();
        frame();
        expect_direct();
    }
    pel_port_menu(1, 40, 1, 0);
    poison();
    frame();
    expect_direct();
    pel_front_touch();
    poison();
    frame();
    expect_direct();
}

TEST_F(PelMenuKept, VerifyModeFindsAPlantedDifference) {
    setenv("V3D_STATIC_VERIFY", "1", 1);
    pel_front_reset_for_test();
    pel_front_set_width_for_test(320);
    frame();
    g_pic[100 * 320 + 17] ^= 0x00FFFFFF;
    const std::string err = test_stderr_of([&] { frame(); });
    EXPECT_NE(err.find("menu"), std::string::npos) << err;
    // Once the picture is drawn afresh the kept ones agree again.
    pel_front_touch();
    const std::string quiet = test_stderr_of([&] {
        frame();
        frame();
        frame();
    });
    EXPECT_EQ(quiet.find("menu picture"), std::string::npos) << quiet;
}

} // namespace
