// The course geometry: every shape against a double-precision reference of the arcs it samples
// (the straight also against its fixed-point rule), the walk across node ends as one table on
// both walkers, the node queries, course distances and the player's box, the fades by node, the
// tube floor's rows, the ceiling clamp, the snap search as a property over random places, and
// the bounds on course files that never end.
#include "special/ss_course.h"
#include "special/ss_math.h"
#include "special/ss_obj.h"
#include "special/ss_runner.h"
#include "special/ss_stage.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "tests/special/ss_course_image.h"
#include "tests/special/ss_stage_image.h"
#include "tests/support/fuzz_seed.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

namespace ci = ss_course_image;

constexpr u32 OBJ = ST_ss_obj_pool.addr + SS_OBJ_DATA;
constexpr u32 PLAYER = ST_ss_obj_pool.addr + SS_OBJ_SIZE + SS_OBJ_DATA;
constexpr u32 PROBE = ST_ss_obj_pool.addr + 2 * SS_OBJ_SIZE + SS_OBJ_DATA;
constexpr u32 FIGURE = 0x060488FCu;
constexpr s32 U = 0x10000;

s32 len_of(s32 type) {
    return static_cast<s32>(ci::shapes()[ci::fold(type)].length);
}

// Nodes of the given types, all starting at the origin heading 0: for walks, where only the
// types and lengths count.
void put_types(const std::vector<s8> &types) {
    for (u32 n = 0; n < types.size(); n++) ci::put_node(n, types[n], 0, 0, 0, 0);
}

struct out_vals {
    s32 x, y, z;
    s16 heading, pitch;
};
out_vals outputs(void) {
    return {ss_rd(SV_ss_course_x), ss_rd(SV_ss_course_y), ss_rd(SV_ss_course_z),
            ss_rd(SV_ss_course_heading), ss_rd(SV_ss_course_pitch)};
}
void set_outputs(s32 v) {
    ss_wr(SV_ss_course_x, v);
    ss_wr(SV_ss_course_y, v);
    ss_wr(SV_ss_course_z, v);
    ss_wr(SV_ss_course_heading, static_cast<s16>(v));
    ss_wr(SV_ss_course_pitch, static_cast<s16>(v));
}

s32 angle_diff(double a, double b) {
    return static_cast<s16>(static_cast<s32>(std::lround(a - b)) & 0xFFFF);
}

// The node area and probes {node, player node, distance, X, Z} as one input of the course fuzz
// target.
struct fuzz_probe {
    u8 node, player;
    s32 dist, x, z;
};
void write_fuzz_seed(const char *name, const std::vector<fuzz_probe> &probes) {
    std::vector<unsigned char> b(SS_NODE_COUNT * SS_NODE_SIZE);
    mem_read(b.data(), ST_ss_course_nodes.addr, static_cast<u32>(b.size()));
    for (const fuzz_probe &p : probes) {
        unsigned char q[16] = {p.node, p.player};
        be32_store(q + 4, static_cast<u32>(p.dist));
        be32_store(q + 8, static_cast<u32>(p.x));
        be32_store(q + 12, static_cast<u32>(p.z));
        b.insert(b.end(), q, q + 16);
    }
    fuzz_seed_write("ss_course", name, b);
}

class SsCourse : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_image::reset();
        ci::install();
        ss_fade_calls_reset_for_test();
        mem_w32(SV_ss_player_data.addr, PLAYER);
        mem_w32(PLAYER + 8, FIGURE);
    }
    void player_at(u32 node, s32 dist) { ci::put_place(PLAYER, node, dist); }
};

// --- The tables the writer makes ---------------------------------------------------------------

TEST_F(SsCourse, CurveTablesFollowTheirArcsAndNeverDecrease) {
    for (const ci::known_row &r : ci::known_rows()) {
        const ci::curve_row g = ci::curve_generated(r.table, r.entry);
        // The spiral's stored end lies 0.09 units further forward than its eighth turn ends.
        const double tol_a = r.table == 5 && r.entry >= 44 ? 0.1 : 0.02;
        EXPECT_NEAR(g.a / ci::UNIT, r.a / ci::UNIT, tol_a) << r.table << " " << r.entry;
        EXPECT_NEAR(g.b / ci::UNIT, r.b / ci::UNIT, 0.02) << r.table << " " << r.entry;
        EXPECT_LE(std::abs(g.angle - r.angle), 1) << r.table << " " << r.entry;
    }
    for (int k = 0; k < 6; k++) {
        const ss_table t = ci::curve(k).tab;
        for (u32 i = 1; i < t.count; i++) {
            EXPECT_GE(mem_r32(ss_at(t, i) + SS_CURVE_A), mem_r32(ss_at(t, i - 1) + SS_CURVE_A));
            EXPECT_GE(mem_r32(ss_at(t, i) + SS_CURVE_B), mem_r32(ss_at(t, i - 1) + SS_CURVE_B));
        }
    }
}

TEST_F(SsCourse, ProfileAndSecantRows) {
    struct {
        u32 i;
        s16 tilt;
        s32 depth; // -1: not given
    } prof[] = {{0, 0, 0x006AAAAA}, {1, 391, -1},   {16, 6711, 0x00555555},
                {26, 14046, -1},    {27, 16384, 0}, {33, 16384, 0}};
    for (const auto &p : prof) {
        EXPECT_EQ(mem_rs16(ss_at(ST_ss_tube_profile, p.i) + SS_PROFILE_TILT), p.tilt) << p.i;
        if (p.depth >= 0) {
            EXPECT_EQ(mem_rs32(ss_at(ST_ss_tube_profile, p.i) + SS_PROFILE_DEPTH), p.depth) << p.i;
        }
    }
    const u32 sec[][2] = {{0, 0x00010000}, {2, 0x00010004}, {16, 0x0001013D}, {96, 0x000133E3}};
    for (const auto &s : sec) EXPECT_EQ(mem_r32(ss_at(ST_ss_secant_table, s[0])), s[1]) << s[0];
}

// --- Places on every shape ---------------------------------------------------------------------

// The straight's rule in whole steps: the pitch and heading through the table at a quarter of
// its precision, the distance in sixteenths.
out_vals straight_rule(const ci::node_start &s, s16 pitch, s32 d) {
    auto q = [](u32 a, int cos) {
        return ss_image::sine_entry(static_cast<int>(((a + 8) >> 4) & 0xFFF) + (cos ? 1024 : 0)) >>
               2;
    };
    const s32 d16 = d / 4096, hp = static_cast<u16>(s.heading), pp = static_cast<u16>(pitch);
    const s32 rise = q(pp, 0) * d16, run = q(pp, 1) * d16;
    const s32 run16 = static_cast<s16>(run >> 12);
    return {s.x + q(hp, 0) * run16, s.y - rise, s.z + q(hp, 1) * run16, s.heading, pitch};
}

TEST_F(SsCourse, EveryShapeFollowsItsArcOverDistancesAndHeadings) {
    const s16 headings[] = {0, 16384, -16384, 5000, -27000, 32767};
    for (s32 t = 1; t <= 54; t++) {
        const ci::shape_row &row = ci::shapes()[t];
        const s32 len = len_of(t);
        for (s16 h : headings) {
            const ci::node_start s{0x03E88000, -0x012C4000, 0x07D0C000, h};
            ci::put_node(0, static_cast<s8>(t), h, s.x, s.y, s.z);
            ci::put_node(1, 0, 0, 0, 0, 0);
            for (int k = 0; k <= 24; k++) {
                const s32 d = static_cast<s32>(static_cast<s64>(len) * k / 24);
                ci::put_place(OBJ, 0, d);
                ASSERT_EQ(ss_CoursePosition(OBJ), 1u) << t;
                EXPECT_EQ(mem_r8(OBJ + SS_OD_NODE), 0u);
                EXPECT_EQ(mem_rs32(OBJ + SS_OD_DIST), d);
                const out_vals o = outputs();
                const ci::ref_place r = ci::place_ref(t, s, d / ci::UNIT);
                double tol = 0.03;
                if (row.k == ci::STRAIGHT) {
                    const out_vals w = straight_rule(s, row.angle, d);
                    EXPECT_EQ(o.x, w.x) << t << " " << h << " " << d;
                    EXPECT_EQ(o.y, w.y) << t << " " << h << " " << d;
                    EXPECT_EQ(o.z, w.z) << t << " " << h << " " << d;
                    tol = 0.13; // the distance and the run count in sixteenths of a unit
                } else if (row.k == ci::SPIRAL && d > 43 * 16 * U) {
                    tol = 0.1; // toward the spiral table's end row
                }
                const std::string at = "type " + std::to_string(t) + " heading " +
                                       std::to_string(h) + " distance " + std::to_string(d);
                EXPECT_NEAR(o.x / ci::UNIT, r.x, tol) << at;
                EXPECT_NEAR(o.y / ci::UNIT, r.y, tol) << at;
                EXPECT_NEAR(o.z / ci::UNIT, r.z, tol) << at;
                EXPECT_LE(std::abs(angle_diff(o.heading, r.heading)), 2) << at;
                EXPECT_LE(std::abs(angle_diff(o.pitch, r.pitch)), 2) << at;
            }
        }
    }
}

TEST_F(SsCourse, FoldedMirroredAndSpiralPlaces) {
    const ci::node_start s{0x00100000, 0x00200000, -0x00300000, 6000};
    const s32 half = len_of(2) / 2;
    auto place = [&](s8 type, s32 d) {
        ci::put_node(0, type, s.heading, s.x, s.y, s.z);
        ci::put_node(1, 0, 0, 0, 0, 0);
        ci::put_place(OBJ, 0, d);
        EXPECT_EQ(ss_CoursePosition(OBJ), 1u) << int(type);
        return outputs();
    };
    // Type 62 is placed as type 2, and reports its own number.
    for (s32 d : {0, half, len_of(2)}) {
        const out_vals a = place(2, d), b = place(62, d);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.z, b.z);
        EXPECT_EQ(a.heading, b.heading);
        EXPECT_EQ(ss_NodeType(0), 62);
        EXPECT_EQ(ss_NodeType(256), 62); // the low byte of the index
    }
    // The mirrored turn starts at the node's start and bends the other way.
    const out_vals m0 = place(9, 0);
    EXPECT_EQ(m0.x, s.x);
    EXPECT_EQ(m0.z, s.z);
    const double cs = ci::table_cos(6000), sn = ci::table_sin(6000);
    auto across = [&](const out_vals &o) { return (o.x - s.x) * cs - (o.z - s.z) * sn; };
    const out_vals plain = place(2, half), mirrored = place(9, half);
    EXPECT_GT(across(plain), 100.0 * U);
    EXPECT_NEAR(across(mirrored), -across(plain), 4.0);
    EXPECT_GT(static_cast<s16>(plain.heading - s.heading), 4000);
    EXPECT_EQ(static_cast<s16>(mirrored.heading - s.heading),
              -static_cast<s16>(plain.heading - s.heading));
    // Spirals at 160 units: 10 entries of 0x32600 up (type 46) or down (type 17).
    EXPECT_EQ(place(46, 160 * U).y, s.y - 10 * 0x32600);
    EXPECT_EQ(place(17, 160 * U).y, s.y + 10 * 0x32600);
}

// --- The walk across node ends -----------------------------------------------------------------

TEST_F(SsCourse, WalksAcrossNodeEnds) {
    const s32 L1 = len_of(1), L2 = len_of(2);
    struct walk {
        const char *what;
        std::vector<s8> types;
        u32 node;
        s32 dist;
        u32 on;       // ss_CoursePosition's result
        u32 node_out; // the place afterwards
        s32 dist_out;
        const char *warning; // a part of the one warning, or null
    } cases[] = {
        {"at the length stays", {1, 1, 0}, 0, L1, 1, 0, L1, nullptr},
        {"one more moves on", {1, 1, 0}, 0, L1 + 1, 1, 1, 1, nullptr},
        {"negative on node 0", {1, 1, 0}, 0, -5, 0, 0, -5, nullptr},
        {"negative steps back", {1, 2, 0}, 1, -U, 1, 0, L1 - U, nullptr},
        {"back over two nodes", {2, 1, 1, 0}, 2, -L1 - 3, 1, 0, L2 - 3, nullptr},
        {"onto the end marker", {1, 1, 0}, 1, L1 + 3 * U, 0, 2, 3 * U, nullptr},
        {"across several nodes", {1, 2, 1, 0}, 0, L1 + L2 + 7, 1, 2, 7, nullptr},
        {"back stops at a negative type", {-3, 1, 0}, 1, -1, 0, 1, -1, nullptr},
        {"back stops at a type-0 node", {0, 1, 0}, 1, -1, 0, 1, -1, nullptr},
        {"type 62 walks as type 2", {62, 1, 0}, 0, L2 + 1, 1, 1, 1, nullptr},
        {"a type past the table ends it", {1, 57, 0}, 0, L1 + 1, 0, 1, 1, "node 1 has type 57"},
        {"so does 116", {1, 116, 0}, 0, L1 + 1, 0, 1, 1, "node 1 has type 116"},
        {"and a negative type ahead", {1, -7, 0}, 0, L1 + 1, 0, 1, 1, "node 1 has type -7"},
        {"length-0 nodes are crossed", {18, 21, 52, 1, 0}, 0, 5, 1, 3, 5, nullptr},
        {"0 on a length-0 node stays", {18, 1, 0}, 0, 0, 1, 0, 0, nullptr},
        {"the walk starts on the end", {0, 1}, 0, 0, 0, 0, 0, nullptr},
    };
    for (const walk &w : cases) {
        ss_image::reset();
        ci::install();
        put_types(w.types);
        ci::put_place(OBJ, w.node, w.dist);
        set_outputs(0x5A5A5A5A);
        u32 r = 9;
        const std::string err = test_stderr_of([&] { r = ss_CoursePosition(OBJ); });
        EXPECT_EQ(r, w.on) << w.what;
        EXPECT_EQ(mem_r8(OBJ + SS_OD_NODE), w.node_out) << w.what;
        EXPECT_EQ(mem_rs32(OBJ + SS_OD_DIST), w.dist_out) << w.what;
        if (!r) {
            EXPECT_EQ(ss_rd(SV_ss_course_x), 0x5A5A5A5A) << w.what;
        }
        if (w.warning)
            EXPECT_NE(err.find(w.warning), std::string::npos) << w.what << ": " << err;
        else
            EXPECT_EQ(err, "") << w.what;

        // The host walk agrees where the place is on the course, and fails with -1 otherwise.
        s32 n = static_cast<s32>(w.node) | 0x300, d = w.dist; // only the low byte is read
        const s32 len = ss_NodeWalk(&n, &d);
        if (w.on) {
            EXPECT_EQ(n, static_cast<s32>(w.node_out)) << w.what;
            EXPECT_EQ(d, w.dist_out) << w.what;
            EXPECT_EQ(len, len_of(w.types[w.node_out])) << w.what;
        } else {
            EXPECT_EQ(n, -1) << w.what;
            EXPECT_EQ(d, -1) << w.what;
        }
    }
}

// Unlike the console, which walked for ever on such files, each call ends with one warning.
TEST_F(SsCourse, CourseFilesWithoutAnEndTerminate) {
    // 256 nodes of length 0 and no end marker: the walk goes round the byte index.
    for (u32 n = 0; n < 256; n++) ci::put_node(n, n % 2 ? 18 : 53, 0, 0, 0, 0);
    const std::string err = test_stderr_of([&] {
        for (int k = 0; k < 3; k++) {
            ci::put_place(OBJ, 7, 5);
            EXPECT_EQ(ss_CoursePosition(OBJ), 0u);
            s32 n = 7, d = 5;
            EXPECT_EQ(ss_NodeWalk(&n, &d), -1);
            EXPECT_EQ(n, -1);
        }
    });
    EXPECT_NE(err.find("crossed 256 nodes"), std::string::npos) << err;
    EXPECT_EQ(err.find("crossed 256 nodes"), err.rfind("crossed 256 nodes")) << err;

    // A cyclic course of straights that all start at one point: an object ahead of every node
    // keeps the snap search stepping forward.
    for (u32 n = 0; n < 256; n++) ci::put_node(n, 1, 0, 0, 0, 0);
    player_at(0, 0);
    ci::put_position(OBJ, 0, 0, 900 * U);
    write_fuzz_seed("cyclic", {{0, 0, 5, 0, 900 * U}});
    const std::string err2 = test_stderr_of([&] {
        EXPECT_EQ(ss_SnapToCourse(OBJ), 0u);
        EXPECT_EQ(ss_SnapToCourse(OBJ), 0u);
    });
    EXPECT_NE(err2.find("stepped forward 256 times"), std::string::npos) << err2;
    EXPECT_EQ(err2.find("warning"), err2.rfind("warning")) << err2;
}

// --- Node queries ------------------------------------------------------------------------------

TEST_F(SsCourse, FindNode39) {
    struct {
        std::vector<s8> types;
        u32 want;
        bool warns;
    } cases[] = {
        {{1, 2, 39, 39, 0}, 2, false},
        {{1, 99, 0}, 1, false}, // folded
        {{39, 0}, 0, false},
        {{1, 1, 0, 39, 0}, 0xFF, true}, // the search stops at the end
    };
    for (const auto &c : cases) {
        ss_image::reset();
        ci::install();
        put_types(c.types);
        u32 r = 0;
        const std::string err = test_stderr_of([&] { r = ss_FindNode39(); });
        EXPECT_EQ(r, c.want);
        EXPECT_EQ(err.find("no node of type 39") != std::string::npos, c.warns) << err;
    }
    // A course that never ends and has none.
    for (u32 n = 0; n < 256; n++) ci::put_node(n, 1, 0, 0, 0, 0);
    EXPECT_EQ(ss_FindNode39(), 0xFFu);
}

TEST_F(SsCourse, PlayerNodeQueries) {
    struct {
        s8 type;
        s32 dist;
        s32 roll;
        u32 bank, flags;
    } cases[] = {
        {24, 0, 0, 9845 * 0, 0},
        {25, 0, 16384, 16384, 0},
        {26, 0x01AAAAAA, 16371 + 32768, (0x8000 + ((426 * 9845) >> 8)) & 0xFFFF, 0},
        {84, 0x00100000, 614, (16 * 9845) >> 8, 0}, // 24 folded
        {16, 256 * U, 0, 6563, 0},
        {16, -256 * U, 0, 0x10000 - 6563, 0},
        {22, 128 * U, 0, 10922 - 3282, 0}, // the product shifts toward -infinity
        {29, 100 * U, 0, 0, 3},
        {89, 100 * U, 0, 0, 3},
        {44, 0, 0, 0, 1},
        {1, 100 * U, 0, 0, 0},
    };
    for (const auto &c : cases) {
        ci::put_node(5, c.type, 0, 0, 0, 0);
        player_at(5, c.dist);
        EXPECT_EQ(ss_CorkscrewRoll(), c.roll) << int(c.type);
        EXPECT_EQ(ss_NodeAngle(), c.bank) << int(c.type);
        EXPECT_EQ(ss_NodeFlags(), c.flags) << int(c.type);
    }
}

TEST_F(SsCourse, CourseDistanceSumsWholeNodesShiftedFirst) {
    put_types({1, 2, 3, 41, 17, 1, 0});
    const s32 L3 = len_of(41), L4 = len_of(17);
    EXPECT_EQ(ss_CourseDistance(3, 0, 5, 0), (L3 >> 8) + (L4 >> 8));
    EXPECT_EQ(ss_CourseDistance(5, 0, 3, 0), -((L3 >> 8) + (L4 >> 8)));
    EXPECT_EQ(ss_CourseDistance(0x103, 0x1FF, 0x205, 0x300), (L3 >> 8) + (L4 >> 8) + 3 - 1);
    EXPECT_EQ(ss_CourseDistance(2, 10 * U, 2, 4 * U), -6 * 256);
    ci::put_place(OBJ, 3, 0);
    player_at(5, 0x100);
    EXPECT_EQ(ss_PlayerDistance(OBJ), (L3 >> 8) + (L4 >> 8) + 1);
}

TEST_F(SsCourse, PlayerNearAndInBox) {
    const u32 box = 0x060C0000u;
    mem_w32(box + SS_BOX_REACH, 100000);
    const s16 pairs[6] = {-10, 10, -5, 5, -20, 60};
    for (u32 k = 0; k < 6; k++) mem_w16(box + 4 + 2 * k, static_cast<u16>(pairs[k]));
    struct {
        u16 angle;
        s32 px, py, pz;
        u32 want;
    } cases[] = {
        {0, 0, 0, 0, 1},      // in the band, not 42 above it
        {0, 0, 50 * U, 0, 2}, // both: 2 first
        {0, 0, 90 * U, 0, 2}, // only the band shifted by 42
        {0, 0, 110 * U, 0, 0},    {0, 0, -21 * U, 0, 0},
        {0, 0, 0, 10 * U, 1},                              // forward along +Z at angle 0
        {0, 0, 0, 11 * U, 0},     {0, -5 * U, 0, 0, 1},    // across along +X
        {0, 6 * U, 0, 0, 0},      {16384, 8 * U, 0, 0, 1}, // a quarter turn: forward along +X
        {16384, 0, 0, 8 * U, 0},                           // and -Z across
        {16384, 0, 0, -5 * U, 1},
    };
    ci::put_position(OBJ, 1000 * U, 2000 * U, -3000 * U);
    for (const auto &c : cases) {
        mem_w16(OBJ + SS_OD_ANGLE_Y, c.angle);
        ci::put_position(PLAYER, 1000 * U + c.px, 2000 * U + c.py, -3000 * U + c.pz);
        EXPECT_EQ(ss_PlayerInBox(OBJ, box), c.want)
            << c.angle << " " << c.px << " " << c.py << " " << c.pz;
    }
    mem_w32(box + SS_BOX_REACH, 99); // the reach comes first
    ci::put_position(PLAYER, 1000 * U, 2010 * U, -3000 * U);
    EXPECT_EQ(ss_PlayerInBox(OBJ, box), 0u);
    EXPECT_EQ(ss_PlayerNear(OBJ, 100), 1u);
    EXPECT_EQ(ss_PlayerNear(OBJ, 99), 0u);
}

TEST_F(SsCourse, FadesOncePerNodeInCourseOrder) {
    // Node 1 (ceiling) lies three before a type-29 node; node 5 (type 28) five before a
    // ceiling node (89, folded 29), which fades back itself.
    put_types({1, 30, 1, 1, 29, 28, 1, 1, 1, 1, 89, 1, 0});
    const u32 own = OBJ;
    mem_w8(own, 0);
    for (u32 node : {1u, 1u, 2u, 4u, 1u, 5u, 10u, 7u}) {
        player_at(node, 0);
        ss_FadeTrigger(own);
        ss_FadeTrigger(own); // both ticks of a frame
    }
    ss_fade_call calls[8];
    ASSERT_EQ(ss_fade_calls_for_test(calls, 8), 4u);
    const ss_fade_call want[4] = {
        {96, 96, 96, 4}, {0, 0, 0, 7}, {-255, -255, -255, 4}, {0, 0, 0, 7}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(calls[i].r, want[i].r) << i;
        EXPECT_EQ(calls[i].g, want[i].g) << i;
        EXPECT_EQ(calls[i].b, want[i].b) << i;
        EXPECT_EQ(calls[i].n, want[i].n) << i;
    }
    EXPECT_EQ(mem_r8(own), 10u);
    // Node 5 again, and a type 28 whose fifth node ahead has no ceiling: nothing.
    put_types({1, 28, 1, 1, 1, 1, 1, 0});
    mem_w8(own, 0);
    player_at(1, 0);
    ss_FadeTrigger(own);
    EXPECT_EQ(ss_fade_calls_for_test(calls, 8), 4u);
    EXPECT_EQ(mem_r8(own), 1u);
}

// --- The floor, the clamp and the search -------------------------------------------------------

TEST_F(SsCourse, FloorRows) {
    struct {
        s8 type;
        double across; // units along the across direction (+X at heading 0)
        s16 roll;
        s32 k;
        s32 k_tol;
    } rows[] = {
        {1, 0, 0, 0x006AAAAA, 0},
        {1, 64, -6711, 0x00555555, 0},
        {1, -64, 6711, 0x00555555, 0},
        {5, 0, 0, 0x006AAC54, 0},                          // pitch 2730: secant entry 2
        {1, 2, -195, static_cast<s32>(106.6291 * U), 256}, // halfway to entry 1
        {1, 140, -16384, 0, 0},                            // held at the last entries
        {1, -1000, 16384, 0, 0},
    };
    for (const auto &r : rows) {
        ci::put_node(0, r.type, 0, 50 * U, -70 * U, 10 * U);
        ci::put_node(1, 0, 0, 0, 0, 0);
        ci::put_place(OBJ, 0, 100 * U);
        ASSERT_EQ(ss_CoursePosition(OBJ), 1u);
        const s32 cx = ss_rd(SV_ss_course_x), cy = ss_rd(SV_ss_course_y),
                  cz = ss_rd(SV_ss_course_z);
        ci::put_position(OBJ, cx + static_cast<s32>(std::lround(r.across * U)), cy, cz);
        EXPECT_EQ(ss_CourseFloor(OBJ), 1u);
        EXPECT_EQ(ss_rd(SV_ss_floor_roll), r.roll) << r.across;
        EXPECT_NEAR(ss_rd(SV_ss_floor_y) - cy, r.k, r.k_tol) << r.across;
        EXPECT_EQ(ss_rd(SV_ss_floor_y) - cy, cy - ss_rd(SV_ss_ceiling_y)) << r.across;
    }
    // Off the course the floor values stay.
    ss_wr(SV_ss_floor_y, 1234);
    ci::put_place(OBJ, 1, 0);
    EXPECT_EQ(ss_CourseFloor(OBJ), 0u);
    EXPECT_EQ(ss_rd(SV_ss_floor_y), 1234);
}

TEST_F(SsCourse, CeilingClampOnlyForTheAirbornePlayerUnderACeiling) {
    struct {
        s8 type;
        bool standing;
        double above; // units above the course line (toward smaller Y)
        bool clamped;
    } cases[] = {
        {28, false, 200, true}, {28, false, 50, false}, {28, true, 200, false},
        {1, false, 200, false}, {89, false, 200, true}, {43, false, 107, true},
    };
    for (const auto &c : cases) {
        ci::put_node(0, c.type, 0, 0, 0, 0);
        ci::put_node(1, 0, 0, 0, 0, 0);
        mem_w8(FIGURE + 1, c.standing ? 0x31 : 0x30);
        player_at(0, 100 * U);
        ASSERT_EQ(ss_CoursePosition(PLAYER), 1u);
        const s32 cx = ss_rd(SV_ss_course_x), cy = ss_rd(SV_ss_course_y),
                  cz = ss_rd(SV_ss_course_z);
        const s32 y = cy - static_cast<s32>(c.above * U);
        ci::put_position(PLAYER, cx, y, cz);
        ss_FloorClamp(0);
        EXPECT_EQ(mem_rs32(PLAYER + SS_OD_Y), c.clamped ? cy - 0x006AAAAA : y) << int(c.type);
    }
}

TEST_F(SsCourse, SnapAcrossLimitAndEnd) {
    put_types({});
    const std::vector<ci::node_start> st = ci::chain({1, 1}, {0, 0, 0, 0});
    struct {
        double across;
        u32 want;
    } cases[] = {{0, 1}, {100, 1}, {-110.9, 1}, {111, 0}, {120, 0}, {-120, 0}};
    for (const auto &c : cases) {
        player_at(1, 0);
        ci::put_position(OBJ, static_cast<s32>(std::lround(c.across * U)), 5 * U, 900 * U);
        EXPECT_EQ(ss_SnapToCourse(OBJ), c.want) << c.across;
        EXPECT_EQ(mem_r8(OBJ + SS_OD_NODE), 1u);
        // The first sixteenth of a unit whose course point is not behind the object.
        EXPECT_EQ(mem_rs32(OBJ + SS_OD_DIST), (900 * U - len_of(1) + 4095) / 4096 * 4096)
            << c.across;
    }
    // Past the last node: off the course, the place on the end marker.
    player_at(1, 0);
    ci::put_position(OBJ, 0, 0, st[2].z + 50 * U);
    EXPECT_EQ(ss_SnapToCourse(OBJ), 0u);
    EXPECT_EQ(mem_r8(OBJ + SS_OD_NODE), 2u);
    EXPECT_GT(mem_rs32(OBJ + SS_OD_DIST), 0);
    // Both starts too far, or the player off the course.
    ci::put_position(OBJ, 0, 2000 * U, 0);
    EXPECT_EQ(ss_SnapToCourse(OBJ), 0u);
    player_at(2, 0);
    ci::put_position(OBJ, 0, 0, 900 * U);
    EXPECT_EQ(ss_SnapToCourse(OBJ), 0u);
}

// Where the search starts, seen through an object behind node 0 that walks it off the start:
// from half of node 0 it stops after 448 units back, from the start after the first 256.
TEST_F(SsCourse, SnapStartsNearTheNearerStart) {
    struct {
        s32 node1_z; // node 1's start
        s32 dist_out;
    } cases[] = {
        {-160 * U, len_of(1) / 2 - 448 * U}, // nearer to node 1: half of node 0
        {2000 * U, -256 * U},                // node 0's only: its start
    };
    for (const auto &c : cases) {
        ci::put_node(0, 1, 0, 0, 0, 0);
        ci::put_node(1, 1, 0, 0, 0, c.node1_z);
        ci::put_node(2, 0, 0, 0, 0, 0);
        player_at(0, 0);
        ci::put_position(OBJ, 0, 0, -150 * U);
        EXPECT_EQ(ss_SnapToCourse(OBJ), 0u);
        EXPECT_EQ(mem_r8(OBJ + SS_OD_NODE), 0u);
        EXPECT_EQ(mem_rs32(OBJ + SS_OD_DIST), c.dist_out);
    }
}

TEST_F(SsCourse, SnapFindsRandomPlacesAgain) {
    const std::vector<s8> types = {1,  2,  41, 5,  3,  7,  6, 17, 46, 9,  31, 32, 24, 25,
                                   28, 42, 12, 13, 15, 14, 4, 8,  20, 49, 43, 44, 1};
    ci::chain(types, {0x00400000, -0x00200000, 0x00100000, 1234});
    std::vector<s64> start(types.size() + 1, 0);
    for (u32 n = 0; n < types.size(); n++) start[n + 1] = start[n] + len_of(types[n]);
    auto absolute = [&](u32 node, s32 d) { return start[node] + d; };

    std::mt19937 rng(46);
    std::vector<fuzz_probe> seed;
    int tried = 0;
    s64 worst = 0;
    while (tried < 400) {
        // Not on the last two nodes: the search's first steps of 256 units may overshoot the
        // course's end there and leave it.
        const u32 u = rng() % (types.size() - 2);
        // Inside the node, off its ends, where the chained starts meet to a few hundredths.
        const s32 d = U + static_cast<s32>(rng() % static_cast<u32>(len_of(types[u]) - 2 * U));
        // A place whose heading keeps one sine-table entry within half a unit: the search's
        // forward offset is then smooth around it.
        u32 entry[3];
        for (int k = 0; k < 3; k++) {
            ci::put_place(PROBE, u, d + (k - 1) * 0x8000);
            if (!ss_CoursePosition(PROBE))
                entry[k] = 0xFFFFFFFF;
            else
                entry[k] = ss_sine_entry(static_cast<u16>(ss_rd(SV_ss_course_heading)));
        }
        if (entry[0] != entry[1] || entry[2] != entry[1]) continue;
        ci::put_place(PROBE, u, d);
        ASSERT_EQ(ss_CoursePosition(PROBE), 1u);
        const u32 h = static_cast<u16>(ss_rd(SV_ss_course_heading));
        const s32 cx = ss_rd(SV_ss_course_x), cz = ss_rd(SV_ss_course_z);
        const double s = std::uniform_real_distribution<double>(-100, 100)(rng);
        const double lift = std::uniform_real_distribution<double>(-50, 50)(rng);
        const s32 x =
            ss_rd(SV_ss_course_x) + static_cast<s32>(std::lround(s * ci::table_cos(h) * U));
        const s32 z =
            ss_rd(SV_ss_course_z) - static_cast<s32>(std::lround(s * ci::table_sin(h) * U));
        const s32 y = ss_rd(SV_ss_course_y) + static_cast<s32>(std::lround(lift * U));
        ci::put_position(OBJ, x, y, z);
        ci::put_place(OBJ, 200, 0x12345678); // the search never starts from the old place
        player_at(u, 0);
        ASSERT_EQ(ss_SnapToCourse(OBJ), 1u) << u << " " << d << " " << s;
        // The course point comes back to 1/32768 unit; the place to within the few sixteenths of
        // a unit over which the stage's course point stays put (the search sees only X and Z,
        // which on a pitched straight step once per sixteenth of horizontal run).
        const s64 ex = std::llabs(s64{ss_rd(SV_ss_course_x)} - cx);
        const s64 ez = std::llabs(s64{ss_rd(SV_ss_course_z)} - cz);
        const s64 ed = std::llabs(absolute(mem_r8(OBJ + SS_OD_NODE), mem_rs32(OBJ + SS_OD_DIST)) -
                                  absolute(u, d));
        EXPECT_LE(std::max(ex, ez), 2) << u << " " << d << " " << s;
        EXPECT_LT(ed, 3 * 4096) << u << " " << d << " " << s;
        worst = std::max(worst, std::max(ex, ez));
        if (tried % 40 == 0) seed.push_back({static_cast<u8>(u), static_cast<u8>(u), d, x, z});
        tried++;
    }
    write_fuzz_seed("chain", seed);
    EXPECT_LE(worst, 2);
}

// --- The snap search against the search it shortens ----------------------------------------------

// The snap search as written out step by step: the nearer node start, then steps of 256 units
// forward while the object lies ahead and 24 passes that step back and halve, every step placing
// the object with ss_CoursePosition; the across bound; the floor at the end.
u32 snap_reference(u32 data) {
    auto len = [](u32 n) {
        return mem_rs32(ss_course_shape(ci::fold(ss_NodeType(n))) + SS_SHAPE_LENGTH);
    };
    // A start is near while no partial sum of squared whole-unit offsets passes 963015.
    auto near = [&](u32 n, u32 *sum) {
        const u32 e = ss_course_node(n);
        u32 acc = 0;
        for (u32 k = 0; k < 3; k++) {
            const s32 q = static_cast<s32>(mem_r32(data + SS_OD_X + 4 * k) -
                                           mem_r32(e + SS_NODE_X + 4 * k)) >>
                          16;
            acc += static_cast<u32>(q * q);
            if (acc > 963015u) return false;
        }
        *sum = acc;
        return true;
    };
    const u32 u = mem_r8(ss_rd(SV_ss_player_data) + SS_OD_NODE);
    if (ss_NodeType(u) <= 0) return 0;
    u32 h = 0x7FFFFFFF, h1 = 0;
    const bool near_u = near(u, &h);
    if (!near_u) h = 0x7FFFFFFF;
    const u32 v = (u + 1) & 0xFF;
    if (!near_u && ss_NodeType(v) <= 0) return 0;
    u32 n;
    s32 d;
    if (ss_NodeType(v) > 0 && near(v, &h1) && h >= h1) {
        n = u;
        d = len(u) >> 1;
    } else if (near_u) {
        n = u == 0 ? 0 : u - 1;
        d = u == 0 ? 0 : len(n) >> 1;
    } else {
        return 0;
    }
    ss_w8(data + SS_OD_NODE, static_cast<u8>(n));
    ss_w32(data + SS_OD_DIST, static_cast<u32>(d));
    s32 step = 0x1000000, sn = 0, cs = 0, dx = 0, dz = 0;
    int passes = 24;
    u32 forward = 0;
    for (;;) {
        if (!ss_CoursePosition(data)) return 0;
        ss_Math_SinCos(static_cast<u16>(ss_rd(SV_ss_course_heading)), &sn, &cs);
        dx = static_cast<s32>(mem_r32(data + SS_OD_X) - static_cast<u32>(ss_rd(SV_ss_course_x)));
        dz = static_cast<s32>(mem_r32(data + SS_OD_Z) - static_cast<u32>(ss_rd(SV_ss_course_z)));
        const s32 dist = mem_rs32(data + SS_OD_DIST);
        if (ss_fx_dot2(sn, dx, cs, dz) > 0) {
            if (++forward > 256) return 0;
            ss_w32(data + SS_OD_DIST, static_cast<u32>(dist) + static_cast<u32>(step));
            continue;
        }
        if (--passes == 0) break;
        ss_w32(data + SS_OD_DIST, static_cast<u32>(dist) - static_cast<u32>(step));
        step >>= 1;
    }
    const s64 across = ss_fx_dot2(cs, dx, -sn, dz);
    if (across > 0x6EEEEE || across < -0x6EEEEE) return 0;
    if (!ss_CoursePosition(data)) return 0;
    ss_FloorHeight(data);
    return 1;
}

// Everything a snap leaves: its answer, the object's place, the course point and the floor.
struct snap_result {
    u32 on, node;
    s32 dist;
    out_vals at;
    s16 roll;
    s32 ceiling, floor;
    bool operator==(const snap_result &o) const {
        return on == o.on && node == o.node && dist == o.dist && at.x == o.at.x && at.y == o.at.y &&
               at.z == o.at.z && at.heading == o.at.heading && at.pitch == o.at.pitch &&
               roll == o.roll && ceiling == o.ceiling && floor == o.floor;
    }
};
snap_result snap_with(u32 (*snap)(u32), s32 junk) {
    set_outputs(junk);
    ss_wr(SV_ss_floor_roll, static_cast<s16>(junk >> 3));
    ss_wr(SV_ss_ceiling_y, junk ^ 0x1111);
    ss_wr(SV_ss_floor_y, junk ^ 0x2222);
    ci::put_place(OBJ, 200, 0x12345678);
    const u32 on = snap(OBJ);
    return {on,
            mem_r8(OBJ + SS_OD_NODE),
            mem_rs32(OBJ + SS_OD_DIST),
            outputs(),
            ss_rd(SV_ss_floor_roll),
            ss_rd(SV_ss_ceiling_y),
            ss_rd(SV_ss_floor_y)};
}
std::string describe(const snap_result &r) {
    char b[160];
    std::snprintf(b, sizeof b, "on %u at %u/%08X point %08X %08X %08X %d %d floor %d %08X %08X",
                  r.on, r.node, static_cast<u32>(r.dist), static_cast<u32>(r.at.x),
                  static_cast<u32>(r.at.y), static_cast<u32>(r.at.z), r.at.heading, r.at.pitch,
                  r.roll, static_cast<u32>(r.ceiling), static_cast<u32>(r.floor));
    return b;
}

// Random objects near random courses, each snapped by both searches from the same state: the
// same answer, place, course point and floor, to the raw unit. The courses mix every shape
// kind with folded types, nodes of no shape kind (type 55, whose point is the one before), types
// that name no shape, nodes of length 0 and both of the course's ends; the objects lie along
// the course within and beyond the across bound, off its ends, and anywhere near a node start.
TEST_F(SsCourse, SnapMatchesTheStepByStepSearch) {
    const std::vector<s8> kinds = {1,  2,  41, 5,  3,  7,  6,  17, 46, 9,  31, 32, 24, 25,
                                   28, 42, 12, 13, 15, 14, 4,  8,  20, 49, 43, 44, 10, 11,
                                   16, 19, 22, 23, 33, 34, 35, 36, 37, 38, 39, 45, 47, 48};
    struct course_case {
        const char *name;
        int nodes;
        int odd_per_100; // nodes of the odd kind below, per hundred
        s8 odd;
    } courses[] = {
        {"shapes", 40, 0, 0},    {"folded", 30, 30, 0},    {"no kind", 30, 15, 55},
        {"no shape", 30, 5, 57}, {"length 0", 30, 10, 18}, {"short", 3, 0, 0},
        {"one node", 1, 0, 0},
    };
    std::mt19937 rng(2718);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<u32>(n)); };
    auto units = [&](double lo, double hi) {
        return static_cast<s32>(
            std::lround(std::uniform_real_distribution<double>(lo, hi)(rng) * U));
    };
    int compared = 0, on = 0, off = 0;
    for (const course_case &c : courses) {
        // The chain is laid out by shapes the writer knows; a type that names no shape is put
        // in the node's type byte afterwards.
        std::vector<s8> types;
        std::vector<u32> no_shape;
        for (int k = 0; k < c.nodes; k++) {
            s8 t = kinds[static_cast<size_t>(pick(static_cast<int>(kinds.size())))];
            if (pick(100) < c.odd_per_100) {
                if (c.odd == 0)
                    t = static_cast<s8>(t + 60);
                else if (c.odd == 55 || c.odd == 18)
                    t = c.odd;
                else
                    no_shape.push_back(static_cast<u32>(k));
            }
            types.push_back(t);
        }
        ss_image::reset();
        ci::install();
        mem_w32(SV_ss_player_data.addr, PLAYER);
        const std::vector<ci::node_start> st = ci::chain(
            types, {units(-500, 500), units(-100, 100), units(-500, 500), static_cast<s16>(rng())});
        for (u32 k : no_shape) mem_w8(ss_course_node(k) + SS_NODE_TYPE, static_cast<u8>(c.odd));
        for (int probe = 0; probe < 400; probe++) {
            // The player on any node now and then, mostly on or next to the object's.
            const u32 m = static_cast<u32>(pick(c.nodes));
            const u32 u = pick(5) == 0
                              ? static_cast<u32>(pick(c.nodes + 1))
                              : static_cast<u32>(std::max(0, static_cast<int>(m) + pick(3) - 1));
            s32 x, y, z;
            if (pick(4) == 0) {
                // Anywhere near a node start.
                const ci::node_start &s = st[static_cast<size_t>(pick(c.nodes + 1))];
                x = s.x + units(-900, 900);
                y = s.y + units(-300, 300);
                z = s.z + units(-900, 900);
            } else {
                // Along the course, across it up to past the bound, and now and then off its ends.
                const s32 len = len_of(types[m]);
                const s32 d = len > 0 ? static_cast<s32>(rng() % static_cast<u32>(len + 1)) : 0;
                ci::put_place(PROBE, m, pick(8) == 0 ? d + units(-600, 600) : d);
                set_outputs(0);
                ss_CoursePosition(PROBE);
                const u32 h = static_cast<u16>(ss_rd(SV_ss_course_heading));
                const double across = std::uniform_real_distribution<double>(-125, 125)(rng);
                x = ss_rd(SV_ss_course_x) +
                    static_cast<s32>(std::lround(across * ci::table_cos(h) * U));
                y = ss_rd(SV_ss_course_y) + units(-60, 60);
                z = ss_rd(SV_ss_course_z) -
                    static_cast<s32>(std::lround(across * ci::table_sin(h) * U));
            }
            ci::put_position(OBJ, x, y, z);
            player_at(u, 0);
            const s32 junk = static_cast<s32>(rng());
            const snap_result want = snap_with(snap_reference, junk);
            const snap_result got = snap_with(ss_SnapToCourse, junk);
            ASSERT_TRUE(got == want) << c.name << " probe " << probe << " player " << u << "\n"
                                     << " got  " << describe(got) << "\n want " << describe(want);
            compared++;
            (want.on ? on : off)++;
        }
    }
    // Both answers well represented.
    EXPECT_EQ(compared, 7 * 400);
    EXPECT_GT(on, 1000);
    EXPECT_GT(off, 300);
}

// With the trace on, a node of no shape kind logs once each time the search places an object on
// it: the same lines as the step-by-step search.
TEST_F(SsCourse, SnapTracesTheNodesOfNoKindAsTheStepByStepSearch) {
    const std::vector<ci::node_start> st = ci::chain({1, 55, 55, 1, 2}, {0, 0, 0, 0});
    std::mt19937 rng(5);
    int traced = 0;
    for (int probe = 0; probe < 40; probe++) {
        const u32 n = 1 + rng() % 3;
        ci::put_position(OBJ, st[n].x + static_cast<s32>(rng() % (200 * U)) - 100 * U, st[n].y,
                         st[n].z + static_cast<s32>(rng() % (400 * U)));
        player_at(n, 0);
        ss_trace = 1;
        snap_result want{}, got{};
        const std::string want_log = test_stderr_of([&] { want = snap_with(snap_reference, 7); });
        const std::string got_log = test_stderr_of([&] { got = snap_with(ss_SnapToCourse, 7); });
        ss_trace = 0;
        EXPECT_TRUE(got == want) << probe << "\n got  " << describe(got) << "\n want "
                                 << describe(want);
        EXPECT_EQ(got_log, want_log) << probe;
        traced += !want_log.empty();
    }
    EXPECT_GT(traced, 20);
}

TEST_F(SsCourse, UnusedPlacementPutsTheObjectBelowTheLine) {
    ci::put_node(0, 5, 4096, 10 * U, 20 * U, 30 * U);
    ci::put_node(1, 0, 0, 0, 0, 0);
    ci::put_place(OBJ, 0, 300 * U);
    ss_PlaceOnCourse_Unused(OBJ);
    EXPECT_EQ(mem_rs16(OBJ + SS_OD_ANGLE_Y), 4096);
    EXPECT_EQ(mem_rs32(OBJ + SS_OD_X), ss_rd(SV_ss_course_x));
    EXPECT_EQ(mem_rs32(OBJ + SS_OD_Y), ss_rd(SV_ss_course_y) + 42 * U);
    EXPECT_EQ(mem_rs32(OBJ + SS_OD_Z), ss_rd(SV_ss_course_z));
}

} // namespace
