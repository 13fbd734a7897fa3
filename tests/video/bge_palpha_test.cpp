// Background true alpha: the dither classification of characters alone and with their
// neighbours, its invalidation from the write tracking, and the per-line marks of the normal
// screens checked against the decoded screen lines.
#include "host/mem.h"
#include "video/bge_local.h"
#include "video/spe.h"

#include "tests/video/bge_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// --- Characters ----------------------------------------------------------------------------

typedef std::vector<u8> cell_t; // 64 palette indices, row-major

cell_t checker(u8 c, int phase) {
    cell_t v(64);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) v[size_t(8 * y + x)] = ((x + y) & 1) == phase ? c : 0;
    return v;
}
cell_t solid(u8 c) {
    return cell_t(64, c);
}
cell_t dots(u8 c, std::initializer_list<int> at) {
    cell_t v(64);
    for (int i : at) v[size_t(i)] = c;
    return v;
}

// Writes a character at VRAM offset addr: 64 bytes in mode 1, 32 bytes (high nibble first)
// in mode 0.
void put_char(u32 addr, int mode, const cell_t &v) {
    u8 b[64];
    if (mode) {
        for (int i = 0; i < 64; i++) b[i] = v[size_t(i)];
        mem_write(MEM_BGE_VRAM + addr, b, 64);
    } else {
        for (int i = 0; i < 32; i++)
            b[i] = u8((v[size_t(2 * i)] & 15) << 4 | (v[size_t(2 * i + 1)] & 15));
        mem_write(MEM_BGE_VRAM + addr, b, 32);
    }
}

// Starts a composition as the driver does, up to the true-alpha frame step.
int frame() {
    r_bge_compose_begin();
    return r_bge_palpha_frame();
}

void *no_alloc(size_t) {
    return nullptr;
}

class PAlpha : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        memw_set_shadow_alloc(nullptr);
        mem_reset_for_test();
        r_bge_load_cram_reset_for_test();
        r_bge_palpha_set_alloc_for_test(nullptr);
        r_bge_palpha_reset_for_test();
        g_rlive = bge_live{};
        r_bge_rows(0, 0x40000000);
        r_bge_rows_same(nullptr);
        r_bge_scroll_clip(0, 0, BGE_LINE_DOTS);
        r_bge_alpha(1);
        // Distinct colours everywhere, top bit on odd entries.
        for (u32 i = 0; i < 1024; i++)
            mem_w16(MEM_CRAM + 2 * i, u16((i * 0x2F1u) & 0x7FFF) | u16((i & 1) << 15));
    }
    void TearDown() override {
        r_bge_alpha(0);
        r_bge_palpha_reset_for_test();
        r_bge_palpha_set_alloc_for_test(nullptr);
        memw_set_shadow_alloc(nullptr);
        mem_reset_for_test();
    }
};

// --- One character ---------------------------------------------------------------------------

TEST_F(PAlpha, ClassesOfCharacters) {
    struct row {
        const char *name;
        cell_t cell;
        int cls;     // class byte
        int pattern; // has a mask
    };
    const row rows[] = {
        {"checkerboard", checker(5, 0), 3, 1},
        {"checkerboard, other phase", checker(9, 1), 3, 1},
        {"solid", solid(7), 1, 0},
        {"empty", solid(0), 1, 0},
        {"single isolated dot", dots(3, {27}), 1, 0},
        {"two pattern dots", dots(3, {18, 27}), 3, 0},
    };
    ASSERT_EQ(frame(), 1);
    u32 addr = 0x20000;
    for (int mode = 0; mode < 2; mode++) {
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(r.name) + (mode ? " (256 colours)" : " (16 colours)"));
            put_char(addr, mode, r.cell);
            addr += 64;
        }
    }
    ASSERT_EQ(frame(), 1);
    addr = 0x20000;
    for (int mode = 0; mode < 2; mode++) {
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(r.name) + (mode ? " (256 colours)" : " (16 colours)"));
            EXPECT_EQ(r_bge_pcell_class(addr, mode), r.cls);
            const pcell_mask *m = r_bge_pcell_of(addr, mode);
            EXPECT_EQ(m != nullptr, r.pattern != 0);
            addr += 64;
        }
    }
    // Classified once each, whichever call asked first.
    EXPECT_EQ(g_bge_pa_counts.classified, 12u);
}

TEST_F(PAlpha, CheckerboardSeesEveryDotAndFillsEveryHole) {
    ASSERT_EQ(frame(), 1);
    for (int phase = 0; phase < 2; phase++) {
        const u32 addr = 0x30000 + 32 * u32(phase);
        put_char(addr, 0, checker(11, phase));
        ASSERT_EQ(frame(), 1);
        const pcell_mask *m = r_bge_pcell_of(addr, 0);
        ASSERT_NE(m, nullptr);
        for (int y = 0; y < 8; y++) {
            u8 opaque = 0;
            for (int x = 0; x < 8; x++)
                if (((x + y) & 1) == phase) opaque = u8(opaque | 1u << x);
            EXPECT_EQ(m->see[y], opaque) << "row " << y;
            EXPECT_EQ(m->holes[y], u8(~opaque)) << "row " << y;
            for (int x = 0; x < 8; x++)
                if (!((opaque >> x) & 1)) {
                    EXPECT_EQ(m->fill[8 * y + x], 11);
                }
        }
    }
}

// The classification agrees with the sprite side's cell classifier on any cell.
TEST_F(PAlpha, LookAgreesWithTheDitherCellRules) {
    Rng r(2024);
    int patterns = 0;
    for (int t = 0; t < 3000; t++) {
        u8 cell[64];
        const int kind = int(r.below(3));
        for (int i = 0; i < 64; i++) {
            const int x = i & 7, y = i >> 3;
            u8 v = 0;
            if (kind == 0) v = r.one_in(3) ? u8(r.below(256)) : 0;
            if (kind == 1) v = ((x + y) & 1) == 0 && !r.one_in(6) ? u8(1 + r.below(4)) : 0;
            if (kind == 2) v = ((x + y) & 1) == 0 ? u8(1 + r.below(2)) : r.one_in(12) ? 7 : 0;
            cell[i] = v;
        }
        pcell_mask m;
        std::memset(&m, 0xA5, sizeof m);
        int many = -1;
        u8 see[8], holes[8], fill[64];
        const int want = render_dither_cell(cell, see, holes, fill);
        ASSERT_EQ(r_bge_pcell_look(cell, &m, &many), want) << t;
        EXPECT_NE(many, -1);
        if (want) {
            patterns++;
            EXPECT_EQ(many, 1);
            EXPECT_EQ(std::memcmp(m.see, see, 8), 0) << t;
            EXPECT_EQ(std::memcmp(m.holes, holes, 8), 0) << t;
            EXPECT_EQ(std::memcmp(m.fill, fill, 64), 0) << t;
        }
    }
    EXPECT_GT(patterns, 300);
}

// --- Neighbourhoods --------------------------------------------------------------------------

// A checkerboard whose dots of column 0 are missing: its own rules see no hole in column 0,
// but with a checkerboard to its left the empty dots of column 0 lie between two pattern dots.
TEST_F(PAlpha, ContextHolesFillOnlyFromTheCentresPalette) {
    ASSERT_EQ(frame(), 1);
    cell_t centre = checker(4, 0);
    for (int y = 0; y < 8; y++) centre[size_t(8 * y)] = 0;
    const u32 CA = 0x40000, WA = 0x40020;
    put_char(CA, 0, centre);
    put_char(WA, 0, checker(9, 0));
    ASSERT_EQ(frame(), 1);
    const pcell_mask *own = r_bge_pcell_of(CA, 0);
    ASSERT_NE(own, nullptr);
    for (int y = 0; y < 8; y++) EXPECT_EQ((own->see[y] | own->holes[y]) & 1, 0) << y;
    const pcell_mask own_copy = *own;

    struct row {
        const char *name;
        int west;      // 0 absent, 1 same palette, 2 other palette
        int holes;     // column-0 holes found
        u8 fill_index; // their fill
    };
    const row rows[] = {
        {"no west neighbour", 0, 0, 0},
        {"west of the same palette", 1, 1, 9},
        {"west of another palette", 2, 1, 4},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        pctx_cell cells[9] = {};
        cells[4] = {CA, 0x30, 0, 0, 1};
        if (r.west) cells[3] = {WA, r.west == 1 ? 0x30u : 0x50u, 0, 0, 1};
        pcell_mask m;
        EXPECT_EQ(r_bge_pcell_ctx(cells, 0, &m), 1);
        for (int y = 0; y < 8; y++) {
            // The cell's own answer is kept.
            EXPECT_EQ(m.see[y] & 0xFE, own_copy.see[y] & 0xFE);
            EXPECT_EQ(m.holes[y] & 0xFE, own_copy.holes[y] & 0xFE);
            EXPECT_EQ(m.see[y] & 1, 0);
            // Column 0 of rows with odd y sits between west's dot and the centre's.
            const int want = (y & 1) && r.holes;
            EXPECT_EQ(m.holes[y] & 1, want) << y;
            if (want) {
                EXPECT_EQ(m.fill[8 * y], r.fill_index) << y;
            }
        }
    }
}

TEST_F(PAlpha, FlippedNeighboursAreLaidOutFlipped) {
    // West holds a checkerboard of the other phase, mirrored: laid out flipped it continues the
    // centre's phase, so the holes appear; unflipped its dots face the centre's dots.
    ASSERT_EQ(frame(), 1);
    cell_t centre = checker(4, 0);
    for (int y = 0; y < 8; y++) centre[size_t(8 * y)] = 0;
    cell_t west(64);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) west[size_t(8 * y + x)] = ((x + y) & 1) == 1 ? 9 : 0;
    put_char(0x40000, 0, centre);
    put_char(0x40020, 0, west);
    ASSERT_EQ(frame(), 1);
    for (int hf = 0; hf < 2; hf++) {
        pctx_cell cells[9] = {};
        cells[4] = {0x40000, 0, 0, 0, 1};
        cells[3] = {0x40020, 0, u8(hf), 0, 1};
        pcell_mask m;
        r_bge_pcell_ctx(cells, 0, &m);
        int found = 0;
        for (int y = 0; y < 8; y++) found += m.holes[y] & 1;
        // Mirrored, west's column 7 holds dots on the rows where the unflipped one has holes.
        EXPECT_EQ(found, hf ? 4 : 0) << hf;
    }
}

TEST_F(PAlpha, ContextsAreCachedAndKeyedOnContent) {
    ASSERT_EQ(frame(), 1);
    put_char(0x40000, 0, checker(4, 0));
    put_char(0x40020, 0, solid(2));
    ASSERT_EQ(frame(), 1);
    pctx_cell cells[9] = {};
    cells[4] = {0x40000, 0, 0, 0, 1};
    cells[5] = {0x40020, 0, 0, 0, 1};
    pcell_mask a, b;
    r_bge_pcell_ctx(cells, 0, &a);
    r_bge_pcell_ctx(cells, 0, &b);
    EXPECT_EQ(g_bge_pa_counts.contexts, 1u);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    // The flips, the palette relation and the mode are part of the key.
    cells[5].hflip = 1;
    r_bge_pcell_ctx(cells, 0, &b);
    cells[5].pal = 0x10;
    r_bge_pcell_ctx(cells, 0, &b);
    r_bge_pcell_ctx(cells, 1, &b);
    EXPECT_EQ(g_bge_pa_counts.contexts, 4u);
    // A byte of the neighbour rewritten: its generation changes the key at the next picture.
    cells[5] = {0x40020, 0, 0, 0, 1};
    r_bge_pcell_ctx(cells, 0, &b);
    EXPECT_EQ(g_bge_pa_counts.contexts, 4u);
    mem_w8(MEM_BGE_VRAM + 0x40021, 0x22);
    r_bge_pcell_ctx(cells, 0, &b);
    EXPECT_EQ(g_bge_pa_counts.contexts, 4u) << "nothing changes within a picture";
    ASSERT_EQ(frame(), 1);
    r_bge_pcell_ctx(cells, 0, &b);
    EXPECT_EQ(g_bge_pa_counts.contexts, 5u);
}

// --- Invalidation ----------------------------------------------------------------------------

TEST_F(PAlpha, RewrittenBytesReclassifyAtTheNextPicture) {
    ASSERT_EQ(frame(), 1);
    // Mode 0 at 0x50400; a 256-colour character starting 32 bytes before a chunk boundary.
    put_char(0x50400, 0, checker(3, 0));
    put_char(0x500E0, 1, checker(3, 0));
    put_char(0x50200, 0, checker(3, 0));
    // The picture after a change looks at it once more: a change stamped with the generation
    // of the last look may have come after it.
    ASSERT_EQ(frame(), 1);
    ASSERT_EQ(frame(), 1);
    EXPECT_EQ(r_bge_pcell_class(0x50400, 0), 3);
    EXPECT_EQ(r_bge_pcell_class(0x500E0, 1), 3);
    EXPECT_EQ(r_bge_pcell_class(0x50200, 0), 3);
    ASSERT_EQ(r_bge_pcell_of(0x50400, 0)->holes[0] & 0x80, 0x80);
    const u32 before = g_bge_pa_counts.classified;
    const u32 epoch = r_bge_palpha_class_epoch();
    ASSERT_EQ(frame(), 1);
    ASSERT_EQ(frame(), 1);
    EXPECT_EQ(r_bge_pcell_class(0x50400, 0), 3);
    EXPECT_EQ(g_bge_pa_counts.classified, before) << "unchanged pictures classify nothing";

    // One byte of each: the first character, and the second half of the 256-colour one (in
    // the next chunk).
    mem_w8(MEM_BGE_VRAM + 0x50403, 0xFF);
    mem_w8(MEM_BGE_VRAM + 0x50100, 0x77);
    ASSERT_EQ(frame(), 1);
    EXPECT_NE(r_bge_palpha_class_epoch(), epoch);
    EXPECT_EQ(r_bge_pcell_class(0x50400, 0), 3);
    EXPECT_EQ(r_bge_pcell_class(0x500E0, 1), 3);
    EXPECT_EQ(g_bge_pa_counts.classified, before + 2);
    // Dot 7 of row 0 was a hole and is now opaque.
    EXPECT_EQ(r_bge_pcell_of(0x50400, 0)->holes[0] & 0x80, 0);
    // The untouched chunk keeps its class.
    EXPECT_EQ(r_bge_pcell_class(0x50200, 0), 3);
    EXPECT_EQ(g_bge_pa_counts.classified, before + 2);
}

TEST_F(PAlpha, ChangesSettledLaterInTheSameGenerationAreSeen) {
    ASSERT_EQ(frame(), 1);
    put_char(0x50000, 0, checker(3, 0));
    ASSERT_EQ(frame(), 1);
    ASSERT_EQ(r_bge_pcell_class(0x50000, 0), 3);
    // Someone else settles BGE VRAM after the frame step but before the next picture: the
    // change is stamped with the generation of the last look.
    put_char(0x50000, 0, solid(3));
    memw_settle(MEMW_REGION_BGE_VRAM);
    ASSERT_EQ(frame(), 1);
    EXPECT_EQ(r_bge_pcell_class(0x50000, 0), 1);
}

TEST_F(PAlpha, BrokenTrackingClassifiesAfresh) {
    memw_set_shadow_alloc(no_alloc);
    ASSERT_EQ(frame(), 1);
    ASSERT_TRUE(memw_tracking_broken());
    put_char(0x50000, 0, checker(3, 0));
    ASSERT_EQ(frame(), 1);
    ASSERT_EQ(r_bge_pcell_class(0x50000, 0), 3);
    put_char(0x50000, 0, solid(3));
    ASSERT_EQ(frame(), 1);
    EXPECT_EQ(r_bge_pcell_class(0x50000, 0), 1);
    put_char(0x50000, 0, checker(3, 1));
    ASSERT_EQ(frame(), 1);
    EXPECT_NE(r_bge_pcell_of(0x50000, 0), nullptr);
}

TEST_F(PAlpha, FullMaskStoreStartsAgain) {
    ASSERT_EQ(frame(), 1);
    std::vector<u8> v(4097 * 32);
    for (u32 u = 0; u < 4097; u++) {
        for (int y = 0; y < 8; y++)
            for (int b = 0; b < 4; b++) v[32 * u + 4 * u32(y) + u32(b)] = (y & 1) ? 0x03 : 0x30;
    }
    mem_write(MEM_BGE_VRAM, v.data(), u32(v.size()));
    ASSERT_EQ(frame(), 1);
    for (u32 u = 0; u < 4096; u++) ASSERT_NE(r_bge_pcell_of(32 * u, 0), nullptr) << u;
    EXPECT_EQ(g_bge_pa_counts.store_clears, 0u);
    EXPECT_EQ(r_bge_pcell_class(0, 0), 3);
    const u32 epoch = r_bge_palpha_class_epoch();
    const pcell_mask *m = r_bge_pcell_of(32 * 4096, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(g_bge_pa_counts.store_clears, 1u);
    EXPECT_NE(r_bge_palpha_class_epoch(), epoch);
    const u32 n = g_bge_pa_counts.classified;
    EXPECT_NE(r_bge_pcell_of(0, 0), nullptr);
    EXPECT_EQ(g_bge_pa_counts.classified, n + 1) << "the first character was forgotten";
}

TEST_F(PAlpha, GenerationWrapForgetsEverything) {
    ASSERT_EQ(frame(), 1);
    put_char(0x50000, 0, checker(3, 0));
    ASSERT_EQ(frame(), 1);
    pctx_cell cells[9] = {};
    cells[4] = {0x50000, 0, 0, 0, 1};
    pcell_mask m;
    r_bge_pcell_ctx(cells, 0, &m);
    const u32 n = g_bge_pa_counts.classified, c = g_bge_pa_counts.contexts;
    g_memw_seq = 0xFFFFFFFFu;
    const u32 wraps = g_memw_wraps;
    ASSERT_EQ(frame(), 1); // the composition's bump wraps
    ASSERT_EQ(g_memw_wraps, wraps + 1);
    EXPECT_NE(r_bge_pcell_of(0x50000, 0), nullptr);
    EXPECT_EQ(g_bge_pa_counts.classified, n + 1);
    r_bge_pcell_ctx(cells, 0, &m);
    EXPECT_EQ(g_bge_pa_counts.contexts, c + 1);
}

TEST_F(PAlpha, OffOrWithoutMemoryNothingIsClassified) {
    put_char(0x50000, 0, checker(3, 0));
    r_bge_alpha(0);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(r_bge_pcell_of(0x50000, 0), nullptr) << "no caches yet";
    r_bge_alpha(1);
    r_bge_palpha_set_alloc_for_test(no_alloc);
    EXPECT_EQ(frame(), 0);
    int list[1] = {BGE_NBG0};
    EXPECT_EQ(r_bge_palpha_line(list, 1, 0, 320, 0), 0);
    r_bge_palpha_set_alloc_for_test(nullptr);
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(g_bge_pa_counts.classified, 0u);
    // Off again: the caches stay but the frame step says no.
    r_bge_alpha(0);
    EXPECT_EQ(frame(), 0);
}

// --- Line marking ----------------------------------------------------------------------------

constexpr u32 CHR = 0x20000; // character data

// One normal screen with a map of one page repeated, every name the background character.
struct map_fixture {
    int s, mode, c2x2;
    u32 plane;

    u32 cell_bytes() const { return mode ? 64u : 32u; }
    u32 char_bytes() const { return cell_bytes() * (c2x2 ? 4u : 1u); }
    // The k-th character after the background one.
    u32 char_addr(int k) const { return CHR + u32(k) * char_bytes(); }

    void setup(int screen, int colour_mode, int two) {
        s = screen;
        mode = colour_mode;
        c2x2 = two;
        plane = u32(screen) * 0x4000;
        bge_screen &b = g_rlive.screen[s];
        b = bge_screen{};
        b.on = 1;
        b.colour_mode = u8(mode);
        b.char2x2 = u8(c2x2);
        for (s32 &p : b.plane) p = s32(plane);
        b.step_x = b.step_y = 0x10000;
        g_rlive.screen_prio[s] = 3;
        g_rlive.screen_ratio[s] = 9;
        g_rlive.cram_offset[s] = 1;
        const int names = c2x2 ? 32 : 64;
        for (int y = 0; y < names; y++)
            for (int x = 0; x < names; x++) name(x, y, 0, 2, 0, 0);
    }
    // Name (x, y) of the page (in character units) shows character k.
    void name(int x, int y, int k, int pal, int hf, int vf) {
        const int names = c2x2 ? 32 : 64;
        const u32 off = plane + u32(y * names + x) * 4;
        const u32 chr = char_addr(k) / 32;
        mem_w16(MEM_BGE_VRAM + off, u16(vf << 15 | hf << 14 | pal));
        mem_w16(MEM_BGE_VRAM + off + 2, u16(chr));
    }
    // Cell q (0 top left, 1 top right, 2 bottom left, 3 bottom right) of character k.
    void cell(int k, int q, const cell_t &v) {
        put_char(char_addr(k) + u32(q) * cell_bytes(), mode, v);
    }
    void fill_char(int k, const cell_t &v) {
        for (int q = 0; q < (c2x2 ? 4 : 1); q++) cell(k, q, v);
    }
};

// The marks of one screen line against the decoded line: a removed dot is an opaque dot of the
// screen, a filled hole a transparent one showing what a removed dot of its cell beside it
// shows.
void check_marks_against_line(int s, int line, int n, int margin) {
    std::unique_ptr<bge_layer> rec(new bge_layer);
    r_bge_nbg_line(s, line, n, margin, rec.get());
    ASSERT_FALSE(g_bge_line.clear[s]);
    const bge_screen &b = g_rlive.screen[s];
    const u32 xmask = (b.plane_size & 1) ? 0x7FF : 0x3FF;
    const u32 mx0 = u32((b.scroll_x >> 16) - margin);
    auto column = [&](int x) { return ((mx0 + u32(x)) & xmask) >> 3; };
    for (int x = g_bge_line.pa_x0[s]; x <= g_bge_line.pa_x1[s]; x++) {
        const u8 t = g_bge_line.pa_t[s][x];
        ASSERT_LE(t, 2);
        if (t == 1) {
            EXPECT_NE(rec->prio[x], 0) << "dot " << x;
        }
        if (t != 2) continue;
        EXPECT_EQ(rec->prio[x], 0) << "dot " << x;
        EXPECT_EQ(g_bge_line.pa_ratio[s][x], g_rlive.screen_ratio[s]);
        for (int nx : {x - 1, x + 1}) {
            if (nx < 0 || nx >= n || g_bge_line.pa_t[s][nx] != 1 || column(nx) != column(x))
                continue;
            EXPECT_EQ(g_bge_line.pa_rgb[s][x], rec->rgb[nx]) << "dot " << x;
            EXPECT_EQ(g_bge_line.pa_prio[s][x], rec->prio[nx]) << "dot " << x;
            EXPECT_EQ(g_bge_line.pa_flags[s][x], rec->flags[nx]) << "dot " << x;
        }
    }
}

class PAlphaLines : public PAlpha {
  public:
    map_fixture m;
    int list[2] = {BGE_LAYER_SPRITE, BGE_NBG0};

    void use(int screen, int mode, int c2x2) {
        m.setup(screen, mode, c2x2);
        list[1] = screen;
    }
    // A 16-colour screen of solid cells with one checkerboard at name (5, 2): lines 16-23.
    void one_pattern(int screen) {
        use(screen, 0, 0);
        m.fill_char(0, solid(6));
        m.fill_char(1, checker(7, 0));
        m.name(5, 2, 1, 3, 0, 0);
    }
    // One picture of n dots: the frame step and the marks of lines [0, rows); returns the rows
    // marked, bit mask per row in out.
    int picture(int rows, int n, int margin, std::vector<int> *out = nullptr) {
        EXPECT_EQ(frame(), 1);
        int marked = 0;
        if (out) out->assign(size_t(rows), 0);
        for (int r = 0; r < rows; r++) {
            const int mk = r_bge_palpha_line(list, 2, r, n, margin);
            if (out) (*out)[size_t(r)] = mk;
            if (mk) marked++;
        }
        return marked;
    }
};

TEST_F(PAlphaLines, SolidScreenNeverMarks) {
    use(BGE_NBG1, 0, 0);
    m.fill_char(0, solid(6));
    EXPECT_EQ(picture(224, 320, 0), 0);
    EXPECT_EQ(g_bge_pa_counts.row_builds, 0u);
    EXPECT_EQ(g_bge_pa_counts.contexts, 0u);
    // Once the loading writes are behind (the picture after a change looks at it once more),
    // nothing is classified again.
    EXPECT_EQ(picture(224, 320, 0), 0);
    const u32 n = g_bge_pa_counts.classified;
    EXPECT_EQ(picture(224, 320, 0), 0);
    EXPECT_EQ(g_bge_pa_counts.classified, n);
}

TEST_F(PAlphaLines, PatternCellsMarkTheirOwnDots) {
    struct row {
        const char *name;
        int screen, mode, c2x2, hf, vf, quarter;
    };
    const row rows[] = {
        {"16 colours", BGE_NBG0, 0, 0, 0, 0, 0},
        {"256 colours", BGE_NBG1, 1, 0, 0, 0, 0},
        {"flipped", BGE_NBG2, 0, 0, 1, 1, 0},
        {"2x2, bottom right", BGE_NBG3, 0, 1, 0, 0, 3},
        {"2x2 flipped, bottom right", BGE_NBG0, 1, 1, 1, 1, 3},
        {"2x2 flipped, top right", BGE_NBG1, 0, 1, 1, 0, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        use(r.screen, r.mode, r.c2x2);
        m.fill_char(0, solid(6));
        // Character 1: solid but for one checkerboard cell; placed at name (5, 2).
        m.fill_char(1, solid(6));
        m.cell(1, r.quarter, checker(7, 0));
        m.name(5, 2, 1, 3, r.hf, r.vf);
        std::vector<int> marks;
        picture(224, 320, 0, &marks);
        // Where the checkerboard cell shows: 8-dot column and cell row on the screen.
        const int unit = r.c2x2 ? 16 : 8;
        const int qx = r.c2x2 ? ((r.quarter & 1) ^ r.hf) : 0;
        const int qy = r.c2x2 ? ((r.quarter >> 1) ^ r.vf) : 0;
        const int x0 = 5 * unit + 8 * qx, y0 = 2 * unit + 8 * qy;
        for (int y = 0; y < 224; y++) {
            const int want = y >= y0 && y < y0 + 8;
            EXPECT_EQ(marks[size_t(y)] != 0, want) << "line " << y;
        }
        for (int y = y0; y < y0 + 8; y++) {
            ASSERT_EQ(r_bge_palpha_line(list, 2, y, 320, 0), 1 << r.screen);
            EXPECT_EQ(g_bge_line.pa_x0[r.screen], x0);
            EXPECT_EQ(g_bge_line.pa_x1[r.screen], x0 + 7);
            for (int x = x0; x < x0 + 8; x++) EXPECT_NE(g_bge_line.pa_t[r.screen][x], 0) << x;
            for (int x = 0; x < x0; x++) ASSERT_EQ(g_bge_line.pa_t[r.screen][x], 0) << x;
            check_marks_against_line(r.screen, y, 320, 0);
        }
        TearDown();
    }
}

TEST_F(PAlphaLines, PatternInTheRowAboveMarksNothingBelowIt) {
    use(BGE_NBG0, 0, 0);
    m.fill_char(0, solid(0));
    m.fill_char(1, checker(7, 0));
    m.name(5, 2, 1, 3, 0, 0);
    std::vector<int> marks;
    picture(40, 320, 0, &marks);
    // Cell rows 1 and 3 went through the context step; only row 2 is marked.
    EXPECT_EQ(g_bge_pa_counts.row_builds, 3u);
    EXPECT_GE(g_bge_pa_counts.contexts, 3u);
    for (int y = 0; y < 40; y++) EXPECT_EQ(marks[size_t(y)] != 0, y >= 16 && y < 24) << y;
}

TEST_F(PAlphaLines, PatternOnlyInTheLastColumn) {
    use(BGE_NBG0, 0, 0);
    m.fill_char(0, solid(6));
    m.fill_char(1, checker(7, 1));
    // Scrolled 4 dots: the line's last column shows dots 0-3 of map column 40.
    g_rlive.screen[0].scroll_x = 4 << 16;
    m.name(40, 2, 1, 3, 0, 0);
    ASSERT_EQ(frame(), 1);
    for (int y = 16; y < 24; y++) {
        std::memset(g_bge_line.pa_t[0], 0xEE, BGE_LINE_DOTS);
        ASSERT_EQ(r_bge_palpha_line(list, 2, y, 320, 0), 1);
        EXPECT_GE(g_bge_line.pa_x0[0], 316);
        EXPECT_LE(g_bge_line.pa_x1[0], 319);
        for (int x = 0; x < 316; x++) ASSERT_EQ(g_bge_line.pa_t[0][x], 0) << x;
        for (int x = 316; x < 320; x++) EXPECT_NE(g_bge_line.pa_t[0][x], 0) << x;
        for (int x = 320; x < BGE_LINE_DOTS; x++)
            ASSERT_EQ(g_bge_line.pa_t[0][x], 0xEE) << "untouched";
        check_marks_against_line(0, y, 320, 0);
    }
}

TEST_F(PAlphaLines, ScrollingByOneColumnKeepsTheRowContexts) {
    use(BGE_NBG2, 0, 0);
    m.fill_char(0, solid(6));
    m.fill_char(1, checker(7, 0));
    for (int x = 0; x < 64; x += 9) m.name(x, 2, 1, 3, 0, 0);
    std::vector<int> marks;
    // Two pictures let the loading writes settle.
    picture(32, 320, 0);
    picture(32, 320, 0);
    const u32 builds = g_bge_pa_counts.row_builds;
    ASSERT_GT(builds, 0u);
    for (int k = 1; k <= 5; k++) {
        g_rlive.screen[2].scroll_x = (8 * k) << 16;
        picture(32, 320, 0, &marks);
        EXPECT_NE(marks[18], 0);
        // Four spare columns on each side: the fifth step leaves the window.
        EXPECT_EQ(g_bge_pa_counts.row_builds, builds + (k == 5 ? 3u : 0u)) << k;
    }
}

TEST_F(PAlphaLines, LineMarkedExactlyWhileTheScrollShowsThePattern) {
    // The pattern at name (63, 2) shows in map columns 63 and 127 of the 1024-dot map; every
    // scroll, wrapping over the map's edge too, marks line 18 exactly while a dot of one of
    // them lies in the line (the cell rows' answers are kept from scroll to scroll).
    use(BGE_NBG1, 0, 0);
    m.fill_char(0, solid(6));
    m.fill_char(1, checker(7, 0));
    m.name(63, 2, 1, 3, 0, 0);
    for (const int n : {320, 8, 1}) {
        for (int x = 0; x < 1024; x += 5) {
            SCOPED_TRACE(testing::Message() << "width " << n << " scroll " << x);
            g_rlive.screen[1].scroll_x = x << 16;
            ASSERT_EQ(frame(), 1);
            int want = 0;
            for (int d = 0; d < n; d++) {
                const int col = ((x + d) & 1023) >> 3;
                want |= col == 63 || col == 127;
            }
            EXPECT_EQ(r_bge_palpha_line(list, 2, 18, n, 0) != 0, want != 0);
            EXPECT_EQ(r_bge_palpha_line(list, 2, 40, n, 0), 0);
        }
    }
}

TEST_F(PAlphaLines, ZoomedNbg0IsNeverMarkedNbg3AtAnyScroll) {
    one_pattern(BGE_NBG0);
    g_rlive.screen[0].step_x = 0x8000;
    EXPECT_EQ(picture(64, 320, 0), 0);
    // Reduced only vertically: marked on the lines that show cell row 2.
    g_rlive.screen[0].step_x = 0x10000;
    g_rlive.screen[0].step_y = 0x20000;
    std::vector<int> marks;
    picture(64, 320, 0, &marks);
    for (int y = 0; y < 64; y++) EXPECT_EQ(marks[size_t(y)] != 0, y >= 8 && y < 12) << y;

    // NBG3 ignores its step fields; scrolled left and up by odd amounts, with a margin.
    SetUp();
    one_pattern(BGE_NBG3);
    bge_screen &b = g_rlive.screen[3];
    b.step_x = 0x8000;
    b.step_y = 0x30000;
    b.scroll_x = 13 << 16;
    b.scroll_y = s32(u32(-5) << 16);
    const int margin = 16;
    // Map x of picture dot i is 13 - 16 + i: column 5 starts at dot 43; cell row 2 shows on
    // lines 21-28.
    picture(64, 352, margin, &marks);
    for (int y = 0; y < 64; y++) EXPECT_EQ(marks[size_t(y)] != 0, y >= 21 && y < 29) << y;
    ASSERT_EQ(r_bge_palpha_line(list, 2, 24, 352, margin), 1 << 3);
    EXPECT_EQ(g_bge_line.pa_x0[3], 43);
    EXPECT_EQ(g_bge_line.pa_x1[3], 50);
    check_marks_against_line(3, 24, 352, margin);
}

TEST_F(PAlphaLines, ScreensThatCannotBeMarked) {
    struct row {
        const char *name;
        void (*change)(bge_screen &);
    };
    const row rows[] = {
        {"bitmap", [](bge_screen &b) { b.bitmap = 1; }},
        {"2048 colours", [](bge_screen &b) { b.colour_mode = 2; }},
        {"transparency off", [](bge_screen &b) { b.trans_off = 1; }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        one_pattern(BGE_NBG1);
        ASSERT_EQ(picture(24, 320, 0), 8);
        r.change(g_rlive.screen[1]);
        EXPECT_EQ(picture(24, 320, 0), 0);
        TearDown();
    }
}

TEST_F(PAlphaLines, RewrittenCharacterChangesTheMarksAtTheNextPicture) {
    use(BGE_NBG0, 0, 0);
    m.fill_char(0, solid(6));
    m.fill_char(1, solid(6));
    m.name(5, 2, 1, 3, 0, 0);
    EXPECT_EQ(picture(32, 320, 0), 0);
    EXPECT_EQ(picture(32, 320, 0), 0);
    m.fill_char(1, checker(7, 0));
    EXPECT_EQ(picture(32, 320, 0), 8);
    m.fill_char(1, solid(2));
    EXPECT_EQ(picture(32, 320, 0), 0);
}

TEST_F(PAlphaLines, BlindWriteTrackingStillFollowsTheCharacters) {
    memw_set_shadow_alloc(no_alloc);
    one_pattern(BGE_NBG0);
    EXPECT_EQ(picture(32, 320, 0), 8);
    ASSERT_TRUE(memw_tracking_broken());
    m.fill_char(1, solid(2));
    EXPECT_EQ(picture(32, 320, 0), 0);
    m.fill_char(1, checker(7, 1));
    EXPECT_EQ(picture(32, 320, 0), 8);
}

// A picture through the compositor with random screens: marks consistent with the decoded
// lines whatever the settings.
TEST_F(PAlphaLines, RandomMapsMarkOnlyPatternDots) {
    Rng r(77);
    for (int t = 0; t < 12; t++) {
        SCOPED_TRACE(t);
        SetUp();
        const int s = int(r.below(4));
        use(s, int(r.below(2)), int(r.below(2)));
        bge_screen &b = g_rlive.screen[s];
        b.plane_size = u8(r.below(4));
        b.scroll_x = s32(r() & 0x7FF0000);
        b.scroll_y = s32(r() & 0x7FF0000);
        g_rlive.special_prio[s] = u8(r.below(2));
        g_rlive.special_cc[s] = u8(r.below(4));
        g_rlive.cc_enable = u8(r());
        for (int k = 0; k < 6; k++) {
            m.fill_char(k, solid(u8(1 + k)));
            for (int q = 0; q < (m.c2x2 ? 4 : 1); q++)
                if (r.one_in(2)) m.cell(k, q, checker(u8(1 + r.below(15)), int(r.below(2))));
        }
        const int names = m.c2x2 ? 32 : 64;
        for (int i = 0; i < 300; i++)
            m.name(int(r.below(u32(names))), int(r.below(u32(names))), int(r.below(6)),
                   int(r.below(8)), int(r.below(2)), int(r.below(2)));
        // Planes of two or four pages show the same names on every page.
        const u32 page = m.c2x2 ? 4096 : 16384;
        for (u32 k = 1; k < 4; k++)
            mem_copy(MEM_BGE_VRAM + m.plane + k * page, MEM_BGE_VRAM + m.plane, page);
        ASSERT_EQ(frame(), 1);
        const int margin = int(r.below(2)) * 16;
        const int n = 320 + 2 * margin;
        int marked = 0;
        for (int y = 0; y < 224; y++) {
            const int mk = r_bge_palpha_line(list, 2, y, n, margin);
            if (!mk) continue;
            marked++;
            check_marks_against_line(s, y, n, margin);
        }
        EXPECT_GT(marked, 0);
        TearDown();
    }
}

// Through the compositor: the option decides whether anything is classified, and the marked
// lines are those of the pattern.
TEST_F(PAlphaLines, ComposedPicturesClassifyOnlyWithTheOptionOn) {
    one_pattern(BGE_NBG1);
    std::vector<u16> fb(size_t(SPE_FB_ROWS) * SPE_FB_PITCH);
    std::vector<u32> out(320 * 64);
    r_bge_alpha(0);
    r_bge_compose_picture(out.data(), nullptr, 320, 64, fb.data(), SPE_FB_PITCH, 0, 0);
    EXPECT_EQ(g_bge_pa_counts.classified, 0u);
    r_bge_alpha(1);
    r_bge_compose_picture(out.data(), nullptr, 320, 64, fb.data(), SPE_FB_PITCH, 0, 0);
    EXPECT_GT(g_bge_pa_counts.classified, 0u);
    EXPECT_EQ(g_bge_pa_counts.row_builds, 3u);
    // The last row composed was not a pattern row; line 20 is.
    EXPECT_EQ(r_bge_palpha_line(list, 2, 20, 320, 0), 1 << 1);
}

} // namespace
