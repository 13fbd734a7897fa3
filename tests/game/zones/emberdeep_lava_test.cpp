// Zone 5's lava crust and lava art: the five-slot pool (which record lands in which slot, the
// later record winning), takeovers and their projection, broken cells pushed out of sight, a
// break only for a hero landing from a jump on the record's cell, the port's view answers, and
// the art's two alternating streams.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/world/world.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "game/records/effect_sprite.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// P is the hero's record and LW the level's work words. The crust tests read a break's result from
// LW + 2 to LW + 8, and the debris test seeds those same words to drive the floor routine.
constexpr u32 P = GT_player_rec.addr;
constexpr u32 LW = GT_level_work.addr;
// Crust records are written from here, 12 bytes each. AIR_LIST starts 0x1000 bytes higher, so 341
// records fit before the two areas would meet.
constexpr u32 LIST = 0x00252000u;

// Computes the word a slot keeps at +36 to remember its record: the address of the record's second
// word less 0x002023DE, cut to 16 bits. Record 0 gives 0x00252002 - 0x002023DE = 0x0004FC24, kept
// as 0xFC24, and record 1 gives 0xFC30. The ids used here are not 0, so a test can clear the word
// and read 0 as "nothing landed".
u16 id_of(u32 i) {
    return static_cast<u16>(LIST + 12 * i + 2 - 0x002023DEu);
}

// The fields stand in the order of the record's six words, with z ahead of y. vx and vy are held
// against the camera to decide whether the record is in view; x, z and y are the place the slot
// receives.
struct crust {
    s16 vx, vy, x, z, y;
    u16 cell;
};

// A test fills the map cells and the records with list(), then calls frame() once for each pass of
// the update. Slots keep their contents between calls, which is how takeover, break and later
// frames are told apart.
class EmberdeepLava : public ::testing::Test {
  protected:
    void SetUp() override {
        zk_reset();
        reg_set_l(0x060A80F8u, GT_height_map.addr);
        mem_w32(GT_camera_rec.addr, 0);
        // The answer set below compares the offset as an unsigned word, so a record left of the
        // camera misses too: an offset of -1 becomes 65535, which is more than 384.
        zk_trace_start();
        // The view the port would answer without the widened view.
        zk_trace_answer("port_pool_miss_x",
                        [](const std::vector<s64> &a) { return static_cast<u16>(a[0]) > a[1]; });
        for (u32 k = 23; k < 28; k++) mem_w32(zk_slot(k) + OBJ_SLOT_DESC, wk_type(8, {}));
        zk_place(3000, 0, 3000, 1); // far from every record's cell
    }
    void TearDown() override {
        zk_trace_stop();
        port_calls_reset_for_test();
    }
    static void list(const std::vector<crust> &rs) {
        for (u32 i = 0; i < rs.size(); i++) {
            const crust &c = rs[i];
            const u16 w[6] = {static_cast<u16>(c.vx), static_cast<u16>(c.vy), static_cast<u16>(c.x),
                              static_cast<u16>(c.z),  static_cast<u16>(c.y),  c.cell};
            for (u32 j = 0; j < 6; j++) mem_w16(LIST + 12 * i + 2 * j, w[j]);
        }
        // The update takes the count less one, so the list needs at least one record; an empty
        // vector would store 0xFFFF here.
        mem_w16(0x060A80A6u, static_cast<u16>(rs.size() - 1));
    }
    // Loads the globals again before every call. 0x060A8074 carries the list in here, while the
    // floor tests read a new object's address out of the same long, so its old value can't be
    // relied on.
    static void frame(void) {
        reg_set_l(0x060A8070u, P);
        reg_set_l(0x060A8074u, LIST);
        reg_set_l(0x060A8088u, GT_height_map.addr);
        reg_set_l(0x060A8080u, LW);
        // The hero's cell is copied at call time, so a test that moves the hero must do so before
        // frame().
        mem_w16(0x060A80BAu, mem_r16(P + PLAYER_REC_CELL));
        G_Emberdeep_UpdateLavaCrust();
    }
};

TEST_F(EmberdeepLava, PoolSlotsTakeoversAndTheLaterRecordWins) {
    // Twelve records in view; record i lands in slot 23 + (i + 1) mod 5.
    std::vector<crust> rs;
    for (u32 i = 0; i < 12; i++) {
        const u16 cell = static_cast<u16>(0x2000 + 2 * i);
        // Record 7 starts out broken (0x0455) while the others alternate between the two whole
        // forms, so one pass covers both placements: the record's own Y and the far one.
        mem_w16(zk_cell_addr(cell), i == 7 ? 0x0455 : (i % 2 ? 0x04AA : 0x04FF));
        rs.push_back({static_cast<s16>(10 * i), 100, static_cast<s16>(200 + i), 64,
                      static_cast<s16>(300 + i), cell});
    }
    list(rs);
    mem_w16(0x0609807Eu, 0);
    frame();
    // The camera is at 0, 0; 384 and 272 are the view limits that OutOfViewRecordsAreSkipped
    // probes at their edges, and 5 is the number of pool slots.
    EXPECT_EQ(zk_trace_of("port_pool_scan"),
              (std::vector<zk_call>{{"port_pool_scan", {LIST, 12, 12, 0, 0, 384, 272, 5}}}));
    // The X question is asked once for each record, also for those whose slot a later record then
    // takes.
    EXPECT_EQ(zk_trace_of("port_pool_miss_x").size(), 12u);
    // Slots hold the last record of their residue: 10 (24), 11 (25), 7 (26: open lava), 8, 9.
    const u32 last[5] = {9, 10, 11, 7, 8}; // slots 23 .. 27
    for (u32 k = 0; k < 5; k++) {
        SCOPED_TRACE(testing::Message() << "slot " << 23 + k);
        const u32 i = last[k];
        const u32 s = zk_slot(23 + k);
        // Slot 23 shows the rule: records 4 and 9 both land there, since 5 mod 5 and 10 mod 5 are
        // 0, and the id left behind is that of record 9.
        EXPECT_EQ(mem_r16(s + 36), id_of(i));
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_X), 200 + i);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_Z), 64);
        // A broken record still takes its slot and id, but its Y is 20000 instead of 307, which
        // puts it out of sight.
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_Y), i == 7 ? 20000 : 300 + i);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 0xFFFF);
        // Projected where it now stands.
        const u32 spare = zk_slot(70);
        mem_copy(spare, s, 52);
        reg_set_l(0x060A809Cu, spare);
        G_World_ToScreen();
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), mem_r16(spare + OBJ_SLOT_SCREEN_X));
    }
    EXPECT_EQ(mem_r16(0x0609807Eu), 0); // nothing broke
    // A frame later the slots that only ever see one record keep it; shared ones flip again.
    for (u32 k = 0; k < 5; k++) mem_w16(zk_slot(23 + k) + OBJ_SLOT_SCREEN_X, 0x7777);
    // With two records left, record 0 takes slot 24 back from record 10. No record maps to slot
    // 27, so it has to keep the mark.
    list({rs[0], rs[1]});
    frame();
    EXPECT_EQ(mem_r16(zk_slot(24) + 36), id_of(0));
    EXPECT_EQ(mem_r16(zk_slot(24) + OBJ_SLOT_SCREEN_X), 0x1000 + 200 - 300 + 0); // re-projected
    EXPECT_EQ(mem_r16(zk_slot(27) + OBJ_SLOT_SCREEN_X), 0x7777);                 // untouched
}

// Both edges of the view count as inside. With the camera at 1000, 2000 a record shows for X from
// 1000 to 1384 and Y from 2000 to 2272; one unit beyond any edge it is skipped.
TEST_F(EmberdeepLava, OutOfViewRecordsAreSkipped) {
    mem_w16(zk_cell_addr(0x2000), 0x04AA);
    // The camera long packs X in its high word and Y in its low word.
    mem_w32(GT_camera_rec.addr, static_cast<u32>(1000u << 16 | 2000u));
    const struct {
        s16 vx, vy;
        bool shown;
    } rows[] = {{1000, 2000, true}, {1384, 2272, true},  {1385, 2000, false},
                {999, 2000, false}, {1000, 2273, false}, {1000, 1999, false}};
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << r.vx << ", " << r.vy);
        // Cleared for each row, or the id left by an earlier visible row would pass for a new
        // landing.
        mem_w16(zk_slot(24) + 36, 0);
        list({{r.vx, r.vy, 5, 6, 7, 0x2000}});
        frame();
        EXPECT_EQ(mem_r16(zk_slot(24) + 36), r.shown ? id_of(0) : 0);
    }
    // The port's answer rules for X: a record it calls outside is skipped.
    zk_trace_answer("port_pool_miss_x", [](const std::vector<s64> &) { return 1; });
    mem_w16(zk_slot(24) + 36, 0);
    list({{1000, 2000, 5, 6, 7, 0x2000}});
    frame();
    EXPECT_EQ(mem_r16(zk_slot(24) + 36), 0);
    // The trace also holds the calls of the rows above, hence back(). The first argument is the
    // record's offset from the camera, 1000 - 1000 = 0, not its absolute X.
    EXPECT_EQ(zk_trace_of("port_pool_miss_x").back(), (zk_call{"port_pool_miss_x", {0, 384}}));
}

// A break needs ground 1, action 1 and the hero in the record's cell, all at once. The rows
// without a break each spoil one of the three and expect the cell word to stay as it was.
TEST_F(EmberdeepLava, BreakOnlyForAHeroLandingFromAJumpOnTheCell) {
    const u16 cell = zk_cell_of(200, 300);
    const struct {
        u16 form, after;
        u16 ground, action;
        bool on_cell, breaks;
    } rows[] = {
        {0x04FF, 0x0500, 1, 1, true, true},  {0x04AA, 0x0355, 1, 1, true, true},
        {0x04AA, 0x04AA, 0, 1, true, false}, {0x04AA, 0x04AA, 1, 0, true, false},
        {0x04AA, 0x04AA, 1, 2, true, false}, {0x04AA, 0x04AA, 1, 1, false, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.form << " ground " << r.ground
                                        << " action " << r.action << " on " << r.on_cell);
        zk_reset();
        // Every row starts over, since a break changes the map cell, the slot and the hero;
        // SetUp() also puts the trace answer and the pool slots' types back.
        SetUp();
        mem_w16(zk_cell_addr(cell), r.form);
        // A lone record 0 lands in slot 24, the slot checked throughout this test.
        list({{0, 0, 200, 64, 300, cell}});
        frame(); // the takeover frame does nothing else
        ASSERT_EQ(mem_r16(zk_slot(24) + 36), id_of(0));
        if (r.on_cell)
            zk_stomp(200, 64, 300);
        else
            zk_stomp(264, 64, 300);
        // The row's ground and action are written after zk_stomp so that they are the values the
        // update sees.
        mem_w16(P + PLAYER_REC_GROUND, r.ground);
        mem_w16(P + PLAYER_REC_ACTION, r.action);
        // Both flags are set to 1 beforehand so that a break can be seen to clear them.
        mem_w16(P + PLAYER_REC_JUMP_HELD, 1);
        mem_w16(P + PLAYER_REC_AIR_READY, 1);
        mem_w16(0x0609807Eu, 0);
        frame();
        EXPECT_EQ(mem_r16(zk_cell_addr(cell)), r.after);
        if (!r.breaks) {
            EXPECT_EQ(mem_r16(LW + 2), 0);
            EXPECT_EQ(mem_r16(0x0609807Eu), 0);
            continue;
        }
        // A break leaves the number of debris pieces here and the crust's x, z and y in the next
        // three words. G_Emberdeep_UpdateFloorGimmicks counts this word down, as
        // DebrisFivePiecesOverFiveFrames shows.
        EXPECT_EQ(mem_r16(LW + 2), 5);
        EXPECT_EQ(mem_r16(LW + 4), 200);
        EXPECT_EQ(mem_r16(LW + 6), 64);
        EXPECT_EQ(mem_r16(LW + 8), 300);
        // Speeds are 16.16 fixed point, so 0xFFFB8000 is -4.5. The launch speed gets the same
        // value, and ground drops to 0: the hero is in the air again.
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0xFFFB8000u);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_LAUNCH_VZ), 0xFFFB8000u);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_GROUND), 0);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_JUMP_HELD), 0);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_AIR_READY), 0);
        // On the frame of the break the slot is hidden through its screen X and depth; moving its
        // Y away is left to the next frame.
        EXPECT_EQ(mem_r16(zk_slot(24) + OBJ_SLOT_SCREEN_X), 0);
        EXPECT_EQ(mem_r16(zk_slot(24) + OBJ_SLOT_DEPTH), 0xFFFF);
        EXPECT_EQ(mem_r16(0x0609807Eu), 0x59);
        // Later frames: the slot keeps the record, only its Y goes far away, no projection.
        mem_w16(zk_slot(24) + OBJ_SLOT_SCREEN_X, 0x4321);
        // The hero stands on the cell again with action 1, yet the cell word must not change a
        // second time.
        zk_place(200, 64, 300, 1);
        mem_w16(P + PLAYER_REC_ACTION, 1);
        frame();
        EXPECT_EQ(mem_r16(zk_slot(24) + 36), id_of(0));
        EXPECT_EQ(mem_r16(zk_slot(24) + OBJ_SLOT_Y), 20000);
        EXPECT_EQ(mem_r16(zk_slot(24) + OBJ_SLOT_SCREEN_X), 0x4321);
        EXPECT_EQ(mem_r16(zk_cell_addr(cell)), r.after);
    }
}

// The divider word picks the stream: 0 reads from the long at 0x0608A1C8 and goes to 0xDB80, 1
// reads from the long at 0x0608A1CC and goes to 0xDB00. Offset 0x0F00 becomes 0x0300 in the first
// stream and stays 0x0F00 in the second, so the first one wraps earlier.
TEST_F(EmberdeepLava, LavaArtAlternatesItsTwoStreams) {
    reg_set_l(0x060A80F0u, GT_dma_request_table.addr);
    mem_w32(0x0608A1C8u, 0x00240000u);
    mem_w32(0x0608A1CCu, 0x00248000u);
    const struct {
        u16 offset, divider;
        u32 source;
        u16 dest;
    } rows[] = {
        {0x0000, 0, 0x00240000u, 0xDB80},
        {0x0000, 1, 0x00248000u, 0xDB00},
        {0x0F00, 0, 0x00240300u, 0xDB80},
        {0x0F00, 1, 0x00248F00u, 0xDB00},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.offset << " divider " << r.divider);
        // The table is emptied for each row; otherwise the request of the row before would still
        // fill an entry.
        mem_fill(GT_dma_request_table.addr, 0,
                 GT_dma_request_table.count * GT_dma_request_table.size);
        gv_wr(GV_art_anim_offset, static_cast<s16>(r.offset));
        mem_w16(0x0609809Cu, r.divider);
        mem_w32(0x060A8078u, 0xFFFFFFFFu);
        G_Emberdeep_AnimateLavaArt();
        const u32 e = GT_dma_request_table.addr;
        EXPECT_EQ(mem_r16(e + 0), 64);                        // words
        EXPECT_EQ(mem_r32(e + 2), r.source);                  // source
        EXPECT_EQ(mem_r16(e + 6), r.dest);                    // destination
        EXPECT_EQ(mem_r32(e + 8), 0u);                        // no pending flag
        EXPECT_EQ(mem_r16(e + GT_dma_request_table.size), 0); // one request only
    }
}

// --- Floor gimmicks -------------------------------------------------------------------------
constexpr u32 AIR_LIST = 0x00253000u;

// Adds the floor routine's inputs to the crust setup. The base SetUp() has to run first because it
// resets the kit's memory. The four random words are what the splash and debris numbers below are
// worked out from.
class EmberdeepFloor : public EmberdeepLava {
  protected:
    void SetUp() override {
        EmberdeepLava::SetUp();
        gv_wr(GV_random_cursor, 0x06000400u);
        wk_random_words({0x1203, 0x3415, 0x0010, 0xFFF0});
        gv_wr(GV_height_change_len, 0);
        mem_fill(GT_effect_sprite.addr, 0, GT_effect_sprite.count * GT_effect_sprite.size);
    }
    // Each entry is two map cells and a height, three words in all, and 0xFFFF closes the list.
    // Passing ended as false leaves the closing word out, to test the routine's own limit.
    static void air_list(const std::vector<std::array<s16, 3>> &es, bool ended = true) {
        u32 at = AIR_LIST;
        for (const auto &e : es)
            for (s16 w : e) {
                mem_w16(at, static_cast<u16>(w));
                at += 2;
            }
        if (ended) mem_w16(at, 0xFFFF);
    }
    static void gimmicks(void) {
        reg_set_l(0x060A8070u, P);
        // The same long held the slot for the projection in the crust test, so the list address is
        // written again before every call.
        reg_set_l(0x060A809Cu, AIR_LIST);
        reg_set_l(0x060A8088u, GT_height_map.addr);
        reg_set_l(0x060A8080u, LW);
        mem_w16(0x060A80BAu, mem_r16(P + PLAYER_REC_CELL));
        G_Emberdeep_UpdateFloorGimmicks();
    }
};

// While the hero is in the air the list is walked from its start, and each entry's two cells are
// noted as negative numbers, meaning raised. The walk stops at the entry that holds the hero's
// cell, whose own cells are left alone. If he is at or above that entry's height, his upward speed
// drops from 3.0 to 0.25.
TEST_F(EmberdeepFloor, AirborneCellsUpToTheHerosEntry) {
    air_list({{0x1000, 0x1002, 100}, {0x1100, 0x1102, 200}, {0x1200, 0x1202, 300}});
    const struct {
        // A cell's high byte counts 32 units of Y and its low byte 16 units of X, so X 32 and Y
        // 544 lie in cell 0x1102.
        s16 x, y, z;
        u16 ground;
        std::vector<s16> raised;
        bool lift;
    } rows[] = {
        {3000, 3000, 0, 0, {-0x1000, -0x1002, -0x1100, -0x1102, -0x1200, -0x1202}, false},
        {0x02 * 16, 0x11 * 32, 200, 0, {-0x1000, -0x1002}, true},  // cell B of entry 2, at height
        {0x00 * 16, 0x11 * 32, 199, 0, {-0x1000, -0x1002}, false}, // below it: no lift
        {0x00 * 16, 0x10 * 32, 500, 0, {}, true},                  // the first entry
        {0x02 * 16, 0x12 * 32, 0, 1, {}, false},                   // standing: nothing at all
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << ", " << r.y << " z " << r.z);
        // The routine appends to the list, so the length goes back to 0 to keep the rows apart.
        gv_wr(GV_height_change_len, 0);
        zk_place(r.x, r.z, r.y, r.ground);
        mem_w32(P + PLAYER_REC_VZ, 0x00030000u);
        mem_w32(P + PLAYER_REC_LAUNCH_VZ, 0x00030000u);
        gimmicks();
        EXPECT_EQ(zk_changes(), r.raised);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), r.lift ? 0x00004000u : 0x00030000u);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_LAUNCH_VZ), r.lift ? 0x00004000u : 0x00030000u);
    }
}

TEST_F(EmberdeepFloor, AirborneListWithoutEndAndAFullChangeList) {
    // No end marker: 64 entries at most, nothing read or written past them.
    std::vector<std::array<s16, 3>> es(70, std::array<s16, 3>{0x0100, 0x0102, 0});
    air_list(es, false);
    gv_wr(GV_height_change_len, 0);
    zk_place(3000, 0, 3000, 0);
    // The first word behind the change list, filled with a mark that both calls must leave alone.
    const u32 after = GT_height_change_list.addr + 2 * GT_height_change_list.count;
    mem_w16(after, 0x5A5A);
    gimmicks();
    EXPECT_LE(zk_changes().size(), GT_height_change_list.count);
    EXPECT_EQ(mem_r16(after), 0x5A5A);
    // A list almost full (62 bytes): the entries that fit, nothing past the list.
    air_list({{0x1000, 0x1002, 0}, {0x1100, 0x1102, 0}});
    gv_wr(GV_height_change_len, 62);
    gimmicks();
    EXPECT_LE(gv_rd(GV_height_change_len), 2 * GT_height_change_list.count);
    EXPECT_EQ(mem_r16(after), 0x5A5A);
}

// A bird is pushed down by 0x6000 (0.375) a call if its slot is in use, its kind is a bird's, it
// is over lava and it is at most 48 above its floor: 60 - 12 = 48 passes, 61 - 12 = 49 doesn't.
// The order of the slots matters, because a bird already falling faster than 2.5 ends the whole
// pass.
TEST_F(EmberdeepFloor, LooseBirdsOverLavaArePushedUntilAFastOne) {
    mem_w16(zk_cell_addr(0x0800), 0x0255);
    mem_w16(zk_cell_addr(0x0802), 0x02AA);
    struct bird {
        u16 x;
        u8 kind;
        u16 cell;
        s16 z, floor;
        u32 vz, after;
    } birds[] = {
        {100, 1, 0x0800, 60, 12, 0x00010000u, 0x0000A000u}, // pushed
        {0, 1, 0x0800, 60, 12, 0x00010000u, 0x00010000u},   // free slot
        {100, 5, 0x0800, 60, 12, 0x00010000u, 0x00010000u}, // not a bird
        {100, 4, 0x0802, 60, 12, 0x00010000u, 0x00010000u}, // not over lava
        {100, 2, 0x0800, 61, 12, 0x00010000u, 0x00010000u}, // too high
        {100, 3, 0x0800, 60, 12, 0xFFFD8000u, 0xFFFD2000u}, // exactly -2.5: still pushed
        {100, 2, 0x0800, 0, 12, 0xFFFD7FFFu, 0xFFFD7FFFu},  // faster: the check ends here
        {100, 1, 0x0800, 0, 12, 0x00010000u, 0x00010000u},  // so this one is not pushed
    };
    for (u32 k = 0; k < 8; k++) {
        const u32 s = gt_at(GT_sprobj, k);
        mem_w16(s + SPROBJ_X, birds[k].x);
        mem_w8(s + SPROBJ_KIND, birds[k].kind);
        mem_w16(s + SPROBJ_MAP_CELL, birds[k].cell);
        mem_w16(s + SPROBJ_Z, static_cast<u16>(birds[k].z));
        mem_w16(s + SPROBJ_FLOOR, static_cast<u16>(birds[k].floor));
        mem_w32(s + SPROBJ_VEL_Z, birds[k].vz);
    }
    // The hero stands on the ground, so the airborne list is not walked and needs no entries here.
    zk_place(3000, 0, 3000, 1);
    gv_wr(GV_bird_count, 2);
    // With a bird count of 2, offset 8 turns the push off and 12 lets it run. The call that must
    // change nothing comes first, so one table serves both.
    gv_wr(GV_bird_spawn_offset, 8); // every bird released: none touched
    gimmicks();
    for (u32 k = 0; k < 8; k++) EXPECT_EQ(mem_r32(gt_at(GT_sprobj, k) + SPROBJ_VEL_Z), birds[k].vz);
    gv_wr(GV_bird_spawn_offset, 12);
    gimmicks();
    for (u32 k = 0; k < 8; k++)
        EXPECT_EQ(mem_r32(gt_at(GT_sprobj, k) + SPROBJ_VEL_Z), birds[k].after) << k;
}

// Splash and damage are separate decisions. A hero on the ground with surface 0 over 0x0355
// splashes; damage further needs that he is not already hurt and has no shield that stops it.
// 0x06C0 stops it with or without the top bit, 0x0640 doesn't.
TEST_F(EmberdeepFloor, OpenLavaSplashesAndHurtsUnlessShieldedOrHurt) {
    const u16 cell = zk_cell_of(400, 400);
    const struct {
        u16 form, ground, surface, shield;
        s16 hurt;
        bool splash, hurts;
    } rows[] = {
        {0x0355, 1, 0, 0, 0, true, true},       {0x03AA, 1, 0, 0, 0, false, false},
        {0x0355, 0, 0, 0, 0, false, false},     {0x0355, 1, 2, 0, 0, false, false},
        {0x0355, 1, 0, 0x06C0, 0, true, false}, {0x0355, 1, 0, 0x86C0, 0, true, false},
        {0x0355, 1, 0, 0x0640, 0, true, true},  {0x0355, 1, 0, 0, 30, true, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << r.form << " ground " << r.ground << " surface " << r.surface
                     << " shield " << r.shield << " hurt " << r.hurt);
        // Restarting the trace for each row lets the hazard call below be counted as exactly one
        // or none.
        zk_trace_start();
        mem_fill(GT_effect_sprite.addr, 0, GT_effect_sprite.count * GT_effect_sprite.size);
        // Zeroed first, so a value other than 0 after the call is the address of the splash just
        // made.
        reg_set_l(0x060A8074u, 0);
        mem_w16(zk_cell_addr(cell), r.form);
        zk_place(400, 24, 400, r.ground);
        mem_w16(P + PLAYER_REC_SURFACE, r.surface);
        mem_w16(P + PLAYER_REC_HURT, static_cast<u16>(r.hurt));
        mem_w16(P + PLAYER_REC_SCREEN_X, 200);
        mem_w16(P + PLAYER_REC_SCREEN_Y, 120);
        mem_w16(P + PLAYER_REC_SPRITE_ATTR, 0x8F00);
        gv_wr(GV_shield, r.shield);
        gv_wr(GV_hit_effect_pattern, 0x07DB);
        mem_w16(0x0609809Cu, 0x0001);
        air_list({});
        gimmicks();
        const u32 e = reg_l(0x060A8074u);
        if (r.splash) {
            ASSERT_NE(e, 0u);
            // The random words' low three bits scatter the splash: 0x1203 gives 3 and 0x3415 gives
            // 5, so it appears at 203, 129.
            EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_X), 200 + (0x03 & 7));
            EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_Y), 120 + 4 + (0x15 & 7));
            // Of the hero's 0x8F00 only 0x8800 is carried over to the pattern, giving 0x8FDB.
            EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_ATTR_HI), 0x07DB + 0x8800);
            EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_COUNTER), 4);
            EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_RELOAD), 3);
            EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_DIV_VALUE), 1);
            EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_DIV_SEL), 4);
            EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_LIFE), 8);
        } else {
            EXPECT_EQ(e, 0u);
        }
        EXPECT_EQ(mem_rs16(P + PLAYER_REC_HURT), r.hurts ? -1 : r.hurt);
        // The port is asked about the hazard only when damage is due, so a shielded or already
        // hurt hero causes no call.
        EXPECT_EQ(zk_trace_of("port_rp_shoes_hazard").size(), r.hurts ? 1u : 0u);
    }
}

// One piece is made per frame while the count in LW + 2 lasts: it reads 4 after the first frame
// and 0 after the fifth, and the last two frames must make nothing.
TEST_F(EmberdeepFloor, DebrisFivePiecesOverFiveFrames) {
    // Debris is built from template 1, so its pointer needs a table to point at; nine zero words
    // will do.
    const u32 tmpl = zk_table_words(gt_at(GT_sprobj_template_ptrs, 1), std::vector<u16>(9, 0));
    (void)tmpl;
    mem_fill(GT_sprobj.addr, 0, GT_sprobj.count * GT_sprobj.size);
    mem_w16(LW + 2, 5);
    mem_w16(LW + 4, 0x0123);
    mem_w16(LW + 6, 77);
    mem_w16(LW + 8, 0x0456);
    zk_place(3000, 0, 3000, 1);
    air_list({});
    std::vector<u32> made;
    for (u32 f = 0; f < 7; f++) {
        mem_w16(0x0609809Cu, static_cast<u16>(f % 2));
        // Without this, the address of the previous piece would still stand here and pass for a
        // new one.
        reg_set_l(0x060A8074u, 0);
        gimmicks();
        EXPECT_EQ(mem_r16(LW + 2), f < 5 ? 4 - f : 0);
        if (f >= 5) {
            EXPECT_EQ(reg_l(0x060A8074u), 0u);
            continue;
        }
        const u32 s = reg_l(0x060A8074u);
        ASSERT_NE(s, 0u);
        made.push_back(s);
        // The random bits replace the position's low five bits instead of being added: 0x0123
        // becomes 0x0120 | 3, and Y 0x0456 becomes 0x0440 | 0x15 = 0x0455.
        EXPECT_EQ(mem_r16(s + SPROBJ_X), (0x0123 & ~31) | (0x03 & 31));
        EXPECT_EQ(mem_r16(s + SPROBJ_Y), (0x0456 & ~31) | (0x15 & 31));
        EXPECT_EQ(mem_r16(s + SPROBJ_Z), 77);
        EXPECT_EQ(mem_r32(s + SPROBJ_VEL_Z), 0xFFFD0000u);
        // Twice the third random word, 0x0010; the Y speed is twice the fourth, 0xFFF0 read as
        // -16.
        EXPECT_EQ(mem_r32(s + SPROBJ_VEL_X), 0x20u);
        EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_Y), -0x20);
        EXPECT_EQ(mem_r8(s + SPROBJ_ATTR) & 0x08, f % 2 ? 0 : 0x08);
    }
    // std::unique only drops neighbours that are equal, hence the sort. Five distinct addresses
    // show that no piece took over the slot of an earlier one.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(std::unique(made.begin(), made.end()) - made.begin(), 5);
}

// The kit's list writers behind the act lists' longs, the routines reached by their addresses.
TEST_F(EmberdeepFloor, KitListsThroughTheRoutinesAddresses) {
    mem_w16(zk_cell_addr(0x2000), 0x04AA);
    // The first argument is an index into a table of longs: 14 lands on 0x060899A0 and 9 on
    // 0x0608998C, which is (14 - 9) * 4 = 0x14 lower.
    const u32 crust = zk_crust_list(14, {{0, 0, 10, 20, 30, 0x2000}, {5, 5, 11, 21, 31, 0x2002}});
    const u32 air = zk_air_list(9, {{0x1000, 0x1002, 0}});
    EXPECT_EQ(mem_r32(0x060899A0u), crust);
    EXPECT_EQ(mem_r32(0x0608998Cu), air);
    EXPECT_EQ(mem_r16(crust + 12 + 10), 0x2002);
    EXPECT_EQ(mem_r16(air + 6), 0xFFFF);
    reg_set_l(0x060A8070u, P);
    reg_set_l(0x060A8074u, crust);
    mem_w16(0x060A80A6u, 1);
    // The routines are called by address from here on, without frame() or gimmicks(), so the test
    // loads the globals it needs by hand.
    xlat_call<void>(0x06058414u);
    EXPECT_EQ(mem_r16(zk_slot(24) + OBJ_SLOT_X), 10);
    EXPECT_EQ(mem_r16(zk_slot(25) + OBJ_SLOT_X), 11);
    zk_place(3000, 0, 3000, 0);
    reg_set_l(0x060A809Cu, air);
    mem_w16(0x060A80BAu, mem_r16(P + PLAYER_REC_CELL));
    xlat_call<void>(0x060573FCu);
    EXPECT_EQ(zk_changes(), (std::vector<s16>{-0x1000, -0x1002}));
    mem_w32(0x0608A1CCu, 0x00248000u);
    // Divider 1 selects the second stream, which is why only the long at 0x0608A1CC is filled.
    mem_w16(0x0609809Cu, 1);
    reg_set_l(0x060A80F0u, GT_dma_request_table.addr);
    xlat_call<void>(0x06058794u);
    EXPECT_EQ(mem_r16(GT_dma_request_table.addr + 6), 0xDB00);
}

} // namespace
