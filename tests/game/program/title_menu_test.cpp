// The title menu on a game disc, driven by pad scripts: the carousel's moves and choice, the
// fold and the pages in the hooks' reports, the sound page's rows, numbers and CD track, and
// the box faces as sprites with their gouraud banks.
#include "tests/game/core_test_env.h"
#include "game/program/program.h"
#include "tests/game/port_answers.h"

#include "video/spe.h"
#include "game/records/gvars.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using namespace core_test;

constexpr u32 BOXDATA = 0x00200000u;

// Active-low joypad values.
constexpr u32 PAD_NONE = 0xFF, PAD_UP = 0xFE, PAD_DOWN = 0xFD, PAD_LEFT = 0xFB, PAD_RIGHT = 0xF7,
              PAD_B = 0xEF, PAD_START = 0x7F;

using menu_call = std::array<int, 4>;
std::vector<menu_call> g_menu;
std::vector<int> g_music;
std::vector<int> g_tracks;
// Called on each menu report; may change the pad for the next frame.
void (*g_on_menu)(const menu_call &c);

void record_menu_fn(int code, int a, int b, int c) {
    g_menu.push_back({code, a, b, c});
    if (g_on_menu) g_on_menu(g_menu.back());
}
int record_menu(int code, int a, int b, int c) {
    record_menu_fn(code, a, b, c);
    return 0;
}
void record_title_music(int code) {
    g_music.push_back(code);
}
void record_pel_music(int kind, int arg) {
    if (kind == 1) g_tracks.push_back(arg);
}

class TitleMenu : public CoreDisc {
  protected:
    void SetUp() override {
        CoreDisc::SetUp();
        port_answers_reset();
        g_menu.clear();
        g_music.clear();
        g_tracks.clear();
        g_on_menu = nullptr;
        g_port_calls.port_pel_menu = record_menu;
        g_port_calls.port_title_music = record_title_music;
        g_port_calls.port_pel_music = record_pel_music;
        mem_w32(GV_pad_joypad.addr, PAD_NONE);
    }
    void TearDown() override {
        g_on_menu = nullptr;
        port_answers_reset();
        CoreDisc::TearDown();
    }
    std::vector<menu_call> calls(int code) {
        std::vector<menu_call> out;
        for (auto &c : g_menu)
            if (c[0] == code) out.push_back(c);
        return out;
    }
};

std::string file_bytes_at(u32 a, size_t n) {
    std::string s(n, 0);
    mem_read(s.data(), a, static_cast<u32>(n));
    return s;
}

TEST_F(TitleMenu, StartHeldOnEntryIsWaitedOutThenStartOnTheFrontBoxStartsAGame) {
    // Start stays held until 20 frames after the last file is in, then a fresh press.
    static u32 s_release;
    s_release = 0;
    mem_w32(GV_pad_joypad.addr, PAD_START);
    g_blank_extra = [] {
        if (!s_release && mem_r16(GV_map_layout.addr) == 0x1A && !g_menu.empty())
            s_release = static_cast<u32>(g_blanks.size());
        if (s_release && static_cast<u32>(g_blanks.size()) == s_release + 20)
            mem_w32(GV_pad_joypad.addr, PAD_NONE);
        if (s_release && static_cast<u32>(g_blanks.size()) == s_release + 30)
            mem_w32(GV_pad_joypad.addr, PAD_START);
    };
    EXPECT_EQ(G_Kor_TitleMenu(), 1u);
    EXPECT_EQ(mem_r16(GV_map_layout.addr), 0x1Au);
    // The geometry over the palette, the box art in sprite VRAM from 0x2B000.
    std::string box = gamedisc_file("PANEL/BOXDATA.BIN");
    ASSERT_EQ(box.size(), 192u * 192u);
    EXPECT_TRUE(file_bytes_at(BOXDATA, box.size()) == box);
    std::string art = gamedisc_file("PANEL/PANELBOX.BIN");
    ASSERT_EQ(art.size(), 0x13600u);
    EXPECT_TRUE(file_bytes_at(SPE + 0x2B000, art.size()) == art);

    ASSERT_FALSE(g_menu.empty());
    EXPECT_EQ(g_menu.front(), (menu_call{0, 0, 0, 0}));
    EXPECT_EQ(g_menu.back(), (menu_call{4, 0, 0, 0}));
    // The carousel stood still on option 0 for the ten frames without Start.
    std::vector<menu_call> car = calls(1);
    EXPECT_GE(car.size(), 9u);
    EXPECT_LE(car.size(), 11u);
    for (auto &c : car) EXPECT_EQ(c, (menu_call{1, 0, 0, 0}));
    // The box opened: 32 frames of the side box from 65 to 96.
    std::vector<menu_call> fold = calls(2);
    ASSERT_EQ(fold.size(), 32u);
    for (int t = 1; t <= 32; t++) EXPECT_EQ(fold[t - 1], (menu_call{2, 64 + t, 1, 0}));
    EXPECT_TRUE(calls(3).empty()) << "no save page in the normal game";
    ASSERT_GE(g_music.size(), 2u);
    EXPECT_EQ(g_music.front(), 0);
    EXPECT_EQ(g_music.back(), 2);
}

TEST_F(TitleMenu, StartDuringAMoveChoosesTheOptionInFrontWhenTheMoveEnds) {
    port_answer_region(1); // outside region 0 a soft reset leaves the menu
    g_on_menu = [](const menu_call &c) {
        const size_t n = g_menu.size();
        if (c[0] == 1 && n == 4) mem_w32(GV_pad_joypad.addr, PAD_DOWN);
        if (c[0] == 1 && n == 5) mem_w32(GV_pad_joypad.addr, PAD_NONE);
        if (c[0] == 1 && n == 20) mem_w32(GV_pad_joypad.addr, PAD_START);
        if (c[0] == 1 && n == 21) mem_w32(GV_pad_joypad.addr, PAD_NONE);
        if (c[0] == 3) mem_w32(GV_soft_reset.addr, 1);
    };
    EXPECT_EQ(G_Kor_TitleMenu(), 0u);
    std::vector<menu_call> car = calls(1);
    // Three still frames, then the 64 steps of the move downwards, the last with none left.
    ASSERT_EQ(car.size(), 3u + 64u);
    for (int k = 0; k < 64; k++) EXPECT_EQ(car[3 + k], (menu_call{1, k + 1, 1, 63 - k})) << k;
    // Straight after the move: the sound box opens and its page slides in.
    size_t last_car = 0;
    for (size_t i = 0; i < g_menu.size(); i++)
        if (g_menu[i][0] == 1) last_car = i;
    ASSERT_LT(last_car + 1, g_menu.size());
    EXPECT_EQ(g_menu[last_car + 1], (menu_call{2, 65, 1, 0}));
    std::vector<menu_call> page = calls(3);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0], (menu_call{3, 0, -2, 1}));
    // The sound page's music code came before the fold.
    EXPECT_NE(std::find(g_music.begin(), g_music.end(), 3), g_music.end());
}

TEST_F(TitleMenu, UpMovesTheOtherWayAndWrapsRoundTheCarousel) {
    port_answer_region(1);
    g_on_menu = [](const menu_call &c) {
        const size_t n = g_menu.size();
        if (c[0] == 1 && n == 3) mem_w32(GV_pad_joypad.addr, PAD_UP);
        if (c[0] == 1 && n == 4) mem_w32(GV_pad_joypad.addr, PAD_NONE);
        if (c[0] == 1 && c[3] == 0 && n > 10) mem_w32(GV_pad_joypad.addr, PAD_START);
        if (c[0] == 3) mem_w32(GV_soft_reset.addr, 1);
    };
    EXPECT_EQ(G_Kor_TitleMenu(), 0u);
    std::vector<menu_call> car = calls(1);
    ASSERT_EQ(car.size(), 2u + 64u);
    EXPECT_EQ(car[2], (menu_call{1, 191, -1, 63}));
    EXPECT_EQ(car.back(), (menu_call{1, 128, -1, 0}));
    std::vector<menu_call> page = calls(3);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0][3], 2) << "option 2 in front: the help page";
}

class SoundPage : public TitleMenu {
  protected:
    void SetUp() override {
        TitleMenu::SetUp();
        // The game's own sound test: the port's page would answer 1 and take its place.
        port_calls_set_answer_for_test("port_sound_test", 0);
        mem_w32(GV_menu_sound_loaded.addr, 1);
        mem_w32(GV_menu_sound_cursor.addr, 0);
    }
    // One call of the shown page with the pad as given.
    void call(u32 pad) {
        mem_w32(GV_pad_joypad.addr, pad);
        G_Kor_TitleMenuPage(0x6D20, 0, 1);
    }
    // A fresh press: released for one call, then pressed.
    void press(u32 pad) {
        call(PAD_NONE);
        call(pad);
    }
};

TEST_F(SoundPage, HoldingUpReachesTheMusicRowAfter8FramesAndTheEffectRowAfter16) {
    const struct {
        u32 calls;
        s32 cursor, row;
    } steps[] = {{1, 2, 0}, {3, 8, 1}, {4, 16, 2}, {4, 24, 2}, {1, 24, 2}};
    for (auto &s : steps) {
        for (u32 k = 0; k < s.calls; k++) call(PAD_UP);
        EXPECT_EQ(mem_rs32(GV_menu_sound_cursor.addr), s.cursor);
        EXPECT_EQ(mem_rs32(GV_menu_sound_row.addr), s.row) << s.cursor;
    }
    for (u32 k = 0; k < 20; k++) call(PAD_DOWN);
    EXPECT_EQ(mem_rs32(GV_menu_sound_cursor.addr), 0);
    EXPECT_EQ(mem_rs32(GV_menu_sound_row.addr), 0);
    EXPECT_EQ(frames(), 2u * (13 + 20));
}

TEST_F(SoundPage, NumbersStopAt0And26AndMusic26PlaysTrack28) {
    const struct {
        s32 cursor;
        u32 number;
    } rows[] = {{24, GV_menu_sfx_number.addr}, {12, GV_menu_bgm_number.addr}};
    for (auto &r : rows) {
        mem_w32(GV_menu_sound_cursor.addr, static_cast<u32>(r.cursor));
        mem_w32(r.number, 3);
        for (int k = 0; k < 30; k++) press(PAD_RIGHT);
        EXPECT_EQ(mem_rs32(r.number), 26);
        for (int k = 0; k < 30; k++) press(PAD_LEFT);
        EXPECT_EQ(mem_rs32(r.number), 0);
        press(PAD_RIGHT);
        EXPECT_EQ(mem_rs32(r.number), 1);
    }
    // Music 26 and a press of B.
    mem_w32(GV_menu_sound_cursor.addr, 8);
    mem_w32(GV_menu_bgm_number.addr, 26);
    call(PAD_NONE);
    u32 before = frames();
    G_Cd_PlayTrackLoop(2, 0);
    const u32 play_frames = frames() - before;
    g_tracks.clear();
    before = frames();
    call(PAD_B);
    EXPECT_EQ(g_tracks, (std::vector<int>{28}));
    EXPECT_EQ(frames() - before, 2u + 120u + play_frames) << "the wait after the track starts";
    // A press held over the next call does not play again.
    call(PAD_B);
    EXPECT_EQ(g_tracks.size(), 1u);
}

TEST_F(SoundPage, TheOutputRowTogglesStereoAndTheRowIsHighlighted) {
    mem_w32(GV_stereo_option.addr, 1);
    press(PAD_LEFT);
    EXPECT_EQ(mem_r32(GV_stereo_option.addr), 0u);
    press(PAD_RIGHT);
    EXPECT_EQ(mem_r32(GV_stereo_option.addr), 1u);
    // The texts of the last frame: the output row's in bank 1, the others in bank 2.
    mem_w32(GV_stereo_option.addr, 0);
    call(PAD_NONE);
    int bank1 = 0, bank2 = 0;
    for (u32 k = 2; k < mem_r32(GV_spe_cmd_count.addr); k++) {
        u32 a = GT_spe_cmd_list.addr + 32 * k;
        if (mem_r16(a + SPE_OFF_CTRL) & 0x8000) break;     // the end of the list
        if (mem_r16(a + SPE_OFF_SIZE) != 0x0110) continue; // the font's 8 x 16 glyphs
        const s16 ty = mem_rs16(a + SPE_OFF_YA);
        const u16 colour = mem_r16(a + SPE_OFF_COLR);
        if (ty == 64 + 55) {
            EXPECT_EQ(colour, 0x4100u);
            bank1++;
        } else {
            EXPECT_TRUE(ty == 64 + 13 || ty == 64 + 34) << ty;
            EXPECT_EQ(colour, 0x4200u);
            bank2++;
        }
    }
    EXPECT_EQ(bank1, 4) << "MONO";
    EXPECT_EQ(bank2, 4 + 1 + 4 + 1) << "SFX: 0, BGM: 0";
}

// One face record of geometry frame 0.
void put_face(u32 j, u16 kind, u8 shade, std::array<s16, 8> corners) {
    const u32 rec = BOXDATA + 32 * j;
    mem_fill(rec, 0, 32);
    mem_w16(rec + 0, static_cast<u16>(corners[0]));
    mem_w16(rec + 2, static_cast<u16>(corners[1]));
    mem_w16(rec + 4, kind);
    mem_w8(rec + 7, shade);
    for (u32 i = 1; i < 4; i++) {
        mem_w16(rec + 8 * i, static_cast<u16>(corners[2 * i]));
        mem_w16(rec + 8 * i + 2, static_cast<u16>(corners[2 * i + 1]));
    }
}

TEST_F(TitleMenu, FacesTurnedAwayAreSkippedAndGouraudBanksAlternate) {
    const std::array<s16, 8> front = {-100, -20, 100, -20, 100, 20, -100, 20};
    const std::array<s16, 8> back = {-100, 20, 100, 20, 100, -20, -100, -20};
    const std::array<s16, 8> flat = {0, 0, 0, 0, 0, 0, 0, 0};
    put_face(0, 0, 0x3F, front); // shade uses the low 5 bits: 31
    put_face(1, 1, 4, back);
    put_face(2, 4, 10, front);
    put_face(3, 9, 0, front); // an unknown kind: the whole-width strip
    put_face(4, 5, 2, flat);
    put_face(5, 3, 7, front);
    struct seen {
        u32 bank_bit;
        std::vector<std::array<u16, 6>> faces; // texture, size, xa, ya, gouraud, table word
    };
    static std::vector<seen> s_seen;
    s_seen.clear();
    mem_w32(GV_screen_frames.addr, 1);
    g_blank_extra = [] {
        seen s;
        s.bank_bit = mem_r32(GV_screen_frames.addr) & 1;
        for (u32 k = 2; k < mem_r32(GV_spe_cmd_count.addr); k++) {
            u32 a = GT_spe_cmd_list.addr + 32 * k;
            if (mem_r16(a + SPE_OFF_CTRL) != 0x0C02) continue;
            EXPECT_EQ(mem_r16(a + SPE_OFF_PMOD), 0x08ACu);
            const u16 g = mem_r16(a + SPE_OFF_GRDA);
            s.faces.push_back({mem_r16(a + SPE_OFF_SRCA), mem_r16(a + SPE_OFF_SIZE),
                               mem_r16(a + SPE_OFF_XA), mem_r16(a + SPE_OFF_YA), g,
                               mem_r16(SPE + 8u * g)});
        }
        s_seen.push_back(s);
        mem_w32(GV_screen_frames.addr, mem_r32(GV_screen_frames.addr) + 1);
    };
    G_Kor_TitleMenuPage(0x74F0, 0, 2);
    ASSERT_EQ(s_seen.size(), 2u);
    const std::array<u16, 2> art[4] = {
        {0x74F0, 0x1928}, {0x6A00, 0x0228}, {0x1000, 0x2828}, {0x60F0, 0x1928}};
    const u32 record[4] = {0, 2, 3, 5};
    const u16 grey[4] = {0x8000 | 31 * 0x0421, 0x8000 | 10 * 0x0421, 0x8000, 0x8000 | 7 * 0x0421};
    for (const seen &s : s_seen) {
        // Bank 0 on frames with bit 0 of screen_frames set.
        const u32 bank = s.bank_bit ? 0 : 1;
        ASSERT_EQ(s.faces.size(), 3u * 4u);
        for (u32 b = 0; b < 3; b++) {
            for (u32 i = 0; i < 4; i++) {
                const auto &f = s.faces[4 * b + i];
                EXPECT_EQ(f[0], art[i][0]) << b << " " << i;
                EXPECT_EQ(f[1], art[i][1]);
                EXPECT_EQ(f[2], 60u);
                EXPECT_EQ(static_cast<s16>(f[3]), -20 + 120 - 86) << "the open page's offset";
                EXPECT_EQ(f[4], 0x0800u + 18 * bank + 6 * b + record[i]);
                EXPECT_EQ(f[5], grey[i]);
            }
        }
    }
    EXPECT_NE(s_seen[0].bank_bit, s_seen[1].bank_bit);
}

} // namespace
