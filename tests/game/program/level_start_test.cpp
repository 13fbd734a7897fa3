// The act start on console-memory fixtures: sections with their start records, markers and
// removal lists, the floor height against a slow reference, the camera, the birds after a
// special stage, the set-up dispatch and the shadow priming.
#include "tests/game/program/act_rig.h"
#include "game/program/program.h"

#include "game/records/program_records.h"
#include "game/program/program_restore.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "game/records/gvars.h"
#include "tests/support/stderr_capture.h"

#include <random>

namespace {

using namespace act_rig;

// The tests that call G_Level_InitPlayerAndCamera directly reuse TABLE as a bare start record of
// x, y and facing, passed through the cell at 0x060A809C instead of through RECORD.
constexpr u32 RECORD = 0x00201000u;
constexpr u32 TABLE = 0x00202000u;
constexpr u32 FACING_TABLE = 0x0020723Au;

// The lists in the start table hold byte offsets, not slot numbers, so the 52 here must agree with
// the 52 * k values the fixtures write: slot 3 is offset 156.
u32 slot(u32 k) {
    return GT_obj_slot.addr + 52 * k;
}
// Reads X as a whole long, because a slot counts as empty when that long is 0.
u32 slot_x(u32 k) {
    return mem_r32(slot(k) + OBJ_SLOT_X);
}

class LevelStart : public ActRig {
  protected:
    // The fixture's own words go in after init_data_restore, so that the restored data cannot
    // replace them.
    void SetUp() override {
        ActRig::SetUp();
        ASSERT_EQ(init_data_restore(), 1);
        reg_set_l(0x060A8070u, RECORD);
        mem_w32(RECORD + LEVEL_RECORD_START_TABLE, TABLE);
        // Start records of sections 0, 6, 12; the marker in slot 3; two removal lists.
        const s16 starts[9] = {0x400, 0x300, 0x0200, 0x600, 0x500, 0x0100, 0x800, 0x700, 0x0300};
        // A start record is three words, so a section number is also its byte offset: section 6
        // begins at word 3 and gives x 0x600, y 0x500, facing 0x0100.
        for (u32 i = 0; i < 9; i++) mem_w16(TABLE + 2 * i, u16(starts[i]));
        mem_w16(TABLE + ACT_START_MARKER_SLOT, 52 * 3);
        const s16 markers[9] = {100, -24, 200, 110, 30, 210, 120, -40, 220};
        // The marker positions are stepped through the same way, 6 bytes per section, in the order
        // x, z, y. The sign of z is a flag: -24 for section 0 means height 24 with the marker
        // mirrored, while 30 for section 6 means height 30 unmirrored.
        for (u32 i = 0; i < 9; i++) mem_w16(TABLE + 20 + 2 * i, u16(markers[i]));
        // The second removal list is found by its distance from the first: 40 + 10 gives the
        // offset 50 used below.
        mem_w16(TABLE + ACT_START_LIST6_DIST, 10);
        const s16 list[3] = {52 * 5, 52 * 6, -1}, list6[2] = {52 * 7, -1};
        // A negative word ends a list. Section 12 takes this list and clears slots 5 and 6,
        // section 6 takes the other and clears slot 7, and section 0 removes nothing.
        for (u32 i = 0; i < 3; i++) mem_w16(TABLE + 40 + 2 * i, u16(list[i]));
        for (u32 i = 0; i < 2; i++) mem_w16(TABLE + 50 + 2 * i, u16(list6[i]));
        // A different nonzero X per slot lets a test tell a cleared slot from an untouched one,
        // and also notice a value that moved between slots.
        for (u32 k = 0; k < 80; k++) mem_w32(slot(k) + OBJ_SLOT_X, 0x01000000u + k);
        install_table_logging({{0x0603C320u, "G_Obj_InitScreenPos"},
                               {0x0606C9B4u, "G_Player_BuildShadow"},
                               {0x06061890u, "G_LevelInit_Lastbout"},
                               {0x0604E294u, "G_LevelInit_Fernhollow1"},
                               {0x0606D2F4u, "G_Debug_BadSwitch"}});
    }
};

TEST_F(LevelStart, SectionsTakeTheirStartRecordMarkerAndRemovals) {
    struct section_case {
        u16 section;
        u16 x, y, facing;
        s16 marker_x, marker_z, marker_y;
        bool mirrored;
        std::vector<u32> removed;
    } cases[] = {
        {0, 0x400, 0x300, 0x0200, 100, 24, 200, true, {}},
        {6, 0x600, 0x500, 0x0100, 110, 30, 210, false, {7}},
        {12, 0x800, 0x700, 0x0300, 120, 40, 220, true, {5, 6}},
    };
    for (const section_case &c : cases) {
        SCOPED_TRACE(c.section);
        // Refilled for each case, since slots cleared for the section before would otherwise still
        // read 0.
        for (u32 k = 0; k < 80; k++) mem_w32(slot(k) + OBJ_SLOT_X, 0x01000000u + k);
        // The attribute starts in the opposite state to the expected one, so the mirror bit 0x0800
        // must really be set or cleared. The low byte, 0x00 or 0xFF, must come through unchanged.
        mem_w16(slot(3) + OBJ_SLOT_ATTR, c.mirrored ? 0x0000 : 0x08FF);
        gv_wr(GV_act_section, c.section);
        g_log.clear();
        G_Level_InitStartState(0);
        EXPECT_EQ(g_log.back(), "G_Obj_InitScreenPos");
        EXPECT_EQ(gv_rd(GV_act_start_table_ptr), TABLE);
        EXPECT_EQ(reg_l(0x060A8088u), TABLE + 40);
        EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_X), c.x);
        EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_Y), c.y);
        EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_FACING), c.facing);
        EXPECT_EQ(mem_rs16(slot(3) + OBJ_SLOT_X), c.marker_x);
        EXPECT_EQ(mem_rs16(slot(3) + OBJ_SLOT_Z), c.marker_z);
        EXPECT_EQ(mem_rs16(slot(3) + 38), c.marker_z);
        EXPECT_EQ(mem_rs16(slot(3) + OBJ_SLOT_Y), c.marker_y);
        EXPECT_EQ((mem_r16(slot(3) + OBJ_SLOT_ATTR) & 0x0800) != 0, c.mirrored);
        EXPECT_EQ(mem_r8(slot(3) + OBJ_SLOT_ATTR + 1), c.mirrored ? 0x00 : 0xFF);
        // Starts after slot 3, whose X has been replaced by the marker position.
        for (u32 k = 4; k < 80; k++) {
            bool gone = std::find(c.removed.begin(), c.removed.end(), k) != c.removed.end();
            EXPECT_EQ(slot_x(k), gone ? 0u : 0x01000000u + k) << k;
        }
    }
}

TEST_F(LevelStart, BadMarkerAndRemovalListsAreBounded) {
    // A marker offset past the slots, a removal list of 200 non-negative words with one
    // offset past the slots.
    mem_w16(TABLE + ACT_START_MARKER_SLOT, 52 * 80);
    for (u32 i = 0; i < 200; i++) mem_w16(TABLE + 40 + 2 * i, 52 * 9);
    // 0x7000 is positive as a signed word, so it does not end the list, yet at 28672 it lies far
    // beyond the 80 * 52 = 4160 bytes of slots. The valid entries around it must still clear slot
    // 9.
    mem_w16(TABLE + 40 + 2 * 3, 0x7000);
    gv_wr(GV_act_section, 12);
    const u32 cells = mem_r32(0x060A8070u);
    const std::string err = test_stderr_of([] { G_Level_InitStartState(0); });
    EXPECT_NE(err.find("marker"), std::string::npos);
    EXPECT_NE(err.find("outside"), std::string::npos);
    EXPECT_NE(err.find("no end"), std::string::npos);
    EXPECT_EQ(mem_r32(0x060A8070u), cells) << "the register cells after the slots untouched";
    EXPECT_EQ(slot_x(9), 0u);
    EXPECT_EQ(slot_x(8), 0x01000008u);
}

// The floor height by the rule, from host copies of the tables.
struct slope_fixture {
    std::vector<s16> t0;  // per shape: byte offset into t1
    std::vector<u16> t1;  // records of three words: A base, B base, added height
    std::vector<u16> t2;  // the slope words, addressed by byte offset
    // Stored row by row, one cell per 32 x 32 units, which limits x and y to 0..4095. The high
    // byte is a signed base height in steps of 8 and the low byte picks the shape.
    std::vector<u16> map; // 128 x 128 cells
};
// Example: cell word 0xFE03 gives base height -2 * 8 = -16 and shape 3, whose t0 entry 18 means
// word 9 of t1. With an A base of 10 and x & 31 = 5, the A slope word is at byte 20, word 10 of
// t2.
s16 floor_reference(const slope_fixture &f, u32 x, u32 y) {
    u16 w = f.map[(y / 32) * 128 + x / 32];
    s32 h = s8(w >> 8) * 8;
    u32 s = w & 0xFF;
    u32 r = u32(f.t0[s]) / 2; // word index of the shape's record
    s16 a = s16(f.t1[r] + 2 * (x & 31)), b = s16(f.t1[r + 1] + 2 * (y & 31));
    // The sum wraps to 16 bits before it is read as signed and shifted: 0x7FFF + 1 becomes -32768,
    // then -8192. Adding in 32 bits would give a different height.
    s16 p = s16(u16(f.t2[a / 2] + f.t2[b / 2])) >> 2;
    return s16(p + f.t1[r + 2] + h);
}

TEST_F(LevelStart, FloorHeightMatchesTheSlowReference) {
    // The fixed seed makes a failing position come up again on the next run.
    std::mt19937 rng(31);
    slope_fixture f;
    const u32 shapes = 16;
    for (u32 s = 0; s < 256; s++) f.t0.push_back(s16(6 * (s % shapes)));
    for (u32 s = 0; s < shapes; s++) {
        f.t1.push_back(u16(2 * (rng() % 64)));
        f.t1.push_back(u16(2 * (rng() % 64)));
        f.t1.push_back(u16(rng() % 64));
    }
    // The largest slope offset is 2 * 63 + 2 * 31 = 188 bytes, word 94, so 128 words cover what
    // the bases above can reach.
    for (u32 i = 0; i < 128; i++) f.t2.push_back(u16(rng()));
    for (u32 i = 0; i < 128 * 128; i++) f.map.push_back(u16((rng() % 256) << 8 | rng() % shapes));
    const u32 T0 = 0x00203000u, T1 = 0x00203400u, T2 = 0x00203800u;
    for (u32 i = 0; i < f.t0.size(); i++) mem_w16(T0 + 2 * i, u16(f.t0[i]));
    for (u32 i = 0; i < f.t1.size(); i++) mem_w16(T1 + 2 * i, f.t1[i]);
    for (u32 i = 0; i < f.t2.size(); i++) mem_w16(T2 + 2 * i, f.t2[i]);
    for (u32 i = 0; i < f.map.size(); i++) mem_w16(GT_height_map.addr + 2 * i, f.map[i]);
    mem_w32(gt_at(GT_slope_table_ptrs, 0), T0);
    mem_w32(gt_at(GT_slope_table_ptrs, 1), T1);
    mem_w32(gt_at(GT_slope_table_ptrs, 2), T2);
    for (int i = 0; i < 400; i++) {
        const u32 x = rng() % 4096, y = rng() % 4096;
        mem_w16(TABLE, u16(x));
        mem_w16(TABLE + 2, u16(y));
        reg_set_l(0x060A809Cu, TABLE);
        G_Level_InitPlayerAndCamera();
        EXPECT_EQ(mem_rs16(GT_player_rec.addr + PLAYER_REC_Z), floor_reference(f, x, y))
            << x << "," << y;
        EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_Z + 2), 0);
        // The map cell is a byte offset into the height map: 2 per column and 256 per row of 128
        // words.
        EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_MAP_CELL), 2 * (x / 32) + 256 * (y / 32));
        EXPECT_EQ(level_floor_height(u16(x), u16(y)), floor_reference(f, x, y));
    }
}

TEST_F(LevelStart, CameraBoundsAndFollowPath) {
    // No slope tables: the floor is the cell's base height (3 steps of 8).
    const u16 x = 0x400, y = 0x300;
    mem_w16(GT_height_map.addr + 2 * (x / 32) + 256 * (y / 32), 0x0300);
    mem_w8(FACING_TABLE + 1280, u8(-100));
    mem_w8(FACING_TABLE + 1792, 60);
    mem_w16(TABLE, x);
    mem_w16(TABLE + 2, y);
    mem_w16(TABLE + 4, 0x0200);
    mem_w16(GT_player_rec.addr + PLAYER_REC_ATTR, 0x8123);
    reg_set_l(0x060A809Cu, TABLE);
    G_Level_InitPlayerAndCamera();
    EXPECT_EQ(reg_l(0x060A808Cu), GT_player_rec.addr);
    EXPECT_EQ(reg_l(0x060A8074u), 0x06097E00u);
    EXPECT_EQ(mem_rs16(GT_player_rec.addr + PLAYER_REC_Z), 24);
    // sx = 0x100 + 4096, sy = 0x380 - 24; look offsets -210 and -109.
    const u16 cx = (4352 - 210) & 0xFFF8, cy = (872 - 109) & 0xFFF8;
    EXPECT_EQ(mem_rs16(0x06097E00u + 24), -210);
    EXPECT_EQ(mem_rs16(0x06097E00u + 26), -109);
    for (u32 off : {0u, 4u}) {
        EXPECT_EQ(mem_r16(0x06097E00u + off), cx);
        EXPECT_EQ(mem_r16(0x06097E00u + off + 2), cy);
    }
    // The pair is negated as one long, not as two words, so the low half borrows from the high:
    // 0x10281028 becomes 0xEFD7EFD8.
    EXPECT_EQ(mem_r32(0x06097E00u + 16), 0u - (u32(cx) << 16 | cx));
    EXPECT_EQ(mem_r32(0x06097E00u + 20), u32(cy) << 16 | cy);
    const s16 bounds[4] = {0, 0, 7840, 3872};
    for (u32 k = 0; k < 4; k++) EXPECT_EQ(mem_rs16(gt_at(GT_camera_bounds, k)), bounds[k]);
    for (u32 k = 0; k < 20; k++) {
        const u32 r = gt_at(GT_follow_path, k);
        EXPECT_EQ(mem_r32(r), u32(x) << 16);
        EXPECT_EQ(mem_r32(r + 4), u32(y) << 16);
        EXPECT_EQ(mem_r16(r + 8), 2 * (x / 32) + 256 * (y / 32));
        // The facing 0x0200 joined with the top bit of the attribute 0x8123; the lower attribute
        // bits do not appear.
        EXPECT_EQ(mem_r16(r + 10), 0x8200);
        EXPECT_EQ(mem_r16(r + 12), 0);
        EXPECT_EQ(mem_r16(r + 14), 24);
    }
}

TEST_F(LevelStart, AfterASpecialStageFreedEnemiesGoAndBirdsComeBack) {
    gv_wr(GV_special_stage_request, 1);
    gv_wr(GV_act_section, 0);
    mem_w16(gt_at(GT_resume_point, 0), 0x0520);
    mem_w16(gt_at(GT_resume_point, 1), 0x0640);
    // Six creatures in slots 10, 20, 30, 40, 50, 60: types 12 (and the next slot), 16 (and the
    // next four), 240 (and the slot before), 0, 0, 0.
    const u16 types[6] = {12, 16, 240, 0, 0, 0};
    for (u32 i = 0; i < 6; i++) {
        // List entries point two bytes into a slot, so the first is 522 for slot 10, and the start
        // of the slot has to be worked back from that.
        mem_w16(gt_at(GT_creature_list, i), u16(52 * (10 * (i + 1)) + 2));
        mem_w16(slot(10 * (i + 1)) + OBJ_SLOT_TYPE, types[i]);
    }
    // Zero and negative counts give no birds, so these make three: two of kind 0 and one of kind
    // 3, which take the bytes 0x11, 0x11 and 0x44 from the table below.
    const s8 counts[4] = {2, 0, -1, 1};
    for (u32 k = 0; k < 4; k++) mem_w8(gt_at(GT_bird_kind_counts, k), u8(counts[k]));
    const u32 KINDS = 0x00203000u;
    mem_w32(0x060898D4u, KINDS);
    for (u32 k = 0; k < 4; k++) mem_w32(KINDS + 4 * k, 0x11u * (k + 1));
    gv_wr(GV_bird_count, 0);
    gv_wr(GV_bird_trail_offset, 0);
    G_Level_InitStartState(0);

    // Slot 60 stays although its type matches 40 and 50: five list entries are acted on, and the
    // sixth is there to show where that stops.
    const std::vector<u32> gone = {10, 11, 20, 21, 22, 23, 24, 29, 30, 40, 50};
    for (u32 k = 4; k < 80; k++) {
        bool g = std::find(gone.begin(), gone.end(), k) != gone.end();
        EXPECT_EQ(slot_x(k), g ? 0u : 0x01000000u + k) << k;
    }
    EXPECT_EQ(gv_rd(GV_bird_spawn_offset), 20);
    EXPECT_EQ(gv_rd(GV_bird_count), 3);
    // The trail offset grows by 48 per bird, 3 * 48 = 144.
    EXPECT_EQ(gv_rd(GV_bird_trail_offset), 144);
    const u8 kinds[3] = {0x11, 0x11, 0x44};
    for (u32 i = 0; i < 3; i++) {
        const u32 q = gt_at(GT_bird_records, i);
        EXPECT_EQ(mem_r16(q + 40), 0x47EC + 4 * i);
        EXPECT_EQ(mem_r8(q + 5), kinds[i]);
        EXPECT_EQ(mem_r8(q + 16), 0xFF);
        EXPECT_EQ(mem_r16(q), 0xFFFF);
    }
    EXPECT_EQ(mem_r16(gt_at(GT_bird_records, 3)), 0) << "no fourth bird";
    // The birds took 0x47EC, 0x47F0 and 0x47F4; the word left behind is the next in that row,
    // 0x47F8, with 0x4000 taken off.
    EXPECT_EQ(reg_w(0x060A807Cu), 0x07EC + 12) << "the trail word lowered again";
    // Five creatures were removed and three birds came back, which leaves 2.
    EXPECT_EQ(gv_rd(GV_birds_delivered_kept), 5 - 3);
    EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_FACING), 0x0700);
    EXPECT_EQ(mem_r32(GT_player_rec.addr + PLAYER_REC_X), 0x05200000u);
    EXPECT_EQ(mem_r32(GT_player_rec.addr + PLAYER_REC_Y), 0x06400000u);
    EXPECT_EQ(mem_r8(gt_at(GT_bird_kind_counts, 0)), 2) << "the counts are kept";
}

TEST_F(LevelStart, AFreshStartForgetsTheSpecialStageState) {
    mem_fill(0x06097C38u, 0xAB, 0x1C);
    G_Level_InitStartState(0);
    for (u32 a = 0x06097C38u; a < 0x06097C54u; a++) {
        // The words at offsets 2, 14 and 18 of the 28-byte block outlive a fresh start; the other
        // 22 bytes must be cleared.
        const bool kept = (a >= 0x06097C3Au && a < 0x06097C3Cu) ||
                          (a >= 0x06097C46u && a < 0x06097C48u) ||
                          (a >= 0x06097C4Au && a < 0x06097C4Cu);
        EXPECT_EQ(mem_r8(a), kept ? 0xAB : 0x00) << std::hex << a;
    }
}

TEST_F(LevelStart, SetUpScriptByLevelIndex) {
    struct dispatch_case {
        u16 level;
        const char *script; // null: none
    } cases[] = {{22, "G_LevelInit_Lastbout"},
                 {1, "G_LevelInit_Fernhollow1"},
                 {0, nullptr},
                 {23, "G_Debug_BadSwitch"}};
    for (const dispatch_case &c : cases) {
        SCOPED_TRACE(c.level);
        mem_fill(GT_level_work.addr, 0x5A, 500);
        // A guard byte just past the work area, to show that the clear covers exactly 500 bytes.
        mem_w8(GT_level_work.addr + 500, 0x5A);
        // The scratch word at 0x06097996 ends where this long begins, so storing it as a long
        // would spoil the pattern.
        mem_w32(0x06097998u, 0x5A5A5A5Au);
        gv_wr(GV_level_index, c.level);
        g_log.clear();
        G_Level_InitPerLevel(0);
        EXPECT_EQ(g_log,
                  c.script ? std::vector<std::string>{c.script} : std::vector<std::string>{});
        EXPECT_EQ(mem_r16(0x060979A6u), 4 * c.level);
        EXPECT_EQ(mem_r16(0x06097996u), 4 * c.level) << "the scratch word";
        EXPECT_EQ(mem_r16(0x06097998u), 0x5A5Au) << "the long beside it is not touched";
        EXPECT_EQ(reg_l(0x060A8080u), GT_level_work.addr);
        std::vector<u8> zero(500, 0);
        EXPECT_EQ(mem_equal(GT_level_work.addr, zero.data(), 500), 1);
        EXPECT_EQ(mem_r8(GT_level_work.addr + 500), 0x5A);
    }
    // 1 repeats the last dispatch and keeps the work area.
    gv_wr(GV_level_index, 1);
    G_Level_InitPerLevel(0);
    mem_w8(GT_level_work.addr, 7);
    // The index now names another script, so a dispatch that read it again would log
    // G_LevelInit_Lastbout.
    gv_wr(GV_level_index, 22);
    g_log.clear();
    G_Level_InitPerLevel(1);
    EXPECT_EQ(g_log, std::vector<std::string>{"G_LevelInit_Fernhollow1"});
    EXPECT_EQ(mem_r8(GT_level_work.addr), 7);
}

TEST_F(LevelStart, ShadowPrimingMarksThePlayerThenBuildsTheShadow) {
    mem_w16(GT_player_rec.addr + 120, 9);
    // The checks run at the moment the shadow routine is entered, which proves the player words
    // were written before the call and not after it. The log check at the end proves that the
    // routine was reached.
    g_routine_seen = [](const char *) {
        EXPECT_EQ(mem_r16(GT_player_rec.addr + 124), 1);
        EXPECT_EQ(mem_r16(GT_player_rec.addr + 120), 0);
    };
    xlat_fn(0x06038FE0u)();
    EXPECT_EQ(g_log, std::vector<std::string>{"G_Player_BuildShadow"});
}

} // namespace
