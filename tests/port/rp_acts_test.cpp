// The extended edition's act changes and bird locator on console fixtures: the act load's
// fix-up rows (whatever the slots held, only in the edition, the older look's art list
// emptied in every mode), the zone-7 passages, the zone-6 gimmick's kept state, the start
// point, the parked enemy, the shadow cell, and the locator's records, candidates, hold-off,
// icon hop and arrow (clamps, blink, a full sprite table).
#include "tests/port/rp_rig.h"

#include "game/world/world_local.h"

#include "game/records/obj_slot.h"
#include "game/world/sprite_table.h"
#include "game/objects/sprobj.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace rp_rig;

constexpr u32 CELL_OBJECT = 0x060A8070u;
constexpr u32 CELL_SPROBJ = 0x060A8074u;
constexpr u32 CELL_RECORD = 0x060A809Cu;
constexpr u32 CELL_HEIGHT_MAP = 0x060A80F8u;
constexpr u32 ARG_WORD = 0x06097996u;
constexpr u32 LINK_WORD = 0x060A807Au;
constexpr u32 FRAME_WORD = 0x060980ACu;
constexpr u32 DIVIDER = 0x0609809Cu;
constexpr u32 TABLE = GT_sprite_table.addr;

u32 slot(u32 k) {
    return gt_at(GT_obj_slot, k);
}

int s_clears;
int s_adds;
void count_clear(void) {
    s_clears++;
}
int count_add(u32, u32, const u8 *) {
    return ++s_adds;
}

int s_margin;
int margin(void) {
    return s_margin;
}

class RpActs : public ::testing::Test {
  protected:
    void start(mode m) {
        reset(m);
        rp_progress_reset_for_test();
        s_clears = s_adds = 0;
        port_below_calls_for_test()->pel_gfx_art_add = count_add;
        port_below_calls_for_test()->pel_gfx_art_clear = count_clear;
        rpcrab_reset_for_test();
        s_margin = 0;
        g_port_calls.port_wide_extra = margin;
    }
    void TearDown() override {
        port_below_reset_for_test(1);
        rpcrab_reset_for_test();
        rp_set_challenge(0);
    }
};

struct row {
    u16 progress;
    u32 slot;
    u16 type, y, z, x, attr, p36, p38, w32;
};

TEST_F(RpActs, FixupRowsRebuildTheirSlotsWhateverTheyHeld) {
    const std::vector<row> rows = {
        {4, 28, 452, 683, 432, 2496, 0xE8EF, 683, 747, 256},
        {4, 34, 452, 1600, 232, 3200, 0xE0EF, 3200, 3264, 256},
        {5, 38, 452, 2809, 8, 3289, 0xE08D, 3225, 3289, 256},
        {5, 51, 452, 2592, 712, 960, 0xE780, 960, 1024, 256},
        {16, 62, 352, 4032, 288, 3264, 0xC8EF, 0, 0, 512},
        {17, 61, 348, 2944, 832, 1056, 0xC0EF, 0, 0, 512},
        {19, 62, 352, 1392, 576, 1392, 0xC0EF, 0, 0, 512},
        {20, 64, 348, 1824, 480, 2336, 0xC0EF, 0, 0, 512},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "progress " << r.progress << " slot " << r.slot);
        start(ON);
        gv_wr(GV_progress_step, r.progress);
        for (int load = 0; load < 2; load++) {
            // The second load finds the slot played with: every field comes back.
            mem_fill(slot(r.slot), 0xAB, OBJ_SLOT_SIZE);
            port_rp_level_fixups();
            const u32 s = slot(r.slot);
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_TYPE), r.type);
            EXPECT_EQ(mem_r32(s + OBJ_SLOT_Y), u32{r.y} << 16);
            EXPECT_EQ(mem_r32(s + OBJ_SLOT_Z), u32{r.z} << 16);
            EXPECT_EQ(mem_r32(s + OBJ_SLOT_X), u32{r.x} << 16);
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_ATTR), r.attr);
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS), r.p36);
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 2), r.p38);
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 4), 0);
            EXPECT_EQ(mem_r16(s + 26), 0);
            EXPECT_EQ(mem_r16(s + 28), 0);
            EXPECT_EQ(mem_r16(s + 30), 0);
            EXPECT_EQ(mem_r16(s + 32), r.w32);
            EXPECT_EQ(mem_r8(s + OBJ_SLOT_CLASS), 3);
            // Fields the row does not name are left as they were.
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), 0xABAB);
            EXPECT_EQ(mem_r8(s + 24), 0xAB);
        }
        EXPECT_EQ(s_clears, 2);
    }
}

TEST_F(RpActs, FixupsNeedTheEditionButTheArtListIsEmptiedInEveryMode) {
    for (mode m : {OFF, DEMO}) {
        SCOPED_TRACE(mode_name(m));
        start(m);
        gv_wr(GV_progress_step, 4);
        mem_fill(slot(28), 0xAB, OBJ_SLOT_SIZE);
        port_rp_level_fixups();
        EXPECT_EQ(mem_r16(slot(28) + OBJ_SLOT_TYPE), 0xABAB);
        EXPECT_EQ(s_clears, 1);
    }
    // A progress step without rows changes no slot.
    start(ON);
    gv_wr(GV_progress_step, 3);
    for (u32 k = 0; k < OBJ_SLOT_COUNT; k++) mem_fill(slot(k), 0x5A, OBJ_SLOT_SIZE);
    port_rp_level_fixups();
    for (u32 k = 0; k < OBJ_SLOT_COUNT; k++)
        EXPECT_EQ(mem_r32(slot(k) + OBJ_SLOT_TYPE), 0x5A5A5A5Au);
}

TEST_F(RpActs, ZoneSevenPassagesOpenOnlyAfterASpecialStage) {
    constexpr u32 MAP = 0x00240000u;
    struct pass {
        int act;
        u32 a, b, word;
        u16 value;
    };
    for (const pass &p : {pass{1, 19, 20, 0x3060, 0x4900}, pass{2, 38, 39, 0x3F86, 0x3D00}}) {
        for (int request : {0, 1}) {
            for (mode m : {ON, OFF}) {
                SCOPED_TRACE(testing::Message()
                             << "act " << p.act << " request " << request << " " << mode_name(m));
                start(m);
                mem_w32(CELL_HEIGHT_MAP, MAP);
                gv_wr(GV_special_stage_request, static_cast<u16>(request));
                for (u32 k : {p.a, p.b}) {
                    mem_w16(slot(k) + OBJ_SLOT_SCREEN_X, 0x1234);
                    mem_w16(slot(k) + OBJ_SLOT_DEPTH, 0x0100);
                }
                mem_w16(MAP + p.word, 0x1111);
                port_rp_wall_open(p.act);
                const bool open = request && m == ON;
                for (u32 k : {p.a, p.b}) {
                    EXPECT_EQ(mem_r16(slot(k) + OBJ_SLOT_SCREEN_X), open ? 0 : 0x1234);
                    EXPECT_EQ(mem_r16(slot(k) + OBJ_SLOT_DEPTH), open ? 0xFFFF : 0x0100);
                }
                EXPECT_EQ(mem_r16(MAP + p.word), open ? p.value : 0x1111);
            }
        }
    }
}

TEST_F(RpActs, ZoneSixActTwoKeepsItsGimmickAcrossRestarts) {
    start(ON);
    const u32 s61 = slot(61) + OBJ_SLOT_SCREEN_X, s22 = slot(22) + OBJ_SLOT_SCREEN_X;
    // First entry: the gimmick starts closed.
    gv_wr(GV_act_flags, 0);
    mem_w16(s61, 0x0777);
    port_rp_cw2_init();
    EXPECT_EQ(mem_r16(s61), 0);
    // While slot 22 lives nothing is copied.
    mem_w16(s22, 0x0100);
    mem_w16(gt_at(GT_item_slots_saved, 0), 0x0345);
    port_rp_cw2_frame();
    EXPECT_EQ(mem_r16(s61), 0);
    EXPECT_EQ(gv_rd(GV_act_flags) & 1u, 0u);
    mem_w16(s22, 0);
    port_rp_cw2_frame();
    EXPECT_EQ(mem_r16(s61), 0x0345);
    EXPECT_EQ(gv_rd(GV_act_flags) & 1u, 1u);
    // A restart with the bit set keeps the slot's word.
    mem_w16(s61, 0x0999);
    port_rp_cw2_init();
    EXPECT_EQ(mem_r16(s61), 0x0999);
    // The normal game does neither.
    start(OFF);
    gv_wr(GV_act_flags, 0);
    mem_w16(s61, 0x0777);
    port_rp_cw2_init();
    mem_w16(s22, 0);
    port_rp_cw2_frame();
    EXPECT_EQ(mem_r16(s61), 0x0777);
    EXPECT_EQ(gv_rd(GV_act_flags), 0);
}

TEST_F(RpActs, StartPointAndOrbitPark) {
    constexpr u32 START = 0x00241000u;
    struct sp {
        mode m;
        u16 progress, first;
        bool moved;
    };
    for (const sp &c : {sp{ON, 1, 2896, true}, sp{ON, 2, 2896, false}, sp{ON, 1, 2895, false},
                        sp{OFF, 1, 2896, false}}) {
        SCOPED_TRACE(testing::Message() << mode_name(c.m) << " " << c.progress << " " << c.first);
        start(c.m);
        gv_wr(GV_progress_step, c.progress);
        mem_w16(START, c.first);
        mem_w32(CELL_RECORD, START);
        wk_pw16(PLAYER_REC_X, 100);
        wk_pw16(PLAYER_REC_Y, 200);
        wk_pw16(PLAYER_REC_FACING, 7);
        port_rp_start_point();
        EXPECT_EQ(wk_pr16(PLAYER_REC_X), c.moved ? 2800 : 100);
        EXPECT_EQ(wk_pr16(PLAYER_REC_Y), c.moved ? 2752 : 200);
        EXPECT_EQ(wk_pr16(PLAYER_REC_FACING), c.moved ? 1280 : 7);
    }
    for (u16 level : {0, 1, 2}) {
        for (mode m : {ON, OFF}) {
            SCOPED_TRACE(testing::Message() << "level " << level << " " << mode_name(m));
            start(m);
            gv_wr(GV_level_index, level);
            const u32 s = slot(10), next = slot(11);
            mem_w32(CELL_OBJECT, s);
            mem_w32(CELL_RECORD, 0x00241000u);
            mem_w32(next + OBJ_SLOT_X, 0x05000000u);
            mem_w32(next + OBJ_SLOT_Y, 0x06000000u);
            const bool park = level == 1 && m == ON;
            EXPECT_EQ(port_rp_orbit_park(), park ? 1 : 0);
            EXPECT_EQ(mem_r32(next + OBJ_SLOT_X), park ? 0x00010000u : 0x05000000u);
            EXPECT_EQ(mem_r32(next + OBJ_SLOT_Y), park ? 0x00010000u : 0x06000000u);
            EXPECT_EQ(mem_r32(CELL_RECORD), park ? next : 0x00241000u);
        }
    }
}

TEST_F(RpActs, ShadowCellHidesTheHerosShadowOnItsCell) {
    struct sc {
        u16 x, y, player_cell;
        bool hidden;
    };
    // cell = ((X >> 4) & ~1) + ((Y << 3) & 0xFF00), 16-bit.
    for (const sc &c : {sc{0x0123, 0x0456, 0x0012 + 0x2200, true}, sc{0x0133, 0x0456, 0x2212, true},
                        sc{0x0143, 0x0456, 0x2212, false},
                        sc{0x0FF0, 0x1FFF, static_cast<u16>(0xFE + 0xFF00), true},
                        sc{0x0010, 0x0020, 0x0100, true}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        start(ON);
        const u32 s = slot(5);
        mem_w32(CELL_OBJECT, s);
        mem_w16(s + OBJ_SLOT_X, c.x);
        mem_w16(s + OBJ_SLOT_Y, c.y);
        wk_pw16(PLAYER_REC_CELL, c.player_cell);
        wk_pw16(PLAYER_REC_SHADOW_IN_GROUP, 0);
        port_rp_shadow_cell();
        EXPECT_EQ(wk_pr16(PLAYER_REC_SHADOW_IN_GROUP), c.hidden ? 1 : 0);
    }
    start(OFF);
    mem_w32(CELL_OBJECT, slot(5));
    mem_w16(slot(5) + OBJ_SLOT_X, 0x0010);
    mem_w16(slot(5) + OBJ_SLOT_Y, 0x0020);
    wk_pw16(PLAYER_REC_CELL, 0x0100);
    port_rp_shadow_cell();
    EXPECT_EQ(wk_pr16(PLAYER_REC_SHADOW_IN_GROUP), 0);
}

// --- The locator ----------------------------------------------------------------------------

constexpr u32 BIRDS = GT_sprobj.addr;

// A frame's bookkeeping over birds at the given squared distances (sprite objects 0.., kind
// 1), then the locator with birds_released released: the target's index, -1 none.
int locate(const std::vector<u32> &dist, s16 released, u16 following = 0, u16 delivered = 0) {
    port_rp_sprobj_reset();
    for (u32 i = 0; i < dist.size(); i++) {
        const u32 b = BIRDS + SPROBJ_SIZE * i;
        mem_w8(b + SPROBJ_KIND, 1);
        reg_set_l(CELL_SPROBJ, b);
        port_rp_sprobj_count();
        port_rp_sprobj_record(b, dist[i]);
    }
    gv_wr(GV_bird_count, following);
    gv_wr(GV_birds_delivered, delivered);
    mem_w16(ARG_WORD, static_cast<u16>(released - 1));
    port_rp_twibbo_locate();
    const u32 t = rp_locator_target();
    return t == 0 ? -1 : static_cast<int>((t - BIRDS) / SPROBJ_SIZE);
}

TEST_F(RpActs, LocatorCandidates) {
    start(ON);
    // One loose bird: only the first record is a candidate, however near the others are.
    EXPECT_EQ(locate({500, 10, 5}, 1), 0);
    // Three loose: the nearest of the three.
    EXPECT_EQ(locate({500, 10, 5}, 3), 2);
    // Loose is released less following and delivered.
    EXPECT_EQ(locate({500, 10, 5}, 3, 1, 1), 0);
    EXPECT_EQ(locate({500, 10, 5}, 3, 2, 2), -1);
    // A tie goes to the later record.
    EXPECT_EQ(locate({7, 7, 9}, 3), 1);
    // Seven loose birds: the fifth and later share the fifth record, the last one winning.
    EXPECT_EQ(locate({900, 800, 700, 600, 1, 2, 300}, 7), 6);
    EXPECT_EQ(locate({900, 800, 700, 600, 1, 2, 30000}, 7), 3);
    // Sprite objects not of kinds 1 to 4 are not counted: the bird after one is recorded first.
    port_rp_sprobj_reset();
    const u32 other = BIRDS, bird = BIRDS + SPROBJ_SIZE;
    mem_w8(other + SPROBJ_KIND, 5);
    reg_set_l(CELL_SPROBJ, other);
    port_rp_sprobj_count();
    mem_w8(bird + SPROBJ_KIND, 4);
    reg_set_l(CELL_SPROBJ, bird);
    port_rp_sprobj_count();
    port_rp_sprobj_record(bird, 1);
    mem_w16(ARG_WORD, 0);
    gv_wr(GV_bird_count, 0);
    gv_wr(GV_birds_delivered, 0);
    port_rp_twibbo_locate();
    EXPECT_EQ(rp_locator_target(), bird);
}

TEST_F(RpActs, BirdRecordsAreKeptInEveryMode) {
    // The bookkeeping runs in the normal game too; only the locator needs the edition.
    for (mode m : {OFF, DEMO}) {
        start(m);
        port_rp_sprobj_reset();
        mem_w8(BIRDS + SPROBJ_KIND, 1);
        reg_set_l(CELL_SPROBJ, BIRDS);
        port_rp_sprobj_count();
        port_rp_sprobj_record(BIRDS, 9);
        rp_set_game(1);
        gv_wr(GV_demo_mode, 0);
        mem_w16(ARG_WORD, 0);
        gv_wr(GV_bird_count, 0);
        gv_wr(GV_birds_delivered, 0);
        port_rp_twibbo_locate();
        EXPECT_EQ(rp_locator_target(), BIRDS) << mode_name(m);
    }
}

TEST_F(RpActs, LocatorHoldsOffAfterARelease) {
    start(ON);
    EXPECT_EQ(locate({5}, 1), 0);
    port_rp_twibbo_delay();
    for (int f = 0; f < 120; f++) ASSERT_EQ(locate({5}, 1), -1) << "frame " << f;
    EXPECT_EQ(locate({5}, 1), 0);
    // The normal game has no locator and no hold-off.
    start(OFF);
    port_rp_twibbo_delay();
    EXPECT_EQ(locate({5}, 1), -1);
}

// An arrow call for a target at X, Y, height h with the camera at cx, cy: the entries written.
std::vector<wk_entry> arrow(u32 bird, s32 x, s32 y, u16 h, u16 cx, u16 cy, s16 divider = 1,
                            u32 write_at = TABLE + 6 * SPRITE_ENTRY_SIZE) {
    mem_w32(bird + SPROBJ_X, static_cast<u32>(x) << 16);
    mem_w32(bird + SPROBJ_Y, static_cast<u32>(y) << 16);
    mem_w16(bird + SPROBJ_Z, h);
    mem_w16(GT_camera_rec.addr, cx);
    mem_w16(GT_camera_rec.addr + 2, cy);
    mem_w16(DIVIDER, static_cast<u16>(divider));
    reg_set_l(reg_cell_b(11), write_at);
    port_rp_twibbo_arrow();
    std::vector<wk_entry> out;
    for (u32 a = write_at; a < reg_l(reg_cell_b(11)); a += SPRITE_ENTRY_SIZE)
        out.push_back(wk_entry_read(a));
    return out;
}

TEST_F(RpActs, ArrowClampsToTheViewsEdges) {
    struct ac {
        int m;
        s32 x, y;
        u16 h, cx, cy;
        bool drawn;
        u16 ex, ey;
    };
    // sx = X - Y - cx + 4216, sy = (X + Y) / 2 - cy - h + 112.
    const std::vector<ac> cases = {
        {0, 100, 4036, 0, 0, 2080, true, 280, 132},   // straight above: y 132
        {0, 100, 4036, 0, 0, 1700, true, 280, 332},   // straight below: y 332
        {0, 100, 4036, 0, 0, 1900, false, 0, 0},      // fully in view: no arrow
        {64, 0, 4216, 0, 0, 2000, true, 68, 220},     // left edge, margins of 64
        {64, 0, 4216, 0, 0, 1000, true, 68, 332},     // left and low: y clamped too
        {0, 2000, 4000, 0, 0, 3100, true, 428, 132},  // right and high
        {0, 100, 4036, 100, 0, 2000, true, 280, 132}, // its height lifts it out at the top
    };
    for (const ac &c : cases) {
        SCOPED_TRACE(testing::Message() << "margin " << c.m << " at " << c.x << "," << c.y
                                        << " camera " << c.cx << "," << c.cy);
        start(ON);
        s_margin = c.m;
        ASSERT_EQ(locate({5}, 1), 0);
        mem_w16(LINK_WORD, 0x0512);
        const std::vector<wk_entry> e = arrow(BIRDS, c.x, c.y, c.h, c.cx, c.cy);
        ASSERT_EQ(e.size(), c.drawn ? 1u : 0u);
        if (!c.drawn) {
            EXPECT_EQ(mem_r16(LINK_WORD), 0x0512);
            continue;
        }
        EXPECT_EQ(e[0], (wk_entry{c.ey, 0x05, 0x12, 0xC6BC, c.ex}));
        EXPECT_EQ(mem_r16(LINK_WORD), 0x12 + 0x0501) << "the low byte + 0x0501";
    }
}

TEST_F(RpActs, ArrowBlinksNeedsATargetAndSparesAFullTable) {
    start(ON);
    ASSERT_EQ(locate({5}, 1), 0);
    mem_w16(LINK_WORD, 0x0907);
    EXPECT_TRUE(arrow(BIRDS, 100, 4036, 0, 0, 2080, 0).empty()) << "divider 0";
    EXPECT_TRUE(arrow(BIRDS, 100, 4036, 0, 0, 2080, -1).empty()) << "divider negative";
    EXPECT_EQ(mem_r16(LINK_WORD), 0x0907);
    // A full table: the write position at entry 127 gets nothing, the link word stays.
    const u32 full = TABLE + SPRITE_TABLE_USED * SPRITE_ENTRY_SIZE;
    const u64 before = mem_r32(full) | u64{mem_r32(full + 4)} << 32;
    EXPECT_TRUE(arrow(BIRDS, 100, 4036, 0, 0, 2080, 1, full).empty());
    EXPECT_EQ(mem_r32(full) | u64{mem_r32(full + 4)} << 32, before);
    EXPECT_EQ(mem_r16(LINK_WORD), 0x0907);
    // The last entry of the table still takes it.
    EXPECT_EQ(arrow(BIRDS, 100, 4036, 0, 0, 2080, 1, full - SPRITE_ENTRY_SIZE).size(), 1u);
    // No target, or the normal game: no arrow.
    ASSERT_EQ(locate({5}, 1, 1), -1);
    EXPECT_TRUE(arrow(BIRDS, 100, 4036, 0, 0, 2080).empty());
    start(OFF);
    locate({5}, 1);
    EXPECT_TRUE(arrow(BIRDS, 100, 4036, 0, 0, 2080).empty());
}

TEST_F(RpActs, ActTwentyAndChallengesShowNeitherCountNorArrow) {
    struct nc {
        mode m;
        u16 progress;
        int challenge, hidden;
    };
    for (const nc &c : {nc{ON, 20, 0, 1}, nc{ON, 5, 1, 1}, nc{ON, 5, 0, 0}, nc{OFF, 20, 0, 0}}) {
        SCOPED_TRACE(testing::Message()
                     << mode_name(c.m) << " " << c.progress << " " << c.challenge);
        start(c.m);
        rp_set_challenge(c.challenge);
        gv_wr(GV_progress_step, c.progress);
        locate({5}, 1);
        EXPECT_EQ(port_rp_no_twibbo_hud(), c.hidden);
        const bool arrow_shown = !arrow(BIRDS, 100, 4036, 0, 0, 2080).empty();
        EXPECT_EQ(arrow_shown, c.m == ON && !c.hidden);
    }
}

// The game's word as the HUD leaves it: n - 1 when the locator is asked (n birds released),
// then, while icon i asks for its hop, the number of released icons still to come after it.
int hop_of_icon(u16 n, u16 i) {
    mem_w16(ARG_WORD, static_cast<u16>(n - 1));
    port_rp_twibbo_locate();
    mem_w16(ARG_WORD, static_cast<u16>(n - 1 - i));
    return port_rp_twibbo_bounce();
}

TEST_F(RpActs, MissingBirdsIconsHop) {
    start(ON);
    gv_wr(GV_bird_count, 2);
    for (u16 n : {3, 5}) {
        for (u16 i : {0, 1}) EXPECT_EQ(hop_of_icon(n, i), 0) << n << " released, icon " << i;
        for (u16 frame : {0, 3, 17, 31, 200}) {
            for (u16 i = 2; i < n; i++) {
                mem_w16(FRAME_WORD, frame);
                const u32 angle = 1024u + 32u * ((8u * i + frame) % 32u);
                const int want = sine_byte(angle) >> 4;
                EXPECT_EQ(hop_of_icon(n, i), want)
                    << n << " released, frame " << frame << " icon " << i;
                EXPECT_GE(want, -8);
                EXPECT_LE(want, 0);
            }
        }
    }
    start(OFF);
    EXPECT_EQ(hop_of_icon(5, 3), 0);
}

// The HUD built with the edition's hooks: five birds released, the first two following the
// hero. Their icons stay on their row; the three still missing hop by their own number.
TEST_F(RpActs, TheHudsMissingBirdIconsHop) {
    start(ON);
    gv_wr(GV_bird_spawn_offset, 5 * 4);
    gv_wr(GV_bird_count, 2);
    gv_wr(GV_birds_delivered, 0);
    for (u32 i = 0; i < 5; i++) mem_w16(gt_at(GT_hud_bird_heights, i), 0x0148);
    constexpr u16 FRAME = 4;
    mem_w16(FRAME_WORD, FRAME);
    reg_set_l(CELL_RECORD, TABLE);
    world_hud_build();
    std::vector<s16> hops;
    for (u32 e = 6; e <= gv_rd(GV_sprite_count); e++) {
        const u32 at = TABLE + SPRITE_ENTRY_SIZE * e;
        if (mem_r16(at + SPRITE_ENTRY_ATTR) != 0xC6BC) continue;
        hops.push_back(static_cast<s16>(mem_r16(at + SPRITE_ENTRY_Y) - 0x0148));
    }
    std::vector<s16> want{0, 0};
    for (u32 i = 2; i < 5; i++)
        want.push_back(static_cast<s16>(sine_byte(1024u + 32u * ((8u * i + FRAME) % 32u)) >> 4));
    EXPECT_EQ(hops, want);
}

} // namespace
