// A test-side writer of the stage's drawable data: models (plain or behind a bounding record)
// with their polygons, attributes and normals; small models (a cube, a textured quad, a model
// with a sprite polygon, a two-sided polygon); sprite-table entries and sprite definitions of
// every part type with their corner streams; the vertex-writer tables and the rotated parts'
// corner table; the shade-table source; and the current matrix. Plain functions over the image
// accessors (no test framework), for tests, fuzz targets and benchmarks alike.
#pragma once

#include "host/mem.h"
#include "special/ss_math.h"
#include "special/ss_model.h"
#include "special/ss_vars.h"

#include <cmath>
#include <vector>

namespace ss_model_image {

constexpr double UNIT = 65536.0;
// Where the writers put things by default: free stage data between the tables the drawing reads.
constexpr u32 MODEL_AREA = 0x06070000u;
constexpr u32 SPRITE_AREA = 0x06078000u;
constexpr u32 OBJ_DATA = 0x060D0010u; // the first pool record's data

struct vec3 {
    s32 x, y, z;
};

struct poly {
    s16 a, b, c, d; // vertex numbers times 8 (negative forms as the model data has them)
};
inline poly quad(int a, int b, int c, int d) {
    return {static_cast<s16>(8 * a), static_cast<s16>(8 * b), static_cast<s16>(8 * c),
            static_cast<s16>(8 * d)};
}

struct attr {
    s8 flags = 0;
    u8 dmode = 0;
    s16 tex = 0;
    u16 pmod = 0x00C0;
    u16 colour = 0x801F;
    u16 gouraud = 0;
    u16 ctrl = 4; // polygon
    u32 back = 0x00C083E0u;
};

struct model {
    std::vector<vec3> verts;
    std::vector<poly> polys;
    std::vector<attr> attrs;
    std::vector<vec3> normals; // one per vertex, or empty
    bool bounded = false;      // the vertex address names a bounding record
    s32 radius = 0;            // its radius (16.16)
};

inline void put_vec(u32 a, const vec3 &v) {
    mem_w32(a, static_cast<u32>(v.x));
    mem_w32(a + 4, static_cast<u32>(v.y));
    mem_w32(a + 8, static_cast<u32>(v.z));
}

inline void put_attr(u32 a, const attr &t) {
    mem_w8(a + SS_ATTR_FLAGS, static_cast<u8>(t.flags));
    mem_w8(a + SS_ATTR_DMODE, t.dmode);
    mem_w16(a + SS_ATTR_TEX, static_cast<u16>(t.tex));
    mem_w16(a + SS_ATTR_PMOD, t.pmod);
    mem_w16(a + SS_ATTR_COLOUR, t.colour);
    mem_w16(a + SS_ATTR_GOURAUD, t.gouraud);
    mem_w16(a + SS_ATTR_CTRL, t.ctrl);
    mem_w32(a + SS_ATTR_BACK, t.back);
}

// Writes the model record at addr with its arrays behind it; returns the first address after.
inline u32 put_model(u32 addr, const model &m, u32 *end = nullptr) {
    u32 p = addr + SS_MODEL_SIZE;
    u32 verts = p;
    if (m.bounded) {
        mem_w32(p, static_cast<u32>(m.radius));
        mem_w32(p + 4, 0);
        mem_w32(p + 8, 0);
        p += SS_BOUND_SIZE;
    }
    for (const vec3 &v : m.verts) put_vec(p, v), p += SS_VERTEX_SIZE;
    u32 polys = p;
    for (const poly &q : m.polys) {
        mem_w16(p, static_cast<u16>(q.a));
        mem_w16(p + 2, static_cast<u16>(q.b));
        mem_w16(p + 4, static_cast<u16>(q.c));
        mem_w16(p + 6, static_cast<u16>(q.d));
        p += SS_POLY_SIZE;
    }
    u32 attrs = p;
    for (const attr &t : m.attrs) put_attr(p, t), p += SS_ATTR_SIZE;
    u32 normals = p;
    for (const vec3 &v : m.normals) put_vec(p, v), p += SS_VERTEX_SIZE;
    mem_w32(addr + SS_MODEL_VERTS, verts);
    mem_w32(addr + SS_MODEL_NVERTS, static_cast<u32>(m.verts.size()));
    mem_w32(addr + SS_MODEL_POLYS, polys);
    mem_w32(addr + SS_MODEL_NPOLYS, static_cast<u32>(m.polys.size()));
    mem_w32(addr + SS_MODEL_ATTRS, attrs);
    mem_w32(addr + SS_MODEL_NORMALS, normals);
    if (end) *end = p;
    return addr;
}

// A cube of half-size s (whole units) about the origin; face k (x-, x+, y-, y+, z-, z+) has
// colour colours[k], and every face is wound so that it shows from outside (negative screen
// winding with the normal facing). Normals point outward from each corner.
inline model cube(double s, const u16 colours[6]) {
    model m;
    for (int i = 0; i < 8; i++) {
        vec3 v = {static_cast<s32>((i & 1 ? s : -s) * UNIT),
                  static_cast<s32>((i & 2 ? s : -s) * UNIT),
                  static_cast<s32>((i & 4 ? s : -s) * UNIT)};
        m.verts.push_back(v);
        const s32 k = static_cast<s32>(UNIT / std::sqrt(3.0));
        m.normals.push_back({v.x < 0 ? -k : k, v.y < 0 ? -k : k, v.z < 0 ? -k : k});
    }
    // Corners (u, v) = (-,-), (-,+), (+,+), (+,-) with u x v = -normal.
    const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (int f = 0; f < 6; f++) {
        m.polys.push_back(quad(faces[f][0], faces[f][1], faces[f][2], faces[f][3]));
        attr t;
        t.colour = colours[f];
        m.attrs.push_back(t);
    }
    return m;
}

// A quad in the plane z = 0 from (-s, -s) to (s, s), facing -z, textured with sprite number tex
// (distorted sprite, RGB colours).
inline model textured_quad(double s, s16 tex) {
    model m;
    const s32 k = static_cast<s32>(s * UNIT);
    m.verts = {{-k, -k, 0}, {-k, k, 0}, {k, k, 0}, {k, -k, 0}};
    m.polys = {quad(0, 1, 2, 3)};
    attr t;
    t.tex = tex;
    t.pmod = 0x00E8; // RGB, transparent dots and end codes off
    t.ctrl = 2;      // distorted sprite
    m.attrs = {t};
    return m;
}

// One sprite polygon (A negative, flags negative) placed at vertex 0.
inline model sprite_polygon(s16 tex) {
    model m;
    m.verts = {{0, 0, 0}};
    m.polys = {{-8, 0, 0, 0}};
    attr t;
    t.flags = -1;
    t.tex = tex;
    t.pmod = 0x0088;
    t.ctrl = 1; // scaled sprite
    m.attrs = {t};
    return m;
}

// A polygon of the given flags wound away from a viewer on -z (its back shows), at z = 0.
inline model two_sided(s8 flags, double s) {
    model m;
    const s32 k = static_cast<s32>(s * UNIT);
    m.verts = {{-k, -k, 0}, {k, -k, 0}, {k, k, 0}, {-k, k, 0}};
    m.polys = {quad(0, 1, 2, 3)};
    attr t;
    t.flags = flags;
    m.attrs = {t};
    return m;
}

// --- The current matrix ------------------------------------------------------------------------

// Rotation (row-major, 16.16) and translation into the current matrix slot.
inline void put_matrix(const s32 r[9], s32 tx, s32 ty, s32 tz) {
    u32 m = ss_mtx_current();
    const s32 t[3] = {tx, ty, tz};
    for (int row = 0; row < 3; row++) {
        for (int c = 0; c < 3; c++) mem_w32(ss_mtx_el(m, row, c), static_cast<u32>(r[3 * row + c]));
        mem_w32(ss_mtx_el(m, row, 3), static_cast<u32>(t[row]));
    }
}

inline void put_translation(s32 tx, s32 ty, s32 tz) {
    const s32 unit[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
    put_matrix(unit, tx, ty, tz);
}

// --- Sprites -----------------------------------------------------------------------------------

// Sprite-table entry n: texture at SPE VRAM byte offset tex, w x h dots, colour word colour.
inline void put_sprite_entry(s32 n, u32 tex, u32 w, u32 h, u16 colour) {
    u32 e = ss_sprite_entry(n);
    mem_w16(e, static_cast<u16>(tex / 8));
    mem_w16(e + 2, static_cast<u16>(((w / 8) << 8) | h));
    mem_w16(e + SS_SPRITE_COLOUR, colour);
    mem_w16(e + 6, static_cast<u16>(tex / 8));
}

// The vertex-writer tables and the corner table, as the stage data holds them: the layer table
// at 0x06045F4C runs into the screen table at 0x06045F60, which is followed by the plain writer.
inline void put_sprite_tables(void) {
    const u32 layer[5] = {0x06045F74u, 0x0604616Au, 0x06046126u, 0x06045FD8u, 0x06046162u};
    const u32 screen[5] = {0x06045F74u, 0x060461C8u, 0x06046126u, 0x06045FD8u, 0x06046162u};
    for (u32 k = 0; k < 5; k++) {
        mem_w32(ST_ss_spr_writers_layer.addr + 4 * k, layer[k]);
        mem_w32(ST_ss_spr_writers_screen.addr + 4 * k, screen[k]);
    }
    // What follows the screen table's five entries is code, no writer's address.
    for (u32 k = 5; k < 16; k++) mem_w32(ST_ss_spr_writers_screen.addr + 4 * k, 0x2F862F96u + k);
    const u8 corners[9] = {12, 14, 16, 14, 16, 18, 12, 18, 0};
    mem_write(ST_ss_rot_corners.addr, corners, sizeof corners);
}

struct part {
    s16 sprite = 1;
    s16 x = 0, y = 0;
    u16 pmod = 0x0088;
    u8 bank = 0;
    u8 ctrl = 0; // low byte of ctrl; bits 0..3 the type
    s16 angle = 0;
    s16 rect[4] = {0, 0, 0, 0}; // left, top, right, bottom
};

// A definition of one frame per list in frames; each list gets its end record. Returns the
// definition's address; *end the first address after it.
inline u32 put_sprite_def(u32 addr, const std::vector<std::vector<part>> &frames,
                          u32 *end = nullptr) {
    u32 p = addr + 2 * static_cast<u32>(frames.size());
    for (size_t f = 0; f < frames.size(); f++) {
        mem_w16(addr + 2 * static_cast<u32>(f), static_cast<u16>(p - addr));
        for (const part &q : frames[f]) {
            mem_w16(p, static_cast<u16>(q.sprite));
            mem_w16(p + 2, static_cast<u16>(q.x));
            mem_w16(p + 4, static_cast<u16>(q.y));
            mem_w16(p + 6, q.pmod);
            mem_w8(p + 8, q.bank);
            mem_w8(p + 9, q.ctrl);
            mem_w16(p + 10, static_cast<u16>(q.angle));
            for (u32 k = 0; k < 4; k++) mem_w16(p + 12 + 2 * k, static_cast<u16>(q.rect[k]));
            p += SS_PART_SIZE;
        }
        mem_fill(p, 0, SS_PART_SIZE);
        p += SS_PART_SIZE;
    }
    if (end) *end = p;
    return addr;
}

// A corner stream of {ox, oy, scale} records.
struct corner {
    s16 ox, oy, scale;
};
inline void put_corners(u32 addr, const std::vector<corner> &cs) {
    for (size_t i = 0; i < cs.size(); i++) {
        u32 a = addr + SS_CORNER_SIZE * static_cast<u32>(i);
        mem_w16(a, static_cast<u16>(cs[i].ox));
        mem_w16(a + 2, static_cast<u16>(cs[i].oy));
        mem_w16(a + 4, static_cast<u16>(cs[i].scale));
    }
}

// --- Shading -------------------------------------------------------------------------------------

// The 512 words the shade tables are loaded from: table t entry i = i in each channel of table
// t's own mix (bit 15 clear, as the stage data holds them).
inline u16 shade_word(u32 t, u32 i) {
    u32 level = i / 2; // 0..31
    switch (t & 3) {
    case 0: return static_cast<u16>(level * 0x0421u);
    case 1: return static_cast<u16>(level);
    case 2: return static_cast<u16>(level << 5);
    default: return static_cast<u16>(level << 10 | t);
    }
}
inline void put_shade_source(void) {
    for (u32 t = 0; t < 8; t++)
        for (u32 i = 0; i < 64; i++)
            mem_w16(ST_ss_shade_source.addr + 128 * t + 2 * i, shade_word(t, i));
}

// --- Fuzz inputs ---------------------------------------------------------------------------------
// The model fuzz target's input: u8 entry (kinds 0..12, 13 the shading), u8 flag byte (data
// +30), u16 vertex count, u16 polygon count, u16 frame (data +20); 12 longs of matrix; 80 bytes
// of object data; then the data bytes: the model's arrays (vertices, or the bounding record and
// vertices, then polygons, attributes and normals), read also as a sprite definition and corner
// stream. All big-endian.
constexpr u32 FUZZ_HEADER = 8 + 48 + 80;

inline void fuzz_put16(std::vector<u8> &b, u32 v) {
    b.push_back(static_cast<u8>(v >> 8));
    b.push_back(static_cast<u8>(v));
}
inline void fuzz_put32(std::vector<u8> &b, u32 v) {
    fuzz_put16(b, v >> 16);
    fuzz_put16(b, v & 0xFFFF);
}

// The input that draws model m (written at MODEL_AREA from its data bytes) by entry kind under
// the matrix (rotation row-major and translation).
inline std::vector<u8> fuzz_input(u8 kind, u8 flags, const model &m, const s32 r[9],
                                  const s32 t[3]) {
    std::vector<u8> b;
    b.push_back(kind);
    b.push_back(flags);
    fuzz_put16(b, static_cast<u32>(m.verts.size()));
    fuzz_put16(b, static_cast<u32>(m.polys.size()));
    fuzz_put16(b, 0);
    for (int row = 0; row < 3; row++) {
        for (int c = 0; c < 3; c++) fuzz_put32(b, static_cast<u32>(r[3 * row + c]));
        fuzz_put32(b, static_cast<u32>(t[row]));
    }
    for (u32 i = 0; i < 80; i++) b.push_back(i == 4 ? 1 : 0); // scale 1.0 at +4
    u32 end = 0;
    put_model(MODEL_AREA, m, &end);
    const u32 from = MODEL_AREA + SS_MODEL_SIZE;
    for (u32 a = from; a < end; a++) b.push_back(mem_r8(a));
    return b;
}

} // namespace ss_model_image
