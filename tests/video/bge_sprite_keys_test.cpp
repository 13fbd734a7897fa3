// The sprite layer's rows and the per-dot order keys in every instruction-set form (32-byte,
// 16-byte, baseline) against references from the rules: the keys of the layers merged dot by
// dot, the dots hidden above a key, the sprite layer's own keys, and the direct-colour sprite
// dots; the rest of a sprite row against its per-dot decoding.
#include "host/mem.h"
#include "video/bge_local.h"
#include "video/spe.h"

#include "tests/support/corpus_scale.h"
#include "tests/video/bge_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The writers' forms: 0 the 32-byte one (where the processor has it), 1 the 16-byte one, 2 the
// baseline instruction set. Restores the default even when an assertion leaves a test early.
struct SimdForm {
    explicit SimdForm(int form) {
        g_bge_tune.wide_simd = form == 0;
        g_bge_tune.baseline_simd = form == 2;
    }
    ~SimdForm() {
        g_bge_tune.wide_simd = 1;
        g_bge_tune.baseline_simd = 0;
    }
};
constexpr int FORMS = 3;

class SpriteKeys : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        r_bge_load_cram_reset_for_test();
        g_rlive = bge_live{};
        g_rspe = spe_display{};
        std::memset(g_bge_line.key_top, 0, sizeof g_bge_line.key_top);
        std::memset(g_bge_line.key_sec, 0, sizeof g_bge_line.key_sec);
    }
    void TearDown() override {
        std::memset(g_bge_line.key_top, 0, sizeof g_bge_line.key_top);
        std::memset(g_bge_line.key_sec, 0, sizeof g_bge_line.key_sec);
    }
};

// The stretches merged: short ones inside the first 32 dots, ones shorter than 32 ending past
// them, unaligned starts and ends, the whole line, empty and clamped ones.
struct stretch {
    int first, end;
};
constexpr stretch STRETCHES[] = {{0, 704}, {0, 428}, {3, 428},   {0, 5},   {7, 31},    {0, 32},
                                 {1, 33},  {20, 40}, {31, 63},   {32, 64}, {33, 96},   {100, 101},
                                 {0, 700}, {5, 704}, {690, 704}, {-9, 50}, {600, 900}, {50, 50}};

// Layers merged over stretches: after each, both keys of every dot are the largest and the
// second largest key (priority << 3 | code, 0 for a transparent dot) of the layers merged there.
TEST_F(SpriteKeys, MergedKeysAreTheTopTwoOfTheLayers) {
    Rng r(4242);
    const int cases = 40 * test_corpus_scale();
    for (int c = 0; c < cases; c++) {
        for (int form = 0; form < FORMS; form++) {
            SCOPED_TRACE("case " + std::to_string(c) + " form " + std::to_string(form));
            SimdForm simd(form);
            std::memset(g_bge_line.key_top, 0, sizeof g_bge_line.key_top);
            std::memset(g_bge_line.key_sec, 0, sizeof g_bge_line.key_sec);
            std::vector<std::vector<int>> keys(BGE_LINE_DOTS);
            Rng lr(u32(c) * 77 + 1); // the same layers in every form
            const int layers = int(1 + lr.below(7));
            for (int i = 0; i < layers; i++) {
                std::vector<u8> prio(BGE_LINE_DOTS);
                // Bits above the priority's three are not part of it.
                for (u8 &p : prio) p = u8(lr.one_in(3) ? 0 : lr.below(256));
                const stretch s = lr.one_in(3) ? STRETCHES[lr.below(std::size(STRETCHES))]
                                               : stretch{0, BGE_LINE_DOTS};
                const int code = 7 - i;
                r_bge_merge_keys(prio.data(), code, s.first, s.end);
                for (int x = std::max(s.first, 0); x < std::min(s.end, BGE_LINE_DOTS); x++)
                    if (prio[size_t(x)] & 7)
                        keys[size_t(x)].push_back((prio[size_t(x)] & 7) << 3 | code);
            }
            for (int x = 0; x < BGE_LINE_DOTS; x++) {
                std::vector<int> &k = keys[size_t(x)];
                std::sort(k.rbegin(), k.rend());
                ASSERT_EQ(g_bge_line.key_top[x], k.size() > 0 ? k[0] : 0) << "dot " << x;
                ASSERT_EQ(g_bge_line.key_sec[x], k.size() > 1 ? k[1] : 0) << "dot " << x;
            }
        }
    }
}

// The dots whose second key, or the sprite layer's own key, lies above a key: the bits, their
// count and their runs (counted across word boundaries) by the rule, for lengths about every
// 32-dot step, keys out of range, with and without the sprite keys and bits given already.
TEST_F(SpriteKeys, DotsAboveAKeyByTheRule) {
    Rng r(9393);
    static const int lengths[] = {0,  5,  31,  32,  33,  63,  64,  65,
                                  95, 96, 127, 300, 428, 703, 704, 800};
    static const int keys[] = {-1, 0, 8, 20, 39, 62, 63, 127, 128, 300};
    const int rounds = 6 * test_corpus_scale();
    for (int round = 0; round < rounds; round++) {
        // Keys in runs, so that whole words are hidden too.
        u8 v = 0;
        for (int x = 0; x < BGE_LINE_DOTS; x++) {
            if (r.one_in(round % 2 ? 6 : 60)) v = u8(r.one_in(3) ? 0 : r.below(64));
            g_bge_line.key_sec[x] = v;
        }
        u8 plain[BGE_LINE_DOTS];
        for (u8 &p : plain) p = u8(r.one_in(2) ? 0 : r.below(64));
        u64 also[BGE_LINE_DOTS / 64];
        for (u64 &w : also)
            w = r.one_in(3) ? ~u64(0) : (u64(r()) << 32 | r()) & (u64(r()) << 32 | r());
        for (int n : lengths) {
            const int nn = std::clamp(n, 0, BGE_LINE_DOTS);
            u64 also_n[BGE_LINE_DOTS / 64] = {};
            for (int x = 0; x < nn; x++)
                if ((also[x >> 6] >> (x & 63)) & 1) also_n[x >> 6] |= u64(1) << (x & 63);
            for (int key : keys) {
                for (int given = 0; given < 4; given++) {
                    const u8 *pl = given & 1 ? plain : nullptr;
                    const u64 *al = given & 2 ? also_n : nullptr;
                    // A key below 0 counts as the back screen's, 0.
                    const int k0 = std::max(key, 0);
                    bool want[BGE_LINE_DOTS] = {};
                    int count = 0, runs = 0;
                    for (int x = 0; x < nn; x++) {
                        want[x] = key <= 255 && (g_bge_line.key_sec[x] > k0 || (pl && pl[x] > k0) ||
                                                 (al && ((al[x >> 6] >> (x & 63)) & 1)));
                        count += want[x];
                        runs += want[x] && (x == 0 || !want[x - 1]);
                    }
                    for (int form = 0; form < FORMS; form++) {
                        SimdForm simd(form);
                        u64 bits[BGE_LINE_DOTS / 64];
                        std::memset(bits, 0x5A, sizeof bits);
                        int got_runs = -1;
                        const int got = r_bge_keys_above(key, n, bits, &got_runs, pl, al);
                        const std::string at =
                            "n " + std::to_string(n) + " key " + std::to_string(key) + " given " +
                            std::to_string(given) + " form " + std::to_string(form);
                        // Out of range, nothing is counted (the bits are cleared).
                        ASSERT_EQ(got, key > 255 ? 0 : count) << at;
                        ASSERT_EQ(got_runs, key > 255 ? 0 : runs) << at;
                        for (int x = 0; x < BGE_LINE_DOTS; x++)
                            ASSERT_EQ(((bits[x >> 6] >> (x & 63)) & 1) != 0, want[x])
                                << at << " dot " << x;
                    }
                }
            }
        }
    }
}

// The sprite layer's own keys: priority << 3 | 7 where a dot is opaque without colour
// calculation or shadow, else 0, and the largest of them; nothing written from n on.
TEST_F(SpriteKeys, SpritePlainKeysByTheRule) {
    Rng r(1717);
    std::unique_ptr<bge_layer> sp(new bge_layer{});
    static const int lengths[] = {0, 1, 31, 32, 33, 64, 100, 428, 703, 704, 900};
    for (int round = 0; round < 8 * test_corpus_scale(); round++) {
        for (int x = 0; x < BGE_LINE_DOTS; x++) {
            sp->prio[x] = u8(r.one_in(4) ? 0 : r.one_in(8) ? r.below(256) : r.below(8));
            sp->flags[x] = u8(r.one_in(5) ? r.below(8) : r.below(2) * 4);
        }
        // A high key at the very end only, or none at all.
        if (round % 3 == 0) {
            for (int x = 0; x < BGE_LINE_DOTS; x++) sp->prio[x] &= 3;
            sp->prio[BGE_LINE_DOTS - 1] = 7, sp->flags[BGE_LINE_DOTS - 1] = 0;
        }
        if (round % 3 == 1)
            for (int x = 0; x < BGE_LINE_DOTS; x++) sp->flags[x] |= 1;
        for (int n : lengths) {
            const int nn = std::clamp(n, 0, BGE_LINE_DOTS);
            int top = 0;
            u8 want[BGE_LINE_DOTS];
            for (int x = 0; x < nn; x++) {
                const int q = sp->prio[x] & 7;
                want[x] = u8(q && !(sp->flags[x] & 3) ? q << 3 | 7 : 0);
                top = std::max(top, int(want[x]));
            }
            for (int form = 0; form < FORMS; form++) {
                SimdForm simd(form);
                u8 out[BGE_LINE_DOTS];
                std::memset(out, 0xA5, sizeof out);
                const std::string at = "n " + std::to_string(n) + " form " + std::to_string(form);
                ASSERT_EQ(r_bge_sprite_plain_keys(sp.get(), n, out), top) << at;
                for (int x = 0; x < BGE_LINE_DOTS; x++)
                    ASSERT_EQ(out[x], x < nn ? want[x] : 0xA5) << at << " dot " << x;
            }
        }
    }
}

// Sprite rows mostly of direct-colour dots (long runs, some with empty dots among them, some
// broken by a palette dot or by 16 empty dots) and of palette dots, for every sprite type with
// and without direct colour, the top-bit colour condition and the window, decoded over lines
// whose ends fall at every place of an eight-dot group (the line's width, the sprite layer's
// offset and the framebuffer's drawn columns): each form gives the per-dot decoding, and a
// direct-colour dot is as the rule makes it.
TEST_F(SpriteKeys, SpriteRowsInEveryFormEqualThePerDotDecoding) {
    struct {
        u8 rgb, window, cc_cond;
    } looks[] = {{1, 0, 2}, {1, 0, 3}, {1, 1, 0}, {0, 0, 2}, {0, 1, 3}};
    Rng r(2468);
    random_bge_memory(r, 4);
    std::vector<u16> fb(size_t(SPE_FB_PITCH) * 2);
    std::vector<s16> first(512, 0), last(512, 0);
    const int rows = 12 * test_corpus_scale();
    u32 direct_checked = 0;
    for (int type = 0; type < 16; type++) {
        for (const auto &look : looks) {
            bge_live &l = g_rlive;
            l.sprite_type = u8(type);
            l.sprite_rgb = look.rgb;
            l.sprite_window = look.window;
            l.sprite_cc_cond = look.cc_cond;
            l.sprite_cc_num = u8(r.below(8));
            l.cc_enable = r.one_in(3) ? 0 : 0x40;
            l.cram_offset[5] = u8(r.below(8));
            l.cram_mode = u8(r.below(3));
            r_bge_load_cram(l.cram_mode);
            for (int i = 0; i < 8; i++)
                l.sprite_prio[i] = u8(r.below(8)), l.sprite_ratio[i] = u8(r.below(32));
            for (int row = 0; row < rows; row++) {
                // Runs: 0 empty, 1 direct colour, 2 direct colour or empty, 3 palette, 4 any,
                // 5 direct colour with a palette or empty dot here and there.
                for (int x = 0; x < SPE_FB_PITCH;) {
                    const int kind =
                        row % 3 == 0 ? int(r.below(6)) : int(1 + r.below(row % 3 == 1 ? 2 : 5));
                    const int len = int(1 + r.below(kind == 1 || kind == 5 ? 150
                                                    : kind == 0            ? 40
                                                                           : 20));
                    for (int k = 0; k < len && x < SPE_FB_PITCH; k++, x++) {
                        u16 d = u16(r());
                        if (kind == 0) d = 0;
                        if (kind == 1 || kind == 2 || kind == 5) d |= 0x8000;
                        if (kind == 2 && r.one_in(4)) d = 0;
                        if (kind == 5 && r.one_in(12)) d = r.one_in(3) ? 0 : d & 0x7FFF;
                        if (kind == 3) d &= 0x7FFF;
                        fb[size_t(x)] = d;
                    }
                }
                const int n = r.one_in(2) ? int(r.below(BGE_LINE_DOTS + 1)) : 428;
                const int xoff = r.one_in(3) ? 0 : int(r.below(60)) - 20;
                // Drawn columns of the framebuffer's row (the rest erased to 0), or no spans.
                fb_spans spans{};
                const bool with_spans = r.one_in(2);
                if (with_spans) {
                    int a = int(r.below(200)), b = a + int(r.below(500));
                    if (r.one_in(6)) b = a + int(r.below(12)); // shorter than a group
                    b = std::min(b, SPE_FB_PITCH - 1);
                    for (int x = 0; x < SPE_FB_PITCH; x++)
                        if (x < a || x > b) fb[size_t(x)] = 0;
                    first[0] = s16(a), last[0] = s16(b);
                    spans.valid = 1, spans.erase = 0;
                    spans.win_x1 = 0, spans.win_y1 = 0, spans.win_x2 = SPE_FB_PITCH - 1,
                    spans.win_y2 = 1;
                    spans.first = first.data(), spans.last = last.data();
                }
                const fb_spans *sp = with_spans ? &spans : nullptr;
                const bge_layer &S = g_bge_line.lay[BGE_LAYER_SPRITE];
                std::unique_ptr<bge_layer> want(new bge_layer{});
                {
                    g_bge_tune.general_paths = 1;
                    SimdForm simd(2);
                    r_bge_sprite_line(fb.data(), SPE_FB_PITCH, 0, n, xoff, sp);
                    g_bge_tune.general_paths = 0;
                    *want = S;
                }
                for (int form = 0; form < FORMS; form++) {
                    SimdForm simd(form);
                    std::memset(g_bge_line.lay[BGE_LAYER_SPRITE].prio, 0xEE, BGE_LINE_DOTS);
                    r_bge_sprite_line(fb.data(), SPE_FB_PITCH, 0, n, xoff, sp);
                    const std::string at = "type " + std::to_string(type) + " rgb " +
                                           std::to_string(look.rgb) + " n " + std::to_string(n) +
                                           " xoff " + std::to_string(xoff) + " form " +
                                           std::to_string(form);
                    for (int x = 0; x < n; x++) {
                        ASSERT_EQ(S.prio[x], want->prio[x]) << at << " dot " << x;
                        if (!want->prio[x]) continue;
                        ASSERT_EQ(S.ratio[x], want->ratio[x]) << at << " dot " << x;
                        ASSERT_EQ(S.flags[x], want->flags[x]) << at << " dot " << x;
                        ASSERT_EQ(S.rgb[x], want->rgb[x]) << at << " dot " << x;
                        const int col = x - xoff;
                        const u32 d = col >= 0 && col < SPE_FB_PITCH ? fb[size_t(col)] : 0;
                        if (type >= 8 || !look.rgb || !(d & 0x8000)) continue;
                        // A direct-colour dot: the first priority and ratio registers, the
                        // colour condition of that priority, the colour's 5-bit channels.
                        const int p0 = l.sprite_prio[0], num = l.sprite_cc_num;
                        const int cond = look.cc_cond == 0   ? p0 <= num
                                         : look.cc_cond == 1 ? p0 == num
                                         : look.cc_cond == 2 ? p0 >= num
                                                             : 1;
                        ASSERT_EQ(S.prio[x], l.sprite_prio[0]) << at << " dot " << x;
                        ASSERT_EQ(S.ratio[x], l.sprite_ratio[0]) << at << " dot " << x;
                        ASSERT_EQ(S.flags[x], l.cc_enable && cond ? 1 : 0) << at << " dot " << x;
                        ASSERT_EQ(S.rgb[x],
                                  (d & 31) << 19 | ((d >> 5) & 31) << 11 | ((d >> 10) & 31) << 3)
                            << at << " dot " << x;
                        direct_checked++;
                    }
                }
            }
        }
    }
    EXPECT_GT(direct_checked, 10000u);
}

} // namespace
