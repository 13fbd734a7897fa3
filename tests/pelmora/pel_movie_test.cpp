// The opening movie and the logo still: the frame each movie frame shows against a schedule
// predicted from the upload rules and the unpacking times, the bit-plane palettes and the colour
// timeline's wait mark, the pause, the margins beside the picture, the logo's every dot against
// the layer table and the chip's shadow and highlight, and the sequence's fixed length.
#include "tests/pelmora/pel_movie_rig.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel_seq_local.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace movie_rig;

constexpr u32 TABLE = 0x184AEE;
constexpr u32 MV_SENT = 0xFF0B6E, MV_STEP = 0xFF0B74, MV_FG = 0xFF0B78, MV_BG = 0xFF0B7C;

struct frame_rec {
    int picture;
    u32 sent, step, fg, bg;
    u16 cram[16];
    size_t sounds;
    u64 hash;
    int width;
    bool movie; // the movie's margin filler is in place
};

std::vector<frame_rec> g_rec;
bool g_hash_frames = true;

void record_frame(void) {
    frame_rec f{};
    f.picture = pel_movie_picture_for_test();
    f.sent = pel_ram_r16(&g_pel_cutscene->ram, MV_SENT);
    f.step = pel_ram_r16(&g_pel_cutscene->ram, MV_STEP);
    f.fg = pel_ram_r16(&g_pel_cutscene->ram, MV_FG);
    f.bg = pel_ram_r16(&g_pel_cutscene->ram, MV_BG);
    std::memcpy(f.cram, g_pel_cutscene->vdp.cram, sizeof f.cram);
    f.sounds = g_sound.size();
    if (g_hash_frames) f.hash = field_hash();
    pel_seq_field_for_test(&f.width);
    f.movie = g_pel_cutscene->sides != nullptr;
    g_rec.push_back(f);
}

// ---- the schedule from the rules -----------------------------------------------------------

// The movie's clock and upload handler without the chip: which movie frame each drawn
// picture shows.
struct schedule {
    std::vector<double> t; // unpacking time of each picture
    double left = 126040;
    bool handler = false;
    int done = 1, sent = 0, buf = 0, step = 4;
    int half_pic[2] = {-1, -1}, buf_pic[2] = {0, -1};
    int picture = -1;
    std::vector<int> shown;

    double vint(void) {
        if (done) return 124448;
        const int m = half_pic[buf ? 0 : 1]; // the half not being filled
        picture = m < 0 ? -1 : 4 * m + sent / 0x1C00;
        sent += 0xE00;
        if (sent > 0x6FFF) {
            half_pic[buf] = buf_pic[buf]; // VRAM half and RAM buffer go in step
            done = 1;
            buf ^= 1;
            sent = 0;
        }
        return 113900;
    }
    void frame(void) {
        shown.push_back(picture);
        left = handler ? vint() : 126040;
    }
    void run(double c) {
        while (c > left) {
            c -= left;
            frame();
        }
        left -= c;
    }
    void frame_wait(void) {
        frame();
        run(4014);
    }
    void play(void) {
        run(1076256);
        frame_wait(); // the screen reset
        run(t[0] + 631000);
        handler = true;
        for (;;) {
            frame();
            if (!done) continue;
            done = 0;
            const int f = step;
            if (f == 0x90) break;
            if (f == 0x60) {
                handler = false;
                run(t[22] + 1750);
                run(t[23]);
                for (int i = 0; i < 40; i++) frame();
                run(377000);
                half_pic[0] = 22;
                run(t[24]);
                buf_pic[0] = 24;
                buf_pic[1] = 23;
                handler = true;
            } else if (f != 0x58 && f != 0x5C && f != 0x8C) {
                buf_pic[buf ? 0 : 1] = f / 4;
                run(t[size_t(f / 4)] + 1750);
            }
            step = f + 4;
        }
        handler = false;
        frame_wait(); // black
        // The logo: the variables cleared, the screen reset, the black wait, 161 frames, black.
        run(1077176);
        frame_wait();
        run(11637000);
        frame_wait();
        for (int i = 0; i < 161; i++) frame();
        frame_wait();
    }
};

std::vector<double> unpack_times(void) {
    static pel_ram scratch;
    std::vector<double> t;
    for (u32 n = 0; n < 37; n++)
        t.push_back(
            pel_seq_rnc2_into(&scratch, TABLE + pel_r32(TABLE + 4 * n), 0xFFFF0D64, 0x7000, 0));
    return t;
}

class PelMovie : public MovieRig {
  protected:
    void SetUp() override {
        MovieRig::SetUp();
        g_rec.clear();
        g_hash_frames = true;
        g_on_frame = record_frame;
        ASSERT_TRUE(pel_cart_install(kit_cart()));
    }
    std::vector<frame_rec> play(void) {
        g_rec.clear();
        g_sound.clear();
        EXPECT_EQ(pel_port_logos(), 1);
        return g_rec;
    }
};

TEST_F(PelMovie, EachMovieFrameShowsWhenTheUploadRulesAndUnpackingTimesSay) {
    const pel_cart_bytes zero = pel_cart_image(0);
    for (const pel_cart_bytes *img : {&kit_cart(), &zero}) {
        SCOPED_TRACE(img == &zero ? "an all-zero cartridge" : "the kit's cartridge");
        ASSERT_TRUE(pel_cart_install(*img));
        schedule s;
        s.t = unpack_times();
        s.play();
        g_hash_frames = false;
        const std::vector<frame_rec> rec = play();
        ASSERT_EQ(rec.size(), s.shown.size()) << "the sequence's length";
        for (size_t i = 0; i < rec.size(); i++)
            ASSERT_EQ(rec[i].picture, s.shown[i]) << "frame " << i;
        // Every movie frame of pictures 0 to 33 shows, in order.
        std::vector<int> firsts;
        for (const frame_rec &f : rec)
            if (f.picture >= 0 && (firsts.empty() || firsts.back() != f.picture))
                firsts.push_back(f.picture);
        // Picture 34 is uploaded last, and the movie ends before it shows (the margins' last
        // frame, 135, is picture 33's last plane).
        ASSERT_EQ(firsts.size(), 34u * 4);
        for (int i = 0; i < 34 * 4; i++) EXPECT_EQ(firsts[size_t(i)], i);
    }
}

TEST_F(PelMovie, EachBitPlaneShowsInTheForegroundOverTheBackground) {
    const std::vector<frame_rec> rec = play();
    int checked = 0;
    for (const frame_rec &f : rec) {
        if (f.picture < 0 || !f.movie) continue;
        const int q = f.picture % 4;
        for (int i = 0; i < 16; i++)
            ASSERT_EQ(f.cram[i], (i >> q & 1) ? f.cram[15] : f.cram[0])
                << "movie frame " << f.picture << " colour " << i;
        checked++;
    }
    EXPECT_GT(checked, 250);
    // Plane 0 alternates, plane 3 is 0-7 background and 8-15 foreground: seen with distinct
    // colours.
    const auto seen = [&](int q) {
        return std::any_of(rec.begin(), rec.end(), [&](const frame_rec &f) {
            return f.picture >= 0 && f.picture % 4 == q && f.cram[0] != f.cram[15];
        });
    };
    EXPECT_TRUE(seen(0) && seen(3));
}

TEST_F(PelMovie, AWaitMarkHoldsTheColoursUntilTheStepPassesIt) {
    const std::vector<u16> t = pel_movie_kit_timeline();
    const u32 held = t[2 * pel_movie_kit_wait_pair + 1]; // the pair after the mark
    bool seen = false;
    g_rec = play();
    for (const frame_rec &f : g_rec) {
        if (f.bg != held) continue;
        if (!seen) {
            EXPECT_GT(f.step, 0x30u) << "the pair after the mark shows early";
        }
        seen = true;
    }
    EXPECT_TRUE(seen);
    // Without the hold the pair would have shown within the first pictures.
    const auto first_step = [&](u32 bg) {
        for (const frame_rec &f : g_rec)
            if (f.bg == bg) return f.step;
        return 0u;
    };
    EXPECT_LE(first_step(t[2 * (pel_movie_kit_wait_pair - 1)]), 0x10u);
}

TEST_F(PelMovie, NoUploadDuringThePauseAndItsPaletteStays) {
    const std::vector<frame_rec> rec = play();
    const size_t stop = g_sound.find("c255 "), jingle = g_sound.find("j184 ");
    ASSERT_NE(stop, std::string::npos);
    ASSERT_NE(jingle, std::string::npos);
    int paused = 0;
    const frame_rec *first = nullptr;
    for (const frame_rec &f : rec) {
        if (f.sounds <= stop || f.sounds > jingle) continue;
        if (!first) first = &f;
        EXPECT_EQ(f.sent, first->sent);
        EXPECT_EQ(f.picture, first->picture);
        EXPECT_EQ(0, std::memcmp(f.cram, first->cram, sizeof f.cram));
        paused++;
    }
    EXPECT_GE(paused, 40);
    EXPECT_EQ(g_sound.substr(0, 5), "c226 ");
}

TEST_F(PelMovie, StartHeldChangesNothingAndTwoRunsDrawTheSame) {
    pel_front_set_width_for_test(428);
    const std::vector<frame_rec> a = play();
    const std::string sounds = g_sound;
    const std::vector<frame_rec> b = play();
    g_pad = 0x0800;
    const std::vector<frame_rec> c = play();
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), c.size());
    for (size_t i = 0; i < a.size(); i++) {
        ASSERT_EQ(a[i].hash, b[i].hash) << "frame " << i;
        ASSERT_EQ(a[i].hash, c[i].hash) << "frame " << i << " with Start held";
    }
    EXPECT_EQ(g_sound, sounds);
}

// An image whose movie stretch is empty (as none that passes the digest is) still plays the
// movie's full length of black pictures with Start held; the margin work it holds on a wide
// display meanwhile is let go when the movie ends, before the logo.
TEST_F(PelMovie, NoMovieDataStillRunsItsLengthAndLetsTheMarginWorkGo) {
    const pel_cart_bytes zero = pel_cart_image(0);
    ASSERT_TRUE(pel_cart_install(zero));
    pel_front_set_width_for_test(428);
    schedule s;
    s.t = unpack_times();
    s.play();
    g_pad = 0x0800;
    g_hash_frames = false;
    bool held_in_movie = false, held_after = false;
    g_on_frame = [&] {
        record_frame();
        const bool held = pel_movie_wide_status_for_test(101) != -1;
        if (g_rec.back().movie)
            held_in_movie |= held;
        else if (held_in_movie)
            held_after |= held;
    };
    EXPECT_EQ(play().size(), s.shown.size()) << "nothing skips the movie";
    EXPECT_TRUE(held_in_movie);
    EXPECT_FALSE(held_after);
    EXPECT_EQ(pel_movie_wide_status_for_test(101), -1);
}

// ---- margins -------------------------------------------------------------------------------

TEST_F(PelMovie, MarginsShowTheMadeMasksBitByBitAndTheBackgroundOtherwise) {
    pel_front_set_width_for_test(428);
    const test_plan &t = standard_plan();
    pel_movie_wide_set_plan_for_test(&t.plan);
    struct seen_frame {
        int picture;
        std::vector<u32> dots;
        u16 bg, fg;
    };
    std::vector<seen_frame> frames;
    g_on_frame = [&] {
        const int p = pel_movie_picture_for_test();
        int w = 0;
        const u32 *f = pel_seq_field_for_test(&w);
        if (w != 428 || pel_vdp_width(&g_pel_cutscene->vdp) != 256 || !g_pel_cutscene->sides)
            return;
        if (!frames.empty() && frames.back().picture == p) return;
        frames.push_back({p, std::vector<u32>(f, f + 428 * 224), g_pel_cutscene->vdp.cram[0],
                          g_pel_cutscene->vdp.cram[15]});
    };
    EXPECT_EQ(pel_port_logos(), 1);
    int with_dots = 0;
    for (const seen_frame &s : frames) {
        const bool planned =
            s.picture == 101 || s.picture == 104 || s.picture == 128 || s.picture == 130;
        const ref_margins m = planned ? ref_make(t.plan, s.picture) : ref_margins{};
        const u32 fg = pel_vdp_rgb(s.fg), bg = pel_vdp_rgb(s.bg);
        for (int y = 0; y < 224; y++) {
            const u32 *row = s.dots.data() + y * 428 + 54;
            for (int i = 1; i <= 54; i++) {
                const int li = std::min(43, (4 * i + 4) / 5 - 1),
                          ri = std::min(43, 4 * (i - 1) / 5);
                ASSERT_EQ(row[-i], (m.left[y] >> li & 1) ? fg : bg)
                    << "movie frame " << s.picture << " line " << y << " left dot " << i;
                ASSERT_EQ(row[319 + i], (m.right[y] >> ri & 1) ? fg : bg)
                    << "movie frame " << s.picture << " line " << y << " right dot " << i;
                if (planned && (m.left[y] >> li & 1)) with_dots++;
            }
        }
    }
    EXPECT_GT(with_dots, 100);
    EXPECT_EQ(pel_movie_wide_status_for_test(101), -1) << "the record is freed after the movie";
}

// With the display off the margins show the backdrop colour, not colour 0, and no masks.
TEST_F(PelMovie, MarginsWithTheDisplayOffShowTheBackdrop) {
    pel_front_set_width_for_test(428);
    pel_movie_wide_set_plan_for_test(&standard_plan().plan);
    int off_frames = 0, turned = 0;
    u32 backdrop = 0;
    g_on_frame = [&] {
        if (turned) { // the picture just drawn had the display off
            int w = 0;
            const u32 *f = pel_seq_field_for_test(&w);
            ASSERT_EQ(w, 428);
            for (int y = 0; y < 224; y++)
                for (int x = 0; x < 428; x++) ASSERT_EQ(f[y * 428 + x], backdrop) << y << " " << x;
            off_frames++;
            g_pel_cutscene->vdp.regs[1] = u8(g_pel_cutscene->vdp.regs[1] | 0x40);
            g_pel_cutscene->vdp.regs[7] = 0;
            turned = 0;
            return;
        }
        // Off for one picture while a planned frame with margin dots is up.
        if (off_frames < 3 &&
            (pel_movie_picture_for_test() == 101 || pel_movie_picture_for_test() == 104) &&
            g_pel_cutscene->sides) {
            const u16 c = 0x0E0A;
            pel_vdp_cram_write(&g_pel_cutscene->vdp, 39, &c, 1);
            backdrop = pel_vdp_rgb(c);
            g_pel_cutscene->vdp.regs[1] = u8(g_pel_cutscene->vdp.regs[1] & ~0x40);
            g_pel_cutscene->vdp.regs[7] = 39;
            turned = 1;
        }
    };
    EXPECT_EQ(pel_port_logos(), 1);
    EXPECT_EQ(off_frames, 2); // once in each of the two pictures
}

TEST_F(PelMovie, AtWidth320NoMarginWorkIsDone) {
    pel_movie_wide_set_plan_for_test(&standard_plan().plan);
    bool touched = false;
    g_on_frame = [&] { touched |= pel_movie_wide_status_for_test(101) != -1; };
    EXPECT_EQ(pel_port_logos(), 1);
    EXPECT_FALSE(touched);
}

// ---- the logo ------------------------------------------------------------------------------

// A colour word at a shadow-and-highlight level: 0 shadow, 1 normal, 2 highlight.
u32 level_rgb(u16 w, int level) {
    u32 out = 0xFF000000u;
    for (int ch = 0; ch < 3; ch++) {
        const u32 c = (w >> (1 + 4 * ch)) & 7;
        const u32 v = level == 0 ? c * 255 / 14 : level == 1 ? c * 255 / 7 : (c + 7) * 255 / 14;
        out |= v << (16 - 8 * ch);
    }
    return out;
}

// The logo's layer of a dot value: the runs of plane A, plane B and sprite colours.
void layers_of(int v, int *a, int *b, int *s) {
    static const int k_runs[7][4] = {{16, 0, 0, 0},  {15, 1, 1, 0},  {13, 2, 1, 0}, {16, 0, 0, 15},
                                     {15, 1, 1, 15}, {16, 0, 0, 14}, {15, 1, 1, 14}};
    for (const auto &r : k_runs) {
        if (v < r[0]) {
            int e[3] = {0, 0, r[3]};
            e[r[1]] = r[2] + v;
            *a = e[0];
            *b = e[1];
            *s = e[2];
            return;
        }
        v -= r[0];
    }
    *a = *b = *s = 0;
}

TEST_F(PelMovie, TheLogoShowsEveryDotThroughItsLayersForItsFixedLength) {
    std::vector<u32> last;
    g_on_frame = [&] {
        record_frame();
        int w = 0;
        const u32 *f = pel_seq_field_for_test(&w);
        last.assign(f, f + size_t(w) * 224);
    };
    EXPECT_EQ(pel_port_logos(), 1);
    ASSERT_EQ(last.size(), 320u * 224);
    // Colour words: lines 0, 1, 3 from the block, line 2 from the cartridge.
    const auto colour = [](int line, int i) -> u16 {
        if (line == 2) return pel_movie_kit_logo_pal2(i);
        return pel_movie_kit_logo_colour((line == 3 ? 32 : 16 * line) + i);
    };
    int operators = 0;
    for (int y = 0; y < 224; y++) {
        for (int j = 0; j < 320; j++) {
            const int sx = 4 * j / 5, x = sx - 40;
            u32 want = level_rgb(colour(0, 0), 1); // the blank border: the backdrop
            if (x >= 0 && x < 176) {
                int a, b, s;
                layers_of(pel_movie_kit_logo_value(x, y), &a, &b, &s);
                const u16 plane = a ? colour(0, a) : b ? colour(1, b) : colour(0, 0);
                if (s == 14 || s == 15) operators++;
                want = s == 15   ? level_rgb(plane, 0)
                       : s == 14 ? level_rgb(plane, 2)
                       : s       ? level_rgb(colour(3, s), 1)
                                 : level_rgb(plane, 1);
            }
            ASSERT_EQ(last[size_t(y * 320 + j)], want) << "line " << y << " dot " << j;
        }
    }
    EXPECT_GT(operators, 1000);
    // 161 frames of the logo and the blackout's, which still shows it; nothing after.
    size_t same = 0;
    for (const frame_rec &f : g_rec) same += f.hash == g_rec.back().hash;
    EXPECT_EQ(same, 162u);
    EXPECT_NE(g_sound.find("c20 "), std::string::npos);
}

TEST_F(PelMovie, OffWithoutTheOlderLookOrWithItsOption) {
    settings.pelmora_graphics = 0;
    settings_set_live_for_test(&settings);
    EXPECT_EQ(pel_port_logos(), 0);
    EXPECT_EQ(g_frames, 0);
}

} // namespace
