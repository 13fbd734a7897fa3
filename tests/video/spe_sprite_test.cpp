// Tests of normal sprites: the reciprocal table, hand-computed sprites drawn through a command
// list, the dot rules of the generic path, and the fast paths against the generic path.
#include "tests/video/spe_test_util.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class SpeSprite : public ::testing::Test {
  protected:
    void SetUp() override { spe_test_reset(); }
};

TEST_F(SpeSprite, ReciprocalTableAndDivision) {
    r_spe_rcp_init();
    // Entry d is 2^32 / d rounded down. Entry 1 would need 33 bits and is held at 0xFFFFFFFF, and
    // entry 0 is 0, as there is no reciprocal.
    EXPECT_EQ(g_spe_chip.rcp[0], 0u);
    EXPECT_EQ(g_spe_chip.rcp[1], 0xFFFFFFFFu);
    EXPECT_EQ(g_spe_chip.rcp[2], 0x80000000u);
    EXPECT_EQ(g_spe_chip.rcp[3], 0x55555555u);
    EXPECT_EQ(g_spe_chip.rcp[2047], 0x00200400u);
    struct div_case {
        u32 x, d, q, r;
    };
    // These include quotients that the rounded-down table alone would miss: 7 times entry 1 has a
    // high word of 6, not 7, and 0xFFFFFFFF times entry 3 gives 0x55555554, one short. The last
    // case has 2047 * 2098176 + 1023 = 0xFFFFFFFF.
    const div_case cases[] = {
        {7, 1, 7, 0}, {0xFFFFFFFF, 3, 0x55555555, 0}, {100, 7, 14, 2},
        {0, 1, 0, 0}, {0xFFFFFFFF, 1, 0xFFFFFFFF, 0}, {0xFFFFFFFF, 2047, 2098176, 1023}};
    for (const div_case &c : cases) {
        u32 r;
        EXPECT_EQ(r_spe_rcp_div(c.x, c.d, &r), c.q) << c.x << " / " << c.d;
        EXPECT_EQ(r, c.r);
    }
    spe_rng g(3);
    for (int i = 0; i < 200000; i++) {
        const u32 d = 1 + g.below(2047);
        // Odd rounds take the full 32-bit range. Even rounds limit x to a power of two between 1
        // and 2^30, so that small numerators and zero quotients turn up often as well.
        const u32 x = (i & 1) ? g.next() : g.below(1u << (i % 32));
        u32 r;
        ASSERT_EQ(r_spe_rcp_div(x, d, &r), x / d) << x << " / " << d;
        ASSERT_EQ(r, x % d);
    }
}

// One sprite drawn through a command list. `before` fills the framebuffer row first; `want`
// are the dots expected from column x0 of row y on.
struct fixture {
    const char *name;
    std::function<void()> texture; // writes the texture (and tables) into VRAM
    // The sprite command itself; it is placed after before_cmds in the list.
    spe_cmd cmd;
    std::vector<spe_cmd> before_cmds; // clips and origins ahead of the sprite
    std::vector<u16> before;          // framebuffer row contents from x0 (rest 0x0F0F)
    int x0, y;
    std::vector<u16> want;
    // Expected growth of the work counter over the whole command list.
    u32 work;
    // Comes last with a default, so that just the case for the 8-bit framebuffer has to give it.
    // The cases are filled in by position, so the order of the fields must not change.
    int fb8 = 0;
};

void r_spe_tex_bytes(u32 off, std::initializer_list<u8> b) {
    for (u8 v : b) spe_vram_w8(off++, v);
}
void tex_words(u32 off, std::initializer_list<u16> w) {
    for (u16 v : w) {
        spe_vram_w16(off, v);
        off += 2;
    }
}

spe_cmd sys_clip(u16 x2, u16 y2) {
    spe_cmd c = spe_make(9);
    c.xc = x2, c.yc = y2;
    return c;
}

// Both corners are inclusive. Negative coordinates are passed as 16-bit two's complement, such as
// 0xFFF0 for -16.
spe_cmd user_clip(u16 x1, u16 y1, u16 x2, u16 y2) {
    spe_cmd c = spe_make(8);
    c.xa = x1, c.ya = y1, c.xc = x2, c.yc = y2;
    return c;
}

TEST_F(SpeSprite, HandComputedSprites) {
    // Background value of the framebuffer. In an expected row it means that the dot must not have
    // been written.
    const u16 F = 0x0F0F;
    const u16 UC = SPE_PMOD_USER_CLIP;
    const fixture cases[] = {
        {"4-bit bank: second end code ends the row",
         [] {
             // Texels run 1, 2, F, 3, F, 4. The first F is skipped and counted, the second ends
             // the row, so 4 is not drawn. Texel 1 replaces the low four bits of 0x1235, giving
             // 0x1231. The work is the full width of 16 even though the row ends early.
             r_spe_tex_bytes(0x1000, {0x12, 0xF3, 0xF4, 0x56, 0x78, 0x9A, 0xBC, 0xDE});
         },
         spe_sprite(0x0000, 0x1235, 0x1000, 16, 1, 10, 5),
         {},
         {},
         10,
         5,
         {0x1231, 0x1232, F, 0x1233, F, F, F},
         16},
        {"64 colours: 0x40 is a colour, 0x00 transparent, 0xFF end",
         [] {
             // Transparency and end codes look at the whole byte, while the colour uses its low
             // six bits: 0x40 is not transparent, yet adds 0 to the bank 0x8A40, and 0x81 gives
             // 0x8A41. The second 0xFF ends the row before 0x33.
             r_spe_tex_bytes(0x1000, {0x40, 0x00, 0x7F, 0x81, 0xFF, 0x12, 0xFF, 0x33});
         },
         spe_sprite(0x0010, 0x8A55, 0x1000, 8, 1, 0, 0),
         {},
         {},
         0,
         0,
         {0x8A40, F, 0x8A7F, 0x8A41, F, 0x8A52, F, F},
         8},
        {"128 colours with bank",
         [] {
             // Seven bits come from the texel and the rest from colr: 0x1234 without its low seven
             // bits is 0x1200, and 0xFE adds 0x7E to make 0x127E.
             r_spe_tex_bytes(0x1000, {0x80, 0xFE, 0x01, 0x7F, 0x00, 0x00, 0x00, 0x00});
         },
         spe_sprite(0x0018, 0x1234, 0x1000, 8, 1, 0, 0),
         {},
         {},
         0,
         0,
         {0x1200, 0x127E, 0x1201, 0x127F, F},
         8},
        {"256 colours",
         [] {
             r_spe_tex_bytes(0x1000, {0x80, 0xFE, 0x01, 0x7F, 0x00, 0x00, 0x00, 0xFF});
         },
         spe_sprite(0x0020, 0xA9CD, 0x1000, 8, 1, 0, 0),
         {},
         {},
         0,
         0,
         {0xA980, 0xA9FE, 0xA901, 0xA97F, F, F, F, F},
         8},
        {"lookup table aligned to 32 bytes",
         [] {
             // Table entries are 2 bytes each, so texel 1 reads 0x822 and gives 0x8001. Entry 0
             // holds 0x1111 to show up if a transparent texel were looked up and drawn.
             r_spe_tex_bytes(0x1000, {0x01, 0x23, 0xF0, 0x00});
             tex_words(0x820, {0x1111, 0x8001, 0x8002, 0x8003});
         },
         // colr 0x107 addresses 0x838, rounded down to 0x820; texel 0 stays transparent
         spe_sprite(0x0008, 0x0107, 0x1000, 8, 1, 0, 0),
         {},
         {},
         0,
         0,
         {F, 0x8001, 0x8002, 0x8003, F, F, F, F},
         8},
        {"transparent dots off and end codes off",
         [] {
             // Texels 0 and F become ordinary colours, 0x0010 and 0x001F, and the two F texels in
             // a row no longer end it.
             r_spe_tex_bytes(0x1000, {0x0F, 0xF0, 0x00, 0x00});
         },
         spe_sprite(0x00C0, 0x0010, 0x1000, 8, 1, 0, 0),
         {},
         {},
         0,
         0,
         {0x0010, 0x001F, 0x001F, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010},
         8},
        {"half-luminance RGB",
         [] {
             // Each five-bit field is halved and rounded down, with bit 15 kept: 0xFFFF becomes
             // 0xBDEF as 31 goes to 15, and 0x8001 becomes 0x8000. 0x1234 has bit 15 clear and
             // passes unchanged. The second 0x7FFF ends the row before the last texel.
             tex_words(0x1000, {0xFFFF, 0x801F, 0x1234, 0x0000, 0x7FFF, 0x8001, 0x7FFF, 0xFFFF});
         },
         spe_sprite(0x002A, 0, 0x1000, 8, 1, 0, 0),
         {},
         {},
         0,
         0,
         {0xBDEF, 0x800F, 0x1234, F, F, 0x8000, F, F},
         8},
        {"half-luminance RGB with end codes off",
         [] {
             // 0x7FFF is now drawn, unhalved because its bit 15 is clear, while 0x0000 stays
             // transparent.
             tex_words(0x1000, {0x7FFF, 0x0000, 0, 0, 0, 0, 0, 0});
         },
         spe_sprite(0x00AA, 0, 0x1000, 8, 1, 0, 0),
         {},
         {},
         0,
         0,
         {0x7FFF, F},
         8},
        {"horizontal flip reads from the row's right end",
         [] {
             // The lone end code is met as the second texel from the right. It leaves a gap at dot
             // 1 and the row goes on.
             tex_words(0x1000, {0x8001, 0x8002, 0x8003, 0x8004, 0x8005, 0x8006, 0x7FFF, 0x8008});
         },
         spe_sprite(0x0028, 0, 0x1000, 8, 1, 0, 0, SPE_CTRL_HFLIP),
         {},
         {},
         0,
         0,
         {0x8008, F, 0x8006, 0x8005, 0x8004, 0x8003, 0x8002, 0x8001},
         8},
        {"vertical flip with a top clip shows the flipped row",
         [] {
             for (int r = 0; r < 4; r++)
                 for (int c = 0; c < 8; c++)
                     spe_vram_w16(0x1000 + 16 * r + 2 * c, 0x8000 | (r << 4) | c);
         },
         spe_sprite(0x04E8, 0, 0x1000, 8, 4, 0, 8, SPE_CTRL_VFLIP),
         {user_clip(0, 9, 100, 9)},
         {},
         0,
         9,
         {0x8020, 0x8021, 0x8022, 0x8023, 0x8024, 0x8025, 0x8026, 0x8027},
         8},
        {"end codes left of the clip still count",
         [] {
             // The sprite starts at dot 2 and the clip at dot 6. Texel 0 is an end code left of
             // the clip; if it were not counted, the F at texel 5 would be the first one and the
             // row would go on past it.
             r_spe_tex_bytes(0x1000, {0xF1, 0x23, 0x4F, 0x56, 0x78, 0x9A, 0xBC, 0xDE});
         },
         spe_sprite(UC, 0x0000, 0x1000, 16, 1, 2, 0),
         {user_clip(6, 0, 100, 0)},
         {},
         2,
         0,
         {F, F, F, F, 0x0004, F, F, F},
         16},
        {"the same row with end codes off starts at the clip",
         [] {
             // Without end codes nothing left of the clip has to be read, so the work drops by the
             // 4 hidden dots, from 16 to 12.
             r_spe_tex_bytes(0x1000, {0xF1, 0x23, 0x4F, 0x56, 0x78, 0x9A, 0xBC, 0xDE});
         },
         spe_sprite(UC | SPE_PMOD_END_OFF, 0x0000, 0x1000, 16, 1, 2, 0),
         {user_clip(6, 0, 100, 0)},
         {},
         2,
         0,
         {F, F, F, F, 0x0004, 0x000F, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A},
         12},
        {"two end codes left of the clip: nothing in the row",
         [] {
             // Both end codes sit at dots 2 and 3, ahead of the clip at dot 10, so the row is over
             // before its first visible dot, yet it still counts 16.
             r_spe_tex_bytes(0x1000, {0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE});
         },
         spe_sprite(UC, 0x0000, 0x1000, 16, 1, 2, 0),
         {user_clip(10, 0, 100, 0)},
         {},
         2,
         0,
         {F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F},
         16},
        {"mesh takes framebuffer parity",
         [] {
             // Dots where x + y is even are drawn. The sprite starts at x = 3, y = 4, an odd sum,
             // so its first texel is skipped; the next case moves it one dot right and the other
             // texels show.
             tex_words(0x1000, {0x8001, 0x8002, 0x8003, 0x8004, 0x8005, 0x8006, 0x8007, 0x8008});
         },
         spe_sprite(0x01E8, 0, 0x1000, 8, 1, 3, 4),
         {},
         {},
         3,
         4,
         {F, 0x8002, F, 0x8004, F, 0x8006, F, 0x8008},
         8},
        {"mesh on an even position shows the other half",
         [] {
             tex_words(0x1000, {0x8001, 0x8002, 0x8003, 0x8004, 0x8005, 0x8006, 0x8007, 0x8008});
         },
         spe_sprite(0x01E8, 0, 0x1000, 8, 1, 4, 4),
         {},
         {},
         4,
         4,
         {0x8001, F, 0x8003, F, 0x8005, F, 0x8007, F},
         8},
        // The row's second half is read from offset 0: the command itself.
        {"RGB texture row wraps at the end of VRAM",
         [] {
             // This relies on the sprite being the first command in the list, so that offset 0
             // holds its own words; the third, 0x00E8, is its draw mode. That mode also turns
             // transparency off, which is why the zero words are drawn.
             tex_words(0x7FFF8, {0x8001, 0x8002, 0x8003, 0x8004});
         },
         spe_sprite(0x00E8, 0, 0x7FFF8, 8, 1, 0, 9),
         {},
         {},
         0,
         9,
         {0x8001, 0x8002, 0x8003, 0x8004, 0x0000, 0x0000, 0x00E8, 0x0000},
         8},
        {"half-transparency over RGB and over palette dots",
         [] {
             // Blending needs bit 15 in both colours: 0xFFFF over 0x8000 averages 31 and 0 to 15
             // and gives 0xBDEF, but over 0x0123 it simply replaces the dot. The source 0x0005 has
             // bit 15 clear and replaces the dot under it too.
             tex_words(0x1000, {0xFFFF, 0xFFFF, 0x801F, 0x0005, 0, 0, 0, 0});
         },
         spe_sprite(0x002B, 0, 0x1000, 8, 1, 0, 0),
         {},
         {0x8000, 0x0123, 0xFC00, 0x8000},
         0,
         0,
         {0xBDEF, 0xFFFF, 0xBC0F, 0x0005, F},
         8},
        {"shadow darkens RGB dots only",
         [] {
             // The texel's colour is not used, just whether it is transparent. 0x8842 has 2 in
             // each field and halves to 0x8421; 0x0123 has bit 15 clear and stays, and the
             // transparent last texel leaves 0xFFFF alone.
             tex_words(0x1000, {0x0001, 0x0001, 0x0001, 0x0000, 0, 0, 0, 0});
         },
         spe_sprite(0x0029, 0, 0x1000, 8, 1, 0, 0),
         {},
         {0xFFFF, 0x0123, 0x8842, 0xFFFF},
         0,
         0,
         {0xBDEF, 0x0123, 0x8421, 0xFFFF},
         8},
        {"half-luminance of a bank without bit 15 is the colour itself",
         [] {
             r_spe_tex_bytes(0x1000, {0x12, 0x30, 0, 0});
         },
         spe_sprite(0x0002, 0x7FF0, 0x1000, 8, 1, 0, 0),
         {},
         {},
         0,
         0,
         {0x7FF1, 0x7FF2, 0x7FF3},
         8},
        {"half-luminance of a 4-bit sprite with bit 15",
         [] { r_spe_tex_bytes(0x1000, {0x12, 0x00, 0, 0}); },
         spe_sprite(0x0002, 0xFFF0, 0x1000, 8, 1, 0, 0),
         {},
         {},
         0,
         0,
         {0xBDE8, 0xBDE9},
         8},
        {"MSB-on only sets bit 15",
         [] { r_spe_tex_bytes(0x1000, {0x10, 0x11, 0, 0}); },
         spe_sprite(0x8000, 0x0000, 0x1000, 8, 1, 0, 0),
         {},
         {0x0123, 0x0456, 0x0789, 0x7001},
         0,
         0,
         {0x8123, 0x0456, 0x8789, 0xF001, F},
         8},
        {"8-bit framebuffer keeps the low byte",
         [] { tex_words(0x1000, {0x8123, 0x7F45, 0, 0, 0, 0, 0, 0}); },
         spe_sprite(0x002B, 0, 0x1000, 8, 1, 600, 0),
         {sys_clip(700, 223)},
         {},
         600,
         0,
         {0x0023, 0x0045, F},
         8,
         1},
        {"clip outside leaves the user rectangle alone",
         [] { tex_words(0x1000, {0x8001, 0x8002, 0x8003, 0x8004, 0x8005, 0x8006, 0x8007, 0x8008}); },
         spe_sprite(UC | SPE_PMOD_CLIP_OUTSIDE | 0x00E8, 0, 0x1000, 8, 1, 0, 0),
         {user_clip(2, 0, 4, 0)},
         {},
         0,
         0,
         {0x8001, 0x8002, F, F, F, 0x8006, 0x8007, 0x8008},
         8},
    };
    for (const fixture &fx : cases) {
        SCOPED_TRACE(fx.name);
        // Reset for each case, since clips, fb8 and VRAM of the one before would otherwise leak
        // in. fb8 is therefore set after it.
        spe_test_reset();
        g_rspe.fb8 = static_cast<u8>(fx.fb8);
        fx.texture();
        u32 off = 0;
        // Commands are 32 bytes apart from offset 0. The clips have to come before the sprite that
        // they are to limit, and the end command closes the list. The textures lie at 0x1000 and
        // above, clear of the commands.
        for (const spe_cmd &c : fx.before_cmds) {
            spe_put_cmd(off, c);
            off += 32;
        }
        spe_put_cmd(off, fx.cmd);
        spe_put_end(off + 32);
        guarded_fb g(F);
        // Must come before drawing: the blending, shadow and MSB-on cases read what is already in
        // the framebuffer.
        for (size_t i = 0; i < fx.before.size(); i++) g.at(fx.x0 + int(i), fx.y) = fx.before[i];
        const u32 w0 = g_spe_chip.work;
        r_spe_draw(g.fb());
        EXPECT_EQ(g_spe_chip.work - w0, fx.work);
        for (size_t i = 0; i < fx.want.size(); i++)
            EXPECT_EQ(g.at(fx.x0 + int(i), fx.y), fx.want[i]) << "dot " << i;
        EXPECT_TRUE(g.guard_intact());
    }
}

TEST_F(SpeSprite, EmptyHorizontalClipStillCountsRows) {
    // A user clip wholly left of dot 0 gives clip_x1 > clip_x2.
    spe_cmd wd = user_clip(0xFFF0, 0, 0xFFF8, 100);
    wd.grda = 0x5744;
    spe_put_cmd(0, wd);
    spe_put_cmd(32,
                spe_sprite(SPE_PMOD_USER_CLIP | SPE_PMOD_END_OFF | 0x28, 0, 0x1000, 16, 3, -10, 0));
    spe_put_end(64);
    guarded_fb g(0x0F0F);
    const u32 w0 = g_spe_chip.work;
    r_spe_draw(g.fb());
    // e = min(16, -8 + 10 + 1) = 3, v = 10: each row adds 3 - 10.
    EXPECT_EQ(static_cast<s32>(g_spe_chip.work - w0), 3 * (3 - 10));
    EXPECT_EQ(g.at(0, 0), 0x0F0F);
}

// The framebuffer area a differential case may touch is reset from the pattern buffer.
struct diff_env {
    guarded_fb a, b;
    std::vector<u16> pattern;
    // One random pattern is made once and copied into both framebuffers, so blends and untouched
    // dots start out the same on either side and a stray write is likely to show.
    diff_env() : a(0), b(0), pattern(guarded_fb::DOTS) {
        spe_rng r(1234);
        for (u16 &p : pattern) p = static_cast<u16>(r.next());
        reset();
    }
    void reset() {
        std::memcpy(a.fb(), pattern.data(), guarded_fb::DOTS * 2);
        std::memcpy(b.fb(), pattern.data(), guarded_fb::DOTS * 2);
    }
};

// Random VRAM with many transparent texels and end codes, in every colour mode.
void fill_vram(spe_rng &r) {
    std::vector<u8> v(SPE_VRAM_SIZE);
    // Percentages drawn anew at each fill. With zeros = 20 and ends = 15, k below 20 gives 0, then
    // 5 values each give 0x7FFF, 0xFFFF and the nibble mix, and the remaining 65 keep a random
    // word.
    const u32 zeros = r.below(40), ends = r.below(30);
    for (u32 i = 0; i < SPE_VRAM_SIZE; i += 2) {
        u16 w = static_cast<u16>(r.next());
        const u32 k = r.below(100);
        if (k < zeros)
            w = 0;
        else if (k < zeros + ends / 3)
            w = 0x7FFF;
        else if (k < zeros + 2 * ends / 3)
            w = 0xFFFF;
        else if (k < zeros + ends)
            w = static_cast<u16>((w & 0xF0F0) | 0x0F0F);
        be16_store(&v[i], w);
    }
    mem_write(MEM_SPE_VRAM, v.data(), SPE_VRAM_SIZE);
}

TEST_F(SpeSprite, FastPathsMatchGenericPath) {
    spe_rng r(42);
    diff_env env;
    const int rounds = 3000 * spe_corpus_scale();
    int drawn = 0;
    for (int round = 0; round < rounds; round++) {
        // Round 0 fills VRAM before the first draw; later fills come once in 100 rounds because
        // they rewrite the whole memory.
        if (round % 100 == 0) fill_vram(r);
        SCOPED_TRACE(round);
        spe_tex t;
        const bool hl = r.chance(25);
        t.mode = hl ? 5 : static_cast<s32>(r.below(6));
        t.width = 8 * (r.chance(20) ? r.range(1, 63) : r.range(1, 8));
        t.height = r.chance(20) ? r.range(1, 255) : r.range(1, 24);
        // One texture in ten starts within the last 512 bytes of VRAM, so that rows often run past
        // its end.
        t.addr =
            static_cast<s32>(r.chance(10) ? 0x80000 - 8 * r.range(1, 64) : 8 * r.below(0x10000));
        t.colr = static_cast<s32>(r.next() & 0xFFFF);
        // The same rounding to 32 bytes as in the lookup table case above: 0x107 gives 0x820.
        t.lut = (t.colr * 8) & 0x7FFE0;
        t.trans_off = r.chance(40);
        t.end_off = r.chance(40);
        t.vr = r_spe_live_vram();

        spe_draw ctx;
        std::memset(&ctx, 0, sizeof ctx);
        ctx.clip_x1 = r.chance(70) ? r.range(0, 300) : 0;
        ctx.clip_y1 = r.chance(70) ? r.range(0, 300) : 0;
        // One clip in ten has its right side left of its left side, the inverted case of
        // EmptyHorizontalClipStillCountsRows. The right side is then held at 0 or above.
        ctx.clip_x2 = r.chance(10) ? ctx.clip_x1 - r.range(1, 20) : r.range(ctx.clip_x1, 1023);
        ctx.clip_y2 = r.range(ctx.clip_y1, 511);
        if (ctx.clip_x2 < 0) ctx.clip_x2 = 0;
        ctx.mesh = r.chance(30);
        // Half-luminance goes with mode 5 here, matching the fast path chosen below; the other
        // rounds have no colour calculation.
        ctx.color_calc = hl ? 2 : 0;
        // Positions on every side of the clip rectangle, often across its edges.
        const s32 x = r.chance(50) ? ctx.clip_x1 - r.range(0, t.width) : r.range(-600, 1100);
        const s32 y = r.chance(50) ? ctx.clip_y2 - r.range(0, t.height) : r.range(-300, 600);
        const int hflip = r.chance(50), vflip = r.chance(50);

        env.reset();
        ctx.fb = env.a.fb();
        const u32 w0 = g_spe_chip.work;
        if (hl)
            r_spe_draw_normal_hl5(&ctx, x, y, &t, hflip, vflip);
        else
            r_spe_draw_normal_simple(&ctx, x, y, &t, hflip, vflip);
        const u32 fast_work = g_spe_chip.work - w0;
        ctx.fb = env.b.fb();
        // The generic path is the reference. It gets the same context apart from fb, so its dots
        // and its work must match those of the fast path.
        r_spe_draw_normal_generic(&ctx, x, y, &t, hflip, vflip);
        // w0 was taken before both draws, so the fast path's share is taken off as well.
        const u32 generic_work = g_spe_chip.work - w0 - fast_work;
        ASSERT_EQ(fast_work, generic_work)
            << "mode " << t.mode << " " << t.width << "x" << t.height << " at " << x << "," << y;
        ASSERT_TRUE(env.a.same_dots(env.b))
            << "mode " << t.mode << " " << t.width << "x" << t.height << " at " << x << "," << y
            << " mesh " << ctx.mesh << " trans_off " << t.trans_off << " end_off " << t.end_off
            << " flips " << hflip << vflip;
        // Counts the rounds that changed at least one dot. Two paths that both draw nothing would
        // agree trivially, so the check at the end asks for more than a quarter of the rounds to
        // draw.
        drawn += std::memcmp(env.a.fb(), env.pattern.data(), guarded_fb::DOTS * 2) != 0;
        ASSERT_TRUE(env.a.guard_intact());
    }
    EXPECT_GT(drawn, rounds / 4); // the corpus draws, not only rejects
}

} // namespace
