// The special stage's course geometry: places on the course to world points, the node queries,
// course distances and player tests, the tube floor, the ceiling clamp and the snap search.
#include "special/ss_course.h"
#include "special/ss_math.h"
#include "special/ss_obj.h"
#include "special/ss_runner.h"
#include "special/ss_stage.h"
#include "special/ss_store.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/wrap.h"

namespace {

// The player's figure record (its address at player data +8): byte +1 bit 0 while it stands.
constexpr u32 SS_PLAYER_FIGURE = 8;
constexpr u32 SS_FIGURE_STATE_FLAGS = 1;
constexpr u8 SS_FIGURE_ON_FLOOR = 0x01;

// Nodes a single walk may cross, and forward steps a single snap search may take: the node area
// holds 256 nodes, so a longer walk has met a course without an end.
constexpr u32 SS_WALK_LIMIT = SS_NODE_COUNT;
constexpr u32 SS_SNAP_FORWARD_LIMIT = 256;

// A node start lies near an object while the running sum of its squared whole-unit
// differences stays within this (about 981.3 units).
constexpr u32 SS_SNAP_NEAR = 963015;
// An object further across the course than this (110.9333 units) is not on it.
constexpr s64 SS_SNAP_ACROSS = 0x6EEEEE;
constexpr s32 SS_SNAP_FIRST_STEP = 0x1000000; // 256 units
constexpr int SS_SNAP_PASSES = 24;
// Course points the snap search keeps: the place it steps back onto is at most the third last.
constexpr u32 SS_SNAP_SEEN = 4;
// The course point's height above the floor line where an unused placement puts an object.
constexpr s32 SS_PLACE_DROP = 0x2A0000;
// The spiral climbs or falls 0x3260 (0.19678 units) per unit of distance.
constexpr u32 SS_SPIRAL_RISE = 0x3260;
// The profile's last entry pair: tilt a quarter turn, depth 0.
constexpr u32 SS_PROFILE_LAST = 32;

inline s32 fold_type(s32 t) {
    return t > SS_NODE_TYPE_FOLD ? t - SS_NODE_TYPE_FOLD : t;
}
// A folded type with an entry in the shape table.
inline bool names_shape(s32 folded) {
    return folded >= 1 && folded < static_cast<s32>(SS_SHAPE_COUNT);
}
inline s32 shape_length(s32 folded) {
    return mem_rs32(ss_course_shape(folded) + SS_SHAPE_LENGTH);
}
inline u32 shape_flags(s32 folded) {
    return mem_r16(ss_course_shape(folded) + SS_SHAPE_FLAGS);
}

// The type byte of node n, where n may count past the node area (ss_NodeWalk's 16-bit index).
inline s32 node_type_at(u32 n) {
    return mem_rs8(ST_ss_course_nodes.addr + SS_NODE_SIZE * (n & 0xFFFFu) + SS_NODE_TYPE);
}

inline u32 player_data(void) {
    return ss_rd(SV_ss_player_data);
}

// Unlike the console, which read on into the next shapes' words, a type the shape table does
// not cover ends the course where the walk meets it.
void warn_bad_type(u32 node, s32 type) {
    v3d_warn_once("ss-course-type",
                  "special stage: course node %u has type %d, which names no shape", node, type);
}
// Unlike the console, which walked on for ever, a walk past the whole node area (a course file
// without its end, or one whose nodes all have length 0) leaves the place off the course.
void warn_long_walk(u32 node) {
    v3d_warn_once("ss-course-walk",
                  "special stage: the course walk from node %u crossed %u nodes without ending; "
                  "the place is off the course",
                  node, SS_WALK_LIMIT);
}

// The node start's nearness to the object: 1 with the squared whole-unit distance in *sum while
// no partial sum passes the limit, else 0.
u32 start_near(u32 data, u32 n, u32 *sum) {
    const u32 node = ss_course_node(n);
    u32 s = 0;
    for (u32 k = 0; k < 3; k++) {
        s32 d =
            wrap_sub(mem_rs32(data + SS_OD_X + 4 * k), mem_rs32(node + SS_NODE_X + 4 * k)) >> 16;
        s += static_cast<u32>(d * d);
        if (s > SS_SNAP_NEAR) return 0;
    }
    *sum = s;
    return 1;
}

} // namespace

void ss_curve_sample(u32 table, s32 d, ss_curve_pt *out) {
    const u32 i = static_cast<u32>(d) >> 20;
    const u32 f = (static_cast<u32>(d) >> 12) & 0xFFu;
    const u32 e = table + SS_CURVE_SIZE * i;
    const u32 a0 = mem_r32(e + SS_CURVE_A), a1 = mem_r32(e + SS_CURVE_SIZE + SS_CURVE_A);
    const u32 b0 = mem_r32(e + SS_CURVE_B), b1 = mem_r32(e + SS_CURVE_SIZE + SS_CURVE_B);
    // The step to the next entry in 256ths, as an unsigned 16-bit multiplier: the tables never
    // decrease.
    out->i = i;
    out->f = f;
    out->entry = e;
    out->a = static_cast<s32>(a0 + f * (((a1 - a0) >> 8) & 0xFFFFu));
    out->b = static_cast<s32>(b0 + f * (((b1 - b0) >> 8) & 0xFFFFu));
}

void ss_curve_place_xz(u32 node, s32 across, s32 forward, s32 *x, s32 *z) {
    s32 sn, cs;
    ss_Math_SinCos(mem_r16(node + SS_NODE_HEADING), &sn, &cs);
    *x = wrap_add(mem_rs32(node + SS_NODE_X), ss_fx_dot2(sn, forward, across, cs));
    *z = wrap_add(mem_rs32(node + SS_NODE_Z), ss_fx_dot2(forward, cs, -sn, across));
}

namespace {

// A course point: what ss_CoursePosition leaves in ss_work.
struct course_pt {
    s32 x, y, z;
    s16 heading, pitch;
};

void put_point(const course_pt &p) {
    ss_wr(SV_ss_course_x, p.x);
    ss_wr(SV_ss_course_y, p.y);
    ss_wr(SV_ss_course_z, p.z);
    ss_wr(SV_ss_course_heading, p.heading);
    ss_wr(SV_ss_course_pitch, p.pitch);
}
// A course point the snap search has computed: its node and sixteenth, the point, and what the
// search made of it (the heading's sine and cosine, the object's offset, whether it lies ahead).
struct snap_seen {
    u32 node;
    s32 key;
    course_pt pt;
    s32 sn, cs, dx, dz;
    bool ahead;
};

course_pt stored_point(void) {
    return {ss_rd(SV_ss_course_x), ss_rd(SV_ss_course_y), ss_rd(SV_ss_course_z),
            ss_rd(SV_ss_course_heading), ss_rd(SV_ss_course_pitch)};
}

// The angle of a sampled curve, interpolated between entry and the next.
s32 curve_angle(const ss_curve_pt &p) {
    const s32 g0 = mem_rs16(p.entry + SS_CURVE_ANGLE);
    const s32 g1 = mem_rs16(p.entry + SS_CURVE_SIZE + SS_CURVE_ANGLE);
    return g0 + ((static_cast<s16>(g1 - g0) * static_cast<s32>(p.f)) >> 8);
}

// The straight: the pitch and the heading from the table in 1/4096 steps, the distance in
// 1/16 units, all products of 16-bit operands (lengths up to 2048 units).
void place_straight(u32 node, s32 d, s32 pitch, course_pt *out) {
    s32 sn, cs, s2, c2;
    ss_Math_SinCosTable(static_cast<u32>(pitch), &sn, &cs, nullptr);
    ss_Math_SinCosTable(mem_r16(node + SS_NODE_HEADING), &s2, &c2, nullptr);
    const s32 d4 = static_cast<s16>(d >> 12);
    const s32 v = static_cast<s16>(sn >> 2) * d4;
    const s32 h = static_cast<s16>(cs >> 2) * d4;
    const s32 h4 = static_cast<s16>(h >> 12);
    out->x = wrap_add(mem_rs32(node + SS_NODE_X), static_cast<s16>(s2 >> 2) * h4);
    out->y = wrap_sub(mem_rs32(node + SS_NODE_Y), v);
    out->z = wrap_add(mem_rs32(node + SS_NODE_Z), static_cast<s16>(c2 >> 2) * h4);
    out->heading = mem_rs16(node + SS_NODE_HEADING);
    out->pitch = static_cast<s16>(pitch);
}

// A level curve (turn) or the spiral: a forward, b across; the spiral also rises or falls.
void place_turn(u32 node, s32 d, u32 table, u32 flags, s32 pitch, bool spiral, course_pt *out) {
    ss_curve_pt p;
    ss_curve_sample(table, d, &p);
    const bool mirror = (flags & SS_SHAPE_MIRROR) != 0;
    ss_curve_place_xz(node, mirror ? -p.b : p.b, p.a, &out->x, &out->z);
    s32 y = mem_rs32(node + SS_NODE_Y);
    if (spiral) {
        u32 r = ((p.i * SS_SPIRAL_RISE) << 4) + ((p.f * SS_SPIRAL_RISE) >> 4);
        if (flags & SS_SHAPE_CLIMB) r = 0u - r;
        y = wrap_add(y, static_cast<s32>(r));
    }
    out->y = y;
    const s32 g = curve_angle(p);
    out->heading = static_cast<s16>(mem_rs16(node + SS_NODE_HEADING) + (mirror ? -g : g));
    out->pitch = static_cast<s16>(pitch);
}

// A vertical curve along the heading: a horizontal, b the height gained or lost.
void place_bend(u32 node, s32 d, u32 table, u32 flags, course_pt *out) {
    ss_curve_pt p;
    ss_curve_sample(table, d, &p);
    s32 sn, cs;
    ss_Math_SinCos(mem_r16(node + SS_NODE_HEADING), &sn, &cs);
    out->x = wrap_add(mem_rs32(node + SS_NODE_X), ss_fx_mul(sn, p.a));
    out->z = wrap_add(mem_rs32(node + SS_NODE_Z), ss_fx_mul(cs, p.a));
    const s32 y = mem_rs32(node + SS_NODE_Y);
    const s32 g = curve_angle(p);
    if (flags & SS_SHAPE_MIRROR) {
        out->y = wrap_sub(y, p.b);
        out->pitch = static_cast<s16>(g);
    } else {
        out->y = wrap_add(y, p.b);
        out->pitch = static_cast<s16>(-g);
    }
    out->heading = mem_rs16(node + SS_NODE_HEADING);
}

// The routine address that names the shape kind of folded type t (type 55's slot is the shape
// table's first long: no kind).
u32 shape_kind(s32 t) {
    return mem_r32(ss_at(ST_ss_shape_routines, static_cast<u32>(t)));
}
bool is_shape_kind(u32 kind) {
    return kind == SS_SHAPE_STRAIGHT || kind == SS_SHAPE_TURN || kind == SS_SHAPE_SPIRAL ||
           kind == SS_SHAPE_BEND;
}

// The course point at distance d (in range) of node n, whose folded type t has shape kind
// `kind`: 1 with the point in *out, or 0 for a kind of none (*out untouched). The point depends
// on d only in sixteenths of a unit (d >> 12), which the snap search relies on. (Inlined in both
// callers, as the walk below: they are ss_CoursePosition's whole cost.)
inline __attribute__((always_inline)) u32 place_point(u32 n, s32 d, s32 t, u32 kind,
                                                      course_pt *out) {
    const u32 node = ss_course_node(n);
    const u32 shape = ss_course_shape(t);
    const u32 flags = mem_r16(shape + SS_SHAPE_FLAGS);
    const s32 angle = mem_rs16(shape + SS_SHAPE_ANGLE);
    switch (kind) {
    case SS_SHAPE_STRAIGHT: place_straight(node, d, angle, out); return 1;
    case SS_SHAPE_TURN:
        place_turn(node, d, mem_r32(ss_at(ST_ss_curve_tables, ss_shape_curve_index(flags))), flags,
                   angle, false, out);
        return 1;
    case SS_SHAPE_SPIRAL:
        place_turn(node, d, ST_ss_curve_spiral.addr, flags, angle, true, out);
        return 1;
    case SS_SHAPE_BEND:
        place_bend(
            node, d,
            mem_r32(ss_at(ST_ss_curve_tables, SS_CURVE_BEND_BASE + ss_shape_curve_index(flags))),
            flags, out);
        return 1;
    default:
        if (ss_trace)
            v3d_log("special stage: CoursePosition: node type %d has no shape routine (0x%08X)", t,
                    kind);
        return 0;
    }
}

// ss_CoursePosition's walk on host values: brings (*n, *d) into range across node ends. 1 with
// the folded type in *type when on the course; 0 at either end, (*n, *d) then as the walk left
// them. *moved tells whether it took a step.
inline __attribute__((always_inline)) u32 course_walk(u32 *n_io, s32 *d_io, s32 *type,
                                                      bool *moved) {
    u32 n = *n_io;
    s32 d = *d_io;
    const u32 first = n;
    u32 on = 0;
    *moved = false;
    for (u32 steps = 0;; steps++) {
        const s32 raw = ss_NodeType(n);
        if (raw == 0) break;
        const s32 t = fold_type(raw);
        if (!names_shape(t)) {
            warn_bad_type(n, raw);
            break;
        }
        s32 len = shape_length(t);
        if (d >= 0 && d <= len) {
            *type = t;
            on = 1;
            break;
        }
        if (steps == SS_WALK_LIMIT) {
            warn_long_walk(first);
            break;
        }
        if (d < 0) {
            if (n == 0) break;
            const s32 praw = ss_NodeType(n - 1);
            if (praw <= 0) break;
            const s32 p = fold_type(praw);
            if (!names_shape(p)) {
                warn_bad_type(n - 1, praw);
                break;
            }
            d = wrap_add(d, shape_length(p));
            n--;
        } else {
            d = wrap_sub(d, len);
            n = (n + 1) & 0xFFu;
        }
        *moved = true;
    }
    *n_io = n;
    *d_io = d;
    return on;
}

void put_place(u32 data, u32 n, s32 d) {
    ss_w8(data + SS_OD_NODE, static_cast<u8>(n));
    ss_w32(data + SS_OD_DIST, static_cast<u32>(d));
}

} // namespace

u32 ss_CoursePosition(u32 data) {
    u32 n = mem_r8(data + SS_OD_NODE);
    s32 d = mem_rs32(data + SS_OD_DIST);
    s32 t = 0;
    bool moved;
    const u32 on = course_walk(&n, &d, &t, &moved);
    if (moved) put_place(data, n, d);
    if (!on) return 0;
    course_pt p;
    if (place_point(n, d, t, shape_kind(t), &p)) put_point(p);
    return 1;
}

s32 ss_NodeWalk(s32 *node, s32 *distance) {
    // The node index counts on past 255 here, as a 16-bit value.
    u32 n = static_cast<u32>(*node) & 0xFFu;
    const u32 first = n;
    s32 d = *distance;
    for (u32 steps = 0;; steps++) {
        const s32 raw = node_type_at(n);
        if (raw == 0) break;
        const s32 t = fold_type(raw);
        if (!names_shape(t)) {
            warn_bad_type(n, raw);
            break;
        }
        const s32 len = shape_length(t);
        if (d >= 0 && d <= len) {
            *node = static_cast<s32>(n);
            *distance = d;
            return len;
        }
        if (steps == SS_WALK_LIMIT) {
            warn_long_walk(first);
            break;
        }
        if (d < 0) {
            if (n == 0) break;
            const s32 praw = node_type_at(n - 1);
            if (praw <= 0) break;
            const s32 p = fold_type(praw);
            if (!names_shape(p)) {
                warn_bad_type(n - 1, praw);
                break;
            }
            d = wrap_add(d, shape_length(p));
            n = (n - 1) & 0xFFFFu;
        } else {
            d = wrap_sub(d, len);
            n = (n + 1) & 0xFFFFu;
        }
    }
    *node = -1;
    *distance = -1;
    return -1;
}

s32 ss_NodeType(u32 n) {
    return node_type_at(n & 0xFFu);
}

u32 ss_FindNode39(void) {
    for (u32 n = 0; n < SS_NODE_COUNT; n++) {
        const s32 raw = ss_NodeType(n);
        if (raw == 0) break;
        if (fold_type(raw) == 39) return n;
    }
    // Unlike the console, whose search had no end, a course without a type-39 node answers 0xFF.
    v3d_warn_once("ss-course-node39", "special stage: the course has no node of type 39");
    return 0xFFu;
}

s32 ss_CorkscrewRoll(void) {
    const u32 pl = player_data();
    const s32 t = fold_type(ss_NodeType(mem_r8(pl + SS_OD_NODE))) - 24;
    if (t < 0 || t > 3) return 0;
    const u32 d = static_cast<u16>(mem_r32(pl + SS_OD_DIST) >> 12);
    return static_cast<s32>((d * 614) >> 8) + t * 16384;
}

u32 ss_NodeAngle(void) {
    const u32 pl = player_data();
    const u32 shape = ss_course_shape(fold_type(ss_NodeType(mem_r8(pl + SS_OD_NODE))));
    const s32 units = mem_rs32(pl + SS_OD_DIST) >> 16;
    const s32 rate = mem_rs16(shape + SS_SHAPE_BANK_RATE);
    return static_cast<u32>(mem_rs16(shape + SS_SHAPE_BANK_START) + ((units * rate) >> 8)) &
           0xFFFFu;
}

u32 ss_NodeFlags(void) {
    const u32 pl = player_data();
    return ss_shape_node_flags(shape_flags(fold_type(ss_NodeType(mem_r8(pl + SS_OD_NODE)))));
}

s32 ss_CourseDistance(u32 node_a, u32 dist_a, u32 node_b, u32 dist_b) {
    const u32 a = node_a & 0xFFu, b = node_b & 0xFFu;
    u32 sum = 0;
    if (a < b)
        for (u32 i = a; i < b; i++)
            sum += static_cast<u32>(shape_length(fold_type(ss_NodeType(i))) >> 8);
    else
        for (u32 i = b; i < a; i++)
            sum -= static_cast<u32>(shape_length(fold_type(ss_NodeType(i))) >> 8);
    return static_cast<s32>((dist_b >> 8) - (dist_a >> 8) + sum);
}

s32 ss_PlayerDistance(u32 data) {
    const u32 pl = player_data();
    return ss_CourseDistance(mem_r8(data + SS_OD_NODE), mem_r32(data + SS_OD_DIST),
                             mem_r8(pl + SS_OD_NODE), mem_r32(pl + SS_OD_DIST));
}

u32 ss_PlayerNear(u32 data, s32 limit) {
    return ss_Obj_WithinRange(player_data(), data, limit);
}

u32 ss_PlayerInBox(u32 data, u32 box) {
    const u32 pl = player_data();
    if (!ss_Obj_WithinRange(pl, data, mem_rs32(box + SS_BOX_REACH))) return 0;
    const s64 dx = wrap_sub(mem_rs32(pl + SS_OD_X), mem_rs32(data + SS_OD_X));
    const s64 dz = wrap_sub(mem_rs32(pl + SS_OD_Z), mem_rs32(data + SS_OD_Z));
    s32 sn, cs;
    ss_Math_SinCos(mem_r16(data + SS_OD_ANGLE_Y), &sn, &cs);
    const s64 u = (sn * dx + cs * dz) >> 32;
    const s64 v = (cs * dx - sn * dz) >> 32;
    if (u < mem_rs16(box + SS_BOX_FORWARD_MIN) || u > mem_rs16(box + SS_BOX_FORWARD_MAX)) return 0;
    if (v < mem_rs16(box + SS_BOX_ACROSS_MIN) || v > mem_rs16(box + SS_BOX_ACROSS_MAX)) return 0;
    const s32 lo = mem_rs16(box + SS_BOX_HEIGHT_MIN), hi = mem_rs16(box + SS_BOX_HEIGHT_MAX);
    const s32 h = wrap_sub(mem_rs32(pl + SS_OD_Y), mem_rs32(data + SS_OD_Y)) >> 16;
    if (lo <= h - 42 && h - 42 <= hi) return 2;
    const s32 h16 = static_cast<s16>(h);
    return lo <= h16 && h16 <= hi ? 1u : 0u;
}

void ss_FadeTrigger(u32 data) {
    const u32 b = mem_r8(player_data() + SS_OD_NODE);
    const s32 t = fold_type(ss_NodeType(b));
    if (ss_shape_node_flags(shape_flags(t)) == 0) return;
    // Each node starts its fade once, in course order: both ticks of a frame run this.
    if (mem_r8(data) >= b) return;
    ss_w8(data, static_cast<u8>(b));
    const s32 e = fold_type(ss_NodeType((b + 3) & 0xFFu));
    if (t == 28) {
        if (ss_shape_node_flags(shape_flags(fold_type(ss_NodeType((b + 5) & 0xFFu)))) != 0)
            Ss_FadeStart(-255, -255, -255, 4);
    } else if (t == 29) {
        Ss_FadeStart(0, 0, 0, 7);
    } else if (e == 29) {
        Ss_FadeStart(96, 96, 96, 4);
    }
}

void ss_FloorHeight(u32 data) {
    const s32 dx = wrap_sub(mem_rs32(data + SS_OD_X), ss_rd(SV_ss_course_x));
    const s32 dz = wrap_sub(ss_rd(SV_ss_course_z), mem_rs32(data + SS_OD_Z));
    s32 sn, cs;
    ss_Math_SinCosTable(static_cast<u16>(ss_rd(SV_ss_course_heading)), &sn, &cs, nullptr);
    // A quarter of the across offset, so that its whole part is the profile entry (4 units each).
    const s32 q = ss_fx_dot2(cs, dx, sn, dz);
    const u32 m = q < 0 ? 0u - static_cast<u32>(q) : static_cast<u32>(q);
    u32 i = m >> 16;
    const u32 w = (m >> 8) & 0xFFu;
    // Unlike the console, which read on into the secant table past 132 units across, the last
    // profile entries (tilt a quarter turn, depth 0) stand for every larger offset.
    if (i > SS_PROFILE_LAST) i = SS_PROFILE_LAST;
    const u32 e = ss_at(ST_ss_tube_profile, i);
    const s32 t0 = mem_rs16(e + SS_PROFILE_TILT);
    const s32 t1 = mem_rs16(e + SS_PROFILE_SIZE + SS_PROFILE_TILT);
    s32 g = t0 + static_cast<s32>((static_cast<u16>(t1 - t0) * w) >> 8);
    if (q > 0) g = -g;
    ss_wr(SV_ss_floor_roll, static_cast<s16>(g));

    const s32 f0 = mem_rs32(e + SS_PROFILE_DEPTH);
    const s32 f1 = mem_rs32(e + SS_PROFILE_SIZE + SS_PROFILE_DEPTH);
    const s32 step = static_cast<s32>((s64{wrap_sub(f1, f0)} * w) >> 16);
    const s32 depth = wrap_add(f0, static_cast<s32>(static_cast<u32>(step) << 8));

    const s32 pitch = ss_rd(SV_ss_course_pitch);
    const u32 p = static_cast<u16>(pitch < 0 ? -pitch : pitch);
    const s32 sec = mem_rs32(ss_at(ST_ss_secant_table, p >> 10));
    const s32 k = ss_fx_mul(sec, depth);
    const s32 y = ss_rd(SV_ss_course_y);
    ss_wr(SV_ss_ceiling_y, wrap_sub(y, k));
    ss_wr(SV_ss_floor_y, wrap_add(y, k));
}

u32 ss_CourseFloor(u32 data) {
    const u32 r = ss_CoursePosition(data);
    if (r) ss_FloorHeight(data);
    return r;
}

void ss_FloorClamp(u32) {
    const u32 pl = player_data();
    if (mem_r8(mem_r32(pl + SS_PLAYER_FIGURE) + SS_FIGURE_STATE_FLAGS) & SS_FIGURE_ON_FLOOR) return;
    if (ss_shape_node_flags(shape_flags(fold_type(ss_NodeType(mem_r8(pl + SS_OD_NODE))))) == 0)
        return;
    if (!ss_CoursePosition(pl)) return;
    ss_FloorHeight(pl);
    // Where the tube has a ceiling the airborne player cannot rise above it.
    const s32 top = ss_rd(SV_ss_ceiling_y);
    if (top > mem_rs32(pl + SS_OD_Y)) ss_w32(pl + SS_OD_Y, static_cast<u32>(top));
}

u32 ss_SnapToCourse(u32 data) {
    const u32 u = mem_r8(player_data() + SS_OD_NODE);
    if (ss_NodeType(u) <= 0) return 0;
    u32 h = 0x7FFFFFFF, h1 = 0;
    const bool near_u = start_near(data, u, &h) != 0;
    if (!near_u) h = 0x7FFFFFFF;
    const u32 v = (u + 1) & 0xFFu;
    const s32 next = ss_NodeType(v);
    if (!near_u && next <= 0) return 0;
    u32 n;
    s32 d;
    if (next > 0 && start_near(data, v, &h1) && h >= h1) {
        n = u;
        d = shape_length(fold_type(ss_NodeType(u))) >> 1;
    } else if (near_u) {
        if (u == 0) {
            n = 0;
            d = 0;
        } else {
            n = u - 1;
            d = shape_length(fold_type(ss_NodeType(n))) >> 1;
        }
    } else {
        return 0;
    }
    put_place(data, n, d);

    // Halve the step until the course point lies abeam of the object; while the object lies
    // ahead, step on without halving. The search comes back to places it has seen (after a step
    // forward it steps back onto the place it came from, and below a sixteenth of a unit the
    // steps stay within the course points of one or two sixteenths): a few of the last course
    // points, each by its node and sixteenth, stand in for placing the object there again. The
    // places, the course point and the place stored at every exit are those of placing the
    // object at each step.
    const s32 ox = mem_rs32(data + SS_OD_X), oz = mem_rs32(data + SS_OD_Z);
    snap_seen seen[SS_SNAP_SEEN];
    u32 seen_count = 0, seen_next = 0;
    // The course point in ss_work as placing at every step would leave it; a node of no shape
    // kind leaves it unchanged.
    course_pt cur = stored_point();
    bool placed = false;
    // The last node the walk ended on, its length and shape kind: a place still in range there
    // needs no walk.
    u32 kind_node = 0x100, kind = 0;
    s32 kind_len = -1;
    s32 step = SS_SNAP_FIRST_STEP;
    int passes = SS_SNAP_PASSES;
    u32 forward = 0;
    s32 sn = 0, cs = 0, dx = 0, dz = 0;
    auto leave = [&](u32 result) {
        put_place(data, n, d);
        if (placed) put_point(cur);
        return result;
    };
    s32 t = 0;
    for (;;) {
        if (n != kind_node || d < 0 || d > kind_len) {
            bool moved;
            if (!course_walk(&n, &d, &t, &moved)) return leave(0);
            if (n != kind_node) {
                kind_node = n;
                kind = shape_kind(t);
                kind_len = shape_length(t);
            }
        }
        bool ahead;
        if (!is_shape_kind(kind)) {
            place_point(n, d, t, kind, &cur);
            ss_Math_SinCos(static_cast<u16>(cur.heading), &sn, &cs);
            dx = wrap_sub(ox, cur.x);
            dz = wrap_sub(oz, cur.z);
            ahead = ss_fx_dot2(sn, dx, cs, dz) > 0;
        } else {
            const s32 key = d >> 12;
            u32 k = 0;
            while (k < seen_count && (seen[k].node != n || seen[k].key != key)) k++;
            if (k == seen_count) {
                k = seen_next;
                seen_next = (seen_next + 1) % SS_SNAP_SEEN;
                if (seen_count < SS_SNAP_SEEN) seen_count++;
                snap_seen &e = seen[k];
                e.node = n;
                e.key = key;
                place_point(n, d, t, kind, &e.pt);
                ss_Math_SinCos(static_cast<u16>(e.pt.heading), &e.sn, &e.cs);
                e.dx = wrap_sub(ox, e.pt.x);
                e.dz = wrap_sub(oz, e.pt.z);
                e.ahead = ss_fx_dot2(e.sn, e.dx, e.cs, e.dz) > 0;
                placed = true;
            }
            const snap_seen &e = seen[k];
            cur = e.pt;
            sn = e.sn;
            cs = e.cs;
            dx = e.dx;
            dz = e.dz;
            ahead = e.ahead;
        }
        if (ahead) {
            // Unlike the console, whose forward steps had no end on a course that never ends,
            // the search gives up after 256 of them.
            if (++forward > SS_SNAP_FORWARD_LIMIT) {
                v3d_warn_once("ss-course-snap",
                              "special stage: the course search stepped forward %u times; the "
                              "object is off the course",
                              SS_SNAP_FORWARD_LIMIT);
                return leave(0);
            }
            d = wrap_add(d, step);
            continue;
        }
        if (--passes == 0) break;
        d = wrap_sub(d, step);
        step >>= 1;
    }
    // The place ends in range, so placing the object there once more gives the same point.
    const s64 across = ss_fx_dot2(cs, dx, -sn, dz);
    if (across > SS_SNAP_ACROSS || across < -SS_SNAP_ACROSS) return leave(0);
    leave(1);
    if (!is_shape_kind(kind)) place_point(n, d, t, kind, &cur); // only its trace line
    ss_FloorHeight(data);
    return 1;
}

void ss_PlaceOnCourse_Unused(u32 data) {
    if (!ss_CoursePosition(data)) return;
    ss_w16(data + SS_OD_ANGLE_Y, static_cast<u16>(ss_rd(SV_ss_course_heading)));
    ss_w32(data + SS_OD_X, static_cast<u32>(ss_rd(SV_ss_course_x)));
    ss_w32(data + SS_OD_Y, static_cast<u32>(wrap_add(ss_rd(SV_ss_course_y), SS_PLACE_DROP)));
    ss_w32(data + SS_OD_Z, static_cast<u32>(ss_rd(SV_ss_course_z)));
}
