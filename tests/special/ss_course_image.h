// A test-side writer of the stage image's course tables: the shape kinds and shapes, the curve
// tables made from the arcs they sample, the tube's cross-section and secant tables; course
// nodes one by one or chained end to start; and a double-precision reference of a place on a
// node. Plain functions over the image accessors (no test framework), for tests, fuzz targets
// and benchmarks alike; the sine table comes from ss_stage_image.h.
#pragma once

#include "host/mem.h"
#include "special/ss_course.h"
#include "special/ss_model.h"
#include "special/ss_vars.h"
#include "tests/special/ss_model_image.h"

#include <cmath>
#include <utility>
#include <vector>

namespace ss_course_image {

constexpr double PI = 3.14159265358979323846;
constexpr double UNIT = 65536.0;             // 16.16
constexpr double ANGLE = 65536.0 / (2 * PI); // angle units per radian
constexpr double R_TURN = 2560.0 / 3.0;      // 853.3333: T0, T2..T5
constexpr double R_TIGHT = 1280.0 / 3.0;     // 426.6667: T1
constexpr double R_TUBE = 320.0 / 3.0;       // 106.6667: the tube's cross-section

enum kind { STRAIGHT, TURN, BEND, SPIRAL, NONE };

struct shape_row {
    kind k;
    u16 flags;
    s16 angle, bank_start, bank_rate;
    u32 length;
};

// The shape table, types 0 to 55.
inline const shape_row *shapes(void) {
    static const shape_row rows[SS_SHAPE_COUNT] = {
        {STRAIGHT, 0x0000, 0, 0, 0, 0x00000000},             // 0
        {STRAIGHT, 0x0000, 0, 0, 0, 0x03552E44},             // 1
        {TURN, 0x0000, 0, 0, 0, 0x053C38DC},                 // 2
        {BEND, 0x0001, 0, 0, 0, 0x00D851EB},                 // 3
        {BEND, 0x0011, 2730, 0, 0, 0x00D851EB},              // 4
        {STRAIGHT, 0x0000, 2730, 0, 0, 0x03552E44},          // 5
        {STRAIGHT, 0x0000, -2730, 0, 0, 0x03552E44},         // 6
        {BEND, 0x0000, 0, 0, 0, 0x00D851EB},                 // 7
        {BEND, 0x0010, -2730, 0, 0, 0x00D851EB},             // 8
        {TURN, 0x0001, 0, 0, 0, 0x053C38DC},                 // 9
        {STRAIGHT, 0x0000, -5461, 0, 0, 0x03552E44},         // 10
        {STRAIGHT, 0x0000, 5461, 0, 0, 0x03552E44},          // 11
        {BEND, 0x0021, 2730, 0, 0, 0x00D851EB},              // 12
        {BEND, 0x0031, 5461, 0, 0, 0x00D851EB},              // 13
        {BEND, 0x0020, -2730, 0, 0, 0x00D851EB},             // 14
        {BEND, 0x0030, -5461, 0, 0, 0x00D851EB},             // 15
        {STRAIGHT, 0x0000, -2730, 0, 6563, 0x01AAAAAA},      // 16
        {SPIRAL, 0x0000, -2730, 10922, 0, 0x02B5D91F},       // 17
        {STRAIGHT, 0x0000, 0, 0, 0, 0x00000000},             // 18
        {STRAIGHT, 0x0000, -2730, 0, -6563, 0x01AAAAAA},     // 19
        {SPIRAL, 0x0001, -2730, -10922, 0, 0x02B5D91F},      // 20
        {STRAIGHT, 0x0000, 0, 0, 0, 0x00000000},             // 21
        {STRAIGHT, 0x0000, -2730, 10922, -6563, 0x01AAAAAA}, // 22
        {STRAIGHT, 0x0000, -2730, -10922, 6563, 0x01AAAAAA}, // 23
        {STRAIGHT, 0x0000, 0, 0, 9845, 0x01AAAAAA},          // 24
        {STRAIGHT, 0x0000, 0, 16384, 9845, 0x01AAAAAA},      // 25
        {STRAIGHT, 0x0000, 0, -32768, 9845, 0x01AAAAAA},     // 26
        {STRAIGHT, 0x0000, 0, -16384, 9845, 0x01AAAAAA},     // 27
        {STRAIGHT, 0x0200, 0, 0, 0, 0x01AAAAAA},             // 28
        {STRAIGHT, 0x0300, 0, 0, 0, 0x01AAAAAA},             // 29
        {STRAIGHT, 0x0100, 0, 0, 0, 0x01AAAAAA},             // 30
        {TURN, 0x0110, 0, 0, 0, 0x029E34B2},                 // 31
        {TURN, 0x0111, 0, 0, 0, 0x029E34B2},                 // 32
        {BEND, 0x0101, 0, 0, 0, 0x00D851EB},                 // 33
        {BEND, 0x0111, 2730, 0, 0, 0x00D851EB},              // 34
        {STRAIGHT, 0x0100, 2730, 0, 0, 0x01AAAAAA},          // 35
        {STRAIGHT, 0x0100, -2730, 0, 0, 0x01AAAAAA},         // 36
        {BEND, 0x0100, 0, 0, 0, 0x00D851EB},                 // 37
        {BEND, 0x0110, -2730, 0, 0, 0x00D851EB},             // 38
        {STRAIGHT, 0x0000, 0, 0, 0, 0x03552E44},             // 39
        {STRAIGHT, 0x0000, 0, 0, 0, 0x03552E44},             // 40
        {TURN, 0x0000, 0, 0, 0, 0x029E3462},                 // 41
        {TURN, 0x0001, 0, 0, 0, 0x029E3462},                 // 42
        {TURN, 0x0100, 0, 0, 0, 0x029E3462},                 // 43
        {TURN, 0x0101, 0, 0, 0, 0x029E3462},                 // 44
        {STRAIGHT, 0x0000, 2730, 0, 6563, 0x01AAAAAA},       // 45
        {SPIRAL, 0x0010, 2730, 10922, 0, 0x02B5D91F},        // 46
        {STRAIGHT, 0x0000, 2730, 10922, -6563, 0x01AAAAAA},  // 47
        {STRAIGHT, 0x0000, 2730, 0, -6563, 0x01AAAAAA},      // 48
        {SPIRAL, 0x0011, 2730, -10922, 0, 0x02B5D91F},       // 49
        {STRAIGHT, 0x0000, 2730, -10922, 6563, 0x01AAAAAA},  // 50
        {STRAIGHT, 0x0000, 0, 0, 0, 0x01AAAAAA},             // 51
        {STRAIGHT, 0x0000, 0, 0, 0, 0x00000000},             // 52
        {STRAIGHT, 0x0000, 0, 0, 0, 0x00000000},             // 53
        {STRAIGHT, 0x0000, 0, 0, 0, 0x00000000},             // 54
        {NONE, 0x0000, 0, 0, 0, 0x00000000},                 // 55
    };
    return rows;
}

inline u32 kind_routine(kind k) {
    switch (k) {
    case STRAIGHT: return SS_SHAPE_STRAIGHT;
    case TURN: return SS_SHAPE_TURN;
    case BEND: return SS_SHAPE_BEND;
    case SPIRAL: return SS_SHAPE_SPIRAL;
    default: return 0;
    }
}

// The shape table and the routine table in front of it (types 0 to 54; type 55's slot is the
// shape table's first long).
inline void put_shapes(void) {
    for (u32 t = 0; t < SS_SHAPE_COUNT; t++) {
        const shape_row &r = shapes()[t];
        const u32 e = ss_course_shape(static_cast<s32>(t));
        mem_w16(e + SS_SHAPE_FLAGS, r.flags);
        mem_w16(e + SS_SHAPE_ANGLE, static_cast<u16>(r.angle));
        mem_w16(e + SS_SHAPE_BANK_START, static_cast<u16>(r.bank_start));
        mem_w16(e + SS_SHAPE_BANK_RATE, static_cast<u16>(r.bank_rate));
        mem_w32(e + SS_SHAPE_LENGTH, r.length);
        if (t < ST_ss_shape_routines.count)
            mem_w32(ss_at(ST_ss_shape_routines, t), kind_routine(r.k));
    }
}

// --- Curve tables ------------------------------------------------------------------------------

// One curve: samples every `step` units of its own length from angle phi0 (radians), turning
// by `dir` (+1 or -1) until its end angle; after the last sample the end point fills the rest.
struct curve_def {
    ss_table tab;
    bool bend;
    double radius, phi0;
    int dir;
    double sweep; // radians turned over the whole curve
    double step;  // arc along the curve's circle per entry
};

inline const curve_def &curve(int k) {
    static const double c15 = std::cos(PI / 12);
    static const curve_def defs[6] = {
        {ST_ss_curve_t0, false, R_TURN, 0, 1, PI / 2, 16},
        {ST_ss_curve_t1, false, R_TIGHT, 0, 1, PI / 2, 16},
        {ST_ss_curve_t2, true, R_TURN, PI / 12, -1, PI / 12, 16},
        {ST_ss_curve_t3, true, R_TURN, PI / 12, 1, PI / 12, 16},
        {ST_ss_curve_t4, true, R_TURN, PI / 6, -1, PI / 12, 16},
        // The spiral: 16 units along its 15-degree slope, 15.4548 of horizontal arc.
        {ST_ss_curve_spiral, false, R_TURN, 0, 1, PI / 4, 16 * c15},
    };
    return defs[k];
}

struct curve_point {
    double angle, a, b; // radians; units
};

// The exact point of a curve after `arc` units along its circle (clamped to its end).
inline curve_point curve_at(const curve_def &c, double arc) {
    const double end = c.radius * c.sweep;
    if (arc > end) arc = end;
    const double th = arc / c.radius;
    if (!c.bend) return {th, c.radius * std::sin(th), c.radius * (1 - std::cos(th))};
    const double phi = c.phi0 + c.dir * th;
    if (c.dir < 0)
        return {phi, c.radius * (std::sin(c.phi0) - std::sin(phi)),
                c.radius * (std::cos(phi) - std::cos(c.phi0))};
    return {phi, c.radius * (std::sin(phi) - std::sin(c.phi0)),
            c.radius * (std::cos(c.phi0) - std::cos(phi))};
}

// Entry i's exact point: sample i, or the curve's end once the samples pass it.
inline curve_point curve_sample_point(const curve_def &c, int i) {
    return curve_at(c, c.step * i);
}

struct curve_row {
    s16 angle;
    u32 a, b;
};

// Entry i as generated: the angle in units and both offsets in 16.16, truncated.
inline curve_row curve_generated(int k, int i) {
    const curve_point p = curve_sample_point(curve(k), i);
    return {static_cast<s16>(std::trunc(p.angle * ANGLE + 1e-9)),
            static_cast<u32>(std::floor(p.a * UNIT)), static_cast<u32>(std::floor(p.b * UNIT))};
}

// The rows the tables are known to hold: {table, entry, angle, a, b}.
struct known_row {
    int table, entry;
    s16 angle;
    u32 a, b;
};
inline const std::vector<known_row> &known_rows(void) {
    static const std::vector<known_row> rows = {
        {0, 0, 0, 0, 0},
        {0, 1, 195, 0x000FFFC2, 0x00002666},
        {0, 2, 391, 0x001FFE14, 0x00009994},
        {0, 84, 16384, 0x03555554, 0x03555554},
        {0, 85, 16384, 0x03555554, 0x03555554},
        {1, 0, 0, 0, 0},
        {1, 1, 391, 0x000FFF0A, 0x00004CCA},
        {1, 42, 16384, 0x01AAAAAA, 0x01AAAAAA},
        {1, 43, 16384, 0x01AAAAAA, 0x01AAAAAA},
        {2, 0, 2730, 0, 0},
        {2, 1, 2535, 0x000F7E23, 0x0003FEF8},
        {2, 14, 0, 0x00DCDBDF, 0x001D1394},
        {2, 15, 0, 0x00DCDBDF, 0x001D1394},
        {3, 0, 2730, 0, 0},
        {3, 1, 2926, 0x000F6A43, 0x00044926},
        {3, 14, 5461, 0x00CDCFCA, 0x00553F7C},
        {3, 15, 5461, 0x00CDCFCA, 0x00553F7C},
        {4, 0, 5461, 0, 0},
        {4, 1, 5265, 0x000DEE3C, 0x0007DEA0},
        {4, 14, 2730, 0x00CDCEC8, 0x00553F94},
        {4, 15, 2730, 0x00CDCEC8, 0x00553F94},
        {4, 16, 2730, 0x00CDCEC8, 0x00553F94},
        {5, 0, 0, 0, 0},
        {5, 1, 188, 0x000F7437, 0x000023D3},
        {5, 44, 8192, 0x025B7D29, 0x00F9EF7F},
        {5, 45, 8192, 0x025B7D29, 0x00F9EF7F},
    };
    return rows;
}

inline void put_curve_entry(u32 e, s16 angle, u32 a, u32 b) {
    mem_w16(e, 0);
    mem_w16(e + SS_CURVE_ANGLE, static_cast<u16>(angle));
    mem_w32(e + SS_CURVE_A, a);
    mem_w32(e + SS_CURVE_B, b);
}

// The six curve tables, generated and then given the known rows, and the pointer table
// T0, T1, T0, T2, T3, T4.
inline void put_curves(void) {
    for (int k = 0; k < 6; k++) {
        const curve_def &c = curve(k);
        for (u32 i = 0; i < c.tab.count; i++) {
            const curve_row r = curve_generated(k, static_cast<int>(i));
            put_curve_entry(ss_at(c.tab, i), r.angle, r.a, r.b);
        }
    }
    for (const known_row &r : known_rows())
        put_curve_entry(ss_at(curve(r.table).tab, static_cast<u32>(r.entry)), r.angle, r.a, r.b);
    const u32 order[6] = {ST_ss_curve_t0.addr, ST_ss_curve_t1.addr, ST_ss_curve_t0.addr,
                          ST_ss_curve_t2.addr, ST_ss_curve_t3.addr, ST_ss_curve_t4.addr};
    for (u32 k = 0; k < 6; k++) mem_w32(ss_at(ST_ss_curve_tables, k), order[k]);
}

// --- The tube ----------------------------------------------------------------------------------

// Profile entry i (4i units across): tilt asin(4i / R) in angle units and depth sqrt(R^2 -
// (4i)^2) in 16.16, both truncated; beyond R a quarter turn and 0.
inline void put_profile(void) {
    for (u32 i = 0; i < ST_ss_tube_profile.count; i++) {
        const double x = 4.0 * i;
        s16 tilt = 16384;
        u32 depth = 0;
        if (x < R_TUBE) {
            tilt = static_cast<s16>(std::trunc(std::asin(x / R_TUBE) * ANGLE));
            depth = static_cast<u32>(std::trunc(std::sqrt(R_TUBE * R_TUBE - x * x) * UNIT));
        }
        const u32 e = ss_at(ST_ss_tube_profile, i);
        mem_w16(e, 0);
        mem_w16(e + SS_PROFILE_TILT, static_cast<u16>(tilt));
        mem_w32(e + SS_PROFILE_DEPTH, depth);
    }
}

// Secant entry k: 1 / cos(64 k angle units) in 16.16, truncated.
inline u32 secant_entry(u32 k) {
    return static_cast<u32>(std::trunc(UNIT / std::cos(64.0 * k / ANGLE)));
}
inline void put_secants(void) {
    for (u32 k = 0; k < ST_ss_secant_table.count; k++)
        mem_w32(ss_at(ST_ss_secant_table, k), secant_entry(k));
}

// Every course table of the stage image.
inline void install(void) {
    put_shapes();
    put_curves();
    put_profile();
    put_secants();
}

// --- Nodes -------------------------------------------------------------------------------------

struct node_start {
    s32 x, y, z; // 16.16
    s16 heading;
};

inline void put_node(u32 n, s8 type, s16 heading, s32 x, s32 y, s32 z) {
    const u32 e = ss_course_node(n);
    mem_w8(e + SS_NODE_TYPE, static_cast<u8>(type));
    mem_w8(e + 1, 0);
    mem_w16(e + SS_NODE_HEADING, static_cast<u16>(heading));
    mem_w32(e + SS_NODE_X, static_cast<u32>(x));
    mem_w32(e + SS_NODE_Y, static_cast<u32>(y));
    mem_w32(e + SS_NODE_Z, static_cast<u32>(z));
}

inline s32 fold(s32 t) {
    return t > 60 ? t - 60 : t;
}

// A world place in doubles: units, angles in units (65536 a turn).
struct ref_place {
    double x, y, z, heading, pitch;
};

inline double table_sin(u32 angle) {
    return mem_rs16(ST_ss_sine_table.addr + 2 * (((angle + 8) >> 4) & 0xFFFu)) / 16384.0;
}
inline double table_cos(u32 angle) {
    return mem_rs16(ST_ss_sine_table.addr + 2048 + 2 * (((angle + 8) >> 4) & 0xFFFu)) / 16384.0;
}

// A curve's exact samples interpolated linearly at distance d (units), as the tables are read:
// entry i at 16 i units of the node, the fraction to the next.
inline curve_point curve_ref(int k, double d) {
    const int i = static_cast<int>(std::floor(d / 16));
    const double f = d / 16 - i;
    const curve_point p = curve_sample_point(curve(k), i), q = curve_sample_point(curve(k), i + 1);
    return {p.angle + f * (q.angle - p.angle), p.a + f * (q.a - p.a), p.b + f * (q.b - p.b)};
}

// The reference place on a node of type `type` (folded here) at distance d units from a start,
// the node's heading taken through the stage's sine table as the stage reads it. The straight's
// pitch is exact trigonometry.
inline ref_place place_ref(s32 type, const node_start &s, double d) {
    const s32 t = fold(type);
    const shape_row &r = shapes()[t];
    const double X = s.x / UNIT, Y = s.y / UNIT, Z = s.z / UNIT;
    const u32 h = static_cast<u16>(s.heading);
    const double sn = table_sin(h), cs = table_cos(h);
    const bool mirror = (r.flags & SS_SHAPE_MIRROR) != 0;
    // The curve tables are read in 256 steps an entry: the distance in sixteenths of a unit.
    const double dq = std::floor(d * 16) / 16;
    switch (r.k) {
    case STRAIGHT: {
        // The pitch through the table at a quarter of its precision, as the straight reads it;
        // within a sixteenth of a unit of the stage's own (its distance steps).
        const u32 a = static_cast<u16>(r.angle);
        const double ps = std::floor(table_sin(a) * 4096) / 4096,
                     pc = std::floor(table_cos(a) * 4096) / 4096;
        const double hz = d * pc;
        const double s4 = std::floor(sn * 4096) / 4096, c4 = std::floor(cs * 4096) / 4096;
        return {X + s4 * hz, Y - d * ps, Z + c4 * hz, double(s.heading), double(r.angle)};
    }
    case TURN:
    case SPIRAL: {
        // The pointer table holds T0, T1, T0, T2, T3, T4; the spiral has its own.
        static const int turn_tables[6] = {0, 1, 0, 2, 3, 4};
        const int k = r.k == SPIRAL ? 5 : turn_tables[ss_shape_curve_index(r.flags) % 6];
        const curve_point c = curve_ref(k, dq);
        const double across = mirror ? -c.b : c.b, g = (mirror ? -c.angle : c.angle) * ANGLE;
        double y = Y;
        if (r.k == SPIRAL) y += (r.flags & SS_SHAPE_CLIMB ? -1 : 1) * dq * (0x3260 / UNIT);
        return {X + sn * c.a + cs * across, y, Z + cs * c.a - sn * across, s.heading + g,
                double(r.angle)};
    }
    case BEND: {
        static const int bend_tables[4] = {0, 2, 3, 4};
        const curve_point c = curve_ref(bend_tables[ss_shape_curve_index(r.flags) & 3], dq);
        const double g = c.angle * ANGLE;
        return {X + sn * c.a, mirror ? Y - c.b : Y + c.b, Z + cs * c.a, double(s.heading),
                mirror ? g : -g};
    }
    default: return {X, Y, Z, double(s.heading), 0};
    }
}

// Nodes 0.. of the given types, each starting where the one before ends (by the reference,
// rounded to 16.16) with the heading it ends on; then a type-0 end marker placed the same way.
// Returns the starts, the end marker's last.
inline std::vector<node_start> chain(const std::vector<s8> &types, node_start first) {
    std::vector<node_start> starts;
    node_start s = first;
    for (u32 n = 0; n <= types.size(); n++) {
        const s8 type = n < types.size() ? types[n] : 0;
        put_node(n, type, s.heading, s.x, s.y, s.z);
        starts.push_back(s);
        if (n == types.size()) break;
        const double len = shapes()[fold(type)].length / UNIT;
        const ref_place e = place_ref(type, s, len);
        s = {static_cast<s32>(std::lround(e.x * UNIT)), static_cast<s32>(std::lround(e.y * UNIT)),
             static_cast<s32>(std::lround(e.z * UNIT)),
             static_cast<s16>(static_cast<s32>(std::lround(e.heading)))};
    }
    return starts;
}

// An object's place and world position (data address of an object record).
inline void put_place(u32 data, u32 node, s32 dist) {
    mem_w8(data + 31, static_cast<u8>(node));
    mem_w32(data + 60, static_cast<u32>(dist));
}
inline void put_position(u32 data, s32 x, s32 y, s32 z) {
    mem_w32(data + 48, static_cast<u32>(x));
    mem_w32(data + 52, static_cast<u32>(y));
    mem_w32(data + 56, static_cast<u32>(z));
}

// --- The course's tables in play ---------------------------------------------------------------

// The item kinds: set-up routine (0xFFFFFFFF none) and gouraud base.
struct kind_row {
    u32 setup;
    u16 gouraud;
};
inline constexpr kind_row k_kinds[21] = {
    {0x0604EA64u, 0x0000}, {0x0604EC92u, 0x1A2C}, {0x0604EBD0u, 0x1A08}, {0x0604EDE8u, 0x1A5E},
    {0x0604F300u, 0x1B29}, {0x0604EEE2u, 0x1AAF}, {0x0604EFBCu, 0x1AD5}, {0x06050E98u, 0x1A88},
    {0x0605102Cu, 0x1A88}, {0x06050A40u, 0x0000}, {0xFFFFFFFFu, 0x0000}, {0x0604F120u, 0x1AF7},
    {0x0604F1BCu, 0x1B15}, {0x0604F3D8u, 0x1B59}, {0xFFFFFFFFu, 0x0000}, {0x0604EC7Au, 0x1A2C},
    {0x0604EC86u, 0x1A2C}, {0x0604EEF4u, 0x1BBF}, {0x0604EF10u, 0x1B8F}, {0x0604F3ECu, 0x1BF6},
    {0x06050EA8u, 0x1A88}};
// Item kinds by name.
enum item_kind : s8 {
    K_RING = 0,
    K_BUMPER = 1,
    K_PLATFORM = 2,
    K_SPRING = 3,
    K_GLOW = 4,
    K_STATIC_A = 5,
    K_WHEEL = 6,
    K_NONE = 10,
    K_TUMBLER_A = 11,
    K_TUMBLER_B = 12,
    K_STATIC_C = 13,
    K_BUMPER_NEG = 15,
    K_BUMPER_POS = 16,
    K_STATIC_B = 17,
    K_BOBBER = 18,
    K_SPINNER = 19
};
inline constexpr s16 k_quotas[7][2] = {{50, 100}, {50, 110}, {70, 120}, {50, 100},
                                       {70, 120}, {70, 150}, {80, 160}};

struct event {
    s32 time;
    u32 routine;
};
// Routines the scripts start.
constexpr u32 EVT_GET_RINGS = 0x06055F68u, EVT_TO_GO = 0x06055F84u, EVT_NOT_ENOUGH = 0x06055FA0u,
              EVT_BANNER_A = 0x06055FBCu, EVT_BANNER_B = 0x06055FD8u, EVT_JUDGE = 0x06055FF4u,
              EVT_FINISH = 0x060560F8u, EVT_SPARKLES = 0x0604F6FCu, EVT_DIRECTOR = 0x0604F570u;
// An event script and its end entry.
inline void put_script(u32 addr, const std::vector<event> &es) {
    for (const event &e : es) {
        mem_w32(addr, static_cast<u32>(e.time));
        mem_w32(addr + 4, e.routine);
        addr += 8;
    }
    mem_w32(addr, 0xFFFFFFFFu);
    mem_w32(addr + 4, 0);
}
// The stage's nine scripts, and the four trigger scripts in trigger order.
struct script_def {
    u32 addr;
    std::vector<event> entries;
};
inline std::vector<script_def> scripts(void) {
    return {
        {ST_ss_script_stage.addr, {{480, EVT_GET_RINGS}}},
        {ST_ss_script_near1.addr, {{0, EVT_TO_GO}}},
        {ST_ss_script_reached1.addr, {{0, EVT_JUDGE}}},
        {ST_ss_script_near2.addr, {{0, EVT_TO_GO}}},
        {ST_ss_script_reached2.addr, {{0, EVT_JUDGE}}},
        {ST_ss_script_first_met.addr, {{0, EVT_BANNER_A}, {360, EVT_GET_RINGS}}},
        {ST_ss_script_first_missed.addr, {{0, EVT_BANNER_B}, {120, EVT_FINISH}}},
        {ST_ss_script_final_met.addr, {{0, EVT_SPARKLES}, {0, EVT_DIRECTOR}, {720, EVT_FINISH}}},
        {ST_ss_script_final_missed.addr,
         {{0, EVT_SPARKLES}, {0, EVT_DIRECTOR}, {360, EVT_NOT_ENOUGH}, {720, EVT_FINISH}}}};
}
inline constexpr u32 k_trigger_scripts[4] = {ST_ss_script_near1.addr, ST_ss_script_reached1.addr,
                                             ST_ss_script_near2.addr, ST_ss_script_reached2.addr};
inline void put_scripts(void) {
    for (const script_def &d : scripts()) put_script(d.addr, d.entries);
    for (u32 n = 1; n <= 4; n++) mem_w32(ss_at(ST_ss_trigger_scripts, n), k_trigger_scripts[n - 1]);
}

// One piece-table entry and a folded type's gouraud word (the disc's stage program holds the
// real ones; tests give their own).
inline void put_piece(u32 type, s16 ax, s16 az, s32 model) {
    const u32 e = ss_at(ST_ss_pieces, type);
    mem_w16(e + SS_PIECE_ANGLE_X, static_cast<u16>(ax));
    mem_w16(e + SS_PIECE_ANGLE_Z, static_cast<u16>(az));
    mem_w32(e + SS_PIECE_MODEL, static_cast<u32>(model));
}
inline void put_piece_gouraud(u32 folded, u16 g) {
    mem_w16(ss_at(ST_ss_piece_gouraud, folded), g);
}

// A colour-cycle table: stamp 0, then {block, step} entries.
inline void put_cycle(u32 table, const std::vector<std::pair<u32, u32>> &entries) {
    mem_w32(table, 0);
    mem_w32(table + 4, 0);
    for (size_t k = 0; k < entries.size(); k++) {
        mem_w32(table + 8 + 8 * static_cast<u32>(k), entries[k].first);
        mem_w32(table + 12 + 8 * static_cast<u32>(k), entries[k].second);
    }
}
// Word i of a test colour block: channels from the block's address so blends can be told apart.
inline u16 block_colour(u32 block, u32 i) {
    return static_cast<u16>(((block >> 4) + 3 * i) & 0x7FFF);
}
inline void put_cycles(void) {
    put_cycle(ST_ss_cc_wheel_met.addr, {{0x06056688u, 0x1000},
                                        {0x06056788u, 0x1000},
                                        {0x06056688u, 0xFFFE1000u},
                                        {0x06056788u, 0}});
    put_cycle(ST_ss_cc_wheel_short.addr, {{0x06056688u, 0x1000},
                                          {0x06056708u, 0x1000},
                                          {0x06056688u, 0xFFFE1000u},
                                          {0x06056708u, 0}});
    put_cycle(ST_ss_cc_glow.addr, {{0x06056808u, 0x1000},
                                   {0x06056988u, 0x1000},
                                   {0x06056808u, 0xFFFE1000u},
                                   {0x06056988u, 0}});
    put_cycle(ST_ss_cc_spinner.addr, {{0x06056B08u, 0x1000},
                                      {0x06056BF8u, 0x1000},
                                      {0x06056B08u, 0xFFFE1000u},
                                      {0x06056BF8u, 0}});
    for (u32 a = 0x06056688u; a < 0x06056BF8u + 384; a += 2)
        mem_w16(a, block_colour(a & ~0x7Fu, (a & 0x7Fu) / 2));
    mem_w32(SV_ss_cc_glow_phase.addr, 0);
    mem_w32(SV_ss_cc_wheel_phase.addr, 0);
    mem_w32(SV_ss_cc_spinner_phase.addr, 0);
}

// The bumpers' push table, the platform's box and the ring's animation.
inline void put_contact_tables(void) {
    mem_w32(ss_at(ST_ss_bumper_push, 0), 0x0604ED7Cu);
    mem_w32(ss_at(ST_ss_bumper_push, 1), 0x0604ED9Au);
    mem_w32(ss_at(ST_ss_bumper_push, 2), 0x0604EDBEu);
    const u32 b = ST_ss_platform_box.addr;
    mem_w32(b, 16400);
    const s16 pairs[6] = {-80, 80, -80, 80, 0, 60};
    for (u32 k = 0; k < 6; k++) mem_w16(b + 4 + 2 * k, static_cast<u16>(pairs[k]));
    for (u32 f = 0; f < 8; f++) {
        mem_w8(ST_ss_ring_anim.addr + 2 * f, static_cast<u8>(f));
        mem_w8(ST_ss_ring_anim.addr + 2 * f + 1, 2);
    }
    mem_w8(ST_ss_ring_anim.addr + 16, 0xFF);
}

// Sprite numbers of the test's ring, sparkle and shadow; a compact definition of n frames of
// one part each (the part's sprite number the frame's own: first + frame), each ended by a zero
// word, as the stage image packs them.
constexpr s16 SPR_RING = 1, SPR_SPARKLE = 9, SPR_SHADOW = 21;
inline void put_compact_sprite(u32 addr, u32 frames, s16 first, s16 half) {
    u32 p = addr + 2 * frames;
    for (u32 f = 0; f < frames; f++) {
        mem_w16(addr + 2 * f, static_cast<u16>(p - addr));
        mem_fill(p, 0, SS_PART_SIZE + 2);
        mem_w16(p, static_cast<u16>(first + static_cast<s16>(f)));
        mem_w16(p + 2, static_cast<u16>(-half));
        mem_w16(p + 4, static_cast<u16>(-half));
        mem_w16(p + 6, 0x0088);
        p += SS_PART_SIZE + 2;
    }
}
inline void put_object_sprites(void) {
    namespace mi = ss_model_image;
    mi::put_sprite_tables();
    for (s16 n = 1; n <= SPR_SHADOW; n++)
        mi::put_sprite_entry(n, 0x10000u + 0x200u * static_cast<u32>(n), 16, 16,
                             static_cast<u16>(0x0040 + n));
    put_compact_sprite(ST_ss_ring_sprite.addr, 8, SPR_RING, 8);
    put_compact_sprite(ST_ss_shadow_sprite.addr, 1, SPR_SHADOW, 8);
    put_compact_sprite(ST_ss_sparkle_sprite.addr, 12, SPR_SPARKLE, 8);
}

// Small cubes at the objects' model addresses (the spring's and spinner's two models where the
// test image's pointer words name them).
constexpr u32 MODELS_AT[11] = {0x060A0404u, 0x060A0BB4u, 0x060A1C54u, 0x060A1F30u,
                               0x060A22E4u, 0x060A2F5Cu, 0x060A3238u, 0x060A38F8u,
                               0x060A4090u, 0x060A4A80u, 0x060A5140u};
constexpr u32 SPRING_MODELS[2] = {0x060A0F5Cu, 0x060A10D0u};
constexpr u32 SPINNER_MODELS[2] = {0x060A52B0u, 0x060A5420u};
inline void put_object_models(void) {
    namespace mi = ss_model_image;
    const u16 colours[6] = {0x801F, 0x83E0, 0xFC00, 0x801F, 0x83E0, 0xFC00};
    const mi::model m = mi::cube(8, colours);
    for (u32 a : MODELS_AT) mi::put_model(a, m);
    for (u32 k = 0; k < 2; k++) {
        mi::put_model(SPRING_MODELS[k], m);
        mi::put_model(SPINNER_MODELS[k], m);
        mem_w32(ss_at(ST_ss_spring_models, k), SPRING_MODELS[k]);
        mem_w32(ss_at(ST_ss_spinner_models, k), SPINNER_MODELS[k]);
    }
}

// Every table above, and the quotas.
inline void install_play(void) {
    for (u32 k = 0; k < 21; k++) {
        mem_w32(ss_at(ST_ss_item_kinds, k) + SS_KIND_SETUP, k_kinds[k].setup);
        mem_w16(ss_at(ST_ss_item_kinds, k) + SS_KIND_GOURAUD, k_kinds[k].gouraud);
    }
    for (u32 s = 0; s < 7; s++) {
        mem_w16(ss_at(ST_ss_quotas, s), static_cast<u16>(k_quotas[s][0]));
        mem_w16(ss_at(ST_ss_quotas, s) + 2, static_cast<u16>(k_quotas[s][1]));
    }
    put_scripts();
    put_cycles();
    put_contact_tables();
    put_object_sprites();
    put_object_models();
}

// Item entries in the course file's list (the stage copies it at its start), then, unless
// `end` is false, the end entry whose key no place reaches.
struct item {
    u32 key;
    s8 kind;
    s16 x, y, z;
    u16 ax = 0, ay = 0, az = 0;
};
inline void put_items(const std::vector<item> &items, bool end = true) {
    u32 a = ST_ss_lwram_course.addr;
    for (const item &it : items) {
        mem_fill(a, 0, SS_ITEM_SIZE);
        mem_w32(a + SS_ITEM_KEY, it.key);
        mem_w8(a + SS_ITEM_KIND, static_cast<u8>(it.kind));
        mem_w16(a + SS_ITEM_X, static_cast<u16>(it.x));
        mem_w16(a + SS_ITEM_Y, static_cast<u16>(it.y));
        mem_w16(a + SS_ITEM_Z, static_cast<u16>(it.z));
        mem_w16(a + SS_ITEM_ANGLE_X, it.ax);
        mem_w16(a + SS_ITEM_ANGLE_Y, it.ay);
        mem_w16(a + SS_ITEM_ANGLE_Z, it.az);
        a += SS_ITEM_SIZE;
    }
    if (end) {
        mem_fill(a, 0, SS_ITEM_SIZE);
        mem_w32(a + SS_ITEM_KEY, 0xFFFFFFFFu);
    }
}

// A stand-in player and follow camera for the course's objects: data records outside the pool
// (nothing runs them), the player's figure and motion records where the stage keeps them.
constexpr u32 RIG_PLAYER = 0x06090010u;
constexpr u32 RIG_CAMERA = 0x06090110u;
inline void put_rig(void) {
    mem_fill(RIG_PLAYER - 16, 0, 0x200);
    mem_w32(RIG_PLAYER + 8, ST_ss_player_figure.addr);
    mem_w32(RIG_PLAYER + 12, ST_ss_player_motion.addr);
    mem_w32(SV_ss_player_data.addr, RIG_PLAYER);
    mem_w32(SV_ss_camera_data.addr, RIG_CAMERA);
}
// The player's place and world position.
inline void rig_place(u32 node, s32 dist) {
    put_place(RIG_PLAYER, node, dist);
}
inline void rig_at(s32 x, s32 y, s32 z) {
    put_position(RIG_PLAYER, x, y, z);
}

} // namespace ss_course_image
