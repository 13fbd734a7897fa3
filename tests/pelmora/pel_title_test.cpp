// The older console's title screen on a synthetic cartridge, through its picture source and
// the game's hook: the fade in from white and out to black, the press-start sprites, the driver
// commands under the music, effect and demo settings, the white phase, the loaded art with its
// two map variants and a retried load, and the kept pictures with their verification.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel.h"
#include "tests/support/pel_front_kit.h"
#include "tests/support/stderr_capture.h"
#include "video/render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr u32 WHITE = 0xFFFFFFFFu;
constexpr u32 BLACK = 0xFF000000u;
constexpr u32 POISON = 0xFF5A5A5Au;

u32 g_pic[704 * 512];
std::string g_sent;

void record_command(int cmd) {
    g_sent += "c" + std::to_string(cmd) + " ";
}
void record_jingle(int cmd) {
    g_sent += "j" + std::to_string(cmd) + " ";
}

const pel_vdp *vdp(void) {
    return pel_title_vdp_for_test();
}

class PelTitle : public ::testing::Test {
  protected:
    settings_rec rec;
    pel_cart_bytes img = pel_front_kit_image();
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        platform_set_modes_for_test(1, 1);
        pel_rom_reset_for_test();
        pel_title_reset_for_test();
        pel_front_reset_for_test();
        unsetenv("V3D_STATIC");
        unsetenv("V3D_STATIC_VERIFY");
        g_sent.clear();
        pel_front_set_audio_for_test(record_command, record_jingle);
        settings_defaults(&rec);
        rec.aspect = 0;
        rec.pelmora_music = 0;
        rec.pelmora_sfx = 0;
        settings_set_live_for_test(&rec);
        r_set_act_view(0);
        ASSERT_TRUE(pel_cart_install(img));
    }
    void TearDown() override {
        pel_front_set_audio_for_test(nullptr, nullptr);
        pel_title_reset_for_test();
        pel_front_reset_for_test();
        pel_rom_reset_for_test();
        settings_reset_for_test();
        r_set_act_view(0);
        unsetenv("V3D_STATIC");
        unsetenv("V3D_STATIC_VERIFY");
    }
    void set(void) { settings_set_live_for_test(&rec); }
    int picture(int draw = 1) {
        w = h = 0;
        return pel_title_picture(g_pic, &w, &h, 1.0f, draw);
    }
    bool all(u32 c) const {
        for (int i = 0; i < w * h; i++)
            if (g_pic[i] != c) return false;
        return true;
    }
    // A title frame of the game: the hook, then the frame's picture, then the frame's end.
    int title_frame(int shown = 1, int draw = 1) {
        pel_port_title(shown);
        const int r = picture(draw);
        platform_vsync();
        return r;
    }
    int w = 0, h = 0;
};

bool base_colours(void) {
    for (int c = 0; c < 64; c++)
        if (vdp()->cram[c] != (pel_front_kit_title_colour(c) & 0x0EEE)) return false;
    return true;
}

// Picture 1 is white (every dot, margins too), pictures 2 to 15 run without drawing and still
// fade, picture 16 has the base colours.
TEST_F(PelTitle, FadesInFromWhite) {
    for (int aspect : {0, 1}) {
        SCOPED_TRACE(aspect);
        SetUp();
        rec.aspect = aspect;
        set();
        ASSERT_EQ(title_frame(), 1);
        EXPECT_EQ(w, aspect ? 428 : 320);
        EXPECT_EQ(h, 224);
        EXPECT_TRUE(all(WHITE));
        for (int k = 2; k <= 15; k++) ASSERT_EQ(title_frame(1, 0), 1);
        EXPECT_FALSE(base_colours());
        ASSERT_EQ(title_frame(), 1);
        EXPECT_TRUE(base_colours());
        if (aspect) {
            EXPECT_EQ(g_pic[0], pel_vdp_rgb(pel_front_kit_title_colour(0) & 0x0EEE)) << "margin";
        }
        // An in-between picture is never the title's.
        EXPECT_EQ(pel_title_picture(g_pic, &w, &h, 0.5f, 1), 0);
        TearDown();
    }
}

// After Start: the base colours, black from the 16th picture on until the game's own screen is
// black or 300 pictures have passed.
TEST_F(PelTitle, FadesToBlackAfterStart) {
    for (int game_black : {0, 40}) {
        SCOPED_TRACE(game_black);
        SetUp();
        for (int k = 0; k < 20; k++) ASSERT_EQ(title_frame(), 1);
        pel_port_title(-1);
        for (int k = 1; k <= 300; k++) {
            SCOPED_TRACE(k);
            if (k == game_black) {
                mem_w8(0x05F80111, 1);
                for (u32 i = 0; i < 3; i++) mem_w16(0x05F80114 + 2 * i, 0x101);
            }
            const int r = picture();
            platform_vsync();
            if (game_black && k >= game_black) {
                ASSERT_EQ(r, 0);
                break;
            }
            ASSERT_EQ(r, 1);
            if (k == 1) {
                EXPECT_TRUE(base_colours());
            }
            ASSERT_EQ(all(BLACK), k >= 16);
        }
        EXPECT_EQ(picture(), 0);
        EXPECT_EQ(picture(), 0) << "inactive";
        TearDown();
    }
}

// The press-start line as sprite bytes: the cartridge's entries with its empty slot left out,
// on line 124 or above the screen, a twelfth letter in hidden mode, linked in order.
TEST_F(PelTitle, PressStartSprites) {
    struct row {
        int shown, cheat;
    } const rows[] = {{1, 0}, {0, 0}, {1, 10}, {0, 10}, {1, 9}};
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.shown << " " << r.cheat);
        gv_wr(GV_cheat_mode, u32(r.cheat));
        ASSERT_EQ(title_frame(r.shown), 1);
        std::vector<int> slots;
        for (int i = 0; i < 11; i++)
            if (pel_front_kit_press[i]) slots.push_back(i);
        if (r.cheat == 10) slots.push_back(11);
        for (size_t s = 0; s < 80; s++) {
            const u32 at = 0xF800 + 8 * u32(s);
            if (s >= slots.size()) {
                ASSERT_EQ(pel_vram16(vdp(), at) | pel_vram16(vdp(), at + 2) |
                              pel_vram16(vdp(), at + 4) | pel_vram16(vdp(), at + 6),
                          0)
                    << s;
                continue;
            }
            const int i = slots[s];
            EXPECT_EQ(pel_vram16(vdp(), at), r.shown ? 252 : 16);
            EXPECT_EQ(vdp()->vram[at + 2], 0) << "one cell";
            EXPECT_EQ(vdp()->vram[at + 3], s + 1 < slots.size() ? s + 1 : 0);
            EXPECT_EQ(pel_vram16(vdp(), at + 4), i < 11 ? pel_front_kit_press[i] : 0x679A);
            EXPECT_EQ(pel_vram16(vdp(), at + 6), 244 + 8 * i);
        }
    }
}

// The commands sent: the hidden-mode jingle when the mode turns on during the title with the
// title music of the older console; at Start the stop and the start effect by the settings.
TEST_F(PelTitle, DriverCommandsFollowTheSettings) {
    struct row {
        int music, sfx, demo, cheat_first, cheat_then;
        const char *during, *start;
    } const rows[] = {
        {1, 0, 0, 0, 10, "c226 j184 ", "c226 "},
        {1, 1, 0, 0, 10, "c226 j184 ", "c226 c175 "},
        {0, 0, 0, 0, 10, "", ""},
        {0, 1, 0, 0, 10, "", "c226 c175 "},
        {0, 1, 1, 0, 0, "", "c226 "},
        {1, 0, 0, 10, 10, "", "c226 "}, // hidden mode already on when the title starts
        {1, 0, 0, 10, 0, "", "c226 "},  // turned off
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.music << r.sfx << r.demo << " " << r.cheat_first << " " << r.cheat_then);
        SetUp();
        rec.pelmora_music = r.music;
        rec.pelmora_sfx = r.sfx;
        set();
        gv_wr(GV_demo_mode, u32(r.demo));
        gv_wr(GV_cheat_mode, u32(r.cheat_first));
        for (int k = 0; k < 3; k++) title_frame();
        gv_wr(GV_cheat_mode, u32(r.cheat_then));
        for (int k = 0; k < 3; k++) title_frame();
        EXPECT_EQ(g_sent, r.during);
        g_sent.clear();
        pel_port_title(-1);
        pel_port_title(-1); // only once, while shown
        EXPECT_EQ(g_sent, r.start);
        TearDown();
    }
}

// The white phase: 300 white pictures unless the act view cuts it; the title's own start and
// its end close it; nothing without a cartridge image.
TEST_F(PelTitle, WhitePhase) {
    EXPECT_EQ(picture(), 0);
    ASSERT_EQ(pel_title_white(), 1);
    for (int k = 0; k < 300; k++) {
        ASSERT_EQ(picture(k % 2), 1) << k;
        if (k % 2) {
            ASSERT_TRUE(all(WHITE));
        }
    }
    EXPECT_EQ(picture(), 0);
    pel_title_white();
    for (int k = 0; k < 10; k++) ASSERT_EQ(picture(), 1);
    r_set_act_view(1);
    EXPECT_EQ(picture(), 0);
    r_set_act_view(0);
    EXPECT_EQ(picture(), 0) << "cut, not paused";
    pel_title_white();
    pel_title_end();
    EXPECT_EQ(picture(), 0);
    // The act view also ends a shown title.
    ASSERT_EQ(title_frame(), 1);
    r_set_act_view(1);
    EXPECT_EQ(picture(), 0);
    r_set_act_view(0);
    EXPECT_EQ(picture(), 0);
    pel_rom_reset_for_test();
    EXPECT_EQ(pel_title_white(), 0);
    EXPECT_EQ(picture(), 0);
    EXPECT_EQ(pel_port_title(1), 0);
    EXPECT_EQ(picture(), 0);
}

// The art in video memory: the letters with their last pattern solid, the patterns and both
// planes of the region's map variant; an art block missing or a byte short leaves no title,
// tried again the next time the title starts.
TEST_F(PelTitle, ArtAndItsLoad) {
    for (int region : {1, 2, 3}) {
        SCOPED_TRACE(region);
        SetUp();
        pel_set_region(region);
        const int variant = region == 1 ? 0 : 1;
        ASSERT_EQ(title_frame(), 1);
        int bad = 0;
        for (int i = 0; i < 1792; i++) {
            bad += pel_vram16(vdp(), 0xE000 + 2 * u32(i)) != pel_front_kit_map_entry(1, variant, i);
            bad += pel_vram16(vdp(), 0xC000 + 2 * u32(i)) != pel_front_kit_map_entry(0, variant, i);
        }
        EXPECT_EQ(bad, 0);
        for (u32 i = 992; i < 1024; i++) EXPECT_EQ(vdp()->vram[0xF000 + i], 0xFF);
        EXPECT_NE(vdp()->vram[0xF000], 0);
        EXPECT_EQ(vdp()->regs[12], 0x81);
        TearDown();
    }
    struct row {
        const char *name;
        bool letters, background;
        int short_by;
    } const rows[] = {{"letters missing", false, true, 0},
                      {"background missing", true, false, 0},
                      {"both a byte short", true, true, 1}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        pel_cart_bytes bad(PEL_CART_BYTES, 0);
        pel_front_kit_title(&bad, r.letters, r.background, r.short_by);
        ASSERT_TRUE(pel_cart_install(bad));
        EXPECT_EQ(title_frame(), 0);
        ASSERT_TRUE(pel_cart_install(img));
        EXPECT_EQ(title_frame(), 0) << "the same title: not tried again";
        pel_title_end();
        EXPECT_EQ(title_frame(), 1) << "the next title";
        TearDown();
    }
}

// Kept pictures: once the title stands still, the next frame's call leaves the buffer alone; a
// touch, a skipped frame, a change of the chip's state or kept pictures off redraw it. In
// verify mode a planted difference is logged once per finding.
TEST_F(PelTitle, KeptPictures) {
    auto settle = [&] {
        for (int k = 0; k < 20; k++) ASSERT_EQ(title_frame(), 1);
    };
    auto poisoned_after_next = [&](void (*between)(void), int shown) -> bool {
        EXPECT_EQ(title_frame(shown), 1);
        std::vector<u32> before(g_pic, g_pic + w * h);
        for (int i = 0; i < w * h; i++) g_pic[i] = POISON;
        if (between) between();
        pel_port_title(shown);
        EXPECT_EQ(picture(), 1);
        platform_vsync();
        return all(POISON);
    };
    settle();
    EXPECT_TRUE(poisoned_after_next(nullptr, 1)) << "kept";
    EXPECT_FALSE(poisoned_after_next(pel_front_touch, 1)) << "touched";
    EXPECT_FALSE(poisoned_after_next(platform_vsync, 1)) << "a frame gap";
    EXPECT_TRUE(poisoned_after_next(nullptr, 1));
    // The blink moves the letters: a change of the record.
    ASSERT_EQ(title_frame(1), 1);
    for (int i = 0; i < w * h; i++) g_pic[i] = POISON;
    pel_port_title(0);
    EXPECT_EQ(picture(), 1);
    EXPECT_FALSE(all(POISON)) << "a change";
    platform_vsync();
    // The cached picture and the drawn one agree.
    std::vector<u32> cached(g_pic, g_pic + w * h);
    pel_front_touch();
    ASSERT_EQ(title_frame(0), 1);
    EXPECT_EQ(std::vector<u32>(g_pic, g_pic + w * h), cached);

    for (const char *stat : {"0", "1"}) {
        SCOPED_TRACE(stat);
        SetUp();
        setenv("V3D_STATIC", stat, 1);
        settle();
        EXPECT_EQ(poisoned_after_next(nullptr, 1), stat[0] == '1');
        TearDown();
    }

    SetUp();
    setenv("V3D_STATIC", "0", 1);
    setenv("V3D_STATIC_VERIFY", "1", 1);
    settle();
    ASSERT_EQ(title_frame(), 1);
    g_pic[5 * w + 7] = POISON;
    g_pic[100 * w] = POISON;
    const u32 frame = platform_frame_count();
    const std::string log = test_stderr_of([&] {
        pel_port_title(1);
        EXPECT_EQ(picture(), 1);
    });
    platform_vsync();
    EXPECT_EQ(log, "static-verify: frame " + std::to_string(frame) +
                       ": the title picture kept differs in 2 lines\n");
    // Redrawn after a touch: nothing to find.
    pel_front_touch();
    const std::string quiet = test_stderr_of([&] {
        EXPECT_EQ(title_frame(), 1);
        EXPECT_EQ(title_frame(), 1);
    });
    EXPECT_EQ(quiet, "");
}

} // namespace
