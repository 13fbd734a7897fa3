// The special stage's routine registry: the registration against the stage program's list of
// routines, lookups by address and alias, the once-only warnings, duplicates, and the clamped
// divisions against 128-bit arithmetic.
#include "special/ss_registry.h"

#include "host/log.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The stage program's routines, by table in module order, within a table in registration
// order.
struct expected_fn {
    // Held without the alias bit 0x20000000; the alias lookups set that bit themselves.
    u32 addr;
    const char *name;
    const char *table;
};
// One flat list for all modules, walked by a single running index, so a row's position matters as
// much as its content. It isn't sorted by address: 0x06043E5C stands before 0x06043D6C.
// Registering a new routine needs a row at the matching place here, a larger size in k_modules and
// a new total in the module list test.
const expected_fn k_fns[] = {
    {0x06043B64, "Bg_LoadStage0and1", "bg"},
    {0x06043E5C, "Bg_LoadStage2and3", "bg"},
    {0x06043D6C, "Bg_LoadStage4", "bg"},
    {0x06043F34, "Bg_LoadStage5", "bg"},
    {0x06043CD8, "Bg_LoadStage6", "bg"},
    {0x06044A5C, "Ss_SpeSlaveFrameStart", "render"},
    {0x060456CE, "Ss_SlaveDrawModelScaled", "render_model"},
    {0x060457B8, "Ss_SlaveDrawModel", "render_model"},
    {0x06045E14, "spr2d_yscaled", "render_sprite"},
    {0x06045E1E, "Ss_DrawScreenSprite", "render_sprite"},
    {0x06045EA8, "Ss_DrawLayerSprite", "render_sprite"},
    {0x0604622A, "Ss_DrawBillboard", "render_sprite"},
    {0x06046236, "Ss_DrawBillboardScaled", "render_sprite"},
    {0x06044068, "Ss_FloorInit", "stage"},
    {0x060440B8, "Ss_FloorInitStage1", "stage"},
    {0x060440D8, "Ss_FloorInitStage2", "stage"},
    {0x060440F4, "Ss_FloorInitStage3", "stage"},
    {0x06044108, "Ss_FloorInitStage4", "stage"},
    {0x0604411C, "Ss_FloorInitStage5", "stage"},
    {0x06044130, "Ss_FloorInitStage6", "stage"},
    {0x06044140, "Ss_FloorInitStage7", "stage"},
    {0x06044154, "Ss_FloorUpdate", "stage"},
    {0x06044208, "Ss_FloorParamA_Stage12", "stage"},
    {0x06044240, "Ss_FloorParamA_Stage34", "stage"},
    {0x06044278, "Ss_FloorParamA_Stage56", "stage"},
    {0x060442BC, "Ss_FloorParamA_Stage7", "stage"},
    {0x0604430C, "Ss_FloorParamBCopy", "stage"},
    {0x0604431C, "Ss_FloorParamBNone", "stage"},
    {0x06044448, "Ss_ObjFaderInit", "stage"},
    {0x06044470, "Ss_ObjFader", "stage"},
    {0x06046A06, "Ss_FadeInObject", "stage"},
    {0x06046AC0, "Ss_FadeOutObject", "stage"},
    {0x06048734, "Ss_LightUpdate", "stage"},
    {0x060487B4, "Light_ModeFixed", "stage"},
    {0x060487C8, "Light_ModeAhead", "stage"},
    {0x0604881A, "Light_ModeSegStart", "stage"},
    {0x06048834, "Light_ModeNextSeg", "stage"},
    {0x06047204, "Ss_CameraObject", "camera"},
    {0x06047D9A, "Ss_CamUpdateCoursePoints", "camera"},
    {0x06047F84, "Ss_CamSmooth", "camera"},
    {0x060485D2, "Ss_CamGateMissed", "camera"},
    {0x06048BD4, "Ss_ObjPlayer", "playerobj"},
    {0x06048C58, "Ss_ShadowInit", "playerobj"},
    {0x06048C84, "Ss_ShadowDraw", "playerobj"},
    {0x0604E870, "Ss_ObjPartnerWexly", "objects"},
    {0x0604E8D4, "Ss_ObjPartnerDrummlet", "objects"},
    {0x0604EA64, "Ss_ObjRingInit", "objects"},
    {0x0604EA90, "Ss_ObjRing", "objects"},
    {0x0604EB64, "Ss_ObjRingSparkleInit", "objects"},
    {0x0604EB76, "Ss_ObjRingSparkle", "objects"},
    {0x0604EBD0, "Ss_ObjPlatformInit", "objects"},
    {0x0604EBE4, "Ss_ObjPlatform", "objects"},
    {0x0604EC7A, "Ss_ObjBumperInitNeg30", "objects"},
    {0x0604EC86, "Ss_ObjBumperInitPos30", "objects"},
    {0x0604EC92, "Ss_ObjBumperInit", "objects"},
    {0x0604ECB0, "Ss_ObjBumper", "objects"},
    {0x0604ED7C, "Ss_BumperPush0", "objects"},
    {0x0604ED9A, "Ss_BumperPush1", "objects"},
    {0x0604EDBE, "Ss_BumperPush2", "objects"},
    {0x0604EDE8, "Ss_ObjSpringInit", "objects"},
    {0x0604EE00, "Ss_ObjSpring", "objects"},
    {0x0604EEE2, "Ss_ObjStaticInitA", "objects"},
    {0x0604EEF4, "Ss_ObjStaticInitB", "objects"},
    {0x0604F3D8, "Ss_ObjStaticInitC", "objects"},
    {0x0604F4C0, "Ss_ObjStatic", "objects"},
    {0x0604EF10, "Ss_ObjBobberInit", "objects"},
    {0x0604EF2C, "Ss_ObjBobber", "objects"},
    {0x0604EFBC, "Ss_ObjWheelInit", "objects"},
    {0x0604EFDC, "Ss_ObjWheel", "objects"},
    {0x0604F120, "Ss_ObjTumblerInitA", "objects"},
    {0x0604F134, "Ss_ObjTumbler", "objects"},
    {0x0604F1BC, "Ss_ObjTumblerInitB", "objects"},
    {0x0604F1D0, "Ss_ObjTumblerB", "objects"},
    {0x0604F300, "Ss_ObjGlowTumblerInit", "objects"},
    {0x0604F314, "Ss_ObjGlowTumbler", "objects"},
    {0x0604F3EC, "Ss_ObjSpinnerInit", "objects"},
    {0x0604F404, "Ss_ObjSpinner", "objects"},
    {0x0604F570, "Ss_StageDirectorInit", "goal"},
    {0x0604F59C, "Ss_StageDirector", "goal"},
    {0x0604F5C6, "Ss_EvSpawnGoal", "goal"},
    {0x0604F5E4, "Ss_EvStart", "goal"},
    {0x0604F69C, "Ss_EvCamera", "goal"},
    {0x0604F6FC, "Ss_ObjSparkleSpawnerInit", "goal"},
    {0x0604F7A0, "Ss_ObjSparkleSpawner", "goal"},
    {0x0604F834, "Ss_TrailSparkleInit", "goal"},
    {0x0604F888, "Ss_TrailSparkle", "goal"},
    {0x0604F968, "Ss_ScreenSparkleInit", "goal"},
    {0x0604F9C4, "Ss_ScreenSparkle", "goal"},
    {0x0604F9F8, "Ss_GoalSparkleInit", "goal"},
    {0x0604FA74, "Ss_GoalSparkle", "goal"},
    {0x0604FAC4, "Ss_ObjSignInit", "goal"},
    {0x0604FB10, "Ss_ObjSign", "goal"},
    {0x0604FB78, "Ss_ObjSignShown", "goal"},
    {0x0604FB9C, "Ss_ObjGoalInit", "goal"},
    {0x0604FC14, "Ss_ObjGoal", "goal"},
    {0x0604FD04, "Ss_ObjGoalStill", "goal"},
    {0x0604FD34, "Ss_ObjGoalFollow", "goal"},
    {0x0604FD6C, "Ss_GoalPhaseWait", "goal"},
    {0x0604FE04, "Ss_GoalPhaseDecide", "goal"},
    {0x0604FE6C, "Ss_GoalPhaseIdle", "goal"},
    {0x0604FE70, "Ss_GoalPhaseFlyAway", "goal"},
    {0x0604FDB0, "Ss_GoalPhaseApproach", "goal"},
    {0x0604FD82, "Ss_GoalPhaseGrow", "goal"},
    {0x0604FECA, "Ss_CameraInit", "goalcam"},
    {0x0604FF64, "Ss_Camera", "goalcam"},
    {0x060500DE, "Ss_CamMode0_KeysFixed", "goalcam"},
    {0x060500C0, "Ss_CamMode1_Target", "goalcam"},
    {0x060500BC, "Ss_CamMode2_Fixed", "goalcam"},
    {0x060500C4, "Ss_CamMode3_KeysFixed", "goalcam"},
    {0x060500D4, "Ss_CamMode4_KeysTarget", "goalcam"},
    {0x06052A68, "GetRingsMsg", "hud"},
    {0x06052B74, "ToGoMsg", "hud"},
    {0x06052D54, "NotEnoughMsg", "hud"},
    {0x06052F5C, "RingCounter", "hud"},
    {0x06053270, "BannerA", "hud"},
    {0x0605336C, "BannerB", "hud"},
    {0x0605295C, "GetRingsMsg_Spawn", "hud"},
    {0x06052B2C, "ToGoMsg_Spawn", "hud"},
    {0x06052CE8, "NotEnoughMsg_Spawn", "hud"},
    {0x0605320E, "BannerA_Spawn", "hud"},
    {0x0605330C, "BannerB_Spawn", "hud"},
    {0x06053408, "DrawOverlay9F", "hud"},
    {0x06054040, "FloorClamp", "coursegeom"},
    {0x060540D8, "FadeTrigger", "coursegeom"},
    {0x06050A40, "Item_BombInit", "items"},
    {0x06050A64, "Item_Bomb", "items"},
    {0x06050C94, "RingScatter", "items"},
    {0x06050DE4, "HitFlash", "items"},
    {0x06050E98, "Item_TimerMarkerAInit", "items"},
    {0x06050EA8, "Item_TimerMarkerBInit", "items"},
    {0x06050EB8, "Item_TimerMarkerA", "items"},
    {0x06050F38, "Item_TimerMarkerB", "items"},
    {0x0605102C, "Item_TimeGateInit", "items"},
    {0x06051068, "Item_TimeGate", "items"},
    {0x060513CC, "BonusRing", "items"},
    {0x060515B4, "BonusCount", "items"},
    {0x060556F8, "CourseObjects_Spawn", "coursetab"},
    {0x060557BC, "CoursePiece_Draw", "coursetab"},
    {0x06055E04, "Checkpoint_Watch", "coursetab"},
    {0x06055EF0, "EventScript_Run", "coursetab"},
    {0x06055F68, "Evt_GetRingsMsg", "coursetab"},
    {0x06055F84, "Evt_ToGoMsg", "coursetab"},
    {0x06055FA0, "Evt_NotEnoughMsg", "coursetab"},
    {0x06055FBC, "Evt_BannerA", "coursetab"},
    {0x06055FD8, "Evt_BannerB", "coursetab"},
    {0x06055FF4, "Checkpoint_Judge", "coursetab"},
    {0x060560F8, "Stage_Finish", "coursetab"},
    {0x0605623C, "ItemStream_Init", "coursetab"},
    {0x0605625C, "ItemStream_Run", "coursetab"},
};

// Each module list with the size of each of its tables.
struct expected_module {
    const char *name;
    // An empty list means the module has no tables, while {0} means it has one table that holds no
    // entries.
    std::vector<u32> sizes;
};
// Indexed by module number alongside the registry, so the rows have to follow the registry's
// module order and there must be one for each index below SS_DISPATCH_MODULES.
const expected_module k_modules[] = {
    {"main", {}},
    {"hw", {}},
    {"pool", {}},
    {"sound", {}},
    {"math", {5}},
    {"render", {1, 2, 5}},
    {"stage", {24}},
    {"camera", {4}},
    {"figure", {3}},
    {"player", {0}},
    {"objects", {33, 26, 7}},
    {"hud", {12, 2}},
    {"items", {12, 13}},
};

// Counts occurrences of the text rather than lines that contain it, so two hits in one line count
// as two. Passing "\n" gives the number of finished lines.
u32 count_lines(const std::string &s, const std::string &what) {
    u32 n = 0;
    // The search resumes one character after the last hit, not after its end, so overlapping
    // matches count too: "aa" is found twice in "aaa".
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

// Has to stay the first test of the file. GoogleTest runs a suite in definition order unless told
// to shuffle, and any earlier test that used the registry would have built it already.
TEST(SsDispatch, ALookupBeforeInitBuildsTheRegistry) {
    // First in this program: nothing has built the registry yet.
    EXPECT_STREQ(ss_fn_name(0x060557BCu), "CoursePiece_Draw");
    EXPECT_NE(ss_lookup(0x0604EA64u), nullptr);
    // The first call meets a registry that a lookup built, the second one that has just been
    // initialised. Neither may lose or disturb the entries, which the repeated name lookup checks.
    ss_dispatch_init();
    ss_dispatch_init();
    EXPECT_STREQ(ss_fn_name(0x060557BCu), "CoursePiece_Draw");
}

TEST(SsDispatch, ModuleListsHoldTheProgramsRoutinesInOrder) {
    // Runs on across tables and modules and is never reset, so one missing or extra entry shifts
    // every comparison after it.
    u32 k = 0;
    for (u32 m = 0; m < SS_DISPATCH_MODULES; m++) {
        SCOPED_TRACE(k_modules[m].name);
        EXPECT_STREQ(ss_dispatch_module_name(m), k_modules[m].name);
        // A module is a list of table pointers ended by null. Even a module without tables has to
        // return a list, since the loop below reads its first element.
        const ss_fn_entry *const *tabs = ss_dispatch_module(m);
        ASSERT_NE(tabs, nullptr);
        u32 t = 0;
        for (; tabs[t]; t++) {
            // Fatal, because sizes[t] is read further down. It catches a table too many; the
            // comparison after the loop catches one too few.
            ASSERT_LT(t, k_modules[m].sizes.size());
            u32 n = 0;
            // A table ends at the entry whose address is 0, so 0 can't be a routine's address. For
            // the module expected as {0} the first entry is already that end mark and n stays 0.
            for (const ss_fn_entry *e = tabs[t]; e->addr; e++, n++, k++) {
                ASSERT_LT(k, std::size(k_fns));
                EXPECT_EQ(e->addr, k_fns[k].addr) << k_fns[k].name;
                EXPECT_STREQ(e->name, k_fns[k].name);
                EXPECT_NE(e->fn, nullptr) << k_fns[k].name;
            }
            EXPECT_EQ(n, k_modules[m].sizes[t]) << "table " << t;
        }
        EXPECT_EQ(t, k_modules[m].sizes.size());
    }
    // The sum of the sizes in k_modules: 5 + 8 + 24 + 4 + 3 + 0 + 66 + 14 + 25.
    EXPECT_EQ(k, 149u);
    // The index just past the last module is answered with null instead of being read out of
    // range.
    EXPECT_EQ(ss_dispatch_module(SS_DISPATCH_MODULES), nullptr);
}

TEST(SsDispatch, EveryRoutineIsFoundByItsAddressAndItsAlias) {
    for (const expected_fn &f : k_fns) {
        SCOPED_TRACE(f.name);
        ss_host_fn fn = ss_lookup(f.addr);
        // Fatal, since two failed lookups would both give null and the alias comparison below
        // would then pass.
        ASSERT_NE(fn, nullptr);
        // The bit 0x20000000 makes no difference to a lookup: 0x26043B64 has to find the same
        // function as 0x06043B64.
        EXPECT_EQ(ss_lookup(f.addr | 0x20000000u), fn);
        EXPECT_STREQ(ss_fn_name(f.addr), f.name);
        EXPECT_STREQ(ss_fn_name(f.addr | 0x20000000u), f.name);
    }
}

TEST(SsDispatch, AddressesBesideTheRoutinesFindNothing) {
    // The neighbours one below and one above a routine show that a match must be exact, not merely
    // the nearest entry. 0 is the value that ends a table. 0x0004EA64 is Ss_ObjRingInit's address
    // without its top byte, so a lookup that masked off more than the alias bit would wrongly find
    // it.
    const u32 misses[] = {0,           1,           0x06043B63u, 0x06043B65u,
                          0x0604EA63u, 0x0604EA65u, 0x0605625Bu, 0x0605625Du,
                          0x06100000u, 0xFFFFFFFFu, 0x0004EA64u};
    for (u32 a : misses) {
        SCOPED_TRACE(a);
        EXPECT_EQ(ss_lookup(a), nullptr);
        // An unknown address has a printable name, not a null pointer.
        EXPECT_STREQ(ss_fn_name(a), "?");
    }
    // The lowest and highest addresses, where the search ends.
    EXPECT_STREQ(ss_fn_name(0x06043B64u), "Bg_LoadStage0and1");
    EXPECT_STREQ(ss_fn_name(0x0605625Cu), "ItemStream_Run");
}

TEST(SsDispatch, UnregisteredAddressesWarnOncePerValueAsPassed) {
    // Warnings are remembered from call to call, so the count below is only meaningful from a
    // cleared state.
    v3d_warn_reset();
    std::string out = test_stderr_of([] {
        // These two calls differ in the argument alone, which isn't part of what a warning is
        // remembered by.
        ss_call(0x06012340u, 7);
        ss_call(0x06012340u, 8);
        ss_call(0x26012340u, 9); // the alias: a key of its own
        ss_call(0x26012340u, 9);
    });
    // Four calls give two warnings, one for each address value. The next two counts show that the
    // address is printed as passed, with the alias bit kept.
    EXPECT_EQ(count_lines(out, "warning: special stage: "), 2u) << out;
    EXPECT_EQ(count_lines(out, "0x06012340"), 1u) << out;
    EXPECT_EQ(count_lines(out, "0x26012340"), 1u) << out;
}

// Every routine of the list is built now; a stand-in's warning is checked on its own: once by
// its name, however often it is called.
TEST(SsDispatch, AStandInWarnsOnceByName) {
    v3d_warn_reset();
    std::string out = test_stderr_of([] {
        ss_standin_warn(0x06012344u, "Ss_Example");
        ss_standin_warn(0x06012344u, "Ss_Example");
        ss_standin_warn(0x06012348u, "Ss_Other");
    });
    // Compares the whole output, so the order of the warnings, their wording and the absence of a
    // third line are all checked.
    EXPECT_EQ(out, "warning: special stage: Ss_Example is not built yet\n"
                   "warning: special stage: Ss_Other is not built yet\n");
}

// A registration of the test's own, through the seam.
std::vector<std::pair<int, u32>> s_calls;
// The three handlers differ in the number they record, so s_calls shows which one a call reached
// and with what argument.
void fn_a(u32 arg) {
    s_calls.push_back({1, arg});
}
void fn_b(u32 arg) {
    s_calls.push_back({2, arg});
}
void fn_c(u32 arg) {
    s_calls.push_back({3, arg});
}

TEST(SsDispatch, ADuplicateAddressWithAnotherFunctionIsLoggedOnce) {
    // The higher address comes first, so lookups can't depend on a table being sorted. The closing
    // {} has address 0 and ends the table.
    static const ss_fn_entry t1[] = {{0x06050000u, fn_a, "one"}, {0x06040000u, fn_b, "two"}, {}};
    // Clashes with "one" in t1: same address, different function.
    static const ss_fn_entry t2[] = {{0x06050000u, fn_c, "three"},
                                     {0x06040000u, fn_b, "two_again"}, // same function: silent
                                     {0x06060000u, fn_a, "four"},
                                     {}};
    // Placed ahead of t2 in m1: an empty table must not end the walk through its module, or "four"
    // would never be registered.
    static const ss_fn_entry empty[] = {{}};
    static const ss_fn_entry *const m0[] = {t1, nullptr};
    static const ss_fn_entry *const m1[] = {empty, t2, nullptr};
    // A module without tables, put between the other two in mods, so the walk must also carry on
    // past an empty module.
    static const ss_fn_entry *const m2[] = {nullptr};
    // Static, so that the lambda below can name it without capturing it.
    static const ss_fn_entry *const *const mods[] = {m0, m2, m1};
    std::string out = test_stderr_of([] { ss_dispatch_set_modules_for_test(mods, 3); });
    EXPECT_EQ(count_lines(out, "special stage: two functions registered for 0x06050000 ("), 1u)
        << out;
    // A single line in all: the pair at 0x06040000 shares fn_b and stays silent.
    EXPECT_EQ(count_lines(out, "\n"), 1u) << out;
    EXPECT_NE(out.find("one"), std::string::npos);
    EXPECT_NE(out.find("three"), std::string::npos);

    // The vector outlives a test, and the checks below index it from 0.
    s_calls.clear();
    ss_call(0x06040000u, 11);
    // Calls go through the alias as well: this reaches "four" at 0x06060000, which is fn_a and
    // records 1.
    ss_call(0x26060000u, 12);
    ss_call(0x06050000u, 13); // whichever the search meets first
    // Fatal, as the lines below read elements 0 to 2.
    ASSERT_EQ(s_calls.size(), 3u);
    EXPECT_EQ(s_calls[0], (std::pair<int, u32>{2, 11}));
    EXPECT_EQ(s_calls[1], (std::pair<int, u32>{1, 12}));
    EXPECT_TRUE(s_calls[2].first == 1 || s_calls[2].first == 3);
    EXPECT_EQ(s_calls[2].second, 13u);
    EXPECT_EQ(ss_lookup(0x0604EA64u), nullptr); // the program's lists are not in use

    // Null with a count of 0 puts the program's own lists back, which later users of the registry
    // rely on. The two lookups check both sides: a real routine is found again and the test's
    // address is gone.
    ss_dispatch_set_modules_for_test(nullptr, 0);
    EXPECT_STREQ(ss_fn_name(0x0604EA64u), "Ss_ObjRingInit");
    EXPECT_STREQ(ss_fn_name(0x06050000u), "?");
}

// Converted from the unsigned pattern, because 0x80000000 itself is one more than an s32 can hold.
constexpr s32 MIN32 = static_cast<s32>(0x80000000u);

TEST(SsDispatch, DivisionEdges) {
    struct c64 {
        s64 n;
        s32 d;
        s32 q;
    };
    // A zero divisor gives the limit on the dividend's side, with 0 / 0 counted as positive.
    // Quotients round toward zero, so -7 / 2 is -3, not -4. INT64_MIN / -1 is 2^63, which even 64
    // bits can't hold, so it can't be left to a plain 64-bit division. INT64_MAX / INT32_MIN is
    // about -2^32 and clamps to MIN32, while 0x80000000 / -1 lands exactly on MIN32 without
    // clamping.
    const c64 d64[] = {
        {5, 0, 0x7FFFFFFF},
        {0, 0, 0x7FFFFFFF},
        {-5, 0, MIN32},
        {-7, 2, -3},
        {7, -2, -3},
        {1LL << 40, 1, 0x7FFFFFFF},
        {-(1LL << 40), 1, MIN32},
        {INT64_MIN, -1, 0x7FFFFFFF},
        {INT64_MIN, 1, MIN32},
        {0x7FFFFFFFLL, 1, 0x7FFFFFFF},
        {0x80000000LL, 1, 0x7FFFFFFF},
        {-0x80000000LL, 1, MIN32},
        {-0x80000001LL, 1, MIN32},
        {0x80000000LL, -1, MIN32},
        {INT64_MAX, INT32_MIN, MIN32},
    };
    for (const c64 &c : d64) EXPECT_EQ(ss_div64(c.n, c.d), c.q) << c.n << " / " << c.d;
    struct c32 {
        s32 n, d, q;
    };
    // MIN32 / -1 would be 2^31, one above the largest s32, and clamps to 0x7FFFFFFF. 0x7FFFFFFF /
    // -1 gives -0x7FFFFFFF, which fits and must come back unchanged.
    const c32 d32[] = {
        {MIN32, -1, 0x7FFFFFFF},
        {0, 0, 0x7FFFFFFF},
        {-1, 0, MIN32},
        {7, 0, 0x7FFFFFFF},
        {-7, 2, -3},
        {7, -2, -3},
        {MIN32, 1, MIN32},
        {0x7FFFFFFF, -1, -0x7FFFFFFF},
    };
    for (const c32 &c : d32) EXPECT_EQ(ss_div32(c.n, c.d), c.q) << c.n << " / " << c.d;
}

// The clamp as the rules state it, in 128 bits.
__extension__ typedef __int128 i128;
// In 128 bits no quotient of a 64-bit dividend can overflow, INT64_MIN / -1 included, so the range
// can be checked after dividing.
s32 clamp_div(i128 n, i128 d) {
    // Has to come before the division, which is undefined for a zero divisor.
    if (d == 0) return n >= 0 ? 0x7FFFFFFF : MIN32;
    i128 q = n / d;
    if (q > 0x7FFFFFFF) return 0x7FFFFFFF;
    // A quotient of exactly -0x80000000 isn't below the bound; it passes on to the cast, which
    // gives the same MIN32.
    if (q < -static_cast<i128>(0x80000000LL)) return MIN32;
    return static_cast<s32>(q);
}

TEST(SsDispatch, DivisionsAgreeWithWideArithmetic) {
    // The fixed seed repeats the same sequence on each run, so a failing pair can be reproduced.
    std::mt19937_64 rng(42);
    for (int i = 0; i < 200000; i++) {
        // Mixed magnitudes, so that quotients fall on both sides of the clamp.
        s64 n = static_cast<s64>(rng()) >> (rng() % 64);
        // A signed shift by 32 to 63 leaves a value that fits an s32. A shift of 63 leaves just 0
        // or -1, so the zero divisor and the divisor -1 come up regularly among the 200000 rounds.
        s32 d = static_cast<s32>(static_cast<s64>(rng()) >> (32 + rng() % 32));
        // Fatal, so the run stops at the first mismatch and prints that pair.
        ASSERT_EQ(ss_div64(n, d), clamp_div(n, d)) << n << " / " << d;
        // Keeps the low 32 bits, so the sign can differ from n's: 0x80000000 becomes MIN32. The
        // expected value is therefore worked out from n32, not from n.
        s32 n32 = static_cast<s32>(n);
        ASSERT_EQ(ss_div32(n32, d), clamp_div(n32, d)) << n32 << " / " << d;
    }
}

} // namespace
