// The endings: movies 1 and 2 play (the same pictures twice), other movies answer 0 untouched;
// the try-again screen's missing gems; the escape before the final act with its seven gems and
// text; the ending's flag read once; an exit to the title in each phase ends at the next frame
// with the lock given back and a result of 1.
#include "tests/pelmora/pel_story_rig.h"
#include "tests/support/test_util.h"
#include "tests/support/pel_cart.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_seq_local.h"
#include "pelmora/pel_story_local.h"
#include "pelmora/pel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace story_rig;

// The sprite table in VRAM as the chip walks it from entry 0: the pattern words in link order.
std::vector<u32> sprite_patterns(void) {
    std::vector<u32> out;
    u32 n = 0;
    for (int guard = 0; guard < 80; guard++) {
        const u32 e = 0xF800 + 8 * n;
        out.push_back(pel_vram16(&g_pel_cutscene->vdp, e + 4));
        n = g_pel_cutscene->vdp.vram[e + 3] & 0x7F;
        if (n == 0) break;
    }
    return out;
}

// Picture hashes fast enough for thousands of frames: 64-bit multiply-xor over the dots.
u64 picture_hash(void) {
    u32 dst[1];
    int w = 0, h = 0;
    if (!pel_seq_picture(dst, &w, &h)) return 0;
    const u32 *f = pel_seq_field_for_test(&w);
    const u64 x = u64(w) << 32 | u32(h);
    return w * h > 0 ? tu_fnv_dots(x, f, size_t(w * h)) : x;
}

struct frame_rec {
    u64 hash;
    size_t sounds;
    int gems_try, gems_escape; // sprites with the try-again's (0x22xx) and the escape's (0x21xx)
    std::vector<u32> sprites;
};

class PelEnding : public StoryRig {
  protected:
    std::vector<frame_rec> rec;
    int exit_at = -1;
    bool keep_sprites = false;
    bool hash_pictures = false;
    void SetUp() override {
        StoryRig::SetUp();
        platform_set_in_game(1);
        g_on_frame = [this] {
            frame_rec f{};
            if (hash_pictures) f.hash = picture_hash();
            f.sounds = g_sound.size();
            const std::vector<u32> sp = sprite_patterns();
            for (u32 p : sp) {
                f.gems_try += (p >> 8) == 0x22;
                f.gems_escape += (p >> 8) == 0x21;
            }
            if (keep_sprites) f.sprites = sp;
            rec.push_back(f);
            if (g_frames == exit_at) platform_request_exit_to_title();
        };
    }
    // One ending as the hub plays it: under the hub's lock; the result.
    int play(int movie) {
        rec.clear();
        g_sound.clear();
        g_frames = 0;
        pel_lock(1);
        const int r = pel_seq_ending(movie);
        lock_after = pel_lock(0);
        return r;
    }
    int lock_after = -1;
    // The first frame at which the sound string holds cmd.
    int frame_of(const std::string &cmd) const {
        const size_t at = g_sound.find(cmd);
        if (at == std::string::npos) return -1;
        for (size_t i = 0; i < rec.size(); i++)
            if (rec[i].sounds > at) return int(i);
        return int(rec.size());
    }
};

TEST_F(PelEnding, OtherMoviesAnswerZeroUntouched) {
    for (int movie : {0, 3, -1}) {
        EXPECT_EQ(play(movie), 0) << movie;
        EXPECT_EQ(g_frames, 0) << movie;
        EXPECT_EQ(lock_after, 0) << movie;
        EXPECT_EQ(pel_port_ending(), 0) << movie;
    }
    settings.pelmora_graphics = 0;
    settings_set_live_for_test(&settings);
    EXPECT_EQ(play(1), 0) << "the older look off";
    EXPECT_EQ(g_frames, 0);
}

TEST_F(PelEnding, BothEndingsPlayTheSameTwice) {
    hash_pictures = true;
    for (int movie : {1, 2}) {
        std::vector<u64> hashes[2];
        for (int run = 0; run < 2; run++) {
            // Each run from a fresh runtime: a cutscene keeps what the one before left.
            pel_seq_reset_for_test();
            pel_seq_set_calls_for_test(fake_pad, fake_show, fake_shown);
            EXPECT_EQ(play(movie), 1) << movie;
            EXPECT_EQ(lock_after, 0) << movie << ": the lock back at the hub's count";
            EXPECT_EQ(pel_port_ending(), 1) << movie;
            EXPECT_EQ(pel_port_ending(), 0) << movie;
            for (const frame_rec &f : rec) hashes[run].push_back(f.hash);
        }
        EXPECT_EQ(hashes[0], hashes[1]) << movie;
        EXPECT_GT(hashes[0].size(), 2000u) << movie;
        // The phases in order by their sounds: the credits music, then its end.
        const int credits = frame_of("c21 ");
        ASSERT_GT(credits, 0) << movie;
        if (movie == 1) {
            EXPECT_GT(frame_of("c15 "), 0) << "the good ending's music";
            EXPECT_LT(frame_of("c15 "), credits);
            EXPECT_EQ(frame_of("c23 "), -1);
        } else {
            EXPECT_LT(frame_of("c106 "), credits) << "the escape's sound";
            EXPECT_GT(frame_of("c23 "), credits) << "the try-again music after the credits";
            int most = 0;
            for (size_t i = size_t(frame_of("c23 ")); i < rec.size(); i++)
                most = std::max(most, rec[i].gems_try);
            EXPECT_EQ(most, 7) << "no gems held: seven circle";
        }
        // Distinct pictures: more than the black and white ones.
        std::set<u64> distinct(hashes[0].begin(), hashes[0].end());
        EXPECT_GT(distinct.size(), 50u) << movie;
    }
}

TEST_F(PelEnding, TryAgainShowsTheMissingGems) {
    keep_sprites = true;
    for (int gems : {6}) {
        gv_wr(GV_emerald_count, u16(gems));
        ASSERT_EQ(play(2), 1);
        const int from = frame_of("c23 ");
        ASSERT_GT(from, 0);
        int most = 0;
        bool letters = false;
        for (size_t i = size_t(from); i < rec.size(); i++) {
            most = std::max(most, rec[i].gems_try);
            for (u32 p : rec[i].sprites) letters |= p == 0x2302;
        }
        EXPECT_EQ(most, 7 - gems) << gems;
        EXPECT_TRUE(letters) << "the letter row's sprites";
        // Without all seven gems the escape shows none.
        for (const frame_rec &f : rec) ASSERT_EQ(f.gems_escape, 0);
        EXPECT_EQ(pel_port_ending(), 1);
    }
}

TEST_F(PelEnding, PreFinaleNeedsAllSevenGems) {
    keep_sprites = true;
    gv_wr(GV_progress_step, u16(22));
    gv_wr(GV_emerald_count, u16(6));
    pel_port_pre_finale();
    EXPECT_EQ(g_frames, 0);
    gv_wr(GV_emerald_count, u16(7));
    gv_wr(GV_progress_step, u16(21));
    pel_port_pre_finale();
    EXPECT_EQ(g_frames, 0);
    gv_wr(GV_progress_step, u16(22));
    pel_lock(1);
    pel_port_pre_finale();
    EXPECT_EQ(pel_lock(0), 0);
    EXPECT_GT(g_frames, 600);
    EXPECT_EQ(pel_port_ending(), 0) << "not an ending";
    // Seven gems circle: four sprites before the objects' and three after.
    bool seen = false;
    for (const frame_rec &f : rec) {
        if (f.gems_escape != 7) continue;
        seen = true;
        for (int k = 0; k < 4; k++) ASSERT_EQ(f.sprites[size_t(k)] >> 8, 0x21u);
        for (size_t k = f.sprites.size() - 3; k < f.sprites.size(); k++)
            ASSERT_EQ(f.sprites[k] >> 8, 0x21u);
        ASSERT_NE(f.sprites[4] >> 8, 0x21u);
    }
    EXPECT_TRUE(seen);
    // The text of all seven gems, its second line in VRAM.
    EXPECT_EQ(pel_vram16(&g_pel_cutscene->vdp, 0xCC00 + 128), 0xE780u + ('W' - 'A'));
    EXPECT_EQ(pel_vram16(&g_pel_cutscene->vdp, 0xCC00), 0xE780u + ('H' - 'A'));
}

TEST_F(PelEnding, ExitToTitleEndsAtTheNextFrame) {
    // Frames in each phase: the pre-finale, the good ending's scenes, its closing text, the
    // credits; the escape, its text, the credits and the try-again screen.
    const struct {
        int movie;
        std::vector<int> frames;
    } cases[] = {{1, {1, 500, 1200, 1800, 2500}}, {2, {500, 1000, 1700, 2400}}};
    for (const auto &c : cases) {
        for (int f : c.frames) {
            exit_at = f;
            EXPECT_EQ(play(c.movie), 1) << c.movie << " at " << f;
            EXPECT_EQ(g_frames, f) << c.movie << " at " << f;
            EXPECT_EQ(lock_after, 0) << c.movie << " at " << f;
            EXPECT_EQ(pel_port_ending(), 1);
            platform_exit_to_title_clear();
            // The runtime is whole again for the next one.
            EXPECT_EQ(pel_seq_picture(nullptr, nullptr, nullptr), 0);
        }
    }
}

TEST_F(PelEnding, LetterRowsStopAtTheListAndTheImageEnd) {
    struct row {
        const char *what;
        bool endless; // records with a sprite each and no end, else zeros to the image's end
        u32 gems;
        size_t entries;
    } rows[] = {{"records without end", true, 3, 80}, {"zeros to the image's end", false, 5, 2}};
    for (const row &r : rows) {
        pel_cart_bytes cart = story_cart();
        for (u32 at = 0x231C0; at < PEL_CART_BYTES; at++) cart[at] = 0;
        if (r.endless) {
            const u16 rec_words[6] = {100, 50, 8, 0x0500, 0, 0x2400};
            for (u32 at = 0x231C0; at < 0x240C0; at += 12)
                for (u32 i = 0; i < 6; i++) pel_cart_put16(&cart, at + 2 * i, rec_words[i]);
        }
        ASSERT_TRUE(pel_cart_install(cart));
        ASSERT_EQ(gs_begin(frame_wait), 1);
        gs_clear_vars();
        pel_ram_w16(&g_pel_cutscene->ram, CS_GEMS, r.gems);
        std::vector<u8> before(g_pel_cutscene->ram.b, g_pel_cutscene->ram.b + 0x10000);
        cs_try_frame();
        size_t n = 0;
        for (u32 a = 0; a < 0x10000; a++) {
            const u32 at = 0xFF0000 + a;
            if (at >= CS_LIST && at < CS_LIST + 640) {
                n += (at - CS_LIST) % 8 == 0 &&
                     std::memcmp(g_pel_cutscene->ram.b + a, &before[a], 8) != 0;
                continue;
            }
            if (at >= 0xFF0AF4 && at < 0xFF0B0A) continue; // the timers
            if (at == GS_PAD || at == GS_PAD_PREV) continue;
            if (at >= 0xFF0B6E && at < 0xFF0B74) continue; // the phase and animation offsets
            ASSERT_EQ(g_pel_cutscene->ram.b[a], before[a]) << r.what << std::hex << " at " << at;
        }
        EXPECT_EQ(n, r.entries) << r.what;
        const u32 last = CS_LIST + 8 * u32(r.entries - 1);
        EXPECT_EQ(pel_ram_r8(&g_pel_cutscene->ram, last + 3), 0u) << r.what;
        if (r.entries > 1) {
            EXPECT_EQ(pel_ram_r8(&g_pel_cutscene->ram, last - 8 + 3), u32(r.entries - 1)) << r.what;
        }
        gs_end();
    }
}

} // namespace
