// The frame scene of the older look from the game's sprite list: links, forced palette lines,
// kept palettes, recolours, HUD digits, act 9's scenery, animated art, the camera, raised cells
// and the boss hit flash.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/regs.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_gfx_local.h"
#include "tests/support/pel_cart.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Writes sprite entries, object slots, camera and game variables straight into emulated memory,
// calls `pel_port_sprites` as the game would, and checks the scene it leaves in
// `g_pel_look.frame`. The cartridge image is installed once for the suite, while memory and
// graphics state are reset before each test. Hooks that feed a scene, such as the palette keeps
// and the object sprite ranges, have to run before the `pel_port_sprites` call that is to use
// them. Raised cells are collected between scenes, and the next build prunes them.
constexpr u32 SPRITES = 0x0609A34C;
// Object slots are 52 bytes apart; the keep hook accepts indexes 0 to 79.
constexpr u32 SLOTS = 0x060A5D38;
constexpr u32 HUD_ART = 0x144C1E;

u32 slot_at(int i) {
    return SLOTS + 52u * u32(i);
}

// Entry e of the game's sprite list.
void game_sprite(u32 e, int x, int y, u8 size, u8 link, u16 attr) {
    // An entry is eight bytes: Y, size, link, attribute, X. Both positions are stored 128 too
    // high, so -5 is written as 123 and a Y of -128 as 0.
    const u32 at = SPRITES + 8 * e;
    mem_w16(at, u16(y + 128));
    mem_w8(at + 2, size);
    mem_w8(at + 3, link);
    mem_w16(at + 4, attr);
    mem_w16(at + 6, u16(x + 128));
}

// n entries linked in order, tile base + index, palette bits pal.
void game_list(int n, u16 tile, u16 pal) {
    // The last entry gets link 0, which ends the list. The index is added to the tile number, so
    // tile + n must stay within the low 11 bits or it would run into the flip and palette bits.
    for (int e = 0; e < n; e++)
        game_sprite(u32(e), 10 * e, 5 * e, 0, u8(e + 1 < n ? e + 1 : 0), u16(pal | (tile + e)));
}

void camera(int x, int y) {
    mem_w16(gt_at(GT_camera_rec, 0), u16(x));
    mem_w16(gt_at(GT_camera_rec, 0) + 2, u16(y));
}

// Fixture for one prepared act with every tile's palette line left to the game. Tests override
// only the state they are about.
class PelScene : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(mem_init(), 1);
        pel_rom_reset_for_test();
        ASSERT_TRUE(pel_cart_install(pel_cart_image(77)));
    }
    void SetUp() override {
        mem_reset_for_test();
        pel_gfx_reset_for_test();
        // A level other than 0 stands for a prepared act; with 0, `pel_port_sprites` builds no
        // scene.
        g_pel_act.level = 1;
        g_pel_act_version++;
        // One byte per tile: 0 to 3 force that palette line, and this value leaves the sprite's
        // own palette bits in place.
        std::memset(g_pel_line, PEL_GFX_LINE_USER, sizeof g_pel_line);
        // The variable holds the index of the last screen-fixed entry, not a count: 0 fixes entry
        // 0, and 4 fixes entries 0 to 4. All ones is therefore -1, which fixes none.
        gv_wr(GV_sprite_count, 0xFFFFFFFFu); // no screen-fixed sprites
    }
    // A reference, not a copy, so each check sees the scene of the latest build.
    const pel_gfx_scene &f = g_pel_look.frame;
};

// Entries 1 and 2 link to each other, so the walk is 0, 1, 2, 1, 2 and so on until the scene's
// limit cuts it. Odd scene positions then hold entry 1 and even ones entry 2.
TEST_F(PelScene, FollowsTheLinksAndStopsALoopAt128) {
    game_sprite(0, -5, 7, 0x0A, 1, 0x8123);
    game_sprite(1, 300, -128, 3, 2, 0x0456);
    game_sprite(2, 0, 0, 0, 1, 0x0001); // back to entry 1
    pel_port_sprites();
    ASSERT_EQ(f.count, 128);
    EXPECT_EQ(f.present, 1);
    EXPECT_EQ(f.spr[0].x, -5);
    EXPECT_EQ(f.spr[0].y, 7);
    EXPECT_EQ(f.spr[0].size, 0x0A);
    EXPECT_EQ(f.spr[0].attr, 0x8123);
    EXPECT_EQ(f.spr[1].x, 300);
    EXPECT_EQ(f.spr[1].y, -128);
    for (int i = 1; i < 128; i++) ASSERT_EQ(f.game_index[i], i % 2 ? 1 : 2) << i;
    // A list that ends: the link of 0 ends it after that entry.
    game_list(3, 0x100, 0);
    pel_port_sprites();
    EXPECT_EQ(f.count, 3);
}

TEST_F(PelScene, LineBytesForceThePaletteLine) {
    const struct {
        u8 line;
        u16 want;
    } cases[] = {{0, 0x0000}, {1, 0x2000}, {2, 0x4000}, {3, 0x6000}, {PEL_GFX_LINE_USER, 0x6000}};
    for (const auto &c : cases) {
        g_pel_line[0x200] = c.line;
        game_sprite(0, 0, 0, 0, 0, u16(0x8000 | 0x6000 | 0x1000 | 0x200));
        pel_port_sprites();
        EXPECT_EQ(f.spr[0].attr & 0x6000, c.want) << "line byte " << int(c.line);
        EXPECT_EQ(f.spr[0].attr & ~0x6000, 0x9200) << "the other bits stay";
    }
}

TEST_F(PelScene, KeptPaletteLivesWhileTheGameLeavesTheBitsAlone) {
    const u32 slot = slot_at(5);
    mem_w16(slot + 0x22, 156); // a crock
    mem_w16(slot + 0x16, 0x2000 | 0x300);
    pel_port_pal_keep(slot + 0x16, 0x6000);
    u16 kept = 0, seen = 0;
    EXPECT_EQ(pel_scene_keep_for_test(5, &kept, &seen), 0x6000);
    EXPECT_EQ(kept, 0x2000);
    // The game then sets both palette bits; the object's sprites are entries 2 and 3.
    mem_w16(slot + 0x16, 0x6000 | 0x300);
    pel_port_pal_keep(slot + 0x16, 0x2000); // a later call changes nothing
    EXPECT_EQ(pel_scene_keep_for_test(5, &kept, &seen), 0x6000);
    auto frame = [&](int built) {
        game_list(6, 0x300, 0x6000);
        if (built) {
            mem_w16(slot + 2, 2 * 8);
            pel_port_obj_sprites(slot, 4 * 8);
        }
        pel_port_sprites();
    };
    // Palette line of each scene sprite, taken from attribute bits 13 and 14.
    auto lines = [&] {
        std::vector<int> v;
        for (int i = 0; i < f.count; i++) v.push_back((f.spr[i].attr >> 13) & 3);
        return v;
    };
    frame(1);
    EXPECT_EQ(lines(), (std::vector<int>{3, 3, 1, 1, 3, 3}));
    // A frame in which the object built no sprites: its last range is not applied again.
    frame(0);
    EXPECT_EQ(lines(), (std::vector<int>{3, 3, 3, 3, 3, 3}));
    frame(1);
    EXPECT_EQ(lines(), (std::vector<int>{3, 3, 1, 1, 3, 3}));
    // The game changes the bits: the keep ends for good.
    mem_w16(slot + 0x16, 0x4000 | 0x300);
    frame(1);
    EXPECT_EQ(lines(), (std::vector<int>{3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(pel_scene_keep_for_test(5, &kept, &seen), 0);
    // Putting back the value under which the keep had worked shows that it was dropped, not merely
    // suspended.
    mem_w16(slot + 0x16, 0x6000 | 0x300);
    frame(1);
    EXPECT_EQ(lines(), (std::vector<int>{3, 3, 3, 3, 3, 3}));

    // An empty slot loses its keep; a new act forgets every keep.
    pel_port_pal_keep(slot + 0x16, 0x6000);
    EXPECT_NE(pel_scene_keep_for_test(5, &kept, &seen), 0);
    mem_w16(slot + 0x22, 0);
    frame(1);
    EXPECT_EQ(pel_scene_keep_for_test(5, &kept, &seen), 0);
    // The slot is filled again before the new keep, so that only the start of the act can be what
    // removes it.
    mem_w16(slot + 0x22, 156);
    pel_port_pal_keep(slot + 0x16, 0x6000);
    pel_act_start();
    frame(1);
    EXPECT_EQ(pel_scene_keep_for_test(5, &kept, &seen), 0);
}

// The only valid address is the word at 0x16 of a slot. The list tries one slot before the table,
// one byte to either side of the word, the slot just past the end and an unrelated address.
TEST_F(PelScene, KeepHooksIgnoreAddressesOutsideTheSlots) {
    const u32 bad[] = {SLOTS + 0x16 - 52, slot_at(3) + 0x15, slot_at(3) + 0x17, slot_at(80) + 0x16,
                       0x06000000u};
    for (u32 a : bad) pel_port_pal_keep(a, 0x6000);
    for (int i = 0; i < 80; i++) {
        u16 k, s;
        ASSERT_EQ(pel_scene_keep_for_test(i, &k, &s), 0) << i;
    }
    // The last slot is still accepted, which pins the upper bound between 79 and 80.
    pel_port_pal_keep(slot_at(79) + 0x16, 0x6000);
    u16 k, s;
    EXPECT_EQ(pel_scene_keep_for_test(79, &k, &s), 0x6000);
    pel_port_obj_sprites(slot_at(79) + 1, 64); // not a slot: nothing, no crash
}

TEST_F(PelScene, RecoloursOfWorldSprites) {
    const struct {
        const char *name;
        u16 shield, zone_layout, attr;
        u16 want_pal;
    } cases[] = {
        {"shield art, shield 0x46C0", 0x46C0, 0, 0x06C4, 0x4000},
        {"shield art, bit 15 ignored", 0xC6C0, 0, 0x26C4, 0x4000},
        {"shield art, another shield", 0x0001, 0, 0x06CF, 0x6000},
        {"shield art, no shield", 0x8000, 0, 0x26C4, 0x2000},
        {"not shield art", 0x46C0, 0, 0x06D0, 0x0000},
        {"scenery tile in zone 1", 0, 0x1000, 0x06E2, 0x2000},
        {"scenery tile in zone 1 with a palette", 0, 0x1000, 0x46E2, 0x4000},
        {"scenery tile in zone 2", 0, 0x2000, 0x06E2, 0x0000},
    };
    for (const auto &c : cases) {
        gv_wr(GV_shield, c.shield);
        gv_wr(GV_map_layout, c.zone_layout);
        game_sprite(0, 0, 0, 0, 1, c.attr);
        game_sprite(1, 0, 0, 0, 0, c.attr);
        gv_wr(GV_sprite_count, 0); // entry 0 is screen-fixed and keeps its colours
        pel_port_sprites();
        EXPECT_EQ(f.spr[0].attr, c.attr) << c.name;
        EXPECT_EQ(f.spr[1].attr & 0x6000, c.want_pal) << c.name;
        EXPECT_EQ(f.spr[1].attr & 0x9FFF, c.attr & 0x9FFF) << c.name;
    }
}

// A screen-fixed sprite with digit art makes the scene load it: 640 bytes at 0xF500 fill tiles
// 0x7A8 to 0x7BB, and the two colon tiles follow at 0x7BC and 0x7BD.
TEST_F(PelScene, HudDigitsAndTheColonTiles) {
    game_sprite(0, 0, 0, 0, 0, 0x07B0);
    gv_wr(GV_sprite_count, 0);
    std::memset(g_pel_line + 0x7A0, 2, 0x20);
    const u32 v0 = g_pel_vram_version;
    pel_port_sprites();
    EXPECT_EQ(g_pel_vram_version, v0 + 2);
    for (u32 i = 0; i < 640; i++) ASSERT_EQ(g_pel_vram[0xF500 + i], pel_r8(HUD_ART + i)) << i;
    static const u8 COLON[64] = {0, 0, 0, 0,    0,    0, 0, 0,    0,    0, 0, 0,    0,    0x11,
                                 0, 0, 0, 0x11, 0x70, 0, 0, 0x11, 0x70, 0, 0, 0x07, 0x70, 0,
                                 0, 0, 0, 0,    0,    0, 0, 0,    0,    0, 0, 0,    0,    0x11,
                                 0, 0, 0, 0x11, 0x70, 0, 0, 0x11, 0x70, 0, 0, 0x07, 0x70, 0,
                                 0, 0, 0, 0,    0,    0, 0, 0};
    EXPECT_EQ(std::memcmp(g_pel_vram + 0x7BC * 32, COLON, 64), 0);
    for (int t = 0x7A8; t <= 0x7BD; t++) EXPECT_EQ(g_pel_line[t], PEL_GFX_LINE_USER) << t;
    EXPECT_EQ(g_pel_line[0x7A7], 2);
    // A world sprite with that art does not ask for the digits.
    std::memset(g_pel_vram + 0xF500, 0, 0x300);
    gv_wr(GV_sprite_count, 0xFFFFFFFFu);
    pel_port_sprites();
    // Byte 13 is nonzero in the colon art, so a zero here means the tiles were not written again.
    EXPECT_EQ(g_pel_vram[0x7BC * 32 + 13], 0);
}

// Act 9 adds two runs of eight sprites, each stepping 16 dots right and 8 down, from world (5536,
// 2408) and (5344, 2600). The camera's Y selects the runs: at 0x900 the second would start at
// screen Y 296, below the picture, while at 0x950 they start at 24 and 216 and both appear.
TEST_F(PelScene, Act9ScenerySprites) {
    g_pel_act.level = 9;
    mem_w16(gt_at(GT_player_rec, 0) + 8, 0xD00);
    // Half of what the view has beyond 320 dots. Screen X runs from -m to 320 + m, so the cases
    // shift the camera by m to hold at any width.
    const int m = (pel_gfx_width() - 320) / 2;
    const struct {
        const char *name;
        int cam_x, cam_y, game_sprites;
        // Each number is the sprite's index in its run, plus 100 for the second run: 103 is
        // expected at world X 5344 + 48. In the case cut at the right edge, index 4 lands at 314 +
        // m and is kept, and index 5 at 330 + m is dropped.
        std::vector<int> xs; // world x of the added sprites
    } cases[] = {
        {"first run whole", 5536 - 200 + m, 0x900, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"first run cut at the right edge", 5536 - 250 - m, 0x900, 0, {0, 1, 2, 3, 4}},
        {"first run starts too far left", 5536 + 128 + m, 0x900, 0, {}},
        {"both runs, the first cut short",
         5344 - 100 - m,
         0x950,
         0,
         {0, 1, 100, 101, 102, 103, 104, 105, 106, 107}},
        {"second run only", 5344 - 100 - m, 0x9C0, 0, {100, 101, 102, 103, 104, 105, 106, 107}},
        {"no run below", 5344, 0xA80, 0, {}},
        {"room for two more", 5536 - 200 + m, 0x900, 78, {0, 1}},
    };
    for (const auto &c : cases) {
        if (c.game_sprites)
            game_list(c.game_sprites, 0x100, 0);
        else
            game_sprite(0, 0, 0, 0, 0, 0x0100);
        camera(c.cam_x, c.cam_y);
        pel_port_sprites();
        // The game's own sprites come first and the scenery is appended. With 78 of them only two
        // more are added, a total of 80, although a followed list may reach 128.
        const int base = c.game_sprites ? c.game_sprites : 1;
        ASSERT_EQ(f.count - base, int(c.xs.size())) << c.name;
        for (size_t i = 0; i < c.xs.size(); i++) {
            const pel_gfx_sprite &s = f.spr[base + int(i)];
            const int k = c.xs[i] % 100, second = c.xs[i] >= 100;
            EXPECT_EQ(s.x, (second ? 5344 : 5536) + 16 * k - c.cam_x) << c.name << " " << i;
            EXPECT_EQ(s.y, (second ? 2600 : 2408) + 8 * k - c.cam_y) << c.name << " " << i;
            EXPECT_EQ(s.size, 6);
            EXPECT_EQ(s.attr, 0x00E4);
            // 0xFF marks a sprite that has no entry in the game's list.
            EXPECT_EQ(f.game_index[base + int(i)], 0xFF);
            EXPECT_EQ(f.mesh[base + int(i)], 0);
        }
    }
    // Only past the player's X of 0xCFF.
    mem_w16(gt_at(GT_player_rec, 0) + 8, 0xCFF);
    game_sprite(0, 0, 0, 0, 0, 0x0100);
    camera(5536 - 200 + m, 0x900);
    pel_port_sprites();
    EXPECT_EQ(f.count, 1);
}

// The previous camera is that of the preceding build. The first build has none and uses its own
// position, so an in-between picture has no jump to draw.
TEST_F(PelScene, CameraAndRaisedCells) {
    game_sprite(0, 0, 0, 0, 0, 0x0100);
    camera(1000, 500);
    pel_port_sprites();
    EXPECT_EQ(f.prev_x, 1000);
    EXPECT_EQ(f.prev_y, 500);
    pel_port_sprites();
    EXPECT_EQ(f.prev_x, f.cam_x);
    EXPECT_EQ(f.prev_y, f.cam_y);
    camera(1003, 498);
    pel_port_sprites();
    EXPECT_EQ(f.prev_x, 1000);
    EXPECT_EQ(f.prev_y, 500);
    EXPECT_EQ(f.cam_x, 1003);
    EXPECT_EQ(f.cam_y, 498);

    // A row raised twice adds its 8 cells once.
    auto raise = [](int x, int y) {
        // The hook takes its position from registers 1 (X) and 0 (Y), not from arguments.
        reg_set_w(reg_cell(1), u16(x));
        reg_set_w(reg_cell(0), u16(y));
        pel_port_raise();
    };
    // X 1100 and Y 600 are column 137 and row 75, so the cells are columns 137 to 144, packed as
    // column in the high half and row in the low half.
    raise(1100, 600);
    raise(1100, 600);
    ASSERT_EQ(g_pel_look.nraised, 8);
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(g_pel_look.raised[k], u32(1100 / 8 + k) << 16 | u32(600 / 8)) << k;
    // X 1108 starts at column 138, so only column 145 is new.
    raise(1108, 600); // overlaps by 7 cells
    EXPECT_EQ(g_pel_look.nraised, 9);
    // Division would round towards zero and give column -1 and row 0.
    raise(-9, -1); // arithmetic shifts: column -2, row -1
    EXPECT_EQ(g_pel_look.raised[9], u32(u16(-2)) << 16 | 0xFFFF);
    // Pruned to the view widened by 2 cells.
    pel_port_sprites();
    // Both halves are read back as signed, since cells left of or above the map have negative
    // numbers.
    for (int i = 0; i < g_pel_look.nraised; i++) {
        const int col = s16(g_pel_look.raised[i] >> 16), row = s16(g_pel_look.raised[i]);
        const int w = pel_gfx_width(), m = (w - 320) / 2;
        EXPECT_GE(col, ((1003 - m) >> 3) - 2);
        EXPECT_LE(col, ((1003 - m + w) >> 3) + 2);
        EXPECT_GE(row, (498 >> 3) - 2);
        EXPECT_LE(row, ((498 + 224) >> 3) + 2);
    }
    EXPECT_EQ(g_pel_look.nraised, 9) << "the cells left of the map go";
    // At most 128 cells; none without a prepared act.
    for (int r = 0; r < 40; r++) raise(1000, 8 * r);
    // The 40 rows offer 320 cells, far more than the list holds; the surplus is dropped.
    EXPECT_EQ(g_pel_look.nraised, 128);
    g_pel_look.nraised = 0;
    g_pel_act.level = 0;
    raise(1000, 0);
    EXPECT_EQ(g_pel_look.nraised, 0);
}

TEST_F(PelScene, BossFlashAnimatedArtAndNoAct) {
    // The command's address counts bytes and a colour takes two: 0x10 is colour 8 and 0x7F rounds
    // down to 63. 0x80 is past the 64 colours. 0xC110 shows that the address is not cut to its low
    // byte, which would hit colour 8 again.
    const struct {
        u16 cmd, colour;
        int index; // -1: nothing written
    } flashes[] = {
        {0xC010, 0x0E0E, 8}, {0xC07F, 0x0222, 63}, {0xC080, 0x0444, -1}, {0xC110, 0x0666, -1}};
    for (const auto &c : flashes) {
        std::memset(g_pel_look.cram, 0, sizeof g_pel_look.cram);
        mem_w16(gt_at(GT_boss_flash_cram, 0), c.cmd);
        mem_w16(gt_at(GT_boss_flash_cram, 1), c.colour);
        pel_port_sprites();
        for (int i = 0; i < 64; i++)
            EXPECT_EQ(g_pel_look.cram[i], i == c.index ? c.colour : 0) << std::hex << c.cmd;
    }
    // Level 7's animated art, frame 2 of kind 1.
    g_pel_act.level = 7;
    // A frame is 0x200 bytes, so frame 2 starts 0x400 into the art.
    gv_wr(GV_art_anim_request, 1);
    gv_wr(GV_art_anim_frame, 2);
    pel_port_sprites();
    for (u32 i = 0; i < 0x200; i++)
        ASSERT_EQ(g_pel_vram[0x720 + i], pel_r8(0x0DEAFE + 0x400 + i)) << i;
    // A frame number far past the art copies nothing and reads nothing outside the image.
    std::memset(g_pel_vram, 0, PEL_GFX_VRAM);
    // In 32-bit arithmetic this frame times 0x200 wraps to -0x200, an address just before the art
    // and still inside the image. A check of the final address alone would let it through.
    gv_wr(GV_art_anim_frame, 0xFFFFFFFFu);
    pel_port_sprites();
    EXPECT_EQ(g_pel_vram[0x720], 0);
    // Without a prepared act nothing is built.
    g_pel_act.level = 0;
    // Earlier builds in this test left the flag at 1, so it is cleared to show that none sets it
    // now.
    g_pel_look.frame.present = 0;
    pel_port_sprites();
    EXPECT_EQ(g_pel_look.frame.present, 0);
}

TEST_F(PelScene, AttractDemoCaptions) {
    gv_wr(GV_demo_mode, 1);
    gv_wr(GV_sprite_count, 4); // entries 0 to 4 screen-fixed
    const u16 tiles[] = {0x06B0, 0x06A0, 0x06A2, 0x06A4, 0x0100, 0x06B0};
    for (u32 e = 0; e < 6; e++) game_sprite(e, 7, 9, 1, u8(e < 5 ? e + 1 : 0), tiles[e]);
    // The captions sit at 0x68 only with divider 0x22 and no title card running; 0x23 or a running
    // card puts them at 0x80.
    const struct {
        int card;
        u16 divider;
        int y;
    } cases[] = {{0, 0x22, 0x68}, {0, 0x23, 0x80}, {1, 0, 0x80}};
    for (const auto &c : cases) {
        g_pel_look.card.countdown = c.card ? 50 : 0;
        mem_w16(gt_at(GT_frame_dividers, 10), c.divider);
        pel_port_sprites();
        EXPECT_EQ(f.spr[0].x, 0x84);
        EXPECT_EQ(f.spr[0].size, 0x0D);
        EXPECT_EQ(f.spr[0].y, c.y);
        EXPECT_EQ(f.spr[0].attr, 0xE6B0);
        EXPECT_EQ(f.spr[1].x, 0xA4);
        EXPECT_EQ(f.spr[1].size, 9);
        EXPECT_EQ(f.spr[1].y, c.y);
        EXPECT_EQ(f.spr[1].attr, 0xE6A0);
        // Y -128 is above the picture. The sprite stays in the list, so the positions of later
        // ones do not shift.
        EXPECT_EQ(f.spr[2].y, -128);
        EXPECT_EQ(f.spr[3].y, -128);
        EXPECT_EQ(f.spr[4].y, 9) << "other art stays";
        EXPECT_EQ(f.spr[5].x, 7) << "a world sprite stays";
        EXPECT_EQ(f.spr[5].attr, 0x06B0);
    }
    gv_wr(GV_demo_mode, 0);
    g_pel_look.card.countdown = 0;
    pel_port_sprites();
    EXPECT_EQ(f.spr[0].x, 7);
}

// Each build takes at most one step off the countdown. At 75 it waits until the fade count has
// passed 16, at 76 it does not wait, and at 0 it stays there instead of going negative.
TEST_F(PelScene, TitleCardStepsWhileItRuns) {
    game_sprite(0, 0, 0, 0, 0, 0x0100);
    const struct {
        int countdown, fade_count, steps;
    } cases[] = {{76, 0, 1}, {75, 16, 0}, {75, 17, 1}, {0, 20, 0}};
    for (const auto &c : cases) {
        g_pel_look.card.countdown = c.countdown;
        g_pel_look.card.fade_count = c.fade_count;
        pel_port_sprites();
        EXPECT_EQ(g_pel_look.card.countdown, c.countdown - c.steps)
            << c.countdown << ", " << c.fade_count;
    }
}

} // namespace
