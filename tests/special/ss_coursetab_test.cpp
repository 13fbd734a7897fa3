// The course tables in play: the item stream's spawns and pass mark over a chain of straights,
// the course pieces and the nodes they draw, the bounds on item lists and node files without
// their ends, the checkpoint watcher's triggers, the quota judge and the finish with their
// jingles, and a whole timeline of a stage through both checkpoints with the scripts' times.
#include "special/ss_course.h"
#include "special/ss_coursetab.h"
#include "special/ss_hw.h"
#include "special/ss_obj.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "tests/special/ss_course_image.h"
#include "tests/special/ss_stage_image.h"
#include "tests/special/ss_test_kit.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace ci = ss_course_image;

// 1.0 in 16.16 fixed point, the format of distances and positions here: 0x08000000 is 2048.0 and
// 0x01000000 is 256.0.
constexpr s32 U = 0x10000;
constexpr u32 CAMERA = ci::RIG_CAMERA;
// Length of course shape 1, the straight most chains are built from. Expected distances are worked
// out from it, so they follow the shape table if its length changes.
const s32 L1 = static_cast<s32>(ci::shapes()[1].length);

// What the routines around the course tables were asked to do, by tick.
struct call {
    int tick;
    std::string what;
};
// Log filled by the stub routines through note(); SetUp empties it together with s_tick.
std::vector<call> s_calls;
// Counts ticks run since SetUp. It goes up after SS_FrameTick returns, so what happens in the
// first tick is logged under 0.
int s_tick;
void note(const char *what) {
    s_calls.push_back({s_tick, what});
}
// Object routines of neighbours: noted once, then gone.
template <const char *N>
void r_object(u32 data) {
    note(N);
    // Without the delete the object would stay in its run list and be noted again on the next
    // walk.
    ss_Obj_Delete(data);
}
// Spawners called with no object.
template <const char *N>
void r_spawn(u32) {
    note(N);
}
// Takes the place of the clamp and fade routines: their objects still get created and can be
// counted, but running them changes nothing.
void r_nothing(u32) {}

// Named arrays, because a string literal cannot be a template argument. The pointer passed to
// r_object or r_spawn is the text that ends up in the log.
constexpr char kGetRings[] = "get rings", kToGo[] = "to go", kNotEnough[] = "not enough",
               kBannerA[] = "banner A", kBannerB[] = "banner B", kSparkles[] = "sparkles",
               kDirector[] = "director";

// Emulated memory holds routine addresses, not host pointers, so an object's routine word has to
// be looked up here before it can run. The course routines are the real ones; their neighbours are
// stubs that log or do nothing. The empty entry ends the table.
const ss_fn_entry k_fns[] = {{0x060556F8, ss_CourseObjects_Spawn, "CourseObjects_Spawn"},
                             {0x060557BC, ss_CoursePiece_Draw, "CoursePiece_Draw"},
                             {0x06055E04, ss_Checkpoint_Watch, "Checkpoint_Watch"},
                             {0x06055EF0, ss_EventScript_Run, "EventScript_Run"},
                             {0x06055F68, ss_Evt_GetRingsMsg, "Evt_GetRingsMsg"},
                             {0x06055F84, ss_Evt_ToGoMsg, "Evt_ToGoMsg"},
                             {0x06055FA0, ss_Evt_NotEnoughMsg, "Evt_NotEnoughMsg"},
                             {0x06055FBC, ss_Evt_BannerA, "Evt_BannerA"},
                             {0x06055FD8, ss_Evt_BannerB, "Evt_BannerB"},
                             {0x06055FF4, ss_Checkpoint_Judge, "Checkpoint_Judge"},
                             {0x060560F8, ss_Stage_Finish, "Stage_Finish"},
                             {0x0605623C, ss_ItemStream_Init, "ItemStream_Init"},
                             {0x0605625C, ss_ItemStream_Run, "ItemStream_Run"},
                             {0x0605295C, r_spawn<kGetRings>, "GetRingsMsg_Spawn"},
                             {0x06052B2C, r_spawn<kToGo>, "ToGoMsg_Spawn"},
                             {0x06052CE8, r_spawn<kNotEnough>, "NotEnoughMsg_Spawn"},
                             {0x0605320E, r_spawn<kBannerA>, "BannerA_Spawn"},
                             {0x0605330C, r_spawn<kBannerB>, "BannerB_Spawn"},
                             {0x0604F6FC, r_object<kSparkles>, "Ss_ObjSparkleSpawnerInit"},
                             {0x0604F570, r_object<kDirector>, "Ss_StageDirectorInit"},
                             {0x06054040, r_nothing, "FloorClamp"},
                             {0x060540D8, r_nothing, "FadeTrigger"},
                             {}};
// A null pointer ends this list, while the module list below it is passed with an explicit count
// of 1.
const ss_fn_entry *const k_tabs[] = {k_fns, nullptr};
const ss_fn_entry *const *const k_mods[] = {k_tabs};

using ss_test_kit::seq;
using ss_test_kit::seqs;
// Equal head and tail make the sound ring empty, so a following seqs() gives just what was queued
// since.
void ring_reset(void) {
    mem_w8(SV_ss_snd_head.addr, 0);
    mem_w8(SV_ss_snd_tail.addr, 0);
}

// The records of run list i, in order.
std::vector<u32> list_records(u32 i) {
    std::vector<u32> out;
    // Any link outside the object pool ends the walk, so the list head's own end value need not be
    // known. Records marked deleted but still linked are included, which several tests rely on.
    for (u32 b = mem_r32(ss_run_list(i));
         b >= ST_ss_obj_pool.addr && b < ST_ss_obj_pool.addr + SS_OBJ_POOL_COUNT * SS_OBJ_SIZE;
         b = mem_r32(b + SS_OBJ_NEXT))
        out.push_back(b);
    return out;
}

// Models drawn through the hook: (data, model).
std::vector<std::pair<u32, u32>> s_drawn;
// Keeps the kinds up to 7 and drops the rest. The object's data address is stored so that a test
// can later read from the object which node it belongs to.
void record_draw(u32 kind, u32 data, u32 model, u32) {
    if (kind <= 7) s_drawn.emplace_back(data, model);
}

// What goal_hook returns to the finish routine. A test sets it before the call; SetUp puts it back
// to 0.
int s_goal_answer;
std::vector<int> s_goal_kinds, s_music_pauses;
int goal_hook(int kind, int, int) {
    s_goal_kinds.push_back(kind);
    return s_goal_answer;
}
void pause_hook(int on) {
    s_music_pauses.push_back(on);
}

// Base of all tests here. Several tests call SetUp and TearDown themselves, once per table row, on
// top of the calls by the framework, so both must bear being run repeatedly.
class SsCourseTab : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset comes first because the steps after it write their tables into the emulated
        // memory it clears.
        ss_image::reset();
        ci::install();
        ci::install_play();
        ss_dispatch_set_modules_for_test(k_mods, 1);
        ss_test_kit::frame_start(true);
        ring_reset();
        s_calls.clear();
        s_drawn.clear();
        s_goal_kinds.clear();
        s_music_pauses.clear();
        s_goal_answer = 0;
        s_tick = 0;
        ss_draw_hook = record_draw;
        ss_test_kit::runner_calls(pause_hook, goal_hook);
    }
    // The hooks and the module list are globals that outlive the fixture; leaving them set would
    // let later tests call into this file's stubs.
    void TearDown() override {
        ss_draw_hook = nullptr;
        ss_test_kit::runner_calls(nullptr, nullptr);
        ss_dispatch_set_modules_for_test(nullptr, 0);
    }

    // One tick of the stage's run lists.
    void tick(u8 kind) {
        // Kind 0 is a logic tick and kind 1 a draw tick; the routines read it while the lists run,
        // so it is set before the frame tick.
        ss_wr(SV_ss_tick_kind, kind);
        SS_FrameTick();
        s_tick++;
    }
    // The item stream object, as the floor's creation makes it, after its first run.
    u32 stream(void) {
        // Init copies the item list, so a test must put its items in place before calling this.
        // Init also switches the record to the run routine, which tests then call directly with
        // the returned data address.
        const u32 d = ss_obj_create(ss_run_list(0), 0x0605623C);
        ss_ItemStream_Init(d);
        return d;
    }
    u8 phase(void) { return ss_rd(SV_ss_stage_phase); }
};

// Takes the distance signed, so callers can write sums such as L1 + 100 * U - 0x01000000. The
// result must already lie within the given node.
u32 key(u32 node, s32 dist) {
    return ss_course_key(node, static_cast<u32>(dist));
}

// --- Item stream -----------------------------------------------------------------------------

TEST_F(SsCourseTab, DueItemsSpawnInListOrderUpToTheAheadKeyInclusive) {
    ci::chain({1, 1, 1, 1, 1}, {0, 0, 0, 0});
    // The rest of node 1 takes L1 - 100.0 of the 2048.0 and node 2 takes L1, which leaves 2148.0 -
    // 2 * L1 as the distance into node 3.
    ci::rig_place(1, 100 * U);
    // 2048.0 ahead of node 1 at 100.0 lies in node 3.
    const u32 ahead = key(3, 100 * U + 0x08000000 - 2 * L1);
    // The third entry lies exactly on the ahead key and the fourth one step past it, so together
    // they pin the bound as inclusive. The first is already behind the player and must still
    // spawn.
    ci::put_items({{key(0, 5 * U), ci::K_BUMPER, 1, -2, 3, 0x1111, 0x2222, 0x3333},
                   {key(2, 0), ci::K_STATIC_A, -100, 20, 30000},
                   {ahead, ci::K_TUMBLER_A, 7, 8, 9},
                   {ahead + 1, ci::K_RING, 0, 0, 0}});
    const u32 d = stream();
    ss_ItemStream_Run(d);
    const std::vector<u32> recs = list_records(2);
    ASSERT_EQ(recs.size(), 3u);
    struct want {
        u32 routine, key;
        u16 gouraud;
        s32 x, y, z;
    };
    // List entries give positions in whole units and objects hold them in 16.16, so -100 becomes
    // -100 * U. The largest, 30000, still fits a signed 32-bit word after the shift.
    const want w[3] = {{0x0604EC92, key(0, 5 * U), 0x1A2C, 1 * U, -2 * U, 3 * U},
                       {0x0604EEE2, key(2, 0), 0x1AAF, -100 * U, 20 * U, 30000 * U},
                       {0x0604F120, ahead, 0x1AF7, 7 * U, 8 * U, 9 * U}};
    for (int i = 0; i < 3; i++) {
        const u32 o = recs[i] + SS_OBJ_DATA;
        EXPECT_EQ(mem_r32(recs[i] + SS_OBJ_ROUTINE), w[i].routine) << i;
        EXPECT_EQ(mem_r32(o + SS_OD_PASS_KEY), w[i].key) << i;
        EXPECT_EQ(mem_r16(o + SS_OD_GOURAUD), w[i].gouraud) << i;
        EXPECT_EQ(mem_rs32(o + SS_OD_X), w[i].x) << i;
        EXPECT_EQ(mem_rs32(o + SS_OD_Y), w[i].y) << i;
        EXPECT_EQ(mem_rs32(o + SS_OD_Z), w[i].z) << i;
    }
    const u32 first = recs[0] + SS_OBJ_DATA;
    EXPECT_EQ(mem_r16(first + SS_OD_ANGLE_X), 0x1111);
    EXPECT_EQ(mem_r16(first + SS_OD_ANGLE_Y), 0x2222);
    EXPECT_EQ(mem_r16(first + SS_OD_ANGLE_Z), 0x3333);
    // The first data word is the stream's place in the copied list. It rests on the fourth entry,
    // the first one not yet due.
    EXPECT_EQ(mem_r32(d), ST_ss_item_list.addr + 3 * SS_ITEM_SIZE);
    // Nothing more is due until the player moves on; the next step brings the fourth.
    ss_ItemStream_Run(d);
    EXPECT_EQ(list_records(2).size(), 3u);
    // Moving on by 0x100 is enough to raise the ahead key to ahead + 1, where the fourth item
    // waits.
    ci::rig_place(1, 100 * U + 0x100);
    ss_ItemStream_Run(d);
    EXPECT_EQ(list_records(2).size(), 4u);
}

TEST_F(SsCourseTab, PassMarkFollowsTheCameraStateAndLeavesTheCourseAsAllOnes) {
    ci::chain({1, 1, 1, 1, 1}, {0, 0, 0, 0});
    ci::put_items({});
    const u32 d = stream();
    struct row {
        u8 cam;
        u32 node;
        s32 dist;
        u32 mark;
    };
    // Camera states 15 and 17 put the mark 2048.0 behind the player, the other states listed
    // 256.0. At 300.0 in node 1 that leaves 44.0 in the same node; at 100.0 in node 3 it falls
    // back into node 2, or into node 0 for the longer reach.
    const row rows[] = {
        {0, 3, 100 * U, key(2, L1 + 100 * U - 0x01000000)},
        {14, 3, 100 * U, key(2, L1 + 100 * U - 0x01000000)},
        {15, 3, 100 * U, key(0, 3 * L1 + 100 * U - 0x08000000)},
        {16, 3, 100 * U, key(2, L1 + 100 * U - 0x01000000)},
        {17, 3, 100 * U, key(0, 3 * L1 + 100 * U - 0x08000000)},
        {0, 1, 300 * U, key(1, 44 * U)},
        {0, 0, 255 * U, 0xFFFFFFFFu}, // behind the course's start
        {15, 1, 100 * U, 0xFFFFFFFFu},
    };
    for (const row &r : rows) {
        // Byte 4 of the camera object is the state that picks how far back the mark lies.
        mem_w8(CAMERA + 4, r.cam);
        ci::rig_place(r.node, r.dist);
        ss_ItemStream_Run(d);
        EXPECT_EQ(ss_rd(SV_ss_pass_mark), r.mark) << int(r.cam) << " " << r.node;
    }
}

TEST_F(SsCourseTab, AheadOffTheCourseSpawnsNothingButStillMovesThePassMark) {
    ci::chain({1, 1}, {0, 0, 0, 0});
    // Key 0 would be due for any valid ahead key, so an empty run list shows that no spawning was
    // tried.
    ci::put_items({{0, ci::K_RING, 0, 0, 0}});
    const u32 d = stream();
    // Two straights are too short for 2048.0 ahead of node 1, but 256.0 behind it still lies in
    // node 0. The two ends are therefore handled apart from each other.
    ci::rig_place(1, 10 * U);
    ss_ItemStream_Run(d);
    EXPECT_EQ(list_records(2).size(), 0u);
    EXPECT_EQ(mem_r32(d), ST_ss_item_list.addr);
    EXPECT_EQ(ss_rd(SV_ss_pass_mark), key(0, L1 + 10 * U - 0x01000000));
}

TEST_F(SsCourseTab, AListWithoutItsEndStopsAtTheEndOfTheCopy) {
    ci::chain({1, 1, 1, 1, 1}, {0, 0, 0, 0});
    // Every entry of the copied list is due and the pool behind the copy looks like more.
    std::vector<ci::item> items(SS_ITEM_LIST_BYTES / SS_ITEM_SIZE, {0, ci::K_NONE, 0, 0, 0});
    ci::put_items(items, false);
    const u32 d = stream();
    ci::rig_place(1, 0);
    const std::string log = test_stderr_of([&] {
        // The second run starts with the stream already at the bound: it must neither read on into
        // the pool nor log the message again.
        ss_ItemStream_Run(d);
        ss_ItemStream_Run(d);
    });
    EXPECT_EQ(mem_r32(d), ST_ss_item_list.addr + SS_ITEM_LIST_BYTES);
    size_t n = 0;
    // Counts the occurrences of the message, since finding it once would not show that it was not
    // repeated.
    for (size_t p = log.find("no end entry"); p != std::string::npos;
         p = log.find("no end entry", p + 1))
        n++;
    EXPECT_EQ(n, 1u) << log;
}

TEST_F(SsCourseTab, ItemStreamCopiesTheListAndNeverDeletesItself) {
    ci::chain({1, 1}, {0, 0, 0, 0});
    // Numbers the source words, so that a wrong start or length of the copy shows in the value
    // found.
    for (u32 i = 0; i < ST_ss_lwram_course.count; i++)
        mem_w32(ST_ss_lwram_course.addr + 4 * i, 0xA5000000u + i);
    const u32 d = ss_obj_create(ss_run_list(0), 0x0605623C);
    ss_ItemStream_Init(d);
    // Init replaces the record's own routine, so from the next walk on the run routine is called
    // and the list is not copied again.
    EXPECT_EQ(mem_r32(d - SS_OBJ_DATA + SS_OBJ_ROUTINE), 0x0605625Cu);
    EXPECT_EQ(mem_r32(d + 4), 0u);
    EXPECT_EQ(mem_r32(ST_ss_item_list.addr), 0xA5000000u);
    // The copy is 7155 words long, numbered 0 to 7154, and the word right behind it must stay
    // untouched.
    EXPECT_EQ(mem_r32(ST_ss_item_list.addr + SS_ITEM_LIST_BYTES - 4), 0xA5000000u + 7154);
    EXPECT_EQ(mem_r32(ST_ss_item_list.addr + SS_ITEM_LIST_BYTES), 0u);
}

// --- Course pieces ---------------------------------------------------------------------------

constexpr u32 M1 = 0x06074000u, M61 = 0x06074400u;

// Adds a small piece table: type 1 and type 61 have models, type 2 has just a gouraud entry.
class SsCoursePieces : public SsCourseTab {
  protected:
    void SetUp() override {
        SsCourseTab::SetUp();
        // The sign of the model word picks the x scale. A positive M1 gives a piece with -1.0, the
        // negated M61 below gives +1.0, and in both cases the piece keeps the plain address.
        ci::put_piece(1, 0x0100, 0x0200, static_cast<s32>(M1));
        ci::put_piece(61, 0x0300, 0x0400, -static_cast<s32>(M61));
        // Type 61 gets no entry of its own: it shares that of type 1, as types fold by 60 for this
        // table, while angles and model come from the entry of the full type.
        ci::put_piece_gouraud(1, 0x1111);
        ci::put_piece_gouraud(2, 0x2222);
        const u16 colours[6] = {0x801F, 0x83E0, 0xFC00, 0x801F, 0x83E0, 0xFC00};
        ss_model_image::put_model(M1, ss_model_image::cube(8, colours));
        ss_model_image::put_model(M61, ss_model_image::cube(8, colours));
    }
    // The spawner's run, and the next walk that frees it.
    void spawn(void) {
        ss_CourseObjects_Init();
        tick(0);
        tick(0);
    }
    // The node of every piece drawn since the last clear.
    std::set<u32> drawn_nodes(void) {
        std::set<u32> out;
        // A set, so that the result does not depend on the order of drawing or on how often a
        // piece was drawn.
        for (auto [data, model] : s_drawn) out.insert(mem_r8(data + SS_OD_NODE));
        return out;
    }
};

TEST_F(SsCoursePieces, OnePiecePerNodeFromThePieceAndGouraudTables) {
    ci::chain({1, 61, 2, 1}, {0, 0, 0x1234, 0});
    spawn();
    const std::vector<u32> recs = list_records(1);
    // Four records for four nodes; a spawner still in the list would make five.
    ASSERT_EQ(recs.size(), 4u) << "the spawner is gone";
    struct want {
        s8 type;
        s16 ax, az;
        s32 sx;
        u32 model;
        u16 gouraud;
    };
    // Type 2 has no entry in the piece table, so its angles, x scale and model are 0, yet the
    // piece is still made and takes its gouraud value.
    const want w[4] = {{1, 0x0100, 0x0200, -U, M1, 0x1111},
                       {61, 0x0300, 0x0400, U, M61, 0x1111},
                       {2, 0, 0, 0, 0, 0x2222},
                       {1, 0x0100, 0x0200, -U, M1, 0x1111}};
    for (u32 i = 0; i < 4; i++) {
        const u32 p = recs[i] + SS_OBJ_DATA, node = ss_course_node(i);
        EXPECT_EQ(mem_r32(recs[i] + SS_OBJ_ROUTINE), 0x060557BCu);
        EXPECT_EQ(static_cast<s8>(mem_r8(p)), w[i].type) << i;
        EXPECT_EQ(mem_rs16(p + SS_OD_ANGLE_X), w[i].ax) << i;
        EXPECT_EQ(mem_rs16(p + SS_OD_ANGLE_Z), w[i].az) << i;
        // The heading comes from the node, unlike the other two angles, which come from the piece
        // table.
        EXPECT_EQ(mem_r16(p + SS_OD_ANGLE_Y), mem_r16(node + SS_NODE_HEADING)) << i;
        EXPECT_EQ(mem_rs32(p + 32), w[i].sx) << i;
        EXPECT_EQ(mem_rs32(p + 36), U);
        EXPECT_EQ(mem_rs32(p + 40), -U);
        EXPECT_EQ(mem_r32(p + 44), w[i].model) << i;
        EXPECT_EQ(mem_r16(p + SS_OD_GOURAUD), w[i].gouraud) << i;
        EXPECT_EQ(mem_r8(p + SS_OD_NODE), i);
        EXPECT_EQ(mem_r32(p + SS_OD_X), mem_r32(node + SS_NODE_X)) << i;
        EXPECT_EQ(mem_r32(p + SS_OD_Z), mem_r32(node + SS_NODE_Z)) << i;
    }
    EXPECT_TRUE(s_drawn.empty()) << "a logic tick draws nothing";
}

TEST_F(SsCoursePieces, PiecesDrawFromOneNodeBehindToFiveAhead) {
    ci::chain({1, 61, 1, 1, 1, 1, 1, 1, 1, 2}, {0, 0, 0, 0});
    spawn();
    struct row {
        u32 player;
        std::set<u32> nodes;
    };
    // For the player on node 2 the window is 1 to 7. On node 0 there is nothing behind, on node 5
    // the window 4 to 10 runs past the last node, and from node 12 it misses the course
    // altogether.
    const row rows[] = {{0, {0, 1, 2, 3, 4, 5}},
                        {2, {1, 2, 3, 4, 5, 6, 7}},
                        {5, {4, 5, 6, 7, 8}}, // node 9 has no model
                        {12, {}}};
    for (const row &r : rows) {
        s_drawn.clear();
        ci::rig_place(r.player, 0);
        // Drawing needs the draw tick; the pieces draw nothing on kind 0.
        tick(1);
        EXPECT_EQ(drawn_nodes(), r.nodes) << r.player;
        for (auto [data, model] : s_drawn)
            EXPECT_EQ(model, mem_r8(data + SS_OD_NODE) == 1 ? M61 : M1);
    }
}

TEST_F(SsCoursePieces, ANodeFileWithoutItsEndGetsOnePiecePerNodeSlot) {
    for (u32 n = 0; n < SS_NODE_COUNT; n++) ci::put_node(n, 1, 0, 0, 0, 0);
    // Makes the memory behind the node area look like one more node, so a spawner that relied on
    // an end marker alone would carry on.
    mem_w8(ST_ss_course_nodes.addr + SS_NODE_COUNT * SS_NODE_SIZE, 1); // what follows the area
    const std::string log = test_stderr_of([&] { spawn(); });
    EXPECT_EQ(list_records(1).size(), SS_NODE_COUNT);
    EXPECT_NE(log.find("special stage: the course has no end node; 256 pieces made"),
              std::string::npos)
        << log;
}

// --- Checkpoints -----------------------------------------------------------------------------

TEST_F(SsCourseTab, InitSetsQuotasByStageAndTheWatcherScriptClampAndFade) {
    for (s8 stage = 0; stage < 7; stage++) {
        SetUp();
        ss_wr(SV_ss_stage_no, stage);
        // Leftovers from an earlier stage, so that the zeros checked below must come from the
        // init.
        ss_wr(SV_ss_stage_phase, 3);
        ss_wr(SV_ss_result_flags, 0xFF);
        ss_Checkpoints_Init();
        EXPECT_EQ(ss_rd(SV_ss_quota_first), ci::k_quotas[stage][0]);
        EXPECT_EQ(ss_rd(SV_ss_quota_final), ci::k_quotas[stage][1]);
        EXPECT_EQ(phase(), 0);
        EXPECT_EQ(ss_rd(SV_ss_result_flags), 0);
        const std::vector<u32> recs = list_records(1);
        ASSERT_EQ(recs.size(), 4u);
        // The order in the list is the order of creation. Other tests depend on it: they take
        // record 0 as the watcher and record 1 as the script runner.
        const u32 routines[4] = {0x06055E04, 0x06055EF0, 0x06054040, 0x060540D8};
        for (int i = 0; i < 4; i++) EXPECT_EQ(mem_r32(recs[i] + SS_OBJ_ROUTINE), routines[i]) << i;
        EXPECT_EQ(mem_r32(recs[1] + SS_OBJ_DATA), ST_ss_script_stage.addr);
        // The second data word of a script runner is its elapsed time, which starts at 0.
        EXPECT_EQ(mem_r32(recs[1] + SS_OBJ_DATA + 4), 0u);
        TearDown();
    }
}

TEST_F(SsCourseTab, WatcherNearAnywhereOnTheNodeBeforeReachedFrom252) {
    // Type 39 is the checkpoint piece, at node 2. Type 99 at node 4 counts as one too, since 99 -
    // 60 = 39.
    ci::chain({1, 1, 39, 1, 99, 1}, {0, 0, 0, 0}); // node 4 is 39 folded
    ss_Checkpoints_Init();
    const u32 watcher = list_records(1)[0] + SS_OBJ_DATA;
    struct step {
        u32 node;
        u32 dist;
        u8 phase;
    };
    // 0x00FC0000 is 252.0, the first distance at which a checkpoint counts as reached, and
    // 0x00FBFFFF is the last one short of it. Nodes 1 and 3 come before a checkpoint and trigger
    // at distance 0 already.
    const step steps[] = {
        {0, 0, 0},          {1, 0, 1},          {1, static_cast<u32>(L1 - 1), 1},
        {2, 0x00FBFFFF, 1}, {2, 0x00FC0000, 2}, {2, 0x00FC0000, 2}, // once per node
        {3, 0x00000000, 3}, {4, 0x00FBFFFF, 3}, {4, 0x01000000, 4},
    };
    for (const step &s : steps) {
        ci::rig_place(s.node, static_cast<s32>(s.dist));
        // Called directly without a tick, so the scripts it creates stay unrun in the list and can
        // be counted afterwards.
        ss_Checkpoint_Watch(watcher);
        EXPECT_EQ(phase(), s.phase) << s.node << " " << s.dist;
    }
    EXPECT_EQ(mem_r8(watcher + 1), 4);
    // Four trigger scripts started, in trigger order, after the stage script.
    const std::vector<u32> recs = list_records(1);
    std::vector<u32> scripts;
    for (u32 r : recs)
        if (mem_r32(r + SS_OBJ_ROUTINE) == 0x06055EF0) scripts.push_back(mem_r32(r + SS_OBJ_DATA));
    EXPECT_EQ(scripts, (std::vector<u32>{ST_ss_script_stage.addr, ST_ss_script_near1.addr,
                                         ST_ss_script_reached1.addr, ST_ss_script_near2.addr,
                                         ST_ss_script_reached2.addr}));
    ss_Checkpoint_Watch(watcher);
    // A deleted record is marked in its routine word and stays linked until a later walk frees it,
    // so it can still be read here.
    EXPECT_EQ(mem_r32(watcher - SS_OBJ_DATA + SS_OBJ_ROUTINE), SS_OBJ_DELETED);
}

TEST_F(SsCourseTab, JudgeComparesRingsWithTheQuotaOfTheCheckpoint) {
    struct row {
        u8 phase, flags_before;
        u16 rings;
        u8 flags;
        std::vector<seq> sounds;
        u32 script;
        u8 lock;
        std::vector<int> pauses;
    };
    // Phase 2 is judged by the first quota and phase 4 by the final one, and rings equal to the
    // quota meet it. The new result is added to the earlier flags: 2 and a final miss, 4, give 6;
    // 2 and a final met, 8, give 10. Missing the first quota is the one case that locks pausing
    // and stops the music; the final judgement queues no sound.
    const row rows[] = {
        {2, 0, 49, 1, {{7, 0, 8}}, ST_ss_script_first_missed.addr, 1, {1}},
        {2, 0, 50, 2, {{7, 0, 7}}, ST_ss_script_first_met.addr, 0, {}},
        {2, 0, 0xFFFF, 1, {{7, 0, 8}}, ST_ss_script_first_missed.addr, 1, {1}}, // -1 rings
        {4, 2, 99, 6, {}, ST_ss_script_final_missed.addr, 0, {}},
        {4, 2, 100, 10, {}, ST_ss_script_final_met.addr, 0, {}},
        {4, 1, 100, 9, {}, ST_ss_script_final_met.addr, 0, {}},
    };
    for (const row &r : rows) {
        SetUp();
        ss_wr(SV_ss_quota_first, 50);
        ss_wr(SV_ss_quota_final, 100);
        ss_wr(SV_ss_stage_phase, r.phase);
        ss_wr(SV_ss_result_flags, r.flags_before);
        ss_wr(SV_ss_rings, r.rings);
        const u32 j = ss_obj_create(ss_run_list(1), 0x06055FF4);
        ss_Checkpoint_Judge(j);
        EXPECT_EQ(ss_rd(SV_ss_result_flags), r.flags) << r.rings;
        EXPECT_EQ(seqs(), r.sounds) << r.rings;
        EXPECT_EQ(ss_rd(SV_ss_pause_lock), r.lock) << r.rings;
        EXPECT_EQ(s_music_pauses, r.pauses) << r.rings;
        const std::vector<u32> recs = list_records(1);
        // The judge itself, marked deleted but still linked, and the script runner it started
        // behind it.
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_EQ(mem_r32(recs[0] + SS_OBJ_ROUTINE), SS_OBJ_DELETED);
        EXPECT_EQ(mem_r32(recs[1] + SS_OBJ_DATA), r.script);
        TearDown();
    }
}

TEST_F(SsCourseTab, FinishJingleByRingsAndTheGoalHook) {
    struct row {
        u16 rings;
        int answer;
        bool hook;
        std::vector<seq> sounds;
        std::vector<int> asked;
    };
    // With rings below the quota jingle 10 plays and the hook is not asked. From the quota on the
    // hook is asked with kind 3, and its low bit decides: 1 and 3 suppress the jingle, 0 and 2 let
    // 9 play. Without a hook 9 plays as well.
    const row rows[] = {
        {99, 1, true, {{7, 0, 10}}, {}},  {100, 0, true, {{7, 0, 9}}, {3}},
        {100, 1, true, {}, {3}},          {150, 3, true, {}, {3}},
        {100, 2, true, {{7, 0, 9}}, {3}}, {100, 0, false, {{7, 0, 9}}, {}},
    };
    for (const row &r : rows) {
        SetUp();
        // Replaces both hooks at once, so the pause hook has to be passed again to keep it.
        if (!r.hook) ss_test_kit::runner_calls(pause_hook, nullptr);
        ss_wr(SV_ss_quota_final, 100);
        ss_wr(SV_ss_rings, r.rings);
        s_goal_answer = r.answer;
        const u32 f = ss_obj_create(ss_run_list(1), 0x060560F8);
        EXPECT_EQ(ss_StageOver_Test(), 0);
        ss_Stage_Finish(f);
        EXPECT_EQ(phase(), 5);
        // The stage counts as over from phase 5, which the finish routine sets; before the call
        // the same test gave 0.
        EXPECT_NE(ss_StageOver_Test(), 0);
        EXPECT_EQ(seqs(), r.sounds) << r.rings << " " << r.answer;
        EXPECT_EQ(s_goal_kinds, r.asked);
        EXPECT_EQ(mem_r32(f - SS_OBJ_DATA + SS_OBJ_ROUTINE), SS_OBJ_DELETED);
        TearDown();
    }
}

TEST_F(SsCourseTab, ScriptEntriesOfOneTimeStartInListOrderInOneTick) {
    const u32 script = 0x06074800u;
    ci::put_script(script, {{0, ci::EVT_BANNER_A},
                            {2, ci::EVT_BANNER_B},
                            {2, ci::EVT_TO_GO},
                            {2, ci::EVT_GET_RINGS},
                            {3, ci::EVT_NOT_ENOUGH}});
    const u32 d = ss_obj_create(ss_run_list(1), 0x06055EF0);
    mem_w32(d, script);
    // The kind alternates as in play. Script time goes up on both kinds, so an entry for time 2
    // starts in the third tick.
    for (int t = 0; t < 5; t++) tick(static_cast<u8>(t & 1));
    std::vector<std::pair<int, std::string>> got;
    for (const call &c : s_calls) got.emplace_back(c.tick, c.what);
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{
                       {0, kBannerA}, {2, kBannerB}, {2, kToGo}, {2, kGetRings}, {3, kNotEnough}}));
    EXPECT_EQ(mem_r32(d - SS_OBJ_DATA + SS_OBJ_ROUTINE), SS_OBJ_DELETED);
    // A script that holds only its end marker ends on its first run.
    const u32 e = ss_obj_create(ss_run_list(1), 0x06055EF0);
    // An entry takes 8 bytes, so five entries on lies the end marker of the script above.
    mem_w32(e, script + 5 * 8);
    ss_EventScript_Run(e);
    EXPECT_EQ(mem_r32(e - SS_OBJ_DATA + SS_OBJ_ROUTINE), SS_OBJ_DELETED);
}

TEST_F(SsCourseTab, NoScriptTimePassesWhilePaused) {
    ss_Checkpoints_Init();
    const u32 runner = list_records(1)[1] + SS_OBJ_DATA;
    tick(0);
    tick(1);
    EXPECT_EQ(mem_r32(runner + 4), 2u);
    ss_wr(SV_ss_pause_state, 1);
    for (int t = 0; t < 6; t++) tick(static_cast<u8>(t & 1));
    // Six ticks passed, three of each kind, and the count is unchanged. It then resumes from 2
    // without catching up.
    EXPECT_EQ(mem_r32(runner + 4), 2u);
    ss_wr(SV_ss_pause_state, 0);
    tick(0);
    EXPECT_EQ(mem_r32(runner + 4), 3u);
}

// A stage from its creation through both checkpoints: the player stands where the timeline
// puts it; the table says where it goes at which tick.
struct timeline_out {
    std::vector<std::pair<int, u8>> phases; // tick, phase on each change
    std::vector<std::pair<int, seq>> sounds;
    std::vector<call> calls;
    std::vector<int> pauses;
    u8 flags = 0, lock = 0;
};

// Expects a fresh fixture: s_tick must start at 0 for the logged calls to agree with the loop's t.
// The tick is passed as a plain function, since this is no member and cannot reach the fixture's
// protected tick().
timeline_out run_timeline(u16 rings_first, u16 rings_final, int ticks, void (*tick_fn)(u8)) {
    // Checkpoints at nodes 2 and 5, so nodes 1 and 4 are where the approach is noticed.
    ci::chain({1, 1, 39, 1, 1, 39, 1, 1}, {0, 0, 0, 0});
    ss_wr(SV_ss_stage_no, 0);
    ss_Checkpoints_Init();
    timeline_out out;
    u8 last = 0;
    for (int t = 0; t < ticks; t++) {
        // The player: near the first checkpoint at tick 1000, on it at 1100, near the final
        // one at 2000 and on it at 2100.
        if (t == 1000) ci::rig_place(1, 10 * U);
        if (t == 1100) ci::rig_place(2, 0x00FC0000);
        // Changes the rings between the two judgements, at 1100 and 2100, so that each quota can
        // be met or missed on its own.
        if (t == 1900) ss_wr(SV_ss_rings, rings_final);
        if (t == 2000) ci::rig_place(4, 10 * U);
        if (t == 2100) ci::rig_place(5, 300 * U);
        if (t == 0) ss_wr(SV_ss_rings, rings_first);
        // Emptied before each tick, so the sounds read after it belong to this tick.
        ring_reset();
        tick_fn(static_cast<u8>(t & 1));
        for (const seq &s : seqs()) out.sounds.emplace_back(t, s);
        // The phase is sampled after the tick; if it changed twice within one tick, just the last
        // value would be recorded.
        if (ss_rd(SV_ss_stage_phase) != last) {
            last = ss_rd(SV_ss_stage_phase);
            out.phases.emplace_back(t, last);
        }
    }
    out.calls = s_calls;
    out.pauses = s_music_pauses;
    out.flags = ss_rd(SV_ss_result_flags);
    out.lock = ss_rd(SV_ss_pause_lock);
    return out;
}

// The same steps as the fixture's tick(), as a free function that run_timeline can take as a
// pointer.
void tick_self(u8 kind) {
    ss_wr(SV_ss_tick_kind, kind);
    SS_FrameTick();
    s_tick++;
}

// Turned into pairs because call has no comparison of its own, and pairs also print readably when
// a test fails.
std::vector<std::pair<int, std::string>> calls_of(const std::vector<call> &cs) {
    std::vector<std::pair<int, std::string>> out;
    for (const call &c : cs) out.emplace_back(c.tick, c.what);
    return out;
}

TEST_F(SsCourseTab, TimelineWonThroughBothCheckpoints) {
    // 50 and 100 just meet the quotas of stage 0; the two tests below use 49 and 99 to miss them
    // by one.
    const timeline_out o = run_timeline(50, 100, 2900, tick_self);
    // Script times count from the tick that started the script: the finish at 2820 is 720 ticks
    // after the final checkpoint, and the second ring message at 1460 is 360 after the first one.
    EXPECT_EQ(o.phases, (std::vector<std::pair<int, u8>>{
                            {1000, 1}, {1100, 2}, {2000, 3}, {2100, 4}, {2820, 5}}));
    EXPECT_EQ(o.sounds, (std::vector<std::pair<int, seq>>{{1100, {7, 0, 7}}, {2820, {7, 0, 9}}}));
    EXPECT_EQ(calls_of(o.calls), (std::vector<std::pair<int, std::string>>{{480, kGetRings},
                                                                           {1000, kToGo},
                                                                           {1100, kBannerA},
                                                                           {1460, kGetRings},
                                                                           {2000, kToGo},
                                                                           {2100, kSparkles},
                                                                           {2100, kDirector}}));
    EXPECT_EQ(o.flags, SS_RES_FIRST_MET | SS_RES_FINAL_MET);
    EXPECT_EQ(o.lock, 0);
    EXPECT_TRUE(o.pauses.empty());
    // The hook was asked once and answered 0, which is why jingle 9 is among the sounds.
    EXPECT_EQ(s_goal_kinds, std::vector<int>{3});
}

TEST_F(SsCourseTab, TimelineFinalQuotaMissed) {
    const timeline_out o = run_timeline(50, 99, 2900, tick_self);
    EXPECT_EQ(o.phases.back(), (std::pair<int, u8>{2820, 5}));
    EXPECT_EQ(o.sounds, (std::vector<std::pair<int, seq>>{{1100, {7, 0, 7}}, {2820, {7, 0, 10}}}));
    const auto calls = calls_of(o.calls);
    // 360 ticks after the final checkpoint at 2100.
    EXPECT_NE(std::find(calls.begin(), calls.end(), std::pair<int, std::string>{2460, kNotEnough}),
              calls.end());
    EXPECT_EQ(o.flags, SS_RES_FIRST_MET | SS_RES_FINAL_MISSED);
    // With 99 rings the finish plays jingle 10 without asking the hook.
    EXPECT_TRUE(s_goal_kinds.empty());
}

TEST_F(SsCourseTab, TimelineFirstQuotaMissedEndsTheStageWithoutPausing) {
    const timeline_out o = run_timeline(49, 49, 1300, tick_self);
    // The script for a missed first quota finishes the stage 120 ticks after the checkpoint, so
    // phases 3 and 4 do not occur.
    EXPECT_EQ(o.phases, (std::vector<std::pair<int, u8>>{{1000, 1}, {1100, 2}, {1220, 5}}));
    // The judge's own jingle 8 comes first; the finish then compares 49 with the final quota and
    // adds jingle 10.
    EXPECT_EQ(o.sounds, (std::vector<std::pair<int, seq>>{{1100, {7, 0, 8}}, {1220, {7, 0, 10}}}));
    EXPECT_EQ(calls_of(o.calls), (std::vector<std::pair<int, std::string>>{
                                     {480, kGetRings}, {1000, kToGo}, {1100, kBannerB}}));
    EXPECT_EQ(o.flags, SS_RES_FIRST_MISSED);
    EXPECT_EQ(o.pauses, std::vector<int>{1}) << "the CD music pauses";
    // Start no longer pauses.
    EXPECT_EQ(o.lock, 1);
    // Sets Start both as held and as newly pressed, then runs one tick of each kind, so a pause
    // taken on either would show.
    mem_w16(SV_ss_vbl_pad1_held.addr, 0x0080);
    mem_w16(SV_ss_vbl_pad1_new.addr, 0x0080);
    tick_self(0);
    tick_self(1);
    EXPECT_EQ(ss_rd(SV_ss_pause_state), 0);
}

} // namespace
