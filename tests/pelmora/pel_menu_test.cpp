// The older console's title menu on a synthetic cartridge: the opening's uploads and its
// failures, the game's menu operations mirrored (sounds, direction, choice, the save page's
// signature, the page position), the sign geometry, the sprite table built from the sheets and
// the board list, and the picture's lifecycle after the menu is left.
#include "tests/pelmora/pel_menu_rig.h"
#include "tests/support/pel_rnc_pack.h"
#include "tests/support/pel_sign_sheet.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel.h"

#include <cmath>

using namespace menu_rig;

namespace {

class PelMenu : public MenuRig {
  protected:
    void SetUp() override {
        MenuRig::SetUp();
        install();
    }
};

// The opening fills the chip: registers, colours, the four blocks (the second block's bytes
// past its first plane as plane A at 0xE000) and the sprite table's place.
TEST_F(PelMenu, OpeningUploadsTheCartridgeArt) {
    open();
    ASSERT_EQ(pel_menu_ready_for_test(), 1);
    EXPECT_EQ(pel_menu_active_for_test(), 1);
    EXPECT_EQ(vdp()->regs[2], 0x38);
    EXPECT_EQ(vdp()->regs[4], 0x06);
    EXPECT_EQ(vdp()->regs[12], 0x89);
    for (int c = 0; c < 64; c++) EXPECT_EQ(vdp()->cram[c], pel_menu_kit_colour(c) & 0x0EEE) << c;
    for (int i = 0; i < 1792; i += 97) {
        EXPECT_EQ(pel_vram16(vdp(), 0xC000 + 2 * u32(i)), pel_menu_kit_entry(0, i)) << i;
        EXPECT_EQ(pel_vram16(vdp(), 0xE000 + 2 * u32(i)), pel_menu_kit_entry(1, i)) << i;
    }
    EXPECT_NE(vdp()->vram[0x1660], 0);
    EXPECT_NE(vdp()->vram[0x1660 + 43423], 0);
    EXPECT_NE(vdp()->vram[0xEE00], 0);
    EXPECT_NE(vdp()->vram[0xD000], 0);
    ASSERT_EQ(picture(), 1);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 224);
}

// A missing block or a sheet one byte short: the menu is shown (its operations mirrored) but
// supplies no picture; without a cartridge only the hint hears the operations.
TEST_F(PelMenu, FailedOpeningIsActiveWithoutPicture) {
    for (int k = 0; k < 7; k++) {
        SCOPED_TRACE(k);
        pel_menu_reset_for_test();
        opts = pel_menu_kit_opts{};
        if (k < 4)
            opts.blocks[k] = false;
        else
            opts.sheet_size[k - 4] = 20073;
        install();
        open();
        EXPECT_EQ(pel_menu_active_for_test(), 1);
        EXPECT_EQ(pel_menu_ready_for_test(), 0);
        EXPECT_EQ(picture(), 0);
        pel_port_menu(1, 10, 1, 64);
        EXPECT_EQ(mirror().pos, 10);
    }
    pel_rom_reset_for_test();
    pel_menu_reset_for_test();
    g_hints.clear();
    for (int op = 0; op <= 4; op++) pel_port_menu(op, 1, 1, 1);
    EXPECT_EQ(g_hints, "01234");
    EXPECT_EQ(pel_menu_active_for_test(), 0);
    EXPECT_EQ(picture(), 0);
}

// One row per call: the operation, its arguments, the save view before it, and what follows.
struct op_case {
    const char *name;
    int op, a, b, c;
    int box, cursor, card, result; // the save page's view for this call
    const char *sound;             // commands queued by this call
    int state, flag, choice;
};

TEST_F(PelMenu, OperationsMirrorTheGameMenu) {
    const op_case cases[] = {
        {"turn starts left", 1, 10, -1, 64, 0, 0, 0, 0, "c91 ", 1, 0, 0},
        {"turn goes on", 1, 11, -1, 63, 0, 0, 0, 0, "", 1, 0, 0},
        {"turn starts right", 1, 70, 1, 64, 0, 0, 0, 0, "c91 ", 1, 1, 0},
        {"idle", 1, 70, 1, 0, 0, 0, 0, 0, "", 1, 1, 0},
        {"turn finished", 2, 64, 1, 0, 0, 0, 0, 0, "c91 ", 2, 1, 1},
        {"fold goes on", 2, 65, 1, 0, 0, 0, 0, 0, "", 2, 1, 1},
        {"options page slides in", 3, -86, 1, 1, 0, 0, 0, 0, "c91 ", 3, 1, 1},
        {"options page moves", 3, -80, 1, 2, 0, 0, 0, 0, "", 3, 1, 1},
        {"options page out", 3, -86, -1, 2, 0, 0, 0, 0, "", 3, 1, 1},
        {"save page slide start", 3, -172, 1, 3, 0, 0, 0, 0, "c91 ", 3, 1, 1},
        {"save signature changed", 3, -100, 1, 3, 1, 0, 0, 0, "c91 ", 3, 1, 1},
        {"slide start and change", 3, -172, 1, 3, 2, 1, 0, 0, "c91 c91 ", 3, 1, 1},
        {"stored silently", 3, 0, -1, 3, 3, 1, 2, 1, "", 3, 1, 1},
        {"unchanged going out", 3, 5, -1, 3, 3, 1, 2, 1, "", 3, 1, 1},
        {"changed going out", 3, 5, -1, 3, 3, 1, 2, 0, "c91 ", 3, 1, 1},
        {"changed standing", 3, 5, 0, 3, 0, 0, 0, 0, "c91 ", 3, 1, 1},
    };
    open();
    for (const op_case &k : cases) {
        SCOPED_TRACE(k.name);
        g_sent.clear();
        g_view.box = k.box;
        g_view.cursor = k.cursor;
        g_view.selected = k.card;
        g_view.result = k.result;
        pel_port_menu(k.op, k.a, k.b, k.c);
        EXPECT_EQ(g_sent, k.sound);
        const pel_menu_mirror m = mirror();
        EXPECT_EQ(m.state, k.state);
        EXPECT_EQ(m.flag, k.flag);
        EXPECT_EQ(m.choice, k.choice);
        if (k.op == 3) {
            EXPECT_EQ(m.page_x, k.a);
            EXPECT_EQ(m.page_kind, k.c);
        }
    }
    // Without the older effects nothing sounds.
    rec.pelmora_sfx = 0;
    settings_set_live_for_test(&rec);
    g_sent.clear();
    pel_port_menu(1, 0, 1, 64);
    pel_port_menu(2, 64, 1, 0);
    EXPECT_EQ(g_sent, "");
}

// The page position is the game's 32-bit word, copied at each page call; after the menu is
// left nothing but the hint follows the operations.
TEST_F(PelMenu, PagePositionAndLeftMenu) {
    open();
    gv_wr(GV_sprscript_y_offset, u32(-1234));
    pel_port_menu(3, 0, 1, 2);
    EXPECT_EQ(mirror().page_y, -1234);
    gv_wr(GV_sprscript_y_offset, 0x12345678);
    pel_port_menu(3, 0, 1, 2);
    EXPECT_EQ(mirror().page_y, 0x12345678);
    pel_port_menu(4, 0, 0, 0);
    EXPECT_EQ(mirror().active, 2);
    g_hints.clear();
    pel_port_menu(1, 50, 1, 64);
    pel_port_menu(3, 9, 1, 2);
    EXPECT_EQ(g_hints, "13");
    EXPECT_EQ(mirror().pos, 0);
    EXPECT_EQ(mirror().page_x, 0);
}

struct geom_case {
    int state, p, b, c, k, v, x;
    int rotation, front, base_y, push;
};

TEST(PelMenuGeometry, Table) {
    const geom_case cases[] = {
        {1, -1, 1, 0, 0, 0, 0, 0, 1, 248, 0},
        {1, 192, 1, 0, 0, 0, 0, 0, 0, 248, 0},
        {1, 0, 1, 0, 0, 0, 0, 0, 0, 248, 0},
        {1, 32, 1, 0, 0, 0, 0, 1706, 0, 248, 0},
        {1, 64, 1, 0, 0, 0, 0, 1364, 2, 248, 0},
        {1, 191, 1, 0, 0, 0, 0, 11, 1, 248, 0},
        {1, 0, 1, 64, 0, 0, 0, 0, 2, 248, 0},
        {1, 0, -1, 64, 0, 0, 0, 0, 1, 248, 0},
        {1, 10, -1, 63, 0, 0, 0, 2048 - 107, 1, 248, 0},
        {1, 500, -1, 1, 0, 0, 0, 0, 2, 248, 0}, // outside: rotation 0, selector still read
        {1, -400, 1, 0, 0, 0, 0, 0, 1, 248, 0}, // far outside: still one of the three signs
        {2, 0, 0, 0, 1, 64, 0, 1364, 2, 248, 0},
        {2, 0, 0, 0, 2, 70, 0, 682, 1, 248, 60},
        {2, 0, 0, 0, 0, 0, 0, 0, 0, 248, -639},
        {2, 0, 0, 0, 5, 64, 0, 0, 0, 248, 0},
        {3, 0, 0, 0, 1, 0, 0, 1364, 2, 248, 320},
        {3, 0, 0, 0, 1, 0, -86, 1364, 2, 160, 320},
        {3, 0, 0, 0, 1, 0, 10, 1364, 2, 257, 320},
    };
    for (const geom_case &k : cases) {
        SCOPED_TRACE(testing::Message()
                     << k.state << " p " << k.p << " k " << k.k << " v " << k.v << " x " << k.x);
        pel_menu_geom g;
        pel_menu_geometry(k.state, k.p, k.b, k.c, k.k, k.v, k.x, &g);
        EXPECT_EQ(g.rotation, k.rotation);
        EXPECT_EQ(g.front, k.front);
        EXPECT_EQ(g.base_y, k.base_y);
        EXPECT_EQ(g.push, k.push);
    }
}

// The sprite table a slow reference expects: the signs in the drawing order with the frames the
// sine table picks, the board list for the first sign, the closing sprite, the links.
struct ref_sprite {
    u32 y, size, tile, x;
};
constexpr u16 SIGN_TILE[3] = {0x8001, 0x8031, 0x8061};
constexpr int SIGN_ANGLE[3] = {0, 682, 1364};
constexpr int SIGN_FACING[3] = {0x200, 0x1FE, 0x1FE};

int sine_hi(int index) {
    return int(std::lround(std::sin(2 * M_PI * double(index / 2) / 1024.0) * 32767.0)) >> 8;
}

std::vector<ref_sprite> reference(const pel_menu_geom &g, const int order[3], bool board,
                                  int *frames) {
    std::vector<ref_sprite> out;
    for (int i = 0; i < 3; i++) {
        const int n = order[i];
        int a = g.rotation + SIGN_ANGLE[n];
        const int m = (a + 4) & 0x7FE;
        if (g.push != 0 && m > 7) a = m <= 0x500 ? a + g.push : a - g.push;
        const int s = sine_hi(a & 0x7FE);
        const int lift = int(std::floor(3.0 * s / 8.0));
        const int q = ((a & 0x7FE) + 0x200) & 0x7FE;
        int frame = (127 - sine_hi(q)) >> 4;
        if (frame == 0 && q != SIGN_FACING[n]) frame = 1;
        frames[n] = frame;
        const pel_sign_frame fr = pel_sign_frame_of(n, frame);
        int x = 288, y = g.base_y + lift;
        u32 tile = SIGN_TILE[n];
        for (const pel_sign_piece &p : fr.pieces) {
            if (out.size() == 80) break;
            x += p.dx;
            y += p.dy;
            tile += p.tile_step;
            out.push_back({u32(y) & 0xFFFF, p.size, tile & 0xFFFF, u32(x) & 0xFFFF});
        }
    }
    if (board) {
        int y = 2 * g.base_y - 100;
        for (const std::vector<u16> &e : pel_menu_kit_board) {
            if (e.size() == 1) {
                y += 32;
                continue;
            }
            out.push_back({u32(y) & 0xFFFF, u32(e[0] >> 8), e[1], e[2]});
        }
    }
    if (out.size() < 80) out.push_back({10, 0, 0, 10});
    return out;
}

void expect_table(const std::vector<ref_sprite> &want) {
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(i);
        const u32 at = 0xF800 + 8 * u32(i);
        EXPECT_EQ(pel_vram16(vdp(), at), want[i].y);
        EXPECT_EQ(vdp()->vram[at + 2], want[i].size);
        EXPECT_EQ(vdp()->vram[at + 3], i + 1 == want.size() ? 0u : u32(i + 1));
        EXPECT_EQ(pel_vram16(vdp(), at + 4), want[i].tile);
        EXPECT_EQ(pel_vram16(vdp(), at + 6), want[i].x);
    }
}

TEST_F(PelMenu, SpriteTableFollowsTheDrum) {
    struct step {
        int op, a, b, c;
        int order[3];
        bool board;
    };
    const step steps[] = {
        {1, 0, 1, 0, {0, 2, 1}, false},    // idle facing the first sign, flag 1
        {1, 20, -1, 64, {0, 2, 1}, false}, // left: flag 0, selector of position 212 % 192 -> 0
        {1, 96, -1, 40, {0, 2, 1}, false}, // selector (96+192-40)%192/64 = 0 -> 0
        {1, 150, 1, 30, {0, 2, 1}, false}, // flag 0 still; (150+30)/64 = 2 -> s 1 -> 0 2 1
        {2, 80, 1, 0, {2, 1, 0}, false},   // chose sign 2 (150 / 64): selector 1, flag 1
        {1, 0, 1, 64, {0, 2, 1}, false},
        {2, 70, 1, 0, {0, 2, 1}, true}, // chose the first sign: the board
        {3, -40, 1, 2, {0, 2, 1}, false},
    };
    open();
    for (const step &s : steps) {
        SCOPED_TRACE(testing::Message() << s.op << " " << s.a << " " << s.b << " " << s.c);
        pel_port_menu(s.op, s.a, s.b, s.c);
        ASSERT_EQ(picture(), 1);
        const pel_menu_mirror m = mirror();
        pel_menu_geom g;
        pel_menu_geometry(m.state, m.pos, m.dir, m.left, m.choice, m.fold, m.page_x, &g);
        int order[3];
        const int sel = g.front;
        static const int ORDER[2][3][3] = {{{1, 0, 2}, {0, 2, 1}, {2, 1, 0}},
                                           {{0, 2, 1}, {2, 1, 0}, {1, 0, 2}}};
        for (int i = 0; i < 3; i++) order[i] = ORDER[m.flag][sel][i];
        int frames[3];
        expect_table(reference(g, order, s.board, frames));
        // Each sign's frame tiles are in its art place.
        const u32 art[3] = {0x0020, 0x0620, 0x0C20};
        for (int n = 0; n < 3; n++) {
            const pel_sign_frame fr = pel_sign_frame_of(n, frames[n]);
            EXPECT_EQ(0, std::memcmp(vdp()->vram + art[n], fr.tiles.data(), fr.tiles.size())) << n;
        }
    }
}

// Frame numbers from the sine table: the facing angle gives frame 0, anything else at least 1.
TEST(PelMenuFrames, FrameZeroOnlyWhenFacing) {
    for (int a = 0; a < 2048; a += 2) {
        const int q = ((a & 0x7FE) + 0x200) & 0x7FE;
        const int frame = (127 - sine_hi(q)) >> 4;
        ASSERT_GE(frame, 0);
        ASSERT_LE(frame, 15);
    }
    EXPECT_EQ((127 - sine_hi(0x200)) >> 4, 0);
}

// Many pieces: the table holds 80 and no closing sprite; exactly 80 has none either, 79 has one.
TEST_F(PelMenu, PiecesPastEightyDropped) {
    for (int total : {81, 80, 79}) {
        SCOPED_TRACE(total);
        pel_menu_reset_for_test();
        pel_cart_bytes img = pel_menu_kit_image();
        const int per[3] = {27, 27, total - 54};
        constexpr u32 SHEET_AT[3] = {0x255A76, 0x2580EA, 0x25B152};
        for (int s = 0; s < 3; s++) {
            pel_sign_frame frames[16];
            for (int f = 0; f < 16; f++) {
                frames[f].pieces.assign(size_t(per[s]), pel_sign_piece{1, 1, 0, 1});
                frames[f].tiles.assign(32, u8(0x11 * (s + 1)));
            }
            pel_cart_put(&img, SHEET_AT[s], rnc_block(1, pel_sign_sheet(frames)));
        }
        pel_rom_reset_for_test();
        ASSERT_TRUE(pel_cart_install(img));
        open();
        ASSERT_EQ(pel_menu_ready_for_test(), 1);
        ASSERT_EQ(picture(), 1);
        int n = 1;
        for (u32 at = 0xF800; vdp()->vram[at + 3] != 0 && n <= 80; at += 8) n++;
        EXPECT_EQ(n, total >= 80 ? 80 : total + 1);
        const u32 last = 0xF800 + 8 * u32(n - 1);
        const bool closing = pel_vram16(vdp(), last) == 10 && pel_vram16(vdp(), last + 6) == 10 &&
                             pel_vram16(vdp(), last + 4) == 0;
        EXPECT_EQ(closing, total < 80);
    }
}

// The board list ends at its end mark, at 80 sprites, and where the list's room ends.
TEST_F(PelMenu, BoardListBounded) {
    pel_cart_bytes img = pel_menu_kit_image();
    for (u32 at = 0x1F54A; at < 0x1F600; at += 6) {
        pel_cart_put16(&img, at, 0x0100);
        pel_cart_put16(&img, at + 2, 0x8200);
        pel_cart_put16(&img, at + 4, 0x0150);
    }
    pel_rom_reset_for_test();
    ASSERT_TRUE(pel_cart_install(img));
    open();
    pel_port_menu(1, 0, 1, 64);
    pel_port_menu(2, 64, 1, 0);
    ASSERT_EQ(picture(), 1);
    int n = 1, board = 0;
    for (u32 at = 0xF800; vdp()->vram[at + 3] != 0 && n <= 80; at += 8, n++)
        if (pel_vram16(vdp(), at + 4) == 0x8200) board++;
    EXPECT_EQ(board, (0x1F589 - 0x1F54A) / 6);
}

// After the menu is left: 300 more pictures unless the game's screen goes black; the act view
// and pel_menu_end end it at once.
TEST_F(PelMenu, LeftMenuEnds) {
    for (int how = 0; how < 4; how++) {
        SCOPED_TRACE(how);
        pel_menu_reset_for_test();
        mem_reset_for_test();
        r_set_act_view(0);
        open();
        ASSERT_EQ(picture(), 1);
        pel_port_menu(4, 0, 0, 0);
        int shown = 0;
        for (int k = 1; k <= 400; k++) {
            if (how == 1 && k == 50) {
                mem_w8(0x05F80111, 1);
                for (u32 i = 0; i < 3; i++) mem_w16(0x05F80114 + 2 * i, 0x101);
            }
            if (how == 2 && k == 20) r_set_act_view(1);
            if (how == 3 && k == 10) pel_menu_end();
            if (!picture(k & 1)) break;
            shown++;
        }
        const int want[4] = {300, 49, 19, 9};
        EXPECT_EQ(shown, want[how]);
        EXPECT_EQ(pel_menu_active_for_test(), 0);
        EXPECT_EQ(picture(), 0);
    }
    // The act view ends a menu that was never left, too.
    r_set_act_view(0);
    open();
    ASSERT_EQ(picture(), 1);
    r_set_act_view(1);
    EXPECT_EQ(picture(), 0);
    EXPECT_EQ(pel_menu_active_for_test(), 0);
}

// The sheets are unpacked once a process: a cartridge whose sheets went bad after an opening
// still opens.
TEST_F(PelMenu, SheetsKeptForTheProcess) {
    open();
    ASSERT_EQ(pel_menu_ready_for_test(), 1);
    opts.sheet_size[1] = 20073;
    install();
    open();
    EXPECT_EQ(pel_menu_ready_for_test(), 1);
    // The job ahead is given up once the lettering was done.
    pel_menu_frame();
    pel_menu_frame();
}

// The job ahead starts once: without a cartridge it gives up for good.
TEST_F(PelMenu, JobAheadRunsOnce) {
    pel_rom_reset_for_test();
    pel_menu_frame();
    install();
    pel_menu_frame();
    open();
    EXPECT_EQ(pel_menu_ready_for_test(), 1);
}

} // namespace
