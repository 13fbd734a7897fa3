// The vertical-blank handlers: the sound requests of each blank and the players they take, the
// sprite list on held screens while files load, the plane strips and the animated art, the
// soft-reset buttons in each state, the colour mix and the priorities; the controllers read
// into the pad words by device id, the joypad long of each button; the registration of the
// handlers in the platform's frame cycle and the game's frame wait on them.
#include "game/runtime/runtime.h"
#include "game/program/xlat_table.h"

#include "host/frame.h"
#include "game/records/gvars.h"
#include "game/program/program_restore.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "sound/sound.h"
#include "video/bge.h"

#include "tests/game/port_answers.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr u32 SPE_VRAM = 0x25C00000u;
// The images are where the handler takes plane strips from and the maps are where it puts them.
// The two maps lie 0x4000 bytes apart, so one fill of 0x8000 from PLANE_A_MAP clears both.
constexpr u32 PLANE_A_IMAGE = 0x00240000u;
constexpr u32 PLANE_B_IMAGE = 0x00244000u;
constexpr u32 PLANE_A_MAP = 0x25E60000u;
constexpr u32 PLANE_B_MAP = 0x25E64000u;
// The word at BIOS_VECTOR holds a function's address. SetUp stores FAKE_BIOS there and registers
// fake_bios under that address, so a handler that calls through the vector only raises a counter.
constexpr u32 BIOS_VECTOR = 0x0600026Cu;
constexpr u32 FAKE_BIOS = 0x06001230u;

// The defaulted comparison lets a whole vector of starts be checked at once, which covers their
// order and number as well as their contents.
struct seq_start {
    int player, bank, song;
    bool operator==(const seq_start &) const = default;
};
std::vector<seq_start> s_starts;
// Sees the commands given to the sound side and keeps only sequence starts; other codes pass
// unrecorded, so the expected lists need not mention them.
void tap(const snd_cmd *c) {
    if (c->code == SND_CMD_START_SEQ) s_starts.push_back({c->p[0], c->p[1], c->p[2]});
}

int s_bios_calls;
void fake_bios(void) {
    s_bios_calls++;
}

class VBlank : public ::testing::Test {
  protected:
    // Memory comes first, then the game's initial data, then the resets of the library state. The
    // address table is reset before the game's entries and the fake BIOS go in, and the game words
    // are written last so that no reset follows them.
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        ASSERT_EQ(init_data_restore(), 1);
        per_reset_for_test();
        xlat_reset_for_test();
        xlat_install_game_table();
        xlat_reset_stack();
        v3d_warn_reset();
        port_answers_reset();
        sound_reset_for_test();
        frame_reset_for_test();
        platform_set_modes_for_test(1, 1);
        klib_int_reset();
        sound_set_command_tap_for_test(tap);
        s_starts.clear();
        s_bios_calls = 0;
        xlat_register_fn(FAKE_BIOS, fake_bios);
        mem_w32(BIOS_VECTOR, FAKE_BIOS);
        gv_wr(GV_spe_vram, SPE_VRAM);
        gv_wr(GV_vram_image_base, 0x25C10000u);
        // Three commands, so that entry 2, the one list_reached_vram compares, belongs to the
        // list.
        gv_wr(GV_spe_cmd_count, 3);
        // A negative row or column means no strip is waiting; the strip test checks this with its
        // -1 rows.
        gv_wr(GV_plane_strip_row, -1);
        gv_wr(GV_plane_strip_col, -1);
        mem_w32(gt_at(GT_plane_map_src, 0), PLANE_A_IMAGE);
        mem_w32(gt_at(GT_plane_map_src, 1), PLANE_B_IMAGE);
        // The hold word picks the handler's state: 0 during an act, 1 on a held screen. The
        // soft-reset test also uses 2, which is neither.
        gv_wr(GV_vblank_hold, 0);
    }
    // The tap is taken out before the sound reset so that nothing done there is recorded, and the
    // platform modes go back to 0, 0 for whichever test runs next.
    void TearDown() override {
        klib_int_reset();
        sound_set_command_tap_for_test(nullptr);
        sound_reset_for_test();
        frame_reset_for_test();
        platform_set_modes_for_test(0, 0);
        per_reset_for_test();
        port_calls_reset_for_test();
        xlat_reset_for_test();
    }
};

// Sound table entries {bank, song} for the requests the cases use.
void sound_table(void) {
    // Each table entry is two bytes, bank then song, indexed by the request number. Entry 0x42 has
    // bank 9, the bank for which no sequence is expected to start.
    const std::pair<u16, std::array<u8, 2>> t[] = {
        {0x3C, {1, 0x3C}}, {0x40, {2, 0x40}}, {0x41, {3, 0x41}}, {0x42, {9, 1}}, {0xAB, {4, 0xAB}},
    };
    for (const auto &[e, v] : t) mem_write(gt_at(GT_sound_request_table, e), v.data(), 2);
}

// Ordinary requests take players 0 to 6 in turn. Player 7 stays out of the turn and serves request
// 0x3C from either word and 0xAB from word B. With two ordinary requests in one blank B goes first
// and A waits: A 0x40 and B 0x41 give player 0 song 0x41, then player 1 song 0x40 on the next
// blank, leaving the turn at 2.
TEST_F(VBlank, SoundRequestsTakeTheirPlayers) {
    // Marks a word that is not written before the blank, so that blank works on whatever the one
    // before it left there.
    constexpr u16 KEEP = 0xFFFF;
    struct row {
        const char *what;
        std::vector<std::pair<u16, u16>> blanks; // A and B written before each blank
        std::vector<seq_start> starts;
        u16 a_after, b_after;
        // The player the next ordinary request would take. Eight requests use 0 to 6 and then 0
        // again, so this ends at 1; starts on player 7 and requests of bank 9 leave it alone.
        u32 next_after;
        // Bank in the high byte and song in the low one: 0x0512 turns A's request into bank 5,
        // song 0x12. With -1 the table's own entry is used.
        int homing; // port_homing_pair's answer
    } rows[] = {
        {"both 0x3C: player 7 twice", {{0x3C, 0x3C}}, {{7, 1, 0x3C}, {7, 1, 0x3C}}, 0, 0, 0, -1},
        {"B before A, A on the next blank",
         {{0x40, 0x41}, {KEEP, KEEP}},
         {{0, 3, 0x41}, {1, 2, 0x40}},
         0,
         0,
         2,
         -1},
        {"bank 9 starts nothing and keeps the turn", {{0x42, 0}}, {}, 0, 0, 0, -1},
        {"bank 9 in B", {{0, 0x42}}, {}, 0, 0, 0, -1},
        {"B 0xAB on 7, then A in turn", {{0x40, 0xAB}}, {{7, 4, 0xAB}, {0, 2, 0x40}}, 0, 0, 1, -1},
        {"0xAB in A is ordinary", {{0xAB, 0}}, {{0, 4, 0xAB}}, 0, 0, 1, -1},
        {"A 0x3C on 7, then B in turn", {{0x3C, 0x41}}, {{7, 1, 0x3C}, {0, 3, 0x41}}, 0, 0, 1, -1},
        {"seven in turn, the eighth on player 0 again",
         std::vector<std::pair<u16, u16>>(8, {0, 0x41}),
         {{0, 3, 0x41},
          {1, 3, 0x41},
          {2, 3, 0x41},
          {3, 3, 0x41},
          {4, 3, 0x41},
          {5, 3, 0x41},
          {6, 3, 0x41},
          {0, 3, 0x41}},
         0,
         0,
         1,
         -1},
        {"the port's homing pair replaces A's bank and song",
         {{0x40, 0}},
         {{0, 5, 0x12}},
         0,
         0,
         1,
         0x0512},
        {"a homing pair of bank 9 starts nothing", {{0x40, 0}}, {}, 0, 0, 0, 0x0901},
        {"the homing pair is not asked for B", {{0, 0x41}}, {{0, 3, 0x41}}, 0, 0, 1, 0x0512},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        port_answers_reset();
        port_calls_set_answer_for_test("port_homing_pair", r.homing);
        sound_table();
        s_starts.clear();
        // Each row counts its turn from player 0, so the rows do not depend on their order.
        gv_wr(GV_sound_player_next, 0);
        for (auto [a, b] : r.blanks) {
            if (a != KEEP) mem_w16(gt_at(GT_sound_request, 0), a);
            if (b != KEEP) mem_w16(gt_at(GT_sound_request, 1), b);
            G_Sys_VBlankIn();
        }
        EXPECT_EQ(s_starts, r.starts);
        EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)), r.a_after);
        EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 1)), r.b_after);
        EXPECT_EQ(gv_rd(GV_sound_player_next), r.next_after);
    }
}

// The sprite list's third command, as video memory holds it after a blank.
bool list_reached_vram(void) {
    // Entry 2 is the first one to compare, because the handler rewrites entries 0 and 1 on the
    // way. It lies 2 * 32 = 64 bytes into video memory.
    std::vector<u8> list(32), vram(32);
    mem_read(list.data(), gt_at(GT_spe_cmd_list, 2), 32);
    mem_read(vram.data(), SPE_VRAM + 64, 32);
    return list == vram;
}

// Runs all 24 combinations of hold, loading, load_screen_hold and region against one condition.
TEST_F(VBlank, HeldScreensCopyTheSpriteListUnlessAFileLoads) {
    for (u32 hold : {0u, 1u})
        for (u32 loading : {0u, 1u})
            for (u32 keep : {0u, 1u})
                for (int region : {0, 1, 2}) {
                    SCOPED_TRACE(testing::Message()
                                 << "hold " << hold << " loading " << loading
                                 << " load_screen_hold " << keep << " region " << region);
                    port_answer_region(region);
                    gv_wr(GV_vblank_hold, hold);
                    gv_wr(GV_loading_file, loading);
                    gv_wr(GV_load_screen_hold, keep);
                    // Clearing the target and filling the command with 1 to 32 keeps a copy left
                    // by the previous combination from passing as a new one.
                    mem_fill(SPE_VRAM, 0, 128);
                    for (u32 i = 0; i < 32; i++) mem_w8(gt_at(GT_spe_cmd_list, 2) + i, u8(i + 1));
                    G_Sys_VBlankIn();
                    // During an act the list is copied whatever is loading. A held screen skips
                    // the copy while a file loads, unless load_screen_hold is set outside region
                    // 2: with hold, loading and keep all 1, regions 0 and 1 copy and region 2 does
                    // not.
                    const bool copies = hold == 0 || !loading || (keep && region != 2);
                    EXPECT_EQ(list_reached_vram(), copies);
                    if (copies) {
                        // The first two commands as the handler rewrites them.
                        EXPECT_EQ(mem_r16(SPE_VRAM), 0x0009);
                        // 319 and 223 are the last column and row of a 320 x 224 picture.
                        EXPECT_EQ(mem_r16(SPE_VRAM + 20), 319);
                        EXPECT_EQ(mem_r16(SPE_VRAM + 22), 223);
                        EXPECT_EQ(mem_r16(SPE_VRAM + 32), 0x000A);
                        EXPECT_EQ(mem_r16(SPE_VRAM + 32 + 12), 0);
                    }
                }
}

// The copy is expected to stop at 512 commands. The byte just after them, at 512 * 32 = 0x4000,
// must keep its 0xEE, while the first command shows that the list was still copied.
TEST_F(VBlank, ASpriteCountPastTheListCopiesTheListOnly) {
    gv_wr(GV_spe_cmd_count, 100000);
    mem_fill(SPE_VRAM, 0xEE, 0x10000);
    G_Sys_VBlankIn();
    EXPECT_EQ(mem_r8(SPE_VRAM + 512 * 32), 0xEE);
    EXPECT_EQ(mem_r16(SPE_VRAM), 0x0009);
}

// A map is 0x4000 bytes, seen as 16 rows of 1024 bytes and 16 columns of 16 bytes in each 256-byte
// line. Row 3 is bytes 3072 to 4095; column 5 is bytes 80 to 95 of every line. On layout 0x8A only
// plane A receives its strips.
TEST_F(VBlank, PlaneStripsReachBothMapsExceptOnTheFinalStage) {
    struct row {
        u16 layout;
        s32 row, col;
    } rows[] = {{0x11, 3, 5},  {0x8A, 3, 5},   {0x11, -1, 15},
                {0x8A, 0, -1}, {0x11, -1, -1}, {0x11, 15, 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.layout << " " << r.row << " " << r.col);
        gv_wr(GV_map_layout, r.layout);
        gv_wr(GV_plane_strip_row, r.row);
        gv_wr(GV_plane_strip_col, r.col);
        for (u32 i = 0; i < 0x4000; i++) {
            // At the same offset the two patterns differ by 2 * i + 1, which is odd and so not 0
            // in a byte; a strip taken from the other plane's image therefore shows.
            mem_w8(PLANE_A_IMAGE + i, u8(i * 3 + 1));
            mem_w8(PLANE_B_IMAGE + i, u8(i * 5 + 2));
        }
        mem_fill(PLANE_A_MAP, 0, 0x8000);
        G_Sys_VBlankIn();
        for (int plane = 0; plane < 2; plane++) {
            const bool copied_plane = plane == 0 || r.layout != 0x8A;
            const u32 map = plane ? PLANE_B_MAP : PLANE_A_MAP;
            const u32 img = plane ? PLANE_B_IMAGE : PLANE_A_IMAGE;
            for (u32 i = 0; i < 0x4000; i++) {
                // Bytes outside the strips must still be 0, so this also catches a copy that runs
                // too far. Where row and column cross, either one is enough.
                const bool in_row = r.row >= 0 && i / 1024 == u32(r.row);
                const bool in_col = r.col >= 0 && (i % 256) / 16 == u32(r.col);
                const u8 want = copied_plane && (in_row || in_col) ? mem_r8(img + i) : 0;
                ASSERT_EQ(mem_r8(map + i), want) << "plane " << plane << " byte " << i;
            }
        }
    }
}

// The first art's source moves on by its length for each frame, but by 0x140 on layout 0x4C: frame
// 3 starts at 0x060DA970 + 0x3C0 there, and at + 0xC0 with length 0x40 elsewhere. The second art
// steps by its own length on both layouts.
TEST_F(VBlank, AnimatedArtFramesAndTheWideStride) {
    constexpr u32 DEST = 0x25C40000u, DEST_B = 0x25C50000u;
    struct row {
        u16 layout;
        u32 len, frame, len_b, frame_b;
        u32 src, src_b; // 0: nothing copied
    } rows[] = {
        {0x11, 0x40, 3, 0x20, 2, 0x060DA970u + 3 * 0x40, 0x060DA170u + 2 * 0x20},
        {0x4C, 0x40, 3, 0x20, 2, 0x060DA970u + 3 * 0x140, 0x060DA170u + 2 * 0x20},
        {0x11, 0, 3, 0, 2, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.layout);
        // The 0x1000 bytes take in both sources, since the first art's begins 0x800 after the
        // second's.
        for (u32 i = 0; i < 0x1000; i++) mem_w8(0x060DA170u + i, u8(i * 7 + 3));
        mem_fill(DEST, 0, 0x200);
        mem_fill(DEST_B, 0, 0x200);
        gv_wr(GV_map_layout, r.layout);
        gv_wr(GV_art_anim_request, 1);
        gv_wr(GV_art_anim_length, r.len);
        gv_wr(GV_art_anim_frame, r.frame);
        gv_wr(GV_art_anim_dest, DEST);
        gv_wr(GV_art_anim_request_b, 1);
        gv_wr(GV_art_anim_length_b, r.len_b);
        gv_wr(GV_art_anim_frame_b, r.frame_b);
        gv_wr(GV_art_anim_dest_b, DEST_B);
        G_Sys_VBlankIn();
        // The requests are used up even in the row with length 0, where nothing is copied.
        EXPECT_EQ(gv_rd(GV_art_anim_request), 0u);
        EXPECT_EQ(gv_rd(GV_art_anim_request_b), 0u);
        // Looking at 0x100 bytes, more than either length, shows that the copy stops at its end.
        for (u32 i = 0; i < 0x100; i++) {
            ASSERT_EQ(mem_r8(DEST + i), r.src && i < r.len ? mem_r8(r.src + i) : 0) << i;
            ASSERT_EQ(mem_r8(DEST_B + i), r.src_b && i < r.len_b ? mem_r8(r.src_b + i) : 0) << i;
        }
    }
}

// All four bits of 0x0F00 must be held; further buttons do no harm, and 0x0E00 is one short. The
// reset then either sets soft_reset or calls the BIOS, not both. The BIOS is called in an act for
// region 2 with the title demo on, and on a held screen when reset_quits is set. In the act
// reset_quits has no say, and with hold 2 nothing happens.
TEST_F(VBlank, SoftResetButtonsInEachState) {
    struct row {
        const char *what;
        u32 hold;
        int region;
        u32 title_demo, reset_quits;
        u16 buttons;
        u32 soft_reset;
        int bios;
    } rows[] = {
        {"act", 0, 0, 0, 0, 0x0F00, 1, 0},
        {"act, other buttons too", 0, 1, 0, 0, 0xFFF8, 1, 0},
        {"act, one button short", 0, 0, 0, 0, 0x0E00, 0, 0},
        {"act, JP title demo", 0, 2, 1, 0, 0x0F00, 0, 1},
        {"act, JP, no title demo", 0, 2, 0, 1, 0x0F00, 1, 0},
        {"act, title demo outside JP", 0, 0, 1, 1, 0x0F00, 1, 0},
        {"act, JP title demo, not held", 0, 2, 1, 0, 0x0700, 0, 0},
        {"held screen", 1, 0, 0, 0, 0x0F00, 1, 0},
        {"held screen, reset quits", 1, 0, 0, 1, 0x0F00, 0, 1},
        {"held screen, reset quits, not held", 1, 2, 1, 1, 0x0B00, 0, 0},
        {"neither state", 2, 0, 0, 0, 0x0F00, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        port_answer_region(r.region);
        s_bios_calls = 0;
        gv_wr(GV_soft_reset, 0);
        gv_wr(GV_vblank_hold, r.hold);
        gv_wr(GV_title_demo, r.title_demo);
        gv_wr(GV_reset_quits, r.reset_quits);
        // G_Sys_VBlankIn takes the buttons from this word. No G_Sys_VBlankOut runs here, which
        // would replace it with port 1's held buttons.
        gv_wr(GV_pad_buttons, r.buttons);
        G_Sys_VBlankIn();
        EXPECT_EQ(gv_rd(GV_soft_reset), r.soft_reset);
        EXPECT_EQ(s_bios_calls, r.bios);
    }
}

TEST_F(VBlank, ColourMixAndPrioritiesOnAndOffTheFinalStage) {
    // 0x9F / 8 = 19 = 0x13.
    gv_wr(GV_blend_level, 0x9F); // ratio 0x13
    for (u16 layout : {u16(0x11), u16(0x8A)}) {
        SCOPED_TRACE(layout);
        const bool fin = layout == 0x8A;
        gv_wr(GV_map_layout, layout);
        gv_wr(GV_vblank_hold, 0);
        G_Sys_VBlankIn();
        // The mix moves from screen 2 to screen 0 on the final stage, and the screen that is not
        // mixed gets ratio 0.
        EXPECT_EQ(g_rklib.screen_ratio[0], fin ? 0x13 : 0);
        EXPECT_EQ(g_rklib.screen_ratio[2], fin ? 0 : 0x13);
        // The ratios above come from the blank-in handler and the priorities from the blank-out
        // one, so both have to run for each layout.
        G_Sys_VBlankOut();
        EXPECT_EQ(g_rklib.screen_prio[3], 7);
        EXPECT_EQ(g_rklib.screen_prio[2], fin ? 3 : 7);
        EXPECT_EQ(g_rklib.screen_prio[1], 2);
        EXPECT_EQ(g_rklib.screen_prio[0], fin ? 4 : 2);
        EXPECT_EQ(g_rklib.sprite_prio[0], fin ? 4 : 2);
        EXPECT_EQ(mem_r16(0x05F800EAu), 0x0005); // priority by character, every frame flag set
    }
    // A held screen uses ratio 31 on screen 2 whatever blend_level says, and also with layout
    // 0x8A, which the loop leaves set.
    gv_wr(GV_vblank_hold, 1);
    G_Sys_VBlankIn();
    EXPECT_EQ(g_rklib.screen_ratio[2], 31);
}

// The port-1 and port-2 records the library hands out in the cases below.
std::array<u8, 7> s_port1, s_port2;
// Stands in for the library's read: two records of 7 bytes one after the other, then four status
// bytes. A port counts as connected unless its first two bytes combine to 0xFF, which is how the
// all-0xFF record stands for an empty port.
void fill_ports(u32 rec, u32 stat) {
    mem_write(rec, s_port1.data(), 7);
    mem_write(rec + 7, s_port2.data(), 7);
    const bool one = (s_port1[0] | s_port1[1]) != 0xFF, two = (s_port2[0] | s_port2[1]) != 0xFF;
    const u8 s[4] = {0xF0, u8(one), 0xF0, u8(two)};
    mem_write(stat, s, 4);
}

// In a record byte 1 is the device id, bytes 2 and 3 are the buttons with 0 for held, and the axes
// start at byte 4. For the digital pad 0xF6, 0xEF inverts to 0x0910; with 0x0100 held before, the
// new presses are 0x0810. An axis counts as a direction at 0x40 or below and at 0xC0 or above, so
// 0x41 and 0xBF add nothing. The analog rows expect held bits but no pressed bits.
TEST_F(VBlank, PadWordsByDeviceId) {
    constexpr std::array<u8, 7> NONE = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    struct row {
        const char *what;
        std::array<u8, 7> port1, port2;
        u16 held_before, held2_before;
        // Follows port 1 alone: 0 for nothing there, 1 for a pad that is decoded, 2 for a device
        // that is not. A pad in port 2 leaves it at 0.
        u32 status;
        u16 held, pressed, held2, pressed2;
    } rows[] = {
        {"nothing", NONE, NONE, 0x0100, 0x0100, 0, 0, 0, 0, 0},
        {"digital pad",
         {0x00, 0x02, 0xF6, 0xEF, 0xFF, 0xFF, 0xFF},
         NONE,
         0x0100,
         0,
         1,
         0x0910,
         0x0810,
         0,
         0},
        {"id 0x15 decodes as a pad",
         {0x00, 0x15, 0x7F, 0xFF, 0, 0, 0},
         NONE,
         0,
         0,
         1,
         0x8000,
         0x8000,
         0,
         0},
        {"analog pad: buttons and the axes' directions",
         {0x00, 0x16, 0xF5, 0x07, 0x40, 0xC0, 0x80},
         NONE,
         0,
         0,
         1,
         0x6AF8,
         0,
         0,
         0},
        {"analog pad centred",
         {0x00, 0x16, 0xFF, 0xFF, 0x41, 0xBF, 0x80},
         NONE,
         0x0800,
         0,
         1,
         0,
         0,
         0,
         0},
        {"analog pad at the other ends",
         {0x10, 0x06, 0xFF, 0xFF, 0xFF, 0x00, 0x80},
         NONE,
         0,
         0,
         1,
         0x9000,
         0,
         0,
         0},
        {"unsupported device", {0x00, 0x40, 0x00, 0x00, 0, 0, 0}, NONE, 0x0100, 0, 2, 0, 0, 0, 0},
        {"port 2 of any id",
         NONE,
         {0x00, 0x02, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF},
         0,
         0x0200,
         0,
         0,
         0,
         0x0300,
         0x0100},
        {"port 2 without a decoder",
         NONE,
         {0x00, 0x40, 0x00, 0x00, 0, 0, 0},
         0,
         0x0200,
         0,
         0,
         0,
         0,
         0},
    };
    // The handler reads the ports only while this pointer is set, as the end of the test shows by
    // clearing it.
    gv_wr(GV_per_block_ptr, G_Per_Init());
    per_set_fill_for_test(fill_ports);
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        s_port1 = r.port1;
        s_port2 = r.port2;
        gv_wr(GV_pad1_held, r.held_before);
        gv_wr(GV_pad2_held, r.held2_before);
        // 9 is none of the expected results, so a status the handler did not write would be
        // noticed.
        gv_wr(GV_pad_status, 9);
        G_Sys_VBlankOut();
        EXPECT_EQ(gv_rd(GV_pad_status), r.status);
        EXPECT_EQ(gv_rd(GV_pad1_held), r.held);
        EXPECT_EQ(gv_rd(GV_pad1_pressed), r.pressed);
        EXPECT_EQ(gv_rd(GV_pad2_held), r.held2);
        EXPECT_EQ(gv_rd(GV_pad2_pressed), r.pressed2);
        EXPECT_EQ(gv_rd(GV_pad_buttons), r.held);
    }
    // Without the block nothing is read: the words stay.
    gv_wr(GV_per_block_ptr, 0);
    gv_wr(GV_pad1_held, 0x1234);
    gv_wr(GV_pad_status, 9);
    G_Sys_VBlankOut();
    EXPECT_EQ(gv_rd(GV_pad1_held), 0x1234);
    EXPECT_EQ(gv_rd(GV_pad_status), 9u);
}

// The joypad long has a 0 bit for each button held. 0x0400 and 0x0200 share bit 0x20, and the five
// lowest buttons have no bit at all. With everything held the bits cleared add up to 0xBF, which
// leaves 0x40.
TEST_F(VBlank, JoypadLongOfEachButton) {
    struct row {
        u16 held;
        u32 joypad;
    } rows[] = {
        {0x0000, 0xFF}, {0x1000, 0xFE}, {0x2000, 0xFD}, {0x4000, 0xFB},
        {0x8000, 0xF7}, {0x0100, 0xEF}, {0x0400, 0xDF}, {0x0200, 0xDF},
        {0x0600, 0xDF}, {0x0800, 0x7F}, {0x0080, 0xFF}, {0x0040, 0xFF},
        {0x0020, 0xFF}, {0x0010, 0xFF}, {0x0008, 0xFF}, {0xFFF8, 0x40},
    };
    // Without the block the pads are not read, so the held word written for each row reaches the
    // conversion unchanged.
    gv_wr(GV_per_block_ptr, 0);
    for (const row &r : rows) {
        SCOPED_TRACE(r.held);
        gv_wr(GV_pad1_held, r.held);
        G_Sys_VBlankOut();
        EXPECT_EQ(gv_rd(GV_pad_joypad), r.joypad);
    }
}

// The old buttons move into the previous word only when they are not 0. After 0x0100, 0, 0, 0x0200
// the previous word is still 0x0100, because the frames without buttons do not replace it; 0x0300
// then brings in 0x0200.
TEST_F(VBlank, PreviousButtonsKeepTheLastHeldValue) {
    const u16 held[] = {0x0100, 0, 0, 0x0200, 0x0300, 0};
    const u16 prev[] = {0x0000, 0x0100, 0x0100, 0x0100, 0x0200, 0x0300};
    gv_wr(GV_per_block_ptr, 0);
    gv_wr(GV_pad_buttons, 0);
    gv_wr(GV_pad_buttons_prev, 0);
    for (int k = 0; k < 6; k++) {
        SCOPED_TRACE(k);
        gv_wr(GV_pad1_held, held[k]);
        G_Sys_VBlankOut();
        EXPECT_EQ(gv_rd(GV_pad_buttons), held[k]);
        EXPECT_EQ(gv_rd(GV_pad_buttons_prev), prev[k]);
    }
}

int s_in_calls, s_out_calls;
void fake_in(void) {
    s_in_calls++;
}
void fake_out(void) {
    s_out_calls++;
}

// Code 0x40 is the blank-in side and 0x41 the blank-out side; address 0 removes a handler. Each
// step builds on the registrations left by the ones before it, so their order matters.
TEST_F(VBlank, RegisteredHandlersRunInEachPlatformFrame) {
    constexpr u32 IN = 0x06001300u, OUT = 0x06001310u;
    xlat_register_fn(IN, fake_in);
    xlat_register_fn(OUT, fake_out);
    s_in_calls = s_out_calls = 0;
    struct step {
        const char *what;
        std::function<void()> act;
        int in, out; // calls in one frame after it
    } steps[] = {
        {"none yet", [] {}, 0, 0},
        {"both",
         [] {
             EXPECT_EQ(INT_SetQmxFunc(0x40, IN), 0);
             EXPECT_EQ(INT_SetQmxFunc(0x41, OUT), 0);
         },
         1, 1},
        {"the in side removed", [] { EXPECT_EQ(INT_SetQmxFunc(0x40, 0), 0); }, 0, 1},
        {"the in side again", [] { INT_SetQmxFunc(0x40, IN); }, 1, 1},
        {"the out side removed", [] { INT_SetQmxFunc(0x41, 0); }, 1, 0},
        {"another code changes nothing", [] { EXPECT_EQ(INT_SetQmxFunc(0x42, OUT), 0); }, 1, 0},
        {"reset", [] { klib_int_reset(); }, 0, 0},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        // Cleared after the step's action, so that only calls from the single frame below are
        // counted.
        s_in_calls = s_out_calls = 0;
        platform_vsync();
        EXPECT_EQ(s_in_calls, s.in);
        EXPECT_EQ(s_out_calls, s.out);
    }
    // Other codes warn once each, by their own key.
    v3d_warn_reset();
    // The steps above already used code 0x42, so the warnings have to be reset before this for it
    // to warn again.
    const std::string err = test_stderr_of([] {
        INT_SetQmxFunc(0x42, 1);
        INT_SetQmxFunc(0x42, 2);
        INT_SetQmxFunc(7, 3);
    });
    EXPECT_NE(err.find("game: INT_SetQmxFunc's QMX interrupt 0x42 is not raised in the port"),
              std::string::npos);
    // The first and the last find meet at the same place only if 0x42 is named once, although it
    // was passed twice with different addresses.
    EXPECT_EQ(err.find("0x42"), err.rfind("0x42"));
    // The space after 0x7 keeps a longer number that begins with 7 from matching.
    EXPECT_NE(err.find("QMX interrupt 0x7 "), std::string::npos);
}

// The handlers must be registered first, since the wait ends through them. A count of 0 still
// waits one blank and 4 waits five; the count word has then gone one below zero, to 0xFFFF.
TEST_F(VBlank, WaitVBlankWaitsCountPlusOneBlanks) {
    G_Sys_InitInterrupts();
    for (u16 count : {u16(0), u16(1), u16(4)}) {
        SCOPED_TRACE(count);
        mem_w16(0x06097996u, count);
        const u32 f0 = platform_frame_count();
        G_WaitVBlank();
        EXPECT_EQ(platform_frame_count() - f0, count + 1u);
        EXPECT_EQ(mem_r16(0x06097996u), 0xFFFF);
        EXPECT_EQ(gv_rd(GV_vblank_done), 1);
    }
}

// Queues one copy of 16 longs, 64 bytes, and lets the update carry it out. The source holds 1 to
// 64, so checking its first and last byte at vram_image_base + 0x100 shows both the place and the
// length.
TEST_F(VBlank, UpdateVdpFlushesReadsThePadAndClearsTheCounters) {
    for (u32 i = 0; i < 64; i++) mem_w8(0x00200000u + i, u8(i + 1));
    G_InitVDPRamCode();
    reg_set_l(REG_CELLS_SP, 0x060A0000u);
    reg_set_l(0x060A808Cu, GT_vdp_dma_queue.addr);
    reg_set_l(0x06097990u, 0x00200000u);
    reg_set_w(0x06097994u, 16);
    reg_set_l(0x060A80A8u, 0x0080);
    G_QueueDMA();
    // A zero word where the queue pointer stands after queueing closes the list.
    mem_w16(reg_l(0x060A808Cu), 0);
    // These start at values other than 0 so that the checks below can tell that the update cleared
    // them.
    gv_wr(GV_vdp_queue_offset, 14);
    gv_wr(GV_extra_sprites_len, 40);
    mem_w8(0x0608A5A3u, 0xEF);
    G_VInt_UpdateVDP();
    EXPECT_EQ(mem_r8(0x25C10000u + 0x100), 1);
    EXPECT_EQ(mem_r8(0x25C10000u + 0x100 + 63), 64);
    // The start of the queue reads 0 again, so the same copy is not found there by a later update.
    EXPECT_EQ(mem_r32(GT_vdp_dma_queue.addr), 0u);
    EXPECT_EQ(gv_rd(GV_vdp_queue_offset), 0);
    EXPECT_EQ(gv_rd(GV_dma_words_queued), 0);
    EXPECT_EQ(gv_rd(GV_extra_sprites_len), 0);
    EXPECT_EQ(gv_rd(GV_pad_byte), 0xEF);
}

} // namespace
