// The intro animation: which picture each frame shows (identified in VRAM by the kit's
// pictures), the two-frame uploads and the plane switch, the second sequence's palette, the
// stretching line scroll, Start, the end in white, and bad tables.
#include "tests/pelmora/pel_movie_rig.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel_seq_local.h"
#include "pelmora/pel.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace movie_rig;

constexpr int COUNT_1 = 6, COUNT_2 = 5; // the kit cartridge's pictures
constexpr u32 IA_UPLOAD = 0xFF0B88;

struct frame_rec {
    int seq = -1, n = -1; // the picture plane A shows; -1 blank, -2 unknown
    u32 plane_map;
    u32 upload;
    u16 line2[16];
    size_t sounds;
    bool running; // the frame-start handler is in place (the palette is shown)
};

std::vector<frame_rec> g_rec;

// The pictures as VRAM holds them.
const std::vector<u8> &vram_of(int seq, int n) {
    static std::vector<std::vector<u8>> k_pics[2];
    auto &v = k_pics[seq];
    if (v.empty())
        for (int i = 0; i < (seq ? COUNT_2 : COUNT_1); i++) v.push_back(pel_intro_kit_vram(seq, i));
    return v[size_t(n)];
}

void record_frame(void) {
    frame_rec f{};
    f.plane_map = u32(g_pel_cutscene->vdp.regs[2] & 0x38) << 10;
    const u32 patterns = f.plane_map == 0xC000 ? 0x6800 : 0x4000;
    const u8 *at = g_pel_cutscene->vdp.vram + patterns;
    bool blank = true;
    for (u32 i = 0; i < 0x2800 && blank; i++) blank = at[i] == 0;
    if (blank) {
        f.seq = f.n = -1;
    } else {
        f.seq = f.n = -2;
        for (int s = 0; s < 2 && f.seq == -2; s++)
            for (int n = 0; n < (s ? COUNT_2 : COUNT_1); n++)
                if (std::memcmp(at, vram_of(s, n).data(), 0x2800) == 0) {
                    f.seq = s;
                    f.n = n;
                    break;
                }
    }
    f.upload = pel_ram_r16(&g_pel_cutscene->ram, IA_UPLOAD);
    std::memcpy(f.line2, g_pel_cutscene->vdp.cram + 32, sizeof f.line2);
    f.sounds = g_sound.size();
    f.running = g_pel_cutscene->vint != nullptr;
    g_rec.push_back(f);
}

class PelIntro : public MovieRig {
  protected:
    void SetUp() override {
        MovieRig::SetUp();
        g_rec.clear();
        g_on_frame = record_frame;
        ASSERT_TRUE(pel_cart_install(kit_cart()));
    }
};

// The pictures shown, in order, each once.
std::vector<std::pair<int, int>> shown(void) {
    std::vector<std::pair<int, int>> out;
    for (const frame_rec &f : g_rec) {
        if (f.seq < 0 || !f.running) continue;
        if (out.empty() || out.back() != std::make_pair(f.seq, f.n)) out.push_back({f.seq, f.n});
    }
    return out;
}

TEST_F(PelIntro, PictureTwoIsTheFirstSeenAndTheRestFollowInOrder) {
    ASSERT_EQ(pel_seq_intro_movie(), 1);
    // While the set-up runs in black, picture 0 passes through VRAM unseen.
    for (const frame_rec &f : g_rec)
        if (f.running) {
            ASSERT_NE(f.seq, -2) << "a picture that is none of the kit's";
        }
    const std::vector<std::pair<int, int>> s = shown();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.front(), std::make_pair(0, 2));
    // Before it, the plane shows blank patterns.
    for (const frame_rec &f : g_rec) {
        if (!f.running) continue;
        if (f.seq >= 0) break;
        EXPECT_EQ(f.seq, -1);
    }
    // Then every picture of the first table and of the second in turn, up to the one unpacked
    // last, which the end leaves unshown.
    std::vector<std::pair<int, int>> want;
    for (int n = 2; n < COUNT_1; n++) want.push_back({0, n});
    for (int n = 0; n < COUNT_2 - 1; n++) want.push_back({1, n});
    EXPECT_EQ(s, want);
    EXPECT_EQ(g_sound.find("c226 "), std::string::npos) << "the table's end sends nothing";
}

TEST_F(PelIntro, EachUploadTakesTwoFramesAndThePlaneSwitchesOnTheSecond) {
    ASSERT_EQ(pel_seq_intro_movie(), 1);
    int switches = 0;
    for (size_t j = 2; j < g_rec.size(); j++) {
        if (g_rec[j].plane_map == g_rec[j - 1].plane_map || !g_rec[j - 2].running) continue;
        EXPECT_EQ(g_rec[j - 1].upload, 2u) << "frame " << j;
        EXPECT_EQ(g_rec[j - 2].upload, 1u) << "frame " << j;
        EXPECT_EQ(g_rec[j].upload, 0u) << "frame " << j;
        switches++;
    }
    EXPECT_GE(switches, COUNT_1 + COUNT_2 - 3);
}

TEST_F(PelIntro, TheSecondPaletteShowsWithItsFirstPicture) {
    ASSERT_EQ(pel_seq_intro_movie(), 1);
    u16 first[16], second[16];
    for (int i = 0; i < 16; i++) {
        first[i] = u16(pel_intro_kit_colour(0, i) & 0x0EEE);
        second[i] = u16(pel_intro_kit_colour(1, i) & 0x0EEE);
    }
    bool changed = false;
    for (size_t j = 1; j < g_rec.size(); j++) {
        const bool was_first = std::memcmp(g_rec[j - 1].line2, first, 32) == 0;
        const bool now_second = std::memcmp(g_rec[j].line2, second, 32) == 0;
        if (!(was_first && now_second)) continue;
        changed = true;
        EXPECT_EQ(g_rec[j].seq, 1) << "frame " << j;
        EXPECT_EQ(g_rec[j - 1].seq, 0) << "frame " << j;
    }
    EXPECT_TRUE(changed);
}

TEST_F(PelIntro, TheLineHandlerStretchesThePictureFromItsTable) {
    bool checked = false;
    g_on_frame = [&] {
        record_frame();
        if (checked || !g_pel_cutscene->hint) return;
        checked = true;
        pel_vdp *v = &g_pel_cutscene->vdp;
        const u16 keep = v->vsram[0];
        // Lines 1, 2 and 7 (the chip keeps 11 bits: 0x0A10 is kept as 0x210).
        const struct {
            int line;
            u16 word, kept;
        } k_lines[] = {{1, 0x0A10, 0x210}, {2, 0x1009, 0x009}, {7, 0x1006, 0x006}};
        for (const auto &l : k_lines) {
            EXPECT_EQ(pel_ram_r16(&g_pel_cutscene->ram, 0xFF0BEA + 2 * u32(l.line)), l.word)
                << l.line;
            g_pel_cutscene->hint(v, l.line, nullptr);
            EXPECT_EQ(v->vsram[0], l.kept) << l.line;
        }
        v->vsram[0] = keep;
    };
    ASSERT_EQ(pel_seq_intro_movie(), 1);
    EXPECT_TRUE(checked);
}

TEST_F(PelIntro, StartInTheFirstSequenceEndsItWithTheSilencingCommand) {
    ASSERT_EQ(pel_seq_intro_movie(), 1);
    const size_t full = g_rec.size();
    g_rec.clear();
    g_sound.clear();
    int frames = 0;
    g_on_frame = [&] {
        record_frame();
        if (++frames == 34) g_pad = 0x0800; // while the first sequence shows
    };
    ASSERT_EQ(pel_seq_intro_movie(), 1);
    EXPECT_LT(g_rec.size(), full);
    EXPECT_NE(g_sound.find("c226 "), std::string::npos);
    for (const auto &p : shown()) EXPECT_EQ(p.first, 0) << "the second sequence never shows";
}

TEST_F(PelIntro, ItEndsInWhiteAndTheTitleOpensFromWhite) {
    ASSERT_EQ(pel_seq_intro_movie(), 1);
    for (int i = 0; i < 64; i++) EXPECT_EQ(g_pel_cutscene->vdp.cram[i], 0x0EEE) << i;
    // The title's white phase: its picture source answers with a white picture.
    static u32 pic[PEL_SEQ_W_MAX * 224];
    int w = 0, h = 0;
    ASSERT_EQ(pel_title_picture(pic, &w, &h, 1.0f, 1), 1);
    ASSERT_GT(w * h, 0);
    for (int i = 0; i < w * h; i++) ASSERT_EQ(pic[i], 0xFFFFFFFFu) << i;
}

// Bad tables: empty ones end after one picture each (a stream of zeros decodes to its output
// bound, so that takes long, showing nothing); random bytes (Start held so that a huge table
// length ends too) stay inside the memory they may touch.
TEST_F(PelIntro, BadTables) {
    pel_cart_bytes img = pel_cart_image(0);
    pel_intro_kit(&img, 0, 0);
    ASSERT_TRUE(pel_cart_install(img));
    ASSERT_EQ(pel_seq_intro_movie(), 1);
    EXPECT_TRUE(shown().empty());
    for (u32 seed = 1; seed <= 3; seed++) {
        pel_cart_bytes r = kit_cart();
        const pel_cart_bytes noise = pel_cart_random(256, seed);
        for (u32 i = 0; i < 128; i++) {
            r[PEL_INTRO_KIT_TABLE_1 + i] = noise[i];
            r[PEL_INTRO_KIT_TABLE_2 + i] = noise[128 + i];
        }
        if (seed == 3) { // small table lengths: played to the end without Start
            r[PEL_INTRO_KIT_TABLE_1] = r[PEL_INTRO_KIT_TABLE_1 + 1] = r[PEL_INTRO_KIT_TABLE_1 + 2] =
                0;
            r[PEL_INTRO_KIT_TABLE_2] = r[PEL_INTRO_KIT_TABLE_2 + 1] = r[PEL_INTRO_KIT_TABLE_2 + 2] =
                0;
            r[PEL_INTRO_KIT_TABLE_1 + 3] &= 0x3C;
            r[PEL_INTRO_KIT_TABLE_2 + 3] &= 0x3C;
        }
        ASSERT_TRUE(pel_cart_install(r));
        g_pad = seed == 3 ? 0 : 0x0800;
        g_rec.clear();
        EXPECT_EQ(pel_seq_intro_movie(), 1) << seed;
    }
}

TEST_F(PelIntro, OffWithoutTheOlderLook) {
    settings.pelmora_graphics = 0;
    settings_set_live_for_test(&settings);
    EXPECT_EQ(pel_seq_intro_movie(), 0);
    EXPECT_EQ(g_frames, 0);
}

} // namespace
