// The cutscene runtime: its clock against a reference that spends cycles one at a time, the
// pictures against the chip's own lines (narrow mode, margins, line handler, the buffer shown),
// the dump file against an encoder of its format, the memory and chip operations, the set-up
// routines, the start and its option, the joypad byte, the sound routing, and a small
// cutscene played through the look's frame.
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/overlay.h"
#include "host/platform.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel_seq_local.h"
#include "pelmora/pel.h"
#include "tests/support/pel_cart.h"
#include "tests/support/pel_rnc_pack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int H = 224;

// What the fakes saw.
std::string g_log;
u16 g_pad;
const u32 *g_shown;
std::vector<double> g_vint_cycles; // handed out in turn by the frame-start handler
size_t g_vint_next;

u16 fake_pad(u32 port) {
    return port == 0 ? g_pad : 0;
}
void fake_show(const u32 *buf) {
    g_shown = buf;
}
const u32 *fake_shown(void) {
    return g_shown;
}
void record_command(int cmd) {
    g_log += "c" + std::to_string(cmd) + " ";
}
void record_jingle(int cmd) {
    g_log += "j" + std::to_string(cmd) + " ";
}
void log_wait(void) {
    g_log += "w";
}
double log_vint(void) {
    g_log += "v";
    const double c = g_vint_cycles[g_vint_next % g_vint_cycles.size()];
    g_vint_next++;
    return c;
}
void log_draw(pel_vdp *, int line, void *) {
    if (line == 0) g_log += "d";
}

const pel_cart_bytes &cart(void) {
    static const pel_cart_bytes img = [] {
        pel_cart_bytes c = pel_cart_image(0);
        for (u32 i = 0; i < 0x400; i++) c[i] = u8(i * 7 + 3);
        c[0x3FFFFF] = 0xA5;
        return c;
    }();
    return img;
}

class PelSeq : public ::testing::Test {
  protected:
    settings_rec rec;
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        pel_rom_reset_for_test();
        pel_mode_reset_for_test();
        pel_front_reset_for_test();
        pel_seq_reset_for_test();
        options_reset_for_test();
        platform_set_pelmora_locked(0);
        settings_defaults(&rec);
        rec.pelmora_graphics = 1;
        rec.pelmora_music = 1;
        rec.pelmora_sfx = 1;
        settings_set_live_for_test(&rec);
        g_log.clear();
        g_pad = 0;
        g_shown = nullptr;
        g_vint_cycles = {126040};
        g_vint_next = 0;
        pel_seq_set_calls_for_test(fake_pad, fake_show, fake_shown);
        pel_front_set_audio_for_test(record_command, record_jingle);
        ASSERT_TRUE(pel_cart_install(cart()));
    }
    void TearDown() override {
        pel_seq_reset_for_test();
        pel_front_set_audio_for_test(nullptr, nullptr);
        pel_front_reset_for_test();
        pel_gfx_set_sources_for_test(nullptr);
        pel_gfx_reset_for_test();
        pel_rom_reset_for_test();
        pel_mode_reset_for_test();
        options_reset_for_test();
        settings_reset_for_test();
        platform_set_pelmora_locked(0);
    }
    void set(void) { settings_set_live_for_test(&rec); }
    void begin(void (*wait)(void) = log_wait) { ASSERT_EQ(gs_begin(wait), 1); }
};

// Random planes under whole-screen scrolling, an empty sprite list, random colours.
void random_chip(pel_vdp *v, u32 seed) {
    std::mt19937 rng(seed);
    gs_setup_planes();
    for (u32 i = 0; i < 0xF800; i++) v->vram[i] = u8(rng());
    for (int c = 0; c < 64; c++) {
        const u16 col = u16(rng() & 0x0EEE);
        pel_vdp_cram_write(v, c, &col, 1);
    }
}

// ---- the clock -----------------------------------------------------------------------------

// Spends cycles one at a time: a frame begins when a cycle is needed and none is left.
struct slow_clock {
    long left = 126040;
    int frames = 0;
    std::string log;
    std::vector<double> cycles;
    size_t next = 0;
    void frame(bool handler) {
        log += "dw";
        frames++;
        if (handler) {
            log += "v";
            left = long(cycles[next % cycles.size()]);
            next++;
        } else {
            left = 126040;
        }
    }
    void run(long t, bool handler) {
        for (long i = 0; i < t; i++) {
            if (left == 0) frame(handler);
            left--;
        }
    }
};

TEST_F(PelSeq, ClockAgreesWithOneCycleAtATime) {
    for (u32 seed = 1; seed <= 24; seed++) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const bool handler = seed % 4 != 0;
        g_vint_cycles.clear();
        for (int i = 0; i < 7; i++) g_vint_cycles.push_back(double(1 + rng() % 90));
        g_vint_next = 0;
        g_log.clear();
        begin();
        gs_reg(0x8124); // display off: the frames' pictures are plain and quick
        g_pel_cutscene->hint = log_draw;
        slow_clock ref;
        ref.cycles = g_vint_cycles;
        if (handler) g_pel_cutscene->vint = log_vint;
        for (int op = 0; op < 60; op++) {
            if (rng() % 6 == 0) {
                gs_vsync();
                ref.frame(handler);
            } else {
                // Often exactly what is left, to reach the edge where no frame may start.
                long t = rng() % 3 == 0 ? long(g_pel_cutscene->cycles_left) : long(rng() % 250);
                if (!handler) t *= 1000;
                gs_run(double(t));
                ref.run(t, handler);
            }
            ASSERT_EQ(g_pel_cutscene->cycles_left, double(ref.left)) << op;
            ASSERT_EQ(g_pel_cutscene->frames, ref.frames) << op;
        }
        EXPECT_EQ(g_log, ref.log);
        gs_end();
    }
}

TEST_F(PelSeq, ClockEdges) {
    begin();
    gs_run(0);
    EXPECT_EQ(g_pel_cutscene->frames, 0);
    EXPECT_EQ(g_pel_cutscene->cycles_left, 126040.0);
    gs_run(126040);
    EXPECT_EQ(g_pel_cutscene->frames, 0);
    EXPECT_EQ(g_pel_cutscene->cycles_left, 0.0);
    gs_vsync(); // always a frame, whatever is left
    gs_vsync();
    EXPECT_EQ(g_pel_cutscene->frames, 2);
    EXPECT_EQ(g_pel_cutscene->cycles_left, 126040.0);
    gs_run(300000); // from a fresh frame: two frames, 126,040 x 3 - 300,000 left
    EXPECT_EQ(g_pel_cutscene->frames, 4);
    EXPECT_EQ(g_pel_cutscene->cycles_left, 78120.0);
    gs_run(0.5); // fractions are kept
    EXPECT_EQ(g_pel_cutscene->cycles_left, 78119.5);
    gs_frame_wait();
    EXPECT_EQ(g_pel_cutscene->frames, 5);
    EXPECT_EQ(g_pel_cutscene->cycles_left, 126040.0 - 4014.0);
    EXPECT_EQ(g_log, "wwwww");
    // While aborted a frame change neither draws nor waits; the clock goes on.
    g_pel_cutscene->aborted = 1;
    g_log.clear();
    g_pel_cutscene->hint = log_draw;
    gs_vsync();
    EXPECT_EQ(g_log, "");
    EXPECT_EQ(g_pel_cutscene->frames, 6);
    gs_end();
}

// A frame-start handler that leaves the program no cycles (0, less, or not a number) would keep
// gs_run starting frames for ever: its frame counts as a plain one of 126,040 cycles, with one
// warning, so the Part's figures for 300,000 cycles from a fresh frame hold. The frame wait
// takes the handler away after 40 frames, so that a run without the bound still ends.
int g_frames_seen;
void escaping_wait(void) {
    if (++g_frames_seen >= 40) g_pel_cutscene->vint = nullptr;
}
double answer_zero(void) {
    return 0;
}
double answer_negative(void) {
    return -5;
}
double answer_nan(void) {
    return std::nan("");
}

TEST_F(PelSeq, AHandlerLeavingNoCyclesStillLetsTheRunEnd) {
    struct handler_case {
        const char *name;
        pel_seq_vint_fn vint;
    };
    const handler_case cases[] = {
        {"0", answer_zero}, {"-5", answer_negative}, {"not a number", answer_nan}};
    v3d_warn_reset();
    std::string err;
    for (const handler_case &c : cases) {
        SCOPED_TRACE(c.name);
        g_frames_seen = 0;
        begin(escaping_wait);
        gs_reg(0x8124); // display off: plain, quick pictures
        g_pel_cutscene->vint = c.vint;
        testing::internal::CaptureStderr();
        gs_vsync();
        gs_run(300000);
        err += testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_pel_cutscene->frames, 3);
        EXPECT_EQ(g_pel_cutscene->cycles_left, 78120.0);
        gs_end();
    }
    size_t w = err.find("warning: ");
    EXPECT_NE(w, std::string::npos) << err;
    EXPECT_EQ(err.find("warning: ", w + 1), std::string::npos) << "one warning: " << err;
}

// ---- pictures ------------------------------------------------------------------------------

struct sides_call {
    int line, n;
};
std::vector<sides_call> g_sides;
void record_sides(int line, u32 *dots, int n) {
    g_sides.push_back({line, n});
    for (int i = 1; i <= n; i++) dots[-i] = dots[319 + i] = 0xFF123456u;
}

// The line handler moves plane A's scroll value from line to line.
void set_scroll(pel_vdp *v, int line, void *) {
    const u16 s = u16(line * 5 + 3);
    pel_vdp_vsram_write(v, 0, &s, 1);
}
void moving_scroll(pel_vdp *v, int line, void *) {
    set_scroll(v, line, nullptr);
    if (line == 0) g_log += "d";
}

TEST_F(PelSeq, PicturesMatchTheChipsLines) {
    struct row {
        int narrow, wide, display;
        bool own_sides, handler;
        int side;
    };
    const row rows[] = {
        {0, 0, 428, false, false, 0},  {1, 0, 428, false, true, 0},   {0, 1, 320, false, true, 0},
        {0, 1, 384, false, false, 32}, {1, 1, 385, false, true, 32},  {0, 1, 428, true, true, 54},
        {1, 1, 428, false, false, 54}, {1, 1, 704, true, false, 192}, {0, 1, 704, false, true, 192},
    };
    static pel_vdp ref;
    std::vector<u32> line(320), want(320);
    int n = 0;
    for (const row &r : rows) {
        SCOPED_TRACE(n++);
        pel_seq_reset_for_test();
        pel_seq_set_calls_for_test(fake_pad, fake_show, fake_shown);
        g_shown = nullptr;
        g_log.clear();
        g_sides.clear();
        pel_front_set_width_for_test(r.display);
        begin();
        random_chip(&g_pel_cutscene->vdp, u32(n) + 11);
        if (r.narrow) gs_reg(0x8C00);
        g_pel_cutscene->wide = r.wide;
        if (r.handler) g_pel_cutscene->hint = moving_scroll;
        if (r.own_sides) g_pel_cutscene->sides = record_sides;
        ref = g_pel_cutscene->vdp;
        for (int frame = 0; frame < 2; frame++) {
            gs_vsync();
            int w = 0;
            const u32 *pic = pel_seq_field_for_test(&w);
            ASSERT_NE(pic, g_shown); // never the buffer the renderer shows
            ASSERT_EQ(w, 320 + 2 * r.side);
            for (int y = 0; y < H; y++) {
                if (r.handler) set_scroll(&ref, y, nullptr);
                pel_vdp_render_line(&ref, y, line.data());
                for (int j = 0; j < 320; j++) want[j] = r.narrow ? line[j * 4 / 5] : line[j];
                const u32 *got = pic + y * w;
                for (int j = 0; j < 320; j++) ASSERT_EQ(got[r.side + j], want[j]) << y << " " << j;
                for (int i = 0; i < r.side; i++) {
                    const u32 l = r.own_sides ? 0xFF123456u : want[0];
                    const u32 rt = r.own_sides ? 0xFF123456u : want[319];
                    ASSERT_EQ(got[i], l) << y;
                    ASSERT_EQ(got[r.side + 320 + i], rt) << y;
                }
            }
            if (r.narrow) {
                // The ends of the widened line.
                pel_vdp_render_line(&ref, H - 1, line.data());
                const u32 *last = pic + (H - 1) * w + r.side;
                EXPECT_EQ(last[0], line[0]);
                EXPECT_EQ(last[1], line[0]);
                EXPECT_EQ(last[318], line[254]);
                EXPECT_EQ(last[319], line[255]);
            }
            int pw = 0, ph = 0;
            ASSERT_EQ(pel_seq_picture(nullptr, &pw, &ph), 1);
            EXPECT_EQ(g_shown, pic);
            EXPECT_EQ(pw, w);
            EXPECT_EQ(ph, H);
            ref = g_pel_cutscene->vdp; // the handler's last scroll value stays in the chip
        }
        if (r.own_sides && r.side) {
            ASSERT_EQ(g_sides.size(), size_t(2 * H));
            for (int y = 0; y < 2 * H; y++) {
                EXPECT_EQ(g_sides[y].line, y % H);
                EXPECT_EQ(g_sides[y].n, r.side);
            }
        }
        // The handler runs while the picture is drawn.
        if (r.handler) {
            EXPECT_EQ(g_log, "dwdw");
        }
        gs_end();
    }
}

TEST_F(PelSeq, BeginClearsTheHiddenBufferAndEndStopsThePicture) {
    begin();
    random_chip(&g_pel_cutscene->vdp, 3);
    g_pel_cutscene->wide = 1;
    pel_front_set_width_for_test(428);
    gs_vsync();
    int w = 0, h = 0;
    ASSERT_EQ(pel_seq_picture(nullptr, &w, &h), 1);
    const u32 *shown = g_shown;
    static pel_vdp kept;
    kept = g_pel_cutscene->vdp;
    gs_end();
    EXPECT_EQ(pel_seq_picture(nullptr, &w, &h), 0);
    begin();
    const u32 *pic = pel_seq_field_for_test(&w);
    EXPECT_NE(pic, shown);
    EXPECT_EQ(w, 320);
    for (int i = 0; i < 320 * H; i++) ASSERT_EQ(pic[i], 0xFF000000u) << i;
    for (int c = 0; c < 64; c++) EXPECT_EQ(g_pel_cutscene->vdp.cram[c], 0) << c;
    // Video memory, scroll values and registers stay as the last cutscene left them.
    EXPECT_TRUE(std::memcmp(g_pel_cutscene->vdp.vram, kept.vram, sizeof kept.vram) == 0);
    EXPECT_TRUE(std::memcmp(g_pel_cutscene->vdp.regs, kept.regs, sizeof kept.regs) == 0);
    pel_seq_abort();
    EXPECT_EQ(pel_seq_picture(nullptr, &w, &h), 0);
    EXPECT_EQ(overlay_pel_locked(), 1); // the abort leaves the lock to its own reset
    gs_end();
    EXPECT_EQ(overlay_pel_locked(), 0);
}

// ---- the dump ------------------------------------------------------------------------------

// The dump's frame as its format says, from the chip's own dots.
void encode_frame(pel_vdp *v, pel_vdp_line_fn fn, std::vector<u8> *out) {
    const int cw = pel_vdp_width(v);
    out->push_back(u8(cw));
    out->push_back(u8(cw >> 8));
    std::vector<u32> dots(320 * H);
    pel_vdp_render(v, dots.data(), 320, fn, nullptr);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < cw; x++) {
            const u32 c = dots[y * 320 + x];
            auto ch = [](u32 v8) { return (v8 * 14 + 127) / 255; };
            const u32 word = ch((c >> 16) & 0xFF) << 8 | ch((c >> 8) & 0xFF) << 4 | ch(c & 0xFF);
            out->push_back(u8(word));
            out->push_back(u8(word >> 8));
        }
}

TEST_F(PelSeq, DumpHoldsTheChipsOwnDotsOfEveryFrame) {
    const std::string path = std::string(BV_BINARY_DIR) + "/pel_seq_dump_test.bin";
    std::remove(path.c_str());
    const std::string arg = "--pelseq-dump=" + path;
    const char *argv[] = {"brisvane", arg.c_str()};
    options_set_args(2, const_cast<char **>(argv));
    pel_front_set_width_for_test(428);
    begin();
    random_chip(&g_pel_cutscene->vdp, 5);
    g_pel_cutscene->wide = 1;
    g_pel_cutscene->hint = moving_scroll;
    static pel_vdp ref;
    std::vector<u8> want;
    ref = g_pel_cutscene->vdp;
    encode_frame(&ref, set_scroll, &want);
    gs_vsync();
    int w = 0, h = 0;
    static u32 dst[704 * 512];
    ASSERT_EQ(pel_seq_picture(dst, &w, &h), 1);
    EXPECT_EQ(w, 428);
    EXPECT_EQ(g_shown, nullptr); // a dump's picture is copied, not handed over
    std::vector<u32> line(320);
    set_scroll(&ref, 100, nullptr);
    pel_vdp_render_line(&ref, 100, line.data());
    EXPECT_EQ(dst[100 * 428 + 54 + 17], line[17]);
    EXPECT_EQ(dst[100 * 428], line[0]);
    // The second frame narrow: its count and dots are the chip's 256, unwidened.
    gs_reg(0x8C00);
    ref = g_pel_cutscene->vdp;
    encode_frame(&ref, set_scroll, &want);
    gs_vsync();
    ASSERT_EQ(pel_seq_picture(dst, &w, &h), 1);
    EXPECT_EQ(w, 428);
    gs_end();
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<u8> got(want.size() + 16);
    got.resize(std::fread(got.data(), 1, got.size(), f));
    std::fclose(f);
    EXPECT_EQ(got.size(), size_t(2 + 320 * H * 2 + 2 + 256 * H * 2));
    EXPECT_TRUE(got == want);
    pel_seq_reset_for_test();
    std::remove(path.c_str());
}

// ---- memory and chip operations ------------------------------------------------------------

TEST_F(PelSeq, BusRamAndVideoMemoryWrapAndMoveNoChanges) {
    begin();
    pel_ram *ram = &g_pel_cutscene->ram;
    pel_ram_w16(ram, 0x0000, 0x1122);
    pel_ram_w8(ram, 0xFFFF, 0x33);
    struct {
        u32 address, want;
    } bus[] = {
        {0x3FFFFF, 0x0000}, // a word across the image's end reads as nothing
        {0x400000, 0x1122}, // bit 22: work RAM
        {0x800000, 0x1122}, // bit 23: work RAM
        {0xFF0000, 0x1122},
        {0xFFFFFF, 0x3311}, // a word at the RAM's end wraps
        {0x000010, u32(cart()[0x10]) << 8 | cart()[0x11]},
        {0x01000010, u32(cart()[0x10]) << 8 | cart()[0x11]}, // above 24 bits: dropped
        {0x00400000 - 2, 0x00A5},
    };
    for (const auto &b : bus) EXPECT_EQ(gs_bus_w(b.address), b.want) << std::hex << b.address;
    const u32 changes = g_pel_cutscene->vdp.changes;
    gs_vram_w(0xFFFF, 0xABCD); // word-aligned
    EXPECT_EQ(g_pel_cutscene->vdp.vram[0xFFFE], 0xAB);
    EXPECT_EQ(g_pel_cutscene->vdp.vram[0xFFFF], 0xCD);
    gs_vram_l(0x1FFFE, 0x01020304); // high word at 0xFFFE, low word wraps to 0
    EXPECT_EQ(g_pel_cutscene->vdp.vram[0xFFFE], 0x01);
    EXPECT_EQ(g_pel_cutscene->vdp.vram[0xFFFF], 0x02);
    EXPECT_EQ(g_pel_cutscene->vdp.vram[0x0000], 0x03);
    EXPECT_EQ(g_pel_cutscene->vdp.vram[0x0001], 0x04);
    gs_vram_clear(0xFFFF, 2);
    EXPECT_EQ(g_pel_cutscene->vdp.vram[0xFFFF], 0);
    EXPECT_EQ(g_pel_cutscene->vdp.vram[0x0000], 0);
    EXPECT_EQ(g_pel_cutscene->vdp.vram[0x0001], 0x04);
    // DMA: the increment read once, 4 here; sources by the bus rule.
    gs_reg(0x8F04);
    for (u32 i = 0; i < 4; i++) pel_ram_w16(ram, 0xFFF8 + 2 * i, 0x100 + i);
    gs_dma(4, 0xFFFFF8, 0xFFFA);
    const u32 want_at[4] = {0xFFFA, 0xFFFE, 0x0002, 0x0006};
    for (u32 i = 0; i < 4; i++)
        EXPECT_EQ(u32(g_pel_cutscene->vdp.vram[want_at[i]] << 8 |
                      g_pel_cutscene->vdp.vram[want_at[i] + 1]),
                  0x100 + i)
            << i;
    gs_dma(2, 0x000020, 0x2000);
    EXPECT_EQ(g_pel_cutscene->vdp.vram[0x2000], cart()[0x20]);
    EXPECT_EQ(g_pel_cutscene->vdp.vram[0x2005], cart()[0x23]);
    EXPECT_EQ(g_pel_cutscene->vdp.vram[0x2002], 0);
    const u8 before = g_pel_cutscene->vdp.vram[0x3000];
    gs_dma(0, 0x000020, 0x3000);
    EXPECT_EQ(g_pel_cutscene->vdp.vram[0x3000], before);
    EXPECT_EQ(g_pel_cutscene->vdp.changes, changes + 1); // only register 15 moved it
    // Colour DMA wraps at 64 and keeps 0x0EEE.
    for (u32 i = 0; i < 3; i++) pel_ram_w16(ram, 0x4000 + 2 * i, 0xFFF0 + i * 2);
    gs_cram_dma(3, 0xFF4000, 63);
    EXPECT_EQ(g_pel_cutscene->vdp.cram[63], 0x0EE0);
    EXPECT_EQ(g_pel_cutscene->vdp.cram[0], 0x0EE2);
    EXPECT_EQ(g_pel_cutscene->vdp.cram[1], 0x0EE4);
    // RAM copies and clears wrap at 0x10000.
    gs_from_rom(0xFFFFFE, 0x100, 4);
    EXPECT_EQ(pel_ram_r8(ram, 0xFFFE), cart()[0x100]);
    EXPECT_EQ(pel_ram_r8(ram, 0x0001), cart()[0x103]);
    gs_clear(0xFFFFFF, 2);
    EXPECT_EQ(pel_ram_r8(ram, 0xFFFF), 0u);
    EXPECT_EQ(pel_ram_r8(ram, 0x0000), 0u);
    EXPECT_EQ(pel_ram_r8(ram, 0x0001), cart()[0x103]);
    gs_vsram_w(1, 0x1234);
    EXPECT_EQ(g_pel_cutscene->vdp.vsram[1], 0x1234 & 0x07FF);
    gs_end();
}

TEST_F(PelSeq, SetUpRoutinesWriteTheirRegistersAndClearTheirRanges) {
    begin();
    g_pel_cutscene->vint = log_vint;
    g_pel_cutscene->hint = log_draw;
    for (u32 i = 0; i < 0x10000; i++) g_pel_cutscene->vdp.vram[i] = 0x77;
    for (u32 i = 0; i < 0x10000; i++) g_pel_cutscene->ram.b[i] = 0x66;
    gs_vsram_w(0, 9);
    gs_vsram_w(1, 9);
    gs_vsram_w(2, 9);
    gs_reset_screen();
    EXPECT_EQ(g_pel_cutscene->vint, nullptr);
    EXPECT_EQ(g_pel_cutscene->hint, nullptr);
    EXPECT_EQ(g_log, "w"); // one frame wait, without the handlers
    EXPECT_EQ(g_pel_cutscene->cycles_left, 126040.0 - 4014.0);
    EXPECT_EQ(pel_ram_r16(&g_pel_cutscene->ram, GS_REG10), 0x8AFFu);
    const struct {
        int reg;
        u8 value;
    } regs[] = {{1, 0x64},  {2, 0x30},  {3, 0x00},  {4, 0x07},  {5, 0x7C},  {7, 0x00}, {10, 0xFF},
                {11, 0x00}, {12, 0x81}, {13, 0x3F}, {15, 0x02}, {16, 0x01}, {17, 0},   {18, 0}};
    for (const auto &r : regs) EXPECT_EQ(g_pel_cutscene->vdp.regs[r.reg], r.value) << r.reg;
    for (u32 i = 0; i < 128; i++)
        ASSERT_EQ(pel_ram_r8(&g_pel_cutscene->ram, GS_PAL_CURRENT + i), 0u) << i;
    for (int c = 0; c < 64; c++) EXPECT_EQ(g_pel_cutscene->vdp.cram[c], 0);
    EXPECT_EQ(g_pel_cutscene->vdp.vsram[0], 0);
    EXPECT_EQ(g_pel_cutscene->vdp.vsram[1], 0);
    EXPECT_EQ(g_pel_cutscene->vdp.vsram[2], 9);
    const struct {
        u32 first, end;
    } cleared[] = {{0xC000, 0xD000}, {0xE000, 0xF000}, {0x0000, 0x0020}, {0xFC00, 0xFF80}};
    for (const auto &c : cleared) {
        if (c.first) {
            EXPECT_EQ(g_pel_cutscene->vdp.vram[c.first - 1], 0x77) << c.first;
        }
        for (u32 a = c.first; a < c.end; a++)
            ASSERT_EQ(g_pel_cutscene->vdp.vram[a], 0) << std::hex << a;
        EXPECT_EQ(g_pel_cutscene->vdp.vram[c.end], 0x77) << c.end;
    }
    // The sprite list: its first entry, then the RAM buffer's words.
    const u32 first[4] = {1, 0, 0, 1};
    for (u32 k = 0; k < 4; k++) {
        EXPECT_EQ(pel_vram16(&g_pel_cutscene->vdp, 0xF800 + 2 * k), first[k]);
        EXPECT_EQ(pel_ram_r16(&g_pel_cutscene->ram, GS_SPRITES + 2 * k), first[k]);
    }
    for (u32 a = 0xF808; a < 0xFA80; a++)
        ASSERT_EQ(g_pel_cutscene->vdp.vram[a], 0x66) << std::hex << a;
    EXPECT_EQ(g_pel_cutscene->vdp.vram[0xFA80], 0x77);
    // With an increment of 4 every other word of VRAM takes the next RAM word.
    gs_reg(0x8F04);
    pel_ram_w16(&g_pel_cutscene->ram, GS_SPRITES + 2 * 5, 0x5555);
    gs_sprites_init();
    EXPECT_EQ(pel_vram16(&g_pel_cutscene->vdp, 0xF800 + 5 * 4), 0x5555u);
    // The variables: cleared, the pads at no buttons, then the routine's time.
    gs_clear_vars();
    EXPECT_EQ(pel_ram_r8(&g_pel_cutscene->ram, GS_VARS - 1), 0x66u);
    EXPECT_EQ(pel_ram_r8(&g_pel_cutscene->ram, 0xFFF008), 0x66u);
    for (u32 a = GS_VARS; a < GS_VARS + GS_VARS_BYTES; a++) {
        const u32 want = a == GS_PAD || a == GS_PAD + 1 || a == GS_PAD_PREV ? 0xFF : 0;
        ASSERT_EQ(pel_ram_r8(&g_pel_cutscene->ram, a), want) << std::hex << a;
    }
    // 122,026 left of the frame, then seven whole frames and 72,870 of the eighth.
    EXPECT_EQ(g_pel_cutscene->frames, 1 + 8);
    EXPECT_EQ(g_pel_cutscene->cycles_left, 53170.0);
    gs_end();
}

// ---- start, option and lock ----------------------------------------------------------------

TEST_F(PelSeq, BeginFollowsTheLookAndTheOption) {
    struct row {
        int look;
        const char *arg; // on the command line, or null
        const char *cfg; // "pel-seq = ..." in the options file, or null
        int want;
    };
    const row rows[] = {
        {0, nullptr, nullptr, 0}, {1, nullptr, nullptr, 1}, {1, "0", nullptr, 0},
        {1, "00", nullptr, 0},    {1, "1", nullptr, 1},     {1, nullptr, "0", 1}, // absent
        {1, nullptr, "2", 1},     {0, "1", nullptr, 0},
    };
    const std::string cfg_path = std::string(BV_BINARY_DIR) + "/pel_seq_test.cfg";
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.arg ? r.arg : "-") + " " + (r.cfg ? r.cfg : "-"));
        options_reset_for_test();
        pel_mode_reset_for_test();
        platform_set_pelmora_locked(0);
        rec.pelmora_graphics = r.look;
        set();
        std::string arg = r.arg ? std::string("--pel-seq=") + r.arg : "";
        const char *argv[] = {"brisvane", arg.c_str()};
        options_set_args(r.arg ? 2 : 1, const_cast<char **>(argv));
        if (r.cfg) {
            FILE *f = std::fopen(cfg_path.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fprintf(f, "pel-seq = %s\n", r.cfg);
            std::fclose(f);
            ASSERT_EQ(load_config_named(cfg_path.c_str()), 1);
        }
        EXPECT_EQ(gs_begin(log_wait), r.want);
        EXPECT_EQ(overlay_pel_locked(), r.want);
        int w = 0, h = 0;
        EXPECT_EQ(pel_seq_picture(nullptr, &w, &h), r.want);
        if (r.want) {
            EXPECT_EQ(g_pel_cutscene->cycles_left, 126040.0);
            EXPECT_EQ(g_pel_cutscene->frames, 0);
            gs_end();
            EXPECT_EQ(overlay_pel_locked(), 0);
        }
    }
    std::remove(cfg_path.c_str());
}

// ---- joypad and sound ----------------------------------------------------------------------

TEST_F(PelSeq, JoypadByteIsTheOlderPadsActiveLow) {
    begin();
    const struct {
        u16 pad;
        u8 pressed; // the older pad's bits, before inversion
    } rows[] = {
        {0x0000, 0x00}, {0x1000, 0x01}, {0x2000, 0x02}, {0x4000, 0x04},
        {0x8000, 0x08}, {0x0100, 0x10}, {0x0400, 0x20}, {0x0200, 0x20},
        {0x0600, 0x20}, {0x0800, 0x80}, {0xFFFF, 0xBF}, // bit 6, the older pad's A, never
    };
    u8 prev = pel_ram_r8(&g_pel_cutscene->ram, GS_PAD);
    for (const auto &r : rows) {
        g_pad = r.pad;
        gs_joypad();
        EXPECT_EQ(pel_ram_r8(&g_pel_cutscene->ram, GS_PAD), u32(u8(~r.pressed)))
            << std::hex << r.pad;
        EXPECT_EQ(pel_ram_r8(&g_pel_cutscene->ram, GS_PAD_PREV), prev);
        prev = u8(~r.pressed);
    }
    gs_end();
}

TEST_F(PelSeq, SoundRoutesByTheLastMusicPiece) {
    struct row {
        s32 music, sfx, credits, cont; // the settings and the two pieces' overrides
        std::vector<int> cmds;
        const char *want;
    };
    const row rows[] = {
        {1,
         1,
         0,
         0,
         {0x01, 0x32, 0xB8, 0x33, 0xDF, 0xE4, 0xFE, 0xFF, 0xE0, 0xFD},
         "c1 c50 j184 c51 c223 c228 c254 c255 c224 c253 "},
        {0, 1, 0, 0, {0x01, 0xB8, 0x40, 0xE0, 0xE2, 0xE4}, "c64 c226 c228 "},
        {0, 0, 0, 0, {0x01, 0x40, 0xE2, 0xE1}, ""},
        {1, 0, 0, 0, {0x01, 0x40, 0xE1, 0xE2}, "c1 c225 c226 "},
        // The credits song follows its own slot, and so do the controls after it.
        {0, 0, 1, 0, {0x15, 0xE1, 0x01, 0xE1}, "c21 c225 "},
        {1, 1, 2, 0, {0x15, 0xE1, 0xE2, 0x40}, "c226 c64 "},
        {0, 0, 0, 1, {0x17, 0xE3, 0x15}, "c23 c227 "},
        {1, 0, 0, 2, {0x17, 0xE3, 0x16, 0xE3}, "c22 c227 "},
    };
    int n = 0;
    for (const row &r : rows) {
        SCOPED_TRACE(n++);
        rec.pelmora_music = r.music;
        rec.pelmora_sfx = r.sfx;
        rec.music[24] = r.credits;
        rec.music[23] = r.cont;
        set();
        g_log.clear();
        gs_sound(0x02); // back to the general setting's piece
        g_log.clear();
        for (int c : r.cmds) gs_sound(c);
        EXPECT_EQ(g_log, r.want);
    }
}

// ---- unpacking into the RAM ----------------------------------------------------------------

TEST_F(PelSeq, Rnc1CopiesAtMostTheLimitAndFreesItsBlock) {
    pel_cart_bytes img = cart();
    std::vector<u8> data(300);
    for (size_t i = 0; i < data.size(); i++) data[i] = u8(i * 13 + 1);
    pel_cart_put(&img, 0x10000, rnc_block(1, data));
    ASSERT_TRUE(pel_cart_install(img));
    begin();
    pel_ram_fill(&g_pel_cutscene->ram, 0, 0x10000, 0xEE);
    EXPECT_EQ(gs_rnc1(0x10000, 0xFFFF00, 0x1000), 300u); // wraps past the RAM's end
    for (u32 i = 0; i < 300; i++)
        ASSERT_EQ(pel_ram_r8(&g_pel_cutscene->ram, 0xFF00 + i), data[i]) << i;
    EXPECT_EQ(pel_ram_r8(&g_pel_cutscene->ram, 0xFF00 + 300), 0xEEu);
    pel_ram_fill(&g_pel_cutscene->ram, 0, 0x10000, 0xEE);
    EXPECT_EQ(gs_rnc1(0x10000, 0xFF2000, 10), 300u);
    EXPECT_EQ(pel_ram_r8(&g_pel_cutscene->ram, 0x2009), data[9]);
    EXPECT_EQ(pel_ram_r8(&g_pel_cutscene->ram, 0x200A), 0xEEu);
    EXPECT_EQ(gs_rnc1(0x10001, 0xFF3000, 0x1000), 0u);
    EXPECT_EQ(pel_ram_r8(&g_pel_cutscene->ram, 0x3000), 0xEEu);
    EXPECT_EQ(g_pel_cutscene->cycles_left, 126040.0); // no time charged
    gs_end();
}

// ---- a small cutscene through the look's frame ---------------------------------------------

u32 g_frame_out[704 * 512];
int g_pictures, g_last_w;

// The host's frame wait as the renderer would run it: the look's frame asks for the picture.
void look_wait(void) {
    int w = 0, h = 0;
    if (pel_gfx_picture(g_frame_out, &w, &h, 1.0f)) {
        g_pictures++;
        g_last_w = w;
    }
}

double scene_vint(void) {
    gs_joypad();
    return 100000.0;
}

TEST_F(PelSeq, ACutscenePlaysThroughTheLooksFrame) {
    pel_gfx_reset_for_test();
    pel_front_set_width_for_test(428);
    g_pictures = 0;
    ASSERT_EQ(gs_begin(look_wait), 1);
    g_pel_cutscene->wide = 1;
    gs_reset_screen();
    gs_clear_vars();
    // A solid plane-A tile in colour 1 over the whole map, colour 1 a mid grey.
    for (u32 i = 0; i < 16; i++) gs_vram_w(0x20 + 2 * i, 0x1111);
    for (u32 i = 0; i < 64 * 32; i++) gs_vram_w(0xC000 + 2 * i, 0x0001);
    pel_ram_w16(&g_pel_cutscene->ram, GS_PAL_TARGET + 2, 0x0888);
    gs_pal_copy();
    gs_pal_dma();
    g_pel_cutscene->vint = scene_vint;
    g_pad = 0x0800;
    gs_sound(0x05);
    for (int i = 0; i < 3; i++) gs_frame_wait();
    EXPECT_EQ(pel_ram_r8(&g_pel_cutscene->ram, GS_PAD), 0x7Fu);
    EXPECT_EQ(g_last_w, 428);
    EXPECT_EQ(g_pel_cutscene->frames, 1 + 8 + 3);
    EXPECT_EQ(g_pictures, 1 + 8 + 3);
    const u32 grey = pel_vdp_rgb(0x0888);
    EXPECT_EQ(g_shown[100 * 428 + 200], grey);
    EXPECT_EQ(g_shown[100 * 428 + 3], grey); // the margins repeat the line's ends
    EXPECT_EQ(g_log, "c5 ");
    gs_end();
    g_pictures = 0;
    const u32 *last = g_shown;
    look_wait(); // the cutscene is over: the look draws without it
    EXPECT_EQ(g_shown, last);
}

} // namespace
